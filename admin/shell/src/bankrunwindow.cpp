/*
 * Reads the chosen payment file in the window's thread, then hands its bytes to a background job
 * that parses and applies them. The worker fills a shared RunResult, which process() also keeps in
 * pending_; ended() takes it from there and turns it into a report or a message. Progress and log
 * lines reach the status label through the job's signals. The run and print buttons are off from a
 * successful start until the run has ended or been stopped by closing.
 */
#include "bankrunwindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "database.h"
#include "paymentfile.h"
#include "paymentrun.h"

namespace porvali {

BankRunWindow::BankRunWindow(db::Database &db, const QStringList &inputFiles, QString user, QWidget *parent)
    : QWidget(parent), db_(db), user_(std::move(user)), job_(new admin::BackgroundJob(this)) {
  setWindowTitle(QStringLiteral("Viitesiirtojen purku"));
  setObjectName(QStringLiteral("TMdiCViitesiirrotPurku"));
  // Messages go through this replaceable function, so a caller can put its own in place of the
  // modal box. showReport gets no default, hence the test before each call to it.
  inform = [this](const QString &t) { QMessageBox::information(this, windowTitle(), t); };
  auto *tools = new QHBoxLayout;
  close_ = new QPushButton(QStringLiteral("&Sulje"));
  tools->addWidget(close_);
  tools->addStretch();
  auto *page = new QWidget;
  auto *form = new QFormLayout;
  file_ = new QComboBox;
  file_->setEditable(true);
  file_->setMinimumWidth(420);
  for (const QString &f : inputFiles)
    if (!f.trimmed().isEmpty()) file_->addItem(f);
  file_->setAccessibleName(QStringLiteral("Viiteaineiston tiedosto"));
  form->addRow(QStringLiteral("Viiteaineiston tiedosto"), file_);
  run_ = new QPushButton(QStringLiteral("Käsittele"));
  print_ = new QPushButton(QStringLiteral("&Tulosta purkuraportti"));
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(run_);
  buttons->addWidget(print_);
  buttons->addStretch();
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("LblTila"));
  status_->setAccessibleName(QStringLiteral("Tila"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->addLayout(form);
  pageLayout->addLayout(buttons);
  pageLayout->addWidget(status_);
  pageLayout->addStretch();
  auto *pages = new QTabWidget;
  pages->addTab(page, QStringLiteral("&Viitteiden purku"));
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addWidget(pages);
  connect(run_, &QPushButton::clicked, this, &BankRunWindow::process);
  connect(print_, &QPushButton::clicked, this, &BankRunWindow::printLatest);
  connect(close_, &QPushButton::clicked, this, &BankRunWindow::closeRequested);
  // With status_ as the context object the lambda runs in the label's thread, whichever thread
  // reports, and the connection ends with the label.
  connect(job_, &admin::BackgroundJob::progressed, status_, [this](int, const QString &info) { status_->setText(info); });
  connect(job_, &admin::BackgroundJob::finished, this, &BankRunWindow::ended);
}

void BankRunWindow::closeEvent(QCloseEvent *e) {
  if (job_->stopAndWait()) setRunning(false);
  QWidget::closeEvent(e);
}

void BankRunWindow::process() {
  if (running()) return;
  QString path = file_->currentText();
  path.remove(QLatin1Char(' '));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    inform(QStringLiteral("Määriteltyä viitetiedostoa ei ole!"));
    inform(QStringLiteral("Käsittely valmis!"));
    return;
  }
  // The payments are applied on a worker with a connection of its own, in
  // the core's transactions as before; a stop is looked at between batches.
  auto result = std::make_shared<bank::RunResult>();
  const QByteArray text = file.readAll();
  // A local copy: naming user_ inside the [=] lambda would capture this and make the worker read
  // the window's own member.
  const QString user = user_;
  const bool started = job_->start(db_, [=](db::Database &db, admin::JobControl &control) {
    bank::PaymentRun run(db, user);
    int percent = 0;
    // Called before a batch; the value returned from report() decides whether the run goes on. 50
    // of 200 payments done gives 25, and an empty file gives 0 instead of a division by zero.
    run.setBeforeBatch([&control, &percent](qsizetype done, qsizetype total) {
      percent = total > 0 ? int(done * 100 / total) : 0;
      return control.report(percent);
    });
    // While the database is away the run waits for it, up to a minute: the
    // window says why, and a close ends the wait at once.
    run.setLog([&control, &percent](const QString &line) { control.report(percent, line); });
    run.setPause([&control](int ms) { return control.waitForStop(ms); });
    *result = run.apply(bank::ParsePaymentFile(text), path);
  });
  if (!started) return;
  // Set only after a successful start. The worker holds its own shared_ptr, so the result lives
  // until both sides have let go.
  pending_ = result;
  setRunning(true);
}

void BankRunWindow::ended() {
  setRunning(false);
  status_->clear();
  // Moving empties pending_, so the result is freed when this method returns and the next run
  // begins without it.
  const std::shared_ptr<bank::RunResult> result = std::move(pending_);
  try {
    // An exception from the worker is thrown again here, before the result is looked at, so it
    // ends in the same messages as a failure while building the report.
    if (job_->error()) std::rethrow_exception(job_->error());
    if (result->payments.isEmpty() && result->refused.isEmpty() && result->notes.isEmpty())
      inform(QStringLiteral("Käsittely valmis!"));
    else if (showReport) showReport(bank::RunReport(db_, *result));
  } catch (const db::DbError &e) {
    inform(e.text());
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
  }
}

void BankRunWindow::setRunning(bool running) {
  run_->setEnabled(!running);
  print_->setEnabled(!running);  // the latest run's tables are being rewritten
}

void BankRunWindow::printLatest() {
  try {
    // The run comes from LatestRun() and not from pending_, so this works without a run made in
    // this window.
    if (showReport) showReport(bank::RunReport(db_, bank::LatestRun(db_)));
  } catch (const db::DbError &e) {
    inform(e.text());
  }
}

}  // namespace porvali
