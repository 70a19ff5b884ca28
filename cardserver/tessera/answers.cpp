#include "answers.h"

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

QString AnswerBody(const QString &frameType, const AnswerFlags &f) {
  const QString beep = f.beep ? QStringLiteral("B") : QString();
  const QString found = f.rightFound ? QStringLiteral("Y") : QStringLiteral("N");
  const QString light = f.light ? QStringLiteral("L") : QString();
  if (frameType == QLatin1String("A")) return f.relayTime + f.mark;
  if (frameType == QLatin1String("B")) return f.relayTime + beep + f.mark;
  if (frameType == QLatin1String("C")) return f.relayTime + beep + found + light + f.mark;
  if (frameType == QLatin1String("D")) {
    if (f.code == 21) return QStringLiteral("A") + f.relayTime + beep + QStringLiteral("NLV");
    return QStringLiteral("A") + f.relayTime + beep + found + light +
           (f.lightTime > 0 ? QString::number(f.lightTime) : QString()) + f.mark;
  }
  return QString(f.mark);
}

QString MissingDatabaseBody(const QString &frameType) {
  if (frameType == QLatin1String("A")) return QStringLiteral("1V");
  if (frameType == QLatin1String("B")) return QStringLiteral("1BV");
  if (frameType == QLatin1String("C")) return QStringLiteral("1BYV");
  if (frameType == QLatin1String("D")) return QStringLiteral("A1BYV");
  return QStringLiteral("V");
}

}  // namespace porvali
