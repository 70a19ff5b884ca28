// What the report writers put in their files, whatever the cells hold: texts
// wider than their columns, cells a spreadsheet would take for formulas, and
// more rows than one sheet holds.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "report.h"
#include "reportwriters.h"
#include "testsupport.h"

using namespace porvali::reports;

namespace {

QString runTool(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The columns of the bank run's report around its period: a renewed season
// place shows "15.12.2026 - 20.1.2027", wider than the column, and "0" visits
// left in the next column.
Report PeriodReport() {
  Report r;
  r.title = QStringLiteral("Viitesiirron purku");
  r.printed = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
  r.columns = {
      Column(QStringLiteral("Viite / rivi, paikka"), ColumnKind::Text, 26),
      Column(QStringLiteral("Summa"), ColumnKind::Money, 12), Column(QStringLiteral("Voimassa"), ColumnKind::Text, 21),
      Column(QStringLiteral("Jäljellä"), ColumnKind::Text, 8), Column(QStringLiteral("Virhe"), ColumnKind::Text, 5)};
  r.addRow({QStringLiteral("  1 SALI Kuntosali"), qint64(4000), QStringLiteral("15.12.2026 - 20.1.2027"),
            QStringLiteral("0"), QStringLiteral("Korttia ei löydy!")});
  r.addRow({QStringLiteral("  2 UIMA"), qint64(6000), QString(), QStringLiteral("13"), QStringLiteral("Ok")});
  return r;
}

TEST(ReportWritersTest, ColumnsHoldTheirContent) {
  const Report r = PeriodReport();
  const QString text = PlainText(r);
  EXPECT_TRUE(text.contains(QRegularExpression("15\\.12\\.2026 - 20\\.1\\.2027 +0 +Korttia ei löydy!")))
      << text.toStdString();

  QTemporaryDir dir;
  QString error;
  for (const Format f : {Format::Csv, Format::Xlsx}) {
    const QString path = dir.filePath(f == Format::Csv ? "r.csv" : "r.xlsx");
    ASSERT_TRUE(WriteReport(r, f, path, &error)) << error.toStdString();
  }
  EXPECT_TRUE(QString::fromUtf8(CsvBytes(r)).contains("15.12.2026 - 20.1.2027;0;Korttia ei löydy!"));
  EXPECT_TRUE(runTool("unzip", {"-p", dir.filePath("r.xlsx"), "xl/sharedStrings.xml"}).contains("15.12.2026 - 20.1.2027"));

  // The page wraps what its column cannot hold; nothing runs into the next column.
  ASSERT_TRUE(WriteReport(r, Format::Pdf, dir.filePath("r.pdf"), &error)) << error.toStdString();
  const QString page = runTool("pdftotext", {"-layout", dir.filePath("r.pdf"), "-"});
  ASSERT_FALSE(page.isEmpty()) << "pdftotext gave nothing";
  EXPECT_TRUE(page.contains("20.1.2027")) << page.toStdString();
  EXPECT_FALSE(page.contains("20.1.2020")) << page.toStdString();
  EXPECT_TRUE(page.contains("Korttia") && page.contains("löydy!")) << page.toStdString();
}

// A page as wide as the bank run's report: amounts (as money and as text kept
// whole) far wider than their columns stay whole on one line, and the long
// error text wraps inside the page instead of running past its right edge.
TEST(ReportWritersTest, AmountsStayWholeAndTheLinesFitThePage) {
  Report r;
  r.title = QStringLiteral("Viitesiirron purku");
  r.printed = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
  r.columns = {Column(QStringLiteral("Viite / rivi, paikka"), ColumnKind::Text, 26),
               Column(QStringLiteral("Arkistotunnus / kortti"), ColumnKind::Text, 22),
               Column(QStringLiteral("Kirjauspäivä / määrä"), ColumnKind::Text, 14),
               Column(QStringLiteral("Summa"), ColumnKind::Text, 12),
               Column(QStringLiteral("Saldo"), ColumnKind::Money, 9),
               Column(QStringLiteral("Voimassa"), ColumnKind::Text, 21),
               Column(QStringLiteral("Jäljellä"), ColumnKind::Text, 8),
               Column(QStringLiteral("Asiakas"), ColumnKind::Text, 26),
               Column(QStringLiteral("Virhe"), ColumnKind::Text, 56)};
  for (const int c : {2, 3, 5, 6}) r.columns[c].keepWhole = true;
  const QString error = QStringLiteral(
      "Maksukerroin 4294967301 on suurempi kuin oikeuden laskurit sallivat; "
      "rivejä ei kohdistettu, summa jäi asiakkaan saldoon käsin tarkistettavaksi");
  r.addRow({QStringLiteral("00000000000000012344"), QStringLiteral("2612150000AB1234"), QStringLiteral("15.12.2026"),
            QStringLiteral("999999999999,99"), qint64(429496730100), QStringLiteral("15.12.2026 - 20.1.2027"),
            QStringLiteral("4294967301"), QStringLiteral("12345 Virtanen Matti"), error});

  QTemporaryDir dir;
  QString message;
  const QString pdf = dir.filePath("r.pdf");
  ASSERT_TRUE(WriteReport(r, Format::Pdf, pdf, &message)) << message.toStdString();
  const QString page = runTool("pdftotext", {"-layout", pdf, "-"});
  ASSERT_FALSE(page.isEmpty()) << "pdftotext gave nothing";
  for (const QString &whole : {QStringLiteral("999999999999,99"), CellText(r.columns[4], qint64(429496730100)),
                               QStringLiteral("4294967301"), QStringLiteral("20.1.2027")})
    EXPECT_TRUE(page.contains(whole)) << whole.toStdString() << " broken in:\n" << page.toStdString();
  EXPECT_TRUE(page.contains("Maksukerroin") && page.contains("tarkistettavaksi")) << page.toStdString();

  // Every word of the page lies inside the page.
  const QString boxes = runTool("pdftotext", {"-bbox", pdf, "-"});
  const QRegularExpression pageRe("<page width=\"([0-9.]+)\""), wordRe(
                                                                    "<word xMin=\"[0-9.]+\" yMin=\"[0-9.]+\" "
                                                                    "xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  const QRegularExpressionMatch pm = pageRe.match(boxes);
  ASSERT_TRUE(pm.hasMatch()) << boxes.toStdString();
  const double pageWidth = pm.captured(1).toDouble();
  int words = 0;
  for (auto it = wordRe.globalMatch(boxes); it.hasNext(); ++words) {
    const QRegularExpressionMatch m = it.next();
    EXPECT_LE(m.captured(1).toDouble(), pageWidth) << "past the edge: " << m.captured(2).toStdString();
  }
  EXPECT_GT(words, 10);
}

// A text a spreadsheet would evaluate is written as text; numbers stay numbers.
TEST(ReportWritersTest, CsvCellsAreNeverFormulas) {
  Report r;
  r.columns = {Column(QStringLiteral("Nimi")), Column(QStringLiteral("Summa"), ColumnKind::Money, 10),
               Column(QStringLiteral("Kpl"), ColumnKind::Integer, 5)};
  struct Case {
    QString name, written;
  };
  const QList<Case> cases = {
      {"=2+3", "'=2+3"},
      {"+358401234567", "'+358401234567"},
      {"-1+2", "'-1+2"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\tx", "'\tx"},
      {"\r=1", "\"'\r=1\""},
      {"Aalto Anna", "Aalto Anna"},
      {"Anna=Aalto", "Anna=Aalto"},
      {" =1+2", "' =1+2"},
      {"   @x", "'   @x"},
      {"  Aalto", "  Aalto"},
  };
  for (const Case &c : cases) r.addRow({c.name, qint64(-1250), qint64(-3)});
  r.totals = {QStringLiteral("=Yhteensä"), qint64(-1250), QVariant()};
  const QStringList lines = QString::fromUtf8(CsvBytes(r)).mid(1).split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), cases.size() + 2);
  for (int i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name.toStdString());
    EXPECT_EQ(lines[i + 1], cases[i].written + ";-12,50;-3");
  }
  EXPECT_EQ(lines[cases.size() + 1], "'=Yhteensä;-12,50;");
}

// Control characters stored in a customer's text never reach the text file
// as line breaks or escapes: a name cannot forge a line or clear a screen.
TEST(ReportWritersTest, ThePlainTextHasOneLineForEachRow) {
  Report r;
  r.orgName1 = QStringLiteral("Seura\r\nVäärä rivi");
  r.criteriaLines << QStringLiteral("Tiedosto: a\nb");
  r.columns = {Column(QStringLiteral("Nimi"), ColumnKind::Text, 10), Column(QStringLiteral("Summa"), ColumnKind::Money, 10)};
  r.addRow({QStringLiteral("Aalto\r\n1000001 Maksettu\x1b[2J"), qint64(100)});
  r.addRow({QStringLiteral("Berg\tBo\u2028x"), qint64(200)});
  const QString text = PlainText(r);
  for (const QChar c : text)
    EXPECT_TRUE(c == QLatin1Char('\n') ||
                (!c.isNull() && c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line))
        << "character " << int(c.unicode());
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size(), 1 + 1 + 1 + 1 + 1 + 2) << text.toStdString();  // org, title, criteria, titles, rule, rows
  EXPECT_TRUE(text.contains("Aalto  1000001 Maksettu [2J")) << text.toStdString();
}

// More rows than a sheet holds go on on the next sheet under the column
// titles; every row and the totals are in the workbook.
TEST(ReportWritersTest, AWorkbookGoesOnOnTheNextSheet) {
  Report r;
  r.title = QStringLiteral("Käynnit");
  r.columns = {Column(QStringLiteral("Rivi"), ColumnKind::Text, 8), Column(QStringLiteral("Määrä"), ColumnKind::Integer, 6)};
  for (int i = 1; i <= 50; ++i) r.addRow({QStringLiteral("rivi%1").arg(i), qint64(i)});
  r.sumNumericColumns();
  QTemporaryDir dir;
  const QString path = dir.filePath("k.xlsx");
  QString error;
  ASSERT_TRUE(WriteXlsx(r, path, &error, 20)) << error.toStdString();
  const QString book = runTool("unzip", {"-p", path, "xl/workbook.xml"});
  EXPECT_TRUE(book.contains("name=\"Raportti\"") && book.contains("name=\"Raportti 2\"") &&
              book.contains("name=\"Raportti 3\"") && !book.contains("Raportti 4"))
      << book.toStdString();
  const QString strings = runTool("unzip", {"-p", path, "xl/sharedStrings.xml"});
  QStringList shared;
  const QRegularExpression si("<t[^>]*>([^<]*)</t>");
  for (auto m = si.globalMatch(strings); m.hasNext();) shared << m.next().captured(1);
  int rows = 0;
  for (int sheet = 1; sheet <= 3; ++sheet) {
    SCOPED_TRACE(sheet);
    const QString xml = runTool("unzip", {"-p", path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)});
    ASSERT_FALSE(xml.isEmpty());
    QStringList texts;
    const QRegularExpression cell("<c r=\"A(\\d+)\"[^>]*t=\"s\"[^>]*><v>(\\d+)</v>");
    int titleRow = -1;
    for (auto m = cell.globalMatch(xml); m.hasNext();) {
      const auto c = m.next();
      const QString t = shared.value(c.captured(2).toInt());
      if (t == "Rivi" && titleRow < 0) titleRow = c.captured(1).toInt();
      rows += t.startsWith("rivi");
    }
    EXPECT_GE(titleRow, 1) << "the column titles on every sheet";
    if (sheet > 1) {
      EXPECT_EQ(titleRow, 1);
    }
    EXPECT_LE(xml.count("<row "), 20);
  }
  EXPECT_EQ(rows, 50);
  const QString last = runTool("unzip", {"-p", path, "xl/worksheets/sheet3.xml"});
  EXPECT_TRUE(last.contains("<v>1275</v>")) << "the totals at the end";
}

}  // namespace
