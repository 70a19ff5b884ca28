#pragma once
// The follow-up display's window: three labels on a coloured background, a
// hidden link log and a pop-up menu. All behaviour is in DisplayCore.
#include <QWidget>
#include <array>

#include "displaylook.h"

class QLabel;
class QPlainTextEdit;
class QMenu;
class QAction;

namespace porvali {

class DisplayCore;
class IniStore;

class DisplayWindow : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kLabelMime = QStringLiteral("application/x-porvali-label");

  DisplayWindow(DisplayCore &core, IniStore &winIni, QWidget *parent = nullptr);

  QLabel *label(int i) const { return labels_[i]; }
  QWidget *background() const { return background_; }
  QPlainTextEdit *logView() const { return logView_; }
  QMenu *menu() const { return menu_; }
  const DisplayLook &look() const { return look_; }

  void setFullScreenMode(bool on);
  void setLabelFont(const QFont &font);
  void setTextColor(const QColor &color);
  void setBackgroundColor(const QColor &color);
  // A label dropped on the background at `pos`.
  void dropLabelAt(int index, const QPoint &pos);
  void saveState();

 protected:
  void contextMenuEvent(QContextMenuEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void buildMenu();
  void applyLook();
  void refresh();
  void refreshLog();
  void restoreGeometryFromIni();

  DisplayCore &core_;
  IniStore &winIni_;
  DisplayLook look_;
  QWidget *background_;
  std::array<QLabel *, 3> labels_{};
  QPlainTextEdit *logView_;
  QMenu *menu_;
  QAction *logAction_ = nullptr;
  QAction *fullScreenAction_ = nullptr;
};

}  // namespace porvali
