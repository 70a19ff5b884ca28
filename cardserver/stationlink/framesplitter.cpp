#include "framesplitter.h"

#include <QIODevice>

#include "stationframe.h"

namespace porvali {

QStringList StationFrameSplitter::feed(const QByteArray &bytes) {
  QStringList frames;
  overflowed_ = 0;
  for (const char c : bytes) {
    const quint8 b = quint8(c);
    if (b <= 30 || b >= 128) continue;
    if (buffer_.size() >= kBufferMax) makeRoom();
    buffer_.append(c);
    if (c == '&') {
      frames << stationText(buffer_);
      buffer_.clear();
    }
  }
  return frames;
}

// A full buffer without "&" is noise or a broken frame. Keep what may be the
// start of the next frame (from the last "%" on) so that noise never swallows
// a good frame that follows it; otherwise start afresh.
void StationFrameSplitter::makeRoom() {
  const int lastStart = buffer_.lastIndexOf('%');
  const int keepFrom = lastStart > 0 ? lastStart : buffer_.size();
  overflowed_ += keepFrom;
  buffer_.remove(0, keepFrom);
}

SerialCardReceiver::SerialCardReceiver(QIODevice *port, QObject *parent) : QObject(parent), port_(port) {
  connect(port_, &QIODevice::readyRead, this, &SerialCardReceiver::onReadyRead);
}

void SerialCardReceiver::onReadyRead() {
  const QStringList frames = splitter_.feed(port_->readAll());
  if (splitter_.overflowed() > 0) emit logLine(ReceiveOverflowLogLine(splitter_.overflowed()));
  if (!frames.isEmpty()) emit framesReceived(frames);
}

QString ReceiveOverflowLogLine(int bytes) {
  return QStringLiteral("VIRHE : Vastaanottopuskuri täynnä, hylättiin %1 merkkiä").arg(bytes);
}

}  // namespace porvali
