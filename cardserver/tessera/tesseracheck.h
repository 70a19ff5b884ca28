#pragma once
// Tessera --check-config: the settings in force, the serial line, the
// database and the message server.
#include "configcheck.h"
#include "tesserasettings.h"

namespace porvali {

class IniStore;

// `ini` is the file the settings came from: its own state and the values as
// written are checked too.
ConfigReport CheckTesseraConfig(const TesseraSettings &s, const IniStore &ini);

}  // namespace porvali
