// The database keys as written, for --check-config.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "dbcheck.h"
#include "ini.h"

using namespace porvali;

// An empty engine or port counts as not set and passes, and letter case in the engine name does
// not matter. A port must be a number in range: 0 and 99999 are refused like "abc".
TEST(DatabaseSettingsCheck, UnknownEngineAndBadPort) {
  struct Case {
    const char *engine, *port;
    bool ok;
  } cases[] = {{"", "", true},          {"COM", "", true},     {"tcpip", "5432", true},
               {"NamedPipe", "", true}, {"SQLITE", "", false}, {"TCP/IP", "", false},
               {"TCPIP", "abc", false}, {"TCPIP", "0", false}, {"TCPIP", "99999", false}};
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.port);
    // The cases share one file name, so both keys are written each time, empty ones too; no value
    // of the case before can remain.
    IniStore ini(dir.filePath("Porvali.ini"));
    ini.writeString("DataBase", "Engine", c.engine);
    ini.writeString("DataBase", "Port", c.port);
    ConfigReport r;
    db::CheckDatabaseSettingsText(r, ini);
    EXPECT_EQ(r.hasProblems(), !c.ok) << r.lines().join('\n').toStdString();
  }
  // A file of its own keeps the last bad port out of this report. The prefix "Local" turns the key
  // read into LocalEngine.
  IniStore ini(dir.filePath("Local.ini"));
  ini.writeString("DataBase", "LocalEngine", "Oracle");
  ConfigReport r;
  db::CheckDatabaseSettingsText(r, ini, "Local");
  EXPECT_TRUE(r.lines().join('\n').contains("[DataBase] LocalEngine=Oracle ei ole TCPIP, NAMEDPIPE eikä COM"));
}
