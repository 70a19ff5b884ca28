#pragma once
// Card quantity statistics: for the whole register, how many card places each
// place has, valid or expired, by card type, on private and on company cards;
// and how many customers each customer group has with their valid and expired
// card places. Validity is the door's: a right is valid through its last day.
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <functional>

#include "report.h"

namespace porvali::db {
class Database;
}

namespace porvali::reports {

// The rows counted for each place, in printing order.
enum class PlaceCount {
  All,
  Valid,
  Expired,
  Count,
  CountValid,
  CountExpired,
  Season,
  SeasonValid,
  SeasonExpired,
  Balance,
  BalanceValid,
  BalanceExpired
};
constexpr int kPlaceCounts = 12;

struct CountCell {
  qint64 all = 0, privateCards = 0, companyCards = 0;
};

struct PlaceCounts {
  QString place, description;
  std::array<CountCell, kPlaceCounts> cells{};
};

struct GroupCounts {
  QString group;        // "Z88" for customers without a group
  QString description;  // "Ei ryhmää" for "Z88"
  qint64 customers = 0, validPlaces = 0, expiredPlaces = 0;
};

struct CardCountResult {
  QList<PlaceCounts> places;  // in place code order
  QList<GroupCounts> groups;  // in group code order
  qint64 customers = 0;
  QStringList problems;  // card places that could not be read, counting went on
};

QString PlaceCountLabel(PlaceCount which);

// `progress` gets the percentage every 50 cards or customers; false stops the run.
CardCountResult CountCards(db::Database &db, const QDate &today, const std::function<bool(int)> &progress = {});
Report BuildCardCountReport(db::Database &db, const QDate &today);

}  // namespace porvali::reports
