/*
 * Runs look-up dialogs over database tables and loads code tables into lists. TLookUpDlg holds the
 * settings and results, while TLookUpForm is the window built from them. open creates the form and
 * calls setup, which chooses the sort order and fills the grid; finish reads the chosen row back
 * and discards the form. Inside the form a change of order or search text leads to search, which
 * refills the main grid and then the detail grid through showDetail. In the master/detail variant
 * the value comes from the detail grid.
 */
#include "lookup.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "texthelpers.h"

namespace porvali {
namespace {

// Empty parts are dropped, so "AsNo;AsNimi;" gives two fields.
QStringList fieldList(const QString &text) { return text.split(QLatin1Char(';'), Qt::SkipEmptyParts); }

// "field;title" entries split into fields and titles.
void splitHeaders(const QStringList &entries, QStringList &fields, QStringList &titles) {
  for (const QString &e : entries) {
    fields << e.section(QLatin1Char(';'), 0, 0);
    titles << e.section(QLatin1Char(';'), 1);
  }
}

}  // namespace

TDBMouseGrid::TDBMouseGrid(QWidget *parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setStretchLastSection(true);
}

QString TDBMouseGrid::text(int row, int column) const {
  return model() ? model()->index(row, column).data().toString() : QString();
}

QString TDBMouseGrid::headerText(int column) const {
  return model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
}

void TDBMouseGrid::setCurrentCell(int row, int column) {
  if (model()) setCurrentIndex(model()->index(row, column));
}

void TDBMouseGrid::mouseReleaseEvent(QMouseEvent *e) {
  QTableView::mouseReleaseEvent(e);
  // Sent after the base class has handled the release. The position is relative to the viewport,
  // which is what a popup menu must map from.
  if (e->button() == Qt::RightButton) emit rightMouseClick(e->position().toPoint());
}

TLookUpDlg::TLookUpDlg(QObject *parent) : QObject(parent) {}

// IndexList and RGNameList run in parallel: entry 0 is the number order and entry 1, chosen by
// KeyIndex, the name order. The three headers match the three display fields; with another count
// the grid would show field names instead.
void SetUpCustomerLookUp(TLookUpDlg &dlg, db::Database &db) {
  dlg.Database = &db;
  dlg.TableName = QStringLiteral("ASIAKAS");
  dlg.LookupField = QStringLiteral("AsNo");
  dlg.LookupDisplay = QStringLiteral("AsNo;AsNimi;KatuOsoite1");
  dlg.Headers = {QStringLiteral("Numero"), QStringLiteral("Nimi"), QStringLiteral("Osoite")};
  dlg.IndexList = {QStringLiteral("AsNo"), QStringLiteral("AsNimi")};
  dlg.RGNameList = {QStringLiteral("N&umero"), QStringLiteral("&Nimi")};
  dlg.RGCaption = QStringLiteral("Valinta");
  dlg.KeyIndex = 1;
  dlg.FormCaption = QStringLiteral("Asiakkaan haku");
  dlg.FormWidth = 520;
}
TLookUpDlg::~TLookUpDlg() { delete form_; }

TLookUpForm *TLookUpDlg::makeForm(QWidget *parent) { return new TLookUpForm(*this, parent); }

// Clears the results of the previous run first, so that a failed or cancelled look-up cannot
// return an old value. Returns null after a beep when the database or table cannot be used; finish
// then returns false.
TLookUpForm *TLookUpDlg::open(QWidget *parent) {
  Value.clear();
  RetValList.clear();
  delete form_;
  form_ = nullptr;
  try {
    form_ = makeForm(parent);
    form_->setup();
  } catch (const db::DbError &e) {
    delete form_;
    form_ = nullptr;
    QApplication::beep();
    qWarning("%s", qPrintable(e.text()));
  }
  return form_;
}

// Call it once for each opened form. An accepted row whose value field is empty counts as nothing
// chosen, since the result rests on Value alone.
bool TLookUpDlg::finish(bool accepted) {
  if (!form_) return false;
  // Kept on cancel as well, so the next opening starts in the order the user last picked.
  KeyIndex = form_->order();
  const std::optional<db::Row> row = form_->chosenRow();
  if (accepted && row) Value = form_->chosenValue();
  // RetValList gets one entry for each name in RetFldList, so the two can be read by the same
  // index. A missing row or unknown field gives an empty string. The list is filled on cancel too;
  // test the return value before using it.
  for (const QString &f : RetFldList) RetValList << (row && row->def().field(f) ? row->text(f) : QString());
  // Deferred deletion, so that finish may be called from a slot of the form itself.
  form_->deleteLater();
  form_ = nullptr;
  return !Value.isEmpty();
}

bool TLookUpDlg::Execute(QWidget *parent) {
  TLookUpForm *f = open(parent);
  if (!f) return false;
  return finish(f->exec() == QDialog::Accepted);
}

TDBMDHaku::TDBMDHaku(QObject *parent) : TLookUpDlg(parent) { RGLeft = 290; }

TLookUpForm *TDBMDHaku::makeForm(QWidget *parent) {
  // The form searches TableName, so the master table has to be there before setup runs. A
  // TableName set by the caller is overwritten.
  TableName = MasterTableName;
  return new TLookUpForm(*this, parent);
}

// Builds the widgets without touching the database, so failures are left to setup, which open
// guards. md_ is null for a plain look-up, and detail_ then stays null as well.
TLookUpForm::TLookUpForm(TLookUpDlg &dlg, QWidget *parent)
    : QDialog(parent), dlg_(dlg), md_(qobject_cast<TDBMDHaku *>(&dlg)) {
  setObjectName(QStringLiteral("LookUpForm"));
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("EdtHaku"));
  search_->setClearButtonEnabled(true);
  orders_ = new QGroupBox(this);
  grid_ = new TDBMouseGrid(this);
  if (md_) detail_ = new TDBMouseGrid(this);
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
  if (detail_) connect(detail_, &QTableView::doubleClicked, this, [this] {
    if (chosenRow()) accept();
  });
  grid_->installEventFilter(this);
  search_->installEventFilter(this);
  if (detail_) detail_->installEventFilter(this);
}

const QString &TLookUpForm::searchTable() const { return dlg_.TableName; }

// Call once, after construction. The order matters: the grid gets its model before its selection
// model is connected, because setModel creates a new one, and the query comes last, when columns,
// buttons and search box are ready.
void TLookUpForm::setup() {
  if (!dlg_.Database) throw db::DbError(QStringLiteral("Tietokantaa ei ole avattu."));
  db::Table table(*dlg_.Database, searchTable());  // throws for an unknown table
  rows_ = new RowTableModel(*dlg_.Database, this);
  grid_->setModel(rows_);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showDetail(); });
  if (detail_) {
    detailRows_ = new RowTableModel(*dlg_.Database, this);
    detail_->setModel(detailRows_);
  }
  connect(search_, &QLineEdit::textChanged, this, [this] { search(); });
  setWindowTitle(dlg_.FormCaption);
  orders_->setTitle(dlg_.RGCaption);
  QStringList names = dlg_.RGNameList;
  if (names.isEmpty()) names = {QStringLiteral("N&umero"), QStringLiteral("&Nimi")};
  auto *box = new QVBoxLayout(orders_);
  for (int i = 0; i < names.size(); ++i) {
    auto *b = new QRadioButton(names[i], orders_);
    box->addWidget(b);
    orderButtons_ << b;
    connect(b, &QRadioButton::toggled, this, [this, i](bool on) {
      // Switching radio buttons toggles two of them; just the one turned on acts. The comparison
      // with order_ keeps the initial setChecked in setup from running a query of its own.
      if (on && i != order_) setOrder(i);
    });
  }
  orders_->setVisible(names.size() > 1 && dlg_.EnableHaku);
  orders_->setFixedWidth(dlg_.RGWidth);
  search_->setVisible(dlg_.EnableHaku);
  resize(dlg_.FormWidth, dlg_.FormHeight);
  // An index out of range is pulled to the nearest order: 5 with two entries becomes 1, and an
  // empty IndexList gives 0. Set before the button is checked, as the toggled handler compares
  // against it.
  order_ = qBound(0, dlg_.KeyIndex, qMax(0, dlg_.IndexList.size() - 1));
  if (order_ < orderButtons_.size()) orderButtons_[order_]->setChecked(true);
  setOrder(order_);
}

QStringList TLookUpForm::indexFields() const {
  if (dlg_.IndexList.isEmpty()) return {};
  // value() returns an empty string when there are more buttons than index entries, which gives no
  // order fields instead of an invalid access.
  return fieldList(dlg_.IndexList.value(order_));
}

LookupQuery TLookUpForm::query() const {
  LookupQuery q;
  q.table = searchTable();
  q.orderFields = indexFields();
  q.keyRangeFields = dlg_.KeyRangeFldList;
  q.keyRangeValues = dlg_.KeyRangeValList;
  q.searchText = search_->text();
  q.searchEnabled = search_->isEnabled();
  return q;
}

void TLookUpForm::setOrder(int index) {
  // Must come first: query() takes its order fields from order_, and they decide whether searching
  // is possible.
  order_ = index;
  search_->setEnabled(dlg_.EnableHaku && query().searchable());
  // Clearing would start a search through textChanged. With signals blocked there is one search,
  // the call below, and it also runs when the box was empty already.
  search_->blockSignals(true);
  search_->clear();
  search_->blockSignals(false);
  search();
  // The box does not count as visible until the form is shown, so the call made from setup puts
  // the focus on the grid.
  if (search_->isEnabled() && search_->isVisible()) search_->setFocus();
  else grid_->setFocus();
}

void TLookUpForm::search() {
  QStringList shown = fieldList(md_ ? QString() : dlg_.LookupDisplay), titles = dlg_.Headers;
  if (md_) {
    titles.clear();
    splitHeaders(md_->MasterHeaders, shown, titles);
  }
  // Three fields with two titles would shift the headings, so on a mismatch the field names serve
  // as titles.
  if (titles.size() != shown.size()) titles = shown;
  rows_->setColumns(shown, titles);
  rows_->setQuery(query());
  grid_->resizeColumnsToContents();
  if (rows_->rowCount() > 0) grid_->setCurrentCell(0, 0);
  // Called directly because an empty result sets no current cell, and the detail grid must be
  // emptied then too.
  showDetail();
}

// Lists the rows whose leading index fields equal the master row's fields, pairing them by
// position: MasterFields "A" with IndexFieldNames "A;B" limits the rows by A and sorts them by A
// and B. Surplus names on either side are ignored.
void TLookUpForm::showDetail() {
  if (!md_) return;
  LookupQuery q;
  q.table = md_->DetailTableName;
  q.orderFields = fieldList(md_->IndexFieldNames);
  q.searchEnabled = false;
  const int r = grid_->currentRow();
  const QStringList masterFields = fieldList(md_->MasterFields);
  for (int i = 0; i < masterFields.size() && i < q.orderFields.size(); ++i) {
    q.keyRangeFields << q.orderFields[i];
    // No customer chosen: a key that no row has, so the detail list is empty.
    q.keyRangeValues << (r >= 0 && r < rows_->rowCount() ? rows_->row(r).text(masterFields[i]) : QStringLiteral("\x01"));
  }
  QStringList fields, titles;
  splitHeaders(md_->DetailHeaders, fields, titles);
  detailRows_->setColumns(fields, titles);
  detailRows_->setQuery(q);
  detail_->resizeColumnsToContents();
  if (detailRows_->rowCount() > 0) detail_->setCurrentCell(0, 0);
}

// In master/detail the detail grid decides, so a master row without detail rows cannot be chosen.
// The upper bound guards against a current index left over from a longer list.
std::optional<db::Row> TLookUpForm::chosenRow() const {
  const RowTableModel *rows = md_ ? detailRows_ : rows_;
  const int r = (md_ ? detail_ : grid_)->currentRow();
  if (r < 0 || r >= rows->rowCount()) return std::nullopt;
  return rows->row(r);
}

QString TLookUpForm::chosenValue() const {
  const auto row = chosenRow();
  if (!row) return {};
  return row->text(md_ ? md_->ValueFld : dlg_.LookupField);
}

bool TLookUpForm::eventFilter(QObject *o, QEvent *e) {
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(e)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (o == grid_ || o == detail_)) {
      if (chosenRow()) accept();
      // Consumed even when no row is chosen, so that Enter in a grid goes no further. Enter in the
      // search box is not caught here.
      return true;
    }
    if (key == Qt::Key_Down && o == search_) {
      grid_->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

// Returns false without a database or on a database error; the lists may then hold the rows read
// before the error, so use them after true.
bool TDBKoodisto::Execute() {
  RetVal0List.clear();
  RetVal1List.clear();
  RetVal2List.clear();
  if (!Database) return false;
  try {
    db::Table table(*Database, TableName);
    // FldCount 3 on a table with two fields gives 2, and RetVal2List stays empty. The first field
    // is read whatever FldCount says, and RetVal1List gets empty strings when count is 1, so those
    // two lists keep the same length.
    const int count = qMin(FldCount, int(table.def().fields.size()));
    table.scan(IndexFieldNames, {}, {}, [&](const db::Row &row) {
      RetVal0List << shownValue(row, row.def().fields[0].name);
      RetVal1List << (count > 1 ? shownValue(row, row.def().fields[1].name) : QString());
      if (count > 2) RetVal2List << shownValue(row, row.def().fields[2].name);
      return true;
    });
    return true;
  } catch (const db::DbError &) {
    return false;
  }
}

}  // namespace porvali
