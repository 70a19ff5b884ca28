#pragma once
// The bridge server's window: the shared server log window with the bridge's
// caption and close question.
#include "serverlogwindow.h"

namespace porvali {

class PontexCore;

class PontexWindow : public ServerLogWindow {
  Q_OBJECT
 public:
  PontexWindow(PontexCore &core, IniStore &winIni);
  static QString closeQuestion() { return ServerLogWindow::closeQuestion(QStringLiteral("Pontex")); }
  static bool confirmClose(QWidget *parent) { return ServerLogWindow::confirmClose(parent, QStringLiteral("Pontex")); }
};

}  // namespace porvali
