#pragma once
// The query behind every look-up list: the rows of one table in the order of
// a chosen index, limited by key-range fields and by the typed search text,
// read page by page as the user scrolls (so every row can be reached, and a
// list of 100,000 customers opens as fast as one of ten).
#include <QAbstractTableModel>
#include <QStringList>

#include "table.h"

namespace porvali {

// A field's value as a list shows it (dates d.M.yyyy, times hh:mm, numbers
// stored right-aligned without their blanks).
QString ShownFieldValue(const db::Row &row, const QString &field);

struct LookupQuery {
  QString table;
  QStringList orderFields;  // the index of the chosen order
  QStringList keyRangeFields, keyRangeValues;
  QString searchText;  // as typed
  bool searchEnabled = true;

  // Whether typing can search this order: every field of its index is text.
  bool searchable() const;
  // The index range for the text: [text, text + "ö"...] on the first free
  // field, in upper case. A number typed into an order on a right-aligned
  // number (customer numbers) starts the list at that number instead.
  void bounds(QVariantList &from, QVariantList &to) const;
};

// Rows of a table as a list model: the look-up dialogs, register grids and
// reports share it. Fetches `pageSize` rows at a time when the view asks for
// more, by key from the last row it holds. After a jump to the end it holds
// the rows from there upwards and reads earlier pages as the view scrolls up.
class RowTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  RowTableModel(db::Database &db, QObject *parent = nullptr);

  void setColumns(const QStringList &fields, const QStringList &titles);
  // Runs the query from its first row.
  void setQuery(const LookupQuery &query);
  // The same query again (after a save, a delete).
  void refresh();
  void setPageSize(int n) { pageSize_ = qMax(1, n); }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;
  // The last page of the query (rows before it are read on demand), and back
  // to its first page.
  void toEnd();
  void toStart() { refresh(); }
  // Whether rows come before the first row held, and reading a page of them
  // (put before the rows held); how many came.
  bool canFetchEarlier() const { return !atStart_; }
  int fetchEarlier();

  const db::Row &row(int r) const { return rows_.at(r); }
  const QList<db::Row> &rows() const { return rows_; }
  // Reads pages until `predicate` holds for a row or the end; its number or -1.
  int fetchUntil(const std::function<bool(const db::Row &)> &predicate);

 private:
  db::Database &db_;
  LookupQuery query_;
  QString index_;
  QVariantList from_, to_;
  QStringList fields_, titles_;
  QList<db::Row> rows_;
  bool atStart_ = true, atEnd_ = true;
  int pageSize_ = 200;
};

}  // namespace porvali
