/*
 * Shows the log lines held by a shared LogWindowLines and ends the program when closed. New lines
 * and clearing reach the text box through that object's signals, while the window reports back
 * through its visible flag whether it is being watched. The close button, the tray menu and
 * closeWithoutQuestion() all end in closeEvent, which asks if needed, stores the geometry, runs
 * the stop callback and quits.
 */
#include "serverlogwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "ini.h"
#include "serverlog.h"

namespace porvali {

ServerLogWindow::ServerLogWindow(LogWindowLines &lines, IniStore &winIni, ServerWindowSetup setup)
    : lines_(lines), winIni_(winIni), setup_(std::move(setup)) {
  setWindowTitle(setup_.caption);
  auto *clear = new QPushButton(QStringLiteral("Tyhjennä"));
  clear->setObjectName(QStringLiteral("BBtnClear"));
  auto *save = new QPushButton(QStringLiteral("Tallenna logi"));
  save->setObjectName(QStringLiteral("BBtnSaveLog"));
  auto *close = new QPushButton(QStringLiteral("Sulje"));
  close->setObjectName(QStringLiteral("BBtnSulje"));
  // The text box is not emptied here; it is cleared when lines_ emits cleared.
  connect(clear, &QPushButton::clicked, this, [this] { lines_.add(QStringLiteral("CLEAR")); });
  connect(save, &QPushButton::clicked, this, [this] {
    if (setup_.saveLog) setup_.saveLog();
  });
  connect(close, &QPushButton::clicked, this, [this] {
    // closeWithoutQuestion() leaves the flag set, so it is reset here to make the button ask every
    // time.
    closeWithoutQuestion_ = false;
    this->close();
  });
  auto *top = new QHBoxLayout;
  top->addWidget(clear);
  top->addWidget(save);
  top->addStretch();
  top->addWidget(close);

  memo_ = new QPlainTextEdit;
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Lines logged before the window existed are copied first; connecting afterwards means later
  // ones arrive once, by signal.
  for (const QString &line : lines_.lines()) memo_->appendPlainText(line);
  connect(&lines_, &LogWindowLines::lineAdded, memo_, &QPlainTextEdit::appendPlainText);
  connect(&lines_, &LogWindowLines::cleared, memo_, &QPlainTextEdit::clear);

  auto *help = new QLabel;
  help->setMinimumWidth(300);
  auto *state = new QLabel(setup_.serialStatus);
  state->setMinimumWidth(120);
  auto *version = new QLabel(QStringLiteral("Versio ") + QCoreApplication::applicationVersion());
  version->setMinimumWidth(130);
  auto *status = new QHBoxLayout;
  status->addWidget(help, 1);
  status->addWidget(state);
  status->addWidget(version);

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(memo_, 1);
  layout->addLayout(status);

  const QString &w = setup_.winSection;
  resize(winIni_.readInt(w, QStringLiteral("Width"), 640), winIni_.readInt(w, QStringLiteral("Height"), 400));
  move(winIni_.readInt(w, QStringLiteral("Left"), 80), winIni_.readInt(w, QStringLiteral("Top"), 80));
}

void ServerLogWindow::startInTray() {
  // Without a notification area tray_ stays null and the window is only minimized, so changeEvent
  // does not hide it and the user can still reach it.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    showMinimized();
    return;
  }
  tray_ = new QSystemTrayIcon(style()->standardIcon(setup_.trayIcon), this);
  tray_->setToolTip(setup_.trayToolTip);
  auto *menu = new QMenu(this);
  menu->addAction(QStringLiteral("Exit"), this, [this] {
    // Restored first so that the close question has a visible parent window.
    restoreFromTray();
    close();
  });
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, &ServerLogWindow::restoreFromTray);
  tray_->show();
}

void ServerLogWindow::restoreFromTray() {
  // Set by hand because a window that started in the tray was never minimized, so showNormal() may
  // bring no state change for changeEvent to react to.
  lines_.visible = true;
  showNormal();
  raise();
  activateWindow();
}

void ServerLogWindow::changeEvent(QEvent *e) {
  if (e->type() == QEvent::WindowStateChange) {
    lines_.visible = !isMinimized();  // logging costs nothing while nobody watches
    // Hiding waits for the next turn of the event loop, so the state change is fully handled
    // first. It requires tray_, since only the icon can bring a hidden window back.
    if (isMinimized() && tray_) QTimer::singleShot(0, this, &QWidget::hide);
  }
  QWidget::changeEvent(e);
}

void ServerLogWindow::closeWithoutQuestion() {
  // Must be set before close(), which runs closeEvent at once and reads it there.
  closeWithoutQuestion_ = true;
  close();
}

QString ServerLogWindow::closeQuestion(const QString &program) {
  return QStringLiteral("Suljetaanko ") + program + QStringLiteral("-ohjelma ?\nTällöin korttien luku ei toimi!");
}

bool ServerLogWindow::confirmClose(QWidget *parent, const QString &program) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Viesti"), closeQuestion(program),
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return box.exec() == QMessageBox::Ok;
}

void ServerLogWindow::savePosition() {
  const QString &w = setup_.winSection;
  // x() and y() include the window frame while width() and height() do not, matching move() and
  // resize() in the constructor.
  winIni_.writeString(w, QStringLiteral("Left"), QString::number(x()));
  winIni_.writeString(w, QStringLiteral("Top"), QString::number(y()));
  winIni_.writeString(w, QStringLiteral("Width"), QString::number(width()));
  winIni_.writeString(w, QStringLiteral("Height"), QString::number(height()));
}

void ServerLogWindow::closeEvent(QCloseEvent *e) {
  if (!closeWithoutQuestion_ && !confirmClose(this, setup_.program)) {
    // A refused close leaves the window open and the server running, because stop has not been
    // called yet.
    e->ignore();
    return;
  }
  savePosition();
  if (setup_.stop) setup_.stop();
  e->accept();
  QApplication::quit();
}

}  // namespace porvali
