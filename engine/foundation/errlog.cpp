#include "foundation/errlog.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/folders.h"
#include "foundation/timers.h"
#include "foundation/uihooks.h"

ErrorLog* AppErrorLog = nullptr;

namespace {

double MonotonicSeconds() { return static_cast<double>(HiResTimer::Now()) * HiResTimer::TickSeconds(); }

}  // namespace

namespace {

// Opens path for this instance alone: the descriptor holds an exclusive lock
// on the file that path names now. A non-empty file of an ended session is
// first renamed to previous. Answers -1 when another running instance holds
// the name (busy set) or the file cannot be made (busy clear).
int TakeLogFile(const std::string& path, const std::string& previous, bool& busy) {
  busy = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      busy = true;
      return -1;
    }
    // Another instance may have renamed the file between the open and the lock.
    struct stat held = {}, named = {};
    if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    if (held.st_size == 0) return fd;
    // The ended session's log moves aside; the name is made again, empty.
    const bool kept = ::rename(path.c_str(), previous.c_str()) == 0;
    ::close(fd);
    if (!kept) {
      // Not kept aside: it is not wiped either; this instance looks further.
      busy = true;
      return -1;
    }
  }
  busy = true;
  return -1;
}

}  // namespace

std::string ErrorLog::SlotFileName(int32_t n, bool previous) {
  std::string name = "Zentrovue_error_log";
  if (n > 1) name += "_" + std::to_string(n);
  if (previous) name += "_previous";
  return name + ".txt";
}

std::unique_ptr<ErrorLog> ErrorLog::Open(const char* folder, int32_t flushMs) {
  return Open(CurrentUiHooks(), folder, flushMs);
}

std::unique_ptr<ErrorLog> ErrorLog::Open(UiHooks& ui, const char* folder, int32_t flushMs) {
  std::unique_ptr<ErrorLog> log(new ErrorLog(ui));
  const char* dir = folder ? folder : UserFolder;
  for (int32_t n = 1; n <= kMaxInstances; ++n) {
    const std::string path = FolderFile(dir, SlotFileName(n, false).c_str());
    bool busy = false;
    const int fd = TakeLogFile(path, FolderFile(dir, SlotFileName(n, true).c_str()), busy);
    if (fd >= 0) {
      log->path_.Assign(path.c_str());
      log->file_ = ::fdopen(fd, "w");
      if (!log->file_) ::close(fd);
      break;
    }
    if (!busy) {
      log->path_.Assign(path.c_str());
      break;
    }
  }
  log->flushMs_ = flushMs;
  if (flushMs > 0) {
    ErrorLog* self = log.get();
    log->thread_ = StartThread([self] { self->LoggerLoop(); });
  }
  return log;
}

ErrorLog::~ErrorLog() {
  Stop();
  Flush();
  if (file_) std::fclose(file_);
}

void ErrorLog::Stop() {
  {
    std::lock_guard<std::mutex> lk(lock_);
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
      if (wake_.wait_for(lk, std::chrono::milliseconds(flushMs_), [this] { return stop_; })) break;
      FlushLocked();
    }
  }
  exited_.Release();
}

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
  if (lastMessage_.Len() > 0 && repeatCount_ > 0) FlushRepeats();
  if (linesWritten_ != linesFlushed_) {
    if (file_) std::fflush(file_);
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
    if (repeatCount_ > 0) FlushRepeats();
    lastMessage_.Assign(message);
    repeatCount_ = 0;
    WriteLine(message);
  }
  lastMessageTime_ = Now();
  return !(repeat && quiet);
}

void ErrorLog::Add(const char* message) {
  if (!message) return;
  {
    std::lock_guard<std::mutex> lk(lock_);
    AddLocked(message, false);
  }
  ui_.PostStatusText(message);  // outside the lock; never waits for the interface
}

void ErrorLog::AddQuiet(const char* message) {
  if (!message) return;
  bool show;
  {
    std::lock_guard<std::mutex> lk(lock_);
    show = AddLocked(message, true);
  }
  if (show) ui_.PostStatusText(message);
}

void ErrorLog::SetStatusText(const char* text) {
  if (!text) return;
  {
    std::lock_guard<std::mutex> lk(lock_);
    if (Now() - lastMessageTime_ < kStatusHoldSeconds) return;
  }
  ui_.PostStatusText(text);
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
