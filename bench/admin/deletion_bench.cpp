// Deletion of old statistics while the card server decides: the card server
// program (Tessera) runs on a pseudo-terminal and the door probe reads a period
// card every few hundred milliseconds while this program deletes the bulk
// visits of the days before today in batches. Prints the deletion's time and
// rate and the card server's decision times meanwhile (median, p99, slowest),
// and the same figures with no deletion running, for comparison.
// With --via worker the deletion runs as the window runs it: on a worker
// thread with a connection of its own while this thread serves its events.
//   porvali_deletion_bench [--engine sqlite|pg|both] [--visits M] [--batch N] [--gap MS] [--reads K] [--via direct|worker]
// PostgreSQL runs when PORVALI_TEST_PG is set (server from PGHOST/PGPORT/PGUSER).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>

#include "backgroundjob.h"
#include "benchsupport.h"
#include "doorprobe.h"
#include "generate.h"
#include "statisticsdeletion.h"
#include "table.h"
#include "users.h"

using namespace porvali;

namespace {

struct Options {
  qint64 visits = 1000000;
  int batch = 0;  // 0: the deletion's own batch size
  int gapMs = 200;
  int idleReads = 40;
  QString engine = QStringLiteral("both");
  bool worker = false;
};

reports::DeletionResult deleteOld(db::Database &db, const Options &o, const QDate &today) {
  return o.batch > 0
             ? reports::DeleteStatistics(db, QStringLiteral("admin"), today.addYears(-5), today.addDays(-1), {}, o.batch)
             : reports::DeleteStatistics(db, QStringLiteral("admin"), today.addYears(-5), today.addDays(-1));
}

// The deletion on a worker of the window's job piece, this thread serving events.
reports::DeletionResult deleteOnWorker(db::Database &like, const Options &o, const QDate &today) {
  reports::DeletionResult result;
  admin::BackgroundJob job;
  QEventLoop loop;
  QObject::connect(&job, &admin::BackgroundJob::finished, &loop, &QEventLoop::quit);
  job.start(like, [&](db::Database &db, admin::JobControl &) { result = deleteOld(db, o, today); });
  loop.exec();
  if (job.error()) std::rethrow_exception(job.error());
  return result;
}

void print(const char *label, const char *what, const bench::DoorFigures &f) {
  std::printf("[%s] %s: %s\n", label, what, qPrintable(bench::DoorText(f)));
  std::fflush(stdout);
}

void measure(const char *label, bool pg, const Options &o) {
  const QDate today = QDate::currentDate();
  bench::withScratchDatabase(pg, QStringLiteral("porvali_deletion_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    bench::DoorProbe::addCards(db, bench::DoorProbe::kMaxCards, today);
    std::printf("[%s] luodaan %lld käyntiä...\n", label, static_cast<long long>(o.visits));
    std::fflush(stdout);
    db::generateBulk(db, 10000, o.visits, today.addDays(-1));  // every bulk visit before today
    db::saveUser(db, QStringLiteral("admin"), QStringLiteral("Pääkäyttäjä"), QStringLiteral("x"), true);
    db.executeDirect(db.isSqlite() ? QStringLiteral("ANALYZE")
                                   : QStringLiteral("ANALYZE KORTTI, KORTTIPA, ASIAKAS, TILASTO, NODE, AIKARYH"));

    bench::DoorProbe door(s, bench::DoorProbe::kMaxCards);
    QString error;
    if (!door.start(&error)) {
      std::fprintf(stderr, "[%s] %s\n", label, qPrintable(error));
      return;
    }
    std::printf("[%s] poisto %s\n", label, o.worker ? "omalla säikeellään ja yhteydellään" : "tällä säikeellä");
    print(label, "ilman poistoa", door.read(o.idleReads, o.gapMs));

    door.startReading(o.gapMs);
    QElapsedTimer t;
    t.start();
    const reports::DeletionResult r = o.worker ? deleteOnWorker(db, o, today) : deleteOld(db, o, today);
    const double seconds = t.nsecsElapsed() / 1e9;
    const bench::DoorFigures f = door.stopReading();
    std::printf("[%s] %lld käyntiä poistettu %.1f s:ssa (%.0f riviä/s)\n", label, static_cast<long long>(r.deleted), seconds,
                r.deleted / seconds);
    print(label, "poiston aikana", f);
    const qint64 left = db::Table(db, QStringLiteral("TILASTO")).count();
    std::printf("[%s] TILASTO:ssa jäljellä %lld riviä (tämän päivän käynnit)\n", label, static_cast<long long>(left));
  });
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  Options o;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) o.engine = value;
    else if (name == QLatin1String("--visits")) o.visits = value.toLongLong();
    else if (name == QLatin1String("--batch")) o.batch = value.toInt();
    else if (name == QLatin1String("--gap")) o.gapMs = value.toInt();
    else if (name == QLatin1String("--reads")) o.idleReads = value.toInt();
    else if (name == QLatin1String("--via")) o.worker = value == QLatin1String("worker");
  });
  if (o.visits <= 0 || o.gapMs < 150 || o.batch < 0 || o.idleReads < 1) {
    std::fprintf(stderr,
                 "käyttö: porvali_deletion_bench [--engine sqlite|pg|both] [--visits M] [--batch N] "
                 "[--gap MS ≥ 150] [--reads K]\n");
    return 2;
  }
  const bool pgWanted = !qEnvironmentVariable("PORVALI_TEST_PG").isEmpty();
  if (o.engine != QLatin1String("pg")) measure("SQLite", false, o);
  if (o.engine == QLatin1String("pg") || (o.engine == QLatin1String("both") && pgWanted)) measure("PostgreSQL", true, o);
  return 0;
}
