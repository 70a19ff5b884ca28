// Times of the backup and restore work on a large site: the online copy into
// the backup folder, the encrypted FTP zip of its table files, the restore of
// those files into another database, and the move of the site to PostgreSQL.
// While the online copy runs in a second process, the card server program
// decides period cards read at a door (the door probe), and the bench reports
// how long each decision took, before and during the copy. With PostgreSQL the
// moved site is copied online the same way, with the card server on it.
//   porvali_backup_bench [--cards N] [--visits M] [--pg yes|no] [--gap MS]
// PostgreSQL runs when PORVALI_TEST_PG is set and --pg is not "no".
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "benchsupport.h"
#include "doorprobe.h"
#include "database.h"
#include "generate.h"
#include "table.h"
#include "tablecopy.h"
#include "users.h"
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

constexpr int kDoorCards = 2000;

db::DbSettings serverSettings(const QString &alias) {
  DbSettings s;
  s.engine = Engine::TcpIp;
  s.serverAddress = qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1"));
  s.port = qEnvironmentVariable("PGPORT", QStringLiteral("5432")).toInt();
  s.alias = alias;
  return s;
}

// Child mode: the online copy of the database into `folder`; `engine` "com"
// names the SQLite folder, "pg" the PostgreSQL alias.
int copyOnly(const QString &folder, const QString &engine, const QString &where) {
  DbSettings s;
  if (engine == QLatin1String("pg")) {
    s = serverSettings(where);
  } else {
    s.dataDir = where;
    s.alias = QStringLiteral("SUURI");
  }
  Database live(s);
  live.connect();
  QElapsedTimer t;
  t.start();
  const CopySummary summary = copyToFolder(live, folder);
  // The processor time as well: on a shared machine the clock time says more about the others.
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  const double cpu = used.ru_utime.tv_sec + used.ru_stime.tv_sec + (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  std::printf("%.2f %lld %d %.2f\n", seconds(t), summary.rows, int(summary.failed.size()), cpu);
  return summary.ok() ? 0 : 1;
}

// A checksum of a table's rows in RecId order, every value as text (nulls marked).
QByteArray tableChecksum(Database &db, const TableDef &t) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QueryGuard q(db.run(QStringLiteral("SELECT ") + t.columns + QStringLiteral(" FROM ") + t.name +
                      QStringLiteral(" ORDER BY ") + kRowIdField));
  const int columns = int(t.fields.size()) + 1;
  while (q->next()) {
    for (int i = 0; i < columns; ++i) {
      const QVariant v = q->value(i);
      hash.addData(v.isNull() ? QByteArray("\x01") : v.toString().toUtf8());
      hash.addData(QByteArray("\x1f"));
    }
  }
  return hash.result();
}

// Each restored table against its table file: how many tables hold exactly the file's rows.
void compareRestored(const QString &folder, Database &target) {
  int same = 0, differ = 0;
  for (const TableFileCheck &c : checkTableFiles(folder)) {
    Database file(c.file);
    file.connect();
    if (tableChecksum(file, *c.table) == tableChecksum(target, *c.table)) {
      ++same;
    } else {
      ++differ;
      std::printf("  eri sisältö: %s\n", qPrintable(c.table->name));
    }
  }
  std::printf("  tarkistussummat: %d taulua samat, %d eri\n", same, differ);
}

void printDoor(const char *what, const bench::DoorFigures &f) {
  if (f.answered == 0) {
    std::printf("  %s: ei yhtään vastausta (%d lukua)\n", what, f.reads);
    return;
  }
  std::printf(
      "  %s: %d lukua, mediaani %.1f ms, p99 %.1f ms, suurin %.1f ms, suoritinaika %.2f ms/luku, hylätty %d, "
      "vastaamatta %d\n",
      what, f.reads, f.medianUs / 1000, f.p99Us / 1000, f.maxUs / 1000, f.cpuUsPerRead / 1000, f.refused,
      f.reads - f.answered);
}

// The online copy of `s` into `folder` in a second process while the card
// server decides cards read every `gapMs`; the card server's times before the
// copy (the same number of reads) are printed first for comparison.
void onlineCopyWithDoor(const char *label, const DbSettings &s, const QString &folder, int gapMs) {
  bench::DoorProbe door(s, kDoorCards);
  QString error;
  if (!door.start(&error)) {
    std::printf("[%s] korttipalvelin ei käynnisty: %s\n", label, qPrintable(error));
    return;
  }
  const bench::DoorFigures idle = door.read(40, gapMs);
  const QStringList args = s.engine == Engine::Com
                               ? QStringList{QStringLiteral("--copy-only"), folder, QStringLiteral("com"), s.dataDir}
                               : QStringList{QStringLiteral("--copy-only"), folder, QStringLiteral("pg"), s.alias};
  QProcess copy;
  door.startReading(gapMs);
  copy.start(QCoreApplication::applicationFilePath(), args);
  copy.waitForStarted();
  copy.waitForFinished(-1);
  const bench::DoorFigures during = door.stopReading();
  const QList<QByteArray> figures = copy.readAllStandardOutput().trimmed().split(' ');
  std::printf("[%s] online-kopio -> taulutiedostot: %s s (suoritinaikaa %s s), %s riviä, %s virhettä, %.0f Mt\n", label,
              figures.value(0).constData(), figures.value(3).constData(), figures.value(1).constData(),
              figures.value(2).constData(), folderBytes(folder) / 1048576.0);
  printDoor("korttipalvelimen päätös ilman kopiota", idle);
  printDoor("korttipalvelimen päätös kopioinnin aikana", during);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (args.size() == 4 && args[0] == QLatin1String("--copy-only")) return copyOnly(args[1], args[2], args[3]);
  int cards = 100000;
  qint64 visits = 2000000;
  int gapMs = 150;
  bool pg = !qEnvironmentVariable("PORVALI_TEST_PG").isEmpty();
  bench::readOptions(args, [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--cards")) cards = value.toInt();
    else if (name == QLatin1String("--visits")) visits = value.toLongLong();
    else if (name == QLatin1String("--gap")) gapMs = std::max(150, value.toInt());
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
  const QDate today = QDate::currentDate();
  addBaseRows(live);
  fillDemo(live, QStringLiteral("1234"), today);
  const BulkResult made = generateBulk(live, cards, visits, today);
  bench::DoorProbe::addCards(live, kDoorCards, today);
  live.executeDirect(QStringLiteral("ANALYZE"));
  std::printf("  luotu %.1f s\n", made.seconds);

  const QString folder = QDir(s.dataDir).filePath(QStringLiteral("BACKUP"));
  onlineCopyWithDoor("SQLite", s, folder, gapMs);

  // The FTP zip: every table file, AES-256.
  const QString zipPath = QDir(work.path()).filePath(QStringLiteral("FtpBck_bench.Zip"));
  QElapsedTimer t;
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
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const CopySummary restored = restoreFromFolder(folder, target);
  getrusage(RUSAGE_SELF, &after);
  const auto cpuSeconds = [](const rusage &u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  std::printf("palautus taulutiedostoista (SQLite): %.2f s (suoritinaikaa %.2f s), %lld riviä, %d virhettä\n", seconds(t),
              cpuSeconds(after) - cpuSeconds(before), restored.rows, int(restored.failed.size()));
  compareRestored(folder, target);

  if (pg) {
    bench::withScratchDatabase(true, QStringLiteral("porvali_copy_bench"), [&](const DbSettings &server) {
      {
        Database to(server);
        to.connect();
        QElapsedTimer pt;
        pt.start();
        const CopySummary moved = copyDatabase(live, to);
        std::printf("porvali-db copy SQLite -> PostgreSQL: %.2f s, %lld riviä, %d virhettä\n", seconds(pt), moved.rows,
                    int(moved.failed.size()));
        to.executeDirect(QStringLiteral("ANALYZE KORTTI, KORTTIPA, ASIAKAS, TILASTO, NODE, AIKARYH"));
      }
      onlineCopyWithDoor("PostgreSQL", server, QDir(work.path()).filePath(QStringLiteral("BACKUP_PG")), gapMs);
    });
  }
  return 0;
}
