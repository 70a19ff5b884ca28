#pragma once
// A report as every output sees it: the standard page's header texts, the
// columns, the rows held in memory and the totals line. A report core fills
// one per run from its criteria, so two desks running the same report at the
// same moment never share (or wipe) each other's result.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace porvali::db {
class Database;
}

namespace porvali::reports {

// How a column's values are held and shown. Money is held in whole cents
// (qint64) so sums never drift; dates as QDate, times as QTime; a duration in
// whole seconds (shown h:mm:ss); hours in whole tenths of an hour (shown 7,5,
// and nothing for none).
enum class ColumnKind { Text, Integer, Money, Date, Time, Duration, Hours };

struct Column {
  Column(QString caption, ColumnKind of = ColumnKind::Text, int chars = 10, QString dateShape = {}, QString suffix = {})
      : title(std::move(caption)), kind(of), width(chars), totalSuffix(std::move(suffix)) {
    if (!dateShape.isEmpty()) dateFormat = std::move(dateShape);
  }

  QString title;
  ColumnKind kind = ColumnKind::Text;
  int width = 10;  // characters; the writers widen or wrap a column for a longer text
  QString dateFormat = QStringLiteral("d.M.yyyy");
  QString totalSuffix;     // after the total on the totals line (" kpl", " Eur")
  bool keepWhole = false;  // a text column that never wraps on a page (an amount or a date set as text)

  // Only free text wraps on a page; numbers, dates and texts kept whole are
  // as wide as their widest value.
  bool wraps() const { return kind == ColumnKind::Text && !keepWhole; }

  // Numeric columns are summed into totals and subtotals and stand to the right.
  bool numeric() const {
    return kind == ColumnKind::Integer || kind == ColumnKind::Money || kind == ColumnKind::Duration ||
           kind == ColumnKind::Hours;
  }
};

using Cells = QVector<QVariant>;

// Rows that belong together (a card and its rights, a card and its days, a
// place and its customers): a header band before the group's first row and,
// when the report asks for it, a footer band with the group's subtotals after
// its last row.
struct Group {
  QString key;
  Cells header;              // in the report's header columns
  int first = 0, count = 0;  // the group's rows: rows[first] .. rows[first + count - 1]
};

// How the rows are laid on the page: the standard table, or address labels
// (A4, three columns of labels; each row is one label, its cells its lines).
enum class PageLayout { Table, Labels };

struct Report {
  QString title;
  PageLayout layout = PageLayout::Table;
  QString orgName1, orgName2;  // the organisation's two name rows
  QStringList criteriaLines;   // under the title
  QDateTime printed;
  QList<Column> columns;
  QList<Cells> rows;
  QString totalsCaption = QStringLiteral("Yhteensä:");
  Cells totals;  // empty: no totals line; a null cell prints nothing

  // Groups. The header band has fields of its own (`headerColumns`, titled on
  // every page above the row titles, the rows set in under it) or, when there
  // are none, lies in the rows' columns.
  QList<Column> headerColumns;
  QList<Group> groups;        // empty: the rows are not grouped
  bool groupFooters = false;  // every group ends with its subtotals
  QString footerCaption = QStringLiteral("Yhteensä:");
  int footerCaptionColumn = 0;  // a column with no subtotal of its own
  // The footer counts, in `countColumn`, the group's rows that have a value in `countOf`.
  int countColumn = -1, countOf = -1;

  // Appends a row; its texts are kept whole (the writers widen or wrap their columns).
  void addRow(Cells cells);
  // Appends a row to the group `key`; when the previous row had another key a
  // new group begins, whose header band shows `header`.
  void addGroupRow(const QString &key, Cells header, Cells cells);
  // The header band's columns.
  const QList<Column> &headerLayout() const { return headerColumns.isEmpty() ? columns : headerColumns; }
  // The row's group, -1 when it is in none.
  QVector<int> groupOfRows() const;
  // Sums every numeric column into `totals` (the caption goes in the first
  // column when that one is not numeric).
  void sumNumericColumns();
};

// The sums of the numeric columns as the rows pass (money in whole cents).
class ColumnSums {
 public:
  explicit ColumnSums(const QList<Column> &columns);
  void add(const Cells &row);
  // The totals line: the sums, and `caption` in the first column when that one is not numeric.
  Cells totals(const QString &caption) const;

 private:
  QList<bool> numeric_;
  QVector<qint64> sums_;
};

// A cell as the printout, the text file and the CSV show it: money with a
// decimal comma and two decimals, dates by the column's format, times hh:mm:ss.
QString CellText(const Column &column, const QVariant &value);
// The totals cell of a column, with its suffix.
QString TotalText(const Report &report, int column);
// A group's footer band: in every numeric column the sum of the group's rows
// (money in whole cents), the count in `countColumn` and the caption; empty
// when the report has no group footers.
Cells GroupFooter(const Report &report, const Group &group);
// A footer cell as printed, with the column's total suffix.
QString FooterText(const Report &report, const Cells &footer, int column);

// The organisation's two name rows from `YRITYS` (empty when the row is missing).
void ReadOrganisation(db::Database &db, Report &report);

}  // namespace porvali::reports
