#include "arkivosettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "ini.h"
#include "settingkeys.h"
#include "wirecodec.h"

namespace porvali::backup {

namespace {

const QString kMain = QStringLiteral("frmMain");

// The test keeps a root folder such as "/" from getting a second slash.
QString withSlash(const QString &dir) { return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'); }

// The work folder: a missing trailing separator is added; a folder that does
// not exist means the program folder.
QString workFolder(const QString &value, const QString &programDir) {
  const QString dir = QDir::fromNativeSeparators(value.trimmed());
  if (!dir.isEmpty() && QFileInfo(dir).isDir()) return withSlash(QDir(dir).absolutePath());
  return withSlash(QDir(programDir).absolutePath());
}

bool yesNoWrite(IniStore &ini, const SettingKey &key, bool value) {
  return writeOwnerOnly(ini, key, value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

}  // namespace

// The mark "z#" tells an enciphered value from plain text when it is read back. An empty password
// is stored as empty, without the mark, so it still reads as not set.
QString encipherSecret(const QString &plain, const QByteArray &passPhrase) {
  if (plain.isEmpty()) return {};
  return QStringLiteral("z#") + QString::fromLatin1(WireCodec(passPhrase).encode(plain));
}

// The mark alone decides: text without it is returned unchanged, which lets a password typed in by
// hand work. A marked value that does not decode gives an empty string, and ftpStep then reports
// the password as missing.
QString decipherSecret(const QString &stored, const QByteArray &passPhrase) {
  if (!stored.startsWith(QLatin1String("z#"))) return stored;
  return WireCodec(passPhrase).decode(stored.mid(2).toLatin1()).value_or(QString());
}

bool writeOwnerOnly(IniStore &ini, const SettingKey &key, const QString &value) {
  return writeOwnerOnly(ini, key.section, key.key, value);
}

// False means that the file could not be made, the value not written or the rights not set. In the
// last case the value is already in the file.
bool writeOwnerOnly(IniStore &ini, const QString &section, const QString &key, const QString &value) {
  const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
  // A new file is made with the owner's rights before anything is in it; a
  // rewrite keeps the rights of the file it replaces.
  if (!QFile::exists(ini.path())) {
    // The file object closes at the end of this block, before writeString opens the path for
    // itself.
    QFile f(ini.path());
    if (!f.open(QIODevice::WriteOnly, ownerOnly)) return false;
  }
  if (!ini.writeString(section, key, value)) return false;
  return QFile::setPermissions(ini.path(), ownerOnly);
}

bool sealSecrets(IniStore &ini, const QByteArray &passPhrase) {
  if (!QFile::exists(ini.path())) return true;
  bool ok = QFile::setPermissions(ini.path(), QFile::ReadOwner | QFile::WriteOwner);
  for (const SettingKey *secret : {&key::Ftp::ZipPassword, &key::Ftp::FtpPassWord}) {
    const QString stored = ini.read(*secret);
    if (stored.isEmpty() || stored.startsWith(QLatin1String("z#"))) continue;
    ok = writeOwnerOnly(ini, *secret, encipherSecret(stored, passPhrase)) && ok;
  }
  return ok;
}

ArkivoSettings ArkivoSettings::read(const IniStore &ini, const QString &programDir, const QByteArray &phrase) {
  ArkivoSettings s;
  s.tempDir = workFolder(ini.read(key::Dir::Temp), programDir);
  s.aliasBackup = ini.read(key::DataBase::AliasBackup);
  s.onlineBackup = ini.readYes(key::DataBase::OnLineBackup);
  s.backupDir = ini.read(key::Backup::Directory);
  s.restoreDir = ini.read(key::Restore::Directory);
  s.burn = ini.readYes(key::CdR::Burn);
  s.removeZipFromDisk = ini.readYes(key::CdR::RemoveZipFromDisk);
  s.ownAspi = ini.readYes(key::CdR::OwnASPI);
  s.device = ini.read(key::CdR::Device);
  s.speed = ini.read(key::CdR::Speed);
  s.volumeNumber = ini.readNumber(key::CdR::VolumeNumber);
  s.ftpEnable = ini.readYes(key::Ftp::Enable);
  s.sendFiles = ini.readYes(key::Ftp::SendFiles);
  s.sendStatistics = ini.readYes(key::Ftp::SendStatisticsTable);
  s.zipPassword = decipherSecret(ini.read(key::Ftp::ZipPassword), phrase);
  s.ftpUser = ini.read(key::Ftp::FtpUser);
  s.ftpPassword = decipherSecret(ini.read(key::Ftp::FtpPassWord), phrase);
  s.ftpHost = ini.read(key::Ftp::FtpHost);
  s.ftpHostDir = ini.read(key::Ftp::FtpHostDir);
  s.ftpHostLogDir = ini.read(key::Ftp::FtpHostLogDir);
  s.backupSaveCount = ini.readNumber(key::Ftp::BackupSaveCount);
  s.allowPlainFtp = ini.readYes(key::Ftp::AllowPlainFtp);
  s.ftpCaFile = ini.read(key::Ftp::FtpCaFile);
  s.recvTime = ini.read(key::Ftp::RecvTime);
  const QDate day = QDate::fromString(ini.read(key::Ftp::RecvDate), QStringLiteral("dd.MM.yyyy"));
  if (day.isValid()) s.recvDate = day;
  s.lastRecvTime = ini.read(key::Ftp::LastRecvTime);
  s.lastRecvFile = ini.read(key::Ftp::LastRecvFile);
  s.lastRecvMade = QDateTime::fromString(ini.read(key::Ftp::LastRecvMade), Qt::ISODate);
  for (auto [name, target] : {std::pair{QStringLiteral("Top"), &s.top}, std::pair{QStringLiteral("Left"), &s.left}}) {
    const QString v = ini.readString(kMain, name);
    if (v.isEmpty()) continue;
    bool ok = false;
    *target = v.trimmed().toInt(&ok);
    if (!ok) {
      *target = -1;
      s.positionError = true;
    }
  }
  return s;
}

bool ArkivoSettings::writeSettingsPage(IniStore &ini) const {
  bool ok = writeOwnerOnly(ini, key::DataBase::AliasBackup, aliasBackup);
  ok = writeOwnerOnly(ini, key::Backup::Directory, backupDir) && ok;
  ok = yesNoWrite(ini, key::CdR::Burn, burn) && ok;
  ok = yesNoWrite(ini, key::CdR::RemoveZipFromDisk, removeZipFromDisk) && ok;
  ok = yesNoWrite(ini, key::CdR::OwnASPI, ownAspi) && ok;
  ok = yesNoWrite(ini, key::Ftp::Enable, ftpEnable) && ok;
  ok = yesNoWrite(ini, key::DataBase::OnLineBackup, onlineBackup) && ok;
  return ok;
}

bool ArkivoSettings::writeFtpConnection(IniStore &ini, const QByteArray &phrase) const {
  bool ok = writeOwnerOnly(ini, key::Ftp::FtpHost, ftpHost);
  ok = writeOwnerOnly(ini, key::Ftp::FtpUser, ftpUser) && ok;
  ok = writeOwnerOnly(ini, key::Ftp::FtpPassWord, encipherSecret(ftpPassword, phrase)) && ok;
  ok = writeOwnerOnly(ini, key::Ftp::FtpHostDir, ftpHostDir) && ok;
  ok = writeOwnerOnly(ini, key::Ftp::FtpHostLogDir, ftpHostLogDir) && ok;
  ok = writeOwnerOnly(ini, key::Ftp::ZipPassword, encipherSecret(zipPassword, phrase)) && ok;
  ok = yesNoWrite(ini, key::Ftp::SendFiles, sendFiles) && ok;
  ok = yesNoWrite(ini, key::Ftp::SendStatisticsTable, sendStatistics) && ok;
  return ok;
}

bool ArkivoSettings::writeFtpPage(IniStore &ini, const QByteArray &phrase) const {
  bool ok = writeFtpConnection(ini, phrase);
  ok = writeOwnerOnly(ini, key::Ftp::BackupSaveCount, QString::number(backupSaveCount)) && ok;
  return ok;
}

bool ArkivoSettings::writeRestorePage(IniStore &ini, const QByteArray &phrase) const {
  bool ok = writeFtpConnection(ini, phrase);
  ok = writeOwnerOnly(ini, key::Ftp::RecvTime, recvTime) && ok;
  ok = writeOwnerOnly(ini, key::Ftp::RecvDate, recvDate.toString(QStringLiteral("dd.MM.yyyy"))) && ok;
  return ok;
}

// The name may have 1 to 64 letters, digits, underscores or hyphens. Without separators and dots
// it stays one folder directly below the data folder: "Varmistus" is accepted, "../Data" gives an
// empty string. Callers have to treat the empty result as no folder.
QString ArkivoSettings::aliasFolder(const QString &dataDir) const {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return plainName.match(aliasBackup).hasMatch() ? QDir(dataDir).filePath(aliasBackup) : QString();
}

}  // namespace porvali::backup
