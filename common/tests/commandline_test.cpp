// The command line that every program shares: its own switches, the forms the
// sites use, and the refusal of anything else; the home folder's sources.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "apphome.h"
#include "testsupport.h"

using namespace porvali;

namespace {

ProgramOptions cardServerLike() {
  ProgramOptions o;
  o.flags = {"--show-messages"};
  o.valueOptions = {"--name"};
  o.siteForms = {"/SRVNO=", "/AUTO"};
  o.checkConfig = true;
  return o;
}

}  // namespace

TEST(CommandLine, StrictParseAcceptsTheKnownAndRefusesTheRest) {
  struct Case {
    QStringList args;
    QString error;  // a part of the error text; empty: accepted
    QStringList rest;
  } cases[] = {
      {{"--headless", "--home", "/h", "/SRVNO=3"}, "", {"/SRVNO=3"}},
      {{"/srvno= 3"}, "", {"/srvno= 3"}},  // any case, blanks in the value
      {{"x/SrvNo=2"}, "", {"x/SrvNo=2"}},  // the form anywhere in the argument
      {{"/auto"}, "", {"/auto"}},
      {{"/AUTOMATIC"}, "/AUTOMATIC", {}},  // a form without "=" is the whole argument
      {{"--show-messages", "--name", "Snoopra"}, "", {"--show-messages", "--name", "Snoopra"}},
      {{"--name"}, "--name vaatii arvon", {}},
      {{"--home"}, "--home vaatii kansion", {}},
      {{"--bogus"}, "tuntematon valinta: --bogus", {}},
      {{"stray"}, "tuntematon valinta: stray", {}},      // no positional arguments
      {{"-platform", "offscreen", "-reverse"}, "", {}},  // the window system's own
      {{"--check-config"}, "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CommandLine cmd = CommandLine::parse(c.args, cardServerLike());
    if (c.error.isEmpty()) {
      EXPECT_TRUE(cmd.error.isEmpty()) << cmd.error.toStdString();
      EXPECT_EQ(cmd.rest, c.rest);
    } else {
      EXPECT_TRUE(cmd.error.contains(c.error)) << cmd.error.toStdString();
    }
  }
  EXPECT_TRUE(CommandLine::parse({"--check-config"}, cardServerLike()).checkConfig);
  EXPECT_FALSE(CommandLine::parse({"--check-config"}, ProgramOptions{}).error.isEmpty());  // not a server
  EXPECT_TRUE(CommandLine::parse({"--help", "--bogus"}, {}).help);
  EXPECT_TRUE(CommandLine::parse({"--version"}, {}).version);
}

TEST(CommandLine, HelpTextNamesEverySwitchOfTheProgram) {
  ProgramOptions o = cardServerLike();
  o.help = "  /SRVNO=N         server number\n";
  const QString text = CommandLine::helpText("Tessera", o);
  for (const char *expected : {"Tessera", "--home", "--headless", "--check-config", "/SRVNO=N", "--help", "--version"})
    EXPECT_TRUE(text.contains(expected)) << expected;
  EXPECT_FALSE(CommandLine::helpText("Visoro", {}).contains("--check-config"));
}

TEST(CommandLine, HomeFromTheSwitchThenTheEnvironmentThenTheProgramFolder) {
  const QByteArray old = qgetenv("PORVALI_HOME");
  qputenv("PORVALI_HOME", "/var/lib/porvali");
  AppHome::init(CommandLine::parse({"--home", "/srv/site"}));
  EXPECT_EQ(AppHome::home(), "/srv/site");
  AppHome::init(CommandLine::parse({}));
  EXPECT_EQ(AppHome::home(), "/var/lib/porvali");
  qunsetenv("PORVALI_HOME");
  AppHome::init(CommandLine::parse({}));
  EXPECT_EQ(AppHome::home(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
  if (!old.isEmpty()) qputenv("PORVALI_HOME", old);
}

// An installed program (in the folder the build installs programs into) uses
// the site folder; one run from anywhere else, the build tree included, its own.
TEST(CommandLine, InstalledProgramUsesTheSiteFolder) {
  EXPECT_EQ(AppHome::defaultHome(PORVALI_TEST_INSTALL_BINDIR), "/var/lib/porvali");
  EXPECT_EQ(AppHome::defaultHome(PORVALI_TEST_INSTALL_BINDIR "/"), "/var/lib/porvali");
  EXPECT_EQ(AppHome::defaultHome(QCoreApplication::applicationDirPath()), QCoreApplication::applicationDirPath());
  EXPECT_EQ(AppHome::defaultHome("/opt/elsewhere/bin"), "/opt/elsewhere/bin");
  // The same folder named through a link is still the install folder.
  QTemporaryDir dir;
  const QString link = dir.filePath("bin");
  ASSERT_TRUE(QFile::link(PORVALI_TEST_INSTALL_BINDIR, link));
  if (QFileInfo(PORVALI_TEST_INSTALL_BINDIR).isDir()) {
    EXPECT_EQ(AppHome::defaultHome(link), "/var/lib/porvali");
  }
}

#ifdef Q_OS_UNIX
// Files a program makes are the site group's too and nobody else's.
TEST(CommandLine, ProgramsMakeFilesForTheGroupOnly) {
  const mode_t old = ::umask(022);
  AppHome::init(CommandLine::parse({"--home", "/srv/site"}));
  EXPECT_EQ(::umask(old), mode_t(007));
}
#endif
