/*
 * Fills an AdminSettings value from the ini store in one pass, section by section. Folder settings
 * get a closing slash here, so a file name can be joined to them directly. The log folder has to
 * be read before the two mailing files, because their default names are built on it. The bank
 * input files are left out of the value and read again at each call, so a change made while the
 * program runs is seen.
 */
#include "settings.h"

#include <QDir>
#include <QFileInfo>

#include "ini.h"
#include "settingkeys.h"

namespace porvali {
namespace {

// A present value that is not a number reads as 0 for this key only.
int readCardReDrawTime(const IniStore &ini) {
  // A blank value gives -1, which is also the member's own default, so a blank key looks the same
  // as a setting that was never filled.
  const QString v = ini.read(key::Defaults::CardReDrawTime);
  return v.trimmed().isEmpty() ? -1 : toIntOr(v, 0);
}

// The admin program's folders end with "/".
QString withSlash(const QString &dir) {
  // An empty folder must stay empty: with a slash added it would become "/", the root of the file
  // system.
  return dir.isEmpty() || dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// A mailing file: as written, or the table's name in the log folder.
QString mailingFile(const IniStore &ini, const SettingKey &k, const QString &logDir) {
  // The folder already ends with a slash or is empty, so no separator is added. With an empty log
  // folder the result is the bare file name.
  return ini.isSet(k) ? ini.read(k) : logDir + k.fallback;
}

}  // namespace

QString normalisedFolder(const QString &value) { return withSlash(existingFolder(value)); }

AdminSettings AdminSettings::read(const IniStore &ini, const QString &programDir) {
  using namespace key;
  AdminSettings s;
  s.user = ini.read(DataBase::User).left(30);
  s.login = ini.readYes(DataBase::Login);
  s.logDir = withSlash(ini.read(Directory::Log));
  s.terapoDir = withSlash(ini.read(Directory::Terapo));
  s.terapoConversion = ini.readYes(Terapo::Conversion);

  s.language = ini.read(Defaults::Language).left(20);
  s.lastCardId = ini.read(Defaults::LastCardID);
  s.lastCardDisplayTime = ini.readNumber(Defaults::LastCardDisplayTime);
  s.cardChanges = ini.readYes(Defaults::CardChanges);
  s.cardPrice = ini.readYes(Defaults::CardPrice);
  s.customerGroup = ini.readNumber(Defaults::CustomerGroup);
  s.place = ini.readNumber(Defaults::Place);
  s.cardType = ini.readNumber(Defaults::CardType);
  s.timeGroup = ini.readNumber(Defaults::TimeGroup);
  s.cardReDrawTime = readCardReDrawTime(ini);
  s.pageLength = ini.readNumber(Defaults::PageLength);
  s.gridMaxCount = ini.readNumber(Defaults::GridMaxCount);
  s.maxContactRows = ini.readNumber(Defaults::MaxContactRows);
  s.alvCode = ini.readNumber(Defaults::AlvCode);
  s.customerExpandAll = ini.readYes(Defaults::CustomerExpandAll);
  s.generateCards = ini.readYes(Defaults::GenerateCards);
  s.usePinCode = ini.readYes(Defaults::UsePinCode);
  s.useErrorLog = ini.readYes(Defaults::UseErrorLog);
  s.cashCustomerName = ini.read(Defaults::CashCustomerName);
  s.printerNode = ini.read(Defaults::PrinterNode);
  s.printerNodeVia = ini.read(Defaults::PrinterNodeVia);
  s.maxReservations = ini.readNumber(Defaults::MaxReservations);
  s.maxTimeForward = ini.readNumber(Defaults::MaxTimeForward);

  s.kinexDir = withSlash(ini.read(Kinex::Dir));
  s.kinexFile = ini.read(Kinex::File);
  s.kinexInterval = ini.readNumber(Kinex::Interval);
  s.kinexStretch = ini.readYes(Kinex::Stretch);
  s.kinexCompany = ini.readYes(Kinex::Company);
  s.kinexExternalInfo = ini.readYes(Kinex::ExternalInfo);
  s.maxPictures = ini.readNumber(Kinex::MaxPictures);
  s.picturesPerSeries = ini.readNumber(Kinex::PicturesPerSeries);
  s.timeBetweenPictures = ini.readNumber(Kinex::TimeBetweenPictures);

  s.soundCard = ini.readYes(Sound::SoundCard);
  const QString soundDir = ini.read(Sound::SoundDir);
  // Only an empty setting takes the default below the program folder. A folder that is set but
  // does not exist ends up empty and gets no default.
  s.soundDir = normalisedFolder(soundDir.isEmpty() ? defaultSoundFolder(programDir) : soundDir);

  s.labelFile = mailingFile(ini, Label::File, s.logDir);
  s.eKirjeFile = mailingFile(ini, EKirje::File, s.logDir);
  s.eKirjeFont = ini.readNumber(EKirje::Font);
  s.eKirjeCharacterSet = ini.readNumber(EKirje::CharacterSet);

  s.saveData = ini.readYes(Internet::SaveData);
  s.eMailSend = ini.readYes(Internet::EMailSend);
  s.maxCount = ini.readNumber(Internet::MaxCount);
  s.accountSeries = ini.readNumber(Bank::AccountSeries);
  const QString port = ini.read(SerialLine::CommPort.arg(QStringLiteral("RS232C")));
  const int portNumber = toIntOr(port, 2);
  // A slash marks a device path, kept as written, such as "/dev/ttyS0". Otherwise a number from 1
  // up is stored in plain decimal form, and 0 or less leaves the default "2".
  if (port.contains(QLatin1Char('/'))) s.commPort = port;
  else if (portNumber >= 1) s.commPort = QString::number(portNumber);
  return s;
}

QStringList AdminSettings::bankInputFiles(const IniStore &ini) {
  QStringList files;
  // The number is filled into the key pattern, so entry 0 of the list belongs to InputFile1. An
  // empty value still adds an entry, which keeps the positions fixed.
  for (int i = 1; i <= key::Bank::kInputFiles; ++i) files << ini.read(key::Bank::InputFile.arg(i));
  return files;
}

QString AdminSettings::lastCardParamKey() const {
  // The prefix takes five of the ten characters: id "1234567" gives "LCard12345". A blank id gives
  // "LastCard".
  const QString id = lastCardId.trimmed();
  return id.isEmpty() ? QStringLiteral("LastCard") : (QStringLiteral("LCard") + id).left(10);
}

}  // namespace porvali
