// The projection caches against independent references: a brute-force
// double-precision ray-triangle test and Embree's single-ray queries on the same
// triangles, a polygon clipper for the clip pass, and closed forms.
#include "reproject/vscache.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/gmcache.h"
#include "mesh/testkit.h"

namespace {

using meshtest::MakeXf;
using meshtest::MeshScene;

struct RefTri {
  Vector p[3];
  int32_t row;
};

struct RefHit {
  bool hit = false;
  double t = 0;
  int32_t row = -1;
  double edge = 1e30;  // smallest barycentric distance to an edge over every crossing face
};

// The camera-frame triangles a cache should hold, from the scene and the rules of
// which faces count (shown, front-facing by the normal rule unless back faces show).
std::vector<RefTri> Reference(MeshScene& s, const std::vector<int32_t>& rows, const Transform& camera, int32_t frame) {
  std::vector<RefTri> out;
  const Transform inv = Transform::Inverse(camera);
  for (int32_t m : rows) {
    if (s.doc.GetInt(A_MESH, m, MESH_SHOW) == 0) continue;
    const bool back = s.doc.GetInt(A_MESH, m, MESH_BACKF) != 0;
    const double sign = s.doc.GetInt(A_MESH, m, MESH_NORI) == 0 ? 1 : -1;
    for (int32_t f = 0; f < zv::NMeshFace(s.doc, m); ++f) {
      const MeshFace face = zv::GetMeshFace(s.doc, m, f);
      GMCache* gc = GetMeshCache(s.doc, m, frame);
      RefTri t;
      t.row = m;
      // The same triangles: the mesh cache's scaled positions, placed by the mesh's
      // world transform and the camera.
      const Transform w = zv::GetMeshWTrans(s.doc, m, frame) * inv;
      for (int i = 0; i < 3; ++i) t.p[i] = gc->GetVertex(face.v[i]) * w;
      const Vector n = Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
      if (!back && sign * Dot(n, t.p[0]) > 0) continue;
      out.push_back(t);
    }
  }
  return out;
}

// Moeller-Trumbore in doubles over every triangle; the nearest crossing wins.
RefHit BruteForce(const std::vector<RefTri>& tris, const Vector& d) {
  RefHit r;
  for (const RefTri& t : tris) {
    const Vector e1 = t.p[1] - t.p[0], e2 = t.p[2] - t.p[0];
    const Vector pv = Cross(d, e2);
    const double det = Dot(e1, pv);
    if (det == 0) continue;
    const Vector tv = -t.p[0];
    const double u = Dot(tv, pv) / det;
    const Vector qv = Cross(tv, e1);
    const double v = Dot(d, qv) / det;
    const double tt = Dot(e2, qv) / det;
    if (tt < 0) continue;
    const double w = 1 - u - v;
    if (u >= -1e-7 && v >= -1e-7 && w >= -1e-7) r.edge = std::min(r.edge, std::min({std::fabs(u), std::fabs(v), std::fabs(w)}));
    if (u < 0 || v < 0 || w < 0) continue;
    if (!r.hit || tt < r.t) r = RefHit{true, tt, t.row, r.edge};
  }
  return r;
}

class EmbreeScene {
 public:
  explicit EmbreeScene(const std::vector<RefTri>& tris) : tris_(tris) {
    device_ = rtcNewDevice(nullptr);
    scene_ = rtcNewScene(device_);
    RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), std::max<size_t>(1, 3 * tris.size())));
    auto* ix = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                              3 * sizeof(unsigned), tris.size()));
    for (size_t i = 0; i < tris.size(); ++i)
      for (int j = 0; j < 3; ++j) {
        v[9 * i + 3 * j] = float(tris[i].p[j].x);
        v[9 * i + 3 * j + 1] = float(tris[i].p[j].y);
        v[9 * i + 3 * j + 2] = float(tris[i].p[j].z);
        ix[3 * i + j] = unsigned(3 * i + j);
      }
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene_, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene_);
  }
  ~EmbreeScene() {
    rtcReleaseScene(scene_);
    rtcReleaseDevice(device_);
  }
  // Distance along d (a unit direction) and the row, or row -1 on a miss.
  std::pair<double, int32_t> Cast(const Vector& d) const {
    RTCIntersectContext ctx;
    rtcInitIntersectContext(&ctx);
    RTCRayHit rh{};
    rh.ray.dir_x = float(d.x), rh.ray.dir_y = float(d.y), rh.ray.dir_z = float(d.z);
    rh.ray.tnear = 0, rh.ray.tfar = 1e30f, rh.ray.mask = ~0u;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &ctx, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return {0, -1};
    return {rh.ray.tfar, tris_[rh.hit.primID].row};
  }

 private:
  const std::vector<RefTri>& tris_;
  RTCDevice device_;
  RTCScene scene_;
};

void SetInts(MeshScene& s, int32_t m, int32_t show, int32_t backf, int32_t nori) {
  s.Fill([&] {
    s.doc.SetInt(show, A_MESH, m, MESH_SHOW);
    s.doc.SetInt(backf, A_MESH, m, MESH_BACKF);
    s.doc.SetInt(nori, A_MESH, m, MESH_NORI);
  });
}

void Place(MeshScene& s, int32_t m, const Transform& xf) {
  s.Fill([&] { zv::SetMeshWTrans(s.doc, m, 0, xf); });
}

// n random triangles of size about `size` around centre, spread by `spread`.
int32_t Soup(MeshScene& s, std::mt19937_64& rng, int n, const Vector& centre, double spread, double size) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  for (int i = 0; i < n; ++i) {
    const Vector c = centre + Vector(u(rng), u(rng), u(rng)) * spread;
    // Coordinates a float holds exactly: the cache may keep single-precision positions.
    for (int j = 0; j < 3; ++j) v.push_back(FVector(c + Vector(u(rng), u(rng), u(rng)) * size).ToVector());
    f.push_back(MeshFace{7, {3 * i, 3 * i + 1, 3 * i + 2}});
  }
  return s.AddMesh(v, f);
}

// A closed box with outward normals, half size h, centred at the origin.
int32_t Room(MeshScene& s, double h) {
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  for (Vector& p : v) p *= h;
  return s.AddMesh(v, f, "Room");
}

Tab<int32_t> Rows(const std::vector<int32_t>& r) {
  Tab<int32_t> t;
  for (int32_t m : r) t.Append(m);
  return t;
}

Vector KeyRay(double kx, double ky) { return Vector(kx, ky, -1).Normalized(); }

struct PeerCase {
  int32_t backf, nori;
};

class PeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerTest, LookupsMatchBruteForceAndEmbree) {
  const PeerCase pc = GetParam();
  MeshScene s;
  std::mt19937_64 rng(238 + pc.backf * 2 + pc.nori);
  std::vector<int32_t> rows;
  rows.push_back(Soup(s, rng, 300, Vector(0, 0, -6), 3, 0.6));   // in front
  rows.push_back(Soup(s, rng, 150, Vector(0, 0, 0), 3, 1.0));    // across the camera plane
  rows.push_back(Room(s, 8));                                   // around the camera
  rows.push_back(Soup(s, rng, 100, Vector(0, 0, -4), 2, 0.8));   // hidden
  for (size_t i = 0; i < rows.size(); ++i) SetInts(s, rows[i], i == 3 ? 0 : 1, pc.backf, pc.nori);
  Place(s, rows[0], MakeXf(Vector(0.2, -0.3, 0.1), Vector(0.5, 0.2, -0.4)));
  const Transform camera = MakeXf(Vector(0.3, 0.1, -0.2), Vector(0.4, -0.2, 0.3));
  // The room and the hidden soup stay put in the world, so move them with the camera.
  Place(s, rows[2], camera);
  Place(s, rows[3], camera);

  const double fov = 1.2, aspect = 1.5;
  LinearViewShiftCache cache(&s.doc, 0, camera, fov, aspect);
  cache.Build(Rows(rows));
  const std::vector<RefTri> ref = Reference(s, rows, camera, 0);
  ASSERT_GT(ref.size(), 100u);
  EmbreeScene peer(ref);

  const double c = std::tan(fov * 0.5 * 1.02), cy = c / aspect;
  std::uniform_real_distribution<double> ux(-c, c), uy(-cy, cy);
  int compared = 0, hits = 0, peerCompared = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vector d = KeyRay(ux(rng), uy(rng));
    const RefHit r = BruteForce(ref, d);
    if (r.edge < 1e-9) continue;
    Vector hit;
    int32_t row = -2;
    const int got = cache.Lookup(d, hit, &row);
    ++compared;
    ASSERT_EQ(got, r.hit ? 1 : 0) << i;
    if (r.hit) {
      ++hits;
      EXPECT_EQ(row, r.row) << i;
      EXPECT_NEAR(hit.Length(), r.t, 1e-9 * r.t) << i;
      EXPECT_NEAR(Dot(hit, d), hit.Length(), 1e-9 * r.t) << i;
    } else {
      EXPECT_EQ(row, -1);
    }
    // Embree works in single precision: faces are compared away from edges.
    if (r.edge > 1e-4) {
      const auto [t, prow] = peer.Cast(d);
      ++peerCompared;
      EXPECT_EQ(prow, r.hit ? row : -1) << i;
      if (r.hit && prow >= 0) EXPECT_NEAR(t, hit.Length(), 1e-5 * t) << i;
    }
  }
  EXPECT_GT(compared, 19000);
  EXPECT_GT(peerCompared, 18000);
  // The room closes the view when all its faces count.
  if (std::count_if(ref.begin(), ref.end(), [&](const RefTri& t) { return t.row == rows[2]; }) == 12)
    EXPECT_EQ(hits, compared);
  if (pc.backf) EXPECT_EQ(hits, compared);
}

INSTANTIATE_TEST_SUITE_P(BackFaces, PeerTest,
                         ::testing::Values(PeerCase{0, 0}, PeerCase{1, 0}, PeerCase{0, 1}, PeerCase{1, 1}));

// ---- the clip pass ----

// Area of the part of triangle t inside every plane (n . P >= 0), by clipping the
// whole polygon one plane after another.
double InsideArea(const std::array<Vector, 3>& t, const Vector* planes) {
  std::vector<Vector> poly(t.begin(), t.end());
  for (int k = 0; k < 4; ++k) {
    std::vector<Vector> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Vector& a = poly[i];
      const Vector& b = poly[(i + 1) % poly.size()];
      const double sa = Dot(planes[k], a), sb = Dot(planes[k], b);
      if (sa > 0) out.push_back(a);
      if ((sa > 0) != (sb > 0)) out.push_back(a + (b - a) * (sa / (sa - sb)));
    }
    poly.swap(out);
    if (poly.empty()) return 0;
  }
  Vector sum;
  for (size_t i = 1; i + 1 < poly.size(); ++i) sum += Cross(poly[i] - poly[0], poly[i + 1] - poly[0]);
  return sum.Length() * 0.5;
}

TEST(ClipPass, PiecesInsideThePyramidWithTheirArea) {
  MeshScene s;
  // One triangle per mesh, camera at the origin looking down -Z.
  const std::vector<std::array<Vector, 3>> tris = {
      {Vector(-0.2, -0.2, -2), Vector(0.3, -0.1, -2), Vector(0, 0.3, -2.5)},   // inside
      {Vector(-1, -0.3, -2), Vector(5, 0.1, -2), Vector(0.2, 0.4, -3)},        // out of one side
      {Vector(-3, -3, -1), Vector(3, -3, -1), Vector(0, 4, -1.5)},             // out of every side
      {Vector(-0.5, -0.5, -3), Vector(0.5, 0.2, 2), Vector(0.1, 0.6, -1)},     // across the camera plane
      {Vector(-1, 0, 1), Vector(1, 0, 1), Vector(0, 1, 2)},                    // behind
      {Vector(5, 5, -1), Vector(6, 5, -1), Vector(5, 6, -1)},                  // wholly outside
      {Vector(-2, -0.1, -1), Vector(0.2, 0.1, -1.2), Vector(-2, 0.2, 0.5)},   // across the plane and a side
  };
  std::vector<int32_t> rows;
  for (const auto& t : tris) {
    const int32_t m = s.AddMesh({t[0], t[1], t[2]}, {MeshFace{7, {0, 1, 2}}});
    SetInts(s, m, 1, 1, 0);
    rows.push_back(m);
  }
  LinearViewShiftCache cache(&s.doc, 0, Transform(), 1.0, 1.25);
  cache.Build(Rows(rows));
  const double c = std::tan(0.5 * 1.02), cy = c / 1.25;
  EXPECT_NEAR(cache.window.x1, c, 1e-15);
  EXPECT_NEAR(cache.window.y1, cy, 1e-15);

  std::vector<double> area(tris.size(), 0);
  int32_t lastRow = -1;
  bool ordered = true;
  for (int32_t k = 0; k < cache.faces.Count(); ++k) {
    const MeshFace& f = cache.faces[k];
    std::array<Vector, 3> p;
    for (int i = 0; i < 3; ++i) {
      p[i] = cache.vertices[f.v[i]];
      for (const Vector& n : cache.planes) EXPECT_GE(Dot(n, p[i]), -1e-12 * p[i].Length()) << k;
      EXPECT_LT(p[i].z, 0);
    }
    const int32_t r = cache.meshRows[k];
    const size_t i = std::find(rows.begin(), rows.end(), r) - rows.begin();
    ASSERT_LT(i, tris.size());
    area[i] += Cross(p[1] - p[0], p[2] - p[0]).Length() * 0.5;
    if (k > 0 && r < lastRow) ordered = false;
    lastRow = r;
  }
  EXPECT_TRUE(ordered);  // no workers: one buffer, in face order
  for (size_t i = 0; i < tris.size(); ++i) {
    // The triangle as the mesh cache holds it.
    GMCache* gc = GetMeshCache(s.doc, rows[i], 0);
    const Transform w = zv::GetMeshWTrans(s.doc, rows[i], 0);
    const std::array<Vector, 3> held = {gc->GetVertex(0) * w, gc->GetVertex(1) * w, gc->GetVertex(2) * w};
    const double want = InsideArea(held, cache.planes);
    if (want == 0)
      EXPECT_EQ(area[i], 0) << i;
    else
      EXPECT_NEAR(area[i], want, 1e-9 * want) << i;
  }
  EXPECT_EQ(area[4], 0);
  EXPECT_EQ(area[5], 0);
  EXPECT_GT(area[6], 0);
}

// Plane 3 alone (y below c' at z = -1): each inside pattern gives the table's
// triangles, with new points where the edges cross y = c'.
TEST(ClipPass, CodeTable) {
  MeshScene s;
  LinearViewShiftCache cache(&s.doc, 0, Transform(), 1.0, 1.0);
  cache.Build(Tab<int32_t>());
  const double cy = std::tan(0.5 * 1.02);
  const double yin = 0, yout = 2 * cy;
  struct Row {
    int code;
    std::vector<std::array<int, 3>> out;  // 0..2 input vertices, 3: X01, 4: X12, 5: X20
  };
  const std::vector<Row> table = {
      {0, {}},
      {1, {{0, 3, 5}}},
      {2, {{3, 1, 4}}},
      {3, {{0, 4, 5}, {0, 1, 4}}},
      {4, {{5, 4, 2}}},
      {5, {{3, 4, 2}, {0, 3, 2}}},
      {6, {{3, 1, 5}, {5, 1, 2}}},
      {7, {{0, 1, 2}}},
  };
  const double xs[3] = {-0.3, 0.4, 0.1};
  for (const Row& row : table) {
    cache.vertices.SetCount(0);
    cache.keys.SetCount(0);
    Vector p[3];
    for (int i = 0; i < 3; ++i) {
      p[i] = Vector(xs[i], (row.code >> i) & 1 ? yin : yout, -1);
      cache.vertices.Append(p[i]);
      cache.keys.Append(Point(-p[i].x, -p[i].y));
    }
    // Where edge a-b crosses y = cy, at z = -1.
    const auto cross = [&](int a, int b) { return p[a] + (p[b] - p[a]) * ((cy - p[a].y) / (p[b].y - p[a].y)); };
    const Vector want[6] = {p[0], p[1], p[2], cross(0, 1), cross(1, 2), cross(2, 0)};
    ClipBuffer buf(&cache);
    buf.ClipTriangle(MeshFace{5, {0, 1, 2}}, 9, 3);
    ASSERT_EQ(buf.newFaces.Count(), int32_t(row.out.size())) << row.code;
    std::vector<int32_t> seen;
    for (int32_t t = 0; t < buf.newFaces.Count(); ++t) {
      const MeshFace& f = buf.newFaces[t];
      EXPECT_EQ(f.flg, 5);
      EXPECT_EQ(buf.newRows[t], 9);
      for (int i = 0; i < 3; ++i) {
        const int w = row.out[t][i];
        const Vector got = f.v[i] >= 0 ? cache.vertices[f.v[i]] : buf.newPoints[-1 - f.v[i]];
        if (w < 3)
          EXPECT_EQ(f.v[i], w) << row.code;
        else
          EXPECT_LT(f.v[i], 0) << row.code;
        EXPECT_NEAR((got - want[w]).Length(), 0, 1e-12) << row.code << " " << t << " " << i;
        seen.push_back(f.v[i]);
      }
    }
    // Two triangles share one new point and one input vertex; each point is made once.
    const int32_t made = row.code == 0 || row.code == 7 ? 0 : 2;
    EXPECT_EQ(buf.newPoints.Count(), made) << row.code;
    if (row.out.size() == 2) {
      int shared = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) shared += buf.newFaces[0].v[i] == buf.newFaces[1].v[j];
      EXPECT_EQ(shared, 2) << row.code;
    }
  }
  cache.vertices.SetCount(0);
  cache.keys.SetCount(0);
}

// ---- the quadtree and outside input ----

int MaxDepth(const FaceQuadNode* n) {
  int d = n->depth;
  for (const FaceQuadNode* c : n->c)
    if (c) d = std::max(d, MaxDepth(c));
  return d;
}

TEST(LinearCache, FacesPiledOnOnePointAndOutsideInput) {
  MeshScene s;
  // One large triangle, 200 faces shrunk onto one point of it, then faces naming
  // vertices the mesh does not have.
  std::vector<Vector> v = {Vector(-1, -1, -2), Vector(1, -1, -2), Vector(0, 1, -2), Vector(0.25, 0.125, -2)};
  std::vector<MeshFace> f = {MeshFace{7, {0, 1, 2}}};
  for (int i = 0; i < 200; ++i) f.push_back(MeshFace{7, {3, 3, 3}});
  f.push_back(MeshFace{7, {0, 1, 600}});
  f.push_back(MeshFace{7, {-1, 1, 2}});
  const int32_t m = s.AddMesh(v, f);
  SetInts(s, m, 1, 1, 0);
  LinearViewShiftCache cache(&s.doc, 0, Transform(), 1.5, 1.0);
  cache.Build(Rows({m, 9999, -3}));
  EXPECT_EQ(cache.faces.Count(), 201);
  EXPECT_EQ(MaxDepth(cache.root), LinearViewShiftCache::kMaxDepth);
  Vector hit;
  int32_t row = -2;
  // Through the pile: the large face, at its depth.
  ASSERT_EQ(cache.Lookup(Vector(0.125, 0.0625, -1), hit, &row), 1);
  EXPECT_EQ(row, m);
  EXPECT_NEAR((hit - Vector(0.25, 0.125, -2)).Length(), 0, 1e-12);
  EXPECT_EQ(cache.Lookup(Vector(1, 0, 0), hit, &row), 0);  // d.z = 0
  EXPECT_EQ(row, -1);
  EXPECT_EQ(cache.Lookup(Vector(NAN, 0, -1), hit, &row), 0);
}

TEST(LinearCache, SeventhFaceSplitsTheLeafAndAStraddlerStaysAtTheRoot) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  // Seven small triangles in the corners of the view, then one across the middle.
  const double corners[7][2] = {{-0.4, -0.4}, {0.4, -0.4}, {-0.4, 0.4}, {0.4, 0.4}, {-0.3, -0.35}, {0.3, 0.35}, {0.35, -0.3}};
  for (int i = 0; i < 7; ++i) {
    const double x = corners[i][0], y = corners[i][1];
    v.push_back(Vector(x, y, -1));
    v.push_back(Vector(x + 0.05, y, -1));
    v.push_back(Vector(x, y + 0.05, -1));
    f.push_back(MeshFace{7, {3 * i, 3 * i + 1, 3 * i + 2}});
  }
  v.push_back(Vector(-0.2, -0.2, -1.5));
  v.push_back(Vector(0.3, -0.2, -1.5));
  v.push_back(Vector(0, 0.3, -1.5));
  f.push_back(MeshFace{7, {21, 22, 23}});
  const int32_t m = s.AddMesh(v, f);
  SetInts(s, m, 1, 1, 0);
  LinearViewShiftCache cache(&s.doc, 0, Transform(), 1.5, 1.0);
  cache.Build(Rows({m}));
  ASSERT_NE(cache.root, nullptr);
  EXPECT_EQ(cache.root->inner, 1);
  ASSERT_NE(cache.root->head, nullptr);
  EXPECT_EQ(cache.root->head->slot[0], 7);
  int leaves = 0;
  for (const FaceQuadNode* c : cache.root->c) leaves += c != nullptr;
  EXPECT_EQ(leaves, 4);
  // A ray through the interior of each face hits it at its plane's depth.
  for (int i = 0; i < 8; ++i) {
    const Vector p = (v[3 * i] + v[3 * i + 1] + v[3 * i + 2]) / 3.0;
    Vector hit;
    ASSERT_EQ(cache.Lookup(p.Normalized(), hit, nullptr), 1) << i;
    EXPECT_NEAR((hit - p).Length(), 0, 1e-12) << i;
  }
}

// Two faces at exactly one distance: the one met first along the path wins, so
// the list order of the meshes decides.
TEST(LinearCache, EqualDistanceGoesToTheFirstFaceOnThePath) {
  MeshScene s;
  const std::vector<Vector> v = {Vector(-1, -1, -2), Vector(1, -1, -2), Vector(0, 1, -2)};
  const int32_t a = s.AddMesh(v, {MeshFace{7, {0, 1, 2}}});
  const int32_t b = s.AddMesh(v, {MeshFace{7, {0, 1, 2}}});
  SetInts(s, a, 1, 1, 0);
  SetInts(s, b, 1, 1, 0);
  for (const auto& [order, first] : {std::pair{std::vector<int32_t>{a, b}, a}, std::pair{std::vector<int32_t>{b, a}, b}}) {
    LinearViewShiftCache cache(&s.doc, 0, Transform(), 1.5, 1.0);
    cache.Build(Rows(order));
    Vector hit;
    int32_t row = -2;
    ASSERT_EQ(cache.Lookup(Vector(0.1, 0.05, -1), hit, &row), 1);
    EXPECT_EQ(row, first);
    EXPECT_NEAR((hit - Vector(0.2, 0.1, -2)).Length(), 0, 1e-12);
  }
}

// Lookups without a mesh row read the face grid; with one, the tree walk. Both
// meet exactly the faces whose boxes hold the key, so the nearest hit is the
// same to the bit: on random soups with duplicated faces (equal distances),
// faces piled on one point, large faces over the whole view (the grid then
// coarsens) and keys exactly on the boxes' corners and the tree's midpoints.
TEST(LinearCache, GridLookupsMeetTheFacesOfTheTreeWalk) {
  struct Scene {
    int small, large, pile;
  };
  const Scene scenes[] = {{4000, 0, 0}, {3000, 2, 50}, {200, 3000, 0}};
  for (const Scene& sc : scenes) {
    MeshScene s;
    std::mt19937_64 rng(sc.small + sc.large);
    std::vector<int32_t> rows = {Soup(s, rng, sc.small, Vector(0, 0, -4), 3, 0.3)};
    rows.push_back(rows[0]);  // every face twice: equal distances
    if (sc.large) rows.push_back(Soup(s, rng, sc.large, Vector(0, 0, -30), 1, 40));
    if (sc.pile) {
      std::vector<Vector> v = {Vector(-1, -1, -2), Vector(1, -1, -2), Vector(0, 1, -2), Vector(0.25, 0.125, -2)};
      std::vector<MeshFace> f = {MeshFace{7, {0, 1, 2}}};
      for (int i = 0; i < sc.pile; ++i) f.push_back(MeshFace{7, {3, 3, 3}});
      rows.push_back(s.AddMesh(v, f));
    }
    for (int32_t m : rows) SetInts(s, m, 1, 1, 0);
    LinearViewShiftCache cache(&s.doc, 0, MakeXf(Vector(0.05, -0.1, 0.2), Vector(0, 0, 0)), 1.3, 1.5);
    cache.Build(Rows(rows));
    ASSERT_GT(cache.gridW * cache.gridH, 1) << sc.small;
    EXPECT_LE(int64_t(cache.cellFaces.size()), 16 * int64_t{cache.boxes.Count()} + (1 << 20)) << sc.small;
    // Keys: random, every box corner, every node's midpoint lines.
    std::vector<Point> keys;
    std::uniform_real_distribution<double> u(-0.8, 0.8);
    for (int i = 0; i < 20000; ++i) keys.emplace_back(u(rng), u(rng));
    for (int32_t k = 0; k < cache.boxes.Count(); ++k) {
      const VSBox& b = cache.boxes[k];
      keys.emplace_back(b.x0, b.y0), keys.emplace_back(b.x1, b.y1), keys.emplace_back(b.x0, b.y1);
    }
    std::vector<const FaceQuadNode*> nodes = {cache.root};
    for (size_t i = 0; i < nodes.size(); ++i) {
      const FaceQuadNode* n = nodes[i];
      const double mx = (n->x0 + n->x1) * 0.5, my = (n->y0 + n->y1) * 0.5;
      keys.emplace_back(mx, my), keys.emplace_back(mx, u(rng)), keys.emplace_back(u(rng), my);
      for (const FaceQuadNode* c : n->c)
        if (c) nodes.push_back(c);
    }
    int hits = 0, bad = 0;
    for (const Point& key : keys) {
      const Vector d(-key.x, -key.y, -1);  // the lookup's key is exactly key
      Vector walk(7, 7, 7), grid(7, 7, 7);
      int32_t row = -2;
      const int a = cache.Lookup(d, walk, &row), b = cache.Lookup(d, grid, nullptr);
      hits += a;
      bad += a != b || (a && std::memcmp(&walk, &grid, sizeof walk) != 0);
    }
    EXPECT_EQ(bad, 0) << sc.small << " of " << keys.size();
    EXPECT_GT(hits, int(keys.size() / 10)) << sc.small;
  }
}

// ---- texture mode ----

TEST(TextureCache, NearerSurfacePointOfAFoldedLayoutAndNothingBehind) {
  MeshScene s;
  // Two triangles with the same texture layout at depths 2 and 5, and one only
  // behind the camera with a layout of its own.
  const std::vector<Vector> v = {Vector(-1, -1, -5), Vector(1, -1, -5), Vector(-1, 1, -5),
                                 Vector(-1, -1, -2), Vector(1, -1, -2), Vector(-1, 1, -2),
                                 Vector(-1, -1, 3),  Vector(1, -1, 3),  Vector(-1, 1, 3)};
  const std::vector<MeshFace> f = {MeshFace{7, {0, 1, 2}}, MeshFace{7, {3, 4, 5}}, MeshFace{7, {6, 7, 8}}};
  const int32_t m = s.AddMesh(v, f);
  SetInts(s, m, 1, 1, 0);
  const double uv[9][2] = {{0, 0}, {0.5, 0}, {0, 0.5}, {0, 0}, {0.5, 0}, {0, 0.5}, {-0.9, -0.9}, {-0.5, -0.9}, {-0.9, -0.5}};
  s.Fill([&] {
    for (int i = 0; i < 9; ++i) zv::SetMeshTexCo(s.doc, m, i, Point(uv[i][0], uv[i][1]));
  });
  LinearViewShiftCache cache(&s.doc, 0, Transform(), 0.0, 1.0);
  ASSERT_EQ(cache.textureMode, 1);
  cache.Build(Rows({m}));
  // Folded: (u, v) = (0.125, 0.25) is at barycentrics (0.25, 0.25, 0.5).
  Vector hit;
  int32_t row = -2;
  ASSERT_EQ(cache.Lookup(Vector(0.125, 0.25, 123), hit, &row), 1);
  const Vector want = v[3] * 0.25 + v[4] * 0.25 + v[5] * 0.5;
  EXPECT_NEAR((hit - want).Length(), 0, 1e-12);
  EXPECT_EQ(row, m);
  // Only behind the camera: a miss, and the row is left alone.
  row = 77;
  EXPECT_EQ(cache.LookupTexture(Vector(-0.8, -0.8, 0), hit, &row), 0);
  EXPECT_EQ(row, 77);
  EXPECT_EQ(cache.LookupTexture(Vector(0.45, 0.45, 0), hit, &row), 0);  // outside every face
}

// ---- the cube of faces ----

TEST(CubeCache, FacesForDirectionsAndTheFaceWindow) {
  MeshScene s;
  VRViewShiftCache cube(&s.doc, 0, Transform());
  struct Case {
    Vector d;
    int face;
  };
  for (const Case& c : {Case{Vector(0, 0, -1), 0}, Case{Vector(1, 0, 0), 3}, Case{Vector(0, 1, 0), 4},
                        Case{Vector(1, 0, -1), 0}, Case{Vector(-1, 0, 0), 1}, Case{Vector(0, 0, 1), 2},
                        Case{Vector(0, -1, 0), 5}})
    EXPECT_EQ(cube.FaceOf(c.d), c.face) << c.d.x << " " << c.d.y << " " << c.d.z;
  cube.Build(Tab<int32_t>());
  const double c = std::tan(46.41 * std::numbers::pi / 180);
  for (const LinearViewShiftCache* f : cube.faces) {
    EXPECT_NEAR(f->window.x1, c, 1e-12);
    EXPECT_NEAR(f->window.y1, c, 1e-12);
    EXPECT_NEAR(f->window.x0, -c, 1e-12);
  }
  EXPECT_NEAR(c, 1.0505, 5e-5);
}

TEST(CubeCache, ARoomIsHitInEveryDirectionAlongTheDirection) {
  MeshScene s;
  const int32_t room = Room(s, 4);
  const int32_t hidden = Room(s, 2);
  SetInts(s, room, 1, 1, 0);
  SetInts(s, hidden, 0, 1, 0);
  const Transform camera = MakeXf(Vector(0.2, -0.1, 0.4), Vector(0.3, 0.2, -0.1));
  Place(s, room, camera);
  Place(s, hidden, camera);
  VRViewShiftCache cube(&s.doc, 0, camera);
  cube.Build(Rows({room, hidden}));
  std::mt19937_64 rng(7);
  std::normal_distribution<double> g;
  for (int i = 0; i < 5000; ++i) {
    const Vector d = Vector(g(rng), g(rng), g(rng)).Normalized();
    Vector hit;
    int32_t row = -2;
    ASSERT_EQ(cube.Lookup(d, hit, &row), 1) << i;
    EXPECT_EQ(row, room);
    // On the box of half size 4 around the camera: its largest coordinate is 4.
    const double far = std::max({std::fabs(hit.x), std::fabs(hit.y), std::fabs(hit.z)});
    EXPECT_NEAR(far, 4, 1e-9) << i;
    EXPECT_NEAR((hit - d * hit.Length()).Length(), 0, 1e-9) << i;
  }
}

// ---- workers ----

using FaceKey = std::tuple<int32_t, double, double, double, double, double, double, double, double, double>;

std::vector<FaceKey> FaceSet(const LinearViewShiftCache& c) {
  std::vector<FaceKey> out;
  for (int32_t k = 0; k < c.faces.Count(); ++k) {
    const MeshFace& f = c.faces[k];
    const Vector& a = c.vertices[f.v[0]];
    const Vector& b = c.vertices[f.v[1]];
    const Vector& d = c.vertices[f.v[2]];
    out.emplace_back(c.meshRows[k], a.x, a.y, a.z, b.x, b.y, b.z, d.x, d.y, d.z);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Workers, SameFacesAndLookupsForAnyWorkerCount) {
  MeshScene s;
  std::mt19937_64 rng(11);
  std::vector<int32_t> rows = {Soup(s, rng, 3000, Vector(0, 0, -3), 4, 0.5), Soup(s, rng, 2000, Vector(0, 0, 0), 4, 0.7)};
  for (int32_t m : rows) SetInts(s, m, 1, 1, 0);
  const Transform camera = MakeXf(Vector(0.1, 0.2, 0.3), Vector(0, 0, 0));
  std::vector<Vector> rays;
  std::uniform_real_distribution<double> u(-0.7, 0.7);
  for (int i = 0; i < 5000; ++i) rays.push_back(KeyRay(u(rng), u(rng)));

  std::vector<FaceKey> firstSet;
  std::vector<std::pair<Vector, int32_t>> firstHits;
  for (int workers : {0, 1, 4, 16}) {
    std::unique_ptr<ParallelTaskPool> pool;
    if (workers > 0) pool = std::make_unique<ParallelTaskPool>(workers);
    LinearViewShiftCache cache(&s.doc, 0, camera, 1.3, 1.0, pool.get());
    cache.Build(Rows(rows));
    EXPECT_GT(cache.clipCount, 0);
    const std::vector<FaceKey> set = FaceSet(cache);
    std::vector<std::pair<Vector, int32_t>> hits;
    for (const Vector& d : rays) {
      Vector h;
      int32_t r = -2;
      if (!cache.Lookup(d, h, &r)) h = Vector(-1, -1, -1);
      hits.emplace_back(h, r);
    }
    if (workers == 0) {
      firstSet = set;
      firstHits = hits;
      continue;
    }
    EXPECT_EQ(set, firstSet) << workers;
    ASSERT_EQ(hits.size(), firstHits.size());
    for (size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].second, firstHits[i].second) << workers << " " << i;
      EXPECT_EQ(hits[i].first, firstHits[i].first) << workers << " " << i;
    }
  }
}

// Lookups from many threads at once answer as one thread does.
TEST(Workers, ConcurrentLookups) {
  MeshScene s;
  std::mt19937_64 rng(5);
  const int32_t m = Soup(s, rng, 2000, Vector(0, 0, -3), 3, 0.5);
  SetInts(s, m, 1, 1, 0);
  LinearViewShiftCache cache(&s.doc, 0, Transform(), 1.3, 1.0);
  cache.Build(Rows({m}));
  std::vector<Vector> rays;
  std::uniform_real_distribution<double> u(-0.7, 0.7);
  for (int i = 0; i < 20000; ++i) rays.push_back(KeyRay(u(rng), u(rng)));
  std::vector<double> serial(rays.size()), parallel(rays.size());
  for (size_t i = 0; i < rays.size(); ++i) {
    Vector h;
    serial[i] = cache.Lookup(rays[i], h, nullptr) ? h.z : 1;
  }
  struct Task final : ParallelTask {
    void Run(int first, int count, int) override {
      for (int i = first; i < first + count; ++i) {
        Vector h;
        (*out)[i] = cache->Lookup((*rays)[i], h, nullptr) ? h.z : 1;
      }
    }
    const LinearViewShiftCache* cache;
    const std::vector<Vector>* rays;
    std::vector<double>* out;
  } task;
  task.cache = &cache, task.rays = &rays, task.out = &parallel;
  ParallelTaskPool pool(8);
  pool.Run(task, 0, int(rays.size()), 100);
  EXPECT_EQ(serial, parallel);
}

}  // namespace
