#pragma once
// Answers, LCD pages, printer lines and relay commands to the sub-stations:
// built as frames and written to the serial line, or returned over the bus to
// the program that forwarded the card event.
#include <QByteArray>
#include <QString>
#include <functional>

class QSerialPort;

namespace porvali {

class TMsgClient;

// The serial port as the writer sees it: a byte goes out only while the port
// reports free output space.
class StationPort {
 public:
  virtual ~StationPort() = default;
  virtual bool hasRoom() = 0;
  virtual void putByte(char byte) = 0;
  // Hands what was put to the device now rather than when the program next waits.
  virtual void flush() {}
};

// QSerialPort keeps an unbounded output queue; room is an open port whose
// queue holds fewer than `capacity` bytes not yet written to the device.
class SerialStationPort : public StationPort {
 public:
  explicit SerialStationPort(QSerialPort *port, qint64 capacity = 4096) : port_(port), capacity_(capacity) {}
  bool hasRoom() override;
  void putByte(char byte) override;
  void flush() override;

 private:
  QSerialPort *port_;
  qint64 capacity_;
};

// Writes each byte for which the port reports room; a byte without room is
// dropped. Returns how many bytes went out (0 without a port).
int WriteWhileRoom(StationPort *port, const QByteArray &bytes);

class StationAnswerSender {
 public:
  // Sends one "Crd" message with the given data to the receiver.
  using BusSend = std::function<void(const QString &receiver, const QString &data)>;
  using LogLine = std::function<void(const QString &line)>;

  StationAnswerSender(StationPort *port, BusSend bus, LogLine log)
      : port_(port), bus_(std::move(bus)), log_(std::move(log)) {}

  // Builds the frame and sends it; returns the frame as built. With an origin
  // and a bus destination other than "-" it goes back over the bus (every "^"
  // of the frame as "<", data frame^kind^code); otherwise to the serial line,
  // logged as "Vastaus=" + frame.
  QString SendStationAnswer(const QString &from, const QString &to, const QString &kind, int code,
                            const QString &busDestination, const QString &origin, const QString &body, const QString &type,
                            const QString &sequence);

  // Writes a frame that is already built (the bridge's answers from the card
  // server) to the serial line and logs it.
  void WriteFrame(const QString &frame);

  void setPort(StationPort *port) { port_ = port; }

 private:
  StationPort *port_;
  BusSend bus_;
  LogLine log_;
};

// A BusSend over a bus client: "Crd" from the client's own name, via "-", flag "0".
StationAnswerSender::BusSend CrdSender(TMsgClient &client);

}  // namespace porvali
