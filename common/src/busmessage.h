#pragma once
// The bus message text: kind^receiver^sender^via^flag^data^ and its splitter.
#include <QString>
#include <QStringList>

namespace porvali {

constexpr int kBusHeaderMax = 35;  // each of the five header fields
constexpr int kBusDataMax = 255;   // the data text

QString BuildMessage(const QString &kind, const QString &receiver, const QString &sender, const QString &via,
                     const QString &flag, const QString &data);

// One bus message as read from the bus: the five header fields by name and the
// data items after them. Programs parse a line once, where it enters, and read
// the message through these names; the item numbers of each kind's data live
// here and nowhere else.
struct BusMessage {
  QString kind, receiver, sender, via, flag;
  // The data items, "^"-separated on the wire; the last item of a well-formed
  // message is empty (the line ends with "^").
  QStringList data;

  static BusMessage parse(const QString &text);
  // The message as on the wire again (every field as it came).
  QString text() const;
  // Data item i, or empty when the message has fewer.
  QString dataAt(int i) const { return data.value(i); }
  // At least `count` data items came (the last, empty one included).
  bool hasData(int count) const { return data.size() >= count; }
  // Every header field came: a line with fewer is not a message.
  bool hasHeader() const { return headerFields_ == 5; }

  // --- The data items of the kinds the programs read ---
  // "Server", "Backup" and the switch of "Log" ("On", "Off", "Get"): the command.
  QString command() const { return dataAt(0); }
  // The items after the command: "Server" LoginRefused^reason, AddConnections^name^…
  QString commandArgument(int i = 0) const { return dataAt(1 + i); }
  // "Log": GetLog, ShowLog or ClearLog.
  QString logCommand() const { return dataAt(1); }
  // The answers: "Log" with one log line, "Server" with one line of the
  // connection list (or ListConnections itself, the copy of a request).
  QString logLine() const { return dataAt(0); }
  QString connectionLine() const { return dataAt(0); }
  // "Crd": the sub-station frame (or the answer, LCD page or printer line) ...
  QString cardFrame() const { return dataAt(0); }
  // ... what it is: OK (a card event), KLIP (a cash ticket), ANS, LCD, LIP ...
  QString cardWhat() const { return dataAt(1); }
  // ... then the node key (or the refusal code of ANS and LCD, the sending
  // server of KLIP), the sender's text and, from a bridge, the fingerprint target.
  QString cardNode() const { return dataAt(2); }
  QString cardText() const { return dataAt(3); }
  QString cardFingerTarget() const { return dataAt(4); }
  // "RLY": node^relay^time^OK, a relay switched at the cash desk.
  QString relayNode() const { return dataAt(0); }
  QString relayNumber() const { return dataAt(1); }
  QString relayTime() const { return dataAt(2); }
  bool relayConfirmed() const { return dataAt(3) == QLatin1String("OK"); }
  // "Show": OK^name^second line^remark, for the follow-up display.
  bool showOk() const { return dataAt(0) == QLatin1String("OK"); }
  QString showName() const { return dataAt(1); }
  QString showSecond() const { return dataAt(2); }
  QString showRemark() const { return dataAt(3); }
  // "Door", from a card server to the web program: Card (an answer at a door)
  // or Line (the sub-station line lost or back) ...
  QString doorWhat() const { return dataAt(0); }
  // ... Card^node^code^accepted (1/0)^text^short number^holder^place^place name^time ...
  QString doorNode() const { return dataAt(1); }
  QString doorCode() const { return dataAt(2); }
  bool doorAccepted() const { return dataAt(3) == QLatin1String("1"); }
  QString doorText() const { return dataAt(4); }
  QString doorShortNumber() const { return dataAt(5); }
  QString doorHolder() const { return dataAt(6); }
  void setDoorHolder(const QString &holder) {
    if (hasData(7)) data[6] = holder;
  }
  QString doorPlace() const { return dataAt(7); }
  QString doorPlaceName() const { return dataAt(8); }
  QString doorTime() const { return dataAt(9); }
  bool doorCardComplete() const { return hasData(10); }
  // ... Line^Down|Up^text.
  QString doorLineState() const { return dataAt(1); }
  QString doorLineText() const { return dataAt(2); }

 private:
  int headerFields_ = 0;
};

// The header of a message text without splitting the rest: the five fields as
// views into the text, for a reader that routes on them (the message server).
// The text must outlive the header.
struct BusHeader {
  QStringView kind, receiver, sender, via, flag;
  bool complete = false;  // every header field came, as BusMessage::hasHeader()

  static BusHeader of(QStringView text);
};

// A bus message split into its fields (empty fields kept); the last field of a
// well-formed message is empty.
inline QStringList splitMessage(const QString &text) { return text.split('^', Qt::KeepEmptyParts); }

// Free text put into one data field: every "^" becomes "¤".
inline QString maskCaret(QString text) { return text.replace('^', QChar(0xA4)); }
inline QString unmaskCaret(QString text) { return text.replace(QChar(0xA4), '^'); }

}  // namespace porvali
