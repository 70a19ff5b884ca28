#pragma once
// The card report (every card with its holder, company and place rights,
// narrowed to valid or expired rights, one place, one company or cards without
// a holder) and the card history report (the changes of `KOSEU` for a period,
// a card or a customer). Validity is the door's: a right is valid through its
// last day, and a right is either valid or expired, never both.
#include <QDate>
#include <QString>

#include "report.h"

namespace porvali::db {
class Database;
}

namespace porvali::reports {

enum class CardReportMode { All, Valid, Expired };

struct CardReportCriteria {
  QString place;    // place code; empty: every place
  QString company;  // company customer number as typed; empty: every card
  CardReportMode mode = CardReportMode::All;
  QDate endsBy;                // with Valid: the validity ends no later than this day
  bool phones = true;          // "Tulosta puh.numero"
  bool withoutHolder = false;  // "Vain kortit, joilla ei asiakasta"
};

Report BuildCardReport(db::Database &db, const CardReportCriteria &c, const QDate &today);

enum class HistorySelection { Period, Card, Customer };

struct CardHistoryCriteria {
  HistorySelection selection = HistorySelection::Period;
  QDate from, to;    // whole days; either missing: every row of the selection
  QString card;      // KorttiLyh; when given it also filters the other selections
  QString customer;  // customer number as typed
};

Report BuildCardHistoryReport(db::Database &db, const CardHistoryCriteria &c);

}  // namespace porvali::reports
