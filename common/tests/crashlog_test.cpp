/*
 * Runs crashlog_probe as a child process, makes it fail in a chosen way and reads the log it
 * leaves behind. A child is needed because a real crash would take the test program down with it.
 * Each test gives the log a path in its own temporary folder, so reports from different tests
 * never mix. The path rule alone is tested in this process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "crashlog.h"

using namespace porvali;

namespace {

// logExists tells a missing file from an empty one, since log is an empty string for both.
struct ProbeRun {
  QProcess::ExitStatus status;
  QString log;
  bool logExists;
};

// An empty logPath is sent as "-", which the probe turns into an empty path for Configure. The log
// is read only after the wait for the child.
ProbeRun runProbe(const QString &logPath, const QString &how) {
  QProcess p;
  // Under AddressSanitizer the program's own fatal-signal handler is to be kept.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Options already in the environment are kept in front, joined with a colon. Ours comes last
  // because AddressSanitizer lets a later option override an earlier one.
  const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("allow_user_segv_handler=1"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(CRASHLOG_PROBE), {logPath.isEmpty() ? QStringLiteral("-") : logPath, how});
  // EXPECT is used since ASSERT returns without a value and cannot stand in a function that
  // returns one.
  EXPECT_TRUE(p.waitForFinished(20000));
  QFile f(logPath);
  const bool exists = !logPath.isEmpty() && f.exists();
  if (exists) f.open(QIODevice::ReadOnly);
  return {p.exitStatus(), exists ? QString::fromUtf8(f.readAll()) : QString(), exists};
}

// how is both the probe's argument and the end of the test's name, so it may hold only letters,
// digits and underscores.
struct CrashCase {
  const char *how;
  const char *cause;
};

class CrashLogTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashLogTest, ReportsTheCauseAndStillEndsAsACrash) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Koetin_virhe.log"));
  const ProbeRun run = runProbe(path, QString::fromLatin1(GetParam().how));
  // After writing the report the process must still die of the signal. A handler that ended with a
  // plain exit would give NormalExit here and hide the crash from whatever started the program.
  EXPECT_EQ(run.status, QProcess::CrashExit);
  ASSERT_TRUE(run.logExists);
  EXPECT_TRUE(run.log.startsWith(QStringLiteral("==== "))) << run.log.toStdString();
  EXPECT_TRUE(run.log.contains(QStringLiteral(" UTC Koetin kaatui: "))) << run.log.toStdString();
  EXPECT_TRUE(run.log.contains(QString::fromUtf8(GetParam().cause))) << run.log.toStdString();
  // Exactly one report even though the exception ends in an abort.
  EXPECT_EQ(run.log.count(QStringLiteral("==== ")), 1) << run.log.toStdString();
#ifndef _WIN32
  EXPECT_TRUE(run.log.contains(QStringLiteral("crashlog_probe"))) << "call stack missing:\n" << run.log.toStdString();
  // The frame that raised the signal names its function (the other causes end
  // in the compiler's cold copy of main, which has no name of its own).
  if (QByteArray(GetParam().how) == "segv") {
    EXPECT_TRUE(run.log.contains(QStringLiteral("(main+"))) << "no function names:\n" << run.log.toStdString();
  }
#endif
}

// throw and qfatal both end in an abort, yet their rows expect more than the signal: the
// exception's text in one, the message after SIGABRT in the other.
INSTANTIATE_TEST_SUITE_P(Causes, CrashLogTest,
                         ::testing::Values(CrashCase{"segv", "signaali 11 (SIGSEGV)"},
                                           CrashCase{"abort", "signaali 6 (SIGABRT)"},
                                           CrashCase{"throw", "käsittelemätön poikkeus: kortin tietue puuttuu"},
                                           CrashCase{"qfatal", "signaali 6 (SIGABRT): sarjaportti katosi"}),
                         [](const auto &param) { return std::string(param.param.how); });

TEST(CrashLog, ReportsAreAppendedToTheSameFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Koetin_virhe.log"));
  // The first run's result is dropped; its report is counted through the second run, which reads
  // the whole file. Truncating on open would leave a count of 1.
  runProbe(path, QStringLiteral("abort"));
  const ProbeRun second = runProbe(path, QStringLiteral("segv"));
  EXPECT_EQ(second.log.count(QStringLiteral("==== ")), 2);
}

#ifndef _WIN32
// A link a staff member left under the crash log's name: the report goes
// nowhere rather than through it.
TEST(CrashLog, ALinkInTheLogsPlaceIsNotFollowed) {
  QTemporaryDir dir;
  // The target is never created, so the link dangles. Following it would create x, which is what
  // the last check looks for.
  const QString target = dir.filePath(QStringLiteral("x"));
  const QString path = dir.filePath(QStringLiteral("Koetin_virhe.log"));
  ASSERT_TRUE(QFile::link(target, path));
  EXPECT_EQ(runProbe(path, QStringLiteral("abort")).status, QProcess::CrashExit);
  EXPECT_FALSE(QFile::exists(target));
}
#endif

TEST(CrashLog, SwitchedOffWritesNothingAndANormalEndWritesNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Koetin_virhe.log"));
#ifndef __SANITIZE_ADDRESS__  // with the log off, AddressSanitizer reports the fault and exits itself
  EXPECT_EQ(runProbe(QString(), QStringLiteral("segv")).status, QProcess::CrashExit);
#else
  runProbe(QString(), QStringLiteral("segv"));
#endif
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
  // "exit" matches no branch in the probe, so main returns 0. The log is configured this time,
  // which shows that Configure by itself creates no file.
  const ProbeRun normal = runProbe(path, QStringLiteral("exit"));
  EXPECT_EQ(normal.status, QProcess::NormalExit);
  EXPECT_FALSE(normal.logExists);
}

TEST(CrashLog, PathForUsesTheFallbackFolderWhenNoneIsSet) {
  // The folder's closing slash is not doubled, and the fallback is ignored when a folder is given.
  EXPECT_EQ(crashlog::PathFor(QStringLiteral("/var/log/porvali/"), QStringLiteral("/home/x"), QStringLiteral("Porvali")),
            QStringLiteral("/var/log/porvali/Porvali_virhe.log"));
  EXPECT_EQ(crashlog::PathFor(QString(), QStringLiteral("/home/x"), QStringLiteral("Porvali")),
            QStringLiteral("/home/x/Porvali_virhe.log"));
}

}  // namespace
