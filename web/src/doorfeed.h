#pragma once
// What the card servers tell of their doors: the "Door" messages of the bus,
// kept per sub-station (its latest events, the last hour's answers and
// refusals, a lost line) for the live view and the health page.
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "busmessage.h"
#include "commandsenders.h"

namespace porvali::web {

using porvali::BusMessage;

struct DoorEvent {
  QString node;  // server number + sub-station address
  int code = 0;
  bool accepted = false;
  QString decision;  // the decision's text
  QString shortNumber, holder, place, placeName;
  QDateTime when;
  QString server;  // the card server that answered (the bus sender)

  QJsonObject toJson() const;
};

struct LineState {
  bool down = false;
  QString text;
  QDateTime since;
};

// A bus message; nullopt for anything that is not a well-formed card event.
std::optional<DoorEvent> ParseDoorEvent(const BusMessage &message);
// A bus log line ("Rcv: " and the message) with a door event's holder name
// masked: the program's log names no customer.
QString MaskHolderInLog(const QString &line);

// Door messages are taken only from the site's card servers and for the
// sub-stations the database knows; what is kept is bounded, so messages from
// elsewhere can neither forge the view nor fill the memory.
class DoorFeed : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLatestPerNode = 20;
  static constexpr int kLastHourPerNode = 5000;  // answers an hour at one door, at most
  static constexpr int kRefusalDays = 31;        // days of refusal counts kept
  static constexpr int kMaxCode = 99;            // decision codes are 0..27

  // `cardServers`: who may send door messages ([Web] CardServers);
  // `knownNode`: whether a node is a sub-station of the site (unset: any).
  explicit DoorFeed(const BusNameList &cardServers = {}, std::function<bool(const QString &)> knownNode = {});

  // A bus message; false when it was not a door message, was malformed or was refused.
  bool take(const BusMessage &message);
  // Door messages refused, by reason ("sender", "node", "time", "code").
  const QHash<QString, int> &refused() const { return refused_; }
  void add(const DoorEvent &e);

  // Every node heard, with its latest events (newest first).
  QJsonObject snapshot() const;
  // Per node: last heard, answers and refusals in the hour up to `now`.
  struct NodeHealth {
    QDateTime lastHeard;
    int answers = 0, refusals = 0;
  };
  NodeHealth health(const QString &node, const QDateTime &now) const;
  QStringList nodes() const { return nodes_.keys(); }
  // The card servers' lines, by bus name.
  const QHash<QString, LineState> &lines() const { return lines_; }
  // Refusals of one day by decision text (known only for what was heard since the start).
  QHash<QString, int> refusalsOn(const QDate &day) const;

 signals:
  void event(const DoorEvent &e);
  void lineChanged(const QString &server, const LineState &state);

 private:
  struct Node {
    std::deque<DoorEvent> latest;    // newest first, at most kLatestPerNode
    std::deque<DoorEvent> lastHour;  // oldest first
  };
  bool refuse(const QString &reason);
  bool admissible(const DoorEvent &e);
  BusNameList cardServers_;
  std::function<bool(const QString &)> knownNode_;
  QHash<QString, Node> nodes_;
  QHash<QString, LineState> lines_;
  QHash<QDate, QHash<int, int>> refusals_;  // by day and decision code
  QHash<int, QString> codeTexts_;           // the latest text of each code
  QHash<QString, int> refused_;
};

}  // namespace porvali::web
