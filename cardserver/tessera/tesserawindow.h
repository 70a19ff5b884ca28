#pragma once
// The card server's window: the shared server log window with the card
// server's caption, tray image and close question.
#include "serverlogwindow.h"

namespace porvali {

class TesseraCore;

class TesseraWindow : public ServerLogWindow {
  Q_OBJECT
 public:
  TesseraWindow(TesseraCore &core, IniStore &winIni);
  static bool confirmClose(QWidget *parent) { return ServerLogWindow::confirmClose(parent, QStringLiteral("Tessera")); }
};

}  // namespace porvali
