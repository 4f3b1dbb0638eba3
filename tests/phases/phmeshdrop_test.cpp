// The mesh-drop phases. The ray-mesh test against a brute-force Moller-Trumbore
// caster on random meshes (hits, misses, rays through edges, meshes behind the
// camera); parent and far meshes; a generated shot whose trackers sit on a
// known plane mesh: the drop phase's per-frame paths and the seed phase's
// locked seeds equal the true points; the run's messages; and a solver phase
// downstream of the seed phase solves the camera from the seeds.
#include "phases/phmeshdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshhooks.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "phases/phsolve.h"
#include "phases/placekit.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"

namespace {

using placekit::Shot;

// Moller-Trumbore on doubles, both windings: the ray parameter or -1.
double MollerTrumbore(const Vector& o, const Vector& d, const Vector& a, const Vector& b, const Vector& c) {
  const Vector e1 = b - a, e2 = c - a, p = Cross(d, e2);
  const double det = Dot(e1, p);
  if (det == 0.0) return -1;
  const Vector s = o - a;
  const double u = Dot(s, p) / det;
  const Vector q = Cross(s, e1);
  const double v = Dot(d, q) / det, t = Dot(e2, q) / det;
  if (u <= 0 || v <= 0 || u + v >= 1 || t < 0) return -1;
  return t;
}

// A phase object with no row: only its mesh cache is used.
struct Caster : MeshDropPhase {
  Caster() : MeshDropPhase(nullptr, -1) {}
  void Set(const std::vector<Vector>& v, const std::vector<MeshFace>& f, const Transform& meshToWorld) {
    vertices = v;
    faces = f;
    vertexCount = static_cast<int32_t>(v.size());
    faceCount = static_cast<int32_t>(f.size());
    worldToMesh = Transform::Inverse(meshToWorld);
  }
};

Transform Placed(const Vector& angles, const Vector& origin) {
  Transform t;
  t.RotFromAnglesXYZ(angles);
  t.SetRow(3, origin);
  return t;
}

TEST(RayMeshHit, NearestHitEqualsBruteForceOnRandomMeshes) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(-1, 1);
  int hits = 0, misses = 0;
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    for (int i = 0; i < 60; ++i) v.emplace_back(2 * U(rng), 2 * U(rng), -3 + 2 * U(rng));
    for (int i = 0; i < 40; ++i) {
      MeshFace face;
      for (int k = 0; k < 3; ++k) face.v[k] = static_cast<int32_t>(rng() % v.size());
      f.push_back(face);
    }
    const Transform M = Placed(Vector(U(rng), U(rng), U(rng)), Vector(U(rng), U(rng), U(rng)));
    Caster c;
    c.Set(v, f, M);
    for (int r = 0; r < 300; ++r) {
      const Vector o(0.3 * U(rng), 0.3 * U(rng), 0.3 * U(rng) + 2);
      const Vector d = Vector(0.6 * U(rng), 0.6 * U(rng), -1).Normalized();
      double best = -1;
      for (const MeshFace& face : f) {
        const double t = MollerTrumbore(o, d, v[face.v[0]] * M, v[face.v[1]] * M, v[face.v[2]] * M);
        if (t >= 0 && (best < 0 || t < best)) best = t;
      }
      const double got = c.RayMeshHit(o, d);
      if (best < 0) {
        EXPECT_EQ(got, -1.0);
        ++misses;
      } else {
        EXPECT_NEAR(got, best, 1e-9 * best);
        ++hits;
      }
    }
  }
  EXPECT_GT(hits, 500);
  EXPECT_GT(misses, 500);
}

TEST(RayMeshHit, EdgesBehindTheCameraAndOutsideInput) {
  // Two triangles sharing the edge x = y of the unit square at z = -2.
  const std::vector<Vector> v = {{0, 0, -2}, {1, 0, -2}, {1, 1, -2}, {0, 1, -2}, {0, 0, NAN}};
  Caster c;
  struct RayCase {
    const char* what;
    std::vector<MeshFace> faces;
    Vector o, d;
    double want;
  };
  const MeshFace a{0, {0, 1, 2}}, b{0, {0, 2, 3}};
  const RayCase cases[] = {
      {"inside the first", {a, b}, {0.7, 0.2, 0}, {0, 0, -1}, 2.0},
      {"inside the second, reversed winding", {MeshFace{0, {3, 2, 0}}}, {0.2, 0.7, 0}, {0, 0, -1}, 2.0},
      {"through the shared edge", {a, b}, {0.5, 0.5, 0}, {0, 0, -1}, -1.0},
      {"through an outer edge", {a}, {0.5, 0.0, 0}, {0, 0, -1}, -1.0},
      {"behind the camera", {a, b}, {0.7, 0.2, -3}, {0, 0, -1}, -1.0},
      {"parallel", {a}, {0.7, 0.2, -2}, {1, 0, 0}, -1.0},
      {"vertex number outside", {MeshFace{0, {0, 1, 9}}, MeshFace{0, {-1, 1, 2}}}, {0.7, 0.2, 0}, {0, 0, -1}, -1.0},
      {"non-finite vertex", {MeshFace{0, {4, 1, 2}}}, {0.7, 0.2, 0}, {0, 0, -1}, -1.0},
      {"degenerate", {MeshFace{0, {0, 2, 0}}}, {0.5, 0.5, 0}, {0, 0, -1}, -1.0},
      {"no faces", {}, {0.7, 0.2, 0}, {0, 0, -1}, -1.0},
  };
  for (const RayCase& k : cases) {
    SCOPED_TRACE(k.what);
    c.Set(v, k.faces, Transform());
    EXPECT_EQ(c.RayMeshHit(k.o, k.d), k.want);
  }
  // The nearer of two stacked faces wins, in either order.
  std::vector<Vector> w = v;
  for (int i = 0; i < 3; ++i) w.push_back(v[static_cast<size_t>(i)] + Vector(0, 0, 1));
  for (const auto& order : {std::vector<MeshFace>{a, MeshFace{0, {5, 6, 7}}}, {MeshFace{0, {5, 6, 7}}, a}}) {
    c.Set(w, order, Transform());
    EXPECT_EQ(c.RayMeshHit(Vector(0.7, 0.2, 0), Vector(0, 0, -1)), 1.0);
  }
}

// The generated shot with a plane mesh in front of the camera and trackers
// on static points of the plane, tracked at their exact projections.
struct PlaneShot {
  static constexpr double kFov = 0.9;
  static constexpr int32_t kTrackers = 8;

  PlaneShot() : s(1.0, 1.0) {
    SceneDoc& d = s.doc;
    // The plane through a point ten units ahead of the camera at frame 0,
    // turned a little off the view axis.
    const Transform C0 = s.ts.Pose(s.cam, 0);
    const Vector fwd = C0.Row(2) * -1.0;
    Q = C0.Origin() + fwd * 10.0;
    Transform turn;
    turn.RotFromAnglesXYZ(Vector(0.2, -0.15, 0.1));
    U = RotateVector(C0.Row(0), turn);
    V = RotateVector(C0.Row(1), turn);
    s.ts.Fill([&] {
      for (int32_t f = 0; f < placekit::kFrames; ++f) {
        SetObjFovSeed(d, s.cam, f, kFov, 1);
        SetObjFovHist(d, s.cam, f, kFov, 1);
      }
      d.SetDouble(1.5, A_SHOT, 0, SHOT_ASPECT);
    });
    // The mesh: a square of side 200 in mesh coordinates, scaled by
    // (0.5, 0.25, 3) and placed by a transform, so that its world form is the
    // plane Q + a U + b V for |a|, |b| < 50.
    const Vector sc(0.5, 0.25, 3.0);
    Transform T;
    T.SetRow(0, U);
    T.SetRow(1, V);
    T.SetRow(2, Cross(U, V));
    T.SetRow(3, Q);
    s.ts.Fill([&] {
      mesh = zv::NewMesh(d);
      d.SetString("Plane", A_MESH, mesh, MESH_NAME);
      const double L = 100;
      const Vector corner[4] = {{-L, -L, 0}, {L, -L, 0}, {L, L, 0}, {-L, L, 0}};
      for (int32_t i = 0; i < 4; ++i)
        zv::SetMeshVtx(d, mesh, i, Vector(corner[i].x / sc.x, corner[i].y / sc.y, corner[i].z / sc.z));
      zv::SetMeshFace(d, mesh, 0, MeshFace{7, {0, 1, 2}});
      zv::SetMeshFace(d, mesh, 1, MeshFace{7, {0, 2, 3}});
      zv::SetMeshScale(d, mesh, sc);
      zv::SetMeshTrans(d, mesh, T);
    });
    // Trackers on static plane points, off the square's diagonal.
    s.ts.Fill([&] {
      for (int32_t i = 0; i < kTrackers; ++i) {
        const double a = -3.0 + 0.9 * i, b = 2.5 - 0.7 * i + 0.3 * (i % 3);
        const Vector P = Q + U * a + V * b;
        truth.push_back(P);
        int32_t t = -1;
        s.ts.axs().CreateTrk(t, s.cam);
        for (int32_t f = 0; f < placekit::kFrames; ++f) {
          if (i == 2 && f == 5) continue;  // untracked there
          s.ts.axs().SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Project(f, P), 0.9, true);
        }
        s.ts.axs().SetTrkEnabled(t, 0, true);
        trk.push_back(t);
      }
    });
  }
  // The normalised image position of world point P on frame f.
  Point Project(int32_t f, const Vector& P) {
    const Transform C = s.ts.Pose(s.cam, f);
    const Vector r = P - C.Origin();
    const double x = Dot(r, C.Row(0)), y = Dot(r, C.Row(1)), z = Dot(r, C.Row(2));
    const double h = std::tan(kFov / 2), aspect = 1.5;
    return Point(x / -z / h, -y / -z * aspect / h);
  }
  // Where the ray through tracker i's stored (single-precision) position on
  // frame f meets the plane, in closed form: the point the phase must give.
  Vector Truth(int32_t i, int32_t f) {
    const Transform C = s.ts.Pose(s.cam, f);
    const Point uv = s.ts.axs().GetTrkPos(trk[static_cast<size_t>(i)], f, true);
    const double h = std::tan(kFov / 2);
    const Vector c = Vector(uv.x * h, -uv.y * h / 1.5, -1.0);
    const Vector d = C.Row(0) * c.x + C.Row(1) * c.y + C.Row(2) * c.z, N = Cross(U, V);
    return C.Origin() + d * (Dot(Q - C.Origin(), N) / Dot(d, N));
  }
  void Select(const std::vector<int32_t>& which) {
    s.ts.Fill([&] {
      s.ts.axs().ClearTrkSelection();
      for (int32_t t : which) s.ts.axs().SetTrkSelected(t, true);
    });
  }
  std::string LastLog() {
    std::lock_guard<std::mutex> lock(s.doc.log_lock);
    return s.doc.solver_log.empty() ? "" : s.doc.solver_log.back();
  }

  SceneDoc& doc() { return s.doc; }

  Shot s;
  Vector Q, U, V;
  int32_t mesh = -1;
  std::vector<Vector> truth;
  std::vector<int32_t> trk;
};

double Dist(const Vector& a, const Vector& b) { return (a - b).Length(); }

// The regular scene with a tracker selection of its own (which may span objects).
struct SelectionInput : LeafPhase {
  SelectionInput(SceneDoc& d, std::vector<int32_t> s) : LeafPhase(d), sel(std::move(s)) {}
  int32_t NumSelTrackers() const override { return static_cast<int32_t>(sel.size()); }
  int32_t SelTracker(int32_t& out, int32_t i) const override { return out = sel[static_cast<size_t>(i)]; }
  bool IsTrackerSel(int32_t t) const override { return std::find(sel.begin(), sel.end(), t) != sel.end(); }
  std::vector<int32_t> sel;
};

TEST(DropOnMeshPhase, PerFramePathsAreTheTruePointsAndGapsFillOnlyWhenAsked) {
  for (const int32_t fill : {1, 0}) {
    SCOPED_TRACE(fill);
    PlaneShot ps;
    ps.Select(ps.trk);
    const int32_t r = ps.s.AddRow(29);
    ps.s.Set(r, [&](PhaseNode& p) {
      EXPECT_EQ(p.GetParamInt(1), 1);  // fill on for a new phase
      p.SetParamMesh(0, ps.mesh);
      p.SetParamInt(1, fill);
    });
    ASSERT_TRUE(ps.s.Solve(r));
    std::unique_ptr<PhaseNode> base = MakePhase(ps.doc(), r);
    auto* ph = dynamic_cast<DropOnMeshPhase*>(base.get());
    ASSERT_NE(ph, nullptr);
    for (int32_t i = 0; i < PlaneShot::kTrackers; ++i) {
      const int32_t t = ps.trk[static_cast<size_t>(i)];
      for (int32_t f = 0; f < placekit::kFrames; ++f) {
        Vector p;
        const int32_t valid = ph->GetTrkIndPathKey(t, f, p);
        if (i == 2 && f == 5) {
          EXPECT_EQ(valid != 0, fill != 0);
          if (valid) EXPECT_LT(Dist(p, ps.truth[2]), 1e-6);  // a spline through equal points
          continue;
        }
        ASSERT_NE(valid, 0) << i << " " << f;
        // Paths are stored in single precision: the truth rounded to float.
        const Vector want = ps.Truth(i, f);
        for (const auto& [a, b] : {std::pair{p.x, want.x}, {p.y, want.y}, {p.z, want.z}})
          EXPECT_LE(std::fabs(a - b), 6e-8 * std::fabs(b) + 1e-30) << i << " " << f;
        // The hit itself, in double precision.
        Vector hit;
        ph->LoadDropMesh(ps.mesh, f);
        ASSERT_TRUE(ph->DropTrackerOnMesh(t, f, hit));
        EXPECT_LT(Dist(hit, want), 1e-9) << i << " " << f;
        EXPECT_LT(Dist(p, ps.truth[static_cast<size_t>(i)]), 1e-4) << i << " " << f;
      }
    }
  }
}

TEST(SeedFromMeshPhase, LockedSeedsAreTheTruePointsAndASolverSolvesFromThem) {
  PlaneShot ps;
  ps.Select(ps.trk);
  const int32_t r = ps.s.AddRow(36);
  ps.s.Set(r, [&](PhaseNode& p) {
    p.SetParamMesh(0, ps.mesh);
    p.SetParamInt(1, 7);
    p.SetParamInt(2, 1);
  });
  ASSERT_TRUE(ps.s.Solve(r));
  std::unique_ptr<PhaseNode> ph = MakePhase(ps.doc(), r);
  for (int32_t i = 0; i < PlaneShot::kTrackers; ++i) {
    const int32_t t = ps.trk[static_cast<size_t>(i)];
    Vector seed;
    ph->GetTrkSeed(seed, t);
    EXPECT_LT(Dist(seed, ps.Truth(i, 7)), 1e-9) << i;
    EXPECT_EQ(ph->GetTrkAxLock(t) & 7, 7);
    EXPECT_EQ(ph->IsTrkSeed(t), 1);
    EXPECT_EQ(ph->IsTrkPegged(t), 1);
  }
  EXPECT_EQ(ph->GetObjSolveMode(ps.s.cam), SOLVE_SEED_POINTS);

  // A solver downstream takes the camera from the seeds (with no automatic
  // placement after it, which would replace the seeds' frame by its own).
  const int32_t sv = ps.s.AddRow(PHASE_KIND_SOLVER);
  ps.s.Set(sv, [&](PhaseNode& p) { p.SetParamInt(0, 0); });
  kindkit::Edit(ps.doc(), [&] {
    ConnectPhaseInput(ps.doc(), sv, 0, PhaseRowRuid(ps.doc(), r));
    return 0;
  });
  ASSERT_TRUE(ps.s.Solve(sv));
  std::unique_ptr<PhaseNode> solved = MakePhase(ps.doc(), sv);
  double worst = 0;
  for (int32_t f = 0; f < placekit::kFrames; ++f) {
    HexKey k;
    ASSERT_NE(solved->GetObjPathKey(ps.s.cam, f, k, HEX_SOLVE), SAMPLE_INVALID);
    worst = std::max(worst, Dist(Vector(k.x, k.y, k.z), placekit::CamPos(f)));
  }
  EXPECT_LT(worst, 1e-4);

}

TEST(MeshDropPhases, RunsFailWithTheirMessagesAndChangeNothing) {
  struct FailCase {
    const char* what;
    int32_t kind;
    bool mesh;
    std::vector<int32_t> selected;  // indexes into the trackers; -1 an object tracker
    int32_t frame;
    const char* message;
  };
  const FailCase cases[] = {
      {"drop without a mesh", 29, false, {0}, 0, "No mesh to drop trackers onto"},
      {"seed without a mesh", 36, false, {0}, 0, "No mesh to drop trackers onto"},
      {"drop without trackers", 29, true, {}, 0, "No selected trackers to drop onto the mesh"},
      {"seed without trackers", 36, true, {}, 0, "No selected trackers to drop onto the mesh"},
      {"drop on two objects", 29, true, {0, -1}, 0, "Selected trackers to drop must all be on the same object"},
      {"seed on two objects", 36, true, {0, -1}, 0, "Selected trackers to drop must all be on the same object"},
      {"seed past the shot", 36, true, {0}, 120, "Selected frame is not in the range of the shot"},
  };
  for (const FailCase& k : cases) {
    SCOPED_TRACE(k.what);
    PlaneShot ps;
    std::vector<int32_t> sel;
    for (int32_t i : k.selected) sel.push_back(i < 0 ? ps.s.objTrk[0] : ps.trk[static_cast<size_t>(i)]);
    const int32_t r = ps.s.AddRow(k.kind);
    ps.s.Set(r, [&](PhaseNode& p) {
      if (k.mesh) p.SetParamMesh(0, ps.mesh);
      if (k.kind == 36) p.SetParamInt(1, k.frame);
    });
    const std::string before = ps.s.ts.Bytes();
    kindkit::Edit(ps.doc(), [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(ps.doc(), r);
      static_cast<BasePhase&>(*ph).SetMain(std::make_unique<SelectionInput>(ps.doc(), sel));
      EXPECT_FALSE(ph->Run());
      for (int32_t t : ps.trk) {
        Vector seed, p;
        EXPECT_EQ(ph->GetTrkSeed(seed, t), Vector());
        if (k.kind == 36 || k.selected.size() < 2 || t != ps.trk[0]) EXPECT_EQ(ph->NumTrkIndPathKeys(t), 0);
      }
      return 0;
    });
    EXPECT_EQ(ps.LastLog(), k.message);
  }
}

TEST(LoadDropMesh, ParentAndFarMeshesFollowTheParent) {
  PlaneShot ps;
  SceneDoc& d = ps.doc();
  // A triangle one unit in front of the camera's frame-0 pose, parented to the camera.
  int32_t m = -1;
  ps.s.ts.Fill([&] {
    m = zv::NewMesh(d);
    zv::SetMeshVtx(d, m, 0, Vector(-1, -1, -4));
    zv::SetMeshVtx(d, m, 1, Vector(1, -1, -4));
    zv::SetMeshVtx(d, m, 2, Vector(0, 1, -4));
    zv::SetMeshFace(d, m, 0, MeshFace{7, {0, 1, 2}});
    zv::SetMeshParent(d, m, ps.s.cam);
  });
  const int32_t r = ps.s.AddRow(29);
  for (const int32_t far : {0, 1}) {
    SCOPED_TRACE(far);
    ps.s.ts.Fill([&] { d.SetInt(far, A_MESH, m, MESH_ISFAR); });
    std::unique_ptr<PhaseNode> base = MakePhase(d, r);
    auto* ph = dynamic_cast<DropOnMeshPhase*>(base.get());
    ASSERT_NE(ph, nullptr);
    for (const int32_t f : {0, 11, 23}) {
      ph->LoadDropMesh(m, f);
      const Transform C = ps.s.ts.Pose(ps.s.cam, f);
      // The centre of the triangle in mesh coordinates, placed in the world.
      const Vector c(0, -1.0 / 3, -4);
      const Vector world = far ? c + C.Origin() : c * C;
      const Vector o = world + Vector(0.01, 0.02, 0.03) * 10.0;
      const Vector dir = (world - o).Normalized();
      const double s = ph->RayMeshHit(o, dir);
      ASSERT_GT(s, 0);
      EXPECT_LT(Dist(o + dir * s, world), 1e-9);
    }
  }
}

}  // namespace
