#pragma once
// Names a window's widget for tests (object name) and for screen readers
// (its label as the accessible name).
#include <QString>

namespace porvali {

template <typename W>
W *named(W *w, const char *objectName, const QString &label) {
  w->setObjectName(QString::fromLatin1(objectName));
  w->setAccessibleName(label);
  return w;
}

}  // namespace porvali
