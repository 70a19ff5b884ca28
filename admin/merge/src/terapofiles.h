#pragma once
// The physiotherapy program's two customer files, read and written for the
// customer register merge:
//   NIMILIST.DAT  56-byte records: customer number, first and second name part;
//   ASIAKAS1.DAT 259-byte records at the customer number: identity code, birth
//                year, sex, address and phones.
// Little-endian; a text is a length byte followed by that many characters in
// DOS code page 850, the rest of its field not significant. The files come from
// another program, so the readers trust nothing: a length byte beyond its field,
// a record number outside the file, a cut-off last record or an impossible birth
// date is reported with the file, the record and the reason, and nothing is read
// past a field or the end of the file.
#include <QDate>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QIODevice;

namespace porvali::merge {

inline constexpr int kNameRecordSize = 56;
inline constexpr int kCustomerRecordSize = 259;
// The highest customer number written: a record is written at its number, so
// the bound keeps ASIAKAS1.DAT under 259 MB whatever number a row holds.
inline constexpr qint32 kMaxTerapoNumber = 999999;

inline const QString kNameListFile = QStringLiteral("NIMILIST.DAT");
inline const QString kCustomerFile = QStringLiteral("ASIAKAS1.DAT");

struct TerapoFileError {
  QString file;        // file name, e.g. "NIMILIST.DAT"
  qint64 record = -1;  // record number, -1 for the file as a whole
  QString reason;
  QString text() const;  // "NIMILIST.DAT, record 3: ..."
};

struct TerapoName {
  qint32 number = 0;   // customer number, also the record number in ASIAKAS1.DAT
  QString firstPart;   // at most 30 characters
  QString secondPart;  // at most 20 characters
};

struct TerapoCustomer {
  QString identityCode;  // at most 11 characters, begins ddmm
  quint16 birthYear = 0;
  quint8 sex = 0;
  QString street;  // at most 30
  qint32 postCode = 0;
  QString postOffice;   // at most 30
  QString phone;        // at most 15
  QString secondPhone;  // at most 15
  // Read only: the birth date from the identity code and the year; null when
  // the code is 5 characters or shorter or the date is impossible.
  QDate birthDate;
};

// The birth date of an identity code longer than five characters: day and month
// from its first four characters (each 1 when not a number), the given year.
// Null for a shorter code; null with `problem` set when no such day exists.
QDate terapoBirthDate(const QString &identityCode, int year, QString *problem = nullptr);

// The post code in the five digits of `PostiNo`; empty when the number has no
// such form (negative or above 99999).
QString terapoPostCodeText(qint32 postCode);

// ---- records ----
QByteArray encodeNameRecord(const TerapoName &name);
QByteArray encodeCustomerRecord(const TerapoCustomer &customer);
// Decode one record of exactly the record size; nullopt with an error added
// when a field is broken.
std::optional<TerapoName> decodeNameRecord(const QByteArray &record, qint64 recordNo, QList<TerapoFileError> &errors);
std::optional<TerapoCustomer> decodeCustomerRecord(const QByteArray &record, qint64 recordNo,
                                                   QList<TerapoFileError> &errors);

// ---- NIMILIST.DAT ----
struct NameListRead {
  bool opened = false;
  QList<TerapoName> names;  // good records in file order; empty slots left out
  QList<TerapoFileError> errors;
};
NameListRead readNameList(const QString &path);
NameListRead readNameList(QIODevice &in, const QString &fileName = kNameListFile);

// ---- ASIAKAS1.DAT ----
// Reads the record of one customer at a time, as the merge does for every name.
class TerapoCustomerFile {
 public:
  // Opens the file for reading; false (with an error) when it cannot be opened.
  // A size that is not a whole number of records is reported; the whole
  // records before the cut remain readable.
  bool open(const QString &path);
  bool open(QIODevice *device, const QString &fileName = kCustomerFile);
  qint64 recordCount() const { return records_; }
  // The customer at `number`; nullopt with an error when the number lies
  // outside the file's records or the record is broken.
  std::optional<TerapoCustomer> read(qint64 number);
  const QList<TerapoFileError> &errors() const { return errors_; }

 private:
  std::unique_ptr<QIODevice> owned_;
  QIODevice *device_ = nullptr;
  QString fileName_;
  qint64 records_ = 0;
  QList<TerapoFileError> errors_;
};

// ---- writing both files ----
// Creates NIMILIST.DAT and ASIAKAS1.DAT anew in a folder (old content is lost)
// and writes each customer's two records at the customer number.
class TerapoWriter {
 public:
  ~TerapoWriter();
  // False with an error when either file cannot be created.
  bool create(const QString &folder);
  // False with an error (and nothing written) when the number lies outside
  // 0..kMaxTerapoNumber or a file cannot be written.
  bool write(const TerapoName &name, const TerapoCustomer &customer);
  bool close();
  const QList<TerapoFileError> &errors() const { return errors_; }

 private:
  bool writeAt(QIODevice &file, const QString &fileName, qint64 offset, const QByteArray &record, qint32 number);
  std::unique_ptr<QIODevice> names_, customers_;
  QList<TerapoFileError> errors_;
};

}  // namespace porvali::merge
