#pragma once
// The bridge server's window: the log, three buttons, a status bar and the tray icon.
#include <QWidget>

class QPlainTextEdit;
class QSystemTrayIcon;

namespace porvali {

class PontexCore;
class IniStore;

class PontexWindow : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kCloseQuestion =
      QStringLiteral("Suljetaanko Pontex-ohjelma ?|Tällöin korttien luku ei toimi!");

  PontexWindow(PontexCore &core, IniStore &winIni);
  void startInTray();
  void restoreFromTray();
  // Closing that skips the question (shut-down commands, the close message).
  void closeWithoutQuestion();
  // The question before closing; true when the user answers OK.
  static bool confirmClose(QWidget *parent);
  QPlainTextEdit *memo() const { return memo_; }

 protected:
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;

 private:
  void savePosition();

  PontexCore &core_;
  IniStore &winIni_;
  QPlainTextEdit *memo_;
  QSystemTrayIcon *tray_ = nullptr;
  bool closeWithoutQuestion_ = false;
};

}  // namespace porvali
