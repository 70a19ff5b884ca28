// porvali-db: creates, checks and fills the shared database named by Porvali.ini.
//   porvali-db [--home DIR] [--local] init | check | demo | generate --cards N --visits M
//   porvali-db [--home DIR] [--local] user add NAME [--admin]
//   porvali-db [--home DIR] [--local] integrity
//   porvali-db [--home DIR] [--local] copy --to-home OTHER [--replace]
#ifdef PORVALI_HEADLESS
#include <QCoreApplication>
#else
#include <QApplication>
#endif
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <sys/stat.h>

#include "apphome.h"
#ifndef PORVALI_HEADLESS
#include "serverselectdialog.h"
#endif
#include "clock.h"
#include "database.h"
#include "generate.h"
#include "ini.h"
#include "settingkeys.h"
#include "tablecopy.h"
#include "users.h"
#include "userscmd.h"

using namespace porvali;
using namespace porvali::db;

namespace {

QTextStream &out() {
  static QTextStream s(stdout);
  return s;
}
QTextStream &err() {
  static QTextStream s(stderr);
  return s;
}

const char *const kUsage =
    "käyttö: porvali-db [--home KANSIO] [--local] init | check | integrity | demo | generate --cards N --visits M\n"
    "       porvali-db [--home KANSIO] [--local] user add TUNNUS [--admin]\n"
    "       porvali-db [--home KANSIO] [--local] copy --to-home KANSIO2 [--replace]\n"
    "       porvali-db --help | --version\n";

int usage() {
  err() << kUsage;
  return 2;
}

// What the tool accepts: its commands and their switches.
ProgramOptions toolOptions() {
  ProgramOptions o;
  o.flags = {QStringLiteral("--local"), QStringLiteral("--admin"), QStringLiteral("--replace")};
  o.valueOptions = {QStringLiteral("--cards"), QStringLiteral("--visits"), QStringLiteral("--to-home")};
  o.positional = true;
  return o;
}

// The first company number of [Defaults] CompanyNumbers; the demo writes "1234"
// when the key is missing, so that demo cards get their keys by that number.
QString demoCompanyNumber(IniStore &ini) {
  QString list = ini.isSet(key::Defaults::CompanyNumbers) ? ini.read(key::Defaults::CompanyNumbers) : QString();
  if (list.trimmed().isEmpty()) {
    list = QStringLiteral("1234");
    if (!ini.write(key::Defaults::CompanyNumbers, list)) err() << kIniWriteError << "\n";
  }
  const QString first = list.split(QLatin1Char(',')).first().trimmed();
  return (first.size() == 4 || first.size() == 5) ? first : QStringLiteral("XXXX");
}

// A failure to reach the database, told apart from failures after it.
struct ConnectFailed {
  QString text;
};

void open(Database &db, bool create) {
  try {
    if (create) db.create();
    else db.connect();
  } catch (const DbError &e) {
    throw ConnectFailed{e.text()};
  }
}

// SQLite's own check of the embedded database file. It must run on a
// connection that knows the Finnish collation of the name indexes, which the
// stock sqlite3 shell does not have.
int integrity(Database &db) {
  if (db.settings().engine != Engine::Com) {
    err() << "integrity tarkistaa vain sisäisen tietokannan (Engine=COM); PostgreSQL:lle käytä sen omia työkaluja.\n";
    return 2;
  }
  open(db, false);
  QStringList problems;
  {
    QueryGuard q(db.run(QStringLiteral("PRAGMA integrity_check")));
    while (q->next()) problems << q->value(0).toString();
  }
  const bool ok = problems == QStringList{QStringLiteral("ok")};
  if (!ok)
    for (const QString &line : problems) out() << line << "\n";
  out() << (ok ? "Tietokanta eheä: " : "Tietokanta ei ole eheä: ") << QDir::toNativeSeparators(db.settings().sqliteFile())
        << "\n";
  return ok ? 0 : 1;
}

// A path with its symbolic links resolved as far as it exists.
QString resolvedPath(const QString &path) {
  const QFileInfo file(path);
  if (file.exists()) return file.canonicalFilePath();
  const QFileInfo folder(file.absolutePath());
  if (folder.exists()) return QDir(folder.canonicalFilePath()).filePath(file.fileName());
  return file.absoluteFilePath();
}

// The server a PostgreSQL connection reaches: a host name's letters in any
// case, and every name of this machine's loopback as one.
QString serverOf(const DbSettings &s) {
  const QString host = s.serverAddress.trimmed().toLower();
  if (host.isEmpty() || host == QLatin1String("localhost") || host == QLatin1String("::1") ||
      host.startsWith(QLatin1String("127.")))
    return QStringLiteral("loopback");
  return host;
}

// True when both settings name the same database (the copy would empty its
// own source). SQLite: the same file, by any path, link or hard link (device
// and inode). PostgreSQL: the same server name, port and database; the
// connected check below catches the other names of one server.
bool sameDatabase(const DbSettings &a, const DbSettings &b) {
  if ((a.engine == Engine::Com) != (b.engine == Engine::Com)) return false;
  if (a.engine == Engine::Com) {
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a.sqliteFile()).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b.sqliteFile()).constData(), &sb) == 0)
      return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolvedPath(a.sqliteFile()) == resolvedPath(b.sqliteFile());
  }
  if (a.engine != b.engine) return false;
  if (a.engine == Engine::NamedPipe && resolvedPath(a.serverName) != resolvedPath(b.serverName)) return false;
  if (a.engine == Engine::TcpIp && (serverOf(a) != serverOf(b) || a.serverName != b.serverName)) return false;
  return a.pgPort() == b.pgPort() && a.pgDatabaseName() == b.pgDatabaseName();
}

// What a connected PostgreSQL database is, whatever name or address reached
// its server: the server's system identifier (fixed when its cluster was
// made) and the database's name; for a role that may not read the
// identifier, the server's address and port as it sees them.
QString pgIdentity(Database &db) {
  QString server;
  try {
    QueryGuard q(db.run(QStringLiteral("SELECT system_identifier::text FROM pg_control_system()")));
    if (q->next()) server = q->value(0).toString();
  } catch (const DbError &) {
  }
  if (server.isEmpty()) {
    QueryGuard q(
        db.run(QStringLiteral("SELECT COALESCE(host(inet_server_addr()), 'socket') || ':' || "
                              "COALESCE(inet_server_port()::text, current_setting('port'))")));
    if (q->next()) server = q->value(0).toString();
  }
  QueryGuard q(db.run(QStringLiteral("SELECT current_database()")));
  return server + QLatin1Char('/') + (q->next() ? q->value(0).toString() : QString());
}

// Copies every table of this home's database into the database of another home
// (moving a site between engines). The target must be empty unless --replace.
int copyCommand(const QStringList &args, Database &from) {
  QString otherHome;
  bool replace = false;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--to-home") && i + 1 < args.size()) otherHome = args[++i];
    else if (args[i] == QLatin1String("--replace")) replace = true;
    else return usage();
  }
  if (otherHome.isEmpty()) return usage();
  const QString home = QFileInfo(otherHome).absoluteFilePath();
  IniStore otherIni(QDir(home).filePath(QStringLiteral("Porvali.ini")));
  Database to(DbSettings::fromIni(otherIni, home));
  if (sameDatabase(from.settings(), to.settings())) {
    err() << "Lähde ja kohde ovat sama tietokanta.\n";
    return 1;
  }
  open(from, false);
  try {
    to.create();
  } catch (const DbError &e) {
    err() << connectFailureText(to.settings().alias, e.text()) << "\n";
    return 1;
  }
  if (!from.isSqlite() && !to.isSqlite() && pgIdentity(from) == pgIdentity(to)) {
    err() << "Lähde ja kohde ovat sama tietokanta.\n";
    return 1;
  }
  to.createSchema();
  const auto filled = nonEmptyTables(to);
  if (!filled.isEmpty() && !replace) {
    for (const auto &[table, rows] : filled) err() << table << ": " << rows << " riviä\n";
    err() << "Kohdetietokannassa on jo tietoja; korvaa ne valinnalla --replace.\n";
    return 1;
  }
  CopyEvents events;
  events.finished = [](const TableDef &t, qint64 rows) { out() << t.name << ": " << rows << " riviä\n" << Qt::flush; };
  events.failed = [](const TableDef &t, const QString &error) { err() << "VIRHE: " << t.name << " " << error << "\n"; };
  const CopySummary summary = copyDatabase(from, to, events);
  out() << QStringLiteral("Kopioitu %1 taulua, %2 riviä: %3 -> %4\n")
               .arg(summary.copied.size())
               .arg(summary.rows)
               .arg(engineText(from.engine()), engineText(to.engine()));
  return summary.ok() ? 0 : 1;
}

int run(const QString &command, const QStringList &args, Database &db, IniStore &ini) {
  if (command == QLatin1String("init")) {
    open(db, true);
    const QStringList done = db.createSchema();
    for (const QString &line : done) out() << line << "\n";
    const QStringList rows = addBaseRows(db);
    for (const QString &line : rows) out() << line << "\n";
    out() << "Tietokanta valmis: " << done.size() + rows.size() << " lisäystä.\n";
    return 0;
  }
  if (command == QLatin1String("check")) {
    open(db, false);
    const QStringList problems = db.schemaProblems();
    for (const QString &line : problems) out() << line << "\n";
    out() << (problems.isEmpty() ? "Tietokanta kunnossa.\n" : "Tietokannasta puuttuu osia.\n");
    return problems.isEmpty() ? 0 : 1;
  }
  if (command == QLatin1String("integrity")) return integrity(db);
  if (command == QLatin1String("demo")) {
    const QString company = demoCompanyNumber(ini);
    open(db, true);
    db.createSchema();
    for (const QString &line : fillDemo(db, company, Clock::today())) out() << line << "\n";
    out() << "Esimerkkitiedot lisätty (yritysnumero " << company << ").\n";
    return 0;
  }
  if (command == QLatin1String("generate")) {
    int cards = 0;
    qint64 visits = 0;
    for (int i = 0; i + 1 < args.size(); i += 2) {
      bool ok = false;
      if (args[i] == QLatin1String("--cards")) cards = args[i + 1].toInt(&ok);
      else if (args[i] == QLatin1String("--visits")) visits = args[i + 1].toLongLong(&ok);
      if (!ok || cards < 0 || visits < 0) return usage();
    }
    if (args.size() % 2) return usage();
    open(db, true);
    db.createSchema();
    const BulkResult r = generateBulk(db, cards, visits, Clock::today(), [](const QString &what) {
      out() << "lisätään " << what << "\n" << Qt::flush;
    });
    out() << QStringLiteral("%1 riviä %2 sekunnissa (%3 riviä/s; suoritinaikaa %4 s)\n")
                 .arg(r.rows)
                 .arg(r.seconds, 0, 'f', 2)
                 .arg(r.seconds > 0 ? qint64(r.rows / r.seconds) : r.rows)
                 .arg(r.cpuSeconds, 0, 'f', 2);
    return 0;
  }
  if (command == QLatin1String("copy")) return copyCommand(args, db);
  if (command == QLatin1String("user")) {
    const int status = runUserCommand(args, db, out(), err());
    return status == 2 ? usage() : status;
  }
  return usage();
}

}  // namespace

int main(int argc, char **argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const CommandLine cmd = CommandLine::parse(args, toolOptions());
  if (!cmd.error.isEmpty()) {
    err() << "porvali-db: " << cmd.error << "\n";
    return usage();
  }
  if (cmd.help) {
    out() << kUsage;
    return 0;
  }
  if (cmd.version) {
    out() << "porvali-db " << PORVALI_VERSION << "\n";
    return 0;
  }
  // Widgets only for the server selection dialog, when a display is there.
#ifdef PORVALI_HEADLESS
  QCoreApplication app(argc, argv);
#else
  const bool gui = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
  std::unique_ptr<QCoreApplication> app(gui ? new QApplication(argc, argv) : new QCoreApplication(argc, argv));
#endif
  AppHome::init(cmd);
  QStringList rest = cmd.rest;
  const bool local = rest.removeAll(QStringLiteral("--local")) > 0;
  if (rest.isEmpty()) return usage();
  const QString command = rest.takeFirst();
  IniStore ini(AppHome::iniPath());
  Database db(DbSettings::fromIni(ini, AppHome::home(), local));
#ifndef PORVALI_HEADLESS
  if (gui) db.setServerChooser(dialogServerChooser());
#endif
  try {
    return run(command, rest, db, ini);
  } catch (const ConnectFailed &e) {
    err() << connectFailureText(db.settings().alias, e.text) << "\n";
    return 1;
  } catch (const DbError &e) {
    err() << "VIRHE : " << e.text() << "\n";
    return 1;
  }
}
