// The monitor against the real message server: a master with a chained
// client-mode server below it.
#include <gtest/gtest.h>

#include "busmessage.h"
#include "monitorcore.h"
#include "nuntiocore.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::waitFor;

namespace {

struct Chained : ::testing::Test {
  std::unique_ptr<NuntioCore> master, lower;
  WireCodec codec;
  std::unique_ptr<TMsgClient> visoro;  // a program on the chained server

  void SetUp() override {
    NuntioSettings m;
    m.port = 0;
    m.mode = NuntioSettings::Master;
    m.chainedServers = NuntioSettings::parseChainedServers("Nuntio02@127.0.0.1");
    master = std::make_unique<NuntioCore>(m, WireCodec::defaultPassPhrase());
    ASSERT_TRUE(master->start());
    NuntioSettings c;
    c.port = 0;
    c.mode = NuntioSettings::Client;
    c.use = true;
    c.serverNo = "02";
    c.masterAddress = "127.0.0.1";
    c.masterPort = QString::number(master->serverPort());
    lower = std::make_unique<NuntioCore>(c, WireCodec::defaultPassPhrase());
    ASSERT_TRUE(lower->start());
    visoro = std::make_unique<TMsgClient>(codec);
    visoro->Configure("Visoro02", "127.0.0.1", lower->serverPort(), true, 180);
    visoro->Connect();
    ASSERT_TRUE(waitFor([&] { return master->remoteNames().size() == 1; }));
  }

  MonitorSettings toMaster() const {
    MonitorSettings s;
    s.use = true;
    s.port = master->serverPort();
    return s;
  }
};

}  // namespace

TEST_F(Chained, YhteydetListsLocalAndChainedNames) {
  MonitorCore monitor(toMaster(), WireCodec::defaultPassPhrase());
  monitor.connectBus("Snoopra");
  ASSERT_TRUE(waitFor([&] { return master->connections().size() == 2 && master->connections()[1]->name == "Snoopra"; }));
  monitor.requestConnections();
  ASSERT_TRUE(waitFor([&] { return monitor.connections().size() == 3; }));
  EXPECT_TRUE(monitor.connections()[0].startsWith("<Nuntio02> 127.0.0.1:"));
  EXPECT_TRUE(monitor.connections()[1].startsWith("<Snoopra> 127.0.0.1:"));
  EXPECT_EQ(monitor.connections()[2], "-- Visoro02-->Nuntio02");
  EXPECT_EQ(monitor.serverNames(), QStringList({"Nuntio02", "Snoopra", "Visoro02"}));
}

TEST_F(Chained, MonitorSeesRoutedTrafficAndCollectsTheChainedServersLog) {
  MonitorCore monitor(toMaster(), WireCodec::defaultPassPhrase());
  monitor.connectBus("Snoopra");
  ASSERT_TRUE(waitFor([&] { return master->connections().size() == 2; }));

  monitor.logOn("Nuntio02");  // the chained server starts keeping a log
  ASSERT_TRUE(waitFor([&] { return lower->showMessages; }));
  visoro->Send(BuildMessage("Show", "Visoro02", "Visoro02", "-", "0", "OK^Itse^"));
  ASSERT_TRUE(waitFor([&] { return lower->logLines().size() >= 2; }));

  monitor.requestLog("Nuntio02");
  // The chained server's last answer line is its own record of the request.
  ASSERT_TRUE(
      waitFor([&] { return !monitor.collectedLog().isEmpty() && monitor.collectedLog().last().contains("GetLog"); }));
  // The copy of the monitor's own request is not part of the answer.
  EXPECT_FALSE(monitor.collectedLog().contains("Get"));
  EXPECT_TRUE(monitor.messageLog().contains("Rcv: Log^Nuntio02^Snoopra^-^0^Get^GetLog^"));
  // Each line arrives with its "^" masked; "Näytä logi" turns them back.
  const QString collected = monitor.collectedLog().join('\n');
  EXPECT_TRUE(collected.contains(maskCaret("Show^Visoro02^Visoro02^-^0^OK^Itse^")));
  monitor.showCollectedLog();
  EXPECT_TRUE(monitor.messageLog().join('\n').contains("Show^Visoro02^Visoro02^-^0^OK^Itse^"));
}

TEST_F(Chained, OnlyASnoopraNameGetsCopies) {
  MonitorCore copies(toMaster(), WireCodec::defaultPassPhrase());
  MonitorCore plain(toMaster(), WireCodec::defaultPassPhrase());
  copies.connectBus("Snoopra2");
  plain.connectBus("Valvoja");
  ASSERT_TRUE(waitFor([&] { return master->connections().size() == 3 && master->connections()[2]->name != "-"; }));

  // Unknown below, so it goes up to the master, which copies it to monitors only.
  visoro->Send(BuildMessage("Show", "Nobody", "Visoro02", "-", "0", "OK^Kopio^"));
  ASSERT_TRUE(waitFor([&] { return copies.messageLog().join('\n').contains("OK^Kopio^"); }));
  // A message addressed to the plain name reaches it, and the monitor sees that too;
  // it was sent after the first, so by now the first would have arrived as well.
  visoro->Send(BuildMessage("Show", "Valvoja", "Visoro02", "-", "0", "OK^Suora^"));
  ASSERT_TRUE(waitFor([&] { return plain.messageLog().join('\n').contains("OK^Suora^"); }));
  ASSERT_TRUE(waitFor([&] { return copies.messageLog().join('\n').contains("OK^Suora^"); }));
  EXPECT_FALSE(plain.messageLog().join('\n').contains("Kopio"));
}
