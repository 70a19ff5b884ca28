/*
 * Turns the ini file into one AdminSettings value, section by section, with a default for the keys
 * that have one. Later settings build on earlier ones: the label and letter files default to names
 * inside the log folder, so that folder must be settled first. Folder settings pass through one
 * check that turns a missing folder into an empty string.
 */
#include "settings.h"

#include <QDir>
#include <QFileInfo>

#include "ini.h"

namespace porvali {
namespace {

// A present value that is not a number reads as 0 for this key only.
int readCardReDrawTime(const IniStore &ini) {
  // A missing key and a blank one both give -1, which leaves 0 for a real 0 or a present value
  // that is no number: "abc" gives 0, "15" gives 15.
  if (!ini.contains(QStringLiteral("Defaults"), QStringLiteral("CardReDrawTime"))) return -1;
  const QString v = ini.readString(QStringLiteral("Defaults"), QStringLiteral("CardReDrawTime"));
  return v.trimmed().isEmpty() ? -1 : toIntOr(v, 0);
}

}  // namespace

QString normalisedFolder(const QString &value) {
  // Blank text, a plain file and a missing folder all give an empty string. Otherwise a file name
  // can be joined straight on: an existing "/var/log" becomes "/var/log/", and a folder that
  // already ends in "/" gets no second one.
  if (value.trimmed().isEmpty() || !QFileInfo(value).isDir()) return {};
  QString v = QDir::fromNativeSeparators(value);
  return v.endsWith(QLatin1Char('/')) ? v : v + QLatin1Char('/');
}

AdminSettings AdminSettings::read(const IniStore &ini, const QString &programDir) {
  AdminSettings s;
  const QString db = QStringLiteral("DataBase"), dir = QStringLiteral("Directory"), def = QStringLiteral("Defaults"),
                kin = QStringLiteral("Kinex");
  auto str = [&ini](const QString &sec, const char *key, const QString &fallback = {}) {
    return ini.readString(sec, QString::fromLatin1(key), fallback);
  };
  auto num = [&ini](const QString &sec, const char *key, int fallback) {
    return ini.readInt(sec, QString::fromLatin1(key), fallback);
  };
  auto yes = [&ini](const QString &sec, const char *key) { return ini.readBool(sec, QString::fromLatin1(key)); };

  s.user = str(db, "User").left(30);
  s.login = yes(db, "Login");
  s.logDir = normalisedFolder(str(dir, "Log"));
  s.terapoDir = normalisedFolder(str(dir, "Terapo"));
  s.terapoConversion = yes(QStringLiteral("Terapo"), "Conversion");

  s.language = str(def, "Language", QStringLiteral("FIN")).left(20);
  s.lastCardId = str(def, "LastCardID");
  s.lastCardDisplayTime = num(def, "LastCardDisplayTime", 30);
  s.cardChanges = yes(def, "CardChanges");
  s.cardPrice = yes(def, "CardPrice");
  s.customerGroup = num(def, "CustomerGroup", 0);
  s.place = num(def, "Place", 0);
  s.cardType = num(def, "CardType", 0);
  s.timeGroup = num(def, "TimeGroup", 0);
  s.cardReDrawTime = readCardReDrawTime(ini);
  s.pageLength = num(def, "PageLength", 63);
  s.gridMaxCount = num(def, "GridMaxCount", 20);
  s.maxContactRows = num(def, "MaxContactRows", 100);
  s.alvCode = num(def, "AlvCode", 0);
  s.customerExpandAll = yes(def, "CustomerExpandAll");
  s.generateCards = yes(def, "GenerateCards");
  s.usePinCode = yes(def, "UsePinCode");
  s.useErrorLog = yes(def, "UseErrorLog");
  s.cashCustomerName = str(def, "CashCustomerName", QStringLiteral("Kassa-asiakas"));
  s.printerNode = str(def, "PrinterNode");
  s.printerNodeVia = str(def, "PrinterNodeVia", QStringLiteral("TesseraServeri"));
  s.maxReservations = num(def, "MaxReservations", 1000);
  s.maxTimeForward = num(def, "MaxTimeForward", 1000);

  s.kinexDir = normalisedFolder(str(kin, "Dir"));
  s.kinexFile = str(kin, "File", s.kinexFile);
  s.kinexInterval = num(kin, "Interval", 1200);
  s.kinexStretch = yes(kin, "Stretch");
  s.kinexCompany = yes(kin, "Company");
  s.kinexExternalInfo = yes(kin, "ExternalInfo");
  s.maxPictures = num(kin, "MaxPictures", 100);
  s.picturesPerSeries = num(kin, "PicturesPerSeries", 1);
  s.timeBetweenPictures = num(kin, "TimeBetweenPictures", 700);

  s.soundCard = yes(QStringLiteral("Sound"), "SoundCard");
  // The default is the program folder with its last three characters replaced by "Wav".
  const QString soundDefault = QDir::fromNativeSeparators(programDir).chopped(qMin(3, int(programDir.size()))) +
                               QStringLiteral("Wav");
  // A program folder "C:/Porvali/Bin" gives the default "C:/Porvali/Wav". The default is checked
  // like a typed value, so it too ends up empty when no such folder exists.
  s.soundDir = normalisedFolder(str(QStringLiteral("Sound"), "SoundDir", soundDefault));

  // The log folder ends in "/" or is empty, so a plain join is enough; with no log folder the
  // default is the bare name "Tarra.txt".
  s.labelFile = str(QStringLiteral("Label"), "File", s.logDir + QStringLiteral("Tarra.txt"));
  s.eKirjeFile = str(QStringLiteral("eKirje"), "File", s.logDir + QStringLiteral("eKirje.txt"));
  s.eKirjeFont = num(QStringLiteral("eKirje"), "Font", 0);
  s.eKirjeCharacterSet = num(QStringLiteral("eKirje"), "CharacterSet", 0);

  s.saveData = yes(QStringLiteral("Internet"), "SaveData");
  s.eMailSend = yes(QStringLiteral("Internet"), "eMailSend");
  s.maxCount = num(QStringLiteral("Internet"), "MaxCount", 100);
  s.accountSeries = num(QStringLiteral("Bank"), "AccountSeries", 10);
  for (int i = 0; i < 9; ++i) s.bankInputFiles << QString();
  const QString port = str(QStringLiteral("RS232C"), "CommPort").trimmed();
  const int portNumber = num(QStringLiteral("RS232C"), "CommPort", 2);
  // A value with "/" is kept as a device path, such as "/dev/ttyS0". Otherwise a number of 1 or
  // more is used: "3" gives "3", while "0" leaves the "2" the struct starts with.
  if (port.contains(QLatin1Char('/'))) s.commPort = port;
  else if (portNumber >= 1) s.commPort = QString::number(portNumber);
  return s;
}

QString AdminSettings::lastCardParamKey() const {
  const QString id = lastCardId.trimmed();
  // The key is at most 10 characters and "LCard" takes 5, so only the first five characters of the
  // id count: "1234567" gives "LCard12345".
  return id.isEmpty() ? QStringLiteral("LastCard") : (QStringLiteral("LCard") + id).left(10);
}

}  // namespace porvali
