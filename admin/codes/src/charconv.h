#pragma once
// Converts the six Finnish and Swedish letters between the 7-bit national
// variant, Windows-1252 and DOS code page 850; other bytes pass unchanged.
#include <QByteArray>

namespace porvali {

enum class CharSet { Vms7, Win8, Dos8 };

class CharConverter {
 public:
  CharSet ConvertToChar = CharSet::Win8;
  char convertChar(char c) const;
  QByteArray convert(const QByteArray &text) const;
};

}  // namespace porvali
