#include "answerwriter.h"

#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testsupport.h"

#include "ini.h"
#include "pty.h"
#include "serialline.h"
#include "stationframe.h"

using namespace porvali;

namespace {

// A port whose room is scripted byte by byte (true = room for that byte).
class ScriptedPort : public StationPort {
 public:
  QList<bool> room;  // empty: always room
  QByteArray out;
  int asked = 0;
  // Each call uses up one entry of the script, and a used-up script keeps answering false. An
  // empty script leaves asked at 0.
  bool hasRoom() override { return room.isEmpty() || room.value(asked++, false); }
  void putByte(char b) override { out.append(b); }
};

struct Sent {
  QString receiver, data;
};

struct Fixture {
  ScriptedPort port;
  QList<Sent> bus;
  QStringList log;
  StationAnswerSender sender{&port,
                             [this](const QString &r, const QString &d) {
                               bus << Sent{r, d};
                             },
                             [this](const QString &l) { log << l; }};
};

TEST(SendStationAnswer, SerialEventGoesToTheLineAndIsLogged) {
  Fixture f;
  // The arguments run from, to, kind, number, destination, origin, body, type, sequence. The frame
  // puts "to" before "from", so "0" and "B" come out as "%B0", followed by sequence "1", type "D"
  // and the body.
  const QString frame = f.sender.SendStationAnswer("0", "B", "ANS", 0, "", "", "A3BY2*", "D", "1");
  EXPECT_EQ(frame, "%B01DA3BY2*#54&");
  EXPECT_EQ(f.port.out, QByteArray("%B01DA3BY2*#54&"));
  EXPECT_EQ(f.log, QStringList{"Vastaus=%B01DA3BY2*#54&"});
  EXPECT_TRUE(f.bus.isEmpty());
}

TEST(SendStationAnswer, RefusalOfABrokenFrameHasNoHeaderLetters) {
  Fixture f;
  EXPECT_EQ(f.sender.SendStationAnswer("0", "", "ANS", 1, "", "", "V", "", ""), "%0V#06&");
}

TEST(SendStationAnswer, CutsItsParts) {
  Fixture f;
  f.sender.SendStationAnswer("000", "LLX", "ANSWERS", 3, "Pontex1234567890123", "ETAXYZ", "C@a^b", "DX", "AB");
  ASSERT_EQ(f.bus.size(), 1);
  EXPECT_EQ(f.bus[0].receiver, "Pontex1234567890");        // 16
  EXPECT_TRUE(f.bus[0].data.startsWith("%LL00ADC@a<b#"));  // to 2, from 2, sequence 1, type 1
  EXPECT_TRUE(f.bus[0].data.endsWith("&^ANSWE^3"));        // kind 5
}

TEST(SendStationAnswer, ForwardedEventGoesBackOverTheBus) {
  Fixture f;
  const QString frame = f.sender.SendStationAnswer("0", "G", "LCD", 16, "Pontex1", "ETA", "C@Hei~Sali^15$", "D", "A");
  ASSERT_EQ(f.bus.size(), 1);
  EXPECT_EQ(f.bus[0].receiver, "Pontex1");
  QString masked = frame;
  masked.replace('^', '<');
  // The bus text uses "^" to separate frame, kind and number, so each "^" inside the frame is
  // masked as "<" first. Unmasked, the "^15$" of the body would be taken for the next part.
  EXPECT_EQ(f.bus[0].data, masked + "^LCD^16");
  EXPECT_FALSE(f.bus[0].data.section('^', 0, 0).contains('^'));
  EXPECT_TRUE(f.port.out.isEmpty());
  EXPECT_TRUE(f.log.isEmpty());
  // the check digits are those of the frame with its "^", not of the masked text
  EXPECT_TRUE(AnswerChecksumOk(frame));
}

TEST(SendStationAnswer, NoOriginOrNoDestinationMeansTheSerialLine) {
  // The bus needs both parts: "-" counts as no destination just as an empty one does, and a
  // destination without an origin is not enough. On the serial line the "^" stays as it is.
  for (const auto &[dest, origin] : {std::pair<QString, QString>{"-", "ETA"}, {"", "ETA"}, {"Pontex1", ""}}) {
    Fixture f;
    f.sender.SendStationAnswer("0", "G", "ANS", 0, dest, origin, "D@K2^1$", "D", "A");
    EXPECT_TRUE(f.bus.isEmpty()) << dest.toStdString() << "/" << origin.toStdString();
    EXPECT_EQ(f.port.out, QByteArray("%G0ADD@K2^1$#48&"));
  }
}

TEST(SendStationAnswer, BytesGoOutOnlyWhileThePortReportsRoom) {
  Fixture f;
  // One entry per byte of "%B015*#74&": "%" and "B" go out, "0" and "1" are dropped, "5" goes out.
  // A byte without room is skipped, not retried, and the log still shows the whole frame.
  f.port.room = {true, true, false, false, true};  // then no room at all
  f.sender.SendStationAnswer("0", "B", "ANS", 0, "", "", "5*", "A", "1");
  EXPECT_EQ(f.port.out, QByteArray("%B5"));  // "0" and "1" found no room, nor did anything after "5"
  EXPECT_EQ(f.log, QStringList{"Vastaus=%B015*#74&"});
}

TEST(SendStationAnswer, NoPortDropsTheBytesButStillLogs) {
  QStringList log;
  StationAnswerSender sender(nullptr, {}, [&](const QString &l) { log << l; });
  sender.SendStationAnswer("0", "B", "ANS", 0, "", "", "V", "", "1");
  EXPECT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith("Vastaus=%B01V#"));
}

// The writer over a real serial port: the other end of a pseudo-terminal
// reads exactly the frame, printer bytes included.
TEST(SerialStationPort, WritesRealBytesToThePseudoTerminal) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  QSerialPort port(pty.slavePath());
  ASSERT_TRUE(port.open(QIODevice::ReadWrite));
  SerialStationPort line(&port);
  QStringList log;
  StationAnswerSender sender(&line, {}, [&](const QString &l) { log << l; });
  // The two high bytes are code page 850 letters. As station text they become characters above
  // 255, so only stationBytes turns them back into the same bytes; a Latin-1 conversion would lose
  // them.
  const QString printerBody = QStringLiteral("E") + QChar(27) + "@" + QChar(29) + "!" + QChar(17) +
                              stationText(QByteArray("\x84\x94", 2)) + "\n";
  const QString frame = sender.SendStationAnswer("0", "P", "LIP", 0, "", "", printerBody, "D", "A");
  // waitForBytesWritten also returns false when nothing is left to write, so an empty output
  // buffer counts as success too.
  ASSERT_TRUE(port.waitForBytesWritten(2000) || port.bytesToWrite() == 0);
  const QByteArray expected = stationBytes(frame);
  const QByteArray got = pty.readUntil([&](const QByteArray &b) { return b.size() >= expected.size(); }, 3000);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(AnswerChecksumOk(stationText(got)));
  // The header "%P0AD" takes five characters, so the printer body starts at index 5.
  EXPECT_EQ(got.mid(5, 6), QByteArray("E\x1b@\x1d!\x11"));
}

TEST(SerialStationPort, ClosedPortHasNoRoom) {
  QSerialPort port;
  SerialStationPort line(&port);
  EXPECT_FALSE(line.hasRoom());
  // The return value counts the bytes written, so a port without room gives 0 and not an error.
  EXPECT_EQ(WriteWhileRoom(&line, "abc"), 0);
}

// ---- serial line settings ----

IniStore iniWith(QTemporaryDir &dir, const QByteArray &text) {
  // The file is closed before the store gets its path, so the text is on disk by then. The
  // caller's QTemporaryDir owns the file and deletes it when it goes out of scope.
  QFile f(dir.filePath("Porvali.ini"));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  f.close();
  return IniStore(dir.filePath("Porvali.ini"));
}

TEST(SerialLineSettings, ReadAndNamed) {
  QTemporaryDir dir;
  auto s = SerialLineSettings::read(iniWith(dir, "[Tessera1]\r\n"), "Tessera1");
  EXPECT_EQ(s.portName(), "/dev/ttyS1");
  EXPECT_EQ(s.statusText(), "Com2,9600,None,8,1");

  QTemporaryDir d2;
  s = SerialLineSettings::read(
      iniWith(d2, "[RS232C]\r\nCommPort=3\r\nBaud=19200\r\nDataBits=7\r\nStopBits=2\r\nParity=even\r\n"), "RS232C");
  EXPECT_EQ(s.portName(), "/dev/ttyS2");
  EXPECT_EQ(s.statusText(), "Com3,19200,Even,7,2");

  QTemporaryDir d3;
  s = SerialLineSettings::read(iniWith(d3, "[Pontex]\r\nCommPort=/dev/pts/7\r\nBaud=x\r\nDataBits=9\r\nParity=Nothing\r\n"),
                               "Pontex");
  EXPECT_EQ(s.portName(), "/dev/pts/7");
  EXPECT_EQ(s.statusText(), "Com/dev/pts/7,9600,None,8,1");

  QTemporaryDir d4;
  s = SerialLineSettings::read(iniWith(d4, "[P]\r\nCommPort=abc\r\nParity=SPACE\r\n"), "P");
  EXPECT_EQ(s.portName(), "/dev/ttyS1");
  EXPECT_EQ(s.parityName(), "Space");
}

TEST(SerialLineSettings, OpensAPseudoTerminalByPath) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SerialLineSettings s;
  s.commPort = pty.slavePath();
  QSerialPort port;
  ASSERT_TRUE(s.open(port)) << port.errorString().toStdString();
  port.write("%0B1D;5678?8#49&");
  ASSERT_TRUE(port.waitForBytesWritten(2000));
  EXPECT_EQ(pty.readUntil([](const QByteArray &b) { return b.endsWith('&'); }, 3000), "%0B1D;5678?8#49&");
}

}  // namespace
