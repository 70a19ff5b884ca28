// The bus over TLS: the programs that hold a certificate of the site log in
// and talk as always; a plain connection or a certificate of another CA gets
// nothing, and a client does not talk to a server it cannot verify.
#include <QSslSocket>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "nuntiocore.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

QString tlsFile(const char *name) { return QStringLiteral(TLS_DIR "/") + name; }

BusTls site(const char *who, const char *ca = "ca.pem") {
  BusTls t;
  t.on = true;
  t.certificateFile = tlsFile(who) + ".pem";
  t.keyFile = tlsFile(who) + "-key.pem";
  t.caFile = tlsFile(ca);
  return t;
}

struct Program {
  WireCodec codec;
  TMsgClient client{codec};
  QStringList got, log;
  Program(const QString &name, quint16 port, const BusTls &tls) {
    client.setTls(tls);
    client.Configure(name, "127.0.0.1", port, true, 180);
    QObject::connect(&client, &TMsgClient::received, [this](const BusMessage &m) { got << m.text(); });
    QObject::connect(&client, &TMsgClient::OnLog, [this](const QString &l) { log << l; });
    client.Connect();
  }
};

struct TlsBus : ::testing::Test {
  std::unique_ptr<NuntioCore> core;
  void SetUp() override {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS library";
    NuntioSettings s;
    s.port = 0;
    s.tls = site("server");
    core = std::make_unique<NuntioCore>(s, WireCodec::defaultPassPhrase());
    core->showMessages = true;
    ASSERT_TRUE(core->start()) << core->listenError().toStdString();
  }
  bool named(const QString &name) {
    for (const auto &c : core->connections())
      if (c->name == name) return true;
    return false;
  }
};

}  // namespace

TEST_F(TlsBus, ProgramsWithTheSitesCertificateTalkAsAlways) {
  Program tessera("Tessera01", core->serverPort(), site("client"));
  Program pontex("Pontex01", core->serverPort(), site("client"));
  ASSERT_TRUE(waitFor([&] { return named("Tessera01") && named("Pontex01"); })) << tessera.log.join('\n').toStdString();
  pontex.client.Send(BuildMessage("Crd", "Tessera01", "Pontex01", "-", "0", "frame^OK^"));
  ASSERT_TRUE(waitFor([&] { return tessera.got.size() == 1; }));
  EXPECT_EQ(tessera.got[0], "Crd^Tessera01^Pontex01^-^0^frame^OK^^");
}

TEST_F(TlsBus, NobodyWithoutACertificateOfTheSiteGetsIn) {
  // A plain connection: no greeting, no login, closed at the latest when the login time is up.
  QTcpSocket plain;
  plain.connectToHost(QHostAddress::LocalHost, core->serverPort());
  ASSERT_TRUE(plain.waitForConnected(3000));
  plain.write(WireCodec().encode(BuildMessage("Moi", "-", "Tessera01", "-", "0", "KRUVE")) + "\r\n");
  // Another CA's certificate: the handshake fails.
  Program stranger("Tessera01", core->serverPort(), site("stranger", "ca.pem"));
  // A client that trusts another CA does not take this server for the bus.
  Program doubting("Visoro01", core->serverPort(), site("client", "other-ca.pem"));
  ASSERT_TRUE(waitFor([&] { return plain.state() == QAbstractSocket::UnconnectedState; }, 10000));
  spin(500);
  EXPECT_FALSE(named("Tessera01"));
  EXPECT_FALSE(named("Visoro01"));
  EXPECT_FALSE(stranger.client.isConnected());
  EXPECT_FALSE(doubting.client.isConnected());
  EXPECT_TRUE(doubting.log.join('\n').contains("TLS: ")) << doubting.log.join('\n').toStdString();
  EXPECT_FALSE(plain.readAll().contains("Login:"));
}

TEST_F(TlsBus, AMissingFileIsToldAtStart) {
  NuntioSettings s;
  s.port = 0;
  s.tls = site("server");
  s.tls.keyFile = tlsFile("no-such-key.pem");
  NuntioCore broken(s, WireCodec::defaultPassPhrase());
  EXPECT_FALSE(broken.start());
  EXPECT_TRUE(broken.listenError().contains("[MessageSrv] TlsKey")) << broken.listenError().toStdString();
  Program client("Tessera01", core->serverPort(), site("client"));
  client.client.setTls(BusTls{true, tlsFile("client.pem"), tlsFile("client-key.pem"), tlsFile("missing-ca.pem")});
  client.client.Connect();
  EXPECT_TRUE(client.log.join('\n').contains("Unabled to connect: TLS: [MessageSrv] TlsCaFile"))
      << client.log.join('\n').toStdString();
}
