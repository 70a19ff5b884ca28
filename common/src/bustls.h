#pragma once
// TLS for the bus, for sites whose programs meet across a network:
// [MessageSrv] Tls=Yes with TlsCertificate, TlsKey and TlsCaFile (PEM files).
// Inside, the lines are the same enciphered lines as without it. Both ends
// show their certificate and check the other's against the CA file, so only
// programs holding a certificate of the site connect; a client also checks
// that the server's certificate names the address it connects to.
#include <QSslConfiguration>
#include <QString>

namespace porvali {

class IniStore;

struct BusTls {
  bool on = false;
  QString certificateFile, keyFile, caFile;

  static BusTls read(const IniStore &ini);
  // The socket configuration; empty with `error` set when a file cannot be used.
  QSslConfiguration configuration(QString *error) const;

  // What every bus client of this program uses unless told otherwise: set once
  // at start from the program's settings.
  static void setProcessDefault(const BusTls &tls);
  static const BusTls &processDefault();
};

}  // namespace porvali
