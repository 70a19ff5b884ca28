#pragma once
// The customer register window "Asiakkaan päivitys": the register window of
// the customer row (number and name on top, the basic data with the
// classification tree on the first page) and the customer's other pages:
// contact persons, invoicing memo, agreed contacts and visits.
#include <QDialog>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "cardnumber.h"
#include "customerpages.h"
#include "customers.h"
#include "registerwindow.h"

class QFormLayout;
class QHBoxLayout;
class QTreeWidget;
class QTreeWidgetItem;

namespace porvali {

// One page of numbered rows of a customer: the list, the fields of the
// chosen row and "Uusi", "Talleta", "Poista".
class CustomerRowsPage : public QWidget {
  Q_OBJECT
 public:
  struct Field {
    QString column;
    QString label;
    enum Kind { Text, Memo, Choice, DateTime, ReadOnly } kind = Text;
    QStringList choices;  // Choice: the stored value is the position
  };
  CustomerRowsPage(db::Database &db, CustomerRowsDef def, QList<Field> fields, QStringList headers,
                   std::function<QStringList(const db::Row &)> cells, QWidget *parent = nullptr);

  // The customer whose rows are shown (shown form; empty: none).
  void setCustomer(const QString &customer);
  const QString &customer() const { return customer_; }

  // The page's own rules.
  std::function<QList<db::Row>(const QString &customer)> listRows;
  std::function<void(db::Row &row)> proposeNew;
  std::function<void(db::Row &row, const std::optional<db::Row> &fetched)> beforeSave;
  QString deleteQuestion;
  std::function<bool(const QString &question)> confirm;
  std::function<void(const QString &text)> inform;

  void newRow();
  bool save();
  void remove();
  void loadRow(int index);

  QWidget *field(const QString &column) const { return fields_.value(column); }
  QString value(const QString &column) const;
  void setValue(const QString &column, const QString &text);
  QTableWidget *list() const { return list_; }
  QPushButton *button(const QString &name) const;
  QHBoxLayout *buttonBar() const { return bar_; }
  // A "..." button beside a field.
  QPushButton *addPicker(const QString &column, const QString &caption, std::function<void()> pick);
  const std::optional<db::Row> &fetched() const { return fetched_; }

 private:
  void fillList();
  void show(const db::Row &row);
  void collect(db::Row &row) const;
  void enableButtons();

  db::Database &db_;
  CustomerRows rows_;
  QList<Field> spec_;
  std::function<QStringList(const db::Row &)> cells_;
  QList<db::Row> listed_;
  QHash<QString, QWidget *> fields_;
  QHash<QString, QWidget *> shown_;  // the field with its picker
  QFormLayout *form_ = nullptr;
  QHBoxLayout *bar_ = nullptr;
  QTableWidget *list_ = nullptr;
  QString customer_;
  QString number_;                  // of the row on screen (shown form); empty: none
  std::optional<db::Row> fetched_;  // the row as read, when it exists
};

// "Luokituksen valinta": the classes and their items as check boxes under one
// root "Valinnat"; here any item may be ticked, whatever its class allows.
// "Hyväksy" accepts, "Keskeytä" gives nothing.
class ClassChooser : public QDialog {
  Q_OBJECT
 public:
  ClassChooser(const QList<CustomerClass> &classes, const QStringList &ticked, QWidget *parent = nullptr);
  QTreeWidget *tree() const { return tree_; }
  // The ticked items as one text: "class;item#" for each, in tree order.
  QString choice() const;

 private:
  QList<CustomerClass> classes_;
  QTreeWidget *tree_;
};

class CustomerWindow : public RegisterWindow {
  Q_OBJECT
 public:
  struct Setup {
    CustomerContext context;
    DeskUser user;
    int gridMaxCount = 20;
    bool expandAll = false;
    CardNumberSettings cards;
    // The card window's holder page: the basic page only, without the
    // register's own buttons (the card window saves it).
    bool holderPage = false;
  };
  CustomerWindow(db::Database &db, const Setup &setup, QWidget *parent = nullptr);

  // Opens a customer (and on the contacts page one of the customer's contacts).
  void openCustomer(const QString &customer, const QString &contact = {});
  // "Uusi asiakasnumero": the next number while the number is empty.
  void takeNewNumber();

  QTreeWidget *classTree() const { return tree_; }
  // "Luokituksen valinta": the customer's classes chosen in the chooser; they
  // are written with the customer's next save.
  void chooseClasses();
  // How the chooser is shown (tests tick and answer it).
  std::function<int(ClassChooser &)> runChooser = [](ClassChooser &d) { return d.exec(); };
  // The customer on screen differs from the one stored, classes included
  // (always true for a new one): the change lamp of the card window's holder page.
  bool unsaved();
  CustomerRowsPage *contactPersons() const { return persons_; }
  CustomerRowsPage *memo() const { return memo_; }
  CustomerRowsPage *contacts() const { return contacts_; }
  QTableWidget *visits() const { return visits_; }
  void showVisits();

 private:
  CustomerWindow(db::Database &db, const Setup &setup, std::shared_ptr<Classification> classes, QWidget *parent);
  void buildBasicPage();
  void buildTree();
  void buildPages();
  void customerChanged();
  void showTicks();
  void pickContactPerson(CustomerRowsPage *page);
  void pickUser(CustomerRowsPage *page);

  db::Database &db_;
  Setup setup_;
  std::shared_ptr<Classification> classes_;
  QTreeWidget *tree_ = nullptr;
  CustomerRowsPage *persons_ = nullptr, *memo_ = nullptr, *contacts_ = nullptr;
  QTableWidget *visits_ = nullptr;
  QPushButton *newNumber_ = nullptr;
  QString shownCustomer_;
  bool shownOnce_ = false;  // the pages have been set for a customer (or none)
  bool ticking_ = false;
};

}  // namespace porvali
