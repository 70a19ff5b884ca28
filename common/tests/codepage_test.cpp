/*
 * Checks the conversion between QString and the single-byte code pages 1252 and 850, with a
 * question mark in place of a character the page lacks.
 */
#include <gtest/gtest.h>

#include "codepage.h"

using namespace porvali;

// The loop takes in the zero byte and the values Windows-1252 leaves unassigned, so these too must
// come back unchanged.
TEST(Codepage, Cp1252RoundTripsEveryByte) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(char(b));
  EXPECT_EQ(toCp1252(fromCp1252(all)), all);
  EXPECT_EQ(fromCp1252("\x80\xa4\xe4"), QString::fromUtf8("€¤ä"));
}

TEST(Codepage, CharactersOutsideTheCodePage) {
  const QString text = QString::fromUtf8("Šárka Ω");
  EXPECT_FALSE(fitsCp1252(text));
  EXPECT_EQ(toCp1252(text), QByteArray("\x8a\xe1rka ?"));
  EXPECT_TRUE(fitsCp1252(QString::fromUtf8("Åke Öhman €")));
}

TEST(Codepage, Cp850) {
  EXPECT_EQ(toCp850(QString::fromUtf8("ÄÖÅäöå")), QByteArray("\x8e\x99\x8f\x84\x94\x86"));
  EXPECT_EQ(fromCp850("\x8e\x99"), QString::fromUtf8("ÄÖ"));
  EXPECT_EQ(toCp850(QString::fromUtf8("€")), QByteArray("?"));
}
