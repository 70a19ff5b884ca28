// The physiotherapy program's customer file ASIAKAS1.DAT as any bytes: every
// record is read at its number, then numbers outside the file taken from the
// input's first bytes. Nothing is read past the file; what is read lies within
// its fields, its birth date is a real day or empty, and it survives the writer.
#include <QBuffer>
#include <QtEndian>
#include <cstdint>

#include "fuzzcheck.h"
#include "terapofiles.h"

using namespace porvali::merge;

namespace {

void checkCustomer(const TerapoCustomer &c) {
  FUZZ_CHECK(c.identityCode.size() <= 11 && c.street.size() <= 30 && c.postOffice.size() <= 30 && c.phone.size() <= 15 &&
                 c.secondPhone.size() <= 15,
             c.identityCode);
  FUZZ_CHECK(c.birthDate.isNull() || c.birthDate.isValid(), c.identityCode);
  QList<TerapoFileError> errors;
  const auto again = decodeCustomerRecord(encodeCustomerRecord(c), 0, errors);
  FUZZ_CHECK(again && again->identityCode == c.identityCode && again->birthYear == c.birthYear && again->sex == c.sex &&
                 again->street == c.street && again->postCode == c.postCode && again->postOffice == c.postOffice &&
                 again->phone == c.phone && again->secondPhone == c.secondPhone && again->birthDate == c.birthDate,
             c.street);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  TerapoCustomerFile file;
  file.open(&in);
  FUZZ_CHECK(file.recordCount() == qint64(size / kCustomerRecordSize), QString::number(file.recordCount()));
  for (qint64 number = 0; number < file.recordCount(); ++number)
    if (const auto c = file.read(number)) checkCustomer(*c);
  // Hostile numbers, as a broken name list would give them.
  const qint64 hostile[] = {-1, file.recordCount(), size >= 4 ? qFromLittleEndian<qint32>(data) : 999999999};
  for (qint64 number : hostile)
    if (number < 0 || number >= file.recordCount()) FUZZ_CHECK(!file.read(number), QString::number(number));
  for (const TerapoFileError &e : file.errors()) FUZZ_CHECK(!e.reason.isEmpty() && e.file == kCustomerFile, e.text());
  return 0;
}
