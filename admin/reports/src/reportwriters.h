#pragma once
// The outputs of a report: the standard page (printer, preview, PDF), CSV for
// a Finnish spreadsheet, plain text and an XLSX workbook.
#include <QByteArray>
#include <QString>
#include <optional>

#include "report.h"
#include "reportsink.h"

class QIODevice;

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
// The same written line by line to `out` as the report streams by. A failed
// write is kept in failed().
class CsvWriter : public ReportSink {
 public:
  explicit CsvWriter(QIODevice &out);
  void begin(const Report &layout) override;
  void groupHeader(const Cells &header) override;
  void row(const Cells &cells) override;
  void groupFooter(const Cells &footer) override;
  void end(const Cells &totals) override;
  bool failed() const { return failed_; }

 private:
  void line(const QStringList &fields);
  QIODevice &out_;
  int offset_ = 0;
  QList<Column> header_, columns_;
  bool failed_ = false;
};
// The report as a text file: header, columns padded to their widths, totals.
QString PlainText(const Report &report);

// The workbook alone. A report longer than `rowsPerSheet` rows (a sheet's
// limit by default) goes on on further sheets, each under the column titles.
bool WriteXlsx(const Report &report, const QString &path, QString *error, int rowsPerSheet = 1048576);

// Writes the report to `path`; on failure returns false and says why in `error`.
bool WriteReport(const Report &report, Format format, const QString &path, QString *error);

// What a streamed report wrote.
struct Streamed {
  QString title;
  qint64 rows = 0;
};
// Runs a report that streams (`produce` hands it to the sink it gets) into
// `path`: CSV straight into the file as the rows come; PDF in two passes, the
// rows spooled to a temporary file while the widths are measured, then the
// pages written as they fill; text and XLSX through a report in memory.
// The file is put in place only when the whole report has been written: a
// throw from `produce` (a failed read) leaves no file and goes on to the caller.
bool WriteStreamed(Format format, const QString &path, const std::function<void(ReportSink &)> &produce, QString *error,
                   Streamed *written = nullptr);

}  // namespace porvali::reports
