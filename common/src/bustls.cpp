/*
 * Loads the bus's TLS settings and turns them into a Qt socket configuration. Reading the settings
 * only copies the switch and three paths; the files are opened each time a configuration is built,
 * which stops at the first thing it cannot use and returns a null configuration with the reason.
 * One process-wide BusTls, held without a lock, is copied into by setProcessDefault and handed out
 * by reference.
 */
#include "bustls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include "ini.h"
#include "settingkeys.h"

namespace porvali {

namespace {

BusTls &processTls() {
  static BusTls tls;
  return tls;
}

// Writes `error` only when the path is blank or the file does not open; configuration() relies on
// that, testing `why` after each call before it looks at the parsed result.
QByteArray readFile(const QString &path, const QString &what, QString *error) {
  QFile f(path);
  if (path.trimmed().isEmpty()) {
    *error = what + QStringLiteral(" puuttuu");
    return {};
  }
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1 %2: %3").arg(what, path, f.errorString());
    return {};
  }
  return f.readAll();
}

}  // namespace

BusTls BusTls::read(const IniStore &ini) {
  BusTls t;
  t.on = ini.readYes(key::MessageSrv::Tls);
  t.certificateFile = ini.read(key::MessageSrv::TlsCertificate);
  t.keyFile = ini.read(key::MessageSrv::TlsKey);
  t.caFile = ini.read(key::MessageSrv::TlsCaFile);
  return t;
}

QSslConfiguration BusTls::configuration(QString *error) const {
  QString why;
  QSslConfiguration c = QSslConfiguration::defaultConfiguration();
  const auto fail = [&](const QString &text) {
    if (error) *error = text;
    return QSslConfiguration();
  };
  if (!QSslSocket::supportsSsl()) return fail(QStringLiteral("TLS-kirjastoa ei ole (OpenSSL)"));
  const QList<QSslCertificate> own = QSslCertificate::fromData(
      readFile(certificateFile, QStringLiteral("[MessageSrv] TlsCertificate"), &why));
  if (!why.isEmpty()) return fail(why);
  if (own.isEmpty()) return fail(QStringLiteral("[MessageSrv] TlsCertificate %1: ei varmennetta").arg(certificateFile));
  const QByteArray keyPem = readFile(keyFile, QStringLiteral("[MessageSrv] TlsKey"), &why);
  if (!why.isEmpty()) return fail(why);
  QSslKey key(keyPem, QSsl::Rsa);
  // QSslKey must be told the algorithm, so a null RSA key leads to a second try as EC. No pass
  // phrase is given, so an encrypted key stays null.
  if (key.isNull()) key = QSslKey(keyPem, QSsl::Ec);
  if (key.isNull())
    return fail(QStringLiteral("[MessageSrv] TlsKey %1: ei avainta (PEM, RSA tai EC, ilman salasanaa)").arg(keyFile));
  const QList<QSslCertificate> cas = QSslCertificate::fromData(
      readFile(caFile, QStringLiteral("[MessageSrv] TlsCaFile"), &why));
  if (!why.isEmpty()) return fail(why);
  if (cas.isEmpty()) return fail(QStringLiteral("[MessageSrv] TlsCaFile %1: ei varmenteita").arg(caFile));
  c.setLocalCertificateChain(own);
  c.setPrivateKey(key);
  c.setCaCertificates(cas);  // only the site's CA, not the system's
  // Qt's default for a server socket asks for a peer certificate but accepts a client without one;
  // VerifyPeer makes it required.
  c.setPeerVerifyMode(QSslSocket::VerifyPeer);
  c.setProtocol(QSsl::TlsV1_2OrLater);
  return c;
}

void BusTls::setProcessDefault(const BusTls &tls) { processTls() = tls; }
const BusTls &BusTls::processDefault() { return processTls(); }

}  // namespace porvali
