#pragma once
// The shared database's tables as data: every table with its fields and indexes.
// The database tool creates and checks the schema from these definitions, and
// the row layer reads field types and text lengths from them.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace porvali::db {

enum class FieldType {
  Text,      // varchar(length), Windows-1252 characters only, cut to length
  SmallInt,  // 16-bit integer
  Integer,   // 32-bit integer (also the unsigned 16-bit "word" fields)
  Float,     // double; money is computed in cents and stored here
  Boolean,   // 0/1 in SQLite, boolean in PostgreSQL
  Date,      // 'YYYY-MM-DD' in SQLite, date in PostgreSQL
  Time,      // 'HH:MM:SS' in SQLite, time in PostgreSQL
  DateTime,  // 'YYYY-MM-DD HH:MM:SS' in SQLite, timestamp in PostgreSQL
  Memo,      // unbounded text
  Blob,      // bytes (pictures)
};

struct FieldDef {
  QString name;
  FieldType type = FieldType::Text;
  int length = 0;         // Text only
  bool required = false;  // may not be empty (NOT NULL)
  bool finnish = false;   // a name column: sorts in Finnish order
};

struct IndexDef {
  QString name;  // the name programs use: a given name, else the fields joined by ';'
  QStringList fields;
  bool unique = false;
  QString sqlName;  // name in the database: TABLE_field_field...
};

struct TableDef {
  QString name;
  QList<FieldDef> fields;
  QList<IndexDef> indexes;

  // Both look-ups ignore case. fieldIndex gives -1 for an unknown name.
  int fieldIndex(const QString &field) const;
  const FieldDef *field(const QString &field) const;
  // An index by its name, its field list ("KorttiLyh;Paikka") or the leading
  // fields of its list; nullptr when none.
  const IndexDef *index(const QString &nameOrFields) const;

  QHash<QString, int> byName;      // lower-case field name -> position
  QString columns;                 // "RecId, Field1, Field2, ..." for SELECT lists
  QHash<QString, int> bySpelling;  // field name as the schema spells it -> position
  QString insertSql;               // every field bound, giving back the new row's RecId
};

// Every table of the shared database, in a fixed order.
const QList<TableDef> &schemaTables();
// The table by name without regard to case, or nullptr.
const TableDef *findTable(const QString &name);

// Name of the surrogate row key that every table carries besides its own fields.
inline const QString kRowIdField = QStringLiteral("RecId");

}  // namespace porvali::db
