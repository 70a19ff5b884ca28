#pragma once
// The card server's body: start-up, the three queues with their timers, the
// serial line, the bus client, the log and the database watchdog. The decision
// of one card is CardDecision's.
#include <QFile>
#include <QProcess>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "carddecision.h"
#include "msgclient.h"
#include "serverlog.h"
#include "tesserasettings.h"

namespace porvali {

namespace db {
class Database;
}
class SerialCardReceiver;
class SerialLineKeeper;
class SerialStationPort;
class StationAnswerSender;
class CardDecision;
class CoreDecisionServices;
class Tickets;

class TesseraCore : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLogWindowLines = 500;

  TesseraCore(const TesseraSettings &settings, const QByteArray &passPhrase, QObject *parent = nullptr);
  ~TesseraCore() override;

  // Connects the database, reads the start-up PARAM values, opens the serial
  // line and the bus. False when the database cannot be reached: startError()
  // then holds the text for the error box.
  bool start();
  void stop();
  const QString &startError() const { return startError_; }
  // Message 32856: a cash ticket of the current quick-line shift on the PrinterNode printer.
  void PrintCashTicketHere();

  const TesseraSettings &settings() const { return *settings_; }
  db::Database &database() { return *db_; }
  TMsgClient &bus() { return bus_; }
  QSerialPort &comPort() { return comPort_; }
  SerialLineKeeper &lineKeeper() { return *lineKeeper_; }
  // "Com2,9600,None,8,1", or "Ei ala-asemia!" without a serial line.
  QString serialStatus() const;
  // The PARAM values read at start.
  const StartParams &startParams() const { return params_; }

  // The log window (see LogWindowLines).
  void AddLog(const QString &text) { logLines_.add(text); }
  LogWindowLines &logLines() { return logLines_; }
  const LogWindowLines &logLines() const { return logLines_; }
  // A line that matters later: to the log window and to the error log file.
  void AddErrorLog(const QString &text);
  void SaveLog();  // the log window's lines into Tessera.log in the log folder
  // True while the line being emitted also goes to the error log (the
  // headless log marks it as an error).
  bool loggingError() const { return errorLine_; }

  // A card event to decide in turn: a frame of the own serial line or a bus card event.
  void enqueueCard(const QueueEntry &entry);
  void enqueueCard(const QString &frame);  // a frame read on the own serial line
  // Decides one card-queue entry and carries out its outcome: the answer first
  // (written and flushed), then the fingerprint request, the LCD pages, the
  // follow-up display, the printer lines, the last-card row, the window
  // message and the sound. An error is logged as "VIRHE : " and ends the entry.
  DecisionOutcome DecideCard(const QueueEntry &entry);
  DecisionOutcome DecideCard(const QString &frame);  // a frame of the own serial line

  // What waits for the LCD and ticket timers.
  const QList<LcdPage> &lcdQueue() const { return lcdQueue_; }
  const PrinterLines &ticketQueue() const { return ticketQueue_; }
  // Drops the LCD pages and printer lines not yet sent (a benchmark between
  // reads, where no timer runs).
  void dropQueuedOutput();
  // The database log copied back to its file while no card waits.
  void CheckpointWhenIdle();

 signals:
  void cardDecided();
  // The answer of a card is on its way (written to the line or the bus).
  void answered();
  // "Server" "Shutdown All Force": end without asking.
  void shutdownRequested();
  // A cash ticket asked for over the bus ("KLIP") or by window message 32856.
  void cashTicketRequested(const QString &printerNode, const QString &nodePrefix, const QString &sender,
                           const QString &origin);

 private:
  friend class CoreDecisionServices;  // what the decision may use of the core

  StationAnswerSender &answers() { return *answers_; }
  Tickets &tickets() { return *tickets_; }
  // Watchdog before every decision: reconnects a lost database.
  bool CheckDatabase();
  // Posts a window message to a caption; logs `failureText` when nobody owns it.
  void NotifyWindow(const QString &caption, int message, const QString &failureText);
  // Motion sensor (or a card read at a picture node): "Liike" to the sensor's
  // Kinex server, or window message 32855 while the bus is off.
  void SendMotion(const QString &nodeKey, const QString &sensorId);
  // Acceptance or refusal sound of a sub-station (wave file in the sound folder);
  // one at a time: a sound still playing suppresses the next.
  void PlaySound(const QString &fileName);

  void onNextCard();
  void sendAnswer(const DecisionOutcome &out);
  void carryOut(const DecisionOutcome &out);
  void queueLcd(const LcdOutput &lcd);
  void sendLineState(bool up, const QString &text);
  void sendBus(const BusOutput &message);
  void onLcdTick();
  void onBusMessage(const BusMessage &m);
  void busCardEvent(const BusMessage &m);
  void cashRelay(const BusMessage &m);
  void readStartParams();
  void openErrorLog();
  void tuneConnection();
  void openSerialLine();

  QList<QueueEntry> cardQueue_;
  QList<LcdPage> lcdQueue_;
  PrinterLines ticketQueue_;
  QTimer timerNextCard_, timerLcd_, timerLippu_;
  QTimer timerCheckpoint_;  // every 30 s: the database log copied back between cards
  StartParams params_;
  // Origin of the card event decided last ("ETA" from a bridge): sets the ticket timer's pace.
  QString lastOrigin_;
  QString lastFingerTarget_;  // of the last bus card event; empty before the first
  // Cash relay: from the settings, replaced by the last "RLY" request.
  QString cashNode_, cashRel_, cashRelTime_;

  std::unique_ptr<TesseraSettings> settings_;
  WireCodec codec_;
  TMsgClient bus_;
  std::unique_ptr<db::Database> db_;
  QSerialPort comPort_;
  std::unique_ptr<SerialStationPort> stationPort_;
  SerialLineKeeper *lineKeeper_ = nullptr;
  std::unique_ptr<StationAnswerSender> answers_;
  SerialCardReceiver *receiver_ = nullptr;
  std::unique_ptr<CoreDecisionServices> services_;
  std::unique_ptr<CardDecision> decision_;
  std::unique_ptr<Tickets> tickets_;
  ErrorLogFile errorLog_;
  bool errorLine_ = false;  // the line being logged is an error log line
  QProcess *player_ = nullptr;
  LogWindowLines logLines_{kLogWindowLines};
  QString startError_;
};

}  // namespace porvali
