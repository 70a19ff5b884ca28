// The HTTP layer over real loopback sockets: what reaches the core, the
// WebSocket feed and its checks, and TLS.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <atomic>
#include <gtest/gtest.h>

#include "clock.h"
#include "reportwriters.h"
#include "visitreport.h"
#include "dbfixture.h"
#include "testsupport.h"
#include "users.h"
#include "values.h"
#include "webserver.h"

using namespace porvali;
using namespace porvali::web;
using porvali::db::Engine;
using porvali::db::test::engineName;

namespace {

// Sets up one web server per test over the database its Base provides. SetUp only saves a user and
// fills settings_, and start() builds the core and then the server from them, so a test changes
// settings_ or the database first and calls start() afterwards. exchange() then sends raw bytes to
// the port, and loginCookie() uses it to get a session for the tests that need one.
template <class Base>
class WebServerFixture : public Base {
 protected:
  // A skip raised inside Base::SetUp only ends that call, so this one has to look for it and
  // return as well, before db_ is used.
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped()) return;
    db::saveUser(*this->db_, QStringLiteral("admin"), QString(), QStringLiteral("kaarna"), true);
    // Port 0 lets the system pick a free port, so tests can run side by side. The real number is
    // known only after start(), through server_->port().
    settings_.port = 0;
    settings_.tokenFile = tmp_.filePath(QStringLiteral("tokens"));
  }
  void start() {
    // The server is built on a reference to the core, so the core comes first. The function
    // returns void because ASSERT_TRUE leaves with a plain return.
    core_ = std::make_unique<WebCore>(settings_, *this->db_, db::defaultLegacyPassPhrase());
    server_ = std::make_unique<WebServer>(*core_);
    QString error;
    ASSERT_TRUE(server_->start(&error)) << error.toStdString();
  }
  // One raw exchange; the answer's bytes up to the socket's close or `ms`.
  QByteArray exchange(const QByteArray &request, QAbstractSocket *socket = nullptr) {
    // Used only when the caller brings no socket. It is local, so that connection ends when the
    // function returns; a socket passed in must already be connected and stays the caller's.
    QTcpSocket plain;
    QAbstractSocket *s = socket ? socket : &plain;
    if (!socket) {
      plain.connectToHost(QHostAddress::LocalHost, server_->port());
      EXPECT_TRUE(test::waitFor([&] { return plain.state() == QAbstractSocket::ConnectedState; }));
    }
    s->write(request);
    QByteArray got;
    test::waitFor(
        [&] {
          got += s->readAll();
          // Until the blank line that ends the head has come, the length cannot be known, so the
          // wait goes on.
          const int end = got.indexOf("\r\n\r\n");
          if (end < 0) return false;
          const int at = got.toLower().indexOf("content-length:");
          // For "HTTP/1.1 200 OK", "Content-Length: 5" and "hello", the header starts at 17 and
          // its line ends at 34, so the two characters from 32 give 5. The head's end is also at
          // 34, and the answer is whole at 34 + 4 + 5 = 43 bytes. Without the header the length
          // counts as 0 and the head alone is enough.
          const int length = at < 0 ? 0 : got.mid(at + 15, got.indexOf('\r', at) - at - 15).trimmed().toInt();
          return got.size() >= end + 4 + length;
        },
        3000);
    // The end is judged by the bytes alone, and a timeout is no failure here: an answer that never
    // comes gives an empty array after three seconds, and a cut one gives what had arrived. The
    // callers' checks on the status line catch both.
    return got;
  }
  // Logs in as ADMIN although the saved name is admin, so every test that uses it also relies on
  // the case of the name not mattering. The result is the "name=value" pair up to the first
  // semicolon, ready for a Cookie header; the CSRF token comes from the JSON body and is read only
  // when asked for.
  QString loginCookie(QString *csrf = nullptr) {
    const QByteArray body = R"({"user":"ADMIN","password":"kaarna"})";
    const QByteArray answer = exchange(
        "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    if (csrf) *csrf = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object()["csrf"].toString();
    const int at = answer.indexOf("portivo_session=");
    return QString::fromLatin1(answer.mid(at, answer.indexOf(';', at) - at));
  }

  // Members are destroyed from the last to the first, so the server goes before the core it refers
  // to, and the folder with the token file goes last. Keep this order when adding one.
  QTemporaryDir tmp_;
  WebSettings settings_;
  std::unique_ptr<WebCore> core_;
  std::unique_ptr<WebServer> server_;
};

using WebServerTest = WebServerFixture<db::test::SqliteDb>;

// Each case has a connection of its own. The first two hide ".." or the slash behind percent signs
// and must get 400, not the 404 of an unknown path; a wrong method on a known path gets 405, and a
// page that needs a session redirects with 303.
TEST_F(WebServerTest, BadRequestsGetA4xxAndTheServerGoesOn) {
  start();
  struct Case {
    QByteArray request;
    QByteArray status;
  } cases[] = {
      {"GET /static/%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", " 400 "},
      {"GET /static/..%2fwebcore.cpp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", " 400 "},
      {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", " 404 "},
      {"PUT /api/v1/today HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", " 405 "},
      {"POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 70000\r\n\r\n" + QByteArray(70000, 'x'), " 413 "},
      {"GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", " 303 "},
  };
  for (const Case &c : cases) {
    const QByteArray answer = exchange(c.request);
    // The statuses carry a blank on both sides, so "HTTP/1.1" + " 400 " matches the whole code and
    // nothing longer.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1" + c.status))
        << c.request.left(60).constData() << " -> " << answer.left(80).constData();
    // Refusals must carry the protective header too, not just the pages that succeed.
    EXPECT_TRUE(answer.contains("X-Frame-Options: DENY")) << c.request.left(60).constData();
  }
  // HEAD names the length a GET's body has, and sends no body.
  const QByteArray page = exchange("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const QByteArray pageBody = page.mid(page.indexOf("\r\n\r\n") + 4);
  ASSERT_FALSE(pageBody.isEmpty());
  // exchange() does not fit here: it would wait for the body that Content-Length announces, which
  // a HEAD answer never sends. This reads until the server closes the connection instead.
  QTcpSocket head;
  head.connectToHost(QHostAddress::LocalHost, server_->port());
  ASSERT_TRUE(test::waitFor([&] { return head.state() == QAbstractSocket::ConnectedState; }));
  head.write("HEAD /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray headAnswer;
  EXPECT_TRUE(test::waitFor([&] {
    headAnswer += head.readAll();
    return head.state() == QAbstractSocket::UnconnectedState;
  }));
  EXPECT_TRUE(headAnswer.contains("Content-Length: " + QByteArray::number(pageBody.size()) + "\r\n"))
      << headAnswer.constData();
  // Nothing may follow the blank line, so these must be the last bytes received.
  EXPECT_TRUE(headAnswer.endsWith("\r\n\r\n"));
  // Garbage instead of a request: that connection ends, the next is served.
  QTcpSocket junk;
  junk.connectToHost(QHostAddress::LocalHost, server_->port());
  ASSERT_TRUE(test::waitFor([&] { return junk.state() == QAbstractSocket::ConnectedState; }));
  junk.write(QByteArray("\x01\x02 not http at all\r\n\r\n"));
  // Gives the server time to read the junk before the next request comes, while the junk socket is
  // still open.
  test::spin(100);
  EXPECT_TRUE(exchange("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200 "));
}

// The head alone decides: an oversized request is answered before its body
// is sent (the HTTP server behind would wait for all of it, holding it in memory).
TEST_F(WebServerTest, AnOversizedHeadIsRefusedBeforeTheBody) {
  start();
  QByteArray manyHeaders;
  // Many small headers instead of one large one: each line takes 7 bytes and its digits, 228890
  // bytes for all 20000. The limit must hold for the sum, not just for a single line.
  for (int i = 0; i < 20000; ++i) manyHeaders += "X-" + QByteArray::number(i) + ": a\r\n";
  // 2147483648 is one more than a signed 32-bit number holds, so a length that wrapped round would
  // slip past the limit. 65537 is one more than 65536. A negative length is malformed and gets
  // 400, and a chunked body, which names no length beforehand, gets 411.
  struct Case {
    QByteArray request;
    QByteArray status;
  } cases[] = {
      {"POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2147483648\r\n\r\n", " 413 "},
      {"POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 65537\r\n\r\n", " 413 "},
      {"POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -5\r\n\r\n", " 400 "},
      {"POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", " 411 "},
      {"GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + QByteArray(1 << 20, 'a') + "\r\n\r\n", " 431 "},
      {"GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n" + manyHeaders + "\r\n", " 431 "},
  };
  for (const Case &c : cases) {
    // The POST cases announce a body but never send it. A server that waited for it would leave
    // this answer empty after three seconds, and the status check would fail.
    const QByteArray answer = exchange(c.request);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1" + c.status))
        << c.request.left(60).constData() << " -> " << answer.left(80).constData();
    EXPECT_TRUE(answer.contains("X-Frame-Options: DENY")) << c.request.left(60).constData();
  }
  EXPECT_TRUE(exchange("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200 "));
}

// Half-finished requests are closed after the head time; one address cannot
// hold more than its share of connections, and a freed place is served again.
TEST_F(WebServerTest, SlowAndManyConnectionsAreBounded) {
  // Both limits must be set before start(). They are small so that the test reaches them quickly
  // with four sockets.
  settings_.headerSeconds = 1;
  settings_.addressConnections = 3;
  start();
  std::vector<std::unique_ptr<QTcpSocket>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<QTcpSocket>());
    held.back()->connectToHost(QHostAddress::LocalHost, server_->port());
    if (i == 3) break;  // closed by the server, maybe before it ever looks connected here
    ASSERT_TRUE(test::waitFor([&] { return held.back()->state() == QAbstractSocket::ConnectedState; }));
    // The blank line is left out, so the head stays unfinished and its time keeps running.
    held.back()->write("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // never finished
    // Waiting for the server's own count, not just the client's state, makes sure that three
    // places are taken before the fourth connection is tried.
    ASSERT_TRUE(test::waitFor([&] { return server_->connectionCount() == i + 1; }));
  }
  // The fourth is over the cap: closed at once.
  EXPECT_TRUE(test::waitFor([&] { return held[3]->state() == QAbstractSocket::UnconnectedState; }, 1000));
  // The refused connection must not stay in the count, and refusing it must not cost an earlier
  // one its place.
  EXPECT_EQ(server_->connectionCount(), 3);
  EXPECT_EQ(held[0]->state(), QAbstractSocket::ConnectedState);
  // The others when the head time has run out.
  EXPECT_TRUE(test::waitFor(
      [&] {
        for (const auto &s : held)
          if (s->state() != QAbstractSocket::UnconnectedState) return false;
        return true;
      },
      5000));
  // The places have to be free in the server's count before the next request, or that one could be
  // refused as over the cap.
  EXPECT_TRUE(test::waitFor([&] { return server_->connectionCount() == 0; }));
  EXPECT_TRUE(exchange("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200 "));
}

TEST_F(WebServerTest, TheLiveFeedNeedsASessionFromThisSite) {
  start();
  const QString cookie = loginCookie();
  ASSERT_TRUE(cookie.startsWith("portivo_session="));
  const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server_->port());
  const QUrl url(QStringLiteral("ws://127.0.0.1:%1/live-feed").arg(server_->port()));
  // Records what one browser page would see. The lambdas hold this, so a Client must stay where it
  // was made and not be copied or moved.
  struct Client {
    QWebSocket socket;
    QStringList got;
    bool connected = false;
    explicit Client(const QString &origin) : socket(origin) {
      QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
      QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &t) { got << t; });
    }
    // The cookie goes in as a raw header on the upgrade request. An empty one leaves the header
    // out altogether, which is the case of a visitor with no session.
    void open(const QUrl &url, const QString &cookie) {
      QNetworkRequest r(url);
      if (!cookie.isEmpty()) r.setRawHeader("Cookie", cookie.toLatin1());
      socket.open(r);
    }
  };
  // The three differ from the good one in one thing each: noCookie has the right origin but no
  // session, otherSite a valid session but a foreign origin. Either lack alone must be enough to
  // refuse.
  Client good(origin), noCookie(origin), otherSite(QStringLiteral("http://evil.example"));
  good.open(url, cookie);
  noCookie.open(url, QString());
  otherSite.open(url, cookie);
  ASSERT_TRUE(test::waitFor([&] { return !good.got.isEmpty(); }));
  EXPECT_TRUE(good.got.first().contains("\"hello\""));
  // The good client is already through by now; this leaves the other two time to connect wrongly
  // before the checks that they did not.
  test::spin(200);
  EXPECT_FALSE(noCookie.connected);
  EXPECT_FALSE(otherSite.connected);
  EXPECT_EQ(server_->socketCount(), 1);

  DoorEvent e;
  e.node = QStringLiteral("1A");
  e.accepted = true;
  e.shortNumber = QStringLiteral("1234/0001");
  e.when = QDateTime::currentDateTime();
  core_->feed().add(e);
  // Two messages: the greeting and this event. The event is added to the core's feed directly, so
  // the test covers the way from there to the socket.
  ASSERT_TRUE(test::waitFor([&] { return good.got.size() == 2; }));
  const QJsonObject event = QJsonDocument::fromJson(good.got.last().toUtf8()).object();
  EXPECT_EQ(event["type"].toString(), "event");
  EXPECT_EQ(event["shortNumber"].toString(), "1234/0001");
  good.socket.close();
  EXPECT_TRUE(test::waitFor([&] { return server_->socketCount() == 0; }));
}

// The feed ends with its session: at logout at once; at the session's expiry
// and at the user's removal by the next look.
TEST_F(WebServerTest, TheLiveFeedEndsWithItsSession) {
  // With the clock fixed, a session ages only when the expiry case moves the clock.
  Clock::setFixed(QDateTime::currentDateTime());
  start();
  const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server_->port());
  const QUrl url(QStringLiteral("ws://127.0.0.1:%1/live-feed").arg(server_->port()));
  // Ends after a header line, without the blank line, so that the logout case can add its cookie
  // and token before closing the head.
  const QByteArray logout = "POST /api/v1/logout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n";
  // Each case ends the session in its own way. Expiry moves the clock one second past the
  // session's length: 30 minutes would give 30 * 60000 + 1000 = 1801000 ms. The multiplication is
  // done in 64 bits, as a long session in milliseconds could overflow an int.
  struct Case {
    const char *what;
    std::function<void(const QString &cookie, const QString &csrf)> end;
  } cases[] = {
      {"logout",
       [&](const QString &cookie, const QString &csrf) {
         exchange(logout + "Cookie: " + cookie.toLatin1() + "\r\nX-CSRF-Token: " + csrf.toLatin1() + "\r\n\r\n");
       }},
      {"expiry", [&](const QString &, const QString &) { Clock::advance(qint64(settings_.sessionMinutes) * 60000 + 1000); }},
      {"removal", [&](const QString &, const QString &) { db_->execute(QStringLiteral("DELETE FROM KAYTTAJA")); }},
  };
  for (const Case &c : cases) {
    // Saved anew for each case, since the removal case empties the user table; so the cases do not
    // depend on their order.
    db::saveUser(*db_, QStringLiteral("admin"), QString(), QStringLiteral("kaarna"), true);
    QString csrf;
    const QString cookie = loginCookie(&csrf);
    QWebSocket feed(origin);
    QNetworkRequest r(url);
    r.setRawHeader("Cookie", cookie.toLatin1());
    feed.open(r);
    // The feed must be counted as open before the session is ended, or the wait for 0 below would
    // pass without having tested anything.
    ASSERT_TRUE(test::waitFor([&] { return server_->socketCount() == 1; })) << c.what;
    c.end(cookie, csrf);
    // One bound for all three cases: a full period between session checks, with three seconds to
    // spare.
    EXPECT_TRUE(test::waitFor([&] { return server_->socketCount() == 0; }, WebServer::kSessionCheckMs + 3000)) << c.what;
    EXPECT_TRUE(test::waitFor([&] { return feed.state() == QAbstractSocket::UnconnectedState; })) << c.what;
  }
  // The clock is shared by the whole program, so a fixed time left behind would reach the tests
  // that follow.
  Clock::reset();
}

TEST_F(WebServerTest, APageThatDoesNotReadIsClosedNotFed) {
  start();
  const QString cookie = loginCookie();
  // The upgrade by hand, from a client that then stops reading.
  QTcpSocket stuck;
  // With room for one byte, Qt stops taking data from the kernel, whose buffers then fill up, and
  // what the server sends piles up on its side. A QWebSocket would go on reading, so the upgrade
  // is written by hand.
  stuck.setReadBufferSize(1);
  stuck.connectToHost(QHostAddress::LocalHost, server_->port());
  ASSERT_TRUE(test::waitFor([&] { return stuck.state() == QAbstractSocket::ConnectedState; }));
  stuck.write("GET /live-feed HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server_->port()) +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:" +
              QByteArray::number(server_->port()) + "\r\nCookie: " + cookie.toLatin1() + "\r\n\r\n");
  // The upgrade's answer is not read, so the server's count is what shows that it was accepted.
  ASSERT_TRUE(test::waitFor([&] { return server_->socketCount() == 1; }));
  DoorEvent e;
  e.node = QStringLiteral("1A");
  e.holder = QString(200, QLatin1Char('x'));
  e.when = QDateTime::currentDateTime();
  // Far more than the kernel's buffers and the program's limit hold.
  for (int i = 0; i < 40000 && server_->socketCount() == 1; ++i) {
    e.shortNumber = QString::number(i);
    core_->feed().add(e);
    // Lets the sockets do their work now and then; in between, the events pile up faster than they
    // could be sent. The loop ends as soon as the server has dropped the client.
    if (i % 500 == 0) QCoreApplication::processEvents();
  }
  EXPECT_TRUE(test::waitFor([&] { return server_->socketCount() == 0; }, 5000));
}

TEST_F(WebServerTest, UnderTlsTheCookieIsSecure) {
  // The certificate is made on the spot by the openssl program, which must be on the path. The key
  // has no pass phrase, so the server can load it unattended.
  const QString cert = tmp_.filePath("cert.pem"), key = tmp_.filePath("key.pem");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                            "-keyout", key, "-out", cert});
  ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << openssl.readAllStandardError().constData();
  settings_.certificateFile = cert;
  settings_.keyFile = key;
  start();
  QSslSocket tls;
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // a certificate of its own for the test
  tls.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server_->port());
  // The handshake must be complete before the socket goes to exchange(), which writes at once to a
  // socket it is given.
  ASSERT_TRUE(test::waitFor([&] { return tls.isEncrypted(); }, 10000));
  const QByteArray body = R"({"user":"admin","password":"kaarna"})";
  const QByteArray answer = exchange("POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                         QByteArray::number(body.size()) + "\r\n\r\n" + body,
                                     &tls);
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(100).constData();
  // Matched with its semicolon, so that it is the cookie's attribute that counts and not the word
  // somewhere else.
  EXPECT_TRUE(answer.contains("; Secure")) << answer.constData();
  EXPECT_TRUE(answer.contains("Strict-Transport-Security")) << answer.constData();
  // A plain request to the TLS port gets no answer.
  EXPECT_FALSE(exchange("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200"));
}

// A report is made in a worker with a connection of its own: while one is
// held there, other requests are answered; past the queue a request gets 503;
// what the report gives is what the report core makes.
class WebServerReportTest : public WebServerFixture<db::test::DbTest> {};

TEST_P(WebServerReportTest, AReportBeingMadeHoldsUpNoOtherRequest) {
  // Other limits than the defaults, so that the test shows the settings are the ones used.
  settings_.reportWorkers = 3;
  settings_.reportsQueued = 5;
  // Row i falls on day 1 + i % 3 at 08:i, so row 0 is on 1 January at 08:00 and row 39 on the same
  // day at 08:39. All 40 lie within the range the request asks for.
  for (int i = 0; i < 40; ++i)
    db_->execute(QStringLiteral("INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapKortti, TapAsiNro, TapNode) "
                                "VALUES (?, ?, '01', ?, ?, '1A')"),
                 {QDate(2027, 1, 1 + i % 3), QTime(8, i), QStringLiteral("XXXX/%1").arg(1000 + i), db::storedNumber("100")});
  start();
  const QString cookie = loginCookie();
  QSemaphore held;
  // Atomic, because the hook changes them in the worker threads while the test reads them in its
  // own.
  std::atomic<int> entered{0};
  std::atomic<bool> onMainThread{false};
  QThread *const mainThread = QThread::currentThread();
  // Runs where the report is made: it counts the arrival and then blocks until the test gives out
  // permits, so the test decides how long a report takes.
  server_->reportHook = [&] {
    if (QThread::currentThread() == mainThread) {
      onMainThread = true;  // never held there: that would hold the test too
      return;
    }
    ++entered;
    held.acquire();
  };
  // Frees the held workers however the test ends, also when an ASSERT returns early. Declared
  // after the semaphore, so it runs while that still exists.
  struct Release {
    QSemaphore &s;
    ~Release() { s.release(100); }
  } release{held};

  const QByteArray reportRequest =
      "GET /api/v1/reports/visits?mode=events&from=2027-01-01&to=2027-01-03&format=csv HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\nCookie: " +
      cookie.toLatin1() + "\r\n\r\n";
  QTcpSocket report;
  report.connectToHost(QHostAddress::LocalHost, server_->port());
  ASSERT_TRUE(test::waitFor([&] { return report.state() == QAbstractSocket::ConnectedState; }));
  report.write(reportRequest);
  // Either outcome ends the wait, so a report made in the wrong thread is named as such by the
  // next check instead of showing up as a timeout.
  EXPECT_TRUE(test::waitFor([&] { return entered == 1 || onMainThread; }));
  EXPECT_FALSE(onMainThread) << "the report was made in the program's main thread";
  ASSERT_EQ(entered, 1);

  // Held in its worker, the report leaves the rest answered.
  const QByteArray session = exchange("GET /api/v1/session HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie.toLatin1() +
                                      "\r\n\r\n");
  EXPECT_TRUE(session.startsWith("HTTP/1.1 200 ")) << session.left(80).constData();
  EXPECT_TRUE(session.contains("\"user\":\"admin\"")) << session.constData();
  // Nothing may have come yet. Bytes read here are kept, as the same buffer collects the rest once
  // the report is released.
  QByteArray got = report.readAll();
  EXPECT_TRUE(got.isEmpty()) << got.left(80).constData();

  // Three made and two waiting at most; the next is told to come back.
  std::vector<std::unique_ptr<QTcpSocket>> more;
  // Starts from 1 because the report already held counts as well: 1 + 4 = 5, the limit. So
  // reportsQueued covers those being made and those waiting together.
  for (int i = 1; i < settings_.reportsQueued; ++i) {
    more.push_back(std::make_unique<QTcpSocket>());
    more.back()->connectToHost(QHostAddress::LocalHost, server_->port());
    ASSERT_TRUE(test::waitFor([&] { return more.back()->state() == QAbstractSocket::ConnectedState; }));
    more.back()->write(reportRequest);
  }
  EXPECT_TRUE(test::waitFor([&] { return entered == settings_.reportWorkers; }));
  // Time for a fourth worker to show itself if there were one, and for the waiting requests to
  // arrive before the one that must be turned away.
  test::spin(100);
  EXPECT_EQ(entered, settings_.reportWorkers);  // no more at once
  const QByteArray busy = exchange(reportRequest);
  EXPECT_TRUE(busy.startsWith("HTTP/1.1 503 ")) << busy.left(80).constData();
  EXPECT_TRUE(busy.contains("Retry-After: ")) << busy.constData();
  EXPECT_TRUE(busy.contains("X-Frame-Options: DENY"));
  EXPECT_TRUE(busy.contains("Yritä hetken kuluttua uudelleen.")) << busy.constData();

  // More permits than the test will ever use: five held or waiting reports and the last one take
  // six, so no later report blocks.
  held.release(100);
  EXPECT_TRUE(test::waitFor([&] {
    got += report.readAll();
    return report.state() == QAbstractSocket::UnconnectedState;
  }));
  got += report.readAll();
  ASSERT_TRUE(got.startsWith("HTTP/1.1 200 ")) << got.left(80).constData();
  EXPECT_TRUE(got.contains("Content-Type: text/csv")) << got.constData();
  EXPECT_TRUE(got.contains("X-Frame-Options: DENY"));
  // The file is the report core's, as it was when made in the main thread.
  reports::VisitCriteria criteria;
  criteria.mode = reports::VisitMode::AllEvents;
  criteria.from = QDate(2027, 1, 1);
  criteria.to = QDate(2027, 1, 3);
  reports::VisitReportOptions options;
  options.cards = settings_.cardNumbers;
  const QByteArray expected = reports::CsvBytes(reports::BuildVisitReport(*db_, criteria, options));
  // 40 events and at least one line more. It also keeps two empty reports from passing as equal.
  EXPECT_GT(expected.count('\n'), 40);
  EXPECT_EQ(got.mid(got.indexOf("\r\n\r\n") + 4), expected);
  // Those that waited are answered as well, and the queue is free again.
  for (auto &s : more) {
    QByteArray answer;
    EXPECT_TRUE(test::waitFor([&] {
      answer += s->readAll();
      return s->state() == QAbstractSocket::UnconnectedState;
    }));
    answer += s->readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.left(80).constData();
  }
  // Shows that finished reports gave back their places; had they not, this would be another 503.
  EXPECT_TRUE(exchange(reportRequest).startsWith("HTTP/1.1 200 "));
}

// A connection waiting for its report is not idle: held in its worker past
// IdleSeconds, the report still gets its answer; a silent connection beside
// it is still closed.
TEST_P(WebServerReportTest, AConnectionWaitingForItsReportOutlivesTheIdleTime) {
  settings_.idleSeconds = 1;
  start();
  const QString cookie = loginCookie();
  QSemaphore held;
  std::atomic<int> entered{0};
  server_->reportHook = [&] {
    ++entered;
    held.acquire();
  };
  struct Release {
    QSemaphore &s;
    ~Release() { s.release(100); }
  } release{held};
  // The same server and the same idle time for both; the only difference is that one has a request
  // under way and the other never sends a byte.
  QTcpSocket report, silent;
  for (QTcpSocket *s : {&report, &silent}) {
    s->connectToHost(QHostAddress::LocalHost, server_->port());
    ASSERT_TRUE(test::waitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }));
  }
  report.write(
      "GET /api/v1/reports/visits?mode=days&from=2027-01-01&to=2027-01-03 HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\nCookie: " +
      cookie.toLatin1() + "\r\n\r\n");
  ASSERT_TRUE(test::waitFor([&] { return entered == 1; }));
  // Proves that idle connections are really being closed; without it, the report's survival would
  // say nothing.
  EXPECT_TRUE(test::waitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 3000));
  test::spin(1200);  // past the idle time once more, the report still held
  EXPECT_EQ(report.state(), QAbstractSocket::ConnectedState);
  held.release(100);
  QByteArray got;
  EXPECT_TRUE(test::waitFor([&] {
    got += report.readAll();
    return report.state() == QAbstractSocket::UnconnectedState;
  }));
  got += report.readAll();
  EXPECT_TRUE(got.startsWith("HTTP/1.1 200 ")) << got.left(80).constData();
  // With no format in the query, the report comes as JSON with its rows.
  EXPECT_TRUE(got.contains("\"rows\"")) << got.left(200).constData();
}

// Tests written with TEST_P run only for the parameters given to their suite, so the two report
// tests depend on this line.
PORVALI_DB_ENGINES(WebServerReportTest);

}  // namespace
