#include "carddecision.h"

#include <exception>

#include "answers.h"
#include "answerwriter.h"
#include "busmessage.h"
#include "database.h"
#include "tesseracore.h"
#include "windowmsg.h"

namespace porvali {

QueueEntry QueueEntry::parse(const QString &entry, const QString &serverNo) {
  QueueEntry e;
  e.nodePrefix = serverNo;
  const QStringList parts = entry.split('^');
  if (!entry.contains('^') || parts.size() < 5) {
    e.frame = parts.first();
    return e;
  }
  e.frame = parts[0];
  e.origin = parts[1].left(5);
  e.sender = parts[2].left(16);
  e.nodeText = parts[3].left(5);
  e.text = parts[4].left(25);
  e.fingerTarget = parts.size() > 5 ? parts[5] : QString();
  const bool knownOrigin = e.origin == QLatin1String("ETA") || e.origin == QLatin1String("AI") ||
                           e.origin == QLatin1String("FI");
  if (knownOrigin && e.nodeText != QLatin1String("-")) e.nodePrefix = e.nodeText;
  if (e.origin == QLatin1String("FI")) {
    e.fingerConfirmed = true;
    e.sender = e.text.left(16);
  }
  if (e.text.isEmpty() || e.text == QLatin1String("-")) e.text = e.sender;
  return e;
}

void CardDecision::run(const QString &raw) {
  const QueueEntry entry = QueueEntry::parse(raw, core_.settings().serverNo);
  core_.AddLog(QStringLiteral("Käsitellään=") + entry.frame);
  const StationCardEvent card = ParseStationFrame(entry.frame, core_.settings().cardNumbers);
  if (!core_.CheckDatabase()) {
    core_.AddLog(QStringLiteral("Yhteys tietokantaserveriin ei aukea..."));
    answer(entry, card, MissingDatabaseBody(card.type), 1);
    return;
  }
  try {
    if (card.isMotion()) {
      core_.AddLog(QStringLiteral("Liiketunnistin=") + card.motionPayload);
      return;
    }
    decide(entry, card);
  } catch (const std::exception &e) {
    core_.AddErrorLog(QStringLiteral("VIRHE : ") + QString::fromUtf8(e.what()));
  }
}

void CardDecision::decide(const QueueEntry &entry, const StationCardEvent &card) {
  core_.AddLog(QStringLiteral("Kortti=") + card.cardNumber + QStringLiteral(" Lyhythaku=") + card.shortNumber);
  core_.AddLog(QStringLiteral("Sali=") + card.companyNumber + QStringLiteral(" Node=") + entry.nodePrefix + card.node);
  if (!card.pin.isEmpty()) core_.AddLog(QStringLiteral("Pin-koodi:=") + card.pin);
  if (!card.workCode.isEmpty())
    core_.AddLog(QStringLiteral("Työaikaseuranta, Koodi=") + card.workCode + '/' + card.workExtra);

  // Until the validity rules are in place every card is refused as unknown.
  const int code = 1;
  AnswerFlags flags;
  flags.code = code;
  answer(entry, card, AnswerBody(card.type, flags), code);
  core_.NotifyWindow(QStringLiteral("PORVALI"), WindowMsg::LastCard,
                     QStringLiteral("Sanoman lähetys seurantaikkunalle ei onnistu!"));
  emit core_.cardDecided();
}

void CardDecision::answer(const QueueEntry &entry, const StationCardEvent &card, const QString &body, int code) {
  if (entry.origin == QLatin1String("AI")) {
    const QString verdict = code == 0 ? QStringLiteral("OK") : RefusalText(code);
    core_.bus().Send(BuildMessage(QStringLiteral("Crd"), entry.sender, core_.bus().busName(), QStringLiteral("-"),
                                  QStringLiteral("0"),
                                  body + '^' + card.shortNumber + '^' + verdict + '^' + QString::number(code)));
    return;
  }
  core_.answers().SendStationAnswer(QStringLiteral("0"), card.node, QStringLiteral("ANS"), code, entry.sender,
                                    entry.origin, body, card.type, card.sequence);
}

}  // namespace porvali
