#include "paymentfile.h"

#include <optional>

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
// Every record of the format, whatever its type, is this long.
constexpr int kRecordLength = 90;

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
  for (const QChar c : p.archive)
    if (c < QLatin1Char(' ') || c == QChar(0x7F) || (c >= QChar(0x80) && c < QChar(0xA0)))
      throw Refusal{QStringLiteral("Arkistotunnuksessa on ohjausmerkki (%1)").arg(c.unicode(), 2, 16, QLatin1Char('0'))};
  QString reason;
  p.reference = CheckedReference(kReference.of(line).trimmed(), &reason);
  if (p.reference.isEmpty()) throw Refusal{reason};
  const QString amount = kAmount.of(line);
  if (!allDigits(amount)) throw Refusal{QStringLiteral("Summa ei ole numeerinen: \"%1\"").arg(amount)};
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

namespace {

// The file's lines, whichever line ends the bank's system wrote.
QList<QByteArray> splitLines(QByteArray bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  bytes.replace("\r\n", "\n");
  bytes.replace('\r', '\n');
  if (bytes.endsWith('\n')) bytes.chop(1);
  return bytes.isEmpty() ? QList<QByteArray>() : bytes.split('\n');
}

// The total record: positions 2-7 the number of payment records, 8-18 their
// sum in cents. An unreadable total refuses the file.
constexpr Span kTotalCount{2, 7};
constexpr Span kTotalSum{8, 18};

// The sum is that of the readable amounts: a record refused for its amount
// then makes the sum differ (unless it was zero), so the file is refused whole
// rather than checked by its count alone.
QString checkTotal(const QString &line, int lineNo, qint64 count, Cents sum) {
  const QString n = kTotalCount.of(line), euros = kTotalSum.of(line);
  if (line.size() != kRecordLength || !allDigits(n) || n.size() != 6 || !allDigits(euros) || euros.size() != 11)
    return QStringLiteral("Summatietue (rivi %1) ei ole luettavissa.").arg(lineNo);
  if (n.toLongLong() != count || euros.toLongLong() != sum)
    return QStringLiteral(
               "Summatietue (rivi %1) ei täsmää: siinä %2 maksua yhteensä %3 senttiä, tiedostossa %4 maksua "
               "yhteensä %5 senttiä. Tiedostoa ei käsitelty.")
        .arg(lineNo)
        .arg(n.toLongLong())
        .arg(euros.toLongLong())
        .arg(count)
        .arg(sum);
  return {};
}

QString wrongLength(int size) {
  return size < kRecordLength
             ? QStringLiteral("Rivi on liian lyhyt (%1 merkkiä, tietueessa on %2)").arg(size).arg(kRecordLength)
             : QStringLiteral("Rivi on liian pitkä (%1 merkkiä, tietueessa on %2)").arg(size).arg(kRecordLength);
}

}  // namespace

// Every payment record belongs to one batch: after a batch record (or from the
// start of a file without one) up to that batch's total record. A payment
// after a total, or a batch record while the batch before it has no total,
// would be covered by no total: the file is refused.
PaymentFile ParsePaymentFile(const QByteArray &bytes) {
  PaymentFile file;
  const QList<QByteArray> lines = splitLines(bytes);
  bool batch = false;     // a batch record was read and its total not yet
  bool anyBatch = false;  // the file has a batch record
  int closedAt = 0;       // the line of the last total record read
  qint64 records = 0;     // payment records since the batch began, corrections not counted
  Cents sum = 0;          // their readable amounts
  auto fail = [&file](const QString &why) {
    if (file.error.isEmpty()) file.error = why;
  };
  for (int i = 0; i < lines.size() && file.error.isEmpty(); ++i) {
    const QString line = QString::fromLatin1(lines[i]);
    const int lineNo = i + 1;
    if (line.startsWith(QLatin1Char('0'))) {
      if (line.size() != kRecordLength)
        fail(QStringLiteral("Erätietue (rivi %1) ei ole luettavissa: %2. Tiedostoa ei käsitelty.")
                 .arg(lineNo)
                 .arg(wrongLength(line.size())));
      if (batch || records > 0)
        fail(QStringLiteral("Erätietue rivillä %1, vaikka edellisen erän summatietue puuttuu. Tiedostoa ei käsitelty.")
                 .arg(lineNo));
      batch = anyBatch = true;
      records = 0;
      sum = 0;
      continue;
    }
    if (line.startsWith(QLatin1Char('9'))) {
      fail(checkTotal(line, lineNo, records, sum));
      batch = false;
      closedAt = lineNo;
      records = 0;
      sum = 0;
      continue;
    }
    if (!line.startsWith(QLatin1Char('3'))) continue;
    if (closedAt > 0 && !batch) {
      fail(QStringLiteral("Maksutietue rivillä %1 summatietueen (rivi %2) jälkeen ilman uutta erätietuetta. Tiedostoa ei "
                          "käsitelty.")
               .arg(lineNo)
               .arg(closedAt));
      continue;
    }
    if (line.size() != kRecordLength) {
      file.refused.append({lineNo, wrongLength(line.size())});
      ++records;
      continue;
    }
    if (line[kCorrectionFlag - 1] != QLatin1Char('0')) {
      ++file.corrections;
      continue;
    }
    ++records;
    const QString amount = kAmount.of(line);
    if (allDigits(amount)) sum += amount.toLongLong();
    try {
      file.payments.append(readRecord(line, lineNo));
    } catch (const Refusal &r) {
      file.refused.append({lineNo, r.reason});
    }
  }
  if (batch) fail(QStringLiteral("Tiedosto on katkennut: summatietue puuttuu lopusta. Tiedostoa ei käsitelty."));
  if (!anyBatch && file.payments.isEmpty() && file.refused.isEmpty())
    fail(QStringLiteral("Tiedosto ei ole viitesiirtoaineisto: siinä ei ole erätietuetta eikä yhtään maksutietuetta."));
  if (!file.error.isEmpty()) file.payments.clear();
  return file;
}

}  // namespace porvali::bank
