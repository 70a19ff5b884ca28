/*
 * Selection windows for a customer list and for customer labels or mailing files, with a dialog
 * for choosing customer classes. The list window turns its fields into criteria, from which
 * makeReport() builds the report. The label window goes through problem(), criteria() and
 * SelectLabelCustomers(), and then either shows a label sheet or writes files, depending on the
 * output boxes. Its class choice travels as one string between the dialog and classSelection_, and
 * is parsed again wherever it is needed. Radio button arrays are read by index, so the order in
 * which they are filled is part of their meaning.
 */
#include "customerreportwindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "clock.h"
#include "led.h"
#include "table.h"
#include "widgetnames.h"

namespace porvali {

namespace {

using reports::CardState;
using reports::CustomerOrder;

// There is no validator, since the limit may be a number, a name or a post code; the text goes
// into the criteria as typed, spaces included.
QLineEdit *keyEdit(const char *name, const QString &label) {
  auto *e = named(new QLineEdit, name, label);
  e->setMaxLength(35);
  return e;
}

// "&Järjestys" with name order checked.
QGroupBox *orderBox(QRadioButton **out) {
  auto *box = new QGroupBox(QStringLiteral("&Järjestys"));
  auto *lay = new QVBoxLayout(box);
  // The positions are fixed: 0 is number, 1 is name, 2 is post code. orderOf() and the default
  // check below rely on them, so a new order has to be added in both places.
  const std::pair<const char *, QString> items[] = {{"RBNumero", QStringLiteral("N&umerojärjestys")},
                                                    {"RBNimi", QStringLiteral("&Nimijärjestys")},
                                                    {"RBPostinumero", QStringLiteral("&Postinumerojärjestys")}};
  for (int i = 0; i < 3; ++i) {
    // The accessible name is the caption without its shortcut mark: "N&umerojärjestys" becomes
    // "Numerojärjestys". The copy is needed because remove() changes the string it is called on.
    out[i] = named(new QRadioButton(items[i].second), items[i].first, QString(items[i].second).remove(QLatin1Char('&')));
    lay->addWidget(out[i]);
  }
  out[1]->setChecked(true);
  return box;
}

// Tests only positions 0 and 2; anything else, even no checked button, means name order. The array
// must have been filled by orderBox() first.
CustomerOrder orderOf(QRadioButton *const *orders) {
  return orders[0]->isChecked()   ? CustomerOrder::Number
         : orders[2]->isChecked() ? CustomerOrder::PostCode
                                  : CustomerOrder::Name;
}

// A date that may be left empty: the lowest date shows as blank.
QDateEdit *optionalDate(const char *name, const QString &label) {
  auto *d = named(new QDateEdit, name, label);
  d->setCalendarPopup(true);
  d->setDisplayFormat(QStringLiteral("d.M.yyyy"));
  d->setMinimumDate(QDate(1900, 1, 1));
  d->setSpecialValueText(QStringLiteral(" "));
  // A new QDateEdit does not stand at its minimum, so it is moved there to begin blank.
  d->setDate(d->minimumDate());
  return d;
}

// Turns the blank value into a null QDate, which callers test with isValid(). The minimum day
// itself, 1.1.1900, can therefore not be given as a real date.
QDate dateOf(const QDateEdit *d) { return d->date() == d->minimumDate() ? QDate() : d->date(); }

QLineEdit *numberEdit(const char *name, const QString &label) {
  auto *e = named(new QLineEdit, name, label);
  e->setMaxLength(3);
  // The validator limits typing to whole numbers from 0 to 999. The edit is its parent and deletes
  // it.
  e->setValidator(new QIntValidator(0, 999, e));
  e->setMaximumWidth(60);
  return e;
}

// The caller decides what an empty field means, because 0 is a number the user can type. With
// empty set to -1, a blank field gives -1 and a typed "0" gives 0. Text that is not a number
// counts as empty too.
int numberOf(const QLineEdit *e, int empty) {
  bool ok = false;
  const int n = e->text().trimmed().toInt(&ok);
  return ok ? n : empty;
}

QHBoxLayout *pair(QWidget *a, QWidget *b) {
  auto *h = new QHBoxLayout;
  h->addWidget(a);
  h->addWidget(new QLabel(QStringLiteral("-")));
  h->addWidget(b);
  h->addStretch();
  return h;
}

// A check list of a code table's rows (description shown, code kept), none checked.
QListWidget *checkList(db::Database &db, const char *table, const char *name, const QString &label) {
  auto *list = named(new QListWidget, name, label);
  for (const db::Row &r : db::Table(db, QString::fromLatin1(table)).range(QStringLiteral("Koodi"), {}, {})) {
    auto *item = new QListWidgetItem(
        r.text(QStringLiteral("Koodi")) + QStringLiteral("  ") + r.text(QStringLiteral("Selite")), list);
    // The row shows the code, two spaces and the description, so the bare code is kept separately
    // and checkedCodes() does not have to split the text.
    item->setData(Qt::UserRole, r.text(QStringLiteral("Koodi")));
    // Leaves out the selectable flag: rows cannot be highlighted, and the check mark is the only
    // sign of a choice.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  return list;
}

// Returns the codes in list order; with nothing ticked the list is empty.
QStringList checkedCodes(const QListWidget *list) {
  QStringList codes;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) codes << list->item(i)->data(Qt::UserRole).toString();
  return codes;
}

}  // namespace

// ---- the customer list ----

CustomerListWindow::CustomerListWindow(db::Database &db, ShowReport show, QWidget *parent)
    : ReportSelectionWindow(db, std::move(show), parent) {
  setObjectName(QStringLiteral("MdiCPrAsi"));
  setWindowTitle(QStringLiteral("Asiakasraportin tulostus"));
  auto *form = new QFormLayout;
  first_ = keyEdit("EdtEnsimmainen", QStringLiteral("Ensimmäinen tietue"));
  last_ = keyEdit("EdtViimeinen", QStringLiteral("Viimeinen tietue"));
  form->addRow(QStringLiteral("Ensimmäinen tietue"), first_);
  form->addRow(QStringLiteral("Viimeinen tietue"), last_);
  group_ = named(new QComboBox, "CBAsiakasryhma", QStringLiteral("Asiakasryhmä"));
  // The first row has no text and no data. While it is current, currentData() is an invalid
  // variant and the group code in the criteria becomes an empty string.
  group_->addItem(QString());
  for (const db::Row &r : db::Table(db, QStringLiteral("ASIRYHMA")).range(QStringLiteral("Koodi"), {}, {}))
    group_->addItem(r.text(QStringLiteral("Selite")), r.text(QStringLiteral("Koodi")));
  form->addRow(QStringLiteral("Asiakasryhmä"), group_);
  form->addRow(orderBox(orders_));
  finishLayout(form);
}

// The limits are passed on together with the order and are not compared with each other here.
reports::CustomerListCriteria CustomerListWindow::criteria() const {
  reports::CustomerListCriteria c;
  c.order = orderOf(orders_);
  c.range = {first_->text(), last_->text()};
  c.group = group_->currentData().toString();
  return c;
}

// Reads the fields at the moment of the call, so a changed selection takes effect in the next
// report without further steps.
reports::Report CustomerListWindow::makeReport() { return reports::BuildCustomerList(db_, criteria()); }

// ---- the class dialog ----

ClassSelectionDialog::ClassSelectionDialog(QList<CustomerClass> classes, const QString &selection, QWidget *parent)
    : QDialog(parent), classes_(std::move(classes)) {
  setObjectName(QStringLiteral("MdiCLuokitus"));
  setWindowTitle(QStringLiteral("Luokituksen valinta"));
  // The earlier choice is put into classes_ before the tree exists; showTicks() then draws it.
  // Each parsed pair must contain a semicolon between class code and item code, since p[1] is read
  // without a check.
  for (const QString &pair : reports::ParseClassSelection(selection)) {
    const QStringList p = pair.split(QLatin1Char(';'));
    classes_.tick(p[0], p[1], true);
  }
  tree_ = named(new QTreeWidget, "TreeLuokat", QStringLiteral("Luokitus"));
  tree_->setHeaderHidden(true);
  for (const CustomerClass &c : classes_.classes()) {
    auto *node = new QTreeWidgetItem(tree_, {c.text});
    node->setData(0, Qt::UserRole, c.code);
    // A class node is only a heading: without the checkable flag it cannot be ticked, and the
    // handler below skips nodes that have no parent.
    node->setFlags(Qt::ItemIsEnabled);
    for (const ClassItem &i : c.items) {
      auto *item = new QTreeWidgetItem(node, {i.text});
      item->setData(0, Qt::UserRole, i.code);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      // Gives screen readers a hint on items whose class allows just one choice, as the check
      // boxes look the same in both kinds of class.
      if (!c.multiple) item->setData(0, Qt::AccessibleDescriptionRole, QStringLiteral("valinta"));
    }
  }
  tree_->expandAll();
  // Called before the connection below is made. The items get their check boxes here, since a tree
  // item without a check state shows none.
  showTicks();
  // itemChanged comes both from the user's click and from setCheckState() in showTicks(). The
  // ticking_ flag lets only the first kind through; without it the redraw would call this handler
  // again for the items it changes. The click goes into classes_ first and the tree is then
  // redrawn from there.
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
    if (ticking_ || !item->parent()) return;
    classes_.tick(item->parent()->data(0, Qt::UserRole).toString(), item->data(0, Qt::UserRole).toString(),
                  item->checkState(0) == Qt::Checked);
    showTicks();  // a single-choice class keeps one item
  });
  auto *buttons = new QDialogButtonBox;
  auto *ok = named(buttons->addButton(QStringLiteral("Hyväksy"), QDialogButtonBox::AcceptRole), "BBtnHyvaksy",
                   QStringLiteral("Hyväksy"));
  auto *cancel = named(buttons->addButton(QStringLiteral("Keskeytä"), QDialogButtonBox::RejectRole), "BBtnKeskeyta",
                       QStringLiteral("Keskeytä"));
  Q_UNUSED(ok);
  Q_UNUSED(cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *lay = new QVBoxLayout(this);
  lay->addWidget(tree_);
  lay->addWidget(buttons);
  resize(420, 480);
}

// Copies the ticks from classes_ to the tree. It goes through all items, not just the clicked one,
// because a tick in a single-choice class can clear a sibling.
void ClassSelectionDialog::showTicks() {
  ticking_ = true;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem *node = tree_->topLevelItem(i);
    for (int j = 0; j < node->childCount(); ++j) {
      QTreeWidgetItem *item = node->child(j);
      const bool on = classes_.isTicked(node->data(0, Qt::UserRole).toString(), item->data(0, Qt::UserRole).toString());
      item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
  }
  ticking_ = false;
}

// Gives the choice only after the dialog was accepted. Otherwise the result is empty, and since
// the label window stores whatever it gets back, cancelling replaces an earlier choice with none.
QString ClassSelectionDialog::selection() const {
  if (result() != QDialog::Accepted) return {};
  QString out;
  // Each pair is followed by "#", the last one too, so two pairs come out as first#second#.
  // ParseClassSelection() has to understand this form, because the string is handed back to the
  // constructor when the dialog is opened again.
  for (const QString &pair : classes_.ticked()) out += pair + QLatin1Char('#');
  return out;
}

// ---- the label window ----

CustomerLabelWindow::CustomerLabelWindow(db::Database &db, reports::MailingSettings settings, QWidget *parent)
    : QWidget(parent), db_(db), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("MdiCPrAsiTarra"));
  setWindowTitle(QStringLiteral("Asiakastarrojen tulostus"));
  // Default way to ask for the classes; the owner may replace it. The classification is read anew
  // at each opening, so edits made to it in the meantime are seen.
  chooseClasses = [this](const QString &current) {
    ClassSelectionDialog dlg(Classification::read(db_), current, this);
    dlg.exec();
    return dlg.selection();
  };
  auto *columns = new QHBoxLayout;
  columns->addWidget(criteriaPage(), 1);
  columns->addWidget(outputPage(), 1);

  meter_ = named(new QProgressBar, "PBar", QStringLiteral("Eteneminen"));
  meter_->setValue(0);
  build_ = named(new QPushButton(QStringLiteral("&Muodosta")), "BtnMuodosta", QStringLiteral("Muodosta"));
  auto *close = named(new QPushButton(QStringLiteral("&Sulje")), "BtnSulje", QStringLiteral("Sulje"));
  connect(build_, &QPushButton::clicked, this, &CustomerLabelWindow::build);
  connect(close, &QPushButton::clicked, this, &CustomerLabelWindow::closeRequested);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(meter_, 1);
  buttons->addWidget(build_);
  buttons->addWidget(close);
  auto *lay = new QVBoxLayout(this);
  lay->addLayout(columns);
  lay->addLayout(buttons);
  // The first radio button was checked before its signal was connected, so nothing has set the
  // enabled state yet. The call needs fields from both pages and must come after both are built.
  cardStateChanged();
}

QWidget *CustomerLabelWindow::criteriaPage() {
  auto *page = new QWidget;
  auto *form = new QFormLayout(page);
  first_ = keyEdit("EdtEnsimmainen", QStringLiteral("Ensimmäinen tietue"));
  last_ = keyEdit("EdtViimeinen", QStringLiteral("Viimeinen tietue"));
  form->addRow(QStringLiteral("Ensimmäinen tietue"), first_);
  form->addRow(QStringLiteral("Viimeinen tietue"), last_);
  form->addRow(orderBox(orders_));
  remark_ = named(new QLineEdit, "EdtLisatieto", QStringLiteral("Asiakkaan lisätieto"));
  remark_->setMaxLength(40);
  form->addRow(QStringLiteral("Asiakkaan lisätieto"), remark_);
  groups_ = checkList(db_, "ASIRYHMA", "ChkLBAsiakasryhmat", QStringLiteral("Asiakasryhmät"));
  form->addRow(QStringLiteral("Asiakasryhmät"), groups_);
  places_ = checkList(db_, "PANIMI", "ChkLBPaikat", QStringLiteral("Paikat"));
  form->addRow(QStringLiteral("Paikat"), places_);

  classButton_ = named(new QPushButton(QStringLiteral("&Luokitus")), "BBtnLuokitus", QStringLiteral("Luokitus"));
  classLamp_ = named(new ThhALed, "LedLuokitus", QStringLiteral("Luokitusta ei ole valittu"));
  classLamp_->setBlink(false);
  classLamp_->TrueColor = Qt::red;
  // The lamp works in reverse: lit red means that no class is chosen. setClassSelection() keeps it
  // opposite to the text beside it.
  classLamp_->setValue(true);
  classText_ = named(new QLabel(QStringLiteral("Luokitus valittu")), "LblLuokitus", QStringLiteral("Luokitus valittu"));
  classText_->setVisible(false);
  auto *classRow = new QHBoxLayout;
  classRow->addWidget(classButton_);
  classRow->addWidget(classLamp_);
  classRow->addWidget(classText_);
  classRow->addStretch();
  // The row is wrapped in a widget because a layout cannot be hidden by itself.
  auto *classHolder = new QWidget;
  classHolder->setLayout(classRow);
  classRow->setContentsMargins(0, 0, 0, 0);
  // With no rows in the class table there is nothing to choose, and the button, lamp and text
  // disappear together.
  classHolder->setVisible(db::Table(db_, QStringLiteral("LUOKAT01")).count() > 0);
  form->addRow(classHolder);
  // The current choice is passed in so that the dialog can open with it ticked; the answer
  // replaces it whole.
  connect(classButton_, &QPushButton::clicked, this, [this] {
    if (chooseClasses) setClassSelection(chooseClasses(classSelection_));
  });
  return page;
}

QWidget *CustomerLabelWindow::outputPage() {
  auto *page = new QWidget;
  auto *form = new QFormLayout(page);
  auto *states = new QGroupBox(QStringLiteral("Tulostetaan"));
  auto *statesLay = new QVBoxLayout(states);
  // The order must match the CardState array in criteria(), which pairs button and state by index.
  // A new state has to be added at the same position in both, and the loops of five adjusted.
  const std::pair<const char *, QString> items[] = {{"RBKaikki", QStringLiteral("Kaikki")},
                                                    {"RBVoimassa", QStringLiteral("Voimassa olevat")},
                                                    {"RBVanhentuneet", QStringLiteral("Vanhentuneet")},
                                                    {"RBMaarakortit", QStringLiteral("Määräkortit")},
                                                    {"RBMolemmat", QStringLiteral("Voimassa ja vanhentuneet")}};
  for (int i = 0; i < 5; ++i) {
    states_[i] = named(new QRadioButton(items[i].second), items[i].first, items[i].second);
    statesLay->addWidget(states_[i]);
  }
  states_[0]->setChecked(true);
  // Connected once every field exists; the constructor sets the first state.
  for (QRadioButton *state : states_) connect(state, &QRadioButton::toggled, this, &CustomerLabelWindow::cardStateChanged);
  form->addRow(states);

  // The paired dates are meant to be filled both or neither; problem() refuses a half-filled pair.
  // The end of validity below is a single date and stands alone.
  lastFrom_ = optionalDate("EdtKaytyAlkaen", QStringLiteral("Viimeksi käyty"));
  lastTo_ = optionalDate("EdtKaytyAsti", QStringLiteral("Viimeksi käyty (asti)"));
  form->addRow(QStringLiteral("Viimeksi käyty"), pair(lastFrom_, lastTo_));
  notFrom_ = optionalDate("EdtEiKaytyAlkaen", QStringLiteral("Ei käyty ajalla"));
  notTo_ = optionalDate("EdtEiKaytyAsti", QStringLiteral("Ei käyty ajalla (asti)"));
  form->addRow(QStringLiteral("Ei käyty ajalla"), pair(notFrom_, notTo_));
  endsBy_ = optionalDate("EdtPaattyy", QStringLiteral("Voimassaolo päättyy"));
  form->addRow(QStringLiteral("Voimassaolo päättyy"), endsBy_);
  birthFrom_ = optionalDate("EdtSyntymaAlkaen", QStringLiteral("Syntymäpäivä"));
  birthTo_ = optionalDate("EdtSyntymaAsti", QStringLiteral("Syntymäpäivä (asti)"));
  form->addRow(QStringLiteral("Syntymäpäivä"), pair(birthFrom_, birthTo_));
  leftFrom_ = numberEdit("EdtJaljellaAlkaen", QStringLiteral("Määräkortilla jäljellä"));
  leftTo_ = numberEdit("EdtJaljellaAsti", QStringLiteral("Määräkortilla jäljellä (enintään)"));
  form->addRow(QStringLiteral("Määräkortilla jäljellä"), pair(leftFrom_, leftTo_));
  ageFrom_ = numberEdit("EdtIkaAlkaen", QStringLiteral("Ikä välillä"));
  ageTo_ = numberEdit("EdtIkaAsti", QStringLiteral("Ikä välillä (enintään)"));
  form->addRow(QStringLiteral("Ikä välillä"), pair(ageFrom_, ageTo_));
  groupName_ = named(new QLineEdit(QStringLiteral("Ryhma01")), "EdtRyhmanimi", QStringLiteral("Ryhmänimi"));
  groupName_->setMaxLength(35);
  form->addRow(QStringLiteral("Ryhmänimi"), groupName_);

  auto check = [&](const char *name, const QString &text, bool on) {
    auto *b = named(new QCheckBox(text), name, text);
    b->setChecked(on);
    return b;
  };
  letterFile_ = check("ChkBoxeKirje", QStringLiteral("eKirje -osoitetiedosto"), false);
  groupLetter_ = check("ChkBoxeKirjeRyhma", QStringLiteral("eKirje -ryhmäosoite"), false);
  labelFile_ = check("ChkBoxTiedostoon", QStringLiteral("Tiedostoon"), false);
  phone_ = check("ChkBoxPuhelin", QStringLiteral("Puhelinnro"), false);
  contact_ = check("ChkBoxYhtHlo", QStringLiteral("Yht.hlö"), true);
  email_ = check("ChkBoxEmail", QStringLiteral("e-mail osoitteisto"), false);
  address_ = check("ChkBoxOsoite", QStringLiteral("Osoitetieto oltava"), true);
  auto *boxes = new QGridLayout;
  const QList<QCheckBox *> all = {letterFile_, groupLetter_, labelFile_, phone_, contact_, email_, address_};
  // Two boxes to a row: index 3 lands in row 1, column 1, and index 6 alone in row 3, column 0.
  for (int i = 0; i < all.size(); ++i) boxes->addWidget(all[i], i / 2, i % 2);
  form->addRow(boxes);
  // Only these four choose an output. Phone, contact person and required address are options that
  // may be combined with one, so they are left out of the exclusion.
  for (QCheckBox *b : {letterFile_, groupLetter_, labelFile_, email_})
    connect(b, &QCheckBox::toggled, this, [this, b](bool on) {
      // Switching a box off does nothing further. This also stops the chain when outputChecked()
      // unchecks the others, and it lets the user leave all four off.
      if (on) outputChecked(b);
    });
  return page;
}

// Looks a box up by object name, for example "ChkBoxTiedostoon". The result is null when no check
// box has that name.
QCheckBox *CustomerLabelWindow::box(const char *objectName) const {
  return findChild<QCheckBox *>(QString::fromLatin1(objectName));
}

// "Kaikki" takes every customer whatever the cards: the places and the card dates do not apply.
void CustomerLabelWindow::cardStateChanged() {
  // A change of radio button toggles two buttons, so this can run twice. The outcome depends only
  // on the first button's state, and the last run leaves the right setting. Disabled fields keep
  // their contents and come back when another state is chosen.
  const bool cards = !states_[0]->isChecked();
  for (QWidget *w : std::initializer_list<QWidget *>{places_, lastFrom_, lastTo_, notFrom_, notTo_, endsBy_})
    w->setEnabled(cards);
}

// The output boxes exclude each other; the phone goes only to the plain file.
void CustomerLabelWindow::outputChecked(QCheckBox *box) {
  if (box == labelFile_) {
    letterFile_->setChecked(false);
    groupLetter_->setChecked(false);
    phone_->setEnabled(true);
    return;
  }
  for (QCheckBox *other : {letterFile_, groupLetter_, labelFile_, email_})
    if (other != box) other->setChecked(false);
  // Unchecked as well as disabled, so a phone tick from an earlier file choice does not return
  // when the plain file is chosen again.
  phone_->setChecked(false);
  phone_->setEnabled(false);
}

// Whether classes are chosen is judged from the parsed pairs and not from the raw string, so a
// string that yields no pairs shows as no choice.
void CustomerLabelWindow::setClassSelection(const QString &selection) {
  classSelection_ = selection;
  const bool chosen = !reports::ParseClassSelection(selection).isEmpty();
  classLamp_->setValue(!chosen);
  classText_->setVisible(chosen);
}

reports::LabelCriteria CustomerLabelWindow::criteria() const {
  reports::LabelCriteria c;
  c.order = orderOf(orders_);
  c.range = {first_->text(), last_->text()};
  // The e-mail box has two effects: it selects the output in outputs(), and here it also narrows
  // the customers to be picked.
  c.emailRequired = email_->isChecked();
  c.classes = reports::ParseClassSelection(classSelection_);
  c.groups = checkedCodes(groups_);
  c.remark = remark_->text();
  c.addressRequired = address_->isChecked();
  c.birthday = {dateOf(birthFrom_), dateOf(birthTo_)};
  // An empty age goes on as 0 for both limits. problem() reads an empty upper age as 999 instead,
  // but only for its own comparison.
  c.ageFrom = numberOf(ageFrom_, 0);
  c.ageTo = numberOf(ageTo_, 0);
  const CardState states[] = {CardState::All, CardState::Valid, CardState::Expired, CardState::CountCards,
                              CardState::ValidAndExpired};
  for (int i = 0; i < 5; ++i)
    if (states_[i]->isChecked()) c.cards = states[i];
  // Covers the fields that cardStateChanged() disables. For "Kaikki" they may still hold old
  // values, which must not limit the selection, so the struct keeps its defaults.
  if (c.cards != CardState::All) {
    c.places = checkedCodes(places_);
    c.endsBy = dateOf(endsBy_);
    c.lastVisit = {dateOf(lastFrom_), dateOf(lastTo_)};
    c.notVisited = {dateOf(notFrom_), dateOf(notTo_)};
  }
  // Empty is -1 here because 0 is a meaningful limit: typing 0 in both fields asks for cards with
  // nothing left. These two are passed on whatever the card state.
  c.leftFrom = numberOf(leftFrom_, -1);
  c.leftTo = numberOf(leftTo_, -1);
  c.contactPerson = contact_->isChecked();
  return c;
}

reports::MailingOutputs CustomerLabelWindow::outputs() const {
  reports::MailingOutputs o;
  o.labelFile = labelFile_->isChecked();
  // The tick counts only while the box is enabled, so a disabled phone box cannot add numbers to
  // the output.
  o.phone = phone_->isChecked() && phone_->isEnabled();
  o.letterFile = letterFile_->isChecked();
  o.groupLetter = groupLetter_->isChecked();
  o.email = email_->isChecked();
  o.groupName = groupName_->text().trimmed();
  return o;
}

// Returns the message for the first check that fails, or an empty string when the build may go on.
// Each check treats blank fields as missing, using the same helpers as criteria().
QString CustomerLabelWindow::problem() const {
  // True when exactly one of the two dates is filled; both blank and both filled pass.
  auto half = [](const QDateEdit *a, const QDateEdit *b) { return dateOf(a).isValid() != dateOf(b).isValid(); };
  if (half(birthFrom_, birthTo_)) return QStringLiteral("Anna syntymäpäivälle molemmat päivät.");
  // A half-filled visit pair matters only when card dates are used at all; with "Kaikki"
  // criteria() leaves them out.
  if (!states_[0]->isChecked() && (half(lastFrom_, lastTo_) || half(notFrom_, notTo_)))
    return QStringLiteral("Anna käyntipäiville molemmat päivät.");
  // Compares only pairs with both dates present. The same day at both ends passes as a range of
  // one day.
  for (const auto &[a, b] : {std::pair{lastFrom_, lastTo_}, std::pair{notFrom_, notTo_}})
    if (dateOf(a).isValid() && dateOf(b).isValid() && dateOf(a) > dateOf(b))
      return QStringLiteral("Alkupäivä on loppupäivän jälkeen.");
  if (numberOf(ageFrom_, 0) > numberOf(ageTo_, 999)) return QStringLiteral("Ikävälin alku on lopun jälkeen.");
  return {};
}

void CustomerLabelWindow::build() {
  const QString why = problem();
  if (!why.isEmpty()) {
    // Unlike in some windows, inform has no default here; if the owner has not set it, the build
    // stops without a message.
    if (inform) inform(why);
    return;
  }
  build_->setEnabled(false);
  meter_->setValue(0);
  const QList<reports::LabelAddress> selected = reports::SelectLabelCustomers(db_, criteria(), Clock::today(),
                                                                              [this](int done, int all) {
                                                                                // The maximum is kept at 1 or more, because a
                                                                                // progress bar whose minimum and maximum are both 0
                                                                                // shows a busy animation instead of a value.
                                                                                meter_->setMaximum(qMax(all, 1));
                                                                                meter_->setValue(done);
                                                                              });
  // Leaves the meter full after the selection, even if it found nobody or reported no progress.
  meter_->setMaximum(1);
  meter_->setValue(1);
  const reports::MailingOutputs o = outputs();
  // Without an output box the selection goes to the screen as a label sheet, and no files are
  // written.
  if (!o.any()) {
    build_->setEnabled(true);
    if (showReport) showReport(reports::LabelSheet(db_, selected));
    return;
  }
  const reports::MailingResult result = reports::WriteMailingFiles(db_, selected, o, settings_);
  build_->setEnabled(true);
  // Notes and files are handled independently: a run can report remarks and still open a file.
  // When several files were written, only the last one is opened.
  if (!result.notes.isEmpty() && inform) inform(result.notes.join(QLatin1Char('\n')));
  if (!result.files.isEmpty() && viewFile) viewFile(result.files.last());
}

}  // namespace porvali
