/*
 * Collects the criteria for four printed reports and passes the finished report to the caller's
 * show function. The base window owns the flow: its button runs build(), which asks problem(),
 * calls makeReport() and then requests closing. Each derived constructor creates its own fields
 * and ends with finishLayout(), which places them above the shared buttons. Where there are
 * choices to make, criteria() reads them from the widgets at the moment of building, so the
 * widgets are the only place they are kept. Radio buttons are held in arrays whose order
 * criteria() relies on.
 */
#include "cardreportwindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "cardcountreport.h"
#include "clock.h"
#include "columns.h"
#include "lookup.h"
#include "table.h"
#include "widgetnames.h"
#include "texthelpers.h"

namespace porvali {

namespace {

// The widget is made without a parent; the layout it is added to gives it one. 5 March 2024 is
// shown as 5.3.2024, without leading zeros.
QDateEdit *dateEdit(const char *name, const QString &label, const QDate &value) {
  auto *d = named(new QDateEdit(value), name, label);
  d->setCalendarPopup(true);
  d->setDisplayFormat(QStringLiteral("d.M.yyyy"));
  return d;
}

// A radio group; the first button is checked.
QGroupBox *radioGroup(const QString &title, std::initializer_list<std::pair<const char *, QString>> items,
                      QRadioButton **out) {
  // Radio buttons exclude each other within one parent, so a box for each group keeps the groups
  // independent. The caller's array must have room for all items, and there must be at least one,
  // because out[0] is checked at the end.
  auto *box = new QGroupBox(title);
  auto *lay = new QVBoxLayout(box);
  int i = 0;
  for (const auto &[name, text] : items) {
    // The label without its shortcut mark is what named() gets: "V&anhentuneet" becomes
    // "Vanhentuneet". remove() changes the string in place, hence the copy.
    out[i] = named(new QRadioButton(text), name, QString(text).remove(QLatin1Char('&')));
    lay->addWidget(out[i]);
    ++i;
  }
  out[0]->setChecked(true);
  return box;
}

}  // namespace

ReportSelectionWindow::ReportSelectionWindow(db::Database &db, ShowReport show, QWidget *parent)
    : QWidget(parent), db_(db), show_(std::move(show)) {
  // Only created here. finishLayout() places it, because the criteria that belong above it do not
  // exist until the derived constructor has run.
  build_ = named(new QPushButton(QStringLiteral("&Muodosta")), "BtnMuodosta", QStringLiteral("Muodosta"));
  connect(build_, &QPushButton::clicked, this, &ReportSelectionWindow::build);
}

// Call once, as the last step of a derived constructor: it installs the window's top layout, and a
// widget can have only one. The widgets in the criteria layout become children of the window here.
// A null criteria leaves just the buttons.
void ReportSelectionWindow::finishLayout(QLayout *criteria) {
  auto *close = named(new QPushButton(QStringLiteral("&Sulje")), "BtnSulje", QStringLiteral("Sulje"));
  connect(close, &QPushButton::clicked, this, &ReportSelectionWindow::closeRequested);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(build_);
  buttons->addWidget(close);
  auto *lay = new QVBoxLayout(this);
  if (criteria) lay->addLayout(criteria);
  lay->addStretch();
  lay->addLayout(buttons);
}

// Builds number, name and search button into the row, which must be a QHBoxLayout since the cast
// below is used directly. Returns the number field, the one criteria() reads; the name is
// read-only and just confirms the choice.
QLineEdit *ReportSelectionWindow::customerPicker(QLayout *row, QLineEdit **nameOut) {
  auto *number = named(new QLineEdit, "EdtAsNo", QStringLiteral("Asiakas"));
  number->setMaximumWidth(120);
  auto *name = named(new QLineEdit, "EdtAsNimi", QStringLiteral("Asiakkaan nimi"));
  name->setReadOnly(true);
  auto *search = named(new QPushButton(QStringLiteral("...")), "BBtnAsiakas", QStringLiteral("Asiakkaan haku"));
  search->setMaximumWidth(36);
  // Cancelling the dialog leaves both fields as they were. The name is fetched here too, because
  // setText() does not emit editingFinished and so the handler below does not run.
  connect(search, &QPushButton::clicked, this, [this, number, name] {
    LookUpDialog dlg(CustomerLookUp(db_));
    if (!dlg.execute(this)) return;
    number->setText(ShowNumber(dlg.value()));
    const auto customer = db::Table(db_, db::ASIAKAS::table).findKey(db::ASIAKAS::AsNo, {dlg.value()});
    name->setText(customer ? customer->text(db::ASIAKAS::AsNimi) : QString());
  });
  // Runs on Enter or when the field loses focus, not on each key press. An empty field clears the
  // name without a query; an unknown number also clears the name but stays in the field.
  connect(number, &QLineEdit::editingFinished, this, [this, number, name] {
    const QString typed = number->text().trimmed();
    const auto customer =
        typed.isEmpty() ? std::nullopt
                        : db::Table(db_, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {KeyNumber(typed)});
    name->setText(customer ? customer->text(QStringLiteral("AsNimi")) : QString());
  });
  auto *h = qobject_cast<QHBoxLayout *>(row);
  h->addWidget(number);
  h->addWidget(name, 1);
  h->addWidget(search);
  *nameOut = name;
  return number;
}

void ReportSelectionWindow::build() {
  // An empty string means the criteria are acceptable. Otherwise the window stays open with its
  // fields untouched, so the user can correct them and try again.
  const QString why = problem();
  if (!why.isEmpty()) {
    if (inform) inform(why);
    return;
  }
  build_->setEnabled(false);
  const reports::Report report = makeReport();
  build_->setEnabled(true);
  if (show_) show_(report);
  // Emitted last, after the report has been handed over: no member is used after it, so the
  // listener is free to close the window.
  emit closeRequested();
}

// ---- card counts ----

CardCountWindow::CardCountWindow(db::Database &db, ShowReport show, QWidget *parent)
    : ReportSelectionWindow(db, std::move(show), parent) {
  setObjectName(QStringLiteral("MdiCPrTilaMaara"));
  setWindowTitle(QStringLiteral("Tilasto määristä"));
  auto *text = new QVBoxLayout;
  text->addWidget(
      new QLabel(QStringLiteral("Laskee koko rekisterin korttipaikat paikoittain ja korttityypeittäin\n"
                                "sekä asiakkaat asiakasryhmittäin.")));
  // There is nothing to choose for this report, so the explanatory text takes the place of the
  // criteria.
  finishLayout(text);
}

reports::Report CardCountWindow::makeReport() { return reports::BuildCardCountReport(db_, Clock::today()); }

// ---- card report ----

CardReportWindow::CardReportWindow(db::Database &db, ShowReport show, QWidget *parent)
    : ReportSelectionWindow(db, std::move(show), parent) {
  setObjectName(QStringLiteral("MdiCPrKo"));
  setWindowTitle(QStringLiteral("Korttirekisterin tulostus"));
  auto *form = new QFormLayout;
  place_ = named(new QComboBox, "CBPaikka", QStringLiteral("Paikka"));
  // The empty first item carries no data, so choosing it gives an empty place in criteria(). The
  // other items show Selite but carry Koodi, and it is the code that criteria() passes on.
  place_->addItem(QString());
  for (const db::Row &r : db::Table(db, QStringLiteral("PANIMI")).range(QStringLiteral("Koodi"), {}, {}))
    place_->addItem(r.text(QStringLiteral("Selite")), r.text(QStringLiteral("Koodi")));
  form->addRow(QStringLiteral("Paikka"), place_);
  auto *companyRow = new QHBoxLayout;
  company_ = customerPicker(companyRow, &companyName_);
  // Replaces the accessible name "Asiakas" set by customerPicker(), to match this form's label.
  company_->setAccessibleName(QStringLiteral("Yritys"));
  form->addRow(QStringLiteral("Yritys"), companyRow);
  form->addRow(radioGroup(QStringLiteral("Tulostetaan"),
                          {{"RBKaikki", QStringLiteral("&Kaikki")},
                           {"RBVoimassa", QStringLiteral("&Voimassa olevat")},
                           {"RBVanhentuneet", QStringLiteral("V&anhentuneet")}},
                          modes_));
  endsBy_ = dateEdit("EdtPaattyy", QStringLiteral("Voimassaolo päättyy"), QDate());
  // A date field cannot be empty, so the minimum date stands for "no date" and is drawn as a
  // space; an empty special text would switch the feature off. The minimum must be set before
  // setDate() below uses it. 1.1.2000 itself therefore cannot be given as a limit.
  endsBy_->setSpecialValueText(QStringLiteral(" "));
  endsBy_->setMinimumDate(QDate(2000, 1, 1));
  endsBy_->setDate(endsBy_->minimumDate());
  endsBy_->setEnabled(false);
  // toggled carries the new state, so choosing "Voimassa olevat" enables the date and leaving it
  // disables the date again. The start state is set by hand above, as "Kaikki" is checked first.
  connect(modes_[1], &QRadioButton::toggled, endsBy_, &QDateEdit::setEnabled);
  form->addRow(QStringLiteral("Voimassaolo päättyy"), endsBy_);
  phones_ = named(new QCheckBox(QStringLiteral("Tulosta puh.numero")), "CBPuh", QStringLiteral("Tulosta puh.numero"));
  phones_->setChecked(true);
  withoutHolder_ = named(new QCheckBox(QStringLiteral("Vain kortit, joilla ei asiakasta")), "CBEiAsiakasta",
                         QStringLiteral("Vain kortit, joilla ei asiakasta"));
  form->addRow(phones_);
  form->addRow(withoutHolder_);
  finishLayout(form);
}

reports::CardReportCriteria CardReportWindow::criteria() const {
  reports::CardReportCriteria c;
  c.place = place_->currentData().toString();
  c.company = company_->text().trimmed();
  // The indexes follow the order given to radioGroup(): 0 all, 1 valid, 2 expired. Reordering the
  // buttons means changing this too.
  c.mode = modes_[1]->isChecked()   ? reports::CardReportMode::Valid
           : modes_[2]->isChecked() ? reports::CardReportMode::Expired
                                    : reports::CardReportMode::All;
  // The mode is tested as well because a disabled date field keeps its value: with 31.12.2025
  // entered and then "Vanhentuneet" chosen, endsBy stays unset.
  if (c.mode == reports::CardReportMode::Valid && endsBy_->date() != endsBy_->minimumDate()) c.endsBy = endsBy_->date();
  c.phones = phones_->isChecked();
  c.withoutHolder = withoutHolder_->isChecked();
  return c;
}

reports::Report CardReportWindow::makeReport() { return reports::BuildCardReport(db_, criteria(), Clock::today()); }

// ---- card history ----

CardHistoryWindow::CardHistoryWindow(db::Database &db, ShowReport show, QWidget *parent)
    : ReportSelectionWindow(db, std::move(show), parent) {
  setObjectName(QStringLiteral("MdiCPrHisto"));
  setWindowTitle(QStringLiteral("Korttihistoria"));
  auto *form = new QFormLayout;
  from_ = dateEdit("EdtAlkaen", QStringLiteral("Alkaen"), Clock::today());
  from_->setToolTip(QStringLiteral("Alkuaika muodossa (pp.kk.vvvv)."));
  to_ = dateEdit("EdtAsti", QStringLiteral("Asti"), Clock::today());
  to_->setToolTip(QStringLiteral("Loppuaika muodossa (pp.kk.vvvv)."));
  form->addRow(QStringLiteral("Alkaen"), from_);
  form->addRow(QStringLiteral("Asti"), to_);
  form->addRow(radioGroup(QStringLiteral("Valinta"),
                          {{"RBAika", QStringLiteral("&Aika")},
                           {"RBKortti", QStringLiteral("&Kortti")},
                           {"RBAsiakas", QStringLiteral("A&siakas")}},
                          selections_));
  auto *customerRow = new QHBoxLayout;
  customer_ = customerPicker(customerRow, &customerName_);
  form->addRow(QStringLiteral("Asiakas"), customerRow);
  card_ = named(new QLineEdit, "EdtKortti", QStringLiteral("Kortti"));
  card_->setMaxLength(17);
  form->addRow(QStringLiteral("Kortti"), card_);
  // Reads both buttons afresh, so it does not matter that one change of selection calls it twice,
  // once for the button going off and once for the one going on.
  auto enable = [this] {
    customer_->setEnabled(selections_[2]->isChecked());
    card_->setEnabled(selections_[1]->isChecked());
  };
  for (QRadioButton *b : selections_) connect(b, &QRadioButton::toggled, this, enable);
  // Needed once by hand: radioGroup() checked the first button before the connections were made.
  // Both fields start disabled.
  enable();
  finishLayout(form);
}

reports::CardHistoryCriteria CardHistoryWindow::criteria() const {
  reports::CardHistoryCriteria c;
  // Index 1 is card, 2 customer, and otherwise the period applies. The texts of disabled fields
  // are passed along as well, so selection has to tell which one counts.
  c.selection = selections_[1]->isChecked()   ? reports::HistorySelection::Card
                : selections_[2]->isChecked() ? reports::HistorySelection::Customer
                                              : reports::HistorySelection::Period;
  c.from = from_->date();
  c.to = to_->date();
  // Typed " ab12 " becomes "AB12".
  c.card = card_->text().trimmed().toUpper();
  c.customer = customer_->text().trimmed();
  return c;
}

reports::Report CardHistoryWindow::makeReport() { return reports::BuildCardHistoryReport(db_, criteria()); }

// ---- work time ----

WorkTimeWindow::WorkTimeWindow(db::Database &db, ShowReport show, QWidget *parent)
    : ReportSelectionWindow(db, std::move(show), parent) {
  setObjectName(QStringLiteral("MdiCPrTyoSeuranta"));
  setWindowTitle(QStringLiteral("Työseurannan tulostus"));
  auto *form = new QFormLayout;
  card_ = named(new QLineEdit, "EdtKortti", QStringLiteral("Kortti"));
  card_->setMaxLength(16);
  form->addRow(QStringLiteral("Kortti"), card_);
  from_ = dateEdit("EdtAlkaen", QStringLiteral("Alkaen"), Clock::today());
  to_ = dateEdit("EdtAsti", QStringLiteral("Asti"), Clock::today());
  form->addRow(QStringLiteral("Alkaen"), from_);
  form->addRow(QStringLiteral("Asti"), to_);
  firstCode_ = named(new QLineEdit, "EdtTyoMaare1", QStringLiteral("1. työmääre"));
  secondCode_ = named(new QLineEdit, "EdtTyoMaare2", QStringLiteral("2. työmääre"));
  for (QLineEdit *e : {firstCode_, secondCode_}) {
    e->setMaxLength(3);
    e->setMaximumWidth(60);
    connect(e, &QLineEdit::textChanged, this, &WorkTimeWindow::codesChanged);
  }
  form->addRow(QStringLiteral("1. työmääre"), firstCode_);
  form->addRow(QStringLiteral("2. työmääre"), secondCode_);
  form->addRow(radioGroup(QStringLiteral("Työseuranta"),
                          {{"RBYhteismaarat", QStringLiteral("Työmääreiden &yhteismäärät")},
                           {"RBKorteittain", QStringLiteral("Työseuranta &korteittain ilman muutoskuittauksia")},
                           {"RBMuutoskuittaukset", QStringLiteral("Työseuranta korteittain &muutoskuittauksin")}},
                          modes_));
  auto *choices = new QHBoxLayout;
  QGroupBox *hours = radioGroup(
      QStringLiteral("Tuntivalinta"),
      {{"RBNormaalit", QStringLiteral("&Normaalit tunnit")}, {"RBYlityo", QStringLiteral("&Ylityötunnit")}}, hours_);
  QGroupBox *events = radioGroup(
      QStringLiteral("Päivittäiset vedot"),
      {{"RBTulostetaan", QStringLiteral("&Tulostetaan")}, {"RBEiTulosteta", QStringLiteral("&Ei tulosteta")}}, events_);
  choices->addWidget(hours);
  choices->addWidget(events);
  form->addRow(choices);
  // Both boxes are off for the totals mode. In the per-card modes the daily events can be chosen,
  // and the hours only while both codes are blank: with "12" as the first code, events stay
  // enabled and hours are disabled.
  auto perCard = [this, hours, events] {
    const bool cards = !modes_[0]->isChecked();
    events->setEnabled(cards);
    hours->setEnabled(cards && firstCode_->text().trimmed().isEmpty() && secondCode_->text().trimmed().isEmpty());
  };
  for (QRadioButton *b : modes_) connect(b, &QRadioButton::toggled, this, perCard);
  connect(firstCode_, &QLineEdit::textChanged, this, perCard);
  connect(secondCode_, &QLineEdit::textChanged, this, perCard);
  // Sets the start state, totals mode with both boxes disabled, since no signal has come yet.
  perCard();
  finishLayout(form);
}

// Acts only when both codes are blank, spaces counting as blank. With overtime checked, typing
// "12" leaves the button checked though disabled; clearing the field again puts the choice back to
// normal hours.
void WorkTimeWindow::codesChanged() {
  // While a work code is chosen the pair of codes decides the hours.
  if (firstCode_->text().trimmed().isEmpty() && secondCode_->text().trimmed().isEmpty()) hours_[0]->setChecked(true);
}

reports::WorkTimeCriteria WorkTimeWindow::criteria() const {
  reports::WorkTimeCriteria c;
  c.mode = modes_[1]->isChecked()   ? reports::WorkTimeMode::PerCard
           : modes_[2]->isChecked() ? reports::WorkTimeMode::PerCardWithCorrections
                                    : reports::WorkTimeMode::CodeCounts;
  c.card = card_->text().trimmed().toUpper();
  c.from = from_->date();
  c.to = to_->date();
  c.firstCode = firstCode_->text().trimmed();
  c.secondCode = secondCode_->text().trimmed();
  // Read from the button even when its box is disabled; the codes and the mode travel in the same
  // criteria.
  c.hours = hours_[1]->isChecked() ? reports::WorkHours::Overtime : reports::WorkHours::Normal;
  c.listEvents = events_[0]->isChecked();
  return c;
}

// Checks the same criteria() that makeReport() uses. build() calls this first, so a non-empty
// answer keeps the report from being built.
QString WorkTimeWindow::problem() const { return reports::CheckWorkTimeCriteria(criteria()); }

reports::Report WorkTimeWindow::makeReport() { return reports::BuildWorkTimeReport(db_, criteria()); }

}  // namespace porvali
