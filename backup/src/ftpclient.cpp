/*
 * Carries out FTP work through libcurl, with a new handle and connection for each operation. The
 * public methods follow one path: check the name, build the address with folderUrl, apply
 * setCommon, add their own options, perform, and let finish turn the library's code into a result
 * with a step and a text. Rename and remove transfer no data; they send raw commands after the
 * change of folder. An upload is built from several such sessions in a row: transfer, size check,
 * rename and, on failure, removal.
 */
#include "ftpclient.h"

#include <QFile>
#include <QUrl>
#include <curl/curl.h>
#include <cstdio>

namespace porvali::backup {

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

// A local static is built once, at the first session, and cleaned up at program exit.
void ensureGlobal() { static CurlGlobal global; }

// One easy handle with its lists, freed at the end of the scope.
struct Session {
  CURL *curl = nullptr;
  // libcurl keeps a pointer to this list and does not copy it, so it must live until the transfer
  // is done.
  curl_slist *postQuote = nullptr;
  // Zeroed, so that finish can tell when the library wrote no text of its own.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Session() {
    ensureGlobal();
    curl = curl_easy_init();
  }
  ~Session() {
    curl_slist_free_all(postQuote);
    curl_easy_cleanup(curl);
  }
};

size_t appendBytes(char *data, size_t size, size_t n, void *target) {
  static_cast<QByteArray *>(target)->append(data, qsizetype(size * n));
  return size * n;
}

size_t discard(char *, size_t size, size_t n, void *) { return size * n; }

// A result other than the size offered makes libcurl stop with a write error. That covers a full
// disk, and also the -1 of a failed write, which becomes a huge number here.
size_t writeFile(char *data, size_t size, size_t n, void *target) {
  return size_t(static_cast<QFile *>(target)->write(data, qint64(size * n)));
}

// Returning 0 means the end of the file, so a read error needs its own value; otherwise it would
// look like a finished upload.
size_t readFile(char *data, size_t size, size_t n, void *source) {
  const qint64 got = static_cast<QFile *>(source)->read(data, qint64(size * n));
  return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

// Serves both directions: the download count is 0 during an upload, so the upload count is passed
// on instead. Returning anything but 0 would abort the transfer.
int onProgress(void *ud, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
  Q_UNUSED(dlTotal);
  Q_UNUSED(ulTotal);
  const auto *progress = static_cast<std::function<void(qint64)> *>(ud);
  if (*progress) (*progress)(qint64(dlNow > 0 ? dlNow : ulNow));
  return 0;
}

// Which step a library error belongs to.
FtpStep stepOf(CURLcode code, FtpStep transfer) {
  switch (code) {
    case CURLE_REMOTE_ACCESS_DENIED: return FtpStep::Cwd;
    // A refused raw command gets the step its caller passed in: Rename from rename, Delete from
    // remove.
    case CURLE_QUOTE_ERROR: return transfer == FtpStep::Transfer ? FtpStep::Rename : transfer;
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_UPLOAD_FAILED:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_REMOTE_FILE_NOT_FOUND: return transfer;
    default: return FtpStep::Connect;
  }
}

}  // namespace

FtpClient::FtpClient(FtpSettings settings) : s_(std::move(settings)) {}

bool FtpClient::isPlainName(const QString &name) {
  // The two dot names contain no forbidden character but mean folders, so they are refused by
  // name.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name)
    if (c.unicode() < 32 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 127) return false;
  return true;
}

QByteArray FtpClient::folderUrl() const {
  QByteArray url = "ftp://" + s_.host.trimmed().toUtf8() + "/";
  // "%2F" makes the folder absolute: the server changes to it in one step.
  if (s_.folder.startsWith(QLatin1Char('/'))) url += "%2F";
  for (const QString &part : s_.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    url += QUrl::toPercentEncoding(part) + "/";
  return url;
}

namespace {

// Must run before a method's own options: list and download replace the discard callback set here.
// The strings may be temporaries because libcurl copies them, but the progress pointer is kept as
// it is and must outlive the transfer.
void setCommon(Session &s, const FtpSettings &settings, const QByteArray &url, std::function<void(qint64)> *progress) {
  curl_easy_setopt(s.curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(s.curl, CURLOPT_ERRORBUFFER, s.errorBuffer);
  curl_easy_setopt(s.curl, CURLOPT_USERNAME, settings.user.toUtf8().constData());
  curl_easy_setopt(s.curl, CURLOPT_PASSWORD, settings.password.toUtf8().constData());
  // TRY goes on without encryption when the server offers no TLS; ALL makes the session fail
  // instead.
  curl_easy_setopt(s.curl, CURLOPT_USE_SSL, long(settings.allowPlain ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  if (!settings.caFile.isEmpty()) curl_easy_setopt(s.curl, CURLOPT_CAINFO, QFile::encodeName(settings.caFile).constData());
  curl_easy_setopt(s.curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(s.curl, CURLOPT_CONNECTTIMEOUT, long(settings.timeoutSeconds));
  // A transfer that stalls for the timeout is given up.
  curl_easy_setopt(s.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(s.curl, CURLOPT_LOW_SPEED_TIME, long(settings.timeoutSeconds));
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(s.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(s.curl, CURLOPT_PROTOCOLS_STR, "ftp");
  // What a command without a transfer gets (its size as header text) is not wanted.
  curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, discard);
  if (progress) {
    // libcurl leaves the progress callback uncalled unless this is switched off.
    curl_easy_setopt(s.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(s.curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(s.curl, CURLOPT_XFERINFODATA, progress);
  }
}

// The default result means success. For a failure the text in the session's buffer is preferred,
// as it is more exact than the general text for the code.
FtpResult finish(Session &s, CURLcode code, FtpStep transfer) {
  if (code == CURLE_OK) return {};
  QString text = QString::fromLocal8Bit(s.errorBuffer).trimmed();
  if (text.isEmpty()) text = QString::fromLocal8Bit(curl_easy_strerror(code));
  return {false, stepOf(code, transfer), text};
}

}  // namespace

FtpResult FtpClient::list(QStringList *names) {
  Session s;
  QByteArray body;
  setCommon(s, s_, folderUrl(), nullptr);
  curl_easy_setopt(s.curl, CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, appendBytes);
  curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &body);
  const FtpResult r = finish(s, curl_easy_perform(s.curl), FtpStep::List);
  if (!r.ok) return r;
  // Cleared only after success, so a failed listing leaves the caller's names as they were.
  names->clear();
  // Lines end in CR LF; a lone CR stays part of the name (and makes it no backup name).
  for (QByteArray line : body.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    // Some servers list "folder/name".
    const int slash = line.lastIndexOf('/');
    *names << QString::fromUtf8(slash >= 0 ? line.mid(slash + 1) : line);
  }
  return r;
}

FtpResult FtpClient::upload(const QString &localFile, const QString &tempName, const QString &finalName) {
  if (!isPlainName(tempName) || !isPlainName(finalName))
    return {false, FtpStep::Transfer, QStringLiteral("virheellinen nimi")};
  QFile file(localFile);
  if (!file.open(QIODevice::ReadOnly)) return {false, FtpStep::Transfer, file.errorString()};
  FtpResult r;
  {
    // The inner scope ends this session before the size check and the rename open their own.
    Session s;
    setCommon(s, s_, folderUrl() + QUrl::toPercentEncoding(tempName), &progress_);
    curl_easy_setopt(s.curl, CURLOPT_UPLOAD, 1L);
    // Binary mode: a text transfer may convert line ends and would spoil a zip.
    curl_easy_setopt(s.curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(s.curl, CURLOPT_READFUNCTION, readFile);
    curl_easy_setopt(s.curl, CURLOPT_READDATA, &file);
    curl_easy_setopt(s.curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    r = finish(s, curl_easy_perform(s.curl), FtpStep::Transfer);
  }
  // A server may end a transfer early and still report it complete: only a
  // file of the whole size takes the backup's name.
  if (r.ok) {
    // A size the server does not tell stays -1, which matches no file, so the upload then fails.
    // With 900 of 1000 bytes stored the text says 900/1000.
    qint64 stored = -1;
    r = size(tempName, &stored);
    if (r.ok && stored != file.size())
      r = {false, FtpStep::Transfer, QStringLiteral("palvelimelle tuli %1/%2 tavua").arg(stored).arg(file.size())};
  }
  if (r.ok) r = rename(tempName, finalName);
  // The removal runs after a failure of any step above. The first error and its step are kept; a
  // note is added when the removal fails too.
  if (!r.ok && !remove(tempName).ok) r.error += QStringLiteral(" (keskeneräinen tiedosto jäi palvelimelle)");
  return r;
}

FtpResult FtpClient::size(const QString &name, qint64 *bytes) {
  if (!isPlainName(name)) return {false, FtpStep::Transfer, QStringLiteral("virheellinen nimi")};
  Session s;
  setCommon(s, s_, folderUrl() + QUrl::toPercentEncoding(name), nullptr);
  curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);  // SIZE only
  curl_easy_setopt(s.curl, CURLOPT_TRANSFERTEXT, 0L);
  const FtpResult r = finish(s, curl_easy_perform(s.curl), FtpStep::Transfer);
  // The caller gets -1 when the session failed or the server told no size.
  curl_off_t length = -1;
  if (r.ok) curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  *bytes = qint64(length);
  return r;
}

FtpResult FtpClient::rename(const QString &from, const QString &to) {
  if (!isPlainName(from) || !isPlainName(to)) return {false, FtpStep::Rename, QStringLiteral("virheellinen nimi")};
  Session s;
  setCommon(s, s_, folderUrl(), nullptr);
  // The two commands work as a pair and must be sent in this order. Bare names are enough, since
  // the session has already changed to the folder.
  s.postQuote = curl_slist_append(s.postQuote, ("RNFR " + from.toUtf8()).constData());
  s.postQuote = curl_slist_append(s.postQuote, ("RNTO " + to.toUtf8()).constData());
  curl_easy_setopt(s.curl, CURLOPT_POSTQUOTE, s.postQuote);
  curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
  FtpResult r = finish(s, curl_easy_perform(s.curl), FtpStep::Rename);
  // A failure to connect in this session is reported as Rename, so that upload's result shows that
  // the data had already gone over.
  if (!r.ok && r.step == FtpStep::Connect) r.step = FtpStep::Rename;
  return r;
}

FtpResult FtpClient::download(const QString &name, const QString &localFile) {
  if (!isPlainName(name)) return {false, FtpStep::Transfer, QStringLiteral("virheellinen nimi")};
  QFile file(localFile);
  // An existing local file is emptied before the session starts, so its old content is lost even
  // when the download fails.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {false, FtpStep::Transfer, file.errorString()};
  Session s;
  setCommon(s, s_, folderUrl() + QUrl::toPercentEncoding(name), &progress_);
  curl_easy_setopt(s.curl, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, writeFile);
  curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &file);
  const FtpResult r = finish(s, curl_easy_perform(s.curl), FtpStep::Transfer);
  file.close();
  // No partial file is left behind that could be taken for a whole one.
  if (!r.ok) file.remove();
  return r;
}

FtpResult FtpClient::remove(const QString &name) {
  if (!isPlainName(name)) return {false, FtpStep::Delete, QStringLiteral("virheellinen nimi")};
  Session s;
  setCommon(s, s_, folderUrl(), nullptr);
  // After the change of folder (commands before it would run in the login folder).
  s.postQuote = curl_slist_append(s.postQuote, ("DELE " + name.toUtf8()).constData());
  curl_easy_setopt(s.curl, CURLOPT_POSTQUOTE, s.postQuote);
  // Without this libcurl would also fetch a listing of the folder.
  curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
  return finish(s, curl_easy_perform(s.curl), FtpStep::Delete);
}

}  // namespace porvali::backup
