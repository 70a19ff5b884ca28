#include "tesserasettings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "ini.h"
#include "serverlog.h"
#include "settingkeys.h"

namespace porvali {

namespace {

QString serverNumber(const IniStore &ini, const QStringList &args) {
  QString no = ini.read(key::Defaults::Tessera).left(5);
  if (no == QLatin1String("*")) no.clear();
  if (no.isEmpty()) no = ini.read(key::Defaults::PoSrv).left(5);
  for (const QString &a : args) {
    if (!a.contains(QLatin1String("/SRVNO="), Qt::CaseInsensitive)) continue;
    const QString value = a.mid(7).trimmed();
    if (!value.isEmpty()) no = value.left(5);
  }
  return no;
}

QList<KinexSensor> readSensors(const IniStore &ini) {
  QList<KinexSensor> sensors;
  for (int i = 1;; ++i) {
    const QString value = ini.read(key::Kinex::Sensor.arg(i));
    if (value.isEmpty()) break;
    const QStringList parts = value.split(',');
    if (parts.size() < 5) continue;  // skipped, the reading goes on
    sensors.append({(parts[0] + '_' + parts[1]).left(15), parts[2], parts[3].left(5), parts[4].left(50)});
  }
  return sensors;
}

}  // namespace

TesseraSettings TesseraSettings::read(const IniStore &ini, const QStringList &args, const QString &home) {
  TesseraSettings s;
  s.serverNo = serverNumber(ini, args);
  s.localDatabase = db::DbSettings::localInUse(ini);
  s.database = db::DbSettings::fromIni(ini, home, s.localDatabase);
  s.logDir = ServerLogFolder(ini, home);

  s.serialSection = QStringLiteral("Tessera") + s.serverNo;
  if (!ini.contains(key::SerialLine::RS485.arg(s.serialSection))) s.serialSection = QStringLiteral("RS232C");
  s.rs485 = ini.readYes(key::SerialLine::RS485.arg(s.serialSection));
  s.serial = SerialLineSettings::read(ini, s.serialSection);

  s.cardNumbers = CardNumberSettings::read(ini);
  const QString lastCardId = ini.read(key::Defaults::LastCardID);
  if (!lastCardId.isEmpty()) s.lastCardKey = (QStringLiteral("LCard") + lastCardId).left(10);
  s.lcdTime = ini.read(key::Defaults::LcdTime).left(5);
  // A negative interval is refused by the timer, which then never fires: the display would stall.
  s.lcdTimeDelay = std::max(0, ini.readNumber(key::Defaults::LcdTimeDelay));
  s.lcdDisplaySaldo = ini.readYes(key::Defaults::LcdDisplaySaldo);
  s.cashRel = ini.read(key::Defaults::CashRel).left(1);
  s.cashRelTime = ini.read(key::Defaults::CashRelTime).left(3);
  s.cashNode = ini.read(key::Defaults::CashNode).left(5);
  s.printerNode = ini.read(key::Defaults::PrinterNode);
  s.maxReservations = ini.readNumber(key::Defaults::MaxReservations);
  s.maxTimeForward = ini.readNumber(key::Defaults::MaxTimeForward);
  s.digito = ini.read(key::Defaults::Digito);
  s.companyName = ini.read(key::Defaults::CompanyName).left(255);

  s.soundCard = ini.readYes(key::Sound::SoundCard);
  const QString soundDir = ini.read(key::Sound::SoundDir);
  s.soundDir = existingFolder(soundDir.isEmpty() ? defaultSoundFolder(QDir(home).absolutePath()) : soundDir);
  s.internetSaveData = ini.readYes(key::Internet::SaveData);

  s.busUse = ini.readYes(key::MessageSrv::Use);
  s.commandSenders = CommandSenders::read(ini);
  s.busAddress = ini.read(key::MessageSrv::ServerAddress);
  s.busPort = quint16(ini.readNumber(key::MessageSrv::ServerPort));
  s.pingTime = ini.readNumber(key::MessageSrv::PingTime);
  s.kinexSrv = ini.read(key::Kinex::KinexSrv);
  s.sensors = readSensors(ini);
  s.webNumber = ini.read(key::Web::Number).left(5);
  return s;
}

QString TesseraSettings::webBusName() const {
  if (webNumber.isEmpty() || webNumber == QLatin1String("-")) return {};
  return QStringLiteral("Portivo") + webNumber;
}

// The window indexes its four icons with the result, so it must stay within 0..3: "03" gives 2,
// "05" gives 0.
int TesseraSettings::trayImage() const {
  bool ok = false;
  int n = serverNo.toInt(&ok);
  const int image = (ok ? n : 1) - 1;
  return image >= 0 && image <= 3 ? image : 0;
}

QString TesseraSettings::caption() const {
  const int image = trayImage();
  return QStringLiteral("TesseraServeri") + (image >= 1 && image <= 3 ? serverNo : QString());
}

// "15" gives 14000; "0" would give -1000 and is raised to 0. read() keeps at most five characters,
// so the product fits an int.
int TesseraSettings::lcdIntervalMs() const { return std::max(0, toIntOr(lcdTime, 15) * 1000 - 1000); }

QString TesseraSettings::logFile(const QString &name) const { return QDir(logDir).filePath(name); }

}  // namespace porvali
