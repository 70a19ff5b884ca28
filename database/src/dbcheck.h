#pragma once
// The database part of a server's --check-config.
#include "configcheck.h"
#include "dbsettings.h"

namespace porvali::db {

// Where the settings lead: the engine and the file, server, service or socket.
QString describeTarget(const DbSettings &s);
// Adds the database settings, connects and checks that the schema is complete.
void CheckDatabaseConfig(ConfigReport &report, const DbSettings &s);
// The [DataBase] keys as written: an `Engine` nobody knows (which the programs
// take for COM) and a `Port` that is no port. `prefix` is "Local" for a
// restore target.
void CheckDatabaseSettingsText(ConfigReport &report, const IniStore &ini, const QString &prefix = {});

}  // namespace porvali::db
