#pragma once
// The card number rule: the digits read from a card become the full card
// number, the company number and the short number that key cards, place
// rights and visits. The card server, the bridge and the administration
// program share it, so they all derive the same keys from the same card.
#include <QString>

namespace porvali {

class IniStore;

// The rule's settings from section Defaults of Porvali.ini, read once at start.
struct CardNumberSettings {
  int companyNumberPosition = 9;              // CompanyNumberPosition, 1-based
  int cardNumberLength = 16;                  // CardNumberLength
  QString companyNumber = QStringLiteral("XXXX");  // first of CompanyNumbers (4 or 5 characters)
  QString uniCards = QStringLiteral("77");    // UniCards, at most 5 characters
  QString uniCardCompanyNumber = QStringLiteral("XXXX");  // UniCardCompanyNumber, at most 4
  bool uniCardOnly = false;                   // UniCardOnly

  static CardNumberSettings read(const IniStore &ini);
  // The first entry of a CompanyNumbers list, or "XXXX" when it is not 4 or 5 long.
  static QString firstCompanyNumber(const QString &companyNumbers);
};

struct CardKeys {
  QString cardNumber;                          // KorttiNro, at most 16
  QString companyNumber = QStringLiteral("XXXX");  // at most 5
  QString shortNumber;                         // KorttiLyh, at most 16
};

// Turns card digits (the track's card part after its "=" handling) into the keys.
// Whatever characters the digits hold are copied as they are.
CardKeys CardDigitsToKeys(const QString &digits, const CardNumberSettings &settings);

}  // namespace porvali
