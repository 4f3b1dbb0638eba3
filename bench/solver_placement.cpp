// The pre-alignment search over its 1320 standard starts (one fully locked
// point and single locked coordinates: no closed-form start) on 1 and on 16
// pool workers, runs alternating, the same clock; min and median of the time
// ratio; then the plane trials of the automatic placement the same way. Load on the machine falsifies the figure: run it on an idle one.
// "items" compares the processor time of the items alone on 16 workers and on
// 1 with that of a fixed arithmetic loop on 16 threads at once and on 1, which
// tells slower items from a slower machine. "timeline" shows when each of
// the 16 workers starts and ends within one search and one trials run.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/prealign.h"
#include "foundation/parallel.h"
#include "solver/autoplace.h"
#include "bundle/memphase.h"

namespace {

double Cpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The program has one pool: before each timed run the workers of the pool
// used before it, which look for a next job for a while, fall asleep.
void FallAsleep() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// Wall-clock and processor seconds of one timed part.
struct Took {
  double wall = 0.0, cpu = 0.0;
};

Took Since(std::chrono::steady_clock::time_point t0, double c0) {
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), Cpu() - c0};
}

// The bench's seeded solve: five trackers with single locked coordinates and
// one fully locked point.
GenScene PreAlignScene() {
  GenOptions g;
  g.frames = 12;
  g.trackers = 40;
  g.gapRate = 0.0;
  GenScene s = MakeScene(21, g);
  Crank& c = *s.crank;
  c.constrain = c.constrainAsked = 1;
  CrankObj& o = *c.obj[0];
  const int32_t bits[] = {7, 4, 4, 1, 2};
  for (int i = 0; i < 5; ++i) {
    o.trks[i]->trkLockAsked = static_cast<uint8_t>(bits[i]);
    o.trks[i]->seedPos = o.trks[i]->trkPos + Vector(0.5, -0.25, 1.0);
  }
  return s;
}

Took RunOnce(ParallelTaskPool* pool) {
  GenScene s = PreAlignScene();
  Crank& c = *s.crank;
  c.UsePool(pool);
  const double c0 = Cpu();
  const auto t0 = std::chrono::steady_clock::now();
  c.PreAlign(0);
  const Took t = Since(t0, c0);
  c.UsePool(nullptr);
  return t;
}

// The plane trials' points: 300, two thirds of them near the plane z = 0.
AutoPlaceState TrialState() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> U(-1, 1);
  AutoPlaceState s;
  for (int i = 0; i < 300; ++i) {
    PlacePoint p;
    p.position = Vector(10 * U(rng), 10 * U(rng), i % 3 ? 0.01 * U(rng) : 3 * U(rng));
    p.tracker = i;
    s.points.push_back(p);
  }
  s.pointCount = s.usedCount = 300;
  s.tolerance = 0.05;
  s.penaltyWeight = 0.5;
  SeedAutoPlaceRandom(1);
  DrawPlaneTrials(s);
  return s;
}

// The plane trials of 300 points (K(K-2) = 89400 trials).
Took RunTrials(ParallelTaskPool* pool) {
  AutoPlaceState s = TrialState();
  const double c0 = Cpu();
  const auto t0 = std::chrono::steady_clock::now();
  RunPlaneTrials(s, pool);
  return Since(t0, c0);
}

// Alternating runs on 1 and 16 workers: times and the min and median of
// their ratio; then the processor time on 16 workers over that on 1, the
// overhead of the parallel run (waiting, shared cache lines, allocation),
// which load on the machine disturbs less than the wall-clock ratio.
void Compare(const char* what, Took (*run)(ParallelTaskPool*), ParallelTaskPool& one, ParallelTaskPool& many,
             int rounds) {
  std::vector<double> t1, t16, ratio, cpu;
  for (int r = 0; r < rounds; ++r) {
    FallAsleep();
    const Took a = run(&one);
    FallAsleep();
    const Took b = run(&many);
    t1.push_back(a.wall);
    t16.push_back(b.wall);
    ratio.push_back(a.wall / b.wall);
    cpu.push_back(b.cpu / a.cpu);
  }
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%s: 1 worker min %.3f s median %.3f s; 16 workers min %.3f s median %.3f s\n", what,
              *std::min_element(t1.begin(), t1.end()), med(t1), *std::min_element(t16.begin(), t16.end()), med(t16));
  std::printf("speed-up 16 vs 1: min %.2fx median %.2fx (goal 12x)\n", *std::min_element(ratio.begin(), ratio.end()),
              med(ratio));
  std::printf("processor time 16 vs 1: min %.3fx median %.3fx\n", *std::min_element(cpu.begin(), cpu.end()), med(cpu));
}

double ThreadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct alignas(64) CpuSlot {
  double seconds = 0.0;
};

// Runs a task's chunks timed on the running thread's processor clock.
class TimedTask : public ParallelTask {
 public:
  TimedTask(ParallelTask& t, int workers) : task(t), slots(static_cast<size_t>(workers)) {}
  void Run(int first, int count, int worker) override {
    const double t0 = ThreadCpu();
    task.Run(first, count, worker);
    slots[static_cast<size_t>(worker)].seconds += ThreadCpu() - t0;
  }
  double Sum() const {
    double s = 0.0;
    for (const CpuSlot& c : slots) s += c.seconds;
    return s;
  }
  ParallelTask& task;
  std::vector<CpuSlot> slots;
};

// Processor seconds of the items of the 1320-start search (the pool's own
// work and waiting left out).
// The search of the bench's scene as Crank::PreAlign sets it up: its
// starts, flags and start scale.
struct PreAlignSearch {
  GenScene s = PreAlignScene();
  PreAlignCtx ctx{*s.crank};
  Transform T0;
  std::vector<Vector> cands;
  int32_t flags = 0;
  double startScale = 0.0;
  PreAlignSearch() {
    ctx.Collect(0);
    if (!ctx.ClosedForm(cands, T0)) AddAlignCandidates(cands);
    flags = ctx.missing;
    if (ctx.rotOnly) flags |= ALIGN_NO_SIZE | ALIGN_NO_POSITION;
    if (flags & ALIGN_NO_ROTATION) cands.assign(1, Vector());
    startScale = ctx.scaleGuess;
    if ((flags & ALIGN_NO_SIZE) && !ctx.rotOnly && startScale == 0.0) startScale = 1.0 / ctx.sizeRatio;
  }
  PreAlignTask Task(int workers) const { return PreAlignTask(ctx, cands, T0, startScale, flags, Vector(0, 0, 1), workers); }
  int Count() const { return static_cast<int>(cands.size()); }
  int Quantum(int workers) const { return PreAlignTask::Quantum(Count(), workers); }
};

double PreAlignItems(ParallelTaskPool& pool) {
  PreAlignSearch search;
  PreAlignTask task = search.Task(pool.Workers());
  TimedTask timed(task, pool.Workers());
  pool.Run(timed, 0, search.Count(), search.Quantum(pool.Workers()));
  return timed.Sum();
}

// The same of the plane trials (in chunks like the search's own).
double TrialItems(ParallelTaskPool& pool) {
  AutoPlaceState s = TrialState();
  const int T = static_cast<int>(s.trials.size()), w = pool.Workers();
  PlaneTrialTask task(s, w);
  TimedTask timed(task, w);
  pool.Run(timed, 0, T, PlaneTrialQuantum(T, w));
  return timed.Sum();
}

// A fixed arithmetic loop in registers (dependent square roots and products).
double Arithmetic(int n) {
  double a = 1.0, b = 2.0, c = 3.0, d = 4.0;
  for (int i = 0; i < n; ++i) {
    a = std::sqrt(a * 1.0001 + 0.25), b = std::sqrt(b * 0.9999 + 0.5);
    c = c * 0.999999 + 1e-7 * a, d = d * 1.000001 - 1e-7 * b;
  }
  return a + b + c + d;
}

// A fixed loop of eight independent chains of products and sums, which
// keeps a core's arithmetic units busy (a core shared with another thread
// slows it).
double Throughput(int n) {
  double a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8;
  const double m = 0.9999999, k = 1e-7;
  for (int i = 0; i < n; ++i) {
    a = a * m + k, b = b * m + k, c = c * m + k, d = d * m + k;
    e = e * m + k, f = f * m + k, g = g * m + k, h = h * m + k;
  }
  return a + b + c + d + e + f + g + h;
}

// Processor seconds per thread of a loop alone and with 16 threads at once.
void ArithmeticLoop(double (*loop)(int), int kN, double* one, double* sixteen) {
  volatile double sink = 0.0;
  double t0 = ThreadCpu();
  sink = sink + loop(kN);
  *one = ThreadCpu() - t0;
  std::vector<double> per(16), out(16);
  std::vector<std::thread> th;
  for (size_t k = 0; k < 16; ++k)
    th.emplace_back([&per, &out, k, loop, kN] {
      const double c0 = ThreadCpu();
      out[k] = loop(kN);
      per[k] = ThreadCpu() - c0;
    });
  for (auto& t : th) t.join();
  double sum = 0.0;
  for (size_t k = 0; k < 16; ++k) {
    sum += per[k];
    sink = sink + out[k];
  }
  *sixteen = sum / 16.0;
}

// The items' processor time on 16 workers over that on 1, beside the same
// ratio of a fixed arithmetic loop on 16 threads at once over 1 alone: the
// machine's own loss with every core busy (clock rate, the host).
void Items(ParallelTaskPool& one, ParallelTaskPool& many, int rounds) {
  std::vector<double> pa, pt, ar, at;
  for (int r = 0; r < rounds; ++r) {
    const double a1 = PreAlignItems(one), a16 = PreAlignItems(many);
    const double t1 = TrialItems(one), t16 = TrialItems(many);
    double l1, l16, u1, u16;
    ArithmeticLoop(Arithmetic, 20000000, &l1, &l16);
    ArithmeticLoop(Throughput, 40000000, &u1, &u16);
    pa.push_back(a16 / a1), pt.push_back(t16 / t1), ar.push_back(l16 / l1), at.push_back(u16 / u1);
  }
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto mn = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("items' processor time 16 vs 1 workers: pre-alignment min %.3f median %.3f; plane trials min %.3f median %.3f\n",
              mn(pa), med(pa), mn(pt), med(pt));
  std::printf("arithmetic loops, processor time a thread 16 at once vs 1 alone: dependent min %.3f median %.3f; "
              "eight chains min %.3f median %.3f\n",
              mn(ar), med(ar), mn(at), med(at));
}

// When each worker of 16 starts and ends its chunks in one pre-alignment
// search and one run of the plane trials: the first start, the 16th worker's
// first start, the mean busy time a worker, and the first, median and last
// worker's end, all from when the job was posted.
class StampedTask : public ParallelTask {
 public:
  StampedTask(ParallelTask& t, int workers) : task(t), slots(static_cast<size_t>(workers)) {}
  void Run(int first, int count, int worker) override {
    const auto a = std::chrono::steady_clock::now();
    task.Run(first, count, worker);
    const auto b = std::chrono::steady_clock::now();
    Slot& s = slots[static_cast<size_t>(worker)];
    if (s.first < 0) s.first = Seconds(a);
    s.last = Seconds(b);
    s.busy += std::chrono::duration<double>(b - a).count();
  }
  double Seconds(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration<double>(t - t0).count();
  }
  struct alignas(64) Slot {
    double first = -1, last = 0, busy = 0;
  };
  ParallelTask& task;
  std::chrono::steady_clock::time_point t0;
  std::vector<Slot> slots;
};

void PrintStamps(const char* what, const StampedTask& t, double wall) {
  std::vector<double> starts, ends;
  double busy = 0;
  for (const auto& s : t.slots)
    if (s.first >= 0) starts.push_back(s.first), ends.push_back(s.last), busy += s.busy;
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  const size_t n = starts.size();
  std::printf("%s on 16: %zu workers ran; starts %.0f..%.0f us; busy %.0f us a worker; ends %.0f / %.0f / %.0f us; "
              "return %.0f us\n",
              what, n, 1e6 * starts.front(), 1e6 * starts.back(), 1e6 * busy / double(n), 1e6 * ends.front(),
              1e6 * ends[n / 2], 1e6 * ends.back(), 1e6 * wall);
}

void Timeline(ParallelTaskPool& many, int rounds) {
  for (int r = 0; r < rounds; ++r) {
    {
      PreAlignSearch search;
      PreAlignTask task = search.Task(many.Workers());
      StampedTask st(task, many.Workers());
      FallAsleep();
      st.t0 = std::chrono::steady_clock::now();
      many.Run(st, 0, search.Count(), search.Quantum(many.Workers()));
      PrintStamps("pre-alignment search", st, st.Seconds(std::chrono::steady_clock::now()));
    }
    {
      AutoPlaceState s = TrialState();
      const int T = static_cast<int>(s.trials.size()), w = many.Workers();
      PlaneTrialTask task(s, w);
      StampedTask st(task, w);
      FallAsleep();
      st.t0 = std::chrono::steady_clock::now();
      many.Run(st, 0, T, PlaneTrialQuantum(T, w));
      PrintStamps("plane trials", st, st.Seconds(std::chrono::steady_clock::now()));
    }
  }
}

}  // namespace

// Arguments: prealign or trials runs only that part, items the processor
// time of the items alone, timeline when the 16 workers start and end; a
// number sets the rounds (5 by default).
int main(int argc, char** argv) {
  std::string only;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!a.empty() && std::isdigit(static_cast<unsigned char>(a[0])))
      rounds = std::max(1, std::atoi(a.c_str()));
    else
      only = a;
  }
  ParallelTaskPool one(1), many(16);
  if (only == "timeline") {
    Timeline(many, rounds);
    return 0;
  }
  if (only == "items") {
    Items(one, many, rounds);
    return 0;
  }
  if (only != "trials") Compare("pre-alignment, 1320 starts", RunOnce, one, many, rounds);
  if (only != "prealign") Compare("plane trials (300 points)", RunTrials, one, many, rounds);
  return 0;
}
