/*
 * Cuts the bank's fixed-column lines into payments, one record at a time. ParsePaymentFile picks
 * the payment records, and readRecord cuts out and checks their fields. The first field that fails
 * throws a Refusal, which is caught around that one record and kept with its line number, so the
 * records after it are still read. CheckedReference is public and therefore reports through its
 * return value and not by throwing.
 */
#include "paymentfile.h"

#include "bankref.h"

namespace porvali::bank {
namespace {

// Positions of the payment record (1-based, inclusive).
struct Span {
  int first, last;
  // kAmount{78, 87} becomes mid(77, 10).
  QString of(const QString &line) const { return line.mid(first - 1, last - first + 1); }
};
constexpr Span kBooked{16, 21};
constexpr Span kArchive{28, 43};
constexpr Span kReference{44, 63};
constexpr Span kAmount{78, 87};
constexpr int kCorrectionFlag = 88;

bool allDigits(const QString &s) {
  if (s.isEmpty()) return false;
  for (const QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

struct Refusal {
  QString reason;
};

// The field is YYMMDD in the 2000s: "240315" is 15 March 2024, and "240230" is refused because
// there is no such day.
QDate bookingDate(const QString &field) {
  if (!allDigits(field)) throw Refusal{QStringLiteral("Kirjauspäivä ei ole numeerinen: \"%1\"").arg(field)};
  const QDate d(2000 + field.left(2).toInt(), field.mid(2, 2).toInt(), field.mid(4, 2).toInt());
  if (!d.isValid()) throw Refusal{QStringLiteral("Virheellinen kirjauspäivä: %1").arg(field)};
  return d;
}

Payment readRecord(const QString &line, int lineNo) {
  Payment p;
  p.line = lineNo;
  p.booked = bookingDate(kBooked.of(line));
  p.archive = kArchive.of(line).trimmed();
  if (p.archive.isEmpty()) throw Refusal{QStringLiteral("Arkistotunnus puuttuu")};
  QString reason;
  p.reference = CheckedReference(kReference.of(line).trimmed(), &reason);
  if (p.reference.isEmpty()) throw Refusal{reason};
  const QString amount = kAmount.of(line);
  if (!allDigits(amount)) throw Refusal{QStringLiteral("Summa ei ole numeerinen: \"%1\"").arg(amount)};
  // Ten digits can pass the range of a 32-bit int, hence toLongLong; "0000012345" is 12345 cents.
  p.amount = amount.toLongLong();
  return p;
}

}  // namespace

QString CheckedReference(const QString &digits, QString *reason) {
  auto refuse = [reason](const QString &why) {
    if (reason) *reason = why;
    return QString();
  };
  if (!allDigits(digits)) return refuse(QStringLiteral("Viitenumero ei ole numeerinen: \"%1\"").arg(digits));
  QString ref = digits;
  while (ref.startsWith(QLatin1Char('0'))) ref.remove(0, 1);
  // Zeros alone leave an empty string and end here. The check below needs at least one digit
  // before the check digit.
  if (ref.size() < 2) return refuse(QStringLiteral("Viitenumero on liian lyhyt: %1").arg(digits));
  // Leading zeros add nothing to the weighted sum, so the check holds either way.
  if (db::referenceCheckDigit(ref.chopped(1)) != ref.back().digitValue())
    return refuse(QStringLiteral("Viitenumeron tarkiste ei täsmää: %1").arg(ref));
  return ref;
}

PaymentFile ParsePaymentFile(const QByteArray &bytes) {
  PaymentFile file;
  const QList<QByteArray> lines = bytes.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    QByteArray raw = lines[i];
    // A CR left on an 87-character line would make it 88 long and be taken for the correction
    // flag.
    if (raw.endsWith('\r')) raw.chop(1);
    const QString line = QString::fromLatin1(raw);
    if (!line.startsWith(QLatin1Char('3'))) continue;  // batch and total records
    if (line.size() < kCorrectionFlag) {
      file.refused.append({i + 1, QStringLiteral("Rivi on liian lyhyt (%1 merkkiä)").arg(line.size())});
      continue;
    }
    if (line[kCorrectionFlag - 1] != QLatin1Char('0')) {
      ++file.corrections;
      continue;
    }
    try {
      file.payments.append(readRecord(line, i + 1));
    } catch (const Refusal &r) {
      file.refused.append({i + 1, r.reason});
    }
  }
  return file;
}

}  // namespace porvali::bank
