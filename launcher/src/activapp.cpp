#include "activapp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <optional>

namespace porvali {

TActivApp::TActivApp(QObject *parent) : QObject(parent), ExePath(QCoreApplication::applicationDirPath()), listener_(this) {
  connect(&listener_, &WindowMessageListener::received, this, [this](int number) {
    if (number == WindowMsg::Activate) emit activateRequested();
    else if (number == WindowMsg::Close) emit closeRequested();
  });
}

bool TActivApp::IsPgmRunning() const { return !MainFormTitle.isEmpty() && WindowExists(MainFormTitle); }

namespace {

bool hasFolder(const QString &path) { return path.contains('/') || path.contains('\\'); }

// The program of an unquoted line whose path holds blanks (C:\Program Files\...):
// the longest run of words from the start that names an existing file.
std::optional<int> longestExistingPrefix(const QString &line) {
  for (int end = line.size(); end > 0; end = line.lastIndexOf(' ', end - 1)) {
    const QString candidate = line.left(end).trimmed();
    if (!candidate.isEmpty() && QFileInfo(candidate).isFile()) return end;
  }
  return std::nullopt;
}

}  // namespace

QStringList splitCommandLine(const QString &commandLine) {
  // Quotes group as they are; an unquoted line tries the longest existing path
  // first, and without one it splits at the blanks.
  const QString line = commandLine.trimmed();
  const auto end = line.startsWith('"') ? std::nullopt : longestExistingPrefix(line);
  QStringList parts = end ? QStringList{line.left(*end).trimmed()} + QProcess::splitCommand(line.mid(*end))
                          : QProcess::splitCommand(line);
  if (parts.isEmpty()) return parts;
  const QString &program = parts.first();
  if (!hasFolder(program)) {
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
