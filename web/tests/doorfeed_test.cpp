// The door messages of the bus: what the card server sends and what the live
// view and the health page make of it.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "doorfeed.h"

using namespace porvali;
using namespace porvali::web;

namespace {

BusMessage cardMessage(const QString &node, bool accepted, const QString &time, const QString &holder = QStringLiteral("Aalto Aino")) {
  const QString data = QStringList{QStringLiteral("Card"), node, accepted ? QStringLiteral("0") : QStringLiteral("3"),
                                   accepted ? QStringLiteral("1") : QStringLiteral("0"),
                                   accepted ? QStringLiteral("OK") : QStringLiteral("Kortti vanhentunut"),
                                   QStringLiteral("XXXX/0001"), maskCaret(holder), QStringLiteral("01"),
                                   QStringLiteral("Uimahalli"), time}
                           .join('^') + '^';
  return BusMessage::parse(BuildMessage(QStringLiteral("Door"), QStringLiteral("Portivo01"), QStringLiteral("Tessera1"),
                                   QStringLiteral("-"), QStringLiteral("0"), data));
}

TEST(DoorFeed, CardEventsAreKeptPerNodeNewestFirst) {
  DoorFeed feed;
  int signalled = 0;
  QObject::connect(&feed, &DoorFeed::event, [&](const DoorEvent &) { ++signalled; });
  ASSERT_TRUE(feed.take(cardMessage("1A", true, "2027-01-04T10:00:00", "Mäki^Matti")));
  ASSERT_TRUE(feed.take(cardMessage("1A", false, "2027-01-04T10:30:00")));
  ASSERT_TRUE(feed.take(cardMessage("1B", true, "2027-01-04T10:40:00")));
  EXPECT_EQ(signalled, 3);
  const QJsonObject snap = feed.snapshot();
  const QJsonArray nodes = snap["nodes"].toArray();
  ASSERT_EQ(nodes.size(), 2);
  const QJsonArray events = nodes[0]["events"].toArray();
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0]["decision"].toString(), "Kortti vanhentunut");
  EXPECT_FALSE(events[0]["accepted"].toBool());
  EXPECT_EQ(events[1]["holder"].toString(), "Mäki^Matti");  // a caret in a name does not shift the fields
  EXPECT_EQ(events[1]["server"].toString(), "Tessera1");
}

TEST(DoorFeed, HealthCountsTheLastHourAndRefusalsByReason) {
  DoorFeed feed;
  feed.take(cardMessage("1A", true, "2027-01-04T08:00:00"));   // more than an hour before
  feed.take(cardMessage("1A", true, "2027-01-04T09:30:00"));
  feed.take(cardMessage("1A", false, "2027-01-04T09:45:00"));
  const auto h = feed.health(QStringLiteral("1A"), QDateTime(QDate(2027, 1, 4), QTime(10, 0)));
  EXPECT_EQ(h.answers, 2);
  EXPECT_EQ(h.refusals, 1);
  EXPECT_EQ(h.lastHeard, QDateTime(QDate(2027, 1, 4), QTime(9, 45)));
  EXPECT_EQ(feed.refusalsOn(QDate(2027, 1, 4)).value(QStringLiteral("Kortti vanhentunut")), 1);
  EXPECT_EQ(feed.health(QStringLiteral("9Z"), QDateTime::currentDateTime()).answers, 0);
}

TEST(DoorFeed, LineStateAndGarbageLines) {
  DoorFeed feed;
  const BusMessage down = BusMessage::parse(BuildMessage("Door", "Portivo01", "Tessera1", "-", "0", "Line^Down^/dev/ttyS1 lost^"));
  ASSERT_TRUE(feed.take(down));
  EXPECT_TRUE(feed.lines().value(QStringLiteral("Tessera1")).down);
  ASSERT_TRUE(feed.take(BusMessage::parse(BuildMessage("Door", "Portivo01", "Tessera1", "-", "0", "Line^Up^ok^"))));
  EXPECT_FALSE(feed.lines().value(QStringLiteral("Tessera1")).down);
  // Messages that are not door events, or broken ones, change nothing.
  for (const QString &text : {QStringLiteral("Show^Visoro01^Tessera1^-^0^OK^x^"), QStringLiteral("Door^P^T^-^0^Card^1A^"),
                              QStringLiteral("Door^P^T^-^0^Card^1A^x^1^OK^n^h^01^U^2027-01-04T10:00:00^"),
                              QStringLiteral("Door^P^T^-^0^Card^1A^0^1^OK^n^h^01^U^eilen^"),
                              QStringLiteral("Door^P^T^-^0^Line^Maybe^"), QStringLiteral("garbage")})
    EXPECT_FALSE(feed.take(BusMessage::parse(text))) << text.toStdString();
  EXPECT_TRUE(feed.nodes().isEmpty());
}

}  // namespace
