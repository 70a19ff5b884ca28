#include "nuntiocore.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>
#include <QVarLengthArray>
#include <algorithm>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "busmessage.h"
#include "clock.h"
#include "configcheck.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali {

namespace {

const QString kSelf = QStringLiteral("Self");
const QString kMaster = QStringLiteral("Master");
constexpr int kRemoteFieldMax = 50;
constexpr int kAcceptResumeMs = 200;     // after an accept error (no descriptors left)
constexpr int kRefusalReportMs = 10000;  // refusals of a flood are counted this long

// IPv4 peers on a dual-stack listener arrive as "::ffff:a.b.c.d"; show them plainly.
QString addressText(const QHostAddress &a) {
  bool isV4 = false;
  const quint32 v4 = a.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : a.toString();
}

// Wraps at 24 hours, since QTime holds a time of day: 25 hours is 90 000 000 ms, the remainder is
// 3 600 000 and the text is 01:00:00.
QString durationText(qint64 msecs) {
  return QTime(0, 0).addMSecs(msecs % (24 * 3600 * 1000)).toString(QStringLiteral("hh:mm:ss"));
}

}  // namespace

NuntioSettings NuntioSettings::read(const IniStore &ini) {
  NuntioSettings s;
  // 99999 would wrap to another port; anything but 1-65535 gives the default.
  const QString port = ini.read(key::MessageSrv::ServerPort);
  s.port = isPortText(port) ? quint16(port.trimmed().toInt()) : quint16(40201);
  s.serverNo = ini.read(key::MessageSrv::MessageSrv);
  s.masterAddress = ini.read(key::MessageSrv::MasterSrvAddress);
  s.masterPort = ini.read(key::MessageSrv::MasterSrvPort);
  const QString mode = ini.read(key::MessageSrv::MessageSrvMode).toUpper();
  s.mode = mode == QLatin1String("CLIENT") ? Client : mode == QLatin1String("MASTER") ? Master : Single;
  s.pingSeconds = ini.readNumber(key::MessageSrv::PingTime);
  s.use = ini.readYes(key::MessageSrv::Use);
  s.logDir = ini.read(key::Directory::Log);
  s.listenAddress = ini.read(key::MessageSrv::ListenAddress);
  const qint64 kb = ini.readNumber(key::MessageSrv::MaxQueuedKB);
  if (kb > 0) s.maxQueuedBytes = kb * 1024;
  s.nameGraceSeconds = std::max(0, ini.readNumber(key::MessageSrv::NameGraceSeconds));
  s.chainedServers = parseChainedServers(ini.read(key::MessageSrv::ChainedServers));
  s.nameAddresses = parseChainedServers(ini.read(key::MessageSrv::NameAddresses));
  s.maxConnections = std::max(1, ini.readNumber(key::MessageSrv::MaxConnections));
  s.maxConnectionsPerAddress = std::max(1, ini.readNumber(key::MessageSrv::MaxConnectionsPerAddress));
  s.commandSenders = CommandSenders::read(ini);
  s.tls = BusTls::read(ini);
  s.loginTimeoutSeconds = std::max(1, ini.readNumber(key::MessageSrv::LoginTimeout));
  s.maxPending = std::max(1, ini.readNumber(key::MessageSrv::MaxPendingConnections));
  s.maxPendingPerAddress = std::max(1, ini.readNumber(key::MessageSrv::MaxPendingPerAddress));
  return s;
}

QList<NuntioSettings::Chained> NuntioSettings::parseChainedServers(const QString &text) {
  QList<Chained> list;
  for (const QString &item : text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
    const int at = item.indexOf('@');
    if (at <= 0 || at == item.size() - 1) continue;  // --check-config names the malformed ones
    list.append({item.left(at), item.mid(at + 1)});
  }
  return list;
}

QString NuntioSettings::errorLogFile(const QString &home) const {
  // The struct may be filled by hand as well as by read(): the folder is checked here.
  const bool usable = !logDir.isEmpty() && QFileInfo(logDir).isDir();
  return QDir(usable ? logDir : home).filePath(QStringLiteral("Nuntio_virhe.log"));
}

QString ReserveDescriptors(const NuntioSettings &s) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return {};
  const rlim_t wanted = rlim_t(s.descriptorsNeeded());
  if (lim.rlim_cur >= wanted) return {};
  lim.rlim_cur = std::min(wanted, lim.rlim_max);
  setrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur >= wanted) return {};
  return QStringLiteral("VAROITUS: avoimia tiedostoja saa olla %1, yhteysrajat ([MessageSrv] MaxConnections) tarvitsevat %2")
      .arg(lim.rlim_cur)
      .arg(wanted);
}

bool NuntioSettings::write(IniStore &ini) const {
  return ini.write(key::MessageSrv::ServerPort, QString::number(port)) && ini.write(key::MessageSrv::MessageSrv, serverNo) &&
         ini.write(key::MessageSrv::MasterSrvAddress, masterAddress) &&
         ini.write(key::MessageSrv::MasterSrvPort, masterPort) && ini.write(key::MessageSrv::MessageSrvMode, modeName(mode));
}

// These words are stored in the ini and must stay readable by read(). modeLabel() is for display
// and says "Self" where this says "Single".
QString NuntioSettings::modeName(Mode m) {
  return m == Client ? QStringLiteral("Client") : m == Master ? QStringLiteral("Master") : QStringLiteral("Single");
}

NuntioCore::NuntioCore(const NuntioSettings &settings, const QByteArray &passPhrase, QObject *parent)
    : QObject(parent),
      settings_(settings),
      busName_(settings.busName()),
      codec_(passPhrase),
      server_(new BusListener(this)) {
  connect(server_, &QTcpServer::newConnection, this, &NuntioCore::onNewConnection);
  reportTimer_.setInterval(2000);
  reportTimer_.setSingleShot(true);
  connect(&reportTimer_, &QTimer::timeout, this, &NuntioCore::sendConnectionReport);
  connect(server_, &QTcpServer::acceptError, this, &NuntioCore::onAcceptError);
  loginSweep_.setInterval(500);
  connect(&loginSweep_, &QTimer::timeout, this, &NuntioCore::closeSilentConnections);
  // What the handlers of one turn of the event loop wrote goes out when the
  // turn is over: the loop says so as it starts the next one (awake, or
  // aboutToBlock before it waits).
  if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance(thread())) {
    gathering_ = true;
    connect(loop, &QAbstractEventDispatcher::awake, this, &NuntioCore::sendGathered);
    connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &NuntioCore::sendGathered);
  }
  refusalReport_.setSingleShot(true);
  refusalReport_.setInterval(kRefusalReportMs);
  connect(&refusalReport_, &QTimer::timeout, this, &NuntioCore::reportRefusals);
}

// Stopping while the members still exist keeps the closing sockets from calling handlers that use
// connections_ after it is destroyed.
NuntioCore::~NuntioCore() { stop(); }

void BusListener::incomingConnection(qintptr descriptor) {
  if (tls_.isNull()) return QTcpServer::incomingConnection(descriptor);
  auto *s = new QSslSocket(this);
  if (!s->setSocketDescriptor(descriptor)) {
    delete s;
    return;
  }
  s->setSslConfiguration(tls_);
  addPendingConnection(s);
  s->startServerEncryption();
}

qintptr SystemdListenSocket() {
  constexpr int kFirst = 3;  // SD_LISTEN_FDS_START
  bool pidOk = false, countOk = false;
  const qint64 pid = qEnvironmentVariable("LISTEN_PID").toLongLong(&pidOk);
  const int count = qEnvironmentVariable("LISTEN_FDS").toInt(&countOk);
  qunsetenv("LISTEN_PID");
  qunsetenv("LISTEN_FDS");
  qunsetenv("LISTEN_FDNAMES");
  if (!pidOk || !countOk || pid != qint64(::getpid()) || count < 1) return -1;
  int listening = 0, type = 0;
  socklen_t len = sizeof listening, typeLen = sizeof type;
  if (::getsockopt(kFirst, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return -1;
  if (::getsockopt(kFirst, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_STREAM) return -1;
  return kFirst;
}

bool NuntioCore::start() {
  server_->setListenBacklogSize(1024);
  if (settings_.tls.on) {
    const QSslConfiguration tls = settings_.tls.configuration(&listenError_);
    if (tls.isNull()) {
      log(kSelf, QStringLiteral("Server exception occured: TLS: ") + listenError_);
      return false;
    }
    server_->useTls(tls);
  }
  QHostAddress address(QHostAddress::Any);
  const QString wanted = settings_.listenAddress;
  if (!wanted.isEmpty() && wanted != QLatin1String("*") && !address.setAddress(wanted)) {
    listenError_ = QStringLiteral("ListenAddress is not an address: ") + wanted;
    log(kSelf, QStringLiteral("Server exception occured: ") + listenError_);
    return false;
  }
  if (inherited_ >= 0) {
    // systemd's socket: its address and port are the socket unit's.
    if (!server_->setSocketDescriptor(inherited_)) {
      listenError_ = server_->errorString();
      log(kSelf, QStringLiteral("Server exception occured: systemd socket: ") + listenError_);
      return false;
    }
    log(kSelf, QStringLiteral("Listening on the socket systemd passed: %1:%2")
                   .arg(server_->serverAddress().toString())
                   .arg(server_->serverPort()));
    if (server_->serverPort() != settings_.port ||
        (!wanted.isEmpty() && wanted != QLatin1String("*") && server_->serverAddress() != address))
      log(kSelf,
          QStringLiteral("Note: [MessageSrv] Port/ListenAddress differ from porvali-nuntio.socket; the socket's are used"));
  } else if (!server_->listen(address, settings_.port)) {
    listenError_ = server_->errorString();
    log(kSelf, QStringLiteral("Server exception occured: QTcpServer: ") + listenError_);
    return false;
  }
  log(kSelf, QStringLiteral("Waiting for clients..."));
  loginSweep_.start();
  setupMasterLink();
  postChanged();
  return true;
}

void NuntioCore::stop() {
  reportTimer_.stop();
  loginSweep_.stop();
  refusalReport_.stop();
  if (master_) master_->Close();
  master_.reset();
  server_->close();
  for (auto &c : connections_) {
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
  }
  connections_.clear();
  byName_.clear();
  monitors_.clear();
  gathered_.clear();
  remote_.clear();
}

quint16 NuntioCore::serverPort() const { return server_->serverPort(); }

void NuntioCore::setupMasterLink() {
  if (!settings_.use || settings_.mode != NuntioSettings::Client || settings_.masterAddress.isEmpty() ||
      settings_.masterPort.isEmpty())
    return;
  master_ = std::make_unique<TMsgClient>(codec_);
  master_->Configure(busName_, settings_.masterAddress, quint16(toIntOr(settings_.masterPort, 0)), true,
                     settings_.pingSeconds > 0 ? settings_.pingSeconds : 180);
  connect(master_.get(), &TMsgClient::OnLog, this,
          [this](const QString &line) { log(line == QLatin1String("Session closed.") ? kSelf : kMaster, line); });
  connect(master_.get(), &TMsgClient::received, this, [this](const BusMessage &message) { route(message.text(), nullptr); });
  connect(master_.get(), &TMsgClient::sessionClosed, this, &NuntioCore::postChanged);
  connect(master_.get(), &TMsgClient::connectAttemptEnded, this, [this](bool ok) {
    postChanged();
    // A refused master would otherwise be retried in a tight loop: the report
    // after a failed attempt waits for the report timer instead.
    if (!ok) reportTimer_.start();
  });
  // The master takes names only from a connection that has logged in as this
  // server, so the report follows the login, not the bare connection.
  connect(master_.get(), &TMsgClient::loggedIn, this, &NuntioCore::sendConnectionReport);
  master_->Connect();
}

void NuntioCore::applySettings(const NuntioSettings &s) {
  settings_.masterAddress = s.masterAddress;
  settings_.masterPort = s.masterPort;
  settings_.serverNo = s.serverNo;  // port and mode take effect at the next start
  busName_ = settings_.busName();
  // Only an existing link is updated. A server started without one gets none here, even if a
  // master address is now given; setupMasterLink() runs only from start().
  if (master_) {
    master_->setBusName(busName_);
    master_->Configure(busName_, settings_.masterAddress, quint16(toIntOr(settings_.masterPort, 0)), true,
                       settings_.pingSeconds > 0 ? settings_.pingSeconds : 180);
  }
  postChanged();
}

// Returns null once the record has been removed. The socket handlers capture the socket and come
// here, because a captured Connection pointer would dangle after the erase.
NuntioCore::Connection *NuntioCore::find(QTcpSocket *s) {
  for (auto &c : connections_)
    if (c->socket == s) return c.get();
  return nullptr;
}

// Past a limit the connection is closed at once, which frees its descriptor
// before the flood can use them all up. Connections that have not logged in
// make room for a new one (the oldest goes) rather than refuse it, and they
// have their own smaller limits, so the logged-in programs always find room.
bool NuntioCore::admit(QTcpSocket *s, const QString &address) {
  int fromAddress = 0, pending = 0, pendingFromAddress = 0;
  for (const auto &c : connections_) {
    const bool here = c->peerAddress == address;
    fromAddress += here ? 1 : 0;
    pending += c->loggedIn ? 0 : 1;
    pendingFromAddress += !c->loggedIn && here ? 1 : 0;
  }
  if (pendingFromAddress >= settings_.maxPendingPerAddress)
    closeOldestPending(address, QStringLiteral("MaxPendingPerAddress"));
  else if (pending >= settings_.maxPending) closeOldestPending(QString(), QStringLiteral("MaxPending"));
  else if (fromAddress >= settings_.maxConnectionsPerAddress)
    closeOldestPending(address, QStringLiteral("MaxConnectionsPerAddress"));
  else if (int(connections_.size()) >= settings_.maxConnections)
    closeOldestPending(QString(), QStringLiteral("MaxConnections"));
  fromAddress = 0;
  for (const auto &c : connections_) fromAddress += c->peerAddress == address ? 1 : 0;
  QString why;
  if (int(connections_.size()) >= settings_.maxConnections)
    why = QStringLiteral("%1 connections in all (MaxConnections)").arg(connections_.size());
  else if (fromAddress >= settings_.maxConnectionsPerAddress)
    why = QStringLiteral("%1 connections from that address (MaxConnectionsPerAddress)").arg(fromAddress);
  if (why.isEmpty()) return true;
  noteRefusal(QStringLiteral("Connection refused from ") + address + QStringLiteral(": ") + why);
  s->abort();
  s->deleteLater();
  return false;
}

bool NuntioCore::closeOldestPending(const QString &address, const QString &why) {
  for (const auto &c : connections_) {  // in connection order: the oldest first
    if (c->loggedIn || (!address.isEmpty() && c->peerAddress != address)) continue;
    noteRefusal(QStringLiteral("Not logged in, closed for a newer connection from %1 (%2)").arg(c->peerAddress, why));
    QTcpSocket *old = c->socket;
    c->dropping = true;
    old->abort();  // emits disconnected, which removes the record
    if (Connection *left = find(old)) onDisconnected(left);
    return true;
  }
  return false;
}

// Out of descriptors (or another accept error) the listener pauses; it must
// take connections again once the closed ones have given theirs back.
void NuntioCore::onAcceptError() {
  noteRefusal(QStringLiteral("Accept error: ") + server_->errorString());
  if (resumePending_) return;
  resumePending_ = true;
  QTimer::singleShot(kAcceptResumeMs, this, [this] {
    resumePending_ = false;
    server_->resumeAccepting();
  });
}

void NuntioCore::closeSilentConnections() {
  const qint64 limitMs = qint64(settings_.loginTimeoutSeconds) * 1000;
  std::vector<QTcpSocket *> silent;
  for (const auto &c : connections_)
    if (!c->loggedIn && c->sinceAccept.elapsed() > limitMs) silent.push_back(c->socket);
  for (QTcpSocket *s : silent) {
    Connection *c = find(s);
    if (!c) continue;
    noteRefusal(QStringLiteral("No login in %1 s from %2. Closing.").arg(settings_.loginTimeoutSeconds).arg(c->peerAddress));
    c->dropping = true;
    s->abort();  // emits disconnected, which removes the record
    if (Connection *left = find(s)) onDisconnected(left);
  }
}

void NuntioCore::noteRefusal(const QString &what) {
  if (!refusals_.contains(what)) {
    logAlways(kSelf, what);
    refusals_.insert(what, 0);
  } else {
    ++refusals_[what];
  }
  if (!refusalReport_.isActive()) refusalReport_.start();
}

void NuntioCore::reportRefusals() {
  for (auto it = refusals_.cbegin(); it != refusals_.cend(); ++it)
    if (it.value() > 0) logAlways(kSelf, it.key() + QStringLiteral(" (%1 more like it)").arg(it.value()));
  refusals_.clear();
}

void NuntioCore::onNewConnection() {
  while (QTcpSocket *s = server_->nextPendingConnection()) {
    const QString address = addressText(s->peerAddress());
    if (!admit(s, address)) continue;
    auto conn = std::make_unique<Connection>();
    conn->socket = s;
    conn->connectedAt = Clock::now();
    conn->sinceAccept.start();
    conn->peerAddress = address;
    conn->peerPort = s->peerPort();
    conn->order = nextOrder_++;
    conn->tls = qobject_cast<QSslSocket *>(s) != nullptr;
    s->setReadBufferSize(kReadAhead);
    Connection *c = conn.get();
    connections_.push_back(std::move(conn));
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
      if (Connection *found = find(s)) onReadyRead(found);
    });
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
      Connection *found = find(s);
      // What the peer sent before it closed is still delivered; not what a
      // connection we close sent, nor again while its lines are being handled.
      if (found && !found->dropping && !found->handling) {
        takeInput(found, -1);
        handleUnread(found, -1);
      }
      if ((found = find(s))) onDisconnected(found);
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
      if (e == QAbstractSocket::RemoteHostClosedError || !find(s)) return;
      log(kSelf, QStringLiteral("Client exception occured: QTcpSocket: ") + s->errorString());
      s->abort();
      if (Connection *found = find(s)) onDisconnected(found);
    });
    if (logging())
      log(kSelf, QStringLiteral("Client connected. Remote: ") + c->peerAddress + '/' + QString::number(c->peerPort) +
                     QStringLiteral(" Local: ") + addressText(s->localAddress()) + '/' + QString::number(s->localPort()));
    if (auto *tls = qobject_cast<QSslSocket *>(s))
      connect(tls, &QSslSocket::encrypted, this, [this, s] {
        if (Connection *found = find(s)) greet(found);
      });
    else greet(c);
    postChanged();
  }
}

// The greeting goes out once the line is ready: at once, or after the TLS handshake.
void NuntioCore::greet(Connection *c) { writeTo(c, "Login:\r\n"); }

void NuntioCore::onReadyRead(Connection *c) {
  QTcpSocket *s = c->socket;
  takeInput(c, kReadAhead);
  if (c->turnScheduled) return;  // the scheduled turn goes on in order
  if (!handleUnread(c, kLinesPerTurn) || (c->unreadAt >= c->unread.size() && s->bytesAvailable() == 0)) return;
  // More lines wait (here or in the socket): the other connections' turn first.
  c->turnScheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this, s] {
        Connection *found = find(s);
        if (!found) return;
        found->turnScheduled = false;
        onReadyRead(found);
      },
      Qt::QueuedConnection);
}

// The handled bytes go; then the socket's input up to `most` bytes waiting
// (-1: all it holds). The socket itself holds no more than the read-ahead
// either, so the rest stays with the sender.
void NuntioCore::takeInput(Connection *c, qint64 most) {
  if (c->unreadAt > 0) {
    c->unread.remove(0, c->unreadAt);
    c->unreadAt = 0;
  }
  if (!c->socket->isReadable()) return;  // reset: what the socket held is gone with it
  if (most < 0) c->unread.append(c->socket->readAll());
  else if (const qint64 room = most - c->unread.size(); room > 0) c->unread.append(c->socket->read(room));
}

bool NuntioCore::handleUnread(Connection *c, int maxLines) {
  QTcpSocket *s = c->socket;
  int lines = 0;
  c->handling = true;
  while (c->unreadAt < c->unread.size() && (maxLines < 0 || lines < maxLines)) {
    // The bytes up to the next line end or backspace go in one piece.
    const char *data = c->unread.constData();
    const qsizetype from = c->unreadAt, end = c->unread.size();
    qsizetype stop = from;
    while (stop < end && data[stop] != '\n' && data[stop] != '\b') ++stop;
    const qsizetype run = stop - from;
    const qsizetype grown = c->pending.size() + run;
    // At most the limit and a CR before the line end.
    if (run > 0 && (grown > kLineLimit + 1 || (grown == kLineLimit + 1 && data[stop - 1] != '\r'))) {
      log(kSelf, QStringLiteral("Line limit exceeded from ") + c->peerAddress + QStringLiteral(". Closing."));
      c->pending.clear();
      c->unread.clear();
      c->unreadAt = 0;
      s->abort();  // emits disconnected, which removes the record
      if (find(s)) onDisconnected(c);
      return false;
    }
    c->unreadAt = stop < end ? stop + 1 : end;
    if (stop == end) {
      c->pending.append(data + from, run);
      break;
    }
    if (data[stop] == '\b') {  // line editing: a backspace removes the character before it
      c->pending.append(data + from, run);
      if (!c->pending.isEmpty()) c->pending.chop(1);
      continue;
    }
    ++lines;
    if (c->pending.isEmpty()) {
      // The whole line lies in what was read: handled where it lies. handleLine
      // is done with these bytes before it routes, and nothing reads more into
      // `unread` meanwhile.
      qsizetype size = run;
      while (size > 0 && data[from + size - 1] == '\r') --size;
      handleLine(c, QByteArray::fromRawData(data + from, size));
    } else {
      c->pending.append(data + from, run);
      QByteArray line;
      line.swap(c->pending);
      handleLine(c, std::move(line));
    }
    if (!find(s)) return false;  // the line closed its own connection
    if (c->dropping) break;
  }
  c->handling = false;
  if (c->dropping) {  // being closed: the rest is not handled
    c->unread.clear();
    c->unreadAt = 0;
    return false;
  }
  if (c->unreadAt >= c->unread.size()) {
    c->unread.clear();
    c->unreadAt = 0;
  }
  return true;
}

void NuntioCore::onDisconnected(Connection *c) {
  const qint64 ms = c->connectedAt.msecsTo(Clock::now());
  log(kSelf, QStringLiteral("Client disconnecting: ") + c->peerAddress + ':' + QString::number(c->peerPort) +
                 QStringLiteral("   Duration: ") + durationText(ms));
  if (settings_.mode == NuntioSettings::Master && c->chained) dropRemoteVia(c->name);
  if (c->loggedIn && settings_.nameGraceSeconds > 0) {
    KeptName &kept = keptNames_[c->name.toUpper()];
    kept.address = c->peerAddress;
    kept.since.start();
  }
  QTcpSocket *s = c->socket;
  s->disconnect(this);
  s->deleteLater();
  forget(c);
  std::erase_if(connections_, [c](const auto &p) { return p.get() == c; });
  postChanged();
  if (settings_.mode == NuntioSettings::Client) reportTimer_.start();
}

void NuntioCore::handleLine(Connection *c, QByteArray line) {
  while (line.endsWith('\r') || line.endsWith('\n')) line.chop(1);
  if (showCrypted) log(c->name, QStringLiteral("Cry: ") + QString::fromLatin1(line));
  QByteArray sameLine;
  const auto text = codec_.decode(line, &sameLine);
  if (!text) {
    log(c->name, QStringLiteral("Err: Not a bus line (") + QString::number(line.size()) + QStringLiteral(" bytes)"));
    return;
  }
  log(c->name, *text);
  route(*text, c, sameLine.append("\r\n"));
}

namespace {
bool sameAddress(const QString &a, const QString &b) {
  return QHostAddress(a).isEqual(QHostAddress(b), QHostAddress::TolerantConversion);
}
}  // namespace

bool NuntioCore::isChainedServer(const QString &name, const QString &address) const {
  for (const NuntioSettings::Chained &c : settings_.chainedServers)
    if (sameBusName(c.name, name) && sameAddress(c.address, address)) return true;
  return false;
}

QString NuntioCore::boundAddress(const QString &name) const {
  for (const NuntioSettings::Chained &c : settings_.nameAddresses)
    if (sameBusName(c.name, name)) return c.address;
  return {};
}

// A bus name belongs to one connection: a second login with a name in use is
// refused, and so is the server's own name (the shut-down command's sender).
// Whoever holds a name receives its messages, so a squatter must not take it
// from the program that owns it; the owner retries and gets the name once the
// squatter is gone, and both logs show the clash meanwhile.
void NuntioCore::login(Connection *c, const QString &name) {
  if (c->loggedIn && name == c->name) return;  // the same login again
  if (c->loggedIn) return refuseLogin(c, name, QStringLiteral("already logged in as ") + c->name);
  if (name.isEmpty() || name == QLatin1String("-")) return refuseLogin(c, name, QStringLiteral("no name"));
  if (!isUsableBusName(name))
    return refuseLogin(c, showControls(name), QStringLiteral("blanks, control characters or & in the name"));
  // Names compare without regard to case everywhere, so "tessera01" is Tessera01's name.
  if (sameBusName(name, busName_) || sameBusName(name, QStringLiteral("Nuntio")))
    return refuseLogin(c, name, QStringLiteral("the name of this server"));
  if (const QString bound = boundAddress(name); !bound.isEmpty() && !sameAddress(bound, c->peerAddress))
    return refuseLogin(c, name,
                       QStringLiteral("the name is bound to ") + bound + QStringLiteral(" ([MessageSrv] NameAddresses)"));
  if (QString why; nameKeptForAnother(name, c->peerAddress, &why)) return refuseLogin(c, name, why);
  for (const auto &other : connections_)
    if (other.get() != c && other->loggedIn && sameBusName(other->name, name))
      return refuseLogin(c, name,
                         QStringLiteral("name in use by ") + other->peerAddress + '/' + QString::number(other->peerPort));
  c->name = name;
  c->loggedIn = true;
  c->chained = isChainedServer(name, c->peerAddress);
  byName_.insert(busNameKey(name), c);
  c->monitor = busNameStartsWith(name, u"Snoopra");
  if (c->monitor)
    monitors_.insert(std::upper_bound(monitors_.begin(), monitors_.end(), c,
                                      [](const Connection *a, const Connection *b) { return a->order < b->order; }),
                     c);
  if (!c->chained && name.startsWith(QLatin1String("Nuntio"), Qt::CaseInsensitive))
    logAlways(kSelf, name + QStringLiteral(" (") + c->peerAddress +
                         QStringLiteral(") is not in [MessageSrv] ChainedServers: served as an ordinary client"));
  postChanged();
  if (settings_.mode == NuntioSettings::Client) sendConnectionReport();
}

// A name whose connection has just closed is kept for the address it came
// from for a few seconds: whoever floods a program off the bus (or waits for
// its restart) does not get its name before the program reconnects.
bool NuntioCore::nameKeptForAnother(const QString &name, const QString &address, QString *why) {
  const qint64 graceMs = qint64(settings_.nameGraceSeconds) * 1000;
  keptNames_.removeIf([graceMs](const auto &it) { return it.value().since.elapsed() >= graceMs; });
  const auto it = keptNames_.constFind(name.toUpper());
  if (it == keptNames_.cend() || sameAddress(it->address, address)) return false;
  *why = QStringLiteral("the name is kept for %1 for %2 s after its connection closed")
             .arg(it->address)
             .arg(settings_.nameGraceSeconds);
  return true;
}

void NuntioCore::refuseLogin(Connection *c, const QString &name, const QString &why) {
  // Counted like the other refusals: a program retrying, or a flood of logins, logs one line a while.
  noteRefusal(QStringLiteral("Login refused: ") + name + QStringLiteral(" from ") + c->peerAddress + QStringLiteral(": ") +
              why + QStringLiteral(". Closing."));
  const QString to = name.isEmpty() ? QStringLiteral("-") : name;
  writeTo(c, codec_.encode(BuildMessage(QStringLiteral("Server"), to, busName_, QStringLiteral("-"), QStringLiteral("0"),
                                        kLoginRefused + '^' + maskCaret(why))) +
                 "\r\n");
  closeLater(c);
}

// Closes after the current line: the caller may still walk the connection list.
void NuntioCore::closeLater(Connection *c) {
  c->dropping = true;
  QTcpSocket *s = c->socket;
  QTimer::singleShot(0, this, [this, s] {
    Connection *gone = find(s);
    if (!gone) return;
    sendGathered();  // the answer first
    s->flush();
    s->disconnectFromHost();  // sends what waits (the answer), then emits disconnected
    if (s->state() == QAbstractSocket::UnconnectedState && find(s)) onDisconnected(gone);
  });
}

bool NuntioCore::senderAllowed(const BusHeader &h, const Connection *origin) {
  // A connection that has not logged in has no name to send under. A
  // connection may only speak for itself; a configured chained server also
  // passes on messages of its own clients, marked with its name as via.
  if (!origin->loggedIn) {
    noteRefusal(QStringLiteral("Dropped: ") + h.kind.toString() +
                QStringLiteral(" from a connection that has not logged in (") + origin->peerAddress + ')');
    return false;
  }
  if (sameBusName(h.sender, origin->name)) return true;
  if (origin->chained && sameBusName(h.via, origin->name)) return true;
  log(kSelf, QStringLiteral("Dropped: sender ") + h.sender.toString() + QStringLiteral(" is not ") + origin->name +
                 QStringLiteral(" (") + origin->peerAddress + ')');
  return false;
}

// Routes on the header alone; the rest is split only for the messages that
// need their data (the server's own commands, what goes up to the master).
void NuntioCore::route(const QString &text, Connection *origin, const QByteArray &line) {
  const BusHeader h = BusHeader::of(text);
  if (!h.complete) return;
  if (h.kind == u"Moi") {
    if (origin) login(origin, h.sender.toString());
    return;
  }
  if (origin && !senderAllowed(h, origin)) return;

  QStringView t1 = h.receiver, t2;
  if (const qsizetype amp = h.receiver.indexOf(u'&'); amp >= 0) {
    t1 = h.receiver.left(amp);
    t2 = h.receiver.mid(amp + 1);
  }
  if (settings_.mode == NuntioSettings::Client && masterConnected() && settings_.use) t2 = {};

  bool delivered = false;
  std::optional<BusMessage> rewritten;
  const bool server = h.kind == u"Server";
  if (h.kind != u"Ping" && !server) deliverPasses(text, line, h.receiver, t1, t2, rewritten, delivered);
  if (!delivered && settings_.mode == NuntioSettings::Client && origin) forwardToMaster(BusMessage::parse(text));
  if (server) serverCommand(BusMessage::parse(text), origin);
  const QStringView receiver = rewritten ? QStringView(rewritten->receiver) : h.receiver;
  if (h.kind == u"Log" && sameBusName(receiver, busName_)) logCommand(BusMessage::parse(text));
}

NuntioCore::Connection *NuntioCore::receiverNamed(QStringView name) const {
  if (name.isEmpty()) return nullptr;
  Connection *c = byName_.value(busNameKey(name));
  return c && sameBusName(c->name, name) ? c : nullptr;
}

// A pass goes through the connections in connection order: each monitor gets
// the message, and the connection named by the pass's receiver; once that one
// has taken it, the connections after it are compared with the second
// receiver (A&B). "AllClients" reaches every connection. The named
// connections and the monitors are looked up, so a pass costs the same
// whatever the number of connections.
void NuntioCore::deliverPasses(const QString &text, const QByteArray &line, QStringView receiver, QStringView t1,
                               QStringView t2, std::optional<BusMessage> &rewritten, bool &delivered) {
  QStringView t[3] = {QStringView(), t1, t2};
  QString sentText = text;  // the text whose line is cached below
  QByteArray sentLine = line;
  int c = 1;
  while (c <= 2) {
    if (settings_.mode == NuntioSettings::Master) {
      for (const RemoteName &r : remote_) {
        if (!sameBusName(r.name, t[c])) continue;
        if (!rewritten) rewritten = BusMessage::parse(text);
        rewritten->receiver = t[c].toString();
        t[c] = r.via;
        if (logging())
          log(t[c].toString(), QStringLiteral("Debug : ") + rewritten->receiver + QStringLiteral("-->") + t[c].toString());
      }
    }
    const QStringView fieldReceiver = rewritten ? QStringView(rewritten->receiver) : receiver;
    Connection *named = receiverNamed(t[c]);
    // After the pass's receiver took the message the pass goes on with the second one.
    Connection *then = c == 1 && !delivered && named ? receiverNamed(t[2]) : nullptr;
    if (then && then->order <= named->order) then = nullptr;
    QVarLengthArray<Connection *, 16> to;
    if (fieldReceiver == u"AllClients") {
      for (const auto &conn : connections_) to.append(conn.get());
    } else {
      to.append(monitors_.data(), qsizetype(monitors_.size()));
      for (Connection *x : {named, then})
        if (x && !x->monitor) to.append(x);
      std::sort(to.begin(), to.end(), [](const Connection *a, const Connection *b) { return a->order < b->order; });
    }
    for (Connection *conn : to) {
      const QString out = rewritten && t[c] != rewritten->receiver ? rewritten->text() : text;
      if (out != sentText || sentLine.isEmpty()) {
        sentText = out;
        sentLine = codec_.encode(out) + "\r\n";
      }
      writeTo(conn, sentLine);
      if (showCrypted) log(t[c].toString(), QStringLiteral("Cry: ") + QString::fromLatin1(sentLine.trimmed()));
      if (logging()) log(t[c].toString(), QStringLiteral("Msg to ") + conn->name);
      if (!delivered && conn == named) {
        delivered = true;
        c = 2;
      }
    }
    if (t[2].isEmpty()) c = 2;
    ++c;
  }
}

void NuntioCore::forwardToMaster(const BusMessage &m) {
  QString data;
  for (const QString &item : m.data) data += item + '^';
  sendToMaster(BuildMessage(m.kind, m.receiver, m.sender, busName_, QStringLiteral("0"), data.left(kBusDataMax)));
}

void NuntioCore::serverCommand(const BusMessage &m, Connection *origin) {
  const QString command = m.command();
  if (command == QLatin1String("ListConnections") && origin) {
    // Every name, address and port: only for the monitor and CommandSenders.
    if (!settings_.commandSenders.allows(m.sender)) {
      logAlways(kSelf, CommandSenders::refusal(m.kind + ' ' + command, m.sender));
      return;
    }
    for (const QString &line : connectionList())
      sendTo(origin,
             BuildMessage(QStringLiteral("Server"), origin->name, busName_, QStringLiteral("-"), QStringLiteral("0"), line));
  } else if (command == QLatin1String("AddConnections")) {
    // Only a chained server reports its own names: a report passed up from one
    // of its clients would let that client take other programs' names.
    if (origin && sameBusName(origin->name, m.sender) && origin->chained) addConnections(m);
    else log(kSelf, QStringLiteral("Dropped: AddConnections from ") + m.sender);
  }
}

void NuntioCore::addConnections(const BusMessage &m) {
  const QString via = m.sender.left(kRemoteFieldMax);
  log(m.sender, QStringLiteral("AddConnections"));
  dropRemoteVia(via);
  for (int i = 0; !m.commandArgument(i).isEmpty(); ++i) {  // the names, up to the closing empty item
    if (remote_.size() >= kRemoteNameMax) break;
    remote_.append({m.commandArgument(i).left(kRemoteFieldMax), via});
  }
  postChanged();
}

void NuntioCore::dropRemoteVia(const QString &via) {
  remote_.removeIf([&](const RemoteName &r) { return r.via == via; });
}

void NuntioCore::logCommand(const BusMessage &m) {
  if (!settings_.commandSenders.allows(m.sender)) {
    logAlways(kSelf, CommandSenders::refusal(m.kind, m.sender));
    return;
  }
  const QString what = m.logCommand();
  if (what == QLatin1String("GetLog")) {
    const auto answer = [&](const QString &data) {
      sendToMaster(BuildMessage(QStringLiteral("Log"), m.sender, busName_, QStringLiteral("-"), QStringLiteral("0"), data));
    };
    if (log_.lines().isEmpty()) {
      answer(QStringLiteral("Error: No log found..."));
    } else {
      const QStringList lines = log_.lines();  // answering adds to the log
      for (const QString &line : lines) answer(maskCaret(line).left(kBusDataMax));
    }
  } else if (what == QLatin1String("ShowLog")) {
    showMessages = m.command() == QLatin1String("On");
    postChanged();
  } else if (what == QLatin1String("ClearLog")) {
    log_.clear();
    postChanged();
  }
}

void NuntioCore::sendTo(Connection *c, const QString &message) {
  // Checked first so that a message to a closing socket is logged as an error and not as sent.
  if (c->socket->state() != QAbstractSocket::ConnectedState) {
    log(kSelf, QStringLiteral("Err: Not Connected"));
    return;
  }
  const QByteArray line = codec_.encode(message);
  writeTo(c, line + "\r\n");
  if (showCrypted) log(kSelf, QStringLiteral("Cry: ") + QString::fromLatin1(line));
  log(kSelf, QStringLiteral("Snd: ") + message);
}

void NuntioCore::writeTo(Connection *c, const QByteArray &bytes) {
  if (c->dropping) return;
  if (c->socket->bytesToWrite() + c->out.size() + bytes.size() > settings_.maxQueuedBytes) return dropForSlowConsumer(c);
  if (!gathering_) return send(c, bytes);  // no event loop to send them
  if (c->out.isEmpty()) gathered_.push_back(c);
  c->out.append(bytes);
}

// One write per receiver for all the lines of a turn of the event loop. A
// connection closed meanwhile is already out of the list (forget); one being
// closed still gets what was written before (a refused login's answer).
void NuntioCore::sendGathered() {
  for (Connection *c : gathered_) {
    QByteArray out;
    out.swap(c->out);
    send(c, out);
  }
  gathered_.clear();
}

void NuntioCore::send(Connection *c, const QByteArray &bytes) {
  QTcpSocket *s = c->socket;
  if (!c->tls && s->bytesToWrite() == 0 && s->state() == QAbstractSocket::ConnectedState) {
    const ssize_t n = ::send(int(s->socketDescriptor()), bytes.constData(), size_t(bytes.size()),
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == bytes.size()) return;
    // The rest, or all on an error, through the socket: it waits for room, or
    // the socket meets the error itself and reports it as it always does.
    if (n > 0) return void(s->write(bytes.constData() + n, bytes.size() - n));
  }
  s->write(bytes);
}

void NuntioCore::forget(Connection *c) {
  if (c->loggedIn) {
    const auto it = byName_.constFind(busNameKey(c->name));
    if (it != byName_.cend() && *it == c) byName_.erase(it);
  }
  std::erase(monitors_, c);
  std::erase(gathered_, c);
}

// A receiver that does not read would make the server hold everything sent to
// it. Closing it would let anyone who sends it enough knock it off the bus
// (and take its name), so the messages to it are dropped instead, logged and
// counted, until it reads again.
void NuntioCore::dropForSlowConsumer(Connection *c) {
  ++c->droppedForSlowness;
  noteRefusal(QStringLiteral("Slow consumer %1 (%2): more than %3 bytes waiting, messages to it dropped")
                  .arg(c->name, c->peerAddress)
                  .arg(settings_.maxQueuedBytes));
}

void NuntioCore::sendToMaster(const QString &message) {
  if (master_) master_->Send(message);
}

void NuntioCore::sendConnectionReport() {
  if (!master_) return;
  QString data = QStringLiteral("AddConnections^");
  // Connections that have not yet given a name are reported as "-". With no connections the report
  // is only "AddConnections^", which empties the master's list for this server.
  for (const auto &c : connections_) data += c->name + '^';
  sendToMaster(BuildMessage(QStringLiteral("Server"), QStringLiteral("-"), busName_, QStringLiteral("-"),
                            QStringLiteral("0"), data.left(kBusDataMax)));
}

// Only sends the request; the connections stay open here until the programs close them.
void NuntioCore::shutdownAll() {
  for (size_t i = 0; i < connections_.size(); ++i) {
    Connection *c = connections_[i].get();
    sendTo(c, BuildMessage(QStringLiteral("Server"), c->name, QStringLiteral("Nuntio"), QStringLiteral("-"),
                           QStringLiteral("0"), QStringLiteral("Shutdown All Force")));
  }
}

// The master link counts as one connection; names known through chained servers are not counted.
int NuntioCore::connectionCount() const { return int(connections_.size()) + (masterConnected() ? 1 : 0); }

QStringList NuntioCore::connectionList() const {
  QStringList lines;
  for (const auto &c : connections_)
    lines << '<' + c->name + QStringLiteral("> ") + c->peerAddress + ':' + QString::number(c->peerPort);
  if (masterConnected()) lines << QStringLiteral("<MasterSrv> ") + settings_.masterAddress + ':' + settings_.masterPort;
  for (const RemoteName &r : remote_) lines << QStringLiteral("-- ") + r.name + QStringLiteral("-->") + r.via;
  return lines;
}

QString NuntioCore::modeLabel() const {
  return settings_.mode == NuntioSettings::Client   ? QStringLiteral("Client")
         : settings_.mode == NuntioSettings::Master ? QStringLiteral("Master")
                                                    : QStringLiteral("Self");
}

void NuntioCore::log(const QString &name, const QString &text) {
  if (!logging()) return;
  // Looks for "Ping" anywhere in the text, so a message that merely contains the word in its data
  // is hidden too.
  if (!showPings && text.contains(QLatin1String("Ping"))) return;
  logAlways(name, text);
}

void NuntioCore::logAlways(const QString &name, const QString &text) {
  const QString line = Clock::now().toString(QStringLiteral("hh:mm:ss")) + ' ' + name + QStringLiteral(" > ") +
                       showControls(text);
  log_.add(line);
  emit logAdded(line);
}

void NuntioCore::postChanged() {
  // Several changes within one event give a single changed() signal, as the posted call covers
  // them all.
  if (changePosted_) return;
  changePosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the signal, so that a change made by a receiver of changed() posts a new
        // refresh instead of being lost.
        changePosted_ = false;
        emit changed();
      },
      Qt::QueuedConnection);
}

}  // namespace porvali
