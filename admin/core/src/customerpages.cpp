/*
 * Reads and writes the rows a customer keeps in three tables through one class that knows its
 * table only from a CustomerRowsDef, so customer and row numbers are brought to stored form in one
 * place. A new agreed contact is built in memory with a free number, completed with the name of
 * the user who saves it, and then written by CustomerRows::save, which can refuse it. The list
 * across customers scans the contact table itself. Both ways of reading contacts apply the same
 * rule about the taker.
 */
#include "customerpages.h"

#include <QHash>

#include "customers.h"
#include "values.h"

namespace porvali {

namespace {

QString S(const char *utf8) { return QString::fromUtf8(utf8); }

QString L(const char *latin) { return QString::fromLatin1(latin); }

// User ids are one user whatever their case ("admin" and "ADMIN").
bool sameUser(const QString &a, const QString &b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

}  // namespace

// Here No holds the customer and YHNo the row's own number; in the other two tables No is the
// row's own number.
CustomerRowsDef CustomerRowsDef::contactPersons() { return {L("ASIYHTHE"), L("No"), L("YHNo"), 6, L("No;YHNo")}; }
CustomerRowsDef CustomerRowsDef::memoPages() { return {L("ASIMUIST"), L("AsNo"), L("No"), 8, L("AsNo;No")}; }
// Listed by time, so the order index differs from the AsNo;No key by which find() and save()
// identify a row.
CustomerRowsDef CustomerRowsDef::agreedContacts() { return {L("ASIYHTEYS"), L("AsNo"), L("No"), 8, L("AsNo;Aika")}; }

QList<db::Row> CustomerRows::rows(const QString &customer) const {
  const QString stored = StoredCustomerNumber(customer);
  if (stored.isEmpty()) return {};
  return db::Table(db_, def_.table).rowsWithKey(def_.orderIndex, {stored});
}

QString CustomerRows::nextNumber(const QString &customer) const {
  // The maximum counts, not the number of rows or the last row: 1, 2 and 5 give 6, and agreed
  // contacts are read in time order. Numbers that do not parse are passed over. Nothing is
  // reserved, so two desks can get the same number until save() refuses the second.
  qint64 highest = 0;
  for (const db::Row &r : rows(customer)) {
    bool ok = false;
    const qint64 n = r.text(def_.numberField).trimmed().toLongLong(&ok);
    if (ok) highest = qMax(highest, n);
  }
  return QString::number(highest + 1);
}

std::optional<db::Row> CustomerRows::find(const QString &customer, const QString &number) const {
  const QString stored = StoredCustomerNumber(customer);
  if (stored.isEmpty() || number.trimmed().isEmpty()) return std::nullopt;
  return db::Table(db_, def_.table)
      .findKey(def_.customerField + QLatin1Char(';') + def_.numberField,
               {stored, db::storedNumber(number.trimmed(), def_.numberWidth)});
}

// Builds the row in memory only. Unlike find() it does not test for a blank customer or number, so
// the caller must have both.
db::Row CustomerRows::fresh(const QString &customer, const QString &number) const {
  db::Row row = db::Table(db_, def_.table).newRow();
  row.set(def_.customerField, StoredCustomerNumber(customer));
  row.set(def_.numberField, db::storedNumber(number.trimmed(), def_.numberWidth));
  return row;
}

db::SaveResult CustomerRows::save(const std::optional<db::Row> &fetched, db::Row &row) {
  db::Table table(db_, def_.table);
  db::Transaction tx(db_);
  const db::SaveResult result = fetched ? table.saveChecked(*fetched, row)
                                        : table.appendNew(def_.customerField + QLatin1Char(';') + def_.numberField, row);
  // With another result the transaction is left uncommitted, and the caller has to act on what is
  // returned.
  if (result == db::SaveResult::Saved) tx.commit();
  return result;
}

db::SaveResult CustomerRows::remove(const db::Row &fetched) {
  db::Table table(db_, def_.table);
  db::Transaction tx(db_);
  const db::SaveResult result = table.removeChecked(fetched);
  if (result == db::SaveResult::Saved) tx.commit();
  return result;
}

// ---------------------------------------------------------------- agreed contacts

QStringList ContactWays() {
  // The position in the list is the value stored in YHTapa, 0 to 4, so reordering would change the
  // meaning of stored rows. ContactWayText() must keep the same order; ContactStates() is tied to
  // YHTila in the same way.
  return {S("Puhelinsoitto"), S("Tulee käymään"), S("Käynti asiakkaan luona"), S("Kirje"), S("Tekstiviesti")};
}
QStringList ContactStates() { return {S("Kesken"), S("Valmis"), S("Peruttu"), S("Saapumatta")}; }

QString ContactWayText(int way) {
  static const QStringList shown{S("Puhelinsoitto"), S("Tulee käymään"), S("Käynti as.luona"), S("Kirje"),
                                 S("Tekstiviesti")};
  return way >= 0 && way < shown.size() ? shown[way] : QStringLiteral("???");
}

QString ContactStateText(int state) {
  const QStringList states = ContactStates();
  return state >= 0 && state < states.size() ? states[state] : QStringLiteral("???");
}

QList<db::Row> VisibleContacts(db::Database &db, const QString &customer, const DeskUser &user) {
  QList<db::Row> out;
  // The taker decides, not the user who saved the contact last (Tunnus).
  for (const db::Row &r : CustomerRows(db, CustomerRowsDef::agreedContacts()).rows(customer))
    if (user.admin || sameUser(r.text(QStringLiteral("YHOttajaTunnus")), user.id)) out << r;
  return out;
}

db::Row NewAgreedContact(db::Database &db, const QString &customer, const DeskUser &user, const QDateTime &now) {
  CustomerRows contacts(db, CustomerRowsDef::agreedContacts());
  db::Row row = contacts.fresh(customer, contacts.nextNumber(customer));
  row.set(QStringLiteral("Aika"), now);
  row.set(QStringLiteral("YHOttajaTunnus"), user.id);
  row.set(QStringLiteral("YHOttaja"), user.name);
  // For an unknown customer the phone is left unset.
  if (auto c = db::Table(db, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {StoredCustomerNumber(customer)})) {
    const QString mobile = c->text(QStringLiteral("MatkaPuh"));
    row.set(QStringLiteral("YHPuh"), mobile.isEmpty() ? c->text(QStringLiteral("PuhNo")) : mobile);
  }
  row.set(QStringLiteral("YHTapa"), 0);
  row.set(QStringLiteral("YHTila"), 0);
  return row;
}

void CompleteAgreedContact(db::Row &row, int stateBefore, const QString &customerName, const DeskUser &user,
                           const QDateTime &now) {
  if (row.text(QStringLiteral("YHNimi")).trimmed().isEmpty()) row.set(QStringLiteral("YHNimi"), customerName);
  row.set(QStringLiteral("Tallentaja"), user.name);
  row.set(QStringLiteral("Tunnus"), user.id);
  const int state = row.toInt(QStringLiteral("YHTila"));
  // A change from 0 to 1 or from 1 to 2 adds a line; 1 saved again as 1, or a return to 0, adds
  // none. stateBefore must therefore be the state before the edit.
  if (state > 0 && state != stateBefore) {
    QString text = row.text(QStringLiteral("Muistio"));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QStringLiteral("\r\n");
    text += QStringLiteral("Yhteyden otto valmis ") + now.toString(QStringLiteral("d.M.yyyy hh:mm:ss"));
    row.set(QStringLiteral("Muistio"), text);
  }
}

// ---------------------------------------------------------------- the list of agreed contacts

QList<ContactListRow> ReadContactList(db::Database &db, const ContactListCriteria &c, const DeskUser &user,
                                      const QDate &today) {
  QVariantList from, to;
  if (c.period != ContactPeriod::All) {
    // Today adds 0 days. Week on 10 March ends on 17 March at 23:59:59.999. For All both bounds
    // stay empty and the scan is unbounded.
    const int days = c.period == ContactPeriod::Week ? 7 : c.period == ContactPeriod::Month ? 31 : 0;
    from << QDateTime(today, QTime(0, 0));
    // Through the whole last day: a contact at 23:59:59.5 is still on it.
    to << QDateTime(today.addDays(days), QTime(23, 59, 59, 999));
  }
  QList<ContactListRow> out;
  QHash<QString, QString> names;
  db::Table customers(db, QStringLiteral("ASIAKAS"));
  db::Table(db, QStringLiteral("ASIYHTEYS")).scan(QStringLiteral("idxAika"), from, to, [&](const db::Row &r) {
    // True skips the row and goes on with the scan, so rows filtered out do not count towards
    // maxRows.
    if (!user.admin && !sameUser(r.text(QStringLiteral("YHOttajaTunnus")), user.id)) return true;
    const int state = r.toInt(QStringLiteral("YHTila"));
    if (c.state == ContactStateFilter::Open && state != 0) return true;
    // Done takes each state above 0, so "Peruttu" and "Saapumatta" as well as "Valmis".
    if (c.state == ContactStateFilter::Done && state <= 0) return true;
    const int way = r.toInt(QStringLiteral("YHTapa"));
    if (c.way >= 0 && way != c.way) return true;
    const QString no = r.text(QStringLiteral("AsNo"));
    // A customer that is not found is remembered too, with an empty name, so each number is looked
    // up once.
    if (!names.contains(no)) {
      const auto customer = customers.findKey(QStringLiteral("AsNo"), {no});
      names.insert(no, customer ? customer->text(QStringLiteral("AsNimi")) : QString());
    }
    ContactListRow row;
    row.time = r.dateTime(QStringLiteral("Aika"));
    row.customer = db::shownNumber(no);
    row.number = db::shownNumber(r.text(QStringLiteral("No")));
    row.name = names.value(no);
    const QString person = r.text(QStringLiteral("YHNimi"));
    if (!person.isEmpty() && person != row.name) row.name += QLatin1Char('/') + person;
    row.phone = r.text(QStringLiteral("YHPuh"));
    row.state = ContactStateText(state);
    row.way = ContactWayText(way);
    row.taker = r.text(QStringLiteral("YHOttaja"));
    out << row;
    // Tested after the row is added: with maxRows 100 the hundredth row is kept and ends the scan.
    return out.size() < c.maxRows;
  });
  return out;
}

}  // namespace porvali
