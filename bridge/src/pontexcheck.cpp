/*
 * Builds the report of the settings check in one pass: the values in force first, then a trial of
 * the serial line and of the bus. A failed trial becomes a problem line and does not end the pass,
 * so one run shows all findings.
 */
#include "pontexcheck.h"

#include "apphome.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali {

ConfigReport CheckPontexConfig(const PontexSettings &s, const IniStore &ini) {
  ConfigReport r;
  r.setting(QStringLiteral("Kotikansio"), AppHome::home());
  CheckSettingsFile(r, ini.path());
  r.setting(QStringLiteral("Palvelimen numero"), s.serverNo.isEmpty() ? QStringLiteral("(ei)") : s.serverNo);
  r.setting(QStringLiteral("Väylänimi"), s.busName());
  r.setting(QStringLiteral("Korttipalvelin"), s.masterReceivers());
  r.setting(QStringLiteral("Lokikansio"), s.logDir);
  r.setting(QStringLiteral("Sarjalinja"), QStringLiteral("[Pontex] ") + s.serial.statusText());
  QString detail;
  if (s.serial.probe(&detail)) r.passed(QStringLiteral("sarjalinja ") + detail);
  else r.problem(QStringLiteral("sarjalinja ") + detail);
  // Without the bus the bridge has nowhere to send its cards.
  if (!s.busUse)
    r.problem(QStringLiteral("viestiväylä ei ole käytössä ([MessageSrv] Use): kortit eivät pääse korttipalvelimelle"));
  // The port, pass phrase and TLS settings matter only when the bus is in use.
  if (s.busUse) {
    CheckPortSetting(r, ini, key::MessageSrv::ServerPort);
    CheckPassPhrase(r, ini);
    CheckBusTls(r, ini);
  }
  CheckBus(r, s.busUse, s.busAddress, s.busPort, s.busName());
  return r;
}

}  // namespace porvali
