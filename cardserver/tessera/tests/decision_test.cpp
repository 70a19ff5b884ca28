// The card decision on a real database: each case sets up the rows it needs,
// shows a card at sub-station B of server 01 and checks the answer and the
// rows written.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "clock.h"
#include "database.h"
#include "busmessage.h"
#include "dbfixture.h"
#include "nuntiocore.h"
#include "param.h"
#include "stationframe.h"
#include "table.h"
#include "tesseracore.h"
#include "testsupport.h"
#include "values.h"

using namespace porvali;
using porvali::db::Row;
using porvali::db::Table;
using porvali::test::waitFor;

namespace {

const QDateTime kWednesday(QDate(2026, 12, 16), QTime(10, 0, 0));

struct Decisions : db::test::DbTest {
  QTemporaryDir logDir;
  std::unique_ptr<TesseraCore> core;
  int decided = 0;
  quint16 busPort = 0;                                 // set: the card server joins the message server on this port
  QString commandSenders;                              // [MessageSrv] CommandSenders
  QString cardSenders = "Pontex1, Digito02, TEMPRA1";  // [MessageSrv] CardSenders, besides Digito01
  bool saveData = false;                               // [Internet] SaveData
  bool lcdBalance = false;                             // [Defaults] LcdDisplaySaldo
  QStringList lines;                                   // the log lines of the card being shown
  QString soundDir;                                    // set: [Sound] SoundCard on, wave files here

  void SetUp() override {
    db::test::DbTest::SetUp();
    if (IsSkipped()) return;
    Clock::setFixed(kWednesday);
    put("PANIMI", {{"Koodi", "SALI"}, {"Selite", "Kuntosali"}, {"Tuote", "KERTA"}});
    put("PANIMI", {{"Koodi", "ALLAS"}, {"Selite", "Uimahalli"}});
    put("AIKARYH", {{"AikaRyhma", "AINA"}, {"PvNro", "0"}, {"AlkuAika", QTime(0, 0)}, {"LoppuAika", QTime(23, 59, 59)}});
    put("KASTUOTE", {{"TKoodi", "KERTA"}, {"TNimi", "Kertamaksu"}, {"THinta", 10.0}, {"TYriOsallistuu", 1}});
    node("01B", "SALI");
    customer("1001", "Maija Mehiläinen", 0.0);
  }
  void TearDown() override {
    core.reset();
    Clock::reset();
    db::test::DbTest::TearDown();
  }

  Row put(const char *table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, QString::fromLatin1(table));
    Row r = t.newRow();
    for (const auto &[field, value] : values) r.set(field, value);
    t.append(r);
    return r;
  }
  void node(const QString &key, const QString &place, int options = 0, int reentry = 10) {
    put("NODE", {{"Node", key},
                 {"Paikka", place},
                 {"VetoAika", 3},
                 {"Beep", true},
                 {"UusintaAika", reentry},
                 {"Toiminto", options},
                 {"Toiminto2", 2},
                 {"LisaaMaara", 10}});
  }
  void customer(const QString &no, const QString &name, double balance, const QVariant &share = {}) {
    put("ASIAKAS",
        {{"AsNo", db::storedNumber(no)}, {"AsNimi", name}, {"Laskutettu", balance}, {"LaskutettuEdVuosi", share}});
  }
  // A card read as "1234" + last4: short number "1234/" + last4.
  void card(const QString &last4, const QString &holder = "1001", const QString &company = {}, const QString &pin = {},
            const QString &storedNumber = {}) {
    put("KORTTI", {{"KorttiNro", storedNumber.isEmpty() ? "00000000" + QString("1234") + last4 : storedNumber},
                   {"KorttiLyh", "1234/" + last4},
                   {"AsNo", db::storedNumber(holder)},
                   {"YrNo", company.isEmpty() ? QVariant() : QVariant(db::storedNumber(company))},
                   {"PinKoodi", pin}});
  }
  void right(const QString &last4, const QString &place, int type, const QDate &from = {}, const QDate &to = {},
             int bought = 0, int used = 0, const QString &group = "AINA", int reentry = -1) {
    const auto date = [](const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(); };
    put("KORTTIPA", {{"KorttiLyh", "1234/" + last4},
                     {"Paikka", place},
                     {"Tyyppi", type},
                     {"VoimAlkaen", date(from)},
                     {"VoimAsti", date(to)},
                     {"KayntiLkm", bought},
                     {"KaytyLkm", used},
                     {"AikaRyhma", group},
                     {"UusintaAika", reentry}});
  }
  void start() {
    TesseraSettings s;
    s.serverNo = "01";
    s.database = settings_;
    s.logDir = logDir.path();
    s.cardNumbers.companyNumber = "1234";
    s.internetSaveData = saveData;
    s.lcdDisplaySaldo = lcdBalance;
    s.soundCard = !soundDir.isEmpty();
    s.soundDir = soundDir;
    if (busPort) {
      s.busUse = true;
      s.busPort = busPort;
    }
    s.commandSenders.add(commandSenders);
    s.cardSenders.add(cardSenders);
    core = std::make_unique<TesseraCore>(s, WireCodec::defaultPassPhrase());
    core->logLines().visible = true;
    QObject::connect(core.get(), &TesseraCore::cardDecided, [this] { ++decided; });
    QObject::connect(&core.get()->logLines(), &LogWindowLines::lineAdded, [this](const QString &l) { lines << l; });
    ASSERT_TRUE(core->start()) << core->startError().toStdString();
  }
  // Shows the card at sub-station B; returns the answer body.
  QString show(const QString &last4, QChar seq = '1', const QString &fields = {}, QChar node = 'B') {
    if (!core) start();
    CardFrameSpec spec;
    spec.node = node;
    spec.sequence = seq;
    spec.type = 'D';
    spec.trackDigits = "1234" + last4;
    spec.fields = fields;
    const int before = decided;
    lines.clear();
    core->enqueueCard(BuildCardFrame(spec));
    EXPECT_TRUE(waitFor([&] { return decided > before; }));
    const QStringList memo = core->logLines().lines();
    for (int i = memo.size() - 1; i >= 0; --i) {
      const int at = memo[i].indexOf("Vastaus=");
      if (at >= 0) {
        const QString frame = memo[i].mid(at + 8);
        return frame.mid(5, frame.indexOf('#') - 5);  // "%" + to + from + seq + type
      }
    }
    return "<none>";
  }
  std::optional<Row> rightRow(const QString &last4, const QString &place) {
    return Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/" + last4, place});
  }
  qint64 visits() { return Table(*db_, "TILASTO").count(); }
  // The refusal code of the last shown card ("Kortti … virhe: N, …"), 0 when accepted.
  int lastCode() const {
    static const QRegularExpression refusal("Kortti \\S+ virhe: (\\d+),");
    for (const QString &l : lines)
      if (const auto m = refusal.match(l); m.hasMatch()) return m.captured(1).toInt();
    return 0;
  }
  bool logged(const QString &text) { return core->logLines().lines().join('\n').contains(text); }
};

}  // namespace

TEST_P(Decisions, CardLookup) {
  card("0001");
  card("0002", "1001", {}, {}, "A-placeholder");
  card("0003", "1001", {}, {}, "9999999999999999");
  right("0002", "SALI", 1, kWednesday.date().addDays(-1), kWednesday.date().addDays(30));
  EXPECT_EQ(show("0009"), "ABNV");   // unknown: 1
  EXPECT_EQ(show("0001"), "ABN2V");  // no right at the place: 2
  EXPECT_TRUE(logged("Kortti 0000000012340001 virhe: 2, Paikkatietoa ei löydy kortilta."));
  EXPECT_EQ(show("0003"), "ABNV");
  EXPECT_TRUE(logged("virhe: 5, Kortin numero ei täsmää."));
  EXPECT_EQ(show("0002"), "A3BY2*");  // the placeholder takes the number read
  EXPECT_EQ(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0002"})->text("KorttiNro"), "0000000012340002");
  EXPECT_EQ(db::ReadParamStr(*db_, "LastCard"), "1234/0002~0000000012340002~SALI");
}

// A placeholder takes the number of the first card it lets in: a card refused
// on it changes nothing, so the card sold still opens; a card of another
// company opens it but does not take it over.
TEST_P(Decisions, APlaceholderIsFilledOnlyByAnAcceptedReadOfTheSitesCard) {
  node("01C", "ALLAS");
  card("0084", "1001", {}, {}, "A0084");
  right("0084", "SALI", 1, kWednesday.date().addDays(-1), kWednesday.date().addDays(30));
  const auto stored = [&](const QString &shortNumber) {
    return Table(*db_, "KORTTI").findKey("KorttiLyh", {shortNumber})->text("KorttiNro");
  };
  EXPECT_EQ(show("222212340084", '1', {}, 'C'), "ABN2V");  // 1234222212340084: no right at ALLAS
  EXPECT_EQ(lastCode(), 2);
  EXPECT_EQ(stored("1234/0084"), "A0084");
  EXPECT_EQ(show("0084", '2'), "A3BY2*");  // the card sold
  EXPECT_EQ(stored("1234/0084"), "0000000012340084");
  EXPECT_EQ(show("222212340084", '3'), "ABNV");
  EXPECT_EQ(lastCode(), 5);

  put("KORTTI", {{"KorttiNro", "A5555/0085"}, {"KorttiLyh", "5555/0085"}, {"AsNo", db::storedNumber("1001")}});
  put("KORTTIPA", {{"KorttiLyh", "5555/0085"},
                   {"Paikka", "SALI"},
                   {"Tyyppi", 1},
                   {"VoimAlkaen", kWednesday.date()},
                   {"VoimAsti", kWednesday.date()},
                   {"AikaRyhma", "AINA"},
                   {"UusintaAika", -1}});
  EXPECT_EQ(show("111155550085", '4'), "A3BY2*");
  EXPECT_EQ(stored("5555/0085"), "A5555/0085");
}

TEST_P(Decisions, PeriodCardRecordsTheVisit) {
  card("0001");
  right("0001", "SALI", 1, kWednesday.date().addDays(-10), kWednesday.date().addDays(10));
  EXPECT_EQ(show("0001", '4'), "A3BY2*");
  auto r = rightRow("0001", "SALI");
  EXPECT_EQ(r->date("KayPvm"), kWednesday.date());
  EXPECT_EQ(r->time("KayAika"), kWednesday.time());
  EXPECT_EQ(r->text("MsgNro"), "4");
  EXPECT_EQ(r->toInt("KaytyLkm"), 1);
  ASSERT_EQ(visits(), 1);
  Row v = Table(*db_, "TILASTO").range("TapPvm;TapAika", {}, {}).first();
  EXPECT_EQ(v.text("TapPaikka"), "SALI");
  EXPECT_EQ(v.text("TapKortti"), "0000000012340001");
  EXPECT_EQ(v.text("TapAsiNro"), db::storedNumber("1001"));
  EXPECT_EQ(v.text("TapNode"), "01B");
  EXPECT_EQ(v.toInt("TapTyyppi"), 1);
  EXPECT_EQ(v.toInt("TapVara"), 1);
}

TEST_P(Decisions, TypeRules) {
  const QDate today = kWednesday.date();
  struct Case {
    const char *last4;
    int type;
    QDate from, to;
    int bought, used;
    QString fields;
    QString body;
    int code;
  };
  const Case cases[] = {
      {"0010", 0, {}, {}, 0, 0, {}, "ABY2V", 4},
      {"0011", 1, today.addDays(-30), today.addDays(-1), 0, 0, {}, "ABY2V", 7},    // expired
      {"0012", 1, {}, {}, 0, 0, {}, "ABY2V", 7},                                   // no dates: never valid
      {"0018", 1, {}, today.addDays(5), 0, 0, {}, "A3BY2*", 0},                    // no start: valid until the end
      {"0019", 1, today.addDays(-5), {}, 0, 0, {}, "ABY2V", 7},                    // no end: never valid
      {"0013", 1, today, today, 0, 0, CardFieldText('P', "SALI*3"), "ABY2V", 18},  // 3 persons, no company
      {"0014", 2, {}, {}, 10, 10, {}, "ABY2V", 9},                                 // used up
      {"0015", 2, {}, {}, 10, 8, CardFieldText('P', "SALI*3"), "ABY2V", 9},        // 2 left, 3 wanted
      {"0016", 2, today.addDays(1), today.addDays(5), 10, 0, {}, "ABY2V", 8},      // not yet valid
      {"0017", 2, {}, {}, 5, 3, CardFieldText('P', "SALI*2"), "A3BY2*", 0},
  };
  for (const auto &c : cases) {
    card(c.last4);
    right(c.last4, "SALI", c.type, c.from, c.to, c.bought, c.used);
    EXPECT_EQ(show(c.last4, '1', c.fields), c.body) << c.last4;
    EXPECT_EQ(lastCode(), c.code) << c.last4;
  }
  EXPECT_EQ(rightRow("0017", "SALI")->toInt("KaytyLkm"), 5);  // quantity 2 counted
  ASSERT_EQ(visits(), 2);
  const QList<Row> rows = Table(*db_, "TILASTO").range("TapPvm;TapAika", {}, {});
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const Row &r) { return r.toInt("TapVara") == 2; }), 1);
}

TEST_P(Decisions, RepeatedFrameAndReentryWindow) {
  card("0001");
  right("0001", "SALI", 1, kWednesday.date().addDays(-1), kWednesday.date().addDays(1));
  EXPECT_EQ(show("0001", '1'), "A3BY2*");
  EXPECT_EQ(show("0001", '1'), "A3BY2*");  // the same frame again: not counted
  EXPECT_EQ(visits(), 1);
  Clock::advance(8000);
  EXPECT_EQ(show("0001", '2'), "A3BY2*");  // within the window of 10 s: not counted
  EXPECT_EQ(visits(), 1);
  EXPECT_TRUE(logged("Kortin uusinta 8 <= 10 10:00:00<=10:00:08"));
  Clock::advance(3000);
  EXPECT_EQ(show("0001", '3'), "A3BY2*");  // 11 s after the visit: a new one
  EXPECT_EQ(visits(), 2);
}

// A frame counts as sent again only from the node of the last visit, with its
// sequence character, a few seconds after it; otherwise a used-up count right
// stays refused. The right's re-entry window is 0, so only the repeat rule can
// let the second read in.
TEST_P(Decisions, RepeatedFrameOnlyFromTheSameNodeAtOnce) {
  node("01C", "SALI");
  struct Case {
    const char *last4;
    int seconds;
    QChar node, seq;
    bool passes;
  };
  const Case cases[] = {
      {"0021", 2, 'B', '1', true},
      {"0022", kRepeatedFrameSeconds, 'B', '1', true},
      {"0023", kRepeatedFrameSeconds + 1, 'B', '1', false},
      {"0024", 240, 'B', '1', false},  // the sequence came round again minutes later
      {"0025", 2, 'C', '1', false},    // another door of the same place
      {"0026", 2, 'B', '2', false},    // another frame
  };
  for (const Case &c : cases) {
    card(c.last4);
    right(c.last4, "SALI", 2, {}, {}, 1, 0, "AINA", 0);
    EXPECT_EQ(show(c.last4, '1'), "A3BY2*") << c.last4;  // uses the only visit
    Clock::advance(c.seconds * 1000);
    EXPECT_EQ(show(c.last4, c.seq, {}, c.node), c.passes ? "A3BY2*" : "ABY2V") << c.last4;
    EXPECT_EQ(lastCode(), c.passes ? 0 : 9) << c.last4;
    EXPECT_EQ(rightRow(c.last4, "SALI")->toInt("KaytyLkm"), 1) << c.last4;
  }
  EXPECT_EQ(visits(), 6);
}

TEST_P(Decisions, TimeGroups) {
  put("AIKARYH", {{"AikaRyhma", "TIIST"}, {"PvNro", "2"}, {"AlkuAika", QTime(8, 0)}, {"LoppuAika", QTime(20, 0)}});
  put("AIKARYH", {{"AikaRyhma", "AAMU"}, {"PvNro", "3"}, {"AlkuAika", QTime(6, 0)}, {"LoppuAika", QTime(9, 0)}});
  put("AIKARYH", {{"AikaRyhma", "AAMU"}, {"PvNro", "0"}, {"AlkuAika", QTime(0, 0)}, {"LoppuAika", QTime(23, 0)}});
  card("0001");
  card("0002");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date(), 0, 0, "TIIST");
  right("0002", "SALI", 1, kWednesday.date(), kWednesday.date(), 0, 0, "AAMU");
  EXPECT_EQ(show("0001"), "ABY2V");  // Tuesday only, today is Wednesday: day 3 and day 0 have no rows
  EXPECT_EQ(show("0002"), "ABY2V");  // day 3 has rows that do not hold 10:00; day 0 is not tried
  EXPECT_TRUE(logged("Aika=10:00:00 -> 06:00:00 - 09:00:00"));

  // The sub-station's own hours: a time group named after the node key.
  put("AIKARYH", {{"AikaRyhma", "01B"}, {"PvNro", "3"}, {"AlkuAika", QTime(12, 0)}, {"LoppuAika", QTime(13, 0)}});
  card("0003");
  right("0003", "SALI", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0003"), "ABY2V");
  EXPECT_TRUE(logged("Ala-asemakohtainen rajoitus voimassa..."));
}

TEST_P(Decisions, DailyLimitAndMinimumInterval) {
  db::WriteParamInt(*db_, "KausiVrk", 3);
  db::WriteParamInt(*db_, "KAikaRaja", 60);
  card("0001");
  put("PANIMI", {{"Koodi", "TENN"}, {"Selite", "Tennis"}});
  node("01C", "TENN");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date());
  right("0001", "TENN", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0001", '1'), "A3BY2*");
  Clock::advance(59 * 60 * 1000);
  EXPECT_EQ(show("0001", '2'), "ABY2V");  // 59 minutes after the last visit here
  EXPECT_EQ(lastCode(), 17);
  EXPECT_TRUE(logged("Kortin aikaraja estää käynnin 59 <= 60"));
  EXPECT_EQ(show("0001", '3', {}, 'C'), "A3BY2*");  // another place: its own last visit
  Clock::advance(60 * 1000);
  EXPECT_EQ(show("0001", '4'), "A3BY2*");  // 60 minutes: the interval passes (third visit today)
  Clock::advance(61 * 60 * 1000);
  EXPECT_EQ(show("0001", '5'), "ABY2V");  // the fourth visit of the day
  EXPECT_EQ(lastCode(), 10);
  EXPECT_EQ(visits(), 3);
}

TEST_P(Decisions, BalanceCards) {
  customer("2001", "Kalle Kuntoilija", 10.0);
  customer("2002", "Pekka Pienituloinen", 9.99);
  customer("3001", "Yritys Oy", 0.0, 40.0);  // the company's share: 40 %
  customer("2003", "Tiina Työntekijä", 5.0);
  card("0001", "2001");
  card("0002", "2002");
  card("0003", "2003", "3001");
  for (const char *c : {"0001", "0002", "0003"}) right(c, "SALI", 3);
  EXPECT_EQ(show("0001"), "A3BY2*");
  Clock::advance(20000);                  // past the re-entry window
  EXPECT_EQ(show("0001", '2'), "ABY2V");  // the balance is used up: 25
  EXPECT_EQ(lastCode(), 25);
  EXPECT_EQ(show("0002"), "ABY2V");  // 9.99 does not pay 10.00
  EXPECT_EQ(lastCode(), 25);
  EXPECT_EQ(show("0003"), "A3BY2*");  // pays 4.00 of 10.00
  auto balance = [&](const char *no) {
    return Table(*db_, "ASIAKAS").findKey("AsNo", {db::storedNumber(no)})->toDouble("Laskutettu");
  };
  EXPECT_DOUBLE_EQ(balance("2001"), 0.0);
  EXPECT_DOUBLE_EQ(balance("2002"), 9.99);
  EXPECT_DOUBLE_EQ(balance("2003"), 1.0);
  EXPECT_DOUBLE_EQ(balance("3001"), 0.0);
  Row last = Table(*db_, "TILASTO").rowsWithKey("TapAsiNro;TapPvm;TapAika", {db::storedNumber("2003")}).first();
  EXPECT_DOUBLE_EQ(last.toDouble("TapAsiSum"), 4.0);
  EXPECT_DOUBLE_EQ(last.toDouble("TapYriSum"), 6.0);
}

// A type-E frame that names no sensor is no motion event: it is decided as a
// card frame (with no card in it: code 1).
TEST_P(Decisions, ATypeEFrameWithoutASensorIsNoMotion) {
  start();
  const int before = decided;
  core->enqueueCard(BuildMotionFrame('0', 'B', '5', ""));
  ASSERT_TRUE(waitFor([&] { return decided > before; }));
  EXPECT_TRUE(logged(QString::fromUtf8("virhe: 1, Kortin tietoja ei löydy.")));
  EXPECT_FALSE(logged("Liiketunnistin"));
}

// A balance right priced and refused at one place leaves nothing behind for
// the period right that lets the card in at the next place: not on the
// statistics row, its web copy or the receipt. Both ways of trying a second
// place: a second node row, and a parallel place.
TEST_P(Decisions, ARefusedBalancePriceStaysOffTheVisitThatPasses) {
  saveData = true;
  customer("3001", "Yritys Oy", 0.0, 40.0);  // the company's share: 40 %; the holder's balance is 0
  put("PANIMI", {{"Koodi", "TENN"}, {"Selite", "Tennis"}});
  put("LIPPUPR", {{"LippuNode", "01P"}, {"Node", "01P"}, {"Toiminto", 2}, {"RiviVali", 1}, {"TyhjaTilaLopussa", 5}});
  node("01K", "SALI", 2048);  // rows in place order: the balance place SALI first, then TENN
  node("01K", "TENN", 2048);
  node("01L", "SALI", 2048 | 32);  // SALI, then the parallel place TENN
  put("NODEPA", {{"Node", "01L"}, {"Paikka", "TENN"}});
  db_->execute("UPDATE NODE SET KuittiNode = ? WHERE Node IN ('01K', '01L')", {"01P"});
  card("0001", "1001", "3001");
  right("0001", "SALI", 3);
  right("0001", "TENN", 1, kWednesday.date(), kWednesday.date());
  start();

  const struct {
    QChar door;
    QChar seq;
  } doors[] = {{'K', '1'}, {'L', '2'}};
  for (const auto &d : doors) {
    Clock::advance(60000);
    EXPECT_EQ(show("0001", d.seq, {}, d.door), "A3BY2*") << d.door.toLatin1();
    ASSERT_TRUE(waitFor([&] { return core->ticketQueue().isEmpty(); }));
    const QString memo = lines.join('\n');                                         // this card's lines, its receipt included
    EXPECT_TRUE(memo.contains("AsHinta=4.00 YrHinta=6.00")) << d.door.toLatin1();  // SALI was priced, and refused
    EXPECT_TRUE(memo.contains("Vastaus=%P0AD")) << d.door.toLatin1();              // the receipt was printed ...
    for (const char *line : {"Tuote         : ", "Asiakasosuus", "Yritysosuus", "Yhteens"})
      EXPECT_FALSE(memo.contains(QString::fromLatin1(line))) << line;  // ... without product lines
  }
  for (const char *table : {"TILASTO", "ZNetTila"}) {
    const QList<Row> rows = Table(*db_, table).range("TapPvm;TapAika", {}, {});
    ASSERT_EQ(rows.size(), 2) << table;
    for (const Row &v : rows) {
      EXPECT_EQ(v.toInt("TapTyyppi"), 1) << table;
      EXPECT_DOUBLE_EQ(v.toDouble("TapAsiSum"), 0.0) << table;
      EXPECT_DOUBLE_EQ(v.toDouble("TapYriSum"), 0.0) << table;
    }
  }
  EXPECT_DOUBLE_EQ(Table(*db_, "ASIAKAS").findKey("AsNo", {db::storedNumber("1001")})->toDouble("Laskutettu"), 0.0);
}

// The balance on a 2x40 display uses the decimal separator of the receipts
// (the system's: a comma on a Finnish system).
TEST_P(Decisions, BalanceOnTheDisplayUsesTheReceiptsDecimalSeparator) {
  struct FinnishLocale {
    QLocale saved;
    FinnishLocale() { QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland)); }
    ~FinnishLocale() { QLocale::setDefault(saved); }
  } finnish;
  lcdBalance = true;
  customer("2001", "Kalle Kuntoilija", 16.5);
  node("01K", "SALI", 2 | 4);  // a display of 2x40
  card("0001", "2001");
  db_->execute("UPDATE KORTTI SET NaytaSaldoLCD = ? WHERE KorttiLyh = ?", {true, "1234/0001"});
  right("0001", "SALI", 3);
  EXPECT_EQ(show("0001", '1', {}, 'K'), "A3BY2*");
  ASSERT_EQ(core->lcdQueue().size(), 1);  // sent only after LcdTimeDelay
  EXPECT_TRUE(core->lcdQueue().first().text.contains("~Saldo: 6,50 ")) << core->lcdQueue().first().text.toStdString();
}

TEST_P(Decisions, BalanceDiscountsAndMissingProduct) {
  customer("2001", "Kalle Kuntoilija", 100.0);
  card("0001", "2001");
  right("0001", "SALI", 3);
  const QDateTime from(kWednesday.date().addDays(-1), QTime(0, 0)), to(kWednesday.date().addDays(1), QTime(0, 0));
  // Wednesday's bit is 8: a rule for other days does not apply; the first matching one does.
  put("SALDOALE", {{"ID", "1"},
                   {"Tuote", "KERTA"},
                   {"VoimAlkaen", from},
                   {"VoimAsti", to},
                   {"KloAlkaen", QTime(0, 0)},
                   {"KloAsti", QTime(23, 0)},
                   {"Tyyppi", 0},
                   {"Hintakerroin", 10.0},
                   {"Paivat", 127 - 8}});
  put("SALDOALE", {{"ID", "2"},
                   {"Tuote", "KERTA"},
                   {"AsRyhma", "X"},
                   {"VoimAlkaen", from},
                   {"VoimAsti", to},
                   {"KloAlkaen", QTime(0, 0)},
                   {"KloAsti", QTime(23, 0)},
                   {"Tyyppi", 1},
                   {"AleSumma", 2.5},
                   {"Paivat", 8}});
  put("SALDOALE", {{"ID", "3"},
                   {"Tuote", "KERTA"},
                   {"AsRyhma", ""},
                   {"VoimAlkaen", from},
                   {"VoimAsti", to},
                   {"KloAlkaen", QTime(0, 0)},
                   {"KloAsti", QTime(23, 0)},
                   {"Tyyppi", 0},
                   {"Hintakerroin", 50.0},
                   {"Paivat", 8}});
  EXPECT_EQ(show("0001"), "A3BY2*");
  EXPECT_TRUE(logged("Ale=50 % Hinta=5.00"));
  EXPECT_DOUBLE_EQ(Table(*db_, "ASIAKAS").findKey("AsNo", {db::storedNumber("2001")})->toDouble("Laskutettu"), 95.0);

  // A place without a product and a node without one: 26.
  put("PANIMI", {{"Koodi", "TYHJA"}, {"Selite", "Ei tuotetta"}});
  node("01D", "TYHJA");
  right("0001", "TYHJA", 3);
  EXPECT_EQ(show("0001", '2', {}, 'D'), "ABY2V");
  EXPECT_EQ(lastCode(), 26);
}

// A multiplier discount saved with its multiplier left empty is full price, as
// the discount list prints it ("100,00 %"), not a free visit the door refuses.
// A company's share keeps its decimals.
TEST_P(Decisions, AnEmptyDiscountMultiplierIsFullPriceAndTheShareKeepsItsDecimals) {
  customer("2001", "Kalle Kuntoilija", 100.0);
  customer("3001", "Yritys Oy", 0.0, 33.33);
  card("0001", "2001", "3001");
  right("0001", "SALI", 3);
  const QDateTime from(kWednesday.date().addDays(-1), QTime(0, 0)), to(kWednesday.date().addDays(1), QTime(0, 0));
  put("SALDOALE", {{"ID", "1"},
                   {"Tuote", "KERTA"},
                   {"VoimAlkaen", from},
                   {"VoimAsti", to},
                   {"KloAlkaen", QTime(0, 0)},
                   {"KloAsti", QTime(23, 0)},
                   {"Tyyppi", 0},
                   {"Hintakerroin", QVariant()},
                   {"Paivat", 127}});
  EXPECT_EQ(show("0001"), "A3BY2*");
  EXPECT_EQ(lastCode(), 0);
  EXPECT_TRUE(logged("Ale=100 % Hinta=10.00"));
  EXPECT_DOUBLE_EQ(Table(*db_, "ASIAKAS").findKey("AsNo", {db::storedNumber("2001")})->toDouble("Laskutettu"), 96.67);
  Row visit = Table(*db_, "TILASTO").rowsWithKey("TapAsiNro;TapPvm;TapAika", {db::storedNumber("2001")}).first();
  EXPECT_DOUBLE_EQ(visit.toDouble("TapAsiSum"), 3.33);
  EXPECT_DOUBLE_EQ(visit.toDouble("TapYriSum"), 6.67);
}

TEST_P(Decisions, AddingReader) {
  node("01E", "SALI", 512);
  card("0001");
  card("0002");
  right("0001", "SALI", 2, {}, {}, 20, 18);
  right("0002", "SALI", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0001", '1', {}, 'E'), "A3BY2*");
  auto r = rightRow("0001", "SALI");
  EXPECT_EQ(r->toInt("KayntiLkm"), 30);
  EXPECT_FALSE(r->date("KayPvm").isValid());
  EXPECT_EQ(visits(), 0);
  Row h = Table(*db_, "KOSEU").range("Pvm;Aika", {}, {}).first();
  EXPECT_EQ(h.toInt("Jaljella"), 12);
  EXPECT_EQ(h.toInt("EdelJaljella"), 2);
  EXPECT_EQ(h.text("Tunnus"), "Tessera");
  EXPECT_EQ(show("0002", '1', {}, 'E'), "ABY2V");  // a period card at an adding reader: 27
  EXPECT_TRUE(logged("Määrän lisäys toimii vain määräkorteilla!"));
}

TEST_P(Decisions, PinCodes) {
  card("0001", "1001", {}, "4321");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0001", '1'), "A3BY2*");                         // no PIN keyed: no test
  EXPECT_EQ(show("0001", '2', CardFieldText('N', "")), "ABY2V");  // empty PIN keyed: "ZZ"
  EXPECT_EQ(lastCode(), 22);
  EXPECT_EQ(show("0001", '3', CardFieldText('N', "4321")), "A3BY2*");
}

TEST_P(Decisions, NodeRowsAndParallelPlaces) {
  node("01F", "ALLAS", 32);
  node("01F", "SALI", 32);
  put("NODEPA", {{"Node", "01F"}, {"Paikka", "TENN"}});
  put("NODEPA", {{"Node", "01F"}, {"Paikka", "ZEN"}});
  card("0001");
  right("0001", "ZEN", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0001", '1', {}, 'F'), "A3BY2*");
  EXPECT_TRUE(logged("Kortti ei voimassa, tutkitaan rinnakkaispaikkan ZEN tiedot..."));
  EXPECT_EQ(Table(*db_, "TILASTO").range("TapPvm;TapAika", {}, {}).first().text("TapPaikka"), "ALLAS");
  card("0002");
  right("0002", "SALI", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0002", '2', {}, 'F'), "A3BY2*");  // ALLAS first (no right), then SALI
}

TEST_P(Decisions, OptionsThatChangeWhatIsWritten) {
  node("01G", "SALI", 8);   // validity not required
  node("01H", "SALI", 16);  // not charged
  card("0001");
  right("0001", "SALI", 1, kWednesday.date().addDays(-9), kWednesday.date().addDays(-1));  // expired
  EXPECT_EQ(show("0001", '1', {}, 'G'), "ABY2*");  // accepted without a relay time, nothing written
  EXPECT_EQ(visits(), 0);
  customer("2001", "Kalle Kuntoilija", 10.0);
  card("0002", "2001");
  right("0002", "SALI", 3);
  EXPECT_EQ(show("0002", '1', {}, 'H'), "A3BY2*");
  EXPECT_EQ(visits(), 1);  // the statistics row is written ...
  EXPECT_DOUBLE_EQ(Table(*db_, "ASIAKAS").findKey("AsNo", {db::storedNumber("2001")})->toDouble("Laskutettu"), 10.0);
  EXPECT_FALSE(rightRow("0002", "SALI")->date("KayPvm").isValid());  // ... the right and balance stay
}

TEST_P(Decisions, WorkTimeCodesAndWebMirror) {
  card("0001");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0001", '1', CardFieldText('T', "7*x")), "A3BY2*");
  Row w = Table(*db_, "TYOSEURA").range("KorttiLyh;Pvm;Aika", {}, {}).first();
  EXPECT_EQ(w.text("TyoMaare"), "  7");
  EXPECT_EQ(Table(*db_, "ZNetTila").count(), 0);  // SaveData off
}

// The visit row of one card cannot be written (as with a full disk): the
// decision is logged as failed and leaves its right untouched; the next card
// is decided and recorded normally.
TEST_P(Decisions, AFailureInTheMiddleLeavesNothingHalfWritten) {
  const QString broken = "0000000012340001";
  if (db_->isSqlite()) {
    db_->executeDirect("CREATE TRIGGER koe BEFORE INSERT ON TILASTO WHEN NEW.TapKortti = '" + broken +
                       "' BEGIN SELECT RAISE(ABORT, 'levy täynnä'); END");
  } else {
    db_->executeDirect("CREATE FUNCTION koe() RETURNS trigger AS $$ BEGIN IF NEW.tapkortti = '" + broken +
                       "' THEN RAISE EXCEPTION 'levy täynnä'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    db_->executeDirect("CREATE TRIGGER koe BEFORE INSERT ON tilasto FOR EACH ROW EXECUTE FUNCTION koe()");
  }
  card("0001");
  card("0002");
  right("0001", "SALI", 2, {}, {}, 10, 3);
  right("0002", "SALI", 2, {}, {}, 10, 3);
  start();

  CardFrameSpec spec;
  spec.trackDigits = "12340001";
  core->enqueueCard(BuildCardFrame(spec));
  ASSERT_TRUE(waitFor([&] { return logged("VIRHE : "); }));
  EXPECT_TRUE(logged("levy täynnä"));
  EXPECT_EQ(rightRow("0001", "SALI")->toInt("KaytyLkm"), 3);  // not counted without its visit row
  EXPECT_EQ(visits(), 0);

  Clock::advance(60000);
  EXPECT_EQ(show("0002"), "A3BY2*");
  EXPECT_EQ(rightRow("0002", "SALI")->toInt("KaytyLkm"), 4);
  EXPECT_EQ(visits(), 1);
}

// A right that cannot be read is no right: the door gets its refusal (and the
// decision is not lost in a spoilt PostgreSQL transaction).
TEST_P(Decisions, AReadErrorOfARightIsNoRight) {
  if (db_->isSqlite()) GTEST_SKIP() << "SQLite has no per-table rights to take away";
  card("0001");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date());
  db_->executeDirect("REVOKE SELECT ON korttipa FROM CURRENT_USER");
  EXPECT_EQ(show("0001"), "ABN2V");
  EXPECT_EQ(lastCode(), 2);
  EXPECT_TRUE(logged("VIRHE : KorttiPa, ")) << core->logLines().lines().join('\n').toStdString();
}

// The outcome a decision returns: code, acceptance, the answer body and the
// rows it wrote, one case a card, each read once in the order of the table.
TEST_P(Decisions, OutcomeOfOneDecision) {
  const QDate today = kWednesday.date();
  customer("2001", "Kalle Kuntoilija", 10.0);
  node("01E", "SALI", 512);  // an adding reader
  node("01H", "SALI", 16);   // not charged
  card("0001");
  right("0001", "SALI", 1, today.addDays(-1), today.addDays(1));
  card("0002", "1001", {}, {}, "A-placeholder");
  right("0002", "SALI", 1, today, today);
  card("0003", "2001");
  right("0003", "SALI", 3);
  card("0004");
  right("0004", "SALI", 2, {}, {}, 10, 10);
  card("0005");
  right("0005", "SALI", 2, {}, {}, 20, 18);
  customer("2002", "Pekka Pienituloinen", 10.0);
  card("0006", "2002");
  right("0006", "SALI", 3);
  card("0007");
  card("0008", "1001", {}, {}, "9999999999999999");
  card("0009");
  right("0009", "SALI", 1, today, today, 0, 0, "EIOLE");  // a time group without rows
  start();

  struct Case {
    const char *what, *last4;
    QChar seq, node;
    int code;
    bool accepted;
    int kind;
    QString body;
    QStringList rows;
  };
  const Case cases[] = {
      {"unknown card", "0099", '1', 'B', 1, false, Acceptance::Normal, "ABNV", {}},
      {"period card", "0001", '1', 'B', 0, true, Acceptance::Normal, "A3BY2*", {"KORTTIPA", "TILASTO"}},
      {"the same frame again", "0001", '1', 'B', 0, true, Acceptance::NotCounted, "A3BY2*", {}},
      {"inside the re-entry window", "0001", '2', 'B', 0, true, Acceptance::NotCharged, "A3BY2*", {}},
      {"placeholder number",
       "0002",
       '1',
       'B',
       0,
       true,
       Acceptance::Normal,
       "A3BY2*",
       {"KORTTIPA", "TILASTO", "KORTTI"}},  // the placeholder is filled once the visit passes
      {"balance card", "0003", '1', 'B', 0, true, Acceptance::Normal, "A3BY2*", {"KORTTIPA", "ASIAKAS", "TILASTO"}},
      {"count card used up", "0004", '1', 'B', 9, false, Acceptance::Normal, "ABY2V", {}},
      {"adding reader", "0005", '1', 'E', 0, true, Acceptance::Normal, "A3BY2*", {"KORTTIPA", "KOSEU"}},
      {"not charged", "0006", '1', 'H', 0, true, Acceptance::Normal, "A3BY2*", {"TILASTO"}},
      {"no right at the place", "0007", '1', 'B', 2, false, Acceptance::Normal, "ABN2V", {}},
      {"number differs", "0008", '1', 'B', 5, false, Acceptance::Normal, "ABNV", {}},
      {"outside the time group", "0009", '1', 'B', 3, false, Acceptance::Normal, "ABY2V", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Clock::advance(5000);
    CardFrameSpec spec;
    spec.node = c.node;
    spec.sequence = c.seq;
    spec.type = 'D';
    spec.trackDigits = "1234" + QString::fromLatin1(c.last4);
    const qint64 visitsBefore = visits();
    const DecisionOutcome out = core->DecideCard(BuildCardFrame(spec));
    EXPECT_TRUE(out.decided);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.codeText, RefusalText(c.code));
    EXPECT_EQ(out.accepted, c.accepted);
    EXPECT_EQ(out.kind, c.kind);
    ASSERT_TRUE(out.answer.has_value());
    EXPECT_EQ(out.answer->body, c.body);
    EXPECT_EQ(out.answer->to, QString(c.node));
    EXPECT_EQ(out.rowsWritten, c.rows);
    // What the outcome says was written is what the database holds.
    EXPECT_EQ(visits() - visitsBefore, c.rows.count("TILASTO"));
    EXPECT_EQ(db::ReadParamStr(*db_, "LastCard").section('~', 1, 1), "00000000" + spec.trackDigits);
  }
}

// What leaves the door is in the outcome: the LCD page, the follow-up display
// and the receipt of an accepted card, the fingerprint request of a refused one.
TEST_P(Decisions, OutcomeCarriesPagesDisplayAndReceipt) {
  db::WriteParamInt(*db_, "Finger", 1);
  put("LIPPUPR", {{"LippuNode", "01P"}, {"Node", "01P"}, {"Toiminto", 2}, {"RiviVali", 1}, {"TyhjaTilaLopussa", 5}});
  node("01K", "SALI", 2 | 2048);  // an LCD and a receipt printer
  db_->execute("UPDATE NODE SET KuittiNode = ?, Visoro = ? WHERE Node = ?", {"01P", "2", "01K"});
  node("01M", "ALLAS", 128);  // fingerprints
  card("0001");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date());
  card("0002");
  right("0002", "ALLAS", 1, kWednesday.date(), kWednesday.date());
  db_->execute("UPDATE KORTTIPA SET Sormi = 1 WHERE KorttiLyh = ?", {"1234/0002"});
  start();

  const auto read = [&](const char *last4, QChar node) {
    CardFrameSpec spec;
    spec.node = node;
    spec.type = 'D';
    spec.trackDigits = "1234" + QString::fromLatin1(last4);
    return core->DecideCard(BuildCardFrame(spec));
  };
  const DecisionOutcome in = read("0001", 'K');
  EXPECT_TRUE(in.accepted);
  ASSERT_EQ(in.lcd.pages.size(), 1);
  EXPECT_EQ(in.lcd.pages.first().address, "K");
  EXPECT_TRUE(in.lcd.pages.first().text.startsWith("@Maija Mehil")) << in.lcd.pages.first().text.toStdString();
  EXPECT_EQ(in.lcd.firstIntervalMs, 1500);  // LcdTimeDelay before the first page of an accepted card
  ASSERT_TRUE(in.display.has_value());
  EXPECT_EQ(in.display->kind, "Show");
  EXPECT_EQ(in.display->receiver, "Visoro2");
  EXPECT_TRUE(in.display->data.startsWith(QString::fromUtf8("OK^Maija Mehiläinen^")));
  ASSERT_TRUE(in.receipt.has_value());
  EXPECT_EQ(in.receipt->printerRowKey, "01P");
  EXPECT_FALSE(in.fingerprintRequest.has_value());
  EXPECT_EQ(core->lcdQueue(), in.lcd.pages);  // queued from the outcome

  const DecisionOutcome finger = read("0002", 'M');
  EXPECT_EQ(finger.code, 21);
  EXPECT_EQ(finger.kind, Acceptance::Fingerprint);
  ASSERT_TRUE(finger.fingerprintRequest.has_value());
  EXPECT_EQ(finger.fingerprintRequest->receiver, "Digito01");
  EXPECT_TRUE(finger.fingerprintRequest->data.contains("^1234/0002^01^")) << finger.fingerprintRequest->data.toStdString();
  EXPECT_FALSE(finger.display.has_value());
  EXPECT_FALSE(finger.receipt.has_value());
  EXPECT_TRUE(finger.rowsWritten.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, Decisions, ::testing::Values(db::Engine::Com, db::Engine::TcpIp), db::test::engineName);

// Reservations at the door: a shift of a court, read through the "@V" field.
TEST_P(Decisions, ShiftReservations) {
  db::WriteParamInt(*db_, "KausiVrk", 2);  // a daily limit with room left must not stop a new reservation
  put("VARESNIMI", {{"ResNo", "K1"}, {"ResNimi", "Kenttä 1"}, {"ResPaikka", "SALI"}});
  const QDateTime start(kWednesday.date(), QTime(9, 30));
  for (const auto &[no, capacity] : {std::pair{"52", 10}, std::pair{"53", 1}})
    put("VAVUORO", {{"VuoroNo", db::storedNumber(no, 5)},
                    {"VuoroNoSeq", db::storedNumber("1", 5)},
                    {"ResNo", "K1"},
                    {"VuoroAika", start},
                    {"Kesto", QTime(2, 0)},
                    {"Maara", capacity},
                    {"Kausi", "2026"}});
  put("VAVARAUS", {{"Kausi", "2026"},
                   {"VuoroNo", db::storedNumber("52", 5)},
                   {"VuoroNoSeq", db::storedNumber("1", 5)},
                   {"Jno", 1},
                   {"AsNo", db::storedNumber("1001")},
                   {"Status", 0},
                   {"Saapumatta", 1}});
  card("0001");
  card("0002");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date());
  right("0002", "SALI", 1, kWednesday.date(), kWednesday.date());
  customer("1002", "Outi Osallistuja", 0.0);

  EXPECT_EQ(show("0001", '1', CardFieldText('V', "52*1")), "A3BY2*");  // the holder's reservation is used
  EXPECT_TRUE(logged("Varaus käytetty!"));
  EXPECT_TRUE(logged("Vuoro=2026/52*1"));
  const Row used = Table(*db_, "VAVARAUS")
                       .findKey("Kausi;VuoroNo;VuoroNoSeq;Jno",
                                {"2026", db::storedNumber("52", 5), db::storedNumber("1", 5), 1})
                       .value();
  EXPECT_EQ(used.toInt("Status"), 1);
  EXPECT_EQ(used.text("KorttiLyh"), "1234/0001");
  EXPECT_EQ(visits(), 1);
  const Row visit = Table(*db_, "TILASTO").range("TapPvm;TapAika", {}, {}).first();
  EXPECT_EQ(visit.time("TapAika"), kWednesday.time());  // the read's time, not the shift's

  Clock::advance(60000);
  EXPECT_EQ(show("0001", '2', CardFieldText('V', "52*1")), "ABY2*");  // already used: 14, no relay, not recorded
  EXPECT_EQ(visits(), 1);

  Clock::advance(60000);
  EXPECT_EQ(show("0002", '1', CardFieldText('V', "53*1")), "A3BY2*");  // no reservation: a new one, 16
  EXPECT_TRUE(logged("Uusi varaus tehty!"));
  card("0003", "1002");
  right("0003", "SALI", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0003", '1', CardFieldText('V', "53*1")), "ABY2V");  // the shift is full: 15
  EXPECT_EQ(lastCode(), 15);
  EXPECT_EQ(show("0003", '2', CardFieldText('V', "77*1")), "ABY2V");  // no such shift
}

namespace {
// A program on the bus, seen from the wire.
struct BusPeer {
  WireCodec codec;
  QTcpSocket sock;
  QString name;
  QStringList got;
  BusPeer(quint16 port, const QString &busName) : name(busName) {
    QObject::connect(&sock, &QTcpSocket::readyRead, [this] {
      while (sock.canReadLine()) {
        const QByteArray line = sock.readLine().trimmed();
        if (line == "Login:") send("Moi", "-", "KRUVE");
        else got << codec.decode(line).value_or("<bad>");
      }
    });
    sock.connectToHost(QHostAddress::LocalHost, port);
  }
  void send(const QString &kind, const QString &to, const QString &data) {
    sock.write(codec.encode(BuildMessage(kind, to, name, "-", "0", data)) + "\r\n");
  }
  QString find(const QString &prefix) const {
    for (const QString &m : got)
      if (m.startsWith(prefix)) return m;
    return {};
  }
};
}  // namespace

// Card events from a bridge, answers and display pages back over the bus, the
// name to the follow-up display, and the bus commands.
TEST_P(Decisions, BusDialogue) {
  if (GetParam() != db::Engine::Com) GTEST_SKIP() << "the bus does not depend on the engine";
  NuntioSettings ns;
  ns.port = 0;
  NuntioCore nuntio(ns, WireCodec::defaultPassPhrase());
  ASSERT_TRUE(nuntio.start());
  busPort = nuntio.serverPort();
  node("02B", "SALI", 2 | 4);  // a door on the bridge's line with a 2x40 display
  Table nodes(*db_, "NODE");
  Row n = *nodes.findKey("Node;Paikka", {"02B", "SALI"});
  n.set("Visoro", "01");
  nodes.post(n);
  card("0001");
  right("0001", "SALI", 1, kWednesday.date(), QDate(2026, 12, 31));
  commandSenders = "Kassa01";
  start();
  ASSERT_TRUE(waitFor([&] { return core->bus().isConnected(); }));
  BusPeer pontex(busPort, "Pontex1"), visoro(busPort, "Visoro01"), web(busPort, "Portivo01"), monitor(busPort, "Snoopra");
  ASSERT_TRUE(waitFor([&] { return nuntio.connections().size() == 5 && nuntio.connections().back()->name == "Snoopra"; }));
  BusPeer cashDesk(busPort, "Kassa01");
  ASSERT_TRUE(waitFor([&] { return nuntio.connections().size() == 6 && nuntio.connections().back()->name == "Kassa01"; }));

  CardFrameSpec spec;
  spec.trackDigits = "12340001";
  pontex.send("Crd", "Tessera01", BuildCardFrame(spec) + "^OK^02^-^");
  ASSERT_TRUE(waitFor([&] { return !pontex.find("Crd^Pontex1^Tessera01^-^0^%B01DA3BY2*#").isEmpty(); }));
  EXPECT_TRUE(pontex.find("Crd^Pontex1^Tessera01^-^0^%B01DA3BY2*#").contains("^ANS^0^"));
  ASSERT_TRUE(waitFor([&] { return !visoro.find("Show^Visoro01^Tessera01^").isEmpty(); }));
  EXPECT_TRUE(visoro.find("Show^").contains(QString::fromUtf8("^OK^Maija Mehiläinen^")));
  // The web program's door view: node, code, accepted, the decision's text, card, holder, place, time.
  ASSERT_TRUE(waitFor([&] { return !web.find("Door^Portivo01^Tessera01^").isEmpty(); }));
  const QString door = web.find("Door^Portivo01^Tessera01^");
  EXPECT_TRUE(door.contains(QString::fromUtf8("^Card^02B^0^1^"))) << door.toStdString();
  EXPECT_TRUE(door.contains(QString::fromUtf8("^1234/0001^Maija Mehiläinen^SALI^"))) << door.toStdString();
  // A card without a right: refused, with the refusal's text.
  CardFrameSpec unknown;
  unknown.trackDigits = "12349999";
  web.got.clear();
  pontex.send("Crd", "Tessera01", BuildCardFrame(unknown) + "^OK^02^-^");
  ASSERT_TRUE(waitFor([&] { return !web.find("Door^Portivo01^Tessera01^").isEmpty(); }));
  EXPECT_TRUE(web.find("Door^").contains("^Card^02B^")) << web.find("Door^").toStdString();
  const BusMessage refused = BusMessage::parse(web.find("Door^"));
  EXPECT_NE(refused.doorCode(), "0");
  EXPECT_FALSE(refused.doorAccepted());
  EXPECT_EQ(refused.doorText(), RefusalText(refused.doorCode().toInt())) << refused.text().toStdString();
  // The display page follows 10 ms later, for the bridge to write: "^" travels as "<".
  ASSERT_TRUE(waitFor([&] { return !pontex.find("Crd^Pontex1^Tessera01^-^0^%B0AD").isEmpty(); }));
  const QString page = pontex.find("Crd^Pontex1^Tessera01^-^0^%B0AD");
  EXPECT_TRUE(page.contains(QString::fromUtf8("C@Maija Mehil{inen~Kausik.voimassa:31122026/Kuntosali<15$#")))
      << page.toStdString();
  EXPECT_TRUE(page.contains("^LCD^0^"));
  EXPECT_EQ(visits(), 1);
  EXPECT_EQ(Table(*db_, "TILASTO").range("TapPvm;TapAika", {}, {}).first().text("TapNode"), "02B");

  // Log lines for a monitor, with "^" sent as "¤"; the cash relay; the shut-down.
  monitor.got.clear();
  monitor.send("Log", "Tessera01", "Get^GetLog");
  ASSERT_TRUE(waitFor([&] { return !monitor.find("Log^Snoopra^Tessera01^-^0^").isEmpty(); }));
  const QString received = QString::fromUtf8("> Rcv: Crd¤Tessera01¤Pontex1¤-¤0¤%0B1D;12340001?1#49&¤OK¤");
  EXPECT_TRUE(waitFor([&] { return monitor.got.filter(received).size() == 1; })) << monitor.got.join('\n').toStdString();
  // Only the listed cash desk pulls the relay; nobody else on the bus switches the log.
  pontex.send("RLY", "Tessera01", "G^2^1^OK");
  pontex.send("Log", "Tessera01", "Off^ShowLog");
  cashDesk.send("RLY", "Tessera01", "H^3^5^OK");
  ASSERT_TRUE(waitFor([&] { return logged("Vastaus=%H0AD D@K3^5$#") || logged("Vastaus=%H0ADD@K3^5$#"); }));
  EXPECT_TRUE(logged("Torjuttu: RLY lähettäjältä Pontex1, jolla ei ole lupaa ([MessageSrv] CommandSenders)"));
  EXPECT_TRUE(logged("Torjuttu: Log lähettäjältä Pontex1"));
  EXPECT_FALSE(logged("D@K2^1$"));
  EXPECT_TRUE(core->logLines().visible);
  monitor.send("Log", "Tessera01", "on^ShowLog");
  ASSERT_TRUE(waitFor([&] { return !core->logLines().visible; }));  // only "On" switches it on
  monitor.send("Log", "Tessera01", "x^ClearLog");                   // empties the log even while it is hidden
  ASSERT_TRUE(waitFor([&] { return core->logLines().lines().isEmpty(); }));
  bool stopped = false;
  QObject::connect(core.get(), &TesseraCore::shutdownRequested, [&] { stopped = true; });
  nuntio.shutdownAll();
  EXPECT_TRUE(waitFor([&] { return stopped; }));
}

// The commands that act on the site from the bus: a cash ticket (a printer
// prints) from a bridge of CardSenders or a CommandSenders cash desk; the
// backup's "Shutdown User" (the user programs' windows close) from the backup
// program or CommandSenders. Anyone else is refused and logged.
TEST_P(Decisions, SiteCommandsOnlyFromTheirSenders) {
  if (GetParam() != db::Engine::Com) GTEST_SKIP() << "the bus does not depend on the engine";
  NuntioSettings ns;
  ns.port = 0;
  NuntioCore nuntio(ns, WireCodec::defaultPassPhrase());
  ASSERT_TRUE(nuntio.start());
  busPort = nuntio.serverPort();
  commandSenders = "Kassa01";
  start();
  ASSERT_TRUE(waitFor([&] { return core->bus().isConnected(); }));
  BusPeer pontex(busPort, "Pontex1"), cashDesk(busPort, "Kassa01"), stranger(busPort, "Kassa09"), arkivo(busPort, "arkivo"),
      visoro(busPort, "Visoro01");
  ASSERT_TRUE(waitFor([&] { return nuntio.connections().size() == 6 && nuntio.connections().back()->loggedIn; }));
  QStringList tickets;
  QObject::connect(core.get(), &TesseraCore::cashTicketRequested,
                   [&](const QString &, const QString &, const QString &sender, const QString &) { tickets << sender; });
  struct Case {
    BusPeer *peer;
    bool ticket, backup;  // may ask for each
  } cases[] = {
      {&pontex, true, false},    {&cashDesk, true, true},
      {&stranger, false, false}, {&arkivo, false, true},  // the backup program's name in any case
      {&visoro, false, false},
  };
  for (const Case &c : cases) {
    c.peer->send("Crd", "Tessera01", "P1^KLIP^01^");
    c.peer->send("Backup", "Tessera01", "Shutdown User^");
  }
  const int refusals = 6;  // the stranger and Visoro twice, the bridge and the backup once
  ASSERT_TRUE(waitFor([&] { return core->logLines().lines().filter("Torjuttu: ").size() == refusals; }))
      << core->logLines().lines().join('\n').toStdString();
  porvali::test::spin(200);  // nothing else comes
  QStringList wantTickets;
  int wantBackups = 0;
  for (const Case &c : cases) {
    if (c.ticket) wantTickets << c.peer->name;
    wantBackups += c.backup;
    EXPECT_EQ(logged("Torjuttu: Crd KLIP lähettäjältä " + c.peer->name + ","), !c.ticket) << c.peer->name.toStdString();
    EXPECT_EQ(logged("Torjuttu: Backup lähettäjältä " + c.peer->name + ","), !c.backup) << c.peer->name.toStdString();
  }
  EXPECT_EQ(tickets, wantTickets);
  EXPECT_EQ(core->logLines().lines().filter("Backup alkaa...").size(), wantBackups);
}

// Code 21: the fingerprint request and the confirmed card coming back; only the
// fingerprint program confirms; the reservation program gets its own answer.
TEST_P(Decisions, FingerprintAndReservationProgramOverTheBus) {
  if (GetParam() != db::Engine::Com) GTEST_SKIP() << "the bus does not depend on the engine";
  NuntioSettings ns;
  ns.port = 0;
  NuntioCore nuntio(ns, WireCodec::defaultPassPhrase());
  ASSERT_TRUE(nuntio.start());
  busPort = nuntio.serverPort();
  cardSenders += ", Anyone";  // listed, but not the fingerprint program
  db::WriteParamInt(*db_, "Finger", 1);
  node("01C", "SALI", 128);  // this door asks for a fingerprint when the right says so
  card("0001");
  right("0001", "SALI", 1, kWednesday.date(), QDate(2026, 12, 31));
  card("0002");
  right("0002", "SALI", 1, kWednesday.date(), QDate(2026, 12, 31));
  Table rights(*db_, "KORTTIPA");
  Row r = *rights.findKey("KorttiLyh;Paikka", {"1234/0002", "SALI"});
  r.set("Sormi", 1);
  rights.post(r);
  start();
  ASSERT_TRUE(waitFor([&] { return core->bus().isConnected(); }));
  BusPeer anyone(busPort, "Anyone"), digito1(busPort, "Digito01"), digito2(busPort, "Digito02"), pontex(busPort, "Pontex1"),
      tempra(busPort, "TEMPRA1");
  ASSERT_TRUE(waitFor([&] { return nuntio.connections().size() == 6; }));
  const auto frame = [](const char *digits, QChar node, QChar seq) {
    CardFrameSpec spec;
    spec.node = node;
    spec.sequence = seq;
    spec.trackDigits = QString::fromLatin1(digits);
    return BuildCardFrame(spec);
  };

  // A listed program that is not the fingerprint program cannot skip the fingerprint: refused with 21, answered to it.
  anyone.send("Crd", "Tessera01", frame("12340002", 'C', '1') + "^OK^01^Anyone^");
  ASSERT_TRUE(waitFor([&] { return !anyone.find("Crd^Anyone^Tessera01^-^0^%C01D").isEmpty(); }));
  EXPECT_TRUE(anyone.find("Crd^Anyone^Tessera01^-^0^%C01D").contains("^ANS^21^"));
  EXPECT_TRUE(anyone.find("Crd^Anyone^Tessera01^-^0^%C01D").contains("%C01DABNL2V#"));  // light time 2 kept
  ASSERT_TRUE(waitFor([&] { return !digito1.find("Crd^Digito01^Tessera01^").isEmpty(); }));
  EXPECT_EQ(digito1.find("Crd^Digito01^Tessera01^").toStdString(),
            ("Crd^Digito01^Tessera01^-^0^" + frame("12340002", 'C', '1') + "^1234/0002^01^Anyone^").toStdString());
  EXPECT_EQ(visits(), 0);

  // The fingerprint program returns it: decided without the rule, answered to the program named.
  Clock::advance(60000);
  digito1.send("Crd", "Tessera01", frame("12340002", 'C', '2') + "^OK^01^Anyone^");
  ASSERT_TRUE(waitFor([&] { return !anyone.find("Crd^Anyone^Tessera01^-^0^%C02DA3BY2*").isEmpty(); }))
      << anyone.got.join('\n').toStdString();
  EXPECT_TRUE(anyone.find("Crd^Anyone^Tessera01^-^0^%C02DA3BY2*").contains("^ANS^0^"));
  EXPECT_EQ(visits(), 1);

  // A bridge names its fingerprint program; the own line's next request goes there too.
  Clock::advance(60000);
  pontex.send("Crd", "Tessera01", frame("12340001", 'B', '3') + "^OK^01^^So=Digito02^");
  ASSERT_TRUE(waitFor([&] { return !pontex.find("Crd^Pontex1^Tessera01^-^0^%B03DA3BY2*").isEmpty(); }));
  Clock::advance(60000);
  const int before = decided;
  core->enqueueCard(frame("12340002", 'C', '4'));
  ASSERT_TRUE(waitFor([&] { return decided > before; }));
  ASSERT_TRUE(waitFor([&] { return !digito2.find("Crd^Digito02^Tessera01^").isEmpty(); }));
  EXPECT_TRUE(digito2.find("Crd^Digito02^Tessera01^").contains("^1234/0002^01^"));

  // The reservation program gets the body, the short number, the verdict and the code.
  Clock::advance(60000);
  tempra.send("Crd", "Tessera01", frame("12340001", 'B', '5') + "^OK^01^-^");
  ASSERT_TRUE(waitFor([&] { return !tempra.find("Crd^TEMPRA1^Tessera01^").isEmpty(); }));
  EXPECT_EQ(tempra.find("Crd^TEMPRA1^Tessera01^").toStdString(), "Crd^TEMPRA1^Tessera01^-^0^A3BY2*^1234/0001^OK^0^");
}

// A card event from a sender the site does not list is no card event: it does
// not open the own line's door (a "Digito…" name once answered to the own line
// with "-"), answers nobody (no card-number oracle for a "TEMPRA…" name) and
// records no visit. The listed fingerprint program still answers its door.
TEST_P(Decisions, CardEventsOnlyFromListedSenders) {
  if (GetParam() != db::Engine::Com) GTEST_SKIP() << "the bus does not depend on the engine";
  NuntioSettings ns;
  ns.port = 0;
  NuntioCore nuntio(ns, WireCodec::defaultPassPhrase());
  ASSERT_TRUE(nuntio.start());
  busPort = nuntio.serverPort();
  node("01A", "SALI");
  card("0001");
  right("0001", "SALI", 1, kWednesday.date(), QDate(2026, 12, 31));
  start();
  ASSERT_TRUE(waitFor([&] { return core->bus().isConnected(); }));
  BusPeer digito9(busPort, "Digito9"), tempra9(busPort, "TEMPRA9"), pontex9(busPort, "Pontex9"), lower(busPort, "digito01x"),
      digito1(busPort, "Digito01");
  ASSERT_TRUE(waitFor([&] { return nuntio.connections().size() == 6 && nuntio.connections().back()->loggedIn; }));
  const auto frame = [](QChar seq) {
    CardFrameSpec spec;
    spec.node = 'A';
    spec.sequence = seq;
    spec.trackDigits = "12340001";
    return BuildCardFrame(spec);
  };
  struct Case {
    BusPeer *peer;
    QString data;
  } cases[] = {
      {&digito9, frame('1') + "^OK^-^-^"},  // "-": the own line
      {&tempra9, frame('2') + "^OK^01^-^"},
      {&pontex9, frame('3') + "^OK^01^^So=Digito01^"},
      {&lower, frame('4') + "^OK^-^-^"},
  };
  for (const Case &c : cases) c.peer->send("Crd", "Tessera01", c.data);
  ASSERT_TRUE(waitFor([&] { return core->logLines().lines().filter("Torjuttu: Crd OK").size() == 4; }))
      << core->logLines().lines().join('\n').toStdString();
  for (const Case &c : cases)
    EXPECT_TRUE(logged("Torjuttu: Crd OK lähettäjältä " + c.peer->name + ", jolla ei ole lupaa ([MessageSrv] CardSenders)"))
        << c.peer->name.toStdString();
  // The fingerprint program of the settings: its "-" is the documented answer to the own line.
  digito1.send("Crd", "Tessera01", frame('5') + "^OK^-^-^");
  ASSERT_TRUE(waitFor([&] { return logged("Vastaus=%A05D"); })) << core->logLines().lines().join('\n').toStdString();
  EXPECT_EQ(decided, 1);
  EXPECT_EQ(visits(), 1);
  for (const char *seq : {"Vastaus=%A01D", "Vastaus=%A02D", "Vastaus=%A03D", "Vastaus=%A04D"})
    EXPECT_FALSE(logged(seq)) << seq;
  for (BusPeer *p : {&digito9, &tempra9, &pontex9, &lower}) EXPECT_TRUE(p->find("Crd^").isEmpty()) << p->name.toStdString();
}

TEST_P(Decisions, WebMirrorWithSaveData) {
  saveData = true;
  customer("2001", "Kalle Kuntoilija", 30.0);
  card("0001", "2001");
  right("0001", "SALI", 3);
  EXPECT_EQ(show("0001", '1'), "A3BY2*");
  Clock::advance(60000);
  EXPECT_EQ(show("0001", '2'), "A3BY2*");
  EXPECT_EQ(Table(*db_, "ZNetKoPa").count(), 1);  // appended, then edited
  EXPECT_EQ(Table(*db_, "ZNetTila").count(), 2);
  const Row copy = *Table(*db_, "ZNetKoPa").findKey("KorttiLyh;Paikka", {"1234/0001", "SALI"});
  EXPECT_EQ(copy.toInt("KaytyLkm"), 2);
  EXPECT_EQ(copy.text("MsgNro"), "2");
  const Row holder = *Table(*db_, "ZNetAsi").findKey("AsNo", {db::storedNumber("2001")});
  EXPECT_DOUBLE_EQ(holder.toDouble("Laskutettu"), 10.0);
  EXPECT_EQ(holder.text("AsNimi"), "Kalle Kuntoilija");
}

TEST_P(Decisions, SoundsStayInTheSoundFolder) {
  if (GetParam() != db::Engine::Com) GTEST_SKIP() << "sounds do not depend on the engine";
  QTemporaryDir sounds;
  soundDir = sounds.path();
  Table nodes(*db_, "NODE");
  Row n = *nodes.findKey("Node;Paikka", {"01B", "SALI"});
  n.set("AaniHyvaksytty", "../../etc/ok.wav").set("AaniHylatty", "ei.wav");
  nodes.post(n);
  card("0001");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date());
  EXPECT_EQ(show("0001"), "A3BY2*");
  EXPECT_TRUE(logged("Äänitiedosto: " + QDir(sounds.path()).filePath("ok.wav")));
  // The file is not there (and there is no sound device here): the player fails and says so.
  EXPECT_TRUE(waitFor([&] { return logged("Äänikortti ei käynnisty..."); }));
  EXPECT_TRUE(logged("Virhe: "));
  QFile errors(QDir(logDir.path()).filePath("Tessera_virhe.log"));
  ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(errors.readAll()).contains("Äänikorttivirhe: "));
}

// The door hears of a visit only when it is stored: at the moment the answer
// goes out, another connection already sees the visit row and the counted right.
TEST_P(Decisions, TheAnswerLeavesOnlyAfterTheVisitIsCommitted) {
  card("0001");
  right("0001", "SALI", 2, {}, {}, 10, 3);
  start();
  qint64 visitsAtAnswer = -1;
  int usedAtAnswer = -1;
  QObject::connect(core.get(), &TesseraCore::answered, [&] {
    visitsAtAnswer = visits();
    usedAtAnswer = rightRow("0001", "SALI")->toInt("KaytyLkm");
  });
  EXPECT_EQ(show("0001"), "A3BY2*");
  EXPECT_EQ(visitsAtAnswer, 1);
  EXPECT_EQ(usedAtAnswer, 4);
}

// The card server's connection ended by the server (a restart, an
// administrator): the next card finds it broken, connects again, prepares its
// statements anew and is answered and recorded.
TEST_P(Decisions, ACardAfterTheServerEndedTheConnectionIsAnsweredAndRecorded) {
  if (db_->isSqlite()) GTEST_SKIP() << "a SQLite file has no server to end the connection";
  card("0001");
  card("0002");
  right("0001", "SALI", 2, {}, {}, 10, 3);
  right("0002", "SALI", 2, {}, {}, 10, 3);
  EXPECT_EQ(show("0001"), "A3BY2*");
  db::QueryGuard ended(
      db_->run("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
               "WHERE datname = current_database() AND pid <> pg_backend_pid() "
               "AND backend_type = 'client backend'"));  // not an autovacuum worker of the database
  ASSERT_TRUE(ended->next());
  ASSERT_EQ(ended->value(0).toInt(), 1);  // the card server's own connection
  ended->finish();
  Clock::advance(60000);
  EXPECT_EQ(show("0002", '2'), "A3BY2*");
  EXPECT_TRUE(logged("Tietokantayhteys ei toimi, avataan uusi..."));
  EXPECT_EQ(visits(), 2);
  EXPECT_EQ(rightRow("0002", "SALI")->toInt("KaytyLkm"), 4);
}

// Quick lines are looked for at the sub-station that has them, and only there.
TEST_P(Decisions, QuickLinesOnlyOfTheSubStationRead) {
  card("0001");
  right("0001", "SALI", 1, kWednesday.date(), kWednesday.date());
  node("01C", "SALI");
  put("VAPIKA", {{"Node", "01C"}, {"ResNo", "R1"}, {"AikaEnnen", QTime(0, 15)}, {"AikaJalkeen", QTime(0, 10)}});
  EXPECT_EQ(show("0001", '1', {}, 'B'), "A3BY2*");
  EXPECT_FALSE(logged("Pikalinja, Resurssi="));
  Clock::advance(60000);
  show("0001", '2', {}, 'C');
  EXPECT_TRUE(logged("Pikalinja, Resurssi=R1"));
}
