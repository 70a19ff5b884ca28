#include "arkivocore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>

#include "backupnames.h"
#include "cdburner.h"
#include "busmessage.h"
#include "clock.h"
#include "codepage.h"
#include "database.h"
#include "ini.h"
#include "settingkeys.h"
#include "serverlog.h"
#include "tablecopy.h"
#include "windowmsg.h"
#include "ziparchive.h"

namespace porvali::backup {

namespace {

const QString kSkipped = QStringLiteral(" (***EI VARMISTETA***)");

QString sizeText(qint64 bytes) { return QString::number(bytes); }

}  // namespace

std::optional<ListEntry> parseListLine(const QString &line) {
  QString text = line;
  while (!text.isEmpty() && text.front().isSpace()) text.remove(0, 1);
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  ListEntry e;
  const int at = text.indexOf(QLatin1Char('@'));
  if (at < 0) {
    e.path = text;
  } else {
    e.path = text.left(at).remove(QLatin1Char(' '));
    e.note = text.mid(at + 1).trimmed();
  }
  if (e.path.isEmpty()) return std::nullopt;
  return e;
}

ArkivoOptions ArkivoOptions::parse(const QStringList &args) {
  ArkivoOptions o;
  for (const QString &a : args) {
    const QString upper = a.toUpper();
    if (upper == QLatin1String("/AUTO")) o.autoRun = true;
    else if (upper.startsWith(QLatin1String("/C01="))) o.listName = a.mid(5);
    else if (upper.startsWith(QLatin1String("/FILE="))) o.singleFile = a.mid(6);
    else if (upper.startsWith(QLatin1String("/TO="))) o.toFolder = a.mid(4);
  }
  return o;
}

BusSettings BusSettings::read(const IniStore &ini) {
  BusSettings b;
  b.use = ini.readYes(key::MessageSrv::Use);
  b.address = ini.read(key::MessageSrv::ServerAddress);
  b.port = quint16(ini.readNumber(key::MessageSrv::ServerPort));
  b.pingSeconds = ini.readNumber(key::MessageSrv::PingTime);
  return b;
}

ArkivoCore::ArkivoCore(IniStore &arkivoIni, const IniStore &porvaliIni, const QString &programDir,
                       ArkivoOptions options, QObject *parent)
    : QObject(parent),
      ini_(arkivoIni),
      programDir_(QDir(programDir).absolutePath()),
      options_(std::move(options)),
      passPhrase_(WireCodec::passPhraseFromSettings(porvaliIni)),
      dbSettings_(db::DbSettings::fromIni(porvaliIni, programDir_)),
      bus_(BusSettings::read(porvaliIni)),
      codec_(passPhrase_),
      client_(codec_) {
  sealSecrets(ini_, passPhrase_);
  settings_ = ArkivoSettings::read(ini_, programDir_, passPhrase_);
  connect(&client_, &TMsgClient::OnLog, this, &ArkivoCore::log);
}

ArkivoCore::~ArkivoCore() = default;

void ArkivoCore::log(const QString &line) {
  const QString shown = showControls(line);
  log_.add(shown);
  emit logAdded(shown);
}

void ArkivoCore::ftpLog(const QString &line) { emit ftpLogAdded(showControls(line)); }

void ArkivoCore::keepAlive() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QStringList ArkivoCore::readList(const QString &path, bool *opened) const {
  QFile f(path);
  *opened = f.open(QIODevice::ReadOnly | QIODevice::Text);
  if (!*opened) return {};
  QStringList lines = fromCp1252(f.readAll()).split(QLatin1Char('\n'));
  for (QString &l : lines) l = l.trimmed();
  lines.removeAll(QString());
  return lines;
}

bool ArkivoCore::startUp() {
  if (bus_.use && passPhrase_ == WireCodec::defaultPassPhrase()) log(kDefaultPassPhraseWarning);
  const QDir dir(programDir_);
  // The older single list file takes the list's name.
  const QString oldList = dir.filePath(QStringLiteral("Arkivo.Cnf"));
  if (QFile::exists(oldList)) {
    const QString newList = dir.filePath(QStringLiteral("Arkivo.C01"));
    if (QFile::rename(oldList, newList)) log(oldList + QStringLiteral("->") + newList);
    else log(QStringLiteral("Määrittelytiedoston uudelleen nimeäminen ei onnistu!"));
  }
  log(QStringLiteral("ExeDir=") + QDir::toNativeSeparators(programDir_));
  log(QStringLiteral("TmpDir=") + QDir::toNativeSeparators(settings_.tempDir));
  if (settings_.onlineBackup) {
    try {
      db::Database live(dbSettings_);
      live.connect();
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
  } else {
    settings_.ftpEnable = false;  // the FTP zip is made of the online copy
  }
  listPath_ = dir.filePath(QStringLiteral("Arkivo.C01"));
  if (!options_.listName.isEmpty()) {
    const QString named = dir.filePath(QStringLiteral("Arkivo") + options_.listName + QStringLiteral(".C01"));
    if (QFile::exists(named)) listPath_ = named;
  }
  exclusionPath_ = dir.filePath(QStringLiteral("Arkivo.C02"));
  bool opened = false;
  fileList_ = readList(listPath_, &opened);
  if (!opened) log(QDir::toNativeSeparators(listPath_) + QStringLiteral(" ei aukea!"));
  exclusionList_ = readList(exclusionPath_, &opened);
  if (settings_.positionError) log(QStringLiteral("arkivo.ini virhe osassa frmMain!"));
  if (bus_.use) {
    client_.Configure(QStringLiteral("Arkivo"), bus_.address, bus_.port, true, bus_.pingSeconds);
    connect(&client_, &TMsgClient::received, this, [this](const BusMessage &message) {
      log(QStringLiteral("Rcv: ") + message.text());
    });
    client_.Connect();
  }
  if (options_.autoRun) {
    log(QStringLiteral("Automaattinen varmistus alkaa..."));
    QTimer::singleShot(autoStartMs, this, &ArkivoCore::start);
  }
  return true;
}

void ArkivoCore::start() {
  if (running_) return;
  running_ = true;
  emit runningChanged(true);
  log(QStringLiteral("Varmuuskopiointi alkaa.."));
  if (!takeRunLock()) {
    stepFailed_ = true;
    finishRun();
    return;
  }
  if (bus_.use && !broadcastDone_) {
    broadcastDone_ = true;
    // Programs on the bus close their user programs before a copy of a database in use.
    if (!settings_.onlineBackup)
      client_.Send(BuildMessage(QStringLiteral("Backup"), QStringLiteral("AllClients"), QStringLiteral("Arkivo"),
                                QStringLiteral("-"), QStringLiteral("0"), QStringLiteral("Shutdown User")));
    QTimer::singleShot(broadcastWaitMs, this, &ArkivoCore::run);
    return;
  }
  run();
}

void ArkivoCore::run() {
  stepFailed_ = false;
  copyOk_ = false;
  if (!settings_.onlineBackup) CloseUserPrograms([this](const QString &line) { log(line); });
  else if (!(copyOk_ = onlineCopy())) stepFailed_ = true;
  if (!localZip()) {
    finishRun();
    return;
  }
  if (settings_.burn) {
    QTimer::singleShot(burnDelayMs, this, &ArkivoCore::burnStep);
    return;
  }
  ftpAndFinish();
}

void ArkivoCore::ftpAndFinish() {
  if (settings_.ftpEnable && settings_.sendFiles && !ftpStep()) stepFailed_ = true;
  log(QStringLiteral("Varmuuskopiointi valmis."));
  finishRun();
}

void ArkivoCore::cdLog(const QString &line) { emit cdLogAdded(showControls(line)); }

void ArkivoCore::burnStep() {
  log(QStringLiteral("Poltetaan varmuuskopiotiedosto Cd-levylle!"));
  emit taskChanged(QStringLiteral("CD-R"));
  const bool burnt = burnZip();
  if (!burnt) {
    stepFailed_ = true;
    ejectDisc();  // a written disc comes out with the write; a refused one for a fresh disc
  }
  emit beep();
  log(QStringLiteral("Siivotaan..."));
  QTimer::singleShot(reloadDelayMs, this, &ArkivoCore::loadDisc);
  QTimer::singleShot(cleanupDelayMs, this, [this, burnt] {
    // Only a zip that is safe on the disc leaves the hard disk.
    if (burnt && settings_.removeZipFromDisk) {
      log(QStringLiteral("Poistetaan tiedosto: ") + QDir::toNativeSeparators(localZip_));
      if (!QFile::remove(localZip_))
        log(QStringLiteral("Virhe : Tiedoston poistossa (") + QDir::toNativeSeparators(localZip_) + QStringLiteral(")."));
    }
    ftpAndFinish();
  });
}

CdBurner ArkivoCore::burner() {
  CdBurner b(settings_.device, settings_.speed);
  b.program = cdWriterProgram;
  b.progress = [this](int percent, int buffer) { emit burnProgress(percent, buffer); };
  // The abort button must get through while the disc is written.
  b.keepAlive = [this] {
    QCoreApplication::processEvents();
    return abortBurn_;
  };
  return b;
}

bool ArkivoCore::burnZip() {
  abortBurn_ = false;
  if (localZip_.isEmpty() || !QFile::exists(localZip_)) {
    log(QStringLiteral("VIRHE: Tiedostoa ei löydy : ") + QDir::toNativeSeparators(plannedZip_));
    return false;
  }
  CdBurner writer = burner();
  const QString name = QFileInfo(localZip_).fileName();
  QString error;
  const auto burnFailed = [this](const QString &why) {
    cdLog(QStringLiteral(">>> WRITE/BURNCD PROCESS DONE WITH ERROR"));
    cdLog(why);
    return false;
  };
  const std::optional<DiscState> disc = writer.inspect(localZip_, name, &error);
  if (!disc) return burnFailed(error);
  cdLog(QStringLiteral("Levy: ") + disc->status);
  if (!disc->blank && !disc->appendable) return burnFailed(QStringLiteral("Levylle ei voi kirjoittaa."));
  if (!disc->fits()) {
    return burnFailed(QStringLiteral(">>> DISK IS FULL (%1/%2 MB).")
                          .arg(neededMegabytes(disc->neededBlocks))
                          .arg(freeMegabytes(disc->freeBlocks)));
  }
  // A fresh disc takes the counter's number and the counter moves on for the
  // next one; a disc already in use keeps its own label for every session.
  QString label = disc->volumeId;
  if (disc->blank || label.isEmpty()) {
    label = volumeLabel(settings_.volumeNumber);
    if (disc->blank) {
      ++settings_.volumeNumber;
      if (!writeOwnerOnly(ini_, key::CdR::VolumeNumber,
                          QString::number(settings_.volumeNumber)))
        log(kArkivoIniWriteError);
    }
  }
  cdLog(QStringLiteral("Levyn nimi: ") + label);
  if (!writer.write(localZip_, name, label, &error)) return burnFailed(error);
  cdLog(QStringLiteral(">>> WRITE/BURNCD PROCESS DONE"));
  return true;
}

void ArkivoCore::loadDisc() { burner().loadTray(); }
void ArkivoCore::ejectDisc() { burner().ejectTray(); }

void ArkivoCore::showDiscStatus() {
  QString error;
  const std::optional<DiscState> disc = burner().inspect({}, {}, &error);
  if (!disc) {
    cdLog(QStringLiteral("VIRHE: ") + error);
    return;
  }
  cdLog(QStringLiteral("Levy: ") + disc->status + QStringLiteral(", vapaana %1 MB").arg(freeMegabytes(disc->freeBlocks)));
  if (!disc->volumeId.isEmpty()) cdLog(QStringLiteral("Levyn nimi: ") + disc->volumeId);
}

bool ArkivoCore::saveCdPage(const QString &device, const QString &speed) {
  settings_.device = device.trimmed();
  settings_.speed = speed.trimmed().isEmpty() ? QStringLiteral("Max") : speed.trimmed();
  bool ok = writeOwnerOnly(ini_, key::CdR::Device, settings_.device);
  ok = writeOwnerOnly(ini_, key::CdR::Speed, settings_.speed) && ok;
  if (!ok) log(kArkivoIniWriteError);
  return ok;
}

// One run at a time for a home folder: two runs would share the copy's work
// folder and the archives' names. A lock whose owner has ended is taken over.
bool ArkivoCore::takeRunLock() {
  runLock_ = std::make_unique<QLockFile>(QDir(programDir_).filePath(QStringLiteral("Arkivo.lock")));
  runLock_->setStaleLockTime(0);  // a run may take hours: only a dead owner makes the lock stale
  if (runLock_->tryLock(0)) return true;
  qint64 pid = 0;
  QString host, app;
  if (runLock_->error() == QLockFile::LockFailedError && runLock_->getLockInfo(&pid, &host, &app))
    log(QStringLiteral("VIRHE: Varmistus on jo käynnissä (prosessi %1).").arg(pid));
  else
    log(QStringLiteral("VIRHE: Lukkotiedostoa ei voi luoda ") + QDir::toNativeSeparators(runLock_->fileName()));
  runLock_.reset();
  return false;
}

void ArkivoCore::finishRun() {
  runLock_.reset();  // unlocks
  running_ = false;
  lastRunOk_ = !stepFailed_;
  emit taskChanged(QString());
  emit runningChanged(false);
  emit runFinished(lastRunOk_);
  if (options_.autoRun) {
    const int status = lastRunOk_ ? 0 : 1;
    QTimer::singleShot(exitDelayMs, this, [this, status] { emit exitRequested(status); });
  }
}

bool ArkivoCore::onlineCopy() {
  copiedFiles_.clear();
  if (aliasFolder_.isEmpty()) {
    log(QStringLiteral("VIRHE: varmistuskannan hakemistoa ei ole."));
    return false;
  }
  db::Database live(dbSettings_);
  try {
    live.connect();
  } catch (const db::DbError &e) {
    log(db::connectFailureText(dbSettings_.alias, e.text()));
    return false;
  }
  // Each run copies into a fresh folder of its own; only a whole copy replaces
  // the tables of the backup folder, so a failed run leaves the last good copy
  // there and never lends its old files to a new archive.
  const QString runFolder = QDir(aliasFolder_).filePath(QStringLiteral("~kopio"));
  QDir(runFolder).removeRecursively();  // what a run cut off earlier left
  if (!QDir().mkpath(runFolder)) {
    log(QStringLiteral("VIRHE: Kansiota ei voi luoda ") + QDir::toNativeSeparators(runFolder));
    return false;
  }
  QStringList files;
  db::CopyEvents events;
  events.started = [this](const db::TableDef &t) {
    log(t.name);
    emit taskChanged(t.name);
    keepAlive();
  };
  events.finished = [&files](const db::TableDef &t, qint64) { files << db::tableFileName(t); };
  events.failed = [this](const db::TableDef &t, const QString &error) {
    log(QStringLiteral("VIRHE: ") + t.name + QLatin1Char(' ') + error);
  };
  bool ok = false;
  try {
    ok = db::copyToFolder(live, runFolder, events).ok();
  } catch (const db::DbError &e) {
    log(QStringLiteral("VIRHE: ") + e.text());
  }
  ok = ok && adoptCopy(runFolder, files);
  QDir(runFolder).removeRecursively();
  if (ok) copiedFiles_ = files;
  return ok;
}

// This run's table files replace those of the backup folder; a table file
// this run did not make leaves it.
bool ArkivoCore::adoptCopy(const QString &runFolder, const QStringList &files) {
  const QDir alias(aliasFolder_);
  for (const QString &name : files) {
    const QString target = alias.filePath(name);
    if ((QFile::exists(target) && !QFile::remove(target)) || !QFile::rename(QDir(runFolder).filePath(name), target)) {
      log(QStringLiteral("VIRHE: Tiedostoa ei voi siirtää ") + QDir::toNativeSeparators(target));
      return false;
    }
  }
  const QString pattern = QStringLiteral("*") + db::kTableFileSuffix;
  for (const QString &name : alias.entryList({pattern}, QDir::Files))
    if (!files.contains(name) && !QFile::remove(alias.filePath(name)))
      log(QStringLiteral("Virhe : Tiedoston poistossa (") + QDir::toNativeSeparators(alias.filePath(name)) + QStringLiteral(")."));
  return true;
}

QString ArkivoCore::resolved(const QString &listPath) const {
  const QString path = QDir::fromNativeSeparators(listPath.trimmed());
  return QDir::cleanPath(QDir(programDir_).absoluteFilePath(path));
}

namespace {

bool isBelow(const QString &path, const QString &folder) {
  return path.compare(folder, Qt::CaseInsensitive) == 0 ||
         path.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
}

bool hasMask(const QString &text) { return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')); }

}  // namespace

// The program's own folders: the zips and the online copy's work folder never
// go into a zip (each zip would hold every earlier one).
bool ArkivoCore::ownFolder(const QString &path) const {
  QStringList own{targetFolder_, settings_.backupDir};
  if (!aliasFolder_.isEmpty()) own << QDir(aliasFolder_).filePath(QStringLiteral("~kopio"));
  for (const QString &folder : own) {
    if (folder.trimmed().isEmpty()) continue;
    if (isBelow(path, resolved(folder))) return true;
  }
  return false;
}

// An exclusion is a file or a folder (everything below it), or a mask: with a
// folder part matched against the whole path, without one against the name.
bool ArkivoCore::excluded(const QString &path) const {
  const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  for (const QString &line : exclusionList_) {
    const QString entry = QDir::fromNativeSeparators(line.trimmed());
    if (entry.isEmpty()) continue;
    if (hasMask(entry)) {
      const bool wholePath = entry.contains(QLatin1Char('/'));
      const QRegularExpression mask(
          QRegularExpression::wildcardToRegularExpression(wholePath ? resolved(entry) : entry),
          QRegularExpression::CaseInsensitiveOption);
      if (mask.match(wholePath ? full : QFileInfo(full).fileName()).hasMatch()) return true;
    } else if (isBelow(full, resolved(entry))) {
      return true;
    }
  }
  return false;
}

void ArkivoCore::addPath(ZipWriter &zip, const QString &path, bool &ok) {
  const QString name = QDir::toNativeSeparators(path);
  if (excluded(path) || ownFolder(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))) {
    log(QStringLiteral("Tiedosto: ") + name + kSkipped);
    return;
  }
  QString error;
  const QFileInfo fi(path);
  if (zip.addFile(fi.absoluteFilePath(), storedPathOf(fi.absoluteFilePath()), &error)) {
    log(QStringLiteral("Tiedosto: ") + name + QStringLiteral(" (") + sizeText(fi.size()) + QLatin1Char(')'));
  } else {
    log(QStringLiteral("Pakkaus ei onnistu: ") + name + QStringLiteral(" virhe: ") + error);
    ok = false;
  }
  keepAlive();
}

void ArkivoCore::addListEntry(ZipWriter &zip, const ListEntry &entry, bool &ok) {
  if (!entry.note.isEmpty()) log(entry.note);
  const QString path = resolved(entry.path);  // a relative entry is below the home folder
  const QFileInfo fi(path);
  if (fi.isDir()) {
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) files << it.next();
    files.sort();
    for (const QString &f : files) addPath(zip, f, ok);
  } else if (fi.fileName().contains(QLatin1Char('*')) || fi.fileName().contains(QLatin1Char('?'))) {
    for (const QFileInfo &f : QDir(fi.path()).entryInfoList({fi.fileName()}, QDir::Files | QDir::Hidden, QDir::Name))
      addPath(zip, f.filePath(), ok);
  } else if (fi.isFile()) {
    addPath(zip, path, ok);
  } else {
    log(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(path) + QStringLiteral(" virhe: tiedostoa ei löydy"));
    ok = false;
  }
}

bool ArkivoCore::localZip() {
  targetFolder_ = (!options_.toFolder.isEmpty() && QFileInfo(options_.toFolder).isDir()) ? options_.toFolder
                                                                                          : settings_.backupDir;
  localZip_.clear();
  if (targetFolder_.trimmed().isEmpty()) {
    log(QStringLiteral("Kohdehakemisto puuttuu."));
    stepFailed_ = true;
    return false;
  }
  QDir().mkpath(targetFolder_);
  const QString zipPath = QDir(targetFolder_).filePath(
      localZipName(Clock::now(), [this](const QString &n) { return QFile::exists(QDir(targetFolder_).filePath(n)); }));
  plannedZip_ = zipPath;
  log(QStringLiteral("Varmuuskopiotiedosto: ") + QDir::toNativeSeparators(zipPath));
  emit taskChanged(QStringLiteral("Pakataan"));
  ZipWriter zip;
  QString error;
  if (!zip.open(zipPath, settings_.zipPassword, &error)) {
    log(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(zipPath) + QStringLiteral(" virhe: ") + error);
    stepFailed_ = true;
    return true;  // the FTP step can still go on
  }
  bool ok = true;
  if (!options_.singleFile.isEmpty() && QFileInfo(options_.singleFile).isFile()) {
    addPath(zip, options_.singleFile, ok);
  } else {
    for (const QString &line : fileList_)
      if (const auto entry = parseListLine(line)) addListEntry(zip, *entry, ok);
  }
  if (zip.count() == 0) {
    log(QStringLiteral("Varmistettavia tiedostoja ei ole."));
  } else if (zip.close(&error, [this](double p) { emit progressChanged(int(p * 100)); keepAlive(); })) {
    localZip_ = zipPath;
    log(QStringLiteral("Tallennetaan tiedosto...") + QDir::toNativeSeparators(zipPath));
  } else {
    log(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(zipPath) + QStringLiteral(" virhe: ") + error);
    ok = false;
  }
  if (!ok) stepFailed_ = true;
  return true;
}

bool ArkivoCore::ftpStep() {
  if (aliasFolder_.isEmpty()) {
    ftpLog(QStringLiteral("ERROR : Varmistettavaa hakemistoa ei ole!"));
    return false;
  }
  // Without a whole copy of this run nothing goes up and nothing is pruned.
  if (!copyOk_) {
    ftpLog(QStringLiteral("ERROR : Tietokannan kopio ei onnistunut, FTP-varmistusta ei lähetetä!"));
    return false;
  }
  // No built-in passwords: the step waits until the FTP page has them.
  if (settings_.zipPassword.isEmpty()) {
    ftpLog(QStringLiteral("ERROR : Zip-salasanaa ei ole asetettu (FTP-sivu)!"));
    return false;
  }
  if (settings_.ftpHost.isEmpty() || settings_.ftpPassword.isEmpty()) {
    ftpLog(QStringLiteral("ERROR : FTP-palvelinta tai -salasanaa ei ole asetettu (FTP-sivu)!"));
    return false;
  }
  FtpClient ftp({settings_.ftpHost, settings_.ftpUser, settings_.ftpPassword, settings_.ftpHostDir,
                 settings_.allowPlainFtp, settings_.ftpCaFile});
  ftp.setProgress([this](qint64 bytes) {
    emit transferred(bytes / 1024);
    keepAlive();
  });
  QStringList listed;
  if (!listServer(ftp, &listed)) return false;
  // A name neither on the server nor here: a second run within the same
  // second never writes over the first one's backup.
  const QString name = ftpZipName(Clock::now(), [this, &listed](const QString &n) {
    return listed.contains(n, Qt::CaseInsensitive) || QFile::exists(QDir(targetFolder_).filePath(n));
  });
  const QString zipPath = QDir(targetFolder_).filePath(name);
  ftpLog(QStringLiteral("Varmuuskopiotiedosto: ") + QDir::toNativeSeparators(zipPath));
  bool ok = makeFtpZip(zipPath) && upload(ftp, zipPath, listed);
  if (QFile::exists(zipPath) && !QFile::remove(zipPath)) {
    ftpLog(QStringLiteral("Virhe : Tiedoston poistossa (") + QDir::toNativeSeparators(zipPath) + QStringLiteral(")."));
  }
  return ok;
}

bool ArkivoCore::listServer(FtpClient &ftp, QStringList *listed) {
  const FtpResult listing = ftp.list(listed);
  if (listing.ok) return true;
  if (listing.step == FtpStep::Cwd) ftpLog(QStringLiteral("FtpClient.Cwd -ei onnistu! ") + listing.error);
  else if (listing.step == FtpStep::List) ftpLog(QStringLiteral("FtpClient.Ls -ei onnistu! ") + listing.error);
  else ftpLog(QStringLiteral("FTP-yhteys ei onnistunut! ") + listing.error);
  return false;
}

bool ArkivoCore::makeFtpZip(const QString &zipPath) {
  emit taskChanged(QStringLiteral("FTP-paketti"));
  ZipWriter zip;
  QString error;
  if (!zip.open(zipPath, settings_.zipPassword, &error)) {
    ftpLog(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(zipPath) + QStringLiteral(" virhe: ") + error);
    return false;
  }
  bool ok = true;
  for (const QString &name : copiedFiles_) {
    const QFileInfo f(QDir(aliasFolder_).filePath(name));
    const QString upper = f.fileName().toUpper();
    if ((upper.contains(QLatin1String("TILASTO")) && !settings_.sendStatistics) || upper.contains(QLatin1String("ASKUVA")) ||
        upper.contains(QLatin1String("TMP"))) {
      ftpLog(f.fileName() + kSkipped);
      continue;
    }
    if (zip.addFile(f.absoluteFilePath(), f.fileName(), &error)) {
      ftpLog(QStringLiteral("Tiedosto: ") + f.fileName() + QStringLiteral(" (") + sizeText(f.size()) + QLatin1Char(')'));
    } else {
      ftpLog(QStringLiteral("Pakkaus ei onnistu: ") + f.fileName() + QStringLiteral(" virhe: ") + error);
      ok = false;
    }
  }
  if (zip.count() == 0) {
    ftpLog(QStringLiteral("ERROR : Varmistettavia taulutiedostoja ei ole!"));
    return false;
  }
  if (!zip.close(&error, [this](double p) { emit progressChanged(int(p * 100)); keepAlive(); })) {
    ftpLog(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(zipPath) + QStringLiteral(" virhe: ") + error);
    return false;
  }
  return ok;
}

bool ArkivoCore::upload(FtpClient &ftp, const QString &zipPath, const QStringList &listed) {
  ftpLog(QStringLiteral("FTP-Siirto alkaa..."));
  emit taskChanged(QStringLiteral("FTP-siirto"));
  const QString finalName = QFileInfo(zipPath).fileName();
  QStringList backups;
  for (const QString &name : listed) {
    if (isFtpBackupName(name)) {
      if (name.compare(finalName, Qt::CaseInsensitive) != 0) backups << name;
    } else if (name.startsWith(QLatin1String("FtpBck_"), Qt::CaseInsensitive)) {
      ftpLog(QStringLiteral("FTP ohitetaan : ") + name);
    }
  }
  std::sort(backups.begin(), backups.end(), olderBackup);
  // Parts of uploads that were cut off (a server or a line down mid-upload).
  for (const QString &name : listed) {
    if (!isPartialUploadName(name)) continue;
    ftpLog(QStringLiteral("FTP poistetaan keskeneräinen : ") + name);
    const FtpResult removed = ftp.remove(name);
    if (!removed.ok) ftpLog(QStringLiteral("FTP-tiedoston poisto ei onnistu: ") + name + QLatin1Char(' ') + removed.error);
  }
  for (const QString &name : backups) ftpLog(QStringLiteral("FTP varmistukset : ") + name);

  const QString remotePath = settings_.ftpHostDir + QLatin1Char('/') + finalName;
  const FtpResult sent = ftp.upload(zipPath, partialUploadName(finalName), finalName);
  if (!sent.ok) {
    ftpLog(QStringLiteral("FTP-siirto ei onnistunut: ") + remotePath + QLatin1Char(' ') + sent.error);
    return false;
  }
  ftpLog(QStringLiteral("FTP-siirto onnistui: ") + remotePath);
  // Only now, with the new backup safe on the server, do the oldest ones go.
  const int keepOld = settings_.keepCount() - 1;
  for (int i = 0; i < backups.size() - keepOld; ++i) {
    ftpLog(QStringLiteral("FTP poistetaan : ") + backups[i]);
    const FtpResult removed = ftp.remove(backups[i]);
    if (!removed.ok) ftpLog(QStringLiteral("FTP-tiedoston poisto ei onnistu: ") + backups[i] + QLatin1Char(' ') + removed.error);
  }
  return true;
}

bool ArkivoCore::saveSettingsPage() {
  bool ok = settings_.writeSettingsPage(ini_);
  auto saveList = [](const QString &path, const QStringList &lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    for (const QString &l : lines) f.write(toCp1252(l) + '\n');
    return f.flush();
  };
  ok = saveList(listPath_, fileList_) && ok;
  ok = saveList(exclusionPath_, exclusionList_) && ok;
  if (!ok) log(kArkivoIniWriteError);
  return ok;
}

bool ArkivoCore::saveFtpPage() {
  const bool ok = settings_.writeFtpPage(ini_, passPhrase_);
  if (!ok) log(kArkivoIniWriteError);
  return ok;
}

bool ArkivoCore::saveRestoreDir(const QString &dir) {
  settings_.restoreDir = dir;
  const bool ok = writeOwnerOnly(ini_, key::Restore::Directory, dir);
  if (!ok) log(kArkivoIniWriteError);
  return ok;
}

bool ArkivoCore::restoreZip(const QString &zipPath, const QStringList &entries, const QString &folder) {
  log(QStringLiteral("Palautus alkaa.."));
  log(QStringLiteral("Palautetaan hakemistoon: ") + QDir::toNativeSeparators(folder));
  ZipReader zip;
  QString error;
  bool ok = zip.open(zipPath, settings_.zipPassword, &error) &&
            extractBelow(zip, folder, entries, &error, [this, &folder](const ZipEntry &e) {
              log(QStringLiteral("Tiedosto: ") + QDir::toNativeSeparators(QDir(folder).filePath(e.name)));
              keepAlive();
            });
  if (ok) {
    log(QStringLiteral("Palautus valmis."));
  } else {
    log(QStringLiteral("Palautus ei onnistu: ") + error);
    log(QStringLiteral("Yhtään tiedostoa ei palautettu."));
  }
  return ok;
}

}  // namespace porvali::backup
