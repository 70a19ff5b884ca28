#pragma once
// The bank's reference-payment file: 90-character lines, of which the
// payment records (type "3") are applied. Every payment record is checked
// field by field; a record that cannot be read exactly is refused with its
// line number and the reason, never applied with a guessed value. The file
// as a whole is checked too: a batch record (type "0") promises a total
// record (type "9") whose count and sum of payments must match what was read,
// so a file cut short or mangled is refused whole; a file with neither a
// batch record nor payment records is no payment file.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include "cardrules.h"

namespace porvali::bank {

using cardrules::Cents;

struct Payment {
  int line = 0;       // 1-based line number in the file
  QDate booked;       // booking date
  QString archive;    // the bank's archive identifier
  QString reference;  // reference digits without leading zeros
  Cents amount = 0;
};

struct RefusedRecord {
  int line = 0;
  QString reason;
};

struct PaymentFile {
  QList<Payment> payments;       // in file order
  QList<RefusedRecord> refused;  // payment records that could not be read
  int corrections = 0;           // payment records with a correction flag, ignored
  QString error;                 // why the file as a whole is refused; nothing is applied then
};

// Reads the file's text (Windows-1252 or ASCII; CR LF, LF or CR line ends; a
// UTF-8 byte-order mark before the first record is passed over).
PaymentFile ParsePaymentFile(const QByteArray &bytes);

// The reference digits with their leading zeros removed; empty when the text
// holds anything but digits or its check digit is wrong.
QString CheckedReference(const QString &digits, QString *reason = nullptr);

}  // namespace porvali::bank
