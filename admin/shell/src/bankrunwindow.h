#pragma once
// "Viitesiirtojen purku": applies a bank reference-payment file and shows the
// run report, over the payment core (PaymentRun).
#include <QWidget>
#include <functional>

#include "report.h"

class QComboBox;
class QPushButton;

namespace porvali {

namespace db {
class Database;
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
  void process();
  void printLatest();

 signals:
  void closeRequested();

 private:
  db::Database &db_;
  QString user_;
  QComboBox *file_;
  QPushButton *run_, *print_, *close_;
};

}  // namespace porvali
