#pragma once
// Serial reception of the sub-station line: bytes become card-queue entries.
#include <QByteArray>
#include <QObject>
#include <QStringList>

class QIODevice;

namespace porvali {

// Keeps the receive buffer: bytes 0..30 and 128..255 are dropped, every other
// byte is kept, and "&" ends a frame (the "&" stays in it). What follows the
// last "&" waits for the next batch.
class StationFrameSplitter {
 public:
  static constexpr int kBufferMax = 255;

  // The frames completed by this batch, in order, as station texts.
  QStringList feed(const QByteArray &bytes);
  const QByteArray &pending() const { return buffer_; }
  // Bytes thrown away by the last feed() because the buffer was full.
  int overflowed() const { return overflowed_; }
  void clear() { buffer_.clear(); }

 private:
  void makeRoom();
  QByteArray buffer_;
  int overflowed_ = 0;
};

// Reads a serial port (any QIODevice) and hands on the whole frames it reads.
class SerialCardReceiver : public QObject {
  Q_OBJECT
 public:
  explicit SerialCardReceiver(QIODevice *port, QObject *parent = nullptr);
  const StationFrameSplitter &splitter() const { return splitter_; }

 signals:
  // The frames of one read, in line order; never empty.
  void framesReceived(const QStringList &frames);
  void logLine(const QString &line);

 private:
  void onReadyRead();
  QIODevice *port_;
  StationFrameSplitter splitter_;
};

// Log line for bytes lost to a full receive buffer.
QString ReceiveOverflowLogLine(int bytes);

}  // namespace porvali
