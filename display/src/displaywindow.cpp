/*
 * Draws the three lines held by the core as labels, and turns menu, drag and key input into
 * changes of the stored look. The core's changed signal makes the window copy text and visibility,
 * while an edit of the look alters look_ first and then calls applyLook, which pushes it onto the
 * widgets. A dragged label travels as an index in the drag data, and the event filter on the
 * background turns it back into a new position. Closing stops the core and writes the window
 * geometry and the look to the store.
 */
#include "displaywindow.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "displaycore.h"
#include "ini.h"

namespace porvali {

DisplayWindow::DisplayWindow(DisplayCore &core, IniStore &winIni, QWidget *parent)
    : QWidget(parent),
      core_(core),
      winIni_(winIni),
      look_(DisplayLook::load(winIni)),
      background_(new QWidget(this)),
      logView_(new QPlainTextEdit(this)),
      menu_(new QMenu(this)) {
  setWindowTitle(DisplayCore::kCaption);
  background_->setAutoFillBackground(true);
  background_->setAcceptDrops(true);
  background_->installEventFilter(this);
  background_->setMinimumSize(200, 60);
  for (int i = 0; i < 3; ++i) {
    labels_[i] = new QLabel(background_);
    labels_[i]->setTextFormat(Qt::PlainText);  // names come from data
    labels_[i]->setObjectName(QString::fromLatin1(DisplayLook::kLabelKeys[i]));
    labels_[i]->installEventFilter(this);
  }
  logView_->setReadOnly(true);
  logView_->hide();
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(background_, 1);
  layout->addWidget(logView_);
  // The menu comes first because setFullScreenMode needs fullScreenAction_; applyLook then needs
  // the labels made above.
  buildMenu();
  restoreGeometryFromIni();
  applyLook();
  // Called directly, since anything the core emitted before the connections below never reached
  // this window.
  refresh();
  connect(&core_, &DisplayCore::changed, this, &DisplayWindow::refresh);
  connect(&core_, &DisplayCore::logAdded, this, &DisplayWindow::refreshLog);
  connect(&core_, &DisplayCore::logCleared, this, &DisplayWindow::refreshLog);
  refreshLog();
}

void DisplayWindow::buildMenu() {
  logAction_ = menu_->addAction(QStringLiteral("Logi"));
  logAction_->setCheckable(true);
  connect(logAction_, &QAction::toggled, logView_, &QWidget::setVisible);
  menu_->addAction(QStringLiteral("Tyhjennä logi"), &core_, &DisplayCore::clearLog);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Font"), this, [this] {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, look_.labels[0].font, this);
    if (ok) setLabelFont(f);
  });
  menu_->addAction(QStringLiteral("Fontiväri"), this, [this] {
    const QColor c = QColorDialog::getColor(look_.textColor, this);
    if (c.isValid()) setTextColor(c);
  });
  menu_->addAction(QStringLiteral("Taustaväri"), this, [this] {
    const QColor c = QColorDialog::getColor(look_.background, this);
    if (c.isValid()) setBackgroundColor(c);
  });
  fullScreenAction_ = menu_->addAction(QStringLiteral("Koko näyttö"));
  fullScreenAction_->setCheckable(true);
  // Ticked before toggled is connected, so a stored full screen does not run setFullScreenMode
  // during construction; main picks the first show call from look().
  fullScreenAction_->setChecked(look_.fullScreen);
  connect(fullScreenAction_, &QAction::toggled, this, &DisplayWindow::setFullScreenMode);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Sulje"), this, &QWidget::close);
}

// Sets the widgets from look_ and leaves look_ itself alone, so stored widths survive full screen.
// A label at left 10 on a background 1920 wide becomes 1900 wide while its stored width stays,
// say, 600.
void DisplayWindow::applyLook() {
  QPalette bg = background_->palette();
  bg.setColor(QPalette::Window, look_.background);
  background_->setPalette(bg);
  const int height = core_.settings().fieldHeight;
  for (int i = 0; i < 3; ++i) {
    const DisplayLook::Label &l = look_.labels[i];
    // Full screen, long names get the whole width, as a dropped label would.
    const int width = look_.fullScreen ? dropLabel(l.left, l.top, height, background_->width()).width() : l.width;
    labels_[i]->setGeometry(l.left, l.top, width, height);
    labels_[i]->setFont(l.font);
    QPalette p = labels_[i]->palette();
    p.setColor(QPalette::WindowText, look_.textColor);
    labels_[i]->setPalette(p);
  }
}

void DisplayWindow::refresh() {
  const DisplayCore::Line *lines[3] = {&core_.name(), &core_.secondLine(), &core_.remark()};
  for (int i = 0; i < 3; ++i) {
    labels_[i]->setText(lines[i]->text);
    labels_[i]->setVisible(lines[i]->visible);
  }
}

void DisplayWindow::refreshLog() {
  // Replacing the whole text puts the cursor back at the start, so it is moved to the end to keep
  // the newest line in sight.
  logView_->setPlainText(core_.logLines().join('\n'));
  logView_->moveCursor(QTextCursor::End);
}

void DisplayWindow::setFullScreenMode(bool on) {
  look_.fullScreen = on;
  // Needed when the call does not come from the menu, as with Escape. setChecked emits toggled and
  // so enters this method once more with the same value; that inner call finds the tick already
  // right and goes no deeper.
  if (fullScreenAction_->isChecked() != on) fullScreenAction_->setChecked(on);
  if (on) showFullScreen();
  else showNormal();
  applyLook();
}

void DisplayWindow::setLabelFont(const QFont &font) {
  for (auto &l : look_.labels) l.font = font;
  applyLook();
}

void DisplayWindow::setTextColor(const QColor &color) {
  look_.textColor = color;
  applyLook();
}

void DisplayWindow::setBackgroundColor(const QColor &color) {
  look_.background = color;
  applyLook();
}

void DisplayWindow::dropLabelAt(int index, const QPoint &pos) {
  // The index comes out of drag data, so a number outside the three labels is ignored.
  if (index < 0 || index > 2) return;
  const QRect r = dropLabel(pos.x(), pos.y(), core_.settings().fieldHeight, background_->width());
  look_.labels[index].left = r.left();
  look_.labels[index].top = r.top();
  look_.labels[index].width = r.width();
  applyLook();
}

// Returning true ends the event here; false lets the widget handle it as usual, which a resize
// needs.
bool DisplayWindow::eventFilter(QObject *watched, QEvent *event) {
  if (watched == background_) {
    // Full-screen label widths depend on the background's width, which may change only after
    // setFullScreenMode has returned.
    if (event->type() == QEvent::Resize && look_.fullScreen) applyLook();
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // The enter and move events both derive from QDropEvent, so one cast serves both.
      auto *e = static_cast<QDropEvent *>(event);
      if (e->mimeData()->hasFormat(kLabelMime)) e->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto *e = static_cast<QDropEvent *>(event);
      if (!e->mimeData()->hasFormat(kLabelMime)) return true;
      dropLabelAt(e->mimeData()->data(kLabelMime).toInt(), e->position().toPoint());
      e->acceptProposedAction();
      return true;
    }
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (watched == labels_[i] && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
      // exec runs its own event loop until the drop, so the background's Drop branch above moves
      // the label before exec returns. The drag object owns the mime data.
      auto *drag = new QDrag(labels_[i]);
      auto *mime = new QMimeData;
      mime->setData(kLabelMime, QByteArray::number(i));
      drag->setMimeData(mime);
      drag->setPixmap(labels_[i]->grab());
      drag->exec(Qt::MoveAction);
      return true;
    }
  }
  return false;
}

void DisplayWindow::contextMenuEvent(QContextMenuEvent *event) { menu_->popup(event->globalPos()); }

void DisplayWindow::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape && look_.fullScreen) setFullScreenMode(false);
  else QWidget::keyPressEvent(event);
}

void DisplayWindow::restoreGeometryFromIni() {
  const QString &s = DisplayLook::kSection;
  resize(winIni_.readInt(s, QStringLiteral("Width"), 640), winIni_.readInt(s, QStringLiteral("Height"), 180));
  const int left = winIni_.readInt(s, QStringLiteral("Left"), -1), top = winIni_.readInt(s, QStringLiteral("Top"), -1);
  // A missing coordinate reads as -1, and the window system then chooses the place.
  if (left >= 0 && top >= 0) move(left, top);
}

void DisplayWindow::saveState() {
  const QString &s = DisplayLook::kSection;
  // Position with the frame, as move() takes it; size of the inside.
  const QRect g = look_.fullScreen ? normalGeometry() : QRect(pos(), size());
  winIni_.writeString(s, QStringLiteral("Left"), QString::number(g.left()));
  winIni_.writeString(s, QStringLiteral("Top"), QString::number(g.top()));
  winIni_.writeString(s, QStringLiteral("Width"), QString::number(g.width()));
  winIni_.writeString(s, QStringLiteral("Height"), QString::number(g.height()));
  look_.save(winIni_);
}

void DisplayWindow::closeEvent(QCloseEvent *event) {
  // Stopped before saving; main's stop handler calls core.stop() again after closing the window.
  core_.stop();
  saveState();
  QWidget::closeEvent(event);
}

}  // namespace porvali
