#pragma once
// The outputs of a report: the standard page (printer, preview, PDF), CSV for
// a Finnish spreadsheet, plain text and an XLSX workbook.
#include <QByteArray>
#include <QString>
#include <optional>

#include "report.h"

class QPagedPaintDevice;

namespace porvali::reports {

enum class Format { Pdf, Xlsx, Csv, Text };

// "pdf", "xlsx", "csv", "txt" (any case); nullopt for another text.
std::optional<Format> FormatFromName(const QString &name);

// Paints the report on the standard page, one device page after another:
// organisation name rows, print date and time, "Sivu" and the page number,
// title, criteria lines and column titles on every page; the totals after the
// last row. Returns the number of pages.
int PaintReport(QPagedPaintDevice &device, const Report &report);

// ";"-separated, decimal comma, CRLF lines, UTF-8 with a byte-order mark:
// the column titles, every row, then the totals line.
QByteArray CsvBytes(const Report &report);
// The report as a text file: header, columns padded to their widths, totals.
QString PlainText(const Report &report);

// The workbook alone. A report longer than `rowsPerSheet` rows (a sheet's
// limit by default) goes on on further sheets, each under the column titles.
bool WriteXlsx(const Report &report, const QString &path, QString *error, int rowsPerSheet = 1048576);

// Writes the report to `path`; on failure returns false and says why in `error`.
bool WriteReport(const Report &report, Format format, const QString &path, QString *error);

}  // namespace porvali::reports
