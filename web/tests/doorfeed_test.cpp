// The door messages of the bus: what the card server sends and what the live
// view and the health page make of it.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "clock.h"
#include "doorfeed.h"

using namespace porvali;
using namespace porvali::web;

namespace {

// Makes a card message as the card server would send it. An accepted card goes out with decision
// code 0 and flag 1 whatever `code` says, so `code` matters for refusals only.
BusMessage cardMessage(const QString &node, bool accepted, const QString &time,
                       const QString &holder = QStringLiteral("Aalto Aino"),
                       const QString &sender = QStringLiteral("Tessera1"), const QString &code = QStringLiteral("3")) {
  // The fields are known by their place alone, so this order has to stay the one DoorFeed::take
  // reads. A raw caret in the holder's name would split it in two and push the place and the time
  // along, which is why it goes through maskCaret.
  const QString data = QStringList{QStringLiteral("Card"),
                                   node,
                                   accepted ? QStringLiteral("0") : code,
                                   accepted ? QStringLiteral("1") : QStringLiteral("0"),
                                   accepted ? QStringLiteral("OK") : QStringLiteral("Kortti vanhentunut"),
                                   QStringLiteral("XXXX/0001"),
                                   maskCaret(holder),
                                   QStringLiteral("01"),
                                   QStringLiteral("Uimahalli"),
                                   time}
                           .join('^') +
                       '^';
  // The text is built and parsed again, so the feed gets what a receiver on the bus would have,
  // not a hand-made object.
  return BusMessage::parse(BuildMessage(QStringLiteral("Door"), QStringLiteral("Portivo01"), sender, QStringLiteral("-"),
                                        QStringLiteral("0"), data));
}

// The events of the tests happen on one morning.
struct DoorFeedTest : ::testing::Test {
  // At 10:45 the events of 10:00 to 10:40 are near enough to now to be taken. The clock is shared
  // by the whole test program, so the destructor gives it back.
  DoorFeedTest() { Clock::setFixed(QDateTime(QDate(2027, 1, 4), QTime(10, 45))); }
  ~DoorFeedTest() override { Clock::reset(); }
  // Without a second argument no door is checked, so both 1A and 1B are taken here.
  DoorFeed feed{BusNameList({QStringLiteral("Tessera1")})};
};

TEST_F(DoorFeedTest, CardEventsAreKeptPerNodeNewestFirst) {
  int signalled = 0;
  // With a lambda and no receiver object the call is direct: the count has already grown when take
  // returns.
  QObject::connect(&feed, &DoorFeed::event, [&](const DoorEvent &) { ++signalled; });
  ASSERT_TRUE(feed.take(cardMessage("1A", true, "2027-01-04T10:00:00", "Mäki^Matti")));
  ASSERT_TRUE(feed.take(cardMessage("1A", false, "2027-01-04T10:30:00")));
  ASSERT_TRUE(feed.take(cardMessage("1B", true, "2027-01-04T10:40:00")));
  EXPECT_EQ(signalled, 3);
  const QJsonObject snap = feed.snapshot();
  const QJsonArray nodes = snap["nodes"].toArray();
  ASSERT_EQ(nodes.size(), 2);
  // Two of the three events belong to 1A. The refusal of 10:30 comes before the entry of 10:00, so
  // index 0 is the refused one.
  const QJsonArray events = nodes[0]["events"].toArray();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0]["decision"].toString(), "Kortti vanhentunut");
  EXPECT_FALSE(events[0]["accepted"].toBool());
  EXPECT_EQ(events[1]["holder"].toString(), "Mäki^Matti");  // a caret in a name does not shift the fields
  EXPECT_EQ(events[1]["server"].toString(), "Tessera1");
}

TEST_F(DoorFeedTest, HealthCountsTheLastHourAndRefusalsByReason) {
  feed.take(cardMessage("1A", true, "2027-01-04T08:00:00"));  // more than an hour before
  feed.take(cardMessage("1A", true, "2027-01-04T09:30:00"));
  feed.take(cardMessage("1A", false, "2027-01-04T09:45:00"));
  // The time given here rules, not the fixed clock. Counted back from 10:00 the hour begins at
  // 9:00, which leaves out 8:00 and keeps 9:30 and 9:45; counted from the clock's 10:45, the event
  // of 9:30 would be out as well.
  const auto h = feed.health(QStringLiteral("1A"), QDateTime(QDate(2027, 1, 4), QTime(10, 0)));
  EXPECT_EQ(h.answers, 2);
  EXPECT_EQ(h.refusals, 1);
  EXPECT_EQ(h.lastHeard, QDateTime(QDate(2027, 1, 4), QTime(9, 45)));
  EXPECT_EQ(feed.refusalsOn(QDate(2027, 1, 4)).value(QStringLiteral("Kortti vanhentunut")), 1);
  // An unknown door gives an empty result, not an error.
  EXPECT_EQ(feed.health(QStringLiteral("9Z"), QDateTime::currentDateTime()).answers, 0);
}

TEST_F(DoorFeedTest, LineStateAndGarbageLines) {
  const BusMessage down = BusMessage::parse(
      BuildMessage("Door", "Portivo01", "Tessera1", "-", "0", "Line^Down^/dev/ttyS1 lost^"));
  ASSERT_TRUE(feed.take(down));
  // The state of a line is kept by the name of the sending server, as a Line message names no
  // door.
  EXPECT_TRUE(feed.lines().value(QStringLiteral("Tessera1")).down);
  ASSERT_TRUE(feed.take(BusMessage::parse(BuildMessage("Door", "Portivo01", "Tessera1", "-", "0", "Line^Up^ok^"))));
  EXPECT_FALSE(feed.lines().value(QStringLiteral("Tessera1")).down);
  // Messages that are not door events, or broken ones, change nothing.
  for (const QString &text : {QStringLiteral("Show^Visoro01^Tessera1^-^0^OK^x^"), QStringLiteral("Door^P^T^-^0^Card^1A^"),
                              QStringLiteral("Door^P^T^-^0^Card^1A^x^1^OK^n^h^01^U^2027-01-04T10:00:00^"),
                              QStringLiteral("Door^P^T^-^0^Card^1A^0^1^OK^n^h^01^U^eilen^"),
                              QStringLiteral("Door^P^T^-^0^Line^Maybe^"), QStringLiteral("garbage")})
    EXPECT_FALSE(feed.take(BusMessage::parse(text))) << text.toStdString();
  // Neither the two Line messages taken above nor the texts turned away may create a door.
  EXPECT_TRUE(feed.nodes().isEmpty());
}

// Door messages only from the site's card servers (any case of the name), for
// the site's doors, with a decision code and a time near now; the refused are
// counted by reason, and what is kept stays bounded however many come.
TEST_F(DoorFeedTest, ForgedAndEndlessEventsAreRefusedOrBounded) {
  // The second argument tells which doors the site has; here 1A is the only one.
  DoorFeed site(BusNameList({QStringLiteral("Tessera1")}), [](const QString &node) { return node == "1A"; });
  struct Case {
    BusMessage message;
    const char *reason;
  } cases[] = {
      {cardMessage("1A", true, "2027-01-04T10:00:00", "X", "Kassa01"), "sender"},
      {cardMessage("1A", true, "2027-01-04T10:00:00", "X", "Tessera2"), "sender"},
      {cardMessage("9Z", true, "2027-01-04T10:00:00"), "node"},
      {cardMessage("1A", true, "2026-06-01T10:00:00"), "time"},
      {cardMessage("1A", false, "2027-01-04T10:00:00", "X", "Tessera1", "100"), "code"},
      {BusMessage::parse(BuildMessage("Door", "Portivo01", "Kassa01", "-", "0", "Line^Down^forged^")), "sender"},
  };
  // The reason is printed only when a check fails; the counts below prove the right rule did the
  // refusing. Three cases fall under "sender": Kassa01, Tessera2 and the Line message from
  // Kassa01. The last shows that the sender rule covers line states too.
  for (const Case &c : cases) EXPECT_FALSE(site.take(c.message)) << c.reason;
  EXPECT_EQ(site.refused().value(QStringLiteral("sender")), 3);
  EXPECT_EQ(site.refused().value(QStringLiteral("node")), 1);
  EXPECT_EQ(site.refused().value(QStringLiteral("time")), 1);
  EXPECT_EQ(site.refused().value(QStringLiteral("code")), 1);
  EXPECT_TRUE(site.nodes().isEmpty());
  EXPECT_TRUE(site.lines().isEmpty());
  EXPECT_TRUE(site.take(cardMessage("1A", true, "2027-01-04T10:00:00", "X", "TESSERA1")));

  // Refusals are counted by code: texts made up for one code add no keys.
  for (int i = 0; i < 20000; ++i) site.take(cardMessage("1A", false, "2027-01-04T10:40:00", QString::number(i), "Tessera1"));
  // Only the holder differs among the 20000 messages; code and text stay the same, so they share
  // one key and its count goes up to 20000.
  EXPECT_EQ(site.refusalsOn(QDate(2027, 1, 4)).size(), 1);
  EXPECT_EQ(site.refusalsOn(QDate(2027, 1, 4)).value(QStringLiteral("Kortti vanhentunut")), 20000);
  const auto h = site.health(QStringLiteral("1A"), Clock::now());
  // Unlike the day's refusal count, the last hour is kept event by event, so the number of answers
  // stops at the cap however many arrive.
  EXPECT_EQ(h.answers, DoorFeed::kLastHourPerNode);
  const QJsonArray nodes = site.snapshot()[QStringLiteral("nodes")].toArray();
  ASSERT_EQ(nodes.size(), 1);
  EXPECT_EQ(nodes[0].toObject()[QStringLiteral("events")].toArray().size(), DoorFeed::kLatestPerNode);
}

// The holder's name holds a caret on purpose: a mask that ended at the first caret would leave
// half of the name in the log.
TEST(DoorFeed, TheLogNamesNoHolder) {
  const QString door = QStringLiteral("Rcv: ") + cardMessage("1A", true, "2027-01-04T10:00:00", "Mäki^Matti").text();
  const QString masked = MaskHolderInLog(door);
  EXPECT_FALSE(masked.contains(QStringLiteral("Mäki"))) << masked.toStdString();
  // The card's short number before the name and the place after it stay readable, so exactly one
  // field has been replaced.
  EXPECT_TRUE(masked.contains(QStringLiteral("^XXXX/0001^***^01^"))) << masked.toStdString();
  // Other lines as they are.
  for (const QString &line :
       {QStringLiteral("Session connected."), QStringLiteral("Rcv: Door^Portivo01^Tessera1^-^0^Line^Down^x^"),
        QStringLiteral("Rcv: Ping^Portivo01^Nuntio^-^0^")})
    EXPECT_EQ(MaskHolderInLog(line), line);
}

}  // namespace
