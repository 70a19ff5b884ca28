#include "revivocore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "backupmanifest.h"
#include "backupnames.h"
#include "clock.h"
#include "database.h"
#include "filereplace.h"
#include "ftpclient.h"
#include "ini.h"
#include "settingkeys.h"
#include "tablecopy.h"
#include "ziparchive.h"

namespace porvali::restore {

using namespace porvali::backup;

namespace {
// How far another computer's clock may run ahead before its backups count as future-dated.
constexpr int kClockSlackSeconds = 3600;
}  // namespace

// ZNET and TMP count only at the start of the name, ASKUVA and TILASTO anywhere in it, all without
// regard to case. So tmpLista is refused, ListaTmp is restored, and PvTilasto is restored only
// when `statistics` is true.
bool restoresTable(const QString &table, bool statistics) {
  const QString upper = table.toUpper();
  if (upper.startsWith(QLatin1String("ZNET")) || upper.startsWith(QLatin1String("TMP")) ||
      upper.contains(QLatin1String("ASKUVA")))
    return false;
  return statistics || !upper.contains(QLatin1String("TILASTO"));
}

// The initialisers lean on each other in the order the header declares the members: settings_
// needs programDir_ and passPhrase_, dbSettings_ needs localInUse_, and client_ needs codec_.
// Moving a declaration in the header would hand an unset value to a later one.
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
  // sealSecrets() works on the same ini store, so the settings are read once more to match what
  // the store holds after it.
  sealSecrets(ini_, passPhrase_);
  settings_ = ArkivoSettings::read(ini_, programDir_, passPhrase_);
  minute_.setInterval(60 * 1000);
  connect(&minute_, &QTimer::timeout, this, &RevivoCore::onMinute);
  connect(&client_, &TMsgClient::OnLog, this, &RevivoCore::log);
}

void RevivoCore::log(const QString &text) {
  // The bus client's OnLog arrives here too, so the bare word CLEAR from any caller is a command
  // to empty the log, not a line to show.
  if (text == QLatin1String("CLEAR")) {
    clearLog();
    return;
  }
  const QString line = Clock::now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" > ") + showControls(text);
  // The store empties itself when a line comes on top of 801. The views are told before that, or
  // they would keep lines the store has dropped.
  if (log_.lines().size() > 800) emit logCleared();
  log_.add(line);
  emit logAdded(line);
}

void RevivoCore::clearLog() {
  log_.clear();
  emit logCleared();
}

// Lets repaints, timers and sockets go on during a long fetch. User input is held back until the
// normal event loop runs again, so no click is handled in the middle of a restore.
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
  if (!writeOwnerOnly(ini_, key::Ftp::RecvDate, settings_.recvDate.toString(QStringLiteral("dd.MM.yyyy"))))
    log(kArkivoIniWriteError);
}

bool RevivoCore::download(QString *zipPath, QString *name) {
  log(QStringLiteral("FTP-Siirto alkaa..."));
  // Downloads go into a folder of their own; what an earlier fetch cut off left there goes.
  const QString downloads = settings_.tempDir + QStringLiteral("Revivo_lataus");
  QDir(downloads).removeRecursively();
  if (settings_.zipPassword.isEmpty() || settings_.ftpHost.isEmpty() || settings_.ftpPassword.isEmpty()) {
    log(QStringLiteral("ERROR : FTP-palvelinta, -salasanaa tai zip-salasanaa ei ole asetettu!"));
    return false;
  }
  FtpClient ftp({settings_.ftpHost, settings_.ftpUser, settings_.ftpPassword, settings_.ftpHostDir, settings_.allowPlainFtp,
                 settings_.ftpCaFile});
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
  const QDateTime now = Clock::now();
  for (const QString &n : listed) {
    if (!isFtpBackupName(n)) continue;
    // Planted, or made while a clock ran ahead: never the newest by its name alone.
    if (datedInFuture(n, now, kClockSlackSeconds))
      log(QStringLiteral("FTP VAROITUS: päiväys tulevaisuudessa, ohitetaan : ") + n);
    else backups << n;
  }
  std::sort(backups.begin(), backups.end(), olderBackup);
  for (const QString &n : backups) log(QStringLiteral("FTP varmistukset : ") + n);
  if (backups.isEmpty()) return false;  // nothing on the server: no message
  const QString newest = backups.last();
  const QString &last = settings_.lastRecvFile;
  const bool lastInFuture = datedInFuture(last, now, kClockSlackSeconds);
  if (lastInFuture)
    log(QStringLiteral("FTP VAROITUS: edellinen noudettu varmistus on päivätty tulevaisuuteen, ei huomioida : ") + last);
  if (isFtpBackupName(last) && !lastInFuture && !olderBackup(last, newest)) {
    log(QStringLiteral("FTP Tiedosto vanhempi : ") + newest);
    return false;
  }
  log(QStringLiteral("FTP Siirretään : ") + newest);
  QDir().mkpath(downloads);
  const QString target = QDir(downloads).filePath(newest);  // the name has the backup form: a plain file name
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

// The archive's entries: the contents list, and the table files by name
// (upper case). Refused: unsafe names, links, unencrypted tables, tables in
// folders and a table twice.
bool RevivoCore::sortEntries(const ZipReader &zip, QMap<QString, ZipEntry> *tables, std::optional<ZipEntry> *manifest) {
  const auto refuse = [this](const QString &entry, const QString &why) {
    log(QStringLiteral("Purku ei onnistu: ") + entry + QStringLiteral(" virhe: ") + why);
    return false;
  };
  for (const ZipEntry &e : zip.entries()) {
    const auto safe = safeEntryPath(e.name);
    if (!safe || e.link) return refuse(e.name, QStringLiteral("vaarallinen nimi"));
    if (e.directory) continue;
    if (e.name == kManifestEntry) {
      if (!e.aes) return refuse(e.name, QStringLiteral("salaamaton"));
      *manifest = e;
      continue;
    }
    if (!e.name.endsWith(db::kTableFileSuffix, Qt::CaseInsensitive)) continue;
    if (safe->contains(QLatin1Char('/'))) return refuse(e.name, QStringLiteral("taulutiedosto kansiossa"));
    if (!e.encrypted) return refuse(e.name, QStringLiteral("salaamaton"));
    const QString key = safe->toUpper();
    if (tables->contains(key)) return refuse(e.name, QStringLiteral("sama taulu kahdesti"));
    tables->insert(key, e);
  }
  return true;
}

// The contents list agrees with the archive's name, is newer than the backup
// restored last, and lists exactly the archive's table files and their sizes.
bool RevivoCore::checkManifest(const BackupManifest &m, const QString &name, const QMap<QString, ZipEntry> &tables) {
  const auto refuse = [this](const QString &why) {
    log(QStringLiteral("Varmistusta ei hyväksytä: ") + why);
    return false;
  };
  if (!m.matchesName(name))
    return refuse(QStringLiteral("sisällysluettelon mukaan se on ") + m.name + QStringLiteral(", tehty ") +
                  m.made.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
  if (settings_.lastRecvMade.isValid() && m.made <= settings_.lastRecvMade)
    return refuse(QStringLiteral("se ei ole edellistä palautettua uudempi (") +
                  settings_.lastRecvMade.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QLatin1Char(')'));
  QMap<QString, qint64> listed;
  for (const ManifestTable &t : m.tables) listed.insert(t.file.toUpper(), t.size);
  QMap<QString, qint64> present;
  for (auto it = tables.begin(); it != tables.end(); ++it) present.insert(it.key(), it->size);
  if (listed != present) return refuse(QStringLiteral("taulutiedostot eivät vastaa sisällysluetteloa"));
  log(QStringLiteral("Varmistus ") + m.name + QStringLiteral(", tehty ") +
      m.made.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) + QStringLiteral(", ") + m.site);
  return true;
}

// Every table file of the archive is read whole and checked (for AES its
// authentication code) into `staging` before any table is touched.
bool RevivoCore::unpack(const QString &zipPath, const QString &name, const QString &staging,
                        std::optional<BackupManifest> *manifest) {
  log(QStringLiteral("Puretaan tiedosto: ") + QDir::toNativeSeparators(zipPath));
  log(QStringLiteral("Puretaan siirtotiedosto..."));
  ZipReader zip;
  QString error;
  if (!zip.open(zipPath, settings_.zipPassword, &error)) {
    log(QStringLiteral("Tiedoston purku ei onnistu (Zip-rikki)!"));
    log(QStringLiteral("Virhe : ") + error);
    return false;
  }
  QMap<QString, ZipEntry> tables;
  std::optional<ZipEntry> manifestEntry;
  if (!sortEntries(zip, &tables, &manifestEntry)) return false;
  QDir(staging).removeRecursively();
  QDir().mkpath(staging);
  if (manifestEntry) {
    const QString listFile = QDir(staging).filePath(kManifestEntry);
    QFile f(listFile);
    if (!zip.extractTo(*manifestEntry, listFile, &error) || !f.open(QIODevice::ReadOnly)) {
      log(QStringLiteral("Purku ei onnistu: ") + kManifestEntry + QStringLiteral(" virhe: ") + error);
      return false;
    }
    *manifest = BackupManifest::parse(f.readAll());
    f.close();
    QFile::remove(listFile);
    if (!*manifest) {
      log(QStringLiteral("Varmistusta ei hyväksytä: sisällysluettelo on virheellinen"));
      return false;
    }
    if (!checkManifest(**manifest, name, tables)) return false;
  } else if (settings_.lastRecvMade.isValid()) {
    // Once backups with a contents list came, one without is an old one under a new name.
    log(QStringLiteral("Varmistusta ei hyväksytä: siitä puuttuu sisällysluettelo"));
    return false;
  } else {
    log(
        QStringLiteral("VAROITUS: varmistuksessa ei ole sisällysluetteloa (aiemman version varmistus), "
                       "sen aitoutta ei voi tarkistaa"));
  }
  // Every table the site takes must be there: an archive without them restores nothing.
  for (const db::TableDef &t : db::schemaTables()) {
    if (restoresTable(t.name, false) && !tables.contains(db::tableFileName(t).toUpper())) {
      log(QStringLiteral("Varmistusta ei hyväksytä: taulu puuttuu: ") + t.name);
      return false;
    }
  }
  for (const ZipEntry &e : tables) {
    const QString target = QDir(staging).filePath(e.name);  // a plain file name: checked above
    if (!zip.extractTo(e, target, &error)) {
      log(QStringLiteral("Purku ei onnistu: ") + e.name + QStringLiteral(" virhe: ") + error);
      return false;
    }
    log(e.name + QStringLiteral(" (") + QString::number(e.size) + QLatin1Char(')'));
    keepAlive();
  }
  if (*manifest && !rowsAsListed(**manifest, staging)) return false;
  log(QStringLiteral("Paketin purku onnistui."));
  return true;
}

// The rows of each table file as the contents list gives them.
bool RevivoCore::rowsAsListed(const BackupManifest &m, const QString &staging) {
  QMap<QString, qint64> listed;
  for (const ManifestTable &t : m.tables) listed.insert(t.file.toUpper(), t.rows);
  checked_ = db::checkTableFiles(staging);
  for (const db::TableFileCheck &c : *checked_) {
    const QString file = db::tableFileName(*c.table);
    if (!c.error.isEmpty()) {
      log(QStringLiteral("VIRHE: ") + c.table->name + QLatin1Char(' ') + c.error);
      return false;
    }
    if (listed.value(file.toUpper(), -1) != c.rows) {
      log(QStringLiteral("Varmistusta ei hyväksytä: taulun ") + c.table->name +
          QStringLiteral(" rivimäärä ei vastaa sisällysluetteloa"));
      return false;
    }
  }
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
  const db::CopySummary summary = checked_ ? db::restoreFromFolder(*checked_, db, events)
                                           : db::restoreFromFolder(staging, db, events);
  if (!summary.ok()) {
    log(QStringLiteral("Tauluja ei palautettu: tietokanta on ennallaan."));
    return false;
  }
  log(QStringLiteral("Taulut palautettu tietokantaan."));
  return true;
}

bool RevivoCore::fetch() {
  clearLog();
  QString zipPath, name;
  if (!download(&zipPath, &name)) return false;
  const QString staging = settings_.tempDir + QStringLiteral("Revivo_purku");
  std::optional<BackupManifest> manifest;
  checked_.reset();
  bool ok = unpack(zipPath, name, staging, &manifest) && copyTables(staging);
  checked_.reset();
  // Only a backup that restored whole becomes the backup alias's copy and
  // counts as fetched; after a failure the previous good copy stays, and the
  // backup is fetched again next time.
  if (ok) keepAsAliasCopy(staging);
  QDir(staging).removeRecursively();
  QFile::remove(zipPath);  // the downloaded archive has served
  if (!ok) {
    log(QStringLiteral("Varmistusta ei palautettu: ") + name);
    return false;
  }
  const QString when = Clock::now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  settings_.lastRecvTime = when;
  settings_.lastRecvFile = name;
  bool written = writeOwnerOnly(ini_, key::Ftp::LastRecvTime, when) && writeOwnerOnly(ini_, key::Ftp::LastRecvFile, name);
  if (manifest) {
    settings_.lastRecvMade = manifest->made;
    written = writeOwnerOnly(ini_, key::Ftp::LastRecvMade, manifest->made.toString(Qt::ISODate)) && written;
  }
  if (!written) log(kArkivoIniWriteError);
  emit received(name, when);
  return true;
}

void RevivoCore::keepAsAliasCopy(const QString &staging) {
  if (aliasFolder_.isEmpty()) return;
  QDir().mkpath(aliasFolder_);
  QList<FileMove> moves;
  for (const QFileInfo &f : QDir(staging).entryInfoList(QDir::Files))
    moves.append({f.filePath(), QDir(aliasFolder_).filePath(f.fileName())});
  QString error;
  QStringList left;
  if (!replaceFiles(moves, aliasFolder_, &error, &left)) {
    log(QStringLiteral("Virhe : Tiedoston siirrossa (") + error + QStringLiteral(")."));
    if (left.isEmpty()) log(QStringLiteral("Varmistuskansion edellinen kopio on ennallaan."));
    for (const QString &f : left)
      log(QStringLiteral("VIRHE: Tiedostoa ei voitu palauttaa ennalleen: ") + QDir::toNativeSeparators(f));
  }
}

// Expects the caller to have changed settings() already; this only writes them to the ini file. A
// failed write is logged and the changed values stay in use until the program ends.
bool RevivoCore::saveSettings() {
  const bool ok = settings_.writeRestorePage(ini_, passPhrase_);
  if (!ok) log(kArkivoIniWriteError);
  return ok;
}

}  // namespace porvali::restore
