#pragma once
// Where the child windows of the administration program stood: one section of
// the window-state file (PoWin.ini) per window class, with the keys FormTop,
// FormLeft, FormWidth, FormHeight and FormState (0 normal, 2 maximised). A
// window opens where it was closed; only values that changed are written.
#include <QObject>
#include <QRect>
#include <QString>
#include <optional>

#include "ini.h"

class QMdiSubWindow;

namespace porvali {

class WindowPlaces : public QObject {
 public:
  explicit WindowPlaces(const QString &path, QObject *parent = nullptr);

  // Puts `sub` where its section says (or at `fallback` when the section has no
  // place yet) and writes its place back when it closes.
  void keep(QMdiSubWindow *sub, const QString &section, std::optional<QRect> fallback = std::nullopt);
  // The place of a section as stored (nullopt when it has none).
  std::optional<QRect> stored(const QString &section);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void save(QMdiSubWindow *sub);
  void writeChanged(const QString &section, const QString &key, int value);

  IniStore ini_;
};

}  // namespace porvali
