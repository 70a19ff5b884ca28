#include "pontexsettings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "ini.h"

namespace porvali {

namespace {

const QString kPontex = QStringLiteral("Pontex");
const QString kDefaults = QStringLiteral("Defaults");

QString serverNumber(const IniStore &ini, const QStringList &args) {
  QString no = ini.readString(kPontex, QStringLiteral("Pontex")).left(3);
  if (no == QLatin1String("*")) no.clear();
  if (no.isEmpty()) no = ini.readString(kDefaults, QStringLiteral("PoSrv")).left(3);
  for (const QString &a : args) {
    const int at = a.indexOf(QLatin1String("/SRVNO="), 0, Qt::CaseInsensitive);
    if (at < 0) continue;
    const QString value = a.mid(at + 7).trimmed();
    if (!value.isEmpty()) no = value.left(3);
  }
  return no;
}

// Sensor_1, Sensor_2, ... until the first missing or empty key; a value with
// fewer than five comma-separated parts is skipped and the reading goes on.
QList<PontexSensor> readSensors(const IniStore &ini) {
  QList<PontexSensor> sensors;
  for (int i = 1;; ++i) {
    const QString value = ini.readString(QStringLiteral("Kinex_Sensors"), QStringLiteral("Sensor_%1").arg(i));
    if (value.isEmpty()) break;
    const QStringList parts = value.split(',');
    if (parts.size() < 5) continue;
    sensors.append({(parts[0] + '_' + parts[1]).left(15), parts[2], parts[3].left(5), parts[4].left(50)});
  }
  return sensors;
}

QString existingFolder(const QString &dir) {
  return !dir.isEmpty() && QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

}  // namespace

PontexSettings PontexSettings::read(const IniStore &ini, const QString &home, const QStringList &args) {
  PontexSettings s;
  s.serverNo = serverNumber(ini, args);
  s.serial = SerialLineSettings::read(ini, kPontex);
  s.masterTessera = ini.readString(kPontex, QStringLiteral("MasterTessera"));
  s.localTessera = ini.readString(kPontex, QStringLiteral("LocalTessera"));
  s.masterSndTessera = ini.readString(kPontex, QStringLiteral("MasterSndTessera"));
  s.logDir = existingFolder(ini.readString(QStringLiteral("Directory"), QStringLiteral("Log")));
  if (s.logDir.isEmpty()) s.logDir = home;
  s.cardNumbers = CardNumberSettings::read(ini);
  s.lcdTime = ini.readString(kDefaults, QStringLiteral("LcdTime"), s.lcdTime).left(5);
  // A negative interval is refused by the timer, which then never fires: the display would stall.
  s.lcdTimeDelay = std::max(0, ini.readInt(kDefaults, QStringLiteral("LcdTimeDelay"), s.lcdTimeDelay));
  s.printerNode = ini.readString(kDefaults, QStringLiteral("PrinterNode"));
  s.digito = ini.readString(kDefaults, QStringLiteral("Digito"), s.digito);
  s.kinexSrv = ini.readString(QStringLiteral("Kinex"), QStringLiteral("KinexSrv"), s.kinexSrv);
  s.sensors = readSensors(ini);

  const QString bus = QStringLiteral("MessageSrv");
  s.busUse = ini.readBool(bus, QStringLiteral("Use"));
  s.commandSenders = CommandSenders::read(ini);
  s.cardSenders = ReadCardSenders(ini, s.digitoName());
  s.busAddress = ini.readString(bus, QStringLiteral("ServerAddress"), s.busAddress);
  s.busPort = quint16(ini.readInt(bus, QStringLiteral("ServerPort"), s.busPort));
  s.pingTime = ini.readInt(bus, QStringLiteral("PingTime"), s.pingTime);
  return s;
}

QString PontexSettings::masterReceivers() const {
  const QString master = QStringLiteral("Tessera") + masterTessera;
  return localTessera.isEmpty() ? master : master + '&' + QStringLiteral("Tessera") + localTessera;
}

QString PontexSettings::recheckServer() const {
  return masterSndTessera.isEmpty() ? QString() : QStringLiteral("Tessera") + masterSndTessera;
}

int PontexSettings::lcdIntervalMs() const { return std::max(0, toIntOr(lcdTime, 15) * 1000 - 1000); }

QString PontexSettings::logFile(const QString &name) const { return QDir(logDir).filePath(name); }

const PontexSensor *PontexSettings::findSensor(const QString &key) const {
  for (const PontexSensor &s : sensors)
    if (s.key == key) return &s;
  return nullptr;
}

}  // namespace porvali
