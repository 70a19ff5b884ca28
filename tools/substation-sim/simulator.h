#pragma once
// The simulator: sub-stations on one line that send card and motion frames
// and show every frame the server writes back.
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "simframes.h"
#include "simscript.h"

class QSerialPort;
class QSocketNotifier;

namespace porvali {
class PtyPair;
}

namespace porvali::sim {

// The line the sub-stations share.
class SimLine : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool write(const QByteArray &bytes) = 0;
 signals:
  void received(const QByteArray &bytes);
};

// A serial device (or the far end of a pseudo-terminal made by someone else).
class SerialSimLine : public SimLine {
 public:
  explicit SerialSimLine(QSerialPort *port, QObject *parent = nullptr);
  bool write(const QByteArray &bytes) override;

 private:
  QSerialPort *port_;
};

// A pseudo-terminal pair made by the simulator: the server opens its slave path.
class PtySimLine : public SimLine {
 public:
  explicit PtySimLine(QObject *parent = nullptr);
  ~PtySimLine() override;
  bool ok() const;
  QString slavePath() const;
  bool write(const QByteArray &bytes) override;

 private:
  std::unique_ptr<PtyPair> pty_;
  QSocketNotifier *notifier_ = nullptr;
};

struct SimStation {
  QChar address, lcd, printer;
  int nextSequence = 0;
};

class SubstationSim : public QObject {
  Q_OBJECT
 public:
  using Output = std::function<void(const QString &line)>;
  SubstationSim(SimLine *line, Output out, QObject *parent = nullptr);

  void setAnswerTimeout(int ms) { answerTimeoutMs_ = ms; }
  void setLinger(int ms) { lingerMs_ = ms; }

  // Commands run one after another; a card waits for its answer (or the
  // answer time-out) before the next command starts.
  void addCommands(const QStringList &lines);
  // No more commands will come: after the last one and the linger time the
  // simulator prints its summary and emits finished().
  void endOfInput();
  // Stops at once: prints the summary and emits finished().
  void stop() { finish(); }

  int sent() const { return sentCards_; }
  int answered() const { return answeredCards_; }
  int missing() const { return sentCards_ - answeredCards_; }

 signals:
  void finished(int exitCode);

 private:
  struct Pending {
    QChar station, sequence, type;
    bool badXor = false;
    bool answered = false;
  };

  void next();
  void execute(const SimCommand &c);
  void sendCard(const SimCommand &c);
  void onReceived(const QByteArray &bytes);
  void showFrame(const QByteArray &raw);
  void onAnswerTimeout();
  void finish();
  SimStation &station(QChar address);
  QString label(const QString &address) const;
  QChar nextSequence(SimStation &s);

  SimLine *line_;
  Output out_;
  QList<SimStation> stations_;
  QList<Pending> pending_;
  QStringList queue_;
  bool inputEnded_ = false;
  bool busy_ = false;
  bool finishing_ = false;
  int awaiting_ = -1;  // index in pending_ of the card whose answer the script waits for
  int sentCards_ = 0, answeredCards_ = 0, errors_ = 0;
  int answerTimeoutMs_ = 3000, lingerMs_ = 500;
  QTimer answerTimer_, waitTimer_;
  ServerFrameSplitter splitter_;
};

// Control bytes of a frame shown as "[" + code + "]", as the servers' logs show them.
QString ShowBytes(const QByteArray &bytes);

}  // namespace porvali::sim
