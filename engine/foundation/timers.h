// Stopwatch and readable time stamps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Elapsed seconds on the monotonic clock. Used by one thread at a time.
class HiResTimer {
 public:
  HiResTimer() = default;
  // Remembers the current clock value.
  void Start() { start_ = Now(); }
  // Seconds since Start; a timer never started measures from clock value 0.
  double Elapsed() const { return static_cast<double>(Now() - start_) * TickSeconds(); }

  static int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
  static constexpr double TickSeconds() {
    return static_cast<double>(std::chrono::steady_clock::period::num) / std::chrono::steady_clock::period::den;
  }

 private:
  int64_t start_ = 0;
};

// "%Y-%m-%dT%H:%M:%S" in local time followed by " (%Y-%m-%dT%H:%M:%SGMT)" in UTC,
// for a time in seconds since 1970.
std::string TimeStampText(int64_t seconds);
// The stamp of a file's last modification; of the current time when the file's
// status cannot be read.
std::string FileTimeStampText(const char* path);
