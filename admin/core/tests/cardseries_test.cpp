// Card series on both engines: making a series with rights and history,
// rewriting only valid rights, extending valid period rights, and stopping.
#include "cardseries.h"

#include "clock.h"
#include "dbfixture.h"
#include "ini.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::admin;
using namespace porvali::db;
using namespace porvali::db::test;

// The proposed prefix is the site's own company number unless the site has
// universal cards of its own.
TEST(CardSeriesPrefix, UniversalOnlyOnASiteWithUniversalCards) {
  const struct {
    const char *ini, *prefix;
  } cases[] = {
      {"[Defaults]\r\nCompanyNumbers=1234\r\n", "1234"},
      {"[Defaults]\r\nCompanyNumbers=1234\r\nUniCardCompanyNumber=4321\r\n", "774321"},
      {"[Defaults]\r\nCompanyNumbers=1234\r\nUniCardOnly=Yes\r\n", "771234"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ini);
    QTemporaryDir dir;
    QFile f(dir.filePath("Porvali.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.ini);
    f.close();
    EXPECT_EQ(CardSeries::defaultPrefix(CardNumberSettings::read(IniStore(f.fileName()))), QString::fromLatin1(c.prefix));
  }
}

// Runs each test with the clock fixed at 10 March 2026 and company 1234. No cards or rights are
// stored beforehand; a test adds the rights it needs through putRight and checks the tables after
// define or extend.
class CardSeriesTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0)));
    numbers_.companyNumber = QStringLiteral("1234");
  }
  void TearDown() override {
    Clock::reset();
    DbTest::TearDown();
  }
  CardSeries series(bool saveData = false) { return CardSeries(*db_, numbers_, saveData, -1, QStringLiteral("anna")); }
  // A year-long right of type 1 at KUNTO. First and last stay text as typed, so a test can pass
  // something that is no number.
  SeriesDefinition definition(const char *first, const char *last) {
    SeriesDefinition d;
    d.place = QStringLiteral("KUNTO");
    d.type = 1;
    d.from = QDate(2026, 1, 1);
    d.until = QDate(2026, 12, 31);
    d.timeGroup = QStringLiteral("AINA");
    d.first = QString::fromLatin1(first);
    d.last = QString::fromLatin1(last);
    d.prefix = QStringLiteral("1234");
    return d;
  }
  // Writes a right without its card. It starts in 2025, and an invalid until leaves the end date
  // unset.
  void putRight(const QString &shortNo, int type, QDate until, int count = 0, int used = 0) {
    Table t(*db_, "KORTTIPA");
    Row r = t.newRow();
    r.set("KorttiLyh", shortNo).set("Paikka", "KUNTO").set("Tyyppi", type).set("AikaRyhma", "AINA");
    r.set("KayntiLkm", count).set("KaytyLkm", used).set("VoimAlkaen", QDate(2025, 1, 1));
    if (until.isValid()) r.set("VoimAsti", until);
    t.append(r);
  }
  Row right(const QString &shortNo) { return *Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {shortNo, "KUNTO"}); }
  CardNumberSettings numbers_;
};

TEST_P(CardSeriesTest, MakesTheSeriesWithRightsAndHistory) {
  CardSeries s = series(true);
  const SeriesResult r = s.define(definition("1", "3"));
  EXPECT_EQ(r.cards, 3);
  EXPECT_EQ(r.rights, 3);
  const QList<Row> cards = Table(*db_, "KORTTI").range("KorttiLyh", {}, {});
  ASSERT_EQ(cards.size(), 3);
  for (int i = 0; i < 3; ++i) {
    // One digit fits after the three zeros, so the pattern holds for numbers 1 to 9.
    const QString shortNo = QStringLiteral("1234/000%1").arg(i + 1);
    EXPECT_EQ(cards[i].text("KorttiLyh"), shortNo);
    EXPECT_EQ(cards[i].text("KorttiNro"), "A" + shortNo);
    EXPECT_EQ(cards[i].text("AsNo"), storedNumber(QString::number(i + 1)));  // the number itself
    EXPECT_EQ(right(shortNo).date("VoimAsti"), QDate(2026, 12, 31));
    EXPECT_EQ(right(shortNo).toInt("UusintaAika"), -1);
  }
  const QList<Row> h = Table(*db_, "KOSEU").range("KorttiLyh;Pvm;Aika", {}, {});
  ASSERT_EQ(h.size(), 3);
  EXPECT_EQ(h[0].text("Huom"), "KorttiSarja");
  EXPECT_EQ(h[0].text("Tunnus"), "anna");
  // Copies appear because the series was made with saveData on.
  EXPECT_EQ(Table(*db_, "ZNetKo").count(), 3);
  EXPECT_EQ(Table(*db_, "ZNetKoPa").count(), 3);
  // A series whose first number is no number does nothing.
  EXPECT_EQ(s.define(definition("x", "3")).numbers, 0);
}

TEST_P(CardSeriesTest, OnlyValidRewritesValidRightsOfTheSameTypeAndMakesNothing) {
  putRight("1234/0001", 1, QDate(2026, 3, 10));  // valid through today
  putRight("1234/0002", 1, QDate(2026, 3, 9));   // expired
  putRight("1234/0003", 2, {}, 10, 2);           // another type
  // Covers five numbers, of which the last two have no right; onlyValid must neither create them
  // nor touch the expired one or the one of type 2.
  SeriesDefinition d = definition("1", "5");
  d.onlyValid = true;
  const SeriesResult r = series().define(d);
  EXPECT_EQ(r.cards, 0);
  EXPECT_EQ(r.rights, 1);
  EXPECT_EQ(right("1234/0001").date("VoimAsti"), QDate(2026, 12, 31));
  EXPECT_EQ(right("1234/0002").date("VoimAsti"), QDate(2026, 3, 9));
  EXPECT_EQ(right("1234/0003").toInt("KayntiLkm"), 10);
  EXPECT_EQ(Table(*db_, "KORTTIPA").count(), 3);
  EXPECT_EQ(Table(*db_, "KORTTI").count(), 0);
}

TEST_P(CardSeriesTest, ExtendTouchesOnlyValidPeriodRightsAndNeverShortens) {
  putRight("1234/0001", 1, QDate(2026, 3, 10));  // ends today: still valid
  putRight("1234/0002", 1, QDate(2026, 3, 9));   // expired
  putRight("1234/0003", 2, QDate(2026, 5, 1), 10, 2);
  putRight("1234/0004", 1, QDate(2027, 1, 31));  // already longer
  putRight("1234/0005", 1, {});
  CardSeries s = series();
  s.batchSize = 2;                                   // several batches
  EXPECT_EQ(s.extend(QDate(2026, 3, 9)).rights, 0);  // a new end before today does nothing
  const SeriesResult r = s.extend(QDate(2026, 12, 31));
  EXPECT_EQ(r.rights, 1);
  EXPECT_EQ(r.numbers, 5);
  EXPECT_EQ(right("1234/0001").date("VoimAsti"), QDate(2026, 12, 31));
  EXPECT_EQ(right("1234/0001").date("Muutettu"), QDate(2026, 3, 10));
  EXPECT_EQ(right("1234/0002").date("VoimAsti"), QDate(2026, 3, 9));
  EXPECT_EQ(right("1234/0003").date("VoimAsti"), QDate(2026, 5, 1));
  EXPECT_EQ(right("1234/0004").date("VoimAsti"), QDate(2027, 1, 31));
  const QList<Row> h = Table(*db_, "KOSEU").range("KorttiLyh;Pvm;Aika", {}, {});
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].date("EdelAsti"), QDate(2026, 3, 10));
  EXPECT_EQ(h[0].date("VoimAsti"), QDate(2026, 12, 31));
  EXPECT_EQ(h[0].date("VoimAlkaen"), QDate(2025, 1, 1));
  EXPECT_EQ(Table(*db_, "ZNetKoPa").count(), 0);
}

TEST_P(CardSeriesTest, AStopLeavesTheRestAsItWas) {
  CardSeries s = series();
  s.batchSize = 10;
  int calls = 0;
  // The callback answers true three times and false on the fourth call, which ends the run at
  // three batches of ten, 30 cards out of 100.
  const SeriesResult r = s.define(definition("1", "100"), [&](int) { return ++calls <= 3; });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.cards, 30);  // three whole batches, nothing of the fourth
  EXPECT_EQ(Table(*db_, "KORTTI").count(), 30);
  EXPECT_EQ(Table(*db_, "KORTTIPA").count(), 30);
  EXPECT_EQ(Table(*db_, "KOSEU").count(), 30);
}

// A door visit that writes a right between the series reading and writing it:
// the right is read again and written whole; a right that keeps changing is
// reported and keeps its values, and no history row claims a change.
TEST_P(CardSeriesTest, ARightChangedByTheDoorMeanwhileIsReadAgainOrReported) {
  putRight("1234/0001", 2, QDate(2026, 12, 31), 10, 4);
  putRight("1234/0002", 2, QDate(2026, 12, 31), 10, 4);
  const auto doorVisit = [&](const QString &shortNo) {
    db_->execute("UPDATE KORTTIPA SET KaytyLkm = KaytyLkm + 1 WHERE KorttiLyh = ?", {shortNo});
  };
  SeriesDefinition d = definition("1", "2");
  d.type = 2;
  d.count = 20;
  CardSeries s = series();
  int visitsAtTheFirst = 0;
  s.beforeRightWrite = [&](const QString &shortNo) {
    if (shortNo == "1234/0001" && visitsAtTheFirst++ == 0) doorVisit(shortNo);  // once: the retry passes
    if (shortNo == "1234/0002") doorVisit(shortNo);                             // every time: a conflict
  };
  const SeriesResult r = s.define(d);
  EXPECT_EQ(r.rights, 1);
  EXPECT_EQ(r.conflicts, QStringList{"1234/0002"});

  EXPECT_EQ(right("1234/0001").toInt("KayntiLkm"), 20);
  EXPECT_EQ(right("1234/0001").toInt("KaytyLkm"), 0);
  const Row kept = right("1234/0002");
  EXPECT_EQ(kept.toInt("KayntiLkm"), 10);  // as the door left it
  EXPECT_EQ(kept.toInt("KaytyLkm"), 4 + CardSeries::kRightWriteAttempts);
  const QList<Row> h = Table(*db_, "KOSEU").range("KorttiLyh;Pvm;Aika", {}, {});
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].text("KorttiLyh"), "1234/0001");
  EXPECT_EQ(h[0].toInt("EdelJaljella"), 5);  // 10 bought, 5 used after the door's visit
}

// Without this instantiation the TEST_P cases above would not run on either engine.
PORVALI_DB_ENGINES(CardSeriesTest);
