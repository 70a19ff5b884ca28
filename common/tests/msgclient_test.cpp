#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "fakebus.h"
#include "msgclient.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::FakeBusServer;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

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
  FakeBusServer srv{false};  // the test sends the greeting itself
  client.Configure("Visoro01", "127.0.0.1", srv.port(), false, 180);
  client.Connect();
  client.Send(BuildMessage("Show", "X", "Visoro01", "-", "0", "d"));
  spin(200);
  EXPECT_EQ(srv.peer, nullptr);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_FALSE(client.pingTimer().isActive());
}

TEST_F(ClientFixture, GreetingGivesExactlyOneLoginAndMessagesArriveSplit) {
  FakeBusServer srv{false};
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

// What is sent while the link is down (the card that finds the server gone)
// waits for the next login and then goes out, after the login message; the
// server drops anything sent before it.
TEST_F(ClientFixture, SendOnADeadLinkConnectsAndSendsTheMessageAfterTheLogin) {
  FakeBusServer srv{false};
  client.Configure("Arkivo", "127.0.0.1", srv.port(), true, 180);
  client.Send("Backup^AllClients^Arkivo^-^0^Shutdown User^");
  ASSERT_TRUE(waitFor([&] { return client.isConnected(); }));
  client.Send("Log^x^Arkivo^-^0^y^");  // connected, not yet greeted
  spin(200);
  EXPECT_TRUE(srv.received.isEmpty());
  srv.sendPlain("Login:");
  ASSERT_TRUE(waitFor([&] { return srv.received.size() == 3; }));
  EXPECT_EQ(srv.received,
            (QStringList{"Moi^-^Arkivo^-^0^KRUVE^", "Backup^AllClients^Arkivo^-^0^Shutdown User^", "Log^x^Arkivo^-^0^y^"}));
  spin(200);
  EXPECT_EQ(srv.received.size(), 3);  // sent once
}

// A server that restarts is found again at once, not at the next send or
// ping (three minutes later), and a card sent meanwhile is not lost.
TEST_F(ClientFixture, AClosedSessionIsReconnectedAtOnce) {
  FakeBusServer srv{false};
  client.Configure("Pontex01", "127.0.0.1", srv.port(), true, 180);
  client.Connect();
  ASSERT_TRUE(waitFor([&] { return srv.peer != nullptr && client.isConnected(); }));
  srv.sendPlain("Login:");
  ASSERT_TRUE(waitFor([&] { return srv.received.size() == 1; }));
  QTcpSocket *first = srv.peer;
  first->close();
  ASSERT_TRUE(waitFor([&] { return log.contains("Session closed."); }));
  client.Send("Crd^Tessera01^Pontex01^-^0^frame^OK^01^^So=Digito01^");
  ASSERT_TRUE(waitFor([&] { return srv.peer != first && srv.peer != nullptr; }, 3000));
  srv.received.clear();
  srv.sendPlain("Login:");
  ASSERT_TRUE(waitFor([&] { return srv.received.size() == 2; }));
  EXPECT_EQ(srv.received[1], "Crd^Tessera01^Pontex01^-^0^frame^OK^01^^So=Digito01^");
}

TEST_F(ClientFixture, RefusedConnectionIsLoggedWithItsNumber) {
  quint16 freePort;
  {
    // Listening for a moment yields a free port number; when the block ends the port is closed
    // again and a connection to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    freePort = probe.serverPort();
  }
  client.Configure("Revivo", "127.0.0.1", freePort, true, 180);
  client.Connect();
  ASSERT_TRUE(waitFor([&] { return !log.isEmpty(); }));
  // 10061 is the Winsock number for a refused connection and is expected on other platforms too.
  EXPECT_EQ(log.first(), "Can't connect. Error #10061");
  EXPECT_TRUE(client.pingTimer().isActive());  // the next ping retries
}

TEST_F(ClientFixture, PingAfterSilenceAndSessionClosed) {
  FakeBusServer srv{false};
  client.Configure("Visoro01", "127.0.0.1", srv.port(), true, 1);
  client.Connect();
  ASSERT_TRUE(waitFor([&] { return srv.peer != nullptr && client.isConnected(); }));
  srv.sendPlain("Login:");
  ASSERT_TRUE(waitFor([&] { return srv.received.contains("Ping^-^Visoro01^-^0^Ping^"); }, 3000));
  srv.peer->close();
  ASSERT_TRUE(waitFor([&] { return log.contains("Session closed."); }));
  EXPECT_FALSE(client.isConnected());
}
