// The door as a sub-station sees it: Tessera runs as its own program (headless)
// on one end of a pseudo-terminal; this program is the sub-station on the
// other end. For each read it writes a card frame and measures from the end of
// the frame to the end of its answer frame, minus the card timer's 100 ms.
// The database holds the demo facility and N bulk cards; each read is another
// card's first visit of the day (a period card let in at sub-station A).
//   porvali_door_bench [--cards N] [--visits M] [--reads K] [--gap MS] [--engine sqlite|pg|both]
//                      [--tessera PATH]
// PostgreSQL runs when PORVALI_TEST_PG is set (server from PGHOST/PGPORT/PGUSER).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <vector>

#include "benchsupport.h"
#include "database.h"
#include "generate.h"
#include "users.h"
#include "ini.h"
#include "pty.h"
#include "stationframe.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;

namespace {

struct Options {
  int cards = 100000;
  qint64 visits = 300000;
  int reads = 30;
  int gapMs = 400;
  QString engine = QStringLiteral("both");
  QString tessera = QStringLiteral(TESSERA_PATH);  // another build of the program to compare with
};

const QString kCompany = QStringLiteral("1234");
const int kFirstDigits = 5000;
const int kCardTimerMs = 100;

QString digitsOf(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

// One period card a read, valid today at KUNTO (sub-station A of the demo).
void addDoorCards(Database &db, int reads, const QDate &today) {
  Table asiakas(db, QStringLiteral("ASIAKAS")), kortti(db, QStringLiteral("KORTTI")),
      pa(db, QStringLiteral("KORTTIPA"));
  inTransaction(db, [&] {
    for (int i = 0; i < reads; ++i) {
      const int n = kFirstDigits + i;
      const QString holder = storedNumber(QString::number(30000 + n));
      const db::CardKeys keys = demoCardKeys(digitsOf(n), kCompany);
      Row a = asiakas.newRow();
      a.set(QStringLiteral("AsNo"), holder).set(QStringLiteral("AsNimi"), QStringLiteral("Ovi %1").arg(n));
      asiakas.append(a);
      Row k = kortti.newRow();
      k.set(QStringLiteral("KorttiNro"), keys.cardNumber)
          .set(QStringLiteral("KorttiLyh"), keys.shortNumber)
          .set(QStringLiteral("AsNo"), holder);
      kortti.append(k);
      Row r = pa.newRow();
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

void writeIni(const QString &home, const DbSettings &s, const QString &line) {
  IniStore ini(QDir(home).filePath(QStringLiteral("Porvali.ini")));
  ini.writeString(QStringLiteral("Defaults"), QStringLiteral("Tessera"), QStringLiteral("01"));
  ini.writeString(QStringLiteral("Defaults"), QStringLiteral("CompanyNumbers"), kCompany);
  ini.writeString(QStringLiteral("Tessera01"), QStringLiteral("RS485"), QStringLiteral("YES"));
  ini.writeString(QStringLiteral("Tessera01"), QStringLiteral("CommPort"), line);
  ini.writeString(QStringLiteral("DataBase"), QStringLiteral("Alias"), s.alias);
  if (s.engine == Engine::TcpIp) {
    ini.writeString(QStringLiteral("DataBase"), QStringLiteral("Engine"), QStringLiteral("TCPIP"));
    ini.writeString(QStringLiteral("DataBase"), QStringLiteral("ServerAddress"), s.serverAddress);
    ini.writeString(QStringLiteral("DataBase"), QStringLiteral("Port"), QString::number(s.pgPort()));
  } else {
    ini.writeString(QStringLiteral("DataBase"), QStringLiteral("DataDir"), s.dataDir);
  }
}

// The answer to the read with sequence `seq` at A: "%A0" + seq + "D" + body + "#" … "&".
bool holdsAnswer(const QByteArray &got, char seq, QByteArray *body) {
  const QByteArray head = QByteArray("%A0") + seq + 'D';
  const int at = got.indexOf(head);
  if (at < 0) return false;
  const int end = got.indexOf('&', at);
  if (end < 0) return false;
  *body = got.mid(at + head.size(), got.indexOf('#', at) - at - head.size());
  return true;
}

void measure(const QString &label, const DbSettings &s, const Options &o, const QString &tesseraPath) {
  const QDate today = QDate::currentDate();
  {
    Database db(s);
    db.connect();
    addBaseRows(db);
    fillDemo(db, kCompany, today);
    std::printf("[%s] luodaan %d korttia ja %lld käyntiä...\n", qPrintable(label), o.cards, o.visits);
    std::fflush(stdout);
    generateBulk(db, o.cards, o.visits, today);
    addDoorCards(db, o.reads, today);
    db.executeDirect(db.isSqlite() ? QStringLiteral("ANALYZE")
                                   : QStringLiteral("ANALYZE KORTTI, KORTTIPA, ASIAKAS, TILASTO, NODE, AIKARYH"));
  }
  QTemporaryDir home;
  PtyPair line;
  writeIni(home.path(), s, line.slavePath());
  QProcess tessera;
  tessera.setProcessChannelMode(QProcess::MergedChannels);
  tessera.start(tesseraPath, {QStringLiteral("--headless"), QStringLiteral("--home"), home.path()});
  QString said;
  QElapsedTimer wait;
  wait.start();
  while (!said.contains(QLatin1String("TesseraServeri")) && wait.elapsed() < 20000) {
    tessera.waitForReadyRead(200);
    said += QString::fromUtf8(tessera.readAll());
  }
  if (!said.contains(QLatin1String("TesseraServeri"))) {
    std::fprintf(stderr, "[%s] Tessera ei käynnisty:\n%s\n", qPrintable(label), qPrintable(said));
    return;
  }
  QThread::msleep(500);  // the serial line opens after the start-up line
  line.read(0);

  std::vector<qint64> ns;
  int refused = 0, missing = 0;
  for (int i = 0; i < o.reads; ++i) {
    CardFrameSpec spec;
    spec.node = 'A';
    spec.sequence = QChar('1' + i % 9);
    spec.trackDigits = kCompany + digitsOf(kFirstDigits + i);
    const QByteArray frame = BuildCardFrame(spec).toLatin1();
    QElapsedTimer t;
    line.write(frame);
    t.start();  // the frame has ended
    QByteArray got, body;
    while (!holdsAnswer(got, char('1' + i % 9), &body) && t.elapsed() < 5000) got += line.read(50);
    const qint64 took = t.nsecsElapsed();
    if (body.isEmpty()) {
      ++missing;
    } else {
      if (!body.contains('*')) ++refused;
      ns.push_back(took - qint64(kCardTimerMs) * 1000000);
    }
    // The next read 400 ms after this one began; the LCD pages in between are read and dropped.
    while (t.elapsed() < o.gapMs) line.read(int(o.gapMs - t.elapsed()));
  }
  tessera.terminate();
  tessera.waitForFinished(5000);
  if (ns.empty()) {
    std::printf("[%s] ei yhtään vastausta\n", qPrintable(label));
    return;
  }
  const bench::Stats st = bench::stats(ns);
  std::printf("[%s] kehyksen lopusta vastauksen loppuun − 100 ms: mediaani %8.1f us   p99 %8.1f us   (%d lukua, "
              "hylätty %d, vastaamatta %d)\n",
              qPrintable(label), st.medianUs, st.p99Us, o.reads, refused, missing);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  Options o;
  bench::readOptions(app.arguments().mid(1), [&o](const QString &name, const QString &value) {
    if (name == QLatin1String("--cards")) o.cards = value.toInt();
    else if (name == QLatin1String("--visits")) o.visits = value.toLongLong();
    else if (name == QLatin1String("--reads")) o.reads = value.toInt();
    else if (name == QLatin1String("--gap")) o.gapMs = value.toInt();
    else if (name == QLatin1String("--engine")) o.engine = value;
    else if (name == QLatin1String("--tessera")) o.tessera = value;
  });
  if (o.cards <= 0 || o.reads <= 0 || o.reads > 4000 || o.gapMs < 150) {
    std::fprintf(stderr, "käyttö: porvali_door_bench [--cards N] [--visits M] [--reads 1..4000] [--gap MS ≥ 150] "
                         "[--engine sqlite|pg|both]\n");
    return 2;
  }
  try {
    for (bool pg : {false, true}) {
      if (pg && o.engine == QLatin1String("sqlite")) continue;
      if (!pg && o.engine == QLatin1String("pg")) continue;
      if (pg && qEnvironmentVariable("PORVALI_TEST_PG").isEmpty()) {
        std::printf("[PostgreSQL] ohitettu: PORVALI_TEST_PG puuttuu\n");
        continue;
      }
      const QString engine = pg ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
      bench::withScratchDatabase(pg, QStringLiteral("porvali_door_bench"),
                                 [&](const DbSettings &s) { measure(engine, s, o, o.tessera); });
    }
  } catch (const DbError &e) {
    std::fprintf(stderr, "VIRHE : %s\n", qPrintable(e.text()));
    return 1;
  }
  return 0;
}
