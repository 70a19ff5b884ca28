/*
 * Turns "Show" messages from the bus client into a name, a second line and a remark, and clears
 * them when their time is up. A message is shown at once or, with showAll set and a name still
 * visible, waits in a queue from which the timer takes one entry per tick. Listeners learn of new
 * texts and visibility from changed(), and of log lines from logAdded().
 */
#include "displaycore.h"

#include "busmessage.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali {

// Blank text, "-" and "X" in either case, with or without spaces around, all count as no text.
bool isNoText(const QString &text) {
  const QString t = text.trimmed().toUpper();
  return t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("X");
}

DisplaySettings DisplaySettings::read(const IniStore &ini) {
  DisplaySettings s;
  const QString text = ini.read(key::Visoro::Text);
  s.fixedText = isNoText(text) ? QString() : text;
  s.number = ini.read(key::Visoro::Number);
  // Zero would empty the queue at once; one second is the shortest useful time.
  s.showSeconds = std::max(1, ini.readNumber(key::Visoro::ShowTime));
  s.showAll = ini.readYes(key::Visoro::ShowAll);
  s.showRemark = ini.readYes(key::Visoro::ShowRem);
  s.fieldHeight = ini.readNumber(key::Visoro::FieldHeight);
  s.use = ini.readYes(key::MessageSrv::Use);
  s.serverAddress = ini.read(key::MessageSrv::ServerAddress);
  s.port = quint16(ini.readNumber(key::MessageSrv::Port));
  s.pingSeconds = ini.readNumber(key::MessageSrv::PingTime);
  return s;
}

DisplayCore::DisplayCore(const DisplaySettings &settings, const QByteArray &passPhrase, QObject *parent)
    : QObject(parent), settings_(settings), codec_(passPhrase), client_(codec_) {
  name_.text = kSampleName;
  second_.text = secondLineFixed() ? settings_.fixedText : kSecondPlaceholder;
  remark_.text = kRemarkPlaceholder;
  showTimer_.setInterval(settings_.showSeconds * 1000);
  connect(&showTimer_, &QTimer::timeout, this, &DisplayCore::onShowTimer);
  client_.setLogGreeting(true);
  client_.Configure(settings_.busName(), settings_.serverAddress, settings_.port, settings_.use, settings_.pingSeconds);
  connect(&client_, &TMsgClient::OnLog, this, &DisplayCore::log);
  connect(&client_, &TMsgClient::received, this, &DisplayCore::handleMessage);
}

void DisplayCore::start() {
  if (settings_.use) client_.Connect();
}

void DisplayCore::stop() {
  showTimer_.stop();
  client_.Close();
}

void DisplayCore::handleMessage(const BusMessage &message) {
  if (message.kind != QLatin1String("Show") || !message.showOk()) return;
  const QString name = message.showName(), second = message.showSecond(), remark = message.showRemark();
  // A hidden name implies an empty queue, since the name is hidden only once the queue has run
  // out; showing directly therefore never overtakes a waiting entry.
  if (name_.visible && settings_.showAll) {
    // The three lists run in parallel: the same index belongs to the same message, so they must
    // grow and shrink together.
    names_ << name;
    seconds_ << second;
    remarks_ << remark;
    // Enabling a running timer must not restart it, or a steady stream of
    // names would keep the current one on screen for good.
    if (!showTimer_.isActive()) showTimer_.start();
    return;
  }
  // Without showAll a new message replaces the current one at once and gets the full time.
  showTimer_.stop();
  show(name, second, remark);
  showTimer_.start();  // counts anew
}

void DisplayCore::show(const QString &name, const QString &second, const QString &remark) {
  name_ = {name, true};
  // A fixed second line keeps its text from message to message; only its visibility changes.
  if (!secondLineFixed()) second_.text = second;
  second_.visible = !second_.text.isEmpty();
  remark_.text = settings_.showRemark ? remark : QString();
  remark_.visible = !remark_.text.isEmpty();
  emit changed();
}

// With 5 seconds and showAll, A arriving at 0 s and B at 2 s: A stays until 5 s, B is shown until
// 10 s, then the display clears.
void DisplayCore::onShowTimer() {
  showTimer_.stop();
  if (names_.isEmpty()) {
    name_ = {QString(), false};
    if (!secondLineFixed()) second_.text.clear();
    // A fixed text is hidden but not erased, so that show() can bring it back.
    second_.visible = false;
    remark_ = {QString(), false};
    emit changed();
  } else {
    const QString name = names_.takeFirst(), second = seconds_.takeFirst(), remark = remarks_.takeFirst();
    log(QStringLiteral("Show buffer : ") + name + QStringLiteral(" / ") + second + QStringLiteral(" / ") + remark);
    show(name, second, remark);
  }
  // Runs on while a name is visible, even with an empty queue, because one more tick has to clear
  // it. After clearing, the timer rests until the next message.
  if (!names_.isEmpty() || name_.visible) showTimer_.start();
}

// The client's lines and the queue's both pass here, so the stored log and the signal carry the
// same converted text.
void DisplayCore::log(const QString &line) {
  const QString shown = showControls(line);
  log_.add(shown);
  emit logAdded(shown);
}

void DisplayCore::clearLog() {
  log_.clear();
  emit logCleared();
}

}  // namespace porvali
