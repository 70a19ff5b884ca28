#include "webserver.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QWebSocket>

#include "database.h"

namespace porvali::web {

namespace {

WebRequest fromHttp(const QHttpServerRequest &request) {
  WebRequest r;
  switch (request.method()) {
    case QHttpServerRequest::Method::Get: r.method = "GET"; break;
    case QHttpServerRequest::Method::Head: r.method = "HEAD"; break;
    case QHttpServerRequest::Method::Post: r.method = "POST"; break;
    default: r.method = "OTHER"; break;
  }
  const QUrl url = request.url();
  r.malformed = !url.isValid();
  r.path = url.path(QUrl::FullyDecoded);
  // The raw path too: an encoded "%2e%2e" must not slip past the check.
  if (url.path(QUrl::FullyEncoded).contains(QLatin1String(".."))) r.path = QStringLiteral("/..");
  r.query = request.query();
  for (const auto &h : request.headers()) r.headers.insert(h.first.toLower(), h.second);
  r.body = request.body();
  r.peer = request.remoteAddress().toString();
  return r;
}

void writeResponse(QHttpServerResponder &responder, QTcpSocket *socket, const WebResponse &w) {
  responder.writeStatusLine(QHttpServerResponder::StatusCode(w.status));
  responder.writeHeader("Content-Type", w.contentType);
  responder.writeHeader("Content-Length", QByteArray::number(w.contentLength()));
  for (const auto &h : w.headers) responder.writeHeader(h.first, h.second);
  // One request per connection: the guard checks only a connection's first head.
  responder.writeHeader("Connection", "close");
  responder.writeBody(w.body);
  socket->disconnectFromHost();
}

QSslKey readKey(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray pem = f.readAll();
  QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
  if (key.isNull()) key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
  return key;
}

}  // namespace

WebServer::WebServer(WebCore &core, QObject *parent) : QAbstractHttpServer(parent), core_(core) {
  reports_.setMaxThreadCount(core_.settings().reportWorkers);
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::acceptSockets);
  connect(&core_.feed(), &DoorFeed::event, this, [this](const DoorEvent &e) {
    QJsonObject message = e.toJson();
    message.insert(QStringLiteral("type"), QStringLiteral("event"));
    broadcast(QJsonDocument(message).toJson(QJsonDocument::Compact));
  });
  connect(&core_.feed(), &DoorFeed::lineChanged, this, [this](const QString &server, const LineState &s) {
    broadcast(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("line")},
                                        {QStringLiteral("server"), server},
                                        {QStringLiteral("down"), s.down},
                                        {QStringLiteral("text"), s.text}})
                  .toJson(QJsonDocument::Compact));
  });
  connect(&core_, &WebCore::sessionEnded, this,
          [this](const QString &id) { closeFeeds([&id](const QString &s) { return s == id; }); });
  sessionCheck_ = new QTimer(this);
  connect(sessionCheck_, &QTimer::timeout, this,
          [this] { closeFeeds([this](const QString &s) { return !core_.sessionOpen(s); }); });
  sessionCheck_->start(kSessionCheckMs);
}

// A feed ends with its session: at logout or a new login at once, at expiry
// or the user's removal at the next look.
void WebServer::closeFeeds(const std::function<bool(const QString &sessionId)> &ended) {
  // The sessions first, from a copy: a check may itself end a session, and
  // that closes feeds (and changes the list) at once.
  QStringList ids;
  for (const Feed &f : sockets_)
    if (!f.ended && !ids.contains(f.sessionId)) ids << f.sessionId;
  QStringList endedIds;
  for (const QString &id : ids)
    if (ended(id)) endedIds << id;
  std::vector<QWebSocket *> closing;
  for (Feed &f : sockets_) {
    if (f.ended || !endedIds.contains(f.sessionId)) continue;
    f.ended = true;
    closing.push_back(f.socket.get());
  }
  // Closed after the loop: a close takes the socket out of the list.
  for (QWebSocket *s : closing) {
    s->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Istunto päättyi."));
    // A page that does not answer the close is cut off by the next look.
    QTimer::singleShot(kSessionCheckMs, s, &QWebSocket::abort);
  }
}

WebServer::~WebServer() {
  // The workers end before what they answer through.
  reports_.clear();
  reports_.waitForDone();
}

bool WebServer::start(QString *error) {
  const WebSettings &s = core_.settings();
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (s.tls()) {
    QFile certFile(s.certificateFile);
    const QSslCertificate cert = certFile.open(QIODevice::ReadOnly) ? QSslCertificate(&certFile, QSsl::Pem)
                                                                    : QSslCertificate();
    const QSslKey key = readKey(s.keyFile);
    if (cert.isNull() || key.isNull()) {
      *error = QStringLiteral("Varmennetta tai avainta ei voi lukea: %1, %2").arg(s.certificateFile, s.keyFile);
      return false;
    }
    tls.setLocalCertificate(cert);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  }
  const QHostAddress address(s.listenAddress);
  if (address.isNull()) {
    *error = QStringLiteral("[Web] ListenAddress ei ole osoite: ") + s.listenAddress;
    return false;
  }
  GuardLimits limits;
  limits.maxBodyBytes = s.maxRequestBytes;
  limits.headSeconds = s.headerSeconds;
  limits.idleSeconds = s.idleSeconds;
  limits.maxConnections = s.maxConnections;
  limits.maxPerAddress = s.addressConnections;
  guard_ = new ConnectionGuard(limits, this);
  if (s.tls()) guard_->setTls(tls);
  guard_->setHeaders(core_.securityHeaders());
  connect(guard_, &ConnectionGuard::logLine, &core_, &WebCore::logLine);
  if (!guard_->listen(address, s.port)) {
    delete guard_;
    guard_ = nullptr;
    *error = QStringLiteral("Osoitetta %1:%2 ei voi kuunnella.").arg(s.listenAddress).arg(s.port);
    return false;
  }
  port_ = guard_->serverPort();
  bind(guard_);
  return true;
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
  // This Qt hands a WebSocket upgrade to its WebSocket server only when this
  // returns true having written nothing; false answers through missingHandler.
  if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
    refusedUpgrade_ = request.url().path() != QLatin1String("/live-feed") ||
                      !core_.sessionForSocket(QString::fromLatin1(request.value("cookie")),
                                              QString::fromLatin1(request.value("origin")),
                                              QString::fromLatin1(request.value("host")));
    return !refusedUpgrade_;
  }
  WebResponse w = core_.handleDeferred(fromHttp(request));
  if (w.build) {
    buildLater(request, socket, std::move(w));
    return true;
  }
  QHttpServerResponder responder = makeResponder(request, socket);
  writeResponse(responder, socket, w);
  return true;
}

void WebServer::buildLater(const QHttpServerRequest &request, QTcpSocket *socket, WebResponse w) {
  if (reportsOpen_ >= core_.settings().reportsQueued) {
    WebResponse busy = ErrorResponse(503,
                                     QStringLiteral("Raportteja tehdään jo liian monta. Yritä hetken kuluttua uudelleen."));
    busy.headers.append(core_.securityHeaders());
    busy.addHeader("Retry-After", "10");
    QHttpServerResponder responder = makeResponder(request, socket);
    writeResponse(responder, socket, busy);
    return;
  }
  ++reportsOpen_;
  ConnectionGuard::setAwaitingAnswer(socket, true);  // however long the report takes
  // The responder is kept until the report is made (this Qt lets it be moved
  // and written later); the socket may be gone by then.
  auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
  QPointer<QTcpSocket> target(socket);
  const db::DbSettings dbSettings = core_.databaseSettings();
  auto build = std::make_shared<std::function<WebResponse(db::Database &)>>(std::move(w.build));
  const std::function<void()> hook = reportHook;
  const auto headers = core_.securityHeaders();
  reports_.start([this, responder, target, dbSettings, build, hook, headers]() mutable {
    WebResponse made;
    try {
      // A connection of this thread's own, closed here.
      const std::unique_ptr<db::Database> db = db::ConnectOwn(dbSettings);
      if (hook) hook();
      made = (*build)(*db);
    } catch (const db::DbError &) {
      made = ErrorResponse(503, QStringLiteral("Tietokanta ei vastaa."));
      made.headers.append(headers);
    }
    // The responder goes with the answer: only the main thread ends it.
    QMetaObject::invokeMethod(
        this,
        [this, responder = std::move(responder), target = std::move(target), made = std::move(made)] {
          --reportsOpen_;
          if (!target) return;
          ConnectionGuard::setAwaitingAnswer(target, false);  // a client that does not read the answer is still cut off
          writeResponse(*responder, target, made);
        },
        Qt::QueuedConnection);
  });
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
  makeResponder(request, socket)
      .write(refusedUpgrade_ ? QHttpServerResponder::StatusCode::Forbidden : QHttpServerResponder::StatusCode::NotFound);
  refusedUpgrade_ = false;
  socket->disconnectFromHost();
}

// The socket is checked again by its session cookie and origin before it gets anything.
void WebServer::acceptSockets() {
  while (hasPendingWebSocketConnections()) {
    std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
    if (!socket) continue;
    const QNetworkRequest upgrade = socket->request();
    const auto session = core_.sessionForSocket(QString::fromLatin1(upgrade.rawHeader("Cookie")), socket->origin(),
                                                QString::fromLatin1(upgrade.rawHeader("Host")));
    if (!session) {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Kirjaudu sisään."));
      socket.release()->deleteLater();
      continue;
    }
    QWebSocket *raw = socket.get();
    // The feed only talks: whatever a page sends is dropped, a large frame ends the socket.
    raw->setMaxAllowedIncomingMessageSize(1024);
    connect(raw, &QWebSocket::disconnected, this, [this, raw] {
      for (auto it = sockets_.begin(); it != sockets_.end(); ++it)
        if (it->socket.get() == raw) {
          it->socket.release()->deleteLater();
          sockets_.erase(it);
          break;
        }
    });
    sockets_.push_back(Feed{std::move(socket), session->first});
    raw->sendTextMessage(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("hello")},
                                                   {QStringLiteral("user"), session->second.userId}})
                             .toJson(QJsonDocument::Compact));
  }
}

void WebServer::broadcast(const QByteArray &text) {
  const QString message = QString::fromUtf8(text);
  std::vector<QWebSocket *> slow;
  for (const Feed &f : sockets_) {
    // A page that does not read would make the program hold every event for it.
    if (f.socket->bytesToWrite() > kMaxQueuedBytes) slow.push_back(f.socket.get());
    else f.socket->sendTextMessage(message);
  }
  // Closed after the loop: a close takes the socket out of the list.
  for (QWebSocket *s : slow) {
    emit core_.logLine(QStringLiteral("Hidas selain suljetaan: ") + s->peerAddress().toString());
    s->abort();
  }
}

}  // namespace porvali::web
