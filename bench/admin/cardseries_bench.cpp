// Card series: a series of N cards with a period right each ("&Talleta"), then
// "&Jatka" over all of them, while a second connection writes what an accepted
// card writes at the door (its right's visit fields and a visit row, in one
// transaction) every 20 ms. Prints both run times and the door writer's median
// and p99 latency during each.
//   porvali_cardseries_bench [--engine sqlite|pg] [--cards N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "benchsupport.h"
#include "cardseries.h"
#include "table.h"
#include "values.h"

using namespace porvali;

namespace {

// What the door writes for one accepted card, on its own connection.
class DoorWriter {
 public:
  explicit DoorWriter(const db::DbSettings &s) : settings_(s) {}
  void start() {
    done_ = false;
    latencies_.clear();
    thread_ = std::thread([this] { run(); });
  }
  bench::Stats stop() {
    done_ = true;
    thread_.join();
    return latencies_.empty() ? bench::Stats{0, 0} : bench::stats(latencies_);
  }
  size_t count() const { return latencies_.size(); }

 private:
  void run() {
    db::Database door(settings_);
    door.connect();
    int n = 0;
    while (!done_) {
      QElapsedTimer t;
      t.start();
      {
        db::Transaction work(door);
        db::Table rights(door, QStringLiteral("KORTTIPA"));
        db::Row right = *rights.findKey(QStringLiteral("KorttiLyh;Paikka"), {QStringLiteral("9999/0001"), QStringLiteral("KUNTO")});
        right.set(QStringLiteral("KaytyLkm"), right.toInt(QStringLiteral("KaytyLkm")) + 1)
            .set(QStringLiteral("KayPvm"), QDate::currentDate())
            .set(QStringLiteral("KayAika"), QTime(0, 0).addSecs(n % 86400));
        rights.post(right);
        db::Table visits(door, QStringLiteral("TILASTO"));
        db::Row v = visits.newRow();
        v.set(QStringLiteral("TapPvm"), QDate::currentDate()).set(QStringLiteral("TapAika"), QTime(0, 0).addSecs(n++ % 86400));
        v.set(QStringLiteral("TapPaikka"), QStringLiteral("KUNTO")).set(QStringLiteral("TapKortti"), QStringLiteral("A9999/0001"));
        v.set(QStringLiteral("TapAsiNro"), db::storedNumber(QStringLiteral("1"))).set(QStringLiteral("TapNode"), QStringLiteral("01A"));
        visits.append(v);
        work.commit();
      }
      latencies_.push_back(t.nsecsElapsed());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  db::DbSettings settings_;
  std::atomic<bool> done_{false};
  std::vector<qint64> latencies_;
  std::thread thread_;
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bool pg = false;
  int cards = 5000;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) pg = value == QLatin1String("pg");
    else if (name == QLatin1String("--cards")) cards = value.toInt();
  });
  const QDate today = QDate::currentDate();
  bench::withScratchDatabase(pg, QStringLiteral("porvali_series_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    CardNumberSettings numbers;
    numbers.companyNumber = QStringLiteral("1234");
    admin::CardSeries series(db, numbers, false, -1, QStringLiteral("admin"));
    // The door's own card.
    admin::SeriesDefinition door;
    door.place = QStringLiteral("KUNTO");
    door.type = 2;
    door.count = 1000000;
    door.timeGroup = QStringLiteral("AINA");
    door.first = door.last = QStringLiteral("1");
    door.prefix = QStringLiteral("9999");
    series.define(door);

    admin::SeriesDefinition d;
    d.place = QStringLiteral("KUNTO");
    d.type = 1;
    d.from = today.addDays(-30);
    d.until = today.addDays(30);
    d.timeGroup = QStringLiteral("AINA");
    d.first = QStringLiteral("1");
    d.last = QString::number(cards);
    d.prefix = QStringLiteral("1234");
    DoorWriter writer(s);

    writer.start();
    QElapsedTimer t;
    t.start();
    const admin::SeriesResult made = series.define(d);
    const double defineSeconds = t.nsecsElapsed() / 1e9;
    const bench::Stats duringDefine = writer.stop();
    const size_t defineVisits = writer.count();

    writer.start();
    t.restart();
    const admin::SeriesResult extended = series.extend(today.addDays(365));
    const double extendSeconds = t.nsecsElapsed() / 1e9;
    const bench::Stats duringExtend = writer.stop();

    const char *engine = pg ? "PostgreSQL" : "SQLite";
    std::printf("%s: series of %d cards with rights in %.1f s (%d cards, %d rights); door visits meanwhile (%zu): "
                "median %.1f ms, p99 %.1f ms\n",
                engine, cards, defineSeconds, made.cards, made.rights, defineVisits, duringDefine.medianUs / 1000,
                duringDefine.p99Us / 1000);
    std::printf("%s: Jatka over %d rights in %.1f s (%d extended); door visits meanwhile (%zu): median %.1f ms, "
                "p99 %.1f ms\n",
                engine, extended.numbers, extendSeconds, extended.rights, writer.count(), duringExtend.medianUs / 1000,
                duringExtend.p99Us / 1000);
  });
  return 0;
}
