#pragma once
// Numbers as the staff type them: a decimal comma (a point is taken too),
// blanks around the number ignored; blanks inside it, or more decimals than
// the number keeps, make it no number. Inside the program a number with decimals is a
// whole count of its smallest unit (money in cents), so sums never drift.
#include <QString>
#include <optional>

namespace porvali {

// The typed text as a whole number of 1/10^decimals units; nullopt for a text
// that is not such a number (or an empty text).
std::optional<qint64> ParseScaled(const QString &text, int decimals);
// A scaled number shown with a decimal comma: 1250, 2 -> "12,50".
QString FormatScaled(qint64 value, int decimals);
// A stored float as scaled units (a float read back from the database).
qint64 ToScaled(double value, int decimals);
double FromScaled(qint64 value, int decimals);

}  // namespace porvali
