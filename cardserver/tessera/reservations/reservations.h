#pragma once
// Reservations at the door: which shift a card event is for (from the frame or
// from the sub-station's quick lines), the shift's values, and using the
// customer's reservation for it or making a new one when there is room.
// "Now" and "today" come from porvali::Clock. Database errors are thrown as
// db::DbError to the card decision, which logs them.
#include <QChar>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace porvali::db {
class Database;
class Row;
}  // namespace porvali::db

namespace porvali {

struct ShiftValues {  // filled by FindShift
  bool found = false;
  int code = 0;  // 11 no such shift, 12 the shift is over, 0 otherwise
  QString season, reference, resource, activity, place, movedPlace, product, resourceName, timeText;
  double priceFactor = 100;  // the activity's Hintakerroin
  bool typeA = false;        // shift Tyyppi "A" and the resource has a place
  int neededPerField = 0, capacity = 0;
  QDateTime start;  // VuoroAika
};

// The card read: holder and company numbers (shown or stored form), the
// card's short number and the full card number read.
struct CardHolder {
  QString asNo, yrNo, shortNumber, cardNumber;
};

struct ReservationLimits {
  QString cashCard;  // the cash desk's card: every read makes a new reservation
  int maxReservations = 1000;
  int maxTimeForward = 1000;  // days
};

struct UseResult {
  bool used = false;
  int position = 0;  // the reservation's place among the shift's active ones
  QString holderName;
  int code = 0;        // the decision code: the one given, or 13, 14, 15, 16, 19, 20, 23 or 24
  bool markV = false;  // the refusal asks for mark "V"
};

class Reservations {
 public:
  Reservations(db::Database &db, std::function<void(const QString &)> log);

  // The reference of the shift running now on one of the node's quick lines
  // (or the keyed resource's), "0*0" when lines were tried but none runs, and
  // empty when there are no quick lines.
  QString QuickLineShift(const QString &nodeKey, const QString &keyedResource, const CardHolder &card);
  // The year of `date`, or the next year when the shift number is smaller
  // than the ISO week of `date` (the shift belongs to next year's calendar).
  static QString SeasonOfShift(const QString &reference, const QDate &date);
  // Code 11 when no such shift, 12 when it is over (its values are still
  // filled then, so that an existing reservation can be used).
  ShiftValues FindShift(const QString &season, const QString &reference);
  // Uses the card's reservation on the shift or makes a new one. `codeSoFar` is
  // the decision code the validity rules left: only with 0 is a new
  // reservation made. The result carries the code (13, 14, 15, 16, 19, 20, 23
  // or 24 when the reservation sets one) and whether the refusal asks for "V".
  UseResult UseReservation(const ShiftValues &shift, const CardHolder &card, const QString &keyedResource, int fieldNumber,
                           int cardType, bool reserveOnly, const ReservationLimits &limits, int codeSoFar = 0);

  int CountCustomerReservations(const QString &asNo);
  int CountFieldReservations(const ShiftValues &shift, const QString &fieldCode);
  int CountArrivedReservations(const ShiftValues &shift);
  QString WebCodeOf(const QString &resource, int webNumber);

 private:
  struct HolderInfo {
    QString name, phone;
  };
  struct NewReservation {
    QString shiftNo, sequence;  // as stored
    int jno = 0, status = 0;
    QString fieldCode;
  };
  std::optional<HolderInfo> holderInfo(const QString &asNo);
  void appendReservation(const ShiftValues &shift, const CardHolder &card, const NewReservation &made, int cardType,
                         const QString &name, const QString &phone);
  bool belongsToCard(const db::Row &reservation, const CardHolder &card) const;
  bool hasReservation(const QString &season, const QString &shiftNo, const QString &seq, const CardHolder &card);
  QString quickLineReference(const db::Row &line, const CardHolder &card);
  void useExisting(db::Row &row, const ShiftValues &shift, const CardHolder &card, const QString &keyedResource,
                   int fieldNumber, int cardType, int &status, UseResult &result);

  db::Database &db_;
  std::function<void(const QString &)> log_;
};

}  // namespace porvali
