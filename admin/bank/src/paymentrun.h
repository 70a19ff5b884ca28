#pragma once
// Applying the bank's reference payments to the cards. Each payment finds its
// reference (VIITES), takes the reference's rows (VIITESRI), renews the card
// places they name (more months for a period place, more visits for a count
// place) and records itself in the history (VIITESHI, VIITESHR, KOSEU).
// Each payment is applied whole or not at all (its own transaction, or its
// own savepoint of a short batch): the history rows and the card changes are
// committed together, and the history's unique key keeps a payment from being
// applied twice, also by two desks at the same moment.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "paymentfile.h"
#include "report.h"

namespace porvali::db {
class Database;
}

namespace porvali::bank {

struct ReferenceInfo;

// Outcome texts, as the run report and TMPVISHI/TMPVISHR show them.
inline const QString kOutcomeOk = QStringLiteral("Ok");
inline const QString kOutcomeNoCard = QStringLiteral("Korttia ei löydy!");
inline const QString kOutcomeAlreadyApplied = QStringLiteral("Viite on jo käsitelty");
inline const QString kOutcomeUnknownReference = QStringLiteral("Viitettä ei löydy!");
// A payment some of whose money renewed nothing begins so: that money stays in
// Saldo for manual handling, like any part of a payment no row used.
inline const QString kOutcomeLeftInSaldo = QStringLiteral("Jäi saldoon");
// The history's remark on a card place renewed by a payment.
inline const QString kHistoryRemark = QStringLiteral("Viitesiirto");

struct RowOutcome {
  int rowNo = 0;
  QString place, placeName, cardShort;
  int quantity = 0;         // Maara as defined on the reference row
  Cents price = 0;          // the row price times the payment's multiplier
  QDate start, end;         // the card place's dates after the payment
  std::optional<int> left;  // visits left after the payment
  QString outcome;
};

struct PaymentOutcome {
  // LeftInSaldo: recorded as applied, but a row renewed nothing (its card
  // place is missing) and its money is in Saldo for staff to handle.
  enum class Kind { Applied, AlreadyApplied, UnknownReference, Failed, LeftInSaldo };
  Payment payment;
  Kind kind = Kind::Applied;
  QString reference;           // as stored in VIITES (the file's digits when unknown)
  QString outcome;             // empty when applied
  std::optional<Cents> saldo;  // the part no row used; none below one cent
  QString customerNo, customerName;
  QList<RowOutcome> rows;
};

struct RunResult {
  QString fileName;
  QList<PaymentOutcome> payments;
  QList<RefusedRecord> refused;
  int corrections = 0;
  QStringList notes;  // problems of the run itself (the history's key could not be made)
  // Why the run ended before the end of the file (no transaction could be
  // begun within the retry budget); empty when every payment was tried.
  QString stopped;
  QString fileError;    // the file was refused whole: nothing applied
  int unprocessed = 0;  // payments of the file not tried because the run stopped

  int count(PaymentOutcome::Kind kind) const;
  // Every payment applied now or before, and no record refused.
  bool allApplied() const;
};

// How long a run keeps trying to begin a transaction (the write lock held by
// another program, the server gone) before it stops with what it has
// committed: a try every `waitMillis`, for at most `budgetMillis` in all.
struct RetryBudget {
  int budgetMillis = 60000;
  int waitMillis = 5000;
};

class PaymentRun {
 public:
  // `user` goes to the card history (KOSEU.Tunnus).
  PaymentRun(db::Database &db, QString user, RetryBudget retry = {});

  // Applies the payments of a file read already, then stores the run's
  // outcome in TMPVISHI and TMPVISHR for the report of the latest run.
  RunResult apply(const PaymentFile &file, const QString &fileName = {});
  // Where the run says, as it goes, that it waits for the database.
  void setLog(std::function<void(const QString &)> log) { log_ = std::move(log); }
  // Asked before every batch with the payments done so far and in all; false
  // stops the run there, as a run stops that cannot begin its transaction
  // (what was committed stays, and the same file run again applies the rest).
  void setBeforeBatch(std::function<bool(qsizetype done, qsizetype total)> check) { beforeBatch_ = std::move(check); }
  // Waits `ms` before the next try to begin a batch; true stops the run there,
  // as a run stops whose budget ran out (a window that closes need not wait
  // the database out). Without it the run simply sleeps.
  void setPause(std::function<bool(int ms)> pause) { pause_ = std::move(pause); }

 private:
  int batchSize() const;
  bool beginBatch(QString *why);
  void ensureHistoryKeys(RunResult &result);
  // A row of the reference (VIITESRI) with what applying it needs.
  struct ReferenceRow {
    int rowNo = 0, quantity = 0;
    QString place, placeName;
    Cents price = 0;
    bool applied = false;  // the history has it for this payment
  };
  PaymentOutcome applyOne(const Payment &p);
  std::optional<std::optional<Cents>> appliedSaldo(const QString &reference, const QString &archive);
  QList<ReferenceRow> referenceRows(const QString &reference, const QString &archive);
  void applyRows(PaymentOutcome &o, const ReferenceInfo &ref);
  RowOutcome applyRow(const ReferenceInfo &ref, int rowNo, const QString &place, const QString &placeName, int quantity,
                      qint64 multiplier, Cents price);
  void storeLatestRun(const RunResult &result);
  void recheckFailed(PaymentOutcome &o);
  static QString conflictText();

  db::Database &db_;
  QString user_;
  RetryBudget retry_;
  std::function<void(const QString &)> log_;
  std::function<bool(qsizetype, qsizetype)> beforeBatch_;
  std::function<bool(int)> pause_;
};

// The outcome of the latest run as TMPVISHI and TMPVISHR hold it.
RunResult LatestRun(db::Database &db);

// The run report "Viitesiirron purku": a line per payment with its rows under
// it, then the refused records.
reports::Report RunReport(db::Database &db, const RunResult &result);

}  // namespace porvali::bank
