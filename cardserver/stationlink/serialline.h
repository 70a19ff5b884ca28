#pragma once
// Settings of a sub-station serial line and opening it.
#include <QSerialPort>
#include <QString>

namespace porvali {

class IniStore;

struct SerialLineSettings {
  QString commPort = QStringLiteral("2");  // a port number or a device path
  int baud = 9600;
  int dataBits = 8;
  int stopBits = 1;
  QSerialPort::Parity parity = QSerialPort::NoParity;

  // CommPort, Baud, DataBits, StopBits and Parity of one section; values that
  // are not numbers (or not line settings) keep their defaults.
  static SerialLineSettings read(const IniStore &ini, const QString &section);

  // Port number N is COM N on Windows and /dev/ttyS<N-1> here; a value holding
  // "/" is a device path used as it is.
  QString portName() const;
  QString parityName() const;  // "None", "Odd", "Even", "Mark", "Space"
  // Status text: "Com" + port + "," + baud + "," + parity + "," + data bits + "," + stop bits.
  QString statusText() const;

  // Sets the name and line settings and opens the port for reading and writing.
  bool open(QSerialPort &port) const;
};

}  // namespace porvali
