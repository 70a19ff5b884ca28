#pragma once
// Every setting the bridge server reads at start-up.
#include <QList>
#include <QString>
#include <QStringList>

#include "cardnumber.h"
#include "commandsenders.h"
#include "serialline.h"

namespace porvali {

class IniStore;

// A motion sensor of [Kinex_Sensors]: which Kinex server hears it, and how.
struct PontexSensor {
  QString key;      // a + "_" + b, at most 15
  QString busName;  // its Kinex server
  QString input;    // at most 5
  QString text;     // at most 50
};

struct PontexSettings {
  QString serverNo;  // at most 3 characters; empty when none is set
  SerialLineSettings serial;
  QString masterTessera, localTessera, masterSndTessera;
  QString logDir;  // an existing folder; the home folder when unset or missing
  CardNumberSettings cardNumbers;
  QString lcdTime = QStringLiteral("15");
  int lcdTimeDelay = 1500;
  QString printerNode;
  QString digito = QStringLiteral("01");
  QString kinexSrv = QStringLiteral("01");
  QList<PontexSensor> sensors;
  bool busUse = false;
  QString busAddress = QStringLiteral("127.0.0.1");
  quint16 busPort = 40201;
  int pingTime = 180;
  // Who may pull a relay or read and switch the log over the bus.
  CommandSenders commandSenders;

  // `args` are the program's arguments: a "/SRVNO=" argument overrides the
  // server number, as the card server's does.
  static PontexSettings read(const IniStore &ini, const QString &home, const QStringList &args = {});

  QString busName() const { return QStringLiteral("Pontex") + serverNo; }
  static QString caption() { return QStringLiteral("PontexServeri"); }
  // "Tessera" + master, or "Tessera" + master + "&" + "Tessera" + local.
  QString masterReceivers() const;
  // The card server that re-checks refused cards; empty when none is set.
  QString recheckServer() const;
  QString digitoName() const { return QStringLiteral("Digito") + digito; }
  QString kinexSrvName() const { return QStringLiteral("KinexSrv") + kinexSrv; }
  // LcdTime x 1000 - 1000 ms, at least 0; a non-number counts as 15.
  int lcdIntervalMs() const;
  // The wait before the first LCD page of an answer: LcdTimeDelay for codes
  // below 1 and 16, 1000 ms for 21, 3000 ms for any other code.
  int firstLcdPageDelayMs(int code) const;
  QString logFile(const QString &name) const;
  const PontexSensor *findSensor(const QString &key) const;
};

}  // namespace porvali
