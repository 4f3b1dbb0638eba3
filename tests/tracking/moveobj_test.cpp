// Whole-solution moves in the scene document: doubling a camera's solution,
// stereo partners and linked cameras, meshes of moving objects, undo.
// Expected values come from the similarity's formulas (p' = x p R + t for
// points, rotations and directions kept under the identity).
#include "tracking/moveobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh/testkit.h"
#include "scenedb/genkey.h"
#include "mesh/meshalign.h"
#include "tracking/trkrec.h"

namespace {

using namespace meshtest;

constexpr int32_t kFrames = 6;

struct Scene : MeshScene {
  Scene() { Frames(0); }
  void Frames(int32_t shot) {
    Fill([&] {
      doc.SetInt(kFrames, A_SHOT, shot, SHOT_FRAMECNT);
      doc.SetInt(0, A_SHOT, shot, SHOT_START);
      doc.SetInt(kFrames - 1, A_SHOT, shot, SHOT_END);
    });
  }
  int32_t Camera() {
    int32_t c = -1;
    Fill([&] { c = NewCamera(doc); });
    Frames(doc.GetInt(A_OBJECT, c, OBJ_SHOT));
    return c;
  }
  // Keys on every frame: positions and angles linear in the frame (so the
  // path's re-interpolation reproduces them), key-type word kt at frame 2.
  void Path(int32_t o, int32_t attr, const Vector& p0, const Vector& a0, int32_t kt) {
    Fill([&] {
      for (int32_t f = 0; f < kFrames; ++f) {
        HexKey k{};
        k.x = p0.x + f, k.y = p0.y - 0.5 * f, k.z = p0.z + 0.25 * f;
        k.tilt = a0.x + 0.05 * f, k.pan = a0.y - 0.03 * f, k.roll = a0.z + 0.02 * f;
        k.valid = SAMPLE_KEY;
        k.keytypes = f == 2 ? kt : 0;
        doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, o, attr, f);
      }
    });
  }
  struct TrkSetup {
    Vector solve, seed;
    int32_t solved = 1, zwt = 0, gotFar = 0, wantFar = 0, isSeed = 0, axlock = 0, link = -1;
  };
  int32_t Tracker(int32_t o, const TrkSetup& s) {
    int32_t t = -1;
    Fill([&] {
      t = doc.GetSafeCount(A_TRACKER);
      doc.MakeNode(A_TRACKER, t);
      doc.SetInt(o, A_TRACKER, t, TRACKER_OBJ);
      doc.SetInt(s.solved, A_TRACKER, t, TRACKER_ISSOLVED);
      doc.SetVector(s.solve, A_TRACKER, t, TRACKER_SOLVE);
      doc.SetVector(s.seed, A_TRACKER, t, TRACKER_SEED);
      doc.SetInt(s.zwt, A_TRACKER, t, TRACKER_ISZWT);
      doc.SetInt(s.gotFar, A_TRACKER, t, TRACKER_GOTFAR);
      doc.SetInt(s.wantFar, A_TRACKER, t, TRACKER_WANTFAR);
      doc.SetInt(s.isSeed, A_TRACKER, t, TRACKER_ISSEED);
      doc.SetInt(s.axlock, A_TRACKER, t, TRACKER_AXLOCK);
      doc.SetInt(s.link, A_TRACKER, t, TRACKER_LINK);
      doc.SetInt(t, A_OBJECT, o, OBJ_TRACKERS, doc.GetSafeCount(A_OBJECT, o, OBJ_TRACKERS));
    });
    return t;
  }
  Vector Solve(int32_t t) { return Vec(A_TRACKER, t, TRACKER_SOLVE); }
  Vector Seed(int32_t t) { return Vec(A_TRACKER, t, TRACKER_SEED); }
  Vector Vec(int32_t tab, int32_t r, int32_t attr) {
    Vector v;
    doc.GetValue(DT_VEC, &v, sizeof v, tab, r, attr);
    return v;
  }
  HexKey Sample(int32_t o, int32_t attr, int32_t f) {
    HexKey k{};
    doc.GetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, o, attr, f);
    return k;
  }
  Transform PoseOf(int32_t o, int32_t f, int32_t choice) {
    KeyedTransform k;
    GetObjTransform(doc, o, f, k, choice);
    return k.xf;
  }
  void AnaDist(int32_t o, const std::vector<std::pair<int32_t, double>>& keys) {
    Fill([&] {
      if (doc.GetSafeType(A_OBJECT, o, OBJ_ANADIST) != DT_LIS) {
        GenKey none{};
        doc.MakeList(DT_GENKEY, &none, sizeof none, A_OBJECT, o, OBJ_ANADIST);
      }
      GenKeyCurve c(&doc, 1, A_OBJECT, o, OBJ_ANADIST);
      for (auto [f, v] : keys) c.SetKey1(f, v);
    });
  }
  std::vector<std::pair<int32_t, double>> AnaKeys(int32_t o) {
    std::vector<std::pair<int32_t, double>> out;
    for (int32_t k = 0; k < doc.GetSafeCount(A_OBJECT, o, OBJ_ANADIST); ++k) {
      GenKey g{};
      doc.GetValue(DT_GENKEY, &g, sizeof g, A_OBJECT, o, OBJ_ANADIST, k);
      out.emplace_back(g.frame, g.val[0]);
    }
    return out;
  }
  int32_t Mesh(int32_t parent, const char* type, const Transform& M, double scale) {
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    Box(v, f);
    const int32_t m = AddMesh(v, f);
    Fill([&] {
      doc.SetInt(parent, A_MESH, m, MESH_PARENT);
      doc.SetString(type, A_MESH, m, MESH_TYPE);
      zv::SetMeshTrans(doc, m, M);
      zv::SetMeshScale(doc, m, Vector(scale, scale, scale));
    });
    return m;
  }
  void Move(int32_t o, int32_t frame, double x, const Transform& T, int32_t flags, int32_t all) {
    doc.BeginUndo();
    zv::MoveObjectScene(doc, o, frame, x, T, flags, all);
    doc.AcceptUndo("move");
  }
};

void ExpectVec(const Vector& got, const Vector& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

void ExpectRot(const Transform& got, const Transform& want, double tol, const std::string& what) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], tol) << what << " " << i << j;
}

// x = 2 with the identity: every position doubles, every rotation, direction
// and key-type word stays.
TEST(MoveObjectScene, DoublingACameraSolution) {
  Scene s;
  const int32_t cam = s.camera;
  s.Path(cam, OBJ_PATHHIST, Vector(1, 2, 3), Vector(0.1, 0.2, 0.3), 0x0F03);
  s.Path(cam, OBJ_PATHSEED, Vector(-4, 1, 2), Vector(-0.2, 0.4, 0.1), 0x0105);
  s.AnaDist(cam, {{0, 1.5}, {3, 2.5}});
  struct Row {
    Scene::TrkSetup setup;
    bool solveDoubles, seedDoubles;
  };
  const Vector P(1.25, -2.5, 3.75), Q(-0.5, 4, 1.5), D(0.6, 0, 0.8);
  const std::vector<Row> rows = {
      {{P, Q}, true, false},                        // solved, seed not used
      {{P, Q, 1, 0, 0, 0, 1}, true, true},          // seed tracker
      {{P, Q, 1, 0, 0, 0, 0, 7}, true, true},       // fully locked
      {{P, Q, 1, 0, 0, 0, 0, 3}, true, false},      // partly locked: seed stays
      {{P, Q, 1, 1}, false, false},                 // zero-weighted
      {{P, Q, 0}, false, false},                    // unsolved
      {{D, D, 1, 0, 1, 1, 1}, false, false},        // far: directions stay
  };
  std::vector<int32_t> trk;
  for (const Row& r : rows) trk.push_back(s.Tracker(cam, r.setup));
  // A per-frame 3-D path with records on frames 1 and 4 only.
  s.Fill([&] {
    IndividKey none{};
    s.doc.MakeList(DT_INDIVKEY, &none, sizeof none, A_TRACKER, trk[0], TRACKER_INDPATH);
    for (int32_t f = 0; f < kFrames; ++f) {
      IndividKey k{f == 1 || f == 4 ? 2 : 0, 0.5f * f, -1.25f, 3.0f + f};
      s.doc.SetValue(DT_INDIVKEY, &k, sizeof k, A_TRACKER, trk[0], TRACKER_INDPATH, f);
    }
  });
  std::vector<HexKey> hist, seed;
  for (int32_t f = 0; f < kFrames; ++f) hist.push_back(s.Sample(cam, OBJ_PATHHIST, f));
  for (int32_t f = 0; f < kFrames; ++f) seed.push_back(s.Sample(cam, OBJ_PATHSEED, f));
  std::vector<Transform> histPose, seedPose;
  for (int32_t f = 0; f < kFrames; ++f) {
    histPose.push_back(s.PoseOf(cam, f, 0));
    seedPose.push_back(s.PoseOf(cam, f, 1));
  }

  s.Move(cam, -1, 2.0, Transform(), 0, 0);

  for (int32_t f = 0; f < kFrames; ++f) {
    for (auto [attr, before, poses] : {std::tuple{OBJ_PATHHIST, &hist, &histPose}, {OBJ_PATHSEED, &seed, &seedPose}}) {
      const HexKey k = s.Sample(cam, attr, f), b = (*before)[static_cast<size_t>(f)];
      const std::string what = "path " + std::to_string(attr) + " frame " + std::to_string(f);
      ExpectVec(Vector(k.x, k.y, k.z), Vector(b.x, b.y, b.z) * 2.0, 1e-9, what);
      ExpectRot(s.PoseOf(cam, f, attr == OBJ_PATHSEED ? 1 : 0), (*poses)[static_cast<size_t>(f)], 1e-12, what);
      EXPECT_EQ(k.keytypes, b.keytypes) << what;
      EXPECT_EQ(k.valid, b.valid) << what;
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const Scene::TrkSetup& r = rows[i].setup;
    ExpectVec(s.Solve(trk[i]), rows[i].solveDoubles ? r.solve * 2.0 : r.solve, 1e-12, "solve " + std::to_string(i));
    ExpectVec(s.Seed(trk[i]), rows[i].seedDoubles ? r.seed * 2.0 : r.seed, 1e-12, "seed " + std::to_string(i));
    EXPECT_EQ(s.doc.GetInt(A_TRACKER, trk[i], TRACKER_ISSOLVED), r.solved) << i;
  }
  for (int32_t f = 0; f < kFrames; ++f) {
    IndividKey k{};
    s.doc.GetValue(DT_INDIVKEY, &k, sizeof k, A_TRACKER, trk[0], TRACKER_INDPATH, f);
    const double m = f == 1 || f == 4 ? 2.0 : 1.0;
    ExpectVec(Vector(k.x, k.y, k.z), Vector(0.5 * f, -1.25, 3.0 + f) * m, 1e-6, "per-frame " + std::to_string(f));
  }
  const auto keys = s.AnaKeys(cam);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].first, 0);
  EXPECT_DOUBLE_EQ(keys[0].second, 3.0);
  EXPECT_EQ(keys[1].first, 3);
  EXPECT_DOUBLE_EQ(keys[1].second, 5.0);
}

// A rotation clears bits 8-13 of the key-type words; points follow p R x + t.
TEST(MoveObjectScene, RotationMovesPointsAndClearsSkipBits) {
  Scene s;
  const int32_t cam = s.camera;
  s.Path(cam, OBJ_PATHHIST, Vector(1, 2, 3), Vector(0.1, 0.2, 0.3), 0x2A05);
  const int32_t t = s.Tracker(cam, {Vector(1, 2, 3), Vector(4, 5, 6), 1, 0, 0, 0, 1});
  const int32_t far = s.Tracker(cam, {Vector(0, 0.6, 0.8), Vector(), 1, 0, 1});
  // A quarter turn about z (row form: x -> y, y -> -x), then a translation.
  Transform T;
  T.m[0][0] = 0, T.m[0][1] = 1, T.m[1][0] = -1, T.m[1][1] = 0;
  T.SetRow(3, Vector(10, -20, 5));
  const HexKey b = s.Sample(cam, OBJ_PATHHIST, 2);
  s.Move(cam, -1, 3.0, T, 0, 0);
  ExpectVec(s.Solve(t), Vector(-2 * 3 + 10, 1 * 3 - 20, 3 * 3 + 5), 1e-12, "solved");
  ExpectVec(s.Seed(t), Vector(-5 * 3 + 10, 4 * 3 - 20, 6 * 3 + 5), 1e-12, "seed");
  ExpectVec(s.Solve(far), Vector(-0.6, 0, 0.8), 1e-12, "far");
  const HexKey k = s.Sample(cam, OBJ_PATHHIST, 2);
  EXPECT_EQ(k.keytypes, 0x0005);
  ExpectVec(Vector(k.x, k.y, k.z), Vector(-b.y * 3 + 10, b.x * 3 - 20, b.z * 3 + 5), 1e-9, "camera position");
  EXPECT_EQ(s.Sample(cam, OBJ_PATHHIST, 1).keytypes, 0);
}

// A stereo partner moves exactly once from either eye; a camera tied by links
// follows; one linked to two different cameras does not; mutual links end.
TEST(MoveObjectScene, StereoPartnerOnceAndLinkedCameras) {
  for (int eye = 0; eye < 2; ++eye) {
    Scene s;
    const int32_t L = s.camera, R = s.Camera(), C = s.Camera(), D = s.Camera();
    s.Fill([&] {
      s.doc.SetInt(1, A_SHOT, s.doc.GetInt(A_OBJECT, L, OBJ_SHOT), SHOT_STEREO);
      s.doc.SetInt(2, A_SHOT, s.doc.GetInt(A_OBJECT, R, OBJ_SHOT), SHOT_STEREO);
    });
    ASSERT_EQ(StereoPartnerObject(s.doc, L), R);
    ASSERT_EQ(StereoPartnerObject(s.doc, R), L);
    const Vector p(1, 2, 3);
    const int32_t tl = s.Tracker(L, {p, p});
    const int32_t tr = s.Tracker(R, {p, p});
    // C's trackers point into L; D's into L and R.
    const int32_t tc = s.Tracker(C, {p, p, 1, 0, 0, 0, 0, 0, tl});
    const int32_t td1 = s.Tracker(D, {p, p, 1, 0, 0, 0, 0, 0, tl});
    s.Tracker(D, {p, p, 1, 0, 0, 0, 0, 0, tr});
    EXPECT_EQ(zv::SceneLinkedObject(s.doc, C), L);
    EXPECT_EQ(zv::SceneLinkedObject(s.doc, D), -1);
    for (int32_t o : {L, R, C, D}) s.Path(o, OBJ_PATHHIST, Vector(1, 1, 1), Vector(), 0);
    const int32_t moved = eye == 0 ? L : R;
    s.Move(moved, -1, 2.0, Transform(), 0, 0);
    for (int32_t t : {tl, tr}) ExpectVec(s.Solve(t), p * 2.0, 1e-12, "eye " + std::to_string(eye));
    // The camera linked into the left eye follows from either eye (the partner's
    // move takes it along); the one linked into both eyes does not.
    ExpectVec(s.Solve(tc), p * 2.0, 1e-12, "linked camera");
    ExpectVec(s.Solve(td1), p, 1e-12, "camera linked to two");
    const HexKey k = s.Sample(R, OBJ_PATHHIST, 0), kd = s.Sample(D, OBJ_PATHHIST, 0);
    EXPECT_NEAR(k.x, 2.0, 1e-12);
    EXPECT_NEAR(kd.x, 1.0, 1e-12);
  }
  // Two cameras whose trackers link into each other: each moves once.
  Scene s;
  const int32_t A = s.camera, B = s.Camera();
  const Vector p(1, -1, 2);
  const int32_t ta = s.Tracker(A, {p, p});
  const int32_t tb = s.Tracker(B, {p, p, 1, 0, 0, 0, 0, 0, ta});
  s.Fill([&] { s.doc.SetInt(tb, A_TRACKER, ta, TRACKER_LINK); });
  s.Move(A, -1, 2.0, Transform(), 0, 0);
  ExpectVec(s.Solve(ta), p * 2.0, 1e-12, "cycle A");
  ExpectVec(s.Solve(tb), p * 2.0, 1e-12, "cycle B");
}

// A moving object's "TrackerMesh" scales with it (origin row and scale times x);
// its other meshes keep their world placement at the reference frame unless all
// meshes move or there is no reference frame. The camera stays, and every
// tracker seen from the camera scales by x, so the shot sees the same.
TEST(MoveObjectScene, MovingObjectMeshesAndView) {
  struct Case {
    int32_t frame, all;
    bool otherMoves;
  };
  for (const Case c : {Case{2, 0, false}, Case{2, 1, true}, Case{-1, 0, true}}) {
    Scene s;
    const int32_t cam = s.camera, o = s.AddMoving();
    s.Path(cam, OBJ_PATHSEED, Vector(0, -20, 5), Vector(1.4, 0.1, 0.05), 0);
    s.Path(o, OBJ_PATHSEED, Vector(1, 2, 0.5), Vector(0.2, -0.3, 0.4), 0);
    const Vector p(0.5, -1, 2);
    const int32_t t = s.Tracker(o, {p, p, 1, 0, 0, 0, 1});
    const Transform M0 = MakeXf(Vector(0.1, 0.2, -0.3), Vector(1, -2, 0.5));
    const int32_t trkMesh = s.Mesh(o, "TrackerMesh", M0, 1.5);
    const int32_t other = s.Mesh(o, "Box", M0, 1.5);
    const int32_t camMesh = s.Mesh(-1, "Box", M0, 1.5);
    const Transform otherWorld = zv::GetMeshWTrans(s.doc, other, 2);
    std::vector<Vector> seen;
    std::vector<Transform> camPose;
    for (int32_t f = 0; f < kFrames; ++f) {
      camPose.push_back(s.PoseOf(cam, f, 2));
      seen.push_back(p * s.PoseOf(o, f, 2) * Transform::Inverse(camPose.back()));
    }
    Transform T = MakeXf(Vector(0.3, -0.2, 0.5), Vector(2, 3, -1));
    s.Move(o, c.frame, 2.0, T, 0, c.all);
    const std::string what = "frame " + std::to_string(c.frame) + " all " + std::to_string(c.all);
    for (int32_t f = 0; f < kFrames; ++f) {
      EXPECT_LT(MaxDiff(s.PoseOf(cam, f, 2), camPose[static_cast<size_t>(f)]), 1e-12) << what;
      const Vector v = s.Solve(t) * s.PoseOf(o, f, 2) * Transform::Inverse(camPose[static_cast<size_t>(f)]);
      ExpectVec(v, seen[static_cast<size_t>(f)] * 2.0, 1e-9, what + " seen at " + std::to_string(f));
    }
    Transform M1 = M0;
    M1.SetRow(3, M0.Origin() * 2.0);
    EXPECT_LT(MaxDiff(zv::GetMeshTrans(s.doc, trkMesh), M1), 1e-12) << what;
    ExpectVec(zv::GetMeshScale(s.doc, trkMesh), Vector(3, 3, 3), 1e-12, what);
    if (c.otherMoves) {
      EXPECT_LT(MaxDiff(zv::GetMeshTrans(s.doc, other), M1), 1e-12) << what;
      ExpectVec(zv::GetMeshScale(s.doc, other), Vector(3, 3, 3), 1e-12, what);
    } else {
      EXPECT_LT(MaxDiff(zv::GetMeshWTrans(s.doc, other, 2), otherWorld), 1e-9) << what;
      ExpectVec(zv::GetMeshScale(s.doc, other), Vector(1.5, 1.5, 1.5), 1e-12, what);
    }
    // A mesh without a parent object belongs to the cameras.
    EXPECT_LT(MaxDiff(zv::GetMeshTrans(s.doc, camMesh), M0), 1e-12) << what;
  }
}

// Moving a camera: its own meshes move with it (all, or at no reference frame);
// its moving objects scale in their own coordinates, their meshes with them;
// locked meshes refuse each write.
TEST(MoveObjectScene, CameraMeshesMovingObjectsAndLocks) {
  Scene s;
  const int32_t cam = s.camera, o = s.AddMoving();
  s.Path(cam, OBJ_PATHHIST, Vector(0, -20, 5), Vector(1.4, 0.1, 0.05), 0);
  s.Path(o, OBJ_PATHHIST, Vector(1, 2, 0.5), Vector(0.2, -0.3, 0.4), 0);
  const Vector p(0.5, -1, 2);
  const int32_t t = s.Tracker(o, {p, p});
  const Transform M0 = MakeXf(Vector(0.1, 0.2, -0.3), Vector(1, -2, 0.5));
  const int32_t camMesh = s.Mesh(-1, "Box", M0, 1.5);
  const int32_t locked = s.Mesh(-1, "Box", M0, 1.5);
  const int32_t objMesh = s.Mesh(o, "Box", M0, 1.5);
  s.Fill([&] { zv::SetMeshLocked(s.doc, locked, true); });
  std::vector<Vector> world;
  for (int32_t f = 0; f < kFrames; ++f) world.push_back(p * s.PoseOf(o, f, 0));
  s.Move(cam, -1, 2.0, Transform(), 0, 0);
  Transform M1 = M0;
  M1.SetRow(3, M0.Origin() * 2.0);
  EXPECT_LT(MaxDiff(zv::GetMeshTrans(s.doc, camMesh), M1), 1e-12);
  ExpectVec(zv::GetMeshScale(s.doc, camMesh), Vector(3, 3, 3), 1e-12, "camera mesh");
  EXPECT_EQ(MaxDiff(zv::GetMeshTrans(s.doc, locked), M0), 0.0);
  EXPECT_EQ(s.hooks.complaints, 2);
  EXPECT_LT(MaxDiff(zv::GetMeshTrans(s.doc, objMesh), M1), 1e-12);
  ExpectVec(zv::GetMeshScale(s.doc, objMesh), Vector(3, 3, 3), 1e-12, "object mesh");
  ExpectVec(s.Solve(t), p * 2.0, 1e-12, "object tracker");
  // The moving object's points double in the world on every frame.
  for (int32_t f = 0; f < kFrames; ++f)
    ExpectVec(s.Solve(t) * s.PoseOf(o, f, 0), world[static_cast<size_t>(f)] * 2.0, 1e-9, "world " + std::to_string(f));
}

// The move is one undo step that restores the scene file byte for byte.
TEST(MoveObjectScene, UndoRestoresTheSceneBytes) {
  Scene s;
  const int32_t L = s.camera, R = s.Camera(), o = s.AddMoving();
  s.Fill([&] {
    s.doc.SetInt(1, A_SHOT, s.doc.GetInt(A_OBJECT, L, OBJ_SHOT), SHOT_STEREO);
    s.doc.SetInt(2, A_SHOT, s.doc.GetInt(A_OBJECT, R, OBJ_SHOT), SHOT_STEREO);
  });
  for (int32_t c : {L, R, o}) s.Path(c, OBJ_PATHHIST, Vector(1, 2, 3), Vector(0.1, 0.2, 0.3), 0x0F00);
  s.AnaDist(L, {{0, 1.5}, {4, 0.5}});
  s.Tracker(L, {Vector(1, 2, 3), Vector(3, 2, 1), 1, 0, 0, 0, 1});
  s.Tracker(o, {Vector(1, 2, 3), Vector(3, 2, 1), 1, 0, 0, 0, 0, 7});
  s.Mesh(o, "TrackerMesh", MakeXf(Vector(0.1, 0, 0), Vector(1, 1, 1)), 1);
  s.Mesh(o, "Box", MakeXf(Vector(0, 0.1, 0), Vector(1, 0, 1)), 1);
  s.Mesh(-1, "Box", MakeXf(Vector(0, 0, 0.1), Vector(0, 1, 1)), 1);
  const std::string before = s.Bytes();
  s.Move(L, 2, 1.7, MakeXf(Vector(0.3, -0.2, 0.5), Vector(2, 3, -1)), 0, 0);
  ASSERT_NE(s.Bytes(), before);
  s.doc.UndoStep();
  EXPECT_EQ(s.Bytes(), before);
}

// The table, byte and vector helpers.
TEST(MoveObjectScene, SmallHelpers) {
  Tab<double> t;
  for (int i = 0; i < 9; ++i) zv::TabDblAppend(t, i * 0.5);
  // Growth from n to n + (3n + 32) / 8: 0 -> 4 -> 9.
  EXPECT_EQ(t.Count(), 9);
  EXPECT_EQ(t.Capacity(), 9);
  EXPECT_DOUBLE_EQ(t[8], 4.0);
  Tab<uint8_t> b;
  b.Append(7), b.Append(9);
  EXPECT_EQ(*zv::TabByteAt(b, 1), 9);
  Vector v(1, -2, 3);
  zv::Vec3ScaleInPlace(v, -1.5);
  ExpectVec(v, Vector(-1.5, 3, -4.5), 0, "scaled");
}

}  // namespace
