// The web program's core on both engines: routes, sessions, the CSRF check,
// the login limits, the rights and the shapes of the JSON answers.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include "clock.h"
#include "dbfixture.h"
#include "ini.h"
#include "pagetexts.h"
#include "table.h"
#include "users.h"
#include "values.h"
#include "webcore.h"

using namespace porvali;
using namespace porvali::web;
using porvali::db::Engine;
using namespace porvali::db::test;

namespace {

// Runs WebCore without a network: a test builds a WebRequest, hands it to handle and looks at the
// WebResponse. The helpers build on each other: login starts from get, and session takes the id
// and the CSRF token out of login's answer. The database comes from DbTest.
class WebCoreTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base's SetUp leaves only that function, so this one has to stop by itself
    // before it touches the database.
    if (IsSkipped()) return;
    // Noon on a Monday. The card's right, the visits and the session times below are all measured
    // against this moment, so moving it changes what the tests expect.
    Clock::setFixed(QDateTime(QDate(2027, 1, 4), QTime(12, 0)));
    // The id is stored with a capital A while the tests log in as "admin" and "ADMIN", which shows
    // that case is ignored. The second user has no administrator's rights.
    db::saveUser(*db_, QStringLiteral("Admin"), QStringLiteral("Pää Käyttäjä"), QStringLiteral("kaarna"), true);
    db::saveUser(*db_, QStringLiteral("tiski"), QStringLiteral("Tiskin Tiina"), QStringLiteral("tiski1"), false);
    // Customer numbers go in through db::storedNumber, the form the look-ups compare with. The
    // amount 12.5 comes back in the card test as 1250 cents.
    db_->execute(QStringLiteral("INSERT INTO ASIAKAS (AsNo, AsNimi, Laskutettu) VALUES (?, ?, ?)"),
                 {db::storedNumber("100"), QStringLiteral("Äijälä Aatu"), 12.5});
    db_->execute(QStringLiteral("INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES (?, ?)"),
                 {db::storedNumber("101"), QStringLiteral("Aalto Aino")});
    db_->execute(QStringLiteral("INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES (?, ?)"),
                 {db::storedNumber("102"), QStringLiteral("Zetterberg Zoe")});
    // The rights and the visits refer to the card by its short form only; this row alone ties that
    // to the full number and the customer.
    db_->execute(QStringLiteral("INSERT INTO KORTTI (KorttiNro, KorttiLyh, AsNo) VALUES (?, ?, ?)"),
                 {QStringLiteral("1234567890123456"), QStringLiteral("XXXX/1234"), db::storedNumber("100")});
    db_->execute(QStringLiteral("INSERT INTO KORTTIPA (KorttiLyh, Paikka, Tyyppi, VoimAlkaen, VoimAsti, AikaRyhma) "
                                "VALUES (?, ?, 1, ?, ?, '1')"),
                 {QStringLiteral("XXXX/1234"), QStringLiteral("01"), QDate(2027, 1, 1), QDate(2027, 1, 31)});
    db_->execute(QStringLiteral("INSERT INTO PANIMI (Koodi, Selite) VALUES ('01', 'Uimahalli')"));
    // Many expectations rest on these four visits: two in the hour from 9, one in the hour from 17
    // and one exactly a week before. A visit added here changes the day's total of 3, the card's 4
    // last visits and the three rows of the events report.
    const auto visit = [&](const QDate &d, const QTime &t) {
      db_->execute(QStringLiteral("INSERT INTO TILASTO (TapPvm, TapAika, TapPaikka, TapKortti, TapAsiNro, TapNode) "
                                  "VALUES (?, ?, '01', 'XXXX/1234', ?, '1A')"),
                   {d, t, db::storedNumber("100")});
    };
    visit(QDate(2027, 1, 4), QTime(9, 15));
    visit(QDate(2027, 1, 4), QTime(9, 40));
    visit(QDate(2027, 1, 4), QTime(17, 5));
    visit(QDate(2026, 12, 28), QTime(10, 0));
    settings_.tokenFile = tokens_.filePath(QStringLiteral("Portivo.tokens"));
    // The address limit is twice the user limit, so a few wrong passwords for one user reach the
    // user's limit first and the two rules can be tested apart.
    settings_.loginAttempts = 3;
    settings_.addressAttempts = 6;
    // The core is made last, when the settings are complete. A test that changes a setting later
    // builds a new core from them.
    core_ = std::make_unique<WebCore>(settings_, *db_, db::defaultLegacyPassPhrase());
  }
  void TearDown() override {
    // The core was built on the database of the base class, so it goes before the base takes that
    // down.
    core_.reset();
    Clock::reset();
    DbTest::TearDown();
  }

  // Makes a request as a browser at the same machine would send it. The host header is always
  // there, since a request for an unknown host is turned away before anything else could be
  // tested. The method is left as WebRequest has it, so a POST sets its own.
  WebRequest get(const QString &pathAndQuery, const QString &session = {}) {
    WebRequest r;
    const QUrl url(pathAndQuery);
    r.path = url.path();
    r.query = QUrlQuery(url.query());
    r.peer = QStringLiteral("127.0.0.1");
    r.headers.insert("host", "127.0.0.1:40280");
    if (!session.isEmpty()) r.headers.insert("cookie", "portivo_session=" + session.toLatin1());
    return r;
  }
  // The limiter counts by address, so `peer` lets a test type passwords from several places.
  WebResponse login(const QString &user, const QString &password, const QString &peer = QStringLiteral("127.0.0.1")) {
    WebRequest r = get(QStringLiteral("/api/v1/login"));
    r.method = "POST";
    r.peer = peer;
    r.body = QJsonDocument(QJsonObject{{"user", user}, {"password", password}}).toJson();
    return core_->handle(r);
  }
  // Logs in; the session id, and the CSRF token in `csrf`.
  QString session(const QString &user, const QString &password, QString *csrf = nullptr) {
    // EXPECT and not ASSERT: googletest's ASSERT returns without a value and can't be used in a
    // function that returns one. After a failed login the id is useless and the caller's own
    // checks fail.
    const WebResponse w = login(user, password);
    EXPECT_EQ(w.status, 200) << w.body.toStdString();
    const QByteArray cookie = w.header("Set-Cookie");
    if (csrf) *csrf = json(w)["csrf"].toString();
    // Takes what lies between the first "=" and the first ";". In "portivo_session=ab12; HttpOnly"
    // these are at 15 and 20, so 20 - 15 - 1 = 4 characters are taken from 16.
    return QString::fromLatin1(cookie.mid(cookie.indexOf('=') + 1, cookie.indexOf(';') - cookie.indexOf('=') - 1));
  }
  // A body that is no JSON object gives an empty object, so a wrong answer fails the comparison
  // instead of stopping the test.
  static QJsonObject json(const WebResponse &w) { return QJsonDocument::fromJson(w.body).object(); }

  QTemporaryDir tokens_;
  WebSettings settings_;
  std::unique_ptr<WebCore> core_;
};

TEST_P(WebCoreTest, LoginSetsAStrictHttpOnlyCookieAndIdsIgnoreCase) {
  const WebResponse w = login(QStringLiteral("ADMIN"), QStringLiteral("kaarna"));
  ASSERT_EQ(w.status, 200);
  const QByteArray cookie = w.header("Set-Cookie");
  EXPECT_TRUE(cookie.startsWith("portivo_session="));
  EXPECT_TRUE(cookie.contains("HttpOnly"));
  EXPECT_TRUE(cookie.contains("SameSite=Strict"));
  EXPECT_FALSE(cookie.contains("Secure"));   // no TLS here
  EXPECT_FALSE(cookie.contains("Max-Age"));  // a browser's session: the server ends it when unused
  // The answer carries the id as stored, not as it was typed.
  EXPECT_EQ(json(w)["user"].toString(), "Admin");
  EXPECT_TRUE(json(w)["admin"].toBool());
  EXPECT_EQ(login(QStringLiteral("admin"), QStringLiteral("väärä")).status, 401);
}

TEST_P(WebCoreTest, PagesNeedASessionAndSessionsExpireAndEndAtLogout) {
  // Without a session a page sends the browser on with a redirect, while the API answers 401,
  // which a script can tell from a result.
  EXPECT_EQ(core_->handle(get(QStringLiteral("/live"))).status, 303);
  EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/today"))).status, 401);
  EXPECT_EQ(core_->handle(get(QStringLiteral("/login"))).status, 200);
  QString csrf;
  const QString id = session(QStringLiteral("tiski"), QStringLiteral("tiski1"), &csrf);
  const WebResponse live = core_->handle(get(QStringLiteral("/live"), id));
  EXPECT_EQ(live.status, 200);
  EXPECT_TRUE(live.contentType.startsWith("text/html"));

  // Logout needs the CSRF token; with it the session is gone.
  WebRequest out = get(QStringLiteral("/api/v1/logout"), id);
  out.method = "POST";
  EXPECT_EQ(core_->handle(out).status, 403);
  out.headers.insert("x-csrf-token", "0000");
  EXPECT_EQ(core_->handle(out).status, 403);
  out.headers.insert("x-csrf-token", csrf.toLatin1());
  EXPECT_EQ(core_->handle(out).status, 200);
  // The old cookie is sent once more on purpose: the session must be gone at the server, not just
  // at the browser.
  EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/session"), id)).status, 401);

  // Idle past the session's minutes: gone; used within them: kept.
  const QString other = session(QStringLiteral("tiski"), QStringLiteral("tiski1"));
  // With the default of 30 minutes, 29 pass and the request restarts the idle time; then a full 30
  // pass and the session is over. Reaching the limit exactly already counts as expired.
  Clock::advance(qint64(settings_.sessionMinutes - 1) * 60000);
  EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/session"), other)).status, 200);
  Clock::advance(qint64(settings_.sessionMinutes) * 60000);
  EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/session"), other)).status, 401);

  // A new login at the same browser ends the session it had.
  const QString first = session(QStringLiteral("tiski"), QStringLiteral("tiski1"));
  // The login request carries the cookie of the first session, which is how the core knows which
  // one to end.
  WebRequest again = get(QStringLiteral("/api/v1/login"), first);
  again.method = "POST";
  again.body = R"({"user":"tiski","password":"tiski1"})";
  EXPECT_EQ(core_->handle(again).status, 200);
  EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/session"), first)).status, 401);
}

// Wrong passwords hold back the one who types them, not the user they name:
// the user from an address that has not been failing still gets in.
TEST_P(WebCoreTest, WrongPasswordsLockThePairNotTheUser) {
  const QString attacker = QStringLiteral("10.0.0.66");
  // The id changes case from one try to the next. Counted by the typed form, the three failures
  // would split into 2 and 1 and the limit of 3 would not be reached.
  for (int i = 0; i < settings_.loginAttempts; ++i)
    EXPECT_EQ(login(i % 2 ? QStringLiteral("TISKI") : QStringLiteral("tiski"), QStringLiteral("x"), attacker).status, 401);
  // Locked now from there even with the right password, whatever case the id is typed in.
  const WebResponse locked = login(QStringLiteral("Tiski"), QStringLiteral("tiski1"), attacker);
  // The right password still gets 429, so the wait is looked at before the password can help. The
  // clock stands still between the last failure and this try, so the whole 30 seconds are left.
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.header("Retry-After").toInt(), LoginLimiter::kFirstWaitSecs);
  // The user at the desk is not.
  EXPECT_EQ(login(QStringLiteral("tiski"), QStringLiteral("tiski1"), QStringLiteral("10.0.0.2")).status, 200);

  // The wait grows with every failure after it.
  Clock::advance(qint64(LoginLimiter::kFirstWaitSecs) * 1000 + 1000);
  // The wait was over by one second, so this password is tried and fails. It is the fourth failure
  // of the pair, one past the limit, and the wait doubles from 30 to 60 seconds. The other
  // address's success cleared the user's count but not this pair's.
  EXPECT_EQ(login(QStringLiteral("tiski"), QStringLiteral("x"), attacker).status, 401);
  EXPECT_EQ(login(QStringLiteral("tiski"), QStringLiteral("tiski1"), attacker).header("Retry-After").toInt(),
            2 * LoginLimiter::kFirstWaitSecs);
  Clock::advance(qint64(settings_.lockMinutes) * 60000 + 1000);
  // No wait is longer than lockMinutes, so one second after that time the right password gets in
  // from here too.
  EXPECT_EQ(login(QStringLiteral("tiski"), QStringLiteral("tiski1"), attacker).status, 200);

  // Many addresses on one user: the user's count holds back every address
  // that has failed on it, but not one that has not.
  for (int i = 0; i < settings_.loginAttempts; ++i)
    login(QStringLiteral("admin"), QStringLiteral("x"), QStringLiteral("10.1.0.%1").arg(i));
  EXPECT_EQ(login(QStringLiteral("admin"), QStringLiteral("kaarna"), QStringLiteral("10.1.0.0")).status, 429);
  EXPECT_EQ(login(QStringLiteral("admin"), QStringLiteral("kaarna"), QStringLiteral("10.2.0.1")).status, 200);
}

// One address trying many ids is held back for ids it does not know, but a
// user who has logged in from there before still gets in.
TEST_P(WebCoreTest, AnAddressTryingManyIdsIsHeldBackForNewIdsOnly) {
  const QString shared = QStringLiteral("10.0.0.9");  // a proxy in front of many
  // This first success makes the address know the user, and the last but one check depends on it.
  EXPECT_EQ(login(QStringLiteral("tiski"), QStringLiteral("tiski1"), shared).status, 200);
  for (int i = 0; i < settings_.addressAttempts; ++i)
    EXPECT_EQ(login(QStringLiteral("nobody%1").arg(i), QStringLiteral("x"), shared).status, 401);
  // Six ids failed once each, so no user's or pair's count is near its limit; only the address's
  // count of 6 is full.
  EXPECT_EQ(login(QStringLiteral("nobody99"), QStringLiteral("x"), shared).status, 429);
  // The password is right, but this user has not logged in from here before, so the full address
  // count applies.
  EXPECT_EQ(login(QStringLiteral("admin"), QStringLiteral("kaarna"), shared).status, 429);
  EXPECT_EQ(login(QStringLiteral("TISKI"), QStringLiteral("tiski1"), shared).status, 200);
  EXPECT_EQ(login(QStringLiteral("admin"), QStringLiteral("kaarna"), QStringLiteral("10.0.0.8")).status, 200);
}

TEST_P(WebCoreTest, BadInputGetsAClear4xx) {
  const QString id = session(QStringLiteral("tiski"), QStringLiteral("tiski1"));
  // All cases go out with a live session, so an error comes from the input and not from a missing
  // login. Input that can't be read, such as day 32.13.2027, an unknown mode or a period ending
  // before it begins, gets 400. The period from 1927 is well formed but longer than the 366 days
  // allowed, so it gets 422.
  struct Case {
    const char *path;
    QByteArray method;
    int status;
  } cases[] = {
      {"/static/../../etc/passwd", "GET", 400},
      {"/ei-ole", "GET", 404},
      {"/api/v1/ei-ole", "GET", 404},
      {"/api/v1/today?day=32.13.2027", "GET", 400},
      {"/api/v1/cards", "GET", 400},
      {"/api/v1/customers", "GET", 400},
      {"/api/v1/cards?number=9999", "GET", 404},
      {"/api/v1/today", "POST", 405},
      {"/live", "DELETE", 405},
      {"/api/v1/reports/visits?mode=days&from=2027-01-05&to=2027-01-01", "GET", 400},
      {"/api/v1/reports/visits?mode=outo&from=2027-01-01&to=2027-01-01", "GET", 400},
      {"/api/v1/reports/visits?mode=days&from=2027-01-01&to=2027-01-01&format=exe", "GET", 400},
      {"/api/v1/reports/visits?mode=days&from=1927-01-01&to=2027-01-01", "GET", 422},
      {"/static/app.js", "GET", 200},
      // A control character anywhere in the query never reaches the database.
      {"/api/v1/customers?name=%00", "GET", 400},
      {"/api/v1/customers?number=1%00", "GET", 400},
      {"/api/v1/cards?number=12%0034", "GET", 400},
      {"/api/v1/today?day=%0A2027-01-04", "GET", 400},
  };
  for (const Case &c : cases) {
    WebRequest r = get(QString::fromLatin1(c.path), id);
    r.method = c.method;
    const WebResponse w = core_->handle(r);
    EXPECT_EQ(w.status, c.status) << c.method.constData() << ' ' << c.path;
    // Whatever the path, an error must come as JSON with a text, also for addresses that are not
    // part of the API.
    if (w.status >= 400) {
      EXPECT_FALSE(json(w)["error"].toString().isEmpty()) << c.path;
    }
  }
  WebRequest big = get(QStringLiteral("/api/v1/login"));
  big.method = "POST";
  // One byte over the limit. The body is no JSON either, so 413 and not 400 shows that the size is
  // checked before the body is parsed.
  big.body = QByteArray(settings_.maxRequestBytes + 1, 'x');
  EXPECT_EQ(core_->handle(big).status, 413);
  WebRequest garbage = get(QStringLiteral("/api/v1/login"));
  garbage.method = "POST";
  garbage.body = "{user:";
  EXPECT_EQ(core_->handle(garbage).status, 400);
  // A zero character inside the id is bad input, not a wrong password, so the answer is 400 and
  // not 401.
  EXPECT_EQ(login(QStringLiteral("ti") + QChar(0) + QStringLiteral("ski"), QStringLiteral("x")).status, 400);
}

TEST_P(WebCoreTest, EveryAnswerCarriesTheSecurityHeaders) {
  for (const char *path : {"/login", "/api/v1/today", "/ei-ole"}) {
    const WebResponse w = core_->handle(get(QString::fromLatin1(path)));
    const QByteArray csp = w.header("Content-Security-Policy");
    // Scripts may come from the server's own files only and none may stand in the page itself. A
    // page that gets an inline script would load, but the browser would not run it.
    EXPECT_TRUE(csp.contains("script-src 'self'")) << path;
    EXPECT_FALSE(csp.contains("unsafe-inline")) << path;
    EXPECT_TRUE(csp.contains("frame-ancestors 'none'")) << path;
    EXPECT_EQ(w.header("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(w.header("X-Content-Type-Options"), "nosniff") << path;
  }
}

TEST_P(WebCoreTest, ARequestFromAnotherSiteIsRefused) {
  QString csrf;
  const QString id = session(QStringLiteral("tiski"), QStringLiteral("tiski1"), &csrf);
  WebRequest out = get(QStringLiteral("/api/v1/logout"), id);
  out.method = "POST";
  out.headers.insert("x-csrf-token", csrf.toLatin1());
  out.headers.insert("origin", "http://evil.example");
  // The session and the CSRF token are both right, so only the Origin header can have caused the
  // refusal.
  EXPECT_EQ(core_->handle(out).status, 403);
  // A browser can't add a header of its own when it opens a WebSocket, so there is no CSRF token
  // to check here; the origin has to match the host instead.
  EXPECT_FALSE(core_->sessionForSocket("portivo_session=" + id, QStringLiteral("http://evil.example"),
                                       QStringLiteral("127.0.0.1:40280")));
  EXPECT_TRUE(core_->sessionForSocket("portivo_session=" + id, QStringLiteral("http://127.0.0.1:40280"),
                                      QStringLiteral("127.0.0.1:40280")));
  // The same host by another scheme is another site.
  out.headers.insert("origin", "https://127.0.0.1:40280");
  // This server runs without TLS, so its own origin begins with http; host and port alone are not
  // enough.
  EXPECT_EQ(core_->handle(out).status, 403);
}

// A name the server is not known by may be one an attacker's DNS points
// here (rebinding): only addresses, localhost and the configured names pass.
TEST_P(WebCoreTest, OnlyKnownHostNamesAreServed) {
  settings_.hostNames = QStringList{QStringLiteral("portivo.halli.example")};
  core_ = std::make_unique<WebCore>(settings_, *db_, db::defaultLegacyPassPhrase());
  // Log in after the new core is made: SessionStore keeps its sessions in memory, so an id from
  // the core before would be unknown.
  const QString id = session(QStringLiteral("tiski"), QStringLiteral("tiski1"));
  // Any numeric address passes, also one the server does not listen on, and neither the port nor
  // the case of a name matters. A configured name has to match as a whole: its parent domain
  // halli.example gets 421.
  struct Case {
    QByteArray host;
    int status;
  } cases[] = {{"127.0.0.1:40280", 200},
               {"[::1]:40280", 200},
               {"10.1.2.3", 200},
               {"localhost:40280", 200},
               {"PORTIVO.halli.example:40280", 200},
               {"evil.example:40280", 421},
               {"halli.example", 421}};
  for (const Case &c : cases) {
    WebRequest r = get(QStringLiteral("/api/v1/session"), id);
    r.headers.insert("host", c.host);
    EXPECT_EQ(core_->handle(r).status, c.status) << c.host.constData();
  }
  // Origin and host agree with each other here, so comparing the two would let this through. The
  // rule on host names has to hold for sockets as well.
  EXPECT_FALSE(core_->sessionForSocket("portivo_session=" + id, QStringLiteral("http://evil.example:40280"),
                                       QStringLiteral("evil.example:40280")));
}

TEST_P(WebCoreTest, CardLookUpFollowsTheCardNumberRule) {
  const QString id = session(QStringLiteral("tiski"), QStringLiteral("tiski1"));
  // The desk's short form and the full number find the same card.
  for (const char *typed : {"1234", "1234567890123456"}) {
    const WebResponse w = core_->handle(get(QStringLiteral("/api/v1/cards?number=") + QString::fromLatin1(typed), id));
    ASSERT_EQ(w.status, 200) << typed << ' ' << w.body.toStdString();
    const QJsonObject card = json(w);
    EXPECT_EQ(card["shortNumber"].toString(), "XXXX/1234");
    EXPECT_EQ(card["holder"].toObject()["name"].toString(), "Äijälä Aatu");
    // The amount comes twice: as whole cents to calculate with, and as text with a decimal comma
    // to show.
    EXPECT_EQ(card["holder"].toObject()["balanceCents"].toInteger(), 1250);
    EXPECT_EQ(card["holder"].toObject()["balance"].toString(), "12,50");
    const QJsonArray rights = card["rights"].toArray();
    ASSERT_EQ(rights.size(), 1);
    EXPECT_EQ(rights[0]["placeName"].toString(), "Uimahalli");
    // The right runs from 1 to 31 January and the clock stands at the 4th.
    EXPECT_TRUE(rights[0]["valid"].toBool());
    EXPECT_EQ(rights[0]["validUntil"].toString(), "2027-01-31");
    const QJsonArray visits = card["lastVisits"].toArray();
    // All four visits come, the one from December too: this list is not tied to one day. The size
    // is asserted first because the next line takes an element.
    ASSERT_EQ(visits.size(), 4);
    EXPECT_EQ(visits[0]["time"].toString(), "17:05:00");  // newest first
  }
}

TEST_P(WebCoreTest, CustomersByNumberAndByNameInFinnishOrder) {
  const QString id = session(QStringLiteral("tiski"), QStringLiteral("tiski1"));
  // A search by number answers with the customer itself; the searches by name below answer with a
  // list under "customers".
  const QJsonObject c = json(core_->handle(get(QStringLiteral("/api/v1/customers?number=100"), id)));
  EXPECT_EQ(c["name"].toString(), "Äijälä Aatu");
  EXPECT_EQ(c["number"].toString(), "100");  // shown without the stored form's blanks
  EXPECT_EQ(c["cards"].toArray().size(), 1);
  EXPECT_EQ(c["lastVisits"].toArray().size(), 4);
  db_->execute(QStringLiteral("INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES (?, 'Ääninen Pekka')"), {db::storedNumber("103")});
  db_->execute(QStringLiteral("INSERT INTO ASIAKAS (AsNo, AsNimi) VALUES (?, 'A_kko 100%')"), {db::storedNumber("104")});
  // %C3%A4 is ä in UTF-8. "Aalto Aino" must stay out of the result, as ä is not a form of a.
  QJsonArray found = json(core_->handle(get(QStringLiteral("/api/v1/customers?name=%C3%A4"), id)))["customers"].toArray();
  ASSERT_EQ(found.size(), 2);                                // lower case typed, both Ä names found
  EXPECT_EQ(found.at(0)["name"].toString(), "Äijälä Aatu");  // i before ä: Ä and Ö are letters of their own
  EXPECT_EQ(found.at(1)["name"].toString(), "Ääninen Pekka");
  // "_" and "%" are letters here, not patterns.
  found = json(core_->handle(get(QStringLiteral("/api/v1/customers?name=A_"), id)))["customers"].toArray();
  // In an SQL pattern "_" stands for any one character, so without escaping "A_" would find "Aalto
  // Aino" too.
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found.at(0)["number"].toString(), "104");
}

TEST_P(WebCoreTest, TodayCountsPerPlaceAndHourAgainstLastWeek) {
  const QString id = session(QStringLiteral("tiski"), QStringLiteral("tiski1"));
  const QJsonObject d = json(core_->handle(get(QStringLiteral("/api/v1/today?day=2027-01-04"), id)));
  EXPECT_EQ(d["total"].toInt(), 3);
  // Seven days back from 4 January crosses the turn of the year.
  EXPECT_EQ(d["weekAgo"].toString(), "2026-12-28");
  EXPECT_EQ(d["weekAgoTotal"].toInt(), 1);
  const QJsonArray hours = d["places"][0]["hours"].toArray();
  // Every hour has its place in the list, also those without visits, so the index is the hour
  // itself: 9:15 and 9:40 are counted at 9 and 17:05 at 17.
  ASSERT_EQ(hours.size(), 24);
  EXPECT_EQ(hours[9].toInt(), 2);
  EXPECT_EQ(hours[17].toInt(), 1);
  EXPECT_EQ(d["places"][0]["placeName"].toString(), "Uimahalli");
}

TEST_P(WebCoreTest, CustomerDataInReportsOnlyForAdministrators) {
  const QString user = session(QStringLiteral("tiski"), QStringLiteral("tiski1"));
  const QString admin = session(QStringLiteral("admin"), QStringLiteral("kaarna"));
  const QString period = QStringLiteral("&from=2027-01-04&to=2027-01-04");
  EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/reports/visits?mode=days") + period, user)).status, 200);
  // Each address is asked for twice, as user and as administrator, so the 403 is shown to follow
  // from the rights and not from the query.
  for (const QString &q :
       {QStringLiteral("/api/v1/reports/visits?mode=customers") + period,
        QStringLiteral("/api/v1/reports/visits?mode=events") + period, QStringLiteral("/api/v1/reports/cards?mode=valid")}) {
    EXPECT_EQ(core_->handle(get(q, user)).status, 403) << q.toStdString();
    EXPECT_EQ(core_->handle(get(q, admin)).status, 200) << q.toStdString();
  }
  const QJsonObject perCustomer = json(
      core_->handle(get(QStringLiteral("/api/v1/reports/visits?mode=customers") + period, admin)));
  EXPECT_FALSE(perCustomer["columns"].toArray().isEmpty());
  EXPECT_FALSE(perCustomer["totals"].toArray().isEmpty());
  const WebResponse csv = core_->handle(get(QStringLiteral("/api/v1/reports/visits?mode=days&format=csv") + period, user));
  EXPECT_EQ(csv.status, 200);
  // "attachment" makes the browser save the file instead of showing it.
  EXPECT_TRUE(csv.header("Content-Disposition").startsWith("attachment"));
  // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs know the
  // encoding; without it ä and ö may come out wrong.
  EXPECT_TRUE(csv.body.startsWith("\xEF\xBB\xBF"));
  const WebResponse xlsx = core_->handle(get(QStringLiteral("/api/v1/reports/visits?mode=days&format=xlsx") + period, user));
  EXPECT_EQ(xlsx.status, 200);
  // An xlsx file is a zip archive, and those begin with "PK".
  EXPECT_TRUE(xlsx.body.startsWith("PK"));
}

// A report longer than the limit is not shown or set as PDF (a clear 4xx);
// the files for a spreadsheet still come.
TEST_P(WebCoreTest, AReportPastTheRowLimitIsRefusedWhereShown) {
  settings_.reportRows = 2;
  core_ = std::make_unique<WebCore>(settings_, *db_, db::defaultLegacyPassPhrase());
  const QString admin = session(QStringLiteral("admin"), QStringLiteral("kaarna"));
  const QString events = QStringLiteral("/api/v1/reports/visits?mode=events&from=2027-01-04&to=2027-01-04");  // three rows
  // The empty format is the report as shown on the page. Both have three rows against a limit of
  // 2, and the error text has to point to CSV as the way out.
  for (const char *format : {"", "&format=pdf"}) {
    const WebResponse w = core_->handle(get(events + QLatin1String(format), admin));
    EXPECT_EQ(w.status, 422) << format;
    EXPECT_TRUE(json(w)["error"].toString().contains(QStringLiteral("CSV"))) << format;
  }
  EXPECT_EQ(core_->handle(get(events + QStringLiteral("&format=csv"), admin)).status, 200);
  // The same three visits counted by day pass, so the limit is on the rows of the result and not
  // on the visits behind them.
  EXPECT_EQ(
      core_->handle(get(QStringLiteral("/api/v1/reports/visits?mode=days&from=2027-01-04&to=2027-01-04"), admin)).status,
      200);
}

TEST_P(WebCoreTest, AScriptTokenReadsButChangesNothing) {
  QString csrf;
  const QString id = session(QStringLiteral("tiski"), QStringLiteral("tiski1"), &csrf);
  // This request is used again for the second and third token, so its session has to stay alive
  // until then.
  WebRequest issue = get(QStringLiteral("/api/v1/token"), id);
  issue.method = "POST";
  issue.headers.insert("x-csrf-token", csrf.toLatin1());
  const QString token = json(core_->handle(issue))["token"].toString();
  // RandomToken makes 32 bytes by default, which are 64 characters as hex.
  ASSERT_EQ(token.size(), 64);
  WebRequest r = get(QStringLiteral("/api/v1/today"));
  r.headers.insert("authorization", "Bearer " + token.toLatin1());
  EXPECT_EQ(core_->handle(r).status, 200);
  r = get(QStringLiteral("/api/v1/reports/cards?mode=valid"));
  r.headers.insert("authorization", "Bearer " + token.toLatin1());
  EXPECT_EQ(core_->handle(r).status, 403);  // the token has its user's rights
  r = get(QStringLiteral("/api/v1/logout"));
  r.method = "POST";
  r.headers.insert("authorization", "Bearer " + token.toLatin1());
  // The token has no session and no CSRF token behind it, so a request that changes something is
  // refused.
  EXPECT_EQ(core_->handle(r).status, 403);
  // A new token replaces the old; the file keeps no token in the clear.
  const QString second = json(core_->handle(issue))["token"].toString();
  r = get(QStringLiteral("/api/v1/today"));
  r.headers.insert("authorization", "Bearer " + token.toLatin1());
  // There is one token per user, so the new one has put the first out of use at once.
  EXPECT_EQ(core_->handle(r).status, 401);
  QFile f(settings_.tokenFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray stored = f.readAll();
  // The file holds the token's SHA-256 and the user id, so the id is found in it but the token is
  // not.
  EXPECT_FALSE(stored.contains(second.toLatin1()));
  EXPECT_TRUE(stored.contains("tiski"));

  // A token can be revoked, and ends by itself after its days.
  r.headers.insert("authorization", "Bearer " + second.toLatin1());
  EXPECT_EQ(core_->handle(r).status, 200);
  WebRequest revoke = get(QStringLiteral("/api/v1/token/revoke"), id);
  revoke.method = "POST";
  revoke.headers.insert("x-csrf-token", csrf.toLatin1());
  EXPECT_EQ(core_->handle(revoke).status, 200);
  EXPECT_EQ(core_->handle(r).status, 401);
  const QString third = json(core_->handle(issue))["token"].toString();
  r.headers.insert("authorization", "Bearer " + third.toLatin1());
  // 89 of the 90 days pass and the token works; two more make 91 and it does not. The user's
  // session is long over by then, so the token stands on its own. In milliseconds 89 days are 7
  // 689 600 000, too many for an int, hence the qint64.
  Clock::advance(qint64(settings_.tokenDays - 1) * 86400000);
  EXPECT_EQ(core_->handle(r).status, 200);
  Clock::advance(qint64(2) * 86400000);
  EXPECT_EQ(core_->handle(r).status, 401);
}

// Rights are read again on every request: a demoted user loses the
// administrator's answers, a removed one its session and token, and a user
// added again under the same id inherits neither.
TEST_P(WebCoreTest, ARemovedOrDemotedUserLosesSessionAndToken) {
  QString csrf;
  const QString id = session(QStringLiteral("admin"), QStringLiteral("kaarna"), &csrf);
  WebRequest issue = get(QStringLiteral("/api/v1/token"), id);
  issue.method = "POST";
  issue.headers.insert("x-csrf-token", csrf.toLatin1());
  const QString token = json(core_->handle(issue))["token"].toString();
  ASSERT_EQ(token.size(), 64);
  WebRequest byToken = get(QStringLiteral("/api/v1/reports/cards?mode=valid"));
  byToken.headers.insert("authorization", "Bearer " + token.toLatin1());
  const QString cards = QStringLiteral("/api/v1/reports/cards?mode=valid");
  // Both ways in work before anything changes, so the refusals below come from the change to the
  // user row.
  EXPECT_EQ(core_->handle(get(cards, id)).status, 200);
  EXPECT_EQ(core_->handle(byToken).status, 200);

  // The row is changed straight in the database, without telling the core, so it can notice only
  // by reading the user again.
  db_->execute(QStringLiteral("UPDATE KAYTTAJA SET Admin = ? WHERE Tunnus = 'Admin'"), {false});
  EXPECT_EQ(core_->handle(get(cards, id)).status, 403);
  // Losing the rights does not end the session: it goes on as an ordinary user's.
  EXPECT_FALSE(json(core_->handle(get(QStringLiteral("/api/v1/session"), id)))["admin"].toBool());
  EXPECT_EQ(core_->handle(byToken).status, 403);

  QStringList ended;
  // Connected before the user is deleted, because the signal comes during the next request that
  // uses the session.
  QObject::connect(core_.get(), &WebCore::sessionEnded, [&](const QString &s) { ended << s; });
  db_->execute(QStringLiteral("DELETE FROM KAYTTAJA WHERE Tunnus = 'Admin'"));
  EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/customers?number=100"), id)).status, 401);
  // Exactly one signal, with the id of the session, so that whoever listens can tell which one is
  // over.
  EXPECT_EQ(ended, QStringList{id});
  EXPECT_EQ(core_->handle(issue).status, 401);
  EXPECT_EQ(core_->handle(byToken).status, 401);

  // The same id again, a new user: the old session and token open nothing.
  db::saveUser(*db_, QStringLiteral("Admin"), QStringLiteral("Uusi"), QStringLiteral("kaarna"), true);
  EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/session"), id)).status, 401);
  EXPECT_EQ(core_->handle(byToken).status, 401);
  QFile f(settings_.tokenFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The token's line must be gone from the file too, or it would be loaded again at the next
  // start.
  EXPECT_FALSE(f.readAll().contains("Admin"));
}

TEST_P(WebCoreTest, TheOpenApiDocumentNamesEveryRoute) {
  // The description is open without a login. Its paths leave out the /api/v1 in front, and a new
  // route is covered here only once it is added to the list below.
  const QJsonObject doc = json(core_->handle(get(QStringLiteral("/api/v1/openapi.json"))));
  const QJsonObject paths = doc["paths"].toObject();
  for (const char *p : {"/cards", "/customers", "/today", "/health", "/door", "/reports/visits", "/reports/cards", "/login",
                        "/logout", "/token", "/token/revoke", "/session", "/texts"})
    EXPECT_TRUE(paths.contains(QString::fromLatin1(p))) << p;
}

// The pages' texts come through the translations table in the site's
// language, as the windows' do.
class WebTextsTest : public WebCoreTest {
 protected:
  // Builds a core for the language. The log is connected after that, so log_ holds what the
  // requests cause and nothing from the construction. It is not emptied between calls: lines of a
  // second core would follow those of the first.
  void useLanguage(const QString &language) {
    settings_.language = language;
    core_ = std::make_unique<WebCore>(settings_, *db_, db::defaultLegacyPassPhrase());
    QObject::connect(core_.get(), &WebCore::logLine, [this](const QString &l) { log_ << l; });
  }
  QJsonObject texts(const QString &page) {
    const WebResponse w = core_->handle(
        get(QStringLiteral("/api/v1/texts?page=") + page));  // no session: the login page asks too
    EXPECT_EQ(w.status, 200) << w.body.toStdString();
    return json(w)["texts"].toObject();
  }
  // The key has three parts but only two values are given, so every Portivo row of the language is
  // found.
  QList<db::Row> rows(const QString &language) {
    return db::Table(*db_, QStringLiteral("KAANNOS"))
        .rowsWithKey(QStringLiteral("LGKieli;LGSovellus;LGAvain"), {language, QStringLiteral("Portivo")});
  }
  // Changes the row when the key is there and adds it otherwise, so a test need not know whether a
  // request has already filled the table. The row is marked as translated, unlike those the core
  // adds by itself.
  void setRow(const QString &language, const QString &key, const QString &text, bool inUse) {
    db::Table t(*db_, QStringLiteral("KAANNOS"));
    const auto found = t.findKey(QStringLiteral("LGKieli;LGSovellus;LGAvain"), {language, QStringLiteral("Portivo"), key});
    db::Row row = found ? *found : t.newRow();
    row.set("LGKieli", language).set("LGSovellus", "Portivo").set("LGAvain", key).set("LGTeksti", text);
    row.set("LGKaytossa", inUse).set("LGKaannetty", 1);
    if (found) t.post(row);
    else t.append(row);
  }
  // The page's own keys, without the frame's.
  static qsizetype ownKeys(const QString &page) {
    // Keys look like "Portivo.live.heading", and those of the frame begin with "Portivo.common.".
    // The dot at the end keeps a page whose name merely begins the same from being counted.
    const auto keys = PageTextKeys(page);
    return std::count_if(keys.begin(), keys.end(),
                         [&](const auto &k) { return k.first.startsWith("Portivo." + page + "."); });
  }
  QStringList log_;
};

TEST_P(WebTextsTest, AnEmptyTableGivesTheFinnishTextsAndFillsWithThem) {
  useLanguage(QStringLiteral("ENG"));
  const QJsonObject t = texts(QStringLiteral("live"));
  EXPECT_EQ(t["heading"].toString(), QStringLiteral("Ovet nyt"));
  EXPECT_EQ(t["navLive"].toString(), QStringLiteral("Ovet"));  // the frame's texts come with every page
  // The language given is that of the site, even while the texts themselves are still Finnish.
  EXPECT_EQ(json(core_->handle(get(QStringLiteral("/api/v1/texts?page=live"))))["lang"].toString(), QStringLiteral("en"));
  // Every key of the page now has its row, in use and not yet translated.
  const QList<db::Row> added = rows(QStringLiteral("ENG"));
  // The page has been asked for twice by now, and each key still has one row only.
  EXPECT_EQ(added.size(), PageTextKeys(QStringLiteral("live")).size());
  const auto heading = std::find_if(added.begin(), added.end(), [](const db::Row &r) {
    return r.text("LGAvain") == QLatin1String("Portivo.live.heading");
  });
  // Asserted, because the lines below would otherwise read past the end of the list.
  ASSERT_NE(heading, added.end());
  EXPECT_EQ(heading->text("LGTeksti"), QStringLiteral("Ovet nyt"));
  EXPECT_TRUE(heading->toBool("LGKaytossa"));
  EXPECT_EQ(heading->toInt("LGKaannetty"), 0);
  // Filling the table is ordinary work and leaves no line in the log.
  EXPECT_TRUE(log_.isEmpty()) << log_.join('\n').toStdString();
}

TEST_P(WebTextsTest, ARowOfTheSiteLanguageReplacesThePageText) {
  useLanguage(QStringLiteral("ENG"));
  setRow("ENG", "Portivo.live.heading", "Doors now", true);
  setRow("ENG", "Portivo.live.holder", "Holder", false);  // not in use: the Finnish text stays
  setRow("ENG", "Portivo.common.logout", "Log out", true);
  setRow("SWE", "Portivo.live.time", "Tid", true);  // another language's row changes nothing
  const QJsonObject t = texts(QStringLiteral("live"));
  EXPECT_EQ(t["heading"].toString(), QStringLiteral("Doors now"));
  EXPECT_EQ(t["logout"].toString(), QStringLiteral("Log out"));
  EXPECT_EQ(t["holder"].toString(), QStringLiteral("Haltija"));
  EXPECT_EQ(t["time"].toString(), QStringLiteral("Aika"));
  // The keys without a row were added once; asking again adds none.
  const qsizetype count = rows(QStringLiteral("ENG")).size();
  // Three of the keys had a row from the start. The one not in use counts as present too, so it
  // gets no second row and its setting is not overruled.
  EXPECT_EQ(count, PageTextKeys(QStringLiteral("live")).size());
  EXPECT_EQ(texts(QStringLiteral("live"))["heading"].toString(), QStringLiteral("Doors now"));
  EXPECT_EQ(rows(QStringLiteral("ENG")).size(), count);
  // Another page shares the frame's rows and adds its own.
  EXPECT_EQ(texts(QStringLiteral("today"))["logout"].toString(), QStringLiteral("Log out"));
  // The frame's keys are in the table already, so the count grows by the keys of the new page
  // alone.
  EXPECT_EQ(rows(QStringLiteral("ENG")).size(), count + ownKeys(QStringLiteral("today")));
}

TEST_P(WebTextsTest, FinnishLeavesTheTableAloneAndAFailingTableGivesTheFinnishTexts) {
  QSqlQuery drop(db_->sql());
  ASSERT_TRUE(drop.exec(QStringLiteral("DROP TABLE KAANNOS")));  // any read would now fail
  useLanguage(QStringLiteral("FIN"));
  EXPECT_EQ(texts(QStringLiteral("login"))["submit"].toString(), QStringLiteral("Kirjaudu"));
  // The table is gone, so an empty log shows that Finnish did not even try to read it.
  EXPECT_TRUE(log_.isEmpty()) << log_.join('\n').toStdString();
  useLanguage(QStringLiteral("SWE"));
  EXPECT_EQ(texts(QStringLiteral("login"))["submit"].toString(), QStringLiteral("Kirjaudu"));
  // The log was empty up to here, so the line comes from the Swedish core, which met the missing
  // table and still answered with the page's own text.
  EXPECT_FALSE(log_.isEmpty());
  // "common" names the texts of the frame and is no page, so it can't be asked for by itself.
  for (const char *page : {"common", "nothing", ""})
    EXPECT_EQ(core_->handle(get(QStringLiteral("/api/v1/texts?page=") + QLatin1String(page))).status, 404) << page;
}

// A table that takes no new rows (a database role that may only read it)
// fails every anonymous request the same way: the texts stay Finnish and the
// log gets one line, not one a request.
TEST_P(WebTextsTest, ATableRefusingNewRowsIsLoggedOnceNotOnEveryRequest) {
  QSqlQuery deny(db_->sql());
  // The two engines need different SQL for the same effect: the first branch is SQLite's trigger
  // with RAISE, the other PostgreSQL's, where a trigger can only call a function, so that has to
  // be created first. Reading the table still works in both.
  if (GetParam() == db::Engine::Com) {
    ASSERT_TRUE(
        deny.exec(QStringLiteral("CREATE TRIGGER kaannos_deny BEFORE INSERT ON KAANNOS "
                                 "BEGIN SELECT RAISE(ABORT, 'no rights to add'); END")));
  } else {
    ASSERT_TRUE(
        deny.exec(QStringLiteral("CREATE FUNCTION kaannos_deny() RETURNS trigger LANGUAGE plpgsql AS "
                                 "$$ BEGIN RAISE EXCEPTION 'no rights to add'; END $$")));
    ASSERT_TRUE(
        deny.exec(QStringLiteral("CREATE TRIGGER kaannos_deny BEFORE INSERT ON KAANNOS "
                                 "FOR EACH ROW EXECUTE FUNCTION kaannos_deny()")));
  }
  // Five requests for three pages follow. Both a repeated page and a page not yet asked for must
  // keep quiet after the first failure.
  useLanguage(QStringLiteral("ENG"));
  for (const char *page : {"login", "login", "live", "login", "reports"})
    EXPECT_EQ(texts(QLatin1String(page))["navLive"].toString(), QStringLiteral("Ovet")) << page;
  EXPECT_TRUE(rows(QStringLiteral("ENG")).isEmpty());
  ASSERT_EQ(log_.size(), 1) << log_.join('\n').toStdString();
  // The line has to carry the database's own reason, and on a single line, since a message over
  // several lines would break up the log.
  EXPECT_TRUE(log_[0].contains(QStringLiteral("no rights to add"))) << log_[0].toStdString();
  EXPECT_FALSE(log_[0].contains(QLatin1Char('\n'))) << log_[0].toStdString();
}

// Every text a page names (data-t, data-t-label, t('…') in the script) is in
// the catalogue: a missing one would show its bare id.
TEST_P(WebTextsTest, EveryTextThePagesNameIsInTheCatalogue) {
  // Collects the ids of all pages, for the script at the end that the pages share.
  QSet<QString> anyPage;
  for (const QString page : {"login", "live", "today", "health", "lookup", "reports"}) {
    QSet<QString> ids;
    for (const auto &[key, text] : PageTextKeys(page)) {
      // Drops the first two parts of the key: "Portivo.live.heading" leaves "heading", the form
      // the pages use. The frame's texts come with each page and are shortened the same way.
      ids.insert(key.section(QLatin1Char('.'), 2));
      EXPECT_FALSE(text.isEmpty()) << key.toStdString();
    }
    anyPage += ids;
    // The path begins with ":/", so this reads the page built into the program and not a file on
    // the disk.
    QFile html(QStringLiteral(":/web/") + page + QStringLiteral(".html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << page.toStdString();
    const QString text = QString::fromUtf8(html.readAll());
    // The pattern itself holds a bracket followed by a quote, which would end a plain raw string,
    // hence the "re" around it.
    static const QRegularExpression named(QStringLiteral(R"re(data-t(?:-label)?="([^"]+)")re"));
    int found = 0;
    for (const auto &m : named.globalMatch(text)) {
      ++found;
      EXPECT_TRUE(ids.contains(m.captured(1))) << page.toStdString() << ": " << m.captured(1).toStdString();
    }
    // Guards the test itself: if the pattern no longer matched the pages, nothing would be checked
    // and all would seem well.
    EXPECT_GT(found, 1) << page.toStdString();
  }
  QFile script(QStringLiteral(":/web/app.js"));
  ASSERT_TRUE(script.open(QIODevice::ReadOnly));
  // The word boundary keeps calls such as format('…') out. Only an id written out between single
  // quotes is seen; one held in a variable is not checked here.
  static const QRegularExpression call(QStringLiteral(R"(\bt\('([^']+)')"));
  for (const auto &m : call.globalMatch(QString::fromUtf8(script.readAll())))
    EXPECT_TRUE(anyPage.contains(m.captured(1))) << "app.js: " << m.captured(1).toStdString();
}

// The TEST_P tests above run only through these lines, once for each engine. The tests of
// WebCoreTest are not repeated for the class derived from it.
PORVALI_DB_ENGINES(WebCoreTest);
PORVALI_DB_ENGINES(WebTextsTest);

// The report limits: a count of at least one; anything else gets the default
// and a line for the log, and the queue holds at least the workers.
TEST(WebSettingsTest, ReportLimitsAreNormalised) {
  // A null pointer means that the key is left out of the file, which is not the same as a bad
  // value: it gives the default without a warning.
  struct Case {
    const char *workers, *queued;
    int wantWorkers, wantQueued, warnings;
  } cases[] = {
      {nullptr, nullptr, 2, 4, 0}, {"3", "9", 3, 9, 0},     {" 5 ", "6", 5, 6, 0}, {"0", "4", 2, 4, 1},
      {"-1", "x", 2, 4, 2},        {"kaksi", "4", 2, 4, 1}, {"6", "3", 6, 6, 1},
  };
  // "0" with "4" gives the default of 2 workers and one warning; "-1" with "x" gives both defaults
  // and two. "6" with "3" are both valid counts, but the queue is raised to 6, which makes one
  // warning.
  for (const Case &c : cases) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("Porvali.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Defaults]\r\nLanguage=swe\r\n[Web]\r\n");
    if (c.workers) f.write(QByteArray("ReportWorkers=") + c.workers + "\r\n");
    if (c.queued) f.write(QByteArray("ReportsQueued=") + c.queued + "\r\n");
    // Closed before the settings are read, so that the text is on the disk and not still in the
    // buffer.
    f.close();
    const WebSettings s = WebSettings::read(IniStore(f.fileName()), dir.path());
    const std::string what = std::string(c.workers ? c.workers : "-") + "/" + (c.queued ? c.queued : "-");
    EXPECT_EQ(s.reportWorkers, c.wantWorkers) << what;
    EXPECT_EQ(s.reportsQueued, c.wantQueued) << what;
    EXPECT_EQ(s.warnings.size(), c.warnings) << what << ": " << s.warnings.join('|').toStdString();
    EXPECT_EQ(s.language, QStringLiteral("SWE"));
  }
}

}  // namespace
