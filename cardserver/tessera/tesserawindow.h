#pragma once
// The card server's window: the log, three buttons, a status bar and the tray icon.
#include <QWidget>

class QPlainTextEdit;
class QLabel;
class QSystemTrayIcon;

namespace porvali {

class TesseraCore;
class IniStore;

class TesseraWindow : public QWidget {
  Q_OBJECT
 public:
  TesseraWindow(TesseraCore &core, IniStore &winIni);
  void startInTray();
  void restoreFromTray();
  // Closing that skips the question (shut-down commands, the system's log-off).
  void closeWithoutQuestion();
  // The question before closing; true when the user answers OK.
  static bool confirmClose(QWidget *parent);

 protected:
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;

 private:
  TesseraCore &core_;
  IniStore &winIni_;
  QPlainTextEdit *memo_;
  QSystemTrayIcon *tray_ = nullptr;
  bool closeWithoutQuestion_ = false;
};

}  // namespace porvali
