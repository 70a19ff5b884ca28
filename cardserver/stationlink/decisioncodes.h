#pragma once
// Decision codes of the card server, shared with the bridge that logs them.
// The numbers go on the wire and into the log unchanged.
#include <QString>

namespace porvali {

namespace Decision {
enum Code : int {
  Accepted = 0,
  CardNotFound = 1,
  NoPlaceRight = 2,
  NoValidTime = 3,
  CardNotInUse = 4,
  CardNumberMismatch = 5,
  DateOrCountMismatch = 6,
  PeriodNotValid = 7,
  CountDatesNotValid = 8,
  CountUsedUp = 9,
  DailyVisitsFull = 10,
  ShiftNotFound = 11,
  ShiftOver = 12,
  AlreadyReserved = 13,
  ReservationUsed = 14,
  ShiftFull = 15,
  NewReservation = 16,
  NoReentryYet = 17,
  PeriodQuantityWithoutCompany = 18,
  TooManyReservations = 19,
  ReservationTooFarAhead = 20,
  FingerprintNeeded = 21,
  PinMismatch = 22,
  NotEnoughReservations = 23,
  FieldNumberMissing = 24,
  NoBalance = 25,
  BalanceProductMissing = 26,
  CountCardsOnly = 27,
};
}  // namespace Decision

// The Finnish text of a decision code; 0 and codes outside 1..27 give "Ok".
QString RefusalText(int code);
// Codes 0 and 16 ("Uusi varaus tehty!") let the card in.
inline bool isAcceptedCode(int code) { return code == Decision::Accepted || code == Decision::NewReservation; }

}  // namespace porvali
