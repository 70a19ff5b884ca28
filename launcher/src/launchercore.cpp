/*
 * Turns the numbered settings keys into a list of programs and works through it with a single
 * timer. start() arms the timer, and each onTick() stops it, handles the next entry and arms it
 * again with that entry's own delay; the tick after the last entry emits finished(). One TActivApp
 * is reloaded with the command line and title of the entry in turn. rootLaunchRefusal() stands
 * apart: LauncherCore doesn't call it, so the caller must ask it before handing over a list.
 */
#include "launchercore.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "ini.h"
#include "settingkeys.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace porvali {

namespace {
// One day; as milliseconds it is 86 400 000, which still fits the int that QTimer::setInterval
// takes.
constexpr int kMaxDelaySeconds = 24 * 3600;
}

QList<LaunchEntry> readLaunchList(const IniStore &ini) {
  QList<LaunchEntry> list;
  for (int digit = 0; digit <= 9; ++digit) {
    const QString value = ini.read(key::Startela::Run.arg(digit));
    if (value.isEmpty()) break;
    // Dropping empty parts moves the later ones left: "A##5#T" becomes A, 5, T, so "5" is taken as
    // the command and "T", not being a number, gives the delay 10.
    const QStringList parts = value.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    if (parts.size() < 3) continue;
    // A negative delay would stop the timer for good, a huge one overflow it.
    const int delay = std::clamp(toIntOr(parts[2], 10), 0, kMaxDelaySeconds);
    list << LaunchEntry{parts[0], parts[1], delay, parts.value(3)};
  }
  return list;
}

QString rootLaunchRefusal(const QString &iniPath) {
#ifdef Q_OS_UNIX
  if (::geteuid() != 0) return {};
  // Whoever may write the file or rename another over it in its folder.
  const auto rootsOnly = [](const QString &path, bool mayBeMissing) {
    struct stat st {};
    // Only a missing settings file passes, never a missing folder; any other lstat error refuses.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return errno == ENOENT && mayBeMissing;
    // A link is refused whoever owns it, because lstat tells about the link and not about the file
    // it points to.
    if (S_ISLNK(st.st_mode)) return false;
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  };
  if (rootsOnly(iniPath, true) && rootsOnly(QFileInfo(iniPath).absolutePath(), false)) return {};
  return QStringLiteral(
             "Startela: pääkäyttäjänä ei käynnistetä mitään, koska muutkin kuin pääkäyttäjä voivat "
             "muuttaa asetustiedostoa %1 ([Startela] Run_0 … Run_9)")
      .arg(iniPath);
#else
  Q_UNUSED(iniPath);
  return {};
#endif
}

// entries_ is declared before ticked_ in the class, so it is already filled when its size is taken
// here; swapping the two members would break this.
LauncherCore::LauncherCore(QList<LaunchEntry> entries, QObject *parent)
    : QObject(parent), entries_(std::move(entries)), ticked_(entries_.size(), false) {
  timer_.setInterval(kFirstTickMs);
  connect(&timer_, &QTimer::timeout, this, &LauncherCore::onTick);
}

void LauncherCore::start() {
  if (!entries_.isEmpty()) timer_.start();
}

void LauncherCore::onTick() {
  // QTimer repeats by itself; stopped here, it stays silent after finished().
  timer_.stop();
  ++index_;
  if (index_ >= entries_.size()) {
    emit finished();
    return;
  }
  const LaunchEntry &e = entries_[index_];
  ticked_[index_] = false;
  activ_.ExePath = e.commandLine;
  activ_.MainFormTitle = e.title;
  if (activ_.IsPgmRunning()) {
    ticked_[index_] = true;
    emit logLine(QStringLiteral("Jo käynnissä: ") + e.name);
  } else if (activ_.ExecuteApp()) {
    ticked_[index_] = true;
    emit logLine(QStringLiteral("Käynnistetty: ") + e.name);
  } else {
    emit logLine(QStringLiteral("Käynnistys ei onnistunut: ") + e.name + QStringLiteral(" (") + e.commandLine + ')');
  }
  emit entryChanged(index_);
  // The delay is waited after a failed or skipped start too. With 0 the next entry comes as soon
  // as the event loop is free.
  timer_.setInterval(e.delaySeconds * 1000);
  timer_.start();
}

}  // namespace porvali
