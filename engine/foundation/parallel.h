// Worker pools: the parallel-for pool (one job at a time, split into chunks over its
// workers while the caller waits) and first-in-first-out task queues.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/threads.h"

// A job over a range of item indexes; usually built on the caller's stack with its
// inputs and outputs as fields.
class ParallelTask {
 public:
  virtual ~ParallelTask() = default;
  // Handles items first .. first + count - 1. Runs concurrently on disjoint ranges.
  // worker is below the pool's worker count (0 without a pool) and no two chunks
  // running at the same time on different threads get the same number, so it can
  // index per-worker scratch.
  virtual void Run(int first, int count, int worker) = 0;
};

// A counting signal whose waiters spin for a while before they sleep, so that a
// pool's next job, posted soon after its last, starts without a wake-up.
class SpinSignal {
 public:
  // Takes a permit, spinning up to spinMicros for one before sleeping.
  void Acquire(int spinMicros);
  void Release(int n = 1);

 private:
  bool TryAcquire();

  std::atomic<int> count_{0};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
};

class ParallelTaskPool {
 public:
  // Starts exactly `workers` threads (at least 1) from factory (null: the installed one).
  explicit ParallelTaskPool(int workers, ThreadFactory* factory = nullptr);
  // Waits for a job in progress, then stops and joins the workers.
  ~ParallelTaskPool();
  ParallelTaskPool(const ParallelTaskPool&) = delete;
  ParallelTaskPool& operator=(const ParallelTaskPool&) = delete;

  // Makes the process-wide pool with min(requested, processors) workers; none when
  // that is 0 or less (every job then runs on its caller). A second call returns the
  // pool already made. The process-wide pool is never destroyed.
  static ParallelTaskPool* Start(int requested);

  // Runs task over count items from first in chunks of quantum items (0: one chunk
  // per worker) and returns when all have run. Callable from any thread at any time:
  // from inside one of this pool's chunks it runs inline under that chunk's worker
  // number; otherwise it waits its turn, and a count below the quantum runs inline
  // on the caller as worker 0.
  void Run(ParallelTask& task, int first, int count, int quantum);

  int Workers() const { return workers_; }
  // True while a job is spread over the workers.
  bool Active() const { return active_.load(std::memory_order_acquire) != 0; }

 private:
  void WorkerMain();
  void RunChunk(ParallelTask* task, int first, int count, int worker);

  const int workers_;
  Semaphore busy_{1};  // held by the caller of the job in progress
  SpinSignal work_;  // one release wakes one worker
  SpinSignal done_;  // released when a job's last item has run
  std::atomic<int> sequence_{0};
  std::atomic<bool> stopping_{false};
  SpinLock lock_;
  // The job, under lock_.
  ParallelTask* task_ = nullptr;
  int next_ = 0;
  int remaining_ = 0;
  int quantum_ = 0;
  int outstanding_ = 0;
  std::atomic<int> active_{0};
  std::vector<std::unique_ptr<ThreadHandle>> threads_;
};

// Runs task over the process-wide pool (inline on the caller when there is none).
// From inside a chunk of another pool it runs inline on that worker as worker 0,
// so the workers of a private pool never wait for each other here.
// quantum 0 chooses one chunk per worker; count < 0 is an internal error.
void RunParallel(ParallelTask& task, int first, int count, int quantum = 0);

// A job cut into a fixed number of contiguous shares of its items. Share i
// always covers the same items and runs whole on one thread, so sums kept per
// share (not per worker) come out the same whoever runs it and whenever.
class ShareTask {
 public:
  virtual ~ShareTask() = default;
  // Items first .. first + count - 1 as share number share; worker as
  // ParallelTask::Run gives it, for scratch that holds no results.
  virtual void RunShare(int share, int first, int count, int worker) = 0;
};

// Items first of share i when count items are cut into shares shares.
inline int ShareBegin(int first, int count, int shares, int i) {
  return first + static_cast<int>(static_cast<int64_t>(count) * i / shares);
}

// Runs task over count items from first cut into shares contiguous shares
// (at least 1, at most count), on pool (null: in share order on the caller
// as worker 0). Returns when all have run.
void RunShares(ParallelTaskPool* pool, ShareTask& task, int first, int count, int shares);

// The process-wide pool (null when there is none) and its worker count (0 then).
ParallelTaskPool* ParallelPool();
int ParallelWorkerCount();

// An item of a task queue. The pool deletes it after running it unless Keep is true.
class QueueTask {
 public:
  virtual ~QueueTask() = default;
  virtual void Run(int worker) = 0;
  virtual bool Keep() { return false; }
};

class QueueTaskPool {
 public:
  // bound: the most tasks waiting in the queue at once (0: unbounded); a push into a
  // full queue blocks until a worker takes a task off it. workers: at least 1.
  QueueTaskPool(int bound, int workers, ThreadFactory* factory = nullptr);
  // Shuts down when that was not done yet.
  ~QueueTaskPool();
  QueueTaskPool(const QueueTaskPool&) = delete;
  QueueTaskPool& operator=(const QueueTaskPool&) = delete;

  // Queues task (taking ownership unless its Keep is true); tasks start in push order.
  void Push(QueueTask* task);
  // Returns once no task is queued or running; at once when the pool is idle.
  void WaitIdle();
  // Runs what is still queued, then stops and joins the workers. Push must not
  // follow. A second call returns at once.
  void Shutdown();

  int Workers() const { return workers_; }
  int Bound() const { return bound_; }

 private:
  void WorkerMain();

  const int bound_;
  const int workers_;
  std::atomic<int> sequence_{0};
  std::mutex mutex_;
  std::condition_variable work_cv_;  // a task was queued, or stopping
  std::condition_variable slot_cv_;  // a task left the queue
  std::condition_variable idle_cv_;  // the pool became idle
  std::deque<QueueTask*> queue_;
  int running_ = 0;
  uint64_t idle_generation_ = 0;
  bool stopping_ = false;
  bool shut_ = false;
  std::vector<std::unique_ptr<ThreadHandle>> threads_;
};
