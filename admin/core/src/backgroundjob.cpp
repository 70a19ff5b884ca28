/*
 * Runs one body at a time on its own thread and carries progress, stop requests and the end
 * between that thread and the window's. start() creates the thread, the body polls stop_ through
 * JobControl, and the end arrives as a queued call to ended(), unless stopAndWait() has collected
 * the thread first.
 */
#include "backgroundjob.h"

#include <QDeadlineTimer>
#include <QThread>
#include <memory>

#include "database.h"

namespace porvali::admin {

bool JobControl::report(int percent, const QString &info) {
  emit job_.progressed(percent, info);  // queued to the window's thread
  if (job_.workerHook) job_.workerHook(*this);
  return !stopRequested();
}

bool JobControl::stopRequested() const { return job_.stop_.load(); }

bool JobControl::waitForStop(int ms) const {
  QMutexLocker lock(&job_.stopLock_);
  const QDeadlineTimer deadline(ms);
  // A wakeup alone proves nothing, so the flag is read again; the fixed deadline keeps extra
  // wakeups from lengthening the wait.
  while (!job_.stop_.load())
    if (!job_.stopAsked_.wait(&job_.stopLock_, deadline)) break;
  return job_.stop_.load();
}

BackgroundJob::BackgroundJob(QObject *parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() { stopAndWait(); }

bool BackgroundJob::start(const db::Database &like, Body body) {
  if (thread_) return false;
  stop_ = false;
  error_ = nullptr;
  const quint64 generation = ++generation_;
  // Read here, on the window's thread, which owns `like`.
  const db::DbSettings settings = like.settingsForAnother();
  thread_ = QThread::create([this, settings, body = std::move(body)] {
    JobControl control(*this);
    try {
      const std::unique_ptr<db::Database> db = db::ConnectOwn(settings);
      body(*db, control);
    } catch (...) {
      error_ = std::current_exception();
    }
  });
  thread_->setObjectName(QStringLiteral("BackgroundJob"));
  connect(
      thread_, &QThread::finished, this, [this, generation] { ended(generation); }, Qt::QueuedConnection);
  thread_->start();
  return true;
}

void BackgroundJob::requestStop() {
  // Held while stop_ changes, or the wakeup could fall between waitForStop()'s check and its wait
  // and be lost.
  QMutexLocker lock(&stopLock_);
  stop_ = true;
  stopAsked_.wakeAll();
}

bool BackgroundJob::stopAndWait() {
  if (!thread_) return false;
  requestStop();
  thread_->wait();
  delete thread_;
  thread_ = nullptr;  // the end notice still queued finds no job and is dropped
  return true;
}

void BackgroundJob::ended(quint64 generation) {
  // If job 1 was collected and job 2 started, the late notice 1 differs from generation 2 and
  // leaves job 2 alone.
  if (!thread_ || generation != generation_) return;
  thread_->wait();  // finished is emitted just before the thread's very end
  delete thread_;
  thread_ = nullptr;
  emit finished();
}

}  // namespace porvali::admin
