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

// The faster lately of two forms of a job that give the same results, one
// over a pool of workers and one on the calling thread: the pool, then at
// every period-th call the other form, and between those the one with the
// lower recent time per unit of work, to follow a machine whose load
// changes. The calling thread's form is first timed at call first (from 0;
// the period-th call by default), so a short run of calls (a short solve)
// stays on the pool. Used by one thread at a time.
class FasterForm {
 public:
  explicit FasterForm(int32_t period = 8, int32_t first = -1) : period_(period), first_(first < 0 ? period - 1 : first) {}
  bool Pooled() {
    const int32_t k = calls_++;
    const bool other = k == first_ || k % period_ == period_ - 1;
    if (pooled <= 0.0) return true;
    if (caller <= 0.0) return !other;
    const bool p = pooled <= caller;
    return other ? !p : p;
  }
  // The form's time per unit of work on this call, into its recent mean.
  void Record(bool pooledForm, double rate) {
    double& r = pooledForm ? pooled : caller;
    r = r > 0.0 ? 0.5 * (r + rate) : rate;
  }
  // The recent seconds a unit of work of each form (0: not timed yet).
  double pooled = 0.0, caller = 0.0;

 private:
  int32_t period_, first_;
  int32_t calls_ = 0;
};

// "%Y-%m-%dT%H:%M:%S" in local time followed by " (%Y-%m-%dT%H:%M:%SGMT)" in UTC,
// for a time in seconds since 1970.
std::string TimeStampText(int64_t seconds);
// The stamp of a file's last modification; of the current time when the file's
// status cannot be read.
std::string FileTimeStampText(const char* path);
