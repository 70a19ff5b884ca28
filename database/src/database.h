#pragma once
// The connection to the shared database: SQLite file (engine COM), PostgreSQL
// over TCP (TCPIP) or over its local socket (NAMEDPIPE). One object per
// program, owned for the whole run. Every failure is thrown as DbError with
// the engine's text.
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "dbsettings.h"
#include "schema.h"

namespace porvali::db {

class DbError : public std::runtime_error {
 public:
  explicit DbError(const QString &text, QString code = {})
      : std::runtime_error(text.toStdString()), text_(text), code_(std::move(code)) {}
  // A database error as the driver gave it, with the engine's error code.
  explicit DbError(const QSqlError &error);
  const QString &text() const { return text_; }
  // The engine's own error code (PostgreSQL's SQLSTATE); empty when unknown.
  const QString &code() const { return code_; }
  // Two transactions waited for each other (PostgreSQL ended one of them as
  // a deadlock or a serialization failure): the one ended may simply be tried
  // again once the other has ended.
  bool isConflict() const;

 private:
  QString text_;
  QString code_;
};

// The messages a program shows when the connection fails.
QString connectFailureText(const QString &error);                        // administration program
QString connectFailureText(const QString &alias, const QString &error);  // card server, backup

// The state of an even lock wait (Database::setEvenLockWait) for SQLite's busy handler.
struct EvenLockWait {
  int timeoutMs = 0;     // 0: SQLite's own wait
  QElapsedTimer waited;  // since the first try of the current wait
};

// Picks one server name out of several; nullopt when the user cancelled.
using ServerChooser = std::function<std::optional<QString>(const QStringList &names)>;

class Database {
 public:
  explicit Database(DbSettings settings);
  ~Database();
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  const DbSettings &settings() const { return settings_; }
  Engine engine() const { return settings_.engine; }
  bool isSqlite() const { return settings_.engine == Engine::Com; }

  // Opens the connection. COM: the file must exist (`create` makes it).
  void connect();
  // Makes the database when it does not exist (SQLite file and folder; the
  // PostgreSQL database, which needs the CREATEDB right), then connects.
  void create();
  // Closes the connection; forgets every prepared statement.
  void disconnect(bool closeTransport = true);
  void reconnect();
  bool isOpen() const;
  // Watchdog: a trivial read of PARAM; false when the connection is broken.
  bool check() noexcept;

  // Server choice among several matching services (TCPIP without an address).
  // Without a chooser (programs without windows) several matches are an error;
  // windowed programs set the selection dialog (dialogServerChooser()).
  void setServerChooser(ServerChooser chooser) { chooser_ = std::move(chooser); }
  QString chosenService() const { return service_; }
  // The settings for another connection to this same database (a worker
  // thread's own, ConnectOwn): the server chosen at connect() is named in
  // them, so nothing is asked again.
  DbSettings settingsForAnother() const;

  // Schema: creates what is missing (tables, fields, indexes); returns what it did.
  QStringList createSchema();
  // The same for some tables only (a backup file holds one table). Without
  // `indexes` the tables get no indexes yet: a bulk copy fills them first and
  // calls again, since building an index over rows already there is faster.
  QStringList createTables(const QList<const TableDef *> &tables, bool indexes = true);
  // The indexes of one table, and their removal, inside the caller's transaction
  // (a bulk copy builds them once after the rows instead of row by row).
  void createIndexes(const TableDef &table);
  void dropIndexes(const TableDef &table);
  // The same for one index of a table (a bulk update of its fields).
  void createIndex(const TableDef &table, const IndexDef &index);
  void dropIndex(const IndexDef &index);
  // What is missing or different: one line per table, field or index.
  QStringList schemaProblems();

  // A statement prepared once per connection and kept by its text. The text must
  // be a constant of the program: values go in as bound parameters only.
  QSqlQuery &prepared(const QString &sql);
  // Binds `binds` in order and executes; throws DbError. Call finish() on the
  // result after reading it (QueryGuard does).
  QSqlQuery &run(const QString &sql, const QVariantList &binds = {});
  // Executes a statement that returns nothing.
  void execute(const QString &sql, const QVariantList &binds = {});
  // Executes a schema statement once, unprepared (PostgreSQL prepares no DDL).
  void executeDirect(const QString &sql);
  // A transaction-control statement of the program's own text (SAVEPOINT,
  // RELEASE, ROLLBACK TO): kept prepared on SQLite like any other; sent as it
  // is to PostgreSQL, whose driver prepares none.
  void executeControl(const QString &sql);

  // A SQLite transaction takes the write lock at its start (BEGIN IMMEDIATE):
  // a read-then-write transaction could otherwise fail at its first write
  // when another program wrote in between.
  void begin();
  // A read-only transaction that sees one snapshot of the database from its
  // first read to its end, while other programs keep writing (SQLite: a
  // deferred transaction in WAL mode; PostgreSQL: repeatable read). Ended by
  // commit() or rollback().
  void beginSnapshot();
  void commit();
  void rollback();
  bool transactionOpen() const { return inTransaction_; }

  // Statements sent on this connection since it was made (each one a round
  // trip to a server): what the benchmarks count per card read.
  qint64 statementCount() const { return statements_; }

  // SQLite in WAL mode copies the log back into the file (a checkpoint, with a
  // disk flush) inside the commit that makes the log longer than `pages`. A
  // program on a latency path raises the limit and calls checkpoint() when idle.
  // Both do nothing on PostgreSQL.
  void setAutoCheckpoint(int pages);
  void checkpoint();  // passive: never waits for other programs' readers

  // How long a SQLite connection waits for another connection's write lock
  // before a statement fails as busy ("database is locked").
  static constexpr int kLockTimeoutMs = 5000;
  // SQLite's own wait sleeps longer and longer (up to 100 ms a try), so a
  // short write behind a run of another program's transactions seldom finds
  // the gap between two of them. A connection on a latency path (the card
  // server's) tries again at short, even steps instead, up to the same
  // timeout, and so takes the first gap. Kept across reconnects; nothing on
  // PostgreSQL, whose server queues the waiters itself.
  void setEvenLockWait(int timeoutMs = kLockTimeoutMs);

  QSqlDatabase sql() const;
  // SQLite's own handle (sqlite3*), or nullptr for PostgreSQL.
  void *sqliteHandle() const;

  // Database names on the PostgreSQL server (for scratch databases in tests and
  // tools): creates or drops `name` through the maintenance database.
  static void createPgDatabase(const DbSettings &server, const QString &name);
  static void dropPgDatabase(const DbSettings &server, const QString &name);
  static bool pgDatabaseExists(const DbSettings &server, const QString &name);

 private:
  void openSqlite(bool create);
  void openPg(const QString &dbName, const QString &connName);
  void configurePg(QSqlDatabase &db, const QString &dbName);
  std::optional<QString> chooseServer(const QStringList &names);
  void registerSqliteFunctions();
  void installEvenLockWait();
  QString sqlType(const FieldDef &f) const;
  QString collationFor(const FieldDef &f) const;
  QString createIndexSql(const TableDef &t, const IndexDef &ix) const;
  QStringList existingIndexes(bool uniqueOnly);
  QSqlRecord tableRecord(const QString &table) const;
  QStringList createSchemaSteps(const QList<const TableDef *> &tables, bool indexes);

  DbSettings settings_;
  QString connName_;
  QString service_;
  ServerChooser chooser_;
  bool finnishCollation_ = false;  // PostgreSQL: the ICU collation exists
  bool inTransaction_ = false;
  qint64 statements_ = 0;
  EvenLockWait evenLockWait_;
  std::unordered_map<QString, std::vector<std::unique_ptr<QSqlQuery>>> cache_;
};

// A connection of the calling thread's own, opened (a worker's: a connection
// serves only the thread that opened it, and the module names every connection
// anew, so no two threads share one). Throws DbError.
std::unique_ptr<Database> ConnectOwn(const DbSettings &settings);

// Finishes a query when it goes out of scope, so that no statement keeps a read
// open (SQLite holds its WAL snapshot while a statement is active).
class QueryGuard {
 public:
  explicit QueryGuard(QSqlQuery &q) : q_(q) {}
  ~QueryGuard() { q_.finish(); }
  QSqlQuery *operator->() { return &q_; }
  QSqlQuery &operator*() { return q_; }

 private:
  QSqlQuery &q_;
};

// Runs `body` in one transaction: committed at the end, rolled back on a throw.
template <typename Body>
void inTransaction(Database &db, Body &&body) {
  db.begin();
  try {
    body();
  } catch (...) {
    db.rollback();
    throw;
  }
  db.commit();
}

// On PostgreSQL a failed statement spoils the rest of its transaction. A read
// whose failure the caller handles and goes on from runs under a savepoint:
// the failure is undone at the end of the scope unless released. Nothing
// happens outside a transaction or on SQLite, which keeps the transaction usable.
class Savepoint {
 public:
  explicit Savepoint(Database &db);
  ~Savepoint();
  Savepoint(const Savepoint &) = delete;
  Savepoint &operator=(const Savepoint &) = delete;
  void release();

 private:
  Database &db_;
  bool open_ = false;
};

// One transaction as a scope: begun at construction, rolled back at the end
// of the scope unless committed (a throw in the middle leaves nothing half-written).
class Transaction {
 public:
  explicit Transaction(Database &db) : db_(db) { db_.begin(); }
  ~Transaction() {
    if (open_) db_.rollback();
  }
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  void commit() {
    if (!open_) return;
    db_.commit();  // a failure leaves it open: the end of the scope rolls it back
    open_ = false;
  }

 private:
  Database &db_;
  bool open_ = true;
};

}  // namespace porvali::db
