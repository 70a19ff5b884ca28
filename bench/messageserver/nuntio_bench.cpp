// Routing speed of the message server against a plain line relay.
// Starts Nuntio (headless, own process) and a cipher-less relay (this program
// with --relay, own process), then for each: 10 senders to 10 receivers with a
// window of messages in flight, and the latency of one message at a time.
//   nuntio_bench [--messages N] [--samples N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "busmessage.h"
#include "msgclient.h"
#include "wirecodec.h"

using namespace porvali;

namespace {

constexpr int kPairs = 10;
constexpr int kWindow = 32;

bool waitUntil(const std::function<bool()> &done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// How a line is made and read: the bus codec, or plain text for the relay.
struct Wire {
  const WireCodec *codec = nullptr;  // null: plain relay "to|text"
  QByteArray line(const QString &to, const QString &from, const QString &data) const {
    if (!codec) return (to + '|' + data).toLatin1() + "\r\n";
    return codec->encode(BuildMessage("Crd", to, from, "-", "0", data)) + "\r\n";
  }
  QByteArray login(const QString &name) const {
    if (!codec) return ("@" + name).toLatin1() + "\r\n";
    return codec->encode(BuildMessage("Moi", "-", name, "-", "0", kLoginWord)) + "\r\n";
  }
  QString data(const QByteArray &raw) const {
    const QByteArray l = raw.trimmed();
    if (!codec) return QString::fromLatin1(l.mid(l.indexOf('|') + 1));
    return BusMessage::parse(codec->decode(l).value_or(QString())).dataAt(0);
  }
};

struct Client {
  QTcpSocket sock;
  qint64 received = 0;
  std::function<void(const QByteArray &)> onLine;
};

struct Result {
  double perSecond = 0, median = 0, p99 = 0;
};

Result measure(quint16 port, const Wire &wire, int monitors, int messages, int samples) {
  std::vector<std::unique_ptr<Client>> senders, receivers, watchers;
  auto open = [&](std::vector<std::unique_ptr<Client>> &set, const QString &name) {
    auto c = std::make_unique<Client>();
    Client *raw = c.get();
    QObject::connect(&raw->sock, &QTcpSocket::readyRead, [raw] {
      while (raw->sock.canReadLine()) {
        const QByteArray l = raw->sock.readLine();
        if (l.startsWith("Login:")) continue;
        ++raw->received;
        if (raw->onLine) raw->onLine(l);
      }
    });
    raw->sock.connectToHost(QHostAddress::LocalHost, port);
    raw->sock.waitForConnected(3000);
    raw->sock.write(wire.login(name));
    set.push_back(std::move(c));
  };
  for (int i = 0; i < kPairs; ++i) open(receivers, QStringLiteral("Recv%1").arg(i));
  for (int i = 0; i < monitors; ++i) open(watchers, QStringLiteral("Snoopra%1").arg(i));
  for (int i = 0; i < kPairs; ++i) open(senders, QStringLiteral("Send%1").arg(i));
  QCoreApplication::processEvents();
  waitUntil([] { return false; }, 300);  // logins settle

  // Throughput: each sender keeps kWindow messages in flight to its receiver.
  std::vector<QByteArray> lines;
  for (int i = 0; i < kPairs; ++i)
    lines.push_back(wire.line(QStringLiteral("Recv%1").arg(i), QStringLiteral("Send%1").arg(i), "0123456789ABCDEF"));
  const int perPair = messages / kPairs;
  std::vector<int> sent(kPairs, 0);
  for (int i = 0; i < kPairs; ++i) {
    receivers[i]->onLine = [&, i](const QByteArray &) {
      if (sent[i] < perPair) {
        senders[i]->sock.write(lines[i]);
        ++sent[i];
      }
    };
  }
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kPairs; ++i)
    for (int w = 0; w < kWindow && sent[i] < perPair; ++w, ++sent[i]) senders[i]->sock.write(lines[i]);
  const bool done = waitUntil([&] {
    qint64 got = 0;
    for (auto &r : receivers) got += r->received;
    return got >= qint64(perPair) * kPairs;
  }, 120000);
  Result res;
  qint64 got = 0;
  for (auto &r : receivers) got += r->received;
  res.perSecond = got * 1000.0 / std::max<qint64>(1, t.elapsed());
  if (!done) std::fprintf(stderr, "throughput run incomplete: %lld of %d\n", got, perPair * kPairs);
  waitUntil([] { return false; }, 200);

  // Latency: one message at a time from Send0 to Recv0.
  std::vector<double> lat;
  lat.reserve(samples);
  QElapsedTimer clock;
  bool arrived = false;
  receivers[0]->onLine = [&](const QByteArray &) { arrived = true; };
  for (int s = 0; s < samples; ++s) {
    arrived = false;
    clock.start();
    senders[0]->sock.write(lines[0]);
    senders[0]->sock.flush();
    if (!waitUntil([&] { return arrived; }, 2000)) break;
    lat.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::sort(lat.begin(), lat.end());
  if (!lat.empty()) {
    res.median = lat[lat.size() / 2];
    res.p99 = lat[std::min(lat.size() - 1, size_t(lat.size() * 0.99))];
  }
  return res;
}

// The baseline: a line relay without cipher. "@name" names a connection,
// "to|text" goes to the first connection named `to`.
int runRelay(quint16 port) {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, port)) return 1;
  QHash<QTcpSocket *, QByteArray> names;
  QList<QTcpSocket *> order;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket *s = server.nextPendingConnection()) {
      order << s;
      names[s] = "-";
      s->write("Login:\r\n");
      QObject::connect(s, &QTcpSocket::readyRead, [&, s] {
        while (s->canReadLine()) {
          const QByteArray l = s->readLine();
          if (l.startsWith('@')) {
            names[s] = l.mid(1).trimmed();
            continue;
          }
          const QByteArray to = l.left(l.indexOf('|'));
          for (QTcpSocket *c : order)
            if (names[c] == to || names[c].startsWith("Snoopra")) c->write(l);
        }
      });
    }
  });
  return QCoreApplication::exec();
}

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() > 2 && args[1] == "--relay") return runRelay(quint16(args[2].toInt()));
  const auto opt = [&](const char *name, int def) {
    const int i = args.indexOf(name);
    return i > 0 && i + 1 < args.size() ? args[i + 1].toInt() : def;
  };
  const int messages = opt("--messages", 200000), samples = opt("--samples", 5000);

  QTemporaryDir home;
  const quint16 nuntioPort = freePort(), relayPort = freePort();
  QFile ini(home.filePath("Porvali.ini"));
  ini.open(QIODevice::WriteOnly);
  ini.write("[MessageSrv]\r\nServerPort=" + QByteArray::number(nuntioPort) + "\r\n");
  ini.close();
  QProcess nuntio, relay;
  nuntio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  nuntio.start(NUNTIO_PATH, {"--headless", "--home", home.path()});
  relay.start(QCoreApplication::applicationFilePath(), {"--relay", QString::number(relayPort)});
  nuntio.waitForStarted();
  relay.waitForStarted();
  waitUntil([] { return false; }, 500);

  WireCodec codec;
  QTextStream out(stdout);
  out << "Routing " << messages << " messages, " << kPairs << " senders to " << kPairs << " receivers, "
      << kWindow << " in flight per sender; latency over " << samples << " single messages\n";
  out << QString("%1 %2 %3 %4\n").arg("", -28).arg("msgs/s", 10).arg("median ms", 10).arg("p99 ms", 10);
  double base = 0, plain = 0;
  for (int monitors : {0, 2}) {
    const Result n = measure(nuntioPort, Wire{&codec}, monitors, messages, samples);
    const Result r = measure(relayPort, Wire{nullptr}, monitors, messages, samples);
    if (monitors == 0) {
      plain = n.perSecond;
      base = r.perSecond;
    }
    const auto row = [&](const QString &name, const Result &x) {
      out << QString("%1 %2 %3 %4\n").arg(name, -28).arg(x.perSecond, 10, 'f', 0).arg(x.median, 10, 'f', 3).arg(x.p99, 10, 'f', 3);
    };
    row(QString("Nuntio, %1 monitors").arg(monitors), n);
    row(QString("plain relay, %1 monitors").arg(monitors), r);
    out.flush();
  }
  out << QString("Nuntio / plain relay throughput without monitors: %1\n").arg(plain / std::max(1.0, base), 0, 'f', 2);
  nuntio.terminate();
  relay.kill();
  nuntio.waitForFinished(3000);
  relay.waitForFinished(3000);
  return 0;
}
