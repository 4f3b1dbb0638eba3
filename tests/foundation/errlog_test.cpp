/*
 * Checks an ErrorLog from two sides: the bytes in its file and the texts that reach the status
 * line, recorded by ScriptedUi. A logged message is folded with its repeats and can wait in memory
 * until a flush or the closing of the log writes it. The free functions work through AppErrorLog,
 * which LogScope points at its own log. A test creates its ScriptedUi before opening the log,
 * since the log keeps the form installed at that moment.
 */
#include "foundation/errlog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

// In seconds, and not reset between tests, so a test sets it before installing FakeClock.
double gFakeNow = 0.0;
double FakeClock() { return gFakeNow; }

// Makes a log the test flushes itself, as the program's global one.
struct LogScope {
  // Declared before log so that it is destroyed after it: the log ends while its folder still
  // exists.
  TempDir dir;
  std::unique_ptr<ErrorLog> log;
  explicit LogScope(int32_t flushMs = 0) {
    log = ErrorLog::Open(dir.Path().c_str(), flushMs);
    AppErrorLog = log.get();
  }
  ~LogScope() { AppErrorLog = nullptr; }
  std::string Path() const { return dir.File(ErrorLog::kFileName); }
  // Closes the log and answers the file's contents.
  std::string Close() {
    // The order matters: the pointer is cleared before its log goes, and the log is destroyed
    // before the read because that writes out lines still waiting, such as a pending repeat count.
    AppErrorLog = nullptr;
    log.reset();
    return ReadBytes(Path());
  }
};

TEST(ErrorLog, FileIsCreatedEmptyAtStartAndTheEndedSessionsLogIsKept) {
  TempDir dir;
  const std::string path = dir.File(ErrorLog::kFileName);
  const std::string previous = dir.File("Zentrovue_error_log_previous.txt");
  std::ofstream(previous) << "older run\n";
  std::ofstream(path) << "old run\n";
  auto log = ErrorLog::Open(dir.Path().c_str(), 0);
  EXPECT_TRUE(log->IsOpen());
  EXPECT_STREQ(log->Path().Text(), path.c_str());
  EXPECT_EQ(ReadBytes(path), "");
  // One generation: the session before replaces the one before that.
  EXPECT_EQ(ReadBytes(previous), "old run\n");
}

TEST(ErrorLog, AnEmptyLogDoesNotReplaceThePreviousOne) {
  TempDir dir;
  const std::string previous = dir.File("Zentrovue_error_log_previous.txt");
  std::ofstream(previous) << "crashed run\n";
  // Leaves a zero-length file, as a session that logged nothing would; moving it over the previous
  // log would lose the crashed run's text.
  std::ofstream(dir.File(ErrorLog::kFileName)).flush();
  auto log = ErrorLog::Open(dir.Path().c_str(), 0);
  EXPECT_TRUE(log->IsOpen());
  EXPECT_EQ(ReadBytes(previous), "crashed run\n");
}

TEST(ErrorLog, RunningInstancesWriteTheirOwnLogs) {
  TempDir dir;
  const std::string first = dir.File(ErrorLog::kFileName);
  const std::string second = dir.File("Zentrovue_error_log_2.txt");
  auto a = ErrorLog::Open(dir.Path().c_str(), 0);
  a->Add("first instance");
  // The text must be on disk here, so that reading first later shows that opening b and c left a
  // live log alone.
  a->Flush();
  std::ofstream(second) << "second's earlier run\n";
  // The first log is still open under the plain name, so this one takes slot 2 and moves that
  // slot's earlier log aside.
  auto b = ErrorLog::Open(dir.Path().c_str(), 0);
  ASSERT_TRUE(b->IsOpen());
  EXPECT_STREQ(b->Path().Text(), second.c_str());
  EXPECT_EQ(ReadBytes(dir.File("Zentrovue_error_log_2_previous.txt")), "second's earlier run\n");
  b->Add("second instance");
  b->Flush();
  auto c = ErrorLog::Open(dir.Path().c_str(), 0);
  EXPECT_STREQ(c->Path().Text(), dir.File("Zentrovue_error_log_3.txt").c_str());
  EXPECT_EQ(ReadBytes(first), "first instance\n");
  EXPECT_EQ(ReadBytes(second), "second instance\n");
  // Once the first has ended, the next start takes its name and keeps its log.
  a.reset();
  auto d = ErrorLog::Open(dir.Path().c_str(), 0);
  EXPECT_STREQ(d->Path().Text(), first.c_str());
  EXPECT_EQ(ReadBytes(first), "");
  EXPECT_EQ(ReadBytes(dir.File("Zentrovue_error_log_previous.txt")), "first instance\n");
  EXPECT_EQ(ReadBytes(second), "second instance\n");
}

TEST(ErrorLog, SlotFileNames) {
  // Slot 1 carries no number; for the later slots the number comes before any _previous suffix.
  EXPECT_EQ(ErrorLog::SlotFileName(1, false), ErrorLog::kFileName);
  EXPECT_EQ(ErrorLog::SlotFileName(1, true), "Zentrovue_error_log_previous.txt");
  EXPECT_EQ(ErrorLog::SlotFileName(12, false), "Zentrovue_error_log_12.txt");
  EXPECT_EQ(ErrorLog::SlotFileName(2, true), "Zentrovue_error_log_2_previous.txt");
}

// A run of equal messages is written once plus a count, and a different message, a flush or the
// close ends the run. With A, A, A, flush, A the flush writes A and a count of 2, then the last A
// starts a new run and is written in full. Empty messages leave no line in the file.
TEST(ErrorLog, RepeatsAreFoldedWithinAFlushPeriod) {
  const std::string F = "<flush>";
  const struct {
    const char* name;
    std::vector<std::string> steps;  // messages, or F for a flush
    const char* file;
  } cases[] = {
      {"five times", {"A", "A", "A", "A", "A"}, "A\n(repeated 4 more times)\n"},
      {"two messages", {"A", "B"}, "A\nB\n"},
      {"repeat then other", {"A", "A", "B"}, "A\n(repeated 1 more times)\nB\n"},
      {"repeat across a flush", {"A", F, "A"}, "A\nA\n"},
      {"repeats flushed", {"A", "A", "A", F, "A"}, "A\n(repeated 2 more times)\nA\n"},
      {"line feed kept", {"A\n", "A\n", "B\n"}, "A\n(repeated 1 more times)\nB\n"},
      {"several lines", {"one\ntwo"}, "one\ntwo\n"},
      {"empty message", {"", "", "C"}, "C\n"},
      {"case matters", {"a", "A"}, "a\nA\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUi ui;
    LogScope s;
    for (const auto& m : c.steps) {
      if (m == F)
        s.log->Flush();
      else
        s.log->Add(m.c_str());
    }
    EXPECT_EQ(s.Close(), c.file);
    // Add shows every message, repeats included.
    std::vector<std::string> shown;
    for (const auto& m : c.steps)
      if (m != F) shown.push_back(m);
    EXPECT_EQ(ui.status, shown);
  }
}

// Unlike Add, LogAndShowError keeps a repeat off the status line but still counts it: three calls
// show one text and log a count of 2.
TEST(ErrorLog, LogAndShowErrorShowsARepeatOnlyOnce) {
  ScriptedUi ui;
  LogScope s;
  LogAndShowError("disk slow");
  LogAndShowError("disk slow");
  LogAndShowError("disk slow");
  LogAndShowError("done");
  EXPECT_EQ(ui.status, (std::vector<std::string>{"disk slow", "done"}));
  EXPECT_EQ(s.Close(), "disk slow\n(repeated 2 more times)\ndone\n");
}

TEST(ErrorLog, LoggedMessageHoldsTheStatusLine) {
  ScriptedUi ui;
  LogScope s;
  gFakeNow = 100.0;
  s.log->SetClock(FakeClock);
  SetStatusText("ready");  // nothing logged yet
  s.log->Add("frame 12 unreadable");
  gFakeNow = 101.0;
  SetStatusText("one second later");
  gFakeNow = 102.99;
  SetStatusText("just before three seconds");
  gFakeNow = 104.0;
  SetStatusText("four seconds later");
  SetStatusText(nullptr);
  LogAndShowError("frame 12 unreadable");  // a repeat restarts the hold, unseen
  gFakeNow = 105.0;
  // Dropped because it comes one second after the repeat at 104, though the first message's hold
  // had ended by then.
  SetStatusText("held again");
  EXPECT_EQ(ui.status, (std::vector<std::string>{"ready", "frame 12 unreadable", "four seconds later"}));
}

TEST(ErrorLog, TimestampedLineIsOnDiskAtOnce) {
  ScriptedUi ui;
  LogScope s;
  s.log->Add("plain");
  EXPECT_EQ(ReadBytes(s.Path()), "");  // waits for the flush
  // The waiting plain line is written ahead of this one, so the file keeps the order of the calls.
  LogTimestamped("server did not respond");
  const std::string file = ReadBytes(s.Path());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(file, m,
                               std::regex("plain\n(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d >>> )server did not respond\n")))
      << file;
  ASSERT_EQ(ui.status.size(), 2u);
  EXPECT_EQ(ui.status[1], m[1].str() + "server did not respond");

  // The stamp is the local time.
  const int64_t t = 1700000000;
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char want[64];
  std::snprintf(want, sizeof want, "%04d-%02d-%02d %02d:%02d:%02d >>> ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  EXPECT_STREQ(TimestampPrefix(t).Text(), want);
}

TEST(ErrorLog, LoggerThreadFlushes) {
  ScriptedUi ui;
  LogScope s(5);
  s.log->Add("A");
  // Wait (generously) for the logger to flush; then the same message is new again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls until the logger, set to a 5 ms period, has written or the deadline passes; a timeout
  // then fails in the next check instead of hanging.
  while (ReadBytes(s.Path()) != "A\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ReadBytes(s.Path()), "A\n");
  s.log->Add("A");
  // Had the flush not ended the run, the file would show a repeat count in place of the second A.
  EXPECT_EQ(s.Close(), "A\nA\n");
}

// A log shows its messages through the form installed when it was opened,
// or the one it was opened with, not one installed later.
TEST(ErrorLog, MessagesGoToTheStatusLineTheLogWasOpenedWith) {
  ScriptedUi made;
  LogScope s;
  TempDir dir;
  ScriptedUi installed;  // the log opened with made passes it by
  auto other = ErrorLog::Open(made, dir.Path().c_str(), 0);
  {
    ScriptedUi later;
    s.log->Add("added");
    s.log->AddQuiet("quiet");
    s.log->SetStatusText("not held");  // held by the message just logged
    gFakeNow = 200.0;
    other->SetClock(FakeClock);
    // Shown although s.log is still holding its own status texts back: the hold belongs to each
    // log, and other has logged nothing.
    other->SetStatusText("status");
    EXPECT_TRUE(later.status.empty());
  }
  EXPECT_EQ(made.status, (std::vector<std::string>{"added", "quiet", "status"}));
  EXPECT_TRUE(installed.status.empty());
}

TEST(ErrorLog, WithoutAFileMessagesStillReachTheStatusLine) {
  ScriptedUi ui;
  TempDir dir;
  auto log = ErrorLog::Open(dir.File("no/such/folder").c_str(), 0);
  EXPECT_FALSE(log->IsOpen());
  log->Add("lost frame");
  log->Add("lost frame");
  log->Flush();
  EXPECT_EQ(log->LinesWritten(), 0);
  EXPECT_EQ(ui.status, (std::vector<std::string>{"lost frame", "lost frame"}));

  // Without a log at all the status line still gets the texts.
  AppErrorLog = nullptr;
  LogTimestamped("x");
  LogAndShowError("y");
  SetStatusText("z");
  ASSERT_EQ(ui.status.size(), 5u);
  EXPECT_EQ(ui.status[2].substr(ui.status[2].size() - 5), ">>> x");
  EXPECT_EQ(ui.status[3], "y");
  // Shown right after y, since with AppErrorLog null nothing holds the line.
  EXPECT_EQ(ui.status[4], "z");
}

}  // namespace
