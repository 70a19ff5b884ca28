#pragma once
// The report windows: the visit report's selection window and the report
// preview (print, or save as PDF, spreadsheet, CSV or text).
#include <QPrintPreviewDialog>
#include <QWidget>
#include <functional>
#include <memory>

#include "backgroundjob.h"

#include "cardnumber.h"
#include "report.h"
#include "statisticsdeletion.h"
#include "visitreport.h"

class QCloseEvent;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace porvali {

namespace db {
class Database;
}
struct ReportRequest;

// The visit report's criteria carried by the main window's report request
// (kinds 4 every event, 5 counts per day, 6 counts per customer).
ReportRequest VisitRequest(const reports::VisitCriteria &criteria);
reports::VisitCriteria VisitCriteriaOf(const ReportRequest &request);

// "Tapahtumatilaston tulostus": the criteria of the visit report.
class VisitReportWindow : public QWidget {
  Q_OBJECT
 public:
  VisitReportWindow(db::Database &db, const CardNumberSettings &cards, int customerGroupPosition, QWidget *parent = nullptr);

  reports::VisitCriteria criteria() const;
  // The customer as the search would set it (number in stored form, name).
  void setCustomer(const QString &number, const QString &name);
  // What leaving the card field does: the stored card number of what was typed.
  void normaliseCard();

  QComboBox *placeBox() const { return place_; }
  QComboBox *groupBox() const { return group_; }
  QComboBox *classBox() const { return class_; }
  QLineEdit *cardEdit() const { return card_; }
  QDateEdit *fromEdit() const { return from_; }
  QDateEdit *toEdit() const { return to_; }
  QRadioButton *modeButton(reports::VisitMode mode) const;
  QPushButton *buildButton() const { return build_; }

 signals:
  void built(const reports::VisitCriteria &criteria);
  void closeRequested();

 private:
  void chooseCustomer();
  db::Database &db_;
  CardNumberSettings cards_;
  QComboBox *place_, *group_, *class_;
  QLineEdit *customerNo_, *customerName_, *card_;
  QString customerKey_;
  QDateEdit *from_, *to_;
  QRadioButton *modes_[3];
  QPushButton *build_;
};

// "Vanhojen tilastotapahtumien poisto": deletes the visits of a range of days.
class StatisticsDeletionWindow : public QWidget {
  Q_OBJECT
 public:
  StatisticsDeletionWindow(db::Database &db, const QString &userId, QWidget *parent = nullptr);

  QDateEdit *fromEdit() const { return from_; }
  QDateEdit *toEdit() const { return to_; }
  QProgressBar *meter() const { return meter_; }
  QPushButton *deleteButton() const { return delete_; }
  QPushButton *stopButton() const { return stop_; }
  QPushButton *closeButton() const { return close_; }
  // Shows a failure (tests replace it).
  std::function<void(const QString &text)> showError;
  // Called on the window's thread after every batch, once the meter has moved.
  std::function<void(int percent)> onProgress;
  // The run in the background (tests hold its worker through workerHook).
  admin::BackgroundJob &job() { return *job_; }
  const reports::DeletionResult &lastResult() const { return result_; }

  // "&Poista": starts the run on a worker and returns at once.
  void run();
  bool running() const { return job_->running(); }

 signals:
  void closeRequested();

 protected:
  // A run still going is stopped between batches and waited for.
  void closeEvent(QCloseEvent *e) override;

 private:
  void ended();
  void setRunning(bool running);

  db::Database &db_;
  QString userId_;
  QDateEdit *from_, *to_;
  QProgressBar *meter_;
  QPushButton *delete_, *stop_, *close_;
  admin::BackgroundJob *job_;
  std::shared_ptr<reports::DeletionResult> pending_;  // filled by the worker
  reports::DeletionResult result_;
};

// The preview of a report on the standard page, with a save button for the files.
class ReportPreview : public QPrintPreviewDialog {
  Q_OBJECT
 public:
  explicit ReportPreview(reports::Report report, QWidget *parent = nullptr);
  const reports::Report &report() const { return report_; }
  // Asks for a file name and writes the report in the format of its ending.
  void saveAs();

 private:
  reports::Report report_;
};

}  // namespace porvali
