#pragma once
// A bridge on a pseudo-terminal line behind a real message server, with
// stand-in card servers: bus clients that answer "Crd" card events the way the
// card server does (answer frame, LCD pages, printer lines back to the sender).
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "busmessage.h"
#include "nuntiocore.h"
#include "pontexcore.h"
#include "pty.h"
#include "stationframe.h"
#include "testsupport.h"

namespace porvali::test {

// A bus client under a card server's name that records what it receives and
// lets the test answer.
class StandInCardServer {
 public:
  using Handler = std::function<void(StandInCardServer &, const QStringList &fields)>;

  StandInCardServer(const QString &name, quint16 port) : name_(name), client_(codec_) {
    client_.Configure(name, QStringLiteral("127.0.0.1"), port, true, 180);
    // The fields as they came: the tests check the bridge's wire layout itself.
    QObject::connect(&client_, &TMsgClient::received, [this](const BusMessage &m) {
      const QStringList f = splitMessage(m.text());
      received.append(f);
      if (onMessage) onMessage(*this, f);
    });
    client_.Connect();
  }
  const QString &name() const { return name_; }
  void send(const QString &kind, const QString &receiver, const QString &data) {
    client_.Send(BuildMessage(kind, receiver, name_, QStringLiteral("-"), QStringLiteral("0"), data));
  }
  // What the card server sends back for one forwarded event: frame with "^" as "<".
  void answer(const QString &to, const QString &frame, const QString &kind, int code) {
    send(QStringLiteral("Crd"), to, QString(frame).replace('^', '<') + '^' + kind + '^' + QString::number(code));
  }
  QList<QStringList> ofKind(const QString &kind) const {
    QList<QStringList> out;
    for (const QStringList &f : received)
      if (f.value(0) == kind) out << f;
    return out;
  }

  QList<QStringList> received;
  Handler onMessage;

 private:
  QString name_;
  WireCodec codec_;
  TMsgClient client_;
};

// Frames a card server would write for a sub-station.
inline QString AccessAnswer(QChar node, QChar seq, bool accepted) {
  return BuildStationFrame(QString(node), QStringLiteral("0"), QString(seq), QStringLiteral("D"),
                           accepted ? QStringLiteral("3*") : QStringLiteral("V"));
}
inline QString LcdPage(QChar node, const QString &line1, const QString &line2) {
  return BuildStationFrame(QString(node), QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("D"),
                           QStringLiteral("C@") + line1 + '~' + line2 + QStringLiteral("^5$"));
}
inline QString PrinterLine(QChar node, const QString &text) {
  return BuildStationFrame(QString(node), QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("D"),
                           QStringLiteral("E") + text);
}
inline QString CardFrame(const QString &digits, QChar node = 'B', QChar seq = '1') {
  CardFrameSpec spec;
  spec.node = node;
  spec.sequence = seq;
  spec.trackDigits = digits;
  return BuildCardFrame(spec);
}

// The frames ("%" .. "&") the bridge wrote to the line, each with the time it
// was read, counted from the fixture's clock.
struct LineFrame {
  QString text;
  qint64 atMs;
};

class BridgeSite {
 public:
  explicit BridgeSite(const std::function<void(PontexSettings &)> &adjust = {}) {
    // Window-message names live in the run folder: a private one keeps this
    // test's captions apart from every other program and test on the machine.
    qputenv("PORVALI_RUN_DIR", QFile::encodeName(windows.path()));
    NuntioSettings ns;
    ns.port = 0;
    nuntio = std::make_unique<NuntioCore>(ns, WireCodec::defaultPassPhrase());
    nuntio->start();
    settings.serverNo = QStringLiteral("1");
    settings.serial.commPort = line.slavePath();
    settings.masterTessera = QStringLiteral("1");
    settings.busUse = true;
    settings.busPort = nuntio->serverPort();
    settings.logDir = logDir.path();
    settings.lcdTime = QStringLiteral("2");
    settings.lcdTimeDelay = 300;
    if (adjust) adjust(settings);
    core = std::make_unique<PontexCore>(settings, WireCodec::defaultPassPhrase());
    core->logLines().visible = true;
    core->start();
    clock.start();
  }

  ~BridgeSite() {
    servers.clear();
    core.reset();
    nuntio.reset();
    if (oldRunDir_.isEmpty()) qunsetenv("PORVALI_RUN_DIR");
    else qputenv("PORVALI_RUN_DIR", oldRunDir_);
  }

  StandInCardServer &addCardServer(const QString &name) {
    servers.push_back(std::make_unique<StandInCardServer>(name, nuntio->serverPort()));
    return *servers.back();
  }
  // True when every named program has logged in at the message server.
  bool online(const QStringList &names) {
    return waitFor([&] {
      QStringList have;
      for (const auto &c : nuntio->connections()) have << c->name;
      for (const QString &n : names)
        if (!have.contains(n)) return false;
      return true;
    });
  }
  void sendFromStation(const QString &frame) { line.write(stationBytes(frame)); }

  // Collects the frames written to the line until `count` have come or the time is up.
  QList<LineFrame> readFrames(int count, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (frames_.size() < count && t.elapsed() < timeoutMs) {
      spin(5);
      pending_ += line.read(0);
      int end;
      while ((end = pending_.indexOf('&')) >= 0) {
        const int start = pending_.lastIndexOf('%', end);
        frames_.append(
            {stationText(start < 0 ? pending_.left(end + 1) : pending_.mid(start, end - start + 1)), clock.elapsed()});
        pending_.remove(0, end + 1);
      }
    }
    return frames_;
  }
  bool logHas(const QString &text) const {
    for (const QString &l : core->logLines().lines())
      if (l.contains(text)) return true;
    return false;
  }

  QByteArray oldRunDir_ = qgetenv("PORVALI_RUN_DIR");
  QTemporaryDir windows, logDir;
  PtyPair line;
  PontexSettings settings;
  std::unique_ptr<NuntioCore> nuntio;
  std::unique_ptr<PontexCore> core;
  std::vector<std::unique_ptr<StandInCardServer>> servers;
  QElapsedTimer clock;

 private:
  QByteArray pending_;
  QList<LineFrame> frames_;
};

}  // namespace porvali::test
