#pragma once
// "Viitesiirtojen purku": applies a bank reference-payment file and shows the
// run report, over the payment core (PaymentRun).
#include <QWidget>
#include <functional>
#include <memory>

#include "backgroundjob.h"
#include "report.h"

class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;

namespace porvali {

namespace db {
class Database;
}
namespace bank {
struct RunResult;
}

class BankRunWindow : public QWidget {
  Q_OBJECT
 public:
  // `inputFiles`: the settings Bank/InputFile1..9 (empty ones are left out);
  // `user`: the signed-in user, written to the card history.
  BankRunWindow(db::Database &db, const QStringList &inputFiles, QString user, QWidget *parent = nullptr);

  std::function<void(const QString &text)> inform;
  // Shows a report; the main window sends it through its report timer.
  std::function<void(const reports::Report &report)> showReport;

  QComboBox *fileBox() const { return file_; }
  QPushButton *runButton() const { return run_; }
  // What the run says as it goes (that it waits for the database).
  QLabel *statusLabel() const { return status_; }
  // "Käsittele": the run starts on a worker and this returns at once; the
  // report or "Käsittely valmis!" follows when job().finished() comes.
  void process();
  void printLatest();
  bool running() const { return job_->running(); }
  // The run in the background (tests hold its worker through workerHook).
  admin::BackgroundJob &job() { return *job_; }

 signals:
  void closeRequested();

 protected:
  // A run still going is stopped before its next batch and waited for.
  void closeEvent(QCloseEvent *e) override;

 private:
  void ended();
  void setRunning(bool running);

  db::Database &db_;
  QString user_;
  QComboBox *file_;
  QPushButton *run_, *print_, *close_;
  QLabel *status_;
  admin::BackgroundJob *job_;
  std::shared_ptr<bank::RunResult> pending_;  // filled by the worker
};

}  // namespace porvali
