/*
 * Takes sub-station frames apart into card or motion events, and builds answer frames and the
 * frames a sub-station would send. ParseStationFrame() works in stages: frame check, header, then
 * for a card frame the "@" fields, the track check and the card keys; it returns at the first
 * stage that fails, with the outcome naming it. Incoming frames carry XOR digits and answers carry
 * sum digits, so the two check functions are not interchangeable. Both are computed over
 * Windows-1252 bytes, not over QString characters.
 */
#include "stationframe.h"

#include "codepage.h"

namespace porvali {
namespace {

QString twoDigits(int value) { return QString::number(value / 10) + QString::number(value % 10); }

bool isDigit(QChar c) { return c >= '0' && c <= '9'; }
bool isTypeLetter(QChar c) { return c >= 'B' && c <= 'Z'; }

// One "@" field: the 16 characters after its tag; the value ends at "<#" when
// that pair lies inside them, otherwise it is the whole window.
struct Field {
  bool found = false;
  bool terminated = false;
  QString value;
};

Field readField(const QString &text, const char *tag) {
  Field f;
  const int at = text.indexOf(QLatin1String(tag));
  if (at < 0) return f;
  const QString window = text.mid(at + 2, 16);
  const int end = window.indexOf(QLatin1String("<#"));
  f.found = true;
  f.terminated = end >= 0;
  f.value = f.terminated ? window.left(end) : window;
  return f;
}

QString beforeStar(const QString &v) { return v.section('*', 0, 0); }
QString afterStar(const QString &v) {
  const int star = v.indexOf('*');
  return star < 0 ? QString() : v.mid(star + 1);
}
int intAfterStar(const QString &v, int fallback) {
  bool ok = false;
  const int n = afterStar(v).trimmed().toInt(&ok);
  return ok ? n : fallback;
}

void readFields(const QString &text, StationCardEvent &ev) {
  if (const Field v = readField(text, "@V"); v.found && v.terminated) ev.shiftReference = v.value.left(16);

  if (const Field r = readField(text, "@R"); r.found) {
    // "@R" carries two things. "9123*4" is a shift reference and gives "123*4" without the leading
    // 9; "12*3" is resource 12 with field 3. A value such as "912", without the star, is read as a
    // resource number.
    if (r.value.startsWith('9') && r.value.contains('*')) {
      ev.shiftReference = r.value.mid(1).left(16);
    } else {
      ev.resourceNumber = beforeStar(r.value).left(5);
      ev.fieldNumber = intAfterStar(r.value, 0);
    }
  }

  // An empty or unterminated PIN becomes "ZZ" instead of an empty text, because CardDecision
  // compares a PIN just when it is not empty. A holder who keys nothing is thus still tested
  // against the stored PIN.
  if (const Field n = readField(text, "@N"); n.found)
    ev.pin = n.terminated && !n.value.isEmpty() ? n.value.left(8) : QStringLiteral("ZZ");

  if (const Field p = readField(text, "@P"); p.found) {
    ev.place = beforeStar(p.value).left(5);
    // The quantity counts visits off a card: only a positive count that fits
    // the statistics row is taken, anything else counts as one visit.
    const int q = intAfterStar(p.value, 1);
    ev.quantity = q >= 1 && q <= 32767 ? q : 1;
  }

  if (const Field t = readField(text, "@T"); t.found) {
    ev.workCode = beforeStar(t.value);
    ev.workExtra = afterStar(t.value);
  }
}

}  // namespace

QByteArray stationBytes(const QString &text) { return toCp1252(text); }
QString stationText(const QByteArray &bytes) { return fromCp1252(bytes); }

QString XorCheckDigits(const QString &fromPercentThroughHash) {
  int x = 0;
  for (const char b : toCp1252(fromPercentThroughHash)) x ^= quint8(b);
  return twoDigits(x % 100);
}

QString SumCheckDigits(const QString &fromPercentThroughHash) {
  int sum = 0;
  for (const char b : toCp1252(fromPercentThroughHash)) sum = (sum + quint8(b)) & 0xFF;
  return twoDigits(sum % 100);
}

bool FrameChecksumOk(const QString &frame) {
  const int start = frame.indexOf('%');
  if (start < 0) return false;
  const QString f = frame.mid(start);
  const int hash = f.indexOf('#');
  if (hash < 0 || hash + 2 >= f.size()) return false;
  const QChar d1 = f.at(hash + 1), d2 = f.at(hash + 2);
  if (!isDigit(d1) || !isDigit(d2)) return false;
  return XorCheckDigits(f.left(hash + 1)) == QString(d1) + d2;
}

bool AnswerChecksumOk(const QString &frame) {
  const int start = frame.indexOf('%');
  if (start < 0 || !frame.endsWith('&') || frame.size() - start < 5) return false;
  const QString f = frame.mid(start);
  // Counted from the end, since the body may hold "#" itself: the last four characters are "#",
  // two digits and "&". The size test above makes sure they exist after the "%".
  const int hash = f.size() - 4;
  if (f.at(hash) != '#' || !isDigit(f.at(hash + 1)) || !isDigit(f.at(hash + 2))) return false;
  return SumCheckDigits(f.left(hash + 1)) == f.mid(hash + 1, 2);
}

bool Track2CheckOk(const QString &text) {
  const int q = text.indexOf('?');
  if (!text.startsWith(';') || q < 0 || q + 1 >= text.size()) return false;
  return Track2CheckCharacter(text.left(q + 1)) == text.at(q + 1);
}

QChar Track2CheckCharacter(const QString &semicolonThroughQuestionMark) {
  int x = 0;
  // For ";1?" the values are 11, 1 and 15; 11 xor 1 is 10, and 10 xor 15 is 5, so the check
  // character is "5".
  for (const char b : toCp1252(semicolonThroughQuestionMark)) x = (x ^ (quint8(b) - 48)) & 0xFF;
  return QChar(48 + x);
}

StationCardEvent ParseStationFrame(const QString &frame, const CardNumberSettings &settings) {
  StationCardEvent ev;
  const int start = frame.indexOf('%');
  if (start < 0) return ev;
  const QString f = frame.mid(start);
  if (!FrameChecksumOk(f)) return ev;

  ev.node = f.mid(2, 1);
  ev.sequence = f.mid(3, 1);
  // The type letter is optional. When the fifth character is not "B".."Z" the frame counts as type
  // "A" and that character belongs to the body.
  const QChar typeChar = f.size() > 4 ? f.at(4) : QChar();
  ev.type = isTypeLetter(typeChar) ? QString(typeChar) : QStringLiteral("A");

  if (ev.type == QLatin1String("E")) {
    ev.outcome = FrameOutcome::Motion;
    const int hash = f.indexOf('#');
    ev.motionPayload = hash > 5 ? f.mid(5, hash - 5).left(16) : QString();
    return ev;
  }

  const int semi = f.indexOf(';');
  if (semi < 0) {
    ev.outcome = FrameOutcome::NoTrackStart;
    return ev;
  }
  const QString track = f.mid(semi);
  readFields(track, ev);

  const int q = track.indexOf('?');
  if (q < 0) {
    ev.outcome = FrameOutcome::NoTrackEnd;
    return ev;
  }
  if (!Track2CheckOk(track)) {
    ev.outcome = FrameOutcome::BadTrackCheck;
    return ev;
  }

  QString digits = track.mid(1, q - 1);
  const int eq = digits.indexOf('=');
  if (eq >= 0) {
    // An early "=" is removed and the digits after it join the number: "123=45" becomes "12345".
    // From index 15 on, the "=" and what follows are cut off, so a 16-digit number before it stays
    // as it is.
    if (eq + 1 < 16) digits.remove(eq, 1);
    else digits.truncate(eq);
  }
  ev.cardDigits = digits;
  const CardKeys keys = CardDigitsToKeys(digits, settings);
  ev.cardNumber = keys.cardNumber;
  ev.shortNumber = keys.shortNumber;
  ev.companyNumber = keys.companyNumber;
  ev.outcome = FrameOutcome::CardRead;
  return ev;
}

QString BuildStationFrame(const QString &to, const QString &from, const QString &sequence, const QString &type,
                          const QString &body) {
  QString frame = QLatin1Char('%') + to.left(2) + from.left(2) + sequence.left(1);
  if (!type.isEmpty() && isTypeLetter(type.at(0))) frame += type.at(0);
  frame += body + QLatin1Char('#');
  return frame + SumCheckDigits(frame) + QLatin1Char('&');
}

QString CardFieldText(QChar letter, const QString &value) { return QLatin1Char('@') + letter + value + QLatin1String("<#"); }

QString SealStationFrame(const QString &body, bool breakFrameCheck) {
  const int hash = body.indexOf('#');
  // The digits go after the first "#", which may be the end of a field: a body with
  // "@P12<#@N1234<#" gets them between the two fields. FrameChecksumOk() looks in the same place,
  // so the text after them is outside the check.
  const QString head = hash < 0 ? body + QLatin1Char('#') : body.left(hash + 1);
  const QString tail = hash < 0 ? QString() : body.mid(hash + 1);
  QString digits = XorCheckDigits(head);
  if (breakFrameCheck) digits = twoDigits((digits.toInt() + 1) % 100);
  return head + digits + tail + QLatin1Char('&');
}

QString BuildCardFrame(const CardFrameSpec &spec) {
  QString body = QLatin1Char('%') + spec.receiver + spec.node + spec.sequence;
  if (isTypeLetter(spec.type)) body += spec.type;
  const QString track = QLatin1Char(';') + spec.trackDigits + QLatin1Char('?');
  QChar check = Track2CheckCharacter(track);
  if (spec.breakTrackCheck) check = QChar('0' + ((check.unicode() - '0' + 1) & 0x0F));
  body += spec.prefix + track + check + spec.fields;
  return SealStationFrame(body, spec.breakFrameCheck);
}

QString BuildMotionFrame(QChar receiver, QChar node, QChar sequence, const QString &sensorId, bool breakFrameCheck) {
  return SealStationFrame(QLatin1Char('%') + receiver + node + sequence + QLatin1Char('E') + sensorId, breakFrameCheck);
}

}  // namespace porvali
