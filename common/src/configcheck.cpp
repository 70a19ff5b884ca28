/*
 * Collects the lines of a settings check and turns them into printed text and an exit status.
 * CheckBus() feeds the report: it writes the settings first and then tries a real connection
 * through TcpReachable(). Only problem() raises the count that decides the status.
 */
#include "configcheck.h"

#include <QTcpSocket>
#include <cstdio>

namespace porvali {

void ConfigReport::setting(const QString &name, const QString &value) {
  lines_ << name + QStringLiteral(": ") + value;
}

void ConfigReport::passed(const QString &what) { lines_ << QStringLiteral("OK: ") + what; }

void ConfigReport::problem(const QString &what) {
  lines_ << QStringLiteral("VIRHE: ") + what;
  ++problems_;
}

int ConfigReport::print() const {
  // Converted to the local 8-bit encoding, since printf takes bytes.
  for (const QString &line : lines_) std::printf("%s\n", line.toLocal8Bit().constData());
  std::printf("%s\n", hasProblems() ? "Asetuksissa on ongelmia." : "Asetukset kunnossa.");
  std::fflush(stdout);
  return hasProblems() ? 1 : 0;
}

bool TcpReachable(const QString &host, quint16 port, int timeoutMs, QString *error) {
  QTcpSocket socket;
  socket.connectToHost(host, port);
  // Blocks the calling thread until the connection opens, fails or the time runs out.
  if (socket.waitForConnected(timeoutMs)) {
    socket.disconnectFromHost();
    return true;
  }
  if (error) *error = socket.errorString();
  return false;
}

void CheckBus(ConfigReport &report, bool use, const QString &address, quint16 port, const QString &busName) {
  report.setting(QStringLiteral("Viestipalvelin"), use ? QStringLiteral("%1:%2 (nimellä %3)").arg(address).arg(port).arg(busName)
                                                        : QStringLiteral("ei käytössä ([MessageSrv] Use)"));
  // A bus switched off is no problem, so the exit status stays as it was.
  if (!use) return;
  QString error;
  if (TcpReachable(address, port, 3000, &error))
    report.passed(QStringLiteral("viestipalvelin %1:%2 vastaa").arg(address).arg(port));
  else
    report.problem(QStringLiteral("viestipalvelin %1:%2 ei vastaa: %3").arg(address).arg(port).arg(error));
}

}  // namespace porvali
