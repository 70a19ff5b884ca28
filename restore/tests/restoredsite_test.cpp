// A second site from start to end, on each engine: the central site's
// unattended backup goes to a real FTP server on loopback, the restore program
// at the second site fetches it into its own database, and the administration
// program's customer register and card desk, opened on that site's settings as
// the program opens them, find the central customers and cards.
#include <QDir>
#include <gtest/gtest.h>

#include "arkivocore.h"
#include "arkivohome.h"
#include "carddesk.h"
#include "clock.h"
#include "customers.h"
#include "dbfixture.h"
#include "ftpfixture.h"
#include "recordeditor.h"
#include "revivocore.h"
#include "table.h"
#include "testsupport.h"
#include "values.h"

using namespace porvali;
using namespace porvali::backup;
using namespace porvali::backup::test;

namespace {

const QString kZipPassword = QStringLiteral("Zip-salasana-9");

struct CustomerRow {
  QString number, name;
};
struct CardRow {
  QString shortNumber, holder;
};

// Sorted by number because the test takes the last row as the highest customer number when it
// checks the next free one.
QList<CustomerRow> customers(db::Database &db) {
  QList<CustomerRow> out;
  db::QueryGuard q(db.run("SELECT AsNo, AsNimi FROM ASIAKAS ORDER BY AsNo"));
  while (q->next()) out.append({q->value(0).toString().trimmed(), q->value(1).toString()});
  return out;
}

// The holder number is trimmed so that a card without a customer gives an empty string, which the
// test uses to skip the holder checks.
QList<CardRow> cards(db::Database &db) {
  QList<CardRow> out;
  db::QueryGuard q(db.run("SELECT KorttiLyh, AsNo FROM KORTTI ORDER BY KorttiLyh"));
  while (q->next()) out.append({q->value(0).toString(), q->value(1).toString().trimmed()});
  return out;
}

// Porvali.ini of the second site: the administration program's keys and the
// restore program's local keys name the same database.
void writeSiteIni(const QString &path, const db::DbSettings &s) {
  IniStore ini(path);
  ini.writeString("DataBase", "LocalDataBaseIsInUse", "Yes");
  // The first round writes the plain keys (Engine, Alias), the second the same keys with the
  // prefix (LocalEngine, LocalAlias), both from the same settings.
  for (const QString &prefix : {QString(), QStringLiteral("Local")}) {
    ini.writeString("DataBase", prefix + "Engine", db::engineText(s.engine));
    ini.writeString("DataBase", prefix + "Alias", s.alias);
    if (s.engine == db::Engine::Com) {
      ini.writeString("DataBase", prefix + "DataDir", s.dataDir);
    } else {
      ini.writeString("DataBase", prefix + "ServerAddress", s.serverAddress);
      ini.writeString("DataBase", prefix + "Port", QString::number(s.port));
    }
  }
}

// The engine under test comes in through settings_, which is the second site's database; the
// central site keeps the settings of its own home folder. Backup, restore and lookups then run one
// after the other in the test body.
class RestoredSite : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // With no database from the base set-up there is nothing to restore into, so neither the
    // server nor the fixed clock is started.
    if (!db_) return;
    ASSERT_TRUE(ftp_.start());
    // Backup and fetch both run at this fixed moment, so the outcome does not depend on the day
    // the tests are run.
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(22, 0, 0)));
  }
  void TearDown() override {
    // The fixed time is shared by the whole process and would otherwise carry over into the tests
    // that run after this one.
    Clock::reset();
    DbTest::TearDown();
  }

  // The central site's unattended run: online copy, FTP zip, upload.
  void backUpCentral() {
    central_.makeDemoDatabase();
    central_.writeFtpSettings(ftp_.host(), ftp_.caFile(), FtpServer::kUser, FtpServer::kPassword, kZipPassword);
    central_.writeFile("files/muistio.txt", "varmistettava");
    central_.writeFile("Arkivo.C01", (central_.file("files") + "\n").toUtf8());
    IniStore arkivoIni(central_.file("Arkivo.ini"));
    IniStore porvaliIni(central_.file("Porvali.ini"));
    ArkivoCore core(arkivoIni, porvaliIni, central_.path(), {});
    bool finished = false, ok = false;
    QStringList lines;
    // Both logs go into one list, so a failed run prints everything the program said. The signals
    // are connected before startUp() so that its lines are caught too.
    for (auto signal : {&ArkivoCore::logAdded, &ArkivoCore::ftpLogAdded})
      QObject::connect(&core, signal, [&lines](const QString &l) { lines << l; });
    QObject::connect(&core, &ArkivoCore::runFinished, [&](bool done) {
      ok = done;
      finished = true;
    });
    ASSERT_TRUE(core.startUp());
    core.start();
    // start() does not give the result itself: the run reports through runFinished, so the test
    // waits for that signal, at most 60 seconds.
    ASSERT_TRUE(porvali::test::waitFor([&] { return finished; }, 60000));
    ASSERT_TRUE(ok) << lines.join("\n").toStdString();
    // Exactly one archive on the server means the fetch at the second site can only pick this
    // run's backup.
    ASSERT_EQ(ftp_.files().filter("FtpBck_").size(), 1);
  }

  ArkivoHome central_, site_;
  FtpServer ftp_;
};

}  // namespace

TEST_P(RestoredSite, AdministrationFindsTheCentralCustomersAndCards) {
  backUpCentral();
  writeSiteIni(site_.file("Porvali.ini"), settings_);
  // The zip password must be the one the central site packed with, or the fetched archive cannot
  // be opened here.
  site_.writeFtpSettings(ftp_.host(), ftp_.caFile(), FtpServer::kUser, FtpServer::kPassword, kZipPassword);
  {
    // The block ends the restore program, with its ini stores, before the administration side
    // opens the same site.
    IniStore arkivoIni(site_.file("Arkivo.ini"));
    IniStore porvaliIni(site_.file("Porvali.ini"));
    restore::RevivoCore revivo(arkivoIni, porvaliIni, site_.path());
    QStringList lines;
    QObject::connect(&revivo, &restore::RevivoCore::logAdded, [&lines](const QString &l) { lines << l; });
    ASSERT_TRUE(revivo.startUp());
    ASSERT_TRUE(revivo.fetch()) << lines.join("\n").toStdString();
  }

  db::Database central(central_.dbSettings());
  central.connect();
  const QList<CustomerRow> centralCustomers = customers(central);
  const QList<CardRow> centralCards = cards(central);
  // Without these two checks an empty central database would let the loops below pass without
  // comparing anything.
  ASSERT_FALSE(centralCustomers.isEmpty());
  ASSERT_FALSE(centralCards.isEmpty());

  // The administration program opens the database of its own keys.
  IniStore siteIni(site_.file("Porvali.ini"));
  // Read without the local flag, so the plain keys are used, while the restore went by the Local
  // ones; writeSiteIni made both name one database.
  db::Database admin(db::DbSettings::fromIni(siteIni, site_.path()));
  admin.connect();

  auto classes = std::make_shared<Classification>(Classification::read(admin));
  RecordEditor customerRegister(admin, CustomerRegister({}, classes));
  for (const CustomerRow &c : centralCustomers) {
    // Cleared for each customer, so a lookup that finds nothing cannot pass with the values left
    // from the previous one.
    customerRegister.clear();
    customerRegister.setValue("AsNo", c.number);
    ASSERT_EQ(customerRegister.leaveKey(), RecordEditor::Lookup::Found) << c.number.toStdString();
    EXPECT_EQ(customerRegister.value("AsNimi"), c.name) << c.number.toStdString();
  }

  admin::CardDeskSettings deskSettings;
  deskSettings.numbers = CardNumberSettings::read(siteIni);
  admin::CardDesk desk(admin, deskSettings);
  EXPECT_FALSE(desk.places().isEmpty());
  for (const CardRow &c : centralCards) {
    desk.clear();
    ASSERT_EQ(desk.lookUp("KorttiLyh", c.shortNumber), admin::CardDesk::Lookup::Found) << c.shortNumber.toStdString();
    EXPECT_EQ(desk.holderNumber(), c.holder) << c.shortNumber.toStdString();
    if (!c.holder.isEmpty()) {
      // The card only holds the customer's number; this shows that the customer table came over
      // along with the card table and that the two still fit together.
      EXPECT_TRUE(desk.holder().exists) << c.shortNumber.toStdString();
      EXPECT_EQ(desk.holder().name, CustomerName(central, c.holder)) << c.shortNumber.toStdString();
    }
  }
  // The site's next customer number follows the central numbers.
  EXPECT_EQ(customerRegister.nextNumber().toLongLong(), centralCustomers.last().number.toLongLong() + 1);
}

// Runs the whole path once for each engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, RestoredSite, ::testing::Values(db::Engine::Com, db::Engine::TcpIp), db::test::engineName);
