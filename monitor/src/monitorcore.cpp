/*
 * Stands between the bus client and whatever displays the monitor. Every line the client reports
 * goes to the message log, while handleMessage() sorts received messages into the connection list,
 * the server names and the collected remote log. Requests clear the list they will fill before
 * they are sent, and the answers arrive later as separate messages. Views learn of changes through
 * signals and read the lists back.
 */
#include "monitorcore.h"

#include "busmessage.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali {

MonitorSettings MonitorSettings::read(const IniStore &ini) {
  MonitorSettings s;
  s.use = ini.readYes(key::MessageSrv::Use);
  s.serverAddress = ini.read(key::MessageSrv::ServerAddress);
  s.port = quint16(ini.readNumber(key::MessageSrv::Port));
  return s;
}

namespace {
// The text after `open` up to `close` (or the end), trimmed.
QString between(const QString &line, const QString &open, const QString &close) {
  // Skips `open` by length without looking at it, so callers test the prefix first. "--
  // Visoro02-->Nuntio02" leaves " Visoro02-->Nuntio02", which is cut at index 9 and trimmed to
  // "Visoro02".
  const QString rest = line.mid(open.size());
  const int end = rest.indexOf(close);
  return (end < 0 ? rest : rest.left(end)).trimmed();
}
}  // namespace

QString serverNameOf(const QString &line) {
  if (line.startsWith(QLatin1String("--"))) return between(line, QStringLiteral("--"), QStringLiteral("--"));
  if (line.startsWith('<')) return between(line, QStringLiteral("<"), QStringLiteral(">"));
  return QString();
}

MonitorCore::MonitorCore(const MonitorSettings &settings, const QByteArray &passPhrase, QObject *parent)
    : QObject(parent), settings_(settings), codec_(passPhrase), client_(codec_) {
  client_.setLogGreeting(true);
  // Set before any connectBus(), because send() and handleMessage() read the monitor's own name
  // back from the client.
  client_.setBusName(kDefaultName);
  connect(&client_, &TMsgClient::OnLog, this, &MonitorCore::log);
  connect(&client_, &TMsgClient::received, this, &MonitorCore::handleMessage);
}

void MonitorCore::connectBus(const QString &busName) {
  // The name and address are taken even with the bus off; just the connection and the keep-alive
  // timer are left out.
  client_.Configure(busName, settings_.serverAddress, settings_.port, settings_.use, kKeepAliveSeconds);
  if (!settings_.use) return;
  client_.Connect();
  client_.pingTimer().start();
}

void MonitorCore::send(const QString &kind, const QString &receiver, const QString &data) {
  client_.Send(BuildMessage(kind, receiver, client_.busName(), QStringLiteral("-"), QStringLiteral("0"), data));
}

void MonitorCore::requestConnections() {
  connections_.clear();
  serverNames_.clear();
  emit connectionsChanged();
  send(QStringLiteral("Server"), QStringLiteral("-"), QStringLiteral("ListConnections"));
}

void MonitorCore::requestLog(const QString &to) {
  collected_.clear();
  sendLogCommand(to, QStringLiteral("Get^GetLog"));
}

void MonitorCore::handleMessage(const BusMessage &message) {
  // "Server^Snoopra^Nuntio01^-^0" has no data field and stops here; the client has its own path to
  // the log through OnLog.
  if (!message.hasData(1)) return;
  const QString &kind = message.kind;
  if (kind == QLatin1String("Server")) {
    const QString line = message.connectionLine();
    // This is the request itself, copied back by the server, so it marks the start of a new list
    // rather than a connection.
    if (line == QLatin1String("ListConnections")) {
      connections_.clear();
    } else {
      connections_ << line;
      const QString name = serverNameOf(line);
      if (!name.isEmpty()) serverNames_ << name;
    }
    emit connectionsChanged();
  } else if (kind == QLatin1String("Log") && message.sender != client_.busName()) {
    // The server copies every routed message to monitors, our own requests too;
    // those are not log lines.
    collected_ << message.logLine();
  }
}

void MonitorCore::showCollectedLog() {
  log_.clear();
  // Adds to log_ directly instead of through log(), so views rebuild once on logChanged and not
  // for each line.
  for (const QString &line : std::as_const(collected_)) log_.add(showControls(unmaskCaret(line)));
  emit logChanged();
}

void MonitorCore::clearMessageLog() {
  log_.clear();
  emit logChanged();
}

void MonitorCore::log(const QString &line) {
  // The stored and the emitted text are the same, so a view that appends the line matches
  // messageLog().
  const QString shown = showControls(line);
  log_.add(shown);
  emit logAdded(shown);
}

void MonitorCore::close() { client_.Close(); }

}  // namespace porvali
