#pragma once
// Demo and bulk data for the shared database.
#include <QDate>
#include <QString>
#include <functional>

namespace porvali::db {

class Database;

// Card keys of card digits by the card number rule with the default settings,
// for the digit lengths the demo and bulk data use (4 and 16 digits).
struct CardKeys {
  QString cardNumber;   // KorttiNro
  QString shortNumber;  // KorttiLyh
};
CardKeys demoCardKeys(const QString &digits, const QString &companyNumber);

// Fills an empty database with a small sports centre (places, sub-stations,
// time groups, products, discounts, customers, cards, shifts and visits).
// Throws DbError when the database already holds cards or sub-stations.
// Returns one line per table filled.
QStringList fillDemo(Database &db, const QString &companyNumber, const QDate &today);

struct BulkResult {
  qint64 rows = 0;  // all rows written
  qint64 cards = 0;
  qint64 visits = 0;
  double seconds = 0;     // wall time of the writes
  double cpuSeconds = 0;  // processor time of this program for them (the server's is not in it)
};

// Appends `cards` cards (each with a holder and a right at place KUNTO) and
// `visits` visits over the 60 days up to `lastDay`. Numbering goes on from the
// bulk cards already present. Short numbers are "5000/0000" onwards.
BulkResult generateBulk(Database &db, int cards, qint64 visits, const QDate &lastDay,
                        const std::function<void(const QString &)> &progress = {});

}  // namespace porvali::db
