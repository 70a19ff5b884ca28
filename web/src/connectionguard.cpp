/*
 * Holds accepted TCP or TLS sockets back from the HTTP server until the request head has been read
 * and judged. An accepted socket gets a ConnectionWatch child, which carries its two timers and
 * gives its place in the counts back when it dies. Arriving bytes lead to watchRead, which lets
 * CheckRequestHead decide: wait for more, refuse with a JSON answer, or pass the socket on as a
 * pending connection. The counting in incomingConnection and in forget is paired through the
 * watch, so a counted socket must have one.
 */
#include "connectionguard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace porvali::web {

namespace {

QString reasonOf(int status) {
  switch (status) {
    case 400: return QStringLiteral("Bad Request");
    case 408: return QStringLiteral("Request Timeout");
    case 411: return QStringLiteral("Length Required");
    case 413: return QStringLiteral("Payload Too Large");
    case 431: return QStringLiteral("Request Header Fields Too Large");
    default: return QStringLiteral("Error");
  }
}

}  // namespace

// Starts from the first byte at each call and keeps no state between calls. With the default
// limit, 16383 bytes without a blank line give nullopt and 16384 give 431.
std::optional<HeadCheck> CheckRequestHead(const QByteArray &bytes, const GuardLimits &limits) {
  HeadCheck c;
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  if (end < 0 || end + 4 > limits.maxHeadBytes) {
    if (bytes.size() < limits.maxHeadBytes) return std::nullopt;
    c.status = 431;
    c.text = QStringLiteral("Pyynnön otsakkeet ovat liian suuret.");
    return c;
  }
  c.headBytes = end + 4;
  const QList<QByteArray> lines = bytes.left(end).split('\n');
  // The request line is no header, hence the minus one: with the limit at 100, 101 lines pass and
  // 102 are refused.
  if (lines.size() - 1 > limits.maxHeaders) {
    c.status = 431;
    c.text = QStringLiteral("Pyynnössä on liian monta otsaketta.");
    return c;
  }
  bool lengthSeen = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray &line = lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;  // the HTTP server answers a malformed line itself
    const QByteArray name = line.left(colon).trimmed().toLower();
    // The split was at the line feed alone, so the trimming also removes the carriage return left
    // at the end.
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
      bool ok = false;
      const qint64 n = value.toLongLong(&ok);
      // A repeated Content-Length passes if it says the same number; two different ones would
      // leave the body's end open to two readings.
      if (!ok || n < 0 || (lengthSeen && n != c.bodyBytes)) {
        c.status = 400;
        c.text = QStringLiteral("Virheellinen Content-Length.");
        return c;
      }
      lengthSeen = true;
      c.bodyBytes = n;
    } else if (name == "transfer-encoding") {
      // Every page and script sends its small body with a length.
      c.status = 411;
      c.text = QStringLiteral("Pyynnön pituus puuttuu (Content-Length).");
      return c;
    } else if (name == "upgrade" && value.compare("websocket", Qt::CaseInsensitive) == 0) {
      c.upgrade = true;
    }
  }
  if (c.bodyBytes > limits.maxBodyBytes) {
    c.status = 413;
    c.text = QStringLiteral("Pyyntö on liian suuri.");
  }
  return c;
}

// Lives as the socket's child: counts the connection while the socket lives
// (whoever ends up owning it), and keeps its timers.
class ConnectionWatch : public QObject {
 public:
  // Both timers run from the accept, so the head's time limit covers the TLS handshake too.
  ConnectionWatch(ConnectionGuard *guard, QTcpSocket *socket)
      : QObject(socket), guard_(guard), address_(socket->peerAddress()) {
    const GuardLimits &l = guard->limits_;
    head_.setSingleShot(true);
    idle_.setSingleShot(true);
    QObject::connect(&head_, &QTimer::timeout, socket, &QTcpSocket::abort);
    QObject::connect(&idle_, &QTimer::timeout, socket, &QTcpSocket::abort);
    head_.start(l.headSeconds * 1000);
    idle_.start(l.idleSeconds * 1000);
  }
  ~ConnectionWatch() override {
    // The pointer is null once the guard is gone, which happens when a handed-over socket outlives
    // it.
    if (guard_) guard_->forget(address_);
  }
  void activity() {
    // A stopped timer stays stopped: traffic must not bring back the idle limit while an answer is
    // awaited or after an upgrade.
    if (idle_.isActive()) idle_.start();
  }
  void awaitAnswer(bool waiting) {
    if (waiting) idle_.stop();
    else idle_.start();
  }
  // The head passed: the HTTP server takes it from here.
  void headDone(bool upgrade) {
    handedOver = true;
    head_.stop();
    if (upgrade) idle_.stop();  // a live feed is silent for long; the WebSocket side keeps it
  }
  bool handedOver = false;

 private:
  QPointer<ConnectionGuard> guard_;
  QHostAddress address_;
  QTimer head_, idle_;
};

ConnectionGuard::ConnectionGuard(const GuardLimits &limits, QObject *parent) : QTcpServer(parent), limits_(limits) {}

void ConnectionGuard::incomingConnection(qintptr handle) {
  QTcpSocket *socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
  if (!socket->setSocketDescriptor(handle)) {
    delete socket;
    return;
  }
  const QString address = socket->peerAddress().toString();
  // Checked before the counting: a socket refused here has no watch that would take it off the
  // counts again.
  if (total_ >= limits_.maxConnections || perAddress_.value(address) >= limits_.maxPerAddress) {
    if (!lastRefusalLog_.isValid() || lastRefusalLog_.hasExpired(60000)) {
      lastRefusalLog_.start();
      emit logLine(QStringLiteral("Liikaa yhteyksiä, uusi suljetaan: ") + address);
    }
    socket->abort();
    socket->deleteLater();
    return;
  }
  ++total_;
  ++perAddress_[address];
  // Past this Qt stops reading the socket: a body can never fill the memory.
  socket->setReadBufferSize(limits_.maxHeadBytes + limits_.maxBodyBytes + 4096);
  auto *watch = new ConnectionWatch(this, socket);
  // The guard is the receiver here, so that refuse can cut this connection alone; the handlers
  // below belong to the watch and the socket and go on working.
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, watch] {
    watch->activity();
    if (!watch->handedOver) watchRead(socket, watch);
  });
  connect(socket, &QTcpSocket::bytesWritten, watch, [watch] { watch->activity(); });
  connect(socket, &QTcpSocket::disconnected, socket, [socket, watch] {
    if (!watch->handedOver) socket->deleteLater();  // after the hand-over the HTTP server deletes it
  });
  if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
    ssl->setSslConfiguration(*tls_);
    connect(ssl, &QSslSocket::sslErrors, ssl, [ssl] { ssl->abort(); });
    ssl->startServerEncryption();
  }
}

void ConnectionGuard::setAwaitingAnswer(QTcpSocket *socket, bool waiting) {
  // The watch has no Q_OBJECT macro, so it is found with dynamic_cast and not with qobject_cast.
  for (QObject *child : socket->children())
    if (auto *watch = dynamic_cast<ConnectionWatch *>(child)) watch->awaitAnswer(waiting);
}

void ConnectionGuard::watchRead(QTcpSocket *socket, ConnectionWatch *watch) {
  // Peeking leaves the bytes in the socket, where the HTTP server reads the same head again.
  const std::optional<HeadCheck> check = CheckRequestHead(socket->peek(limits_.maxHeadBytes), limits_);
  if (!check) return;
  if (check->status != 0) {
    refuse(socket, *check);
    return;
  }
  // Must come before readyRead is emitted again below: with handedOver set, the guard's own
  // handler then counts it as activity and does not check the head twice.
  watch->headDone(check->upgrade);
  socket->setParent(nullptr);
  addPendingConnection(socket);  // the HTTP server takes it at once
  // The bytes already here have been announced: announce them again to the HTTP server.
  if (socket->bytesAvailable() > 0) emit socket->readyRead();
}

void ConnectionGuard::refuse(QTcpSocket *socket, const HeadCheck &check) {
  const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), check.text}}).toJson(QJsonDocument::Compact);
  QByteArray head = "HTTP/1.1 " + QByteArray::number(check.status) + ' ' + reasonOf(check.status).toLatin1() +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n";
  for (const auto &h : headers_) head += h.first + ": " + h.second + "\r\n";
  socket->write(head + "\r\n" + body);
  emit logLine(QStringLiteral("Pyyntö torjuttu (%1): %2").arg(check.status).arg(socket->peerAddress().toString()));
  // Nothing more is read; the answer goes out, then the connection ends.
  socket->disconnect(this);
  // Closes after the written bytes have gone out. The timers still run, so a client that does not
  // take the answer is cut off by them.
  socket->disconnectFromHost();
}

void ConnectionGuard::forget(const QHostAddress &address) {
  --total_;
  const QString key = address.toString();
  // An address leaves the table with its last connection, so the table does not grow with
  // addresses seen earlier.
  if (--perAddress_[key] <= 0) perAddress_.remove(key);
}

}  // namespace porvali::web
