/*
 * Checks how ini text and command-line arguments become server settings, how card events become
 * queue entries, and how answer bodies and display pages are put together as strings. Settings
 * cases go through one helper that writes a real ini file, while the other cases call their
 * functions directly with values in memory. The larger tests walk a table of rows, so new
 * behaviour is usually pinned by adding a row. Expected strings are compared whole, so a change in
 * spacing, field order or letter mapping shows up as a failure.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "answers.h"
#include "carddecision.h"
#include "lcdpages.h"
#include "ini.h"
#include "tesseracore.h"
#include "tesserasettings.h"

using namespace porvali;

namespace {
// The directory and its ini file are deleted when this returns, so the settings must already hold
// their values and cannot go back to the file later.
TesseraSettings readWith(const QByteArray &ini, const QStringList &args = {}) {
  QTemporaryDir dir;
  QFile f(dir.filePath("Porvali.ini"));
  f.open(QIODevice::WriteOnly);
  f.write(ini);
  // Closing flushes the bytes to disk before IniStore opens the same path by name.
  f.close();
  return TesseraSettings::read(IniStore(f.fileName()), args, dir.path());
}
}  // namespace

// An argument beats Tessera= in the ini, and PoSrv= is used when Tessera is absent or "*". The
// argument name is matched without regard to case and its value trimmed, so "/srvno= 3 " gives
// "3", while an empty "/SRVNO=" leaves PoSrv in force. The bus name takes the number as written,
// even "abc". Caption and image react to 2, 3 and 4 in these rows: "02" keeps its zero in the
// caption but still gives image 1, while 1, 7 and "abc" get the plain caption and image 0.
TEST(TesseraSettings, ServerNumberCaptionAndTrayImage) {
  struct Case {
    QByteArray ini;
    QStringList args;
    QString no, bus, caption;
    int image;
  };
  const Case cases[] = {
      {"", {}, "", "Tessera", "TesseraServeri", 0},
      {"[Defaults]\r\nTessera=1\r\n", {}, "1", "Tessera1", "TesseraServeri", 0},
      {"[Defaults]\r\nTessera=2\r\n", {}, "2", "Tessera2", "TesseraServeri2", 1},
      {"[Defaults]\r\nTessera=1\r\n", {"/srvno= 3 "}, "3", "Tessera3", "TesseraServeri3", 2},
      {"[Defaults]\r\nTessera=7\r\n", {}, "7", "Tessera7", "TesseraServeri", 0},
      {"[Defaults]\r\nTessera=*\r\nPoSrv=4\r\n", {}, "4", "Tessera4", "TesseraServeri4", 3},
      {"[Defaults]\r\nPoSrv=02\r\n", {"/SRVNO=", "x"}, "02", "Tessera02", "TesseraServeri02", 1},
      {"[Defaults]\r\nTessera=abc\r\n", {}, "abc", "Tesseraabc", "TesseraServeri", 0},
      {"", {"/SRVNO=2", "/SRVNO=3"}, "3", "Tessera3", "TesseraServeri3", 2},  // the last one wins
  };
  for (const auto &c : cases) {
    const TesseraSettings s = readWith(c.ini, c.args);
    EXPECT_EQ(s.serverNo, c.no) << c.ini.constData();
    EXPECT_EQ(s.busName(), c.bus);
    EXPECT_EQ(s.caption(), c.caption);
    EXPECT_EQ(s.trayImage(), c.image);
  }
}

// The section is chosen as a whole, by whether the numbered one has an RS485 key. With only
// CommPort=5 in Tessera1, the port too comes from RS232C.
TEST(TesseraSettings, SerialSectionFallsBackToRS232C) {
  const QByteArray ini =
      "[Defaults]\r\nTessera=1\r\n[Tessera1]\r\nCommPort=5\r\n"
      "[RS232C]\r\nRS485=yes\r\nCommPort=/dev/ttyUSB0\r\nBaud=19200\r\nParity=even\r\n";
  const TesseraSettings s = readWith(ini);
  EXPECT_EQ(s.serialSection, "RS232C");
  EXPECT_TRUE(s.rs485);
  EXPECT_EQ(s.serial.portName(), "/dev/ttyUSB0");
  EXPECT_EQ(s.serial.baud, 19200);

  const TesseraSettings own = readWith(
      "[Defaults]\r\nTessera=1\r\n[Tessera1]\r\nRS485=No\r\nCommPort=5\r\n[RS232C]\r\nRS485=YES\r\n");
  // RS485=No still counts as present, so the own section wins over the YES in RS232C. A bare port
  // number counts from one: 5 becomes ttyS4.
  EXPECT_EQ(own.serialSection, "Tessera1");
  EXPECT_FALSE(own.rs485);
  EXPECT_EQ(own.serial.portName(), "/dev/ttyS4");
}

TEST(TesseraSettings, DefaultsAndBadValues) {
  const TesseraSettings d = readWith("");
  EXPECT_EQ(d.lcdIntervalMs(), 14000);
  EXPECT_EQ(d.lastCardKey, "LastCard");
  EXPECT_EQ(d.cashNode, "G");
  EXPECT_FALSE(d.busUse);
  // Unreadable numbers fall back to the same defaults as missing ones, and CashRel keeps just its
  // first character.
  const TesseraSettings s = readWith(
      "[Defaults]\r\nLcdTime=abc\r\nLastCardID=Desk12345\r\nMaxReservations=x\r\nCashRel=23\r\n"
      "[MessageSrv]\r\nUse=yes\r\nServerPort=bad\r\n"
      "[Kinex_Sensors]\r\nSensor_1=1,G,KinexSrv02,3,Ovi\r\nSensor_2=too,short\r\nSensor_3=2,H,KinexSrv01,1,Piha\r\n"
      "Sensor_5=3,I,K,1,never read\r\n");
  EXPECT_EQ(s.lcdIntervalMs(), 14000);
  // "LCard" plus "Desk12345" would be 14 characters, so five of the ID remain.
  EXPECT_EQ(s.lastCardKey, "LCardDesk1");  // at most 10 characters in all
  EXPECT_EQ(s.maxReservations, 1000);
  EXPECT_EQ(s.cashRel, "2");
  EXPECT_TRUE(s.busUse);
  EXPECT_EQ(s.busPort, 40201);
  // ASSERT ends the test here on a wrong size, since the indexing below would otherwise run past
  // the list. Sensor_3 moves up to index 1, and its key would be "2_H", the first two values
  // joined.
  ASSERT_EQ(s.sensors.size(), 2);  // a short value is skipped, reading stops at the gap
  EXPECT_EQ(s.sensors[0].key, "1_G");
  EXPECT_EQ(s.sensors[0].busName, "KinexSrv02");
  EXPECT_EQ(s.sensors[1].text, "Piha");
  // Intervals a timer would refuse (and then never fire) are taken as 0.
  const TesseraSettings quick = readWith("[Defaults]\r\nLcdTime=0\r\nLcdTimeDelay=-5\r\n");
  EXPECT_EQ(quick.lcdIntervalMs(), 0);
  EXPECT_EQ(quick.lcdTimeDelay, 0);
}

// The frame is stored untouched, and the prefix comes from the second argument, not from the
// frame's own digits. Empty origin and sender set such an entry apart from one that came over the
// bus.
TEST(QueueEntry, AFrameOfTheOwnLineKeepsTheServersNodePrefix) {
  const QueueEntry e = QueueEntry::fromFrame("%0B1D;1234?5#12&", "01");
  EXPECT_EQ(e.frame, "%0B1D;1234?5#12&");
  EXPECT_EQ(e.nodePrefix, "01");
  EXPECT_TRUE(e.origin.isEmpty());
  EXPECT_TRUE(e.sender.isEmpty());
  EXPECT_FALSE(e.fingerConfirmed);
}

TEST(Answers, BodiesByFrameType) {
  // The flags are filled by position, so reordering the members of AnswerFlags would change these
  // cases, possibly without a compile error.
  AnswerFlags accepted{"3", true, true, false, 2, QChar('*'), 0};
  AnswerFlags refused{"", true, true, false, 2, QChar('V'), 7};
  AnswerFlags noRight{"", false, false, false, 0, QChar('V'), 2};
  AnswerFlags finger{"", true, true, true, 0, QChar('V'), 21};
  // Traced: "A", the text "3", "B", "Y", light time 2, then the result character "*". An empty
  // text or a light time of 0 adds nothing, and the finger case has "NL" in place of "Y".
  EXPECT_EQ(AnswerBody("D", accepted), "A3BY2*");
  EXPECT_EQ(AnswerBody("D", refused), "ABY2V");
  EXPECT_EQ(AnswerBody("D", finger), "ABNLV");
  finger.lightTime = 2;
  EXPECT_EQ(AnswerBody("D", finger), "ABNL2V");  // the light time is kept
  EXPECT_EQ(AnswerBody("A", AnswerFlags{"5", true, true, false, 0, QChar('*'), 0}), "5*");
  EXPECT_EQ(AnswerBody("A", noRight), "V");
  EXPECT_EQ(AnswerBody("C", noRight), "NV");
  EXPECT_EQ(AnswerBody("B", accepted), "3B*");
  EXPECT_EQ(AnswerBody("", refused), "V");
  // These bodies depend on the frame type alone, with no flags to consult.
  EXPECT_EQ(MissingDatabaseBody("A"), "1V");
  EXPECT_EQ(MissingDatabaseBody("B"), "1BV");
  EXPECT_EQ(MissingDatabaseBody("C"), "1BYV");
  EXPECT_EQ(MissingDatabaseBody("D"), "A1BYV");
  EXPECT_EQ(RefusalText(9), QString::fromUtf8("Määräkortti käytetty loppuun."));
  EXPECT_EQ(RefusalText(0), "Ok");
  EXPECT_EQ(RefusalText(28), "Ok");
  // A nonzero code can be an accepted one, so comparing with 0 does not tell whether a card was
  // accepted.
  EXPECT_TRUE(isAcceptedCode(16));
}

// Counting from 0, field 2 names the sending program, 5 holds the frame, 7 the node and 8 a text.
// The start of the name, in either case, picks the origin: Pontex gives ETA, Tempra AI and Digito
// FI. So= replaces the default finger target, and Lippu= changes the text when it names a Pontex
// program, as Pontex2 does and TesseraX does not.
TEST(BusDialogue, CardEventsFromOtherPrograms) {
  struct Case {
    QString message;
    QString origin, sender, nodeText, text, fingerTarget, prefix;
    bool fingerConfirmed;
  };
  const Case cases[] = {
      {"Crd^Tessera01^Pontex1^-^0^F^OK^1^x^So=Digito02^", "ETA", "Pontex1", "1", "Pontex1", "Digito02", "1", false},
      // field 7 is the empty last one
      {"Crd^Tessera01^PONTEX2^-^0^F^OK^", "ETA", "PONTEX2", "", "PONTEX2", "Digito01", "", false},
      {"Crd^Tessera01^TEMPRA3^-^0^F^OK^5^Lippu=TesseraX^", "AI", "TEMPRA3", "5", "TEMPRA3", "Digito01", "5", false},
      {"Crd^Tessera01^Tempra4^-^0^F^OK^5^Lippu=Pontex2^", "AI", "Tempra4", "5", "Pontex2", "Digito01", "5", false},
      {"Crd^Tessera01^TEMPRA1^-^0^F^OK^05^Kassa^", "AI", "TEMPRA1", "05", "Kassa", "Digito01", "05", false},
      // the fingerprint program answers to the program it names
      {"Crd^Tessera01^Digito01^-^0^F^OK^02^ ^", "FI", "-", "02", "-", "Digito01", "02", true},
      {"Crd^Tessera01^Digito01^-^0^F^OK^02^Pontex2^", "FI", "Pontex2", "02", "Pontex2", "Digito01", "02", true},
      {"Crd^Tessera01^DIGITO05^-^0^F^OK^", "FI", "-", "-", "-", "Digito01", "01", true},
      // Anyone else is answered like a bridge and cannot confirm a fingerprint.
      {"Crd^Tessera01^Other^-^0^F^OK^02^Pontex2^", "ETA", "Other", "-", "Other", "Digito01", "01", false},
      // Names and texts are cut to their fields.
      {"Crd^Tessera01^PontexWithAVeryLongName^-^0^F^OK^123456^", "ETA", "PontexWithAVeryL", "12345", "PontexWithAVeryL",
       "Digito01", "12345", false},
  };
  for (const auto &c : cases) {
    // "Digito01" and "01" are the fallbacks for finger target and node prefix. A Pontex message
    // without a node still gets an empty prefix, not "01".
    const QueueEntry e = QueueEntry::fromBus(BusMessage::parse(c.message), "Digito01", "01");
    const std::string at = c.message.toStdString();
    EXPECT_EQ(e.frame, "F") << at;
    EXPECT_EQ(e.origin, c.origin) << at;
    EXPECT_EQ(e.sender, c.sender) << at;
    EXPECT_EQ(e.nodeText, c.nodeText) << at;
    EXPECT_EQ(e.text, c.text) << at;
    EXPECT_EQ(e.fingerTarget, c.fingerTarget) << at;
    EXPECT_EQ(e.nodePrefix, c.prefix) << at;
    EXPECT_EQ(e.fingerConfirmed, c.fingerConfirmed) << at;
  }
}

// Card type picks the second line: 1 shows the date, 2 the remaining count, 3 the balance, and 0 a
// fixed text. Width picks the short or long wording. A negative count is shown as 0, an invalid
// date is left out, and an empty balance gives "K: " and the place.
TEST(LcdPages, SecondLinesAndCuts) {
  struct Case {
    int type;
    int width;
    int remaining;
    QDate date;
    QString place, balance, line1, page;
  };
  const QString aLongName = QString::fromUtf8("Äijälä-Mäkinen Väinö Aleksanteri");
  const Case cases[] = {
      {2, 20, 7, {}, "Kuntosali", "", "Eino", "B@Eino~M:7/Kuntosali^15$"},
      {2, 20, -1, {}, "Sali", "", "Eino", "B@Eino~M:0/Sali^15$"},
      {1, 40, 0, QDate(2025, 12, 31), "Sali", "", "Aino", "B@Aino~Kausik.voimassa:31122025/Sali^15$"},
      {1, 20, 0, QDate(2025, 12, 31), "Sali", "", "Aino", "B@Aino~K:31122025 Sali^15$"},
      {3, 40, 0, {}, "Squash", "12.50", "Helmi", "B@Helmi~Saldo: 12.50  Squash^15$"},
      {3, 20, 0, {}, "Squash", "", "Helmi", "B@Helmi~K: Squash^15$"},
      {0, 20, 0, {}, "", "", "X", "B@X~*Ei m{{ritelty*^15$"},
      {2, 40, 3, QDate(2026, 1, 2), "Allas", "", "Eino", "B@Eino~M{{r{k. j{ljell{:3/02012026/Allas^15$"},
      // A refusal text on a 2x40 display, and a long name cut to 20 in the 7-bit letters.
      {2,
       40,
       0,
       {},
       "Sali",
       "",
       QString::fromUtf8("5678*Määräkortti käytetty loppuun."),
       "B@5678*M{{r{kortti k{ytetty loppuun.~M{{r{k. j{ljell{:0/Sali^15$"},
      {1, 20, 0, QDate(2025, 12, 31), "Sali", "", aLongName, "B@[ij{l{-M{kinen V{in|~K:31122025 Sali^15$"},
  };
  for (const auto &c : cases) {
    LcdPageInput in;
    in.cardType = c.type;
    in.width = c.width;
    in.remaining = c.remaining;
    in.date = c.date;
    in.placeName = c.place;
    in.balanceText = c.balance;
    in.line1 = c.line1;
    in.lcdAddress = "B";
    EXPECT_EQ(BuildLcdPage(in), c.page) << c.page.toStdString();
  }
  // A filled workLine becomes the second line, and with no lcdAddress set the page starts directly
  // at "@".
  LcdPageInput work;
  work.line1 = "Aino";
  work.workLine = "Työvuoro alkaa 14.12.2026 08:00:00";
  work.width = 40;
  EXPECT_EQ(BuildLcdPage(work), QString::fromUtf8("@Aino~Ty|vuoro alkaa 14.12.2026 08:00:00^15$"));
  // Each Nordic letter becomes one 7-bit character, so the length stays the same and cutting to
  // the width is unaffected. Other characters, é included, pass through.
  EXPECT_EQ(ToLcdCharset(QString::fromUtf8("ÄÖÅäöå-é")), QString::fromUtf8("[\\]{|}-é"));
}
