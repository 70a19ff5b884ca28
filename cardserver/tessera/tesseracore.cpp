/*
 * Takes card events from the sub-station serial line and the message bus into one queue and
 * decides them one at a time on a timer. For each decided card the answer goes out first; the
 * follow-up, door, display, ticket, sound and log work comes after it. LCD pages and ticket lines
 * wait in queues of their own, emptied by separate timers that onNextCard() starts. start() has to
 * succeed before cards are handled, because it opens the database and creates the ticket printing
 * that later steps use. A lost database connection is reopened by CheckDatabase(), which the
 * decision and the tickets call through hooks.
 */
#include "tesseracore.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include "answerwriter.h"
#include "busmessage.h"
#include "tickets.h"
#include "carddecision.h"
#include "clock.h"
#include "database.h"
#include "framesplitter.h"
#include "logtext.h"
#include "param.h"
#include "windowmsg.h"

namespace porvali {

// What the decision sees of the core.
class CoreDecisionServices : public DecisionServices {
 public:
  explicit CoreDecisionServices(TesseraCore &core) : core_(core) {}
  const TesseraSettings &settings() const override { return core_.settings(); }
  // Returned by value, so the decision works on a copy and cannot change the core's parameters.
  StartParams params() const override { return core_.params_; }
  db::Database &database() override { return core_.database(); }
  bool checkDatabase() override { return core_.CheckDatabase(); }
  Tickets &tickets() override { return core_.tickets(); }
  QString lastFingerTarget() const override { return core_.lastFingerTarget_; }
  void log(const QString &line) override { core_.AddLog(line); }
  void errorLog(const QString &line) override { core_.AddErrorLog(line); }
  void sendMotion(const QString &nodeKey, const QString &sensorId) override { core_.SendMotion(nodeKey, sensorId); }

 private:
  // The core holds this object in services_, so it does not outlive the core it refers to.
  TesseraCore &core_;
};

// Members are initialised in the order the class declares them, not the order written here. bus_
// needs codec_, and decision_ needs services_, so their declarations must keep that order.
// services_ gets a core that is still being built, which works because its constructor just stores
// the reference.
TesseraCore::TesseraCore(const TesseraSettings &settings, const QByteArray &passPhrase, QObject *parent)
    : QObject(parent),
      settings_(std::make_unique<TesseraSettings>(settings)),
      codec_(passPhrase),
      bus_(codec_),
      db_(std::make_unique<db::Database>(settings.database)),
      stationPort_(std::make_unique<SerialStationPort>(&comPort_)),
      services_(std::make_unique<CoreDecisionServices>(*this)),
      decision_(std::make_unique<CardDecision>(*services_)) {
  // The sender starts without a serial port. openSerialLine() sets one if RS485 is in use;
  // otherwise it stays null and the bus sender is what remains.
  answers_ = std::make_unique<StationAnswerSender>(nullptr, CrdSender(bus_), [this](const QString &line) { AddLog(line); });
  timerNextCard_.setInterval(100);
  // 100 ms on the dot: a coarse timer may fire up to 5 ms late, which the door waits.
  timerNextCard_.setTimerType(Qt::PreciseTimer);
  timerLippu_.setInterval(100);
  // These three fire once and are restarted by hand while their queue has entries.
  // timerCheckpoint_ is left out because it must repeat.
  for (QTimer *t : {&timerNextCard_, &timerLcd_, &timerLippu_}) t->setSingleShot(true);
  connect(&timerNextCard_, &QTimer::timeout, this, &TesseraCore::onNextCard);
  connect(&timerLcd_, &QTimer::timeout, this, &TesseraCore::onLcdTick);
  timerCheckpoint_.setInterval(30000);
  connect(&timerCheckpoint_, &QTimer::timeout, this, &TesseraCore::CheckpointWhenIdle);
  connect(&bus_, &TMsgClient::received, this, &TesseraCore::onBusMessage);
  // Starting values from the settings; a confirmed RLY message replaces them in cashRelay().
  cashNode_ = settings_->cashNode;
  cashRel_ = settings_->cashRel;
  cashRelTime_ = settings_->cashRelTime;
  bus_.Configure(settings_->busName(), settings_->busAddress, settings_->busPort, settings_->busUse, settings_->pingTime);
  connect(&bus_, &TMsgClient::OnLog, this, &TesseraCore::AddLog);
  lineKeeper_ = new SerialLineKeeper(comPort_, settings_->serial, this);
  connect(lineKeeper_, &SerialLineKeeper::failed, this, &TesseraCore::AddErrorLog);
  connect(lineKeeper_, &SerialLineKeeper::restored, this, &TesseraCore::AddErrorLog);
  // Both signals are connected twice: once to the error log above, and once here to tell the web
  // program. A return of the line is therefore also written to the error log.
  connect(lineKeeper_, &SerialLineKeeper::failed, this, [this](const QString &line) { sendLineState(false, line); });
  connect(lineKeeper_, &SerialLineKeeper::restored, this, [this](const QString &line) { sendLineState(true, line); });
}

// The web program shows a lost sub-station line as such.
void TesseraCore::sendLineState(bool up, const QString &text) {
  const QString receiver = settings_->webBusName();
  if (receiver.isEmpty() || !settings_->busUse) return;
  // The caret ends each field, so the free text goes through maskCaret() before it is joined in.
  // With up true and the text "line ok" the data is "Line^Up^line ok^".
  const QString data = QStringLiteral("Line^") + (up ? QStringLiteral("Up^") : QStringLiteral("Down^")) +
                       maskCaret(text).left(200) + '^';
  sendBus(BusOutput{QStringLiteral("Door"), receiver, data});
}

TesseraCore::~TesseraCore() { stop(); }

// The order matters: the error log is opened first so that a failed connection can be written to
// it, the parameters and tickets need the open database, and the serial line and bus come last so
// that no card arrives before tickets_ exists. On a failed connection startError_ holds the text
// and nothing further has been set up, so start() can be called again. After a success it must not
// be, as the connections below would be made twice.
bool TesseraCore::start() {
  openErrorLog();
  try {
    db_->connect();
    tuneConnection();
  } catch (const db::DbError &e) {
    startError_ = db::connectFailureText(settings_->database.alias, e.text());
    AddErrorLog(QStringLiteral("Yhteys kantaan ei muodostu...") + e.text());
    return false;
  }
  readStartParams();
  tickets_ = std::make_unique<Tickets>(*db_, ticketQueue_, timerLippu_,
                                       TicketHooks{[this](const QString &l) { AddLog(l); },
                                                   [this](const QString &l) { AddErrorLog(l); },
                                                   [this] { return CheckDatabase(); }},
                                       ReadOrganisationName(settings_->companyName, *db_));
  connect(&timerLippu_, &QTimer::timeout, this, [this] { tickets_->TimerLippuTick(*answers_); });
  connect(this, &TesseraCore::cashTicketRequested, this,
          [this](const QString &node, const QString &prefix, const QString &sender, const QString &origin) {
            tickets_->PrintCashTicket(node, prefix, sender, origin);
          });
  openSerialLine();
  timerLcd_.setInterval(settings_->lcdIntervalMs());
  timerCheckpoint_.start();
  if (settings_->busUse) bus_.Connect();
  return true;
}

// Input ends before the database closes: the timers stop first so that no waiting card is decided,
// then the bus and the serial line. The isOpen() test lets this run after a failed start() and
// again from the destructor.
void TesseraCore::stop() {
  for (QTimer *t : {&timerNextCard_, &timerLcd_, &timerLippu_, &timerCheckpoint_}) t->stop();
  bus_.Close();
  lineKeeper_->stop();
  if (db_ && db_->isOpen()) db_->disconnect(true);
}

void TesseraCore::openErrorLog() {
  errorLog_.setPath(settings_->logFile(QStringLiteral("Tessera_virhe.log")));
  errorLog_.setHeader(QStringLiteral("Tessera"));
}

void TesseraCore::readStartParams() {
  // The default applies just to an empty value. Text that is not a number becomes 0 through
  // toInt(), so "abc" for KausiVrk gives 0, not -1.
  auto intParam = [this](const QString &key, int missing) {
    const QString v = db::ReadParamInt(*db_, key);
    return v.isEmpty() ? missing : v.toInt();
  };
  params_.kausiVrk = intParam(QStringLiteral("KausiVrk"), -1);
  params_.kAikaRaja = intParam(QStringLiteral("KAikaRaja"), 0);
  const QString cash = db::ReadParamStr(*db_, QStringLiteral("CashCard")).left(16);
  // The placeholder text keeps cashCard from ever being empty, so an empty card number cannot
  // equal it.
  params_.cashCard = cash.isEmpty() ? QStringLiteral("EI KAYTOSSA") : cash;
  params_.finger = intParam(QStringLiteral("Finger"), 0) == 1;
  db::QueryGuard count(db_->run(QStringLiteral("SELECT COUNT(*) FROM VAPIKA")));
  params_.quickLinesExist = count->next() && count->value(0).toInt() > 0;
}

// A line that does not open, or fails later, is retried by the keeper; the
// bus keeps being served meanwhile, and cards read after its return are answered.
void TesseraCore::openSerialLine() {
  if (!settings_->rs485) return;
  answers_->setPort(stationPort_.get());
  // The receiver is created once. Connecting it again on a second call would put each frame in the
  // queue twice.
  if (!receiver_) {
    receiver_ = new SerialCardReceiver(&comPort_, this);
    connect(receiver_, &SerialCardReceiver::logLine, this, &TesseraCore::AddLog);
    connect(receiver_, &SerialCardReceiver::framesReceived, this, [this](const QStringList &frames) {
      for (const QString &frame : frames) enqueueCard(frame);
    });
  }
  // Started last, when the receiver is already connected, so that the first frames are not missed.
  lineKeeper_->start();
}

QString TesseraCore::serialStatus() const {
  return settings_->rs485 ? settings_->serial.statusText() : QStringLiteral("Ei ala-asemia!");
}

void TesseraCore::enqueueCard(const QString &frame) { enqueueCard(QueueEntry::fromFrame(frame, settings_->serverNo)); }

// Starting an active timer would begin its 100 ms again, so a steady flow of cards could hold back
// the first one. Cards arriving at 0 and 60 ms are instead handled at about 100 ms and about 100
// ms after the first is finished.
void TesseraCore::enqueueCard(const QueueEntry &entry) {
  cardQueue_.append(entry);
  if (!timerNextCard_.isActive()) timerNextCard_.start();
}

// Handles one card per tick and then returns to the event loop, so bus and serial traffic is
// served between cards. The ticket and LCD timers are started here, after the card's answer has
// gone out, and a timer already running is left alone so that its wait is not lengthened.
void TesseraCore::onNextCard() {
  timerNextCard_.stop();
  if (!cardQueue_.isEmpty()) DecideCard(cardQueue_.takeFirst());
  if (!cardQueue_.isEmpty()) timerNextCard_.start();
  if (!ticketQueue_.isEmpty() && !timerLippu_.isActive()) {
    // lastOrigin_ belongs to the card decided last, so with several cards' tickets waiting it is
    // the newest card that sets the delay: 10 ms for ETA, otherwise a second.
    timerLippu_.setInterval(lastOrigin_ == QLatin1String("ETA") ? 10 : 1000);
    timerLippu_.start();
  }
  if (!lcdQueue_.isEmpty() && !timerLcd_.isActive()) timerLcd_.start();
}

// Decides at once, past the queue and its timer, and gives the outcome to the caller.
DecisionOutcome TesseraCore::DecideCard(const QString &frame) {
  return DecideCard(QueueEntry::fromFrame(frame, settings_->serverNo));
}

// The answer is sent before followUp() and carryOut() so that the door does not wait for their
// work. An undecided card may still get its reply, but nothing after that. An exception skips the
// remaining steps and is logged; the caller then gets the outcome as far as it was filled, which
// is a default one if decide() itself threw.
DecisionOutcome TesseraCore::DecideCard(const QueueEntry &entry) {
  lastOrigin_ = entry.origin;
  DecisionOutcome out;
  try {
    out = decision_->decide(entry);
    sendAnswer(out);
    if (!out.decided) return out;
    decision_->followUp(out);
    carryOut(out);
  } catch (const std::exception &e) {
    AddErrorLog(QStringLiteral("VIRHE : ") + QString::fromUtf8(e.what()));
  }
  return out;
}

void TesseraCore::sendBus(const BusOutput &m) {
  bus_.Send(BuildMessage(m.kind, m.receiver, bus_.busName(), QStringLiteral("-"), QStringLiteral("0"), m.data));
}

// An outcome may hold a bus reply, a station answer, both or neither. answered() is emitted once
// if at least one was sent.
void TesseraCore::sendAnswer(const DecisionOutcome &out) {
  if (out.reply) sendBus(*out.reply);
  if (const auto &a = out.answer)
    answers_->SendStationAnswer(QStringLiteral("0"), a->to, QStringLiteral("ANS"), a->code, a->busDestination, a->origin,
                                a->body, a->type, a->sequence);
  if (out.reply || out.answer) emit answered();
}

// Everything after the answer, in the order the door and the programs expect it.
void TesseraCore::carryOut(const DecisionOutcome &out) {
  if (out.door) sendBus(*out.door);
  if (out.fingerprintRequest) sendBus(*out.fingerprintRequest);
  queueLcd(out.lcd);
  if (out.display) sendBus(*out.display);
  // Queued here, not printed; the ticket timer takes the lines later.
  ticketQueue_.append(out.printerLines);
  if (out.receipt) tickets_->PrintReceipt(*out.receipt);
  // Stored before the window is notified, so that a window reading the value on that message finds
  // this card and not the previous one.
  db::WriteParamStr(*db_, settings_->lastCardKey, out.lastCard);
  NotifyWindow(QStringLiteral("PORVALI"), WindowMsg::LastCard,
               QStringLiteral("Sanoman lähetys seurantaikkunalle ei onnistu!"));
  PlaySound(out.sound);
  AddLog(QStringLiteral("bKuitti: ") + (out.receiptFlag ? QStringLiteral("True") : QStringLiteral("False")) +
         QStringLiteral(" iErr: ") + QString::number(out.code));
  if (out.code > 0)
    AddLog(QStringLiteral("Kortti ") + out.cardNumber + QStringLiteral(" virhe: ") + QString::number(out.code) +
           QStringLiteral(", ") + out.codeText);
  emit cardDecided();
}

// Sets just the interval of the LCD timer; onNextCard() starts it. With placePages the test comes
// after the append, so the card's first interval applies even if older pages were waiting. Without
// it the test comes before, so pages already waiting keep the interval set for them. In both cases
// a running timer is not touched.
void TesseraCore::queueLcd(const LcdOutput &lcd) {
  if (lcd.placePages) {
    lcdQueue_.append(lcd.pages);
    if (!lcdQueue_.isEmpty() && !timerLcd_.isActive()) timerLcd_.setInterval(lcd.firstIntervalMs);
    return;
  }
  if (lcd.pages.isEmpty()) return;
  if (lcdQueue_.isEmpty() && !timerLcd_.isActive()) timerLcd_.setInterval(lcd.firstIntervalMs);
  lcdQueue_.append(lcd.pages);
}

// The timers are not stopped. An LCD tick that comes afterwards finds an empty queue and returns.
void TesseraCore::dropQueuedOutput() {
  lcdQueue_.clear();
  ticketQueue_.clear();
}

// Needs a successful start(), which creates tickets_. Sender and origin are empty because no bus
// message asked for this ticket.
void TesseraCore::PrintCashTicketHere() {
  tickets_->PrintCashTicket(settings_->printerNode, settings_->serverNo, QString(), QString());
}

// Sends one page per tick. The first page waits for the interval set in queueLcd(), the rest for
// lcdIntervalMs(): with 200 and 3000 ms, three pages go out at about 200, 3200 and 6200 ms.
void TesseraCore::onLcdTick() {
  timerLcd_.stop();
  if (lcdQueue_.isEmpty()) return;
  const LcdPage page = lcdQueue_.takeFirst();
  answers_->SendStationAnswer(QStringLiteral("0"), page.address, QStringLiteral("LCD"), page.code, page.sender, page.origin,
                              QStringLiteral("C") + page.text, QStringLiteral("D"), QStringLiteral("A"));
  if (!lcdQueue_.isEmpty()) {
    timerLcd_.setInterval(settings_->lcdIntervalMs());
    timerLcd_.start();
  }
}

// ---- the bus dialogue ----

void TesseraCore::onBusMessage(const BusMessage &m) {
  // A message without enough data is dropped without a log line, before its fields are read below.
  if (!m.hasData(2)) return;
  const QString &kind = m.kind;
  // Checked ahead of the branches, so a refused RLY is logged even if it is not a confirmed one.
  // The Crd and Backup branches use sender lists of their own.
  if ((kind == QLatin1String("RLY") || kind == QLatin1String("Log")) && !settings_->commandSenders.allows(m.sender)) {
    AddLog(CommandSenders::refusal(kind, m.sender));
    return;
  }
  if (kind == QLatin1String("Crd") && m.cardWhat() == QLatin1String("OK")) {
    // A card event decides a door and records a visit: only from the bridges,
    // fingerprint and reservation programs the site names.
    if (!settings_->cardSenders.contains(m.sender)) {
      AddLog(CardSenderRefusal(m.sender));
      return;
    }
    busCardEvent(m);
  } else if (kind == QLatin1String("Crd") && m.cardWhat() == QLatin1String("KLIP")) {
    // A cash ticket makes a printer print: from the bridges (CardSenders),
    // which forward their own cash desk's request, and the site's cash desk
    // (CommandSenders).
    if (!settings_->cardSenders.contains(m.sender) && !settings_->commandSenders.allows(m.sender)) {
      AddLog(CommandSenders::refusal(QStringLiteral("Crd KLIP"), m.sender));
      return;
    }
    // The signal reaches the ticket printer through the connection made in start().
    emit cashTicketRequested(m.cardFrame(), m.cardNode(), m.sender, QStringLiteral("SI"));
  } else if (kind == QLatin1String("RLY") && m.relayConfirmed()) {
    cashRelay(m);
  } else if (kind == QLatin1String("Log")) {
    // The sender is copied into the callback so that it does not depend on m, which is just a
    // reference.
    logLines_.answerLogCommand(m, [this, to = m.sender](const QString &data) {
      bus_.Send(BuildMessage(QStringLiteral("Log"), to, bus_.busName(), QStringLiteral("-"), QStringLiteral("0"), data));
    });
  } else if (kind == QLatin1String("Backup") && m.command() == QLatin1String("Shutdown User")) {
    if (!settings_->commandSenders.allowsBackup(m.sender)) {
      AddLog(CommandSenders::refusal(kind, m.sender));
      return;
    }
    AddLog(QStringLiteral("Backup alkaa..."));
    // Closes the user programs and leaves this one running, unlike the Server command below.
    CloseUserPrograms([this](const QString &line) { AddLog(line); });
  } else if (kind == QLatin1String("Server") && m.command() == QLatin1String("Shutdown All Force")) {
    CloseUserPrograms([this](const QString &line) { AddLog(line); });
    // The core does not stop itself; whoever listens to the signal has to do it.
    emit shutdownRequested();
  }
}

void TesseraCore::busCardEvent(const BusMessage &m) {
  // The target is the word Digito followed by the setting, so a setting of "2" gives "Digito2".
  const QueueEntry entry = QueueEntry::fromBus(m, QStringLiteral("Digito") + settings_->digito, settings_->serverNo);
  // Kept for the events of the own serial line, which name no target themselves.
  lastFingerTarget_ = entry.fingerTarget;
  enqueueCard(entry);
}

// The new node, relay and time stay in force for later use, but are not written back to the
// settings here. The number is cut to one character and the time to three: "2" and "0055" give the
// body "D@K2^005$".
void TesseraCore::cashRelay(const BusMessage &m) {
  cashNode_ = m.relayNode();
  cashRel_ = m.relayNumber().left(1);
  cashRelTime_ = m.relayTime().left(3);
  answers_->SendStationAnswer(QStringLiteral("0"), cashNode_, QStringLiteral("ANS"), 0, QString(), QString(),
                              QStringLiteral("D@K") + cashRel_ + '^' + cashRelTime_ + '$', QStringLiteral("D"),
                              QStringLiteral("A"));
}

// Without the bus just a window message is posted, and it carries neither node nor sensor. With
// the bus, node "0012" and sensor "3" form the key "0012_3", which is looked up among the
// configured sensors. If none matches, the default server is used and the data is "0012^3^-^-^".
void TesseraCore::SendMotion(const QString &nodeKey, const QString &sensorId) {
  if (!settings_->busUse) {
    NotifyWindow(QStringLiteral("KinexServeri"), WindowMsg::KinexMotion,
                 QStringLiteral("Sanoman lähetys ei onnistu (KinexSrv)!"));
    return;
  }
  const QString key = nodeKey + '_' + sensorId;
  QString server = QStringLiteral("KinexSrv") + settings_->kinexSrv, input = QStringLiteral("-"), text = QStringLiteral("-");
  for (const KinexSensor &s : settings_->sensors) {
    // The built key is cut to 15 characters before comparing, so a configured key longer than that
    // can never match. The first match wins.
    if (s.key != key.left(15)) continue;
    server = s.busName;
    input = s.input;
    text = s.text;
    break;
  }
  AddLog(QStringLiteral("KinexSrv=") + server + QStringLiteral(", Input=") + input + QStringLiteral(" (") + key + ')');
  bus_.Send(BuildMessage(QStringLiteral("Liike"), server, bus_.busName(), QStringLiteral("-"), QStringLiteral("0"),
                         nodeKey + '^' + sensorId + '^' + input + '^' + text + '^'));
}

// Plays one sound at a time: a request made while player_ is set is dropped, not queued. The
// process runs beside the event loop, so cards do not wait for the sound to end.
void TesseraCore::PlaySound(const QString &fileName) {
  if (!settings_->soundCard || player_ || fileName.trimmed().isEmpty()) return;
  // Only a file of the sound folder: the name comes from the sub-station register.
  const QString file = QDir(settings_->soundDir).filePath(QFileInfo(fileName.trimmed()).fileName());
  AddLog(QStringLiteral("Äänitiedosto: ") + file);
  player_ = new QProcess(this);
  const auto failed = [this](const QString &error) {
    AddLog(QStringLiteral("Äänikortti ei käynnisty..."));
    AddLog(QStringLiteral("Virhe: ") + error);
    AddErrorLog(QStringLiteral("Äänikorttivirhe: ") + error);
  };
  connect(player_, &QProcess::errorOccurred, this, [this, failed](QProcess::ProcessError error) {
    // Qt does not emit finished() for a process that failed to start, so player_ has to be
    // released here. If it stayed set, no later sound would play.
    if (!player_ || error != QProcess::FailedToStart) return;  // other errors end in finished()
    failed(player_->errorString());
    // deleteLater() is needed because this runs inside a signal of the same object. Clearing the
    // pointer lets the next sound start.
    player_->deleteLater();
    player_ = nullptr;
  });
  connect(player_, &QProcess::finished, this, [this, failed](int exitCode, QProcess::ExitStatus status) {
    if (!player_) return;
    // The player starts but cannot play (no sound device, unreadable file): its own words say why.
    if (status != QProcess::NormalExit || exitCode != 0) {
      // Just the first line of the player's error output is logged; if there is none, Qt's own
      // error text is used.
      const QString said = QString::fromLocal8Bit(player_->readAllStandardError()).trimmed().section('\n', 0, 0);
      failed(said.isEmpty() ? player_->errorString() : said);
    }
    AddLog(QStringLiteral("Suljetaan äänikortti..."));
    player_->deleteLater();
    player_ = nullptr;
  });
  player_->start(QStringLiteral("aplay"), {QStringLiteral("-q"), file});
}

// The text goes to both logs. errorLine_ is true just during the AddLog() call, so it marks this
// line as an error and not the ones after it.
void TesseraCore::AddErrorLog(const QString &text) {
  errorLine_ = true;
  AddLog(text);
  errorLine_ = false;
  errorLog_.append(text);
}

// save() returns an empty text on success, otherwise the reason, which is added to the log as a
// line.
void TesseraCore::SaveLog() {
  const QString failure = logLines_.save(settings_->logFile(QStringLiteral("Tessera.log")));
  if (!failure.isEmpty()) AddLog(QStringLiteral("VIRHE : ") + failure);
}

// The disk flush of a SQLite checkpoint takes milliseconds: it is done between
// cards, not inside a decision's commit (the raised limit is a safety net
// for a queue that never empties).
void TesseraCore::tuneConnection() {
  // These settings belong to the connection, so this must be called after every connect(), also
  // when CheckDatabase() reopens it.
  db_->setAutoCheckpoint(20000);
  db_->setEvenLockWait();  // a visit write takes the first gap between a batch job's transactions
}

void TesseraCore::CheckpointWhenIdle() {
  // If cards are waiting the checkpoint is skipped, not delayed: the next try comes with the
  // following 30-second tick.
  if (!cardQueue_.isEmpty() || !db_->isOpen()) return;
  try {
    db_->checkpoint();
  } catch (const db::DbError &) {
    // A broken connection is found and reported by the next card's watchdog.
  }
}

// Returns true if the database can be used. A failed check gets one reopening and a second check,
// with no further tries; the next caller starts over.
bool TesseraCore::CheckDatabase() {
  if (db_->check()) return true;
  AddLog(QStringLiteral("Tietokantayhteys ei toimi, avataan uusi..."));
  try {
    db_->disconnect(true);
    db_->connect();
    tuneConnection();
    if (db_->check()) return true;
    // Thrown to reach the handler just below, so that a connection that opens but fails its check
    // is logged like one that does not open.
    throw db::DbError(QStringLiteral("PARAM ei avaudu"));
  } catch (const db::DbError &e) {
    AddErrorLog(QStringLiteral("Tietokantayhteysvirhe : ") + e.text());
    return false;
  }
}

// A window that cannot be reached is noted in the ordinary log and nothing more, so the caller's
// work goes on.
void TesseraCore::NotifyWindow(const QString &caption, int message, const QString &failureText) {
  if (!PostWindowMessage(caption, message)) AddLog(failureText);
}

}  // namespace porvali
