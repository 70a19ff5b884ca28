// The visit report on both engines: counting, the scan rules, the day range,
// runs side by side, and what its outputs (PDF, XLSX, CSV, text) really hold.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/resource.h>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <latch>
#include <thread>

#include "dbfixture.h"
#include "listreports.h"
#include "statisticsdeletion.h"
#include "users.h"
#include "reportcli.h"
#include "reportwriters.h"
#include "table.h"
#include "texthelpers.h"
#include "visitreport.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;
using namespace porvali::reports;

namespace {

// The day on which most of the test visits fall, and the date run() fills in when a criterion has
// none. The tests spell it out in several forms ("2026.03.10", "10.3.2026", Excel serial 46091),
// so changing it means changing those texts too.
const QDate kDay(2026, 3, 10);

// Makes the statement running on this connection fail at its next step. With no statement running
// the call does nothing, so it has to come from inside a read. The handle is cast unchecked, so
// pass a SQLite connection only.
void InterruptSqlite(Database &db) { sqlite3_interrupt(static_cast<sqlite3 *>(db.sqliteHandle())); }

// One TILASTO row in short form. The texts are borrowed pointers: they must live until visits()
// has turned them into stored values. String literals do, and so does a temporary made within the
// same call expression.
struct Visit {
  QDate day;
  const char *time;
  const char *place;
  const char *card;
  const char *customer;
  int type;
  // Without a value the field is left unset, and such a visit counts as one. A stored 0 is
  // something else: it counts as zero.
  std::optional<int> quantity;
  // Without a value the event list shows an empty money cell, not 0,00.
  std::optional<double> euros;
};

// Opens a database and fills it with a small register that the criteria can tell apart: customer 1
// belongs to the group OPI, customer 2 to the class HARR/UINTI, and other customer numbers have no
// ASIAKAS row unless a test adds one. Tests then store visits and compare what run() reports.
// Expected figures throughout depend on these rows.
class VisitReportTest : public DbTest {
 protected:
  void SetUp() override { SetUpOn(GetParam()); }
  // Kept apart from SetUp() so that a fixture used with TEST_F, which has no parameter to read,
  // can name its engine itself.
  void SetUpOn(Engine engine) {
    open(engine);
    // A skip inside open() only returns from open(), so it has to be checked here before any row
    // is written.
    if (IsSkipped()) return;
    add("YRITYS", {{"Vakio", "1"}, {"YritysNimi", "Uimahalli Kaarna"}, {"YritysNimi2", "Liikuntatoimi"}});
    add("PANIMI", {{"Koodi", "SALI1"}, {"Selite", "Kuntosali yläkerta"}});
    add("PANIMI", {{"Koodi", "ALLAS"}, {"Selite", "Uima-allas"}});
    add("ASIRYHMA", {{"Koodi", "OPI"}, {"Selite", "Opiskelijat"}});
    add("LUOKAT01", {{"Koodi", "HARR"}, {"Selite", "Harrastus"}, {"Monivalinta", true}});
    add("LUOKAT02", {{"Luokka01", "HARR"}, {"Koodi", "UINTI"}, {"Selite", "Uinti"}});
    customer("1", "Aalto Anna", "OPI");
    customer("2", "Berg Bertta", "");
    add("ASLUOKKA", {{"Asno", KeyNumber("2")}, {"Luokka01", "HARR"}, {"Luokka02", "UINTI"}});
  }
  // Stores one row through the Table class. Fields not named in the list keep whatever newRow()
  // gave them.
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // The number is stored in its KeyNumber form. visits() converts its customer numbers the same
  // way, which is what lets a visit find its customer.
  void customer(const QString &no, const QString &name, const QString &group) {
    add("ASIAKAS", {{"AsNo", KeyNumber(no)}, {"AsNimi", name}, {"AsRyhma", group}});
  }
  // Stores the visits in the order given. Times need two digits in each part ("08:00:00"), as the
  // text is parsed with hh:mm:ss.
  void visits(const QList<Visit> &list) {
    for (const Visit &v : list) {
      QList<QPair<QString, QVariant>> values = {{"TapPvm", v.day},
                                                {"TapAika", QTime::fromString(QString::fromLatin1(v.time), "hh:mm:ss")},
                                                {"TapPaikka", v.place},
                                                {"TapKortti", v.card},
                                                {"TapAsiNro", KeyNumber(QString::fromLatin1(v.customer))},
                                                {"TapTyyppi", v.type},
                                                {"TapNode", "11"}};
      // Set only when given, so that an unset quantity stays distinct from a stored 0.
      if (v.quantity) values.append({"TapVara", *v.quantity});
      if (v.euros) values.append({"TapAsiSum", *v.euros});
      add("TILASTO", values);
    }
  }
  // Builds the report with each missing date replaced by kDay on its own, so giving only one end
  // still makes a valid range. A range given backwards passes through as it is. A second thread
  // passes its own connection in db.
  Report run(VisitCriteria c, Database *db = nullptr) {
    if (!c.from.isValid()) c.from = kDay;
    if (!c.to.isValid()) c.to = kDay;
    return BuildVisitReport(db ? *db : *db_, c);
  }
  // The totals line as the printout shows it, column by column.
  static QStringList totals(const Report &r) {
    QStringList t;
    for (int c = 0; c < r.columns.size(); ++c) t << TotalText(r, c);
    return t;
  }
  // One column as its displayed texts, top to bottom. A row with fewer cells than columns gives an
  // empty value there instead of reading past its end.
  static QStringList column(const Report &r, int c) {
    QStringList out;
    for (const Cells &row : r.rows) out << CellText(r.columns[c], row.value(c));
    return out;
  }

  // The site's usual day: every card type, quantities, money with cents.
  void typicalDay() {
    // Weights by place: SALI1 has 1 + 3 season visits and 1 count card visit, 5 in all; ALLAS has
    // 2 count card visits and 1 + 1 balance visits, 4 in all, plus one of type 9. Customer 3 is
    // not in the register. The sums 0.1 and 0.2 are chosen because they do not add up to exactly
    // 0.3 as doubles.
    visits({{kDay, "08:00:00", "SALI1", "1234567890123456", "1", 1, std::nullopt, std::nullopt},
            {kDay, "09:00:00", "SALI1", "1234567890123456", "1", 1, 3, std::nullopt},
            {kDay, "10:00:00", "SALI1", "1234567890120002", "2", 0, 1, std::nullopt},
            {kDay, "11:00:00", "ALLAS", "1234567890120002", "2", 2, 2, std::nullopt},
            {kDay, "12:00:00", "ALLAS", "1234567890120003", "3", 3, 1, 0.1},
            {kDay, "13:00:00", "ALLAS", "1234567890120003", "3", 3, 1, 0.2},
            {kDay, "14:00:00", "ALLAS", "1234567890120003", "3", 9, std::nullopt, std::nullopt}});
  }
};

// ---------------------------------------------------------------- counting

TEST_P(VisitReportTest, QuantitiesAndCardTypesCountInEveryMode) {
  typicalDay();
  // Per day: season 1 + 3, count cards of types 0 and 2 (1 + 2), balance 1 + 1;
  // type 9 counts nowhere but its place still has its row.
  const Report day = run({VisitMode::PerDay});
  ASSERT_EQ(day.rows.size(), 2);
  EXPECT_EQ(column(day, 0), QStringList({"Uima-allas", "Kuntosali yläkerta"}));  // code order, whole
  EXPECT_EQ(column(day, 1), QStringList({"2026.03.10", "2026.03.10"}));
  // From the third column on: season, count card, balance, total. ALLAS gets 0, 2, 2 and 4; its
  // type 9 visit adds to none of them.
  EXPECT_EQ(day.rows[0].mid(2), Cells({0, 2, 2, 4}));
  EXPECT_EQ(day.rows[1].mid(2), Cells({4, 1, 0, 5}));
  EXPECT_EQ(totals(day), QStringList({"Yhteensä:", "", "4", "3", "2", "9"}));

  const Report cust = run({VisitMode::PerCustomer});
  // Customers follow one another within their place, ALLAS first. Berg Bertta went to both places
  // and so has two rows, and customer 3, missing from ASIAKAS, appears as *Tuntematon*.
  EXPECT_EQ(column(cust, 1), QStringList({"Berg Bertta", "*Tuntematon*", "Aalto Anna", "Berg Bertta"}));
  EXPECT_EQ(totals(cust), totals(day));
  // Per customer each place heads its customers and its footer sums them:
  // the same figures as the place's line per day.
  ASSERT_EQ(cust.groups.size(), 2);
  EXPECT_EQ(cust.groups[0].header.value(0), "Uima-allas");
  EXPECT_EQ(cust.groups[1].header.value(0), "Kuntosali yläkerta");
  // The first two columns hold texts that differ between the modes, so only the figures after them
  // are compared.
  EXPECT_EQ(GroupFooter(cust, cust.groups[0]).mid(2), day.rows[0].mid(2));
  EXPECT_EQ(GroupFooter(cust, cust.groups[1]).mid(2), day.rows[1].mid(2));
  const QString text = PlainText(cust);
  EXPECT_TRUE(
      text.contains("Kuntosali yläkerta\n"
                    "               Aalto Anna                               4           0           0           4\n"
                    "               Berg Bertta                              0           1           0           1\n"
                    "Yhteensä:                                               4           1           0           5\n"))
      << text.toStdString();

  // Every event on its line: the weights sum to the same 9 (+1 for type 9, which is
  // listed), the money to exactly 0,30.
  const Report all = run({VisitMode::AllEvents});
  ASSERT_EQ(all.rows.size(), 7);
  // A visit with no stored quantity shows as 1: the first row and the type 9 row have none.
  EXPECT_EQ(column(all, 7), QStringList({"1", "3", "1", "2", "1", "1", "1"}));
  EXPECT_EQ(totals(all).mid(6), QStringList({"0,30 Eur", "10 kpl"}));
  EXPECT_EQ(column(all, 6).mid(3), QStringList({"", "0,10", "0,20", ""}));
  EXPECT_EQ(CellText(all.columns[1], all.rows[0][1]), "1 Aalto Anna");
  // The card 1234567890123456 is shown by its last eight digits, split four and four.
  EXPECT_EQ(CellText(all.columns[0], all.rows[0][0]), "9012/3456");
}

// The visits sit on the very edges: the last second of the day before, the first and last second
// of the day itself, and the first second of the day after. A bound wrong by one second changes a
// row count.
TEST_P(VisitReportTest, ADayRangeTakesWholeDaysAndFromAfterToIsEmpty) {
  visits({{kDay.addDays(-1), "23:59:59", "SALI1", "C1", "1", 1, {}, {}},
          {kDay, "00:00:00", "SALI1", "C1", "1", 1, {}, {}},
          {kDay, "23:59:59", "SALI1", "C1", "1", 1, {}, {}},
          {kDay.addDays(1), "00:00:00", "SALI1", "C1", "1", 1, {}, {}}});
  // The one-day range is repeated with a place and with a customer, because the edges of the day
  // must hold whichever criterion narrows the visits.
  struct Case {
    const char *name;
    VisitCriteria criteria;
    int rows;
    const char *total;
  } cases[] = {
      {"one day", {VisitMode::AllEvents, kDay, kDay}, 2, "2 kpl"},
      {"one day by place", {VisitMode::AllEvents, kDay, kDay, "SALI1"}, 2, "2 kpl"},
      {"one day by customer", {VisitMode::AllEvents, kDay, kDay, {}, "1"}, 2, "2 kpl"},
      {"three days", {VisitMode::AllEvents, kDay.addDays(-1), kDay.addDays(1)}, 4, "4 kpl"},
      {"from after to", {VisitMode::AllEvents, kDay.addDays(1), kDay}, 0, "0 kpl"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Report r = run(c.criteria);
    EXPECT_EQ(r.rows.size(), c.rows);
    EXPECT_EQ(TotalText(r, 7), c.total);
  }
  // An empty range still has a totals line, with zeros rather than blanks.
  const Report empty = run({VisitMode::PerDay, kDay.addDays(1), kDay});
  EXPECT_TRUE(empty.rows.isEmpty());
  EXPECT_EQ(totals(empty), QStringList({"Yhteensä:", "", "0", "0", "0", "0"}));
}

// Each set of criteria runs in all three modes, so a filter that worked in the event list but not
// in the counts would show. The two expected figures differ by the type 9 visit wherever the
// criteria let it through.
TEST_P(VisitReportTest, CriteriaNarrowTheVisitsInEveryMode) {
  typicalDay();
  // Customer 4 has no ASIAKAS row: a group never matches it.
  visits({{kDay, "15:00:00", "SALI1", "1234567890120004", "4", 1, 1, {}}});
  // The criteria are given by position: mode, from, to, place, customer, card, group, class,
  // subclass. The empty mode is overwritten in the loop and the empty dates are filled in by
  // run(). A class with an empty subclass narrows nothing: 10 + 1 visits are listed, the same as
  // with no criteria.
  struct Case {
    const char *name;
    VisitCriteria c;
    qint64 listed, counted;  // weights in the event list; in the count columns (no type 9)
  } cases[] = {
      {"place", {{}, {}, {}, "ALLAS"}, 5, 4},
      {"customer", {{}, {}, {}, {}, "2"}, 3, 3},
      {"customer stored form", {{}, {}, {}, {}, KeyNumber("2")}, 3, 3},
      {"place and customer", {{}, {}, {}, "SALI1", "2"}, 1, 1},
      {"card", {{}, {}, {}, {}, {}, "1234567890120003"}, 3, 2},
      {"group", {{}, {}, {}, {}, {}, {}, "OPI"}, 4, 4},
      {"class and subclass", {{}, {}, {}, {}, {}, {}, {}, "HARR", "UINTI"}, 3, 3},
      {"class without subclass", {{}, {}, {}, {}, {}, {}, {}, "HARR", ""}, 11, 10},
      {"group and place", {{}, {}, {}, "ALLAS", {}, {}, "OPI"}, 0, 0},
  };
  for (const Case &k : cases) {
    for (VisitMode mode : {VisitMode::AllEvents, VisitMode::PerDay, VisitMode::PerCustomer}) {
      SCOPED_TRACE(QStringLiteral("%1, mode %2").arg(k.name).arg(int(mode)).toStdString());
      VisitCriteria c = k.c;
      c.mode = mode;
      const Report r = run(c);
      // The weight is column 7 of the event list, while the count modes have their total in column
      // 5.
      const int col = mode == VisitMode::AllEvents ? 7 : 5;
      EXPECT_EQ(r.totals.value(col).toLongLong(), mode == VisitMode::AllEvents ? k.listed : k.counted);
    }
  }
}

// The first line joins the mode with the customer's name, the second gives the period, and the
// third the group, class and subclass. Codes are replaced by the names from the register, so 'OPI'
// reads Opiskelijat.
TEST_P(VisitReportTest, HeaderLinesTellWhatWasChosen) {
  typicalDay();
  VisitCriteria c{VisitMode::PerCustomer};
  c.customer = "1";
  c.group = "OPI";
  c.classCode = "HARR";
  c.subclassCode = "UINTI";
  const Report r = run(c);
  EXPECT_EQ(r.orgName1, "Uimahalli Kaarna");
  EXPECT_EQ(r.orgName2, "Liikuntatoimi");
  EXPECT_EQ(r.criteriaLines.value(0), "Summattu asiakkaittain/Aalto Anna");
  EXPECT_EQ(r.criteriaLines.value(1), "Ajalta: 10.3.2026 - 10.3.2026");
  EXPECT_EQ(r.criteriaLines.value(2), "Opiskelijat / Harrastus->Uinti");
}

TEST_P(VisitReportTest, TwoRunsAtTheSameMomentEachGetTheirOwnResult) {
  typicalDay();
  // Holds both threads until the second connection is open, so that the two reports start
  // together. Without it the slower opening would let one run finish before the other began.
  std::latch start(2);
  Report mine, theirs;
  std::thread t([&] {
    auto other = another();  // a connection belongs to the thread that opened it
    start.arrive_and_wait();
    VisitCriteria c{VisitMode::PerDay};
    // The two runs ask for different places with different totals, 5 and 4, so rows or sums that
    // leaked from one run to the other would show.
    c.place = "SALI1";
    theirs = run(c, other.get());
  });
  start.arrive_and_wait();
  VisitCriteria c{VisitMode::PerDay};
  c.place = "ALLAS";
  mine = run(c);
  // The other thread writes theirs, so it must have ended before that report is read.
  t.join();
  EXPECT_EQ(column(mine, 0), QStringList({"Uima-allas"}));
  EXPECT_EQ(column(theirs, 0), QStringList({"Kuntosali yläkerta"}));
  EXPECT_EQ(mine.totals.value(5), 4);
  EXPECT_EQ(theirs.totals.value(5), 5);
}

// The progress callback answers whether to go on. With 200 visits it hears 25 after 50 rows and 50
// after 100, where it returns false. It is then called once more with the percentage reached,
// which is why 50 appears twice. The rows read so far remain in the report.
TEST_P(VisitReportTest, AStoppedRunEndsEarly) {
  QList<Visit> many;
  for (int i = 0; i < 200; ++i) many.append({kDay, "10:00:00", "SALI1", "C", "1", 1, {}, {}});
  visits(many);
  QList<int> seen;
  VisitReportOptions o;
  o.progress = [&](int p) {
    seen << p;
    return p < 50;
  };
  const Report r = BuildVisitReport(*db_, {VisitMode::AllEvents, kDay, kDay}, o);
  EXPECT_EQ(r.rows.size(), 100);  // stopped at the second report of 50
  EXPECT_EQ(seen, QList<int>({25, 50, 50}));
}

// Customers 100 to 699 give 600 rows, and the unknown 99999 makes 601. The first, the last known
// and the unknown one are checked, so a name shifted by one row would be noticed.
TEST_P(VisitReportTest, ManyCustomersKeepTheirNamesPerCustomer) {
  // Past a few hundred customers the names are read in one go.
  inTransaction(*db_, [&] {
    for (int i = 100; i < 700; ++i) {
      customer(QString::number(i), QStringLiteral("Asiakas %1").arg(i), "");
      // The text made by qPrintable lives only to the end of this statement. That is enough, as
      // visits() has stored the number before it returns.
      visits({{kDay, "10:00:00", "SALI1", "C", qPrintable(QString::number(i)), 2, {}, {}}});
    }
  });
  visits({{kDay, "11:00:00", "SALI1", "C", "99999", 2, {}, {}}});  // no such customer
  const Report r = run({VisitMode::PerCustomer});
  ASSERT_EQ(r.rows.size(), 601);
  EXPECT_EQ(column(r, 1).first(), "Asiakas 100");
  EXPECT_EQ(column(r, 1)[599], "Asiakas 699");
  EXPECT_EQ(column(r, 1).last(), "*Tuntematon*");
  EXPECT_EQ(r.totals.value(3), 601);
}

// The visit report's fixture on SQLite alone.
class SqliteVisitReport : public VisitReportTest {
 protected:
  // TEST_F gives no parameter, so the inherited SetUp(), which calls GetParam(), cannot be used
  // here. Engine::Com is the SQLite engine.
  void SetUp() override { SetUpOn(Engine::Com); }
  void TearDown() override { close(); }
};

// The list of every visit streams from the query to the file. One longer than
// the driver reads at once: the same file as the report held in memory, and
// the totals of the whole table.
TEST_P(VisitReportTest, AStreamedListHoldsEveryVisitAndTheTableTotals) {
  // The remainders mix the special cases. Only two times occur, so 1200 visits share each moment
  // and both ways of reading must put ties in the same order. Every fifth quantity is missing (i =
  // 0 counts as 1) while others are a stored 0 (i = 4 counts as 0), and customer 9 is not in the
  // register.
  QList<Visit> many;
  for (int i = 0; i < 2400; ++i)
    many.append({kDay, i % 2 ? "08:00:00" : "17:30:00", i % 3 ? "SALI1" : "ALLAS", "1234567890120002", i % 7 ? "1" : "9", 1,
                 i % 5 ? std::optional<int>(i % 4) : std::nullopt,
                 i % 2 ? std::optional<double>(0.05 * (i % 9)) : std::nullopt});
  inTransaction(*db_, [&] { visits(many); });
  const VisitCriteria c{VisitMode::AllEvents, kDay, kDay};
  QTemporaryDir dir;
  const QString file = dir.filePath("kaikki.csv");
  QString error;
  Streamed written;
  ASSERT_TRUE(WriteStreamed(
      Format::Csv, file, [&](ReportSink &sink) { StreamVisitReport(*db_, c, {}, sink); }, &error, &written))
      << error.toStdString();
  EXPECT_EQ(written.rows, many.size());
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const Report held = run(c);
  // Compared byte for byte, so row order, number format and the totals line must all agree.
  EXPECT_EQ(f.readAll(), CsvBytes(held));
  // The expected totals come straight from the table and not from the report code. COALESCE gives
  // a missing quantity its weight of 1 and leaves a stored 0 alone.
  QueryGuard q(db_->run(QStringLiteral("SELECT SUM(COALESCE(TapVara, 1)), SUM(TapAsiSum) FROM TILASTO")));
  ASSERT_TRUE(q->next());
  EXPECT_EQ(held.totals.value(7).toLongLong(), q->value(0).toLongLong());
  // The report holds its money total in whole cents, so the sum in euros is multiplied by 100 and
  // rounded before comparing.
  EXPECT_EQ(held.totals.value(6).toLongLong(), qRound64(q->value(1).toDouble() * 100));
}

// A read that fails half-way through the rows (a SQLite step is interrupted)
// is an error, and the half-written file never takes the place of the one
// there before. (On PostgreSQL the server has sent a test's few rows before it
// could be stopped; the cursor's own test cuts a long result off there.)
TEST_F(SqliteVisitReport, AReadFailingHalfWayLeavesTheFileAsItWas) {
  QList<Visit> many;
  for (int i = 0; i < 500; ++i) many.append({kDay, "08:00:00", "SALI1", "1234567890120002", "1", 1, 1, std::nullopt});
  inTransaction(*db_, [&] { visits(many); });
  QTemporaryDir dir;
  const QString file = dir.filePath("kaikki.csv");
  {
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("edellinen");
  }
  VisitReportOptions o;
  int calls = 0;
  // The third call comes while rows are still being read, so the interrupt strikes a running
  // statement. The callback goes on returning true: a false would be a stop, which ends the report
  // early without an error.
  o.progress = [&](int) {
    if (++calls == 3) {
      InterruptSqlite(*db_);
    }
    return true;
  };
  QString error;
  const VisitCriteria c{VisitMode::AllEvents, kDay, kDay};
  // A failed read leaves WriteStreamed as an exception. It is not turned into a false result with
  // an error text, as a failed write is.
  EXPECT_THROW(WriteStreamed(
                   Format::Csv, file, [&](ReportSink &sink) { StreamVisitReport(*db_, c, o, sink); }, &error),
               DbError);
  QFile after(file);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), QByteArray("edellinen"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"kaikki.csv"}));  // no temporary file left either
}

// A derived fixture is a test suite of its own, so each of those with parameters asks for the
// engines separately.
PORVALI_DB_ENGINES(VisitReportTest);

// ---------------------------------------------------------------- register lists

class ListReportTest : public VisitReportTest {};

// Rows are added out of order on purpose: KM before AK and VAT code 24 before 10. Discounts come
// by product and not by ID, so 20260101120001 (AK) precedes 20260101120000 (KM).
TEST_P(ListReportTest, EveryRowOfItsTableInItsOrder) {
  add("KASALV", {{"AlvKoodi", "24"}, {"AlvSelite", "Yleinen"}, {"AlvPros", 24.0}});
  add("KASALV", {{"AlvKoodi", "10"}, {"AlvSelite", "Liikunta"}, {"AlvPros", 10.0}});
  add("KASTUOTE", {{"TKoodi", "KM"},
                   {"TNimi", "KERTAMAKSU"},
                   {"THinta", 10.1},
                   {"TAlvKo", "10"},
                   {"TYriOsallistuu", 1},
                   {"TViivakoodi", "6410"}});
  // The VAT code 99 has no KASALV row, so the product is listed with an empty VAT name instead of
  // being left out. With no TYriOsallistuu given, it reads 'Ei'.
  add("KASTUOTE", {{"TKoodi", "AK"}, {"TNimi", "AAMUKORTTI"}, {"THinta", 1234.5}, {"TAlvKo", "99"}});
  add("SALDOALE", {{"ID", "20260101120000"},
                   {"Tuote", "KM"},
                   {"AsRyhma", "OPI"},
                   {"Luokka01", "HARR"},
                   {"Luokka02", "UINTI"},
                   {"VoimAlkaen", QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
                   {"VoimAsti", QDateTime(QDate(2026, 12, 31), QTime(0, 0))},
                   {"KloAlkaen", QTime(6, 0)},
                   {"KloAsti", QTime(12, 0)},
                   {"Tyyppi", 1},
                   {"AleSumma", 2.5}});
  // This discount has a price factor and no type, group, class or validity. It shows as "80,00 %"
  // with empty cells, where the row above shows its sum, "2,50 Eur".
  add("SALDOALE", {{"ID", "20260101120001"}, {"Tuote", "AK"}, {"Hintakerroin", 80.0}});
  add("ARNIMI", {{"Koodi", "AR1"}, {"Selite", "Arkipäivät"}});
  add("PVNIMI", {{"Koodi", "2"}, {"Selite", "Maanantai"}});
  // The row holds only the codes AR1 and 2. The list shows the names found for them in ARNIMI and
  // PVNIMI.
  add("AIKARYH", {{"AikaRyhma", "AR1"}, {"PvNro", "2"}, {"AlkuAika", QTime(6, 0)}, {"LoppuAika", QTime(22, 0)}});
  struct Case {
    ListReport list;
    const char *title;
    QList<QStringList> rows;
  } cases[] = {
      {ListReport::Products,
       "Tuoterekisteri",
       {{"AK", "AAMUKORTTI", "1234,50", "", "Ei"}, {"KM / 6410", "KERTAMAKSU", "10,10", "Liikunta", "Kyllä"}}},
      {ListReport::VatCodes, "ALV-Koodit", {{"10", "Liikunta", "10,00"}, {"24", "Yleinen", "24,00"}}},
      {ListReport::Discounts,
       "Alennustalukko",
       {{"20260101120001", "AK", "AAMUKORTTI", "", "", "", "", "80,00 %"},
        {"20260101120000", "KM", "KERTAMAKSU", "Opiskelijat", "Harrastus --> Uinti", "1.1.2026 - 31.12.2026",
         "06:00 - 12:00", "2,50 Eur"}}},
      {ListReport::TimeGroups, "Aikaryhmä", {{"Arkipäivät", "Maanantai", "06:00:00", "22:00:00"}}},
      {ListReport::CustomerGroups, "Asiakasryhmä", {{"OPI", "Opiskelijat"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    const Report r = BuildListReport(*db_, c.list);
    EXPECT_EQ(r.title, QString::fromUtf8(c.title));
    EXPECT_EQ(r.orgName1, "Uimahalli Kaarna");
    QList<QStringList> rows;
    for (const Cells &row : r.rows) {
      QStringList texts;
      for (int i = 0; i < r.columns.size(); ++i) texts << CellText(r.columns[i], row.value(i));
      rows << texts;
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_TRUE(r.totals.isEmpty());
  }
}

PORVALI_DB_ENGINES(ListReportTest);

// ---------------------------------------------------------------- outputs

TEST(CardDisplay, CompanyPartOrUniversalCardForm) {
  // The position is counted from 1: in 0000000012345678 the company number 1234 starts at the
  // ninth digit, and what follows it, 5678, goes after the slash. A leading letter does not move
  // the position. A card starting with 77 shows its first six and last five digits, and one too
  // short for that is shown as it is.
  CardNumberSettings s;
  s.companyNumber = "1234";
  s.companyNumberPosition = 9;
  s.uniCards = "77";
  struct Case {
    const char *card, *shown;
  } cases[] = {{"0000000012345678", "1234/5678"},
               {"A0000000012345678", "1234/5678"},
               {"7712345678901234", "771234/01234"},
               {"77123", "77123"}};
  for (const Case &c : cases) EXPECT_EQ(CardDisplayForm(c.card, s), c.shown) << c.card;
}

// Writes reports into a directory of its own and reads them back with outside programs, pdftotext
// and unzip. Both must be installed for these tests to pass.
class ReportFilesTest : public VisitReportTest {
 protected:
  QString path(const char *name) { return out_.filePath(QString::fromLatin1(name)); }
  // Returns what the program printed. The result is empty if it could not start or did not finish
  // within 30 seconds, so a test comparing two outputs must also check that there is something in
  // them.
  static QString runTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  // A month of visits: enough rows for several pages.
  void busyMonth() {
    // Each of the 30 days has four visits, at hours 6 to 9 of the loop: ALLAS gets 1 + 1 and SALI1
    // gets 1 + 2, so 5 visits and 4 × 2,50 = 10 € a day. Over the month that makes 120 rows, 150
    // visits and 300 €. The last day is kDay plus 29.
    QList<Visit> list;
    for (int d = 0; d < 30; ++d)
      for (int h = 6; h < 10; ++h)
        list.append({kDay.addDays(d), h == 6 ? "06:30:00" : "18:15:00", h % 2 ? "SALI1" : "ALLAS", "1234567890120003", "3",
                     3, h == 9 ? 2 : 1, 2.5});
    visits(list);
  }
  QTemporaryDir out_;
};

TEST_P(ReportFilesTest, ThePdfShowsEveryPageNumberAndTheTotals) {
  busyMonth();
  const Report r = run({VisitMode::AllEvents, kDay, kDay.addDays(29)});
  ASSERT_EQ(r.rows.size(), 120);
  QString error;
  ASSERT_TRUE(WriteReport(r, Format::Pdf, path("k.pdf"), &error)) << error.toStdString();
  const QString text = runTool("pdftotext", {"-layout", path("k.pdf"), "-"});
  ASSERT_FALSE(text.isEmpty()) << "pdftotext gave nothing";
  // pdftotext ends each page with a form feed, which is what separates the pages here.
  const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_GE(pages.size(), 2);
  for (int p = 0; p < pages.size(); ++p) {
    if (pages[p].trimmed().isEmpty()) continue;
    EXPECT_TRUE(pages[p].contains(QStringLiteral("Sivu %1").arg(p + 1))) << "page " << p + 1;
    EXPECT_TRUE(pages[p].contains("Uimahalli Kaarna"));
    EXPECT_TRUE(pages[p].contains("Tapahtumaraportti"));
  }
  // 30 days × (3 × 1 + 2) visits, 120 rows × 2,50 €.
  EXPECT_TRUE(pages.last().contains(QRegularExpression("Yhteensä:.*300,00 Eur\\s+150 kpl"))) << pages.last().toStdString();
  // The totals belong to the end of the report and are not repeated at the foot of each page.
  EXPECT_EQ(text.count("Yhteensä:"), 1);
}

// The list of every visit streamed to PDF (measured as the rows pass, then
// paged from its spool) has the pages of the same report held in memory.
TEST_P(ReportFilesTest, AStreamedPdfHasThePagesOfTheReportHeldInMemory) {
  busyMonth();
  const VisitCriteria c{VisitMode::AllEvents, kDay, kDay.addDays(29)};
  QString error;
  ASSERT_TRUE(WriteReport(run(c), Format::Pdf, path("held.pdf"), &error)) << error.toStdString();
  Streamed written;
  ASSERT_TRUE(WriteStreamed(
      Format::Pdf, path("streamed.pdf"), [&](ReportSink &sink) { StreamVisitReport(*db_, c, {}, sink); }, &error, &written))
      << error.toStdString();
  EXPECT_EQ(written.rows, 120);
  // The print time may have turned a minute between the two.
  const auto pages = [&](const char *file) {
    return runTool("pdftotext", {"-layout", path(file), "-"})
        .replace(
            QRegularExpression(QStringLiteral("\\d+\\.\\d+\\.\\d{4} \\d\\d:\\d\\d *$"), QRegularExpression::MultilineOption),
            QString());
  };
  const QString held = pages("held.pdf");
  // Each page ends in a form feed, so this asks for at least two pages. It also rules out that
  // both outputs are empty and therefore equal.
  ASSERT_GE(held.count(QLatin1Char('\f')), 2);
  EXPECT_EQ(pages("streamed.pdf"), held);
}

// Hostile stored names (a 10,000-character one, cut to the field's width when
// stored, control characters, right-to-left text, emoji) page the same
// streamed as held in memory, and the long one is whole on the page.
TEST_P(ReportFilesTest, HostileNamesPageTheSameStreamedAsHeld) {
  const QString longName = QStringLiteral("Pitkä") + QString(10000, QLatin1Char('x'));
  const QStringList names = {longName, QStringLiteral("Ohjaus\tmerkit\u0007\u001b[31m"),
                             QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"),
                             QStringLiteral("Emoji \U0001F3CA\U0001F3C3")};
  QList<Visit> list;
  for (int i = 0; i < names.size(); ++i) {
    customer(QString::number(3 + i), names[i], "");
    // Visit keeps only a pointer to the customer number, so these are literals and not temporaries
    // built from i. They must match the numbers 3 + i given to customer() above, one for each
    // name.
    static const char *const nos[] = {"3", "4", "5", "6"};
    list.append({kDay, "08:00:00", "SALI1", "1234567890120003", nos[i], 1, 1, 1.5});
  }
  visits(list);
  const VisitCriteria c{VisitMode::AllEvents, kDay, kDay};
  QString error;
  ASSERT_TRUE(WriteReport(run(c), Format::Pdf, path("held.pdf"), &error)) << error.toStdString();
  ASSERT_TRUE(WriteStreamed(
      Format::Pdf, path("streamed.pdf"), [&](ReportSink &sink) { StreamVisitReport(*db_, c, {}, sink); }, &error))
      << error.toStdString();
  // Read without -layout, as the flow of the text matters here and not its columns. The print time
  // is removed wherever it stands on the line.
  const auto text = [&](const char *file) {
    return runTool("pdftotext", {path(file), "-"})
        .replace(QRegularExpression(QStringLiteral("\\d+\\.\\d+\\.\\d{4} \\d\\d:\\d\\d")), QString());
  };
  const QString held = text("held.pdf");
  EXPECT_EQ(text("streamed.pdf"), held);
  // A long name is broken over several lines on the page. Removing all white space joins the
  // pieces again, so the name can be looked for in one search.
  QString letters = held;
  letters.remove(QRegularExpression(QStringLiteral("\\s")));
  // Five letters of "Pitkä" and 30 of the x's.
  const QString stored = longName.left(35);  // the name field's width
  EXPECT_TRUE(letters.contains(stored)) << "the long name is cut on the page";
  EXPECT_TRUE(held.contains(QStringLiteral("Ohjaus"))) << held.left(2000).toStdString();
}

// A PDF that cannot be written whole (the disk fills up half-way, here a
// limit on the size of the files this process writes) is an error for the
// report held in memory and for the streamed one alike: the file there before
// stays as it was, and no half file is left behind.
TEST_P(ReportFilesTest, APdfCutShortIsAnErrorAndKeepsTheOldFile) {
  busyMonth();
  const VisitCriteria c{VisitMode::AllEvents, kDay, kDay.addDays(29)};
  const Report held = run(c);
  QString error;
  // Written once in full only to learn its size. It is removed again so that the directory listing
  // at the end has just the one file.
  ASSERT_TRUE(WriteReport(held, Format::Pdf, path("koko.pdf"), &error)) << error.toStdString();
  const qint64 whole = QFileInfo(path("koko.pdf")).size();
  ASSERT_TRUE(QFile::remove(path("koko.pdf")));
  const QString file = path("k.pdf");
  {
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly));
    before.write("edellinen");
  }
  const auto streamed = [&](QString *e) {
    return WriteStreamed(
        Format::Pdf, file, [&](ReportSink &sink) { StreamVisitReport(*db_, c, {}, sink); }, e);
  };
  const auto inMemory = [&](QString *e) { return WriteReport(held, Format::Pdf, file, e); };
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  // By default this signal ends the process. Ignored, it lets the write return an error that the
  // report code can see.
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  rlimit small = was;
  // Half the size of the full report, so writing starts normally and fails on the way. Only the
  // soft limit is lowered; the hard one stays, which is what allows the old limit to be set back
  // afterwards.
  small.rlim_cur = rlim_t(whole / 2);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The results are collected and compared after the loop, once the limit and the signal handler
  // are back as they were. An ASSERT inside the loop would return with the small limit still in
  // force for the tests that follow.
  std::vector<bool> wrote;
  for (const auto &write : {std::function<bool(QString *)>(inMemory), std::function<bool(QString *)>(streamed)}) {
    QString e;
    wrote.push_back(write(&e));
    // A failed write must name the file in its error text.
    EXPECT_TRUE(wrote.back() || e.contains(file)) << e.toStdString();
  }
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(wrote, std::vector<bool>({false, false}));
  QFile after(file);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), QByteArray("edellinen"));
  EXPECT_EQ(QDir(out_.path()).entryList(QDir::Files), QStringList({"k.pdf"}));
}

TEST_P(ReportFilesTest, CsvTotalsAreThePrintoutsAndTheXlsxHoldsNumbersAndDates) {
  busyMonth();
  const Report r = run({VisitMode::PerDay, kDay, kDay.addDays(29)});
  QString error;
  ASSERT_TRUE(WriteReport(r, Format::Csv, path("k.csv"), &error));
  QFile csv(path("k.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QByteArray bytes = csv.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
  // The header, 30 days × 2 places, and the totals line.
  ASSERT_EQ(lines.size(), 1 + 60 + 1);
  EXPECT_EQ(lines.first(), "Paikka;Päivä;Kausikortti;Määräkortti;Saldokortti;Yhteensä");
  // ALLAS has two balance card visits of quantity 1 on the first day.
  EXPECT_EQ(lines[1], "Uima-allas;2026.03.10;0;0;2;2");
  EXPECT_EQ(lines.last(), "Yhteensä:;;0;0;150;150");
  // Joining the printed totals with semicolons must give the CSV line itself, so the two outputs
  // cannot drift apart.
  QStringList printed = totals(r);
  EXPECT_EQ(lines.last(), printed.join(";"));

  ASSERT_TRUE(WriteReport(r, Format::Pdf, path("k.pdf"), &error));
  EXPECT_TRUE(runTool("pdftotext", {"-layout", path("k.pdf"), "-"})
                  .contains(QRegularExpression("Yhteensä:\\s+0\\s+0\\s+150\\s+150")));

  // Money as euros with cents in the event list; the sheet read back from the zip.
  const Report all = run({VisitMode::AllEvents, kDay, kDay});
  ASSERT_TRUE(WriteReport(all, Format::Xlsx, path("k.xlsx"), &error)) << error.toStdString();
  // With -p unzip prints the one named member and nothing else. The sheet is matched as raw XML,
  // so a number stored as text would not match the patterns below.
  const QString sheet = runTool("unzip", {"-p", path("k.xlsx"), "xl/worksheets/sheet1.xml"});
  ASSERT_FALSE(sheet.isEmpty()) << "unzip gave nothing";
  const QString strings = runTool("unzip", {"-p", path("k.xlsx"), "xl/sharedStrings.xml"});
  // The first data row: date 10.3.2026 as serial 46091, 06:30 as 0.2708…, 2,5 € and 1 visit as numbers.
  const QRegularExpression dateCell("<c r=\"C\\d+\" s=\"\\d+\"><v>46091</v></c>");
  EXPECT_TRUE(sheet.contains(dateCell)) << sheet.toStdString();
  // 06:30 is 6.5 / 24 of a day.
  EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"D\\d+\" s=\"\\d+\"><v>0\\.2708333")));
  EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"G\\d+\" s=\"\\d+\"><v>2\\.5</v></c>")));
  // The letters follow the report's column numbers: C is column 2, the date, D the time, G the
  // money and H, column 7, the weight.
  EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"H\\d+\"><v>1</v></c>")));
  // Totals: 4 × 2,50 = 10 € and 5 visits, numbers too.
  EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"G\\d+\" s=\"\\d+\"><v>10</v></c>")));
  EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"H\\d+\" s=\"\\d+\"><v>5</v></c>")));
  EXPECT_TRUE(strings.contains("Tapahtumaraportti"));
}

TEST_P(ReportFilesTest, PlainTextLinesUpTheColumns) {
  // The columns are padded to fixed widths, so one row is compared with its exact spaces. The
  // totals line is matched more loosely.
  typicalDay();
  const QString text = PlainText(run({VisitMode::PerDay}));
  EXPECT_TRUE(text.contains("Uimahalli Kaarna\nLiikuntatoimi\nTapahtumaraportti")) << text.toStdString();
  EXPECT_TRUE(text.contains("Uima-allas         2026.03.10           0           2           2           4\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression("Yhteensä:\\s+4\\s+3\\s+2\\s+9\\n")));
}

PORVALI_DB_ENGINES(ReportFilesTest);

// ---------------------------------------------------------------- the command line

class ReportCommandTest : public SqliteDb {
 protected:
  void SetUp() override {
    // Must come first: it prepares the database and dir_, whose path goes into the settings file
    // below.
    SqliteDb::SetUp();
    QFile ini(home_.filePath("Porvali.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[DataBase]\nAlias=TESTI\nDataDir=%1\n").arg(dir_.path()).toUtf8());
  }
  // Runs the real admin program as its own process and returns its exit code, or -1 if it did not
  // finish within a minute. The home directory goes before the other arguments, and err is
  // overwritten by each finished run.
  int tool(const QStringList &args, QString *err = nullptr, const QString &home = {}) {
    QProcess p;
    p.start(PORVALI_ADMIN_TOOL, QStringList{"--home", home.isEmpty() ? home_.path() : home} + args);
    if (!p.waitForFinished(60000)) return -1;
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  }
  QTemporaryDir home_;
};

// The row is stored through the fixture's connection and read by another process, which finds the
// same database through Porvali.ini. One visit of type 1 with quantity 4 must print as 4, 0, 0, 4.
TEST_F(ReportCommandTest, WritesTheReportAndRefusesBadCriteria) {
  Table t(*db_, "TILASTO");
  Row r = t.newRow();
  r.set("TapPvm", kDay).set("TapAika", QTime(10, 0)).set("TapPaikka", "SALI1").set("TapKortti", "C1");
  r.set("TapAsiNro", KeyNumber("1")).set("TapTyyppi", 1).set("TapNode", "11").set("TapVara", 4);
  t.append(r);
  const QString pdf = home_.filePath("k.pdf");
  QString err;
  // Each end of the range is given in a different form, 10.3.2026 and 2026-03-10, as both must be
  // understood.
  ASSERT_EQ(tool({"report", "visits", "--from", "10.3.2026", "--to", "2026-03-10", "--mode", "day", "--out", pdf}, &err), 0)
      << err.toStdString();
  QProcess p;
  p.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QRegularExpression("Yhteensä:\\s+4\\s+0\\s+0\\s+4")));

  // Exit code 2 means the request itself is wrong, and 1 that a valid request could not be carried
  // out, such as writing to a directory that does not exist. A criterion given to a register list
  // is refused rather than ignored.
  struct Case {
    QStringList args;
    int exit;
    const char *message;
  } cases[] = {
      {{"report", "visits", "--from", "32.3.2026", "--out", pdf}, 2, "Virheellinen päivämäärä: 32.3.2026"},
      {{"report", "visits", "--format", "doc", "--out", pdf}, 2, "Tuntematon muoto: doc"},
      {{"report", "visits"}, 2, "Tiedosto puuttuu (--out)."},
      {{"report", "sales", "--out", pdf}, 2, "Tuntematon raportti: sales"},
      {{"report", "visits", "--place", "NONE", "--out", pdf}, 2, "Paikkaa NONE ei ole."},
      {{"report", "visits", "--class", "HARR", "--out", pdf}, 2, "LUOKKA/ALALUOKKA"},
      {{"report", "visits", "--out", home_.filePath("no/such/dir/k.csv")}, 1, "ei voi kirjoittaa"},
      {{"report", "products", "--place", "SALI1", "--out", pdf}, 2, "Luettelolla products ei ole ehtoja: --place"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    EXPECT_EQ(tool(c.args, &err), c.exit);
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.message))) << err.toStdString();
  }
  // A register list from the command line, as a spreadsheet-ready CSV.
  const QString csv = home_.filePath("tuotteet.csv");
  // No --format is given here, and the file name ends in .csv.
  ASSERT_EQ(tool({"report", "products", "--out", csv}, &err), 0) << err.toStdString();
  QFile products(csv);
  ASSERT_TRUE(products.open(QIODevice::ReadOnly));
  EXPECT_TRUE(products.readAll().startsWith("\xEF\xBB\xBFKoodi  /  Viiva;Tuote;Hinta;Alv;Osallistuuko yritys\r\n"));

  // A home without a database: told, and non-zero.
  QTemporaryDir empty;
  EXPECT_EQ(tool({"report", "visits", "--out", empty.filePath("k.pdf")}, &err, empty.path()), 1);
  EXPECT_TRUE(err.contains("Tietokantatiedostoa ei löydy")) << err.toStdString();
  EXPECT_FALSE(QFile::exists(empty.filePath("k.pdf")));
}

}  // namespace

// ---------------------------------------------------------------- deletion of old statistics

namespace {

// Adds two users to the visit fixture. The deletion accepts admin, saved with true as the last
// value, and refuses pekka, saved with false.
class StatisticsDeletionTest : public VisitReportTest {
 protected:
  void SetUp() override {
    VisitReportTest::SetUp();
    // A skip in the base SetUp() returns only from there, and without a database no user can be
    // saved.
    if (IsSkipped()) return;
    db::saveUser(*db_, "admin", "Pääkäyttäjä", "x", true);
    db::saveUser(*db_, "pekka", "Pekka", "y", false);
  }
  // Counts by the day alone, the first part of the TapPvm;TapAika key, so visits at any time of
  // that day are included.
  qint64 left(const QDate &day) { return Table(*db_, "TILASTO").count("TapPvm;TapAika", {day}); }
};

TEST_P(StatisticsDeletionTest, WholeDaysOldestFirstAndAStopKeepsTheRest) {
  const QDate d1 = kDay, d2 = kDay.addDays(1), d3 = kDay.addDays(2);
  QList<Visit> list;
  // Four visits on each of three days, 12 in all, with the first and last second of each day among
  // them.
  for (const QDate &d : {d1, d2, d3})
    for (const char *t : {"00:00:00", "08:00:00", "12:00:00", "23:59:59"}) list.append({d, t, "SALI1", "C", "1", 1, {}, {}});
  visits(list);
  EXPECT_EQ(OldestStatisticsDay(*db_), d1);

  // An ordinary user and an unknown name are both refused, and the count below shows that nothing
  // was deleted before the refusal.
  EXPECT_THROW(DeleteStatistics(*db_, "pekka", d1, d3), NotAllowed);
  EXPECT_THROW(DeleteStatistics(*db_, "nobody", d1, d3), NotAllowed);
  EXPECT_EQ(Table(*db_, "TILASTO").count(), 12);

  // A range given backwards holds no visits, so the result is 0 percent and not 100.
  const DeletionResult none = DeleteStatistics(*db_, "admin", d2, d1);
  EXPECT_EQ(none.deleted, 0);
  EXPECT_EQ(none.percent, 0);

  // Stopped after the first batch of 3: the oldest three go, the rest stays.
  const DeletionResult stopped = DeleteStatistics(
      *db_, "admin", d1, d2, [](int) { return false; }, 3);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.deleted, 3);
  EXPECT_EQ(stopped.total, 8);
  // 3 of 8 is 37.5 percent, rounded up.
  EXPECT_EQ(stopped.percent, 38);
  const QList<Row> rest = Table(*db_, "TILASTO").range("TapPvm;TapAika", {}, {});
  // The 12 visits less the 3 deleted. The first one left is the last second of the first day,
  // which shows that the oldest went first.
  ASSERT_EQ(rest.size(), 9);
  EXPECT_EQ(rest[0].date("TapPvm"), d1);
  EXPECT_EQ(rest[0].time("TapAika"), QTime(23, 59, 59));

  // A new run continues from the oldest remaining visit; one day is the whole day.
  QList<int> seen;
  // Five visits are left in the range, one on the first day and four on the second, and go in
  // batches of two. The percentage counts from this run's own start, so it ends at 100 although
  // three had gone earlier.
  const DeletionResult rest2 = DeleteStatistics(
      *db_, "admin", d1, d2,
      [&](int p) {
        seen << p;
        return true;
      },
      2);
  EXPECT_EQ(rest2.deleted, 5);
  EXPECT_EQ(rest2.percent, 100);
  EXPECT_FALSE(seen.isEmpty());
  EXPECT_EQ(left(d1) + left(d2), 0);
  EXPECT_EQ(left(d3), 4);  // outside the range: untouched
}

TEST_P(StatisticsDeletionTest, VisitsOfTheSameMomentAcrossBatchesAllGo) {
  // Each batch starts where the previous one ended: five visits of one second
  // and batches of two must still all go, and the next day's with them.
  QList<Visit> list;
  // In time order the first batch takes 09:59:59 and one visit of 10:00:00, so the next has to
  // continue in the middle of visits with the same moment. Continuing strictly after the last
  // deleted time would leave four of them behind.
  for (int i = 0; i < 5; ++i) list.append({kDay, "10:00:00", "SALI1", "C", "1", 1, {}, {}});
  list.append({kDay, "09:59:59", "SALI1", "C", "1", 1, {}, {}});
  list.append({kDay.addDays(1), "00:00:00", "SALI1", "C", "1", 1, {}, {}});
  list.append({kDay.addDays(2), "00:00:00", "SALI1", "C", "1", 1, {}, {}});
  visits(list);
  // The range holds 5 + 1 + 1 = 7 visits. The visit two days later lies outside it and must
  // remain. With no callback given, the run goes on to its end.
  const DeletionResult r = DeleteStatistics(*db_, "admin", kDay, kDay.addDays(1), {}, 2);
  EXPECT_EQ(r.deleted, 7);
  EXPECT_EQ(r.percent, 100);
  EXPECT_EQ(left(kDay) + left(kDay.addDays(1)), 0);
  EXPECT_EQ(left(kDay.addDays(2)), 1);
}

}  // namespace

PORVALI_DB_ENGINES(StatisticsDeletionTest);
