/*
 * Turns a decision code into its Finnish text by using the code as the row index of a constant
 * table. This works because the codes run from 0 without gaps and each row stands at the index of
 * its own code. A new code therefore needs its row at the matching position as well as its number
 * in the enumeration.
 */
#include "decisioncodes.h"

#include <array>

namespace porvali {

QString RefusalText(int code) {
  using namespace Decision;
  struct Entry {
    Code code;
    const char *text;
  };
  // One row per code, in number order.
  static constexpr std::array<Entry, 28> table = {{
      {Accepted, "Ok"},
      {CardNotFound, "Kortin tietoja ei löydy."},
      {NoPlaceRight, "Paikkatietoa ei löydy kortilta."},
      {NoValidTime, "Voimassa olevaa aikaa ei löydy."},
      {CardNotInUse, "Korttia ei ole määritelty."},
      {CardNumberMismatch, "Kortin numero ei täsmää."},
      {DateOrCountMismatch, "Päiväraja tai määräraja ei täsmää."},
      {PeriodNotValid, "Kausikortti ei ole voimassa."},
      {CountDatesNotValid, "Määräkortin päivärajat ei voimassa."},
      {CountUsedUp, "Määräkortti käytetty loppuun."},
      {DailyVisitsFull, "Käyntien lukumäärä/vrk täysi!"},
      {ShiftNotFound, "Vuoronumeroa ei löydy!"},
      {ShiftOver, "Vanhavuoro!"},
      {AlreadyReserved, "Varaus on jo tehty!"},
      {ReservationUsed, "Varaus on jo käytetty!"},
      {ShiftFull, "Vuoro on jo täynnä!"},
      {NewReservation, "Uusi varaus tehty!"},
      {NoReentryYet, "Korttia ei voi käyttää uudelleen!"},
      {PeriodQuantityWithoutCompany, "Kausikortilla ei yritystä (määrä)!"},
      {TooManyReservations, "Liikaa varauksia!"},
      {ReservationTooFarAhead, "Varaus liian kaukana tulevaisuudessa!"},
      {FingerprintNeeded, "Tunnistaudu sormenjäljellä!"},
      {PinMismatch, "Pin-koodi virhe!"},
      {NotEnoughReservations, "Ei riittävästi varauksia!"},
      {FieldNumberMissing, "Kenttänumero puuttuu!"},
      {NoBalance, "Saldoa ei löydy!"},
      {BalanceProductMissing, "Saldokortin tuote puuttuu!"},
      {CountCardsOnly, "Toimii vain määräkorteilla!"},
  }};
  // Catches a forgotten or extra row at compile time. Two rows swapped in the middle would still
  // compile, so their order is for the editor to keep.
  static_assert(table.back().code == CountCardsOnly && table.size() == CountCardsOnly + 1);
  // The range test comes before the cast, so a negative code cannot turn into a huge index: -3, 0
  // and 28 all end at row 0.
  return QString::fromUtf8(code >= 1 && code <= CountCardsOnly ? table[size_t(code)].text : table[0].text);
}

}  // namespace porvali
