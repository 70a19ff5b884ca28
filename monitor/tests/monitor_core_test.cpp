// The monitor's core (the bus connection, the lists and the message log; no
// widgets), and the program without its window.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "fakebus.h"
#include "ini.h"
#include "monitorcore.h"
#include "testsupport.h"
#include "windowmsg.h"

using namespace porvali;
using porvali::test::FakeBusServer;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

MonitorSettings on(quint16 port) {
  MonitorSettings s;
  s.use = true;
  s.port = port;
  return s;
}

// srv must stay declared before core, which takes the server's port while it is being built. Each
// test gets a fresh pair and is not connected until it calls connectAs().
struct Monitor : ::testing::Test {
  FakeBusServer srv;
  MonitorCore core{on(srv.port()), WireCodec::defaultPassPhrase()};
  // Returns once the server has received the login, so answers sent after it have a connection to
  // travel on.
  void connectAs(const QString &name) {
    core.connectBus(name);
    ASSERT_TRUE(waitFor([&] { return srv.received.contains("Moi^-^" + name + "^-^0^KRUVE^"); }));
  }
  // An answer as the server sends it to the monitor.
  void answer(const QString &kind, const QString &data) {
    // Addressed to "Snoopra" even when the test logged in under another name; handleMessage() does
    // not look at the receiver.
    srv.send(BuildMessage(kind, "Snoopra", "Nuntio01", "-", "0", data));
  }
};

}  // namespace

TEST(MonitorCore, KytkeDoesNothingWithTheBusOff) {
  FakeBusServer srv;
  MonitorSettings s = on(srv.port());
  s.use = false;
  MonitorCore core(s, WireCodec::defaultPassPhrase());
  core.connectBus("Snoopra");
  // A request made without a connection must not open one either.
  core.requestConnections();
  // That nothing connects can be shown just by giving it time to happen.
  spin(200);
  EXPECT_EQ(srv.peer, nullptr);
  EXPECT_FALSE(core.client().pingTimer().isActive());
}

TEST(MonitorSettings, ReadsPortNotServerPort) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  // An empty file: the bus is off and the port is the default.
  EXPECT_FALSE(MonitorSettings::read(ini).use);
  EXPECT_EQ(MonitorSettings::read(ini).port, 40201);
  ini.writeString("MessageSrv", "Use", "YES");
  // The two ports differ, so reading the wrong key would show in the result.
  ini.writeString("MessageSrv", "ServerPort", "1111");
  ini.writeString("MessageSrv", "Port", "2222");
  ini.writeString("MessageSrv", "ServerAddress", "10.1.2.3");
  const MonitorSettings s = MonitorSettings::read(ini);
  EXPECT_TRUE(s.use);
  EXPECT_EQ(s.port, 2222);
  EXPECT_EQ(s.serverAddress, "10.1.2.3");
}

// "SnoopraB" is not the default name, so this also shows that the name given to connectBus()
// replaces the one set in the constructor.
TEST_F(Monitor, KytkeLogsInUnderTheNameBoxAndKeepsAliveEvery180Seconds) {
  connectAs("SnoopraB");
  EXPECT_TRUE(core.messageLog().contains("Rcv: Login:"));
  EXPECT_TRUE(core.messageLog().contains("Snd: Moi^-^SnoopraB^-^0^KRUVE^"));
  EXPECT_TRUE(core.client().pingTimer().isActive());
  EXPECT_EQ(core.client().pingTimer().interval(), 180000);
  answer("Show", "OK^x^");
  // The data "OK^x^" ends in a caret of its own and the message adds another, hence the two at the
  // end.
  ASSERT_TRUE(waitFor([&] { return core.messageLog().contains("Rcv: Show^Snoopra^Nuntio01^-^0^OK^x^^"); }));
  EXPECT_EQ(core.client().pingTimer().interval(), 180000);  // restarted, same fixed interval
  EXPECT_TRUE(core.client().pingTimer().isActive());
}

// A name needs a leading "<" or "--". "<->" names "-", while in "-- -->Nuntio02" the text between
// the marks is one space, which trims to nothing.
TEST(ServerNameOf, ConnectionListLines) {
  const struct {
    const char *line, *name;
  } cases[] = {
      {"<Tessera01> 127.0.0.1:50123", "Tessera01"},
      {"<MasterSrv> 10.0.0.5:40201", "MasterSrv"},
      {"<-> 127.0.0.1:50124", "-"},
      {"-- Visoro02-->Nuntio02", "Visoro02"},
      {"--Pontex01-->Nuntio03", "Pontex01"},
      {"-- -->Nuntio02", ""},
      {"<> 127.0.0.1:1", ""},
      {"Tessera01 127.0.0.1", ""},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(serverNameOf(c.line), c.name) << c.line;
}

TEST_F(Monitor, YhteydetFillsTheConnectionListAndTo) {
  connectAs("Snoopra");
  // Puts an old entry in the list, so the clearing below has something to remove.
  answer("Server", "<Old> 1.2.3.4:5");
  ASSERT_TRUE(waitFor([&] { return core.connections().size() == 1; }));

  core.requestConnections();
  // No wait is needed: requestConnections() clears both lists before it returns, and no answer can
  // be handled until the event loop runs.
  EXPECT_TRUE(core.connections().isEmpty());  // cleared before the request goes out
  EXPECT_TRUE(core.serverNames().isEmpty());
  ASSERT_TRUE(waitFor([&] { return srv.received.contains("Server^-^Snoopra^-^0^ListConnections^"); }));
  const QStringList lines = {"<Snoopra> 127.0.0.1:50001", "<Nuntio02> 127.0.0.1:50002", "<MasterSrv> 10.0.0.1:40201",
                             "-- Visoro02-->Nuntio02", "-- -->Nuntio02"};
  for (const QString &l : lines) answer("Server", l);
  ASSERT_TRUE(waitFor([&] { return core.connections().size() == lines.size(); }));
  EXPECT_EQ(core.connections(), lines);
  // Five lines but four names: "-- -->Nuntio02" is kept as a connection and gives no name to
  // choose.
  EXPECT_EQ(core.serverNames(), QStringList({"Snoopra", "Nuntio02", "MasterSrv", "Visoro02"}));

  answer("Server", "ListConnections");  // a copy of a list request clears the list
  ASSERT_TRUE(waitFor([&] { return core.connections().isEmpty(); }));
}

TEST_F(Monitor, LogCommandsGoToTheChosenServer) {
  connectAs("Snoopra");
  core.requestLog("Tessera01");
  core.logOn("Nuntio01");
  core.logOff("Nuntio01");
  core.clearRemoteLog("Tessera01");
  // The login and the four commands; mid(1) below skips the login.
  ASSERT_TRUE(waitFor([&] { return srv.received.size() == 5; }));
  EXPECT_EQ(srv.received.mid(1),
            QStringList({"Log^Tessera01^Snoopra^-^0^Get^GetLog^", "Log^Nuntio01^Snoopra^-^0^On^ShowLog^",
                         "Log^Nuntio01^Snoopra^-^0^Off^ShowLog^", "Log^Tessera01^Snoopra^-^0^Clear^ClearLog^"}));
}

TEST_F(Monitor, CollectedLogIsShownWithCaretsBack) {
  connectAs("Snoopra");
  // A leftover from before the request, which must not end up in the new collection.
  answer("Log", "stale line");
  ASSERT_TRUE(waitFor([&] { return core.collectedLog().size() == 1; }));
  core.requestLog("Tessera01");
  EXPECT_TRUE(core.collectedLog().isEmpty());  // a new request starts a new collection

  answer("Log", "12:00:01 Self > Waiting for clients...");
  // Unmasked, the carets inside the line would be taken for field separators of the message
  // carrying it.
  answer("Log", maskCaret("12:00:02 Tessera01 > Crd^Pontex01^Tessera01^-^0^ANS"));
  answer("Server", "<Tessera01> 127.0.0.1:50002");  // not part of the log
  // Messages on one connection are handled in order, so once this last one is in the list, both
  // log lines before it have been dealt with.
  ASSERT_TRUE(waitFor([&] { return core.connections().size() == 1; }));
  ASSERT_EQ(core.collectedLog().size(), 2);
  EXPECT_FALSE(core.collectedLog()[1].contains('^'));  // still masked while collected

  core.showCollectedLog();
  EXPECT_EQ(core.messageLog(),
            QStringList({"12:00:01 Self > Waiting for clients...", "12:00:02 Tessera01 > Crd^Pontex01^Tessera01^-^0^ANS"}));
}

TEST_F(Monitor, ShortMessagesAreOnlyLogged) {
  connectAs("Snoopra");
  srv.send("Server^Snoopra^Nuntio01^-^0");  // five fields
  srv.send("Log^Snoopra^Nuntio01^-^0");
  // Cannot be decoded, and must neither end the connection nor stop the messages after it.
  srv.sendPlain("!!not base64!!");
  // A valid message as an end mark: when it has arrived, the three bad ones have been handled.
  answer("Server", "<X> 1.1.1.1:1");
  ASSERT_TRUE(waitFor([&] { return core.connections().size() == 1; }));
  EXPECT_TRUE(core.collectedLog().isEmpty());
  EXPECT_TRUE(core.messageLog().contains("Rcv: Server^Snoopra^Nuntio01^-^0"));
  EXPECT_TRUE(core.client().isConnected());
}

TEST(MonitorLog, KeepsTheWindowRule) {
  // No server is needed, since log() works without a connection.
  MonitorCore core(MonitorSettings{}, WireCodec::defaultPassPhrase());
  for (int i = 0; i < 402; ++i) core.log(QStringLiteral("line %1").arg(i));
  EXPECT_EQ(core.messageLog().size(), 352);  // 401 lines held, 50 dropped before the 402nd
  EXPECT_EQ(core.messageLog().first(), "line 50");
  // Control characters are stored as their codes in brackets, so one entry stays one line in the
  // view.
  core.log(QString("a") + QChar(13) + QChar(10) + "b");
  EXPECT_EQ(core.messageLog().last(), "a[13][10]b");
}

// The program itself: headless it connects at once under "Snoopra" and prints
// its log; the close message ends it.
TEST(SnoopraProgram, HeadlessConnectsAndStopsOnTheCloseMessage) {
  // The caption is how the program is found. A monitor already running would hold it and would get
  // the close message meant for this one.
  if (WindowExists(MonitorCore::kCaption)) GTEST_SKIP() << "a monitor already runs here";
  FakeBusServer srv;
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  ini.writeString("MessageSrv", "Use", "Yes");
  ini.writeString("MessageSrv", "Port", QString::number(srv.port()));
  QProcess snoopra;
  snoopra.start(SNOOPRA_EXE, {"--headless", "--home", dir.path()});
  ASSERT_TRUE(snoopra.waitForStarted());
  ASSERT_TRUE(waitFor([&] { return srv.received.contains("Moi^-^Snoopra^-^0^KRUVE^"); }));
  // The message is posted by caption, so the program must have it registered before Close is sent.
  ASSERT_TRUE(waitFor([&] { return WindowExists(MonitorCore::kCaption); }));
  EXPECT_TRUE(PostWindowMessage(MonitorCore::kCaption, WindowMsg::Close));
  ASSERT_TRUE(waitFor([&] { return snoopra.state() == QProcess::NotRunning; }));
  EXPECT_EQ(snoopra.exitCode(), 0);
  const QString out = QString::fromUtf8(snoopra.readAllStandardOutput());
  // The settings have no passphrase, so the warning is logged. It comes first because main
  // connects the output before logging it, and the bus is connected later.
  EXPECT_TRUE(out.startsWith(kDefaultPassPhraseWarning)) << out.toStdString();
  // Greeting and answer on adjacent lines show that nothing else was logged between them.
  EXPECT_TRUE(out.contains("Rcv: Login:\nSnd: Moi^-^Snoopra^-^0^KRUVE^")) << out.toStdString();
}
