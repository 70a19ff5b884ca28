// The sub-station frame parser: any text as a frame, with the card number
// settings taken from the first six input bytes (they come from the settings
// file, so any number is possible):
//   bytes 0..3  CompanyNumberPosition (signed, little-endian)
//   byte 4      CardNumberLength
//   byte 5      company number choice and the uni-card switch
// Also: a frame built from the input's digits must parse back to them.
#include <cstdint>
#include <cstring>

#include "cardnumber.h"
#include "codepage.h"
#include "fuzzcheck.h"
#include "stationframe.h"

using namespace porvali;

namespace {

constexpr size_t kSettingsBytes = 6;

CardNumberSettings settingsFrom(const uint8_t *d) {
  CardNumberSettings s;
  int32_t position;
  std::memcpy(&position, d, sizeof position);
  s.companyNumberPosition = position;
  s.cardNumberLength = d[4] < 1 ? 16 : d[4];  // as the settings reader does
  static const char *companies[] = {"1234", "12345", "XXXX"};
  s.companyNumber = QString::fromLatin1(companies[d[5] % 3]);
  s.uniCardCompanyNumber = s.companyNumber.left(4);
  s.uniCardOnly = d[5] & 4;
  return s;
}

void checkEvent(const QString &frame, const StationCardEvent &ev) {
  const bool frameOk = FrameChecksumOk(frame);
  FUZZ_CHECK((ev.outcome == FrameOutcome::BadFrameCheck) == !frameOk, frame);
  if (!frameOk) {
    FUZZ_CHECK(ev.node.isEmpty() && ev.sequence.isEmpty() && ev.type.isEmpty() && ev.cardNumber.isEmpty(), frame);
    return;
  }
  FUZZ_CHECK(ev.node.size() == 1 && ev.sequence.size() == 1, frame);
  FUZZ_CHECK(ev.type.size() == 1 && ev.type[0] >= 'A' && ev.type[0] <= 'Z', frame);
  FUZZ_CHECK(ev.cardNumber.size() <= 16 && ev.shortNumber.size() <= 16 && ev.companyNumber.size() <= 5, ev.cardNumber);
  FUZZ_CHECK(ev.shiftReference.size() <= 16 && ev.resourceNumber.size() <= 5 && ev.pin.size() <= 8, frame);
  FUZZ_CHECK(ev.place.size() <= 5 && ev.motionPayload.size() <= 16 && ev.quantity >= 1, frame);
  FUZZ_CHECK(ev.isMotion() == (ev.type == QLatin1String("E")), frame);
  if (ev.outcome == FrameOutcome::CardRead) FUZZ_CHECK(!ev.cardDigits.contains('?'), ev.cardDigits);
}

// The card part a sub-station would send for these digits after the "=" rule.
QString expectedDigits(const QString &track) {
  const int eq = track.indexOf('=');
  if (eq < 0) return track;
  return eq + 1 < 16 ? QString(track).remove(eq, 1) : track.left(eq);
}

// Builds a well-formed card frame from the input's digits and reads it back.
void checkRoundTrip(const QString &text, const CardNumberSettings &settings) {
  QString track;
  for (QChar c : text)
    if ((c >= '0' && c <= '9') || (c == '=' && !track.contains('='))) track += c;
  CardFrameSpec spec;
  spec.trackDigits = track.left(40);
  spec.node = text.isEmpty() ? QChar('B') : QChar(char('A' + text.size() % 26));
  const StationCardEvent ev = ParseStationFrame(BuildCardFrame(spec), settings);
  FUZZ_CHECK(ev.outcome == FrameOutcome::CardRead, spec.trackDigits);
  FUZZ_CHECK(ev.node == QString(spec.node) && ev.sequence == QString(spec.sequence) && ev.type == "D", spec.trackDigits);
  FUZZ_CHECK(ev.cardDigits == expectedDigits(spec.trackDigits), ev.cardDigits + " from " + spec.trackDigits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const CardNumberSettings settings = settingsFrom(data);
  const QString frame = stationText(
      QByteArray(reinterpret_cast<const char *>(data + kSettingsBytes), qsizetype(size - kSettingsBytes)));
  checkEvent(frame, ParseStationFrame(frame, settings));
  checkRoundTrip(frame, settings);
  return 0;
}
