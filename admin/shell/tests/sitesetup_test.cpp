// A new site set up through the register windows, as its administrator
// would: a VAT code, a product, a place, a time group with its hours and a
// sub-station. Then a card with a period right there is shown to the real
// card server core at the sub-station, inside and outside the group's hours.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>

#include "clock.h"
#include "localize.h"
#include "lookup.h"
#include "mainwindow.h"
#include "registerwindow.h"
#include "shellfixture.h"
#include "stationframe.h"
#include "table.h"
#include "tesseracore.h"
#include "testsupport.h"
#include "values.h"
#include "wirecodec.h"

using namespace porvali;

namespace {

// Adds to the logged-in main window a short way to click a register's button and a TearDown that
// releases the clock the test fixes.
class SiteSetup : public test::LoggedInMain {
 protected:
  void TearDown() override {
    // The fixed time is shared by the whole process and would otherwise carry over into later
    // tests.
    Clock::reset();
    LoggedInMain::TearDown();
  }
  static void press(RegisterWindow *w, const char *button) { w->button(QString::fromLatin1(button))->click(); }
};

// The order of the windows matters, since pick() fails unless the code is already in the list: the
// VAT code comes before the product, the product before the place, the time group before its
// hours, and the place before the sub-station.
TEST_F(SiteSetup, ThroughTheWindowsToTheDoor) {
  RegisterWindow *vat = open(39);
  type(vat, "AlvKoodi", "24");
  type(vat, "AlvSelite", "Yleinen verokanta");
  type(vat, "AlvPros", "24");
  // Leaving the field rewrites the number with two decimals and a decimal comma.
  EXPECT_EQ(qobject_cast<QLineEdit *>(vat->fieldWidget("AlvPros"))->text(), "24,00");
  press(vat, "Talleta");

  RegisterWindow *product = open(38);
  type(product, "TNimi", "Kertamaksu");
  type(product, "TKoodi", "KM");
  type(product, "THinta", "10,00");
  pick(product, "TAlvKo", "24");
  press(product, "Talleta");

  RegisterWindow *place = open(11);
  // Typed in small letters on purpose: the code is looked up as SALI1 from here on, so the window
  // must store it in capitals.
  type(place, "Koodi", "sali1");
  type(place, "Selite", "Sali 1");
  pick(place, "Tuote", "KM");
  press(place, "Talleta");

  RegisterWindow *groupName = open(8);
  type(groupName, "Koodi", "AR1");
  type(groupName, "Selite", "Arkipäivät");
  press(groupName, "Talleta");

  RegisterWindow *hours = open(7);
  pick(hours, "AikaRyhma", "AR1");
  // Each turn saves one row for one day, which makes the five AIKARYH rows counted below. Saturday
  // and Sunday get none, and that is what refuses the Saturday card.
  for (const char *day : {"1", "2", "3", "4", "5"}) {  // Monday to Friday
    pick(hours, "PvNro", day);
    type(hours, "AlkuAika", "6:00");
    type(hours, "LoppuAika", "22:00");
    press(hours, "Talleta");
  }
  pick(hours, "PvNro", "3");
  // Choosing a day narrows the grid to that day's single row.
  EXPECT_EQ(hours->grid()->rowCount(), 1);

  RegisterWindow *node = open(15);
  type(node, "Node", "11");
  pick(node, "Paikka", "SALI1");
  pick(node, "TilastoPaikka", "SALI1");
  node->findChild<QCheckBox *>("ChkBoxLcd")->setChecked(true);
  press(node, "Talleta");
  // Messages from the main window and the registers end up in messages_, so an empty list means
  // that no save so far has complained.
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" / ").toStdString();

  // What the windows stored.
  db::Database &db = *window_->database();
  const auto p = db::Table(db, "KASTUOTE").findKey("TNimi", {"Kertamaksu"});
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->toDouble("THinta"), 10.0);
  EXPECT_EQ(p->text("TAlvKo"), "24");
  EXPECT_EQ(db::Table(db, "PANIMI").findKey("Koodi", {"SALI1"})->text("Tuote"), "KM");
  EXPECT_EQ(db::Table(db, "AIKARYH").count("AikaRyhma", {"AR1"}), 5);
  const auto n = db::Table(db, "NODE").findKey("Node", {"11"});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text("Paikka"), "SALI1");
  EXPECT_EQ(n->toInt("Toiminto"), 2);

  // A card with a period right at SALI1 in AR1 (the card desk does not exist yet).
  auto put = [&db](const char *table, const QList<QPair<QString, QVariant>> &values) {
    db::Table t(db, QString::fromLatin1(table));
    db::Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  };
  put("ASIAKAS", {{"AsNo", db::storedNumber("1")}, {"AsNimi", "Testi Asiakas"}});
  put("KORTTI", {{"KorttiNro", "0000000012340001"}, {"KorttiLyh", "1234/0001"}, {"AsNo", db::storedNumber("1")}});
  // The period covers the four test dates, so the weekday and the time alone decide between them.
  put("KORTTIPA", {{"KorttiLyh", "1234/0001"},
                   {"Paikka", "SALI1"},
                   {"Tyyppi", 1},
                   {"VoimAlkaen", QDate(2026, 1, 1)},
                   {"VoimAsti", QDate(2027, 12, 31)},
                   {"AikaRyhma", "AR1"}});

  QTemporaryDir logs;
  TesseraSettings s;
  s.serverNo = "1";
  // The core is pointed at the database the windows wrote to, so it decides by the rows stored
  // above.
  s.database = db.settings();
  s.logDir = logs.path();
  s.cardNumbers.companyNumber = "1234";
  TesseraCore core(s, WireCodec::defaultPassPhrase());
  int decided = 0;
  // Counts decisions of both kinds; the wait in the loop ends for a refused card as well as for an
  // accepted one.
  QObject::connect(&core, &TesseraCore::cardDecided, [&decided] { ++decided; });
  ASSERT_TRUE(core.start()) << core.startError().toStdString();
  struct Case {
    QDateTime when;
    bool accepted;
  } cases[] = {
      {QDateTime(QDate(2026, 12, 14), QTime(10, 0)), true},   // Monday inside the hours
      {QDateTime(QDate(2026, 12, 18), QTime(21, 59)), true},  // Friday just before 22:00
      {QDateTime(QDate(2026, 12, 14), QTime(5, 30)), false},  // Monday before 6:00
      {QDateTime(QDate(2026, 12, 19), QTime(10, 0)), false},  // Saturday
  };
  char seq = '1';
  for (const Case &c : cases) {
    SCOPED_TRACE(c.when.toString().toStdString());
    // The time is set before the frame is queued, because the card is judged by the clock and not
    // by anything in the frame.
    Clock::setFixed(c.when);
    CardFrameSpec spec;
    spec.node = '1';
    spec.sequence = QChar(seq++);
    spec.type = 'D';
    // Company number 1234 and card 0001, without the eight leading zeros of the stored number.
    spec.trackDigits = "12340001";
    const int before = decided;
    // Visits accepted in earlier turns stay in the table, so the growth in this turn is compared
    // and not the total.
    const qint64 visits = db::Table(db, "TILASTO").count();
    core.enqueueCard(BuildCardFrame(spec));
    // The core decides after enqueueCard() has returned. Counting the visits before the decision
    // would let a refused case pass without having been tested.
    ASSERT_TRUE(test::waitFor([&] { return decided > before; }));
    EXPECT_EQ(db::Table(db, "TILASTO").count() - visits, c.accepted ? 1 : 0);
  }
}

}  // namespace
