// The launcher's core (the launch list, its timing, the activation of running
// copies; no widgets) and the program without its window.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "ini.h"
#include "launchercore.h"
#include "testsupport.h"
#include "windowmsg.h"

using namespace porvali;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

// Captions unique to this test run, so parallel runs do not meet.
QString caption(const QString &name) {
  // The same name gives the same caption throughout a run, so a test may call this again instead
  // of keeping the result.
  return QStringLiteral("PorvaliTest-%1-%2").arg(name).arg(QCoreApplication::applicationPid());
}

// A file that doesn't exist yet reads as an empty list, which lets waitFor() poll before the
// helper has written anything.
QStringList recorded(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The helper program owning `title`, recording into `file`.
QString ownerCommand(const QString &title, const QString &file) {
  // The paths are quoted because they may hold blanks; `title` is not, so it must be a single
  // word, as the captions from caption() are. The helper exits with code 2 unless it gets exactly
  // two arguments.
  return QStringLiteral("\"%1\" %2 \"%3\"").arg(CAPTION_OWNER, title, file);
}

// Gives each test a folder of its own and closes the helpers it has started. A test that starts
// one must add its caption to openedCaptions, or the detached process would live on after the
// test.
struct Launcher : ::testing::Test {
  QTemporaryDir dir;
  QStringList openedCaptions;
  QString file(const QString &name) const { return dir.filePath(name); }
  void TearDown() override {
    for (const QString &c : openedCaptions) PostWindowMessage(c, WindowMsg::Close);
    // The helpers write into `dir`, which is removed only after TearDown, when the fixture is
    // destroyed. Waiting for the captions to disappear lets the helpers end first.
    waitFor([&] {
      for (const QString &c : openedCaptions)
        if (WindowExists(c)) return false;
      return true;
    });
  }
};

}  // namespace

// Each case writes its keys to a settings file of its own and compares the entries read back,
// joined with "|". A title that is left out therefore shows as a trailing "|", as in "A|a|1|".
TEST_F(Launcher, LaunchListReading) {
  struct Case {
    const char *what;
    QStringList keys;      // "Run_n=value"
    QStringList expected;  // name|command|delay|title
  } cases[] = {
      {"no Run_0", {"Run_1=A#a#1#TA"}, {}},
      {"a gap stops the list", {"Run_0=A#a#1#TA", "Run_2=C#c#1#TC"}, {"A|a|1|TA"}},
      {"empty value stops the list", {"Run_0=A#a#1", "Run_1=", "Run_2=C#c#1"}, {"A|a|1|"}},
      {"empty parts dropped", {"Run_0=Nuntio##nuntio --headless#5##Nuntio01#"}, {"Nuntio|nuntio --headless|5|Nuntio01"}},
      {"two parts skipped, reading goes on", {"Run_0=A#a", "Run_1=B#b#2"}, {"B|b|2|"}},
      {"delay not a number", {"Run_0=A#a#soon#TA"}, {"A|a|10|TA"}},
      {"negative delay", {"Run_0=A#a#-5"}, {"A|a|0|"}},
      {"all ten",
       {"Run_0=P0#p#0", "Run_1=P1#p#1", "Run_2=P2#p#2", "Run_3=P3#p#3", "Run_4=P4#p#4", "Run_5=P5#p#5", "Run_6=P6#p#6",
        "Run_7=P7#p#7", "Run_8=P8#p#8", "Run_9=P9#p#9"},
       {"P0|p|0|", "P1|p|1|", "P2|p|2|", "P3|p|3|", "P4|p|4|", "P5|p|5|", "P6|p|6|", "P7|p|7|", "P8|p|8|", "P9|p|9|"}},
  };
  for (const Case &c : cases) {
    const QString path = file(QStringLiteral("%1.ini").arg(c.what));
    IniStore ini(path);
    // Only the first "=" separates key and value; section('=', 1) returns the whole rest, later
    // "=" signs included.
    for (const QString &k : c.keys) ini.writeString("Startela", k.section('=', 0, 0), k.section('=', 1));
    QStringList got;
    for (const LaunchEntry &e : readLaunchList(ini))
      got << QStringLiteral("%1|%2|%3|%4").arg(e.name, e.commandLine).arg(e.delaySeconds).arg(e.title);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// With no entries start() leaves the timer alone, so onTick() is never reached and finished()
// never sent.
TEST(LauncherCore, EmptyListNeverStartsTheTimerAndStaysOpen) {
  LauncherCore core({});
  bool finished = false;
  QObject::connect(&core, &LauncherCore::finished, [&] { finished = true; });
  core.start();
  EXPECT_FALSE(core.timer().isActive());
  // Longer than the first tick's 1000 ms, so a timer started by mistake would have sent finished()
  // by now.
  spin(1300);
  EXPECT_FALSE(finished);
}

// Three entries cover a helper that starts, a short program without a title and a path that
// doesn't exist. The failed one comes last and has the only delay, which shows that a failure is
// waited out like a success.
TEST_F(Launcher, StartsEachEntryTicksItAndClosesAfterTheLastDelay) {
  const QString title = caption("Run");
  openedCaptions << title;
  LauncherCore core({
      {"Omistaja", ownerCommand(title, file("owner.txt")), 0, title},
      {"Tosi", "true", 0, ""},
      {"Puuttuu", file("no-such-program"), 2, ""},
  });
  QList<int> changes;
  QElapsedTimer sinceLast;
  // -1 means that finished() hasn't come yet; the wait below ends when a real elapsed time
  // replaces it.
  qint64 lastDelayMs = -1;
  QObject::connect(&core, &LauncherCore::entryChanged, [&](int i) {
    changes << i;
    // entryChanged is sent just before the timer is armed with the entry's delay, so this clock
    // measures the last delay alone.
    if (i == 2) sinceLast.start();
  });
  QObject::connect(&core, &LauncherCore::finished, [&] { lastDelayMs = sinceLast.elapsed(); });
  core.start();
  EXPECT_TRUE(core.timer().isActive());
  EXPECT_EQ(core.timer().interval(), 1000);
  // About 3 s are expected: 1 s to the first tick, nothing after the first two entries and 2 s
  // after the third. The rest is room for a slow machine.
  ASSERT_TRUE(waitFor([&] { return lastDelayMs >= 0; }, 8000));
  EXPECT_EQ(changes, QList<int>({0, 1, 2}));
  EXPECT_TRUE(core.ticked(0));
  EXPECT_TRUE(core.ticked(1));
  EXPECT_FALSE(core.ticked(2));  // could not be started
  EXPECT_GE(lastDelayMs, 1800);  // the last entry's 2 s pass before closing (coarse timer slack)
  // ExecuteApp() returns once the process has started, not when the helper is ready, hence the
  // wait. The helper takes its caption before it records "started", so the caption must exist on
  // the next line.
  ASSERT_TRUE(waitFor([&] { return recorded(file("owner.txt")) == QStringList{"started"}; }));
  EXPECT_TRUE(WindowExists(title));
}

TEST_F(Launcher, ARunningTitleIsTickedWithoutASecondCopy) {
  const QString title = caption("Running");
  WindowMessageListener running;  // this test program owns the caption
  ASSERT_TRUE(running.listen(title));
  // The command would start a real helper writing second.txt, so a start made in spite of the
  // running title would leave a trace.
  LauncherCore core({{"Jo auki", ownerCommand(title, file("second.txt")), 0, title}});
  bool finished = false;
  QObject::connect(&core, &LauncherCore::finished, [&] { finished = true; });
  core.start();
  ASSERT_TRUE(waitFor([&] { return finished; }));
  EXPECT_TRUE(core.ticked(0));
  // Gives a wrongly started helper time to create its file before its absence is checked.
  spin(300);
  EXPECT_FALSE(QFile::exists(file("second.txt")));  // never started
}

TEST_F(Launcher, ActivateAppRaisesARunningCopyOrStartsOne) {
  const QString title = caption("Activate");
  openedCaptions << title;
  TActivApp activ;
  activ.ExePath = ownerCommand(title, file("activate.txt"));
  activ.MainFormTitle = title;
  int asked = 0;
  // The first question gives 1 > 1, false, and the second 2 > 1, true.
  activ.BeforeLaunchApp = [&](const QString &) { return ++asked > 1; };  // vetoes the first start

  EXPECT_FALSE(activ.IsPgmRunning());
  EXPECT_FALSE(activ.ActivateApp());  // vetoed
  spin(300);
  EXPECT_FALSE(QFile::exists(file("activate.txt")));

  EXPECT_TRUE(activ.ActivateApp());  // started
  // The helper must own its caption before the next call; otherwise ActivateApp() would find
  // nothing running, ask again and start a second copy.
  ASSERT_TRUE(waitFor([&] { return activ.IsPgmRunning(); }));
  EXPECT_TRUE(activ.ActivateApp());  // raised with message 1426, not started again
  ASSERT_TRUE(waitFor([&] { return recorded(file("activate.txt")) == QStringList({"started", "1426"}); }));
  // Two questions for three calls: a running copy is raised without asking BeforeLaunchApp.
  EXPECT_EQ(asked, 2);
}

// The test program posts to a caption it owns itself, so the messages travel through the real
// listener and no helper is needed.
TEST(TActivApp, HookTurnsMessagesIntoRequests) {
  TActivApp activ;
  ASSERT_TRUE(activ.hook(caption("Self")));
  int activations = 0, closes = 0;
  QObject::connect(&activ, &TActivApp::activateRequested, [&] { ++activations; });
  QObject::connect(&activ, &TActivApp::closeRequested, [&] { ++closes; });
  EXPECT_TRUE(PostWindowMessage(caption("Self"), WindowMsg::Activate));
  ASSERT_TRUE(waitFor([&] { return activations == 1; }));
  EXPECT_TRUE(PostWindowMessage(caption("Self"), WindowMsg::LastCard));  // not ours: ignored
  EXPECT_TRUE(PostWindowMessage(caption("Self"), WindowMsg::Close));
  ASSERT_TRUE(waitFor([&] { return closes == 1; }));
  // Checked again after the close request, to show that neither LastCard nor Close was counted as
  // an activation.
  EXPECT_EQ(activations, 1);
}

TEST(TActivApp, CommandLinesAreSplitWithoutAShell) {
  TActivApp activ;
  EXPECT_EQ(splitCommandLine("\"/opt/my dir/prog\" -a \"b c\""), QStringList({"/opt/my dir/prog", "-a", "b c"}));
  // The semicolon stays part of the argument "1;" and separates nothing. The line is only split
  // here, not run.
  EXPECT_EQ(splitCommandLine("sleep 1; rm -rf x"), QStringList({"sleep", "1;", "rm", "-rf", "x"}));
  activ.ExePath = "";
  // An empty line splits into no parts, and ExecuteApp() returns false before trying to start
  // anything.
  EXPECT_FALSE(activ.ExecuteApp());
  activ.MainFormTitle = "";
  EXPECT_FALSE(activ.IsPgmRunning());  // an empty title never matches
}

// A program in a folder with blanks in its name: quoted as it is, unquoted by
// the longest beginning of the line that names an existing file.
TEST_F(Launcher, ProgramPathsWithBlanks) {
  ASSERT_TRUE(QDir(dir.path()).mkpath("Porvali Ohjelmat"));
  const QString program = file("Porvali Ohjelmat/caption owner");
  // A real copy of the helper is needed, because the splitting looks for existing files and the
  // last part of the test runs the program.
  ASSERT_TRUE(QFile::copy(CAPTION_OWNER, program));
  ASSERT_TRUE(QFile(program).setPermissions(QFile(CAPTION_OWNER).permissions()));
  // Unquoted lines are cut back word by word from the end until the rest names a file: with "
  // /SRVNO=1" behind it, the first try fails and the second finds the program. The quoted Windows
  // path needs no such file, since a leading quote skips the search.
  struct Case {
    QString line;
    QStringList parts;
  } cases[] = {
      {program + " /SRVNO=1", {program, "/SRVNO=1"}},
      {program, {program}},
      {program + "  -a \"b c\"", {program, "-a", "b c"}},
      {"\"" + program + "\" /SRVNO=1", {program, "/SRVNO=1"}},
      {"\"C:\\Program Files\\Porvali\\Tessera.exe\" /SRVNO=1", {"C:\\Program Files\\Porvali\\Tessera.exe", "/SRVNO=1"}},
      {file("Porvali Ohjelmat/puuttuu") + " x", {file("Porvali"), "Ohjelmat/puuttuu", "x"}},  // no such file: blanks split
  };
  for (const Case &c : cases) EXPECT_EQ(splitCommandLine(c.line), c.parts) << c.line.toStdString();

  const QString title = caption("Blanks");
  openedCaptions << title;
  TActivApp activ;
  // The caption and the record file follow without quotes, so this start works only while neither
  // holds a blank.
  activ.ExePath = program + " " + title + " " + file("blanks.txt");  // unquoted, as in the settings file
  EXPECT_TRUE(activ.ExecuteApp());
  EXPECT_TRUE(waitFor([&] { return recorded(file("blanks.txt")) == QStringList{"started"}; }));
}

// The program itself: reads Porvali.ini from --home, starts the entries and ends.
TEST_F(Launcher, StartelaRunsItsListHeadlessAndExits) {
  // Both entries carry the same title. The first starts the helper, and its delay of 1 s gives the
  // helper time to take the caption before the second entry looks for it; the second must then be
  // reported as already running.
  const QString title = caption("Program");
  openedCaptions << title;
  IniStore ini(file("Porvali.ini"));
  ini.writeString("Startela", "Run_0", "Omistaja#" + ownerCommand(title, file("prog.txt")) + "#1#" + title);
  ini.writeString("Startela", "Run_1", "Toinen kerta#" + ownerCommand(title, file("prog2.txt")) + "#1#" + title);
  QFile::setPermissions(file("Porvali.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // root's own, run as root
  QProcess startela;
  startela.start(STARTELA_EXE, {"--headless", "--home", dir.path()});
  ASSERT_TRUE(startela.waitForStarted());
  // The run takes about 3 s: 1 s to the first tick and 1 s after each entry.
  ASSERT_TRUE(waitFor([&] { return startela.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(startela.exitCode(), 0);
  const QString out = QString::fromUtf8(startela.readAllStandardOutput());
  EXPECT_TRUE(out.contains("Käynnistetty: Omistaja")) << out.toStdString();
  EXPECT_TRUE(out.contains("Jo käynnissä: Toinen kerta")) << out.toStdString();
  EXPECT_EQ(recorded(file("prog.txt")), QStringList{"started"});
  EXPECT_FALSE(QFile::exists(file("prog2.txt")));
}

#ifdef Q_OS_UNIX
// Root's launcher with a list that the staff group may write (the site
// folder, or the file itself): nothing is started, and it says why.
TEST_F(Launcher, AsRootNothingIsStartedFromSettingsOthersMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "the rule is root's";
  // The marker lies in the fixture's folder, outside the site folder under test, so the
  // permissions set there don't affect it.
  const QString marker = file("ran.txt");
  struct Case {
    const char *what;
    QFileDevice::Permissions file;
    QFileDevice::Permissions folder;
  };
  const auto own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const auto ownDir = own | QFileDevice::ExeOwner;
  // Each case opens one of the two to the group and leaves the other to its owner alone, so the
  // check of the file and the check of the folder are each proved separately.
  const Case cases[] = {
      {"group writes the file", own | QFileDevice::WriteGroup | QFileDevice::ReadGroup, ownDir},
      {"group writes the folder", own, ownDir | QFileDevice::WriteGroup | QFileDevice::ReadGroup | QFileDevice::ExeGroup},
  };
  for (const Case &c : cases) {
    QTemporaryDir site;
    IniStore ini(site.filePath("Porvali.ini"));
    ini.writeString("Startela", "Run_0", "Komento#touch \"" + marker + "\"#0");
    // Permissions are set after the writing, when the file exists; the folder comes last.
    QFile::setPermissions(site.filePath("Porvali.ini"), c.file);
    QFile::setPermissions(site.path(), c.folder);
    QProcess startela;
    startela.start(STARTELA_EXE, {"--headless", "--home", site.path()});
    ASSERT_TRUE(startela.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return startela.state() == QProcess::NotRunning; }, 10000)) << c.what;
    const QString out = QString::fromUtf8(startela.readAllStandardOutput());
    // Headless, main prints the refusal and returns 1 before the event loop starts, so no tick can
    // launch the entry.
    EXPECT_EQ(startela.exitCode(), 1) << c.what;
    EXPECT_TRUE(out.contains("pääkäyttäjänä ei käynnistetä mitään")) << c.what << ": " << out.toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << c.what;
  }
}
#endif
