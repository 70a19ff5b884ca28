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
#include <cstdio>

#include "benchsupport.h"
#include "doorprobe.h"
#include "database.h"
#include "generate.h"
#include "users.h"

using namespace porvali;
using namespace porvali::db;

namespace {

struct Options {
  int cards = 100000;
  qint64 visits = 300000;
  int reads = 30;
  int gapMs = 400;
  QString engine = QStringLiteral("both");
  QString tessera;  // another build of the program to compare with (empty: this build's)
};

void measure(const QString &label, const DbSettings &s, const Options &o) {
  const QDate today = QDate::currentDate();
  {
    Database db(s);
    db.connect();
    addBaseRows(db);
    fillDemo(db, QStringLiteral("1234"), today);
    std::printf("[%s] luodaan %d korttia ja %lld käyntiä...\n", qPrintable(label), o.cards, o.visits);
    std::fflush(stdout);
    generateBulk(db, o.cards, o.visits, today);
    bench::DoorProbe::addCards(db, o.reads, today);
    db.executeDirect(db.isSqlite() ? QStringLiteral("ANALYZE")
                                   : QStringLiteral("ANALYZE KORTTI, KORTTIPA, ASIAKAS, TILASTO, NODE, AIKARYH"));
  }
  bench::DoorProbe door(s, o.reads, o.tessera);
  QString error;
  if (!door.start(&error)) {
    std::fprintf(stderr, "[%s] %s\n", qPrintable(label), qPrintable(error));
    return;
  }
  const bench::DoorFigures f = door.read(o.reads, o.gapMs);
  if (f.answered == 0) {
    std::printf("[%s] ei yhtään vastausta\n", qPrintable(label));
    return;
  }
  std::printf(
      "[%s] kehyksen lopusta vastauksen loppuun − 100 ms: mediaani %8.1f us   p99 %8.1f us   "
      "korttipalvelimen suoritinaika %8.1f us/luku   (%d lukua, hylätty %d, vastaamatta %d)\n",
      qPrintable(label), f.medianUs, f.p99Us, f.cpuUsPerRead, f.reads, f.refused, f.reads - f.answered);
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
  if (o.cards <= 0 || o.reads <= 0 || o.reads > bench::DoorProbe::kMaxCards || o.gapMs < 150) {
    std::fprintf(stderr,
                 "käyttö: porvali_door_bench [--cards N] [--visits M] [--reads 1..4999] [--gap MS ≥ 150] "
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
                                 [&](const DbSettings &s) { measure(engine, s, o); });
    }
  } catch (const DbError &e) {
    std::fprintf(stderr, "VIRHE : %s\n", qPrintable(e.text()));
    return 1;
  }
  return 0;
}
