// The CD step against disc images in the writer's pseudo-drive: open sessions
// labelled by the disc counter, the counter raised by fresh discs only, the
// zip on the disc as it is on the hard disk, and the refusals (a full disc, a
// writer that cannot be reached, no zip to write).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "arkivocore.h"
#include "arkivohome.h"
#include "cdburner.h"
#include "clock.h"
#include "testsupport.h"

using namespace porvali;
using namespace porvali::backup;
using namespace porvali::backup::test;

namespace {

struct CdRun {
  bool ok = false;
  QStringList lines;
  bool has(const QString &text) const {
    for (const QString &l : lines)
      if (l.contains(text)) return true;
    return false;
  }
  QString text() const { return lines.join('\n'); }
};

CdRun runCore(ArkivoHome &home) {
  IniStore arkivoIni(home.file("Arkivo.ini"));
  IniStore porvaliIni(home.file("Porvali.ini"));
  ArkivoCore core(arkivoIni, porvaliIni, home.path(), {});
  core.burnDelayMs = 0;
  core.cleanupDelayMs = 0;
  CdRun r;
  for (auto signal : {&ArkivoCore::logAdded, &ArkivoCore::cdLogAdded})
    QObject::connect(&core, signal, [&r](const QString &l) { r.lines << l; });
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

// The volume labels of a disc image's sessions, oldest first.
QStringList sessionLabels(const QString &image);

// The writer's account of a disc image: its sessions and volume labels.
QString tableOfContents(const QString &image) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("xorriso", {"-indev", "stdio:" + image, "-toc"});
  p.waitForFinished(60000);
  return QString::fromLocal8Bit(p.readAll());
}

QStringList sessionLabels(const QString &image) {
  QStringList labels;
  for (const QString &line : tableOfContents(image).split('\n'))
    if (line.startsWith("ISO session")) labels << line.section(',', -1).trimmed();
  return labels;
}

QByteArray fileOnDisc(const QString &image, const QString &name) {
  QTemporaryDir out;
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("xorriso", {"-osirrox", "on", "-indev", "stdio:" + image, "-extract", "/" + name, out.filePath(name)});
  p.waitForFinished(60000);
  QFile f(out.filePath(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray fileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray randomBytes(int n) {
  QByteArray b(n, '\0');
  QRandomGenerator gen(17);
  for (char &c : b) c = char(gen.generate() & 0xff);
  return b;
}

class ArkivoCd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("xorriso").isEmpty()) GTEST_SKIP() << "xorriso puuttuu";
    // With the online copy a run closes no user programs: other programs on this machine stay open.
    home_.makeDemoDatabase();
    home_.set("DataBase", "OnLineBackup", "Yes");
    home_.writeFile("files/asetukset.ini", "[DataBase]\r\nAlias=PORVALI\r\n");
    home_.writeFile("Arkivo.C01", (home_.file("files") + "\n").toUtf8());
    home_.set("Backup", "Directory", home_.file("zips"));
    home_.set("CD-R", "Burn", "Yes");
    home_.set("CD-R", "Device", "stdio:" + image());
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(22, 0, 0)));
  }
  void TearDown() override { Clock::reset(); }
  QString image() const { return home_.file("levy.iso"); }
  int volumeNumber() {
    IniStore ini(home_.file("Arkivo.ini"));
    return ini.readInt("CD-R", "VolumeNumber", 1);
  }
  QStringList zips() const { return QDir(home_.file("zips")).entryList({"*.Zip"}, QDir::Files, QDir::Name); }

  ArkivoHome home_;
};

}  // namespace

TEST(CdRules, LabelsAndSpeeds) {
  EXPECT_EQ(volumeLabel(1), "Backup001");
  EXPECT_EQ(volumeLabel(42), "Backup042");
  EXPECT_EQ(volumeLabel(1234), "Backup1234");
  const struct {
    const char *setting, *speed;
  } speeds[] = {{"Max", "max"}, {"", "max"},  {"16", "16c"}, {"8x", "8c"},
                {" 4 ", "4c"},  {"0", "max"}, {"-4", "max"}, {"nopea", "max"}};
  for (const auto &c : speeds) EXPECT_EQ(writerSpeed(c.setting), c.speed) << c.setting;
  // Needed space rounds up, free space down: a disc is never called big enough when it is not.
  EXPECT_EQ(neededMegabytes(513), 2);
  EXPECT_EQ(freeMegabytes(1023), 1);
  EXPECT_EQ(freeMegabytes(-5), 0);
}

TEST_F(ArkivoCd, FreshDiscTakesTheCounterAndLaterSessionsKeepItsLabel) {
  const CdRun first = runCore(home_);
  ASSERT_TRUE(first.ok) << first.text().toStdString();
  EXPECT_TRUE(first.has("Poltetaan varmuuskopiotiedosto Cd-levylle!"));
  EXPECT_TRUE(first.has(">>> WRITE/BURNCD PROCESS DONE"));
  EXPECT_FALSE(first.has("WITH ERROR"));
  EXPECT_TRUE(first.has("Siivotaan..."));
  EXPECT_EQ(first.lines.last(), "Varmuuskopiointi valmis.");
  EXPECT_EQ(volumeNumber(), 2);
  ASSERT_EQ(zips().size(), 1);
  const QString firstZip = zips()[0];
  EXPECT_EQ(fileOnDisc(image(), firstZip), fileBytes(QDir(home_.file("zips")).filePath(firstZip)));
  EXPECT_EQ(sessionLabels(image()), QStringList{"Backup001"});
  EXPECT_TRUE(tableOfContents(image()).contains("is appendable"));  // left open for the next session

  // The next run appends to the same disc: no new number, the same label, both
  // zips on the disc; this time the burnt zip leaves the hard disk.
  home_.set("CD-R", "RemoveZipFromDisk", "Yes");
  Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(22, 0, 0)));
  const CdRun second = runCore(home_);
  ASSERT_TRUE(second.ok) << second.text().toStdString();
  EXPECT_EQ(volumeNumber(), 2);
  EXPECT_EQ(sessionLabels(image()), (QStringList{"Backup001", "Backup001"}));
  EXPECT_EQ(zips(), QStringList{firstZip});
  EXPECT_TRUE(second.has("Poistetaan tiedosto: "));
  const QString secondZip = "Arkivo_20261215_220000.Zip";
  EXPECT_FALSE(fileOnDisc(image(), secondZip).isEmpty());
  EXPECT_EQ(fileOnDisc(image(), firstZip), fileBytes(QDir(home_.file("zips")).filePath(firstZip)));

  // A fresh disc takes the raised number.
  home_.set("CD-R", "Device", "stdio:" + home_.file("levy2.iso"));
  Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(22, 0, 0)));
  ASSERT_TRUE(runCore(home_).ok);
  EXPECT_EQ(sessionLabels(home_.file("levy2.iso")), QStringList{"Backup002"});
  EXPECT_EQ(volumeNumber(), 3);
}

TEST_F(ArkivoCd, AFailedDiscKeepsTheZipAndTheCounter) {
  const struct {
    const char *name;
    QString device;
    bool noFiles;
    const char *expected;
  } cases[] = {
      {"writer cannot be reached", "stdio:" + home_.file("puuttuu/levy.iso"), false, "WITH ERROR"},
      {"no writer chosen", "", false, "CD-asemaa ei ole valittu."},
      {"option-like writer name", "-outdev", false, "Virheellinen CD-aseman nimi"},
      {"no zip to write", "stdio:" + image(), true, "VIRHE: Tiedostoa ei löydy : "},
  };
  int minute = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(22, ++minute, 0)));
    home_.set("CD-R", "Device", c.device);
    home_.set("CD-R", "RemoveZipFromDisk", "Yes");
    if (c.noFiles) home_.writeFile("Arkivo.C01", "");
    const CdRun run = runCore(home_);
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.has(c.expected)) << run.text().toStdString();
    EXPECT_FALSE(run.lines.contains(">>> WRITE/BURNCD PROCESS DONE"));
    EXPECT_FALSE(run.has("Poistetaan tiedosto: "));
    EXPECT_EQ(volumeNumber(), 1);
  }
  EXPECT_EQ(zips().size(), 3);  // every zip that was made is still there
  EXPECT_FALSE(QFile::exists(image()));
}

namespace {

// Whether a test may mount a small file system of its own (a user and mount
// namespace, no root needed).
bool namespacesWork() {
  QProcess p;
  p.start("unshare", {"-Urm", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs /tmp && echo ok"});
  return p.waitForFinished(10000) && p.exitCode() == 0 && p.readAll().trimmed() == "ok";
}

}  // namespace

// The unattended run on a disc smaller than the zip: the pseudo-drive takes the
// free space of its file system as the disc's size, so the disc image lies on a
// 1 MB file system of its own.
TEST_F(ArkivoCd, ZipLargerThanTheDiscIsRefused) {
  if (!namespacesWork()) GTEST_SKIP() << "unshare -Urm ei ole sallittu tässä järjestelmässä";
  home_.writeFile("files/iso.dat", randomBytes(3 * 1024 * 1024));  // no compression makes it smaller
  QDir().mkpath(home_.file("pieni"));
  home_.set("CD-R", "Device", "stdio:" + home_.file("pieni/levy.iso"));
  const QString script = QStringLiteral(
      "mount -t tmpfs -o size=1m tmpfs \"$1\" && exec \"$2\" --home \"$3\" --headless /AUTO");
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("unshare", {"-Urm", "sh", "-c", script, "sh", home_.file("pieni"), ARKIVO_EXE, home_.path()});
  ASSERT_TRUE(p.waitForStarted(5000));
  porvali::test::waitFor([&] { return p.state() == QProcess::NotRunning; }, 120000);
  const QString out = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
  const QRegularExpressionMatch full = QRegularExpression(R"(>>> DISK IS FULL \((\d+)/(\d+) MB\)\.)").match(out);
  ASSERT_TRUE(full.hasMatch()) << out.toStdString();
  EXPECT_GE(full.captured(1).toInt(), 3);  // the zip and its file system
  EXPECT_LE(full.captured(2).toInt(), 1);
  EXPECT_TRUE(out.contains(">>> WRITE/BURNCD PROCESS DONE WITH ERROR")) << out.toStdString();
  EXPECT_TRUE(out.contains("Varmuuskopiointi päättyi virheisiin.")) << out.toStdString();
  EXPECT_EQ(volumeNumber(), 1);
  EXPECT_EQ(zips().size(), 1);
}
