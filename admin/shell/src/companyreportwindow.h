#pragma once
// "Yritysraportin tulostus": the criteria of the company visit report, printed
// through the main window or written to "RapYritys.txt".
#include <QWidget>
#include <functional>

#include "cardnumber.h"
#include "companyreport.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace porvali {

namespace db {
class Database;
}

class CompanyReportWindow : public QWidget {
  Q_OBJECT
 public:
  // `textFile`: where "Tiedot talletetaan tiedostoon" writes; `pageLength`: its page length.
  CompanyReportWindow(db::Database &db, CardNumberSettings cards, QString textFile, int pageLength,
                      QWidget *parent = nullptr);

  std::function<void(const QString &text)> inform;
  std::function<void(const reports::Report &report)> showReport;

  reports::CompanyCriteria criteria() const;
  void setCompany(const QString &number, const QString &name);
  void build();

  QDateEdit *fromEdit() const { return from_; }
  QDateEdit *toEdit() const { return to_; }
  QListWidget *placeList() const { return places_; }
  QListWidget *groupList() const { return groups_; }
  QCheckBox *toFileBox() const { return toFile_; }
  QRadioButton *summedButton() const { return summed_; }

 signals:
  void closeRequested();

 private:
  void chooseCompany();
  db::Database &db_;
  CardNumberSettings cards_;
  QString textFile_;
  int pageLength_;
  QString company_;
  QLineEdit *companyNo_, *companyName_;
  QDateEdit *from_, *to_;
  QListWidget *places_, *groups_;
  QRadioButton *all_, *summed_;
  QCheckBox *toFile_;
  QPushButton *build_;
};

// "Yrityskorttien nimilista": the companies' cards, optionally of one company
// and only those not used after a day.
class CompanyCardsWindow : public QWidget {
  Q_OBJECT
 public:
  CompanyCardsWindow(db::Database &db, CardNumberSettings cards, QWidget *parent = nullptr);

  std::function<void(const QString &text)> inform;
  std::function<void(const reports::Report &report)> showReport;

  reports::CompanyCardCriteria criteria() const;
  void setCompany(const QString &number, const QString &name);
  void build();
  QDateEdit *lastVisitEdit() const { return lastVisit_; }

 signals:
  void closeRequested();

 private:
  db::Database &db_;
  CardNumberSettings cards_;
  QString company_;
  QLineEdit *companyNo_, *companyName_;
  QDateEdit *lastVisit_;
};

}  // namespace porvali
