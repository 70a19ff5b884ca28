#pragma once
// The HTTP layer: Qt's HTTP server parses the requests (and speaks TLS), the
// core answers them; the live door view's WebSockets get every door event.
#include <QAbstractHttpServer>
#include <QList>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "connectionguard.h"
#include "webcore.h"

class QWebSocket;

namespace porvali::web {

class WebServer : public QAbstractHttpServer {
  Q_OBJECT
 public:
  explicit WebServer(WebCore &core, QObject *parent = nullptr);
  ~WebServer() override;
  // Listens on the settings' address and port (TLS when a certificate is
  // set); false with `error` when it cannot.
  bool start(QString *error);
  quint16 port() const { return port_; }
  int socketCount() const { return int(sockets_.size()); }
  // Connections open at the guard, WebSockets included.
  int connectionCount() const { return guard_ ? guard_->openConnections() : 0; }
  static constexpr qint64 kMaxQueuedBytes = 1 << 20;  // events waiting for one page
  static constexpr int kSessionCheckMs = 5000;        // how often the feeds' sessions are looked at
  // Reports are made in worker threads, each with a database connection of
  // its own, so that one long report holds up no other request nor the live
  // view: [Web] ReportWorkers at once, ReportsQueued in all (made or
  // waiting); more get 503.
  // Called in the worker before a report is read (tests hold a report with it).
  std::function<void()> reportHook;

 protected:
  bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
  void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

 private:
  void acceptSockets();
  void broadcast(const QByteArray &text);
  // Makes a report's answer in a worker and answers the request when it is made.
  void buildLater(const QHttpServerRequest &request, QTcpSocket *socket, WebResponse w);
  void closeFeeds(const std::function<bool(const QString &sessionId)> &ended);
  struct Feed {
    std::unique_ptr<QWebSocket> socket;
    QString sessionId;  // closed when this session ends
    bool ended = false;
  };
  WebCore &core_;
  quint16 port_ = 0;
  ConnectionGuard *guard_ = nullptr;
  bool refusedUpgrade_ = false;  // the upgrade just refused: missingHandler answers 403
  std::vector<Feed> sockets_;
  QTimer *sessionCheck_ = nullptr;
  QThreadPool reports_;
  int reportsOpen_ = 0;  // made or waiting
};

}  // namespace porvali::web
