#include "statisticsdeletion.h"

#include "database.h"
#include "table.h"
#include "values.h"

namespace porvali::reports {

std::optional<QDate> OldestStatisticsDay(db::Database &db) {
  const QList<db::Row> first = db::Table(db, QStringLiteral("TILASTO")).range(QStringLiteral("TapPvm;TapAika"), {}, {}, 1);
  if (first.isEmpty()) return std::nullopt;
  return first[0].date(QStringLiteral("TapPvm"));
}

namespace {

void CheckAdministrator(db::Database &db, const QString &userId) {
  const auto user = db::Table(db, QStringLiteral("KAYTTAJA")).findKey(QStringLiteral("Tunnus"), {userId});
  if (!user || !user->toBool(QStringLiteral("Admin")))
    throw NotAllowed(QStringLiteral("Vain pääkäyttäjä voi poistaa tilastotapahtumia."));
}

int Percent(qint64 done, qint64 total) { return total <= 0 ? 0 : int(qMin<qint64>(100, (done * 100 + total / 2) / total)); }

}  // namespace

DeletionResult DeleteStatistics(db::Database &db, const QString &userId, const QDate &from, const QDate &to,
                                const std::function<bool(int)> &progress, int batch) {
  CheckAdministrator(db, userId);
  DeletionResult result;
  if (!from.isValid() || !to.isValid() || from > to) return result;
  const QVariantList range{db::dateText(from), db::dateText(to)};
  {
    db::QueryGuard q(db.run(QStringLiteral("SELECT COUNT(*) FROM TILASTO WHERE TapPvm >= ? AND TapPvm <= ?"), range));
    if (q->next()) result.total = q->value(0).toLongLong();
  }
  // Ordered by the index alone (no tie-break), so a batch reads only its own rows.
  // Each batch is one statement outside any transaction of the run: the card
  // server keeps writing meanwhile and waits for one batch at most.
  const QString batchSql = QStringLiteral(
      "DELETE FROM TILASTO WHERE %1 IN (SELECT %1 FROM TILASTO WHERE TapPvm >= ? AND TapPvm <= ? "
      "ORDER BY TapPvm, TapAika LIMIT ?)").arg(db::kRowIdField);
  while (true) {
    qint64 gone = 0;
    {
      db::QueryGuard q(db.run(batchSql, range + QVariantList{qMax(1, batch)}));
      gone = q->numRowsAffected();
    }
    result.deleted += gone;
    result.percent = Percent(result.deleted, result.total);
    if (gone < batch) break;
    if (progress && !progress(result.percent)) {
      result.stopped = true;
      break;
    }
  }
  if (progress) progress(result.percent);
  return result;
}

}  // namespace porvali::reports
