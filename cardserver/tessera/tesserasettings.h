#pragma once
// Every setting the card server reads at start-up, in the order it reads them.
#include <QList>
#include <QString>
#include <QStringList>

#include "cardnumber.h"
#include "commandsenders.h"
#include "dbsettings.h"
#include "serialline.h"

namespace porvali {

class IniStore;

struct KinexSensor {
  QString key;      // a + "_" + b, at most 15
  QString busName;  // its Kinex server
  QString input;    // at most 5
  QString text;     // at most 50
};

struct TesseraSettings {
  QString serverNo;  // at most 5 characters; empty when none is set
  bool localDatabase = false;
  db::DbSettings database;
  QString logDir;         // an existing folder; the home folder when unset or missing
  QString serialSection;  // "Tessera" + number, or "RS232C" when that has no RS485 key
  bool rs485 = false;
  SerialLineSettings serial;
  CardNumberSettings cardNumbers;
  QString lastCardKey = QStringLiteral("LastCard");
  QString lcdTime = QStringLiteral("15");
  int lcdTimeDelay = 1500;
  bool lcdDisplaySaldo = false;
  QString cashRel = QStringLiteral("2");
  QString cashRelTime = QStringLiteral("1");
  QString cashNode = QStringLiteral("G");
  QString printerNode;
  int maxReservations = 1000;
  int maxTimeForward = 1000;
  QString digito = QStringLiteral("01");
  bool soundCard = false;
  QString soundDir;
  bool internetSaveData = false;
  bool busUse = false;
  QString busAddress = QStringLiteral("127.0.0.1");
  quint16 busPort = 40201;
  int pingTime = 180;
  // Who may pull a relay or read and switch the log over the bus.
  CommandSenders commandSenders;
  // Who may hand card events over the bus ([MessageSrv] CardSenders and the fingerprint program).
  BusNameList cardSenders = BusNameList({QStringLiteral("Digito01")});
  QString kinexSrv = QStringLiteral("01");
  QString webNumber = QStringLiteral("01");  // [Web] Number: door events go to "Portivo" + number; "-" or empty: none
  QList<KinexSensor> sensors;
  QString companyName;  // [Defaults] CompanyName: printed at the head of tickets

  // `args` are the program's arguments (a "/SRVNO=" argument overrides the
  // server number); `home` is the program folder.
  static TesseraSettings read(const IniStore &ini, const QStringList &args, const QString &home);

  QString busName() const { return QStringLiteral("Tessera") + serverNo; }
  // The web program that gets a "Door" message after each answer; empty when none does.
  QString webBusName() const;
  // Server number - 1, counting a non-number as 1; outside 0..3 gives 0.
  int trayImage() const;
  // "TesseraServeri" + number for tray images 1..3, else "TesseraServeri".
  QString caption() const;
  // LcdTime x 1000 - 1000 ms, at least 0; a non-number counts as 15.
  int lcdIntervalMs() const;
  QString logFile(const QString &name) const;
};

}  // namespace porvali
