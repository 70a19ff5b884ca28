/*
 * Turns one line of text into a SimCommand. The first word selects the kind: raw and wait use the
 * rest of the line whole, while station, card and motion share a path that checks the positional
 * arguments and then walks the options. A line that cannot be used comes back with kind Invalid
 * and the reason in error, so the caller handles good and bad lines through the same return value.
 */
#include "simscript.h"

#include <QStringList>

#include "stationframe.h"

namespace porvali::sim {
namespace {

SimCommand invalid(const QString &why) {
  SimCommand c;
  c.kind = SimCommand::Invalid;
  c.error = why;
  return c;
}

// Leaves out untouched on failure, so the field keeps its default. An option without "=" arrives
// with an empty value and is refused here.
bool oneChar(const QString &value, QChar &out) {
  if (value.size() != 1) return false;
  out = value[0];
  return true;
}

}  // namespace

SimCommand ParseSimCommand(const QString &line) {
  const QString trimmed = line.trimmed();
  // A default SimCommand has kind Empty, which the simulator skips without output.
  if (trimmed.isEmpty() || trimmed.startsWith('#')) return {};
  const QString word = trimmed.section(' ', 0, 0).toLower();
  const QString rest = trimmed.section(' ', 1).trimmed();

  SimCommand c;
  if (word == QLatin1String("raw")) {
    if (rest.isEmpty()) return invalid(QStringLiteral("raw needs the bytes to send"));
    c.kind = SimCommand::Raw;
    c.text = rest;
    return c;
  }
  if (word == QLatin1String("wait")) {
    bool ok = false;
    c.ms = rest.toInt(&ok);
    if (!ok || c.ms < 0) return invalid(QStringLiteral("wait needs milliseconds"));
    c.kind = SimCommand::Wait;
    return c;
  }

  const QStringList args = rest.split(' ', Qt::SkipEmptyParts);
  if (word == QLatin1String("station")) c.kind = SimCommand::Station;
  else if (word == QLatin1String("card")) c.kind = SimCommand::Card;
  else if (word == QLatin1String("motion")) c.kind = SimCommand::Motion;
  else return invalid(QStringLiteral("unknown command: ") + word);

  const int positional = c.kind == SimCommand::Station ? 1 : 2;
  if (args.size() < positional || !oneChar(args[0], c.station))
    return invalid(word + QStringLiteral(" needs a one-character station address") +
                   (positional == 2 ? QStringLiteral(" and a value") : QString()));
  if (c.kind == SimCommand::Card) c.digits = args[1];
  if (c.kind == SimCommand::Motion) c.text = args[1];

  for (int i = positional; i < args.size(); ++i) {
    const QString &a = args[i];
    const int eq = a.indexOf('=');
    // The split is at the first "=", so "V=a=b" gives key "V" and value "a=b". Only words without
    // "=" are lowercased; a key with a value must match in case.
    const QString key = eq < 0 ? a.toLower() : a.left(eq);
    const QString value = eq < 0 ? QString() : a.mid(eq + 1);
    bool ok = true;
    if (c.kind == SimCommand::Station) {
      if (key == QLatin1String("lcd")) ok = oneChar(value, c.lcd);
      else if (key == QLatin1String("printer")) ok = oneChar(value, c.printer);
      else ok = false;
    } else if (key == QLatin1String("seq")) {
      ok = oneChar(value, c.sequence);
    } else if (key == QLatin1String("receiver")) {
      ok = oneChar(value, c.receiver);
    } else if (key == QLatin1String("badxor")) {
      c.badXor = true;
    } else if (c.kind == SimCommand::Card && key == QLatin1String("type")) {
      ok = oneChar(value, c.type);
    } else if (c.kind == SimCommand::Card && key.size() == 1 && QStringLiteral("VRNPT").contains(key)) {
      // The size test in the condition matters because contains() looks for substrings: an empty
      // key or "VR" would match too. Appending keeps the order in which the fields were typed.
      c.fields += CardFieldText(key[0], value);
    } else if (c.kind == SimCommand::Card && key == QLatin1String("prefix")) {
      c.prefix = value;
    } else if (c.kind == SimCommand::Card && key == QLatin1String("badtrack")) {
      c.badTrack = true;
    } else if (c.kind == SimCommand::Card && key == QLatin1String("nowait")) {
      c.noWait = true;
    } else {
      // Known options of another kind also end here, such as "type=A" on a motion.
      ok = false;
    }
    if (!ok) return invalid(QStringLiteral("bad option for ") + word + QStringLiteral(": ") + a);
  }
  return c;
}

}  // namespace porvali::sim
