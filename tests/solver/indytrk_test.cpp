// Individual motion-capture trackers: generated cameras with known poses,
// fields of view and a quadratic lens watch points move on known paths; the
// timing fit must find the offsets and rates the shots were made with, the
// paths must match the truth and OpenCV's triangulation of undistorted
// observations, and the timing rules (reference choice, bounds, unpaired
// points) hold.
#include "solver/indytrk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bundle/memphase.h"
#include "scenedb/objattr.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

// MemPhase with per-shot timing and a record of the timing writes.
class TimedPhase : public MemPhase {
 public:
  std::map<int32_t, double> rate, bias;
  std::map<int32_t, int32_t> sync;
  std::vector<std::pair<int32_t, double>> rateWrites, biasWrites;
  double GetShotRate(int32_t s) const override { return rate.count(s) ? rate.at(s) : 24.0; }
  double GetShotBias(int32_t s) const override { return bias.count(s) ? bias.at(s) : 0.0; }
  void SetShotRate(int32_t s, double v) override { rateWrites.emplace_back(s, v), rate[s] = v; }
  void SetShotBias(int32_t s, double v) override { biasWrites.emplace_back(s, v), bias[s] = v; }
};

// A camera of the generated scene: what the shot was made with.
struct CamSpec {
  Vector pos;
  double fovDeg = 50.0;
  double k1 = 0.0;
  double rate = 24.0, offset = 0.0;  // the true timing (seconds)
  double fileRate = 24.0;            // what the shot says
  int32_t sync = INDY_SYNC_LOCKED;
  int32_t frames = 48;
};

// Camera looking from pos at the origin, Z up: rows are the camera's axes in
// the world (x right, y up, looking down -z).
Transform LookAtOrigin(const Vector& pos) {
  const Vector back = pos.Normalized();
  const Vector right = Cross(Vector(0, 0, 1), back).Normalized();
  const Vector up = Cross(back, right);
  Transform t;
  t.SetRow(0, right);
  t.SetRow(1, up);
  t.SetRow(2, back);
  t.SetRow(3, pos);
  return t;
}

// The true path of point j at time t (seconds): a drift of its own and a
// slow swing.
Vector TruePoint(int32_t j, double t) {
  const double a = 0.37 * j;
  const Vector drift(0.5 * std::cos(2.3 * a), 0.5 * std::sin(1.9 * a), 0.3 * std::cos(a));
  return Vector(0.8 * std::cos(a), 0.8 * std::sin(a), 0.2 * (j % 5) - 0.4) + drift * (t - 1.0) +
         Vector(std::sin(0.9 * t + a), std::cos(0.7 * t + 2 * a), std::sin(0.8 * t + 3 * a)) * 0.15;
}

constexpr double kAspect = 1.5;
constexpr int32_t kWidth = 1920;

// Projection by the formula: camera space, perspective, then the quadratic
// lens u(1 + k r^2) with r^2 = aspect^2 u^2 + v^2.
Point Project(const CamSpec& c, const Vector& X) {
  const Vector pc = X * Transform::Inverse(LookAtOrigin(c.pos));
  const double f = 1.0 / std::tan(c.fovDeg * M_PI / 360.0);
  const double u = pc.x * f / -pc.z, v = -kAspect * pc.y * f / -pc.z;
  const double m = 1.0 + c.k1 * (kAspect * kAspect * u * u + v * v);
  return Point(u * m, v * m);
}

struct Scene {
  TimedPhase phase;
  std::vector<CamSpec> cams;
  std::vector<std::vector<int32_t>> rows;  // per camera, per point: tracker row
};

// Cameras as objects 0..k-1, each with one individual-mocap object carrying a
// tracker per point; trackers of the later cameras link to the first camera's.
void Build(Scene& s, int32_t points, double noisePx, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, noisePx / (kWidth / 2.0));
  TimedPhase& p = s.phase;
  const auto k = static_cast<int32_t>(s.cams.size());
  p.shots.assign(static_cast<size_t>(k), MemShot());
  p.objs.clear();
  p.trks.clear();
  s.rows.assign(static_cast<size_t>(k), {});
  for (int32_t c = 0; c < k; ++c) {
    const CamSpec& cs = s.cams[c];
    p.shots[c].start = 0, p.shots[c].end = cs.frames - 1, p.shots[c].aspect = kAspect, p.shots[c].width = kWidth;
    p.rate[c] = cs.fileRate;
    p.bias[c] = c == 0 ? cs.offset : 0.0;
    p.sync[c] = cs.sync;
    MemObj cam;
    cam.parent = c, cam.shot = c, cam.name = "Camera" + std::to_string(c);
    cam.plain[0] = cs.k1, cam.plain[5] = 1.0;
    p.objs.push_back(cam);
  }
  for (int32_t c = 0; c < k; ++c) {
    MemObj mo;
    mo.parent = c, mo.shot = c, mo.mode = SOLVE_MOCAP, mo.name = "Mocap" + std::to_string(c);
    p.objs.push_back(mo);
  }
  for (int32_t c = 0; c < k; ++c) {
    const CamSpec& cs = s.cams[c];
    for (int32_t f = 0; f < cs.frames; ++f) {
      p.SetObjTransform(c, f, LookAtOrigin(cs.pos), SAMPLE_VALID, 0);
      p.objs[c].fov[f] = cs.fovDeg * M_PI / 180.0;
    }
    for (int32_t j = 0; j < points; ++j) {
      MemTrk t;
      t.obj = k + c;
      t.name = "P" + std::to_string(j);
      t.link = c == 0 ? -1 : s.rows[0][j];
      for (int32_t f = 0; f < cs.frames; ++f) {
        const Point q = Project(cs, TruePoint(j, f / cs.rate + cs.offset));
        t.keys[f] = {q.x + noise(rng), q.y + noise(rng)};
      }
      s.rows[c].push_back(static_cast<int32_t>(p.trks.size()));
      p.objs[k + c].trackers.push_back(static_cast<int32_t>(p.trks.size()));
      p.trks.push_back(t);
    }
  }
}

IndyContext MakeContext(Scene& s, std::vector<std::string>* log = nullptr) {
  return IndyContext(
      s.phase, [&s](int32_t shot) { return s.phase.sync[shot]; },
      [log](const std::string& line) {
        if (log) log->push_back(line);
      });
}

std::vector<CamSpec> ThreeCameras(double k1) {
  std::vector<CamSpec> c(3);
  // The reference starts a frame late and ends early, so that the other
  // shots cover all of its frames.
  c[0].pos = Vector(9.0, -4.0, 2.0), c[0].fovDeg = 48.0, c[0].k1 = k1, c[0].offset = 1.0 / 24.0, c[0].frames = 44;
  c[1].pos = Vector(-3.0, -9.5, 3.0), c[1].fovDeg = 55.0, c[1].k1 = -k1;
  c[1].sync = INDY_SYNC_CRYSTAL, c[1].offset = 0.4 / 24.0;
  c[2].pos = Vector(-8.0, 6.0, 1.5), c[2].fovDeg = 62.0, c[2].k1 = k1 * 0.5;
  c[2].sync = INDY_SYNC_LOOSE, c[2].rate = 23.976, c[2].offset = -0.25 / 24.0;
  return c;
}

TEST(IndyTrk, TimingFitFindsOffsetAndRate) {
  Scene s;
  s.cams = ThreeCameras(0.04);
  Build(s, 20, 0.1);
  IndyContext ctx = MakeContext(s);
  const double rms = SolveIndividualTrackers(ctx);
  ASSERT_GT(rms, 0.0);
  EXPECT_LT(rms, 0.15) << "hpix, beside 0.1 px of noise";
  TimedPhase& p = s.phase;
  EXPECT_NEAR(p.bias[1] * 24.0, 0.4, 0.01) << "crystal offset, frames";
  EXPECT_NEAR(p.rate[2] / 23.976, 1.0, 1e-4) << "loose rate";
  EXPECT_NEAR(p.bias[2] * 23.976, -0.25, 0.01) << "loose offset, frames";
  EXPECT_DOUBLE_EQ(p.rate[1], 24.0);
  // Paths of the reference camera's trackers against the truth: the noise of
  // 0.1 px at about 10 units through fields near 50 degrees is below 1e-3.
  double sum = 0.0;
  int32_t count = 0;
  for (int32_t j = 0; j < 20; ++j)
    for (int32_t f = 0; f < 44; ++f) {
      Vector X;
      ASSERT_EQ(p.GetTrkIndPathKey(s.rows[0][j], f, X), 2) << j << " " << f;
      const Vector d = X - TruePoint(j, (f + 1) / 24.0);
      sum += Dot(d, d);
      ++count;
    }
  EXPECT_LT(std::sqrt(sum / count), 1.5e-3);
  // Trackers off the reference timing are written without triangulated frames.
  Vector X;
  EXPECT_EQ(p.GetTrkIndPathKey(s.rows[1][3], 10, X), 0);
  EXPECT_EQ(p.trks[s.rows[1][3]].isSolved, true);
  for (int32_t c = 0; c < 3; ++c) EXPECT_GT(p.objs[c].scnErr, 0.0);
}

// The first two cameras, both sync-locked on one clock, exact observations.
void TwoLockedCameras(Scene& s, double k1, int32_t points) {
  s.cams = ThreeCameras(k1);
  s.cams.resize(2);
  s.cams[0].offset = 0.0, s.cams[0].frames = 48;
  s.cams[1].sync = INDY_SYNC_LOCKED, s.cams[1].offset = 0.0;
  Build(s, points, 0.0);
}

#ifdef ZV_HAVE_OPENCV
// Two sync-locked cameras, exact observations: the paths equal OpenCV's
// triangulation of its own undistorted observations.
TEST(IndyTrk, PathsMatchOpenCvTriangulation) {
  Scene s;
  TwoLockedCameras(s, 0.05, 20);
  IndyContext ctx = MakeContext(s);
  ASSERT_GE(SolveIndividualTrackers(ctx), 0.0);
  EXPECT_TRUE(s.phase.biasWrites.size() == 1 && s.phase.biasWrites[0].first == 0);
  std::vector<cv::Mat> P;
  std::vector<cv::Mat> K, D;
  for (const CamSpec& c : s.cams) {
    const double tanHalf = std::tan(c.fovDeg * M_PI / 360.0);
    const double fx = (kWidth / 2.0) / tanHalf, H = kWidth / kAspect;
    K.push_back((cv::Mat_<double>(3, 3) << fx, 0, kWidth / 2.0, 0, fx, H / 2.0, 0, 0, 1));
    D.push_back((cv::Mat_<double>(1, 4) << c.k1 * kAspect * kAspect / (tanHalf * tanHalf), 0, 0, 0));
    // World to OpenCV camera (x right, y down, looking down +z).
    const Transform inv = Transform::Inverse(LookAtOrigin(c.pos));
    cv::Mat Pm(3, 4, CV_64F);
    const double flip[3] = {1, -1, -1};
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) Pm.at<double>(r, col) = flip[r] * inv.m[col][r];
      Pm.at<double>(r, 3) = flip[r] * inv.m[3][r];
    }
    P.push_back(Pm);
  }
  double worst = 0.0;
  for (int32_t j = 0; j < 20; ++j) {
    std::vector<cv::Point2d> px[2], und[2];
    for (int c = 0; c < 2; ++c) {
      const MemTrk& t = s.phase.trks[s.rows[c][j]];
      const double H = kWidth / kAspect;
      for (int32_t f = 0; f < 48; ++f)
        px[c].emplace_back((t.keys.at(f).first + 1.0) * kWidth / 2.0, (t.keys.at(f).second + 1.0) * H / 2.0);
      cv::undistortPoints(px[c], und[c], K[c], D[c], cv::noArray(), cv::noArray(),
                          cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-15));
    }
    cv::Mat X4;
    cv::triangulatePoints(P[0], P[1], und[0], und[1], X4);
    for (int32_t f = 0; f < 48; ++f) {
      const double w = X4.at<double>(3, f);
      const Vector ref(X4.at<double>(0, f) / w, X4.at<double>(1, f) / w, X4.at<double>(2, f) / w);
      for (int c = 0; c < 2; ++c) {
        Vector X;
        ASSERT_EQ(s.phase.GetTrkIndPathKey(s.rows[c][j], f, X), 2);
        worst = std::max(worst, (X - ref).Length());
      }
    }
  }
  EXPECT_LT(worst, 1e-6);
}
#endif

// The rules of timing: which camera is the reference, what is written and the bounds.
TEST(IndyTrk, TimingCases) {
  struct Case {
    const char* name;
    int32_t sync0, sync1;
    double trueOffsetFrames1;
    double fileBias0;
  };
  const Case cases[] = {
      {"all sync-locked: nothing fitted", INDY_SYNC_LOCKED, INDY_SYNC_LOCKED, 0.0, 0.125},
      {"no sync-locked camera: the first is the reference at 0", INDY_SYNC_CRYSTAL, INDY_SYNC_CRYSTAL, -0.3, 0.125},
      {"offset beyond the bound stays within 2.25 frames", INDY_SYNC_LOCKED, INDY_SYNC_CRYSTAL, 4.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Scene s;
    s.cams = ThreeCameras(0.0);
    s.cams.resize(2);
    // The shots are made against camera 0's clock; its shot says fileBias0.
    s.cams[0].sync = k.sync0, s.cams[0].offset = k.sync0 == INDY_SYNC_LOCKED ? k.fileBias0 : 0.0;
    s.cams[1].sync = k.sync1, s.cams[1].offset = s.cams[0].offset + k.trueOffsetFrames1 / 24.0;
    Build(s, 6, 0.0);
    s.phase.bias[0] = k.fileBias0;
    IndyContext ctx = MakeContext(s);
    ASSERT_GE(SolveIndividualTrackers(ctx), 0.0);
    TimedPhase& p = s.phase;
    EXPECT_TRUE(p.rateWrites.empty());
    if (k.sync1 == INDY_SYNC_LOCKED) {
      ASSERT_EQ(p.biasWrites.size(), 1u);
      EXPECT_EQ(p.biasWrites[0].first, 0);
      EXPECT_EQ(p.biasWrites[0].second, k.fileBias0);
    } else if (k.sync0 != INDY_SYNC_LOCKED) {
      EXPECT_EQ(p.bias[0], 0.0);
      EXPECT_NEAR(p.bias[1] * 24.0, k.trueOffsetFrames1, 0.01);
    } else {
      EXPECT_LE(std::fabs(p.bias[1] * 24.0), 2.25 + 1e-9);
      EXPECT_GT(p.bias[1] * 24.0, 2.0);
    }
  }
}

TEST(IndyTrk, LooseRateStaysWithinItsBound) {
  Scene s;
  s.cams = ThreeCameras(0.0);
  s.cams.resize(2);
  s.cams[1].sync = INDY_SYNC_LOOSE, s.cams[1].rate = 22.0, s.cams[1].offset = 0.0;
  Build(s, 6, 0.0);
  IndyContext ctx = MakeContext(s);
  ASSERT_GE(SolveIndividualTrackers(ctx), 0.0);
  const double n = 48.0;
  EXPECT_GE(s.phase.rate[1], (n - 2.25) * 24.0 / n - 1e-9);
  EXPECT_LE(s.phase.rate[1], (n + 2.25) * 24.0 / n + 1e-9);
}

TEST(IndyTrk, UnpairedPointsAreLeftAlone) {
  Scene s;
  TwoLockedCameras(s, 0.0, 4);
  // Point 3 of camera 1 loses its link: both trackers stand alone.
  const int32_t a = s.rows[0][3], b = s.rows[1][3];
  s.phase.trks[b].link = -1;
  s.phase.trks[a].err = s.phase.trks[b].err = 7.5;
  IndyContext ctx = MakeContext(s);
  ASSERT_GE(SolveIndividualTrackers(ctx), 0.0);
  EXPECT_EQ(ctx.points.size(), 3u);
  EXPECT_EQ(ctx.unpaired.size(), 2u);
  for (int32_t t : {a, b}) {
    EXPECT_TRUE(s.phase.trks[t].indPath.empty());
    EXPECT_EQ(s.phase.trks[t].err, 7.5);
    EXPECT_FALSE(s.phase.trks[t].isSolved);
  }
  Vector X;
  EXPECT_EQ(s.phase.GetTrkIndPathKey(s.rows[0][0], 5, X), 2);
}

TEST(IndyTrk, NothingToSolve) {
  Scene s;
  s.cams = ThreeCameras(0.0);
  s.cams.resize(1);
  Build(s, 3, 0.0);
  IndyContext ctx = MakeContext(s);
  EXPECT_EQ(SolveIndividualTrackers(ctx), -1.0);  // points seen by one camera only
  TimedPhase empty;
  IndyContext none(empty);
  EXPECT_EQ(SolveIndividualTrackers(none), -1.0);
}

// A rate of 0 or one that is not a number takes no part, and is logged.
TEST(IndyTrk, UnusableRateIsSkipped) {
  for (double bad : {0.0, std::nan("")}) {
    Scene s;
    s.cams = ThreeCameras(0.0);
    Build(s, 4, 0.0);
    s.phase.rate[2] = bad;
    std::vector<std::string> log;
    IndyContext ctx = MakeContext(s, &log);
    EXPECT_EQ(ctx.cameras.size(), 2u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Camera2"), std::string::npos);
    EXPECT_GE(SolveIndividualTrackers(ctx), 0.0);
    for (const auto& [shot, v] : s.phase.rateWrites) EXPECT_NE(shot, 2);
  }
}

// A camera that sees nothing at the reference times answers error 0.
TEST(IndyTrk, CameraWithoutWeightedObservationsHasZeroError) {
  Scene s;
  s.cams = ThreeCameras(0.0);
  Build(s, 4, 0.0);
  for (int32_t t : s.rows[2]) s.phase.trks[t].keys.clear();
  s.phase.objs[2].scnErr = 3.0;
  IndyContext ctx = MakeContext(s);
  ASSERT_GE(SolveIndividualTrackers(ctx), 0.0);
  EXPECT_EQ(s.phase.objs[2].scnErr, 0.0);
  for (int32_t t : s.rows[2]) EXPECT_EQ(s.phase.trks[t].err, 0.0);
}

// Camera state between frames and just before the first frame.
TEST(IndyTrk, StateAtFrameRules) {
  IndyCamera ref, cam;
  for (IndyCamera* c : {&ref, &cam}) {
    c->n = 4;
    c->pose.assign(4, Transform());
    c->fov.assign(4, 1.0);
    c->anaDist.assign(4, 0.0);
    c->poseOk.assign(4, 1);
  }
  for (int32_t f = 0; f < 4; ++f) {
    cam.pose[f].SetRow(3, Vector(f, 0, 0));
    cam.fov[f] = 0.5 + 0.1 * f;
  }
  cam.offset = 0.5 / 24.0;
  struct Row {
    double refFrames;
    bool valid;
    double x, fov;
  };
  const Row rows[] = {
      {0.0, true, 0.0, 0.5},     // half a frame before the first: the first frame
      {1.25, true, 0.75, 0.575}, // between frames 0 and 1
      {3.5, true, 3.0, 0.8},     // the last frame
      {4.5, false, 0, 0},        // past the end
      {-0.75, false, 0, 0},      // more than one frame before the start
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.refFrames);
    EXPECT_EQ(cam.StateAt(r.refFrames / 24.0, ref), r.valid);
    if (!r.valid) continue;
    EXPECT_NEAR(cam.cur.Origin().x, r.x, 1e-12);
    EXPECT_NEAR(std::atan(1.0 / cam.invTanHalf) * 2.0, r.fov, 1e-12);
    EXPECT_EQ(cam.exactFrame, -1);
  }
  // The reference's own timing takes the nearest frame.
  EXPECT_TRUE(ref.StateAt(2.4 / 24.0, ref));
  EXPECT_EQ(ref.exactFrame, 2);
}

}  // namespace
