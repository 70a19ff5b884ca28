/*
 * Holds a report's rows in memory, groups and sums them, and turns single cells into text.
 * Builders set the columns first, then add rows, and ask for totals last, since a sum covers only
 * the rows present at that moment. Numbers stay whole (cents, seconds, tenths of an hour) through
 * all sums, and CellText makes them readable only at output.
 */
#include "report.h"

#include <QTime>

#include "finnishnumber.h"
#include "table.h"

namespace porvali::reports {

void Report::addRow(Cells cells) {
  // Short rows are padded with null cells and long ones cut, so every row added here matches the
  // columns set so far.
  cells.resize(columns.size());
  rows.append(std::move(cells));
}

void Report::addGroupRow(const QString &key, Cells header, Cells cells) {
  // The third test catches rows added without a group in between. A group with first 0 and count 2
  // ends at 2; if the report now has 3 rows, the same key starts a new group at 3, because a group
  // must be one unbroken run of rows.
  if (groups.isEmpty() || groups.last().key != key || groups.last().first + groups.last().count != rows.size()) {
    header.resize(headerLayout().size());
    groups.append({key, std::move(header), int(rows.size()), 0});
  }
  addRow(std::move(cells));
  ++groups.last().count;
}

QVector<int> Report::groupOfRows() const {
  QVector<int> of(rows.size(), -1);
  // The second bound keeps a group that reaches past the last row from writing outside the result.
  for (int g = 0; g < groups.size(); ++g)
    for (int i = groups[g].first; i < groups[g].first + groups[g].count && i < of.size(); ++i) of[i] = g;
  return of;
}

void Report::sumNumericColumns() {
  ColumnSums sums(columns);
  for (const Cells &row : rows) sums.add(row);
  totals = sums.totals(totalsCaption);
}

ColumnSums::ColumnSums(const QList<Column> &columns) : sums_(columns.size(), 0) {
  for (const Column &c : columns) numeric_ << c.numeric();
}

void ColumnSums::add(const Cells &row) {
  // A missing or null cell adds 0, so rows shorter than the columns can be summed too.
  for (int c = 0; c < sums_.size(); ++c)
    if (numeric_[c]) sums_[c] += row.value(c).toLongLong();
}

Cells ColumnSums::totals(const QString &caption) const {
  Cells totals(sums_.size());
  for (int c = 0; c < sums_.size(); ++c)
    if (numeric_[c]) totals[c] = sums_[c];
  if (!numeric_.isEmpty() && !numeric_[0]) totals[0] = caption;
  return totals;
}

namespace {

// A date by a column's format. Rows in date order repeat their day, and the
// locale's formatting is slow: the last text of each thread is kept.
QString DateText(const QDate &date, const QString &format) {
  thread_local QDate lastDate;
  thread_local QString lastFormat, lastText;
  // Both are compared because two date columns in one report can have different formats.
  if (date != lastDate || format != lastFormat) {
    lastText = date.toString(format);
    lastDate = date;
    lastFormat = format;
  }
  return lastText;
}

// hh:mm:ss, as QTime::toString gives it, without the format's parsing.
QString TimeText(const QTime &time) {
  if (!time.isValid()) return {};
  const int parts[] = {time.hour(), time.minute(), time.second()};
  // Starts as eight colons and overwrites the digit places 0, 1, 3, 4, 6 and 7, which leaves the
  // separators at 2 and 5.
  QString text(8, QLatin1Char(':'));
  for (int i = 0; i < 3; ++i) {
    text[3 * i] = QLatin1Char(char('0' + parts[i] / 10));
    text[3 * i + 1] = QLatin1Char(char('0' + parts[i] % 10));
  }
  return text;
}

}  // namespace

QString CellText(const Column &column, const QVariant &value) {
  if (!value.isValid() || value.isNull()) return {};
  switch (column.kind) {
    case ColumnKind::Money:
      // A text in a numeric column is shown as it stands; this is how captions and ready-made
      // texts pass through.
      if (value.typeId() == QMetaType::QString) return value.toString();
      return FormatScaled(value.toLongLong(), 2);
    case ColumnKind::Integer:
      return value.typeId() == QMetaType::QString ? value.toString() : QString::number(value.toLongLong());
    case ColumnKind::Date:
      return value.typeId() == QMetaType::QDate ? DateText(value.toDate(), column.dateFormat) : value.toString();
    case ColumnKind::Time: return value.typeId() == QMetaType::QTime ? TimeText(value.toTime()) : value.toString();
    case ColumnKind::Duration: {
      if (value.typeId() == QMetaType::QString) return value.toString();
      // Hours are not wrapped at a day: 3725 gives 1:02:05 and 90000 gives 25:00:00.
      const qint64 s = value.toLongLong();
      return QStringLiteral("%1:%2:%3")
          .arg(s / 3600)
          .arg(s % 3600 / 60, 2, 10, QLatin1Char('0'))
          .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    case ColumnKind::Hours:
      if (value.typeId() == QMetaType::QString) return value.toString();
      return value.toLongLong() == 0 ? QString() : FormatScaled(value.toLongLong(), 1);
    case ColumnKind::Text: break;
  }
  return value.toString();
}

QString TotalText(const Report &report, int column) {
  const QVariant v = report.totals.value(column);
  if (!v.isValid() || v.isNull()) return {};
  if (v.typeId() == QMetaType::QString) return v.toString();
  return CellText(report.columns[column], v) + report.columns[column].totalSuffix;
}

Cells GroupFooter(const Report &report, const Group &group) {
  if (!report.groupFooters) return {};
  Cells footer(report.columns.size());
  for (int c = 0; c < report.columns.size(); ++c) {
    if (!report.columns[c].numeric()) continue;
    // Sums the stored whole numbers, not the printed texts, so subtotals agree with the totals
    // line.
    qint64 sum = 0;
    for (int i = group.first; i < group.first + group.count; ++i) sum += report.rows.value(i).value(c).toLongLong();
    footer[c] = sum;
  }
  if (report.countColumn >= 0 && report.countColumn < footer.size()) {
    qint64 count = 0;
    for (int i = group.first; i < group.first + group.count; ++i) {
      const QVariant v = report.rows.value(i).value(report.countOf);
      count += v.isValid() && !v.isNull() ? 1 : 0;
    }
    footer[report.countColumn] = count;
  }
  // Written last, so the caption replaces a sum or count that falls in the same column.
  if (report.footerCaptionColumn >= 0 && report.footerCaptionColumn < footer.size())
    footer[report.footerCaptionColumn] = report.footerCaption;
  return footer;
}

QString FooterText(const Report &report, const Cells &footer, int column) {
  const QVariant v = footer.value(column);
  if (!v.isValid() || v.isNull()) return {};
  if (v.typeId() == QMetaType::QString) return v.toString();
  const QString text = CellText(report.columns[column], v);
  // An Hours subtotal of 0 has no text, and then the suffix is dropped as well.
  return text.isEmpty() ? text : text + report.columns[column].totalSuffix;
}

void ReadOrganisation(db::Database &db, Report &report) {
  db::Table t(db, QStringLiteral("YRITYS"));
  const QList<db::Row> rows = t.range(QStringLiteral("Vakio"), {}, {}, 1);
  if (rows.isEmpty()) return;
  report.orgName1 = rows[0].text(QStringLiteral("YritysNimi"));
  report.orgName2 = rows[0].text(QStringLiteral("YritysNimi2"));
}

}  // namespace porvali::reports
