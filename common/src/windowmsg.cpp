#include "windowmsg.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>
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

QString windowSocketFolder() {
  const QString env = qEnvironmentVariable("PORVALI_RUN_DIR");
  if (!env.isEmpty()) return env;
  // Only when this user may make sockets there (a member of the site's group):
  // anyone else, such as a developer running the build tree, keeps to his own.
  const QString site = QStringLiteral("/run/porvali");
  const QFileInfo info(site);
  return info.isDir() && info.isWritable() ? site : QString();
}

QString windowSocketName(const QString &caption) {
  const QString name = QStringLiteral("PorvaliWnd.") + caption;
  const QString folder = windowSocketFolder();
  return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

bool PeerMayTalk(const PeerIdentity &peer, unsigned ownUid, std::optional<unsigned> siteGroup) {
  if (peer.uid == ownUid || peer.uid == 0) return true;
  return siteGroup && peer.groups.contains(*siteGroup);
}

std::optional<unsigned> TrustedFolderGroup(const FolderOwner &folder, unsigned ownUid, std::optional<unsigned> serviceUid,
                                           std::optional<unsigned> siteGid) {
  if (folder.uid == ownUid) return folder.gid;
  const bool siteOwner = folder.uid == 0 || (serviceUid && folder.uid == *serviceUid);
  if (siteOwner && siteGid && folder.gid == *siteGid) return folder.gid;
  return std::nullopt;
}

namespace {

#ifdef Q_OS_UNIX
std::optional<unsigned> uidOf(const char *name) {
  std::vector<char> buf(16384);
  struct passwd pw {
  }, *found = nullptr;
  if (::getpwnam_r(name, &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return unsigned(found->pw_uid);
}

std::optional<unsigned> gidOf(const char *name) {
  std::vector<char> buf(16384);
  struct group gr {
  }, *found = nullptr;
  if (::getgrnam_r(name, &gr, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return unsigned(found->gr_gid);
}
#endif

// The group whose members may talk to this program's sockets: the socket
// folder's, when the folder is a site folder or the user's own; none in the
// temporary folder (the user's own) or in a folder someone else made.
std::optional<unsigned> siteGroup() {
#ifdef Q_OS_UNIX
  const QString folder = windowSocketFolder();
  struct stat st {};
  if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0) return std::nullopt;
  return TrustedFolderGroup(FolderOwner{unsigned(st.st_uid), unsigned(st.st_gid)}, unsigned(::geteuid()), uidOf("porvali"),
                            gidOf("porvali"));
#else
  return std::nullopt;
#endif
}

}  // namespace

bool PeerOfSocketMayTalk(qintptr socketDescriptor) {
#if defined(Q_OS_LINUX)
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  PeerIdentity peer{unsigned(cred.uid), {unsigned(cred.gid)}};
  const std::optional<unsigned> group = siteGroup();
  if (PeerMayTalk(peer, unsigned(::geteuid()), group)) return true;
  // The peer's other groups, as its user's entry names them.
  std::vector<char> buf(16384);
  struct passwd pw {
  }, *found = nullptr;
  if (!group || ::getpwuid_r(cred.uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  int count = 64;
  std::vector<gid_t> groups(count);
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(count);
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) peer.groups << unsigned(groups[i]);
  return PeerMayTalk(peer, unsigned(::geteuid()), group);
#elif defined(Q_OS_UNIX)
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(int(socketDescriptor), &uid, &gid) != 0) return false;
  return PeerMayTalk(PeerIdentity{unsigned(uid), {unsigned(gid)}}, unsigned(::geteuid()), siteGroup());
#else
  Q_UNUSED(socketDescriptor);
  return true;  // a named pipe: the system's own access rules
#endif
}

static bool deliver(const QString &caption, const WindowMessage &msg, qint64 *answer) {
  QLocalSocket sock;
  sock.connectToServer(windowSocketName(caption));
  if (!sock.waitForConnected(kConnectMs)) return false;
  // A caption held by a user outside the site is nobody's to be told anything.
  if (!PeerOfSocketMayTalk(sock.socketDescriptor())) {
    sock.abort();
    return false;
  }
  sock.write(msg.toLine());
  sock.waitForBytesWritten(kConnectMs);
  if (answer) {
    *answer = 0;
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
  connect(server_, &QLocalServer::newConnection, this, &WindowMessageListener::onConnection);
}

bool WindowMessageListener::listen(const QString &caption) {
  const QString name = windowSocketName(caption);
  error_.clear();
  if (WindowExists(caption)) {
    error_ = QStringLiteral("Ikkunanimi %1 on jo toisen ohjelman käytössä").arg(caption);
    return false;
  }
  QLocalServer::removeServer(name);  // a stale socket file left by a crashed program
  // In the user's temporary folder the socket is the user's own; in a site
  // folder it is the site group's: the folder's group (the folder is setgid)
  // and mode 0770 from the file mode mask the socket is made with, never a
  // change of the path afterwards (the folder is the group's to write).
  const bool siteFolder = !windowSocketFolder().isEmpty();
  server_->setSocketOptions(siteFolder ? QLocalServer::NoOptions : QLocalServer::UserAccessOption);
#ifdef Q_OS_UNIX
  const mode_t mask = siteFolder ? ::umask(0007) : ::umask(0077);
  const bool listening = server_->listen(name);
  ::umask(mask);
#else
  const bool listening = server_->listen(name);
#endif
  if (!listening)
    error_ = QStringLiteral("Ikkunanimi %1: pistoketta %2 ei voi tehdä: %3").arg(caption, name, server_->errorString());
  return listening;
}

void WindowMessageListener::onConnection() {
  while (QLocalSocket *sock = server_->nextPendingConnection()) {
    QPointer<QLocalSocket> guard(sock);
    connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
    if (!PeerOfSocketMayTalk(sock->socketDescriptor())) {
      qWarning("Ikkunaviesti hylätty: lähettäjä ei kuulu sivuston ryhmään (%s)", qPrintable(server_->fullServerName()));
      sock->abort();
      continue;
    }
    connect(sock, &QLocalSocket::readyRead, this, [this, guard] {
      if (!guard) return;
      if (!guard->canReadLine()) {
        if (guard->bytesAvailable() > kLineMax) guard->abort();
        return;
      }
      const auto msg = WindowMessage::parse(guard->readLine(kLineMax + 2));
      if (!msg) {
        guard->abort();
        return;
      }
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
