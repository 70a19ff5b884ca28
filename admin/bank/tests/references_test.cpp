// References of a card on both engines: their numbers, rows, deletion with the
// payment history, two desks at once, and the payment slip read back from its PDF.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <latch>
#include <thread>

#include "bankref.h"
#include "clock.h"
#include "dbfixture.h"
#include "paymentfile.h"
#include "paymentrun.h"
#include "references.h"
#include "slip.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::bank;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// The clock is fixed to this day, so the creation date stored on a new reference can be compared
// exactly. It also lies inside the SALI validity period set up below.
const QDate kToday(2026, 3, 15);
const QString kCard = QStringLiteral("1/1234");

// Runs pdftotext and returns what it prints; the "-" argument sends the text to standard output,
// and -layout keeps the columns of the page. If the program does not start or finish within 30
// seconds the result is an empty string, which makes the checks for expected words fail.
QString pdfText(const QString &path) {
  QProcess p;
  p.start("pdftotext", {"-layout", path, "-"});
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

class ReferenceTest : public DbTest {
 protected:
  // Gives each test one customer, one card and two places on it: SALI runs to a date, while UIMA
  // has 10 visits of which 7 are used, so 3 remain. Later expectations are worked out from these
  // values.
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be checked here
    // before db_ is used.
    if (IsSkipped()) return;
    Clock::setFixed(QDateTime(kToday, QTime(9, 0)));
    add("ASIAKAS", {{"AsNo", storedNumber("A-1234")},
                    {"AsNimi", "Aalto Anna"},
                    {"KatuOsoite1", "Koivukuja 3"},
                    {"PostiNo", "00100"},
                    {"PostiToimiPaikka", "HELSINKI"}});
    add("KORTTI", {{"KorttiNro", "1234000000001234"}, {"KorttiLyh", kCard}, {"AsNo", storedNumber("A-1234")}});
    add("PANIMI", {{"Koodi", "SALI"}, {"Selite", "Kuntosali"}});
    add("PANIMI", {{"Koodi", "UIMA"}, {"Selite", "Uimahalli"}});
    add("KORTTIPA", {{"KorttiLyh", kCard},
                     {"Paikka", "SALI"},
                     {"Tyyppi", 1},
                     {"VoimAlkaen", QDate(2026, 1, 1)},
                     {"VoimAsti", QDate(2026, 3, 31)},
                     {"AikaRyhma", "KAIKK"}});
    add("KORTTIPA", {{"KorttiLyh", kCard},
                     {"Paikka", "UIMA"},
                     {"Tyyppi", 2},
                     {"KayntiLkm", 10},
                     {"KaytyLkm", 7},
                     {"AikaRyhma", "KAIKK"}});
  }
  // The fixed time is set through a static call and would otherwise carry over to the next test in
  // the process.
  void TearDown() override {
    Clock::reset();
    DbTest::TearDown();
  }
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // Company, bank account and currency rows for the slip. Called by the test that needs them,
  // because the long-slip test relies on there being no second currency. Currency 2 carries the
  // factor 11.4575 used for the second total.
  void organisation() {
    add("YRITYS", {{"Vakio", "1"},
                   {"YritysNimi", "Liikuntakeskus Kaarna"},
                   {"YritysNimi2", "Oy"},
                   {"KatuOsoite1", "Urheilutie 1"},
                   {"PostiNo", "33100"},
                   {"PostiToimiPaikka", "TAMPERE"},
                   {"PuhNo", "03 123 4567"},
                   {"LyTunnus", "1234567-8"},
                   {"AlvEhto", "ALV REK."},
                   {"AlvProsentti", 24.0},
                   {"ValuuttaNo1", storedNumber("1", 3)},
                   {"ValuuttaNo2", storedNumber("2", 3)}});
    add("LASPARA", {{"Vakio", "1"}, {"Pankki1", "Kaarnan Pankki"}, {"Tili1", "FI2112345600"}});
    add("VALUUTTA", {{"ValuuttaNo", storedNumber("1", 3)}, {"ValuuttaNimi", "EUR"}});
    add("VALUUTTA", {{"ValuuttaNo", storedNumber("2", 3)}, {"ValuuttaNimi", "SEK"}, {"ValuuttaKerroin", 11.4575}});
  }
  // Counts the whole table, not one card's rows, so the expected figures depend on each test
  // starting without leftovers.
  qint64 count(const char *table) { return Table(*db_, table).count(); }
  ReferenceBook book() { return ReferenceBook(*db_, "10"); }
  QTemporaryDir out_;
};

// A number is the series in two digits, the customer's digits in eight, a running number in eight
// and a check digit: 10, 00001234, 00000001, 0. The running number restarts at 1 for another
// series or customer, so series 5 gives 05, 00001234, 00000001, 6.
TEST_P(ReferenceTest, NumbersReferencesPerSeriesAndCustomer) {
  ReferenceBook b = book();
  EXPECT_EQ(b.create(kCard, "A-1234", {"UIMA", "SALI"}), "1000001234000000010");
  // The stored form of the customer number continues the same sequence as the plain form, hence
  // running number 2. An empty place list still creates a reference, just without rows.
  EXPECT_EQ(b.create(kCard, storedNumber("A-1234"), {}), "1000001234000000023");
  EXPECT_EQ(ReferenceBook(*db_, "5").create(kCard, "A-1234", {}), "0500001234000000016");
  EXPECT_EQ(b.create(kCard, "ABC", {}), referenceNumber("10", "", 1));  // no digits: 00000000
  EXPECT_TRUE(referenceNumber("10", "", 1).startsWith("1000000000"));

  const QList<ReferenceRow> rows = b.rows("1000001234000000010");
  ASSERT_EQ(rows.size(), 2);
  // Rows follow the order in which the places were passed, not the order on the card, and start
  // with quantity 1 and no price.
  EXPECT_EQ(rows[0].rowNo, 1);
  EXPECT_EQ(rows[0].place, "UIMA");
  EXPECT_EQ(rows[0].placeName, "Uimahalli");
  EXPECT_EQ(rows[0].quantity, 1);
  EXPECT_FALSE(rows[0].price);
  EXPECT_EQ(rows[1].place, "SALI");
  EXPECT_TRUE(b.rows("1000001234000000023").isEmpty());

  Row ref = *Table(*db_, "VIITES").findKey("ViiteNo", {"1000001234000000010"});
  EXPECT_EQ(ref.text("Asno"), storedNumber("A-1234"));
  EXPECT_EQ(ref.date("LuontiPvm"), kToday);
  EXPECT_TRUE(ref.isNull("TulostusPvm"));
  EXPECT_TRUE(ref.isNull("Saldo"));
  // References are listed by card, so the ones from series 5 and customer ABC count too.
  EXPECT_EQ(b.references(kCard).size(), 4);
}

// 99999999 is the largest running number that fits in eight digits. With it taken, create returns
// no value and leaves neither a reference nor rows behind, and the existing entry keeps its card
// 9/9.
TEST_P(ReferenceTest, NeverOverwritesATakenNumber) {
  const QString last = referenceNumber("10", "A-1234", 99999999);
  add("VIITES", {{"ViiteNo", last}, {"KorttiLyh", "9/9"}});
  EXPECT_FALSE(book().create(kCard, "A-1234", {"SALI"}));
  EXPECT_EQ(count("VIITES"), 1);
  EXPECT_EQ(count("VIITESRI"), 0);
  EXPECT_EQ(Table(*db_, "VIITES").findKey("ViiteNo", {last})->text("KorttiLyh"), "9/9");
}

// Each desk has its own connection. The latch releases both threads together, after the second
// connection is open, so that the two create calls overlap as closely as possible.
TEST_P(ReferenceTest, TwoDesksAtOnceGetDifferentNumbers) {
  std::latch start(2);
  std::optional<QString> theirs;
  std::thread other([&] {
    auto db = another();
    start.arrive_and_wait();
    theirs = ReferenceBook(*db, "10").create(kCard, "A-1234", {"SALI"});
  });
  start.arrive_and_wait();
  const std::optional<QString> mine = book().create(kCard, "A-1234", {"SALI"});
  // The join must come before theirs is read, since the other thread writes it.
  other.join();
  ASSERT_TRUE(mine && theirs);
  EXPECT_NE(*mine, *theirs);
  EXPECT_EQ(count("VIITESRI"), 2);
}

TEST_P(ReferenceTest, EditsRowsAndRemovesAReferenceWithItsHistory) {
  ReferenceBook b = book();
  const QString ref = *b.create(kCard, "A-1234", {"SALI"});
  const QString other = *b.create(kCard, "A-1234", {"SALI"});
  EXPECT_EQ(b.addRow(ref, "UIMA"), 2);
  // The arguments are row number, quantity and price in cents.
  b.setRow(ref, 1, 3, 4000);
  b.setRow(ref, 2, 10, 6050);
  QList<ReferenceRow> rows = b.rows(ref);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].quantity, 3);
  EXPECT_EQ(rows[1].price, 6050);
  b.removeRow(ref, 1);
  EXPECT_EQ(b.addRow(ref, "SALI"), 3);  // after the last row, not in the gap

  // A payment leaves history; removing the reference removes it too.
  QString line = QStringLiteral("3") + QString(14, '1') + "260314" + "260314" + QString("ARK1").leftJustified(16) +
                 ref.rightJustified(20, '0') + QString(14, ' ') + QString::number(6050).rightJustified(10, '0') + "0  ";
  // The payment line has fixed-width fields: the reference is filled with zeros to 20 characters
  // and the amount to 10, so 6050 becomes 0000006050. The amount equals the one priced row left on
  // the reference.
  PaymentRun(*db_, "kassa").apply(ParsePaymentFile(line.toLatin1()));
  ASSERT_EQ(b.payments(ref).size(), 1);
  ASSERT_EQ(b.appliedRows(ref, "ARK1").size(), 2);  // the unpriced row goes along at 0.00
  // UIMA had 10 - 7 = 3 visits left, and the paid row adds 10.
  EXPECT_EQ(b.appliedRows(ref, "ARK1")[0].left, 13);
  b.remove(ref);
  EXPECT_TRUE(b.rows(ref).isEmpty());
  EXPECT_EQ(count("VIITESHI"), 0);
  EXPECT_EQ(count("VIITESHR"), 0);
  EXPECT_EQ(b.references(kCard).size(), 1);
  // The second reference of the same card and customer must survive the removal with its row
  // intact.
  EXPECT_EQ(b.references(kCard)[0].number, other);
  EXPECT_EQ(b.rows(other).size(), 1);
}

// Type 1 is described by its end date and type 2 by the visits left, 10 - 7 = 3.
TEST_P(ReferenceTest, ListsTheCardsPlaces) {
  const QList<CardPlace> places = book().places(kCard);
  ASSERT_EQ(places.size(), 2);
  EXPECT_EQ(places[0].typeName(), "Kausikortti");
  EXPECT_EQ(places[0].until, QDate(2026, 3, 31));
  EXPECT_EQ(places[1].typeName(), "Määräkortti");
  EXPECT_EQ(places[1].left, 3);
}

TEST_P(ReferenceTest, TheSlipShowsTheReferenceTheRowsAndBothCurrencies) {
  organisation();
  ReferenceBook b = book();
  const QString ref = *b.create(kCard, "A-1234", {"SALI", "UIMA"});
  b.setRow(ref, 1, 1, 4000);
  b.setRow(ref, 2, 10, 6050);
  const std::optional<Slip> slip = ReadSlip(*db_, ref);
  ASSERT_TRUE(slip);
  // A price covers its whole row and is not multiplied by quantity: 4000 + 6050 = 10050, although
  // the second row has quantity 10.
  EXPECT_EQ(slip->total, 10050);
  EXPECT_EQ(slip->total2, 115148);  // 100.50 × 11.4575 = 1151.47875
  EXPECT_EQ(slip->vatText, "ALV REK. 24 %");
  const QString pdf = out_.filePath("slip.pdf");
  QString why;
  ASSERT_TRUE(WriteSlipPdf(*slip, pdf, &why)) << why.toStdString();
  const QString text = pdfText(pdf);
  for (const char *expected : {"Viitesiirto",
                               "Invoice",
                               "Sivu 1",
                               "1000 00123 40000 00010",
                               "Aalto Anna",
                               "Koivukuja 3",
                               "Liikuntakeskus Kaarna Oy",
                               "Kuntosali",
                               "Uimahalli",
                               "40.00",
                               "60.50",
                               "100.50 EUR",
                               "1151.48 SEK",
                               "Kaarnan Pankki",
                               "FI2112345600",
                               "Puh. 03 123 4567",
                               "Y-tunnus 1234567-8",
                               "ALV REK. 24 %",
                               "VIITESIIRTO",
                               "Eräpäivä",
                               "Tililtä",
                               "Maksaja",
                               "Saaja",
                               "Laskunumero / Invoice Number",
                               "Asiakasnumero / Customer Number",
                               "A-1234"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("Fax")) << "an empty contact line is left out";
}

// One created row and 40 added ones are enough to run past the first page. Without organisation()
// there is no currency data, yet the slip can still be read and written.
TEST_P(ReferenceTest, ASlipWithoutPricesTotalsZeroAndLongSlipsGoOn) {
  ReferenceBook b = book();
  const QString ref = *b.create(kCard, "A-1234", {"SALI"});
  for (int i = 0; i < 40; ++i) b.addRow(ref, "UIMA");
  const std::optional<Slip> slip = ReadSlip(*db_, ref);
  ASSERT_TRUE(slip);
  EXPECT_EQ(slip->total, 0);
  EXPECT_FALSE(slip->total2);  // no second currency
  const QString pdf = out_.filePath("long.pdf");
  ASSERT_TRUE(WriteSlipPdf(*slip, pdf, nullptr));
  const QString text = pdfText(pdf);
  EXPECT_TRUE(text.contains("Sivu 2"));
  EXPECT_TRUE(text.contains("0.00"));
  // The count is case-sensitive, so the heading "Viitesiirto" is not mistaken for the bank form's
  // "VIITESIIRTO".
  EXPECT_EQ(text.count("VIITESIIRTO"), text.count("Sivu ")) << "the bank form on every page\n" << text.toStdString();
}

// Nineteen digits split into 4 + 5 + 5 + 5, and a short number stays whole. Money is given in
// cents and shown with two decimals, so 5 becomes 0.05.
TEST(GroupedReference, GroupsOfFourAndFive) {
  EXPECT_EQ(GroupedReference("1000001234000000010"), "1000 00123 40000 00010");
  EXPECT_EQ(GroupedReference("0500001234000000013"), "0500 00123 40000 00013");
  EXPECT_EQ(GroupedReference("123"), "123");
  EXPECT_EQ(SlipMoney(10050), "100.50");
  EXPECT_EQ(SlipMoney(5), "0.05");
}

// The TEST_P bodies above run through this instantiation, once per engine; the plain TEST needs no
// database and runs by itself.
PORVALI_DB_ENGINES(ReferenceTest);

}  // namespace
