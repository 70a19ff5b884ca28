#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "busmessage.h"
#include "ini.h"
#include "nuntiocore.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

// A bus program seen from the wire: logs in with its name and collects what it receives.
struct Peer {
  WireCodec codec;
  QTcpSocket sock;
  QString name;
  QStringList got;
  bool greeted = false;

  Peer(quint16 port, const QString &busName, const QHostAddress &from = {}) : name(busName) {
    QObject::connect(&sock, &QTcpSocket::readyRead, [this] {
      while (sock.canReadLine()) {
        const QByteArray line = sock.readLine().trimmed();
        if (line == "Login:") {
          greeted = true;
          if (!name.isEmpty()) send("Moi", "-", "KRUVE");
        } else {
          got << codec.decode(line).value_or("<bad>");
        }
      }
    });
    if (!from.isNull()) sock.bind(from);  // another loopback address: another computer
    sock.connectToHost(QHostAddress::LocalHost, port);
  }
  void send(const QString &kind, const QString &to, const QString &data) {
    sendText(BuildMessage(kind, to, name, "-", "0", data));
  }
  void sendText(const QString &text) { sock.write(codec.encode(text) + "\r\n"); }
  // "kind:data" of each message received, the test's own markers left out.
  QStringList kinds() const {
    QStringList k;
    for (const QString &m : got)
      if (!m.startsWith("Sync^")) k << m.section('^', 0, 0) + ':' + m.section('^', 5, 5);
    return k;
  }
};

NuntioSettings singleOnAnyPort() {
  NuntioSettings s;
  s.port = 0;  // any free port
  return s;
}

struct Bus : ::testing::Test {
  std::unique_ptr<NuntioCore> core;
  std::vector<std::unique_ptr<Peer>> peers;

  void SetUp() override { startCore(singleOnAnyPort()); }
  void startCore(const NuntioSettings &s) {
    core = std::make_unique<NuntioCore>(s, WireCodec::defaultPassPhrase());
    core->showMessages = true;
    ASSERT_TRUE(core->start());
  }
  // Connects peers one after another, so that connection order is the given order.
  Peer &join(const QString &name, NuntioCore *server = nullptr) {
    NuntioCore &srv = server ? *server : *core;
    const size_t before = srv.connections().size();
    peers.push_back(std::make_unique<Peer>(srv.serverPort(), name));
    Peer &p = *peers.back();
    EXPECT_TRUE(waitFor([&] {
      return srv.connections().size() == before + 1 && p.greeted &&
             (name.isEmpty() || srv.connections().back()->name == name);
    }));
    return p;
  }
  // Sends a marker to every client and waits until all have it: everything
  // sent before by `from` has then been routed and received.
  void settle(Peer &from) {
    const QString marker = QStringLiteral("sync%1").arg(++syncs);
    from.send("Sync", "AllClients", marker);
    EXPECT_TRUE(waitFor([&] {
      for (const auto &p : peers)
        if (p->sock.state() == QAbstractSocket::ConnectedState && !p->got.join('|').contains(marker)) return false;
      return true;
    }));
  }
  int syncs = 0;
};

}  // namespace

TEST_F(Bus, RoutesByNameAndCopiesToMonitors) {
  Peer &tessera = join("Tessera01");
  Peer &visoro = join("Visoro01");
  Peer &monitor = join("Snoopra");
  Peer &anonymous = join("");  // never logs in: named "-"

  tessera.send("Show", "Visoro01", "OK^Matti Meikäläinen^");
  ASSERT_TRUE(waitFor([&] { return visoro.got.size() == 1 && monitor.got.size() == 1; }));
  EXPECT_EQ(visoro.got[0], QString::fromUtf8("Show^Visoro01^Tessera01^-^0^OK^Matti Meikäläinen^^"));
  EXPECT_EQ(monitor.got[0], visoro.got[0]);

  tessera.send("Backup", "AllClients", "Shutdown User");
  ASSERT_TRUE(waitFor([&] { return anonymous.got.size() == 1; }));
  settle(tessera);
  EXPECT_EQ(anonymous.kinds(), QStringList{"Backup:Shutdown User"});
  EXPECT_EQ(visoro.kinds(), (QStringList{"Show:OK", "Backup:Shutdown User"}));
  EXPECT_EQ(tessera.kinds(), QStringList{"Backup:Shutdown User"});
  EXPECT_EQ(monitor.kinds(), (QStringList{"Show:OK", "Backup:Shutdown User"}));  // once each

  tessera.send("Ping", "-", "Ping");
  tessera.send("Server", "Visoro01", "Whatever");
  settle(tessera);
  EXPECT_EQ(monitor.kinds().size(), 2);  // no copies of "Ping" or "Server"
  EXPECT_EQ(visoro.kinds().size(), 2);
}

// A name belongs to one connection: a second login with it is answered and
// closed, and the name is free again when its connection closes.
TEST_F(Bus, ANameInUseIsRefused) {
  Peer &first = join("Visoro01");
  peers.push_back(std::make_unique<Peer>(core->serverPort(), "Visoro01"));
  Peer &second = *peers.back();
  ASSERT_TRUE(waitFor([&] { return second.sock.state() == QAbstractSocket::UnconnectedState; }));
  ASSERT_EQ(second.got.size(), 1);
  EXPECT_TRUE(second.got[0].startsWith("Server^Visoro01^Nuntio01^-^0^LoginRefused^name in use by 127.0.0.1/"))
      << second.got[0].toStdString();
  EXPECT_TRUE(core->logLines().join('\n').contains("Login refused: Visoro01 from 127.0.0.1: name in use by 127.0.0.1/"));

  Peer &sender = join("Tessera01");
  sender.send("Show", "Visoro01", "OK^A^");
  settle(sender);
  EXPECT_EQ(first.kinds(), QStringList{"Show:OK"});

  // The server's own names are not for clients; neither is a second name.
  for (const char *name : {"Nuntio01", "Nuntio", "-"}) {
    Peer squatter(core->serverPort(), name);
    EXPECT_TRUE(waitFor([&] { return squatter.sock.state() == QAbstractSocket::UnconnectedState; })) << name;
  }
  sender.send("Moi", "-", "KRUVE");  // the same name again is harmless
  sender.sendText(BuildMessage("Moi", "-", "Visoro02", "-", "0", "KRUVE"));
  ASSERT_TRUE(waitFor([&] { return sender.sock.state() == QAbstractSocket::UnconnectedState; }));

  first.sock.abort();  // the name is free once its connection has closed
  ASSERT_TRUE(waitFor([&] { return core->connections().empty(); }));
  Peer &again = join("Visoro01");
  Peer &sender2 = join("Tessera02");
  sender2.send("Show", "Visoro01", "OK^B^");
  ASSERT_TRUE(waitFor([&] { return again.got.size() == 1; }));
}

TEST_F(Bus, AConnectionThatHasNotLoggedInCannotSend) {
  Peer &visoro = join("Visoro01");
  Peer &monitor = join("Snoopra");
  Peer &anonymous = join("");
  for (int i = 0; i < 3; ++i) anonymous.sendText(BuildMessage("Show", "Visoro01", "-", "-", "0", "OK^Fake^"));
  anonymous.sendText(BuildMessage("Server", "-", "-", "-", "0", "ListConnections"));
  settle(monitor);
  EXPECT_TRUE(visoro.kinds().isEmpty());
  EXPECT_TRUE(anonymous.kinds().isEmpty());                // no connection list either
  EXPECT_TRUE(anonymous.got.join('|').contains("sync1"));  // it still receives
  // Logged once; the repeats are counted, not logged one by one.
  EXPECT_EQ(core->logLines().filter("Dropped: Show from a connection that has not logged in (127.0.0.1)").size(), 1);
}

// The hijack seen on a site: a program holding the card server's name before
// the card server reconnects. The real card server is refused loudly and keeps
// trying; it gets its name once the squatter is gone. A name bound to an
// address cannot be held from anywhere else at all.
TEST_F(Bus, ASquatterCannotKeepTheCardServersName) {
  Peer &squatter = join("Tessera01");
  WireCodec codec;
  TMsgClient tessera(codec);
  tessera.Configure("Tessera01", "127.0.0.1", core->serverPort(), true, 1);
  QStringList tesseraLog, got;
  QObject::connect(&tessera, &TMsgClient::OnLog, [&](const QString &l) { tesseraLog << l; });
  QObject::connect(&tessera, &TMsgClient::received, [&](const BusMessage &m) { got << m.text(); });
  int refused = 0;
  QObject::connect(&tessera, &TMsgClient::loginRefused, [&] { ++refused; });
  tessera.Connect();
  ASSERT_TRUE(waitFor([&] { return refused == 1; }));
  EXPECT_TRUE(tesseraLog.join('\n').contains("VIRHE: viestipalvelin torjui kirjautumisen nimellä Tessera01: name in use"))
      << tesseraLog.join('\n').toStdString();
  EXPECT_TRUE(core->logLines().join('\n').contains("Login refused: Tessera01 from 127.0.0.1: name in use by 127.0.0.1/"));

  const quint16 squatterPort = squatter.sock.localPort();
  squatter.sock.abort();
  ASSERT_TRUE(waitFor(
      [&] {
        return core->connections().size() == 1 && core->connections()[0]->name == "Tessera01" &&
               core->connections()[0]->peerPort != squatterPort;
      },
      15000));
  Peer &sender = join("Pontex01");
  sender.send("Crd", "Tessera01", "frame^OK^");
  ASSERT_TRUE(waitFor([&] { return got.join('|').contains("Crd^Tessera01^Pontex01^-^0^frame^OK^"); }));

  // With the name bound to the card server's address, a program elsewhere
  // cannot take it even while the card server is away.
  NuntioSettings bound = singleOnAnyPort();
  bound.nameAddresses = NuntioSettings::parseChainedServers("Tessera01@127.0.0.1");
  startCore(bound);
  Peer elsewhere(core->serverPort(), "Tessera01", QHostAddress("127.0.0.2"));
  ASSERT_TRUE(waitFor([&] { return elsewhere.sock.state() == QAbstractSocket::UnconnectedState; }));
  ASSERT_EQ(elsewhere.got.size(), 1);
  EXPECT_TRUE(elsewhere.got[0].contains("LoginRefused^the name is bound to 127.0.0.1")) << elsewhere.got[0].toStdString();
  ASSERT_TRUE(waitFor([&] { return core->connections().empty(); }));
  Peer &home = join("Tessera01");
  EXPECT_EQ(home.sock.state(), QAbstractSocket::ConnectedState);
}

// Case does not make another name: "tessera01" is Tessera01's name, in the
// uniqueness, the server's own names and the address bindings alike; a name
// with a blank or a control character is no name.
TEST_F(Bus, CaseAndBlanksDoNotMakeAnotherName) {
  NuntioSettings bound = singleOnAnyPort();
  bound.nameAddresses = NuntioSettings::parseChainedServers("Pontex01@127.0.0.1");
  startCore(bound);
  Peer &tessera = join("Tessera01");
  struct Case {
    const char *name;
    const char *why;
    QHostAddress from;
  } cases[] = {
      {"tessera01", "name in use by 127.0.0.1/", {}},
      {"TESSERA01", "name in use by 127.0.0.1/", {}},
      {"nuntio01", "the name of this server", {}},
      {"NUNTIO", "the name of this server", {}},
      {"pontex01", "the name is bound to 127.0.0.1", QHostAddress("127.0.0.2")},
      {"Tessera 01", "blanks, control characters or & in the name", {}},
      {"Tessera01\t", "blanks, control characters or & in the name", {}},
      {"Tessera01&Visoro01", "blanks, control characters or & in the name", {}},
  };
  for (const Case &c : cases) {
    Peer squatter(core->serverPort(), QString::fromLatin1(c.name), c.from);
    ASSERT_TRUE(waitFor([&] { return squatter.sock.state() == QAbstractSocket::UnconnectedState; })) << c.name;
    ASSERT_EQ(squatter.got.size(), 1) << c.name;
    EXPECT_TRUE(squatter.got[0].contains(QString("LoginRefused^") + c.why)) << squatter.got[0].toStdString();
  }
  ASSERT_TRUE(waitFor([&] { return core->connections().size() == 1; }));
  // Whatever the case of the receiver, the message reaches the name's one holder.
  Peer &pontex = join("Pontex01");
  pontex.send("Crd", "TESSERA01", "frame^OK^");
  ASSERT_TRUE(waitFor([&] { return tessera.kinds() == QStringList{"Crd:frame"}; })) << tessera.got.join('|').toStdString();
}

TEST_F(Bus, TwoReceiversInBothConnectionOrders) {
  Peer &monitor = join("Snoopra1");
  Peer &b = join("B");  // B comes before A in connection order
  Peer &a = join("A");
  Peer &sender = join("Tessera01");

  sender.send("Crd", "A&B", "x");
  settle(sender);
  EXPECT_EQ(a.kinds(), QStringList{"Crd:x"});
  EXPECT_TRUE(b.kinds().isEmpty());  // compared with A while passed over, then A took the message

  sender.send("Crd", "B&A", "y");  // B first in both: B gets it, then A in the same pass
  settle(sender);
  EXPECT_EQ(b.kinds(), QStringList{"Crd:y"});
  EXPECT_EQ(a.kinds(), (QStringList{"Crd:x", "Crd:y"}));

  monitor.got.clear();
  sender.send("Crd", "Nobody&B", "z");  // first receiver absent: B in the second pass
  settle(sender);
  EXPECT_EQ(b.kinds(), (QStringList{"Crd:y", "Crd:z"}));
  EXPECT_EQ(monitor.kinds(), (QStringList{"Crd:z", "Crd:z"}));  // twice: one per pass
}

// The list names every program with its address and port: only for the
// monitor and CommandSenders.
TEST_F(Bus, ListConnectionsAnswersTheAsker) {
  Peer &stranger = join("Kassa08");
  Peer &monitor = join("Snoopra");
  stranger.send("Server", "-", "ListConnections");
  settle(stranger);
  EXPECT_TRUE(stranger.kinds().isEmpty()) << stranger.got.join('\n').toStdString();
  EXPECT_TRUE(core->logLines().join('\n').contains("Torjuttu: Server ListConnections lähettäjältä Kassa08"));
  monitor.got.clear();
  monitor.send("Server", "-", "ListConnections");
  ASSERT_TRUE(waitFor([&] { return monitor.got.size() == 2; }));
  EXPECT_TRUE(monitor.got[0].startsWith("Server^Snoopra^Nuntio01^-^0^<Kassa08> 127.0.0.1:"));
  EXPECT_TRUE(monitor.got[1].startsWith("Server^Snoopra^Nuntio01^-^0^<Snoopra> 127.0.0.1:"));
}

// A flood from one connection does not hold back the others: the server
// handles a bounded number of one connection's lines at a time, so a line that
// arrives during the flood is delivered before the flood's last line, and the
// flood's own lines keep their order.
TEST_F(Bus, AFloodDoesNotHoldBackAnotherConnection) {
  Peer &receiver = join("Visoro01");
  Peer &flood = join("Kassa01");
  Peer &quiet = join("Kassa02");
  constexpr int kFlood = 1000;
  QByteArray burst;
  for (int i = 0; i < kFlood; ++i)
    burst += flood.codec.encode(BuildMessage("Show", "Visoro01", "Kassa01", "-", "0", QString("F%1^").arg(i))) + "\r\n";
  // The quiet line goes out as soon as the flood's first line has been delivered.
  bool sent = false;
  QObject::connect(&receiver.sock, &QTcpSocket::readyRead, [&] {
    if (sent || receiver.got.isEmpty()) return;
    sent = true;
    quiet.send("Show", "Visoro01", "Q^");
  });
  flood.sock.write(burst);  // one write: all of it waits at the server at once
  ASSERT_TRUE(waitFor([&] { return receiver.got.size() == kFlood + 1; })) << receiver.got.size();
  QStringList floodSeen;
  qsizetype quietAt = -1;
  for (qsizetype i = 0; i < receiver.got.size(); ++i) {
    const QString data = receiver.got[i].section('^', 5, 5);
    if (data == "Q") quietAt = i;
    else floodSeen << data;
  }
  ASSERT_GE(quietAt, 0);
  EXPECT_LT(quietAt, kFlood) << "the quiet line came after the whole flood";
  QStringList want;
  for (int i = 0; i < kFlood; ++i) want << QString("F%1").arg(i);
  EXPECT_EQ(floodSeen, want);
}

// Lines a program sent just before it closed are handled when the close is
// seen, past the turn's share; they reach their receiver at once, with no other
// traffic on the bus to carry them out.
TEST_F(Bus, LinesSentJustBeforeACloseReachTheReceiver) {
  Peer &receiver = join("Visoro01");
  Peer &leaving = join("Kassa01");
  constexpr int kLines = 3 * NuntioCore::kLinesPerTurn;
  QByteArray burst;
  for (int i = 0; i < kLines; ++i)
    burst += leaving.codec.encode(BuildMessage("Show", "Visoro01", "Kassa01", "-", "0", QString("L%1^").arg(i))) + "\r\n";
  leaving.sock.write(burst);
  leaving.sock.disconnectFromHost();
  ASSERT_TRUE(waitFor([&] { return receiver.got.size() == kLines; })) << receiver.got.size();
  EXPECT_EQ(receiver.got.last().section('^', 5, 5), QString("L%1").arg(kLines - 1));
}

TEST_F(Bus, ASenderMaySpeakOnlyForItself) {
  Peer &victim = join("Visoro01");
  Peer &liar = join("Intruder");
  liar.sendText(BuildMessage("Show", "Visoro01", "Tessera01", "-", "0", "OK^Fake^"));
  liar.sendText(BuildMessage("Server", "-", "Nuntio02", "-", "0", "AddConnections^Visoro01^"));
  // A "Nuntio" name is no chained server unless the settings list it.
  Peer &server = join("Nuntio05");
  server.sendText(BuildMessage("Show", "Visoro01", "Tessera01", "Nuntio05", "0", "OK^Via^"));
  server.send("Server", "-", "AddConnections^Visoro01^");
  settle(liar);
  settle(server);
  EXPECT_TRUE(victim.kinds().isEmpty());
  EXPECT_TRUE(core->remoteNames().isEmpty());
  const QString log = core->logLines().join('\n');
  EXPECT_TRUE(log.contains("Dropped: sender Tessera01 is not Intruder"));
  EXPECT_TRUE(log.contains("Dropped: sender Tessera01 is not Nuntio05"));
  EXPECT_TRUE(log.contains("Nuntio05 (127.0.0.1) is not in [MessageSrv] ChainedServers"));
}

TEST_F(Bus, BadInputNeverStopsTheServer) {
  Peer &good = join("Visoro01");
  Peer &bad = join("Tessera01");
  bad.sock.write("this is not base64 at all\r\n");
  bad.sock.write(QByteArray("\x01\x02\xff\xfe garbage\r\n"));
  bad.sock.write(WireCodec(QByteArray("other pass")).encode("Show^Visoro01^Tessera01^-^0^OK^x^") + "\r\n");
  bad.sendText("Show^Visoro01^Tessera01");  // three fields
  bad.sendText("");
  bad.sock.write("\r\n\r\n");
  // Line editing: a backspace removes the character before it.
  const QByteArray line = WireCodec().encode("Show^Visoro01^Tessera01^-^0^OK^edited^");
  bad.sock.write(line.left(5) + "Z\b" + line.mid(5) + "\r\n");
  ASSERT_TRUE(waitFor([&] { return good.got.size() == 1; }));
  EXPECT_EQ(good.got[0], "Show^Visoro01^Tessera01^-^0^OK^edited^");
  EXPECT_EQ(core->connections().size(), 2u);
}

TEST_F(Bus, LineLimitClosesOnlyThatConnection) {
  Peer &good = join("Visoro01");
  Peer &sender = join("Tessera01");
  Peer &flooder = join("Flooder");
  // 384 plain bytes give exactly 512 Base64 characters: still accepted.
  const QString head = "Show^Visoro01^Tessera01^-^0^";
  const QString longest = head + QString(384 - head.size() - 1, 'x') + '^';
  ASSERT_EQ(longest.size(), 384);
  ASSERT_EQ(WireCodec().encode(longest).size(), 512);
  sender.sendText(longest);
  ASSERT_TRUE(waitFor([&] { return good.got.size() == 1; }));

  flooder.sock.write(QByteArray(600, 'A'));  // no line end
  ASSERT_TRUE(waitFor([&] { return flooder.sock.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(core->logLines().join('\n').contains("Line limit exceeded from 127.0.0.1. Closing."));
  sender.send("Show", "Visoro01", "OK^after^");
  ASSERT_TRUE(waitFor([&] { return good.got.size() == 2; }));
  EXPECT_EQ(core->connections().size(), 2u);
}

TEST_F(Bus, ClientLeavingMidLineIsForgotten) {
  Peer &good = join("Visoro01");
  {
    Peer &leaver = join("Tessera02");
    leaver.sock.write(WireCodec().encode("Show^Visoro01^Tessera02^-^0^OK^x^").left(10));
    leaver.sock.flush();
    spin(50);
    leaver.sock.abort();
  }
  ASSERT_TRUE(waitFor([&] { return core->connections().size() == 1; }));
  EXPECT_TRUE(good.got.isEmpty());
  EXPECT_TRUE(core->logLines().join('\n').contains("Client disconnecting: 127.0.0.1:"));
}

TEST_F(Bus, LogCommands) {
  Peer &monitor = join("Snoopra");
  Peer &other = join("Kassa01");  // not a monitor: its log commands are refused
  other.send("Log", "Nuntio01", "Off^ShowLog");
  other.send("Log", "Nuntio01", "Clear^ClearLog");
  settle(other);
  EXPECT_TRUE(core->showMessages);
  EXPECT_TRUE(core->logLines().join('\n').contains("Torjuttu: Log lähettäjältä Kassa01"));
  EXPECT_TRUE(core->logLines().join('\n').contains("Off^ShowLog"));  // not cleared
  monitor.send("Log", "Nuntio01", "Off^ShowLog");
  ASSERT_TRUE(waitFor([&] { return !core->showMessages; }));
  monitor.send("Log", "Nuntio01", "On^ShowLog");
  ASSERT_TRUE(waitFor([&] { return core->showMessages; }));
  monitor.send("Log", "Nuntio01", "Clear^ClearLog");
  ASSERT_TRUE(waitFor([&] { return core->logLines().size() <= 2; }));  // the command's own lines only
  EXPECT_FALSE(core->logLines().join('\n').contains("On^ShowLog"));
}

TEST_F(Bus, ShutdownAllReachesEveryConnection) {
  Peer &a = join("Tessera01");
  Peer &b = join("");
  core->shutdownAll();
  ASSERT_TRUE(waitFor([&] { return a.got.size() == 1 && b.got.size() == 1; }));
  EXPECT_EQ(a.got[0], "Server^Tessera01^Nuntio^-^0^Shutdown All Force^");
  EXPECT_EQ(b.got[0], "Server^-^Nuntio^-^0^Shutdown All Force^");
}

TEST_F(Bus, FiveHundredClientsAtOnce) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, std::min<rlim_t>(lim.rlim_max, 4096));
  setrlimit(RLIMIT_NOFILE, &lim);
  NuntioSettings s = singleOnAnyPort();
  s.maxConnectionsPerAddress = 500;  // all from this computer, all at once
  s.maxPending = s.maxPendingPerAddress = 500;
  startCore(s);
  std::vector<std::unique_ptr<Peer>> many;
  for (int i = 0; i < 500; ++i) many.push_back(std::make_unique<Peer>(core->serverPort(), QStringLiteral("P%1").arg(i)));
  ASSERT_TRUE(waitFor([&] { return core->connections().size() == 500; }, 20000));
  ASSERT_TRUE(waitFor([&] { return core->connections().back()->name != "-" && core->connections().front()->name != "-"; }));
  Peer &last = *many.back();
  many.front()->send("Crd", last.name, "hello");
  ASSERT_TRUE(waitFor([&] { return last.got.size() == 1; }, 10000));
  many.clear();
  ASSERT_TRUE(waitFor([&] { return core->connections().empty(); }, 20000));
}

namespace {

void raiseDescriptorLimit(rlim_t wanted) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, std::min<rlim_t>(lim.rlim_max, wanted));
  setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

// 3,000 connections from one address that never log in: past the limits they
// are closed at once, the rest when the login time is up, and a program from
// another address logs in and is served meanwhile.
TEST_F(Bus, AFloodOfConnectionsLeavesRoomForThePrograms) {
  raiseDescriptorLimit(8192);
  NuntioSettings s = singleOnAnyPort();
  s.maxConnections = 300;
  s.maxConnectionsPerAddress = 200;
  s.maxPending = s.maxPendingPerAddress = 300;  // the limits in all are tried here
  s.loginTimeoutSeconds = 1;
  startCore(s);
  const QHostAddress attacker("127.0.0.2");
  std::vector<std::unique_ptr<QTcpSocket>> flood;
  for (int i = 0; i < 3000; ++i) {
    flood.push_back(std::make_unique<QTcpSocket>());
    flood.back()->bind(attacker);
    flood.back()->connectToHost(QHostAddress::LocalHost, core->serverPort());
  }
  // Past the limit of one address the oldest silent connection makes room.
  ASSERT_TRUE(waitFor(
      [&] {
        return core->logLines().join('\n').contains(
            "Not logged in, closed for a newer connection from 127.0.0.2 (MaxConnectionsPerAddress)");
      },
      20000));
  EXPECT_LE(core->connections().size(), 200u);

  Peer &tessera = join("Tessera01");
  Peer &pontex = join("Pontex01");
  pontex.send("Crd", "Tessera01", "frame^OK^");
  ASSERT_TRUE(waitFor([&] { return tessera.got.size() == 1; }));

  ASSERT_TRUE(waitFor([&] { return core->connections().size() == 2; }, 20000));  // the silent ones are closed
  EXPECT_TRUE(core->logLines().join('\n').contains("No login in 1 s from 127.0.0.2. Closing."));

  // The limit in all, with connections from many addresses.
  std::vector<std::unique_ptr<Peer>> many;
  for (int i = 0; i < 310; ++i)
    many.push_back(std::make_unique<Peer>(core->serverPort(), QStringLiteral("P%1").arg(i),
                                          QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + i % 200))));
  // Past it a new connection is refused, or the oldest one not logged in makes room.
  ASSERT_TRUE(waitFor([&] { return core->logLines().join('\n').contains("(MaxConnections)"); }, 20000));
  spin(500);
  EXPECT_LE(core->connections().size(), 300u);
}

// Connections held open without a login, from the programs' own address, up to
// its limit: they have smaller limits of their own and the oldest of them
// makes room, so the programs of a one-computer site still log in.
TEST_F(Bus, SilentConnectionsNeverKeepTheProgramsOut) {
  NuntioSettings s = singleOnAnyPort();
  s.loginTimeoutSeconds = 60;  // held open and renewed: the login time does not help
  startCore(s);
  std::vector<std::unique_ptr<QTcpSocket>> silent;
  for (int i = 0; i < s.maxConnectionsPerAddress; ++i) {
    silent.push_back(std::make_unique<QTcpSocket>());
    silent.back()->connectToHost(QHostAddress::LocalHost, core->serverPort());
  }
  spin(500);
  int pending = 0;
  for (const auto &c : core->connections()) pending += c->loggedIn ? 0 : 1;
  EXPECT_LE(pending, s.maxPendingPerAddress);
  Peer tessera(core->serverPort(), "Tessera01"), pontex(core->serverPort(), "Pontex01");
  const auto online = [&](const QString &name) {
    for (const auto &c : core->connections())
      if (c->loggedIn && c->name == name) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return online("Tessera01") && online("Pontex01"); }));
  pontex.send("Crd", "Tessera01", "frame^OK^");
  ASSERT_TRUE(waitFor([&] { return tessera.got.size() == 1; }));
  EXPECT_TRUE(core->logLines().join('\n').contains(
      "Not logged in, closed for a newer connection from 127.0.0.1 (MaxPendingPerAddress)"));
}

// Out of descriptors, accepting stops with an accept error; the server must
// take connections again once descriptors are free.
TEST_F(Bus, AcceptingResumesAfterAnAcceptError) {
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  peers.push_back(std::make_unique<Peer>(core->serverPort(), "Tessera01"));
  Peer &late = *peers.back();
  rlimit tight = old;
  const int lowestFree = dup(0);  // every new descriptor is at least this number
  close(lowestFree);
  tight.rlim_cur = rlim_t(lowestFree);  // no descriptor left for the accept
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  ASSERT_TRUE(waitFor([&] { return core->logLines().join('\n').contains("Accept error: "); }));
  setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(waitFor([&] { return late.greeted; })) << core->logLines().join("\n").toStdString();
  ASSERT_TRUE(waitFor([&] { return !core->connections().empty() && core->connections()[0]->name == "Tessera01"; }));
}

namespace {

// A master server and a client-mode server chained to it.
struct Chain : Bus {
  std::unique_ptr<NuntioCore> lower;
  int lowerPingSeconds = 180;
  static NuntioSettings masterSettings() {
    NuntioSettings master = singleOnAnyPort();
    master.mode = NuntioSettings::Master;
    master.chainedServers = NuntioSettings::parseChainedServers(
        "Nuntio02@127.0.0.1, Nuntio03@127.0.0.1; Nuntio10@127.0.0.1 Nuntio11@127.0.0.1,Nuntio12@127.0.0.1,"
        "Nuntio13@::ffff:127.0.0.1, Nuntio09@192.0.2.1");
    return master;
  }
  void SetUp() override {
    startCore(masterSettings());
    NuntioSettings s = singleOnAnyPort();
    s.mode = NuntioSettings::Client;
    s.use = true;
    s.serverNo = "02";
    s.masterAddress = "127.0.0.1";
    s.masterPort = QString::number(core->serverPort());
    s.pingSeconds = lowerPingSeconds;
    lower = std::make_unique<NuntioCore>(s, WireCodec::defaultPassPhrase());
    lower->showMessages = true;
    ASSERT_TRUE(lower->start());
    ASSERT_TRUE(waitFor([&] {
      return lower->masterConnected() && core->connections().size() == 1 && core->connections()[0]->name == "Nuntio02";
    }));
  }
  bool masterKnows(const QStringList &names) {
    QStringList have;
    for (const auto &r : core->remoteNames()) have << r.name + "@" + r.via;
    QStringList want;
    for (const auto &n : names) want << n + "@Nuntio02";
    return have == want;
  }
};

}  // namespace

TEST_F(Chain, NamesGoUpMessagesPassBothWays) {
  Peer &up = join("Tessera01");                // on the master
  Peer &down = join("Visoro02", lower.get());  // on the client-mode server
  ASSERT_TRUE(waitFor([&] { return masterKnows({"Visoro02"}); }));

  up.send("Show", "Visoro02", "OK^Down^");  // master passes it to the chained server
  ASSERT_TRUE(waitFor([&] { return down.got.size() == 1; }));
  EXPECT_EQ(down.got[0], "Show^Visoro02^Tessera01^-^0^OK^Down^^");

  down.send("Crd", "Tessera01", "OK^x");  // unknown below: goes up with via and two empty fields
  ASSERT_TRUE(waitFor([&] { return up.got.size() == 1; }));
  EXPECT_EQ(up.got[0], "Crd^Tessera01^Visoro02^Nuntio02^0^OK^x^^^");

  up.send("Show", "Nobody", "OK^lost^");  // unknown at the master: not sent back up or down
  settle(up);
  EXPECT_EQ(down.kinds(), QStringList{"Show:OK"});

  lower->stop();  // the chained server leaves: its names go with it
  ASSERT_TRUE(waitFor([&] { return core->remoteNames().isEmpty(); }));
}

// The lower server's ping finds the link dead after a master restart.
struct ChainWithQuickPing : Chain {
  ChainWithQuickPing() { lowerPingSeconds = 1; }
};

TEST_F(ChainWithQuickPing, NamesAreKnownAgainAfterTheMasterRestarts) {
  Peer &down = join("Visoro02", lower.get());
  ASSERT_TRUE(waitFor([&] { return masterKnows({"Visoro02"}); }));
  NuntioSettings master = masterSettings();
  master.port = core->serverPort();
  core.reset();
  startCore(master);
  ASSERT_TRUE(waitFor([&] { return lower->masterConnected() && masterKnows({"Visoro02"}); }, 15000));
  EXPECT_FALSE(core->logLines().join('\n').contains("Dropped:"));

  Peer &up = join("Tessera01");
  up.send("Show", "Visoro02", "OK^Again^");
  ASSERT_TRUE(waitFor([&] { return down.got.size() == 1; }));
  EXPECT_EQ(down.got[0], "Show^Visoro02^Tessera01^-^0^OK^Again^^");
}

TEST_F(Chain, OnlyAChainedServerReportsNames) {
  Peer &down = join("Visoro02", lower.get());
  ASSERT_TRUE(waitFor([&] { return masterKnows({"Visoro02"}); }));
  // A client below reports names as if it were a server: the report is passed
  // up (unknown receiver), but the master keeps the chained server's names.
  down.send("Server", "Master", "AddConnections^Tessera01^");
  Peer &plain = join("Intruder");
  plain.send("Server", "-", "AddConnections^Tessera01^");
  settle(down);  // the same way up as the report, so it has been handled
  settle(plain);
  // A chained server's name from another address than the listed one is an
  // ordinary client.
  Peer &wrongPlace = join("Nuntio09");
  wrongPlace.send("Server", "-", "AddConnections^Tessera01^");
  settle(down);
  settle(plain);
  settle(wrongPlace);
  EXPECT_TRUE(masterKnows({"Visoro02"}));
  EXPECT_TRUE(core->logLines().join('\n').contains("Dropped: AddConnections from Intruder"));
  EXPECT_TRUE(core->logLines().join('\n').contains("Dropped: AddConnections from Nuntio09"));
}

TEST_F(Chain, RemoteNameTable) {
  Peer &nuntio03 = join("Nuntio03");
  QString names;
  for (int i = 0; i < 30; ++i) names += QStringLiteral("R%1^").arg(i);
  nuntio03.send("Server", "-", "AddConnections^" + names);
  ASSERT_TRUE(waitFor([&] { return core->remoteNames().size() == 30; }));
  nuntio03.send("Server", "-", "AddConnections^");  // an empty report clears that sender's names
  ASSERT_TRUE(waitFor([&] { return core->remoteNames().isEmpty(); }));

  // Reports of four servers fill the table; the 101st name is ignored.
  std::vector<Peer *> servers;
  for (int s = 0; s < 4; ++s) servers.push_back(&join(QStringLiteral("Nuntio1%1").arg(s)));
  for (int s = 0; s < 4; ++s) {
    QString list;
    for (int i = 0; i < 26; ++i) list += QStringLiteral("S%1N%2^").arg(s).arg(i);
    servers[s]->send("Server", "-", "AddConnections^" + list);
    settle(*servers[s]);
  }
  EXPECT_EQ(core->remoteNames().size(), 100);
  EXPECT_EQ(core->remoteNames().back().name, "S3N21");
}

TEST_F(Chain, GetLogAnswersUpTheMasterLink) {
  Peer &monitor = join("Snoopra");  // on the master
  monitor.send("Log", "Nuntio02", "Get^GetLog");
  ASSERT_TRUE(waitFor([&] { return monitor.got.size() > 2; }));
  bool sawAnswer = false;
  for (const QString &m : monitor.got)
    if (m.startsWith("Log^Snoopra^Nuntio02^-^0^")) sawAnswer = true;
  EXPECT_TRUE(sawAnswer);
}

// A receiver that never reads (a hung display, or a card server someone floods)
// would make the server hold everything sent to it. Past the cap the messages
// to it are dropped and counted; its connection stays, so a flood from another
// client cannot knock it off the bus and free its name. What the server holds
// for it never passes the cap, and the others are served throughout.
TEST_F(Bus, AReceiverThatDoesNotReadKeepsItsConnectionAndName) {
  NuntioSettings s = singleOnAnyPort();
  s.maxQueuedBytes = 64 * 1024;
  startCore(s);
  Peer &sender = join("Kassa01");
  Peer &other = join("Visoro02");
  // Logs in as the card server and then reads nothing.
  QTcpSocket silent;
  silent.setReadBufferSize(1);
  silent.connectToHost(QHostAddress::LocalHost, core->serverPort());
  ASSERT_TRUE(silent.waitForConnected(3000));
  WireCodec codec;
  silent.write(codec.encode(BuildMessage("Moi", "-", "Tessera01", "-", "0", "KRUVE")) + "\r\n");
  const auto held = [&]() -> qint64 {
    for (const auto &c : core->connections())
      if (c->name == "Tessera01") return c->socket->bytesToWrite();
    return -1;  // closed
  };
  ASSERT_TRUE(waitFor([&] { return held() >= 0; }));

  QStringList logged;  // the log window keeps only its last lines
  QObject::connect(core.get(), &NuntioCore::logAdded, [&](const QString &l) { logged << l; });
  const QString payload = QString(200, 'x');
  qint64 heldMost = 0;
  int toOther = 0;
  const auto droppedSoFar = [&]() -> qint64 {
    for (const auto &c : core->connections())
      if (c->name == "Tessera01") return c->droppedForSlowness;
    return 0;
  };
  // Messages of 300 bytes until the kernel's buffers and the cap are full and 1,000 were dropped.
  QElapsedTimer flooding;
  flooding.start();
  while (droppedSoFar() < 1000 && held() >= 0 && flooding.elapsed() < 30000) {
    for (int i = 0; i < 50; ++i) sender.send("Crd", "Tessera01", payload);
    sender.send("Show", "Visoro02", QString::number(++toOther));
    spin(2);
    heldMost = std::max(heldMost, held());
  }
  sender.send("Show", "Visoro02", "after");
  ASSERT_TRUE(waitFor([&] { return other.got.join('|').contains("after"); }));
  EXPECT_GE(held(), 0) << "the receiver was closed";
  EXPECT_LE(heldMost, s.maxQueuedBytes);
  EXPECT_EQ(
      logged.filter("Slow consumer Tessera01 (127.0.0.1): more than 65536 bytes waiting, messages to it dropped").size(),
      1);  // the rest are counted
  EXPECT_GE(droppedSoFar(), 1000);
  int numbered = 0;
  for (const QString &m : other.got) numbered += m.startsWith("Show^Visoro02^Kassa01^") ? 1 : 0;
  EXPECT_EQ(numbered, toOther + 1);
  // The name stays with its holder: nobody else logs in with it.
  Peer taker(core->serverPort(), "Tessera01");
  ASSERT_TRUE(waitFor([&] { return taker.sock.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(taker.got.value(0).contains("LoginRefused^name in use")) << taker.got.value(0).toStdString();
}

// A freed name is kept for the address it was last used from for a few
// seconds: the program reconnects before anyone elsewhere can take it.
TEST_F(Bus, AFreedNameIsKeptForItsAddressAWhile) {
  NuntioSettings s = singleOnAnyPort();
  s.nameGraceSeconds = 2;
  startCore(s);
  Peer *tessera = &join("Tessera01");
  tessera->sock.abort();
  ASSERT_TRUE(waitFor([&] { return core->connections().empty(); }));
  Peer elsewhere(core->serverPort(), "tessera01", QHostAddress("127.0.0.2"));
  ASSERT_TRUE(waitFor([&] { return elsewhere.sock.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(elsewhere.got.value(0).contains("LoginRefused^the name is kept for 127.0.0.1 for 2 s"))
      << elsewhere.got.value(0).toStdString();
  tessera = &join("Tessera01");  // the program itself, from its address, at once
  EXPECT_EQ(tessera->sock.state(), QAbstractSocket::ConnectedState);
  tessera->sock.abort();
  ASSERT_TRUE(waitFor([&] { return core->connections().empty(); }));
  spin(2300);  // after the grace the name is anyone's again
  Peer later(core->serverPort(), "Tessera01", QHostAddress("127.0.0.2"));
  ASSERT_TRUE(waitFor([&] { return !core->connections().empty() && core->connections()[0]->loggedIn; }));
}

// A sender faster than the server is held back by TCP: the server reads no
// more of its input than the read-ahead before handling it, and handles all
// of it in the end.
TEST_F(Bus, AFastSenderDoesNotFillTheServersMemory) {
  Peer &receiver = join("Visoro01");
  Peer &flooder = join("Kassa01");
  const auto unreadAtServer = [&]() -> qsizetype {
    for (const auto &c : core->connections())
      if (c->name == "Kassa01") return c->unread.size();
    return -1;
  };
  // Short lines that route nowhere: the server handles 64 a turn, far fewer
  // bytes than arrive in one.
  const QByteArray junk = QByteArray("AAAA\r\n").repeated(200000);
  flooder.sock.write(junk);
  flooder.send("Show", "Visoro01", "OK^end^");
  qsizetype most = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        most = std::max(most, unreadAtServer());
        return !receiver.got.isEmpty();
      },
      30000));
  EXPECT_EQ(receiver.got.value(0), "Show^Visoro01^Kassa01^-^0^OK^end^^");
  EXPECT_LE(most, NuntioCore::kReadAhead);
}

// A receiver that stops reading and reads again gets each sender's lines in
// the order sent: those written straight to its socket and those that waited
// behind them in the server's buffer. What did not fit was dropped, counted.
TEST_F(Bus, ASlowReceiverGetsEachSendersLinesInOrder) {
  NuntioSettings s = singleOnAnyPort();
  s.maxQueuedBytes = 128 * 1024;
  startCore(s);
  Peer &slow = join("Visoro01");
  Peer &first = join("Kassa01");
  Peer &second = join("Kassa02");
  const auto atServer = [&]() -> const NuntioCore::Connection * {
    for (const auto &c : core->connections())
      if (c->name == "Visoro01") return c.get();
    return nullptr;
  };
  slow.sock.setReadBufferSize(1);  // stops reading
  const QString payload(150, 'x');
  int sent = 0;
  const auto sendRound = [&] {
    for (int i = 0; i < 20; ++i, ++sent) {
      first.send("Show", "Visoro01", QString("A%1^").arg(sent) + payload);
      second.send("Show", "Visoro01", QString("B%1^").arg(sent) + payload);
    }
    spin(1);
  };
  QElapsedTimer flooding;  // the kernel's buffers take some megabytes first
  flooding.start();
  while (atServer()->droppedForSlowness < 200 && flooding.elapsed() < 30000) sendRound();
  ASSERT_GT(atServer()->socket->bytesToWrite(), 0) << "nothing waited in the server's buffer";
  ASSERT_GE(atServer()->droppedForSlowness, 200);
  slow.sock.setReadBufferSize(0);  // reads again
  // More while what waited drains: some lines find room in the kernel's
  // buffer while others still wait in the server's.
  for (int round = 0; round < 100; ++round) sendRound();
  // Every line is received or was dropped (counted).
  EXPECT_TRUE(waitFor([&] { return slow.got.size() + atServer()->droppedForSlowness == 2 * sent; }, 20000))
      << slow.got.size() << " received, " << atServer()->droppedForSlowness << " dropped of " << 2 * sent;
  int last[2] = {-1, -1};
  for (const QString &m : slow.got) {
    const QString item = m.section('^', 5, 5);
    const int who = item.startsWith('A') ? 0 : 1, n = item.mid(1).toInt();
    EXPECT_GT(n, last[who]) << item.toStdString() << " after " << last[who];
    last[who] = n;
  }
}

// However the Base64 of a line is written, the receiver gets the line the
// server made of the text it checked, and decodes the same text.
TEST_F(Bus, ALinePassedOnIsTheTextTheServerChecked) {
  QTcpSocket receiver;  // reads the raw lines
  receiver.connectToHost(QHostAddress::LocalHost, core->serverPort());
  ASSERT_TRUE(receiver.waitForConnected(3000));
  QByteArray raw;
  QObject::connect(&receiver, &QTcpSocket::readyRead, [&] { raw += receiver.readAll(); });
  receiver.write(WireCodec().encode(BuildMessage("Moi", "-", "Visoro01", "-", "0", "KRUVE")) + "\r\n");
  ASSERT_TRUE(waitFor([&] { return core->connections().size() == 1 && core->connections()[0]->loggedIn; }));
  Peer &sender = join("Tessera01");
  const QString text = "Show^Visoro01^Tessera01^-^0^OK^ab^";  // 34 bytes: Base64 with padding
  const QByteArray canonical = sender.codec.encode(text);
  ASSERT_TRUE(canonical.endsWith("="));
  QByteArray nonCanonical = canonical;  // the unused low bits of the last character set
  const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const qsizetype lastChar = nonCanonical.indexOf('=') - 1;
  nonCanonical[lastChar] = alphabet[(std::strchr(alphabet, nonCanonical[lastChar]) - alphabet) | 0x0f];
  const QByteArray lines[] = {canonical + "\r\n", QByteArray(canonical).replace("=", "") + "\n", nonCanonical + "\r\r\n",
                              canonical.left(7) + "\b" + canonical.mid(6) + "\r\n"};
  for (const QByteArray &line : lines) {
    sender.sock.write(line.left(5));  // split across reads
    sender.sock.flush();
    spin(20);
    sender.sock.write(line.mid(5));
  }
  const QByteArray expected = "Login:\r\n" + (canonical + "\r\n").repeated(4);
  ASSERT_TRUE(waitFor([&] { return raw.size() >= expected.size(); })) << raw.toStdString();
  EXPECT_EQ(raw, expected);
}

TEST(NuntioSettingsRead, ListenAddressAndQueueCap) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  NuntioSettings d = NuntioSettings::read(ini);
  EXPECT_TRUE(d.listenAddress.isEmpty());  // every interface
  EXPECT_EQ(d.maxQueuedBytes, 4 * 1024 * 1024);
  ini.writeString("MessageSrv", "ListenAddress", "127.0.0.1");
  ini.writeString("MessageSrv", "MaxQueuedKB", "512");
  const NuntioSettings s = NuntioSettings::read(ini);
  EXPECT_EQ(s.listenAddress, "127.0.0.1");
  EXPECT_EQ(s.maxQueuedBytes, 512 * 1024);

  NuntioSettings any = s;
  any.port = 0;
  NuntioCore onLoopback(any, WireCodec::defaultPassPhrase());
  ASSERT_TRUE(onLoopback.start());
  QTcpSocket viaLoopback;
  viaLoopback.connectToHost(QHostAddress::LocalHost, onLoopback.serverPort());
  EXPECT_TRUE(viaLoopback.waitForConnected(3000));
  // Another address of this machine is not listened on.
  for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
    if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol) continue;
    QTcpSocket elsewhere;
    elsewhere.connectToHost(a, onLoopback.serverPort());
    EXPECT_FALSE(elsewhere.waitForConnected(3000)) << a.toString().toStdString();
    break;
  }

  NuntioSettings bad = any;
  bad.listenAddress = "not-an-address";
  NuntioCore refused(bad, WireCodec::defaultPassPhrase());
  EXPECT_FALSE(refused.start());
  EXPECT_TRUE(refused.listenError().contains("not-an-address")) << refused.listenError().toStdString();
}

// The limits, the lists and TLS as the settings file gives them: a missing key
// is the same default as a settings struct made by hand, a value that is no
// number keeps it, and no limit falls below one.
TEST(NuntioSettingsRead, LimitsListsAndTls) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  const NuntioSettings byHand;
  const struct {
    const char *key;
    int NuntioSettings::*field;
  } limits[] = {{"MaxConnections", &NuntioSettings::maxConnections},
                {"MaxConnectionsPerAddress", &NuntioSettings::maxConnectionsPerAddress},
                {"MaxPendingConnections", &NuntioSettings::maxPending},
                {"MaxPendingPerAddress", &NuntioSettings::maxPendingPerAddress},
                {"LoginTimeout", &NuntioSettings::loginTimeoutSeconds}};
  const struct {
    const char *text;
    int expected;  // -1: the default
  } values[] = {{nullptr, -1}, {"7", 7}, {" 12 ", 12}, {"paljon", -1}, {"0", 1}, {"-3", 1}};
  for (const auto &v : values) {
    for (const auto &l : limits) {
      if (v.text) ini.writeString("MessageSrv", l.key, v.text);
    }
    const NuntioSettings s = NuntioSettings::read(ini);
    for (const auto &l : limits)
      EXPECT_EQ(s.*l.field, v.expected < 0 ? byHand.*l.field : v.expected) << l.key << "=" << (v.text ? v.text : "(none)");
  }

  const NuntioSettings none = NuntioSettings::read(ini);
  EXPECT_TRUE(none.chainedServers.isEmpty());
  EXPECT_FALSE(none.tls.on);
  EXPECT_FALSE(none.commandSenders.allows("Kassa01"));
  ini.writeString("MessageSrv", "ChainedServers", " Nuntio02@192.0.2.10, Nuntio03@192.0.2.11 ");
  ini.writeString("MessageSrv", "NameAddresses", "Tessera01@192.0.2.5");
  ini.writeString("MessageSrv", "CommandSenders", "Kassa01, Tillo*");
  ini.writeString("MessageSrv", "Tls", "yes");
  ini.writeString("MessageSrv", "TlsCertificate", " /etc/porvali/nuntio.pem ");
  ini.writeString("MessageSrv", "TlsKey", "/etc/porvali/nuntio-key.pem");
  ini.writeString("MessageSrv", "TlsCaFile", "/etc/porvali/ca.pem");
  const NuntioSettings s = NuntioSettings::read(ini);
  ASSERT_EQ(s.chainedServers.size(), 2);
  EXPECT_EQ(s.chainedServers[1].name, "Nuntio03");
  EXPECT_EQ(s.chainedServers[1].address, "192.0.2.11");
  ASSERT_EQ(s.nameAddresses.size(), 1);
  EXPECT_EQ(s.nameAddresses[0].address, "192.0.2.5");
  EXPECT_TRUE(s.commandSenders.allows("kassa01"));
  EXPECT_TRUE(s.commandSenders.allows("Tillo02"));
  EXPECT_FALSE(s.commandSenders.allows("Kassa02"));
  EXPECT_TRUE(s.tls.on);
  EXPECT_EQ(s.tls.certificateFile, "/etc/porvali/nuntio.pem");
  EXPECT_EQ(s.tls.keyFile, "/etc/porvali/nuntio-key.pem");
  EXPECT_EQ(s.tls.caFile, "/etc/porvali/ca.pem");
  ini.writeString("MessageSrv", "Tls", "1");  // only YES turns it on
  EXPECT_FALSE(NuntioSettings::read(ini).tls.on);
}

#ifdef Q_OS_LINUX
// The port that systemd holds (porvali-nuntio.socket): the server takes the
// socket it is given, whatever port its settings name, and clients log in
// there.
TEST(NuntioSocket, TakesTheListeningSocketItIsGiven) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 16), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  const quint16 held = ntohs(addr.sin_port);

  NuntioCore core(singleOnAnyPort(), WireCodec::defaultPassPhrase());
  core.setInheritedSocket(fd);
  ASSERT_TRUE(core.start());
  EXPECT_EQ(core.serverPort(), held);
  Peer tessera(held, "Tessera01");
  EXPECT_TRUE(waitFor([&] { return tessera.greeted && core.connections().size() == 1; }));
  core.stop();
}

// Variables meant for another process, or no listening socket at fd 3: none.
TEST(NuntioSocket, OnlyASocketPassedToThisProcess) {
  struct Case {
    QByteArray pid, fds;
  };
  const QByteArray own = QByteArray::number(::getpid());
  const Case cases[] = {{QByteArray::number(::getpid() + 1), "1"}, {own, "0"}, {"", "1"}, {own, "x"}};
  for (const Case &c : cases) {
    qputenv("LISTEN_PID", c.pid);
    qputenv("LISTEN_FDS", c.fds);
    EXPECT_EQ(SystemdListenSocket(), -1) << c.pid.constData() << " " << c.fds.constData();
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("LISTEN_PID"));
  }
}
#endif
