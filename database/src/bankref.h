#pragma once
// Finnish bank reference numbers of the card renewals: 19 digits made of the
// account series (2), the customer digits (8), a running number (8) and the
// check digit.
#include <QString>

namespace porvali::db {

// Check digit of a digit string: weights 7, 3, 1, 7, 3, 1 ... from the right;
// (10 - sum mod 10) mod 10. Non-digits are skipped.
int referenceCheckDigit(const QString &digits);
// The digits among the first 8 characters of a customer number, left-padded
// with zeros to 8 ("A-1234" -> "00001234").
QString referenceCustomerDigits(const QString &customerNo);
// The full reference: series (first 2 characters, zero-padded), customer digits,
// running number (8 digits) and check digit.
QString referenceNumber(const QString &accountSeries, const QString &customerNo, int running);

}  // namespace porvali::db
