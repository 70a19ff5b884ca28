/*
 * Builds the card report and the card history report as finished Report objects with title,
 * criteria lines, columns, rows and totals. For the card report the cards are read and sorted
 * first, CardData then hands out the customer and the rights of each card, Qualifies drops the
 * rights outside the criteria, and a card left without rights is not printed. The holder has to be
 * read before the rights are judged, because the balance that RightValid needs comes from the
 * customer row. The history report is a single scan whose index and key range follow from the
 * selection and the dates.
 */
#include "cardreport.h"

#include <QHash>
#include <optional>

#include "cardrules.h"
#include "clock.h"
#include "table.h"
#include "texthelpers.h"

namespace porvali::reports {

namespace {

using db::Row;
using db::Table;
namespace rules = porvali::cardrules;

// Reads a whole code table into memory so that printing a row needs no query. Codes are trimmed
// before they become keys, and if two codes are equal after trimming, the one read last wins.
QHash<QString, QString> Descriptions(db::Database &db, const char *table) {
  QHash<QString, QString> out;
  for (const Row &r : Table(db, QString::fromLatin1(table)).range(QStringLiteral("Koodi"), {}, {}))
    out.insert(r.text(QStringLiteral("Koodi")).trimmed(), r.text(QStringLiteral("Selite")));
  return out;
}

// Both dates are needed: with either one missing the cell stays empty, unlike the history report's
// span, which prints the half it has.
QString Period(const QDate &from, const QDate &until) {
  if (!from.isValid() || !until.isValid()) return {};
  return from.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char('-') + until.toString(QStringLiteral("dd.MM.yyyy"));
}

// When known is false, the name holds a printable notice instead of a customer's name and the
// balance stays 0, so a right that depends on money is judged against an empty balance.
struct Holder {
  QString name, phone, mobile;
  rules::Cents balance = 0;
  bool known = false;
};

// The holders and the rights of the cards of a run. For many cards each table is
// read once in one pass; for a few (one company's cards) each is looked up by key.
class CardData {
 public:
  // The choice made here holds for the object's whole life: with prefetch the lookups below answer
  // from the two hashes alone, without it the hashes stay empty and each lookup goes to the table.
  CardData(db::Database &db, bool prefetch)
      : customers_(db, QStringLiteral("ASIAKAS")), rights_(db, QStringLiteral("KORTTIPA")), prefetch_(prefetch) {
    if (!prefetch_) return;
    customers_.scan(QStringLiteral("AsNo"), {}, {}, [this](const Row &r) {
      customerRows_.insert(r.text(QStringLiteral("AsNo")), r);
      return true;
    });
    // One card can have many rights, so they are gathered in a list under the short number, in the
    // order the scan delivers them.
    rights_.scan(QStringLiteral("KorttiLyh;Paikka"), {}, {}, [this](const Row &r) {
      rightRows_[r.text(QStringLiteral("KorttiLyh"))].append(r);
      return true;
    });
  }

  // Gives an empty optional for an unknown number in both modes. Companies are looked up here too,
  // since they are rows of the same table.
  std::optional<Row> customer(const QString &asNo) {
    if (!prefetch_) return customers_.findKey(QStringLiteral("AsNo"), {asNo});
    auto it = customerRows_.constFind(asNo);
    return it == customerRows_.constEnd() ? std::nullopt : std::optional<Row>(*it);
  }

  // A card without rights gives an empty list, which later leaves the card out of the report.
  QList<Row> rights(const QString &shortNumber) {
    if (!prefetch_) return rights_.rowsWithKey(QStringLiteral("KorttiLyh"), {shortNumber});
    return rightRows_.value(shortNumber);
  }

 private:
  Table customers_, rights_;
  bool prefetch_;
  QHash<QString, Row> customerRows_;
  QHash<QString, QList<Row>> rightRows_;
};

// Works in three steps: a blank number, then a number with no customer or a customer without a
// name, then a real holder. The first two return early with known still false, which is what the
// "no holder" criterion tests. The phone fields are filled only when asked for, so the printing
// code needs no check of its own.
Holder ReadHolder(CardData &data, const QString &asNo, bool phones) {
  Holder h;
  if (asNo.trimmed().isEmpty()) {
    h.name = QStringLiteral("*** Asiakasnumero puuttuu ***");
    return h;
  }
  const auto row = data.customer(asNo);
  if (!row || row->text(QStringLiteral("AsNimi")).isEmpty()) {
    h.name = QStringLiteral("*** Asiakasta ei löydy ***");
    return h;
  }
  h.known = true;
  h.name = row->text(QStringLiteral("AsNimi"));
  h.balance = rules::toCents(row->toDouble(QStringLiteral("Laskutettu")));
  if (phones) {
    h.phone = row->text(QStringLiteral("PuhNo"));
    h.mobile = row->text(QStringLiteral("MatkaPuh"));
  }
  return h;
}

// Leaves the decision to the shared card rules, giving them the type, the date range, the visits
// remaining and the holder's balance together. The rule thus gets what it needs for any of the
// types, and the report keeps no validity logic of its own.
bool RightValid(const Row &right, rules::CardType type, const Holder &holder, const QDate &today) {
  return rules::rightValidOn(
      {type,
       {right.date(QStringLiteral("VoimAlkaen")), right.date(QStringLiteral("VoimAsti"))},
       rules::remainingVisits(right.toInt(QStringLiteral("KayntiLkm")), right.toInt(QStringLiteral("KaytyLkm"))),
       rules::Money::fromCents(holder.balance)},
      today);
}

// Each criterion can only reject, so a right has to pass them all. The place is compared with the
// stored code exactly.
bool Qualifies(const Row &right, const Holder &holder, const CardReportCriteria &c, const QDate &today) {
  if (!c.place.isEmpty() && right.text(QStringLiteral("Paikka")) != c.place) return false;
  const int value = right.toInt(QStringLiteral("Tyyppi"));
  // With All no type is looked at. Otherwise a right of type 0 is dropped, types up to 3 are put
  // to the validity rule, and a larger value skips that rule and stays in the list.
  if (c.mode != CardReportMode::All) {
    if (value == 0) return false;
    if (value <= 3) {
      const bool valid = RightValid(right, rules::cardTypeFromValue(value), holder, today);
      if (valid != (c.mode == CardReportMode::Valid)) return false;
    }
  }
  // Both ends of the window are included and the mode plays no part. With today 10.5. and the
  // limit 31.5., rights ending on 10.5. and 31.5. stay, while those ending on 9.5. or 1.6. go, as
  // does a right without an end date.
  if (c.endsBy.isValid()) {
    const QDate until = right.date(QStringLiteral("VoimAsti"));
    if (!until.isValid() || until < today || until > c.endsBy) return false;
  }
  return true;
}

}  // namespace

// The day given as today decides validity, while the printing time is taken from the clock, so the
// two are independent of each other.
Report BuildCardReport(db::Database &db, const CardReportCriteria &c, const QDate &today) {
  const auto places = Descriptions(db, "PANIMI");
  const auto types = Descriptions(db, "KOTYYPPI");
  const auto groups = Descriptions(db, "ARNIMI");
  Table cards(db, QStringLiteral("KORTTI"));
  Report r;
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  r.title = QStringLiteral("Korttiraportti");
  r.criteriaLines << (c.mode == CardReportMode::All     ? QStringLiteral("Kaikki")
                      : c.mode == CardReportMode::Valid ? QStringLiteral("Voimassa olevat")
                                                        : QStringLiteral("Vanhentuneet"));
  // A place code without a description is shown as the code itself; the rows below do the same.
  if (!c.place.isEmpty()) r.criteriaLines << QStringLiteral("Paikka: %1").arg(places.value(c.place, c.place));
  if (!c.company.trimmed().isEmpty()) r.criteriaLines << QStringLiteral("Yritys: %1").arg(c.company.trimmed());
  if (c.endsBy.isValid())
    r.criteriaLines << QStringLiteral("Voimassaolo päättyy: %1").arg(c.endsBy.toString(QStringLiteral("d.M.yyyy")));
  if (c.withoutHolder) r.criteriaLines << QStringLiteral("Vain kortit, joilla ei asiakasta");
  // A card's line is the header band of its group, its rights the rows under it.
  // Narrow enough for an A4 page: a name or a time group longer than its column is cut.
  r.headerColumns = {
      Column(QStringLiteral("Kortti"), ColumnKind::Text, 16), Column(QStringLiteral("Asiakas"), ColumnKind::Text, 10),
      Column(QStringLiteral("Nimi"), ColumnKind::Text, 30), Column(QStringLiteral("Yritys"), ColumnKind::Text, 26),
      Column(QStringLiteral("Puhelin"), ColumnKind::Text, 20)};
  // The order here is the order of the cells appended to placeRows below, and the widths 16, 10
  // and 16 match the cuts made there. Change them together.
  r.columns = {
      Column(QStringLiteral("Paikka"), ColumnKind::Text, 16), Column(QStringLiteral("Tyyppi"), ColumnKind::Text, 10),
      Column(QStringLiteral("Voimassa"), ColumnKind::Text, 23), Column(QStringLiteral("Jäljellä"), ColumnKind::Text, 8),
      Column(QStringLiteral("Aikaryhmä"), ColumnKind::Text, 20)};
  // With a company the company's cards are read; the printout keeps short number order.
  QList<Row> list = c.company.trimmed().isEmpty()
                        ? cards.range(QStringLiteral("KorttiLyh"), {}, {})
                        : cards.rowsWithKey(QStringLiteral("YrNo"), {KeyNumber(c.company.trimmed())});
  // Reading by company delivers no particular short number order. Both kinds of read are sorted,
  // so the printing order is QString's own comparison whichever index was used.
  std::sort(list.begin(), list.end(), [](const Row &a, const Row &b) {
    return a.text(QStringLiteral("KorttiLyh")) < b.text(QStringLiteral("KorttiLyh"));
  });
  // The limit is on the number of cards: 500 cards are still looked up one by one, 501 make
  // CardData read both tables whole.
  CardData data(db, list.size() > 500);
  qint64 printed = 0;
  for (const Row &card : list) {
    const Holder holder = ReadHolder(data, card.text(QStringLiteral("AsNo")), c.phones);
    // A card whose customer number leads nowhere counts as having no holder, just like a card with
    // a blank number.
    if (c.withoutHolder && holder.known) continue;
    const QString shortNumber = card.text(QStringLiteral("KorttiLyh"));
    QList<Cells> placeRows;
    for (const Row &right : data.rights(shortNumber)) {
      if (!Qualifies(right, holder, c, today)) continue;
      // The type's description is used when the code table has one, otherwise the name from the
      // card rules.
      const int value = right.toInt(QStringLiteral("Tyyppi"));
      const QString type =
          types.value(QString::number(value), rules::cardTypeName(rules::cardTypeFromValue(value))).left(10);
      // The first letter of the description picks the content of the column: S shows the holder's
      // balance, K leaves it empty, anything else shows a number. For type 2 with 10 visits bought
      // and 4 used that is 6; for other types it is 0. Renaming a type in the code table can
      // therefore change this column.
      QString left;
      if (type.startsWith(QLatin1Char('S'))) left = rules::Money::fromCents(holder.balance).text();
      else if (!type.startsWith(QLatin1Char('K')))
        left = QString::number(
            value == 2 ? right.toInt(QStringLiteral("KayntiLkm")) - right.toInt(QStringLiteral("KaytyLkm")) : 0);
      const QString place = right.text(QStringLiteral("Paikka"));
      placeRows.append({places.value(place, place).left(16), type,
                        Period(right.date(QStringLiteral("VoimAlkaen")), right.date(QStringLiteral("VoimAsti"))), left,
                        groups.value(right.text(QStringLiteral("AikaRyhma")))});
    }
    // Tested after the rights are filtered, so the criteria on rights also decide which cards are
    // printed and counted.
    if (placeRows.isEmpty()) continue;
    // Sorts by the place text as printed, already cut to 16 characters. The stable sort keeps
    // rights with equal texts in the order they were read.
    std::stable_sort(placeRows.begin(), placeRows.end(),
                     [](const Cells &a, const Cells &b) { return a[0].toString() < b[0].toString(); });
    // The number stands alone when the company is not found among the customers.
    QString company = ShowNumber(card.text(QStringLiteral("YrNo")));
    if (!company.isEmpty())
      if (auto co = data.customer(card.text(QStringLiteral("YrNo"))))
        company += QLatin1Char(' ') + co->text(QStringLiteral("AsNimi"));
    QString phones = holder.phone;
    if (!holder.mobile.isEmpty()) phones += (phones.isEmpty() ? QString() : QStringLiteral(" ")) + holder.mobile;
    const Cells header{shortNumber, ShowNumber(card.text(QStringLiteral("AsNo"))), holder.name, company, phones};
    // The short number is the group key that ties the rows to their header band. The rows are
    // moved out, so placeRows must not be read after this loop.
    for (Cells &row : placeRows) r.addGroupRow(shortNumber, header, std::move(row));
    ++printed;
  }
  r.totalsCaption = QStringLiteral("Kortteja yhteensä: %1 kpl.").arg(printed);
  // The totals row needs one cell for each column, hence the sizing before the first cell is
  // filled.
  r.totals = Cells(r.columns.size());
  r.totals[0] = r.totalsCaption;  // runs on over the empty columns
  return r;
}

// Picks the index first, then scans it once. Without a usable card or customer key the scan goes
// by date and time, and without a full period the range is open at both ends.
Report BuildCardHistoryReport(db::Database &db, const CardHistoryCriteria &c) {
  const auto places = Descriptions(db, "PANIMI");
  Table history(db, QStringLiteral("KOSEU")), customers(db, QStringLiteral("ASIAKAS"));
  const QString card = c.card.trimmed();
  // Both dates are required; a single one is ignored and sets no limit.
  const bool dated = c.from.isValid() && c.to.isValid();
  // The time is part of the key, so the last day needs its final millisecond as the upper bound to
  // be included whole.
  const QTime endOfDay(23, 59, 59, 999);
  QString index = QStringLiteral("Pvm;Aika");
  QVariantList from, to;
  if (dated) from = {c.from, QTime(0, 0)}, to = {c.to, endOfDay};
  // Puts the key in front of the dates to match the index. Card 123 for 1.3.-31.3. gives the range
  // {123, 1.3., 0:00} to {123, 31.3., 23:59:59.999}; without dates both ends are just {123}, which
  // covers the card's whole history.
  auto keyed = [&](const QString &idx, const QString &key) {
    index = idx;
    from = dated ? QVariantList{key, c.from, QTime(0, 0)} : QVariantList{key};
    to = dated ? QVariantList{key, c.to, endOfDay} : QVariantList{key};
  };
  // A selection whose number was left blank falls through to the date index, so the run covers the
  // period instead of finding nothing.
  if (c.selection == HistorySelection::Card && !card.isEmpty()) keyed(QStringLiteral("KorttiLyh;Pvm;Aika"), card);
  else if (c.selection == HistorySelection::Customer && !c.customer.trimmed().isEmpty())
    keyed(QStringLiteral("AsNo;Pvm;Aika"), KeyNumber(c.customer.trimmed()));

  Report r;
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  r.title = QStringLiteral("Korttihistoriaraportti");
  r.criteriaLines << (c.selection == HistorySelection::Card       ? QStringLiteral("Kortti")
                      : c.selection == HistorySelection::Customer ? QStringLiteral("Asiakas")
                                                                  : QStringLiteral("Kaikki tapahtumat"));
  if (dated)
    r.criteriaLines << QStringLiteral("%1 - %2").arg(c.from.toString(QStringLiteral("d.M.yyyy")),
                                                     c.to.toString(QStringLiteral("d.M.yyyy")));
  r.columns = {Column(QStringLiteral("Kortti"), ColumnKind::Text, 16),
               Column(QStringLiteral("Päivä"), ColumnKind::Date, 10),
               Column(QStringLiteral("Kello"), ColumnKind::Time, 8),
               Column(QStringLiteral("Asiakas"), ColumnKind::Text, 30),
               Column(QStringLiteral("Paikka"), ColumnKind::Text, 16),
               Column(QStringLiteral("Hinta"), ColumnKind::Money, 10),
               Column(QStringLiteral("Tunnus"), ColumnKind::Text, 12),
               Column(QStringLiteral("Tyyppi"), ColumnKind::Text, 6),
               Column(QStringLiteral("Edellinen voimassaolo"), ColumnKind::Text, 21),
               Column(QStringLiteral("Voimassaolo"), ColumnKind::Text, 21),
               Column(QStringLiteral("Ed. määrä"), ColumnKind::Integer, 6),
               Column(QStringLiteral("Jäljellä"), ColumnKind::Integer, 6),
               Column(QStringLiteral("Huom"), ColumnKind::Text, 25)};
  QHash<QString, QString> names;
  // Customers that are not found are remembered too, as empty names, so each number is queried
  // once however many rows carry it.
  auto nameOf = [&](const QString &asNo) {
    auto it = names.constFind(asNo);
    if (it != names.constEnd()) return *it;
    const auto row = customers.findKey(QStringLiteral("AsNo"), {asNo});
    return *names.insert(asNo, row ? row->text(QStringLiteral("AsNimi")) : QString());
  };
  // Either end may be missing: a start alone gives "1.3.2024-", an end alone gives just the end
  // date, and neither gives an empty cell.
  auto span = [](const QDate &a, const QDate &b) {
    const QString until = b.isValid() ? b.toString(QStringLiteral("d.M.yyyy")) : QString();
    return a.isValid() ? a.toString(QStringLiteral("d.M.yyyy")) + QLatin1Char('-') + until : until;
  };
  // Indexed by the stored type 1 to 3; slot 0 is shown for any other value, which keeps the index
  // within the array.
  static const char *typeNames[] = {"**", "Kausi", "Määrä", "Saldo"};
  qint64 count = 0;
  rules::Cents prices = 0;
  history.scan(index, from, to, [&](const Row &h) {
    // Needed when the rows come by period or customer, where the index knows nothing of the card.
    // With the card index it rejects nothing.
    if (!card.isEmpty() && h.text(QStringLiteral("KorttiLyh")) != card) return true;
    const int type = h.toInt(QStringLiteral("Tyyppi"));
    // Converted to whole cents row by row, so the sum is exact and equals the sum of the printed
    // prices.
    const rules::Cents price = rules::toCents(h.toDouble(QStringLiteral("Hinta")));
    const QString asNo = h.text(QStringLiteral("AsNo"));
    const QString place = h.text(QStringLiteral("Paikka"));
    r.addRow({h.text(QStringLiteral("KorttiLyh")), h.date(QStringLiteral("Pvm")), h.time(QStringLiteral("Aika")),
              (ShowNumber(asNo) + QLatin1Char(' ') + nameOf(asNo)).trimmed(), places.value(place, place), qint64(price),
              h.text(QStringLiteral("Tunnus")), QString::fromUtf8(typeNames[type >= 1 && type <= 3 ? type : 0]),
              span(h.date(QStringLiteral("EdelAlkaen")), h.date(QStringLiteral("EdelAsti"))),
              span(h.date(QStringLiteral("VoimAlkaen")), h.date(QStringLiteral("VoimAsti"))),
              qint64(h.toInt(QStringLiteral("EdelJaljella"))), qint64(h.toInt(QStringLiteral("Jaljella"))),
              h.text(QStringLiteral("Huom"))});
    ++count;
    prices += price;
    return true;
  });
  // The price total has to sit at index 5, the place of the Hinta column; move it if the columns
  // change.
  r.totals = Cells(r.columns.size());
  r.totals[0] = QStringLiteral("%1 kpl").arg(count);
  r.totals[5] = qint64(prices);
  r.totalsCaption = QStringLiteral("Yhteensä:");
  return r;
}

}  // namespace porvali::reports
