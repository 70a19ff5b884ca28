// Applying a bank reference-payment file on the bulk database: 10,000 payments,
// each to the reference of its own card (one period place, renewed by a month),
// then the same file again (every payment already applied). Prints the time of
// both runs (wall and processor time of this process) and the payments per second.
// With --door yes the card server program decides at a door meanwhile (the door
// probe) and its decision times are printed. With --dump FILE the clock stands
// still at noon and FILE gets every outcome of both runs and a checksum of
// every table afterwards, to compare two builds on the same input.
//   porvali_bankpayment_bench [--engine sqlite|pg] [--cards N] [--payments M] [--door yes] [--gap MS] [--dump FILE]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>

#include "bankref.h"
#include "benchsupport.h"
#include "clock.h"
#include "doorprobe.h"
#include "generate.h"
#include "paymentfile.h"
#include "paymentrun.h"
#include "table.h"

using namespace porvali;

namespace {

// A payment record of the bank's file for `reference`.
QByteArray record(const QString &reference, int n, qint64 cents) {
  const QString line = QStringLiteral("3") + QString(14, QLatin1Char('1')) + QStringLiteral("260314") +
                       QStringLiteral("260314") + QStringLiteral("BENCH%1").arg(n, 11, 10, QLatin1Char('0')) +
                       reference.rightJustified(20, QLatin1Char('0')) + QString(14, QLatin1Char(' ')) +
                       QString::number(cents).rightJustified(10, QLatin1Char('0')) + QStringLiteral("0  ");
  return line.toLatin1() + "\r\n";
}

// Every outcome of a run, a line per payment and per row.
QStringList outcomeLines(const bank::RunResult &r) {
  QStringList lines;
  auto date = [](const QDate &d) { return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("-"); };
  for (const bank::PaymentOutcome &o : r.payments) {
    lines << QStringLiteral("%1 %2 %3 %4 saldo=%5 %6 %7")
                 .arg(o.reference, o.payment.archive)
                 .arg(int(o.kind))
                 .arg(o.outcome, o.saldo ? QString::number(*o.saldo) : QStringLiteral("-"), o.customerNo, o.customerName);
    for (const bank::RowOutcome &x : o.rows)
      lines << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                   .arg(x.rowNo)
                   .arg(x.place, x.placeName, x.cardShort)
                   .arg(x.quantity)
                   .arg(x.price)
                   .arg(date(x.start), date(x.end), x.left ? QString::number(*x.left) : QStringLiteral("-"), x.outcome);
  }
  return lines;
}

void printDoor(const char *what, const bench::DoorFigures &f) {
  std::printf("%s: %s\n", what, qPrintable(bench::DoorText(f)));
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bool pg = false;
  int cards = 100000, payments = 10000;
  bool withDoor = false;
  int gapMs = 150;
  QString dump;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) pg = value == QLatin1String("pg");
    else if (name == QLatin1String("--cards")) cards = value.toInt();
    else if (name == QLatin1String("--payments")) payments = value.toInt();
    else if (name == QLatin1String("--door")) withDoor = value == QLatin1String("yes");
    else if (name == QLatin1String("--gap")) gapMs = value.toInt();
    else if (name == QLatin1String("--dump")) dump = value;
  });
  const QDate today = QDate::currentDate();
  if (!dump.isEmpty()) Clock::setFixed(QDateTime(today, QTime(12, 0)));
  payments = std::min(payments, cards);
  bench::withScratchDatabase(pg, QStringLiteral("porvali_bank_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    if (withDoor) bench::DoorProbe::addCards(db, bench::DoorProbe::kMaxCards, today);
    const db::BulkResult bulk = db::generateBulk(db, cards, 0, today);
    std::printf("%s: %lld korttia (%.1f s)\n", pg ? "PostgreSQL" : "SQLite", static_cast<long long>(bulk.cards),
                bulk.seconds);

    // A reference with one row (place KUNTO, one month, 30.00) for each of the first cards.
    QByteArray file;
    db::inTransaction(db, [&] {
      db::Table refs(db, QStringLiteral("VIITES")), rows(db, QStringLiteral("VIITESRI"));
      const QList<db::Row> list = db::Table(db, QStringLiteral("KORTTI"))
                                      .range(QStringLiteral("KorttiLyh"), {QStringLiteral("5000/")}, {}, payments);
      int n = 0;
      for (const db::Row &card : list) {
        const QString no = db::referenceNumber(QStringLiteral("10"), card.text(QStringLiteral("AsNo")), ++n);
        db::Row r = refs.newRow();
        r.set(QStringLiteral("ViiteNo"), no).set(QStringLiteral("KorttiLyh"), card.text(QStringLiteral("KorttiLyh")));
        refs.append(r);
        db::Row x = rows.newRow();
        x.set(QStringLiteral("ViiteNo"), no)
            .set(QStringLiteral("RiviNo"), 1)
            .set(QStringLiteral("Paikka"), QStringLiteral("KUNTO"));
        x.set(QStringLiteral("Maara"), 1).set(QStringLiteral("Hinta"), 30.0);
        rows.append(x);
        file += record(no, n, 3000);
      }
    });

    std::unique_ptr<bench::DoorProbe> door;
    if (withDoor) {
      door = std::make_unique<bench::DoorProbe>(s, bench::DoorProbe::kMaxCards);
      QString error;
      if (!door->start(&error)) throw std::runtime_error(error.toStdString());
      printDoor("ilman ajoa", door->read(20, gapMs));
    }
    QStringList dumped;
    for (const char *what : {"ensimmäinen ajo", "sama tiedosto uudelleen"}) {
      if (door) door->startReading(gapMs);
      QElapsedTimer t;
      t.start();
      const std::clock_t cpu0 = std::clock();
      const bank::RunResult r = bank::PaymentRun(db, QStringLiteral("bench")).apply(bank::ParsePaymentFile(file));
      const double seconds = t.nsecsElapsed() / 1e9;
      const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
      std::printf(
          "%s: %d maksua, kohdistettu %d, jo käsitelty %d, epäonnistui %d: %.2f s, suoritin %.2f s (%.0f maksua/s)\n", what,
          static_cast<int>(r.payments.size()), r.count(bank::PaymentOutcome::Kind::Applied),
          r.count(bank::PaymentOutcome::Kind::AlreadyApplied), r.count(bank::PaymentOutcome::Kind::Failed), seconds, cpu,
          r.payments.size() / seconds);
      if (door) printDoor(what, door->stopReading());
      dumped << QString::fromUtf8(what) << outcomeLines(r);
    }
    if (!dump.isEmpty() && !bench::writeLines(dump, dumped + bench::tableChecksums(db)))
      throw std::runtime_error("cannot write " + dump.toStdString());
  });
  return 0;
}
