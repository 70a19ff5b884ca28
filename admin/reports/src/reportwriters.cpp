#include "reportwriters.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTime>
#include <xlsxwriter.h>

namespace porvali::reports {

std::optional<Format> FormatFromName(const QString &name) {
  const QString n = name.toLower();
  if (n == QLatin1String("pdf")) return Format::Pdf;
  if (n == QLatin1String("xlsx")) return Format::Xlsx;
  if (n == QLatin1String("csv")) return Format::Csv;
  if (n == QLatin1String("txt") || n == QLatin1String("text")) return Format::Text;
  return std::nullopt;
}

// ---------------------------------------------------------------- the standard page

namespace {

class PagePainter {
 public:
  PagePainter(QPagedPaintDevice &device, const Report &report) : device_(device), report_(report) {}

  int paint() {
    if (!painter_.begin(&device_)) return 0;
    chooseFonts();
    startPage();
    for (const Cells &row : report_.rows) {
      if (y_ + lineHeight_ > bottom()) newPage();
      drawCells([&](int c) { return CellText(report_.columns[c], row.value(c)); });
      y_ += lineHeight_;
    }
    if (!report_.totals.isEmpty()) {
      if (y_ + 2 * lineHeight_ > bottom()) newPage();
      rule();
      painter_.setFont(bold_);
      drawCells([&](int c) { return TotalText(report_, c); });
      painter_.setFont(body_);
    }
    painter_.end();
    return page_;
  }

 private:
  double width() const { return device_.width(); }
  double bottom() const { return device_.height() - lineHeight_; }

  // A column's natural width: its characters in the body font (digits are
  // wider than the average letter) and a gap.
  static double naturalWidth(const Column &c, const QFontMetricsF &fm) {
    const bool digits = c.kind != ColumnKind::Text;
    return c.width * (digits ? fm.horizontalAdvance(QLatin1Char('0')) : fm.averageCharWidth()) +
           fm.averageCharWidth();
  }

  // The body font shrinks (down to 6 pt) until every column fits the width;
  // room left over goes to the text columns.
  void chooseFonts() {
    double points = 9.0;
    QList<double> natural;
    for (;; points -= 0.5) {
      QFont f(QStringLiteral("DejaVu Sans"));
      f.setPointSizeF(points);
      const QFontMetricsF fm(f, &device_);
      natural.clear();
      double sum = 0;
      for (const Column &c : report_.columns) sum += natural.emplace_back(naturalWidth(c, fm));
      if (sum <= width() || points <= 6.0) break;
    }
    body_ = QFont(QStringLiteral("DejaVu Sans"));
    body_.setPointSizeF(points);
    bold_ = body_;
    bold_.setBold(true);
    title_ = bold_;
    title_.setPointSizeF(points + 4);
    lineHeight_ = QFontMetricsF(body_, &device_).lineSpacing();
    double sum = 0, textSum = 0;
    for (int c = 0; c < natural.size(); ++c) {
      sum += natural[c];
      if (report_.columns[c].kind == ColumnKind::Text) textSum += natural[c];
    }
    const double spare = qMax(0.0, width() - sum);
    double x = 0;
    left_.clear();
    for (int c = 0; c < natural.size(); ++c) {
      left_.append(x);
      const bool text = report_.columns[c].kind == ColumnKind::Text;
      const double share = textSum > 0 ? (text ? natural[c] / textSum : 0) : natural[c] / qMax(sum, 1.0);
      x += natural[c] + spare * share;
    }
    left_.append(qMax(x, width()));
  }

  void newPage() {
    device_.newPage();
    startPage();
  }

  void startPage() {
    ++page_;
    y_ = 0;
    const QString printed = report_.printed.toString(QStringLiteral("d.M.yyyy hh:mm"));
    painter_.setFont(bold_);
    line(report_.orgName1, printed);
    painter_.setFont(body_);
    line(report_.orgName2, QStringLiteral("Sivu %1").arg(page_));
    y_ += lineHeight_ / 2;
    painter_.setFont(title_);
    const double titleHeight = QFontMetricsF(title_, &device_).lineSpacing();
    painter_.drawText(QRectF(0, y_, width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, report_.title);
    y_ += titleHeight;
    painter_.setFont(body_);
    for (const QString &c : report_.criteriaLines) line(c, {});
    y_ += lineHeight_ / 2;
    painter_.setFont(bold_);
    drawCells([&](int c) { return report_.columns[c].title; });
    painter_.setFont(body_);
    y_ += lineHeight_;
    rule();
  }

  void line(const QString &left, const QString &right) {
    const QRectF r(0, y_, width(), lineHeight_);
    painter_.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, left);
    if (!right.isEmpty()) painter_.drawText(r, Qt::AlignRight | Qt::AlignVCenter, right);
    y_ += lineHeight_;
  }

  void rule() {
    painter_.drawLine(QPointF(0, y_ + 1), QPointF(width(), y_ + 1));
    y_ += lineHeight_ / 4;
  }

  // One line of cells; a text wider than its column is cut at the column edge.
  template <typename TextOf>
  void drawCells(TextOf textOf) {
    const QFontMetricsF fm(painter_.font(), &device_);
    const double gap = fm.averageCharWidth() / 2;
    for (int c = 0; c < report_.columns.size(); ++c) {
      const double w = left_[c + 1] - left_[c] - gap;
      const QString text = fm.elidedText(textOf(c), Qt::ElideNone, w);
      const Qt::Alignment a = report_.columns[c].numeric() ? Qt::AlignRight : Qt::AlignLeft;
      painter_.save();
      painter_.setClipRect(QRectF(left_[c], y_, w, lineHeight_));
      painter_.drawText(QRectF(left_[c], y_, w, lineHeight_), a | Qt::AlignVCenter, text);
      painter_.restore();
    }
  }

  QPagedPaintDevice &device_;
  const Report &report_;
  QPainter painter_;
  QFont body_, bold_, title_;
  QList<double> left_;
  double lineHeight_ = 0, y_ = 0;
  int page_ = 0;
};

}  // namespace

namespace {

// Address labels on A4: three columns of eight labels a sheet, each row of
// the report one label with its non-empty cells as lines.
class LabelPainter {
 public:
  static constexpr int kColumns = 3, kRows = 8;

  LabelPainter(QPagedPaintDevice &device, const Report &report) : device_(device), report_(report) {}

  int paint() {
    if (!painter_.begin(&device_)) return 0;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    painter_.setFont(font);
    const double w = device_.width() / double(kColumns), h = device_.height() / double(kRows);
    const double pad = w * 0.08, lineHeight = QFontMetricsF(font, &device_).lineSpacing();
    int page = 1;
    for (int i = 0; i < report_.rows.size(); ++i) {
      const int slot = i % (kColumns * kRows);
      if (i > 0 && slot == 0) {
        device_.newPage();
        ++page;
      }
      const QRectF label(slot % kColumns * w, slot / kColumns * h, w, h);
      const QRectF inner = label.adjusted(pad, h * 0.15, -pad / 2, -h * 0.1);
      double y = inner.top();
      for (const QVariant &cell : report_.rows[i]) {
        const QString line = cell.toString().trimmed();
        if (line.isEmpty()) continue;
        if (y + lineHeight > inner.bottom()) break;
        const QFontMetricsF fm(font, &device_);
        painter_.drawText(QRectF(inner.left(), y, inner.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(line, Qt::ElideNone, inner.width()));
        y += lineHeight;
      }
    }
    painter_.end();
    return page;
  }

 private:
  QPagedPaintDevice &device_;
  const Report &report_;
  QPainter painter_;
};

}  // namespace

int PaintReport(QPagedPaintDevice &device, const Report &report) {
  if (report.layout == PageLayout::Labels) return LabelPainter(device, report).paint();
  return PagePainter(device, report).paint();
}

// ---------------------------------------------------------------- CSV and text

namespace {

QString CsvField(const QString &text) {
  if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')))
    return text;
  QString q = text;
  q.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

QString CsvLine(const QStringList &fields) {
  QStringList out;
  for (const QString &f : fields) out << CsvField(f);
  return out.join(QLatin1Char(';')) + QLatin1String("\r\n");
}

// Totals in the CSV carry no suffix, so a spreadsheet reads them as numbers.
QStringList TotalsFields(const Report &r) {
  QStringList f;
  for (int c = 0; c < r.columns.size(); ++c) {
    const QVariant v = r.totals.value(c);
    f << (v.typeId() == QMetaType::QString ? v.toString() : CellText(r.columns[c], v));
  }
  return f;
}

}  // namespace

QByteArray CsvBytes(const Report &report) {
  QString text;
  QStringList titles;
  for (const Column &c : report.columns) titles << c.title;
  text += CsvLine(titles);
  for (const Cells &row : report.rows) {
    QStringList f;
    for (int c = 0; c < report.columns.size(); ++c) f << CellText(report.columns[c], row.value(c));
    text += CsvLine(f);
  }
  if (!report.totals.isEmpty()) text += CsvLine(TotalsFields(report));
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString PlainText(const Report &report) {
  auto cellLine = [&](auto textOf) {
    QStringList parts;
    for (int c = 0; c < report.columns.size(); ++c) {
      const Column &col = report.columns[c];
      const int w = qMax(col.width, int(col.title.size()));
      const QString t = textOf(c).left(w + (col.numeric() ? 8 : 0));
      parts << (col.numeric() ? t.rightJustified(w) : t.leftJustified(w));
    }
    // Only the end is trimmed: a row whose first cells are empty keeps its columns.
    QString line = parts.join(QLatin1Char(' '));
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    return line + QLatin1Char('\n');
  };
  int width = 0;
  for (const Column &c : report.columns) width += qMax(c.width, int(c.title.size())) + 1;
  const QString rule = QString(qMax(width - 1, 20), QLatin1Char('-')) + QLatin1Char('\n');
  QString out;
  out += report.orgName1 + QLatin1Char('\n');
  if (!report.orgName2.isEmpty()) out += report.orgName2 + QLatin1Char('\n');
  out += report.title + QLatin1String("    ") + report.printed.toString(QStringLiteral("d.M.yyyy hh:mm")) +
         QLatin1Char('\n');
  for (const QString &c : report.criteriaLines) out += c + QLatin1Char('\n');
  out += QLatin1Char('\n');
  out += cellLine([&](int c) { return report.columns[c].title; });
  out += rule;
  for (const Cells &row : report.rows) out += cellLine([&](int c) { return CellText(report.columns[c], row.value(c)); });
  if (!report.totals.isEmpty()) {
    out += rule;
    out += cellLine([&](int c) { return TotalText(report, c); });
  }
  return out;
}

// ---------------------------------------------------------------- XLSX

namespace {

lxw_datetime ToLxw(const QDate &d) { return {d.year(), d.month(), d.day(), 0, 0, 0}; }
lxw_datetime ToLxw(const QTime &t) { return {0, 0, 0, t.hour(), t.minute(), double(t.second())}; }

// Numbers as numbers (money in euros with two decimals), dates and times as
// spreadsheet dates, so sums and sorting work in the office suite.
bool WriteXlsx(const Report &report, const QString &path, QString *error) {
  const QByteArray file = QFile::encodeName(path);
  lxw_workbook *wb = workbook_new(file.constData());
  if (!wb) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi luoda.").arg(path);
    return false;
  }
  lxw_worksheet *ws = workbook_add_worksheet(wb, "Raportti");
  lxw_format *bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format *money = workbook_add_format(wb);
  format_set_num_format(money, "#,##0.00");
  lxw_format *boldMoney = workbook_add_format(wb);
  format_set_num_format(boldMoney, "#,##0.00");
  format_set_bold(boldMoney);
  lxw_format *date = workbook_add_format(wb);
  format_set_num_format(date, "d.m.yyyy");
  lxw_format *time = workbook_add_format(wb);
  format_set_num_format(time, "hh:mm:ss");

  lxw_row_t r = 0;
  auto text = [&](lxw_row_t row, lxw_col_t col, const QString &t, lxw_format *f = nullptr) {
    if (!t.isEmpty()) worksheet_write_string(ws, row, col, t.toUtf8().constData(), f);
  };
  text(r++, 0, report.title, bold);
  text(r++, 0, report.orgName1);
  if (!report.orgName2.isEmpty()) text(r++, 0, report.orgName2);
  for (const QString &c : report.criteriaLines) text(r++, 0, c);
  text(r++, 0, report.printed.toString(QStringLiteral("d.M.yyyy hh:mm")));
  ++r;
  for (int c = 0; c < report.columns.size(); ++c) {
    text(r, lxw_col_t(c), report.columns[c].title, bold);
    worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), qMax(report.columns[c].width, 8) + 2, nullptr);
  }
  ++r;
  auto cell = [&](lxw_row_t row, int c, const QVariant &v, bool total) {
    const Column &col = report.columns[c];
    if (!v.isValid() || v.isNull()) return;
    if (v.typeId() == QMetaType::QString) return text(row, lxw_col_t(c), v.toString(), total ? bold : nullptr);
    switch (col.kind) {
      case ColumnKind::Money:
        worksheet_write_number(ws, row, lxw_col_t(c), double(v.toLongLong()) / 100.0, total ? boldMoney : money);
        return;
      case ColumnKind::Integer:
        worksheet_write_number(ws, row, lxw_col_t(c), double(v.toLongLong()), total ? bold : nullptr);
        return;
      case ColumnKind::Date: {
        lxw_datetime d = ToLxw(v.toDate());
        worksheet_write_datetime(ws, row, lxw_col_t(c), &d, date);
        return;
      }
      case ColumnKind::Time: {
        lxw_datetime t = ToLxw(v.toTime());
        worksheet_write_datetime(ws, row, lxw_col_t(c), &t, time);
        return;
      }
      case ColumnKind::Text:
        return text(row, lxw_col_t(c), v.toString());
    }
  };
  for (const Cells &row : report.rows) {
    for (int c = 0; c < report.columns.size(); ++c) cell(r, c, row.value(c), false);
    ++r;
  }
  if (!report.totals.isEmpty())
    for (int c = 0; c < report.columns.size(); ++c) cell(r, c, report.totals.value(c), true);
  const lxw_error e = workbook_close(wb);
  if (e != LXW_NO_ERROR) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, QString::fromUtf8(lxw_strerror(e)));
    return false;
  }
  return true;
}

bool WriteBytes(const QString &path, const QByteArray &bytes, QString *error) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

bool WritePdf(const Report &report, const QString &path, QString *error) {
  {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // Label sheets fill the whole sheet; each label keeps its own inner margin.
    pdf.setPageMargins(report.layout == PageLayout::Labels ? QMarginsF() : QMarginsF(15, 12, 12, 12), QPageLayout::Millimeter);
    pdf.setResolution(300);
    pdf.setTitle(report.title);
    pdf.setCreator(QStringLiteral("Porvali"));
    if (PaintReport(pdf, report) == 0) {
      if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.").arg(path);
      return false;
    }
  }
  if (QFile(path).size() == 0) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.").arg(path);
    return false;
  }
  return true;
}

}  // namespace

bool WriteReport(const Report &report, Format format, const QString &path, QString *error) {
  switch (format) {
    case Format::Pdf:
      return WritePdf(report, path, error);
    case Format::Xlsx:
      return WriteXlsx(report, path, error);
    case Format::Csv:
      return WriteBytes(path, CsvBytes(report), error);
    case Format::Text:
      return WriteBytes(path, PlainText(report).toUtf8(), error);
  }
  return false;
}

}  // namespace porvali::reports
