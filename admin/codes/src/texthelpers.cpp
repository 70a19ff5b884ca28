/*
 * Turns typed and stored texts into the forms the program keeps, shows and calculates with, and
 * breaks messages into lines. The functions hold no state and hand back new values. MoneyText and
 * NumberValue share parseNumber, so both accept the same input and differ in rounding and in what
 * an invalid text gives.
 */
#include "texthelpers.h"

#include <QLocale>
#include <cmath>
#include <optional>

namespace porvali {

QString FinUpper(const QString &text) {
  QString up = text.toUpper();
  // toUpper already maps the three letters; the explicit pass keeps the rule
  // independent of the locale's case tables.
  up.replace(QChar(0xE4), QChar(0xC4)).replace(QChar(0xE5), QChar(0xC5)).replace(QChar(0xF6), QChar(0xD6));
  return up;
}

QString KeyNumber(const QString &text) { return text.left(15).rightJustified(15, QLatin1Char(' ')); }

// The cut comes before the blanks are removed, so blanks count towards the 15 characters.
QString ShowNumber(const QString &text) { return RemoveSpaces(text.left(15)); }

QString RemoveSpaces(const QString &text) {
  QString s = text;
  return s.remove(QLatin1Char(' '));
}

QString TrimLeading(const QString &text) {
  int i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  return text.mid(i);
}

QString PadLeft(const QString &text, int n) {
  if (text.isEmpty()) return text;
  // Without its truncate argument rightJustified does not shorten, so a text longer than n comes
  // back whole.
  return text.rightJustified(qBound(0, n, 255), QLatin1Char(' '));
}

namespace {

// The text with blanks dropped and the first separator as ","; later separators
// are dropped. nullopt when other characters than digits, "," and "-" remain.
std::optional<double> parseNumber(const QString &text) {
  QString s;
  bool separatorSeen = false;
  for (QChar c : text) {
    if (c == QLatin1Char(' ')) continue;
    if (c == QLatin1Char(',') || c == QLatin1Char('.')) {
      if (!separatorSeen) s += QLatin1Char('.');
      separatorSeen = true;
      continue;
    }
    if (!c.isDigit() && c != QLatin1Char('-')) return std::nullopt;
    s += c;
  }
  bool ok = false;
  const double v = s.toDouble(&ok);
  // Catches what the character loop lets through, such as an empty text, a lone "-" or "1-2".
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace

MoneyResult MoneyText(const QString &text) {
  const auto v = parseNumber(text);
  if (!v) return {};
  // std::round takes halves away from zero: -3.456 becomes -345.6, then -346 and finally -3.46.
  const double rounded = std::round(*v * 100.0) / 100.0;
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);  // "0.00": no thousands separator
  return {locale.toString(rounded, 'f', 2), rounded};
}

double NumberValue(const QString &text) { return parseNumber(text).value_or(0.0); }

QString WrapText(const QString &text, int width) {
  QStringList lines;
  QString rest = text;
  while (rest.size() > width) {
    int cut = -1;
    // Looks backwards for the last break character within the width. It stays with the line being
    // cut, where trimmed drops a blank or tab but keeps "-".
    for (int i = width; i > 0; --i) {
      const QChar c = rest[i - 1];
      if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('-')) {
        cut = i;
        break;
      }
    }
    // No break character was found, so a word longer than the width is cut hard.
    if (cut <= 0) cut = width;
    lines << rest.left(cut).trimmed();
    rest = rest.mid(cut);
  }
  lines << rest;
  return lines.join(QStringLiteral("\r\n"));
}

QStringList MessageLines(const QString &text) { return text.split(QLatin1Char('|')); }

}  // namespace porvali
