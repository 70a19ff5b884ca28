// Keyed look-ups of the card decision on a large database, SQLite and
// PostgreSQL side by side: a card by short number, its place right, and the
// count of a holder's visits of one day.
//   porvali_db_bench [--cards N] [--visits M] [--ops K] [--engine sqlite|pg|both]
// PostgreSQL runs when PORVALI_TEST_PG is set (server from PGHOST/PGPORT/PGUSER),
// in a scratch database that is dropped afterwards.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchsupport.h"
#include "database.h"
#include "generate.h"
#include "table.h"
#include "values.h"

using namespace porvali::db;

namespace {

// Engine is matched by exclusion in main: "pg" drops the SQLite run, "sqlite" drops the PostgreSQL
// run, and the default "both" leaves the two.
struct Options {
  int cards = 100000;
  qint64 visits = 2000000;
  int ops = 20000;
  QString engine = QStringLiteral("both");
};

using porvali::bench::Stats;

// Times each call of `op` on its own, handing it the indexes 0 to ops - 1, so the figures describe
// single look-ups and not an average. Needs ops of at least 1, because stats() picks elements out
// of the sorted samples: with 20000 of them the median is element 10000 and p99 element 19800.
template <typename Op>
Stats measure(int ops, Op &&op) {
  std::vector<qint64> ns;
  ns.reserve(ops);
  QElapsedTimer t;
  for (int i = 0; i < ops; ++i) {
    t.start();
    op(i);
    ns.push_back(t.nsecsElapsed());
  }
  return porvali::bench::stats(std::move(ns));
}

// Fills the empty database, then times three kinds of look-up over the same list of picked cards,
// so their figures can be compared.
void run(const QString &label, Database &db, const Options &o) {
  std::printf("[%s] luodaan %d korttia ja %lld käyntiä...\n", qPrintable(label), o.cards, o.visits);
  std::fflush(stdout);
  // A fixed day: the bulk data and the visit counts below both hang on it, so a run does not
  // depend on the calendar.
  const QDate lastDay(2026, 12, 16);
  const BulkResult r = generateBulk(db, o.cards, o.visits, lastDay);
  std::printf("[%s] generate: %lld riviä %.1f s = %.0f riviä/s (ohjelman suoritinaika %.1f s)\n", qPrintable(label), r.rows,
              r.seconds, r.rows / r.seconds, r.cpuSeconds);
  // Planner statistics, as a running system has them.
  db.executeDirect(db.isSqlite() ? QStringLiteral("ANALYZE") : QStringLiteral("ANALYZE KORTTI, KORTTIPA, ASIAKAS, TILASTO"));

  Table kortti(db, QStringLiteral("KORTTI")), pa(db, QStringLiteral("KORTTIPA")), tilasto(db, QStringLiteral("TILASTO"));
  // The fixed seed gives both engines the same cards in the same order for equal --cards and
  // --ops.
  QRandomGenerator rnd(42);
  std::vector<int> picks(o.ops);
  for (int &p : picks) p = int(rnd.bounded(o.cards));
  // Short number of bulk card i, which has to match the keys in the generated rows: card 12345
  // becomes "5001/2345".
  auto shortNo = [](int i) {
    return QStringLiteral("%1/%2").arg(5000 + i / 10000, 4, 10, QLatin1Char('0')).arg(i % 10000, 4, 10, QLatin1Char('0'));
  };
  // Look-ups by key that found no row; above zero, the timings partly describe failed searches.
  int misses = 0;
  // One warm-up round, so that statements are prepared and pages cached.
  for (int i = 0; i < 200; ++i) kortti.findKey(QStringLiteral("KorttiLyh"), {shortNo(picks[i])});

  const Stats card = measure(o.ops, [&](int i) {
    if (!kortti.findKey(QStringLiteral("KorttiLyh"), {shortNo(picks[i])})) ++misses;
  });
  const Stats right = measure(o.ops, [&](int i) {
    if (!pa.findKey(QStringLiteral("KorttiLyh;Paikka"), {shortNo(picks[i]), QStringLiteral("KUNTO")})) ++misses;
  });
  qint64 counted = 0;
  // Holder numbers start at 100000, and the day steps back through 60 days: i = 0 asks for 16
  // December 2026, i = 59 for 18 October, i = 60 for 16 December again.
  const Stats visits = measure(o.ops, [&](int i) {
    counted += tilasto.count(QStringLiteral("TapAsiNro;TapPvm"),
                             {storedNumber(QString::number(100000 + picks[i])), lastDay.addDays(-(i % 60))});
  });
  std::printf("[%s] %-32s mediaani %7.1f us   p99 %7.1f us\n", qPrintable(label), "KORTTI KorttiLyh", card.medianUs,
              card.p99Us);
  std::printf("[%s] %-32s mediaani %7.1f us   p99 %7.1f us\n", qPrintable(label), "KORTTIPA KorttiLyh;Paikka",
              right.medianUs, right.p99Us);
  std::printf("[%s] %-32s mediaani %7.1f us   p99 %7.1f us\n", qPrintable(label), "TILASTO count TapAsiNro;TapPvm",
              visits.medianUs, visits.p99Us);
  std::printf("[%s] %d hakua / operaatio, ohi %d, käyntejä laskettu %lld\n", qPrintable(label), o.ops, misses, counted);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  Options o;
  porvali::bench::readOptions(app.arguments().mid(1), [&o](const QString &name, const QString &value) {
    if (name == QLatin1String("--cards")) o.cards = value.toInt();
    else if (name == QLatin1String("--visits")) o.visits = value.toLongLong();
    else if (name == QLatin1String("--ops")) o.ops = value.toInt();
    else if (name == QLatin1String("--engine")) o.engine = value;
  });
  // toInt() gives 0 for text that is no number, so "--cards abc" ends here too. Zero would leave
  // no card to pick or no sample to take figures from.
  if (o.cards <= 0 || o.ops <= 0) {
    std::fprintf(stderr, "käyttö: porvali_db_bench [--cards N] [--visits M] [--ops K] [--engine sqlite|pg|both]\n");
    return 2;
  }
  try {
    if (o.engine != QLatin1String("pg")) {
      porvali::bench::withScratchDatabase(false, QStringLiteral("bench"), [&](const DbSettings &s) {
        Database db(s);
        db.connect();
        run(QStringLiteral("SQLite"), db, o);
      });
    }
    if (o.engine != QLatin1String("sqlite")) {
      // Without the variable the PostgreSQL part is skipped and the program still ends with
      // success.
      if (qEnvironmentVariable("PORVALI_TEST_PG").isEmpty()) {
        std::printf("[PostgreSQL] ohitettu: PORVALI_TEST_PG puuttuu\n");
        return 0;
      }
      porvali::bench::withScratchDatabase(true, QStringLiteral("porvali_bench"), [&](const DbSettings &s) {
        // The Database lives inside the callback, so it is gone before withScratchDatabase drops
        // the database it was connected to.
        Database db(s);
        db.connect();
        run(QStringLiteral("PostgreSQL"), db, o);
      });
    }
  } catch (const DbError &e) {
    std::fprintf(stderr, "VIRHE : %s\n", qPrintable(e.text()));
    return 1;
  }
  return 0;
}
