#include "cardnumber.h"

#include "ini.h"
#include "settingkeys.h"

namespace porvali {
namespace {

const QString kNoCompany = QStringLiteral("XXXX");
// Longest card number length taken from the settings: the padding must stay a
// text of bounded size whatever a settings typo says.
constexpr int kMaxCardNumberLength = 255;

// `count` characters from the 1-based position `pos`; a position below 1 counts
// as 1 and a range past the end gives what is there.
QString copy(const QString &s, int pos, int count) {
  if (pos < 1) pos = 1;
  if (count <= 0 || pos > s.size()) return {};
  return s.mid(pos - 1, count);
}

}  // namespace

QString CardNumberSettings::firstCompanyNumber(const QString &companyNumbers) {
  const QString first = companyNumbers.section(',', 0, 0).trimmed();
  return first.size() == 4 || first.size() == 5 ? first : kNoCompany;
}

CardNumberSettings CardNumberSettings::read(const IniStore &ini) {
  CardNumberSettings s;
  s.companyNumberPosition = ini.readNumber(key::Defaults::CompanyNumberPosition);
  s.cardNumberLength = ini.readNumber(key::Defaults::CardNumberLength);
  if (s.cardNumberLength < 1) s.cardNumberLength = 16;
  s.cardNumberLength = qMin(s.cardNumberLength, kMaxCardNumberLength);
  s.companyNumber = firstCompanyNumber(ini.read(key::Defaults::CompanyNumbers));
  s.uniCards = ini.read(key::Defaults::UniCards).left(5);
  const QString uniCompany = ini.read(key::Defaults::UniCardCompanyNumber);
  s.uniCardCompanyNumber = (uniCompany.isEmpty() ? s.companyNumber : uniCompany).left(4);
  s.uniCardOnly = ini.readYes(key::Defaults::UniCardOnly);
  s.universalCards = s.uniCardOnly || !uniCompany.trimmed().isEmpty();

  return s;
}

CardKeys CardDigitsToKeys(const QString &digits, const CardNumberSettings &settings) {
  const QString &cn = settings.companyNumber;
  const int n = cn.size();
  const int p = settings.companyNumberPosition;
  const int length = qBound(1, settings.cardNumberLength, kMaxCardNumberLength);
  const bool companyFirst = p < 2;

  QString d = digits.left(length);
  QString company = kNoCompany;
  switch (d.size()) {
    case 4:
      company = cn;
      d = cn + d;
      break;
    case 5: company = QStringLiteral("000") + d.left(1); break;
    case 7:
      company = cn;
      d = companyFirst ? cn + QStringLiteral("000") + copy(d, 1, 4) + '0' + copy(d, 5, 3)
                       : copy(d, 1, 4) + QStringLiteral("0358") + cn + '0' + copy(d, 5, 3);
      break;
    case 8: company = d.left(n); break;
    case 9:
      company = cn;
      d = companyFirst ? cn + QStringLiteral("00") + d : QStringLiteral("000") + copy(d, 1, 5) + cn + copy(d, 6, 4);
      break;
    case 11: company = companyFirst ? d.left(n) : copy(d, 4, n); break;
    case 12: company = companyFirst ? d.left(n) : copy(d, 5, n); break;
    case 13: company = companyFirst ? d.left(n) : copy(d, 6, n); break;
    case 15: company = companyFirst ? d.left(n) : copy(d, 8, n); break;
    case 16: company = d.left(2) != settings.uniCards ? copy(d, p, n) : copy(d, 3, 4); break;
    default: break;
  }
  company = company.left(5);

  if (d.size() < length) d.prepend(QString(length - d.size(), '0'));

  CardKeys keys;
  keys.companyNumber = company;
  keys.shortNumber = d.left(2) != settings.uniCards ? (company + '/').left(6) + d.right(4) : d.left(6) + '/' + d.right(5);
  keys.shortNumber.truncate(16);
  keys.cardNumber = d.left(16);
  return keys;
}

namespace {

QString padded(const QString &text, int width) { return text.rightJustified(width, QLatin1Char('0')); }

// A universal card's short form typed at the desk, on a site with universal
// cards: the number after U, or with UniCardOnly every typed number; "/" + the
// last digits takes UC in front. Empty when the number is no universal short
// form, and the door's rule decides.
QString typedUniversalShort(const QString &number, const CardNumberSettings &s) {
  if (!s.universalCards) return {};
  const QString &u = s.uniCards;
  const QString uc = s.uniCardCompanyNumber.left(4);
  const bool hasPrefix = !u.isEmpty() && number.startsWith(u);
  const bool slash = number.contains(QLatin1Char('/'));
  if (slash && (hasPrefix || s.uniCardOnly)) {
    QString rest = hasPrefix ? number.mid(u.size()) : number;
    if (rest.startsWith(QLatin1Char('/'))) rest.prepend(uc);
    return u + padded(rest, 10);
  }
  if (slash) return {};
  // U + the last five digits, as the door shortens a universal card's number.
  if (hasPrefix && number.size() == u.size() + 5) return u + uc + QLatin1Char('/') + number.mid(u.size());
  if (s.uniCardOnly && number.size() <= 5) return u + uc + QLatin1Char('/') + padded(number, 5);
  return {};
}

TypedCard shortForm(const QString &shortNumber, const QString &number) {
  TypedCard t;
  t.field = QStringLiteral("KorttiLyh");
  t.value = shortNumber.left(16);
  t.shortNumber = t.value;
  t.cardNumber = (QLatin1Char('A') + number).left(16);
  return t;
}

}  // namespace

std::optional<TypedCard> TypedCardKeys(const QString &typed, const CardNumberSettings &s) {
  // Blanks are how a number is read out, not part of it; besides digits only a
  // leading "A" and a "/" mean something, so any other character is no number.
  QString number;
  for (const QChar c : typed)
    if (!c.isSpace()) number += c;
  const bool placeholder = number.startsWith(QLatin1Char('A'), Qt::CaseInsensitive);
  if (placeholder) number.remove(0, 1);
  if (number.isEmpty()) return std::nullopt;
  for (const QChar c : number)
    if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('/')) return std::nullopt;
  if (const QString universal = typedUniversalShort(number, s); !universal.isEmpty()) return shortForm(universal, number);
  // A short number typed with its "/": the company part padded.
  if (number.contains(QLatin1Char('/'))) return shortForm(padded(number, s.companyNumber.size() + 5), number);
  // Up to four digits are the last digits of a short number of this site.
  if (number.size() <= 4) return shortForm(s.companyNumber + QLatin1Char('/') + padded(number, 4), number);
  // Anything longer is a card's number: the keys are the door's.
  const CardKeys keys = CardDigitsToKeys(number, s);
  TypedCard t;
  t.field = QStringLiteral("KorttiNro");
  t.value = keys.cardNumber;
  t.shortNumber = keys.shortNumber;
  t.cardNumber = placeholder ? (QLatin1Char('A') + number).left(16) : keys.cardNumber;
  return t;
}

}  // namespace porvali
