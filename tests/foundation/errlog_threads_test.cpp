// The error log from many threads at once. It sits with the foundation tests
// so that the thread-sanitizer run covers it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/uihooks.h"
#include "foundation/errlog.h"
#include "support/tempdir.h"

namespace {

// Status texts from any thread, counted without waiting.
class CountingUi : public UiHooks {
 public:
  // The hooks install themselves here and keep the previous ones, so instances must be destroyed
  // in reverse order of creation for the right hooks to return.
  CountingUi() { prev_ = SetUiHooks(this); }
  ~CountingUi() override { SetUiHooks(prev_); }
  void PostStatusText(const char* text) override {
    if (text) posted.fetch_add(1);
  }
  std::atomic<int> posted{0};

 private:
  UiHooks* prev_;
};

TEST(ErrorLogThreads, LinesFromManyThreadsAreAllPresentAndWhole) {
  constexpr int kThreads = 8, kEach = 300, kShared = 400;
  CountingUi ui;
  TempDir dir;
  std::string path = dir.File(ErrorLog::kFileName);
  {
    // The inner block destroys the log before the file is read back below.
    auto log = ErrorLog::Open(dir.Path().c_str(), 1);  // the logger flushes all the while
    ASSERT_TRUE(log->IsOpen());
    // LogAndShowError takes no log argument, so the global must be set before the threads start
    // and cleared only after all have joined.
    AppErrorLog = log.get();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kEach; ++i) {
          // The padding follows from the message number: message 73 carries 23 x's. A line that
          // lost or gained characters no longer fits its own number.
          std::string m = "thread " + std::to_string(t) + " message " + std::to_string(i) + " " +
                          std::string(static_cast<size_t>(i % 50), 'x');
          log->Add(m.c_str());
        }
      });
    // Identical messages from two threads fold, whoever wins the lock.
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([] {
        for (int i = 0; i < kShared / 2; ++i) {
          LogAndShowError("shared message");
          SetStatusText("status");
        }
      });
    for (auto& th : threads) th.join();
    AppErrorLog = nullptr;
  }

  std::ifstream f(path);
  std::string line;
  std::map<std::string, int> seen;
  int shared = 0, repeated = 0, lines = 0;
  const std::regex distinct("thread (\\d) message (\\d+) (x*)");
  const std::regex repeat("\\(repeated (\\d+) more times\\)");
  std::smatch m;
  while (std::getline(f, line)) {
    ++lines;
    if (line == "shared message") {
      ++shared;
    } else if (std::regex_match(line, m, repeat)) {
      repeated += std::stoi(m[1].str());
    } else if (std::regex_match(line, m, distinct)) {
      EXPECT_EQ(m[3].length(), static_cast<size_t>(std::stoi(m[2].str()) % 50)) << line;
      ++seen[line];
    } else {
      ADD_FAILURE() << "torn or unknown line: " << line;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& [text, n] : seen) EXPECT_EQ(n, 1) << text;
  // A folded run is one plain line plus a repeat count, for example 1 + 399 = 400. Where the runs
  // break depends on scheduling, but the sum does not.
  EXPECT_EQ(shared + repeated, kShared);
  // The shared threads call SetStatusText just 400 times, so reaching 8 * 300 + 1 = 2401 needs
  // posts from the distinct messages too.
  EXPECT_GE(ui.posted.load(), kThreads * kEach + 1);
}

}  // namespace
