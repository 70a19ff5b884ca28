#pragma once
// Tessera --check-config: the settings in force, the serial line, the
// database and the message server.
#include "configcheck.h"
#include "tesserasettings.h"

namespace porvali {

ConfigReport CheckTesseraConfig(const TesseraSettings &s);

}  // namespace porvali
