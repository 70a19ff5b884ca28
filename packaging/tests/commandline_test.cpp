// Every program and tool as a site starts it: --help and --version answer and
// start nothing, an unknown option is refused with status 2, and the servers'
// --check-config tells a working setup from a broken one.
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ini.h"
#include "pty.h"
#include "testsupport.h"

using namespace porvali;

namespace {

struct Outcome {
  int status = -1;
  QString out, err;
};

Outcome run(const QString &program, const QStringList &args, int timeoutMs = 15000) {
  QProcess p;
  p.start(program, args);
  Outcome r;
  if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    r.err = "did not end";
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

const QStringList kPrograms{TESSERA_PATH,  PONTEX_PATH,  NUNTIO_PATH,        VISORO_PATH,      SNOOPRA_PATH,
                            STARTELA_PATH, PORVALI_PATH, PORVALI_DB_PATH,    PORVALI_BUS_PATH, SUBSTATION_SIM_PATH,
                            ARKIVO_PATH,   REVIVO_PATH,  PORVALI_ADMIN_PATH, PORTIVO_PATH};

// A home whose settings would make a started program connect to `bus`, open
// the pseudo-terminal as its line and write its error logs.
struct Site {
  QTemporaryDir home;
  PtyPair line;
  QTcpServer bus;
  Site() {
    bus.listen(QHostAddress::LocalHost, 0);
    IniStore ini(home.filePath("Porvali.ini"));
    ini.writeString("Defaults", "Tessera", "01");
    ini.writeString("Tessera01", "RS485", "YES");
    ini.writeString("Tessera01", "CommPort", line.slavePath());
    ini.writeString("Pontex", "CommPort", line.slavePath());
    ini.writeString("Pontex", "MasterTessera", "01");
    ini.writeString("MessageSrv", "Use", "YES");
    ini.writeString("MessageSrv", "ServerAddress", "127.0.0.1");
    ini.writeString("MessageSrv", "ServerPort", QString::number(bus.serverPort()));
    ini.writeString("MessageSrv", "Port", QString::number(bus.serverPort()));
    // A site's own pass phrase and a bus on this computer only: else the checks report them.
    ini.writeString("MessageSrv", "PassPhraseHex", "00112233445566778899aabbccddeeff");
    ini.writeString("MessageSrv", "ListenAddress", "127.0.0.1");
  }
  QStringList files() const { return QDir(home.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
  QStringList withHome(const QStringList &args) const { return QStringList{"--home", home.path()} + args; }
  // The simulator has no home folder and no windows: it gets the rest only.
  QStringList argsFor(const QString &program, const QStringList &args) const {
    return program == SUBSTATION_SIM_PATH ? args : withHome(QStringList{"--headless"} + args);
  }
};

}  // namespace

TEST(CommandLine, HelpAndVersionAnswerAndStartNothing) {
  Site site;
  ASSERT_TRUE(site.line.ok());
  for (const QString &program : kPrograms) {
    const QString name = QFileInfo(program).fileName();
    SCOPED_TRACE(name.toStdString());
    const Outcome help = run(program, site.argsFor(program, {"--help"}));
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.contains("--help")) << help.out.toStdString();
    const Outcome version = run(program, site.argsFor(program, {"--version"}));
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.contains(PORVALI_VERSION)) << version.out.toStdString();
  }
  // Nothing connected to the bus, and no log, database or other file was made.
  test::spin(100);
  EXPECT_FALSE(site.bus.hasPendingConnections());
  EXPECT_EQ(site.files(), QStringList{"Porvali.ini"});
  EXPECT_TRUE(site.line.read(0).isEmpty());
}

TEST(CommandLine, UnknownOptionIsRefusedWithStatusTwo) {
  Site site;
  for (const QString &program : kPrograms) {
    const QString name = QFileInfo(program).fileName();
    SCOPED_TRACE(name.toStdString());
    const Outcome r = run(program, site.argsFor(program, {"--no-such-option"}));
    EXPECT_EQ(r.status, 2) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("no-such-option")) << r.err.toStdString();  // named in the message
  }
  test::spin(100);
  EXPECT_FALSE(site.bus.hasPendingConnections());
  EXPECT_EQ(site.files(), QStringList{"Porvali.ini"});
}

TEST(CheckConfig, CardServerTellsAWorkingSetupFromABrokenOne) {
  Site site;
  ASSERT_TRUE(site.line.ok());
  // No database yet; the site's own form of the server number, in lower case.
  Outcome r = run(TESSERA_PATH, site.withHome({"/srvno= 01", "--check-config"}));
  EXPECT_EQ(r.status, 1) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Palvelimen numero: 01")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("VIRHE: Yhteys PORVALI-kantaan ei onnistu.")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("OK: sarjalinja " + site.line.slavePath())) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("OK: viestipalvelin 127.0.0.1:")) << r.out.toStdString();

  ASSERT_EQ(run(PORVALI_DB_PATH, site.withHome({"init"}), 120000).status, 0);
  r = run(TESSERA_PATH, site.withHome({"--check-config"}));
  EXPECT_EQ(r.status, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("OK: tietokanta PORVALI vastaa")) << r.out.toStdString();

  // The line's device gone, the bus server gone: both are problems.
  const QString device = site.line.slavePath();
  site.line.close();
  site.bus.close();
  r = run(TESSERA_PATH, site.withHome({"--check-config"}));
  EXPECT_EQ(r.status, 1) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("VIRHE: sarjalinja " + device)) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("VIRHE: viestipalvelin 127.0.0.1:")) << r.out.toStdString();
}

TEST(CheckConfig, BridgeAndMessageServer) {
  Site site;
  ASSERT_TRUE(site.line.ok());
  Outcome r = run(PONTEX_PATH, site.withHome({"/SRVNO=2", "--check-config"}));
  EXPECT_EQ(r.status, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Väylänimi: Pontex2")) << r.out.toStdString();

  // The message server's port is taken by the test's own listener.
  r = run(NUNTIO_PATH, site.withHome({"--check-config"}));
  EXPECT_EQ(r.status, 1) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QString("VIRHE: porttia %1 ei voi kuunnella").arg(site.bus.serverPort())))
      << r.out.toStdString();
  const quint16 port = site.bus.serverPort();
  site.bus.close();
  r = run(NUNTIO_PATH, site.withHome({"--check-config"}));
  EXPECT_EQ(r.status, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QString("OK: portti %1 on vapaana").arg(port))) << r.out.toStdString();
}

TEST(CheckConfig, WebProgram) {
  Site site;
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  {
    IniStore ini(site.home.filePath("Porvali.ini"));
    ini.writeString("Web", "Port", QString::number(taken.serverPort()));
  }
  // No database, and the port in use.
  Outcome r = run(PORTIVO_PATH, site.withHome({"--check-config"}));
  EXPECT_EQ(r.status, 1) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("Väylänimi: Portivo01")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("VIRHE: tietokanta ei avaudu")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QString("VIRHE: porttia %1 ei voi kuunnella").arg(taken.serverPort()))) << r.out.toStdString();

  ASSERT_EQ(run(PORVALI_DB_PATH, site.withHome({"init"}), 120000).status, 0);
  const quint16 port = taken.serverPort();
  taken.close();
  r = run(PORTIVO_PATH, site.withHome({"--check-config"}));
  EXPECT_EQ(r.status, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QString("OK: portti %1 on vapaana").arg(port))) << r.out.toStdString();

  // TLS asked for with a certificate that is not there.
  {
    IniStore ini(site.home.filePath("Porvali.ini"));
    ini.writeString("Web", "CertificateFile", site.home.filePath("ei.pem"));
    ini.writeString("Web", "KeyFile", site.home.filePath("ei.key"));
  }
  r = run(PORTIVO_PATH, site.withHome({"--check-config"}));
  EXPECT_EQ(r.status, 1) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("VIRHE: varmennetta ei voi lukea")) << r.out.toStdString();
}
