#pragma once
// The decision of one card-queue entry: which card, which door, which right,
// whether it may pass now, what is recorded, and the answer. The decision
// returns its outcome; the core sends and queues from it.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "busmessage.h"
#include "database.h"
#include "decisioncodes.h"
#include "reservations.h"
#include "stationframe.h"
#include "table.h"
#include "tickets.h"
#include "money.h"

namespace porvali {

struct TesseraSettings;

// One card-queue entry: a frame read on the own serial line, or a card event
// ("Crd" … "OK") that another program sent over the bus.
struct QueueEntry {
  QString frame;
  QString origin;    // "ETA" bridge, "AI" reservations, "FI" fingerprints; empty from the serial line
  QString sender;    // bus name to answer, at most 16
  QString nodeText;  // at most 5
  QString text;      // at most 25
  QString fingerTarget;
  QString nodePrefix;  // the server number, or the node text of a bus entry
  bool fingerConfirmed = false;

  static QueueEntry fromFrame(const QString &frame, const QString &serverNo);
  // `fields` of the bus message; `fingerprintName` is this server's fingerprint
  // program, the target when the sender names none.
  static QueueEntry fromBus(const BusMessage &message, const QString &fingerprintName, const QString &serverNo);
};

// Option bits of a sub-station (NODE.Toiminto).
namespace NodeOption {
constexpr int LightOff = 1, Lcd = 2, Wide = 4, NoValidity = 8, NoCharge = 16, ParallelPlaces = 32, AllPlacesOnLcd = 64,
              Fingerprint = 128, LcdStatPlace = 256, Adding = 512, Picture = 1024, Receipt = 2048;
}

// A sub-station sends a read again when its answer is lost, at once: a frame
// with the last visit's sequence character counts as sent again only this many
// seconds after that visit.
constexpr int kRepeatedFrameSeconds = 5;

// Kinds of acceptance.
namespace Acceptance {
constexpr int Normal = 0, NotCounted = 1, NotCharged = 2, Fingerprint = 3;
}

// The PARAM values the card server reads once at start.
struct StartParams {
  int kausiVrk = -1;  // most visits a day with a period card; below 1: no limit
  int kAikaRaja = 0;  // minutes before a period card may enter again
  QString cashCard = QStringLiteral("EI KAYTOSSA");
  bool finger = false;  // fingerprint identification in use
  bool quickLinesExist = false;
};

// What a decision needs from the server around it, and nothing more. The
// clock is Clock (fixed in tests and benchmarks).
class DecisionServices {
 public:
  virtual ~DecisionServices() = default;
  virtual const TesseraSettings &settings() const = 0;
  virtual StartParams params() const = 0;
  virtual db::Database &database() = 0;
  // The watchdog before the decision: false when the database cannot be reached.
  virtual bool checkDatabase() = 0;
  virtual Tickets &tickets() = 0;
  // The fingerprint program named by the last card event from the bus.
  virtual QString lastFingerTarget() const = 0;
  // What cannot wait for the outcome: log lines as they happen, and the picture
  // command of a picture node, sent when its row is read.
  virtual void log(const QString &line) = 0;
  virtual void errorLog(const QString &line) = 0;
  virtual void sendMotion(const QString &nodeKey, const QString &sensorId) = 0;
};

// A frame for a sub-station: written to the serial line, or sent back over the
// bus to the program that forwarded the card (StationAnswerSender decides).
struct StationAnswer {
  QString to;
  int code = 0;
  QString busDestination, origin, body, type, sequence;
};

// A message to another program on the bus.
struct BusOutput {
  QString kind, receiver, data;
};

// One page for a sub-station's display, waiting for the LCD timer.
struct LcdPage {
  QString address;         // the display's node
  QString text;            // "@" + line 1 + "~" + line 2 + "^" + LcdTime + "$"
  QString origin, sender;  // of the card event: a page for a bridge's sub-station goes back over the bus
  int code = 0;
  bool operator==(const LcdPage &) const = default;
};

// The LCD pages of one decision and how they start the LCD timer.
struct LcdOutput {
  QList<LcdPage> pages;
  bool placePages = false;  // one page per right of the card ("all places" option)
  int firstIntervalMs = 0;  // the timer's first interval when nothing is waiting yet
};

// Everything a decided queue entry gives the door and the records.
struct DecisionOutcome {
  // False for an entry that is not a decided card (a motion frame, a lost
  // database, an error): nothing follows the answer, if there is one.
  bool decided = false;
  int code = Decision::Accepted;
  QString codeText;       // RefusalText(code)
  bool accepted = false;  // the card passes
  int kind = Acceptance::Normal;
  QString cardNumber, shortNumber;
  std::optional<StationAnswer> answer;  // to the sub-station
  std::optional<BusOutput> reply;       // to the reservation program instead of a frame
  std::optional<BusOutput> fingerprintRequest;
  LcdOutput lcd;
  std::optional<BusOutput> display;  // "Show" to the follow-up display
  std::optional<BusOutput> door;     // "Door" to the web program
  PrinterLines printerLines;         // an entry ticket of a used reservation
  std::optional<ReceiptJob> receipt;
  bool receiptFlag = false;  // the node prints receipts (logged as bKuitti)
  QStringList rowsWritten;   // table of each row written, in order
  QString lastCard;          // the last-card PARAM value
  QString sound;             // wave file of the node, empty for none
};

// The working values of one decision, grouped by what they describe; all reset
// at its start.
struct DecisionWork {
  // The verdict so far.
  struct Verdict {
    int code = Decision::Accepted;
    bool accepted = false;
    int kind = Acceptance::Normal;
    bool decided = false;     // ends the search for a node row and place
    QChar mark = QChar('*');  // every refusal code turns it to "V" at the end
    QString relayTime;
    bool rightFound = false;
  } verdict;

  // When: check date and time (the shift's start when a shift applies), and
  // the record date and time (always now).
  struct When {
    QDate checkDate, recordDate;
    QTime checkTime, recordTime;
    QDateTime startedAt;
  } when;

  // The card read and its row.
  struct Card {
    QString shortNumber, cardNumber, asNo, yrNo, pinCode;
    bool showBalance = false;
    QString holderName, notes;
    int quantity = 1;
    std::optional<db::Row> placeholder;  // the card's row while its number is a placeholder
  } card;

  // The right tried last (KORTTIPA), as the answer and displays show it.
  struct Right {
    int cardType = 0;
    int remaining = -1;
    QDate periodEnd;
    QString typeText;
    QString lastPlace;
  } right;

  // The node row being tried.
  struct Node {
    QString key, place, statPlace, product, placeProduct, lcdAddress, visoro, soundOk, soundRefused, receiptNode;
    int options = 0, relaySeconds = 0, reentrySeconds = 0, addAmount = 0;
    int width = 20;
    bool beep = true;
    bool light = false;
    int lightTime = 0;
    bool receipt = false;
  } node;

  // The price of a balance visit.
  struct Price {
    cardrules::Money customer, company, balance;
    double factor = 100;     // the shift's price factor
    double shareRate = 100;  // the customer's share when a company pays part
    QString productCode, productName;
  } price;

  // The shift of the visit, when one applies.
  struct Shift {
    bool have = false;
    ShiftValues values;
    QString place, movedPlace, product;
    bool typeA = false;
    UseResult reservation;  // what using the reservation gave
  } shift;

  QString workText;  // description of the event's work-time code, this event only
};

class CardDecision {
 public:
  explicit CardDecision(DecisionServices &services) : s_(services) {}

  // Decides one entry: database work done and committed, the answer in the
  // outcome. Throws on an unexpected error (nothing is then committed).
  DecisionOutcome decide(const QueueEntry &entry);
  // After the answer is out: the LCD pages, the follow-up display, the
  // fingerprint request and the receipt of a decided card.
  void followUp(DecisionOutcome &out);

  // Time group test: 0 inside an interval, 1 no rows for that day, 2 rows but no hit.
  int CheckTimeGroup(const QString &group, const QString &day, const QTime &time);
  // The test with the day number of `date`, then with day "0" when that day has no rows.
  int CheckTimeGroupWithRetry(const QString &group, const QDate &date, const QTime &time);
  static QString dayNumber(const QDate &date) { return QString::number(date.dayOfWeek()); }

 private:
  void decideCard(const StationCardEvent &card);
  void completeOutcome();
  bool findCard(const StationCardEvent &card);
  void fillPlaceholder(const StationCardEvent &card);
  void findShiftOfVisit(const StationCardEvent &card);
  void nodePasses(const StationCardEvent &card);
  void tryNodeRow(const std::optional<db::Row> &nodeRow, const StationCardEvent &card, int pass, int passes);
  void placeLoop(const StationCardEvent &card, int pass, int passes);
  std::optional<db::Row> FindCardPlace(const QString &shortNumber, const QString &place);

  // The rules of one right, each under its name.
  void checkRight(db::Row &right, const StationCardEvent &card);
  bool timeGroupRule(const db::Row &right, const StationCardEvent &card);
  bool repeatedFrameOrReentry(const db::Row &right, const StationCardEvent &card);
  bool repeatedFrame(const db::Row &right, const StationCardEvent &card);
  void typeRules(const db::Row &right);
  void dailyLimitRule();
  void minimumIntervalRule(const db::Row &right);
  bool fingerprintRule(const db::Row &right);
  void balanceTest(const db::Row &right);
  QString readPayers();
  cardrules::Money ApplyBalanceDiscount(const QString &holder, const QString &product, cardrules::Money price,
                                        const QString &group);
  void useReservation(const StationCardEvent &card);
  void acceptVisit(db::Row &right, const StationCardEvent &card);
  void displayValues(const db::Row &right);

  // Recording an accepted visit.
  void recordVisit(db::Row &right, const StationCardEvent &card);
  void recordWorkTime(const StationCardEvent &card);
  void countVisit(db::Row &right, const StationCardEvent &card);
  void recordAddedVisits(const db::Row &right);
  void recordStatistics(const StationCardEvent &card);
  void debitBalance();
  void mirrorRight(const db::Row &right);
  void willWrite(const QString &table);

  CardHolder holder() const { return {w_.card.asNo, w_.card.yrNo, w_.card.shortNumber, w_.card.cardNumber}; }
  PrinterLines ticketLines();
  void readHolder(bool withNotes);
  std::optional<BusOutput> doorMessage();
  LcdOutput lcdPages(const StationCardEvent &card);
  LcdOutput placePages();
  QString placeName(const QString &code);
  std::optional<BusOutput> displayMessage();
  BusOutput fingerprintRequest(const StationCardEvent &card) const;
  ReceiptJob receiptJob();
  QString companyName();
  void answer(const StationCardEvent &card, const QString &body, int code);
  void log(const QString &line) { s_.log(line); }
  QString busName() const;

  // What one node key needs, read in one statement (nodeSetup()).
  struct NodeSetup {
    QList<db::Row> rows;                  // NODE, in place order
    std::optional<QStringList> parallel;  // its NODEPA places in place order; unknown without NODE rows
    std::optional<bool> quickLines;       // the sub-station has VAPIKA rows; unknown without NODE rows
  };
  NodeSetup nodeSetup(const QString &key);
  QStringList readParallelPlaces(const QString &key);
  // A place (PANIMI) and a customer (ASIAKAS) as the decision read them last.
  struct PlaceRow {
    QString product, name;
  };
  PlaceRow placeRow(const QString &code);
  std::optional<db::Row> customer(const QString &asNo);
  std::optional<db::Row> rereadCustomer(const QString &asNo);

  DecisionServices &s_;
  DecisionWork w_;
  QueueEntry entry_;
  StationCardEvent card_;
  DecisionOutcome out_;
  std::optional<db::Transaction> *work_ = nullptr;  // begun before the first write
  QHash<QString, QList<db::Row>> timeGroups_;       // the rows of each group, read once a decision
  // Read once a decision: the answer's follow-up reads nothing the decision read already.
  QHash<QString, NodeSetup> nodeSetups_;
  QHash<QString, PlaceRow> places_;
  QHash<QString, std::optional<db::Row>> customers_;
};

}  // namespace porvali
