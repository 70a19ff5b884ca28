#pragma once
// The visit report: the visits of `TILASTO` for a range of days, narrowed by
// place, customer, card, customer group and customer class, as every visit on
// its own line or counted per place and day or per place and customer.
#include <QDate>
#include <QString>
#include <functional>

#include "cardnumber.h"
#include "report.h"
#include "reportsink.h"

namespace porvali::reports {

enum class VisitMode { AllEvents, PerDay, PerCustomer };

struct VisitCriteria {
  VisitMode mode = VisitMode::AllEvents;
  QDate from, to;                   // whole days, both included
  QString place;                    // place code; empty: every place
  QString customer;                 // customer number as typed or stored; empty: all
  QString card;                     // full card number as stored; empty: every card
  QString group;                    // customer group code; empty: every group
  QString classCode, subclassCode;  // both set, or no class filter
};

// Called every 50 visits with the percentage done; returning false stops the run.
using Progress = std::function<bool(int percent)>;

struct VisitReportOptions {
  CardNumberSettings cards;  // the card's display form
  Progress progress;
};

// Builds the report in memory on the caller's connection. Throws db::DbError.
// A run that was stopped returns the rows counted so far.
Report BuildVisitReport(db::Database &db, const VisitCriteria &criteria, const VisitReportOptions &options = {});
// The same handed to `sink` as it is read: the list of every visit goes from
// the query to the sink row by row; the counts are summed first.
void StreamVisitReport(db::Database &db, const VisitCriteria &criteria, const VisitReportOptions &options, ReportSink &sink);

// The card number as the event list shows it (company part "/" last digits).
QString CardDisplayForm(const QString &card, const CardNumberSettings &settings);

}  // namespace porvali::reports
