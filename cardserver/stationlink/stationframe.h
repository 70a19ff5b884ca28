#pragma once
// Frames of the sub-station line: "%" + header + body + "#" + two check digits + "&".
//
// A station text is a QString whose characters are the line's bytes decoded as
// Windows-1252 (the bus speaks the same set), so a frame keeps every byte when
// it travels as a card-queue entry or inside a bus message. Use stationBytes()
// and stationText() at the serial port.
#include <QByteArray>
#include <QString>

#include "cardnumber.h"

namespace porvali {

QByteArray stationBytes(const QString &text);
QString stationText(const QByteArray &bytes);

// XOR rule of frames from the sub-stations: the XOR of every byte from "%"
// through the first "#" (both included), modulo 100, must equal the two
// decimal digits after that "#". Anything before the first "%" is ignored.
bool FrameChecksumOk(const QString &frame);
// The two XOR check digits for a frame text that runs from "%" through its first "#".
QString XorCheckDigits(const QString &fromPercentThroughHash);
// Sum rule of answer frames: the 8-bit sum of the bytes from "%" through "#",
// modulo 100, as two digits.
QString SumCheckDigits(const QString &fromPercentThroughHash);
// True when an answer frame's digits follow the sum rule.
bool AnswerChecksumOk(const QString &frame);

// Track-2 check: `text` starts at the ";" of the track; the XOR of (byte - 48)
// over ";" through the first "?" must equal the character after "?" minus 48.
bool Track2CheckOk(const QString &text);
// The check character for a track written as ";" + digits + "?".
QChar Track2CheckCharacter(const QString &semicolonThroughQuestionMark);

// What became of a frame in ParseStationFrame.
enum class FrameOutcome {
  BadFrameCheck,  // wrong XOR digits (or no "%" or "#"): nothing is set
  Motion,         // type "E"
  NoTrackStart,   // no ";" in the frame
  NoTrackEnd,     // no "?" after the ";"
  BadTrackCheck,  // the track-2 check failed; "@" fields are set
  CardRead,       // card keys derived
};

// A card or motion event read from one frame. Texts are empty until set.
struct StationCardEvent {
  FrameOutcome outcome = FrameOutcome::BadFrameCheck;
  QString node;                                    // the sending sub-station's address, 1 character
  QString sequence;                                // its message number, 1 character, echoed in the answer
  QString type;                                    // "A".."Z"
  QString cardDigits;                              // the track's card part after the "=" handling
  QString cardNumber;                              // KorttiNro, at most 16
  QString shortNumber;                             // KorttiLyh, at most 16
  QString companyNumber = QStringLiteral("XXXX");  // at most 5
  QString shiftReference;                          // "@V", or "@R" with "9" and "*"; at most 16
  QString resourceNumber;                          // "@R": ResNo, at most 5
  int fieldNumber = 0;                             // "@R" after "*"
  QString pin;                                     // "@N", at most 8; "ZZ" when keyed empty
  QString place;                                   // "@P", at most 5
  int quantity = 1;                                // "@P" after "*"
  QString workCode;                                // "@T" before "*"
  QString workExtra;                               // "@T" after "*"
  QString motionPayload;                           // type "E" body, at most 16

  // Only a type "E" frame that names its sensor is a motion event.
  bool isMotion() const { return outcome == FrameOutcome::Motion && !motionPayload.isEmpty(); }
};

StationCardEvent ParseStationFrame(const QString &frame, const CardNumberSettings &settings);

// Answer frame: "%" + to (2) + from (2) + sequence (1) + type when "B".."Z" +
// body + "#" + sum check digits + "&".
QString BuildStationFrame(const QString &to, const QString &from, const QString &sequence, const QString &type,
                          const QString &body);

// --- Frames as a sub-station writes them (simulator and tests) ---

// One optional field: "@" + letter + value + "<#".
QString CardFieldText(QChar letter, const QString &value);

// A card frame from a sub-station. The check digits go right after the first
// "#" of the frame (the end of the first field, or appended when there is none),
// which is where the receiving side looks for them.
struct CardFrameSpec {
  QChar receiver = '0';
  QChar node = 'B';
  QChar sequence = '1';
  QChar type = 'D';     // "A" (or any non-letter) writes no type letter
  QString trackDigits;  // card number, may hold "=" and further digits
  QString fields;       // CardFieldText(...) joined
  QString prefix;       // body text before the ";" (ignored by the server)
  bool breakFrameCheck = false;
  bool breakTrackCheck = false;
};
QString BuildCardFrame(const CardFrameSpec &spec);
QString BuildMotionFrame(QChar receiver, QChar node, QChar sequence, const QString &sensorId, bool breakFrameCheck = false);
// Adds the XOR check digits and the closing "&" to "%" + header + body (+ fields).
QString SealStationFrame(const QString &body, bool breakFrameCheck = false);

}  // namespace porvali
