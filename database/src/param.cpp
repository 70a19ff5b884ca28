/*
 * Reads and writes single PARAM rows, passing each key through paramKey first so that reads and
 * writes cut a long key alike; keys with the same first 10 characters therefore share a row.
 */
#include "param.h"

#include "database.h"
#include "values.h"

namespace porvali::db {

QString paramKey(const QString &key) { return fitText(key, 10); }

QString ReadParamInt(Database &db, const QString &key, bool increment) {
  // COALESCE lets a null counter start at 1 when raised. A plain read turns null into 0, so an
  // empty result means that no row matched.
  const QString sqlText =
      increment
          ? QStringLiteral("UPDATE PARAM SET ArvoInt32 = COALESCE(ArvoInt32, 0) + 1 WHERE Avain = ? RETURNING ArvoInt32")
          : QStringLiteral("SELECT ArvoInt32 FROM PARAM WHERE Avain = ?");
  QueryGuard q(db.run(sqlText, {paramKey(key)}));
  if (!q->next()) return {};
  return QString::number(q->value(0).toInt());
}

QString ReadParamStr(Database &db, const QString &key) {
  QueryGuard q(db.run(QStringLiteral("SELECT ArvoStr FROM PARAM WHERE Avain = ?"), {paramKey(key)}));
  return q->next() ? q->value(0).toString() : QString();
}

void WriteParamStr(Database &db, const QString &key, const QString &text) {
  const QString value = fitText(text, 80);
  // An empty text is stored as null. On a conflict only ArvoStr changes, so a counter in the same
  // row survives.
  db.execute(QStringLiteral("INSERT INTO PARAM (Avain, ArvoInt32, ArvoStr) VALUES (?, 0, ?) "
                            "ON CONFLICT (Avain) DO UPDATE SET ArvoStr = excluded.ArvoStr"),
             {paramKey(key), value.isEmpty() ? QVariant() : QVariant(value)});
}

void WriteParamInt(Database &db, const QString &key, int value) {
  db.execute(QStringLiteral("INSERT INTO PARAM (Avain, ArvoInt32) VALUES (?, ?) "
                            "ON CONFLICT (Avain) DO UPDATE SET ArvoInt32 = excluded.ArvoInt32"),
             {paramKey(key), value});
}

}  // namespace porvali::db
