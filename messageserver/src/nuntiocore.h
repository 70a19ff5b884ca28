#pragma once
// The message server: accepts bus connections, names them at login, routes
// each message to the named receivers and to the monitors, and in client mode
// passes what it cannot deliver up to a master server.
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "bustls.h"
#include "commandsenders.h"
#include "logtext.h"
#include "msgclient.h"
#include "wirecodec.h"

class QTcpServer;
class QTcpSocket;

namespace porvali {

class IniStore;

struct NuntioSettings {
  enum Mode { Single, Client, Master };
  quint16 port = 40201;
  QString serverNo = QStringLiteral("01");
  QString masterAddress;
  QString masterPort;
  Mode mode = Single;
  int pingSeconds = 180;
  bool use = false;
  QString logDir;  // [Directory] Log: an existing folder or empty
  // Address to listen on: empty (or "*") is every interface, since the
  // programs of other computers connect.
  QString listenAddress;
  // Bytes that may wait for one connection that does not read; past it the
  // messages to it are dropped (logged and counted), its connection stays:
  // a flood from someone else must not knock a program off the bus.
  qint64 maxQueuedBytes = 4 * 1024 * 1024;
  // Seconds a name stays kept for the address it was last used from after its
  // connection closed, so the program itself gets it back first.
  int nameGraceSeconds = 5;
  // Chained servers that may speak for their own clients (the via field) and
  // report their names: "Nuntio02@192.0.2.10" each, from [MessageSrv]
  // ChainedServers ("Nuntio02@192.0.2.10, Nuntio03@192.0.2.11").
  struct Chained {
    QString name, address;
  };
  QList<Chained> chainedServers;
  // Names that may log in only from one address ([MessageSrv] NameAddresses,
  // same form): a card server's name then cannot be held from elsewhere.
  QList<Chained> nameAddresses;
  // A flood of connections must not starve the programs: connections in all
  // and from one address are limited, and a connection that has not logged
  // in within the time is closed.
  int maxConnections = 500;
  int maxConnectionsPerAddress = 100;
  // Connections that have not logged in yet have limits of their own, in all
  // and from one address: past them the oldest such connection is closed, so
  // a flood of silent connections never keeps a program from logging in.
  int maxPending = 100;
  int maxPendingPerAddress = 20;
  int loginTimeoutSeconds = 5;
  // Who may read, switch and clear this server's log over the bus.
  CommandSenders commandSenders;
  // [MessageSrv] Tls: every connection speaks TLS, with a certificate of the site.
  BusTls tls;

  static NuntioSettings read(const IniStore &ini);
  static QList<Chained> parseChainedServers(const QString &text);
  // Writes what the settings page edits ("Tallenna").
  bool write(IniStore &ini) const;
  static QString modeName(Mode m);  // "Single", "Client", "Master"
  QString busName() const { return QStringLiteral("Nuntio") + serverNo; }
  // "Nuntio_virhe.log" in the log folder, or in `home` when that folder does not exist.
  QString errorLogFile(const QString &home) const;
  // Descriptors the limits need: every connection, the listener, the master
  // link and the files of the program.
  int descriptorsNeeded() const { return maxConnections + 64; }
};

// Raises this process's descriptor limit (soft, up to the hard one) to what
// the connection limits need; a warning when the hard limit is lower.
QString ReserveDescriptors(const NuntioSettings &s);

// The listener: with TLS each accepted connection is a TLS socket whose
// handshake starts at once; the connection record exists from the accept, so
// the limits and the login time cover a handshake that never ends too.
class BusListener : public QTcpServer {
  Q_OBJECT
 public:
  using QTcpServer::QTcpServer;
  void useTls(const QSslConfiguration &c) { tls_ = c; }
  bool tls() const { return !tls_.isNull(); }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  QSslConfiguration tls_;
};

// The listening socket that systemd passed (porvali-nuntio.socket holds the
// port while the server is stopped, so no other local user can take it): fd 3
// when LISTEN_PID names this process, LISTEN_FDS is at least 1 and fd 3 is a
// listening TCP socket; -1 otherwise. The variables are cleared, so programs
// started later do not take them.
qintptr SystemdListenSocket();

class NuntioCore : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLineLimit = 512;
  // Lines of one connection handled in one turn of the event loop; the rest
  // wait for the next turn, so that the other connections are served between.
  static constexpr int kLinesPerTurn = 64;
  // Input of one connection read ahead of its handling, at most: a sender
  // faster than the server waits in TCP, not in the server's memory.
  static constexpr qint64 kReadAhead = 64 * 1024;
  static constexpr int kRemoteNameMax = 100;

  struct RemoteName {
    QString name, via;
  };
  struct Connection {
    QTcpSocket *socket = nullptr;
    QString name = QStringLiteral("-");
    bool loggedIn = false;  // took its name with "Moi"
    bool chained = false;   // a configured chained server, from its configured address
    QDateTime connectedAt;
    QElapsedTimer sinceAccept;  // for the login time limit
    QString peerAddress;
    quint16 peerPort = 0;
    QByteArray pending;  // bytes of the line being received
    QByteArray unread;   // received bytes not yet handled, from unreadAt on
    qsizetype unreadAt = 0;
    bool turnScheduled = false;     // a later turn handles the rest of unread
    bool handling = false;          // inside handleUnread
    bool dropping = false;          // being closed: nothing more is written
    qint64 droppedForSlowness = 0;  // messages not written because too much waited
    quint64 order = 0;              // place in connection order: a later connection has a higher one
    bool monitor = false;           // logged in with a name beginning with "Snoopra"
    bool tls = false;               // written through the TLS socket, never straight to the descriptor
    QByteArray out;                 // written while its lines are handled, sent when they are done
  };

  NuntioCore(const NuntioSettings &settings, const QByteArray &passPhrase, QObject *parent = nullptr);
  ~NuntioCore() override;

  // Listens and, in client mode, connects to the master. False when the port
  // cannot be opened (the reason is in the log and in listenError()).
  bool start();
  // A listening socket made by someone else (systemd's porvali-nuntio.socket)
  // that start() takes instead of listening itself; -1: none.
  void setInheritedSocket(qintptr fd) { inherited_ = fd; }
  void stop();
  QString listenError() const { return listenError_; }
  quint16 serverPort() const;

  const NuntioSettings &settings() const { return settings_; }
  void applySettings(const NuntioSettings &s);  // "Tallenna": master address, port and bus name
  QString busName() const { return busName_; }

  // "Sulje kaikki": "Server" "Shutdown All Force" to every connection.
  void shutdownAll();

  // Log window switches.
  bool showMessages = false;  // "Näytä viestit"
  bool showCrypted = false;   // "Näytä salatut viestit"
  bool showPings = false;     // "Näytä ping viestit"
  const QStringList &logLines() const { return log_.lines(); }
  void clearLog() { log_.clear(); }
  void logWarning(const QString &text) { logAlways(QStringLiteral("Self"), text); }

  // What the window shows.
  int connectionCount() const;
  QStringList connectionList() const;
  QString modeLabel() const;  // "Self", "Client", "Master"
  const std::vector<std::unique_ptr<Connection>> &connections() const { return connections_; }
  const QList<RemoteName> &remoteNames() const { return remote_; }
  bool masterConnected() const { return master_ && master_->isConnected(); }

 signals:
  void logAdded(const QString &line);
  void changed();  // refresh the window (queued, after the current event)

 private:
  void onNewConnection();
  void greet(Connection *c);
  bool admit(QTcpSocket *s, const QString &address);
  // Closes the oldest connection not logged in (from `address` when given); false when there is none.
  bool closeOldestPending(const QString &address, const QString &why);
  void onAcceptError();
  void closeSilentConnections();
  // Refusals come in floods: the first of each kind and address is logged at
  // once, the rest as one count when the report timer fires.
  void noteRefusal(const QString &what);
  void reportRefusals();
  void onReadyRead(Connection *c);
  void takeInput(Connection *c, qint64 most);
  // Handles up to maxLines lines of c->unread (-1: all); false when the
  // connection is gone.
  bool handleUnread(Connection *c, int maxLines);
  void onDisconnected(Connection *c);
  void handleLine(Connection *c, QByteArray line);
  // `line`: the line of `text` with CR LF when it came so, for passing it on
  // unchanged without enciphering it again; empty: made when needed.
  void route(const QString &text, Connection *origin, const QByteArray &line = {});
  bool senderAllowed(const BusHeader &h, const Connection *origin);
  void login(Connection *c, const QString &name);
  void refuseLogin(Connection *c, const QString &name, const QString &why);
  bool isChainedServer(const QString &name, const QString &address) const;
  QString boundAddress(const QString &name) const;  // empty when the name is not bound
  void closeLater(Connection *c);
  // `rewritten`: set when a remote name (master mode) changed the receiver field.
  void deliverPasses(const QString &text, const QByteArray &line, QStringView receiver, QStringView t1, QStringView t2,
                     std::optional<BusMessage> &rewritten, bool &delivered);
  // The logged-in connection of a name, or null.
  Connection *receiverNamed(QStringView name) const;
  void forwardToMaster(const BusMessage &m);
  void serverCommand(const BusMessage &m, Connection *origin);
  void addConnections(const BusMessage &m);
  void logCommand(const BusMessage &m);
  void sendTo(Connection *c, const QString &message);
  // Every write to a connection: past maxQueuedBytes the messages to it are
  // dropped. The writes of one turn of the event loop gather per receiver and
  // go out together when the turn is over (sendGathered).
  void writeTo(Connection *c, const QByteArray &bytes);
  void sendGathered();
  // Straight to the descriptor when nothing waits in the socket's buffer (no
  // write notifier, no later turn of the loop); else behind what waits.
  void send(Connection *c, const QByteArray &bytes);
  void forget(Connection *c);  // out of the name hash, the monitors and the gathered writes
  void dropForSlowConsumer(Connection *c);
  bool nameKeptForAnother(const QString &name, const QString &address, QString *why);
  void sendToMaster(const QString &message);
  void sendConnectionReport();
  void dropRemoteVia(const QString &via);
  void log(const QString &name, const QString &text);        // as the log switches say
  void logAlways(const QString &name, const QString &text);  // whatever the switches say
  bool logging() const { return showMessages || showCrypted; }
  void postChanged();
  void setupMasterLink();
  Connection *find(QTcpSocket *s);

  NuntioSettings settings_;
  QString busName_;
  WireCodec codec_;
  BusListener *server_;
  QString listenError_;
  qintptr inherited_ = -1;
  std::vector<std::unique_ptr<Connection>> connections_;
  quint64 nextOrder_ = 0;
  QHash<QString, Connection *> byName_;  // logged-in connections by busNameKey
  std::vector<Connection *> monitors_;   // logged-in monitors, in connection order
  bool gathering_ = false;               // writes wait in Connection::out for the end of the turn
  std::vector<Connection *> gathered_;   // connections with writes waiting
  QList<RemoteName> remote_;
  std::unique_ptr<TMsgClient> master_;
  QTimer reportTimer_;
  QTimer loginSweep_;
  QTimer refusalReport_;
  QHash<QString, int> refusals_;  // refusals since the last report, by kind and address
  struct KeptName {
    QString address;
    QElapsedTimer since;
  };
  QHash<QString, KeptName> keptNames_;  // freed names by their upper-case form
  bool resumePending_ = false;
  LogLines log_;
  bool changePosted_ = false;
};

}  // namespace porvali
