/*
 * Plays the sub-stations' side of the line: commands are taken from a queue, sent as frames, and
 * what the server writes back is matched to the cards sent and printed. busy_ holds the queue
 * while a card awaits its answer, a wait runs or the final listening time passes; the timers and
 * the matching answer release it. Both line classes deliver incoming bytes through the same
 * received signal, so the simulator does not know which it has. Everything runs from the event
 * loop, and the run ends with a summary and the finished signal.
 */
#include "simulator.h"

#include <QSerialPort>
#include <QSocketNotifier>

#include "logtext.h"
#include "pty.h"
#include "stationframe.h"

namespace porvali::sim {

QString ShowBytes(const QByteArray &bytes) { return showControls(stationText(bytes)); }

SerialSimLine::SerialSimLine(QSerialPort *port, QObject *parent) : SimLine(parent), port_(port) {
  connect(port_, &QSerialPort::readyRead, this, [this] { emit received(port_->readAll()); });
}

// Succeeds only if the port took every byte; flush() then pushes them out without waiting for the
// event loop.
bool SerialSimLine::write(const QByteArray &bytes) {
  const bool ok = port_->write(bytes) == bytes.size();
  port_->flush();
  return ok;
}

// Without a pseudo-terminal there is no descriptor to watch, so the constructor stops early and
// the caller has to ask ok() before using the line.
PtySimLine::PtySimLine(QObject *parent) : SimLine(parent), pty_(std::make_unique<PtyPair>()) {
  if (!pty_->ok()) return;
  notifier_ = new QSocketNotifier(pty_->masterFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    const QByteArray bytes = pty_->read(0);
    if (!bytes.isEmpty()) emit received(bytes);
  });
}

// Defined here, where PtyPair is a complete type, as unique_ptr needs that to delete it.
PtySimLine::~PtySimLine() = default;
bool PtySimLine::ok() const { return pty_->ok(); }
QString PtySimLine::slavePath() const { return pty_->slavePath(); }
bool PtySimLine::write(const QByteArray &bytes) { return pty_->write(bytes); }

SubstationSim::SubstationSim(SimLine *line, Output out, QObject *parent)
    : QObject(parent), line_(line), out_(std::move(out)) {
  answerTimer_.setSingleShot(true);
  waitTimer_.setSingleShot(true);
  connect(&answerTimer_, &QTimer::timeout, this, &SubstationSim::onAnswerTimeout);
  // One timer serves both the wait command and the listening time at the end; finishing_ tells
  // them apart.
  connect(&waitTimer_, &QTimer::timeout, this, [this] {
    busy_ = false;
    if (finishing_) finish();
    else next();
  });
  connect(line_, &SimLine::received, this, &SubstationSim::onReceived);
}

// Starts the queue through the event loop, so no command runs inside this call. While busy,
// nothing is scheduled, because whatever ends the busy state calls next() itself.
void SubstationSim::addCommands(const QStringList &lines) {
  queue_ << lines;
  if (!busy_) QTimer::singleShot(0, this, &SubstationSim::next);
}

void SubstationSim::endOfInput() {
  inputEnded_ = true;
  if (!busy_) QTimer::singleShot(0, this, &SubstationSim::next);
}

// Runs commands until one sets busy_ or the queue is empty. With the input ended it then starts
// the final listening time once; finishing_ keeps a second call from starting it again, and busy_
// keeps later commands from running during it.
void SubstationSim::next() {
  while (!busy_ && !queue_.isEmpty()) execute(ParseSimCommand(queue_.takeFirst()));
  if (!busy_ && queue_.isEmpty() && inputEnded_ && !finishing_) {
    finishing_ = true;
    busy_ = true;
    waitTimer_.start(lingerMs_);
  }
}

// Cards sent with nowait are reported here too if no answer came. The status is 2 when an answer
// is missing or a command was invalid, otherwise 0.
void SubstationSim::finish() {
  for (const Pending &p : pending_)
    if (!p.answered) out_(QStringLiteral("NOANSWER %1 seq=%2").arg(p.station).arg(p.sequence));
  out_(QStringLiteral("SUMMARY sent=%1 answered=%2 missing=%3 errors=%4")
           .arg(sentCards_)
           .arg(answeredCards_)
           .arg(missing())
           .arg(errors_));
  emit finished(missing() > 0 || errors_ > 0 ? 2 : 0);
}

// An address not seen before is added without LCD or printer, so a card can be sent without a
// station command. Use the reference before looking up another address, since adding one may move
// the list's elements.
SimStation &SubstationSim::station(QChar address) {
  for (SimStation &s : stations_)
    if (s.address == address) return s;
  stations_.append(SimStation{address, {}, {}, 0});
  return stations_.last();
}

// Sequence characters run 1..9, then 0, per sub-station.
QChar SubstationSim::nextSequence(SimStation &s) {
  // The counter starts at 0, so the first call gives "1", the tenth "0" and the eleventh "1"
  // again.
  const QChar c = QLatin1Char("1234567890"[s.nextSequence % 10]);
  ++s.nextSequence;
  return c;
}

QString SubstationSim::label(const QString &address) const {
  for (const SimStation &s : stations_) {
    if (address == s.address) return QStringLiteral("[%1]").arg(s.address);
    if (address == s.lcd) return QStringLiteral("[%1 LCD]").arg(s.address);
    if (address == s.printer) return QStringLiteral("[%1 printer]").arg(s.address);
  }
  return QStringLiteral("[not emulated]");
}

void SubstationSim::execute(const SimCommand &c) {
  switch (c.kind) {
    case SimCommand::Empty: return;
    case SimCommand::Invalid:
      ++errors_;
      out_(QStringLiteral("ERROR ") + c.error);
      return;
    case SimCommand::Station: {
      // A repeated station command replaces both addresses, so one left out the second time is
      // cleared.
      SimStation &s = station(c.station);
      s.lcd = c.lcd;
      s.printer = c.printer;
      return;
    }
    case SimCommand::Card: sendCard(c); return;
    case SimCommand::Motion: {
      SimStation &s = station(c.station);
      // A sequence given in the command leaves the station's own counter where it was.
      const QChar seq = c.sequence.isNull() ? nextSequence(s) : c.sequence;
      const QString frame = BuildMotionFrame(c.receiver, c.station, seq, c.text, c.badXor);
      // Neither motion nor raw frames are recorded as pending, so the queue goes straight on and
      // the summary expects no answer to them.
      line_->write(stationBytes(frame));
      out_(QStringLiteral("SENT %1 seq=%2 type=E %3").arg(c.station).arg(seq).arg(frame));
      return;
    }
    case SimCommand::Raw:
      line_->write(stationBytes(c.text));
      out_(QStringLiteral("SENT raw ") + c.text);
      return;
    case SimCommand::Wait:
      busy_ = true;
      waitTimer_.start(c.ms);
      return;
  }
}

void SubstationSim::sendCard(const SimCommand &c) {
  SimStation &s = station(c.station);
  CardFrameSpec spec;
  spec.receiver = c.receiver;
  spec.node = c.station;
  spec.sequence = c.sequence.isNull() ? nextSequence(s) : c.sequence;
  spec.type = c.type;
  spec.trackDigits = c.digits;
  spec.fields = c.fields;
  spec.prefix = c.prefix;
  spec.breakFrameCheck = c.badXor;
  spec.breakTrackCheck = c.badTrack;
  const QString frame = BuildCardFrame(spec);
  // Other letters are recorded as "A", so that the answer is later read as one without a type
  // letter.
  const QChar type = c.type >= 'B' && c.type <= 'Z' ? c.type : QChar('A');
  pending_.append(Pending{c.station, spec.sequence, type, c.badXor, false});
  ++sentCards_;
  line_->write(stationBytes(frame));
  // The frame is filled in last: it can hold "%" and digits, which a later arg() could take for a
  // place to fill.
  out_(QStringLiteral("SENT %1 seq=%2 type=%3 %4").arg(c.station).arg(spec.sequence).arg(type).arg(frame));
  if (!c.noWait) {
    // An index is kept because the list grows with later cards; answered entries are marked, not
    // taken out, so it stays right.
    awaiting_ = pending_.size() - 1;
    busy_ = true;
    answerTimer_.start(answerTimeoutMs_);
  }
}

// Only stops the waiting. The card stays pending, so a late answer still matches and counts;
// otherwise finish() reports it as NOANSWER.
void SubstationSim::onAnswerTimeout() {
  if (awaiting_ >= 0 && !pending_[awaiting_].answered) {
    const Pending &p = pending_[awaiting_];
    out_(QStringLiteral("TIMEOUT %1 seq=%2 no answer in %3 ms").arg(p.station).arg(p.sequence).arg(answerTimeoutMs_));
  }
  awaiting_ = -1;
  busy_ = false;
  next();
}

void SubstationSim::onReceived(const QByteArray &bytes) {
  for (const auto &piece : splitter_.feed(bytes)) {
    if (piece.isFrame) showFrame(piece.bytes);
    else out_(QStringLiteral("NOISE ") + ShowBytes(piece.bytes));
  }
}

void SubstationSim::showFrame(const QByteArray &raw) {
  ServerFrame f = ParseServerFrame(raw);
  const QString check = f.checkOk ? QString() : QStringLiteral(" CHECK-FAILED ") + ShowBytes(raw);
  int matched = -1;
  if (f.kind == ServerFrame::Answer || f.kind == ServerFrame::BrokenFrameRefusal) {
    // The oldest unanswered card wins, so two cards with the same station and sequence get their
    // answers in the order sent. A refusal without an address goes to the oldest card sent with a
    // broken check.
    for (int i = 0; i < pending_.size() && matched < 0; ++i) {
      const Pending &p = pending_[i];
      if (p.answered) continue;
      if (f.kind == ServerFrame::BrokenFrameRefusal ? p.badXor
                                                    : QString(p.station) == f.to && QString(p.sequence) == f.sequence)
        matched = i;
    }
  }

  switch (f.kind) {
    case ServerFrame::Answer:
    case ServerFrame::BrokenFrameRefusal: {
      // Must come before the body is decoded, since the type sent decides whether the first letter
      // belongs to the body.
      if (matched >= 0 && f.kind == ServerFrame::Answer) ApplySentType(f, pending_[matched].type);
      const QString who = f.kind == ServerFrame::BrokenFrameRefusal ? QStringLiteral("? seq=?")
                                                                    : QStringLiteral("%1 seq=%2").arg(f.to, f.sequence);
      const QString type = f.type.isEmpty() ? QString() : QStringLiteral(" type=") + f.type;
      const QString sentType = matched >= 0 ? QString(pending_[matched].type) : f.type;
      QString line = QStringLiteral("ANSWER %1%2 body=%3 %4")
                         .arg(who, type, f.body, DescribeAccessAnswer(DecodeAccessAnswer(f.body, sentType)));
      if (f.kind == ServerFrame::BrokenFrameRefusal) line += QStringLiteral(" (frame check failed at the server)");
      if (matched < 0) line += QStringLiteral(" (unexpected)");
      if (f.kind == ServerFrame::Answer) line += QLatin1Char(' ') + label(f.to);
      out_(line + check);
      break;
    }
    case ServerFrame::Lcd: {
      const LcdPage page = ParseLcdBody(f.body);
      // Filling the places in one call keeps a "%1" inside the LCD text from being replaced in
      // turn.
      out_(QStringLiteral("LCD %1 \"%2\" / \"%3\" %4s %5%6")
               .arg(f.to, page.line1, page.line2, page.seconds, label(f.to), check));
      break;
    }
    case ServerFrame::Printer:
      // The body was decoded as station text, so it is turned back into bytes, without the leading
      // "E", before being read as printer data.
      out_(QStringLiteral("PRINT %1 %2 %3%4")
               .arg(f.to, DescribePrinterBytes(stationBytes(f.body.mid(1))), label(f.to), check));
      break;
    case ServerFrame::Relay: {
      // Drops "D@K", so "D@K2^5$" shows relay 2 and time 5.
      QString cmd = f.body.mid(3);
      if (cmd.endsWith('$')) cmd.chop(1);
      out_(QStringLiteral("RELAY %1 relay=%2 time=%3 %4%5")
               .arg(f.to, cmd.section('^', 0, 0), cmd.section('^', 1), label(f.to), check));
      break;
    }
    case ServerFrame::Unknown: out_(QStringLiteral("FRAME ") + ShowBytes(raw) + check); break;
  }

  if (matched >= 0) {
    pending_[matched].answered = true;
    ++answeredCards_;
    // An answer to an earlier card is counted but does not release the queue; only the awaited one
    // does.
    if (matched == awaiting_) {
      answerTimer_.stop();
      awaiting_ = -1;
      busy_ = false;
      // Going through the event loop lets the remaining frames of the same read be shown before
      // the next command is sent.
      QTimer::singleShot(0, this, &SubstationSim::next);
    }
  }
}

}  // namespace porvali::sim
