/*
 * Shows the entries of a LauncherCore as a check list and follows its entryChanged signal to tick
 * them; nothing here starts a program. The window also keeps itself on top on request and moves to
 * the notification area when minimised. Hiding goes through changeEvent() and coming back through
 * restoreFromTray(), which a click on the icon and the activation message in main both reach.
 */
#include "launcherwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "launchercore.h"

namespace porvali {

// `core` is kept as a reference, so it must outlive the window.
LauncherWindow::LauncherWindow(LauncherCore &core, QWidget *parent)
    : QMainWindow(parent), core_(core), list_(new QListWidget), onTop_(new QCheckBox(QStringLiteral("Aina päälimmäisenä"))) {
  setWindowTitle(LauncherCore::kCaption);
  // Rows are added in the order of the entries, so a row number equals the entry index that
  // refreshEntry() receives.
  for (const LaunchEntry &e : core_.entries()) {
    auto *item = new QListWidgetItem(e.name, list_);
    item->setFlags(Qt::ItemIsEnabled);  // read-only: only the launcher ticks
    item->setCheckState(Qt::Unchecked);
  }
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  layout->addWidget(list_);
  layout->addWidget(onTop_);
  auto *tabs = new QTabWidget;
  tabs->addTab(page, QStringLiteral("&Automaattinen käynnistys"));
  tabs->addTab(new QWidget, QStringLiteral("Ajoitettu &käynnistys"));
  setCentralWidget(tabs);
  statusBar()->addPermanentWidget(new QLabel(QStringLiteral("Versio ") + QCoreApplication::applicationVersion()));
  resize(420, 300);

  // The box is ticked before its signal is connected, so the flag has to be set by a call of its
  // own.
  onTop_->setChecked(true);
  setOnTop(true);
  connect(onTop_, &QCheckBox::toggled, this, &LauncherWindow::setOnTop);
  connect(&core_, &LauncherCore::entryChanged, this, &LauncherWindow::refreshEntry);

  // Without a notification area tray_ stays null, and a minimised window is then left as an
  // ordinary minimised one.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_MediaPlay), this);
    tray_->setToolTip(QStringLiteral("Porvali-Startela"));
    connect(tray_, &QSystemTrayIcon::activated, this, &LauncherWindow::restoreFromTray);
  }
}

void LauncherWindow::refreshEntry(int i) {
  if (QListWidgetItem *item = list_->item(i)) item->setCheckState(core_.ticked(i) ? Qt::Checked : Qt::Unchecked);
}

void LauncherWindow::setOnTop(bool on) {
  // Read before the flag changes, since afterwards isVisible() would be false. In the constructor
  // it is false anyway, so the window isn't shown too early.
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (shown) show();  // changing a window flag hides the window
}

void LauncherWindow::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // Minimised, the launcher waits in the notification area.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_) {
    tray_->show();
    // Hiding is put off to the next turn of the event loop, so that the state change is fully
    // handled first.
    QTimer::singleShot(0, this, &QWidget::hide);
  }
}

void LauncherWindow::restoreFromTray() {
  if (tray_) tray_->hide();
  showNormal();
  raise();
  activateWindow();
}

}  // namespace porvali
