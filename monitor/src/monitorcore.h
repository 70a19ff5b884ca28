#pragma once
// The message monitor: a bus client whose name begins with "Snoopra", so the
// message server sends it a copy of everything it routes. It lists a server's
// connections and asks servers for their logs.
#include <QObject>
#include <QStringList>

#include "logtext.h"
#include "msgclient.h"
#include "wirecodec.h"

namespace porvali {

class IniStore;

struct MonitorSettings {
  bool use = false;
  QString serverAddress = QStringLiteral("127.0.0.1");
  quint16 port = 40201;
  static MonitorSettings read(const IniStore &ini);
};

// Server name of a connection-list line: "<Name> addr:port" gives Name,
// "-- Name-->Via" gives Name; empty when the line names nobody.
QString serverNameOf(const QString &connectionLine);

class MonitorCore : public QObject {
  Q_OBJECT
 public:
  static constexpr int kKeepAliveSeconds = 180;  // fixed: PingTime is not applied
  static inline const QString kDefaultName = QStringLiteral("Snoopra");
  static inline const QString kCaption = QStringLiteral("Snoopra");  // the window caption

  MonitorCore(const MonitorSettings &settings, const QByteArray &passPhrase, QObject *parent = nullptr);

  // "Kytke": takes the bus name and connects when the bus is in use.
  void connectBus(const QString &busName);
  // "Yhteydet".
  void requestConnections();
  // "Pyydä logi", "Log On", "Log Off", "Tyhjennä logi" to the server `to`.
  void requestLog(const QString &to);
  void logOn(const QString &to) { sendLogCommand(to, QStringLiteral("On^ShowLog")); }
  void logOff(const QString &to) { sendLogCommand(to, QStringLiteral("Off^ShowLog")); }
  void clearRemoteLog(const QString &to) { sendLogCommand(to, QStringLiteral("Clear^ClearLog")); }
  // "Näytä logi": the collected log in place of the message log.
  void showCollectedLog();
  // "Tyhjennä".
  void clearMessageLog();
  void close();

  void log(const QString &line);
  const QStringList &messageLog() const { return log_.lines(); }
  const QStringList &connections() const { return connections_; }
  const QStringList &serverNames() const { return serverNames_; }
  const QStringList &collectedLog() const { return collected_; }
  TMsgClient &client() { return client_; }

 signals:
  void logChanged();                   // the message log was cleared or replaced
  void logAdded(const QString &line);  // one line added (the oldest may have gone)
  void connectionsChanged();

 private:
  void handleMessage(const BusMessage &message);
  void send(const QString &kind, const QString &receiver, const QString &data);
  void sendLogCommand(const QString &to, const QString &data) { send(QStringLiteral("Log"), to, data); }

  MonitorSettings settings_;
  WireCodec codec_;
  TMsgClient client_;
  LogLines log_;
  QStringList connections_, serverNames_, collected_;
};

}  // namespace porvali
