#pragma once
// The access answer that a sub-station understands.
#include <QString>

#include "decisioncodes.h"

namespace porvali {

struct AnswerFlags {
  QString relayTime;        // the node's VetoAika for a recorded acceptance, else empty
  bool beep = true;         // true until a node row says otherwise
  bool rightFound = false;  // a place right was found during the search
  bool light = false;       // option bit 1
  int lightTime = 0;        // Toiminto2
  QChar mark = QChar('V');  // "*" accepted, "V" refused
  int code = 0;
};

// The answer body by frame type: A, B, C and D carry more flags in turn.
QString AnswerBody(const QString &frameType, const AnswerFlags &f);
// The fixed answer when the database cannot be reached.
QString MissingDatabaseBody(const QString &frameType);

}  // namespace porvali
