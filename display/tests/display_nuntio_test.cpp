// The display behind the real message server: a card server's "Show" reaches it.
#include <gtest/gtest.h>

#include "busmessage.h"
#include "displaycore.h"
#include "nuntiocore.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::waitFor;

// Runs server, display and card client in one process over real local connections.
TEST(DisplayOnTheBus, ShowFromACardServerThroughNuntio) {
  NuntioSettings ns;
  // Port 0 lets the system pick a free port, which serverPort() gives after the start.
  ns.port = 0;
  NuntioCore nuntio(ns, WireCodec::defaultPassPhrase());
  ASSERT_TRUE(nuntio.start());

  DisplaySettings s;
  // With the queue on, the placeholder would hold the name back for ten seconds.
  s.showAll = false;
  s.number = "03";
  s.use = true;
  s.port = nuntio.serverPort();
  DisplayCore display(s, WireCodec::defaultPassPhrase());
  display.start();

  WireCodec codec;
  TMsgClient tessera(codec);
  tessera.Configure("Tessera01", "127.0.0.1", nuntio.serverPort(), true, 180);
  tessera.Connect();
  // Both clients must be known by name before anything is sent, or the message could find no
  // receiver.
  ASSERT_TRUE(waitFor([&] {
    QStringList names;
    for (const auto &c : nuntio.connections()) names << c->name;
    return names.contains("Visoro03") && names.contains("Tessera01");
  }));

  // The message for the other display goes first, so a wrongly routed copy would be logged before
  // Anna appears.
  tessera.Send(BuildMessage("Show", "Visoro01", "Tessera01", "-", "0", "OK^Väärä näyttö^^^"));
  tessera.Send(BuildMessage("Show", "Visoro03", "Tessera01", "-", "0", "OK^Anna Asiakas^Yritys Oy^^"));
  ASSERT_TRUE(waitFor([&] { return display.name().text == "Anna Asiakas"; }));
  EXPECT_EQ(display.secondLine().text, "Yritys Oy");
  EXPECT_FALSE(display.remark().visible);
  EXPECT_FALSE(display.logLines().join('\n').contains("Väärä"));  // addressed to another display
}
