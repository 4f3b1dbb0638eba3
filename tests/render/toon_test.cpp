// Cartoon outlines against a serial finder written from the rules (contour,
// open border, crease below a normal dot of 0.25, both ends in front), as
// sets of unique-position pairs, for an icosphere, a cube with split corners,
// an open grid and a torus seen from many cameras, on 1, 4 and 16 workers.
#include "render/toon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "mesh/testkit.h"

namespace {

using meshtest::MakeXf;
// A segment as the pair of its ends' positions, each a vertex of the mesh
// by position (the nearest to the camera-space end), ordered.
using Seg = std::pair<int32_t, int32_t>;

// Camera-space positions of the serial finder's last run, one a position.
std::vector<FVector> gKnown;

int32_t Known(const FVector& p) {
  int32_t best = -1;
  double bd = 1e30;
  for (size_t i = 0; i < gKnown.size(); ++i) {
    const double d = std::fabs(gKnown[i].x - p.x) + std::fabs(gKnown[i].y - p.y) + std::fabs(gKnown[i].z - p.z);
    if (d < bd) bd = d, best = int32_t(i);
  }
  return bd < 1e-4 ? best : -1;
}

std::set<Seg> AsSet(const Tab<FVector>& pts, const Tab<int32_t>& segs) {
  std::set<Seg> out;
  for (int32_t i = 0; i + 1 < segs.Count(); i += 2) {
    int32_t a = Known(pts[segs[i]]), b = Known(pts[segs[i + 1]]);
    if (b < a) std::swap(a, b);
    out.insert({a, b});
  }
  return out;
}

// The serial finder: faces by position, edges from a map, the rules applied.
std::set<Seg> BruteForce(const std::vector<Vector>& v, const std::vector<MeshFace>& f, const Transform& meshToCam,
                         bool inverted, bool backFaces, size_t* listed = nullptr) {
  std::vector<FVector> c(v.size());
  // The mesh cache holds single-precision positions.
  for (size_t i = 0; i < v.size(); ++i) c[i] = FVector(FVector(v[i]).ToVector() * meshToCam);
  struct Rec {
    float n[3], w;
  };
  std::vector<Rec> rec(f.size());
  const float s = inverted ? -1.0f : 1.0f;
  for (size_t i = 0; i < f.size(); ++i) {
    const FVector &a = c[f[i].v[0]], &b = c[f[i].v[1]], &d = c[f[i].v[2]];
    float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, t[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
    float n[3] = {u[1] * t[2] - u[2] * t[1], u[2] * t[0] - u[0] * t[2], u[0] * t[1] - u[1] * t[0]};
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& x : n) x = (l != 0 ? x / l : x) * s;
    float m[3] = {(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3, (a.z + b.z + d.z) / 3};
    const float ml = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (ml != 0)
      for (float& x : m) x /= ml;
    rec[i] = {{n[0], n[1], n[2]}, m[0] * n[0] + m[1] * n[1] + m[2] * n[2]};
  }
  // Vertices that share a position are one.
  std::map<std::array<double, 3>, int32_t> pos;
  std::vector<int32_t> uid(v.size());
  for (size_t i = 0; i < v.size(); ++i) uid[i] = pos.emplace(std::array<double, 3>{v[i].x, v[i].y, v[i].z}, int32_t(pos.size())).first->second;
  gKnown.assign(pos.size(), FVector());
  for (size_t i = 0; i < v.size(); ++i) gKnown[size_t(uid[i])] = c[i];
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> edges;
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> ends;
  for (size_t i = 0; i < f.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      int32_t p = f[i].v[k], q = f[i].v[(k + 1) % 3];
      std::pair<int32_t, int32_t> e{uid[p], uid[q]};
      if (e.first > e.second) std::swap(e.first, e.second), std::swap(p, q);
      edges[e].push_back(int32_t(i));
      ends[e] = {p, q};
    }
  std::set<Seg> out;
  size_t n = 0;
  for (const auto& [e, faces] : edges) {
    const auto [p, q] = ends[e];
    if (!(c[p].z < 0) || !(c[q].z < 0)) continue;
    const Rec& F = rec[faces[0]];
    bool take;
    if (faces.size() == 1) {
      take = backFaces || F.w <= 0;
    } else {
      const Rec& G = rec[faces[1]];
      const float dot = F.n[0] * G.n[0] + F.n[1] * G.n[1] + F.n[2] * G.n[2];
      take = (F.w <= 0 && G.w >= 0) || (F.w >= 0 && G.w <= 0) || (dot < 0.25f && (backFaces || F.w <= 0));
    }
    if (!take) continue;
    ++n;
    out.insert({e.first, e.second});
  }
  if (listed) *listed = n;
  return out;
}

void Icosphere(int levels, std::vector<Vector>& v, std::vector<MeshFace>& f) {
  const double t = (1 + std::sqrt(5.0)) / 2;
  v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
       {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (Vector& p : v) p = p * (1.0 / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  const int F[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                        {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  f.clear();
  for (const auto& x : F) f.push_back(MeshFace{7, {x[0], x[1], x[2]}});
  for (int l = 0; l < levels; ++l) {
    std::map<std::pair<int, int>, int> mid;
    auto m = [&](int a, int b) {
      const auto k = std::minmax(a, b);
      auto it = mid.find(k);
      if (it != mid.end()) return it->second;
      Vector p = (v[a] + v[b]) * 0.5;
      p = p * (1.0 / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
      v.push_back(p);
      return mid[k] = int(v.size()) - 1;
    };
    std::vector<MeshFace> g;
    for (const MeshFace& x : f) {
      const int a = m(x.v[0], x.v[1]), b = m(x.v[1], x.v[2]), c = m(x.v[2], x.v[0]);
      g.push_back({7, {x.v[0], a, c}});
      g.push_back({7, {x.v[1], b, a}});
      g.push_back({7, {x.v[2], c, b}});
      g.push_back({7, {a, b, c}});
    }
    f = g;
  }
}

// Six faces of four corners each (corners repeated per face), two triangles a face.
void SplitCube(std::vector<Vector>& v, std::vector<MeshFace>& f) {
  std::vector<Vector> c;
  std::vector<MeshFace> g;
  meshtest::Box(c, g);
  v.clear();
  f.clear();
  for (size_t i = 0; i < g.size(); i += 2) {
    const int q[4] = {g[i].v[0], g[i].v[1], g[i].v[2], g[i + 1].v[2]};
    const int32_t b = int32_t(v.size());
    for (int k : q) v.push_back(c[k]);
    f.push_back({3, {b, b + 1, b + 2}});
    f.push_back({6, {b, b + 2, b + 3}});
  }
}

void Grid(int n, std::vector<Vector>& v, std::vector<MeshFace>& f) {
  v.clear();
  f.clear();
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) v.emplace_back(j - n / 2.0, i - n / 2.0, 0);
  auto at = [&](int i, int j) { return i * (n + 1) + j; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      f.push_back({7, {at(i, j), at(i, j + 1), at(i + 1, j + 1)}});
      f.push_back({7, {at(i, j), at(i + 1, j + 1), at(i + 1, j)}});
    }
}

void Torus(int rings, int segs, std::vector<Vector>& v, std::vector<MeshFace>& f) {
  v.clear();
  f.clear();
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segs; ++j) {
      const double a = 2 * pi * i / rings, b = 2 * pi * j / segs;
      v.emplace_back((2 + 0.6 * std::cos(b)) * std::cos(a), (2 + 0.6 * std::cos(b)) * std::sin(a), 0.6 * std::sin(b));
    }
  auto at = [&](int i, int j) { return (i % rings) * segs + (j % segs); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segs; ++j) {
      f.push_back({3, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
      f.push_back({6, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
    }
}

// A world-to-camera transform of a camera at eye looking at the origin.
Transform LookAt(const Vector& eye, const Vector& upHint) {
  auto unit = [](Vector a) { return a * (1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)); };
  auto cross = [](const Vector& a, const Vector& b) {
    return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  };
  const Vector z = unit(eye);  // the camera looks along -z
  const Vector x = unit(cross(upHint, z));
  const Vector y = cross(z, x);
  Transform camToWorld;
  camToWorld.SetRow(0, x);
  camToWorld.SetRow(1, y);
  camToWorld.SetRow(2, z);
  camToWorld.SetRow(3, eye);
  return Transform::Inverse(camToWorld);
}

struct ToonScene : meshtest::MeshScene {
  int32_t Add(const std::vector<Vector>& v, const std::vector<MeshFace>& f, bool backFaces = false) {
    const int32_t m = AddMesh(v, f);
    Fill([&] { doc.SetInt(backFaces ? 1 : 0, A_MESH, m, MESH_BACKF); });
    return m;
  }
  // The serial finder on the mesh as stored: its vertices and world transform.
  std::set<Seg> Serial(int32_t m, const std::vector<MeshFace>& f, const Transform& w2c, bool inv, bool back,
                       size_t* listed = nullptr) {
    std::vector<Vector> v(size_t(zv::NMeshVtx(doc, m)));
    for (size_t i = 0; i < v.size(); ++i) v[i] = zv::GetMeshVtx(doc, m, int32_t(i));
    return BruteForce(v, f, zv::GetMeshWTrans(doc, m, 0) * w2c, inv, back, listed);
  }
  std::set<Seg> Build(int32_t m, const Transform& w2c, ParallelTaskPool* pool, size_t* count = nullptr) {
    Tab<FVector> pts;
    Tab<int32_t> segs;
    EXPECT_TRUE(BuildToonSegments(doc, w2c, &m, 0, pts, segs, pool));
    if (count) *count = size_t(segs.Count() / 2);
    return AsSet(pts, segs);
  }
};

std::vector<Transform> Views(uint32_t seed, int n, double dist) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  std::vector<Transform> out;
  for (int i = 0; i < n; ++i) {
    Vector e(g(rng), g(rng), g(rng));
    const double l = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    e = e * (dist / l);
    out.push_back(LookAt(e, std::fabs(e.z) < 0.9 * dist ? Vector(0, 0, 1) : Vector(1, 0, 0)));
  }
  return out;
}

TEST(Toon, EqualsTheSerialFinderForEveryShapeAndView) {
  ToonScene s;
  struct Shape {
    const char* name;
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    double dist;
  };
  std::vector<Shape> shapes(4);
  shapes[0].name = "icosphere";
  Icosphere(3, shapes[0].v, shapes[0].f);
  shapes[0].dist = 4;
  shapes[1].name = "cube";
  SplitCube(shapes[1].v, shapes[1].f);
  shapes[1].dist = 6;
  shapes[2].name = "torus";
  Torus(48, 24, shapes[2].v, shapes[2].f);
  shapes[2].dist = 9;
  shapes[3].name = "open grid";
  Grid(12, shapes[3].v, shapes[3].f);
  shapes[3].dist = 15;
  ParallelTaskPool p4(4), p16(16);
  for (const Shape& sh : shapes)
    for (bool back : {false, true}) {
      const int32_t m = s.Add(sh.v, sh.f, back);
      int k = 0;
      for (const Transform& w2c : Views(17 + k, 24, sh.dist)) {
        ++k;
        size_t listed = 0, built = 0;
        const std::set<Seg> want = s.Serial(m, sh.f, w2c, false, back, &listed);
        if (sh.name[0] != 'o') EXPECT_FALSE(want.empty()) << sh.name;
        const std::set<Seg> got = s.Build(m, w2c, nullptr, &built);
        if (got != want) {
          std::vector<Seg> d1, d2;
          std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(d1));
          std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(d2));
          ADD_FAILURE() << sh.name << " view " << k << " back " << back << " extra " << d1.size() << " missing " << d2.size() << " of " << want.size();
        }
        // Every qualifying edge once.
        EXPECT_EQ(built, listed) << sh.name << " view " << k;
        EXPECT_EQ(s.Build(m, w2c, &p4), want) << sh.name << " view " << k;
        EXPECT_EQ(s.Build(m, w2c, &p16), want) << sh.name << " view " << k;
      }
    }
}

// Starts the k-th thread 3k ms late.
class LateThreads final : public ThreadFactory {
 public:
  std::unique_ptr<ThreadHandle> Create(void (*entry)(void*), void* arg) override {
    auto* job = new Job{entry, arg, 3 * made_.fetch_add(1)};
    return CurrentThreadFactory().Create(&Start, job);
  }

 private:
  struct Job {
    void (*entry)(void*);
    void* arg;
    int ms;
  };
  static void Start(void* p) {
    const Job j = *static_cast<Job*>(p);
    delete static_cast<Job*>(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(j.ms));
    j.entry(j.arg);
  }
  std::atomic<int> made_{0};
};

TEST(Toon, WorkersComingLateOrCallsFromAWorkerGiveTheSameSet) {
  // The passes run as one job whose workers take what is left when they come:
  // a fresh pool whose workers start one by one over 45 ms gives the first
  // calls only some of them.
  ToonScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Torus(96, 48, v, f);
  const int32_t m = s.Add(v, f);
  const std::vector<Transform> views = Views(29, 8, 9);
  LateThreads late;
  ParallelTaskPool pool(16, &late);
  // (The serial finder's positions name the segments' ends: run it first each time.)
  for (size_t k = 0; k < views.size(); ++k) {
    const std::set<Seg> want = s.Serial(m, f, views[k], false, false);
    EXPECT_EQ(s.Build(m, views[k], &pool), want) << "view " << k;
  }
  // Called from a chunk of the same pool, the passes run on that worker alone.
  struct Nested final : ParallelTask {
    ToonScene* scene;
    int32_t mesh;
    const std::vector<MeshFace>* faces;
    const std::vector<Transform>* views;
    ParallelTaskPool* pool;
    std::vector<std::pair<std::set<Seg>, std::set<Seg>>> sets;  // wanted, built
    void Run(int, int, int) override {
      for (const Transform& w2c : *views) {
        std::set<Seg> want = scene->Serial(mesh, *faces, w2c, false, false);
        sets.emplace_back(std::move(want), scene->Build(mesh, w2c, pool));
      }
    }
  } nested;
  nested.scene = &s, nested.mesh = m, nested.faces = &f, nested.views = &views, nested.pool = &pool;
  pool.Run(nested, 0, 1, 1);
  ASSERT_EQ(nested.sets.size(), views.size());
  for (size_t k = 0; k < views.size(); ++k) {
    EXPECT_FALSE(nested.sets[k].first.empty());
    EXPECT_EQ(nested.sets[k].second, nested.sets[k].first) << "view " << k;
  }
}

TEST(Toon, ClosedSmoothMeshGivesItsContourAndACubeItsCreases) {
  ToonScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Icosphere(3, v, f);
  const int32_t sphere = s.Add(v, f);
  const Transform w2c = LookAt(Vector(0, 0, 5), Vector(0, 1, 0));
  Tab<FVector> pts;
  Tab<int32_t> segs;
  ASSERT_TRUE(BuildToonSegments(s.doc, w2c, &sphere, 0, pts, segs));
  ASSERT_GT(segs.Count(), 0);
  // Contour edges lie where the view ray grazes the sphere: each has a face
  // on either side of w = 0, so it sits near the silhouette circle of the
  // sphere seen from 5 units (radius sqrt(1 - 1/25) at depth 1/5 before it).
  for (int32_t i = 0; i < segs.Count(); ++i) {
    const FVector& p = pts[segs[i]];
    const double lat = std::atan2(std::sqrt(p.x * p.x + p.y * p.y), p.z + 5.0);  // 0 facing the camera
    EXPECT_NEAR(lat, std::acos(1.0 / 5.0), 0.12);
  }
  // A cube seen from a corner direction: three faces in view, so three
  // creases (the visible edges from the near corner) and six contour edges.
  SplitCube(v, f);
  const int32_t cube = s.Add(v, f);
  const Transform diag = LookAt(Vector(4, 5, 6), Vector(0, 0, 1));
  ASSERT_TRUE(BuildToonSegments(s.doc, diag, &cube, 0, pts, segs));
  EXPECT_EQ(segs.Count(), 2 * 9);
}

TEST(Toon, OpenGridFacingTheCameraGivesItsBorderOnly) {
  ToonScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Grid(10, v, f);
  const int32_t m = s.Add(v, f);
  Tab<FVector> pts;
  Tab<int32_t> segs;
  // Facing: the grid's normal (+z) points at the camera on +z.
  ASSERT_TRUE(BuildToonSegments(s.doc, LookAt(Vector(0.3, 0.2, 20), Vector(0, 1, 0)), &m, 0, pts, segs));
  EXPECT_EQ(segs.Count(), 2 * 40);
  // Seen from behind the border turns away: drawn only with back faces shown.
  ASSERT_TRUE(BuildToonSegments(s.doc, LookAt(Vector(0.3, 0.2, -20), Vector(0, 1, 0)), &m, 0, pts, segs));
  EXPECT_EQ(segs.Count(), 0);
  s.Fill([&] { s.doc.SetInt(1, A_MESH, m, MESH_BACKF); });
  ASSERT_TRUE(BuildToonSegments(s.doc, LookAt(Vector(0.3, 0.2, -20), Vector(0, 1, 0)), &m, 0, pts, segs));
  EXPECT_EQ(segs.Count(), 2 * 40);
  // Inverted normals turn the grid away from the camera in front of it.
  s.Fill([&] {
    s.doc.SetInt(0, A_MESH, m, MESH_BACKF);
    s.doc.SetInt(1, A_MESH, m, MESH_NORI);
  });
  ASSERT_TRUE(BuildToonSegments(s.doc, LookAt(Vector(0.3, 0.2, 20), Vector(0, 1, 0)), &m, 0, pts, segs));
  EXPECT_EQ(segs.Count(), 0);
}

TEST(Toon, EdgesWithAnEndBehindTheCameraNever) {
  ToonScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Grid(10, v, f);
  const int32_t m = s.Add(v, f, true);
  // The camera sits in the grid's plane's middle, tilted: half the grid is behind.
  const Transform w2c = LookAt(Vector(0.25, -0.4, 0.5), Vector(0, 1, 0));
  Tab<FVector> pts;
  Tab<int32_t> segs;
  ASSERT_TRUE(BuildToonSegments(s.doc, w2c, &m, 0, pts, segs));
  size_t listed = 0;
  EXPECT_EQ(AsSet(pts, segs), s.Serial(m, f, w2c, false, true, &listed));
  int32_t behind = 0;
  for (int32_t i = 0; i < int32_t(v.size()); ++i) behind += (v[i] * w2c).z >= 0;
  ASSERT_GT(behind, 10);
  for (int32_t i = 0; i < segs.Count(); ++i) EXPECT_LT(pts[segs[i]].z, 0.0f);
}

TEST(Toon, CreaseRuleAtADotOfExactlyAQuarter) {
  // Both faces turned towards the camera, back faces hidden.
  const ToonFaceNormal a{0, 0, 1, -0.5f};
  const struct {
    float y, z;
    bool crease;
  } rows[] = {{0.9682458f, 0.25f, false}, {0.9682458f, 0.2499999f, true}, {0.5f, 0.8660254f, false}, {1, 0, true}};
  for (const auto& r : rows) {
    const ToonFaceNormal b{0, r.y, r.z, -0.2f};
    EXPECT_EQ(ToonEdgeQualifies(0, 1, &a, &b, false), r.crease) << r.z;
    // Both turned away: a crease only with back faces drawn.
    const ToonFaceNormal a2{0, 0, 1, 0.5f}, b2{0, r.y, r.z, 0.2f};
    EXPECT_FALSE(ToonEdgeQualifies(0, 1, &a2, &b2, false));
    EXPECT_EQ(ToonEdgeQualifies(0, 1, &a2, &b2, true), r.crease);
  }
  // Opposite facing is the contour whatever the normals; w = 0 counts as either side.
  const ToonFaceNormal t{0, 0, 1, -0.1f}, u{0, 0, 1, 0.1f}, z{0, 0, 1, 0};
  EXPECT_TRUE(ToonEdgeQualifies(0, 1, &t, &u, false));
  EXPECT_TRUE(ToonEdgeQualifies(0, 1, &z, &z, false));
  // A border: drawn when its face turns to the camera or back faces are drawn.
  EXPECT_TRUE(ToonEdgeQualifies(0, -1, &t, nullptr, false));
  EXPECT_FALSE(ToonEdgeQualifies(0, -1, &u, nullptr, false));
  EXPECT_TRUE(ToonEdgeQualifies(0, -1, &u, nullptr, true));
}

// The edge pass decides from the faces' records and reads the normals only
// for a crease test the records leave open: the same answer as the rule, for
// facing values on either side, at 0 and -0, NaN, and normals around the
// crease dot.
TEST(Toon, RecordsDecideAsTheRule) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float ws[] = {-0.5f, -0.0f, 0.0f, 0.3f, nan};
  const float ys[] = {0.9682458f, 0.9682458f, 1, 0};
  const float zs[] = {0.25f, 0.2499999f, 0, 1};
  auto rec = [](const ToonFaceNormal& n) { return ToonRecord(n.x, n.y, n.z); };
  int32_t cases = 0;
  for (float wF : ws)
    for (float wG : ws)
      for (int k = 0; k < 4; ++k)
        for (bool back : {false, true}) {
          const ToonFaceNormal a{0, 0, 1, wF}, b{0, ys[k], zs[k], wG};
          for (int32_t G : {1, -1}) {
            const ToonFaceNormal* nG = G < 0 ? nullptr : &b;
            const ToonFaceRecord rF = rec(a), rG = rec(b);
            auto dot = [&] { return a.x * b.x + a.y * b.y + a.z * b.z; };
            EXPECT_EQ(ToonEdgeQualifiesRecord(0, G, ToonFacing(a), G < 0 ? 0 : ToonFacing(b), &rF,
                                              G < 0 ? nullptr : &rG, dot, back),
                      ToonEdgeQualifies(0, G, &a, nG, back))
                << wF << " " << wG << " " << zs[k] << " " << back << " " << G;
            ++cases;
          }
        }
  EXPECT_EQ(cases, 5 * 5 * 4 * 2 * 2);
  EXPECT_EQ(ToonFacing(ToonFaceNormal{nan, nan, nan, nan}), 0);
  EXPECT_EQ(ToonFacing(ToonFaceNormal{0, 0, 1, 0}), kToonUsable | kToonLe0 | kToonGe0);
}

// The rounded normals settle the crease test only where the normals' own dot
// is surely on that side of 0.25: unit normals at angles whose cosine sweeps
// 0.2 .. 0.3 finely and -1 .. 1 coarsely, in random directions; zero normals,
// normals with a NaN or infinite component, and ones longer than 1.
TEST(Toon, RoundedNormalsDecideTheCreaseAsTheNormals) {
  std::mt19937 rng(122);
  std::normal_distribution<float> g(0, 1);
  auto unit = [&] {
    float x = g(rng), y = g(rng), z = g(rng);
    const float l = std::sqrt(x * x + y * y + z * z);
    return std::array<float, 3>{x / l, y / l, z / l};
  };
  auto check = [](const std::array<float, 3>& n, const std::array<float, 3>& m) {
    // Both turned towards the camera: the crease rule alone decides.
    const ToonFaceNormal a{n[0], n[1], n[2], -0.5f}, b{m[0], m[1], m[2], -0.5f};
    const ToonFaceRecord ra = ToonRecord(a.x, a.y, a.z), rb = ToonRecord(b.x, b.y, b.z);
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z;
    const bool want = dot < 0.25f;
    auto exact = [&] { return dot; };
    EXPECT_EQ(ToonEdgeQualifiesRecord(0, 1, ToonFacing(a), ToonFacing(b), &ra, &rb, exact, false), want) << dot;
    EXPECT_EQ(ToonEdgeQualifies(0, 1, &a, &b, false), want) << dot;
  };
  int32_t near = 0, settled = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::array<float, 3> n = unit();
    // A unit vector at right angles to n, then m at cosine c from n.
    std::array<float, 3> r = unit();
    const float d = n[0] * r[0] + n[1] * r[1] + n[2] * r[2];
    std::array<float, 3> p{r[0] - d * n[0], r[1] - d * n[1], r[2] - d * n[2]};
    const float pl = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (pl < 1e-3f) continue;
    for (float& e : p) e /= pl;
    const float c = i % 2 ? 0.2f + 0.1f * float(i) / 20000 : -1 + 2 * float(i) / 20000;
    const float s = std::sqrt(std::max(0.0f, 1 - c * c));
    const std::array<float, 3> m{c * n[0] + s * p[0], c * n[1] + s * p[1], c * n[2] + s * p[2]};
    check(n, m);
    const float dot = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
    near += std::fabs(dot - 0.25f) < 0.005f;
    settled += std::fabs(dot - 0.25f) > 0.05f;
  }
  EXPECT_GT(near, 500);
  EXPECT_GT(settled, 5000);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::array<float, 3> odd[] = {{0, 0, 0}, {nan, 0, 1}, {0, nan, 1}, {0, 0, inf}, {0, 0, -inf},
                                       {2, 0, 0}, {0, 0, 1.01f}, {0.7f, 0.7f, 0.7f}, {1, 0, 0}, {0, 0, 1}};
  for (const auto& n : odd)
    for (const auto& m : odd) check(n, m);
  // A record whose normal cannot be rounded leaves the test to the normals.
  EXPECT_EQ(ToonRecord(nan, 0, 0).exact, 1);
  EXPECT_EQ(ToonRecord(2, 0, 0).exact, 1);
  EXPECT_EQ(ToonRecord(1, 0, 0).exact, 0);
  // Rounding to steps of 1/127.
  const struct {
    float x, y, z;
    int q[3];
  } steps[] = {{1, 0, 0, {127, 0, 0}}, {0, -1, 0, {0, -127, 0}}, {0.6f, -0.8f, 0, {76, -102, 0}},
               {0, 0.6f / 127, -0.4f / 127, {0, 1, 0}}};
  for (const auto& t : steps) {
    const ToonFaceRecord r = ToonRecord(t.x, t.y, t.z);
    EXPECT_EQ(r.exact, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(int(r.q[k]), t.q[k]) << t.x << " " << t.y << " " << t.z;
  }
}

TEST(Toon, HingesFoldedNearTheCreaseDotAsTheSerialFinder) {
  // Pairs of faces folded about a shared edge so that their normals' dot
  // sweeps 0.22 .. 0.28 finely: the rounded normals leave these to the exact
  // normals, worked out again in the edge pass.
  ToonScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  const int n = 400;
  for (int k = 0; k < n; ++k) {
    const double x = (k % 20) * 2.0 - 20, y = (k / 20) * 3.0 - 30, c = 0.22 + 0.06 * k / (n - 1);
    const int32_t b = int32_t(v.size());
    v.emplace_back(x, y, 0);
    v.emplace_back(x + 1, y, 0);
    v.emplace_back(x + 0.5, y + 1, 0);                        // normal +z
    v.emplace_back(x + 0.5, y - c, std::sqrt(1 - c * c));  // normal at a dot of c from it
    f.push_back({7, {b, b + 1, b + 2}});
    f.push_back({7, {b + 1, b, b + 3}});
  }
  const int32_t m = s.Add(v, f);
  std::vector<Transform> views = {LookAt(Vector(0.5, -1.5, 80), Vector(0, 1, 0)),
                                  LookAt(Vector(-3, 2, 60), Vector(0, 1, 0))};
  for (const Transform& t : Views(11, 4, 90)) views.push_back(t);
  ParallelTaskPool p4(4);
  int k = 0;
  for (const Transform& w2c : views) {
    const std::set<Seg> want = s.Serial(m, f, w2c, false, false);
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &p4})
      EXPECT_EQ(s.Build(m, w2c, pool), want) << "view " << k;
    if (k == 0) {
      // From above every face turns to the camera: the 4 borders of each
      // hinge, and its fold for about half of them (a dot below 0.25).
      ASSERT_GT(want.size(), size_t(4 * n + 100));
      ASSERT_LT(want.size(), size_t(4 * n + n - 100));
    }
    ++k;
  }
}

TEST(Toon, DamagedFacesAndMissingMeshes) {
  ToonScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Grid(4, v, f);
  std::vector<MeshFace> bad = f;
  bad.push_back({7, {0, 999, 1}});
  bad.push_back({7, {-5, 1, 2}});
  const int32_t m = s.Add(v, bad);
  const Transform w2c = LookAt(Vector(0.3, 0.2, 20), Vector(0, 1, 0));
  Tab<FVector> pts;
  Tab<int32_t> segs;
  ASSERT_TRUE(BuildToonSegments(s.doc, w2c, &m, 0, pts, segs));
  EXPECT_EQ(AsSet(pts, segs), s.Serial(m, f, w2c, false, false));
  // Outputs are replaced, and emptied for a mesh that is not there.
  const int32_t none = 7;
  EXPECT_FALSE(BuildToonSegments(s.doc, w2c, &none, 0, pts, segs));
  EXPECT_EQ(pts.Count(), 0);
  EXPECT_EQ(segs.Count(), 0);
  EXPECT_FALSE(BuildToonSegments(s.doc, w2c, nullptr, 0, pts, segs));
}

TEST(Toon, StagingFlushesEverySegmentOnce) {
  // More qualifying edges than one worker's staging area holds.
  ToonScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  // Many separate triangles: every edge is a border.
  for (int i = 0; i < 3000; ++i) {
    const int32_t b = int32_t(v.size());
    v.emplace_back(i, 0, 0);
    v.emplace_back(i + 0.5, 0, 0);
    v.emplace_back(i, 0.5, 0);
    f.push_back({7, {b, b + 1, b + 2}});
  }
  const int32_t m = s.Add(v, f);
  const Transform w2c = LookAt(Vector(1500, 0, 4000), Vector(0, 1, 0));
  ParallelTaskPool p1(1), p4(4), p16(16);
  std::set<Seg> first;
  for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &p1, &p4, &p16}) {
    Tab<FVector> pts;
    Tab<int32_t> segs;
    ASSERT_TRUE(BuildToonSegments(s.doc, w2c, &m, 0, pts, segs, pool));
    EXPECT_EQ(segs.Count(), 2 * 9000);
    std::set<Seg> pairs;
    for (int32_t i = 0; i < segs.Count(); i += 2) pairs.insert(std::minmax(segs[i], segs[i + 1]));
    EXPECT_EQ(pairs.size(), 9000u);
    // Every worker count gives the same pairs.
    if (first.empty()) first = pairs;
    EXPECT_EQ(pairs, first) << (pool ? pool->Workers() : 0) << " workers";
  }
}

TEST(Toon, RecordsOfFacesTurnedAwayAreNotRead) {
  // Without back faces the face pass leaves the records of faces turned away
  // as an earlier call left them. A mesh collapsed to one point leaves zero
  // normals there, which would make a crease of every edge they were read for.
  ToonScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Torus(48, 24, v, f);
  const int32_t torus = s.Add(v, f);
  const std::vector<Vector> point(3, Vector(0.1, 0.2, 0.3));
  const std::vector<MeshFace> flat(f.size() + 100, MeshFace{7, {0, 1, 2}});
  const int32_t collapsed = s.Add(point, flat, true);
  ParallelTaskPool p4(4);
  int k = 0;
  for (const Transform& w2c : Views(5, 12, 9)) {
    ++k;
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &p4}) {
      Tab<FVector> pts;
      Tab<int32_t> segs;
      ASSERT_TRUE(BuildToonSegments(s.doc, w2c, &collapsed, 0, pts, segs, pool));
      EXPECT_EQ(segs.Count(), 0);
      const std::set<Seg> want = s.Serial(torus, f, w2c, false, false);
      EXPECT_EQ(s.Build(torus, w2c, pool), want) << "view " << k;
    }
  }
}

}  // namespace
