/*
 * Checks the simulator's conversions with hand-made bytes and script lines, without any process or
 * serial line. Received bytes are cut into frames and loose bytes, a frame is parsed into kind,
 * header and body, and the bodies are turned into readable text; script lines are parsed into
 * commands. The splitter keeps unfinished bytes between calls, so the order of its feeds matters.
 * Frames made with BuildStationFrame take their check digits from the station-link code, which
 * makes the parser's check a real comparison between two sides.
 */
#include "simframes.h"

#include <gtest/gtest.h>

#include "simscript.h"
#include "stationframe.h"
#include "testsupport.h"

using namespace porvali;
using namespace porvali::sim;

namespace {

TEST(SimFrames, LcdTextBackToLetters) {
  EXPECT_EQ(FromLcdCharset("5678*M{{r{kortti k{ytetty loppuun."), QString::fromUtf8("5678*Määräkortti käytetty loppuun."));
  EXPECT_EQ(FromLcdCharset("[\\]{|}"), QString::fromUtf8("ÄÖÅäöå"));
  // In a page body "~" parts the two lines, "^" starts the seconds and "$" ends them. The "C@" in
  // front is not part of the first line.
  const LcdPage p = ParseLcdBody("C@Matti Meik{l{inen~M:7/Kuntosali^15$");
  EXPECT_EQ(p.line1, QString::fromUtf8("Matti Meikäläinen"));
  EXPECT_EQ(p.line2, "M:7/Kuntosali");
  EXPECT_EQ(p.seconds, "15");
}

// The last character decides: "*" accepts and "V" refuses. In "A3BY2*" the 3 is the relay, B the
// beep, Y the right and 2 the light time. "3?" and an empty body have no verdict, so they must
// show as UNKNOWN and not as a refusal.
TEST(SimFrames, AccessAnswersByFrameType) {
  struct {
    const char *body, *type, *shown;
  } cases[] = {
      {"A3BY2*", "D", "ACCEPTED relay=3 beep right=Y light-time=2"},
      {"ABY2V", "D", "REFUSED beep right=Y light-time=2"},
      {"A1BYV", "D", "REFUSED relay=1 beep right=Y"},
      {"ANLV", "D", "REFUSED right=N light"},
      {"5*", "A", "ACCEPTED relay=5"},
      {"V", "A", "REFUSED"},
      {"1BV", "B", "REFUSED relay=1 beep"},
      {"NV", "C", "REFUSED right=N"},
      {"3?", "A", "UNKNOWN"},
      {"", "A", "UNKNOWN"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DescribeAccessAnswer(DecodeAccessAnswer(c.body, c.type)), QString::fromLatin1(c.shown)) << c.body;
}

TEST(SimFrames, PrinterBytesReadable) {
  QByteArray b;
  b += "\x1b@";
  b += "\x1d!\x11";
  b += "Porvali Areena";
  b += "\x1d!";
  // The zero byte is added by itself because a C string literal appended to a QByteArray ends at
  // its first zero.
  b += char(0);
  b += "\n\x1bJF\x1b\x33&";  // line spacing 38: the "&" is a parameter, not an end
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow, and
  // the "10" of the time would become part of it.
  b += "J\x84ljell\x84 : 4\n\x1bG\x01"
       "10:00\x1bG";
  b += char(0);
  b += "\x1dVB\x05";
  EXPECT_EQ(DescribePrinterBytes(b),
            QString::fromUtf8("<init><size 17>Porvali Areena<size 0><LF><feed 70><spacing 38>Jäljellä : 4<LF>"
                              "<bold 1>10:00<bold 0><cut 5>"));
}

TEST(ServerFrameSplitter, EndsOnlyAtHashDigitsAmpersand) {
  ServerFrameSplitter s;
  const QByteArray lcd = stationBytes(BuildStationFrame("L", "0", "A", "D", "C@Hei~Sali^15$"));
  QByteArray printerBody = "E\x1b\x33&x&#1&";  // "&" bytes inside the body
  const QByteArray printer = stationBytes(BuildStationFrame("P", "0", "A", "D", stationText(printerBody)));
  // The nine bytes of the printer frame end just after the "&" that is the spacing parameter. The
  // splitter must hold them back, not take that "&" for the end, so this feed gives two pieces.
  auto pieces = s.feed("\r\n" + lcd + printer.left(9));
  ASSERT_EQ(pieces.size(), 2);
  EXPECT_FALSE(pieces[0].isFrame);
  EXPECT_EQ(pieces[0].bytes, "\r\n");
  EXPECT_TRUE(pieces[1].isFrame);
  EXPECT_EQ(pieces[1].bytes, lcd);
  // The rest completes the held frame. The "#1&" inside the body has one digit, while a real end
  // has two, so the frame comes out whole.
  pieces = s.feed(printer.mid(9));
  ASSERT_EQ(pieces.size(), 1);
  EXPECT_EQ(pieces[0].bytes, printer);
}

TEST(ServerFrame, KindsAndHeaders) {
  auto f = ParseServerFrame(stationBytes(BuildStationFrame("B", "0", "1", "D", "A3BY2*")));
  EXPECT_TRUE(f.checkOk);
  EXPECT_EQ(f.kind, ServerFrame::Answer);
  EXPECT_EQ(f.to, "B");
  EXPECT_EQ(f.sequence, "1");
  EXPECT_EQ(f.type, "D");
  EXPECT_EQ(f.body, "A3BY2*");

  // type A answer "V": the letter after the sequence is the body, once the card is known
  f = ParseServerFrame(stationBytes(BuildStationFrame("B", "0", "4", "A", "V")));
  EXPECT_EQ(f.body, "V");
  f = ParseServerFrame(stationBytes(BuildStationFrame("B", "0", "4", "A", "VV")));
  // A type A answer carries no type letter, so the first "V" could be read as one. Knowing that
  // the card was sent as type A puts it back into the body.
  ApplySentType(f, 'A');
  EXPECT_EQ(f.type, "");
  EXPECT_EQ(f.body, "VV");

  f = ParseServerFrame(stationBytes(BuildStationFrame("L", "0", "A", "D", "C@a~b^15$")));
  EXPECT_EQ(f.kind, ServerFrame::Lcd);
  f = ParseServerFrame(stationBytes(BuildStationFrame("P", "0", "A", "D", "E\x1b@")));
  EXPECT_EQ(f.kind, ServerFrame::Printer);
  f = ParseServerFrame(stationBytes(BuildStationFrame("G", "0", "A", "D", "D@K2^1$")));
  EXPECT_EQ(f.kind, ServerFrame::Relay);
  // an answer to a type-D card with sequence "A" is still an answer
  f = ParseServerFrame(stationBytes(BuildStationFrame("B", "0", "A", "D", "A3BY2*")));
  EXPECT_EQ(f.kind, ServerFrame::Answer);

  // This refusal names no station and no sequence, so it gets a kind of its own and not Answer.
  f = ParseServerFrame("%0V#06&");
  EXPECT_EQ(f.kind, ServerFrame::BrokenFrameRefusal);
  EXPECT_TRUE(f.checkOk);
  // Wrong check digits do not stop the parsing; the caller has to look at checkOk.
  EXPECT_FALSE(ParseServerFrame("%B01DA3BY2*#55&").checkOk);
}

TEST(SimScript, Commands) {
  auto c = ParseSimCommand("card B 1234=5678 seq=7 type=A N=1234 P=12*3 badtrack");
  ASSERT_EQ(c.kind, SimCommand::Card) << c.error.toStdString();
  EXPECT_EQ(c.station, 'B');
  EXPECT_EQ(c.digits, "1234=5678");
  EXPECT_EQ(c.sequence, '7');
  EXPECT_EQ(c.type, 'A');
  // Each field is wrapped as "@" + letter + value + "<#", in the order of the script line.
  EXPECT_EQ(c.fields, "@N1234<#@P12*3<#");
  EXPECT_TRUE(c.badTrack);
  EXPECT_FALSE(c.badXor);

  c = ParseSimCommand("  station C lcd=L printer=P");
  ASSERT_EQ(c.kind, SimCommand::Station);
  EXPECT_EQ(c.lcd, 'L');
  EXPECT_EQ(c.printer, 'P');

  // A "#" starts a comment at the beginning of a line but is kept inside raw text, where it
  // belongs to the frame. The spaces at the end are dropped.
  c = ParseSimCommand("raw %0B1D;5678?8#49&  ");
  ASSERT_EQ(c.kind, SimCommand::Raw);
  EXPECT_EQ(c.text, "%0B1D;5678?8#49&");

  EXPECT_EQ(ParseSimCommand("motion G PIR1 badxor").badXor, true);
  EXPECT_EQ(ParseSimCommand("wait 250").ms, 250);
  EXPECT_EQ(ParseSimCommand("# comment").kind, SimCommand::Empty);
  EXPECT_EQ(ParseSimCommand("").kind, SimCommand::Empty);
  // In order: no station, a station of two letters, no digits, a sequence of two characters, an
  // unknown field, a wait that is not a number, an unknown station option and an unknown command.
  for (const char *bad :
       {"card", "card BB 1234", "card B", "card B 1234 seq=12", "card B 1 X=1", "wait x", "station B width=20", "fly B"})
    EXPECT_EQ(ParseSimCommand(bad).kind, SimCommand::Invalid) << bad;
}

}  // namespace
