// How fast a look-up list opens, answers typing and scrolls over a large
// customer register: the first page in number order and in name order, a
// typed name prefix, a typed number, the jump to the end and pages read
// upwards from there, the whole scroll down to the last
// customer (wall and processor time, the PostgreSQL server's processor time
// too) and each page's time on the way down, at the top and at depth.
//   porvali_lookup_bench [--customers N] [--runs N] [--scrolls N] [--engine sqlite|pg|both]
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "benchsupport.h"
#include "lookupquery.h"
#include "table.h"
#include "values.h"

using namespace porvali;

namespace {

void fill(db::Database &db, int customers) {
  static const char *first[] = {"Aino", "Eino", "Helmi", "Jussi", "Kaisa", "Lauri", "Öllö", "Åsa"};
  static const char *last[] = {"Virtanen", "Korhonen", "Mäkinen", "Nieminen", "Äijälä", "Lehtonen", "Ärväs", "Hämäläinen"};
  db::Table t(db, QStringLiteral("ASIAKAS"));
  db::Transaction tx(db);
  for (int i = 1; i <= customers; ++i) {
    db::Row r = t.newRow();
    r.set(QStringLiteral("AsNo"), db::storedNumber(QString::number(i)));
    r.set(QStringLiteral("AsNimi"),
          QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(last[i % 8]), QString::fromUtf8(first[(i / 8) % 8])).arg(i));
    t.append(r);
  }
  tx.commit();
}

double processSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The processor time the PostgreSQL backend of this connection has used, read
// from /proc (the server runs on this machine); 0 when it cannot be read.
struct ServerClock {
  qint64 pid = 0;
  explicit ServerClock(db::Database &db) {
    if (db.isSqlite()) return;
    db::QueryGuard q(db.run(QStringLiteral("SELECT pg_backend_pid()")));
    if (q->next()) pid = q->value(0).toLongLong();
  }
  double seconds() const {
    if (pid == 0) return 0;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    // Fields after the command in brackets: utime and stime are the 14th and 15th of the line.
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 13) return 0;
    return double(rest[11].toLongLong() + rest[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
  }
};

// Each run is timed by itself, since a median and a 99th percentile need the single times and not
// their sum. The body is called many times, so it must be repeatable.
template <typename F>
bench::Stats time(int runs, F &&body) {
  std::vector<qint64> ns;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    body();
    ns.push_back(t.nsecsElapsed());
  }
  return bench::stats(ns);
}

void report(const char *what, const bench::Stats &st) {
  std::printf("  %-38s median %8.2f ms   p99 %8.2f ms\n", what, st.medianUs / 1000, st.p99Us / 1000);
}

// Scrolls from the first row down to `target` rows (or the end) page by page,
// as the grid does when the user drags its bar down, and prints the whole
// scroll's wall and processor time and the pages' times near the top and at depth.
void scroll(db::Database &db, RowTableModel &model, const char *what, const QString &order, int target, int scrolls) {
  const ServerClock server(db);
  std::vector<qint64> top, middle, deep;
  for (int run = 0; run < scrolls; ++run) {
    const double cpu0 = processSeconds(), srv0 = server.seconds();
    QElapsedTimer wall;
    wall.start();
    model.setQuery(LookupQuery{QStringLiteral("ASIAKAS"), {order}, {}, {}, {}, true});
    while (model.rowCount() < target && model.canFetchMore({})) {
      QElapsedTimer page;
      page.start();
      const int before = model.rowCount();
      model.fetchMore({});
      (before < target / 10 ? top : before >= target * 9 / 10 ? deep : middle).push_back(page.nsecsElapsed());
    }
    const double ms = wall.nsecsElapsed() / 1e6, cpu = (processSeconds() - cpu0) * 1000;
    std::printf("  %-38s %8.0f ms wall %8.0f ms processor", what, ms, cpu);
    if (server.pid) std::printf(" %8.0f ms server", (server.seconds() - srv0) * 1000);
    std::printf("   (%d rows, last %s)\n", model.rowCount(),
                model.rowCount() ? qPrintable(model.row(model.rowCount() - 1).text(order).trimmed()) : "-");
  }
  if (!deep.empty()) {
    report("  pages in the first tenth", bench::stats(top));
    report("  pages in the last tenth (at depth)", bench::stats(deep));
  }
}

void run(bool pg, int customers, int runs, int scrolls) {
  bench::withScratchDatabase(pg, QStringLiteral("porvali_lookup_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    QElapsedTimer t;
    t.start();
    fill(db, customers);
    std::printf("%s: %d customers written in %.1f s\n", pg ? "PostgreSQL" : "SQLite", customers, t.elapsed() / 1000.0);
    if (pg) db.executeDirect(QStringLiteral("ANALYZE ASIAKAS"));  // as autovacuum soon would
    RowTableModel model(db);
    model.setColumns({QStringLiteral("AsNimi"), QStringLiteral("AsNo")}, {});
    auto open = [&](const QString &order, const QString &text) {
      LookupQuery q{QStringLiteral("ASIAKAS"), {order}, {}, {}, text, true};
      model.setQuery(q);
    };
    // The earlier list read its first 1,000 rows at once (and no more).
    db::Table customersTable(db, QStringLiteral("ASIAKAS"));
    report("earlier: 1,000 rows at once", time(runs, [&] { customersTable.range(QStringLiteral("AsNo"), {}, {}, 1000); }));
    report("open, number order (first page)", time(runs, [&] { open(QStringLiteral("AsNo"), {}); }));
    report("open, name order (first page)", time(runs, [&] { open(QStringLiteral("AsNimi"), {}); }));
    report("typed name \"mäk\"", time(runs, [&] { open(QStringLiteral("AsNimi"), QStringLiteral("mäk")); }));
    report("typed number (last customer)", time(runs, [&] { open(QStringLiteral("AsNo"), QString::number(customers)); }));
    report("jump to the last row, name order", time(runs, [&] {
             open(QStringLiteral("AsNimi"), {});
             model.toEnd();
           }));
    report("page upwards from the end, name", time(runs, [&] { model.fetchEarlier(); }));
    scroll(db, model, "scroll to the last customer, number", QStringLiteral("AsNo"), customers, scrolls);
    scroll(db, model, "scroll to the last customer, name", QStringLiteral("AsNimi"), customers, scrolls);
  });
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  int customers = 100000, runs = 50, scrolls = 2;
  QString engine = QStringLiteral("both");
  bench::readOptions(app.arguments().mid(1), [&](const QString &n, const QString &v) {
    if (n == QLatin1String("--customers")) customers = v.toInt();
    if (n == QLatin1String("--runs")) runs = v.toInt();
    if (n == QLatin1String("--scrolls")) scrolls = v.toInt();
    if (n == QLatin1String("--engine")) engine = v;
  });
  if (engine != QLatin1String("pg")) run(false, customers, runs, scrolls);
  if (engine != QLatin1String("sqlite")) run(true, customers, runs, scrolls);
  return 0;
}
