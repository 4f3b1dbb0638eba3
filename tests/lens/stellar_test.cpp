/*
 * Checks the Stellar solver, which finds a camera's turning and its lens from tracked points,
 * against scenes held in memory whose answer is known. MakePan films random directions through a
 * known lens and fills a MemScene with tracks and blips. A Stellar built on that scene takes
 * copies of the trackers, and the links, path and far points it writes land in the scene's
 * containers for comparison. A full run goes Setup, UpdateLens, ChainPath, WritePath, while other
 * tests take single steps alone. The scene must be filled before the solver is constructed and
 * must outlive it.
 */
#include "lens/stellar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/parallel.h"
#include "lens/groovy.h"
#include "lens/qylensmodel.h"

namespace {

constexpr double kDeg = 0.017453292519943295;

// Trackers, blips and written results held in memory.
struct MemScene : StellarScene {
  // A frame absent from pos counts as not tracked. Links come back by row, while TrackedAt is
  // asked by list index, so the two numbers must not be mixed. The feature is the world point
  // behind the track; no scene call hands it to the solver, which lets tests judge the links.
  struct Track {
    int32_t row = 0, link = -1, feature = -1;
    std::map<int32_t, std::pair<double, double>> pos;
  };
  std::vector<Track> tracks;
  std::vector<std::vector<float>> blips;  // u, v pairs per frame
  std::vector<std::pair<int32_t, int32_t>> links;
  std::vector<int32_t> pathFrames;
  std::vector<Transform> poses;
  std::map<int32_t, std::vector<double>> far;
  // Three different values, so a swapped or negated axis shows in the poses written.
  double seed[3] = {1, 2, 3};

  int32_t TrackerCount() override { return static_cast<int32_t>(tracks.size()); }
  int32_t TrackerRow(int32_t i) override { return tracks[i].row; }
  int32_t TrackerLink(int32_t i) override { return tracks[i].link; }
  // When the frame is missing, x and y keep their old values, so the result has to be checked
  // before they are read.
  bool TrackedAt(int32_t i, int32_t f, double& x, double& y) override {
    auto it = tracks[i].pos.find(f);
    if (it == tracks[i].pos.end()) return false;
    x = it->second.first;
    y = it->second.second;
    return true;
  }
  // The step is in bytes, 8 for a pair of floats, and the count is in blips, not floats. The
  // pointer leads into the scene's own vector and holds until that frame's blips change. For an
  // empty or outside frame the count is 0 and uv is left unset.
  int32_t Blips(int32_t f, const float*& uv, int32_t& step) override {
    step = 2 * sizeof(float);
    if (f < 0 || f >= static_cast<int32_t>(blips.size()) || blips[f].empty()) return 0;
    uv = blips[f].data();
    return static_cast<int32_t>(blips[f].size() / 2);
  }
  void SetLink(int32_t t, int32_t o) override { links.emplace_back(t, o); }
  void SeedPosition(int32_t, double p[3]) override { std::memcpy(p, seed, sizeof seed); }
  void WritePath(const std::vector<int32_t>& f, const std::vector<Transform>& p) override {
    pathFrames = f;
    poses = p;
  }
  double WorldSize() override { return 10.0; }
  void WriteFarTracker(int32_t t, const double p[3]) override { far[t] = {p[0], p[1], p[2]}; }

  // A tracker at a fixed position over frames first .. last.
  int32_t AddRange(int32_t first, int32_t last, double x = 0.0, double y = 0.0) {
    // The row equals the list index here, so tests built on this helper may use one number for
    // both. With first equal to last the tracker lives in a single frame.
    Track t;
    t.row = static_cast<int32_t>(tracks.size());
    for (int32_t f = first; f <= last; ++f) t.pos[f] = {x, y};
    tracks.push_back(t);
    return t.row;
  }
};

// A camera turning about its vertical axis once every `turn` frames, seeing
// points spread over a band of directions through a known lens.
struct PanSetup {
  int32_t lensType = 1;
  double fov = 60 * kDeg, quadratic = -0.08;
  // With a turn of 190, frame 190 sees what frame 0 saw and frames 191 to 199 repeat 1 to 9, so
  // the loop frame lies inside the shot and not at its end.
  int32_t frames = 200, turn = 190;
  int32_t points = 700;
  double noisePx = 0.2;
};

struct Pan {
  MemScene scene;
  double aspect = 1.5;
  int32_t width = 1920;
  std::vector<double> yaw;  // per frame
};

// Row-major, for a camera looking along -z. A point at azimuth t appears at t + a: with a = 90
// degrees the point straight ahead, (0, 0, -1), moves to (1, 0, 0).
void YawMatrix(double a, double m[9]) {  // column-vector rotation of a world direction into the camera
  const double c = std::cos(a), s = std::sin(a);
  const double r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  std::memcpy(m, r, sizeof r);
}

// Directions are drawn once, then each frame turns them into the camera and projects them through
// the true lens. What is seen becomes a blip and a sample of the tracker following that point. The
// yaw of each frame is kept as the truth for the path.
std::unique_ptr<Pan> MakePan(const PanSetup& su) {
  auto pan = std::make_unique<Pan>();
  QyLensSolver truth;
  truth.aspect = pan->aspect;
  truth.invAspect = 1 / pan->aspect;
  truth.lensfov = su.fov;
  truth.quadratic = su.quadratic;
  EXPECT_TRUE(truth.SetLensType(su.lensType, QY_RADIAL));
  // A constant seed makes runs repeat. Directions are drawn first and noise afterwards, two values
  // per sighting, so a change in what is visible shifts the noise of later sightings too.
  std::mt19937 rng(12345);
  // Elevations stay within 0.25 radians, about 14 degrees, of the horizon.
  std::uniform_real_distribution<double> az(0, 2 * M_PI), el(-0.25, 0.25);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<std::array<double, 3>> world;
  for (int32_t i = 0; i < su.points; ++i) {
    const double a = az(rng), e = el(rng);
    world.push_back({std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)});
  }
  // Image coordinates span 2 units over the width and over the height, so pixels convert
  // differently per axis. For 0.2 pixels on 1920 by 1280 this gives about 0.00021 in u and 0.00031
  // in v.
  const double nu = su.noisePx * 2.0 / pan->width, nv = su.noisePx * 2.0 / (pan->width / pan->aspect);
  pan->scene.blips.resize(su.frames);
  // Holds -1 while a point is out of view.
  std::vector<int32_t> open(world.size(), -1);  // tracker following each point
  for (int32_t f = 0; f < su.frames; ++f) {
    const double a = 2 * M_PI * f / su.turn;
    pan->yaw.push_back(a);
    double m[9];
    YawMatrix(a, m);
    for (size_t p = 0; p < world.size(); ++p) {
      const auto& w = world[p];
      const double d[3] = {m[0] * w[0] + m[1] * w[1] + m[2] * w[2], m[3] * w[0] + m[4] * w[1] + m[5] * w[2],
                           m[6] * w[0] + m[7] * w[1] + m[8] * w[2]};
      double uv[2];
      // The order of the tests matters: uv is read after RayToImage has succeeded. Points beside
      // or behind the camera drop out first through d[2], and the 0.97 limit keeps a margin inside
      // the frame edge.
      const bool seen = d[2] < -0.05 && truth.RayToImage(d, uv) && std::fabs(uv[0]) < 0.97 &&
                        std::fabs(uv[1]) < 0.97;
      if (!seen) {
        // Forgetting the tracker here makes a returning point start a new one with the same
        // feature. Those pairs, one at frame 0 and one after the full turn, are what the seam
        // matching has to find.
        open[p] = -1;
        continue;
      }
      // Blips take the exact projection, rounded to float; the noise goes to the tracks alone.
      pan->scene.blips[f].push_back(static_cast<float>(uv[0]));
      pan->scene.blips[f].push_back(static_cast<float>(uv[1]));
      if (open[p] < 0) {
        open[p] = static_cast<int32_t>(pan->scene.tracks.size());
        MemScene::Track t;
        // An index passed where a row belongs then misses or hits the wrong feature, and the link
        // checks fail.
        t.row = open[p] + 100;  // rows differ from list indexes
        t.feature = static_cast<int32_t>(p);
        pan->scene.tracks.push_back(t);
      }
      pan->scene.tracks[open[p]].pos[f] = {uv[0] + nu * noise(rng), uv[1] + nv * noise(rng)};
    }
  }
  return pan;
}

// The lens given is the starting guess and may differ from the one that filmed the pan. The solver
// keeps the address of the scene inside pan, so pan has to stay alive as long as the result.
std::unique_ptr<Stellar> SolverFor(Pan& pan, ParallelTaskPool* pool, int32_t lensType, double fov, double quad) {
  auto s = std::make_unique<Stellar>(static_cast<int32_t>(pan.scene.blips.size()), 0, &pan.scene, pool);
  s->imageWidth = pan.width;
  s->aspect = pan.aspect;
  s->invAspect = 1 / pan.aspect;
  s->lensfov = fov;
  s->quadratic = quad;
  EXPECT_TRUE(s->SetLensType(lensType, QY_RADIAL | QY_OPT_QUADRATIC));
  return s;
}

// Sums the elementwise products, which is the trace of one matrix transposed times the other,
// equal to 1 + 2 cos(angle). Equal rotations give 3, hence (3 - 1) / 2 = 1 and angle 0. Both must
// use the same row and column layout, or the angle comes out wrong.
double AngleBetween(const Transform& a, const double m[9]) {
  double tr = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) tr += a.m[i][k] * m[3 * i + k];
  // Rounding can push the cosine slightly past 1, where acos would give NaN.
  return std::acos(std::clamp((tr - 1) / 2, -1.0, 1.0));
}

std::vector<std::pair<int32_t, int32_t>> Hops(const StellarJourney& j) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const auto& h : j.hops) out.emplace_back(h->f0, h->f1);
  return out;
}

}  // namespace

// The calibration of a full pan: the loop frame, the seam links, the lens and the path.
TEST(Stellar, CalibratesAFullPanFromHiddenTruth) {
  struct Case {
    const char* name;
    int32_t lensType;
    double fov, quadratic;
  } cases[] = {{"perspective", 1, 60 * kDeg, -0.08}, {"fisheye", 4, 120 * kDeg, 0.06}};
  ParallelTaskPool pool(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanSetup su;
    su.lensType = c.lensType;
    su.fov = c.fov;
    su.quadratic = c.quadratic;
    auto pan = MakePan(su);
    // Starts 4 degrees too wide and with no distortion, so the lens has to be found and not just
    // kept.
    auto s = SolverFor(*pan, &pool, c.lensType, c.fov + 4 * kDeg, 0.0);
    s->goes360 = 1;
    s->Setup();
    // An empty message is how Setup reports success.
    EXPECT_EQ(s->message, "");
    EXPECT_NEAR(s->targetframe, su.turn, 1);
    ASSERT_FALSE(s->hops.empty());

    // Seam links: trackers at the loop frame whose feature another tracker saw at 0.
    std::map<int32_t, int32_t> featureOfRow;
    // Links name trackers by row, so the features are looked up by row as well.
    for (const auto& t : pan->scene.tracks) featureOfRow[t.row] = t.feature;
    int32_t seam = 0;
    for (const auto& t : s->trackers) {
      // Trackers seen at both ends need no partner and are passed over. For the rest, one is
      // counted for each tracker at frame 0 that follows the same feature.
      if (!t->ValidAt(s->targetframe) || t->ValidAt(0)) continue;
      const int32_t f = featureOfRow[t->tracker];
      for (const auto& o : s->trackers)
        if (o.get() != t.get() && o->ValidAt(0) && featureOfRow[o->tracker] == f) ++seam;
    }
    int32_t right = 0;
    for (const auto& [a, b] : pan->scene.links) {
      // Any link between different features fails at once, while the count below asks that at
      // least nine tenths of the possible links were made. Wrong links and missing links are thus
      // caught separately.
      EXPECT_EQ(featureOfRow[a], featureOfRow[b]) << a << " linked to " << b;
      right += featureOfRow[a] == featureOfRow[b];
    }
    // Without a fair number of seam pairs the share of links found would mean little.
    ASSERT_GT(seam, 10);
    EXPECT_GE(right, 0.9 * seam);

    s->UpdateLens();
    EXPECT_NEAR(s->lensfov / kDeg, c.fov / kDeg, 0.1);
    // Two percent of the true value: for -0.08 the result must lie within 0.0016.
    EXPECT_NEAR(s->quadratic, c.quadratic, 0.02 * std::fabs(c.quadratic));

    // The path is chained after the lens update, so it is built from the refined solution.
    // WritePath then hands it to the scene.
    s->ChainPath();
    s->WritePath();
    ASSERT_FALSE(pan->scene.pathFrames.empty());
    for (int32_t f = 0; f < s->frameCount; ++f) {
      // Frames without a key carry no orientation to compare.
      if (!s->hasOrientation[f]) continue;
      double m[9];
      YawMatrix(pan->yaw[f], m);
      // The comparison is absolute, with no alignment first: the yaw at frame 0 is 0, and the
      // solver's path has to start from that same orientation.
      EXPECT_LT(AngleBetween(s->orientation[f], m) / kDeg, 0.05) << "frame " << f;
    }
    // The scene gets the orientation turned into its axes, at the seed position.
    const Transform& p0 = pan->scene.poses.front();
    // The seed (1, 2, 3) comes out as (1, -3, 2): x stays, the new y is -z and the new z is y.
    EXPECT_NEAR(p0.m[3][0], 1, 1e-12);
    EXPECT_NEAR(p0.m[3][1], -3, 1e-12);
    EXPECT_NEAR(p0.m[3][2], 2, 1e-12);
  }
}

// The same numbers on one worker and on sixteen.
TEST(Stellar, WorkerCountDoesNotChangeResults) {
  PanSetup su;
  su.frames = 120;
  su.turn = 100;
  su.points = 400;
  auto pan = MakePan(su);
  ParallelTaskPool one(1), many(16);
  double err[2];
  int32_t loop[2];
  std::vector<std::pair<int32_t, int32_t>> links[2];
  ParallelTaskPool* pools[2] = {&one, &many};
  for (int i = 0; i < 2; ++i) {
    // Both solvers write into the same scene, so links left from the first run would be counted in
    // the second.
    pan->scene.links.clear();
    auto s = SolverFor(*pan, pools[i], 1, 62 * kDeg, -0.05);
    s->goes360 = 1;
    loop[i] = s->FindLoop();
    s->Setup();
    err[i] = s->ErrorRms();
    links[i] = pan->scene.links;
  }
  EXPECT_EQ(loop[0], loop[1]);
  // Compares the bits, not a tolerance: sums grouped differently per worker would already fail
  // here.
  EXPECT_EQ(std::memcmp(&err[0], &err[1], sizeof(double)), 0) << err[0] << " " << err[1];
  EXPECT_EQ(links[0], links[1]);
  // Two errors of exactly 0 would agree without having shown anything.
  EXPECT_GT(err[0], 0.0);
}

// Hops end where too few of their starting trackers remain; the last two share evenly.
TEST(Stellar, JourneyHopsAndShiftedCopies) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> groups;  // four trackers per range
    int32_t frames;
    int32_t maxalternate;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> journeys;
  } cases[] = {
      {"(0,10)(10,12) shares", {{0, 10}, {10, 12}}, 13, 0, {{{0, 6}, {6, 12}}}},
      {"(0,10)(10,11) shares", {{0, 10}, {10, 11}}, 12, 0, {{{0, 5}, {5, 11}}}},
      {"(0,1)(1,2) stays", {{0, 1}, {1, 2}}, 3, 0, {{{0, 1}, {1, 2}}}},
      {"(4,6)(6,12) stays", {{0, 4}, {4, 6}, {6, 12}}, 13, 0, {{{0, 4}, {4, 6}, {6, 12}}}},
      {"all seen: one hop", {{0, 9}}, 10, 1, {{{0, 9}}}},
      {"2 copies", {{0, 10}, {10, 12}}, 13, 2, {{{0, 6}, {6, 12}}, {{0, 5}, {5, 12}}, {{0, 7}, {7, 12}}}},
      {"3 as 2", {{0, 10}, {10, 12}}, 13, 3, {{{0, 6}, {6, 12}}, {{0, 5}, {5, 12}}, {{0, 7}, {7, 12}}}},
      {"negative", {{0, 10}, {10, 12}}, 13, -4, {{{0, 6}, {6, 12}}}},
      {"copies leaving the frames are left out",
       {{0, 1}, {1, 2}},
       3,
       15,
       {{{0, 1}, {1, 2}}, {{0, 0}, {0, 2}}, {{0, 2}, {2, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemScene scene;
    for (const auto& [a, b] : c.groups)
      for (int k = 0; k < 4; ++k) scene.AddRange(a, b, 0.1 * k, 0.05 * k);
    Stellar s(c.frames, 0, &scene);
    // A hop may go on while at least half of its starting trackers remain; with four per range
    // they vanish together, so the boundary falls at the range end.
    s.rolloff = 0.5;
    s.maxalternate = c.maxalternate;
    s.Setup();
    // With goes360 off, the target is the last frame.
    EXPECT_EQ(s.targetframe, c.frames - 1);
    ASSERT_EQ(s.journeys.size(), c.journeys.size());
    size_t hops = 0;
    for (size_t j = 0; j < c.journeys.size(); ++j) {
      // Copies come in pairs that move the inner boundary by one frame down and up: 6 gives 5 and
      // 7. An odd count of 3 makes one pair, and a negative count makes none. In three frames,
      // boundary 1 can move to 0 and 2, while a shift of two would leave the shot.
      EXPECT_EQ(Hops(*s.journeys[j]), c.journeys[j]) << "journey " << j;
      hops += c.journeys[j].size();
    }
    // The solver's flat hop list holds the hops of all its journeys.
    EXPECT_EQ(s.hops.size(), hops);
  }
  // Fifteen: fourteen copies of a one-hop journey, all the same hop.
  MemScene scene;
  for (int k = 0; k < 4; ++k) scene.AddRange(0, 29, 0.1 * k, 0.03 * k);
  Stellar s(30, 0, &scene);
  s.Setup();
  ASSERT_EQ(s.journeys.size(), 15u);
  // A single hop has no inner boundary to shift, so the copies are identical.
  for (const auto& j : s.journeys) EXPECT_EQ(Hops(*j), (std::vector<std::pair<int32_t, int32_t>>{{0, 29}}));
  // A second set-up adds its journeys and hops behind the first ones.
  s.Setup();
  EXPECT_EQ(s.journeys.size(), 30u);
  // The second Setup lists the hops of all 30 journeys again: 15 + 30 = 45.
  EXPECT_EQ(s.hops.size(), 45u);  // the first fifteen stand twice
}

// The hop solve: exact for a pure rotation, 4 below three shared trackers.
TEST(Stellar, HopSolveAndErrors) {
  MemScene scene;
  QyLensSolver cam;
  cam.lensfov = 50 * kDeg;
  ASSERT_TRUE(cam.SetLensType(1, QY_RADIAL));
  double m[9];
  YawMatrix(5 * kDeg, m);
  // Four directions in front of the camera, not on one line, so the rotation is fully determined.
  const double dirs[4][3] = {{0.1, 0.05, -1}, {-0.2, 0.1, -1}, {0.05, -0.2, -1}, {0.2, 0.2, -1}};
  for (int i = 0; i < 4; ++i) {
    MemScene::Track t;
    t.row = i;
    double uv[2], d1[3];
    cam.RayToImage(dirs[i], uv);
    t.pos[0] = {uv[0], uv[1]};
    for (int k = 0; k < 3; ++k) d1[k] = m[3 * k] * dirs[i][0] + m[3 * k + 1] * dirs[i][1] + m[3 * k + 2] * dirs[i][2];
    cam.RayToImage(d1, uv);
    // The fourth tracker is missing from frame 1, so the hop (0, 1) shares three, the fewest it
    // can be solved from.
    if (i < 3) t.pos[1] = {uv[0], uv[1]};
    scene.tracks.push_back(t);
  }
  Stellar s(2, 0, &scene);
  s.lensfov = 50 * kDeg;
  s.imageWidth = 1000;
  ASSERT_TRUE(s.SetLensType(1, QY_RADIAL));
  Matrix3x3 r;
  r.SetIdentity();
  // A start value no solve can produce, so the count of 3 must have been written by SolveHop.
  double count = -1;
  // The rotation goes in as a start and comes back as the result, taking frame 0 directions to
  // frame 1.
  EXPECT_LT(s.SolveHop(s.work[0], 0, 1, r, false, count), 1e-20);
  EXPECT_EQ(count, 3);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], m[k], 1e-9);

  // A second set-up lists every hop twice; each is still solved once, on any worker.
  ParallelTaskPool pool(16);
  Stellar twice(2, 0, &scene, &pool);
  twice.imageWidth = 1000;
  twice.lensfov = 50 * kDeg;
  ASSERT_TRUE(twice.SetLensType(1, QY_RADIAL));
  twice.Setup();
  twice.Setup();
  EXPECT_EQ(twice.hops.size(), 45u);
  EXPECT_LT(twice.ErrorRms(), 1e-6);
  for (const StellarHop* h : twice.hops) EXPECT_EQ(h->count, 3);

  // Two shared trackers: error 4, the rotation and count kept.
  scene.tracks[2].pos.erase(1);
  Stellar two(2, 0, &scene);
  two.imageWidth = 1000;
  ASSERT_TRUE(two.SetLensType(1, QY_RADIAL));
  // Without copies there is exactly one hop, whose fields can be checked directly.
  two.maxalternate = 0;
  two.Setup();
  ASSERT_EQ(two.hops.size(), 1u);
  EXPECT_TRUE(std::isinf(two.ErrorRms()));  // no solve succeeded
  EXPECT_EQ(two.hops[0]->err, 4.0);
  EXPECT_EQ(two.hops[0]->count, 0.0);
  EXPECT_EQ(two.hops[0]->rotation[0], 1.0);

  // Target frame 0: one hop (0, 0) pairing every tracker with itself.
  Stellar zero(2, 0, &scene);
  ASSERT_TRUE(zero.SetLensType(1, QY_RADIAL));
  zero.targetframe = 0;
  // Called without Setup, which leaves out the search and the matching.
  zero.BuildJourney();
  ASSERT_EQ(Hops(*zero.journeys[0]), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  double n = 0;
  // r still holds the 5 degree turn from the first solve. The count is 4 because the tracker
  // missing from frame 1 is present in frame 0.
  EXPECT_EQ(zero.SolveHop(zero.work[0], 0, 0, r, false, n), 0.0);
  EXPECT_EQ(n, 4);

  // Offsets outside the frames solve nothing.
  n = 7;
  EXPECT_EQ(zero.SolveHop(zero.work[0], -1, 0, r, false, n), 4.0);
  EXPECT_EQ(zero.SolveHop(zero.work[0], 0, 2, r, false, n), 4.0);
  // A refused solve leaves the count as the caller had it.
  EXPECT_EQ(n, 7);
}

// Set-up failures come back as text and leave no journey.
TEST(Stellar, SetupMessages) {
  MemScene scene;
  for (int k = 0; k < 5; ++k) scene.AddRange(0, 9, 0.1 * k, 0.1);
  {
    Stellar s(10, 0, &scene);
    ASSERT_TRUE(s.SetLensType(1, QY_RADIAL));
    s.goes360 = 1;
    s.Setup();
    // A full turn needs blips to search for the loop frame, and this scene has none yet.
    EXPECT_EQ(s.message, "Blips are required!");
    EXPECT_TRUE(s.journeys.empty());
    // With no hops there is no failed solve, so the error is 0 and not infinite.
    EXPECT_EQ(s.ErrorRms(), 0.0);
    s.Setup();
    // Messages add up over calls; a caller that wants the latest alone has to clear the text
    // first.
    EXPECT_EQ(s.message, "Blips are required!Blips are required!");
  }
  {
    // The scene is shared by the three blocks, so these blips remain for the last one too.
    scene.blips.assign(10, std::vector<float>{0.1f, 0.1f});
    Stellar s(10, 0, &scene);
    s.goes360 = 1;
    s.Setup();  // every tracker is seen at both ends: nothing to link
    EXPECT_EQ(s.message, "Not enough links. ");
    EXPECT_TRUE(s.journeys.empty());
  }
  {
    Stellar s(10, 0, &scene);
    s.goes360 = 1;
    // Frames run from 0 to 9, so 10 is one past the end.
    s.targetframe = 10;
    s.Setup();
    EXPECT_TRUE(s.journeys.empty());
    EXPECT_FALSE(s.message.empty());
    EXPECT_EQ(s.Match(10, 0), 0);
    EXPECT_EQ(s.Match(0, -1), 0);
    EXPECT_TRUE(scene.links.empty());
  }
}

// Blip maps: each blip weighs 1 spread over four cells, clamped at the edges.
TEST(Stellar, LoopMapsAndSearch) {
  MemScene scene;
  scene.blips = {{1.0f, 0.0f, -1.0f, 0.0f, 0.3f, -0.2f}, {}};
  Stellar s(2, 0, &scene);
  s.mapgx = 8;
  s.mapgy = 5;
  StellarLoopMap map(s, s.mapgx, s.mapgy);
  // Rows lie 16 floats apart although 8 of them are cells, so cells must be reached through the
  // stride, as At does.
  EXPECT_EQ(map.stride, 16);
  map.Fill(0);
  float last = 0, first = 0, total = 0;
  for (int r = 0; r < map.rows; ++r) {
    last += map.At(r, 7);
    first += map.At(r, 0);
    for (int c = 0; c < map.cols; ++c) total += map.At(r, c);
  }
  // The blip at u = 1 puts its whole weight in the last column and the one at u = -1 in the first.
  // The third, at u = 0.3, lies between inner columns and adds to neither.
  EXPECT_FLOAT_EQ(last, 1.0f);
  EXPECT_FLOAT_EQ(first, 1.0f);
  EXPECT_FLOAT_EQ(total, 3.0f);
  // v = 0 falls exactly on row 2 of rows 0 to 4, so nothing spreads to the rows beside it.
  EXPECT_FLOAT_EQ(map.At(2, 7), 1.0f);
  StellarLoopMap empty(s, s.mapgx, s.mapgy);
  empty.Fill(1);
  // Against an empty map the difference is the sum of absolute cell values. Squares would fall
  // short of 3, as the third blip is split over cells.
  EXPECT_NEAR(map.Difference(empty), 3.0, 1e-6);

  // A one-frame shot compares its frame with itself.
  Stellar one(1, 0, &scene);
  EXPECT_EQ(one.FindLoop(), 0);

  // Equal frames: the earliest wins on any number of workers.
  MemScene tie;
  tie.blips.assign(40, std::vector<float>{0.5f, 0.5f});
  // These three frames match frame 0 with difference 0, so the frame number alone decides between
  // them, whichever worker finishes first.
  for (int f : {25, 31, 37}) tie.blips[f] = {0.1f, 0.2f, -0.3f, 0.4f};
  tie.blips[0] = {0.1f, 0.2f, -0.3f, 0.4f};
  for (int w : {1, 2, 16}) {
    ParallelTaskPool pool(w);
    Stellar t(40, 0, &tie, &pool);
    EXPECT_EQ(t.FindLoop(), 25) << w << " workers";
  }
  // No blips at the first frame, or maps too small to spread a blip: no frame.
  tie.blips[0].clear();
  EXPECT_EQ(Stellar(40, 0, &tie).FindLoop(), -1);
  tie.blips[0] = {0.1f, 0.2f};
  Stellar small(40, 0, &tie);
  // Spreading a blip needs two neighbouring columns, and a width of 1 has none.
  small.mapgx = 1;
  EXPECT_EQ(small.FindLoop(), -1);
}

// Matching across the seam: the alignment from shared trackers, the fine
// ranges, partners and the links written.
TEST(Stellar, MatchAlignsAndLinks) {
  struct Pt {
    double x, y;
  };
  const std::vector<Pt> feats = {{-0.5, -0.4}, {0.3, -0.3}, {-0.1, 0.0}, {0.4, 0.2}, {-0.3, 0.5}, {0.1, 0.6}};
  struct Case {
    const char* name;
    int32_t shared;  // trackers seen at both frames
    double dx, dy;   // shift of frame 0 against frame 1
    int32_t links;
  } cases[] = {
      {"no shared tracker: coarse pass first", 0, 0.004, -0.003, 6},
      {"one shared: translation", 1, 0.05, 0.03, 5},
      {"two shared: identity", 2, 0.002, 0.001, 4},
      {"three shared: affine", 3, 0.05, -0.04, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemScene scene;
    std::vector<int32_t> at1, at0;
    for (size_t i = 0; i < feats.size(); ++i) {
      const double x0 = feats[i].x + c.dx, y0 = feats[i].y + c.dy;
      if (static_cast<int32_t>(i) < c.shared) {
        const int32_t t = scene.AddRange(1, 1, feats[i].x, feats[i].y);
        // Adding frame 0 to a tracker made for frame 1 makes it seen at both ends.
        scene.tracks[t].pos[0] = {x0, y0};
        at1.push_back(t);
        at0.push_back(t);
      } else {
        at1.push_back(scene.AddRange(1, 1, feats[i].x, feats[i].y));
        at0.push_back(scene.AddRange(0, 0, x0, y0));
      }
    }
    Stellar s(2, 0, &scene);
    EXPECT_EQ(s.Match(1, 0), c.links);
    // After Match the working ranges have been narrowed to the fine ones.
    EXPECT_DOUBLE_EQ(s.umatchrng, 0.007);
    EXPECT_DOUBLE_EQ(s.vmatchrng, 0.007);
    for (size_t i = 0; i < feats.size(); ++i) {
      if (static_cast<int32_t>(i) < c.shared) {
        // -2 marks a tracker seen at both frames, which needs no partner.
        EXPECT_EQ(s.trackers[at1[i]]->partner, -2);
        continue;
      }
      EXPECT_EQ(s.trackers[at1[i]]->partner, at0[i]);
      EXPECT_EQ(s.trackers[at0[i]]->partner, at1[i]);
    }
    EXPECT_EQ(static_cast<int32_t>(scene.links.size()), c.links);
    for (const auto& [a, b] : scene.links) {
      // Rows equal list indexes here, so the first number of a link can be looked up among the
      // trackers of frame 1. The pair is written once, in that direction.
      const auto it = std::find(at1.begin(), at1.end(), a);
      ASSERT_NE(it, at1.end());
      EXPECT_EQ(at0[it - at1.begin()], b);
    }
  }

  // Alignments from one, two and three or more points.
  MemScene scene;
  scene.AddRange(0, 1, 0.1, 0.2);
  scene.tracks[0].pos[0] = {0.15, 0.1};
  Stellar s(2, 0, &scene);
  StellarMatchList r = StellarMatchList::Build(s, 0, nullptr, 0.02);
  StellarAffine a = s.FitAffine(1, r);
  // The alignment takes frame 1 positions to frame 0: 0.15 - 0.1 = 0.05 in u and 0.1 - 0.2 = -0.1
  // in v. Two rows of three, with the shift last in each.
  const double translation[6] = {1, 0, 0.05, 0, 1, -0.1};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(a.a[k], translation[k], 1e-12);
  scene.AddRange(0, 1, 0.4, 0.4);
  Stellar s2(2, 0, &scene);
  // Two points give exact identity even though the first one still moves by (0.05, -0.1).
  a = s2.FitAffine(1, StellarMatchList::Build(s2, 0, nullptr, 0.02));
  const double identity[6] = {1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a.a[k], identity[k]);
}

// A candidate already taken goes to a later tracker that is as near or nearer.
TEST(Stellar, MatchTakesOverAPair) {
  MemScene scene;
  const int32_t c = scene.AddRange(0, 0, 0.0, 0.0);      // seen at b
  const int32_t far = scene.AddRange(1, 1, 0.004, -0.001);  // sorted first (lower v)
  const int32_t near = scene.AddRange(1, 1, 0.001, 0.0);
  Stellar s(2, 0, &scene);
  // MatchPass is called without Match, so the ranges have to be set by hand.
  s.umatchrng = s.vmatchrng = 0.007;
  StellarMatchList r = StellarMatchList::Build(s, 0, nullptr, 0.007);
  StellarMatchList p = s.MatchPass(1, r, nullptr);
  EXPECT_EQ(p.links, 1);
  // The first tracker takes the candidate at a distance of about 0.0041, then the second claims it
  // at 0.001. The pair count stays 1, and the loser goes back to -1, so both sides of a pair
  // agree.
  EXPECT_EQ(s.trackers[c]->matchPartner, near);
  EXPECT_EQ(s.trackers[near]->matchPartner, c);
  EXPECT_EQ(s.trackers[far]->matchPartner, -1);
}

// The path keys every hop end; far trackers point along their mean ray.
TEST(Stellar, SavePathAndDirections) {
  MemScene scene;
  for (int k = 0; k < 4; ++k) scene.AddRange(0, 6, 0.1 * k, 0.05 * k);
  for (int k = 0; k < 4; ++k) scene.AddRange(6, 9, 0.1 * k - 0.2, 0.05 * k);
  const int32_t lone = scene.AddRange(3, 3, 0.2, -0.1);
  Stellar s(10, 0, &scene);
  s.lensfov = 60 * kDeg;
  ASSERT_TRUE(s.SetLensType(1, QY_RADIAL));
  s.maxalternate = 0;
  s.rolloff = 0.5;
  s.SetAim(0.1, 0.05);
  s.Setup();
  // The hops (0,6) and (6,9) share their span, which puts the boundary at 9 / 2, rounded down to
  // 4.
  ASSERT_EQ(Hops(*s.journeys[0]), (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {4, 9}}));
  s.ChainPath();  // no solve yet: the aim alone
  s.WritePath();
  EXPECT_EQ(scene.pathFrames, (std::vector<int32_t>{0, 4, 9}));
  for (int32_t f : {0, 4, 9})
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.orientation[f].m[i][k], s.aim[3 * i + k], 1e-15);
  // Averages rays over keyed frames, so the path has to be chained before.
  s.SaveDirections();
  s.WriteTrackers();
  EXPECT_EQ(s.trackers[lone]->hasDir, 0);  // frame 3 has no key
  // The trackers of frames 0 to 6 are seen at keys 0 and 4, those of 6 to 9 at key 9; the lone one
  // is not written.
  ASSERT_EQ(scene.far.size(), 8u);
  // A tracker seen in one keyed frame: that frame's ray at half the world size.
  MemScene one;
  one.AddRange(0, 0, 0.3, 0.2);
  Stellar t(1, 0, &one);
  t.lensfov = 60 * kDeg;
  ASSERT_TRUE(t.SetLensType(1, QY_RADIAL));
  // Stands in for ChainPath: the frame is marked as keyed and its orientation is left at its
  // initial value, so the ray is expected unrotated.
  t.hasOrientation[0] = 1;
  t.SaveDirections();
  t.WriteTrackers();
  double ray[3];
  t.ImageToRay(0.3, 0.2, ray);
  const double len = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
  ASSERT_EQ(one.far.count(0), 1u);
  // Half of the world size 10 is 5, and the axes change as for the seed: x, -z, y.
  EXPECT_NEAR(one.far[0][0], 5 * ray[0] / len, 1e-12);
  EXPECT_NEAR(one.far[0][1], -5 * ray[2] / len, 1e-12);
  EXPECT_NEAR(one.far[0][2], 5 * ray[1] / len, 1e-12);
}

// Rolling-shutter removal works on the solver's copies as for the grid solver.
TEST(Stellar, RemoveRollingOnCopies) {
  MemScene scene;
  const int32_t t = scene.AddRange(0, 4);
  // The vertical motion speeds up from frame to frame, so the correction differs between frames.
  // Frame 5 of the solver's six stays untracked.
  for (int32_t f = 0; f < 5; ++f) scene.tracks[t].pos[f] = {0.1 * f, -0.3 + 0.05 * f * f};
  Stellar s(6, 0, &scene);
  GroovyTracker g;
  g.frames = 6;
  g.valid = s.trackers[0]->valid;
  g.pos = s.trackers[0]->pos;
  g.RemoveRolling(0.4);
  KdvInterp interp;
  const KdvHold fraction = NewDoubleThing(&interp, 0.4, 1);
  // The array holds a bare pointer, so fraction must stay alive through the call.
  KdvRef* args[1] = {fraction.Get()};
  s.CallMethod(&interp, "RemoveRolling", args, 1, 1);
  EXPECT_EQ(s.trackers[0]->pos, g.pos);
  // Rules out that both sides agree because neither changed, and shows the scene's own track was
  // left alone.
  EXPECT_NE(s.trackers[0]->Y(2), scene.tracks[t].pos[2].second);
}

// The script attributes: integers rounded half to even, maps refused below 2.
TEST(Stellar, ScriptAttributes) {
  Stellar s(10, 0, nullptr);
  KdvInterp interp;
  auto num = [&](double v) { return NewDoubleThing(&interp, v, 1); };
  const struct {
    const char* name;
    double set, expect;
    int32_t accepted;
  } cases[] = {{"goes360", 1, 1, 1},         {"maxalternate", 2.5, 2, 1}, {"targetframe", 3.5, 4, 1},
               {"mapgx", 1, 256, 0},         {"mapgy", 1.4, 128, 0},      {"mapgx", 2, 2, 1},
               {"rolloff", 0.7, 0.7, 1},     {"weight360", 3, 3, 1},      {"umatchrng", 0.03, 0.03, 1},
               {"vmatchrngfin", 0.01, 0.01, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KdvHold v = num(c.set);
    EXPECT_EQ(s.SetAttr(c.name, v.Get()), c.accepted);
    EXPECT_EQ(s.GetAttr(&interp, c.name, 1)->ToDouble(), c.expect);
  }
  EXPECT_NEAR(s.GetAttr(&interp, "umatchrngfin", 1)->ToDouble(), 0.007, 0);
  const KdvHold a1 = num(1), a0 = num(0);
  KdvRef* args[2] = {a1.Get(), a0.Get()};
  KdvHold r = s.CallMethod(&interp, "Match", args, 2, 1);
  ASSERT_TRUE(r);
  // The frames 1 and 0 are valid, but without a scene there are no trackers to link.
  EXPECT_EQ(r->ToDouble(), 0);
  r = s.CallMethod(&interp, "Setup", nullptr, 0, 1);
  ASSERT_TRUE(r);
  Str text;
  // From a script, Setup returns text and not a number.
  EXPECT_TRUE(KdvStringOf(r.Get(), text));
}
