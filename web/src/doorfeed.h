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
#include <optional>

#include "busmessage.h"

namespace porvali::web {

using porvali::BusMessage;

struct DoorEvent {
  QString node;        // server number + sub-station address
  int code = 0;
  bool accepted = false;
  QString decision;    // the decision's text
  QString shortNumber, holder, place, placeName;
  QDateTime when;
  QString server;      // the card server that answered (the bus sender)

  QJsonObject toJson() const;
};

struct LineState {
  bool down = false;
  QString text;
  QDateTime since;
};

// A bus message; nullopt for anything that is not a well-formed card event.
std::optional<DoorEvent> ParseDoorEvent(const BusMessage &message);

class DoorFeed : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLatestPerNode = 20;

  // A bus message; false when it was not a door message or was malformed.
  bool take(const BusMessage &message);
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
    std::deque<DoorEvent> latest;   // newest first, at most kLatestPerNode
    std::deque<DoorEvent> lastHour; // oldest first
  };
  QHash<QString, Node> nodes_;
  QHash<QString, LineState> lines_;
  QHash<QDate, QHash<QString, int>> refusals_;
};

}  // namespace porvali::web
