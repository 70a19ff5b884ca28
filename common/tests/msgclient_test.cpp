#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "msgclient.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

// A stand-in server end: accepts one client and collects its deciphered lines.
struct FakeServer {
  WireCodec codec;
  QTcpServer server;
  QTcpSocket *peer = nullptr;
  QStringList received;

  FakeServer() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      peer = server.nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, [this] {
        while (peer->canReadLine()) received << codec.decode(peer->readLine().trimmed()).value_or("<bad>");
      });
    });
  }
  quint16 port() const { return server.serverPort(); }
  void sendPlain(const QByteArray &line) { peer->write(line + "\r\n"); }
  void send(const QString &msg) { peer->write(codec.encode(msg) + "\r\n"); }
};

struct ClientFixture : ::testing::Test {
  WireCodec codec;
  TMsgClient client{codec};
  QStringList log;
  QList<QStringList> messages;
  ClientFixture() {
    QObject::connect(&client, &TMsgClient::OnLog, [this](const QString &l) { log << l; });
    // The fields as they came, to check the wire itself.
    QObject::connect(&client, &TMsgClient::received, [this](const BusMessage &m) { messages << splitMessage(m.text()); });
  }
};

}  // namespace

TEST_F(ClientFixture, BusOffNeverOpensASocket) {
  FakeServer srv;
  client.Configure("Visoro01", "127.0.0.1", srv.port(), false, 180);
  client.Connect();
  client.Send(BuildMessage("Show", "X", "Visoro01", "-", "0", "d"));
  spin(200);
  EXPECT_EQ(srv.peer, nullptr);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_FALSE(client.pingTimer().isActive());
}

TEST_F(ClientFixture, GreetingGivesExactlyOneLoginAndMessagesArriveSplit) {
  FakeServer srv;
  client.Configure("Visoro01", "127.0.0.1", srv.port(), true, 180);
  client.Connect();
  ASSERT_TRUE(waitFor([&] { return srv.peer != nullptr && client.isConnected(); }));
  srv.sendPlain("Login:");
  ASSERT_TRUE(waitFor([&] { return srv.received.size() == 1; }));
  EXPECT_EQ(srv.received, QStringList{"Moi^-^Visoro01^-^0^KRUVE^"});
  EXPECT_TRUE(log.contains("Session connected."));
  EXPECT_TRUE(log.contains("Snd: Moi^-^Visoro01^-^0^KRUVE^"));

  srv.send("Show^Visoro01^Tessera01^-^0^OK^Matti^");
  ASSERT_TRUE(waitFor([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages[0].size(), 8);
  EXPECT_EQ(messages[0][6], "Matti");
  EXPECT_TRUE(log.contains("Rcv: Show^Visoro01^Tessera01^-^0^OK^Matti^"));
  EXPECT_EQ(srv.received.size(), 1);  // the greeting was not deciphered, no second login
}

TEST_F(ClientFixture, SendOnADeadLinkConnectsAndDropsTheMessage) {
  FakeServer srv;
  client.Configure("Arkivo", "127.0.0.1", srv.port(), true, 180);
  client.Send("Backup^AllClients^Arkivo^-^0^Shutdown User^");
  ASSERT_TRUE(waitFor([&] { return client.isConnected(); }));
  spin(200);
  EXPECT_TRUE(srv.received.isEmpty());  // not repeated once the link is up
  client.Send("Log^x^Arkivo^-^0^y^");
  ASSERT_TRUE(waitFor([&] { return srv.received.size() == 1; }));
  EXPECT_EQ(srv.received[0], "Log^x^Arkivo^-^0^y^");
}

TEST_F(ClientFixture, RefusedConnectionIsLoggedWithItsNumber) {
  quint16 freePort;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    freePort = probe.serverPort();
  }
  client.Configure("Revivo", "127.0.0.1", freePort, true, 180);
  client.Connect();
  ASSERT_TRUE(waitFor([&] { return !log.isEmpty(); }));
  EXPECT_EQ(log.first(), "Can't connect. Error #10061");
  EXPECT_TRUE(client.pingTimer().isActive());  // the next ping retries
}

TEST_F(ClientFixture, PingAfterSilenceAndSessionClosed) {
  FakeServer srv;
  client.Configure("Visoro01", "127.0.0.1", srv.port(), true, 1);
  client.Connect();
  ASSERT_TRUE(waitFor([&] { return srv.peer != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return srv.received.contains("Ping^-^Visoro01^-^0^Ping^"); }, 3000));
  srv.peer->close();
  ASSERT_TRUE(waitFor([&] { return log.contains("Session closed."); }));
  EXPECT_FALSE(client.isConnected());
}
