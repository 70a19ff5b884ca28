// The backup program's runs against a real FTP server on loopback.
#include <QDir>
#include <QLockFile>
#include <QMap>
#include <QSysInfo>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "arkivocore.h"
#include "arkivohome.h"
#include "backupmanifest.h"
#include "backupnames.h"
#include "clock.h"
#include "ftpfixture.h"
#include "tablecopy.h"
#include "testsupport.h"
#include "ziparchive.h"

#include <zip.h>

using namespace porvali;
using namespace porvali::backup;
using namespace porvali::backup::test;

namespace {

// The tests search the logs, the settings file and the program's output for this text, so it must
// be one that nothing else there contains.
const QString kZipPassword = QStringLiteral("Zip-salasana-7");

// One run of the core in this process; every log line of both logs.
struct RunResult {
  bool ok = false;
  QStringList lines;
  // Matches a part of any line, so tests need not know the text around it.
  bool has(const QString &text) const {
    for (const QString &l : lines)
      if (l.contains(text)) return true;
    return false;
  }
};

// Builds the core on the home's two ini files, runs it in this process and waits up to 60 seconds
// for runFinished. The signals are connected before start, so a run that ends at once is noticed
// as well. When startUp refuses, the result keeps ok false and whatever was logged until then.
RunResult runCore(ArkivoHome &home, const QStringList &args = {}) {
  IniStore arkivoIni(home.file("Arkivo.ini"));
  IniStore porvaliIni(home.file("Porvali.ini"));
  ArkivoCore core(arkivoIni, porvaliIni, home.path(), ArkivoOptions::parse(args));
  RunResult r;
  QObject::connect(&core, &ArkivoCore::logAdded, [&r](const QString &l) { r.lines << l; });
  QObject::connect(&core, &ArkivoCore::ftpLogAdded, [&r](const QString &l) { r.lines << l; });
  bool finished = false;
  QObject::connect(&core, &ArkivoCore::runFinished, [&](bool ok) {
    r.ok = ok;
    finished = true;
  });
  if (!core.startUp()) return r;
  core.start();
  EXPECT_TRUE(porvali::test::waitFor([&] { return finished; }, 60000));
  return r;
}

// The date is always the first of January at noon, so the year alone decides the age: 2024 gives
// "FtpBck_20240101_120000.Zip".
QString backupName(int year) { return QStringLiteral("FtpBck_%1%2_120000.Zip").arg(year).arg(QStringLiteral("0101")); }

// An ASSERT here ends only this helper; the calling test goes on with the failure recorded.
void putOldBackups(const FtpServer &ftp, const QList<int> &years) {
  for (int y : years) {
    QFile f(QDir(ftp.folder()).filePath(backupName(y)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("vanha");
  }
}

// Gives each test a running TLS server, a demo database, complete FTP settings and a file list
// with one file. The tests change only the setting they are about.
class ArkivoFtp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ftp_.start());
    home_.makeDemoDatabase();
    home_.writeFtpSettings(ftp_.host(), ftp_.caFile(), FtpServer::kUser, FtpServer::kPassword, kZipPassword);
    home_.writeFile("files/Porvali.ini", "[DataBase]\r\n");
    home_.writeFile("Arkivo.C01", (home_.file("files/Porvali.ini") + "\n").toUtf8());
    // The file names carry the time, so the fixed clock makes them known:
    // FtpBck_20261214_220000.Zip and Arkivo_20261214_220000.Zip.
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(22, 0, 0)));
  }
  // The fixed time is set through a static call and would otherwise reach the tests that follow.
  void TearDown() override { Clock::reset(); }

  FtpServer ftp_;
  ArkivoHome home_;
};

}  // namespace

TEST_F(ArkivoFtp, UploadedZipHoldsTheTablesAndNeedsThePassword) {
  home_.writeFile("zips/FtpBck_20261201_220000.Zip", "a run killed mid-upload left this");
  const RunResult r = runCore(home_);
  EXPECT_FALSE(QFile::exists(home_.file("zips/FtpBck_20261201_220000.Zip")));
  ASSERT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  EXPECT_TRUE(r.has("FTP-siirto onnistui: /Porvali/FtpBck_20261214_220000.Zip"));
  EXPECT_TRUE(QFile::exists(home_.file("zips/Arkivo_20261214_220000.Zip")));
  EXPECT_FALSE(QFile::exists(home_.file("zips/FtpBck_20261214_220000.Zip")));  // the local FTP zip goes
  EXPECT_TRUE(r.has("ASKUVA.sqlite (***EI VARMISTETA***)"));
  EXPECT_TRUE(r.has("TMPVISHI.sqlite (***EI VARMISTETA***)"));
  EXPECT_TRUE(r.has("TILASTO.sqlite (***EI VARMISTETA***)"));
  // No secret in any log line.
  for (const QString &l : r.lines) {
    EXPECT_FALSE(l.contains(kZipPassword)) << l.toStdString();
    EXPECT_FALSE(l.contains(FtpServer::kPassword)) << l.toStdString();
  }
  ASSERT_EQ(ftp_.files(), QStringList{"FtpBck_20261214_220000.Zip"});

  const QString uploaded = QDir(ftp_.folder()).filePath("FtpBck_20261214_220000.Zip");
  ZipReader zip;
  QString error;
  ASSERT_TRUE(zip.open(uploaded, "", &error));
  QStringList names;
  for (const ZipEntry &e : zip.entries()) {
    names << e.name;
    EXPECT_TRUE(e.aes) << e.name.toStdString();
  }
  EXPECT_TRUE(names.contains("KORTTI.sqlite"));
  EXPECT_FALSE(names.contains("ASKUVA.sqlite"));
  EXPECT_FALSE(names.contains("TMPVISHI.sqlite"));
  EXPECT_FALSE(names.contains("TILASTO.sqlite"));
  QTemporaryDir out;
  EXPECT_FALSE(extractBelow(zip, out.path(), {}, &error));  // no password
  ZipReader wrong;
  ASSERT_TRUE(wrong.open(uploaded, "arvaus", &error));
  EXPECT_FALSE(extractBelow(wrong, out.path(), {}, &error));
  ZipReader right;
  ASSERT_TRUE(right.open(uploaded, kZipPassword, &error));
  ASSERT_TRUE(extractBelow(right, out.path(), {}, &error)) << error.toStdString();
  db::DbSettings s;
  s.dataDir = out.path();
  s.alias = "KORTTI";
  db::Database cards(s);
  cards.connect();
  db::Database source(home_.dbSettings());
  source.connect();
  EXPECT_EQ(db::Table(cards, "KORTTI").count(), db::Table(source, "KORTTI").count());
  EXPECT_GT(db::Table(cards, "KORTTI").count(), 0);
}

// A name dated after now (planted, or made while the clock ran ahead) is not
// counted by retention: the genuine backups stay. Each upload carries its
// encrypted contents list: its name, made time and each table's rows and size.
TEST_F(ArkivoFtp, FutureNamesDoNotCountAndEachBackupListsItsContents) {
  putOldBackups(ftp_, {2024, 2025});
  const QString future = "FtpBck_20991231_235959.Zip";
  {
    QFile f(QDir(ftp_.folder()).filePath(future));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  home_.set("FTP", "BackupSaveCount", "2");
  const RunResult r = runCore(home_);
  ASSERT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  EXPECT_TRUE(r.has("päiväys tulevaisuudessa, ei lasketa eikä poisteta : " + future)) << r.lines.join("\n").toStdString();
  QStringList got = ftp_.files();
  got.sort();
  EXPECT_EQ(got, (QStringList{backupName(2025), "FtpBck_20261214_220000.Zip", future}));

  ZipReader zip;
  QString error;
  ASSERT_TRUE(zip.open(QDir(ftp_.folder()).filePath("FtpBck_20261214_220000.Zip"), kZipPassword, &error));
  QTemporaryDir out;
  ASSERT_TRUE(extractBelow(zip, out.path(), {kManifestEntry}, &error)) << error.toStdString();
  QFile list(QDir(out.path()).filePath(kManifestEntry));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const auto manifest = BackupManifest::parse(list.readAll());
  ASSERT_TRUE(manifest.has_value());
  EXPECT_TRUE(manifest->matchesName("FtpBck_20261214_220000.Zip"));
  QMap<QString, qint64> rows;
  for (const ManifestTable &t : manifest->tables) rows.insert(t.file, t.rows);
  EXPECT_FALSE(rows.contains("TILASTO.sqlite"));
  db::Database live(home_.dbSettings());
  live.connect();
  EXPECT_EQ(rows.value("KORTTI.sqlite", -1), db::Table(live, "KORTTI").count());
  EXPECT_GT(rows.value("KORTTI.sqlite"), 0);
  for (const ZipEntry &e : zip.entries()) {
    if (e.name != kManifestEntry) {
      EXPECT_TRUE(rows.contains(e.name)) << e.name.toStdString();
    }
  }
}

// Retention keeps the newest backups; a listing's other names are left alone.
TEST_F(ArkivoFtp, RetentionDeletesOnlyTheOldestBackupsAfterTheUpload) {
  const struct {
    int saveCount;
    QStringList oldLeft;
  } cases[] = {
      {2, {backupName(2024)}},
      {0, {}},  // below 1 counts as 1: only the new one stays
      {5, {backupName(2022), backupName(2023), backupName(2024)}},
  };
  const QStringList hostile = {
      "FtpBck_20200101_120000.Zip.bak", "FtpBck_2020.Zip", "FtpBck_20200101_120000.Zip\rDELE muu.txt",
      "ftpbck_20200101_120000.zip x",   "muu.txt",         "Siirto_muu.Zip.tmp"};
  for (const auto &c : cases) {
    for (const QString &n : ftp_.files()) QFile::remove(QDir(ftp_.folder()).filePath(n));
    putOldBackups(ftp_, {2023, 2022, 2024});
    for (const QString &n : hostile) {
      QFile f(QDir(ftp_.folder()).filePath(n));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << n.toStdString();
    }
    home_.set("FTP", "BackupSaveCount", QString::number(c.saveCount));
    const RunResult r = runCore(home_);
    ASSERT_TRUE(r.ok) << r.lines.join("\n").toStdString();
    QStringList expected = c.oldLeft;
    expected << "FtpBck_20261214_220000.Zip";
    expected += hostile;
    expected.sort();
    QStringList got = ftp_.files();
    got.sort();
    EXPECT_EQ(got, expected) << "BackupSaveCount " << c.saveCount << r.lines.join("\n").toStdString();
  }
}

// Deleting is allowed on this server, so the old backups survive only because the run itself does
// not go on to the deletion after a failed upload.
TEST_F(ArkivoFtp, FailedUploadDeletesNoOldBackup) {
  FtpServer readOnly;  // may list and delete, may not store
  ASSERT_TRUE(readOnly.start(true, "elrd"));
  putOldBackups(readOnly, {2022, 2023, 2024});
  home_.writeFtpSettings(readOnly.host(), readOnly.caFile(), FtpServer::kUser, FtpServer::kPassword, kZipPassword, 1);
  const RunResult r = runCore(home_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has("FTP-siirto ei onnistunut: /Porvali/FtpBck_20261214_220000.Zip")) << r.lines.join("\n").toStdString();
  EXPECT_FALSE(r.has("FTP poistetaan"));
  // Besides the three old files there must be nothing, not even a partial upload.
  EXPECT_EQ(readOnly.files(), (QStringList{backupName(2022), backupName(2023), backupName(2024)}));
}

// Walks through four setups: no zip password, a server without TLS, the same server with plain FTP
// allowed, and a TLS server whose certificate the client has no reason to trust. Only the third
// may upload.
TEST_F(ArkivoFtp, MissingSecretsAndPlainServersAreRefused) {
  // No zip password: nothing is sent.
  home_.writeFtpSettings(ftp_.host(), ftp_.caFile(), FtpServer::kUser, FtpServer::kPassword, "");
  RunResult r = runCore(home_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has("ERROR : Zip-salasanaa ei ole asetettu (FTP-sivu)!"));
  EXPECT_TRUE(ftp_.files().isEmpty());

  // A server without TLS gets no password unless plain FTP is allowed.
  FtpServer plain;
  ASSERT_TRUE(plain.start(false));
  home_.writeFtpSettings(plain.host(), "", FtpServer::kUser, FtpServer::kPassword, kZipPassword);
  r = runCore(home_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has("FTP-yhteys ei onnistunut!")) << r.lines.join("\n").toStdString();
  EXPECT_TRUE(plain.files().isEmpty());
  // The one setting changed since the refused run, so the success below comes from it alone.
  home_.set("FTP", "AllowPlainFtp", "Yes");
  r = runCore(home_);
  EXPECT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  EXPECT_EQ(plain.files(), QStringList{"FtpBck_20261214_220000.Zip"});

  // A server whose certificate is not trusted is refused too.
  home_.writeFtpSettings(ftp_.host(), "", FtpServer::kUser, FtpServer::kPassword, kZipPassword);
  // The empty certificate file leaves only the system's certificates, which do not vouch for the
  // test server.
  r = runCore(home_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(ftp_.files().isEmpty());
}

TEST_F(ArkivoFtp, SettingsFileIsTheOwnersAndHoldsNoSecretInTheClear) {
  const QFile::Permissions p = QFile::permissions(home_.file("Arkivo.ini"));
  // Masks out the owner's bits; neither the group nor others may read or write.
  EXPECT_EQ(p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
  QFile f(home_.file("Arkivo.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_FALSE(text.contains(kZipPassword.toUtf8()));
  EXPECT_FALSE(text.contains(FtpServer::kPassword));
  // A sealed password is stored with the mark "z#" in front.
  EXPECT_TRUE(text.contains("ZipPassword=z#"));
  IniStore ini(home_.file("Arkivo.ini"));
  // Reading with the same pass phrase must give both passwords back, which shows that they are
  // sealed and not merely missing.
  const ArkivoSettings s = ArkivoSettings::read(ini, home_.path(), WireCodec::defaultPassPhrase());
  EXPECT_EQ(s.zipPassword, kZipPassword);
  EXPECT_EQ(s.ftpPassword, FtpServer::kPassword);

  // A password typed into the file by hand, in a file others may read, is
  // sealed when the program starts.
  ini.writeString("FTP", "ZipPassword", "kasin-kirjoitettu");
  QFile::setPermissions(home_.file("Arkivo.ini"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  IniStore porvaliIni(home_.file("Porvali.ini"));
  // Neither startUp nor start is called: the constructor alone has to seal the password and narrow
  // the file's permissions.
  ArkivoCore core(ini, porvaliIni, home_.path(), {});
  EXPECT_EQ(core.settings().zipPassword, "kasin-kirjoitettu");
  EXPECT_FALSE(QFile::permissions(home_.file("Arkivo.ini")) & QFile::ReadOther);
  // Opened anew to see what is on the disk and not what `ini` holds in memory.
  QFile again(home_.file("Arkivo.ini"));
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_FALSE(again.readAll().contains("kasin-kirjoitettu"));
}

namespace {

// Runs the real program without a window and returns its exit code, or -1 when it did not start or
// crashed. Standard output and error are merged into `output`. `meanwhile` runs in this process at
// each poll, so a test can work on the database while the backup is going on.
int runArkivo(const QString &home, const QStringList &args, QString *output, const std::function<void()> &meanwhile = {}) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(ARKIVO_EXE), QStringList{"--home", home, "--headless"} + args);
  if (!p.waitForStarted(5000)) return -1;
  porvali::test::waitFor(
      [&] {
        // Called before the state is checked, so it runs at least once however short the backup
        // is.
        if (meanwhile) meanwhile();
        return p.state() == QProcess::NotRunning;
      },
      120000);
  p.waitForFinished(1000);
  *output = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A visit as the card server records it: the visit row and the right's count
// in one transaction.
void recordVisit(db::Database &db, int n) {
  // Without one transaction a copy taken between the two writes would hold a row that the count
  // does not know of yet, and the comparison in the test would mean nothing.
  db::Transaction tx(db);
  db::Table visits(db, "TILASTO");
  db::Row v = visits.newRow();
  // The time wraps after an hour: visit 3601 gets 12:00:01 again.
  v.set("TapPvm", QDate(2026, 12, 14)).set("TapAika", QTime(12, 0, 0).addSecs(n % 3600)).set("TapPaikka", "KUNTO");
  v.set("TapKortti", "1234/7777").set("TapAsiNro", db::storedNumber("1")).set("TapNode", "01A");
  visits.append(v);
  db.execute("UPDATE KORTTIPA SET KaytyLkm = KaytyLkm + 1 WHERE KorttiLyh = ? AND Paikka = ?", {"1234/7777", "KUNTO"});
  tx.commit();
}

}  // namespace

// The unattended run while visits are being recorded: the uploaded copy is
// one consistent moment (as many visit rows as the right counts).
TEST_F(ArkivoFtp, UnattendedRunWhileVisitsAreRecorded) {
  // The statistics table is left out by default, as the first test shows, but here its rows are
  // what is compared.
  home_.set("FTP", "SendStatisticsTable", "Yes");
  {
    db::Database db(home_.dbSettings());
    db.connect();
    // The many rows make the copying last long enough for visits to fall in the middle of it.
    db::generateBulk(db, 2000, 100000, QDate(2026, 12, 14));
    db::Table rights(db, "KORTTIPA");
    db::Row r = rights.newRow();
    // The count starts at 0 and the card is the one recordVisit uses, so the count and the card's
    // visit rows grow together.
    r.set("KorttiLyh", "1234/7777").set("Paikka", "KUNTO").set("Tyyppi", 2).set("AikaRyhma", "KAIK").set("KaytyLkm", 0);
    rights.append(r);
  }
  // A connection of its own, open during the whole run, as the card server's would be.
  db::Database writer(home_.dbSettings());
  writer.connect();
  int visits = 0;
  QString out;
  // The switch is in lower case here and in capitals in the process test below; both must work.
  const int status = runArkivo(home_.path(), {"/auto"}, &out, [&] { recordVisit(writer, visits++); });
  ASSERT_EQ(status, 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Automaattinen varmistus alkaa...")) << out.toStdString();
  EXPECT_TRUE(out.contains("FTP-siirto onnistui: /Porvali/FtpBck_")) << out.toStdString();
  EXPECT_FALSE(out.contains(kZipPassword));
  // Without a single visit the comparison at the end would hold for the wrong reason.
  ASSERT_GT(visits, 0);

  const QStringList uploaded = ftp_.files();
  ASSERT_EQ(uploaded.size(), 1);
  ZipReader zip;
  QString error;
  QTemporaryDir unpacked;
  ASSERT_TRUE(zip.open(QDir(ftp_.folder()).filePath(uploaded[0]), kZipPassword, &error));
  ASSERT_TRUE(extractBelow(zip, unpacked.path(), {}, &error)) << error.toStdString();
  // The unpacked tables are restored into a new, empty database, so the rows counted below can
  // come only from the backup.
  QTemporaryDir site;
  db::DbSettings s;
  s.dataDir = site.path();
  db::Database copy(s);
  copy.create();
  copy.createSchema();
  ASSERT_TRUE(db::restoreFromFolder(unpacked.path(), copy).ok());
  // -1 cannot equal a visit count, so a query without an answer fails the test.
  qint64 rows = -1;
  {
    db::QueryGuard q(copy.run("SELECT COUNT(*) FROM TILASTO WHERE TapKortti = ?", {"1234/7777"}));
    if (q->next()) rows = q->value(0).toLongLong();
  }
  const auto right = db::Table(copy, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/7777", "KUNTO"});
  ASSERT_TRUE(right.has_value());
  // The number itself depends on timing. What must hold is that both tables were copied at the
  // same moment.
  EXPECT_EQ(rows, right->toInt("KaytyLkm"));
  // At least the generated rows must be there; the visits recorded before the copy come on top.
  EXPECT_GE(db::Table(copy, "TILASTO").count(), 100000);
}

TEST(ArkivoProcess, ServerDownFailsWithNonZeroStatus) {
  ArkivoHome home;
  home.makeDemoDatabase();
  // A port that nothing listens on.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString host = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
  probe.close();
  home.writeFtpSettings(host, "", FtpServer::kUser, FtpServer::kPassword, kZipPassword);
  home.writeFile("Arkivo.C01", "");
  QString out;
  EXPECT_EQ(runArkivo(home.path(), {"/AUTO"}, &out), 1) << out.toStdString();
  EXPECT_TRUE(out.contains("FTP-yhteys ei onnistunut!")) << out.toStdString();
  EXPECT_TRUE(out.contains("Varmuuskopiointi päättyi virheisiin.")) << out.toStdString();
  EXPECT_FALSE(out.contains("Varmuuskopiointi valmis.")) << out.toStdString();
  EXPECT_FALSE(out.contains("FTP poistetaan"));
}

// Only regular files go into a zip: a link to a device, a pipe and the
// kernel's files (/proc, /sys, /dev) are named in the log and left out.
TEST(ArkivoProcess, DevicesPipesAndSystemFilesAreLeftOut) {
  ArkivoHome home;
  home.writeFile("docs/a.txt", "a");
  ASSERT_TRUE(QFile::link("/dev/zero", home.file("docs/zero")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(home.file("docs/putki")).constData(), 0600), 0);
  home.writeFile("Arkivo.C01", "docs\ndocs/putki\n/proc/self/environ\n");
  home.set("Backup", "Directory", home.file("zips"));
  QString out;
  EXPECT_EQ(runArkivo(home.path(), {"/AUTO"}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("docs/zero (ei tavallinen tiedosto, ei varmisteta)")) << out.toStdString();
  EXPECT_TRUE(out.contains("docs/putki (ei tavallinen tiedosto, ei varmisteta)")) << out.toStdString();
  EXPECT_TRUE(out.contains("/proc/self/environ (järjestelmän tiedosto")) << out.toStdString();
  const QStringList zips = QDir(home.file("zips")).entryList({"Arkivo_*.Zip"}, QDir::Files);
  ASSERT_EQ(zips.size(), 1) << out.toStdString();
  ZipReader zip;
  QString error;
  ASSERT_TRUE(zip.open(QDir(home.file("zips")).filePath(zips[0]), "", &error));
  QStringList names;
  for (const ZipEntry &e : zip.entries()) names << e.name;
  EXPECT_EQ(names, QStringList{storedPathOf(home.file("docs/a.txt"))});
}

// SIGTERM while a large file is being zipped: the zip step stops, no
// half-written zip stays, the run ends with status 1 and the lock is free.
TEST(ArkivoProcess, StopSignalEndsTheZipStepAndFreesTheLock) {
  ArkivoHome home;
  home.writeFile("docs/suuri.bin", "");
  ASSERT_TRUE(QFile::resize(home.file("docs/suuri.bin"), qint64(1) << 40));  // sparse: no disk used
  home.writeFile("Arkivo.C01", "docs\n");
  home.set("Backup", "Directory", home.file("zips"));
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(ARKIVO_EXE), QStringList{"--home", home.path(), "--headless", "/AUTO"});
  ASSERT_TRUE(p.waitForStarted(5000));
  QByteArray out;
  ASSERT_TRUE(porvali::test::waitFor(
      [&] {
        out += p.readAll();
        return out.contains("suuri.bin (");
      },
      60000))
      << out.toStdString();
  QThread::msleep(500);  // well inside the packing of a terabyte
  p.terminate();
  const bool ended = p.waitForFinished(60000);
  out += p.readAll();
  if (!ended) p.kill();
  ASSERT_TRUE(ended) << out.toStdString();
  EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
  EXPECT_TRUE(out.contains("Varmistus keskeytettiin.")) << out.toStdString();
  EXPECT_TRUE(QDir(home.file("zips")).entryList(QDir::Files | QDir::Hidden).isEmpty());
  QLockFile lock(home.file("Arkivo.lock"));
  EXPECT_TRUE(lock.tryLock(0));
}

// A line is a path with an optional note after "@". Spaces are removed even inside the path, so
// "my files" becomes "myfiles", while the note keeps its inner spaces and loses only the outer
// ones. A line without a path gives no entry, even when it has a note.
TEST(ArkivoList, LinesNotesAndSwitches) {
  const struct {
    const char *line;
    const char *path;  // nullptr: no entry
    const char *note;
  } lines[] = {
      {"   /data/Porvali.ini", "/data/Porvali.ini", ""},
      {"  /data/my files/a.ini @ Asetukset talteen", "/data/myfiles/a.ini", "Asetukset talteen"},
      {"/data/*.sqlite@", "/data/*.sqlite", ""},
      {"   ", nullptr, nullptr},
      {"@ pelkkä huomautus", nullptr, nullptr},
  };
  for (const auto &c : lines) {
    const auto e = parseListLine(QString::fromUtf8(c.line));
    if (!c.path) {
      EXPECT_FALSE(e.has_value()) << c.line;
      continue;
    }
    ASSERT_TRUE(e.has_value()) << c.line;
    EXPECT_EQ(e->path, QString::fromUtf8(c.path));
    EXPECT_EQ(e->note, QString::fromUtf8(c.note));
  }
  // Switches are recognised in any mix of case, but their values keep theirs: "/c01=Viikko" gives
  // "Viikko".
  const ArkivoOptions o = ArkivoOptions::parse({"/auto", "/c01=Viikko", "/file=/x/y.ini", "/To=/z"});
  EXPECT_TRUE(o.autoRun);
  EXPECT_EQ(o.listName, "Viikko");
  EXPECT_EQ(o.singleFile, "/x/y.ini");
  EXPECT_EQ(o.toFolder, "/z");
}

// The local zip of the file list: notes logged, excluded files left out,
// stored paths relative; "/C01=" naming a missing list keeps the standard one.
TEST(ArkivoList, LocalZipFollowsTheLists) {
  ArkivoHome home;
  home.writeFile("files/Porvali.ini", "[DataBase]\r\n");
  home.writeFile("files/sub/a.txt", "a");
  home.writeFile("files/sub/salainen.txt", "b");
  home.writeFile("Arkivo.C01",
                 ("  " + home.file("files/sub") + " @ Alikansio\n" + home.file("files/Porvali.ini") + "\n").toUtf8());
  home.writeFile("Arkivo.C02", (home.file("files/sub/salainen.txt") + "\n").toUtf8());
  home.writeFile("ArkivoMUU.C01", (home.file("files/Porvali.ini") + "\n").toUtf8());
  home.set("Backup", "Directory", home.file("zips"));
  Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(22, 0, 0)));
  RunResult r = runCore(home, {"/C01=PUUTTUVA"});
  EXPECT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  EXPECT_TRUE(r.has("Alikansio"));
  EXPECT_TRUE(r.has("salainen.txt (***EI VARMISTETA***)"));
  ZipReader zip;
  QString error;
  ASSERT_TRUE(zip.open(home.file("zips/Arkivo_20261214_220000.Zip"), "", &error));
  QStringList names;
  for (const ZipEntry &e : zip.entries()) names << e.name;
  const QString base = storedPathOf(home.path());
  EXPECT_EQ(names, (QStringList{base + "/files/sub/a.txt", base + "/files/Porvali.ini"}));

  Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(22, 1, 0)));
  r = runCore(home, {"/C01=MUU"});
  ZipReader other;
  ASSERT_TRUE(other.open(home.file("zips/Arkivo_20261214_220100.Zip"), "", &error));
  ASSERT_EQ(other.entries().size(), 1);
  EXPECT_EQ(other.entries()[0].name, base + "/files/Porvali.ini");
  Clock::reset();
}

namespace {

// File name -> contents of every file in a folder (not below it).
QMap<QString, QByteArray> folderContents(const QString &folder) {
  QMap<QString, QByteArray> out;
  for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
    QFile file(f.filePath());
    if (file.open(QIODevice::ReadOnly)) out.insert(f.fileName(), file.readAll());
  }
  return out;
}

// Rows of the visit table in an uploaded backup.
qint64 visitRowsIn(const QString &zipPath) {
  ZipReader zip;
  QString error;
  QTemporaryDir out;
  if (!zip.open(zipPath, kZipPassword, &error) || !extractBelow(zip, out.path(), {"TILASTO.sqlite"}, &error)) {
    ADD_FAILURE() << error.toStdString();
    return -1;
  }
  db::DbSettings s;
  s.dataDir = out.path();
  s.alias = "TILASTO";
  db::Database file(s);
  file.connect();
  return db::Table(file, "TILASTO").count();
}

}  // namespace

// A run whose online copy fails uploads nothing and prunes nothing: the server
// and the backup folder stay as they were and the status says so; the next
// good run uploads the tables as they are then.
TEST_F(ArkivoFtp, FailedOnlineCopyUploadsAndPrunesNothing) {
  home_.set("FTP", "SendStatisticsTable", "Yes");
  home_.set("FTP", "BackupSaveCount", "1");
  RunResult r = runCore(home_);
  ASSERT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  const QStringList firstListing = ftp_.files();
  ASSERT_EQ(firstListing.size(), 1);

  const QString alias = home_.file("data/BACKUP");
  home_.writeFile("data/BACKUP/~kopio", "tiedosto kansion paikalla");
  const auto aliasBefore = folderContents(alias);
  db::Database live(home_.dbSettings());
  live.connect();
  for (int i = 0; i < 5; ++i) recordVisit(live, i);

  QString out;
  EXPECT_EQ(runArkivo(home_.path(), {"/AUTO"}, &out), 1) << out.toStdString();
  EXPECT_TRUE(out.contains("Kansiota ei voi luoda")) << out.toStdString();
  EXPECT_FALSE(out.contains("FTP-siirto onnistui")) << out.toStdString();
  EXPECT_FALSE(out.contains("FTP poistetaan")) << out.toStdString();
  EXPECT_EQ(ftp_.files(), firstListing);
  EXPECT_EQ(folderContents(alias), aliasBefore);

  QFile::remove(home_.file("data/BACKUP/~kopio"));
  Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(22, 0, 0)));
  r = runCore(home_);
  ASSERT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  ASSERT_EQ(ftp_.files(), QStringList{"FtpBck_20261215_220000.Zip"});
  const qint64 liveVisits = db::Table(live, "TILASTO").count();
  EXPECT_EQ(visitRowsIn(QDir(ftp_.folder()).filePath("FtpBck_20261215_220000.Zip")), liveVisits);
  EXPECT_GE(liveVisits, 5);
}

// One run at a time: a run that finds the lock of a living owner says so and
// fails; a lock left by an owner that has ended is taken over.
TEST_F(ArkivoFtp, OneRunAtATime) {
  {
    QLockFile other(home_.file("Arkivo.lock"));
    ASSERT_TRUE(other.tryLock(0));
    const QString owner = QString::number(QCoreApplication::applicationPid());
    RunResult r = runCore(home_);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.has("Varmistus on jo käynnissä (prosessi " + owner + ")")) << r.lines.join("\n").toStdString();
    QString out;
    EXPECT_EQ(runArkivo(home_.path(), {"/AUTO"}, &out), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("Varmistus on jo käynnissä (prosessi " + owner + ")")) << out.toStdString();
    EXPECT_TRUE(ftp_.files().isEmpty());
  }
  // What a run that ended leaves, however it ended, locks nothing: the file of
  // a process that has ended, an empty file (a power cut), a garbled one, one
  // naming another host.
  QProcess ended;
  ended.start("/bin/sleep", {"0.1"});
  ASSERT_TRUE(ended.waitForStarted(5000));
  const qint64 endedPid = ended.processId();
  ASSERT_TRUE(ended.waitForFinished(5000));
  const struct {
    const char *name;
    QByteArray held;
  } left[] = {
      {"ended", QByteArray::number(endedPid) + "\nArkivo\n" + QSysInfo::machineHostName().toUtf8() + "\n"},
      {"empty", ""},
      {"garbled", "\x01roskaa"},
      {"another host", QByteArray::number(QCoreApplication::applicationPid()) + "\nArkivo\ntoinen-kone\n"},
  };
  for (const auto &c : left) {
    home_.writeFile("Arkivo.lock", c.held);
    const RunResult r = runCore(home_);
    EXPECT_TRUE(r.ok) << c.name << r.lines.join("\n").toStdString();
    EXPECT_FALSE(r.has("Lukkotiedostoa ei voi")) << c.name;
    EXPECT_FALSE(QFile::exists(home_.file("Arkivo.lock"))) << c.name;  // released at the end of the run
  }
}

// Runs within one second never share an archive's name; the number after the
// time stamp keeps the age order for retention.
TEST_F(ArkivoFtp, ArchiveNamesAreUniqueWithinASecond) {
  for (int run = 0; run < 3; ++run) {
    const RunResult r = runCore(home_);
    ASSERT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  }
  EXPECT_EQ(ftp_.files(), (QStringList{"FtpBck_20261214_220000_2.Zip", "FtpBck_20261214_220000_3.Zip"}));
  EXPECT_EQ(QDir(home_.file("zips")).entryList(QDir::Files, QDir::Name),
            (QStringList{"Arkivo_20261214_220000.Zip", "Arkivo_20261214_220000_2.Zip", "Arkivo_20261214_220000_3.Zip"}));
}

TEST(BackupNames, FormAndAgeOrder) {
  EXPECT_TRUE(isFtpBackupName("FtpBck_20261214_220000_12.Zip"));
  EXPECT_FALSE(isFtpBackupName("FtpBck_20261214_220000_.Zip"));
  EXPECT_FALSE(isFtpBackupName("FtpBck_20261214_220000_1234.Zip"));
  // Oldest first.
  const QStringList ordered = {"FtpBck_20261213_235959_3.Zip", "FtpBck_20261214_220000.Zip", "ftpbck_20261214_220000_2.zip",
                               "FtpBck_20261214_220000_10.Zip", "FtpBck_20261214_220001.Zip"};
  for (int i = 0; i + 1 < ordered.size(); ++i) {
    EXPECT_TRUE(olderBackup(ordered[i], ordered[i + 1])) << ordered[i].toStdString();
    EXPECT_FALSE(olderBackup(ordered[i + 1], ordered[i])) << ordered[i].toStdString();
  }
  EXPECT_TRUE(isPartialUploadName("Siirto_FtpBck_20261214_220000_2.Zip.tmp"));
  EXPECT_FALSE(isPartialUploadName("Siirto_muu.Zip.tmp"));
}

namespace {

// An unencrypted archive of stored (uncompressed) entries, so that a test can
// damage one entry's bytes in place.
void writeStoredZip(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries) {
  int code = 0;
  zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(za, nullptr);
  for (const auto &[name, data] : entries) {
    zip_source_t *src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
    const zip_int64_t idx = zip_file_add(za, name.constData(), src, 0);
    ASSERT_GE(idx, 0);
    zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace

// Restoring a local zip with a damaged middle entry replaces no file at all.
TEST(ArkivoRestore, DamagedEntryReplacesNothing) {
  ArkivoHome home;
  const QByteArray a(4000, 'a'), b(4000, 'b'), c(4000, 'c');
  const QString zipPath = home.file("zips/Arkivo_20261214_220000.Zip");
  writeStoredZip(zipPath, {{"docs/a.txt", a}, {"docs/b.txt", b}, {"docs/c.txt", c}});
  QFile zipFile(zipPath);
  ASSERT_TRUE(zipFile.open(QIODevice::ReadWrite));
  QByteArray bytes = zipFile.readAll();
  const qsizetype middle = bytes.indexOf(b);
  ASSERT_GT(middle, 0);
  bytes[middle + 100] = 'X';
  zipFile.seek(0);
  zipFile.write(bytes);
  zipFile.close();
  for (const char *name : {"out/docs/a.txt", "out/docs/b.txt", "out/docs/c.txt"}) home.writeFile(name, "vanha");

  IniStore arkivoIni(home.file("Arkivo.ini"));
  IniStore porvaliIni(home.file("Porvali.ini"));
  ArkivoCore core(arkivoIni, porvaliIni, home.path(), {});
  EXPECT_FALSE(core.restoreZip(zipPath, {}, home.file("out")));
  const QStringList log = core.logLines();
  EXPECT_TRUE(log.filter("Palautus ei onnistu: ").size() == 1) << log.join("\n").toStdString();
  EXPECT_TRUE(log.filter("Palautus valmis.").isEmpty()) << log.join("\n").toStdString();
  for (const char *name : {"out/docs/a.txt", "out/docs/b.txt", "out/docs/c.txt"}) {
    QFile f(home.file(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "vanha") << name;
  }
  EXPECT_EQ(QDir(home.file("out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"docs"});

  // The sound archive replaces every file.
  writeStoredZip(zipPath, {{"docs/a.txt", a}, {"docs/b.txt", b}, {"docs/c.txt", c}});
  EXPECT_TRUE(core.restoreZip(zipPath, {}, home.file("out")));
  QFile f(home.file("out/docs/c.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), c);
}

namespace {

// The file system's "immutable" flag: a file that even its owner cannot rename.
bool setImmutable(const QString &path, bool on) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// A file that cannot be replaced after the first one was: the first is put
// back, and the log says that nothing was restored.
TEST(ArkivoRestore, AFileThatCannotBeReplacedPutsTheOthersBack) {
  ArkivoHome home;
  const QString zipPath = home.file("zips/Arkivo_20261214_220000.Zip");
  writeStoredZip(zipPath, {{"docs/a.txt", "uusi a"}, {"docs/b.txt", "uusi b"}, {"docs/c.txt", "uusi c"}});
  for (const char *name : {"out/docs/a.txt", "out/docs/b.txt", "out/docs/c.txt"}) home.writeFile(name, "vanha");
  if (!setImmutable(home.file("out/docs/b.txt"), true)) GTEST_SKIP() << "no immutable flag on this file system";
  IniStore arkivoIni(home.file("Arkivo.ini"));
  IniStore porvaliIni(home.file("Porvali.ini"));
  ArkivoCore core(arkivoIni, porvaliIni, home.path(), {});
  const bool restored = core.restoreZip(zipPath, {}, home.file("out"));
  setImmutable(home.file("out/docs/b.txt"), false);
  EXPECT_FALSE(restored);
  const QStringList log = core.logLines();
  EXPECT_EQ(log.filter("Yhtään tiedostoa ei palautettu.").size(), 1) << log.join("\n").toStdString();
  for (const char *name : {"out/docs/a.txt", "out/docs/b.txt", "out/docs/c.txt"}) {
    QFile f(home.file(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "vanha") << name;
  }
}

// Relative list entries are below the home folder, the program's own zips
// never go into the next zip, and exclusions take folders and masks.
TEST(ArkivoList, ListsResolveBelowTheHomeAndLeaveOutTheOwnFolders) {
  ArkivoHome home;
  home.writeFile("docs/a.txt", "a");
  home.writeFile("docs/loki.log", "loki");
  home.writeFile("docs/vanhat/b.txt", "b");
  home.writeFile("docs/c.TXT.bak", "c");
  ASSERT_TRUE(QFile::link(home.file("zips"), home.file("zipslink")));  // the zips by another way
  home.writeFile("Arkivo.C01",
                 "docs/a.txt\n" + home.path().toUtf8() + "\nzipslink\n");  // the file, the whole home, the link
  home.writeFile("Arkivo.C02",
                 "*.log\ndocs/vanhat\n" + home.file("docs/*.bak").toUtf8() + "\nArkivo.*\nPorvali.ini\n*[.txt\n");
  home.set("Backup", "Directory", home.file("zips"));
  const QString base = storedPathOf(home.path());
  QStringList previous;
  for (int run = 0; run < 2; ++run) {
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(22, run, 0)));
    const RunResult r = runCore(home);
    EXPECT_TRUE(r.ok) << r.lines.join("\n").toStdString();
    EXPECT_FALSE(r.has("tiedostoa ei löydy")) << r.lines.join("\n").toStdString();
    EXPECT_EQ(r.lines.filter("Virheellinen maski ohitetaan: *[.txt").size(), 1) << r.lines.join("\n").toStdString();
    ZipReader zip;
    QString error;
    ASSERT_TRUE(
        zip.open(home.file(QStringLiteral("zips/Arkivo_20261214_22%1%2.Zip").arg(run, 2, 10, QLatin1Char('0')).arg("00")),
                 "", &error))
        << error.toStdString();
    QStringList names;
    for (const ZipEntry &e : zip.entries()) names << e.name;
    names.sort();
    EXPECT_EQ(names, QStringList{base + "/docs/a.txt"}) << names.join(", ").toStdString();
    if (run == 1) {
      EXPECT_EQ(names, previous);  // no earlier zip inside
    }
    previous = names;
  }
  Clock::reset();
}

// An upload the server breaks off leaves no part of it on the server, and a
// part left by an earlier run (a server killed mid-upload) is cleared.
TEST_F(ArkivoFtp, PartialUploadsAreRemoved) {
  // The server says the upload was cut off, or (worse) that it is complete.
  RunResult r;
  for (const bool saysComplete : {false, true}) {
    FtpServer cutting;
    ASSERT_TRUE(cutting.start(true, "elradfmw", 2000, saysComplete));
    putOldBackups(cutting, {2024});
    home_.writeFtpSettings(cutting.host(), cutting.caFile(), FtpServer::kUser, FtpServer::kPassword, kZipPassword, 1);
    r = runCore(home_);
    EXPECT_FALSE(r.ok) << saysComplete;
    EXPECT_TRUE(r.has("FTP-siirto ei onnistunut: /Porvali/FtpBck_20261214_220000.Zip")) << r.lines.join("\n").toStdString();
    EXPECT_FALSE(r.has("FTP poistetaan")) << r.lines.join("\n").toStdString();
    EXPECT_EQ(cutting.files(), QStringList{backupName(2024)}) << r.lines.join("\n").toStdString();
  }

  // Leftovers of earlier runs go with the next good upload; other names stay.
  for (const char *name :
       {"Siirto_FtpBck_20261201_220000.Zip.tmp", "Siirto_FtpBck_20261202_220000_2.Zip.tmp", "Siirto_muu.tmp"}) {
    QFile f(QDir(ftp_.folder()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("osa");
  }
  home_.writeFtpSettings(ftp_.host(), ftp_.caFile(), FtpServer::kUser, FtpServer::kPassword, kZipPassword);
  r = runCore(home_);
  ASSERT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  EXPECT_EQ(ftp_.files(), (QStringList{"FtpBck_20261214_220000.Zip", "Siirto_muu.tmp"}));
}

// One table that cannot be copied fails the whole copy: no archive is made of
// this run's tables mixed with the previous run's file of that table.
TEST_F(ArkivoFtp, OneFailedTableUploadsNothing) {
  RunResult r = runCore(home_);
  ASSERT_TRUE(r.ok) << r.lines.join("\n").toStdString();
  const QStringList firstListing = ftp_.files();
  const QString alias = home_.file("data/BACKUP");
  const auto aliasBefore = folderContents(alias);
  ASSERT_TRUE(aliasBefore.contains("ZNetAsi.sqlite"));
  {
    db::Database live(home_.dbSettings());
    live.connect();
    live.executeDirect("DROP TABLE ZNetAsi");
  }
  Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(22, 0, 0)));
  r = runCore(home_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has("VIRHE: ZNetAsi")) << r.lines.join("\n").toStdString();
  EXPECT_FALSE(r.has("FTP-siirto onnistui")) << r.lines.join("\n").toStdString();
  EXPECT_EQ(ftp_.files(), firstListing);
  EXPECT_EQ(folderContents(alias), aliasBefore);
}
