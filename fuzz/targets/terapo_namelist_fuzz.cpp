// The physiotherapy program's name list NIMILIST.DAT as any bytes: read
// strictly; every name read lies within its fields and survives the writer.
#include <QBuffer>
#include <cstdint>

#include "fuzzcheck.h"
#include "terapofiles.h"

using namespace porvali::merge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  // The reader takes the bytes through a QBuffer over `bytes`, a copy of the input, so `bytes` has
  // to outlive `in`.
  const NameListRead read = readNameList(in);
  // The division drops an incomplete last record, so a cut tail may raise an error but must not
  // produce a name.
  FUZZ_CHECK(read.names.size() <= qsizetype(size / kNameRecordSize), QStringLiteral("more names than records"));
  for (const TerapoFileError &e : read.errors) FUZZ_CHECK(!e.reason.isEmpty() && e.file == kNameListFile, e.text());
  for (const TerapoName &name : read.names) {
    FUZZ_CHECK(name.number >= 0 && name.number <= kMaxTerapoNumber, QString::number(name.number));
    FUZZ_CHECK(name.firstPart.size() <= 30 && name.secondPart.size() <= 20, name.firstPart);
    // A fresh list for each name, so `errors.isEmpty()` below speaks only of decoding the record
    // just encoded, not of faults found in the input.
    QList<TerapoFileError> errors;
    const auto again = decodeNameRecord(encodeNameRecord(name), 0, errors);
    FUZZ_CHECK(again && errors.isEmpty() && again->number == name.number && again->firstPart == name.firstPart &&
                   again->secondPart == name.secondPart,
               name.firstPart);
  }
  return 0;
}
