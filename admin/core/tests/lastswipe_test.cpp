/*
 * Checks that parseLastSwipe splits a stored swipe at "~" into short number, card number and
 * place, and counts the fields it found. In these cases missing fields come back empty, blank text
 * counts as 0 fields and text without "~" as 1.
 */
#include "lastswipe.h"

#include <gtest/gtest.h>

using porvali::admin::parseLastSwipe;

TEST(LastSwipe, ReadsTheStoredFields) {
  struct Case {
    const char *stored;
    int fields;
    const char *shortNumber, *cardNumber, *place;
  } cases[] = {
      {"1234/0056~123456781234005~KUNTO", 3, "1234/0056", "123456781234005", "KUNTO"},
      {"1234/0056~12345678", 2, "1234/0056", "12345678", ""},
      {"", 0, "", "", ""},
      {"   ", 0, "", "", ""},
      {"only", 1, "only", "", ""},
  };
  for (const auto &c : cases) {
    const auto swipe = parseLastSwipe(QString::fromUtf8(c.stored));
    // The stored text is streamed into the message, since a failing line number alone would not
    // tell which case broke.
    EXPECT_EQ(swipe.fields, c.fields) << c.stored;
    EXPECT_EQ(swipe.shortNumber, QString::fromUtf8(c.shortNumber)) << c.stored;
    EXPECT_EQ(swipe.cardNumber, QString::fromUtf8(c.cardNumber)) << c.stored;
    EXPECT_EQ(swipe.place, QString::fromUtf8(c.place)) << c.stored;
  }
}
