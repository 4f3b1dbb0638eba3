#include "foundation/parallel.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/crash.h"

namespace {

std::atomic<ParallelTaskPool*> g_pool{nullptr};
std::atomic<int> g_workers{0};
std::mutex g_start_mutex;
// Serialises inline jobs when there is no pool, so they too never share worker 0.
std::mutex g_inline_gate;

// What the current thread is running: a chunk of the pool (or inline job) named by
// t_owner, under worker number t_worker. Nested jobs run inline under the same number.
thread_local const void* t_owner = nullptr;
thread_local int t_worker = 0;

class OwnerMark {
 public:
  OwnerMark(const void* owner, int worker) : owner_(t_owner), worker_(t_worker) {
    t_owner = owner;
    t_worker = worker;
  }
  ~OwnerMark() {
    t_owner = owner_;
    t_worker = worker_;
  }
  OwnerMark(const OwnerMark&) = delete;
  OwnerMark& operator=(const OwnerMark&) = delete;

 private:
  const void* owner_;
  int worker_;
};

class SemaphoreHold {
 public:
  explicit SemaphoreHold(Semaphore& s) : s_(s) { s_.Acquire(); }
  ~SemaphoreHold() { s_.Release(); }
  SemaphoreHold(const SemaphoreHold&) = delete;
  SemaphoreHold& operator=(const SemaphoreHold&) = delete;

 private:
  Semaphore& s_;
};

// How long an idle worker, and a caller waiting for its job, look for the next
// permit before sleeping. Jobs often come in runs (a frame's steps, a solver's
// iterations) with short serial gaps between them; a sleeping worker takes
// 0.1-0.5 ms to wake, longer than many of those jobs. The caller sleeps at
// once: spinning beside a full pool it would keep a processor from a worker.
constexpr int kWorkerSpinMicros = 400;
constexpr int kCallerSpinMicros = 0;

void RunQueueTask(QueueTask* task, int worker) {
  try {
    task->Run(worker);
  } catch (...) {
    ReportThreadException("Unhandled exception in a queued task");
  }
  if (!task->Keep()) delete task;
}

}  // namespace

// ---- spinning signal -----------------------------------------------------------

bool SpinSignal::TryAcquire() {
  int c = count_.load(std::memory_order_seq_cst);
  while (c > 0)
    if (count_.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
  return false;
}

void SpinSignal::Acquire(int spinMicros) {
  if (TryAcquire()) return;
  if (spinMicros > 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinMicros);
    for (int spins = 0;; ++spins) {
      if (count_.load(std::memory_order_relaxed) > 0 && TryAcquire()) return;
      if (spins < 256) {
        CpuPause();
        continue;
      }
      // Past the first pauses: let other runnable threads have the processor.
      std::this_thread::yield();
      if ((spins & 15) == 0 && std::chrono::steady_clock::now() >= until) break;
    }
  }
  std::unique_lock<std::mutex> lk(mutex_);
  // Counted before the permit is looked at again; Release reads the count after
  // adding permits (both sequentially consistent), so one of the two sees the other.
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  while (!TryAcquire()) cv_.wait(lk);
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

void SpinSignal::Release(int n) {
  if (n <= 0) return;
  count_.fetch_add(n, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  {
    // A sleeper between its count and its wait holds the mutex: taking it here
    // means the notification cannot fall before that wait.
    std::lock_guard<std::mutex> g(mutex_);
  }
  if (n == 1)
    cv_.notify_one();
  else
    cv_.notify_all();
}

// ---- parallel-for pool --------------------------------------------------------

ParallelTaskPool::ParallelTaskPool(int workers, ThreadFactory* factory) : workers_(std::max(1, workers)) {
  ZV_ASSERT(workers >= 1);
  threads_.reserve(workers_);
  for (int i = 0; i < workers_; ++i) threads_.push_back(StartThread([this] { WorkerMain(); }, factory));
}

ParallelTaskPool::~ParallelTaskPool() {
  busy_.Acquire();  // a job in progress ends first
  stopping_.store(true);
  work_.Release(workers_);
  for (auto& t : threads_) if (t) t->Join();
  busy_.Release();
}

ParallelTaskPool* ParallelTaskPool::Start(int requested) {
  std::lock_guard<std::mutex> g(g_start_mutex);
  if (ParallelTaskPool* p = g_pool.load()) return p;
  int n = std::min(requested, ProcessorCount());
  if (n <= 0) return nullptr;
  auto* p = new ParallelTaskPool(n);
  g_workers.store(n);
  g_pool.store(p, std::memory_order_release);
  return p;
}

void ParallelTaskPool::Run(ParallelTask& task, int first, int count, int quantum) {
  ZV_ASSERT_TEXT(count >= 0, "nquant >= 0");
  if (count <= 0) return;
  if (t_owner == this) {
    // Called from one of this pool's chunks: the workers are taken, run here under
    // the number this thread already holds.
    task.Run(first, count, t_worker);
    return;
  }
  SemaphoreHold busy(busy_);
  if (count < quantum) {
    // Holding the pool, so no worker runs a chunk as worker 0 meanwhile.
    OwnerMark mark(this, 0);
    task.Run(first, count, 0);
    return;
  }
  if (quantum <= 0) quantum = static_cast<int>((static_cast<int64_t>(count) + workers_ - 1) / workers_);
  const int64_t chunks = (static_cast<int64_t>(count) + quantum - 1) / quantum;
  {
    std::lock_guard<SpinLock> g(lock_);
    task_ = &task;
    next_ = first;
    remaining_ = count;
    quantum_ = quantum;
    outstanding_ = count;
    active_.store(1, std::memory_order_release);
  }
  work_.Release(static_cast<int>(std::min<int64_t>(chunks, workers_)));
  done_.Acquire(kCallerSpinMicros);
  {
    std::lock_guard<SpinLock> g(lock_);
    task_ = nullptr;
  }
  active_.store(0, std::memory_order_release);
}

void ParallelTaskPool::RunChunk(ParallelTask* task, int first, int count, int worker) {
  try {
    task->Run(first, count, worker);
  } catch (...) {
    // The chunk counts as run, so the caller is not left waiting.
    ReportThreadException("Unhandled exception in a parallel task");
  }
}

void ParallelTaskPool::WorkerMain() {
  // Numbered 1, 2, ..., workers - 1, 0 in starting order.
  const int number = (sequence_.fetch_add(1) + 1) % workers_;
  OwnerMark mark(this, number);
  for (;;) {
    work_.Acquire(kWorkerSpinMicros);
    if (stopping_.load()) break;
    int finished = 0;  // size of the chunk this worker just ran
    for (;;) {
      ParallelTask* task;
      int first, size;
      bool last = false;
      {
        std::lock_guard<SpinLock> g(lock_);
        if (finished > 0) {
          outstanding_ -= finished;
          last = outstanding_ == 0;
        }
        size = std::min(quantum_, remaining_);
        first = next_;
        next_ += size;
        remaining_ -= size;
        task = task_;
      }
      if (size > 0) {
        RunChunk(task, first, size, number);
        finished = size;
        continue;
      }
      if (last) done_.Release();
      break;
    }
  }
}

void RunParallel(ParallelTask& task, int first, int count, int quantum) {
  ParallelTaskPool* p = g_pool.load(std::memory_order_acquire);
  if (t_owner != nullptr && t_owner != p) {
    // Inside a chunk of a private pool, or an inline job: this thread is one of
    // several running at once, so the job runs here, as worker 0 of its own
    // per-worker arrays (which the process-wide count sizes), and waits for no
    // other thread.
    ZV_ASSERT_TEXT(count >= 0, "nquant >= 0");
    if (count <= 0) return;
    task.Run(first, count, t_owner == &g_inline_gate ? t_worker : 0);
    return;
  }
  if (p) {
    p->Run(task, first, count, quantum);
    return;
  }
  ZV_ASSERT_TEXT(count >= 0, "nquant >= 0");
  if (count <= 0) return;
  std::lock_guard<std::mutex> g(g_inline_gate);
  OwnerMark mark(&g_inline_gate, 0);
  task.Run(first, count, 0);
}

namespace {

class SharesAdapter : public ParallelTask {
 public:
  SharesAdapter(ShareTask& t, int first, int count, int shares) : task_(t), first_(first), count_(count), shares_(shares) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      const int a = ShareBegin(first_, count_, shares_, i), e = ShareBegin(first_, count_, shares_, i + 1);
      if (e > a) task_.RunShare(i, a, e - a, worker);
    }
  }

 private:
  ShareTask& task_;
  const int first_, count_, shares_;
};

}  // namespace

void RunShares(ParallelTaskPool* pool, ShareTask& task, int first, int count, int shares) {
  ZV_ASSERT_TEXT(count >= 0, "count >= 0");
  if (count <= 0) return;
  shares = std::clamp(shares, 1, count);
  SharesAdapter adapter(task, first, count, shares);
  if (pool)
    pool->Run(adapter, 0, shares, shares > 1 ? 1 : 2);  // one share: inline, holding the pool
  else
    adapter.Run(0, shares, 0);
}

ParallelTaskPool* ParallelPool() { return g_pool.load(std::memory_order_acquire); }

int ParallelWorkerCount() { return g_workers.load(); }

// ---- task queue ---------------------------------------------------------------

QueueTaskPool::QueueTaskPool(int bound, int workers, ThreadFactory* factory)
    : bound_(std::max(0, bound)), workers_(std::max(1, workers)) {
  ZV_ASSERT(bound >= 0);
  ZV_ASSERT(workers >= 1);
  threads_.reserve(workers_);
  for (int i = 0; i < workers_; ++i) threads_.push_back(StartThread([this] { WorkerMain(); }, factory));
}

QueueTaskPool::~QueueTaskPool() { Shutdown(); }

void QueueTaskPool::Push(QueueTask* task) {
  ZV_ASSERT(task != nullptr);
  if (!task) return;
  std::unique_lock<std::mutex> lk(mutex_);
  if (stopping_) {
    lk.unlock();
    // The owner pushed after shutting down: report it, but still do the work.
    try {
      ZV_ASSERT_TEXT(false, "QueueTaskPool::Push after Shutdown");
    } catch (...) {
      RunQueueTask(task, 0);
      throw;
    }
    RunQueueTask(task, 0);
    return;
  }
  if (bound_ > 0) {
    slot_cv_.wait(lk, [this] { return static_cast<int>(queue_.size()) < bound_ || stopping_; });
    if (stopping_) {
      // Shut down while this push waited for room: the workers may be gone.
      lk.unlock();
      RunQueueTask(task, 0);
      return;
    }
  }
  queue_.push_back(task);
  lk.unlock();
  work_cv_.notify_one();
}

void QueueTaskPool::WaitIdle() {
  std::unique_lock<std::mutex> lk(mutex_);
  if (running_ <= 0 && queue_.empty()) return;
  const uint64_t gen = idle_generation_;
  idle_cv_.wait(lk, [&] { return idle_generation_ != gen; });
}

void QueueTaskPool::Shutdown() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (shut_) return;
    shut_ = true;
    stopping_ = true;
  }
  work_cv_.notify_all();
  slot_cv_.notify_all();
  for (auto& t : threads_) if (t) t->Join();
  threads_.clear();
}

void QueueTaskPool::WorkerMain() {
  const int number = (sequence_.fetch_add(1) + 1) % workers_;
  std::unique_lock<std::mutex> lk(mutex_);
  for (;;) {
    work_cv_.wait(lk, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) break;  // stopping, and everything queued has been taken
    QueueTask* task = queue_.front();
    queue_.pop_front();
    ++running_;
    lk.unlock();
    if (bound_ > 0) slot_cv_.notify_one();
    RunQueueTask(task, number);
    lk.lock();
    if (--running_ <= 0 && queue_.empty()) {
      ++idle_generation_;
      idle_cv_.notify_all();
    }
  }
}
