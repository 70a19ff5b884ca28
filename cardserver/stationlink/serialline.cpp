/*
 * Reads serial line settings from a configuration section, opens a port with them and keeps it
 * open. SerialLineKeeper runs the cycle: start() calls tryOpen(), a failed opening or a lost
 * device starts the retry timer, and the timer calls tryOpen() until the port opens. These steps
 * share the flag down_, so that one outage gives one failed() and, at its end, one restored().
 */
#include "serialline.h"

#include <QFileInfo>

#include "ini.h"
#include "settingkeys.h"

namespace porvali {

SerialLineSettings SerialLineSettings::read(const IniStore &ini, const QString &section) {
  SerialLineSettings s;
  const QString port = ini.read(key::SerialLine::CommPort.arg(section));
  // A path is taken as it stands and a number from 1 up, so "0" leaves the default "2". The number
  // is written out anew because portName() appends it to a prefix or counts one down from it.
  if (port.contains('/')) s.commPort = port;
  else if (toIntOr(port, 0) >= 1) s.commPort = QString::number(toIntOr(port, 0));

  const int baud = ini.readNumber(key::SerialLine::Baud.arg(section));
  if (baud > 0) s.baud = baud;
  const int dataBits = ini.readNumber(key::SerialLine::DataBits.arg(section));
  if (dataBits >= 5 && dataBits <= 8) s.dataBits = dataBits;
  const int stopBits = ini.readNumber(key::SerialLine::StopBits.arg(section));
  if (stopBits == 1 || stopBits == 2) s.stopBits = stopBits;

  const QString parity = ini.read(key::SerialLine::Parity.arg(section)).toUpper();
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

bool SerialLineSettings::probe(QString *detail) const {
  const QString name = portName();
  if (!QFileInfo::exists(name)) {
    *detail = name + QStringLiteral(": laitetta ei ole");
    return false;
  }
  QSerialPort port;
  if (!open(port)) {
    *detail = name + QStringLiteral(": ") + port.errorString();
    return false;
  }
  port.close();
  *detail = name + QStringLiteral(" avautuu");
  return true;
}

SerialLineKeeper::SerialLineKeeper(QSerialPort &port, const SerialLineSettings &settings, QObject *parent)
    : QObject(parent), port_(port), settings_(settings) {
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &SerialLineKeeper::tryOpen);
  connect(&port_, &QSerialPort::errorOccurred, this, &SerialLineKeeper::onError);
}

void SerialLineKeeper::start() {
  // A fresh start counts as a new outage: its first failure is logged even when an earlier one
  // already was.
  down_ = false;
  tryOpen();
}

void SerialLineKeeper::stop() {
  retry_.stop();
  if (port_.isOpen()) port_.close();
}

void SerialLineKeeper::tryOpen() {
  if (port_.isOpen()) return;
  if (!settings_.open(port_)) {
    // The reason of the first failure is logged; the retries are quiet.
    if (!down_) lose(QStringLiteral("Sarjaportin avaus ei onnistu: "), port_.errorString());
    port_.clearError();
    retry_.start();
    return;
  }
  retry_.stop();
  // down_ still tells here whether a failure was logged, so it is cleared last; an ordinary first
  // opening emits nothing.
  if (down_) emit restored(QStringLiteral("Sarjaportti ") + settings_.portName() + QStringLiteral(" on taas auki"));
  down_ = false;
}

void SerialLineKeeper::onError(QSerialPort::SerialPortError error) {
  // Errors while opening are tryOpen()'s; a timeout is no failure of the line.
  if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !port_.isOpen()) return;
  // A read or write error of a device that is still there passes; a device
  // that is gone (USB adapter unplugged, the other end of the line closed) does not.
  if (error != QSerialPort::ResourceError && QFileInfo::exists(settings_.portName())) return;
  // The text is taken first, since closing the port and clearing the error both reset it.
  const QString why = port_.errorString();
  // Closing is what lets the timer's tryOpen() do its work, because that returns at once for an
  // open port.
  port_.close();
  port_.clearError();
  if (!down_) lose(QStringLiteral("Sarjaportti katosi: "), why);
  retry_.start();
}

void SerialLineKeeper::lose(const QString &what, const QString &why) {
  down_ = true;
  // The interval is shown in whole seconds, 3000 ms as 3. A shorter one than a second, which
  // setRetryInterval() allows, shows as 1 rather than 0.
  emit failed(what + settings_.portName() + QStringLiteral(": ") + why + QStringLiteral(" (yritetään uudelleen ") +
              QString::number(qMax(1, retry_.interval() / 1000)) + QStringLiteral(" s välein)"));
}

}  // namespace porvali
