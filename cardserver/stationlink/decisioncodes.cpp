#include "decisioncodes.h"

#include <array>

namespace porvali {

QString RefusalText(int code) {
  static const std::array<const char *, 28> texts = {
      "Ok",
      "Kortin tietoja ei löydy.",
      "Paikkatietoa ei löydy kortilta.",
      "Voimassa olevaa aikaa ei löydy.",
      "Korttia ei ole määritelty.",
      "Kortin numero ei täsmää.",
      "Päiväraja tai määräraja ei täsmää.",
      "Kausikortti ei ole voimassa.",
      "Määräkortin päivärajat ei voimassa.",
      "Määräkortti käytetty loppuun.",
      "Käyntien lukumäärä/vrk täysi!",
      "Vuoronumeroa ei löydy!",
      "Vanhavuoro!",
      "Varaus on jo tehty!",
      "Varaus on jo käytetty!",
      "Vuoro on jo täynnä!",
      "Uusi varaus tehty!",
      "Korttia ei voi käyttää uudelleen!",
      "Kausikortilla ei yritystä (määrä)!",
      "Liikaa varauksia!",
      "Varaus liian kaukana tulevaisuudessa!",
      "Tunnistaudu sormenjäljellä!",
      "Pin-koodi virhe!",
      "Ei riittävästi varauksia!",
      "Kenttänumero puuttuu!",
      "Saldoa ei löydy!",
      "Saldokortin tuote puuttuu!",
      "Toimii vain määräkorteilla!",
  };
  return QString::fromUtf8(code >= 1 && code <= 27 ? texts[size_t(code)] : texts[0]);
}

}  // namespace porvali
