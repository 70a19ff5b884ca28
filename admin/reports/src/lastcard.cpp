/*
 * Reads from the database what is shown about card swipes: a list of the latest visits, and a view
 * of the last swiped card with its owner, remarks, picture, right and lamp. Both entry points take
 * their visits from newestVisits, which returns them newest first. The card view starts from the
 * stored last swipe and follows its keys from card to customer and from card and place to the
 * right. A record that is missing on the way leaves its part of the view at the default instead of
 * raising an error.
 */
#include "lastcard.h"

#include <QHash>

#include "cardrules.h"
#include "customers.h"
#include "lastswipe.h"
#include "param.h"
#include "table.h"
#include "values.h"
#include "visitreport.h"

namespace porvali::reports {

namespace {

using db::Row;
using db::Table;

// Visits newest first: the index read backwards, so only the rows shown are read.
QList<Row> newestVisits(db::Database &db, const QString &storedCustomer, int limit) {
  // An empty customer number drops the filter and takes the visits of all customers. The rows are
  // filled from the field definitions by name, so the order of the columns in the table does not
  // matter.
  const db::TableDef &def = *db::findTable(QStringLiteral("TILASTO"));
  QSqlQuery &q = storedCustomer.isEmpty()
                     ? db.run(QStringLiteral("SELECT * FROM TILASTO ORDER BY TapPvm DESC, TapAika DESC LIMIT ?"), {limit})
                     : db.run(QStringLiteral("SELECT * FROM TILASTO WHERE TapAsiNro = ? "
                                             "ORDER BY TapPvm DESC, TapAika DESC LIMIT ?"),
                              {storedCustomer, limit});
  db::QueryGuard guard(q);
  QList<Row> rows;
  while (q.next()) {
    Row r(def);
    for (const db::FieldDef &f : def.fields) r.set(f.name, q.value(f.name));
    rows << r;
  }
  return rows;
}

QString dayText(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }

}  // namespace

// Place and customer names are looked up once per call and kept in the two hashes. A code without
// a record is kept as an empty name, so it is not searched for again on later rows.
QList<VisitLine> LatestVisits(db::Database &db, const QString &customer, int maxRows, const CardNumberSettings &cards) {
  QList<VisitLine> out;
  if (maxRows <= 0) return out;
  QHash<QString, QString> places, names;
  Table placeTable(db, QStringLiteral("PANIMI")), customers(db, QStringLiteral("ASIAKAS"));
  auto placeName = [&](const QString &code) {
    if (!places.contains(code)) {
      const auto p = placeTable.findKey(QStringLiteral("Koodi"), {code});
      places.insert(code, p ? p->text(QStringLiteral("Selite")) : QString());
    }
    return places.value(code);
  };
  auto nameOf = [&](const QString &no) {
    if (no.trimmed().isEmpty()) return QString();
    if (!names.contains(no)) {
      const auto c = customers.findKey(QStringLiteral("AsNo"), {no});
      names.insert(no, c ? c->text(QStringLiteral("AsNimi")) : QString());
    }
    return names.value(no);
  };
  for (const Row &r : newestVisits(db, StoredCustomerNumber(customer), maxRows)) {
    VisitLine v;
    v.card = CardDisplayForm(r.text(QStringLiteral("TapKortti")), cards);
    v.customer = r.text(QStringLiteral("TapAsiNro"));
    const QString company = r.text(QStringLiteral("TapYriNro"));
    v.name = nameOf(v.customer);
    // A visit with a company shows both names, company first: "Firm/Person".
    if (!company.trimmed().isEmpty()) v.name = nameOf(company) + QLatin1Char('/') + v.name;
    v.day = r.date(QStringLiteral("TapPvm"));
    v.time = r.time(QStringLiteral("TapAika"));
    v.node = r.text(QStringLiteral("TapNode"));
    v.place = placeName(r.text(QStringLiteral("TapPaikka")));
    // A visit with no stored count stands for one; a stored 0 stays 0.
    v.count = r.isNull(QStringLiteral("TapVara")) ? 1 : r.toInt(QStringLiteral("TapVara"));
    v.customerSum = r.toDouble(QStringLiteral("TapAsiSum"));
    v.companySum = r.toDouble(QStringLiteral("TapYriSum"));
    out << v;
  }
  return out;
}

// The result has three stages. With fewer than three swipe fields `read` stays false; with an
// unknown card `read` is true, `found` is false and only the number as swiped is given; otherwise
// the rest is filled in as far as records exist.
LastCardView ReadLastCardView(db::Database &db, const LastCardOptions &o, const QDate &today) {
  LastCardView view;
  const admin::LastSwipe swipe = admin::readLastSwipe(db, o.paramKey);
  if (swipe.fields < 3) return view;
  view.read = true;
  const auto card = Table(db, QStringLiteral("KORTTI")).findKey(QStringLiteral("KorttiLyh"), {swipe.shortNumber});
  if (!card) {
    view.card = swipe.shortNumber;
    return view;
  }
  // From here the card is known, but its customer may still be missing. The name, group and notes
  // then stay empty, while the picture, right and lamp are still looked up by the owner's number
  // or the card.
  view.found = true;
  view.card = card->text(QStringLiteral("KorttiLyh"));
  const QString owner = card->text(QStringLiteral("AsNo"));
  view.customerNumber = db::shownNumber(owner);
  Table customers(db, QStringLiteral("ASIAKAS"));
  const auto customer = customers.findKey(QStringLiteral("AsNo"), {owner});
  if (customer) {
    view.customerName = customer->text(QStringLiteral("AsNimi"));
    if (auto g = Table(db, QStringLiteral("ASIRYHMA"))
                     .findKey(QStringLiteral("Koodi"), {customer->text(QStringLiteral("AsRyhma"))}))
      view.groupText = g->text(QStringLiteral("Selite"));
  }

  // Remarks: the company, the customer's notes.
  view.remarksShown = o.company || o.externalInfo;
  // Companies are records of the customer table too, hence the same lookup by number.
  const QString companyNo = card->text(QStringLiteral("YrNo"));
  if (o.company && !companyNo.trimmed().isEmpty())
    if (auto company = customers.findKey(QStringLiteral("AsNo"), {companyNo}))
      view.remarks << QStringLiteral("Yritys: ") + company->text(QStringLiteral("AsNimi"));
  if (o.externalInfo && customer)
    for (const char *f : {"Huomioitavaa1", "Huomioitavaa2"})
      if (const QString note = customer->text(QString::fromLatin1(f)); !note.isEmpty()) view.remarks << note;

  if (auto picture = Table(db, QStringLiteral("ASKUVA")).findKey(QStringLiteral("AsNo"), {owner}))
    view.picture = picture->bytes(QStringLiteral("AsKuva"));

  // The right at the place of the swipe.
  if (auto right =
          Table(db, QStringLiteral("KORTTIPA")).findKey(QStringLiteral("KorttiLyh;Paikka"), {view.card, swipe.place})) {
    QString placeText;
    if (auto p = Table(db, QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {swipe.place}))
      placeText = p->text(QStringLiteral("Selite"));
    const auto type = cardrules::cardTypeFromValue(right->toInt(QStringLiteral("Tyyppi")));
    view.place = placeText + QStringLiteral(" / ") + cardrules::cardTypeName(type);
    const cardrules::ValidityDates dates{right->date(QStringLiteral("VoimAlkaen")), right->date(QStringLiteral("VoimAsti"))};
    // The period needs both dates. Its closing blank separates it from the remaining visits, which
    // a count card adds even when there is no period.
    if (dates.bothSet())
      view.validity = dayText(dates.from) + QStringLiteral(" - ") + dayText(dates.until) + QLatin1Char(' ');
    if (type == cardrules::CardType::Count)
      view.validity += QStringLiteral("Jäljellä : ") +
                       QString::number(cardrules::remainingVisits(right->toInt(QStringLiteral("KayntiLkm")),
                                                                  right->toInt(QStringLiteral("KaytyLkm"))));
  }

  // The lamp: the visit before this one (the customer's second newest).
  const QList<Row> last = newestVisits(db, owner, 2);
  // The newest row is taken as the present visit, so the one before it is the second. A customer
  // with a single visit never lights the lamp.
  if (last.size() == 2) {
    const QDate previous = last[1].date(QStringLiteral("TapPvm"));
    // An unreadable date counts as 0 days, which stays below the default limit.
    const qint64 days = previous.isValid() ? previous.daysTo(today) : 0;
    const QString limitText = db::ReadParamInt(db, QStringLiteral("KaynPv"));
    // Without the setting the limit is 14 days, and the limit itself counts: 14 days since the
    // previous visit light the lamp, 13 do not.
    const int limit = limitText.isEmpty() ? 14 : limitText.toInt();
    if (days >= limit) {
      view.lamp = true;
      view.lampLine = QStringLiteral("**KÄYTY: ") + dayText(previous) + QStringLiteral("  (") + QString::number(days) +
                      QStringLiteral(" pv sitten)***");
    }
  }
  const QString colour = db::ReadParamInt(db, QStringLiteral("Color01"));
  // Set whether or not the lamp is lit; without the setting the view keeps its own default colour.
  if (!colour.isEmpty()) view.lampColour = colour.toInt();
  return view;
}

}  // namespace porvali::reports
