#pragma once
// The one clock that every date and time rule reads. Tests set and advance it.
#include <QDateTime>

namespace porvali {

class Clock {
 public:
  static QDateTime now();
  static QDate today() { return now().date(); }
  static void setFixed(const QDateTime &when);  // freezes time at `when`
  static void advance(qint64 msecs);            // moves a frozen clock on
  static void reset();                          // back to the system clock
};

}  // namespace porvali
