#pragma once
// The customer list "Asiakasraportin tulostus", the label window
// "Asiakastarrojen tulostus" and its class dialog "Luokituksen valinta".
// Each reads its criteria and hands them to the customer list core.
#include <QDialog>
#include <QWidget>
#include <functional>

#include "cardreportwindows.h"
#include "customerlist.h"
#include "customers.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace porvali {

class ThhALed;

// "Asiakasraportin tulostus".
class CustomerListWindow : public ReportSelectionWindow {
  Q_OBJECT
 public:
  CustomerListWindow(db::Database &db, ShowReport show, QWidget *parent = nullptr);
  reports::CustomerListCriteria criteria() const;

 protected:
  reports::Report makeReport() override;

 private:
  QLineEdit *first_, *last_;
  QComboBox *group_;
  QRadioButton *orders_[3];
};

// "Luokituksen valinta": the classes with their items; a class without
// multiple choice takes one item at a time.
class ClassSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  ClassSelectionDialog(QList<CustomerClass> classes, const QString &selection, QWidget *parent = nullptr);
  // "class;item#" for every ticked item; empty when cancelled.
  QString selection() const;
  QTreeWidget *tree() const { return tree_; }

 private:
  void showTicks();
  Classification classes_;
  QTreeWidget *tree_;
  bool ticking_ = false;
};

// "Asiakastarrojen tulostus".
class CustomerLabelWindow : public QWidget {
  Q_OBJECT
 public:
  CustomerLabelWindow(db::Database &db, reports::MailingSettings settings, QWidget *parent = nullptr);

  reports::LabelCriteria criteria() const;
  reports::MailingOutputs outputs() const;
  // What stops a build, in the window's words; empty: build.
  QString problem() const;
  void build();
  void setClassSelection(const QString &selection);

  // The label sheet to print, a written file to show, a message to tell.
  std::function<void(const reports::Report &)> showReport;
  std::function<void(const QString &path)> viewFile;
  std::function<void(const QString &)> inform;
  // The class dialog; replaced by tests and the walkthrough.
  std::function<QString(const QString &current)> chooseClasses;

  QPushButton *buildButton() const { return build_; }
  QCheckBox *box(const char *objectName) const;

 signals:
  void closeRequested();

 private:
  QWidget *criteriaPage();
  QWidget *outputPage();
  void cardStateChanged();
  void outputChecked(QCheckBox *box);

  db::Database &db_;
  reports::MailingSettings settings_;
  QLineEdit *first_, *last_, *remark_, *groupName_;
  QLineEdit *ageFrom_, *ageTo_, *leftFrom_, *leftTo_;
  QRadioButton *orders_[3], *states_[5];
  QListWidget *groups_, *places_;
  QDateEdit *lastFrom_, *lastTo_, *notFrom_, *notTo_, *birthFrom_, *birthTo_, *endsBy_;
  QCheckBox *letterFile_, *groupLetter_, *labelFile_, *phone_, *contact_, *email_, *address_;
  QPushButton *classButton_, *build_;
  ThhALed *classLamp_;
  QLabel *classText_;
  QProgressBar *meter_;
  QString classSelection_;
};

}  // namespace porvali
