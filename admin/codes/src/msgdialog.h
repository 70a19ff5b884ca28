#pragma once
// The confirmation window ("Viesti") and the plain message box helper.
#include <QDialog>
#include <QMessageBox>

class QPlainTextEdit;
class QLineEdit;

namespace porvali {

class TfrmMsg : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMsg(const QString &text, QWidget *parent = nullptr);
  QString shownText() const;
  QPushButton *okButton() const { return ok_; }

 private:
  QPlainTextEdit *memo_;
  QPushButton *ok_;
};

// Shows the text split at every "|" into lines; true for OK.
bool ShowMessageDialog(const QString &text, QWidget *parent = nullptr);

// A message box; an empty caption becomes the application title, the text is
// wrapped at 50 characters.
QMessageBox::StandardButton AppMessage(const QString &text, const QString &caption,
                                       QMessageBox::Icon icon = QMessageBox::Information,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok, QWidget *parent = nullptr);

// Read-only look of an edit box: no tab stop and the info background when on.
void SetReadOnlyLook(QLineEdit *edit, bool on);

}  // namespace porvali
