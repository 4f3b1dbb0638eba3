#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundlestep.h"
#include "bundle/crank.h"
#include "bundle/solvekit.h"
#include "foundation/cpufeat.h"
#include "foundation/parallel.h"

namespace {

struct TruthCase {
  const char* name;
  GenOptions opt;
};

std::vector<TruthCase> TruthCases() {
  std::vector<TruthCase> v;
  GenOptions a;
  a.frames = 24;
  a.trackers = 30;
  a.lensFlags = 0x3;  // k1, k2
  a.quadratic = -0.03, a.cubic = 0.01;
  v.push_back({"fixed FOV with k1 and k2 unknown", a});
  GenOptions z = a;
  z.lensMode = FOV_ZOOM;
  v.push_back({"zoom", z});
  GenOptions m = a;
  m.movingObject = true;
  m.objTrackers = 20;
  v.push_back({"moving object", m});
  GenOptions h = a;
  h.hold = true;
  v.push_back({"hold segment", h});
  return v;
}

struct Solved {
  Solved(const GenOptions& opt, uint32_t seed) : scene(MakeScene(seed, opt)) {}
  GenScene scene;
  DistanceGauge gauge;
  std::atomic<int32_t> stop{0};
  Snapshot truth;
  int32_t rc = -1;
};

// Generates the case, keeps the truth, starts off it and optimises.
std::unique_ptr<Solved> SolveCase(const GenOptions& opt, uint32_t seed, ParallelTaskPool* pool,
                                  const std::string& timing = "", bool staged = false) {
  auto s = std::make_unique<Solved>(opt, seed);
  Crank& c = *s->scene.crank;
  s->gauge.claimFrameBlocks = staged;
  if (!timing.empty()) c.timingOn = 1, c.timingPath = timing;
  c.stop = &s->stop;
  c.UsePool(pool);
  if (opt.reduceBlock) c.schedule.clear();  // the block size as asked
  c.options.maxIterations = 100;
  c.options.stopOnErrorHpix = 0.0;
  if (opt.hold) MakeHoldsTrue(c, seed + 50, opt.noise);
  s->truth = Snap(c);
  FixGauge(c, s->gauge);
  Perturb(c, seed + 100, 0.02, 1.0);
  s->rc = c.Optimize();
  return s;
}

}  // namespace

TEST(Optimize, NoiseFreeScenesReturnToTheHiddenTruth) {
  uint32_t seed = 11;
  for (const TruthCase& tc : TruthCases()) {
    SCOPED_TRACE(tc.name);
    GenOptions opt = tc.opt;
    opt.noise = 0.0;
    auto s = SolveCase(opt, seed++, nullptr);
    Crank& c = *s->scene.crank;
    EXPECT_EQ(s->rc, 1);
    // Keys are single floats: their rounding is the floor.
    for (auto& op : c.obj) EXPECT_LT(op->rmsErr, 5e-5) << op->text;
    const Snapshot got = Snap(c);
    EXPECT_LT(RelDiff(got.trk, s->truth.trk), 1e-6);
    EXPECT_LT(RelDiff(got.pos, s->truth.pos), 1e-6);
    EXPECT_LT(RelDiff(got.rot, s->truth.rot), 1e-6);
    EXPECT_LT(RelDiff(got.lens, s->truth.lens), 1e-6);
  }
}

TEST(Optimize, NoisyScenesEndAtOrBelowTheErrorOfTheTruth) {
  uint32_t seed = 31;
  for (const TruthCase& tc : TruthCases()) {
    SCOPED_TRACE(tc.name);
    GenOptions opt = tc.opt;
    opt.noise = 2e-4;
    auto s = SolveCase(opt, seed++, nullptr);
    Crank& c = *s->scene.crank;
    EXPECT_EQ(s->rc, 1);
    const double solved = c.RmsError(0);
    // The truth's own error: the noise floor a least-squares solve goes below.
    const Snapshot got = Snap(c);
    GenScene ref = MakeScene(seed - 1, opt);
    if (opt.hold) MakeHoldsTrue(*ref.crank, seed - 1 + 50, opt.noise);
    const double truthErr = ref.crank->RmsError(0);
    EXPECT_LE(solved, truthErr * (1 + 1e-9));
    EXPECT_GT(solved, 0.8 * truthErr);
    // Off the truth by an amount of the order of the noise, not of the start.
    EXPECT_LT(RelDiff(got.trk, s->truth.trk), 0.01);
    // A small moving object seen by few trackers turns more freely.
    EXPECT_LT(RelDiff(got.rot, s->truth.rot), (opt.movingObject ? 0.1 : 0.03) * M_PI / 180);
  }
}

TEST(Optimize, WorkerCountsAgree) {
  GenOptions opt = TruthCases()[2].opt;
  opt.noise = 2e-4;
  auto serial = SolveCase(opt, 5, nullptr);
  const Snapshot ref = Snap(*serial->scene.crank);
  for (int workers : {1, 4, 16}) {
    SCOPED_TRACE(workers);
    ParallelTaskPool pool(workers);
    for (int32_t reduce : {0, 1}) {
      SCOPED_TRACE(reduce ? "reduced path" : "dense path");
      GenOptions o = opt;
      o.reduceBlock = reduce ? 6 : 0;
      auto s = SolveCase(o, 5, &pool);
      EXPECT_EQ(s->rc, 1);
      EXPECT_EQ(s->scene.crank->redBlkSize > 0, reduce == 1);
      const Snapshot got = Snap(*s->scene.crank);
      EXPECT_LT(RelDiff(got.trk, ref.trk), 1e-9);
      EXPECT_LT(RelDiff(got.pos, ref.pos), 1e-9);
      EXPECT_LT(RelDiff(got.rot, ref.rot), 1e-9);
      EXPECT_LT(RelDiff(got.lens, ref.lens), 1e-9);
    }
  }
}

// With a pool each frame block is eliminated as soon as it is linearised,
// unless a term added after the linearisation may write the blocks: on one
// worker the two passes make the same sums in the same order, on several
// they differ only in the order of the workers' sums.
TEST(Optimize, TheOnePassLinearisationAndEliminationMatchesTheStagedOne) {
  const std::string timing = testing::TempDir() + "/onepass_timing.txt";
  auto label = [](const Crank& c, const char* l) {
    int32_t n = 0;
    for (const char* t : c.timingLabels) n += std::string(t) == l;
    return n;
  };
  for (const TruthCase& tc : TruthCases()) {
    SCOPED_TRACE(tc.name);
    GenOptions opt = tc.opt;
    opt.noise = 2e-4;
    for (int workers : {1, 4}) {
      SCOPED_TRACE(workers);
      ParallelTaskPool pool(workers);
      auto staged = SolveCase(opt, 7, &pool, timing, true);
      auto fused = SolveCase(opt, 7, &pool, timing, false);
      EXPECT_EQ(staged->rc, 1);
      EXPECT_EQ(fused->rc, 1);
      EXPECT_EQ(label(*staged->scene.crank, "Partls"), 1);
      EXPECT_EQ(label(*staged->scene.crank, "PartRd"), 0);
      EXPECT_EQ(label(*fused->scene.crank, "Partls"), 0);
      EXPECT_EQ(label(*fused->scene.crank, "PartRd"), 1);
      const Snapshot a = Snap(*staged->scene.crank), b = Snap(*fused->scene.crank);
      if (workers == 1) {
        EXPECT_EQ(staged->scene.crank->itersDone, fused->scene.crank->itersDone);
        EXPECT_TRUE(SameBits(a, b));
      } else {
        EXPECT_LT(RelDiff(b.trk, a.trk), 1e-9);
        EXPECT_LT(RelDiff(b.pos, a.pos), 1e-9);
        EXPECT_LT(RelDiff(b.rot, a.rot), 1e-9);
        EXPECT_LT(RelDiff(b.lens, a.lens), 1e-9);
      }
    }
  }
  std::remove(timing.c_str());
}

// The 512-bit kernels of the step (the band's filled columns, its products,
// their grouped adds into the reduced matrix and right-hand side, the
// back-substitution's dot products) give a one-thread solve the bits of the
// 256-bit ones, on every kind of scene, noisy and from a perturbed start.
TEST(Optimize, The512BitKernelsGiveTheSameBitsAsThe256BitOnes) {
  const uint32_t saved = CpuFeatures;
  if (!(saved & CPU_AVX512F)) GTEST_SKIP() << "no 512-bit vectors here";
  for (const TruthCase& tc : TruthCases()) {
    SCOPED_TRACE(tc.name);
    GenOptions opt = tc.opt;
    opt.noise = 2e-4;
    CpuFeatures = saved;
    auto wide = SolveCase(opt, 9, nullptr);
    CpuFeatures = saved & ~(CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL);
    auto narrow = SolveCase(opt, 9, nullptr);
    CpuFeatures = saved;
    EXPECT_EQ(wide->rc, 1);
    EXPECT_EQ(wide->rc, narrow->rc);
    EXPECT_EQ(wide->scene.crank->itersDone, narrow->scene.crank->itersDone);
    EXPECT_TRUE(SameBits(Snap(*wide->scene.crank), Snap(*narrow->scene.crank)));
  }
}

// On the block pattern's path the step is the same with or without a pool:
// before, a solve without workers factorised the whole reduced matrix densely
// with its own pivoting and ended elsewhere in the last bits.
TEST(Optimize, ReducedPathWithoutAPoolMatchesAOneWorkerPoolBitForBit) {
  GenOptions opt = TruthCases()[2].opt;
  opt.noise = 2e-4;
  opt.reduceBlock = 6;
  auto serial = SolveCase(opt, 5, nullptr);
  EXPECT_EQ(serial->rc, 1);
  EXPECT_GT(serial->scene.crank->redBlkSize, 0);
  ParallelTaskPool one(1);
  auto pooled = SolveCase(opt, 5, &one);
  EXPECT_EQ(pooled->rc, 1);
  EXPECT_EQ(serial->scene.crank->itersDone, pooled->scene.crank->itersDone);
  EXPECT_TRUE(SameBits(Snap(*serial->scene.crank), Snap(*pooled->scene.crank)));
}

namespace {

// Threads that take processors at random moments, so that the pool's workers
// start, stall and finish in a different order from one solve to the next.
class Jostle {
 public:
  Jostle(int threads, uint32_t seed) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this, s = seed * 7919u + i] {
        uint32_t r = s | 1;
        while (!done_.load(std::memory_order_relaxed)) {
          r = r * 1664525u + 1013904223u;
          const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(r >> 24);
          while (std::chrono::steady_clock::now() < until) {
          }
          if (r & 0x100) std::this_thread::sleep_for(std::chrono::microseconds((r >> 16) & 0xff));
          else std::this_thread::yield();
        }
      });
  }
  ~Jostle() {
    done_.store(true);
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::vector<std::thread> threads_;
};

}  // namespace

// The same scene and settings on the same pool give the same bits every run,
// however the workers happen to be scheduled: each sum of a step is made over
// fixed shares of the work, never over what a worker happened to take.
TEST(Optimize, APooledSolveGivesTheSameBitsEveryRun) {
  struct Case {
    const char* name;
    int32_t reduce;
    bool staged;
    int32_t trackers;  // 0: the truth case's
  } cases[] = {{"one-pass dense path", 0, false, 0},
               {"staged dense path", 0, true, 0},
               {"reduced path", 6, false, 0},
               // Copies of the reduced matrix past the budget of the half
               // share more a worker: one share a worker.
               {"one-pass dense path, one share a worker", 0, false, 150}};
  GenOptions opt = TruthCases()[2].opt;
  opt.frames = 60;
  opt.noise = 2e-4;
  ParallelTaskPool pool(8);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GenOptions o = opt;
    o.reduceBlock = k.reduce;
    if (k.trackers > 0) o.trackers = k.trackers;
    Snapshot first;
    uint64_t firstErr = 0;
    int32_t firstIters = 0;
    for (int run = 0; run < 12; ++run) {
      SCOPED_TRACE(run);
      std::unique_ptr<Solved> s;
      {
        Jostle jostle((run * 5) % 13, static_cast<uint32_t>(run + 1));
        s = SolveCase(o, 5, &pool, "", k.staged);
      }
      Crank& c = *s->scene.crank;
      EXPECT_EQ(s->rc, 1);
      EXPECT_EQ(c.redBlkSize > 0, k.reduce > 0);
      const double err = c.RmsError(1);
      uint64_t bits;
      std::memcpy(&bits, &err, sizeof bits);
      if (run == 0) {
        first = Snap(c), firstErr = bits, firstIters = c.itersDone;
        continue;
      }
      EXPECT_EQ(c.itersDone, firstIters);
      EXPECT_EQ(bits, firstErr) << err;
      EXPECT_TRUE(SameBits(Snap(c), first));
    }
  }
}

// A second solve on the same records lays out again and keeps the copies of
// the reduced matrix, with what the first left in them: it ends on the bits
// of the same second solve with new copies.
TEST(Optimize, CopiesKeptFromTheLastLayoutGiveTheBitsOfNewOnes) {
  GenOptions opt = TruthCases()[2].opt;
  opt.frames = 60;
  opt.trackers = 40;
  opt.noise = 2e-4;
  ParallelTaskPool pool(6);
  auto kept = SolveCase(opt, 5, &pool), renewed = SolveCase(opt, 5, &pool);
  ASSERT_EQ(kept->rc, 1);
  ASSERT_TRUE(SameBits(Snap(*kept->scene.crank), Snap(*renewed->scene.crank)));
  ASSERT_FALSE(kept->scene.crank->matDCopies.empty());
  for (Solved* s : {kept.get(), renewed.get()}) {
    Crank& c = *s->scene.crank;
    if (s == renewed.get()) c.matDCopies.clear();
    Perturb(c, 77, 0.01, 1.0);
    EXPECT_EQ(c.Optimize(), 1);
  }
  EXPECT_GT(kept->scene.crank->itersDone, 1);
  EXPECT_EQ(kept->scene.crank->itersDone, renewed->scene.crank->itersDone);
  EXPECT_TRUE(SameBits(Snap(*kept->scene.crank), Snap(*renewed->scene.crank)));
}

namespace {

GenScene SmallScene(uint32_t seed) {
  GenOptions o;
  o.frames = 10;
  o.trackers = 12;
  o.noise = 1e-4;
  GenScene s = MakeScene(seed, o);
  s.crank->options.stopOnErrorHpix = 0.0;
  return s;
}

bool Logged(const Crank& c, const std::string& text) {
  for (const std::string& l : c.log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(Optimize, StopRules) {
  // Two steps cannot reach the minimum of a perturbed start: the cap is its
  // own stop reason, never a convergence, with or without the artist's stop.
  struct Case {
    const char* name;
    int32_t maxiters, stopOnIters;
    double stopOnHPix;
    int32_t rc;
    const char* message;
    int32_t reason;
    const char* last;
  } cases[] = {
      {"no iterations, no stop for the artist", 0, 0, 0.0, 1, nullptr, kStopConverged, "\rOptimization complete, "},
      {"no iterations with stop on iterations", 0, 1, 0.0, 0, "Reached the maximum iteration count", kStopConverged,
       "\rOptimization complete, "},
      {"iteration limit with stop on iterations", 2, 1, 0.0, 0, "Reached the maximum iteration count", kStopIterLimit,
       "\rOptimization stopped, iteration limit reached, 2 iterations, "},
      {"iteration limit without it", 2, 0, 0.0, 1, nullptr, kStopIterLimit,
       "\rOptimization stopped, iteration limit reached, 2 iterations, "},
      {"error limit exceeded", 50, 0, 1e-9, 0, "hpix error limit, stopping solve for artist intervention.",
       kStopConverged, nullptr},
      {"error limit of 0 is none", 50, 0, 0.0, 1, nullptr, kStopConverged, "\rOptimization complete, "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GenScene s = SmallScene(3);
    Crank& c = *s.crank;
    std::atomic<int32_t> stop{0};
    c.stop = &stop;
    DistanceGauge g;
    FixGauge(c, g);
    Perturb(c, 4, 0.01, 0.5);
    c.options.maxIterations = k.maxiters;
    c.options.stopOnIterations = k.stopOnIters;
    c.options.stopOnErrorHpix = k.stopOnHPix;
    EXPECT_EQ(c.Optimize(), k.rc);
    EXPECT_EQ(stop.load() != 0, k.rc == 0);
    EXPECT_EQ(c.stopReason, k.reason) << OptimizeStopText(c.stopReason);
    if (k.message) EXPECT_TRUE(Logged(c, k.message));
    if (k.last) {
      EXPECT_TRUE(Logged(c, k.last));
      EXPECT_EQ(Logged(c, "Optimization complete"), k.reason == kStopConverged);
    }
  }
}

TEST(Optimize, AFrameWithoutTrackersAbortsBeforeAnyStep) {
  GenScene s = SmallScene(6);
  Crank& c = *s.crank;
  std::atomic<int32_t> stop{0};
  c.stop = &stop;
  for (auto& t : c.obj[0]->trks) t->keys[4].w = 0.0f;
  const Snapshot before = Snap(c);
  EXPECT_EQ(c.Optimize(), 0);
  EXPECT_EQ(stop.load(), 1);
  EXPECT_TRUE(Logged(c, "*** CRUCIAL: Some active frames no longer have any trackers, abort. ****"));
  EXPECT_TRUE(SameBits(before, Snap(c)));
}

TEST(Optimize, ANonFiniteUpdateFailsWithTheSolutionUntouched) {
  GenScene s = SmallScene(7);
  Crank& c = *s.crank;
  std::atomic<int32_t> stop{0};
  c.stop = &stop;
  DistanceGauge g;
  FixGauge(c, g);
  c.obj[0]->trks[3]->keys[2].u = std::nanf("");
  const Snapshot before = Snap(c);
  EXPECT_EQ(c.Optimize(), 0);
  EXPECT_TRUE(Logged(c, "Infinity/NaN encountered"));
  EXPECT_TRUE(SameBits(before, Snap(c)));
}

TEST(Optimize, ProgressReachesTheHookAndLinesReplaceEachOther) {
  struct Hook : SolveUiHook {
    std::vector<int32_t> seen;
    void SetProgress(int32_t p) override { seen.push_back(p); }
  } hook;
  GenScene s = SmallScene(8);
  Crank& c = *s.crank;
  std::atomic<int32_t> stop{0};
  c.stop = &stop;
  c.uiHook = &hook;
  DistanceGauge g;
  FixGauge(c, g);
  Perturb(c, 9, 0.01, 0.5);
  EXPECT_EQ(c.Optimize(), 1);
  ASSERT_EQ(hook.seen.size(), 1u);
  EXPECT_EQ(hook.seen[0], 100);
  EXPECT_TRUE(Logged(c, "Beginning optimization: 1/0 objs, 10/0 frms, 12/0 pts active/remaining."));
  ASSERT_GE(c.log.size(), 2u);
  EXPECT_EQ(c.log.back().rfind("\rOptimization complete, ", 0), 0u) << c.log.back();
  EXPECT_NE(c.log.back().find("hpix (FOV "), std::string::npos);
}

TEST(CatchRunaways, FarAndBehindTrackersByPathAndMode) {
  struct Case {
    const char* name;
    bool tripod;
    int32_t farMode;
    Vector where;  // tracker 5's position
    int32_t caught;
    bool far, solvable;
  } cases[] = {
      {"far tracker of a moving camera becomes far", false, 0, Vector(0, 1e7, 0), 1, true, true},
      {"never convert leaves it", false, 1, Vector(0, 1e7, 0), 0, false, true},
      {"disable drops it", false, 3, Vector(0, 1e7, 0), 1, false, false},
      {"behind the camera is dropped", false, 0, Vector(0, -100, 0), 1, false, false},
      {"a camera that does not move makes nothing far", true, 0, Vector(0, 1e7, 0), 0, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GenOptions o;
    o.frames = 10;
    o.trackers = 8;
    o.tripod = k.tripod;
    GenScene s = MakeScene(12, o);
    Crank& c = *s.crank;
    CrankObj& cam = *c.obj[0];
    cam.noFarConvert = k.farMode;
    if (k.tripod)
      for (int32_t f = 0; f < cam.nframe; ++f) cam.SetPos(f, cam.Pos(0));
    CrankTrk& t = *cam.trks[5];
    t.trkPos = k.where;
    t.bestFrame = 0;
    EXPECT_EQ(c.CatchRunaways(), k.caught);
    EXPECT_EQ(t.isFar != 0, k.far);
    EXPECT_EQ(t.solvable != 0, k.solvable);
    if (k.far) EXPECT_NEAR(t.trkPos.Length(), cam.wldSize, 1e-9);
  }
}

namespace {

bool AllFinite(const Snapshot& s) {
  for (const auto* v : {&s.rot, &s.pos, &s.trk, &s.lens})
    for (double x : *v)
      if (!std::isfinite(x)) return false;
  return true;
}

// How a degenerate solve ended.
std::string Outcome(const Crank& c, int32_t rc, int32_t stop) {
  if (rc == 1) return "converged";
  if (!stop) return "result 0 without the stop word";
  for (const std::string& l : c.log)
    if (l.find("***") != std::string::npos || l.find("Not a crisp") != std::string::npos ||
        l.find("Infinity/NaN") != std::string::npos)
      return "stopped: " + l;
  return "stopped without a named line";
}

}  // namespace

TEST(Optimize, DegenerateScenesEndCleanly) {
  struct Case {
    const char* name;
    std::function<void(Crank&)> make;
    const char* outcome;  // prefix of the expected outcome
  } cases[] = {
      {"a frame seeing two points",
       [](Crank& c) {
         for (size_t k = 2; k < c.obj[0]->trks.size(); ++k) c.obj[0]->trks[k]->keys[4].w = 0.0f;
       },
       "converged"},
      {"a point near infinity not marked far",
       [](Crank& c) {
         c.obj[0]->trks[6]->trkPos = Vector(0.5, 1e7, 0.3);
         Rekey(c, 3, 1e-4);
       },
       "converged"},
      {"zero parallax solved as translating",
       [](Crank& c) {
         CrankObj& o = *c.obj[0];
         for (int32_t f = 1; f < o.nframe; ++f) o.SetPos(f, o.Pos(0));
         Rekey(c, 4, 1e-4);
       },
       "converged"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GenOptions o;
    o.frames = 12;
    o.trackers = 14;
    o.noise = 1e-4;
    GenScene s = MakeScene(40, o);
    Crank& c = *s.crank;
    std::atomic<int32_t> stop{0};
    c.stop = &stop;
    c.options.stopOnErrorHpix = 0.0;
    k.make(c);
    DistanceGauge g;
    FixGauge(c, g);
    Perturb(c, 41, 0.005, 0.3);
    const int32_t rc = c.Optimize();
    const std::string outcome = Outcome(c, rc, stop.load());
    EXPECT_EQ(outcome.rfind(k.outcome, 0), 0u) << outcome;
    EXPECT_TRUE(AllFinite(Snap(c)));
    for (auto& op : c.obj) EXPECT_TRUE(std::isfinite(op->rmsErr)) << op->text;
  }
}

namespace {

// Image position in pixels of the ray (tx, ty) through the camera's lens at frame f.
void RayPixel(const CrankLens& L, int32_t f, double tx, double ty, double* px, double* py) {
  const long double F = static_cast<long double>(L.invTanHalfFov[f]) * L.fovScale, a = L.shotAspectRaw;
  long double u, v;
  refproj::Distort(gen::LensOf(L), a, F, F * tx, F * a * ty, &u, &v);
  *px = double(u) * L.shotW / 2;
  *py = double(v) * L.shotW / 2 / double(a);
}

}  // namespace

TEST(Optimize, GaussianNoiseEndsAtTheNoiseFloor) {
  for (double sigma : {0.25, 0.5}) {
    SCOPED_TRACE(sigma);
    GenOptions o = TruthCases()[0].opt;
    o.frames = 80;
    o.trackers = 80;
    GenScene s = MakeScene(50, o);
    Crank& c = *s.crank;
    std::atomic<int32_t> stop{0};
    c.stop = &stop;
    c.options.stopOnErrorHpix = 0.0;
    // Each component gets sigma / sqrt(2): the radial error is sigma.
    RekeyGaussian(c, 51, sigma / std::sqrt(2.0));
    GenScene t = MakeScene(50, o);  // the truth, kept aside
    DistanceGauge g;
    FixGauge(c, g);
    Perturb(c, 52, 0.02, 1.0);
    EXPECT_EQ(c.Optimize(), 1);
    int64_t nObs = 0;
    for (auto& tp : c.obj[0]->trks)
      for (auto& k : tp->keys) nObs += k.w != 0.0f;
    // Unknowns: every pose but the held one, the points less the fixed
    // distance, the FOV and k1, k2.
    const int64_t p = 6 * (c.obj[0]->nframe - 1) + 3 * c.obj[0]->ntrks - 1 + 3;
    const double floor = sigma * std::sqrt(1.0 - double(p) / (2.0 * nObs));
    const double rms = c.obj[0]->rmsErr;
    EXPECT_GT(rms, 0.95 * floor);
    EXPECT_LT(rms, 1.05 * floor);
    const CrankLens& L = *c.lens[0];
    const CrankLens& T = *t.crank->lens[0];
    auto fovDeg = [](const CrankLens& l) { return 2 * std::atan(1 / (l.invTanHalfFov[0] * l.fovScale)) * 180 / M_PI; };
    EXPECT_LT(std::fabs(fovDeg(L) - fovDeg(T)), 0.05);
    // The lens maps rays to within half the noise, out to the image corner
    // (what 80 frames of 80 points pin down).
    for (double r : {0.2, 0.4, 0.577}) {
      double x0, y0, x1, y1;
      RayPixel(L, 0, r, r / L.shotAspectRaw, &x0, &y0);
      RayPixel(T, 0, r, r / T.shotAspectRaw, &x1, &y1);
      EXPECT_LT(std::hypot(x0 - x1, y0 - y1), 0.5 * sigma) << r;
    }
  }
}

#ifdef ZV_HAVE_CERES
#include "bundle/ceresba.h"

// Long lenses over hundreds of frames with few points: the FOV, the lens terms
// and the camera distance trade against each other along a narrow valley. A
// last row has as many points as frames (the larger shapes are in the driver
// bench).
// Ceres's Levenberg-Marquardt, run to tight tolerances on the same model,
// gauge and start, gives the least-squares minimum; the driver must end close
// to it, within 1e-5 of the cost, whatever the world size and from starts 1
// and 5 times as far (before the damped hand-over these ended up to 1.4 %
// above; the 440 x 71 one from the far start at the smallest world size ended
// 2.8e-5 above while its damped steps still gained more each time).
// One test per shape and start, so that the table's solves run side by side.
struct IllConditionedCase {
  int32_t frames, points;
  double visible, halfFovDeg, perturb;
};
// The bands' tracker rows added tile by tile give the bits of rows added
// band by band: at the end of each share, with the kept copies full of NaNs
// before the solve (every row a band reaches is cleared, also those only the
// held first frame's band reaches, which fills nothing), and without workers,
// into the reduced matrix at the end or whenever the held bands pass a few
// of them. A long shot's tracks live windows of it, so a frame's band
// reaches rows its neighbours' do not.
TEST(Optimize, HeldTrackerRowsGiveTheBitsOfRowsAddedBandByBand) {
  struct Case {
    const char* name;
    int workers;
    int64_t holdDoubles;
  };
  const Case cases[] = {{"six workers", 6, int64_t{1} << 23},
                        {"no workers, added at the end", 0, int64_t{1} << 23},
                        {"no workers, added every few bands", 0, 5000}};
  ceresba::Shape s;
  s.frames = 100, s.points = 130, s.visible = 0.5, s.halfFovDeg = 6.0, s.worldSize = 1.0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<ParallelTaskPool> pool;
    if (k.workers > 0) pool = std::make_unique<ParallelTaskPool>(k.workers);
    ceresba::Problem held(s), direct(s);
    held.scene.crank->holdDoubles = k.holdDoubles;
    direct.scene.crank->holdRowCells = INT64_MAX;
    for (ceresba::Problem* p : {&held, &direct}) {
      Crank& c = *p->scene.crank;
      c.UsePool(pool.get());
      c.options.maxIterations = 2;
      c.Optimize();
      for (auto& m : c.matDCopies)
        if (m) std::fill(m->data, m->data + m->count, std::numeric_limits<double>::quiet_NaN());
      c.options.maxIterations = 200;
      EXPECT_EQ(c.Optimize(), 1);
    }
    const Crank& h = *held.scene.crank;
    ASSERT_GT(int64_t{h.tBcol} * h.tBcol, h.holdRowCells) << "the rows are not held on this shot";
    EXPECT_EQ(h.matDCopies.empty(), k.workers == 0);
    EXPECT_GT(h.itersDone, 1);
    EXPECT_EQ(h.itersDone, direct.scene.crank->itersDone);
    EXPECT_TRUE(SameBits(Snap(h), Snap(*direct.scene.crank)));
  }
}

class IllConditioned : public testing::TestWithParam<IllConditionedCase> {};

TEST_P(IllConditioned, SolvesReachTheMinimumOfCeres) {
  const IllConditionedCase& k = GetParam();
  ceresba::Shape s;
  s.frames = k.frames, s.points = k.points, s.visible = k.visible, s.halfFovDeg = k.halfFovDeg;
  s.perturb = k.perturb;
  s.worldSize = 1.0;
  ceresba::Problem ref(s);
  // Many frames, few points: Ceres eliminates the poses.
  const ceresba::CeresRun cr = ceresba::SolveWithCeres(ref, 1, ceres::DENSE_SCHUR, true, 1e-15, 1000);
  for (double world : {0.01, 1.0, 100.0}) {
    SCOPED_TRACE(testing::Message() << k.frames << "x" << k.points << " start x" << k.perturb << " world " << world);
    s.worldSize = world;
    ceresba::Problem p(s);
    Crank& c = *p.scene.crank;
    EXPECT_EQ(c.Optimize(), 1);
    // Within the default cap, and said so.
    EXPECT_EQ(c.stopReason, kStopConverged) << OptimizeStopText(c.stopReason);
    const double ours = ceresba::Cost(c);
    EXPECT_LT((ours - cr.cost) / cr.cost, 1e-5) << "ours " << ours << " ceres " << cr.cost << " after "
                                                << c.itersDone << " iterations (Ceres " << cr.iterations << ")";
  }
}

std::vector<IllConditionedCase> IllConditionedCases() {
  const IllConditionedCase shapes[] = {{333, 26, 0.63, 5.0, 0}, {440, 71, 0.54, 4.0, 0}, {500, 37, 0.33, 6.0, 0},
                                       {2000, 26, 0.63, 5.0, 0}, {200, 200, 0.5, 6.0, 0}};
  std::vector<IllConditionedCase> v;
  for (const IllConditionedCase& k : shapes)
    for (double perturb : {1.0, 5.0}) {
      v.push_back(k);
      v.back().perturb = perturb;
    }
  return v;
}
// The case as the test's name shows it.
void PrintTo(const IllConditionedCase& k, std::ostream* os) {
  *os << k.frames << "x" << k.points << "_start" << k.perturb;
}
INSTANTIATE_TEST_SUITE_P(Optimize, IllConditioned, testing::ValuesIn(IllConditionedCases()));

// Long flat valleys from the far start: clouds standing 4 times farther off
// than the distance that fills the view, on a 3-degree arc, whose plain steps
// fell to a few hundredths of the full step and crawled to the default cap of
// 200. The 200-frame shot needs the hand-over of such short steps to the
// damped form, the 120-frame one the repeats of its growing damped steps along
// the valley (each stopped at the cap without its rule). Both must end inside
// the cap, say so, and end within 1e-3 of where Ceres stops by its own default
// tolerances from the same start (instrumented builds leave out the peer; the
// minimum, far along the valley floor, is in the plain build's test below).
TEST(Optimize, LongValleysConvergeInsideTheDefaultCap) {
  for (int32_t frames : {120, 200}) {
    ceresba::Shape s;
    s.frames = frames, s.points = 40, s.visible = 0.4, s.halfFovDeg = 10.0;
    s.arc = 0.05, s.standOff = 4.0, s.perturb = 5.0, s.worldSize = 1.0;
    SCOPED_TRACE(testing::Message() << frames << "x" << s.points);
    ceresba::Problem p(s);
    Crank& c = *p.scene.crank;
    EXPECT_EQ(c.Optimize(), 1);
    EXPECT_EQ(c.stopReason, kStopConverged) << OptimizeStopText(c.stopReason) << " after " << c.itersDone;
    EXPECT_LT(c.itersDone, 200);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ceresba::Problem ref(s);
    ceresba::CeresBundle b(*ref.scene.crank, ref.gauge.pairs[0], 1, ceres::DENSE_SCHUR, true);
    b.opt.max_num_iterations = 200;
    b.Solve();
    b.WriteBack();
    const double ours = ceresba::Cost(c), theirs = ceresba::Cost(*ref.scene.crank);
    EXPECT_LT((ours - theirs) / theirs, 1e-3) << "ours " << ours << " ceres " << theirs << " after "
                                              << c.itersDone << " iterations (Ceres " << b.Iterations() << ")";
#endif
  }
}

// The heavy form, in the plain build only (Ceres needs 600 to 800 iterations to
// cross these floors): a 400-frame, 60-point shot of a cloud 4 times farther
// off (it stopped 2.3e-4 below Ceres's end, still falling, before the valley
// repeats), an 800-frame shot on a 1.7-degree arc (1.1e-4 above, before the
// hand-over of short steps, 4.1e-4 before the leaps along the crawl), and
// 300-frame shots on arcs of one and two degrees from starts 5 and 10 times
// as far (once damped every step ran in the direction of the one before and
// gained the same small amount: they stopped by the gain rules 8.6e-5 and
// 4.4e-4 above; Ceres takes 32 and 231 iterations to come within 1e-6). All
// must end inside the cap, say so, and end at Ceres's minimum (Ceres to tight
// tolerances from the same start) within the case's tolerance.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Optimize, LongValleysEndAtTheMinimumOfCeres) {
  struct Case {
    int32_t frames, points;
    double visible, halfFovDeg, arc, standOff, perturb, tolerance;
  };
  for (const Case& k : {Case{400, 60, 0.4, 10.0, 0.05, 4.0, 5.0, 1e-6}, Case{800, 30, 0.63, 5.0, 0.015, 1.0, 5.0, 1e-6},
                        Case{300, 26, 0.63, 5.0, 0.01, 1.0, 5.0, 1e-6}, Case{300, 26, 0.63, 5.0, 0.02, 1.0, 10.0, 1e-6}}) {
    ceresba::Shape s;
    s.frames = k.frames, s.points = k.points, s.visible = k.visible, s.halfFovDeg = k.halfFovDeg;
    s.arc = k.arc, s.standOff = k.standOff, s.perturb = k.perturb, s.worldSize = 1.0;
    SCOPED_TRACE(testing::Message() << k.frames << "x" << k.points << " arc " << k.arc << " start x" << k.perturb);
    ceresba::Problem ref(s);
    const ceresba::CeresRun cr = ceresba::SolveWithCeres(ref, 1, ceres::DENSE_SCHUR, true, 1e-15, 2000);
    ceresba::Problem p(s);
    Crank& c = *p.scene.crank;
    EXPECT_EQ(c.Optimize(), 1);
    EXPECT_EQ(c.stopReason, kStopConverged) << OptimizeStopText(c.stopReason) << " after " << c.itersDone;
    const double ours = ceresba::Cost(c);
    EXPECT_LT((ours - cr.cost) / cr.cost, k.tolerance) << "ours " << ours << " ceres " << cr.cost << " after "
                                                       << c.itersDone << " iterations (Ceres " << cr.iterations
                                                       << ")";
  }
}
#endif

// A far start at a small world size: the first update is large in the units
// of the world size, and the fixed damping of the large-update rule, whose
// weight depends on that size, does not tame it (these failed with three
// "Large update" lines and no iteration). The step is then damped in
// proportion to the diagonal, frames included, and the solve must still reach
// Ceres's minimum from the same start.
TEST(Optimize, LargeUpdatesAtSmallWorldSizesReachTheMinimumOfCeres) {
  struct Case {
    double world, perturb;
  };
  for (const Case& k : {Case{0.01, 20.0}, Case{0.001, 5.0}}) {
    SCOPED_TRACE(testing::Message() << "world " << k.world << " start x" << k.perturb);
    ceresba::Shape s;
    s.frames = 200, s.points = 200, s.visible = 0.5, s.halfFovDeg = 6.0;
    s.perturb = k.perturb;
    s.worldSize = 1.0;
    ceresba::Problem ref(s);
    const ceresba::CeresRun cr = ceresba::SolveWithCeres(ref, 1, ceres::DENSE_SCHUR, true, 1e-15, 1000);
    s.worldSize = k.world;
    ceresba::Problem p(s);
    Crank& c = *p.scene.crank;
    EXPECT_EQ(c.Optimize(), 1);
    EXPECT_TRUE(Logged(c, "Large update encountered"));
    const double ours = ceresba::Cost(c);
    EXPECT_LT((ours - cr.cost) / cr.cost, 1e-5) << "ours " << ours << " ceres " << cr.cost << " after "
                                                << c.itersDone << " iterations";
  }
}
#endif

#ifdef ZV_HAVE_CERES
namespace {

// The whole scene, its world size and the gauge's distance times k.
void ScaleScene(ceresba::Problem& p, double k) {
  Crank& c = *p.scene.crank;
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    for (double& x : o.pathPos) x *= k;
    for (auto& t : o.trks) t->trkPos = t->trkPos * k;
    o.wldSize *= k;
  }
  for (auto& g : p.gauge.pairs) g.target *= k;
}

}  // namespace

// A distance term given in scene units with weight 1, satisfied at the start,
// on the same long-lens scene in four units: before its residual was measured
// in the scene's own length, the x10000 scene stopped 6.8 % above its minimum
// and said it had converged (and the minimum itself moved with the units).
// All must reach the minimum Ceres finds on the x1 scene (the cost is
// unchanged by the scale, the positions scale with it), within 1e-6 of each
// other, and say they converged.
TEST(Optimize, AStiffSatisfiedDistanceReachesTheSameMinimumInEveryUnit) {
  ceresba::Shape s;
  s.frames = 200, s.points = 40, s.visible = 0.5, s.halfFovDeg = 6.0, s.worldSize = 1.0;
  auto satisfied = [](ceresba::Problem& p) {
    for (auto& g : p.gauge.pairs) g.target = (g.a->trkPos - g.b->trkPos).Length();
  };
  ceresba::Problem ref(s);
  satisfied(ref);
  const ceresba::CeresRun cr = ceresba::SolveWithCeres(ref, 1, ceres::DENSE_SCHUR, true, 1e-15, 1000);
  std::vector<double> costs;
  std::vector<Vector> firstPoint;
  for (double k : {0.01, 1.0, 100.0, 1e4}) {
    SCOPED_TRACE(testing::Message() << "scene x" << k);
    ceresba::Problem p(s);
    satisfied(p);
    ScaleScene(p, k);
    Crank& c = *p.scene.crank;
    EXPECT_EQ(c.Optimize(), 1);
    EXPECT_EQ(c.stopReason, kStopConverged) << OptimizeStopText(c.stopReason) << " after " << c.itersDone;
    costs.push_back(ceresba::Cost(c));
    firstPoint.push_back(c.obj[0]->trks[5]->trkPos * (1.0 / k));
    EXPECT_LT((costs.back() - cr.cost) / cr.cost, 1e-5) << "ours " << costs.back() << " ceres " << cr.cost;
  }
  for (size_t i = 1; i < costs.size(); ++i) {
    EXPECT_LT(std::fabs(costs[i] - costs[0]) / costs[0], 1e-6) << costs[i] << " vs " << costs[0];
    EXPECT_LT((firstPoint[i] - firstPoint[0]).Length(), 1e-4 * firstPoint[0].Length());
  }
}
#endif
