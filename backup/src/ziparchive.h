#pragma once
// Zip archives of the backups. New archives with a password are encrypted with
// AES-256; archives with the traditional zip encryption can still be read.
// Extraction writes only below its target folder and only whole, checked files.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct zip_source;  // libzip's

namespace porvali::backup {

// A name stored in an archive, made safe to place below a folder: "/" as the
// separator, no empty or "." parts. nullopt for a name that could reach
// outside the folder: absolute, with a drive letter, or with a ".." part.
std::optional<QString> safeEntryPath(const QString &stored);

// The stored form of a file's path: separators "/", the drive letter, a
// leading "/" and "." parts left out ("C:\\Data\\.\\a.ini" -> "Data/a.ini").
QString storedPathOf(const QString &filePath);

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  // Starts a new archive at `path` (an old file there is replaced when the
  // archive is written). An empty password gives an unencrypted archive.
  bool open(const QString &path, const QString &password, QString *error);
  // Adds a file under `storedName`; false with a reason when the file cannot
  // be read or is not a regular file (a device, a pipe, a folder; a link
  // counts as what it points at). The archive takes exactly the size the file
  // has now: a file that grows while it is packed is cut there.
  bool addFile(const QString &filePath, const QString &storedName, QString *error);
  // Adds `data` under `storedName` (encrypted like the files).
  bool addData(const QByteArray &data, const QString &storedName, QString *error);
  // Compresses and writes the archive; `progress` gets 0..1 as it goes. When
  // `cancel` says true the writing stops, the archive is not written and
  // close() fails with kCancelled.
  bool close(QString *error, const std::function<void(double)> &progress = {}, const std::function<bool()> &cancel = {});
  static const QString kCancelled;
  int count() const { return count_; }

 private:
  bool addSource(::zip_source *src, const QString &storedName, QString *error);
  struct Impl;
  std::unique_ptr<Impl> d_;
  QString password_;
  QString path_;
  int count_ = 0;
};

struct ZipEntry {
  int index = 0;
  QString name;  // as stored
  qint64 size = 0;
  bool encrypted = false;
  bool aes = false;
  int method = 0;         // compression (ZIP_CM_*), for AES the real one
  quint32 crc = 0;        // as stored; 0 in AE-2 entries
  qint64 packedSize = 0;  // as stored (for AES with the salt, check value and code)
  int aesStrength = 0;    // 1, 2, 3: AES-128, -192, -256
  bool link = false;      // a symbolic link (Unix attributes)
  bool directory = false;
};

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  bool open(const QString &path, const QString &password, QString *error);
  const QList<ZipEntry> &entries() const { return entries_; }
  // Reads an entry whole into `target`: written under a temporary name and
  // renamed when the whole entry was read and checked (the CRC, or for AES the
  // authentication code); a wrong password or a damaged entry leaves nothing.
  bool extractTo(const ZipEntry &entry, const QString &target, QString *error);

 private:
  bool extractStoredAes(const ZipEntry &entry, const QString &target, QString *error);
  struct Impl;
  std::unique_ptr<Impl> d_;
  QList<ZipEntry> entries_;
};

// Extracts entries below `folder`, recreating their stored folders. All or
// nothing: every chosen entry is read and checked before any file is replaced,
// and the whole archive is refused, writing nothing, when any chosen entry is
// damaged, unsafe (see safeEntryPath) or a link. `only` picks entries by stored name; empty: all.
// `each` hears of every file written, once all are in place. The files are
// replaced together (replaceFiles): when one cannot be, the others are put
// back; `left` names the files that could not be put back as they were.
bool extractBelow(ZipReader &zip, const QString &folder, const QStringList &only, QString *error,
                  const std::function<void(const ZipEntry &)> &each = {}, QStringList *left = nullptr);

}  // namespace porvali::backup
