/*
 * Checks ray hits, placement, bounds and undo of meshes in a scene document against answers worked
 * out separately. For rays, WorldOf carries the vertices into world space, RefIntersect tries
 * every face there in long double, and Compare runs IntersectMesh on the same rays, judging each
 * result by how close the reference hit lies to an edge. The placement tests change the document
 * inside Fill and then read back transforms, vertices or bounds, while the last test compares the
 * bytes of the whole scene around undo and redo. Where a call takes a worker pool, it is repeated
 * with 1, 4 and 16 workers and the results must match bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objaxs.h"

namespace {

using namespace meshtest;
using namespace zv;
using LD = long double;

// ---- an independent reference: long-double ray-triangle tests over every face ----

struct LVec {
  LD x, y, z;
};
LVec Sub(const LVec& a, const LVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
LVec Crs(const LVec& a, const LVec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
LD Dt(const LVec& a, const LVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// p (a row vector) through t, in long double.
LVec Map(const Vector& p, const Transform& t) {
  LVec r;
  LD* out[3] = {&r.x, &r.y, &r.z};
  // Column j of the upper three rows gives output coordinate j, and row 3 adds the translation.
  // Each factor is widened before it is multiplied, so the products are not first rounded to
  // double.
  for (int j = 0; j < 3; ++j)
    *out[j] = LD(p.x) * t.m[0][j] + LD(p.y) * t.m[1][j] + LD(p.z) * t.m[2][j] + LD(t.m[3][j]);
  return r;
}

// A face of -1 means no hit; t and margin are then still 0 and say nothing.
struct RefHit {
  int32_t face = -1;
  LD t = 0;
  LD margin = 0;  // smallest barycentric coordinate of the hit
};

// The nearest face whose interior the ray meets (Moller-Trumbore); equal
// distances keep the lower face.
RefHit RefIntersect(const std::vector<LVec>& world, const std::vector<MeshFace>& faces, const Vector& o,
                    const Vector& d) {
  RefHit best;
  const LVec O{o.x, o.y, o.z}, D{d.x, d.y, d.z};
  for (size_t f = 0; f < faces.size(); ++f) {
    const MeshFace& F = faces[f];
    // Faces with an index outside the vertex list are passed over, as IntersectMesh is expected to
    // do. Without this test the lookups below would read outside the vector.
    if (F.v[0] < 0 || F.v[1] < 0 || F.v[2] < 0 || F.v[0] >= int(world.size()) || F.v[1] >= int(world.size()) ||
        F.v[2] >= int(world.size()))
      continue;
    const LVec& P0 = world[F.v[0]];
    const LVec e1 = Sub(world[F.v[1]], P0), e2 = Sub(world[F.v[2]], P0);
    const LVec p = Crs(D, e2);
    const LD det = Dt(e1, p);
    // The determinant is zero when the ray runs parallel to the face or the face has no area;
    // dividing by it would give infinities or NaN. Its sign is not tested, so a face is met from
    // either side.
    if (det == 0) continue;
    const LVec s = Sub(O, P0);
    // u and v are the weights of the second and third vertex, and 1 - u - v is that of the first.
    // t counts multiples of D rather than a length: from height -2 with D = (0, 0, 0.5), the plane
    // z = 0 is met at t = 4.
    const LD u = Dt(s, p) / det;
    const LVec q = Crs(s, e1);
    const LD v = Dt(D, q) / det;
    const LD t = Dt(e2, q) / det;
    // The weights are compared strictly, so a point exactly on an edge or vertex belongs to no
    // face, while t = 0, a ray starting on the face, still counts. The negated form also drops a
    // NaN.
    if (!(u > 0 && v > 0 && u + v < 1 && t >= 0)) continue;
    // Faces come in rising order, so the strict comparison is what lets the lower one win a tie.
    // With u = 0.2 and v = 0.3 the margin is min(0.2, 0.3, 0.5) = 0.2.
    if (best.face < 0 || t < best.t) best = {int32_t(f), t, std::min({u, v, 1 - u - v})};
  }
  return best;
}

std::vector<LVec> WorldOf(const std::vector<Vector>& v, const Vector& scale, const Transform& W) {
  // The scale acts along the mesh's own axes, so it has to come before W; after a rotation it
  // would stretch along the world's axes. The order of the vertices is kept, so the face indices
  // fit the result.
  std::vector<LVec> out;
  for (const Vector& p : v) out.push_back(Map(CompMul(p, scale), W));
  return out;
}

// The tallies let a test demand that enough rays took the strict path; a comparison in which
// nearly every ray missed would otherwise pass without proving much.
struct Agreement {
  int hits = 0, clear = 0, nearEdge = 0;
  double worst = 0;  // largest relative t difference away from edges
};

// Every ray against the reference: away from edges the same face and t within
// 1e-9 relative; near an edge a hit of ours lies at the reference's distance.
Agreement Compare(MeshScene& s, int32_t m, int32_t object, const std::vector<LVec>& world,
                  const std::vector<MeshFace>& faces, const std::vector<Ray>& rays) {
  Agreement a;
  for (size_t i = 0; i < rays.size(); ++i) {
    const RefHit ref = RefIntersect(world, faces, rays[i].o, rays[i].d);
    Vector n;
    // No face has this number. A miss must leave it alone, which is checked further down when both
    // sides find nothing.
    int32_t face = -7;
    const double t = IntersectMesh(s.doc, m, 0, object, rays[i].o, rays[i].d, &n, &face);
    // This close to an edge, rounding may decide whether the double computation hits or which
    // neighbour it names. A miss is therefore accepted and the face is not compared; only the
    // distance of a hit is.
    if (ref.face >= 0 && ref.margin < 1e-6) {
      ++a.nearEdge;
      if (t >= 0) EXPECT_NEAR(t, double(ref.t), 1e-9 * std::max(1.0, double(ref.t))) << i;
      continue;
    }
    if (ref.face < 0) {
      if (t >= 0) {
        // The reference finds the point on an edge or a vertex, where
        // rounding decides: ours must lie there too.
        ++a.nearEdge;
        const Vector h = rays[i].o + rays[i].d * t;
        const MeshFace& F = faces[face];
        const LVec P0 = world[F.v[0]], e1 = Sub(world[F.v[1]], P0), e2 = Sub(world[F.v[2]], P0);
        const LVec q = Sub(LVec{h.x, h.y, h.z}, P0);
        // These dot products solve q = bv * e1 + bw * e2 in the least-squares sense, so the hit
        // point need not lie exactly in the face's plane after rounding.
        const LD d00 = Dt(e1, e1), d01 = Dt(e1, e2), d11 = Dt(e2, e2), d20 = Dt(q, e1), d21 = Dt(q, e2);
        const LD den = d00 * d11 - d01 * d01, bv = (d11 * d20 - d01 * d21) / den, bw = (d00 * d21 - d01 * d20) / den;
        // The smallest weight must be practically zero or negative. A hit well inside the face,
        // say with weights 0.2, 0.3 and 0.5, fails here, because the reference should have found
        // it.
        EXPECT_LT(std::min({bv, bw, 1 - bv - bw}), 1e-9) << i;
        continue;
      }
      EXPECT_EQ(face, -7) << i;
      continue;
    }
    ++a.hits;
    ++a.clear;
    EXPECT_EQ(face, ref.face) << i;
    // The tolerance is absolute up to t = 1 and relative beyond it: at t = 30 the two may differ
    // by 3e-8.
    EXPECT_NEAR(t, double(ref.t), 1e-9 * std::max(1.0, double(ref.t))) << i;
    a.worst = std::max(a.worst, std::fabs(t - double(ref.t)) / std::max(1.0, double(ref.t)));
    // The normal is the face's, in world orientation.
    const LVec e = Crs(Sub(world[faces[face].v[1]], world[faces[face].v[0]]),
                       Sub(world[faces[face].v[2]], world[faces[face].v[0]]));
    // Dividing by the length of e turns the dot product below into the cosine between the two
    // normals. It must be 1, so a normal pointing to the other side, which gives -1, fails too.
    const LD len = std::sqrt(Dt(e, e));
    const Vector nu = n.Normalized();
    EXPECT_NEAR(Dt(LVec{nu.x, nu.y, nu.z}, e) / len, 1.0, 1e-9) << i;
  }
  std::printf("%d rays clear of edges, %d near an edge, largest relative t difference %.3g\n", a.clear, a.nearEdge,
              a.worst);
  return a;
}

// The framework builds a new fixture object for each test, so every test starts with its own scene
// and empty vertex and face lists.
class IntersectTest : public ::testing::Test {
 protected:
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
};

TEST_F(IntersectTest, WorldMeshAgainstReference) {
  Terrain(60, 500, 1, v, f);
  const int32_t m = s.AddMesh(v, f);
  auto rays = Rays(10000, 2, Transform(), Vector(1, 1, 1));
  // And rays at the midpoints of the terrain's diagonals and at its vertices,
  // which the reference settles.
  std::mt19937_64 rng(3);
  for (int k = 0; k < 500; ++k) {
    // 7200 is the face count of 60 by 60 cells with two triangles each, and must follow the size
    // passed to Terrain above.
    const MeshFace& F = f[rng() % 7200];
    const Vector at = k % 2 ? (v[F.v[0]] + v[F.v[1]]) * 0.5 : v[F.v[2]];
    // The small offsets tilt the rays by varying amounts, so they are not all vertical. Since the
    // direction is the whole way from start to target, the aimed point lies at t = 1.
    const Vector from = at + Vector(0.001 * (k % 7), 0.002 * (k % 5), 30);
    rays.push_back({from, at - from});
  }
  const Agreement a = Compare(s, m, -1, WorldOf(v, Vector(1, 1, 1), Transform()), f, rays);
  // The two floors make sure that both branches of Compare were exercised: plain hits inside
  // faces, and hits where an edge makes the answer uncertain.
  EXPECT_GT(a.clear, 8000);
  EXPECT_GT(a.nearEdge, 100);
}

TEST_F(IntersectTest, ParentedScaledMeshAgainstReference) {
  Terrain(40, 300, 3, v, f);
  const int32_t o = s.AddMoving();
  s.SetPose(o, 0, Vector(3, -2, 1.5), Vector(0.4, -0.3, 1.1));
  const int32_t m = s.AddMesh(v, f);
  const Vector scale(1.5, 0.75, 2.0);
  s.Fill([&] {
    SetMeshParent(s.doc, m, o);
    SetMeshScale(s.doc, m, scale);
    SetMeshTrans(s.doc, m, MakeXf(Vector(0.2, 0.1, -0.5), Vector(1, 2, 3)));
  });
  // Points are row vectors, so the mesh's own transform stands on the left and acts first, then
  // the parent's pose. The product is formed here by hand so that GetMeshWTrans is tested too.
  const Transform W = GetMeshTrans(s.doc, m) * s.Pose(o, 0);
  EXPECT_LT(MaxDiff(W, GetMeshWTrans(s.doc, m, 0)), 1e-15);
  const auto rays = Rays(10000, 4, W, scale);
  const Agreement a = Compare(s, m, -1, WorldOf(v, scale, W), f, rays);
  EXPECT_GT(a.clear, 8000);
}

TEST_F(IntersectTest, FarMeshAgainstReference) {
  Terrain(30, 200, 5, v, f);
  const int32_t o = s.AddMoving();
  s.SetPose(o, 0, Vector(2000, -3000, 500), Vector(0.7, 0.2, -0.4));
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    SetMeshParent(s.doc, m, o);
    s.doc.SetInt(1, A_MESH, m, MESH_ISFAR);
    SetMeshScale(s.doc, m, Vector(100, 100, 100));
    SetMeshTrans(s.doc, m, MakeXf(Vector(0, 0, 0.3), Vector(10, 20, 30)));
  });
  Transform W = GetMeshTrans(s.doc, m);  // own axes, origin moved by the parent's
  // Only the parent's position is added and its rotation is left out: (10, 20, 30) plus (2000,
  // -3000, 500) gives the origin (2010, -2980, 530).
  W.SetRow(3, W.Origin() + s.Pose(o, 0).Origin());
  // The bound is wider than in the parented test because neighbouring doubles near 3000 are
  // already about 4.5e-13 apart.
  EXPECT_LT(MaxDiff(W, GetMeshWTrans(s.doc, m, 0)), 1e-12);
  const auto rays = Rays(10000, 6, W, Vector(100, 100, 100));
  const Agreement a = Compare(s, m, o, WorldOf(v, Vector(100, 100, 100), W), f, rays);  // far: no warp
  EXPECT_GT(a.clear, 8000);
}

TEST_F(IntersectTest, AnamorphicMeshAgainstWarpedReference) {
  Terrain(30, 200, 7, v, f);
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    SetMeshTrans(s.doc, m, MakeXf(Vector(0.1, 0, 0), Vector(0, 40, 0)));
    KeyObjAnaDist(s.doc, s.camera, 0, 3.0);
  });
  // The test stops here if the distortion is not on; otherwise it would compare plain vertices
  // with plain vertices and pass for the wrong reason.
  ASSERT_NE(ObjAnaDistState(s.doc, s.camera), 0);
  const Transform W = GetMeshWTrans(s.doc, m, 0);
  // The reference meets the vertices as the camera's warp moves them.
  AnaDistWarp w;
  MakeAnaDistWarp(w, s.doc, s.camera, m, nullptr, 0, false);
  ASSERT_TRUE(w.active);
  std::vector<Vector> warped;
  // The warp is applied in mesh coordinates, before the world transform, so the warped list can go
  // through WorldOf like ordinary vertices.
  for (const Vector& p : v) {
    Vector q;
    w.Apply(q, p);
    warped.push_back(q);
  }
  const auto rays = Rays(10000, 8, W, Vector(1, 1, 1));
  const Agreement a = Compare(s, m, s.camera, WorldOf(warped, Vector(1, 1, 1), W), f, rays);
  EXPECT_GT(a.clear, 8000);
  // Without the object the plain vertices are met: some rays now differ.
  int differ = 0;
  for (int i = 0; i < 200; ++i) {
    const double t1 = IntersectMesh(s.doc, m, 0, s.camera, rays[i].o, rays[i].d, nullptr, nullptr);
    const double t2 = IntersectMesh(s.doc, m, 0, -1, rays[i].o, rays[i].d, nullptr, nullptr);
    // A ray that misses in both calls returns -1 twice and counts as equal, so more than half of
    // these 200 rays must really meet a different surface.
    differ += t1 != t2;
  }
  EXPECT_GT(differ, 100);
}

TEST_F(IntersectTest, EveryWorkerCountGivesTheSameBits) {
  Terrain(100, 3000, 9, v, f);
  // Every face twice, the copies in the other half of the list: equal
  // distances in different chunks go to the lower face.
  const size_t n = f.size();
  for (size_t i = 0; i < n; ++i) f.push_back(f[i]);
  const int32_t m = s.AddMesh(v, f);
  const auto rays = Rays(2000, 10, Transform(), Vector(1, 1, 1));
  // The members are compared one by one further down. Comparing the whole struct as bytes could
  // also read padding behind face, whose content is not defined.
  struct Out {
    double t;
    int32_t face;
    Vector n;
  };
  std::vector<std::vector<Out>> runs;
  for (int workers : {1, 4, 16}) {
    // The pool lives for one round of the loop, so the workers of one count are gone before the
    // next count starts.
    ParallelTaskPool pool(workers);
    std::vector<Out> out;
    for (const Ray& r : rays) {
      Out o{0, -1, Vector()};
      o.t = IntersectMesh(s.doc, m, 0, -1, r.o, r.d, &o.n, &o.face, &pool);
      if (o.t >= 0) EXPECT_LT(o.face, static_cast<int32_t>(n));
      out.push_back(o);
    }
    runs.push_back(out);
  }
  for (size_t k = 1; k < runs.size(); ++k)
    for (size_t i = 0; i < rays.size(); ++i) {
      // Comparing bytes is stricter than ==, which would accept 0 and -0 as the same result.
      EXPECT_EQ(std::memcmp(&runs[0][i].t, &runs[k][i].t, 8), 0) << k << " " << i;
      EXPECT_EQ(runs[0][i].face, runs[k][i].face) << k << " " << i;
      EXPECT_EQ(std::memcmp(&runs[0][i].n, &runs[k][i].n, 24), 0) << k << " " << i;
    }
}

TEST_F(IntersectTest, EdgeCases) {
  // Two triangles sharing the diagonal from (1,0,0) to (0,1,0).
  v = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)};
  f = {MeshFace{7, {0, 1, 2}}, MeshFace{7, {1, 3, 2}}};
  const int32_t m = s.AddMesh(v, f);
  // A t of -1 stands for a miss. The first three rays run exactly through an edge or a vertex and
  // miss, even where two faces share that edge, because the interior test is strict on both sides.
  const struct {
    const char* what;
    Vector o, d;
    double t;
    int32_t face;
  } cases[] = {
      {"through the shared edge", Vector(0.5, 0.5, 5), Vector(0, 0, -1), -1, -1},
      {"through a vertex", Vector(1, 0, 5), Vector(0, 0, -1), -1, -1},
      {"on an outer edge", Vector(0.5, 0, 5), Vector(0, 0, -1), -1, -1},
      {"starting on the face", Vector(0.25, 0.25, 0), Vector(0, 0, -1), 0, 0},
      {"from below", Vector(0.75, 0.75, -2), Vector(0, 0, 0.5), 4, 1},
      {"pointing away", Vector(0.25, 0.25, 1), Vector(0, 0, 1), -1, -1},
      {"parallel to the plane", Vector(-1, 0.25, 0), Vector(1, 0, 0), -1, -1},
      {"beside the mesh", Vector(2, 2, 1), Vector(0, 0, -1), -1, -1},
  };
  for (const auto& c : cases) {
    int32_t face = -5;
    Vector n;
    const double t = IntersectMesh(s.doc, m, 0, -1, c.o, c.d, &n, &face);
    // Exact equality is fair because the coordinates are small binary fractions. In the case from
    // below, x + y = 1.5 lies past the diagonal, so face 1 is hit, at 2 / 0.5 = 4.
    EXPECT_EQ(t, c.t) << c.what;
    EXPECT_EQ(face, c.t < 0 ? -5 : c.face) << c.what;
    // The normal follows the winding of the face and not the side the ray comes from: it points up
    // even for the ray from below.
    if (c.t >= 0) EXPECT_EQ(n, Vector(0, 0, 1)) << c.what;
  }
}

TEST_F(IntersectTest, TiesBadFacesAndEmptyMeshes) {
  v = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
  // A face naming vertices that are not there is skipped, before and after.
  f = {MeshFace{7, {0, 1, 99}}, MeshFace{7, {0, 1, 2}}, MeshFace{7, {2, 1, 0}}, MeshFace{7, {-1, 1, 2}}};
  const int32_t m = s.AddMesh(v, f);
  int32_t face = -1;
  // Faces 1 and 2 are the same triangle with opposite winding, both at distance 1. Faces 0 and 3
  // name the vertices 99 and -1 of a list of three.
  EXPECT_EQ(IntersectMesh(s.doc, m, 0, -1, Vector(0.2, 0.2, 1), Vector(0, 0, -1), nullptr, &face), 1.0);
  EXPECT_EQ(face, 1);  // the lower of two faces at the same distance
  // Index 3 is one past the last vertex, the smallest index that must be refused.
  const int32_t bad = s.AddMesh(v, {MeshFace{7, {0, 1, 3}}});
  EXPECT_EQ(IntersectMesh(s.doc, bad, 0, -1, Vector(0.2, 0.2, 1), Vector(0, 0, -1), nullptr, nullptr), -1);
  // The last two meshes each lack one half of the geometry: first vertices without faces, then a
  // face without vertices. Both must report a plain miss.
  const int32_t none = s.AddMesh(v, {});
  EXPECT_EQ(IntersectMesh(s.doc, none, 0, -1, Vector(0.2, 0.2, 1), Vector(0, 0, -1), nullptr, nullptr), -1);
  const int32_t empty = s.AddMesh({}, {MeshFace{7, {0, 1, 2}}});
  EXPECT_EQ(IntersectMesh(s.doc, empty, 0, -1, Vector(0.2, 0.2, 1), Vector(0, 0, -1), nullptr, nullptr), -1);
}

// ---- world transforms ----

TEST(MeshPlacement, WorldTransformRoundTrip) {
  MeshScene s;
  const int32_t o = s.AddMoving();
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int far = 0; far < 2; ++far)
    for (int parented = 0; parented < 2; ++parented)
      for (int i = 0; i < 50; ++i) {
        const double reach = i % 2 ? 1e4 : 10;  // far from the origin, or not
        // Every round keys the parent at a frame of its own, so the transform set below has to be
        // resolved against the pose of frame i and not against a fixed one.
        s.SetPose(o, i, Vector(reach * u(rng), reach * u(rng), reach * u(rng)), Vector(3 * u(rng), u(rng), 3 * u(rng)));
        const int32_t m = s.AddMesh({}, {});
        s.Fill([&] {
          s.doc.SetInt(far, A_MESH, m, MESH_ISFAR);
          if (parented) SetMeshParent(s.doc, m, o);
        });
        const Transform want = MakeXf(Vector(3 * u(rng), u(rng), 3 * u(rng)),
                                      Vector(reach * u(rng), reach * u(rng), reach * u(rng)));
        s.Fill([&] { EXPECT_TRUE(SetMeshWTrans(s.doc, m, i, want)); });
        // The allowed error grows with the coordinates: 1e-11 at a reach of 10 and 1e-8 at 1e4.
        EXPECT_LT(MaxDiff(GetMeshWTrans(s.doc, m, i), want), 1e-12 * std::max(1.0, reach))
            << far << parented << " " << i;
      }
}

TEST(MeshPlacement, FarMeshFollowsOnlyItsParentsPosition) {
  MeshScene s;
  const int32_t o = s.AddMoving();
  s.SetPose(o, 0, Vector(1, 2, 3), Vector(0, 0, 0));
  // Between the two frames the parent moves by 4 in x and makes a quarter turn. The turn must
  // leave no trace in the far mesh.
  s.SetPose(o, 1, Vector(5, 2, 3), Vector(0, 0, M_PI / 2));
  const int32_t m = s.AddMesh({}, {});
  const Transform local = MakeXf(Vector(0.1, 0.2, 0.3), Vector(1, 1, 1));
  s.Fill([&] {
    SetMeshParent(s.doc, m, o);
    SetMeshTrans(s.doc, m, local);
    s.doc.SetInt(1, A_MESH, m, MESH_ISFAR);
  });
  for (int32_t fr : {0, 1}) {
    const Transform w = GetMeshWTrans(s.doc, m, fr);
    // The axes are compared exactly, since no rotation may be multiplied in. Only the origin
    // changes, to (2, 3, 4) at frame 0 and (6, 3, 4) at frame 1.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(w.Row(r), local.Row(r)) << fr;
    EXPECT_EQ(w.Origin(), local.Origin() + s.Pose(o, fr).Origin());
  }
  // Without a parent the local transform is the world one at every frame.
  const int32_t free = s.AddMesh({}, {});
  s.Fill([&] { SetMeshTrans(s.doc, free, local); });
  for (int32_t fr : {0, 7, 100}) EXPECT_EQ(GetMeshWTrans(s.doc, free, fr), local);
}

TEST(MeshPlacement, KeepShapeKeepsEveryWorldVertex) {
  MeshScene s;
  const int32_t o = s.AddMoving();
  s.SetPose(o, 0, Vector(4, -1, 2), Vector(0.3, 0.5, -0.2));
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Terrain(6, 10, 14, v, f);
  for (int i = 0; i < 40; ++i) {
    // Together with reach this cycles through four cases by i modulo 4: turned and near, moved and
    // near, turned and far, moved and far, ten of each.
    const bool rotate = i % 2 == 0;
    const double reach = i % 4 < 2 ? 5 : 5e3;
    const int32_t m = s.AddMesh(v, f);
    s.Fill([&] {
      SetMeshParent(s.doc, m, o);
      SetMeshScale(s.doc, m, Vector(1 + u(rng) * 0.5, 2 + u(rng), 0.5 + u(rng) * 0.25));
      SetMeshTrans(s.doc, m, MakeXf(Vector(u(rng), u(rng), u(rng)), Vector(reach * u(rng), reach * u(rng), 0)));
      for (int32_t k = 0; k < NMeshVtx(s.doc, m); ++k) SetMeshNormal(s.doc, m, k, Vector(u(rng), u(rng), 1).Normalized());
    });
    // The world positions are recorded before the pivot moves. The call below may rewrite the
    // stored vertices, but these positions have to come out the same.
    std::vector<Vector> before;
    for (int32_t k = 0; k < NMeshVtx(s.doc, m); ++k) before.push_back(GetMeshVtxWorld(s.doc, m, k, 0));
    Transform Wn = GetMeshWTrans(s.doc, m, 0);
    // The new axes are combined with the old origin, and the shift in the next step is added in
    // both cases, so a turned mesh is moved as well.
    if (rotate) Wn = MakeXf(Vector(u(rng), u(rng), u(rng)), Wn.Origin()) ;
    Wn.SetRow(3, Wn.Origin() + Vector(u(rng), u(rng), u(rng)) * 3);
    s.Fill([&] { EXPECT_TRUE(SetMeshTransKeepShape(s.doc, m, 0, Wn)); });
    for (int32_t k = 0; k < NMeshVtx(s.doc, m); ++k) {
      const Vector w = GetMeshVtxWorld(s.doc, m, k, 0);
      EXPECT_LT((w - before[k]).Length(), 1e-12 * std::max(1.0, before[k].Length())) << i << " " << k;
    }
    const Transform got = GetMeshWTrans(s.doc, m, 0);
    if (rotate) {
      EXPECT_LT(MaxDiff(got, Wn), 1e-12 * reach) << i;
      // The normals have to be carried over to the new axes along with the vertices, and must keep
      // unit length despite the uneven scale.
      for (int32_t k = 0; k < NMeshVtx(s.doc, m); ++k) EXPECT_NEAR(GetMeshNormal(s.doc, m, k).Length(), 1, 1e-12);
    } else {
      // Only the axes are compared here: a move without rotation may pull the origin onto the
      // bounding box, as PivotSnapsToTheBox shows.
      for (int r = 0; r < 3; ++r) EXPECT_LT((got.Row(r) - Wn.Row(r)).Length(), 1e-12) << i;
    }
  }
}

TEST(MeshPlacement, PivotSnapsToTheBox) {
  MeshScene s;
  // The store keeps a fraction of the box (shown as a percentage).
  EXPECT_EQ(PrefDouble(PREF_pivBboxSnap), 0.005);
  SetPrefDouble(PREF_pivBboxSnap, 0.5);
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Box(v, f);
  const int32_t m = s.AddMesh(v, f);
  Transform Wn;
  // The box reaches from -1 to 1 on each axis. The requested pivot is 0.1 short of the side x = 1
  // and is pulled onto it, while y and z lie in the middle and stay at 0.
  Wn.SetRow(3, Vector(0.9, 0, 0));
  s.Fill([&] { SetMeshTransKeepShape(s.doc, m, 0, Wn); });
  EXPECT_EQ(GetMeshTrans(s.doc, m).Origin(), Vector(1, 0, 0));
  // The vertices move against the pivot by the same amount, which leaves them in place in the
  // world. The stored bounds must follow, so x now runs from -2 to 0.
  for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(GetMeshVtx(s.doc, m, k), v[k] - Vector(1, 0, 0)) << k;
  Vector lo, hi;
  GetMeshBBox(s.doc, m, lo, hi);
  EXPECT_EQ(lo, Vector(-2, -1, -1));
  EXPECT_EQ(hi, Vector(0, 1, 1));
  // Near a corner on every axis the pivot becomes that vertex.
  Wn.SetRow(3, Vector(1.05, 0.9, 0.95));  // mesh coordinates (0.05, 0.9, 0.95)
  s.Fill([&] { SetMeshTransKeepShape(s.doc, m, 0, Wn); });
  EXPECT_EQ(GetMeshTrans(s.doc, m).Origin(), Vector(1, 1, 1));
}

TEST(MeshPlacement, BoundsAndTextureRanges) {
  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  s.Fill([&] { UpdateVtxs(s.doc, m); });
  Vector lo, hi;
  GetMeshBBox(s.doc, m, lo, hi);
  // With no vertices the bounds stay inside out, lower above upper, so that they cannot be taken
  // for a box around the origin.
  EXPECT_EQ(lo, Vector(1e30, 1e30, 1e30));
  EXPECT_EQ(hi, Vector(-1e30, -1e30, -1e30));
  const Point p(0.3, 0.4);
  s.Fill([&] {
    s.doc.SetValue(DT_POINT, &p, 16, A_MESH, m, MESH_UVLO);
    UpdateTexCos(s.doc, m);
  });
  Point q;
  s.doc.GetValue(DT_POINT, &q, 16, A_MESH, m, MESH_UVLO);
  EXPECT_EQ(q, p);  // no coordinates: the range stays
  // Cropping maps the used range to 0 .. 1 on each axis: u = 3 between 2 and 4 becomes 0.5, and so
  // does v = 1 between -1 and 3. A range without width gives 0 instead of a division by zero.
  const struct {
    std::vector<Point> in, out;
  } crops[] = {
      {{Point(2, -1), Point(4, 3), Point(3, 1)}, {Point(0, 0), Point(1, 1), Point(0.5, 0.5)}},
      {{Point(2, 5), Point(4, 5), Point(3, 5)}, {Point(0, 0), Point(1, 0), Point(0.5, 0)}},  // empty v range
      {{Point(7, 7)}, {Point(0, 0)}},
  };
  for (const auto& c : crops) {
    // The mesh gets one vertex for each coordinate, so that every index written below exists.
    const int32_t t = s.AddMesh(std::vector<Vector>(c.in.size()), {});
    s.Fill([&] {
      for (size_t i = 0; i < c.in.size(); ++i) SetMeshTexCo(s.doc, t, int32_t(i), c.in[i]);
      CropMeshTexCos(s.doc, t);
    });
    for (size_t i = 0; i < c.in.size(); ++i) EXPECT_EQ(GetMeshTexCo(s.doc, t, int32_t(i)), c.out[i]) << i;
    Point hiUv;
    s.doc.GetValue(DT_POINT, &hiUv, 16, A_MESH, t, MESH_UVHI);
    EXPECT_TRUE(std::isfinite(hiUv.x) && std::isfinite(hiUv.y));
  }
  // View bounds: the scaled vertices through the world and a given transform.
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Box(v, f);
  const int32_t b = s.AddMesh(v, f);
  s.Fill([&] {
    SetMeshScale(s.doc, b, Vector(1, 2, 3));
    SetMeshTrans(s.doc, b, MakeXf(Vector(), Vector(10, 0, 0)));
  });
  Transform t;
  t.SetRow(3, Vector(0, 0, 1));
  // Scale, world transform and the given transform act in that order: x is -1 .. 1 moved by 10, y
  // is doubled to -2 .. 2, and z is tripled to -3 .. 3 and then raised by 1.
  GetMeshViewBounds(s.doc, b, 0, t, lo, hi);
  EXPECT_EQ(lo, Vector(9, -2, -2));
  EXPECT_EQ(hi, Vector(11, 2, 4));
}

TEST(MeshPlacement, SelectedCentre) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Terrain(150, 0, 15, v, f);  // 22801 vertices
  const int32_t m = s.AddMesh(v, f);
  // With nothing selected the result is the zero vector, not a division by a count of zero.
  EXPECT_EQ(GetMeshSelectedCenter(s.doc, m, 0), Vector());
  s.Fill([&] {
    SetMeshScale(s.doc, m, Vector(2, 3, 0.5));
    for (int32_t k = 0; k < NMeshVtx(s.doc, m); k += 3) SelectMeshVtx(s.doc, m, k, true);
  });
  LD sx = 0, sy = 0, sz = 0;
  int n = 0;
  // The mesh has no parent and no translation, so its world positions are just the scaled
  // vertices, and their mean can be summed here directly. The step of 3 must match the selection
  // above.
  for (size_t k = 0; k < v.size(); k += 3) sx += 2.0 * v[k].x, sy += 3.0 * v[k].y, sz += 0.5 * v[k].z, ++n;
  Vector runs[3];
  int i = 0;
  for (int workers : {1, 4, 16}) {
    ParallelTaskPool pool(workers);
    runs[i++] = GetMeshSelectedCenter(s.doc, m, 0, &pool);
  }
  EXPECT_NEAR(runs[0].x, double(sx / n), 1e-12);
  EXPECT_NEAR(runs[0].y, double(sy / n), 1e-12);
  EXPECT_NEAR(runs[0].z, double(sz / n), 1e-12);
  // Floating-point sums depend on the order of addition, so equal bits mean that the split of the
  // vertices cannot depend on the number of workers.
  EXPECT_EQ(std::memcmp(&runs[0], &runs[1], 24), 0);
  EXPECT_EQ(std::memcmp(&runs[0], &runs[2], 24), 0);
}

TEST(MeshPlacement, NormalsAndHitPointsOnOneFace) {
  MeshScene s;
  const int32_t m = s.AddMesh({Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 2, 0)}, {MeshFace{7, {0, 1, 2}}});
  const Transform W = MakeXf(Vector(0.3, -0.4, 0.5), Vector(1, 2, 3));
  s.Fill([&] { SetMeshTrans(s.doc, m, W); });
  const Vector flat = RotateVector(Vector(0, 0, 1), W);
  // The marks show whether the weights were written at all; none of the real weights can be -9.
  double abc[3] = {-9, -9, -9};
  const Vector p = Vector(0.5, 0.5, 0) * W;
  Vector n = MeshIntersectDetails(s.doc, m, 0, 0, p, abc);
  EXPECT_LT((n - flat).Length(), 1e-12);
  EXPECT_EQ(abc[0], -9);  // no vertex normals: untouched
  s.Fill([&] {
    SetMeshNormal(s.doc, m, 0, Vector(0, 0, 1));
    SetMeshNormal(s.doc, m, 1, Vector(1, 0, 1).Normalized());
    SetMeshNormal(s.doc, m, 2, Vector(0, 1, 1).Normalized());
  });
  n = MeshIntersectDetails(s.doc, m, 0, 0, p, abc);
  // Both legs of the triangle have length 2, so the point (0.5, 0.5) has weights 0.25 and 0.25 for
  // the outer vertices and 0.5 for the corner at the origin.
  EXPECT_NEAR(abc[0], 0.5, 1e-12);
  EXPECT_NEAR(abc[1], 0.25, 1e-12);
  EXPECT_NEAR(abc[2], 0.25, 1e-12);
  // A weighted sum of unit vectors that differ is shorter than 1, so the expected normal is scaled
  // back to unit length after the rotation.
  const Vector mix = Vector(0, 0, 1) * 0.5 + Vector(1, 0, 1).Normalized() * 0.25 + Vector(0, 1, 1).Normalized() * 0.25;
  EXPECT_LT((n - RotateVector(mix, W).Normalized()).Length(), 1e-12);
  // One face's plane.
  Vector hit, fn;
  const Vector o = Vector(0.5, 0.25, 4) * W, d = RotateVector(Vector(0, 0, -2), W);
  ASSERT_TRUE(MeshFaceHitPoint(s.doc, m, 0, 0, -1, o, d, &fn, false, hit));
  EXPECT_LT((hit - Vector(0.5, 0.25, 0) * W).Length(), 1e-12);
  EXPECT_LT((fn - flat).Length(), 1e-12);
  // Outside the triangle the plane still answers.
  ASSERT_TRUE(MeshFaceHitPoint(s.doc, m, 0, 0, -1, Vector(5, 5, 4) * W, d, nullptr, false, hit));
  EXPECT_LT((hit - Vector(5, 5, 0) * W).Length(), 1e-12);
  // Snapping: the nearest vertex; a tie between two goes to the later (on an
  // unrotated face, where the distances are exact).
  s.Fill([&] { SetMeshTrans(s.doc, m, Transform()); });
  // The point (1, 1) is equally far from all three vertices and goes to the last. (1, -0.5) is
  // equally far from the first two and goes to the second.
  const struct {
    Vector at, want;
  } snaps[] = {{Vector(0.2, 0.1, 0), Vector(0, 0, 0)}, {Vector(1.5, 0.2, 0), Vector(2, 0, 0)},
               {Vector(1, 1, 0), Vector(0, 2, 0)}, {Vector(1, -0.5, 0), Vector(2, 0, 0)}};
  for (const auto& c : snaps) {
    ASSERT_TRUE(MeshFaceHitPoint(s.doc, m, 0, 0, -1, c.at + Vector(0, 0, 1), Vector(0, 0, -1), nullptr, true, hit));
    EXPECT_EQ(hit, c.want) << c.at.x << " " << c.at.y;
  }
  // A ray parallel to the plane meets no point.
  hit = Vector(7, 7, 7);
  // The ray runs along x at height 1, so it never reaches z = 0. The call reports false and leaves
  // the caller's point as it was.
  EXPECT_FALSE(MeshFaceHitPoint(s.doc, m, 0, 0, -1, Vector(0, 0, 1), Vector(1, 0, 0), &fn, false, hit));
  EXPECT_EQ(hit, Vector(7, 7, 7));
}

// ---- every operation undone leaves the scene file as it was ----

TEST(MeshPlacement, UndoneOperationsLeaveTheFileByteIdentical) {
  MeshScene s;
  const int32_t o = s.AddMoving();
  s.SetPose(o, 0, Vector(1, 2, 3), Vector(0.1, 0.2, 0.3));
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Box(v, f);
  const int32_t m = s.AddMesh(v, f, "Box");
  s.AddMesh(v, f, "Other");
  // The setup gives the operations something to change: a parent, a selected mesh, a stroke,
  // texture coordinates. An operation without effect would fail the check that the bytes differ.
  s.Fill([&] {
    SetMeshParent(s.doc, m, o);
    SetMeshTexCo(s.doc, m, 0, Point(3, 4));
    SetMeshTexCo(s.doc, m, 1, Point(5, 9));
    SelectMeshVtx(s.doc, m, 2, true);
    SelectMesh(s.doc, 1, true);
    s.doc.SetInt(1, A_SCENE, SCENE_MEDIT);
    BeginStroke(s.doc, m, 1, 2, 3, 1);
    AddStrokePoint(s.doc, m, Point(1, 1));
    SetMeshTextureFile(s.doc, m, "/t/box.png");
  });
  const Transform T = MakeXf(Vector(0.5, 0.1, -0.2), Vector(3, 2, 1));
  const struct {
    const char* name;
    std::function<void(SceneDoc&)> op;
  } ops[] = {
      {"new", [](SceneDoc& d) { NewMesh(d); }},
      {"clone", [&](SceneDoc& d) { CloneMesh(d, m); }},
      {"delete", [&](SceneDoc& d) { DeleteMesh(d, m); }},
      {"delete selected", [](SceneDoc& d) { DeleteSelectedMeshes(d); }},
      {"parent", [&](SceneDoc& d) { SetMeshParent(d, m, -1); }},
      {"world", [&](SceneDoc& d) { SetMeshWTrans(d, m, 0, T); }},
      {"keep shape", [&](SceneDoc& d) { SetMeshTransKeepShape(d, m, 0, T); }},
      {"pivot", [&](SceneDoc& d) {
         Transform t = GetMeshWTrans(d, m, 0);
         t.SetRow(3, t.Origin() + Vector(0.2, 0, 0));
         SetMeshTransKeepShape(d, m, 0, t);
       }},
      {"crop", [&](SceneDoc& d) { CropMeshTexCos(d, m); }},
      {"select vertex", [&](SceneDoc& d) { SelectMeshVtx(d, m, 5, true); }},
      {"select faces", [&](SceneDoc& d) {
         SelectMeshVtx(d, m, 0, true);
         SelectMeshVtx(d, m, 3, true);
         SelectFacesFromVertices(d, m);
       }},
      {"clear geometry", [&](SceneDoc& d) { ClearMeshGeometry(d, m); }},
      {"delete face", [&](SceneDoc& d) { DeleteMeshFace(d, m, 0); }},
      {"select mesh", [](SceneDoc& d) { SelectMesh(d, 0, true); }},
      {"invert", [](SceneDoc& d) { InvertMeshSelection(d); }},
      {"illumination", [&](SceneDoc& d) { SetMeshIllumColorKey(d, m, 4, Vector(0.5, 0.6, 0.7)); }},
      {"enable", [&](SceneDoc& d) { SetTextureFrameEnable(d, m, 9, false); }},
      {"texture reset", [&](SceneDoc& d) { ResetMeshTextureSettings(d, m, 7); }},
      {"stroke", [&](SceneDoc& d) { BeginStroke(d, m, 1, 1, 1, 0); AddStrokePoint(d, m, Point(2, 2)); }},
      {"delete stroke", [&](SceneDoc& d) { DeleteStroke(d, m, 0); }},
      {"scale", [&](SceneDoc& d) { SetMeshScale(d, m, Vector(2, 2, 2)); }},
  };
  for (const auto& c : ops) {
    const std::string before = s.Bytes();
    s.doc.BeginUndo();
    c.op(s.doc);
    s.doc.AcceptUndo(c.name);
    const std::string after = s.Bytes();
    EXPECT_TRUE(after != before) << c.name;
    s.doc.UndoStep();
    EXPECT_TRUE(s.Bytes() == before) << c.name;
    s.doc.RedoStep();
    EXPECT_TRUE(s.Bytes() == after) << c.name;
    // The second undo returns the scene to its starting bytes, so that each operation meets the
    // same scene. Otherwise the mesh deleted early in the list would be gone for the entries after
    // it.
    s.doc.UndoStep();
  }
}

}  // namespace
