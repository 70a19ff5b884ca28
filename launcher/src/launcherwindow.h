#pragma once
// The launcher's window: the check list of programs and "Aina päälimmäisenä".
// All behaviour is in LauncherCore.
#include <QMainWindow>

class QCheckBox;
class QListWidget;
class QSystemTrayIcon;

namespace porvali {

class LauncherCore;

class LauncherWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit LauncherWindow(LauncherCore &core, QWidget *parent = nullptr);

  QListWidget *checkList() const { return list_; }
  QCheckBox *alwaysOnTop() const { return onTop_; }
  void restoreFromTray();

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void refreshEntry(int i);
  void setOnTop(bool on);

  LauncherCore &core_;
  QListWidget *list_;
  QCheckBox *onTop_;
  QSystemTrayIcon *tray_ = nullptr;
};

}  // namespace porvali
