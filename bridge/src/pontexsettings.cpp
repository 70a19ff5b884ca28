/*
 * Builds the bridge's settings once from the ini store and the program's arguments, then derives
 * bus names, delays and paths from them. PontexSettings::read() takes one key after another, with
 * helpers for the server number and the sensor list. The const methods work from the stored fields
 * on each call, so a field changed after reading shows in their results. findSensor() returns a
 * pointer into the sensor list, valid only while that list stays unchanged.
 */
#include "pontexsettings.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "ini.h"
#include "serverlog.h"
#include "settingkeys.h"

namespace porvali {

namespace {

const QString kPontex = QStringLiteral("Pontex");

// Later sources win: the Pontex key, then PoSrv when the first is empty or "*", then the last
// /SRVNO= argument with a value. Each is cut to three characters, so "/srvno=1234" gives "123".
QString serverNumber(const IniStore &ini, const QStringList &args) {
  QString no = ini.read(key::Pontex::Pontex).left(3);
  if (no == QLatin1String("*")) no.clear();
  if (no.isEmpty()) no = ini.read(key::Defaults::PoSrv).left(3);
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
    const QString value = ini.read(key::Kinex::Sensor.arg(i));
    if (value.isEmpty()) break;
    const QStringList parts = value.split(',');
    if (parts.size() < 5) continue;
    // The parts "1G" and "PIR1" make the key "1G_PIR1", the form findSensor() compares. A comma
    // inside the text ends it there, since later parts are not read.
    sensors.append({(parts[0] + '_' + parts[1]).left(15), parts[2], parts[3].left(5), parts[4].left(50)});
  }
  return sensors;
}

}  // namespace

PontexSettings PontexSettings::read(const IniStore &ini, const QString &home, const QStringList &args) {
  PontexSettings s;
  s.serverNo = serverNumber(ini, args);
  s.serial = SerialLineSettings::read(ini, kPontex);
  s.masterTessera = ini.read(key::Pontex::MasterTessera);
  s.localTessera = ini.read(key::Pontex::LocalTessera);
  s.masterSndTessera = ini.read(key::Pontex::MasterSndTessera);
  s.logDir = ServerLogFolder(ini, home);
  s.cardNumbers = CardNumberSettings::read(ini);
  s.lcdTime = ini.read(key::Defaults::LcdTime).left(5);
  // A negative interval is refused by the timer, which then never fires: the display would stall.
  s.lcdTimeDelay = std::max(0, ini.readNumber(key::Defaults::LcdTimeDelay));
  s.printerNode = ini.read(key::Defaults::PrinterNode);
  s.digito = ini.read(key::Defaults::Digito);
  s.kinexSrv = ini.read(key::Kinex::KinexSrv);
  s.sensors = readSensors(ini);

  s.busUse = ini.readYes(key::MessageSrv::Use);
  s.commandSenders = CommandSenders::read(ini);
  s.busAddress = ini.read(key::MessageSrv::ServerAddress);
  s.busPort = quint16(ini.readNumber(key::MessageSrv::ServerPort));
  s.pingTime = ini.readNumber(key::MessageSrv::PingTime);
  return s;
}

int PontexSettings::firstLcdPageDelayMs(int code) const {
  if (code < 1 || code == 16) return lcdTimeDelay;
  return code == 21 ? 1000 : 3000;
}

QString PontexSettings::masterReceivers() const {
  const QString master = QStringLiteral("Tessera") + masterTessera;
  return localTessera.isEmpty() ? master : master + '&' + QStringLiteral("Tessera") + localTessera;
}

QString PontexSettings::recheckServer() const {
  return masterSndTessera.isEmpty() ? QString() : QStringLiteral("Tessera") + masterSndTessera;
}

// LcdTime "15" gives 14000 ms and "2" gives 1000; "0" would give -1000, so it is raised to 0.
int PontexSettings::lcdIntervalMs() const { return std::max(0, toIntOr(lcdTime, 15) * 1000 - 1000); }

QString PontexSettings::logFile(const QString &name) const { return QDir(logDir).filePath(name); }

const PontexSensor *PontexSettings::findSensor(const QString &key) const {
  for (const PontexSensor &s : sensors)
    if (s.key == key) return &s;
  return nullptr;
}

}  // namespace porvali
