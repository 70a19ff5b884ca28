/*
 * Fills the shared log window's setup from the core; the save and stop callbacks hold the core by
 * reference, so it must live as long as they can be called.
 */
#include "pontexwindow.h"

#include "pontexcore.h"

namespace porvali {

namespace {

ServerWindowSetup setupOf(PontexCore &core) {
  ServerWindowSetup s;
  s.caption = PontexSettings::caption();
  s.program = QStringLiteral("Pontex");
  s.winSection = QStringLiteral("TfrmPontex");
  s.trayToolTip = core.settings().busName();
  s.serialStatus = core.serialStatus();
  s.saveLog = [&core] { core.SaveLog(); };
  s.stop = [&core] { core.stop(); };
  return s;
}

}  // namespace

PontexWindow::PontexWindow(PontexCore &core, IniStore &winIni) : ServerLogWindow(core.logLines(), winIni, setupOf(core)) {}

}  // namespace porvali
