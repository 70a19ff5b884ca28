// Deletion of old statistics while visits keep arriving: deletes the bulk
// visits in batches on one connection while a second connection writes a visit
// and counts the holder's visits of the day (what an accepted card does) every
// 20 ms. Prints the deletion time and that writer's median and p99 latency.
//   porvali_deletion_bench [--engine sqlite|pg] [--visits M]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "benchsupport.h"
#include "generate.h"
#include "statisticsdeletion.h"
#include "table.h"
#include "users.h"
#include "values.h"

using namespace porvali;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bool pg = false;
  qint64 visits = 1000000;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) pg = value == QLatin1String("pg");
    else if (name == QLatin1String("--visits")) visits = value.toLongLong();
  });
  const QDate today = QDate::currentDate();
  bench::withScratchDatabase(pg, QStringLiteral("porvali_deletion_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    db::generateBulk(db, 10000, visits, today.addDays(-1));  // every bulk visit before today
    db::saveUser(db, QStringLiteral("admin"), QStringLiteral("Pääkäyttäjä"), QStringLiteral("x"), true);
    std::atomic<bool> done{false};
    std::vector<qint64> latencies;
    std::thread writer([&] {
      db::Database door(s);
      door.connect();
      int n = 0;
      while (!done) {
        QElapsedTimer t;
        t.start();
        db::Table tilasto(door, QStringLiteral("TILASTO"));
        db::Row r = tilasto.newRow();
        r.set(QStringLiteral("TapPvm"), today).set(QStringLiteral("TapAika"), QTime(0, 0).addSecs(n++ % 86400));
        r.set(QStringLiteral("TapPaikka"), QStringLiteral("KUNTO")).set(QStringLiteral("TapKortti"), QStringLiteral("B"));
        r.set(QStringLiteral("TapAsiNro"), QStringLiteral("              1")).set(QStringLiteral("TapNode"), QStringLiteral("01A"));
        tilasto.append(r);
        tilasto.count(QStringLiteral("TapAsiNro;TapPvm;TapAika"), {QStringLiteral("              1"), today});
        latencies.push_back(t.nsecsElapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    QElapsedTimer t;
    t.start();
    const reports::DeletionResult r =
        reports::DeleteStatistics(db, QStringLiteral("admin"), today.addYears(-1), today.addDays(-1));
    const double seconds = t.nsecsElapsed() / 1e9;
    done = true;
    writer.join();
    const bench::Stats st = bench::stats(latencies);
    std::printf("%s: %lld visits deleted in %.1f s (%.0f rows/s); a visit written meanwhile (%zu): median %.1f ms, "
                "p99 %.1f ms\n",
                pg ? "PostgreSQL" : "SQLite", static_cast<long long>(r.deleted), seconds, r.deleted / seconds,
                latencies.size(), st.medianUs / 1000, st.p99Us / 1000);
  });
  return 0;
}
