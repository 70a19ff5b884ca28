#pragma once
// Every setting the programs read from Porvali.ini and Arkivo.ini, declared once:
// its section, key, default and how its text is normalised. The settings structs
// of the programs read through these entries (IniStore::read, readNumber,
// readYes); no program names a section or key of its own.
//
// A default that depends on where the program runs (the sound folder) is
// computed by the helper below the table. Window places and looks (the
// "TfrmVisoroMain" or "porvaliPlaceSection" sections of the window files,
// Arkivo's [frmMain]) are state the windows write for themselves and stay with
// their windows.
#include <QDir>
#include <QString>

namespace porvali {

using SettingNormaliser = QString (*)(const QString &);

struct SettingKey {
  QString section;
  QString key;
  QString fallback;  // used when the key is missing or empty
  SettingNormaliser normalise = nullptr;

  // A key with "%1" in its section or name, filled in: a numbered key
  // (Run_%1, Sensor_%1, InputFile%1), the "Local" database keys, the serial
  // line's section.
  SettingKey arg(const QString &a) const;
  SettingKey arg(int n) const { return arg(QString::number(n)); }
};

// Normalisers.
QString trimmedSetting(const QString &v);
QString lowerSetting(const QString &v);  // trimmed, lower case
// A TCP port 1-65535, trimmed; anything else is empty, so that the default
// applies (99999 would otherwise wrap to 34463, -1 to 65535).
QString portSetting(const QString &v);
// A folder that exists, absolute with "/" separators and no trailing "/";
// empty when the folder is missing or not given.
QString existingFolder(const QString &v);

namespace key {

#define PORVALI_KEY(name, section, key, fallback, normalise) \
  inline const SettingKey name { QStringLiteral(section), QStringLiteral(key), QStringLiteral(fallback), normalise }

namespace Directory {
PORVALI_KEY(Log, "Directory", "Log", "", existingFolder);  // empty: the program's home folder
PORVALI_KEY(Terapo, "Directory", "Terapo", "", existingFolder);
}  // namespace Directory

// [DataBase]; the keys with "%1" take "" or "Local" (a second site's own database).
namespace DataBase {
PORVALI_KEY(Alias, "DataBase", "%1Alias", "PORVALI", trimmedSetting);
PORVALI_KEY(Engine, "DataBase", "%1Engine", "COM", nullptr);
PORVALI_KEY(ServerName, "DataBase", "%1ServerName", "", trimmedSetting);
PORVALI_KEY(ServerAddress, "DataBase", "%1ServerAddress", "", trimmedSetting);
PORVALI_KEY(Port, "DataBase", "%1Port", "0", nullptr);  // 0: the engine's own port
PORVALI_KEY(CompressLimit, "DataBase", "%1CompressLimit", "512", nullptr);
PORVALI_KEY(SecuredTransport, "DataBase", "%1SecuredTransport", "", nullptr);
PORVALI_KEY(SslMode, "DataBase", "%1SslMode", "", lowerSetting);
PORVALI_KEY(Key, "DataBase", "%1Key", "", nullptr);
PORVALI_KEY(DataDir, "DataBase", "%1DataDir", "data", nullptr);  // relative to the home folder
PORVALI_KEY(LocalDataBaseIsInUse, "DataBase", "LocalDataBaseIsInUse", "", nullptr);
PORVALI_KEY(User, "DataBase", "User", "", nullptr);
PORVALI_KEY(Login, "DataBase", "Login", "", nullptr);
PORVALI_KEY(PasswordPassPhraseHex, "DataBase", "PasswordPassPhraseHex", "", trimmedSetting);
PORVALI_KEY(AliasBackup, "DataBase", "AliasBackup", "BACKUP", trimmedSetting);  // Arkivo.ini
PORVALI_KEY(OnLineBackup, "DataBase", "OnLineBackup", "", nullptr);             // Arkivo.ini
}  // namespace DataBase

namespace Defaults {
PORVALI_KEY(Tessera, "Defaults", "Tessera", "", nullptr);  // the card server's number ("*": none)
PORVALI_KEY(PoSrv, "Defaults", "PoSrv", "", nullptr);
PORVALI_KEY(LastCardID, "Defaults", "LastCardID", "", nullptr);
PORVALI_KEY(LastCardDisplayTime, "Defaults", "LastCardDisplayTime", "30", nullptr);
PORVALI_KEY(LcdTime, "Defaults", "LcdTime", "15", nullptr);
PORVALI_KEY(LcdTimeDelay, "Defaults", "LcdTimeDelay", "1500", nullptr);
PORVALI_KEY(LcdDisplaySaldo, "Defaults", "LcdDisplaySaldo", "", nullptr);
PORVALI_KEY(CashRel, "Defaults", "CashRel", "2", nullptr);
PORVALI_KEY(CashRelTime, "Defaults", "CashRelTime", "1", nullptr);
PORVALI_KEY(CashNode, "Defaults", "CashNode", "G", nullptr);
PORVALI_KEY(PrinterNode, "Defaults", "PrinterNode", "", nullptr);
PORVALI_KEY(PrinterNodeVia, "Defaults", "PrinterNodeVia", "TesseraServeri", nullptr);
PORVALI_KEY(MaxReservations, "Defaults", "MaxReservations", "1000", nullptr);
PORVALI_KEY(MaxTimeForward, "Defaults", "MaxTimeForward", "1000", nullptr);
PORVALI_KEY(Digito, "Defaults", "Digito", "01", nullptr);
PORVALI_KEY(CompanyName, "Defaults", "CompanyName", "", nullptr);
PORVALI_KEY(Language, "Defaults", "Language", "FIN", nullptr);
PORVALI_KEY(CardChanges, "Defaults", "CardChanges", "", nullptr);
PORVALI_KEY(CardPrice, "Defaults", "CardPrice", "", nullptr);
PORVALI_KEY(CustomerGroup, "Defaults", "CustomerGroup", "0", nullptr);
PORVALI_KEY(Place, "Defaults", "Place", "0", nullptr);
PORVALI_KEY(CardType, "Defaults", "CardType", "0", nullptr);
PORVALI_KEY(TimeGroup, "Defaults", "TimeGroup", "0", nullptr);
PORVALI_KEY(CardReDrawTime, "Defaults", "CardReDrawTime", "", nullptr);  // missing: -1, not a number: 0
PORVALI_KEY(PageLength, "Defaults", "PageLength", "63", nullptr);
PORVALI_KEY(GridMaxCount, "Defaults", "GridMaxCount", "20", nullptr);
PORVALI_KEY(MaxContactRows, "Defaults", "MaxContactRows", "100", nullptr);
PORVALI_KEY(AlvCode, "Defaults", "AlvCode", "0", nullptr);
PORVALI_KEY(CustomerExpandAll, "Defaults", "CustomerExpandAll", "", nullptr);
PORVALI_KEY(GenerateCards, "Defaults", "GenerateCards", "", nullptr);
PORVALI_KEY(UsePinCode, "Defaults", "UsePinCode", "", nullptr);
PORVALI_KEY(UseErrorLog, "Defaults", "UseErrorLog", "", nullptr);
PORVALI_KEY(CashCustomerName, "Defaults", "CashCustomerName", "Kassa-asiakas", nullptr);
PORVALI_KEY(CompanyNumberPosition, "Defaults", "CompanyNumberPosition", "9", nullptr);
PORVALI_KEY(CardNumberLength, "Defaults", "CardNumberLength", "16", nullptr);
PORVALI_KEY(CompanyNumbers, "Defaults", "CompanyNumbers", "XXXX", nullptr);  // XXXX: no company number
PORVALI_KEY(UniCards, "Defaults", "UniCards", "77", nullptr);
PORVALI_KEY(UniCardCompanyNumber, "Defaults", "UniCardCompanyNumber", "", nullptr);  // empty: the company number
PORVALI_KEY(UniCardOnly, "Defaults", "UniCardOnly", "", nullptr);
}  // namespace Defaults

namespace MessageSrv {
PORVALI_KEY(Use, "MessageSrv", "Use", "", nullptr);
PORVALI_KEY(ServerAddress, "MessageSrv", "ServerAddress", "127.0.0.1", nullptr);
PORVALI_KEY(ServerPort, "MessageSrv", "ServerPort", "40201", portSetting);
// The display and the monitor have always read the port from "Port", the other
// programs from "ServerPort".
PORVALI_KEY(Port, "MessageSrv", "Port", "40201", portSetting);
PORVALI_KEY(PingTime, "MessageSrv", "PingTime", "180", nullptr);
PORVALI_KEY(MessageSrv, "MessageSrv", "MessageSrv", "01", nullptr);
PORVALI_KEY(MasterSrvAddress, "MessageSrv", "MasterSrvAddress", "", nullptr);
PORVALI_KEY(MasterSrvPort, "MessageSrv", "MasterSrvPort", "", nullptr);
PORVALI_KEY(MessageSrvMode, "MessageSrv", "MessageSrvMode", "Single", nullptr);
PORVALI_KEY(ListenAddress, "MessageSrv", "ListenAddress", "", trimmedSetting);
PORVALI_KEY(MaxQueuedKB, "MessageSrv", "MaxQueuedKB", "4096", nullptr);
PORVALI_KEY(PassPhraseHex, "MessageSrv", "PassPhraseHex", "", nullptr);
// Who may hand card events to a card server or a bridge besides the fingerprint
// program: names, or prefixes ending in "*".
PORVALI_KEY(CardSenders, "MessageSrv", "CardSenders", "", trimmedSetting);
PORVALI_KEY(NameGraceSeconds, "MessageSrv", "NameGraceSeconds", "5", nullptr);
// Who may pull a relay and read, switch or clear a program's log besides the
// monitor and the administration program: names, or prefixes ending in "*".
PORVALI_KEY(CommandSenders, "MessageSrv", "CommandSenders", "", trimmedSetting);
// The message server's own: the chained servers and the names bound to one
// address ("Nuntio02@192.0.2.10, Nuntio03@192.0.2.11"), its connection limits
// and the seconds a new connection has to log in.
PORVALI_KEY(ChainedServers, "MessageSrv", "ChainedServers", "", trimmedSetting);
PORVALI_KEY(NameAddresses, "MessageSrv", "NameAddresses", "", trimmedSetting);
PORVALI_KEY(MaxConnections, "MessageSrv", "MaxConnections", "500", nullptr);
PORVALI_KEY(MaxConnectionsPerAddress, "MessageSrv", "MaxConnectionsPerAddress", "100", nullptr);
PORVALI_KEY(MaxPendingConnections, "MessageSrv", "MaxPendingConnections", "100", nullptr);
PORVALI_KEY(MaxPendingPerAddress, "MessageSrv", "MaxPendingPerAddress", "20", nullptr);
PORVALI_KEY(LoginTimeout, "MessageSrv", "LoginTimeout", "5", nullptr);
// The bus over TLS: this program's certificate and key, and the site's CA (PEM files).
PORVALI_KEY(Tls, "MessageSrv", "Tls", "", nullptr);
PORVALI_KEY(TlsCertificate, "MessageSrv", "TlsCertificate", "", trimmedSetting);
PORVALI_KEY(TlsKey, "MessageSrv", "TlsKey", "", trimmedSetting);
PORVALI_KEY(TlsCaFile, "MessageSrv", "TlsCaFile", "", trimmedSetting);
}  // namespace MessageSrv

// The serial line of the sub-stations: the section is "Tessera" + the server's
// number when it holds RS485, else "RS232C".
namespace SerialLine {
PORVALI_KEY(RS485, "%1", "RS485", "", nullptr);
PORVALI_KEY(CommPort, "%1", "CommPort", "2", trimmedSetting);  // a port number or a device path
PORVALI_KEY(Baud, "%1", "Baud", "9600", nullptr);
PORVALI_KEY(DataBits, "%1", "DataBits", "8", nullptr);
PORVALI_KEY(StopBits, "%1", "StopBits", "1", nullptr);
PORVALI_KEY(Parity, "%1", "Parity", "", trimmedSetting);
}  // namespace SerialLine

namespace Sound {
PORVALI_KEY(SoundCard, "Sound", "SoundCard", "", nullptr);
PORVALI_KEY(SoundDir, "Sound", "SoundDir", "", nullptr);  // empty: defaultSoundFolder()
}  // namespace Sound

namespace Internet {
PORVALI_KEY(SaveData, "Internet", "SaveData", "", nullptr);
PORVALI_KEY(EMailSend, "Internet", "eMailSend", "", nullptr);
PORVALI_KEY(MaxCount, "Internet", "MaxCount", "100", nullptr);
}  // namespace Internet

namespace Kinex {
PORVALI_KEY(KinexSrv, "Kinex", "KinexSrv", "01", nullptr);
PORVALI_KEY(Dir, "Kinex", "Dir", "", existingFolder);
PORVALI_KEY(File, "Kinex", "File", "C:\\Mirowin\\Kinex\\Kin01", nullptr);
PORVALI_KEY(Interval, "Kinex", "Interval", "1200", nullptr);
PORVALI_KEY(Stretch, "Kinex", "Stretch", "", nullptr);
PORVALI_KEY(Company, "Kinex", "Company", "", nullptr);
PORVALI_KEY(ExternalInfo, "Kinex", "ExternalInfo", "", nullptr);
PORVALI_KEY(MaxPictures, "Kinex", "MaxPictures", "100", nullptr);
PORVALI_KEY(PicturesPerSeries, "Kinex", "PicturesPerSeries", "1", nullptr);
PORVALI_KEY(TimeBetweenPictures, "Kinex", "TimeBetweenPictures", "700", nullptr);
PORVALI_KEY(Sensor, "Kinex_Sensors", "Sensor_%1", "", nullptr);  // 1, 2, ... to the first empty one
}  // namespace Kinex

namespace Pontex {
PORVALI_KEY(Pontex, "Pontex", "Pontex", "", nullptr);  // the bridge's number ("*": none)
PORVALI_KEY(MasterTessera, "Pontex", "MasterTessera", "", nullptr);
PORVALI_KEY(LocalTessera, "Pontex", "LocalTessera", "", nullptr);
PORVALI_KEY(MasterSndTessera, "Pontex", "MasterSndTessera", "", nullptr);
}  // namespace Pontex

namespace Startela {
PORVALI_KEY(Run, "Startela", "Run_%1", "", nullptr);  // 0..9 to the first empty one
}

namespace Visoro {
PORVALI_KEY(Text, "Visoro", "Text", "", nullptr);
PORVALI_KEY(Number, "Visoro", "Number", "01", nullptr);
PORVALI_KEY(ShowTime, "Visoro", "ShowTime", "10", nullptr);
PORVALI_KEY(ShowAll, "Visoro", "ShowAll", "Yes", nullptr);
PORVALI_KEY(ShowRem, "Visoro", "ShowRem", "Yes", nullptr);
PORVALI_KEY(FieldHeight, "Visoro", "FieldHeight", "37", nullptr);
}  // namespace Visoro

// The facility in a browser, and the card server's door events to it.
namespace Web {
PORVALI_KEY(ListenAddress, "Web", "ListenAddress", "127.0.0.1", trimmedSetting);
PORVALI_KEY(Port, "Web", "Port", "40280", nullptr);
PORVALI_KEY(CertificateFile, "Web", "CertificateFile", "", trimmedSetting);
PORVALI_KEY(KeyFile, "Web", "KeyFile", "", trimmedSetting);
PORVALI_KEY(Number, "Web", "Number", "01", trimmedSetting);  // bus name "Portivo" + number; "-": none
PORVALI_KEY(SessionMinutes, "Web", "SessionMinutes", "30", nullptr);
PORVALI_KEY(LoginAttempts, "Web", "LoginAttempts", "5", nullptr);
PORVALI_KEY(AddressAttempts, "Web", "AddressAttempts", "20", nullptr);
PORVALI_KEY(LockMinutes, "Web", "LockMinutes", "15", nullptr);
PORVALI_KEY(MaxRequestBytes, "Web", "MaxRequestBytes", "65536", nullptr);
PORVALI_KEY(HostNames, "Web", "HostNames", "", trimmedSetting);  // names besides addresses and localhost, comma separated
PORVALI_KEY(MaxConnections, "Web", "MaxConnections", "512", nullptr);
PORVALI_KEY(AddressConnections, "Web", "AddressConnections", "64", nullptr);
PORVALI_KEY(HeaderSeconds, "Web", "HeaderSeconds", "10", nullptr);
PORVALI_KEY(IdleSeconds, "Web", "IdleSeconds", "30", nullptr);
PORVALI_KEY(ReportDays, "Web", "ReportDays", "366", nullptr);
PORVALI_KEY(ReportRows, "Web", "ReportRows", "50000", nullptr);
PORVALI_KEY(TokenDays, "Web", "TokenDays", "90", nullptr);
PORVALI_KEY(TokenFile, "Web", "TokenFile", "", nullptr);           // empty: Portivo.tokens in the home folder
PORVALI_KEY(ReportWorkers, "Web", "ReportWorkers", "2", nullptr);  // reports made at once
PORVALI_KEY(ReportsQueued, "Web", "ReportsQueued", "4", nullptr);  // reports made or waiting in all
// Who may send the door messages; empty: "Tessera" + [Defaults] Tessera, else Tessera01.
PORVALI_KEY(CardServers, "Web", "CardServers", "", trimmedSetting);
}  // namespace Web

namespace Terapo {
PORVALI_KEY(Conversion, "Terapo", "Conversion", "", nullptr);
}

// The mailing files; a relative name is in the log folder.
namespace Label {
PORVALI_KEY(File, "Label", "File", "Tarra.txt", trimmedSetting);
}
namespace EKirje {
PORVALI_KEY(File, "eKirje", "File", "eKirje.txt", trimmedSetting);
PORVALI_KEY(Font, "eKirje", "Font", "0", nullptr);
PORVALI_KEY(CharacterSet, "eKirje", "CharacterSet", "0", nullptr);  // 1: Windows, else DOS
}  // namespace EKirje

namespace Bank {
PORVALI_KEY(AccountSeries, "Bank", "AccountSeries", "10", nullptr);
PORVALI_KEY(InputFile, "Bank", "InputFile%1", "", nullptr);  // 1..9
constexpr int kInputFiles = 9;
}  // namespace Bank

// Arkivo.ini: the backup and the restore.
namespace Dir {
PORVALI_KEY(Temp, "Dir", "Temp", "", nullptr);  // missing folder: the program folder
}
namespace Backup {
PORVALI_KEY(Directory, "Backup", "Directory", "", trimmedSetting);
}
namespace Restore {
inline const SettingKey Directory{QStringLiteral("Restore"), QStringLiteral("Directory"), QDir::rootPath(), trimmedSetting};
}
namespace CdR {
PORVALI_KEY(Burn, "CD-R", "Burn", "", nullptr);
PORVALI_KEY(RemoveZipFromDisk, "CD-R", "RemoveZipFromDisk", "", nullptr);
PORVALI_KEY(OwnASPI, "CD-R", "OwnASPI", "", nullptr);
PORVALI_KEY(Device, "CD-R", "Device", "", nullptr);
PORVALI_KEY(Speed, "CD-R", "Speed", "Max", nullptr);
PORVALI_KEY(VolumeNumber, "CD-R", "VolumeNumber", "1", nullptr);
}  // namespace CdR
namespace Ftp {
PORVALI_KEY(Enable, "FTP", "FTP-Enable", "", nullptr);
PORVALI_KEY(SendFiles, "FTP", "SendFiles", "", nullptr);
PORVALI_KEY(SendStatisticsTable, "FTP", "SendStatisticsTable", "", nullptr);
PORVALI_KEY(ZipPassword, "FTP", "ZipPassword", "", nullptr);  // enciphered once read ("z#…")
PORVALI_KEY(FtpUser, "FTP", "FtpUser", "anonymous", nullptr);
PORVALI_KEY(FtpPassWord, "FTP", "FtpPassWord", "", nullptr);  // enciphered once read ("z#…")
PORVALI_KEY(FtpHost, "FTP", "FtpHost", "", trimmedSetting);
PORVALI_KEY(FtpHostDir, "FTP", "FtpHostDir", "/Porvali", nullptr);
PORVALI_KEY(FtpHostLogDir, "FTP", "FtpHostLogDir", "/Log", nullptr);
PORVALI_KEY(BackupSaveCount, "FTP", "BackupSaveCount", "2", nullptr);
PORVALI_KEY(AllowPlainFtp, "FTP", "AllowPlainFtp", "", nullptr);
PORVALI_KEY(FtpCaFile, "FTP", "FtpCaFile", "", trimmedSetting);
PORVALI_KEY(RecvTime, "FTP", "RecvTime", "22:30", trimmedSetting);
PORVALI_KEY(RecvDate, "FTP", "RecvDate", "", trimmedSetting);  // dd.MM.yyyy
PORVALI_KEY(LastRecvTime, "FTP", "LastRecvTime", "", nullptr);
PORVALI_KEY(LastRecvFile, "FTP", "LastRecvFile", "", trimmedSetting);
// The made time in the contents list of the backup restored last (ISO 8601), written by Revivo.
PORVALI_KEY(LastRecvMade, "FTP", "LastRecvMade", "", trimmedSetting);
}  // namespace Ftp

#undef PORVALI_KEY

}  // namespace key

// The sound folder's default: the program folder with its last three
// characters replaced by "Wav".
QString defaultSoundFolder(const QString &programDir);

}  // namespace porvali
