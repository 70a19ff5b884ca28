#pragma once
// Converts the six Finnish and Swedish letters between the 7-bit national
// variant, Windows-1252 and DOS code page 850; other bytes pass unchanged.
#include <QByteArray>

namespace porvali {

enum class TCharType { Vms7, Win8, Dos8 };

class TCharConv {
 public:
  TCharType ConvertToChar = TCharType::Win8;
  char convertChar(char c) const;
  QByteArray convert(const QByteArray &text) const;
};

}  // namespace porvali
