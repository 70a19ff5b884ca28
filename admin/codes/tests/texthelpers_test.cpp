/*
 * Pins the text, number and character-set helpers to fixed expected values. Two tests run tables
 * of inputs and outputs, one checks how a message is wrapped and split, and the last sends each
 * letter code through a single CharConverter whose target changes between rounds.
 */
#include <QLocale>
#include <gtest/gtest.h>

#include "charconv.h"
#include "testsupport.h"
#include "texthelpers.h"

using namespace porvali;

namespace {

// One row of the table: op applied to in must give out. A helper with more arguments is bound in a
// lambda, so that the rows share one call shape.
struct TextCase {
  const char *name;
  std::function<QString(const QString &)> op;
  const char *in;
  const char *out;
};

TEST(TextHelpers, TableOfCases) {
  // ShowNumber cuts to 15 characters before it drops the blanks: "1 2 3 4 5 6 7 8 9" has 17, the
  // cut loses " 9", and 12345678 is left.
  const TextCase cases[] = {
      {"FinUpper letters", FinUpper, "äåö abc", "ÄÅÖ ABC"},
      {"FinUpper keeps digits", FinUpper, "a1-b", "A1-B"},
      {"KeyNumber pads to 15", KeyNumber, "123", "            123"},
      {"KeyNumber cuts at 15", KeyNumber, "12345678901234567", "123456789012345"},
      {"ShowNumber removes blanks", ShowNumber, "            123", "123"},
      {"ShowNumber cuts first", ShowNumber, "1 2 3 4 5 6 7 8 9", "12345678"},
      {"RemoveSpaces", RemoveSpaces, " a b ", "ab"},
      {"TrimLeading", TrimLeading, "  a b ", "a b "},
      {"PadLeft", [](const QString &s) { return PadLeft(s, 5); }, "ab", "   ab"},
      {"PadLeft empty stays empty", [](const QString &s) { return PadLeft(s, 5); }, "", ""},
      {"PadLeft caps at 255", [](const QString &s) { return QString::number(PadLeft(s, 1000).size()); }, "x", "255"},
      {"PadLeft negative", [](const QString &s) { return PadLeft(s, -3); }, "ab", "ab"},
  };
  for (const TextCase &c : cases) EXPECT_EQ(c.op(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.name;
}

TEST(TextHelpers, MoneyText) {
  // Taken from the default locale, so the expected texts hold whatever decimal sign the machine
  // uses.
  const QString dp = QLocale().decimalPoint();
  struct Case {
    const char *in;
    double value;
    QString text;
  } cases[] = {
      {"1 234.567", 1234.57, QStringLiteral("1234") + dp + QStringLiteral("57")},
      {"12a", 0, QString()},
      {"12,5", 12.5, QStringLiteral("12") + dp + QStringLiteral("50")},
      {"1.2.3", 1.23, QStringLiteral("1") + dp + QStringLiteral("23")},  // later separators are dropped
      {"-3,456", -3.46, QStringLiteral("-3") + dp + QStringLiteral("46")},
      {"", 0, QString()},
  };
  for (const Case &c : cases) {
    const MoneyResult r = MoneyText(QString::fromUtf8(c.in));
    EXPECT_DOUBLE_EQ(r.value, c.value) << c.in;
    EXPECT_EQ(r.text, c.text) << c.in;
  }
  EXPECT_DOUBLE_EQ(NumberValue(QStringLiteral("1 234.567")), 1234.567);
  EXPECT_DOUBLE_EQ(NumberValue(QStringLiteral("x")), 0);
}

TEST(TextHelpers, WrapAndLines) {
  const QString wrapped = WrapText(
      QStringLiteral("Tämä on pitkä viesti, joka ei mahdu yhdelle riville vaan jatkuu seuraavalle"));
  for (const QString &line : wrapped.split(QStringLiteral("\r\n"))) EXPECT_LE(line.size(), 50) << line.toStdString();
  EXPECT_EQ(wrapped.split(QStringLiteral("\r\n")).size(), 2);
  EXPECT_EQ(MessageLines(QStringLiteral("a||b")), (QStringList{"a", "", "b"}));
}

TEST(CharConv, EveryLetterToEveryTarget) {
  // Ä Ö Å ä ö å in Vms7, Win8 and Dos8.
  const int codes[6][3] = {{91, 196, 142},  {92, 214, 153},  {93, 197, 143},
                           {123, 228, 132}, {124, 246, 148}, {125, 229, 134}};
  CharConverter conv;
  for (int target = 0; target < 3; ++target) {
    // The loop numbers serve both as CharSet values and as columns of codes, so both must keep the
    // same order.
    conv.ConvertToChar = static_cast<CharSet>(target);
    for (const auto &letter : codes)
      for (int from = 0; from < 3; ++from)
        EXPECT_EQ(static_cast<unsigned char>(conv.convertChar(char(letter[from]))), letter[target])
            << "from " << from << " to " << target << " code " << letter[from];
  }
  // '[' is 91, the Vms7 code of Ä, and 0xC4 is 196, its Win8 code; both become 142, which is \x8e.
  // The literal is split because the following b would be read as another hex digit.
  conv.ConvertToChar = CharSet::Dos8;
  EXPECT_EQ(conv.convert(QByteArray("A[b\xc4")), QByteArray("A\x8e"
                                                            "b\x8e"));
}

}  // namespace
