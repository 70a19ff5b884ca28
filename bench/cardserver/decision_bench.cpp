// Time of one whole card decision in the card server, and from the queue entry
// to the answer handed to the port (the LCD and printer timers excluded), for a
// period card, a count card, a balance card with a discount and a reserved
// shift, on the demo database and on one with many cards and visits, SQLite
// and PostgreSQL side by side.
//   porvali_decision_bench [--cards N] [--visits M] [--reads K] [--engine sqlite|pg|both]
// Every read is a different customer's first visit of the day, so each one is
// a full decision that ends in an acceptance; refusals are counted and shown.
// PostgreSQL runs when PORVALI_TEST_PG is set (server from PGHOST/PGPORT/PGUSER).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchsupport.h"
#include "carddecision.h"
#include "clock.h"
#include "database.h"
#include "generate.h"
#include "param.h"
#include "stationframe.h"
#include "table.h"
#include "tesseracore.h"
#include "users.h"
#include "values.h"
#include "wirecodec.h"

using namespace porvali;
using namespace porvali::db;

namespace {

struct Options {
  int cards = 100000;
  qint64 visits = 2000000;
  int reads = 990;  // per kind of card, measured
  QString engine = QStringLiteral("both");
};

const QString kCompany = QStringLiteral("1234");
const int kWarmUp = 10;  // reads per kind before the measured ones
const int kPerShift = 20;
const int kReadsPerCheckpoint = 30;  // reservations of one shift, as in a full group session
QString shiftOf(int read) { return QString::number(900 + read / kPerShift); }

// One kind of card: its digits run from `firstDigits`, read at `node`.
struct Kind {
  const char *name;
  int firstDigits;
  QChar node;
};
const Kind kKinds[] = {{"kausikortti", 1000, 'A'},
                       {"sarjakortti", 2000, 'B'},
                       {"saldokortti + alennus", 3000, 'B'},
                       {"varattu vuoro", 4000, 'A'}};

QString digitsOf(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

void add(Table &t, const QList<QPair<QString, QVariant>> &values) {
  Row r = t.newRow();
  for (const auto &[field, value] : values) r.set(field, value);
  t.append(r);
}

// The customers, cards and rights read in the run: one card per read.
void addBenchCustomers(Database &db, int reads, const QDate &today) {
  Table asiakas(db, QStringLiteral("ASIAKAS")), kortti(db, QStringLiteral("KORTTI")), pa(db, QStringLiteral("KORTTIPA")),
      vuoro(db, QStringLiteral("VAVUORO")), varaus(db, QStringLiteral("VAVARAUS")), res(db, QStringLiteral("VARESNIMI"));
  const QString season = QString::number(today.year());
  inTransaction(db, [&] {
    add(res, {{"ResNo", "RB"}, {"ResNimi", "Kuntosalin ohjattu vuoro"}, {"ResPaikka", "KUNTO"}, {"ResTuote", "KUNTO"}});
    for (int i = 0; i < reads; i += kPerShift)
      add(vuoro, {{"VuoroNo", storedNumber(shiftOf(i), 5)},
                  {"VuoroNoSeq", storedNumber("1", 5)},
                  {"ResNo", "RB"},
                  {"VuoroAika", QDateTime(today, QTime(9, 30))},
                  {"Kesto", QTime(2, 0)},
                  {"Maara", kPerShift + 5},
                  {"Kausi", season}});
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < reads; ++i) {
        const int n = kKinds[k].firstDigits + i;
        const QString holder = storedNumber(QString::number(20000 + n));
        const db::CardKeys keys = demoCardKeys(digitsOf(n), kCompany);
        add(asiakas, {{"AsNo", holder},
                      {"AsNimi", QStringLiteral("Asiakas %1").arg(n)},
                      {"AsRyhma", k == 2 ? "OPI" : "AIK"},
                      {"Laskutettu", k == 2 ? 500.0 : 0.0}});
        add(kortti,
            {{"KorttiNro", keys.cardNumber}, {"KorttiLyh", keys.shortNumber}, {"AsNo", holder}, {"NaytaSaldoLCD", true}});
        const int type = k == 1 ? 2 : k == 2 ? 3 : 1;
        const bool dated = type == 1;
        add(pa, {{"KorttiLyh", keys.shortNumber},
                 {"Paikka", k == 0 || k == 3 ? "KUNTO" : "UIMA"},
                 {"Tyyppi", type},
                 {"VoimAlkaen", dated ? QVariant(today.addDays(-30)) : QVariant()},
                 {"VoimAsti", dated ? QVariant(today.addDays(300)) : QVariant()},
                 {"KayntiLkm", type == 2 ? 10 : 0},
                 {"KaytyLkm", type == 2 ? 3 : 0},
                 {"AikaRyhma", "KAIK"},
                 {"UusintaAika", -1},
                 {"Sormi", 0}});
        if (k == 3)
          add(varaus, {{"Kausi", season},
                       {"VuoroNo", storedNumber(shiftOf(i), 5)},
                       {"VuoroNoSeq", storedNumber("1", 5)},
                       {"Jno", i % kPerShift + 1},
                       {"AsNo", holder},
                       {"Status", 0},
                       {"Saapumatta", 0},
                       {"KoTyyppi", 1}});
      }
    }
  });
}

using bench::Stats;

void runDecisions(const QString &label, const DbSettings &dbSettings, const QString &logDir, int reads) {
  TesseraSettings s;
  s.serverNo = QStringLiteral("01");
  s.database = dbSettings;
  s.logDir = logDir;
  s.cardNumbers.companyNumber = kCompany;
  TesseraCore core(s, WireCodec::defaultPassPhrase());
  core.logLines().visible = true;  // as when running headless
  if (!core.start()) {
    std::fprintf(stderr, "[%s] Tessera ei käynnisty: %s\n", qPrintable(label), qPrintable(core.startError()));
    return;
  }
  int refused = 0;
  QString firstRefusal;
  QObject::connect(&core.logLines(), &LogWindowLines::lineAdded, [&](const QString &line) {
    if (line.contains(QLatin1String(" virhe: "))) {
      if (!refused++) firstRefusal = line;
    }
  });
  QElapsedTimer t;
  qint64 answeredAt = -1;  // from the queue entry to the answer handed to the port
  qint64 statementsAtAnswer = 0;
  QObject::connect(&core, &TesseraCore::answered, [&] {
    answeredAt = t.nsecsElapsed();
    statementsAtAnswer = core.database().statementCount();
  });
  for (int k = 0; k < 4; ++k) {
    const Kind &kind = kKinds[k];
    refused = 0;
    firstRefusal.clear();
    // Warm-up reads prepare the statements and fill the caches, as a running server has them.
    std::vector<qint64> ns, toAnswer;
    ns.reserve(reads);
    toAnswer.reserve(reads);
    qint64 statementsBefore = 0, statementsAfter = 0, cpuNs = 0;
    for (int i = 0; i < reads + kWarmUp; ++i) {
      Clock::advance(1000);
      CardFrameSpec spec;
      spec.node = kind.node;
      spec.sequence = QChar('1' + i % 9);
      spec.trackDigits = kCompany + digitsOf(kind.firstDigits + i);
      if (k == 3) spec.fields = CardFieldText('V', shiftOf(i) + QStringLiteral("*1"));
      const QString entry = BuildCardFrame(spec);
      const qint64 statementsAtStart = core.database().statementCount();
      const qint64 cpuAtStart = bench::threadCpuNs();
      t.start();
      answeredAt = -1;
      core.DecideCard(entry);
      if (i >= kWarmUp) {
        ns.push_back(t.nsecsElapsed());
        cpuNs += bench::threadCpuNs() - cpuAtStart;
        if (answeredAt >= 0) toAnswer.push_back(answeredAt);
        statementsBefore += statementsAtAnswer - statementsAtStart;
        statementsAfter += core.database().statementCount() - statementsAtAnswer;
      }
      // Between two cards the server's timers send these, and every half a minute
      // they copy the database log back: at a busy door, one card a second, that
      // is after every 30 reads.
      core.dropQueuedOutput();
      if (i % kReadsPerCheckpoint == kReadsPerCheckpoint - 1) core.CheckpointWhenIdle();
    }
    const Stats st = bench::stats(std::move(ns));
    const Stats answer = bench::stats(std::move(toAnswer));
    std::printf(
        "[%s] %-22s mediaani %8.1f us   p99 %8.1f us   vastaukseen: mediaani %8.1f us   p99 %8.1f us"
        "   (%d lukua, hylätty %d)\n",
        qPrintable(label), kind.name, st.medianUs, st.p99Us, answer.medianUs, answer.p99Us, reads, refused);
    std::printf("[%s] %-22s suoritinaika %8.1f us/luku   lauseita ennen vastausta %.1f, sen jälkeen %.1f\n",
                qPrintable(label), "", cpuNs / 1000.0 / reads, double(statementsBefore) / reads,
                double(statementsAfter) / reads);
    if (refused) std::printf("[%s]   ensimmäinen hylkäys: %s\n", qPrintable(label), qPrintable(firstRefusal));
    std::fflush(stdout);
  }
  core.stop();
}

void run(const QString &engineLabel, const DbSettings &dbSettings, const Options &o, bool large) {
  const QString label = engineLabel + (large ? QStringLiteral(", suuri") : QStringLiteral(", demo"));
  const QDate today = QDate::currentDate();
  Clock::setFixed(QDateTime(today, QTime(10, 0)));
  QTemporaryDir logDir;
  {
    Database db(dbSettings);
    db.connect();
    db::addBaseRows(db);
    fillDemo(db, kCompany, today);
    if (large) {
      std::printf("[%s] luodaan %d korttia ja %lld käyntiä...\n", qPrintable(label), o.cards, o.visits);
      std::fflush(stdout);
      generateBulk(db, o.cards, o.visits, today);
    }
    addBenchCustomers(db, o.reads + kWarmUp, today);
    WriteParamInt(db, QStringLiteral("KausiVrk"), 0);
    // Planner statistics, as a running system has them.
    db.executeDirect(db.isSqlite() ? QStringLiteral("ANALYZE")
                                   : QStringLiteral("ANALYZE KORTTI, KORTTIPA, ASIAKAS, TILASTO, VAVUORO, VAVARAUS"));
  }
  runDecisions(label, dbSettings, logDir.path(), o.reads);
  Clock::reset();
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  Options o;
  bench::readOptions(app.arguments().mid(1), [&o](const QString &name, const QString &value) {
    if (name == QLatin1String("--cards")) o.cards = value.toInt();
    else if (name == QLatin1String("--visits")) o.visits = value.toLongLong();
    else if (name == QLatin1String("--reads")) o.reads = value.toInt();
    else if (name == QLatin1String("--engine")) o.engine = value;
  });
  if (o.cards <= 0 || o.reads <= 0 || o.reads > 1000 - kWarmUp) {
    std::fprintf(stderr,
                 "käyttö: porvali_decision_bench [--cards N] [--visits M] [--reads 1..990] [--engine sqlite|pg|both]\n");
    return 2;
  }
  try {
    for (bool pg : {false, true}) {
      if (pg && o.engine == QLatin1String("sqlite")) continue;
      if (!pg && o.engine == QLatin1String("pg")) continue;
      if (pg && qEnvironmentVariable("PORVALI_TEST_PG").isEmpty()) {
        std::printf("[PostgreSQL] ohitettu: PORVALI_TEST_PG puuttuu\n");
        continue;
      }
      const QString engine = pg ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
      for (bool large : {false, true})
        bench::withScratchDatabase(pg, QStringLiteral("porvali_decision_bench"),
                                   [&](const DbSettings &s) { run(engine, s, o, large); });
    }
  } catch (const DbError &e) {
    std::fprintf(stderr, "VIRHE : %s\n", qPrintable(e.text()));
    return 1;
  }
  return 0;
}
