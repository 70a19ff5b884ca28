#pragma once
// The follow-up display: shows who just passed a door. "Show" messages from the
// card server put a name, a second line and a remark on screen for ShowTime
// seconds; with ShowAll on, names arriving meanwhile wait in a queue.
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "logtext.h"
#include "msgclient.h"
#include "wirecodec.h"

namespace porvali {

class IniStore;

struct DisplaySettings {
  QString fixedText;  // empty when the second line comes from each message
  QString number = QStringLiteral("01");
  int showSeconds = 10;
  bool showAll = true;
  bool showRemark = true;
  int fieldHeight = 37;
  // Bus link ([MessageSrv]; the display reads the key Port).
  bool use = false;
  QString serverAddress = QStringLiteral("127.0.0.1");
  quint16 port = 40201;
  int pingSeconds = 180;

  static DisplaySettings read(const IniStore &ini);
  QString busName() const { return QStringLiteral("Visoro") + number; }
};

// "-" or "X" in any case, or nothing, means no fixed text.
bool isNoText(const QString &text);

class DisplayCore : public QObject {
  Q_OBJECT
 public:
  // The window caption; the launcher sees by it that the display runs.
  static inline const QString kCaption = QStringLiteral("Seurantanäyttö");
  static inline const QString kSampleName = QStringLiteral("Matti Meikäläinen");
  static inline const QString kSecondPlaceholder = QStringLiteral("LblText");
  static inline const QString kRemarkPlaceholder = QStringLiteral("Huom");

  struct Line {
    QString text;
    bool visible = true;
  };

  DisplayCore(const DisplaySettings &settings, const QByteArray &passPhrase, QObject *parent = nullptr);

  // Connects the bus when it is in use.
  void start();
  void stop();

  // One received bus message, split into its fields.
  void handleMessage(const BusMessage &message);

  const Line &name() const { return name_; }
  const Line &secondLine() const { return second_; }
  const Line &remark() const { return remark_; }
  int queued() const { return int(names_.size()); }
  bool secondLineFixed() const { return !settings_.fixedText.isEmpty(); }
  const DisplaySettings &settings() const { return settings_; }

  const QStringList &logLines() const { return log_.lines(); }
  void clearLog();
  void log(const QString &line);

  QTimer &showTimer() { return showTimer_; }
  TMsgClient &client() { return client_; }

 signals:
  void changed();  // the three lines changed
  void logAdded(const QString &line);
  void logCleared();

 private:
  void show(const QString &name, const QString &second, const QString &remark);
  void onShowTimer();

  DisplaySettings settings_;
  WireCodec codec_;
  TMsgClient client_;
  QTimer showTimer_;
  Line name_, second_, remark_;
  QStringList names_, seconds_, remarks_;  // the queue, three lists of equal length
  LogLines log_;
};

}  // namespace porvali
