#pragma once
// Pontex --check-config: the settings in force, the serial line and the
// message server (the bridge uses no database).
#include "configcheck.h"
#include "pontexsettings.h"

namespace porvali {

class IniStore;

// `ini` is the file the settings came from: its own state and the values as
// written are checked too.
ConfigReport CheckPontexConfig(const PontexSettings &s, const IniStore &ini);

}  // namespace porvali
