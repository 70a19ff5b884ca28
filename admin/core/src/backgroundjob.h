#pragma once
// A long job of a window (a card series, the deletion of old visits, the
// register merge, a bank run) on a worker thread with a database connection
// of its own, so that the window keeps serving its events meanwhile. The job
// reports its progress by signal, is asked to stop between its batches, and
// runs one at a time. No widgets: a window connects the signals.
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <atomic>
#include <exception>
#include <functional>

#include "dbsettings.h"

class QThread;

namespace porvali::db {
class Database;
}

namespace porvali::admin {

class BackgroundJob;

// What the job's body sees of its job, on the worker thread.
class JobControl {
 public:
  // Passes the progress (0..100, an info line) to the window; false once a
  // stop was asked: the body then stops before its next batch.
  bool report(int percent, const QString &info = {});
  bool stopRequested() const;
  // Waits until a stop is asked, for at most `ms`; true when it was asked.
  bool waitForStop(int ms) const;

 private:
  friend class BackgroundJob;
  explicit JobControl(BackgroundJob &job) : job_(job) {}
  BackgroundJob &job_;
};

class BackgroundJob : public QObject {
  Q_OBJECT
 public:
  // The work, on the worker thread with the worker's own connection.
  using Body = std::function<void(db::Database &db, JobControl &control)>;

  explicit BackgroundJob(QObject *parent = nullptr);
  ~BackgroundJob() override;  // stops a running job and waits for it

  // Starts `body` on a worker with a connection of its own to the database
  // `like` reaches (opened on the worker). False, and nothing starts, while
  // a job runs.
  bool start(const db::Database &like, Body body);
  bool running() const { return thread_ != nullptr; }
  // Asks the job to stop at its next report; it ends by itself (finished()).
  void requestStop();
  // Asks it to stop and waits until it has ended; what it committed stays.
  // finished() is not emitted then: the window that asks is going away.
  // True when a job was running.
  bool stopAndWait();
  // What the body threw (the connection that could not be opened too); null
  // when it returned. Read it in finished().
  std::exception_ptr error() const { return error_; }

  // Called on the worker at every report before the stop is looked at (tests
  // hold the worker here). Set it before start().
  std::function<void(JobControl &control)> workerHook;

 signals:
  void progressed(int percent, const QString &info);
  // On the window's thread, once the worker has ended.
  void finished();

 private:
  friend class JobControl;
  void ended(quint64 generation);

  QThread *thread_ = nullptr;
  quint64 generation_ = 0;  // the job a late end notice belongs to
  std::exception_ptr error_;
  std::atomic<bool> stop_{false};
  mutable QMutex stopLock_;
  mutable QWaitCondition stopAsked_;
};

}  // namespace porvali::admin
