#include "revivocore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "backupnames.h"
#include "clock.h"
#include "database.h"
#include "ftpclient.h"
#include "ini.h"
#include "settingkeys.h"
#include "tablecopy.h"
#include "ziparchive.h"

namespace porvali::restore {

using namespace porvali::backup;

bool restoresTable(const QString &table, bool statistics) {
  const QString upper = table.toUpper();
  if (upper.startsWith(QLatin1String("ZNET")) || upper.startsWith(QLatin1String("TMP")) ||
      upper.contains(QLatin1String("ASKUVA")))
    return false;
  return statistics || !upper.contains(QLatin1String("TILASTO"));
}

RevivoCore::RevivoCore(IniStore &arkivoIni, const IniStore &porvaliIni, const QString &programDir, QObject *parent)
    : QObject(parent),
      ini_(arkivoIni),
      programDir_(QDir(programDir).absolutePath()),
      passPhrase_(WireCodec::passPhraseFromSettings(porvaliIni)),
      settings_(ArkivoSettings::read(arkivoIni, programDir_, passPhrase_)),
      localInUse_(db::DbSettings::localInUse(porvaliIni)),
      dbSettings_(db::DbSettings::fromIni(porvaliIni, programDir_, localInUse_)),
      bus_(BusSettings::read(porvaliIni)),
      codec_(passPhrase_),
      client_(codec_) {
  sealSecrets(ini_, passPhrase_);
  settings_ = ArkivoSettings::read(ini_, programDir_, passPhrase_);
  minute_.setInterval(60 * 1000);
  connect(&minute_, &QTimer::timeout, this, &RevivoCore::onMinute);
  connect(&client_, &TMsgClient::OnLog, this, &RevivoCore::log);
}

void RevivoCore::log(const QString &text) {
  if (text == QLatin1String("CLEAR")) {
    clearLog();
    return;
  }
  const QString line = Clock::now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" > ") + showControls(text);
  if (log_.lines().size() > 800) emit logCleared();
  log_.add(line);
  emit logAdded(line);
}

void RevivoCore::clearLog() {
  log_.clear();
  emit logCleared();
}

void RevivoCore::keepAlive() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

bool RevivoCore::startUp() {
  if (bus_.use && passPhrase_ == WireCodec::defaultPassPhrase()) log(kDefaultPassPhraseWarning);
  log(QStringLiteral("TmpDir=") + QDir::toNativeSeparators(settings_.tempDir));
  try {
    db::Database db(dbSettings_);
    db.connect();
  } catch (const db::DbError &e) {
    log(db::connectFailureText(dbSettings_.alias, e.text()));
    return false;
  }
  aliasFolder_ = settings_.aliasFolder(dbSettings_.dataDir);
  if (!aliasFolder_.isEmpty()) {
    log(QStringLiteral("AliasBackup ") + settings_.aliasBackup + QStringLiteral(", hakemisto: ") +
        QDir::toNativeSeparators(aliasFolder_));
  } else {
    log(QStringLiteral("AliasBackup ") + settings_.aliasBackup + QStringLiteral(": virheellinen nimi"));
  }
  if (bus_.use) {
    client_.Configure(QStringLiteral("Revivo"), bus_.address, bus_.port, true, bus_.pingSeconds);
    client_.Connect();
  }
  if (settings_.sendFiles) minute_.start();  // a change of the box counts from the next start
  return true;
}

void RevivoCore::onMinute() {
  if (!localInUse_) return;
  const QDateTime now = Clock::now();
  QTime at = QTime::fromString(settings_.recvTime.trimmed(), QStringLiteral("H:mm"));
  if (!at.isValid()) at = QTime(22, 30);
  if (now.date() < settings_.recvDate || now.time() <= at) return;
  fetch();
  // One day on per fetch: after a break the days are caught up one a minute.
  settings_.recvDate = settings_.recvDate.addDays(1);
  if (!writeOwnerOnly(ini_, key::Ftp::RecvDate,
                      settings_.recvDate.toString(QStringLiteral("dd.MM.yyyy"))))
    log(kArkivoIniWriteError);
}

bool RevivoCore::download(QString *zipPath, QString *name) {
  log(QStringLiteral("FTP-Siirto alkaa..."));
  if (settings_.zipPassword.isEmpty() || settings_.ftpHost.isEmpty() || settings_.ftpPassword.isEmpty()) {
    log(QStringLiteral("ERROR : FTP-palvelinta, -salasanaa tai zip-salasanaa ei ole asetettu!"));
    return false;
  }
  FtpClient ftp({settings_.ftpHost, settings_.ftpUser, settings_.ftpPassword, settings_.ftpHostDir,
                 settings_.allowPlainFtp, settings_.ftpCaFile});
  ftp.setProgress([this](qint64 bytes) {
    emit transferred(bytes / 1024);
    keepAlive();
  });
  QStringList listed;
  const FtpResult listing = ftp.list(&listed);
  if (!listing.ok) {
    if (listing.step == FtpStep::Connect) log(QStringLiteral("FTP-yhteys ei onnistunut! ") + listing.error);
    else log(QStringLiteral("FTP-yhteysvirhe : ") + listing.error);
    return false;
  }
  QStringList backups;
  for (const QString &n : listed)
    if (isFtpBackupName(n)) backups << n;
  std::sort(backups.begin(), backups.end(), olderBackup);
  for (const QString &n : backups) log(QStringLiteral("FTP varmistukset : ") + n);
  if (backups.isEmpty()) return false;  // nothing on the server: no message
  const QString newest = backups.last();
  if (isFtpBackupName(settings_.lastRecvFile) && !olderBackup(settings_.lastRecvFile, newest)) {
    log(QStringLiteral("FTP Tiedosto vanhempi : ") + newest);
    return false;
  }
  log(QStringLiteral("FTP Siirretään : ") + newest);
  const QString target = settings_.tempDir + newest;  // the name has the backup form: a plain file name
  const FtpResult got = ftp.download(newest, target);
  if (!got.ok) {
    if (got.step == FtpStep::Connect) log(QStringLiteral("FTP-yhteys ei onnistunut! ") + got.error);
    else log(QStringLiteral("FTP-yhteysvirhe : ") + got.error);
    return false;
  }
  log(QStringLiteral("FTP-siirto onnistui : ") + QDir::toNativeSeparators(target));
  *zipPath = target;
  *name = newest;
  return true;
}

// Every table file of the archive is read whole and checked (for AES its
// authentication code) into `staging` before any table is touched.
bool RevivoCore::unpack(const QString &zipPath, const QString &staging) {
  log(QStringLiteral("Puretaan tiedosto: ") + QDir::toNativeSeparators(zipPath));
  log(QStringLiteral("Puretaan siirtotiedosto..."));
  ZipReader zip;
  QString error;
  if (!zip.open(zipPath, settings_.zipPassword, &error)) {
    log(QStringLiteral("Tiedoston purku ei onnistu (Zip-rikki)!"));
    log(QStringLiteral("Virhe : ") + error);
    return false;
  }
  QList<ZipEntry> tables;
  for (const ZipEntry &e : zip.entries()) {
    const auto safe = safeEntryPath(e.name);
    if (!safe || e.link) {
      log(QStringLiteral("Purku ei onnistu: ") + e.name + QStringLiteral(" virhe: vaarallinen nimi"));
      return false;
    }
    if (!e.name.endsWith(db::kTableFileSuffix, Qt::CaseInsensitive) || e.directory) continue;
    if (!e.encrypted) {
      log(QStringLiteral("Purku ei onnistu: ") + e.name + QStringLiteral(" virhe: salaamaton"));
      return false;
    }
    tables << e;
  }
  QDir(staging).removeRecursively();
  QDir().mkpath(staging);
  for (const ZipEntry &e : tables) {
    // Without the stored folders: the file name only.
    const QString target = QDir(staging).filePath(QFileInfo(*safeEntryPath(e.name)).fileName());
    if (!zip.extractTo(e, target, &error)) {
      log(QStringLiteral("Purku ei onnistu: ") + e.name + QStringLiteral(" virhe: ") + error);
      return false;
    }
    log(e.name + QStringLiteral(" (") + QString::number(e.size) + QLatin1Char(')'));
    keepAlive();
  }
  log(QStringLiteral("Paketin purku onnistui."));
  return true;
}

bool RevivoCore::copyTables(const QString &staging) {
  log(QStringLiteral("Palautetaan taulut tietokantaan..."));
  db::Database db(dbSettings_);
  try {
    db.connect();
  } catch (const db::DbError &e) {
    log(db::connectFailureText(dbSettings_.alias, e.text()));
    return false;
  }
  const bool statistics = settings_.sendStatistics;
  db::CopyEvents events;
  events.include = [this, statistics, &staging](const db::TableDef &t) {
    if (restoresTable(t.name, statistics)) return true;
    if (QFile::exists(QDir(staging).filePath(db::tableFileName(t)))) log(QStringLiteral("Ei palauteta: ") + t.name);
    return false;
  };
  events.started = [this](const db::TableDef &t) {
    log(t.name);
    keepAlive();
  };
  events.failed = [this](const db::TableDef &t, const QString &error) {
    log(QStringLiteral("VIRHE: ") + t.name + QLatin1Char(' ') + error);
  };
  const db::CopySummary summary = db::restoreFromFolder(staging, db, events);
  log(QStringLiteral("Taulut palautettu tietokantaan."));
  return summary.ok();
}

bool RevivoCore::fetch() {
  clearLog();
  QString zipPath, name;
  if (!download(&zipPath, &name)) return false;
  const QString staging = settings_.tempDir + QStringLiteral("Revivo_purku");
  if (!unpack(zipPath, staging)) {
    QDir(staging).removeRecursively();
    return false;
  }
  const bool ok = copyTables(staging);
  // Only a backup that restored whole becomes the backup alias's copy and
  // counts as fetched; after a failure the previous good copy stays, and the
  // backup is fetched again next time.
  if (ok) keepAsAliasCopy(staging);
  QDir(staging).removeRecursively();
  if (!ok) {
    log(QStringLiteral("Varmistusta ei palautettu: ") + name);
    return false;
  }
  const QString when = Clock::now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  settings_.lastRecvTime = when;
  settings_.lastRecvFile = name;
  const bool written = writeOwnerOnly(ini_, key::Ftp::LastRecvTime, when) &&
                       writeOwnerOnly(ini_, key::Ftp::LastRecvFile, name);
  if (!written) log(kArkivoIniWriteError);
  emit received(name, when);
  return true;
}

void RevivoCore::keepAsAliasCopy(const QString &staging) {
  if (aliasFolder_.isEmpty()) return;
  QDir().mkpath(aliasFolder_);
  for (const QFileInfo &f : QDir(staging).entryInfoList(QDir::Files)) {
    const QString target = QDir(aliasFolder_).filePath(f.fileName());
    if ((QFile::exists(target) && !QFile::remove(target)) || !QFile::rename(f.filePath(), target))
      log(QStringLiteral("Virhe : Tiedoston siirrossa (") + QDir::toNativeSeparators(target) + QStringLiteral(")."));
  }
}

bool RevivoCore::saveSettings() {
  const bool ok = settings_.writeRestorePage(ini_, passPhrase_);
  if (!ok) log(kArkivoIniWriteError);
  return ok;
}

}  // namespace porvali::restore
