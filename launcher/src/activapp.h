#pragma once
// Finds a running program by its window caption, starts a program, or brings a
// running one to the front with the activation message.
#include <QObject>
#include <QString>
#include <functional>

#include "windowmsg.h"

namespace porvali {

class TActivApp : public QObject {
  Q_OBJECT
 public:
  explicit TActivApp(QObject *parent = nullptr);

  QString ExePath;        // command line: program path and its arguments
  QString MainFormTitle;  // caption by which a running copy is recognised
  // Asked before ActivateApp starts a program; false vetoes the start.
  std::function<bool(const QString &exePath)> BeforeLaunchApp;

  // True when a program owns the caption MainFormTitle.
  bool IsPgmRunning() const;
  // Starts ExePath; true when the program could be started.
  bool ExecuteApp();
  // Raises the running copy (message 1426), or starts one unless vetoed.
  bool ActivateApp();

  // Owns this program's own caption: message 1426 then asks for the window to be
  // restored and raised, the close message for it to close.
  bool hook(const QString &ownCaption);

 signals:
  void activateRequested();
  void closeRequested();

 private:
  WindowMessageListener listener_;
};

// Program and arguments of a command line (quotes group, no shell). A bare
// program name is looked for beside this program first, then on the PATH.
QStringList splitCommandLine(const QString &commandLine);

}  // namespace porvali
