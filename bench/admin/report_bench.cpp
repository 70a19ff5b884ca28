// The reports over a large database, on SQLite or PostgreSQL, written to their
// files as the command line writes them: the visit report in each mode for the
// last week and the last month to CSV, the company report over all dates to
// CSV, the card report in each mode (every right also to PDF) and the card
// quantity statistics. For each run: wall and processor time side by side, and
// the peak memory of the process during the run (the week's and the month's
// side by side show whether it stays flat as the range grows).
//   porvali_report_bench [--engine sqlite|pg] [--cards N] [--visits M] [--only TEXT] [--out DIR]
// --only runs just the runs whose name holds TEXT (say "PDF"); --out keeps the
// files written in DIR (to compare two builds' output).
// The bulk visits fall on the last 60 days; a quarter of the customers belong
// to one of 20 companies.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

#include "benchsupport.h"
#include "cardcountreport.h"
#include "cardreport.h"
#include "companyreport.h"
#include "generate.h"
#include "reportwriters.h"
#include "values.h"
#include "visitreport.h"

using namespace porvali;
using namespace porvali::reports;

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peak resident size since the last ResetPeak() (VmHWM; Linux resets it
// on "5" written to clear_refs), so that the data made first does not hide it.
long PeakKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

void ResetPeak() {
  malloc_trim(0);  // what the runs before freed goes back to the system first
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

QString onlyRuns;  // --only: the runs whose name holds this text

// Runs `body` (which returns the rows written) and prints its figures.
template <typename Body>
void Timed(const char *name, Body body) {
  if (!QString::fromUtf8(name).contains(onlyRuns)) return;
  ResetPeak();
  QElapsedTimer t;
  t.start();
  const double cpu = CpuSeconds();
  const qint64 rows = body();
  std::printf("%-40s: %8lld rows, wall %6.2f s, cpu %6.2f s, peak %7ld KB\n", name, static_cast<long long>(rows),
              t.nsecsElapsed() / 1e9, CpuSeconds() - cpu, PeakKb());
  std::fflush(stdout);
}

// A quarter of the bulk customers' visits are made for a company: the holder
// numbered n (100000 on) with n divisible by 4 for the company 100000 + n mod 20,
// whose group's name holds "YRI".
void AddCompanies(db::Database &db) {
  db.execute(QStringLiteral("INSERT INTO ASIRYHMA (Koodi, Selite) VALUES ('YRI', 'Yritysasiakkaat')"));
  db::inTransaction(db, [&] {
    for (int i = 0; i < 20; ++i) {
      const QString company = db::storedNumber(QString::number(100000 + i));
      db.execute(QStringLiteral("UPDATE ASIAKAS SET AsRyhma = 'YRI' WHERE AsNo = ?"), {company});
      if (i % 4 == 0)
        db.execute(QStringLiteral("UPDATE TILASTO SET TapYriNro = ?, TapYriSum = 2.5 "
                                  "WHERE CAST(TRIM(TapAsiNro) AS INTEGER) % 20 = ?"),
                   {company, i});
    }
  });
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the PDF's fonts
  bool pg = false;
  int cards = 100000;
  qint64 visits = 2000000;
  QString outDir;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) pg = value == QLatin1String("pg");
    else if (name == QLatin1String("--cards")) cards = value.toInt();
    else if (name == QLatin1String("--visits")) visits = value.toLongLong();
    else if (name == QLatin1String("--only")) onlyRuns = value;
    else if (name == QLatin1String("--out")) outDir = value;
  });
  const QDate today = QDate::currentDate();
  QTemporaryDir scratch;
  const QDir out(outDir.isEmpty() ? scratch.path() : outDir);
  bench::withScratchDatabase(pg, QStringLiteral("porvali_report_bench"), [&](const db::DbSettings &s) {
    db::BulkResult made;
    {
      db::Database maker(s);  // its large page cache goes with it
      maker.connect();
      made = db::generateBulk(maker, cards, visits, today);
      AddCompanies(maker);
    }
    db::Database db(s);
    db.connect();
    std::printf("%s: %lld cards, %lld visits written in %.1f s\n", pg ? "PostgreSQL" : "SQLite",
                static_cast<long long>(made.cards), static_cast<long long>(made.visits), made.seconds);
    auto streamed = [&](const QString &file, const std::function<void(ReportSink &)> &produce) {
      QString error;
      Streamed written;
      if (!WriteStreamed(Format::Csv, out.filePath(file), produce, &error, &written)) std::printf("%s\n", qPrintable(error));
      return written.rows;
    };
    struct Mode {
      VisitMode mode;
      const char *name;
    } modes[] = {
        {VisitMode::PerDay, "per day"}, {VisitMode::PerCustomer, "per customer"}, {VisitMode::AllEvents, "every visit"}};
    struct Range {
      const char *name;
      QDate from;
    } ranges[] = {{"week", today.addDays(-6)}, {"month", today.addMonths(-1).addDays(1)}};
    for (const Range &r : ranges) {
      for (const Mode &m : modes) {
        VisitCriteria c;
        c.mode = m.mode;
        c.from = r.from;
        c.to = today;
        const QByteArray name = QByteArray("visit report, ") + r.name + ", " + m.name + ", CSV";
        Timed(name.constData(), [&] {
          return streamed(QStringLiteral("visits.csv"), [&](ReportSink &sink) { StreamVisitReport(db, c, {}, sink); });
        });
      }
      VisitCriteria every;
      every.mode = VisitMode::AllEvents;
      every.from = r.from;
      every.to = today;
      const QByteArray name = QByteArray("visit report, ") + r.name + ", every visit, PDF";
      Timed(name.constData(), [&] {
        QString error;
        Streamed written;
        if (!WriteStreamed(
                Format::Pdf, out.filePath(QStringLiteral("visits-%1.pdf").arg(QLatin1String(r.name))),
                [&](ReportSink &sink) { StreamVisitReport(db, every, {}, sink); }, &error, &written))
          std::printf("%s\n", qPrintable(error));
        return written.rows;
      });
    }
    for (const CompanyMode mode : {CompanyMode::AllEvents, CompanyMode::Summed}) {
      CompanyCriteria c;
      c.mode = mode;
      c.from = QDate();  // every date
      Timed(mode == CompanyMode::AllEvents ? "company report, all dates, CSV" : "company report, all dates, summed, CSV",
            [&] {
              return streamed(QStringLiteral("companies.csv"),
                              [&](ReportSink &sink) { StreamCompanyVisitReport(db, c, {}, sink); });
            });
    }
    for (const auto &[mode, name] : {std::pair{CardReportMode::All, "card report, every right"},
                                     std::pair{CardReportMode::Valid, "card report, valid rights"},
                                     std::pair{CardReportMode::Expired, "card report, expired rights"}}) {
      CardReportCriteria c;
      c.mode = mode;
      Timed(name, [&] { return qint64(BuildCardReport(db, c, today).rows.size()); });
    }
    Timed("card report, every right, PDF", [&] {
      const Report r = BuildCardReport(db, CardReportCriteria{}, today);
      QString error;
      if (!WriteReport(r, Format::Pdf, out.filePath(QStringLiteral("cards.pdf")), &error))
        std::printf("%s\n", qPrintable(error));
      return qint64(r.rows.size());
    });
    Timed("card quantity statistics", [&] { return qint64(BuildCardCountReport(db, today).rows.size()); });
  });
  return 0;
}
