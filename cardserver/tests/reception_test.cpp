/*
 * Checks how raw serial bytes become whole frames. The splitter drops bytes outside 31 to 127,
 * cuts after each "&" and keeps an unfinished rest for the next feed, within a bounded buffer. The
 * last test runs the same path through SerialCardReceiver, whose signal delivers batches of frames
 * that the test appends to a card queue.
 */
#include <QSerialPort>
#include <gtest/gtest.h>

#include "testsupport.h"

#include "framesplitter.h"
#include "pty.h"
#include "stationframe.h"

using namespace porvali;

namespace {

// Both frames are 16 bytes long and differ in node and sequence, so a swapped order shows. Their
// check digits are valid, which matters where a test also parses the result.
const QByteArray kFrame1 = "%0B1D;5678?8#49&";
const QByteArray kFrame2 = "%0C2D;5678?8#48&";

TEST(StationFrameSplitter, TwoFramesInOneWriteGiveTwoEntriesInOrder) {
  StationFrameSplitter s;
  const QStringList frames = s.feed(kFrame1 + kFrame2);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(frames[0], QString::fromLatin1(kFrame1));
  EXPECT_EQ(frames[1], QString::fromLatin1(kFrame2));
  EXPECT_TRUE(s.pending().isEmpty());
}

TEST(StationFrameSplitter, ControlAndHighBytesAreDropped) {
  StationFrameSplitter s;
  // The explicit length 3 is needed because the noise starts with a zero byte, which would
  // otherwise end the string at once.
  QByteArray noisy = "\r\n" + QByteArray("\x00\x01\x1e", 3) + kFrame1 + "\r\n\x80\xff\x1e";
  // The leading noise is five bytes long, so index 10 falls after "%0B1D", in the middle of the
  // frame.
  noisy.insert(10, "\r\n\x7f\x9b\x1f\x1e");  // inside the frame as well; 31 and 127 are kept
  const QStringList frames = s.feed(noisy + kFrame2);
  ASSERT_EQ(frames.size(), 2);
  const QString f0 = frames[0];
  EXPECT_FALSE(f0.contains('\r') || f0.contains('\n') || f0.contains(QChar(0x80)) || f0.contains(QChar(0)));
  EXPECT_TRUE(f0.contains(QChar(0x7f)) && f0.contains(QChar(0x1f)));
  EXPECT_EQ(QString(f0).remove(QChar(0x7f)).remove(QChar(0x1f)), QString::fromLatin1(kFrame1));
  EXPECT_EQ(frames[1], QString::fromLatin1(kFrame2));
}

TEST(StationFrameSplitter, RestStaysBufferedForTheNextBatch) {
  StationFrameSplitter s;
  QStringList frames = s.feed(kFrame1 + kFrame2.left(7));
  ASSERT_EQ(frames.size(), 1);
  // The seven bytes "%0C2D;5" wait in the buffer; the next feed brings only "678?8#48&" and must
  // complete them.
  EXPECT_EQ(s.pending(), kFrame2.left(7));
  frames = s.feed(kFrame2.mid(7));
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0], QString::fromLatin1(kFrame2));
}

TEST(StationFrameSplitter, LongRunWithoutEndDoesNotSwallowTheNextFrame) {
  const CardNumberSettings settings;
  // The second run is the harder one: it starts with "%", and if that survived the overflow, the
  // parser would begin the frame there and its check would fail.
  for (const QByteArray &run : {QByteArray(300, 'x'), "%" + QByteArray(299, '5')}) {
    StationFrameSplitter s;
    EXPECT_TRUE(s.feed(run).isEmpty());
    EXPECT_LE(s.pending().size(), StationFrameSplitter::kBufferMax);
    EXPECT_GT(s.overflowed(), 0);
    const QStringList frames = s.feed(kFrame1);
    ASSERT_EQ(frames.size(), 1);
    // The result is judged by parsing and not by comparing text, since junk left in front of "%"
    // does not harm a frame.
    const auto ev = ParseStationFrame(frames[0], settings);
    EXPECT_EQ(ev.outcome, FrameOutcome::CardRead) << frames[0].toStdString();
    EXPECT_EQ(ev.node, "B");
  }
}

TEST(StationFrameSplitter, FrameThatStartedInsideANoiseRunSurvivesTheOverflow) {
  StationFrameSplitter s;
  // 250 bytes of noise, then a frame of 16: the buffer overflows inside the frame
  const QStringList frames = s.feed(QByteArray(250, 'x') + kFrame1);
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0], QString::fromLatin1(kFrame1));
}

// Real bytes over a pseudo-terminal into the card queue.
TEST(SerialCardReceiver, FramesFromTheLineReachTheCardQueue) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  QSerialPort port(pty.slavePath());
  ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
  QStringList cardQueue;
  SerialCardReceiver receiver(&port);
  int batches = 0;
  QObject::connect(&receiver, &SerialCardReceiver::framesReceived, [&](const QStringList &frames) {
    ++batches;
    cardQueue << frames;
  });

  // The write ends in the middle of a third frame, so the queue must stop at two entries until the
  // rest arrives.
  ASSERT_TRUE(pty.write("\r\n" + kFrame1 + "\r\n" + kFrame2 + "%0D3"));
  ASSERT_TRUE(test::waitFor([&] { return cardQueue.size() == 2; }));
  EXPECT_EQ(cardQueue[0], QString::fromLatin1(kFrame1));
  EXPECT_EQ(cardQueue[1], QString::fromLatin1(kFrame2));
  // The system decides how many reads the bytes arrive in, so only a lower bound on the batches
  // can be checked.
  EXPECT_GE(batches, 1);

  ASSERT_TRUE(pty.write("D;5678?8#53&"));
  ASSERT_TRUE(test::waitFor([&] { return cardQueue.size() == 3; }));
  EXPECT_EQ(cardQueue[2], "%0D3D;5678?8#53&");
}

}  // namespace
