#pragma once
// The web program without its HTTP server: every request as plain values in,
// the answer as plain values out. Routes, sessions, the CSRF check, the login
// limits, the rights and the security headers all live here, so tests drive
// it without a socket.
#include <QByteArray>
#include <QElapsedTimer>
#include <QSet>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <optional>
#include <utility>

#include "table.h"

#include "doorfeed.h"
#include "websession.h"
#include "websettings.h"

namespace porvali::db {
class Database;
}

namespace porvali::web {

struct WebRequest {
  QByteArray method = "GET";
  QString path;  // decoded path, without the query
  QUrlQuery query;
  QHash<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  QString peer;            // the client's address
  bool malformed = false;  // the request line or query could not be read

  QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
  QString cookie(const QString &name) const;
};

struct WebResponse {
  int status = 200;
  QByteArray contentType = "application/json";
  QByteArray body;
  qint64 headLength = -1;  // for HEAD: the length the GET's body would have (the body itself is not sent)
  QList<QPair<QByteArray, QByteArray>> headers;
  // Set for an answer that takes long to make (a report): it is made by
  // calling this with a database connection. It touches nothing of the core,
  // so the HTTP layer calls it in a worker thread with a connection of its
  // own; handle() makes it at once with the core's connection.
  std::function<WebResponse(db::Database &)> build;

  qint64 contentLength() const { return headLength >= 0 ? headLength : body.size(); }

  QByteArray header(const QByteArray &name) const;
  void addHeader(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
};

class WebCore : public QObject {
  Q_OBJECT
 public:
  static inline const QString kCookie = QStringLiteral("portivo_session");

  WebCore(const WebSettings &settings, db::Database &db, const QByteArray &legacyPhrase, QObject *parent = nullptr);

  // The answer, made at once (a report too, with the core's connection).
  WebResponse handle(const WebRequest &request);
  // The same, but a report is left to the answer's `build`, for the caller to make elsewhere.
  WebResponse handleDeferred(const WebRequest &request);
  // The session (its id and itself) of a WebSocket's upgrade request (its
  // cookie and origin), for the live feed.
  std::optional<std::pair<QString, Session>> sessionForSocket(const QString &cookieHeader, const QString &origin,
                                                              const QString &host);

  // Whether a live feed's session is still open and its user unchanged (its idle time is not restarted).
  bool sessionOpen(const QString &id);
  // The headers every answer carries.
  QList<QPair<QByteArray, QByteArray>> securityHeaders() const;

  DoorFeed &feed() { return feed_; }
  const WebSettings &settings() const { return settings_; }
  // The database the core reads, for a connection of another thread.
  db::DbSettings databaseSettings() const;

 signals:
  void logLine(const QString &line);
  // A session ended (logout, a new login, the user removed or changed).
  void sessionEnded(const QString &id);

 private:
  struct Caller {
    Session session;
    QString sessionId;  // empty for a script's token
  };
  WebResponse route(const WebRequest &r);
  WebResponse answer(const WebRequest &r, bool deferred);
  WebResponse routeApi(const WebRequest &r, const QString &rest);
  WebResponse login(const WebRequest &r);
  // The texts of a page in the site's language ([Defaults] Language).
  WebResponse pageTexts(const WebRequest &r);
  WebResponse logout(const WebRequest &r, const Caller &c);
  WebResponse issueToken(const Caller &c);
  WebResponse page(const WebRequest &r, const QString &name);
  WebResponse staticFile(const QString &name);
  WebResponse report(const WebRequest &r, const Caller &c, bool cards);
  std::optional<Caller> caller(const WebRequest &r);
  // A session that is still open and whose user is still the one it was opened for, with the user's rights of now.
  std::optional<Session> liveSession(const QString &id);
  // The user row behind a session or token as it stands now; nullopt (and
  // the user's sessions and token ended) when the user is gone or changed.
  std::optional<db::Row> currentUser(const QString &userId, const QString &binding);
  void endUser(const QString &userId);
  bool originAllowed(const WebRequest &r) const;
  bool hostAllowed(const QByteArray &hostHeader) const;
  void addSecurityHeaders(WebResponse &w) const;
  QJsonObject health();
  // Whether the node is a sub-station of the database; the table is read again
  // for an unknown node at most once a minute.
  bool knownNode(const QString &node);

  WebSettings settings_;
  db::Database &db_;
  QByteArray legacyPhrase_;
  SessionStore sessions_;
  LoginLimiter limiter_;
  TokenStore tokens_;
  QSet<QString> knownNodes_;
  QElapsedTimer nodesRead_;
  QElapsedTimer textsFailureLogged_;  // when a failing translations table was last logged
  DoorFeed feed_;
};

// A JSON answer with the status.
WebResponse JsonResponse(int status, const QJsonObject &body);
WebResponse JsonResponse(int status, const QJsonArray &body);
// {"error": text} with the status.
WebResponse ErrorResponse(int status, const QString &text);

}  // namespace porvali::web
