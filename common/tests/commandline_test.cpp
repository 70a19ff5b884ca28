// The command line that every program shares: its own switches, the forms the
// sites use, and the refusal of anything else; the home folder's sources.
#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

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
      {{"/srvno= 3"}, "", {"/srvno= 3"}},                      // any case, blanks in the value
      {{"x/SrvNo=2"}, "", {"x/SrvNo=2"}},                      // the form anywhere in the argument
      {{"/auto"}, "", {"/auto"}},
      {{"/AUTOMATIC"}, "/AUTOMATIC", {}},                      // a form without "=" is the whole argument
      {{"--show-messages", "--name", "Snoopra"}, "", {"--show-messages", "--name", "Snoopra"}},
      {{"--name"}, "--name vaatii arvon", {}},
      {{"--home"}, "--home vaatii kansion", {}},
      {{"--bogus"}, "tuntematon valinta: --bogus", {}},
      {{"stray"}, "tuntematon valinta: stray", {}},            // no positional arguments
      {{"-platform", "offscreen", "-reverse"}, "", {}},        // the window system's own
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
