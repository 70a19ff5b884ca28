// How fast a look-up list opens and answers typing over a large customer
// register: the first page in number order and in name order, a typed name
// prefix, a typed number, and scrolling to the last row. Prints medians and
// 99th percentiles.
//   porvali_lookup_bench [--customers N] [--runs N] [--engine sqlite|pg|both]
#include <QElapsedTimer>
#include <cstdio>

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
  // All rows go in under one transaction; a commit for each row would make filling a large
  // register far slower.
  db::Transaction tx(db);
  for (int i = 1; i <= customers; ++i) {
    db::Row r = t.newRow();
    r.set(QStringLiteral("AsNo"), db::storedNumber(QString::number(i)));
    // The surname changes with every customer and the first name with every eighth, which gives 64
    // pairs; the number at the end makes each name unique. Customer 10 has 10 % 8 = 2 and 10 / 8 =
    // 1, so the name is "Mäkinen Eino 10". One customer in eight is a Mäkinen: 12,500 of 100,000.
    r.set(QStringLiteral("AsNimi"), QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(last[i % 8]), QString::fromUtf8(first[(i / 8) % 8])).arg(i));
    t.append(r);
  }
  tx.commit();
}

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

void run(bool pg, int customers, int runs) {
  bench::withScratchDatabase(pg, QStringLiteral("porvali_lookup_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    QElapsedTimer t;
    t.start();
    fill(db, customers);
    std::printf("%s: %d customers written in %.1f s\n", pg ? "PostgreSQL" : "SQLite", customers, t.elapsed() / 1000.0);
    RowTableModel model(db);
    model.setColumns({QStringLiteral("AsNimi"), QStringLiteral("AsNo")}, {});
    // Every call sets a fresh query on the same model, replacing the rows of the run before, so
    // repeated runs start alike.
    auto open = [&](const QString &order, const QString &text) {
      LookupQuery q{QStringLiteral("ASIAKAS"), {order}, {}, {}, text, true};
      model.setQuery(q);
    };
    // Stats are in microseconds, printed as milliseconds.
    const auto report = [](const char *what, const bench::Stats &st) {
      std::printf("  %-34s median %8.2f ms   p99 %8.2f ms\n", what, st.medianUs / 1000, st.p99Us / 1000);
    };
    // The earlier list read its first 1,000 rows at once (and no more).
    db::Table customersTable(db, QStringLiteral("ASIAKAS"));
    report("earlier: 1,000 rows at once", time(runs, [&] { customersTable.range(QStringLiteral("AsNo"), {}, {}, 1000); }));
    report("open, number order (first page)", time(runs, [&] { open(QStringLiteral("AsNo"), {}); }));
    report("open, name order (first page)", time(runs, [&] { open(QStringLiteral("AsNimi"), {}); }));
    report("typed name \"mäk\"", time(runs, [&] { open(QStringLiteral("AsNimi"), QStringLiteral("mäk")); }));
    // The number of customers is also the number of the last one, as fill counts from 1.
    report("typed number (last customer)", time(runs, [&] { open(QStringLiteral("AsNo"), QString::number(customers)); }));
    // One run passes through the whole register, so only a tenth of the runs are made, but at
    // least one: 50 gives 5, and 3 gives 1. Opening the list again first matters, because a model
    // already at its end would have nothing left to fetch.
    report("scroll to the last row", time(std::max(1, runs / 10), [&] {
      open(QStringLiteral("AsNo"), {});
      while (model.canFetchMore({})) model.fetchMore({});
    }));
    // The model still holds the rows of the last scroll, so this shows whether the whole register
    // was reached.
    std::printf("  rows reached by scrolling: %d\n", model.rowCount());
  });
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  int customers = 100000, runs = 50;
  QString engine = QStringLiteral("both");
  bench::readOptions(app.arguments().mid(1), [&](const QString &n, const QString &v) {
    if (n == QLatin1String("--customers")) customers = v.toInt();
    if (n == QLatin1String("--runs")) runs = v.toInt();
    if (n == QLatin1String("--engine")) engine = v;
  });
  // Each engine is skipped only when the other is named, so "both", or any other word, runs SQLite
  // and then PostgreSQL.
  if (engine != QLatin1String("pg")) run(false, customers, runs);
  if (engine != QLatin1String("sqlite")) run(true, customers, runs);
  return 0;
}
