#pragma once
// The card server as a sub-station sees it, for benchmarks that must show the
// door keeps deciding while something else runs (a card series, a deletion, a
// backup): the Tessera program runs headless on one end of a pseudo-terminal;
// the probe is the sub-station on the other end and reads a period card every
// few milliseconds from a thread of its own. Each read is timed from the end
// of the card frame to the end of its answer frame, minus the 100 ms card
// timer, so the figure is the card server's own time.
//
//   DoorProbe::addCards(db, 2000, today);   // once, on the benchmark's database
//   DoorProbe door(settings, 2000);
//   if (!door.start(&error)) ...;
//   door.startReading(200);
//   ... the work to be measured ...
//   DoorFigures f = door.stopReading();
#include <QDate>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "database.h"

class QProcess;
class QTemporaryDir;

namespace porvali {
class PtyPair;
}

namespace porvali::bench {

struct DoorFigures {
  int reads = 0;                              // cards read
  int answered = 0;                           // reads that got their answer within 5 s
  int refused = 0;                            // answered, but not let in
  double medianUs = 0, p99Us = 0, maxUs = 0;  // of the answered reads
  // Processor time of the card server program (user and system) per read,
  // over the whole reading: the figure that holds on a busy machine.
  double cpuUsPerRead = 0;
};

// The figures as one line of a benchmark's output: "ovi mediaani … ms, p99 …".
QString DoorText(const DoorFigures &f);

class DoorProbe {
 public:
  // Adds the demo facility (when the database has no sub-stations yet) and
  // `cards` customers, each with a period card valid today at KUNTO, the place
  // of sub-station A. Each read uses the next card, so every read is a card's
  // first visit of the day; a run reads at most `cards` cards.
  static void addCards(db::Database &db, int cards, const QDate &today);
  static constexpr int kMaxCards = 4999;

  // `cards`: how many addCards() added. `tesseraPath` empty: the Tessera program of this build.
  DoorProbe(db::DbSettings settings, int cards, QString tesseraPath = {});
  ~DoorProbe();
  DoorProbe(const DoorProbe &) = delete;
  DoorProbe &operator=(const DoorProbe &) = delete;

  // Starts Tessera on its own home and line and waits until it reads cards.
  bool start(QString *error);
  // Reads one card every `gapMs` (at least 150) until stopReading() or the cards run out.
  void startReading(int gapMs = 200);
  DoorFigures stopReading();
  // Reads `count` cards and waits for them.
  DoorFigures read(int count, int gapMs = 400);

 private:
  void readLoop(int gapMs, int count);
  // The card server's processor time so far, in microseconds (-1 when unknown).
  qint64 tesseraCpuUs() const;
  bool readOne(int index, qint64 *ns, bool *accepted);

  db::DbSettings settings_;
  QString tesseraPath_;
  std::unique_ptr<QTemporaryDir> home_;
  std::unique_ptr<PtyPair> line_;
  std::unique_ptr<QProcess> tessera_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  int nextCard_ = 0;
  int cards_ = 0;
  std::vector<qint64> latencies_;
  int reads_ = 0, refused_ = 0;
  qint64 cpuAtStart_ = -1;
};

}  // namespace porvali::bench
