/*
 * Runs RunProgressJob twice with one job: first to its end, checking the thread and the returned
 * value, then with a poll hook that raises the shared cancel flag from the waiting side.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/progjob.h"

namespace {

TEST(ProgressJob, RunsTheWorkerOnItsOwnThreadAndAnswersItsResult) {
  std::atomic<double> progress{0};
  std::atomic<int32_t> cancel{0};
  ProgressJob job;
  job.title = "Job";
  job.progress = &progress;
  job.cancel = &cancel;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker;
  EXPECT_EQ(RunProgressJob(job, [&] {
              worker = std::this_thread::get_id();
              progress = 100;
              return 7;
            }),
            7);
  EXPECT_NE(worker, caller);

  // Cancel from the waiting side: the worker sees it and the job answers 0.
  ProgressJobHooks hooks;
  hooks.pollMilliseconds = 1;
  int polls = 0;
  hooks.onPoll = [&](ProgressJob& j, double) {
    ++polls;
    j.cancel->store(1);
  };
  ProgressJobHooks* prev = SetProgressJobHooks(&hooks);
  // The worker leaves this loop only once onPoll has set the flag, and its 1 is dropped for the 0
  // of a cancelled job.
  EXPECT_EQ(RunProgressJob(job, [&] {
              while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              return 1;
            }),
            0);
  SetProgressJobHooks(prev);
  EXPECT_GT(polls, 0);
}

}  // namespace
