/*
 * Converts customers to and from fixed-size binary records, which the writer places at an offset
 * computed from the customer number. Both directions use the same table of field offsets and the
 * same small put and get helpers, so the layout is kept in one place. Writing runs from
 * TerapoWriter::create through write to close. NIMILIST.DAT is read in one pass, while
 * ASIAKAS1.DAT is opened once and then read by number. Damage found on the way is collected in
 * error lists for the caller to judge.
 */
#include "terapofiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "codepage.h"

namespace porvali::merge {

namespace {

// A text field: its offset, its size in bytes (length byte included) and so the
// most characters it holds.
struct TextField {
  int offset;
  int size;
  int maxChars() const { return size - 1; }
};

// NIMILIST.DAT
constexpr int kNumberAt = 0;
constexpr TextField kFirstPart{4, 31};
constexpr TextField kSecondPart{35, 21};
// ASIAKAS1.DAT
constexpr TextField kIdentityCode{0, 12};
constexpr int kBirthYearAt = 12;
constexpr int kSexAt = 14;
constexpr TextField kStreet{15, 31};
constexpr int kPostCodeAt = 46;
constexpr TextField kPostOffice{50, 31};
constexpr TextField kPhone{112, 16};
constexpr TextField kSecondPhone{128, 16};

// Ties the last field to the record size: 35 + 21 = 56. An offset or size changed so that the sum
// no longer fits stops the build.
static_assert(kSecondPart.offset + kSecondPart.size == kNameRecordSize);
static_assert(kSecondPhone.offset + kSecondPhone.size == 144);

// Expects a zero-filled record: only the length byte and the characters are written, so the rest
// of the field keeps its zeros. Text that is too long is cut without an error, 35 characters to 30
// in a field of 31 bytes, which keeps the copy out of the next field.
void putText(QByteArray &record, TextField field, const QString &text) {
  const QByteArray bytes = toCp850(text.left(field.maxChars()));  // one byte a character
  record[field.offset] = char(bytes.size());
  std::copy(bytes.begin(), bytes.end(), record.begin() + field.offset + 1);
}

// T is named at the call because it sets how many bytes are written. The offset may be unaligned,
// as 46 is for the four-byte post code.
template <typename T>
void putNumber(QByteArray &record, int offset, T value) {
  qToLittleEndian<T>(value, record.data() + offset);
}

template <typename T>
T getNumber(const QByteArray &record, int offset) {
  return qFromLittleEndian<T>(record.constData() + offset);
}

// The text of a field, or nullopt with an error when its length byte claims
// more than the field holds.
std::optional<QString> getText(const QByteArray &record, TextField field, const char *what, const QString &file,
                               qint64 recordNo, QList<TerapoFileError> &errors) {
  // Read through quint8, a length byte of 200 stays 200; as a signed char it would be -56 and pass
  // the check below.
  const int length = quint8(record[field.offset]);
  if (length > field.maxChars()) {
    errors.append({file, recordNo,
                   QStringLiteral("kentän %1 pituus on %2, kenttään mahtuu enintään %3 merkkiä")
                       .arg(QString::fromUtf8(what))
                       .arg(length)
                       .arg(field.maxChars())});
    return std::nullopt;
  }
  return fromCp850(record.mid(field.offset + 1, length));
}

QString truncatedReason(qint64 size, int recordSize) {
  return QStringLiteral(
             "tiedostossa on %1 tavua, mikä ei ole %2 tavun tietueiden monikerta; viimeiset %3 tavua jäävät lukematta")
      .arg(size)
      .arg(recordSize)
      .arg(size % recordSize);
}

}  // namespace

QString TerapoFileError::text() const {
  if (record < 0) return QStringLiteral("%1: %2").arg(file, reason);
  return QStringLiteral("%1, tietue %2: %3").arg(file).arg(record).arg(reason);
}

// Day and month are two characters each: "3102xx" gives 31 and 2, a day no year has, so `problem`
// is set. "ab03xx" gives day 1 and month 3. A short code returns first and sets no problem, so a
// customer without a code causes no error.
QDate terapoBirthDate(const QString &identityCode, int year, QString *problem) {
  if (identityCode.size() <= 5) return {};
  auto part = [&](int from) {
    bool ok = false;
    const int value = identityCode.mid(from, 2).toInt(&ok);
    return ok ? value : 1;
  };
  const int day = part(0), month = part(2);
  const QDate date(year, month, day);
  if (!date.isValid() && problem)
    *problem = QStringLiteral("syntymäaikaa %1.%2.%3 ei ole; jätetty tyhjäksi").arg(day).arg(month).arg(year);
  return date.isValid() ? date : QDate();
}

QString terapoPostCodeText(qint32 postCode) {
  if (postCode < 0 || postCode > 99999) return {};
  // Puts back the leading zeros that a number cannot hold: 100 becomes "00100".
  return QStringLiteral("%1").arg(postCode, 5, 10, QLatin1Char('0'));
}

QByteArray encodeNameRecord(const TerapoName &name) {
  QByteArray record(kNameRecordSize, '\0');
  putNumber<qint32>(record, kNumberAt, name.number);
  putText(record, kFirstPart, name.firstPart);
  putText(record, kSecondPart, name.secondPart);
  return record;
}

QByteArray encodeCustomerRecord(const TerapoCustomer &customer) {
  // The unused text at 81 is written empty and the bytes from 144 on as zeros:
  // a zero-filled record gives both.
  QByteArray record(kCustomerRecordSize, '\0');
  putText(record, kIdentityCode, customer.identityCode);
  putNumber<quint16>(record, kBirthYearAt, customer.birthYear);
  record[kSexAt] = char(customer.sex);
  putText(record, kStreet, customer.street);
  putNumber<qint32>(record, kPostCodeAt, customer.postCode);
  putText(record, kPostOffice, customer.postOffice);
  putText(record, kPhone, customer.phone);
  putText(record, kSecondPhone, customer.secondPhone);
  return record;
}

std::optional<TerapoName> decodeNameRecord(const QByteArray &record, qint64 recordNo, QList<TerapoFileError> &errors) {
  Q_ASSERT(record.size() == kNameRecordSize);
  TerapoName name;
  name.number = getNumber<qint32>(record, kNumberAt);
  if (name.number < 0 || name.number > kMaxTerapoNumber) {
    errors.append({kNameListFile, recordNo,
                   QStringLiteral("asiakasnumero %1 ei ole välillä 0..%2").arg(name.number).arg(kMaxTerapoNumber)});
    return std::nullopt;
  }
  // Both parts are decoded before either is judged, so a record with two bad lengths gives two
  // errors.
  const auto first = getText(record, kFirstPart, "nimen 1. osa", kNameListFile, recordNo, errors);
  const auto second = getText(record, kSecondPart, "nimen 2. osa", kNameListFile, recordNo, errors);
  if (!first || !second) return std::nullopt;
  name.firstPart = *first;
  name.secondPart = *second;
  return name;
}

std::optional<TerapoCustomer> decodeCustomerRecord(const QByteArray &record, qint64 recordNo,
                                                   QList<TerapoFileError> &errors) {
  Q_ASSERT(record.size() == kCustomerRecordSize);
  // The caller's list may already hold errors of other records, so a broken field is recognised by
  // the list growing from here, not by its being non-empty.
  const qsizetype before = errors.size();
  // A broken field counts as empty for the moment, so the fields after it are still checked and
  // reported.
  auto text = [&](TextField field, const char *what) {
    return getText(record, field, what, kCustomerFile, recordNo, errors).value_or(QString());
  };
  TerapoCustomer c;
  c.identityCode = text(kIdentityCode, "henkilötunnus");
  c.birthYear = getNumber<quint16>(record, kBirthYearAt);
  c.sex = quint8(record[kSexAt]);
  c.street = text(kStreet, "katuosoite");
  c.postCode = getNumber<qint32>(record, kPostCodeAt);
  c.postOffice = text(kPostOffice, "postitoimipaikka");
  c.phone = text(kPhone, "puhelin");
  c.secondPhone = text(kSecondPhone, "puhelin 2");
  // Must come before the birth date, whose error goes into the same list but keeps the customer.
  if (errors.size() != before) return std::nullopt;
  QString problem;
  c.birthDate = terapoBirthDate(c.identityCode, c.birthYear, &problem);
  // An impossible date does not refuse the customer: the date stays empty.
  if (!problem.isEmpty()) errors.append({kCustomerFile, recordNo, problem});
  return c;
}

NameListRead readNameList(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    NameListRead result;
    result.errors.append({QFileInfo(path).fileName(), -1, QStringLiteral("ei voi avata: %1").arg(file.errorString())});
    return result;
  }
  return readNameList(file, QFileInfo(path).fileName());
}

// The device must be open and at its start, since records are counted from where reading begins.
NameListRead readNameList(QIODevice &in, const QString &fileName) {
  NameListRead result;
  result.opened = true;
  QList<TerapoFileError> errors;
  const QByteArray empty(kNameRecordSize, '\0');
  for (qint64 recordNo = 0;; ++recordNo) {
    const QByteArray record = in.read(kNameRecordSize);
    if (record.isEmpty()) break;
    // A short read is the cut-off last record. The whole records before it and its own bytes give
    // the file size for the message: 2 * 56 + 46 = 158.
    if (record.size() < kNameRecordSize) {
      errors.append({kNameListFile, recordNo, truncatedReason(recordNo * kNameRecordSize + record.size(), kNameRecordSize)});
      break;
    }
    // Records are written at the customer number, so numbers never used leave
    // zero-filled slots: no customer there.
    if (record == empty) continue;
    if (auto name = decodeNameRecord(record, recordNo, errors)) result.names.append(*name);
  }
  for (auto &e : errors) e.file = fileName;
  result.errors = errors;
  return result;
}

bool TerapoCustomerFile::open(const QString &path) {
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    errors_.append({QFileInfo(path).fileName(), -1, QStringLiteral("ei voi avata: %1").arg(file->errorString())});
    return false;
  }
  QIODevice *device = file.get();
  owned_ = std::move(file);
  return open(device, QFileInfo(path).fileName());
}

// The device is only borrowed here: it must stay open for as long as read is called, and it must
// know its size and allow seeking.
bool TerapoCustomerFile::open(QIODevice *device, const QString &fileName) {
  device_ = device;
  fileName_ = fileName;
  const qint64 size = device->size();
  // A file of 776 bytes has 776 / 259 = 2 whole records, 0 and 1; the error then names record 2,
  // the one that is cut.
  records_ = size / kCustomerRecordSize;
  if (size % kCustomerRecordSize != 0) errors_.append({fileName_, records_, truncatedReason(size, kCustomerRecordSize)});
  return true;
}

std::optional<TerapoCustomer> TerapoCustomerFile::read(qint64 number) {
  if (!device_) return std::nullopt;
  if (number < 0 || number >= records_) {
    errors_.append({fileName_, number, QStringLiteral("tietuetta ei ole: tiedostossa on tietueet 0..%1").arg(records_ - 1)});
    return std::nullopt;
  }
  QByteArray record;
  // A failed seek leaves the record empty, so the size check below catches it together with a
  // short read.
  if (device_->seek(number * kCustomerRecordSize)) record = device_->read(kCustomerRecordSize);
  if (record.size() != kCustomerRecordSize) {
    errors_.append({fileName_, number, QStringLiteral("ei voi lukea: %1").arg(device_->errorString())});
    return std::nullopt;
  }
  QList<TerapoFileError> errors;
  auto customer = decodeCustomerRecord(record, number, errors);
  for (auto &e : errors) e.file = fileName_;
  errors_ += errors;
  return customer;
}

// Defined here because the header only declares QIODevice, and unique_ptr needs the complete type
// to delete it.
TerapoWriter::~TerapoWriter() = default;

bool TerapoWriter::create(const QString &folder) {
  auto openNew = [&](const QString &name) -> std::unique_ptr<QIODevice> {
    auto file = std::make_unique<QFile>(QDir(folder).filePath(name));
    if (file->open(QIODevice::WriteOnly | QIODevice::Truncate)) return file;
    errors_.append({name, -1, QStringLiteral("ei voi luoda: %1").arg(file->errorString())});
    return nullptr;
  };
  names_ = openNew(kNameListFile);
  // Not tried when NIMILIST.DAT has failed, so an old ASIAKAS1.DAT then keeps its content.
  customers_ = names_ ? openNew(kCustomerFile) : nullptr;
  return names_ && customers_;
}

bool TerapoWriter::write(const TerapoName &name, const TerapoCustomer &customer) {
  if (!names_ || !customers_) return false;
  if (name.number < 0 || name.number > kMaxTerapoNumber) {
    errors_.append(
        {kNameListFile, name.number,
         QStringLiteral("asiakasnumero %1 ei ole välillä 0..%2; ei kirjoitettu").arg(name.number).arg(kMaxTerapoNumber)});
    return false;
  }
  // Customer 7 goes to 7 * 56 = 392 in the one file and 7 * 259 = 1813 in the other. The customer
  // record is tried only after the name record has been written.
  return writeAt(*names_, kNameListFile, qint64(name.number) * kNameRecordSize, encodeNameRecord(name), name.number) &&
         writeAt(*customers_, kCustomerFile, qint64(name.number) * kCustomerRecordSize, encodeCustomerRecord(customer),
                 name.number);
}

bool TerapoWriter::writeAt(QIODevice &file, const QString &fileName, qint64 offset, const QByteArray &record,
                           qint32 number) {
  if (file.seek(offset) && file.write(record) == record.size()) return true;
  errors_.append({fileName, number, QStringLiteral("ei voi kirjoittaa: %1").arg(file.errorString())});
  return false;
}

bool TerapoWriter::close() {
  bool ok = true;
  for (auto *file : {names_.get(), customers_.get()}) {
    auto *f = qobject_cast<QFile *>(file);
    // Written records may still sit in QFile's buffer, so a full disk can first show here; the
    // result of close matters as much as that of write. QIODevice has no flush, hence the cast.
    if (f && !f->flush()) {
      errors_.append({QFileInfo(*f).fileName(), -1, QStringLiteral("ei voi kirjoittaa: %1").arg(f->errorString())});
      ok = false;
    }
    if (file) file->close();
  }
  names_.reset();
  customers_.reset();
  return ok;
}

}  // namespace porvali::merge
