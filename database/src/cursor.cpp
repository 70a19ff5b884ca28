/*
 * Runs one query at construction and hands out its rows through next(), on the caller's connection
 * for SQLite and on a cloned one for PostgreSQL. own_ holds the clone's name and stays empty on
 * SQLite, which is how closeOwn() knows whether there is a connection to remove.
 */
#include "cursor.h"

#include <atomic>

#include "table.h"

namespace porvali::db {

namespace {
// Shared by all cursors and atomic, so that two threads never build the same connection name.
std::atomic<int> streams{0};
}

QSqlDatabase Cursor::connection(Database &db) {
  if (!db.isOpen()) throw DbError(QStringLiteral("Tietokantayhteys ei ole auki."));
  if (db.isSqlite()) return db.sql();
  own_ = QStringLiteral("porvali_cursor_%1").arg(++streams);
  QSqlDatabase c = QSqlDatabase::cloneDatabase(db.sql(), own_);
  if (!c.open()) {
    const QSqlError error = c.lastError();
    // Qt wants no handle left on a connection when it is removed, so this one is let go before
    // closeOwn().
    c = QSqlDatabase();
    closeOwn();
    throw DbError(error);
  }
  QSqlQuery pid(c);
  if (pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && pid.next()) serverProcess_ = pid.value(0).toInt();
  return c;
}

Cursor::Cursor(Database &db, const QString &sql, const QVariantList &binds) {
  query_ = QSqlQuery(connection(db));
  query_.setForwardOnly(true);
  bool ran = query_.prepare(sql);
  for (int i = 0; ran && i < binds.size(); ++i) query_.bindValue(i, binds[i]);
  ran = ran && query_.exec();
  if (!ran) {
    const QSqlError error = query_.lastError();
    query_ = QSqlQuery();
    closeOwn();
    throw DbError(error);
  }
}

Cursor::~Cursor() {
  // The query must be gone before its connection is removed.
  query_.finish();
  query_ = QSqlQuery();
  closeOwn();
}

void Cursor::closeOwn() {
  if (own_.isEmpty()) return;
  QSqlDatabase::database(own_, false).close();
  QSqlDatabase::removeDatabase(own_);
  own_.clear();
}

bool Cursor::next() {
  if (query_.next()) {
    ++rows_;
    return true;
  }
  // The end of the rows leaves no error; an interrupted step, a lost
  // connection or a result the driver dropped does.
  const QSqlError error = query_.lastError();
  if (error.isValid() && error.type() != QSqlError::NoError) throw DbError(error);
  return false;
}

QVariant Cursor::value(int column, const FieldDef &field) const { return storedFieldValue(field, query_.value(column)); }

}  // namespace porvali::db
