/*
 * Turns "Door" bus messages into events and line states and keeps them in memory for the web
 * pages. take is the entry: it checks the sender, stores a line state at once, and sends a card
 * event through ParseDoorEvent and admissible to add. add updates the per-node queues and the
 * refusal counts, drops what is too old or too many, and then emits the event. The const methods
 * read the same tables and drop nothing themselves.
 */
#include "doorfeed.h"

#include <QJsonArray>

#include "busmessage.h"
#include "clock.h"

namespace porvali::web {

QJsonObject DoorEvent::toJson() const {
  return QJsonObject{{QStringLiteral("node"), node},
                     {QStringLiteral("code"), code},
                     {QStringLiteral("accepted"), accepted},
                     {QStringLiteral("decision"), decision},
                     {QStringLiteral("shortNumber"), shortNumber},
                     {QStringLiteral("holder"), holder},
                     {QStringLiteral("place"), place},
                     {QStringLiteral("placeName"), placeName},
                     {QStringLiteral("time"), when.toString(Qt::ISODate)},
                     {QStringLiteral("server"), server}};
}

// Gives a complete event or nothing: a missing part, a code that is no number, an empty node or an
// unreadable time gives nullopt, which take counts as "malformed".
std::optional<DoorEvent> ParseDoorEvent(const BusMessage &m) {
  if (m.kind != QLatin1String("Door") || m.doorWhat() != QLatin1String("Card")) return std::nullopt;
  if (!m.doorCardComplete()) return std::nullopt;
  DoorEvent e;
  bool ok = false;
  e.server = m.sender;
  e.node = m.doorNode().left(5);
  e.code = m.doorCode().toInt(&ok);
  if (!ok || e.node.isEmpty()) return std::nullopt;
  e.accepted = m.doorAccepted();
  e.decision = unmaskCaret(m.doorText());
  e.shortNumber = unmaskCaret(m.doorShortNumber());
  e.holder = unmaskCaret(m.doorHolder());
  e.place = unmaskCaret(m.doorPlace());
  e.placeName = unmaskCaret(m.doorPlaceName());
  e.when = QDateTime::fromString(m.doorTime(), Qt::ISODate);
  if (!e.when.isValid()) return std::nullopt;
  return e;
}

DoorFeed::DoorFeed(const BusNameList &cardServers, std::function<bool(const QString &)> knownNode)
    : cardServers_(cardServers), knownNode_(std::move(knownNode)) {}

// Returns false so that a check can count its reason and give up in one statement.
bool DoorFeed::refuse(const QString &reason) {
  ++refused_[reason];
  return false;
}

// A door of the site, a decision code, and a time near the clock's (a day
// either way): anything else would only be a forged event to keep.
bool DoorFeed::admissible(const DoorEvent &e) {
  if (knownNode_ && !knownNode_(e.node)) return refuse(QStringLiteral("node"));
  if (e.code < 0 || e.code > kMaxCode) return refuse(QStringLiteral("code"));
  // The difference is taken in seconds either way: 86400 still passes, 86401 does not.
  if (qAbs(e.when.secsTo(Clock::now())) > 24 * 3600) return refuse(QStringLiteral("time"));
  return true;
}

QString MaskHolderInLog(const QString &line) {
  static const QString prefix = QStringLiteral("Rcv: ");
  if (!line.startsWith(prefix)) return line;
  BusMessage m = BusMessage::parse(line.mid(prefix.size()));
  // A line that is no card event or has no holder goes back exactly as it came, not rebuilt from
  // the parsed message.
  if (m.kind != QLatin1String("Door") || m.doorWhat() != QLatin1String("Card") || m.doorHolder().isEmpty()) return line;
  // A caret inside an item travels masked, so the message's text is the line again but for the holder.
  m.setDoorHolder(QStringLiteral("***"));
  return prefix + m.text();
}

bool DoorFeed::take(const BusMessage &m) {
  if (m.kind != QLatin1String("Door")) return false;
  if (!cardServers_.contains(m.sender)) return refuse(QStringLiteral("sender"));
  if (m.doorWhat() == QLatin1String("Line")) {
    const QString state = m.doorLineState();
    if (state != QLatin1String("Up") && state != QLatin1String("Down")) return false;
    // The time is this program's clock at receipt, since the line message is not asked for one;
    // the insert replaces the server's earlier state.
    LineState line{state == QLatin1String("Down"), unmaskCaret(m.doorLineText()), Clock::now()};
    lines_.insert(m.sender, line);
    emit lineChanged(m.sender, line);
    return true;
  }
  const std::optional<DoorEvent> e = ParseDoorEvent(m);
  if (!e) return refuse(QStringLiteral("malformed"));
  if (!admissible(*e)) return false;
  add(*e);
  return true;
}

void DoorFeed::add(const DoorEvent &e) {
  Node &n = nodes_[e.node];
  n.latest.push_front(e);
  if (n.latest.size() > kLatestPerNode) n.latest.pop_back();
  n.lastHour.push_back(e);
  // The hour is counted back from the event's own time, not the clock's: an event of 12:30 drops
  // those before 11:30. Just the front is tested, so an event that came out of order can stay
  // behind a newer one; health therefore checks the times again.
  const QDateTime hourAgo = e.when.addSecs(-3600);
  while (!n.lastHour.empty() && (n.lastHour.front().when < hourAgo || n.lastHour.size() > kLastHourPerNode))
    n.lastHour.pop_front();
  if (!e.accepted) {
    ++refusals_[e.when.date()][e.code];
    codeTexts_.insert(e.code, e.decision);
    // A refusal dated 31 January removes the days before 31 December.
    const QDate oldest = e.when.date().addDays(-kRefusalDays);
    refusals_.removeIf([&](const auto &it) { return it.key() < oldest; });
  }
  // Emitted last, so a listener that asks for the snapshot already finds this event in it.
  emit event(e);
}

QJsonObject DoorFeed::snapshot() const {
  QJsonArray nodes;
  QStringList keys = nodes_.keys();
  // The hash gives its keys in no fixed order; sorting keeps the nodes in place from one snapshot
  // to the next.
  keys.sort();
  for (const QString &key : keys) {
    QJsonArray events;
    for (const DoorEvent &e : nodes_[key].latest) events.append(e.toJson());
    nodes.append(QJsonObject{{QStringLiteral("node"), key}, {QStringLiteral("events"), events}});
  }
  return QJsonObject{{QStringLiteral("nodes"), nodes}};
}

DoorFeed::NodeHealth DoorFeed::health(const QString &node, const QDateTime &now) const {
  NodeHealth h;
  auto it = nodes_.find(node);
  if (it == nodes_.end()) return h;
  if (!it->latest.empty()) h.lastHeard = it->latest.front().when;
  const QDateTime hourAgo = now.addSecs(-3600);
  for (const DoorEvent &e : it->lastHour) {
    // The queue is trimmed when an event arrives, so a door that has been quiet still holds old
    // ones; these must not count.
    if (e.when < hourAgo || e.when > now) continue;
    ++h.answers;
    if (!e.accepted) ++h.refusals;
  }
  return h;
}

QHash<QString, int> DoorFeed::refusalsOn(const QDate &day) const {
  QHash<QString, int> byText;
  const QHash<int, int> byCode = refusals_.value(day);
  // Codes that share a text are added together: 3 refusals of one and 2 of the other show as 5.
  for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) byText[codeTexts_.value(it.key())] += it.value();
  return byText;
}

}  // namespace porvali::web
