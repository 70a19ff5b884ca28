#include "tesserawindow.h"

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
#include "tesseracore.h"

namespace porvali {

namespace {
const QString kWinSection = QStringLiteral("TfrmTessera");
}

TesseraWindow::TesseraWindow(TesseraCore &core, IniStore &winIni) : core_(core), winIni_(winIni) {
  setWindowTitle(core.settings().caption());
  auto *clear = new QPushButton(QStringLiteral("Tyhjennä"));
  auto *save = new QPushButton(QStringLiteral("Tallenna logi"));
  auto *close = new QPushButton(QStringLiteral("Sulje"));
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
  connect(&core_, &TesseraCore::memoLine, memo_, &QPlainTextEdit::appendPlainText);
  connect(&core_, &TesseraCore::memoCleared, memo_, &QPlainTextEdit::clear);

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

void TesseraWindow::startInTray() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    static const QStyle::StandardPixmap images[] = {QStyle::SP_DriveHDIcon, QStyle::SP_DriveNetIcon,
                                                    QStyle::SP_DriveCDIcon, QStyle::SP_DriveFDIcon};
    tray_ = new QSystemTrayIcon(style()->standardIcon(images[core_.settings().trayImage()]), this);
    tray_->setToolTip(core_.settings().busName());
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("Exit"), this, [this] {
      restoreFromTray();
      close();
    });
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, &TesseraWindow::restoreFromTray);
    tray_->show();
  } else {
    showMinimized();
  }
}

void TesseraWindow::restoreFromTray() {
  core_.logVisible = true;
  showNormal();
  raise();
  activateWindow();
}

void TesseraWindow::changeEvent(QEvent *e) {
  if (e->type() == QEvent::WindowStateChange) {
    core_.logVisible = !isMinimized();  // logging costs nothing while nobody watches
    if (isMinimized() && tray_) QTimer::singleShot(0, this, &QWidget::hide);
  }
  QWidget::changeEvent(e);
}

void TesseraWindow::closeWithoutQuestion() {
  closeWithoutQuestion_ = true;
  close();
}

bool TesseraWindow::confirmClose(QWidget *parent) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Viesti"),
                  QStringLiteral("Suljetaanko Tessera-ohjelma ?|Tällöin korttien luku ei toimi!").replace('|', '\n'),
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return box.exec() == QMessageBox::Ok;
}

void TesseraWindow::closeEvent(QCloseEvent *e) {
  if (!closeWithoutQuestion_ && !confirmClose(this)) {
    e->ignore();
    return;
  }
  winIni_.writeString(kWinSection, QStringLiteral("Left"), QString::number(x()));
  winIni_.writeString(kWinSection, QStringLiteral("Top"), QString::number(y()));
  winIni_.writeString(kWinSection, QStringLiteral("Width"), QString::number(width()));
  winIni_.writeString(kWinSection, QStringLiteral("Height"), QString::number(height()));
  core_.stop();
  e->accept();
  QApplication::quit();
}

}  // namespace porvali
