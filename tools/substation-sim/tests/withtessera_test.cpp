// The simulator and the card server as the installer runs them: Tessera
// (headless) on one end of a pseudo-terminal, the simulator on the other,
// against a demo database made by the database tool.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "database.h"
#include "ini.h"
#include "table.h"
#include "testsupport.h"

using namespace porvali;

namespace {

int runTool(const QString &home, const QStringList &args) {
  QProcess p;
  p.start(PORVALI_DB_PATH, QStringList{"--home", home} + args);
  if (!p.waitForFinished(120000)) return -1;
  return p.exitCode();
}

TEST(SubstationSimWithTessera, DemoCardsGetTheirAnswersAndBrokenInputIsDropped) {
  QTemporaryDir home;
  ASSERT_EQ(runTool(home.path(), {"init"}), 0);
  ASSERT_EQ(runTool(home.path(), {"demo"}), 0);

  QProcess sim;
  sim.start(SUBSTATION_SIM_PATH, {"--pty", "--answer-timeout", "4000", "--linger", "300"});
  ASSERT_TRUE(sim.waitForStarted());
  ASSERT_TRUE(test::waitFor([&] { return sim.canReadLine(); }, 5000));
  const QString first = QString::fromUtf8(sim.readLine()).trimmed();
  ASSERT_TRUE(first.startsWith("PTY /dev/")) << first.toStdString();
  {
    IniStore ini(QDir(home.path()).filePath("Porvali.ini"));
    ini.writeString("Defaults", "Tessera", "01");
    ini.writeString("Tessera01", "RS485", "YES");
    ini.writeString("Tessera01", "CommPort", first.mid(4));
  }

  QProcess tessera;
  tessera.start(TESSERA_PATH, {"--headless", "--home", home.path()});
  ASSERT_TRUE(tessera.waitForStarted());
  QString said;
  ASSERT_TRUE(test::waitFor(
      [&] {
        said += QString::fromUtf8(tessera.readAllStandardOutput());
        return said.contains("TesseraServeri");
      },
      10000))
      << said.toStdString();

  // Accepted, refused, a frame with a broken check, junk and a long run
  // without an end mark, and a frame after them; then the display pages.
  sim.write(
      "card A 0001\n"
      "card B 0092\n"
      "card A 0001 badxor\n"
      "raw zz!!junk\n"
      "raw " +
      QByteArray(300, 'x') +
      "\n"
      "card C 0093\n"
      "card E 0009\n"  // refused at the balance row SQ, let in at the period row UIMA
      "wait 2500\n");  // the display pages and the receipt follow the answers
  sim.closeWriteChannel();
  ASSERT_TRUE(test::waitFor([&] { return sim.state() == QProcess::NotRunning; }, 30000));
  const QString out = QString::fromUtf8(sim.readAllStandardOutput());
  tessera.terminate();
  tessera.waitForFinished(5000);

  EXPECT_EQ(sim.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("ANSWER A seq=1 type=D body=A3BY2* ACCEPTED")) << out.toStdString();
  EXPECT_TRUE(out.contains("ANSWER B seq=1 type=D body=ABY2V REFUSED")) << out.toStdString();
  EXPECT_TRUE(out.contains("(frame check failed at the server)")) << out.toStdString();
  EXPECT_TRUE(out.contains("ANSWER C seq=1 type=D body=ABY2V REFUSED")) << out.toStdString();
  EXPECT_TRUE(out.contains("LCD A \"Virtanen Aino\"")) << out.toStdString();
  EXPECT_FALSE(out.contains("CHECK-FAILED")) << out.toStdString();  // every check digit the server wrote is right
  EXPECT_TRUE(out.contains("SUMMARY sent=5 answered=5 missing=0 errors=0")) << out.toStdString();

  // The visit at 01E carries no price of the refused balance row: 0 and 0, and
  // the receipt has the holder's lines but no product lines.
  EXPECT_TRUE(out.contains("ANSWER E seq=1 type=D body=A3BY2* ACCEPTED")) << out.toStdString();
  const QStringList printed = out.split('\n').filter("PRINT P ");
  EXPECT_FALSE(printed.filter("Lehtonen Siiri").isEmpty()) << out.toStdString();
  EXPECT_TRUE(printed.filter("Tuote").isEmpty()) << out.toStdString();
  EXPECT_TRUE(printed.filter("osuus").isEmpty()) << out.toStdString();
  db::Database db(db::DbSettings::fromIni(IniStore(QDir(home.path()).filePath("Porvali.ini")), home.path()));
  db.connect();
  QList<db::Row> visits;
  for (const db::Row &v : db::Table(db, "TILASTO").range("TapPvm;TapAika", {}, {}))
    if (v.text("TapNode") == "01E") visits << v;
  ASSERT_EQ(visits.size(), 1);
  EXPECT_EQ(visits[0].toInt("TapTyyppi"), 1);
  EXPECT_EQ(visits[0].text("TapPaikka"), "UIMA");
  EXPECT_DOUBLE_EQ(visits[0].toDouble("TapAsiSum"), 0.0);
  EXPECT_DOUBLE_EQ(visits[0].toDouble("TapYriSum"), 0.0);
}

}  // namespace
