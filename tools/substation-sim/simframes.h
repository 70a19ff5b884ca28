#pragma once
// What a sub-station sees on the line: frames from the server, split and
// turned into readable text.
#include <QByteArray>
#include <QList>
#include <QString>

namespace porvali::sim {

// LCD text in the 7-bit alphabet back to letters: "[" Ä, "\" Ö, "]" Å, "{" ä, "|" ö, "}" å.
QString FromLcdCharset(const QString &text);

// Printer bytes (code page 850 with ESC/GS commands) as one readable line:
// text as letters, commands as <init>, <size n>, <spacing n>, <feed n>,
// <bold n>, <cut n>, line feeds as <LF>, other control bytes as <code>.
QString DescribePrinterBytes(const QByteArray &bytes);

// An access answer body split into its parts.
struct AccessAnswer {
  bool known = false;     // the body ends in "*" or "V"
  bool accepted = false;  // "*"
  QString relayTime;      // digits before the flags
  bool beep = false;      // "B"
  QString right;          // "Y", "N" or empty
  bool light = false;     // "L"
  QString lightTime;      // digits after the flags (type D)
};
AccessAnswer DecodeAccessAnswer(const QString &body, const QString &frameType);
QString DescribeAccessAnswer(const AccessAnswer &a);

// One frame from the server, parsed from its bytes.
struct ServerFrame {
  enum Kind { Answer, Lcd, Printer, Relay, BrokenFrameRefusal, Unknown };
  QByteArray raw;
  bool checkOk = false;  // sum check digits
  Kind kind = Unknown;
  QString to;  // addressed station, LCD or printer (1 character)
  QString sequence;
  QString type;  // letter after the sequence, when the frame carries one
  QString body;  // station text (Windows-1252 decoded)
};

// Splits what the server writes into frames. Answer frames may carry any byte
// (printer lines hold control bytes and code page 850 letters, and a command
// parameter can be "&"), so a frame ends at "&" only right after "#" and two
// digits. Bytes outside a frame are returned as noise.
class ServerFrameSplitter {
 public:
  static constexpr int kMaxFrame = 4096;
  struct Piece {
    bool isFrame = false;
    QByteArray bytes;
  };
  QList<Piece> feed(const QByteArray &bytes);
  const QByteArray &pending() const { return buffer_; }

 private:
  QByteArray buffer_;
  QByteArray noise_;
};

// Reads header and kind. For an answer the letter after the sequence is taken
// as the type when it is "B".."Z"; ApplySentType() settles it once the card
// frame that the answer belongs to is known.
ServerFrame ParseServerFrame(const QByteArray &raw);
// Splits an answer's type letter from its body for a card frame sent with `sentType`.
void ApplySentType(ServerFrame &frame, QChar sentType);

struct LcdPage {
  QString line1, line2, seconds;
};
LcdPage ParseLcdBody(const QString &body);  // body "C@" + line1 + "~" + line2 + "^" + seconds + "$"

}  // namespace porvali::sim
