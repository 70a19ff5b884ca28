#include <cryptopp/twofish.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "busmessage.h"
#include "codepage.h"
#include "commandsenders.h"
#include "ini.h"
#include "wirecodec.h"

using namespace porvali;

TEST(BusMessage, BuildsTheFieldsInOrder) {
  // Every field ends with a caret, the last one too, so splitting six fields gives a seventh,
  // empty part.
  EXPECT_EQ(BuildMessage("Ping", "-", "Visoro01", "-", "0", "Ping"), "Ping^-^Visoro01^-^0^Ping^");
}

TEST(BusMessage, CutsHeaderFieldsTo35AndDataTo255) {
  const QString longName(40, 'n');
  const QString m = BuildMessage(longName, longName, longName, longName, longName, QString(300, 'd'));
  const QStringList f = splitMessage(m);
  ASSERT_EQ(f.size(), 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f[i], QString(35, 'n'));
  EXPECT_EQ(f[5], QString(255, 'd'));
  EXPECT_EQ(f[6], "");
  // Each field is counted with its caret: 5 * (35 + 1) + (255 + 1) = 436.
  EXPECT_EQ(m.size(), 5 * 36 + 256);
}

TEST(BusMessage, SplitKeepsEmptyFields) {
  const std::pair<QString, QStringList> cases[] = {
      {"a^^b^", {"a", "", "b", ""}},
      {"", {""}},
      {"Moi^-^Snoopra^-^0^KRUVE^", {"Moi", "-", "Snoopra", "-", "0", "KRUVE", ""}},
      {"^", {"", ""}},
  };
  for (const auto &[text, parts] : cases) EXPECT_EQ(splitMessage(text), parts) << text.toStdString();
}

TEST(BusMessage, CaretMasking) {
  EXPECT_EQ(maskCaret("a^b"), QString::fromUtf8("a¤b"));
  EXPECT_EQ(unmaskCaret(QString::fromUtf8("a¤b¤")), "a^b^");
}

// Published Twofish known answers: plain text of zeros under the paper's keys.
TEST(WireCodec, TwofishKnownAnswers) {
  struct Case {
    const char *key;
    const char *cipher;
  };
  const Case cases[] = {
      {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
  };
  for (const auto &c : cases) {
    const QByteArray key = QByteArray::fromHex(c.key);
    CryptoPP::Twofish::Encryption tf(reinterpret_cast<const uint8_t *>(key.constData()), size_t(key.size()));
    uint8_t zero[16] = {}, out[16];
    tf.ProcessBlock(zero, out);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 16).toHex().toUpper(), QByteArray(c.cipher));
  }
}

TEST(WireCodec, KnownLineForTheDefaultPassPhrase) {
  WireCodec codec;
  // The 25 characters become 25 bytes, and Base64 makes nine groups of four from them, the last
  // padded with ==.
  EXPECT_EQ(codec.encode("Ping^-^Visoro01^-^0^Ping^"), QByteArray("IZtWN9mEiaQv4tR5iKQijpMl5mzZGQwkmw=="));
  EXPECT_EQ(codec.decode("IZtWN9mEiaQv4tR5iKQijpMl5mzZGQwkmw==").value_or("?"), "Ping^-^Visoro01^-^0^Ping^");
}

TEST(WireCodec, EqualMessagesGiveEqualLinesAndRoundTrip) {
  WireCodec codec;
  const QString msg = QString::fromUtf8("Show^Visoro01^Tessera01^-^0^OK^Äijälä Öhman¤x^");
  EXPECT_EQ(codec.encode(msg), codec.encode(msg));
  EXPECT_EQ(codec.decode(codec.encode(msg)).value_or("?"), msg);
  // Eight-bit feedback: a changed byte changes only what follows it.
  const QByteArray a = codec.encipher("AAAAxAAAA"), b = codec.encipher("AAAAyAAAA");
  // Both runs start from the same register, so they agree up to the x or y at index 4.
  EXPECT_EQ(a.left(4), b.left(4));
  EXPECT_NE(a.mid(4), b.mid(4));
}

// The server passes a line on as decode() gives it back instead of enciphering
// the text again: that line must be the one encode() makes of the text, for
// every byte the cipher can yield and for a line that came without padding.
TEST(WireCodec, TheLineBackFromDecodeIsTheLineOfItsText) {
  WireCodec codec;
  QByteArray everyByte;
  for (int b = 0; b < 256; ++b) everyByte.append(char(b));
  const QByteArray ping = "IZtWN9mEiaQv4tR5iKQijpMl5mzZGQwkmw==";
  for (const QByteArray &line : {everyByte.toBase64(), codec.encipher(everyByte).toBase64(), ping, ping.chopped(2)}) {
    QByteArray same;
    const auto text = codec.decode(line, &same);
    ASSERT_TRUE(text.has_value()) << line.constData();
    EXPECT_EQ(same, codec.encode(*text)) << line.constData();
  }
}

TEST(WireCodec, RejectsWhatIsNotBase64) {
  WireCodec codec;
  EXPECT_FALSE(codec.decode("not base64 !").has_value());
  EXPECT_FALSE(codec.decode("QUJD=x").has_value());
  // An empty line is valid Base64 for an empty text, so it gives a value and not nullopt.
  EXPECT_TRUE(codec.decode("").has_value());
}

TEST(WireCodec, PassPhraseFromSettings) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  bool isDefault = false;
  EXPECT_EQ(WireCodec::passPhraseFromSettings(ini, &isDefault), WireCodec::defaultPassPhrase());
  EXPECT_TRUE(isDefault);
  ini.writeString("MessageSrv", "PassPhraseHex", "zz");  // not hex: the default stays
  EXPECT_EQ(WireCodec::passPhraseFromSettings(ini, &isDefault), WireCodec::defaultPassPhrase());
  // Any number of whole hex pairs will do, since the codec hashes the phrase to a fixed length.
  ini.writeString("MessageSrv", "PassPhraseHex", "00112233");
  EXPECT_EQ(WireCodec::passPhraseFromSettings(ini, &isDefault), QByteArray::fromHex("00112233"));
  EXPECT_FALSE(isDefault);
  EXPECT_NE(WireCodec(QByteArray::fromHex("00112233")).encode("Ping^"), WireCodec().encode("Ping^"));
}

TEST(BusMessage, ParseNamesTheHeaderAndKeepsTheTextAsItCame) {
  struct Case {
    QString text;
    bool header;
    QString kind, sender;
    QStringList data;
  };
  const Case cases[] = {
      {"Crd^Tessera01^Pontex01^-^0^%frame^OK^01^^So=Digito01^",
       true,
       "Crd",
       "Pontex01",
       {"%frame", "OK", "01", "", "So=Digito01", ""}},
      {"Show^Visoro01^Tessera01^-^0", true, "Show", "Tessera01", {}},
      {"Show^Visoro01^Tessera01", false, "Show", "Tessera01", {}},
      {"garbage", false, "garbage", "", {}},
      {"", false, "", "", {}},
      {"^^^^^^", true, "", "", {"", ""}},
  };
  for (const Case &c : cases) {
    const BusMessage m = BusMessage::parse(c.text);
    EXPECT_EQ(m.hasHeader(), c.header) << c.text.toStdString();
    EXPECT_EQ(m.kind, c.kind) << c.text.toStdString();
    EXPECT_EQ(m.sender, c.sender) << c.text.toStdString();
    EXPECT_EQ(m.data, c.data) << c.text.toStdString();
    EXPECT_EQ(m.text(), c.text);
  }
  const BusMessage card = BusMessage::parse(cases[0].text);
  EXPECT_EQ(card.receiver, "Tessera01");
  EXPECT_EQ(card.via, "-");
  EXPECT_EQ(card.flag, "0");
  EXPECT_EQ(card.cardFrame(), "%frame");
  EXPECT_EQ(card.cardWhat(), "OK");
  EXPECT_EQ(card.cardNode(), "01");
  EXPECT_EQ(card.cardFingerTarget(), "So=Digito01");
  EXPECT_EQ(card.dataAt(9), "");  // past the end: empty
  EXPECT_TRUE(card.hasData(6));
  EXPECT_FALSE(card.hasData(7));
}

// The header read without splitting is the header the full parse gives.
TEST(BusHeader, AgreesWithTheFullParse) {
  for (const QString text :
       {"Crd^Tessera01^Pontex01^-^0^%frame^OK^", "Show^Visoro01^Tessera01^-^0", "Show^Visoro01^Tessera01^-",
        "Show^Visoro01^Tessera01", "garbage", "", "^^^^^^", "Log^Nuntio01^Snoopra^Nuntio02^0^On^ShowLog^"}) {
    const BusMessage m = BusMessage::parse(text);
    const BusHeader h = BusHeader::of(text);
    EXPECT_EQ(h.complete, m.hasHeader()) << text.toStdString();
    if (!h.complete) continue;
    EXPECT_EQ(h.kind, m.kind) << text.toStdString();
    EXPECT_EQ(h.receiver, m.receiver) << text.toStdString();
    EXPECT_EQ(h.sender, m.sender) << text.toStdString();
    EXPECT_EQ(h.via, m.via) << text.toStdString();
    EXPECT_EQ(h.flag, m.flag) << text.toStdString();
  }
}

TEST(CommandSenders, TheMonitorTheAdministrationAndTheSitesList) {
  CommandSenders s;
  s.add("Kassa01, Tillo*;*  ");
  struct Case {
    const char *sender;
    bool allowed;
  } cases[] = {{"Snoopra", true},   {"snoopra", true},  {"Porvali", true},   {"PORVALI", true},    {"KASSA01", true},
               {"Tillo3", true},    {"Kassa02", false}, {"Kassa0", false},   {"Pontex1", false},   {"Tessera01", false},
               {"-", false},        {"", false},        {"XSnoopra", false}, {"Snoopra77", false}, {"sNOOPRAx", false},
               {"Porvali2", false}, {"snoopra5", false}};
  for (const Case &c : cases) EXPECT_EQ(s.allows(c.sender), c.allowed) << c.sender;
  EXPECT_FALSE(CommandSenders().allows("Kassa01"));  // the site's list is its own
  // A prefix only where the site's list says so.
  CommandSenders monitors;
  monitors.add("Snoopra*");
  EXPECT_TRUE(monitors.allows("Snoopra77"));
  EXPECT_TRUE(monitors.allows("sNOOPRAx"));
}

// One rule for bus names: case does not tell two names apart; a login name has
// no blanks, control characters or "&".
TEST(BusNames, OneComparisonRuleAndUsableNames) {
  EXPECT_TRUE(sameBusName("Tessera01", "tessera01"));
  EXPECT_TRUE(sameBusName("TESSERA01", "Tessera01"));
  EXPECT_FALSE(sameBusName("Tessera01", "Tessera1"));
  EXPECT_TRUE(busNameStartsWith("snoopra", "Snoopra"));
  for (const char *name : {"Tessera01", "Digito01", "Kassa-1", "Ä01"}) EXPECT_TRUE(isUsableBusName(name)) << name;
  for (const char *name : {"", "-", "Tessera 01", " Tessera01", "Tessera01\t", "Tes\x01sera", "A&B", "Tessera01\x7f"})
    EXPECT_FALSE(isUsableBusName(QString::fromLatin1(name))) << name;
  BusNameList cardSenders;
  cardSenders.add("Pontex01, Tempra*");
  EXPECT_TRUE(cardSenders.contains("PONTEX01"));
  EXPECT_TRUE(cardSenders.contains("TEMPRA7"));
  EXPECT_FALSE(cardSenders.contains("Pontex011"));
}

// The message server looks names up by their key: two names have one key
// exactly when the comparison takes them as one, for the letters of the code
// page the names come in.
TEST(BusNames, TheHashKeyFollowsTheComparison) {
  const char16_t *names[] = {u"Tessera01", u"TESSERA01", u"tessera1", u"Äijä", u"ÄIJÄ", u"äijä",  u"Šalk",  u"šALK",
                             u"ÿ1",        u"Ÿ1",        u"ß",        u"SS",   u"µ",    u"Œuvre", u"œUVRE", u"Snoopra"};
  for (const char16_t *a : names)
    for (const char16_t *b : names)
      EXPECT_EQ(busNameKey(QStringView(a)) == busNameKey(QStringView(b)), sameBusName(QStringView(a), QStringView(b)))
          << QString::fromUtf16(a).toStdString() << " " << QString::fromUtf16(b).toStdString();
}

// The name hash finds a receiver exactly when the comparison takes the names
// as one: every letter of the code page against every other, and letters
// outside the basic plane, which fold only as a pair of QChars.
TEST(BusNameKey, AgreesWithTheNameComparison) {
  QStringList names;
  for (int b = 1; b < 256; ++b) names << fromCp1252(QByteArray(1, char(b)));
  names << QString::fromUtf8("\xF0\x90\x90\x80") << QString::fromUtf8("\xF0\x90\x90\xA8")  // Deseret capital and small
        << QString::fromUtf8("ß") << "ss" << QString::fromUtf8("ſ") << "s" << QString::fromUtf8("\xE2\x84\xAA") << "k";
  QStringList disagree;
  for (const QString &a : names)
    for (const QString &b : names)
      if (sameBusName(a, b) != (busNameKey(a) == busNameKey(b))) disagree << a + '/' + b;
  EXPECT_TRUE(disagree.isEmpty()) << disagree.join(' ').toStdString();
  EXPECT_EQ(busNameKey(u"TESSERA01"), busNameKey(u"tessera01"));
}
