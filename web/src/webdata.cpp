/*
 * Builds the JSON that the pages and the API show, with plain SQL reads and no state kept between
 * calls. A card look-up goes from the typed number to the card's row, then to its holder, rights
 * and visits; a customer look-up goes the other way, from the customer to each card. Both share
 * the same helpers, which take the place names and the holder's balance already loaded. The name
 * search and the day's visits instead collect their rows first and then sort or group them in
 * memory.
 */
#include "webdata.h"

#include <QCollator>
#include <QLocale>
#include <QMap>
#include <QSqlQuery>
#include <QVariant>

#include "carddesk.h"
#include "cardrules.h"
#include "money.h"
#include "database.h"
#include "values.h"

namespace porvali::web {

namespace {

constexpr int kLastVisits = 10;

// A NULL or unreadable date becomes an empty string, so the JSON field is still present and its
// reader needs no separate case for a missing key.
QString dateText(const QVariant &v) {
  const QDate d = v.toDate();
  return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// Reads the whole PANIMI table once per look-up, so that the row loops can name a place without a
// query for each row. A code missing from the table gives an empty name through QHash::value.
QHash<QString, QString> placeNames(db::Database &db) {
  QHash<QString, QString> names;
  db::QueryGuard q(db.run(QStringLiteral("SELECT Koodi, Selite FROM PANIMI")));
  while (q->next()) names.insert(q->value(0).toString(), q->value(1).toString());
  return names;
}

// A place right with its validity on `today` by the door's rules (the holder's
// balance decides a balance right).
QJsonObject rightJson(const QSqlQuery &q, const QHash<QString, QString> &places, const QDate &today,
                      const cardrules::Money &balance) {
  using namespace cardrules;
  // The column numbers here and below follow the SELECT in rightsOf: 0 place, 1 type, 2 and 3 the
  // validity dates, 4 and 5 the visit counts, 6 the last visit. Changing that list means changing
  // these indexes too.
  RightState right;
  right.type = cardTypeFromValue(q.value(1).toInt());
  right.dates = ValidityDates{q.value(2).toDate(), q.value(3).toDate()};
  right.remaining = remainingVisits(q.value(4).toInt(), q.value(5).toInt());
  right.balance = balance;
  const CardType type = right.type;
  const int remaining = right.remaining;
  const bool valid = rightValidOn(right, today);
  const QString place = q.value(0).toString();
  QJsonObject r{{QStringLiteral("place"), place},
                {QStringLiteral("placeName"), places.value(place)},
                {QStringLiteral("type"), cardTypeName(type)},
                {QStringLiteral("validFrom"), dateText(q.value(2))},
                {QStringLiteral("validUntil"), dateText(q.value(3))},
                {QStringLiteral("valid"), valid},
                {QStringLiteral("lastVisit"), dateText(q.value(6))}};
  // The remaining visits are worked out for each right because rightValidOn gets them in
  // RightState, but they are shown only for a count right. A reader of the JSON must expect
  // visitsLeft to be absent for other types.
  if (type == CardType::Count) r.insert(QStringLiteral("visitsLeft"), remaining);
  return r;
}

// The short number ties rights to a card. The balance belongs to the holder, so the caller works
// it out and the same sum is used for each right of the card.
QJsonArray rightsOf(db::Database &db, const QString &shortNumber, const QHash<QString, QString> &places, const QDate &today,
                    const cardrules::Money &balance) {
  QJsonArray rights;
  db::QueryGuard q(db.run(QStringLiteral("SELECT Paikka, Tyyppi, VoimAlkaen, VoimAsti, KayntiLkm, KaytyLkm, KayPvm "
                                         "FROM KORTTIPA WHERE KorttiLyh = ? ORDER BY Paikka"),
                          {shortNumber}));
  while (q->next()) rights.append(rightJson(*q, places, today, balance));
  return rights;
}

// The customer's last visits, read off the customer's visit index.
QJsonArray lastVisits(db::Database &db, const QString &customer, const QHash<QString, QString> &places) {
  QJsonArray visits;
  // A card without a holder has an empty customer number; it gets an empty list without a query,
  // so visits stored with no customer are not shown as this card's.
  if (customer.isEmpty()) return visits;
  db::QueryGuard q(db.run(QStringLiteral("SELECT TapPvm, TapAika, TapPaikka, TapNode, TapKortti FROM TILASTO "
                                         "WHERE TapAsiNro = ? ORDER BY TapPvm DESC, TapAika DESC LIMIT %1")
                              .arg(kLastVisits),
                          {customer}));
  while (q->next())
    visits.append(QJsonObject{{QStringLiteral("date"), dateText(q->value(0))},
                              {QStringLiteral("time"), q->value(1).toTime().toString(QStringLiteral("hh:mm:ss"))},
                              {QStringLiteral("place"), q->value(2).toString()},
                              {QStringLiteral("placeName"), places.value(q->value(2).toString())},
                              {QStringLiteral("node"), q->value(3).toString()},
                              {QStringLiteral("card"), q->value(4).toString()}});
  return visits;
}

// The number must be in the stored form, since it is compared as it is: LookUpCustomer converts
// what was typed, while LookUpCard passes on the value read from KORTTI. The JSON carries the
// shown form instead, so its "number" must go through storedNumber before it is used in a query.
std::optional<QJsonObject> customerRow(db::Database &db, const QString &number) {
  db::QueryGuard q(db.run(QStringLiteral("SELECT AsNo, AsNimi, AsRyhma, Laskutettu FROM ASIAKAS WHERE AsNo = ?"), {number}));
  if (!q->next()) return std::nullopt;
  const cardrules::Money balance = cardrules::Money::fromStored(q->value(3));
  return QJsonObject{{QStringLiteral("number"), db::shownNumber(q->value(0).toString())},
                     {QStringLiteral("name"), q->value(1).toString()},
                     {QStringLiteral("group"), q->value(2).toString()},
                     {QStringLiteral("balanceCents"), qint64(balance.cents())},
                     {QStringLiteral("balance"), balance.text()}};
}

// The holder's balance as the look-up shows it (none without a holder).
cardrules::Money balanceOf(const std::optional<QJsonObject> &customer) {
  // Takes the balance back from the JSON in whole cents, which keeps it exact, instead of parsing
  // the formatted text or querying ASIAKAS again.
  return customer ? cardrules::Money::fromCents(customer->value(QStringLiteral("balanceCents")).toInteger())
                  : cardrules::Money();
}

}  // namespace

std::optional<QJsonObject> LookUpCard(db::Database &db, const QString &typed, const CardNumberSettings &cards,
                                      const QDate &today) {
  // The card number rule decides both which column to search and the value to search for. Input
  // that the rule does not accept ends here, with the same nullopt as a card that is not found.
  const std::optional<TypedCard> rule = TypedCardKeys(typed, cards);
  if (!rule) return std::nullopt;
  // The field comes from the rule (one of two names), never from the request.
  const QString field = rule->field == QLatin1String("KorttiNro") ? QStringLiteral("KorttiNro")
                                                                  : QStringLiteral("KorttiLyh");
  QString shortNumber, cardNumber, holder;
  {
    // The block ends this query's guard before the look-ups below run their own queries on the
    // same connection; the three strings outlive it.
    db::QueryGuard q(
        db.run(QStringLiteral("SELECT KorttiLyh, KorttiNro, AsNo FROM KORTTI WHERE %1 = ?").arg(field), {rule->value}));
    if (!q->next()) return std::nullopt;
    shortNumber = q->value(0).toString();
    cardNumber = q->value(1).toString();
    holder = q->value(2).toString();
  }
  const auto places = placeNames(db);
  // A card may have no matching customer. It is still returned, with a default balance for its
  // rights and without the "holder" key.
  const std::optional<QJsonObject> customer = customerRow(db, holder);
  QJsonObject card{{QStringLiteral("shortNumber"), shortNumber},
                   {QStringLiteral("cardNumber"), cardNumber},
                   {QStringLiteral("rights"), rightsOf(db, shortNumber, places, today, balanceOf(customer))},
                   {QStringLiteral("lastVisits"), lastVisits(db, holder, places)}};
  if (customer) card.insert(QStringLiteral("holder"), *customer);
  return card;
}

std::optional<QJsonObject> LookUpCustomer(db::Database &db, const QString &typed, const QDate &today) {
  // Customer numbers are stored right-aligned, as the desk types them.
  const QString number = db::storedNumber(typed.trimmed());
  std::optional<QJsonObject> customer = customerRow(db, number);
  if (!customer) return std::nullopt;
  const auto places = placeNames(db);
  // The short numbers are collected first and the query's guard ended, because rightsOf runs a
  // query of its own for each card.
  QStringList shortNumbers;
  {
    db::QueryGuard q(db.run(QStringLiteral("SELECT KorttiLyh FROM KORTTI WHERE AsNo = ? ORDER BY KorttiLyh"), {number}));
    while (q->next()) shortNumbers << q->value(0).toString();
  }
  QJsonArray cards;
  for (const QString &s : shortNumbers)
    cards.append(QJsonObject{{QStringLiteral("shortNumber"), s},
                             {QStringLiteral("rights"), rightsOf(db, s, places, today, balanceOf(customer))}});
  customer->insert(QStringLiteral("cards"), cards);
  customer->insert(QStringLiteral("lastVisits"), lastVisits(db, number, places));
  return customer;
}

QJsonArray FindCustomers(db::Database &db, const QString &name, int limit) {
  // Upper-cased to match fi_upper(AsNimi) in the query. A blank name returns nothing, as the bare
  // pattern "%" would match each named customer.
  QString pattern = name.trimmed().toUpper();
  if (pattern.isEmpty()) return {};
  // Makes the typed wildcards literal. The backslash must be doubled first, or the ones added for
  // % and _ would be doubled too. For example "a_b%" becomes "A\_B\%", and the query adds its own
  // % at the end for the prefix match.
  pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('%'), QStringLiteral("\\%"))
      .replace(QLatin1Char('_'), QStringLiteral("\\_"));
  struct Found {
    QString number, name;
  };
  QList<Found> found;
  {
    db::QueryGuard q(db.run(QStringLiteral("SELECT AsNo, AsNimi FROM ASIAKAS WHERE fi_upper(AsNimi) LIKE ? ESCAPE '\\' "
                                           "ORDER BY AsNimi LIMIT %1")
                                .arg(limit),
                            {pattern + QLatin1Char('%')}));
    while (q->next()) found.append({db::shownNumber(q->value(0).toString()), q->value(1).toString()});
  }
  // Finnish order whatever the server's collation (Å, Ä, Ö after Z).
  QCollator finnish{QLocale(QLocale::Finnish, QLocale::Finland)};
  // Being stable, the sort leaves names that compare equal in the order the query gave them.
  std::stable_sort(found.begin(), found.end(),
                   [&](const Found &a, const Found &b) { return finnish.compare(a.name, b.name) < 0; });
  QJsonArray out;
  for (const Found &f : found)
    out.append(QJsonObject{{QStringLiteral("number"), f.number}, {QStringLiteral("name"), f.name}});
  return out;
}

namespace {
// COUNT(*) takes in rows whatever their time, the same measure as the total in DayVisits, so the
// two days can be compared.
int dayTotal(db::Database &db, const QDate &day) {
  db::QueryGuard q(db.run(QStringLiteral("SELECT COUNT(*) FROM TILASTO WHERE TapPvm = ?"), {day}));
  return q->next() ? q->value(0).toInt() : 0;
}
}  // namespace

QJsonObject DayVisits(db::Database &db, const QDate &day) {
  // QMap keeps its keys sorted, so the places come out in code order although the query has no
  // ORDER BY.
  QMap<QString, QVector<int>> perPlace;  // place -> 24 hours
  int total = 0;
  {
    db::QueryGuard q(db.run(QStringLiteral("SELECT TapPaikka, TapAika FROM TILASTO WHERE TapPvm = ?"), {day}));
    while (q->next()) {
      QVector<int> &hours = perPlace[q->value(0).toString()];
      // The first visit to a place creates an empty vector, which is widened here to 24 zeros.
      // Each listed place thus has 24 hours; a place without visits that day is not listed.
      if (hours.isEmpty()) hours.resize(24);
      const int hour = q->value(1).toTime().hour();
      // An invalid time has hour -1 and goes into no hour, but the visit still counts in the
      // total. Three visits, one of them without a time, give a total of 3 and hours that add up
      // to 2.
      if (hour >= 0 && hour < 24) ++hours[hour];
      ++total;
    }
  }
  const auto names = placeNames(db);
  QJsonArray places;
  for (auto it = perPlace.begin(); it != perPlace.end(); ++it) {
    QJsonArray hours;
    for (int n : it.value()) hours.append(n);
    places.append(QJsonObject{{QStringLiteral("place"), it.key()},
                              {QStringLiteral("placeName"), names.value(it.key())},
                              {QStringLiteral("hours"), hours}});
  }
  const QDate weekAgo = day.addDays(-7);
  return QJsonObject{{QStringLiteral("day"), day.toString(Qt::ISODate)},
                     {QStringLiteral("total"), total},
                     {QStringLiteral("weekAgo"), weekAgo.toString(Qt::ISODate)},
                     {QStringLiteral("weekAgoTotal"), dayTotal(db, weekAgo)},
                     {QStringLiteral("places"), places}};
}

// A node with several places gives one entry for each NODE row, next to each other because of the
// sort order.
QJsonArray StationList(db::Database &db) {
  QJsonArray out;
  db::QueryGuard q(db.run(QStringLiteral("SELECT Node, Paikka FROM NODE ORDER BY Node, Paikka")));
  while (q->next())
    out.append(
        QJsonObject{{QStringLiteral("node"), q->value(0).toString()}, {QStringLiteral("place"), q->value(1).toString()}});
  return out;
}

}  // namespace porvali::web
