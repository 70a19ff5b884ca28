/*
 * Cuts the server's byte stream into frames, reads each frame's header and kind, and turns the
 * bodies into readable text. Bytes go through ServerFrameSplitter first, then ParseServerFrame,
 * and the kind decides which of the body readers fits. An answer's type letter is only a guess
 * until ApplySentType is told what the card was sent as, so that call belongs before
 * DecodeAccessAnswer. Only the splitter keeps state between calls.
 */
#include "simframes.h"

#include "codepage.h"
#include "stationframe.h"

namespace porvali::sim {
namespace {

// Starts at "B" because a card sent as type "A" gets an answer without a type letter.
bool isTypeLetter(QChar c) { return c >= 'B' && c <= 'Z'; }
bool isDigitByte(char c) { return c >= '0' && c <= '9'; }

// Needs five bytes: the four of an ending such as "#49&" and at least one before them.
bool endsFrame(const QByteArray &b) {
  const int n = b.size();
  return n >= 5 && b[n - 1] == '&' && b[n - 4] == '#' && isDigitByte(b[n - 3]) && isDigitByte(b[n - 2]);
}

}  // namespace

QString FromLcdCharset(const QString &text) {
  QString out = text;
  const std::pair<char, char16_t> map[] = {{'[', u'Ä'}, {'\\', u'Ö'}, {']', u'Å'}, {'{', u'ä'}, {'|', u'ö'}, {'}', u'å'}};
  for (auto &c : out)
    for (const auto &[from, to] : map)
      if (c == QLatin1Char(from)) c = QChar(to);
  return out;
}

// Gathers printable bytes and decodes them as one run when a control byte or the end comes, which
// keeps text and commands in order. Bytes 27 '@' 'A' 10 become "<init>A<LF>".
QString DescribePrinterBytes(const QByteArray &bytes) {
  QString out;
  QByteArray text;
  auto flush = [&] {
    out += fromCp850(text);
    text.clear();
  };
  // A command cut off at the end of the data shows "?" for its missing parameter instead of
  // reading past the bytes.
  auto arg = [&](int i) { return i < bytes.size() ? QString::number(quint8(bytes[i])) : QStringLiteral("?"); };
  for (int i = 0; i < bytes.size(); ++i) {
    const quint8 b = quint8(bytes[i]);
    const char next = i + 1 < bytes.size() ? bytes[i + 1] : '\0';
    if (b >= 32) {
      text.append(char(b));
      continue;
    }
    flush();
    if (b == 27 && next == '@') {
      out += QStringLiteral("<init>"), i += 1;
    } else if (b == 27 && (next == '3' || next == 'J' || next == 'G')) {
      const QString name = next == '3'   ? QStringLiteral("spacing")
                           : next == 'J' ? QStringLiteral("feed")
                                         : QStringLiteral("bold");
      // Steps over the command letter and its parameter; the loop's own step passes the ESC. For
      // 27 'J' 24 this gives "<feed 24>", and without the skip "J" would also show up as text.
      out += QStringLiteral("<%1 %2>").arg(name, arg(i + 2)), i += 2;
    } else if (b == 29 && next == '!') {
      out += QStringLiteral("<size %1>").arg(arg(i + 2)), i += 2;
    } else if (b == 29 && next == 'V' && i + 2 < bytes.size() && bytes[i + 2] == 'B') {
      out += QStringLiteral("<cut %1>").arg(arg(i + 3)), i += 3;
    } else if (b == 10) {
      out += QStringLiteral("<LF>");
    } else {
      out += QStringLiteral("<%1>").arg(b);
    }
  }
  flush();
  return out;
}

// Reads the body from both ends: the last character is the verdict, the rest is digits, letters,
// digits. "5BY*" is accepted with relay time 5, beep and right "Y"; for type D "A5BL30*" loses its
// "A" and gives relay 5, beep, light and light time 30. An empty body stays unknown.
AccessAnswer DecodeAccessAnswer(const QString &body, const QString &frameType) {
  AccessAnswer a;
  if (body.isEmpty()) return a;
  const QChar mark = body.back();
  a.known = mark == '*' || mark == 'V';
  a.accepted = mark == '*';
  QString s = body.chopped(1);
  if (frameType == QLatin1String("D") && s.startsWith('A')) s.remove(0, 1);
  int i = 0;
  while (i < s.size() && s[i].isDigit()) a.relayTime += s[i++];
  for (; i < s.size() && s[i].isLetter(); ++i) {
    if (s[i] == 'B') a.beep = true;
    else if (s[i] == 'Y' || s[i] == 'N') a.right = s[i];
    else if (s[i] == 'L') a.light = true;
  }
  while (i < s.size() && s[i].isDigit()) a.lightTime += s[i++];
  if (i < s.size()) a.known = false;  // something this layout does not hold
  return a;
}

QString DescribeAccessAnswer(const AccessAnswer &a) {
  if (!a.known) return QStringLiteral("UNKNOWN");
  QString out = a.accepted ? QStringLiteral("ACCEPTED") : QStringLiteral("REFUSED");
  if (!a.relayTime.isEmpty()) out += QStringLiteral(" relay=") + a.relayTime;
  if (a.beep) out += QStringLiteral(" beep");
  if (!a.right.isEmpty()) out += QStringLiteral(" right=") + a.right;
  if (a.light) out += QStringLiteral(" light");
  if (!a.lightTime.isEmpty()) out += QStringLiteral(" light-time=") + a.lightTime;
  return out;
}

// An unfinished frame waits in buffer_ for the next call, while noise is handed out before
// returning. "xx%0B1" gives the noise "xx" and keeps "%0B1". Inside a frame a further "%" is an
// ordinary byte.
QList<ServerFrameSplitter::Piece> ServerFrameSplitter::feed(const QByteArray &bytes) {
  QList<Piece> out;
  auto flushNoise = [&] {
    if (!noise_.isEmpty()) out << Piece{false, noise_};
    noise_.clear();
  };
  for (const char c : bytes) {
    if (buffer_.isEmpty() && c != '%') {
      noise_.append(c);
      continue;
    }
    flushNoise();
    buffer_.append(c);
    if (c == '&' && endsFrame(buffer_)) {
      out << Piece{true, buffer_};
      buffer_.clear();
    } else if (buffer_.size() > kMaxFrame) {
      // Gives up on a frame that never ends and returns it as noise, so that a lost ending cannot
      // swallow the frames after it for good.
      out << Piece{false, buffer_};
      buffer_.clear();
    }
  }
  flushNoise();
  return out;
}

ServerFrame ParseServerFrame(const QByteArray &raw) {
  ServerFrame f;
  f.raw = raw;
  const QString text = stationText(raw);
  f.checkOk = AnswerChecksumOk(text);
  const QString core = endsFrame(raw) ? text.chopped(4) : text;
  // This refusal names neither station nor sequence, so both stay empty and the caller has to find
  // the card another way.
  if (core == QLatin1String("%0V")) {
    f.kind = ServerFrame::BrokenFrameRefusal;
    f.body = QStringLiteral("V");
    return f;
  }
  f.to = core.mid(1, 1);
  f.sequence = core.mid(3, 1);
  const QString rest = core.mid(4);
  // An "A" in the place of the sequence followed by "D" marks output for a device; the start of
  // the body tells which one. If none fits, the frame is read as an answer below.
  if (f.sequence == QLatin1String("A") && rest.startsWith('D')) {
    const QString body = rest.mid(1);
    if (body.startsWith(QLatin1String("C"))) f.kind = ServerFrame::Lcd;
    else if (body.startsWith(QLatin1String("E"))) f.kind = ServerFrame::Printer;
    else if (body.startsWith(QLatin1String("D@K"))) f.kind = ServerFrame::Relay;
    if (f.kind != ServerFrame::Unknown) {
      f.type = QStringLiteral("D");
      f.body = body;
      return f;
    }
  }
  f.kind = ServerFrame::Answer;
  // A letter standing alone is the verdict, not a type: "V" lies within "B".."Z" but must stay in
  // the body.
  if (rest.size() > 1 && isTypeLetter(rest[0])) {
    f.type = rest.left(1);
    f.body = rest.mid(1);
  } else {
    f.body = rest;
  }
  return f;
}

// Joins type and body again before splitting, so it does not matter how the parser guessed. For a
// card sent as "A", the answer "B*" was guessed as type "B" with body "*"; here it becomes body
// "B*", accepted with a beep.
void ApplySentType(ServerFrame &frame, QChar sentType) {
  const QString rest = frame.type + frame.body;
  if (isTypeLetter(sentType) && !rest.isEmpty()) {
    frame.type = rest.left(1);
    frame.body = rest.mid(1);
  } else {
    frame.type.clear();
    frame.body = rest;
  }
}

// Takes the seconds off the end before splitting the lines, or they would stay in the second line.
// "C@Hei~Ovi^5$" gives "Hei", "Ovi" and "5". The last "^" counts, and "<" is tried only when there
// is none.
LcdPage ParseLcdBody(const QString &body) {
  QString page = body.mid(1);  // without "C"
  if (page.startsWith('@')) page.remove(0, 1);
  if (page.endsWith('$')) page.chop(1);
  LcdPage p;
  int caret = page.lastIndexOf('^');
  if (caret < 0) caret = page.lastIndexOf('<');
  if (caret >= 0) {
    p.seconds = page.mid(caret + 1);
    page.truncate(caret);
  }
  const int tilde = page.indexOf('~');
  p.line1 = FromLcdCharset(tilde < 0 ? page : page.left(tilde));
  p.line2 = tilde < 0 ? QString() : FromLcdCharset(page.mid(tilde + 1));
  return p;
}

}  // namespace porvali::sim
