/*
 * Passes cards from the sub-stations' serial line to the card servers on the bus, and their
 * answers back to the line. Frames from the line and cards from allowed bus senders share
 * CardQueue, from which a timer takes one at a time. Answers and relay pulls are written to the
 * line at once, while display pages and printer lines wait in queues paced by their own timers.
 * RememberedFrame links the last forwarded card to a later refusal, which may send it on to a
 * second card server. The constructor only connects the parts; start() opens the log, the line and
 * the bus.
 */
#include "pontexcore.h"

#include <QTextStream>
#include <exception>

#include "answerwriter.h"
#include "busmessage.h"
#include "clock.h"
#include "framesplitter.h"
#include "ini.h"
#include "logtext.h"
#include "decisioncodes.h"
#include "stationframe.h"
#include "windowmsg.h"

namespace porvali {

namespace {

const QString kCrd = QStringLiteral("Crd");

// The prefix must be given in capitals, because only the name is converted.
bool startsWithUpper(const QString &name, const char *prefix) { return name.toUpper().startsWith(QLatin1String(prefix)); }

}  // namespace

PontexCore::PontexCore(const PontexSettings &settings, const QByteArray &passPhrase, QObject *parent)
    : QObject(parent),
      settings_(settings),
      codec_(passPhrase),
      bus_(codec_),
      stationPort_(std::make_unique<SerialStationPort>(&comPort_)) {
  // The writer has no port yet; openSerialLine() gives it one.
  writer_ = std::make_unique<StationAnswerSender>(nullptr, nullptr, [this](const QString &l) { AddLog(l); });
  TimerNextCard.setInterval(kCardTickMs);
  TimerLcd.setInterval(settings_.lcdIntervalMs());
  TimerPrinter.setInterval(kPrinterTickMs);
  // Precise: a coarse timer may fire 5 % early, and the sub-stations' pages and
  // printer lines are paced by these delays.
  for (QTimer *t : {&TimerNextCard, &TimerLcd, &TimerPrinter}) {
    // A handler restarts its timer while its queue still has entries, so an empty queue causes no
    // ticks.
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
  }
  connect(&TimerNextCard, &QTimer::timeout, this, &PontexCore::onNextCard);
  connect(&TimerLcd, &QTimer::timeout, this, &PontexCore::onLcdTick);
  connect(&TimerPrinter, &QTimer::timeout, this, &PontexCore::onPrinterTick);
  bus_.Configure(settings_.busName(), settings_.busAddress, settings_.busPort, settings_.busUse, settings_.pingTime);
  connect(&bus_, &TMsgClient::OnLog, this, &PontexCore::AddLog);
  connect(&bus_, &TMsgClient::received, this, &PontexCore::onMessage);
  lineKeeper_ = new SerialLineKeeper(comPort_, settings_.serial, this);
  connect(lineKeeper_, &SerialLineKeeper::failed, this, &PontexCore::AddErrorLog);
  // The return of the line goes to the error log as well, so the log shows both ends of a break.
  connect(lineKeeper_, &SerialLineKeeper::restored, this, &PontexCore::AddErrorLog);
}

// The keeper and the receiver are child objects, deleted only after the members they work with.
// The timers, the bus and the keeper are therefore stopped here, while the members still exist.
PontexCore::~PontexCore() { stop(); }

// The error log comes first so that a line that fails to open can already be written there.
void PontexCore::start() {
  openErrorLog();
  openSerialLine();
  if (settings_.busUse) bus_.Connect();
}

// Runs twice on a headless shutdown, once from the quit handler and once from the destructor, so
// the steps here must bear repeating. Entries still queued are neither sent nor written.
void PontexCore::stop() {
  for (QTimer *t : {&TimerNextCard, &TimerLcd, &TimerPrinter}) t->stop();
  bus_.Close();
  lineKeeper_->stop();
}

void PontexCore::openErrorLog() {
  errorLog_.setPath(settings_.logFile(QStringLiteral("Pontex_Virhe.log")));
  errorLog_.setHeader(QStringLiteral("Pontex"));
}

// A line that does not open, or fails later, is retried by the keeper; the
// bus keeps being served meanwhile.
void PontexCore::openSerialLine() {
  writer_->setPort(stationPort_.get());
  // Made only once: connecting the signals again on a second start() would queue each frame twice.
  if (!receiver_) {
    receiver_ = new SerialCardReceiver(&comPort_, this);
    connect(receiver_, &SerialCardReceiver::logLine, this, &PontexCore::AddLog);
    connect(receiver_, &SerialCardReceiver::framesReceived, this, [this](const QStringList &frames) {
      CardQueue << frames;
      // Starting an active timer would begin its delay anew, and a steady flow of frames could
      // then hold the queue back.
      if (!TimerNextCard.isActive()) TimerNextCard.start();
    });
  }
  lineKeeper_->start();
}

// --- Log window ---

void PontexCore::AddErrorLog(const QString &text) {
  // The flag is up only while AddLog runs, so it marks this one line as an error.
  errorLine_ = true;
  AddLog(text);
  errorLine_ = false;
  errorLog_.append(text);
}

void PontexCore::SaveLog() {
  // An empty result means that the file was saved; otherwise it is the reason, which goes to the
  // log.
  const QString failure = logLines_.save(settings_.logFile(QStringLiteral("Pontex.log")));
  if (!failure.isEmpty()) AddLog(QStringLiteral("VIRHE : ") + failure);
}

// --- Card queue ---

void PontexCore::enqueueCard(const QString &entry) {
  CardQueue.append(entry);
  if (!TimerNextCard.isActive()) TimerNextCard.start();
}

// Handles one entry per tick. The entry leaves the queue before it is parsed, so a frame that
// throws is logged and not tried again, and the rest of the queue goes on.
void PontexCore::onNextCard() {
  TimerNextCard.stop();
  if (!CardQueue.isEmpty()) {
    const QString entry = CardQueue.takeFirst();
    // An entry from the bus is "frame^origin^sender" and one from the line is the bare frame; the
    // part before the first ^ serves for both.
    const QString frame = entry.section('^', 0, 0);
    try {
      AddLog(QStringLiteral("Käsitellään=") + frame);
      const StationCardEvent e = ParseStationFrame(frame, settings_.cardNumbers);
      if (e.isMotion()) forwardMotion(e.node, e.motionPayload);
      else {
        AddLog(QStringLiteral("Kortti=") + e.cardNumber + QStringLiteral(" Lyhythaku=") + e.shortNumber);
        AddLog(QStringLiteral("Sali=") + e.companyNumber + QStringLiteral(" Node=") + settings_.serverNo + e.node);
        forwardCard(frame);
      }
    } catch (const std::exception &ex) {
      AddErrorLog(QStringLiteral("VIRHE : ") + QString::fromLocal8Bit(ex.what()));
    }
  }
  if (!CardQueue.isEmpty()) TimerNextCard.start();
  if (!PrinterQueue.isEmpty() && !TimerPrinter.isActive()) TimerPrinter.start(kPrinterAfterCardMs);
}

// With server number 01 the data reads "frame^OK^01^^So=name^". The empty field between the two ^
// signs keeps its place.
QString PontexCore::cardEventData(const QString &frame) const {
  return frame + QStringLiteral("^OK^") + settings_.serverNo + QStringLiteral("^^So=") + settings_.digitoName() + '^';
}

void PontexCore::forwardCard(const QString &frame) {
  // Kept for onAnswer(), which may have to send the same frame to the second card server. A newer
  // card replaces it.
  RememberedFrame = frame;
  sendCrd(settings_.masterReceivers(), cardEventData(frame));
}

void PontexCore::forwardMotion(const QString &node, const QString &payload) {
  AddLog(QStringLiteral("Liiketunnistin : ") + payload);
  // Without the bus only a bare window message goes out; it carries neither the node nor the
  // payload.
  if (!settings_.busUse) {
    NotifyWindow(QStringLiteral("KinexServeri"), WindowMsg::KinexMotion,
                 QStringLiteral("Sanoman lähetys ei onnistu (KinexSrv)!"));
    return;
  }
  // Server number 01, node A and payload 1 give the key "01A_1". A sensor that is not in the
  // settings is still reported, to the default server and with "-" for its input and text.
  const QString key = settings_.serverNo + node + '_' + payload;
  const PontexSensor *sensor = settings_.findSensor(key);
  const QString server = sensor ? sensor->busName : settings_.kinexSrvName();
  const QString input = sensor ? sensor->input : QStringLiteral("-");
  const QString text = sensor ? sensor->text : QStringLiteral("-");
  AddLog(QStringLiteral("KinexSrv=") + server + QStringLiteral(", Input=") + input + QStringLiteral(" (") + key + ')');
  bus_.Send(BuildMessage(QStringLiteral("Liike"), server, settings_.busName(), QStringLiteral("-"), QStringLiteral("0"),
                         settings_.serverNo + node + '^' + payload + '^' + input + '^' + text + '^'));
}

void PontexCore::sendCrd(const QString &receiver, const QString &data) {
  bus_.Send(BuildMessage(kCrd, receiver, settings_.busName(), QStringLiteral("-"), QStringLiteral("0"), data));
}

// --- Messages from the bus ---

void PontexCore::onMessage(const BusMessage &m) {
  if (!m.hasData(2)) return;
  const QString &kind = m.kind;
  // A card for handling is taken only from the listed card senders.
  if (kind == kCrd && m.cardWhat() == QLatin1String("OK") && !settings_.cardSenders.contains(m.sender)) {
    AddLog(CardSenderRefusal(m.sender));  // forwarded, it would come back as an answer for the line
    return;
  }
  // The sender is checked before the message is handed on, so the handlers below do not check it
  // themselves.
  if (!senderMayGive(m)) {
    AddLog(CommandSenders::refusal(kind == kCrd ? kind + ' ' + m.cardWhat() : kind, m.sender));
    return;
  }
  if (kind == kCrd) onCardMessage(m);
  else if (kind == QLatin1String("RLY") && m.relayConfirmed()) onRelay(m);
  else if (kind == QLatin1String("Log")) onLogCommand(m);
  else if (kind == QLatin1String("Backup") && m.command() == QLatin1String("Shutdown User")) {
    AddLog(QStringLiteral("Backup alkaa..."));
    CloseUserPrograms([this](const QString &line) { AddLog(line); });
  } else if (kind == QLatin1String("Server") && m.command() == QLatin1String("Shutdown All Force")) {
    CloseUserPrograms([this](const QString &line) { AddLog(line); });
    // Follows the closing of the user programs. A backup closes those programs too but leaves the
    // bridge running.
    emit shutdownRequested();
  }
}

// What the bridge writes to its line (answers, display pages, printer lines)
// comes from its card servers only; a relay pull and the log commands from
// the senders the site allows.
bool PontexCore::senderMayGive(const BusMessage &m) const {
  const QString &kind = m.kind, &sender = m.sender;
  static const QStringList lineKinds{QStringLiteral("ANS"), QStringLiteral("LCD"), QStringLiteral("LIP")};
  const bool toTheLine = kind == kCrd && lineKinds.contains(m.cardWhat());
  if (kind == QLatin1String("Backup")) return settings_.commandSenders.allowsBackup(sender);
  if (kind == kCrd && m.cardWhat() == QLatin1String("KLIP"))
    return settings_.cardSenders.contains(sender) || settings_.commandSenders.allows(sender);
  if (!toTheLine)
    return (kind != QLatin1String("RLY") && kind != QLatin1String("Log")) || settings_.commandSenders.allows(sender);
  // The receivers are one string joined with &: "Tessera01&Tessera02" gives two names.
  BusNameList cardServers(settings_.masterReceivers().split('&', Qt::SkipEmptyParts));
  // Refused cards are sent on to this server, so its answers must be let through to the line as
  // well.
  cardServers.addName(settings_.recheckServer());
  return cardServers.contains(sender);
}

void PontexCore::onCardMessage(const BusMessage &m) {
  const QString what = m.cardWhat();
  if (what == QLatin1String("OK")) {
    const QString &sender = m.sender;
    const QString origin = startsWithUpper(sender, "TEMPRA") ? QStringLiteral("AI") : QStringLiteral("FI");
    enqueueCard(m.cardFrame() + '^' + origin + '^' + sender);
  } else if (what == QLatin1String("ANS")) {
    onAnswer(m);
  } else if (what == QLatin1String("LCD")) {
    onLcdPage(m);
  } else if (what == QLatin1String("LIP")) {
    onPrinterLine(m.cardFrame());
  }
}

// A refusal goes once to the second card server, which then answers the
// sub-station instead. The remembered frame is only the last one forwarded,
// so a refusal that plainly answers another sub-station or another read (its
// node and sequence differ) is written as it is and keeps the frame for the
// refusal that belongs to it.
bool PontexCore::refusalAnswersRemembered(const QString &answer) const {
  const QString frame = RememberedFrame.mid(RememberedFrame.indexOf('%'));
  // When the two cannot be compared the refusal counts as belonging to the remembered frame. The
  // size checks also protect the index 3 used below.
  if (!FrameChecksumOk(frame) || frame.size() < 4 || answer.size() < 4) return true;
  // Counted from its % sign the frame has the node at index 2 and the sequence at 3; the answer
  // has them at 1 and 3. A frame "%xA3" thus matches an answer "xAx3" but not "xBx3".
  return answer[1] == frame[2] && answer[3] == frame[3];
}

void PontexCore::onAnswer(const BusMessage &m) {
  const QString answer = m.cardFrame();
  // A field that is not a number counts as 0, which is no refusal, and the answer is then written
  // to the line.
  const int code = toIntOr(m.cardNode(), 0);
  if (code > 0) AddLog(QStringLiteral("Virhe: ") + RefusalText(code));
  const QString second = settings_.recheckServer();
  if (code > 0 && !second.isEmpty() && !RememberedFrame.isEmpty() && answer.contains(QLatin1String("V#")) &&
      refusalAnswersRemembered(answer)) {
    AddLog(QStringLiteral("Lähetetään ") + RememberedFrame + QStringLiteral(" tarkistettavaksi ") + second);
    sendCrd(second, cardEventData(RememberedFrame));
    // Clearing the frame limits the re-check to one round: a refusal from the second server finds
    // nothing remembered and goes to the line. For the same reason the frame is sent with
    // sendCrd(), as forwardCard() would remember it again.
    RememberedFrame.clear();
    return;
  }
  writeFrame(answer);
  NotifyWindow(QStringLiteral("PORVALI"), WindowMsg::LastCard,
               QStringLiteral("Sanoman lähetys seurantaikkunalle ei onnistu!"));
}

void PontexCore::onLcdPage(const BusMessage &m) {
  const int code = toIntOr(m.cardNode(), 0);
  // The delay of a first page depends on the answer's code. It is set only while nothing is
  // waiting, so that a page already being timed keeps its delay.
  if (LcdQueue.isEmpty() && !TimerLcd.isActive()) TimerLcd.setInterval(settings_.firstLcdPageDelayMs(code));
  // The page travels with < in place of ^, because ^ separates the fields of a bus message.
  LcdQueue.append(m.cardFrame().replace('<', '^'));
  if (!TimerLcd.isActive()) TimerLcd.start();
}

void PontexCore::onPrinterLine(const QString &line) {
  PrinterQueue.append(line);
  if (!TimerPrinter.isActive()) TimerPrinter.start(kFirstPrinterLineMs);
}

void PontexCore::onRelay(const BusMessage &m) {
  // Relay 2 with time 15 gives "D@K2^15$". The number is cut to one character and the time to
  // three.
  const QString body = QStringLiteral("D@K") + m.relayNumber().left(1) + '^' + m.relayTime().left(3) + '$';
  writeFrame(BuildStationFrame(m.relayNode(), QStringLiteral("0"), QStringLiteral("A"), QStringLiteral("D"), body));
}

void PontexCore::onLogCommand(const BusMessage &m) {
  logLines_.answerLogCommand(m, [this, to = m.sender](const QString &data) {
    bus_.Send(BuildMessage(QStringLiteral("Log"), to, settings_.busName(), QStringLiteral("-"), QStringLiteral("0"), data));
  });
}

// --- LCD pages and printer lines ---

void PontexCore::onLcdTick() {
  TimerLcd.stop();
  if (LcdQueue.isEmpty()) return;
  writeFrame(LcdQueue.takeFirst());
  // The timer stays stopped after the last page, so the next one to arrive gets a first page's
  // delay again.
  if (LcdQueue.isEmpty()) return;
  TimerLcd.setInterval(settings_.lcdIntervalMs());
  TimerLcd.start();
}

void PontexCore::onPrinterTick() {
  TimerPrinter.stop();
  // Starting the timer with a delay of its own also changes its interval, so the normal pace is
  // put back before the next line.
  TimerPrinter.setInterval(kPrinterTickMs);
  if (!PrinterQueue.isEmpty()) writeFrame(PrinterQueue.takeFirst());
  if (!PrinterQueue.isEmpty()) TimerPrinter.start();
}

void PontexCore::writeFrame(const QString &frame) { writer_->WriteFrame(frame); }

// --- Window messages ---

void PontexCore::onWindowMessage(int number) {
  if (number == WindowMsg::CashTicket) CashTicketRequest();
  if (number == WindowMsg::Activate) emit activateRequested();
  if (number == WindowMsg::Close) emit closeRequested();
}

void PontexCore::CashTicketRequest() {
  // Without a printer node there is nowhere to print, and the request is dropped. With node A and
  // server 01 the data sent is "A^KLIP^01^".
  if (settings_.printerNode.isEmpty()) return;
  AddLog(QStringLiteral("Tulostetaan käteislippu...Lippuprintteri=") + settings_.serverNo + settings_.printerNode);
  sendCrd(settings_.masterReceivers(), settings_.printerNode + QStringLiteral("^KLIP^") + settings_.serverNo + '^');
}

void PontexCore::NotifyWindow(const QString &caption, int message, const QString &failureText) {
  // A window that cannot be reached costs only a log line; the caller goes on.
  if (!PostWindowMessage(caption, message)) AddLog(failureText);
}

}  // namespace porvali
