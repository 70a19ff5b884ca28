/*
 * Converts text, numbers, dates and times between typed or in-memory values and their stored text.
 * The date and time writers and parsers share the same patterns, and parseDateTime is built from
 * parseDate and parseTime. Invalid input gives an empty string or an invalid value, not an error.
 */
#include "values.h"

#include "codepage.h"

namespace porvali::db {

QString fitText(const QString &text, int maxLength) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c.isSurrogate()) {  // outside the BMP: never Windows-1252
      if (c.isHighSurrogate()) out += QLatin1Char('?');
      continue;
    }
    const QString one(c);
    if (fitsCp1252(one)) {
      out += c;
      continue;
    }
    // Decomposing puts the base letter first: "ā" becomes "a", while "Ω" has no simpler form and
    // becomes "?".
    const QString base = one.normalized(QString::NormalizationForm_D).left(1);
    out += (!base.isEmpty() && base != one && fitsCp1252(base)) ? base : QStringLiteral("?");
  }
  if (maxLength > 0 && out.size() > maxLength) out.truncate(maxLength);
  return out;
}

// With width 4, "12" becomes two spaces and "12", and "12345" is cut to "1234".
QString storedNumber(const QString &typed, int width) {
  return typed.left(width).rightJustified(width, QLatin1Char(' '));
}

QString shownNumber(const QString &stored) {
  QString s = stored;
  s.remove(QLatin1Char(' '));
  return s;
}

QString dateText(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString(); }
QString timeText(const QTime &t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString(); }
QString dateTimeText(const QDateTime &dt) {
  return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QDate parseDate(const QString &text) {
  return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

QTime parseTime(const QString &text) {
  QString t = text.trimmed();
  const int dot = t.indexOf(QLatin1Char('.'));
  if (dot >= 0) t.truncate(dot);  // milliseconds are dropped
  return t.size() == 5 ? QTime::fromString(t, QStringLiteral("HH:mm")) : QTime::fromString(t, QStringLiteral("HH:mm:ss"));
}

QDateTime parseDateTime(const QString &text) {
  const QString t = text.trimmed();
  if (t.size() < 10) return {};
  const QDate d = parseDate(t);
  if (!d.isValid()) return {};
  if (t.size() == 10) return QDateTime(d, QTime(0, 0));
  // Index 10 exists because lengths up to 10 have returned above.
  const QChar sep = t.at(10);
  if (sep != QLatin1Char(' ') && sep != QLatin1Char('T')) return {};
  const QTime tm = parseTime(t.mid(11));
  return tm.isValid() ? QDateTime(d, tm) : QDateTime();
}

QString likeEscaped(const QString &text) {
  QString out;
  for (const QChar c : text) {
    // The backslash is escaped too, or one in the text would act on the character after it: "5%_"
    // becomes "5\%\_".
    if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

}  // namespace porvali::db
