#pragma once
// Money as whole cents. The door's pricing, the desk, the reports and the bank
// all count in this one type: typed the Finnish way ("1 234,50", a point is
// taken too), shown with the decimal comma, and read from and written to the
// database's float columns rounded to the nearest cent, so sums never drift.
#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <optional>

namespace porvali::cardrules {

class Money {
 public:
  constexpr Money() = default;
  static constexpr Money fromCents(std::int64_t cents) { return Money(cents); }
  constexpr std::int64_t cents() const { return cents_; }

  // Typed text as money; nullopt for a text that is not a number, an empty one,
  // or one with more than two decimals.
  static std::optional<Money> parse(const QString &typed);
  // "1234,50", "-3,50", "0,00".
  QString text() const;
  // "1234.50": the form of the card server's log lines and of files read by programs.
  QString plainText() const;

  // A stored amount (euros in a float column) rounded to the nearest cent; a
  // null or unreadable value is zero, or nullopt with fromStoredOrNull.
  static Money fromStored(const QVariant &stored);
  static std::optional<Money> fromStoredOrNull(const QVariant &stored);
  static Money fromEuros(double euros);
  // The value for a float column: euros.
  QVariant stored() const;
  double euros() const { return static_cast<double>(cents_) / 100.0; }

  // This amount times rate per cent (a price factor, a discount multiplier, a
  // share), rounded half away from zero to the cent.
  Money percent(double rate) const;

  constexpr bool isZero() const { return cents_ == 0; }
  constexpr auto operator<=>(const Money &) const = default;
  constexpr Money operator+(Money o) const { return Money(cents_ + o.cents_); }
  constexpr Money operator-(Money o) const { return Money(cents_ - o.cents_); }
  constexpr Money operator-() const { return Money(-cents_); }
  constexpr Money operator*(std::int64_t n) const { return Money(cents_ * n); }
  constexpr Money &operator+=(Money o) {
    cents_ += o.cents_;
    return *this;
  }
  constexpr Money &operator-=(Money o) {
    cents_ -= o.cents_;
    return *this;
  }

 private:
  constexpr explicit Money(std::int64_t cents) : cents_(cents) {}
  std::int64_t cents_ = 0;
};

}  // namespace porvali::cardrules
