/*
 * Exercises the parallel-for pool, its fixed shares and the task queue, and checks that work runs
 * once under a valid worker number and has ended when the waiting call returns. Lambdas are
 * wrapped in FnTask or FnQueueTask, while logs, claims, gates and hooks record what the worker
 * threads did. Plain containers are read only after Run, WaitIdle, Join or Shutdown has returned.
 * The process-wide pool stays once started, so the test that needs its absence comes before the
 * tests that start it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/parallel.h"
#include "support/expect_assert.h"

namespace {

// Lets a test state its chunk body as a lambda. Several workers call the same function at once, so
// whatever it captures must be atomic, locked or split by index.
class FnTask final : public ParallelTask {
 public:
  explicit FnTask(std::function<void(int, int, int)> fn) : fn_(std::move(fn)) {}
  void Run(int first, int count, int worker) override { fn_(first, count, worker); }

 private:
  std::function<void(int, int, int)> fn_;
};

// Records every chunk of a job.
struct ChunkLog {
  struct Chunk {
    int first, count, worker;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::vector<Chunk> chunks;
  // One counter per item, sized once in the constructor: atomics cannot be moved, so this vector
  // must not grow later.
  std::vector<std::atomic<int>> hits;

  explicit ChunkLog(int items) : hits(items) {}
  void Add(int first, int count, int worker) {
    // The counters need no lock, so chunks really overlap here; only the shared list of chunks is
    // guarded.
    for (int i = first; i < first + count; ++i) hits[i].fetch_add(1);
    std::lock_guard<std::mutex> g(mutex);
    chunks.push_back({first, count, worker, std::this_thread::get_id()});
  }
};

// Per-worker-number ownership, as callers' per-worker scratch sees it: a number may
// be held by one thread at a time (the same thread may hold it again when nested).
class NumberClaims {
 public:
  explicit NumberClaims(int n) : owner_(n) {}
  // Puts the caller's tag in the slot and hands back the old one. 0 means free, and the caller's
  // own tag means a nested use. Any other tag means that two threads hold the number at once. For
  // thread 5 nested, the inner call returns 5 and the outer one had returned 0.
  void Enter(int worker, int me, int* previous) {
    if (worker < 0 || worker >= static_cast<int>(owner_.size())) {
      bad_.fetch_add(1);
      *previous = -1;
      return;
    }
    *previous = owner_[worker].exchange(me);
    if (*previous != 0 && *previous != me) clashes_.fetch_add(1);
  }
  void Leave(int worker, int previous) {
    // Restoring the old tag instead of 0 keeps the number claimed until the outermost Leave. A
    // previous value of -1 marks a number out of range, which has no slot to restore.
    if (previous >= 0) owner_[worker].store(previous);
  }
  int clashes() const { return clashes_.load(); }
  int bad() const { return bad_.load(); }

 private:
  std::vector<std::atomic<int>> owner_;
  std::atomic<int> clashes_{0};
  std::atomic<int> bad_{0};
};

std::atomic<int> g_next_thread_tag{1};
// Gives each thread a small number on its first call and the same one afterwards. Tags start at 1
// because NumberClaims uses 0 for a free slot.
int ThreadTag() {
  thread_local int tag = g_next_thread_tag.fetch_add(1);
  return tag;
}

void Spin(int n) {
  for (int i = 0; i < n; ++i) std::this_thread::yield();
}

// ---- parallel-for pool ----------------------------------------------------------

struct CoverCase {
  // A job is expected inline when its count is below an explicit quantum: 63 items with quantum 64
  // stay on the caller, 64 go to a worker.
  int first, count, quantum, workers;
  bool inline_on_caller;
};

TEST(ParallelPool, EveryIndexRunsExactlyOnce) {
  const CoverCase cases[] = {
      {0, 0, 0, 4, false},     {0, 1, 0, 4, false},   {0, 3, 1, 8, false},    {0, 10, 16, 4, true},
      {0, 100, 0, 8, false},   {7, 1000, 7, 3, false}, {0, 5, 2, 16, false},  {3, 37, 0, 1, false},
      {0, 100000, 0, 16, false}, {0, 64, 64, 4, false}, {0, 63, 64, 4, true}, {0, 2, 0, 16, false},
  };
  for (const CoverCase& c : cases) {
    SCOPED_TRACE("first " + std::to_string(c.first) + " count " + std::to_string(c.count) + " quantum " +
                 std::to_string(c.quantum) + " workers " + std::to_string(c.workers));
    ParallelTaskPool pool(c.workers);
    ASSERT_EQ(pool.Workers(), c.workers);
    ChunkLog log(c.first + c.count);
    FnTask task([&](int f, int n, int w) { log.Add(f, n, w); });
    pool.Run(task, c.first, c.count, c.quantum);
    EXPECT_FALSE(pool.Active());
    // Items before first must stay untouched, which catches chunks counted from 0 instead of from
    // first.
    for (int i = 0; i < c.first + c.count; ++i) ASSERT_EQ(log.hits[i].load(), i < c.first ? 0 : 1) << "item " << i;
    if (c.count == 0) {
      EXPECT_TRUE(log.chunks.empty());
    }
    // A quantum of 0 stands for the count divided by the workers, rounded up: 100 items on 8
    // workers give 13.
    const int quantum = c.quantum > 0 ? c.quantum : (c.count + c.workers - 1) / c.workers;
    for (const auto& ch : log.chunks) {
      EXPECT_GE(ch.worker, 0);
      EXPECT_LT(ch.worker, c.workers);
      if (c.inline_on_caller) {
        EXPECT_EQ(ch.thread, std::this_thread::get_id());
        EXPECT_EQ(ch.worker, 0);
        EXPECT_EQ(ch.count, c.count);
      } else {
        EXPECT_NE(ch.thread, std::this_thread::get_id());  // the caller only waits
        EXPECT_LE(ch.count, quantum);
      }
    }
    if (!c.inline_on_caller && c.count > 0) {
      // The chunk count is rounded up as well: 1000 items in sevens make 143 chunks, the last with
      // 6 items.
      EXPECT_EQ(log.chunks.size(), size_t((c.count + quantum - 1) / quantum));
    }
  }
}

TEST(ParallelPool, DefaultQuantumGivesOneChunkPerWorker) {
  ParallelTaskPool pool(8);
  ChunkLog log(100);
  FnTask task([&](int f, int n, int w) { log.Add(f, n, w); });
  pool.Run(task, 0, 100, 0);
  std::vector<int> sizes;
  for (const auto& ch : log.chunks) sizes.push_back(ch.count);
  // Chunks are logged in the order they end, which varies, so the sizes are sorted. Seven chunks
  // of 13 make 91 and leave 9 for the last.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{9, 13, 13, 13, 13, 13, 13, 13}));
}

// Shares are fixed contiguous ranges, numbered in order and each run whole on
// one thread, whatever pool runs them (none, one worker, many).
TEST(ParallelPool, SharesCoverFixedRangesWhateverRunsThem) {
  struct Case {
    int first, count, shares;
    std::vector<int> begins;  // share i covers begins[i] .. begins[i + 1] - 1
  } cases[] = {
      {0, 10, 3, {0, 3, 6, 10}}, {5, 7, 7, {5, 6, 7, 8, 9, 10, 11, 12}},
      {0, 3, 8, {0, 1, 2, 3}},  // no more shares than items
      {2, 9, 0, {2, 11}},       // at least one
  };
  ParallelTaskPool one(1), many(6);
  for (const Case& k : cases)
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &one, &many}) {
      SCOPED_TRACE(testing::Message() << k.first << "+" << k.count << "/" << k.shares << " on "
                                      << (pool ? pool->Workers() : 0));
      std::mutex m;
      // One slot for each expected share, with -1 for not run yet. A share number out of range or
      // a second run of the same share is counted as extra instead of overwriting the slot.
      std::vector<std::pair<int, int>> got(k.begins.size() - 1, {-1, -1});
      std::atomic<int> extra{0};
      struct Log final : ShareTask {
        std::function<void(int, int, int)> fn;
        void RunShare(int share, int first, int count, int) override { fn(share, first, count); }
      } task;
      task.fn = [&](int share, int first, int count) {
        std::lock_guard<std::mutex> g(m);
        if (share < 0 || share >= static_cast<int>(got.size()) || got[share].first != -1)
          extra.fetch_add(1);
        else
          got[share] = {first, count};
      };
      RunShares(pool, task, k.first, k.count, k.shares);
      EXPECT_EQ(extra.load(), 0);
      for (size_t i = 0; i < got.size(); ++i) {
        // The bounds match i * count / shares rounded down: 10 items in 3 shares start at 0, 3 and
        // 6, so the last share gets 4.
        EXPECT_EQ(got[i].first, k.begins[i]) << i;
        EXPECT_EQ(got[i].second, k.begins[i + 1] - k.begins[i]) << i;
      }
    }
}

TEST(ParallelPool, ConcurrentChunksNeverShareAWorkerNumber) {
  constexpr int kWorkers = 4;
  ParallelTaskPool pool(kWorkers);
  NumberClaims claims(kWorkers);
  // The claim is held across some yields, so two threads that were given the same number would
  // meet inside it.
  auto body = [&](int, int, int w) {
    int prev;
    claims.Enter(w, ThreadTag(), &prev);
    Spin(20);
    claims.Leave(w, prev);
  };
  FnTask big(body);
  FnTask small(body);
  // Nested jobs from inside chunks of the big job, sharing the same scratch.
  FnTask nesting([&](int f, int n, int w) {
    int prev;
    claims.Enter(w, ThreadTag(), &prev);
    // The outer claim is still held during both nested jobs: one large enough for the workers, and
    // one of a single item below its quantum of 8. Neither may bring another thread in under this
    // number.
    pool.Run(small, 0, 3, 0);
    pool.Run(small, 0, 1, 8);
    claims.Leave(w, prev);
    body(f, n, w);
  });
  std::atomic<bool> stop{false};
  // Other threads: full jobs and jobs small enough to run inline on the caller.
  auto other = [&](int quantum) {
    while (!stop.load()) pool.Run(small, 0, 2, quantum);
  };
  // Two items with quantum 4 run inline on this thread, and with quantum 1 on the workers. Both
  // compete with the main thread's jobs for the same four numbers.
  std::thread t1(other, 4);
  std::thread t2(other, 1);
  for (int round = 0; round < 30; ++round) {
    pool.Run(big, 0, 64, 1);
    pool.Run(nesting, 0, 16, 2);
  }
  // Both threads loop until this is set, so it must come before the joins.
  stop.store(true);
  t1.join();
  t2.join();
  EXPECT_EQ(claims.clashes(), 0);
  EXPECT_EQ(claims.bad(), 0);
}

// Jobs posted back to back (idle workers still looking for the next one) and
// after pauses long enough for them to sleep, from several callers at once:
// every job ends with each item run once, so no wake-up is lost either way.
TEST(ParallelPool, JobsBackToBackAndAfterIdlePausesAllEnd) {
  ParallelTaskPool pool(6);
  constexpr int kCallers = 3, kJobs = 150, kItems = 37;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&, c] {
      for (int j = 0; j < kJobs; ++j) {
        // The counters and the task live for one round only, so Run must not return while a worker
        // can still touch them.
        std::vector<std::atomic<int>> hits(kItems);
        FnTask task([&](int f, int n, int) {
          for (int i = f; i < f + n; ++i) hits[i].fetch_add(1);
        });
        // The quantum moves between 1 and 5 and differs between callers, so the number of chunks
        // changes from job to job.
        pool.Run(task, 0, kItems, 1 + (j + c) % 5);
        for (auto& h : hits)
          if (h.load() != 1) wrong.fetch_add(1);
        // Every seventh job of a caller waits past the workers' spin before the next.
        if ((j + c) % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ParallelPool, NestedUseRunsInlineWithoutDeadlock) {
  ParallelTaskPool pool(4);
  std::vector<std::atomic<int>> inner_hits(8 * 50);
  std::atomic<int> mismatches{0};
  FnTask outer([&](int f, int n, int w) {
    for (int i = f; i < f + n; ++i) {
      const auto me = std::this_thread::get_id();
      EXPECT_TRUE(pool.Active());
      FnTask inner([&](int f2, int n2, int w2) {
        // A nested job must stay on the same thread and keep the outer worker number, so that
        // per-worker data of the outer chunk remains valid.
        if (w2 != w || std::this_thread::get_id() != me) mismatches.fetch_add(1);
        // Each outer item owns 50 counters: outer item 3 with inner item 7 counts at 157. A job
        // run twice or mixed up with another leaves a counter other than 1.
        for (int j = f2; j < f2 + n2; ++j) inner_hits[i * 50 + j].fetch_add(1);
      });
      pool.Run(inner, 0, 50, 5);
    }
  });
  pool.Run(outer, 0, 8, 1);
  for (auto& h : inner_hits) EXPECT_EQ(h.load(), 1);
  EXPECT_EQ(mismatches.load(), 0);

  // A job run inline on the caller (count below the quantum) may use the pool too.
  std::atomic<int> nested_items{0};
  FnTask outer_inline([&](int, int, int w) {
    EXPECT_EQ(w, 0);
    FnTask inner([&](int, int n2, int w2) {
      EXPECT_EQ(w2, 0);
      // Chunk sizes are added up, since the nested job may be cut into any number of chunks as
      // long as they make 100.
      nested_items.fetch_add(n2);
    });
    pool.Run(inner, 0, 100, 0);
  });
  pool.Run(outer_inline, 0, 1, 4);
  EXPECT_EQ(nested_items.load(), 100);
}

TEST(ParallelPool, NegativeCountIsAnInternalError) {
  ParallelTaskPool pool(2);
  FnTask task([](int, int, int) { ADD_FAILURE() << "must not run"; });
  // The check must fire before any chunk starts. RunParallel has to make it too, whether or not a
  // process-wide pool exists.
  EXPECT_ZV_ASSERT(pool.Run(task, 0, -1, 0), "nquant >= 0");
  EXPECT_ZV_ASSERT(RunParallel(task, 0, -5, 4), "nquant >= 0");
}

// Keeps the text of each report and answers Continue, so the failing thread goes on. Reports can
// come from worker threads, hence the lock, and Texts returns a copy taken under it.
class RecordingHook final : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override {
    std::lock_guard<std::mutex> g(mutex);
    texts.push_back(text);
    return CrashAnswer::Continue;
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> g(mutex);
    return texts;
  }
  std::mutex mutex;
  std::vector<std::string> texts;
};

TEST(ParallelPool, ExceptionInAChunkIsReportedAndTheJobStillEnds) {
  RecordingHook hook;
  CrashHook* prev = SetCrashHook(&hook);
  ParallelTaskPool pool(3);
  std::vector<std::atomic<int>> hits(20);
  FnTask task([&](int f, int, int) {
    // A quantum of 1 makes each chunk a single item, so f is the item itself. Item 7 throws before
    // it counts and ends at 0, while the others must still reach 1.
    if (f == 7) throw std::runtime_error("bad item 7");
    hits[f].fetch_add(1);
  });
  pool.Run(task, 0, 20, 1);
  // The hook is a local object, so it is taken out only after Run has returned and no chunk can
  // report to it.
  SetCrashHook(prev);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(hits[i].load(), i == 7 ? 0 : 1);
  auto texts = hook.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("bad item 7"), std::string::npos) << texts[0];
  // The pool still works.
  std::atomic<int> n{0};
  FnTask count([&](int, int c, int) { n.fetch_add(c); });
  pool.Run(count, 0, 50, 3);
  EXPECT_EQ(n.load(), 50);
}

class CountingFactory final : public ThreadFactory {
 public:
  std::unique_ptr<ThreadHandle> Create(void (*entry)(void*), void* arg) override {
    created.fetch_add(1);
    return inner.Create(entry, arg);
  }
  // Bound when the object is built, so a factory must be created before it is installed; otherwise
  // it would forward to itself without end.
  ThreadFactory& inner = CurrentThreadFactory();
  std::atomic<int> created{0};
};

TEST(ParallelPool, WorkersComeFromTheThreadFactory) {
  CountingFactory given;
  { ParallelTaskPool pool(3, &given); }
  EXPECT_EQ(given.created.load(), 3);

  CountingFactory installed;
  ThreadFactory* prev = SetThreadFactory(&installed);
  {
    ParallelTaskPool pool(2);
    QueueTaskPool queue(0, 3);
  }
  // SetThreadFactory returns the factory it replaces, which shows that ours was still in place.
  // The pools brought 2 + 3 = 5 threads.
  EXPECT_EQ(SetThreadFactory(prev), &installed);
  EXPECT_EQ(installed.created.load(), 5);

  // An exception leaving a thread started through the factory is reported.
  RecordingHook hook;
  CrashHook* prev_hook = SetCrashHook(&hook);
  // The Join must come before the old hook returns, or the thread could fail after the recording
  // hook is gone.
  StartThread([] { throw std::runtime_error("thread failed"); })->Join();
  SetCrashHook(prev_hook);
  auto texts = hook.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("thread failed"), std::string::npos);
}

// Declared before the test that starts the process-wide pool.
TEST(ParallelPool, WithoutAPoolJobsRunOnTheCaller) {
  if (ParallelPool()) GTEST_SKIP() << "the process-wide pool was started earlier in this run";
  // Asking for no workers gives no pool and leaves the process without one, so the rest still
  // tests the fallback.
  EXPECT_EQ(ParallelTaskPool::Start(0), nullptr);
  EXPECT_EQ(ParallelPool(), nullptr);
  EXPECT_EQ(ParallelWorkerCount(), 0);
  ChunkLog log(30);
  FnTask task([&](int f, int n, int w) {
    log.Add(f, n, w);
    // Nested use runs inline as well.
    FnTask inner([&](int, int, int w2) { EXPECT_EQ(w2, 0); });
    RunParallel(inner, 0, 10, 0);
  });
  RunParallel(task, 0, 30, 4);
  // Without a pool the quantum of 4 does not cut the job: all 30 items arrive as one chunk.
  ASSERT_EQ(log.chunks.size(), 1u);
  EXPECT_EQ(log.chunks[0].thread, std::this_thread::get_id());
  EXPECT_EQ(log.chunks[0].worker, 0);
  for (auto& h : log.hits) EXPECT_EQ(h.load(), 1);
}

TEST(ParallelPool, ProcessWidePoolStartsOnceAndRunsJobs) {
  ParallelTaskPool* pool = ParallelTaskPool::Start(4);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(ParallelPool(), pool);
  // A second start returns the running pool and ignores the new worker count.
  EXPECT_EQ(ParallelTaskPool::Start(8), pool);
  // The number asked for is capped by the processors: on a machine with two, asking for 4 gives 2
  // workers.
  EXPECT_EQ(ParallelWorkerCount(), std::min(4, ProcessorCount()));
  EXPECT_EQ(pool->Workers(), ParallelWorkerCount());
  ChunkLog log(1000);
  FnTask task([&](int f, int n, int w) {
    log.Add(f, n, w);
    FnTask inner([&](int, int, int w2) { EXPECT_EQ(w2, w); });
    RunParallel(inner, 0, 10, 1);
  });
  RunParallel(task, 0, 1000, 16);
  for (auto& h : log.hits) EXPECT_EQ(h.load(), 1);
  for (const auto& ch : log.chunks) EXPECT_LT(ch.worker, ParallelWorkerCount());
}

// Workers of a private pool that use RunParallel from their chunks run those
// jobs at the same time, with or without the process-wide pool: each nested
// job waits until another one has started too.
TEST(ParallelPool, NestedJobsOfAPrivatePoolRunConcurrently) {
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 without the process-wide pool (when this process has none yet).
    if (pass == 0 && ParallelPool()) continue;
    if (pass == 1 && !ParallelTaskPool::Start(4)) GTEST_SKIP() << "no processors for the process-wide pool";
    ParallelTaskPool pool(8);
    std::mutex m;
    std::condition_variable cv;
    int inside = 0, most = 0;
    std::atomic<int> badWorker{0};
    // All waits share one deadline, so if the jobs ran one after another the test would fail after
    // about ten seconds instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    FnTask outer([&](int, int, int) {
      FnTask inner([&](int, int, int w) {
        // Without a process-wide pool the count is 0 but jobs still use worker number 0, so the
        // limit is at least 1.
        if (w < 0 || w >= std::max(1, ParallelWorkerCount())) badWorker.fetch_add(1);
        std::unique_lock<std::mutex> lk(m);
        // most never goes down, so once two jobs have met, later ones pass the wait at once.
        most = std::max(most, ++inside);
        cv.notify_all();
        cv.wait_until(lk, deadline, [&] { return most >= 2; });
        --inside;
      });
      RunParallel(inner, 0, 64, 8);
    });
    pool.Run(outer, 0, 8, 1);
    EXPECT_GE(most, 2) << (pass ? "with" : "without") << " the process-wide pool";
    EXPECT_EQ(badWorker.load(), 0);
  }
}

// ---- task queue -----------------------------------------------------------------

class FnQueueTask final : public QueueTask {
 public:
  FnQueueTask(std::function<void(int)> fn, std::atomic<int>* deleted = nullptr, bool keep = false)
      : fn_(std::move(fn)), deleted_(deleted), keep_(keep) {}
  ~FnQueueTask() override {
    if (deleted_) deleted_->fetch_add(1);
  }
  void Run(int worker) override { fn_(worker); }
  bool Keep() override { return keep_; }

 private:
  std::function<void(int)> fn_;
  std::atomic<int>* deleted_;
  bool keep_;
};

// A gate that tasks wait on until it is opened.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> g(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> g(m_);
    return open_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(QueuePool, RunsTasksInOrderAndDeletesThemUnlessKept) {
  std::atomic<int> deleted{0};
  std::vector<int> order;  // one worker: only it appends
  // This task lives on the stack and is kept, so the pool must not delete it. It is declared
  // outside the block and so outlives the pool.
  FnQueueTask kept([&](int) { order.push_back(-1); }, &deleted, true);
  {
    QueueTaskPool pool(0, 1);
    for (int i = 0; i < 100; ++i) {
      pool.Push(new FnQueueTask(
          [&order, i](int w) {
            EXPECT_EQ(w, 0);
            order.push_back(i);
          },
          &deleted));
      if (i == 50) pool.Push(&kept);
    }
    pool.WaitIdle();
    // 101 tasks ran and 100 were deleted, the kept one being left out. WaitIdle therefore has to
    // cover the deletion as well as the run.
    EXPECT_EQ(deleted.load(), 100);
  }
  std::vector<int> want;
  for (int i = 0; i < 100; ++i) {
    want.push_back(i);
    if (i == 50) want.push_back(-1);
  }
  EXPECT_EQ(order, want);
}

TEST(QueuePool, BoundedPushBlocksUntilATaskLeavesTheQueue) {
  QueueTaskPool pool(2, 1);
  Gate gate;
  std::atomic<int> ran{0};
  // Holds the only worker until the gate opens, so nothing leaves the queue in the meantime.
  pool.Push(new FnQueueTask([&](int) {
    gate.Wait();
    ran.fetch_add(1);
  }));
  // The worker may not have taken the first task yet; once it has, two fit.
  std::atomic<bool> pushed_early{false}, done{false};
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) pool.Push(new FnQueueTask([&](int) { ran.fetch_add(1); }));
    // Four tasks with the first one blocked and room for two: the last push could
    // only return after the gate opened.
    pushed_early.store(!gate.IsOpen());
    done.store(true);
  });
  Spin(200);
  // At best the worker has taken the first task and two of the producer's three fit, so the third
  // push is still waiting, however the threads were scheduled.
  EXPECT_FALSE(done.load());
  gate.Open();
  producer.join();
  EXPECT_FALSE(pushed_early.load());
  pool.WaitIdle();
  EXPECT_EQ(ran.load(), 4);
}

TEST(QueuePool, ShutdownRunsQueuedTasksFirst) {
  std::atomic<int> ran{0}, deleted{0};
  Gate gate;
  auto* pool = new QueueTaskPool(0, 2);
  // Two gated tasks occupy both workers, so the 200 behind them cannot run before the gate opens
  // just ahead of Shutdown.
  pool->Push(new FnQueueTask([&](int) { gate.Wait(); }, &deleted));
  pool->Push(new FnQueueTask([&](int) { gate.Wait(); }, &deleted));
  for (int i = 0; i < 200; ++i) pool->Push(new FnQueueTask([&](int) { ran.fetch_add(1); }, &deleted));
  gate.Open();
  pool->Shutdown();
  EXPECT_EQ(ran.load(), 200);
  // The 200 counting tasks and the two gated ones. Shutdown must not return before the last of
  // them is deleted.
  EXPECT_EQ(deleted.load(), 202);
  pool->Shutdown();  // a second call does nothing
  pool->WaitIdle();  // idle: returns at once
  delete pool;
}

TEST(QueuePool, WaitIdleReturnsAfterTheLastTaskEnds) {
  QueueTaskPool pool(0, 3);
  pool.WaitIdle();  // empty and idle: returns at once
  std::atomic<int> ran{0};
  std::atomic<int> bad_worker{0};
  for (int i = 0; i < 60; ++i)
    pool.Push(new FnQueueTask([&](int w) {
      if (w < 0 || w >= 3) bad_worker.fetch_add(1);
      Spin(10);
      ran.fetch_add(1);
    }));
  pool.WaitIdle();
  EXPECT_EQ(ran.load(), 60);
  EXPECT_EQ(bad_worker.load(), 0);
  // Several waiters at once.
  Gate gate;
  pool.Push(new FnQueueTask([&](int) {
    gate.Wait();
    ran.fetch_add(1);
  }));
  std::vector<std::thread> waiters;
  std::atomic<int> woke{0};
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      pool.WaitIdle();
      // Sixty tasks ran before and the gated one makes 61, so a waiter released too early would
      // see 60. A waiter that starts after the gate opened must see 61 too.
      if (ran.load() == 61) woke.fetch_add(1);
    });
  gate.Open();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 3);
}

TEST(QueuePool, FailuresAreReportedAndTheQueueGoesOn) {
  RecordingHook hook;
  CrashHook* prev = SetCrashHook(&hook);
  std::atomic<int> ran{0}, deleted{0};
  {
    QueueTaskPool pool(0, 1);
    // The throwing task must still be deleted, and the single worker must survive it, as no other
    // thread could run the next task.
    pool.Push(new FnQueueTask([](int) { throw std::runtime_error("task broke"); }, &deleted));
    pool.Push(new FnQueueTask([&](int) { ran.fetch_add(1); }, &deleted));
    pool.WaitIdle();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(deleted.load(), 2);
    pool.Shutdown();
  }
  SetCrashHook(prev);
  auto texts = hook.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("task broke"), std::string::npos);

  // Pushing after shutdown is an internal error; the task still runs, on the caller.
  QueueTaskPool pool(0, 2);
  pool.Shutdown();
  EXPECT_ZV_ASSERT(pool.Push(new FnQueueTask([&](int) { ran.fetch_add(1); }, &deleted)), "after Shutdown");
  // One run came from the first pool and one from the refused push. That task was deleted as well,
  // which makes the third deletion.
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(deleted.load(), 3);
  EXPECT_ZV_ASSERT(pool.Push(nullptr), "task != nullptr");
}

}  // namespace
