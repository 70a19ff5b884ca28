// Serial reception: a byte stream, delivered in batches of varying size, split
// into card-queue entries; every entry then goes through the frame parser as
// the card timer would take it. No kept byte may get lost without being counted.
#include <cstdint>

#include "cardnumber.h"
#include "framesplitter.h"
#include "fuzzcheck.h"
#include "stationframe.h"

using namespace porvali;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray stream(reinterpret_cast<const char *>(data), qsizetype(size));
  StationFrameSplitter splitter;
  QStringList queue;
  qsizetype dropped = 0, batch = 1;
  for (qsizetype at = 0; at < stream.size(); at += batch, batch = batch % 13 + 1) {
    queue << splitter.feed(stream.mid(at, batch));
    dropped += splitter.overflowed();
    FUZZ_CHECK(splitter.pending().size() <= StationFrameSplitter::kBufferMax, QString::number(splitter.pending().size()));
  }

  qsizetype kept = 0;
  for (const char c : stream) kept += quint8(c) > 30 && quint8(c) < 128;
  qsizetype queued = splitter.pending().size() + dropped;
  const CardNumberSettings settings;
  for (const QString &entry : queue) {
    FUZZ_CHECK(entry.endsWith('&') && entry.count('&') == 1, entry);
    FUZZ_CHECK(entry.size() <= StationFrameSplitter::kBufferMax, entry);
    for (const QChar c : entry) FUZZ_CHECK(c.unicode() > 30 && c.unicode() < 128, entry);
    queued += entry.size();
    ParseStationFrame(entry, settings);
  }
  FUZZ_CHECK(queued == kept, QStringLiteral("%1 bytes kept, %2 accounted for").arg(kept).arg(queued));
  return 0;
}
