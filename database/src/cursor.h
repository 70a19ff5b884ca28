#pragma once
// Reads the rows of one query in order without holding the whole result: a
// long report hands each row on as it comes. SQLite steps its statement; on
// PostgreSQL the driver reads a forward-only query one row at a time
// (libpq's single-row mode). While a cursor is being read on PostgreSQL no
// other statement may run on the same connection (the driver would drop the
// rest of the result): what a row needs besides its own table is joined into
// the query or read before. A cut-off or failed read is thrown, never taken
// for the end of the rows.
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "database.h"

namespace porvali::db {

class Cursor {
 public:
  // `sql` is a constant of the program; values go in as bound parameters.
  // Throws DbError when the statement cannot run.
  Cursor(Database &db, const QString &sql, const QVariantList &binds = {});
  ~Cursor();
  Cursor(const Cursor &) = delete;
  Cursor &operator=(const Cursor &) = delete;

  // The next row; false after the last. Throws DbError when the read fails.
  bool next();
  // A value of the current row as the driver gives it.
  QVariant value(int column) const { return query_.value(column); }
  // A value in the type of `field`, as a table row holds it (null stays null).
  QVariant value(int column, const FieldDef &field) const;
  qint64 rowsRead() const { return rows_; }

 private:
  QSqlQuery query_;
  qint64 rows_ = 0;
};

}  // namespace porvali::db
