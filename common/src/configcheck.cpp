/*
 * Checks a program's settings and collects the outcome as lines in a ConfigReport. The check
 * functions append setting, OK or VIRHE lines to the report they are given; only VIRHE lines count
 * as problems, and that count decides the closing line and the exit status that print() returns.
 * The checks do not depend on one another, and one that stops early leaves the report usable for
 * the next.
 */
#include "configcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <cstdio>

#include "bustls.h"
#include "ini.h"
#include "settingkeys.h"
#include "wirecodec.h"

namespace porvali {

void ConfigReport::setting(const QString &name, const QString &value) { lines_ << name + QStringLiteral(": ") + value; }

void ConfigReport::passed(const QString &what) { lines_ << QStringLiteral("OK: ") + what; }

void ConfigReport::problem(const QString &what) {
  lines_ << QStringLiteral("VIRHE: ") + what;
  ++problems_;
}

int ConfigReport::print() const {
  for (const QString &line : lines_) std::printf("%s\n", line.toLocal8Bit().constData());
  std::printf("%s\n", hasProblems() ? "Asetuksissa on ongelmia." : "Asetukset kunnossa.");
  std::fflush(stdout);
  return hasProblems() ? 1 : 0;
}

// The first fault found ends the check, so a file adds at most one problem: missing, unopenable,
// too large or not text.
void CheckSettingsFile(ConfigReport &report, const QString &path) {
  report.setting(QStringLiteral("Asetustiedosto"), path);
  if (!QFileInfo::exists(path)) {
    report.problem(QStringLiteral("asetustiedostoa ei ole: ") + path);
    return;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    report.problem(QStringLiteral("asetustiedostoa ei voi lukea: %1: %2").arg(path, file.errorString()));
    return;
  }
  if (file.size() > kMaxSettingsBytes) {
    report.problem(SettingsFileTooLargeText(path, file.size()));
    return;
  }
  // Windows-1252 text: any byte from 32 up, tabs and line ends (and the old
  // end-of-file mark 26); other control bytes mean it is no settings file.
  const QByteArray bytes = file.read(4 * 1024 * 1024);
  for (const char ch : bytes) {
    // Plain char may be signed, and then a letter such as 0xE4 would be negative and count as a
    // control byte below 32.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 && b != '\t' && b != '\r' && b != '\n' && b != 26) {
      report.problem(QStringLiteral("asetustiedosto ei ole tekstiä: ") + path);
      return;
    }
  }
}

bool isPortText(const QString &text) {
  // The limit of five digits keeps toInt from overflowing; the range test then drops 0 and 99999.
  // Blanks around the number are accepted, a sign is not.
  static const QRegularExpression digits(QStringLiteral("^\\s*[0-9]{1,5}\\s*$"));
  if (!digits.match(text).hasMatch()) return false;
  const int port = text.trimmed().toInt();
  return port >= 1 && port <= 65535;
}

void CheckPortSetting(ConfigReport &report, const IniStore &ini, const SettingKey &key) {
  const QString value = ini.raw(key);
  // A blank value passes without a line, and so does a good port; only a bad one is reported.
  if (value.trimmed().isEmpty() || isPortText(value)) return;
  report.problem(QStringLiteral("[%1] %2=%3 ei ole portti (1-65535)").arg(key.section, key.key, value));
}

void CheckPassPhrase(ConfigReport &report, const IniStore &ini) {
  const QString hex = ini.read(key::MessageSrv::PassPhraseHex);
  bool isDefault = false;
  WireCodec::passPhraseFromSettings(ini, &isDefault);
  if (!isDefault) {
    // Reached with the built-in phrase in force. A blank value, or one that decodes to that very
    // phrase, falls through to the last message; any other value was passed over, and this message
    // says so.
    report.passed(QStringLiteral("viestiväylällä on oma salasana ([MessageSrv] PassPhraseHex)"));
  } else if (!hex.trimmed().isEmpty() && QByteArray::fromHex(hex.toLatin1()) != WireCodec::defaultPassPhrase()) {
    report.problem(
        QStringLiteral("[MessageSrv] PassPhraseHex ei ole heksadesimaalia: käytössä on sisäänrakennettu salasana"));
  } else {
    report.problem(
        QStringLiteral("viestiväylä käyttää sisäänrakennettua salasanaa: aseta oma arvo [MessageSrv] PassPhraseHex"));
  }
}

void CheckBusTls(ConfigReport &report, const IniStore &ini) {
  const BusTls tls = BusTls::read(ini);
  if (!tls.on) {
    report.setting(QStringLiteral("TLS"), QStringLiteral("ei käytössä ([MessageSrv] Tls)"));
    return;
  }
  QString error;
  // configuration() hands back a null object on every failure, so isNull() is the test and `error`
  // then holds the reason.
  if (tls.configuration(&error).isNull()) report.problem(QStringLiteral("TLS: ") + error);
  else report.passed(QStringLiteral("TLS: varmenne %1, CA %2").arg(tls.certificateFile, tls.caFile));
}

bool TcpReachable(const QString &host, quint16 port, int timeoutMs, QString *error) {
  QTcpSocket socket;
  socket.connectToHost(host, port);
  if (socket.waitForConnected(timeoutMs)) {
    socket.disconnectFromHost();
    return true;
  }
  if (error) *error = socket.errorString();
  return false;
}

void CheckBus(ConfigReport &report, bool use, const QString &address, quint16 port, const QString &busName) {
  report.setting(QStringLiteral("Viestipalvelin"),
                 use ? QStringLiteral("%1:%2 (nimellä %3)").arg(address).arg(port).arg(busName)
                     : QStringLiteral("ei käytössä ([MessageSrv] Use)"));
  if (!use) return;
  QString error;
  // Opens and closes a plain TCP connection, so success shows a listener at the port, not that a
  // login or TLS would succeed. A silent host can hold the caller for about three seconds.
  if (TcpReachable(address, port, 3000, &error))
    report.passed(QStringLiteral("viestipalvelin %1:%2 vastaa").arg(address).arg(port));
  else report.problem(QStringLiteral("viestipalvelin %1:%2 ei vastaa: %3").arg(address).arg(port).arg(error));
}

}  // namespace porvali
