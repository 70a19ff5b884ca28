/*
 * Creates or renews cards and place rights for a whole range of card numbers, and moves the end
 * date of running period rights. Both runs work in batches: ask the progress callback, open a
 * transaction, write the rows with their history, commit, then rest so other programs can write.
 * The first run builds each short number from prefix and number and handles the card before its
 * right; the second walks the rights table in key order. Stopping takes effect between batches, so
 * batches already committed stay.
 */
#include "cardseries.h"

#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "cardrules.h"
#include "clock.h"
#include "table.h"
#include "values.h"

namespace porvali::admin {

using db::Row;
using db::Table;

namespace {

const QString kShort = QStringLiteral("KorttiLyh");
// The field order matters: the key values given with it, including the resume key of the extension
// run, are listed as short number first, then place.
const QString kRightKey = QStringLiteral("KorttiLyh;Paikka");
const QString kNote = QStringLiteral("KorttiSarja");

// An invalid date is stored as null, so clearing a date in the definition also clears it in a
// right that already had one.
void setDate(Row &row, const QString &field, const QDate &d) {
  if (d.isValid()) row.set(field, d);
  else row.setNull(field);
}

// Whether a stored right still counts as valid: a period right through the
// whole of its last day, a count right while visits remain.
bool stillValid(const Row &right, const QDate &today) {
  switch (right.toInt(QStringLiteral("Tyyppi"))) {
    case 1: {
      const QDate end = right.date(QStringLiteral("VoimAsti"));
      return end.isValid() && end >= today;
    }
    case 2:
      return cardrules::remainingVisits(right.toInt(QStringLiteral("KayntiLkm")), right.toInt(QStringLiteral("KaytyLkm"))) >
             0;
    // Other types never count as valid, so a run limited to valid rights leaves them untouched.
    default: return false;
  }
}

// An empty total gives 100 rather than dividing by zero. The cap matters when rows are added after
// the total was counted: 210 handled of 200 still gives 100, while 50 of 200 gives 25.
int percentOf(qint64 done, qint64 total) {
  return total <= 0 ? 100 : static_cast<int>(std::min<qint64>(100, done * 100 / total));
}

}  // namespace

// SQLite has one writer at a time, and a program waiting for the lock only
// looks again after sleeps of up to 100 ms: a run that takes the lock again at
// once after each commit would keep the card server out for the whole run. So
// between two batches the run rests about as long as the batch held the lock.
void CardSeries::letOthersWrite(qint64 heldMs) const {
  if (!db_.isSqlite()) return;  // PostgreSQL locks rows: the door's rows are not waiting for ours
  // A batchPauseMs of zero or more overrides the measured time. Otherwise the rest is held between
  // 5 and 100 ms: a batch of 40 ms rests 40, one of 900 ms rests 100. Call this only after the
  // commit, since resting with the lock held would help nobody.
  const qint64 pause = batchPauseMs >= 0 ? batchPauseMs : std::clamp<qint64>(heldMs, 5, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

CardSeries::CardSeries(db::Database &db, CardNumberSettings numbers, bool saveData, int cardReDrawTime, QString userId)
    : db_(db), numbers_(std::move(numbers)), saveData_(saveData), reDrawTime_(cardReDrawTime), userId_(std::move(userId)) {}

QString CardSeries::defaultPrefix(const CardNumberSettings &s) {
  // Starting with uniCards makes the number builder choose five digits for these cards.
  if (s.universalCards) return s.uniCards + s.uniCardCompanyNumber;
  return s.companyNumber;
}

QString CardSeries::shortNumberOf(const QString &prefix, int number) const {
  const bool common = prefix.startsWith(numbers_.uniCards) || numbers_.uniCardOnly;
  // Prefix 12 and number 7 give 12/0007, or 12/00007 for common cards. Padding never shortens a
  // longer number, but the whole text is cut at 16 characters, so five digits fit whole behind a
  // prefix of at most 10.
  return (prefix + QLatin1Char('/') + QString::number(number).rightJustified(common ? 5 : 4, QLatin1Char('0'))).left(16);
}

// Runs the numbers from first to last, both included. A last number that can't be read means the
// highest one for the prefix, 9999 or 99999; a first number that can't be read makes the run do
// nothing, as does a last below the first.
SeriesResult CardSeries::define(const SeriesDefinition &d, const SeriesProgress &progress) {
  SeriesResult r;
  const bool common = d.prefix.startsWith(numbers_.uniCards);
  const int fallback = common ? 99999 : 9999;
  bool ok = false;
  int first = d.first.trimmed().toInt(&ok);
  if (!ok) first = fallback;
  int last = d.last.trimmed().toInt(&ok);
  if (!ok) last = fallback;
  if (first == fallback || last < first) return r;
  const qint64 total = qint64(last) - first + 1;
  int number = first;
  while (number <= last) {
    if (progress && !progress(percentOf(number - first, total))) {
      r.stopped = true;
      return r;
    }
    QElapsedTimer held;
    held.start();
    db::Transaction batch(db_);
    SeriesResult part;
    // With a batchSize of 100, numbers 1 to 250 run as 1-100, 101-200 and 201-250. The sum is made
    // in 64 bits so that it can't overflow near the top of int.
    const int end = static_cast<int>(std::min<qint64>(last, qint64(number) + batchSize - 1));
    for (int n = number; n <= end; ++n) defineOne(d, shortNumberOf(d.prefix, n), n, part);
    batch.commit();
    letOthersWrite(held.elapsed());
    // Counts are gathered per batch and added only once its commit has returned.
    r.cards += part.cards;
    r.conflicts += part.conflicts;
    r.rights += part.rights;
    r.numbers += end - number + 1;
    // Leaving here, before the step to end + 1, keeps that sum from overflowing when last is the
    // largest int.
    if (end == last) break;
    number = end + 1;
  }
  if (progress) progress(100);
  return r;
}

// Builds the row to write without saving it. Starting from the stored row keeps fields not set
// here, such as the last visit's date and time; a new row gets its key and has those fields set to
// null.
Row CardSeries::rightAsDefined(const SeriesDefinition &d, const QString &shortNo, const std::optional<Row> &stored,
                               const QDateTime &now) const {
  Table rights(db_, QStringLiteral("KORTTIPA"));
  Row row = stored ? *stored : rights.newRow();
  if (!stored) {
    row.set(kShort, shortNo).set(QStringLiteral("Paikka"), d.place);
    for (const char *blank : {"KayPvm", "KayAika", "MsgNro", "Laskutus"}) row.setNull(QString::fromLatin1(blank));
  }
  // In a run limited to valid rights the caller has already checked that the stored type equals
  // the defined one, so it is left as it is.
  if (!stored || !d.onlyValid) row.set(QStringLiteral("Tyyppi"), d.type);
  setDate(row, QStringLiteral("VoimAlkaen"), d.from);
  setDate(row, QStringLiteral("VoimAsti"), d.until);
  // Visits used start again from zero, so a right with 4 of 10 visits used that is redefined with
  // a count of 20 has all 20 ahead.
  row.set(QStringLiteral("KayntiLkm"), d.count)
      .set(QStringLiteral("KaytyLkm"), 0)
      .set(QStringLiteral("AikaRyhma"), d.timeGroup)
      .set(QStringLiteral("UusintaAika"), reDrawTime_)
      .set(QStringLiteral("Muutettu"), now.date())
      .set(QStringLiteral("MuutettuAika"), now.time())
      .set(QStringLiteral("Sormi"), 0);
  return row;
}

// Handles one number inside the caller's transaction. False means the right could not be written
// after all attempts; the number is then in the conflicts, and a card created just before stays.
// Having nothing to do counts as true.
bool CardSeries::defineOne(const SeriesDefinition &d, const QString &shortNo, int number, SeriesResult &r) {
  const QDateTime now = Clock::now();
  const QDate today = now.date();
  QString customer = db::shownNumber(d.customer), company = db::shownNumber(d.company);
  // Without a customer in the definition each card belongs to the customer with the card's own
  // number: card 57 goes to customer 57. Only in this case is an empty company filled from that
  // customer's record.
  if (customer.isEmpty()) {
    customer = QString::number(number);
    if (company.isEmpty())
      if (auto holder = Table(db_, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {db::storedNumber(customer)}))
        company = db::shownNumber(holder->text(QStringLiteral("AsLasNo")));
  }
  Table cards(db_, QStringLiteral("KORTTI"));
  // An existing card is left as it is, holder included; only its right is written further down. A
  // run limited to valid rights creates no cards.
  if (!d.onlyValid && !cards.findKey(kShort, {shortNo})) {
    Row card = cards.newRow();
    card.set(QStringLiteral("KorttiNro"), QStringLiteral("A") + shortNo)
        .set(kShort, shortNo)
        .set(QStringLiteral("AsNo"), db::storedNumber(customer))
        .set(QStringLiteral("AikaLeima"), now)
        .set(QStringLiteral("NaytaSaldoLCD"), true);
    if (!company.isEmpty()) card.set(QStringLiteral("YrNo"), db::storedNumber(company));
    if (cards.appendNew(kShort, card) == db::SaveResult::Saved) {
      ++r.cards;
      if (saveData_) {
        Table web(db_, QStringLiteral("ZNetKo"));
        Row copy = web.newRow();
        for (const auto &f : card.def().fields)
          if (f.name != QLatin1String("AikaLeima")) copy.set(f.name, card.value(f.name));
        copy.set(QStringLiteral("Aikaleima"), now);
        web.append(copy);
      }
    }
  }
  if (d.place.isEmpty()) return true;

  Table rights(db_, QStringLiteral("KORTTIPA"));
  rights.lockKey(kRightKey, {shortNo, d.place});
  // A door visit may write the right between reading and writing it (the lock
  // keeps only other desks out): the checked save then fails, and the right is
  // read again. History follows only a right that was written.
  std::optional<Row> stored;
  Row row = rights.newRow();
  // Every attempt reads the right again, repeats the validity test and rebuilds the row, since a
  // visit in between may have used up the last one. Only a failed checked save goes round again.
  for (int attempt = 0;; ++attempt) {
    stored = rights.findKey(kRightKey, {shortNo, d.place});
    if (!stored && d.onlyValid) return true;
    if (stored && d.onlyValid && (!stillValid(*stored, today) || stored->toInt(QStringLiteral("Tyyppi")) != d.type))
      return true;
    row = rightAsDefined(d, shortNo, stored, now);
    if (beforeRightWrite) beforeRightWrite(shortNo);
    if (!stored) {
      rights.append(row);
      break;
    }
    if (rights.saveChecked(*stored, row) == db::SaveResult::Saved) break;
    if (attempt + 1 >= kRightWriteAttempts) {
      r.conflicts << shortNo;
      return false;
    }
  }
  ++r.rights;
  if (saveData_) {
    Table web(db_, QStringLiteral("ZNetKoPa"));
    auto copy = web.findKey(kRightKey, {shortNo, d.place});
    Row w = copy ? *copy : web.newRow();
    // The web copy takes every field of the row just written, so it can't lag behind the right in
    // any of them.
    for (const auto &f : row.def().fields) w.set(f.name, row.value(f.name));
    w.set(QStringLiteral("AikaLeima"), now);
    if (copy) web.post(w);
    else web.append(w);
  }
  Table history(db_, QStringLiteral("KOSEU"));
  Row h = history.newRow();
  const int type = row.toInt(QStringLiteral("Tyyppi"));
  // The history row holds the new state beside the previous one. Remaining visits are filled only
  // for count rights: going from 10 visits with 4 used to a new count of 20 records 20 now and the
  // old remainder before. Other types record 0 for both.
  h.set(kShort, shortNo)
      .set(QStringLiteral("Paikka"), d.place)
      .set(QStringLiteral("AsNo"), db::storedNumber(customer))
      .set(QStringLiteral("Pvm"), today)
      .set(QStringLiteral("Aika"), now.time())
      .set(QStringLiteral("Hinta"), 0.0)
      .set(QStringLiteral("Tunnus"), userId_)
      .set(QStringLiteral("Huom"), kNote)
      .set(QStringLiteral("Tyyppi"), type)
      .set(QStringLiteral("Jaljella"), cardrules::cardTypeFromValue(type) == cardrules::CardType::Count ? d.count : 0)
      .set(QStringLiteral("EdelJaljella"), cardrules::cardTypeFromValue(type) == cardrules::CardType::Count && stored
                                               ? cardrules::remainingVisits(stored->toInt(QStringLiteral("KayntiLkm")),
                                                                            stored->toInt(QStringLiteral("KaytyLkm")))
                                               : 0);
  setDate(h, QStringLiteral("VoimAlkaen"), d.from);
  setDate(h, QStringLiteral("VoimAsti"), d.until);
  if (stored) {
    setDate(h, QStringLiteral("EdelAlkaen"), stored->date(QStringLiteral("VoimAlkaen")));
    setDate(h, QStringLiteral("EdelAsti"), stored->date(QStringLiteral("VoimAsti")));
  }
  history.append(h);
  return true;
}

// Moves the end of period rights that are still running to newEnd; it never shortens a right or
// revives an ended one. An invalid date or one before today changes nothing.
SeriesResult CardSeries::extend(const QDate &newEnd, const SeriesProgress &progress) {
  SeriesResult r;
  const QDate today = Clock::today();
  if (!newEnd.isValid() || newEnd < today) return r;
  Table rights(db_, QStringLiteral("KORTTIPA"));
  const qint64 total = rights.count();
  QVariantList after;  // key of the last row handled
  qint64 seen = 0;
  for (;;) {
    if (progress && !progress(percentOf(seen, total))) {
      r.stopped = true;
      return r;
    }
    QElapsedTimer held;
    held.start();
    db::Transaction batch(db_);
    // The range starts at the last handled key itself, hence one row extra. Normally that row
    // comes back first and is dropped; if it was deleted meanwhile, nothing is dropped and the
    // surplus row is cut off, to be read in the next round.
    QList<Row> rows = rights.range(kRightKey, after, {}, batchSize + 1);
    if (!after.isEmpty() && !rows.isEmpty() && rows.first().text(kShort) == after[0].toString() &&
        rows.first().text(QStringLiteral("Paikka")) == after[1].toString())
      rows.removeFirst();
    if (rows.size() > batchSize) rows = rows.mid(0, batchSize);
    if (rows.isEmpty()) break;
    const QDateTime now = Clock::now();
    Table history(db_, QStringLiteral("KOSEU"));
    for (const Row &stored : rows) {
      const QDate end = stored.date(QStringLiteral("VoimAsti"));
      // With today 10 June and a new end of 31 December, a right ending 9 June is skipped, one
      // ending 10 June is extended, and one already ending 31 December is skipped.
      if (cardrules::cardTypeFromValue(stored.toInt(QStringLiteral("Tyyppi"))) != cardrules::CardType::Period ||
          !end.isValid() || end < today || end >= newEnd)
        continue;
      // Only the end and the change time: the door's visit fields written meanwhile stay.
      QSqlQuery &q = db_.run(QStringLiteral("UPDATE KORTTIPA SET VoimAsti = ?, Muutettu = ?, MuutettuAika = ? "
                                            "WHERE KorttiLyh = ? AND Paikka = ? AND Tyyppi = 1 AND VoimAsti = ?"),
                             {db::dateText(newEnd), db::dateText(now.date()), db::timeText(now.time()), stored.text(kShort),
                              stored.text(QStringLiteral("Paikka")), db::dateText(end)});
      // Read before finish(), because Qt reports -1 for a query that is no longer active. Zero
      // means the type or end was changed, or the right removed, after it was read; it then gets
      // no history row and isn't counted.
      const int changed = q.numRowsAffected();
      q.finish();
      if (changed != 1) continue;
      // An extension doesn't touch visits, so the same figure serves as the remainder before and
      // after.
      const int left = stored.toInt(QStringLiteral("KayntiLkm")) - stored.toInt(QStringLiteral("KaytyLkm"));
      Row h = history.newRow();
      h.set(kShort, stored.text(kShort))
          .set(QStringLiteral("Paikka"), stored.text(QStringLiteral("Paikka")))
          .set(QStringLiteral("AsNo"), QStringLiteral(" ").repeated(15))
          .set(QStringLiteral("Pvm"), now.date())
          .set(QStringLiteral("Aika"), now.time())
          .set(QStringLiteral("VoimAsti"), newEnd)
          .set(QStringLiteral("EdelAsti"), end)
          .set(QStringLiteral("Jaljella"), left)
          .set(QStringLiteral("EdelJaljella"), left)
          .set(QStringLiteral("Hinta"), 0.0)
          .set(QStringLiteral("Tunnus"), userId_)
          .set(QStringLiteral("Huom"), kNote)
          .set(QStringLiteral("Tyyppi"), 1);
      setDate(h, QStringLiteral("VoimAlkaen"), stored.date(QStringLiteral("VoimAlkaen")));
      setDate(h, QStringLiteral("EdelAlkaen"), stored.date(QStringLiteral("VoimAlkaen")));
      history.append(h);
      ++r.rights;
    }
    batch.commit();
    letOthersWrite(held.elapsed());
    seen += rows.size();
    // Counts every right looked at, skipped ones included; the rights count holds only those
    // extended.
    r.numbers += rows.size();
    after = {rows.last().text(kShort), rows.last().text(QStringLiteral("Paikka"))};
  }
  if (progress) progress(100);
  return r;
}

}  // namespace porvali::admin
