/*
 * Runs each task of a Job on its own std::thread and keeps how it ended under one mutex; wait()
 * and waitFor() sleep on a condition variable that the worker notifies once it has stored the end
 * state and error. The next start() first joins the previous thread, which by then can at most be
 * running its finished callback. The cancel token and progress are made fresh for each start and
 * captured by value, so an ended task keeps its own.
 */
#include "jobs/job.h"

namespace vandrel::jobs {

// Cancelling first makes the task stop at its next token check; joining alone would wait out the
// whole task.
Job::~Job() {
  cancel();
  if (m_thread.joinable()) m_thread.join();
}

void Job::joinFinished() {
  // Only called when no task runs: the thread has left the task and at most still runs the
  // finished callback.
  if (m_thread.joinable()) m_thread.join();
}

bool Job::start(Task task, Finished finished) {
  {
    std::lock_guard lock(m_mutex);
    if (m_state == JobState::Running) return false;
  }
  joinFinished();
  std::lock_guard lock(m_mutex);
  m_state = JobState::Running;
  m_error = nullptr;
  m_token = CancelToken();
  m_progress = std::make_shared<Progress>();
  m_thread = std::thread([this, task = std::move(task), finished = std::move(finished),
                          token = m_token, progress = m_progress] {
    JobState end = JobState::Done;
    std::exception_ptr error;
    try {
      task(token, *progress);
    } catch (const Cancelled&) {
      end = JobState::Cancelled;
    } catch (...) {
      end = JobState::Failed;
      error = std::current_exception();
    }
    {
      std::lock_guard lock(m_mutex);
      m_state = end;
      m_error = error;
    }
    m_ended.notify_all();
    // Runs after the state is stored and waiters are woken, so wait() can return before this
    // callback has finished.
    if (finished) finished(end);
  });
  return true;
}

void Job::cancel() {
  std::lock_guard lock(m_mutex);
  if (m_state == JobState::Running) m_token.cancel();
}

JobState Job::state() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

JobState Job::wait() {
  std::unique_lock lock(m_mutex);
  m_ended.wait(lock, [this] { return m_state != JobState::Running; });
  return m_state;
}

bool Job::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_ended.wait_for(lock, timeout, [this] { return m_state != JobState::Running; });
}

Progress::Reading Job::progress() const {
  std::lock_guard lock(m_mutex);
  return m_progress->reading();
}

std::exception_ptr Job::error() const {
  std::lock_guard lock(m_mutex);
  return m_error;
}

}  // namespace vandrel::jobs
