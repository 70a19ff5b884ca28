/*
 * Pins the card rules with literal dates, counts and cents. Most tests walk a table of rows
 * through one rule function, while the rest call the functions directly. The current day is passed
 * in as an argument wherever a rule depends on it, so no result hangs on the clock. Money goes in
 * as whole cents or is turned into them before it is added, split or compared.
 */
#include "cardrules.h"

#include <gtest/gtest.h>

using namespace porvali::cardrules;

namespace {

// Takes day, month, year and turns them round for QDate, so d(31, 1, 2027) is QDate(2027, 1, 31).
// Swapped arguments would still compile, and could give an invalid date.
QDate d(int day, int month, int year) { return QDate(year, month, day); }

struct MonthCase {
  const char *what;
  QDate end;
  int months;
  QDate today;
  QDate expected;
};

// An end that is today or later is extended from itself, and a last day of a month stays one:
// 30.4. plus a month is 31.5. An earlier or null end restarts from today less a day: 15.3. gives
// 15.4., less one is 14.4. The last row restarts from 1.3. and so reaches 31.3. by subtraction,
// not by the last-day rule.
TEST(CardRules, ExtendByMonths) {
  const MonthCase cases[] = {
      {"31.1. clamps to February", d(31, 1, 2027), 1, d(15, 1, 2027), d(28, 2, 2027)},
      {"31.1. in a leap year", d(31, 1, 2028), 1, d(15, 1, 2028), d(29, 2, 2028)},
      {"last day of April stays last day", d(30, 4, 2027), 1, d(1, 4, 2027), d(31, 5, 2027)},
      {"28.2. is the last day of February", d(28, 2, 2027), 1, d(1, 2, 2027), d(31, 3, 2027)},
      {"mid-month day kept", d(15, 3, 2027), 2, d(1, 3, 2027), d(15, 5, 2027)},
      {"ending today is not expired", d(15, 3, 2027), 1, d(15, 3, 2027), d(15, 4, 2027)},
      {"expired restarts from today less a day", d(10, 1, 2027), 1, d(15, 3, 2027), d(14, 4, 2027)},
      {"empty end restarts from today", QDate(), 1, d(15, 3, 2027), d(14, 4, 2027)},
      {"twelve months over a year end", d(31, 12, 2027), 12, d(1, 12, 2027), d(31, 12, 2028)},
      {"expired at month end restarts, no clamping to last day", d(31, 1, 2027), 1, d(1, 3, 2027), d(31, 3, 2027)},
  };
  for (const auto &c : cases) EXPECT_EQ(extendByMonths(c.end, c.months, c.today), c.expected) << c.what;
}

// A running end gets the days added, 10.3. plus 5 being 15.3. An expired or null end counts from
// today, 1.3. plus 5 being 6.3., and here no day is taken off as it is for months.
TEST(CardRules, ExtendByDays) {
  EXPECT_EQ(extendByDays(d(10, 3, 2027), 5, d(1, 3, 2027)), d(15, 3, 2027));
  EXPECT_EQ(extendByDays(d(10, 1, 2027), 5, d(1, 3, 2027)), d(6, 3, 2027));
  EXPECT_EQ(extendByDays(QDate(), 30, d(1, 3, 2027)), d(31, 3, 2027));
}

TEST(CardRules, ValidThroughTheWholeLastDay) {
  // Both ends belong to the period, so the days on either side, 31.12. and 1.2., are the nearest
  // ones refused.
  const ValidityDates period{d(1, 1, 2027), d(31, 1, 2027)};
  EXPECT_TRUE(periodValidOn(period, d(31, 1, 2027)));
  EXPECT_TRUE(periodValidOn(period, d(1, 1, 2027)));
  EXPECT_FALSE(periodValidOn(period, d(1, 2, 2027)));
  EXPECT_FALSE(periodValidOn(period, d(31, 12, 2026)));
  EXPECT_FALSE(periodValidOn({}, d(1, 1, 2027))) << "a period right without dates is never valid";
  EXPECT_FALSE(periodValidOn({d(1, 1, 2027), QDate()}, d(1, 1, 2027))) << "no end: never valid";
  EXPECT_TRUE(periodValidOn({QDate(), d(31, 1, 2027)}, d(1, 1, 2020))) << "no start: no lower bound";
}

struct VisitCase {
  const char *what;
  CardType type;
  ValidityDates dates;
  int remaining;
  VisitVerdict expected;
};

// The type decides which fields count. The period row passes with 0 visits left, and the balance
// row gets its own verdict whatever its dates and visits say. A count card needs a visit left, and
// its dates limit it only when both are set.
TEST(CardRules, ManualVisitVerdict) {
  const QDate today = d(15, 6, 2027);
  const ValidityDates june{d(1, 6, 2027), d(30, 6, 2027)};
  const ValidityDates may{d(1, 5, 2027), d(31, 5, 2027)};
  const VisitCase cases[] = {
      {"no right", CardType::None, june, 5, VisitVerdict::NoRight},
      {"balance card goes to the balance page", CardType::Balance, june, 0, VisitVerdict::BalanceCard},
      {"period in its dates", CardType::Period, june, 0, VisitVerdict::Allowed},
      {"period out of its dates", CardType::Period, may, 0, VisitVerdict::OutsidePeriod},
      {"period without dates", CardType::Period, {}, 0, VisitVerdict::OutsidePeriod},
      {"count with one left", CardType::Count, {}, 1, VisitVerdict::Allowed},
      {"count used up", CardType::Count, {}, 0, VisitVerdict::NoVisitsLeft},
      {"count outside its dates", CardType::Count, may, 3, VisitVerdict::OutsideDates},
      {"count with one date only counts as no dates", CardType::Count, {d(1, 5, 2027), QDate()}, 3, VisitVerdict::Allowed},
  };
  for (const auto &c : cases) EXPECT_EQ(manualVisitVerdict(c.type, c.dates, c.remaining, today), c.expected) << c.what;
}

TEST(CardRules, TypesAndRemaining) {
  // Numbers outside the known types become None, which rightValidOn refuses even with dates,
  // visits and money present.
  EXPECT_EQ(cardTypeFromValue(7), CardType::None);
  EXPECT_EQ(cardTypeFromValue(-1), CardType::None);
  EXPECT_EQ(cardTypeName(cardTypeFromValue(2)), QStringLiteral("Määräkortti"));
  EXPECT_EQ(cardTypeName(CardType::Balance), QStringLiteral("Saldokortti"));
  EXPECT_EQ(cardTypeLetter(CardType::Period), QStringLiteral("K"));
  EXPECT_TRUE(cardTypeLetter(CardType::None).isEmpty());
  EXPECT_EQ(remainingVisits(10, 9), 1);
  // 10 less 12 would be -2; the result stops at 0.
  EXPECT_EQ(remainingVisits(10, 12), 0);
}

TEST(CardRules, PriceSplitAndBalanceInWholeCents) {
  const auto eur = [](double e) { return Money::fromEuros(e); };
  const auto c = [](qint64 n) { return Money::fromCents(n); };
  // 10.00 − 3.50 − 3.50 in doubles is not exactly 3.00; in cents it is.
  const Money balance = eur(10.00) - eur(3.50) - eur(3.50);
  // Equality is enough: 300 cents cover 300, while 299 in the next check do not.
  EXPECT_TRUE(balanceCovers(balance, eur(3.00)));
  EXPECT_FALSE(balanceCovers(eur(2.99), eur(3.00)));

  // The percentage is the customer's share: 30 % of 1000 cents is 300, and the company pays the
  // remaining 700.
  EXPECT_EQ(splitPrice(c(1000), 30, true).customer, c(300));
  EXPECT_EQ(splitPrice(c(1000), 30, true).company, c(700));
  EXPECT_EQ(splitPrice(c(1000), 30, false).customer, c(1000)) << "the company takes no part in this product";
  EXPECT_EQ(splitPrice(c(1000), 100, true).company, c(0));
  EXPECT_EQ(splitPrice(c(1000), 33.33, true).customer, c(333)) << "the share keeps its decimals";
  EXPECT_EQ(splitPrice(c(1000), 37.5, true).customer, c(375));
  // 33.3 % of 999 is 332.667 cents, so the share must be rounded. Checking the sum shows that the
  // rounding neither loses nor creates a cent.
  const PriceSplit odd = splitPrice(c(999), 33.3, true);
  EXPECT_EQ(odd.customer + odd.company, c(999)) << "the parts always add up to the price";
}

// The one validity rule of the door, the reports and the lists.
TEST(CardRules, RightValidOnADay) {
  const QDate day(2026, 3, 10), before(2026, 3, 1), after(2026, 3, 20);
  const Money some = Money::fromCents(1), none;
  // Each right is written as type, dates, visits, balance. Two rows are easy to misread: a count
  // card with only an end date stays valid after that date, and a balance card with money is still
  // refused once both its dates have passed.
  const struct {
    const char *name;
    RightState right;
    bool valid;
  } cases[] = {
      {"period inside", {CardType::Period, {before, after}, 0, none}, true},
      {"period ended", {CardType::Period, {before, before}, 0, none}, false},
      {"period without an end", {CardType::Period, {before, {}}, 0, none}, false},
      {"period on its last day", {CardType::Period, {before, day}, 0, none}, true},
      {"count with visits", {CardType::Count, {}, 1, none}, true},
      {"count used up", {CardType::Count, {}, 0, none}, false},
      {"count outside its dates", {CardType::Count, {after, after}, 5, none}, false},
      {"count whose only date has passed", {CardType::Count, {{}, before}, 5, none}, true},
      {"balance with money", {CardType::Balance, {}, 0, some}, true},
      {"balance empty", {CardType::Balance, {}, 0, none}, false},
      {"balance outside its dates", {CardType::Balance, {before, before}, 0, some}, false},
      {"no right", {CardType::None, {before, after}, 5, some}, false},
  };
  for (const auto &c : cases) EXPECT_EQ(rightValidOn(c.right, day), c.valid) << c.name;
}

TEST(CardRules, AnEmptyDiscountMultiplierIsFullPrice) {
  EXPECT_EQ(discountMultiplier(QVariant()), 100.0);
  // A null of type double converts to 0.0, so without a null test it would pass for the typed 0
  // below.
  EXPECT_EQ(discountMultiplier(QVariant(QMetaType(QMetaType::Double))), 100.0);
  EXPECT_EQ(discountMultiplier(QVariant(80.0)), 80.0);
  EXPECT_EQ(discountMultiplier(QVariant(0.0)), 0.0) << "a typed 0 is a free visit";
}

}  // namespace
