/*
 * Writes rows into one table, either by stepping one prepared INSERT on SQLite or by streaming
 * COPY text to PostgreSQL through the raw libpq connection under Qt's driver. The constructor
 * picks the path, and a non-null stmt_ or pg_ then tells the other methods which one is in use. On
 * PostgreSQL add() gathers rows in line_, flush() sends them on in large pieces, and finish() must
 * be called to complete the COPY. Until then the connection is in COPY mode and takes no other
 * statement.
 */
#include "bulkwriter.h"

#include <QSqlDriver>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "database.h"

namespace porvali::db {

BulkWriter::BulkWriter(Database &db, const QString &table, const QStringList &fields)
    : db_(db), fields_(int(fields.size())) {
  if (db.isSqlite()) {
    QStringList marks;
    for (int i = 0; i < fields.size(); ++i) marks << QStringLiteral("?");
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, fields.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                               .toUtf8();
    lite_ = static_cast<sqlite3 *>(db.sqliteHandle());
    if (sqlite3_prepare_v2(lite_, sql.constData(), -1, &stmt_, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(lite_));
  } else {
    pg_ = pgHandle();
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, fields.join(QStringLiteral(", "))).toUtf8();
    PGresult *res = PQexec(pg_, sql.constData());
    const bool ok = PQresultStatus(res) == PGRES_COPY_IN;
    PQclear(res);
    if (!ok) fail(PQerrorMessage(pg_));
  }
}

BulkWriter::~BulkWriter() {
  if (stmt_) sqlite3_finalize(stmt_);
  if (pg_) {
    // Left without finish() (an exception on the way): the COPY is ended as
    // failed, so that the connection can carry the caller's rollback.
    PQputCopyEnd(pg_, "keskeytetty");
    // libpq accepts the next command only after PQgetResult() has returned null, so the results
    // are read to the end and each is freed.
    PGresult *res;
    while ((res = PQgetResult(pg_))) PQclear(res);
  }
}

// `values` must hold at least as many entries as the constructor got fields, and in the same
// order.
void BulkWriter::add(const QList<QByteArray> &values) {
  if (stmt_) {
    for (int i = 0; i < fields_; ++i) {
      const QByteArray &v = values[i];
      // SQLite counts parameters from 1, so field 0 goes to parameter 1. SQLITE_TRANSIENT makes
      // SQLite copy the bytes.
      if (v.isNull()) sqlite3_bind_null(stmt_, i + 1);
      else sqlite3_bind_text(stmt_, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(stmt_) != SQLITE_DONE) fail(sqlite3_errmsg(lite_));
    // A statement that has been stepped must be reset before new values can be bound for the next
    // row.
    sqlite3_reset(stmt_);
    return;
  }
  for (int i = 0; i < fields_; ++i) {
    if (i) line_ += '\t';
    appendCopyText(values[i]);
  }
  line_ += '\n';
  // Checked only after a whole row: the buffer goes out once it is longer than 1,048,576 bytes.
  if (line_.size() > (1 << 20)) flush();
}

void BulkWriter::finish() {
  if (!pg_) return;
  PGconn *pg = pg_;
  pg_ = nullptr;  // ended here, whatever happens
  if (!line_.isEmpty() && PQputCopyData(pg, line_.constData(), int(line_.size())) != 1) {
    PQputCopyEnd(pg, "keskeytetty");
    PGresult *res;
    while ((res = PQgetResult(pg))) PQclear(res);
    fail(PQerrorMessage(pg));
  }
  line_.clear();
  if (PQputCopyEnd(pg, nullptr) != 1) fail(PQerrorMessage(pg));
  PGresult *res = PQgetResult(pg);
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  // The text is copied before the remaining results are read, since later libpq calls may replace
  // it.
  const QString error = ok ? QString() : QString::fromUtf8(PQerrorMessage(pg));
  PQclear(res);
  while ((res = PQgetResult(pg))) PQclear(res);
  if (!ok) throw DbError(error);
}

void BulkWriter::fail(const char *text) { throw DbError(QString::fromUtf8(text)); }

pg_conn *BulkWriter::pgHandle() {
  const QVariant v = db_.sql().driver()->handle();
  // The type name is checked first because the cast below checks nothing itself; constData()
  // points at the stored pointer, hence the double pointer.
  if (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0)
    fail("PostgreSQL-yhteyden kahvaa ei saada.");
  return *static_cast<PGconn *const *>(v.constData());
}

// COPY's text format: \N for NULL; backslash, tab and line ends escaped.
void BulkWriter::appendCopyText(const QByteArray &v) {
  if (v.isNull()) {
    line_ += "\\N";
    return;
  }
  // The bytes a, tab, b become a, backslash, t, b, so a raw tab in line_ can only part two fields.
  for (const char c : v) {
    switch (c) {
      case '\\': line_ += "\\\\"; break;
      case '\t': line_ += "\\t"; break;
      case '\n': line_ += "\\n"; break;
      case '\r': line_ += "\\r"; break;
      default: line_ += c;
    }
  }
}

void BulkWriter::flush() {
  if (!line_.isEmpty() && PQputCopyData(pg_, line_.constData(), int(line_.size())) != 1) fail(PQerrorMessage(pg_));
  line_.clear();
}

}  // namespace porvali::db
