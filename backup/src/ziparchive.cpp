#include "ziparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include "filereplace.h"
#include "zipaes.h"
#include "zipformat.h"

namespace porvali::backup {

namespace {

// The text belongs to the error object, so it is copied before the caller finishes that object.
QString zipErrorText(zip_error_t *e) { return QString::fromLocal8Bit(zip_error_strerror(e)); }

QString archiveError(zip_t *za) { return zipErrorText(zip_get_error(za)); }

// Callers may pass null when they do not want the reason.
void setError(QString *error, const QString &text) {
  if (error) *error = text;
}

// The data of an AES entry as libzip hands it over (decrypted, still
// compressed) into the plain file, with the CRC checked where one is stored
// (AE-1 entries, and the AE-2 entries of earlier versions of this program).
class EntryDecoder {
 public:
  explicit EntryDecoder(const ZipEntry &entry) : entry_(entry) {}
  ~EntryDecoder() {
    if (inflating_) inflateEnd(&z_);
  }
  bool start(QString *error) {
    if (entry_.method == ZIP_CM_STORE) return true;
    if (entry_.method != ZIP_CM_DEFLATE) {
      setError(error, QStringLiteral("pakkausmenetelmää %1 ei tueta").arg(entry_.method));
      return false;
    }
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) {
      setError(error, QStringLiteral("zlib"));
      return false;
    }
    inflating_ = true;
    return true;
  }
  bool feed(const char *data, size_t size, QSaveFile &out, QString *error) {
    if (!inflating_) return put(data, size, out, error);
    z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z_.avail_in = uInt(size);
    char plain[64 * 1024];
    while (z_.avail_in > 0 && !ended_) {
      z_.next_out = reinterpret_cast<Bytef *>(plain);
      z_.avail_out = sizeof plain;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        setError(error, QStringLiteral("pakattu tieto rikki"));
        return false;
      }
      ended_ = rc == Z_STREAM_END;
      if (!put(plain, sizeof plain - z_.avail_out, out, error)) return false;
    }
    return true;
  }
  bool finish(QString *error) {
    if (inflating_ && !ended_) {
      setError(error, QStringLiteral("pakattu tieto vajaa"));
      return false;
    }
    if (qint64(written_) != entry_.size || (entry_.crc != 0 && crc_ != entry_.crc)) {
      setError(error, QStringLiteral("CRC error"));
      return false;
    }
    return true;
  }

 private:
  bool put(const char *data, size_t size, QSaveFile &out, QString *error) {
    crc_ = quint32(crc32(crc_, reinterpret_cast<const Bytef *>(data), uInt(size)));
    written_ += size;
    if (out.write(data, qint64(size)) != qint64(size)) {
      setError(error, out.errorString());
      return false;
    }
    return true;
  }
  const ZipEntry &entry_;
  z_stream z_{};
  bool inflating_ = false, ended_ = false;
  quint32 crc_ = 0;
  quint64 written_ = 0;
};

}  // namespace

std::optional<QString> safeEntryPath(const QString &stored) {
  QString name = stored;
  // Done first, so that "..\\x" meets the same checks as "../x".
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  // Tested before the split: dropping empty parts would turn "/etc/x" into the relative "etc/x".
  if (name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch()) return std::nullopt;
  QStringList parts;
  for (const QString &part : name.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String(".")) continue;
    // A colon is refused in later parts too, as in "a/C:/x", which the pattern above does not see.
    if (part == QLatin1String("..") || part.contains(QLatin1Char(':'))) return std::nullopt;
    parts << part;
  }
  // Names such as "" and "./" leave nothing that could be placed.
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QLatin1Char('/'));
}

// Expects a path without ".." parts: they are kept as they are, and safeEntryPath refuses them at
// extraction.
QString storedPathOf(const QString &filePath) {
  QString p = filePath;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  p.remove(drive);
  QStringList parts;
  for (const QString &part : p.split(QLatin1Char('/')))
    if (!part.isEmpty() && part != QLatin1String(".")) parts << part;
  return parts.join(QLatin1Char('/'));
}

// ---- writing ----

struct ZipWriter::Impl {
  zip_t *za = nullptr;
  QList<QByteArray> data;  // what addData gave, alive until the archive is written
  ~Impl() {
    if (za) zip_discard(za);
  }
};

ZipWriter::ZipWriter() : d_(std::make_unique<Impl>()) {}
ZipWriter::~ZipWriter() = default;

bool ZipWriter::open(const QString &path, const QString &password, QString *error) {
  int code = 0;
  d_->za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!d_->za) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    setError(error, zipErrorText(&e));
    zip_error_fini(&e);
    return false;
  }
  password_ = password;
  path_ = path;
  if (!password.isEmpty() && !zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
    setError(error, QStringLiteral("AES-salausta ei ole käytettävissä"));
    return false;
  }
  return true;
}

const QString ZipWriter::kCancelled = QStringLiteral("keskeytetty");

bool ZipWriter::addFile(const QString &filePath, const QString &storedName, QString *error) {
  // Only a regular file has an end: a device (/dev/zero) or a pipe would be
  // read for ever (and opening a pipe waits for a writer). Checked before the
  // file is opened and again on the opened file; the size read here is all
  // that goes into the archive.
  struct stat st {};
  const auto notRegular = [&] {
    setError(error, QStringLiteral("ei tavallinen tiedosto"));
    return false;
  };
  if (::stat(QFile::encodeName(filePath).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return notRegular();
  // libzip reads the file only when the archive is written: a file that cannot
  // be read now is left out here rather than spoiling the whole archive then.
  QFile probe(filePath);
  if (!probe.open(QIODevice::ReadOnly)) {
    setError(error, probe.errorString());
    return false;
  }
  if (::fstat(probe.handle(), &st) != 0 || !S_ISREG(st.st_mode)) return notRegular();
  probe.close();
  zip_source_t *src = st.st_size == 0
                          ? zip_source_buffer(d_->za, nullptr, 0, 0)
                          : zip_source_file(d_->za, QFile::encodeName(filePath).constData(), 0, zip_int64_t(st.st_size));
  return addSource(src, storedName, error);
}

bool ZipWriter::addData(const QByteArray &data, const QString &storedName, QString *error) {
  d_->data.append(data);  // libzip reads it when the archive is written
  zip_source_t *src = zip_source_buffer(d_->za, d_->data.last().constData(), zip_uint64_t(data.size()), 0);
  return addSource(src, storedName, error);
}

bool ZipWriter::addSource(zip_source_t *src, const QString &storedName, QString *error) {
  if (!src) {
    setError(error, archiveError(d_->za));
    return false;
  }
  const zip_int64_t idx = zip_file_add(d_->za, storedName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (idx < 0) {
    zip_source_free(src);
    setError(error, archiveError(d_->za));
    return false;
  }
  // The fastest deflate: table files pack well at every level, and a large
  // site's backup must fit the night.
  zip_set_file_compression(d_->za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 1);
  if (!password_.isEmpty() &&
      zip_file_set_encryption(d_->za, zip_uint64_t(idx), ZIP_EM_AES_256, password_.toUtf8().constData()) < 0) {
    setError(error, archiveError(d_->za));
    zip_delete(d_->za, zip_uint64_t(idx));
    return false;
  }
  ++count_;
  return true;
}

bool ZipWriter::close(QString *error, const std::function<void(double)> &progress, const std::function<bool()> &cancel) {
  if (!d_->za) return false;
  if (progress) {
    zip_register_progress_callback_with_state(
        d_->za, 0.01, [](zip_t *, double p, void *ud) { (*static_cast<const std::function<void(double)> *>(ud))(p); },
        nullptr, const_cast<std::function<void(double)> *>(&progress));
  }
  bool cancelled = false;
  const std::function<bool()> askCancel = [&] { return cancelled = cancelled || (cancel && cancel()); };
  if (cancel) {
    // libzip asks between the blocks it reads, so a stop gets through even inside one large file.
    zip_register_cancel_callback_with_state(
        d_->za, [](zip_t *, void *ud) { return (*static_cast<const std::function<bool()> *>(ud))() ? 1 : 0; }, nullptr,
        const_cast<std::function<bool()> *>(&askCancel));
  }
  const bool ok = zip_close(d_->za) == 0;
  if (!ok) {
    setError(error, cancelled ? kCancelled : archiveError(d_->za));
    zip_discard(d_->za);  // removes libzip's unfinished temporary file
  }
  d_->za = nullptr;
  if (ok && !password_.isEmpty() && !clearAe2Checksums(path_, error)) {
    QFile::remove(path_);
    return false;
  }
  return ok;
}

// ---- reading ----

struct ZipReader::Impl {
  zip_t *za = nullptr;
  QByteArray password;
  ~Impl() {
    if (za) zip_discard(za);
  }
};

ZipReader::ZipReader() : d_(std::make_unique<Impl>()) {}
ZipReader::~ZipReader() = default;

bool ZipReader::open(const QString &path, const QString &password, QString *error) {
  int code = 0;
  d_->za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!d_->za) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    setError(error, zipErrorText(&e));
    zip_error_fini(&e);
    return false;
  }
  d_->password = password.toUtf8();
  if (!password.isEmpty()) zip_set_default_password(d_->za, d_->password.constData());
  entries_.clear();
  const zip_int64_t n = zip_get_num_entries(d_->za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d_->za, zip_uint64_t(i), 0, &st) < 0) continue;
    ZipEntry e;
    e.index = int(i);
    e.name = QString::fromUtf8(st.name);
    e.size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    e.aes = e.encrypted && st.encryption_method >= ZIP_EM_AES_128 && st.encryption_method <= ZIP_EM_AES_256;
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? int(st.comp_method) : ZIP_CM_STORE;
    e.crc = (st.valid & ZIP_STAT_CRC) ? quint32(st.crc) : 0;
    e.packedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    if (e.aes) e.aesStrength = st.encryption_method - ZIP_EM_AES_128 + 1;
    e.directory = e.name.endsWith(QLatin1Char('/'));
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(d_->za, zip_uint64_t(i), 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
      e.link = S_ISLNK(attributes >> 16);
    entries_ << e;
  }
  return true;
}

bool ZipReader::extractTo(const ZipEntry &entry, const QString &target, QString *error) {
  // An AES entry is read as its decrypted, still compressed data and inflated
  // here: libzip would check an AE-2 entry's CRC field, which the format
  // leaves 0, and refuse every correct AE-2 archive. The authentication code
  // is checked by libzip's decryption as the data is read.
  const bool aes = entry.aes;
  if (aes && entry.method == ZIP_CM_STORE && entry.crc == 0) return extractStoredAes(entry, target, error);
  zip_file_t *zf = zip_fopen_index(d_->za, zip_uint64_t(entry.index), aes ? ZIP_FL_COMPRESSED : 0);
  if (!zf) {
    setError(error, archiveError(d_->za));
    return false;
  }
  QSaveFile out(target);
  bool ok = out.open(QIODevice::WriteOnly);
  if (!ok) setError(error, out.errorString());
  EntryDecoder decoder(entry);
  if (ok && aes && !decoder.start(error)) ok = false;
  char buf[64 * 1024];
  while (ok) {
    const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) {  // damaged data, a failed CRC or a failed AES authentication
      setError(error, zipErrorText(zip_file_get_error(zf)));
      ok = false;
    } else if (n == 0) {
      ok = !aes || decoder.finish(error);
      break;
    } else if (aes) {
      ok = decoder.feed(buf, size_t(n), out, error);
    } else if (out.write(buf, n) != n) {
      setError(error, out.errorString());
      ok = false;
    }
  }
  zip_fclose(zf);
  if (!ok) {
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) {
    setError(error, out.errorString());
    return false;
  }
  return true;
}

// A stored AE-2 entry: libzip checks the CRC of even the raw bytes of a stored
// entry, against the 0 that AE-2 stores, so it hands them over and then fails.
// The entry is decrypted here, and its authentication code checks every byte.
bool ZipReader::extractStoredAes(const ZipEntry &entry, const QString &target, QString *error) {
  ZipAesDecrypter aes(entry.aesStrength);
  const qint64 dataSize = entry.packedSize - aes.headerSize() - ZipAesDecrypter::kCodeSize;
  if (dataSize != entry.size) {
    setError(error, QStringLiteral("AES-tietueen koko ei täsmää"));
    return false;
  }
  zip_file_t *zf = zip_fopen_index(d_->za, zip_uint64_t(entry.index), ZIP_FL_ENCRYPTED);
  if (!zf) {
    setError(error, archiveError(d_->za));
    return false;
  }
  QSaveFile out(target);
  bool ok = out.open(QIODevice::WriteOnly);
  if (!ok) setError(error, out.errorString());
  QByteArray header, code;
  qint64 pos = 0;
  char buf[64 * 1024];
  while (ok && pos < entry.packedSize) {
    const zip_int64_t n = zip_fread(zf, buf, qMin<qint64>(sizeof buf, entry.packedSize - pos));
    if (n <= 0) {
      setError(error, n < 0 ? zipErrorText(zip_file_get_error(zf)) : QStringLiteral("AES-tietue vajaa"));
      ok = false;
      break;
    }
    for (qint64 i = 0; i < n && ok;) {
      const qint64 at = pos + i;
      if (at < aes.headerSize()) {
        header += buf[i++];
        if (header.size() == aes.headerSize() && !aes.start(d_->password, header)) {
          setError(error, QStringLiteral("Wrong password provided"));
          ok = false;
        }
      } else if (at < aes.headerSize() + dataSize) {
        const qint64 part = qMin<qint64>(n - i, aes.headerSize() + dataSize - at);
        aes.decrypt(buf + i, size_t(part));
        if (out.write(buf + i, part) != part) {
          setError(error, out.errorString());
          ok = false;
        }
        i += part;
      } else {
        code += buf[i++];
      }
    }
    pos += n;
  }
  zip_fclose(zf);
  if (ok && !aes.finish(code)) {
    setError(error, QStringLiteral("CRC error"));
    ok = false;
  }
  if (!ok) {
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) {
    setError(error, out.errorString());
    return false;
  }
  return true;
}

bool extractBelow(ZipReader &zip, const QString &folder, const QStringList &only, QString *error,
                  const std::function<void(const ZipEntry &)> &each, QStringList *left) {
  if (left) left->clear();
  QList<QPair<ZipEntry, QString>> chosen;
  for (const ZipEntry &e : zip.entries()) {
    if (!only.isEmpty() && !only.contains(e.name)) continue;
    const std::optional<QString> path = safeEntryPath(e.name);
    if (!path || e.link) {
      setError(error, QStringLiteral("vaarallinen nimi ") + e.name);
      return false;
    }
    if (!e.directory) chosen.append({e, *path});
  }
  // Every chosen entry is read whole and checked into a work folder beside
  // the targets first; only when all of them are sound is any file replaced.
  if (!QDir().mkpath(folder)) {
    setError(error, QStringLiteral("kansiota ei voi luoda ") + folder);
    return false;
  }
  const QDir base(folder);
  QTemporaryDir staging(base.filePath(QStringLiteral(".palautus-XXXXXX")));
  if (!staging.isValid()) {
    setError(error, QStringLiteral("kansiota ei voi luoda ") + staging.path());
    return false;
  }
  for (int i = 0; i < chosen.size(); ++i)
    if (!zip.extractTo(chosen[i].first, staging.filePath(QString::number(i)), error)) return false;
  for (const auto &[entry, path] : chosen) {
    const QString dir = QFileInfo(base.filePath(path)).absolutePath();
    if (!QDir().mkpath(dir)) {
      setError(error, QStringLiteral("kansiota ei voi luoda ") + dir);
      return false;
    }
  }
  QList<FileMove> moves;
  for (int i = 0; i < chosen.size(); ++i)
    moves.append({staging.filePath(QString::number(i)), base.filePath(chosen[i].second)});
  QStringList notPutBack;
  if (!replaceFiles(moves, folder, error, &notPutBack)) {
    if (left) *left = notPutBack;
    return false;
  }
  if (each)
    for (const auto &c : chosen) each(c.first);
  return true;
}

}  // namespace porvali::backup
