#include "serialline.h"

#include "ini.h"

namespace porvali {

SerialLineSettings SerialLineSettings::read(const IniStore &ini, const QString &section) {
  SerialLineSettings s;
  const QString port = ini.readString(section, QStringLiteral("CommPort")).trimmed();
  if (port.contains('/'))
    s.commPort = port;
  else if (toIntOr(port, 0) >= 1)
    s.commPort = QString::number(toIntOr(port, 0));

  const int baud = ini.readInt(section, QStringLiteral("Baud"), s.baud);
  if (baud > 0) s.baud = baud;
  const int dataBits = ini.readInt(section, QStringLiteral("DataBits"), s.dataBits);
  if (dataBits >= 5 && dataBits <= 8) s.dataBits = dataBits;
  const int stopBits = ini.readInt(section, QStringLiteral("StopBits"), s.stopBits);
  if (stopBits == 1 || stopBits == 2) s.stopBits = stopBits;

  const QString parity = ini.readString(section, QStringLiteral("Parity")).trimmed().toUpper();
  if (parity == QLatin1String("ODD")) s.parity = QSerialPort::OddParity;
  else if (parity == QLatin1String("EVEN")) s.parity = QSerialPort::EvenParity;
  else if (parity == QLatin1String("MARK")) s.parity = QSerialPort::MarkParity;
  else if (parity == QLatin1String("SPACE")) s.parity = QSerialPort::SpaceParity;
  return s;
}

QString SerialLineSettings::portName() const {
  if (commPort.contains('/')) return commPort;
#ifdef Q_OS_WIN
  return QStringLiteral("COM") + commPort;
#else
  return QStringLiteral("/dev/ttyS") + QString::number(commPort.toInt() - 1);
#endif
}

QString SerialLineSettings::parityName() const {
  switch (parity) {
    case QSerialPort::OddParity: return QStringLiteral("Odd");
    case QSerialPort::EvenParity: return QStringLiteral("Even");
    case QSerialPort::MarkParity: return QStringLiteral("Mark");
    case QSerialPort::SpaceParity: return QStringLiteral("Space");
    default: return QStringLiteral("None");
  }
}

QString SerialLineSettings::statusText() const {
  return QStringLiteral("Com%1,%2,%3,%4,%5").arg(commPort).arg(baud).arg(parityName()).arg(dataBits).arg(stopBits);
}

bool SerialLineSettings::open(QSerialPort &port) const {
  port.setPortName(portName());
  if (!port.open(QIODevice::ReadWrite)) return false;
  port.setBaudRate(baud);
  port.setDataBits(QSerialPort::DataBits(dataBits));
  port.setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
  port.setParity(parity);
  port.setFlowControl(QSerialPort::NoFlowControl);
  return true;
}

}  // namespace porvali
