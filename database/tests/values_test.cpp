// Value rules: texts, stored numbers, date forms, bank reference numbers.
#include <gtest/gtest.h>

#include "bankref.h"
#include "values.h"

using namespace porvali::db;

// A limit of 0 means no cut. The character outside the BMP takes two UTF-16 units in a QString but
// must give a single "?"; its literal is split because "b" would otherwise be read as part of the
// hex escape.
TEST(Values, TextsKeepToWindows1252AndTheirLength) {
  const struct {
    const char *in;
    int max;
    const char *out;
  } cases[] = {
      {"Mäkinen", 35, "Mäkinen"},
      {"abcdef", 3, "abc"},
      {"Łukasz Wałęsa", 0, "?ukasz Wa?esa"},  // no base letter in Windows-1252: "?"
      {"Dvořák Őze", 0, "Dvorák Oze"},        // base letter kept
      {"€ Šárka Žofie", 0, "€ Šárka Žofie"},  // these are in Windows-1252
      {"日本", 0, "??"},
      {"a\xF0\x9F\x98\x80"
       "b",
       0, "a?b"},  // one character outside the BMP
      {"", 10, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(fitText(QString::fromUtf8(c.in), c.max), QString::fromUtf8(c.out)) << c.in;
}

TEST(Values, StoredAndShownNumbers) {
  EXPECT_EQ(storedNumber("123"), QString(12, ' ') + "123");
  EXPECT_EQ(storedNumber("12", 5), "   12");
  // Too long a number keeps its first 15 characters, the default width that shorter ones are
  // padded to on the left.
  EXPECT_EQ(storedNumber("1234567890123456789"), "123456789012345");
  EXPECT_EQ(shownNumber("   1 23"), "123");
}

TEST(Values, DateAndTimeForms) {
  EXPECT_EQ(dateText(QDate(2026, 3, 4)), "2026-03-04");
  EXPECT_EQ(timeText(QTime(7, 8, 9)), "07:08:09");
  // Fractions of a second are dropped, not rounded, both in writing and in parsing.
  EXPECT_EQ(dateTimeText(QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9, 500))), "2026-03-04 07:08:09");
  EXPECT_EQ(parseDateTime("2026-03-04T07:08:09.123"), QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)));
  EXPECT_EQ(parseDateTime("2026-03-04 07:08:09"), QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9)));
  EXPECT_EQ(parseTime("07:08"), QTime(7, 8));
  EXPECT_FALSE(parseDate("04.03.2026").isValid());
  EXPECT_FALSE(parseDateTime("2026-03-04X07:08:09").isValid());
  // The escape character is itself escaped, so the result reads 50\%\_a\\b.
  EXPECT_EQ(likeEscaped("50%_a\\b"), "50\\%\\_a\\\\b");
}

TEST(BankReference, LayoutAndCheckDigit) {
  EXPECT_EQ(referenceCustomerDigits("A-1234"), "00001234");
  // The leading spaces must go before the first eight characters are taken, or only spaces would
  // be left.
  EXPECT_EQ(referenceCustomerDigits("         A-1234"), "00001234");  // stored form
  EXPECT_EQ(referenceCustomerDigits("12345678901"), "12345678");      // first 8 characters only
  // Parts are 10, 00001234, 00000001 and the check digit. The weighted sum is 40, already a full
  // ten, so the digit is 0 and not 10.
  EXPECT_EQ(referenceNumber("10", "A-1234", 1), "1000001234000000010");
  // Here the sum is 47, and 3 lifts it to 50.
  EXPECT_EQ(referenceNumber("10", "A-1234", 2), "1000001234000000023");
  EXPECT_EQ(referenceNumber("5", "77", 12).left(2), "05");
  EXPECT_EQ(referenceNumber("10", "A-1234", 1).size(), 19);
  // Weights 7, 3, 1 repeat from the right; 40 - 32 = 8.
  EXPECT_EQ(referenceCheckDigit("1232"), 8);  // 2*7 + 3*3 + 2*1 + 1*7 = 32
}
