// The visit report over a large database: each mode for the last month and the
// last year, on SQLite or PostgreSQL; then the card register reports (card
// report in each mode, card quantity statistics). Prints the wall time of each run.
//   porvali_report_bench [--engine sqlite|pg] [--cards N] [--visits M] [--events yes|no]
// The bulk visits fall on the last 60 days, so the year's run reads every visit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "benchsupport.h"
#include "generate.h"
#include "cardcountreport.h"
#include "cardreport.h"
#include "visitreport.h"

using namespace porvali;
using namespace porvali::reports;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bool pg = false;
  int cards = 100000;
  qint64 visits = 2000000;
  bool events = true;  // the event list holds every visit in memory: "no" skips it
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) pg = value == QLatin1String("pg");
    else if (name == QLatin1String("--cards")) cards = value.toInt();
    else if (name == QLatin1String("--visits")) visits = value.toLongLong();
    else if (name == QLatin1String("--events")) events = value != QLatin1String("no");
  });
  const QDate today = QDate::currentDate();
  bench::withScratchDatabase(pg, QStringLiteral("porvali_report_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    const db::BulkResult made = db::generateBulk(db, cards, visits, today);
    std::printf("%s: %lld cards, %lld visits written in %.1f s\n", pg ? "PostgreSQL" : "SQLite",
                static_cast<long long>(made.cards), static_cast<long long>(made.visits), made.seconds);
    struct Mode {
      VisitMode mode;
      const char *name;
    } modes[] = {{VisitMode::PerDay, "per day"}, {VisitMode::PerCustomer, "per customer"},
                 {VisitMode::AllEvents, "every visit"}};
    struct Range {
      const char *name;
      QDate from;
    } ranges[] = {{"month", today.addMonths(-1).addDays(1)}, {"year", today.addYears(-1).addDays(1)}};
    for (const Range &r : ranges) {
      for (const Mode &m : modes) {
        if (m.mode == VisitMode::AllEvents && !events) continue;
        VisitCriteria c;
        c.mode = m.mode;
        c.from = r.from;
        c.to = today;
        QElapsedTimer t;
        t.start();
        const Report report = BuildVisitReport(db, c);
        const double seconds = t.nsecsElapsed() / 1e9;
        std::printf("visit report, %-5s %-12s: %8lld rows, total %s, %.2f s\n", r.name, m.name,
                    static_cast<long long>(report.rows.size()),
                    qPrintable(TotalText(report, int(report.columns.size()) - 1)), seconds);
        std::fflush(stdout);
      }
    }
    auto timed = [](const char *name, const auto &build) {
      QElapsedTimer t;
      t.start();
      const Report report = build();
      std::printf("%-36s: %8lld rows, %.2f s\n", name, static_cast<long long>(report.rows.size()), t.nsecsElapsed() / 1e9);
      std::fflush(stdout);
    };
    for (const auto &[mode, name] : {std::pair{CardReportMode::All, "card report, every right"},
                                     std::pair{CardReportMode::Valid, "card report, valid rights"},
                                     std::pair{CardReportMode::Expired, "card report, expired rights"}}) {
      CardReportCriteria c;
      c.mode = mode;
      timed(name, [&] { return BuildCardReport(db, c, today); });
    }
    timed("card quantity statistics", [&] { return BuildCardCountReport(db, today); });
  });
  return 0;
}
