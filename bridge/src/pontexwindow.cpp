#include "pontexwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "ini.h"
#include "pontexcore.h"

namespace porvali {

namespace {
const QString kWinSection = QStringLiteral("TfrmPontex");
}

PontexWindow::PontexWindow(PontexCore &core, IniStore &winIni) : core_(core), winIni_(winIni) {
  setWindowTitle(PontexSettings::caption());
  auto *clear = new QPushButton(QStringLiteral("Tyhjennä"));
  clear->setObjectName(QStringLiteral("BBtnClear"));
  auto *save = new QPushButton(QStringLiteral("Tallenna logi"));
  save->setObjectName(QStringLiteral("BBtnSaveLog"));
  auto *close = new QPushButton(QStringLiteral("Sulje"));
  close->setObjectName(QStringLiteral("BBtnSulje"));
  connect(clear, &QPushButton::clicked, this, [this] { core_.AddLog(QStringLiteral("CLEAR")); });
  connect(save, &QPushButton::clicked, this, [this] { core_.SaveLog(); });
  connect(close, &QPushButton::clicked, this, [this] {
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
  for (const QString &line : core_.memo()) memo_->appendPlainText(line);
  connect(&core_, &PontexCore::memoLine, memo_, &QPlainTextEdit::appendPlainText);
  connect(&core_, &PontexCore::memoCleared, memo_, &QPlainTextEdit::clear);

  auto *help = new QLabel;
  help->setMinimumWidth(300);
  auto *state = new QLabel(core_.serialStatus());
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

  resize(winIni_.readInt(kWinSection, QStringLiteral("Width"), 640), winIni_.readInt(kWinSection, QStringLiteral("Height"), 400));
  move(winIni_.readInt(kWinSection, QStringLiteral("Left"), 80), winIni_.readInt(kWinSection, QStringLiteral("Top"), 80));
}

void PontexWindow::startInTray() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveNetIcon), this);
    tray_->setToolTip(core_.settings().busName());
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Exit"), this, [this] {
      restoreFromTray();
      close();
    });
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, &PontexWindow::restoreFromTray);
    tray_->show();
  } else {
    showMinimized();
  }
}

void PontexWindow::restoreFromTray() {
  core_.logVisible = true;
  showNormal();
  raise();
  activateWindow();
}

void PontexWindow::changeEvent(QEvent *e) {
  if (e->type() == QEvent::WindowStateChange) {
    core_.logVisible = !isMinimized();  // nobody reads the log while the window is away
    if (isMinimized() && tray_) QTimer::singleShot(0, this, &QWidget::hide);
  }
  QWidget::changeEvent(e);
}

void PontexWindow::closeWithoutQuestion() {
  closeWithoutQuestion_ = true;
  close();
}

bool PontexWindow::confirmClose(QWidget *parent) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Viesti"), QString(kCloseQuestion).replace('|', '\n'),
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return box.exec() == QMessageBox::Ok;
}

void PontexWindow::savePosition() {
  winIni_.writeString(kWinSection, QStringLiteral("Left"), QString::number(x()));
  winIni_.writeString(kWinSection, QStringLiteral("Top"), QString::number(y()));
  winIni_.writeString(kWinSection, QStringLiteral("Width"), QString::number(width()));
  winIni_.writeString(kWinSection, QStringLiteral("Height"), QString::number(height()));
}

void PontexWindow::closeEvent(QCloseEvent *e) {
  if (!closeWithoutQuestion_ && !confirmClose(this)) {
    e->ignore();
    return;
  }
  savePosition();
  core_.stop();
  e->accept();
  QApplication::quit();
}

}  // namespace porvali
