/*
 * Runs a jobs::Job and keeps the interface thread busy with the task's handed-over calls. m_calls,
 * m_ended and m_eventsMayFlow are shared under m_mutex and signalled through m_changed. serve()
 * blocks on the condition variable; once events may flow, a local loop runs instead and wake()
 * queues drain() on m_context.
 */
#include "platform/worker_run.h"

#include <QEventLoop>
#include <QMetaObject>
#include <exception>

namespace vandrel::platform {

WorkerRun::WorkerRun(bool letEventsThrough) : m_letEvents(letEventsThrough) {}

WorkerRun::~WorkerRun() = default;

jobs::JobState WorkerRun::run(Task task) {
  m_job.start(
      [task = std::move(task)](const jobs::CancelToken& token, jobs::Progress&) { task(token); },
      [this](jobs::JobState) {
        {
          std::lock_guard lock(m_mutex);
          m_ended = true;
        }
        m_changed.notify_all();
        wake();
      });
  // Without letting events through, this blocks until the task ends, and the event loop below is
  // skipped.
  serve([this] { return m_ended || (m_letEvents && m_eventsMayFlow); });
  if (!ended()) {
    QEventLoop loop;
    m_loop = &loop;
    wake();  // for calls handed over between serve() and now
    loop.exec();
    m_loop = nullptr;
    // The loop also ends when the application quits; the task must not outlive the command.
    if (!ended()) m_job.cancel();
  }
  // Runs calls posted after the loop quit, so each handed-over call has run before run() returns.
  serve([this] { return m_ended; });
  const jobs::JobState end = m_job.wait();
  if (end == jobs::JobState::Failed) std::rethrow_exception(m_job.error());
  return end;
}

void WorkerRun::post(std::function<void()> work) {
  {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(work));
  }
  m_changed.notify_all();
  wake();
}

void WorkerRun::call(std::function<void()> work) {
  bool done = false;
  std::exception_ptr error;
  // The lambda refers to done and error in this frame; the wait below keeps that frame alive until
  // the lambda has run.
  post([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(m_mutex);
      done = true;
    }
    m_changed.notify_all();
  });
  {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return done; });
  }
  if (error) std::rethrow_exception(error);
}

void WorkerRun::eventsMayFlow() {
  {
    std::lock_guard lock(m_mutex);
    m_eventsMayFlow = true;
  }
  m_changed.notify_all();
}

void WorkerRun::serve(const std::function<bool()>& until) {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return !m_calls.empty() || until(); });
      if (m_calls.empty()) return;
      work = std::move(m_calls.front());
      m_calls.pop_front();
    }
    // While a call runs here, a drain() from a nested event loop returns at once, which keeps the
    // calls in order.
    m_draining = true;
    work();
    m_draining = false;
  }
}

void WorkerRun::drain() {
  // A call that runs a nested event loop (a message box) meets the wake-ups of later calls:
  // they wait for it here, in order.
  if (m_draining) return;
  m_draining = true;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(m_mutex);
      if (m_calls.empty()) break;
      work = std::move(m_calls.front());
      m_calls.pop_front();
    }
    work();
  }
  m_draining = false;
  // The loop is quit only once the task has ended; otherwise later wakes keep draining.
  if (m_loop && ended()) m_loop->quit();
}

void WorkerRun::wake() {
  // Without events let through, no event loop runs, and the blocking serve() alone runs the calls.
  if (m_letEvents)
    QMetaObject::invokeMethod(
        &m_context, [this] { drain(); }, Qt::QueuedConnection);
}

bool WorkerRun::ended() {
  std::lock_guard lock(m_mutex);
  return m_ended;
}

}  // namespace vandrel::platform
