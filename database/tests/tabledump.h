/*
 * Reads a whole table with one SELECT and turns each row into a line of values joined by "|", so
 * two dumps compare as plain lists. Each cell is formatted by its field's declared type, not by
 * the type the driver returned.
 */
#pragma once
// Every row of a table as text, in RecId order, with each value in one form
// whatever engine it came from: lets tests compare databases table by table.
#include <QSqlQuery>
#include <QStringList>

#include "database.h"
#include "values.h"

namespace porvali::db::test {

// Dates and times may arrive as Qt types or as text; text is parsed and written again, so both end
// alike. Null becomes "<null>" to stay apart from empty text.
inline QString normalValue(const FieldDef &f, const QVariant &v) {
  if (v.isNull()) return QStringLiteral("<null>");
  switch (f.type) {
    case FieldType::Date: return v.typeId() == QMetaType::QDate ? dateText(v.toDate()) : dateText(parseDate(v.toString()));
    case FieldType::Time: return v.typeId() == QMetaType::QTime ? timeText(v.toTime()) : timeText(parseTime(v.toString()));
    case FieldType::DateTime:
      return v.typeId() == QMetaType::QDateTime ? dateTimeText(v.toDateTime()) : dateTimeText(parseDateTime(v.toString()));
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // 17 significant digits keep any two different doubles apart: 0.1 gives 0.10000000000000001.
    case FieldType::Float: return QString::number(v.toDouble(), 'g', 17);
    case FieldType::SmallInt:
    case FieldType::Integer: return QString::number(v.toLongLong());
    case FieldType::Blob: return QString::fromLatin1(v.toByteArray().toHex());
    case FieldType::Text:
    case FieldType::Memo: return v.toString();
  }
  return v.toString();
}

inline QStringList tableDump(Database &db, const TableDef &t) {
  QStringList rows;
  QueryGuard q(db.run(QStringLiteral("SELECT ") + t.columns + QStringLiteral(" FROM ") + t.name +
                      QStringLiteral(" ORDER BY ") + kRowIdField));
  while (q->next()) {
    QStringList values{q->value(0).toString()};
    // Field i sits in column i + 1, which holds only while t.columns names one column before the
    // fields and keeps their order.
    for (int i = 0; i < t.fields.size(); ++i) values << normalValue(t.fields[i], q->value(i + 1));
    rows << values.join(QLatin1Char('|'));
  }
  return rows;
}

}  // namespace porvali::db::test
