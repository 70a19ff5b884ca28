/*
 * Settings are checked in two ways that both write to the same ConfigReport. One way reads the raw
 * ini text, because parsing turns an unknown engine into COM and the mistake would no longer show.
 * The other takes parsed DbSettings, reports where they lead, then connects and asks for schema
 * problems.
 */
#include "dbcheck.h"

#include <QDir>

#include "database.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali::db {

QString describeTarget(const DbSettings &s) {
  switch (s.engine) {
    case Engine::Com: return QStringLiteral("COM, SQLite-tiedosto ") + QDir::toNativeSeparators(s.sqliteFile());
    case Engine::NamedPipe:
      return QStringLiteral("NAMEDPIPE, PostgreSQL kansion %1 pistokkeen kautta, kanta %2")
          .arg(s.serverName.isEmpty() ? QStringLiteral("/var/run/postgresql") : s.serverName, s.pgDatabaseName());
    case Engine::TcpIp: break;
  }
  QString where =
      s.serverAddress.isEmpty()
          ? QStringLiteral("palvelu %1").arg(s.serverName.isEmpty() ? QStringLiteral("(pg_service.conf)") : s.serverName)
          : QStringLiteral("%1:%2").arg(s.serverAddress).arg(s.pgPort());
  // An empty mode means that nothing in the settings forces one, so the text names libpq's default
  // instead.
  const QString mode = s.effectiveSslMode(qEnvironmentVariable("PGSSLMODE"), QString());
  return QStringLiteral("TCPIP, PostgreSQL %1, kanta %2, sslmode %3")
      .arg(where, s.pgDatabaseName(), mode.isEmpty() ? QStringLiteral("libpq:n oletus") : mode);
}

void CheckDatabaseSettingsText(ConfigReport &report, const IniStore &ini, const QString &prefix) {
  const SettingKey engineKey = key::DataBase::Engine.arg(prefix);
  const QString engine = ini.raw(engineKey).trimmed();
  static const QStringList known{QStringLiteral("TCPIP"), QStringLiteral("NAMEDPIPE"), QStringLiteral("COM")};
  // An empty value is not reported, and case and outer blanks do not matter: " tcpip " passes.
  if (!engine.isEmpty() && !known.contains(engine.toUpper()))
    report.problem(QStringLiteral("[%1] %2=%3 ei ole TCPIP, NAMEDPIPE eikä COM (ohjelmat käyttävät COM)")
                       .arg(engineKey.section, engineKey.key, engine));
  CheckPortSetting(report, ini, key::DataBase::Port.arg(prefix));
}

void CheckDatabaseConfig(ConfigReport &report, const DbSettings &s) {
  report.setting(QStringLiteral("Tietokanta"), describeTarget(s));
  Database db(s);
  try {
    db.connect();
  } catch (const DbError &e) {
    // Without a connection the schema cannot be read, so the check ends here.
    report.problem(connectFailureText(s.alias, e.text()));
    return;
  }
  // Only the first missing part is reported, even when several are found.
  const QStringList missing = db.schemaProblems();
  if (missing.isEmpty()) report.passed(QStringLiteral("tietokanta ") + s.alias + QStringLiteral(" vastaa"));
  else report.problem(QStringLiteral("tietokannasta puuttuu osia (porvali-db check): ") + missing.first());
}

}  // namespace porvali::db
