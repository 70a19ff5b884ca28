/*
 * Checks that amounts stay whole cents from typed text and float columns through arithmetic to
 * display. Rounding takes place where a float comes in or a percentage is taken, whereas typed
 * text with too many decimals is refused. Sums and differences are then exact.
 */
#include "money.h"

#include <gtest/gtest.h>

using porvali::cardrules::Money;

TEST(Money, TypedTheFinnishWayAndShownWithTheDecimalComma) {
  struct Case {
    const char *typed;
    // No value marks text that must be refused. "0,005" is not rounded to a cent, and blanks or
    // dots between thousands are not accepted, though blanks around the amount are.
    std::optional<qint64> cents;
    const char *shown;
  } cases[] = {
      {"12,50", 1250, "12,50"},    {"12.5", 1250, "12,50"},       {" 1234,5 ", 123450, "1234,50"},
      {"-3,5", -350, "-3,50"},     {"0,005", std::nullopt, ""},   {"12,345", std::nullopt, ""},
      {"1 2 3", std::nullopt, ""}, {"1 234,5", std::nullopt, ""}, {"24", 2400, "24,00"},
      {"", std::nullopt, ""},      {"12e3", std::nullopt, ""},    {"1.234,5", std::nullopt, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<Money> m = Money::parse(QString::fromUtf8(c.typed));
    // This must stop the test, because the lines below read c.cents whenever m has a value.
    ASSERT_EQ(m.has_value(), c.cents.has_value());
    if (!m) continue;
    EXPECT_EQ(m->cents(), *c.cents);
    EXPECT_EQ(m->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(m->plainText(), QString::fromUtf8(c.shown).replace(',', '.'));
  }
}

TEST(Money, ReadFromAndWrittenToFloatColumnsToTheNearestCent) {
  // Float sums that miss the cent come back as whole cents.
  EXPECT_EQ(Money::fromStored(QVariant(10.0 - 3.5 - 3.5)).cents(), 300);
  EXPECT_EQ(Money::fromStored(QVariant(0.1 + 0.2)).cents(), 30);
  EXPECT_EQ(Money::fromStored(QVariant(19.899999999)).cents(), 1990);
  EXPECT_EQ(Money::fromStored(QVariant(QStringLiteral("7.25"))).cents(), 725);  // SQLite may hand back text
  EXPECT_EQ(Money::fromStored(QVariant()).cents(), 0);
  // fromStored turns a null into zero; this variant keeps "no amount" apart from 0,00 and treats
  // unreadable text the same way.
  EXPECT_FALSE(Money::fromStoredOrNull(QVariant()).has_value());
  EXPECT_FALSE(Money::fromStoredOrNull(QVariant(QStringLiteral("abc"))).has_value());
  EXPECT_DOUBLE_EQ(Money::fromCents(1990).stored().toDouble(), 19.90);
  EXPECT_EQ(Money::fromStored(Money::fromCents(-1).stored()).cents(), -1);
}

TEST(Money, PercentRoundsHalfAwayFromZeroAndSumsStayExact) {
  EXPECT_EQ(Money::fromCents(1000).percent(33.33).cents(), 333);
  // Half of 5 is 2.5, which becomes 3, and -2.5 becomes -3.
  EXPECT_EQ(Money::fromCents(5).percent(50).cents(), 3);
  EXPECT_EQ(Money::fromCents(-5).percent(50).cents(), -3);
  EXPECT_EQ(Money::fromCents(1250).percent(100).cents(), 1250);
  EXPECT_EQ(Money::fromCents(1250).percent(0).cents(), 0);
  Money sum;
  // Ten additions of 0.1 in doubles miss 1.0 slightly; ten times 10 cents is exactly 100.
  for (int i = 0; i < 10; ++i) sum += Money::fromCents(10);
  EXPECT_EQ(sum, Money::fromCents(100));
  EXPECT_EQ((Money::fromCents(300) - Money::fromCents(450)).text(), QStringLiteral("-1,50"));
  EXPECT_EQ((Money::fromCents(250) * 3).cents(), 750);
  EXPECT_LT(Money::fromCents(99), Money::fromCents(100));
}
