/*
 * Raises SIGINT in its own process to check that StartCloseSignal turns each signal into one
 * callback while active, and that StopCloseSignal gives the signal back to the handler installed
 * before.
 */
#include "shell/closesig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

namespace {

struct Counter {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
  void Add() {
    std::lock_guard<std::mutex> hold(lock);
    ++count;
    changed.notify_all();
  }
  // The predicate also covers a count reached before the wait began; false means 10 seconds passed
  // without it.
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return count >= n; });
  }
};

TEST(CloseSignal, EachSigintAsksOnceAndTheHandlerBeforeComesBack) {
  // Static, so that the lambda needs no capture and can become the plain function pointer
  // std::signal takes.
  static int previousCalls = 0;
  previousCalls = 0;
  auto* previous = +[](int) { ++previousCalls; };
  std::signal(SIGINT, previous);

  Counter asked;
  ASSERT_TRUE(StartCloseSignal([&] { asked.Add(); }));
  EXPECT_FALSE(StartCloseSignal([] {}));  // one at a time
  std::raise(SIGINT);
  EXPECT_TRUE(asked.WaitFor(1));
  // Raised only after the first was counted, so the two cannot merge into one.
  std::raise(SIGINT);
  EXPECT_TRUE(asked.WaitFor(2));
  EXPECT_EQ(previousCalls, 0);
  StopCloseSignal();
  EXPECT_EQ(asked.count, 2);

  // Stopped: the earlier handler has the signal again, and it can start anew.
  std::raise(SIGINT);
  EXPECT_EQ(previousCalls, 1);
  ASSERT_TRUE(StartCloseSignal([&] { asked.Add(); }));
  std::raise(SIGINT);
  EXPECT_TRUE(asked.WaitFor(3));
  StopCloseSignal();
  StopCloseSignal();  // a second stop does nothing
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace
