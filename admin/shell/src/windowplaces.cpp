/*
 * Opens child windows where they last stood and records their place when they close. keep() ties a
 * window to its section by a property and watches it through an event filter; the close event then
 * leads to save(), which finds the section by that property. Reading a place and saving one both
 * reload the file first, so values written by other programs are seen.
 */
#include "windowplaces.h"

#include <QEvent>
#include <QMdiSubWindow>

namespace porvali {

namespace {
const char *const kSection = "porvaliPlaceSection";
}

WindowPlaces::WindowPlaces(const QString &path, QObject *parent) : QObject(parent), ini_(path) {}

std::optional<QRect> WindowPlaces::stored(const QString &section) {
  ini_.reload();  // the other programs keep their windows in the same file
  // INT_MIN stands for a missing key because 0 and negative positions can be real ones; for a
  // width or height 0 is enough.
  const int top = ini_.readInt(section, QStringLiteral("FormTop"), INT_MIN);
  const int left = ini_.readInt(section, QStringLiteral("FormLeft"), INT_MIN);
  const int width = ini_.readInt(section, QStringLiteral("FormWidth"), 0);
  const int height = ini_.readInt(section, QStringLiteral("FormHeight"), 0);
  if (top == INT_MIN || left == INT_MIN || width <= 0 || height <= 0) return std::nullopt;
  return QRect(left, top, width, height);
}

void WindowPlaces::keep(QMdiSubWindow *sub, const QString &section, std::optional<QRect> fallback) {
  sub->setProperty(kSection, section);
  sub->installEventFilter(this);
  const std::optional<QRect> place = stored(section);
  if (place || fallback) {
    // Never quite off the work area: at least the title stays reachable.
    const QRect r = place ? *place : *fallback;
    // A stored left of -40 and top of 10 opens at 0,10 with the size unchanged.
    sub->setGeometry(QRect(QPoint(qMax(0, r.left()), qMax(0, r.top())), r.size()));
  }
  // Maximised last, so the place set above is the one the window returns to.
  if (ini_.readInt(section, QStringLiteral("FormState"), 0) == 2) sub->showMaximized();
}

bool WindowPlaces::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Close)
    if (auto *sub = qobject_cast<QMdiSubWindow *>(watched)) save(sub);
  // The event is passed on, so watching a window does not stop it from closing.
  return QObject::eventFilter(watched, event);
}

void WindowPlaces::save(QMdiSubWindow *sub) {
  const QString section = sub->property(kSection).toString();
  if (section.isEmpty()) return;
  ini_.reload();
  const bool maximised = sub->isMaximized();
  writeChanged(section, QStringLiteral("FormState"), maximised ? 2 : 0);
  if (maximised || sub->isMinimized()) return;  // the place it had before stays
  const QRect r = sub->geometry();
  writeChanged(section, QStringLiteral("FormTop"), r.top());
  writeChanged(section, QStringLiteral("FormLeft"), r.left());
  writeChanged(section, QStringLiteral("FormWidth"), r.width());
  writeChanged(section, QStringLiteral("FormHeight"), r.height());
}

void WindowPlaces::writeChanged(const QString &section, const QString &key, int value) {
  const QString text = QString::number(value);
  // The key must exist as well as match: a missing FormState is written even when its value is 0.
  if (ini_.contains(section, key) && ini_.readString(section, key) == text) return;
  ini_.writeString(section, key, text);
}

}  // namespace porvali
