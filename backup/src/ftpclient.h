#pragma once
// The FTP transfers of the backup and restore programs, over TLS (explicit
// FTPS) unless the settings allow plain FTP. Each call is one session: log
// in, change to the folder, do the work, log out. Calls block; the progress
// callback runs between blocks of data and may let the window live.
#include <QString>
#include <QStringList>
#include <functional>

namespace porvali::backup {

struct FtpSettings {
  QString host;  // host or host:port
  QString user;
  QString password;
  QString folder;           // on the server, "/Porvali"
  bool allowPlain = false;  // a server without TLS
  QString caFile;           // certificates to trust besides the system's (a site's own server)
  int timeoutSeconds = 30;
};

// Steps of a session, so that each failure gets its own log text.
enum class FtpStep { Connect, Cwd, List, Transfer, Delete, Rename };

struct FtpResult {
  bool ok = true;
  FtpStep step = FtpStep::Connect;
  QString error;  // the server's or the library's text
};

class FtpClient {
 public:
  explicit FtpClient(FtpSettings settings);

  // Names in the folder (NLST).
  FtpResult list(QStringList *names);
  // Uploads `localFile` as `tempName`, checks that the server holds all of
  // it, then renames it to `finalName`: a listing never shows a half-written
  // backup under its final name. A failed upload removes its temporary file.
  FtpResult upload(const QString &localFile, const QString &tempName, const QString &finalName);
  FtpResult size(const QString &name, qint64 *bytes);
  FtpResult rename(const QString &from, const QString &to);
  FtpResult download(const QString &name, const QString &localFile);
  FtpResult remove(const QString &name);

  // Bytes moved so far in the current transfer.
  void setProgress(std::function<void(qint64 bytes)> progress) { progress_ = std::move(progress); }

  // A name used in a command must be a plain file name: no separators, no
  // control characters (a line break would start another command).
  static bool isPlainName(const QString &name);

 private:
  QByteArray folderUrl() const;
  FtpSettings s_;
  std::function<void(qint64)> progress_;
};

}  // namespace porvali::backup
