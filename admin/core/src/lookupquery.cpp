#include "lookupquery.h"

#include "texthelpers.h"
#include "values.h"

namespace porvali {

namespace {

// Numbers kept right-aligned in their column: a typed number is padded the same way.
bool rightAlignedNumber(const db::TableDef &t, const QString &field) {
  static const QStringList names{QStringLiteral("AsNo"),      QStringLiteral("YrNo"),      QStringLiteral("AsLasNo"),
                                 QStringLiteral("TapAsiNro"), QStringLiteral("TapYriNro"), QStringLiteral("ValuuttaNo")};
  if (t.name == QLatin1String("TYOMAARE") && field.compare(QLatin1String("Koodi"), Qt::CaseInsensitive) == 0) return true;
  return names.contains(field, Qt::CaseInsensitive);
}

// An empty text is no number, and digits of other scripts do not count.
bool allDigits(const QString &s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

}  // namespace

QString ShownFieldValue(const db::Row &row, const QString &field) {
  const db::FieldDef *f = row.def().field(field);
  if (!f || row.isNull(field)) return {};
  switch (f->type) {
    case db::FieldType::Date: return row.date(field).toString(QStringLiteral("d.M.yyyy"));
    case db::FieldType::Time: return row.time(field).toString(QStringLiteral("hh:mm"));
    case db::FieldType::DateTime: return row.dateTime(field).toString(QStringLiteral("d.M.yyyy hh:mm"));
    case db::FieldType::Boolean: return row.toBool(field) ? QStringLiteral("Kyllä") : QStringLiteral("Ei");
    case db::FieldType::Float:
      return QString::number(row.toDouble(field), 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
    default: return rightAlignedNumber(row.def(), field) ? db::shownNumber(row.text(field)) : row.text(field);
  }
}

bool LookupQuery::searchable() const {
  const db::TableDef *def = db::findTable(table);
  if (!def || orderFields.isEmpty()) return false;
  for (const QString &f : orderFields) {
    const db::FieldDef *fd = def->field(f);
    if (!fd || fd->type != db::FieldType::Text) return false;
  }
  return true;
}

// Key-range fields narrow the range only as an unbroken run from the start of the index, with the
// same value in both bounds. The first index field without a range value ends the run and becomes
// the field that the search text limits.
void LookupQuery::bounds(QVariantList &from, QVariantList &to) const {
  const db::TableDef *def = db::findTable(table);
  from.clear();
  to.clear();
  int next = 0;
  for (; next < orderFields.size(); ++next) {
    const int at = keyRangeFields.indexOf(orderFields[next]);
    if (at < 0 || at >= keyRangeValues.size()) break;
    from << keyRangeValues[at];
    to << keyRangeValues[at];
  }
  if (!searchEnabled || !searchable() || next >= orderFields.size()) return;
  const db::FieldDef *f = def->field(orderFields[next]);
  const QString typed = searchText.trimmed();
  if (typed.isEmpty()) return;
  if (rightAlignedNumber(*def, f->name) && allDigits(typed)) {
    // Only the lower bound gets the number, so the list runs on past it, but stays within the
    // key-range fields already in both bounds. The padding makes text order agree with number
    // order.
    from << db::storedNumber(typed, f->length);  // from that number on, in number order
    return;
  }
  // The untrimmed text is used, so a blank inside or after the typed words counts in the search.
  // In a field of 30, "AB" gives an upper bound of "AB" and 28 "ö".
  const QString text = FinUpper(searchText);
  from << text;
  // "ö" sorts after every key letter; filled to the field's width so that in
  // the Finnish order a key like "ABÖ KARI" still falls below "ABöööö...".
  to << text + QString(qMax(1, f->length - int(text.size())), QChar(0xF6));
}

RowTableModel::RowTableModel(db::Database &db, QObject *parent) : QAbstractTableModel(parent), db_(db) {}

void RowTableModel::setColumns(const QStringList &fields, const QStringList &titles) {
  beginResetModel();
  fields_ = fields;
  titles_ = titles.size() == fields.size() ? titles : fields;
  endResetModel();
}

void RowTableModel::setQuery(const LookupQuery &query) {
  query_ = query;
  refresh();
}

void RowTableModel::refresh() {
  beginResetModel();
  rows_.clear();
  db::Table table(db_, query_.table);
  index_ = query_.orderFields.isEmpty() ? table.def().indexes.value(0).name : query_.orderFields.join(QLatin1Char(';'));
  query_.bounds(from_, to_);
  atStart_ = true;
  atEnd_ = false;
  endResetModel();
  fetchMore({});
}

int RowTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int RowTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(fields_.size()); }

QVariant RowTableModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size() || index.column() >= fields_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
    return ShownFieldValue(rows_[index.row()], fields_[index.column()]);
  return {};
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < titles_.size()) return titles_[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

bool RowTableModel::canFetchMore(const QModelIndex &parent) const { return !parent.isValid() && !atEnd_; }

void RowTableModel::fetchMore(const QModelIndex &parent) {
  if (parent.isValid() || atEnd_) return;
  db::Table table(db_, query_.table);
  // From the last row shown on, by key: as fast at the 100,000th row as at the
  // first, and rows added or deleted elsewhere meanwhile shift nothing.
  const QList<db::Row> page = table.pageAfter(index_, from_, to_, rows_.isEmpty() ? nullptr : &rows_.last(), pageSize_);
  atEnd_ = page.size() < pageSize_;
  if (page.isEmpty()) return;
  beginInsertRows({}, int(rows_.size()), int(rows_.size() + page.size()) - 1);
  rows_.append(page);
  endInsertRows();
}

void RowTableModel::toEnd() {
  db::Table table(db_, query_.table);
  beginResetModel();
  rows_ = table.pageBefore(index_, from_, to_, nullptr, pageSize_);
  atEnd_ = true;
  atStart_ = rows_.size() < pageSize_;
  endResetModel();
}

int RowTableModel::fetchEarlier() {
  if (atStart_ || rows_.isEmpty()) return 0;
  db::Table table(db_, query_.table);
  const QList<db::Row> page = table.pageBefore(index_, from_, to_, &rows_.first(), pageSize_);
  atStart_ = page.size() < pageSize_;
  if (page.isEmpty()) return 0;
  beginInsertRows({}, 0, int(page.size()) - 1);
  rows_ = page + rows_;
  endInsertRows();
  return int(page.size());
}

// Rows read during the search stay in the model, so the number returned is valid for row() and for
// the view.
int RowTableModel::fetchUntil(const std::function<bool(const db::Row &)> &predicate) {
  for (int i = 0;; ++i) {
    if (i >= rows_.size()) {
      if (atEnd_) return -1;
      fetchMore({});
      if (i >= rows_.size()) return -1;
    }
    if (predicate(rows_[i])) return i;
  }
}

}  // namespace porvali
