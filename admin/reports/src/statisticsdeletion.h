#pragma once
// Deletion of old visit statistics: the `TILASTO` rows of a range of whole
// days, oldest first, in batches that are each committed on their own, so a
// stopped or failed run keeps what it deleted and leaves the rest in place.
// Only an administrator may run it.
#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace porvali::db {
class Database;
}

namespace porvali::reports {

struct NotAllowed : std::runtime_error {
  explicit NotAllowed(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct DeletionResult {
  qint64 deleted = 0, total = 0;
  int percent = 0;  // deleted / total, rounded, at most 100; 0 for an empty range
  bool stopped = false;
};

// The day of the oldest visit; nullopt for an empty table.
std::optional<QDate> OldestStatisticsDay(db::Database &db);

// Deletes the visits from `from` 00:00:00 through `to` 23:59:59. `progress`
// gets the percentage after every batch and returns false to stop before the
// next. Throws NotAllowed when `userId` is not an administrator, db::DbError
// on a database failure (the batches already committed stay deleted).
DeletionResult DeleteStatistics(db::Database &db, const QString &userId, const QDate &from, const QDate &to,
                                const std::function<bool(int percent)> &progress = {}, int batch = 500);

}  // namespace porvali::reports
