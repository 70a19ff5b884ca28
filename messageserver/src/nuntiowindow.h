#pragma once
// The message server's window: a view over NuntioCore.
#include <QWidget>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QLineEdit;
class QRadioButton;
class QCheckBox;
class QSystemTrayIcon;

namespace porvali {

class NuntioCore;
class IniStore;

class NuntioWindow : public QWidget {
  Q_OBJECT
 public:
  NuntioWindow(NuntioCore &core, IniStore &ini, IniStore &winIni);
  void startInTray();
  // Starts the server. When its port cannot be opened the window's state line
  // and log say so and the line goes to `errorLogFile`; false then.
  bool startServer(const QString &errorLogFile);
  QString startError() const { return startError_; }

 protected:
  void closeEvent(QCloseEvent *e) override;

 private:
  QWidget *buildMonitorPage();
  QWidget *buildSettingsPage();
  void refresh();
  void save();
  void restoreGeometryFromIni();

  NuntioCore &core_;
  IniStore &ini_, &winIni_;
  QString startError_;
  QLabel *count_, *mode_, *serverNo_, *state_;
  QListWidget *connections_;
  QPlainTextEdit *log_;
  QLineEdit *port_, *number_, *masterAddress_, *masterPort_;
  QRadioButton *single_, *client_, *master_;
  QCheckBox *showMessages_, *showCrypted_, *showPings_;
  QSystemTrayIcon *tray_ = nullptr;
};

}  // namespace porvali
