#include "msgclient.h"

#include <QSslSocket>
#include <QTcpSocket>

#include "busmessage.h"

namespace porvali {

namespace {
constexpr qint64 kClientLineLimit = 65536;
constexpr int kLoginRetryMs = 10000;
constexpr int kReconnectFirstMs = 250;
constexpr int kReconnectMostMs = 30000;
constexpr int kKeptMost = 100;        // messages kept while the link is down
constexpr qint64 kKeptForMs = 10000;  // a kept message older than this is dropped
}

int socketErrorNumber(int qtSocketError) {
  switch (QAbstractSocket::SocketError(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10065;
    case QAbstractSocket::AddressInUseError: return 10048;
    // An error kind not listed is shown with Qt's own number.
    default: return qtSocketError;
  }
}

TMsgClient::TMsgClient(const WireCodec &codec, QObject *parent) : QObject(parent), codec_(codec) {
  connect(&ping_, &QTimer::timeout, this, &TMsgClient::sendPing);
  loginRetry_.setSingleShot(true);
  connect(&loginRetry_, &QTimer::timeout, this, [this] {
    if (!isConnected() && !attemptOpen_) Connect();
  });
  reconnect_.setSingleShot(true);
  connect(&reconnect_, &QTimer::timeout, this, [this] {
    if (use_ && !isConnected() && !attemptOpen_) Connect();
  });
}

TMsgClient::~TMsgClient() { Close(); }

void TMsgClient::Configure(const QString &busName, const QString &address, quint16 port, bool use, int pingSeconds) {
  busName_ = busName;
  address_ = address;
  port_ = port;
  use_ = use;
  ping_.setInterval(std::max(1, pingSeconds) * 1000);
}

bool TMsgClient::isConnected() const {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
  const auto *tls = qobject_cast<const QSslSocket *>(socket_);
  return !tls || tls->isEncrypted();
}

void TMsgClient::releaseSocket() {
  if (!socket_) return;
  QTcpSocket *s = socket_;
  socket_ = nullptr;
  loggedIn_ = false;
  s->disconnect(this);
  s->abort();
  s->deleteLater();
}

void TMsgClient::Connect() {
  if (!use_) return;
  releaseSocket();
  QSslConfiguration tlsConfig;
  if (tls_.on) {
    QString error;
    tlsConfig = tls_.configuration(&error);
    if (tlsConfig.isNull()) {
      emit OnLog(QStringLiteral("Unabled to connect: TLS: ") + error);
      restartPing();  // tried again at the next ping, as any failed start
      return;
    }
  }
  attemptOpen_ = true;
  if (tls_.on) {
    auto *tls = new QSslSocket(this);
    tls->setSslConfiguration(tlsConfig);
    socket_ = tls;
    // Connected means the handshake is done: the greeting comes inside TLS.
    connect(tls, &QSslSocket::encrypted, this, &TMsgClient::onConnected);
    connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
      for (const QSslError &e : errors) emit OnLog(QStringLiteral("TLS: ") + e.errorString());
    });
  } else {
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &TMsgClient::onConnected);
  }
  connect(socket_, &QTcpSocket::errorOccurred, this, &TMsgClient::onError);
  connect(socket_, &QTcpSocket::readyRead, this, &TMsgClient::onReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &TMsgClient::onDisconnected);
  if (auto *tls = qobject_cast<QSslSocket *>(socket_)) tls->connectToHostEncrypted(address_, port_);
  else socket_->connectToHost(address_, port_);
}

void TMsgClient::onConnected() {
  attemptOpen_ = false;
  emit OnLog(QStringLiteral("Session connected."));
  restartPing();
  emit connectAttemptEnded(true);
}

void TMsgClient::onError() {
  if (!socket_) return;
  if (attemptOpen_) {
    attemptOpen_ = false;
    emit OnLog(QStringLiteral("Can't connect. Error #") + QString::number(socketErrorNumber(socket_->error())));
    restartPing();
    scheduleReconnect();
    emit connectAttemptEnded(false);
    // The failed socket is released by the next attempt; connectAttemptEnded
    // receivers may already have started one.
    return;
  }
  if (socket_->state() != QAbstractSocket::ConnectedState) onDisconnected();
}

void TMsgClient::onDisconnected() {
  if (!socket_ || attemptOpen_) return;
  emit OnLog(QStringLiteral("Session closed."));
  releaseSocket();
  scheduleReconnect();
  emit sessionClosed();
}

// The next attempt comes at once after a session ends (the server restarted),
// then after waits that double up to half a minute while it stays away. A
// refused login keeps its own, slower retry.
void TMsgClient::scheduleReconnect() {
  if (!use_ || loginRetry_.isActive() || reconnect_.isActive()) return;
  reconnectMs_ = reconnectMs_ == 0 ? kReconnectFirstMs : std::min(kReconnectMostMs, reconnectMs_ * 2);
  reconnect_.start(reconnectMs_);
}

void TMsgClient::onReadyRead() {
  // Handling a line emits signals whose receivers may close or replace the socket; the comparison
  // with socket_ then ends the loop.
  QTcpSocket *s = socket_;
  while (s && s == socket_ && s->canReadLine()) handleLine(s->readLine());
  // Only an unfinished line can be left here, and more than 65536 waiting bytes of it end the
  // session.
  if (s && s == socket_ && s->bytesAvailable() > kClientLineLimit) {
    emit OnLog(QStringLiteral("Line limit exceeded. Closing."));
    releaseSocket();
    emit sessionClosed();
  }
}

void TMsgClient::handleLine(QByteArray line) {
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  const QString plainGreeting = QString::fromLatin1(line);
  if (plainGreeting == kGreeting) {
    lastLine_ = plainGreeting;
    if (logGreeting_) emit OnLog(QStringLiteral("Rcv: ") + kGreeting);
    Send(BuildMessage(QStringLiteral("Moi"), QStringLiteral("-"), busName_, QStringLiteral("-"), QStringLiteral("0"),
                      kLoginWord));
    reconnectMs_ = 0;
    loggedIn_ = true;
    sendKept();
    emit loggedIn();
  } else {
    const QString text = codec_.decode(line).value_or(QString());
    lastLine_ = text;
    emit OnLog(QStringLiteral("Rcv: ") + text);
    const BusMessage message = BusMessage::parse(text);
    if (message.kind == QLatin1String("Server") && message.command() == kLoginRefused &&
        message.sender.startsWith(QLatin1String("Nuntio")))
      onLoginRefused(message);
    emit received(message);
  }
  restartPing();
}

// Another connection holds the name: the server closes this one. The login is
// tried again every few seconds, so the name is taken back once it is free.
void TMsgClient::onLoginRefused(const BusMessage &message) {
  const QString reason = unmaskCaret(message.commandArgument());
  emit OnLog(QStringLiteral("VIRHE: viestipalvelin torjui kirjautumisen nimellä ") + busName_ + QStringLiteral(": ") +
             reason);
  loginRetry_.start(std::min(kLoginRetryMs, ping_.interval()));
  emit loginRefused(reason);
}

void TMsgClient::restartPing() {
  ping_.stop();
  if (use_) ping_.start();
}

void TMsgClient::sendPing() {
  ping_.stop();
  if (!use_) return;
  Send(BuildMessage(QStringLiteral("Ping"), QStringLiteral("-"), busName_, QStringLiteral("-"), QStringLiteral("0"),
                    QStringLiteral("Ping")));
  ping_.start();
}

void TMsgClient::Send(const QString &message) {
  if (!use_) return;
  if (!isConnected()) {
    // A dead link starts a new connection (an attempt under way is left to
    // finish) and the message waits for the login.
    keep(message);
    if (!attemptOpen_) Connect();
    return;
  }
  // The server drops what comes before the login: the message waits for the greeting.
  if (!loggedIn_ && !message.startsWith(QLatin1String("Moi^"))) return keep(message);
  write(message);
}

void TMsgClient::write(const QString &message) {
  socket_->write(codec_.encode(message) + "\r\n");
  emit OnLog(QStringLiteral("Snd: ") + message);
}

void TMsgClient::keep(const QString &message) {
  // A ping or a login means nothing on the next link, which makes its own.
  if (message.startsWith(QLatin1String("Ping^")) || message.startsWith(QLatin1String("Moi^"))) return;
  if (kept_.size() >= size_t(kKeptMost)) {
    emit OnLog(QStringLiteral("Viesti hylätty, yhteys poikki: ") + kept_.front().message);
    kept_.pop_front();
  }
  kept_.push_back({message, {}});
  kept_.back().since.start();
}

void TMsgClient::sendKept() {
  while (!kept_.empty() && isConnected()) {
    Kept k = std::move(kept_.front());
    kept_.pop_front();
    if (k.since.elapsed() > kKeptForMs)
      emit OnLog(QStringLiteral("Viesti hylätty, yhteys oli poikki liian kauan: ") + k.message);
    else write(k.message);
  }
}

void TMsgClient::Close() {
  ping_.stop();
  loginRetry_.stop();
  reconnect_.stop();
  kept_.clear();
  if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->flush();
  releaseSocket();
}

}  // namespace porvali
