// The even wait for another connection's write lock on SQLite: a short write
// waiting behind a run of another connection's transactions gets in at the
// first gap between them, and a lock held past the timeout still fails as busy.
#include <QElapsedTimer>
#include <future>
#include <thread>

#include "dbfixture.h"

namespace porvali::db::test {
namespace {

constexpr int kDoorMark = -1;

class EvenLockWait : public SqliteDb {
 protected:
  void SetUp() override {
    SqliteDb::SetUp();
    db_->executeDirect(QStringLiteral("CREATE TABLE lockprobe (n INTEGER)"));
  }
};

bool doorRowThere(Database &db) {
  QueryGuard q(db.run(QStringLiteral("SELECT COUNT(*) FROM lockprobe WHERE n = ?"), {kDoorMark}));
  return q->next() && q->value(0).toInt() > 0;
}

// Another connection writes in long transactions with short gaps between them
// (a batch job's commit loop); the door's single write must land in the first
// gap. SQLite's own wait sleeps 100 ms a try by then and mostly misses a gap
// this short.
TEST_F(EvenLockWait, WriteGetsInAtTheFirstGap) {
  constexpr int kHoldMs = 600, kGapMs = 20, kRounds = 7;  // all rounds stay within the timeout
  std::promise<void> holding;
  int seenInRound = 0;
  std::thread job([&] {
    auto own = ConnectOwn(settings_);
    for (int round = 1; round <= kRounds && seenInRound == 0; ++round) {
      own->begin();
      if (doorRowThere(*own)) seenInRound = round;
      own->execute(QStringLiteral("INSERT INTO lockprobe (n) VALUES (?)"), {round});
      if (round == 1) holding.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
      own->commit();
      std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
    }
  });
  holding.get_future().wait();
  db_->setEvenLockWait();
  QString failure;
  try {
    inTransaction(*db_, [&] { db_->execute(QStringLiteral("INSERT INTO lockprobe (n) VALUES (?)"), {kDoorMark}); });
  } catch (const DbError &e) {
    failure = e.text();
  }
  job.join();
  EXPECT_EQ(failure, QString());
  EXPECT_EQ(seenInRound, 2) << "the door's write is seen by the job's transaction after the first gap";
}

// A lock held past the timeout gives SQLite's busy error, as the engine's own
// wait does, and only after waiting the whole timeout.
TEST_F(EvenLockWait, LockHeldPastTheTimeoutFailsAsBusy) {
  constexpr int kTimeoutMs = 300;
  auto job = another();
  job->begin();
  db_->setEvenLockWait(kTimeoutMs);
  QElapsedTimer waited;
  waited.start();
  try {
    db_->begin();
    ADD_FAILURE() << "the write lock was taken while another connection held it";
  } catch (const DbError &e) {
    EXPECT_GE(waited.elapsed(), kTimeoutMs);
    EXPECT_EQ(e.code(), QStringLiteral("5")) << e.text().toStdString();  // SQLITE_BUSY
    EXPECT_TRUE(e.text().contains(QStringLiteral("locked"))) << e.text().toStdString();
  }
  EXPECT_FALSE(db_->transactionOpen());
  job->rollback();
  // Free again: the same connection writes at once.
  inTransaction(*db_, [&] { db_->execute(QStringLiteral("INSERT INTO lockprobe (n) VALUES (?)"), {kDoorMark}); });
  EXPECT_TRUE(doorRowThere(*db_));
}

}  // namespace
}  // namespace porvali::db::test
