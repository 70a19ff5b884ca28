/*
 * Plays the sub-station for a headless Tessera process: sends card frames down a pseudo-terminal
 * and times the answers. addCards() must have filled the database first, since the frames are
 * built from the same company and running digits as its rows. start() then writes the settings,
 * launches the program and waits for its start-up line. After that read() works on the calling
 * thread, while startReading() and stopReading() put the same loop on a thread of its own. Both
 * ways share the counters and latencies, which are reset per run, and the next card index, which
 * is not, so no card is sent twice.
 */
#include "doorprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include "benchsupport.h"
#include "generate.h"
#include "ini.h"
#include "pty.h"
#include "stationframe.h"
#include "table.h"
#include "users.h"
#include "values.h"

namespace porvali::bench {

namespace {

// Goes into the ini file, the card keys and the track digits alike; the three must agree for a
// card to be recognised.
const QString kCompany = QStringLiteral("1234");
// Card index 0 has digits 5000, index 42 has 5042; the track has room for four.
const int kFirstDigits = 5000;
// Taken off every measured time: an answer 103 ms after the frame counts as 3 ms.
const int kCardTimerMs = 100;
const int kAnswerWaitMs = 5000;

QString digitsOf(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

void writeIni(const QString &home, const db::DbSettings &s, const QString &line) {
  IniStore ini(QDir(home).filePath(QStringLiteral("Porvali.ini")));
  ini.writeString(QStringLiteral("Defaults"), QStringLiteral("Tessera"), QStringLiteral("01"));
  ini.writeString(QStringLiteral("Defaults"), QStringLiteral("CompanyNumbers"), kCompany);
  ini.writeString(QStringLiteral("Tessera01"), QStringLiteral("RS485"), QStringLiteral("YES"));
  ini.writeString(QStringLiteral("Tessera01"), QStringLiteral("CommPort"), line);
  ini.writeString(QStringLiteral("DataBase"), QStringLiteral("Alias"), s.alias);
  if (s.engine == db::Engine::TcpIp) {
    ini.writeString(QStringLiteral("DataBase"), QStringLiteral("Engine"), QStringLiteral("TCPIP"));
    ini.writeString(QStringLiteral("DataBase"), QStringLiteral("ServerAddress"), s.serverAddress);
    ini.writeString(QStringLiteral("DataBase"), QStringLiteral("Port"), QString::number(s.pgPort()));
  } else {
    ini.writeString(QStringLiteral("DataBase"), QStringLiteral("DataDir"), s.dataDir);
  }
}

// The answer to the read with sequence `seq` at A: "%A0" + seq + "D" + body + "#" … "&".
bool holdsAnswer(const QByteArray &got, char seq, QByteArray *body) {
  // The sequence is part of the search, so a late answer to an earlier card is not taken for this
  // one: sequence 3 looks for "%A03D".
  const QByteArray head = QByteArray("%A0") + seq + 'D';
  const int at = got.indexOf(head);
  if (at < 0) return false;
  // No end mark yet means the frame is still arriving; the caller reads on and asks again.
  const int end = got.indexOf('&', at);
  if (end < 0) return false;
  *body = got.mid(at + head.size(), got.indexOf('#', at) - at - head.size());
  return true;
}

}  // namespace

// Adds a holder, a card and a place right for each index. Throws DbError when `cards` is outside 1
// to kMaxCards.
void DoorProbe::addCards(db::Database &db, int cards, const QDate &today) {
  if (cards < 1 || cards > kMaxCards) throw db::DbError(QStringLiteral("DoorProbe: 1..%1 korttia").arg(kMaxCards));
  // The demo facility is added only when NODE is empty, so a database that already has it is not
  // filled twice.
  if (db::Table(db, QStringLiteral("NODE")).count() == 0) {
    db::addBaseRows(db);
    db::fillDemo(db, kCompany, today);
  }
  db::Table asiakas(db, QStringLiteral("ASIAKAS")), kortti(db, QStringLiteral("KORTTI")), pa(db, QStringLiteral("KORTTIPA"));
  db::inTransaction(db, [&] {
    for (int i = 0; i < cards; ++i) {
      const int n = kFirstDigits + i;
      // Index 0 gives n = 5000 and holder 35000.
      const QString holder = db::storedNumber(QString::number(30000 + n));
      const db::CardKeys keys = db::demoCardKeys(digitsOf(n), kCompany);
      db::Row a = asiakas.newRow();
      a.set(QStringLiteral("AsNo"), holder).set(QStringLiteral("AsNimi"), QStringLiteral("Ovi %1").arg(n));
      asiakas.append(a);
      db::Row k = kortti.newRow();
      k.set(QStringLiteral("KorttiNro"), keys.cardNumber)
          .set(QStringLiteral("KorttiLyh"), keys.shortNumber)
          .set(QStringLiteral("AsNo"), holder);
      kortti.append(k);
      db::Row r = pa.newRow();
      // The right began 30 days ago and runs 300 days on, so `today` lies well inside it.
      r.set(QStringLiteral("KorttiLyh"), keys.shortNumber)
          .set(QStringLiteral("Paikka"), QStringLiteral("KUNTO"))
          .set(QStringLiteral("Tyyppi"), 1)
          .set(QStringLiteral("VoimAlkaen"), today.addDays(-30))
          .set(QStringLiteral("VoimAsti"), today.addDays(300))
          .set(QStringLiteral("AikaRyhma"), QStringLiteral("KAIK"))
          .set(QStringLiteral("UusintaAika"), -1);
      pa.append(r);
    }
  });
}

// An empty path means the program built along with this one; more cards than kMaxCards are cut to
// that limit.
DoorProbe::DoorProbe(db::DbSettings settings, int cards, QString tesseraPath)
    : settings_(std::move(settings)),
      tesseraPath_(tesseraPath.isEmpty() ? QStringLiteral(TESSERA_PATH) : std::move(tesseraPath)),
      cards_(std::min(cards, kMaxCards)) {}

// The reader thread goes first: it still uses the line, and destroying a joinable std::thread ends
// the whole program. Tessera then gets five seconds to close by itself before it is killed.
DoorProbe::~DoorProbe() {
  if (reader_.joinable()) stopReading();
  if (tessera_) {
    tessera_->terminate();
    if (!tessera_->waitForFinished(5000)) tessera_->kill();
    tessera_->waitForFinished(2000);
  }
}

bool DoorProbe::start(QString *error) {
  home_ = std::make_unique<QTemporaryDir>();
  line_ = std::make_unique<PtyPair>();
  if (!home_->isValid() || !line_->ok()) {
    *error = QStringLiteral("kotikansio tai pseudopääte ei onnistu");
    return false;
  }
  writeIni(home_->path(), settings_, line_->slavePath());
  // The log goes to a file: a pipe nobody reads would fill and stop the server.
  const QString log = QDir(home_->path()).filePath(QStringLiteral("tessera.out"));
  tessera_ = std::make_unique<QProcess>();
  tessera_->setProcessChannelMode(QProcess::MergedChannels);
  tessera_->setStandardOutputFile(log);
  tessera_->start(tesseraPath_, {QStringLiteral("--headless"), QStringLiteral("--home"), home_->path()});
  QElapsedTimer wait;
  wait.start();
  QString said;
  // The whole log is read again every 100 ms, for up to 20 seconds, until the start-up line shows.
  while (wait.elapsed() < 20000) {
    QFile f(log);
    if (f.open(QIODevice::ReadOnly)) said = QString::fromUtf8(f.readAll());
    if (said.contains(QLatin1String("TesseraServeri"))) break;
    if (tessera_->state() == QProcess::NotRunning) break;
    QThread::msleep(100);
  }
  if (!said.contains(QLatin1String("TesseraServeri"))) {
    *error = QStringLiteral("Tessera ei käynnisty: ") + said.right(2000);
    return false;
  }
  QThread::msleep(500);  // the serial line opens after the start-up line
  // Whatever is read here is dropped, ahead of the first card.
  line_->read(0);
  return true;
}

// Sends the card of `index` and waits for its answer. False means no answer with a body came in
// time, and then `accepted` is left untouched.
bool DoorProbe::readOne(int index, qint64 *ns, bool *accepted) {
  CardFrameSpec spec;
  spec.node = 'A';
  // Runs '1' to '9' and round again: index 8 gives '9', index 9 gives '1'.
  const char seq = char('1' + index % 9);
  spec.sequence = QChar::fromLatin1(seq);
  spec.trackDigits = kCompany + digitsOf(kFirstDigits + index);
  const QByteArray frame = BuildCardFrame(spec).toLatin1();
  QElapsedTimer t;
  line_->write(frame);
  t.start();  // the frame has ended
  // An answer may come in pieces, so the bytes are gathered here until the whole frame is found.
  QByteArray got, body;
  while (!holdsAnswer(got, seq, &body) && t.elapsed() < kAnswerWaitMs) got += line_->read(20);
  *ns = t.nsecsElapsed() - qint64(kCardTimerMs) * 1000000;
  if (body.isEmpty()) return false;
  *accepted = body.contains('*');
  return true;
}

// Ends after `count` reads, on a stop request, or when the cards run out, whichever comes first.
void DoorProbe::readLoop(int gapMs, int count) {
  for (int i = 0; i < count && !stop_ && nextCard_ < cards_; ++i) {
    QElapsedTimer step;
    step.start();
    qint64 ns = 0;
    bool accepted = false;
    // Counted before the answer is known, so reads less latencies gives the unanswered ones.
    ++reads_;
    if (readOne(nextCard_++, &ns, &accepted)) {
      // A refusal is an answer as well, so its time is kept among the latencies.
      latencies_.push_back(ns);
      if (!accepted) ++refused_;
    }
    // The next read `gapMs` after this one began; LCD pages in between are read and dropped.
    while (step.elapsed() < gapMs && !stop_) line_->read(int(std::min<qint64>(50, gapMs - step.elapsed())));
  }
}

// Processor time of Tessera so far in microseconds, or -1 when there is no process or its figures
// cannot be read.
qint64 DoorProbe::tesseraCpuUs() const {
  if (!tessera_ || tessera_->processId() <= 0) return -1;
  QFile f(QStringLiteral("/proc/%1/stat").arg(tessera_->processId()));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // Fields after the command name's closing parenthesis: utime and stime are the 12th and 13th.
  const QByteArray stat = f.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
  // At 100 ticks a second, 37 ticks are 370000 us. One tick is then 10 ms, so only the difference
  // over many reads says much.
  return ticks * 1000000 / sysconf(_SC_CLK_TCK);
}

// An earlier run must have been stopped first, as assigning to a std::thread that is still
// joinable ends the program. The counters are reset before the thread exists, so the two never
// write them together.
void DoorProbe::startReading(int gapMs) {
  stop_ = false;
  latencies_.clear();
  reads_ = refused_ = 0;
  cpuAtStart_ = tesseraCpuUs();
  reader_ = std::thread([this, gapMs] { readLoop(std::max(gapMs, 150), cards_); });
}

// Joins before touching the counters, which belong to the reader until then. A read under way is
// finished first, which can take up to kAnswerWaitMs. After read() there is no thread and the join
// is skipped.
DoorFigures DoorProbe::stopReading() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  DoorFigures f;
  f.reads = reads_;
  f.answered = int(latencies_.size());
  f.refused = refused_;
  const qint64 cpuNow = tesseraCpuUs();
  // Covers all the process did between the two samples, the gaps included, shared out over the
  // reads.
  if (cpuAtStart_ >= 0 && cpuNow >= 0 && reads_ > 0) f.cpuUsPerRead = double(cpuNow - cpuAtStart_) / reads_;
  if (!latencies_.empty()) {
    // With 100 reads or fewer p99 is simply the slowest one: 30 * 99 / 100 = 29, the last element.
    const Stats st = stats(latencies_);
    f.medianUs = st.medianUs;
    f.p99Us = st.p99Us;
    f.maxUs = *std::max_element(latencies_.begin(), latencies_.end()) / 1000.0;
  }
  return f;
}

// Runs the loop on the calling thread and returns when it is done; stopReading() then only works
// out the figures.
DoorFigures DoorProbe::read(int count, int gapMs) {
  stop_ = false;
  latencies_.clear();
  reads_ = refused_ = 0;
  cpuAtStart_ = tesseraCpuUs();
  readLoop(std::max(gapMs, 150), count);
  return stopReading();
}

// Turns the microseconds of the figures into milliseconds for one line of text.
QString DoorText(const DoorFigures &f) {
  return QStringLiteral(
             "ovi mediaani %1 ms, p99 %2 ms, hitain %3 ms, suoritin %4 ms/luku (%5 lukua, hylätty %6, vastaamatta %7)")
      .arg(f.medianUs / 1000, 0, 'f', 1)
      .arg(f.p99Us / 1000, 0, 'f', 1)
      .arg(f.maxUs / 1000, 0, 'f', 1)
      .arg(f.cpuUsPerRead / 1000, 0, 'f', 2)
      .arg(f.reads)
      .arg(f.refused)
      .arg(f.reads - f.answered);
}

}  // namespace porvali::bench
