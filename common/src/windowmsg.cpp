/*
 * Passes small numbered messages between programs on one computer through a local socket named
 * after a window caption. A sender opens a connection for each message and writes one line; the
 * listener parses it, writes the answer back and then emits received(). Whoever accepts
 * connections under a caption owns it, and both the existence check and listen() rest on that. On
 * Unix the last part turns a stop signal into a call on the event loop by way of a socket pair.
 */
#include "windowmsg.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace porvali {

namespace {
// The longest line the pattern in parse() admits is 11 + 1 + 20 + 1 + 20 = 53 characters, so this
// limit refuses no valid message.
constexpr int kLineMax = 64;
constexpr int kConnectMs = 300;
}  // namespace

std::optional<WindowMessage> WindowMessage::parse(const QByteArray &line) {
  QByteArray l = line;
  while (l.endsWith('\n') || l.endsWith('\r')) l.chop(1);
  if (l.isEmpty() || l.size() > kLineMax) return std::nullopt;
  static const QRegularExpression re(QStringLiteral("^(-?\\d{1,10}) (-?\\d{1,19}) (-?\\d{1,19})$"));
  const auto m = re.match(QString::fromLatin1(l));
  if (!m.hasMatch()) return std::nullopt;
  bool ok1 = false, ok2 = false, ok3 = false;
  WindowMessage msg{m.captured(1).toInt(&ok1), m.captured(2).toLongLong(&ok2), m.captured(3).toLongLong(&ok3)};
  // The pattern limits only the count of digits: "9999999999 0 0" matches it, but the first number
  // overflows int and is refused here.
  if (!ok1 || !ok2 || !ok3) return std::nullopt;
  return msg;
}

QByteArray WindowMessage::toLine() const {
  return QByteArray::number(number) + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam) + '\n';
}

QString windowSocketName(const QString &caption) { return QStringLiteral("PorvaliWnd.") + caption; }

static bool deliver(const QString &caption, const WindowMessage &msg, qint64 *answer) {
  QLocalSocket sock;
  sock.connectToServer(windowSocketName(caption));
  if (!sock.waitForConnected(kConnectMs)) return false;
  sock.write(msg.toLine());
  sock.waitForBytesWritten(kConnectMs);
  if (answer) {
    *answer = 0;
    // Silence for two seconds leaves 0, which the caller cannot tell from an answer of 0.
    if (sock.waitForReadyRead(2000)) *answer = sock.readLine(32).trimmed().toLongLong();
  }
  sock.disconnectFromServer();
  return true;
}

bool PostWindowMessage(const QString &caption, int number, qint64 wParam, qint64 lParam) {
  return deliver(caption, WindowMessage{number, wParam, lParam}, nullptr);
}

std::optional<qint64> SendWindowMessage(const QString &caption, int number, qint64 wParam, qint64 lParam) {
  qint64 answer = 0;
  if (!deliver(caption, WindowMessage{number, wParam, lParam}, &answer)) return std::nullopt;
  return answer;
}

bool WindowExists(const QString &caption) {
  QLocalSocket sock;
  sock.connectToServer(windowSocketName(caption));
  const bool there = sock.waitForConnected(kConnectMs);
  sock.abort();
  return there;
}

WindowMessageListener::WindowMessageListener(QObject *parent)
    : QObject(parent), server_(new QLocalServer(this)), answer_([](const WindowMessage &) { return 1; }) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &WindowMessageListener::onConnection);
}

bool WindowMessageListener::listen(const QString &caption) {
  const QString name = windowSocketName(caption);
  // This must come before removeServer(), which on Unix would delete the socket file of a running
  // owner.
  if (WindowExists(caption)) return false;
  QLocalServer::removeServer(name);  // a stale socket file left by a crashed program
  return server_->listen(name);
}

void WindowMessageListener::onConnection() {
  while (QLocalSocket *sock = server_->nextPendingConnection()) {
    QPointer<QLocalSocket> guard(sock);
    connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
    connect(sock, &QLocalSocket::readyRead, this, [this, guard] {
      if (!guard) return;
      if (!guard->canReadLine()) {
        if (guard->bytesAvailable() > kLineMax) guard->abort();
        return;
      }
      // Room for 64 characters and CR LF; a longer line comes back cut but still over 64, and
      // parse() refuses it.
      const auto msg = WindowMessage::parse(guard->readLine(kLineMax + 2));
      if (!msg) {
        guard->abort();
        return;
      }
      // The answer goes out before received() is emitted, so a slow slot does not keep the sender
      // waiting.
      guard->write(QByteArray::number(answer_(*msg)) + '\n');
      guard->flush();
      emit received(msg->number, msg->wParam, msg->lParam);
    });
  }
}

#ifdef Q_OS_UNIX
namespace {
int g_stopFds[2] = {-1, -1};
void onSignal(int) {
  const char c = 1;
  // A signal handler may call only async-signal-safe functions; write() is one, Qt calls are not.
  [[maybe_unused]] auto n = ::write(g_stopFds[0], &c, 1);
}
}  // namespace

void InstallStopHandler(std::function<void()> onStop) {
  if (g_stopFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_stopFds) != 0) return;
  // Owned by the application, so it goes away with it (leak checkers stay quiet).
  auto *notifier = new QSocketNotifier(g_stopFds[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, onStop] {
    char c;
    [[maybe_unused]] auto n = ::read(g_stopFds[1], &c, 1);
    // Switched off after the first byte, so onStop runs once for this notifier however many
    // signals come.
    notifier->setEnabled(false);
    onStop();
  });
  struct sigaction sa = {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}
#else
void InstallStopHandler(std::function<void()>) {}  // console close is handled by the window
#endif

}  // namespace porvali
