/*
 * Finds the CRC fields of AE-2 entries in a finished archive and overwrites them with zeros in
 * place. The search goes from the end record to the central directory, and from each AE-2 entry
 * there to its local header. Positions are collected during the walk and written only after it has
 * ended, so a layout error returns before the first write.
 */
#include "zipformat.h"

#include <QFile>
#include <QList>
#include <QtEndian>

namespace porvali::backup {

namespace {

constexpr quint32 kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr quint32 kZip64EndSig = 0x06064b50, kZip64LocatorSig = 0x07064b50;
constexpr quint16 kAesExtra = 0x9901, kZip64Extra = 0x0001, kAesMethod = 99, kAe2 = 2;
constexpr quint32 kNoValue32 = 0xFFFFFFFF;

quint16 u16(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint64 u64(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint64>(b.constData() + at); }

bool fail(QString *error, const QString &text) {
  if (error) *error = QStringLiteral("zip-rakenne: ") + text;
  return false;
}

// Gives fewer bytes, or none, when the range is not in the file; callers compare the size before
// they use the result.
QByteArray readAt(QFile &f, qint64 at, qint64 size) {
  if (at < 0 || !f.seek(at)) return {};
  return f.read(size);
}

// Where the central directory is and how large: from the end record, or
// from the Zip64 end record when the plain one has no room for the value.
bool findCentral(QFile &f, qint64 *offset, qint64 *size, QString *error) {
  // The end record has 22 fixed bytes and a comment of at most 65535, so it must start within this
  // tail.
  const qint64 tailSize = qMin<qint64>(f.size(), 22 + 0xFFFF);
  const QByteArray tail = readAt(f, f.size() - tailSize, tailSize);
  qsizetype end = -1;
  // Searches backwards, so the match nearest the end of the file wins.
  for (qsizetype i = tail.size() - 22; i >= 0 && end < 0; --i)
    if (u32(tail, i) == kEndSig) end = i;
  if (end < 0) return fail(error, QStringLiteral("loppumerkintää ei löydy"));
  *size = u32(tail, end + 12);
  *offset = u32(tail, end + 16);
  if (quint32(*offset) != kNoValue32 && quint32(*size) != kNoValue32) return true;
  // The 20-byte Zip64 locator stands directly before the end record; end is relative to the tail
  // and is first turned into a file position.
  const qint64 locatorAt = f.size() - tailSize + end - 20;
  const QByteArray locator = readAt(f, locatorAt, 20);
  if (locator.size() != 20 || u32(locator, 0) != kZip64LocatorSig)
    return fail(error, QStringLiteral("Zip64-merkintää ei löydy"));
  const QByteArray end64 = readAt(f, qint64(u64(locator, 8)), 56);
  if (end64.size() != 56 || u32(end64, 0) != kZip64EndSig) return fail(error, QStringLiteral("Zip64-loppua ei löydy"));
  *size = qint64(u64(end64, 40));
  *offset = qint64(u64(end64, 48));
  return true;
}

// The local header's offset of a central entry, from its Zip64 field when needed.
qint64 localOffset(const QByteArray &cd, qsizetype at, qsizetype extraAt, qsizetype extraEnd) {
  const quint32 plain = u32(cd, at + 42);
  if (plain != kNoValue32) return plain;
  for (qsizetype e = extraAt; e + 4 <= extraEnd;) {
    const quint16 id = u16(cd, e), len = u16(cd, e + 2);
    if (id == kZip64Extra) {
      // The Zip64 field holds only the values whose 32-bit form is all ones, in a fixed order.
      // With both sizes moved there, the offset is at e + 4 + 16 and len must be at least 24; a
      // shorter field gives -1.
      qsizetype field = e + 4;
      if (u32(cd, at + 24) == kNoValue32) field += 8;  // uncompressed size
      if (u32(cd, at + 20) == kNoValue32) field += 8;  // compressed size
      return field + 8 <= e + 4 + len ? qint64(u64(cd, field)) : -1;
    }
    e += 4 + len;
  }
  return -1;
}

bool isAe2(const QByteArray &cd, qsizetype extraAt, qsizetype extraEnd) {
  for (qsizetype e = extraAt; e + 4 <= extraEnd;) {
    const quint16 id = u16(cd, e), len = u16(cd, e + 2);
    // The AES field's data begins with the version number, 1 for AE-1 and 2 for AE-2.
    if (id == kAesExtra && len >= 2 && e + 6 <= extraEnd) return u16(cd, e + 4) == kAe2;
    e += 4 + len;
  }
  return false;
}

}  // namespace

bool clearAe2Checksums(const QString &zipPath, QString *error) {
  QFile f(zipPath);
  if (!f.open(QIODevice::ReadWrite)) return fail(error, f.errorString());
  qint64 cdOffset = 0, cdSize = 0;
  if (!findCentral(f, &cdOffset, &cdSize, error)) return false;
  const QByteArray cd = readAt(f, cdOffset, cdSize);
  if (cd.size() != cdSize) return fail(error, QStringLiteral("keskushakemisto vajaa"));
  // First every place to clear is found; only a wholly understood archive is changed.
  QList<qint64> crcFields;
  for (qsizetype at = 0; at + 46 <= cd.size();) {
    if (u32(cd, at) != kCentralSig) return fail(error, QStringLiteral("keskushakemisto rikki"));
    const qsizetype extraAt = at + 46 + u16(cd, at + 28);
    const qsizetype extraEnd = extraAt + u16(cd, at + 30);
    const qsizetype next = extraEnd + u16(cd, at + 32);
    // Checked before the extra fields are parsed, so that the range given to isAe2() and
    // localOffset() lies inside cd.
    if (next > cd.size()) return fail(error, QStringLiteral("keskushakemisto rikki"));
    if (u16(cd, at + 10) == kAesMethod && isAe2(cd, extraAt, extraEnd)) {
      const qint64 local = localOffset(cd, at, extraAt, extraEnd);
      // An offset of -1 makes readAt() return nothing, and the size test below then refuses the
      // archive.
      const QByteArray header = readAt(f, local, 30);
      if (header.size() != 30 || u32(header, 0) != kLocalSig) return fail(error, QStringLiteral("paikallinen otsake rikki"));
      // With a data descriptor the CRC would be after the data as well.
      if (u16(header, 6) & 0x0008) return fail(error, QStringLiteral("tietokuvaaja"));
      // The CRC is 16 bytes into a central entry, which is relative to cdOffset, and 14 bytes into
      // a local header.
      crcFields << cdOffset + at + 16 << local + 14;
    }
    at = next;
  }
  const char zero[4] = {0, 0, 0, 0};
  for (const qint64 field : crcFields)
    if (!f.seek(field) || f.write(zero, 4) != 4) return fail(error, f.errorString());
  if (!f.flush()) return fail(error, f.errorString());
  return true;
}

}  // namespace porvali::backup
