/*
 * Checks how the digits of a card become three keys (card number, company number and short number)
 * and how the settings that steer this are read. The key tests run one table of cases through a
 * single parameterized body, with settings built in memory. The settings tests instead write a
 * small ini file into a temporary directory and read it back through IniStore, so they also cover
 * defaults, cuts and limits.
 */
#include "cardnumber.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ini.h"

using porvali::CardDigitsToKeys;
using porvali::CardNumberSettings;

namespace {

// The company list goes through firstCompanyNumber, as a raw assignment would let a list or a
// number of the wrong length into the table: "12345,23456" becomes "12345" and "123" becomes
// "XXXX". Fields not set here keep the defaults of CardNumberSettings.
CardNumberSettings settingsWith(const QString &companyNumbers, int position = 9, int length = 16,
                                const QString &uniCards = QStringLiteral("77")) {
  CardNumberSettings s;
  s.companyNumber = CardNumberSettings::firstCompanyNumber(companyNumbers);
  s.companyNumberPosition = position;
  s.cardNumberLength = length;
  s.uniCards = uniCards;
  return s;
}

// One row: the input digits and settings, then the three expected keys. `what` is printed when a
// check fails, so it should tell the row apart from its neighbours.
struct KeyCase {
  const char *what;
  const char *digits;
  CardNumberSettings settings;
  const char *cardNumber;
  const char *company;
  const char *shortNumber;
};

class CardKeysTable : public ::testing::TestWithParam<KeyCase> {};

// The three keys are checked with EXPECT, not ASSERT, so a failing row shows every key that
// differs.
TEST_P(CardKeysTable, DigitsGiveTheThreeKeys) {
  const KeyCase &c = GetParam();
  const auto keys = CardDigitsToKeys(QString::fromLatin1(c.digits), c.settings);
  EXPECT_EQ(keys.cardNumber, QString::fromLatin1(c.cardNumber)) << c.what;
  EXPECT_EQ(keys.companyNumber, QString::fromLatin1(c.company)) << c.what;
  EXPECT_EQ(keys.shortNumber, QString::fromLatin1(c.shortNumber)) << c.what;
}

const auto std4 = settingsWith("1234");         // P 9, L 16, U 77
const auto first4 = settingsWith("1234", 1);    // company number first
const auto std5 = settingsWith("12345,23456");  // five-character company number

// Positions count from 1 in the number padded with zeros to 16. For 11 digits, 0000012345678901
// has 4567 at positions 9 to 12, hence 4567/8901. Four digits get the company number put before
// them: 5678 gives 12345678 after the zeros. Nine digits with P 9 are split around it: 00012345,
// 1234, 6789. A universal card takes characters 3 to 6 as company number, and its short number
// joins the first six and last five characters. With length 12 the company number is still 5678,
// as position 9 gives in 0000123456789012.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, CardKeysTable,
    ::testing::Values(
        KeyCase{"4 digits", "5678", std4, "0000000012345678", "1234", "1234/5678"},
        KeyCase{"4 digits, 5-char company", "5678", std5, "0000000123455678", "12345", "12345/5678"},
        KeyCase{"5 digits", "12345", std4, "0000000000012345", "0001", "0001/2345"},
        KeyCase{"7 digits, P>=2", "1234567", std4, "1234035812340567", "1234", "1234/0567"},
        KeyCase{"7 digits, P<2", "1234567", first4, "0123400012340567", "1234", "1234/0567"},
        // 17 characters before the cut: the short number still takes the last 4 of all 17.
        KeyCase{"7 digits, 5-char company", "1234567", std5, "1234035812345056", "12345", "12345/0567"},
        KeyCase{"8 digits", "87654321", std4, "0000000087654321", "8765", "8765/4321"},
        KeyCase{"8 digits, 5-char company", "87654321", std5, "0000000087654321", "87654", "87654/4321"},
        KeyCase{"9 digits, P>=2", "123456789", std4, "0001234512346789", "1234", "1234/6789"},
        KeyCase{"9 digits, P<2", "123456789", first4, "0123400123456789", "1234", "1234/6789"},
        KeyCase{"10 digits", "1234567890", std4, "0000001234567890", "XXXX", "XXXX/7890"},
        KeyCase{"11 digits, P>=2", "12345678901", std4, "0000012345678901", "4567", "4567/8901"},
        KeyCase{"11 digits, P<2", "12345678901", first4, "0000012345678901", "1234", "1234/8901"},
        KeyCase{"12 digits, P>=2", "123456789012", std4, "0000123456789012", "5678", "5678/9012"},
        KeyCase{"12 digits, P<2", "123456789012", first4, "0000123456789012", "1234", "1234/9012"},
        KeyCase{"13 digits, P>=2", "1234567890123", std4, "0001234567890123", "6789", "6789/0123"},
        KeyCase{"13 digits, P<2", "1234567890123", first4, "0001234567890123", "1234", "1234/0123"},
        KeyCase{"14 digits", "12345678901234", std4, "0012345678901234", "XXXX", "XXXX/1234"},
        KeyCase{"15 digits, P>=2", "123456789012345", std4, "0123456789012345", "8901", "8901/2345"},
        KeyCase{"15 digits, P<2", "123456789012345", first4, "0123456789012345", "1234", "1234/2345"},
        KeyCase{"16 digits", "9999888877776666", std4, "9999888877776666", "7777", "7777/6666"},
        KeyCase{"16 digits, P<2", "9999888877776666", first4, "9999888877776666", "9999", "9999/6666"},
        KeyCase{"16 digits, 5-char company", "9999888877776666", std5, "9999888877776666", "77776", "77776/6666"},
        KeyCase{"16 digits, position near the end", "9999888877776666", settingsWith("1234", 15), "9999888877776666", "66",
                "66/6666"},
        KeyCase{"universal card", "7712345678901234", std4, "7712345678901234", "1234", "771234/01234"},
        KeyCase{"universal prefix set to 12", "1234567890123456", settingsWith("1234", 9, 16, "12"), "1234567890123456",
                "3456", "123456/23456"},
        KeyCase{"longer than 16 is cut first", "99998888777766665555", std4, "9999888877776666", "7777", "7777/6666"},
        KeyCase{"card number length 12", "123456789012345", settingsWith("1234", 9, 12), "123456789012", "5678",
                "5678/9012"},
        KeyCase{"3-char company number falls back", "5678", settingsWith("123"), "00000000XXXX5678", "XXXX", "XXXX/5678"},
        KeyCase{"no digits", "", std4, "0000000000000000", "XXXX", "XXXX/0000"},
        KeyCase{"other characters are copied", "12AB5678", std4, "0000000012AB5678", "12AB", "12AB/5678"}));

// Only the first entry of the list counts. In ",1234" that entry is empty, so the result is the
// placeholder XXXX and the valid second entry is not tried.
TEST(CardNumberSettings, FirstCompanyNumberMustHaveFourOrFiveCharacters) {
  EXPECT_EQ(CardNumberSettings::firstCompanyNumber("1234"), "1234");
  EXPECT_EQ(CardNumberSettings::firstCompanyNumber("12345,23456"), "12345");
  EXPECT_EQ(CardNumberSettings::firstCompanyNumber("123"), "XXXX");
  EXPECT_EQ(CardNumberSettings::firstCompanyNumber("123456"), "XXXX");
  EXPECT_EQ(CardNumberSettings::firstCompanyNumber(",1234"), "XXXX");
}

// The caller owns the directory and must keep it alive while the store is in use, since
// QTemporaryDir deletes its contents when destroyed. EXPECT_TRUE is needed here because ASSERT
// macros return without a value and do not compile in a function that returns one.
porvali::IniStore iniWith(QTemporaryDir &dir, const QByteArray &text) {
  const QString path = dir.filePath("Porvali.ini");
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  // Closing flushes the buffered text to disk before the store is made on the same path.
  f.close();
  return porvali::IniStore(path);
}

// With no CompanyNumbers key there is nothing to derive the universal card company number from
// either, so both come out as XXXX.
TEST(CardNumberSettings, DefaultsWhenTheFileSaysNothing) {
  QTemporaryDir dir;
  const auto s = CardNumberSettings::read(iniWith(dir, "[Defaults]\r\n"));
  EXPECT_EQ(s.companyNumberPosition, 9);
  EXPECT_EQ(s.cardNumberLength, 16);
  EXPECT_EQ(s.companyNumber, "XXXX");
  EXPECT_EQ(s.uniCards, "77");
  EXPECT_EQ(s.uniCardCompanyNumber, "XXXX");
  EXPECT_FALSE(s.uniCardOnly);
  EXPECT_FALSE(s.universalCards);
}

// Universal cards are in use only when the site says so; the company number that
// UniCardCompanyNumber falls back to says nothing about it.
TEST(CardNumberSettings, UniversalCardsOnlyWhenTheSiteSaysSo) {
  const struct {
    const char *text;
    bool universal;
  } cases[] = {
      {"[Defaults]\r\nCompanyNumbers=1234\r\n", false},
      {"[Defaults]\r\nCompanyNumbers=1234\r\nUniCardCompanyNumber=4321\r\n", true},
      {"[Defaults]\r\nCompanyNumbers=1234\r\nUniCardOnly=Yes\r\n", true},
  };
  for (const auto &c : cases) {
    // The comparison below prints only two booleans; the trace adds the ini text that produced
    // them.
    SCOPED_TRACE(c.text);
    QTemporaryDir dir;
    EXPECT_EQ(CardNumberSettings::read(iniWith(dir, c.text)).universalCards, c.universal);
  }
}

TEST(CardNumberSettings, ReadFromDefaultsSection) {
  QTemporaryDir dir;
  const auto s = CardNumberSettings::read(iniWith(dir,
                                                  "[Defaults]\r\nCompanyNumberPosition=1\r\nCardNumberLength=12\r\n"
                                                  "CompanyNumbers=12345,23456\r\nUniCards=7788990\r\n"
                                                  "UniCardOnly=yes\r\n"));
  EXPECT_EQ(s.companyNumberPosition, 1);
  EXPECT_EQ(s.cardNumberLength, 12);
  EXPECT_EQ(s.companyNumber, "12345");
  // The prefix is cut to its first five characters: 7788990 becomes 77889.
  EXPECT_EQ(s.uniCards, "77889");
  EXPECT_EQ(s.uniCardCompanyNumber, "1234");  // the first company number, first 4 characters
  EXPECT_TRUE(s.uniCardOnly);
}

// Text that is no number and a length of 0 both give the default, while a length that is too large
// is capped at 255 instead. A five-character UniCardCompanyNumber is not rejected but cut to four:
// 99887 becomes 9988.
TEST(CardNumberSettings, BadNumbersFallBackToDefaults) {
  QTemporaryDir dir;
  const auto s = CardNumberSettings::read(
      iniWith(dir, "[Defaults]\r\nCompanyNumberPosition=abc\r\nCardNumberLength=0\r\nUniCardCompanyNumber=99887\r\n"));
  EXPECT_EQ(s.companyNumberPosition, 9);
  EXPECT_EQ(s.cardNumberLength, 16);
  EXPECT_EQ(s.uniCardCompanyNumber, "9988");
  // iniWith uses a fixed file name, so a second directory keeps this file apart from the first.
  QTemporaryDir dir2;
  EXPECT_EQ(CardNumberSettings::read(iniWith(dir2, "[Defaults]\r\nCardNumberLength=99999999\r\n")).cardNumberLength, 255);
}

}  // namespace
