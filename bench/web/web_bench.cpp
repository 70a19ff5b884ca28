// The web program Portivo from outside, on a large database: card look-ups and
// the day's view over HTTP, and door events through the bus to many live views.
//   porvali_web_bench [--cards N] [--visits M] [--lookups K] [--clients C] [--rate R] [--seconds S] [--engine sqlite|pg]
// Nuntio and Portivo run as their own processes (beside this program in the
// build's bin folder); the figures are what a browser would wait. With
// --engine pg the database is a scratch one on the PostgreSQL server of
// PGHOST/PGPORT (role from PGUSER/PGPASSWORD), dropped afterwards.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "benchsupport.h"
#include "busmessage.h"
#include "database.h"
#include "generate.h"
#include "ini.h"
#include "msgclient.h"
#include "users.h"
#include "wirecodec.h"

using namespace porvali;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a large database in a temporary home, runs Nuntio and Portivo on it as separate
// processes, and measures what a client of Portivo waits for. The settings and the database must
// be ready before the programs start, and the login must come before the look-ups and live views,
// which need its session cookie. HTTP requests are timed one after another; then WebSockets are
// opened and door events sent over the bus. An event's number travels in its short number, so an
// arriving message finds its sending time in sentAt. All callbacks run on the main thread, inside
// waitFor() or a local event loop.
struct Options {
  int cards = 100000;
  qint64 visits = 2000000;
  int lookups = 2000;
  int days = 50;
  int clients = 200;
  int rate = 20;
  int seconds = 10;
  bool pg = false;
};

// Polls the condition and runs Qt's event handlers between the polls, so the socket and bus
// callbacks the condition depends on can happen. A plain sleep in its place would leave them
// undelivered. A condition that is already true returns at once without handling events. The 1 ms
// sleep spares the processor but can add about that much to a measured delivery time.
bool waitFor(const std::function<bool()> &done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

// Tries a real connection, so true means that the program accepts clients, not merely that its
// process exists. The socket closes again on return.
bool listening(quint16 port) {
  QTcpSocket s;
  s.connectToHost(QStringLiteral("127.0.0.1"), port);
  return s.waitForConnected(200);
}

// Listening on port 0 makes the system choose a free port. The probe closes on return, which lets
// the program started later bind that port.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The processor time (user and system) a process has used, in seconds.
double cpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  // The fields after the program's name (which may hold blanks) in parentheses.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  // The list starts at the process state, the third field of the line, so user time (field 14) is
  // at index 11 and system time (field 15) at index 12. Both are clock ticks: 200 and 50 ticks at
  // 100 a second give 2.5 s.
  if (fields.size() < 13) return -1;
  return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Resident memory in kilobytes: a line "VmRSS:   51200 kB" gives 51200. The result is -1 when the
// process is gone or has no such line.
long rssKb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

// One request, waited for; the time in nanoseconds, or -1 when it failed.
qint64 timedGet(QNetworkAccessManager &net, const QUrl &url) {
  QElapsedTimer t;
  t.start();
  QNetworkReply *reply = net.get(QNetworkRequest(url));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  // Taken before the error check and the clean-up so that neither counts. The finished signal
  // comes after the whole body has arrived, so the time covers the full transfer.
  const qint64 ns = t.nsecsElapsed();
  const bool ok = reply->error() == QNetworkReply::NoError;
  reply->deleteLater();
  return ok ? ns : -1;
}

void printStats(const char *what, std::vector<qint64> ns) {
  // The samples are nanoseconds and the statistics microseconds, hence the division by 1000 for
  // printing: 1500 µs is shown as 1.50 ms.
  const bench::Stats s = bench::stats(std::move(ns));
  std::printf("%-34s mediaani %8.2f ms   p99 %8.2f ms\n", what, s.medianUs / 1000, s.p99Us / 1000);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  Options o;
  bench::readOptions(app.arguments().mid(1), [&](const QString &name, const QString &value) {
    if (name == QLatin1String("--cards")) o.cards = value.toInt();
    if (name == QLatin1String("--visits")) o.visits = value.toLongLong();
    if (name == QLatin1String("--lookups")) o.lookups = value.toInt();
    if (name == QLatin1String("--clients")) o.clients = value.toInt();
    if (name == QLatin1String("--rate")) o.rate = value.toInt();
    if (name == QLatin1String("--seconds")) o.seconds = value.toInt();
    if (name == QLatin1String("--engine")) o.pg = value == QLatin1String("pg");
  });
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir home;
  const quint16 busPort = freePort(), webPort = freePort();
  {
    // The block ends the life of this settings store and database object before the two programs
    // start on the same home.
    IniStore ini(home.filePath(QStringLiteral("Porvali.ini")));
    ini.writeString("MessageSrv", "Use", "YES");
    ini.writeString("MessageSrv", "ServerAddress", "127.0.0.1");
    ini.writeString("MessageSrv", "ServerPort", QString::number(busPort));
    ini.writeString("MessageSrv", "Port", QString::number(busPort));
    ini.writeString("Web", "Port", QString::number(webPort));
    // Every live view comes from this one address.
    ini.writeString("Web", "AddressConnections", QString::number(o.clients + 16));
    // With 200 clients the limits are 216 for one address and 264 in all. The margins leave room
    // for the HTTP connections of this program, which come from the same address.
    ini.writeString("Web", "MaxConnections", QString::number(o.clients + 64));
    if (o.pg) {
      ini.writeString("DataBase", "Engine", "TCPIP");
      ini.writeString("DataBase", "ServerAddress", qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1")));
      ini.writeString("DataBase", "Port", qEnvironmentVariable("PGPORT", QStringLiteral("5432")));
      // The process number in the name keeps simultaneous runs on one server in databases of their
      // own.
      ini.writeString("DataBase", "Alias", QStringLiteral("porvali_webbench_%1").arg(QCoreApplication::applicationPid()));
    }
    db::Database db(db::DbSettings::fromIni(ini, home.path()));
    std::printf("tietokanta: %s\n", o.pg ? "PostgreSQL" : "SQLite");
    db.create();
    db.createSchema();
    std::printf("luodaan %d korttia ja %lld käyntiä...\n", o.cards, o.visits);
    std::fflush(stdout);
    const db::BulkResult r = db::generateBulk(db, o.cards, o.visits, QDate::currentDate());
    std::printf("generate: %lld riviä %.1f s\n", r.rows, r.seconds);
    // Refreshes the query planner's statistics after the bulk load, so that queries are planned
    // for the real table sizes.
    db.executeDirect(QStringLiteral("ANALYZE"));
    // The login request below signs in with this account; the name and password must be the same
    // in both places.
    db::saveUser(db, QStringLiteral("mittari"), QString(), QStringLiteral("mittari1"), true);
    // The door the events come from: Portivo takes events only for the sub-stations it knows.
    db.execute(QStringLiteral("INSERT INTO NODE (Node, Paikka) VALUES ('01A', 'KUNTO')"));
  }

  QProcess nuntio, portivo;
  for (QProcess *p : {&nuntio, &portivo}) p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The bus server goes first, and Portivo is started once the bus port answers.
  nuntio.start(bin + QStringLiteral("/Nuntio"), {"--headless", "--home", home.path()});
  if (!waitFor([&] { return listening(busPort); }, 10000)) return std::puts("Nuntio ei käynnisty"), 1;
  portivo.start(bin + QStringLiteral("/Portivo"), {"--headless", "--home", home.path()});
  if (!waitFor([&] { return listening(webPort); }, 10000)) return std::puts("Portivo ei käynnisty"), 1;
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(webPort);

  // Log in; the cookie jar keeps the session.
  QNetworkAccessManager net;
  {
    QNetworkRequest login(QUrl(base + QStringLiteral("/api/v1/login")));
    login.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = net.post(login, R"({"user":"mittari","password":"mittari1"})");
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply->error() != QNetworkReply::NoError) return std::puts("kirjautuminen ei onnistu"), 1;
  }
  // QWebSocket does not share the access manager's cookie jar, so the session cookie is picked out
  // here and put into the upgrade requests by hand.
  const QString cookie = [&] {
    for (const QNetworkCookie &c : net.cookieJar()->cookiesForUrl(QUrl(base)))
      if (c.name() == "portivo_session") return QString::fromLatin1("portivo_session=" + c.value());
    return QString();
  }();

  // A fixed seed asks for the same cards in the same order on runs with the same options, which
  // keeps the figures comparable.
  QRandomGenerator rnd(42);
  std::vector<qint64> lookups, days;
  int failed = 0;
  for (int i = 0; i < 50; ++i) timedGet(net, QUrl(base + "/api/v1/cards?number=5000/0001"));  // warm-up
  for (int i = 0; i < o.lookups; ++i) {
    // The index runs from 0 to cards - 1 and is split at ten thousand: 23456 becomes 5002/3456.
    const int card = int(rnd.bounded(o.cards));
    const QString number =
        QStringLiteral("%1/%2").arg(5000 + card / 10000, 4, 10, QLatin1Char('0')).arg(card % 10000, 4, 10, QLatin1Char('0'));
    const qint64 ns = timedGet(net, QUrl(base + "/api/v1/cards?number=" + number));
    // A failed request is counted but stays out of the times. The comma expression gives both
    // branches the type int.
    ns < 0 ? ++failed : (lookups.push_back(ns), 0);
  }
  for (int i = 0; i < o.days; ++i) {
    // Goes round today and the six days before it; with 50 requests today is asked for 8 times and
    // the other days 7 times.
    const QString day = QDate::currentDate().addDays(-(i % 7)).toString(Qt::ISODate);
    const qint64 ns = timedGet(net, QUrl(base + "/api/v1/today?day=" + day));
    ns < 0 ? ++failed : (days.push_back(ns), 0);
  }
  printStats("kortin haku /api/v1/cards", lookups);
  printStats("päivän näkymä /api/v1/today", days);
  if (failed) std::printf("epäonnistuneita pyyntöjä: %d\n", failed);

  // The live views: many WebSockets, door events through the bus at a steady rate.
  const long rssBefore = rssKb(portivo.processId());
  std::vector<std::unique_ptr<QWebSocket>> sockets;
  int open = 0;
  // One slot per event, indexed by the event's number: 20 a second for 10 seconds needs 200, and
  // one is spare.
  std::vector<Clock::time_point> sentAt(size_t(o.rate) * o.seconds + 1);
  std::vector<qint64> delivered;
  delivered.reserve(sentAt.size() * o.clients);
  for (int i = 0; i < o.clients; ++i) {
    // The argument is the Origin header, set to Portivo's own address as for a page loaded from
    // it.
    auto ws = std::make_unique<QWebSocket>(base);
    QObject::connect(ws.get(), &QWebSocket::connected, [&open] { ++open; });
    QObject::connect(ws.get(), &QWebSocket::textMessageReceived, [&](const QString &text) {
      const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
      if (m[QStringLiteral("type")].toString() != QLatin1String("event")) return;
      // Undoes the numbering of the sending loop: "B17" gives 17. The range check below keeps a
      // foreign number from reading outside sentAt.
      const size_t index = m[QStringLiteral("shortNumber")].toString().mid(1).toULongLong();
      if (index < sentAt.size())
        delivered.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sentAt[index]).count());
    });
    QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/live-feed").arg(webPort)));
    upgrade.setRawHeader("Cookie", cookie.toLatin1());
    ws->open(upgrade);
    sockets.push_back(std::move(ws));
  }
  // Missing connections do not end the run; the expected number of deliveries is counted from
  // those that opened.
  if (!waitFor([&] { return open == o.clients; }, 20000)) std::printf("vain %d/%d yhteyttä auki\n", open, o.clients);
  // The condition is never true, so this is a half-second pause that still handles events, before
  // memory is read.
  waitFor([] { return false; }, 500);
  const long rssOpen = rssKb(portivo.processId());

  const WireCodec codec(WireCodec::defaultPassPhrase());
  TMsgClient tessera(codec);
  tessera.Configure(QStringLiteral("Tessera01"), QStringLiteral("127.0.0.1"), busPort, true, 180);
  bool loggedIn = false;
  QObject::connect(&tessera, &TMsgClient::loggedIn, [&] { loggedIn = true; });
  tessera.Connect();
  if (!waitFor([&] { return loggedIn; }, 10000)) return std::puts("väylä ei vastaa"), 1;
  const int events = o.rate * o.seconds;
  QElapsedTimer run;
  // Due times count from this one start: at 20 a second event 3 is due at 3 * 1000 / 20 = 150 ms,
  // and a late event does not push the later ones back.
  run.start();
  for (int i = 0; i < events; ++i) {
    // Each event at its own moment of the steady rate.
    waitFor([&] { return run.elapsed() >= qint64(i) * 1000 / o.rate; }, 5000);
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    const QString data = QStringLiteral("Card^01A^0^1^Ok^B%1^Mittari Maija^KUNTO^Kuntosali^%2^").arg(i).arg(now);
    // Stamped before sending, so the slot is filled before a view can report the event and the
    // figure includes the sending itself.
    sentAt[size_t(i)] = Clock::now();
    tessera.Send(BuildMessage(QStringLiteral("Door"), QStringLiteral("Portivo01"), QStringLiteral("Tessera01"),
                              QStringLiteral("-"), QStringLiteral("0"), data));
  }
  // An event should reach each open view: 200 events to 200 views make 40000 deliveries. The wait
  // ends as soon as they are in, or after 10 s.
  const size_t expected = size_t(events) * size_t(open);
  waitFor([&] { return delivered.size() >= expected; }, 10000);
  const long rssAfter = rssKb(portivo.processId());
  std::printf("WebSocket-asiakkaita %d, tapahtumia %d (%d/s), toimitettu %zu/%zu\n", open, events, o.rate, delivered.size(),
              expected);
  if (!delivered.empty()) printStats("tapahtuma väylältä sivulle", delivered);
  std::printf("Portivon muisti: %ld kt ennen, %ld kt %d yhteydellä (%.1f kt/yhteys), %ld kt tapahtumien jälkeen\n",
              rssBefore, rssOpen, open, open ? double(rssOpen - rssBefore) / open : 0.0, rssAfter);

  // Read while Portivo still runs, since its /proc entry goes away with it. The figure covers its
  // whole life, start-up included.
  std::printf("Portivon suoritinaika: %.2f s\n", cpuSeconds(portivo.processId()));

  // The handlers refer to open, sentAt and delivered, which are declared after sockets and so
  // destroyed before it; the sockets are therefore closed here.
  sockets.clear();
  tessera.Close();
  for (QProcess *p : {&portivo, &nuntio}) {
    p->terminate();
    p->waitForFinished(5000);
  }
  if (o.pg) {
    const db::DbSettings s = db::DbSettings::fromIni(IniStore(home.filePath(QStringLiteral("Porvali.ini"))), home.path());
    db::DbSettings server = s;
    // PostgreSQL cannot drop the database a connection is using, so the drop goes through the
    // server's own "postgres" database, after both programs have been stopped.
    server.alias = QStringLiteral("postgres");
    db::Database::dropPgDatabase(server, s.pgDatabaseName());
  }
  return 0;
}
