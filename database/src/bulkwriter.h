#pragma once
// Many rows of one table written fast, for the bulk data and the table copies:
// one prepared statement on SQLite (inside the caller's transaction), COPY on
// PostgreSQL (inside the caller's transaction too, when one is open). Values
// are text in the stored form; a null QByteArray is NULL.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;

namespace porvali::db {

class Database;

class BulkWriter {
 public:
  BulkWriter(Database &db, const QString &table, const QStringList &fields);
  ~BulkWriter();
  BulkWriter(const BulkWriter &) = delete;
  BulkWriter &operator=(const BulkWriter &) = delete;

  void add(const QList<QByteArray> &values);
  // Ends the COPY and reports its errors (throws DbError); nothing on SQLite.
  void finish();

 private:
  [[noreturn]] static void fail(const char *text);
  pg_conn *pgHandle();
  void appendCopyText(const QByteArray &v);
  void flush();

  Database &db_;
  int fields_;
  sqlite3 *lite_ = nullptr;
  sqlite3_stmt *stmt_ = nullptr;
  pg_conn *pg_ = nullptr;
  QByteArray line_;
};

}  // namespace porvali::db
