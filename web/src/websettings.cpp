/*
 * Builds one WebSettings from the ini file, and for a configuration check tries the values out on
 * the machine. WebSettings::read replaces or raises numbers that are too small, so code using the
 * struct need not test them again. CheckWebConfig takes the finished struct and so reports the
 * values in force, not the text of the ini file. The warnings gathered while reading travel in the
 * struct and become problems in the report. The port, the certificate, the key and the database
 * are opened for real, and a failure there is written down while the later checks still run.
 */
#include "websettings.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include "apphome.h"

#include "configcheck.h"
#include "database.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali {

namespace {

// A count of at least one; anything else (no number, zero, below) gets the
// default, with a line for the log.
int limitSetting(const IniStore &ini, const SettingKey &key, QStringList &warnings) {
  const int fallback = key.fallback.toInt();
  // A key left out is no mistake, so it gets its default without a warning.
  if (!ini.isSet(key)) return fallback;
  bool ok = false;
  // toInt clears ok for text and for numbers too large for an int; "0" parses but fails the test
  // for one.
  const int n = ini.read(key).trimmed().toInt(&ok);
  if (ok && n >= 1) return n;
  warnings << QStringLiteral("[%1] %2 ei kelpaa (%3): käytetään %4.").arg(key.section, key.key, ini.read(key)).arg(fallback);
  return fallback;
}

}  // namespace

WebSettings WebSettings::read(const IniStore &ini, const QString &home) {
  WebSettings s;
  using namespace key;
  s.listenAddress = ini.read(Web::ListenAddress);
  s.port = quint16(ini.readNumber(Web::Port));
  s.certificateFile = ini.read(Web::CertificateFile);
  s.keyFile = ini.read(Web::KeyFile);
  // " a.example, ,B.Example" gives "a.example" and "b.example". The names are kept in lower case,
  // so whatever is compared with them has to be lowered too.
  for (const QString &name : ini.read(Web::HostNames).split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (!name.trimmed().isEmpty()) s.hostNames << name.trimmed().toLower();
  s.number = ini.read(Web::Number).left(5);
  // Below one the rule would lock at once or never end a session.
  s.sessionMinutes = std::max(1, ini.readNumber(Web::SessionMinutes));
  s.loginAttempts = std::max(1, ini.readNumber(Web::LoginAttempts));
  s.addressAttempts = std::max(1, ini.readNumber(Web::AddressAttempts));
  s.lockMinutes = std::max(1, ini.readNumber(Web::LockMinutes));
  // The floor is higher than for the other numbers: with a limit of a few bytes even the body of a
  // login would be refused.
  s.maxRequestBytes = std::max(1024, ini.readNumber(Web::MaxRequestBytes));
  s.maxConnections = std::max(1, ini.readNumber(Web::MaxConnections));
  s.addressConnections = std::max(1, ini.readNumber(Web::AddressConnections));
  s.headerSeconds = std::max(1, ini.readNumber(Web::HeaderSeconds));
  s.idleSeconds = std::max(1, ini.readNumber(Web::IdleSeconds));
  s.reportDays = std::max(1, ini.readNumber(Web::ReportDays));
  s.tokenDays = std::max(1, ini.readNumber(Web::TokenDays));
  s.reportRows = std::max(1, ini.readNumber(Web::ReportRows));
  // Unlike the numbers above, a bad value here gives the default and not the floor:
  // ReportWorkers=0 means 2 workers, not 1.
  s.reportWorkers = limitSetting(ini, Web::ReportWorkers, s.warnings);
  s.reportsQueued = limitSetting(ini, Web::ReportsQueued, s.warnings);
  // ReportsQueued counts the reports being made as well, so it can't be below the workers. Six
  // workers and a queue of 3 give 6 and 6 with one warning; six workers alone do the same, as the
  // default of 4 is also too small.
  if (s.reportsQueued < s.reportWorkers) {
    s.warnings << QStringLiteral("[Web] ReportsQueued (%1) on pienempi kuin ReportWorkers (%2): käytetään %2.")
                      .arg(s.reportsQueued)
                      .arg(s.reportWorkers);
    s.reportsQueued = s.reportWorkers;
  }
  s.language = ini.read(Defaults::Language).trimmed().toUpper();
  s.tokenFile = ini.isSet(Web::TokenFile) ? ini.read(Web::TokenFile) : QDir(home).filePath(QStringLiteral("Portivo.tokens"));
  s.busUse = ini.readYes(MessageSrv::Use);
  s.busAddress = ini.read(MessageSrv::ServerAddress);
  s.busPort = quint16(ini.readNumber(MessageSrv::ServerPort));
  s.pingTime = ini.readNumber(MessageSrv::PingTime);
  const QString listed = ini.read(Web::CardServers);
  if (!listed.isEmpty()) {
    // The struct starts with Tessera01 in the list, so it is emptied first; otherwise that server
    // would stay allowed beside those listed. With no list, Tessera=1 gives "Tessera1", and an
    // empty value or "*" leaves Tessera01.
    s.cardServers = BusNameList();
    s.cardServers.add(listed);
  } else if (const QString own = ini.read(Defaults::Tessera); !own.isEmpty() && own != QLatin1String("*")) {
    s.cardServers = BusNameList({QStringLiteral("Tessera") + own.left(5)});
  }
  s.database = db::DbSettings::fromIni(ini, home);
  s.cardNumbers = CardNumberSettings::read(ini);
  return s;
}

ConfigReport CheckWebConfig(const WebSettings &s) {
  ConfigReport r;
  r.setting(QStringLiteral("Kotikansio"), AppHome::home());
  r.setting(QStringLiteral("Väylänimi"), s.busName());
  r.setting(QStringLiteral("Osoite"), QStringLiteral("%1:%2").arg(s.listenAddress).arg(s.port));
  // QHostAddress reads numeric addresses only and looks up no names, so "localhost" is reported as
  // a problem.
  const QHostAddress address(s.listenAddress);
  if (address.isNull()) {
    r.problem(QStringLiteral("[Web] ListenAddress ei ole osoite: ") + s.listenAddress);
  } else {
    QTcpServer probe;
    if (probe.listen(address, s.port)) r.passed(QStringLiteral("portti %1 on vapaana").arg(s.port));
    else r.problem(QStringLiteral("porttia %1 ei voi kuunnella: %2").arg(s.port).arg(probe.errorString()));
  }
  r.setting(QStringLiteral("TLS"),
            s.tls() ? s.certificateFile + QStringLiteral(" / ") + s.keyFile : QStringLiteral("ei käytössä"));
  if (s.tls()) {
    // With only one of the two files set, tls() is still true and opening the empty name fails, so
    // half a pair is reported. The key is tried as RSA and then as EC; the first try reads the
    // file to its end, hence the seek back to the start.
    QFile cert(s.certificateFile), key(s.keyFile);
    if (!cert.open(QIODevice::ReadOnly) || QSslCertificate(&cert, QSsl::Pem).isNull())
      r.problem(QStringLiteral("varmennetta ei voi lukea: ") + s.certificateFile);
    else if (!key.open(QIODevice::ReadOnly) ||
             (QSslKey(&key, QSsl::Rsa, QSsl::Pem).isNull() && (key.seek(0), QSslKey(&key, QSsl::Ec, QSsl::Pem).isNull())))
      r.problem(QStringLiteral("avainta ei voi lukea: ") + s.keyFile);
    else r.passed(QStringLiteral("varmenne ja avain luettu"));
  }
  r.setting(QStringLiteral("Istunto"), QStringLiteral("%1 min").arg(s.sessionMinutes));
  r.setting(QStringLiteral("Kirjautumisyritykset"), QStringLiteral("%1 käyttäjää, %2 osoitetta kohden, lukitus %3 min")
                                                        .arg(s.loginAttempts)
                                                        .arg(s.addressAttempts)
                                                        .arg(s.lockMinutes));
  r.setting(QStringLiteral("Raportit"),
            QStringLiteral("%1 kerralla, %2 tehtävänä tai jonossa").arg(s.reportWorkers).arg(s.reportsQueued));
  for (const QString &warning : s.warnings) r.problem(warning);
  // The variable hides the namespace db, but db::DbError below still works: a name before :: is
  // looked up among namespaces and types only.
  db::Database db(s.database);
  try {
    db.connect();
    r.passed(QStringLiteral("tietokanta avautuu"));
  } catch (const db::DbError &e) {
    r.problem(QStringLiteral("tietokanta ei avaudu: ") + e.text());
  }
  CheckBus(r, s.busUse, s.busAddress, s.busPort, s.busName());
  return r;
}

}  // namespace porvali
