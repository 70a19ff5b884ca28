// The last card view and the newest visits on both engines, reading the last
// card as the card server leaves it in PARAM.
#include "dbfixture.h"
#include "lastcard.h"
#include "param.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;
using namespace porvali::reports;

namespace {

// Checks what a desk shows after a card is used. SetUp stores one holder with a company, one card
// and rights at three places; a test then writes the last card into PARAM with swiped, adds visits
// to TILASTO where needed, and reads the result through ReadLastCardView or LatestVisits. The
// current day is a fixed value handed to the view, so the day counts of the lamp do not depend on
// the clock.
class LastCardTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The base class may leave the database unset; without this return the first add would use a
    // null pointer.
    if (!db_) return;
    add("ASIRYHMA", {{"Koodi", "R1"}, {"Selite", "Aikuiset"}});
    add("ASIAKAS", {{"AsNo", storedNumber("1")},
                    {"AsNimi", "Virtanen Aino"},
                    {"AsRyhma", "R1"},
                    {"Huomioitavaa1", "Allergia"},
                    {"Huomioitavaa2", "Avain 12"}});
    // The company is a row of the same customer table, and the card refers to it by YrNo.
    add("ASIAKAS", {{"AsNo", storedNumber("900")}, {"AsNimi", "Yritys Oy"}});
    add("PANIMI", {{"Koodi", "SALI1"}, {"Selite", "Sali 1"}});
    add("PANIMI", {{"Koodi", "UIMA"}, {"Selite", "Uimahalli"}});
    add("PANIMI", {{"Koodi", "KUNTO"}, {"Selite", "Kuntosali"}});
    add("KORTTI", {{"KorttiNro", "1234567812340056"},
                   {"KorttiLyh", "1234/0056"},
                   {"AsNo", storedNumber("1")},
                   {"YrNo", storedNumber("900")}});
    // 10 visits bought and 7 used: the view must show 3 left.
    right("SALI1", 2, QDate(2026, 1, 1), QDate(2026, 12, 31), 10, 7);
    right("UIMA", 3, {}, {});
    right("KUNTO", 1, QDate(2026, 12, 1), QDate(2026, 12, 31));
  }
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // An invalid date is stored as null, so a right can be open at either end, as the one at UIMA
  // is.
  void right(const char *place, int type, const QDate &from, const QDate &until, int bought = 0, int used = 0) {
    add("KORTTIPA", {{"KorttiLyh", "1234/0056"},
                     {"Paikka", place},
                     {"Tyyppi", type},
                     {"VoimAlkaen", from.isValid() ? QVariant(from) : QVariant()},
                     {"VoimAsti", until.isValid() ? QVariant(until) : QVariant()},
                     {"KayntiLkm", bought},
                     {"KaytyLkm", used},
                     {"AikaRyhma", "AR1"}});
  }
  // Every visit is made with the same card; the customer and company numbers tell the visits
  // apart. An empty company is stored as no number, and by default no quantity is given.
  void visit(const QDate &day, const QTime &time, const char *customer = "1", const char *company = "",
             const char *place = "SALI1", const QVariant &count = {}) {
    add("TILASTO", {{"TapPvm", day},
                    {"TapAika", time},
                    {"TapPaikka", place},
                    {"TapKortti", "1234567812340056"},
                    {"TapAsiNro", storedNumber(customer)},
                    {"TapYriNro", company[0] ? storedNumber(company) : QString()},
                    {"TapNode", "11"},
                    {"TapVara", count},
                    {"TapAsiSum", 3.5}});
  }
  // The card server's write after a card: short number, card number, place.
  void swiped(const QString &value, const QString &key = "LastCard") { WriteParamStr(*db_, key, value); }
  const QDate today{2026, 12, 14};
};

TEST_P(LastCardTest, ShowsTheCardTheHolderAndTheRightAtThePlace) {
  // The types 2, 3 and 1 give the three card kinds. A right without dates has an empty validity,
  // and a season right ends in a space because no remaining count follows.
  struct Case {
    const char *place;
    const char *placeText;
    const char *validity;
  } cases[] = {
      {"SALI1", "Sali 1 / Määräkortti", "01.01.2026 - 31.12.2026 Jäljellä : 3"},
      {"UIMA", "Uimahalli / Saldokortti", ""},
      {"KUNTO", "Kuntosali / Kausikortti", "01.12.2026 - 31.12.2026 "},
      {"PIHA", "", ""},  // no right at the place: the customer without place and validity
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.place);
    // The place comes last in the value and selects the right to show, so the same card gives a
    // different view in each case.
    swiped(QStringLiteral("1234/0056~1234567812340056~") + c.place);
    const LastCardView v = ReadLastCardView(*db_, {}, today);
    EXPECT_TRUE(v.read);
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.card, "1234/0056");
    EXPECT_EQ(v.customerNumber, "1");
    EXPECT_EQ(v.customerName, "Virtanen Aino");
    EXPECT_EQ(v.groupText, "Aikuiset");
    EXPECT_EQ(v.place, QString::fromUtf8(c.placeText));
    EXPECT_EQ(v.validity, QString::fromUtf8(c.validity));
    // Without options the remarks stay hidden although the customer has two of them.
    EXPECT_FALSE(v.remarksShown);
    EXPECT_TRUE(v.remarks.isEmpty());
  }
}

TEST_P(LastCardTest, RemarksPictureAndTheKeyOfThisDesk) {
  add("ASKUVA", {{"AsNo", storedNumber("1")}, {"AsKuva", QByteArray("\x89PNG picture")}});
  swiped("1234/0056~1234567812340056~SALI1", "LCard2");
  swiped("9999/0001~x~SALI1");  // another desk's key is not read
  LastCardOptions o;
  // Both keys hold a value at this point, so the card that comes back proves which one was read.
  o.paramKey = "LCard2";
  o.company = true;
  o.externalInfo = true;
  const LastCardView v = ReadLastCardView(*db_, o, today);
  EXPECT_EQ(v.card, "1234/0056");
  EXPECT_TRUE(v.remarksShown);
  // The company line comes first, followed by the two remark lines in their order.
  EXPECT_EQ(v.remarks, QStringList({"Yritys: Yritys Oy", "Allergia", "Avain 12"}));
  EXPECT_EQ(v.picture, QByteArray("\x89PNG picture"));
}

TEST_P(LastCardTest, AnUnknownCardOrAShortValueShowsLittleOrNothing) {
  swiped("4321/0001~4321000000000001~SALI1");
  LastCardView v = ReadLastCardView(*db_, {}, today);
  // The value was readable but the card is not in the database: read and found are separate
  // answers, and the card number is still shown.
  EXPECT_TRUE(v.read);
  EXPECT_FALSE(v.found);
  EXPECT_EQ(v.card, "4321/0001");
  EXPECT_EQ(v.customerName, "");
  // A value without its place part counts as not read, the same as an empty one, and not even its
  // card number is shown.
  for (const char *value : {"1234/0056~1234567812340056", ""}) {
    swiped(value);
    v = ReadLastCardView(*db_, {}, today);
    EXPECT_FALSE(v.read) << value;
    EXPECT_EQ(v.card, "") << value;
  }
}

TEST_P(LastCardTest, TheLampLightsWhenThePreviousVisitIsOldEnough) {
  swiped("1234/0056~1234567812340056~SALI1");
  visit(today, QTime(9, 0));  // this visit only: no lamp
  EXPECT_FALSE(ReadLastCardView(*db_, {}, today).lamp);

  // One day short of the default limit of 14 days, so the lamp stays off.
  visit(today.addDays(-13), QTime(18, 0));
  EXPECT_FALSE(ReadLastCardView(*db_, {}, today).lamp);
  visit(today.addDays(-14), QTime(8, 0), "900");  // another customer's visit does not count
  visit(today.addDays(-14), QTime(19, 0));
  EXPECT_FALSE(ReadLastCardView(*db_, {}, today).lamp);  // 13 days is still the previous visit

  // Only the day of the two-field key is given, which removes the visit of 13 days ago. The
  // previous visit is then the one of 30.11., exactly 14 days back, and the lamp lights.
  Table(*db_, "TILASTO").removeKey("TapPvm;TapAika", {today.addDays(-13)});
  LastCardView v = ReadLastCardView(*db_, {}, today);
  EXPECT_TRUE(v.lamp);
  EXPECT_EQ(v.lampLine, QString::fromUtf8("**KÄYTY: 30.11.2026  (14 pv sitten)***"));
  EXPECT_EQ(v.lampColour, 255);

  // With the limit raised to 15, the same 14 days are too few. The colour is returned even while
  // the lamp is off.
  WriteParamInt(*db_, "KaynPv", 15);
  WriteParamInt(*db_, "Color01", 65280);
  v = ReadLastCardView(*db_, {}, today);
  EXPECT_FALSE(v.lamp);
  EXPECT_EQ(v.lampColour, 65280);
}

TEST_P(LastCardTest, TheNewestVisitsComeFirstAndStopAtTheLimit) {
  // The only visit with a company, another place and a quantity. It is added first although it is
  // not the newest, so the order must come from day and time.
  visit(today.addDays(-1), QTime(10, 0), "1", "900", "UIMA", 2);
  visit(today, QTime(8, 0));
  visit(today, QTime(9, 0), "900");
  visit(today.addDays(-2), QTime(23, 0));
  CardNumberSettings cards;
  cards.companyNumber = "1234";
  // No customer is given, so everybody's visits count. The limit of 3 cuts off the oldest of the
  // four.
  auto all = LatestVisits(*db_, {}, 3, cards);
  ASSERT_EQ(all.size(), 3);
  EXPECT_EQ(all[0].time, QTime(9, 0));
  EXPECT_EQ(all[0].name, "Yritys Oy");
  EXPECT_EQ(all[1].time, QTime(8, 0));
  EXPECT_EQ(all[2].day, today.addDays(-1));
  // With both a company and a customer on the visit, the name joins them, company first.
  EXPECT_EQ(all[2].name, "Yritys Oy/Virtanen Aino");
  EXPECT_EQ(all[2].place, "Uimahalli");
  EXPECT_EQ(all[2].count, 2);
  EXPECT_EQ(all[1].count, 1);  // no quantity counts one
  EXPECT_EQ(all[0].card, "1234/0056");
  EXPECT_DOUBLE_EQ(all[0].customerSum, 3.5);

  // Limited to customer 1, the visit of 900 drops out and the one from two days ago, cut off
  // above, comes in as the third.
  auto own = LatestVisits(*db_, "1", 19, cards);
  ASSERT_EQ(own.size(), 3);
  EXPECT_EQ(own[2].day, today.addDays(-2));
  EXPECT_TRUE(LatestVisits(*db_, "2", 19, cards).isEmpty());
}

PORVALI_DB_ENGINES(LastCardTest);

}  // namespace
