// Card series: a series of N cards with a period right each ("&Talleta"), then
// "&Jatka" over all of them, while the real card server Tessera decides period
// cards read at sub-station A every 200 ms (the door probe). Prints both run
// times and the card server's median and p99 decision time during each.
// With --via worker both run as the window runs them: on a worker thread with
// a connection of its own while this thread serves its events; --via direct
// (the default) calls the core on this thread.
//   porvali_cardseries_bench [--engine sqlite|pg] [--cards N] [--batch N] [--pause MS] [--via direct|worker]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>

#include "backgroundjob.h"
#include "benchsupport.h"
#include "cardseries.h"
#include "doorprobe.h"
#include "table.h"
#include "values.h"

using namespace porvali;

namespace {

void print(const char *engine, const char *what, double seconds, const bench::DoorFigures &f) {
  std::printf(
      "%s: %s in %.1f s; card server meanwhile: median %.1f ms, p99 %.1f ms, max %.1f ms, "
      "processor %.2f ms a read (%d reads, %d refused, %d unanswered)\n",
      engine, what, seconds, f.medianUs / 1000, f.p99Us / 1000, f.maxUs / 1000, f.cpuUsPerRead / 1000, f.reads, f.refused,
      f.reads - f.answered);
  std::fflush(stdout);
}

// Runs `run` on a worker of the window's job piece with its own connection,
// this thread serving events meanwhile, and waits for its end.
admin::SeriesResult onWorker(db::Database &like, const admin::CardSeries &settings,
                             const std::function<admin::SeriesResult(admin::CardSeries &)> &run,
                             const CardNumberSettings &numbers) {
  admin::SeriesResult result;
  admin::BackgroundJob job;
  QEventLoop loop;
  QObject::connect(&job, &admin::BackgroundJob::finished, &loop, &QEventLoop::quit);
  job.start(like, [&](db::Database &db, admin::JobControl &) {
    admin::CardSeries series(db, numbers, false, -1, QStringLiteral("admin"));
    series.batchSize = settings.batchSize;
    series.batchPauseMs = settings.batchPauseMs;
    result = run(series);
  });
  loop.exec();
  if (job.error()) std::rethrow_exception(job.error());
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bool pg = false, worker = false;
  int cards = 5000, batch = -1, pause = -1;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) pg = value == QLatin1String("pg");
    else if (name == QLatin1String("--cards")) cards = value.toInt();
    else if (name == QLatin1String("--batch")) batch = value.toInt();
    else if (name == QLatin1String("--pause")) pause = value.toInt();
    else if (name == QLatin1String("--via")) worker = value == QLatin1String("worker");
  });
  const QDate today = QDate::currentDate();
  const int probeCards = 3000;
  bench::withScratchDatabase(pg, QStringLiteral("porvali_series_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    bench::DoorProbe::addCards(db, probeCards, today);
    CardNumberSettings numbers;
    numbers.companyNumber = QStringLiteral("1234");
    admin::CardSeries series(db, numbers, false, -1, QStringLiteral("admin"));
    if (batch > 0) series.batchSize = batch;
    if (pause >= 0) series.batchPauseMs = pause;

    admin::SeriesDefinition d;
    d.place = QStringLiteral("KUNTO");
    d.type = 1;
    d.from = today.addDays(-30);
    d.until = today.addDays(30);
    d.timeGroup = QStringLiteral("KAIK");
    d.first = QStringLiteral("1");
    d.last = QString::number(cards);
    d.prefix = QStringLiteral("7777");

    bench::DoorProbe door(s, probeCards);
    QString error;
    if (!door.start(&error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      return;
    }
    const char *engine = pg ? "PostgreSQL" : "SQLite";
    std::printf("%s: batches of %d, pause %d ms, %s\n", engine, series.batchSize, series.batchPauseMs,
                worker ? "on a worker with its own connection" : "on this thread");
    door.startReading(200);
    QElapsedTimer t;
    t.start();
    const auto defineRun = [&d](admin::CardSeries &c) { return c.define(d); };
    const admin::SeriesResult made = worker ? onWorker(db, series, defineRun, numbers) : defineRun(series);
    const double defineSeconds = t.nsecsElapsed() / 1e9;
    const bench::DoorFigures duringDefine = door.stopReading();
    print(engine,
          qPrintable(QStringLiteral("series of %1 cards (%2 cards, %3 rights)").arg(cards).arg(made.cards).arg(made.rights)),
          defineSeconds, duringDefine);

    door.startReading(200);
    t.restart();
    const auto extendRun = [&today](admin::CardSeries &c) { return c.extend(today.addDays(365)); };
    const admin::SeriesResult extended = worker ? onWorker(db, series, extendRun, numbers) : extendRun(series);
    const double extendSeconds = t.nsecsElapsed() / 1e9;
    const bench::DoorFigures duringExtend = door.stopReading();
    print(engine,
          qPrintable(QStringLiteral("Jatka over %1 rights (%2 extended)").arg(extended.numbers).arg(extended.rights)),
          extendSeconds, duringExtend);
  });
  return 0;
}
