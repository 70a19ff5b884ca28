#pragma once
// Names of the backup files: "Arkivo_" or "FtpBck_" + "yyyymmdd_hhnnss" + ".Zip".
// The time stamp sorts like the time, so the order of the names is their age.
#include <QDateTime>
#include <QRegularExpression>
#include <QString>

namespace porvali::backup {

inline QString stampOf(const QDateTime &when) { return when.toString(QStringLiteral("yyyyMMdd_HHmmss")); }
inline QString localZipName(const QDateTime &when) { return QStringLiteral("Arkivo_") + stampOf(when) + QStringLiteral(".Zip"); }
inline QString ftpZipName(const QDateTime &when) { return QStringLiteral("FtpBck_") + stampOf(when) + QStringLiteral(".Zip"); }

// A name from a server's listing is used (fetched, deleted, written as a local
// file) only when it has exactly the backup form, letters in any case.
inline bool isFtpBackupName(const QString &name) {
  static const QRegularExpression form(QStringLiteral("^FtpBck_[0-9]{8}_[0-9]{6}\\.Zip$"),
                                       QRegularExpression::CaseInsensitiveOption);
  return form.match(name).hasMatch();
}

}  // namespace porvali::backup
