#include "reportwriters.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>
#include <QDataStream>
#include <QTime>
#include <xlsxwriter.h>

#include "codepage.h"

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

// The texts that the columns that never wrap must fit, each column's
// distinct texts once (dates and amounts repeat, and every font size tried
// measures them again): the rows, footers and totals for the row columns, the
// header bands for the header band's own fields. Gathered as the bands pass,
// from a report in memory or from one that streams.
class UnwrappedTexts {
 public:
  explicit UnwrappedTexts(const Report &layout) : rows_(layout.columns.size()), headers_(layout.headerColumns.size()) {}

  void header(const Report &layout, const Cells &cells) {
    for (int c = 0; c < layout.headerColumns.size(); ++c)
      if (!layout.headerColumns[c].wraps())
        headers_[c].insert(singleLineText(CellText(layout.headerColumns[c], cells.value(c))));
  }
  void row(const Report &layout, const Cells &cells) {
    keep(layout, [&](int c) { return CellText(layout.columns[c], cells.value(c)); });
  }
  void footer(const Report &layout, const Cells &footer) {
    keep(layout, [&](int c) { return FooterText(layout, footer, c); });
  }
  // `layout.totals` holds the totals line.
  void totals(const Report &layout) {
    if (!layout.totals.isEmpty()) keep(layout, [&](int c) { return TotalText(layout, c); });
  }
  // Everything in a report held in memory.
  void all(const Report &report) {
    for (const Group &g : report.groups) header(report, g.header);
    for (const Cells &r : report.rows) row(report, r);
    totals(report);
    if (report.groupFooters)
      for (const Group &g : report.groups) footer(report, GroupFooter(report, g));
  }

  static QList<QStringList> lists(const QList<QSet<QString>> &sets) {
    QList<QStringList> out;
    for (const QSet<QString> &s : sets) out << QStringList(s.begin(), s.end());
    return out;
  }
  QList<QStringList> rowTexts() const { return lists(rows_); }
  QList<QStringList> headerTexts() const { return lists(headers_); }

 private:
  template <typename TextOf>
  void keep(const Report &layout, TextOf textOf) {
    for (int c = 0; c < layout.columns.size(); ++c)
      if (!layout.columns[c].wraps()) rows_[c].insert(singleLineText(textOf(c)));
  }
  QList<QSet<QString>> rows_, headers_;
};

// Paints a table report band by band, a page at a time: start() with the
// texts the unwrapped columns must fit (the font and the widths are chosen
// from them), then each row with its group's bands, then finish().
class PagePainter {
 public:
  PagePainter(QPagedPaintDevice &device, const Report &layout) : device_(device), report_(layout) {}

  // A report held in memory.
  int paint() {
    UnwrappedTexts texts(report_);
    texts.all(report_);
    if (!start(texts)) return 0;
    const QVector<int> groupOf = report_.groupOfRows();
    for (int i = 0; i < report_.rows.size(); ++i) {
      const int g = groupOf.value(i, -1);
      const Group *group = g >= 0 ? &report_.groups[g] : nullptr;
      const bool last = group && i == group->first + group->count - 1;
      const Cells footer = last && report_.groupFooters ? GroupFooter(report_, *group) : Cells();
      row(report_.rows[i], group ? &group->header : nullptr, group && group->first == i,
          last && report_.groupFooters ? &footer : nullptr);
    }
    return finish();
  }

  bool start(const UnwrappedTexts &texts) {
    if (!painter_.begin(&device_)) return false;
    chooseFonts(texts.rowTexts(), texts.headerTexts());
    startPage();
    return true;
  }

  // Paints the totals line (the layout's `totals`) and ends the document;
  // returns the number of pages.
  int finish() {
    if (!report_.totals.isEmpty()) {
      if (y_ + 2 * lineHeight_ > bottom()) newPage();
      rule();
      painter_.setFont(bold_);
      drawCells(rowCells_, report_.columns, true, [&](int c) { return TotalText(report_, c); });
      painter_.setFont(body_);
    }
    painter_.end();
    return page_;
  }

  // A row, and around it its group's bands: `header` the group's header band
  // (null for a row in no group), `first` the group's first row, `footer` the
  // group's footer band after its last row. A group's header never stands
  // alone at the foot of a page: it goes over with the first row. A group that
  // goes on over a page break repeats its header at the top of the new page,
  // and the last row keeps its footer with it.
  void row(const Cells &cells, const Cells *header, bool first, const Cells *footerCells) {
    const double footer = footerCells ? lineHeight_ : 0.0;
    const QStringList texts = cellTexts(report_.columns,
                                        [&](int c) { return CellText(report_.columns[c], cells.value(c)); });
    const QList<double> advances = advancesOf(texts);
    const double height = wrappedHeight(rowCells_, report_.columns, texts, advances);
    if (header && first) {
      if (y_ > pageTop_) y_ += lineHeight_ / 3;
      if (y_ > pageTop_ && y_ + lineHeight_ + height + footer > bottom()) newPage();
      drawHeader(*header);
    } else if (y_ > pageTop_ && y_ + height + footer > bottom()) {
      newPage();
      if (header) drawHeader(*header);
    }
    y_ += drawTexts(rowCells_, report_.columns, false, texts, advances, height);
    if (footerCells) {
      painter_.setFont(bold_);
      drawCells(rowCells_, report_.columns, true, [&](int c) { return FooterText(report_, *footerCells, c); });
      painter_.setFont(body_);
      y_ += lineHeight_;
    }
  }

 private:
  double width() const { return device_.width(); }
  double bottom() const { return device_.height() - lineHeight_; }
  // Rows set in under a header band of its own fields.
  double indent() const { return report_.headerColumns.isEmpty() ? 0.0 : indent_; }

  void drawHeader(const Cells &header) {
    const QList<Column> &layout = report_.headerLayout();
    painter_.fillRect(QRectF(0, y_, width(), lineHeight_), QColor(232, 232, 232));
    painter_.setFont(bold_);
    drawCells(headerCells_, layout, true, [&](int c) { return CellText(layout[c], header.value(c)); });
    painter_.setFont(body_);
    y_ += lineHeight_;
  }

  // A column's natural width: its characters in the body font (digits are
  // wider than the average letter) and a gap. A column that is not text never
  // wraps: it is as wide as its widest text in the bold font (rows, footers,
  // totals), so that an amount is never broken over two lines.
  static double naturalWidth(const Column &col, const QStringList &unwrapped, const QFontMetricsF &fm,
                             const QFontMetricsF &bold) {
    const bool digits = col.kind != ColumnKind::Text;
    double w = col.width * (digits ? fm.horizontalAdvance(QLatin1Char('0')) : fm.averageCharWidth());
    for (const QString &t : unwrapped) w = qMax(w, bold.horizontalAdvance(t));
    return w + fm.averageCharWidth();
  }

  static QList<double> naturalWidths(const QList<Column> &columns, const QList<QStringList> &unwrapped,
                                     const QFontMetricsF &fm, const QFontMetricsF &bold) {
    QList<double> natural;
    for (int c = 0; c < columns.size(); ++c) natural << naturalWidth(columns[c], unwrapped[c], fm, bold);
    return natural;
  }

  static double minTextWidth(const QFontMetricsF &fm) { return 6 * fm.averageCharWidth(); }

  // The width the columns need at the least: the columns that never wrap at
  // their widest, the text columns at a few characters (they wrap).
  static double leastSum(const QList<Column> &columns, const QList<double> &natural, const QFontMetricsF &fm) {
    double sum = 0;
    for (int c = 0; c < columns.size(); ++c) sum += columns[c].wraps() ? qMin(natural[c], minTextWidth(fm)) : natural[c];
    return sum;
  }

  static double sumOf(const QList<double> &widths) {
    double sum = 0;
    for (const double w : widths) sum += w;
    return sum;
  }

  // The left edges of the columns from `x0` to the page's edge (one more edge
  // than columns); room left over goes to the text columns, or with `stretch`
  // false all to the last column (a header band keeps its fields together).
  // When the columns are wider than the page the text columns give way (down
  // to a few characters each) and wrap; the others keep their width.
  QList<double> layout(const QList<Column> &columns, const QList<double> &natural, const QFontMetricsF &fm, double x0,
                       bool stretch = true) const {
    QList<double> widths = natural;
    const double room = width() - x0;
    double over = sumOf(widths) - room;
    for (int round = 0; round < 8 && over > 0.01; ++round) {
      double shrinkable = 0;
      for (int c = 0; c < columns.size(); ++c)
        if (columns[c].wraps()) shrinkable += qMax(0.0, widths[c] - minTextWidth(fm));
      if (shrinkable <= 0.01) break;
      const double factor = qMin(1.0, over / shrinkable);
      for (int c = 0; c < columns.size(); ++c) {
        if (!columns[c].wraps()) continue;
        const double cut = qMax(0.0, widths[c] - minTextWidth(fm)) * factor;
        widths[c] -= cut;
        over -= cut;
      }
    }
    double sum = sumOf(widths), textSum = 0;
    for (int c = 0; c < columns.size(); ++c)
      if (columns[c].wraps()) textSum += widths[c];
    const double spare = qMax(0.0, room - sum);
    double x = x0;
    QList<double> left;
    for (int c = 0; c < columns.size(); ++c) {
      left.append(x);
      const bool text = columns[c].wraps();
      const double share = textSum > 0 ? (text ? widths[c] / textSum : 0) : widths[c] / qMax(sum, 1.0);
      x += widths[c] + (stretch ? spare * share : 0.0);
    }
    left.append(qMax(x, width()));
    return left;
  }

  // The body font shrinks (down to 6 pt) until every column fits the width
  // at its natural width, or at 6 pt once the text columns can give way.
  void chooseFonts(const QList<QStringList> &rowTexts, const QList<QStringList> &headerTexts) {
    double points = 9.0;
    QList<double> rowNatural, headerNatural;
    for (;; points -= 0.5) {
      QFont f(QStringLiteral("DejaVu Sans"));
      f.setPointSizeF(points);
      QFont b = f;
      b.setBold(true);
      const QFontMetricsF fm(f, &device_), bm(b, &device_);
      indent_ = report_.headerColumns.isEmpty() ? 0.0 : 2 * fm.averageCharWidth();
      rowNatural = naturalWidths(report_.columns, rowTexts, fm, bm);
      headerNatural = naturalWidths(report_.headerColumns, headerTexts, fm, bm);
      const bool fits = sumOf(rowNatural) + indent_ <= width() && sumOf(headerNatural) <= width();
      const bool least = leastSum(report_.columns, rowNatural, fm) + indent_ <= width() &&
                         leastSum(report_.headerColumns, headerNatural, fm) <= width();
      if (fits || (least && points <= 6.0) || points <= 4.0) break;
    }
    body_ = QFont(QStringLiteral("DejaVu Sans"));
    body_.setPointSizeF(points);
    bold_ = body_;
    bold_.setBold(true);
    title_ = bold_;
    title_.setPointSizeF(points + 4);
    bodyMetrics_.emplace(body_, &device_);
    boldMetrics_.emplace(bold_, &device_);
    const QFontMetricsF fm(body_, &device_);
    lineHeight_ = fm.lineSpacing();
    rowCells_ = layout(report_.columns, rowNatural, fm, indent());
    headerCells_ = report_.headerColumns.isEmpty() ? rowCells_ : layout(report_.headerColumns, headerNatural, fm, 0, false);
  }

  // The pages are changed through the device while the painter stays active; startPage then draws
  // the heading again and leaves the body font set.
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
    painter_.drawText(QRectF(0, y_, width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, singleLineText(report_.title));
    y_ += titleHeight;
    painter_.setFont(body_);
    for (const QString &c : report_.criteriaLines) line(c, {});
    y_ += lineHeight_ / 2;
    painter_.setFont(bold_);
    if (!report_.headerColumns.isEmpty())
      y_ += drawCells(headerCells_, report_.headerColumns, false, [&](int c) { return report_.headerColumns[c].title; });
    y_ += drawCells(rowCells_, report_.columns, false, [&](int c) { return report_.columns[c].title; });
    painter_.setFont(body_);
    rule();
    pageTop_ = y_;
  }

  void line(const QString &left, const QString &right) {
    const QRectF r(0, y_, width(), lineHeight_);
    painter_.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, singleLineText(left));
    if (!right.isEmpty()) painter_.drawText(r, Qt::AlignRight | Qt::AlignVCenter, singleLineText(right));
    y_ += lineHeight_;
  }

  // Moves y_ a quarter of a line down, so the next text doesn't touch the rule.
  void rule() {
    painter_.drawLine(QPointF(0, y_ + 1), QPointF(width(), y_ + 1));
    y_ += lineHeight_ / 4;
  }

  // One line of cells. A text wider than its column wraps onto further lines
  // of the row (returned: the height the line takes). With `spill` (band and
  // totals lines) a text may instead run on over the empty columns to its
  // right, on one line.
  template <typename TextOf>
  double drawCells(const QList<double> &left, const QList<Column> &columns, bool spill, TextOf textOf) {
    const QStringList texts = cellTexts(columns, textOf);
    const QList<double> advances = advancesOf(texts);
    return drawTexts(left, columns, spill, texts, advances,
                     spill ? lineHeight_ : wrappedHeight(left, columns, texts, advances));
  }

  // `advances`: each text's width in the current font (advancesOf), measured
  // once for the row's height and its drawing.
  double drawTexts(const QList<double> &left, const QList<Column> &columns, bool spill, const QStringList &texts,
                   const QList<double> &advances, double height) {
    const double gap = metrics().averageCharWidth() / 2;
    for (int c = 0; c < columns.size(); ++c) {
      if (texts[c].isEmpty()) continue;
      int end = c + 1;
      if (spill && !columns[c].numeric())
        while (end < columns.size() && texts[end].isEmpty()) ++end;
      const double w = left[end] - left[c] - gap;
      const Qt::Alignment a = columns[c].numeric() ? Qt::AlignRight : Qt::AlignLeft;
      const double advance = advances[c];
      const int wrap = spill || advance <= w ? 0 : wrapFlags(texts[c], w);
      const QRectF box(left[c], y_, w, wrap ? height : lineHeight_);
      if (!wrap && advance <= w) {  // a text that fits needs no clip
        painter_.drawText(box, a | Qt::AlignVCenter, texts[c]);
        continue;
      }
      painter_.save();
      painter_.setClipRect(box);
      painter_.drawText(box, a | (wrap ? Qt::AlignTop : Qt::AlignVCenter) | wrap, texts[c]);
      painter_.restore();
    }
    return height;
  }

  template <typename TextOf>
  static QStringList cellTexts(const QList<Column> &columns, TextOf textOf) {
    QStringList texts;
    // A stored text's line breaks or escapes would move or forge lines.
    for (int c = 0; c < columns.size(); ++c) texts << singleLineText(textOf(c));
    return texts;
  }

  // The width of each text in the current font. Dates, amounts and place
  // codes come again and again: their widths are kept, a bounded number per
  // font, so that a long report is not shaped twice over.
  QList<double> advancesOf(const QStringList &texts) const {
    const QFontMetricsF &fm = metrics();
    QHash<QString, double> &known = painter_.font().bold() ? boldAdvances_ : bodyAdvances_;
    QList<double> advances;
    advances.reserve(texts.size());
    for (const QString &t : texts) {
      if (t.isEmpty()) {
        advances << 0.0;
        continue;
      }
      auto it = known.constFind(t);
      if (it == known.constEnd()) {
        if (known.size() >= kKeptAdvances) known.clear();
        it = known.insert(t, fm.horizontalAdvance(t));
      }
      advances << *it;
    }
    return advances;
  }

  // Word wrap, or wrap anywhere when one word alone is wider than the column
  // (for a text wider than `w`).
  int wrapFlags(const QString &text, double w) const {
    const QFontMetricsF &fm = metrics();
    const QRectF words = fm.boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, text);
    return words.width() <= w ? Qt::TextWordWrap : Qt::TextWrapAnywhere;
  }

  // The height of a row whose wide texts wrap.
  double wrappedHeight(const QList<double> &left, const QList<Column> &columns, const QStringList &texts,
                       const QList<double> &advances) const {
    const QFontMetricsF &fm = metrics();
    const double gap = fm.averageCharWidth() / 2;
    double height = lineHeight_;
    for (int c = 0; c < columns.size(); ++c) {
      const double w = left[c + 1] - left[c] - gap;
      if (texts[c].isEmpty() || advances[c] <= w) continue;
      if (const int wrap = wrapFlags(texts[c], w))
        height = qMax(height, fm.boundingRect(QRectF(0, 0, w, 1e6), wrap, texts[c]).height());
    }
    return height;
  }

  // The metrics of the font the cells are drawn in (the body's or the bold one),
  // made once: a page of cells asks for them a few hundred times.
  const QFontMetricsF &metrics() const { return painter_.font().bold() ? *boldMetrics_ : *bodyMetrics_; }

  QPagedPaintDevice &device_;
  const Report &report_;
  QPainter painter_;
  QFont body_, bold_, title_;
  std::optional<QFontMetricsF> bodyMetrics_, boldMetrics_;
  static constexpr int kKeptAdvances = 20000;
  mutable QHash<QString, double> bodyAdvances_, boldAdvances_;
  QList<double> rowCells_, headerCells_;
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
        const QString line = singleLineText(cell.toString()).trimmed();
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

void Replay(const Report &report, ReportSink &sink) {
  sink.begin(report);
  ForEachBand(report, [&](Band band, int i) {
    switch (band) {
      case Band::Header: return sink.groupHeader(report.groups[i].header);
      case Band::Row: return sink.row(report.rows[i]);
      case Band::Footer: return sink.groupFooter(GroupFooter(report, report.groups[i]));
    }
  });
  sink.end(report.totals);
}

void ReportCollector::begin(const Report &layout) {
  report = layout;
  report.rows.clear();
  report.groups.clear();
  report.totals.clear();
  inGroup_ = false;
}

void ReportCollector::groupHeader(const Cells &header) {
  Cells h = header;
  h.resize(report.headerLayout().size());
  report.groups.append({QString::number(report.groups.size()), std::move(h), int(report.rows.size()), 0});
  inGroup_ = true;
}

void ReportCollector::row(const Cells &cells) {
  report.addRow(cells);
  if (inGroup_) ++report.groups.last().count;
}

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

// A text a spreadsheet would take for a formula ("=2+3", "@SUM(...)", "+1",
// "-1+2", or one behind a tab or CR, also after leading blanks, which a
// spreadsheet passes over) gets an apostrophe before it, so that it is shown
// as the text it is. Numbers of numeric columns are written bare.
QString CsvText(const QString &text) {
  static const QString kFormulaStart = QStringLiteral("=+-@\t\r");
  for (const QChar c : text) {
    if (c == QLatin1Char(' ')) continue;
    return kFormulaStart.contains(c) ? QLatin1Char('\'') + text : text;
  }
  return text;
}

QString CsvLine(const QStringList &fields) {
  QStringList out;
  for (const QString &f : fields) out << CsvField(f);
  // The semicolon leaves the decimal comma free, so 12,50 needs no quotes. Lines end in CR LF.
  return out.join(QLatin1Char(';')) + QLatin1String("\r\n");
}

// A cell's CSV text: numbers of a numeric column as they are, every text guarded.
QString CsvCell(const Column &column, const QVariant &value) {
  const QString text = CellText(column, value);
  return column.numeric() && value.typeId() != QMetaType::QString ? text : CsvText(text);
}

// Totals and subtotals in the CSV carry no suffix, so a spreadsheet reads them as numbers.
QStringList SumFields(const QList<Column> &columns, const Cells &sums) {
  QStringList f;
  for (int c = 0; c < columns.size(); ++c) {
    const QVariant v = sums.value(c);
    f << (v.typeId() == QMetaType::QString ? CsvText(v.toString()) : CellText(columns[c], v));
  }
  return f;
}

// Empty fields that keep the later ones under their own titles; none when n is 0.
QStringList Blanks(int n) { return QStringList(QList<QString>(n)); }

// One line of the text file: columns padded to `widths` after `indent`
// spaces. With `spill` (band and totals lines) a text may run on over the
// empty columns to its right. No text is cut: the widths hold the longest.
QString TextLine(const QList<Column> &columns, const QList<int> &widths, int indent, bool spill, const QStringList &texts) {
  QString line(indent, QLatin1Char(' '));
  for (int c = 0; c < columns.size();) {
    const Column &col = columns[c];
    int w = widths[c], end = c + 1;
    if (spill && !col.numeric() && !texts[c].isEmpty())
      while (end < columns.size() && texts[end].isEmpty()) w += 1 + widths[end++];
    const QString t = singleLineText(texts[c]);  // one control character, one space: the widths hold
    line += (col.numeric() ? t.rightJustified(w) : t.leftJustified(w)) + QLatin1Char(' ');
    c = end;
  }
  // Only the end is trimmed: a row whose first cells are empty keeps its columns.
  while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  return line + QLatin1Char('\n');
}

// Each column as wide as its width, its title and its longest text.
QList<int> TextWidths(const QList<Column> &columns) {
  QList<int> widths;
  for (const Column &c : columns) widths << qMax(c.width, int(c.title.size()));
  return widths;
}
void Widen(QList<int> &widths, const QStringList &texts) {
  for (int c = 0; c < widths.size() && c < texts.size(); ++c) widths[c] = qMax(widths[c], int(texts[c].size()));
}

// Collects a line's texts first, so that the line builders can look ahead for empty cells.
template <typename TextOf>
QStringList Texts(int n, TextOf textOf) {
  QStringList t;
  for (int c = 0; c < n; ++c) t << textOf(c);
  return t;
}

}  // namespace

CsvWriter::CsvWriter(QIODevice &out) : out_(out) {}

void CsvWriter::begin(const Report &layout) {
  offset_ = RowOffset(layout);
  header_ = layout.headerLayout();
  columns_ = layout.columns;
  QStringList titles;
  for (const Column &c : layout.headerColumns) titles << CsvText(c.title);
  for (const Column &c : layout.columns) titles << CsvText(c.title);
  out_.write("\xEF\xBB\xBF");
  line(titles);
}

void CsvWriter::groupHeader(const Cells &header) {
  QStringList f = Texts(int(header_.size()), [&](int c) { return CsvCell(header_[c], header.value(c)); });
  if (offset_ > 0) f += Blanks(int(columns_.size()));
  line(f);
}

void CsvWriter::row(const Cells &cells) {
  line(Blanks(offset_) + Texts(int(columns_.size()), [&](int c) { return CsvCell(columns_[c], cells.value(c)); }));
}

void CsvWriter::groupFooter(const Cells &footer) { line(Blanks(offset_) + SumFields(columns_, footer)); }

void CsvWriter::end(const Cells &totals) {
  if (!totals.isEmpty()) line(Blanks(offset_) + SumFields(columns_, totals));
}

void CsvWriter::line(const QStringList &fields) {
  if (out_.write(CsvLine(fields).toUtf8()) < 0) failed_ = true;
}

QByteArray CsvBytes(const Report &report) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  CsvWriter csv(buffer);
  Replay(report, csv);
  return buffer.data();
}

QString PlainText(const Report &report) {
  const int indent = report.headerColumns.isEmpty() ? 0 : 2;
  const QList<Column> &header = report.headerLayout();
  const int columns = int(report.columns.size());
  // Every line's texts first, so that each column is as wide as its longest text.
  struct Line {
    bool band, spill;
    QStringList texts;
  };
  QList<Line> lines;
  ForEachBand(report, [&](Band band, int i) {
    switch (band) {
      case Band::Header:
        lines.append({true, true, Texts(int(header.size()), [&](int c) {
                        return CellText(header[c], report.groups[i].header.value(c));
                      })});
        return;
      case Band::Row:
        lines.append(
            {false, false, Texts(columns, [&](int c) { return CellText(report.columns[c], report.rows[i].value(c)); })});
        return;
      case Band::Footer: {
        const Cells footer = GroupFooter(report, report.groups[i]);
        lines.append({false, true, Texts(columns, [&](int c) { return FooterText(report, footer, c); })});
        return;
      }
    }
  });
  const QStringList totals = Texts(columns, [&](int c) { return TotalText(report, c); });
  QList<int> widths = TextWidths(report.columns), headerWidths = TextWidths(header);
  for (const Line &l : lines) Widen(l.band ? headerWidths : widths, l.texts);
  if (!report.totals.isEmpty()) Widen(widths, totals);

  int width = indent;
  for (const int w : widths) width += w + 1;
  const QString rule = QString(qMax(width - 1, 20), QLatin1Char('-')) + QLatin1Char('\n');
  QString out;
  out += singleLineText(report.orgName1) + QLatin1Char('\n');
  if (!report.orgName2.isEmpty()) out += singleLineText(report.orgName2) + QLatin1Char('\n');
  out += singleLineText(report.title) + QLatin1String("    ") + report.printed.toString(QStringLiteral("d.M.yyyy hh:mm")) +
         QLatin1Char('\n');
  for (const QString &c : report.criteriaLines) out += singleLineText(c) + QLatin1Char('\n');
  out += QLatin1Char('\n');
  if (!report.headerColumns.isEmpty())
    out += TextLine(header, headerWidths, 0, false, Texts(int(header.size()), [&](int c) { return header[c].title; }));
  out += TextLine(report.columns, widths, indent, false, Texts(columns, [&](int c) { return report.columns[c].title; }));
  out += rule;
  bool firstBand = true;
  for (const Line &l : lines) {
    if (l.band) {
      if (!firstBand) out += QLatin1Char('\n');
      firstBand = false;
      out += TextLine(header, headerWidths, 0, true, l.texts);
    } else {
      out += TextLine(report.columns, widths, indent, l.spill, l.texts);
    }
  }
  if (!report.totals.isEmpty()) {
    out += rule;
    out += TextLine(report.columns, widths, indent, true, totals);
  }
  return out;
}

// ---------------------------------------------------------------- XLSX

namespace {

// A date gets a zero time and a time a zero date, so the cell holds a whole day or a bare time of
// day and not a mix of both.
lxw_datetime ToLxw(const QDate &d) { return {d.year(), d.month(), d.day(), 0, 0, 0}; }
lxw_datetime ToLxw(const QTime &t) { return {0, 0, 0, t.hour(), t.minute(), double(t.second())}; }

// The workbook of a report. Every write's outcome is kept (the first failure
// fails the file); a report longer than a sheet goes on on the next sheet,
// "Raportti 2" and so on, under its column titles again.
class XlsxBook {
 public:
  XlsxBook(lxw_workbook *wb, QList<Column> columns, lxw_row_t rowsPerSheet)
      : wb_(wb), columns_(std::move(columns)), rowsPerSheet_(rowsPerSheet) {
    auto format = [&](const char *numbers, bool bold) {
      lxw_format *f = workbook_add_format(wb);
      if (!f) return f;
      if (numbers) format_set_num_format(f, numbers);
      if (bold) format_set_bold(f);
      return f;
    };
    for (int b = 0; b < 2; ++b) {
      plain_[b] = b ? format(nullptr, true) : nullptr;
      money_[b] = format("#,##0.00", b);
      duration_[b] = format("[h]:mm:ss", b);
      hours_[b] = format("0.0;-0.0;;@", b);  // no hours: an empty cell, as printed
    }
    date_ = format("d.m.yyyy", false);
    time_ = format("hh:mm:ss", false);
    if (!plain_[1] || !money_[1] || !date_ || !time_) fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    addSheet();
  }

  lxw_error error() const { return error_; }
  lxw_row_t row() const { return row_; }
  int sheets() const { return sheets_; }

  // The lines above the column titles, on the first sheet only.
  void line(const QString &t, bool bold = false) {
    text(row_, 0, t, bold);
    ++row_;
  }

  void titles() { writeTitles(); }

  // Moves to the next row, onto a new sheet at the end of this one.
  void nextRow() {
    if (++row_ < rowsPerSheet_) return;
    addSheet();
    writeTitles();
  }

  void groupRow() {
    lxw_row_col_options inGroup{0, 1, 0};
    check(worksheet_set_row_opt(ws_, row_, LXW_DEF_ROW_HEIGHT, nullptr, &inGroup));
  }

  void text(lxw_row_t row, lxw_col_t col, const QString &t, bool bold = false) {
    if (!t.isEmpty()) check(worksheet_write_string(ws_, row, col, t.toUtf8().constData(), plain_[bold]));
  }

  // Numbers as numbers (money in euros with two decimals, durations and hours
  // as the office suite counts them), dates and times as spreadsheet dates, so
  // sums and sorting work there.
  void cell(lxw_col_t c, const Column &col, const QVariant &v, bool bold) {
    if (!v.isValid() || v.isNull()) return;
    if (v.typeId() == QMetaType::QString) return text(row_, c, v.toString(), bold);
    switch (col.kind) {
      case ColumnKind::Money:
        return check(worksheet_write_number(ws_, row_, c, double(v.toLongLong()) / 100.0, money_[bold]));
      case ColumnKind::Integer: return check(worksheet_write_number(ws_, row_, c, double(v.toLongLong()), plain_[bold]));
      case ColumnKind::Duration:
        return check(worksheet_write_number(ws_, row_, c, double(v.toLongLong()) / 86400.0, duration_[bold]));
      case ColumnKind::Hours:
        return check(worksheet_write_number(ws_, row_, c, double(v.toLongLong()) / 10.0, hours_[bold]));
      case ColumnKind::Date: {
        lxw_datetime d = ToLxw(v.toDate());
        return check(worksheet_write_datetime(ws_, row_, c, &d, date_));
      }
      case ColumnKind::Time: {
        lxw_datetime t = ToLxw(v.toTime());
        return check(worksheet_write_datetime(ws_, row_, c, &t, time_));
      }
      case ColumnKind::Text: return text(row_, c, v.toString(), bold);
    }
  }

 private:
  void check(lxw_error e) {
    if (e != LXW_NO_ERROR) fail(e);
  }
  void fail(lxw_error e) {
    if (error_ == LXW_NO_ERROR) error_ = e;
  }

  void addSheet() {
    ++sheets_;
    const QByteArray name = sheets_ == 1 ? QByteArray("Raportti") : "Raportti " + QByteArray::number(sheets_);
    lxw_worksheet *ws = workbook_add_worksheet(wb_, name.constData());
    if (!ws) {
      fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
      return;  // the rest writes on into the last sheet's rows and fails the file
    }
    ws_ = ws;
    row_ = 0;
  }

  void writeTitles() {
    for (int c = 0; c < columns_.size(); ++c) {
      text(row_, lxw_col_t(c), columns_[c].title, true);
      check(worksheet_set_column(ws_, lxw_col_t(c), lxw_col_t(c), qMax(columns_[c].width, 8) + 2, nullptr));
    }
    nextRow();
  }

  lxw_workbook *wb_;
  lxw_worksheet *ws_ = nullptr;
  QList<Column> columns_;
  lxw_row_t rowsPerSheet_;
  lxw_row_t row_ = 0;
  int sheets_ = 0;
  lxw_error error_ = LXW_NO_ERROR;
  lxw_format *plain_[2], *money_[2], *duration_[2], *hours_[2], *date_, *time_;
};

}  // namespace

bool WriteXlsx(const Report &report, const QString &path, QString *error, int rowsPerSheet) {
  const QByteArray file = QFile::encodeName(path);
  lxw_workbook *wb = workbook_new(file.constData());
  if (!wb) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi luoda.").arg(path);
    return false;
  }
  const int offset = RowOffset(report);
  const QList<Column> &header = report.headerLayout();
  const bool grouped = !report.groups.isEmpty();
  QList<Column> wide = report.headerColumns;
  wide += report.columns;
  XlsxBook x(wb, wide, lxw_row_t(qBound(3, rowsPerSheet, int(LXW_ROW_MAX))));

  x.line(report.title, true);
  x.line(report.orgName1);
  if (!report.orgName2.isEmpty()) x.line(report.orgName2);
  for (const QString &c : report.criteriaLines) x.line(c);
  x.line(report.printed.toString(QStringLiteral("d.M.yyyy hh:mm")));
  x.line({});
  x.titles();
  // The rows of a group are one outline level down, so the sheet folds to its headers and footers.
  ForEachBand(report, [&](Band band, int i) {
    switch (band) {
      case Band::Header:
        for (int c = 0; c < header.size(); ++c) x.cell(lxw_col_t(c), header[c], report.groups[i].header.value(c), true);
        break;
      case Band::Row:
        if (grouped) x.groupRow();
        for (int c = 0; c < report.columns.size(); ++c)
          x.cell(lxw_col_t(offset + c), report.columns[c], report.rows[i].value(c), false);
        break;
      case Band::Footer: {
        const Cells footer = GroupFooter(report, report.groups[i]);
        for (int c = 0; c < report.columns.size(); ++c)
          x.cell(lxw_col_t(offset + c), report.columns[c], footer.value(c), true);
        break;
      }
    }
    x.nextRow();
  });
  if (!report.totals.isEmpty())
    for (int c = 0; c < report.columns.size(); ++c)
      x.cell(lxw_col_t(offset + c), report.columns[c], report.totals.value(c), true);
  const lxw_error written = x.error();
  const lxw_error closed = workbook_close(wb);
  const lxw_error e = written != LXW_NO_ERROR ? written : closed;
  if (e != LXW_NO_ERROR) {
    QFile::remove(path);  // a workbook cut short is no report
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, QString::fromUtf8(lxw_strerror(e)));
    return false;
  }
  return true;
}

namespace {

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

// Sets up the PDF page and has `paint` paint the pages (it returns their number).
bool WritePdfWith(const Report &layout, const QString &path, const std::function<int(QPagedPaintDevice &)> &paint,
                  QString *error) {
  // Written under a temporary name and put in place only when every page is
  // there: a report cut short (a full disk) never takes the old file's place,
  // and a folder or an unwritable place is an error, not an empty success.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, f.errorString());
    return false;
  }
  int pages = 0;
  {
    QPdfWriter pdf(&f);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // Label sheets fill the whole sheet; each label keeps its own inner margin.
    pdf.setPageMargins(layout.layout == PageLayout::Labels ? QMarginsF() : QMarginsF(15, 12, 12, 12),
                       QPageLayout::Millimeter);
    pdf.setResolution(300);
    pdf.setTitle(layout.title);
    pdf.setCreator(QStringLiteral("Porvali"));
    pages = paint(pdf);
  }  // the writer finishes the file when it goes
  if (pages == 0 || f.size() == 0) {
    f.cancelWriting();
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.").arg(path);
    return false;
  }
  if (!f.commit()) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

bool WritePdf(const Report &report, const QString &path, QString *error) {
  return WritePdfWith(
      report, path, [&](QPagedPaintDevice &device) { return PaintReport(device, report); }, error);
}

// The pages of a report that streams, in two passes without every row held:
// the bands go to a temporary file as they come while the texts that set the
// font and the widths are gathered; at the end the pages are painted from the
// file, each written out as it fills. A group's footer is summed here from its
// rows, as for a report in memory, so only one group's rows are held at a time.
class PdfSpool : public ReportSink {
 public:
  bool open() {
    if (!spool_.open()) return false;
    out_.setDevice(&spool_);
    return true;
  }
  const Report &layout() const { return layout_; }
  bool failed() const { return out_.status() != QDataStream::Ok; }

  void begin(const Report &layout) override {
    layout_ = layout;
    layout_.rows.clear();
    layout_.groups.clear();
    layout_.totals.clear();
    group_ = layout_;
    texts_.emplace(layout_);
  }
  void groupHeader(const Cells &header) override {
    endGroup();
    Cells h = header;
    h.resize(layout_.headerLayout().size());
    put(Band::Header, h);
    texts_->header(layout_, h);
    group_.groups = {{QString(), h, 0, 0}};
  }
  void row(const Cells &cells) override {
    put(Band::Row, cells);
    texts_->row(layout_, cells);
    if (group_.groups.isEmpty() || !layout_.groupFooters) return;
    group_.rows.append(cells);
    ++group_.groups.first().count;
  }
  void groupFooter(const Cells &) override {}  // summed from the group's rows, as in memory
  void end(const Cells &totals) override {
    endGroup();
    layout_.totals = totals;
    texts_->totals(layout_);
  }

  // Paints the pages from the file; returns their number (0: it could not).
  int paint(QPagedPaintDevice &device) {
    if (failed() || !out_.device()->seek(0)) return 0;
    QDataStream in(&spool_);
    quint8 band = 0;
    Cells cells;
    const auto next = [&] {
      if (in.atEnd()) return false;
      in >> band >> cells;
      return in.status() == QDataStream::Ok;
    };
    if (layout_.layout == PageLayout::Labels) {  // a sheet of labels is one row a label: nothing to measure
      ReportCollector labels;
      labels.begin(layout_);
      while (next()) labels.row(cells);
      labels.end(layout_.totals);
      return PaintReport(device, labels.report);
    }
    PagePainter page(device, layout_);
    if (!page.start(*texts_)) return 0;
    Cells header;
    bool inGroup = false, first = false;
    bool have = next();
    while (have) {
      if (band != quint8(Band::Row)) {  // a footer has been drawn with its group's last row
        inGroup = band == quint8(Band::Header);
        first = inGroup;
        if (inGroup) header = cells;
        have = next();
        continue;
      }
      const Cells rowCells = cells;
      have = next();
      const bool footer = have && band == quint8(Band::Footer);
      page.row(rowCells, inGroup ? &header : nullptr, first, footer ? &cells : nullptr);
      first = false;
    }
    return page.finish();
  }

 private:
  void put(Band band, const Cells &cells) { out_ << quint8(band) << cells; }

  // The footer of the group that ends, after its last row.
  void endGroup() {
    if (layout_.groupFooters && !group_.groups.isEmpty() && group_.groups.first().count > 0) {
      const Cells footer = GroupFooter(group_, group_.groups.first());
      put(Band::Footer, footer);
      texts_->footer(layout_, footer);
    }
    group_.rows.clear();
    group_.groups.clear();
  }

  QTemporaryFile spool_;
  QDataStream out_;
  Report layout_, group_;
  std::optional<UnwrappedTexts> texts_;
};

}  // namespace

namespace {

// Passes everything on to `to` and keeps the title and the number of rows.
class Counting : public ReportSink {
 public:
  Counting(ReportSink &to, Streamed &seen) : to_(to), seen_(seen) {}
  void begin(const Report &layout) override {
    seen_.title = layout.title;
    to_.begin(layout);
  }
  void groupHeader(const Cells &header) override { to_.groupHeader(header); }
  void row(const Cells &cells) override {
    ++seen_.rows;
    to_.row(cells);
  }
  void groupFooter(const Cells &footer) override { to_.groupFooter(footer); }
  void end(const Cells &totals) override { to_.end(totals); }

 private:
  ReportSink &to_;
  Streamed &seen_;
};

}  // namespace

bool WriteStreamed(Format format, const QString &path, const std::function<void(ReportSink &)> &produce, QString *error,
                   Streamed *written) {
  Streamed seen;
  if (format == Format::Pdf) {
    PdfSpool spool;
    if (!spool.open()) {
      if (error) *error = QStringLiteral("Tilapäistiedostoa ei voi luoda raportille %1.").arg(path);
      return false;
    }
    Counting counting(spool, seen);
    produce(counting);
    if (spool.failed()) {  // the spool could not be written (a full disk): the file stays as it was
      if (error) *error = QStringLiteral("Tilapäistiedostoa ei voi kirjoittaa raportille %1.").arg(path);
      return false;
    }
    if (written) *written = seen;
    return WritePdfWith(
        spool.layout(), path, [&](QPagedPaintDevice &device) { return spool.paint(device); }, error);
  }
  if (format != Format::Csv) {
    ReportCollector collected;
    Counting counting(collected, seen);
    produce(counting);
    if (written) *written = seen;
    return WriteReport(collected.report, format, path, error);
  }
  // QSaveFile writes under a temporary name: a report cut short never takes the file's place.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, f.errorString());
    return false;
  }
  CsvWriter csv(f);
  Counting counting(csv, seen);
  produce(counting);
  if (csv.failed() || !f.commit()) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(path, f.errorString());
    return false;
  }
  if (written) *written = seen;
  return true;
}

bool WriteReport(const Report &report, Format format, const QString &path, QString *error) {
  switch (format) {
    case Format::Pdf: return WritePdf(report, path, error);
    case Format::Xlsx: return WriteXlsx(report, path, error);
    case Format::Csv: return WriteBytes(path, CsvBytes(report), error);
    case Format::Text: return WriteBytes(path, PlainText(report).toUtf8(), error);
  }
  return false;
}

}  // namespace porvali::reports
