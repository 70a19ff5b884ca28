#pragma once
// The data the pages and the API show, read from the shared database: a card
// or a customer with their rights and last visits, one day's visits, and the
// sub-stations. Read-only. Every function throws db::DbError when the
// database fails, and returns JSON shaped as the OpenAPI document says.
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>

#include "cardnumber.h"

namespace porvali::db {
class Database;
}

namespace porvali::web {

// A card typed as at the desk (the shared card number rule); nullopt when
// no card has that number.
std::optional<QJsonObject> LookUpCard(db::Database &db, const QString &typed, const CardNumberSettings &cards,
                                      const QDate &today);
// A customer by number, with every card; nullopt when none.
std::optional<QJsonObject> LookUpCustomer(db::Database &db, const QString &number, const QDate &today);
// Customers whose name begins with `name` (case ignored), in Finnish order, at most `limit`.
QJsonArray FindCustomers(db::Database &db, const QString &name, int limit = 50);

// One day's visits per place and hour, the day's total and the same weekday a week before.
QJsonObject DayVisits(db::Database &db, const QDate &day);

// The sub-stations of NODE: node key and place.
QJsonArray StationList(db::Database &db);

}  // namespace porvali::web
