// Applying a bank reference-payment file on the bulk database: 10,000 payments,
// each to the reference of its own card (one period place, renewed by a month),
// then the same file again (every payment already applied). Prints the time of
// both runs (wall and processor time of this process) and the payments per second.
//   porvali_bankpayment_bench [--engine sqlite|pg] [--cards N] [--payments M]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <ctime>

#include "bankref.h"
#include "benchsupport.h"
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

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  bool pg = false;
  int cards = 100000, payments = 10000;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--engine")) pg = value == QLatin1String("pg");
    else if (name == QLatin1String("--cards")) cards = value.toInt();
    else if (name == QLatin1String("--payments")) payments = value.toInt();
  });
  payments = std::min(payments, cards);
  bench::withScratchDatabase(pg, QStringLiteral("porvali_bank_bench"), [&](const db::DbSettings &s) {
    db::Database db(s);
    db.connect();
    const db::BulkResult bulk = db::generateBulk(db, cards, 0, QDate::currentDate());
    std::printf("%s: %lld korttia (%.1f s)\n", pg ? "PostgreSQL" : "SQLite", static_cast<long long>(bulk.cards), bulk.seconds);

    // A reference with one row (place KUNTO, one month, 30.00) for each of the first cards.
    QByteArray file;
    db::inTransaction(db, [&] {
      db::Table refs(db, QStringLiteral("VIITES")), rows(db, QStringLiteral("VIITESRI"));
      const QList<db::Row> list =
          db::Table(db, QStringLiteral("KORTTI")).range(QStringLiteral("KorttiLyh"), {QStringLiteral("5000/")}, {}, payments);
      int n = 0;
      for (const db::Row &card : list) {
        const QString no = db::referenceNumber(QStringLiteral("10"), card.text(QStringLiteral("AsNo")), ++n);
        db::Row r = refs.newRow();
        r.set(QStringLiteral("ViiteNo"), no).set(QStringLiteral("KorttiLyh"), card.text(QStringLiteral("KorttiLyh")));
        refs.append(r);
        db::Row x = rows.newRow();
        x.set(QStringLiteral("ViiteNo"), no).set(QStringLiteral("RiviNo"), 1).set(QStringLiteral("Paikka"), QStringLiteral("KUNTO"));
        x.set(QStringLiteral("Maara"), 1).set(QStringLiteral("Hinta"), 30.0);
        rows.append(x);
        file += record(no, n, 3000);
      }
    });

    for (const char *what : {"ensimmäinen ajo", "sama tiedosto uudelleen"}) {
      QElapsedTimer t;
      t.start();
      const std::clock_t cpu0 = std::clock();
      const bank::RunResult r = bank::PaymentRun(db, QStringLiteral("bench")).apply(bank::ParsePaymentFile(file));
      const double seconds = t.nsecsElapsed() / 1e9;
      const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
      std::printf("%s: %d maksua, kohdistettu %d, jo käsitelty %d, epäonnistui %d: %.2f s, suoritin %.2f s (%.0f maksua/s)\n", what,
                  static_cast<int>(r.payments.size()), r.count(bank::PaymentOutcome::Kind::Applied),
                  r.count(bank::PaymentOutcome::Kind::AlreadyApplied), r.count(bank::PaymentOutcome::Kind::Failed),
                  seconds, cpu, r.payments.size() / seconds);
    }
  });
  return 0;
}
