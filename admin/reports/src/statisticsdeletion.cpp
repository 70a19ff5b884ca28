#include "statisticsdeletion.h"

#include <QElapsedTimer>
#include <QThread>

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

// A date or time of the database as its text form (PostgreSQL gives values, SQLite texts).
QString DayText(const QVariant &v) { return v.typeId() == QMetaType::QDate ? db::dateText(v.toDate()) : v.toString(); }
QString TimeText(const QVariant &v) { return v.typeId() == QMetaType::QTime ? db::timeText(v.toTime()) : v.toString(); }

// The time a SQLite batch may hold the write lock, and the fewest rows a batch takes.
constexpr qint64 kSqliteBatchMs = 8;
constexpr int kSmallestBatch = 25;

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
  // Each batch is one statement outside any transaction of the run: the card
  // server keeps writing meanwhile and waits for one batch at most. A batch
  // starts where the previous one ended, so it never walks the index entries
  // of the rows already deleted (PostgreSQL keeps them until a vacuum; a batch
  // that started from the beginning of the range read more of them each time).
  // The order is the index's own (nulls first, as every index of the database
  // keeps them): in any other order PostgreSQL cannot read the batch off the
  // index and sorts the whole range for every batch.
  const QString batchSql = QStringLiteral(
                               "DELETE FROM TILASTO WHERE %1 IN (SELECT %1 FROM TILASTO WHERE TapPvm >= ? AND TapPvm <= ? "
                               "AND (TapPvm, TapAika) >= (?, ?) ORDER BY TapPvm NULLS FIRST, TapAika NULLS FIRST LIMIT ?) "
                               "RETURNING TapPvm, TapAika")
                               .arg(db::kRowIdField);
  QString day = db::dateText(from), time = db::timeText(QTime(0, 0));
  int size = qMax(1, batch);
  while (true) {
    QElapsedTimer took;
    took.start();
    qint64 gone = 0;
    {
      db::QueryGuard q(db.run(batchSql, {day, db::dateText(to), day, time, size}));
      QString lastDay = day, lastTime = time;
      while (q->next()) {
        ++gone;
        const QString d = DayText(q->value(0)), t = TimeText(q->value(1));
        if (d > lastDay || (d == lastDay && t > lastTime)) lastDay = d, lastTime = t;
      }
      day = lastDay, time = lastTime;
    }
    result.deleted += gone;
    result.percent = Percent(result.deleted, result.total);
    if (gone < size) break;
    if (progress && !progress(result.percent)) {
      result.stopped = true;
      break;
    }
    // SQLite has one writer at a time: the run keeps its batches short (a
    // waiting writer polls in steps of up to 25 ms, so a long batch costs it
    // more than its own length) and gives way as long as a batch took, so the
    // card server's visit waits for one short batch at most.
    if (db.isSqlite()) {
      const qint64 ms = took.elapsed();
      if (ms > kSqliteBatchMs && size > kSmallestBatch) size = qMax(kSmallestBatch, size / 2);
      else if (ms < kSqliteBatchMs / 3 && size < batch) size = qMin(batch, size * 2);
      QThread::msleep(qMax<qint64>(1, ms));
    }
  }
  if (progress) progress(result.percent);
  return result;
}

}  // namespace porvali::reports
