// Reservations at the door on both database engines: the season rule, shift
// look-up, quick lines, and using or making reservations.
#include <QDateTime>

#include "clock.h"
#include "dbfixture.h"
#include "reservations.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// Wednesday of ISO week 40.
const QDateTime kNow(QDate(2024, 10, 2), QTime(10, 0, 0));
// The helpers store their rows under this season unless told otherwise, so a look-up with another
// year must find nothing.
const QString kSeason = QStringLiteral("2024");

// Holder 1001 of company 500. Tests vary AsNo and KorttiLyh of the rows against these values to
// reach each branch of belongsToCard.
const CardHolder kCard{QStringLiteral("1001"), QStringLiteral("500"), QStringLiteral("500/0001"),
                       QStringLiteral("0000000005000001")};

}  // namespace

// Base of the database tests. Its helpers write rows straight into the tables, without going
// through Reservations, so that a test checks the class against data it did not produce itself.
class ReservationDb : public DbTest {
 protected:
  // A skip in the base SetUp only returns from that function, so it must be asked for here before
  // db_ is used. The clock is fixed because windows, shift ends and use times are compared
  // exactly.
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    Clock::setFixed(kNow);
    res_ = std::make_unique<Reservations>(*db_, [this](const QString &line) { log_ << line; });
    addCustomer("1001", "Meikäläinen Matti", "040123");
    addCustomer("500", "Firma Oy", "09555");
  }
  // res_ holds a reference to the database and must go before the base class tears that down. The
  // clock is reset so that the fixed time does not leak into other tests.
  void TearDown() override {
    Clock::reset();
    res_.reset();
    DbTest::TearDown();
  }

  // The number is stored in padded form, as holderInfo searches for it that way.
  void addCustomer(const QString &asNo, const QString &name, const QString &phone) {
    Table t(*db_, "ASIAKAS");
    Row r = t.newRow();
    r.set("AsNo", storedNumber(asNo)).set("AsNimi", name).set("PuhNo", phone);
    t.append(r);
  }
  // `needed` above 0 turns on counting per field, and `required` makes quick lines drop the shift
  // for a card without a reservation.
  void addResource(const QString &resNo, const QString &place, int needed = 0, bool required = false,
                   const QString &product = "SALI") {
    Table t(*db_, "VARESNIMI");
    Row r = t.newRow();
    r.set("ResNo", resNo).set("ResNimi", "Sali " + resNo).set("ResPaikka", place).set("ResNeeded", needed);
    r.set("ResTuote", product).set("ResVarOltava", required);
    t.append(r);
  }
  // The factor is a QVariant so that a test can leave it null and see the default price factor
  // stay.
  void addActivity(const QString &code, const QString &place, const QString &product, QVariant factor) {
    Table t(*db_, "VALAJI");
    Row r = t.newRow();
    r.set("Koodi", code).set("Selite", "Laji " + code).set("Paikka", place).set("Tuote", product);
    r.set("Hintakerroin", factor);
    t.append(r);
  }
  // A shift of `minutes` starting `startSecs` from now.
  void addShift(const QString &no, const QString &seq, const QString &resNo, qint64 startSecs, int minutes, int capacity,
                const QString &activity = "", const QString &type = "", const QString &season = kSeason) {
    Table t(*db_, "VAVUORO");
    Row r = t.newRow();
    r.set("Kausi", season).set("VuoroNo", storedNumber(no, 5)).set("VuoroNoSeq", storedNumber(seq, 5));
    // Kesto is a time of day used as a length, so `minutes` must stay below 1440; QTime would wrap
    // round at midnight. A negative startSecs gives a shift that has already started.
    r.set("ResNo", resNo).set("VuoroAika", kNow.addSecs(startSecs)).set("Kesto", QTime(0, 0).addSecs(minutes * 60));
    r.set("Maara", capacity).set("Laji", activity).set("Tyyppi", type);
    t.append(r);
  }
  // The sequence is fixed at 1, so these rows belong to references ending in "*1". The shift
  // itself need not exist. An empty asNo stays empty and is not padded.
  void addReservation(const QString &no, int jno, const QString &asNo, const QString &shortNo, int status, int noShow = 0,
                      const QString &field = "", const QString &name = "") {
    Table t(*db_, "VAVARAUS");
    Row r = t.newRow();
    r.set("Kausi", kSeason).set("VuoroNo", storedNumber(no, 5)).set("VuoroNoSeq", storedNumber("1", 5));
    r.set("Jno", jno).set("AsNo", asNo.isEmpty() ? QString() : storedNumber(asNo)).set("KorttiLyh", shortNo);
    r.set("Status", status).set("Saapumatta", noShow).set("Huom", field).set("AsNimi", name);
    t.append(r);
  }
  // Before and after are minutes around the start of a shift, stored as times of day like the
  // shift's length.
  void addQuickLine(const QString &node, const QString &resNo, int order, int beforeMin, int afterMin,
                    bool untilEnd = false) {
    Table t(*db_, "VAPIKA");
    Row r = t.newRow();
    r.set("Node", node).set("ResNo", resNo).set("Jarjestys", order);
    r.set("AikaEnnen", QTime(0, 0).addSecs(beforeMin * 60)).set("AikaJalkeen", QTime(0, 0).addSecs(afterMin * 60));
    r.set("AikaVuoronLoppuun", untilEnd);
    t.append(r);
  }
  void addWebCode(const QString &resNo, const QString &code, int number) {
    Table t(*db_, "WEBKOODI");
    Row r = t.newRow();
    r.set("ResNo", resNo).set("WebKoodi", code).set("WebNumero", number);
    t.append(r);
  }
  // Rows come back by Jno, so the tests can pick them by index and take the last one as the
  // newest.
  QList<Row> reservationsOf(const QString &no) {
    return Table(*db_, "VAVARAUS")
        .rowsWithKey("Kausi;VuoroNo;VuoroNoSeq;Jno", {kSeason, storedNumber(no, 5), storedNumber("1", 5)});
  }
  // Returns the values even when the shift was not found, which lets `use` try unknown shifts too.
  ShiftValues shift(const QString &reference) { return res_->FindShift(kSeason, reference); }

  struct Outcome {
    UseResult result;
    int code = 0;
    QChar mark = QLatin1Char('*');  // as the card decision shows it
  };
  // Runs FindShift and UseReservation one after the other, with no code left by the validity
  // rules. The code FindShift sets is not passed on. `keyedResource` matters only for finding the
  // field code.
  Outcome use(const QString &reference, int cardType = 1, bool reserveOnly = false, ReservationLimits limits = {},
              int fieldNumber = 0, const CardHolder &card = kCard, const QString &keyedResource = "R1") {
    Outcome o;
    o.result = res_->UseReservation(shift(reference), card, keyedResource, fieldNumber, cardType, reserveOnly, limits);
    o.code = o.result.code;
    if (o.result.markV) o.mark = QLatin1Char('V');
    return o;
  }

  std::unique_ptr<Reservations> res_;
  QStringList log_;
};

// ---- Season rule ----

TEST(SeasonOfShift, NumbersBelowTheWeekBelongToNextYear) {
  // Week 2 shows the other side of the rule: 12 is not below 2, so the same reference stays in the
  // current year. Blanks before the number are ignored.
  struct Case {
    const char *reference;
    QDate date;
    const char *season;
  } cases[] = {
      {"12*1", QDate(2024, 10, 2), "2025"},                                           // week 40
      {"45*1", QDate(2024, 10, 2), "2024"},   {"40*3", QDate(2024, 10, 2), "2024"},   // the week itself is not smaller
      {"  12*1", QDate(2024, 10, 2), "2025"}, {"abc*1", QDate(2024, 10, 2), "2025"},  // not a number counts as 1
      {"12*1", QDate(2024, 1, 10), "2024"},                                           // week 2
  };
  for (const Case &c : cases)
    EXPECT_EQ(Reservations::SeasonOfShift(c.reference, c.date), c.season)
        << c.reference << " " << c.date.toString().toStdString();
}

// ---- FindShift ----

class FindShiftTest : public ReservationDb {};

// The activity has a place, a product and a factor of its own, so each replaces the resource's
// value, while the old place moves to movedPlace. The short reference "12*1" finds the row only
// because FindShift pads both parts.
TEST_P(FindShiftTest, PaddedLookupWithActivityReplacingPlaceAndProduct) {
  addResource("R1", "SALI1", 2, false, "TUOTE1");
  addActivity("JOOGA", "JOOG", "TUOTE2", 80.0);
  addShift("12", "1", "R1", 3600, 90, 10, "JOOGA", "A");
  const ShiftValues v = res_->FindShift(kSeason, "12*1");
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.resource, "R1");
  EXPECT_EQ(v.activity, "JOOGA");
  EXPECT_EQ(v.place, "JOOG");
  EXPECT_EQ(v.movedPlace, "SALI1");
  EXPECT_EQ(v.product, "TUOTE2");
  EXPECT_DOUBLE_EQ(v.priceFactor, 80.0);
  EXPECT_TRUE(v.typeA);
  EXPECT_EQ(v.neededPerField, 2);
  EXPECT_EQ(v.capacity, 10);
  EXPECT_EQ(v.resourceName, "Sali R1");
  EXPECT_EQ(v.timeText, "02.10.2024 11:00-12:30");
  EXPECT_EQ(v.start, kNow.addSecs(3600));
}

// An activity with empty fields must change nothing. The shift starts right now and is found,
// since only its end is compared with the clock.
TEST_P(FindShiftTest, ResourceValuesStayWhenTheActivityHasNone) {
  addResource("R1", "", 0, false, "TUOTE1");
  addActivity("VAPAA", "", "", QVariant());
  addShift("7", "2", "R1", 0, 60, 5, "VAPAA", "A");
  const ShiftValues v = res_->FindShift(kSeason, "7*2");
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.place, "");
  EXPECT_EQ(v.movedPlace, "");
  EXPECT_EQ(v.product, "TUOTE1");
  EXPECT_DOUBLE_EQ(v.priceFactor, 100.0);
  EXPECT_FALSE(v.typeA);  // type A needs a place
}

// Covers the ways not to be found, which differ in their code: 11 for an unknown shift, 12 for one
// that is over, and 0 when the resource or the star is missing.
TEST_P(FindShiftTest, MissingOverAndMalformedShifts) {
  addResource("R1", "SALI1");
  addShift("12", "1", "R1", -7200, 60, 10);  // ended an hour ago
  addShift("13", "1", "R9", 3600, 60, 10);   // resource not in the register

  const ShiftValues missing = res_->FindShift(kSeason, "99*1");
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.code, 11);

  const ShiftValues over = res_->FindShift(kSeason, "12*1");
  EXPECT_FALSE(over.found);
  EXPECT_EQ(over.code, 12);
  EXPECT_EQ(over.capacity, 10);  // kept, so an existing reservation can still be used

  struct Case {
    QString season;
    const char *reference;
    int code;
  };
  // "2025" uses a reference that exists in 2024, which proves that the season is part of the key.
  for (const Case &c : {Case{kSeason, "13*1", 0}, Case{kSeason, "12", 0}, Case{"2025", "12*1", 11}}) {
    const ShiftValues v = res_->FindShift(c.season, c.reference);
    EXPECT_FALSE(v.found) << c.season.toStdString() << " " << c.reference;
    EXPECT_EQ(v.code, c.code) << c.season.toStdString() << " " << c.reference;
  }
}

// ---- Quick lines ----

class QuickLineTest : public ReservationDb {};

// The lines are added in reverse, so the result depends on Jarjestys and not on the order of
// insertion. The window from 09:50 to 10:15 misses R1's shift at 11:00 and takes R2's at 10:10.
// The exact log also shows that node 1H's line was not tried.
TEST_P(QuickLineTest, TriesTheNodesLinesInOrderAndLogsTheWindow) {
  addResource("R1", "SALI1");
  addResource("R2", "SALI2");
  addQuickLine("1G", "R2", 2, 15, 10);
  addQuickLine("1G", "R1", 1, 15, 10);
  addQuickLine("1H", "R1", 1, 15, 10);
  addShift("8", "1", "R1", 3600, 60, 10);     // too far ahead for R1's window
  addShift("7", "2", "R2", 10 * 60, 60, 10);  // starts in 10 minutes
  EXPECT_EQ(res_->QuickLineShift("1G", "", kCard), "7*2");
  EXPECT_EQ(log_, QStringList({"Pikalinja, Resurssi=R1 Aika=02.10.2024 09:50:00-02.10.2024 10:15:00",
                               "Pikalinja, Resurssi=R1 Vuoro=",
                               "Pikalinja, Resurssi=R2 Aika=02.10.2024 09:50:00-02.10.2024 10:15:00",
                               "Pikalinja, Resurssi=R2 Vuoro=7*2"}));
}

// The shift began at 09:00, before the window opens at 09:50, so it is not taken although it ends
// only now. The two empty answers differ from "0*0" in that no line existed to try.
TEST_P(QuickLineTest, NoRunningShiftGivesZeroReferenceAndNoLinesNothing) {
  addResource("R1", "SALI1");
  addQuickLine("1G", "R1", 1, 15, 10);
  addShift("8", "1", "R1", -3600, 60, 10);  // started an hour ago
  EXPECT_EQ(res_->QuickLineShift("1G", "", kCard), "0*0");
  EXPECT_EQ(res_->QuickLineShift("1X", "", kCard), "");
  // A keyed resource takes that resource's lines from any node.
  EXPECT_EQ(res_->QuickLineShift("1X", "R1", kCard), "0*0");
  EXPECT_EQ(res_->QuickLineShift("1G", "R7", kCard), "");
}

// With 45 minutes after, the window opens at 09:15 and holds both shifts: 5 ran from 09:20 to
// 09:50, and 6 runs from 09:40 to 10:40. The flag makes the search pass the ended one and go on.
TEST_P(QuickLineTest, UntilTheEndTakesTheShiftStillRunning) {
  addResource("R1", "SALI1");
  addShift("5", "1", "R1", -40 * 60, 30, 10);  // ended ten minutes ago
  addShift("6", "1", "R1", -20 * 60, 60, 10);  // running
  addQuickLine("1G", "R1", 1, 15, 45, true);
  EXPECT_EQ(res_->QuickLineShift("1G", "", kCard), "6*1");

  // Without the flag the first shift of the window is taken.
  Table(*db_, "VAPIKA").empty();
  addQuickLine("1G", "R1", 1, 15, 45, false);
  EXPECT_EQ(res_->QuickLineShift("1G", "", kCard), "5*1");
}

// The shift starts at 10:20. Fifteen minutes before reaches 10:15 and misses it; thirty reaches
// 10:30 and takes it. The flag does not let anyone in earlier than the line allows.
TEST_P(QuickLineTest, UntilTheEndAdmitsFromBeforeTheStart) {
  addResource("R1", "SALI1");
  addShift("5", "1", "R1", 20 * 60, 60, 10);  // starts in 20 minutes
  addQuickLine("1G", "R1", 1, 15, 0, true);
  addQuickLine("1H", "R1", 1, 30, 0, true);
  EXPECT_EQ(res_->QuickLineShift("1G", "", kCard), "0*0");  // outside the window
  EXPECT_EQ(res_->QuickLineShift("1H", "", kCard), "5*1");
}

// R2 asks for no reservation and stands second, so "4*1" means that the shift on R1 was found and
// then dropped. Each case changes only the owner or the card of the single row on R1.
TEST_P(QuickLineTest, ReservationRequiredDropsTheShiftOfACardWithoutOne) {
  addResource("R1", "SALI1", 0, true);
  addResource("R2", "SALI2");
  addShift("3", "1", "R1", 0, 60, 10);
  addShift("4", "1", "R2", 0, 60, 10);
  addQuickLine("1G", "R1", 1, 15, 10);
  addQuickLine("1G", "R2", 2, 15, 10);
  // Has no company, so its empty yrNo meets an empty AsNo. Two empty numbers must not match, or an
  // anonymous row would admit this card.
  const CardHolder noCompany{"1001", "", "0/0001", "0000000000000001"};
  struct Case {
    const char *asNo, *shortNo;
    CardHolder card;
    const char *expected;
  } cases[] = {
      {"1001", "", kCard, "3*1"},          // the holder's own
      {"500", "", kCard, "3*1"},           // the company's, for any employee
      {"500", "500/0001", kCard, "3*1"},   // the company's, for this card
      {"500", "500/0002", kCard, "4*1"},   // the company's, for another card
      {"2002", "500/0001", kCard, "3*1"},  // tied to this card
      {"2002", "", kCard, "4*1"},          // someone else's
      {"", "", noCompany, "4*1"},          // an anonymous row belongs to nobody
      {nullptr, nullptr, kCard, "4*1"},    // no reservation at all
  };
  for (const Case &c : cases) {
    Table(*db_, "VAVARAUS").empty();
    // A null asNo stands for the case with no row at all, which is not the same as a row with an
    // empty customer.
    if (c.asNo) addReservation("3", 1, c.asNo, c.shortNo, 0);
    EXPECT_EQ(res_->QuickLineShift("1G", "", c.card), QString(c.expected))
        << (c.asNo ? c.asNo : "-") << " " << (c.shortNo ? c.shortNo : "-");
  }
}

// ---- Using an existing reservation ----

class UseTest : public ReservationDb {
 protected:
  // Each test starts with shift 12*1, from 11:00 to 12:00 with ten places and no counting per
  // field, and with no reservations.
  void SetUp() override {
    ReservationDb::SetUp();
    if (IsSkipped()) return;
    addResource("R1", "SALI1");
    addShift("12", "1", "R1", 3600, 60, 10);
  }
};

// The own row stands between two others, so the test sees that the right one is changed. The
// position is 2 because the walk stops at the used row and the third is not counted.
TEST_P(UseTest, OwnReservationIsMarkedUsed) {
  addReservation("12", 1, "2002", "", 0);
  addReservation("12", 2, "1001", "", 0);
  addReservation("12", 3, "2003", "", 0);
  const Outcome o = use("12*1", 2);
  EXPECT_TRUE(o.result.used);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.mark, '*');
  EXPECT_EQ(o.result.holderName, "Meikäläinen Matti");
  EXPECT_EQ(o.result.position, 2);  // second of the active reservations
  const QList<Row> rows = reservationsOf("12");
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[1].toInt("Status"), 1);
  EXPECT_EQ(rows[1].dateTime("Kaytettyaika"), kNow);
  EXPECT_EQ(rows[1].toInt("KoTyyppi"), 2);
  EXPECT_EQ(rows[1].text("KorttiLyh"), "500/0001");
  EXPECT_EQ(rows[0].toInt("Status"), 0);
  EXPECT_TRUE(log_.contains("Varaus käytetty!"));
}

// The same customer and shift with different states of the row. Codes 13 and 14 keep the mark "*",
// as neither refusal sets markV.
TEST_P(UseTest, StatusDecidesWhetherTheReservationCanBeUsed) {
  struct Case {
    int status;
    bool reserveOnly;
    bool used;
    int code;
    int statusAfter;
  } cases[] = {
      {0, false, true, 0, 1},   {3, false, true, 0, 1},   // may be used like a new one
      {1, false, false, 14, 1},                           // already used: no "V"
      {4, false, false, 14, 4}, {0, true, false, 13, 0},  // reserve-only sub-station: already reserved
  };
  for (const Case &c : cases) {
    Table(*db_, "VAVARAUS").empty();
    addReservation("12", 1, "1001", "", c.status);
    const Outcome o = use("12*1", 2, c.reserveOnly);
    EXPECT_EQ(o.result.used, c.used) << c.status;
    EXPECT_EQ(o.code, c.code) << c.status;
    EXPECT_EQ(o.mark, '*') << c.status;
    const QList<Row> rows = reservationsOf("12");
    ASSERT_EQ(rows.size(), 1) << c.status;  // never a second row for the same customer
    EXPECT_EQ(rows[0].toInt("Status"), c.statusAfter) << c.status;
  }
}

// The row starts without a card. Using it adds the employee's name after the company's and ties
// the row to the card, while AsNo stays the company's.
TEST_P(UseTest, CompanyReservationTakesTheEmployeesNameAndCard) {
  addReservation("12", 1, "500", "", 0, 0, "", "Firma Oy");
  const Outcome o = use("12*1");
  ASSERT_TRUE(o.result.used);
  const Row row = reservationsOf("12").at(0);
  EXPECT_EQ(row.text("AsNimi"), "Firma Oy/Meikäläinen Matti");
  EXPECT_EQ(row.text("KorttiLyh"), "500/0001");
  EXPECT_EQ(row.text("AsNo"), storedNumber("500"));
}

// The no-show row is not in the count of arrivals, so nine others leave one place of ten and ten
// leave none. The refusal must leave the row as it was, still marked absent and unused.
TEST_P(UseTest, NoShowTakesAPlaceOnlyWhenOneIsFree) {
  // Capacity 10: nine others arrived, then ten.
  for (int others : {9, 10}) {
    Table(*db_, "VAVARAUS").empty();
    log_.clear();
    for (int i = 0; i < others; ++i) addReservation("12", i + 1, QString::number(3000 + i), "", 1);
    addReservation("12", others + 1, "1001", "", 0, 1);
    const Outcome o = use("12*1", 2);
    const Row mine = reservationsOf("12").last();
    if (others == 9) {
      EXPECT_TRUE(o.result.used);
      EXPECT_EQ(o.code, 0);
      EXPECT_EQ(mine.toInt("Saapumatta"), 0);
      EXPECT_EQ(mine.toInt("Status"), 1);
    } else {
      EXPECT_FALSE(o.result.used);
      EXPECT_EQ(o.code, 15);
      EXPECT_EQ(o.mark, 'V');
      EXPECT_TRUE(log_.contains("Varaus saapumatta, vuoro täynnä!"));
      EXPECT_EQ(mine.toInt("Saapumatta"), 1);
      EXPECT_EQ(mine.toInt("Status"), 0);
    }
  }
}

// The shift ran from 08:00 to 09:00. FindShift reports 12 but still fills the capacity, and
// without that even this row would be refused with 15.
TEST_P(UseTest, OverShiftStillUsesTheReservation) {
  addShift("11", "1", "R1", -7200, 60, 10);
  addReservation("11", 1, "1001", "", 0);
  const ShiftValues over = res_->FindShift(kSeason, "11*1");
  ASSERT_EQ(over.code, 12);
  // The validity rules set the code again (0) before the reservation is used.
  const UseResult r = res_->UseReservation(over, kCard, "R1", 0, 1, false, {});
  EXPECT_TRUE(r.used);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(r.markV);
}

// A re-entry keeps the code the validity rules left: its own reservation is
// used, but no new one is made for it.
TEST_P(UseTest, CodeFromTheRulesStopsANewReservationOnly) {
  addShift("11", "1", "R1", 3600, 60, 10);
  addReservation("11", 1, "1001", "", 0);
  // Stands for a decision code other than 0. UseReservation hands it back unchanged whether or not
  // a row was used.
  const int reentry = 2;
  const UseResult own = res_->UseReservation(shift("11*1"), kCard, "R1", 0, 1, false, {}, reentry);
  EXPECT_TRUE(own.used);
  EXPECT_EQ(own.code, reentry);
  const UseResult none = res_->UseReservation(shift("12*1"), kCard, "R1", 0, 1, false, {}, reentry);
  EXPECT_FALSE(none.used);
  EXPECT_EQ(none.code, reentry);
  EXPECT_TRUE(reservationsOf("12").isEmpty());
}

// ---- Making a new reservation ----

TEST_P(UseTest, NewReservationWhenThereIsRoom) {
  addReservation("12", 4, "2002", "", 1);
  const Outcome o = use("12*1", 1);
  EXPECT_TRUE(o.result.used);
  EXPECT_EQ(o.code, 16);
  EXPECT_EQ(o.result.position, 2);
  EXPECT_TRUE(log_.contains("Uusi varaus tehty!"));
  const QList<Row> rows = reservationsOf("12");
  ASSERT_EQ(rows.size(), 2);
  const Row &made = rows[1];
  EXPECT_EQ(made.toInt("Jno"), 5);
  EXPECT_EQ(made.text("Kausi"), kSeason);
  // Numbers are stored right-aligned in five places, and the row must carry that form for later
  // look-ups to find it.
  EXPECT_EQ(made.text("VuoroNo"), "   12");
  EXPECT_EQ(made.text("VuoroNoSeq"), "    1");
  EXPECT_EQ(made.text("AsNo"), storedNumber("1001"));
  EXPECT_EQ(made.text("AsNimi"), "Meikäläinen Matti");
  EXPECT_EQ(made.text("PuhNo"), "040123");
  EXPECT_EQ(made.text("KorttiLyh"), "500/0001");
  EXPECT_EQ(made.toInt("Status"), 1);
  EXPECT_EQ(made.toInt("KoTyyppi"), 1);
  EXPECT_EQ(made.dateTime("Kaytettyaika"), kNow);
  EXPECT_EQ(made.dateTime("Varausaika"), kNow);
  EXPECT_EQ(made.dateTime("AikaLeima"), kNow);
}

// A holder missing from the customer register still gets a reservation; only the name falls back
// to a fixed text, in the result and in the row alike.
TEST_P(UseTest, UnknownHolderIsEiTiedossa) {
  const CardHolder stranger{"7777", "", "0/0777", "0000000000000777"};
  const Outcome o = use("12*1", 1, false, {}, 0, stranger);
  EXPECT_EQ(o.code, 16);
  EXPECT_EQ(o.result.holderName, "Ei tiedossa");
  EXPECT_EQ(reservationsOf("12").at(0).text("AsNimi"), "Ei tiedossa");
}

// Ten rows with status 0 and 1 in turn are all active and fill the ten places. The other two must
// not count, and the total of 12 afterwards shows that the refusal wrote nothing.
TEST_P(UseTest, FullShiftRefusesANewCustomer) {
  for (int i = 0; i < 10; ++i) addReservation("12", i + 1, QString::number(3000 + i), "", i % 2);
  addReservation("12", 11, "4000", "", 4);     // field full: not active
  addReservation("12", 12, "4001", "", 0, 1);  // not arrived: not active
  const Outcome o = use("12*1");
  EXPECT_FALSE(o.result.used);
  EXPECT_EQ(o.code, 15);
  EXPECT_EQ(reservationsOf("12").size(), 12);

  // One place freed: the card gets it.
  Table t(*db_, "VAVARAUS");
  Row first = reservationsOf("12").at(0);
  // Status 4 takes the row out of the active count, leaving 9 of 10.
  first.set("Status", 4);
  t.post(first);
  EXPECT_EQ(use("12*1").code, 16);
}

// An unknown shift keeps capacity 0, and 0 active is not below 0, so the answer is 15 and no row
// is written for a shift that does not exist.
TEST_P(UseTest, UnknownShiftHasNoRoom) {
  const Outcome o = use("99*1");
  EXPECT_FALSE(o.result.used);
  EXPECT_EQ(o.code, 15);
  EXPECT_TRUE(reservationsOf("99").isEmpty());
}

// The first read makes a row with status 0 and no use time. The second finds that row and answers
// 13 instead of using it or adding another.
TEST_P(UseTest, ReserveOnlyMakesAnUnusedReservation) {
  const Outcome o = use("12*1", 1, true);
  EXPECT_TRUE(o.result.used);
  EXPECT_EQ(o.code, 16);
  const Row made = reservationsOf("12").at(0);
  EXPECT_EQ(made.toInt("Status"), 0);
  EXPECT_TRUE(made.isNull("Kaytettyaika"));
  EXPECT_EQ(made.dateTime("Varausaika"), kNow);

  // Read again: it is already there.
  const Outcome again = use("12*1", 1, true);
  EXPECT_FALSE(again.result.used);
  EXPECT_EQ(again.code, 13);
  EXPECT_EQ(reservationsOf("12").size(), 1);
}

// The row with Jno 1 belongs to this very card, yet it is passed over. Each read adds a row, with
// Jno 2 and then 3, so the cash card's own earlier rows do not stop it either.
TEST_P(UseTest, CashCardAlwaysMakesANewReservation) {
  ReservationLimits limits;
  limits.cashCard = kCard.cardNumber;
  addReservation("12", 1, "1001", "500/0001", 0);
  EXPECT_EQ(use("12*1", 1, false, limits).code, 16);
  EXPECT_EQ(use("12*1", 1, false, limits).code, 16);
  const QList<Row> rows = reservationsOf("12");
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].toInt("Status"), 0);  // the holder's own stays unused
  EXPECT_EQ(rows[2].toInt("Jno"), 3);
}

// Today is 2 October and the limit is 7 days, so 9 October is the last day allowed: shift 21 falls
// on it and shift 20 a day later.
TEST_P(UseTest, LimitsOnReservationsAndDaysAhead) {
  addShift("20", "1", "R1", 8 * 86400, 60, 10);
  addShift("21", "1", "R1", 7 * 86400, 60, 10);
  ReservationLimits limits;
  limits.maxTimeForward = 7;
  Outcome far = use("20*1", 1, false, limits);
  EXPECT_EQ(far.code, 20);
  EXPECT_EQ(far.mark, 'V');
  EXPECT_FALSE(far.result.used);
  EXPECT_TRUE(reservationsOf("20").isEmpty());
  EXPECT_EQ(use("21*1", 1, false, limits).code, 16);

  // The holder now has one reservation (not counting no-shows); a limit of one refuses.
  addReservation("13", 1, "1001", "", 1, 1);
  limits.maxReservations = 1;
  const Outcome many = use("12*1", 1, false, limits);
  EXPECT_EQ(many.code, 19);
  EXPECT_EQ(many.mark, 'V');
  EXPECT_TRUE(reservationsOf("12").isEmpty());
  limits.maxReservations = 2;
  EXPECT_EQ(use("12*1", 1, false, limits).code, 16);
}

// ---- Reservations counted per field ----

class FieldTest : public ReservationDb {
 protected:
  // Field numbers 1 and 2 of R1 have the codes K1 and K2; number 9 is left without a code for the
  // tests to key.
  void setUpResource(int needed) {
    addResource("R1", "SALI1", needed);
    addShift("12", "1", "R1", 3600, 60, 10);
    addWebCode("R1", "K1", 1);
    addWebCode("R1", "K2", 2);
  }
};

// Two are needed per field and one other reservation exists. In its field the new one makes 1 + 1
// = 2 and gets status 4; in the other field 0 + 1 is below 2 and the status is 1.
TEST_P(FieldTest, NewReservationFillsItsField) {
  setUpResource(2);
  struct Case {
    const char *otherField;
    int fieldNumber;
    int status;
  } cases[] = {
      {"K1", 1, 4},  // with it the field has its two
      {"K2", 1, 1},
      {"K1", 2, 1},
  };
  for (const Case &c : cases) {
    Table(*db_, "VAVARAUS").empty();
    log_.clear();
    addReservation("12", 1, "2002", "", 1, 0, c.otherField);
    const Outcome o = use("12*1", 1, false, {}, c.fieldNumber);
    EXPECT_EQ(o.code, 16) << c.otherField << c.fieldNumber;
    const QList<Row> rows = reservationsOf("12");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toInt("Status"), c.status) << c.otherField << c.fieldNumber;
    EXPECT_EQ(rows[1].text("Huom"), c.fieldNumber == 1 ? "K1" : "K2");
    EXPECT_TRUE(log_.contains(c.fieldNumber == 1 ? "Kentta=K1" : "Kentta=K2"));
  }
}

// The only place is taken by a row without a field code, so K1 has none yet. With 1 needed, the
// new row fills its field at once, and status 4 lets it in past the full shift. The position stays
// at the active count of 1.
TEST_P(FieldTest, FieldFullReservationIsMadeEvenWhenTheShiftIsFull) {
  addResource("R1", "SALI1", 1);
  addShift("12", "1", "R1", 3600, 60, 1);
  addWebCode("R1", "K1", 1);
  addReservation("12", 1, "2002", "", 1);
  const Outcome o = use("12*1", 1, false, {}, 1);
  EXPECT_EQ(o.code, 16);
  EXPECT_EQ(reservationsOf("12").at(1).toInt("Status"), 4);
  EXPECT_EQ(o.result.position, 1);
}

// The field number is demanded for card type 1 alone. The missing number gives 24 when a new row
// would be made and 23 when the card already has one, and neither changes the table.
TEST_P(FieldTest, PeriodCardWithoutFieldNumber) {
  setUpResource(1);
  // New reservation: code 24, nothing written.
  Outcome o = use("12*1", 1, false, {}, 0);
  EXPECT_EQ(o.code, 24);
  EXPECT_EQ(o.mark, 'V');
  EXPECT_FALSE(o.result.used);
  EXPECT_TRUE(reservationsOf("12").isEmpty());
  // A number without a field code is as good as none.
  EXPECT_EQ(use("12*1", 1, false, {}, 9).code, 24);
  // Other card types are not counted per field.
  EXPECT_EQ(use("12*1", 2, false, {}, 0).code, 16);

  // Existing reservation: code 23, the row is left.
  Table(*db_, "VAVARAUS").empty();
  addReservation("12", 1, "1001", "", 0);
  o = use("12*1", 1, false, {}, 0);
  EXPECT_EQ(o.code, 23);
  EXPECT_EQ(o.mark, 'V');
  EXPECT_FALSE(o.result.used);
  EXPECT_EQ(reservationsOf("12").at(0).toInt("Status"), 0);
  // With the field keyed the existing one is used, and it fills the field.
  addReservation("12", 2, "2002", "", 1, 0, "K1");
  // The other customer's K1 row already makes up the one needed, so 1 < 1 fails and the used row
  // is stored with status 4.
  o = use("12*1", 1, false, {}, 1);
  EXPECT_TRUE(o.result.used);
  EXPECT_EQ(reservationsOf("12").at(0).toInt("Status"), 4);
}

// ---- Counts and field codes ----

class CountTest : public ReservationDb {};

// The rows differ so that each count leaves out something else. Customer 1001 has three rows, one
// of them a no-show, which gives 2. The row without a customer must not be counted for an empty
// number.
TEST_P(CountTest, CountsAndFieldCodes) {
  addReservation("12", 1, "1001", "", 0, 0, "K1");
  addReservation("12", 2, "1001", "", 1, 2, "K1");
  addReservation("12", 3, "2002", "", 4, 0, "K2");
  addReservation("13", 1, "1001", "", 4, 0);
  addReservation("13", 2, "", "", 0, 0);
  EXPECT_EQ(res_->CountCustomerReservations("1001"), 2);
  EXPECT_EQ(res_->CountCustomerReservations(storedNumber("1001")), 2);
  EXPECT_EQ(res_->CountCustomerReservations(""), 0);

  // Filled by hand, since the counts use just the season and the reference. Shift 12 does not
  // exist here, so they cannot depend on the VAVUORO row.
  ShiftValues s;
  s.season = kSeason;
  s.reference = "12*1";
  // The no-show row counts for its field but not as arrived, hence 2 of K1 here and 2 of the
  // shift's three rows below.
  EXPECT_EQ(res_->CountFieldReservations(s, "K1"), 2);
  EXPECT_EQ(res_->CountFieldReservations(s, "K2"), 1);
  EXPECT_EQ(res_->CountFieldReservations(s, "K3"), 0);
  EXPECT_EQ(res_->CountArrivedReservations(s), 2);

  // Added with B first, so that the answer "A" comes from the key order and not from the order of
  // insertion.
  addWebCode("R1", "B", 1);
  addWebCode("R1", "A", 1);
  addWebCode("R2", "C", 2);
  EXPECT_EQ(res_->WebCodeOf("R1", 1), "A");
  EXPECT_EQ(res_->WebCodeOf("R1", 2), "");
  EXPECT_EQ(res_->WebCodeOf("R2", 2), "C");
  EXPECT_EQ(res_->WebCodeOf("R2", 0), "");
}

// TEST_P bodies run only for suites that are instantiated, so a new fixture class needs its own
// line here. SeasonOfShift is a plain TEST, as it touches no database.
PORVALI_DB_ENGINES(FindShiftTest);
PORVALI_DB_ENGINES(QuickLineTest);
PORVALI_DB_ENGINES(UseTest);
PORVALI_DB_ENGINES(FieldTest);
PORVALI_DB_ENGINES(CountTest);
