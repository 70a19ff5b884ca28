// The window-message line that any local program can write to a program's
// socket: parsed strictly; what parses must come back from its own line.
#include <cstdint>

#include "fuzzcheck.h"
#include "windowmsg.h"

using namespace porvali;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
  const auto msg = WindowMessage::parse(line);
  if (!msg) return 0;
  const auto again = WindowMessage::parse(msg->toLine());
  FUZZ_CHECK(again && again->number == msg->number && again->wParam == msg->wParam && again->lParam == msg->lParam,
             QString::fromLatin1(line));
  return 0;
}
