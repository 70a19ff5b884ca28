/*
 * Builds the --check-config report by probing for real: it opens a trial listener on the
 * configured address and port and, in client mode, makes a connection attempt to the master,
 * adding each result to the report as passed or as a problem.
 */
#include "nuntiocheck.h"

#include <QHostAddress>
#include <QTcpServer>

#include "apphome.h"
#include "ini.h"

namespace porvali {

ConfigReport CheckNuntioConfig(const NuntioSettings &s) {
  ConfigReport r;
  r.setting(QStringLiteral("Kotikansio"), AppHome::home());
  r.setting(QStringLiteral("Väylänimi"), s.busName());
  r.setting(QStringLiteral("Tila"), NuntioSettings::modeName(s.mode));
  const QString where = s.listenAddress.isEmpty() ? QStringLiteral("*") : s.listenAddress;
  r.setting(QStringLiteral("Kuuntelee"), QStringLiteral("%1:%2").arg(where).arg(s.port));
  r.setting(QStringLiteral("Jonon raja yhteyttä kohti"), QStringLiteral("%1 kt").arg(s.maxQueuedBytes / 1024));

  QHostAddress address(QHostAddress::Any);
  if (where != QLatin1String("*") && !address.setAddress(where)) {
    r.problem(QStringLiteral("[MessageSrv] ListenAddress ei ole osoite: ") + where);
  } else {
    // The trial listener closes when this block ends, so the port is released again before the
    // master is tried.
    QTcpServer server;
    if (server.listen(address, s.port))
      r.passed(QStringLiteral("portti %1 on vapaana").arg(s.port));
    else
      r.problem(QStringLiteral("porttia %1 ei voi kuunnella: %2").arg(s.port).arg(server.errorString()));
  }
  if (s.mode == NuntioSettings::Client) {
    // The port is kept as text in the settings. The fallback 0 counts as missing below, so no
    // connection is tried with it.
    const quint16 masterPort = quint16(toIntOr(s.masterPort, 0));
    r.setting(QStringLiteral("Pääpalvelin"), QStringLiteral("%1:%2").arg(s.masterAddress, s.masterPort));
    if (!s.use) r.problem(QStringLiteral("asiakastilassa [MessageSrv] Use pitää olla Yes"));
    QString error;
    if (s.masterAddress.isEmpty() || masterPort == 0)
      r.problem(QStringLiteral("pääpalvelimen osoite tai portti puuttuu (MasterSrvAddress, MasterSrvPort)"));
    else if (TcpReachable(s.masterAddress, masterPort, 3000, &error))
      r.passed(QStringLiteral("pääpalvelin vastaa"));
    else
      r.problem(QStringLiteral("pääpalvelin ei vastaa: ") + error);
  }
  return r;
}

}  // namespace porvali
