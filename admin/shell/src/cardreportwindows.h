#pragma once
// The selection windows of the card register reports: card quantity
// statistics, the card report, the card history ("Muutetut kortit") and the
// work-time report. Each reads its criteria, builds the report with its core
// and hands it to the preview.
#include <QWidget>
#include <functional>

#include "cardreport.h"
#include "report.h"
#include "worktimereport.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace porvali {

namespace db {
class Database;
}

using ShowReport = std::function<void(const reports::Report &)>;

// A report's selection window: "&Muodosta" builds and shows, "&Sulje" closes.
class ReportSelectionWindow : public QWidget {
  Q_OBJECT
 public:
  ReportSelectionWindow(db::Database &db, ShowReport show, QWidget *parent = nullptr);
  QPushButton *buildButton() const { return build_; }
  // What stops a build, in the window's words (shown, nothing built); empty: build.
  std::function<void(const QString &)> inform;
  void build();

 signals:
  void closeRequested();

 protected:
  // Adds the buttons under the criteria.
  void finishLayout(QLayout *criteria);
  virtual QString problem() const { return {}; }
  virtual reports::Report makeReport() = 0;
  QLineEdit *customerPicker(QLayout *row, QLineEdit **nameOut);
  db::Database &db_;

 private:
  ShowReport show_;
  QPushButton *build_;
};

// "Tilasto määristä": no criteria.
class CardCountWindow : public ReportSelectionWindow {
  Q_OBJECT
 public:
  CardCountWindow(db::Database &db, ShowReport show, QWidget *parent = nullptr);

 protected:
  reports::Report makeReport() override;
};

// "Korttirekisterin tulostus".
class CardReportWindow : public ReportSelectionWindow {
  Q_OBJECT
 public:
  CardReportWindow(db::Database &db, ShowReport show, QWidget *parent = nullptr);
  reports::CardReportCriteria criteria() const;

 protected:
  reports::Report makeReport() override;

 private:
  QComboBox *place_;
  QLineEdit *company_, *companyName_;
  QRadioButton *modes_[3];
  QDateEdit *endsBy_;
  QCheckBox *phones_, *withoutHolder_;
};

// "Korttihistoria".
class CardHistoryWindow : public ReportSelectionWindow {
  Q_OBJECT
 public:
  CardHistoryWindow(db::Database &db, ShowReport show, QWidget *parent = nullptr);
  reports::CardHistoryCriteria criteria() const;

 protected:
  reports::Report makeReport() override;

 private:
  QDateEdit *from_, *to_;
  QRadioButton *selections_[3];
  QLineEdit *customer_, *customerName_, *card_;
};

// "Työseurannan tulostus".
class WorkTimeWindow : public ReportSelectionWindow {
  Q_OBJECT
 public:
  WorkTimeWindow(db::Database &db, ShowReport show, QWidget *parent = nullptr);
  reports::WorkTimeCriteria criteria() const;

 protected:
  QString problem() const override;
  reports::Report makeReport() override;

 private:
  void codesChanged();
  QLineEdit *card_;
  QDateEdit *from_, *to_;
  QLineEdit *firstCode_, *secondCode_;
  QRadioButton *modes_[3], *hours_[2], *events_[2];
};

}  // namespace porvali
