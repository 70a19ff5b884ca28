#include "charconv.h"

namespace porvali {
namespace {

// Ä Ö Å ä ö å in each encoding, in the order of CharSet.
constexpr unsigned char kLetters[6][3] = {{91, 196, 142},  {92, 214, 153},  {93, 197, 143},
                                          {123, 228, 132}, {124, 246, 148}, {125, 229, 134}};

}  // namespace

char CharConverter::convertChar(char c) const {
  const auto u = static_cast<unsigned char>(c);
  const int target = static_cast<int>(ConvertToChar);
  for (const auto &letter : kLetters)
    for (int from = 0; from < 3; ++from)
      if (from != target && letter[from] == u) return static_cast<char>(letter[target]);
  return c;
}

QByteArray CharConverter::convert(const QByteArray &text) const {
  QByteArray out = text;
  for (char &c : out) c = convertChar(c);
  return out;
}

}  // namespace porvali
