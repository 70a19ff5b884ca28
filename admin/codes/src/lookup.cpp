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

QStringList fieldList(const QString &text) { return text.split(QLatin1Char(';'), Qt::SkipEmptyParts); }

// "field;title" entries split into fields and titles.
void splitHeaders(const QStringList &entries, QStringList &fields, QStringList &titles) {
  for (const QString &e : entries) {
    fields << e.section(QLatin1Char(';'), 0, 0);
    titles << e.section(QLatin1Char(';'), 1);
  }
}

}  // namespace

QString shownValue(const db::Row &row, const QString &field) {
  const db::FieldDef *f = row.def().field(field);
  if (!f || row.isNull(field)) return {};
  switch (f->type) {
    case db::FieldType::Date: return row.date(field).toString(QStringLiteral("d.M.yyyy"));
    case db::FieldType::Time: return row.time(field).toString(QStringLiteral("hh:mm"));
    case db::FieldType::Boolean: return row.toBool(field) ? QStringLiteral("Kyllä") : QStringLiteral("Ei");
    default: return row.text(field);
  }
}

TDBMouseGrid::TDBMouseGrid(QWidget *parent) : QTableWidget(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setStretchLastSection(true);
}

void TDBMouseGrid::mouseReleaseEvent(QMouseEvent *e) {
  QTableWidget::mouseReleaseEvent(e);
  if (e->button() == Qt::RightButton) emit rightMouseClick(e->position().toPoint());
}

TLookUpDlg::TLookUpDlg(QObject *parent) : QObject(parent) {}
TLookUpDlg::~TLookUpDlg() { delete form_; }

TLookUpForm *TLookUpDlg::makeForm(QWidget *parent) { return new TLookUpForm(*this, parent); }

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

bool TLookUpDlg::finish(bool accepted) {
  if (!form_) return false;
  KeyIndex = form_->order();
  const std::optional<db::Row> row = form_->chosenRow();
  if (accepted && row) Value = form_->chosenValue();
  for (const QString &f : RetFldList) RetValList << (row && row->def().field(f) ? row->text(f) : QString());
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
  TableName = MasterTableName;
  return new TLookUpForm(*this, parent);
}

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
  connect(search_, &QLineEdit::textChanged, this, [this] { search(); });
  // A double click in either grid chooses, as Enter does; the master-detail
  // form chooses the current detail row, so only when it has one.
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { if (!md_ || chosenRow()) accept(); });
  connect(grid_, &QTableWidget::currentCellChanged, this, [this] { showDetail(); });
  if (detail_) connect(detail_, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
  grid_->installEventFilter(this);
  search_->installEventFilter(this);
  if (detail_) detail_->installEventFilter(this);
}

const QString &TLookUpForm::searchTable() const { return dlg_.TableName; }

void TLookUpForm::setup() {
  if (!dlg_.Database) throw db::DbError(QStringLiteral("Tietokantaa ei ole avattu."));
  db::Table table(*dlg_.Database, searchTable());  // throws for an unknown table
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
      if (on && i != order_) setOrder(i);
    });
  }
  orders_->setVisible(names.size() > 1 && dlg_.EnableHaku);
  orders_->setFixedWidth(dlg_.RGWidth);
  search_->setVisible(dlg_.EnableHaku);
  resize(dlg_.FormWidth, dlg_.FormHeight);
  order_ = qBound(0, dlg_.KeyIndex, qMax(0, dlg_.IndexList.size() - 1));
  if (order_ < orderButtons_.size()) orderButtons_[order_]->setChecked(true);
  setOrder(order_);
}

QStringList TLookUpForm::indexFields() const {
  if (dlg_.IndexList.isEmpty()) return {};
  return fieldList(dlg_.IndexList.value(order_));
}

bool TLookUpForm::indexAllText() const {
  const db::TableDef *def = db::findTable(searchTable());
  const QStringList fields = indexFields();
  if (fields.isEmpty()) return false;
  for (const QString &f : fields) {
    const db::FieldDef *fd = def->field(f);
    if (!fd || fd->type != db::FieldType::Text) return false;
  }
  return true;
}

void TLookUpForm::setOrder(int index) {
  order_ = index;
  search_->setEnabled(dlg_.EnableHaku && indexAllText());
  search_->blockSignals(true);
  search_->clear();
  search_->blockSignals(false);
  search();
  if (search_->isEnabled() && search_->isVisible()) search_->setFocus();
  else grid_->setFocus();
}

void TLookUpForm::search() {
  const QStringList fields = indexFields();
  const QString index = fields.join(QLatin1Char(';'));
  // Key-range fields of this index take their values, in index order.
  QVariantList prefix;
  int next = 0;
  for (; next < fields.size(); ++next) {
    const int at = dlg_.KeyRangeFldList.indexOf(fields[next]);
    if (at < 0 || at >= dlg_.KeyRangeValList.size()) break;
    prefix << dlg_.KeyRangeValList[at];
  }
  QVariantList from = prefix, to = prefix;
  const QString text = FinUpper(search_->text());
  if (search_->isEnabled() && next < fields.size()) {
    if (!text.isEmpty()) from << text;
    // "ö" sorts after every key letter; filled to the field's width so that in
    // the Finnish order a key like "ABÖ KARI" still falls below "ABöööö...".
    const db::FieldDef *f = db::findTable(searchTable())->field(fields[next]);
    to << text + QString(qMax(1, f->length - int(text.size())), QChar(0xF6));
  }
  db::Table table(*dlg_.Database, searchTable());
  const QString orderIndex = index.isEmpty() ? table.def().indexes.value(0).name : index;
  rows_ = table.range(orderIndex, from, to, kLookupRowLimit);
  QStringList shown = fieldList(md_ ? QString() : dlg_.LookupDisplay), titles = dlg_.Headers;
  if (md_) splitHeaders(md_->MasterHeaders, shown, titles);
  if (titles.size() != shown.size()) titles = shown;
  fillGrid(grid_, rows_, shown, titles);
  showDetail();
}

void TLookUpForm::fillGrid(TDBMouseGrid *grid, const QList<db::Row> &rows, const QStringList &fields,
                           const QStringList &titles) {
  grid->clear();
  grid->setColumnCount(fields.size());
  grid->setHorizontalHeaderLabels(titles);
  grid->setRowCount(rows.size());
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < fields.size(); ++c)
      grid->setItem(r, c, new QTableWidgetItem(shownValue(rows[r], fields[c])));
  grid->resizeColumnsToContents();
  if (!rows.isEmpty()) grid->setCurrentCell(0, 0);
}

void TLookUpForm::showDetail() {
  if (!md_) return;
  detailRows_.clear();
  const int r = grid_->currentRow();
  if (r >= 0 && r < rows_.size()) {
    QVariantList key;
    for (const QString &f : fieldList(md_->MasterFields)) key << rows_[r].value(f);
    db::Table detail(*dlg_.Database, md_->DetailTableName);
    detailRows_ = detail.rowsWithKey(md_->IndexFieldNames, key, kLookupRowLimit);
  }
  QStringList fields, titles;
  splitHeaders(md_->DetailHeaders, fields, titles);
  fillGrid(detail_, detailRows_, fields, titles);
}

std::optional<db::Row> TLookUpForm::chosenRow() const {
  const QList<db::Row> &rows = md_ ? detailRows_ : rows_;
  const int r = (md_ ? detail_ : grid_)->currentRow();
  if (r < 0 || r >= rows.size()) return std::nullopt;
  return rows[r];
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
      return true;
    }
    if (key == Qt::Key_Down && o == search_) {
      grid_->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

bool TDBKoodisto::Execute() {
  RetVal0List.clear();
  RetVal1List.clear();
  RetVal2List.clear();
  if (!Database) return false;
  try {
    db::Table table(*Database, TableName);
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
