#pragma once
// A stand-in message server on loopback for one bus client: it records what
// the client sends, deciphered, and speaks enciphered lines back. With
// `greet` it sends "Login:" as soon as the client connects, as Nuntio does.
#include <QTcpServer>
#include <QTcpSocket>

#include "wirecodec.h"

namespace porvali::test {

struct FakeBusServer {
  WireCodec codec;
  QTcpServer server;
  QTcpSocket *peer = nullptr;
  QStringList received;

  explicit FakeBusServer(bool greet = true) {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this, greet] {
      peer = server.nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, [this] {
        while (peer->canReadLine()) received << codec.decode(peer->readLine().trimmed()).value_or("<bad>");
      });
      if (greet) sendPlain("Login:");
    });
  }
  quint16 port() const { return server.serverPort(); }
  void sendPlain(const QByteArray &line) { peer->write(line + "\r\n"); }
  void send(const QString &message) { peer->write(codec.encode(message) + "\r\n"); }
};

}  // namespace porvali::test
