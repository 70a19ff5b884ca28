#pragma once
// How a program reaches the shared database: the [DataBase] keys of Porvali.ini,
// and the PostgreSQL services that a server name without an address stands for.
#include <QMap>
#include <QString>
#include <QStringList>

namespace porvali {
class IniStore;
}

namespace porvali::db {

// Engine types as the settings name them: TCPIP = 1, NAMEDPIPE = 2, COM = 3.
enum class Engine { TcpIp = 1, NamedPipe = 2, Com = 3 };

// "TCPIP", "NAMEDPIPE" or "COM" (upper-cased); any other value is COM.
Engine engineFromText(const QString &text);
QString engineText(Engine e);

struct DbSettings {
  QString alias = QStringLiteral("PORVALI");
  Engine engine = Engine::Com;
  QString serverName;     // TCPIP: service name (prefix); NAMEDPIPE: socket folder
  QString serverAddress;  // TCPIP: host
  int port = 0;           // 0: 5432
  int compressLimit = 512;
  bool secured = false;   // TCPIP: TLS required (at least sslmode "require")
  QString sslMode;        // [DataBase] SslMode: one of libpq's modes, lower case; empty: not set
  QString transportKey;   // kept for completeness; TLS needs no shared key
  QString dataDir;        // COM: folder of the SQLite file (absolute)
  QString user;           // [DataBase] User: the login name offered, never prefixed
  QString chosenService;  // TCPIP: a service already chosen among several (a second connection of one program)

  // Reads [DataBase]; with `local` the connection keys carry the prefix "Local"
  // (LocalAlias, LocalEngine, ...). `home` resolves a relative DataDir; the
  // default DataDir is <home>/data.
  static DbSettings fromIni(const IniStore &ini, const QString &home, bool local = false);
  // True when [DataBase] LocalDataBaseIsInUse is YES.
  static bool localInUse(const IniStore &ini);

  QString sqliteFile() const;      // <dataDir>/<alias>.sqlite
  QString pgDatabaseName() const;  // the alias in lower case
  int pgPort() const { return port > 0 ? port : 5432; }

  // The sslmode to hand to libpq, or empty to leave libpq's own choice (the
  // environment's PGSSLMODE, the service file, else "prefer"). The strongest of
  // SslMode, "require" for SecuredTransport and the modes from the environment
  // and the service: a setting never weakens a stronger mode set elsewhere.
  // Throws nothing; an unknown SslMode is refused by sslModeError().
  QString effectiveSslMode(const QString &fromEnvironment, const QString &fromService) const;
  // Empty, or the error text for an SslMode that libpq does not know.
  QString sslModeError() const;
};

// libpq's modes from the weakest to the strongest: disable, allow, prefer,
// require, verify-ca, verify-full; -1 for anything else.
int sslModeRank(const QString &mode);

// One entry of a PostgreSQL connection service file.
struct PgService {
  QString name;
  QMap<QString, QString> params;  // host, port, user, ... as written
};

// The service files libpq reads, in its order: PGSERVICEFILE or ~/.pg_service.conf,
// then PGSYSCONFDIR/pg_service.conf (or /etc/postgresql-common/pg_service.conf).
QStringList serviceFilePaths();
// The services of one file; a missing file gives none.
QList<PgService> readServiceFile(const QString &path);
// Service names that match a server name: equal to it or beginning with it,
// without regard to case; an empty name matches every service. Each name once,
// in file order.
QStringList matchingServices(const QList<PgService> &services, const QString &serverName);

}  // namespace porvali::db
