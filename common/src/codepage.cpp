/*
 * Converts text between QString and the single-byte pages 1252 and 850, one UTF-16 unit to one
 * byte. Two tables hold the code points of the upper bytes; decoding indexes them directly, while
 * encoding searches the short 1252 table or a reverse map of the 850 one. The encoders put '?' for
 * what the page lacks, so a character stored as a surrogate pair gives two.
 */
#include "codepage.h"

#include <array>
#include <unordered_map>

namespace porvali {
namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code page 850 bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8,
    0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569,
    0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518,
    0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE,
    0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Gives the byte, or -1 when the page has none. U+20AC is entry 0 and yields 0x80, while U+0080
// itself is in neither the direct ranges nor the table and yields -1.
int cp1252Byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

// Built on the first call and kept for later ones. Only the upper half is stored, since toCp850
// passes units below 0x80 straight through.
const std::unordered_map<char16_t, char> &cp850Reverse() {
  static const auto map = [] {
    std::unordered_map<char16_t, char> m;
    for (int i = 0; i < 128; ++i) m.emplace(kCp850High[i], char(0x80 + i));
    return m;
  }();
  return map;
}

}  // namespace

QString fromCp1252(const QByteArray &bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  QChar *d = out.data();
  // The loop variable must be unsigned: as a signed char, bytes from 0x80 up would be negative and
  // miss the table. Byte 0x93 reads entry 19, U+201C.
  for (unsigned char b : bytes) *d++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
  return out;
}

QByteArray toCp1252(const QString &text) {
  QByteArray out(text.size(), Qt::Uninitialized);
  char *d = out.data();
  for (QChar c : text) {
    int b = cp1252Byte(c.unicode());
    *d++ = char(b < 0 ? '?' : b);
  }
  return out;
}

bool fitsCp1252(const QString &text) {
  for (QChar c : text)
    if (cp1252Byte(c.unicode()) < 0) return false;
  return true;
}

QByteArray toCp850(const QString &text) {
  QByteArray out;
  out.reserve(text.size());
  const auto &rev = cp850Reverse();
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      out.append(char(c.unicode()));
    } else {
      auto it = rev.find(c.unicode());
      out.append(it == rev.end() ? '?' : it->second);
    }
  }
  return out;
}

QString fromCp850(const QByteArray &bytes) {
  QString out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) out.append(QChar(b < 0x80 ? char16_t(b) : kCp850High[b - 0x80]));
  return out;
}

// Each replaced unit becomes one space, so the length stays the same and a CR LF pair turns into
// two spaces.
QString singleLineText(const QString &text) {
  QString out = text;
  for (QChar &c : out) {
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) c = QLatin1Char(' ');
  }
  return out;
}

}  // namespace porvali
