#pragma once
// The decision of one card-queue entry: which card, which door, which right,
// whether it may pass now, what is recorded, and the answer.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "reservations.h"
#include "stationframe.h"

namespace porvali {

class TesseraCore;
namespace db {
class Row;
class Transaction;
}

// One card-queue entry taken apart: a serial frame, or a bus entry of
// frame^origin^sender^node text^text[^fingerprint target].
struct QueueEntry {
  QString frame;
  QString origin;     // "ETA" bridge, "AI" reservations, "FI" fingerprints; empty from the serial line
  QString sender;     // bus name to answer, at most 16
  QString nodeText;   // at most 5
  QString text;       // at most 25
  QString fingerTarget;
  QString nodePrefix; // the server number, or the node text of a bus entry
  bool fingerConfirmed = false;

  static QueueEntry parse(const QString &entry, const QString &serverNo);
};

// Option bits of a sub-station (NODE.Toiminto).
namespace NodeOption {
constexpr int LightOff = 1, Lcd = 2, Wide = 4, NoValidity = 8, NoCharge = 16, ParallelPlaces = 32,
              AllPlacesOnLcd = 64, Fingerprint = 128, LcdStatPlace = 256, Adding = 512, Picture = 1024,
              Receipt = 2048;
}

// Kinds of acceptance.
namespace Acceptance {
constexpr int Normal = 0, NotCounted = 1, NotCharged = 2, Fingerprint = 3;
}

// The working values of one decision, all reset at its start.
struct DecisionWork {
  int code = 0;
  bool accepted = false;
  int kind = Acceptance::Normal;
  bool decided = false;
  QChar mark = QChar('*');  // every refusal code turns it to "V" at the end
  QString relayTime;
  int quantity = 1;
  int remaining = -1;
  int cardType = 0;
  QDate periodEnd;
  QString typeText;
  int width = 20;
  bool beep = true;
  bool rightFound = false;
  bool light = false;
  int lightTime = 0;
  bool receipt = false;
  QDate checkDate, recordDate;
  QTime checkTime, recordTime;
  QDateTime startedAt;
  qint64 customerCents = 0, companyCents = 0;
  double priceFactor = 100;
  double shareRate = 100;
  qint64 balanceCents = 0;
  QString productCode, productName;

  // The card.
  QString shortNumber, cardNumber, asNo, yrNo, pinCode;
  bool showBalance = false;
  QString holderName, notes;

  // The node row being tried.
  QString nodeKey, place, statPlace, nodeProduct, placeProduct, lcdAddress, visoro, soundOk, soundRefused,
      receiptNode;
  int options = 0, relaySeconds = 0, reentrySeconds = 0, addAmount = 0;
  QString lastPlace;

  // The shift of the visit, when one applies.
  bool haveShift = false;
  ShiftValues shift;
  QString shiftPlace, shiftMovedPlace, shiftProduct;
  bool shiftTypeA = false;
  QString workText;       // description of the event's work-time code, this event only
  UseResult reservation;  // what using the reservation gave
  bool ticketWanted = false;
};

class CardDecision {
 public:
  explicit CardDecision(TesseraCore &core) : core_(core) {}
  // Decides one entry and answers it; exceptions are logged as "VIRHE : ".
  void run(const QString &entry);

  // Time group test: 0 inside an interval, 1 no rows for that day, 2 rows but no hit.
  int CheckTimeGroup(const QString &group, const QString &day, const QTime &time);
  // The test with the day number of `date`, then with day "0" when that day has no rows.
  int CheckTimeGroupWithRetry(const QString &group, const QDate &date, const QTime &time);
  static QString dayNumber(const QDate &date) { return QString::number(date.dayOfWeek()); }

 private:
  void decide(const QueueEntry &entry, const StationCardEvent &card);
  bool findCard(const StationCardEvent &card);
  void findShiftOfVisit(const QueueEntry &entry, const StationCardEvent &card);
  void nodePasses(const QueueEntry &entry, const StationCardEvent &card);
  void tryNodeRow(const std::optional<db::Row> &nodeRow, const StationCardEvent &card, const QueueEntry &entry,
                  int pass, int passes);
  void placeLoop(const StationCardEvent &card, const QueueEntry &entry, int pass, int passes);
  std::optional<db::Row> FindCardPlace(const QString &shortNumber, const QString &place);
  void checkRight(db::Row &right, const StationCardEvent &card, const QueueEntry &entry);
  void useReservation(const StationCardEvent &card);
  CardHolder holder() const { return {w_.asNo, w_.yrNo, w_.shortNumber, w_.cardNumber}; }
  void typeRules(const db::Row &right);
  void balanceTest(const db::Row &right);
  qint64 ApplyBalanceDiscount(const QString &holder, const QString &product, qint64 priceCents,
                              const QString &group);
  void displayValues(const db::Row &right);
  void recordVisit(db::Row &right, const StationCardEvent &card);
  void debitBalance();
  void mirrorRight(const db::Row &right);
  void afterDecision(const StationCardEvent &card);
  void readHolder(bool withNotes);
  void queueLcdPage(const QueueEntry &entry, const StationCardEvent &card);
  void BuildPlacePages(const QString &holderName);
  QString placeName(const QString &code);
  void showOnDisplay();
  void askFingerprint(const QueueEntry &entry, const StationCardEvent &card);
  void printTicket();
  void printReceipt(const QueueEntry &entry);
  QueueEntry entry_;
  void answer(const QueueEntry &entry, const StationCardEvent &card, const QString &body, int code);
  void log(const QString &line);

  TesseraCore &core_;
  DecisionWork w_;
  db::Transaction *work_ = nullptr;  // open from the first read until the answer
};

}  // namespace porvali
