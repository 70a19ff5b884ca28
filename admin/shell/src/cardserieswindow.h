#pragma once
// The card series window ("Kortti sarjan määrittely.") over the series core:
// a numbered series of cards with one right each, and "Jatka" for every valid
// period right. The series runs on a worker with a connection of its own, so
// the window answers meanwhile; "&Keskeytä" stops it between batches.
#include <QWidget>
#include <functional>
#include <memory>

#include "backgroundjob.h"
#include "cardnumber.h"
#include "cardseries.h"
#include "carddesk.h"
#include "datefield.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace porvali {

class CardSeriesWindow : public QWidget {
  Q_OBJECT
 public:
  CardSeriesWindow(db::Database &db, const CardNumberSettings &numbers, bool saveData, int cardReDrawTime,
                   const QString &userId, int defaultPlace, int defaultTimeGroup, QWidget *parent = nullptr);

  QTabWidget *pages() const { return pages_; }
  QLineEdit *field(const QString &objectName) const;
  QComboBox *list(const QString &objectName) const;
  DateField *date(const QString &objectName) const;
  QCheckBox *onlyValidBox() const { return onlyValid_; }
  QProgressBar *meter() const { return meter_; }
  QProgressBar *extendMeter() const { return extendMeter_; }
  QPushButton *saveButton() const { return save_; }
  QPushButton *extendButton() const { return extend_; }
  QPushButton *stopButton() const { return stop_; }
  std::function<void(const QString &text)> inform;
  // Called on the window's thread after the meter has moved.
  std::function<void(int percent)> onProgress;
  // The run in the background (tests hold its worker through workerHook).
  admin::BackgroundJob &job() { return *job_; }

  // "&Talleta" and "&Jatka": start the run and return at once; the outcome
  // is in lastResult() when job().finished() comes.
  void define();
  void extend();
  void stop() { job_->requestStop(); }
  bool running() const { return job_->running(); }
  const admin::SeriesResult &lastResult() const { return result_; }

 signals:
  void closeRequested();

 protected:
  // A run still going is stopped between batches and waited for.
  void closeEvent(QCloseEvent *e) override;

 private:
  using Run = std::function<admin::SeriesResult(admin::CardSeries &series, const admin::SeriesProgress &progress)>;
  void start(Run run, QProgressBar *meter, bool showConflicts);
  void ended();
  void setRunning(bool running);
  void quick(int index);

  db::Database &db_;
  CardNumberSettings numbers_;
  bool saveData_;
  int reDrawTime_;
  QString userId_;
  QList<admin::QuickButton> buttons_;
  QTabWidget *pages_;
  QComboBox *place_, *type_, *timeGroup_;
  DateField *from_, *until_, *newEnd_;
  QLineEdit *count_, *first_, *last_, *prefix_, *customer_, *company_;
  QCheckBox *onlyValid_;
  QProgressBar *meter_, *extendMeter_;
  QPushButton *save_, *extend_, *stop_;
  admin::BackgroundJob *job_;
  QProgressBar *runMeter_ = nullptr;  // the meter of the run going on
  bool showConflicts_ = false;
  std::shared_ptr<admin::SeriesResult> pending_;  // filled by the worker
  admin::SeriesResult result_;
};

}  // namespace porvali
