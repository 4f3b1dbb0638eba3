// Seed frame choice: the affine misfit measure (against Eigen's least
// squares), the stride of start frames, hold-frame back-off, tripod
// acceptance and the short-pair fallback with its defaults.
#include "solver/seedframes.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "foundation/config.h"
#include "solver/seed_kit.h"
#include "solver/solverun.h"
#include "support/testpaths.h"

namespace {

// A camera of nframe frames and n trackers, every key unset.
void BuildEmpty(SeedShot& s, int32_t nframe, int32_t n) {
  SeedPhase& p = s.phase;
  p.shots[0].end = nframe - 1;
  p.AddObject(-1, "Camera01");
  p.objs[0].endF = nframe - 1;
  for (int32_t i = 0; i < n; ++i) p.AddTracker(0, 0, nframe - 1);
  s.crank = std::make_unique<SolveRun>(p, p, &s.stop);
  s.crank->crank.UsePool(nullptr);
  for (auto& t : s.Cam().trks)
    for (auto& k : t->keys) k = TrkKey();
}

// Keys of a pair with parallax (points at depths 3..9, B one unit to the
// side and turned) at frames a and b, for trackers [first, first + n).
void KeyPair(SeedShot& s, int32_t a, int32_t b, int32_t first, int32_t n, uint32_t seed) {
  PairTruth t;
  t.T = Vector(1, 0.1, 0);
  seedkit::RotXYZ(0.02, 0.1, 0.0, t.Rb);
  t.aspect = s.Cam().cam->shotAspectRaw;
  seedkit::MakePoints(t, n, seed);
  for (int32_t i = 0; i < n; ++i) {
    CrankTrk& tr = *s.Cam().trks[static_cast<size_t>(first + i)];
    double u = 0, v = 0;
    seedkit::Project(t.pts[static_cast<size_t>(i)], t.focal, t.aspect, &u, &v);
    tr.keys[a] = {float(u), float(v), 1.0f};
    seedkit::Project(seedkit::CamB(t, t.pts[static_cast<size_t>(i)]), t.focal, t.aspect, &u, &v);
    tr.keys[b] = {float(u), float(v), 1.0f};
  }
}

}  // namespace

TEST(PairPerspectiveMeasure, AffineExactAndBesideEigen) {
  SeedShot s;
  BuildEmpty(s, 3, 12);
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> U(-0.8, 0.8);
  const double a = s.Cam().cam->shotAspectRaw;
  // Frame 1 an exact affine image of frame 0; frame 2 the same plus a disturbance.
  for (auto& t : s.Cam().trks) {
    const double x = U(rng), y = U(rng);
    t->keys[0] = {float(x), float(y), 1.0f};
    t->keys[1] = {float(0.9 * x + 0.1 * y + 0.05), float(-0.2 * x + 1.1 * y - 0.03), 1.0f};
    t->keys[2] = {float(0.9 * x + 0.1 * y + 0.05 + 0.05 * x * y), float(-0.2 * x + 1.1 * y - 0.03 + 0.03 * x * x), 1.0f};
  }
  LsqScratch sc;
  int32_t n = 0;
  EXPECT_LT(PairPerspectiveMeasure(s.crank->crank, 0, 0, 1, sc, &n), 1e-6);
  EXPECT_EQ(n, 12);
  // Eigen: the same system, residual sqrt(2 SSR / (R - 6)).
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(24, 6);
  Eigen::VectorXd b(24);
  int r = 0;
  for (auto& t : s.Cam().trks) {
    const double xa = t->keys[0].u, ya = t->keys[0].v;
    A.row(r) << xa, ya, 1, 0, 0, 0;
    b[r++] = t->keys[2].u;
    A.row(r) << 0, 0, 0, xa / a, ya / a, 1 / a;
    b[r++] = t->keys[2].v / a;
  }
  const Eigen::VectorXd x = A.colPivHouseholderQr().solve(b);
  const double ref = std::sqrt(2.0 * (A * x - b).squaredNorm() / 18.0);
  EXPECT_NEAR(PairPerspectiveMeasure(s.crank->crank, 0, 0, 2, sc, &n), ref, 1e-9);
  // Three shared trackers: -(3 + 1); four: measurable (two degrees of freedom).
  for (size_t i = 3; i < 12; ++i) s.Cam().trks[i]->keys[2].w = 0.0f;
  EXPECT_EQ(PairPerspectiveMeasure(s.crank->crank, 0, 0, 2, sc, &n), -4.0);
  EXPECT_EQ(n, 3);
  s.Cam().trks[3]->keys[2].w = 1.0f;
  EXPECT_GE(PairPerspectiveMeasure(s.crank->crank, 0, 0, 2, sc, &n), 0.0);
  EXPECT_EQ(CountSharedTrackers(s.crank->crank, 0, 0, 2), 4);
}

TEST(SeedStartStride, Table) {
  const int32_t cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {11, 1}, {12, 1}, {24, 2}, {999, 83}, {1000, 41}, {2400, 100}};
  for (auto& c : cases) EXPECT_EQ(SeedStartStride(c[0]), c[1]) << c[0];
}

TEST(ChooseSeedFrames, PicksTheParallaxPairAndWritesIt) {
  SeedShot s;
  BuildEmpty(s, 24, 40);
  KeyPair(s, 4, 17, 0, 40, 3);
  int32_t A = -1, B = -1;
  ASSERT_TRUE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
  EXPECT_EQ(A, 4);
  EXPECT_EQ(B, 17);
  EXPECT_EQ(s.phase.objs[0].startF, 4);
  EXPECT_EQ(s.phase.objs[0].endF, 17);
}

TEST(ChooseSeedFrames, HoldFramesBackOffWithinTheStride) {
  // 24 frames: starts 0, 2, 4, ...; frame 4 is held, so that start is 3.
  {
    SeedShot s;
    BuildEmpty(s, 24, 40);
    KeyPair(s, 3, 17, 0, 40, 3);
    s.Cam().holdFrame.assign(24, 0);
    s.Cam().holdFrame[4] = 1;
    int32_t A = -1, B = -1;
    ASSERT_TRUE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
    EXPECT_EQ(A, 3);
    EXPECT_EQ(B, 17);
  }
  // Frames 2..4 held: the start at 4 finds no frame down to 2 and is skipped;
  // the pair lives only there, and the fallback finds too few trackers.
  {
    SeedShot s;
    BuildEmpty(s, 24, 40);
    KeyPair(s, 3, 17, 0, 40, 3);
    s.Cam().holdFrame.assign(24, 0);
    for (int f = 2; f <= 4; ++f) s.Cam().holdFrame[f] = 1;
    int32_t A = -1, B = -1;
    EXPECT_FALSE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
  }
}

TEST(ChooseSeedFrames, GivenFramesOneAutomaticEndAndTripods) {
  // Neither automatic: given frames back unchanged; a start the shot does not
  // solve becomes frame 0.
  {
    SeedShot s;
    BuildEmpty(s, 20, 10);
    s.phase.autoBeg = s.phase.autoEnd = 0;
    s.phase.objs[0].startF = 77, s.phase.objs[0].endF = 9;
    int32_t A = -1, B = -1;
    ASSERT_TRUE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
    EXPECT_EQ(A, 0);
    EXPECT_EQ(B, 9);
    EXPECT_EQ(s.phase.objs[0].startF, 77);
  }
  // Only the end automatic: scanned forward from the start.
  {
    SeedShot s;
    BuildEmpty(s, 20, 30);
    KeyPair(s, 2, 12, 0, 30, 5);
    s.phase.autoBeg = 0;
    s.phase.objs[0].startF = 2;
    int32_t A = -1, B = -1;
    ASSERT_TRUE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
    EXPECT_EQ(A, 2);
    EXPECT_EQ(B, 12);
    EXPECT_EQ(s.phase.objs[0].endF, 12);
  }
  // Only the start automatic: scanned backward from the end.
  {
    SeedShot s;
    BuildEmpty(s, 20, 30);
    KeyPair(s, 2, 12, 0, 30, 5);
    s.phase.autoEnd = 0;
    s.phase.objs[0].endF = 12;
    int32_t A = -1, B = -1;
    ASSERT_TRUE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
    EXPECT_EQ(A, 2);
    EXPECT_EQ(B, 12);
  }
  // A tripod below its threshold still takes its best-measured pair.
  {
    SeedShot s;
    BuildEmpty(s, 12, 20);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> U(-0.8, 0.8);
    for (auto& t : s.Cam().trks) {
      const double x = U(rng), y = U(rng);
      for (int f = 0; f < 12; ++f) t->keys[f] = {float(x + 0.01 * f), float(y), 1.0f};
      t->keys[7] = {float(x + 0.07 + 1e-5 * x * x), float(y + 1e-5 * x * y), 1.0f};
    }
    s.Cam().isTripod = 1;
    int32_t A = -1, B = -1;
    ASSERT_TRUE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
    EXPECT_EQ(A, 0);
    EXPECT_EQ(B, 7);
  }
}

TEST(SeedFramesLittlePerspective, ShippedSettingsHoldTheDefaults) {
  // The settings file installed beside the program carries the fallback's
  // keys with the values the code falls back to.
  ConfigTable t;
  const std::string path = SourceDir() + "/gui/app/data/config.txt";
  ASSERT_EQ(ReadConfigText(t, path.c_str()), 1) << ConfigErrorText();
  EXPECT_STREQ(ConfigErrorText(), "");
  const uint32_t sec = ConfigTag("afsl");
  const struct {
    const char* key;
    double value, fallback;
  } keys[] = {{"mndf", 10, SEEDPAIR_MIN_DISTANCE},
              {"mnct", 8, SEEDPAIR_MIN_SHARED},
              {"mntf", 0.5, SEEDPAIR_MIN_FRACTION},
              {"mxfm", 200, SEEDPAIR_MAX_FRAME}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    ASSERT_TRUE(ConfigHas(t, sec, ConfigTag(k.key)));
    EXPECT_EQ(ConfigGetDouble(t, sec, ConfigTag(k.key)), k.value);
    EXPECT_EQ(k.fallback, k.value);
  }
}

TEST(SeedFramesLittlePerspective, DefaultsAndTheConfiguration) {
  // Every frame an affine image of the others: nothing qualifies, and the
  // fallback takes frame 0 and extends from frame 10 while 8 (and half the
  // first pair's) trackers are shared.
  SeedShot s;
  BuildEmpty(s, 60, 20);
  std::mt19937 rng(6);
  std::uniform_real_distribution<double> U(-0.8, 0.8);
  for (size_t i = 0; i < s.Cam().trks.size(); ++i) {
    const double x = U(rng), y = U(rng);
    // Trackers 0..9 live to frame 40, the others to frame 25.
    const int32_t last = i < 10 ? 40 : 25;
    for (int f = 0; f <= last; ++f) s.Cam().trks[i]->keys[f] = {float(x + 0.002 * f), float(y), 1.0f};
  }
  int32_t A = -1, B = -1;
  ASSERT_TRUE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
  EXPECT_EQ(A, 0);
  EXPECT_EQ(B, 40);  // need max(round(20 x 0.5), 8) = 10 shared: trackers 0..9 reach frame 40
  EXPECT_EQ(s.crank->crank.log.size(), 2u);
  EXPECT_EQ(s.crank->crank.log[0], "Camera01: Little perspective in shot but proceeding anyway. See FAQs");
  // The configuration's keys replace the defaults; a pair of one frame is refused.
  const uint32_t sec = ConfigTag("afsl");
  AppConfig.Add(sec, ConfigTag("mndf"), 0);
  AppConfig.Add(sec, ConfigTag("mxfm"), 0);
  EXPECT_FALSE(SeedFramesLittlePerspective(s.crank->crank, 0, &A, &B));
  AppConfig.Add(sec, ConfigTag("mntf"), 0.0);
  ConfigRemove(AppConfig, sec, ConfigTag("mxfm"));
  AppConfig.Add(sec, ConfigTag("mxfm"), 30);
  s.crank->crank.constrainAsked = 1;
  ASSERT_TRUE(SeedFramesLittlePerspective(s.crank->crank, 0, &A, &B));
  EXPECT_EQ(A, 0);
  EXPECT_EQ(B, 29);  // below mxfm, 8 or more shared
  EXPECT_EQ(s.crank->crank.log.back(), "Camera01: Or, turn off Constrain and solve that way first.");
  for (const char* k : {"mndf", "mxfm", "mntf"}) ConfigRemove(AppConfig, sec, ConfigTag(k));
  // Tripods never fall back.
  s.Cam().isTripod = 1;
  EXPECT_FALSE(ChooseSeedFrames(s.crank->crank, 0, &A, &B));
}
