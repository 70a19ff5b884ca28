/*
 * Joins padded fields into one digit string, then appends the check digit computed over it.
 */
#include "bankref.h"

namespace porvali::db {

int referenceCheckDigit(const QString &digits) {
  static const int weights[] = {7, 3, 1};
  int sum = 0, k = 0;
  for (int i = digits.size() - 1; i >= 0; --i) {
    if (!digits[i].isDigit()) continue;
    // k advances only on digits, so skipped characters don't shift the weights: "1234" sums
    // 28+9+2+7=46, giving 4.
    sum += digits[i].digitValue() * weights[k++ % 3];
  }
  return (10 - sum % 10) % 10;
}

QString referenceCustomerDigits(const QString &customerNo) {
  QString d;
  QString shown = customerNo;
  shown.remove(QLatin1Char(' '));  // the stored form has leading blanks
  // Letters and dashes use up the eight places: "A-12345678" gives "00123456".
  for (const QChar c : shown.left(8))
    if (c.isDigit()) d += c;
  return d.rightJustified(8, QLatin1Char('0'));
}

QString referenceNumber(const QString &accountSeries, const QString &customerNo, int running) {
  // Padding never truncates, so a running number above 99999999 lengthens the reference.
  const QString body = accountSeries.trimmed().left(2).rightJustified(2, QLatin1Char('0')) +
                       referenceCustomerDigits(customerNo) + QString::number(running).rightJustified(8, QLatin1Char('0'));
  return body + QString::number(referenceCheckDigit(body));
}

}  // namespace porvali::db
