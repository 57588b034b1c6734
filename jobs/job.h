#pragma once
// Long work on a worker thread: a job runs one task at a time, the task checks a cancel token
// in its long loops and reports its progress, and anyone may read that progress meanwhile.
// Standard library only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vandrel::jobs {

// Thrown by CancelToken::check() once the job is cancelled; a task that lets it escape ends its
// job as cancelled.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

// Shared by the job and its task; copies share one flag. Cheap enough to check every row.
class CancelToken {
 public:
  CancelToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
  bool cancelled() const { return m_flag->load(std::memory_order_relaxed); }
  // Throws Cancelled when cancelled.
  void check() const {
    if (cancelled()) throw Cancelled{};
  }

 private:
  std::shared_ptr<std::atomic<bool>> m_flag;
};

// Progress of a task: `done` of `total` steps. The task reports, any thread reads; a reading
// always shows one report whole.
class Progress {
 public:
  struct Reading {
    std::int64_t done = 0;
    std::int64_t total = 0;
  };
  void report(std::int64_t done, std::int64_t total) {
    std::lock_guard lock(m_mutex);
    m_reading = {done, total};
  }
  Reading reading() const {
    std::lock_guard lock(m_mutex);
    return m_reading;
  }

 private:
  mutable std::mutex m_mutex;
  Reading m_reading;
};

enum class JobState {
  Idle,       // no task started yet
  Running,    // a task runs
  Done,       // the last task returned
  Cancelled,  // the last task ended by Cancelled (see CancelToken::check)
  Failed,     // the last task threw anything else; see error()
};

class Job {
 public:
  using Task = std::function<void(const CancelToken&, Progress&)>;
  // Called on the worker thread once the task has ended and state() tells how; it must not
  // start the job again (post to another thread for that).
  using Finished = std::function<void(JobState)>;

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // Cancels a running task and waits for it to end.
  ~Job();

  // Starts `task` on a new thread with a fresh cancel token and progress. Returns false, and
  // starts nothing, while a task runs.
  bool start(Task task, Finished finished = {});
  // Asks the running task to stop; it stops at its next check of the token.
  void cancel();

  JobState state() const;
  bool running() const { return state() == JobState::Running; }
  // Waits until no task runs and returns the state.
  JobState wait();
  // Waits at most `timeout`; true when no task runs.
  bool waitFor(std::chrono::milliseconds timeout);

  Progress::Reading progress() const;
  // What the last task threw when it failed; null otherwise.
  std::exception_ptr error() const;

 private:
  void joinFinished();

  mutable std::mutex m_mutex;
  std::condition_variable m_ended;
  JobState m_state = JobState::Idle;
  std::exception_ptr m_error;
  CancelToken m_token;
  std::shared_ptr<Progress> m_progress = std::make_shared<Progress>();
  std::thread m_thread;
};

}  // namespace vandrel::jobs
