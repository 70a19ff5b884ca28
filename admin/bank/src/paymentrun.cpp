/*
 * Applies parsed payments to card places and keeps the record that stops a second application.
 * apply takes the payments in file order in short transactions. For each one applyOne finds the
 * reference, opens a savepoint, checks VIITESHI and hands the work to applyRows, which divides the
 * money over the reference's rows and lets applyRow renew the card places. The card changes and
 * the VIITESHR, KOSEU and VIITESHI rows stand or fall together with the savepoint. The outcomes
 * are then copied to TMPVISHI and TMPVISHR, from which LatestRun rebuilds them for a later report.
 */
#include "paymentrun.h"

#include <QElapsedTimer>
#include <QSet>

#include "cardrules.h"
#include "clock.h"
#include "database.h"
#include "table.h"
#include "values.h"

namespace porvali::bank {

using cardrules::fromCents;
using cardrules::toCents;
using Kind = PaymentOutcome::Kind;

namespace {

const QString kHiKey = QStringLiteral("ViiteNo;ArkistoTunnus");
// A batch's transaction ends after this long, so that the rows it has locked
// (card places) are not held from the door for longer.
constexpr qint64 kBatchMillis = 200;
const QString kHrKey = QStringLiteral("ViiteNo;ArkistoTunnus;RiviNo");

QVariant money(Cents c) { return fromCents(c); }
QVariant dateOrNull(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); }

}  // namespace

int RunResult::count(Kind kind) const {
  int n = 0;
  for (const PaymentOutcome &p : payments) n += p.kind == kind;
  return n;
}

// Payments applied earlier do not count against the run, nor do corrections, notes or a row whose
// card place was missing.
bool RunResult::allApplied() const {
  return refused.isEmpty() && count(Kind::UnknownReference) == 0 && count(Kind::Failed) == 0;
}

PaymentRun::PaymentRun(db::Database &db, QString user) : db_(db), user_(std::move(user)) {}

// PostgreSQL makes every commit durable on disk, which costs more than a
// payment's own work: payments are committed some at a time. SQLite's commit
// is cheap, and its write lock would keep the card server waiting for a batch.
int PaymentRun::batchSize() const { return db_.isSqlite() ? 1 : 50; }

RunResult PaymentRun::apply(const PaymentFile &file, const QString &fileName) {
  RunResult result;
  result.fileName = fileName;
  result.refused = file.refused;
  result.corrections = file.corrections;
  ensureHistoryKeys(result);
  QSet<QString> seen;  // the same payment twice in one file is applied, and listed, once
  qsizetype next = 0;
  while (next < file.payments.size()) {
    const qsizetype batchStart = result.payments.size();
    try {
      db::Transaction tx(db_);
      QElapsedTimer elapsed;
      elapsed.start();
      // The limits are tested between payments, so one that has begun is finished even past 200
      // ms. If time allows, 120 payments on PostgreSQL go as 50, 50 and 20; on SQLite each payment
      // has its own transaction.
      for (int n = 0; next < file.payments.size() && n < batchSize() && elapsed.elapsed() < kBatchMillis; ++n) {
        const Payment &p = file.payments[next++];
        PaymentOutcome o = applyOne(p);
        // The separator keeps the two parts apart: "12" with "3" and "1" with "23" give different
        // keys.
        const QString key = o.reference + QChar(0x1F) + p.archive;
        if (seen.contains(key)) continue;
        seen.insert(key);
        result.payments.append(std::move(o));
      }
      tx.commit();
    } catch (const db::DbError &e) {
      // The commit failed: nothing of the batch was applied after all.
      for (qsizetype i = batchStart; i < result.payments.size(); ++i) {
        // Outcomes of the other kinds changed nothing in the database, so they stand. Rows and
        // saldo are cleared because they describe changes that were undone.
        PaymentOutcome &o = result.payments[i];
        if (o.kind != Kind::Applied) continue;
        o.kind = Kind::Failed;
        o.outcome = QStringLiteral("Käsittely epäonnistui: ") + e.text();
        o.rows.clear();
        o.saldo.reset();
      }
    }
  }
  try {
    storeLatestRun(result);
  } catch (const db::DbError &e) {
    // The payments stand; only the copy for a later printout is missing.
    result.notes << QStringLiteral("Purkuraportin tietoja ei voitu tallentaa: ") + e.text();
  }
  return result;
}

// Databases made before the history had its unique keys get them now. Old rows
// that break a key keep it from being made: the run still checks every payment
// under the write lock, and says so.
void PaymentRun::ensureHistoryKeys(RunResult &result) {
  const QStringList names{QStringLiteral("VIITESHI"), QStringLiteral("VIITESHR"), QStringLiteral("TMPVISHI"),
                          QStringLiteral("TMPVISHR")};
  // The name must follow a space and stand before a space, a full stop or the end of the text. The
  // match therefore depends on how schemaProblems words its messages.
  auto concernsHistory = [&](const QString &problem) {
    for (const QString &n : names)
      if (problem.contains(QLatin1Char(' ') + n + QLatin1Char(' ')) || problem.contains(QLatin1Char(' ') + n + QLatin1Char('.')) ||
          problem.endsWith(QLatin1Char(' ') + n))
        return true;
    return false;
  };
  try {
    QStringList problems = db_.schemaProblems();
    problems.removeIf([&](const QString &p) { return !concernsHistory(p); });
    if (problems.isEmpty()) return;  // the usual case: nothing to make
    QList<const db::TableDef *> tables;
    for (const QString &n : names) tables << db::findTable(n);
    db_.createTables(tables);
    problems = db_.schemaProblems();
    problems.removeIf([&](const QString &p) { return !concernsHistory(p); });
    for (const QString &p : problems) result.notes << QStringLiteral("Maksuhistorian taulut: ") + p;
  } catch (const db::DbError &e) {
    result.notes << QStringLiteral("Maksuhistorian yksikäsitteistä avainta ei voitu luoda: ") + e.text();
  }
}

// The reference as stored: a series below 10 begins with "0", which the file's
// leading zeros hide, so both the 19-digit form and the bare digits are tried.
static std::optional<db::Row> findReference(db::Database &db, const QString &digits) {
  db::Table refs(db, QStringLiteral("VIITES"));
  // An 18-digit reference is looked up first with one "0" in front. A reference of 19 digits or
  // more is not padded, so one lookup is enough.
  const QString full = digits.rightJustified(19, QLatin1Char('0'));
  if (auto r = refs.findKey(QStringLiteral("ViiteNo"), {full})) return r;
  if (full != digits) return refs.findKey(QStringLiteral("ViiteNo"), {digits});
  return std::nullopt;
}

// Carries one payment from lookup to outcome. An unknown reference returns before the savepoint
// and writes no history, so the same payment can be applied by a later run once the reference
// exists.
PaymentOutcome PaymentRun::applyOne(const Payment &p) {
  PaymentOutcome o;
  o.payment = p;
  o.reference = p.reference;
  const std::optional<db::Row> ref = findReference(db_, p.reference);
  if (!ref) {
    o.kind = Kind::UnknownReference;
    o.outcome = kOutcomeUnknownReference;
    return o;
  }
  // From here on the stored form is used, since the reference's rows and the history are keyed by
  // it and not by the file's stripped digits.
  o.reference = ref->text(QStringLiteral("ViiteNo"));
  const QString cardShort = ref->text(QStringLiteral("KorttiLyh"));
  readOwner(o, cardShort);
  // Asked before any write, and again after a failed one. It takes over the saldo stored when the
  // payment was applied, so a repeated run reports the same remainder.
  auto alreadyApplied = [&]() -> bool {
    const auto done = db::Table(db_, QStringLiteral("VIITESHI")).findKey(kHiKey, {o.reference, p.archive});
    if (!done) return false;
    o.kind = Kind::AlreadyApplied;
    o.outcome = kOutcomeAlreadyApplied;
    o.rows.clear();
    o.saldo.reset();
    if (!done->isNull(QStringLiteral("Saldo"))) o.saldo = toCents(done->toDouble(QStringLiteral("Saldo")));
    return true;
  };
  // Each payment is a savepoint of the batch's transaction: applied whole or
  // rolled back whole, whatever happens to the payments around it.
  db_.executeDirect(QStringLiteral("SAVEPOINT payment"));
  try {
    // The lock comes before the check: the other way round, two desks could both find no history
    // row and both start renewing.
    db::Table(db_, QStringLiteral("VIITESHI")).lockKey(kHiKey, {o.reference, p.archive});
    if (!alreadyApplied()) applyRows(o, cardShort);
    db_.executeDirect(QStringLiteral("RELEASE SAVEPOINT payment"));
  } catch (const db::DbError &e) {
    // PostgreSQL refuses further statements after an error until the rollback, so this must come
    // before alreadyApplied is asked again. Rolling back leaves the savepoint itself in place,
    // hence the release.
    db_.executeDirect(QStringLiteral("ROLLBACK TO SAVEPOINT payment"));
    db_.executeDirect(QStringLiteral("RELEASE SAVEPOINT payment"));
    // Another desk may have applied it between our check and our write; the
    // unique key refused ours, and nothing of ours was kept.
    o.rows.clear();
    o.saldo.reset();
    if (alreadyApplied()) return o;
    o.kind = Kind::Failed;
    o.outcome = QStringLiteral("Käsittely epäonnistui: ") + e.text();
  }
  return o;
}

void PaymentRun::readOwner(PaymentOutcome &o, const QString &cardShort) {
  if (const auto card = db::Table(db_, QStringLiteral("KORTTI")).findKey(QStringLiteral("KorttiLyh"), {cardShort})) {
    o.customerNo = card->text(QStringLiteral("AsNo"));
    if (const auto c = db::Table(db_, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {o.customerNo}))
      o.customerName = c->text(QStringLiteral("AsNimi"));
  }
}

// Runs inside the payment's transaction.
void PaymentRun::applyRows(PaymentOutcome &o, const QString &cardShort) {
  const Payment &p = o.payment;
  const QList<db::Row> rows =
      db::Table(db_, QStringLiteral("VIITESRI")).rowsWithKey(QStringLiteral("ViiteNo;RiviNo"), {o.reference});
  Cents total = 0;
  for (const db::Row &r : rows) total += toCents(r.toDouble(QStringLiteral("Hinta")));
  // Paying twice the total renews twice; paying less than the total gives 0.
  // Without a positive total the payment renews once.
  const int multiplier = total > 0 ? static_cast<int>(p.amount / total) : 1;
  Cents unallocated = p.amount;
  db::Table history(db_, QStringLiteral("VIITESHR"));
  for (const db::Row &r : rows) {
    const int rowNo = r.toInt(QStringLiteral("RiviNo"));
    const Cents price = multiplier * toCents(r.toDouble(QStringLiteral("Hinta")));
    // A positive total times the multiplier never exceeds the amount, so with prices of zero or
    // more no row stops here; a negative price in the total can make another row too dear. A row
    // skipped here gets no outcome and no history.
    if (price > unallocated) continue;  // the money is not enough for this row
    const QString place = r.text(QStringLiteral("Paikka"));
    const int quantity = r.toInt(QStringLiteral("Maara"));
    // If VIITESHR holds this row although VIITESHI lacks the payment, the row is listed as done
    // and its card place is not renewed again.
    if (history.findKey(kHrKey, {o.reference, p.archive, rowNo})) {
      RowOutcome done;
      done.rowNo = rowNo;
      done.place = place;
      done.quantity = quantity;
      done.price = price;
      done.outcome = kOutcomeAlreadyApplied;
      o.rows.append(done);
      continue;
    }
    unallocated -= price;
    RowOutcome ro = applyRow(o.reference, cardShort, o.customerNo, rowNo, place, quantity, multiplier, price);
    db::Row h = history.newRow();
    h.set(QStringLiteral("ViiteNo"), o.reference)
        .set(QStringLiteral("ArkistoTunnus"), p.archive)
        .set(QStringLiteral("RiviNo"), rowNo)
        .set(QStringLiteral("Paikka"), place)
        .set(QStringLiteral("Maara"), quantity)
        .set(QStringLiteral("Hinta"), money(price))
        .set(QStringLiteral("AlkuPvm"), dateOrNull(ro.start))
        .set(QStringLiteral("LoppuPvm"), dateOrNull(ro.end));
    if (ro.left) h.set(QStringLiteral("Jaljella"), *ro.left);
    history.append(h);
    o.rows.append(ro);
  }
  // Money used up exactly leaves saldo without a value, which is stored as null and not as 0.
  if (unallocated >= 1) o.saldo = unallocated;
  // Written last: if the key refuses it, the exception takes the card changes and history rows
  // above back with the savepoint.
  db::Table payments(db_, QStringLiteral("VIITESHI"));
  db::Row hi = payments.newRow();
  hi.set(QStringLiteral("ViiteNo"), o.reference)
      .set(QStringLiteral("ArkistoTunnus"), p.archive)
      .set(QStringLiteral("KirjausPvm"), p.booked)
      .set(QStringLiteral("Summa"), money(p.amount))
      .set(QStringLiteral("Saldo"), o.saldo ? money(*o.saldo) : QVariant());
  payments.append(hi);  // the unique key refuses a payment applied meanwhile
}

// Renews one card place and logs the renewal in KOSEU. quantity is what one payment of the total
// buys and is multiplied here, while price comes in multiplied already.
RowOutcome PaymentRun::applyRow(const QString &reference, const QString &cardShort, const QString &ownerNo,
                                int rowNo, const QString &place, int quantity, int multiplier, Cents price) {
  RowOutcome ro;
  ro.rowNo = rowNo;
  ro.place = place;
  ro.cardShort = cardShort;
  ro.quantity = quantity;
  ro.price = price;
  if (const auto name = db::Table(db_, QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {place}))
    ro.placeName = name->text(QStringLiteral("Selite"));
  db::Table rights(db_, QStringLiteral("KORTTIPA"));
  std::optional<db::Row> right = rights.findKey(QStringLiteral("KorttiLyh;Paikka"), {cardShort, place});
  // A missing card place is an outcome of the row, not an error: the payment's other rows go on,
  // and nothing is logged in KOSEU.
  if (!right) {
    ro.outcome = kOutcomeNoCard;
    return ro;
  }
  const QDate today = Clock::today();
  const QDateTime now = Clock::now();
  // The old values are read before the row is changed, because KOSEU stores them beside the new
  // ones and the changes below overwrite them.
  const QDate oldStart = right->date(QStringLiteral("VoimAlkaen"));
  const QDate oldEnd = right->date(QStringLiteral("VoimAsti"));
  const int oldLeft = right->toInt(QStringLiteral("KayntiLkm")) - right->toInt(QStringLiteral("KaytyLkm"));
  const int type = right->toInt(QStringLiteral("Tyyppi"));
  const bool count = cardrules::cardTypeFromValue(type) == cardrules::CardType::Count;
  const int bought = quantity * multiplier;
  if (count) {
    // Unused visits carry over and the used count restarts: 10 visits with 7 used and 10 more
    // bought give KayntiLkm 13 and KaytyLkm 0.
    right->set(QStringLiteral("KayntiLkm"), oldLeft + bought).set(QStringLiteral("KaytyLkm"), 0);
  } else {
    // Every type other than Count is handled as a period. The start moves to today even when the
    // old period is still running, and extendByMonths gets both the old end and today to work out
    // the new end.
    right->set(QStringLiteral("VoimAlkaen"), today)
        .set(QStringLiteral("VoimAsti"), cardrules::extendByMonths(oldEnd, bought, today));
  }
  right->set(QStringLiteral("Muutettu"), today).set(QStringLiteral("MuutettuAika"), now.time());
  rights.post(*right);

  // Taken back from the changed row, so the report, VIITESHR and KOSEU show what was posted. left
  // is set for period places too, though KOSEU gets 0 for them.
  ro.start = right->date(QStringLiteral("VoimAlkaen"));
  ro.end = right->date(QStringLiteral("VoimAsti"));
  const int left = right->toInt(QStringLiteral("KayntiLkm")) - right->toInt(QStringLiteral("KaytyLkm"));
  ro.left = left;
  ro.outcome = kOutcomeOk;

  // KOSEU needs the owner's number; a card row gone missing leaves the
  // reference's own customer number.
  QString owner = ownerNo;
  if (owner.trimmed().isEmpty()) {
    if (const auto ref = db::Table(db_, QStringLiteral("VIITES")).findKey(QStringLiteral("ViiteNo"), {reference}))
      owner = ref->text(QStringLiteral("Asno"));
  }
  db::Table log(db_, QStringLiteral("KOSEU"));
  db::Row k = log.newRow();
  k.set(QStringLiteral("KorttiLyh"), cardShort)
      .set(QStringLiteral("Paikka"), place)
      .set(QStringLiteral("AsNo"), owner.trimmed().isEmpty() ? QStringLiteral("?") : owner)
      .set(QStringLiteral("Pvm"), today)
      .set(QStringLiteral("Aika"), now.time())
      .set(QStringLiteral("VoimAlkaen"), dateOrNull(ro.start))
      .set(QStringLiteral("VoimAsti"), dateOrNull(ro.end))
      .set(QStringLiteral("EdelAlkaen"), dateOrNull(oldStart))
      .set(QStringLiteral("EdelAsti"), dateOrNull(oldEnd))
      .set(QStringLiteral("Jaljella"), count ? left : 0)
      .set(QStringLiteral("EdelJaljella"), count ? oldLeft : 0)
      .set(QStringLiteral("Hinta"), money(price))
      .set(QStringLiteral("Tunnus"), user_)
      .set(QStringLiteral("Huom"), kHistoryRemark)
      .set(QStringLiteral("Tyyppi"), type);
  log.append(k);
  return ro;
}

// The latest run replaces the one before it as a whole.
void PaymentRun::storeLatestRun(const RunResult &result) {
  db::inTransaction(db_, [&] {
    db::Table hi(db_, QStringLiteral("TMPVISHI"));
    db::Table hr(db_, QStringLiteral("TMPVISHR"));
    hi.lockKey(kHiKey, {});  // two desks finishing at once: one after the other
    // Emptied in the same transaction as the refill, so a failure leaves the previous run's copy
    // in place.
    hi.empty();
    hr.empty();
    // The file name, refused records, corrections and notes are not stored, so LatestRun returns a
    // result without them.
    for (const PaymentOutcome &o : result.payments) {
      db::Row r = hi.newRow();
      r.set(QStringLiteral("ViiteNo"), o.reference)
          .set(QStringLiteral("ArkistoTunnus"), o.payment.archive)
          .set(QStringLiteral("KirjausPvm"), o.payment.booked)
          .set(QStringLiteral("Summa"), money(o.payment.amount))
          .set(QStringLiteral("Saldo"), o.saldo ? money(*o.saldo) : QVariant())
          .set(QStringLiteral("Virhe"), o.outcome);
      hi.append(r);
      for (const RowOutcome &ro : o.rows) {
        db::Row x = hr.newRow();
        x.set(QStringLiteral("ViiteNo"), o.reference)
            .set(QStringLiteral("ArkistoTunnus"), o.payment.archive)
            .set(QStringLiteral("RiviNo"), ro.rowNo)
            .set(QStringLiteral("Paikka"), ro.place)
            .set(QStringLiteral("Maara"), ro.quantity)
            .set(QStringLiteral("Hinta"), money(ro.price))
            .set(QStringLiteral("AlkuPvm"), dateOrNull(ro.start))
            .set(QStringLiteral("LoppuPvm"), dateOrNull(ro.end))
            .set(QStringLiteral("Virhe"), ro.outcome);
        if (ro.left) x.set(QStringLiteral("Jaljella"), *ro.left);
        hr.append(x);
      }
    }
  });
}

RunResult LatestRun(db::Database &db) {
  RunResult result;
  db::Table hr(db, QStringLiteral("TMPVISHR"));
  for (const db::Row &r : db::Table(db, QStringLiteral("TMPVISHI")).range(kHiKey, {}, {})) {
    PaymentOutcome o;
    o.reference = r.text(QStringLiteral("ViiteNo"));
    o.payment.archive = r.text(QStringLiteral("ArkistoTunnus"));
    o.payment.booked = r.date(QStringLiteral("KirjausPvm"));
    o.payment.amount = toCents(r.toDouble(QStringLiteral("Summa")));
    if (!r.isNull(QStringLiteral("Saldo"))) o.saldo = toCents(r.toDouble(QStringLiteral("Saldo")));
    o.outcome = r.text(QStringLiteral("Virhe"));
    // The kind is not stored but worked out from the text: empty means applied, the two fixed
    // texts have their own kinds, and anything else is a failure. Changing those texts would make
    // runs stored earlier read as failed.
    o.kind = o.outcome.isEmpty() ? Kind::Applied
             : o.outcome == kOutcomeAlreadyApplied ? Kind::AlreadyApplied
             : o.outcome == kOutcomeUnknownReference ? Kind::UnknownReference
                                                       : Kind::Failed;
    // Owner and names are looked up afresh, so they show the card's present owner, not the one at
    // the time of the run.
    QString cardShort;
    if (const auto ref = db::Table(db, QStringLiteral("VIITES")).findKey(QStringLiteral("ViiteNo"), {o.reference}))
      cardShort = ref->text(QStringLiteral("KorttiLyh"));
    if (const auto card = db::Table(db, QStringLiteral("KORTTI")).findKey(QStringLiteral("KorttiLyh"), {cardShort})) {
      o.customerNo = card->text(QStringLiteral("AsNo"));
      if (const auto c = db::Table(db, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {o.customerNo}))
        o.customerName = c->text(QStringLiteral("AsNimi"));
    }
    for (const db::Row &x : hr.rowsWithKey(kHrKey, {o.reference, o.payment.archive})) {
      RowOutcome ro;
      ro.rowNo = x.toInt(QStringLiteral("RiviNo"));
      ro.place = x.text(QStringLiteral("Paikka"));
      ro.cardShort = cardShort;
      ro.quantity = x.toInt(QStringLiteral("Maara"));
      ro.price = toCents(x.toDouble(QStringLiteral("Hinta")));
      ro.start = x.date(QStringLiteral("AlkuPvm"));
      ro.end = x.date(QStringLiteral("LoppuPvm"));
      if (!x.isNull(QStringLiteral("Jaljella"))) ro.left = x.toInt(QStringLiteral("Jaljella"));
      ro.outcome = x.text(QStringLiteral("Virhe"));
      if (const auto name = db::Table(db, QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {ro.place}))
        ro.placeName = name->text(QStringLiteral("Selite"));
      o.rows.append(ro);
    }
    result.payments.append(o);
  }
  return result;
}

}  // namespace porvali::bank
