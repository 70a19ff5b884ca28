#pragma once
// The administration program's settings, read once at start from Porvali.ini.
#include <QString>
#include <QStringList>

namespace porvali {

class IniStore;

struct AdminSettings {
  // [DataBase]
  QString user;  // id of the last logged-in user (30)
  bool login = false;
  // [Directory]: folders end with "/" and are empty when the folder is missing.
  QString logDir;
  QString terapoDir;
  // [Terapo]
  bool terapoConversion = false;
  // [Defaults]
  QString language = QStringLiteral("FIN");
  QString lastCardId;
  int lastCardDisplayTime = 30;
  bool cardChanges = false, cardPrice = false;
  int customerGroup = 0, place = 0, cardType = 0, timeGroup = 0;
  int cardReDrawTime = -1;
  int pageLength = 63, gridMaxCount = 20, maxContactRows = 100, alvCode = 0;
  bool customerExpandAll = false, generateCards = false, usePinCode = false, useErrorLog = false;
  QString cashCustomerName = QStringLiteral("Kassa-asiakas");
  QString printerNode;
  QString printerNodeVia = QStringLiteral("TesseraServeri");
  int maxReservations = 1000, maxTimeForward = 1000;
  // [Kinex]
  QString kinexDir;
  QString kinexFile = QStringLiteral("C:\\Mirowin\\Kinex\\Kin01");
  int kinexInterval = 1200;
  bool kinexStretch = false, kinexCompany = false, kinexExternalInfo = false;
  int maxPictures = 100, picturesPerSeries = 1, timeBetweenPictures = 700;
  // [Sound]
  bool soundCard = false;
  QString soundDir;
  // [Label], [eKirje]
  QString labelFile;
  QString eKirjeFile;
  int eKirjeFont = 0, eKirjeCharacterSet = 0;
  // [Internet]
  bool saveData = false, eMailSend = false;
  int maxCount = 100;
  // [Bank]
  int accountSeries = 10;
  // [RS232C]
  QString commPort = QStringLiteral("2");  // a port number, or a device path (holds "/") as it is

  // `programDir` is the folder of the program file (the sound folder's default).
  static AdminSettings read(const IniStore &ini, const QString &programDir);
  // [Bank] InputFile1..9 as the file stands now (the parameter window writes them).
  static QStringList bankInputFiles(const IniStore &ini);
  // The PARAM key of the last swiped card: "LCard" + id (cut to 10) or "LastCard".
  QString lastCardParamKey() const;
};

// A folder setting: empty when the folder does not exist, else with a trailing "/".
QString normalisedFolder(const QString &value);

}  // namespace porvali
