/*
 * Gives the system time unless a valid fixed time is held in one process-wide value that all
 * callers share.
 */
#include "clock.h"

namespace porvali {
namespace {
QDateTime g_fixed;
}

QDateTime Clock::now() { return g_fixed.isValid() ? g_fixed : QDateTime::currentDateTime(); }
void Clock::setFixed(const QDateTime &when) { g_fixed = when; }
void Clock::advance(qint64 msecs) {
  if (g_fixed.isValid()) g_fixed = g_fixed.addMSecs(msecs);
}
void Clock::reset() { g_fixed = QDateTime(); }

}  // namespace porvali
