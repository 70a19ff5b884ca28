// The error log that follows a rotation, and the headless log's date and level.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "clock.h"
#include "ini.h"
#include "serverlog.h"
#include "testsupport.h"

using namespace porvali;

namespace {

// A file that cannot be opened gives "<missing>", which a comparison can tell from an empty file.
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
  log.setHeader("Tessera");
  EXPECT_FALSE(QFile::exists(dir.filePath("Tessera_virhe.log")));  // a start with nothing to log
  ASSERT_TRUE(log.append("Sarjaportti katosi"));
  // Made for the group to read and nobody else, whatever the file mode mask.
  const auto others = QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  const QFileDevice::Permissions mode = QFile::permissions(dir.filePath("Tessera_virhe.log"));
  EXPECT_TRUE(mode.testFlag(QFileDevice::ReadGroup));
  EXPECT_FALSE(mode.testFlag(QFileDevice::WriteGroup));
  EXPECT_FALSE(mode & others);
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

#ifdef Q_OS_UNIX
// The log folder is the staff group's to write: whatever a member leaves
// under the log's name, a program (root's too) writes only into a regular
// file of that name, never through a link, and a new log is 0640 whatever
// the file mode mask.
TEST(ErrorLogFile, WritesNoLinkOrFifoInTheLogsPlaceAndMakesNewLogs0640) {
  QTemporaryDir dir;
  const QString target = dir.filePath("passwd");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("root:x:0:0\n");
  }
  ASSERT_TRUE(QFile::link(target, dir.filePath("Tessera_virhe.log")));
  ASSERT_TRUE(QFile::link(dir.filePath("shadow"), dir.filePath("Nuntio_virhe.log")));  // leads to no file yet
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("Pontex_virhe.log")).constData(), 0660), 0);
  for (const char *name : {"Tessera_virhe.log", "Nuntio_virhe.log", "Pontex_virhe.log"}) {
    ErrorLogFile log;
    log.setPath(dir.filePath(name));
    EXPECT_FALSE(log.append("Sarjaportti katosi")) << name;
  }
  EXPECT_EQ(contents(target), "root:x:0:0\n");
  EXPECT_FALSE(QFile::exists(dir.filePath("shadow")));

  const mode_t mask = ::umask(0);
  ErrorLogFile fresh;
  fresh.setPath(dir.filePath("Visoro_virhe.log"));
  const bool written = fresh.append("x");
  ::umask(mask);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("Visoro_virhe.log")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

// A line that already begins with a time gets just the date in front, while one without a time
// gets both. With the journal on, the syslog level comes first: <6> for information and <3> for an
// error, which the systemd journal reads from the start of the line.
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

// Goes through three states of one setting: absent, naming a folder that does not exist, and
// naming one that does. The first two fall back to the given home.
TEST(ServerLogFolder, TheLogSettingWhenItIsAFolderElseTheHome) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  EXPECT_EQ(ServerLogFolder(ini, "/home/x"), "/home/x");
  ini.writeString("Directory", "Log", dir.filePath("puuttuu"));
  EXPECT_EQ(ServerLogFolder(ini, "/home/x"), "/home/x");
  ini.writeString("Directory", "Log", dir.path());
  EXPECT_EQ(ServerLogFolder(ini, "/home/x"), QDir(dir.path()).absolutePath());
}

// The log window's lines: kept only while visible, started over past the cap,
// emptied by "CLEAR", and the monitor's "Log" commands.
TEST(LogWindowLines, VisibilityCapClearAndTheMonitorsCommands) {
  Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(7, 5, 9)));
  LogWindowLines log(3);
  int cleared = 0;
  QStringList shown;
  QObject::connect(&log, &LogWindowLines::lineAdded, [&](const QString &l) { shown << l; });
  QObject::connect(&log, &LogWindowLines::cleared, [&] { ++cleared; });

  log.add("hidden");
  EXPECT_TRUE(log.lines().isEmpty());  // nobody watches: nothing kept
  log.visible = true;
  for (const char *l : {"1", "2", "3", "4"}) log.add(l);
  EXPECT_EQ(log.lines(), (QStringList{"07:05:09> 1", "07:05:09> 2", "07:05:09> 3", "07:05:09> 4"}));
  log.add("5");  // past the cap the window starts over
  EXPECT_EQ(log.lines(), QStringList{"07:05:09> 5"});
  EXPECT_EQ(cleared, 1);
  log.add("CLEAR");
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(cleared, 2);
  EXPECT_EQ(shown.size(), 5);

  QStringList replies;
  const auto reply = [&](const QString &data) { replies << data; };
  log.answerLogCommand(BusMessage::parse("Log^Tessera01^Snoopra^-^0^Get^GetLog"), reply);
  EXPECT_EQ(replies, QStringList{"Error: No log found..."});
  log.add("a^b");
  replies.clear();
  log.answerLogCommand(BusMessage::parse("Log^Tessera01^Snoopra^-^0^Get^GetLog"), reply);
  EXPECT_EQ(replies, QStringList{QString("07:05:09> a") + QChar(0xA4) + "b"});  // a caret would split the message
  log.answerLogCommand(BusMessage::parse("Log^Tessera01^Snoopra^-^0^Off^ShowLog"), reply);
  EXPECT_FALSE(log.visible);
  log.answerLogCommand(BusMessage::parse("Log^Tessera01^Snoopra^-^0^On^ShowLog"), reply);
  EXPECT_TRUE(log.visible);
  log.answerLogCommand(BusMessage::parse("Log^Tessera01^Snoopra^-^0^x^ClearLog"), reply);
  EXPECT_TRUE(log.lines().isEmpty());
  log.answerLogCommand(BusMessage::parse("Log^Tessera01"), reply);  // a short message is ignored

  QTemporaryDir dir;
  log.add("talteen");
  EXPECT_TRUE(log.save(dir.filePath("Tessera.log")).isEmpty());
  EXPECT_EQ(contents(dir.filePath("Tessera.log")), "07:05:09> talteen\n");
  EXPECT_TRUE(log.save(dir.filePath("no/such/folder/Tessera.log")).contains("no/such/folder"));
  Clock::reset();
}
