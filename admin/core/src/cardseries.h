#pragma once
// Card series: a numbered series of cards with one place right each, made or
// rewritten at once, and "Jatka": every valid period right extended to a new
// end. Committed in batches so that the card server's writes get through
// while it runs; stoppable between batches (what was not done stays as it was).
#include <QDate>
#include <QStringList>
#include <optional>
#include <functional>

#include "cardnumber.h"
#include "database.h"
#include "table.h"

namespace porvali::admin {

struct SeriesDefinition {
  QString place;  // empty: cards only
  int type = 0;   // 0..2: balance rights are not made here
  QDate from, until;
  int count = 0;
  QString timeGroup;
  QString first, last;        // numbers of the series as typed
  QString prefix;             // "Sali"
  QString customer, company;  // shown forms; an empty customer: each card's own number
  bool onlyValid = false;     // "Vain voimassa olevat"
};

struct SeriesResult {
  int cards = 0;          // cards made
  int rights = 0;         // rights written
  int numbers = 0;        // numbers of the series gone through
  QStringList conflicts;  // short numbers whose right a door kept changing: left as they were
  bool stopped = false;
};

// The progress in per cent; answers false to stop.
using SeriesProgress = std::function<bool(int percent)>;

class CardSeries {
 public:
  CardSeries(db::Database &db, CardNumberSettings numbers, bool saveData, int cardReDrawTime, QString userId);

  // The prefix the window proposes.
  static QString defaultPrefix(const CardNumberSettings &s);
  // Short number of one number of the series.
  QString shortNumberOf(const QString &prefix, int number) const;

  SeriesResult define(const SeriesDefinition &d, const SeriesProgress &progress = {});
  // Every period right still valid today whose end is before `newEnd` gets the
  // new end; a right that already runs longer is not shortened.
  SeriesResult extend(const QDate &newEnd, const SeriesProgress &progress = {});

  // Small batches with a rest between them: with 50 rows a batch and 50 ms of
  // rest the card server's p99 stays under 50 ms on SQLite while a series
  // of 5000 runs (250 rows a batch kept it at 200-340 ms; measured with
  // porvali_cardseries_bench).
  int batchSize = 50;
  // The rest between two batches on SQLite (PostgreSQL needs none); below 0:
  // as long as the batch held the write lock, 5 to 100 ms.
  int batchPauseMs = 50;
  // Tries of the checked write of one right before it is reported as a conflict.
  static constexpr int kRightWriteAttempts = 3;
  // Called between reading a right and writing it back (a test's window for a
  // door visit at that moment).
  std::function<void(const QString &shortNumber)> beforeRightWrite;

 private:
  void letOthersWrite(qint64 heldMs) const;
  bool defineOne(const SeriesDefinition &d, const QString &shortNo, int number, SeriesResult &r);
  // The right as the definition makes it, from the stored one or new.
  db::Row rightAsDefined(const SeriesDefinition &d, const QString &shortNo, const std::optional<db::Row> &stored,
                         const QDateTime &now) const;

  db::Database &db_;
  CardNumberSettings numbers_;
  bool saveData_;
  int reDrawTime_;
  QString userId_;
};

}  // namespace porvali::admin
