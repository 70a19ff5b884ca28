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
// (qint64) so sums never drift; dates as QDate, times as QTime.
enum class ColumnKind { Text, Integer, Money, Date, Time };

struct Column {
  Column(QString title, ColumnKind kind = ColumnKind::Text, int width = 10, QString dateFormat = {},
         QString totalSuffix = {})
      : title(std::move(title)), kind(kind), width(width), totalSuffix(std::move(totalSuffix)) {
    if (!dateFormat.isEmpty()) this->dateFormat = std::move(dateFormat);
  }

  QString title;
  ColumnKind kind = ColumnKind::Text;
  int width = 10;            // characters; texts longer than this are cut
  QString dateFormat = QStringLiteral("d.M.yyyy");
  QString totalSuffix;       // after the total on the totals line (" kpl", " Eur")

  bool numeric() const { return kind == ColumnKind::Integer || kind == ColumnKind::Money; }
};

using Cells = QVector<QVariant>;

// How the rows are laid on the page: the standard table, or address labels
// (A4, three columns of labels; each row is one label, its cells its lines).
enum class PageLayout { Table, Labels };

struct Report {
  QString title;
  PageLayout layout = PageLayout::Table;
  QString orgName1, orgName2;   // the organisation's two name rows
  QStringList criteriaLines;    // under the title
  QDateTime printed;
  QList<Column> columns;
  QList<Cells> rows;
  QString totalsCaption = QStringLiteral("Yhteensä:");
  Cells totals;                 // empty: no totals line; a null cell prints nothing

  // Appends a row, cutting its texts to their columns.
  void addRow(Cells cells);
  // Sums every numeric column into `totals` (the caption goes in the first
  // column when that one is not numeric).
  void sumNumericColumns();
};

// A cell as the printout, the text file and the CSV show it: money with a
// decimal comma and two decimals, dates by the column's format, times hh:mm:ss.
QString CellText(const Column &column, const QVariant &value);
// The totals cell of a column, with its suffix.
QString TotalText(const Report &report, int column);

// The organisation's two name rows from `YRITYS` (empty when the row is missing).
void ReadOrganisation(db::Database &db, Report &report);

}  // namespace porvali::reports
