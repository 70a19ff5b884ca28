// The message server's line handling: a fresh server on loopback for every
// input, with four real client connections in a fixed order:
//   the sink (a name longer than any remote-name entry, so routes to it cannot
//   be redirected), a monitor "Snoopra", the fuzzed client "A" and a chained
//   server "Nuntio02".
// The first input byte picks the server mode and the log switches; the rest is lines:
//   "~" + bytes     written raw by A (not Base64, backspaces, over-long lines)
//   ">" + text      enciphered and sent by Nuntio02
//   text            enciphered and sent by A
// Afterwards each sender logs in again and sends a marker to the sink; the
// server must deliver both markers (or have closed that sender's connection).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <cstdint>
#include <memory>

#include "busmessage.h"
#include "codepage.h"
#include "fuzzcheck.h"
#include "nuntiocore.h"

using namespace porvali;

namespace {

const QString kSink = QStringLiteral("Sink") + QString(60, 'S');
constexpr int kWaitMs = 5000;

// A message without the builder's 35-character cut, which the sink's name needs.
QString message(const QString &kind, const QString &to, const QString &from, const QString &data) {
  return QStringList{kind, to, from, QStringLiteral("-"), QStringLiteral("0"), data, QString()}.join('^');
}

const WireCodec &codec() {
  static const WireCodec c;
  return c;
}

// Runs the event loop until `done` holds; false after kWaitMs.
template <typename F>
bool waitUntil(F done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > kWaitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

struct Peer {
  QTcpSocket sock;
  QString name;
  bool loggedIn = false;
  QStringList markers;  // data of the "Syn" messages received

  Peer(quint16 port, const QString &busName) : name(busName) {
    QObject::connect(&sock, &QTcpSocket::readyRead, [this] { read(); });
    sock.connectToHost(QHostAddress::LocalHost, port);
  }
  void read() {
    while (sock.canReadLine()) {
      QByteArray line = sock.readLine();
      FUZZ_CHECK(line.endsWith("\r\n"), QString::fromLatin1(line));
      line.chop(2);
      if (line == "Login:") {
        send(message("Moi", "-", name, "KRUVE"));
        loggedIn = true;
        continue;
      }
      const auto text = codec().decode(line);
      FUZZ_CHECK(text.has_value(), QStringLiteral("server sent a line that is not Base64"));
      const BusMessage m = BusMessage::parse(*text);
      if (m.hasData(1) && m.kind == QLatin1String("Syn")) markers << m.dataAt(0);
    }
  }
  void send(const QString &text) { sock.write(codec().encode(text) + "\r\n"); }
  bool closed() const { return sock.state() != QAbstractSocket::ConnectedState; }
};

struct World {
  std::unique_ptr<NuntioCore> core;
  std::vector<std::unique_ptr<Peer>> peers;  // sink, monitor, A, Nuntio02

  explicit World(NuntioSettings::Mode mode) {
    NuntioSettings s;
    s.port = 0;
    s.mode = mode;
    core = std::make_unique<NuntioCore>(s, WireCodec::defaultPassPhrase());
    FUZZ_CHECK(core->start(), core->listenError());
    for (const QString &name : {kSink, QStringLiteral("Snoopra"), QStringLiteral("A"), QStringLiteral("Nuntio02")}) {
      peers.push_back(std::make_unique<Peer>(core->serverPort(), name));
      const size_t n = peers.size();
      // Wait for each login, so that the connection order is the order above.
      FUZZ_CHECK(waitUntil([&] { return core->connections().size() == n && core->connections().back()->name == name; }),
                 QStringLiteral("login of ") + name);
    }
  }
  ~World() {
    peers.clear();
    core.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Peer &sink() { return *peers[0]; }
  Peer &a() { return *peers[2]; }
  Peer &chained() { return *peers[3]; }
};

void sendLine(World &w, const QByteArray &line) {
  if (line.startsWith('~')) w.a().sock.write(line.mid(1) + '\n');
  else if (line.startsWith('>')) w.chained().send(fromCp1252(line.mid(1)));
  else w.a().send(fromCp1252(line));
}

// Log in again (the input may have renamed the connection) and mark the end.
void sendMarker(Peer &p, const QString &marker) {
  p.sock.write("\n");  // ends any half line the input left
  p.send(message("Moi", "-", p.name, "KRUVE"));
  p.send(message("Syn", kSink, p.name, marker));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  new QCoreApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  static const NuntioSettings::Mode modes[] = {NuntioSettings::Single, NuntioSettings::Master, NuntioSettings::Client};
  World w(modes[data[0] % 3]);
  w.core->showMessages = data[0] & 0x10;  // the log switches, so logging runs too
  w.core->showCrypted = data[0] & 0x20;
  w.core->showPings = data[0] & 0x40;
  const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
  for (const QByteArray &line : input.split('\n')) sendLine(w, line);

  sendMarker(w.a(), QStringLiteral("end-A"));
  sendMarker(w.chained(), QStringLiteral("end-N"));
  Peer &sink = w.sink();
  const bool done = waitUntil([&] {
    return (sink.markers.contains(QStringLiteral("end-A")) || w.a().closed()) &&
           (sink.markers.contains(QStringLiteral("end-N")) || w.chained().closed());
  });
  FUZZ_CHECK(done, QStringLiteral("the server stopped routing"));
  FUZZ_CHECK(!sink.closed(), QStringLiteral("the sink lost its connection"));
  return 0;
}
