// Random and mangled input: the parser keeps every output within its bounds,
// and reception does not depend on how the bytes are split into batches.
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "framesplitter.h"
#include "stationframe.h"
#include "testsupport.h"

using namespace porvali;

namespace {

// The alphabet includes the frame's own marks, such as "%", "#", "&", "@" and "?", so random text
// can forge a tag, an end mark or a second frame start. The length runs from 0 to maxLen
// inclusive, because bounded() excludes its limit.
QString randomText(QRandomGenerator &rng, int maxLen) {
  static const QString alphabet = QStringLiteral("0123456789=;?@<#*VRNPTE%&9ABZ ^~$");
  QString s;
  const int n = rng.bounded(maxLen + 1);
  for (int i = 0; i < n; ++i) s += alphabet[rng.bounded(alphabet.size())];
  return s;
}

// A frame that passes the frame check most of the time, so the parsing goes deep.
QString randomFrame(QRandomGenerator &rng) {
  QString body = QStringLiteral("%0") + QChar('A' + rng.bounded(26)) + QChar('0' + rng.bounded(10));
  // One frame in four gets no type letter, so whatever follows the sequence digit stands in its
  // place.
  if (rng.bounded(4)) body += QChar('A' + rng.bounded(26));
  body += randomText(rng, 4);
  if (rng.bounded(5)) {
    // "?" and "#" are taken out of the digits so that the added "?" is the track's only end mark
    // and the check character is worked out over the same stretch the parser will read.
    const QString track = ';' + randomText(rng, 22).remove('?').remove('#') + '?';
    body += track + Track2CheckCharacter(track);
  }
  static const char *tags[] = {"@V", "@R", "@N", "@P", "@T"};
  const int fields = rng.bounded(5);
  // Tags may repeat, and a value of up to 20 characters may run past the 16-character field
  // window.
  for (int i = 0; i < fields; ++i) body += QLatin1String(tags[rng.bounded(5)]) + randomText(rng, 20);
  QString frame = SealStationFrame(body, rng.bounded(10) == 0);
  // One frame in six gets a single character overwritten with something from "0" to "u". The spot
  // is random, so it can hit "%", "#", a check digit or the final "&".
  if (rng.bounded(6) == 0 && !frame.isEmpty()) frame[rng.bounded(frame.size())] = QChar('0' + rng.bounded(70));
  return frame;
}

TEST(ParseStationFrameRobustness, OutputsStayWithinTheirLimits) {
  // The fixed seed gives the same frames on each run, so a failure can be repeated.
  QRandomGenerator rng(20261214);
  CardNumberSettings settings;
  settings.companyNumber = QStringLiteral("12345");
  int cardReads = 0;
  for (int i = 0; i < 20000; ++i) {
    const QString frame = randomFrame(rng);
    const StationCardEvent ev = ParseStationFrame(frame, settings);
    // Adds the generated frame to each failure message below; without it a failing round could not
    // be told from the others.
    SCOPED_TRACE(frame.toStdString());
    EXPECT_LE(ev.node.size(), 1);
    EXPECT_LE(ev.sequence.size(), 1);
    EXPECT_LE(ev.type.size(), 1);
    EXPECT_LE(ev.cardNumber.size(), 16);
    EXPECT_LE(ev.shortNumber.size(), 16);
    EXPECT_LE(ev.companyNumber.size(), 5);
    EXPECT_LE(ev.shiftReference.size(), 16);
    EXPECT_LE(ev.resourceNumber.size(), 5);
    EXPECT_LE(ev.pin.size(), 8);
    EXPECT_LE(ev.place.size(), 5);
    EXPECT_LE(ev.motionPayload.size(), 16);
    // Callers can count on at least one visit, even when the quantity is missing, zero, negative
    // or not a number.
    EXPECT_GE(ev.quantity, 1);
    EXPECT_LE(ev.quantity, 32767);
    if (ev.outcome == FrameOutcome::BadFrameCheck) {
      EXPECT_TRUE(ev.node.isEmpty() && ev.cardNumber.isEmpty() && ev.pin.isEmpty() && ev.place.isEmpty());
      EXPECT_EQ(ev.companyNumber, "XXXX");
    } else {
      // Any outcome other than BadFrameCheck means that the frame check passed, so even a frame
      // without a usable card has a verified header.
      EXPECT_TRUE(FrameChecksumOk(frame));
    }
    if (ev.outcome == FrameOutcome::CardRead) {
      ++cardReads;
      EXPECT_EQ(ev.cardNumber.size(), 16);
    } else {
      EXPECT_TRUE(ev.cardNumber.isEmpty());
    }
    // junk without "%" in front changes nothing
    const StationCardEvent junk = ParseStationFrame(QStringLiteral("x&#9") + frame, settings);
    EXPECT_EQ(junk.outcome, ev.outcome);
    EXPECT_EQ(junk.shortNumber, ev.shortNumber);
    // Stops at the first bad frame, as one fault could otherwise repeat over thousands of rounds.
    if (HasFailure()) break;
  }
  EXPECT_GT(cardReads, 1000);  // the generator reaches the card keys often enough to mean something
}

TEST(StationFrameSplitterRobustness, BatchesDoNotChangeTheFrames) {
  QRandomGenerator rng(4711);
  for (int round = 0; round < 200; ++round) {
    QByteArray line;
    for (int i = 0; i < 20; ++i) {
      line += stationBytes(randomFrame(rng));
      // Adds a run of up to 399 equal bytes. Depending on the value, it may be dropped as control
      // bytes, give many "&" ends or overflow the buffer.
      if (rng.bounded(3) == 0) line += QByteArray(rng.bounded(400), char(rng.bounded(256)));
    }
    StationFrameSplitter whole, pieces;
    const QStringList expected = whole.feed(line);
    QStringList got;
    for (int at = 0; at < line.size();) {
      // Pieces are 1 to 40 bytes long. mid() stops at the end of the line, so the last piece may
      // be shorter although the position still advances by n.
      const int n = 1 + rng.bounded(40);
      got += pieces.feed(line.mid(at, n));
      at += n;
    }
    // An overflow has to fall on the same byte however the input is cut; if trimming were done
    // once per feed, the two lists would differ here.
    ASSERT_EQ(got, expected);
    EXPECT_EQ(pieces.pending(), whole.pending());
    for (const QString &f : expected) {
      EXPECT_LE(f.size(), StationFrameSplitter::kBufferMax);
      EXPECT_TRUE(f.endsWith('&'));
      for (const QChar c : f) EXPECT_TRUE(c.unicode() >= 31 && c.unicode() <= 127);
    }
  }
}

}  // namespace
