#pragma once
// The customer register: the customer row (ASIAKAS) as a register definition,
// its classification (ASLUOKKA), the customer number counter and the one
// delete of a customer that every window uses. The rows a customer keeps on
// the other pages (contact persons, memo, agreed contacts) are in
// customerpages.h.
#include <QList>
#include <QSet>
#include <QString>
#include <memory>

#include "registerdef.h"

namespace porvali::db {
class Database;
}

namespace porvali {

// One item of a class, and a class with its items (LUOKAT01, LUOKAT02).
struct ClassItem {
  QString code, text;
};
struct CustomerClass {
  QString code, text;
  bool multiple = false;  // Monivalinta: any number of items; else one at a time
  QList<ClassItem> items;
};

// The ticked items of one customer, kept by class code and item code.
class Classification {
 public:
  // Every class with its items, in code order.
  static QList<CustomerClass> read(db::Database &db);
  explicit Classification(QList<CustomerClass> classes) : classes_(std::move(classes)) {}

  const QList<CustomerClass> &classes() const { return classes_; }
  bool isTicked(const QString &cls, const QString &item) const;
  // Ticking an item of a single-choice class clears the class's other items.
  void tick(const QString &cls, const QString &item, bool on);
  void clear() { ticked_.clear(), loaded_.clear(); }
  // "class;item" of every ticked item, in tree order.
  QStringList ticked() const;
  // The items become exactly `items` ("class;item", as the chooser answers);
  // names that are no item of a class are left out, and of a single-choice
  // class only the last one chosen stays.
  void choose(const QStringList &items);
  // The ticks differ from those read (or cleared) last.
  bool changed() const { return ticked_ != loaded_; }

  // The customer's rows, and writing them anew (inside the caller's transaction).
  void load(db::Database &db, const QString &storedCustomer);
  void write(db::Database &db, const QString &storedCustomer) const;

 private:
  QList<CustomerClass> classes_;
  QSet<QString> ticked_;  // "class;item"
  QSet<QString> loaded_;  // as read by load()
};

// The answer of the classification chooser "Luokituksen valinta": for each
// chosen item in tree order its class code, ";", its item code and "#".
QString ClassChoiceText(const QList<CustomerClass> &classes, const QSet<QString> &chosen);
// The items ("class;item") of such an answer, in its order.
QStringList ParseClassChoice(const QString &text);

// What the customer register takes from the program's settings and state.
struct CustomerContext {
  int customerGroupPosition = 0;  // [Defaults] CustomerGroup
  bool saveData = false;          // [Internet] SaveData: the web mirror ZNetAsi is written too
};

// Customer numbers are stored right-aligned in 15 and shown without blanks.
QString StoredCustomerNumber(const QString &number);

// The next customer number from the PARAM counter `AsiNo`, raised in one
// statement, so two desks never get the same number. A number that a
// customer already has (customers brought in from elsewhere) is skipped.
// Without a counter row the counter starts at the highest customer number.
QString NextCustomerNumber(db::Database &db);

// Deletes a customer (number in shown or stored form) with the customer's
// picture, classification, memo pages and contact persons,
// in one transaction. Cards, visits, card history and agreed contacts stay. False when there
// was no such customer (the other rows of the number are deleted all the same).
bool DeleteCustomer(db::Database &db, const QString &number);
// The card window's holder page deletes the customer and the picture in one
// transaction; the customer's cards stay. False when there was no such customer.
bool DeleteHolder(db::Database &db, const QString &number);

// The customer register of the window "Asiakkaan päivitys". The
// classification is written in the save's transaction and read on a load.
RegisterDef CustomerRegister(const CustomerContext &context, std::shared_ptr<Classification> classes);

// The customer's name, or empty when there is no such customer.
QString CustomerName(db::Database &db, const QString &number);

}  // namespace porvali
