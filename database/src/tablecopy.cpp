#include "tablecopy.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <sqlite3.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include "bulkwriter.h"
#include "values.h"

namespace porvali::db {

namespace {

// Rows per INSERT statement: many rows per round trip to a server, within the
// bound-value limit that every SQLite build allows (999).
int rowsPerInsert(const TableDef &t) { return std::max(1, 900 / int(t.fields.size() + 1)); }

QString insertSql(const TableDef &t, int rows) {
  QStringList marks(t.fields.size() + 1, QStringLiteral("?"));
  const QString one = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  QStringList all(rows, one);
  return QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(t.name, t.columns, all.join(QStringLiteral(", ")));
}

// A value as read from either engine, in the form the target engine stores.
QVariant storedValue(const FieldDef &f, const QVariant &v, bool toSqlite) {
  if (v.isNull()) return {};
  switch (f.type) {
    case FieldType::Date:
      if (v.typeId() == QMetaType::QDate) return dateText(v.toDate());
      if (v.typeId() == QMetaType::QDateTime) return dateText(v.toDateTime().date());
      return v.toString();
    case FieldType::Time:
      if (v.typeId() == QMetaType::QTime) return timeText(v.toTime());
      return v.toString();
    case FieldType::DateTime:
      // The wall-clock time as stored: no time-zone shift on the way.
      if (v.typeId() == QMetaType::QDateTime) return dateTimeText(v.toDateTime());
      return v.toString();
    case FieldType::Boolean: return toSqlite ? QVariant(v.toBool() ? 1 : 0) : QVariant(v.toBool());
    case FieldType::Blob: return v.toByteArray();
    case FieldType::Float: return v.toDouble();
    case FieldType::SmallInt:
    case FieldType::Integer: return v.toInt();
    case FieldType::Text:
    case FieldType::Memo: return v.toString();
  }
  return v;
}

// Streams the rows of a table in RecId order, the values as the driver gives
// them (RecId first, then the fields in schema order). On PostgreSQL a cursor
// fetches them in batches, so that a large table is never held whole.
void readRows(Database &src, const TableDef &t, const std::function<void(const QSqlQuery &)> &each) {
  const QString select = QStringLiteral("SELECT ") + t.columns + QStringLiteral(" FROM ") + t.name +
                         QStringLiteral(" ORDER BY ") + kRowIdField;
  if (src.isSqlite()) {
    QueryGuard q(src.run(select));
    while (q->next()) each(*q);
    return;
  }
  src.executeDirect(QStringLiteral("DECLARE porvali_copy NO SCROLL CURSOR FOR ") + select);
  try {
    for (;;) {
      QSqlQuery q(src.sql());
      q.setForwardOnly(true);
      if (!q.exec(QStringLiteral("FETCH 5000 FROM porvali_copy"))) throw DbError(q.lastError().text());
      int n = 0;
      while (q.next()) {
        each(q);
        ++n;
      }
      if (n == 0) break;
    }
  } catch (...) {
    try {
      src.executeDirect(QStringLiteral("CLOSE porvali_copy"));
    } catch (const DbError &) {
      // A failed fetch spoilt the transaction; the savepoint's rollback closes the cursor.
    }
    throw;
  }
  src.executeDirect(QStringLiteral("CLOSE porvali_copy"));
}

// A value as COPY's text takes it (before COPY's own escapes): a null
// QByteArray is NULL, an empty text stays an empty text.
QByteArray copyText(const FieldDef &f, const QVariant &v) {
  if (v.isNull()) return {};
  QByteArray out;
  out.reserve(16);  // not null even when empty
  switch (f.type) {
    case FieldType::Boolean: out += v.toBool() ? "true" : "false"; break;
    case FieldType::Blob: out += "\\x" + v.toByteArray().toHex(); break;
    case FieldType::Float: out += QByteArray::number(v.toDouble(), 'g', 17); break;
    case FieldType::SmallInt:
    case FieldType::Integer: out += QByteArray::number(v.toInt()); break;
    default: out += v.toString().toUtf8();
  }
  return out;
}

// Inserts rows into PostgreSQL with COPY, in the transaction the target has open.
class CopyWriter {
 public:
  CopyWriter(Database &dst, const TableDef &t) : t_(t), copy_(dst, t.name, columnNames(t)) {}
  void add(const QSqlQuery &q) {
    QList<QByteArray> values;
    values.reserve(t_.fields.size() + 1);
    values << QByteArray::number(q.value(0).toLongLong());
    for (int i = 0; i < t_.fields.size(); ++i)
      values << copyText(t_.fields[i], storedValue(t_.fields[i], q.value(i + 1), false));
    copy_.add(values);
    ++rows_;
  }
  void flush() { copy_.finish(); }
  qint64 rows() const { return rows_; }

 private:
  static QStringList columnNames(const TableDef &t) {
    QStringList names{kRowIdField};
    for (const FieldDef &f : t.fields) names << f.name;
    return names;
  }
  const TableDef &t_;
  BulkWriter copy_;
  qint64 rows_ = 0;
};

// Inserts rows in batches of rowsPerInsert; flush() writes what is left.
class RowWriter {
 public:
  RowWriter(Database &dst, const TableDef &t) : dst_(dst), t_(t), batch_(rowsPerInsert(t)) {}

  void add(const QSqlQuery &q) {
    const bool lite = dst_.isSqlite();
    values_ << q.value(0).toLongLong();
    for (int i = 0; i < t_.fields.size(); ++i) values_ << storedValue(t_.fields[i], q.value(i + 1), lite);
    if (++pending_ == batch_) write(batch_);
  }
  void flush() {
    // The rest goes one row per statement: one statement text whatever the rest's size.
    const int width = int(t_.fields.size()) + 1;
    const QVariantList rest = values_;
    values_.clear();
    pending_ = 0;
    for (int r = 0; r * width < rest.size(); ++r) {
      values_ = rest.mid(r * width, width);
      pending_ = 1;
      write(1);
    }
  }
  qint64 rows() const { return rows_; }

 private:
  void write(int rows) {
    dst_.execute(insertSql(t_, rows), values_);
    rows_ += rows;
    values_.clear();
    pending_ = 0;
  }

  Database &dst_;
  const TableDef &t_;
  const int batch_;
  int pending_ = 0;
  qint64 rows_ = 0;
  QVariantList values_;
};

// After rows came in with their own RecId, the server's counter must go past
// them, or the next row appended would get a RecId already taken.
void advanceRowIdCounter(Database &dst, const TableDef &t) {
  if (dst.isSqlite()) return;  // SQLite takes the highest RecId + 1 by itself
  const QString table = t.name.toLower();
  dst.execute(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'recid'), "
                             "COALESCE((SELECT MAX(RecId) FROM %1), 0) + 1, false)")
                  .arg(table));
}

// SQLite to SQLite: each value goes over as SQLite holds it, without the
// conversions of the driver layer (the online copy of a large site is mostly this).
qint64 copyRowsSqlite(Database &src, const TableDef &t, Database &dst) {
  auto *in = static_cast<sqlite3 *>(src.sqliteHandle());
  auto *out = static_cast<sqlite3 *>(dst.sqliteHandle());
  const QByteArray select = (QStringLiteral("SELECT ") + t.columns + QStringLiteral(" FROM ") + t.name +
                             QStringLiteral(" ORDER BY ") + kRowIdField)
                                .toUtf8();
  QStringList marks(t.fields.size() + 1, QStringLiteral("?"));
  const QByteArray insert =
      QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(t.name, t.columns, marks.join(QStringLiteral(", "))).toUtf8();
  sqlite3_stmt *sel = nullptr, *ins = nullptr;
  auto fail = [&](sqlite3 *db) {
    const QString text = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(sel);
    sqlite3_finalize(ins);
    throw DbError(text);
  };
  if (sqlite3_prepare_v2(in, select.constData(), -1, &sel, nullptr) != SQLITE_OK) fail(in);
  if (sqlite3_prepare_v2(out, insert.constData(), -1, &ins, nullptr) != SQLITE_OK) fail(out);
  const int columns = int(t.fields.size()) + 1;
  qint64 rows = 0;
  int rc;
  while ((rc = sqlite3_step(sel)) == SQLITE_ROW) {
    for (int i = 0; i < columns; ++i) sqlite3_bind_value(ins, i + 1, sqlite3_column_value(sel, i));
    if (sqlite3_step(ins) != SQLITE_DONE) fail(out);
    sqlite3_reset(ins);
    ++rows;
  }
  if (rc != SQLITE_DONE) fail(in);
  sqlite3_finalize(sel);
  sqlite3_finalize(ins);
  return rows;
}

QStringList columnsOf(Database &db, const QString &schema, const TableDef &t);

// Replaces the rows of a table of `dst` with those of `src` (in whatever
// snapshot it reads), inside the transaction `dst` has open.
qint64 replaceRows(Database &src, const TableDef &t, Database &dst) {
  dst.execute(QStringLiteral("DELETE FROM ") + t.name);
  // SQLite: the indexes are built again after the rows, in the same transaction
  // (readers keep seeing the old table and its indexes until the commit).
  // PostgreSQL keeps them: dropping one would lock the table for its readers.
  if (dst.isSqlite()) {
    dst.dropIndexes(t);
  }
  qint64 rows = 0;
  if (src.isSqlite() && dst.isSqlite()) {
    rows = copyRowsSqlite(src, t, dst);
  } else if (!dst.isSqlite()) {
    CopyWriter writer(dst, t);
    readRows(src, t, [&writer](const QSqlQuery &q) { writer.add(q); });
    writer.flush();
    rows = writer.rows();
  } else {
    RowWriter writer(dst, t);
    readRows(src, t, [&writer](const QSqlQuery &q) { writer.add(q); });
    writer.flush();
    rows = writer.rows();
  }
  if (dst.isSqlite()) dst.createIndexes(t);
  advanceRowIdCounter(dst, t);
  return rows;
}

// The table files of a restore that the target SQLite database reads
// directly: attached under their own names inside the restore's transaction,
// and detached only after it has ended (SQLite keeps them locked until then).
// SQLite attaches at most 10 databases; the largest tables go this way.
class AttachedFiles {
 public:
  static constexpr int kMax = 8;
  explicit AttachedFiles(Database &dst) : dst_(dst) {}
  ~AttachedFiles() {
    for (const QString &name : names_) {
      try {
        dst_.executeDirect(QStringLiteral("DETACH DATABASE ") + name);
      } catch (const DbError &) {
        // The connection closes them in any case.
      }
    }
  }
  AttachedFiles(const AttachedFiles &) = delete;
  AttachedFiles &operator=(const AttachedFiles &) = delete;

  // Replaces the rows of `t` with those of the table file `file`, as SQLite
  // stores them: no value is decoded or bound, and when the file has every
  // index of the table the index entries go over in order too (nothing to
  // sort). -1 when the columns differ and nothing was copied.
  qint64 replaceRows(const QString &file, const TableDef &t) {
    const QString name = QStringLiteral("porvali_file%1").arg(names_.size());
    dst_.execute(QStringLiteral("ATTACH DATABASE ? AS ") + name, {file});
    names_ << name;
    if (columnsOf(dst_, QStringLiteral("main"), t) != columnsOf(dst_, name, t)) return -1;
    dst_.execute(QStringLiteral("DELETE FROM ") + t.name);
    const bool indexesThere = hasIndexes(name, t);
    if (!indexesThere) dst_.dropIndexes(t);
    qint64 rows = 0;
    {
      // Names come from the schema's own definitions and the names above.
      QueryGuard q(dst_.run(QStringLiteral("INSERT INTO main.%1 SELECT * FROM %2.%1").arg(t.name, name)));
      rows = q->numRowsAffected();
    }
    if (!indexesThere) dst_.createIndexes(t);
    return rows;
  }

 private:
  bool hasIndexes(const QString &schema, const TableDef &t) {
    QStringList there;
    QueryGuard q(dst_.run(
        QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'index' AND tbl_name = ?").arg(schema), {t.name}));
    while (q->next()) there << q->value(0).toString().toLower();
    for (const IndexDef &ix : t.indexes)
      if (!there.contains(ix.sqlName.toLower())) return false;
    return true;
  }

  Database &dst_;
  QStringList names_;

 public:
  int count() const { return int(names_.size()); }
};

// Copies one table's rows from `src` into `dst`, replacing what `dst` had, in
// one transaction of `dst`.
qint64 copyTable(Database &src, const TableDef &t, Database &dst) {
  Savepoint readScope(src);  // a failed read must not spoil the snapshot for the next table
  Transaction tx(dst);
  const qint64 rows = replaceRows(src, t, dst);
  tx.commit();
  readScope.release();
  return rows;
}

// Writes a closed file's data to the disk (the table files are built unsynced).
void syncFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite)) throw DbError(f.errorString() + QStringLiteral(": ") + path);
#ifdef Q_OS_WIN
  const bool ok = _commit(f.handle()) == 0;
#else
  const bool ok = ::fsync(f.handle()) == 0;
#endif
  if (!ok) throw DbError(QStringLiteral("Levylle kirjoitus ei onnistu: ") + path);
}

bool wanted(const CopyEvents &events, const TableDef &t) { return !events.include || events.include(t); }

// Runs one table's copy with the events around it; a failure is reported and
// the caller goes on with the next table.
void copyWithEvents(const CopyEvents &events, CopySummary &summary, const TableDef &t, const std::function<qint64()> &copy) {
  if (events.started) events.started(t);
  try {
    const qint64 rows = copy();
    summary.copied << t.name;
    summary.rows += rows;
    if (events.finished) events.finished(t, rows);
  } catch (const DbError &e) {
    summary.failed << t.name;
    if (events.failed) events.failed(t, e.text());
  }
}

// Runs `body` inside a snapshot of `db`, always ending the snapshot.
void inSnapshot(Database &db, const std::function<void()> &body) {
  db.beginSnapshot();
  try {
    body();
  } catch (...) {
    db.rollback();
    throw;
  }
  db.rollback();  // read only: nothing to keep
}

// The settings of the new file `<work>/<TABLE>.sqlite`; an old one of that name is removed.
DbSettings newTableFile(const TableDef &t, const QString &work) {
  DbSettings s;
  s.engine = Engine::Com;
  s.dataDir = work;
  s.alias = t.name;
  QFile::remove(s.sqliteFile());
  return s;
}

// A new file that nobody else reads: no journal and no syncs while it is
// built (it is synced once when closed, before it takes the old one's place),
// and indexes built after the rows sorted in memory, not in spilled temporary files.
void tuneNewTableFile(Database &file) {
  file.executeDirect(QStringLiteral("PRAGMA journal_mode=OFF"));
  file.executeDirect(QStringLiteral("PRAGMA synchronous=OFF"));
  file.executeDirect(QStringLiteral("PRAGMA cache_size=-65536"));
  file.executeDirect(QStringLiteral("PRAGMA temp_store=MEMORY"));
}

// One table into a new file `<work>/<TABLE>.sqlite`; the indexes are built after the rows.
qint64 writeTableFile(Database &live, const TableDef &t, const QString &work) {
  const DbSettings s = newTableFile(t, work);
  qint64 rows = 0;
  {
    Database file(s);
    file.create();
    tuneNewTableFile(file);
    file.createTables({&t}, false);
    rows = copyTable(live, t, file);
  }
  syncFile(s.sqliteFile());
  return rows;
}

// The whole live SQLite database, as one read of it sees it, into a new file:
// page by page, without decoding a row. The copy is the one snapshot that
// every table file is then made from.
void snapshotCopy(Database &live, const QString &path) {
  QFile::remove(path);
  sqlite3 *dst = nullptr;
  auto fail = [&](const QString &text) {
    sqlite3_close(dst);
    QFile::remove(path);
    throw DbError(text);
  };
  if (sqlite3_open_v2(path.toUtf8().constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    fail(QString::fromUtf8(sqlite3_errmsg(dst)));
  // A work file that nobody else reads: no journal, no syncs.
  sqlite3_exec(dst, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_backup *b = sqlite3_backup_init(dst, "main", static_cast<sqlite3 *>(live.sqliteHandle()), "main");
  if (!b) fail(QString::fromUtf8(sqlite3_errmsg(dst)));
  // One step: the pages all come from one read transaction of the live file.
  const int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) fail(QString::fromUtf8(sqlite3_errstr(rc)));
  if (sqlite3_close(dst) != SQLITE_OK) fail(QStringLiteral("Tilannekuvan sulkeminen ei onnistu: ") + path);
}

// The columns of a table in their order, in the named schema ("main", "snap").
QStringList columnsOf(Database &db, const QString &schema, const TableDef &t) {
  QStringList out;
  QueryGuard q(db.run(QStringLiteral("SELECT name, type FROM pragma_table_info(?, ?)"), {t.name, schema}));
  while (q->next()) out << q->value(0).toString().toUpper() + QLatin1Char(' ') + q->value(1).toString().toUpper();
  return out;
}

// One table of the snapshot copy into a new file `<work>/<TABLE>.sqlite`.
// When both tables have the same columns in the same order, SQLite moves the
// rows and the index entries over as they are stored; otherwise the rows go
// one by one and the indexes are built after them.
qint64 writeTableFileFromSnapshot(Database &snapshot, const QString &snapshotPath, const TableDef &t, const QString &work) {
  const DbSettings s = newTableFile(t, work);
  qint64 rows = 0;
  {
    Database file(s);
    file.create();
    tuneNewTableFile(file);
    file.createTables({&t}, true);
    file.execute(QStringLiteral("ATTACH DATABASE ? AS snap"), {snapshotPath});
    const bool sameLayout = columnsOf(file, QStringLiteral("main"), t) == columnsOf(file, QStringLiteral("snap"), t);
    if (sameLayout) {
      Transaction tx(file);
      // Names come from the schema's own definitions.
      file.executeDirect(QStringLiteral("INSERT INTO main.%1 SELECT * FROM snap.%1").arg(t.name));
      tx.commit();
      QueryGuard q(file.run(QStringLiteral("SELECT COUNT(*) FROM main.") + t.name));
      rows = q->next() ? q->value(0).toLongLong() : 0;
    }
    file.executeDirect(QStringLiteral("DETACH DATABASE snap"));
    if (!sameLayout) rows = copyTable(snapshot, t, file);
  }
  syncFile(s.sqliteFile());
  return rows;
}

void replaceFile(const QString &from, const QString &to) {
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()), ec);
  if (ec)
    throw DbError(QStringLiteral("Tiedoston %1 uudelleen nimeäminen ei onnistu: %2")
                      .arg(QDir::toNativeSeparators(to), QString::fromStdString(ec.message())));
}

}  // namespace

QString tableFileName(const TableDef &table) { return table.name + kTableFileSuffix; }

CopySummary copyToFolder(Database &live, const QString &folder, const CopyEvents &events) {
  CopySummary summary;
  // New files are made in a work folder beside the copies, where no "*.sqlite"
  // search of the backup folder sees them, and moved into place when whole.
  const QString work = QDir(folder).filePath(QStringLiteral("~kopio"));
  if (!QDir().mkpath(work)) throw DbError(QStringLiteral("Kansiota ei voi luoda: ") + QDir::toNativeSeparators(work));
  if (live.isSqlite()) {
    // The live file is read once, as one snapshot, into a work copy; the
    // table files are made from that copy while the live file goes on.
    const QString snapshotPath = QDir(work).filePath(QStringLiteral("~tilanne.sqlite"));
    try {
      snapshotCopy(live, snapshotPath);
      DbSettings s;
      s.engine = Engine::Com;
      s.dataDir = work;
      s.alias = QStringLiteral("~tilanne");
      Database snapshot(s);
      snapshot.connect();
      for (const TableDef &t : schemaTables()) {
        if (!wanted(events, t)) continue;
        copyWithEvents(events, summary, t, [&] {
          const qint64 rows = writeTableFileFromSnapshot(snapshot, snapshotPath, t, work);
          replaceFile(QDir(work).filePath(tableFileName(t)), QDir(folder).filePath(tableFileName(t)));
          return rows;
        });
      }
    } catch (...) {
      QDir(work).removeRecursively();
      throw;
    }
    QDir(work).removeRecursively();
    return summary;
  }
  inSnapshot(live, [&] {
    for (const TableDef &t : schemaTables()) {
      if (!wanted(events, t)) continue;
      copyWithEvents(events, summary, t, [&] {
        const qint64 rows = writeTableFile(live, t, work);
        replaceFile(QDir(work).filePath(tableFileName(t)), QDir(folder).filePath(tableFileName(t)));
        return rows;
      });
    }
  });
  QDir(work).removeRecursively();
  return summary;
}

CopySummary copyDatabase(Database &from, Database &to, const CopyEvents &events) {
  CopySummary summary;
  inSnapshot(from, [&] {
    for (const TableDef &t : schemaTables()) {
      if (!wanted(events, t)) continue;
      copyWithEvents(events, summary, t, [&] { return copyTable(from, t, to); });
    }
  });
  return summary;
}

namespace {

// A table file of a backup folder, checked before any table is touched: the
// file opens as a sound SQLite database and holds the table with the columns
// of the schema. Its rows, counted.
qint64 checkTableFile(const DbSettings &s, const TableDef &t) {
  Database file(s);
  file.connect();
  {
    QueryGuard q(file.run(QStringLiteral("PRAGMA integrity_check")));
    const QString answer = q->next() ? q->value(0).toString() : QString();
    if (answer != QLatin1String("ok")) throw DbError(QStringLiteral("Tiedosto on rikki: ") + answer);
  }
  QStringList expected{kRowIdField.toUpper()};
  for (const FieldDef &f : t.fields) expected << f.name.toUpper();
  QStringList found;
  {
    QueryGuard q(file.run(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {t.name}));
    while (q->next()) found << q->value(0).toString().toUpper();
  }
  expected.sort();
  found.sort();
  if (found != expected) throw DbError(QStringLiteral("Taulun sarakkeet eivät vastaa tietokannan rakennetta"));
  QueryGuard q(file.run(QStringLiteral("SELECT COUNT(*) FROM ") + t.name));
  return q->next() ? q->value(0).toLongLong() : 0;
}

}  // namespace

QList<TableFileCheck> checkTableFiles(const QString &folder, const CopyEvents &events) {
  QList<TableFileCheck> out;
  // The table names come from the schema, never from the names of the files.
  for (const TableDef &t : schemaTables()) {
    if (!wanted(events, t)) continue;
    TableFileCheck c;
    c.table = &t;
    c.file.engine = Engine::Com;
    c.file.dataDir = QDir(folder).absolutePath();
    c.file.alias = t.name;
    if (!QFile::exists(c.file.sqliteFile())) continue;
    try {
      c.rows = checkTableFile(c.file, t);
    } catch (const DbError &e) {
      c.error = e.text();
    }
    out << c;
  }
  return out;
}

CopySummary restoreFromFolder(const QString &folder, Database &to, const CopyEvents &events) {
  return restoreFromFolder(checkTableFiles(folder, events), to, events);
}

CopySummary restoreFromFolder(const QList<TableFileCheck> &allChecked, Database &to, const CopyEvents &events) {
  CopySummary summary;
  QList<TableFileCheck> checked;
  for (const TableFileCheck &c : allChecked)
    if (wanted(events, *c.table)) checked << c;
  // Every file is checked first: one bad file and no table is touched.
  for (const TableFileCheck &c : checked) {
    if (c.error.isEmpty()) continue;
    summary.failed << c.table->name;
    if (events.failed) events.failed(*c.table, c.error);
  }
  if (!summary.ok()) return summary;
  // Then every table in one transaction: the site never has new cards beside old customers.
  QStringList copied;
  qint64 rows = 0;
  // The largest tables are read by SQLite itself (see AttachedFiles).
  QList<qint64> sizes;
  for (const TableFileCheck &c : checked) sizes << c.rows;
  std::sort(sizes.begin(), sizes.end(), std::greater<qint64>());
  const qint64 attachFrom = sizes.size() > AttachedFiles::kMax ? sizes[AttachedFiles::kMax - 1] : 0;
  AttachedFiles attached(to);  // detached after the transaction's end
  Transaction tx(to);
  for (const TableFileCheck &c : checked) {
    const TableDef &t = *c.table;
    if (events.started) events.started(t);
    try {
      qint64 done = -1;
      if (to.isSqlite() && c.rows > 0 && c.rows >= attachFrom && attached.count() < AttachedFiles::kMax)
        done = attached.replaceRows(c.file.sqliteFile(), t);
      if (done < 0) {
        Database file(c.file);
        file.connect();
        done = replaceRows(file, t, to);
      }
      rows += done;
      copied << t.name;
    } catch (const DbError &e) {
      summary.failed << t.name;
      if (events.failed) events.failed(t, e.text());
      return summary;  // rolled back: every table keeps its rows
    }
  }
  try {
    tx.commit();
  } catch (const DbError &e) {
    summary.failed = copied;
    if (events.failed && !checked.isEmpty()) events.failed(*checked.last().table, e.text());
    return summary;
  }
  summary.copied = copied;
  summary.rows = rows;
  if (events.finished)
    for (const TableFileCheck &c : checked) events.finished(*c.table, c.rows);
  return summary;
}

QList<QPair<QString, qint64>> nonEmptyTables(Database &db) {
  QList<QPair<QString, qint64>> out;
  for (const TableDef &t : schemaTables()) {
    QueryGuard q(db.run(QStringLiteral("SELECT COUNT(*) FROM ") + t.name));
    const qint64 n = q->next() ? q->value(0).toLongLong() : 0;
    if (n > 0) out.append({t.name, n});
  }
  return out;
}

}  // namespace porvali::db
