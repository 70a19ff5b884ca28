// Routing speed of the message server against a plain line relay.
// Starts Nuntio (headless, own process) and a cipher-less relay (this program
// with --relay, own process), then for each: 10 senders to 10 receivers in a
// closed loop (each sender sends its next message when its receiver got the
// last one; --window N keeps N in flight instead of one), the processor time
// the hub process spent per routed message (from /proc of its pid), and the
// latency of one message at a time. The codec's own figure (encipher and
// decipher of the same message on one core) is printed beside it: that is
// what the cipher alone costs the hub per message.
// --nuntio PATH measures another build of the server (an older one, for a
// before-and-after comparison under the same load).
//   nuntio_bench [--messages N] [--samples N] [--window N] [--nuntio PATH]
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
#include <ctime>
#include <unistd.h>

#include "busmessage.h"
#include "msgclient.h"
#include "wirecodec.h"

using namespace porvali;

namespace {

constexpr int kPairs = 10;
const QString kData = QStringLiteral("0123456789ABCDEF");

// Processor time a process has used so far, in microseconds: in all, and of it in the kernel.
struct CpuTime {
  double totalUs = 0, systemUs = 0;
};
CpuTime processCpu(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = stat.readAll();
  // The fields after the command name (which may hold blanks) in parentheses.
  const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (f.size() < 13) return {};
  const double tick = 1e6 / double(sysconf(_SC_CLK_TCK));
  return {(f[11].toDouble() + f[12].toDouble()) * tick, f[12].toDouble() * tick};  // utime + stime, stime
}

double threadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Polls the condition while running the event loop, since the socket handlers that change it run
// only there. It returns false after ms milliseconds; with a condition that is never true it
// serves as a pause during which sockets are still read.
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

// Held by pointer because the readyRead handler keeps the client's address, which must stay the
// same while the vectors grow.
struct Client {
  QTcpSocket sock;
  qint64 received = 0;
  std::function<void(const QByteArray &)> onLine;
};

struct Result {
  double perSecond = 0, wallUs = 0, hubCpuUs = 0, hubSysUs = 0, median = 0, p99 = 0;
};

// `hubPid`: the process that routes, whose processor time is read.
Result measure(quint16 port, qint64 hubPid, const Wire &wire, int monitors, int messages, int samples, int window) {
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

  // Throughput: each sender keeps `window` messages in flight to its receiver.
  std::vector<QByteArray> lines;
  for (int i = 0; i < kPairs; ++i)
    lines.push_back(wire.line(QStringLiteral("Recv%1").arg(i), QStringLiteral("Send%1").arg(i), kData));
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
  const CpuTime cpuBefore = processCpu(hubPid);
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < kPairs; ++i)
    for (int w = 0; w < window && sent[i] < perPair; ++w, ++sent[i]) senders[i]->sock.write(lines[i]);
  const bool done = waitUntil(
      [&] {
        qint64 got = 0;
        for (auto &r : receivers) got += r->received;
        return got >= qint64(perPair) * kPairs;
      },
      120000);
  const qint64 wallNs = t.nsecsElapsed();
  const CpuTime cpuAfter = processCpu(hubPid);
  Result res;
  qint64 got = 0;
  for (auto &r : receivers) got += r->received;
  const double routed = double(std::max<qint64>(1, got));
  res.perSecond = got * 1e9 / double(std::max<qint64>(1, wallNs));
  res.wallUs = wallNs / 1e3 / routed;
  res.hubCpuUs = (cpuAfter.totalUs - cpuBefore.totalUs) / routed;
  res.hubSysUs = (cpuAfter.systemUs - cpuBefore.systemUs) / routed;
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
      // Until its "@" line arrives a connection is named "-", which none of the bench's messages
      // is addressed to.
      names[s] = "-";
      s->write("Login:\r\n");
      QObject::connect(s, &QTcpSocket::readyRead, [&, s] {
        while (s->canReadLine()) {
          const QByteArray l = s->readLine();
          if (l.startsWith('@')) {
            // Trimming removes the line end, without which the name would never equal the part
            // before "|".
            names[s] = l.mid(1).trimmed();
            continue;
          }
          const QByteArray to = l.left(l.indexOf('|'));
          // Connections whose name starts with "Snoopra" get a copy of every message, so two
          // monitors triple the lines the relay writes.
          for (QTcpSocket *c : order)
            if (names[c] == to || names[c].startsWith("Snoopra")) c->write(l);
        }
      });
    }
  });
  return QCoreApplication::exec();
}

// Listening without a port number lets the system choose one. The probe closes on return, which
// frees the port for the server started on it.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();
}

}  // namespace

// What the cipher alone costs per routed message: the hub deciphers the line
// it gets and enciphers the line it sends. Processor time of this thread.
struct CodecFigure {
  double cpuUs = 0, wallUs = 0;
};
CodecFigure measureCodec(const WireCodec &codec, int rounds) {
  const QString text = BuildMessage("Crd", "Recv0", "Send0", "-", "0", kData);
  qsizetype sink = 0;
  QElapsedTimer wall;
  const double cpu0 = threadCpuUs();
  wall.start();
  for (int i = 0; i < rounds; ++i) {
    const QByteArray line = codec.encode(text);
    sink += codec.decode(line).value_or(QString()).size();
  }
  CodecFigure f;
  f.wallUs = wall.nsecsElapsed() / 1e3 / rounds;
  f.cpuUs = (threadCpuUs() - cpu0) / rounds;
  if (sink != qsizetype(rounds) * text.size()) std::fprintf(stderr, "codec round trip lost text\n");
  return f;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() > 2 && args[1] == "--relay") return runRelay(quint16(args[2].toInt()));
  const auto opt = [&](const char *name, int def) {
    const int i = args.indexOf(name);
    return i > 0 && i + 1 < args.size() ? args[i + 1].toInt() : def;
  };
  const int messages = opt("--messages", 200000), samples = opt("--samples", 5000);
  const int window = std::max(1, opt("--window", 1));
  const int nuntioAt = args.indexOf("--nuntio");
  const QString nuntioPath = nuntioAt > 0 && nuntioAt + 1 < args.size() ? args[nuntioAt + 1] : QStringLiteral(NUNTIO_PATH);

  QTemporaryDir home;
  const quint16 nuntioPort = freePort(), relayPort = freePort();
  QFile ini(home.filePath("Porvali.ini"));
  ini.open(QIODevice::WriteOnly);
  // Every client of the benchmark comes from one address and logs in at once:
  // the limit of connections not logged in yet from one address (20) would
  // close the first ones of the 22 connections with monitors.
  ini.write("[MessageSrv]\r\nServerPort=" + QByteArray::number(nuntioPort) + "\r\nMaxPendingPerAddress=100\r\n");
  ini.close();
  QProcess nuntio, relay;
  nuntio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  nuntio.start(nuntioPath, {"--headless", "--home", home.path()});
  relay.start(QCoreApplication::applicationFilePath(), {"--relay", QString::number(relayPort)});
  if (!nuntio.waitForStarted()) {
    std::fprintf(stderr, "cannot start %s\n", qPrintable(nuntioPath));
    return 1;
  }
  relay.waitForStarted();
  waitUntil([] { return false; }, 500);

  WireCodec codec;
  QTextStream out(stdout);
  const CodecFigure cf = measureCodec(codec, messages);
  out << "Codec, encipher + decipher of one message on one core: " << QString::number(cf.cpuUs, 'f', 2) << " us processor, "
      << QString::number(cf.wallUs, 'f', 2) << " us wall (" << QString::number(1e6 / std::max(1e-9, cf.cpuUs), 'f', 0)
      << " pairs/s)\n";
  out << "Routing " << messages << " messages, " << kPairs << " senders to " << kPairs << " receivers, " << window
      << " in flight per sender, closed loop; latency over " << samples << " single messages\n";
  out << QString("%1 %2 %3 %4 %5 %6 %7\n")
             .arg("", -28)
             .arg("msgs/s", 10)
             .arg("wall us", 9)
             .arg("hub cpu us", 11)
             .arg("of it sys", 10)
             .arg("median ms", 10)
             .arg("p99 ms", 10);
  double base = 0, plain = 0;
  for (int monitors : {0, 2}) {
    const Result n = measure(nuntioPort, nuntio.processId(), Wire{&codec}, monitors, messages, samples, window);
    const Result r = measure(relayPort, relay.processId(), Wire{nullptr}, monitors, messages, samples, window);
    if (monitors == 0) {
      plain = n.perSecond;
      base = r.perSecond;
    }
    const auto row = [&](const QString &name, const Result &x) {
      out << QString("%1 %2 %3 %4 %5 %6 %7\n")
                 .arg(name, -28)
                 .arg(x.perSecond, 10, 'f', 0)
                 .arg(x.wallUs, 9, 'f', 2)
                 .arg(x.hubCpuUs, 11, 'f', 2)
                 .arg(x.hubSysUs, 10, 'f', 2)
                 .arg(x.median, 10, 'f', 3)
                 .arg(x.p99, 10, 'f', 3);
    };
    row(QString("Nuntio, %1 monitors").arg(monitors), n);
    row(QString("plain relay, %1 monitors").arg(monitors), r);
    out.flush();
  }
  out << QString("Nuntio / plain relay throughput without monitors: %1\n").arg(plain / std::max(1.0, base), 0, 'f', 2);
  out << "wall us: elapsed time per routed message; hub cpu us: processor time of the routing process per routed\n"
         "message (monitor copies not counted as messages), of it sys: the part spent in the kernel\n";
  nuntio.terminate();
  relay.kill();
  nuntio.waitForFinished(3000);
  relay.waitForFinished(3000);
  return 0;
}
