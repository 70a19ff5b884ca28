#pragma once
// A real FTP server on loopback for the tests: the Debian FTP server library
// run by ftpserver.py, over explicit TLS unless asked for plain FTP.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace porvali::backup::test {

class FtpServer {
 public:
  static constexpr const char *kUser = "varmistaja";
  static constexpr const char *kPassword = "s4lainen-FTP";

  // `perm`: the server library's rights letters ("elradfmw": everything).
  // `cutUploadsAt`: bytes after which the server breaks off each upload (0:
  // never), `saysComplete`: and then answers that the upload is complete.
  bool start(bool tls = true, const QString &perm = QStringLiteral("elradfmw"), int cutUploadsAt = 0,
             bool saysComplete = false) {
    QDir(root_.path()).mkpath(QStringLiteral("Porvali"));
    QStringList args{QStringLiteral(FTP_SERVER_SCRIPT), root_.path(), kUser, kPassword, QStringLiteral("--perm"), perm,
                     QStringLiteral("--certdir"),       certs_.path()};
    if (!tls) args << QStringLiteral("--plain");
    if (cutUploadsAt > 0) args << QStringLiteral("--cut-uploads") << QString::number(cutUploadsAt);
    if (saysComplete) args << QStringLiteral("--cut-says-complete");
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.setStandardErrorFile(QProcess::nullDevice());
    proc_.start(QStringLiteral("/usr/bin/python3"), args);
    if (!proc_.waitForStarted(5000)) return false;
    while (proc_.waitForReadyRead(10000)) {
      const QByteArray line = proc_.readLine().trimmed();
      if (line.startsWith("PORT ")) {
        port_ = line.mid(5).toInt();
        return port_ > 0;
      }
    }
    return false;
  }
  ~FtpServer() {
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.closeWriteChannel();  // the server stops when its input closes
    if (!proc_.waitForFinished(3000)) {
      proc_.kill();
      proc_.waitForFinished(3000);
    }
  }
  QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
  QString folder() const { return QDir(root_.path()).filePath(QStringLiteral("Porvali")); }
  QString caFile() const { return QDir(certs_.path()).filePath(QStringLiteral("cert.pem")); }
  QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }

 private:
  QTemporaryDir root_, certs_;
  QProcess proc_;
  int port_ = 0;
};

}  // namespace porvali::backup::test
