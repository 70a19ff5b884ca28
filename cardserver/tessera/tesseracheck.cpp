/*
 * Builds the configuration report in one pass: plain settings are listed as they stand, while the
 * database, serial line and message bus go through checks that add their findings to the same
 * report.
 */
#include "tesseracheck.h"

#include "apphome.h"
#include "dbcheck.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali {

ConfigReport CheckTesseraConfig(const TesseraSettings &s, const IniStore &ini) {
  ConfigReport r;
  r.setting(QStringLiteral("Kotikansio"), AppHome::home());
  CheckSettingsFile(r, ini.path());
  db::CheckDatabaseSettingsText(r, ini);
  r.setting(QStringLiteral("Palvelimen numero"), s.serverNo.isEmpty() ? QStringLiteral("(ei)") : s.serverNo);
  r.setting(QStringLiteral("Väylänimi"), s.busName());
  r.setting(QStringLiteral("Ikkunan nimi"), s.caption());
  r.setting(QStringLiteral("Lokikansio"), s.logDir);
  db::CheckDatabaseConfig(r, s.database);
  if (!s.rs485) {
    r.setting(QStringLiteral("Sarjalinja"), QStringLiteral("ei ala-asemia ([%1] RS485)").arg(s.serialSection));
  } else {
    r.setting(QStringLiteral("Sarjalinja"), QStringLiteral("[%1] %2").arg(s.serialSection, s.serial.statusText()));
    QString detail;
    // probe() fills detail on both outcomes, so the same text explains a pass and a problem.
    if (s.serial.probe(&detail)) r.passed(QStringLiteral("sarjalinja ") + detail);
    else r.problem(QStringLiteral("sarjalinja ") + detail);
  }
  // The port, pass phrase and TLS checks are skipped with the bus off; CheckBus still runs and is
  // told so through busUse.
  if (s.busUse) {
    CheckPortSetting(r, ini, key::MessageSrv::ServerPort);
    CheckPassPhrase(r, ini);
    CheckBusTls(r, ini);
  }
  CheckBus(r, s.busUse, s.busAddress, s.busPort, s.busName());
  return r;
}

}  // namespace porvali
