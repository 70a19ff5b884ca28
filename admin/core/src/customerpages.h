#pragma once
// The rows a customer keeps besides the customer row: contact persons
// (ASIYHTHE), invoicing memo pages (ASIMUIST) and agreed contacts
// (ASIYHTEYS), each numbered within the customer; and the list of agreed
// contacts across customers ("Sovitut yhteydenotot"). Who sees which agreed
// contacts is decided here, not in the windows.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "table.h"

namespace porvali {

// The logged-in user as these rules need it.
struct DeskUser {
  QString id, name;
  bool admin = false;
};

// Rows of one table numbered within a customer.
struct CustomerRowsDef {
  QString table, customerField, numberField;
  int numberWidth = 0;  // numbers are stored right-aligned in this width
  QString orderIndex;   // the list's order (customer first)

  static CustomerRowsDef contactPersons();  // ASIYHTHE: No = customer, YHNo = contact number
  static CustomerRowsDef memoPages();       // ASIMUIST
  static CustomerRowsDef agreedContacts();  // ASIYHTEYS
};

class CustomerRows {
 public:
  CustomerRows(db::Database &db, CustomerRowsDef def) : db_(db), def_(std::move(def)) {}
  const CustomerRowsDef &def() const { return def_; }

  // The customer's rows (customer number in shown or stored form).
  QList<db::Row> rows(const QString &customer) const;
  // Highest number of the customer + 1, from 1.
  QString nextNumber(const QString &customer) const;
  std::optional<db::Row> find(const QString &customer, const QString &number) const;
  // A new row with the customer and the number in stored form.
  db::Row fresh(const QString &customer, const QString &number) const;
  // Writes `row`: appended when nothing was fetched (refused when another desk
  // stored the same number meanwhile), else over the fetched row only when it
  // is still as fetched. Nothing is written on a conflict.
  db::SaveResult save(const std::optional<db::Row> &fetched, db::Row &row);
  db::SaveResult remove(const db::Row &fetched);

 private:
  db::Database &db_;
  CustomerRowsDef def_;
};

// ---- agreed contacts ----

// Ways (YHTapa) and states (YHTila) as the customer window lists them.
QStringList ContactWays();    // "Puhelinsoitto", ... "Tekstiviesti"
QStringList ContactStates();  // "Kesken", "Valmis", "Peruttu", "Saapumatta"
// As the contact list shows them; "???" for a value outside the list.
QString ContactWayText(int way);
QString ContactStateText(int state);

// The agreed contacts of a customer that `user` may see: all for an
// administrator, for anybody else only those he is the contact taker of.
QList<db::Row> VisibleContacts(db::Database &db, const QString &customer, const DeskUser &user);

// A new agreed contact of a customer: the next number, now, the user as the
// taker, the mobile phone (or the phone), the first way and state.
db::Row NewAgreedContact(db::Database &db, const QString &customer, const DeskUser &user, const QDateTime &now);

// What a save adds to an agreed contact: the customer's name when no contact
// person is named, the user who saved, and the line "Yhteyden otto valmis "
// + the time when the state was changed to one above 0 ("Kesken").
void CompleteAgreedContact(db::Row &row, int stateBefore, const QString &customerName, const DeskUser &user,
                           const QDateTime &now);

// ---- the list of agreed contacts ----

enum class ContactPeriod { Today, Week, Month, All };
enum class ContactStateFilter { Open, Done, All };

struct ContactListCriteria {
  ContactPeriod period = ContactPeriod::Today;
  ContactStateFilter state = ContactStateFilter::Open;
  int way = -1;  // -1: every way
  int maxRows = 100;
};

struct ContactListRow {
  QDateTime time;
  QString customer;  // shown form
  QString number;    // shown form
  QString name;      // customer's name, "/" and the contact person when that differs
  QString phone, state, way, taker;
};

// Contacts from today 00:00 on in time order, through the end of today, of
// the 7th or the 31st day ahead (or without bounds), matching the state and
// way, at most maxRows. An administrator sees every taker's contacts, anybody
// else only his own.
QList<ContactListRow> ReadContactList(db::Database &db, const ContactListCriteria &criteria, const DeskUser &user,
                                      const QDate &today);

}  // namespace porvali
