#pragma once
// The bus client every bus program holds: connect, log in, keep alive, send.
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "busmessage.h"
#include "bustls.h"
#include "wirecodec.h"

class QTcpSocket;

namespace porvali {

inline const QString kLoginWord = QStringLiteral("KRUVE");
inline const QString kGreeting = QStringLiteral("Login:");
// The message server's answer to a login it refuses (the name is in use):
// "Server" with data "LoginRefused" and the reason; the connection then closes.
inline const QString kLoginRefused = QStringLiteral("LoginRefused");

class TMsgClient : public QObject {
  Q_OBJECT
 public:
  explicit TMsgClient(const WireCodec &codec, QObject *parent = nullptr);
  ~TMsgClient() override;

  void Configure(const QString &busName, const QString &address, quint16 port, bool use, int pingSeconds);
  void Connect();
  void Send(const QString &message);
  void Close();

  bool isConnected() const;
  bool use() const { return use_; }
  const QString &busName() const { return busName_; }
  void setBusName(const QString &name) { busName_ = name; }
  const QString &lastLine() const { return lastLine_; }
  // The monitor and the follow-up display log the greeting as it comes.
  void setLogGreeting(bool on) { logGreeting_ = on; }
  QTimer &pingTimer() { return ping_; }
  // TLS for this client; the program's [MessageSrv] Tls settings unless set here.
  void setTls(const BusTls &tls) { tls_ = tls; }

 signals:
  // Each message, parsed once here.
  void received(const BusMessage &message);
  void OnLog(const QString &line);
  void connectAttemptEnded(bool connected);
  void loggedIn();  // the greeting was answered with the login message
  void sessionClosed();
  // The server refused the login (the name is held by another connection).
  void loginRefused(const QString &reason);

 private:
  void onConnected();
  void onError();
  void onReadyRead();
  void onDisconnected();
  void handleLine(QByteArray line);
  void restartPing();
  void sendPing();
  void releaseSocket();
  void onLoginRefused(const BusMessage &message);

  const WireCodec &codec_;
  QString busName_, address_;
  quint16 port_ = 40201;
  bool use_ = false;
  bool logGreeting_ = false;
  bool attemptOpen_ = false;
  QTcpSocket *socket_ = nullptr;
  QString lastLine_;
  QTimer ping_;
  QTimer loginRetry_;
  BusTls tls_ = BusTls::processDefault();  // a refused login is tried again soon, not only at the next ping
};

// Socket error number as the log shows it: the Winsock numbers that staff know
// from the servers' logs for the common cases, Qt's own number otherwise.
int socketErrorNumber(int qtSocketError);

}  // namespace porvali
