#pragma once
// The restore program without its window: once a day, at the fetch time, it
// fetches the newest FTP backup, checks and unpacks its table files, and
// copies the tables into this site's own database.
#include <QMap>
#include <QObject>
#include <optional>
#include <QTimer>

#include "arkivocore.h"
#include "arkivosettings.h"
#include "backupmanifest.h"
#include "ziparchive.h"
#include "dbsettings.h"
#include "logtext.h"
#include "tablecopy.h"
#include "msgclient.h"
#include "wirecodec.h"

namespace porvali {
class IniStore;
}

namespace porvali::restore {

// Which tables of a backup come into the local database: never the web
// mirror, temporary or picture tables; the statistics only when chosen.
bool restoresTable(const QString &table, bool statistics);

class RevivoCore : public QObject {
  Q_OBJECT
 public:
  RevivoCore(IniStore &arkivoIni, const IniStore &porvaliIni, const QString &programDir, QObject *parent = nullptr);

  // Start-up: connects to the database (false: the program ends), the bus,
  // and the minute timer when receiving is on.
  bool startUp();
  // "Nouda": fetch, unpack and copy now. True when a new backup was restored
  // without an error.
  bool fetch();
  // The minute timer's check: fetches when the day and the time have come,
  // then moves the fetch day on by one day (also after a failed fetch).
  void onMinute();

  backup::ArkivoSettings &settings() { return settings_; }
  const QByteArray &passPhrase() const { return passPhrase_; }
  bool localDatabaseInUse() const { return localInUse_; }
  QString aliasFolder() const { return aliasFolder_; }
  bool saveSettings();  // "Tallenna"
  QTimer &minuteTimer() { return minute_; }

  const QStringList &logLines() const { return log_.lines(); }
  void log(const QString &text);
  void clearLog();

 signals:
  void logAdded(const QString &line);
  void logCleared();
  void transferred(qint64 kilobytes);
  void received(const QString &file, const QString &when);  // LastRecvFile and LastRecvTime stored

 private:
  bool download(QString *zipPath, QString *name);
  bool sortEntries(const backup::ZipReader &zip, QMap<QString, backup::ZipEntry> *tables,
                   std::optional<backup::ZipEntry> *manifest);
  bool checkManifest(const backup::BackupManifest &m, const QString &name, const QMap<QString, backup::ZipEntry> &tables);
  bool unpack(const QString &zipPath, const QString &name, const QString &staging,
              std::optional<backup::BackupManifest> *manifest);
  bool rowsAsListed(const backup::BackupManifest &m, const QString &staging);
  bool copyTables(const QString &staging);
  void keepAsAliasCopy(const QString &staging);
  void keepAlive();

  IniStore &ini_;
  QString programDir_;
  QByteArray passPhrase_;
  backup::ArkivoSettings settings_;
  bool localInUse_ = false;
  db::DbSettings dbSettings_;
  backup::BusSettings bus_;
  WireCodec codec_;
  TMsgClient client_;
  QString aliasFolder_;
  // The table files of the backup being restored, checked once (with its contents list).
  std::optional<QList<db::TableFileCheck>> checked_;
  LogLines log_{800, 801};  // more than 800 lines: cleared before the next
  QTimer minute_;
};

}  // namespace porvali::restore
