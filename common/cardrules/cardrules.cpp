/*
 * Decides whether a card right holds on a day, how far a period moves and who pays which share,
 * from the arguments alone: nothing is kept between calls, and the caller supplies today's date.
 * The door's yes or no and the desk's verdict both rest on periodValidOn and datesAllowOn, so a
 * change to either date rule moves both answers.
 */
#include "cardrules.h"

#include <algorithm>
#include <cmath>

namespace porvali::cardrules {

CardType cardTypeFromValue(int value) { return value >= 0 && value <= 3 ? static_cast<CardType>(value) : CardType::None; }

QString cardTypeName(CardType type) {
  switch (type) {
    case CardType::Period: return QStringLiteral("Kausikortti");
    case CardType::Count: return QStringLiteral("Määräkortti");
    case CardType::Balance: return QStringLiteral("Saldokortti");
    case CardType::None: break;
  }
  return QStringLiteral("Ei käytössä");
}

QString cardTypeLetter(CardType type) {
  switch (type) {
    case CardType::Period: return QStringLiteral("K");
    case CardType::Count: return QStringLiteral("M");
    case CardType::Balance: return QStringLiteral("S");
    case CardType::None: break;
  }
  return {};
}

int remainingVisits(int bought, int used) { return std::max(bought - used, 0); }

bool periodValidOn(const ValidityDates &dates, const QDate &day) {
  return dates.until.isValid() && day <= dates.until && (!dates.from.isValid() || dates.from <= day);
}

bool datesAllowOn(const ValidityDates &dates, const QDate &day) { return !dates.bothSet() || dates.contains(day); }

bool rightValidOn(const RightState &r, const QDate &day) {
  switch (r.type) {
    case CardType::Period: return periodValidOn(r.dates, day);
    case CardType::Count: return r.remaining > 0 && datesAllowOn(r.dates, day);
    case CardType::Balance: return r.balance > Money() && datesAllowOn(r.dates, day);
    case CardType::None: break;
  }
  return false;
}

VisitVerdict manualVisitVerdict(CardType type, const ValidityDates &dates, int remaining, const QDate &today) {
  switch (type) {
    case CardType::None: return VisitVerdict::NoRight;
    case CardType::Balance: return VisitVerdict::BalanceCard;
    case CardType::Period: return periodValidOn(dates, today) ? VisitVerdict::Allowed : VisitVerdict::OutsidePeriod;
    case CardType::Count:
      // The dates are judged before the visits, so a card that is out of date and also used up
      // answers OutsideDates.
      if (!datesAllowOn(dates, today)) return VisitVerdict::OutsideDates;
      return remaining > 0 ? VisitVerdict::Allowed : VisitVerdict::NoVisitsLeft;
  }
  return VisitVerdict::NoRight;
}

static bool isLastDayOfMonth(const QDate &d) { return d.day() == d.daysInMonth(); }

QDate extendByMonths(const QDate &end, int months, const QDate &today) {
  // An end equal to today still counts as running and is extended below. A restart counts today as
  // its first day: one month from 15.3. ends on 14.4., not 15.4.
  if (!end.isValid() || end < today) return today.addMonths(months).addDays(-1);
  const QDate moved = end.addMonths(months);  // Qt clamps 31.1. + 1 to the end of February
  // addMonths keeps the day number, so 28.2. in a common year plus one month gives 28.3.; moving
  // to the month's last day makes it 31.3.
  if (isLastDayOfMonth(end)) return QDate(moved.year(), moved.month(), moved.daysInMonth());
  return moved;
}

QDate extendByDays(const QDate &end, int days, const QDate &today) {
  const QDate from = !end.isValid() || end < today ? today : end;
  return from.addDays(days);
}

PriceSplit splitPrice(Money price, double sharePercent, bool companyParticipates) {
  if (sharePercent >= 100.0 || !companyParticipates) return {price, Money()};
  const Money customer = price.percent(sharePercent);
  // The company's part is what is left, not a rounding of its own: 5 cents at 50 per cent split
  // into 3 and 2, where rounding both would charge 6.
  return {customer, price - customer};
}

double discountMultiplier(const QVariant &stored) {
  if (stored.isNull() || !stored.isValid()) return 100.0;
  bool ok = false;
  const double rate = stored.toDouble(&ok);
  return ok ? rate : 100.0;
}

Cents toCents(double euros) { return Money::fromEuros(euros).cents(); }

double fromCents(Cents cents) { return Money::fromCents(cents).euros(); }

}  // namespace porvali::cardrules
