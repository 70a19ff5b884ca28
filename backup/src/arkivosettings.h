#pragma once
// Arkivo.ini: the backup program's settings, which the restore program shares.
// Passwords are stored enciphered with the installation's pass phrase; the
// file is kept readable by its owner only. There are no built-in passwords:
// a step that needs one refuses until it is set.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace porvali {
class IniStore;
struct SettingKey;
}

namespace porvali::backup {

struct ArkivoSettings {
  QString tempDir;  // absolute, with a trailing "/"
  QString aliasBackup = QStringLiteral("BACKUP");
  bool onlineBackup = false;
  QString backupDir;
  QString restoreDir;
  // CD-R
  bool burn = false;
  bool removeZipFromDisk = false;
  bool ownAspi = false;
  QString device;
  QString speed = QStringLiteral("Max");
  int volumeNumber = 1;
  // FTP
  bool ftpEnable = false;
  bool sendFiles = false;
  bool sendStatistics = false;
  QString zipPassword;
  QString ftpUser = QStringLiteral("anonymous");
  QString ftpPassword;
  QString ftpHost;
  QString ftpHostDir = QStringLiteral("/Porvali");
  QString ftpHostLogDir = QStringLiteral("/Log");
  int backupSaveCount = 2;
  bool allowPlainFtp = false;  // a server without TLS
  QString ftpCaFile;           // certificates of a site's own FTP server
  // The restore program's keys.
  QString recvTime = QStringLiteral("22:30");
  QDate recvDate = QDate(2006, 1, 1);
  QString lastRecvTime;
  QString lastRecvFile;
  QDateTime lastRecvMade;  // the made time in the contents list of the backup restored last
  // Window position; positionError when a value is not a number.
  int top = -1, left = -1;
  bool positionError = false;

  static ArkivoSettings read(const IniStore &ini, const QString &programDir, const QByteArray &passPhrase);

  // Backups kept on the server: below 1 counts as 1 (the new upload itself).
  int keepCount() const { return backupSaveCount < 1 ? 1 : backupSaveCount; }

  // The keys of the settings page, of the FTP page, and of the restore
  // program's settings page. False when the file could not be written.
  bool writeSettingsPage(IniStore &ini) const;
  bool writeFtpPage(IniStore &ini, const QByteArray &passPhrase) const;
  bool writeRestorePage(IniStore &ini, const QByteArray &passPhrase) const;
  // The folder of the online copy beside the database (`dataDir`/`aliasBackup`);
  // empty when the alias is not a plain name, so it can never point elsewhere.
  QString aliasFolder(const QString &dataDir) const;

 private:
  // The FTP server, its folders, the secrets and what is sent: the keys both
  // the backup's FTP page and the restore program's page write.
  bool writeFtpConnection(IniStore &ini, const QByteArray &passPhrase) const;
};

// Stored form of a secret ("z#" + enciphered Base64), and back. A value
// without the prefix is taken as typed into the file by hand.
QString encipherSecret(const QString &plain, const QByteArray &passPhrase);
QString decipherSecret(const QString &stored, const QByteArray &passPhrase);

// Secrets typed into the file by hand are stored enciphered, and the file is
// made readable by its owner only. False when the file could not be written.
bool sealSecrets(IniStore &ini, const QByteArray &passPhrase);

// Writes a key of Arkivo.ini and keeps the file readable by its owner only.
bool writeOwnerOnly(IniStore &ini, const SettingKey &key, const QString &value);
bool writeOwnerOnly(IniStore &ini, const QString &section, const QString &key, const QString &value);

// Shown instead of a secret on the pages and in logs.
inline const QString kMaskedSecret = QStringLiteral("********");

inline const QString kArkivoIniWriteError = QStringLiteral("Kirjoitus arkivo.ini tiedostoon ei onnistu!");

}  // namespace porvali::backup
