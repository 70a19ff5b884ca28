// Times of the backup and restore work on a large site: the online copy into
// the backup folder, the encrypted FTP zip of its table files, the restore of
// those files into another database, and the move of the site to PostgreSQL.
// While the online copy runs in a second process, this one records visits the
// way the card server does (a visit row and the right's count in one
// transaction) and reports how long each such write took.
//   porvali_backup_bench [--cards N] [--visits M] [--pg yes|no]
// PostgreSQL runs when PORVALI_TEST_PG is set and --pg is not "no".
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "benchsupport.h"
#include "database.h"
#include "generate.h"
#include "table.h"
#include "tablecopy.h"
#include "values.h"
#include "ziparchive.h"

using namespace porvali;
using namespace porvali::db;

namespace {

double seconds(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e9; }

qint64 folderBytes(const QString &dir) {
  qint64 n = 0;
  for (const QFileInfo &f : QDir(dir).entryInfoList(QDir::Files)) n += f.size();
  return n;
}

// Child mode: the online copy of the SQLite database in `dataDir` into `folder`.
int copyOnly(const QString &dataDir, const QString &folder) {
  DbSettings s;
  s.dataDir = dataDir;
  s.alias = QStringLiteral("SUURI");
  Database live(s);
  live.connect();
  QElapsedTimer t;
  t.start();
  const CopySummary summary = copyToFolder(live, folder);
  std::printf("%.2f %lld %d\n", seconds(t), summary.rows, int(summary.failed.size()));
  return summary.ok() ? 0 : 1;
}

void recordVisit(Database &db, int n) {
  Transaction tx(db);
  Table visits(db, QStringLiteral("TILASTO"));
  Row v = visits.newRow();
  v.set(QStringLiteral("TapPvm"), QDate::currentDate()).set(QStringLiteral("TapAika"), QTime(8, 0).addSecs(n % 36000));
  v.set(QStringLiteral("TapPaikka"), QStringLiteral("KUNTO")).set(QStringLiteral("TapKortti"), QStringLiteral("5000/0001"));
  v.set(QStringLiteral("TapAsiNro"), storedNumber(QStringLiteral("1"))).set(QStringLiteral("TapNode"), QStringLiteral("01A"));
  visits.append(v);
  db.execute(QStringLiteral("UPDATE KORTTIPA SET KaytyLkm = KaytyLkm + 1 WHERE KorttiLyh = ?"), {QStringLiteral("5000/0001")});
  tx.commit();
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (args.size() == 3 && args[0] == QLatin1String("--copy-only")) return copyOnly(args[1], args[2]);
  int cards = 100000;
  qint64 visits = 2000000;
  bool pg = !qEnvironmentVariable("PORVALI_TEST_PG").isEmpty();
  bench::readOptions(args, [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--cards")) cards = value.toInt();
    else if (name == QLatin1String("--visits")) visits = value.toLongLong();
    else if (name == QLatin1String("--pg")) pg = pg && value != QLatin1String("no");
  });

  QTemporaryDir work;
  DbSettings s;
  s.dataDir = QDir(work.path()).filePath(QStringLiteral("data"));
  s.alias = QStringLiteral("SUURI");
  Database live(s);
  live.create();
  live.createSchema();
  std::printf("tietokanta: %d korttia, %lld käyntiä...\n", cards, visits);
  std::fflush(stdout);
  const BulkResult made = generateBulk(live, cards, visits, QDate::currentDate());
  std::printf("  luotu %.1f s\n", made.seconds);

  // The online copy in a second process while visits are written here.
  const QString folder = QDir(s.dataDir).filePath(QStringLiteral("BACKUP"));
  QProcess copy;
  copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--copy-only"), s.dataDir, folder});
  copy.waitForStarted();
  std::vector<qint64> writes;
  QElapsedTimer t;
  int n = 0;
  while (copy.state() != QProcess::NotRunning) {
    t.start();
    recordVisit(live, n++);
    writes.push_back(t.nsecsElapsed());
    copy.waitForFinished(20);  // about fifty visits a second, as on a busy evening
  }
  const QList<QByteArray> figures = copy.readAllStandardOutput().trimmed().split(' ');
  std::printf("online-kopio (SQLite -> taulutiedostot): %s s, %s riviä, %s virhettä, %.0f Mt\n",
              figures.value(0).constData(), figures.value(1).constData(), figures.value(2).constData(),
              folderBytes(folder) / 1048576.0);
  if (!writes.empty()) {
    const bench::Stats w = bench::stats(writes);
    std::printf("  käyntien kirjaus kopioinnin aikana: %zu kirjausta, mediaani %.2f ms, p99 %.2f ms\n", writes.size(),
                w.medianUs / 1000, w.p99Us / 1000);
  }

  // The FTP zip: every table file, AES-256.
  const QString zipPath = QDir(work.path()).filePath(QStringLiteral("FtpBck_bench.Zip"));
  t.start();
  backup::ZipWriter zip;
  QString error;
  zip.open(zipPath, QStringLiteral("bench-salasana"), &error);
  for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.sqlite")}, QDir::Files))
    zip.addFile(f.filePath(), f.fileName(), &error);
  const bool zipped = zip.close(&error);
  std::printf("FTP-paketti (AES-256): %.2f s, %.0f Mt%s\n", seconds(t), QFileInfo(zipPath).size() / 1048576.0,
              zipped ? "" : qPrintable(QStringLiteral(" VIRHE ") + error));

  // The restore of the table files into another site's database.
  DbSettings other;
  other.dataDir = QDir(work.path()).filePath(QStringLiteral("toinen"));
  other.alias = QStringLiteral("TOINEN");
  Database target(other);
  target.create();
  target.createSchema();
  t.start();
  const CopySummary restored = restoreFromFolder(folder, target);
  std::printf("palautus taulutiedostoista (SQLite): %.2f s, %lld riviä\n", seconds(t), restored.rows);

  if (pg) {
    bench::withScratchDatabase(true, QStringLiteral("porvali_copy_bench"), [&](const DbSettings &server) {
      Database to(server);
      to.connect();
      QElapsedTimer pt;
      pt.start();
      const CopySummary moved = copyDatabase(live, to);
      std::printf("porvali-db copy SQLite -> PostgreSQL: %.2f s, %lld riviä, %d virhettä\n", seconds(pt), moved.rows,
                  int(moved.failed.size()));
    });
  }
  return 0;
}
