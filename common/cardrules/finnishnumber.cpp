/*
 * Converts typed text and doubles to integers scaled by a power of ten, and back. The result does
 * not carry its scale, so a value must be read back with the same decimals it was made with.
 */
#include "finnishnumber.h"

#include <cmath>

namespace porvali {

namespace {
qint64 power10(int n) {
  qint64 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}
}  // namespace

std::optional<qint64> ParseScaled(const QString &text, int decimals) {
  // Blanks around the number only: "1 2 3" is no number, not 123.
  QString s = text;
  s.replace(QChar(0x00A0), QLatin1Char(' '));
  s = s.trimmed();
  if (s.isEmpty()) return std::nullopt;
  bool negative = false;
  if (s.startsWith(QLatin1Char('-'))) {
    negative = true;
    s.remove(0, 1);
  } else if (s.startsWith(QLatin1Char('+'))) {
    s.remove(0, 1);
  }
  QString whole = s, fraction;
  const int comma = s.indexOf(QLatin1Char(','));
  const int point = s.indexOf(QLatin1Char('.'));
  if (comma >= 0 && point >= 0) return std::nullopt;  // "1.234,5" is ambiguous: refuse
  const int at = comma >= 0 ? comma : point;
  if (at >= 0) {
    whole = s.left(at);
    fraction = s.mid(at + 1);
  }
  if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;
  // This also refuses a second sign or a second separator, since only the first of each was taken
  // off. The '9' bound shuts out digits of other scripts.
  for (const QString &part : {whole, fraction})
    for (const QChar c : part)
      if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
  // Fifteen digits leave room in a qint64 for the scaling below with up to three decimals.
  if (whole.size() > 15) return std::nullopt;
  // More decimals than the field keeps would be lost without a word: refused.
  if (fraction.size() > decimals) return std::nullopt;
  qint64 value = whole.isEmpty() ? 0 : whole.toLongLong();
  // With two decimals "12,5" becomes 1200 here, and "5" padded to "50" makes it 1250.
  value *= power10(decimals);
  // Digits beyond the unit round half away from zero.
  if (decimals > 0) value += fraction.leftJustified(decimals, QLatin1Char('0')).toLongLong();
  // The sign waits until here because a whole part of 0 cannot carry it: "-0,50" gives -50.
  return negative ? -value : value;
}

QString FormatScaled(qint64 value, int decimals) {
  const bool negative = value < 0;
  const quint64 v = negative ? quint64(-value) : quint64(value);
  const quint64 p = quint64(power10(decimals));
  QString text = QString::number(v / p);
  if (decimals > 0) text += QLatin1Char(',') + QString::number(v % p).rightJustified(decimals, QLatin1Char('0'));
  return negative ? QLatin1Char('-') + text : text;
}

qint64 ToScaled(double value, int decimals) { return std::llround(value * double(power10(decimals))); }

double FromScaled(qint64 value, int decimals) { return double(value) / double(power10(decimals)); }

}  // namespace porvali
