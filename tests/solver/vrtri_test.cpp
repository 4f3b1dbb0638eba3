// 360-degree routines: tracker placement from rays, the rotation between two
// frames and from far trackers, and the runaway catch. Truth comes from the
// generated scene (keys from the reference projector) and closed formulas.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "bundle/bundlestep.h"
#include "bundle/projderiv.h"
#include "bundle/vrpose.h"
#include "solver/autoseed.h"
#include "solver/framepose_kit.h"
#include "solver/seedframes.h"
#include "solver/solverun.h"
#include "solver/triangulate.h"

namespace {

PoseOpts VROpts(int32_t frames, int32_t trackers) {
  PoseOpts p;
  p.vr = true, p.frames = frames, p.trackers = trackers, p.lensMode = FOV_KNOWN;
  return p;
}

// Reads the object's rotation as nine row-major values, so element (i, j) comes from index 3 * i +
// j.
Eigen::Matrix3d RotOf(const CrankObj& o, int32_t f) {
  Eigen::Matrix3d R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R(i, j) = o.Rot(f)[3 * i + j];
  return R;
}

double AngleDeg(const Eigen::Matrix3d& A, const Eigen::Matrix3d& B) {
  // The trace of a relative rotation is 1 + 2 cos(angle), so equal matrices give trace 3, cosine 1
  // and 0 degrees. Without the clamp, rounding just above 1 would make acos return NaN.
  const double c = std::clamp(((A.transpose() * B).trace() - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(c) * 180.0 / M_PI;
}

// Key of direction d (inverse of the key mapping).
void KeyOf(const double d[3], float* u, float* v) {
  // Latitude is measured towards -y and longitude from -z towards +x. Direction (1, 0, 0) has
  // latitude 0 and longitude pi / 2, which gives the key (0.5, 0), as in the mapping cases below.
  const double lat = std::asin(std::clamp(-d[1], -1.0, 1.0));
  const double lon = std::atan2(d[0], -d[2]);
  *u = static_cast<float>(lon / M_PI);
  *v = static_cast<float>(lat / (M_PI / 2));
}

}  // namespace

TEST(VRKeyDirection, MappingCases) {
  struct Case {
    double u, v, d[3];
  } cases[] = {
      {0.0, 0.0, {0, 0, -1}},    // centre: straight ahead
      {1.0, 0.0, {0, 0, 1}},     // behind
      {-1.0, 0.0, {0, 0, 1}},    // behind, other seam
      {0.5, 0.0, {1, 0, 0}},     // right
      {0.0, 1.0, {0, -1, 0}},    // pole
      {0.3, -1.0, {0, 1, 0}},    // other pole, any longitude
  };
  for (const Case& k : cases) {
    double d[3];
    VRKeyDirection(k.u, k.v, d);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], k.d[i], 1e-15) << k.u << "," << k.v;
  }
}

TEST(VRTriangulate, PlacesTrackersOfEveryKind) {
  PoseScene s;
  BuildPoseScene(s, 71, VROpts(6, 24));
  SolveRun& c = *s.crank;
  CrankObj& o = s.Cam();
  for (int32_t i = 0; i < o.ntrks; ++i) {
    CrankTrk& t = *o.trks[i];
    const Vector truth = t.trkPos;
    // Truth is copied first, then position and flag are overwritten, so a call that changes
    // nothing cannot pass.
    t.trkPos = Vector(9, 9, 9), t.solvable = 0;
    ASSERT_TRUE(TriangulateVRTracker(c.crank, 0, i)) << i;
    EXPECT_LT((t.trkPos - truth).Length(), 1e-3 * truth.Length()) << i;
    EXPECT_TRUE(t.solvable);
    EXPECT_EQ(t.bestFrame, 0);
  }
  // A far tracker: the weighted mean world direction at the world size.
  CrankTrk& far = *o.trks[0];
  // The tracker keeps the position just solved, but from here only its direction from the world
  // origin matters.
  far.isFar = 1;
  o.wldSize = 2.5;
  const Vector dir = far.trkPos.Normalized();
  for (int32_t f = 0; f < o.nframe; ++f) {
    double d[3], w[3];
    const double* R = o.Rot(f);
    for (int i = 0; i < 3; ++i) w[i] = i == 0 ? dir.x : i == 1 ? dir.y : dir.z;
    // Rotates the world direction into the camera by the row-major matrix. The camera position is
    // left out on purpose, since a far point shows no parallax between frames.
    for (int i = 0; i < 3; ++i) d[i] = R[3 * i] * w[0] + R[3 * i + 1] * w[1] + R[3 * i + 2] * w[2];
    KeyOf(d, &far.keys[f].u, &far.keys[f].v);
  }
  ASSERT_EQ(VRTriangulate(c.crank, 0, 0), 1);
  EXPECT_NEAR((far.trkPos - dir * 2.5).Length(), 0.0, 1e-5);
  // Seen in no valid frame: the origin, still solvable.
  for (auto& k : far.keys) k.w = 0.0f;
  // Cleared so that the last check proves the call itself sets the flag.
  far.solvable = 0;
  ASSERT_EQ(VRTriangulate(c.crank, 0, 0), 1);
  EXPECT_EQ(far.trkPos.Length(), 0.0);
  EXPECT_TRUE(far.solvable);
}

TEST(VRTriangulate, Refusals) {
  struct Case {
    const char* what;
    void (*spoil)(CrankObj&, CrankTrk&);
  } cases[] = {
      {"one frame", [](CrankObj&, CrankTrk& t) {
         // Starts at 1, so frame 0 stays the only weighted key and there is no second ray to
         // intersect.
         for (size_t f = 1; f < t.keys.size(); ++f) t.keys[f].w = 0.0f;
       }},
      {"behind", [](CrankObj&, CrankTrk& t) {
         // The antipodal key on every frame: the same lines, the point behind.
         for (auto& k : t.keys) k.u = k.u > 0 ? k.u - 1.0f : k.u + 1.0f, k.v = -k.v;
       }},
      {"too far", [](CrankObj& o, CrankTrk&) { o.wldSize = 0.1; }},
      {"dropped", [](CrankObj&, CrankTrk& t) { t.trkDropped = 1; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh scene for each case keeps one spoiled input from leaking into the next.
    PoseScene s;
    BuildPoseScene(s, 72, VROpts(5, 6));
    CrankObj& o = s.Cam();
    CrankTrk& t = *o.trks[2];
    k.spoil(o, t);
    // An arbitrary marker position, set after spoiling. A refusal must leave it exactly as it was,
    // hence the comparison with 0.0 below.
    const Vector before(7, 8, 9);
    t.trkPos = before, t.solvable = 0;
    EXPECT_EQ(VRTriangulate(s.crank->crank, 0, 2), 0);
    EXPECT_EQ((t.trkPos - before).Length(), 0.0);
    EXPECT_FALSE(t.solvable);
  }
}

TEST(VRPairRotation, RecoversHiddenRotation) {
  for (double noise : {0.0, 0.001}) {
    SCOPED_TRACE(noise);
    PoseScene s;
    BuildPoseScene(s, 73, VROpts(2, 40));
    SolveRun& c = *s.crank;
    CrankObj& o = s.Cam();
    // A nodal camera: the frames differ by rotation only.
    for (auto& v : o.pathPos) v = 0.0;
    // Keys have to be made again after the positions change, or they would still carry the
    // parallax of the moving camera. Dividing by pi turns radians into units of u: 0.001 rad
    // becomes about 0.00032.
    posekit::Rekey(c, 9, noise / M_PI);
    VRPairRecord rec;
    int32_t count = 0;
    const double r = VRPairRotation(c.crank, 0, 0, 1, rec, &count);
    // Refusals come back as negative numbers, so the sign is tested before the record is read.
    ASSERT_GE(r, 0.0);
    EXPECT_EQ(count, 40);
    Eigen::Matrix3d R;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R(i, j) = rec.R(i, j);
    // With d0 = R0 w and d1 = R1 w for one world direction w, d1 = R1 R0^T d0. This is the
    // rotation from the first frame's camera axes to the second's.
    const Eigen::Matrix3d truth = RotOf(o, 1) * RotOf(o, 0).transpose();
    if (noise == 0.0) {
      EXPECT_LT((R - truth).cwiseAbs().maxCoeff(), 1e-6);
      EXPECT_LT(r, 1e-6);
    } else {
      // The noise of 0.001 rad is about 0.057 degrees for a single key; fitting 40 trackers
      // together must bring the rotation below that.
      EXPECT_LT(AngleDeg(R, truth), 0.05);
    }
  }
}

TEST(VRPairRotation, CountsAndFourMatches) {
  PoseScene s;
  BuildPoseScene(s, 74, VROpts(2, 6));
  SolveRun& c = *s.crank;
  CrankObj& o = s.Cam();
  for (auto& v : o.pathPos) v = 0.0;
  posekit::Rekey(c, 9, 0.0);
  VRPairRecord rec;
  int32_t count = 0;
  // One tracker loses its second frame and another its first. A match needs both ends, so 6
  // trackers leave 4.
  o.trks[0]->keys[1].w = 0.0f;
  o.trks[1]->keys[0].w = 0.0f;
  // Exactly four: the residual sum is divided by 1.
  const double r = VRPairRotation(c.crank, 0, 0, 1, rec, &count);
  EXPECT_EQ(count, 4);
  ASSERT_GE(r, 0.0);
  // Recomputes the residual from the record: row i of A and row i of B are the two directions of
  // one match, and R takes A to B.
  double sum = 0.0;
  for (int64_t i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) {
      double e = rec.B(i, k);
      for (int j = 0; j < 3; ++j) e -= rec.R(k, j) * rec.A(i, j);
      sum += e * e;
    }
  EXPECT_NEAR(r, std::sqrt(sum) / M_PI, 1e-15);
  // A third lost match leaves 3, too few for a rotation. The count is still written, and the
  // refusal is the exact value -4.
  o.trks[2]->keys[1].w = 0.0f;
  EXPECT_EQ(VRPairRotation(c.crank, 0, 0, 1, rec, &count), -4.0);
  EXPECT_EQ(count, 3);
}

TEST(VRRotationFromFar, RecoversAndRefusesReflection) {
  for (double noise : {0.0, 0.001}) {
    SCOPED_TRACE(noise);
    PoseScene s;
    BuildPoseScene(s, 75, VROpts(2, 30));
    SolveRun& c = *s.crank;
    CrankObj& o = s.Cam();
    for (auto& v : o.pathPos) v = 0.0;
    // With the camera at the origin, scaling a position to the world size leaves its direction
    // from the camera unchanged.
    for (auto& t : o.trks) t->isFar = 1, t->trkPos = t->trkPos.Normalized() * o.wldSize;
    posekit::Rekey(c, 11, noise / M_PI);
    const Eigen::Matrix3d truth = RotOf(o, 1);
    double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The true rotation was saved above; starting from identity means the answer has to come from
    // the keys.
    o.SetRot(1, I);
    ASSERT_TRUE(VRRotationFromFar(c.crank, 0, 1));
    if (noise == 0.0)
      EXPECT_LT((RotOf(o, 1) - truth).cwiseAbs().maxCoeff(), 1e-6);
    else
      EXPECT_LT(AngleDeg(RotOf(o, 1), truth), 0.05);
    // Mirrored world directions: the nearest map is a reflection.
    for (auto& t : o.trks) t->trkPos.x = -t->trkPos.x;
    o.SetRot(1, I);
    EXPECT_FALSE(VRRotationFromFar(c.crank, 0, 1));
    // A refused fit must leave the stored rotation alone, so the identity set just before is still
    // there.
    EXPECT_LT((RotOf(o, 1) - Eigen::Matrix3d::Identity()).norm(), 1e-15);
  }
}

TEST(VRCatchRunaways, Cases) {
  // noFarConvert, what the runaway becomes, whether the behind one is caught.
  struct Case {
    int32_t setting;
    bool far, disabled;
  } cases[] = {{0, true, false}, {1, false, false}, {2, false, true}, {3, false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.setting);
    PoseScene s;
    BuildPoseScene(s, 76, VROpts(4, 8));
    SolveRun& c = *s.crank;
    CrankObj& o = s.Cam();
    o.noFarConvert = k.setting;
    // The positions below are built around the camera of frame 0, so that frame is also named as
    // the best one.
    for (auto& t : o.trks) t->bestFrame = 0;
    // The centre of the box around the camera path is the point from which the expected far
    // direction is measured further down.
    Bounds3 box;
    for (int32_t f = 0; f < o.nframe; ++f) box.Extend(o.Pos(f));
    const Vector centre((box.lo[0] + box.hi[0]) / 2, (box.lo[1] + box.hi[1]) / 2, (box.lo[2] + box.hi[2]) / 2);
    // 0 runs away along its ray; 1 sits behind frame 0; 2 runs away but is
    // locked; 3 runs away but is supervised.
    for (int i : {0, 2, 3}) {
      CrankTrk& t = *o.trks[i];
      // Moving out along the ray from frame 0 keeps that frame's view of the tracker unchanged
      // while its distance grows a hundredfold.
      t.trkPos = o.Pos(0) + (t.trkPos - o.Pos(0)) * 100.0;
    }
    CrankTrk& behind = *o.trks[1];
    // Mirrors the point through the camera position, which puts it at the same distance in the
    // opposite direction.
    behind.trkPos = o.Pos(0) - (behind.trkPos - o.Pos(0));
    o.trks[2]->trkLockAsked = 1;
    o.trks[3]->farExempt = 1;
    // Position and weight are saved before the call, because a conversion to far rewrites both.
    const Vector away = o.trks[0]->trkPos;
    const float w0 = o.trks[0]->keys[2].w;
    const int32_t caught = VRCatchRunaways(c.crank);
    // The tracker behind counts under every setting; the runaway adds one only when it is
    // converted or disabled. That makes 2 for settings 0, 2 and 3, and 1 for setting 1.
    EXPECT_EQ(caught, 1 + (k.far || k.disabled ? 1 : 0));
    EXPECT_FALSE(behind.solvable);
    EXPECT_TRUE(behind.trkDropped);
    CrankTrk& t = *o.trks[0];
    EXPECT_EQ(t.isFar != 0, k.far);
    EXPECT_EQ(t.solvable == 0, k.disabled);
    if (k.far) {
      EXPECT_NEAR((t.trkPos - (away - centre).Normalized() * o.wldSize).Length(), 0.0, 1e-12);
      // Exact comparison holds because scaling by a quarter only changes the exponent of a normal
      // float.
      EXPECT_EQ(t.keys[2].w, w0 * 0.25f);
    } else if (!k.disabled) {
      EXPECT_EQ((t.trkPos - away).Length(), 0.0);
    }
    for (int i : {2, 3}) EXPECT_TRUE(o.trks[i]->solvable && !o.trks[i]->isFar) << i;
  }
  // Disabled and motion-capture solves are left alone.
  PoseScene s;
  BuildPoseScene(s, 77, VROpts(4, 8));
  s.Cam().trks[0]->trkPos = s.Cam().trks[0]->trkPos * 1000.0;
  s.Cam().mode = SOLVE_MOCAP;
  EXPECT_EQ(VRCatchRunaways(s.crank->crank), 0);
}

TEST(VRPairRotation, IsTheSeedPairMeasureOfVRCameras) {
  PoseScene s;
  BuildPoseScene(s, 78, VROpts(3, 12));
  SolveRun& c = *s.crank;
  VRPairRecord rec;
  LsqScratch sc;
  int32_t n1 = 0, n2 = 0;
  const double want = VRPairRotation(c.crank, 0, 0, 2, rec, &n1);
  // Compared without tolerance: the seed measure must return the very same number for a 360-degree
  // camera, not a close one.
  EXPECT_EQ(PairPerspectiveMeasure(c.crank, 0, 0, 2, sc, &n2), want);
  EXPECT_EQ(n2, n1);
  // A positive value also rules out that both calls merely agreed on the same negative refusal.
  EXPECT_GT(want, 0.0);  // the camera moves: not a pure rotation
}

TEST(VRPairError, TrueConfigurationPlacesTheTrackers) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int32_t exchange : {0, 1}) {
    AutoEstimator e;
    e.exchangeAxes = exchange;
    AutoConfig truth;
    truth.heading = 0.7, truth.elevation = -0.2;
    truth.rot[0] = 0.1, truth.rot[1] = 1.1, truth.rot[2] = -0.3;
    const Vector T = e.Direction(truth);
    Transform Rt;
    Rt.RotFromAnglesZXY(Vector(truth.rot[0], truth.rot[1], truth.rot[2]));
    std::vector<Vector> P;
    for (int i = 0; i < 30; ++i) {
      const bool far = i % 5 == 0;
      // Every fifth point is far and has unit length; the others lie between 3 and 9 units away,
      // as U runs from -1 to 1.
      Vector p = Vector(U(rng), U(rng), U(rng)).Normalized() * (far ? 1.0 : 3.0 + 3.0 * (U(rng) + 1.0));
      // The first camera sits at the origin unturned. The second is moved by T and then turned,
      // and far points skip the move.
      const Vector a = p.Normalized(), b = RotateVector(far ? p : p - T, Rt).Normalized();
      const double da[3] = {a.x, a.y, a.z}, db[3] = {b.x, b.y, b.z};
      float ua, va, ub, vb;
      KeyOf(da, &ua, &va);
      KeyOf(db, &ub, &vb);
      e.ptsA.emplace_back(ua, va);
      e.ptsB.emplace_back(ub, vb);
      e.far.push_back(far);
      P.push_back(p);
    }
    const double err = e.VRPairError(truth);
    EXPECT_LT(err, 1e-6);
    for (size_t i = 0; i < P.size(); ++i)
      EXPECT_LT((e.points[i] - (e.far[i] ? P[i].Normalized() : P[i])).Length(), 1e-4 * P[i].Length()) << i;
    AutoConfig off = truth;
    off.rot[1] += 0.02;
    // A small change of one angle must raise the error a hundredfold, which shows that the measure
    // reacts to the configuration and is not just small everywhere.
    EXPECT_GT(e.VRPairError(off), 100 * err);
  }
}

// The automatic estimation of a 360-degree camera from its two seed frames:
// the placed trackers are the generated ones up to a similarity.
TEST(AutoEstimate, SeedsA360DegreeCamera) {
  PoseScene s;
  BuildPoseScene(s, 79, VROpts(2, 40));
  SolveRun& c = *s.crank;
  CrankObj& o = s.Cam();
  o.SetPos(0, Vector(0, 0, 0));
  o.SetPos(1, Vector(1.0, 0.3, -0.2));
  // Frame 1 turned a little from frame 0 (the search starts unturned).
  Transform small;
  small.RotFromAnglesZXY(Vector(0.05, 0.1, -0.03));
  // Row-major product of the small turn and frame 0's rotation, so the turn is applied after frame
  // 0's.
  double R1[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      R1[i][j] = small.m[i][0] * o.Rot(0)[j] + small.m[i][1] * o.Rot(0)[3 + j] + small.m[i][2] * o.Rot(0)[6 + j];
  o.SetRot(1, R1);
  posekit::Rekey(c, 5, 0.0);
  s.phase.objs[0].startF = 0, s.phase.objs[0].endF = 1;
  std::vector<Vector> truth;
  // Clearing the flag means that only trackers placed by the estimation enter the ratios below.
  for (auto& tp : o.trks) truth.push_back(tp->trkPos), tp->solvable = 0;
  for (int32_t f = 0; f < 2; ++f) o.SetCamValid(f, false);
  ASSERT_TRUE(AutoEstimate(c.crank, 0)) << (c.crank.log.empty() ? "" : c.crank.log.back());
  // Distances between placed trackers in one ratio to the true ones.
  std::vector<double> ratio;
  // Rotation and shift leave distances alone and scale multiplies them all equally, so no
  // alignment to the truth is needed.
  for (size_t i = 0; i < truth.size(); ++i)
    for (size_t j = i + 1; j < truth.size(); ++j)
      if (o.trks[i]->solvable && o.trks[j]->solvable)
        ratio.push_back((o.trks[i]->trkPos - o.trks[j]->trkPos).Length() / (truth[i] - truth[j]).Length());
  // The 40 trackers make 780 pairs; 300 pairs are reached with 25 placed trackers (25 * 24 / 2).
  ASSERT_GE(ratio.size(), 300u);
  const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
  // A seed: the minimisers stop on their derivative steps; the bundle refines.
  EXPECT_LT(*hi / *lo - 1.0, 5e-3);
}
