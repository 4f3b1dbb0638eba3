// The error log: problems the user need not answer, written to a file in the
// user folder and shown on the status line. Identical messages in a row are
// folded into one line and a repeat count; a logger thread flushes the file
// every two seconds. A logged message holds the status line for three seconds
// against ordinary status texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <condition_variable>
#include <mutex>

#include "foundation/str.h"
#include "foundation/threads.h"

class UiHooks;

class ErrorLog {
 public:
  // Name of the log file in the user folder. While a running instance writes
  // it, another writes "Zentrovue_error_log_2.txt", then _3 and so on; each
  // name's log of the session before is kept with "_previous" before ".txt".
  static constexpr const char* kFileName = "Zentrovue_error_log.txt";
  static constexpr int32_t kMaxInstances = 64;
  static constexpr int32_t kFlushMs = 2000;
  // Seconds a logged message keeps ordinary status texts off the status line.
  static constexpr double kStatusHoldSeconds = 3.0;

  // Creates the log: the first file name of folder (null: the user folder)
  // that no running instance writes, starting empty, and the logger thread
  // flushing every flushMs (0: no thread, the owner flushes). A non-empty log
  // left under that name by an earlier session becomes its previous log,
  // replacing the one before. A file that cannot be created leaves logging to
  // the status line only.
  // Status texts go to the form of UiHooks installed when the log is opened,
  // or to ui.
  static std::unique_ptr<ErrorLog> Open(const char* folder = nullptr, int32_t flushMs = kFlushMs);
  static std::unique_ptr<ErrorLog> Open(UiHooks& ui, const char* folder, int32_t flushMs);
  // Stops the logger thread and closes the file.
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Logs message with repeat folding and shows it on the status line.
  void Add(const char* message);
  // As Add, but a repeat is only counted and not shown again.
  void AddQuiet(const char* message);
  // Writes a pending repeat line and flushes the file if lines were written;
  // after that the same message is written in full again.
  void Flush();
  // Sends text to the status line unless a message was logged less than
  // kStatusHoldSeconds ago. Null shows nothing.
  void SetStatusText(const char* text);

  const Str& Path() const { return path_; }
  // The file name of instance slot n (1 the first) and of its previous log.
  static std::string SlotFileName(int32_t n, bool previous);
  bool IsOpen() const { return file_ != nullptr; }
  // Lines put into the file so far.
  int32_t LinesWritten();

  // Replaces the clock (seconds, any origin) that times the status-line hold;
  // null restores the monotonic clock. For tests.
  void SetClock(double (*clock)());

 private:
  explicit ErrorLog(UiHooks& ui) : ui_(ui) {}
  // Logs under the lock; answers whether the message goes to the status line.
  bool AddLocked(const char* message, bool quiet);
  void FlushLocked();                 // lock held
  void FlushRepeats();                // lock held
  void WriteLine(const char* text);   // lock held
  void LoggerLoop();
  void Stop();
  double Now() const;

  UiHooks& ui_;
  Str path_;
  FILE* file_ = nullptr;
  std::mutex lock_;
  int32_t linesWritten_ = 0;
  int32_t linesFlushed_ = 0;
  Str lastMessage_;
  int32_t repeatCount_ = 0;
  double lastMessageTime_ = -1e300;  // long ago
  double (*clock_)() = nullptr;
  // Logger thread.
  int32_t flushMs_ = kFlushMs;
  bool stop_ = false;
  std::condition_variable wake_;
  Semaphore exited_;
  std::unique_ptr<ThreadHandle> thread_;
};

// The program's log, set by start-up; null before.
extern ErrorLog* AppErrorLog;

// Add on AppErrorLog that, for a repeated message, only counts it and leaves
// the status line alone. Without a log the message goes to the status line.
void LogAndShowError(const char* message);
// Prefixes the local time as "%Y-%m-%d %H:%M:%S >>> ", logs the line with Add
// on AppErrorLog (so it is shown, stamp included) and flushes at once.
void LogTimestamped(const char* message);
// The status-line rule of ErrorLog::SetStatusText on AppErrorLog (without a
// log the text is shown).
void SetStatusText(const char* text);
// The local-time prefix of LogTimestamped for a time in seconds since 1970.
Str TimestampPrefix(int64_t seconds);
