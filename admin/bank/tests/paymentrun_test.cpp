// Applying the bank's reference payments on both engines, with payment files
// written by the tests: the multiplier, period and count renewals, the history,
// payments applied once only, strict reading of the records, and a failure in
// the middle of a payment that leaves nothing half-applied.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <latch>
#include <thread>

#include "bankref.h"
#include "clock.h"
#include "dbfixture.h"
#include "paymentfile.h"
#include "paymentrun.h"
#include "reportwriters.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::bank;
using namespace porvali::db;
using namespace porvali::db::test;
using Kind = PaymentOutcome::Kind;

namespace {

// The day at which SetUp stops the clock. The renewal of an expired place counts from it, so
// changing it shifts the expected dates.
const QDate kToday(2026, 3, 15);
const QString kCard = QStringLiteral("1/1234");

// One payment record of the bank's file, 90 characters.
struct Record {
  QString reference;  // digits as the bank writes them (padded to 20 with zeros)
  qint64 cents = 0;
  QString archive = QStringLiteral("2603140001A00001");
  QString booked = QStringLiteral("260314");
  QChar correction = QLatin1Char('0');

  QByteArray line() const {
    QString s = QStringLiteral("3") + QStringLiteral("12345600001234");  // 2-15: account
    s += booked;                                                         // 16-21
    s += QStringLiteral("260314");                                       // 22-27: payment day
    s += archive.leftJustified(16, QLatin1Char(' '), true);              // 28-43
    s += reference.rightJustified(20, QLatin1Char('0'));                 // 44-63
    s += QStringLiteral("MAKSAJA OY  ");                                 // 64-75: payer
    s += QStringLiteral("1A");                                           // 76-77
    s += QString::number(cents).rightJustified(10, QLatin1Char('0'));    // 78-87
    s += correction;                                                     // 88
    s += QStringLiteral("  ");                                           // 89-90
    return s.toLatin1();
  }
};

// The total record of payment lines: their number and their sum in cents.
QByteArray totalOf(const QList<QByteArray> &lines) {
  qint64 n = 0, cents = 0;
  for (const QByteArray &l : lines) {
    if (!l.startsWith('3') || (l.size() >= 88 && l[87] != '0')) continue;  // corrections are not counted
    ++n;
    cents += l.mid(77, 10).toLongLong();
  }
  return "9" + QByteArray::number(n).rightJustified(6, '0') + QByteArray::number(cents).rightJustified(11, '0') +
         QByteArray(72, '0');
}

QByteArray fileOf(const QList<QByteArray> &lines, const QByteArray &end = "\r\n") {
  QByteArray b = QByteArray(90, '0') + end;
  for (const QByteArray &l : lines) b += l + end;
  b += totalOf(lines) + end;
  return b;
}

class BankTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    Clock::setFixed(QDateTime(kToday, QTime(10, 0)));
    add("ASIAKAS", {{"AsNo", storedNumber("A-1234")}, {"AsNimi", "Aalto Anna"}});
    add("KORTTI", {{"KorttiNro", "1234000000001234"}, {"KorttiLyh", kCard}, {"AsNo", storedNumber("A-1234")}});
    add("PANIMI", {{"Koodi", "SALI"}, {"Selite", "Kuntosali"}});
    add("PANIMI", {{"Koodi", "UIMA"}, {"Selite", "Uimahalli"}});
    add("KORTTIPA", {{"KorttiLyh", kCard},
                     {"Paikka", "SALI"},
                     {"Tyyppi", 1},
                     {"VoimAlkaen", QDate(2026, 1, 1)},
                     {"VoimAsti", QDate(2026, 3, 31)},
                     {"AikaRyhma", "KAIKK"}});
    add("KORTTIPA", {{"KorttiLyh", kCard},
                     {"Paikka", "UIMA"},
                     {"Tyyppi", 2},
                     {"KayntiLkm", 10},
                     {"KaytyLkm", 7},
                     {"AikaRyhma", "KAIKK"}});
    ref_ = reference("10", {{"SALI", 1, 40.0}, {"UIMA", 10, 60.0}});
  }
  void TearDown() override {
    Clock::reset();
    DbTest::TearDown();
  }

  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  struct RefRow {
    const char *place;
    int quantity;
    double price;
  };
  // A reference of the card in `series` with its rows.
  QString reference(const QString &series, const QList<RefRow> &rows) {
    const QString no = referenceNumber(series, QStringLiteral("A-1234"), ++running_);
    add("VIITES", {{"ViiteNo", no}, {"KorttiLyh", kCard}, {"Asno", storedNumber("A-1234")}, {"LuontiPvm", kToday}});
    int n = 0;
    for (const RefRow &r : rows)
      add("VIITESRI", {{"ViiteNo", no}, {"RiviNo", ++n}, {"Paikka", r.place}, {"Maara", r.quantity}, {"Hinta", r.price}});
    return no;
  }
  RunResult run(const QList<Record> &records, Database *db = nullptr, RetryBudget retry = {}) {
    QList<QByteArray> lines;
    for (const Record &r : records) lines << r.line();
    return PaymentRun(db ? *db : *db_, QStringLiteral("kassa1"), retry).apply(ParsePaymentFile(fileOf(lines)));
  }
  // A trigger that refuses the payment history row of one amount.
  void refuseHistoryOf(const char *euros) {
    if (db_->isSqlite()) {
      db_->executeDirect(QStringLiteral("CREATE TRIGGER fail_payment BEFORE INSERT ON VIITESHI WHEN NEW.Summa = %1 "
                                        "BEGIN SELECT RAISE(ABORT, 'payment refused'); END")
                             .arg(euros));
    } else {
      db_->executeDirect(QStringLiteral("CREATE FUNCTION fail_payment() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                        "IF NEW.summa = %1 THEN RAISE EXCEPTION 'payment refused'; END IF; "
                                        "RETURN NEW; END $$")
                             .arg(euros));
      db_->executeDirect(
          "CREATE TRIGGER fail_payment BEFORE INSERT ON viiteshi FOR EACH ROW EXECUTE FUNCTION fail_payment()");
    }
  }
  Row place(const char *code) { return *Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {kCard, code}); }
  int left(const char *code) {
    Row r = place(code);
    return r.toInt("KayntiLkm") - r.toInt("KaytyLkm");
  }
  void setPlace(const char *code, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, "KORTTIPA");
    Row r = *t.findKey("KorttiLyh;Paikka", {kCard, code});
    for (const auto &[f, v] : values) r.set(f, v);
    t.post(r);
  }
  qint64 count(const char *table) { return Table(*db_, table).count(); }

  QString ref_;
  int running_ = 0;
};

// The multiplier is the payment over the rows' total, cut to a whole number.
TEST_P(BankTest, RenewsByTheMultiplierAndKeepsTheRestInSaldo) {
  struct Case {
    const char *what;
    qint64 cents;
    QDate seasonEnd;  // VoimAsti before the payment
    QDate expectedEnd;
    int expectedLeft;  // visits left on the count place (3 before)
    std::optional<qint64> saldo;
    qint64 rowPrice1, rowPrice2;
  };
  const QList<Case> cases = {
      {"exact total", 10000, {2026, 3, 31}, {2026, 4, 30}, 13, {}, 4000, 6000},
      {"twice the total", 20000, {2026, 3, 31}, {2026, 5, 31}, 23, {}, 8000, 12000},
      {"a little more", 10050, {2026, 3, 31}, {2026, 4, 30}, 13, 50, 4000, 6000},
      {"less than the total", 5000, {2026, 3, 31}, {2026, 3, 31}, 3, 5000, 0, 0},
      {"expired, renewed from today", 10000, {2026, 1, 10}, {2026, 4, 14}, 13, {}, 4000, 6000},
      {"expired, less than the total", 5000, {2026, 1, 10}, {2026, 3, 14}, 3, 5000, 0, 0},
  };
  int archive = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setPlace("SALI", {{"VoimAlkaen", QDate(2026, 1, 1)}, {"VoimAsti", c.seasonEnd}});
    setPlace("UIMA", {{"KayntiLkm", 10}, {"KaytyLkm", 7}});
    Record rec{ref_, c.cents};
    rec.archive = QStringLiteral("ARK%1").arg(++archive);
    const RunResult r = run({rec});
    ASSERT_EQ(r.payments.size(), 1);
    const PaymentOutcome &o = r.payments[0];
    EXPECT_EQ(o.kind, Kind::Applied) << o.outcome.toStdString();
    EXPECT_TRUE(r.allApplied());
    EXPECT_EQ(place("SALI").date("VoimAsti"), c.expectedEnd);
    EXPECT_EQ(place("SALI").date("VoimAlkaen"), kToday);
    EXPECT_EQ(left("UIMA"), c.expectedLeft);
    EXPECT_EQ(place("UIMA").toInt("KaytyLkm"), 0);
    EXPECT_EQ(o.saldo, c.saldo);

    Row hi = *Table(*db_, "VIITESHI").findKey("ViiteNo;ArkistoTunnus", {ref_, rec.archive});
    EXPECT_EQ(hi.date("KirjausPvm"), QDate(2026, 3, 14));
    EXPECT_EQ(cardrules::toCents(hi.toDouble("Summa")), c.cents);
    EXPECT_EQ(hi.isNull("Saldo"), !c.saldo);
    if (c.saldo) {
      EXPECT_EQ(cardrules::toCents(hi.toDouble("Saldo")), *c.saldo);
    }
    const QList<Row> rows = Table(*db_, "VIITESHR").rowsWithKey("ViiteNo;ArkistoTunnus;RiviNo", {ref_, rec.archive});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(cardrules::toCents(rows[0].toDouble("Hinta")), c.rowPrice1);
    EXPECT_EQ(cardrules::toCents(rows[1].toDouble("Hinta")), c.rowPrice2);
    EXPECT_EQ(rows[0].date("LoppuPvm"), c.expectedEnd);
    EXPECT_EQ(rows[1].toInt("Jaljella"), c.expectedLeft);
    ASSERT_EQ(o.rows.size(), 2);
    EXPECT_FALSE(o.rows[0].left);  // a period place has no visits left to show
    EXPECT_EQ(o.rows[1].left, c.expectedLeft);
    EXPECT_EQ(rows[1].toInt("Maara"), 10);  // as defined on the reference row
  }
}

// Rows without prices renew once, whatever the payment before them in the file paid for.
TEST_P(BankTest, TheMultiplierStartsAtOneForEachPayment) {
  // The rows total zero here, so there is no sum to divide the payment by.
  const QString free = reference("10", {{"UIMA", 5, 0.0}});
  Record twice{ref_, 20000}, gift{free, 0};
  gift.archive = QStringLiteral("GIFT");
  const RunResult r = run({twice, gift});
  EXPECT_EQ(r.count(Kind::Applied), 2);
  // 3 visits were left, the first payment adds 2 times 10 and the second 1 time 5, together 28. A
  // multiplier carried over would add 10 in place of 5.
  EXPECT_EQ(left("UIMA"), 3 + 20 + 5);
}

TEST_P(BankTest, WritesTheCardHistoryAndTheLatestRun) {
  run({{ref_, 10000}});
  const QList<Row> koseu = Table(*db_, "KOSEU").range("KorttiLyh;Pvm;Aika", {}, {});
  ASSERT_EQ(koseu.size(), 2);
  // The index has no place in it, so the order of the two rows is not known and they are looked up
  // by place.
  QMap<QString, Row> byPlace;
  for (const Row &k : koseu) byPlace.insert(k.text("Paikka"), k);
  const Row season = byPlace.value("SALI", koseu[0]), counted = byPlace.value("UIMA", koseu[0]);
  EXPECT_EQ(season.text("Huom"), "Viitesiirto");
  EXPECT_EQ(season.text("Tunnus"), "kassa1");
  EXPECT_EQ(season.text("AsNo"), storedNumber("A-1234"));
  // EdelAsti is the end before the payment and VoimAsti the end after it; EdelJaljella and
  // Jaljella do the same for visits.
  EXPECT_EQ(season.date("EdelAsti"), QDate(2026, 3, 31));
  EXPECT_EQ(season.date("VoimAsti"), QDate(2026, 4, 30));
  EXPECT_EQ(season.toInt("Jaljella"), 0);
  EXPECT_EQ(cardrules::toCents(season.toDouble("Hinta")), 4000);
  EXPECT_EQ(counted.toInt("EdelJaljella"), 3);
  EXPECT_EQ(counted.toInt("Jaljella"), 13);
  EXPECT_EQ(counted.toInt("Tyyppi"), 2);

  // The latest run is kept for its report; a second run replaces it.
  RunResult latest = LatestRun(*db_);
  ASSERT_EQ(latest.payments.size(), 1);
  EXPECT_EQ(latest.payments[0].kind, Kind::Applied);
  ASSERT_EQ(latest.payments[0].rows.size(), 2);
  EXPECT_EQ(latest.payments[0].rows[0].outcome, "Ok");
  EXPECT_EQ(latest.payments[0].customerName, "Aalto Anna");
  // The same payment again: it is found already applied, has no rows, and takes the place of the
  // first run, hence the empty TMPVISHR.
  run({{ref_, 10000}});
  latest = LatestRun(*db_);
  ASSERT_EQ(latest.payments.size(), 1);
  EXPECT_EQ(latest.payments[0].outcome, "Viite on jo käsitelty");
  EXPECT_EQ(count("TMPVISHR"), 0);
}

TEST_P(BankTest, AppliesAPaymentOnceOnly) {
  Record a{ref_, 10000}, b{ref_, 10000};
  b.archive = QStringLiteral("2603140001A00002");
  // The same payment twice in one file: applied once, listed once.
  RunResult first = run({a, a, b});
  // Three records give two outcomes, since the repeated one is dropped and not listed as already
  // applied.
  ASSERT_EQ(first.payments.size(), 2);
  EXPECT_EQ(first.count(Kind::Applied), 2);
  // One month for each payment: 31 March to 30 April, then on to 31 May, so a month's last day
  // stays a last day.
  EXPECT_EQ(place("SALI").date("VoimAsti"), QDate(2026, 5, 31));
  EXPECT_EQ(left("UIMA"), 23);
  const qint64 history = count("KOSEU");

  RunResult again = run({a, b});
  ASSERT_EQ(again.payments.size(), 2);
  for (const PaymentOutcome &o : again.payments) {
    EXPECT_EQ(o.kind, Kind::AlreadyApplied);
    EXPECT_EQ(o.outcome, "Viite on jo käsitelty");
    EXPECT_TRUE(o.rows.isEmpty());
  }
  EXPECT_TRUE(again.allApplied());
  EXPECT_EQ(place("SALI").date("VoimAsti"), QDate(2026, 5, 31));
  EXPECT_EQ(left("UIMA"), 23);
  EXPECT_EQ(count("VIITESHI"), 2);
  EXPECT_EQ(count("VIITESHR"), 4);
  EXPECT_EQ(count("KOSEU"), history);
}

// Two desks process the same file at the same moment: each payment is applied once.
TEST_P(BankTest, TwoDesksAtOnceApplyEachPaymentOnce) {
  QList<Record> file;
  for (int i = 0; i < 20; ++i) {
    Record r{ref_, 10000};
    r.archive = QStringLiteral("ARK%1").arg(i);
    file << r;
  }
  // Both sides wait until the other is ready, so the runs start together. The other side opens its
  // own connection first, which keeps the connecting time out of the race.
  std::latch start(2);
  RunResult theirs;
  std::thread other([&] {
    auto db = another();
    start.arrive_and_wait();
    theirs = run(file, db.get());
  });
  start.arrive_and_wait();
  const RunResult mine = run(file);
  other.join();
  EXPECT_EQ(mine.count(Kind::Failed) + theirs.count(Kind::Failed), 0);
  // How the desks split the payments varies from run to run. The sums do not: each of the 20 is
  // applied by one desk and found applied by the other.
  EXPECT_EQ(mine.count(Kind::Applied) + theirs.count(Kind::Applied), 20);
  EXPECT_EQ(mine.count(Kind::AlreadyApplied) + theirs.count(Kind::AlreadyApplied), 20);
  EXPECT_EQ(count("VIITESHI"), 20);
  EXPECT_EQ(left("UIMA"), 3 + 20 * 10);
  EXPECT_EQ(place("SALI").date("VoimAsti"), QDate(2027, 11, 30));
}

// Two runs at once whose locks come in opposite orders (the same payments
// forward and reversed; two references naming the card's places in opposite
// orders): neither reports a payment failed, each payment is applied once.
TEST_P(BankTest, TwoRunsInOppositeOrdersDoNotFail) {
  const QString reversed = reference("10", {{"UIMA", 10, 60.0}, {"SALI", 1, 40.0}});
  struct Case {
    const char *what;
    QString mineRef, theirsRef;
    bool theirsReversed;
  };
  const QList<Case> cases = {{"the same payments reversed", ref_, ref_, true},
                             {"places in opposite orders", ref_, reversed, false}};
  int round = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ++round;
    setPlace("UIMA", {{"KayntiLkm", 10}, {"KaytyLkm", 7}});
    QList<Record> mine, theirs;
    for (int i = 0; i < 50; ++i) {
      Record m{c.mineRef, 10000}, t{c.theirsRef, 10000};
      m.archive = QStringLiteral("R%1M%2").arg(round).arg(i);
      t.archive = c.mineRef == c.theirsRef ? m.archive : QStringLiteral("R%1T%2").arg(round).arg(i);
      mine << m;
      theirs << t;
    }
    if (c.theirsReversed) std::reverse(theirs.begin(), theirs.end());
    const int distinct = c.mineRef == c.theirsRef ? 50 : 100;
    std::latch start(2);
    RunResult other;
    std::thread desk([&] {
      auto db = another();
      start.arrive_and_wait();
      other = run(theirs, db.get());
    });
    start.arrive_and_wait();
    const RunResult own = run(mine);
    desk.join();
    for (const RunResult *r : {&own, const_cast<const RunResult *>(&other)})
      for (const PaymentOutcome &o : r->payments) EXPECT_NE(o.kind, Kind::Failed) << o.outcome.toStdString();
    EXPECT_EQ(own.count(Kind::Applied) + other.count(Kind::Applied), distinct);
    EXPECT_EQ(own.payments.size() + other.payments.size(), 100);
    EXPECT_EQ(left("UIMA"), 3 + distinct * 10);
  }
}

// The door counts a visit on the count place while the run renews it: the
// run waits for the door's commit and keeps the visit.
TEST_P(BankTest, AVisitCountedDuringTheRunIsKept) {
  std::latch counted(1);
  std::thread door([&] {
    auto db = another();
    db->begin();
    db->execute("UPDATE KORTTIPA SET KaytyLkm = KaytyLkm + 1 WHERE KorttiLyh = ? AND Paikka = 'UIMA'", {kCard});
    counted.count_down();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    db->commit();
  });
  counted.wait();
  const RunResult r = run({{ref_, 10000}});
  door.join();
  EXPECT_EQ(r.count(Kind::Applied), 1) << r.payments.value(0).outcome.toStdString();
  EXPECT_EQ(left("UIMA"), 3 - 1 + 10);
}

TEST_P(BankTest, FindsReferencesOfASeriesBelowTen) {
  const QString low = reference("05", {{"UIMA", 5, 25.0}});
  ASSERT_TRUE(low.startsWith("05"));
  // The bank writes 20 digits with leading zeros: "005…"; also a file that kept none.
  Record padded{low, 2500}, bare{low.mid(1), 2500};
  // With another archive id the second record is a payment of its own, so both add 5 visits: 3 + 5
  // + 5 = 13.
  bare.archive = QStringLiteral("ANOTHER");
  const RunResult r = run({padded, bare});
  ASSERT_EQ(r.payments.size(), 2);
  EXPECT_EQ(r.payments[0].kind, Kind::Applied) << r.payments[0].outcome.toStdString();
  EXPECT_EQ(r.payments[0].reference, low);
  EXPECT_EQ(r.payments[1].kind, Kind::Applied);
  EXPECT_EQ(left("UIMA"), 13);
}

TEST_P(BankTest, ListsUnknownReferencesAndSkipsCorrections) {
  // Built by the same function as the real ones, so the number passes the check digit and fails at
  // the search for the reference.
  const QString unknown = referenceNumber("10", "B-9", 7);
  Record corrected{ref_, 10000};
  corrected.correction = QLatin1Char('1');
  Record other{unknown, 5000};
  other.archive = QStringLiteral("ARKX");
  const RunResult r = run({corrected, other});
  EXPECT_EQ(r.corrections, 1);
  ASSERT_EQ(r.payments.size(), 1);
  EXPECT_EQ(r.payments[0].kind, Kind::UnknownReference);
  EXPECT_EQ(r.payments[0].outcome, "Viitettä ei löydy!");
  EXPECT_FALSE(r.allApplied());
  EXPECT_EQ(count("VIITESHI"), 0);
  EXPECT_EQ(place("SALI").date("VoimAsti"), QDate(2026, 3, 31));
  const reports::Report report = RunReport(*db_, r);
  EXPECT_TRUE(reports::PlainText(report).contains("Viitettä ei löydy!"));
}

TEST_P(BankTest, RefusesMalformedRecordsWithTheirLineNumbers) {
  struct Case {
    const char *what;
    QByteArray line;
    const char *reason;
  };
  Record good{ref_, 10000};
  QByteArray shortLine = good.line().left(70);
  QByteArray letters = good.line();
  letters.replace(80, 3, "1O0");
  Record badDate = good;
  badDate.booked = QStringLiteral("261332");
  QString wrongCheck = ref_;
  wrongCheck[18] = QLatin1Char(wrongCheck[18] == QLatin1Char('9') ? '0' : wrongCheck[18].toLatin1() + 1);
  Record badCheck{wrongCheck, 10000};
  Record blanks = good;
  blanks.reference = QStringLiteral("00 0001234000000010");
  Record nul = good;
  nul.archive = QStringLiteral("2603140001A0") + QChar(0) + QStringLiteral("001");
  const QList<Case> cases = {
      {"short line", shortLine, "liian lyhyt"},
      {"letters in the amount", letters, "Summa ei ole numeerinen"},
      {"impossible booking date", badDate.line(), "Virheellinen kirjauspäivä"},
      {"wrong check digit", badCheck.line(), "tarkiste ei täsmää"},
      {"blank in the reference", blanks.line(), "Viitenumero ei ole numeerinen"},
      {"a NUL in the archive identifier", nul.line(), "ohjausmerkki"},
  };
  QList<QByteArray> lines;
  for (const Case &c : cases) lines << c.line;
  lines << good.line();
  const PaymentFile file = ParsePaymentFile(fileOf(lines));
  ASSERT_EQ(file.refused.size(), cases.size());
  for (int i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(file.refused[i].line, i + 2);  // after the batch record
    EXPECT_TRUE(file.refused[i].reason.contains(QString::fromUtf8(cases[i].reason))) << file.refused[i].reason.toStdString();
  }
  ASSERT_EQ(file.payments.size(), 1);
  EXPECT_EQ(file.payments[0].amount, 10000);

  const RunResult r = PaymentRun(*db_, "kassa1").apply(file);
  EXPECT_EQ(r.count(Kind::Applied), 1);
  EXPECT_FALSE(r.allApplied());
  EXPECT_EQ(left("UIMA"), 13);
  const QString text = reports::PlainText(RunReport(*db_, r));
  EXPECT_TRUE(text.contains("Rivi 2")) << text.toStdString();
  EXPECT_TRUE(text.contains("tarkiste ei täsmää")) << text.toStdString();
}

// The database refuses the card history row of the second place: nothing of
// the payment stays, and the next run applies it once.
TEST_P(BankTest, AFailureInTheMiddleLeavesThePaymentUnapplied) {
  if (db_->isSqlite()) {
    db_->executeDirect(
        "CREATE TRIGGER fail_history BEFORE INSERT ON KOSEU WHEN NEW.Paikka = 'UIMA' "
        "BEGIN SELECT RAISE(ABORT, 'history refused'); END");
  } else {
    db_->executeDirect(
        "CREATE FUNCTION fail_history() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.paikka = 'UIMA' THEN RAISE EXCEPTION 'history refused'; END IF; RETURN NEW; END $$");
    db_->executeDirect("CREATE TRIGGER fail_history BEFORE INSERT ON koseu FOR EACH ROW EXECUTE FUNCTION fail_history()");
  }
  const RunResult failed = run({{ref_, 10000}});
  ASSERT_EQ(failed.payments.size(), 1);
  EXPECT_EQ(failed.payments[0].kind, Kind::Failed);
  EXPECT_TRUE(failed.payments[0].outcome.contains("history refused")) << failed.payments[0].outcome.toStdString();
  EXPECT_FALSE(failed.allApplied());
  EXPECT_EQ(count("VIITESHI"), 0);
  EXPECT_EQ(count("VIITESHR"), 0);
  EXPECT_EQ(count("KOSEU"), 0);
  EXPECT_EQ(place("SALI").date("VoimAsti"), QDate(2026, 3, 31));  // the first row's change is undone too
  EXPECT_EQ(left("UIMA"), 3);

  db_->executeDirect(db_->isSqlite() ? "DROP TRIGGER fail_history" : "DROP TRIGGER fail_history ON koseu");
  const RunResult next = run({{ref_, 10000}});
  EXPECT_EQ(next.count(Kind::Applied), 1);
  EXPECT_EQ(place("SALI").date("VoimAsti"), QDate(2026, 4, 30));
  EXPECT_EQ(left("UIMA"), 13);
  EXPECT_EQ(run({{ref_, 10000}}).count(Kind::AlreadyApplied), 1);
  EXPECT_EQ(left("UIMA"), 13);
}

// The same payment twice in one file, the first copy refused by the database:
// the second applies it, and the report lists it once, as applied.
TEST_P(BankTest, ASecondCopyThatAppliesIsReportedAsApplied) {
  refuseHistoryOf("100.01");
  Record first{ref_, 10001}, second{ref_, 10000};
  const RunResult r = run({first, second});
  ASSERT_EQ(r.payments.size(), 1);
  EXPECT_EQ(r.payments[0].kind, Kind::Applied) << r.payments[0].outcome.toStdString();
  EXPECT_EQ(r.payments[0].payment.amount, 10000);
  EXPECT_TRUE(r.allApplied());
  EXPECT_EQ(left("UIMA"), 13);
  const QString text = reports::PlainText(RunReport(*db_, r));
  EXPECT_FALSE(text.contains("epäonnistui: ")) << text.toStdString();
}

// Many times the reference's total buys as many times its rows, in 64 bits;
// a multiple the card place cannot hold is refused whole, with a message.
TEST_P(BankTest, ALargeMultiplierIsExactOrRefused) {
  struct Case {
    const char *what;
    RefRow row;
    qint64 cents;
    bool applied;
    int expectedLeft;  // visits left on UIMA (3 before)
  };
  const QList<Case> cases = {
      {"a thousand times", {"UIMA", 10, 0.01}, 1000, true, 3 + 10000},
      {"wraps a 32-bit multiplier", {"UIMA", 1, 0.01}, 4294967301LL, false, 3},
      {"more visits than the counter holds", {"UIMA", 10, 0.01}, 300000000, false, 3},
      {"more visits than the history holds", {"UIMA", 1, 0.01}, 32765, false, 3},
      {"as many visits as the history holds", {"UIMA", 1, 0.01}, 32764, true, 32767},
      {"more months than a date holds", {"SALI", 1, 0.01}, 200000, false, 3},
  };
  int archive = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setPlace("UIMA", {{"KayntiLkm", 10}, {"KaytyLkm", 7}});
    Record rec{reference("10", {c.row}), c.cents};
    rec.archive = QStringLiteral("BIG%1").arg(++archive);
    const RunResult r = run({rec});
    ASSERT_EQ(r.payments.size(), 1);
    EXPECT_EQ(r.payments[0].kind == Kind::Applied, c.applied) << r.payments[0].outcome.toStdString();
    EXPECT_EQ(left("UIMA"), c.expectedLeft);
    EXPECT_EQ(place("SALI").date("VoimAsti"), QDate(2026, 3, 31));
    if (!c.applied) {
      EXPECT_TRUE(r.payments[0].outcome.contains("kertainen")) << r.payments[0].outcome.toStdString();
      EXPECT_FALSE(Table(*db_, "VIITESHI").findKey("ViiteNo;ArkistoTunnus", {rec.reference, rec.archive}));
    }
  }
}

// Another program holds the write lock (SQLite) for longer than the run waits:
// the run stops with a message, keeps nothing half-done and says what is left.
TEST_P(BankTest, ARunThatCannotBeginStopsWithAMessage) {
  if (!db_->isSqlite()) GTEST_SKIP() << "PostgreSQL's transactions do not wait for a write lock";
  Record a{ref_, 10000}, b{ref_, 10000};
  b.archive = QStringLiteral("SECOND");
  auto holder = another();
  holder->begin();  // BEGIN IMMEDIATE: the write lock until the rollback
  const RunResult r = run({a, b}, nullptr, RetryBudget{1000, 500});
  holder->rollback();
  EXPECT_TRUE(r.stopped.contains("Tietokantatapahtumaa ei voitu aloittaa")) << r.stopped.toStdString();
  EXPECT_EQ(r.unprocessed, 2);
  EXPECT_FALSE(r.allApplied());
  EXPECT_EQ(left("UIMA"), 3);
  EXPECT_TRUE(reports::PlainText(RunReport(*db_, r)).contains("Ajo keskeytyi: 2 maksua"));
  // The lock gone, the same file applies both.
  EXPECT_EQ(run({a, b}).count(Kind::Applied), 2);
  EXPECT_EQ(left("UIMA"), 23);
}

// The server ends the run's connection (PostgreSQL): the run opens a new one
// and applies every payment.
TEST_P(BankTest, ALostConnectionIsOpenedAgain) {
  if (db_->isSqlite()) GTEST_SKIP() << "a SQLite file has no connection to lose";
  QList<Record> file;
  for (int i = 0; i < 3; ++i) {
    Record r{ref_, 10000};
    r.archive = QStringLiteral("LOST%1").arg(i);
    file << r;
  }
  qint64 pid = 0;
  {
    QueryGuard q(db_->run("SELECT pg_backend_pid()"));
    ASSERT_TRUE(q->next());
    pid = q->value(0).toLongLong();
  }
  another()->execute("SELECT pg_terminate_backend(?)", {pid});
  const RunResult r = run(file, nullptr, RetryBudget{5000, 200});
  EXPECT_TRUE(r.stopped.isEmpty()) << r.stopped.toStdString();
  EXPECT_EQ(r.count(Kind::Applied), 3);
  EXPECT_EQ(left("UIMA"), 33);
}

// A row whose card place is gone renews nothing and keeps its money: the rest
// of the payment is applied, the row's share stays in Saldo, and the run says
// so and does not count the payment as applied.
TEST_P(BankTest, ARowWithoutItsCardPlaceKeepsItsMoneyInSaldo) {
  Table t(*db_, "KORTTIPA");
  t.remove(*t.findKey("KorttiLyh;Paikka", {kCard, "SALI"}));
  const RunResult r = run({{ref_, 10000}});
  ASSERT_EQ(r.payments.size(), 1);
  const PaymentOutcome &o = r.payments[0];
  EXPECT_EQ(o.kind, Kind::LeftInSaldo);
  EXPECT_TRUE(o.outcome.startsWith("Jäi saldoon 40,00")) << o.outcome.toStdString();
  EXPECT_TRUE(o.outcome.contains("SALI")) << o.outcome.toStdString();
  EXPECT_FALSE(r.allApplied());
  ASSERT_EQ(o.rows.size(), 2);
  EXPECT_EQ(o.rows[0].outcome, "Korttia ei löydy!");
  EXPECT_EQ(o.saldo, 4000);
  EXPECT_EQ(left("UIMA"), 13);
  EXPECT_EQ(count("KOSEU"), 1);
  EXPECT_EQ(count("VIITESHR"), 1);  // only the row that renewed
  Row hi = *Table(*db_, "VIITESHI").findKey("ViiteNo;ArkistoTunnus", {ref_, o.payment.archive});
  EXPECT_EQ(cardrules::toCents(hi.toDouble("Saldo")), 4000);
  EXPECT_TRUE(reports::PlainText(RunReport(*db_, r)).contains("jäi saldoon 1"))
      << reports::PlainText(RunReport(*db_, r)).toStdString();
  EXPECT_EQ(LatestRun(*db_).payments.value(0).kind, Kind::LeftInSaldo);
  // Run again: applied before, its money still shown in Saldo.
  const RunResult again = run({{ref_, 10000}});
  EXPECT_EQ(again.payments.value(0).kind, Kind::AlreadyApplied);
  EXPECT_EQ(again.payments.value(0).saldo, 4000);
  EXPECT_EQ(left("UIMA"), 13);
}

// Odd references in one file: a card without a holder, a reference whose card
// has gone, a place without a name, the same reference twice (two payments and
// one payment listed twice). The outcomes and what was written.
TEST_P(BankTest, OddReferencesInOneFile) {
  add("KORTTI",
      {{"KorttiNro", "1234000000005678"}, {"KorttiLyh", "1/5678"}, {"AsNo", storedNumber("A-7")}});  // no holder row
  add("KORTTIPA", {{"KorttiLyh", "1/5678"}, {"Paikka", "KUMMA"}, {"Tyyppi", 2}, {"KayntiLkm", 1}, {"AikaRyhma", "KAIKK"}});
  const QString noHolder = referenceNumber("10", "A-1234", ++running_);
  add("VIITES", {{"ViiteNo", noHolder}, {"KorttiLyh", "1/5678"}, {"Asno", storedNumber("A-9")}});
  add("VIITESRI", {{"ViiteNo", noHolder}, {"RiviNo", 1}, {"Paikka", "KUMMA"}, {"Maara", 5}, {"Hinta", 10.0}});
  const QString cardGone = referenceNumber("10", "A-1234", ++running_);
  add("VIITES", {{"ViiteNo", cardGone}, {"KorttiLyh", "1/9999"}, {"Asno", storedNumber("A-8")}});
  add("VIITESRI", {{"ViiteNo", cardGone}, {"RiviNo", 1}, {"Paikka", "SALI"}, {"Maara", 1}, {"Hinta", 5.0}});
  Record twice{ref_, 10000};
  twice.archive = "2603140001A00002";
  const RunResult r = run({{noHolder, 1000}, {cardGone, 500}, {ref_, 10000}, twice, twice});
  ASSERT_EQ(r.payments.size(), 4);  // the record listed twice is one payment

  // The card's owner has no customer row: the card's number, no name; renewed.
  const PaymentOutcome &orphan = r.payments[0];
  EXPECT_EQ(orphan.kind, Kind::Applied);
  EXPECT_EQ(orphan.customerNo.trimmed(), "A-7");
  EXPECT_EQ(orphan.customerName, "");
  ASSERT_EQ(orphan.rows.size(), 1);
  EXPECT_EQ(orphan.rows[0].placeName, "");  // the place has no name row
  EXPECT_EQ(Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1/5678", "KUMMA"})->toInt("KayntiLkm"), 6);
  const QList<Row> logged = Table(*db_, "KOSEU").rowsWithKey("KorttiLyh", {"1/5678"});
  ASSERT_EQ(logged.size(), 1);
  EXPECT_EQ(logged[0].text("AsNo").trimmed(), "A-7");

  // The reference's card has gone: nothing renewed, the money in Saldo.
  const PaymentOutcome &gone = r.payments[1];
  EXPECT_EQ(gone.kind, Kind::LeftInSaldo);
  EXPECT_EQ(gone.customerNo, "");
  EXPECT_EQ(gone.saldo, 500);
  ASSERT_EQ(gone.rows.size(), 1);
  EXPECT_EQ(gone.rows[0].placeName, "Kuntosali");

  // The same reference paid twice: renewed twice, each payment its own history.
  for (int i : {2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.payments[i].kind, Kind::Applied);
    EXPECT_EQ(r.payments[i].customerName, "Aalto Anna");
    EXPECT_EQ(r.payments[i].rows.size(), 2);
  }
  EXPECT_EQ(place("SALI").date("VoimAsti"), QDate(2026, 5, 31));
  EXPECT_EQ(left("UIMA"), 23);
  EXPECT_EQ(count("VIITESHI"), 4);
  EXPECT_EQ(count("VIITESHR"), 5);
  EXPECT_EQ(count("KOSEU"), 5);
}

// A database made before the history had its unique key gets it at the next run.
TEST_P(BankTest, MakesTheMissingUniqueKeyOfTheHistory) {
  const IndexDef *ix = findTable("VIITESHI")->index("ViiteNo;ArkistoTunnus");
  db_->executeDirect("DROP INDEX " + ix->sqlName);
  ASSERT_FALSE(db_->schemaProblems().isEmpty());
  const RunResult r = run({{ref_, 10000}});
  EXPECT_TRUE(r.notes.isEmpty());
  EXPECT_TRUE(db_->schemaProblems().isEmpty()) << db_->schemaProblems().join("\n").toStdString();
  Table hi(*db_, "VIITESHI");
  // A second row for the same payment must be refused by the database itself, whatever the run
  // checks.
  Row dup = hi.newRow();
  dup.set("ViiteNo", ref_).set("ArkistoTunnus", r.payments[0].payment.archive);
  EXPECT_THROW(hi.append(dup), DbError);
}

// Old rows that break the key keep it from being made: the run says so and
// still applies each payment once.
TEST_P(BankTest, OldDuplicatesKeepTheKeyAwayButNotTheCheck) {
  const IndexDef *ix = findTable("VIITESHI")->index("ViiteNo;ArkistoTunnus");
  db_->executeDirect("DROP INDEX " + ix->sqlName);
  // Two rows with the same key make a unique index impossible. Their archive id differs from that
  // of the payment, which is therefore still new.
  for (int i = 0; i < 2; ++i) add("VIITESHI", {{"ViiteNo", ref_}, {"ArkistoTunnus", "OLD"}, {"Summa", 1.0}});
  const RunResult r = run({{ref_, 10000}});
  ASSERT_FALSE(r.notes.isEmpty());
  EXPECT_TRUE(r.notes[0].startsWith("Maksuhistorian")) << r.notes[0].toStdString();
  EXPECT_EQ(r.count(Kind::Applied), 1);
  EXPECT_EQ(run({{ref_, 10000}}).count(Kind::AlreadyApplied), 1);
  EXPECT_EQ(left("UIMA"), 13);
  EXPECT_TRUE(reports::PlainText(RunReport(*db_, r)).contains("Maksuhistorian"));
}

// The file as a whole: what is no payment file, or one cut short or
// mangled, is refused whole; other line ends and a byte-order mark are read.
TEST(PaymentFileTest, ChecksTheFileAsAWhole) {
  Record a{QStringLiteral("10000000000000000016"), 10000}, b{QStringLiteral("10000000000000000016"), 2550};
  b.archive = QStringLiteral("B");
  const QByteArray header = QByteArray(1, '0') + QByteArray(89, '0');
  const QList<QByteArray> both{a.line(), b.line()};
  QByteArray wrongCount = fileOf(both), wrongSum = fileOf(both);
  wrongCount.replace(totalOf(both), totalOf({a.line()}));
  wrongSum.replace(totalOf(both), "9000002" + QByteArray::number(12551).rightJustified(11, '0') + QByteArray(72, '0'));
  QByteArray badAmount = b.line();
  badAmount.replace(80, 3, "1O0");
  const QByteArray crlf = "\r\n";
  struct Case {
    const char *what;
    QByteArray bytes;
    int payments;       // read and to be applied
    const char *error;  // part of the refusal, empty when read
    int refused = 0;    // records refused on their own
  };
  const QList<Case> cases = {
      {"CR LF", fileOf(both), 2, ""},
      {"LF only", fileOf(both, "\n"), 2, ""},
      {"CR only", fileOf(both, "\r"), 2, ""},
      {"byte-order mark before the batch record", "\xEF\xBB\xBF" + fileOf(both), 2, ""},
      {"byte-order mark before a payment, no batch record", "\xEF\xBB\xBF" + a.line() + "\r\n" + b.line(), 2, ""},
      {"payments without batch and total records", a.line() + "\n" + b.line() + "\n", 2, ""},
      {"an empty file", "", 0, "ei ole viitesiirtoaineisto"},
      {"a system text file", "root:x:0:0:root:/root:/bin/bash\nGNU GENERAL PUBLIC LICENSE\n", 0,
       "ei ole viitesiirtoaineisto"},
      {"cut at a line boundary", header + "\r\n" + a.line() + "\r\n", 0, "summatietue puuttuu"},
      {"a count that does not match", wrongCount, 0, "ei täsmää"},
      {"a sum that does not match", wrongSum, 0, "ei täsmää"},
      {"an unreadable total", header + "\n" + a.line() + "\n9xyz\n", 0, "ei ole luettavissa"},
      {"payments after the total", header + crlf + a.line() + crlf + totalOf({a.line()}) + crlf + b.line() + crlf, 0,
       "summatietueen (rivi 3) jälkeen"},
      {"a first batch without its total", header + crlf + a.line() + crlf + fileOf({b.line()}), 0,
       "edellisen erän summatietue puuttuu"},
      {"payments without a batch record before one", a.line() + crlf + fileOf({b.line()}), 0,
       "edellisen erän summatietue puuttuu"},
      {"a total that lies without a batch record", a.line() + crlf + b.line() + crlf + totalOf({a.line()}) + crlf, 0,
       "ei täsmää"},
      {"two records on one line, the bank's total", header + crlf + a.line() + b.line() + crlf + totalOf(both) + crlf, 0,
       "ei täsmää", 1},
      {"two records on one line, no total", a.line() + b.line() + crlf, 0, "", 1},
      {"a record of ten megabytes", a.line() + QByteArray(10 << 20, ' ') + crlf + b.line(), 1, "", 1},
      {"an unreadable amount and a total that lies",
       header + crlf + a.line() + crlf + badAmount + crlf + "9000002" + QByteArray::number(10001).rightJustified(11, '0') +
           QByteArray(72, '0') + crlf,
       0, "ei täsmää", 1},
      {"a batch record of the wrong length", QByteArray(91, '0') + crlf + a.line() + crlf + totalOf({a.line()}), 0,
       "Erätietue (rivi 1) ei ole luettavissa"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const PaymentFile f = ParsePaymentFile(c.bytes);
    EXPECT_EQ(f.payments.size(), c.payments);
    EXPECT_EQ(f.refused.size(), c.refused);
    for (const RefusedRecord &x : f.refused)
      EXPECT_TRUE(x.reason.contains("liian pitkä") || x.reason.contains("ei ole numeerinen")) << x.reason.toStdString();
    if (*c.error) {
      EXPECT_TRUE(f.error.contains(QString::fromUtf8(c.error))) << f.error.toStdString();
    } else if (c.refused == 0) {
      EXPECT_TRUE(f.error.isEmpty()) << f.error.toStdString();
      ASSERT_EQ(f.payments.size(), 2);
      EXPECT_EQ(f.payments[1].amount, 2550);
      EXPECT_EQ(f.payments[1].archive, "B");
    }
  }
}

PORVALI_DB_ENGINES(BankTest);

// The command line on a SQLite home folder: exit codes and the report.
class BankCommandTest : public BankTest {
 protected:
  void SetUp() override {
    BankTest::SetUp();
    if (IsSkipped()) return;
    Clock::reset();  // the tool runs on today's date
    // The ini file points the tool at the fixture's own data folder, so what the tool writes can
    // be checked through db_.
    QFile ini(home_.filePath("Porvali.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[DataBase]\nAlias=TESTI\nDataDir=%1\n").arg(dir_.path()).toUtf8());
  }
  // Gives the exit code, or -1 when the tool does not end within 60 seconds; out is then left as
  // it was. Both output streams are joined, so a message is found in either.
  int tool(const QStringList &args, QString *out) {
    QProcess p;
    p.start(PORVALI_ADMIN_TOOL, QStringList{"--home", home_.path()} + args);
    if (!p.waitForFinished(60000)) return -1;
    *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  }
  // The name is the same each time, so a later call overwrites the file of an earlier one.
  QString writeFile(const QList<QByteArray> &lines) {
    const QString path = home_.filePath("viitteet.txt");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(fileOf(lines));
    return path;
  }
  QTemporaryDir home_;
};

TEST_P(BankCommandTest, AppliesTheFileAndSaysWhatItDid) {
  const QString file = writeFile({Record{ref_, 10000}.line()});
  const QString pdf = home_.filePath("purku.pdf");
  QString out;
  EXPECT_EQ(tool({"bank", "apply", file, "--report", pdf, "--user", "yöajo"}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Viitesiirron purku")) << out.toStdString();
  EXPECT_TRUE(out.contains(ref_));
  EXPECT_TRUE(QFile(pdf).size() > 0);
  EXPECT_EQ(left("UIMA"), 13);
  EXPECT_EQ(Table(*db_, "KOSEU").range("Pvm;Aika", {}, {}).first().text("Tunnus"), "yöajo");

  EXPECT_EQ(tool({"bank", "apply", file}, &out), 0) << out.toStdString();  // already applied is no failure
  EXPECT_TRUE(out.contains("Viite on jo käsitelty"));

  Record broken{ref_, 10000};
  broken.archive = "OTHER";
  QByteArray bad = broken.line();
  bad[80] = 'x';
  const QString badFile = writeFile({bad});
  EXPECT_EQ(tool({"bank", "apply", badFile}, &out), 1);
  EXPECT_TRUE(out.contains("Rivi 2")) << out.toStdString();
  const QString notPayments = home_.filePath("passwd.txt");
  QFile text(notPayments);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("root:x:0:0:root:/root:/bin/bash\n");
  text.close();
  EXPECT_EQ(tool({"bank", "apply", notPayments}, &out), 1);
  EXPECT_TRUE(out.contains("ei ole viitesiirtoaineisto")) << out.toStdString();
  EXPECT_EQ(tool({"bank", "apply", home_.filePath("puuttuu.txt")}, &out), 1);
  EXPECT_TRUE(out.contains("Määriteltyä viitetiedostoa ei ole!"));
  EXPECT_EQ(tool({"bank", "apply", file, "--bogus", "x"}, &out), 2);
  EXPECT_EQ(left("UIMA"), 13);
}

// The tool finds its database through the home folder's settings: a SQLite file here.
INSTANTIATE_TEST_SUITE_P(Sqlite, BankCommandTest, ::testing::Values(Engine::Com), engineName);

}  // namespace
