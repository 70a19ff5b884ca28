#include "paymentrun.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <limits>
#include <tuple>

#include "cardrules.h"
#include "clock.h"
#include "database.h"
#include "table.h"
#include "values.h"

namespace porvali::bank {

using cardrules::Money;
using Kind = PaymentOutcome::Kind;

// A reference as the run needs it, read with its card's owner in one look-up.
struct ReferenceInfo {
  QString viiteNo;                   // as stored
  QString cardShort;                 // VIITES.KorttiLyh
  QString referenceOwner;            // VIITES.Asno, for a card that has gone
  QString customerNo, customerName;  // the card's owner (KORTTI.AsNo, ASIAKAS.AsNimi)
};

namespace {
std::optional<ReferenceInfo> referenceInfo(db::Database &db, const QString &viiteNo);
}  // namespace

static std::optional<ReferenceInfo> findReference(db::Database &db, const QString &digits);

namespace {

const QString kHiKey = QStringLiteral("ViiteNo;ArkistoTunnus");
// A batch's transaction ends after this long, so that the rows it has locked
// (card places) are not held from the door for longer.
constexpr qint64 kBatchMillis = 200;
// How many times a batch ended by a deadlock with another run is done again.
constexpr int kConflictRetries = 10;
const QString kHrKey = QStringLiteral("ViiteNo;ArkistoTunnus;RiviNo");

QVariant money(Cents c) { return Money::fromCents(c).stored(); }
// A stored amount in cents; null or unreadable is nothing.
Cents cents(const db::Row &r, const QString &field) { return Money::fromEuros(r.toDouble(field)).cents(); }
QVariant dateOrNull(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); }
// The most visits left that every column keeping them holds: the card place's
// counter, the payment history and the latest run (small integers) and the
// card history.
qint64 largestVisitsLeft() {
  static const qint64 largest = [] {
    qint64 n = std::numeric_limits<qint32>::max();
    const QList<QPair<QString, QString>> columns{{QStringLiteral("KORTTIPA"), QStringLiteral("KayntiLkm")},
                                                 {QStringLiteral("VIITESHR"), QStringLiteral("Jaljella")},
                                                 {QStringLiteral("TMPVISHR"), QStringLiteral("Jaljella")},
                                                 {QStringLiteral("KOSEU"), QStringLiteral("Jaljella")}};
    for (const auto &[table, field] : columns)
      if (db::findTable(table)->field(field)->type == db::FieldType::SmallInt) n = std::numeric_limits<qint16>::max();
    return n;
  }();
  return largest;
}
QString placeName(db::Database &db, const QString &place) {
  const auto name = db::Table(db, QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {place});
  return name ? name->text(QStringLiteral("Selite")) : QString();
}

}  // namespace

int RunResult::count(Kind kind) const {
  int n = 0;
  for (const PaymentOutcome &p : payments) n += p.kind == kind;
  return n;
}

bool RunResult::allApplied() const {
  return stopped.isEmpty() && fileError.isEmpty() && refused.isEmpty() && count(Kind::UnknownReference) == 0 &&
         count(Kind::Failed) == 0 && count(Kind::LeftInSaldo) == 0;
}

PaymentRun::PaymentRun(db::Database &db, QString user, RetryBudget retry) : db_(db), user_(std::move(user)), retry_(retry) {}

// PostgreSQL makes every commit durable on disk, which costs more than a
// payment's own work: payments are committed some at a time. SQLite's commit
// is cheap, and its write lock would keep the card server waiting for a batch.
int PaymentRun::batchSize() const { return db_.isSqlite() ? 1 : 50; }

namespace {

QString paymentKey(const PaymentOutcome &o) { return o.reference + QChar(0x1F) + o.payment.archive; }

// Adds a payment's outcome to the run's list. The same payment twice in one
// file is listed once, as it finally went: a later copy that applied it (or
// found it applied) takes the place of an earlier copy that failed.
void record(RunResult &result, QHash<QString, qsizetype> &listed, PaymentOutcome &&o) {
  const QString key = paymentKey(o);
  const auto it = listed.constFind(key);
  if (it == listed.cend()) {
    listed.insert(key, result.payments.size());
    result.payments.append(std::move(o));
  } else if (result.payments[*it].kind == Kind::Failed && o.kind != Kind::Failed) {
    result.payments[*it] = std::move(o);
  }
}

// A batch whose commit failed applied nothing: its payments failed, also a
// second copy that found the first copy's (now undone) history.
void failBatch(QList<PaymentOutcome> &batch, const QString &why) {
  QSet<QString> undone;
  for (PaymentOutcome &o : batch) {
    const bool copyOfUndone = o.kind == Kind::AlreadyApplied && undone.contains(paymentKey(o));
    if (o.kind != Kind::Applied && o.kind != Kind::LeftInSaldo && !copyOfUndone) continue;
    undone.insert(paymentKey(o));
    o.kind = Kind::Failed;
    o.outcome = QStringLiteral("Käsittely epäonnistui: ") + why;
    o.rows.clear();
    o.saldo.reset();
  }
}

}  // namespace

QString PaymentRun::conflictText() {
  return QStringLiteral(
             "Toinen ajo käsitteli samoja kortteja samaan aikaan, eikä maksua saatu kohdistettua %1 "
             "yrityksellä. Aja tiedosto uudelleen; jo kohdistetut maksut eivät kohdistu toista kertaa.")
      .arg(kConflictRetries + 1);
}

// A payment that failed here may have been applied by another run meanwhile:
// then it is listed as applied before, not as failed (a clerk would renew it
// again by hand).
void PaymentRun::recheckFailed(PaymentOutcome &o) {
  if (o.kind != Kind::Failed) return;
  try {
    const auto ref = findReference(db_, o.payment.reference);
    if (!ref) return;
    const auto applied = db::Table(db_, QStringLiteral("VIITESHI")).findKey(kHiKey, {ref->viiteNo, o.payment.archive});
    if (!applied) return;
    o.kind = Kind::AlreadyApplied;
    o.outcome = kOutcomeAlreadyApplied;
    o.rows.clear();
    o.saldo.reset();
    if (!applied->isNull(QStringLiteral("Saldo"))) o.saldo = cents(*applied, QStringLiteral("Saldo"));
  } catch (const db::DbError &) {
    // The database is away: the failure stands as reported.
  }
}

// Begins the next batch's transaction. A lost connection is opened again; a
// held write lock or a server that is away is waited for, a try every
// `waitMillis`, until `budgetMillis` has gone. False (with the last error in
// `why`) when the budget ran out or the pause asked the run to stop.
bool PaymentRun::beginBatch(QString *why) {
  QElapsedTimer since;
  since.start();
  for (int attempt = 1;; ++attempt) {
    try {
      if (!db_.isOpen() || (attempt > 1 && !db_.check())) db_.reconnect();
      db_.begin();
      return true;
    } catch (const db::DbError &e) {
      *why = e.text();
    }
    const qint64 left = retry_.budgetMillis - since.elapsed();
    if (left <= 0) {
      *why = QStringLiteral("Tietokantatapahtumaa ei voitu aloittaa %1 yrityksellä %2 sekunnissa: %3")
                 .arg(attempt)
                 .arg((since.elapsed() + 500) / 1000)
                 .arg(why->trimmed());
      return false;
    }
    const qint64 wait = qMin<qint64>(retry_.waitMillis, left);
    if (log_)
      log_(QStringLiteral("Tietokantatapahtumaa ei voi aloittaa (yritys %1): %2. Uusi yritys %3 s kuluttua.")
               .arg(attempt)
               .arg(why->trimmed())
               .arg(wait / 1000.0));
    if (pause_) {
      if (pause_(int(wait))) {
        *why = QStringLiteral("Ajo keskeytettiin.");
        return false;
      }
    } else {
      QThread::msleep(wait);
    }
  }
}

RunResult PaymentRun::apply(const PaymentFile &file, const QString &fileName) {
  RunResult result;
  result.fileName = fileName;
  result.refused = file.refused;
  result.corrections = file.corrections;
  if (!file.error.isEmpty()) {
    result.fileError = file.error;
    result.notes << file.error;
    return result;
  }
  ensureHistoryKeys(result);
  QHash<QString, qsizetype> listed;
  const qsizetype total = file.payments.size();
  QList<bool> done(total, false);  // committed, or failed for good
  qsizetype cursor = 0;            // the first payment not done
  int lostBatches = 0;             // batches cut by a lost connection since the last commit
  int conflicts = 0;               // batches ended by a deadlock since the last commit
  while (cursor < total) {
    if (beforeBatch_ && !beforeBatch_(cursor, total)) {
      result.stopped = QStringLiteral("Ajo keskeytettiin.");
      break;
    }
    QString why;
    if (!beginBatch(&why)) {
      result.stopped = why;
      break;
    }
    // The batch's payments in the order of their keys: two runs over the same
    // payments take their locks in one order and do not deadlock each other.
    QList<qsizetype> order;
    for (qsizetype i = cursor; i < total && order.size() < batchSize(); ++i)
      if (!done[i]) order << i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
      const Payment &x = file.payments[a], &y = file.payments[b];
      return std::tie(x.reference, x.archive) < std::tie(y.reference, y.archive);
    });
    QList<QPair<qsizetype, PaymentOutcome>> batch;
    qsizetype current = -1;
    bool committed = false;
    try {
      QElapsedTimer elapsed;
      elapsed.start();
      for (qsizetype i : order) {
        if (!batch.isEmpty() && elapsed.elapsed() >= kBatchMillis) break;
        current = i;
        batch.append({i, applyOne(file.payments[i])});
      }
      current = -1;
      db_.commit();
      committed = true;
      lostBatches = conflicts = 0;
    } catch (const db::DbError &e) {
      if (!committed) db_.rollback();
      // Another run holds what this batch needs: ours is undone whole and
      // done again once the other has had its turn.
      if (e.isConflict() && ++conflicts <= kConflictRetries) {
        if (log_)
          log_(QStringLiteral("Toinen ajo käsittelee samoja kortteja; erä tehdään uudelleen (yritys %1).").arg(conflicts));
        QThread::msleep(50 * conflicts + QRandomGenerator::global()->bounded(100));
        continue;
      }
      // The connection went in the middle: the batch is done again once it is
      // back (the history's key keeps a payment whose commit did reach the
      // server from being applied twice).
      if (!e.isConflict() && !db_.check() && ++lostBatches <= 3) {
        if (log_)
          log_(QStringLiteral("Tietokantayhteys katkesi: %1. Erä tehdään uudelleen uudella yhteydellä.")
                   .arg(e.text().trimmed()));
        db_.disconnect();
        continue;
      }
      if (current >= 0) {  // the payment at hand failed outside its savepoint
        PaymentOutcome o;
        o.payment = file.payments[current];
        o.reference = o.payment.reference;
        o.kind = Kind::Applied;  // failed below with the rest of the batch
        batch.append({current, o});
      }
      QList<PaymentOutcome> outcomes;
      for (auto &[i, o] : batch) outcomes.append(std::move(o));
      failBatch(outcomes, e.isConflict() ? conflictText() : e.text());
      for (qsizetype n = 0; n < batch.size(); ++n) batch[n].second = std::move(outcomes[n]);
      for (auto &[i, o] : batch) recheckFailed(o);
    }
    std::sort(batch.begin(), batch.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[i, o] : batch) {
      done[i] = true;
      record(result, listed, std::move(o));
    }
    while (cursor < total && done[cursor]) ++cursor;
  }
  result.unprocessed = int(std::count(done.cbegin(), done.cend(), false));
  if (!result.stopped.isEmpty())
    result.notes << result.stopped
                 << QStringLiteral(
                        "Ajo keskeytyi: %1 maksua käsittelemättä. Aja sama tiedosto uudelleen, kun tietokanta "
                        "on käytettävissä; jo kohdistetut maksut eivät kohdistu toista kertaa.")
                        .arg(result.unprocessed);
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
  auto concernsHistory = [&](const QString &problem) {
    for (const QString &n : names)
      if (problem.contains(QLatin1Char(' ') + n + QLatin1Char(' ')) ||
          problem.contains(QLatin1Char(' ') + n + QLatin1Char('.')) || problem.endsWith(QLatin1Char(' ') + n))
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

namespace {

// The reference with its card's owner: VIITES, KORTTI by the reference's card
// and ASIAKAS by the card's holder, each key unique.
const QString kReferenceSql = QStringLiteral(
    "SELECT v.ViiteNo, v.KorttiLyh, v.Asno, k.AsNo, a.AsNimi FROM VIITES v "
    "LEFT JOIN KORTTI k ON k.KorttiLyh = v.KorttiLyh LEFT JOIN ASIAKAS a ON a.AsNo = k.AsNo "
    "WHERE v.ViiteNo = ?");

std::optional<ReferenceInfo> referenceInfo(db::Database &db, const QString &viiteNo) {
  static const db::FieldDef &field = *db::findTable(QStringLiteral("VIITES"))->field(QStringLiteral("ViiteNo"));
  // Bound as a key of the field is: cut to its length, an empty one null (no row).
  db::QueryGuard q(db.run(kReferenceSql, {db::toFieldValue(field, viiteNo)}));
  if (!q->next()) return std::nullopt;
  return ReferenceInfo{q->value(0).toString(), q->value(1).toString(), q->value(2).toString(), q->value(3).toString(),
                       q->value(4).toString()};
}

}  // namespace

// The reference as stored: a series below 10 begins with "0", which the file's
// leading zeros hide, so both the 19-digit form and the bare digits are tried.
static std::optional<ReferenceInfo> findReference(db::Database &db, const QString &digits) {
  const QString full = digits.rightJustified(19, QLatin1Char('0'));
  if (auto r = referenceInfo(db, full)) return r;
  if (full != digits) return referenceInfo(db, digits);
  return std::nullopt;
}

PaymentOutcome PaymentRun::applyOne(const Payment &p) {
  PaymentOutcome o;
  o.payment = p;
  o.reference = p.reference;
  const std::optional<ReferenceInfo> ref = findReference(db_, p.reference);
  if (!ref) {
    o.kind = Kind::UnknownReference;
    o.outcome = kOutcomeUnknownReference;
    return o;
  }
  o.reference = ref->viiteNo;
  o.customerNo = ref->customerNo;
  o.customerName = ref->customerName;
  auto alreadyApplied = [&]() -> bool {
    const std::optional<std::optional<Cents>> done = appliedSaldo(o.reference, p.archive);
    if (!done) return false;
    o.kind = Kind::AlreadyApplied;
    o.outcome = kOutcomeAlreadyApplied;
    o.rows.clear();
    o.saldo = *done;
    return true;
  };
  // Each payment is a savepoint of the batch's transaction: applied whole or
  // rolled back whole, whatever happens to the payments around it.
  db_.executeControl(QStringLiteral("SAVEPOINT payment"));
  try {
    db::Table(db_, QStringLiteral("VIITESHI")).lockKey(kHiKey, {o.reference, p.archive});
    if (!alreadyApplied()) applyRows(o, *ref);
    db_.executeControl(QStringLiteral("RELEASE SAVEPOINT payment"));
  } catch (const db::DbError &e) {
    if (e.isConflict()) throw;  // the whole batch is undone and done again
    db_.executeControl(QStringLiteral("ROLLBACK TO SAVEPOINT payment"));
    db_.executeControl(QStringLiteral("RELEASE SAVEPOINT payment"));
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

// The Saldo of a payment applied before (none when it is empty), or nullopt
// when the payment is not in the history.
std::optional<std::optional<Cents>> PaymentRun::appliedSaldo(const QString &reference, const QString &archive) {
  static const db::TableDef &def = *db::findTable(QStringLiteral("VIITESHI"));
  db::QueryGuard q(db_.run(QStringLiteral("SELECT Saldo FROM VIITESHI WHERE ViiteNo = ? AND ArkistoTunnus = ?"),
                           {db::toFieldValue(*def.field(QStringLiteral("ViiteNo")), reference),
                            db::toFieldValue(*def.field(QStringLiteral("ArkistoTunnus")), archive)}));
  if (!q->next()) return std::nullopt;
  if (q->value(0).isNull()) return std::optional<Cents>();
  return std::optional<Cents>(Money::fromEuros(q->value(0).toDouble()).cents());
}

// The reference's rows in row order, each with its place's name and whether
// the history already has it for this payment: one look-up for them all.
QList<PaymentRun::ReferenceRow> PaymentRun::referenceRows(const QString &reference, const QString &archive) {
  static const db::FieldDef &viiteNo = *db::findTable(QStringLiteral("VIITESRI"))->field(QStringLiteral("ViiteNo"));
  static const db::FieldDef &archiveField =
      *db::findTable(QStringLiteral("VIITESHR"))->field(QStringLiteral("ArkistoTunnus"));
  QList<ReferenceRow> rows;
  db::QueryGuard q(db_.run(
      // The history's key is unique: at most one row of it joins each reference row.
      QStringLiteral("SELECT r.RiviNo, r.Paikka, r.Maara, r.Hinta, p.Selite, h.RecId FROM VIITESRI r "
                     "LEFT JOIN PANIMI p ON p.Koodi = r.Paikka "
                     "LEFT JOIN VIITESHR h ON h.ViiteNo = r.ViiteNo AND h.ArkistoTunnus = ? AND h.RiviNo = r.RiviNo "
                     "WHERE r.ViiteNo = ? ORDER BY r.RiviNo"),
      {db::toFieldValue(archiveField, archive), db::toFieldValue(viiteNo, reference)}));
  while (q->next()) {
    ReferenceRow r;
    r.rowNo = q->value(0).toInt();
    r.place = q->value(1).toString();
    r.quantity = q->value(2).toInt();
    r.price = Money::fromEuros(q->value(3).toDouble()).cents();
    r.placeName = q->value(4).toString();
    r.applied = !q->value(5).isNull();
    rows << r;
  }
  return rows;
}

// Runs inside the payment's transaction.
void PaymentRun::applyRows(PaymentOutcome &o, const ReferenceInfo &ref) {
  const Payment &p = o.payment;
  const QString &cardShort = ref.cardShort;
  const QList<ReferenceRow> rows = referenceRows(o.reference, p.archive);
  Money total;
  for (const ReferenceRow &r : rows) total += Money::fromCents(r.price);
  // Paying twice the total renews twice; paying less than the total gives 0.
  // Without a positive total the payment renews once.
  const qint64 multiplier = total > Money() ? p.amount / total.cents() : 1;
  Money unallocated = Money::fromCents(p.amount);
  QStringList unrenewed;  // why money of this payment renewed nothing
  db::Table history(db_, QStringLiteral("VIITESHR"));
  for (const ReferenceRow &r : rows) {
    const int rowNo = r.rowNo;
    const Money price = Money::fromCents(r.price) * multiplier;
    if (price > unallocated) continue;  // the money is not enough for this row
    const QString &place = r.place;
    const int quantity = r.quantity;
    if (r.applied) {
      RowOutcome done;
      done.rowNo = rowNo;
      done.place = place;
      done.quantity = quantity;
      done.price = price.cents();
      done.outcome = kOutcomeAlreadyApplied;
      o.rows.append(done);
      continue;
    }
    RowOutcome ro = applyRow(ref, rowNo, place, r.placeName, quantity, multiplier, price.cents());
    if (ro.outcome == kOutcomeNoCard) {
      // Nothing was renewed for this row: its money is not used up but stays
      // with the payment (in Saldo), and no history row says it was applied.
      unrenewed << QStringLiteral("kortilla %1 ei ole paikkaa %2").arg(cardShort, place);
      o.rows.append(ro);
      continue;
    }
    unallocated -= price;
    db::Row h = history.newRow();
    h.set(QStringLiteral("ViiteNo"), o.reference)
        .set(QStringLiteral("ArkistoTunnus"), p.archive)
        .set(QStringLiteral("RiviNo"), rowNo)
        .set(QStringLiteral("Paikka"), place)
        .set(QStringLiteral("Maara"), quantity)
        .set(QStringLiteral("Hinta"), price.stored())
        .set(QStringLiteral("AlkuPvm"), dateOrNull(ro.start))
        .set(QStringLiteral("LoppuPvm"), dateOrNull(ro.end));
    if (ro.left) h.set(QStringLiteral("Jaljella"), *ro.left);
    history.append(h);
    o.rows.append(ro);
  }
  if (unallocated >= Money::fromCents(1)) o.saldo = unallocated.cents();
  if (!unrenewed.isEmpty()) {
    o.kind = Kind::LeftInSaldo;
    o.outcome =
        QStringLiteral("%1 %2: %3").arg(kOutcomeLeftInSaldo, unallocated.text(), unrenewed.join(QStringLiteral("; ")));
  }
  db::Table payments(db_, QStringLiteral("VIITESHI"));
  db::Row hi = payments.newRow();
  hi.set(QStringLiteral("ViiteNo"), o.reference)
      .set(QStringLiteral("ArkistoTunnus"), p.archive)
      .set(QStringLiteral("KirjausPvm"), p.booked)
      .set(QStringLiteral("Summa"), money(p.amount))
      .set(QStringLiteral("Saldo"), o.saldo ? money(*o.saldo) : QVariant());
  payments.append(hi);  // the unique key refuses a payment applied meanwhile
}

RowOutcome PaymentRun::applyRow(const ReferenceInfo &ref, int rowNo, const QString &place, const QString &placeName,
                                int quantity, qint64 multiplier, Cents price) {
  const QString &cardShort = ref.cardShort;
  RowOutcome ro;
  ro.rowNo = rowNo;
  ro.place = place;
  ro.cardShort = cardShort;
  ro.quantity = quantity;
  ro.price = price;
  ro.placeName = placeName;
  db::Table rights(db_, QStringLiteral("KORTTIPA"));
  // Locked before it is read: a visit the door counts meanwhile is waited for
  // and kept, not overwritten by the counters read before it.
  std::optional<db::Row> right = rights.findKeyLocked(QStringLiteral("KorttiLyh;Paikka"), {cardShort, place});
  if (!right) {
    ro.outcome = kOutcomeNoCard;
    return ro;
  }
  const QDateTime now = Clock::now();
  const QDate today = now.date();
  const QDate oldStart = right->date(QStringLiteral("VoimAlkaen"));
  const QDate oldEnd = right->date(QStringLiteral("VoimAsti"));
  const int oldLeft = right->toInt(QStringLiteral("KayntiLkm")) - right->toInt(QStringLiteral("KaytyLkm"));
  const int type = right->toInt(QStringLiteral("Tyyppi"));
  const bool count = cardrules::cardTypeFromValue(type) == cardrules::CardType::Count;
  // A payment of many times the reference's total buys as many times the
  // rows; one the card place's counter or date cannot hold is refused whole
  // (the throw undoes the payment's savepoint) rather than wrapped around.
  const auto tooMuch = [&] {
    return db::DbError(QStringLiteral("Maksu on %1-kertainen viitteen summaan nähden; paikan %2 %3 eivät riitä siihen.")
                           .arg(multiplier)
                           .arg(place, count ? QStringLiteral("käyntikerrat") : QStringLiteral("voimassaolokuukaudet")));
  };
  qint64 bought = 0;
  if (multiplier > std::numeric_limits<int>::max() || __builtin_mul_overflow(qint64(quantity), multiplier, &bought))
    throw tooMuch();
  if (count) {
    if (oldLeft + bought > largestVisitsLeft()) throw tooMuch();
    right->set(QStringLiteral("KayntiLkm"), int(oldLeft + bought)).set(QStringLiteral("KaytyLkm"), 0);
  } else {
    // The database holds dates up to the year 9999.
    if (bought > 12 * 9999) throw tooMuch();
    const QDate end = cardrules::extendByMonths(oldEnd, int(bought), today);
    if (!end.isValid() || end.year() > 9999) throw tooMuch();
    right->set(QStringLiteral("VoimAlkaen"), today).set(QStringLiteral("VoimAsti"), end);
  }
  right->set(QStringLiteral("Muutettu"), today).set(QStringLiteral("MuutettuAika"), now.time());
  rights.post(*right);

  ro.start = right->date(QStringLiteral("VoimAlkaen"));
  ro.end = right->date(QStringLiteral("VoimAsti"));
  const int left = right->toInt(QStringLiteral("KayntiLkm")) - right->toInt(QStringLiteral("KaytyLkm"));
  if (count) ro.left = left;  // a period place has no visits to show
  ro.outcome = kOutcomeOk;

  // KOSEU needs the owner's number; a card row gone missing leaves the
  // reference's own customer number.
  const QString &owner = ref.customerNo.trimmed().isEmpty() ? ref.referenceOwner : ref.customerNo;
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
  db::Table hi(db_, QStringLiteral("TMPVISHI"));
  db::Table hr(db_, QStringLiteral("TMPVISHR"));
  QList<db::Row> payments, rows;
  payments.reserve(result.payments.size());
  for (const PaymentOutcome &o : result.payments) {
    db::Row r = hi.newRow();
    r.set(QStringLiteral("ViiteNo"), o.reference)
        .set(QStringLiteral("ArkistoTunnus"), o.payment.archive)
        .set(QStringLiteral("KirjausPvm"), o.payment.booked)
        .set(QStringLiteral("Summa"), money(o.payment.amount))
        .set(QStringLiteral("Saldo"), o.saldo ? money(*o.saldo) : QVariant())
        .set(QStringLiteral("Virhe"), o.outcome);
    payments.append(std::move(r));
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
      rows.append(std::move(x));
    }
  }
  db::inTransaction(db_, [&] {
    hi.lockKey(kHiKey, {});  // two desks finishing at once: one after the other
    hi.empty();
    hr.empty();
    hi.appendRows(payments);
    hr.appendRows(rows);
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
    o.payment.amount = cents(r, QStringLiteral("Summa"));
    if (!r.isNull(QStringLiteral("Saldo"))) o.saldo = cents(r, QStringLiteral("Saldo"));
    o.outcome = r.text(QStringLiteral("Virhe"));
    o.kind = o.outcome.isEmpty()                         ? Kind::Applied
             : o.outcome == kOutcomeAlreadyApplied       ? Kind::AlreadyApplied
             : o.outcome == kOutcomeUnknownReference     ? Kind::UnknownReference
             : o.outcome.startsWith(kOutcomeLeftInSaldo) ? Kind::LeftInSaldo
                                                         : Kind::Failed;
    QString cardShort;
    if (const std::optional<ReferenceInfo> ref = referenceInfo(db, o.reference)) {
      cardShort = ref->cardShort;
      o.customerNo = ref->customerNo;
      o.customerName = ref->customerName;
    }
    for (const db::Row &x : hr.rowsWithKey(kHrKey, {o.reference, o.payment.archive})) {
      RowOutcome ro;
      ro.rowNo = x.toInt(QStringLiteral("RiviNo"));
      ro.place = x.text(QStringLiteral("Paikka"));
      ro.cardShort = cardShort;
      ro.quantity = x.toInt(QStringLiteral("Maara"));
      ro.price = cents(x, QStringLiteral("Hinta"));
      ro.start = x.date(QStringLiteral("AlkuPvm"));
      ro.end = x.date(QStringLiteral("LoppuPvm"));
      if (!x.isNull(QStringLiteral("Jaljella"))) ro.left = x.toInt(QStringLiteral("Jaljella"));
      ro.outcome = x.text(QStringLiteral("Virhe"));
      ro.placeName = placeName(db, ro.place);
      o.rows.append(ro);
    }
    result.payments.append(o);
  }
  return result;
}

}  // namespace porvali::bank
