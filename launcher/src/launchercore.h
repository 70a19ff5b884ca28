#pragma once
// The launcher: starts the programs listed in [Startela] Run_0 … Run_9 one
// after another, skipping those already running, and closes after the last.
#include <QList>
#include <QObject>
#include <QTimer>

#include "activapp.h"

namespace porvali {

class IniStore;

struct LaunchEntry {
  QString name;           // shown in the check list
  QString commandLine;    // program path with its arguments
  int delaySeconds = 10;  // wait before the next entry
  QString title;          // caption of a running copy; empty: never counts as running
};

// "Run_0" … "Run_9" up to the first missing or empty key. Each value is
// name#command#delay[#title]; empty parts are dropped, fewer than three parts
// skip the entry.
QList<LaunchEntry> readLaunchList(const IniStore &ini);

// Why the launcher, running as root, starts nothing from the settings file
// `iniPath`: the file or its folder may be changed by others than root (a
// site folder is the staff group's to write), and their command lines would
// run as root. Empty when it may start them, and always for other users.
QString rootLaunchRefusal(const QString &iniPath);

class LauncherCore : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFirstTickMs = 1000;
  static inline const QString kCaption = QStringLiteral("Startela");  // the window caption

  explicit LauncherCore(QList<LaunchEntry> entries, QObject *parent = nullptr);

  // Arms the timer when there is anything to start.
  void start();

  const QList<LaunchEntry> &entries() const { return entries_; }
  bool ticked(int i) const { return ticked_.value(i); }
  int index() const { return index_; }
  QTimer &timer() { return timer_; }
  TActivApp &activ() { return activ_; }

 signals:
  void entryChanged(int i);  // ticked or unticked
  void logLine(const QString &line);
  void finished();  // the last delay has passed: close the launcher

 private:
  void onTick();

  QList<LaunchEntry> entries_;
  QList<bool> ticked_;
  int index_ = -1;
  QTimer timer_;
  TActivApp activ_;
};

}  // namespace porvali
