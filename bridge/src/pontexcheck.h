#pragma once
// Pontex --check-config: the settings in force, the serial line and the
// message server (the bridge uses no database).
#include "configcheck.h"
#include "pontexsettings.h"

namespace porvali {

ConfigReport CheckPontexConfig(const PontexSettings &s);

}  // namespace porvali
