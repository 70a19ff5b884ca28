#pragma once
// Settings of a sub-station serial line and opening it.
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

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
  // For --check-config: whether the device exists and opens (it is closed
  // again); `detail` says what was found.
  bool probe(QString *detail) const;
};

// Keeps a sub-station line open: a line that cannot be opened at start, or
// fails later (an error of the port, a device that disappears), is logged
// once, closed, and tried again every few seconds until it opens; its return
// is logged too. The server goes on serving the bus meanwhile.
class SerialLineKeeper : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRetryMs = 3000;

  SerialLineKeeper(QSerialPort &port, const SerialLineSettings &settings, QObject *parent = nullptr);
  void start();  // opens the line now, or starts retrying
  void stop();   // closes the line and stops retrying
  void setRetryInterval(int ms) { retry_.setInterval(ms); }
  bool isOpen() const { return port_.isOpen(); }

 signals:
  void failed(const QString &line);    // for the error log: the line is lost or does not open
  void restored(const QString &line);  // the line is open again after a failure

 private:
  void tryOpen();
  void onError(QSerialPort::SerialPortError error);
  void lose(const QString &what, const QString &why);

  QSerialPort &port_;
  SerialLineSettings settings_;
  QTimer retry_;
  bool down_ = false;  // a failure has been logged and the return is not yet
};

}  // namespace porvali
