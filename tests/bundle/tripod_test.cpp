/*
 * Builds synthetic pans of a camera that only turns, runs the tripod seeding on them and compares
 * the result with the rotation, field of view and zoom that made the data. MakePan projects random
 * directions into two frames and adds noise, while the hidden values stay in a Truth and a
 * Transform for the checks. SeedTripod then fills the same record with its rotations, focal
 * factors, point positions and log lines. Other tests write records by hand to reach the 360
 * start, the candidate lists, the failure messages and the gap fillers. Random seeds are fixed, so
 * each run sees the same points.
 */
#include "bundle/tripod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

constexpr double kDeg = M_PI / 180.0;

// The values a seeding run has to find again. MakePan puts the zoom into the record only in Known
// mode, but sets the estimate focal in every mode.
struct Truth {
  int lensMode;
  int effort;
  double fov;     // degrees, frame A
  double zoom;    // focal of B / focal of A
  Vector angDeg;  // about X, Y, Z
};

// Two frames of a nodal pan: far points seen by both cameras, 0.3 px noise on a
// 1920 x 1080 image.
TripodRecord MakePan(const Truth& t, unsigned seed, Transform& R) {
  TripodRecord rec;
  rec.name = "Camera01";
  rec.nFrames = 2;
  rec.aspect = 16.0 / 9.0;
  rec.worldSize = 100.0;
  rec.lensMode = t.lensMode;
  rec.effort = t.effort;
  rec.firstFrameNumber = 1;
  // Focal factor on a half width of 1: a 40 degree view gives 1 / tan(20 deg) = 2.747. Frame B
  // uses this times the zoom, and vertical image coordinates carry the aspect as a further factor.
  const double F = 1.0 / std::tan(t.fov * kDeg / 2), Fb = F * t.zoom, asp = rec.aspect;
  // Outside Known mode the record starts from neutral factors of 1, so the true focal and zoom do
  // not leak in through these two fields.
  rec.baseFocal = t.lensMode == TRIPOD_LENS_KNOWN ? F : 1.0;
  rec.estimateFocal = F;
  rec.relZoom = {1.0, t.lensMode == TRIPOD_LENS_KNOWN ? t.zoom : 1.0};
  R.RotFromAnglesZXY(t.angDeg * kDeg);
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  std::normal_distribution<double> N(0, 1);
  // The image runs from -1 to 1, so one pixel is 2 / 1920 across and 2 / 1080 down; 0.3 px becomes
  // about 0.00031 and 0.00056.
  const double su = 0.3 * 2 / 1920, sv = 0.3 * 2 / 1080;
  std::vector<double> u0, v0, u1, v1;
  // A narrow view with a large pan shares little picture and rejects many draws. The limit on
  // tries ends the loop even then, possibly with fewer than 40 points.
  for (int tries = 0; tries < 200000 && u0.size() < 40; ++tries) {
    const double ua = U(g), va = U(g);
    // Inverse of the projection below, at depth 1 along -z: u = F * x / -z gives x = ua / F, and v
    // grows downward, hence the minus sign on y.
    const Vector d = Vector(ua / F, -va / (F * asp), -1.0).Normalized();
    const Vector q = RotateVector(d, R);
    // The camera looks along -z, so this drops directions behind frame B or almost square to its
    // axis, where the division by -q.z would blow up.
    if (q.z >= -0.05) continue;
    const double ub = Fb * q.x / -q.z, vb = -Fb * asp * q.y / -q.z;
    // The 5 percent margin leaves room for the noise, which is added only after this test.
    if (std::fabs(ub) > 0.95 || std::fabs(vb) > 0.95) continue;
    u0.push_back(ua + su * N(g));
    v0.push_back(va + sv * N(g));
    u1.push_back(ub + su * N(g));
    v1.push_back(vb + sv * N(g));
  }
  for (size_t i = 0; i < u0.size(); ++i) {
    rec.trkName.push_back("Tracker" + std::to_string(i + 1));
    // Observations are stored tracker by tracker with the frames side by side: tracker i at frame
    // f sits at 2 * i + f. Tests that shrink or blank a record rely on this order.
    rec.obsU.insert(rec.obsU.end(), {u0[i], u1[i]});
    rec.obsV.insert(rec.obsV.end(), {v0[i], v1[i]});
    rec.obsW.insert(rec.obsW.end(), {1.0, 1.0});
  }
  rec.choosePair = [](int32_t& a, int32_t& b) {
    a = 0;
    b = 1;
    return true;
  };
  return rec;
}

double RotationErrorDeg(const Transform& a, const Transform& b) {
  const Transform d = a * Transform::Inverse(b);
  // The trace of a rotation by angle t is 1 + 2 cos t. Rounding can push the cosine slightly past
  // 1 for equal rotations, and acos would then give NaN without the clamp.
  const double tr = d.m[0][0] + d.m[1][1] + d.m[2][2];
  return std::acos(std::clamp((tr - 1) / 2, -1.0, 1.0)) / kDeg;
}

}  // namespace

// Hidden truth: the candidate nearest the true field of view is found, with the
// rotation and the zoom ratio.
TEST(Tripod, SeedRecoversNodalPan) {
  const Truth cases[] = {
      {TRIPOD_LENS_FIXED, 1, 20, 1.0, {2, 6, 1}},
      {TRIPOD_LENS_FIXED, 1, 40, 1.0, {-3, -15, 2}},
      {TRIPOD_LENS_FIXED, 0, 65, 1.0, {5, 25, -3}},
      {TRIPOD_LENS_FIXED, 1, 80, 1.0, {10, 40, 5}},
      {TRIPOD_LENS_FIXED, 0, 25, 1.0, {-1, -10, 0}},
      {TRIPOD_LENS_KNOWN, 0, 33.7, 1.0, {0, -20, 0}},
      {TRIPOD_LENS_KNOWN, 0, 47.0, 1.1, {3, 12, -2}},
      {TRIPOD_LENS_ESTIMATE, 0, 45.0, 1.0, {-4, 18, 1}},
      {TRIPOD_LENS_ZOOM, 1, 30, 0.8, {1, 8, 0}},
      {TRIPOD_LENS_ZOOM, 1, 50, 1.25, {-2, -12, 3}},
      {TRIPOD_LENS_ZOOM, 0, 40, 1.1, {2, -16, -1}},
  };
  // Each case draws its own points, yet a failing case can be repeated because its seed follows
  // from its place in the list.
  unsigned seed = 11;
  for (const Truth& t : cases) {
    Transform R;
    TripodRecord rec = MakePan(t, seed++, R);
    ASSERT_GE(rec.Trackers(), 30);
    ASSERT_TRUE(SeedTripod(rec)) << t.fov;
    const std::string ctx = "fov " + std::to_string(t.fov) + " mode " + std::to_string(t.lensMode);
    // Only the product of base focal and relative zoom is the focal factor of a frame, so the
    // check does not care how the solver splits it between the two.
    const double fov = 2 * std::atan(1 / (rec.baseFocal * rec.relZoom[0])) / kDeg;
    EXPECT_NEAR(fov, t.fov, 0.5) << ctx;
    EXPECT_LT(RotationErrorDeg(rec.camRot[1], R), 0.1) << ctx;
    EXPECT_NEAR(rec.relZoom[1] / rec.relZoom[0], t.zoom, 0.01 * t.zoom) << ctx;
    EXPECT_TRUE(rec.camValid[0]);
    EXPECT_EQ(rec.keyA, 0);
    EXPECT_EQ(rec.trkSolvedFrom[0], 0);
    // Far points at the world size in the direction of the frame-A ray.
    const Vector p = rec.trkPos[0];
    EXPECT_NEAR(std::sqrt(Dot(p, p)), 100.0, 0.5) << ctx;
    // Stops the test before the indexed reads below if the log is too short.
    ASSERT_GE(rec.log.size(), 3u);
    EXPECT_EQ(rec.log[0], "Camera01: Beginning tripod estimation");
    EXPECT_EQ(rec.log[1], "Camera01: Using frames 1 and 2 for starters");
    // rfind with position 0 tests for a prefix; the figure of merit after it varies with the data
    // and is not compared.
    EXPECT_EQ(rec.log.back().rfind("Camera01: Completed point estimation, best fom ", 0), 0u) << rec.log.back();
  }
}

TEST(Tripod, CandidateLists) {
  struct Case { int mode; int effort; bool knownA; size_t count; double first; };
  // A known focal of 2 gives the single candidate 2 * atan(1/2) = 53.13 degrees, and the estimate
  // focal of 3 gives 36.87. With no focal to go by, effort 0 yields 5 candidates from 10 degrees,
  // and efforts 1 and 2 yield 11 from 2.5.
  const Case cases[] = {
      {TRIPOD_LENS_KNOWN, 0, false, 1, 2 * std::atan(1 / 2.0) / kDeg},
      {TRIPOD_LENS_FIXED, 1, true, 1, 2 * std::atan(1 / 2.0) / kDeg},
      {TRIPOD_LENS_ESTIMATE, 1, false, 1, 2 * std::atan(1 / 3.0) / kDeg},
      {TRIPOD_LENS_FIXED, 0, false, 5, 10},
      {TRIPOD_LENS_ZOOM, 0, false, 5, 10},
      {TRIPOD_LENS_FIXED, 2, false, 11, 2.5},
      {TRIPOD_LENS_ZOOM, 1, false, 11, 2.5},
  };
  for (const Case& c : cases) {
    TripodRecord rec;
    rec.lensMode = c.mode;
    rec.effort = c.effort;
    rec.estimateFocal = 3.0;
    const std::vector<double> v = TripodFovCandidates(rec, c.knownA, 2.0);
    ASSERT_EQ(v.size(), c.count) << c.mode << " " << c.effort;
    EXPECT_NEAR(v[0], c.first, 1e-12);
  }
}

TEST(Tripod, TwoSharedTrackersGiveARotation) {
  Transform R;
  TripodRecord rec = MakePan({TRIPOD_LENS_KNOWN, 0, 40, 1.0, {0, 10, 0}}, 5, R);
  // Keeps the first two trackers whole: two trackers times two frames is four entries per array.
  rec.trkName.resize(2);
  rec.obsU.resize(4);
  rec.obsV.resize(4);
  rec.obsW.resize(4);
  ASSERT_TRUE(SeedTripod(rec));
  // Two noisy directions leave nothing to average over, so the bound is 2 degrees instead of the
  // 0.1 used with full data.
  EXPECT_LT(RotationErrorDeg(rec.camRot[1], R), 2.0);
}

TEST(Tripod, FailuresAreReported) {
  TripodRecord none;
  none.name = "Cam";
  none.nFrames = 3;
  EXPECT_FALSE(SeedTripod(none));
  EXPECT_EQ(none.log.back(), "Cam: No trackers, please fix or set its solving mode to Disabled");

  Transform R;
  TripodRecord rec = MakePan({TRIPOD_LENS_FIXED, 0, 40, 1.0, {0, 10, 0}}, 6, R);
  rec.choosePair = [](int32_t&, int32_t&) { return false; };
  EXPECT_FALSE(SeedTripod(rec));
  EXPECT_EQ(rec.log.back(), "Camera01: Can't locate satisfactory starting frames");

  TripodRecord blind = MakePan({TRIPOD_LENS_FIXED, 0, 40, 1.0, {0, 10, 0}}, 7, R);
  // Odd entries are the frame B weights, so every tracker keeps only its frame A observation and
  // none is shared.
  for (size_t i = 1; i < blind.obsW.size(); i += 2) blind.obsW[i] = 0;  // nothing seen in frame B
  EXPECT_FALSE(SeedTripod(blind));
  ASSERT_GE(blind.log.size(), 2u);
  EXPECT_EQ(blind.log[blind.log.size() - 2], "Camera01: Can't locate satisfactory initial configuration");
  EXPECT_EQ(blind.log.back(), "Are there enough trackers?");
}

TEST(Tripod, Start360FromHeaviestFrame) {
  TripodRecord rec;
  rec.name = "Pano";
  rec.is360 = true;
  rec.nFrames = 4;
  rec.worldSize = 10;
  rec.firstFrameNumber = 100;
  rec.trkName = {"A", "B", "C"};
  rec.obsU = {0, 0, 0, 0, /**/ 0, 0.5, 0, -0.5, /**/ 0, 0, 0.5, 0};
  rec.obsV = {0, 0, 0, 0, /**/ 0, 0.0, 0, 0.5, /**/ 0, 0, 0.0, 0};
  // Summed over the trackers the frames weigh 0, 2, 2 and 3, so frame 3 starts; counted from 100
  // it is logged as 103.
  rec.obsW = {0, 1, 1, 1, /**/ 0, 1, 0, 1, /**/ 0, 0, 1, 1};
  rec.choosePair = [](int32_t&, int32_t&) { return false; };  // never asked
  ASSERT_TRUE(SeedTripod(rec));
  EXPECT_EQ(rec.log.back(), "Pano: Using frame 103 for starting");
  EXPECT_EQ(rec.keyA, 3);
  EXPECT_EQ(rec.keyB, 2);
  EXPECT_NEAR(2 * std::atan(1 / rec.baseFocal) / kDeg, 45.0, 1e-12);
  EXPECT_TRUE(rec.camValid[3]);
  // B at the start frame: u = -0.5 pans -90 degrees, v = 0.5 tilts 45 degrees up.
  EXPECT_NEAR(rec.trkPos[1].x, -10 * std::cos(M_PI / 4), 1e-12);
  EXPECT_NEAR(rec.trkPos[1].y, -10 * std::sin(M_PI / 4), 1e-12);
  EXPECT_NEAR(rec.trkPos[1].z, 0.0, 1e-12);
  // C at the centre: straight ahead.
  EXPECT_NEAR(rec.trkPos[2].x, 0.0, 1e-12);
  EXPECT_NEAR(rec.trkPos[2].z, -10.0, 1e-12);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(rec.trkSolvedFrom[t], 3);

  TripodRecord empty = rec;
  empty.log.clear();
  // With no weight at any frame there is no heaviest frame to start from.
  for (double& w : empty.obsW) w = 0;
  EXPECT_FALSE(SeedTripod360(empty));
  EXPECT_EQ(empty.log.back(), "Pano: No valid trackers? Can't solve.");
}

TEST(Tripod, GapFillersAndAdvice) {
  // Weights per tracker over 6 frames; links per pair (f, f+1).
  struct Case {
    std::vector<std::vector<double>> w;
    bool pathIsLocked, pathLock, constraintsOn, rollFlag;
    int lensMode;
    double fuzz;
    int added;
    std::vector<std::string> advice;  // lines after the count line
  };
  const std::string roll1 = "*** Cam: Roll angle now locked to zero to prevent roll glitches, due to insufficient trackers.";
  const std::string roll2 = "    To eliminate the need for this, add additional trackers.";
  const std::string enable = "*** Cam: Recommend you enable constraints (with a valid roll constraint), due to insufficient trackers.";
  const std::string lock = "*** Cam: Recommend you lock the roll angle, due to insufficient trackers.";
  const std::string known = "*** Cam: Strongly recommend you use Known lens mode!!!";
  const std::string fuzz = "*** Cam: Recommend you set Tripod Fuzz to zero.";
  const std::vector<std::vector<double>> wellLinked = {{1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}};
  // Pairs 0-1 and 1-2 have one link (T0, one run), 2-3 two links, 3-4 and 4-5 one
  // (T1, another run).
  const std::vector<std::vector<double>> gaps = {{1, 1, 1, 1, 0, 0}, {1, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 0, 0}};
  const Case cases[] = {
      {wellLinked, false, false, false, false, TRIPOD_LENS_FIXED, 1, 0, {}},
      {gaps, false, false, false, false, TRIPOD_LENS_FIXED, 0.5, 2, {roll1, roll2, known, fuzz}},
      {gaps, false, true, false, false, TRIPOD_LENS_KNOWN, 0, 2, {enable}},
      {gaps, true, false, false, false, TRIPOD_LENS_KNOWN, 0, 2, {enable}},
      {gaps, true, false, true, false, TRIPOD_LENS_KNOWN, 0, 2, {lock}},
      {gaps, true, false, true, true, TRIPOD_LENS_KNOWN, 0, 2, {}},
  };
  for (const Case& c : cases) {
    TripodRecord rec;
    rec.name = "Cam";
    rec.nFrames = 6;
    for (size_t t = 0; t < c.w.size(); ++t) {
      rec.trkName.push_back("T" + std::to_string(t));
      for (double x : c.w[t]) {
        rec.obsW.push_back(x);
        // Each tracker gets its own column, which keeps the tracks apart; link counting is driven
        // by the weights.
        rec.obsU.push_back(0.1 * static_cast<double>(t));
        rec.obsV.push_back(0);
      }
    }
    rec.pathIsLocked = c.pathIsLocked;
    rec.pathLock = c.pathLock;
    rec.constraintsOn = c.constraintsOn;
    rec.lockFlags.assign(6, 0);
    // One flagged frame out of six is enough to silence the advice about locking the roll angle.
    if (c.rollFlag) rec.lockFlags[2] = 0x20;
    rec.lensMode = c.lensMode;
    rec.tripodFuzz = c.fuzz;
    const size_t before = rec.trkName.size();
    EXPECT_EQ(AddTripodGapFillers(rec), c.added);
    ASSERT_EQ(rec.trkName.size(), before + static_cast<size_t>(c.added));
    // Without fillers nothing may be logged, and the checks below would index trackers and lines
    // that do not exist.
    if (c.added == 0) {
      EXPECT_TRUE(rec.log.empty());
      continue;
    }
    EXPECT_EQ(rec.trkName[before], "T0Filler");
    EXPECT_EQ(rec.trkName[before + 1], "T1Filler");
    // The copy carries every observation of its tracker.
    for (int f = 0; f < 6; ++f) EXPECT_EQ(rec.obsW[rec.At(static_cast<int32_t>(before + 1), f)], c.w[1][f]);
    EXPECT_EQ(rec.log[0], "Cam: Adding 2 temporary gap-filling trackers");
    const std::vector<std::string> advice(rec.log.begin() + 1, rec.log.end());
    EXPECT_EQ(advice, c.advice);
    // The size test comes first so that an empty advice list is never indexed; the roll is locked
    // only in the case that also announces it.
    EXPECT_EQ(rec.rollLocked, c.advice.size() > 1 && c.advice[0] == roll1);
  }
}

// A known focal factor at the second starting frame makes it the reference: one
// candidate, and the rotation found is that of the other frame relative to it.
TEST(Tripod, KnownFocalFrameBecomesReference) {
  Transform R;
  TripodRecord rec = MakePan({TRIPOD_LENS_FIXED, 1, 30, 1.0, {2, 14, -1}}, 21, R);
  const double F = 1.0 / std::tan(15 * kDeg);
  rec.baseFocal = 2.0;
  // 2.0 * F / 2.0 gives frame 0 the true focal. In knownFocal the 0.0 marks frame 0 as having
  // none, so only frame 1 can become the reference.
  rec.relZoom = {F / 2.0, 1.0};  // frame 0 at the same focal; frame 1's is replaced
  rec.knownFocal = {0.0, F};
  ASSERT_TRUE(SeedTripod(rec));
  EXPECT_EQ(rec.keyA, 1);
  EXPECT_EQ(rec.keyB, 0);
  EXPECT_TRUE(rec.camValid[1]);
  // The tolerance is tight because the focal is taken over from knownFocal instead of being
  // searched for.
  EXPECT_NEAR(2 * std::atan(1 / (rec.baseFocal * rec.relZoom[1])) / kDeg, 30.0, 1e-9);
  // R turns frame A directions into frame B. With B as the reference the solver must report the
  // way back, which is the inverse.
  EXPECT_LT(RotationErrorDeg(rec.camRot[0], Transform::Inverse(R)), 0.1);
  EXPECT_EQ(rec.trkSolvedFrom[0], 1);
}
