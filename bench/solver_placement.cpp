// The pre-alignment search over its 1320 standard starts (one fully locked
// point and single locked coordinates: no closed-form start) on 1 and on 16
// pool workers, runs alternating, the same clock; min and median of the time
// ratio; then the plane trials of the automatic placement the same way. Load on the machine falsifies the figure: run it on an idle one.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "foundation/parallel.h"
#include "solver/autoplace.h"
#include "bundle/memphase.h"

namespace {

double Cpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Wall-clock and processor seconds of one timed part.
struct Took {
  double wall = 0.0, cpu = 0.0;
};

Took Since(std::chrono::steady_clock::time_point t0, double c0) {
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), Cpu() - c0};
}

Took RunOnce(ParallelTaskPool* pool) {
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
  c.UsePool(pool);
  const double c0 = Cpu();
  const auto t0 = std::chrono::steady_clock::now();
  c.PreAlign(0);
  const Took t = Since(t0, c0);
  c.UsePool(nullptr);
  return t;
}

// The plane trials of 300 points (K(K-2) = 89400 trials).
Took RunTrials(ParallelTaskPool* pool) {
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
    const Took a = run(&one), b = run(&many);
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

}  // namespace

// Arguments: prealign or trials runs only that part; a number sets the rounds
// (5 by default).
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
  if (only != "trials") Compare("pre-alignment, 1320 starts", RunOnce, one, many, rounds);
  if (only != "prealign") Compare("plane trials (300 points)", RunTrials, one, many, rounds);
  return 0;
}
