// Alignment of meshes to solved trackers through links, against Eigen's
// closed-form similarity (umeyama) on generated data.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/str.h"
#include "mesh/linkkit.h"
#include "mesh/meshalign.h"

#if __has_include(<Eigen/Geometry>)
#include <Eigen/Geometry>
#define ZV_HAVE_EIGEN_REF 1
#endif

namespace {

using namespace meshtest;
using namespace zv;

struct Similarity {
  Transform R;  // rotation as a row-vector transform
  double s = 1;
  Vector t;
  // Rotation first, then scale, then translation; code that inverts this must undo the three in
  // reverse.
  Vector Apply(const Vector& p) const { return RotateVector(p, R) * s + t; }
};

Similarity RandomSimilarity(std::mt19937_64& rng) {
  std::normal_distribution<double> g;
  std::uniform_real_distribution<double> u(-1, 1);
  Similarity S;
  // Four normal draws scaled to unit length make a unit quaternion whose rotation favours no
  // direction.
  double q[4] = {g(rng), g(rng), g(rng), g(rng)};
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& x : q) x /= n;
  const double a = q[0], b = q[1], c = q[2], d = q[3];
  const double M[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                          {2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)},
                          {2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d}};
  // M is written for column vectors while RotateVector takes row vectors, so the transpose is
  // stored.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) S.R.m[i][j] = M[j][i];
  // The factor lies between 1/e and e, about 0.37 to 2.72, so it is never zero or negative and can
  // be divided by.
  S.s = std::exp(u(rng));
  S.t = Vector(5 * u(rng), 5 * u(rng), 5 * u(rng));
  return S;
}

// A mesh of n linked points (every third a triple link over three vertices)
// with trackers at the similarity of their world positions, plus noise.
struct AlignCase {
  LinkScene s;
  int32_t mesh = -1;
  std::vector<int32_t> trk;
  std::vector<Vector> meshPoint;  // the linked points' world positions before
  std::vector<Vector> target;
  // Point i owns vertices 3i to 3i+2. A single link uses only the first of them, a triple link
  // mixes all three, so no two links share a vertex. With n = 7, points 2 and 5 are triples and
  // the other five are single links.
  void Build(int n, uint64_t seed, const Similarity& S, double noise) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::normal_distribution<double> g;
    std::vector<Vector> v;
    for (int i = 0; i < 3 * n; ++i) v.emplace_back(2 * u(rng), 2 * u(rng), 2 * u(rng));
    mesh = s.AddMesh(v, {});
    s.Fill([&] {
      SetMeshTrans(s.doc, mesh, MakeXf(Vector(u(rng), u(rng), u(rng)), Vector(u(rng), u(rng), u(rng))));
      // The starting scale is not 1, so a fit that overwrote the scale instead of multiplying it
      // would show. It is equal on the three axes, which lets the tests read x alone.
      SetMeshScale(s.doc, mesh, Vector(1.5, 1.5, 1.5));
    });
    for (int i = 0; i < n; ++i) {
      Vector P;
      // Weights exact in float and summing to 1, so the mixed point moves with the
      // similarity.
      TripleLink tl{-1, 0, {3 * i, 3 * i + 1, 3 * i + 2}, {0.25f, 0.5f, 0.25f}};
      const bool triple = i % 3 == 2;
      if (triple) {
        for (int e = 0; e < 3; ++e) P += GetMeshVtxWorld(s.doc, mesh, tl.v[e], 0) * static_cast<double>(tl.abc[e]);
      } else {
        P = GetMeshVtxWorld(s.doc, mesh, 3 * i, 0);
      }
      const Vector T = S.Apply(P) + Vector(g(rng), g(rng), g(rng)) * noise;
      // Made before the Fill below because Tracker opens a Fill of its own. The link needs the
      // index it returns.
      const int32_t t = s.Tracker(s.camera, true, T);
      trk.push_back(t);
      meshPoint.push_back(P);
      target.push_back(T);
      s.Fill([&] {
        if (triple) {
          tl.tk = t;
          AddTripleLink(s.doc, mesh, tl);
        } else {
          SetMeshVLink(s.doc, mesh, 3 * i, t);
        }
      });
    }
  }
  // The linked points' world positions now.
  std::vector<Vector> Linked() {
    // Vertices are read through the stored links, with one counter for each list, so entry i
    // matches target[i] only while both lists keep the order in which Build added them. For i = 3,
    // two single links and one triple have been passed, so vl is 2.
    std::vector<Vector> out;
    int vl = 0, tl = 0;
    for (size_t i = 0; i < trk.size(); ++i) {
      if (i % 3 == 2) {
        const TripleLink k = GetTripleLink(s.doc, mesh, tl++);
        Vector P;
        for (int e = 0; e < 3; ++e) P += GetMeshVtxWorld(s.doc, mesh, k.v[e], 0) * static_cast<double>(k.abc[e]);
        out.push_back(P);
      } else {
        out.push_back(GetMeshVtxWorld(s.doc, mesh, GetVLink(s.doc, mesh, vl++).v, 0));
      }
    }
    return out;
  }
};

#ifdef ZV_HAVE_EIGEN_REF
// Returns a column-vector matrix with the scale folded into its upper 3x3 block. The point pairs
// are matched by index.
Eigen::Matrix4d Umeyama(const std::vector<Vector>& a, const std::vector<Vector>& b) {
  Eigen::Matrix3Xd A(3, a.size()), B(3, b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    A.col(i) << a[i].x, a[i].y, a[i].z;
    B.col(i) << b[i].x, b[i].y, b[i].z;
  }
  return Eigen::umeyama(A, B, true);
}
// Column-vector product with a fourth coordinate of 1, which brings in the translation. This is
// the opposite convention to Transform, where the vector stands on the left.
Vector Apply(const Eigen::Matrix4d& M, const Vector& p) {
  const Eigen::Vector4d r = M * Eigen::Vector4d(p.x, p.y, p.z, 1);
  return Vector(r[0], r[1], r[2]);
}

TEST(MeshAlign, NoiseFreeRecoversTheSimilarityAndEqualsUmeyama) {
  // One generator runs through the whole loop, so each size gets its own similarity; Build has a
  // separate seed, which keeps the points independent of it.
  std::mt19937_64 rng(3);
  for (int n : {3, 4, 7, 20, 200}) {
    const Similarity S = RandomSimilarity(rng);
    AlignCase c;
    c.Build(n, 100 + n, S, 0);
    const Eigen::Matrix4d U = Umeyama(c.meshPoint, c.target);
    const double scale0 = GetMeshScale(c.s.doc, c.mesh).x;
    // Taken after Build, so the single UndoStep below has to bring back exactly this state.
    const std::string before = c.s.Bytes();
    Str msg;
    ASSERT_NE(c.s.Step([&] { return AlignViaLinks(c.s.doc, c.mesh, 0, msg, kAlignUniform, -1); }), 0) << n;
    const std::vector<Vector> now = c.Linked();
    for (int i = 0; i < n; ++i) {
      // Without noise the fit must be exact at the links, for single and triple ones alike. Three
      // points, the smallest size, already fix a similarity as long as they are not collinear.
      EXPECT_LT((now[i] - c.target[i]).Length(), 1e-9) << n << " " << i;
      EXPECT_LT((Apply(U, c.meshPoint[i]) - now[i]).Length(), 1e-9) << n << " " << i;
    }
    // The fit multiplies the existing mesh scale, so the ratio to the scale before is compared
    // with S.s, not the scale itself. The tolerance is relative to S.s.
    EXPECT_NEAR(GetMeshScale(c.s.doc, c.mesh).x / scale0, S.s, 1e-9 * S.s) << n;
    c.s.doc.UndoStep();
    EXPECT_EQ(c.s.Bytes(), before) << n;
  }
}

// With noise: the rigid fit's cost equals umeyama's without scaling; with
// scaling, the rotation equals umeyama's (the best rotation does not depend
// on the scale) while the scale is the ratio of the spreads, sqrt(sum|T'|^2 /
// sum|V'|^2), not umeyama's least-squares scale.
TEST(MeshAlign, NoisyCostEqualsUmeyama) {
  std::mt19937_64 rng(5);
  for (int n : {3, 5, 12, 60, 200}) {
    const Similarity S = RandomSimilarity(rng);
    for (int mode : {0, int{kAlignUniform}}) {
      // Rebuilt with the same seed for both modes, so each starts from the same unaligned mesh and
      // the same noise.
      AlignCase c;
      c.Build(n, 200 + n, S, 0.05);
      Eigen::Matrix3Xd A(3, n), B(3, n);
      for (int i = 0; i < n; ++i) {
        A.col(i) << c.meshPoint[i].x, c.meshPoint[i].y, c.meshPoint[i].z;
        B.col(i) << c.target[i].x, c.target[i].y, c.target[i].z;
      }
      // The last argument switches scaling on and off, so the reference solves the same problem as
      // the mode under test.
      const Eigen::Matrix4d U = Eigen::umeyama(A, B, mode != 0);
      Str msg;
      LinkFit fit;
      ASSERT_NE(c.s.Step([&] { return FitMeshToLinks(c.s.doc, c.mesh, 0, msg, mode, -1, &fit); }), 0);
      const std::vector<Vector> now = c.Linked();
      if (mode == 0) {
        double ours = 0, theirs = 0;
        for (int i = 0; i < n; ++i) {
          // Sum of squared distances left after the fit. Comparing costs, not matrices, asks only
          // that our fit is as good as the reference.
          ours += Dot(now[i] - c.target[i], now[i] - c.target[i]);
          const Vector d = Apply(U, c.meshPoint[i]) - c.target[i];
          theirs += Dot(d, d);
        }
        EXPECT_NEAR(ours, theirs, 1e-9 * theirs) << n;
        EXPECT_EQ(fit.h, 1);
      } else {
        // The block is scale times rotation, so the length of one column is the scale, and
        // dividing by it leaves the pure rotation.
        const double su = U.block<3, 3>(0, 0).col(0).norm();
        // Indices are swapped between the two sides because fit.rot acts on row vectors and U on
        // column vectors.
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) EXPECT_NEAR(fit.rot.m[j][i], U(i, j) / su, 1e-9) << n;
        const Eigen::Vector3d ca = A.rowwise().mean(), cb = B.rowwise().mean();
        // Each set is taken about its own mean, so translation drops out. If the targets spread
        // twice as far as the mesh points, the ratio is 2, and noise in the targets counts towards
        // it.
        const double spread = std::sqrt((B.colwise() - cb).squaredNorm() / (A.colwise() - ca).squaredNorm());
        EXPECT_NEAR(fit.h, spread, 1e-12 * spread) << n;
      }
    }
  }
}
#endif

// Per-axis scale: trackers at the mesh's vertices stretched by (2, 0.5, 3)
// about a point; the scale ends at those factors.
TEST(MeshAlign, PerAxisScaleMatchesTheStretch) {
  LinkScene s;
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Vector> v;
  for (int i = 0; i < 12; ++i) v.emplace_back(u(rng), u(rng), u(rng));
  const int32_t m = s.AddMesh(v, {});
  const Vector k(2, 0.5, 3), c(1, -2, 0.5);
  for (int i = 0; i < 12; ++i) {
    // Stretch, then shift: a vertex at (1, 1, 1) would get its tracker at (3, -1.5, 3.5).
    const int32_t t = s.Tracker(s.camera, true, CompMul(v[i], k) + c);
    s.Fill([&] { SetMeshVLink(s.doc, m, i, t); });
  }
  Str msg;
  ASSERT_NE(s.Step([&] { return AlignViaLinks(s.doc, m, 0, msg, kAlignPerAxis, -1); }), 0);
  const Vector sc = GetMeshScale(s.doc, m);
  EXPECT_NEAR(sc.x, 2, 1e-7);
  EXPECT_NEAR(sc.y, 0.5, 1e-7);
  EXPECT_NEAR(sc.z, 3, 1e-7);
  for (int i = 0; i < 12; ++i)
    EXPECT_LT((GetMeshVtxWorld(s.doc, m, i, 0) - (CompMul(v[i], k) + c)).Length(), 1e-6) << i;
}

// Records the arguments and moves nothing, so a test can apply the similarity itself and check
// that the aligner left the document alone.
class RecordingHooks : public MeshAlignHooks {
 public:
  int32_t MoveObjectScene(SceneDoc&, int32_t object, int32_t, double factor, const Transform& m, int32_t flags,
                          int32_t moveMeshes) override {
    // The two integers are summed, so one check against 0 covers both as long as neither is
    // negative.
    obj = object, f = factor, xf = m, fl = flags + moveMeshes, ++calls;
    return 0;
  }
  // The starting values differ from what the test expects, so a call that never came cannot pass.
  int32_t obj = -2, fl = -1, calls = 0;
  double f = 0;
  Transform xf;
};

// Moving the world: the mesh stays and the similarity handed to the scene
// mover lands every tracker on its linked mesh point.
TEST(MeshAlign, WorldModeMovesTrackersOntoTheMesh) {
  std::mt19937_64 rng(21);
  const Similarity S = RandomSimilarity(rng);
  AlignCase c;
  c.Build(9, 21, S, 0);
  RecordingHooks rec;
  // The hook is installed globally and points at a local, so it has to be removed before the
  // function returns.
  SetMeshAlignHooks(&rec);
  const std::string before = c.s.Bytes();
  Str msg;
  // Passing the camera as the last argument, where other tests pass -1, moves the world instead of
  // the mesh. The constraint flag is set too, yet the seeds must stay as they were.
  const int32_t ok =
      c.s.Step([&] { return AlignViaLinks(c.s.doc, c.mesh, 0, msg, kAlignPerAxis | kAlignConstraints | kAlignUniform, c.s.camera); });
  // Cleared before the first assertion, because a failed ASSERT returns at once and would leave
  // the hook pointing at a dead object.
  SetMeshAlignHooks(nullptr);
  ASSERT_NE(ok, 0);
  EXPECT_EQ(c.s.Bytes(), before);  // mesh, scale and seeds untouched
  EXPECT_EQ(rec.calls, 1);
  EXPECT_EQ(rec.obj, c.s.camera);
  EXPECT_EQ(rec.fl, 0);
  for (size_t i = 0; i < c.target.size(); ++i) {
    // The factor applies before the transform; swapping them would scale the translation as well.
    const Vector moved = (c.target[i] * rec.f) * rec.xf;
    EXPECT_LT((moved - c.meshPoint[i]).Length(), 1e-9) << i;
  }
}

// The failure table and the single-link translation.
TEST(MeshAlign, FailuresAndSingleLink) {
  struct Case {
    int solvedLinks, unsolvedLinks;
    bool ok;
    const char* message;
  };
  // One solved link is enough for a plain shift, two are refused, and three allow the full fit.
  // Unsolved links do not count: 2 + 1 fails although three links exist.
  const Case cases[] = {{0, 0, false, "Need at least 3 solved and linked trackers for this operation"},
                        {0, 3, false, "Need at least 3 solved and linked trackers for this operation"},
                        {2, 1, false, "Need at least 3 solved and linked trackers for this operation"},
                        {1, 2, true, ""},
                        {3, 0, true, ""}};
  for (const Case& k : cases) {
    LinkScene s;
    std::vector<Vector> v;
    for (int i = 0; i < 6; ++i) v.emplace_back(i, 0.5 * i * i, 1 - i);  // not collinear
    const int32_t m = s.AddMesh(v, {});
    int vi = 0;
    for (int i = 0; i < k.solvedLinks; ++i, ++vi) {
      // Each target is its vertex moved by (3, 1, -1). Vertex 0 at (0, 0, 1) therefore belongs at
      // (3, 1, 0), the point checked below for both successful cases.
      const int32_t t = s.Tracker(s.camera, true, Vector(vi + 3, 0.5 * vi * vi + 1, -vi));
      s.Fill([&] { SetMeshVLink(s.doc, m, vi, t); });
    }
    for (int i = 0; i < k.unsolvedLinks; ++i, ++vi) {
      const int32_t t = s.Tracker(s.camera, false);
      s.Fill([&] { SetMeshVLink(s.doc, m, vi, t); });
    }
    const std::string before = s.Bytes();
    Str msg;
    EXPECT_EQ(s.Step([&] { return AlignViaLinks(s.doc, m, 0, msg, kAlignUniform, -1); }) != 0, k.ok);
    EXPECT_STREQ(msg.Text(), k.message);
    // Step accepts the group even on failure, so equal bytes mean the failed call wrote nothing
    // that lasted.
    if (!k.ok) EXPECT_EQ(s.Bytes(), before);
    if (k.ok) EXPECT_LT((GetMeshVtxWorld(s.doc, m, 0, 0) - Vector(3, 1, 0)).Length(), 1e-12);
    // One point says nothing about size, so the scale stays 1 although kAlignUniform was asked
    // for.
    if (k.solvedLinks == 1) EXPECT_EQ(GetMeshScale(s.doc, m), Vector(1, 1, 1));
  }
  LinkScene s;
  Str msg;
  EXPECT_EQ(s.Step([&] { return AlignViaLinks(s.doc, -1, 0, msg, 0, -1); }), 0);
  EXPECT_STREQ(msg.Text(), "Must have a valid mesh");
}

// A locked mesh keeps its transform and scale with the lock message, and the
// fit still reports success.
TEST(MeshAlign, LockedMeshKeepsItsPlacement) {
  std::mt19937_64 rng(31);
  AlignCase c;
  c.Build(6, 31, RandomSimilarity(rng), 0);
  // Locked only after Build has placed and linked the mesh, and before the snapshot, so the lock
  // itself is not seen as a change.
  c.s.Fill([&] { SetMeshLocked(c.s.doc, c.mesh, true); });
  const std::string before = c.s.Bytes();
  Str msg;
  // A nonzero result does not prove that the mesh moved; here only the complaint count tells the
  // caller.
  EXPECT_NE(c.s.Step([&] { return AlignViaLinks(c.s.doc, c.mesh, 0, msg, kAlignUniform, -1); }), 0);
  EXPECT_EQ(c.s.Bytes(), before);
  EXPECT_GT(c.s.hooks.complaints, 0);
}


TEST(MeshAlign, DialogFlagsNormalise) {
  // Bit 2 survives only beside bit 1 and without bit 8: 3 stays 3, 2 becomes 0 and 3 | 8 becomes 1
  // | 8. Bits 1, 4 and 8 pass through in these cases.
  const int32_t cases[][2] = {{1, 1}, {2, 0}, {3, 3}, {3 | 8, 1 | 8}, {7, 7}, {6, 4}, {8 | 2, 8}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeAlignFlags(c[0]), c[1]) << c[0];
}

// Constraints of a world mesh go to the camera's trackers only: the vertex
// scaled and carried by the mesh transform, all three axes locked.
TEST(MeshAlign, StoresConstraintsOnTheMeshParentsTrackers) {
  LinkScene s;
  const int32_t m = s.AddMesh({{1, 2, 3}, {-1, 0, 2}, {0, 1, 0}, {2, 2, 2}}, {});
  const Transform X = MakeXf(Vector(0.2, 0.1, -0.3), Vector(1, -1, 2));
  s.Fill([&] {
    SetMeshTrans(s.doc, m, X);
    SetMeshScale(s.doc, m, Vector(2, 1, 0.5));
  });
  const int32_t o = s.AddMoving();
  // The solved positions lie away from the mesh points, so a seed copied from the solve would fail
  // the checks below.
  const int32_t a = s.Tracker(s.camera, true, Vector(9, 9, 9)), b = s.Tracker(o, true, Vector(8, 8, 8)),
                c = s.Tracker(s.camera, true, Vector(7, 7, 7)), d = s.Tracker(s.camera, false);
  s.Fill([&] {
    SetMeshVLink(s.doc, m, 0, a);
    SetMeshVLink(s.doc, m, 1, b);
    SetMeshVLink(s.doc, m, 3, d);
    AddTripleLink(s.doc, m, TripleLink{c, 0, {0, 1, 2}, {0.25f, 0.25f, 0.5f}});
  });
  Vector seedB;
  s.doc.GetValue(DT_VEC, &seedB, sizeof seedB, A_TRACKER, b, TRACKER_SEED);
  // Two of the four links count, those of a and c: b belongs to the moving object and d is not
  // solved.
  EXPECT_EQ(s.Step([&] { return StoreLinkConstraints(s.doc, m); }), 2);
  auto seed = [&](int32_t t) {
    Vector v;
    s.doc.GetValue(DT_VEC, &v, sizeof v, A_TRACKER, t, TRACKER_SEED);
    return v;
  };
  const Vector sc(2, 1, 0.5);
  EXPECT_LT((seed(a) - CompMul(Vector(1, 2, 3), sc) * X).Length(), 1e-12);
  // The corners are scaled, mixed and only then transformed. Scaled they are (2, 2, 1.5), (-2, 0,
  // 1) and (0, 1, 0), which the weights mix to (0, 1, 0.625).
  const Vector mix = CompMul(Vector(1, 2, 3), sc) * 0.25 + CompMul(Vector(-1, 0, 2), sc) * 0.25 +
                     CompMul(Vector(0, 1, 0), sc) * 0.5;
  EXPECT_LT((seed(c) - mix * X).Length(), 1e-12);
  // Tracker leaves these three bits clear, so finding them set shows that the call locked the
  // axes. The mask ignores the other bits.
  EXPECT_EQ(s.doc.GetInt(A_TRACKER, a, TRACKER_AXLOCK) & 7, 7);
  EXPECT_EQ(s.doc.GetInt(A_TRACKER, c, TRACKER_AXLOCK) & 7, 7);
  EXPECT_EQ(seed(b), seedB);
}


// The headless scene mover carries the camera's trackers (seed and solved
// positions) and its poses by the similarity: the solved positions land on
// the mesh and the camera keeps its place relative to its trackers.
TEST(MeshAlign, HeadlessWorldMoveCarriesTrackersAndPath) {
  std::mt19937_64 rng(41);
  const Similarity S = RandomSimilarity(rng);
  AlignCase c;
  c.s.SetPose(c.s.camera, 0, Vector(1, -2, 3), Vector(0.2, 0.1, -0.3));
  c.Build(7, 41, S, 0);
  const Transform poseBefore = c.s.Pose(c.s.camera, 0);
  Str msg;
  // No hooks are installed here, so the default mover does the work and the document really
  // changes.
  ASSERT_NE(c.s.Step([&] { return AlignViaLinks(c.s.doc, c.mesh, 0, msg, kAlignUniform, c.s.camera); }), 0);
  for (size_t i = 0; i < c.trk.size(); ++i) {
    Vector p;
    // Read from the document, not through the solved hooks, whose own copy of the positions is not
    // touched by the move.
    c.s.doc.GetValue(DT_VEC, &p, sizeof p, A_TRACKER, c.trk[i], TRACKER_SOLVE);
    EXPECT_LT((p - c.meshPoint[i]).Length(), 1e-9) << i;
  }
  // The camera: its position goes where its trackers went (X -> S^-1 X).
  const Transform poseAfter = c.s.Pose(c.s.camera, 0);
  // The inverse of Similarity::Apply, undone step by step: take off the translation, divide by the
  // scale, then rotate back.
  const Vector want = RotateVector((poseBefore.Origin() - S.t) / S.s, Transform::Inverse(S.R));
  EXPECT_LT((poseAfter.Origin() - want).Length(), 1e-9);
}

}  // namespace
