#pragma once
// Copies the shared tables between databases: the online copy of the live
// database into a folder of one-table files, the restore of such a folder into
// a database, and the move of a whole site from one engine to the other.
//
// A backup folder holds one SQLite file per table, named after the table
// (KORTTI.sqlite, TILASTO.sqlite, ...), so that a file name tells which table
// it holds and tables can be left out or picked by name.
#include <QString>
#include <QStringList>
#include <functional>

#include "database.h"

namespace porvali::db {

// File name of a table in a backup folder, and the ending that marks such files.
inline const QString kTableFileSuffix = QStringLiteral(".sqlite");
QString tableFileName(const TableDef &table);

struct CopyEvents {
  // Which tables to copy; all when empty.
  std::function<bool(const TableDef &)> include;
  std::function<void(const TableDef &)> started;  // before a table
  std::function<void(const TableDef &, qint64 rows)> finished;
  // A table that could not be copied; the copy goes on with the next one.
  std::function<void(const TableDef &, const QString &error)> failed;
};

struct CopySummary {
  QStringList copied;  // table names
  QStringList failed;
  qint64 rows = 0;
  bool ok() const { return failed.isEmpty(); }
};

// Every table of `live`, read in one snapshot, into `folder` (made when
// missing). Each file is written under a temporary name and renamed over the
// old one when complete, so an old copy of a table is replaced only by a whole
// new one. `live` must be connected and outside a transaction.
CopySummary copyToFolder(Database &live, const QString &folder, const CopyEvents &events = {});

// Every table of `from` (read in one snapshot) into `to`, each table replaced
// in one transaction of `to`. Both must be connected; `to` has the schema.
CopySummary copyDatabase(Database &from, Database &to, const CopyEvents &events = {});

// A table file of a backup folder as checked before a restore.
struct TableFileCheck {
  const TableDef *table = nullptr;
  DbSettings file;
  qint64 rows = 0;
  QString error;  // empty: the file is sound and has the schema's columns
};
// Every table file of `folder` that `events.include` wants, each opened and
// checked (SQLite's integrity check, the columns of the schema) and its rows counted.
QList<TableFileCheck> checkTableFiles(const QString &folder, const CopyEvents &events = {});

// The tables of a backup folder into `to`, all or nothing. Only tables of the
// schema are looked for, by their file names; a table without a file is left
// as it is. Every file is checked first (checkTableFiles), then all tables are
// replaced in one transaction of `to`: one bad file or failed table and every
// table keeps its rows. `finished` is told of each table only after the commit.
// Into SQLite the largest tables are read from their files by SQLite itself
// (attached in the transaction): rows and index entries as stored, no index to
// sort when the file has the table's indexes.
CopySummary restoreFromFolder(const QString &folder, Database &to, const CopyEvents &events = {});
// The same for files already checked with checkTableFiles (the check reads
// every page and index of every file: done once). `events.include` is asked again.
CopySummary restoreFromFolder(const QList<TableFileCheck> &checked, Database &to, const CopyEvents &events = {});

// Rows of each table that holds any, "TABLE" -> count.
QList<QPair<QString, qint64>> nonEmptyTables(Database &db);

}  // namespace porvali::db
