/*
 * Builds the text that tells a sub-station what to do after a card read. The frame type chooses
 * how many flags go in, and their order is fixed because they are joined without separators. An
 * unset flag or a zero light time adds nothing to the text.
 */
#include "answers.h"

namespace porvali {

QString AnswerBody(const QString &frameType, const AnswerFlags &f) {
  const QString beep = f.beep ? QStringLiteral("B") : QString();
  const QString found = f.rightFound ? QStringLiteral("Y") : QStringLiteral("N");
  const QString light = f.light ? QStringLiteral("L") : QString();
  if (frameType == QLatin1String("A")) return f.relayTime + f.mark;
  if (frameType == QLatin1String("B")) return f.relayTime + beep + f.mark;
  if (frameType == QLatin1String("C")) return f.relayTime + beep + found + light + f.mark;
  if (frameType == QLatin1String("D")) {
    const QString lightTime = f.lightTime > 0 ? QString::number(f.lightTime) : QString();
    // Asking for a fingerprint: "no right" with the light on and a refusal; the light time stays.
    if (f.code == 21) return QStringLiteral("A") + f.relayTime + beep + QStringLiteral("NL") + lightTime + 'V';
    // With relay time "3", beep, a right, light, light time 5 and an accepted mark this gives
    // "A3BYL5*".
    return QStringLiteral("A") + f.relayTime + beep + found + light + lightTime + f.mark;
  }
  // An unknown type, including the empty one of an unreadable frame, gets the mark alone.
  return QString(f.mark);
}

QString MissingDatabaseBody(const QString &frameType) {
  if (frameType == QLatin1String("A")) return QStringLiteral("1V");
  if (frameType == QLatin1String("B")) return QStringLiteral("1BV");
  if (frameType == QLatin1String("C")) return QStringLiteral("1BYV");
  if (frameType == QLatin1String("D")) return QStringLiteral("A1BYV");
  return QStringLiteral("V");
}

}  // namespace porvali
