#pragma once
// The bridge server's body: reads card frames from its own sub-station line,
// forwards them over the bus to the master card server, and writes back the
// answers, LCD pages and printer lines that come back. No database, no widgets.
#include <QFile>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "msgclient.h"
#include "serverlog.h"
#include "pontexsettings.h"

namespace porvali {

class SerialCardReceiver;
class SerialLineKeeper;
class SerialStationPort;
class StationAnswerSender;

class PontexCore : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLogWindowLines = 150;
  static constexpr int kCardTickMs = 100;
  static constexpr int kPrinterTickMs = 120;
  static constexpr int kFirstPrinterLineMs = 700;   // a "LIP" line while the printer is idle
  static constexpr int kPrinterAfterCardMs = 1000;  // lines waiting after a card tick

  PontexCore(const PontexSettings &settings, const QByteArray &passPhrase, QObject *parent = nullptr);
  ~PontexCore() override;

  // Opens the error log, the serial line (always) and the bus when in use.
  void start();
  void stop();

  const PontexSettings &settings() const { return settings_; }
  TMsgClient &bus() { return bus_; }
  QSerialPort &comPort() { return comPort_; }
  SerialLineKeeper &lineKeeper() { return *lineKeeper_; }
  bool serialOpen() const { return comPort_.isOpen(); }
  QString serialStatus() const { return settings_.serial.statusText(); }

  // The log window (see LogWindowLines).
  void AddLog(const QString &text) { logLines_.add(text); }
  LogWindowLines &logLines() { return logLines_; }
  const LogWindowLines &logLines() const { return logLines_; }
  // A line that matters later: to the log window and to the error log file.
  void AddErrorLog(const QString &text);
  void SaveLog();  // the log window's lines into Pontex.log in the log folder
  // True while the line being emitted also goes to the error log (the
  // headless log marks it as an error).
  bool loggingError() const { return errorLine_; }

  // A numbered window message posted to this program's caption.
  void onWindowMessage(int number);
  // Message 32856: asks the master card server to print a cash ticket.
  void CashTicketRequest();

  QStringList CardQueue, LcdQueue, PrinterQueue;
  QString RememberedFrame;  // the last card frame forwarded
  QTimer TimerNextCard, TimerLcd, TimerPrinter;

 signals:
  // "Server" "Shutdown All Force": end without asking.
  void shutdownRequested();
  void activateRequested();  // message 1426
  void closeRequested();     // the close message

 private:
  void openErrorLog();
  void openSerialLine();
  void enqueueCard(const QString &entry);
  void onNextCard();
  void forwardCard(const QString &frame);
  void forwardMotion(const QString &node, const QString &payload);
  void onMessage(const BusMessage &m);
  bool senderMayGive(const BusMessage &m) const;
  void onCardMessage(const BusMessage &m);
  void onAnswer(const BusMessage &m);
  void onLcdPage(const BusMessage &m);
  void onPrinterLine(const QString &line);
  void onRelay(const BusMessage &m);
  void onLogCommand(const BusMessage &m);
  void onLcdTick();
  void onPrinterTick();
  bool refusalAnswersRemembered(const QString &answer) const;
  void sendCrd(const QString &receiver, const QString &data);
  QString cardEventData(const QString &frame) const;
  void writeFrame(const QString &frame);
  void NotifyWindow(const QString &caption, int message, const QString &failureText);

  PontexSettings settings_;
  WireCodec codec_;
  TMsgClient bus_;
  QSerialPort comPort_;
  std::unique_ptr<SerialStationPort> stationPort_;
  SerialLineKeeper *lineKeeper_ = nullptr;
  std::unique_ptr<StationAnswerSender> writer_;
  SerialCardReceiver *receiver_ = nullptr;
  ErrorLogFile errorLog_;
  bool errorLine_ = false;  // the line being logged is an error log line
  LogWindowLines logLines_{kLogWindowLines};
};

}  // namespace porvali
