/*
 * Puts a finished Report out as a PDF, a spreadsheet, a CSV file or plain text. WriteReport picks
 * the writer; the PDF goes through PaintReport, which draws either the table with PagePainter or
 * address labels with LabelPainter. The other three share ForEachBand, which gives them headers,
 * rows and footers in the same order, while PagePainter walks the rows itself because page breaks
 * affect what it draws. The report is read and not changed, and cell texts come from the same
 * functions in the outputs, so the same value looks alike on paper, in text and in CSV. Failure
 * comes back as false with a message in `error`.
 */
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

// Serves both --format and file suffixes, so case is ignored and REPORT.PDF works. An unknown or
// empty name gives no value, and the caller decides what to tell.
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

// Draws one report once. y_ is the top of the next line in device units: the drawing steps move it
// down and startPage sets it back to the top. The device and the report are held by reference and
// must outlive the painter.
class PagePainter {
 public:
  PagePainter(QPagedPaintDevice &device, const Report &report) : device_(device), report_(report) {}

  int paint() {
    // Zero pages tells the caller that the device could not be opened; a successful run returns at
    // least 1, even for a report without rows.
    if (!painter_.begin(&device_)) return 0;
    // Must come before startPage, which needs the fonts, the line height and the column edges
    // worked out here.
    chooseFonts();
    groupOf_ = report_.groupOfRows();
    startPage();
    for (int i = 0; i < report_.rows.size(); ++i) paintRow(i);
    if (!report_.totals.isEmpty()) {
      // The rule takes a quarter of a line and the totals one line, so asking for two lines keeps
      // both on the same page.
      if (y_ + 2 * lineHeight_ > bottom()) newPage();
      rule();
      painter_.setFont(bold_);
      drawCells(rowCells_, report_.columns, true, [&](int c) { return TotalText(report_, c); });
      painter_.setFont(body_);
    }
    painter_.end();
    return page_;
  }

 private:
  double width() const { return device_.width(); }
  // The last line's height is left free at the foot of the page.
  double bottom() const { return device_.height() - lineHeight_; }
  bool grouped() const { return !report_.groups.isEmpty(); }
  // Rows set in under a header band of its own fields.
  double indent() const { return report_.headerColumns.isEmpty() ? 0.0 : indent_; }

  // A row, and around it its group's bands. A group's header never stands
  // alone at the foot of a page: it goes over with the first row. A group that
  // goes on over a page break repeats its header at the top of the new page,
  // and the last row keeps its footer with it.
  void paintRow(int i) {
    // -1 is a row in no group: it gets no bands and breaks pages on its own.
    const int g = groupOf_.value(i, -1);
    const Group *group = g >= 0 ? &report_.groups[g] : nullptr;
    const bool first = group && group->first == i;
    const bool last = group && i == group->first + group->count - 1;
    // Room for the footer is reserved already when the last row is placed; otherwise the footer
    // could be pushed to the next page alone.
    const double footer = last && report_.groupFooters ? lineHeight_ : 0.0;
    if (first) {
      // A small gap parts a group from what stands above it; at the top of a page there is nothing
      // to part from.
      if (y_ > pageTop_) y_ += lineHeight_ / 3;
      // Header, first row and a possible footer must fit together. With a line height of 40,
      // bottom at 3000 and y_ at 2900, a one-row group with a footer needs 2900 + 80 + 40 = 3020,
      // so it starts a new page. The test against pageTop_ avoids leaving an empty page when the
      // position is already at the top.
      if (y_ > pageTop_ && y_ + 2 * lineHeight_ + footer > bottom()) newPage();
      drawHeader(*group);
    } else if (y_ + lineHeight_ + footer > bottom()) {
      newPage();
      if (group) drawHeader(*group);
    }
    // value(c) gives a null cell when the row is shorter than the columns, so a short row doesn't
    // read past its end.
    drawCells(rowCells_, report_.columns, false, [&](int c) { return CellText(report_.columns[c], report_.rows[i].value(c)); });
    y_ += lineHeight_;
    if (last && report_.groupFooters) {
      const Cells cells = GroupFooter(report_, *group);
      painter_.setFont(bold_);
      drawCells(rowCells_, report_.columns, true, [&](int c) { return FooterText(report_, cells, c); });
      // Back to the body font, which the next row relies on; drawCells uses whatever font is set.
      painter_.setFont(body_);
      y_ += lineHeight_;
    }
  }

  void drawHeader(const Group &group) {
    const QList<Column> &layout = report_.headerLayout();
    // The grey band is filled first, since a later fill would cover the texts.
    painter_.fillRect(QRectF(0, y_, width(), lineHeight_), QColor(232, 232, 232));
    painter_.setFont(bold_);
    drawCells(headerCells_, layout, true, [&](int c) { return CellText(layout[c], group.header.value(c)); });
    painter_.setFont(body_);
    y_ += lineHeight_;
  }

  // A column's natural width: its characters in the body font (digits are
  // wider than the average letter) and a gap.
  static double naturalWidth(const Column &c, const QFontMetricsF &fm) {
    const bool digits = c.kind != ColumnKind::Text;
    return c.width * (digits ? fm.horizontalAdvance(QLatin1Char('0')) : fm.averageCharWidth()) +
           fm.averageCharWidth();
  }

  static double naturalSum(const QList<Column> &columns, const QFontMetricsF &fm) {
    double sum = 0;
    for (const Column &c : columns) sum += naturalWidth(c, fm);
    return sum;
  }

  // The left edges of the columns from `x0` to the page's edge (one more edge
  // than columns); room left over goes to the text columns, or with `stretch`
  // false all to the last column (a header band keeps its fields together).
  QList<double> layout(const QList<Column> &columns, const QFontMetricsF &fm, double x0, bool stretch = true) const {
    QList<double> natural;
    double sum = 0, textSum = 0;
    for (const Column &c : columns) {
      sum += natural.emplace_back(naturalWidth(c, fm));
      if (c.kind == ColumnKind::Text) textSum += natural.last();
    }
    // Example: a page 1000 wide with text columns of 300 and 100 and a number column of 200 has
    // 400 to spare. The text columns get 3/4 and 1/4 of it and become 600 and 200, the number
    // column stays 200, and the edges are 0, 600, 800 and 1000. When the columns are too wide, the
    // spare room is 0 and not negative.
    const double spare = qMax(0.0, width() - x0 - sum);
    double x = x0;
    QList<double> left;
    for (int c = 0; c < columns.size(); ++c) {
      left.append(x);
      const bool text = columns[c].kind == ColumnKind::Text;
      // With no text column the room is shared by all in proportion to their widths. The floor of
      // 1 keeps the division from being by zero.
      const double share = textSum > 0 ? (text ? natural[c] / textSum : 0) : natural[c] / qMax(sum, 1.0);
      x += natural[c] + (stretch ? spare * share : 0.0);
    }
    // The closing edge reaches at least the page's edge, which is how the last column gets the
    // room when `stretch` is false.
    left.append(qMax(x, width()));
    return left;
  }

  // The body font shrinks (down to 6 pt) until every column fits the width.
  void chooseFonts() {
    // Tries 9, 8.5 and so on. At 6 points the loop ends even when the columns still don't fit, so
    // that it can't run on to unreadable sizes.
    double points = 9.0;
    for (;; points -= 0.5) {
      QFont f(QStringLiteral("DejaVu Sans"));
      f.setPointSizeF(points);
      const QFontMetricsF fm(f, &device_);
      // Worked out anew for each size, because it depends on the font and counts in the width
      // tested next. The value from the last pass is the one layout gets below.
      indent_ = report_.headerColumns.isEmpty() ? 0.0 : 2 * fm.averageCharWidth();
      const bool fits = naturalSum(report_.columns, fm) + indent_ <= width() &&
                        naturalSum(report_.headerColumns, fm) <= width();
      if (fits || points <= 6.0) break;
    }
    body_ = QFont(QStringLiteral("DejaVu Sans"));
    body_.setPointSizeF(points);
    bold_ = body_;
    bold_.setBold(true);
    title_ = bold_;
    title_.setPointSizeF(points + 4);
    const QFontMetricsF fm(body_, &device_);
    lineHeight_ = fm.lineSpacing();
    rowCells_ = layout(report_.columns, fm, indent());
    // Without header fields of its own the band uses the row edges, so its cells stand exactly
    // over the rows' columns.
    headerCells_ = report_.headerColumns.isEmpty() ? rowCells_ : layout(report_.headerColumns, fm, 0, false);
  }

  // The pages are changed through the device while the painter stays active; startPage then draws
  // the heading again and leaves the body font set.
  void newPage() {
    device_.newPage();
    startPage();
  }

  // Draws the heading and leaves y_ at the first free line. page_ is raised first because the
  // number is printed on the page.
  void startPage() {
    ++page_;
    y_ = 0;
    const QString printed = report_.printed.toString(QStringLiteral("d.M.yyyy hh:mm"));
    painter_.setFont(bold_);
    line(report_.orgName1, printed);
    painter_.setFont(body_);
    // Drawn even when the second name is empty, since the page number stands on the same line.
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
    if (!report_.headerColumns.isEmpty()) {
      drawCells(headerCells_, report_.headerColumns, false, [&](int c) { return report_.headerColumns[c].title; });
      y_ += lineHeight_;
    }
    drawCells(rowCells_, report_.columns, false, [&](int c) { return report_.columns[c].title; });
    painter_.setFont(body_);
    y_ += lineHeight_;
    rule();
    // Kept so that paintRow can tell whether anything has been drawn under the heading of this
    // page.
    pageTop_ = y_;
  }

  // Both texts share one line, one at each edge. An empty text still moves y_ down, so the lines
  // below keep their places.
  void line(const QString &left, const QString &right) {
    const QRectF r(0, y_, width(), lineHeight_);
    painter_.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, left);
    if (!right.isEmpty()) painter_.drawText(r, Qt::AlignRight | Qt::AlignVCenter, right);
    y_ += lineHeight_;
  }

  // Moves y_ a quarter of a line down, so the next text doesn't touch the rule.
  void rule() {
    painter_.drawLine(QPointF(0, y_ + 1), QPointF(width(), y_ + 1));
    y_ += lineHeight_ / 4;
  }

  // One line of cells; a text wider than its column is cut at the column edge.
  // With `spill` (band and totals lines) a text may run on over the empty
  // columns to its right.
  template <typename TextOf>
  void drawCells(const QList<double> &left, const QList<Column> &columns, bool spill, TextOf textOf) {
    // Measured in the font now set, so the caller must choose the font before calling.
    const QFontMetricsF fm(painter_.font(), &device_);
    const double gap = fm.averageCharWidth() / 2;
    // All texts are fetched before anything is drawn, because spilling has to know which cells
    // further right are empty.
    QStringList texts;
    for (int c = 0; c < columns.size(); ++c) texts << textOf(c);
    for (int c = 0; c < columns.size(); ++c) {
      if (texts[c].isEmpty()) continue;
      int end = c + 1;
      // With a caption in column 0, nothing in 1 and 2 and a sum in 3, `end` becomes 3 and the
      // caption may use three columns. Numeric cells don't spill: they are right-aligned and would
      // move away from their own column.
      if (spill && !columns[c].numeric())
        while (end < columns.size() && texts[end].isEmpty()) ++end;
      const double w = left[end] - left[c] - gap;
      const Qt::Alignment a = columns[c].numeric() ? Qt::AlignRight : Qt::AlignLeft;
      // Saving and restoring keeps the clip to this one cell; left in place it would also cut what
      // is drawn later, such as the rule.
      painter_.save();
      painter_.setClipRect(QRectF(left[c], y_, w, lineHeight_));
      painter_.drawText(QRectF(left[c], y_, w, lineHeight_), a | Qt::AlignVCenter, texts[c]);
      painter_.restore();
    }
  }

  QPagedPaintDevice &device_;
  const Report &report_;
  QPainter painter_;
  QFont body_, bold_, title_;
  QList<double> rowCells_, headerCells_;
  QVector<int> groupOf_;
  double lineHeight_ = 0, y_ = 0, pageTop_ = 0, indent_ = 0;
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
    // Divided as doubles, so the rounding of one label doesn't add up across the sheet.
    const double w = device_.width() / double(kColumns), h = device_.height() / double(kRows);
    const double pad = w * 0.08, lineHeight = QFontMetricsF(font, &device_).lineSpacing();
    // Starts at 1, so a report without rows gives one blank sheet and 0 stays the sign of failure.
    int page = 1;
    for (int i = 0; i < report_.rows.size(); ++i) {
      const int slot = i % (kColumns * kRows);
      // The first sheet is there once painting begins, so row 0 must not ask for another.
      if (i > 0 && slot == 0) {
        device_.newPage();
        ++page;
      }
      const QRectF label(slot % kColumns * w, slot / kColumns * h, w, h);
      const QRectF inner = label.adjusted(pad, h * 0.15, -pad / 2, -h * 0.1);
      double y = inner.top();
      for (const QVariant &cell : report_.rows[i]) {
        const QString line = cell.toString().trimmed();
        // Empty cells take no line, so the address closes up when, say, a second address row is
        // missing.
        if (line.isEmpty()) continue;
        // The first line that doesn't fit ends the label; the cells after it are left out rather
        // than printed over the next label.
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

// Returns the number of pages, 0 when painting could not begin. The label layout uses the rows
// alone: title, columns, groups and totals don't show.
int PaintReport(QPagedPaintDevice &device, const Report &report) {
  if (report.layout == PageLayout::Labels) return LabelPainter(device, report).paint();
  return PagePainter(device, report).paint();
}

// ---------------------------------------------------------------- bands in order

namespace {

enum class Band { Header, Row, Footer };

// Walks the report in printing order: each group's header, its rows and its
// footer; `visit(band, index)` gets the group's index for a header or footer
// and the row's for a row.
template <typename Visit>
void ForEachBand(const Report &report, Visit visit) {
  // Needs one entry for each row, with -1 for a row in no group. For a group with first = 4 and
  // count = 3, the header comes before row 4 and the footer after row 6. The bands are found
  // through the rows, so a group without rows is not visited.
  const QVector<int> groupOf = report.groupOfRows();
  for (int i = 0; i < report.rows.size(); ++i) {
    const int g = groupOf[i];
    if (g >= 0 && report.groups[g].first == i) visit(Band::Header, g);
    visit(Band::Row, i);
    if (g >= 0 && report.groupFooters && i == report.groups[g].first + report.groups[g].count - 1) visit(Band::Footer, g);
  }
}

// The flat outputs (CSV, XLSX) put a header band of its own fields in columns
// of its own before the rows' columns, so every column holds one kind of value.
int RowOffset(const Report &report) { return int(report.headerColumns.size()); }

}  // namespace

// ---------------------------------------------------------------- CSV and text

namespace {

// Quotes a field only when it holds the separator, a quote or a line break, and doubles the quotes
// inside: 5" putki becomes "5"" putki".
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
  // The semicolon leaves the decimal comma free, so 12,50 needs no quotes. Lines end in CR LF.
  return out.join(QLatin1Char(';')) + QLatin1String("\r\n");
}

// Totals and subtotals in the CSV carry no suffix, so a spreadsheet reads them as numbers.
QStringList SumFields(const Report &r, const Cells &sums) {
  QStringList f;
  for (int c = 0; c < r.columns.size(); ++c) {
    const QVariant v = sums.value(c);
    // A string among the sums, such as the caption, is passed on as it is; the numbers get their
    // column's format.
    f << (v.typeId() == QMetaType::QString ? v.toString() : CellText(r.columns[c], v));
  }
  return f;
}

// Empty fields that keep the later ones under their own titles; none when n is 0.
QStringList Blanks(int n) { return QStringList(QList<QString>(n)); }

// A title longer than the column widens it: a 12-character title over a width of 10 gives 12. The
// titles, the rows and the rule all use this, so they line up.
int TextWidth(const Column &col) { return qMax(col.width, int(col.title.size())); }

// One line of the text file: columns padded to their widths after `indent`
// spaces. With `spill` (band and totals lines) a text may run on over the
// empty columns to its right.
QString TextLine(const QList<Column> &columns, int indent, bool spill, const QStringList &texts) {
  QString line(indent, QLatin1Char(' '));
  for (int c = 0; c < columns.size();) {
    const Column &col = columns[c];
    int w = TextWidth(col), end = c + 1;
    if (spill && !col.numeric() && !texts[c].isEmpty())
      while (end < columns.size() && texts[end].isEmpty()) w += 1 + TextWidth(columns[end++]);
    // Text is cut at the width, but a numeric cell may run 8 characters over, which leaves room
    // for a suffix after a total. rightJustified doesn't cut, so a longer number pushes the rest
    // of that line to the right instead of losing digits.
    const QString t = texts[c].left(w + (col.numeric() ? 8 : 0));
    line += (col.numeric() ? t.rightJustified(w) : t.leftJustified(w)) + QLatin1Char(' ');
    // Jumps over the columns taken by the spill; they were empty, so nothing is lost.
    c = end;
  }
  // Only the end is trimmed: a row whose first cells are empty keeps its columns.
  while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  return line + QLatin1Char('\n');
}

// Collects a line's texts first, so that the line builders can look ahead for empty cells.
template <typename TextOf>
QStringList Texts(int n, TextOf textOf) {
  QStringList t;
  for (int c = 0; c < n; ++c) t << textOf(c);
  return t;
}

}  // namespace

QByteArray CsvBytes(const Report &report) {
  const int offset = RowOffset(report);
  const QList<Column> &header = report.headerLayout();
  QString text;
  QStringList titles;
  // The header's own fields come first, in the order RowOffset counts on.
  for (const Column &c : report.headerColumns) titles << c.title;
  for (const Column &c : report.columns) titles << c.title;
  text += CsvLine(titles);
  ForEachBand(report, [&](Band band, int i) {
    switch (band) {
      case Band::Header: {
        QStringList f = Texts(int(header.size()), [&](int c) { return CellText(header[c], report.groups[i].header.value(c)); });
        // A header with fields of its own is filled up with blanks to the full number of columns.
        // When the offset is 0 the header already lies in the rows' columns and has the right
        // length.
        if (offset > 0) f += Blanks(int(report.columns.size()));
        text += CsvLine(f);
        return;
      }
      case Band::Row:
        text += CsvLine(Blanks(offset) +
                        Texts(int(report.columns.size()), [&](int c) { return CellText(report.columns[c], report.rows[i].value(c)); }));
        return;
      case Band::Footer:
        text += CsvLine(Blanks(offset) + SumFields(report, GroupFooter(report, report.groups[i])));
        return;
    }
  });
  if (!report.totals.isEmpty()) text += CsvLine(Blanks(offset) + SumFields(report, report.totals));
  // The three bytes in front are the UTF-8 byte order mark, by which spreadsheet programs
  // recognise the encoding and show ä and ö correctly.
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString PlainText(const Report &report) {
  const int indent = report.headerColumns.isEmpty() ? 0 : 2;
  const QList<Column> &header = report.headerLayout();
  const int columns = int(report.columns.size());
  int width = indent;
  for (const Column &c : report.columns) width += TextWidth(c) + 1;
  // The width counts a space after each column, and the last one is taken off: columns of 20 and 8
  // give 21 + 9 - 1 = 29 dashes. A narrow report still gets 20.
  const QString rule = QString(qMax(width - 1, 20), QLatin1Char('-')) + QLatin1Char('\n');
  QString out;
  out += report.orgName1 + QLatin1Char('\n');
  if (!report.orgName2.isEmpty()) out += report.orgName2 + QLatin1Char('\n');
  out += report.title + QLatin1String("    ") + report.printed.toString(QStringLiteral("d.M.yyyy hh:mm")) +
         QLatin1Char('\n');
  for (const QString &c : report.criteriaLines) out += c + QLatin1Char('\n');
  out += QLatin1Char('\n');
  if (!report.headerColumns.isEmpty())
    out += TextLine(header, 0, false, Texts(int(header.size()), [&](int c) { return header[c].title; }));
  out += TextLine(report.columns, indent, false, Texts(columns, [&](int c) { return report.columns[c].title; }));
  out += rule;
  ForEachBand(report, [&](Band band, int i) {
    switch (band) {
      case Band::Header:
        // Here i is the index of the group, so a blank line comes before each group except the
        // first.
        if (i > 0) out += QLatin1Char('\n');
        out += TextLine(header, 0, true,
                        Texts(int(header.size()), [&](int c) { return CellText(header[c], report.groups[i].header.value(c)); }));
        return;
      case Band::Row:
        out += TextLine(report.columns, indent, false,
                        Texts(columns, [&](int c) { return CellText(report.columns[c], report.rows[i].value(c)); }));
        return;
      case Band::Footer: {
        const Cells footer = GroupFooter(report, report.groups[i]);
        // The footer is laid out with spill, so a long caption can run over columns that have no
        // subtotal.
        out += TextLine(report.columns, indent, true, Texts(columns, [&](int c) { return FooterText(report, footer, c); }));
        return;
      }
    }
  });
  if (!report.totals.isEmpty()) {
    out += rule;
    out += TextLine(report.columns, indent, true, Texts(columns, [&](int c) { return TotalText(report, c); }));
  }
  return out;
}

// ---------------------------------------------------------------- XLSX

namespace {

// A date gets a zero time and a time a zero date, so the cell holds a whole day or a bare time of
// day and not a mix of both.
lxw_datetime ToLxw(const QDate &d) { return {d.year(), d.month(), d.day(), 0, 0, 0}; }
lxw_datetime ToLxw(const QTime &t) { return {0, 0, 0, t.hour(), t.minute(), double(t.second())}; }

// Writes typed cells to the one sheet of a workbook. The sheet and the formats belong to the
// workbook and are freed when it closes, so the object must not be used after that.
class XlsxSheet {
 public:
  explicit XlsxSheet(lxw_workbook *wb) : ws_(workbook_add_worksheet(wb, "Raportti")) {
    auto format = [&](const char *numbers, bool bold) {
      lxw_format *f = workbook_add_format(wb);
      if (numbers) format_set_num_format(f, numbers);
      if (bold) format_set_bold(f);
      return f;
    };
    // Index 0 is the normal format and 1 the bold one, so a bool can pick between them. A null
    // format means the default look.
    for (int b = 0; b < 2; ++b) {
      plain_[b] = b ? format(nullptr, true) : nullptr;
      money_[b] = format("#,##0.00", b);
      duration_[b] = format("[h]:mm:ss", b);
      hours_[b] = format("0.0;-0.0;;@", b);  // no hours: an empty cell, as printed
    }
    date_ = format("d.m.yyyy", false);
    time_ = format("hh:mm:ss", false);
  }

  lxw_worksheet *sheet() const { return ws_; }

  void text(lxw_row_t row, lxw_col_t col, const QString &t, bool bold = false) {
    // An empty text leaves the cell unwritten, so it counts as blank in the sheet.
    if (!t.isEmpty()) worksheet_write_string(ws_, row, col, t.toUtf8().constData(), plain_[bold]);
  }

  // Numbers as numbers (money in euros with two decimals, durations and hours
  // as the office suite counts them), dates and times as spreadsheet dates, so
  // sums and sorting work there.
  void cell(lxw_row_t row, lxw_col_t c, const Column &col, const QVariant &v, bool bold) {
    if (!v.isValid() || v.isNull()) return;
    // Captions can stand in a column of any kind. They have to go out before the switch, where a
    // numeric column would turn the text into 0.
    if (v.typeId() == QMetaType::QString) return text(row, c, v.toString(), bold);
    switch (col.kind) {
      case ColumnKind::Money:
        // Cents become euros: 1250 is written as 12.5 and shown with two decimals.
        worksheet_write_number(ws_, row, c, double(v.toLongLong()) / 100.0, money_[bold]);
        return;
      case ColumnKind::Integer:
        worksheet_write_number(ws_, row, c, double(v.toLongLong()), plain_[bold]);
        return;
      case ColumnKind::Duration:
        // A spreadsheet counts time in days: 5400 seconds / 86400 = 0.0625, shown as 1:30:00. The
        // brackets in the format let the hours go past 24.
        worksheet_write_number(ws_, row, c, double(v.toLongLong()) / 86400.0, duration_[bold]);
        return;
      case ColumnKind::Hours:
        worksheet_write_number(ws_, row, c, double(v.toLongLong()) / 10.0, hours_[bold]);
        // Tenths become hours, so 75 is written as 7.5.
        return;
      case ColumnKind::Date: {
        lxw_datetime d = ToLxw(v.toDate());
        worksheet_write_datetime(ws_, row, c, &d, date_);
        return;
      }
      case ColumnKind::Time: {
        lxw_datetime t = ToLxw(v.toTime());
        worksheet_write_datetime(ws_, row, c, &t, time_);
        return;
      }
      case ColumnKind::Text:
        return text(row, c, v.toString(), bold);
    }
  }

 private:
  lxw_worksheet *ws_;
  lxw_format *plain_[2], *money_[2], *duration_[2], *hours_[2], *date_, *time_;
};

bool WriteXlsx(const Report &report, const QString &path, QString *error) {
  const QByteArray file = QFile::encodeName(path);
  lxw_workbook *wb = workbook_new(file.constData());
  if (!wb) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi luoda.").arg(path);
    return false;
  }
  XlsxSheet x(wb);
  lxw_worksheet *ws = x.sheet();
  const int offset = RowOffset(report);
  const QList<Column> &header = report.headerLayout();
  const bool grouped = !report.groups.isEmpty();

  // The next free row. The lines at the top vary in number, so the table starts wherever r has got
  // to.
  lxw_row_t r = 0;
  x.text(r++, 0, report.title, true);
  x.text(r++, 0, report.orgName1);
  if (!report.orgName2.isEmpty()) x.text(r++, 0, report.orgName2);
  for (const QString &c : report.criteriaLines) x.text(r++, 0, c);
  x.text(r++, 0, report.printed.toString(QStringLiteral("d.M.yyyy hh:mm")));
  ++r;
  // Header fields and row columns side by side, the same order as `offset` assumes when the cells
  // are written.
  QList<Column> wide = report.headerColumns;
  wide += report.columns;
  for (int c = 0; c < wide.size(); ++c) {
    x.text(r, lxw_col_t(c), wide[c].title, true);
    // At least 8 characters and 2 to spare, so short columns stay readable.
    worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), qMax(wide[c].width, 8) + 2, nullptr);
  }
  ++r;
  // The rows of a group are one outline level down, so the sheet folds to its headers and footers.
  lxw_row_col_options inGroup{0, 1, 0};
  ForEachBand(report, [&](Band band, int i) {
    switch (band) {
      case Band::Header:
        // Starts from column 0 in both cases: the header's own fields stand there, and without
        // them the header shares the rows' columns.
        for (int c = 0; c < header.size(); ++c) x.cell(r, lxw_col_t(c), header[c], report.groups[i].header.value(c), true);
        break;
      case Band::Row:
        if (grouped) worksheet_set_row_opt(ws, r, LXW_DEF_ROW_HEIGHT, nullptr, &inGroup);
        for (int c = 0; c < report.columns.size(); ++c)
          x.cell(r, lxw_col_t(offset + c), report.columns[c], report.rows[i].value(c), false);
        break;
      case Band::Footer: {
        const Cells footer = GroupFooter(report, report.groups[i]);
        for (int c = 0; c < report.columns.size(); ++c)
          x.cell(r, lxw_col_t(offset + c), report.columns[c], footer.value(c), true);
        break;
      }
    }
    // One sheet row for each band; after the walk r points at the row for the totals.
    ++r;
  });
  if (!report.totals.isEmpty())
    for (int c = 0; c < report.columns.size(); ++c)
      x.cell(r, lxw_col_t(offset + c), report.columns[c], report.totals.value(c), true);
  // Closing is what writes the file, so a full disk or a path that can't be written shows up here.
  // It also frees the workbook, and `x` and `ws` must not be touched afterwards.
  const lxw_error e = workbook_close(wb);
  if (e != LXW_NO_ERROR) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, QString::fromUtf8(lxw_strerror(e)));
    return false;
  }
  return true;
}

bool WriteBytes(const QString &path, const QByteArray &bytes, QString *error) {
  // The bytes go to a temporary file that takes the place of the target at commit. When one of the
  // steps fails, the rest are skipped and an older file of the same name stays as it was.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

bool WritePdf(const Report &report, const QString &path, QString *error) {
  {
    // The inner block ends the writer's life before the size is checked, so the check sees the
    // finished file.
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // Label sheets fill the whole sheet; each label keeps its own inner margin.
    pdf.setPageMargins(report.layout == PageLayout::Labels ? QMarginsF() : QMarginsF(15, 12, 12, 12), QPageLayout::Millimeter);
    // Set before painting, because the page width and the font measures are counted in this
    // resolution.
    pdf.setResolution(300);
    pdf.setTitle(report.title);
    pdf.setCreator(QStringLiteral("Porvali"));
    if (PaintReport(pdf, report) == 0) {
      if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.").arg(path);
      return false;
    }
  }
  // Painting can report pages even though nothing reached the disk. A file that is missing or
  // empty has size 0, and both count as failure.
  if (QFile(path).size() == 0) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.").arg(path);
    return false;
  }
  return true;
}

}  // namespace

// `error` may be null in the writers here; when it is given, it is filled on failure and left
// alone on success.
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
  // Reached only with a value outside the enum; the cases above all return.
  return false;
}

}  // namespace porvali::reports
