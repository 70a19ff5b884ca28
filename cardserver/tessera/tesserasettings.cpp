#include "tesserasettings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "ini.h"

namespace porvali {

namespace {

const QString kDefaults = QStringLiteral("Defaults");

QString serverNumber(const IniStore &ini, const QStringList &args) {
  QString no = ini.readString(kDefaults, QStringLiteral("Tessera")).left(5);
  if (no == QLatin1String("*")) no.clear();
  if (no.isEmpty()) no = ini.readString(kDefaults, QStringLiteral("PoSrv")).left(5);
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
    const QString value = ini.readString(QStringLiteral("Kinex_Sensors"), QStringLiteral("Sensor_%1").arg(i));
    if (value.isEmpty()) break;
    const QStringList parts = value.split(',');
    if (parts.size() < 5) continue;  // skipped, the reading goes on
    sensors.append({(parts[0] + '_' + parts[1]).left(15), parts[2], parts[3].left(5), parts[4].left(50)});
  }
  return sensors;
}

QString existingFolder(const QString &dir) {
  return !dir.isEmpty() && QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

}  // namespace

TesseraSettings TesseraSettings::read(const IniStore &ini, const QStringList &args, const QString &home) {
  TesseraSettings s;
  s.serverNo = serverNumber(ini, args);
  s.localDatabase = db::DbSettings::localInUse(ini);
  s.database = db::DbSettings::fromIni(ini, home, s.localDatabase);
  s.logDir = existingFolder(ini.readString(QStringLiteral("Directory"), QStringLiteral("Log")));
  if (s.logDir.isEmpty()) s.logDir = home;

  s.serialSection = QStringLiteral("Tessera") + s.serverNo;
  if (!ini.contains(s.serialSection, QStringLiteral("RS485"))) s.serialSection = QStringLiteral("RS232C");
  s.rs485 = ini.readBool(s.serialSection, QStringLiteral("RS485"));
  s.serial = SerialLineSettings::read(ini, s.serialSection);

  s.cardNumbers = CardNumberSettings::read(ini);
  const QString lastCardId = ini.readString(kDefaults, QStringLiteral("LastCardID"));
  if (!lastCardId.isEmpty()) s.lastCardKey = (QStringLiteral("LCard") + lastCardId).left(10);
  s.lcdTime = ini.readString(kDefaults, QStringLiteral("LcdTime"), s.lcdTime).left(5);
  // A negative interval is refused by the timer, which then never fires: the display would stall.
  s.lcdTimeDelay = std::max(0, ini.readInt(kDefaults, QStringLiteral("LcdTimeDelay"), s.lcdTimeDelay));
  s.lcdDisplaySaldo = ini.readBool(kDefaults, QStringLiteral("LcdDisplaySaldo"));
  s.cashRel = ini.readString(kDefaults, QStringLiteral("CashRel"), s.cashRel).left(1);
  s.cashRelTime = ini.readString(kDefaults, QStringLiteral("CashRelTime"), s.cashRelTime).left(3);
  s.cashNode = ini.readString(kDefaults, QStringLiteral("CashNode"), s.cashNode).left(5);
  s.printerNode = ini.readString(kDefaults, QStringLiteral("PrinterNode"));
  s.maxReservations = ini.readInt(kDefaults, QStringLiteral("MaxReservations"), s.maxReservations);
  s.maxTimeForward = ini.readInt(kDefaults, QStringLiteral("MaxTimeForward"), s.maxTimeForward);
  s.digito = ini.readString(kDefaults, QStringLiteral("Digito"), s.digito);
  s.companyName = ini.readString(kDefaults, QStringLiteral("CompanyName")).left(255);

  s.soundCard = ini.readBool(QStringLiteral("Sound"), QStringLiteral("SoundCard"));
  const QString homeDir = QDir(home).absolutePath();
  s.soundDir = existingFolder(ini.readString(QStringLiteral("Sound"), QStringLiteral("SoundDir"),
                                             homeDir.left(homeDir.size() - 3) + QStringLiteral("Wav")));
  s.internetSaveData = ini.readBool(QStringLiteral("Internet"), QStringLiteral("SaveData"));

  const QString bus = QStringLiteral("MessageSrv");
  s.busUse = ini.readBool(bus, QStringLiteral("Use"));
  s.commandSenders = CommandSenders::read(ini);
  s.cardSenders = ReadCardSenders(ini, QStringLiteral("Digito") + s.digito);
  s.busAddress = ini.readString(bus, QStringLiteral("ServerAddress"), s.busAddress);
  s.busPort = quint16(ini.readInt(bus, QStringLiteral("ServerPort"), s.busPort));
  s.pingTime = ini.readInt(bus, QStringLiteral("PingTime"), s.pingTime);
  s.kinexSrv = ini.readString(QStringLiteral("Kinex"), QStringLiteral("KinexSrv"), s.kinexSrv);
  s.sensors = readSensors(ini);
  s.webNumber = ini.readString(QStringLiteral("Web"), QStringLiteral("Number"), s.webNumber).trimmed().left(5);
  return s;
}

QString TesseraSettings::webBusName() const {
  if (webNumber.isEmpty() || webNumber == QLatin1String("-")) return {};
  return QStringLiteral("Portivo") + webNumber;
}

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

int TesseraSettings::lcdIntervalMs() const { return std::max(0, toIntOr(lcdTime, 15) * 1000 - 1000); }

QString TesseraSettings::logFile(const QString &name) const { return QDir(logDir).filePath(name); }

}  // namespace porvali
