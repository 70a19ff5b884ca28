// The restore program at a second site, fetching from a real FTP server on loopback.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "arkivocore.h"
#include "arkivohome.h"
#include "backupmanifest.h"
#include "backupnames.h"
#include "clock.h"
#include "ftpfixture.h"
#include "revivocore.h"
#include "tablecopy.h"
#include "testsupport.h"
#include "ziparchive.h"
#include "../../database/tests/tabledump.h"

using namespace porvali;
using namespace porvali::backup;
using namespace porvali::backup::test;
using namespace porvali::restore;

namespace {

const QString kZipPassword = QStringLiteral("Zip-salasana-7");

QStringList dump(db::Database &db, const char *table) { return db::test::tableDump(db, *db::findTable(table)); }

// The central site's tables as backup files, and archives made of them.
class Central {
 public:
  // The table files are written once here, and the archives are all packed from them, so a test
  // can compare the restored site with this database at any time.
  Central() {
    home_.makeDemoDatabase();
    db::Database db(home_.dbSettings());
    db.connect();
    // One central web row, so that the tests can see it is left out of a restore: the site's own
    // ZNetKo must still hold just its own row afterwards.
    db::Table web(db, "ZNetKo");
    db::Row w = web.newRow();
    w.set("KorttiNro", "1234000000000001").set("KorttiLyh", "1234/0001").set("AsNo", db::storedNumber("1"));
    web.append(w);
    // A plain expectation, because the fatal assertions of GoogleTest return from the function and
    // cannot be used in a constructor.
    EXPECT_TRUE(db::copyToFolder(db, tables_.path()).ok());
  }
  db::DbSettings settings() const { return home_.dbSettings(); }
  QString tableFile(const QString &name) const { return QDir(tables_.path()).filePath(name); }
  // Every table file, plus entries under other names: {stored name, file}.
  void archive(const QString &path, const QString &password, const QList<QPair<QString, QString>> &extra = {}) const {
    ZipWriter zip;
    QString error;
    ASSERT_TRUE(zip.open(path, password, &error));
    for (const QFileInfo &f : QDir(tables_.path()).entryInfoList({"*.sqlite"}, QDir::Files))
      ASSERT_TRUE(zip.addFile(f.filePath(), f.fileName(), &error));
    // The extra entries come after the table files and under whatever name the caller gives, which
    // is how the tests build archives with odd paths or with a table twice. No contents list is
    // added here.
    for (const auto &[stored, file] : extra) ASSERT_TRUE(zip.addFile(file, stored, &error));
    ASSERT_TRUE(zip.close(&error)) << error.toStdString();
  }
  // A backup as Arkivo makes it: every table file and the contents list naming
  // the archive `name` (its made time from the name).
  void genuine(const QString &path, const QString &name) const {
    BackupManifest m;
    // The list takes its name and time from `name`, not from the path written to. A caller can
    // therefore store a list that disagrees with the file name, such as a list of the 12th in a
    // file named for the 14th.
    m.name = name;
    m.made = backupTime(name);
    m.site = "KESKUS@testi";
    // Row counts and sizes are taken from the same files that are packed below, so the list
    // matches the contents exactly.
    for (const db::TableFileCheck &c : db::checkTableFiles(tables_.path())) {
      const QString file = db::tableFileName(*c.table);
      m.tables.append({file, c.rows, QFileInfo(tableFile(file)).size()});
    }
    ZipWriter zip;
    QString error;
    ASSERT_TRUE(zip.open(path, kZipPassword, &error));
    for (const QFileInfo &f : QDir(tables_.path()).entryInfoList({"*.sqlite"}, QDir::Files))
      ASSERT_TRUE(zip.addFile(f.filePath(), f.fileName(), &error));
    ASSERT_TRUE(zip.addData(m.toText(), kManifestEntry, &error));
    ASSERT_TRUE(zip.close(&error)) << error.toStdString();
  }
  // Every table file in an archive made by another archiver (AES-256, AE-2).
  bool archiveWithSevenZip(const QString &path, const QString &password) const {
    // The program goes by either name depending on the installation. With neither found the result
    // is false, and the test fails with a hint on installing it.
    QString program = QStandardPaths::findExecutable("7z");
    if (program.isEmpty()) program = QStandardPaths::findExecutable("7zz");
    if (program.isEmpty()) return false;
    QProcess p;
    // Run inside the table folder so that the entries get bare file names; a table file stored
    // under a folder would be refused by the restore.
    p.setWorkingDirectory(tables_.path());
    p.start(program, QStringList{"a", "-tzip", "-mem=AES256", "-p" + password, path} +
                         QDir(tables_.path()).entryList({"*.sqlite"}, QDir::Files));
    // False when the program did not start, ran over a minute, crashed, or ended with an exit code
    // other than 0.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

 private:
  ArkivoHome home_;
  QTemporaryDir tables_;
};

// A site with its own small database, a server folder to put archives into, and a central site to
// compare with. The site's rows all carry 9999 numbers and the web row of the central site a 1234
// number, so a test can tell whose rows a table holds.
class SecondSite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ftp_.start());
    IniStore ini(site_.file("Porvali.ini"));
    ini.writeString("DataBase", "LocalDataBaseIsInUse", "Yes");
    // The restore program works on the Local keys, so the alias is set there; dbSettingsLocal()
    // reads the same keys.
    ini.writeString("DataBase", "LocalAlias", "TOINEN");
    {
      // The block closes this connection before a test starts restoring into the database.
      db::Database db(site_.dbSettingsLocal());
      db.create();
      db.createSchema();
      db::Table cards(db, "KORTTI");
      db::Row c = cards.newRow();
      c.set("KorttiNro", "9999000000000001").set("KorttiLyh", "9999/0001").set("AsNo", db::storedNumber("9"));
      cards.append(c);
      db::Table web(db, "ZNetKo");
      db::Row w = web.newRow();
      w.set("KorttiNro", "9999000000000002").set("KorttiLyh", "9999/0002").set("AsNo", db::storedNumber("9"));
      web.append(w);
    }
    site_.writeFtpSettings(ftp_.host(), ftp_.caFile(), FtpServer::kUser, FtpServer::kPassword, kZipPassword);
    site_.set("FTP", "SendFiles", "Yes");
    // Now is 15 December 2026 at 08:00 for the tests: a backup named 20261215_070000 is already
    // past, while a later name counts as dated in the future.
    Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(8, 0, 0)));
  }
  void TearDown() override { Clock::reset(); }

  struct Site : ArkivoHome {
    db::DbSettings dbSettingsLocal() const {
      IniStore ini(file("Porvali.ini"));
      // The last argument picks the Local keys, so the tests look into the very database that the
      // restore writes.
      return db::DbSettings::fromIni(ini, path(), true);
    }
  };

  // Archives are put straight into the server's folder, without an upload; only the fetch goes
  // over FTP.
  QString onServer(const QString &name) const { return QDir(ftp_.folder()).filePath(name); }

  // One "Nouda"; the log of it.
  QStringList fetch(bool *ok = nullptr) {
    // Each call opens the ini files anew and makes a new core, as if the program had been
    // restarted. What one fetch knows of the last, such as LastRecvFile, must therefore have been
    // saved on disk.
    IniStore arkivoIni(site_.file("Arkivo.ini"));
    IniStore porvaliIni(site_.file("Porvali.ini"));
    RevivoCore core(arkivoIni, porvaliIni, site_.path());
    QStringList lines;
    QObject::connect(&core, &RevivoCore::logAdded, [&lines](const QString &l) { lines << l; });
    EXPECT_TRUE(core.startUp());
    const bool done = core.fetch();
    if (ok) *ok = done;
    return lines;
  }
  static bool has(const QStringList &lines, const QString &text) {
    for (const QString &l : lines)
      if (l.contains(text)) return true;
    return false;
  }

  FtpServer ftp_;
  Site site_;
  Central central_;
};

}  // namespace

// Of these tables only TILASTO answers differently with and without statistics; the others are
// either restored or left out whatever the setting.
TEST(RevivoRules, TablesThatAreNeverRestored) {
  const struct {
    const char *table;
    bool withStatistics, withoutStatistics;
  } cases[] = {
      {"KORTTI", true, true},     {"ASIAKAS", true, true},    {"TILASTO", true, false}, {"ZNetKo", false, false},
      {"ZNetTila", false, false}, {"TMPVISHI", false, false}, {"ASKUVA", false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(restoresTable(c.table, true), c.withStatistics) << c.table;
    EXPECT_EQ(restoresTable(c.table, false), c.withoutStatistics) << c.table;
  }
}

TEST_F(SecondSite, FetchesTheNewestBackupAndRestoresItsTables) {
  // This archive has no contents list. It is still accepted, because no backup with a list has
  // been received at this site yet.
  central_.archive(onServer("FtpBck_20261214_220000.Zip"), kZipPassword);
  // A leftover from an earlier fetch. The check further down that the download folder is empty
  // covers this file as well as the archive just fetched.
  site_.writeFile("Revivo_lataus/FtpBck_20261201_220000.Zip", "a fetch cut off left this");
  // An older backup, and a newer name that is no backup.
  QFile::copy(onServer("FtpBck_20261214_220000.Zip"), onServer("FtpBck_20261213_220000.Zip"));
  QFile(onServer("FtpBck_20261215_220000.Zip.tmp")).open(QIODevice::WriteOnly);

  bool ok = false;
  const QStringList lines = fetch(&ok);
  ASSERT_TRUE(ok) << lines.join("\n").toStdString();
  EXPECT_TRUE(has(lines, "FTP Siirretään : FtpBck_20261214_220000.Zip"));
  EXPECT_TRUE(has(lines, "Ei palauteta: ZNetKo"));
  EXPECT_TRUE(has(lines, "Ei palauteta: ASKUVA"));
  EXPECT_TRUE(has(lines, "Ei palauteta: TMPVISHI"));
  EXPECT_TRUE(has(lines, "Ei palauteta: TILASTO"));
  EXPECT_TRUE(has(lines, "Taulut palautettu tietokantaan."));

  db::Database central(central_.settings()), site(site_.dbSettingsLocal());
  central.connect();
  site.connect();
  // Whole tables are compared, so a lost, extra or changed row in one of them shows.
  for (const char *table : {"KORTTI", "KORTTIPA", "ASIAKAS", "NODE", "KASTUOTE", "PARAM"})
    EXPECT_EQ(dump(site, table), dump(central, table)) << table;
  // The site's own web, picture and visit rows are not the central's.
  EXPECT_EQ(db::Table(site, "ZNetKo").count(), 1);
  // Together with the count of 1 this shows both halves: the site's own web row was kept and the
  // central one was not added.
  EXPECT_TRUE(db::Table(site, "ZNetKo").findKey("KorttiNro", {"9999000000000002"}).has_value());
  EXPECT_EQ(db::Table(site, "ASKUVA").count(), 0);
  EXPECT_EQ(db::Table(site, "TMPVISHI").count(), 0);
  EXPECT_EQ(db::Table(site, "TILASTO").count(), 0);
  // The central site does have visits, so the empty table at this site comes from leaving them out
  // and not from a lack of rows.
  EXPECT_GT(db::Table(central, "TILASTO").count(), 0);

  IniStore ini(site_.file("Arkivo.ini"));
  EXPECT_EQ(ini.readString("FTP", "LastRecvFile"), "FtpBck_20261214_220000.Zip");
  // The time comes from the fixed clock, not from the archive's name, which says the 14th at
  // 22:00.
  EXPECT_EQ(ini.readString("FTP", "LastRecvTime"), "15.12.2026 08:00:00");
  EXPECT_TRUE(QFile::exists(site_.file("data/BACKUP/KORTTI.sqlite")));
  EXPECT_TRUE(QDir(site_.file("Revivo_lataus")).entryList(QDir::Files).isEmpty());  // no archive kept

  // The same backup is not fetched again.
  const QStringList again = fetch(&ok);
  // False does not mean an error here: fetch() is true only when a new backup was restored, and
  // the newest one on the server is already recorded as received.
  EXPECT_FALSE(ok);
  EXPECT_TRUE(has(again, "FTP Tiedosto vanhempi : FtpBck_20261214_220000.Zip")) << again.join("\n").toStdString();

  // With the statistics chosen, a newer backup brings the visits too.
  central_.archive(onServer("FtpBck_20261215_070000.Zip"), kZipPassword);
  // The setting takes effect because the next fetch() builds a new core. The archive just added is
  // from 07:00 on the 15th: later than the one received on the 14th and earlier than the clock's
  // 08:00, so it is taken as new.
  site_.set("FTP", "SendStatisticsTable", "Yes");
  fetch(&ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(dump(site, "TILASTO"), dump(central, "TILASTO"));
}

// A wrong password, unsafe entries or unencrypted table files change nothing.
// A backup made by another archiver with the AES-256 zip format is restored.
TEST_F(SecondSite, RestoresAnArchiveOfAnotherArchiver) {
  // Only the table files are packed, without a contents list, which is accepted as long as no
  // listed backup has come to this site.
  ASSERT_TRUE(central_.archiveWithSevenZip(onServer("FtpBck_20261214_220000.Zip"), kZipPassword))
      << "7z puuttuu: scripts/install-deps.sh asentaa sen";
  bool ok = false;
  const QStringList lines = fetch(&ok);
  ASSERT_TRUE(ok) << lines.join("\n").toStdString();
  db::Database site(site_.dbSettingsLocal()), central(central_.settings());
  site.connect();
  central.connect();
  EXPECT_EQ(dump(site, "KORTTI"), dump(central, "KORTTI"));
  EXPECT_EQ(dump(site, "ASIAKAS"), dump(central, "ASIAKAS"));
}

// Each case must stop while the archive is being unpacked, before a table is copied, and must
// leave the database, the backup folder and the ini file as they were.
TEST_F(SecondSite, UntrustedArchivesTouchNothing) {
  const struct {
    const char *name;
    QString password;
    QList<QPair<QString, QString>> extra;
  } cases[] = {
      {"wrong password", "arvaus", {}},
      {"dot-dot", kZipPassword, {{"../KORTTI.sqlite", central_.tableFile("KORTTI.sqlite")}}},
      {"absolute", kZipPassword, {{"/tmp/KORTTI.sqlite", central_.tableFile("KORTTI.sqlite")}}},
      {"unencrypted", "", {}},
  };
  db::Database site(site_.dbSettingsLocal());
  site.connect();
  const QStringList before = dump(site, "KORTTI");
  int day = 10;
  for (const auto &c : cases) {
    // The days run from the 10th to the 13th, all before the fixed clock, so no case is passed
    // over for a future date.
    const QString name = QStringLiteral("FtpBck_202612%1_220000.Zip").arg(day++);
    central_.archive(onServer(name), c.password, c.extra);
    bool ok = true;
    const QStringList lines = fetch(&ok);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_TRUE(has(lines, "Purku ei onnistu: ")) << c.name << lines.join("\n").toStdString();
    EXPECT_FALSE(has(lines, "Palautetaan taulut tietokantaan...")) << c.name;
    EXPECT_EQ(dump(site, "KORTTI"), before) << c.name;
    // The kept copy is made only of a restored backup, so a refused one must not even create its
    // folder.
    EXPECT_FALSE(QDir(site_.file("data/BACKUP")).exists()) << c.name;
    // An entry named ../KORTTI.sqlite, unpacked into a folder directly under the site's home,
    // would end up here.
    EXPECT_FALSE(QFile::exists(site_.file("KORTTI.sqlite"))) << c.name;
    IniStore ini(site_.file("Arkivo.ini"));
    // A refused backup is not recorded as received, or it would be taken for old at the next
    // fetch.
    EXPECT_TRUE(ini.readString("FTP", "LastRecvFile").isEmpty()) << c.name;
    // Removed so that the next case finds only its own archive on the server.
    QFile::remove(onServer(name));
  }
}

// All or nothing across tables: one table file that cannot be restored (a
// column missing, random bytes) and every table keeps its rows, the previous
// good copy stays in the backup folder and the backup is fetched again.
TEST_F(SecondSite, OneBadTableFileRestoresNoTable) {
  QTemporaryDir work;
  const QString lacking = work.filePath("KORTTI.sqlite");
  ASSERT_TRUE(QFile::copy(central_.tableFile("KORTTI.sqlite"), lacking));
  {
    db::DbSettings s;
    // A table file is a database of its own: with this folder and the alias KORTTI the connection
    // opens the copied KORTTI.sqlite, and the central site's file stays whole.
    s.dataDir = work.path();
    s.alias = "KORTTI";
    db::Database f(s);
    f.connect();
    // The index has to go first, since SQLite refuses to drop a column that an index still uses.
    f.executeDirect("DROP INDEX KORTTI_AsNo");
    f.executeDirect("ALTER TABLE KORTTI DROP COLUMN AsNo");
  }
  const QString noise = work.filePath("ASIAKAS.sqlite");
  {
    QFile f(noise);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes(64 * 1024, 0);
    // A fixed pattern instead of real randomness, so each run gets the same file: the first byte
    // is 13, the second (7919 + 13) % 251 = 151. It does not begin with the header of an SQLite
    // file.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919 + 13) % 251);
    f.write(bytes);
  }
  // A good backup first: its table files become the backup alias's copy.
  central_.archive(onServer("FtpBck_20261212_220000.Zip"), kZipPassword);
  bool ok = false;
  fetch(&ok);
  ASSERT_TRUE(ok);
  const auto fileBytes = [](const QString &path) {
    QFile f(path);
    // A file that cannot be opened reads as empty. That is why the good copy is checked not to be
    // empty: otherwise a missing file would later compare equal to it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray goodCopy = fileBytes(site_.file("data/BACKUP/KORTTI.sqlite"));
  ASSERT_FALSE(goodCopy.isEmpty());
  {
    db::Database site(site_.dbSettingsLocal());
    site.connect();
    db::Table cards(site, "KORTTI");
    site.executeDirect("DELETE FROM KORTTI");  // so that kept rows can be told apart from restored ones
    site.executeDirect("DELETE FROM ASIAKAS");
    db::Row c = cards.newRow();
    c.set("KorttiNro", "9999000000000001").set("KorttiLyh", "9999/0001").set("AsNo", db::storedNumber("9"));
    cards.append(c);
  }
  // The two faults differ in kind: the first file opens as a database but lacks a column, the
  // second is no database at all.
  const struct {
    const char *name, *table;
    QString file;
  } cases[] = {{"a column missing", "KORTTI", lacking}, {"random bytes", "ASIAKAS", noise}};
  int day = 13;
  for (const auto &c : cases) {
    const QString name = QStringLiteral("FtpBck_202612%1_220000.Zip").arg(day++);
    // The broken file is added under the name of the table it stands for, next to the good files
    // of the other tables.
    central_.archive(onServer(name), kZipPassword, {{QString(c.table) + ".sqlite", c.file}});
    ok = true;
    QStringList lines = fetch(&ok);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_TRUE(has(lines, QStringLiteral("VIRHE: ") + c.table)) << c.name << lines.join("\n").toStdString();
    EXPECT_FALSE(has(lines, "Taulut palautettu tietokantaan.")) << c.name;
    // Compared byte for byte: the copy from the 12th must not be replaced before the whole restore
    // has succeeded.
    EXPECT_EQ(fileBytes(site_.file("data/BACKUP/KORTTI.sqlite")), goodCopy) << c.name;
    EXPECT_EQ(IniStore(site_.file("Arkivo.ini")).readString("FTP", "LastRecvFile"), "FtpBck_20261212_220000.Zip");
    {
      db::Database site(site_.dbSettingsLocal());
      site.connect();
      // These counts hold in both cases. When only ASIAKAS is broken, the good KORTTI file must
      // not come in either, and the other way round.
      EXPECT_EQ(db::Table(site, "KORTTI").count(), 1) << c.name;
      EXPECT_TRUE(db::Table(site, "KORTTI").findKey("KorttiLyh", {"9999/0001"}).has_value()) << c.name;
      EXPECT_EQ(db::Table(site, "ASIAKAS").count(), 0) << c.name;
    }
    // LastRecvFile still names the backup of the 12th, so the same archive counts as new and its
    // transfer starts again.
    lines = fetch(&ok);
    EXPECT_TRUE(has(lines, "FTP Siirretään : " + name)) << lines.join("\n").toStdString();
    QFile::remove(onServer(name));
  }
}

// A backup is what its encrypted contents list says, not what its name says:
// an old genuine backup under a newer name (a replay) is refused, so is one
// without a list once listed ones came; a name dated in the future is never
// the newest, and a genuine backup after it is fetched.
TEST_F(SecondSite, BackupsAreTrustedByTheirContentsListNotTheirName) {
  central_.genuine(onServer("FtpBck_20261213_220000.Zip"), "FtpBck_20261213_220000.Zip");
  bool ok = false;
  QStringList lines = fetch(&ok);
  ASSERT_TRUE(ok) << lines.join("\n").toStdString();
  // A backup with a list must not bring the notice about a missing one.
  EXPECT_FALSE(has(lines, "sisällysluetteloa (aiemman version")) << lines.join("\n").toStdString();
  db::Database site(site_.dbSettingsLocal());
  site.connect();
  site.executeDirect("DELETE FROM KORTTI");  // any later restore would show here
  // Opens the ini file anew on each call, so it gives what the fetch saved on disk.
  const auto lastFile = [this] { return IniStore(site_.file("Arkivo.ini")).readString("FTP", "LastRecvFile"); };

  // All three lie on the server under a name newer than the backup received on the 13th, so they
  // are fetched and it is their contents that decide. In the first the list says the 13th and the
  // name the 14th; the second has no list; in the third the list says the 12th.
  const struct {
    const char *name;
    QString file;
    std::function<void(const QString &)> make;
  } refused[] = {
      {"replayed under a newer name", "FtpBck_20261214_220000.Zip",
       [this](const QString &path) { QFile::copy(onServer("FtpBck_20261213_220000.Zip"), path); }},
      {"no contents list", "FtpBck_20261214_220000.Zip",
       [this](const QString &path) { central_.archive(path, kZipPassword); }},
      {"the list of an older backup", "FtpBck_20261214_220000.Zip",
       [this](const QString &path) { central_.genuine(path, "FtpBck_20261212_220000.Zip"); }},
  };
  for (const auto &c : refused) {
    c.make(onServer(c.file));
    lines = fetch(&ok);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_TRUE(has(lines, "Varmistusta ei hyväksytä: ")) << c.name << lines.join("\n").toStdString();
    EXPECT_FALSE(has(lines, "Palautetaan taulut tietokantaan...")) << c.name;
    // The table was emptied after the good restore, so a single row here would mean that a refused
    // backup got in.
    EXPECT_EQ(db::Table(site, "KORTTI").count(), 0) << c.name;
    // Had a refused archive been recorded, the genuine backup of the 14th fetched at the end would
    // no longer count as new.
    EXPECT_EQ(lastFile(), "FtpBck_20261213_220000.Zip") << c.name;
    QFile::remove(onServer(c.file));
  }

  // A future-dated name, even a genuine one, does not hide the newest real backup.
  central_.genuine(onServer("FtpBck_20991231_235959.Zip"), "FtpBck_20991231_235959.Zip");
  central_.genuine(onServer("FtpBck_20261214_220000.Zip"), "FtpBck_20261214_220000.Zip");
  lines = fetch(&ok);
  EXPECT_TRUE(ok) << lines.join("\n").toStdString();
  EXPECT_TRUE(has(lines, "päiväys tulevaisuudessa, ohitetaan : FtpBck_20991231_235959.Zip"));
  // Recording the name from 2099 instead would make the real backups after it look older, and they
  // would no longer be fetched.
  EXPECT_EQ(lastFile(), "FtpBck_20261214_220000.Zip");
  EXPECT_GT(db::Table(site, "KORTTI").count(), 0);
}

// The tables an archive must hold: an archive without them, with a table in
// a folder or with the same table twice restores nothing.
TEST_F(SecondSite, ArchivesWithoutTheirTablesOrWithATableTwiceAreRefused) {
  QTemporaryDir work;
  const QString notes = work.filePath("notes.txt");
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("muistiinpano");
  }
  // In the last case kortti.sqlite and KORTTI.sqlite are two different entry names in the zip but
  // mean one table, so names have to be compared without regard to case.
  const struct {
    const char *name;
    bool withTables;
    QList<QPair<QString, QString>> extra;
    const char *says;
  } cases[] = {
      {"no tables", false, {{"notes.txt", notes}}, "taulu puuttuu"},
      {"a table in a folder", true, {{"x/KORTTI.sqlite", central_.tableFile("KORTTI.sqlite")}}, "taulutiedosto kansiossa"},
      {"a table twice", true, {{"kortti.sqlite", central_.tableFile("KORTTI.sqlite")}}, "sama taulu kahdesti"},
  };
  db::Database site(site_.dbSettingsLocal());
  site.connect();
  const QStringList before = dump(site, "KORTTI");
  int day = 10;
  for (const auto &c : cases) {
    const QString name = QStringLiteral("FtpBck_202612%1_220000.Zip").arg(day++);
    if (c.withTables) {
      central_.archive(onServer(name), kZipPassword, c.extra);
    } else {
      // Packed by hand because archive() puts in the table files each time, and this case needs an
      // archive with none.
      ZipWriter zip;
      QString error;
      ASSERT_TRUE(zip.open(onServer(name), kZipPassword, &error));
      for (const auto &[stored, file] : c.extra) ASSERT_TRUE(zip.addFile(file, stored, &error));
      ASSERT_TRUE(zip.close(&error));
    }
    bool ok = true;
    const QStringList lines = fetch(&ok);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_TRUE(has(lines, c.says)) << c.name << lines.join("\n").toStdString();
    EXPECT_FALSE(has(lines, "Taulut palautettu tietokantaan.")) << c.name;
    EXPECT_EQ(dump(site, "KORTTI"), before) << c.name;
    EXPECT_TRUE(IniStore(site_.file("Arkivo.ini")).readString("FTP", "LastRecvFile").isEmpty()) << c.name;
    QFile::remove(onServer(name));
  }
}

TEST_F(SecondSite, DailyFetchCatchesUpOneDayAMinute) {
  central_.archive(onServer("FtpBck_20261214_220000.Zip"), kZipPassword);
  site_.set("FTP", "RecvTime", "07:30");
  // Two days behind the clock, so three fetches are due: for the 13th, the 14th and the 15th.
  site_.set("FTP", "RecvDate", "13.12.2026");
  IniStore arkivoIni(site_.file("Arkivo.ini"));
  IniStore porvaliIni(site_.file("Porvali.ini"));
  RevivoCore core(arkivoIni, porvaliIni, site_.path());
  int fetches = 0;
  QObject::connect(&core, &RevivoCore::logAdded, [&fetches](const QString &l) {
    // Counts the fetches begun, not those that restored something: after the first one the only
    // archive on the server has already been received, but the date must move on all the same.
    if (l.endsWith("FTP-Siirto alkaa...")) ++fetches;
  });
  ASSERT_TRUE(core.startUp());
  // The timer is only checked to be running; the test calls onMinute() itself and does not wait
  // for real minutes.
  EXPECT_TRUE(core.minuteTimer().isActive());

  // The fetch date is already past, yet nothing starts at 07:29: the time of day, 07:30, must have
  // come as well.
  Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(7, 29, 0)));  // before the time of day
  core.onMinute();
  EXPECT_EQ(fetches, 0);
  Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(7, 31, 0)));
  // Each call fetches at most once and moves the date by one day: 13th, 14th, 15th, then 16th. The
  // fourth and fifth calls find the date in the future and do nothing.
  for (int minute = 0; minute < 5; ++minute) core.onMinute();
  EXPECT_EQ(fetches, 3);  // the 13th, the 14th and today
  // Read again from the file, to check what was saved and not only what is held in memory.
  arkivoIni.reload();
  EXPECT_EQ(arkivoIni.readString("FTP", "RecvDate"), "16.12.2026");
  EXPECT_EQ(arkivoIni.readString("FTP", "LastRecvFile"), "FtpBck_20261214_220000.Zip");

  // Without the local database in use the daily fetch never runs.
  IniStore(site_.file("Porvali.ini")).writeString("DataBase", "LocalDataBaseIsInUse", "No");
  // The date is set back so that a fetch would be due; the clock still stands at 07:31, so only
  // the setting for the local database can hold it back.
  site_.set("FTP", "RecvDate", "13.12.2026");
  IniStore porvaliOff(site_.file("Porvali.ini"));
  IniStore arkivoOff(site_.file("Arkivo.ini"));
  RevivoCore off(arkivoOff, porvaliOff, site_.path());
  int offFetches = 0;
  QObject::connect(&off, &RevivoCore::logAdded, [&offFetches](const QString &l) {
    if (l.endsWith("FTP-Siirto alkaa...")) ++offFetches;
  });
  // startUp() is not called here, so it is onMinute() itself that has to check the setting.
  off.onMinute();
  EXPECT_EQ(offFetches, 0);
  arkivoOff.reload();
  // The date stays where it was: a day moves on only after a fetch was tried.
  EXPECT_EQ(arkivoOff.readString("FTP", "RecvDate"), "13.12.2026");
}
