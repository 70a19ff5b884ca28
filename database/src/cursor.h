#pragma once
// Reads the rows of one query in order without holding the whole result: a
// long report hands each row on as it comes. SQLite steps its statement. On
// PostgreSQL the driver reads a forward-only query one row at a time (libpq's
// single-row mode), and would drop the rest of the result when another
// statement ran on the same connection meanwhile (a look-up, or a window that
// refreshes while the report lets it repaint): the cursor reads on a
// connection of its own to the same database, opened for it and closed after
// it. It therefore sees what is committed, not the caller's open transaction.
// A cut-off or failed read is thrown, never taken for the end of the rows.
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
  // The server's process of the cursor's own connection (PostgreSQL), 0 on SQLite.
  int serverProcess() const { return serverProcess_; }

 private:
  QSqlDatabase connection(Database &db);
  void closeOwn();

  QString own_;  // the name of the cursor's own connection (PostgreSQL)
  QSqlQuery query_;
  qint64 rows_ = 0;
  int serverProcess_ = 0;
};

}  // namespace porvali::db
