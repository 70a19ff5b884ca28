/*
 * Builds the message server's window and keeps it in step with one NuntioCore. The core's
 * `changed` signal leads to a full redraw of the labels and the connection list, while `logAdded`
 * feeds the log view line by line. Edits go the other way: the display check boxes write to the
 * core at once, the remaining settings only through the save button. Starting the server is a
 * separate call after construction, and closing the window stops the core and ends the program.
 */
#include "nuntiowindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextStream>
#include <QVBoxLayout>

#include "ini.h"
#include "nuntiocore.h"

namespace porvali {

namespace {
// The window's place and size are stored under this section; with another name the saved values
// are not found and the defaults apply.
const QString kWinSection = QStringLiteral("TfrmNuntio");
}

// The core and both ini stores are held by reference, so they must outlive the window. The widget
// pointers have no initial values: both pages and `state_` must exist before the closing refresh()
// uses them.
NuntioWindow::NuntioWindow(NuntioCore &core, IniStore &ini, IniStore &winIni) : core_(core), ini_(ini), winIni_(winIni) {
  setWindowTitle(QStringLiteral("Nuntio"));
  auto *top = new QHBoxLayout;
  auto *clear = new QPushButton(QStringLiteral("Tyhjennä"));
  auto *closeAll = new QPushButton(QStringLiteral("Sulje kaikki"));
  auto *close = new QPushButton(QStringLiteral("Sulje"));
  clear->setStatusTip(QStringLiteral("Tyhjennä loki"));
  closeAll->setStatusTip(QStringLiteral("Sulje kaikki ohjelmat"));
  top->addWidget(clear);
  top->addWidget(closeAll);
  top->addStretch();
  top->addWidget(close);
  // The core's lines go as well as the view's, since the view is at times refilled from the core
  // and old lines would come back.
  connect(clear, &QPushButton::clicked, this, [this] {
    core_.clearLog();
    log_->clear();
  });
  connect(closeAll, &QPushButton::clicked, &core_, &NuntioCore::shutdownAll);
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  auto *tabs = new QTabWidget;
  tabs->addTab(buildMonitorPage(), QStringLiteral("Seuranta"));
  tabs->addTab(buildSettingsPage(), QStringLiteral("Asetukset"));

  state_ = new QLabel;
  auto *status = new QHBoxLayout;
  status->addWidget(state_, 1);
  status->addWidget(new QLabel(QStringLiteral("Versio ") + QCoreApplication::applicationVersion()));

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(tabs, 1);
  layout->addLayout(status);

  connect(&core_, &NuntioCore::changed, this, &NuntioWindow::refresh);
  connect(&core_, &NuntioCore::logAdded, this, [this](const QString &line) {
    // At 400 blocks a line is still appended, making 401; the next one replaces the whole text
    // with the core's lines. That branch does not append `line`, so it shows only if the core has
    // already stored it.
    if (log_->document()->blockCount() > 400) log_->setPlainText(core_.logLines().join('\n'));
    else log_->appendPlainText(line);
  });
  restoreGeometryFromIni();
  refresh();
}

QWidget *NuntioWindow::buildMonitorPage() {
  auto *page = new QWidget;
  count_ = new QLabel;
  mode_ = new QLabel;
  serverNo_ = new QLabel;
  connections_ = new QListWidget;
  log_ = new QPlainTextEdit;
  log_->setReadOnly(true);
  // Zero means no limit in Qt; the `logAdded` handler does the trimming.
  log_->setMaximumBlockCount(0);
  auto *info = new QHBoxLayout;
  info->addWidget(count_);
  info->addWidget(mode_);
  info->addWidget(serverNo_);
  info->addStretch();
  auto *body = new QHBoxLayout;
  body->addWidget(connections_, 1);
  body->addWidget(log_, 3);
  auto *layout = new QVBoxLayout(page);
  layout->addLayout(info);
  layout->addLayout(body, 1);
  return page;
}

// The edit fields are filled here once and refresh() leaves them alone, so half-typed values
// survive bus traffic.
QWidget *NuntioWindow::buildSettingsPage() {
  const NuntioSettings &s = core_.settings();
  auto *page = new QWidget;
  port_ = new QLineEdit(QString::number(s.port));
  number_ = new QLineEdit(s.serverNo);
  masterAddress_ = new QLineEdit(s.masterAddress);
  masterPort_ = new QLineEdit(s.masterPort);
  auto *modes = new QGroupBox;
  single_ = new QRadioButton(QStringLiteral("yksin"));
  client_ = new QRadioButton(QStringLiteral("clienttina"));
  master_ = new QRadioButton(QStringLiteral("masterina"));
  // Radio buttons exclude each other among siblings, and this layout makes all three children of
  // the group box.
  auto *modeLayout = new QVBoxLayout(modes);
  for (auto *r : {single_, client_, master_}) modeLayout->addWidget(r);
  (s.mode == NuntioSettings::Client ? client_ : s.mode == NuntioSettings::Master ? master_ : single_)->setChecked(true);
  showMessages_ = new QCheckBox(QStringLiteral("Näytä viestit"));
  showCrypted_ = new QCheckBox(QStringLiteral("Näytä salatut viestit"));
  showPings_ = new QCheckBox(QStringLiteral("Näytä ping viestit"));
  showMessages_->setChecked(core_.showMessages);
  showCrypted_->setChecked(core_.showCrypted);
  showPings_->setChecked(core_.showPings);
  // Takes effect without saving; save() does not read these boxes.
  connect(showMessages_, &QCheckBox::toggled, this, [this](bool on) { core_.showMessages = on; });
  connect(showCrypted_, &QCheckBox::toggled, this, [this](bool on) { core_.showCrypted = on; });
  connect(showPings_, &QCheckBox::toggled, this, [this](bool on) { core_.showPings = on; });
  auto *saveButton = new QPushButton(QStringLiteral("Tallenna"));
  connect(saveButton, &QPushButton::clicked, this, &NuntioWindow::save);

  auto *form = new QFormLayout(page);
  form->addRow(QStringLiteral("Portti"), port_);
  form->addRow(QStringLiteral("Palvelimen numero"), number_);
  form->addRow(QStringLiteral("Masterin osoite"), masterAddress_);
  form->addRow(QStringLiteral("Masterin portti"), masterPort_);
  form->addRow(QStringLiteral("Toimintatapa"), modes);
  form->addRow(showMessages_);
  form->addRow(showCrypted_);
  form->addRow(showPings_);
  form->addRow(saveButton);
  return page;
}

void NuntioWindow::refresh() {
  count_->setText(QStringLiteral("Yhteyksiä: ") + QString::number(core_.connectionCount()));
  mode_->setText(core_.modeLabel());
  serverNo_->setText(core_.settings().serverNo);
  connections_->clear();
  connections_->addItems(core_.connectionList());
  // A Log command from the bus can change this flag too. Setting the box to the value it has emits
  // nothing, so this does not loop.
  showMessages_->setChecked(core_.showMessages);
  // Catches a log emptied in the core by something other than this window's button.
  if (core_.logLines().isEmpty()) log_->clear();
  state_->setText(startError_.isEmpty() ? core_.busName() : startError_);
  // Null until startInTray() has found a tray.
  if (tray_) tray_->setToolTip(core_.busName());
}

bool NuntioWindow::startServer(const QString &errorLogFile) {
  if (core_.start()) return true;
  startError_ = QStringLiteral("Nuntio: portti ") + QString::number(core_.settings().port) + QStringLiteral(": ") +
                core_.listenError();
  state_->setStyleSheet(QStringLiteral("color: red"));
  refresh();
  // Must follow refresh(), which clears the view while the core's log is empty.
  log_->appendPlainText(startError_);
  QFile file(errorLogFile);
  if (file.open(QIODevice::Append | QIODevice::Text))
    QTextStream(&file) << QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) << ' ' << startError_
                       << '\n';
  return false;
}

void NuntioWindow::save() {
  // Starts from a copy of the current settings, so values with no field on this page, such as the
  // connection limits, are kept.
  NuntioSettings s = core_.settings();
  s.port = quint16(toIntOr(port_->text(), s.port));
  s.serverNo = number_->text().trimmed();
  s.masterAddress = masterAddress_->text().trimmed();
  s.masterPort = masterPort_->text().trimmed();
  s.mode = client_->isChecked()   ? NuntioSettings::Client
           : master_->isChecked() ? NuntioSettings::Master
                                  : NuntioSettings::Single;
  // A failed write is reported but does not stop the change: the running core still gets the new
  // settings.
  if (!s.write(ini_)) QMessageBox::critical(this, windowTitle(), kIniWriteError);
  core_.applySettings(s);
}

void NuntioWindow::restoreGeometryFromIni() {
  const int w = winIni_.readInt(kWinSection, QStringLiteral("Width"), 640);
  const int h = winIni_.readInt(kWinSection, QStringLiteral("Height"), 420);
  resize(w, h);
  // move() pairs with the x() and y() saved at closing, which include the frame; resize() pairs
  // with width() and height(), which do not.
  move(winIni_.readInt(kWinSection, QStringLiteral("Left"), 100), winIni_.readInt(kWinSection, QStringLiteral("Top"), 100));
}

// With a tray the window is not shown until the icon is activated; without one it starts
// minimized, so it can still be reached.
void NuntioWindow::startInTray() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    tray_->setToolTip(core_.busName());
    connect(tray_, &QSystemTrayIcon::activated, this, [this] {
      showNormal();
      raise();
      activateWindow();
    });
    tray_->show();
  } else {
    showMinimized();
  }
}

void NuntioWindow::closeEvent(QCloseEvent *e) {
  winIni_.writeString(kWinSection, QStringLiteral("Left"), QString::number(x()));
  winIni_.writeString(kWinSection, QStringLiteral("Top"), QString::number(y()));
  winIni_.writeString(kWinSection, QStringLiteral("Width"), QString::number(width()));
  winIni_.writeString(kWinSection, QStringLiteral("Height"), QString::number(height()));
  // Stopped while the widgets still exist, so a signal from the core during the stop finds them
  // alive.
  core_.stop();
  e->accept();
  QApplication::quit();
}

}  // namespace porvali
