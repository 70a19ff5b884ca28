#include "msgclient.h"

#include <QTcpSocket>

#include "busmessage.h"

namespace porvali {

namespace {
constexpr qint64 kClientLineLimit = 65536;
}

int socketErrorNumber(int qtSocketError) {
  switch (QAbstractSocket::SocketError(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10065;
    case QAbstractSocket::AddressInUseError: return 10048;
    default: return qtSocketError;
  }
}

TMsgClient::TMsgClient(const WireCodec &codec, QObject *parent) : QObject(parent), codec_(codec) {
  connect(&ping_, &QTimer::timeout, this, &TMsgClient::sendPing);
}

TMsgClient::~TMsgClient() { Close(); }

void TMsgClient::Configure(const QString &busName, const QString &address, quint16 port, bool use,
                           int pingSeconds) {
  busName_ = busName;
  address_ = address;
  port_ = port;
  use_ = use;
  ping_.setInterval(std::max(1, pingSeconds) * 1000);
}

bool TMsgClient::isConnected() const {
  return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void TMsgClient::releaseSocket() {
  if (!socket_) return;
  QTcpSocket *s = socket_;
  socket_ = nullptr;
  s->disconnect(this);
  s->abort();
  s->deleteLater();
}

void TMsgClient::Connect() {
  if (!use_) return;
  releaseSocket();
  socket_ = new QTcpSocket(this);
  attemptOpen_ = true;
  connect(socket_, &QTcpSocket::connected, this, &TMsgClient::onConnected);
  connect(socket_, &QTcpSocket::errorOccurred, this, &TMsgClient::onError);
  connect(socket_, &QTcpSocket::readyRead, this, &TMsgClient::onReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &TMsgClient::onDisconnected);
  socket_->connectToHost(address_, port_);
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
  emit sessionClosed();
}

void TMsgClient::onReadyRead() {
  QTcpSocket *s = socket_;
  while (s && s == socket_ && s->canReadLine()) handleLine(s->readLine());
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
    Send(BuildMessage(QStringLiteral("Moi"), QStringLiteral("-"), busName_, QStringLiteral("-"),
                      QStringLiteral("0"), kLoginWord));
    emit loggedIn();
  } else {
    const QString text = codec_.decode(line).value_or(QString());
    lastLine_ = text;
    emit OnLog(QStringLiteral("Rcv: ") + text);
    emit received(BusMessage::parse(text));
    emit OnMessage(text, splitMessage(text));
  }
  restartPing();
}

void TMsgClient::restartPing() {
  ping_.stop();
  if (use_) ping_.start();
}

void TMsgClient::sendPing() {
  ping_.stop();
  if (!use_) return;
  Send(BuildMessage(QStringLiteral("Ping"), QStringLiteral("-"), busName_, QStringLiteral("-"),
                    QStringLiteral("0"), QStringLiteral("Ping")));
  ping_.start();
}

void TMsgClient::Send(const QString &message) {
  if (!use_) return;
  if (!isConnected()) {
    // No send queue: a dead link starts a new connection and the message is lost.
    // An attempt already under way is left to finish.
    if (!attemptOpen_) Connect();
    return;
  }
  socket_->write(codec_.encode(message) + "\r\n");
  emit OnLog(QStringLiteral("Snd: ") + message);
}

void TMsgClient::Close() {
  ping_.stop();
  if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->flush();
  releaseSocket();
}

}  // namespace porvali
