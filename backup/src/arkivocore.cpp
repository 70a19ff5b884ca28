/*
 * Carries a backup through a chain of steps: start takes the lock, run makes the database copy and
 * the local zip, then come the optional disc and FTP steps, and finishRun closes the chain. Some
 * links are single-shot timers, so a run spans several turns of the event loop. The steps hand
 * results on through members: aliasFolder_, copiedFiles_, localZip_, and stepFailed_, which
 * gathers failures while later steps still go on. startUp must come before start, since it sets
 * the alias folder and reads both lists. Restoring a zip and saving the settings pages stand apart
 * from the chain.
 */
#include "arkivocore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTime>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backupmanifest.h"
#include "backupnames.h"
#include "cdburner.h"
#include "busmessage.h"
#include "filereplace.h"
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

// Ends the log line of a file left out by a rule: the exclusion list, an own folder or the table
// filter of the FTP zip. Devices and broken links get a spelled-out reason instead.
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
    // Spaces are taken out of the whole part before the @, not just from its ends. A line without
    // a note keeps the spaces inside its path.
    e.path = text.left(at).remove(QLatin1Char(' '));
    e.note = text.mid(at + 1).trimmed();
  }
  if (e.path.isEmpty()) return std::nullopt;
  return e;
}

// Switches are recognised in either case, but the value is cut from the argument as typed, because
// file names keep their case. "/c01=Ilta" gives listName "Ilta", from which startUp forms
// ArkivoIlta.C01. The number given to mid is the length of the prefix. Unknown arguments are
// passed over, and of two equal switches the later one wins.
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

// Two settings files come in: the pass phrase, the database and the message bus are read from
// porvaliIni, the backup's own settings from arkivoIni. The initialisers use each other
// (dbSettings_ needs programDir_, codec_ needs passPhrase_, client_ needs codec_), and C++ runs
// them in the order the members are declared in the class, so that order must fit these needs.
ArkivoCore::ArkivoCore(IniStore &arkivoIni, const IniStore &porvaliIni, const QString &programDir, ArkivoOptions options,
                       QObject *parent)
    : QObject(parent),
      ini_(arkivoIni),
      programDir_(QDir(programDir).absolutePath()),
      options_(std::move(options)),
      passPhrase_(WireCodec::passPhraseFromSettings(porvaliIni)),
      dbSettings_(db::DbSettings::fromIni(porvaliIni, programDir_)),
      bus_(BusSettings::read(porvaliIni)),
      codec_(passPhrase_),
      client_(codec_) {
  // Done before the settings are read, with the same pass phrase that the read is given.
  sealSecrets(ini_, passPhrase_);
  settings_ = ArkivoSettings::read(ini_, programDir_, passPhrase_);
  connect(&client_, &TMsgClient::OnLog, this, &ArkivoCore::log);
}

ArkivoCore::~ArkivoCore() { releaseRunLock(); }

// Control characters are made visible first, since lines can carry file names, server errors and
// bus messages. The kept log and the signal get the same text. The FTP and CD logs are just
// emitted and not kept in log_.
void ArkivoCore::log(const QString &line) {
  const QString shown = showControls(line);
  log_.add(shown);
  emit logAdded(shown);
}

void ArkivoCore::ftpLog(const QString &line) { emit ftpLogAdded(showControls(line)); }

// Lets timers, sockets and repaints run in the middle of a long step. User input stays queued, so
// a click cannot start another action inside the step. The burner's own callback differs here on
// purpose: it lets input through.
void ArkivoCore::keepAlive() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// Just raises a flag; the steps look at it at their own stopping points, so the run ends a little
// later and in an orderly way. Outside a run the request is ignored, otherwise the flag would stop
// the next run at once. The message is logged for the first request only.
void ArkivoCore::requestStop() {
  if (!running_) return;
  if (!stopRequested_) log(QStringLiteral("Varmistus keskeytetään..."));
  stopRequested_ = true;
}

// Asked between the blocks the zip step reads: the events (a stop signal)
// get through a few times a second, however large the file.
bool ArkivoCore::stopAsked() {
  // The timer is not valid before the first call, so that call handles events at once. After that
  // at least 100 ms pass between rounds, which keeps the cost small when the blocks are many. In
  // between the flag is returned as it stands.
  if (!stopPoll_.isValid() || stopPoll_.elapsed() > 100) {
    keepAlive();
    stopPoll_.start();
  }
  return stopRequested_;
}

// After each step: a stop ends the run there, as a failed run.
bool ArkivoCore::stoppedHere() {
  // A true result means finishRun has already been called and the lock is gone: the caller must
  // return at once and touch nothing more of the run.
  if (!stopRequested_) return false;
  log(QStringLiteral("Varmistus keskeytettiin."));
  stepFailed_ = true;
  finishRun();
  return true;
}

// Reads a list in code page 1252, the same one saveSettingsPage writes. Lines are trimmed and
// blank ones dropped. The opened flag tells a file that cannot be read from one that is empty, as
// both give an empty list.
QStringList ArkivoCore::readList(const QString &path, bool *opened) const {
  QFile f(path);
  *opened = f.open(QIODevice::ReadOnly | QIODevice::Text);
  if (!*opened) return {};
  QStringList lines = fromCp1252(f.readAll()).split(QLatin1Char('\n'));
  for (QString &l : lines) l = l.trimmed();
  lines.removeAll(QString());
  return lines;
}

// Prepares what a run needs and, with /AUTO, schedules it. False means that the online backup is
// on and the database does not answer; the lists are then not read and nothing is scheduled. A
// missing list file or a bad alias name is just logged.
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
    // A trial connection, so that a wrong setting shows at start and not in the middle of a run.
    // onlineCopy opens its own connection later.
    try {
      db::Database live(dbSettings_);
      live.connect();
    } catch (const db::DbError &e) {
      log(db::connectFailureText(dbSettings_.alias, e.text()));
      return false;
    }
    // An empty folder here does not stop the start, but onlineCopy and ftpStep both refuse to work
    // without it, so such a run ends as failed.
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
  // A list named with /C01= is used only if its file is there; otherwise the default list stays in
  // force.
  if (!options_.listName.isEmpty()) {
    const QString named = dir.filePath(QStringLiteral("Arkivo") + options_.listName + QStringLiteral(".C01"));
    if (QFile::exists(named)) listPath_ = named;
  }
  exclusionPath_ = dir.filePath(QStringLiteral("Arkivo.C02"));
  bool opened = false;
  // Only the file list is reported when it does not open. An installation without an exclusion
  // list is normal, so the second result is not looked at.
  fileList_ = readList(listPath_, &opened);
  if (!opened) log(QDir::toNativeSeparators(listPath_) + QStringLiteral(" ei aukea!"));
  exclusionList_ = readList(exclusionPath_, &opened);
  if (settings_.positionError) log(QStringLiteral("arkivo.ini virhe osassa frmMain!"));
  if (bus_.use) {
    client_.Configure(QStringLiteral("Arkivo"), bus_.address, bus_.port, true, bus_.pingSeconds);
    connect(&client_, &TMsgClient::received, this,
            [this](const BusMessage &message) { log(QStringLiteral("Rcv: ") + message.text()); });
    client_.Connect();
  }
  if (options_.autoRun) {
    log(QStringLiteral("Automaattinen varmistus alkaa..."));
    // The start is left to the event loop, so startUp returns to its caller before the run begins.
    QTimer::singleShot(autoStartMs, this, &ArkivoCore::start);
  }
  return true;
}

// Entry to a run, by hand or by the timer. running_ is set before anything else, so a second call
// during the waits between steps returns at once. When the lock is refused, the run still goes
// through finishRun, so that listeners get their signals and an automatic run its exit status.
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
  // The broadcast round happens at most once in the life of the program; later runs go straight to
  // run. The lock is already held during the wait.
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

// The steps up to the local zip. A failed database copy marks the run as failed but does not end
// it: the files on the list are still worth a zip, and copyOk_ keeps the FTP step from sending
// anything. Without the online copy the user programs are closed instead, since the files are then
// read where they are in use.
void ArkivoCore::run() {
  stepFailed_ = false;
  copyOk_ = false;
  if (stoppedHere()) return;
  if (!settings_.onlineBackup) CloseUserPrograms([this](const QString &line) { log(line); });
  else if (!(copyOk_ = onlineCopy())) stepFailed_ = true;
  if (stoppedHere()) return;
  // False comes back only when there is no target folder at all. A zip that failed in another way
  // returns true with stepFailed_ set, so the later steps get their turn.
  if (!localZip()) {
    finishRun();
    return;
  }
  if (stoppedHere()) return;
  if (settings_.burn) {
    QTimer::singleShot(burnDelayMs, this, &ArkivoCore::burnStep);
    return;
  }
  ftpAndFinish();
}

// The common end of runs with and without the disc step. It begins with a stop check because
// timers may have run since the last one.
void ArkivoCore::ftpAndFinish() {
  if (stoppedHere()) return;
  if (settings_.ftpEnable && settings_.sendFiles && !ftpStep()) stepFailed_ = true;
  if (stoppedHere()) return;
  log(stepFailed_ ? QStringLiteral("Varmuuskopiointi päättyi virheisiin.") : QStringLiteral("Varmuuskopiointi valmis."));
  finishRun();
}

void ArkivoCore::cdLog(const QString &line) { emit cdLogAdded(showControls(line)); }

// The burn itself is done before this returns, but the tray and the clean-up are left to timers.
// Both timers start here, so each delay counts from this moment and not from the end of the other.
// The run goes on in the clean-up timer, whatever the burn gave.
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
  // burnt is captured by value, because the lambda runs long after burnStep has returned.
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

// Makes a new burner for each use, from the settings of the moment, so a device changed on the CD
// page takes effect at the next call. The callbacks hold this, so a burner must not outlive the
// core.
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

// Inspects the disc, checks that the zip fits, chooses the label and writes. Everything that can
// refuse the disc comes before the label, so a full or closed disc does not use up a volume
// number.
bool ArkivoCore::burnZip() {
  abortBurn_ = false;
  // localZip_ is filled only after a zip was closed whole, so it is empty after a failed or empty
  // zip. The planned name is logged then, as the other would show nothing.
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
    // With the counter at 7 a blank disc gets the label made from 7, and 8 is stored before the
    // write begins; a failed write does not take the number back. A used disc without a label
    // borrows the label of 7 and leaves the counter alone.
    if (disc->blank) {
      ++settings_.volumeNumber;
      if (!writeOwnerOnly(ini_, key::CdR::VolumeNumber, QString::number(settings_.volumeNumber))) log(kArkivoIniWriteError);
    }
  }
  cdLog(QStringLiteral("Levyn nimi: ") + label);
  if (!writer.write(localZip_, name, label, &error)) return burnFailed(error);
  cdLog(QStringLiteral(">>> WRITE/BURNCD PROCESS DONE"));
  return true;
}

void ArkivoCore::loadDisc() { burner().loadTray(); }
void ArkivoCore::ejectDisc() { burner().ejectTray(); }

// Called with no file, so it reports the state of the disc and its free space without planning a
// write.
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
  // The write stands before "&& ok", so the speed is saved even when saving the device failed.
  // With the operands the other way round the second write would be skipped. The save functions
  // below use the same order.
  ok = writeOwnerOnly(ini_, key::CdR::Speed, settings_.speed) && ok;
  if (!ok) log(kArkivoIniWriteError);
  return ok;
}

namespace {

// What a lock file holds, as one line for the log.
QString lockText(int fd) {
  char buf[256];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return n > 0 ? showControls(QString::fromUtf8(buf, int(n)).simplified()) : QString();
}

}  // namespace

// One run at a time for a home folder: two runs would share the copy's work
// folder and the archives' names. The lock is the kernel's (flock) on
// Arkivo.lock, so it goes with its process however that ends: a file left by
// a killed run or a power cut (empty, garbled, another host's) locks nothing.
bool ArkivoCore::takeRunLock() {
  const QString path = QDir(programDir_).filePath(QStringLiteral("Arkivo.lock"));
  const QByteArray native = QFile::encodeName(path);
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The file is opened without truncating, because it may belong to a live run whose text is
    // needed for the message below. O_CLOEXEC keeps the descriptor out of programs started from
    // here: a child that inherited it would hold the flock after this process had ended.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      log(QStringLiteral("VIRHE: Lukkotiedostoa ei voi avata ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") +
          QString::fromLocal8Bit(std::strerror(errno)));
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved at once, since reading and closing the file can change errno. EWOULDBLOCK means
      // another run holds the lock; other values are real failures of the call.
      const int err = errno;
      const QString held = lockText(fd);
      ::close(fd);
      if (err != EWOULDBLOCK) {
        log(QStringLiteral("VIRHE: Lukkotiedostoa ei voi lukita ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") +
            QString::fromLocal8Bit(std::strerror(err)));
        return false;
      }
      bool isPid = false;
      // The first word of the text is the process number the holder wrote. If the holder has not
      // written it yet, or the text is something else, the message shows the raw text.
      const qint64 pid = held.section(QLatin1Char(' '), 0, 0).toLongLong(&isPid);
      if (isPid && pid > 0) log(QStringLiteral("VIRHE: Varmistus on jo käynnissä (prosessi %1).").arg(pid));
      else log(QStringLiteral("VIRHE: Varmistus on jo käynnissä (lukkotiedosto: \"") + held + QStringLiteral("\")."));
      return false;
    }
    // The run that held the lock may have removed the file just before: lock the file that is there.
    struct stat opened {
    }, there{};
    // The descriptor and the path must lead to the same inode on the same device. If the file was
    // removed or replaced between open and flock, this lock is on a file that no newcomer can
    // open, and a second run could lock the new one. The round is then begun again, five times at
    // most.
    if (::fstat(fd, &opened) != 0 || ::stat(native.constData(), &there) != 0 || opened.st_ino != there.st_ino ||
        opened.st_dev != there.st_dev) {
      ::close(fd);
      continue;
    }
    // Text found while holding the lock was left by a run that ended without releaseRunLock. It is
    // logged and then overwritten.
    const QString left = lockText(fd);
    if (!left.isEmpty())
      log(QStringLiteral("Edellisen ajon lukkotiedosto (") + left +
          QStringLiteral(") ohitetaan: sen ajo ei ole käynnissä."));
    const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + "\nArkivo\n" +
                             QSysInfo::machineHostName().toUtf8() + '\n';
    // Truncated first, so a shorter text leaves no tail of the old one. A failure here is just
    // logged: the lock is the flock, and the text serves only the messages.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, owner.constData(), size_t(owner.size()), 0) != owner.size())
      log(QStringLiteral("Virhe : Lukkotiedoston kirjoitus ei onnistu (") + QDir::toNativeSeparators(path) +
          QStringLiteral(")."));
    runLockFd_ = fd;
    runLockPath_ = path;
    return true;
  }
  log(QStringLiteral("VIRHE: Lukkotiedosto vaihtuu jatkuvasti: ") + QDir::toNativeSeparators(path));
  return false;
}

// Does nothing when no lock is held, so the destructor, finishRun and a refused start can all lead
// here. Setting the descriptor to -1 keeps a later call from closing a number that has been given
// to another file.
void ArkivoCore::releaseRunLock() {
  if (runLockFd_ < 0) return;
  QFile::remove(runLockPath_);  // while still locked: a run waiting on this file sees it gone and opens anew
  ::close(runLockFd_);
  runLockFd_ = -1;
}

// Each run that began ends here, stopped, failed or whole. The lock goes and running_ falls before
// the signals, so a listener that starts a new run from one of them is not turned away.
void ArkivoCore::finishRun() {
  releaseRunLock();
  running_ = false;
  lastRunOk_ = !stepFailed_;
  emit taskChanged(QString());
  emit runningChanged(false);
  emit runFinished(lastRunOk_);
  if (stopRequested_) {
    // Cleared here so that it does not stop a later run. A stop asks for exit with status 1 even
    // when the run was started by hand.
    stopRequested_ = false;
    emit exitRequested(1);  // a stopped program ends now, not after the usual pause
  } else if (options_.autoRun) {
    // The status is worked out now and copied into the timer, so nothing that happens during the
    // pause changes it. Runs started by hand leave the program open.
    const int status = lastRunOk_ ? 0 : 1;
    QTimer::singleShot(exitDelayMs, this, [this, status] { emit exitRequested(status); });
  }
}

// Copies the tables of the live database into the backup folder by way of a work folder inside it.
// The list of copied files is emptied first and filled only after success, so after a failure
// makeFtpZip finds no names from an earlier run.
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
  QMap<QString, qint64> rows;
  // File names and row counts are gathered as tables finish. They stay local until the whole copy
  // has been adopted; the FTP zip then takes its files from the one and the row counts of its
  // manifest from the other.
  events.finished = [&files, &rows](const db::TableDef &t, qint64 n) {
    files << db::tableFileName(t);
    rows.insert(db::tableFileName(t), n);
  };
  events.failed = [this](const db::TableDef &t, const QString &error) {
    log(QStringLiteral("VIRHE: ") + t.name + QLatin1Char(' ') + error);
  };
  bool ok = false;
  try {
    ok = db::copyToFolder(live, runFolder, events).ok();
  } catch (const db::DbError &e) {
    log(QStringLiteral("VIRHE: ") + e.text());
  }
  // One failed table makes ok false and adoptCopy is not called. The work folder is removed in
  // both cases.
  ok = ok && adoptCopy(runFolder, files);
  QDir(runFolder).removeRecursively();
  if (ok) {
    copiedFiles_ = files;
    copiedRows_ = rows;
  }
  return ok;
}

// This run's table files replace those of the backup folder; a table file
// this run did not make leaves it.
bool ArkivoCore::adoptCopy(const QString &runFolder, const QStringList &files) {
  const QDir alias(aliasFolder_);
  QList<FileMove> moves;
  for (const QString &name : files) moves.append({QDir(runFolder).filePath(name), alias.filePath(name)});
  QString error;
  QStringList left;
  // On failure, left names the files that could not be put back. When it is empty, the earlier
  // copy stands whole and the log says so.
  if (!replaceFiles(moves, runFolder, &error, &left)) {
    log(QStringLiteral("VIRHE: Kopiota ei voi siirtää varmistuskansioon: ") + error);
    if (left.isEmpty()) log(QStringLiteral("Varmistuskansion edellinen kopio on ennallaan."));
    for (const QString &f : left)
      log(QStringLiteral("VIRHE: Tiedostoa ei voitu palauttaa ennalleen: ") + QDir::toNativeSeparators(f));
    return false;
  }
  // Without this a table dropped from the database would stay in the folder for good and go into
  // each zip that covers it. A file that cannot be removed is logged, but the new copy still
  // counts as good.
  const QString pattern = QStringLiteral("*") + db::kTableFileSuffix;
  for (const QString &name : alias.entryList({pattern}, QDir::Files))
    if (!files.contains(name) && !QFile::remove(alias.filePath(name)))
      log(QStringLiteral("Virhe : Tiedoston poistossa (") + QDir::toNativeSeparators(alias.filePath(name)) +
          QStringLiteral(")."));
  return true;
}

// Relative paths are taken from the home folder, not from the current directory, so a run started
// by a scheduler finds the same files. With the home folder /opt/porvali, "../Data" becomes
// /opt/Data; an absolute path keeps its place.
QString ArkivoCore::resolved(const QString &listPath) const {
  const QString path = QDir::fromNativeSeparators(listPath.trimmed());
  return QDir::cleanPath(QDir(programDir_).absoluteFilePath(path));
}

namespace {

// The slash is added before the comparison so that a sibling with a longer name does not match:
// "/data/zip2" is not below "/data/zip". The folder itself counts as below. Both sides must
// already be cleaned paths.
bool isBelow(const QString &path, const QString &folder) {
  return path.compare(folder, Qt::CaseInsensitive) == 0 || path.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive);
}

bool hasMask(const QString &text) { return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')); }

}  // namespace

// The program's own folders: the zips and the online copy's work folder never
// go into a zip (each zip would hold every earlier one), by whatever links the
// list reaches them: the paths are compared as given and resolved.
bool ArkivoCore::ownFolder(const QString &path) const {
  const QString real = QFileInfo(path).canonicalFilePath();
  QStringList own{targetFolder_, settings_.backupDir};
  if (!aliasFolder_.isEmpty()) own << QDir(aliasFolder_).filePath(QStringLiteral("~kopio"));
  for (const QString &folder : own) {
    // A blank setting would resolve to the home folder, and then everything in it would count as
    // the program's own.
    if (folder.trimmed().isEmpty()) continue;
    // canonicalFilePath is empty for a path that does not exist. The resolved comparison is made
    // only when both sides have one, since an empty folder would otherwise match any absolute
    // path.
    const QString given = resolved(folder), folderReal = QFileInfo(given).canonicalFilePath();
    if (isBelow(path, given) || (!real.isEmpty() && !folderReal.isEmpty() && isBelow(real, folderReal))) return true;
  }
  return false;
}

// A mask line of the exclusion list as a pattern; nullopt (logged once a
// run) for a mask that makes no pattern ("*[.txt").
std::optional<QRegularExpression> ArkivoCore::exclusionMask(const QString &entry, bool wholePath) const {
  const QRegularExpression mask(QRegularExpression::wildcardToRegularExpression(wholePath ? resolved(entry) : entry),
                                QRegularExpression::CaseInsensitiveOption);
  if (mask.isValid()) return mask;
  return std::nullopt;
}

// Called once before packing. excluded passes over a bad mask in silence, since it is asked for
// each file and would repeat the message every time.
void ArkivoCore::checkExclusionMasks() {
  for (const QString &line : exclusionList_) {
    const QString entry = QDir::fromNativeSeparators(line.trimmed());
    if (hasMask(entry) && !exclusionMask(entry, entry.contains(QLatin1Char('/'))))
      log(QStringLiteral("Virheellinen maski ohitetaan: ") + line.trimmed() + QStringLiteral(" (") +
          QDir::toNativeSeparators(exclusionPath_) + QLatin1Char(')'));
  }
}

// An exclusion is a file or a folder (everything below it), or a mask: with a
// folder part matched against the whole path, without one against the name.
// A path is excluded as given and as resolved (a link into an excluded folder).
bool ArkivoCore::excluded(const QString &path) const {
  const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString real = QFileInfo(path).canonicalFilePath();
  for (const QString &line : exclusionList_) {
    const QString entry = QDir::fromNativeSeparators(line.trimmed());
    if (entry.isEmpty()) continue;
    if (hasMask(entry)) {
      const bool wholePath = entry.contains(QLatin1Char('/'));
      const std::optional<QRegularExpression> mask = exclusionMask(entry, wholePath);
      if (!mask) continue;
      for (const QString &p : {full, real})
        if (!p.isEmpty() && mask->match(wholePath ? p : QFileInfo(p).fileName()).hasMatch()) return true;
    } else {
      const QString target = resolved(entry), targetReal = QFileInfo(target).canonicalFilePath();
      if (isBelow(full, target) || (!real.isEmpty() && !targetReal.isEmpty() && isBelow(real, targetReal))) return true;
    }
  }
  return false;
}

namespace {

// Files of the kernel's own file systems look like files but are not data:
// /proc/self/environ says size 0, /dev/zero never ends.
bool onSystemFileSystem(const QString &canonical) {
  for (const char *root : {"/proc", "/sys", "/dev"})
    if (isBelow(canonical, QLatin1String(root))) return true;
  return false;
}

}  // namespace

// Puts one file into the zip, or logs why not. Files left out by a rule or by their kind do not
// touch ok; only a failed add sets it to false, and the files after it are still tried. After a
// stop each remaining call returns at once, so the loops of the callers run out quickly.
void ArkivoCore::addPath(ZipWriter &zip, const QString &path, bool &ok) {
  if (stopRequested_) return;
  const QString name = QDir::toNativeSeparators(path);
  if (excluded(path) || ownFolder(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))) {
    log(QStringLiteral("Tiedosto: ") + name + kSkipped);
    return;
  }
  const QFileInfo fi(path);
  const QString real = fi.canonicalFilePath();  // a link is read as what it points at
  if (real.isEmpty() || !QFileInfo(real).isFile()) {
    log(QStringLiteral("Tiedosto: ") + name + QStringLiteral(" (ei tavallinen tiedosto, ei varmisteta)"));
    return;
  }
  if (onSystemFileSystem(real)) {
    log(QStringLiteral("Tiedosto: ") + name +
        QStringLiteral(" (järjestelmän tiedosto /proc, /sys tai /dev, ei varmisteta)"));
    return;
  }
  QString error;
  // The contents are read through the resolved path, but the entry is stored under the path as
  // given, so a linked file comes back under the name the list knew.
  if (zip.addFile(real, storedPathOf(fi.absoluteFilePath()), &error)) {
    log(QStringLiteral("Tiedosto: ") + name + QStringLiteral(" (") + sizeText(QFileInfo(real).size()) + QLatin1Char(')'));
  } else {
    log(QStringLiteral("Pakkaus ei onnistu: ") + name + QStringLiteral(" virhe: ") + error);
    ok = false;
  }
  // Events are handled between files, which lets a stop request in before the next one.
  keepAlive();
}

void ArkivoCore::addListEntry(ZipWriter &zip, const ListEntry &entry, bool &ok) {
  if (!entry.note.isEmpty()) log(entry.note);
  const QString path = resolved(entry.path);  // a relative entry is below the home folder
  const QFileInfo fi(path);
  // The order of the tests matters. A folder is taken with its subfolders, a name with * or ? is
  // expanded in its own folder only, and then come single files. A mask that matches nothing is no
  // error, while a plain name that is missing fails the run.
  if (fi.isDir()) {
    // Hidden files are included. Links to folders are not followed, as the flag for that is not
    // given, so a link that points back up the tree cannot make the walk endless.
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) files << it.next();
    // The iterator promises no order; sorting keeps the log and the zip in the same order from run
    // to run.
    files.sort();
    for (const QString &f : files) addPath(zip, f, ok);
  } else if (fi.fileName().contains(QLatin1Char('*')) || fi.fileName().contains(QLatin1Char('?'))) {
    for (const QFileInfo &f : QDir(fi.path()).entryInfoList({fi.fileName()}, QDir::Files | QDir::Hidden, QDir::Name))
      addPath(zip, f.filePath(), ok);
  } else if (fi.exists() || fi.isSymLink()) {
    addPath(zip, path, ok);  // says why a device or a broken link is left out
  } else {
    log(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(path) +
        QStringLiteral(" virhe: tiedostoa ei löydy"));
    ok = false;
  }
}

// Makes the zip of the listed files in the /TO= folder or, when that is not an existing folder, in
// the backup folder of the settings. targetFolder_ is set here for ftpStep and ownFolder as well,
// so this must run before either is used.
bool ArkivoCore::localZip() {
  targetFolder_ = (!options_.toFolder.isEmpty() && QFileInfo(options_.toFolder).isDir()) ? options_.toFolder
                                                                                         : settings_.backupDir;
  // Cleared before any way out, so the disc step cannot take the zip of an earlier run for this
  // one's.
  localZip_.clear();
  if (targetFolder_.trimmed().isEmpty()) {
    log(QStringLiteral("Kohdehakemisto puuttuu."));
    stepFailed_ = true;
    return false;
  }
  QDir().mkpath(targetFolder_);
  const QString zipPath = QDir(targetFolder_).filePath(localZipName(Clock::now(), [this](const QString &n) {
    return QFile::exists(QDir(targetFolder_).filePath(n));
  }));
  plannedZip_ = zipPath;
  log(QStringLiteral("Varmuuskopiotiedosto: ") + QDir::toNativeSeparators(zipPath));
  emit taskChanged(QStringLiteral("Pakataan"));
  checkExclusionMasks();
  ZipWriter zip;
  QString error;
  if (!zip.open(zipPath, settings_.zipPassword, &error)) {
    log(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(zipPath) + QStringLiteral(" virhe: ") + error);
    stepFailed_ = true;
    return true;  // the FTP step can still go on
  }
  bool ok = true;
  // An existing file given with /FILE= takes the place of the whole list. If it is not there, the
  // list is used.
  if (!options_.singleFile.isEmpty() && QFileInfo(options_.singleFile).isFile()) {
    addPath(zip, options_.singleFile, ok);
  } else {
    for (const QString &line : fileList_)
      if (const auto entry = parseListLine(line)) addListEntry(zip, *entry, ok);
  }
  // An empty list is logged and does not by itself fail the run. localZip_ stays empty, though, so
  // a disc step after it has nothing to write and fails.
  if (zip.count() == 0) {
    log(QStringLiteral("Varmistettavia tiedostoja ei ole."));
  } else if (zip.close(
                 &error,
                 [this](double p) {
                   emit progressChanged(int(p * 100));
                   keepAlive();
                 },
                 [this] { return stopAsked(); })) {
    localZip_ = zipPath;
    log(QStringLiteral("Tallennetaan tiedosto...") + QDir::toNativeSeparators(zipPath));
  } else {
    log(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(zipPath) + QStringLiteral(" virhe: ") + error);
    ok = false;
  }
  if (!ok) stepFailed_ = true;
  return true;
}

// Packs the copied tables, sends the zip and thins out the old backups. The conditions are checked
// first, cheapest first, and the server is listed before packing, so a dead line or a wrong
// password is found before the long work. The caller turns false into a failed run.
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
  FtpClient ftp({settings_.ftpHost, settings_.ftpUser, settings_.ftpPassword, settings_.ftpHostDir, settings_.allowPlainFtp,
                 settings_.ftpCaFile});
  ftp.setProgress([this](qint64 bytes) {
    emit transferred(bytes / 1024);
    keepAlive();
  });
  // What a run killed mid-upload left here (one run at a time: none is in use now).
  for (const QString &n : QDir(targetFolder_).entryList({QStringLiteral("FtpBck_*")}, QDir::Files)) {
    // The glob is wider than the names the program makes, so each hit is checked again; other
    // files that merely begin the same way are left alone.
    if (!isFtpBackupName(n)) continue;
    ftpLog(QStringLiteral("Poistetaan edellisen ajon tiedosto: ") + n);
    QFile::remove(QDir(targetFolder_).filePath(n));
  }
  QStringList listed;
  if (!listServer(ftp, &listed)) return false;
  // A name neither on the server nor here: a second run within the same
  // second never writes over the first one's backup.
  const QDateTime made = Clock::now();
  // The same moment goes into the name and into the manifest, so the two agree. The server's names
  // are compared without regard to case.
  const QString name = ftpZipName(made, [this, &listed](const QString &n) {
    return listed.contains(n, Qt::CaseInsensitive) || QFile::exists(QDir(targetFolder_).filePath(n));
  });
  const QString zipPath = QDir(targetFolder_).filePath(name);
  ftpLog(QStringLiteral("Varmuuskopiotiedosto: ") + QDir::toNativeSeparators(zipPath));
  bool ok = makeFtpZip(zipPath, made) && upload(ftp, zipPath, listed);
  // The zip is just a vehicle for the upload and goes whether the sending succeeded or not, also
  // when packing broke off halfway.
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

// Packs the files named in copiedFiles_ from the backup folder, not whatever lies there. A file
// that cannot be added does not break the loop, so the log names all such files, but the result is
// then false and ftpStep does not call upload.
bool ArkivoCore::makeFtpZip(const QString &zipPath, const QDateTime &made) {
  emit taskChanged(QStringLiteral("FTP-paketti"));
  ZipWriter zip;
  QString error;
  if (!zip.open(zipPath, settings_.zipPassword, &error)) {
    ftpLog(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(zipPath) + QStringLiteral(" virhe: ") + error);
    return false;
  }
  bool ok = true;
  BackupManifest manifest;
  for (const QString &name : copiedFiles_) {
    const QFileInfo f(QDir(aliasFolder_).filePath(name));
    // Upper case makes the filter independent of the case of file names. The words may stand
    // anywhere: "x_tmp1" is left out as well. Statistics tables go along only when the setting
    // asks for them.
    const QString upper = f.fileName().toUpper();
    if ((upper.contains(QLatin1String("TILASTO")) && !settings_.sendStatistics) || upper.contains(QLatin1String("ASKUVA")) ||
        upper.contains(QLatin1String("TMP"))) {
      ftpLog(f.fileName() + kSkipped);
      continue;
    }
    if (zip.addFile(f.absoluteFilePath(), f.fileName(), &error)) {
      ftpLog(QStringLiteral("Tiedosto: ") + f.fileName() + QStringLiteral(" (") + sizeText(f.size()) + QLatin1Char(')'));
      manifest.tables.append({f.fileName(), copiedRows_.value(name), f.size()});
    } else {
      ftpLog(QStringLiteral("Pakkaus ei onnistu: ") + f.fileName() + QStringLiteral(" virhe: ") + error);
      ok = false;
    }
  }
  // Must be tested before the manifest is added, because the manifest is an entry too and the
  // count would no longer be zero.
  if (zip.count() == 0) {
    ftpLog(QStringLiteral("ERROR : Varmistettavia taulutiedostoja ei ole!"));
    return false;
  }
  // The contents list, encrypted with the tables: the restore program trusts it, not the name.
  manifest.name = QFileInfo(zipPath).fileName();
  manifest.made = made;
  manifest.site = dbSettings_.alias + QLatin1Char('@') + QSysInfo::machineHostName();
  if (!zip.addData(manifest.toText(), kManifestEntry, &error)) {
    ftpLog(QStringLiteral("Pakkaus ei onnistu: ") + kManifestEntry + QStringLiteral(" virhe: ") + error);
    return false;
  }
  if (!zip.close(
          &error,
          [this](double p) {
            emit progressChanged(int(p * 100));
            keepAlive();
          },
          [this] { return stopAsked(); })) {
    ftpLog(QStringLiteral("Pakkaus ei onnistu: ") + QDir::toNativeSeparators(zipPath) + QStringLiteral(" virhe: ") + error);
    return false;
  }
  return ok;
}

// Sorts out the names on the server, clears away cut-off parts, sends the new zip and then removes
// surplus backups. A failed removal is logged but does not turn a successful upload into a
// failure.
bool ArkivoCore::upload(FtpClient &ftp, const QString &zipPath, const QStringList &listed) {
  ftpLog(QStringLiteral("FTP-Siirto alkaa..."));
  emit taskChanged(QStringLiteral("FTP-siirto"));
  const QString finalName = QFileInfo(zipPath).fileName();
  QStringList backups;
  const QDateTime now = Clock::now();
  for (const QString &name : listed) {
    if (isFtpBackupName(name) && datedInFuture(name, now)) {
      // Planted, or made while the clock ran ahead: counting it would push a genuine backup out.
      ftpLog(QStringLiteral("FTP VAROITUS: päiväys tulevaisuudessa, ei lasketa eikä poisteta : ") + name);
    } else if (isFtpBackupName(name)) {
      // The new backup is left out of the old ones, as it takes one of the kept places by itself
      // below.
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
  // Sent under a partial name that differs from the final one. An upload that breaks off leaves a
  // name the loop above recognises and removes on the next run, and it is not counted as a backup.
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
    if (!removed.ok)
      ftpLog(QStringLiteral("FTP-tiedoston poisto ei onnistu: ") + backups[i] + QLatin1Char(' ') + removed.error);
  }
  return true;
}

// Saves the settings and both lists, going on after a failure so that as much as possible is
// stored. The lists go to the paths startUp chose, so a list named with /C01= is written back to
// its own file.
bool ArkivoCore::saveSettingsPage() {
  bool ok = settings_.writeSettingsPage(ini_);
  auto saveList = [](const QString &path, const QStringList &lines) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    for (const QString &l : lines) f.write(toCp1252(l) + '\n');
    // Writes are buffered, so a full disk may show only at the flush; its result is what tells
    // whether the list was saved.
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
  // The folder is taken into use even if saving fails; it is then just forgotten when the program
  // ends.
  settings_.restoreDir = dir;
  const bool ok = writeOwnerOnly(ini_, key::Restore::Directory, dir);
  if (!ok) log(kArkivoIniWriteError);
  return ok;
}

// Opens the zip with the password of the current settings and extracts the given entries below the
// folder. The extraction is tried only if the zip opens, and one error text serves both. An empty
// left after a failure means that the folder is as it was; otherwise each file that could not be
// put back is named.
bool ArkivoCore::restoreZip(const QString &zipPath, const QStringList &entries, const QString &folder) {
  log(QStringLiteral("Palautus alkaa.."));
  log(QStringLiteral("Palautetaan hakemistoon: ") + QDir::toNativeSeparators(folder));
  ZipReader zip;
  QString error;
  QStringList left;
  bool ok = zip.open(zipPath, settings_.zipPassword, &error) &&
            extractBelow(
                zip, folder, entries, &error,
                [this, &folder](const ZipEntry &e) {
                  log(QStringLiteral("Tiedosto: ") + QDir::toNativeSeparators(QDir(folder).filePath(e.name)));
                  keepAlive();
                },
                &left);
  if (ok) {
    log(QStringLiteral("Palautus valmis."));
  } else {
    log(QStringLiteral("Palautus ei onnistu: ") + error);
    if (left.isEmpty()) log(QStringLiteral("Yhtään tiedostoa ei palautettu."));
    for (const QString &f : left)
      log(QStringLiteral("VIRHE: Tiedostoa ei voitu palauttaa ennalleen: ") + QDir::toNativeSeparators(f));
  }
  return ok;
}

}  // namespace porvali::backup
