#include "doorfeed.h"

#include <QJsonArray>

#include "busmessage.h"
#include "clock.h"

namespace porvali::web {

namespace {
constexpr int kData = 5;  // the first data field of a bus message
}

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

std::optional<DoorEvent> ParseDoorEvent(const QStringList &f) {
  if (fieldAt(f, 0) != QLatin1String("Door") || fieldAt(f, kData) != QLatin1String("Card")) return std::nullopt;
  if (f.size() < kData + 10) return std::nullopt;
  DoorEvent e;
  bool ok = false;
  e.server = f[2];
  e.node = f[kData + 1].left(5);
  e.code = f[kData + 2].toInt(&ok);
  if (!ok || e.node.isEmpty()) return std::nullopt;
  e.accepted = f[kData + 3] == QLatin1String("1");
  e.decision = unmaskCaret(f[kData + 4]);
  e.shortNumber = unmaskCaret(f[kData + 5]);
  e.holder = unmaskCaret(f[kData + 6]);
  e.place = unmaskCaret(f[kData + 7]);
  e.placeName = unmaskCaret(f[kData + 8]);
  e.when = QDateTime::fromString(f[kData + 9], Qt::ISODate);
  if (!e.when.isValid()) return std::nullopt;
  return e;
}

QString MaskHolderInLog(const QString &line) {
  static const QString prefix = QStringLiteral("Rcv: ");
  if (!line.startsWith(prefix)) return line;
  QStringList f = line.mid(prefix.size()).split(QLatin1Char('^'));  // a caret inside a field travels masked
  if (fieldAt(f, 0) != QLatin1String("Door") || fieldAt(f, kData) != QLatin1String("Card") || f.size() <= kData + 6)
    return line;
  if (!f[kData + 6].isEmpty()) f[kData + 6] = QStringLiteral("***");
  return prefix + f.join(QLatin1Char('^'));
}

bool DoorFeed::take(const QStringList &f) {
  if (fieldAt(f, 0) != QLatin1String("Door")) return false;
  if (fieldAt(f, kData) == QLatin1String("Line")) {
    const QString state = fieldAt(f, kData + 1);
    if (state != QLatin1String("Up") && state != QLatin1String("Down")) return false;
    LineState line{state == QLatin1String("Down"), unmaskCaret(fieldAt(f, kData + 2)), Clock::now()};
    lines_.insert(f[2], line);
    emit lineChanged(f[2], line);
    return true;
  }
  const std::optional<DoorEvent> e = ParseDoorEvent(f);
  if (!e) return false;
  add(*e);
  return true;
}

void DoorFeed::add(const DoorEvent &e) {
  Node &n = nodes_[e.node];
  n.latest.push_front(e);
  if (n.latest.size() > kLatestPerNode) n.latest.pop_back();
  n.lastHour.push_back(e);
  const QDateTime hourAgo = e.when.addSecs(-3600);
  while (!n.lastHour.empty() && n.lastHour.front().when < hourAgo) n.lastHour.pop_front();
  if (!e.accepted) ++refusals_[e.when.date()][e.decision];
  emit event(e);
}

QJsonObject DoorFeed::snapshot() const {
  QJsonArray nodes;
  QStringList keys = nodes_.keys();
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
    if (e.when < hourAgo || e.when > now) continue;
    ++h.answers;
    if (!e.accepted) ++h.refusals;
  }
  return h;
}

QHash<QString, int> DoorFeed::refusalsOn(const QDate &day) const { return refusals_.value(day); }

}  // namespace porvali::web
