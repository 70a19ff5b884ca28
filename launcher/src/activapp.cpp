#include "activapp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace porvali {

TActivApp::TActivApp(QObject *parent)
    : QObject(parent), ExePath(QCoreApplication::applicationDirPath()), listener_(this) {
  connect(&listener_, &WindowMessageListener::received, this, [this](int number) {
    if (number == WindowMsg::Activate)
      emit activateRequested();
    else if (number == WindowMsg::Close)
      emit closeRequested();
  });
}

bool TActivApp::IsPgmRunning() const { return !MainFormTitle.isEmpty() && WindowExists(MainFormTitle); }

QStringList splitCommandLine(const QString &commandLine) {
  QStringList parts = QProcess::splitCommand(commandLine);
  if (parts.isEmpty()) return parts;
  const QString &program = parts.first();
  if (!program.contains('/') && !program.contains('\\')) {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(program);
    if (QFileInfo(beside).isFile()) parts.first() = beside;
  }
  return parts;
}

bool TActivApp::ExecuteApp() {
  // Started directly, never through a shell: the settings line is one program
  // and its arguments, nothing more.
  QStringList parts = splitCommandLine(ExePath);
  if (parts.isEmpty()) return false;
  const QString program = parts.takeFirst();
  return QProcess::startDetached(program, parts);
}

bool TActivApp::ActivateApp() {
  if (IsPgmRunning()) return PostWindowMessage(MainFormTitle, WindowMsg::Activate);
  if (BeforeLaunchApp && !BeforeLaunchApp(ExePath)) return false;
  return ExecuteApp();
}

bool TActivApp::hook(const QString &ownCaption) { return listener_.listen(ownCaption); }

}  // namespace porvali
