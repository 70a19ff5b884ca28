// The long jobs of the windows (card series, deletion of old visits, merge,
// bank run) on a worker with a connection of their own, on both engines: the
// window thread keeps serving events while a job runs, a second start is
// refused, a stop between batches keeps what was committed, and closing the
// window mid-job stops the job, waits for it and leaves the tables whole.
// The worker is held at a report by the job's hook, never by sleeps.
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "bankrunwindow.h"
#include "cardserieswindow.h"
#include "dbfixture.h"
#include "mergewindow.h"
#include "param.h"
#include "pbar.h"
#include "references.h"
#include "reportwindows.h"
#include "shellfixture.h"
#include "table.h"
#include "terapofiles.h"
#include "users.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db::test;
using porvali::db::Engine;
using porvali::test::waitForJob;

namespace {

constexpr int kHoldMs = 30000;  // only a safety net: every hold below is released by the test

class WindowJobsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    db::addBaseRows(*db_);
    db::saveUser(*db_, QStringLiteral("admin"), QStringLiteral("Pääkäyttäjä"), QStringLiteral("x"), true);
    add("PANIMI", {{"Koodi", "KUNTO"}, {"Selite", "Kuntosali"}});
    add("ARNIMI", {{"Koodi", "KAIKK"}, {"Selite", "Aina"}});
  }
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    db::Table t(*db_, table);
    db::Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  qint64 count(const char *table) { return db::Table(*db_, QString::fromLatin1(table)).count(); }

  std::unique_ptr<CardSeriesWindow> seriesWindow(int first, int last) {
    CardNumberSettings numbers;
    numbers.companyNumber = QStringLiteral("1234");
    auto w = std::make_unique<CardSeriesWindow>(*db_, numbers, false, -1, QStringLiteral("admin"), 0, 0);
    w->inform = [this](const QString &t) { messages_ << t; };
    w->list(QStringLiteral("CBTyyppi"))->setCurrentIndex(1);
    w->date(QStringLiteral("EdtVoimAlkaen"))->setDate(QDate(2026, 1, 1));
    w->date(QStringLiteral("EdtVoimAsti"))->setDate(QDate(2026, 12, 31));
    w->field(QStringLiteral("EdtEnsimmainen"))->setText(QString::number(first));
    w->field(QStringLiteral("EdtViimeinen"))->setText(QString::number(last));
    return w;
  }
  // Holds the worker at its `n`th report until a stop is asked.
  static std::function<void(admin::JobControl &)> holdAtReport(int n, std::atomic<int> &reports) {
    return [n, &reports](admin::JobControl &c) {
      if (++reports == n) c.waitForStop(kHoldMs);
    };
  }
  // The physiotherapy program's files with one customer, and one customer
  // with a card in the register; the folder of the files.
  QString terapoFiles() {
    const QString terapo = dir_.filePath(QStringLiteral("Terapo"));
    const QString data = QDir(terapo).filePath(QStringLiteral("DATA"));
    QDir().mkpath(data);
    merge::TerapoWriter files;
    EXPECT_TRUE(files.create(data));
    EXPECT_TRUE(files.write({7, QStringLiteral("Virtanen"), QStringLiteral("Ville")}, merge::TerapoCustomer{}));
    EXPECT_TRUE(files.close());
    add("ASIAKAS", {{"AsNo", db::storedNumber("5")}, {"AsNimi", "Aho Anna"}});
    add("KORTTI", {{"KorttiNro", "A1234/0005"}, {"KorttiLyh", "1234/0005"}, {"AsNo", db::storedNumber("5")}});
    db::WriteParamInt(*db_, QStringLiteral("AsiNo"), 10);
    return terapo;
  }
  // The merge window's "&Rakenna", done.
  void built(MergeWindow &w) {
    w.inform = [](const QString &, const QString &) {};
    w.showError = [this](const QString &t, const QString &) { messages_ << t; };
    w.build();
    waitForJob(w.job());
  }
  // Every card of the series has its right and its history row: no batch was left half-done.
  void expectWholeCards(qint64 cards) {
    EXPECT_EQ(count("KORTTI"), cards);
    EXPECT_EQ(count("KORTTIPA"), cards);
    EXPECT_EQ(count("KOSEU"), cards);
  }

  QStringList messages_;
};

// The series runs while the window thread serves a timer, and a second
// "&Talleta" during the run (another range) starts nothing.
TEST_P(WindowJobsTest, TheSeriesRunsWhileTheWindowServesEventsAndASecondStartIsRefused) {
  auto w = seriesWindow(1, 120);
  std::atomic<bool> offWindowThread{false}, timerSeenWhileHeld{false};
  QSemaphore timerFired;
  std::atomic<int> reports{0};
  QThread *windowThread = QThread::currentThread();
  w->job().workerHook = [&](admin::JobControl &) {
    if (++reports != 1) return;
    offWindowThread = QThread::currentThread() != windowThread;
    if (!offWindowThread) return;  // run on the window thread, the timer could never fire: fail, do not hang
    timerSeenWhileHeld = timerFired.tryAcquire(1, kHoldMs);
  };
  bool buttonsOff = false, stillRunning = false;
  QTimer::singleShot(0, w.get(), [&] {
    stillRunning = w->running();
    buttonsOff = !w->saveButton()->isEnabled() && !w->extendButton()->isEnabled() && w->stopButton()->isEnabled();
    w->field(QStringLiteral("EdtEnsimmainen"))->setText(QStringLiteral("500"));
    w->field(QStringLiteral("EdtViimeinen"))->setText(QStringLiteral("510"));
    w->define();  // refused: one run at a time
    timerFired.release();
  });
  w->define();
  waitForJob(w->job());
  EXPECT_TRUE(offWindowThread);
  EXPECT_TRUE(timerSeenWhileHeld);
  EXPECT_TRUE(stillRunning);
  EXPECT_TRUE(buttonsOff);
  EXPECT_EQ(w->lastResult().cards, 120);
  expectWholeCards(120);
  EXPECT_FALSE(db::Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0500"}));
  EXPECT_EQ(w->meter()->value(), 100);
  EXPECT_TRUE(w->saveButton()->isEnabled());
  EXPECT_FALSE(w->stopButton()->isEnabled());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// "&Keskeytä" seen at the third report (two batches of 50 committed): those
// stay whole, the rest of the series is not made, and the run says it stopped.
TEST_P(WindowJobsTest, AStopBetweenBatchesKeepsTheCommittedBatches) {
  auto w = seriesWindow(1, 200);
  std::atomic<int> reports{0};
  w->job().workerHook = holdAtReport(3, reports);
  int shown = 0;
  w->onProgress = [&](int percent) {
    if (++shown == 3) {
      EXPECT_EQ(percent, 50);
      w->stopButton()->click();
    }
  };
  w->define();
  waitForJob(w->job());
  EXPECT_TRUE(w->lastResult().stopped);
  EXPECT_EQ(w->meter()->value(), 50);
  expectWholeCards(100);
  EXPECT_TRUE(db::Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0100"}));
  EXPECT_FALSE(db::Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0101"}));
  EXPECT_TRUE(w->saveButton()->isEnabled());
  EXPECT_FALSE(w->stopButton()->isEnabled());
}

// Two series windows over the same range at once, each on its worker: both
// end without an error, every card is made once with one right, and the
// second run's rights are rewrites of the first's (two history rows each).
TEST_P(WindowJobsTest, TwoSeriesWindowsOverOneRangeAtOnceLeaveWholeCards) {
  auto a = seriesWindow(1, 300);
  auto b = seriesWindow(1, 300);
  a->define();
  b->define();
  ASSERT_TRUE(a->running() && b->running());
  waitForJob(a->job());
  waitForJob(b->job());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  EXPECT_EQ(a->lastResult().cards + b->lastResult().cards, 300);
  EXPECT_EQ(a->lastResult().rights + b->lastResult().rights, 600);
  EXPECT_EQ(count("KORTTI"), 300);
  EXPECT_EQ(count("KORTTIPA"), 300);
  EXPECT_EQ(count("KOSEU"), 600);
}

// The database goes away after the first batch (SQLite: another program
// takes the write lock; PostgreSQL: the worker's connection is cut): the run
// ends with the database's error shown on the window's thread, the batch
// committed before stays whole, and the window can start again. (On SQLite the
// next batch waits out the connection's busy timeout of five seconds first.)
TEST_P(WindowJobsTest, TheDatabaseGoneMidSeriesEndsTheRunWithItsError) {
  auto w = seriesWindow(1, 200);
  QSemaphore atSecondBatch, go;
  std::atomic<int> reports{0};
  w->job().workerHook = [&](admin::JobControl &) {
    if (++reports != 2) return;
    atSecondBatch.release();
    go.tryAcquire(1, kHoldMs);
  };
  std::unique_ptr<db::Database> holder;
  w->define();
  ASSERT_TRUE(atSecondBatch.tryAcquire(1, kHoldMs));
  if (db_->isSqlite()) {
    holder = another();
    holder->begin();
  } else {
    db::QueryGuard q(db_->run(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                             "WHERE datname = ? AND pid <> pg_backend_pid()"),
                              {settings_.pgDatabaseName()}));
  }
  go.release();
  waitForJob(w->job());
  if (holder) holder->rollback();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_FALSE(messages_[0].trimmed().isEmpty());
  expectWholeCards(50);
  EXPECT_TRUE(w->saveButton()->isEnabled());
  EXPECT_FALSE(w->stopButton()->isEnabled());
}

// Closing the window while the worker is held at its second report: the close
// asks the stop, waits for the worker, and the one batch committed is whole.
TEST_P(WindowJobsTest, ClosingTheSeriesWindowMidRunStopsAndWaits) {
  auto w = seriesWindow(1, 200);
  std::atomic<int> reports{0};
  w->job().workerHook = holdAtReport(2, reports);
  QSignalSpy progressed(&w->job(), &admin::BackgroundJob::progressed);
  w->show();
  w->define();
  while (progressed.count() < 2) ASSERT_TRUE(progressed.wait(kHoldMs));
  ASSERT_TRUE(w->running());
  w->close();
  EXPECT_FALSE(w->running());
  expectWholeCards(50);
}

TEST_P(WindowJobsTest, ClosingTheDeletionWindowMidRunKeepsTheDeletedBatchOnly) {
  db::inTransaction(*db_, [&] {
    for (int i = 0; i < 1200; ++i)
      add("TILASTO", {{"TapPvm", QDate(2025, 1, 1 + i % 3)},
                      {"TapAika", QTime(0, 0).addSecs(i)},
                      {"TapPaikka", "KUNTO"},
                      {"TapKortti", "C"},
                      {"TapAsiNro", db::storedNumber("7")},
                      {"TapTyyppi", 1},
                      {"TapNode", "11"}});
  });
  StatisticsDeletionWindow w(*db_, QStringLiteral("admin"));
  w.showError = [this](const QString &t) { messages_ << t; };
  w.toEdit()->setDate(QDate(2025, 1, 3));
  std::atomic<int> reports{0};
  w.job().workerHook = holdAtReport(1, reports);  // after the first batch of 500
  QSignalSpy progressed(&w.job(), &admin::BackgroundJob::progressed);
  w.show();
  w.deleteButton()->click();
  EXPECT_FALSE(w.deleteButton()->isEnabled());
  ASSERT_TRUE(progressed.wait(kHoldMs));
  w.close();
  EXPECT_FALSE(w.running());
  EXPECT_EQ(count("TILASTO"), 700);
  EXPECT_TRUE(messages_.isEmpty());
}

// Closing the merge window in the middle of "&Yhdistä" aborts it: its one
// transaction is rolled back, and the customers, cards and work table are as they were.
TEST_P(WindowJobsTest, ClosingTheMergeWindowMidMergeChangesNothing) {
  const QString terapo = terapoFiles();
  MergeWindow w(*db_, QStringLiteral("admin"), terapo, true);
  built(w);
  ASSERT_EQ(count("ASIAKAS1"), 2);
  std::atomic<int> reports{0};
  w.job().workerHook = holdAtReport(2, reports);  // the customers rebuilt, the renumbering not yet done
  QSignalSpy progressed(&w.job(), &admin::BackgroundJob::progressed);
  w.show();
  w.merge();
  while (progressed.count() < 2) ASSERT_TRUE(progressed.wait(kHoldMs));
  w.close();
  EXPECT_FALSE(w.running());
  EXPECT_EQ(count("ASIAKAS"), 1);
  EXPECT_TRUE(db::Table(*db_, "ASIAKAS").findKey("AsNo", {db::storedNumber("5")}));
  EXPECT_EQ(db::Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0005"})->text("AsNo"), db::storedNumber("5"));
  EXPECT_EQ(count("ASIAKAS1"), 2);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// "Keskeytä" of the merge's progress window asks first; the step ends while
// the question is open (the worker finishes meanwhile). The progress window
// goes with its question, nothing is used after it has gone, and the merge
// stands as done.
TEST_P(WindowJobsTest, TheMergeEndingWhileItsAbortIsAskedLeavesNothingBehind) {
  MergeWindow w(*db_, QStringLiteral("admin"), terapoFiles(), true);
  built(w);
  QSemaphore go;
  std::atomic<int> reports{0};
  w.job().workerHook = [&](admin::JobControl &) {
    if (++reports == 2) go.tryAcquire(1, kHoldMs);
  };
  QSignalSpy progressed(&w.job(), &admin::BackgroundJob::progressed);
  w.show();
  w.merge();
  while (progressed.count() < 2) ASSERT_TRUE(progressed.wait(kHoldMs));
  ASSERT_TRUE(w.progressBar() && w.progressBar()->form());
  // Fires inside the question's own event loop: the worker goes on and ends.
  QTimer::singleShot(0, &w, [&] { go.release(); });
  // Only a safety net, should the question outlive its progress window.
  QTimer::singleShot(kHoldMs, &w, [] {
    if (QWidget *box = QApplication::activeModalWidget()) box->close();
  });
  w.progressBar()->form()->abortButton()->click();
  waitForJob(w.job());
  EXPECT_FALSE(w.running());
  EXPECT_EQ(w.progressBar(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(w.statusText().startsWith(QStringLiteral("Yhdistetty:"))) << w.statusText().toStdString();
  EXPECT_EQ(count("ASIAKAS"), 2);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// A customer with a reference, and a bank file of three payments to it.
class BankRunJobsTest : public WindowJobsTest {
 protected:
  void SetUp() override {
    WindowJobsTest::SetUp();
    if (IsSkipped()) return;
    add("ASIAKAS", {{"AsNo", db::storedNumber("A-77")}, {"AsNimi", "Aalto Anna"}});
    add("KORTTI", {{"KorttiNro", "1234000000000077"}, {"KorttiLyh", "1234/0077"}, {"AsNo", db::storedNumber("A-77")}});
    add("KORTTIPA",
        {{"KorttiLyh", "1234/0077"}, {"Paikka", "KUNTO"}, {"Tyyppi", 2}, {"KayntiLkm", 5}, {"AikaRyhma", "KAIKK"}});
    const QString reference = *bank::ReferenceBook(*db_, "10").create("1234/0077", "A-77", {"KUNTO"});
    file_ = dir_.filePath("viitteet.txt");
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const char *archive : {"ARK1", "ARK2", "ARK3"})
      f.write((QStringLiteral("3") + QString(14, '1') + "260314260314" + QString::fromLatin1(archive).leftJustified(16) +
               reference.rightJustified(20, '0') + QString(14, ' ') + QString(10, '0') + "0  \r\n")
                  .toLatin1());
  }
  std::unique_ptr<BankRunWindow> open() {
    auto w = std::make_unique<BankRunWindow>(*db_, QStringList{file_}, QStringLiteral("kassa"));
    w->inform = [this](const QString &t) { messages_ << t; };
    w->showReport = [](const reports::Report &) {};
    return w;
  }
  int visits() {
    return db::Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0077", "KUNTO"})->toInt("KayntiLkm");
  }

  QString file_;
};

// Closing the bank run window before its first batch stops the run with
// nothing applied; the same file run again applies every payment once.
TEST_P(BankRunJobsTest, ClosingTheWindowStopsTheRunAndTheFileAppliesLater) {
  {
    auto w = open();
    std::atomic<int> reports{0};
    w->job().workerHook = holdAtReport(1, reports);
    QSignalSpy progressed(&w->job(), &admin::BackgroundJob::progressed);
    w->show();
    w->process();
    EXPECT_FALSE(w->runButton()->isEnabled());
    ASSERT_TRUE(progressed.wait(kHoldMs));
    w->close();
    EXPECT_FALSE(w->running());
  }
  EXPECT_EQ(count("VIITESHI"), 0);
  EXPECT_EQ(visits(), 5);
  auto again = open();
  again->process();
  waitForJob(again->job());
  EXPECT_EQ(count("VIITESHI"), 3);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// The database goes away just before the first batch (SQLite: another
// program holds the write lock; PostgreSQL: the run's connection is cut and
// no new one is let in). The run waits for it, a try every few seconds, and
// the window says so; a close of the window meanwhile ends that wait at once.
// The database comes back as soon as the worker has seen the stop: a run that
// went on waiting would find it there at its next try and apply the payments.
// (SQLite's first try waits out the connection's busy timeout of five seconds.)
TEST_P(BankRunJobsTest, ClosingTheWindowWhileTheRunWaitsForTheDatabaseEndsTheWait) {
  auto w = open();
  QSemaphore atFirstBatch, go, giveBack;
  std::atomic<int> reports{0};
  w->job().workerHook = [&](admin::JobControl &c) {
    const int n = ++reports;
    if (n == 1) {  // connected, before the first batch
      atFirstBatch.release();
      go.tryAcquire(1, kHoldMs);
    } else if (n == 2) {  // the first try failed: the run says it waits
      c.waitForStop(kHoldMs);
      giveBack.release();
    }
  };
  QSignalSpy progressed(&w->job(), &admin::BackgroundJob::progressed);
  qint64 keepPid = 0;
  if (!db_->isSqlite()) {
    db::QueryGuard q(db_->run(QStringLiteral("SELECT pg_backend_pid()")));
    ASSERT_TRUE(q->next());
    keepPid = q->value(0).toLongLong();
  }
  w->process();
  ASSERT_TRUE(atFirstBatch.tryAcquire(1, kHoldMs));
  QSemaphore away;
  std::thread guard([&] {
    const bool sqlite = settings_.engine == Engine::Com;
    db::Database holder(sqlite ? settings_ : pgServer(QStringLiteral("postgres")));
    holder.connect();
    const QString name = settings_.pgDatabaseName();
    if (sqlite) {
      holder.begin();
    } else {
      holder.executeDirect(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(name));
      // With a timeout the call returns once the backend has gone: the run's
      // next statement finds its connection cut, not a backend still ending.
      db::QueryGuard q(holder.run(
          QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = ? AND pid <> ?"),
          {name, keepPid}));
      while (q->next()) {
      }
    }
    away.release();
    giveBack.tryAcquire(1, kHoldMs);
    if (sqlite) holder.rollback();
    else holder.executeDirect(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(name));
  });
  away.acquire();
  go.release();
  while (progressed.count() < 2) ASSERT_TRUE(progressed.wait(kHoldMs));
  QCoreApplication::processEvents();  // the spy hears the worker at once; the label's update is queued
  EXPECT_TRUE(w->statusLabel()->text().startsWith("Tietokantatapahtumaa ei voi aloittaa (yritys 1)"))
      << w->statusLabel()->text().toStdString();
  w->close();
  guard.join();
  EXPECT_FALSE(w->running());
  EXPECT_EQ(count("VIITESHI"), 0);
  EXPECT_EQ(visits(), 5);
}

PORVALI_DB_ENGINES(BankRunJobsTest);
PORVALI_DB_ENGINES(WindowJobsTest);

}  // namespace
