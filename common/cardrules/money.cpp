/*
 * Carries amounts between whole cents and the forms they have outside: typed text and doubles of
 * euros.
 */
#include "money.h"

#include "finnishnumber.h"

#include <cmath>

namespace porvali::cardrules {

std::optional<Money> Money::parse(const QString &typed) {
  const std::optional<qint64> cents = ParseScaled(typed, 2);
  if (!cents) return std::nullopt;
  return Money(*cents);
}

QString Money::text() const { return FormatScaled(cents_, 2); }

QString Money::plainText() const { return text().replace(QLatin1Char(','), QLatin1Char('.')); }

Money Money::fromEuros(double euros) {
  // NaN and infinity have no defined llround result, so they count as zero; fromStoredOrNull
  // therefore gives zero for them, not nullopt.
  if (!std::isfinite(euros)) return Money();
  return Money(std::llround(euros * 100.0));
}

std::optional<Money> Money::fromStoredOrNull(const QVariant &stored) {
  if (stored.isNull() || !stored.isValid()) return std::nullopt;
  bool ok = false;
  const double euros = stored.toDouble(&ok);
  if (!ok) return std::nullopt;
  return fromEuros(euros);
}

Money Money::fromStored(const QVariant &stored) { return fromStoredOrNull(stored).value_or(Money()); }

QVariant Money::stored() const { return euros(); }

// Minus 5 cents at 50 per cent is -2.5 and becomes -3.
Money Money::percent(double rate) const { return Money(std::llround(static_cast<double>(cents_) * rate / 100.0)); }

}  // namespace porvali::cardrules
