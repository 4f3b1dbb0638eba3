/*
 * Writes messages to a log file, folding repeats into a count, and passes them to the status line.
 * Adding, flushing and the optional logger thread share the file and the repeat state under lock_,
 * while status text is posted after the lock is released. The free functions at the end fall back
 * to the status line alone while AppErrorLog is null.
 */
#include "shell/errlog.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "foundation/folders.h"
#include "foundation/timers.h"
#include "foundation/uihooks.h"

ErrorLog* AppErrorLog = nullptr;

namespace {

double MonotonicSeconds() { return static_cast<double>(HiResTimer::Now()) * HiResTimer::TickSeconds(); }

}  // namespace

std::unique_ptr<ErrorLog> ErrorLog::Open(const char* folder, int32_t flushMs) {
  std::unique_ptr<ErrorLog> log(new ErrorLog);
  std::string path = FolderFile(folder ? folder : UserFolder, kFileName);
  log->path_.Assign(path.c_str());
  // Opening with "w" discards the previous log. If it fails, file_ stays null and lines are
  // skipped, but messages still reach the status line.
  log->file_ = std::fopen(path.c_str(), "w");
  // Set before the thread starts, because LoggerLoop reads it for its wait.
  log->flushMs_ = flushMs;
  if (flushMs > 0) {
    ErrorLog* self = log.get();
    log->thread_ = StartThread([self] { self->LoggerLoop(); });
  }
  return log;
}

ErrorLog::~ErrorLog() {
  // The thread must be gone before the file is closed, since its periodic flush writes to the same
  // file.
  Stop();
  Flush();
  if (file_) std::fclose(file_);
}

void ErrorLog::Stop() {
  {
    std::lock_guard<std::mutex> lk(lock_);
    // Changed under the lock so that the thread cannot miss the wake-up between testing stop_ and
    // going to sleep.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_) {
    exited_.Acquire();
    thread_->Join();
    thread_.reset();
  }
}

void ErrorLog::LoggerLoop() {
  {
    std::unique_lock<std::mutex> lk(lock_);
    while (!stop_) {
      // True means a stop was requested; a timeout gives false and leads to a flush. The lock is
      // released during the wait, so messages can be added meanwhile.
      if (wake_.wait_for(lk, std::chrono::milliseconds(flushMs_), [this] { return stop_; })) break;
      FlushLocked();
    }
  }
  exited_.Release();
}

// Called with lock_ held, so a replacement clock must not call back into the log.
double ErrorLog::Now() const { return clock_ ? clock_() : MonotonicSeconds(); }

void ErrorLog::SetClock(double (*clock)()) {
  std::lock_guard<std::mutex> lk(lock_);
  clock_ = clock;
}

void ErrorLog::WriteLine(const char* text) {
  if (!file_ || !text || !*text) return;
  std::fputs(text, file_);
  if (text[std::strlen(text) - 1] != '\n') std::fputc('\n', file_);
  ++linesWritten_;
}

void ErrorLog::FlushRepeats() {
  Str line;
  line.Format("(repeated %d more times)\n", repeatCount_);
  WriteLine(line.Text());
  repeatCount_ = 0;
}

void ErrorLog::FlushLocked() {
  // The pending count is written first, which raises linesWritten_ when a file is open and so
  // triggers the flush below.
  if (lastMessage_.Len() > 0 && repeatCount_ > 0) FlushRepeats();
  if (linesWritten_ != linesFlushed_) {
    if (file_) std::fflush(file_);
    // Forgetting the message means the same text after a flush is written in full again, not
    // counted as a repeat.
    lastMessage_.Clear();
    linesFlushed_ = linesWritten_;
    repeatCount_ = 0;
  }
}

void ErrorLog::Flush() {
  std::lock_guard<std::mutex> lk(lock_);
  FlushLocked();
}

bool ErrorLog::AddLocked(const char* message, bool quiet) {
  const bool repeat = lastMessage_.Len() > 0 && std::strcmp(lastMessage_.Text(), message) == 0;
  if (repeat) {
    ++repeatCount_;
  } else {
    // The count has to precede the new message: A, A, A, B gives A, "(repeated 2 more times)", B.
    if (repeatCount_ > 0) FlushRepeats();
    lastMessage_.Assign(message);
    repeatCount_ = 0;
    WriteLine(message);
  }
  // Repeats renew the time as well, so they prolong the hold in SetStatusText.
  lastMessageTime_ = Now();
  return !(repeat && quiet);
}

void ErrorLog::Add(const char* message) {
  if (!message) return;
  {
    std::lock_guard<std::mutex> lk(lock_);
    AddLocked(message, false);
  }
  CurrentUiHooks().PostStatusText(message);  // outside the lock; never waits for the interface
}

void ErrorLog::AddQuiet(const char* message) {
  if (!message) return;
  bool show;
  {
    std::lock_guard<std::mutex> lk(lock_);
    show = AddLocked(message, true);
  }
  if (show) CurrentUiHooks().PostStatusText(message);
}

void ErrorLog::SetStatusText(const char* text) {
  if (!text) return;
  {
    std::lock_guard<std::mutex> lk(lock_);
    // Text arriving during the hold is dropped, not shown later.
    if (Now() - lastMessageTime_ < kStatusHoldSeconds) return;
  }
  CurrentUiHooks().PostStatusText(text);
}

int32_t ErrorLog::LinesWritten() {
  std::lock_guard<std::mutex> lk(lock_);
  return linesWritten_;
}

void LogAndShowError(const char* message) {
  if (!message) return;
  if (AppErrorLog)
    AppErrorLog->AddQuiet(message);
  else
    CurrentUiHooks().PostStatusText(message);
}

Str TimestampPrefix(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S >>> ", &tm);
  return Str::FromCStr(buf);
}

void LogTimestamped(const char* message) {
  Str line = TimestampPrefix(static_cast<int64_t>(std::time(nullptr)));
  line.Append(message ? message : "");
  if (AppErrorLog) {
    AppErrorLog->Add(line.Text());
    // Flushed immediately, without waiting for the logger thread's next round.
    AppErrorLog->Flush();
  } else {
    CurrentUiHooks().PostStatusText(line.Text());
  }
}

void SetStatusText(const char* text) {
  if (AppErrorLog)
    AppErrorLog->SetStatusText(text);
  else if (text)
    CurrentUiHooks().PostStatusText(text);
}
