// The work-time report, the card quantity statistics, the card report and the
// card history report on both engines.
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

const QDate kMon(2026, 3, 9);

class ReportData : public DbTest {
 protected:
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  void card(const QString &shortNumber, const QString &customer, const QString &company = {}) {
    add("KORTTI", {{"KorttiNro", shortNumber}, {"KorttiLyh", shortNumber}, {"AsNo", KeyNumber(customer)},
                   {"YrNo", company.isEmpty() ? QVariant() : QVariant(KeyNumber(company))}});
  }
  void customer(const QString &no, const QString &name, const QString &group = {}, double balance = 0) {
    add("ASIAKAS", {{"AsNo", KeyNumber(no)}, {"AsNimi", name}, {"AsRyhma", group}, {"Laskutettu", balance}});
  }
};

// ---- work time ----

class WorkTimeTest : public ReportData {
 protected:
  void SetUp() override {
    ReportData::SetUp();
    if (IsSkipped()) return;
    code("1", "Tulo", 1, 0);
    code("9", "Lähtö", 9, 0);
    code("11", "Ylityö alkaa", 11, 0);
    code("19", "Ylityö päättyy", 19, 0);
    code("5", "Tauko", 0, 0);
    customer("10", "Virta Ville");
    card("1234/0001", "10");
  }
  void code(const QString &c, const QString &text, int control, int control2) {
    add("TYOMAARE", {{"Koodi", c.rightJustified(3)}, {"Selite", text}, {"Ohjaus", control}, {"Ohjaus2", control2}});
  }
  void event(const QDate &day, const char *time, const QString &c, const QString &cardNo = "1234/0001") {
    add("TYOSEURA", {{"KorttiLyh", cardNo}, {"Pvm", day}, {"Aika", QTime::fromString(QString::fromLatin1(time), "hh:mm")},
                     {"AsNo", KeyNumber("10")}, {"TyoMaare", c.rightJustified(3)}});
  }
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

  // In the text file a day's line stays under its columns, below the card's line.
  WorkTimeCriteria c;
  c.mode = WorkTimeMode::PerCard;
  c.from = kMon;
  c.to = kMon.addDays(1);
  const QString text = PlainText(BuildWorkTimeReport(*db_, c));
  const QString dayLine = QStringLiteral("\n") + QString(16 + 1 + 10 + 1 + 30 + 1, QLatin1Char(' ')) + QStringLiteral("10.3.2026");
  EXPECT_TRUE(text.contains(dayLine)) << text.toStdString();
}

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
  ASSERT_EQ(w.days.size(), 2);
  EXPECT_EQ(w.days[0].seconds, 8 * 3600 + 30 * 60);
  EXPECT_DOUBLE_EQ(w.days[0].normalHours, 8.0);
  EXPECT_DOUBLE_EQ(w.days[0].overtimeHours, 0.5);
  EXPECT_EQ(w.days[1].seconds, 7 * 3600 + 19 * 60);
  EXPECT_DOUBLE_EQ(w.days[1].normalHours, 7.0);
  EXPECT_DOUBLE_EQ(w.days[1].overtimeHours, 0.0);
  EXPECT_EQ(w.events.size(), 6) << "the events of open periods are listed, the lone end is not";

  const WorkTimeResult overtime = run(WorkTimeMode::PerCard, {}, {}, WorkHours::Overtime);
  ASSERT_EQ(overtime.cards.size(), 1);
  EXPECT_EQ(overtime.cards[0].seconds, 2 * 3600);

  const WorkTimeResult chosen = run(WorkTimeMode::PerCard, "1", "5");
  ASSERT_EQ(chosen.cards.size(), 1);
  EXPECT_EQ(chosen.cards[0].seconds, 4 * 3600)
      << "code 1 opens and the break code 5 closes: Tuesday's period is restarted on Wednesday";
}

TEST_P(WorkTimeTest, EventsAndCorrectionsAreListedOnlyWhenChosen) {
  event(kMon, "08:00", "1");
  event(kMon, "16:00", "9");
  add("TYOSEUMU", {{"KorttiLyh", "1234/0001"}, {"Pvm", kMon}, {"Aika", QTime(16, 0)}, {"AAsno", KeyNumber("10")},
                   {"ATyomaare", "  5"}, {"APvm", kMon}, {"AAika", QTime(15, 0)}, {"Kayttaja", "admin"},
                   {"Selite", "unohtui"}});
  EXPECT_TRUE(run(WorkTimeMode::PerCard, {}, {}, WorkHours::Normal, false).cards[0].events.isEmpty());
  const WorkTimeResult plain = run(WorkTimeMode::PerCard);
  ASSERT_EQ(plain.cards[0].events.size(), 2);
  EXPECT_TRUE(plain.cards[0].events[1].corrections.isEmpty());
  const WorkTimeResult corrected = run(WorkTimeMode::PerCardWithCorrections);
  ASSERT_EQ(corrected.cards[0].events[1].corrections.size(), 1);
  EXPECT_EQ(corrected.cards[0].events[1].corrections[0].note, QStringLiteral("unohtui"));
  EXPECT_EQ(corrected.cards[0].events[1].corrections[0].code, QStringLiteral("5"));
}

TEST_P(WorkTimeTest, CodeCountsTakeOnlyTheChosenCodes) {
  event(kMon, "08:00", "1");
  event(kMon, "12:00", "5");
  event(kMon, "16:00", "9");
  event(kMon.addDays(1), "08:00", "1");
  event(kMon.addDays(8), "08:00", "1");  // after the range
  auto countOf = [](const WorkTimeResult &r, const char *code) {
    for (const WorkCodeCount &c : r.counts)
      if (c.code == QLatin1String(code)) return c.count;
    return 0;
  };
  const WorkTimeResult all = run(WorkTimeMode::CodeCounts);
  EXPECT_EQ(countOf(all, "1"), 2);
  EXPECT_EQ(countOf(all, "5"), 1);
  const WorkTimeResult chosen = run(WorkTimeMode::CodeCounts, "1", "9");
  EXPECT_EQ(countOf(chosen, "1"), 2);
  EXPECT_EQ(countOf(chosen, "9"), 1);
  EXPECT_EQ(countOf(chosen, "5"), 0) << "a third code is passed over";
  ASSERT_FALSE(chosen.counts.isEmpty());
  EXPECT_EQ(chosen.counts[0].name, QStringLiteral("Virta Ville"));
}

TEST(WorkTimeCriteria, MissingDatesOrOneCodeAreRefusedWithTheirMessage) {
  WorkTimeCriteria c;
  EXPECT_EQ(CheckWorkTimeCriteria(c), QStringLiteral("Määritä Alkaen ja Asti -päivämäärät!"));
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
  EXPECT_EQ(SecondsBetween(kMon.addDays(1), QTime(1, 0), kMon, QTime(9, 0)), 0);
  const struct {
    int h, m;
    double expected;
  } rounding[] = {{7, 19, 7.0}, {7, 20, 7.5}, {7, 40, 7.5}, {7, 41, 8.0}, {8, 59, 9.0}};
  for (const auto &c : rounding)
    EXPECT_DOUBLE_EQ(RoundedDayHours(c.h * 3600 + c.m * 60 + 59), c.expected) << c.h << ":" << c.m;
}

PORVALI_DB_ENGINES(WorkTimeTest);

// ---- card quantity statistics ----

class CardCountTest : public ReportData {
 protected:
  const QDate today{2026, 6, 15};
  void SetUp() override {
    ReportData::SetUp();
    if (IsSkipped()) return;
    add("PANIMI", {{"Koodi", "SALI"}, {"Selite", "Kuntosali"}});
    add("ASIRYHMA", {{"Koodi", "OPI"}, {"Selite", "Opiskelijat"}});
  }
  static QVariant orNull(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); }
  void right(const QString &shortNumber, int type, const QDate &from, const QDate &until, int bought = 0, int used = 0) {
    add("KORTTIPA", {{"KorttiLyh", shortNumber}, {"Paikka", "SALI"}, {"Tyyppi", type}, {"VoimAlkaen", orNull(from)},
                     {"VoimAsti", orNull(until)}, {"KayntiLkm", bought}, {"KaytyLkm", used}, {"AikaRyhma", "KAIK"}});
  }
};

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
  auto cell = [&](PlaceCount which) { return cells[size_t(which)]; };
  EXPECT_EQ(cell(PlaceCount::All).all, 6);
  EXPECT_EQ(cell(PlaceCount::All).companyCards, 1);
  EXPECT_EQ(cell(PlaceCount::All).privateCards, 5);
  EXPECT_EQ(cell(PlaceCount::Valid).all, 3);
  EXPECT_EQ(cell(PlaceCount::Expired).all, 3);
  EXPECT_EQ(cell(PlaceCount::SeasonValid).all, 1);
  EXPECT_EQ(cell(PlaceCount::SeasonExpired).all, 1);
  EXPECT_EQ(cell(PlaceCount::CountValid).all, 1);
  EXPECT_EQ(cell(PlaceCount::CountExpired).companyCards, 1);
  EXPECT_EQ(cell(PlaceCount::BalanceValid).all, 1);
  EXPECT_EQ(cell(PlaceCount::BalanceExpired).all, 1);

  EXPECT_EQ(r.customers, 3);
  ASSERT_EQ(r.groups.size(), 2);
  EXPECT_EQ(r.groups[0].description, QStringLiteral("Opiskelijat"));
  EXPECT_EQ(r.groups[0].customers, 1);
  EXPECT_EQ(r.groups[0].validPlaces, 1);
  EXPECT_EQ(r.groups[0].expiredPlaces, 2);
  EXPECT_EQ(r.groups[1].description, QStringLiteral("Ei ryhmää"));
  EXPECT_EQ(r.groups[1].customers, 2);

  const Report printed = BuildCardCountReport(*db_, today);
  EXPECT_EQ(printed.title, QStringLiteral("Tilastomääristä"));
  EXPECT_EQ(printed.rows.size(), kPlaceCounts + 1 + 2);
  EXPECT_EQ(printed.rows[1][3].toString(), QStringLiteral("50,0 %")) << "valid places of all";
}

PORVALI_DB_ENGINES(CardCountTest);

// ---- card report and card history ----

class CardReportTest : public CardCountTest {
 protected:
  QStringList cardsIn(const Report &r) {
    QStringList out;
    for (const Cells &row : r.rows)
      if (!row[0].toString().isEmpty()) out << row[0].toString();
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

TEST_P(CardReportTest, EveryRightIsEitherValidOrExpired) {
  customer("1", "Aalto Anna", "", 0.03);
  customer("5", "Yritys Oy");
  card("A", "1");
  right("A", 1, today.addMonths(-1), today);  // ends today: valid today
  card("B", "1", "5");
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
  EXPECT_EQ(r.totals[2].toString(), QStringLiteral("Kortteja yhteensä: 6 kpl."));
  bool sawMissing = false, sawUnknown = false;
  for (const Cells &row : r.rows) {
    sawMissing |= row[2].toString() == QStringLiteral("*** Asiakasnumero puuttuu ***");
    sawUnknown |= row[2].toString() == QStringLiteral("*** Asiakasta ei löydy ***");
  }
  EXPECT_TRUE(sawMissing);
  EXPECT_TRUE(sawUnknown);
}

TEST_P(CardReportTest, HistorySelectionsAndTheirTotals) {
  customer("1", "Aalto Anna");
  auto change = [&](const char *cardNo, const QString &asNo, const QDate &day, const QTime &time, double price) {
    add("KOSEU", {{"KorttiLyh", cardNo}, {"Paikka", "SALI"}, {"AsNo", KeyNumber(asNo)}, {"Pvm", day}, {"Aika", time},
                  {"Tyyppi", 2}, {"Jaljella", 10}, {"EdelJaljella", 0}, {"Hinta", price}, {"Tunnus", "admin"}});
  };
  change("A", "1", today, QTime(23, 59, 30), 12.5);
  change("A", "1", today.addDays(-3), QTime(10, 0), 0.1);
  change("B", "2", today, QTime(9, 0), 0.2);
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
  EXPECT_EQ(day.rows[1][3].toString(), QStringLiteral("1 Aalto Anna"));
  EXPECT_EQ(day.rows[1][7].toString(), QStringLiteral("Määrä"));

  EXPECT_EQ(run(HistorySelection::Card, "A", {}, today.addDays(-7)).rows.size(), 2);
  EXPECT_EQ(run(HistorySelection::Customer, {}, "2", today.addDays(-7)).rows.size(), 1);
  EXPECT_EQ(run(HistorySelection::Customer, "A", "2", today.addDays(-7)).rows.size(), 0)
      << "a card left in the field also filters the other selections";
  EXPECT_EQ(run(HistorySelection::Period, {}, {}, QDate()).rows.size(), 3) << "no dates: every row";
}

PORVALI_DB_ENGINES(CardReportTest);

}  // namespace
