#pragma once
// Names of the backup files: "Arkivo_" or "FtpBck_" + "yyyymmdd_hhnnss" + ".Zip".
// A second archive within the same second gets "_2", "_3", ... after the time
// stamp, so that no run ever writes over another's archive. The time stamp and
// the number sort like the time, so the order of the names is their age.
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <functional>

namespace porvali::backup {

inline QString stampOf(const QDateTime &when) { return when.toString(QStringLiteral("yyyyMMdd_HHmmss")); }

// The first name of the form `prefix` + stamp [+ "_n"] + ".Zip" that `taken` refuses.
inline QString uniqueZipName(const QString &prefix, const QDateTime &when,
                             const std::function<bool(const QString &)> &taken) {
  const QString base = prefix + stampOf(when);
  QString name = base + QStringLiteral(".Zip");
  for (int n = 2; taken && taken(name) && n < 1000; ++n) name = base + QStringLiteral("_%1.Zip").arg(n);
  return name;
}
inline QString localZipName(const QDateTime &when, const std::function<bool(const QString &)> &taken = {}) {
  return uniqueZipName(QStringLiteral("Arkivo_"), when, taken);
}
inline QString ftpZipName(const QDateTime &when, const std::function<bool(const QString &)> &taken = {}) {
  return uniqueZipName(QStringLiteral("FtpBck_"), when, taken);
}

inline const QRegularExpression &ftpBackupForm() {
  static const QRegularExpression form(QStringLiteral("^FtpBck_([0-9]{8}_[0-9]{6})(?:_([0-9]{1,3}))?\\.Zip$"),
                                       QRegularExpression::CaseInsensitiveOption);
  return form;
}

// A name from a server's listing is used (fetched, deleted, written as a local
// file) only when it has exactly the backup form, letters in any case.
inline bool isFtpBackupName(const QString &name) { return ftpBackupForm().match(name).hasMatch(); }

// What backup names sort by: the time stamp, then the number within the second
// (none counts as 1). Empty for a name without the backup form.
inline QString backupOrderKey(const QString &name) {
  const QRegularExpressionMatch m = ftpBackupForm().match(name);
  if (!m.hasMatch()) return {};
  const QString n = m.captured(2).isEmpty() ? QStringLiteral("1") : m.captured(2);
  return m.captured(1) + QLatin1Char('_') + n.rightJustified(3, QLatin1Char('0'));
}
inline bool olderBackup(const QString &a, const QString &b) { return backupOrderKey(a) < backupOrderKey(b); }

// The time stamp of a backup name; invalid for a name without the backup form.
inline QDateTime backupTime(const QString &name) {
  const QRegularExpressionMatch m = ftpBackupForm().match(name);
  return m.hasMatch() ? QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd_HHmmss")) : QDateTime();
}

// A name dated after `now` (plus `slack` seconds for another computer's
// clock): planted there, or made while a clock ran ahead. Such a name is
// never counted as the newest backup.
inline bool datedInFuture(const QString &name, const QDateTime &now, int slack = 0) {
  const QDateTime when = backupTime(name);
  return when.isValid() && when > now.addSecs(slack);
}

// The temporary name an upload goes up under, and leftovers of cut-off uploads.
inline QString partialUploadName(const QString &finalName) {
  return QStringLiteral("Siirto_") + finalName + QStringLiteral(".tmp");
}
inline bool isPartialUploadName(const QString &name) {
  static const QString prefix = QStringLiteral("Siirto_"), suffix = QStringLiteral(".tmp");
  return name.startsWith(prefix) && name.endsWith(suffix) &&
         isFtpBackupName(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

}  // namespace porvali::backup
