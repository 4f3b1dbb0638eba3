// The pre-alignment search over its 1320 standard starts (one fully locked
// point and single locked coordinates: no closed-form start) on 1 and on 16
// pool workers, runs alternating, the same clock; min and median of the time
// ratio; then the plane trials of the automatic placement the same way. Load on the machine falsifies the figure: run it on an idle one.
#include <algorithm>
#include <chrono>
#include <cstdio>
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

double RunOnce(ParallelTaskPool* pool) {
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
  const auto t0 = std::chrono::steady_clock::now();
  c.PreAlign(0);
  const auto t1 = std::chrono::steady_clock::now();
  c.UsePool(nullptr);
  return std::chrono::duration<double>(t1 - t0).count();
}

// The plane trials of 300 points (K(K-2) = 89400 trials).
double RunTrials(ParallelTaskPool* pool) {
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
  const auto t0 = std::chrono::steady_clock::now();
  RunPlaneTrials(s, pool);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Five alternating runs on 1 and 16 workers: times and the min and median of
// their ratio.
void Compare(const char* what, double (*run)(ParallelTaskPool*), ParallelTaskPool& one, ParallelTaskPool& many) {
  std::vector<double> t1, t16, ratio;
  for (int r = 0; r < 5; ++r) {
    t1.push_back(run(&one));
    t16.push_back(run(&many));
    ratio.push_back(t1.back() / t16.back());
  }
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%s: 1 worker min %.3f s median %.3f s; 16 workers min %.3f s median %.3f s\n", what,
              *std::min_element(t1.begin(), t1.end()), med(t1), *std::min_element(t16.begin(), t16.end()), med(t16));
  std::printf("speed-up 16 vs 1: min %.2fx median %.2fx (goal 12x)\n", *std::min_element(ratio.begin(), ratio.end()),
              med(ratio));
}

}  // namespace

// Argument: prealign or trials runs only that part.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  ParallelTaskPool one(1), many(16);
  if (only != "trials") Compare("pre-alignment, 1320 starts", RunOnce, one, many);
  if (only != "prealign") Compare("plane trials (300 points)", RunTrials, one, many);
  return 0;
}
