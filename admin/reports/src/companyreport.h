#pragma once
// The company reports: the visits of the companies' members ("Yritysraportti",
// printed or written to the text file "RapYritys.txt") and the list of the
// companies' cards ("Yrityskorttien nimilista"). Built in memory per run.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

#include "cardnumber.h"
#include "report.h"
#include "reportsink.h"

namespace porvali::reports {

enum class CompanyMode { AllEvents, Summed };

struct CompanyCriteria {
  CompanyMode mode = CompanyMode::AllEvents;
  QString company;                    // a company's customer number, as typed or stored; empty: every company
  QDate from;                         // invalid: not chosen (every event, whatever `to` says)
  QDate to;                           // invalid: today
  std::optional<QStringList> places;  // place codes taken; nullopt: every place
  std::optional<QStringList> groups;  // the companies' customer groups taken; nullopt: the default
};

// The customer groups checked at first: those whose description holds "YRI" in any case.
QStringList DefaultCompanyGroups(db::Database &db);

struct CompanyVisitRow {
  QString card;        // display form
  QString customerNo;  // shown form
  QString customerName, placeName;
  QDate date;  // not set when summed
  QTime time;
  int count = 0;  // TapVara (1 when empty), summed per customer and place
  qint64 companyCents = 0;
};

struct CompanyBlock {
  QString number;  // shown form
  QString name;
  int visits = 0;
  qint64 cents = 0;
  QList<CompanyVisitRow> rows;
};

struct CompanyVisits {
  CompanyMode mode = CompanyMode::AllEvents;
  QString periodText;             // "d.M.yyyy-d.M.yyyy" or "Ei valittu"
  QList<CompanyBlock> companies;  // in company number order
  int visits = 0;
  qint64 cents = 0;
};

CompanyVisits CollectCompanyVisits(db::Database &db, const CompanyCriteria &criteria, const CardNumberSettings &cards);

// The printout: each company's name, its rows and its totals, then the summary.
Report CompanyVisitReport(db::Database &db, const CompanyVisits &visits);
// The same printout handed to `sink` as the visits are read, without holding them.
void StreamCompanyVisitReport(db::Database &db, const CompanyCriteria &criteria, const CardNumberSettings &cards,
                              ReportSink &sink);

// The text file "RapYritys.txt": 5 blanks before every line, a page header on
// every page, a form feed when a page is longer than `pageLength` lines and after
// each company. Windows-1252, CR LF.
QByteArray CompanyVisitText(const CompanyVisits &visits, const QString &orgName1, const QString &orgName2,
                            const QDate &printed, int pageLength);

struct CompanyCardCriteria {
  QString company;  // empty: every company
  QDate lastVisit;  // set: only cards with no place used after it
};

Report CompanyCardList(db::Database &db, const CompanyCardCriteria &criteria, const CardNumberSettings &cards);

// porvali-admin report companies|companycards ...; exit codes as the report command's.
bool IsCompanyReport(const QString &name);
int RunCompanyReportCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect,
                            QTextStream &out, QTextStream &err);

}  // namespace porvali::reports
