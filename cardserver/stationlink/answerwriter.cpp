/*
 * Sends answer frames to a sub-station by one of two ways. SendStationAnswer() builds the frame,
 * then either hands it to the bus callback for the program that forwarded the event, or passes it
 * to WriteFrame(), which puts it on the serial line byte by byte while the port has room, flushes
 * and logs it. CrdSender() makes such a callback from a bus client.
 */
#include "answerwriter.h"

#include <QSerialPort>

#include "busmessage.h"
#include "msgclient.h"
#include "stationframe.h"

namespace porvali {

bool SerialStationPort::hasRoom() { return port_ && port_->isOpen() && port_->bytesToWrite() < capacity_; }

void SerialStationPort::putByte(char byte) { port_->write(&byte, 1); }

void SerialStationPort::flush() {
  if (port_ && port_->isOpen()) port_->flush();
}

int WriteWhileRoom(StationPort *port, const QByteArray &bytes) {
  if (!port) return 0;
  int written = 0;
  for (const char b : bytes) {
    if (!port->hasRoom()) continue;
    port->putByte(b);
    ++written;
  }
  return written;
}

QString StationAnswerSender::SendStationAnswer(const QString &from, const QString &to, const QString &kind, int code,
                                               const QString &busDestination, const QString &origin, const QString &body,
                                               const QString &type, const QString &sequence) {
  const QString destination = busDestination.left(16);
  const QString frame = BuildStationFrame(to.left(2), from.left(2), sequence.left(1), type.left(1), body);
  if (!origin.left(5).isEmpty() && !destination.isEmpty() && destination != QLatin1String("-")) {
    if (bus_) {
      QString masked = frame;
      // The bus data separates its fields with "^", so one inside the frame would shift the kind
      // and the code that follow it. The check digits were computed before this step, and the
      // caller gets the unmasked frame.
      masked.replace('^', '<');
      bus_(destination, masked + '^' + kind.left(5) + '^' + QString::number(code));
    }
    return frame;
  }
  WriteFrame(frame);
  return frame;
}

void StationAnswerSender::WriteFrame(const QString &frame) {
  WriteWhileRoom(port_, stationBytes(frame));
  // The answer goes on the line before the work that follows it.
  if (port_) port_->flush();
  if (log_) log_(QStringLiteral("Vastaus=") + frame);
}

StationAnswerSender::BusSend CrdSender(TMsgClient &client) {
  return [&client](const QString &receiver, const QString &data) {
    client.Send(
        BuildMessage(QStringLiteral("Crd"), receiver, client.busName(), QStringLiteral("-"), QStringLiteral("0"), data));
  };
}

}  // namespace porvali
