#include "nuntiocheck.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

#include "apphome.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali {

namespace {

bool isLoopback(const QString &where) {
  QHostAddress a;
  return a.setAddress(where) && a.isLoopback();
}

}  // namespace

ConfigReport CheckNuntioConfig(const NuntioSettings &s, const IniStore &ini) {
  ConfigReport r;
  r.setting(QStringLiteral("Kotikansio"), AppHome::home());
  CheckSettingsFile(r, ini.path());
  CheckPortSetting(r, ini, key::MessageSrv::ServerPort);
  CheckPassPhrase(r, ini);
  CheckBusTls(r, ini);
  r.setting(QStringLiteral("Väylänimi"), s.busName());
  r.setting(QStringLiteral("Tila"), NuntioSettings::modeName(s.mode));
  const QString where = s.listenAddress.isEmpty() ? QStringLiteral("*") : s.listenAddress;
  r.setting(QStringLiteral("Kuuntelee"), QStringLiteral("%1:%2").arg(where).arg(s.port));
  r.setting(QStringLiteral("Jonon raja yhteyttä kohti"), QStringLiteral("%1 kt").arg(s.maxQueuedBytes / 1024));

  r.setting(QStringLiteral("Yhteyksiä enintään"), QStringLiteral("%1, samasta osoitteesta %2, kirjautuminen %3 s")
                                                      .arg(s.maxConnections)
                                                      .arg(s.maxConnectionsPerAddress)
                                                      .arg(s.loginTimeoutSeconds));
  // Open to the network, the bus needs TLS: else anyone who reaches the port and
  // knows the pass phrase speaks on it.
  if (!isLoopback(where) && !s.tls.on)
    r.problem(QStringLiteral("[MessageSrv] ListenAddress=%1: viestiväylä on avoin verkkoon; aseta 127.0.0.1, kun kaikki "
                             "ohjelmat ovat tällä koneella, tai ota käyttöön [MessageSrv] Tls")
                  .arg(where));
  for (const SettingKey *k : {&key::MessageSrv::ChainedServers, &key::MessageSrv::NameAddresses}) {
    const QString &key = k->key;
    const QString text = ini.read(*k);
    const int listed = NuntioSettings::parseChainedServers(text).size();
    const int items = text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts).size();
    if (listed != items) r.problem(QStringLiteral("[MessageSrv] %1: jokainen kohta muotoa nimi@osoite: %2").arg(key, text));
    for (const auto &c : NuntioSettings::parseChainedServers(text))
      if (QHostAddress(c.address).isNull())
        r.problem(QStringLiteral("[MessageSrv] %1: %2 ei ole osoite").arg(key, c.address));
  }
  const QString descriptors = ReserveDescriptors(s);
  if (!descriptors.isEmpty()) r.problem(descriptors);

  QHostAddress address(QHostAddress::Any);
  if (where != QLatin1String("*") && !address.setAddress(where)) {
    r.problem(QStringLiteral("[MessageSrv] ListenAddress ei ole osoite: ") + where);
  } else {
    QTcpServer server;
    if (server.listen(address, s.port)) r.passed(QStringLiteral("portti %1 on vapaana").arg(s.port));
    else r.problem(QStringLiteral("porttia %1 ei voi kuunnella: %2").arg(s.port).arg(server.errorString()));
  }
  if (s.mode == NuntioSettings::Client) {
    const quint16 masterPort = quint16(toIntOr(s.masterPort, 0));
    r.setting(QStringLiteral("Pääpalvelin"), QStringLiteral("%1:%2").arg(s.masterAddress, s.masterPort));
    CheckPortSetting(r, ini, key::MessageSrv::MasterSrvPort);
    if (!s.use) r.problem(QStringLiteral("asiakastilassa [MessageSrv] Use pitää olla Yes"));
    QString error;
    if (s.masterAddress.isEmpty() || masterPort == 0)
      r.problem(QStringLiteral("pääpalvelimen osoite tai portti puuttuu (MasterSrvAddress, MasterSrvPort)"));
    else if (TcpReachable(s.masterAddress, masterPort, 3000, &error)) r.passed(QStringLiteral("pääpalvelin vastaa"));
    else r.problem(QStringLiteral("pääpalvelin ei vastaa: ") + error);
  }
  return r;
}

}  // namespace porvali
