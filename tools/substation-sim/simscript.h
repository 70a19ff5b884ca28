#pragma once
// The simulator's command language, one command a line (command line, script
// file or standard input):
//
//   station B [lcd=L] [printer=P]      emulate sub-station B (with its LCD and printer addresses)
//   card B 12345678 [seq=3] [type=D] [receiver=0] [V=ref] [R=res*field] [N=pin]
//        [P=place*qty] [T=code*extra] [prefix=text] [badxor] [badtrack] [nowait]
//                                      card read at B; fields go into the frame in the given order
//   motion G PIR1 [seq=2] [receiver=0] [badxor]
//   raw %0B1D;5678?8#49&               any bytes as they are
//   wait 1500                          show what arrives for 1500 ms
//   # comment
#include <QChar>
#include <QString>

namespace porvali::sim {

struct SimCommand {
  enum Kind { Empty, Station, Card, Motion, Raw, Wait, Invalid };
  Kind kind = Empty;
  QString error;  // Invalid: why

  QChar station;       // Station, Card, Motion: the sub-station's address
  QChar lcd, printer;  // Station
  QString digits;      // Card: the track's card part
  QChar sequence;      // null: the station's next number
  QChar type = 'D';
  QChar receiver = '0';
  QString fields;  // Card: "@" fields, already in frame form
  QString prefix;  // Card: text before the ";"
  bool badXor = false;
  bool badTrack = false;
  bool noWait = false;
  QString text;  // Motion: sensor id; Raw: the bytes
  int ms = 0;    // Wait
};

SimCommand ParseSimCommand(const QString &line);

}  // namespace porvali::sim
