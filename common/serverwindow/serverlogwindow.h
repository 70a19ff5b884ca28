#pragma once
// The window of a server program (card server, bridge): the log, the buttons
// "Tyhjennä", "Tallenna logi" and "Sulje", a status bar, and the icon in the
// notification area that the program starts in. Closing asks first unless a
// shut-down command closes it; the position is kept in the window settings.
#include <QStyle>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QSystemTrayIcon;

namespace porvali {

class IniStore;
class LogWindowLines;

struct ServerWindowSetup {
  QString caption;     // the window title (other programs post messages to it)
  QString program;     // "Tessera": named in the close question
  QString winSection;  // of the window settings: "TfrmTessera"
  QString trayToolTip;
  QStyle::StandardPixmap trayIcon = QStyle::SP_DriveNetIcon;
  QString serialStatus;
  std::function<void()> saveLog;  // "Tallenna logi"
  std::function<void()> stop;     // the server's end, before the program quits
};

class ServerLogWindow : public QWidget {
  Q_OBJECT
 public:
  ServerLogWindow(LogWindowLines &lines, IniStore &winIni, ServerWindowSetup setup);
  void startInTray();
  void restoreFromTray();
  // Closing that skips the question (shut-down commands, the close message).
  void closeWithoutQuestion();
  // The question before closing; true when the user answers OK.
  static bool confirmClose(QWidget *parent, const QString &program);
  static QString closeQuestion(const QString &program);
  QPlainTextEdit *memo() const { return memo_; }

 protected:
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;

 private:
  void savePosition();

  LogWindowLines &lines_;
  IniStore &winIni_;
  ServerWindowSetup setup_;
  QPlainTextEdit *memo_;
  QSystemTrayIcon *tray_ = nullptr;
  bool closeWithoutQuestion_ = false;
};

}  // namespace porvali
