// The company reports on both engines: which visits count, the summed form,
// the text file's pages, and the company card list.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "companyreport.h"
#include "dbfixture.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;
using namespace porvali::reports;

namespace {

// Checks the company reports against a small database that each test fills for itself. SetUp
// stores two companies, two customers and six visits through the add helpers, and a test may add
// more before it collects. The visits go through CollectCompanyVisits once, and both the printed
// report and the paged text are built from that result, so their totals can be compared with the
// same expected numbers. The card list reads the database directly. A last test, outside the
// fixture, builds its own database on disk and runs the admin tool on it as a separate process.
class CompanyReportTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base class only returns from the base's own SetUp, so without this check the
    // inserts below would still run in a skipped test.
    if (IsSkipped()) return;
    add("YRITYS", {{"Vakio", "1"}, {"YritysNimi", "Uimahalli Kaarna"}});
    add("ASIRYHMA", {{"Koodi", "YRI"}, {"Selite", "Yritysasiakkaat"}});
    add("ASIRYHMA", {{"Koodi", "MUU"}, {"Selite", "Muut"}});
    add("PANIMI", {{"Koodi", "SALI"}, {"Selite", "Kuntosali"}});
    add("PANIMI", {{"Koodi", "ALLAS"}, {"Selite", "Uima-allas"}});
    customer("9001", "Firma Oy", "YRI");
    customer("9002", "Toinen Oy", "MUU");
    customer("1", "Aalto Anna", "");
    customer("2", "Berg Bertta", "");
    visit({2026, 3, 10}, "10:00:00", "SALI", "1", "9001", {}, 2.50);
    visit({2026, 3, 11}, "09:00:00", "SALI", "1", "9001", 2, 5.00);
    visit({2026, 3, 10}, "12:00:00", "ALLAS", "2", "9001", 1, 1.00);
    visit({2026, 3, 10}, "13:00:00", "SALI", "1", "", 1, 3.00);      // no company
    visit({2026, 3, 10}, "14:00:00", "SALI", "2", "9002", 1, 3.00);  // its group is not checked
    visit({2026, 2, 1}, "08:00:00", "SALI", "2", "9001", 1, 0.50);   // before the period
  }
  // Only the named fields are set, so a test leaves a column empty by leaving it out of the list.
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // The number passes through storedNumber here as it does in visit and in the card rows, so the
  // keys of the tables match each other.
  void customer(const char *no, const char *name, const char *group) {
    add("ASIAKAS", {{"AsNo", storedNumber(no)}, {"AsNimi", QString::fromUtf8(name)}, {"AsRyhma", group}});
  }
  // An absent count leaves TapVara unset instead of storing 0, which is how the empty count case
  // gets into the table. An empty company string makes a visit without a company.
  void visit(QDate day, const char *time, const char *place, const char *customer, const char *company,
             std::optional<int> count, double companyEuros) {
    QList<QPair<QString, QVariant>> v = {{"TapPvm", day},
                                         {"TapAika", QTime::fromString(time, "hh:mm:ss")},
                                         {"TapPaikka", place},
                                         {"TapKortti", "0000000012340001"},
                                         {"TapAsiNro", storedNumber(customer)},
                                         {"TapYriNro", storedNumber(company)},
                                         {"TapTyyppi", 1},
                                         {"TapNode", "11"},
                                         {"TapYriSum", companyEuros}};
    if (count) v.append({"TapVara", *count});
    add("TILASTO", v);
  }
  // Without arguments this covers March 2026 and sets no place filter. A null from date leaves the
  // start open, while the end stays at 31 March. The company groups are not set here, so the tests
  // rely on the default choice of CompanyCriteria.
  CompanyVisits collect(CompanyMode mode, QDate from = {2026, 3, 1}, std::optional<QStringList> places = {}) {
    CompanyCriteria c;
    c.mode = mode;
    c.from = from;
    c.to = QDate(2026, 3, 31);
    c.places = places;
    return CollectCompanyVisits(*db_, c, CardNumberSettings{});
  }
};

TEST_P(CompanyReportTest, CountsTheVisitsOfCheckedCompaniesOnly) {
  struct Case {
    const char *what;
    CompanyMode mode;
    QDate from;
    std::optional<QStringList> places;
    // Visits add up the stored counts while rows are the lines of the report, so the two differ as
    // soon as one event has a count above 1.
    int visits, rows;
    qint64 cents;
    const char *period;
  };
  // In the first case the counts empty, 2 and 1 give 1 + 2 + 1 = 4 visits on 3 rows, and 2.50 +
  // 5.00 + 1.00 euros give 850 cents. Summing joins the two SALI events of customer 1, which
  // leaves 2 rows with the same totals. The open start adds the February visit: 5 visits, 4 rows,
  // 900 cents.
  const QList<Case> cases = {
      {"every event", CompanyMode::AllEvents, {2026, 3, 1}, {}, 4, 3, 850, "1.3.2026-31.3.2026"},
      {"summed per customer and place", CompanyMode::Summed, {2026, 3, 1}, {}, 4, 2, 850, "1.3.2026-31.3.2026"},
      {"no start: every event of the company", CompanyMode::AllEvents, {}, {}, 5, 4, 900, "Ei valittu"},
      {"one place", CompanyMode::AllEvents, {2026, 3, 1}, QStringList{"ALLAS"}, 1, 1, 100, "1.3.2026-31.3.2026"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const CompanyVisits v = collect(c.mode, c.from, c.places);
    ASSERT_EQ(v.companies.size(), 1);
    EXPECT_EQ(v.companies[0].name, "Firma Oy");
    EXPECT_EQ(v.companies[0].visits, c.visits);
    EXPECT_EQ(v.companies[0].rows.size(), c.rows);
    EXPECT_EQ(v.cents, c.cents);
    EXPECT_EQ(v.periodText, c.period);
  }
  const CompanyVisits summed = collect(CompanyMode::Summed);
  EXPECT_EQ(summed.companies[0].rows[0].customerName, "Aalto Anna");
  EXPECT_EQ(summed.companies[0].rows[0].count, 3);  // an empty count is 1
  // 2.50 and 5.00 euros from the two joined events.
  EXPECT_EQ(summed.companies[0].rows[0].companyCents, 750);

  // The printout's totals are the collected ones.
  const Report r = CompanyVisitReport(*db_, collect(CompanyMode::AllEvents));
  EXPECT_EQ(r.title, "Yritysraportti");
  // Stays false when no total row exists, so a missing row fails the test just like a wrong one.
  // If several rows matched, the last would decide.
  bool total = false;
  for (const Cells &row : r.rows)
    if (row.value(0) == "Yhteensä:") total = row.value(1) == "4 kpl" && row.value(6).toLongLong() == 850;
  EXPECT_TRUE(total);
  EXPECT_EQ(r.rows.last().value(1), "Käyntejä yhteensä 4 kpl");
  EXPECT_EQ(r.totals.value(6).toLongLong(), 850);
}

TEST_P(CompanyReportTest, TheTextFileBreaksPagesAndRepeatsItsHeader) {
  // The twelve visits are alike down to the time, and each must still get its own row. With the 3
  // March rows from SetUp that makes 15 rows and 4 + 12 = 16 visits.
  for (int i = 0; i < 12; ++i) visit({2026, 3, 20}, "10:00:00", "SALI", "2", "9001", 1, 1.0);
  const CompanyVisits v = collect(CompanyMode::AllEvents);
  // The text is decoded as Latin-1, one byte per character, so the searches for words with ä below
  // depend on that encoding. The last argument is the page length of 10.
  const QString text = QString::fromLatin1(CompanyVisitText(v, "Uimahalli Kaarna", "", {2026, 3, 31}, 10));
  // The text ends with a form feed, so the split leaves an empty last part that must be skipped to
  // get the true page count.
  const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
  // 15 rows: 5 under the company heading on the first page, 7 on the next, 3 on the last.
  ASSERT_EQ(pages.size(), 3);
  for (int i = 0; i < 3; ++i) {
    // The page number is padded to three characters, so page 1 reads "Sivu:" followed by three
    // spaces and the 1.
    EXPECT_TRUE(pages[i].contains(QStringLiteral("Sivu: %1").arg(i + 1, 3)));
    EXPECT_TRUE(pages[i].contains("YRITYSRAPORTTI/Kaikki tapahtumat"));
  }
  EXPECT_TRUE(pages[2].contains("Yhteensä: 16 kpl."));
  // The total belongs after the company's last row only, not at each page break.
  EXPECT_FALSE(pages[1].contains("Yhteensä"));
  EXPECT_TRUE(text.endsWith("\f")) << "a form feed after the company";
  // The final form feed is cut off first, as it would otherwise be left as a line without the
  // margin. The other form feeds land at the start of the next page's first line, hence the second
  // accepted prefix.
  for (const QString &line : text.chopped(1).split("\r\n", Qt::SkipEmptyParts))
    EXPECT_TRUE(line.startsWith("     ") || line.startsWith("\f     ")) << line.toStdString();
  for (const QString &page : pages) EXPECT_LE(page.count("\r\n"), 10 + 1 + 2);
  // Each row names its place once, so this count shows that no row is lost or repeated at a page
  // break: 14 Kuntosali and 1 Uima-allas.
  const int rowLines = text.count("Kuntosali") + text.count("Uima-allas");
  EXPECT_EQ(rowLines, v.companies[0].rows.size());
}

TEST_P(CompanyReportTest, ListsTheCompanyCardsNotUsedSinceADay) {
  // Stores a card and its access right, tied together by the short number. Without a date KayPvm
  // stays empty, which stands for a card that was never used.
  auto card = [&](const char *no, const char *holder, const char *company, std::optional<QDate> used) {
    const QString shortNo = QStringLiteral("1234/%1").arg(no);
    add("KORTTI", {{"KorttiNro", QStringLiteral("000000001234%1").arg(no)},
                   {"KorttiLyh", shortNo},
                   {"AsNo", storedNumber(holder)},
                   {"YrNo", storedNumber(company)}});
    QList<QPair<QString, QVariant>> right = {{"KorttiLyh", shortNo}, {"Paikka", "SALI"}, {"Tyyppi", 1}, {"AikaRyhma", "K"}};
    if (used) right.append({"KayPvm", *used});
    add("KORTTIPA", right);
  };
  // Ö comes after Ä in the Finnish alphabet, so a range of company numbers that ended at "ÄÄÄ"
  // would drop this company.
  customer("ÖB1", "Öljy Oy", "YRI");
  card("0001", "1", "9001", QDate(2026, 1, 5));
  card("0002", "2", "9001", QDate(2026, 3, 5));
  card("0003", "2", "ÖB1", {});  // a company number past "ÄÄÄ"
  card("0004", "1", "", {});

  const Report all = CompanyCardList(*db_, {}, CardNumberSettings{});
  EXPECT_EQ(all.rows.value(all.rows.size() - 2).value(2), "Yrityksiä yhteensä: 2");
  // The number counts cards, not different people: customer 2 holds two of the three. Card 0004
  // has no company and is left out.
  EXPECT_EQ(all.rows.last().value(2), "Asiakkaita yhteensä: 3");
  // Card 0001 was last used before 1 February and card 0003 never, so both are listed. Card 0002
  // was used in March and drops out.
  const Report idle = CompanyCardList(*db_, {QString(), QDate(2026, 2, 1)}, CardNumberSettings{});
  EXPECT_EQ(idle.rows.last().value(2), "Asiakkaita yhteensä: 2");
  QStringList cards;
  for (const Cells &row : idle.rows) cards << row.value(0).toString();
  EXPECT_FALSE(cards.contains("1234/0002"));
  EXPECT_TRUE(cards.contains("1234/0001"));
  const Report one = CompanyCardList(*db_, {"ÖB1", {}}, CardNumberSettings{});
  EXPECT_EQ(one.rows.last().value(2), "Asiakkaita yhteensä: 1");
}

PORVALI_DB_ENGINES(CompanyReportTest);

}  // namespace

namespace {

// The command line writes the printout and the text file from the same collection.
TEST(CompanyReportCommand, WritesThePrintoutAndTheTextFile) {
  QTemporaryDir home;
  {
    // The inner block closes the file, which flushes it to disk before the tool reads it.
    QFile ini(home.filePath("Porvali.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[DataBase]\nAlias=TESTI\nDataDir=%1\n[Defaults]\nPageLength=20\n").arg(home.path()).toUtf8());
  }
  // Alias and directory must equal those in the ini file, or the tool would open another database
  // than the one filled here.
  DbSettings s;
  s.alias = "TESTI";
  s.dataDir = home.path();
  {
    // The database object goes out of scope before the tool starts, so the test holds no
    // connection of its own while the other process works on the data.
    Database db(s);
    db.create();
    db.createSchema();
    auto add = [&](const char *table, const QList<QPair<QString, QVariant>> &values) {
      Table t(db, table);
      Row r = t.newRow();
      for (const auto &[f, v] : values) r.set(f, v);
      t.append(r);
    };
    add("ASIRYHMA", {{"Koodi", "YRI"}, {"Selite", "Yritykset"}});
    add("ASIAKAS", {{"AsNo", storedNumber("9001")}, {"AsNimi", "Firma Oy"}, {"AsRyhma", "YRI"}});
    add("ASIAKAS", {{"AsNo", storedNumber("1")}, {"AsNimi", "Aalto Anna"}});
    // TapVara is not set, so each visit counts as 1: 3 visits and 3 × 1.25 = 3.75 euros, which the
    // csv shows with a decimal comma.
    for (int i = 0; i < 3; ++i)
      add("TILASTO", {{"TapPvm", QDate(2026, 3, 10)},
                      {"TapAika", QTime(10, i)},
                      {"TapPaikka", "SALI"},
                      {"TapKortti", "0000000012340001"},
                      {"TapAsiNro", storedNumber("1")},
                      {"TapYriNro", storedNumber("9001")},
                      {"TapTyyppi", 1},
                      {"TapNode", "11"},
                      {"TapYriSum", 1.25}});
  }
  auto tool = [&](const QStringList &args, QString *out) {
    QProcess p;
    p.start(PORVALI_ADMIN_TOOL, QStringList{"--home", home.path()} + args);
    // Also false when the program could not be started. The -1 then differs from both exit codes
    // expected below, and out keeps its earlier text.
    if (!p.waitForFinished(60000)) return -1;
    *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  };
  const QString txt = home.filePath("RapYritys.txt"), csv = home.filePath("yritys.csv");
  QString out;
  ASSERT_EQ(tool({"report", "companies", "--from", "1.3.2026", "--to", "31.3.2026", "--text", txt, "--out", csv}, &out), 0)
      << out.toStdString();
  QFile t(txt), c(csv);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
  const QString text = QString::fromLatin1(t.readAll()), table = QString::fromUtf8(c.readAll());
  EXPECT_TRUE(text.contains("Yhteensä: 3 kpl.")) << text.toStdString();
  EXPECT_TRUE(table.contains("3 kpl")) << table.toStdString();
  EXPECT_TRUE(table.contains("3,75")) << table.toStdString();
  // Exit code 2 is expected for arguments the command does not accept: here an unknown mode, next
  // a --from option on the card list, which takes --last-visit instead.
  EXPECT_EQ(tool({"report", "companies", "--mode", "monthly", "--out", csv}, &out), 2);
  EXPECT_EQ(tool({"report", "companycards", "--from", "1.3.2026", "--out", csv}, &out), 2);
  // No cards were stored, so this also shows that an empty list still ends with 0.
  EXPECT_EQ(tool({"report", "companycards", "--last-visit", "1.3.2026", "--out", csv}, &out), 0) << out.toStdString();
}

}  // namespace
