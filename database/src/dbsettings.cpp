/*
 * Turns the [DataBase] keys into a DbSettings value and derives from it the SQLite path, the
 * PostgreSQL database name and the sslmode. Parsing is lenient: an unknown engine becomes COM,
 * while an unknown sslmode is kept as written so that sslModeError can name it. The service file
 * functions are separate steps: list the paths, read each file, then match the names against the
 * server name.
 */
#include "dbsettings.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include "ini.h"
#include "settingkeys.h"

namespace porvali::db {

Engine engineFromText(const QString &text) {
  const QString t = text.trimmed().toUpper();
  if (t == QLatin1String("TCPIP")) return Engine::TcpIp;
  if (t == QLatin1String("NAMEDPIPE")) return Engine::NamedPipe;
  return Engine::Com;
}

QString engineText(Engine e) {
  switch (e) {
    case Engine::TcpIp: return QStringLiteral("TCPIP");
    case Engine::NamedPipe: return QStringLiteral("NAMEDPIPE");
    case Engine::Com: break;
  }
  return QStringLiteral("COM");
}

DbSettings DbSettings::fromIni(const IniStore &ini, const QString &home, bool local) {
  const QString p = local ? QStringLiteral("Local") : QString();
  DbSettings s;
  s.alias = ini.read(key::DataBase::Alias.arg(p));
  s.engine = engineFromText(ini.read(key::DataBase::Engine.arg(p)));
  s.serverName = ini.read(key::DataBase::ServerName.arg(p));
  s.serverAddress = ini.read(key::DataBase::ServerAddress.arg(p));
  s.port = ini.readNumber(key::DataBase::Port.arg(p));
  s.compressLimit = ini.readNumber(key::DataBase::CompressLimit.arg(p));
  s.secured = ini.readYes(key::DataBase::SecuredTransport.arg(p));
  s.sslMode = ini.read(key::DataBase::SslMode.arg(p));
  s.transportKey = ini.read(key::DataBase::Key.arg(p));
  // Read without the prefix, so the local and the shared database offer the same user, cut to 30
  // characters.
  s.user = ini.read(key::DataBase::User).left(30);
  const QString dir = ini.read(key::DataBase::DataDir.arg(p));
  // An absolute DataDir stays as it is; "data" under home "/srv/p" gives "/srv/p/data".
  s.dataDir = QDir::cleanPath(QDir(home).absoluteFilePath(dir));
  if (s.alias.isEmpty()) s.alias = QStringLiteral("PORVALI");
  return s;
}

bool DbSettings::localInUse(const IniStore &ini) { return ini.readYes(key::DataBase::LocalDataBaseIsInUse); }

QString DbSettings::sqliteFile() const { return QDir(dataDir).filePath(alias + QStringLiteral(".sqlite")); }

QString DbSettings::pgDatabaseName() const { return alias.toLower(); }

int sslModeRank(const QString &mode) {
  static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"),     QStringLiteral("prefer"),
                                 QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
  // The list position is the rank, so the order of the list matters: "prefer" is 2, "require" 3,
  // and an unknown or empty mode -1.
  return int(modes.indexOf(mode.trimmed().toLower()));
}

QString DbSettings::sslModeError() const {
  if (sslMode.isEmpty() || sslModeRank(sslMode) >= 0) return {};
  return QStringLiteral("Tuntematon SslMode: ") + sslMode +
         QStringLiteral(" (disable, allow, prefer, require, verify-ca tai verify-full)");
}

QString DbSettings::effectiveSslMode(const QString &fromEnvironment, const QString &fromService) const {
  QString ours = sslModeRank(sslMode) >= 0 ? sslMode : QString();
  // With SecuredTransport on, "prefer" (2) is raised to "require" (3), while "verify-ca" (4)
  // stays.
  if (secured && sslModeRank(ours) < sslModeRank(QStringLiteral("require"))) ours = QStringLiteral("require");
  // Must come before the loop: with nothing set here, libpq is left to apply the other sources
  // itself.
  if (ours.isEmpty()) return {};
  for (const QString &other : {fromEnvironment, fromService})
    if (sslModeRank(other) > sslModeRank(ours)) ours = other.trimmed().toLower();
  return ours;
}

QStringList serviceFilePaths() {
  QStringList paths;
  const QString user = qEnvironmentVariable("PGSERVICEFILE");
  paths << (user.isEmpty() ? QDir::home().filePath(QStringLiteral(".pg_service.conf")) : user);
  const QString sys = qEnvironmentVariable("PGSYSCONFDIR");
  paths << (sys.isEmpty() ? QStringLiteral("/etc/postgresql-common/pg_service.conf")
                          : QDir(sys).filePath(QStringLiteral("pg_service.conf")));
  return paths;
}

QList<PgService> readServiceFile(const QString &path) {
  QList<PgService> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      out.append(PgService{line.mid(1, line.size() - 2).trimmed(), {}});
    } else if (!out.isEmpty()) {
      const int eq = line.indexOf(QLatin1Char('='));
      // Splits at the first '=', so a value may contain more of them. Lines without a key are
      // skipped, and a repeated key keeps its last value.
      if (eq > 0) out.last().params.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
  }
  return out;
}

QStringList matchingServices(const QList<PgService> &services, const QString &serverName) {
  QStringList names;
  for (const PgService &s : services) {
    // The first spelling wins when names differ only in case.
    if (s.name.isEmpty() || names.contains(s.name, Qt::CaseInsensitive)) continue;
    if (serverName.isEmpty() || s.name.startsWith(serverName, Qt::CaseInsensitive)) names << s.name;
  }
  return names;
}

}  // namespace porvali::db
