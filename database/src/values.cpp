/*
 * Converts values to and from their stored text: fields limited to Windows-1252, numbers padded
 * with blanks, and dates and times. The functions share no state and report bad input through the
 * result, an empty text for an invalid date and an invalid date for an unreadable text.
 * parseDateTime splits its text and hands the parts to parseDate and parseTime.
 */
#include "values.h"

#include "codepage.h"

namespace porvali::db {

QString fitText(const QString &text, int maxLength) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c.isSurrogate()) {  // outside the BMP: never Windows-1252
      // Such a character takes two QChars; only the high half writes a "?", so the pair gives one
      // and not two.
      if (c.isHighSurrogate()) out += QLatin1Char('?');
      continue;
    }
    const QString one(c);
    if (fitsCp1252(one)) {
      out += c;
      continue;
    }
    // Form D puts the base letter before its accents, so the first QChar is the bare letter. A
    // character that does not decompose comes back unchanged and becomes "?".
    const QString base = one.normalized(QString::NormalizationForm_D).left(1);
    out += (!base.isEmpty() && base != one && fitsCp1252(base)) ? base : QStringLiteral("?");
  }
  if (maxLength > 0 && out.size() > maxLength) out.truncate(maxLength);
  return out;
}

// With width 5, "123" becomes "  123" and "1234567" becomes "12345".
QString storedNumber(const QString &typed, int width) { return typed.left(width).rightJustified(width, QLatin1Char(' ')); }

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

namespace {

// The number of `n` digits at `at`, or -1 when one of them is no digit.
int Digits(const QString &t, int at, int n) {
  // The index is not checked here; callers test the length of the text first.
  int v = 0;
  for (int i = at; i < at + n; ++i) {
    const char16_t c = t[i].unicode();
    if (c < u'0' || c > u'9') return -1;
    v = v * 10 + (c - u'0');
  }
  return v;
}

bool IsAt(const QString &t, int at, char c) { return t[at] == QLatin1Char(c); }

}  // namespace

// The stored forms 'YYYY-MM-DD' and 'HH:MM:SS' are read by hand (a report reads
// a million of them); any other text goes through Qt's parser as before.
QDate parseDate(const QString &text) {
  if (text.size() >= 10 && IsAt(text, 4, '-') && IsAt(text, 7, '-')) {
    const int y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
    // Digits outside the calendar are left to QDate: "2024-02-30" gives an invalid date.
    if (y > 0 && m >= 0 && d >= 0) return QDate(y, m, d);
  }
  return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

QTime parseTime(const QString &text) {
  if (text.size() == 8 && IsAt(text, 2, ':') && IsAt(text, 5, ':')) {
    const int h = Digits(text, 0, 2), m = Digits(text, 3, 2), s = Digits(text, 6, 2);
    if (h >= 0 && m >= 0 && s >= 0) return QTime(h, m, s);
  }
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
  // A date alone means midnight.
  if (t.size() == 10) return QDateTime(d, QTime(0, 0));
  const QChar sep = t.at(10);
  if (sep != QLatin1Char(' ') && sep != QLatin1Char('T')) return {};
  const QTime tm = parseTime(t.mid(11));
  return tm.isValid() ? QDateTime(d, tm) : QDateTime();
}

QString likeEscaped(const QString &text) {
  QString out;
  for (const QChar c : text) {
    // The backslash is escaped too, since it is the escape character itself: "5%" becomes "5\%"
    // and "a\b" becomes "a\\b".
    if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
    out += c;
  }
  return out;
}

}  // namespace porvali::db
