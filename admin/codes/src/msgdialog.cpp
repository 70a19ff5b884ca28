/*
 * Builds the modal windows that show a text and wait for an answer, and the look of a locked edit
 * box. ShowMessageDialog runs a TfrmMsg on the stack and turns its result into a bool, while
 * AppMessage does much the same with a standard message box. Both pass the text through the text
 * helpers first.
 */
#include "msgdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "texthelpers.h"

namespace porvali {

TfrmMsg::TfrmMsg(const QString &text, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmMsg"));
  setWindowTitle(QStringLiteral("Viesti"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  memo_ = new QPlainTextEdit(this);
  memo_->setReadOnly(true);
  memo_->setPlainText(MessageLines(text).join(QLatin1Char('\n')));
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(memo_);
  layout->addWidget(buttons);
  resize(380, 200);
  ok_->setFocus();
}

QString TfrmMsg::shownText() const { return memo_->toPlainText(); }

bool ShowMessageDialog(const QString &text, QWidget *parent) {
  TfrmMsg dlg(text, parent);
  // Cancel, Escape and the close button end in Rejected, so each of them counts as no.
  return dlg.exec() == QDialog::Accepted;
}

QMessageBox::StandardButton AppMessage(const QString &text, const QString &caption, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons, QWidget *parent) {
  QMessageBox box(icon, caption.isEmpty() ? QApplication::applicationName() : caption, WrapText(text), buttons, parent);
  // Without this Qt may take a text with tags for rich text; now they are shown as typed.
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetReadOnlyLook(QLineEdit *edit, bool on) {
  edit->setReadOnly(on);
  edit->setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
  QPalette p = edit->palette();
  // Base comes from the application palette, not from the edit, so switching off brings back the
  // normal background.
  p.setColor(QPalette::Base, QApplication::palette().color(on ? QPalette::ToolTipBase : QPalette::Base));
  edit->setPalette(p);
}

}  // namespace porvali
