#pragma once
// The decision of one card-queue entry: which card, which door, and the answer.
#include <QString>

#include "stationframe.h"

namespace porvali {

class TesseraCore;

// One card-queue entry taken apart: a serial frame, or a bus entry of
// frame^origin^sender^node text^text[^fingerprint target].
struct QueueEntry {
  QString frame;
  QString origin;     // "ETA" bridge, "AI" reservations, "FI" fingerprints; empty from the serial line
  QString sender;     // bus name to answer, at most 16
  QString nodeText;   // at most 5
  QString text;       // at most 25
  QString fingerTarget;
  QString nodePrefix; // the server number, or the node text of a bus entry
  bool fingerConfirmed = false;

  static QueueEntry parse(const QString &entry, const QString &serverNo);
};

class CardDecision {
 public:
  explicit CardDecision(TesseraCore &core) : core_(core) {}
  // Decides one entry and answers it; exceptions are logged as "VIRHE : ".
  void run(const QString &entry);

 private:
  void decide(const QueueEntry &entry, const StationCardEvent &card);
  void answer(const QueueEntry &entry, const StationCardEvent &card, const QString &body, int code);
  TesseraCore &core_;
};

}  // namespace porvali
