#pragma once
// What the desk shows of the card readers live: the newest visits (the
// visit list "Käyntilista." and a customer's "Käynnit" page) and the last
// card read ("Viimeinen veto": card, holder, place right, remarks, picture,
// and the lamp of a customer who has not been seen for a long time).
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include "cardnumber.h"

namespace porvali::db {
class Database;
}

namespace porvali::reports {

struct VisitLine {
  QString card;      // display form
  QString customer;  // TapAsiNro as stored
  QString name;      // company name and "/" when the visit has a company, then the customer's name
  QDate day;
  QTime time;
  QString node, place;  // place description
  int count = 1;        // TapVara, 1 when empty
  double customerSum = 0, companySum = 0;
};

// The newest visits, newest first, at most `maxRows`; only the customer's
// when `customer` (shown or stored form) is not empty.
QList<VisitLine> LatestVisits(db::Database &db, const QString &customer, int maxRows, const CardNumberSettings &cards);

struct LastCardOptions {
  QString paramKey = QStringLiteral("LastCard");  // the settings' last-card key
  bool company = false;                           // [Kinex] Company: the company line
  bool externalInfo = false;                      // [Kinex] ExternalInfo: the customer's remarks
};

// The screen of "Viimeinen veto". Empty fields when nothing is to be shown.
struct LastCardView {
  bool read = false;   // the stored value had its three parts
  bool found = false;  // the card exists
  QString card;        // short number (or the first part of the value when the card is unknown)
  QString customerNumber, customerName, groupText;
  bool remarksShown = false;
  QStringList remarks;
  QByteArray picture;  // the customer's picture file, when there is one
  QString place;       // place description, " / ", type name; empty without a right at the place
  QString validity;
  bool lamp = false;     // no visit for "KaynPv" days before this one
  int lampColour = 255;  // PARAM "Color01": a Windows colour value (0x00BBGGRR)
  QString lampLine;
};

LastCardView ReadLastCardView(db::Database &db, const LastCardOptions &options, const QDate &today);

}  // namespace porvali::reports
