// Parallel-for pool: cost per chunk and per job, and scaling from 1 to 16 workers on a
// light and a compute-heavy loop, against starting plain threads for every job.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/parallel.h"

namespace {

// The alignment also rounds the size up to 64 bytes, so neighbouring workers' sums do not share a
// 64-byte cache line and slow each other down.
struct alignas(64) Slot {
  double sum = 0;
};

// Light: a few operations per item, no memory traffic beyond the per-worker slot.
inline double LightItem(int i) {
  const double x = i * 1e-6;
  return x * x + 0.5 * x;
}

// Heavy: a long dependent chain of floating-point work per item.
inline double HeavyItem(int i) {
  // Each square root needs the previous result, so the steps cannot overlap. The value stays
  // bounded, settling near 1.207, so the cost per item is steady.
  double x = 1.0 + i * 1e-9;
  for (int k = 0; k < 200; ++k) x = std::sqrt(x * 1.0001 + 0.25);
  return x;
}

// Sums Item over a range, with one slot per worker. The item function is a template argument, so
// the compiler can inline it into the loop. The slot count must exceed the highest worker number
// passed to Run, as the index is not checked.
template <double (*Item)(int)>
class SumTask final : public ParallelTask {
 public:
  explicit SumTask(int slots) : slots_(slots) {}
  void Run(int first, int count, int worker) override {
    double s = 0;
    for (int i = first; i < first + count; ++i) s += Item(i);
    // The slot is touched once per chunk, after a local sum. It adds rather than assigns because
    // one worker may get several chunks, and the task also lives on across iterations.
    slots_[worker].sum += s;
  }
  std::vector<Slot> slots_;
};

class EmptyTask final : public ParallelTask {
 public:
  void Run(int first, int count, int worker) override { benchmark::DoNotOptimize(first + count + worker); }
};

// Per chunk: many one-item chunks taken from the pool.
void BM_PoolChunkOverhead(benchmark::State& state) {
  ParallelTaskPool pool(static_cast<int>(state.range(0)));
  EmptyTask task;
  const int chunks = 4096;
  for (auto _ : state) pool.Run(task, 0, chunks, 1);
  state.SetItemsProcessed(state.iterations() * chunks);
  // An inverted rate is elapsed seconds per counted chunk: 4096 chunks in 0.4096 ms give 1e-7,
  // which is 100 ns.
  state.counters["ns_per_chunk"] =
      benchmark::Counter(static_cast<double>(state.iterations() * chunks), benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoolChunkOverhead)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime();

// Per job: one chunk per worker, nothing to do.
void BM_PoolJobOverhead(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  ParallelTaskPool pool(workers);
  EmptyTask task;
  for (auto _ : state) pool.Run(task, 0, workers, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolJobOverhead)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime();

// Baseline for BM_PoolJobOverhead: creating and joining the threads happens inside the timed loop,
// so their full start-up cost is counted.
void BM_ThreadsJobOverhead(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back([w] { benchmark::DoNotOptimize(w); });
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadsJobOverhead)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime();

template <double (*Item)(int)>
void PoolLoop(benchmark::State& state, int items) {
  const int workers = static_cast<int>(state.range(0));
  ParallelTaskPool pool(workers);
  // One slot for each of the pool's workers. Pool and task are made once, before timing starts.
  SumTask<Item> task(workers);
  for (auto _ : state) pool.Run(task, 0, items, 0);
  benchmark::DoNotOptimize(task.slots_[0].sum);
  state.SetItemsProcessed(state.iterations() * items);
}

// The same sum as PoolLoop with a fixed split: each thread gets one contiguous range, and no work
// moves between threads if one finishes early.
template <double (*Item)(int)>
void ThreadsLoop(benchmark::State& state, int items) {
  const int workers = static_cast<int>(state.range(0));
  std::vector<Slot> slots(workers);
  for (auto _ : state) {
    std::vector<std::thread> threads;
    // Rounded up so that no item is left over. For 1048576 items and 3 workers, per is 349526; the
    // last range would end at 1048578, and the min below cuts it to 349524 items.
    const int per = (items + workers - 1) / workers;
    for (int w = 0; w < workers; ++w)
      threads.emplace_back([&, w] {
        double s = 0;
        const int end = std::min(items, (w + 1) * per);
        for (int i = w * per; i < end; ++i) s += Item(i);
        slots[w].sum += s;
      });
    for (auto& t : threads) t.join();
  }
  benchmark::DoNotOptimize(slots[0].sum);
  state.SetItemsProcessed(state.iterations() * items);
}

// The item counts offset the cost per item: 1048576 light items against 16384 heavy ones, the
// latter making 3276800 square-root steps per iteration.
constexpr int kLightItems = 1 << 20;
constexpr int kHeavyItems = 1 << 14;

void BM_PoolLight(benchmark::State& s) { PoolLoop<LightItem>(s, kLightItems); }
void BM_ThreadsLight(benchmark::State& s) { ThreadsLoop<LightItem>(s, kLightItems); }
void BM_PoolHeavy(benchmark::State& s) { PoolLoop<HeavyItem>(s, kHeavyItems); }
void BM_ThreadsHeavy(benchmark::State& s) { ThreadsLoop<HeavyItem>(s, kHeavyItems); }
BENCHMARK(BM_PoolLight)->DenseRange(1, 16, 1)->UseRealTime();
BENCHMARK(BM_ThreadsLight)->DenseRange(1, 16, 1)->UseRealTime();
BENCHMARK(BM_PoolHeavy)->DenseRange(1, 16, 1)->UseRealTime();
BENCHMARK(BM_ThreadsHeavy)->DenseRange(1, 16, 1)->UseRealTime();

// A private pool whose chunks run their own RunParallel jobs (as tracking
// tasks do, one per tracker), with no process-wide pool: 1 against 16 workers.
class NestedTask final : public ParallelTask {
 public:
  void Run(int first, int count, int worker) override {
    (void)worker;
    for (int i = first; i < first + count; ++i) {
      // The inner job needs a slot for each worker that may run it. The lower bound of 1 keeps
      // slot 0 in existence for the read below.
      SumTask<HeavyItem> inner(std::max(1, ParallelWorkerCount()));
      // Outer item i covers inner items i * 64 to i * 64 + 63, in chunks of 16, so four chunks per
      // inner job.
      RunParallel(inner, i * 64, 64, 16);
      sum += inner.slots_[0].sum > 0 ? 1 : 0;
    }
  }
  // Atomic because several of the outer pool's workers add to it at the same time.
  std::atomic<int> sum{0};
};

void BM_PrivatePoolNested(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  ParallelTaskPool pool(workers);
  NestedTask task;
  constexpr int kJobs = 512;
  for (auto _ : state) pool.Run(task, 0, kJobs, 1);
  benchmark::DoNotOptimize(task.sum.load());
  // Counted in inner items: 512 jobs of 64 make 32768 per iteration.
  state.SetItemsProcessed(state.iterations() * kJobs * 64);
  state.SetLabel(ParallelPool() ? "with a process-wide pool" : "no process-wide pool");
}
BENCHMARK(BM_PrivatePoolNested)->Arg(1)->Arg(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
