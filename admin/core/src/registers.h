#pragma once
// The registers of a site: code tables, sales registers, receipt printers,
// sub-stations, time groups, organisation data, currencies and work codes.
// Each is a definition (registerdef.h) with its own rules.
#include <QList>

#include "registerdef.h"

namespace porvali {

// What some registers take from the program's settings and state.
struct RegisterContext {
  int alvCodePosition = 0;        // [Defaults] AlvCode: default VAT entry of a new product
  int customerGroupPosition = 0;  // [Defaults] CustomerGroup: default group of a discount row
  bool fingerprints = false;      // PARAM Finger is 1: the fingerprint box is shown
  QString soundDir;               // [Sound] SoundDir, when [Sound] SoundCard is YES: sounds are chosen there
};

// Window kinds of the main window's factory that are registers.
QList<int> RegisterKinds();
// The definition of a register by its window kind; reads code tables it
// needs for its lists from `db`. Throws std::out_of_range for another kind.
RegisterDef MakeRegister(int kind, db::Database &db, const RegisterContext &context);

}  // namespace porvali
