// Thread creation through a replaceable factory, and the small locks the pools use.
// Engine threads are standard threads by default; the user interface installs a
// factory whose threads may also call the window system.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A started thread. Destroying a handle that was not joined detaches the thread.
class ThreadHandle {
 public:
  virtual ~ThreadHandle() = default;
  // Waits until the thread has ended; a second call returns at once.
  virtual void Join() = 0;
};

class ThreadFactory {
 public:
  virtual ~ThreadFactory() = default;
  // Starts a thread that calls entry(arg) and then ends; null when no thread could
  // be made (after reporting it). entry never throws.
  virtual std::unique_ptr<ThreadHandle> Create(void (*entry)(void*), void* arg) = 0;
};

// Installs the process-wide factory (null restores standard threads); returns the
// previous one, null when it was the default. Install before any pool is made.
ThreadFactory* SetThreadFactory(ThreadFactory* factory);
// The installed factory, or the standard-thread one.
ThreadFactory& CurrentThreadFactory();

// Starts fn on a thread of factory (null: the installed one). An exception leaving fn
// is reported through ImminentCrash and ends the thread.
std::unique_ptr<ThreadHandle> StartThread(std::function<void()> fn, ThreadFactory* factory = nullptr);

// Reports the exception being handled (call inside a catch block) through
// ImminentCrash, prefixed with where; never throws.
void ReportThreadException(const char* where) noexcept;

// Number of processors (at least 1).
int ProcessorCount();

// Counting semaphore.
class Semaphore {
 public:
  explicit Semaphore(int initial = 0) : count_(initial) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }
  void Release(int n = 1) {
    if (n <= 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      count_ += n;
    }
    if (n == 1)
      cv_.notify_one();
    else
      cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long long count_;
};

// A spin-wait's pause.
inline void CpuPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Test-and-set lock for a few field updates; waiters spin with a pause and yield
// the processor when the holder takes long.
class SpinLock {
 public:
  void lock() noexcept {
    for (;;) {
      if (!flag_.exchange(true, std::memory_order_acquire)) return;
      int spins = 0;
      while (flag_.load(std::memory_order_relaxed)) {
        if (++spins < 64)
          CpuPause();
        else
          Backoff();
      }
    }
  }
  void unlock() noexcept { flag_.store(false, std::memory_order_release); }

 private:
  static void Backoff() noexcept;
  std::atomic<bool> flag_{false};
};
