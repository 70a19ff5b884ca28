#pragma once
// The PARAM table's helpers: run-time values by key (at most 10 characters).
#include <QString>

namespace porvali::db {

class Database;

// ArvoInt32 as decimal text; with `increment` the stored value is first raised
// by one in one atomic statement and the raised value is returned. A missing
// key gives an empty text.
QString ReadParamInt(Database &db, const QString &key, bool increment = false);
// ArvoStr (at most 80 characters), or empty when the key is missing.
QString ReadParamStr(Database &db, const QString &key);
// Sets ArvoStr (cut to 80 characters) of the key's row, or appends the row with
// ArvoInt32 0.
void WriteParamStr(Database &db, const QString &key, const QString &text);
// Sets ArvoInt32 of the key's row, or appends the row with an empty ArvoStr.
void WriteParamInt(Database &db, const QString &key, int value);

// The key as stored: cut to 10 characters.
QString paramKey(const QString &key);

}  // namespace porvali::db
