#include "bundle/bundlestep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "bundle/crank.h"
#include "bundle/solvekit.h"
#include "foundation/parallel.h"

namespace {

bool Logged(const Crank& c, const std::string& text) {
  for (const std::string& l : c.log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

int32_t CountLabel(const Crank& c, const char* label) {
  int32_t n = 0;
  for (const char* l : c.timingLabels) n += std::string(l) == label;
  return n;
}

// A gauge-fixed scene with a term source that also runs a test's hooks: on
// every assembly (normal) and every error measure (error).
struct Rig : ConstraintTermSource {
  explicit Rig(uint32_t seed, double noise = 1e-4, int32_t reduce = 0) : scene(Make(seed, noise, reduce)) {
    Crank& c = *scene.crank;
    c.stop = &stop;
    c.options.stopOnErrorHpix = 0.0;
    FixGauge(c, gauge);
    c.constraintTerms = this;
    if (reduce) c.schedule.clear();  // the block size as asked, whatever the problem's size
  }
  static GenScene Make(uint32_t seed, double noise, int32_t reduce) {
    GenOptions o;
    o.frames = 10;
    o.trackers = 12;
    o.noise = noise;
    o.reduceBlock = reduce;
    return MakeScene(seed, o);
  }
  void Add(Crank& c, CrankObj& o, double* err, double* wsum) override {
    gauge.Add(c, o, err, wsum);
    if (&o != c.obj[0].get()) return;
    if (err) {
      ++errorCalls;
      if (onError) onError(err);
    } else {
      ++normalCalls;
      if (onNormal) onNormal(c);
    }
  }
  Crank& C() { return *scene.crank; }
  GenScene scene;
  DistanceGauge gauge;
  std::atomic<int32_t> stop{0};
  int32_t errorCalls = 0, normalCalls = 0;
  std::function<void(double*)> onError;
  std::function<void(Crank&)> onNormal;
};

}  // namespace

TEST(NextStepFraction, Rules) {
  struct Case {
    const char* name;
    bool worse;
    double r, frac;
    int32_t good;
    double fracAfter;
    int32_t goodAfter;
  } cases[] = {
      {"doubling the error quarters it", true, 1.0, 0.3, 3, 0.075, 0},
      {"a rise below one half halves it", true, 0.2, 0.3, 3, 0.15, 0},
      {"a non-finite error quarters it", true, NAN, 0.3, 2, 0.075, 0},
      {"a large relative gain sets 0.9", false, -0.5, 0.3, 4, 0.9, 0},
      {"a small gain counts", false, -0.01, 0.3, 4, 0.3, 5},
      {"the sixth small gain doubles it", false, -0.01, 0.3, 5, 0.6, 0},
      {"doubling is capped at 1", false, -0.01, 0.7, 5, 1.0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    double f = k.frac;
    int32_t g = k.good;
    NextStepFraction(k.worse, k.r, f, g);
    EXPECT_DOUBLE_EQ(f, k.fracAfter);
    EXPECT_EQ(g, k.goodAfter);
  }
}

TEST(Optimize, ARejectedStepIsRestoredBitExactly) {
  for (double bad : {1e10, double(NAN)}) {
    SCOPED_TRACE(bad);
    Rig rig(21);
    Crank& c = rig.C();
    Perturb(c, 22, 0.01, 0.5);
    std::vector<Snapshot> atAssembly;
    rig.onNormal = [&](Crank& cr) { atAssembly.push_back(Snap(cr)); };
    // The error after the first step is made worse than the start.
    rig.onError = [&](double* err) {
      if (rig.errorCalls == 2) *err += bad;
    };
    c.options.maxIterations = 3;
    c.reuseRejected = 0;  // the restored records are linearised again
    EXPECT_EQ(c.Optimize(), 1);
    ASSERT_GE(atAssembly.size(), 2u);
    EXPECT_TRUE(SameBits(atAssembly[0], atAssembly[1]));
    EXPECT_FALSE(SameBits(atAssembly[0], Snap(c)));
    for (auto& op : c.obj) EXPECT_TRUE(std::isfinite(op->rmsErr));
  }
}

// After a rejected plain step the records are those of its linearisation:
// the step is taken again at the smaller fraction without assembling anew,
// and the solve ends bit for bit where the one that assembles again ends.
TEST(Optimize, ARejectedPlainStepIsTakenAgainWithoutANewLinearisation) {
  for (int32_t rejectAt : {2, 3}) {
    SCOPED_TRACE(rejectAt);
    Snapshot end[2];
    int32_t assemblies[2], iterations[2];
    for (int32_t reuse : {0, 1}) {
      Rig rig(21);
      Crank& c = rig.C();
      Perturb(c, 22, 0.01, 0.5);
      rig.onError = [&](double* err) {
        if (rig.errorCalls == rejectAt) *err += 1e10;
      };
      c.options.maxIterations = 5;
      c.reuseRejected = reuse;
      EXPECT_EQ(c.Optimize(), 1);
      end[reuse] = Snap(c);
      assemblies[reuse] = rig.normalCalls;
      iterations[reuse] = c.itersDone;
    }
    EXPECT_TRUE(SameBits(end[0], end[1]));
    EXPECT_EQ(iterations[0], iterations[1]);
    EXPECT_EQ(assemblies[1], assemblies[0] - 1);
  }
}

TEST(BundleStep, ConvergedUpdateReturnsOneAndHeldPoseStays) {
  Rig rig(23, 0.0);
  Crank& c = rig.C();
  c.BuildLayout();
  double frac = 1.0;
  // From the truth the first update is the keys' float rounding; the next is below 1e-7.
  EXPECT_GE(BundleStep(c, frac), 0);
  EXPECT_EQ(BundleStep(c, frac), 1);
  Rig moved(23, 0.0);
  Crank& m = moved.C();
  Perturb(m, 24, 0.01, 0.5);
  const std::vector<double> rot0(m.obj[0]->pathRot.begin(), m.obj[0]->pathRot.begin() + 9);
  const std::vector<double> pos0(m.obj[0]->pathPos.begin(), m.obj[0]->pathPos.begin() + 3);
  const std::vector<double> rot1(m.obj[0]->pathRot.begin() + 9, m.obj[0]->pathRot.begin() + 18);
  m.BuildLayout();
  frac = 1.0;
  EXPECT_EQ(BundleStep(m, frac), 0);
  EXPECT_EQ(rot0, std::vector<double>(m.obj[0]->pathRot.begin(), m.obj[0]->pathRot.begin() + 9));
  EXPECT_EQ(pos0, std::vector<double>(m.obj[0]->pathPos.begin(), m.obj[0]->pathPos.begin() + 3));
  EXPECT_NE(rot1, std::vector<double>(m.obj[0]->pathRot.begin() + 9, m.obj[0]->pathRot.begin() + 18));
}

TEST(BundleStep, TroubleModes) {
  struct Case {
    const char* name;
    int32_t mode;
    bool late;  // more than 10 seconds into the solve
    int32_t rc;
    const char* message;
    int32_t safeAfter;
    bool moved;
    int32_t safeBefore = 0;  // the safer algorithm chosen earlier in the solve
  } cases[] = {
      {"early trouble takes the safer algorithm", 0, false, 0, "Warning: not a crisp solution, using safer algorithm",
       1, true},
      {"stop", 0, true, -1, "Not a crisp solution, stopping the solve for examination and repair.", 0, false},
      {"advance and hope", 1, true, 1, "advancing to next step and hoping for the best.", 0, false},
      {"proceed slowly", 2, true, 0, "using safer algorithm", 1, true},
      {"always slow", 3, true, 0, nullptr, 1, true},
      {"late trouble after early trouble takes the safer algorithm again", 0, true, 0, nullptr, 1, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig(25);
    Crank& c = rig.C();
    Perturb(c, 26, 0.01, 0.5);
    // A tracker without observations leaves an empty column; with a negative
    // diagonal no damping lets the factorisation through.
    for (auto& key : c.obj[0]->trks[5]->keys) key.w = 0.0f;
    c.BuildLayout();
    const int32_t col = c.obj[0]->trks[5]->trkCol;
    ASSERT_GE(col, 0);
    rig.onNormal = [col](Crank& cr) { cr.matD(col, col) = -1.0; };
    c.options.troubleMode = k.mode;
    c.safeSolve = k.safeBefore;
    if (k.late) c.timer = std::chrono::steady_clock::now() - std::chrono::seconds(20);
    const Snapshot before = Snap(c);
    double frac = 1.0;
    EXPECT_EQ(BundleStep(c, frac), k.rc);
    if (k.message) EXPECT_TRUE(Logged(c, k.message));
    if (k.safeBefore) EXPECT_FALSE(Logged(c, "not a crisp solution"));
    EXPECT_EQ(c.safeSolve, k.safeAfter);
    EXPECT_EQ(!SameBits(before, Snap(c)), k.moved);
    EXPECT_TRUE(std::isfinite(c.obj[0]->trks[5]->trkPos.x));
  }
}

TEST(BundleStep, ASingularFastFactorisationRetriesTwiceThenSolvesBySvd) {
  Rig rig(27, 1e-4, 6);
  Crank& c = rig.C();
  ParallelTaskPool pool(2);
  c.UsePool(&pool);
  Perturb(c, 28, 0.01, 0.5);
  for (auto& key : c.obj[0]->trks[5]->keys) key.w = 0.0f;
  c.BuildLayout();
  ASSERT_GT(c.redBlkSize, 0);
  // An empty tracker column with a negative diagonal: no damping makes it positive.
  const int32_t col = c.obj[0]->trks[5]->trkCol;
  rig.onNormal = [col](Crank& cr) { cr.matD(col, col) = -1.0; };
  c.timingOn = 1;
  c.timingPath = testing::TempDir() + "/singular_timing.txt";
  double frac = 1.0;
  EXPECT_EQ(BundleStep(c, frac), 0);
  EXPECT_EQ(CountLabel(c, "ChoFAIL"), 2);
  // Raised to 1e-9, then relieved once by the small full step.
  EXPECT_DOUBLE_EQ(c.damping, 1e-9 * 0.7071067811865476);
  EXPECT_EQ(c.safeSolve, 1);
  EXPECT_TRUE(Logged(c, "\rWarning: not a crisp solution, using safer algorithm"));
  EXPECT_EQ(CountLabel(c, "SvdSol"), 1);
  // The next step tries the factorisation again; failing the same way it
  // takes the SVD without a second warning.
  c.log.clear();
  EXPECT_EQ(BundleStep(c, frac), 0);
  EXPECT_EQ(CountLabel(c, "ChoFAIL"), 2);
  EXPECT_EQ(CountLabel(c, "SvdSol"), 1);
  EXPECT_FALSE(Logged(c, "not a crisp solution"));
  c.UsePool(nullptr);
  std::remove(c.timingPath.c_str());
}

// A factorisation that fails is retried with more damping; one that still
// fails takes the SVD for that step only, and the next step is back on the
// factorisation.
TEST(BundleStep, AFailedFactorisationRetriesDampedAndTheNextStepFactorisesAgain) {
  struct Case {
    const char* name;
    int32_t reduce;
    double diagonal;  // the failing column's diagonal on the first step
    int32_t failures, svdFirst;
  } cases[] = {
      {"dense, a zero pivot passes damped", 0, 0.0, 1, 0},
      {"dense, a negative pivot takes the SVD once", 0, -1.0, 2, 1},
      {"reduced, a zero pivot passes damped", 6, 0.0, 1, 0},
      {"reduced, a negative pivot takes the SVD once", 6, -1.0, 2, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig(27, 1e-4, k.reduce);
    Crank& c = rig.C();
    ParallelTaskPool pool(2);
    if (k.reduce) c.UsePool(&pool);
    Perturb(c, 28, 0.01, 0.5);
    for (auto& key : c.obj[0]->trks[5]->keys) key.w = 0.0f;
    c.BuildLayout();
    ASSERT_EQ(c.redBlkSize > 0, k.reduce > 0);
    const int32_t col = c.obj[0]->trks[5]->trkCol;
    bool first = true;
    rig.onNormal = [&](Crank& cr) { cr.matD(col, col) = first ? k.diagonal : 1.0; };
    c.timingOn = 1;
    c.timingPath = testing::TempDir() + "/retry_timing.txt";
    double frac = 1.0;
    EXPECT_EQ(BundleStep(c, frac), 0);
    EXPECT_EQ(CountLabel(c, "ChoFAIL"), k.failures);
    EXPECT_EQ(CountLabel(c, "SvdSol"), k.svdFirst);
    EXPECT_EQ(CountLabel(c, "Choles"), 1 - k.svdFirst);
    EXPECT_EQ(c.safeSolve, k.svdFirst);
    EXPECT_GT(c.damping, 0.0);
    first = false;
    for (int32_t step = 0; step < 2; ++step) {
      EXPECT_EQ(BundleStep(c, frac), 0);
      EXPECT_EQ(CountLabel(c, "ChoFAIL"), 0);
      EXPECT_EQ(CountLabel(c, "SvdSol"), 0);
      EXPECT_EQ(CountLabel(c, "Choles"), 1);
    }
    c.UsePool(nullptr);
    std::remove(c.timingPath.c_str());
  }
}

TEST(BundleStep, ALargeUpdateIsMitigatedThenFailsWithTheSolutionUntouched) {
  Rig rig(29);
  Crank& c = rig.C();
  c.BuildLayout();
  const int32_t col = c.obj[0]->trks[4]->trkCol;
  ASSERT_GE(col, 0);
  rig.onNormal = [&](Crank& cr) { cr.rhsD[col] += 1e9 * cr.matD(col, col); };
  const Snapshot before = Snap(c);
  double frac = 1.0;
  EXPECT_EQ(BundleStep(c, frac), -1);
  EXPECT_EQ(frac, 0.9);
  EXPECT_TRUE(Logged(c, "\rLarge update encountered, mitigating (trackers should be far?)"));
  EXPECT_TRUE(SameBits(before, Snap(c)));
}

TEST(BundleStep, DampingReliefOnSmallFullSteps) {
  Rig rig(30);
  Crank& c = rig.C();
  Perturb(c, 31, 0.001, 0.05);
  c.BuildLayout();
  c.damping = 1e-9;
  double frac = 1.0;
  BundleStep(c, frac);
  EXPECT_DOUBLE_EQ(c.damping, 1e-9 * 0.7071067811865476);
}

TEST(BundleStep, TimingTableWritesItsHeaderOnceAndAMissingFolderTurnsItOff) {
  const std::string path = testing::TempDir() + "/timing_table.txt";
  {
    Rig rig(32);
    Crank& c = rig.C();
    Perturb(c, 33, 0.01, 0.5);
    c.BuildLayout();
    c.timingOn = 1;
    c.timingPath = path;
    double frac = 0.3;
    BundleStep(c, frac);
    BundleStep(c, frac);
    std::fclose(c.timingFile);
    c.timingFile = nullptr;
  }
  std::ifstream in(path);
  std::string header, row1, row2, extra;
  std::getline(in, header);
  std::getline(in, row1);
  std::getline(in, row2);
  EXPECT_FALSE(std::getline(in, extra));
  EXPECT_EQ(header, "NBlk\tcolL\ttBcol\ttLcol\tZerBun\tPartls\tReduce\tCholes\tBakSub\tUpdate");
  EXPECT_EQ(row1.rfind("10\t36\t", 0), 0u) << row1;
  std::remove(path.c_str());

  Rig rig(34);
  Crank& c = rig.C();
  c.BuildLayout();
  c.timingOn = 1;
  c.timingPath = testing::TempDir() + "/no such folder/timing.txt";
  double frac = 0.3;
  EXPECT_GE(BundleStep(c, frac), 0);
  EXPECT_EQ(c.timingOn, 0);
}

// The frame block's inverse: a well-conditioned block gives its inverse (the
// pseudo-inverse that drops nothing), and a block with a direction under the
// relative threshold (1e-10 of the largest after scaling to a unit diagonal)
// gives the pseudo-inverse with that direction dropped, as the decomposition
// gives it. Blocks: Q diag(d) Q' with a fixed rotation Q, then unequal units.
TEST(FrameBlockPseudoInverse, WellConditionedAndSingularBlocks) {
  struct Case {
    const char* what;
    double d[6];
  };
  const Case cases[] = {
      {"unit", {1, 1, 1, 1, 1, 1}},
      {"spread 1e6", {1e3, 2, 1, 0.5, 1e-2, 1e-3}},
      {"spread 1e9", {1e4, 1, 1, 1, 1, 1e-5}},
      {"one direction at 1e-12", {1, 1, 1, 1, 1, 1e-12}},
      {"one direction zero", {2, 1, 1, 1, 1, 0}},
      {"two directions zero", {2, 1, 1, 1, 0, 0}},
  };
  // A rotation from a few plane turns.
  Matrix Q(6, 6);
  Q.SetIdentity();
  for (int k = 0; k < 5; ++k) {
    const double a = 0.3 + 0.2 * k, c = std::cos(a), sn = std::sin(a);
    for (int i = 0; i < 6; ++i) {
      const double x = Q(i, k), y = Q(i, k + 1);
      Q(i, k) = c * x - sn * y, Q(i, k + 1) = sn * x + c * y;
    }
  }
  const double units[6] = {1, 10, 0.1, 3, 1e3, 1e-2};
  for (const Case& cs : cases) {
    Matrix B(6, 6);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        double v = 0;
        for (int k = 0; k < 6; ++k) v += Q(i, k) * cs.d[k] * Q(j, k);
        B(i, j) = v * units[i] * units[j];
      }
    // The reference: the decomposition's pseudo-inverse of the same scaled block.
    Matrix S(6, 6), U, V, D, Dinv, ref(6, 6);
    double scale[6];
    for (int i = 0; i < 6; ++i) scale[i] = 1.0 / std::sqrt(B(i, i));
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) S(i, j) = B(i, j) * scale[i] * scale[j];
    ref.PseudoInverseParts(S, U, V, D, Dinv, -1e-10);
    StepScratch s;
    s.B = B;
    Matrix inv(6, 6);
    FrameBlockPseudoInverse(s, inv);
    double worst = 0, big = 0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        const double r = ref(i, j) * scale[i] * scale[j];
        worst = std::max(worst, std::fabs(inv(i, j) - r));
        big = std::max(big, std::fabs(r));
      }
    EXPECT_LE(worst, 1e-6 * big) << cs.what;
  }
}

// Over the pool the update moves each frame block's frames beside its
// scaling; on the calling thread it scales everything first. Both give the
// same bits: two copies of a scene take the same pooled step, then the same
// fractions of it again, one copy over the pool, the other without. Scenes
// with enough frame blocks for the pooled form, the held first frame, a
// moving object, a hold segment, a tripod and a zoom (per-frame FOV updates
// read from the scaled blocks).
TEST(BundleStep, ThePooledUpdateGivesTheCallingThreadsBits) {
  struct Case {
    const char* name;
    void (*set)(GenOptions&);
  } cases[] = {
      {"camera", [](GenOptions&) {}},
      {"moving object", [](GenOptions& o) { o.movingObject = true; }},
      {"hold segment", [](GenOptions& o) { o.hold = true; }},
      {"tripod", [](GenOptions& o) { o.tripod = true; }},
      {"zoom", [](GenOptions& o) { o.lensMode = FOV_ZOOM; }},
  };
  ParallelTaskPool pool(4);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    GenOptions o;
    o.frames = 90;
    o.trackers = 16;
    o.noise = 1e-4;
    k.set(o);
    GenScene scene[2] = {MakeScene(31, o), MakeScene(31, o)};
    DistanceGauge gauge[2];
    for (int i = 0; i < 2; ++i) {
      Crank& c = *scene[i].crank;
      c.options.stopOnErrorHpix = 0.0;
      FixGauge(c, gauge[i]);
      Perturb(c, 32, 0.01, 0.5);
      c.BuildLayout();
      c.UsePool(&pool);
      double frac = 1.0;
      EXPECT_EQ(BundleStep(c, frac), 0);
    }
    Crank& pooled = *scene[0].crank;
    Crank& alone = *scene[1].crank;
    ASSERT_GE(pooled.nblk, 64);  // the pooled form's least block count
    ASSERT_TRUE(SameBits(Snap(pooled), Snap(alone)));
    pooled.updateForm.caller = 1e9;  // the calling thread's form lately slow: the pool's from here on
    alone.UsePool(nullptr);
    for (double factor : {0.5, 1.0, -0.25}) {
      SCOPED_TRACE(factor);
      RepeatLastStep(pooled, factor);
      RepeatLastStep(alone, factor);
      EXPECT_TRUE(SameBits(Snap(pooled), Snap(alone)));
    }
  }
}
