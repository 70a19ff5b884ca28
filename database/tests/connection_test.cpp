// Settings, engine choice, server selection and connection errors.
#include <QDir>
#include <QFile>

#include "dbfixture.h"
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include "ini.h"
#include "serverselect.h"
#include "table.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// Writes `text` as Porvali.ini in `dir` and closes it before the store reads it. A second call
// with the same folder overwrites the first file.
IniStore iniWith(const QTemporaryDir &dir, const QByteArray &text) {
  const QString path = dir.filePath("Porvali.ini");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
  f.close();
  return IniStore(path);
}

// Sets an environment variable for one test.
class EnvVar {
 public:
  // The old value is read in the initialisers, before the body overwrites it. `had_` is needed
  // because qgetenv gives an empty result both for an unset variable and for one set to nothing.
  EnvVar(const char *name, const QString &value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value.toUtf8());
  }
  ~EnvVar() {
    // Runs on every way out of the scope, also when an ASSERT returns early, so later tests see
    // the environment as it was.
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char *name_;
  QByteArray old_;
  bool had_;
};

}  // namespace

TEST(Settings, DefaultsAndEngines) {
  QTemporaryDir dir;
  // An empty file leaves each setting at its default.
  IniStore empty = iniWith(dir, "");
  const DbSettings d = DbSettings::fromIni(empty, dir.path());
  EXPECT_EQ(d.alias, "PORVALI");
  EXPECT_EQ(d.engine, Engine::Com);
  EXPECT_EQ(d.sqliteFile(), QDir(dir.path()).filePath("data/PORVALI.sqlite"));
  EXPECT_EQ(d.pgPort(), 5432);
  EXPECT_FALSE(d.secured);

  // Engine names are matched without regard to case; an unknown name such as "ipx" and an empty
  // one both fall back to Com.
  const struct {
    const char *text;
    Engine engine;
  } engines[] = {{"TCPIP", Engine::TcpIp}, {"tcpip", Engine::TcpIp}, {"NamedPipe", Engine::NamedPipe},
                 {"COM", Engine::Com},     {"ipx", Engine::Com},     {"", Engine::Com}};
  for (const auto &e : engines) EXPECT_EQ(engineFromText(e.text), e.engine) << e.text;

  // One file holds two sets of settings, the plain keys and those with the Local prefix. The third
  // argument of fromIni picks the second set, read into `l` below.
  IniStore ini = iniWith(
      dir,
      "[DataBase]\r\nAlias=Kuntokeskus\r\nEngine=tcpip\r\nServerAddress=db.local\r\nPort=abc\r\n"
      "SecuredTransport=yes\r\nUser=maija\r\nDataDir=/srv/porvali\r\n"
      "LocalAlias=Paikallinen\r\nLocalEngine=COM\r\nLocalDataDir=paikallinen\r\nLocalDataBaseIsInUse=YES\r\n");
  const DbSettings s = DbSettings::fromIni(ini, dir.path());
  EXPECT_EQ(s.alias, "Kuntokeskus");
  EXPECT_EQ(s.engine, Engine::TcpIp);
  EXPECT_EQ(s.serverAddress, "db.local");
  EXPECT_EQ(s.pgPort(), 5432);  // not a number: default
  EXPECT_TRUE(s.secured);
  // The alias keeps its capitals, but the PostgreSQL database name made from it is in small
  // letters.
  EXPECT_EQ(s.pgDatabaseName(), "kuntokeskus");
  EXPECT_EQ(s.dataDir, "/srv/porvali");
  EXPECT_TRUE(DbSettings::localInUse(ini));
  const DbSettings l = DbSettings::fromIni(ini, dir.path(), true);
  EXPECT_EQ(l.alias, "Paikallinen");
  EXPECT_EQ(l.engine, Engine::Com);
  EXPECT_EQ(l.user, "maija");  // never prefixed
  // A relative data folder is taken from the folder passed to fromIni, and the file is named after
  // the alias.
  EXPECT_EQ(l.sqliteFile(), QDir(dir.path()).filePath("paikallinen/Paikallinen.sqlite"));
}

TEST(Settings, ServiceFileCandidates) {
  QTemporaryDir dir;
  QFile f(dir.filePath("pg_service.conf"));
  f.open(QIODevice::WriteOnly);
  // The text mixes a comment, blank lines, a section that follows without a blank line and a name
  // with a capital letter, so the reader must cope with all of them.
  f.write("# services\n[porvali@halli1]\nhost=10.1.1.1\nport=5433\n\n[Porvali@halli2]\nhost=10.1.1.2\n[muu]\nhost=x\n");
  f.close();
  const QList<PgService> services = readServiceFile(f.fileName());
  ASSERT_EQ(services.size(), 3);
  EXPECT_EQ(services[0].params.value("port"), "5433");
  // The part before '@' is compared without regard to case, and the names come back as written in
  // the file, in file order.
  EXPECT_EQ(matchingServices(services, "porvali"), QStringList({"porvali@halli1", "Porvali@halli2"}));
  EXPECT_EQ(matchingServices(services, "muu"), QStringList{"muu"});
  // An empty name matches every service, while an unknown one matches none. A missing file below
  // gives an empty list and no exception.
  EXPECT_EQ(matchingServices(services, "").size(), 3);
  EXPECT_TRUE(matchingServices(services, "none").isEmpty());
  EXPECT_TRUE(readServiceFile(dir.filePath("missing.conf")).isEmpty());
}

TEST(ServerChoice, SelectEnabledOnlyWithASelection) {
  ServerSelection core({"porvali@halli1", "porvali@halli2"});
  EXPECT_FALSE(core.canAccept());
  EXPECT_FALSE(core.accept());  // OK without a selection does nothing
  // Only the indexes 0 and 1 exist, so 5 must not count as a selection.
  core.select(5);
  EXPECT_FALSE(core.canAccept());
  core.select(1);
  EXPECT_TRUE(core.accept());
  EXPECT_EQ(core.chosen(), "porvali@halli2");
  // Cancelling after an accepted choice takes the choice back as well.
  core.cancel();
  EXPECT_FALSE(core.result());
  EXPECT_EQ(core.chosen(), "");
}

TEST(Connect, MissingSqliteFileGivesTheErrorText) {
  QTemporaryDir dir;
  DbSettings s;
  // The folder is named but not made, and the other settings keep their defaults, which lead to
  // the embedded engine.
  s.dataDir = dir.filePath("data");
  Database db(s);
  try {
    db.connect();
    FAIL() << "connected to a missing database";
  } catch (const DbError &e) {
    EXPECT_TRUE(e.text().startsWith("Tietokantatiedostoa ei löydy: ")) << e.text().toStdString();
    // One form speaks of the database in general, the other names it; both put the cause after
    // their own sentence.
    EXPECT_TRUE(connectFailureText(e.text()).startsWith("Yhteys tietokantaan ei onnistu. Tietokantatiedostoa"));
    EXPECT_TRUE(connectFailureText("PORVALI", e.text()).startsWith("Yhteys PORVALI-kantaan ei onnistu. "));
  }
  EXPECT_FALSE(QFile::exists(s.sqliteFile()));  // connect never makes the file
  EXPECT_FALSE(db.isOpen());
}

#ifdef Q_OS_UNIX
// A new embedded database is the staff group's and nobody else's: its folders
// 2770, the file and its journal files 0660, whatever mask the caller had.
TEST(Connect, NewSqliteDatabaseIsPrivateToTheGroup) {
  QTemporaryDir dir;
  // This mask would turn 0660 into 0640 and take group writing from the folders, so the modes
  // below can come out right only if create() sets them in spite of it. The mask belongs to the
  // whole process and is put back after the block.
  const mode_t oldMask = ::umask(022);
  DbSettings s;
  s.dataDir = dir.filePath("site/data");
  {
    // The database stays open while the files are examined, because SQLite normally removes the
    // -wal and -shm files when the last connection closes. The two statements make sure there has
    // been something to write.
    Database db(s);
    db.create();
    db.executeDirect("CREATE TABLE T (A INTEGER)");
    db.executeDirect("INSERT INTO T VALUES (1)");
    for (const QString &file : {s.sqliteFile(), s.sqliteFile() + "-wal", s.sqliteFile() + "-shm"}) {
      struct stat st {};
      ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
      // The mask 07777 drops the file type and keeps the permissions with the set-group-ID bit,
      // the leading 2 of the folder mode below. On a folder that bit makes new files take the
      // folder's group.
      EXPECT_EQ(st.st_mode & 07777, 0660u) << file.toStdString();
    }
  }
  ::umask(oldMask);
  for (const QString &folder : {dir.filePath("site"), dir.filePath("site/data")}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u) << folder.toStdString();
  }
  // QTemporaryDir makes its folder with 0700, so any other mode here would mean that create() had
  // changed a folder it did not make.
  struct stat top {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &top), 0);
  EXPECT_EQ(top.st_mode & 07777, 0700u);  // a folder that was there stays as it was
}
#endif

TEST(Connect, MissingPostgresDatabaseCarriesTheServerText) {
  if (!pgWanted()) GTEST_SKIP() << "PORVALI_TEST_PG not set";
  Database db(pgServer("porvali_no_such_db"));
  try {
    db.connect();
    FAIL() << "connected to a missing database";
  } catch (const DbError &e) {
    // The name appears in the server's own message, so finding it shows that the message reaches
    // the caller.
    EXPECT_TRUE(e.text().contains("porvali_no_such_db")) << e.text().toStdString();
  }
}

TEST(Connect, WrongPortFails) {
  if (!pgWanted()) GTEST_SKIP() << "PORVALI_TEST_PG not set";
  DbSettings s = pgServer("postgres");
  s.port = 1;  // nothing listens there
  Database db(s);
  EXPECT_THROW(db.connect(), DbError);
}

TEST(Connect, TlsRequiredIsRefusedByAServerWithoutIt) {
  if (!pgWanted()) GTEST_SKIP() << "PORVALI_TEST_PG not set";
  DbSettings s = pgServer("postgres");
  Database plain(s);
  plain.connect();
  // What to expect depends on the server, so it is asked first over a connection that does not
  // require TLS.
  QueryGuard q(plain.run("SELECT current_setting('ssl')"));
  ASSERT_TRUE(q->next());
  const bool serverHasTls = q->value(0).toString() == "on";
  s.secured = true;
  Database secured(s);
  if (serverHasTls) {
    secured.connect();
    // pg_stat_ssl has a row for each server process; the pid condition picks the one that serves
    // this connection.
    QueryGuard t(secured.run("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
    ASSERT_TRUE(t->next());
    EXPECT_TRUE(t->value(0).toBool());
  } else {
    EXPECT_THROW(secured.connect(), DbError);
  }
}

TEST(Settings, SslModeNeverWeakensAStrongerOne) {
  // Here no connection is made: the table gives the setting, the flag, the environment and the
  // service file, and the mode that must come out. libpq's order from weak to strong is disable,
  // allow, prefer, require, verify-ca, verify-full. In the last case "allow" meets "require" from
  // the environment, and "require" stays.
  struct Case {
    QString setting;
    bool secured;
    QString environment, service, expected;
  } cases[] = {
      {"", false, "", "", ""},                        // libpq decides
      {"", false, "verify-full", "", ""},             // and keeps PGSSLMODE
      {"", true, "", "", "require"},                  // SecuredTransport alone
      {"", true, "verify-full", "", "verify-full"},   // never weakens the environment
      {"", true, "", "verify-ca", "verify-ca"},       // nor the service file
      {"", true, "disable", "", "require"},           // but raises a weaker one
      {"verify-full", false, "", "", "verify-full"},  // SslMode as written
      {"prefer", true, "", "", "require"},            // SecuredTransport is at least require
      {"verify-ca", true, "verify-full", "", "verify-full"},
      {"allow", false, "require", "", "require"},
  };
  for (const Case &c : cases) {
    DbSettings s;
    s.sslMode = c.setting;
    s.secured = c.secured;
    EXPECT_EQ(s.effectiveSslMode(c.environment, c.service), c.expected)
        << c.setting.toStdString() << " " << c.secured << " " << c.environment.toStdString() << " "
        << c.service.toStdString();
  }
  DbSettings typo;
  // An underscore in place of the hyphen: a misspelt mode must give an error text.
  typo.sslMode = "verify_full";
  EXPECT_FALSE(typo.sslModeError().isEmpty());
  typo.sslMode = "verify-full";
  EXPECT_TRUE(typo.sslModeError().isEmpty());

  QTemporaryDir dir;
  // Capitals in the file are accepted and the mode is kept in small letters.
  EXPECT_EQ(DbSettings::fromIni(iniWith(dir, "[DataBase]\r\nSslMode=Verify-Full\r\n"), dir.path()).sslMode, "verify-full");
}

// The loopback server offers TLS with the machine's self-signed certificate,
// made for the machine's name: checking the name against 127.0.0.1 must fail,
// while "require" (no name check) connects enciphered.
TEST(Connect, TlsModesAgainstTheLoopbackServer) {
  if (!pgWanted()) GTEST_SKIP() << "PORVALI_TEST_PG not set";
  {
    Database plain(pgServer("postgres"));
    plain.connect();
    QueryGuard q(plain.run("SELECT current_setting('ssl')"));
    ASSERT_TRUE(q->next());
    // The cases below mean nothing without TLS, so the test stops here when the server has it
    // switched off.
    ASSERT_EQ(q->value(0).toString(), "on") << "the server offers no TLS: run scripts/start-postgres.sh";
  }
  const QString rootCert = "/etc/ssl/certs/ssl-cert-snakeoil.pem";
  ASSERT_TRUE(QFile::exists(rootCert));
  // The certificate itself as the trusted root: only the host name fails.
  EnvVar root("PGSSLROOTCERT", rootCert);
  // verify-full must fail wherever it comes from, so "require" in the settings with verify-full in
  // the environment fails too. verify-ca checks who signed the certificate but not the host name,
  // and therefore connects.
  struct Case {
    QString sslMode;
    bool secured;
    QString environment;
    bool connects;
  } cases[] = {
      {"verify-full", false, "", false},
      {"verify-full", true, "", false},
      {"", true, "verify-full", false},
      {"require", true, "verify-full", false},
      {"require", false, "", true},
      {"require", true, "", true},
      {"", true, "", true},
      {"verify-ca", true, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sslMode.toStdString() + (c.secured ? " secured " : " ") + c.environment.toStdString());
    EnvVar mode("PGSSLMODE", c.environment);
    // An empty entry stands for a variable that is not set, which is not the same as one set to an
    // empty text. The destructor of `mode` still brings back the earlier value after each case.
    if (c.environment.isEmpty()) qunsetenv("PGSSLMODE");
    DbSettings s = pgServer("postgres");
    s.sslMode = c.sslMode;
    s.secured = c.secured;
    Database db(s);
    if (!c.connects) {
      try {
        db.connect();
        ADD_FAILURE() << "connected";
      } catch (const DbError &e) {
        // The text is checked as well, so that a failure for another cause, such as an untrusted
        // certificate, does not count as the expected one.
        EXPECT_TRUE(e.text().contains("does not match host name")) << e.text().toStdString();
      }
      continue;
    }
    ASSERT_NO_THROW(db.connect());
    QueryGuard t(db.run("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
    ASSERT_TRUE(t->next());
    EXPECT_TRUE(t->value(0).toBool());
  }
}

TEST(Connect, UnknownSslModeIsRefused) {
  // This test is not skipped when PORVALI_TEST_PG is unset. The message has to name the setting,
  // so a server that cannot be reached does not satisfy it.
  DbSettings s = pgServer("postgres");
  s.sslMode = "verify_full";
  Database db(s);
  try {
    db.connect();
    ADD_FAILURE() << "connected";
  } catch (const DbError &e) {
    EXPECT_TRUE(e.text().contains("SslMode")) << e.text().toStdString();
  }
}

TEST(Connect, ServiceChosenAmongSeveral) {
  if (!pgWanted()) GTEST_SKIP() << "PORVALI_TEST_PG not set";
  QTemporaryDir dir;
  const DbSettings server = pgServer("postgres");
  QFile f(dir.filePath("services.conf"));
  f.open(QIODevice::WriteOnly);
  // Both sections name the same host, but the first has port 1, where nothing listens. A
  // connection that opens therefore proves that the second service was used.
  f.write(QStringLiteral("[porvali@halli1]\nhost=%1\nport=1\n[porvali@halli2]\nhost=%1\nport=%2\n")
              .arg(server.serverAddress)
              .arg(server.pgPort())
              .toUtf8());
  f.close();
  EnvVar file("PGSERVICEFILE", f.fileName());
  // Points to a folder that does not exist, so that a service file of the machine cannot add names
  // to the list.
  EnvVar sys("PGSYSCONFDIR", dir.filePath("none"));
  DbSettings s = server;
  // Without an address the server has to be found by name among the services; "porvali" fits both
  // sections, which is why the chooser is asked.
  s.serverAddress.clear();
  s.serverName = "porvali";
  QStringList offered;
  Database db(s);
  db.setServerChooser([&offered](const QStringList &names) -> std::optional<QString> {
    offered = names;
    return names.last();
  });
  db.connect();
  EXPECT_EQ(offered, QStringList({"porvali@halli1", "porvali@halli2"}));
  EXPECT_EQ(db.chosenService(), "porvali@halli2");
  EXPECT_TRUE(db.isOpen());

  // A worker's own connection reaches the server chosen here without asking
  // again (it has no chooser: from the settings alone it would have to ask).
  EXPECT_THROW(ConnectOwn(s), DbError);
  // The settings are taken after connect(), since they carry the service chosen there.
  const std::unique_ptr<Database> own = ConnectOwn(db.settingsForAnother());
  EXPECT_EQ(own->chosenService(), "porvali@halli2");
  EXPECT_TRUE(own->isOpen());

  Database cancelled(s);
  // A chooser that returns nullopt means the user cancelled; connect() must then throw and not
  // pick a service by itself.
  cancelled.setServerChooser([](const QStringList &) { return std::nullopt; });
  EXPECT_THROW(cancelled.connect(), DbError);

  // No section is called "muu", so the search ends with an error that names it.
  s.serverName = "muu";
  Database none(s);
  try {
    none.connect();
    FAIL();
  } catch (const DbError &e) {
    EXPECT_EQ(e.text(), "Tietokantapalvelinta ei löydy: muu");
  }
}

TEST(Connect, NamedPipeUsesTheSocketFolder) {
  QTemporaryDir dir;
  DbSettings s;
  s.engine = Engine::NamedPipe;
  // For this engine the server name is the folder of the Unix socket. The folder is empty, so no
  // server is needed, and the folder's path in the error shows that the connection was tried
  // there.
  s.serverName = dir.path();  // no server socket in there
  Database db(s);
  try {
    db.connect();
    FAIL();
  } catch (const DbError &e) {
    EXPECT_TRUE(e.text().contains(dir.path())) << e.text().toStdString();
  }
}
