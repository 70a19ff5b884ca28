#include "tesserawindow.h"

#include "tesseracore.h"

namespace porvali {

namespace {

ServerWindowSetup setupOf(TesseraCore &core) {
  static const QStyle::StandardPixmap images[] = {QStyle::SP_DriveHDIcon, QStyle::SP_DriveNetIcon, QStyle::SP_DriveCDIcon,
                                                  QStyle::SP_DriveFDIcon};
  ServerWindowSetup s;
  s.caption = core.settings().caption();
  s.program = QStringLiteral("Tessera");
  s.winSection = QStringLiteral("TfrmTessera");
  s.trayToolTip = core.settings().busName();
  s.trayIcon = images[core.settings().trayImage()];
  s.serialStatus = core.serialStatus();
  s.saveLog = [&core] { core.SaveLog(); };
  s.stop = [&core] { core.stop(); };
  return s;
}

}  // namespace

TesseraWindow::TesseraWindow(TesseraCore &core, IniStore &winIni)
    : ServerLogWindow(core.logLines(), winIni, setupOf(core)) {}

}  // namespace porvali
