#pragma once
// Keyed row access over the shared tables: find by key on a named index, key
// ranges in index order, append, edit and post, delete and count. Table and
// field names come only from the schema definitions; every value is bound.
#include <QBitArray>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

#include "database.h"

namespace porvali::db {

// One row of a table. Values are held in their field's type (QString, int,
// double, bool, QDate, QTime, QDateTime, QByteArray); an empty value is null.
// Field names are looked up without regard to case; an unknown name throws.
class Row {
 public:
  explicit Row(const TableDef &def);

  const TableDef &def() const { return *def_; }
  qint64 rowId() const { return rowId_; }  // 0 until appended or read
  bool isNull(const QString &field) const;

  QVariant value(const QString &field) const;
  QString text(const QString &field) const;  // "" for null
  int toInt(const QString &field) const;     // 0 for null
  double toDouble(const QString &field) const;
  bool toBool(const QString &field) const;
  QDate date(const QString &field) const;
  QTime time(const QString &field) const;
  QDateTime dateTime(const QString &field) const;
  QByteArray bytes(const QString &field) const;

  // Sets a value, converted to the field's type: text is kept to Windows-1252
  // and cut to the field's length, an empty text is null, a number or date that
  // cannot be read throws DbError.
  Row &set(const QString &field, const QVariant &value);
  Row &setNull(const QString &field);

  // By position in the table's field list (used by the table layer).
  const QVariant &at(int i) const { return values_[i]; }
  void setAt(int i, const QVariant &value);
  bool isDirty(int i) const { return dirty_.testBit(i); }
  void clearDirty() { dirty_.fill(false); }

 private:
  friend class Table;
  int position(const QString &field) const;
  const TableDef *def_;
  qint64 rowId_ = 0;
  QVector<QVariant> values_;
  QBitArray dirty_;
};

// Converts a value to a field's type (as Row::set does); throws DbError.
QVariant toFieldValue(const FieldDef &f, const QVariant &value);
// A value as the driver read it, in the field's type as a Row holds it; null
// for null, and for a stored text that is no date.
QVariant storedFieldValue(const FieldDef &f, const QVariant &value);

// What a checked write did. Real failures (a lost connection, a refused
// statement) are thrown as DbError, never reported as a conflict.
enum class SaveResult {
  Saved,
  ChangedElsewhere,  // another desk changed the row, or stored the same key, first
  Gone,              // the row fetched was deleted meanwhile
};

class Table {
 public:
  // Throws DbError for a name that is not a table of the schema.
  Table(Database &db, const QString &name);

  const TableDef &def() const { return *def_; }
  Row newRow() const { return Row(*def_); }

  // The first row in index order whose leading index fields equal `key`
  // (a key may give fewer values than the index has fields).
  std::optional<Row> findKey(const QString &index, const QVariantList &key);
  // The same, and the row locked until the transaction ends on PostgreSQL
  // (SQLite's write lock is already held): read as the writer that waited
  // for it committed, so a change made from what was read loses no other.
  std::optional<Row> findKeyLocked(const QString &index, const QVariantList &key);
  // Rows from `from` to `to` inclusive in index order; either bound may be
  // shorter than the index or empty (open end). limit < 0: all.
  QList<Row> range(const QString &index, const QVariantList &from, const QVariantList &to, int limit = -1);
  // Every row whose leading index fields equal `key`, in index order.
  QList<Row> rowsWithKey(const QString &index, const QVariantList &key, int limit = -1);
  // The same, each row with further values read in the same statement (one
  // round trip instead of one per look-up): `extraColumns` are SQL expressions
  // of the program's own, such as a scalar subquery over another table that
  // names this table's columns as TABLE.field; `extraBinds` are their bound
  // values in order. Row i's values are extras[i], in the order of the columns.
  QList<Row> rowsWithKey(const QString &index, const QVariantList &key, const QStringList &extraColumns,
                         const QVariantList &extraBinds, QList<QVariantList> &extras);
  // Streams a range without holding it; `each` returns false to stop.
  void scan(const QString &index, const QVariantList &from, const QVariantList &to,
            const std::function<bool(const Row &)> &each);

  // The WHERE and ORDER BY of scan() over a range (the row id breaks ties),
  // with their binds appended to `binds`: for a query of its own that joins
  // further tables to this one, whose field names must not clash with its.
  QString rangeClauses(const QString &index, const QVariantList &from, const QVariantList &to, QVariantList &binds) const;

  qint64 count();
  qint64 count(const QString &index, const QVariantList &key);
  qint64 countRange(const QString &index, const QVariantList &from, const QVariantList &to);

  // Inserts the row and gives it its row id. A required field left empty, or a
  // second row for a unique key, throws DbError and writes nothing.
  void append(Row &row);
  // Inserts many rows, several to a statement (a bulk write: the rows get no
  // row ids). Checked as append() checks each row; a failure throws DbError,
  // and the caller's transaction undoes what went in before it.
  void appendRows(const QList<Row> &rows);
  // Writes the fields changed since the row was read (edit, then post).
  // Throws DbError when the row no longer exists.
  void post(Row &row);
  void remove(const Row &row);

  // The compare-then-write of the registers, in one write transaction (the
  // caller's when one is open): the stored row must still equal `fetched` in
  // every column, also those no window shows; then every column of `edited`
  // is written to it. Two desks can never both pass the check.
  SaveResult saveChecked(const Row &fetched, const Row &edited);
  // Appends `row` unless a row with the same leading key of `index` exists
  // (another desk stored it meanwhile): then ChangedElsewhere and nothing is written.
  SaveResult appendNew(const QString &index, Row &row);
  // Deletes the fetched row only when it is still as fetched.
  SaveResult removeChecked(const Row &fetched);
  // Inside a transaction on PostgreSQL: serialises the writers of one key of
  // `index` until the transaction ends (SQLite's write lock already does).
  void lockKey(const QString &index, const QVariantList &key);
  // How many rows hold `value` in `field` (a field of the schema).
  qint64 countEqual(const QString &field, const QVariant &value);
  // Rows of a range in index order (the row id breaks ties), from the
  // `offset`th on: a page of a long list.
  QList<Row> page(const QString &index, const QVariantList &from, const QVariantList &to, int offset, int limit);
  // The `limit` rows of a range that follow `after` in index order (the row id
  // breaks ties), from the range's start when `after` is null. Read by key from
  // that row, so a page deep in a long list costs what the first one does, and
  // rows added or deleted elsewhere before it neither repeat nor skip a row.
  // `after` need not exist any more: its values place the page.
  QList<Row> pageAfter(const QString &index, const QVariantList &from, const QVariantList &to, const Row *after, int limit);
  // The `limit` rows of a range just before `before` (the range's end when
  // null), in index order: the same list read upwards.
  QList<Row> pageBefore(const QString &index, const QVariantList &from, const QVariantList &to, const Row *before,
                        int limit);
  // Deletes the rows of a key; returns how many went.
  qint64 removeKey(const QString &index, const QVariantList &key);
  // Deletes every row of the table.
  void empty();

 private:
  const IndexDef &indexDef(const QString &index) const;
  QString selectList() const;
  QString orderBy(const IndexDef &ix) const;
  // WHERE text and its binds for "leading fields equal key".
  QString keyCondition(const IndexDef &ix, const QVariantList &key, QVariantList &binds) const;
  QString rangeCondition(const IndexDef &ix, const QVariantList &from, const QVariantList &to, QVariantList &binds) const;
  QVariant bindValue(const FieldDef &f, const QVariant &value) const;
  // WHERE text and its binds for "comes after (or before) `anchor` in the
  // order of `ix` and the row id", nulls first as the indexes keep them.
  QString keysetCondition(const IndexDef &ix, const Row &anchor, bool forward, QVariantList &binds) const;
  QString keysetFrom(const IndexDef &ix, const Row &anchor, int at, bool forward, QVariantList &binds) const;
  QList<Row> keysetPage(const QString &index, const QVariantList &from, const QVariantList &to, const Row *anchor,
                        bool forward, int limit);
  Row readRow(QSqlQuery &q) const;
  void select(const QString &where, const QVariantList &binds, const IndexDef &ix, int limit,
              const std::function<bool(const Row &)> &each);
  qint64 countWhere(const QString &where, const QVariantList &binds);
  // The stored row by row id, locked for the rest of the transaction on PostgreSQL.
  std::optional<Row> readLocked(qint64 rowId);

  Database &db_;
  const TableDef *def_;
};

}  // namespace porvali::db
