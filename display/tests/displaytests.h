#pragma once
// What the display's tests share: a "Show" message as a card server sends it,
// and settings whose names stay one second.
#include "busmessage.h"
#include "displaycore.h"

namespace porvali::test {

inline BusMessage show(const QString &name, const QString &second = {}, const QString &remark = {}) {
  return BusMessage::parse(
      BuildMessage("Show", "Visoro01", "Tessera01", "-", "0", "OK^" + name + "^" + second + "^" + remark + "^"));
}

inline DisplaySettings quick(bool showAll) {
  DisplaySettings s;
  s.showSeconds = 1;
  s.showAll = showAll;
  return s;
}

}  // namespace porvali::test
