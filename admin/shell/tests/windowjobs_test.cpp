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
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "bankrunwindow.h"
#include "cardserieswindow.h"
#include "dbfixture.h"
#include "mergewindow.h"
#include "param.h"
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
  const QString terapo = dir_.filePath(QStringLiteral("Terapo"));
  const QString data = QDir(terapo).filePath(QStringLiteral("DATA"));
  QDir().mkpath(data);
  merge::TerapoWriter files;
  ASSERT_TRUE(files.create(data));
  ASSERT_TRUE(files.write({7, QStringLiteral("Virtanen"), QStringLiteral("Ville")}, merge::TerapoCustomer{}));
  ASSERT_TRUE(files.close());
  add("ASIAKAS", {{"AsNo", db::storedNumber("5")}, {"AsNimi", "Aho Anna"}});
  add("KORTTI", {{"KorttiNro", "A1234/0005"}, {"KorttiLyh", "1234/0005"}, {"AsNo", db::storedNumber("5")}});
  db::WriteParamInt(*db_, QStringLiteral("AsiNo"), 10);
  MergeWindow w(*db_, QStringLiteral("admin"), terapo, true);
  w.inform = [](const QString &, const QString &) {};
  w.showError = [this](const QString &t, const QString &) { messages_ << t; };
  w.build();
  waitForJob(w.job());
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

// Closing the bank run window before its first batch stops the run with
// nothing applied; the same file run again applies every payment once.
TEST_P(WindowJobsTest, ClosingTheBankRunWindowStopsTheRunAndTheFileAppliesLater) {
  add("ASIAKAS", {{"AsNo", db::storedNumber("A-77")}, {"AsNimi", "Aalto Anna"}});
  add("KORTTI", {{"KorttiNro", "1234000000000077"}, {"KorttiLyh", "1234/0077"}, {"AsNo", db::storedNumber("A-77")}});
  add("KORTTIPA",
      {{"KorttiLyh", "1234/0077"}, {"Paikka", "KUNTO"}, {"Tyyppi", 2}, {"KayntiLkm", 5}, {"AikaRyhma", "KAIKK"}});
  const QString reference = *bank::ReferenceBook(*db_, "10").create("1234/0077", "A-77", {"KUNTO"});
  const QString file = dir_.filePath("viitteet.txt");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  for (const char *archive : {"ARK1", "ARK2", "ARK3"})
    f.write((QStringLiteral("3") + QString(14, '1') + "260314260314" + QString::fromLatin1(archive).leftJustified(16) +
             reference.rightJustified(20, '0') + QString(14, ' ') + QString(10, '0') + "0  \r\n")
                .toLatin1());
  f.close();
  auto open = [&] {
    auto w = std::make_unique<BankRunWindow>(*db_, QStringList{file}, QStringLiteral("kassa"));
    w->inform = [this](const QString &t) { messages_ << t; };
    w->showReport = [](const reports::Report &) {};
    return w;
  };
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
  EXPECT_EQ(db::Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0077", "KUNTO"})->toInt("KayntiLkm"), 5);
  auto again = open();
  again->process();
  waitForJob(again->job());
  EXPECT_EQ(count("VIITESHI"), 3);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

PORVALI_DB_ENGINES(WindowJobsTest);

}  // namespace
