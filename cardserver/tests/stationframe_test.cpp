#include "stationframe.h"

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace porvali;

namespace {

// The company number completes short cards: a track with only "5678" becomes 1234/5678.
CardNumberSettings company1234() {
  CardNumberSettings s;
  s.companyNumber = QStringLiteral("1234");
  return s;
}

// ---- the XOR rule of frames from sub-stations ----

struct ChecksumCase {
  // The XOR runs from "%" through the first "#", both included, and the last two decimal digits
  // are kept. For "%o#" that is 37 ^ 111 ^ 35 = 105, written as "05".
  const char *frame;
  bool ok;
};
class XorCheck : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(XorCheck, FrameChecksumOk) {
  EXPECT_EQ(FrameChecksumOk(QString::fromLatin1(GetParam().frame)), GetParam().ok) << GetParam().frame;
}

INSTANTIATE_TEST_SUITE_P(Frames, XorCheck,
                         ::testing::Values(ChecksumCase{"%o#05&", true},                                 // XOR 105 -> 05
                                           ChecksumCase{"%o#06&", false}, ChecksumCase{"%o#5&", false},  // one digit only
                                           ChecksumCase{"%o#&", false}, ChecksumCase{"%AM#10&", true},   // XOR 10
                                           ChecksumCase{"%AM#0:&", false},     // ":" is 10 past "0" but not a digit
                                           ChecksumCase{"junk%o#05&", true},   // junk before "%" is not counted
                                           ChecksumCase{"o#05&", false},       // no "%"
                                           ChecksumCase{"%o05&", false},       // no "#"
                                           ChecksumCase{"%o#05@N1<#&", true},  // only up to the first "#"
                                           ChecksumCase{"%0B1D;5678?8#49&", true}, ChecksumCase{"%0B1D;5678?8#48&", false}));

// ---- the sum rule of answer frames ----

struct AnswerCase {
  // The test passes these in the order to, from, sequence, type, body, which is also their order
  // in the finished frame.
  const char *to, *from, *seq, *type, *body;
  const char *frame;
};
class SumCheck : public ::testing::TestWithParam<AnswerCase> {};

// The built text is compared with a literal before AnswerChecksumOk sees it, so a mistake shared
// by builder and checker cannot pass unseen.
TEST_P(SumCheck, BuildStationFrame) {
  const AnswerCase &c = GetParam();
  const QString frame = BuildStationFrame(c.to, c.from, c.seq, c.type, QString::fromLatin1(c.body));
  EXPECT_EQ(frame, QString::fromLatin1(c.frame));
  EXPECT_TRUE(AnswerChecksumOk(frame));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SumCheck,
    ::testing::Values(
        // sum 206: no wrap
        AnswerCase{"", "0", "", "", "V", "%0V#06&"},
        // sum 666 wraps to 154 before the modulo 100 (without the wrap it would be 66)
        AnswerCase{"B", "0", "1", "D", "A3BY2*", "%B01DA3BY2*#54&"},
        // type A writes no type letter
        AnswerCase{"B", "0", "A", "A", "5*", "%B0A5*#90&"}, AnswerCase{"B", "0", "A", "", "5*", "%B0A5*#90&"},
        // relay command with a "^" in its body (sum 760 -> 248 -> 48)
        AnswerCase{"G", "0", "A", "D", "D@K2^1$", "%G0ADD@K2^1$#48&"},
        // cuts: to and from to 2, sequence and type to 1
        AnswerCase{"LLX", "000", "AB", "DX", "C@Kuntosali~M:7/Kuntosali^15$", "%LL00ADC@Kuntosali~M:7/Kuntosali^15$#15&"}));

// Each line spoils one thing in a valid frame: a check digit, a body character, the final "&" and
// the leading "%".
TEST(SumCheck, AnswerChecksumOkRejectsChangedFrames) {
  EXPECT_FALSE(AnswerChecksumOk("%B01DA3BY2*#55&"));
  EXPECT_FALSE(AnswerChecksumOk("%B01DA3BY3*#54&"));
  EXPECT_FALSE(AnswerChecksumOk("%B01DA3BY2*#54"));
  EXPECT_FALSE(AnswerChecksumOk("B01DA3BY2*#54&"));
}

// ---- the track-2 check ----

TEST(Track2Check, LongitudinalCheckOfThePrintableTrack) {
  struct {
    const char *text;
    bool ok;
  } cases[] = {
      {";5678?8", true},
      {";5678?9", false},
      {";1234=5678?1", true},
      {";12345678?<", true},
      {";1234567890123456=99??", true},
      {";5678?8@N1<#&", true},  // what follows the check character does not matter
      {";5678?", false},        // no check character
      {";5678", false},         // no end sentinel
      {"5678?8", false},        // no start sentinel
  };
  for (const auto &c : cases) EXPECT_EQ(Track2CheckOk(QString::fromLatin1(c.text)), c.ok) << c.text;
  EXPECT_EQ(Track2CheckCharacter(";1234=5678?"), QChar('1'));
}

// ---- parsing ----

// A frame from sub-station B: header + ";5678?8" + what follows, sealed with
// its XOR digits. The frame rule itself is covered above with literal frames.
QString cardFrame(const QString &afterTrack, const QString &header = QStringLiteral("%0B7D")) {
  // The "8" is the right check character for ";5678?", so a test can only fail through what it
  // adds itself.
  return SealStationFrame(header + QStringLiteral(";5678?8") + afterTrack);
}

TEST(ParseStationFrame, PlainCardRead) {
  const QString frame = cardFrame({});
  ASSERT_EQ(frame, QStringLiteral("%0B7D;5678?8#55&"));
  const auto ev = ParseStationFrame(frame, company1234());
  EXPECT_EQ(ev.outcome, FrameOutcome::CardRead);
  EXPECT_EQ(ev.node, "B");
  EXPECT_EQ(ev.sequence, "7");
  EXPECT_EQ(ev.type, "D");
  EXPECT_EQ(ev.cardDigits, "5678");
  // The company number is put before the card digits and the whole is filled with zeros to 16
  // characters: eight zeros, then 1234 and 5678.
  EXPECT_EQ(ev.cardNumber, "0000000012345678");
  EXPECT_EQ(ev.shortNumber, "1234/5678");
  EXPECT_EQ(ev.companyNumber, "1234");
  EXPECT_EQ(ev.quantity, 1);
  EXPECT_EQ(ev.fieldNumber, 0);
  EXPECT_TRUE(ev.pin.isEmpty());
  EXPECT_TRUE(ev.place.isEmpty());
  EXPECT_TRUE(ev.shiftReference.isEmpty());

  // junk before "%" changes nothing
  const auto junk = ParseStationFrame("xy&z" + frame, company1234());
  EXPECT_EQ(junk.outcome, FrameOutcome::CardRead);
  EXPECT_EQ(junk.shortNumber, "1234/5678");
}

TEST(ParseStationFrame, TypeLetter) {
  // position 5 is ";": type A, and the ";" already belongs to the body
  auto ev = ParseStationFrame(cardFrame({}, QStringLiteral("%01A")), company1234());
  // If the ";" were taken as the type letter, the track would have no start and the card would be
  // lost.
  EXPECT_EQ(ev.node, "1");
  EXPECT_EQ(ev.sequence, "A");
  EXPECT_EQ(ev.type, "A");
  EXPECT_EQ(ev.shortNumber, "1234/5678");
  // a character that is not "B".."Z" counts as type A as well
  ev = ParseStationFrame(cardFrame({}, QStringLiteral("%0C3a")), company1234());
  EXPECT_EQ(ev.type, "A");
  EXPECT_EQ(ev.outcome, FrameOutcome::CardRead);
  ev = ParseStationFrame(cardFrame({}, QStringLiteral("%0C3Z")), company1234());
  EXPECT_EQ(ev.type, "Z");
}

TEST(ParseStationFrame, FailedChecksLeaveTheInitialOutputs) {
  QString bad = cardFrame(QStringLiteral("@N1234<#@P12*3<#"));
  // The character two places after the first "#" is the second check digit. It is replaced by
  // another digit, so the frame fails on its value and not on its form.
  bad[bad.indexOf('#') + 2] = bad[bad.indexOf('#') + 2] == '0' ? '1' : '0';
  auto ev = ParseStationFrame(bad, company1234());
  EXPECT_EQ(ev.outcome, FrameOutcome::BadFrameCheck);
  EXPECT_TRUE(ev.node.isEmpty() && ev.sequence.isEmpty() && ev.type.isEmpty());
  EXPECT_TRUE(ev.cardNumber.isEmpty() && ev.shortNumber.isEmpty() && ev.pin.isEmpty() && ev.place.isEmpty());
  // "XXXX" is the starting value, replaced only once a card has been accepted. It therefore also
  // shows up after a failed track check.
  EXPECT_EQ(ev.companyNumber, "XXXX");
  EXPECT_EQ(ev.quantity, 1);

  // a bad track check keeps the header and the "@" fields, but no card
  ev = ParseStationFrame(SealStationFrame("%0B7D;5678?9@N1234<#@P12*3<#"), company1234());
  // The track ends in "9" where "8" is right, but the frame digits are worked out over the text as
  // it is, so only the inner check fails. The PIN and the place are still reported with the
  // refused card.
  EXPECT_EQ(ev.outcome, FrameOutcome::BadTrackCheck);
  EXPECT_EQ(ev.node, "B");
  EXPECT_EQ(ev.pin, "1234");
  EXPECT_EQ(ev.place, "12");
  EXPECT_EQ(ev.quantity, 3);
  EXPECT_TRUE(ev.cardNumber.isEmpty());
  EXPECT_EQ(ev.companyNumber, "XXXX");

  // Without ";" there is no track to look for, yet the header has already been read.
  ev = ParseStationFrame(SealStationFrame("%0B7D5678?8"), company1234());
  EXPECT_EQ(ev.outcome, FrameOutcome::NoTrackStart);
  EXPECT_EQ(ev.node, "B");
  // A missing "?" does not stop the "@" fields from being read, so the PIN comes through without a
  // card.
  ev = ParseStationFrame(SealStationFrame("%0B7D;5678@N12<#"), company1234());
  EXPECT_EQ(ev.outcome, FrameOutcome::NoTrackEnd);
  EXPECT_EQ(ev.pin, "12");
  EXPECT_TRUE(ev.cardNumber.isEmpty());
}

TEST(ParseStationFrame, MotionFrame) {
  auto ev = ParseStationFrame(SealStationFrame("%0G2EPIR1"), company1234());
  EXPECT_EQ(ev.outcome, FrameOutcome::Motion);
  EXPECT_EQ(ev.node, "G");
  EXPECT_EQ(ev.type, "E");
  EXPECT_EQ(ev.motionPayload, "PIR1");
  EXPECT_TRUE(ev.cardNumber.isEmpty());
  // The payload is cut to 16 characters; the remaining "7890" is dropped without changing the
  // outcome.
  ev = ParseStationFrame(SealStationFrame("%0G2E12345678901234567890"), company1234());
  EXPECT_EQ(ev.motionPayload, "1234567890123456");
  // Type "E" alone is not enough. A caller has to test isMotion() and not the type letter.
  ev = ParseStationFrame(SealStationFrame("%0G2E"), company1234());
  EXPECT_FALSE(ev.isMotion());  // no sensor named: not a motion event
  EXPECT_TRUE(ev.cardNumber.isEmpty());
}

// Positions of "=" count from 1 at the first character after ";". Up to position 15 the sign is
// removed and the digits on both sides are joined; from 16 on the track is cut in front of it.
struct EqualsCase {
  const char *track;  // between ";" and "?"
  const char *digits;
};

TEST(ParseStationFrame, EqualsSignHandling) {
  const EqualsCase cases[] = {
      {"1234=5678", "12345678"},                    // "=" at 5: removed
      {"12345678901234=99", "1234567890123499"},    // at 15: removed
      {"123456789012345=9", "123456789012345"},     // at 16: cut before it
      {"1234567890123456=99", "1234567890123456"},  // at 17: cut before it
      {"12=34=56", "1234=56"},                      // only the first "=" counts
  };
  for (const auto &c : cases) {
    CardFrameSpec spec;
    spec.trackDigits = QString::fromLatin1(c.track);
    const auto ev = ParseStationFrame(BuildCardFrame(spec), company1234());
    EXPECT_EQ(ev.outcome, FrameOutcome::CardRead) << c.track;
    EXPECT_EQ(ev.cardDigits, QString::fromLatin1(c.digits)) << c.track;
  }
  CardFrameSpec spec;
  spec.trackDigits = QStringLiteral("1234=5678");
  EXPECT_EQ(ParseStationFrame(BuildCardFrame(spec), company1234()).shortNumber, "1234/5678");
}

// Every "@" field, with the 16-character window rule.
struct FieldCase {
  // The value of a field is looked for in the 16 characters after its tag, and its end mark "<#"
  // has to lie inside them. A value of 14 characters just fits, as "<" and "#" are the 15th and
  // 16th; with 15 characters the "#" falls outside.
  const char *what;
  const char *fields;
  // "@R" fills one of these two. A value that starts with "9" and holds "*" is a shift, given
  // without the "9", so "95*1" gives "5*1". Otherwise it is a resource with an optional field
  // number; "95" without "*" stays resource 95.
  const char *shift, *resource;
  int fieldNo;
  // An absent "@N" leaves the PIN empty, while one that is empty or has no end inside the window
  // gives "ZZ". That lets a caller tell "no PIN sent" from "PIN sent but not usable".
  const char *pin, *place;
  int quantity;
  const char *workCode, *workExtra;
};
class Fields : public ::testing::TestWithParam<FieldCase> {};

// Every expected value is checked in every case, so a field that leaks into another one's output
// is caught as well.
TEST_P(Fields, ParseStationFrame) {
  const FieldCase &c = GetParam();
  const auto ev = ParseStationFrame(cardFrame(QString::fromLatin1(c.fields)), company1234());
  ASSERT_EQ(ev.outcome, FrameOutcome::CardRead) << c.what;
  EXPECT_EQ(ev.shiftReference, QString::fromLatin1(c.shift)) << c.what;
  EXPECT_EQ(ev.resourceNumber, QString::fromLatin1(c.resource)) << c.what;
  EXPECT_EQ(ev.fieldNumber, c.fieldNo) << c.what;
  EXPECT_EQ(ev.pin, QString::fromLatin1(c.pin)) << c.what;
  EXPECT_EQ(ev.place, QString::fromLatin1(c.place)) << c.what;
  EXPECT_EQ(ev.quantity, c.quantity) << c.what;
  EXPECT_EQ(ev.workCode, QString::fromLatin1(c.workCode)) << c.what;
  EXPECT_EQ(ev.workExtra, QString::fromLatin1(c.workExtra)) << c.what;
  // The fields follow the track and must not change the card, whatever they hold.
  EXPECT_EQ(ev.shortNumber, "1234/5678") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    EveryField, Fields,
    ::testing::Values(
        FieldCase{"none", "", "", "", 0, "", "", 1, "", ""}, FieldCase{"@V", "@VK1234<#", "K1234", "", 0, "", "", 1, "", ""},
        FieldCase{"@V of 14", "@V12345678901234<#", "12345678901234", "", 0, "", "", 1, "", ""},
        FieldCase{"@V of 15 has no end: ignored", "@V123456789012345<#", "", "", 0, "", "", 1, "", ""},
        FieldCase{"@R shift", "@R95*1<#", "5*1", "", 0, "", "", 1, "", ""},
        FieldCase{"@R resource", "@R95<#", "", "95", 0, "", "", 1, "", ""},
        FieldCase{"@R resource and field", "@R45*3<#", "", "45", 3, "", "", 1, "", ""},
        FieldCase{"@R resource cut to 5", "@R1234567*2<#", "", "12345", 2, "", "", 1, "", ""},
        FieldCase{"@R field not a number", "@R45*x<#", "", "45", 0, "", "", 1, "", ""},
        FieldCase{"@N", "@N1234<#", "", "", 0, "1234", "", 1, "", ""},
        FieldCase{"@N empty", "@N<#", "", "", 0, "ZZ", "", 1, "", ""},
        FieldCase{"@N cut to 8", "@N1234567890<#", "", "", 0, "12345678", "", 1, "", ""},
        FieldCase{"@N of 15 has no end", "@N123456789012345<#", "", "", 0, "ZZ", "", 1, "", ""},
        FieldCase{"@P place", "@P12<#", "", "", 0, "", "12", 1, "", ""},
        FieldCase{"@P place and quantity", "@P12*3<#", "", "", 0, "", "12", 3, "", ""},
        FieldCase{"@P place cut to 5", "@P1234567*2<#", "", "", 0, "", "12345", 2, "", ""},
        FieldCase{"@P quantity 0 counts one", "@P12*0<#", "", "", 0, "", "12", 1, "", ""},
        FieldCase{"@P negative quantity counts one", "@P12*-5<#", "", "", 0, "", "12", 1, "", ""},
        FieldCase{"@P without end: the 16 characters", "@P1234567890123456789", "", "", 0, "", "12345", 1, "", ""},
        FieldCase{"@T", "@T7*Iltavuoro<#", "", "", 0, "", "", 1, "7", "Iltavuoro"},
        FieldCase{"@T code only", "@T12<#", "", "", 0, "", "", 1, "12", ""},
        FieldCase{"@T without end: the 16 characters", "@TABCDEFGHIJKLMNOPQRS", "", "", 0, "", "", 1, "ABCDEFGHIJKLMNOP",
                  ""},
        FieldCase{"first occurrence wins", "@P12*2<#@P34*5<#", "", "", 0, "", "12", 2, "", ""},
        FieldCase{"all fields", "@VK77<#@N4321<#@P21*2<#@R3*4<#@T5*x<#", "K77", "3", 4, "4321", "21", 2, "5", "x"},
        FieldCase{"@R shift replaces @V", "@VK77<#@R9K88*2<#", "K88*2", "", 0, "", "", 1, "", ""}));

// The header is followed by a complete "@N" field, but the PIN stays empty because only fields
// behind the track start count.
TEST(ParseStationFrame, FieldsBeforeTheTrackAreIgnored) {
  const auto ev = ParseStationFrame(SealStationFrame("%0B7D@N9999<#;5678?8"), company1234());
  EXPECT_EQ(ev.outcome, FrameOutcome::CardRead);
  EXPECT_TRUE(ev.pin.isEmpty());
}

// ---- frames as a sub-station writes them ----

TEST(CardFrameBuilder, ChecksCanBeBrokenOnPurpose) {
  CardFrameSpec spec;
  spec.node = 'C';
  spec.sequence = '4';
  spec.trackDigits = QStringLiteral("7712345678901234");
  // The fields are built apart from the track and appended after it; they come in the order they
  // are joined.
  spec.fields = CardFieldText('N', QStringLiteral("55")) + CardFieldText('P', QStringLiteral("10*2"));
  const QString good = BuildCardFrame(spec);
  EXPECT_TRUE(FrameChecksumOk(good));
  auto ev = ParseStationFrame(good, company1234());
  EXPECT_EQ(ev.outcome, FrameOutcome::CardRead);
  // A full 16-digit track brings its own company number, so the 1234 from the settings is not
  // used. The short number shows the first six digits and the last five.
  EXPECT_EQ(ev.shortNumber, "771234/01234");
  EXPECT_EQ(ev.pin, "55");
  EXPECT_EQ(ev.quantity, 2);

  spec.breakFrameCheck = true;
  EXPECT_FALSE(FrameChecksumOk(BuildCardFrame(spec)));
  // The frame check has to be whole again here: it is tested first, and a broken one would hide
  // the track failure.
  spec.breakFrameCheck = false;
  spec.breakTrackCheck = true;
  ev = ParseStationFrame(BuildCardFrame(spec), company1234());
  // BadTrackCheck and not BadFrameCheck shows that the frame digits are worked out after the track
  // was spoiled.
  EXPECT_EQ(ev.outcome, FrameOutcome::BadTrackCheck);
  EXPECT_EQ(ev.pin, "55");

  // Resetting clears the break flags and the fields, and brings back the default node "B" and
  // sequence "1".
  spec = {};
  spec.type = 'A';
  spec.trackDigits = QStringLiteral("5678");
  // Type "A" writes no letter, so ";" follows the sequence directly. The XOR is 117, of which "17"
  // is kept.
  EXPECT_EQ(BuildCardFrame(spec), QStringLiteral("%0B1;5678?8#17&"));
  EXPECT_TRUE(FrameChecksumOk(BuildMotionFrame('0', 'G', '2', "PIR1")));
  EXPECT_FALSE(FrameChecksumOk(BuildMotionFrame('0', 'G', '2', "PIR1", true)));
}

}  // namespace
