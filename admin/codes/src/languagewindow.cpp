/*
 * Shows one combo box of languages and turns the chosen position into a three-letter code. OK
 * passes the code to the `store_` callback, then makes it the Localizer's current language, then
 * emits `languageChosen` and closes, so a slot on that signal already sees the new language.
 * Cancel only closes the window.
 */
#include "languagewindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "ini.h"
#include "localize.h"

namespace porvali {

const QStringList &LanguageWindow::codes() {
  static const QStringList c{QStringLiteral("FIN"), QStringLiteral("SWE"), QStringLiteral("ENG"), QStringLiteral("SPA")};
  return c;
}

LanguageWindow::LanguageWindow(std::function<bool(const QString &)> store, QWidget *parent)
    : QWidget(parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("MdiCKieli"));
  setWindowTitle(QStringLiteral("Language"));
  auto *label = new QLabel(QStringLiteral("Kieli"), this);
  label->setObjectName(QStringLiteral("LblKieli"));
  list_ = new QComboBox(this);
  list_->setObjectName(QStringLiteral("CBKieli"));
  // The order must match codes(), because accept() turns the list position into a code: position 1
  // is Swedish and gives SWE.
  list_->addItems(
      {QStringLiteral("Finnish"), QStringLiteral("Swedish"), QStringLiteral("English"), QStringLiteral("Spanish")});
  // indexOf gives -1 for a language outside codes(), and qMax turns that into 0, so Finnish is
  // preselected.
  list_->setCurrentIndex(qMax(0, codes().indexOf(Localizer::currentLanguage().toUpper())));
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BBtnOK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &LanguageWindow::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
  auto *form = new QFormLayout(this);
  form->addRow(label, list_);
  form->addRow(buttons);
  resize(280, 110);
}

void LanguageWindow::accept() {
  const QString code = codes().value(list_->currentIndex(), QStringLiteral("FIN"));
  // A failed write is only reported; the language still changes for the running program.
  if (store_ && !store_(code)) QMessageBox::critical(this, windowTitle(), kIniWriteError);
  Localizer::setCurrentLanguage(code);
  emit languageChosen(code);
  close();
}

}  // namespace porvali
