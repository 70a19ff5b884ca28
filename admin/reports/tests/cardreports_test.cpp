// The work-time report, the card quantity statistics, the card report and the
// card history report on both engines.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cardcountreport.h"
#include "cardreport.h"
#include "dbfixture.h"
#include "reportwriters.h"
#include "table.h"
#include "texthelpers.h"
#include "worktimereport.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;
using namespace porvali::reports;

namespace {

// A Monday, so a run from here to six days later covers one calendar week.
const QDate kMon(2026, 3, 9);

// Puts test rows in through Table, the layer the work-time report reads by, so one test body
// serves each engine.
class ReportData : public DbTest {
 protected:
  // Sets just the named fields; the rest keep what newRow gives them.
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // The full and the short number are the same here. Without a company YrNo is stored as null,
  // which makes the card a private one in the statistics.
  void card(const QString &shortNumber, const QString &customer, const QString &company = {}) {
    add("KORTTI", {{"KorttiNro", shortNumber},
                   {"KorttiLyh", shortNumber},
                   {"AsNo", KeyNumber(customer)},
                   {"YrNo", company.isEmpty() ? QVariant() : QVariant(KeyNumber(company))}});
  }
  // The balance is stored in Laskutettu, which the tests of type 3 rights depend on.
  void customer(const QString &no, const QString &name, const QString &group = {}, double balance = 0) {
    add("ASIAKAS", {{"AsNo", KeyNumber(no)}, {"AsNimi", name}, {"AsRyhma", group}, {"Laskutettu", balance}});
  }
};

// ---- work time ----

class WorkTimeTest : public ReportData {
 protected:
  void SetUp() override {
    ReportData::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the inserts
    // below would still run in a skipped test.
    if (IsSkipped()) return;
    // Each code's control equals its number, except for 5: its control is 0, so by default it
    // neither opens nor closes a period.
    code("1", "Tulo", 1, 0);
    code("9", "Lähtö", 9, 0);
    code("11", "Ylityö alkaa", 11, 0);
    code("19", "Ylityö päättyy", 19, 0);
    code("5", "Tauko", 0, 0);
    customer("10", "Virta Ville");
    card("1234/0001", "10");
  }
  void code(const QString &c, const QString &text, int control, int control2) {
    // Padded to three characters, the form in which the report looks up a chosen code.
    add("TYOMAARE", {{"Koodi", c.rightJustified(3)}, {"Selite", text}, {"Ohjaus", control}, {"Ohjaus2", control2}});
  }
  // AsNo is 10 whichever card is given. The names still come out right, since the report takes the
  // holder from the card's own row in KORTTI and not from the event.
  void event(const QDate &day, const char *time, const QString &c, const QString &cardNo = "1234/0001") {
    add("TYOSEURA", {{"KorttiLyh", cardNo},
                     {"Pvm", day},
                     {"Aika", QTime::fromString(QString::fromLatin1(time), "hh:mm")},
                     {"AsNo", KeyNumber("10")},
                     {"TyoMaare", c.rightJustified(3)}});
  }
  // Runs the week from kMon to Sunday. The criteria are checked first, because ComputeWorkTime
  // requires criteria that have passed.
  WorkTimeResult run(WorkTimeMode mode, const QString &first = {}, const QString &second = {},
                     WorkHours hours = WorkHours::Normal, bool listEvents = true) {
    WorkTimeCriteria c;
    c.mode = mode;
    c.from = kMon;
    c.to = kMon.addDays(6);
    c.firstCode = first;
    c.secondCode = second;
    c.hours = hours;
    c.listEvents = listEvents;
    EXPECT_TRUE(CheckWorkTimeCriteria(c).isEmpty());
    return ComputeWorkTime(*db_, c);
  }
};

// 22:00 to 06:00 is 8 hours, all booked on Tuesday where the period ends. Monday is still listed,
// with zero seconds, because its start event belongs to the open period.
TEST_P(WorkTimeTest, ANightShiftCountsEightHoursOnTheDayItEnds) {
  event(kMon, "22:00", "1");
  event(kMon.addDays(1), "06:00", "9");
  const WorkTimeResult r = run(WorkTimeMode::PerCard);
  ASSERT_EQ(r.cards.size(), 1);
  const WorkCard &w = r.cards[0];
  EXPECT_EQ(w.seconds, 8 * 3600);
  ASSERT_EQ(w.days.size(), 2);
  EXPECT_EQ(w.days[0].day, kMon);
  EXPECT_EQ(w.days[0].seconds, 0);
  EXPECT_EQ(w.days[1].day, kMon.addDays(1));
  EXPECT_EQ(w.days[1].seconds, 8 * 3600);
  EXPECT_DOUBLE_EQ(w.normalHours, 8.0);
  EXPECT_DOUBLE_EQ(w.overtimeHours, 0.0);

  // In the text file the card heads its days, which stand under their columns,
  // and the card's footer sums them.
  WorkTimeCriteria c;
  c.mode = WorkTimeMode::PerCard;
  c.from = kMon;
  c.to = kMon.addDays(1);
  const QString text = PlainText(BuildWorkTimeReport(*db_, c));
  // The zero duration prints as 0:00:00 while zero hours print as blanks, so Monday's line stops
  // after its time and Tuesday's after the normal hours.
  const QString expected = QStringLiteral(
      "1234/0001        10         Virta Ville\n"
      "  9.3.2026     0:00:00\n"
      "  10.3.2026    8:00:00     8,0\n");
  EXPECT_TRUE(text.contains(expected)) << text.toStdString();
  // The footer counts 2 days: Monday's zero is a value and not a null, so the day counts.
  EXPECT_TRUE(text.contains(QRegularExpression("\n  Yhteensä:\\s+8:00:00\\s+8,0\\s+2\n"))) << text.toStdString();
}

// One set of events covers a restart, a lone end, a neutral code and overtime codes; the same
// events are then read again with other start and end controls.
TEST_P(WorkTimeTest, PairingRulesAndDailyRounding) {
  // Tuesday: a second start restarts the period, so 09:00–17:30 counts (8 h 30 min).
  event(kMon.addDays(1), "07:00", "1");
  event(kMon.addDays(1), "09:00", "1");
  event(kMon.addDays(1), "17:30", "9");
  // Wednesday: an end without an open period changes nothing; 8:00–15:19 is 7 h 19 min.
  event(kMon.addDays(2), "07:00", "9");
  event(kMon.addDays(2), "08:00", "1");
  event(kMon.addDays(2), "12:00", "5");  // neither starts nor ends
  event(kMon.addDays(2), "15:19", "9");
  // Thursday: overtime codes are not normal work.
  event(kMon.addDays(3), "18:00", "11");
  event(kMon.addDays(3), "20:00", "19");
  const WorkTimeResult r = run(WorkTimeMode::PerCard);
  ASSERT_EQ(r.cards.size(), 1);
  const WorkCard &w = r.cards[0];
  // Thursday is absent: controls 11 and 19 match neither 1 nor 9, and no period is open that would
  // take the events in.
  ASSERT_EQ(w.days.size(), 2);
  EXPECT_EQ(w.days[0].seconds, 8 * 3600 + 30 * 60);
  EXPECT_DOUBLE_EQ(w.days[0].normalHours, 8.0);
  EXPECT_DOUBLE_EQ(w.days[0].overtimeHours, 0.5);
  EXPECT_EQ(w.days[1].seconds, 7 * 3600 + 19 * 60);
  // 7 h 19 min falls one minute short of the half hour and rounds down to 7.0.
  EXPECT_DOUBLE_EQ(w.days[1].normalHours, 7.0);
  EXPECT_DOUBLE_EQ(w.days[1].overtimeHours, 0.0);
  // Three events on Tuesday, the overwritten 07:00 start among them, and three on Wednesday from
  // 08:00 on.
  EXPECT_EQ(w.events.size(), 6) << "the events of open periods are listed, the lone end is not";

  // With 11 and 19 as the controls, just Thursday's 18:00 to 20:00 pairs up.
  const WorkTimeResult overtime = run(WorkTimeMode::PerCard, {}, {}, WorkHours::Overtime);
  ASSERT_EQ(overtime.cards.size(), 1);
  EXPECT_EQ(overtime.cards[0].seconds, 2 * 3600);

  // Code 5 has control 0, so the end control becomes 0 and the 9 events no longer close anything.
  // The start moves from Tuesday 07:00 to 09:00 and then to Wednesday 08:00, and the break at
  // 12:00 closes it: 4 hours.
  const WorkTimeResult chosen = run(WorkTimeMode::PerCard, "1", "5");
  ASSERT_EQ(chosen.cards.size(), 1);
  EXPECT_EQ(chosen.cards[0].seconds, 4 * 3600)
      << "code 1 opens and the break code 5 closes: Tuesday's period is restarted on Wednesday";
}

TEST_P(WorkTimeTest, EventsAndCorrectionsAreListedOnlyWhenChosen) {
  event(kMon, "08:00", "1");
  event(kMon, "16:00", "9");
  // Pvm and Aika point at the 16:00 event being corrected; APvm and AAika are the correction's own
  // day and time, with 15:00 here to tell the two apart.
  add("TYOSEUMU", {{"KorttiLyh", "1234/0001"},
                   {"Pvm", kMon},
                   {"Aika", QTime(16, 0)},
                   {"AAsno", KeyNumber("10")},
                   {"ATyomaare", "  5"},
                   {"APvm", kMon},
                   {"AAika", QTime(15, 0)},
                   {"Kayttaja", "admin"},
                   {"Selite", "unohtui"}});
  EXPECT_TRUE(run(WorkTimeMode::PerCard, {}, {}, WorkHours::Normal, false).cards[0].events.isEmpty());
  const WorkTimeResult plain = run(WorkTimeMode::PerCard);
  ASSERT_EQ(plain.cards[0].events.size(), 2);
  // The log row is there, but the plain per-card mode leaves the corrections empty.
  EXPECT_TRUE(plain.cards[0].events[1].corrections.isEmpty());
  const WorkTimeResult corrected = run(WorkTimeMode::PerCardWithCorrections);
  ASSERT_EQ(corrected.cards[0].events[1].corrections.size(), 1);
  EXPECT_EQ(corrected.cards[0].events[1].corrections[0].note, QStringLiteral("unohtui"));
  // Stored as two spaces and 5, returned trimmed.
  EXPECT_EQ(corrected.cards[0].events[1].corrections[0].code, QStringLiteral("5"));
}

TEST_P(WorkTimeTest, CodeCountsTakeOnlyTheChosenCodes) {
  event(kMon, "08:00", "1");
  event(kMon, "12:00", "5");
  event(kMon, "16:00", "9");
  event(kMon.addDays(1), "08:00", "1");
  event(kMon.addDays(8), "08:00", "1");  // after the range
  // Returns 0 for a code without a line, so a code passed over and a code never stamped look the
  // same here. The data holds one card, so a code has at most one line to find.
  auto countOf = [](const WorkTimeResult &r, const char *code) {
    for (const WorkCodeCount &c : r.counts)
      if (c.code == QLatin1String(code)) return c.count;
    return 0;
  };
  const WorkTimeResult all = run(WorkTimeMode::CodeCounts);
  // Monday's and Tuesday's events; the one eight days on lies outside the week.
  EXPECT_EQ(countOf(all, "1"), 2);
  EXPECT_EQ(countOf(all, "5"), 1);
  const WorkTimeResult chosen = run(WorkTimeMode::CodeCounts, "1", "9");
  EXPECT_EQ(countOf(chosen, "1"), 2);
  EXPECT_EQ(countOf(chosen, "9"), 1);
  EXPECT_EQ(countOf(chosen, "5"), 0) << "a third code is passed over";
  ASSERT_FALSE(chosen.counts.isEmpty());
  EXPECT_EQ(chosen.counts[0].name, QStringLiteral("Virta Ville"));
}

// Checks the footers three ways: against the sum of the group's rows, against figures worked out
// by hand and against the computed card.
TEST_P(WorkTimeTest, EachCardsFooterSumsItsRowsAndTheTotalsStay) {
  customer("11", "Koski Kaisa");
  card("1234/0002", "11");
  event(kMon, "08:00", "1");  // 8 h 30 min: 8,0 + 0,5
  event(kMon, "16:30", "9");
  event(kMon.addDays(1), "09:00", "1");  // 3 h 10 min: 3,0
  event(kMon.addDays(1), "12:10", "9");
  event(kMon, "22:00", "1", "1234/0002");  // over midnight: 8 h on Tuesday
  event(kMon.addDays(1), "06:00", "9", "1234/0002");
  event(kMon.addDays(2), "07:00", "1", "1234/0002");  // 10 h 45 min: 8,0 + 3,0
  event(kMon.addDays(2), "17:45", "9", "1234/0002");
  WorkTimeCriteria c;
  // No corrections are stored, so this mode adds no rows here and a group holds just its days and
  // events.
  c.mode = WorkTimeMode::PerCardWithCorrections;
  c.from = kMon;
  c.to = kMon.addDays(6);
  const Report r = BuildWorkTimeReport(*db_, c);
  const WorkTimeResult computed = ComputeWorkTime(*db_, c);
  ASSERT_EQ(r.groups.size(), 2);
  ASSERT_EQ(computed.cards.size(), 2);
  // First card: 30600 + 11400 = 42000 s, 80 + 30 normal and 5 overtime tenths. Second card: 28800
  // + 38700 = 67500 s; its 10 h 45 min rounds to 11, giving 80 + 80 normal and 30 overtime tenths,
  // over three days with Monday's zero.
  const struct {
    const char *card;
    qint64 seconds, normalTenths, overtimeTenths, days;
  } expected[] = {{"1234/0001", 42000, 110, 5, 2}, {"1234/0002", 67500, 160, 30, 3}};
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(expected[g].card);
    const Group &group = r.groups[g];
    EXPECT_EQ(group.header.value(0).toString(), QString::fromLatin1(expected[g].card));
    // The group's rows: its days, then its events (which carry no time worked).
    qint64 seconds = 0, normal = 0, overtime = 0, days = 0;
    for (int i = group.first; i < group.first + group.count; ++i) {
      const Cells &row = r.rows[i];
      if (row[1].isNull()) continue;
      seconds += row[1].toLongLong(), normal += row[2].toLongLong(), overtime += row[3].toLongLong(), ++days;
    }
    const Cells footer = GroupFooter(r, group);
    EXPECT_EQ(footer[1].toLongLong(), seconds);
    EXPECT_EQ(footer[2].toLongLong(), normal);
    EXPECT_EQ(footer[3].toLongLong(), overtime);
    EXPECT_EQ(footer[4].toLongLong(), days);
    EXPECT_EQ(footer[1].toLongLong(), expected[g].seconds);
    EXPECT_EQ(footer[2].toLongLong(), expected[g].normalTenths);
    EXPECT_EQ(footer[3].toLongLong(), expected[g].overtimeTenths);
    EXPECT_EQ(footer[4].toLongLong(), expected[g].days);
    EXPECT_EQ(footer[1].toLongLong(), computed.cards[g].seconds) << "the card's own total";
    EXPECT_EQ(group.count, computed.cards[g].days.size() + computed.cards[g].events.size());
  }

  // The sheet holds the footers as numbers: 11 h 40 min as a day fraction, hours with a decimal.
  QTemporaryDir out;
  QString error;
  ASSERT_TRUE(WriteReport(r, Format::Xlsx, out.filePath("t.xlsx"), &error)) << error.toStdString();
  QProcess unzip;
  unzip.start("unzip", {"-p", out.filePath("t.xlsx"), "xl/worksheets/sheet1.xml"});
  ASSERT_TRUE(unzip.waitForFinished(30000));
  const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
  // Header fields in A-C, the rows' columns from D: Aika in E, alle 8h in F, Päiviä in H.
  EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"E\\d+\" s=\"\\d+\"><v>0\\.48611")));
  // The first card's 110 tenths must be written as 11 hours; a cell with the raw tenths would show
  // ten times too much.
  EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"F\\d+\" s=\"\\d+\"><v>11</v></c>")));
  EXPECT_TRUE(sheet.contains(QRegularExpression("<c r=\"H\\d+\" s=\"\\d+\"><v>3</v></c>")));
  // Headers, footers and totals must carry no outline level of 1, or the count would exceed the
  // number of rows.
  EXPECT_EQ(sheet.count("outlineLevel=\"1\""), r.rows.size()) << "every row one level under its card";

  // The code counts: each card's footer sums its codes; the total is every event counted.
  c.mode = WorkTimeMode::CodeCounts;
  const Report counts = BuildWorkTimeReport(*db_, c);
  ASSERT_EQ(counts.groups.size(), 2);
  // Each card has two events of code 1 and two of code 9, so two lines of 2 and a footer of 4.
  for (const Group &g : counts.groups) EXPECT_EQ(GroupFooter(counts, g).value(2).toLongLong(), 4);
  EXPECT_EQ(counts.totals.value(2).toLongLong(), 8);
  EXPECT_EQ(counts.totals.value(0).toString(), QStringLiteral("Yhteensä:"));
}

TEST(WorkTimeCriteria, MissingDatesOrOneCodeAreRefusedWithTheirMessage) {
  WorkTimeCriteria c;
  EXPECT_EQ(CheckWorkTimeCriteria(c), QStringLiteral("Määritä Alkaen ja Asti -päivämäärät!"));
  // The same day at both ends is a valid range. With the dates in place the check goes on to the
  // codes and names the field that was left empty.
  c.from = c.to = kMon;
  c.firstCode = "1";
  EXPECT_EQ(CheckWorkTimeCriteria(c), QStringLiteral("Määritä 2. työmääre!"));
  c.firstCode.clear();
  c.secondCode = "9";
  EXPECT_EQ(CheckWorkTimeCriteria(c), QStringLiteral("Määritä 1. työmääre!"));
}

TEST(WorkTimeRules, SecondsAndDailyHours) {
  EXPECT_EQ(SecondsBetween(kMon, QTime(22, 0), kMon.addDays(1), QTime(6, 0)), 8 * 3600);
  EXPECT_EQ(SecondsBetween(kMon, QTime(10, 0), kMon, QTime(9, 0)), 0);
  // One day back and eight hours on is -86400 + 28800 = -57600 s, which is held at 0.
  EXPECT_EQ(SecondsBetween(kMon.addDays(1), QTime(1, 0), kMon, QTime(9, 0)), 0);
  // The cases sit on both sides of the limits at 20 and 41 minutes. 59 seconds are added to each
  // to show that seconds do not carry into the minutes: 7:19:59 still gives 7.0.
  const struct {
    int h, m;
    double expected;
  } rounding[] = {{7, 19, 7.0}, {7, 20, 7.5}, {7, 40, 7.5}, {7, 41, 8.0}, {8, 59, 9.0}};
  for (const auto &c : rounding)
    EXPECT_DOUBLE_EQ(RoundedDayHours(c.h * 3600 + c.m * 60 + 59), c.expected) << c.h << ":" << c.m;
}

// A TEST_P suite has to be instantiated by its own name, so a new fixture class needs a line like
// this one, even when it derives from a class that has one.
PORVALI_DB_ENGINES(WorkTimeTest);

// ---- card quantity statistics ----

class CardCountTest : public ReportData {
 protected:
  // Passed to the report calls as the day to judge by, so the results do not depend on when the
  // tests run.
  const QDate today{2026, 6, 15};
  void SetUp() override {
    ReportData::SetUp();
    if (IsSkipped()) return;
    add("PANIMI", {{"Koodi", "SALI"}, {"Selite", "Kuntosali"}});
    add("ASIRYHMA", {{"Koodi", "OPI"}, {"Selite", "Opiskelijat"}});
  }
  // An invalid QDate stands for no date and is stored as null.
  static QVariant orNull(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); }
  // The types as these tests use them: 0 is no right, 1 a season with dates, 2 a number of visits,
  // 3 the customer's balance. Visits left are bought less used.
  void right(const QString &shortNumber, int type, const QDate &from, const QDate &until, int bought = 0, int used = 0) {
    add("KORTTIPA", {{"KorttiLyh", shortNumber},
                     {"Paikka", "SALI"},
                     {"Tyyppi", type},
                     {"VoimAlkaen", orNull(from)},
                     {"VoimAsti", orNull(until)},
                     {"KayntiLkm", bought},
                     {"KaytyLkm", used},
                     {"AikaRyhma", "KAIK"}});
  }
};

// A, D and E are valid; B ended yesterday, C has used 10 of 10 and F has no balance. G's right of
// type 0 stays out, so six of the seven are counted.
TEST_P(CardCountTest, PlacesCountAsTheDoorJudgesThem) {
  customer("1", "Aalto Anna", "OPI", 0);
  customer("2", "Berg Bertta", "", 5.0);
  customer("3", "Yritys Oy");
  card("A", "1");
  right("A", 1, today.addMonths(-1), today);  // ends today: still opens the door today
  card("B", "1");
  right("B", 1, today.addMonths(-1), today.addDays(-1));
  card("C", "2", "3");
  right("C", 2, {}, {}, 10, 10);  // no visits left
  card("D", "2");
  right("D", 2, today, {}, 10, 3);  // one date alone is no dates
  card("E", "2");
  right("E", 3, {}, {});  // balance 5,00
  card("F", "1");
  right("F", 3, {}, {});  // balance 0
  card("G", "1");
  right("G", 0, {}, {});  // no right: not counted

  const CardCountResult r = CountCards(*db_, today);
  ASSERT_EQ(r.places.size(), 1);
  const auto &cells = r.places[0].cells;
  // PlaceCount has to be cast before it can serve as an index into the cells.
  auto cell = [&](PlaceCount which) { return cells[size_t(which)]; };
  EXPECT_EQ(cell(PlaceCount::All).all, 6);
  EXPECT_EQ(cell(PlaceCount::All).companyCards, 1);
  EXPECT_EQ(cell(PlaceCount::All).privateCards, 5);
  EXPECT_EQ(cell(PlaceCount::Valid).all, 3);
  EXPECT_EQ(cell(PlaceCount::Expired).all, 3);
  EXPECT_EQ(cell(PlaceCount::SeasonValid).all, 1);
  EXPECT_EQ(cell(PlaceCount::SeasonExpired).all, 1);
  EXPECT_EQ(cell(PlaceCount::CountValid).all, 1);
  // C, the one card with a company, is also the card whose visits are used up.
  EXPECT_EQ(cell(PlaceCount::CountExpired).companyCards, 1);
  EXPECT_EQ(cell(PlaceCount::BalanceValid).all, 1);
  EXPECT_EQ(cell(PlaceCount::BalanceExpired).all, 1);

  EXPECT_EQ(r.customers, 3);
  ASSERT_EQ(r.groups.size(), 2);
  EXPECT_EQ(r.groups[0].description, QStringLiteral("Opiskelijat"));
  // OPI holds customer 1 with cards A, B, F and G: A is valid, B and F are expired and G counts in
  // neither.
  EXPECT_EQ(r.groups[0].customers, 1);
  EXPECT_EQ(r.groups[0].validPlaces, 1);
  EXPECT_EQ(r.groups[0].expiredPlaces, 2);
  EXPECT_EQ(r.groups[1].description, QStringLiteral("Ei ryhmää"));
  // Customers 2 and 3 have an empty group code and are gathered on one line.
  EXPECT_EQ(r.groups[1].customers, 2);

  const Report printed = BuildCardCountReport(*db_, today);
  EXPECT_EQ(printed.title, QStringLiteral("Tilastomääristä"));
  EXPECT_EQ(printed.rows.size(), kPlaceCounts + 1 + 2);
  // 3 valid places of 6 make 50,0 %.
  EXPECT_EQ(printed.rows[1][3].toString(), QStringLiteral("50,0 %")) << "valid places of all";
}

PORVALI_DB_ENGINES(CardCountTest);

// ---- card report and card history ----

class CardReportTest : public CardCountTest {
 protected:
  // Gives the card numbers in the order of the report's groups, so the comparisons check the
  // sorting as well as the selection.
  QStringList cardsIn(const Report &r) {
    QStringList out;
    for (const Group &g : r.groups) out << g.header.value(0).toString();
    return out;
  }
  QStringList cardsFor(CardReportMode mode, const QString &company = {}, bool withoutHolder = false) {
    CardReportCriteria c;
    c.mode = mode;
    c.company = company;
    c.withoutHolder = withoutHolder;
    return cardsIn(BuildCardReport(*db_, c, today));
  }
};

// F has a right of type 0 and appears in the full list but in neither of the other two, which
// between them hold the remaining five cards.
TEST_P(CardReportTest, EveryRightIsEitherValidOrExpired) {
  customer("1", "Aalto Anna", "", 0.03);
  customer("5", "Yritys Oy");
  card("A", "1");
  right("A", 1, today.addMonths(-1), today);  // ends today: valid today
  card("B", "1", "5");
  // Seven visits are left, but both dates are set and the period ended a year ago, which decides.
  right("B", 2, today.addYears(-2), today.addYears(-1), 10, 3);  // visits left but outside its dates
  card("C", "1");
  right("C", 3, {}, {});  // balance 0,03 without dates
  card("D", "");
  right("D", 1, today.addYears(-1), today.addMonths(-1));
  card("E", "77");  // holder unknown
  right("E", 2, {}, {}, 5, 0);
  card("F", "1");
  right("F", 0, {}, {});

  EXPECT_EQ(cardsFor(CardReportMode::All), (QStringList{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(cardsFor(CardReportMode::Valid), (QStringList{"A", "C", "E"}));
  EXPECT_EQ(cardsFor(CardReportMode::Expired), (QStringList{"B", "D"}));
  EXPECT_EQ(cardsFor(CardReportMode::All, "5"), QStringList{"B"}) << "only the company's cards";
  EXPECT_EQ(cardsFor(CardReportMode::All, {}, true), (QStringList{"D", "E"})) << "no holder number, or an unknown one";

  const Report r = BuildCardReport(*db_, CardReportCriteria{}, today);
  EXPECT_EQ(r.totals[0].toString(), QStringLiteral("Kortteja yhteensä: 6 kpl."));
  // D has an empty holder number and E one that is not in ASIAKAS; each must show its own notice
  // in the name field of its header.
  bool sawMissing = false, sawUnknown = false;
  for (const Group &g : r.groups) {
    sawMissing |= g.header[2].toString() == QStringLiteral("*** Asiakasnumero puuttuu ***");
    sawUnknown |= g.header[2].toString() == QStringLiteral("*** Asiakasta ei löydy ***");
  }
  EXPECT_TRUE(sawMissing);
  EXPECT_TRUE(sawUnknown);
}

TEST_P(CardReportTest, HistorySelectionsAndTheirTotals) {
  customer("1", "Aalto Anna");
  // Adds one row of change history. Place, type and visit figures are fixed, since the selections
  // tested here turn on card, customer and time, and the total on the price.
  auto change = [&](const char *cardNo, const QString &asNo, const QDate &day, const QTime &time, double price) {
    add("KOSEU", {{"KorttiLyh", cardNo},
                  {"Paikka", "SALI"},
                  {"AsNo", KeyNumber(asNo)},
                  {"Pvm", day},
                  {"Aika", time},
                  {"Tyyppi", 2},
                  {"Jaljella", 10},
                  {"EdelJaljella", 0},
                  {"Hinta", price},
                  {"Tunnus", "admin"}});
  };
  change("A", "1", today, QTime(23, 59, 30), 12.5);
  change("A", "1", today.addDays(-3), QTime(10, 0), 0.1);
  change("B", "2", today, QTime(9, 0), 0.2);
  // The period ends today in each call; passing QDate() as the start leaves it without a first
  // day.
  auto run = [&](HistorySelection s, const QString &cardNo, const QString &asNo, const QDate &from) {
    CardHistoryCriteria c;
    c.selection = s;
    c.card = cardNo;
    c.customer = asNo;
    c.from = from;
    c.to = today;
    return BuildCardHistoryReport(*db_, c);
  };
  const Report day = run(HistorySelection::Period, {}, {}, today);
  ASSERT_EQ(day.rows.size(), 2) << "a change at 23:59:30 on the last day is included";
  EXPECT_EQ(day.totals[0].toString(), QStringLiteral("2 kpl"));
  EXPECT_EQ(day.totals[5].toLongLong(), 1270) << "12,50 + 0,20 in whole cents";
  // Card B's change at 9:00 comes first and the one at 23:59:30 second, so the rows run in time
  // order.
  EXPECT_EQ(day.rows[1][3].toString(), QStringLiteral("1 Aalto Anna"));
  EXPECT_EQ(day.rows[1][7].toString(), QStringLiteral("Määrä"));

  EXPECT_EQ(run(HistorySelection::Card, "A", {}, today.addDays(-7)).rows.size(), 2);
  // Customer 2 has no row in ASIAKAS, yet the change is found by the number stored with it.
  EXPECT_EQ(run(HistorySelection::Customer, {}, "2", today.addDays(-7)).rows.size(), 1);
  EXPECT_EQ(run(HistorySelection::Customer, "A", "2", today.addDays(-7)).rows.size(), 0)
      << "a card left in the field also filters the other selections";
  EXPECT_EQ(run(HistorySelection::Period, {}, {}, QDate()).rows.size(), 3) << "no dates: every row";
}

TEST_P(CardReportTest, ACardsLineRepeatsAboveItsRightsOnEveryPage) {
  customer("1", "Aalto Anna");
  card("KORTTI-R", "1");
  // The 300 inserts go in under one transaction instead of one each.
  inTransaction(*db_, [&] {
    for (int p = 1; p <= 150; ++p) {
      // Zero-padded so that text order is number order: P002 comes before P010.
      const QString code = QStringLiteral("P%1").arg(p, 3, 10, QLatin1Char('0'));
      add("PANIMI", {{"Koodi", code}, {"Selite", QStringLiteral("Paikka %1").arg(p, 3, 10, QLatin1Char('0'))}});
      add("KORTTIPA", {{"KorttiLyh", "KORTTI-R"},
                       {"Paikka", code},
                       {"Tyyppi", 2},
                       {"KayntiLkm", 10},
                       {"KaytyLkm", p % 10},
                       {"AikaRyhma", "KAIK"}});
    }
  });
  // A second group after the long one lets the last page hold a card other than KORTTI-R.
  card("KORTTI-S", "1");
  right("KORTTI-S", 1, today, today.addYears(1));
  const Report r = BuildCardReport(*db_, CardReportCriteria{}, today);
  ASSERT_EQ(r.groups.size(), 2);
  EXPECT_EQ(r.groups[0].count, 150);
  EXPECT_EQ(r.totals[0].toString(), QStringLiteral("Kortteja yhteensä: 2 kpl."));

  QTemporaryDir out;
  QString error;
  ASSERT_TRUE(WriteReport(r, Format::Pdf, out.filePath("k.pdf"), &error)) << error.toStdString();
  QProcess p;
  // With -layout a printed line stays on one text line, and pdftotext ends each page with a form
  // feed, on which the text is split.
  p.start("pdftotext", {"-layout", out.filePath("k.pdf"), "-"});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_GE(pages.size(), 3) << "150 rights take more than two pages";
  int rights = 0;
  for (int n = 0; n < pages.size(); ++n) {
    if (pages[n].trimmed().isEmpty()) continue;
    SCOPED_TRACE(n + 1);
    const QStringList lines = pages[n].split(QLatin1Char('\n'));
    // -1 means not found on this page. The first card line and the first right are remembered per
    // page, while rights adds up over the pages.
    int header = -1, firstRight = -1;
    for (int i = 0; i < lines.size(); ++i) {
      if (header < 0 && lines[i].contains("KORTTI-R") && lines[i].contains("Aalto Anna")) header = i;
      if (lines[i].contains(QRegularExpression("Paikka \\d{3}"))) {
        if (firstRight < 0) firstRight = i;
        ++rights;
      }
    }
    if (firstRight < 0) continue;  // the last page may hold only the other card
    // A page with rights but no card line leaves header at -1 and fails here.
    EXPECT_GE(header, 0) << "the card's line is at the top of the page";
    EXPECT_LT(header, firstRight);
  }
  EXPECT_EQ(rights, 150) << "no right is lost or printed twice";
  EXPECT_TRUE(pages.last().contains("Kortteja yhteensä: 2 kpl.")) << pages.last().toStdString();

  // The CSV keeps the card's fields in columns of their own, before the rights' columns.
  const QStringList csv = QString::fromUtf8(CsvBytes(r).mid(3)).split("\r\n", Qt::SkipEmptyParts);
  EXPECT_EQ(csv.value(0), "Kortti;Asiakas;Nimi;Yritys;Puhelin;Paikka;Tyyppi;Voimassa;Jäljellä;Aikaryhmä");
  EXPECT_EQ(csv.value(1), "KORTTI-R;1;Aalto Anna;;;;;;;");
  EXPECT_TRUE(csv.value(2).startsWith(";;;;;Paikka 001;")) << csv.value(2).toStdString();
  // Index 152 follows the heading line, the first card's line and its 150 rights.
  EXPECT_EQ(csv.value(152), "KORTTI-S;1;Aalto Anna;;;;;;;");
  EXPECT_EQ(csv.last(), ";;;;;Kortteja yhteensä: 2 kpl.;;;;");
}

PORVALI_DB_ENGINES(CardReportTest);

// ---- the bands on the page ----

// Two groups on the standard page: the first of `first` rows, the second of three.
Report TwoGroups(int first) {
  // The print time is fixed so that repeated runs give the same page text. Group A's rows hold 1
  // and group B's hold 2, which makes the footers `first` and 6.
  Report r;
  r.title = QStringLiteral("Ryhmät");
  r.printed = QDateTime(kMon, QTime(12, 0));
  r.headerColumns = {Column(QStringLiteral("Ryhmä"), ColumnKind::Text, 20)};
  r.columns = {Column(QStringLiteral("Rivi"), ColumnKind::Text, 20), Column(QStringLiteral("Kpl"), ColumnKind::Integer, 6)};
  r.groupFooters = true;
  for (int i = 1; i <= first; ++i)
    r.addGroupRow("A", {QStringLiteral("RYHMÄ-A")}, {QStringLiteral("rivi-a-%1").arg(i), qint64(1)});
  for (int i = 1; i <= 3; ++i)
    r.addGroupRow("B", {QStringLiteral("RYHMÄ-B")}, {QStringLiteral("rivi-b-%1").arg(i), qint64(2)});
  // Comes after the rows, since it sums what the report holds by then.
  r.sumNumericColumns();
  return r;
}

// The lines of each page that belong to the bands: "H" + group, "R" + group, "F".
QList<QStringList> BandLines(const Report &r, const QString &pdf) {
  // A failed write or a pdftotext timeout gives an empty list, which the callers' size checks turn
  // into a test failure.
  QString error;
  if (!WriteReport(r, Format::Pdf, pdf, &error)) return {};
  QProcess p;
  p.start("pdftotext", {"-layout", pdf, "-"});
  if (!p.waitForFinished(30000)) return {};
  QList<QStringList> out;
  for (const QString &page : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'), Qt::SkipEmptyParts)) {
    // A footer line right after another is folded into one "F", because the last group's footer is
    // followed by the totals line with the same label. The letter after "RYHMÄ-" or "rivi-" names
    // the group.
    QStringList bands;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
      const QString t = line.trimmed();
      if (t.startsWith("RYHMÄ-")) bands << "H" + t.mid(6, 1);
      else if (t.startsWith("rivi-")) bands << "R" + t.mid(5, 1).toUpper();
      else if (t.startsWith("Yhteensä:") && bands.size() > 0 && bands.last() != "F") bands << "F";
    }
    // Pages without bands are dropped, so indexes into the result count just the pages that have
    // some.
    if (!bands.isEmpty()) out << bands;
  }
  return out;
}

TEST(ReportBands, AHeaderKeepsWithItsFirstRowAndRepeatsOverAPageBreak) {
  QTemporaryDir out;
  // How many rows of one group fill the first page.
  const QList<QStringList> full = BandLines(TwoGroups(300), out.filePath("full.pdf"));
  ASSERT_GE(full.size(), 2);
  // 300 rows overflow the first page, so its count of A rows is what a page holds with one header
  // and no footer.
  const int perPage = int(full[0].count("RA"));
  ASSERT_GT(perPage, 20);
  // The first group grows row by row past the page's end, so the second
  // group's header comes to every place near the foot of the page.
  bool headerMoved = false, headerRepeated = false;
  // From four rows short of a full page to one row over, the end of group A and the start of group
  // B fall on either side of the page break.
  for (int first = perPage - 4; first <= perPage + 1; ++first) {
    SCOPED_TRACE(first);
    const QList<QStringList> pages = BandLines(TwoGroups(first), out.filePath("k.pdf"));
    ASSERT_GE(pages.size(), 1);
    int rowsA = 0, rowsB = 0;
    for (int n = 0; n < pages.size(); ++n) {
      const QStringList &b = pages[n];
      // On a page that continues a group this holds through the repeated header.
      EXPECT_TRUE(b.first().startsWith("H")) << "page " << n + 1 << ": " << b.join(' ').toStdString();
      EXPECT_FALSE(b.last().startsWith("H")) << "page " << n + 1 << " ends with a lone header";
      for (int i = 0; i < b.size(); ++i) {
        if (b[i].startsWith("R")) {
          // The row's own group must have its header earlier on the same page.
          EXPECT_TRUE(b.mid(0, i).contains("H" + b[i].mid(1))) << "a row under another group's header";
        }
        if (b[i] == "F") {
          EXPECT_TRUE(i > 0 && b[i - 1].startsWith("R")) << "a footer away from its last row";
        }
      }
      rowsA += b.count("RA"), rowsB += b.count("RB");
      // HB opens this page and is absent from the one before, so group B was moved whole and not
      // continued.
      if (n > 0 && b.first() == "HB" && !pages[n - 1].contains("HB")) headerMoved = true;
      // Group A starts on the first page, so HA at the top of a later one is a repeated header.
      if (n > 0 && b.first() == "HA") headerRepeated = true;
    }
    EXPECT_EQ(rowsA, first);
    EXPECT_EQ(rowsB, 3);
  }
  EXPECT_TRUE(headerMoved) << "some run put the second group on a page of its own";
  EXPECT_TRUE(headerRepeated) << "some run carried the first group over a page break";
}

// A grouped report streamed to PDF band by band: the same pages as held in
// memory, its headers repeated over the page breaks, each footer summed from
// its own group's rows, and a column widened by the wide number in its last row.
TEST(ReportBands, AStreamedPageIsThePageOfTheReportHeldInMemory) {
  QTemporaryDir out;
  const auto text = [&](const QString &file) {
    QProcess p;
    p.start("pdftotext", {"-layout", out.filePath(file), "-"});
    return p.waitForFinished(30000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
  };
  // The cases are a short report, one that runs over page breaks, and the long one again with a
  // wide number.
  for (const auto &[first, wide] : {std::pair{2, false}, std::pair{150, false}, std::pair{150, true}}) {
    SCOPED_TRACE(first);
    Report r = TwoGroups(first);
    if (wide) {  // no footer or totals line that would widen the column as well
      // This row reaches the sink last, so a column width settled from the earlier rows would be
      // too narrow for it.
      r.rows.last()[1] = qint64(123456789012345);
      r.groupFooters = false;
      r.totals.clear();
    }
    QString error;
    ASSERT_TRUE(WriteReport(r, Format::Pdf, out.filePath("held.pdf"), &error)) << error.toStdString();
    // Replay hands the finished report to the sink, so both files are built from the same rows.
    ASSERT_TRUE(WriteStreamed(
        Format::Pdf, out.filePath("streamed.pdf"), [&](ReportSink &sink) { Replay(r, sink); }, &error))
        << error.toStdString();
    const QString held = text("held.pdf");
    // Guards the comparison below: two empty texts from failed conversions would be equal too.
    ASSERT_TRUE(held.contains("rivi-b-3")) << held.toStdString();
    EXPECT_EQ(text("streamed.pdf"), held);
  }
}

TEST(ReportBands, FootersAndTotalsInTheTextAndTheCsv) {
  const Report r = TwoGroups(2);
  ASSERT_EQ(r.groups.size(), 2);
  // Two rows of 1 and three rows of 2 give footers of 2 and 6 and a total of 8.
  EXPECT_EQ(GroupFooter(r, r.groups[0]).value(1).toLongLong(), 2);
  EXPECT_EQ(GroupFooter(r, r.groups[1]).value(1).toLongLong(), 6);
  EXPECT_EQ(r.totals.value(1).toLongLong(), 8);
  const QString text = PlainText(r);
  EXPECT_TRUE(
      text.contains("RYHMÄ-A\n"
                    "  rivi-a-1                  1\n"
                    "  rivi-a-2                  1\n"
                    "  Yhteensä:                 2\n"
                    "\n"
                    "RYHMÄ-B\n"))
      << text.toStdString();
  const QStringList csv = QString::fromUtf8(CsvBytes(r).mid(3)).split("\r\n", Qt::SkipEmptyParts);
  // A group's header fills the first column and leaves the rest empty; rows, footers and the total
  // start with one empty field, so the sums stand under Kpl.
  EXPECT_EQ(csv, (QStringList{"Ryhmä;Rivi;Kpl", "RYHMÄ-A;;", ";rivi-a-1;1", ";rivi-a-2;1", ";Yhteensä:;2", "RYHMÄ-B;;",
                              ";rivi-b-1;2", ";rivi-b-2;2", ";rivi-b-3;2", ";Yhteensä:;6", ";Yhteensä:;8"}));
}

}  // namespace
