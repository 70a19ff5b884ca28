#pragma once
// The last card swiped at a door, as the card server leaves it in PARAM:
// short number, card number and place, separated by "~". The card window,
// the reference window and the last-swipe view all read it through here.
#include <QString>

namespace porvali::db {
class Database;
}

namespace porvali::admin {

struct LastSwipe {
  QString shortNumber;  // KorttiLyh
  QString cardNumber;   // KorttiNro as read
  QString place;        // the place tried last
  int fields = 0;       // how many "~" fields the stored text had (0 when none was stored)
};

LastSwipe parseLastSwipe(const QString &stored);
// Reads the value under `paramKey` (see the settings' last-card key).
LastSwipe readLastSwipe(db::Database &db, const QString &paramKey);

}  // namespace porvali::admin
