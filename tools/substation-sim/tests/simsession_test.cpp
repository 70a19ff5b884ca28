// The simulator program on a real pseudo-terminal, answered by a small
// responder that plays the card server with the station-link library.
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "answerwriter.h"
#include "framesplitter.h"
#include "pty.h"
#include "stationframe.h"
#include "testsupport.h"

using namespace porvali;

namespace {

// Answers like a card server: PIN 1234 or no PIN opens, cards ending 0000 get
// no answer at all; accepted type-D cards also get an LCD page and a printer line.
struct Responder {
  CardNumberSettings settings;
  // Holds the parsed frames in order of arrival, also those left without an answer, so the tests
  // can check them by index.
  QList<StationCardEvent> seen;
  QStringList frames;  // what to write back, in order

  void onFrame(const QString &frame) {
    const StationCardEvent ev = ParseStationFrame(frame, settings);
    seen << ev;
    // The event is already recorded at this point, so motions and unanswered cards still count in
    // seen.
    if (ev.isMotion() || ev.cardDigits.endsWith(QLatin1String("0000"))) return;
    // The station and sequence of a damaged frame cannot be relied on, so the refusal carries
    // neither. The simulator then shows it as "ANSWER ? seq=?".
    if (ev.outcome == FrameOutcome::BadFrameCheck) {
      frames << BuildStationFrame("", "0", "", "", "V");
      return;
    }
    // A bad track check refuses the card even when its PIN is right or absent, because the outcome
    // is then not CardRead.
    const bool open = ev.outcome == FrameOutcome::CardRead && (ev.pin.isEmpty() || ev.pin == "1234");
    if (ev.type == "D") {
      // Node, sequence and type are copied from the card's frame, which lets the simulator match
      // the answer to the card it sent.
      frames << BuildStationFrame(ev.node, "0", ev.sequence, ev.type, open ? "A3BY2*" : "ABNV");
      if (open) {
        frames << BuildStationFrame("L", "0", "A", "D", "C@Matti Meik{l{inen~M:7/Kuntosali^15$");
        // The body ends in the line-spacing command with "&" as its parameter, then a line feed. A
        // reader that ended frames at any "&" would cut this one short.
        frames << BuildStationFrame("P", "0", "A", "D",
                                    QStringLiteral("E\x1b@Tervetuloa ") + stationText("\x84\x94\x1b\x33") + "&\n");
      }
    } else {
      frames << BuildStationFrame(ev.node, "0", ev.sequence, ev.type, open ? "5*" : "V");
    }
  }
};

// Takes the output that has not been read yet, so it works once per process and leaves out lines
// that a test has read before.
QStringList outputLines(QProcess &p) { return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts); }

TEST(SubstationSim, ScriptedSessionAgainstAResponderOnTheOtherEnd) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  QTemporaryDir dir;
  const QString script = dir.filePath("session.txt");
  {
    // The block closes the file, and so writes out its buffer, before the simulator opens the
    // script.
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "# a morning at the front door\n"
        "station B lcd=L printer=P\n"
        "card B 12345678 N=1234 P=12*3\n"
        "wait 200\n"
        "card B 5678 type=A\n"
        "card C 7712345678901234 badxor\n"
        "card B 5678 N=9999 badtrack\n"
        "motion G PIR1\n");
  }
  QProcess sim;
  sim.start(SUBSTATION_SIM_PATH,
            {"--device", pty.slavePath(), "--script", script, "--report", dir.filePath("report.txt"), "--linger", "300"});
  ASSERT_TRUE(sim.waitForStarted());

  Responder responder;
  StationFrameSplitter splitter;
  // The waiting condition also does the server's work: each round reads the pseudo-terminal,
  // answers what came and then looks whether the simulator has ended. The splitter lives outside
  // it because a frame may be spread over several reads.
  ASSERT_TRUE(test::waitFor(
      [&] {
        for (const QString &frame : splitter.feed(pty.read(10))) {
          responder.onFrame(frame);
          for (const QString &answer : responder.frames) pty.write(stationBytes(answer));
          // Without this the old answers would be written again with the next frame.
          responder.frames.clear();
        }
        return sim.state() == QProcess::NotRunning;
      },
      20000));
  EXPECT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
  const QStringList out = outputLines(sim);
  const QString all = out.join('\n');

  // what the responder saw: real frames with good checks and every field
  ASSERT_EQ(responder.seen.size(), 5) << all.toStdString();
  EXPECT_EQ(responder.seen[0].outcome, FrameOutcome::CardRead);
  EXPECT_EQ(responder.seen[0].node, "B");
  EXPECT_EQ(responder.seen[0].shortNumber, "1234/5678");
  EXPECT_EQ(responder.seen[0].pin, "1234");
  EXPECT_EQ(responder.seen[0].place, "12");
  EXPECT_EQ(responder.seen[0].quantity, 3);
  EXPECT_EQ(responder.seen[1].type, "A");
  // The script gives no sequences, so the simulator numbers the cards itself. Station B gets 1, 2
  // and 3, and the card from C in between does not use up one of them.
  EXPECT_NE(responder.seen[0].sequence, responder.seen[1].sequence);
  EXPECT_EQ(responder.seen[2].outcome, FrameOutcome::BadFrameCheck);
  // The frame check is right here and just the track is damaged, so the fields after the track,
  // such as the PIN, are still read.
  EXPECT_EQ(responder.seen[3].outcome, FrameOutcome::BadTrackCheck);
  EXPECT_EQ(responder.seen[3].pin, "9999");
  EXPECT_EQ(responder.seen[4].outcome, FrameOutcome::Motion);
  EXPECT_EQ(responder.seen[4].motionPayload, "PIR1");

  // what the simulator showed
  EXPECT_TRUE(out.contains("ANSWER B seq=1 type=D body=A3BY2* ACCEPTED relay=3 beep right=Y light-time=2 [B]"))
      << all.toStdString();
  // The page is addressed to L, not to B. The station line of the script ties L and P to B, which
  // gives the labels "B LCD" and "B printer".
  EXPECT_TRUE(out.contains(QString::fromUtf8("LCD L \"Matti Meikäläinen\" / \"M:7/Kuntosali\" 15s [B LCD]")))
      << all.toStdString();
  EXPECT_TRUE(out.contains(QString::fromUtf8("PRINT P <init>Tervetuloa äö<spacing 38><LF> [B printer]")))
      << all.toStdString();
  EXPECT_TRUE(out.contains("ANSWER B seq=2 body=5* ACCEPTED relay=5 [B]")) << all.toStdString();
  EXPECT_TRUE(out.contains("ANSWER ? seq=? body=V REFUSED (frame check failed at the server)")) << all.toStdString();
  EXPECT_TRUE(out.contains("ANSWER B seq=3 type=D body=ABNV REFUSED beep right=N [B]")) << all.toStdString();
  // Refusals count as answers, also the one without a station. The motion is not in the sum, so
  // five frames give sent=4.
  EXPECT_TRUE(out.contains("SUMMARY sent=4 answered=4 missing=0 errors=0")) << all.toStdString();
  EXPECT_FALSE(all.contains("CHECK-FAILED"));

  QFile report(dir.filePath("report.txt"));
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  // The report file must hold the same lines in the same order as the standard output.
  EXPECT_EQ(QString::fromUtf8(report.readAll()).split('\n', Qt::SkipEmptyParts), out);
}

TEST(SubstationSim, MakesItsOwnPseudoTerminalForTheServer) {
  QProcess sim;
  // The wait of 1500 ms gives the test time to read the path and open the port before the first
  // card is sent.
  sim.start(SUBSTATION_SIM_PATH, {"--pty", "--answer-timeout", "700", "--linger", "200", "wait 1500", "card B 5678",
                                  "card B 5678 seq=1", "card B 12340000", "card X 1"});
  ASSERT_TRUE(sim.waitForStarted());
  ASSERT_TRUE(test::waitFor([&] { return sim.canReadLine(); }, 5000));
  const QString first = QString::fromUtf8(sim.readLine()).trimmed();
  ASSERT_TRUE(first.startsWith("PTY /dev/")) << first.toStdString();

  // the card server's side: a serial port on the printed path, reception into
  // the card queue and answers through the answer writer
  QSerialPort port(first.mid(4));
  ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
  SerialCardReceiver receiver(&port);
  SerialStationPort line(&port);
  StationAnswerSender sender(&line, {}, {});
  Responder responder;
  QObject::connect(&receiver, &SerialCardReceiver::framesReceived, [&](const QStringList &frames) {
    for (const QString &frame : frames) {
      const StationCardEvent ev = ParseStationFrame(frame, responder.settings);
      responder.seen << ev;
      // The card 12340000 gets no answer, so the simulator has to run into its 700 ms time-out
      // before it goes on to the last card.
      if (ev.cardDigits.endsWith(QLatin1String("0000"))) continue;  // left without an answer
      // The sequence goes back as it came, so a repeated message number is answered again under
      // the same number.
      sender.SendStationAnswer("0", ev.node, "ANS", 0, "", "", ev.type == "D" ? "A5BY*" : "5*", ev.type, ev.sequence);
    }
  });

  ASSERT_TRUE(test::waitFor([&] { return sim.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(sim.exitCode(), 2);  // one card went unanswered
  const QStringList out = outputLines(sim);
  const QString all = out.join('\n');
  // All four cards arrive, so the one that went unanswered did not hold up the card after it.
  ASSERT_EQ(responder.seen.size(), 4) << all.toStdString();
  EXPECT_EQ(responder.seen[1].sequence, "1");  // the same message number sent again
  // The first card gets sequence 1 from the simulator and the second is told to use it again. Both
  // must have an answer line of their own.
  EXPECT_EQ(out.filter("ANSWER B seq=1 type=D body=A5BY* ACCEPTED relay=5 beep right=Y [B]").size(), 2) << all.toStdString();
  // The repeated 1 does not move station B's numbering past 2, so the unanswered card is number 2.
  EXPECT_TRUE(out.contains("TIMEOUT B seq=2 no answer in 700 ms")) << all.toStdString();
  EXPECT_TRUE(out.contains("NOANSWER B seq=2")) << all.toStdString();
  // The missing count is sent less answered: 4 - 3 = 1. A card without an answer is not an error,
  // so errors stays 0 although the exit code is 2.
  EXPECT_TRUE(out.contains("SUMMARY sent=4 answered=3 missing=1 errors=0")) << all.toStdString();
}

}  // namespace
