// The error log that follows a rotation, and the headless log's date and level.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "clock.h"
#include "ini.h"
#include "serverlog.h"
#include "testsupport.h"

using namespace porvali;

namespace {

QString contents(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

}  // namespace

TEST(ErrorLogFile, ARotatedLogIsFollowedByANewFileOfTheSameName) {
  QTemporaryDir dir;
  Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(7, 5, 9)));
  ErrorLogFile log;
  log.setPath(dir.filePath("Tessera_virhe.log"));
  ASSERT_TRUE(log.writeHeader("Tessera"));
  ASSERT_TRUE(log.append("Sarjaportti katosi"));
  // What a rotation does: the file is moved away while the program runs.
  ASSERT_TRUE(QFile::rename(dir.filePath("Tessera_virhe.log"), dir.filePath("Tessera_virhe.log.1")));
  ASSERT_TRUE(log.append("Sarjaportti on taas auki"));
  Clock::reset();
  EXPECT_EQ(contents(dir.filePath("Tessera_virhe.log.1")),
            "Tessera Log\n" + QString(60, '=') + "\n2026-03-01 07:05:09 Sarjaportti katosi\n");
  EXPECT_EQ(contents(dir.filePath("Tessera_virhe.log")), "2026-03-01 07:05:09 Sarjaportti on taas auki\n");

  ErrorLogFile nowhere;  // no path, or a folder that is not there: nothing written, no crash
  EXPECT_FALSE(nowhere.append("x"));
  nowhere.setPath(dir.filePath("no/such/folder/x.log"));
  EXPECT_FALSE(nowhere.append("x"));
}

TEST(HeadlessLog, DateInFrontAndTheJournalLevelOnlyForTheJournal) {
  Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(7, 5, 9)));
  HeadlessLog log;
  log.setJournal(false);
  EXPECT_EQ(log.format("07:05:09> Kortti löytyi...", false), "2026-03-01 07:05:09> Kortti löytyi...");
  EXPECT_EQ(log.format("07:05:09> Sarjaportti katosi", true), "2026-03-01 07:05:09> Sarjaportti katosi");
  EXPECT_EQ(log.format("Nuntio01 kuuntelee porttia 40201", false), "2026-03-01 07:05:09 Nuntio01 kuuntelee porttia 40201");
  log.setJournal(true);
  EXPECT_EQ(log.format("07:05:09> Kortti löytyi...", false), "<6>2026-03-01 07:05:09> Kortti löytyi...");
  EXPECT_EQ(log.format("07:05:09> Sarjaportti katosi", true), "<3>2026-03-01 07:05:09> Sarjaportti katosi");
  Clock::reset();
}

TEST(ServerLogFolder, TheLogSettingWhenItIsAFolderElseTheHome) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  EXPECT_EQ(ServerLogFolder(ini, "/home/x"), "/home/x");
  ini.writeString("Directory", "Log", dir.filePath("puuttuu"));
  EXPECT_EQ(ServerLogFolder(ini, "/home/x"), "/home/x");
  ini.writeString("Directory", "Log", dir.path());
  EXPECT_EQ(ServerLogFolder(ini, "/home/x"), QDir(dir.path()).absolutePath());
}
