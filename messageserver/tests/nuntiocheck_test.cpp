// Nuntio --check-config: what a new site must not leave open, and settings
// that would silently give another value than the one written.
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ini.h"
#include "nuntiocheck.h"
#include "testsupport.h"

using namespace porvali;

namespace {

// Port 0 makes the system pick a free port, whose number is read back. The probe closes when it
// goes out of scope, so nothing holds the port afterwards: take a number just before it is needed.
QString freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return QString::number(probe.serverPort());
}

// A site that passes once it has a real port. home must stay declared before ini, since members
// are built in that order and ini's path comes from home.
struct Site {
  QTemporaryDir home;
  IniStore ini{home.filePath("Porvali.ini")};
  Site() {
    ini.writeString("MessageSrv", "ServerPort", "0");  // replaced by the cases
    ini.writeString("MessageSrv", "ListenAddress", "127.0.0.1");
    ini.writeString("MessageSrv", "PassPhraseHex", "00112233445566778899aabbccddeeff");
  }
  // Runs the check inside the test process and keeps just the VIRHE: lines, so an empty string
  // means no problem. Settings are read anew on each call, so a test may change a key and ask
  // again.
  QString problems() {
    ini.reload();
    return CheckNuntioConfig(NuntioSettings::read(ini), ini).lines().filter("VIRHE:").join('\n');
  }
  // The program itself: its exit status and what it printed.
  int run(QString *out) {
    QProcess p;
    p.start(NUNTIO_PATH, {"--home", home.path(), "--check-config"});
    // -1 matches neither exit status the tests expect (0 and 1), so a program that hangs or fails
    // to start fails the test. *out then keeps its earlier text.
    if (!p.waitForFinished(15000)) return -1;
    *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitCode();
  }
};

}  // namespace

TEST(NuntioCheck, WhatANewSiteMustNotLeaveOpen) {
  Site site;
  site.ini.writeString("MessageSrv", "ServerPort", freePort());
  EXPECT_EQ(site.problems(), "");
  struct Case {
    const char *key, *value, *problem;
  } cases[] = {
      {"ListenAddress", "", "ListenAddress=*: viestiväylä on avoin verkkoon"},
      {"ListenAddress", "*", "ListenAddress=*: viestiväylä on avoin verkkoon"},
      {"ListenAddress", "0.0.0.0", "ListenAddress=0.0.0.0: viestiväylä on avoin verkkoon"},
      {"PassPhraseHex", "", "sisäänrakennettua salasanaa"},
      {"ServerPort", "99999", "[MessageSrv] ServerPort=99999 ei ole portti (1-65535)"},
      {"ServerPort", "abc", "[MessageSrv] ServerPort=abc ei ole portti"},
      {"ServerPort", "0", "[MessageSrv] ServerPort=0 ei ole portti"},
      {"ChainedServers", "Nuntio02@127.0.0.1, Nuntio03", "[MessageSrv] ChainedServers: jokainen kohta muotoa nimi@osoite"},
      {"ChainedServers", "Nuntio02@palvelin", "[MessageSrv] ChainedServers: palvelin ei ole osoite"},
      {"NameAddresses", "Tessera01@", "[MessageSrv] NameAddresses: jokainen kohta muotoa nimi@osoite"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    // A new site for each case, so one broken key cannot add its problem to the next.
    Site broken;
    // The good port goes in first: the ServerPort cases overwrite it, and in the others the port
    // is not a second problem.
    broken.ini.writeString("MessageSrv", "ServerPort", freePort());
    broken.ini.writeString("MessageSrv", c.key, c.value);
    const QString problems = broken.problems();
    EXPECT_TRUE(problems.contains(QString::fromUtf8(c.problem))) << problems.toStdString();
  }
}

TEST(NuntioCheck, OpenToTheNetworkWithTls) {
  Site site;
  site.ini.writeString("MessageSrv", "ServerPort", freePort());
  // The same value is a problem in the test above; here Tls with its three files makes it
  // acceptable.
  site.ini.writeString("MessageSrv", "ListenAddress", "*");
  site.ini.writeString("MessageSrv", "Tls", "Yes");
  site.ini.writeString("MessageSrv", "TlsCertificate", TLS_DIR "/server.pem");
  site.ini.writeString("MessageSrv", "TlsKey", TLS_DIR "/server-key.pem");
  site.ini.writeString("MessageSrv", "TlsCaFile", TLS_DIR "/ca.pem");
  EXPECT_EQ(site.problems(), "");
  site.ini.writeString("MessageSrv", "TlsKey", TLS_DIR "/ca.pem");  // a certificate, not a key
  EXPECT_TRUE(site.problems().contains("VIRHE: TLS: [MessageSrv] TlsKey")) << site.problems().toStdString();
}

// Narrowing 99999 to 16 bits would give 99999 - 65536 = 34463, a valid port that nobody wrote.
TEST(NuntioCheck, APortOutOfRangeIsNotWrappedIntoAnother) {
  Site site;
  site.ini.writeString("MessageSrv", "ServerPort", "99999");
  EXPECT_EQ(NuntioSettings::read(site.ini).port, 40201);  // the default, not 34463
}

TEST(NuntioCheck, TheProgramExitsNonZeroOnAnyProblem) {
  Site site;
  site.ini.writeString("MessageSrv", "ServerPort", freePort());
  QString out;
  EXPECT_EQ(site.run(&out), 0) << out.toStdString();
  for (const char *port : {"abc", "0", "99999"}) {
    // The child process sees nothing but the file, so the value must be on disk before run()
    // starts it.
    site.ini.writeString("MessageSrv", "ServerPort", port);
    EXPECT_EQ(site.run(&out), 1) << port;
    EXPECT_TRUE(out.contains(QString("VIRHE: [MessageSrv] ServerPort=%1 ei ole portti").arg(port))) << out.toStdString();
  }
  // The home folder stays, so --home is still valid and the missing settings file is the one thing
  // wrong.
  QFile::remove(site.ini.path());
  EXPECT_EQ(site.run(&out), 1);
  EXPECT_TRUE(out.contains("VIRHE: asetustiedostoa ei ole: ")) << out.toStdString();
}
