/*
 * Times two parallel ways of subtracting the products of paired Jacobian blocks, jac1 transposed
 * times jac2, from a square output matrix. RunBunSim validates the arguments, builds one
 * SimProblem, runs seven trials on it and formats the timings in milliseconds. Mode 0 lets each
 * worker accumulate into its own full-size copy and then adds the copies into the output; a
 * positive mode is the side of the output blocks, which are computed in place without copies.
 * Trials share the problem's buffers, so each one resets them before its clock starts.
 */
#include "bundle/bunsimul.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "foundation/parallel.h"
#include "foundation/rrand48.h"
#include "numeric/vecops.h"

namespace {

constexpr int64_t kCombineChunk = 512;

// The floor of 1 guarantees at least one copy in mode 0 and a nonzero divisor in the grain
// computations.
int32_t SimWorkers() { return std::max(1, ParallelWorkerCount()); }

class SimulStepCoreTask : public ParallelTask {
 public:
  explicit SimulStepCoreTask(SimProblem& sp) : sp_(sp) {}
  void Run(int first, int count, int worker) override {
    ThreadScratch& c = sp_.copies[worker];
    // The first range a worker takes in a trial clears its copy, so idle workers cost nothing here
    // or in the combine. No lock is needed because a worker touches only its own copy and flag.
    if (!sp_.used[worker]) {
      AvxZeroStreamD(c.data, c.count);
      sp_.used[worker] = 1;
    }
    for (int i = first; i < first + count; ++i)
      SubMulAtBLowerBlocked(c.View(), StridedBlock(sp_.jac1[i]), StridedBlock(sp_.jac2[i]));
  }

 private:
  SimProblem& sp_;
};

// Chunks cover disjoint ranges of the output, so workers can add into it concurrently. All steps
// must have finished first, since this reads every worker's flag and copy.
class SimulCombineTask : public ParallelTask {
 public:
  explicit SimulCombineTask(SimProblem& sp) : sp_(sp) {}
  void Run(int first, int count, int) override {
    const int64_t total = sp_.out.count;
    for (int64_t k = first; k < int64_t{first} + count; ++k) {
      const int64_t at = k * kCombineChunk, len = std::min(kCombineChunk, total - at);
      for (int32_t w = 0; w < sp_.workers; ++w)
        if (sp_.used[w]) AvxAddD(sp_.out.data + at, sp_.copies[w].data + at, len);
    }
  }

 private:
  SimProblem& sp_;
};

class DSimulTask : public ParallelTask {
 public:
  // Lists the block pairs on and below the diagonal. With dim 30 and block 8, nb_ is 4 and there
  // are 10 items. block must be positive, and the sum is widened so that a large block cannot
  // overflow it.
  DSimulTask(SimProblem& sp, int32_t block) : sp_(sp), size_(block) {
    nb_ = static_cast<int32_t>((int64_t{sp.dim} + block - 1) / block);
    for (int32_t i = 0; i < nb_; ++i)
      for (int32_t j = 0; j <= i; ++j) items_.push_back({i, j});
  }
  int Items() const { return static_cast<int>(items_.size()); }
  void Run(int first, int count, int) override {
    const int64_t D = sp_.dim;
    for (int k = first; k < first + count; ++k) {
      const int64_t r0 = int64_t{items_[k].first} * size_, c0 = int64_t{items_[k].second} * size_;
      // Blocks at the far edge are clipped: for dim 30 and size 8 the last one starts at 24 and is
      // 6 wide.
      const int64_t nr = std::min<int64_t>(size_, D - r0), nc = std::min<int64_t>(size_, D - c0);
      const StridedBlock C(sp_.out.data + r0 * D + c0, nr, nc, D);
      // One item applies every matrix pair to its block, so no two items write the same output
      // element.
      for (int32_t m = 0; m < sp_.nBuilt; ++m) {
        const StridedBlock A(sp_.jac1[m].data + r0, sp_.rows, nr, D);
        const StridedBlock B(sp_.jac2[m].data + c0, sp_.rows, nc, D);
        if (r0 == c0) {
          SubMulAtBLowerStrided(C, A, B);
        } else {
          SubMulAtBStrided(C, A, B);
        }
      }
    }
  }

 private:
  SimProblem& sp_;
  int32_t size_;
  int32_t nb_;
  std::vector<std::pair<int32_t, int32_t>> items_;
};

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

std::string CheckBunSimArgs(int64_t m, int64_t p, int64_t r, int64_t mode) {
  constexpr int64_t kMax = INT32_MAX;
  if (m < 0 || p < 0 || r < 0 || mode < 0) return "BunSim: counts and block size must not be negative";
  // These limits come before any multiplication, so 3 * p fits in 32 bits and the later 64-bit
  // products cannot overflow.
  if (m > kMax || p > kMax / 3 || r > kMax || mode > kMax) return "BunSim: a count is too large";
  const int64_t d = 3 * p;
  // Dividing instead of multiplying bounds r * d to 7 below the int32 maximum, which the
  // constructor's int32 element count relies on.
  if (r > 0 && d > 0 && r > (kMax - 7) / d) return "BunSim: a Jacobian is too large";
  // Doubles: output, per-worker copies in mode 0, both Jacobian sets.
  const long double dd = static_cast<long double>(d) * d;
  // With d 300, 8 workers and mode 0, the first term is 90000 * 9 = 810000 doubles.
  const long double doubles = dd * (1 + (mode == 0 ? SimWorkers() : 0)) + 2.0L * m * (static_cast<long double>(r) * d + 8);
  const long double bytes = doubles * 8;
  const long double phys = static_cast<long double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  if (phys > 0 && bytes > phys / 2) {
    char t[160];
    std::snprintf(t, sizeof t, "BunSim: the run needs %.1Lf MB, more than half of the memory (%.1Lf MB)",
                  bytes / 1048576, phys / 2 / 1048576);
    return t;
  }
  // Chunk and block numbers are passed to RunParallel as int, hence this limit and the next.
  if (CeilDiv(d * d, kCombineChunk) >= (int64_t{1} << 31)) return "BunSim: too many combine chunks";
  if (mode > 0) {
    const int64_t nb = CeilDiv(d, mode);
    if (nb * (nb + 1) / 2 + 2 > kMax) return "BunSim: too many output blocks";
  }
  return std::string();
}

SimProblem::SimProblem(int32_t m, int32_t p, int32_t r, int32_t md)
    : nMat(m), nBuilt(0), nPts(p), rows(r), dim(3 * p), mode(md), workers(SimWorkers()) {
  // The fixed seed gives equal arguments the same input data in every run.
  RRand48 rng(592745010);
  const double scale = 1.0 / 2147483648.0;
  jac1.resize(static_cast<size_t>(m));
  jac2.resize(static_cast<size_t>(m));
  const int32_t n = r * dim;
  for (int32_t i = 0; i < m; ++i) {
    jac1[i].Bind(arena.Alloc(n), r, dim);
    jac2[i].Bind(arena.Alloc(n), r, dim);
    for (int32_t k = 0; k < n; ++k) jac1[i].data[k] = rng.Next() * scale;
    std::copy(jac1[i].data, jac1[i].data + n, jac2[i].data);
    ++nBuilt;
  }
  if (mode == 0) {
    copies.reset(new ThreadScratch[static_cast<size_t>(workers)]);
    for (int32_t w = 0; w < workers; ++w) copies[w].Size(dim, dim);
    used.assign(static_cast<size_t>(workers), 0);
  }
  out.Size(dim, dim);
}

SimProblem::~SimProblem() {
  // The Jacobian views are bound to arena memory, so they go before the arena is released.
  jac1.clear();
  jac2.clear();
  copies.reset();
  out.Release();
  arena.Release();
}

double RunSimTrial(SimProblem& sp) {
  AvxZeroD(sp.out.data, sp.out.count);
  std::fill(sp.used.begin(), sp.used.end(), 0);
  using Clock = std::chrono::steady_clock;
  Clock::time_point t0;
  if (sp.mode != 0) {
    // The item list is built before the clock starts, whereas clearing the worker copies in mode 0
    // is part of the measured time.
    DSimulTask task(sp, sp.mode);
    const int items = task.Items();
    t0 = Clock::now();
    // Aims at about 16 ranges per worker: 1000 items on 8 workers give ceil(1000 / 128) = 8.
    RunParallel(task, 0, items, static_cast<int>(std::max<int64_t>(1, CeilDiv(items, 16 * sp.workers))));
  } else {
    t0 = Clock::now();
    SimulStepCoreTask step(sp);
    RunParallel(step, 0, sp.nBuilt, static_cast<int>(std::max<int64_t>(1, CeilDiv(sp.nBuilt, 4 * sp.workers))));
    SimulCombineTask combine(sp);
    RunParallel(combine, 0, static_cast<int>(CeilDiv(sp.out.count, kCombineChunk)), 0);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Returns the shortest time in seconds; sp.times keeps the order in which the trials ran.
double TimeSimProblem(SimProblem& sp) {
  for (int t = 0; t < 7; ++t) sp.times.push_back(RunSimTrial(sp));
  std::vector<double> sorted = sp.times;
  std::sort(sorted.begin(), sorted.end());
  return sorted.front();
}

// On bad arguments, returns false with the message in out before anything large is allocated.
bool RunBunSim(int64_t m, int64_t p, int64_t r, int64_t mode, std::string& out) {
  out = CheckBunSimArgs(m, p, r, mode);
  if (!out.empty()) return false;
  SimProblem sp(static_cast<int32_t>(m), static_cast<int32_t>(p), static_cast<int32_t>(r), static_cast<int32_t>(mode));
  const double best = TimeSimProblem(sp);
  char text[256];
  std::snprintf(text, sizeof text, "%.2lf Args(%d,%d,%d,%d): %.2lf %.2lf %.2lf %.2lf %.2lf", best * 1e3, sp.nMat,
                sp.nPts, sp.rows, sp.mode, sp.times[0] * 1e3, sp.times[1] * 1e3, sp.times[2] * 1e3, sp.times[3] * 1e3,
                sp.times[4] * 1e3);
  out = text;
  return true;
}
