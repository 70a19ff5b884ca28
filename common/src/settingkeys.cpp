/*
 * Turns raw setting text into the form the programs use and fills in the "%1" of setting names.
 */
#include "settingkeys.h"

#include <QFileInfo>

namespace porvali {

SettingKey SettingKey::arg(const QString &a) const {
  SettingKey k = *this;
  // Text without "%1" is skipped because QString::arg() warns when it finds no place marker.
  if (k.section.contains(QLatin1String("%1"))) k.section = k.section.arg(a);
  if (k.key.contains(QLatin1String("%1"))) k.key = k.key.arg(a);
  return k;
}

QString trimmedSetting(const QString &v) { return v.trimmed(); }

QString lowerSetting(const QString &v) { return v.trimmed().toLower(); }

QString existingFolder(const QString &v) {
  const QString dir = QDir::fromNativeSeparators(v.trimmed());
  return !dir.isEmpty() && QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QString defaultSoundFolder(const QString &programDir) {
  const QString dir = QDir::fromNativeSeparators(programDir);
  // Gives "C:/Porvali/Wav" for "C:/Porvali/Bin"; qMin keeps a shorter path from being cut past its
  // start.
  return dir.chopped(qMin(3, int(dir.size()))) + QStringLiteral("Wav");
}

}  // namespace porvali
