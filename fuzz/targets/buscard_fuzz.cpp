// A card event that another program sends the card server over the bus:
// "Crd" with any number of fields becomes a card-queue entry whose frame the
// decision parses.
#include <cstdint>

#include "busmessage.h"
#include "carddecision.h"
#include "codepage.h"
#include "fuzzcheck.h"

using namespace porvali;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = fromCp1252(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  const BusMessage m = BusMessage::parse(text);
  if (!m.hasData(2) || m.kind != QLatin1String("Crd") || m.cardWhat() != QLatin1String("OK")) return 0;
  const QueueEntry e = QueueEntry::fromBus(m, QStringLiteral("Digito01"), QStringLiteral("01"));
  FUZZ_CHECK(e.frame == m.cardFrame(), text);
  FUZZ_CHECK(e.origin.size() <= 5 && e.sender.size() <= 16 && e.nodeText.size() <= 5 && e.text.size() <= 25, text);
  FUZZ_CHECK(!e.origin.isEmpty(), text);  // every bus event has an origin
  const StationCardEvent card = ParseStationFrame(e.frame, CardNumberSettings());
  FUZZ_CHECK(card.cardNumber.size() <= 16 && card.shortNumber.size() <= 16, text);
  return 0;
}
