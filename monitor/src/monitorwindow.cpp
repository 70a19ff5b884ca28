/*
 * Turns button presses into MonitorCore calls and redraws the widgets from the core's signals. The
 * window keeps no copy of the lists: each refresh reads them from the core again, and log lines
 * are appended one at a time as long as the view is in step with the core's log. Size and position
 * are read from winIni in the constructor and written back in closeEvent().
 */
#include "monitorwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>

#include "ini.h"
#include "monitorcore.h"

namespace porvali {

// The widgets are created without a parent; the layouts, the splitter and the status bar hand them
// to the window, which then deletes them. The core's signals are connected before the first
// refreshState(), so no change falls in between.
MonitorWindow::MonitorWindow(MonitorCore &core, IniStore &winIni, QWidget *parent)
    : QMainWindow(parent),
      core_(core),
      winIni_(winIni),
      name_(new QLineEdit(MonitorCore::kDefaultName)),
      to_(new QComboBox),
      connections_(new QListWidget),
      log_(new QPlainTextEdit),
      state_(new QLabel) {
  setWindowTitle(kTitle);
  auto *central = new QWidget;
  auto *layout = new QVBoxLayout(central);
  // Top panel: the link on the first row, the remote log on the second.
  auto *top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Nimi")));
  name_->setMinimumWidth(140);
  top->addWidget(name_);
  top->addWidget(new QLabel(QStringLiteral("To")));
  to_->setMinimumWidth(140);
  top->addWidget(to_);
  addButton(top, QStringLiteral("Kytke"), [this] {
    core_.connectBus(name_->text());
    // With the bus off connectBus() starts no connection attempt whose end could refresh the line,
    // so it is done here.
    refreshState();
  });
  addButton(top, QStringLiteral("Tyhjennä"), [this] { core_.clearMessageLog(); });
  addButton(top, QStringLiteral("Yhteydet"), [this] { core_.requestConnections(); });
  // Goes through closeEvent(), so this button also saves the position and closes the client.
  addButton(top, QStringLiteral("Sulje"), [this] { close(); });
  top->addStretch();
  auto *logRow = new QHBoxLayout;
  addButton(logRow, QStringLiteral("Pyydä logi"), [this] { core_.requestLog(to_->currentText()); });
  addButton(logRow, QStringLiteral("Log On"), [this] { core_.logOn(to_->currentText()); });
  addButton(logRow, QStringLiteral("Log Off"), [this] { core_.logOff(to_->currentText()); });
  addButton(logRow, QStringLiteral("Tyhjennä logi"), [this] { core_.clearRemoteLog(to_->currentText()); });
  addButton(logRow, QStringLiteral("Näytä logi"), [this] { core_.showCollectedLog(); });
  logRow->addStretch();
  layout->addLayout(top);
  layout->addLayout(logRow);

  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto *split = new QSplitter;
  split->addWidget(connections_);
  split->addWidget(log_);
  split->setStretchFactor(1, 3);
  auto *tabs = new QTabWidget;
  tabs->addTab(split, QStringLiteral("Seuranta"));
  layout->addWidget(tabs, 1);
  setCentralWidget(central);

  statusBar()->addWidget(state_, 1);
  statusBar()->addPermanentWidget(new QLabel(QStringLiteral("Versio ") + QCoreApplication::applicationVersion()));

  connect(&core_, &MonitorCore::logAdded, this, [this](const QString &line) {
    // True when the core's log grew by exactly this line. If the view shows 401 lines and the core
    // drops 50 before adding one, it holds 352, not 402, and the whole view is rebuilt.
    if (core_.messageLog().size() == shown_ + 1) {
      log_->appendPlainText(line);
      ++shown_;
    } else {
      refreshLog();  // the oldest lines were dropped
    }
  });
  connect(&core_, &MonitorCore::logChanged, this, &MonitorWindow::refreshLog);
  connect(&core_, &MonitorCore::connectionsChanged, this, &MonitorWindow::refreshConnections);
  connect(&core_.client(), &TMsgClient::connectAttemptEnded, this, &MonitorWindow::refreshState);
  connect(&core_.client(), &TMsgClient::sessionClosed, this, &MonitorWindow::refreshState);
  refreshState();

  resize(winIni_.readInt(kStateSection, QStringLiteral("Width"), 900),
         winIni_.readInt(kStateSection, QStringLiteral("Height"), 500));
  // -1 stands for "not saved". A negative saved coordinate, such as Left=-8, is treated the same
  // way, and placing the window is left to the system.
  const int left = winIni_.readInt(kStateSection, QStringLiteral("Left"), -1);
  const int topPos = winIni_.readInt(kStateSection, QStringLiteral("Top"), -1);
  if (left >= 0 && topPos >= 0) move(left, topPos);
}

// The window is the context object of the connection, so the action cannot run after the window is
// gone.
QPushButton *MonitorWindow::addButton(QBoxLayout *row, const QString &caption, const std::function<void()> &action) {
  auto *b = new QPushButton(caption);
  connect(b, &QPushButton::clicked, this, action);
  row->addWidget(b);
  buttons_ << b;
  return b;
}

// Whole captions are compared, which keeps "Tyhjennä" and "Tyhjennä logi" apart. Null when no
// button has the caption.
QPushButton *MonitorWindow::button(const QString &caption) const {
  for (QPushButton *b : buttons_)
    if (b->text() == caption) return b;
  return nullptr;
}

void MonitorWindow::refreshLog() {
  log_->setPlainText(core_.messageLog().join('\n'));
  // Must be set together with the text, or the next logAdded would compare against an old count.
  shown_ = int(core_.messageLog().size());
  // Scrolls to the newest line, since setPlainText() leaves the view at the top.
  log_->moveCursor(QTextCursor::End);
}

void MonitorWindow::refreshConnections() {
  connections_->clear();
  connections_->addItems(core_.connections());
  // Clearing the box loses the selection, so it is remembered by name; the index may differ in the
  // new list. When the name is gone, findText() gives -1 and max() turns that into the first
  // server.
  const QString chosen = to_->currentText();
  to_->clear();
  to_->addItems(core_.serverNames());
  to_->setCurrentIndex(std::max(0, to_->findText(chosen)));
}

void MonitorWindow::refreshState() {
  state_->setText(core_.client().isConnected() ? QStringLiteral("Yhteys: ") + core_.client().busName()
                                               : QStringLiteral("Ei yhteyttä"));
}

void MonitorWindow::closeEvent(QCloseEvent *event) {
  // stop() in main.cpp closes the window and then calls core.close() itself, so the core must
  // accept being closed twice.
  core_.close();
  // Position with the frame, as move() takes it; size of the inside.
  winIni_.writeString(kStateSection, QStringLiteral("Left"), QString::number(x()));
  winIni_.writeString(kStateSection, QStringLiteral("Top"), QString::number(y()));
  winIni_.writeString(kStateSection, QStringLiteral("Width"), QString::number(width()));
  winIni_.writeString(kStateSection, QStringLiteral("Height"), QString::number(height()));
  QMainWindow::closeEvent(event);
}

}  // namespace porvali
