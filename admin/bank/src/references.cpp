/*
 * Looks up and edits the references through which a bank payment renews places on a card. The
 * reading methods lead from one to the next: card() gives the short number that places() and
 * references() take, a reference number opens rows() and payments(), and appliedRows() also needs
 * the payment's archive code. create(), addRow() and remove() touch several rows or pick a number
 * from what is stored, so they run in a transaction. setRow() and markPrinted() find one row,
 * change it and post it back, and do nothing when it is gone. Nothing read is kept between calls.
 */
#include "references.h"

#include "bankref.h"
#include "clock.h"
#include "database.h"
#include "table.h"
#include "values.h"

namespace porvali::bank {

using cardrules::fromCents;
using cardrules::toCents;

namespace {
// Values are passed in the order of the names here, and the trailing ones may be left out:
// {reference} selects all rows of a reference, {reference, rowNo} just one.
const QString kRowKey = QStringLiteral("ViiteNo;RiviNo");
const QString kHiKey = QStringLiteral("ViiteNo;ArkistoTunnus");
const QString kHrKey = QStringLiteral("ViiteNo;ArkistoTunnus;RiviNo");
}  // namespace

// Any stored type other than period or count gives an empty name.
QString CardPlace::typeName() const {
  const auto t = cardrules::cardTypeFromValue(type);
  return t == cardrules::CardType::Period || t == cardrules::CardType::Count ? cardrules::cardTypeName(t) : QString();
}

ReferenceBook::ReferenceBook(db::Database &db, QString accountSeries) : db_(db), series_(std::move(accountSeries)) {}

// A code without a row in PANIMI gives an empty name, so the caller's row is still listed.
QString ReferenceBook::placeName(const QString &place) {
  const auto row = db::Table(db_, QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {place});
  return row ? row->text(QStringLiteral("Selite")) : QString();
}

// The full number is tried when the short one is empty and also when it finds nothing. A missing
// customer or company does not fail the lookup; its fields just stay empty.
std::optional<ReferenceCard> ReferenceBook::card(const QString &shortNumber, const QString &fullNumber) {
  db::Table cards(db_, QStringLiteral("KORTTI"));
  std::optional<db::Row> row;
  if (!shortNumber.isEmpty()) row = cards.findKey(QStringLiteral("KorttiLyh"), {shortNumber});
  if (!row && !fullNumber.isEmpty()) row = cards.findKey(QStringLiteral("KorttiNro"), {fullNumber});
  if (!row) return std::nullopt;
  ReferenceCard c;
  c.cardNumber = row->text(QStringLiteral("KorttiNro"));
  c.cardShort = row->text(QStringLiteral("KorttiLyh"));
  c.pin = row->text(QStringLiteral("PinKoodi"));
  db::Table customers(db_, QStringLiteral("ASIAKAS"));
  db::Table groups(db_, QStringLiteral("ASIRYHMA"));
  // Serves both the holder (AsNo) and the company (YrNo), which are looked up in the same customer
  // table. The number is set before the lookup, so it is shown even when its customer row is
  // missing.
  auto fill = [&](const QString &stored, QString &no, QString &name, QString &group, QString &remarks) {
    if (stored.trimmed().isEmpty()) return;
    no = db::shownNumber(stored);
    const auto a = customers.findKey(QStringLiteral("AsNo"), {stored});
    if (!a) return;
    name = a->text(QStringLiteral("AsNimi"));
    // Trimming drops the joining space when one of the two remarks is empty.
    remarks =
        (a->text(QStringLiteral("Huomioitavaa1")) + QLatin1Char(' ') + a->text(QStringLiteral("Huomioitavaa2"))).trimmed();
    if (const auto g = groups.findKey(QStringLiteral("Koodi"), {a->text(QStringLiteral("AsRyhma"))}))
      group = g->text(QStringLiteral("Selite"));
  };
  fill(row->text(QStringLiteral("AsNo")), c.customerNo, c.name, c.groupName, c.remarks);
  fill(row->text(QStringLiteral("YrNo")), c.companyNo, c.companyName, c.companyGroupName, c.companyRemarks);
  return c;
}

QList<CardPlace> ReferenceBook::places(const QString &cardShort) {
  QList<CardPlace> list;
  for (const db::Row &r :
       db::Table(db_, QStringLiteral("KORTTIPA")).rowsWithKey(QStringLiteral("KorttiLyh;Paikka"), {cardShort})) {
    CardPlace p;
    p.place = r.text(QStringLiteral("Paikka"));
    p.placeName = placeName(p.place);
    p.type = r.toInt(QStringLiteral("Tyyppi"));
    p.from = r.date(QStringLiteral("VoimAlkaen"));
    p.until = r.date(QStringLiteral("VoimAsti"));
    // With KayntiLkm 10 and KaytyLkm 3, 7 are left. The difference is not clamped at zero.
    p.left = r.toInt(QStringLiteral("KayntiLkm")) - r.toInt(QStringLiteral("KaytyLkm"));
    list << p;
  }
  return list;
}

QList<ReferenceInfo> ReferenceBook::references(const QString &cardShort) {
  QList<ReferenceInfo> list;
  for (const db::Row &r :
       db::Table(db_, QStringLiteral("VIITES")).rowsWithKey(QStringLiteral("KorttiLyh;ViiteNo"), {cardShort}))
    list << ReferenceInfo{r.text(QStringLiteral("ViiteNo")), r.date(QStringLiteral("LuontiPvm")),
                          r.date(QStringLiteral("TulostusPvm"))};
  return list;
}

QList<ReferenceRow> ReferenceBook::rows(const QString &reference) {
  QList<ReferenceRow> list;
  for (const db::Row &r : db::Table(db_, QStringLiteral("VIITESRI")).rowsWithKey(kRowKey, {reference})) {
    ReferenceRow x;
    x.rowNo = r.toInt(QStringLiteral("RiviNo"));
    x.place = r.text(QStringLiteral("Paikka"));
    x.placeName = placeName(x.place);
    x.quantity = r.toInt(QStringLiteral("Maara"));
    // A null price stays empty, so a price not typed yet can be told from a price of 0.
    if (!r.isNull(QStringLiteral("Hinta"))) x.price = toCents(r.toDouble(QStringLiteral("Hinta")));
    list << x;
  }
  return list;
}

QList<AppliedPayment> ReferenceBook::payments(const QString &reference) {
  QList<AppliedPayment> list;
  for (const db::Row &r : db::Table(db_, QStringLiteral("VIITESHI")).rowsWithKey(kHiKey, {reference})) {
    AppliedPayment p;
    p.archive = r.text(QStringLiteral("ArkistoTunnus"));
    p.booked = r.date(QStringLiteral("KirjausPvm"));
    p.amount = toCents(r.toDouble(QStringLiteral("Summa")));
    // Null stays empty here too, apart from a stored 0.
    if (!r.isNull(QStringLiteral("Saldo"))) p.saldo = toCents(r.toDouble(QStringLiteral("Saldo")));
    list << p;
  }
  return list;
}

QList<AppliedRow> ReferenceBook::appliedRows(const QString &reference, const QString &archive) {
  QList<AppliedRow> list;
  for (const db::Row &r : db::Table(db_, QStringLiteral("VIITESHR")).rowsWithKey(kHrKey, {reference, archive})) {
    AppliedRow x;
    x.rowNo = r.toInt(QStringLiteral("RiviNo"));
    x.place = r.text(QStringLiteral("Paikka"));
    x.placeName = placeName(x.place);
    x.quantity = r.toInt(QStringLiteral("Maara"));
    x.price = toCents(r.toDouble(QStringLiteral("Hinta")));
    x.from = r.date(QStringLiteral("AlkuPvm"));
    x.until = r.date(QStringLiteral("LoppuPvm"));
    if (!r.isNull(QStringLiteral("Jaljella"))) x.left = r.toInt(QStringLiteral("Jaljella"));
    list << x;
  }
  return list;
}

// The first 10 characters depend on the series and the customer, not on the running number, so
// they serve as lock key and search range. All the checks come before the first append; an early
// return therefore writes nothing and leaves the result empty.
std::optional<QString> ReferenceBook::create(const QString &cardShort, const QString &customerNo,
                                             const QStringList &places) {
  const QString prefix = db::referenceNumber(series_, customerNo, 0).left(10);
  std::optional<QString> made;
  db::inTransaction(db_, [&] {
    db::Table refs(db_, QStringLiteral("VIITES"));
    // Two desks making a reference for the same customer take turns.
    refs.lockKey(QStringLiteral("ViiteNo"), {prefix});
    // The nine digits after the prefix are eight of running number and one last digit, so this
    // range spans every reference with the prefix.
    const QList<db::Row> last = refs.range(QStringLiteral("ViiteNo"), {prefix + QStringLiteral("000000000")},
                                           {prefix + QStringLiteral("999999999")});
    // Takes the highest number in the range and skips its last digit: an ending of 000000127 gives
    // 12, so the next is 13. The first reference gets 1.
    const int running = last.isEmpty() ? 1 : last.last().text(QStringLiteral("ViiteNo")).mid(10, 8).toInt() + 1;
    // The running number has room for eight digits; a ninth would break the layout read above.
    if (running > 99999999) return;
    const QString number = db::referenceNumber(series_, customerNo, running);
    if (refs.findKey(QStringLiteral("ViiteNo"), {number})) return;
    db::Row r = refs.newRow();
    // The customer number goes through its shown form to its stored form, so it is saved alike
    // whichever form the caller passes.
    r.set(QStringLiteral("ViiteNo"), number)
        .set(QStringLiteral("KorttiLyh"), cardShort)
        .set(QStringLiteral("Asno"),
             customerNo.trimmed().isEmpty() ? QString() : db::storedNumber(db::shownNumber(customerNo)))
        .set(QStringLiteral("LuontiPvm"), Clock::today());
    refs.append(r);
    db::Table rows(db_, QStringLiteral("VIITESRI"));
    int rowNo = 0;
    // Two places become rows 1 and 2; an empty list makes a reference without rows.
    for (const QString &place : places) {
      db::Row x = rows.newRow();
      x.set(QStringLiteral("ViiteNo"), number)
          .set(QStringLiteral("RiviNo"), ++rowNo)
          .set(QStringLiteral("Paikka"), place)
          .set(QStringLiteral("Maara"), 1);
      rows.append(x);
    }
    // Set last, so a number is handed out only when the reference and all its rows have been
    // appended.
    made = number;
  });
  return made;
}

// Numbers go on from the last row and gaps are not filled: after rows 1, 2 and 5 comes 6.
int ReferenceBook::addRow(const QString &reference, const QString &place) {
  int rowNo = 0;
  db::inTransaction(db_, [&] {
    db::Table rows(db_, QStringLiteral("VIITESRI"));
    // Locked before reading; otherwise two desks could both see row 3 as the last and both add a
    // row 4.
    rows.lockKey(kRowKey, {reference});
    const QList<db::Row> existing = rows.rowsWithKey(kRowKey, {reference});
    rowNo = existing.isEmpty() ? 1 : existing.last().toInt(QStringLiteral("RiviNo")) + 1;
    db::Row x = rows.newRow();
    x.set(QStringLiteral("ViiteNo"), reference)
        .set(QStringLiteral("RiviNo"), rowNo)
        .set(QStringLiteral("Paikka"), place)
        .set(QStringLiteral("Maara"), 1);
    rows.append(x);
  });
  return rowNo;
}

// An empty price clears the stored one, so rows() reads it as not typed rather than as the old
// amount.
void ReferenceBook::setRow(const QString &reference, int rowNo, int quantity, std::optional<Cents> price) {
  db::Table rows(db_, QStringLiteral("VIITESRI"));
  std::optional<db::Row> r = rows.findKey(kRowKey, {reference, rowNo});
  if (!r) return;
  r->set(QStringLiteral("Maara"), quantity);
  if (price) r->set(QStringLiteral("Hinta"), fromCents(*price));
  else r->setNull(QStringLiteral("Hinta"));
  rows.post(*r);
}

// The rows that remain keep their numbers.
void ReferenceBook::removeRow(const QString &reference, int rowNo) {
  db::Table(db_, QStringLiteral("VIITESRI")).removeKey(kRowKey, {reference, rowNo});
}

// The partial keys take all rows of the reference in each table, within one transaction. The
// history must go too: create() counts from the highest number still stored, so a removed highest
// number can be given out again, and old payments left behind would then show under the new
// reference.
void ReferenceBook::remove(const QString &reference) {
  db::inTransaction(db_, [&] {
    db::Table(db_, QStringLiteral("VIITESRI")).removeKey(kRowKey, {reference});
    db::Table(db_, QStringLiteral("VIITESHR")).removeKey(kHrKey, {reference});
    db::Table(db_, QStringLiteral("VIITESHI")).removeKey(kHiKey, {reference});
    db::Table(db_, QStringLiteral("VIITES")).removeKey(QStringLiteral("ViiteNo"), {reference});
  });
}

// Printing again replaces the earlier date. The customer number is overwritten as well, and a
// blank one clears it.
void ReferenceBook::markPrinted(const QString &reference, const QString &customerNo) {
  db::Table refs(db_, QStringLiteral("VIITES"));
  std::optional<db::Row> r = refs.findKey(QStringLiteral("ViiteNo"), {reference});
  if (!r) return;
  r->set(QStringLiteral("TulostusPvm"), Clock::today());
  if (customerNo.trimmed().isEmpty()) r->setNull(QStringLiteral("Asno"));
  else r->set(QStringLiteral("Asno"), db::storedNumber(db::shownNumber(customerNo)));
  refs.post(*r);
}

}  // namespace porvali::bank
