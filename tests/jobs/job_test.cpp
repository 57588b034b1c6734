/*
 * Tests Job, which runs a task on a worker thread while the caller watches its state, progress and
 * error. Each test starts a task with start(), then ends or observes it through wait(), waitFor(),
 * cancel(), progress() or the Job's destruction. Promises carry signals from the worker back to
 * the test thread, so checks run only once the task is known to be running. untilCancelled builds
 * a task that never ends by itself, so each test chooses how it stops.
 */
#include "jobs/job.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

using namespace vandrel::jobs;

namespace {

// A task that says when it has started and then loops, checking its token, until cancelled.
Job::Task untilCancelled(std::promise<void>& started, std::atomic<bool>* stopped = nullptr) {
  // started is captured by reference, so the promise must outlive the task; a promise's set_value
  // may be called only once, so each returned task serves one run.
  return [&started, stopped](const CancelToken& token, Progress& progress) {
    started.set_value();
    for (std::int64_t i = 0;; ++i) {
      // A total of -1 goes out on every pass, so after a cancel the last reading still shows total
      // -1.
      progress.report(i, -1);
      // The flag is stored before token.check(), which is what ends the endless loop in the
      // cancelled runs, so it records that the task saw its token cancelled.
      if (token.cancelled() && stopped) stopped->store(true);
      token.check();
    }
  };
}

TEST(Job, RunsTheTaskOnAWorkerThreadAndReportsItsEnd) {
  Job job;
  EXPECT_EQ(job.state(), JobState::Idle);
  std::thread::id worker;
  std::promise<JobState> finished;
  ASSERT_TRUE(job.start(
      [&](const CancelToken&, Progress& progress) {
        worker = std::this_thread::get_id();
        progress.report(7, 7);
      },
      [&](JobState end) { finished.set_value(end); }));
  EXPECT_EQ(job.wait(), JobState::Done);
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(finished.get_future().get(), JobState::Done);
  EXPECT_EQ(job.progress().done, 7);
  EXPECT_EQ(job.progress().total, 7);
  EXPECT_EQ(job.error(), nullptr);
}

TEST(Job, CancelStopsTheTaskAtItsNextCheck) {
  Job job;
  std::promise<void> started;
  ASSERT_TRUE(job.start(untilCancelled(started)));
  started.get_future().wait();
  EXPECT_TRUE(job.running());
  // A zero timeout only polls: false means the task has not finished.
  EXPECT_FALSE(job.waitFor(std::chrono::milliseconds(0)));
  job.cancel();
  EXPECT_EQ(job.wait(), JobState::Cancelled);
  EXPECT_EQ(job.error(), nullptr);
}

TEST(Job, AFailureIsKeptForTheCaller) {
  Job job;
  job.start([](const CancelToken&, Progress&) { throw std::runtime_error("Stream read error"); });
  EXPECT_EQ(job.wait(), JobState::Failed);
  ASSERT_NE(job.error(), nullptr);
  try {
    std::rethrow_exception(job.error());
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Stream read error");
  }
}

TEST(Job, ASecondStartIsRefusedWhileATaskRunsAndANewRunStartsUncancelled) {
  Job job;
  std::promise<void> started;
  ASSERT_TRUE(job.start(untilCancelled(started)));
  started.get_future().wait();
  bool secondRan = false;
  EXPECT_FALSE(job.start([&](const CancelToken&, Progress&) { secondRan = true; }));
  job.cancel();
  EXPECT_EQ(job.wait(), JobState::Cancelled);
  EXPECT_FALSE(secondRan);
  // Progress stays readable after the run ends and holds the last report of untilCancelled.
  EXPECT_EQ(job.progress().total, -1);

  // The next run has its own token and progress: the earlier cancel does not reach it.
  bool sawCancel = true;
  ASSERT_TRUE(
      job.start([&](const CancelToken& token, Progress&) { sawCancel = token.cancelled(); }));
  EXPECT_EQ(job.wait(), JobState::Done);
  EXPECT_FALSE(sawCancel);
  // The second task reports nothing, so a total of 0 shows that this run began with its own fresh
  // progress.
  EXPECT_EQ(job.progress().total, 0);
}

TEST(Job, DestroyingAJobCancelsAndWaitsForItsTask) {
  std::atomic<bool> stopped = false;
  std::promise<void> started;
  {
    Job job;
    job.start(untilCancelled(started, &stopped));
    started.get_future().wait();
  }
  EXPECT_TRUE(stopped.load());
}

TEST(Progress, EveryReadingIsOneWholeReport) {
  Job job;
  constexpr std::int64_t kReports = 200000;
  job.start([](const CancelToken&, Progress& progress) {
    for (std::int64_t i = 1; i <= kReports; ++i) progress.report(i, i);
  });
  std::int64_t last = 0;
  // The reads overlap the worker's writes; the loop ends once the final report of kReports is
  // seen.
  while (last < kReports) {
    const Progress::Reading r = job.progress();
    // Every report sets done and total to the same i, so a reading where they differ would mix two
    // reports.
    ASSERT_EQ(r.done, r.total);
    ASSERT_GE(r.done, last);  // never goes back
    last = r.done;
  }
  EXPECT_EQ(job.wait(), JobState::Done);
}

}  // namespace
