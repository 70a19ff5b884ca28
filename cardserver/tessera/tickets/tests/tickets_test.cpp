// Tickets and receipts: the printer charset, amounts, the queued printer lines
// on both database engines, cash tickets, and the ticket timer's sending.
#include <QLocale>
#include <QSerialPort>
#include <QTimer>

#include "answerwriter.h"
#include "clock.h"
#include "codepage.h"
#include "dbfixture.h"
#include "param.h"
#include "pty.h"
#include "stationframe.h"
#include "table.h"
#include "tickets.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

// Printer bytes shown readably in failures: control and high bytes as <n>.
inline void PrintTo(const QByteArray &b, std::ostream *os) {
  *os << '"';
  // Reading the bytes as unsigned char gives values from 128 up their real number: 0x84 shows as
  // <132>, where a signed char would give a negative value.
  for (unsigned char c : b) {
    if (c >= 32 && c < 127) *os << c;
    else *os << '<' << int(c) << '>';
  }
  *os << '"';
}

namespace {

// TicketDb fixes the clock at this time, so the footers and shift times spelled out below hold on
// every run. A shift starting 3600 seconds later prints as 11:00-12:00.
const QDateTime kNow(QDate(2024, 10, 2), QTime(10, 0, 0));
// The footer at kNow: feed 50, the date and time, feed and cut.
QByteArray footer(char feedBeforeCut) {
  // The character 2 after ESC J is the feed count itself, byte value 50. The feed before the cut
  // is appended as a single raw byte, so footer(60) ends in byte 60 and not in the digits 6 and 0.
  return QByteArray(
             "E\x1bJ2"
             "02.10.2024 10:00\n\x1dVB") +
         feedBeforeCut;
}
// The header without the centred name: reset, then a feed of 70, the byte value of F. No line
// spacing command follows, because Header sends one only together with the name.
const QByteArray kPlainHeader("E\x1b@\x1bJF");

// A queued line written out as address + body + "^" + origin + "^" + sender,
// the way the expectations below spell it.
QList<QByteArray> bytesOf(const PrinterLines &lines) {
  // The origin and sender come after the body, so a line with neither ends in ^^. The queue order
  // is kept, which lets one comparison check both the content and the sequence of a printout.
  QList<QByteArray> out;
  for (const PrinterLine &l : lines)
    out << stationBytes(l.address + l.body + QLatin1Char('^') + l.origin + QLatin1Char('^') + l.sender);
  return out;
}

// Leaving out the origin and sender makes a line of the serial kind, which gets the 120 ms
// interval.
PrinterLine line(const QString &address, const QString &body, const QString &origin = {}, const QString &sender = {}) {
  return PrinterLine{address, body, origin, sender};
}

// Sets the locale for one test and puts the previous one back.
struct LocaleScope {
  // A default-constructed QLocale is a copy of the current default, and members are initialised
  // before the constructor body runs. So saved holds the old locale by the time setDefault
  // replaces it.
  QLocale saved;
  explicit LocaleScope(const QLocale &l) { QLocale::setDefault(l); }
  ~LocaleScope() { QLocale::setDefault(saved); }
};

}  // namespace

// ToPrinterCharset returns text in which each character stands for one printer byte, so
// stationBytes has to turn it back before the comparison. The first two cases share one
// expectation: [ and Ä both end up as 0x8E.
TEST(PrinterCharset, FinnishLettersAndTheirSevenBitFormsGoToCodePage850) {
  struct Case {
    QString text;
    QByteArray bytes;
  } cases[] = {
      {"ÄÖÅäöå", QByteArray("\x8E\x99\x8F\x84\x94\x86")},
      {"[\\]{|}", QByteArray("\x8E\x99\x8F\x84\x94\x86")},
      {"Mäkelä Åke", QByteArray("M\x84kel\x84 \x8F"
                                "ke")},
      {"Sali 1 (A-B)", QByteArray("Sali 1 (A-B)")},
      {"é€", QByteArray("\x82?")},  // a letter of the page, and one it lacks
  };
  for (const Case &c : cases) EXPECT_EQ(stationBytes(ToPrinterCharset(c.text)), c.bytes) << c.text.toStdString();
}

// The -50 case guards the sign: the whole part is 0 and carries no minus, so AmountText must add
// it by itself. 123456789 cents gives ten characters, which the padding to eight leaves whole.
TEST(AmountText, TwoDecimalsRightAlignedInEightWithTheLocaleSeparator) {
  struct Case {
    QLocale locale;
    qint64 cents;
    QString text;
  } cases[] = {
      {QLocale(QLocale::Finnish, QLocale::Finland), 400, "    4,00"},
      {QLocale(QLocale::Finnish, QLocale::Finland), 1000, "   10,00"},
      {QLocale(QLocale::Finnish, QLocale::Finland), -50, "   -0,50"},
      {QLocale(QLocale::Finnish, QLocale::Finland), 0, "    0,00"},
      {QLocale(QLocale::Finnish, QLocale::Finland), 123456789, "1234567,89"},  // wider than 8: not cut
      {QLocale::c(), 1605, "   16.05"},
  };
  for (const Case &c : cases) {
    // Declared inside the loop, so each case gets its own locale and the previous default is back
    // before the next one starts.
    LocaleScope scope(c.locale);
    EXPECT_EQ(AmountText(c.cents), c.text) << c.cents;
  }
}

// Either sign of a bridge is enough. FI with pontex2 gets 10 ms through the sender alone, while AI
// and SI with other senders stay at 120.
TEST(PrinterLine, TheNextIntervalIsShortOnlyForABridge) {
  struct Case {
    QString origin, sender;
    int interval;
  } cases[] = {
      {"", "", 120},           // serial event
      {"ETA", "Pontex1", 10},  // from the bridge
      {"FI", "pontex2", 10},   // a bridge name in any case
      {"AI", "TEMPRA01", 120}, {"SI", "Kassa", 120},
  };
  for (const Case &c : cases)
    EXPECT_EQ(line("P", "Eabc", c.origin, c.sender).intervalMs(), c.interval) << c.origin.toStdString();
}

// ---- the ticket timer sending through the answer writer ----

namespace {

// Stands in for the serial line. It reports room at every call, so no byte has to wait and a test
// can look at the whole frame as soon as the tick returns.
class CapturePort : public StationPort {
 public:
  QByteArray out;
  bool hasRoom() override { return true; }
  void putByte(char b) override { out.append(b); }
};

// Gathers both ways out of the answer sender: serial bytes in port and bus messages in bus. The
// sender holds the address of port and callbacks that capture this, so the members they use are
// declared before it, and the object has to stay where it was built.
struct TickFixture {
  struct Sent {
    QString receiver, data;
  };
  CapturePort port;
  QList<Sent> bus;
  QStringList log;
  StationAnswerSender answers{&port,
                              [this](const QString &r, const QString &d) {
                                bus << Sent{r, d};
                              },
                              [this](const QString &l) { log << l; }};
};

}  // namespace

class TickerDb : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base set-up does not leave this function by itself, so it is checked before
    // the database is used.
    if (IsSkipped()) return;
    // Just the log hook is filled. Tickets tests each hook before calling it, so the other two may
    // stay empty.
    tickets_ = std::make_unique<Tickets>(*db_, queue_, timer_, TicketHooks{[this](const QString &l) { log_ << l; }, {}, {}});
  }
  // Tickets works directly on this queue and on timer_. Both are declared before tickets_, so they
  // are destroyed after it.
  PrinterLines queue_;
  QStringList log_;
  QTimer timer_;
  std::unique_ptr<Tickets> tickets_;
  TickFixture f_;
};

TEST_P(TickerDb, SerialLinesGoOutEvery120MsUntilTheQueueIsEmpty) {
  queue_ << line("P", "E\x1b@\x1bJF") << line("P", QString("E") + ToPrinterCharset("Jäljellä : 4") + "\n");
  // A starting interval unlike the expected one proves that the 120 below was set by the tick.
  timer_.setInterval(1000);
  tickets_->TimerLippuTick(f_.answers);
  const QByteArray first = f_.port.out;
  // The frame is %, the address P, then 0, A and D, followed by the queued body with its own
  // leading E. The # ends the body, and & closes the frame after the checksum.
  EXPECT_TRUE(first.startsWith("%P0ADE\x1b@\x1bJF#")) << first.toStdString();
  EXPECT_TRUE(first.endsWith('&'));
  EXPECT_TRUE(AnswerChecksumOk(stationText(first)));
  // One line is still queued, so the tick must have started the timer again after stopping it.
  EXPECT_TRUE(timer_.isActive());
  EXPECT_EQ(timer_.interval(), 120);
  // The two slashes stand side by side because this line has neither origin nor sender.
  EXPECT_EQ(log_, QStringList{"TimerLippu.Interval=120//"});

  tickets_->TimerLippuTick(f_.answers);
  // The port keeps what was sent before, so the first frame is skipped by its length.
  EXPECT_TRUE(f_.port.out.mid(first.size()).startsWith("%P0ADEJ\x84ljell\x84 : 4\n#"));
  // The second tick took the last line. It still set an interval, but left the timer stopped.
  EXPECT_FALSE(timer_.isActive());
  EXPECT_TRUE(queue_.isEmpty());
  EXPECT_TRUE(f_.bus.isEmpty());

  tickets_->TimerLippuTick(f_.answers);  // nothing queued: nothing sent, the timer stays off
  // The sender logged two entries over three ticks, matching the two frames sent.
  EXPECT_EQ(f_.log.size(), 2);
  EXPECT_FALSE(timer_.isActive());
}

TEST_P(TickerDb, BridgeLinesGoBackOverTheBusEvery10Ms) {
  queue_ << line("Q", "Eabc", "ETA", "Pontex1") << line("Q", "Edef", "ETA", "Pontex1");
  tickets_->TimerLippuTick(f_.answers);
  // Two lines were queued but one tick sends one, and the other waits for the next timeout.
  ASSERT_EQ(f_.bus.size(), 1);
  EXPECT_EQ(f_.bus[0].receiver, "Pontex1");
  EXPECT_TRUE(f_.bus[0].data.startsWith("%Q0ADEabc#"));
  // On the bus the closed frame is followed by the LIP and 0 that the tick hands to the answer
  // sender, with carets between the fields.
  EXPECT_TRUE(f_.bus[0].data.endsWith("&^LIP^0"));
  EXPECT_TRUE(f_.port.out.isEmpty());
  EXPECT_EQ(timer_.interval(), 10);
  EXPECT_TRUE(timer_.isActive());
  EXPECT_EQ(log_, QStringList{"TimerLippu.Interval=10/ETA/Pontex1"});
}

TEST_P(TickerDb, TheReservationProgramsLinesGoToTheOwnSerialLine) {
  // The tick drops the origin of a line whose sender begins with TEMPRA, in any case, so AI does
  // not lead it to the bus. The match is on the sender and not on the origin.
  queue_ << line("R", "Eabc", "AI", "Tempra01");
  tickets_->TimerLippuTick(f_.answers);
  EXPECT_TRUE(f_.bus.isEmpty());
  EXPECT_TRUE(f_.port.out.startsWith("%R0ADEabc#"));
  EXPECT_FALSE(timer_.isActive());
}

TEST_P(TickerDb, AnEntryWithoutALineSendsNothingAndTheQueueMovesOn) {
  // The first entry has a route but no address. It is taken off the queue and sets the interval
  // like any other, so it costs one tick without holding up the line behind it.
  queue_ << line("", "", "ETA", "Pontex1") << line("Q", "Eabc", "ETA", "Pontex1");
  tickets_->TimerLippuTick(f_.answers);
  EXPECT_TRUE(f_.bus.isEmpty());
  EXPECT_TRUE(f_.port.out.isEmpty());
  EXPECT_TRUE(timer_.isActive());
  tickets_->TimerLippuTick(f_.answers);
  EXPECT_EQ(f_.bus.size(), 1);
}

TEST_P(TickerDb, ACaretPrinterByteReachesThePrinter) {
  // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
  // and the 3 would be read as part of it. The caret here is data, although carets also part the
  // fields of a bus message.
  queue_ << line("P",
                 "E\x1b"
                 "3^");  // line spacing 94
  tickets_->TimerLippuTick(f_.answers);
  EXPECT_TRUE(
      f_.port.out.startsWith("%P0ADE\x1b"
                             "3^#"))
      << f_.port.out.toStdString();
}

// A ticket drained by the running timer onto a real serial line: every line
// arrives as one checked frame, control and code page 850 bytes unchanged.
TEST_P(TickerDb, ATicketReachesASerialLineFrameByFrame) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  QSerialPort port(pty.slavePath());
  ASSERT_TRUE(port.open(QIODevice::ReadWrite));
  SerialStationPort line(&port);
  // The bus and log callbacks are left empty. The job below has no origin or sender, so its lines
  // go out through the serial port.
  StationAnswerSender answers(&line, {}, {});
  Table t(*db_, "LIPPUPR");
  Row r = t.newRow();
  // With the prefix 1 removed, 1P leaves the printer address P. Options 0 reduce the ticket to
  // four lines: header, resource, time and footer.
  r.set("LippuNode", "1P").set("Node", "1B").set("Toiminto", 0).set("TyhjaTilaLopussa", 60);
  t.append(r);
  TicketJob job;
  job.printerRowKey = "1B";
  job.nodePrefix = "1";
  job.resourceName = "Pallokenttä";
  job.timeText = "11:00-12:00";
  tickets_->PrintTicket(job);
  ASSERT_EQ(queue_.size(), 4);

  // PrintTicket only fills the queue, so the test connects and starts the timer itself. The first
  // timeout comes after 1000 ms and each tick then sets 120, so four lines need about 1360 ms of
  // the 8000 allowed.
  QObject::connect(&timer_, &QTimer::timeout, [&] { tickets_->TimerLippuTick(answers); });
  timer_.start(1000);
  QByteArray got;
  porvali::test::waitFor(
      [&] {
        // Bytes may arrive in pieces, so they are collected, and the closing & of each frame is
        // counted to tell when all four are complete.
        got += pty.read();
        return got.count('&') >= 4 && queue_.isEmpty();
      },
      8000);
  // Splitting removes the & and leaves an empty piece after the last one, which mid cuts off. The
  // checksum loop below puts the & back, since it belongs to the frame.
  const QList<QByteArray> frames = got.split('&').mid(0, 4);
  ASSERT_EQ(got.count('&'), 4) << got.toStdString();
  EXPECT_TRUE(frames[0].startsWith("%P0ADE\x1b@\x1bJF#"));
  EXPECT_TRUE(frames[1].startsWith("%P0ADEPallokentt\x84\n#"));
  // The literal is split so that the digits of the time are not read into \x01. The zero byte is
  // added as a QByteArray of its own, because a plain literal turned into a QByteArray ends at its
  // first zero.
  EXPECT_TRUE(frames[2].startsWith(QByteArray("%P0ADE\x1bG\x01"
                                              "11:00-12:00\x1bG") +
                                   QByteArray(1, '\0') + "\n#"));
  // The clock is not fixed in this fixture, so just the part of the footer before the date is
  // compared.
  EXPECT_TRUE(frames[3].startsWith("%P0ADE\x1bJ2"));
  for (const QByteArray &f : frames) EXPECT_TRUE(AnswerChecksumOk(stationText(f + '&'))) << f.toStdString();
  EXPECT_TRUE(queue_.isEmpty());
  EXPECT_FALSE(timer_.isActive());
}

// The timer reads no table itself: one engine is enough.
INSTANTIATE_TEST_SUITE_P(Engines, TickerDb, ::testing::Values(Engine::Com), engineName);

// ---- printouts on a real database ----

class TicketDb : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    // Set before any test body runs, as both the footer and the start time in addShift depend on
    // it.
    Clock::setFixed(kNow);
    hooks_.log = [this](const QString &l) { log_ << l; };
    hooks_.errorLog = [this](const QString &l) { errors_ << l; };
    // The hook reads databaseUp_ at each call, so a test can take the database down after Tickets
    // has been built.
    hooks_.checkDatabase = [this] { return databaseUp_; };
    tickets_ = std::make_unique<Tickets>(*db_, queue_, timer_, hooks_, "Urheilutalo Äijälä");
  }
  void TearDown() override {
    // The fixed time is shared state outside this object and would carry over into later tests.
    // Tickets is released before the base tear-down because it refers to the database.
    Clock::reset();
    tickets_.reset();
    DbTest::TearDown();
  }

  // lippuNode is the node prefix followed by the one-character printer address, as in 1P, and node
  // is the key that a job asks for. options is a sum of TicketOption bits.
  void addPrinter(const QString &lippuNode, const QString &node, int options, int spacing = 30, int feed = 60) {
    Table t(*db_, "LIPPUPR");
    Row r = t.newRow();
    r.set("LippuNode", lippuNode).set("Node", node).set("Toiminto", options).set("RiviVali", spacing);
    r.set("TyhjaTilaLopussa", feed);
    t.append(r);
  }
  void addActivity(const QString &code, const QString &name) {
    Table t(*db_, "VALAJI");
    Row r = t.newRow();
    r.set("Koodi", code).set("Selite", name);
    t.append(r);
  }
  // Shift 5*1 of season 2024 on resource 1 ("Sali 1"), starting `startSecs` from now, 60 minutes.
  void addShift(qint64 startSecs, const QString &activity = "") {
    Table res(*db_, "VARESNIMI");
    Row r = res.newRow();
    r.set("ResNo", "1").set("ResNimi", "Sali 1").set("ResPaikka", "SALI");
    res.append(r);
    Table t(*db_, "VAVUORO");
    Row s = t.newRow();
    // These two numbers are what the reference 5*1 names in the cash ticket definitions below.
    s.set("Kausi", "2024").set("VuoroNo", storedNumber("5", 5)).set("VuoroNoSeq", storedNumber("1", 5));
    s.set("ResNo", "1").set("VuoroAika", kNow.addSecs(startSecs)).set("Kesto", QTime(1, 0)).set("Maara", 20);
    s.set("Laji", activity);
    t.append(s);
  }
  // A job with every text filled in, but without a validity date, a visit count, participants or
  // an activity. Tests add those themselves, and clear origin and sender when they expect a bare
  // ^^.
  TicketJob job(const QString &key = "1B") const {
    TicketJob j;
    j.shiftReference = "12*3";
    j.customerName = "Mäkelä Åke";
    j.sender = "Tempra01";
    j.origin = "AI";
    j.printerRowKey = key;
    j.nodePrefix = "1";
    j.timeText = "02.10.2024 11:00-12:00";
    j.resourceName = "Pallokenttä";
    return j;
  }

  TicketHooks hooks_;
  PrinterLines queue_;
  QStringList log_, errors_;
  QTimer timer_;
  bool databaseUp_ = true;
  std::unique_ptr<Tickets> tickets_;
};

// The resource and the time need no option bit. The spacing of 30 is absent from the bytes, since
// it goes out only with the centred name, and the customer name in the job is left out because its
// bit is off.
TEST_P(TicketDb, APrinterWithNoOptionsPrintsHeaderResourceTimeAndFooter) {
  addPrinter("1P", "1B", 0, 30, 60);
  tickets_->PrintTicket(job());
  EXPECT_EQ(bytesOf(queue_), (QList<QByteArray>{
                                 "P" + kPlainHeader + "^AI^Tempra01",
                                 "PEPallokentt\x84\n^AI^Tempra01",
                                 "PE\x1bG\x01"
                                 "02.10.2024 11:00-12:00\x1bG" +
                                     QByteArray(1, '\0') + "\n^AI^Tempra01",
                                 "P" + footer(60) + "^AI^Tempra01",
                             }));
  EXPECT_EQ(log_, QStringList{"Status: DoLuppu - Tulostetaan lippu..."});
}

TEST_P(TicketDb, EveryOptionInItsOrder) {
  // 63 sets the six lowest bits, which switches on all six optional parts.
  addPrinter("1P", "1B", 63, 30, 60);
  addActivity("KP", "Kuntopiiri för alla");
  TicketJob j = job();
  j.activity = "KP";
  j.participants = 3;
  j.capacity = 12;
  j.remaining = 5;  // count card with 5 left before this visit
  j.validUntil = QDate(2024, 12, 31);
  j.origin.clear();
  j.sender.clear();
  tickets_->PrintTicket(j);
  const QByteArray zero(1, '\0');
  // The size bytes 0x11, 0x22 and 0x01 are the 17, 34 and 1 passed to charSize, and each is
  // followed by size 0 so that the next text is normal again. The date and the count share one
  // queued line, so nine lines are expected and not ten.
  EXPECT_EQ(bytesOf(queue_), (QList<QByteArray>{
                                 "PE\x1b@\x1d!\x11Urheilutalo \x8E"
                                 "ij\x84l\x84\x1d!" +
                                     zero +
                                     "\n\x1bJF\x1b"
                                     "3\x1e^^",
                                 "PEM\x84kel\x84 \x8F"
                                 "ke\n^^",
                                 "PEPallokentt\x84\n^^",
                                 "PEVuoro  \x1d!\x22"
                                 "12*3\x1d!" +
                                     zero + "\n\x1bJ\x1e^^",
                                 "PE\x1bG\x01"
                                 "02.10.2024 11:00-12:00\x1bG" +
                                     zero + "\n^^",
                                 "PEKortti voimassa : 31.12.2024\nJ\x84ljell\x84 : 4\n^^",
                                 "PEM\x84\x84r\x84 : 3/12\n^^",
                                 "PELaji : \x1d!\x01Kuntopiiri f\x94r alla\x1d!" + zero + "\n^^",
                                 "P" + footer(60) + "^^",
                             }));
}

// A count of -1 stands for no count at all, while 0 is a real count. The visit being printed is
// taken off but never below zero, so 1 and 0 both print 0.
TEST_P(TicketDb, ValidityLine) {
  struct Case {
    QDate until;
    int remaining;
    QByteArray line;  // empty: no line
  } cases[] = {
      {QDate(2024, 12, 31), -1, "EKortti voimassa : 31.12.2024\n"},
      {QDate(), 1, "EJ\x84ljell\x84 : 0\n"},
      {QDate(), 0, "EJ\x84ljell\x84 : 0\n"},
      {QDate(), -1, ""},
  };
  addPrinter("1P", "1B", TicketOption::Validity);
  for (const Case &c : cases) {
    queue_.clear();
    TicketJob j = job();
    j.validUntil = c.until;
    j.remaining = c.remaining;
    j.origin.clear();
    j.sender.clear();
    tickets_->PrintTicket(j);
    const QList<QByteArray> lines = bytesOf(queue_);
    if (c.line.isEmpty()) {
      // Without a validity text no empty line is queued: only header, resource, time and footer
      // remain.
      EXPECT_EQ(lines.size(), 4) << c.remaining;
    } else {
      ASSERT_EQ(lines.size(), 5) << c.remaining;
      // The validity line comes right after the time, so it has index 3, just before the footer.
      EXPECT_EQ(lines[3], "P" + c.line + "^^");
    }
  }
}

TEST_P(TicketDb, ParticipantsAndActivityOnlyWhenThereIsSomethingToPrint) {
  addPrinter("1P", "1B", TicketOption::Participants | TicketOption::Activity);
  addActivity("TYHJ", "");
  // Three ways to have no activity name: no code, a code whose name is empty, and a code with no
  // row. Participants stay out as well, because the number is 0 even though a capacity is given.
  for (const QString &activity : {QString(), QString("TYHJ"), QString("EIOLE")}) {
    queue_.clear();
    TicketJob j = job();
    j.activity = activity;
    j.participants = 0;
    j.capacity = 12;
    tickets_->PrintTicket(j);
    EXPECT_EQ(queue_.size(), 4) << activity.toStdString();  // header, resource, time, footer
  }
}

TEST_P(TicketDb, MissingPrinterRowOrAddressIsLoggedAndNothingQueued) {
  addPrinter("1", "1C", 63);  // LippuNode holds no character after the prefix
  // 1B has no row at all, while 1C has a row whose address is empty once the prefix is removed.
  // Each gets its own error text after the common status line.
  tickets_->PrintTicket(job("1B"));
  tickets_->PrintTicket(job("1C"));
  EXPECT_TRUE(queue_.isEmpty());
  EXPECT_EQ(log_, (QStringList{"Status: DoLuppu - Tulostetaan lippu...", "ERROR : DoLippu - Nodea ei löydy 1B",
                               "Status: DoLuppu - Tulostetaan lippu...", "ERROR: DoLippu - sNo tyhjä"}));
}

TEST_P(TicketDb, PrinterAddressFollowsTheNodePrefix) {
  // Added before 1P on purpose: the result must follow the key order and not the order of
  // insertion.
  addPrinter("1Q", "1B", 0);
  addPrinter("1P", "1B", 0);  // first in Node;LippuNode order
  addPrinter("12R", "12B", 0);
  EXPECT_EQ(tickets_->FindPrinter("1B", 1)->address, "P");
  // The prefix length decides which character is the address: skipping two characters of 12R
  // leaves R.
  EXPECT_EQ(tickets_->FindPrinter("12B", 2)->address, "R");
  EXPECT_FALSE(tickets_->FindPrinter("2B", 1).has_value());
}

TEST_P(TicketDb, ADatabaseErrorIsLoggedAndQueuesNothing) {
  addPrinter("1P", "1B", TicketOption::Activity);
  // The printer row is still found, so the failure comes while the ticket lines are being built,
  // at the activity lookup.
  db_->executeDirect("DROP TABLE VALAJI");
  TicketJob j = job();
  j.activity = "KP";
  tickets_->PrintTicket(j);
  EXPECT_TRUE(queue_.isEmpty());  // not a ticket without its footer
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].startsWith("VIRHE : "));
}

// ---- receipts ----

TEST_P(TicketDb, ReceiptOfABalanceCard) {
  // The amounts below are spelled with a decimal comma, which AmountText takes from the default
  // locale.
  LocaleScope finnish(QLocale(QLocale::Finnish, QLocale::Finland));
  // The validity bit is on, yet no such line is expected, because the job has neither a date nor a
  // count.
  addPrinter("1K", "K1", TicketOption::CustomerName | TicketOption::Validity, 30, 80);
  ReceiptJob r;
  r.printerRowKey = "K1";
  r.serverNo = "1";
  r.customerName = "Mäkelä Åke";
  r.sender = "Pontex1";
  r.origin = "ETA";
  // The two shares add up to the printed total: 400 + 600 = 1000 cents, shown as 10,00. The
  // balance is printed as given, and nothing is subtracted from it.
  r.customerCents = 400;
  r.companyCents = 600;
  r.balanceCents = 1600;
  r.productName = "Kuntosali";
  r.companyName = "Firma Öy";
  tickets_->PrintReceipt(r);
  const QByteArray route = "^ETA^Pontex1";
  EXPECT_EQ(bytesOf(queue_), (QList<QByteArray>{
                                 "K" + kPlainHeader + route,
                                 "KEM\x84kel\x84 \x8F"
                                 "ke\n" +
                                     route,
                                 "KEFirma \x99y\n" + route,
                                 "KETuote         : Kuntosali\n" + route,
                                 "KEAsiakasosuus  :     4,00\n" + route,
                                 "KEYritysosuus   :     6,00\n" + route,
                                 "KE                ==========\n" + route,
                                 "KEYhteens\x84      :    10,00\n" + route,
                                 "KESaldo j\x84ljell\x84:    16,00\n" + route,
                                 "K" + footer(80) + route,
                             }));
  EXPECT_EQ(log_, QStringList{"Tulostetaan kuitti, Node: K1..."});
}

TEST_P(TicketDb, ReceiptLeavesOutWhatIsZeroOrEmpty) {
  LocaleScope c(QLocale::c());
  addPrinter("12K", "K2", TicketOption::Validity);
  // The company name, company share and balance are not set, and each missing value drops its own
  // line. The total is still printed and equals the customer's 5.50.
  ReceiptJob r;
  r.printerRowKey = "K2";
  r.serverNo = "12";
  r.customerName = "Ei tulostu";  // customer name option off
  r.customerCents = 550;
  r.productName = "Uinti";
  r.remaining = 5;  // a receipt shows the count after the visit as it is
  tickets_->PrintReceipt(r);
  EXPECT_EQ(bytesOf(queue_), (QList<QByteArray>{
                                 "K" + kPlainHeader + "^^",
                                 "KEJ\x84ljell\x84 : 5\n^^",
                                 "KETuote         : Uinti\n^^",
                                 "KEAsiakasosuus  :     5.50\n^^",
                                 "KE                ==========\n^^",
                                 "KEYhteens\x84      :     5.50\n^^",
                                 "K" + footer(60) + "^^",
                             }));
}

TEST_P(TicketDb, ReceiptWithoutPrinterIsSilent) {
  addPrinter("1", "K3", 0);
  // K3 has a row without an address and K9 has no row. Unlike a ticket, a receipt logs no error
  // for either, just the opening line.
  for (const QString &key : {QString("K3"), QString("K9")}) {
    ReceiptJob r;
    r.printerRowKey = key;
    r.serverNo = "1";
    tickets_->PrintReceipt(r);
  }
  EXPECT_TRUE(queue_.isEmpty());
  EXPECT_EQ(log_, (QStringList{"Tulostetaan kuitti, Node: K3...", "Tulostetaan kuitti, Node: K9..."}));
}

// ---- cash tickets ----

TEST_P(TicketDb, CashTicketPrintsTheDefinedShift) {
  addPrinter("1T", "1T", TicketOption::CustomerName | TicketOption::Participants, 30, 60);
  addShift(3600);
  // The parts are season, shift reference, text and number of participants. The text is printed
  // where a ticket has the customer name, and the 2 appears before the shift's capacity of 20.
  WriteParamStr(*db_, "PrNode_T", "2024~5*1~Käteislippu~2");
  tickets_->PrintCashTicket("T", "1", "Tessera2", "SI");
  EXPECT_EQ(bytesOf(queue_), (QList<QByteArray>{
                                 "T" + kPlainHeader + "^SI^Tessera2",
                                 "TEK\x84teislippu\n^SI^Tessera2",
                                 "TESali 1\n^SI^Tessera2",
                                 "TE\x1bG\x01"
                                 "02.10.2024 11:00-12:00\x1bG" +
                                     QByteArray(1, '\0') + "\n^SI^Tessera2",
                                 "TEM\x84\x84r\x84 : 2/20\n^SI^Tessera2",
                                 "T" + footer(60) + "^SI^Tessera2",
                             }));
  // The log is searched and not compared as a whole, since PrintTicket adds its status line and
  // the shift lookup logs through the same hook.
  EXPECT_TRUE(log_.contains("Tulostetaan käteislippu..."));
  EXPECT_TRUE(log_.contains("Vuoro=5*1 Sali 1 02.10.2024 11:00-12:00 Lippuprintteri=1T"));
  EXPECT_TRUE(timer_.isActive());
  // The origin SI starts an idle timer at 10 ms. The test below has an empty origin and gets 1000.
  EXPECT_EQ(timer_.interval(), 10);
}

TEST_P(TicketDb, CashTicketOfTheWindowMessageStartsTheTimerAt1000AndKeepsARunningTimer) {
  addPrinter("1T", "1T", 0);
  addShift(-7200);  // over already: still printed
  WriteParamStr(*db_, "PrNode_T", "2024~5*1~Lippu");
  tickets_->PrintCashTicket("T", "1", "", "");
  EXPECT_EQ(queue_.size(), 4);
  EXPECT_TRUE(queue_.first().origin.isEmpty() && queue_.first().sender.isEmpty());
  EXPECT_EQ(timer_.interval(), 1000);

  // The second call has the origin SI, which would start an idle timer at 10, but a running timer
  // keeps its 120. The queue was not drained in between, so it grows from 4 to 8.
  timer_.start(120);
  tickets_->PrintCashTicket("T", "1", "", "SI");
  EXPECT_EQ(queue_.size(), 8);
  EXPECT_EQ(timer_.interval(), 120);
}

TEST_P(TicketDb, NoCashTicketWithoutADefinitionShiftOrDatabase) {
  addPrinter("1T", "1T", 0);
  addShift(3600);
  struct Case {
    const char *name;
    QString printerNode, definition;
    bool databaseUp;
  } cases[] = {
      {"no printer node", "", "2024~5*1~Lippu", true},
      {"no PrNode_ row", "T", "", true},
      {"two parts", "T", "2024~5*1", true},
      {"unknown shift", "T", "2024~9*1~Lippu", true},
      {"database down", "T", "2024~5*1~Lippu", false},
  };
  for (const Case &c : cases) {
    // Removes the definition of the previous case, so that the case without one really finds
    // nothing.
    db_->execute("DELETE FROM PARAM");
    if (!c.definition.isEmpty()) WriteParamStr(*db_, "PrNode_T", c.definition);
    databaseUp_ = c.databaseUp;
    log_.clear();
    tickets_->PrintCashTicket(c.printerNode, "1", "", "SI");
    EXPECT_TRUE(queue_.isEmpty()) << c.name;
    EXPECT_FALSE(timer_.isActive()) << c.name;
    // The opening line is logged after the check for an empty printer node and before the other
    // checks, so the first case alone lacks it.
    EXPECT_EQ(log_.contains("Tulostetaan käteislippu..."), !c.printerNode.isEmpty()) << c.name;
  }
}

// ---- the organisation's name ----

TEST_P(TicketDb, OrganisationNameFromTheSettingOrTheCompanyRow) {
  // With no setting and no company row yet, the result is an empty text and not an error.
  EXPECT_EQ(ReadOrganisationName("", *db_), "");
  Table t(*db_, "YRITYS");
  Row r = t.newRow();
  r.set("Vakio", "1").set("YritysNimi", "Liikuntakeskus Oy").set("YritysNimi2", "Halli");
  t.append(r);
  EXPECT_EQ(ReadOrganisationName("Urheilutalo", *db_), "Urheilutalo");
  EXPECT_EQ(ReadOrganisationName("", *db_), "Liikuntakeskus Oy");
  // A setting of blanks counts as missing, so the company row is used.
  EXPECT_EQ(ReadOrganisationName("   ", *db_), "Liikuntakeskus Oy");
  EXPECT_EQ(ReadOrganisationName(QString(300, 'x'), *db_).size(), 255);
}

PORVALI_DB_ENGINES(TicketDb);
