#include "busmessage.h"

namespace porvali {

QString BuildMessage(const QString &kind, const QString &receiver, const QString &sender,
                     const QString &via, const QString &flag, const QString &data) {
  QString m;
  m.reserve(5 * 8 + data.size() + 6);
  for (const QString *f : {&kind, &receiver, &sender, &via, &flag}) {
    m += f->left(kBusHeaderMax);
    m += '^';
  }
  m += data.left(kBusDataMax);
  m += '^';
  return m;
}

}  // namespace porvali
