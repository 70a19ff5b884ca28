/*
 * Answers the web program's requests: pages, static files, the JSON interface, login and reports.
 * A request goes through handle or handleDeferred to answer, which makes the general checks and
 * calls route; from there it reaches a page, a file or routeApi. Who is asking is settled by
 * caller, which reads the user's row again for each request, so sessions and tokens follow changes
 * in the user table. A report comes back as a build function, run at once or left to the one who
 * called handleDeferred. The door feed lives here too and asks knownNode which sub-stations exist.
 */
#include "webcore.h"

#include <QBuffer>

#include <QFile>
#include <QHostAddress>
#include <algorithm>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QTemporaryDir>
#include <QUrl>

#include "cardreport.h"
#include "clock.h"
#include "database.h"
#include "pagetexts.h"
#include "reportwriters.h"
#include "table.h"
#include "users.h"
#include "visitreport.h"
#include "webdata.h"

// The pages live in this static library's resources, which a program must register.
static void initPages() { Q_INIT_RESOURCE(web); }

namespace porvali::web {

namespace {

const QString kApi = QStringLiteral("/api/v1/");

// The pages and the HTML file of each; every one but the login needs a session.
const QHash<QString, QString> &pages() {
  static const QHash<QString, QString> p{{QStringLiteral("/"), QStringLiteral("live.html")},
                                         {QStringLiteral("/live"), QStringLiteral("live.html")},
                                         {QStringLiteral("/today"), QStringLiteral("today.html")},
                                         {QStringLiteral("/health"), QStringLiteral("health.html")},
                                         {QStringLiteral("/lookup"), QStringLiteral("lookup.html")},
                                         {QStringLiteral("/reports"), QStringLiteral("reports.html")},
                                         {QStringLiteral("/login"), QStringLiteral("login.html")}};
  return p;
}

// The answers carry "nosniff", so a browser goes by this type alone: a script or style sheet sent
// as octet-stream would not be used.
QByteArray contentTypeOf(const QString &name) {
  if (name.endsWith(QLatin1String(".html"))) return "text/html; charset=utf-8";
  if (name.endsWith(QLatin1String(".css"))) return "text/css; charset=utf-8";
  if (name.endsWith(QLatin1String(".js"))) return "text/javascript; charset=utf-8";
  if (name.endsWith(QLatin1String(".json"))) return "application/json";
  if (name.endsWith(QLatin1String(".svg"))) return "image/svg+xml";
  return "application/octet-stream";
}

// Status 303 makes the browser fetch the new address with GET.
WebResponse redirect(const QString &to) {
  WebResponse w;
  w.status = 303;
  w.contentType = "text/plain; charset=utf-8";
  w.addHeader("Location", to.toUtf8());
  return w;
}

// Takes both the ISO form and the Finnish one: "2024-03-05" and "5.3.2024" are the same day. Empty
// and unreadable texts both give nullopt, so a caller that treats them differently must look at
// the text first.
std::optional<QDate> parseDay(const QString &text) {
  if (text.isEmpty()) return std::nullopt;
  QDate d = QDate::fromString(text, Qt::ISODate);
  if (!d.isValid()) d = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
  if (!d.isValid()) return std::nullopt;
  return d;
}

// A control character (NUL among them) has no place in an id, a number or a
// name, and the database would refuse some of them with an error.
bool hasControl(const QString &text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

bool queryHasControl(const QUrlQuery &query) {
  // Decoded fully before the look, so that a control character written as %00 or %0A is found too.
  const auto items = query.queryItems(QUrl::FullyDecoded);
  return std::any_of(items.begin(), items.end(),
                     [](const auto &item) { return hasControl(item.first) || hasControl(item.second); });
}

bool isStateChanging(const QByteArray &method) { return method != "GET" && method != "HEAD"; }

QJsonObject reportJson(const reports::Report &rep) {
  QJsonArray columns, rows, totals;
  for (const reports::Column &c : rep.columns)
    columns.append(QJsonObject{{QStringLiteral("title"), c.title}, {QStringLiteral("numeric"), c.numeric()}});
  for (const reports::Cells &cells : rep.rows) {
    QJsonArray row;
    // Runs over the columns and not the cells: a row shorter than the heading is filled up with
    // empty values, and the page can rely on equal lengths.
    for (int i = 0; i < rep.columns.size(); ++i)
      row.append(reports::CellText(rep.columns[i], i < cells.size() ? cells[i] : QVariant()));
    rows.append(row);
  }
  if (!rep.totals.isEmpty())
    for (int i = 0; i < rep.columns.size(); ++i) totals.append(reports::TotalText(rep, i));
  return QJsonObject{{QStringLiteral("title"), rep.title},
                     {QStringLiteral("criteria"), QJsonArray::fromStringList(rep.criteriaLines)},
                     {QStringLiteral("columns"), columns},
                     {QStringLiteral("rows"), rows},
                     {QStringLiteral("totals"), totals}};
}

// The report as a file of the format, through the same writers as the command line.
std::optional<QByteArray> reportFile(const reports::Report &rep, reports::Format format, QString *error) {
  // CSV is made in memory. The other writers need a file, so they get one in a temporary directory
  // that is removed, with the file, when this function returns; the bytes are read before that.
  if (format == reports::Format::Csv) return reports::CsvBytes(rep);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("raportti"));
  if (!reports::WriteReport(rep, format, path, error)) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = f.errorString();
    return std::nullopt;
  }
  return f.readAll();
}

// The CSV file of a report that streams, written line by line as its rows are read.
QByteArray streamedCsv(db::Database &db, const std::function<void(db::Database &, reports::ReportSink &)> &stream) {
  // The finished file is held in memory, but the report's rows are not: each is turned into text
  // as it is read.
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  reports::CsvWriter csv(buffer);
  stream(db, csv);
  return buffer.data();
}

// A report's file as a download.
WebResponse Attachment(const QByteArray &bytes, reports::Format format, const QString &formatName, const QString &fileName) {
  // The file's ending is the format name the client gave, in lower case, so "PDF" and "pdf" give
  // the same name.
  WebResponse w;
  w.body = bytes;
  w.contentType = format == reports::Format::Csv   ? "text/csv; charset=utf-8"
                  : format == reports::Format::Pdf ? "application/pdf"
                                                   : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  w.addHeader("Content-Disposition",
              "attachment; filename=\"" + fileName.toLatin1() + '.' + formatName.toLower().toLatin1() + '"');
  return w;
}

}  // namespace

// Gives the value of the first cookie with this name, or an empty string. The split is at the
// first equals sign, so a value may hold more of them: from "a=1; b=2=3" the name b gives "2=3".
QString WebRequest::cookie(const QString &name) const {
  const QList<QByteArray> parts = header("cookie").split(';');
  for (const QByteArray &part : parts) {
    const int eq = part.indexOf('=');
    if (eq > 0 && part.left(eq).trimmed() == name.toLatin1()) return QString::fromLatin1(part.mid(eq + 1).trimmed());
  }
  return {};
}

// Header names are compared without regard to case. The first match wins, and a header that is not
// there reads as empty.
QByteArray WebResponse::header(const QByteArray &name) const {
  for (const auto &h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

WebResponse JsonResponse(int status, const QJsonObject &body) {
  WebResponse w;
  w.status = status;
  w.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
  return w;
}

WebResponse JsonResponse(int status, const QJsonArray &body) {
  WebResponse w;
  w.status = status;
  w.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
  return w;
}

WebResponse ErrorResponse(int status, const QString &text) {
  return JsonResponse(status, QJsonObject{{QStringLiteral("error"), text}});
}

WebCore::WebCore(const WebSettings &settings, db::Database &db, const QByteArray &legacyPhrase, QObject *parent)
    : QObject(parent),
      settings_(settings),
      db_(db),
      legacyPhrase_(legacyPhrase),
      sessions_(settings.sessionMinutes),
      limiter_(settings.loginAttempts, settings.addressAttempts, settings.lockMinutes),
      tokens_(settings.tokenFile, settings.tokenDays),
      feed_(settings.cardServers, [this](const QString &node) { return knownNode(node); }) {
  // A static library's resources are not registered by themselves; without this the pages and
  // their texts could not be opened.
  initPages();
}

// Answers from a cached list and reads the stations again when the node is not in it, at most once
// a minute. A newly added sub-station may thus be refused for up to a minute, and a stream of
// unknown nodes does not become a stream of queries.
bool WebCore::knownNode(const QString &node) {
  if (knownNodes_.contains(node)) return true;
  if (nodesRead_.isValid() && nodesRead_.elapsed() < 60000) return false;
  // Started before the query, so a failing database is not asked again for a minute either.
  nodesRead_.start();
  try {
    const QJsonArray stations = StationList(db_);
    // Cleared after the query has succeeded: if it throws, the nodes known so far stay valid.
    knownNodes_.clear();
    for (const QJsonValue &v : stations) knownNodes_.insert(v[QStringLiteral("node")].toString().trimmed());
  } catch (const std::exception &) {
    return false;  // the database away: no event is taken on trust
  }
  return knownNodes_.contains(node);
}

WebResponse WebCore::handle(const WebRequest &r) { return answer(r, false); }

db::DbSettings WebCore::databaseSettings() const { return db_.settingsForAnother(); }

WebResponse WebCore::handleDeferred(const WebRequest &r) { return answer(r, true); }

// The one way in for both kinds of call. Checks that need no database come first, and a request
// that fails one gets its error without reaching route. Whatever the outcome, the security headers
// are added once and a HEAD answer loses its body but keeps its length.
WebResponse WebCore::answer(const WebRequest &r, bool deferred) {
  WebResponse w;
  if (r.malformed || queryHasControl(r.query)) w = ErrorResponse(400, QStringLiteral("Virheellinen pyyntö."));
  else if (r.body.size() > settings_.maxRequestBytes) w = ErrorResponse(413, QStringLiteral("Pyyntö on liian suuri."));
  else if (!hostAllowed(r.header("host"))) w = ErrorResponse(421, QStringLiteral("Tuntematon palvelimen nimi."));
  else if (r.path.contains(QLatin1String("..")) || !r.path.startsWith(QLatin1Char('/')))
    w = ErrorResponse(400, QStringLiteral("Virheellinen polku."));
  else if (r.method != "GET" && r.method != "HEAD" && r.method != "POST")
    w = ErrorResponse(405, QStringLiteral("Menetelmä ei ole sallittu."));
  else {
    try {
      w = route(r);
      if (w.build) {
        // The headers and HEAD's rule go to the answer the build makes.
        auto build = std::move(w.build);
        // Headers and method are copied now because the build may run later in another thread,
        // when the request is gone and the core must not be touched.
        const auto headers = securityHeaders();
        const bool head = r.method == "HEAD";
        w.build = [build = std::move(build), headers, head](db::Database &db) {
          WebResponse made;
          try {
            made = build(db);
          } catch (const db::DbError &) {
            // A build can run outside the try block around it, so it has to turn a database error
            // into an answer itself.
            made = ErrorResponse(503, QStringLiteral("Tietokanta ei vastaa."));
          }
          made.headers.append(headers);
          if (head) {
            // The length is noted before the body is cleared, so that HEAD can report what GET
            // would have sent.
            made.headLength = made.body.size();
            made.body.clear();
          }
          return made;
        };
        // The caller gets the answer with its build still to be run, on a database connection of
        // its own.
        if (deferred) return w;
        WebResponse made = w.build(db_);
        // Returned from here, not through the end of the function, where the headers would be
        // added a second time.
        return made;
      }
    } catch (const db::DbError &e) {
      emit logLine(QStringLiteral("Tietokantavirhe: ") + e.text());
      try {
        // This request is answered with 503 in any case; the new connection is for the next one.
        // If it fails too, the next database error brings another try.
        db_.reconnect();
      } catch (const db::DbError &) {
      }
      w = ErrorResponse(503, QStringLiteral("Tietokanta ei vastaa."));
    }
  }
  addSecurityHeaders(w);
  if (r.method == "HEAD") {
    w.headLength = w.body.size();
    w.body.clear();
  }
  return w;
}

QList<QPair<QByteArray, QByteArray>> WebCore::securityHeaders() const {
  QList<QPair<QByteArray, QByteArray>> h{
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
      {"X-Frame-Options", "DENY"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"}};
  // Sent over TLS alone, as browsers ignore this header on plain HTTP. The age is 365 days: 365
  // times 86400 is 31536000 seconds.
  if (settings_.tls()) h.append(qMakePair(QByteArray("Strict-Transport-Security"), QByteArray("max-age=31536000")));
  return h;
}

void WebCore::addSecurityHeaders(WebResponse &w) const { w.headers.append(securityHeaders()); }

// The name the browser used for this server: an address, localhost or a
// configured name. Any other name may be one an attacker's DNS points here.
bool WebCore::hostAllowed(const QByteArray &hostHeader) const {
  if (hostHeader.isEmpty()) return true;  // HTTP/1.0 scripts; a browser always names the host
  // Parsed as a URL to get rid of the port and of the brackets of an IPv6 address: "[::1]:8080"
  // gives the host "::1", which QHostAddress accepts.
  const QUrl url(QStringLiteral("http://") + QString::fromLatin1(hostHeader));
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString host = url.host().toLower();
  return !QHostAddress(host).isNull() || host == QLatin1String("localhost") || settings_.hostNames.contains(host);
}

// A request that changes something must come from our own pages: a browser
// names the page's origin, which must be this host.
bool WebCore::originAllowed(const WebRequest &r) const {
  if (r.header("sec-fetch-site") == "cross-site") return false;
  const QByteArray origin = r.header("origin");
  if (origin.isEmpty()) return true;  // scripts and older browsers
  const QUrl url(QString::fromLatin1(origin));
  const QString host = QString::fromLatin1(r.header("host"));
  const QLatin1String scheme = settings_.tls() ? QLatin1String("https") : QLatin1String("http");
  return url.isValid() && url.scheme() == scheme &&
         (url.host() + (url.port() > 0 ? QLatin1Char(':') + QString::number(url.port()) : QString())) == host;
}

// Reads the user's row and compares the binding with one made from the password field as it is
// now, so a changed password no longer matches. On a mismatch or a missing row it also ends the
// user's sessions and token, so this is no mere look-up. An exception from the query leaves before
// that, and a database failure therefore logs nobody out.
std::optional<db::Row> WebCore::currentUser(const QString &userId, const QString &binding) {
  std::optional<db::Row> row = db::findUser(db_, userId);
  if (row && row->text(QStringLiteral("Tunnus")).compare(userId, Qt::CaseInsensitive) == 0 &&
      UserBinding(row->text(QStringLiteral("Salasana"))) == binding)
    return row;
  endUser(userId);
  return std::nullopt;
}

// Sessions are closed and the token revoked before the signals go out, so a listener does not meet
// a half-ended user. The log line is written when there were sessions to close, which keeps
// repeated calls for the same user quiet.
void WebCore::endUser(const QString &userId) {
  const QStringList closed = sessions_.closeUser(userId);
  tokens_.revoke(userId);
  for (const QString &id : closed) emit sessionEnded(id);
  if (!closed.isEmpty()) emit logLine(QStringLiteral("Käyttäjä poistettu tai muutettu, istunnot päätetty: ") + userId);
}

std::optional<Session> WebCore::liveSession(const QString &id) {
  std::optional<Session> s = sessions_.use(id);
  if (!s) return std::nullopt;
  // The user's rights as they stand now: a user removed or demoted loses them at once.
  const std::optional<db::Row> row = currentUser(s->userId, s->binding);
  if (!row) return std::nullopt;
  // The fresh name and rights go both into the copy returned and, through refresh, into the stored
  // session; the binding and the form token stay as they were at login.
  s->userName = row->text(QStringLiteral("Nimi")).left(50);
  s->admin = row->toBool(QStringLiteral("Admin"));
  sessions_.refresh(id, s->userName, s->admin);
  return s;
}

// For asking about a session without using it: it peeks, but checks the user's row as liveSession
// does, and ends the user's sessions in the same cases.
bool WebCore::sessionOpen(const QString &id) {
  const std::optional<Session> s = sessions_.peek(id);
  return s && currentUser(s->userId, s->binding);
}

// Finds who is asking, from a bearer token or else the session cookie. A request with a bearer
// token stands or falls by it; the cookie is not tried after a bad one. The empty session id in
// the result marks a token caller, which routeApi relies on to keep tokens read-only.
std::optional<WebCore::Caller> WebCore::caller(const WebRequest &r) {
  const QByteArray auth = r.header("authorization");
  if (auth.startsWith("Bearer ")) {
    const auto owner = tokens_.ownerOf(QString::fromLatin1(auth.mid(7).trimmed()));
    if (!owner) return std::nullopt;
    const std::optional<db::Row> row = currentUser(owner->userId, owner->binding);
    if (!row) return std::nullopt;
    // Made for this one request and not entered in the session table, so there is nothing to close
    // afterwards.
    Session s{row->text(QStringLiteral("Tunnus")),
              row->text(QStringLiteral("Nimi")),
              row->toBool(QStringLiteral("Admin")),
              QString(),
              Clock::now(),
              owner->binding};
    return Caller{s, QString()};
  }
  const QString id = r.cookie(kCookie);
  if (id.isEmpty()) return std::nullopt;
  std::optional<Session> s = liveSession(id);
  if (!s) return std::nullopt;
  return Caller{*s, id};
}

std::optional<std::pair<QString, Session>> WebCore::sessionForSocket(const QString &cookieHeader, const QString &origin,
                                                                     const QString &host) {
  // The three headers are put into a request so that a WebSocket goes through the same cookie,
  // origin and host checks as a page. The difference is that a missing origin is refused here,
  // while originAllowed lets it pass.
  WebRequest r;
  r.headers.insert("cookie", cookieHeader.toLatin1());
  r.headers.insert("origin", origin.toLatin1());
  r.headers.insert("host", host.toLatin1());
  if (origin.isEmpty() || !originAllowed(r) || !hostAllowed(r.header("host")))
    return std::nullopt;  // a browser always names it
  const QString id = r.cookie(kCookie);
  if (id.isEmpty()) return std::nullopt;
  std::optional<Session> s = liveSession(id);
  if (!s) return std::nullopt;
  return std::make_pair(id, *s);
}

// The prefixes are tried before the table of pages. Files under /static/ need no session, because
// the login page must be able to load its own script and style.
WebResponse WebCore::route(const WebRequest &r) {
  if (r.path.startsWith(kApi)) return routeApi(r, r.path.mid(kApi.size()));
  if (r.path.startsWith(QLatin1String("/static/"))) {
    if (isStateChanging(r.method)) return ErrorResponse(405, QStringLiteral("Menetelmä ei ole sallittu."));
    // Eight is the length of "/static/", so what is left is the bare file name.
    return staticFile(r.path.mid(8));
  }
  const auto it = pages().find(r.path);
  if (it == pages().end()) return ErrorResponse(404, QStringLiteral("Sivua ei ole."));
  if (isStateChanging(r.method)) return ErrorResponse(405, QStringLiteral("Menetelmä ei ole sallittu."));
  return page(r, it.value());
}

WebResponse WebCore::page(const WebRequest &r, const QString &name) {
  const bool loginPage = name == QLatin1String("login.html");
  const std::optional<Caller> c = caller(r);
  // The two redirects exclude each other, as both depend on the same caller: without one the way
  // leads to the login, with one away from it, and never round in a circle.
  if (!loginPage && !c) return redirect(QStringLiteral("/login"));
  if (loginPage && c) return redirect(QStringLiteral("/live"));
  return staticFile(name);
}

WebResponse WebCore::staticFile(const QString &name) {
  // Only plain names of the program's own resources.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
    return ErrorResponse(404, QStringLiteral("Tiedostoa ei ole."));
  // The name is looked up in the compiled-in resources, not on the disk. The pages, the files
  // under /static/ and the interface description all come through here.
  QFile f(QStringLiteral(":/web/") + name);
  if (!f.open(QIODevice::ReadOnly)) return ErrorResponse(404, QStringLiteral("Tiedostoa ei ole."));
  WebResponse w;
  w.contentType = contentTypeOf(name);
  w.body = f.readAll();
  return w;
}

// Works as a series of gates: unknown address 404, wrong method 405, foreign origin 403, then the
// three addresses open to anyone, then 401 without a caller. A new address must be added to one of
// the two lists, and it needs a branch below, or it falls through to the last return of its
// method.
WebResponse WebCore::routeApi(const WebRequest &r, const QString &rest) {
  static const QStringList posts{QStringLiteral("login"), QStringLiteral("logout"), QStringLiteral("token"),
                                 QStringLiteral("token/revoke")};
  static const QStringList gets{QStringLiteral("session"),       QStringLiteral("openapi.json"),
                                QStringLiteral("cards"),         QStringLiteral("customers"),
                                QStringLiteral("today"),         QStringLiteral("health"),
                                QStringLiteral("door"),          QStringLiteral("reports/visits"),
                                QStringLiteral("reports/cards"), QStringLiteral("texts")};
  const bool post = r.method == "POST";
  if (!posts.contains(rest) && !gets.contains(rest)) return ErrorResponse(404, QStringLiteral("Tuntematon osoite."));
  // Catches both mistakes in one test: a GET or HEAD to an address that changes something, and a
  // POST to one that reads.
  if (post != posts.contains(rest)) return ErrorResponse(405, QStringLiteral("Menetelmä ei ole sallittu."));
  // Comes before the login branch, since a login has no session yet and so no form token to check.
  if (post && !originAllowed(r)) return ErrorResponse(403, QStringLiteral("Pyyntö toiselta sivustolta."));
  if (rest == QLatin1String("login")) return login(r);
  if (rest == QLatin1String("openapi.json")) return staticFile(QStringLiteral("openapi.json"));
  if (rest == QLatin1String("texts")) return pageTexts(r);  // the login page needs them too

  const std::optional<Caller> c = caller(r);
  if (!c) return ErrorResponse(401, QStringLiteral("Kirjaudu sisään."));
  if (post) {
    // Only a browser's session changes anything, and only with the page's token.
    if (c->sessionId.isEmpty()) return ErrorResponse(403, QStringLiteral("Rajapinta on vain luettavissa."));
    // The browser sends the cookie by itself, but this header must be set by a script that has
    // read the token from the login or session answer.
    if (r.header("x-csrf-token") != c->session.csrf.toLatin1())
      return ErrorResponse(403, QStringLiteral("Lomakkeen tunniste puuttuu tai on väärä."));
    if (rest == QLatin1String("logout")) return logout(r, *c);
    if (rest == QLatin1String("token/revoke")) {
      tokens_.revoke(c->session.userId);
      emit logLine(QStringLiteral("Rajapinta-avain poistettu: ") + c->session.userId);
      return JsonResponse(200, QJsonObject{{QStringLiteral("revoked"), true}});
    }
    // With logout and revoke dealt with, "token" is the one POST address left.
    return issueToken(*c);
  }
  if (rest == QLatin1String("session"))
    return JsonResponse(200, QJsonObject{{QStringLiteral("user"), c->session.userId},
                                         {QStringLiteral("name"), c->session.userName},
                                         {QStringLiteral("admin"), c->session.admin},
                                         {QStringLiteral("csrf"), c->session.csrf}});
  if (rest == QLatin1String("cards")) {
    const QString number = r.query.queryItemValue(QStringLiteral("number"), QUrl::FullyDecoded);
    if (number.trimmed().isEmpty() || number.size() > 40) return ErrorResponse(400, QStringLiteral("Anna kortin numero."));
    const auto card = LookUpCard(db_, number, settings_.cardNumbers, Clock::today());
    return card ? JsonResponse(200, *card) : ErrorResponse(404, QStringLiteral("Korttia ei löydy."));
  }
  if (rest == QLatin1String("customers")) {
    const QString number = r.query.queryItemValue(QStringLiteral("number"), QUrl::FullyDecoded);
    const QString name = r.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    // A usable number wins over a name. An empty number or one over 15 characters does not end the
    // request: the name is tried next, and 400 follows when that will not do either.
    if (!number.trimmed().isEmpty() && number.size() <= 15) {
      const auto customer = LookUpCustomer(db_, number, Clock::today());
      return customer ? JsonResponse(200, *customer) : ErrorResponse(404, QStringLiteral("Asiakasta ei löydy."));
    }
    if (!name.trimmed().isEmpty() && name.size() <= 35)
      return JsonResponse(200, QJsonObject{{QStringLiteral("customers"), FindCustomers(db_, name)}});
    return ErrorResponse(400, QStringLiteral("Anna asiakasnumero tai nimen alku."));
  }
  if (rest == QLatin1String("today")) {
    const QString dayText = r.query.queryItemValue(QStringLiteral("day"));
    // No day means today, while a day that cannot be read is an error; parseDay gives nullopt for
    // both, so the empty text is sorted out first.
    const std::optional<QDate> day = dayText.isEmpty() ? std::optional<QDate>(Clock::today()) : parseDay(dayText);
    if (!day) return ErrorResponse(400, QStringLiteral("Virheellinen päivämäärä: ") + dayText);
    QJsonObject out = DayVisits(db_, *day);
    QJsonArray refusals;
    // The visits come from the database but the refusals from the feed's memory, so the refusals
    // of a day before the program's start are missing even when its visits are there.
    const auto counts = feed_.refusalsOn(*day);
    for (auto it = counts.begin(); it != counts.end(); ++it)
      refusals.append(QJsonObject{{QStringLiteral("reason"), it.key()}, {QStringLiteral("count"), it.value()}});
    out.insert(QStringLiteral("refusals"), refusals);
    return JsonResponse(200, out);
  }
  if (rest == QLatin1String("health")) return JsonResponse(200, health());
  if (rest == QLatin1String("door")) return JsonResponse(200, feed_.snapshot());
  // The two reports are what remains of the list of reading addresses.
  return report(r, *c, rest == QLatin1String("reports/cards"));
}

WebResponse WebCore::pageTexts(const WebRequest &r) {
  const QString page = r.query.queryItemValue(QStringLiteral("page"));
  // Asked of the catalogue first, so an unknown page name does not reach the translation table,
  // where missing keys are added as rows.
  if (PageTextKeys(page).isEmpty()) return ErrorResponse(404, QStringLiteral("Sivua ei ole."));
  const PageTextsResult texts = PageTexts(db_, settings_.language, page);
  // Anyone may ask, so a table that keeps failing is logged once a minute,
  // not once a request.
  if (!texts.error.isEmpty() && (!textsFailureLogged_.isValid() || textsFailureLogged_.hasExpired(60000))) {
    textsFailureLogged_.start();
    emit logLine(QStringLiteral("Käännöksiä ei voitu lukea tai lisätä: ") + texts.error.simplified());
  }
  return JsonResponse(200, texts.json);
}

// Goes from the cheapest check to the dearest: the form of the request, the limiter, the password.
// After a success it ends the browser's earlier session, stores the login time and opens the new
// session, whose id travels in the cookie and whose form token travels in the answer's body.
WebResponse WebCore::login(const WebRequest &r) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return ErrorResponse(400, QStringLiteral("Virheellinen kirjautuminen."));
  const QString id = doc[QStringLiteral("user")].toString().trimmed().left(30);
  const QString password = doc[QStringLiteral("password")].toString();
  if (id.isEmpty() || password.isEmpty()) return ErrorResponse(400, QStringLiteral("Anna tunnus ja salasana."));
  // The check of the query in answer does not see the body, so the user id is checked here.
  if (hasControl(id)) return ErrorResponse(400, QStringLiteral("Virheellinen tunnus."));
  // Asked before the password is looked at: during a lock even the right password is turned away,
  // and the attempt is not counted as another failure.
  if (const int wait = limiter_.waitSeconds(id, r.peer); wait > 0) {
    emit logLine(QStringLiteral("Kirjautuminen estetty (liian monta yritystä): ") + id + QStringLiteral(" / ") + r.peer);
    WebResponse w = ErrorResponse(429, QStringLiteral("Liian monta väärää salasanaa. Yritä myöhemmin uudelleen."));
    w.addHeader("Retry-After", QByteArray::number(wait));
    return w;
  }
  std::optional<db::Row> row = db::checkLogin(db_, id, password, legacyPhrase_);
  if (!row) {
    limiter_.failed(id, r.peer);
    emit logLine(QStringLiteral("Väärä tunnus tai salasana: ") + id + QStringLiteral(" / ") + r.peer);
    return ErrorResponse(401, QStringLiteral("Väärä tunnus tai salasana."));
  }
  limiter_.succeeded(id, r.peer);
  // A new login at this browser ends the one before.
  const QString previous = r.cookie(kCookie);
  // A cookie may name a session that is long gone; the signal is sent for one that was still open.
  if (!previous.isEmpty() && sessions_.peek(previous)) {
    sessions_.close(previous);
    emit sessionEnded(previous);
  }
  const QDateTime now = Clock::now();
  row->set(QStringLiteral("LoginPvm"), now.date()).set(QStringLiteral("LoginAika"), now.time());
  // Saved before the session is opened, so a database error here leaves no session behind that the
  // browser was not told about.
  db::Table(db_, QStringLiteral("KAYTTAJA")).post(*row);
  const QString user = row->text(QStringLiteral("Tunnus"));
  // The binding is made from the password field of the user's row; currentUser makes it anew at
  // later requests and compares the two.
  const QString sessionId = sessions_.open(user, row->text(QStringLiteral("Nimi")).left(50),
                                           row->toBool(QStringLiteral("Admin")),
                                           UserBinding(row->text(QStringLiteral("Salasana"))));
  // Read without a test because the session was opened just above.
  const Session s = *sessions_.use(sessionId);
  emit logLine(QStringLiteral("Kirjautui: ") + user + QStringLiteral(" / ") + r.peer);
  WebResponse w = JsonResponse(200, QJsonObject{{QStringLiteral("user"), s.userId},
                                                {QStringLiteral("name"), s.userName},
                                                {QStringLiteral("admin"), s.admin},
                                                {QStringLiteral("csrf"), s.csrf}});
  // HttpOnly keeps the id from scripts, so the page gets its form token in the body instead.
  // Without an age the cookie lasts until the browser ends its own session.
  QByteArray cookie = kCookie.toLatin1() + '=' + sessionId.toLatin1() + "; Path=/; HttpOnly; SameSite=Strict";
  // A browser does not send a Secure cookie over plain HTTP, so setting it without TLS would make
  // the login fail without a word.
  if (settings_.tls()) cookie += "; Secure";
  w.addHeader("Set-Cookie", cookie);
  return w;
}

WebResponse WebCore::logout(const WebRequest &, const Caller &c) {
  // Closed before the signal, so that a listener asking sessionOpen is told no.
  sessions_.close(c.sessionId);
  emit sessionEnded(c.sessionId);
  WebResponse w = JsonResponse(200, QJsonObject{{QStringLiteral("loggedOut"), true}});
  // A browser drops a cookie when one of the same name and path arrives with age zero; the path
  // must therefore stay as in login.
  QByteArray cookie = kCookie.toLatin1() + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
  if (settings_.tls()) cookie += "; Secure";
  w.addHeader("Set-Cookie", cookie);
  return w;
}

// The token is tied to the session's binding, so a change of password ends it as it ends the
// sessions. An empty text from issue means that it could not be stored, and the client then gets
// 500 and no token.
WebResponse WebCore::issueToken(const Caller &c) {
  const QString token = tokens_.issue(c.session.userId, c.session.binding);
  if (token.isEmpty()) return ErrorResponse(500, QStringLiteral("Avainta ei voitu tallentaa."));
  emit logLine(QStringLiteral("Uusi rajapinta-avain: ") + c.session.userId);
  return JsonResponse(200, QJsonObject{{QStringLiteral("token"), token}});
}

// Checks everything about the request here and returns a build that does the reading and writing.
// Errors in the choice, the dates or the rights are thus answered without building the report; too
// many rows can be found just by the build.
WebResponse WebCore::report(const WebRequest &r, const Caller &c, bool cards) {
  const QString mode = r.query.queryItemValue(QStringLiteral("mode"));
  const QString formatName = r.query.queryItemValue(QStringLiteral("format"));
  std::optional<reports::Format> format;
  // No format and "json" both leave the format unset, which below means the answer for the page
  // itself.
  if (!formatName.isEmpty() && formatName != QLatin1String("json")) {
    format = reports::FormatFromName(formatName);
    if (!format || *format == reports::Format::Text)
      return ErrorResponse(400, QStringLiteral("Tuntematon muoto: ") + formatName);
  }
  // What to read, decided here; read and written by `make`, which touches
  // nothing of the core (it runs in a worker thread with its own connection).
  std::function<reports::Report(db::Database &)> read;
  // A report that streams: its CSV file is written as the rows come, without the rows held.
  std::function<void(db::Database &, reports::ReportSink &)> stream;
  QString fileName;
  if (cards) {
    reports::CardReportCriteria criteria;
    if (mode == QLatin1String("valid")) criteria.mode = reports::CardReportMode::Valid;
    else if (mode == QLatin1String("expired")) criteria.mode = reports::CardReportMode::Expired;
    else return ErrorResponse(400, QStringLiteral("Tuntematon valinta: ") + mode);
    // The card report names every holder.
    if (!c.session.admin) return ErrorResponse(403, QStringLiteral("Vain pääkäyttäjä näkee asiakastiedot."));
    // Fixed now and captured, so a report that waits past midnight is still of the day it was
    // asked for.
    const QDate today = Clock::today();
    read = [criteria, today](db::Database &db) { return reports::BuildCardReport(db, criteria, today); };
    fileName = QStringLiteral("kortit_") + mode;
  } else {
    reports::VisitCriteria criteria;
    if (mode == QLatin1String("days")) criteria.mode = reports::VisitMode::PerDay;
    else if (mode == QLatin1String("customers")) criteria.mode = reports::VisitMode::PerCustomer;
    else if (mode == QLatin1String("events")) criteria.mode = reports::VisitMode::AllEvents;
    else return ErrorResponse(400, QStringLiteral("Tuntematon valinta: ") + mode);
    const auto from = parseDay(r.query.queryItemValue(QStringLiteral("from")));
    const auto to = parseDay(r.query.queryItemValue(QStringLiteral("to")));
    // Equal dates are a period of one day. The limit below counts both ends: with 31 days allowed,
    // 1 to 31 January differ by 30 and pass, while 1 January to 1 February differ by 31 and are
    // refused.
    if (!from || !to || *to < *from) return ErrorResponse(400, QStringLiteral("Anna aikaväli (alku ja loppu)."));
    // A long period would hold the whole program while it is read.
    if (from->daysTo(*to) >= settings_.reportDays)
      return ErrorResponse(
          422, QStringLiteral("Aikaväli on liian pitkä: enintään %1 päivää kerralla.").arg(settings_.reportDays));
    // Per customer and every event name the customers; counts per day do not.
    if (criteria.mode != reports::VisitMode::PerDay && !c.session.admin)
      return ErrorResponse(403, QStringLiteral("Vain pääkäyttäjä näkee asiakastiedot."));
    criteria.from = *from;
    criteria.to = *to;
    reports::VisitReportOptions options;
    options.cards = settings_.cardNumbers;
    read = [criteria, options](db::Database &db) { return reports::BuildVisitReport(db, criteria, options); };
    // Set for the visit reports alone; a card report in CSV is read whole and then written.
    stream = [criteria, options](db::Database &db, reports::ReportSink &sink) {
      reports::StreamVisitReport(db, criteria, options, sink);
    };
    fileName = QStringLiteral("kaynnit_%1_%2_%3").arg(mode, from->toString(Qt::ISODate), to->toString(Qt::ISODate));
  }
  // Copied like the other captured values, since the settings belong to the core and the build may
  // run in another thread.
  const int maxRows = settings_.reportRows;
  WebResponse deferred;
  deferred.build = [read, stream, format, formatName, fileName, maxRows](db::Database &db) -> WebResponse {
    // Leaves before the row limit below, which thus does not apply to a streamed CSV file.
    if (stream && format == reports::Format::Csv) return Attachment(streamedCsv(db, stream), *format, formatName, fileName);
    const reports::Report rep = read(db);
    // Shown in the page or set as PDF pages, a very long report would take the
    // program's memory and time from everyone; the CSV and XLSX files take it.
    const bool shown = !format || *format == reports::Format::Pdf;
    // Exactly the allowed number of rows still passes.
    if (shown && rep.rows.size() > maxRows)
      return ErrorResponse(422, QStringLiteral("Raportissa on %1 riviä, näytettävissä ja PDF:nä enintään %2. "
                                               "Rajaa aikaväliä tai lataa CSV tai XLSX.")
                                    .arg(rep.rows.size())
                                    .arg(maxRows));
    if (!format) return JsonResponse(200, reportJson(rep));
    QString error;
    const std::optional<QByteArray> bytes = reportFile(rep, *format, &error);
    if (!bytes) return ErrorResponse(500, QStringLiteral("Raporttia ei voitu tehdä: ") + error);
    return Attachment(*bytes, *format, formatName, fileName);
  };
  return deferred;
}

// Joins the stations in the database with the nodes the feed has heard, so a door shows even if it
// is in one of the two. The map sorts the nodes, and the first place listed for a node is the one
// shown.
QJsonObject WebCore::health() {
  const QDateTime now = Clock::now();
  QMap<QString, QString> places;  // node -> first place
  for (const QJsonValue v : StationList(db_)) {
    const QString node = v[QStringLiteral("node")].toString();
    if (!places.contains(node)) places.insert(node, v[QStringLiteral("place")].toString());
  }
  for (const QString &n : feed_.nodes())
    if (!places.contains(n)) places.insert(n, QString());
  QJsonArray nodes;
  for (auto it = places.begin(); it != places.end(); ++it) {
    // A station not heard since the start comes back with no time and zero counts; its time is
    // sent as an empty string.
    const DoorFeed::NodeHealth h = feed_.health(it.key(), now);
    bool down = false;
    for (auto line = feed_.lines().begin(); line != feed_.lines().end(); ++line) {
      const QString serverNo = line.key().mid(7);  // "Tessera" + number
      // A node starts with its server's number: the line "Tessera3" gives "3" and marks the nodes
      // that begin with 3. A name without a number must be left out, because each node starts with
      // the empty string and would be marked as down.
      if (line->down && !serverNo.isEmpty() && it.key().startsWith(serverNo)) down = true;
    }
    nodes.append(
        QJsonObject{{QStringLiteral("node"), it.key()},
                    {QStringLiteral("place"), it.value()},
                    {QStringLiteral("lastHeard"), h.lastHeard.isValid() ? h.lastHeard.toString(Qt::ISODate) : QString()},
                    {QStringLiteral("answersLastHour"), h.answers},
                    {QStringLiteral("refusalsLastHour"), h.refusals},
                    {QStringLiteral("lineDown"), down}});
  }
  // The lines are also sent by themselves, so a server whose line is down shows even when no node
  // belongs to it.
  QJsonArray lines;
  for (auto it = feed_.lines().begin(); it != feed_.lines().end(); ++it)
    lines.append(QJsonObject{{QStringLiteral("server"), it.key()},
                             {QStringLiteral("down"), it->down},
                             {QStringLiteral("text"), it->text},
                             {QStringLiteral("since"), it->since.toString(Qt::ISODate)}});
  return QJsonObject{{QStringLiteral("nodes"), nodes}, {QStringLiteral("lines"), lines}};
}

}  // namespace porvali::web
