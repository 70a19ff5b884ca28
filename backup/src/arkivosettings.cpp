#include "arkivosettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "ini.h"
#include "wirecodec.h"

namespace porvali::backup {

namespace {

const QString kDir = QStringLiteral("Dir");
const QString kDataBase = QStringLiteral("DataBase");
const QString kBackup = QStringLiteral("Backup");
const QString kRestore = QStringLiteral("Restore");
const QString kCd = QStringLiteral("CD-R");
const QString kFtp = QStringLiteral("FTP");
const QString kMain = QStringLiteral("frmMain");

QString withSlash(const QString &dir) { return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'); }

// The work folder: a missing trailing separator is added; a folder that does
// not exist means the program folder.
QString workFolder(const QString &value, const QString &programDir) {
  const QString dir = QDir::fromNativeSeparators(value.trimmed());
  if (!dir.isEmpty() && QFileInfo(dir).isDir()) return withSlash(QDir(dir).absolutePath());
  return withSlash(QDir(programDir).absolutePath());
}

bool yesNoWrite(IniStore &ini, const QString &section, const QString &key, bool value) {
  return writeOwnerOnly(ini, section, key, value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

}  // namespace

QString encipherSecret(const QString &plain, const QByteArray &passPhrase) {
  if (plain.isEmpty()) return {};
  return QStringLiteral("z#") + QString::fromLatin1(WireCodec(passPhrase).encode(plain));
}

QString decipherSecret(const QString &stored, const QByteArray &passPhrase) {
  if (!stored.startsWith(QLatin1String("z#"))) return stored;
  return WireCodec(passPhrase).decode(stored.mid(2).toLatin1()).value_or(QString());
}

bool writeOwnerOnly(IniStore &ini, const QString &section, const QString &key, const QString &value) {
  const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
  // A new file is made with the owner's rights before anything is in it; a
  // rewrite keeps the rights of the file it replaces.
  if (!QFile::exists(ini.path())) {
    QFile f(ini.path());
    if (!f.open(QIODevice::WriteOnly, ownerOnly)) return false;
  }
  if (!ini.writeString(section, key, value)) return false;
  return QFile::setPermissions(ini.path(), ownerOnly);
}

bool sealSecrets(IniStore &ini, const QByteArray &passPhrase) {
  if (!QFile::exists(ini.path())) return true;
  bool ok = QFile::setPermissions(ini.path(), QFile::ReadOwner | QFile::WriteOwner);
  for (const QString &key : {QStringLiteral("ZipPassword"), QStringLiteral("FtpPassWord")}) {
    const QString stored = ini.readString(kFtp, key);
    if (stored.isEmpty() || stored.startsWith(QLatin1String("z#"))) continue;
    ok = writeOwnerOnly(ini, kFtp, key, encipherSecret(stored, passPhrase)) && ok;
  }
  return ok;
}

ArkivoSettings ArkivoSettings::read(const IniStore &ini, const QString &programDir, const QByteArray &phrase) {
  ArkivoSettings s;
  s.tempDir = workFolder(ini.readString(kDir, QStringLiteral("Temp")), programDir);
  s.aliasBackup = ini.readString(kDataBase, QStringLiteral("AliasBackup"), s.aliasBackup).trimmed();
  s.onlineBackup = ini.readBool(kDataBase, QStringLiteral("OnLineBackup"));
  s.backupDir = ini.readString(kBackup, QStringLiteral("Directory")).trimmed();
  s.restoreDir = ini.readString(kRestore, QStringLiteral("Directory"), QDir::rootPath()).trimmed();
  s.burn = ini.readBool(kCd, QStringLiteral("Burn"));
  s.removeZipFromDisk = ini.readBool(kCd, QStringLiteral("RemoveZipFromDisk"));
  s.ownAspi = ini.readBool(kCd, QStringLiteral("OwnASPI"));
  s.device = ini.readString(kCd, QStringLiteral("Device"));
  s.speed = ini.readString(kCd, QStringLiteral("Speed"), s.speed);
  s.volumeNumber = ini.readInt(kCd, QStringLiteral("VolumeNumber"), 1);
  s.ftpEnable = ini.readBool(kFtp, QStringLiteral("FTP-Enable"));
  s.sendFiles = ini.readBool(kFtp, QStringLiteral("SendFiles"));
  s.sendStatistics = ini.readBool(kFtp, QStringLiteral("SendStatisticsTable"));
  s.zipPassword = decipherSecret(ini.readString(kFtp, QStringLiteral("ZipPassword")), phrase);
  s.ftpUser = ini.readString(kFtp, QStringLiteral("FtpUser"), s.ftpUser);
  s.ftpPassword = decipherSecret(ini.readString(kFtp, QStringLiteral("FtpPassWord")), phrase);
  s.ftpHost = ini.readString(kFtp, QStringLiteral("FtpHost")).trimmed();
  s.ftpHostDir = ini.readString(kFtp, QStringLiteral("FtpHostDir"), s.ftpHostDir);
  s.ftpHostLogDir = ini.readString(kFtp, QStringLiteral("FtpHostLogDir"), s.ftpHostLogDir);
  s.backupSaveCount = ini.readInt(kFtp, QStringLiteral("BackupSaveCount"), 2);
  s.allowPlainFtp = ini.readBool(kFtp, QStringLiteral("AllowPlainFtp"));
  s.ftpCaFile = ini.readString(kFtp, QStringLiteral("FtpCaFile")).trimmed();
  s.recvTime = ini.readString(kFtp, QStringLiteral("RecvTime"), s.recvTime).trimmed();
  const QDate day = QDate::fromString(ini.readString(kFtp, QStringLiteral("RecvDate")).trimmed(), QStringLiteral("dd.MM.yyyy"));
  if (day.isValid()) s.recvDate = day;
  s.lastRecvTime = ini.readString(kFtp, QStringLiteral("LastRecvTime"));
  s.lastRecvFile = ini.readString(kFtp, QStringLiteral("LastRecvFile")).trimmed();
  s.lastRecvMade = QDateTime::fromString(ini.readString(kFtp, QStringLiteral("LastRecvMade")).trimmed(), Qt::ISODate);
  for (auto [key, target] : {std::pair{QStringLiteral("Top"), &s.top}, std::pair{QStringLiteral("Left"), &s.left}}) {
    const QString v = ini.readString(kMain, key);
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
  bool ok = writeOwnerOnly(ini, kDataBase, QStringLiteral("AliasBackup"), aliasBackup);
  ok = writeOwnerOnly(ini, kBackup, QStringLiteral("Directory"), backupDir) && ok;
  ok = yesNoWrite(ini, kCd, QStringLiteral("Burn"), burn) && ok;
  ok = yesNoWrite(ini, kCd, QStringLiteral("RemoveZipFromDisk"), removeZipFromDisk) && ok;
  ok = yesNoWrite(ini, kCd, QStringLiteral("OwnASPI"), ownAspi) && ok;
  ok = yesNoWrite(ini, kFtp, QStringLiteral("FTP-Enable"), ftpEnable) && ok;
  ok = yesNoWrite(ini, kDataBase, QStringLiteral("OnLineBackup"), onlineBackup) && ok;
  return ok;
}

bool ArkivoSettings::writeFtpConnection(IniStore &ini, const QByteArray &phrase) const {
  bool ok = writeOwnerOnly(ini, kFtp, QStringLiteral("FtpHost"), ftpHost);
  ok = writeOwnerOnly(ini, kFtp, QStringLiteral("FtpUser"), ftpUser) && ok;
  ok = writeOwnerOnly(ini, kFtp, QStringLiteral("FtpPassWord"), encipherSecret(ftpPassword, phrase)) && ok;
  ok = writeOwnerOnly(ini, kFtp, QStringLiteral("FtpHostDir"), ftpHostDir) && ok;
  ok = writeOwnerOnly(ini, kFtp, QStringLiteral("FtpHostLogDir"), ftpHostLogDir) && ok;
  ok = writeOwnerOnly(ini, kFtp, QStringLiteral("ZipPassword"), encipherSecret(zipPassword, phrase)) && ok;
  ok = yesNoWrite(ini, kFtp, QStringLiteral("SendFiles"), sendFiles) && ok;
  ok = yesNoWrite(ini, kFtp, QStringLiteral("SendStatisticsTable"), sendStatistics) && ok;
  return ok;
}

bool ArkivoSettings::writeFtpPage(IniStore &ini, const QByteArray &phrase) const {
  bool ok = writeFtpConnection(ini, phrase);
  ok = writeOwnerOnly(ini, kFtp, QStringLiteral("BackupSaveCount"), QString::number(backupSaveCount)) && ok;
  return ok;
}

bool ArkivoSettings::writeRestorePage(IniStore &ini, const QByteArray &phrase) const {
  bool ok = writeFtpConnection(ini, phrase);
  ok = writeOwnerOnly(ini, kFtp, QStringLiteral("RecvTime"), recvTime) && ok;
  ok = writeOwnerOnly(ini, kFtp, QStringLiteral("RecvDate"), recvDate.toString(QStringLiteral("dd.MM.yyyy"))) && ok;
  return ok;
}

QString ArkivoSettings::aliasFolder(const QString &dataDir) const {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return plainName.match(aliasBackup).hasMatch() ? QDir(dataDir).filePath(aliasBackup) : QString();
}

}  // namespace porvali::backup
