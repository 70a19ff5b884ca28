#pragma once
// The work-time report: staff cards' work events (`TYOSEURA`) between two days,
// either counted per card and work code, or paired into periods of work whose
// length is booked per card and day, split into normal hours (up to 8 a day)
// and overtime. Computed in memory per run; lengths in whole seconds.
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include "report.h"

namespace porvali::db {
class Database;
}

namespace porvali::reports {

enum class WorkTimeMode { CodeCounts, PerCard, PerCardWithCorrections };
enum class WorkHours { Normal, Overtime };

struct WorkTimeCriteria {
  WorkTimeMode mode = WorkTimeMode::CodeCounts;
  QString card;                   // KorttiLyh; empty: every card
  QDate from, to;                 // whole days, both included
  QString firstCode, secondCode;  // work codes as typed; both or neither
  WorkHours hours = WorkHours::Normal;
  bool listEvents = true;  // "Päivittäiset vedot": "&Tulostetaan"
};

// What is wrong with the criteria, in the window's words; empty when they can run.
QString CheckWorkTimeCriteria(const WorkTimeCriteria &c);

struct WorkCorrection {
  QDate day;   // APvm
  QTime time;  // AAika
  QString code, user, note;
};

struct WorkEvent {
  QDate day;
  QTime time;
  QString code, description;
  QList<WorkCorrection> corrections;
};

struct WorkDay {
  QDate day;
  qint64 seconds = 0;
  double normalHours = 0, overtimeHours = 0;
};

struct WorkCard {
  QString card, customer, name;
  qint64 seconds = 0;
  double normalHours = 0, overtimeHours = 0;
  QList<WorkDay> days;
  QList<WorkEvent> events;
};

struct WorkCodeCount {
  QString card, customer, name, code, description;
  int count = 0;
};

struct WorkTimeResult {
  QList<WorkCard> cards;        // per-card modes
  QList<WorkCodeCount> counts;  // count mode
};

// Seconds worked from one event to a later one; 0 when the end is not after the start.
qint64 SecondsBetween(const QDate &startDay, const QTime &startTime, const QDate &endDay, const QTime &endTime);
// A day's hours as the report rounds them: whole hours, plus a half for 20–40
// minutes and a whole one for 41–59; seconds are ignored.
double RoundedDayHours(qint64 seconds);

// Throws db::DbError. The criteria must have passed CheckWorkTimeCriteria.
WorkTimeResult ComputeWorkTime(db::Database &db, const WorkTimeCriteria &c);
// The printout of a result: "Työmääreet korteittain" or "Työseuranta".
Report BuildWorkTimeReport(db::Database &db, const WorkTimeCriteria &c);

}  // namespace porvali::reports
