/*
 * Checks that the text form of a window message is parsed strictly, and that a message posted to a
 * caption arrives at the one listener that owns it and fails while nobody does.
 */
#include <gtest/gtest.h>

#include "testsupport.h"
#include "windowmsg.h"

using namespace porvali;
using porvali::test::waitFor;

TEST(WindowMsg, StrictLineParsing) {
  struct Case { QByteArray line; bool ok; };
  // Three integers with single blanks between them pass, one trailing newline included;
  // 99999999999 does not fit in 32 bits.
  const Case cases[] = {{"32854 0 0\n", true},  {"1426 5 -7", true},     {"16 0", false},
                        {"16 0 0 0", false},    {"a 0 0", false},        {"16  0 0", false},
                        {"", false},            {QByteArray(70, '1'), false}, {"99999999999 0 0", false}};
  for (const auto &c : cases) EXPECT_EQ(WindowMessage::parse(c.line).has_value(), c.ok) << c.line.constData();
  EXPECT_EQ(WindowMessage::parse("1426 5 -7")->lParam, -7);
}

TEST(WindowMsg, PostToAnOwnedCaption) {
  // The process id keeps parallel runs from claiming each other's caption.
  const QString caption = QStringLiteral("TestCaption %1").arg(QCoreApplication::applicationPid());
  EXPECT_FALSE(PostWindowMessage(caption, WindowMsg::LastCard));
  WindowMessageListener listener;
  ASSERT_TRUE(listener.listen(caption));
  WindowMessageListener second;
  EXPECT_FALSE(second.listen(caption));  // one owner per caption
  QList<int> got;
  QObject::connect(&listener, &WindowMessageListener::received, [&](int n, qint64, qint64) { got << n; });
  EXPECT_TRUE(WindowExists(caption));
  EXPECT_TRUE(PostWindowMessage(caption, WindowMsg::LastCard));
  // ASSERT, since got[0] below needs an element.
  ASSERT_TRUE(waitFor([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0], 32854);
}
