#pragma once
// Long work on a worker thread, driven from the interface thread.
//
// run() starts a task on a worker and returns only once it has ended, so a command handler
// keeps its plain order of steps. Meanwhile the interface thread runs, in the order they were
// made, the calls the task hands it (log lines, progress, message boxes): post() hands one over
// and goes on, call() waits until it has run. From the task's first eventsMayFlow() on, and
// only when the run was made to let events through, the interface thread also handles its other
// events in a local event loop: the windows repaint, scroll and zoom, and a Cancel button
// works. Otherwise it handles nothing but the task's calls until the task ends.
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "jobs/job.h"

class QEventLoop;

namespace vandrel::platform {

class WorkerRun {
 public:
  using Task = std::function<void(const jobs::CancelToken& token)>;

  explicit WorkerRun(bool letEventsThrough);
  ~WorkerRun();
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;

  bool letsEventsThrough() const { return m_letEvents; }

  // Interface thread. Runs `task` on a worker and returns once it has ended and each call it
  // handed over has run: Done, or Cancelled when the task let the token's Cancelled escape
  // (also when the application quits meanwhile: the task is then cancelled and waited for).
  // What else the task throws is thrown here.
  jobs::JobState run(Task task);
  // Any thread: asks the task to stop at its next check of the token.
  void cancel() {
    m_cancelRequested = true;
    m_job.cancel();
  }
  // Whether cancel() was called: with run() returning Done, the task had passed its last
  // check before it.
  bool cancelRequested() const { return m_cancelRequested; }

  // Worker thread, inside the task.
  void post(std::function<void()> work);
  // Throws what `work` threw.
  void call(std::function<void()> work);
  void eventsMayFlow();

 private:
  // Runs handed-over calls until `until` holds (checked under the lock) and none is left.
  void serve(const std::function<bool()>& until);
  // Runs what is handed over; quits the local loop once the task has ended.
  void drain();
  void wake();
  bool ended();

  const bool m_letEvents;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_calls;
  bool m_ended = false;
  bool m_eventsMayFlow = false;
  bool m_draining = false;
  std::atomic<bool> m_cancelRequested{false};
  QEventLoop* m_loop = nullptr;
  QObject m_context;
  // Last, so that it is destroyed first: its thread may still be in the finished callback,
  // which uses the members above.
  jobs::Job m_job;
};

}  // namespace vandrel::platform
