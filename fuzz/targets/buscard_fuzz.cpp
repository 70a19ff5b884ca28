// A card event that another program sends the card server over the bus:
// "Crd" with any number of fields becomes a card-queue entry, which the
// decision takes apart again and whose frame it parses.
#include <cstdint>

#include "busmessage.h"
#include "carddecision.h"
#include "codepage.h"
#include "fuzzcheck.h"
#include "tesseracore.h"

using namespace porvali;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = fromCp1252(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  const QStringList f = splitMessage(text);
  if (f.size() < 7 || f[0] != QLatin1String("Crd") || f[6] != QLatin1String("OK")) return 0;
  const QString entry = TesseraCore::BusCardEntry(f, QStringLiteral("Digito01"));
  FUZZ_CHECK(entry.split('^').size() == 6, entry);
  const QueueEntry e = QueueEntry::parse(entry, QStringLiteral("01"));
  FUZZ_CHECK(e.frame == f[5], entry);
  FUZZ_CHECK(e.origin.size() <= 5 && e.sender.size() <= 16 && e.nodeText.size() <= 5 && e.text.size() <= 25, entry);
  FUZZ_CHECK(!e.origin.isEmpty(), entry);  // every bus event has an origin
  const StationCardEvent card = ParseStationFrame(e.frame, CardNumberSettings());
  FUZZ_CHECK(card.cardNumber.size() <= 16 && card.shortNumber.size() <= 16, entry);
  return 0;
}
