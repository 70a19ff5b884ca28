#include "report.h"

#include <QTime>

#include "finnishnumber.h"
#include "table.h"

namespace porvali::reports {

void Report::addRow(Cells cells) {
  cells.resize(columns.size());
  for (int i = 0; i < columns.size(); ++i) {
    if (columns[i].kind == ColumnKind::Text && cells[i].typeId() == QMetaType::QString)
      cells[i] = cells[i].toString().left(columns[i].width);
  }
  rows.append(std::move(cells));
}

void Report::sumNumericColumns() {
  totals = Cells(columns.size());
  for (int c = 0; c < columns.size(); ++c) {
    if (!columns[c].numeric()) continue;
    qint64 sum = 0;
    for (const Cells &row : rows) sum += row.value(c).toLongLong();
    totals[c] = sum;
  }
  if (!columns.isEmpty() && !columns[0].numeric()) totals[0] = totalsCaption;
}

QString CellText(const Column &column, const QVariant &value) {
  if (!value.isValid() || value.isNull()) return {};
  switch (column.kind) {
    case ColumnKind::Money:
      if (value.typeId() == QMetaType::QString) return value.toString();
      return FormatScaled(value.toLongLong(), 2);
    case ColumnKind::Integer:
      return value.typeId() == QMetaType::QString ? value.toString() : QString::number(value.toLongLong());
    case ColumnKind::Date:
      return value.typeId() == QMetaType::QDate ? value.toDate().toString(column.dateFormat) : value.toString();
    case ColumnKind::Time:
      return value.typeId() == QMetaType::QTime ? value.toTime().toString(QStringLiteral("hh:mm:ss"))
                                                 : value.toString();
    case ColumnKind::Text:
      break;
  }
  return value.toString();
}

QString TotalText(const Report &report, int column) {
  const QVariant v = report.totals.value(column);
  if (!v.isValid() || v.isNull()) return {};
  if (v.typeId() == QMetaType::QString) return v.toString();
  return CellText(report.columns[column], v) + report.columns[column].totalSuffix;
}

void ReadOrganisation(db::Database &db, Report &report) {
  db::Table t(db, QStringLiteral("YRITYS"));
  const QList<db::Row> rows = t.range(QStringLiteral("Vakio"), {}, {}, 1);
  if (rows.isEmpty()) return;
  report.orgName1 = rows[0].text(QStringLiteral("YritysNimi"));
  report.orgName2 = rows[0].text(QStringLiteral("YritysNimi2"));
}

}  // namespace porvali::reports
