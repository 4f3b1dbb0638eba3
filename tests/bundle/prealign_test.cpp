// Pre-alignment of seeded solves onto their coordinate constraints: Horn's fit
// against Eigen's Umeyama, scrambled solves brought back onto locked points,
// mirror fits chosen by polarity hints, stereo sizing, far and locked trackers.
#include "bundle/prealign.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cstring>
#include <random>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "numeric/vec3.h"
#include "bundle/coordcons.h"

namespace {

Transform RandomRotation(std::mt19937& rng) {
  std::normal_distribution<double> N(0, 1);
  Eigen::Quaterniond q(N(rng), N(rng), N(rng), N(rng));
  q.normalize();
  const Eigen::Matrix3d R = q.toRotationMatrix();
  Transform t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R(j, i);  // rows: p*t = R p
  return t;
}

TEST(HornFit, MatchesUmeyama) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(-3, 3);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 3 + trial;
    const double noise = trial % 2 ? 0.05 : 0.0;
    const Transform R0 = RandomRotation(rng);
    const double s0 = 0.2 + 0.3 * trial;
    const Vector o0(U(rng), U(rng), U(rng));
    std::vector<Vector> a, b;
    Eigen::Matrix3Xd A(3, n), B(3, n);
    for (int i = 0; i < n; ++i) {
      const Vector p(U(rng), U(rng), U(rng));
      const Vector q = RotateVector(p, R0) * s0 + o0 + Vector(U(rng), U(rng), U(rng)) * noise;
      a.push_back(p), b.push_back(q);
      A.col(i) << p.x, p.y, p.z;
      B.col(i) << q.x, q.y, q.z;
    }
    Vector ca, cb;
    Transform rot;
    double s = 0;
    ASSERT_TRUE(HornFit(a, b, &ca, &rot, &s, &cb));
    const Eigen::Matrix4d T = Eigen::umeyama(A, B, true);
    const Eigen::Matrix3d Ru = T.block<3, 3>(0, 0) / T.block<3, 1>(0, 0).norm();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(rot.m[i][j], Ru(j, i), 1e-10) << trial;
    // The symmetric scale: the ratio of the centred spreads.
    const Eigen::Vector3d ma = A.rowwise().mean(), mb = B.rowwise().mean();
    const double sym = std::sqrt((B.colwise() - mb).squaredNorm() / (A.colwise() - ma).squaredNorm());
    EXPECT_NEAR(s, sym, 1e-10 * sym);
    const double su = T.block<3, 1>(0, 0).norm();
    if (noise == 0.0) EXPECT_NEAR(s, su, 1e-10 * s);
    EXPECT_NEAR((ca - Vector(ma.x(), ma.y(), ma.z())).Length(), 0.0, 1e-12);
    EXPECT_NEAR((cb - Vector(mb.x(), mb.y(), mb.z())).Length(), 0.0, 1e-12);
  }
}

TEST(AddAlignCandidates, StandardSet) {
  std::vector<Vector> c;
  AddAlignCandidates(c);
  ASSERT_EQ(c.size(), 1320u);
  EXPECT_NEAR(c[0].x, -165 * M_PI / 180, 1e-15);
  EXPECT_NEAR(c[1].z, -135 * M_PI / 180, 1e-15);
  EXPECT_NEAR(c[1296 + 1].x, 90 * M_PI / 180, 1e-15);
  EXPECT_NEAR(c[1319].y, 90 * M_PI / 180, 1e-15);
  EXPECT_NEAR(c[1319].z, 270 * M_PI / 180, 1e-15);
}

// Snapshot of the camera's solution.
struct Snap {
  std::vector<Vector> trk;
  std::vector<double> rot, pos;
  double size = 0;
};
Snap Take(const CrankObj& o) {
  Snap s;
  for (auto& t : o.trks) s.trk.push_back(t->trkPos);
  s.rot = o.pathRot, s.pos = o.pathPos, s.size = o.wldSize;
  return s;
}
bool Same(const Snap& a, const Snap& b) {
  return a.trk == b.trk && a.rot == b.rot && a.pos == b.pos && a.size == b.size;
}

// Moves o's solution by p -> s*(p*R) + origin, far trackers only rotated.
void Scramble(CrankObj& o, const Transform& R, double s) {
  for (auto& t : o.trks)
    t->trkPos = t->isFar ? RotateVector(t->trkPos, R) : RotateVector(t->trkPos, R) * s + R.Origin();
  for (int32_t f = 0; f < o.nframe; ++f) {
    o.SetPos(f, RotateVector(o.Pos(f), R) * s + R.Origin());
    double* r = o.Rot(f);
    double n[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) n[3 * i + j] = r[3 * i] * R.m[0][j] + r[3 * i + 1] * R.m[1][j] + r[3 * i + 2] * R.m[2][j];
    std::memcpy(r, n, sizeof n);
  }
}

void ExpectBack(const CrankObj& o, const Snap& truth, double tol, const char* what) {
  for (size_t i = 0; i < truth.trk.size(); ++i)
    EXPECT_NEAR((o.trks[i]->trkPos - truth.trk[i]).Length(), 0.0, tol) << what << " tracker " << i;
  for (size_t k = 0; k < truth.pos.size(); ++k) EXPECT_NEAR(o.pathPos[k], truth.pos[k], tol) << what;
  for (size_t k = 0; k < truth.rot.size(); ++k) EXPECT_NEAR(o.pathRot[k], truth.rot[k], tol) << what;
}

GenScene Scene() {
  GenOptions g;
  g.frames = 6;
  g.trackers = 10;
  g.gapRate = 0.0;
  GenScene s = MakeScene(9, g);
  s.crank->constrain = s.crank->constrainAsked = 1;
  return s;
}

void LockAt(CrankTrk& t, int32_t bits) {
  t.trkLockAsked = static_cast<uint8_t>(bits);
  t.seedPos = t.trkPos;
}

TEST(PreAlign, ThreeLockedPointsFromAnyOrientation) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 8; ++trial) {
    GenScene g = Scene();
    Crank& c = *g.crank;
    CrankObj& o = *c.obj[0];
    for (int i = 0; i < 3; ++i) LockAt(*o.trks[i], 7);
    // A far tracker at the world size.
    o.trks[9]->isFar = 1;
    o.trks[9]->trkPos = Vec3Unit(Vector(0.3, 1, 0.2)) * o.wldSize;
    const Snap truth = Take(o);
    Transform R = RandomRotation(rng);
    if (trial == 0) R.RotFromAnglesXYZ(Vector(M_PI, 0, 0));  // upside down
    R.SetRow(3, Vector(5, -2, 7));
    Scramble(o, R, 0.25 + trial);
    ASSERT_EQ(c.PreAlign(0), 1);
    EXPECT_LT(c.preAlignError, 1e-9);
    ExpectBack(o, truth, 1e-9, "three points");
    EXPECT_NEAR(o.trks[9]->trkPos.Length(), o.wldSize, 1e-12);
  }
}

// Rotation about the axis through a and b by angle th, applied to p.
Vector AboutAxis(const Vector& p, const Vector& a, const Vector& b, double th) {
  const Vector u = Vec3Unit(b - a), v = p - a;
  return a + v * std::cos(th) + Cross(u, v) * std::sin(th) + u * (Dot(u, v) * (1 - std::cos(th)));
}

TEST(PreAlign, TwoLockedPointsAndOneCoordinateWithMirrorHints) {
  // The two locked points leave a turn about their line; C's locked z allows
  // the truth and one mirror turn. Hints pick either; conflicting ones fail.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 4; ++trial) {
    for (int pick = 0; pick < 3; ++pick) {  // 0 none, 1 the truth's sign, 2 the mirror's
      GenScene g = Scene();
      Crank& c = *g.crank;
      CrankObj& o = *c.obj[0];
      LockAt(*o.trks[0], 7);
      LockAt(*o.trks[1], 7);
      LockAt(*o.trks[2], 4);
      const Snap truth = Take(o);
      const Vector A = truth.trk[0], B = truth.trk[1], C = truth.trk[2];
      const Vector u = Vec3Unit(B - A);
      const Vector cp = C - A - u * Dot(u, C - A);
      const double th = 2 * std::atan2(Cross(u, cp).z, cp.z);
      // A tracker and axis whose sign differs between the two fits.
      int hk = -1, ax = -1;
      for (int k = 3; k < 10 && hk < 0; ++k) {
        const Vector p = truth.trk[k], m = AboutAxis(p, A, B, th);
        const double pv[3] = {p.x, p.y, p.z}, mv[3] = {m.x, m.y, m.z};
        for (int j = 0; j < 3 && hk < 0; ++j)
          if (pv[j] * mv[j] < 0 && std::fabs(pv[j]) > 0.1 && std::fabs(mv[j]) > 0.1) hk = k, ax = j;
      }
      ASSERT_GE(hk, 0);
      const double truthSign = ax == 0 ? truth.trk[hk].x : ax == 1 ? truth.trk[hk].y : truth.trk[hk].z;
      const bool wantTruth = pick != 2;
      if (pick) o.trks[hk]->polar = (truthSign > 0) == wantTruth ? (1 << ax) : (0x10 << ax);
      Transform R = RandomRotation(rng);
      R.SetRow(3, Vector(-1, 3, 2));
      Scramble(o, R, 1.7);
      ASSERT_EQ(c.PreAlign(0), 1);
      // The fit is exact up to the final central-difference polish, far
      // inside the distance between the two fits (of the order of the scene).
      EXPECT_LT(c.preAlignError, 1e-7) << trial << " " << pick;
      if (pick == 0) continue;
      Snap expect = truth;
      if (!wantTruth) {
        for (auto& p : expect.trk) p = AboutAxis(p, A, B, th);
        for (size_t i = 0; i < expect.trk.size(); ++i)
           EXPECT_NEAR((o.trks[i]->trkPos - expect.trk[i]).Length(), 0.0, 1e-3) << "mirror " << trial << " " << i;
      } else {
        ExpectBack(o, truth, 1e-3, "truth");
      }
    }
  }
}

// Locks that pin the seven similarity freedoms exactly (through the pair start,
// the full start search and the closed form): every locked coordinate ends on
// its seed to far below the world size, and a unique fit is the truth itself.
TEST(PreAlign, ExactLocksReachTheirSeeds) {
  struct Case {
    int32_t bits[4];  // locks of trackers 0..3
    bool unique;      // the locks allow only the truth
  };
  const Case cases[] = {
      {{7, 7, 4, 0}, false},  // two points and a height: the truth or its mirror
      {{7, 6, 4, 1}, false},  // an origin, a line, a plane and a length
      {{5, 7, 2, 4}, false},
      {{7, 7, 7, 0}, true},
  };
  auto comp = [](const Vector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; };
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> tilt(-0.6, 0.6), turn(-M_PI, M_PI);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    for (int trial = 0; trial < 3; ++trial) {
      GenScene g = Scene();
      Crank& c = *g.crank;
      CrankObj& o = *c.obj[0];
      for (int i = 0; i < 4; ++i)
        if (cases[k].bits[i]) LockAt(*o.trks[i], cases[k].bits[i]);
      const Snap truth = Take(o);
      // Turns that keep the scene upright, so the up rule never prefers
      // another fit to the exact one.
      Transform R;
      R.RotFromAnglesXYZ(Vector(tilt(rng), tilt(rng), turn(rng)));
      R.SetRow(3, Vector(2.5, -1, 4));
      Scramble(o, R, 0.6 + trial);
      ASSERT_EQ(c.PreAlign(0), 1) << k;
      const double tol = 1e-7 * o.wldSize;
      EXPECT_LT(c.preAlignError, 1e-7) << k << " " << trial;
      for (int i = 0; i < 4; ++i) {
        const CrankTrk& t = *o.trks[i];
        for (int a = 0; a < 3; ++a)
          if (cases[k].bits[i] & (1 << a))
            EXPECT_NEAR(comp(t.trkPos, a), comp(t.seedPos, a), tol) << k << " " << trial << " tracker " << i << " axis " << a;
      }
      if (cases[k].unique) ExpectBack(o, truth, tol, "unique");
    }
  }
}

TEST(PreAlign, ConflictingHintLeavesSolutionUntouched) {
  GenScene g = Scene();
  Crank& c = *g.crank;
  CrankObj& o = *c.obj[0];
  for (int i = 0; i < 3; ++i) LockAt(*o.trks[i], 7);
  // The locks fix the orientation; a hint against the truth cannot be met.
  const double x = o.trks[5]->trkPos.x;
  o.trks[5]->polar = x > 0 ? 0x10 : 1;
  Transform R;
  R.RotFromAnglesXYZ(Vector(0.3, -0.2, 1.1));
  Scramble(o, R, 2.0);
  const Snap before = Take(o);
  c.log.clear();
  EXPECT_EQ(c.PreAlign(0), 0);
  EXPECT_TRUE(Same(before, Take(o)));
  ASSERT_FALSE(c.log.empty());
  EXPECT_NE(c.log.back().find(": *** Alignment failed, polarity hints probably conflict!"), std::string::npos)
      << c.log.back();
}

TEST(PreAlign, AxisLockedUnlinkedTrackerEndsOnLock) {
  GenScene g = Scene();
  Crank& c = *g.crank;
  CrankObj& o = *c.obj[0];
  for (int i = 0; i < 3; ++i) LockAt(*o.trks[i], 7);
  CrankTrk& t = *o.trks[4];
  t.trkLock = 5;
  t.seedPos = t.trkPos + Vector(0.3, 9.0, -0.2);
  Transform R;
  R.RotFromAnglesXYZ(Vector(1.0, 0.4, -2.0));
  Scramble(o, R, 0.5);
  ASSERT_EQ(c.PreAlign(0), 1);
  EXPECT_EQ(t.trkPos.x, t.seedPos.x);
  EXPECT_EQ(t.trkPos.z, t.seedPos.z);
}

TEST(PreAlign, UnconstrainedObjectAndWorldSize) {
  struct Case {
    double asked;
    double scale;  // expected factor; 0: untouched
  };
  for (const Case k : {Case{1.05, 0}, Case{0.92, 0}, Case{2.0, 2.0}, Case{0.5, 0.5}}) {
    GenScene g = Scene();
    Crank& c = *g.crank;
    CrankObj& o = *c.obj[0];
    o.wldSize = 1.0, o.wldSizeAsked = k.asked;
    const Snap before = Take(o);
    ASSERT_EQ(c.PreAlign(0), 1);
    if (k.scale == 0) {
      EXPECT_TRUE(Same(before, Take(o))) << k.asked;
      continue;
    }
    EXPECT_DOUBLE_EQ(o.wldSize, k.scale);
    for (size_t i = 0; i < before.trk.size(); ++i)
      EXPECT_NEAR((o.trks[i]->trkPos - before.trk[i] * k.scale).Length(), 0.0, 1e-12);
    for (size_t i = 0; i < before.pos.size(); ++i) EXPECT_NEAR(o.pathPos[i], before.pos[i] * k.scale, 1e-12);
    EXPECT_EQ(o.pathRot, before.rot);
  }
}

TEST(PreAlign, KnownIodSizesStereoPair) {
  GenOptions go;
  go.frames = 6;
  go.trackers = 8;
  go.movingObject = true;
  go.gapRate = 0.0;
  GenScene g = MakeScene(4, go);
  Crank& c = *g.crank;
  c.constrain = c.constrainAsked = 1;
  CrankObj& L = *c.obj[0];
  CrankObj& R = *c.obj[1];
  L.stereo = CRSTEREO_LEFT, L.partner = 1;
  R.stereo = CRSTEREO_RIGHT, R.partner = 0;
  R.is_object = POSE_CAMERA;
  L.cam->stereoDominance = 0;  // the left eye leads
  L.cam->stereoMode[0] = STEREO_KNOWN;
  L.cam->stereoFlags.assign(L.nframe, 0);
  L.cam->iodLockTo.assign(L.nframe, 0.0);
  for (int32_t f = 0; f < L.nframe; ++f) {
    R.SetPos(f, L.Pos(f) + Vector(0.25, 0.01 * f, 0));
    L.cam->iodLockTo[f] = 2 * (R.Pos(f) - L.Pos(f)).Length();
  }
  ASSERT_EQ(c.StereoDominance(0), 1);
  // The secondary eye aligns through the dominant one.
  ASSERT_EQ(c.PreAlign(1), 1);
  EXPECT_LT(c.preAlignError, 1e-6);
  for (int32_t f = 0; f < L.nframe; ++f)
    EXPECT_NEAR((R.Pos(f) - L.Pos(f)).Length(), L.cam->iodLockTo[f], 1e-6) << f;
}

}  // namespace

namespace {

TEST(PreAlign, SameAnswerForAnyWorkerCount) {
  std::vector<Vector> first;
  for (int workers : {0, 1, 3, 8}) {
    GenScene g = Scene();
    Crank& c = *g.crank;
    CrankObj& o = *c.obj[0];
    LockAt(*o.trks[0], 7);
    LockAt(*o.trks[1], 4);
    LockAt(*o.trks[2], 3);
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers) pool = std::make_unique<ParallelTaskPool>(workers);
    c.UsePool(pool.get());
    Transform R;
    R.RotFromAnglesXYZ(Vector(0.7, -1.2, 2.5));
    Scramble(o, R, 3.0);
    ASSERT_EQ(c.PreAlign(0), 1);
    std::vector<Vector> now;
    for (auto& t : o.trks) now.push_back(t->trkPos);
    if (first.empty())
      first = now;
    else
      EXPECT_EQ(now, first) << workers;
    c.UsePool(nullptr);
  }
}

}  // namespace
