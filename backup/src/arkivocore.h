#pragma once
// The backup program without its window. One run does, in order: the online
// copy of the live database into the backup alias folder, the local zip of
// the file list, the CD step and the FTP step (a password-protected zip of
// the alias folder's table files, uploaded, with the oldest backups on the
// server deleted after a successful upload).
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "arkivosettings.h"
#include "cdburner.h"
#include "dbsettings.h"
#include "ftpclient.h"
#include "logtext.h"
#include "msgclient.h"
#include "wirecodec.h"

namespace porvali {
class IniStore;
}

namespace porvali::backup {

// One line of the file list: a path or mask, and the note after "@".
struct ListEntry {
  QString path;
  QString note;
};
// Spaces before the path are ignored; with a note, every space of the path goes.
std::optional<ListEntry> parseListLine(const QString &line);

// The command-line switches, each compared without regard to case.
struct ArkivoOptions {
  bool autoRun = false;  // "/AUTO"
  QString listName;      // "/C01=" + name: the list "Arkivo" + name + ".C01"
  QString singleFile;    // "/FILE=" + path
  QString toFolder;      // "/TO=" + folder
  static ArkivoOptions parse(const QStringList &args);
};

// The bus link, from Porvali.ini [MessageSrv].
struct BusSettings {
  bool use = false;
  QString address = QStringLiteral("127.0.0.1");
  quint16 port = 40201;
  int pingSeconds = 180;
  static BusSettings read(const IniStore &porvaliIni);
};

class ArkivoCore : public QObject {
  Q_OBJECT
 public:
  ArkivoCore(IniStore &arkivoIni, const IniStore &porvaliIni, const QString &programDir, ArkivoOptions options,
             QObject *parent = nullptr);
  ~ArkivoCore() override;

  // Start-up: logs the folders, connects to the database when the online copy
  // is on (false: the connection failed and the program ends), loads the lists,
  // connects the bus, and with "/AUTO" schedules the run.
  bool startUp();
  // "Aloita varmistus" (and the automatic start).
  void start();
  bool running() const { return running_; }
  // A stop signal (SIGTERM) during a run: the zip step stops between two
  // blocks, the steps after it are left out, the run ends as failed (the lock
  // released) and exitRequested(1) follows at once.
  void requestStop();
  // True when every step of the last run succeeded.
  bool lastRunOk() const { return lastRunOk_; }

  ArkivoSettings &settings() { return settings_; }
  const QByteArray &passPhrase() const { return passPhrase_; }
  QString aliasFolder() const { return aliasFolder_; }
  QString listPath() const { return listPath_; }
  QString exclusionPath() const { return exclusionPath_; }
  QStringList fileList() const { return fileList_; }
  QStringList exclusionList() const { return exclusionList_; }
  void setFileList(const QStringList &lines) { fileList_ = lines; }
  void setExclusionList(const QStringList &lines) { exclusionList_ = lines; }
  // "Tallenna" of the settings page (with both lists) and of the FTP page.
  bool saveSettingsPage();
  bool saveFtpPage();
  // The restore page's target folder, kept as [Restore] Directory.
  bool saveRestoreDir(const QString &dir);
  // The CD-R page: the writer and its speed, kept as [CD-R] Device and Speed.
  bool saveCdPage(const QString &device, const QString &speed);
  // The CD-R page's buttons: eject ("Poista"), load ("Lataa"), the disc's
  // state into the CD log ("Valmis"), and stopping a write ("Abort").
  void ejectDisc();
  void loadDisc();
  void showDiscStatus();
  void abortBurn() { abortBurn_ = true; }

  // Restore page: extracts the chosen entries (all when none) of a zip below `folder`.
  bool restoreZip(const QString &zipPath, const QStringList &entries, const QString &folder);

  // Delays between the steps (milliseconds); tests shorten them.
  int broadcastWaitMs = 10000;
  int autoStartMs = 3000;
  int exitDelayMs = 5000;
  int burnDelayMs = 8000;     // from the written zip to the disc
  int cleanupDelayMs = 3000;  // from the disc to the clean-up
  int reloadDelayMs = 60000;  // from the disc to the tray's reload
  QString cdWriterProgram = QStringLiteral("xorriso");

  const QStringList &logLines() const { return log_.lines(); }
  void log(const QString &line);
  void ftpLog(const QString &line);
  void cdLog(const QString &line);
  TMsgClient &client() { return client_; }

 signals:
  void logAdded(const QString &line);
  void ftpLogAdded(const QString &line);
  void cdLogAdded(const QString &line);
  // While a disc is written: percent written and of the drive's buffer (-1: not told).
  void burnProgress(int percent, int buffer);
  void beep();
  void taskChanged(const QString &task);
  void progressChanged(int percent);
  void transferred(qint64 kilobytes);
  void runningChanged(bool running);
  // A run ended; `ok` when every step succeeded. With "/AUTO", exitRequested
  // follows after exitDelayMs.
  void runFinished(bool ok);
  void exitRequested(int status);

 private:
  void run();
  void finishRun();
  void ftpAndFinish();
  void burnStep();
  bool burnZip();
  CdBurner burner();
  bool onlineCopy();
  bool adoptCopy(const QString &runFolder, const QStringList &files);
  bool localZip();
  bool ftpStep();
  bool makeFtpZip(const QString &zipPath, const QDateTime &made);
  bool takeRunLock();
  void releaseRunLock();
  bool listServer(FtpClient &ftp, QStringList *listed);
  bool upload(FtpClient &ftp, const QString &zipPath, const QStringList &listed);
  void addListEntry(class ZipWriter &zip, const ListEntry &entry, bool &ok);
  void addPath(class ZipWriter &zip, const QString &path, bool &ok);
  bool excluded(const QString &path) const;
  std::optional<QRegularExpression> exclusionMask(const QString &entry, bool wholePath) const;
  void checkExclusionMasks();
  bool ownFolder(const QString &path) const;
  QString resolved(const QString &listPath) const;
  QStringList readList(const QString &path, bool *opened) const;
  void keepAlive();
  bool stopAsked();
  bool stoppedHere();

  IniStore &ini_;
  QString programDir_;
  ArkivoOptions options_;
  ArkivoSettings settings_;
  QByteArray passPhrase_;
  db::DbSettings dbSettings_;
  BusSettings bus_;
  WireCodec codec_;
  TMsgClient client_;
  LogLines log_{800, 800};
  QString aliasFolder_;
  QString listPath_, exclusionPath_;
  QStringList fileList_, exclusionList_;
  bool running_ = false;
  bool broadcastDone_ = false;
  bool lastRunOk_ = true;
  bool stepFailed_ = false;
  bool copyOk_ = false;               // this run's online copy is whole
  QStringList copiedFiles_;           // the table files this run's online copy made
  QMap<QString, qint64> copiedRows_;  // their rows
  QString targetFolder_;
  QString localZip_;
  QString plannedZip_;
  bool abortBurn_ = false;
  bool stopRequested_ = false;
  QElapsedTimer stopPoll_;
  int runLockFd_ = -1;  // Arkivo.lock, flock()ed while a run goes on
  QString runLockPath_;
};

}  // namespace porvali::backup
