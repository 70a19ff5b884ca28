/*
 * Builds bus messages from cut-to-length fields, and splits or joins text at a chosen separator.
 */
#include "busmessage.h"

namespace porvali {

QString BuildMessage(const QString &kind, const QString &receiver, const QString &sender,
                     const QString &via, const QString &flag, const QString &data) {
  QString m;
  m.reserve(5 * 8 + data.size() + 6);
  for (const QString *f : {&kind, &receiver, &sender, &via, &flag}) {
    // Cut before the '^' is added, so an overlong field never costs the message a separator.
    m += f->left(kBusHeaderMax);
    m += '^';
  }
  m += data.left(kBusDataMax);
  m += '^';
  return m;
}

void TBrkApart::SplitBase() {
  StringList.clear();
  if (BreakString.isEmpty()) {
    if (!BaseString.isEmpty() || AllowEmptyString) StringList << BaseString;
    return;
  }
  // "a^^b" gives three parts with AllowEmptyString and two without.
  StringList = BaseString.split(BreakString, AllowEmptyString ? Qt::KeepEmptyParts : Qt::SkipEmptyParts);
}

void TBrkApart::JoinList() {
  if (StringList.isEmpty()) {
    BaseString.clear();
    return;
  }
  // The first part is taken even when empty; the loop skips later empty ones unless
  // AllowEmptyString is set.
  BaseString = StringList.first();
  for (int i = 1; i < StringList.size(); ++i) {
    const QString &part = StringList[i];
    if (!part.isEmpty() || AllowEmptyString) BaseString += BreakString + part;
  }
}

}  // namespace porvali
