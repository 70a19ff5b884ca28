#pragma once
// The restore program's window ("Revivo"): pages Logi and Asetukset over
// RevivoCore, a tray icon, and a close that asks first.
#include <QWidget>
#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTabWidget;
class QTimeEdit;

namespace porvali {
class IniStore;
}

namespace porvali::restore {

class RevivoCore;

class RevivoWindow : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kCaption = QStringLiteral("Revivo");
  static inline const QString kCloseQuestion = QStringLiteral(
      "Suljetaanko Revivo-ohjelma ?|Tällöin FTP-varmistusten palautus ei toimi!");

  RevivoWindow(RevivoCore &core, IniStore &winIni, QWidget *parent = nullptr);
  // Goes to the notification area (shown minimised where there is none).
  void start();
  QTabWidget *pages() const { return pages_; }
  QPlainTextEdit *logView() const { return log_; }
  // Tests and the walkthrough answer the close question themselves.
  void setCloseQuestion(std::function<bool()> ask) { ask_ = std::move(ask); }

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  QWidget *logPage();
  QWidget *settingsPage();
  void load();
  void save();

  RevivoCore &core_;
  IniStore &winIni_;
  QTabWidget *pages_;
  QPlainTextEdit *log_;
  QLabel *kilobytes_;
  QLineEdit *host_, *user_, *password_, *dir_, *logDir_, *zipPassword_, *zipFolder_, *lastFile_, *lastTime_;
  QCheckBox *receive_, *statistics_;
  QTimeEdit *recvTime_;
  QDateEdit *recvDate_;
  QSystemTrayIcon *tray_ = nullptr;
  std::function<bool()> ask_;
};

}  // namespace porvali::restore
