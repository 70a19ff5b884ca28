#include "lastswipe.h"

#include "param.h"

#include <QStringList>

namespace porvali::admin {

LastSwipe parseLastSwipe(const QString &stored) {
  LastSwipe swipe;
  if (stored.trimmed().isEmpty()) return swipe;
  const QStringList parts = stored.split(QLatin1Char('~'));
  swipe.fields = int(parts.size());
  // value() gives an empty string for a field the text lacks, so a short text still fills the
  // fields it has.
  swipe.shortNumber = parts.value(0).trimmed();
  swipe.cardNumber = parts.value(1).trimmed();
  swipe.place = parts.value(2).trimmed();
  return swipe;
}

LastSwipe readLastSwipe(db::Database &db, const QString &paramKey) { return parseLastSwipe(db::ReadParamStr(db, paramKey)); }

}  // namespace porvali::admin
