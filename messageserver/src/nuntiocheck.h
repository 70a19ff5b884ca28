#pragma once
// Nuntio --check-config: the settings in force, whether the listening port can
// be taken and, for a client server, whether its master answers.
#include "configcheck.h"
#include "nuntiocore.h"

namespace porvali {

class IniStore;

// `ini` is the settings file the settings were read from: its own state, the
// ports as written and the pass phrase are checked too.
ConfigReport CheckNuntioConfig(const NuntioSettings &s, const IniStore &ini);

}  // namespace porvali
