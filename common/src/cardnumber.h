#pragma once
// The card number rule: the digits read from a card become the full card
// number, the company number and the short number that key cards, place
// rights and visits. The card server, the bridge and the administration
// program share it, so they all derive the same keys from the same card.
#include <QString>
#include <optional>

namespace porvali {

class IniStore;

// The rule's settings from section Defaults of Porvali.ini, read once at start.
struct CardNumberSettings {
  int companyNumberPosition = 9;                          // CompanyNumberPosition, 1-based
  int cardNumberLength = 16;                              // CardNumberLength
  QString companyNumber = QStringLiteral("XXXX");         // first of CompanyNumbers (4 or 5 characters)
  QString uniCards = QStringLiteral("77");                // UniCards, at most 5 characters
  QString uniCardCompanyNumber = QStringLiteral("XXXX");  // UniCardCompanyNumber, at most 4
  bool uniCardOnly = false;                               // UniCardOnly
  // The site has universal cards: UniCardOnly, or a UniCardCompanyNumber of its own
  // (without one the key falls back to the company number, which says nothing).
  bool universalCards = false;

  static CardNumberSettings read(const IniStore &ini);
  // A company number of this site's own cards: the company number, or on a site
  // with universal cards their company number.
  bool ownCompany(const QString &company) const {
    return company == companyNumber || (universalCards && company == uniCardCompanyNumber);
  }
  // The first entry of a CompanyNumbers list, or "XXXX" when it is not 4 or 5 long.
  static QString firstCompanyNumber(const QString &companyNumbers);
};

struct CardKeys {
  QString cardNumber;                              // KorttiNro, at most 16
  QString companyNumber = QStringLiteral("XXXX");  // at most 5
  QString shortNumber;                             // KorttiLyh, at most 16
};

// A card number typed at a desk (the card window, the card series, the reports'
// card fields, look-ups): where the card is looked for, and the keys a new card
// gets. The keys are what the door will look up, so a card entered at the desk
// opens the door:
// - up to four digits are the last digits of a short number of this site
//   (company number + "/" + the digits padded to 4);
// - a number with a "/" is a short number as typed, its company part padded;
// - on a site with universal cards, U + five digits (or, with UniCardOnly, up
//   to five digits), or U + a "/" form, is a universal card's short number;
// - any other number is a card's number: its keys are CardDigitsToKeys, the
//   door's rule, for every length;
// - a short form's card number is not known until the card is read, so the
//   card gets the placeholder "A" + the typed number, which the door replaces
//   with the number of the first card it lets in; a leading "A" (either case)
//   marks a placeholder whatever the length.
struct TypedCard {
  QString field;        // "KorttiLyh" or "KorttiNro"
  QString value;        // looked for in that field
  QString shortNumber;  // KorttiLyh of a new card, at most 16
  QString cardNumber;   // KorttiNro of a new card, at most 16
  bool placeholder() const { return cardNumber.startsWith(QLatin1Char('A')); }
};
// Blanks are dropped; nullopt for an empty number (or a lone "A"), and for one
// with any character but digits, a leading "A" and "/".
std::optional<TypedCard> TypedCardKeys(const QString &typed, const CardNumberSettings &settings);

// Turns card digits (the track's card part after its "=" handling) into the keys.
// Whatever characters the digits hold are copied as they are.
CardKeys CardDigitsToKeys(const QString &digits, const CardNumberSettings &settings);

}  // namespace porvali
