/*
 * Runs searchable look-ups from a LookUpSetup. LookUpDialog opens a LookUpWindow and calls its
 * setup(), and when the form ends, finish() copies the order, value and return fields out before
 * the form is deleted. Inside the window a change of search text or order leads to search(), which
 * refills the grid and then the detail grid if there is one. RowGrid adds paging in both
 * directions to the table view, and CodeTable reads a table straight into string lists without a
 * window.
 */
#include "lookup.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "columns.h"
#include "texthelpers.h"

namespace porvali {
namespace {

namespace ASIAKAS = db::ASIAKAS;
namespace KORTTI = db::KORTTI;

QStringList fieldsOf(const QList<LookUpColumn> &columns) {
  QStringList out;
  for (const LookUpColumn &c : columns) out << c.field;
  return out;
}

// Gives one title for each column in the same order as fieldsOf, since the two lists are passed to
// the model together.
QStringList titlesOf(const QList<LookUpColumn> &columns) {
  QStringList out;
  for (const LookUpColumn &c : columns) out << (c.title.isEmpty() ? c.field : c.title);
  return out;
}

}  // namespace

RowGrid::RowGrid(QWidget *parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setStretchLastSection(true);
}

QString RowGrid::text(int row, int column) const {
  return model() ? model()->index(row, column).data().toString() : QString();
}

QString RowGrid::headerText(int column) const {
  return model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
}

void RowGrid::setCurrentCell(int row, int column) {
  if (model()) setCurrentIndex(model()->index(row, column));
}

void RowGrid::mouseReleaseEvent(QMouseEvent *e) {
  QTableView::mouseReleaseEvent(e);
  if (e->button() == Qt::RightButton) emit rightMouseClick(e->position().toPoint());
}

// Null for any other kind of model; the paging code then falls back to plain table view behaviour.
RowTableModel *RowGrid::rows() const { return qobject_cast<RowTableModel *>(model()); }

void RowGrid::fetchEarlier() {
  RowTableModel *m = rows();
  if (!m || !m->canFetchEarlier()) return;
  // The top row is noted before the fetch because the new rows go in above it. With row 0 on top
  // and 50 rows added, the same row is afterwards number 50, and that is where the view scrolls.
  // rowAt gives -1 when no row is there, which counts as 0.
  const int top = rowAt(0);
  const int added = m->fetchEarlier();
  if (added > 0) scrollTo(m->index(qMax(0, top) + added, 0), PositionAtTop);
}

QModelIndex RowGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  RowTableModel *m = rows();
  const bool ctrl = modifiers & Qt::ControlModifier;
  const int column = qMax(0, currentIndex().column());
  // The model is moved only while rows remain unread beyond the ones held; otherwise the base
  // class can reach the end by itself. The row number is taken after toEnd(), because the call may
  // change which rows are held.
  if (m && ctrl && action == MoveEnd && m->canFetchMore({})) {
    m->toEnd();
    return m->index(m->rowCount() - 1, column);
  }
  if (m && ctrl && action == MoveHome && m->canFetchEarlier()) {
    m->toStart();
    return m->index(0, column);
  }
  return QTableView::moveCursor(action, modifiers);
}

void RowGrid::verticalScrollbarValueChanged(int value) {
  QTableView::verticalScrollbarValueChanged(value);  // fetches more at the bottom
  if (value == verticalScrollBar()->minimum()) fetchEarlier();
}

LookUpDialog::LookUpDialog(LookUpSetup setup, QObject *parent) : QObject(parent), setup_(std::move(setup)) {}

LookUpSetup CustomerLookUp(db::Database &db) {
  LookUpSetup s;
  s.database = &db;
  s.table = ASIAKAS::table;
  s.valueField = ASIAKAS::AsNo;
  s.columns = {{ASIAKAS::AsNo, QStringLiteral("Numero")},
               {ASIAKAS::AsNimi, QStringLiteral("Nimi")},
               {ASIAKAS::KatuOsoite1, QStringLiteral("Osoite")}};
  // Entries of `orders` and `orderNames` belong together by position, and `order` is an index into
  // both: 1 starts with AsNimi and its button "&Nimi".
  s.orders = {{ASIAKAS::AsNo}, {ASIAKAS::AsNimi}};
  s.orderNames = {QStringLiteral("N&umero"), QStringLiteral("&Nimi")};
  s.orderCaption = QStringLiteral("Valinta");
  s.order = 1;
  s.caption = QStringLiteral("Asiakkaan haku");
  s.width = 520;
  return s;
}

LookUpSetup CardLookUp(db::Database &db, const QString &valueField) {
  LookUpSetup s;
  s.database = &db;
  s.table = ASIAKAS::table;
  s.columns = {{ASIAKAS::AsNo, QStringLiteral("Asiakas")}, {ASIAKAS::AsNimi, QStringLiteral("Nimi")}};
  s.orders = {{ASIAKAS::AsNo}, {ASIAKAS::AsNimi}};
  s.orderNames = {QStringLiteral("N&umero"), QStringLiteral("&Nimi")};
  s.order = 1;
  // The detail rows are those of KORTTI whose AsNo equals the AsNo of the current customer. The
  // master's own `valueField` stays empty because chosenValue() reads the detail's field instead.
  s.detail = LookUpSetup::Detail{
      KORTTI::table,
      {KORTTI::AsNo},
      {ASIAKAS::AsNo},
      valueField,
      {{KORTTI::KorttiNro, QStringLiteral("Kortti")}, {KORTTI::KorttiLyh, QStringLiteral("Lyhytnumero")}}};
  return s;
}

LookUpSetup UserLookUp(db::Database &db) {
  LookUpSetup s;
  s.database = &db;
  s.table = QStringLiteral("KAYTTAJA");
  s.valueField = QStringLiteral("Tunnus");
  s.columns = {{QStringLiteral("Tunnus"), QStringLiteral("Tunnus")}, {QStringLiteral("Nimi"), QStringLiteral("Nimi")}};
  // With a single order there is nothing to choose between, so the window hides the group of order
  // buttons.
  s.orders = {{QStringLiteral("Tunnus")}};
  s.orderNames = {QStringLiteral("&Tunnus")};
  s.returnFields = {QStringLiteral("Tunnus"), QStringLiteral("Nimi")};
  s.caption = QStringLiteral("Käyttäjän haku.");
  return s;
}

LookUpDialog::~LookUpDialog() { delete form_; }

void LookUpDialog::closeForm() {
  delete form_;  // none when its parent has taken it already
  form_ = nullptr;
}

// Clears the results of the previous look-up and drops a form still open. Returns null when the
// setup fails with a database error, so callers must test the result.
LookUpWindow *LookUpDialog::open(QWidget *parent) {
  value_.clear();
  returnValues_.clear();
  closeForm();
  try {
    // The pointer is stored before setup() runs, so that closeForm() in the handler can delete a
    // form whose setup threw.
    form_ = new LookUpWindow(setup_, parent);
    form_->setup();
  } catch (const db::DbError &e) {
    closeForm();
    QApplication::beep();
    qWarning("%s", qPrintable(e.text()));
  }
  return form_;
}

// Everything needed is read from the form before it is let go. Without a form, for instance when
// its parent has been deleted meanwhile, it returns false and leaves the results empty.
bool LookUpDialog::finish(bool accepted) {
  if (!form_) return false;
  setup_.order = form_->order();
  const std::optional<db::Row> row = form_->chosenRow();
  if (accepted && row) value_ = form_->chosenValue();
  // Each return field adds exactly one entry, an empty one if there is no row or no such field, so
  // positions keep matching `returnFields`. This happens after a cancel too, unlike the value.
  for (const QString &f : setup_.returnFields) returnValues_ << (row && row->def().field(f) ? row->text(f) : QString());
  // Deletion waits for the event loop, as this may be called while the form is still handling an
  // event; `form_` is cleared at once so that the form is not used again.
  form_->deleteLater();
  form_ = nullptr;
  // A chosen row whose value is empty counts as nothing chosen.
  return !value_.isEmpty();
}

bool LookUpDialog::execute(QWidget *parent) {
  LookUpWindow *f = open(parent);
  if (!f) return false;
  return finish(f->exec() == QDialog::Accepted);
}

// `md_` points into the window's own copy of the setup, not into the argument, and stays valid as
// long as the window. `setup_` must therefore be declared before `md_`, since members are
// initialised in declaration order.
LookUpWindow::LookUpWindow(const LookUpSetup &setup, QWidget *parent)
    : QDialog(parent), setup_(setup), md_(setup_.detail ? &*setup_.detail : nullptr) {
  setObjectName(QStringLiteral("LookUpForm"));
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("EdtHaku"));
  search_->setClearButtonEnabled(true);
  orders_ = new QGroupBox(this);
  grid_ = new RowGrid(this);
  if (md_) detail_ = new RowGrid(this);
  auto *top = new QHBoxLayout;
  auto *searchPanel = new QVBoxLayout;
  searchPanel->addWidget(new QLabel(QStringLiteral("Haku:"), this));
  searchPanel->addWidget(search_);
  searchPanel->addStretch();
  top->addLayout(searchPanel, 1);
  top->addWidget(orders_);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(grid_, 3);
  if (detail_) layout->addWidget(detail_, 2);
  // A double click in either grid chooses (master/detail: the current card of the customer).
  connect(grid_, &QTableView::doubleClicked, this, [this] {
    if (chosenRow()) accept();
  });
  if (detail_)
    connect(detail_, &QTableView::doubleClicked, this, [this] {
      if (chosenRow()) accept();
    });
  grid_->installEventFilter(this);
  search_->installEventFilter(this);
  if (detail_) detail_->installEventFilter(this);
}

// Fills the window after construction and must be called once before it is used. It is separate
// from the constructor so that the caller already holds the form when a database error is thrown.
void LookUpWindow::setup() {
  if (!setup_.database) throw db::DbError(QStringLiteral("Tietokantaa ei ole avattu."));
  db::Table table(*setup_.database, setup_.table);  // throws for an unknown table
  rows_ = new RowTableModel(*setup_.database, this);
  grid_->setModel(rows_);
  // The selection model belongs to the model just set, so this connection has to follow
  // setModel().
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showDetail(); });
  if (detail_) {
    detailRows_ = new RowTableModel(*setup_.database, this);
    detail_->setModel(detailRows_);
  }
  connect(search_, &QLineEdit::textChanged, this, [this] { search(); });
  setWindowTitle(setup_.caption);
  orders_->setTitle(setup_.orderCaption);
  QStringList names = setup_.orderNames;
  if (names.isEmpty()) names = {QStringLiteral("N&umero"), QStringLiteral("&Nimi")};
  auto *box = new QVBoxLayout(orders_);
  for (int i = 0; i < names.size(); ++i) {
    auto *b = new QRadioButton(names[i], orders_);
    box->addWidget(b);
    orderButtons_ << b;
    // The signal also comes from the button being switched off, which `on` filters out. The
    // comparison with `order_` stops the initial setChecked() in setup() from running the query an
    // extra time.
    connect(b, &QRadioButton::toggled, this, [this, i](bool on) {
      if (on && i != order_) setOrder(i);
    });
  }
  orders_->setVisible(names.size() > 1 && setup_.search);
  orders_->setFixedWidth(setup_.orderWidth);
  search_->setVisible(setup_.search);
  resize(setup_.width, setup_.height);
  // Keeps the index within the orders given: with two orders a stored 5 becomes 1, and with none
  // it becomes 0.
  order_ = qBound(0, setup_.order, qMax(0, int(setup_.orders.size()) - 1));
  if (order_ < orderButtons_.size()) orderButtons_[order_]->setChecked(true);
  // Needed even after setChecked(), whose handler does nothing when the index already equals
  // `order_`; this call runs the first query.
  setOrder(order_);
}

QStringList LookUpWindow::indexFields() const { return setup_.orders.value(order_); }

LookupQuery LookUpWindow::query() const {
  LookupQuery q;
  q.table = setup_.table;
  q.orderFields = indexFields();
  q.keyRangeFields = setup_.keyRangeFields;
  q.keyRangeValues = setup_.keyRangeValues;
  q.searchText = search_->text();
  q.searchEnabled = search_->isEnabled();
  return q;
}

// The index is stored first because query() takes its fields from it, and the box is enabled
// before search() because the query also reads whether it is enabled.
void LookUpWindow::setOrder(int index) {
  order_ = index;
  search_->setEnabled(setup_.search && query().searchable());
  // Signals are blocked so that clearing the text does not start a search of its own; the single
  // search() below covers both changes.
  search_->blockSignals(true);
  search_->clear();
  search_->blockSignals(false);
  search();
  if (search_->isEnabled() && search_->isVisible()) search_->setFocus();
  else grid_->setFocus();
}

// The first row is made current so that Enter can choose at once. showDetail() is called directly
// as well, because an empty result may bring no change of current row to trigger it.
void LookUpWindow::search() {
  rows_->setColumns(fieldsOf(setup_.columns), titlesOf(setup_.columns));
  rows_->setQuery(query());
  grid_->resizeColumnsToContents();
  if (rows_->rowCount() > 0) grid_->setCurrentCell(0, 0);
  showDetail();
}

void LookUpWindow::showDetail() {
  if (!md_) return;
  LookupQuery q;
  q.table = md_->table;
  q.orderFields = md_->indexFields;
  // The search text filters the master rows only.
  q.searchEnabled = false;
  const int r = grid_->currentRow();
  const QStringList &masterFields = md_->masterFields;
  // Index fields and master fields are paired by position, stopping at the shorter list. In the
  // card look-up the one pair holds the card's AsNo to the customer's AsNo.
  for (int i = 0; i < masterFields.size() && i < q.orderFields.size(); ++i) {
    q.keyRangeFields << q.orderFields[i];
    // No customer chosen: a key that no row has, so the detail list is empty.
    q.keyRangeValues << (r >= 0 && r < rows_->rowCount() ? rows_->row(r).text(masterFields[i]) : QStringLiteral("\x01"));
  }
  detailRows_->setColumns(fieldsOf(md_->columns), titlesOf(md_->columns));
  detailRows_->setQuery(q);
  detail_->resizeColumnsToContents();
  if (detailRows_->rowCount() > 0) detail_->setCurrentCell(0, 0);
}

// In a master/detail look-up the row comes from the detail grid, so a customer without detail rows
// gives nothing and cannot be accepted.
std::optional<db::Row> LookUpWindow::chosenRow() const {
  const RowTableModel *rows = md_ ? detailRows_ : rows_;
  const int r = (md_ ? detail_ : grid_)->currentRow();
  if (r < 0 || r >= rows->rowCount()) return std::nullopt;
  return rows->row(r);
}

QString LookUpWindow::chosenValue() const {
  const auto row = chosenRow();
  if (!row) return {};
  return row->text(md_ ? md_->valueField : setup_.valueField);
}

// Watches both grids and the search box. Enter in a grid chooses the current row, and the event is
// consumed even when there is none, so it does not go on to the dialog's default handling. Down in
// the search box moves to the grid.
bool LookUpWindow::eventFilter(QObject *o, QEvent *e) {
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(e)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (o == grid_ || o == detail_)) {
      if (chosenRow()) accept();
      return true;
    }
    if (key == Qt::Key_Down && o == search_) {
      grid_->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

bool CodeTable::execute() {
  RetVal0List.clear();
  RetVal1List.clear();
  RetVal2List.clear();
  if (!Database) return false;
  try {
    db::Table table(*Database, TableName);
    // Limits the count to the fields the table has: asking for 3 from a table with two gives 2.
    const int count = qMin(FldCount, int(table.def().fields.size()));
    table.scan(IndexFieldNames, {}, {}, [&](const db::Row &row) {
      RetVal0List << shownValue(row, row.def().fields[0].name);
      // RetVal1List gets an entry for each row, empty if only one field is read, so it can be
      // indexed together with RetVal0List. RetVal2List stays empty unless a third field is read.
      RetVal1List << (count > 1 ? shownValue(row, row.def().fields[1].name) : QString());
      if (count > 2) RetVal2List << shownValue(row, row.def().fields[2].name);
      return true;
    });
    return true;
  } catch (const db::DbError &) {
    // Rows read before the error stay in the lists, so the result has to be checked before they
    // are used.
    return false;
  }
}

}  // namespace porvali
