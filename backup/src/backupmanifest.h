#pragma once
// The contents list inside each FTP backup, encrypted with its tables: the
// archive's own name, when it was made and where, and each table file with
// its rows and size. A name on the server can be changed by anyone who can
// write there; the list can be made only with the zip password, so the
// restore program trusts the list, not the name.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace porvali::backup {

inline const QString kManifestEntry = QStringLiteral("Arkivo.manifest");

struct ManifestTable {
  QString file;  // KORTTI.sqlite
  qint64 rows = 0;
  qint64 size = 0;
};

struct BackupManifest {
  QString name;    // FtpBck_yyyymmdd_hhnnss[_n].Zip
  QDateTime made;  // to the second; the name's time stamp
  QString site;    // the database alias and host that made it
  QList<ManifestTable> tables;

  QByteArray toText() const;
  static std::optional<BackupManifest> parse(const QByteArray &text);
  // The name the manifest gives agrees with `archiveName`, and its made time
  // with the time stamp of that name.
  bool matchesName(const QString &archiveName) const;
};

}  // namespace porvali::backup
