/*
 * Picks a bank file, hands its bytes to the payment core and passes the resulting report to a
 * callback. The constructor builds the widgets and wires the buttons; process() reads, parses and
 * applies the file, while printLatest() reports on a stored run and applies nothing. Both hand
 * their report to showReport, which the owner has to set, because without it no report appears. A
 * DbError from either one ends as a message through inform.
 */
#include "bankrunwindow.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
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
    : QWidget(parent), db_(db), user_(std::move(user)) {
  setWindowTitle(QStringLiteral("Viitesiirtojen purku"));
  setObjectName(QStringLiteral("TMdiCViitesiirrotPurku"));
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
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->addLayout(form);
  pageLayout->addLayout(buttons);
  pageLayout->addStretch();
  auto *pages = new QTabWidget;
  pages->addTab(page, QStringLiteral("&Viitteiden purku"));
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addWidget(pages);
  connect(run_, &QPushButton::clicked, this, &BankRunWindow::process);
  connect(print_, &QPushButton::clicked, this, &BankRunWindow::printLatest);
  connect(close_, &QPushButton::clicked, this, &BankRunWindow::closeRequested);
}

void BankRunWindow::process() {
  QString path = file_->currentText();
  path.remove(QLatin1Char(' '));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    inform(QStringLiteral("Määriteltyä viitetiedostoa ei ole!"));
    inform(QStringLiteral("Käsittely valmis!"));
    return;
  }
  // The button stays off while the file is applied, so a second click can't start the same file
  // again. The normal path and the DbError handler each switch it back on before they show
  // anything.
  run_->setEnabled(false);
  try {
    const bank::RunResult result = bank::PaymentRun(db_, user_).apply(bank::ParsePaymentFile(file.readAll()), path);
    run_->setEnabled(true);
    // A run with no payments, no refusals and no notes has nothing to print, so only the
    // completion message appears.
    if (result.payments.isEmpty() && result.refused.isEmpty() && result.notes.isEmpty())
      inform(QStringLiteral("Käsittely valmis!"));
    else if (showReport)
      showReport(bank::RunReport(db_, result));
  } catch (const db::DbError &e) {
    run_->setEnabled(true);
    inform(e.text());
  }
}

void BankRunWindow::printLatest() {
  try {
    // The callback is tested first, so the database isn't read when nobody would show the report.
    if (showReport) showReport(bank::RunReport(db_, bank::LatestRun(db_)));
  } catch (const db::DbError &e) {
    inform(e.text());
  }
}

}  // namespace porvali
