#pragma once
// Nuntio --check-config: the settings in force, whether the listening port can
// be taken and, for a client server, whether its master answers.
#include "configcheck.h"
#include "nuntiocore.h"

namespace porvali {

ConfigReport CheckNuntioConfig(const NuntioSettings &s);

}  // namespace porvali
