#pragma once
// The listening socket in front of Qt's HTTP server. That server reads a
// whole request, body included, before its handler sees it, and never closes
// a connection that stops half way; so every connection is held here until
// its request head has arrived and been checked (size, header count, declared
// body length), and the HTTP server gets only those that pass. The read
// buffer of each socket is bounded, connections are capped per address and
// in all, and a connection that stays silent is closed.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

namespace porvali::web {

class ConnectionWatch;

struct GuardLimits {
  int maxHeadBytes = 16 * 1024;  // request line and headers together
  int maxHeaders = 100;
  qint64 maxBodyBytes = 65536;
  int headSeconds = 10;      // the head must have arrived by then
  int idleSeconds = 30;      // nothing read or written this long: closed
  int maxConnections = 512;  // open at once, WebSockets included
  int maxPerAddress = 64;
};

// What a request head says about the request, or why it is refused.
struct HeadCheck {
  int status = 0;  // 0: let through; else the refusal's HTTP status
  QString text;    // the refusal, for the client
  qint64 headBytes = 0;
  qint64 bodyBytes = 0;  // Content-Length
  bool upgrade = false;  // a WebSocket upgrade
};
// Looks at the start of a connection's bytes: nullopt while the head is not
// complete and still within the limit.
std::optional<HeadCheck> CheckRequestHead(const QByteArray &bytes, const GuardLimits &limits);

class ConnectionGuard : public QTcpServer {
  Q_OBJECT
 public:
  explicit ConnectionGuard(const GuardLimits &limits, QObject *parent = nullptr);
  // TLS for every connection (the handshake happens here, before the head).
  void setTls(const QSslConfiguration &config) { tls_ = config; }
  // Headers added to the guard's own refusals.
  void setHeaders(const QList<QPair<QByteArray, QByteArray>> &headers) { headers_ = headers; }
  int openConnections() const { return total_; }
  // A connection whose answer is being made elsewhere (a report in a worker)
  // is not idle: its idle time stops until the answer is on its way (`waiting`
  // false). A socket that did not come through a guard is left alone.
  static void setAwaitingAnswer(QTcpSocket *socket, bool waiting);

 signals:
  void logLine(const QString &line);

 protected:
  void incomingConnection(qintptr handle) override;

 private:
  friend class ConnectionWatch;
  void watchRead(QTcpSocket *socket, ConnectionWatch *watch);
  void forget(const QHostAddress &address);
  void refuse(QTcpSocket *socket, const HeadCheck &check);
  GuardLimits limits_;
  std::optional<QSslConfiguration> tls_;
  QList<QPair<QByteArray, QByteArray>> headers_;
  int total_ = 0;
  QHash<QString, int> perAddress_;
  QElapsedTimer lastRefusalLog_;
};

}  // namespace porvali::web
