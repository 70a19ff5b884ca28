/*
 * Opens one named Qt SQL connection to a SQLite file or a PostgreSQL server, runs statements on it
 * and brings the schema up to date. connName_ is the key to the connection in Qt's registry, and
 * an empty name means there is none; sql() looks the handle up each time, so none is held when
 * disconnect() removes the connection. Statements go through run(), which reuses prepared copies
 * from cache_, or through executeDirect(), which keeps nothing. A result from run() has to be
 * finished, usually by a QueryGuard, before its copy can serve again.
 */
#include "database.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

#include "sitefiles.h"

namespace porvali::db {

namespace {

// Atomic because worker threads open connections of their own, and Qt's registry of names is
// shared by the whole program.
QAtomicInt g_connectionCounter;

const QString kFinnishPg = QStringLiteral("fi-FI-x-icu");

QString newConnectionName() { return QStringLiteral("porvali_db_%1").arg(g_connectionCounter.fetchAndAddOrdered(1)); }

// PostgreSQL database names that this program makes or drops: plain identifiers.
void requirePlainName(const QString &name) {
  // One leading letter or underscore and up to 62 more characters make 63, PostgreSQL's usual
  // limit for a name. "porvali_2" passes; "2porvali" and "Porvali" throw.
  static const QRegularExpression re(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
  if (!re.match(name).hasMatch()) throw DbError(QStringLiteral("Virheellinen tietokannan nimi: ") + name);
}

// A service name goes into the connection options, which split at blanks and ';'.
void requirePlainService(const QString &name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.@-]+$"));
  if (!re.match(name).hasMatch()) throw DbError(QStringLiteral("Virheellinen palvelun nimi: ") + name);
}

}  // namespace

DbError::DbError(const QSqlError &error) : DbError(error.text(), error.nativeErrorCode()) {}

// 40P01: deadlock detected; 40001: could not serialize access.
bool DbError::isConflict() const { return code_ == QLatin1String("40P01") || code_ == QLatin1String("40001"); }

QString connectFailureText(const QString &error) { return QStringLiteral("Yhteys tietokantaan ei onnistu. ") + error; }

QString connectFailureText(const QString &alias, const QString &error) {
  return QStringLiteral("Yhteys ") + alias + QStringLiteral("-kantaan ei onnistu. ") + error;
}

Database::Database(DbSettings settings) : settings_(std::move(settings)) {}

Database::~Database() { disconnect(true); }

// The `false` keeps Qt from opening a closed connection as a side effect of the look-up, which
// would make isOpen() useless as a test.
QSqlDatabase Database::sql() const { return QSqlDatabase::database(connName_, false); }

bool Database::isOpen() const { return !connName_.isEmpty() && sql().isOpen(); }

void Database::connect() {
  disconnect(true);
  if (isSqlite()) {
    openSqlite(false);
  } else {
    openPg(settings_.pgDatabaseName(), newConnectionName());
  }
}

DbSettings Database::settingsForAnother() const {
  DbSettings s = settings_;
  if (!service_.isEmpty()) s.chosenService = service_;
  return s;
}

std::unique_ptr<Database> ConnectOwn(const DbSettings &settings) {
  auto db = std::make_unique<Database>(settings);
  db->connect();
  return db;
}

// For PostgreSQL the existence check and the creation each use a short-lived connection of their
// own; this object connects only once the database is there.
void Database::create() {
  disconnect(true);
  if (isSqlite()) {
    openSqlite(true);
    return;
  }
  if (!pgDatabaseExists(settings_, settings_.pgDatabaseName())) createPgDatabase(settings_, settings_.pgDatabaseName());
  openPg(settings_.pgDatabaseName(), newConnectionName());
}

// Connects to the "postgres" database, since the one asked about may not exist. The temporary
// object has no chooser, so several matching services end in DbError unless `server` names the
// chosen one. The guard is declared after `admin` and so finishes the query before the connection
// closes.
bool Database::pgDatabaseExists(const DbSettings &server, const QString &name) {
  Database admin(server);
  admin.openPg(QStringLiteral("postgres"), newConnectionName());
  QueryGuard q(admin.run(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name}));
  return q->next();
}

void Database::openSqlite(bool create) {
  const QString file = settings_.sqliteFile();
  // Without this check SQLite would make a new empty file at a mistyped path and the open would
  // succeed.
  if (!create && !QFileInfo::exists(file))
    throw DbError(QStringLiteral("Tietokantatiedostoa ei löydy: ") + QDir::toNativeSeparators(file));
  // A new database is the staff group's: its folder 2770, the file (and so
  // its journal files) 0660.
  if (create && !MakeSiteFolder(settings_.dataDir))
    throw DbError(QStringLiteral("Kansiota ei voi luoda: ") + QDir::toNativeSeparators(settings_.dataDir));
  if (create && !MakeSiteFile(file))
    throw DbError(QStringLiteral("Tietokantatiedostoa ei voi luoda: ") + QDir::toNativeSeparators(file));
  connName_ = newConnectionName();
  // The error is carried out of the block as text, because the handle `db` must be gone before
  // disconnect() removes the connection.
  QString err;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName_);
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kLockTimeoutMs));
    if (!db.open()) err = db.lastError().text() + QStringLiteral(": ") + QDir::toNativeSeparators(file);
  }
  if (!err.isEmpty()) {
    disconnect(true);
    throw DbError(err);
  }
  executeDirect(QStringLiteral("PRAGMA journal_mode=WAL"));
  // In WAL mode this setting flushes the log to disk at checkpoints and not at every commit: a
  // power cut may lose the last commits but does not damage the file.
  executeDirect(QStringLiteral("PRAGMA synchronous=NORMAL"));
  // Functions and collations registered by a program belong to one SQLite connection, so they are
  // registered again at every open.
  registerSqliteFunctions();
  if (evenLockWait_.timeoutMs > 0) installEvenLockWait();
}

void Database::openPg(const QString &dbName, const QString &connName) {
  connName_ = connName;
  QString err;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connName);
    // configurePg() throws while the handle is still alive. The error is caught here and thrown
    // again below, after the handle has gone and the connection has been removed.
    try {
      configurePg(db, dbName);
      if (!db.open()) err = db.lastError().text();
    } catch (const DbError &e) {
      err = e.text();
    }
  }
  if (!err.isEmpty()) {
    disconnect(true);
    throw DbError(err);
  }
  QueryGuard q(run(QStringLiteral("SELECT 1 FROM pg_collation WHERE collname = ?"), {kFinnishPg}));
  // Asked anew at each connect, as the answer depends on the server. collationFor() and
  // createSchemaSteps() choose their SQL by it.
  finnishCollation_ = q->next();
}

// Fills in the server, port and options in one of three ways: the socket folder, a given address,
// or a service from the service files. service_ is set only in the third way and is cleared first,
// so a reconnect does not keep an old choice.
void Database::configurePg(QSqlDatabase &db, const QString &dbName) {
  db.setDatabaseName(dbName);
  QStringList options{QStringLiteral("connect_timeout=5"), QStringLiteral("application_name=Porvali")};
  service_.clear();
  QList<PgService> services;
  if (settings_.engine == Engine::NamedPipe) {
    // The socket folder; libpq's default folder when no name is given.
    db.setHostName(settings_.serverName.isEmpty() ? QStringLiteral("/var/run/postgresql") : settings_.serverName);
    db.setPort(settings_.pgPort());
  } else if (!settings_.serverAddress.isEmpty()) {
    db.setHostName(settings_.serverAddress);
    db.setPort(settings_.pgPort());
  } else {
    for (const QString &path : serviceFilePaths()) services += readServiceFile(path);
    // A service chosen earlier is taken as it is, without matching or asking. No match is an error
    // only when a server name was given; otherwise no service is named and libpq uses its own
    // defaults.
    const QStringList names = settings_.chosenService.isEmpty() ? matchingServices(services, settings_.serverName)
                                                                : QStringList{settings_.chosenService};
    if (names.isEmpty() && !settings_.serverName.isEmpty())
      throw DbError(QStringLiteral("Tietokantapalvelinta ei löydy: ") + settings_.serverName);
    if (names.size() == 1) {
      service_ = names.first();
    } else if (names.size() > 1) {
      const std::optional<QString> chosen = chooseServer(names);
      if (!chosen || chosen->isEmpty()) throw DbError(QStringLiteral("Tietokantapalvelinta ei valittu."));
      service_ = *chosen;
    }
    if (!service_.isEmpty()) {
      requirePlainService(service_);
      options << QStringLiteral("service=") + service_;
    }
    // Set only when the settings give a port, since a port set here would override the one in the
    // service.
    if (settings_.port > 0) db.setPort(settings_.port);
  }
  if (settings_.engine == Engine::TcpIp) {
    if (!settings_.sslModeError().isEmpty()) throw DbError(settings_.sslModeError());
    QString serviceMode;
    for (const PgService &s : services) {
      if (s.name != service_) continue;
      serviceMode = s.params.value(QStringLiteral("sslmode"));
      break;  // libpq reads the first file that holds the service
    }
    // An empty mode adds no option and leaves the choice to libpq.
    const QString mode = settings_.effectiveSslMode(qEnvironmentVariable("PGSSLMODE"), serviceMode);
    if (!mode.isEmpty()) options << QStringLiteral("sslmode=") + mode;
  }
  // With a service "main" and the mode "require" the result is
  // "connect_timeout=5;application_name=Porvali;service=main;sslmode=require".
  db.setConnectOptions(options.join(QLatin1Char(';')));
}

std::optional<QString> Database::chooseServer(const QStringList &names) {
  if (chooser_) return chooser_(names);
  throw DbError(QStringLiteral("Useita tietokantapalvelimia: ") + names.join(QStringLiteral(", ")));
}

// The prepared statements go first, since they use the connection that is removed below.
// References got from prepared() or run() are invalid after this. Calling it without a connection
// is harmless, and the destructor and connect() rely on that.
void Database::disconnect(bool closeTransport) {
  Q_UNUSED(closeTransport);  // one connection object: closing it closes its socket too
  cache_.clear();
  inTransaction_ = false;
  if (connName_.isEmpty()) return;
  {
    // The block ends the life of this handle before removeDatabase(), which expects the connection
    // to be out of use.
    QSqlDatabase db = QSqlDatabase::database(connName_, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(connName_);
  connName_.clear();
}

void Database::reconnect() {
  disconnect(true);
  connect();
}

bool Database::check() noexcept {
  try {
    if (!isOpen()) return false;
    // COUNT(*) gives one row even when no row matches, so next() is true whenever the statement
    // gets through, and no data is read. A missing PARAM table gives false as well.
    QueryGuard q(run(QStringLiteral("SELECT COUNT(*) FROM PARAM WHERE 1 = 0")));
    return q->next();
  } catch (...) {
    return false;
  }
}

// Returns an idle copy of the statement, or prepares a new one. If an outer scan is still reading
// the only copy, an inner look-up with the same text gets a second; once both are finished, later
// calls get the first again. The copies are held by pointer, so a returned reference stays valid
// when the list grows.
QSqlQuery &Database::prepared(const QString &sqlText) {
  // A statement still being read (a scan whose callback looks up the same key
  // shape) is left alone; another copy of it is prepared.
  auto &copies = cache_[sqlText];
  for (const auto &q : copies)
    if (!q->isActive()) return *q;
  if (!isOpen()) throw DbError(QStringLiteral("Tietokantayhteys ei ole auki."));
  auto q = std::make_unique<QSqlQuery>(sql());
  // PostgreSQL's driver streams forward-only results row by row, which a second
  // statement would cut off; there the whole result is fetched at once.
  q->setForwardOnly(isSqlite());
  if (!q->prepare(sqlText)) throw DbError(q->lastError());
  copies.push_back(std::move(q));
  return *copies.back();
}

// The returned query stays active until finish() is called on it, and prepared() passes over
// active copies. A caller that forgets finish() therefore makes the cache grow by one copy for
// each call with that text.
QSqlQuery &Database::run(const QString &sqlText, const QVariantList &binds) {
  QSqlQuery &q = prepared(sqlText);
  for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
  ++statements_;
  if (!q.exec()) {
    // The error is copied before finish() frees the statement for the next caller.
    const QSqlError err = q.lastError();
    q.finish();
    throw DbError(err);
  }
  return q;
}

void Database::execute(const QString &sqlText, const QVariantList &binds) { QueryGuard q(run(sqlText, binds)); }

// The query object is local and ends with the call, so rows returned by the statement cannot be
// read.
void Database::executeDirect(const QString &sqlText) {
  if (!isOpen()) throw DbError(QStringLiteral("Tietokantayhteys ei ole auki."));
  QSqlQuery q(sql());
  ++statements_;
  if (!q.exec(sqlText)) throw DbError(q.lastError());
}

void Database::executeControl(const QString &sqlText) {
  if (isSqlite()) execute(sqlText);
  else executeDirect(sqlText);
}

void Database::begin() {
  if (isSqlite()) {
    executeControl(QStringLiteral("BEGIN IMMEDIATE"));
  } else {
    // Counted here because the driver sends its own BEGIN; on SQLite run() does the counting.
    ++statements_;
    if (!sql().transaction()) throw DbError(sql().lastError());
  }
  // Reached only when the start succeeded: after a throw transactionOpen() stays false.
  inTransaction_ = true;
}

void Database::beginSnapshot() {
  // Sent as text, because the driver's transaction() has no way to ask for an isolation level or
  // for read only.
  executeDirect(isSqlite() ? QStringLiteral("BEGIN DEFERRED")
                           : QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
  inTransaction_ = true;
}

void Database::commit() {
  // Cleared before the statement is sent, so transactionOpen() is false even after a commit that
  // throws. rollback() does not look at the flag and can still follow.
  inTransaction_ = false;
  // SQLite: the statement kept prepared, as a run of short transactions commits often.
  if (isSqlite()) {
    executeControl(QStringLiteral("COMMIT"));
  } else {
    ++statements_;
    if (!sql().commit()) throw DbError(sql().lastError());
  }
}

void Database::rollback() {
  inTransaction_ = false;
  ++statements_;
  // The outcome is not reported. This runs in the catch block of inTransaction() and in the
  // destructor of Transaction, where another exception would hide the first one or end the
  // program.
  sql().rollback();
}

Savepoint::Savepoint(Database &db) : db_(db) {
  if (db_.isSqlite() || !db_.transactionOpen()) return;
  db_.executeDirect(QStringLiteral("SAVEPOINT porvali_read"));
  open_ = true;
}

Savepoint::~Savepoint() {
  if (!open_) return;
  try {
    // ROLLBACK TO undoes the work but keeps the savepoint itself, so a RELEASE must follow to
    // remove it. Both stay inside the try because a destructor must not throw.
    db_.executeDirect(QStringLiteral("ROLLBACK TO SAVEPOINT porvali_read"));
    db_.executeDirect(QStringLiteral("RELEASE SAVEPOINT porvali_read"));
  } catch (const DbError &) {
    // The connection itself is gone; the transaction's end reports it.
  }
}

void Savepoint::release() {
  if (!open_) return;
  // Cleared first, so that the destructor does not try to roll back to a savepoint that was
  // already given up.
  open_ = false;
  db_.executeDirect(QStringLiteral("RELEASE SAVEPOINT porvali_read"));
}

void Database::setAutoCheckpoint(int pages) {
  // Zero turns SQLite's automatic checkpoints off; a negative number is raised to zero and does
  // the same.
  if (isSqlite()) executeDirect(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(std::max(pages, 0)));
}

void Database::checkpoint() {
  if (isSqlite()) executeDirect(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

void Database::createPgDatabase(const DbSettings &server, const QString &name) {
  requirePlainName(name);
  Database admin(server);
  admin.openPg(QStringLiteral("postgres"), newConnectionName());
  // A name cannot be a bound value; it is checked above to be a plain identifier.
  admin.executeDirect(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
}

void Database::dropPgDatabase(const DbSettings &server, const QString &name) {
  requirePlainName(name);
  Database admin(server);
  admin.openPg(QStringLiteral("postgres"), newConnectionName());
  // FORCE ends the sessions that others still have in the database, which would otherwise make the
  // drop fail. A name that does not exist is no error.
  admin.executeDirect(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

// ---- schema ----

QString Database::collationFor(const FieldDef &f) const {
  // Only Text fields get a collation; a Memo field keeps the engine's default even when it is
  // marked `finnish`.
  if (f.type != FieldType::Text) return {};
  if (isSqlite()) return f.finnish ? QStringLiteral(" COLLATE FINNISH") : QString();
  if (f.finnish && finnishCollation_) return QStringLiteral(" COLLATE \"") + kFinnishPg + QLatin1Char('"');
  return QStringLiteral(" COLLATE \"C\"");  // byte order, as in SQLite, whatever the server's locale
}

// SQLite has no types of its own for dates, times and booleans, so they become TEXT and INTEGER
// there. A `finnish` Text field of length 30 gives "VARCHAR(30) COLLATE FINNISH" on SQLite, which
// does not enforce the length; PostgreSQL does.
QString Database::sqlType(const FieldDef &f) const {
  const bool lite = isSqlite();
  switch (f.type) {
    case FieldType::Text: return QStringLiteral("VARCHAR(%1)").arg(f.length) + collationFor(f);
    case FieldType::SmallInt: return lite ? QStringLiteral("INTEGER") : QStringLiteral("SMALLINT");
    case FieldType::Integer: return QStringLiteral("INTEGER");
    case FieldType::Float: return lite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION");
    case FieldType::Boolean: return lite ? QStringLiteral("INTEGER") : QStringLiteral("BOOLEAN");
    case FieldType::Date: return lite ? QStringLiteral("TEXT") : QStringLiteral("DATE");
    case FieldType::Time: return lite ? QStringLiteral("TEXT") : QStringLiteral("TIME");
    case FieldType::DateTime: return lite ? QStringLiteral("TEXT") : QStringLiteral("TIMESTAMP");
    case FieldType::Memo: return QStringLiteral("TEXT");
    case FieldType::Blob: return lite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
  }
  return QStringLiteral("TEXT");
}

QString Database::createIndexSql(const TableDef &t, const IndexDef &ix) const {
  QStringList cols;
  // SQLite sorts nulls before all values and PostgreSQL after them by default, so the order is
  // spelt out for PostgreSQL to make both indexes run the same way.
  for (const QString &f : ix.fields) cols << (isSqlite() ? f : f + QStringLiteral(" NULLS FIRST"));
  return QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
      .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(), ix.sqlName, t.name, cols.join(QStringLiteral(", ")));
}

QStringList Database::existingIndexes(bool uniqueOnly) {
  // SQLite keeps no SQL text for the indexes it makes itself for constraints, so the null test
  // leaves those out. On both engines the second column is the definition, whose opening words
  // tell below whether the index is unique.
  const QString sqlText =
      isSqlite() ? QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")
                 : QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema()");
  QStringList names;
  QueryGuard q(run(sqlText));
  while (q->next()) {
    const bool unique = q->value(1).toString().startsWith(QStringLiteral("CREATE UNIQUE"), Qt::CaseInsensitive);
    // Names are returned in lower case, and callers must lower their own before comparing:
    // PostgreSQL folds unquoted names and SQLite keeps them as written.
    if (!uniqueOnly || unique) names << q->value(0).toString().toLower();
  }
  return names;
}

QSqlRecord Database::tableRecord(const QString &table) const {
  // PostgreSQL keeps unquoted names in lower case, and the driver looks them up as given.
  return sql().record(isSqlite() ? table : table.toLower());
}

QStringList Database::createSchema() {
  QList<const TableDef *> all;
  for (const TableDef &t : schemaTables()) all << &t;
  return createTables(all, true);
}

QStringList Database::createTables(const QList<const TableDef *> &tables, bool indexes) {
  QStringList done;
  // Both engines can roll back schema statements, so a failure part of the way leaves the schema
  // as it was.
  inTransaction(*this, [&] { done = createSchemaSteps(tables, indexes); });
  return done;
}

void Database::createIndexes(const TableDef &t) {
  for (const IndexDef &ix : t.indexes) executeDirect(createIndexSql(t, ix));
}

void Database::dropIndexes(const TableDef &t) {
  for (const IndexDef &ix : t.indexes) dropIndex(ix);
}

void Database::createIndex(const TableDef &t, const IndexDef &ix) { executeDirect(createIndexSql(t, ix)); }

void Database::dropIndex(const IndexDef &ix) {
  // Names come from the schema's own definitions.
  executeDirect(QStringLiteral("DROP INDEX IF EXISTS ") + ix.sqlName);
}

// Must run inside a transaction, which createTables() opens. The tables and indexes already there
// are listed once before the loop, and only what is absent from them is made, so a second run over
// a complete schema changes no table.
QStringList Database::createSchemaSteps(const QList<const TableDef *> &wanted, bool indexes) {
  QStringList done;
  if (!isSqlite()) {
    // fi_upper: Finnish upper-casing under the same name as the SQLite function.
    const QString body = finnishCollation_ ? QStringLiteral("upper($1 COLLATE \"") + kFinnishPg + QStringLiteral("\")")
                                           : QStringLiteral("upper($1)");
    // Replaced at every run, so that the body follows whether the server has the Finnish collation
    // now. IMMUTABLE is what PostgreSQL demands of a function before it can be used in an index.
    executeDirect(
        QStringLiteral("CREATE OR REPLACE FUNCTION fi_upper(text) RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT ") +
        body + QStringLiteral(" $$"));
    if (!finnishCollation_) done << QStringLiteral("huom: ICU-lajittelua fi-FI ei ole; nimet lajitellaan ohjelmassa");
  }
  const QStringList tables = sql().tables();
  auto hasTable = [&tables](const QString &n) { return tables.contains(n, Qt::CaseInsensitive); };
  // BY DEFAULT lets an INSERT bring its own row id; with ALWAYS PostgreSQL would refuse it.
  const QString idType = isSqlite() ? QStringLiteral("INTEGER PRIMARY KEY")
                                    : QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  const QStringList have = existingIndexes(false);
  for (const TableDef *table : wanted) {
    const TableDef &t = *table;
    if (!hasTable(t.name)) {
      QStringList cols{kRowIdField + QLatin1Char(' ') + idType};
      for (const FieldDef &f : t.fields)
        cols << f.name + QLatin1Char(' ') + sqlType(f) + (f.required ? QStringLiteral(" NOT NULL") : QString());
      executeDirect(QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(QStringLiteral(", "))));
      done << QStringLiteral("taulu ") + t.name;
    } else {
      const QSqlRecord rec = tableRecord(t.name);
      for (const FieldDef &f : t.fields) {
        if (rec.indexOf(f.name) >= 0) continue;
        // Added afterwards without NOT NULL: existing rows have no value for it.
        executeDirect(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(t.name, f.name, sqlType(f)));
        done << QStringLiteral("kenttä ") + t.name + QLatin1Char('.') + f.name;
      }
    }
    for (const IndexDef &ix : t.indexes) {
      // Matched by name only: an index whose definition has changed under the same name is not
      // rebuilt here.
      if (!indexes || have.contains(ix.sqlName.toLower())) continue;
      executeDirect(createIndexSql(t, ix));
      done << QStringLiteral("indeksi ") + t.name + QLatin1Char(' ') + ix.name;
    }
  }
  return done;
}

// Only reads. It compares tables, fields and indexes by name, and uniqueness for indexes, but not
// the types, lengths or NOT NULL of fields.
QStringList Database::schemaProblems() {
  QStringList problems;
  const QStringList tables = sql().tables();
  const QStringList indexes = existingIndexes(false);
  const QStringList uniques = existingIndexes(true);
  for (const TableDef &t : schemaTables()) {
    if (!tables.contains(t.name, Qt::CaseInsensitive)) {
      problems << QStringLiteral("puuttuva taulu ") + t.name;
      // One line is enough for a missing table; its fields and indexes would only repeat the same
      // problem.
      continue;
    }
    const QSqlRecord rec = tableRecord(t.name);
    for (const FieldDef &f : t.fields)
      if (rec.indexOf(f.name) < 0) problems << QStringLiteral("puuttuva kenttä ") + t.name + QLatin1Char('.') + f.name;
    // The row id is not among the table's defined fields, since createSchemaSteps() adds it
    // itself, so it needs a check of its own.
    if (rec.indexOf(kRowIdField) < 0)
      problems << QStringLiteral("puuttuva kenttä ") + t.name + QLatin1Char('.') + kRowIdField;
    for (const IndexDef &ix : t.indexes) {
      const QString n = ix.sqlName.toLower();
      if (!indexes.contains(n)) problems << QStringLiteral("puuttuva indeksi ") + t.name + QLatin1Char(' ') + ix.name;
      else if (ix.unique && !uniques.contains(n))
        problems << QStringLiteral("indeksi ei ole yksikäsitteinen: ") + t.name + QLatin1Char(' ') + ix.name;
    }
  }
  return problems;
}

}  // namespace porvali::db
