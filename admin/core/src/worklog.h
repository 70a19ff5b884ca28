#pragma once
// The work follow-up of a card: its work events (TYOSEURA) and the log of
// corrections made to them at the desk (TYOSEUMU). An event moved to another
// date or time takes its whole log with it.
#include <QDate>
#include <QList>
#include <QTime>
#include <optional>

#include "database.h"

namespace porvali::admin {

struct WorkEntry {
  QDate date;
  QTime time;
  QString code;  // shown without the leading blanks
  QString codeText;
};

struct WorkChange {
  QDate date;
  QTime time;
  QString code, codeText, user, note;
};

// The card's events between two days (either may be invalid: open), oldest first.
QList<WorkEntry> workEntries(db::Database &db, const QString &shortNo, const QDate &from = {}, const QDate &to = {});
// The log of one event, oldest first.
QList<WorkChange> workChanges(db::Database &db, const QString &shortNo, const QDate &date, const QTime &time);

struct WorkEdit {
  std::optional<WorkEntry> original;  // the event loaded for editing; none for a new one
  QDate date;
  QTime time;
  QString code;
  QString holder;  // customer number, shown form
  QString user, note;
};
// Saves an event in one transaction; false when the short number, date or time is missing.
bool saveWorkEntry(db::Database &db, const QString &shortNo, const WorkEdit &edit);
// Deletes an event with its log.
void removeWorkEntry(db::Database &db, const QString &shortNo, const QDate &date, const QTime &time);

}  // namespace porvali::admin
