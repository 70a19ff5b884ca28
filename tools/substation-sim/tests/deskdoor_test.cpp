// The desk and the door agree: cards entered with the desk's own cores (the
// card window's typed number, the card series with its proposed prefix) and a
// discount left without a multiplier, then read by the card server on a
// simulated line of sub-stations over a pseudo-terminal.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "carddesk.h"
#include "cardseries.h"
#include "clock.h"
#include "database.h"
#include "ini.h"
#include "listreports.h"
#include "table.h"
#include "testsupport.h"
#include "values.h"

using namespace porvali;

namespace {

// A time-out or a program that does not start gives -1, so the callers' check against 0 catches
// those as well as an error exit.
int runTool(const QString &home, const QStringList &args) {
  QProcess p;
  p.start(PORVALI_DB_PATH, QStringList{"--home", home} + args);
  if (!p.waitForFinished(120000)) return -1;
  return p.exitCode();
}

// A card typed at the desk, with one right at KUNTO, saved as the window saves it.
void enterAtTheDesk(db::Database &db, const admin::CardDeskSettings &s, const QString &typed, const QString &holder,
                    int type) {
  // A failed ASSERT here returns from this helper alone. The test body goes on, so a card that was
  // not saved also shows up later as a missing answer or row.
  admin::CardDesk desk(db, s);
  ASSERT_EQ(desk.typeNumber(typed), admin::CardDesk::Lookup::New) << typed.toStdString();
  desk.setHolderNumber(holder);
  desk.selectPlace("KUNTO");
  // The edit starts from what the desk holds for the chosen place, so the fields not set below
  // keep the desk's values. The place must therefore be selected first.
  admin::RightEdit r = desk.right();
  r.type = type;
  // Type 1 gets dates from yesterday to 30 days ahead, so today is well inside. For the type 3
  // card the dates stay as the desk proposed them.
  if (type == 1) {
    r.from = Clock::today().addDays(-1);
    r.until = Clock::today().addDays(30);
  }
  r.timeGroup = "KAIK";
  desk.setRight(r);
  ASSERT_EQ(desk.save().kind, admin::DeskOutcome::Done) << typed.toStdString();
}

// Runs in three steps on one temporary home: cards and a discount are stored through the desk's
// classes, the real server answers the simulator, and then the database is read again to see what
// the visits left behind.
TEST(DeskAndDoor, CardsEnteredAtTheDeskOpenTheDoorAndAnEmptyMultiplierIsFullPrice) {
  QTemporaryDir home;
  ASSERT_EQ(runTool(home.path(), {"init"}), 0);
  ASSERT_EQ(runTool(home.path(), {"demo"}), 0);
  const QString iniPath = QDir(home.path()).filePath("Porvali.ini");

  QString product;
  {
    // The block closes the desk's database session before the card server is started on the same
    // home.
    db::Database db(db::DbSettings::fromIni(IniStore(iniPath), home.path()));
    db.connect();
    admin::CardDeskSettings s;
    // The number rules are read from the ini file in the home that Tessera is started with below,
    // not set by hand, so the test covers the rules a fresh installation has.
    s.numbers = CardNumberSettings::read(IniStore(iniPath));
    s.userId = "anna";
    s.administrator = true;
    // "A78" is stored as 12340078: the prefix 1234, then 78 filled with zeros to four digits. The
    // simulator later sends that full number.
    enterAtTheDesk(db, s, "A78", "1001", 1);            // "A" + a short number: a placeholder
    enterAtTheDesk(db, s, "1234567890123", "1001", 1);  // 13 digits
    enterAtTheDesk(db, s, "A80", "1003", 3);            // a balance card, 50.00 on the holder

    const QString prefix = admin::CardSeries::defaultPrefix(s.numbers);
    EXPECT_EQ(prefix, "1234");
    admin::CardSeries series(db, s.numbers, false, -1, "anna");
    admin::SeriesDefinition d;
    d.place = "KUNTO";
    d.type = 1;
    d.from = Clock::today().addDays(-1);
    d.until = Clock::today().addDays(30);
    d.timeGroup = "KAIK";
    // First and last are the same, so the series makes one card and define() must report one
    // right. With the prefix 1234 its number is 12345001.
    d.first = d.last = "5001";
    d.prefix = prefix;
    d.customer = "1002";
    EXPECT_EQ(series.define(d).rights, 1);

    // A price-multiplier discount on the place's product, its multiplier left empty.
    product = db::Table(db, "PANIMI").findKey("Koodi", {"KUNTO"})->text("Tuote");
    ASSERT_FALSE(product.isEmpty());
    db::Table discounts(db, "SALDOALE");
    // No multiplier is set on this row, which is the case under test. The dates run from yesterday
    // to tomorrow and the hours from 0:00 to 23:59:59, so the rule applies at whatever hour the
    // test runs.
    db::Row rule = discounts.newRow();
    rule.set("ID", "20260101000000")
        .set("Tuote", product)
        .set("AsRyhma", "")
        .set("VoimAlkaen", QDateTime(Clock::today().addDays(-1), QTime(0, 0)))
        .set("VoimAsti", QDateTime(Clock::today().addDays(1), QTime(0, 0)))
        .set("KloAlkaen", QTime(0, 0))
        .set("KloAsti", QTime(23, 59, 59))
        .set("Tyyppi", 0)
        .set("Paivat", 127);
    discounts.append(rule);
    const reports::Report list = reports::BuildListReport(db, reports::ListReport::Discounts);
    bool listed = false;
    // The flag stays false both when the rule is missing from the list and when its last column
    // shows something other than 100,00 %.
    for (const auto &row : list.rows)
      if (!row.isEmpty() && row.first().toString() == "20260101000000") listed = row.last().toString() == "100,00 %";
    EXPECT_TRUE(listed) << "the discount list prints the empty multiplier as full price";
  }

  // The simulator must start before the server, because the path of its pseudo-terminal has to be
  // in the ini file when Tessera reads its port.
  QProcess sim;
  sim.start(SUBSTATION_SIM_PATH, {"--pty", "--answer-timeout", "4000", "--linger", "300"});
  ASSERT_TRUE(sim.waitForStarted());
  ASSERT_TRUE(test::waitFor([&] { return sim.canReadLine(); }, 5000));
  const QString first = QString::fromUtf8(sim.readLine()).trimmed();
  ASSERT_TRUE(first.startsWith("PTY /dev/")) << first.toStdString();
  {
    IniStore ini(iniPath);
    ini.writeString("Defaults", "Tessera", "01");
    ini.writeString("Tessera01", "RS485", "YES");
    // Cuts off "PTY " and leaves the device path, so "PTY /dev/pts/3" would give "/dev/pts/3".
    ini.writeString("Tessera01", "CommPort", first.mid(4));
  }
  QProcess tessera;
  tessera.start(TESSERA_PATH, {"--headless", "--home", home.path()});
  ASSERT_TRUE(tessera.waitForStarted());
  QString said;
  ASSERT_TRUE(test::waitFor(
      [&] {
        // Each read empties the process's buffer, so the text is gathered in said. The name may
        // arrive in pieces, and failure messages need the whole output.
        said += QString::fromUtf8(tessera.readAllStandardOutput());
        return said.contains("TesseraServeri");
      },
      10000))
      << said.toStdString();

  // The sequences are given by hand so that each answer below can be tied to its card: 1 is the
  // typed short number, 2 the 13-digit one, 3 the series card and 4 the balance card.
  sim.write(
      "card A 12340078 seq=1\n"
      "card A 1234567890123 seq=2\n"
      "card A 12345001 seq=3\n"
      "card A 12340080 seq=4\n");
  // Closing the input tells the simulator that no more commands will come. It then exits after the
  // last answer and the linger time, which the wait below depends on.
  sim.closeWriteChannel();
  ASSERT_TRUE(test::waitFor([&] { return sim.state() == QProcess::NotRunning; }, 30000));
  const QString out = QString::fromUtf8(sim.readAllStandardOutput());
  tessera.terminate();
  tessera.waitForFinished(5000);
  said += QString::fromUtf8(tessera.readAllStandardOutput());

  // All four cards must get the same opening answer, the balance card too, although its rule has
  // no multiplier.
  for (const char *seq : {"1", "2", "3", "4"})
    EXPECT_TRUE(out.contains(QStringLiteral("ANSWER A seq=%1 type=D body=A3BY2* ACCEPTED").arg(seq)))
        << seq << "\n"
        << out.toStdString() << said.toStdString();
  EXPECT_TRUE(out.contains("SUMMARY sent=4 answered=4 missing=0 errors=0")) << out.toStdString();

  db::Database db(db::DbSettings::fromIni(IniStore(iniPath), home.path()));
  db.connect();
  db::Table cards(db, "KORTTI");
  EXPECT_EQ(cards.findKey("KorttiLyh", {"1234/0078"})->text("KorttiNro"), "0000000012340078");  // filled in
  EXPECT_EQ(cards.findKey("KorttiLyh", {"1234/5001"})->text("KorttiNro"), "0000000012345001");
  // Thirteen digits are filled with three zeros to sixteen. The short form is the last eight
  // digits, 67890123, split in the middle.
  EXPECT_EQ(cards.findKey("KorttiLyh", {"6789/0123"})->text("KorttiNro"), "0001234567890123");
  // The balance visit at full price: the product's list price, as the list says.
  const double price = db::Table(db, "KASTUOTE").findKey("TKoodi", {product})->toDouble("THinta");
  // With a price of zero the two checks below would pass even if nothing had been charged, so the
  // product must have a real price.
  EXPECT_GT(price, 0.0);
  // The holder had 50.00 and made one balance visit, so exactly one list price is gone. A
  // multiplier taken as zero would leave the 50.00 untouched.
  EXPECT_DOUBLE_EQ(db::Table(db, "ASIAKAS").findKey("AsNo", {db::storedNumber("1003")})->toDouble("Laskutettu"),
                   50.0 - price);
  // The empty bounds make the range cover the whole visit table, and the visit is found by the
  // 16-digit number, not by its position.
  bool charged = false;
  for (const db::Row &v : db::Table(db, "TILASTO").range("TapPvm;TapAika", {}, {}))
    if (v.text("TapKortti") == "0000000012340080") charged = v.toDouble("TapAsiSum") == price;
  EXPECT_TRUE(charged);
}

}  // namespace
