/*
 * Declares a thin view over a MonitorCore: buttons call the core, and the core's signals lead to
 * the refresh methods. The accessors and button() let callers reach the widgets without knowing
 * the layout.
 */
#pragma once
// The message monitor's window; all behaviour is in MonitorCore.
#include <QMainWindow>
#include <functional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace porvali {

class IniStore;
class MonitorCore;

class MonitorWindow : public QMainWindow {
  Q_OBJECT
 public:
  static inline const QString kTitle = QStringLiteral("Viestien etäseuranta");
  // Section of the window settings file that holds Left, Top, Width and Height; under another name
  // the saved values would no longer be found.
  static inline const QString kStateSection = QStringLiteral("TFrmViestiSeuranta");

  MonitorWindow(MonitorCore &core, IniStore &winIni, QWidget *parent = nullptr);

  QLineEdit *nameEdit() const { return name_; }
  QComboBox *toBox() const { return to_; }
  QListWidget *connectionList() const { return connections_; }
  QPlainTextEdit *logView() const { return log_; }
  // The top panel's button with this caption.
  QPushButton *button(const QString &caption) const;

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  QPushButton *addButton(QBoxLayout *row, const QString &caption, const std::function<void()> &action);
  void refreshLog();
  void refreshConnections();
  void refreshState();

  // Both references belong to the caller and must outlive the window, as closeEvent() still uses
  // them.
  MonitorCore &core_;
  IniStore &winIni_;
  QLineEdit *name_;
  QComboBox *to_;
  QListWidget *connections_;
  QPlainTextEdit *log_;
  QLabel *state_;
  QList<QPushButton *> buttons_;
  // Compared with the core's line count to choose between appending and rebuilding.
  int shown_ = 0;  // lines in the log view
};

}  // namespace porvali
