#include "backupmanifest.h"

#include <QStringList>

#include "backupnames.h"

namespace porvali::backup {

namespace {
const QString kTimeForm = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
}

QByteArray BackupManifest::toText() const {
  QStringList lines{QStringLiteral("Versio=1"), QStringLiteral("Nimi=") + name,
                    QStringLiteral("Tehty=") + made.toString(kTimeForm), QStringLiteral("Sivusto=") + site};
  for (const ManifestTable &t : tables) lines << QStringLiteral("Taulu=%1;%2;%3").arg(t.file).arg(t.rows).arg(t.size);
  return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

std::optional<BackupManifest> BackupManifest::parse(const QByteArray &text) {
  BackupManifest m;
  bool versioned = false;
  for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) return std::nullopt;
    const QString key = line.left(eq), value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("Versio")) {
      versioned = value == QLatin1String("1");
    } else if (key == QLatin1String("Nimi")) {
      m.name = value;
    } else if (key == QLatin1String("Tehty")) {
      m.made = QDateTime::fromString(value, kTimeForm);
    } else if (key == QLatin1String("Sivusto")) {
      m.site = value;
    } else if (key == QLatin1String("Taulu")) {
      const QStringList parts = value.split(QLatin1Char(';'));
      bool rowsOk = false, sizeOk = false;
      if (parts.size() != 3) return std::nullopt;
      ManifestTable t{parts[0], parts[1].toLongLong(&rowsOk), parts[2].toLongLong(&sizeOk)};
      if (!rowsOk || !sizeOk || t.file.isEmpty()) return std::nullopt;
      m.tables << t;
    }
  }
  if (!versioned || !isFtpBackupName(m.name) || !m.made.isValid()) return std::nullopt;
  return m;
}

bool BackupManifest::matchesName(const QString &archiveName) const {
  return name.compare(archiveName, Qt::CaseInsensitive) == 0 && backupTime(archiveName) == made;
}

}  // namespace porvali::backup
