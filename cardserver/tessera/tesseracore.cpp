#include "tesseracore.h"

#include <QDir>
#include <QTextStream>

#include "answerwriter.h"
#include "carddecision.h"
#include "clock.h"
#include "database.h"
#include "framesplitter.h"
#include "logtext.h"
#include "param.h"
#include "windowmsg.h"

namespace porvali {

TesseraCore::TesseraCore(const TesseraSettings &settings, const QByteArray &passPhrase, QObject *parent)
    : QObject(parent), settings_(std::make_unique<TesseraSettings>(settings)), codec_(passPhrase), bus_(codec_),
      db_(std::make_unique<db::Database>(settings.database)),
      stationPort_(std::make_unique<SerialStationPort>(&comPort_)),
      decision_(std::make_unique<CardDecision>(*this)) {
  answers_ = std::make_unique<StationAnswerSender>(
      nullptr, CrdSender(bus_), [this](const QString &line) { AddLog(line); });
  TimerNextCard.setInterval(100);
  TimerLippu.setInterval(100);
  for (QTimer *t : {&TimerNextCard, &TimerLcd, &TimerLippu}) t->setSingleShot(true);
  connect(&TimerNextCard, &QTimer::timeout, this, &TesseraCore::onNextCard);
  bus_.Configure(settings_->busName(), settings_->busAddress, settings_->busPort, settings_->busUse,
                 settings_->pingTime);
  connect(&bus_, &TMsgClient::OnLog, this, &TesseraCore::AddLog);
}

TesseraCore::~TesseraCore() { stop(); }

bool TesseraCore::start() {
  openErrorLog();
  try {
    db_->connect();
  } catch (const db::DbError &e) {
    startError_ = db::connectFailureText(settings_->database.alias, e.text());
    AddErrorLog(QStringLiteral("Yhteys kantaan ei muodostu...") + e.text());
    return false;
  }
  readStartParams();
  openSerialLine();
  TimerLcd.setInterval(settings_->lcdIntervalMs());
  if (settings_->busUse) bus_.Connect();
  return true;
}

void TesseraCore::stop() {
  for (QTimer *t : {&TimerNextCard, &TimerLcd, &TimerLippu}) t->stop();
  bus_.Close();
  if (comPort_.isOpen()) comPort_.close();
  if (db_ && db_->isOpen()) db_->disconnect(true);
  if (errorLog_.isOpen()) errorLog_.close();
}

void TesseraCore::openErrorLog() {
  errorLog_.setFileName(settings_->logFile(QStringLiteral("Tessera_virhe.log")));
  if (!errorLog_.open(QIODevice::Append | QIODevice::Text)) return;
  QTextStream(&errorLog_) << "Tessera Log\n" << QString(60, '=') << "\n";
  errorLog_.flush();
}

void TesseraCore::readStartParams() {
  auto intParam = [this](const QString &key, int missing) {
    const QString v = db::ReadParamInt(*db_, key);
    return v.isEmpty() ? missing : v.toInt();
  };
  kausiVrk = intParam(QStringLiteral("KausiVrk"), -1);
  kAikaRaja = intParam(QStringLiteral("KAikaRaja"), 0);
  const QString cash = db::ReadParamStr(*db_, QStringLiteral("CashCard")).left(16);
  cashCard = cash.isEmpty() ? QStringLiteral("EI KAYTOSSA") : cash;
  finger = intParam(QStringLiteral("Finger"), 0) == 1;
  db::QueryGuard count(db_->run(QStringLiteral("SELECT COUNT(*) FROM VAPIKA")));
  quickLinesExist = count->next() && count->value(0).toInt() > 0;
}

void TesseraCore::openSerialLine() {
  if (!settings_->rs485) return;
  if (!settings_->serial.open(comPort_)) {
    AddErrorLog(QStringLiteral("Sarjaportin avaus ei onnistu: ") + settings_->serial.portName() + QStringLiteral(": ") +
                comPort_.errorString());
    return;
  }
  answers_->setPort(stationPort_.get());
  receiver_ = new SerialCardReceiver(&comPort_, &CardQueue, this);
  connect(receiver_, &SerialCardReceiver::logLine, this, &TesseraCore::AddLog);
  connect(receiver_, &SerialCardReceiver::cardsWaiting, this, [this] {
    if (!TimerNextCard.isActive()) TimerNextCard.start();
  });
}

QString TesseraCore::serialStatus() const {
  return settings_->rs485 ? settings_->serial.statusText() : QStringLiteral("Ei ala-asemia!");
}

void TesseraCore::enqueueCard(const QString &entry) {
  CardQueue.append(entry);
  if (!TimerNextCard.isActive()) TimerNextCard.start();
}

void TesseraCore::onNextCard() {
  TimerNextCard.stop();
  if (!CardQueue.isEmpty()) decision_->run(CardQueue.takeFirst());
  if (!CardQueue.isEmpty()) TimerNextCard.start();
  if (!TicketQueue.isEmpty() && !TimerLippu.isActive()) TimerLippu.start();
  if (!LcdQueue.isEmpty() && !TimerLcd.isActive()) TimerLcd.start();
}

void TesseraCore::AddLog(const QString &text) {
  if (!logVisible) return;
  if (text == QLatin1String("CLEAR")) {
    memo_.clear();
    emit memoCleared();
    return;
  }
  if (memo_.size() > kMemoMax) {
    memo_.clear();
    emit memoCleared();
  }
  const QString line = Clock::now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("> ") + showControls(text);
  memo_.append(line);
  emit memoLine(line);
}

void TesseraCore::AddErrorLog(const QString &text) {
  AddLog(text);
  if (!errorLog_.isOpen()) return;
  QTextStream(&errorLog_) << Clock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) << ' ' << text << '\n';
  errorLog_.flush();
}

void TesseraCore::SaveLog() {
  if (errorLog_.isOpen()) errorLog_.flush();
  QFile out(settings_->logFile(QStringLiteral("Tessera.log")));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) return;
  QTextStream(&out) << memo_.join('\n') << '\n';
}

bool TesseraCore::CheckDatabase() {
  if (db_->check()) return true;
  AddLog(QStringLiteral("Tietokantayhteys ei toimi, avataan uusi..."));
  try {
    db_->disconnect(true);
    db_->connect();
    if (db_->check()) return true;
    throw db::DbError(QStringLiteral("PARAM ei avaudu"));
  } catch (const db::DbError &e) {
    AddErrorLog(QStringLiteral("Tietokantayhteysvirhe : ") + e.text());
    return false;
  }
}

void TesseraCore::NotifyWindow(const QString &caption, int message, const QString &failureText) {
  if (!PostWindowMessage(caption, message)) AddLog(failureText);
}

}  // namespace porvali
