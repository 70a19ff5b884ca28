/*
 * Two windows gather the criteria for company reports: one covers the visits of a company's
 * customers over a period, the other lists company cards. In both, the search button or
 * setCompany() fills company_, criteria() turns the fields into a criteria struct, and build()
 * gives that struct to the reports functions and passes the result to showReport. The visit window
 * can write its result to a text file instead. The constructors set inform to a message box, but
 * showReport starts empty, so the owner must set it before a build can show a report. A
 * db::DbError raised during a build ends as a message to the user.
 */
#include "companyreportwindow.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "clock.h"
#include "database.h"
#include "lookup.h"
#include "table.h"
#include "values.h"

namespace porvali {

namespace {
// Serves both as the lowest date of the optional date fields and as the mark for "not chosen".
// criteria() compares against it, so the minimum of those fields and this constant must stay
// equal, and 1.1.1900 cannot be used as a real limit.
const QDate kNoDate(1900, 1, 1);  // shown empty: "Alkaen" not chosen

QListWidget *checkList(const QString &accessibleName) {
  auto *list = new QListWidget;
  list->setAccessibleName(accessibleName);
  return list;
}

// The code is stored under Qt::UserRole because the visible text is normally the description;
// checkedCodes() reads it back from there. A row without a description shows its code instead, so
// no line is blank. The list given to the constructor owns the item.
void addItem(QListWidget *list, const QString &code, const QString &text, bool checked) {
  auto *item = new QListWidgetItem(text.isEmpty() ? code : text, list);
  item->setData(Qt::UserRole, code);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// The company row of both windows: number and name (read-only) and the search button.
QPushButton *addCompanyRow(QFormLayout *form, QLineEdit **number, QLineEdit **name) {
  *number = new QLineEdit;
  (*number)->setReadOnly(true);
  (*number)->setAccessibleName(QStringLiteral("Yritys"));
  *name = new QLineEdit;
  (*name)->setReadOnly(true);
  (*name)->setAccessibleName(QStringLiteral("Yrityksen nimi"));
  auto *search = new QPushButton(QStringLiteral("..."));
  // The caption is only dots, so the accessible name is what tells a screen reader the purpose of
  // the button.
  search->setAccessibleName(QStringLiteral("Asiakkaan haku"));
  search->setMaximumWidth(30);
  // The widgets have no parent yet. They get one when the caller puts the form into the window's
  // layout, and the window then deletes them.
  auto *row = new QHBoxLayout;
  row->addWidget(*number, 1);
  row->addWidget(*name, 3);
  row->addWidget(search);
  form->addRow(QStringLiteral("Yritys"), row);
  return search;
}

// Codes come in list order, not in the order of ticking. With nothing checked the result is an
// empty list, which goes into the criteria as it is.
QStringList checkedCodes(const QListWidget *list) {
  QStringList codes;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) codes << list->item(i)->data(Qt::UserRole).toString();
  return codes;
}
}  // namespace

// The places and groups are read once, here, so codes added to the tables later appear only in a
// newly opened window.
CompanyReportWindow::CompanyReportWindow(db::Database &db, CardNumberSettings cards, QString textFile, int pageLength,
                                         QWidget *parent)
    : QWidget(parent), db_(db), cards_(std::move(cards)), textFile_(std::move(textFile)), pageLength_(pageLength) {
  setWindowTitle(QStringLiteral("Yritysraportin tulostus"));
  setObjectName(QStringLiteral("TMdiCPrTilaYri"));
  inform = [this](const QString &t) { QMessageBox::information(this, windowTitle(), t); };
  auto *form = new QFormLayout;
  QPushButton *search = addCompanyRow(form, &companyNo_, &companyName_);
  // Both dates start at today, so an untouched window reports a single day. Only the start can be
  // emptied; the end date has no blank value and is part of the criteria in each build.
  from_ = new QDateEdit(Clock::today());
  from_->setMinimumDate(kNoDate);
  from_->setSpecialValueText(QStringLiteral(" "));  // the minimum shows empty: not chosen
  from_->setCalendarPopup(true);
  from_->setDisplayFormat(QStringLiteral("d.M.yyyy"));
  from_->setAccessibleName(QStringLiteral("Alkaen"));
  to_ = new QDateEdit(Clock::today());
  to_->setCalendarPopup(true);
  to_->setDisplayFormat(QStringLiteral("d.M.yyyy"));
  to_->setAccessibleName(QStringLiteral("Asti"));
  form->addRow(QStringLiteral("Alkaen"), from_);
  form->addRow(QStringLiteral("Asti"), to_);

  auto *lists = new QHBoxLayout;
  auto *placeBox = new QGroupBox(QStringLiteral("Valitse paikat, joiden käynnit otetaan mukaan."));
  places_ = checkList(placeBox->title());
  (new QVBoxLayout(placeBox))->addWidget(places_);
  auto *groupBox = new QGroupBox(QStringLiteral("Valitse ryhmät, joiden käynnit otetaan mukaan."));
  groups_ = checkList(groupBox->title());
  (new QVBoxLayout(groupBox))->addWidget(groups_);
  lists->addWidget(placeBox);
  lists->addWidget(groupBox);
  // Each place starts checked, while a group starts checked only if its code is among the
  // defaults.
  for (const db::Row &p : db::Table(db_, QStringLiteral("PANIMI")).range(QStringLiteral("Koodi"), {}, {}))
    addItem(places_, p.text(QStringLiteral("Koodi")), p.text(QStringLiteral("Selite")), true);
  const QStringList defaults = reports::DefaultCompanyGroups(db_);
  for (const db::Row &g : db::Table(db_, QStringLiteral("ASIRYHMA")).range(QStringLiteral("Koodi"), {}, {}))
    addItem(groups_, g.text(QStringLiteral("Koodi")), g.text(QStringLiteral("Selite")),
            defaults.contains(g.text(QStringLiteral("Koodi"))));

  auto *modeBox = new QGroupBox(QStringLiteral("&Tulostetaan"));
  all_ = new QRadioButton(QStringLiteral("&Kaikki tapahtumat"));
  summed_ = new QRadioButton(QStringLiteral("&Summattuna"));
  // The two radio buttons share modeBox as parent, which makes them exclusive. That is why
  // criteria() needs to look at summed_ alone.
  all_->setChecked(true);
  auto *modes = new QHBoxLayout(modeBox);
  modes->addWidget(all_);
  modes->addWidget(summed_);
  modes->addStretch();
  toFile_ = new QCheckBox(QStringLiteral("Tiedot talletetaan tiedostoon"));
  build_ = new QPushButton(QStringLiteral("&Muodosta"));
  auto *close = new QPushButton(QStringLiteral("&Sulje"));
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(toFile_);
  buttons->addStretch();
  buttons->addWidget(build_);
  buttons->addWidget(close);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  // The stretch factor gives spare height to the two lists rather than to the rows around them.
  layout->addLayout(lists, 1);
  layout->addWidget(modeBox);
  layout->addLayout(buttons);
  connect(search, &QPushButton::clicked, this, &CompanyReportWindow::chooseCompany);
  connect(build_, &QPushButton::clicked, this, &CompanyReportWindow::build);
  connect(close, &QPushButton::clicked, this, &CompanyReportWindow::closeRequested);
}

// The customer search "Asiakkaan haku": the chosen customer's stored number and name.
static std::optional<std::pair<QString, QString>> searchCustomer(db::Database &db, QWidget *parent) {
  LookUpSetup setup;
  setup.database = &db;
  setup.table = QStringLiteral("ASIAKAS");
  // The dialog's value is the customer number, while the name comes along as the first and only
  // entry of returnFields, hence returnValue(0) below.
  setup.valueField = QStringLiteral("AsNo");
  setup.columns = {{QStringLiteral("AsNimi"), QStringLiteral("Nimi")}, {QStringLiteral("AsNo"), QStringLiteral("Numero")}};
  setup.orders = {{QStringLiteral("AsNo")}, {QStringLiteral("AsNimi")}};
  setup.order = 1;
  setup.caption = QStringLiteral("Asiakkaan haku");
  setup.returnFields = {QStringLiteral("AsNimi")};
  LookUpDialog dlg(setup);
  // A cancelled search gives nullopt, and both callers then leave the earlier company in place.
  if (!dlg.execute(parent)) return std::nullopt;
  return std::make_pair(dlg.value(), dlg.returnValue(0));
}

void CompanyReportWindow::chooseCompany() {
  if (const auto chosen = searchCustomer(db_, this)) setCompany(chosen->first, chosen->second);
}

// company_ keeps the stored form of the number for the query, while the field shows the form made
// by shownNumber(). Code that needs the number must therefore use company_ and not read the field
// back. The name is taken from the caller without looking it up.
void CompanyReportWindow::setCompany(const QString &number, const QString &name) {
  company_ = number;
  companyNo_->setText(db::shownNumber(number));
  companyName_->setText(name);
}

reports::CompanyCriteria CompanyReportWindow::criteria() const {
  reports::CompanyCriteria c;
  c.mode = summed_->isChecked() ? reports::CompanyMode::Summed : reports::CompanyMode::AllEvents;
  c.company = company_;
  // The start stays at the struct's default when the field is blank. A field at 1.1.1900 leaves
  // c.from untouched; one at 5.3.2020 sets it to that day.
  if (from_->date() != kNoDate) c.from = from_->date();
  c.to = to_->date();
  c.places = checkedCodes(places_);
  c.groups = checkedCodes(groups_);
  return c;
}

void CompanyReportWindow::build() {
  // Keeps a second click from starting another collection. Both the normal path and the catch
  // block have to enable the button again, or the window could not build any more.
  build_->setEnabled(false);
  try {
    const reports::CompanyVisits visits = reports::CollectCompanyVisits(db_, criteria(), cards_);
    // Built even when the output goes to a file, because the text takes its two organisation names
    // from the report.
    const reports::Report report = reports::CompanyVisitReport(db_, visits);
    build_->setEnabled(true);
    if (!toFile_->isChecked()) {
      if (showReport) showReport(report);
      return;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If opening,
    // writing or committing fails, an earlier report under the same name is left as it was.
    QSaveFile f(textFile_);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(reports::CompanyVisitText(visits, report.orgName1, report.orgName2, Clock::today(), pageLength_)) < 0 ||
        !f.commit()) {
      inform(QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.").arg(textFile_));
      return;
    }
    inform(QStringLiteral("Raportti talletettu tiedostoon %1").arg(textFile_));
  } catch (const db::DbError &e) {
    // An error during collection jumps past the line above that enables the button, so it is
    // repeated here before the message is shown.
    build_->setEnabled(true);
    inform(e.text());
  }
}

CompanyCardsWindow::CompanyCardsWindow(db::Database &db, CardNumberSettings cards, QWidget *parent)
    : QWidget(parent), db_(db), cards_(std::move(cards)) {
  setWindowTitle(QStringLiteral("Yrityskorttien nimilista"));
  setObjectName(QStringLiteral("TMdiCPrYriNimet"));
  inform = [this](const QString &t) { QMessageBox::information(this, windowTitle(), t); };
  auto *form = new QFormLayout;
  QPushButton *search = addCompanyRow(form, &companyNo_, &companyName_);
  // Starts at the blank value, so no visit limit applies until the user picks a day.
  lastVisit_ = new QDateEdit(kNoDate);
  lastVisit_->setMinimumDate(kNoDate);
  lastVisit_->setSpecialValueText(QStringLiteral(" "));  // empty: every card
  lastVisit_->setDisplayFormat(QStringLiteral("d.M.yyyy"));
  lastVisit_->setCalendarPopup(true);
  lastVisit_->setAccessibleName(QStringLiteral("Viimeksi käyty"));
  form->addRow(QStringLiteral("Viimeksi käyty"), lastVisit_);
  auto *build = new QPushButton(QStringLiteral("&Muodosta"));
  auto *close = new QPushButton(QStringLiteral("&Sulje"));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(build);
  buttons->addWidget(close);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch();
  layout->addLayout(buttons);
  connect(search, &QPushButton::clicked, this, [this] {
    if (const auto chosen = searchCustomer(db_, this)) setCompany(chosen->first, chosen->second);
  });
  connect(build, &QPushButton::clicked, this, &CompanyCardsWindow::build);
  connect(close, &QPushButton::clicked, this, &CompanyCardsWindow::closeRequested);
}

// Works as in the visit window: the stored number goes to company_ for the criteria, and the field
// only displays it.
void CompanyCardsWindow::setCompany(const QString &number, const QString &name) {
  company_ = number;
  companyNo_->setText(db::shownNumber(number));
  companyName_->setText(name);
}

reports::CompanyCardCriteria CompanyCardsWindow::criteria() const {
  reports::CompanyCardCriteria c;
  c.company = company_;
  // A blank field leaves lastVisit at the struct's default instead of passing 1.1.1900 on as a
  // real day.
  if (lastVisit_->date() != kNoDate) c.lastVisit = lastVisit_->date();
  return c;
}

// There is no file output here: the list goes to showReport or, if none is set, nowhere. An error
// while reading is shown with inform, and the window stays open for another try.
void CompanyCardsWindow::build() {
  try {
    const reports::Report report = reports::CompanyCardList(db_, criteria(), cards_);
    if (showReport) showReport(report);
  } catch (const db::DbError &e) {
    inform(e.text());
  }
}

}  // namespace porvali
