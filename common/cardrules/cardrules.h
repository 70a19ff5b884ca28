#pragma once
// The card rules that the door, the desk and the reports must agree on: the
// card types and their names, whether a right is valid on a day, how many
// visits are left, extending a period, and splitting a price between a holder
// and the holder's company. No widgets, no database: callers pass the values
// they read from a place right (KORTTIPA) and get the rule's answer.
#include "money.h"

#include <QDate>
#include <QString>
#include <cstdint>

namespace porvali::cardrules {

// Tyyppi of a place right.
enum class CardType { None = 0, Period = 1, Count = 2, Balance = 3 };

// A stored type value; anything outside 0..3 means no right (as the desk saves it).
CardType cardTypeFromValue(int value);

// "Ei käytössä", "Kausikortti", "Määräkortti", "Saldokortti".
QString cardTypeName(CardType type);
// The history letter: "K", "M", "S", or empty for no right.
QString cardTypeLetter(CardType type);

// Visits left on a count right: bought − used, never below zero.
int remainingVisits(int bought, int used);

// The dates of a right as read. A right is valid through the whole of its last day.
struct ValidityDates {
  QDate from;   // VoimAlkaen
  QDate until;  // VoimAsti

  bool bothSet() const { return from.isValid() && until.isValid(); }
  bool contains(const QDate &day) const { return bothSet() && from <= day && day <= until; }
};

// A period right is valid up to and including its end; without an end it is never
// valid, without a start it has no lower bound (as the door has always judged it).
bool periodValidOn(const ValidityDates &dates, const QDate &day);
// The dates of a count or balance right limit it only when both are set; one real
// date alone counts as no dates.
bool datesAllowOn(const ValidityDates &dates, const QDate &day);

// A place right as read (KORTTIPA) with what its validity depends on.
struct RightState {
  CardType type = CardType::None;
  ValidityDates dates;
  int remaining = 0;  // visits left on a count right
  Money balance;      // the holder's balance, for a balance right
};
// Whether a right lets its holder in on a day, as the door judges it: a period
// right by periodValidOn; a count right with a visit left, a balance right with
// money on the balance, both within their dates when both are set (one set date
// alone limits nothing, passed or not); no right otherwise.
bool rightValidOn(const RightState &right, const QDate &day);

// Why a manual visit at the desk is refused, or Allowed. The same reasons the door
// answers with codes 7, 8 and 9.
enum class VisitVerdict { Allowed, NoRight, OutsidePeriod, OutsideDates, NoVisitsLeft, BalanceCard };
VisitVerdict manualVisitVerdict(CardType type, const ValidityDates &dates, int remaining, const QDate &today);

// Adds whole calendar months to the end of a period. An end before today (or no
// end) restarts the period from today and ends one day before the same day n
// months on; an end on the last day of its month stays on the last day of its
// month; any other day is clamped to the end of a shorter month.
QDate extendByMonths(const QDate &end, int months, const QDate &today);
// Adds days to the end of a period; an end before today (or no end) counts from today.
QDate extendByDays(const QDate &end, int days, const QDate &today);

// Money is handled in whole cents.
using Cents = std::int64_t;

struct PriceSplit {
  Money customer;  // paid from the holder's balance
  Money company;   // carried on the visit row for the company's invoice
};
// The holder pays sharePercent of the price when the product lets the company take
// part and the share is below 100; the company carries the rest. The holder's part
// is rounded to the nearest cent, so the two parts always add up to the price.
// The share keeps its decimals (a company's LaskutettuEdVuosi of 33.33).
PriceSplit splitPrice(Money price, double sharePercent, bool companyParticipates);

// Whether a balance covers a charge, compared in whole cents.
inline bool balanceCovers(Money balance, Money charge) { return balance >= charge; }

// The multiplier in per cent of a price-multiplier discount (SALDOALE Hintakerroin).
// An empty multiplier means full price, 100: the door prices with it, the editor
// shows it and the discount list prints it.
double discountMultiplier(const QVariant &stored);

// A money amount read from the database (a double in euros) as whole cents,
// rounded to the nearest cent; and back. The same rule as Money::fromEuros and
// Money::euros, for callers that still count in bare cents.
Cents toCents(double euros);
double fromCents(Cents cents);

}  // namespace porvali::cardrules
