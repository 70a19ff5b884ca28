#pragma once
// The database part of a server's --check-config.
#include "configcheck.h"
#include "dbsettings.h"

namespace porvali::db {

// Where the settings lead: the engine and the file, server, service or socket.
QString describeTarget(const DbSettings &s);
// Adds the database settings, connects and checks that the schema is complete.
void CheckDatabaseConfig(ConfigReport &report, const DbSettings &s);

}  // namespace porvali::db
