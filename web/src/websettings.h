#pragma once
// Every setting the web program reads at start-up: [Web], the bus, the
// database and the card number rule.
#include <QString>
#include <QStringList>

#include "cardnumber.h"
#include "commandsenders.h"
#include "dbsettings.h"

namespace porvali {

class IniStore;
class ConfigReport;

struct WebSettings {
  QString listenAddress = QStringLiteral("127.0.0.1");  // [Web] ListenAddress
  quint16 port = 40280;                                 // [Web] Port
  QStringList hostNames;             // [Web] HostNames: the names the pages are reached by, besides addresses and localhost
  QString certificateFile, keyFile;  // [Web] CertificateFile, KeyFile: both set for TLS
  QString number = QStringLiteral("01");  // [Web] Number: bus name "Portivo" + number
  int sessionMinutes = 30;                // [Web] SessionMinutes: a session ends after this long unused
  int loginAttempts = 5;                  // [Web] LoginAttempts: wrong passwords per user before the lock
  int addressAttempts = 20;               // [Web] AddressAttempts: wrong passwords per address before the lock
  int lockMinutes = 15;                   // [Web] LockMinutes
  int maxRequestBytes = 65536;            // [Web] MaxRequestBytes: a larger request body is refused
  int maxConnections = 512;               // [Web] MaxConnections: open connections at once, WebSockets included
  int addressConnections = 64;            // [Web] AddressConnections: open connections from one address
  int headerSeconds = 10;                 // [Web] HeaderSeconds: a request head must arrive within this
  int idleSeconds = 30;                   // [Web] IdleSeconds: a connection silent this long is closed
  int reportDays = 366;                   // [Web] ReportDays: the longest period of a visit report
  int reportRows = 50000;                 // [Web] ReportRows: the most rows a report shows or gives as PDF
  int tokenDays = 90;                     // [Web] TokenDays: a script's token works this long after it was made
  QString tokenFile;                      // [Web] TokenFile: the scripts' tokens (hashes only); home/Portivo.tokens
  int reportWorkers = 2;                  // [Web] ReportWorkers: reports made at once, each in a thread of its own
  int reportsQueued = 4;                  // [Web] ReportsQueued: reports made or waiting in all; more get 503
  // [Defaults] Language: the pages' language, the one the administration
  // program's windows use on this site.
  QString language = QStringLiteral("FIN");
  QStringList warnings;  // settings that were wrong and got their default, for the log
  bool busUse = false;
  QString busAddress = QStringLiteral("127.0.0.1");
  quint16 busPort = 40201;
  int pingTime = 180;
  // [Web] CardServers: who may send the door messages; by default the card
  // server of these settings ("Tessera" + [Defaults] Tessera, else Tessera01).
  BusNameList cardServers = BusNameList({QStringLiteral("Tessera01")});
  db::DbSettings database;
  CardNumberSettings cardNumbers;

  static WebSettings read(const IniStore &ini, const QString &home);
  bool tls() const { return !certificateFile.isEmpty() || !keyFile.isEmpty(); }
  QString busName() const { return QStringLiteral("Portivo") + number; }
};

// The --check-config report: the settings in force, the certificate, the
// database and the bus.
ConfigReport CheckWebConfig(const WebSettings &s);

}  // namespace porvali
