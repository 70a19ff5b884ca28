// The customer register merge at size: 50,000 customers holding 100,000 cards
// and 2,000,000 visits, merged with 20,000 physiotherapy customers of whom
// 10,000 are the same persons. Every customer gets a new number, so every card
// and visit is renumbered. Prints the time of the build and of the merge.
// With --door yes the card server program decides at a door during the build
// and the merge (the door probe) and its decision times are printed. With
// --dump FILE, FILE gets the figures of the build and the merge and a checksum
// of every table afterwards, to compare two builds on the same input.
//   porvali_merge_bench [--engine sqlite|pg] [--customers N] [--visits M] [--terapo T] [--steps yes] [--door yes]
//                       [--gap MS] [--dump FILE]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

#include "benchsupport.h"
#include "customermerge.h"
#include "doorprobe.h"
#include "generate.h"
#include "param.h"
#include "table.h"
#include "terapofiles.h"
#include "users.h"

using namespace porvali;

namespace {

// Cards of the second half of the bulk customers go to the first half, so that
// `customers` customers hold twice as many cards and all their visits.
void halveCustomers(db::Database &db, int customers) {
  const QString moved = db.isSqlite() ? QStringLiteral("printf('%15d', CAST(TRIM(%1) AS INTEGER) - %2)")
                                      : QStringLiteral("lpad(CAST(CAST(TRIM(%1) AS INTEGER) - %2 AS TEXT), 15)");
  const QString last = QString::number(100000 + customers - 1);
  const QString beyond = QStringLiteral("CAST(TRIM(%1) AS INTEGER) > ") + last;
  db::inTransaction(db, [&] {
    for (const auto &[table, field] : {std::pair{"KORTTI", "AsNo"}, std::pair{"TILASTO", "TapAsiNro"}}) {
      const db::TableDef &def = *db::findTable(QString::fromLatin1(table));
      db.dropIndexes(def);
      const QString f = QString::fromLatin1(field);
      db.executeDirect(
          QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4").arg(def.name, f, moved.arg(f).arg(customers), beyond.arg(f)));
      db.createIndexes(def);
    }
    db.executeDirect(QStringLiteral("DELETE FROM ASIAKAS WHERE ") + beyond.arg(QStringLiteral("AsNo")));
    db.executeDirect(QStringLiteral("UPDATE ASIAKAS SET PostiNo = '00100', KatuOsoite1 = 'Katu ' || TRIM(AsNo)"));
  });
}

// Terapo's customers 1..terapo; the first `same` are the first bulk customers.
void writeTerapo(db::Database &db, const QString &folder, int terapo, int same) {
  merge::TerapoWriter w;
  if (!w.create(folder)) throw std::runtime_error("cannot create the files");
  // Reads at most `same` customers in number order. If there are fewer, the loop below gives the
  // remaining Terapo customers made-up names.
  QList<db::Row> people = db::Table(db, QStringLiteral("ASIAKAS")).range(QStringLiteral("AsNo"), {}, {}, same);
  for (int n = 1; n <= terapo; ++n) {
    merge::TerapoName name{n, QStringLiteral("Terapo"), QStringLiteral("Asiakas %1").arg(n)};
    merge::TerapoCustomer c;
    c.postCode = 100;
    c.street = QStringLiteral("Tie %1").arg(n);
    // Customers count from 1 and the list from 0. A shared person takes over the name and street
    // of the bulk customer; the others keep "Terapo Asiakas n" and "Tie n".
    if (n <= people.size()) {
      const db::Row &p = people[n - 1];
      // The name is split at its first blank: one word goes to firstPart and all the rest, further
      // blanks included, to secondPart.
      const QString full = p.text(QStringLiteral("AsNimi"));
      name.firstPart = full.section(QLatin1Char(' '), 0, 0);
      name.secondPart = full.section(QLatin1Char(' '), 1);
      c.street = p.text(QStringLiteral("KatuOsoite1"));
    }
    w.write(name, c);
  }
  w.close();
}

void printDoor(const char *what, const bench::DoorFigures &f) {
  std::printf("%s: %s\n", what, qPrintable(bench::DoorText(f)));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bool pg = false;
  int customers = 50000, terapo = 20000;
  bool showSteps = false, withDoor = false;
  int gapMs = 200;
  QString dump;
  qint64 visits = 2000000;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) pg = value == QLatin1String("pg");
    else if (name == QLatin1String("--customers")) customers = value.toInt();
    else if (name == QLatin1String("--visits")) visits = value.toLongLong();
    else if (name == QLatin1String("--terapo")) terapo = value.toInt();
    else if (name == QLatin1String("--steps")) showSteps = value == QLatin1String("yes");
    else if (name == QLatin1String("--door")) withDoor = value == QLatin1String("yes");
    else if (name == QLatin1String("--gap")) gapMs = value.toInt();
    else if (name == QLatin1String("--dump")) dump = value;
  });
  bench::withScratchDatabase(pg, QStringLiteral("porvali_merge_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    QElapsedTimer setup;
    setup.start();
    if (withDoor) bench::DoorProbe::addCards(db, bench::DoorProbe::kMaxCards, QDate::currentDate());
    db::generateBulk(db, 2 * customers, visits, QDate::currentDate().addDays(-1));
    halveCustomers(db, customers);
    db::saveUser(db, QStringLiteral("admin"), QStringLiteral("Pääkäyttäjä"), QStringLiteral("x"), true);
    db::WriteParamInt(db, QStringLiteral("AsiNo"), 200000);
    QTemporaryDir data;
    writeTerapo(db, data.path(), terapo, terapo / 2);
    std::printf("%s: setup %.1f s (%lld customers, %lld cards, %lld visits, %d Terapo customers)\n",
                pg ? "PostgreSQL" : "SQLite", setup.nsecsElapsed() / 1e9,
                static_cast<long long>(db::Table(db, QStringLiteral("ASIAKAS")).count()),
                static_cast<long long>(db::Table(db, QStringLiteral("KORTTI")).count()),
                static_cast<long long>(db::Table(db, QStringLiteral("TILASTO")).count()), terapo);

    std::unique_ptr<bench::DoorProbe> door;
    if (withDoor) {
      door = std::make_unique<bench::DoorProbe>(s, bench::DoorProbe::kMaxCards);
      QString error;
      if (!door->start(&error)) throw std::runtime_error(error.toStdString());
      printDoor("ilman ajoa", door->read(20, gapMs));
      door->startReading(gapMs);
    }
    merge::CustomerMerge m(db, QStringLiteral("admin"));
    QElapsedTimer t;
    t.start();
    const merge::BuildResult built = m.buildFromTerapo(data.path());
    const double buildSeconds = t.nsecsElapsed() / 1e9;
    if (door) {
      printDoor("rakennuksen aikana", door->stopReading());
      door->startReading(gapMs);
    }
    t.restart();
    const std::clock_t cpu = std::clock();
    // With --steps the time of each step of the merge.
    qint64 last = 0;
    const merge::MergeProgress steps = [&](const QString &info, qint64 done, qint64 total) {
      if (showSteps)
        std::printf("  %6.1f s  %s %lld/%lld\n", (t.nsecsElapsed() - last) / 1e9, qPrintable(info),
                    static_cast<long long>(done), static_cast<long long>(total));
      last = t.nsecsElapsed();
      return true;
    };
    const merge::MergeResult merged = m.mergeIntoPorvali(steps);
    const double mergeSeconds = t.nsecsElapsed() / 1e9;
    const double mergeCpu = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    if (door) printDoor("yhdistämisen aikana", door->stopReading());
    std::printf(
        "build %.1f s (%lld Terapo rows, %lld copied, %lld matched); merge %.1f s, %.1f s processor time of this program "
        "(%lld customers, "
        "%lld new numbers, %lld rows renumbered)\n",
        buildSeconds, static_cast<long long>(built.terapoRows), static_cast<long long>(built.copiedRows),
        static_cast<long long>(built.matched), mergeSeconds, mergeCpu, static_cast<long long>(merged.customers),
        static_cast<long long>(merged.newNumbers), static_cast<long long>(merged.renumbered));
    if (!dump.isEmpty()) {
      QStringList lines{QStringLiteral("build %1 %2 %3 %4")
                            .arg(built.terapoRows)
                            .arg(built.copiedRows)
                            .arg(built.matched)
                            .arg(built.messages.join(QLatin1Char('|'))),
                        QStringLiteral("merge %1 %2 %3 %4")
                            .arg(merged.customers)
                            .arg(merged.newNumbers)
                            .arg(merged.renumbered)
                            .arg(merged.columns.join(QLatin1Char(' ')))};
      if (!bench::writeLines(dump, lines + bench::tableChecksums(db)))
        throw std::runtime_error("cannot write " + dump.toStdString());
    }
  });
  return 0;
}
