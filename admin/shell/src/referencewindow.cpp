/*
 * Finds a card, creates and edits bank references for its places, prints them as slips and follows
 * the payments applied to them. A card found by fetchCard() goes to showCard(), which fills the
 * places and the references; the selected reference then fills its rows and payments, and the
 * current payment fills the applied rows. fetched_ holds the card on screen, and the places and
 * references are read for its short number. After a change the affected grids are read again from
 * book_ instead of being patched. The handlers that fetch a card or change data run inside
 * guarded(), which turns an exception into a message.
 */
#include "referencewindow.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "database.h"
#include "lastswipe.h"
#include "lookup.h"
#include "msgdialog.h"

namespace porvali {

using bank::Cents;

namespace {

// An invalid date gives an empty cell; 5 March 2024 gives "5.3.2024", without leading zeros.
QString day(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("d.M.yyyy")) : QString(); }

QTableWidget *grid(const QStringList &headers, QWidget *parent) {
  auto *g = new QTableWidget(0, headers.size(), parent);
  g->setHorizontalHeaderLabels(headers);
  g->verticalHeader()->hide();
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Editing is off for every grid made here; referencePage() turns it on again for the reference
  // rows.
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->horizontalHeader()->setStretchLastSection(true);
  return g;
}

// The edit flag is kept per cell, so a grid with edit triggers still refuses typing in the cells
// made without `editable`.
QTableWidgetItem *cell(const QString &text, bool editable = false) {
  auto *item = new QTableWidgetItem(text);
  if (editable) item->setBackground(QColor(255, 255, 200));  // the columns that can be typed in
  else item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// A read-only edit with its label as its accessible name.
QLineEdit *shown(QFormLayout *form, const QString &label) {
  auto *e = new QLineEdit;
  e->setReadOnly(true);
  e->setAccessibleName(label);
  form->addRow(label, e);
  return e;
}

// "12,50" or "12.50" as cents; nullopt for an empty text; *ok false for nonsense
// or a negative price.
std::optional<Cents> typedMoney(const QString &text, bool *ok) {
  *ok = true;
  // Empty leaves *ok true: the caller stores "no price", which is different from a price of 0 and
  // from a typing error.
  if (text.trimmed().isEmpty()) return std::nullopt;
  const std::optional<cardrules::Money> m = cardrules::Money::parse(text);
  // Zero passes this test, so "0" is a valid price of 0 cents while "-1" is refused.
  if (!m || *m < cardrules::Money()) {
    *ok = false;
    return std::nullopt;
  }
  return m->cents();
}

}  // namespace

// The page functions create the edits and grids, so they must run before the connections below and
// before clear(), which touches nearly all of them. The confirm, inform and searchCard hooks get
// their defaults here and can be replaced after construction.
ReferenceWindow::ReferenceWindow(db::Database &db, const QString &accountSeries, CardNumberSettings cardRule,
                                 QString lastCardKey, bool showPin, QWidget *parent)
    : QWidget(parent),
      db_(db),
      book_(db, accountSeries),
      cardRule_(std::move(cardRule)),
      lastCardKey_(std::move(lastCardKey)) {
  setWindowTitle(QStringLiteral("Viitesiirtojen määrittely"));
  setObjectName(QStringLiteral("TMdiCViitesiirrotMaarittely"));
  confirm = [this](const QString &q) { return ShowMessageDialog(q, this); };
  inform = [this](const QString &t) { QMessageBox::information(this, windowTitle(), t); };
  // Returns the short number of the chosen card, or an empty text when the dialog is cancelled;
  // the button handler takes empty as "do nothing".
  searchCard = [this] {
    LookUpSetup setup = CardLookUp(db_, QStringLiteral("KorttiNro"));
    setup.caption = QStringLiteral("Kortihaku");
    setup.returnFields = {QStringLiteral("KorttiLyh")};
    setup.width = 560;
    LookUpDialog dlg(setup);
    return dlg.execute(this) ? dlg.returnValue(0) : QString();
  };

  auto *tools = new QHBoxLayout;
  search_ = new QPushButton(QStringLiteral("&Haku"));
  lastSwiped_ = new QPushButton(QStringLiteral("&Vedetty"));
  new_ = new QPushButton(QStringLiteral("&Uusi"));
  close_ = new QPushButton(QStringLiteral("&Sulje"));
  for (QPushButton *b : {search_, lastSwiped_, new_, close_}) tools->addWidget(b);
  tools->addStretch();
  pages_ = new QTabWidget;
  pages_->addTab(cardPage(), QStringLiteral("&Korttitiedot"));
  pages_->addTab(referencePage(), QStringLiteral("&Viitesiirrot"));
  pages_->addTab(followUpPage(), QStringLiteral("&Seuranta"));
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addWidget(pages_);
  // The PIN edit is filled by showCard() even when hidden; showPin affects just its visibility.
  pin_->setVisible(showPin);
  // Hiding a field leaves its form label in place, so the label is hidden too. The lookup relies
  // on cardPage() giving the left form to a widget of its own: pin_'s parent is then that widget,
  // and its layout is the form. With the form nested straight into the column layout the cast
  // would give null.
  if (auto *label = qobject_cast<QFormLayout *>(pin_->parentWidget()->layout())->labelForField(pin_))
    label->setVisible(showPin);

  // The dialog runs outside guarded(); the fetch that follows a choice runs inside it.
  connect(search_, &QPushButton::clicked, this, [this] {
    const QString chosen = searchCard ? searchCard() : QString();
    if (!chosen.isEmpty()) guarded([&] { fetchCard(chosen); });
  });
  connect(lastSwiped_, &QPushButton::clicked, this, [this] { guarded([this] { fetchLastSwiped(); }); });
  connect(new_, &QPushButton::clicked, this, &ReferenceWindow::clear);
  connect(close_, &QPushButton::clicked, this, &ReferenceWindow::closeRequested);
  // The search belongs to the card page, which is page 0; the button is disabled on the others.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) { search_->setEnabled(page == 0); });
  // editingFinished comes both on Enter and when the focus leaves. The test on fetched_ keeps a
  // card already on screen from being fetched again each time the field loses focus.
  connect(card_, &QLineEdit::editingFinished, this, [this] {
    if (!fetched_ && !card_->text().trimmed().isEmpty()) guarded([this] { fetchCard(card_->text().trimmed()); });
  });
  // Comes last, since it empties the widgets made above and moves the focus to the card field.
  clear();
}

// Lays out the card's own data on the left and its company's on the right. card_ is the one edit
// that accepts typing; the others are read-only and are filled by showCard().
QWidget *ReferenceWindow::cardPage() {
  auto *page = new QWidget;
  auto *columns = new QHBoxLayout(page);
  auto *left = new QFormLayout;
  card_ = new QLineEdit;
  card_->setMaxLength(16);
  card_->setAccessibleName(QStringLiteral("Kortti"));
  left->addRow(QStringLiteral("Kortti"), card_);
  short_ = shown(left, QStringLiteral("Lyhytnumero"));
  customer_ = shown(left, QStringLiteral("Asiakas"));
  name_ = shown(left, QStringLiteral("Nimi"));
  group_ = shown(left, QStringLiteral("Ryhmä"));
  remarks_ = shown(left, QStringLiteral("Huomioitavaa"));
  pin_ = shown(left, QStringLiteral("Pin-Koodi"));
  auto *right = new QFormLayout;
  company_ = shown(right, QStringLiteral("Yritys"));
  companyName_ = shown(right, QStringLiteral("Yrityksen nimi"));
  companyGroup_ = shown(right, QStringLiteral("Yrityksen ryhmä"));
  companyRemarks_ = shown(right, QStringLiteral("Yrityksen huomioitavaa"));
  // Each form gets its own widget, which becomes the parent of its edits; the constructor depends
  // on this when it looks up the PIN label.
  auto *leftBox = new QWidget;
  leftBox->setLayout(left);
  auto *rightBox = new QWidget;
  rightBox->setLayout(right);
  columns->addWidget(leftBox, 1);
  columns->addWidget(rightBox, 1);
  return page;
}

// Builds the places grid above, with the references and their rows side by side below it.
// Double-clicks carry the direct actions: a place adds a row to the selected reference, a
// reference is removed, and a row is removed when one of its first two columns is hit.
QWidget *ReferenceWindow::referencePage() {
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  auto *placesBox = new QGroupBox(QStringLiteral("Valitse paikat viitesiirrolle"));
  places_ = grid({QStringLiteral("Paikka"), QStringLiteral("Tyyppi"), QStringLiteral("Voim.alkaen"),
                  QStringLiteral("Voim.asti"), QStringLiteral("Jäljellä")},
                 placesBox);
  // Several places can be selected by plain clicks, because newReference() puts all the selected
  // ones into one reference.
  places_->setSelectionMode(QAbstractItemView::MultiSelection);
  places_->setAccessibleName(placesBox->title());
  (new QVBoxLayout(placesBox))->addWidget(places_);
  auto *lower = new QHBoxLayout;
  auto *refsBox = new QGroupBox(QStringLiteral("Viitesiirrot"));
  refs_ = grid({QStringLiteral("Viitenumero"), QStringLiteral("Luontipäivä"), QStringLiteral("Tulostuspäivä")}, refsBox);
  refs_->setSelectionMode(QAbstractItemView::SingleSelection);
  refs_->setAccessibleName(refsBox->title());
  (new QVBoxLayout(refsBox))->addWidget(refs_);
  auto *rowsBox = new QGroupBox(QStringLiteral("Viitesiirron rivit"));
  rows_ = grid({QStringLiteral("Rivi"), QStringLiteral("Paikka"), QStringLiteral("Määrä"), QStringLiteral("Hinta")},
               rowsBox);
  rows_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Opens the grid for typing; which cells accept it is decided by the flags that cell() sets in
  // fillRows(), so the row number and the place stay fixed.
  rows_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
  rows_->setAccessibleName(rowsBox->title());
  (new QVBoxLayout(rowsBox))->addWidget(rows_);
  lower->addWidget(refsBox, 1);
  lower->addWidget(rowsBox, 1);
  auto *buttons = new QHBoxLayout;
  auto *newRef = new QPushButton(QStringLiteral("&Uusi viite"));
  auto *printButton = new QPushButton(QStringLiteral("&Tulosta viitesiirto"));
  buttons->addWidget(newRef);
  buttons->addWidget(printButton);
  buttons->addStretch();
  layout->addWidget(placesBox, 1);
  layout->addLayout(lower, 1);
  layout->addLayout(buttons);

  connect(newRef, &QPushButton::clicked, this, [this] { guarded([this] { newReference(); }); });
  connect(printButton, &QPushButton::clicked, this, [this] { guarded([this] { print(); }); });
  connect(places_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { guarded([&] { addRowForPlace(row); }); });
  connect(refs_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { guarded([&] { removeReferenceAt(row); }); });
  // Rows and payments both depend on the selected reference, so a new selection refills the two
  // together; fillPayments() goes on to the applied rows.
  connect(refs_, &QTableWidget::itemSelectionChanged, this, [this] {
    fillRows();
    fillPayments();
  });
  connect(rows_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column < 2) guarded([&] { removeRowAt(row); });  // "Määrä" and "Hinta" are typed in instead
  });
  // cellChanged also comes when the program sets an item. filling_ is true while fillRows() works,
  // so its own writes are not stored back as edits.
  connect(rows_, &QTableWidget::cellChanged, this, [this](int row, int column) {
    if (!filling_) guarded([&] { rowEdited(row, column); });
  });
  return page;
}

// Builds the follow-up page: payments above, and below them the rows applied from the current
// payment. Nothing here can be edited.
QWidget *ReferenceWindow::followUpPage() {
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  auto *paidBox = new QGroupBox(QStringLiteral("Puretut viitteet"));
  payments_ = grid({QStringLiteral("Viitenumero"), QStringLiteral("Arkistotunnus"), QStringLiteral("Kirjauspäivä"),
                    QStringLiteral("Summa"), QStringLiteral("Saldo")},
                   paidBox);
  payments_->setSelectionMode(QAbstractItemView::SingleSelection);
  payments_->setAccessibleName(paidBox->title());
  (new QVBoxLayout(paidBox))->addWidget(payments_);
  auto *rowsBox = new QGroupBox(QStringLiteral("Viitteeseen kohdistetut käsittelytoiminnot"));
  applied_ = grid({QStringLiteral("Rivi"), QStringLiteral("Paikka"), QStringLiteral("Määrä"), QStringLiteral("Summa"),
                   QStringLiteral("Voim.alkaen"), QStringLiteral("Voim.saakka"), QStringLiteral("Jäljellä")},
                  rowsBox);
  applied_->setAccessibleName(rowsBox->title());
  (new QVBoxLayout(rowsBox))->addWidget(applied_);
  layout->addWidget(paidBox, 1);
  layout->addWidget(rowsBox, 1);
  connect(payments_, &QTableWidget::itemSelectionChanged, this, &ReferenceWindow::fillApplied);
  return page;
}

// Runs one user action and shows the text of a std::exception instead of letting it escape into
// Qt's event loop. The steps of the action after the throwing one are skipped, so the screen keeps
// what it showed at that moment.
void ReferenceWindow::guarded(const std::function<void()> &action) {
  try {
    action();
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
  }
}

// Tries the text first as it was typed, as a short number, and then with the short number that
// TypedCardKeys() derives under cardRule_. The full card number joins the second try only when the
// text was recognised as the KorttiNro field. Returns true when a card was found and shown.
bool ReferenceWindow::fetchCard(const QString &typed) {
  const std::optional<TypedCard> t = TypedCardKeys(typed, cardRule_);
  // Text that yields no card keys leaves the window as it is.
  if (!t) return false;
  std::optional<bank::ReferenceCard> c = book_.card(typed, QString());
  if (!c) c = book_.card(t->shortNumber, t->field == QLatin1String("KorttiNro") ? t->value : QString());
  if (!c) {
    // An unknown card still shows the short number derived from the text; the other fields are not
    // touched.
    short_->setText(t->shortNumber);
    return false;
  }
  showCard(*c);
  return true;
}

// Shows the card swiped last, read under lastCardKey_. When there is no short number, or no card
// is found for it, the swiped number goes into the card field for the user to continue from.
void ReferenceWindow::fetchLastSwiped() {
  const admin::LastSwipe last = admin::readLastSwipe(db_, lastCardKey_);
  if (last.shortNumber.isEmpty() || !fetchCard(last.shortNumber)) {
    // A number the user has already typed is not overwritten.
    if (card_->text().isEmpty()) {
      card_->setText(last.cardNumber);
      // With the focus in the field, Enter or leaving it starts an ordinary fetch through
      // editingFinished.
      card_->setFocus();
    }
  }
}

void ReferenceWindow::showCard(const bank::ReferenceCard &c) {
  // Set before the fills at the end, since fillPlaces() and fillReferences() read the card from
  // here.
  fetched_ = c;
  card_->setText(c.cardNumber);
  // The number is locked while its card is shown, so it can't differ from the data beside it;
  // clear() unlocks it.
  card_->setReadOnly(true);
  short_->setText(c.cardShort);
  customer_->setText(c.customerNo);
  name_->setText(c.name);
  group_->setText(c.groupName);
  remarks_->setText(c.remarks);
  company_->setText(c.companyNo);
  companyName_->setText(c.companyName);
  companyGroup_->setText(c.companyGroupName);
  companyRemarks_->setText(c.companyRemarks);
  pin_->setText(c.pin);
  // Disabled until clear(), so a swipe is not fetched over the card on screen.
  lastSwiped_->setEnabled(false);
  fillPlaces();
  fillReferences();
}

// Returns the window to its starting state: no card, empty grids, and the card field and "Vedetty"
// usable again. The constructor uses it for the first state too.
void ReferenceWindow::clear() {
  fetched_.reset();
  for (QLineEdit *e :
       {card_, short_, customer_, name_, group_, remarks_, company_, companyName_, companyGroup_, companyRemarks_, pin_})
    e->clear();
  card_->setReadOnly(false);
  lastSwiped_->setEnabled(true);
  for (QTableWidget *g : {places_, refs_, rows_, payments_, applied_}) g->setRowCount(0);
  // Emptied together with its grid, as a place is found by its row number.
  placeList_.clear();
  // The card field is on the first page, so that page must be in front before the field takes the
  // focus.
  pages_->setCurrentIndex(0);
  card_->setFocus();
}

// Keeps placeList_ and the grid in the same order: grid row 2 is placeList_[2]. newReference() and
// addRowForPlace() depend on this, so sorting the grid alone would make them act on the wrong
// places.
void ReferenceWindow::fillPlaces() {
  placeList_ = fetched_ ? book_.places(fetched_->cardShort) : QList<bank::CardPlace>();
  places_->setRowCount(placeList_.size());
  for (int i = 0; i < placeList_.size(); ++i) {
    const bank::CardPlace &p = placeList_[i];
    // The name is for display, with the place's own value when it has none; the actions take the
    // value from placeList_, not from this cell.
    places_->setItem(i, 0, cell(p.placeName.isEmpty() ? p.place : p.placeName));
    places_->setItem(i, 1, cell(p.typeName()));
    places_->setItem(i, 2, cell(day(p.from)));
    places_->setItem(i, 3, cell(day(p.until)));
    places_->setItem(i, 4, cell(QString::number(p.left)));
  }
  places_->resizeColumnsToContents();
}

// Reads the card's references and selects the one numbered `select`, or the first when there is no
// match. Without a card the grid is emptied.
void ReferenceWindow::fillReferences(const QString &select) {
  const QList<bank::ReferenceInfo> list = fetched_ ? book_.references(fetched_->cardShort) : QList<bank::ReferenceInfo>();
  // Blocked so that resizing and selecting don't refill the rows and payments along the way; both
  // are filled once at the end.
  refs_->blockSignals(true);
  refs_->setRowCount(list.size());
  // With three references and `select` equal to the third, chosen goes from 0 to 2. With an empty
  // list it stays -1 and nothing is selected.
  int chosen = list.isEmpty() ? -1 : 0;
  for (int i = 0; i < list.size(); ++i) {
    refs_->setItem(i, 0, cell(list[i].number));
    refs_->setItem(i, 1, cell(day(list[i].created)));
    refs_->setItem(i, 2, cell(day(list[i].printed)));
    if (list[i].number == select) chosen = i;
  }
  refs_->resizeColumnsToContents();
  if (chosen >= 0) refs_->selectRow(chosen);
  refs_->blockSignals(false);
  // Called by hand because the selection signal was blocked. This also empties both grids when no
  // reference is left.
  fillRows();
  fillPayments();
}

// The selected reference's number, or empty when there is none. A table can keep a current row
// after its selection is gone, so the cell must be selected as well.
QString ReferenceWindow::currentReference() const {
  const int row = refs_->currentRow();
  return row >= 0 && refs_->item(row, 0) && refs_->item(row, 0)->isSelected() ? refs_->item(row, 0)->text() : QString();
}

void ReferenceWindow::fillRows() {
  // Must be set before the first setItem(), which raises cellChanged; otherwise filling the grid
  // would run rowEdited().
  filling_ = true;
  const QList<bank::ReferenceRow> list = currentReference().isEmpty() ? QList<bank::ReferenceRow>()
                                                                      : book_.rows(currentReference());
  rows_->setRowCount(list.size());
  for (int i = 0; i < list.size(); ++i) {
    const bank::ReferenceRow &r = list[i];
    rows_->setItem(i, 0, cell(QString::number(r.rowNo)));
    rows_->setItem(i, 1, cell(r.placeName.isEmpty() ? r.place : r.placeName));
    rows_->setItem(i, 2, cell(QString::number(r.quantity), true));
    // A missing price becomes an empty cell, which typedMoney() reads back as no price. The text
    // shown for a price must also be readable by typedMoney(), because editing the quantity parses
    // this cell again.
    rows_->setItem(i, 3, cell(r.price ? bank::SlipMoney(*r.price) : QString(), true));
  }
  rows_->resizeColumnsToContents();
  filling_ = false;
}

// Stores an edited quantity or price. Both cells are read whichever one changed, as setRow() takes
// the two together: "3" and "12,50" store 3 and 1250 cents, while "3" and an empty price store 3
// with no price.
void ReferenceWindow::rowEdited(int row, int column) {
  if (column < 2 || currentReference().isEmpty()) return;
  // The stored row number comes from the first column; it need not match the position in the grid.
  const int rowNo = rows_->item(row, 0)->text().toInt();
  bool qtyOk = false, priceOk = false;
  const int quantity = rows_->item(row, 2)->text().trimmed().toInt(&qtyOk);
  const std::optional<Cents> price = typedMoney(rows_->item(row, 3)->text(), &priceOk);
  // A quantity of 0 is accepted. A negative quantity, or text that is no number in either cell,
  // stores nothing.
  if (qtyOk && quantity >= 0 && priceOk) book_.setRow(currentReference(), rowNo, quantity, price);
  fillRows();  // a typing error shows the stored value again
}

// Lists the payments applied to the selected reference and makes the first one current.
void ReferenceWindow::fillPayments() {
  const QString ref = currentReference();
  const QList<bank::AppliedPayment> list = ref.isEmpty() ? QList<bank::AppliedPayment>() : book_.payments(ref);
  // As in fillReferences(), the signal is held back and the dependent grid is filled once, at the
  // end.
  payments_->blockSignals(true);
  payments_->setRowCount(list.size());
  for (int i = 0; i < list.size(); ++i) {
    payments_->setItem(i, 0, cell(ref));
    payments_->setItem(i, 1, cell(list[i].archive));
    payments_->setItem(i, 2, cell(day(list[i].booked)));
    payments_->setItem(i, 3, cell(bank::SlipMoney(list[i].amount)));
    // A payment without a balance gets an empty cell, not a zero.
    payments_->setItem(i, 4, cell(list[i].saldo ? bank::SlipMoney(*list[i].saldo) : QString()));
  }
  payments_->resizeColumnsToContents();
  if (!list.isEmpty()) payments_->selectRow(0);
  payments_->blockSignals(false);
  fillApplied();
}

void ReferenceWindow::fillApplied() {
  const int row = payments_->currentRow();
  const QString ref = currentReference();
  QList<bank::AppliedRow> list;
  // The archive text in column 1 of the payments grid, together with the reference, picks the
  // applied rows, so moving that column means changing this line. With no current payment the list
  // stays empty and the grid is cleared.
  if (row >= 0 && !ref.isEmpty()) list = book_.appliedRows(ref, payments_->item(row, 1)->text());
  applied_->setRowCount(list.size());
  for (int i = 0; i < list.size(); ++i) {
    const bank::AppliedRow &a = list[i];
    applied_->setItem(i, 0, cell(QString::number(a.rowNo)));
    applied_->setItem(i, 1, cell(a.placeName.isEmpty() ? a.place : a.placeName));
    applied_->setItem(i, 2, cell(QString::number(a.quantity)));
    applied_->setItem(i, 3, cell(bank::SlipMoney(a.price)));
    applied_->setItem(i, 4, cell(day(a.from)));
    applied_->setItem(i, 5, cell(day(a.until)));
    applied_->setItem(i, 6, cell(a.left ? QString::number(*a.left) : QString()));
  }
  applied_->resizeColumnsToContents();
}

// Makes one reference for the card from the places selected in the grid, then shows it as the
// selected one.
void ReferenceWindow::newReference() {
  if (!fetched_) return;
  QStringList chosen;
  // In the order they were selected.
  for (const QModelIndex &i : places_->selectionModel()->selectedRows())
    if (i.row() < placeList_.size()) chosen << placeList_[i.row()].place;
  const std::optional<QString> made = book_.create(fetched_->cardShort, fetched_->customerNo, chosen);
  // No value means that no reference number was free; the selection is kept in that case.
  if (!made) {
    inform(bank::kNoFreeReference);
    return;
  }
  places_->clearSelection();
  fillReferences(*made);
}

// Adds the double-clicked place as a row of the selected reference. The places selection is
// cleared afterwards, since a double-click also changes it and the place would otherwise be picked
// up by the next new reference.
void ReferenceWindow::addRowForPlace(int placeRow) {
  if (!fetched_ || placeRow < 0 || placeRow >= placeList_.size()) return;
  const QString ref = currentReference();
  if (ref.isEmpty()) {
    inform(bank::kChooseReferenceFirst);
    return;
  }
  book_.addRow(ref, placeList_[placeRow].place);
  places_->clearSelection();
  fillRows();
}

// Acts on the given grid row, which need not be the selected one. After the removal the first
// remaining reference becomes selected, as no number is passed on.
void ReferenceWindow::removeReferenceAt(int row) {
  if (row < 0 || row >= refs_->rowCount()) return;
  const QString ref = refs_->item(row, 0)->text();
  if (!confirm(QStringLiteral("Poistetaanko viite |") + ref + QStringLiteral(" ?"))) return;
  book_.remove(ref);
  fillReferences();
}

void ReferenceWindow::removeRowAt(int row) {
  const QString ref = currentReference();
  if (ref.isEmpty() || row < 0 || row >= rows_->rowCount()) return;
  // Read before the question and used for the removal, so the row named in the question is the one
  // removed.
  const QString rowNo = rows_->item(row, 0)->text();
  if (!confirm(QStringLiteral("Poistetaanko viitteen rivi |") + ref + QStringLiteral(" / ") + rowNo + QStringLiteral(" |") +
               rows_->item(row, 1)->text() + QStringLiteral(" ?")))
    return;
  book_.removeRow(ref, rowNo.toInt());
  fillRows();
}

void ReferenceWindow::print() {
  const QString ref = currentReference();
  if (ref.isEmpty()) {
    inform(bank::kChooseReferenceToPrint);
    return;
  }
  // Marked before the slip and the list are read, so both reads come after the change.
  book_.markPrinted(ref, fetched_ ? fetched_->customerNo : QString());
  const std::optional<bank::Slip> slip = bank::ReadSlip(db_, ref);
  // Reads the list again, including the print dates, and keeps the same reference selected.
  fillReferences(ref);
  // printSlip has no default here, and calling an empty std::function throws, so it is tested
  // first.
  if (slip && printSlip) printSlip(*slip);
}

}  // namespace porvali
