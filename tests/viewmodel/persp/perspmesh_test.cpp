// Meshes in the perspective view: the vertex projection against numpy's
// pinhole model (every vector form and worker count byte-identical), the
// mesh hit test against numpy's Moller-Trumbore ray-triangle test on the same
// camera, the hit rules (box slop, edges, vertex radii, back faces, the
// camera inside the box), the vertex marks the face workers share, meshes
// whose arrays cannot be had, the visibility buffer's depth rule and the
// drawing order.
#include "viewmodel/persp/perspmesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "render/meshvtx.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "viewmodel/persp/perspcam.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Ref(const char* what, const std::string& in, const std::string& out) {
  return std::string("/usr/bin/python3 '") + SourceDir() + "/tests/viewmodel/persp/perspmesh_ref.py' " + what + " '" + in +
         "' '" + out + "'";
}

void PutXform(std::FILE* f, const Transform& t) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) std::fprintf(f, "%.17g ", t.m[r][c]);
  std::fprintf(f, "\n");
}

struct Arrays {
  explicit Arrays(int32_t n)
      : cam(static_cast<float*>(PerspAlignedArray(n, 16))),
        proj(static_cast<float*>(PerspAlignedArray(n, 12))),
        bits(static_cast<uint8_t*>(PerspAlignedArray((n + 7) / 8, 1))),
        n(n) {
    std::memset(bits, 0, static_cast<size_t>((n + 7) / 8));
  }
  ~Arrays() { std::free(cam), std::free(proj), std::free(bits); }
  float* cam;
  float* proj;
  uint8_t* bits;
  int32_t n;
  bool Usable(int32_t i) const { return (bits[i >> 3] >> (i & 7)) & 1; }
};

// A camera placement turned off the axes.
Transform TiltedCamera() {
  Transform c;
  c.RotFromAnglesXYZ(Vector(0.3, -0.2, 0.1));
  c.SetRow(3, Vector(1.5, -2, 4));
  return c;
}

class PerspMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    v.width = 641, v.height = 481;
    v.viewXform = Transform();  // at the origin looking down -Z, Y up
    v.nearClip = 1;
    v.fov = 60 * kPi / 180;
  }
  int32_t Mesh(const std::vector<Vector>& pts, const std::vector<MeshFace>& faces, int32_t backf = 1) {
    const int32_t m = s.AddMesh(pts, faces);
    s.Fill([&] { s.doc.SetInt(backf, A_MESH, m, MESH_BACKF); });
    return m;
  }
  void Reset() { hitKind = 0, hitRow = 0, hitElem = 0, hitDepth = 1e10; }
  int32_t Hit(int32_t m, int32_t mode, bool vtx, int32_t x, int32_t y, bool* tested = nullptr) {
    Reset();
    PVHitMesh h(v);
    const int32_t r = h.Test(m, 0, mode, vtx, x, y, rec);
    if (tested) *tested = h.proj != nullptr;
    h.FreeBuffers();
    return r;
  }
  // A camera-space point at depth d through pixel (x, y).
  Vector Through(double x, double y, double d) const {
    const double f = 1 / std::tan(v.fov / 2), a = double(v.width) / v.height;
    const double ox = v.width / 2.0 - 0.5, oy = v.height / 2.0 - 0.5;
    return Vector((x - ox) / (v.width / 2.0) / f * d, -(y - oy) / (v.height / 2.0) / (a * f) * d, -d);
  }

  meshtest::MeshScene s;
  Perspect v{nullptr, &s.doc, PERSPECT_PARAM_BASE, nullptr};
  int32_t hitKind = 0, hitRow = 0, hitElem = 0;
  double hitDepth = 1e10;
  PVPickRecord rec{&hitKind, &hitRow, &hitElem, &hitDepth};
};

// Pixels, depths and usable bits of numpy's float32 pinhole within 1e-3 px for
// the batch edges, and the same bytes from every vector form and worker count.
TEST_F(PerspMeshTest, ProjectionMatchesNumpyInEveryFormAndWorkerCount) {
  v.viewXform = TiltedCamera();
  v.zoom = 1.3, v.panOffset = Point(0.1, -0.05);
  Transform meshXf;
  meshXf.RotFromAnglesXYZ(Vector(-0.4, 0.7, 0.2));
  meshXf.SetRow(3, Vector(0.5, 1, -3));
  Transform C, S;
  v.ViewToScreenXform(0, C, &S);
  const Transform toCam = meshXf * C;
  ParallelTaskPool pool4(4), pool16(16);
  for (int32_t n : {0, 1, 63, 64, 65, 1000000}) {
    std::mt19937 rng(n + 7);
    std::uniform_real_distribution<double> u(-12, 12);
    std::vector<float> pf(3 * static_cast<size_t>(n));
    for (float& x : pf) x = static_cast<float>(u(rng));
    TempDir dir;
    const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
    std::FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fprintf(f, "%d %d %.17g %.17g %.17g %.17g %.17g\n", v.width, v.height, v.fov, v.zoom, v.panOffset.x,
                 v.panOffset.y, v.nearClip);
    PutXform(f, v.viewXform);
    PutXform(f, meshXf);
    for (int32_t i = 0; i < n; ++i) std::fprintf(f, "%.9g %.9g %.9g\n", pf[3 * i], pf[3 * i + 1], pf[3 * i + 2]);
    std::fclose(f);
    ASSERT_EQ(std::system(Ref("proj", in, out).c_str()), 0);
    std::ifstream ref(out);
    std::vector<Arrays*> runs;
    int32_t usableCount = 0;
    for (int path = 0; path <= 2; ++path)
      for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &pool4, &pool16}) {
        auto* a = new Arrays(n);
        PerspVtxPath = path;
        ParallelPVPrepVertex t;
        t.posF = pf.data();
        t.vertexCount = n;
        t.Setup(toCam, S, v.nearClip, v.width, v.height, v.zoom, v.panOffset);
        t.cam = a->cam, t.proj = a->proj, t.usable = a->bits;
        const int32_t q = MeshPassQuantum(n, 4, pool ? pool->Workers() : 0, true);
        if (!pool) t.Run(0, n, 0);
        else if (n > 0) pool->Run(t, 0, n, q);
        runs.push_back(a);
      }
    PerspVtxPath = -1;
    for (int32_t i = 0; i < n; ++i) {
      double px, py, z;
      int ok;
      ASSERT_TRUE(ref >> px >> py >> z >> ok) << "vertex " << i;
      const Arrays& a = *runs[0];
      ASSERT_EQ(a.Usable(i), ok != 0) << "n " << n << " vertex " << i;
      usableCount += ok;
      if (!ok) continue;
      // Beyond the screen a float ulp of the matrix is worth more than 1e-3 px.
      ASSERT_NEAR(a.proj[3 * i], px, std::max(1e-3, 2e-7 * std::fabs(px))) << "n " << n << " vertex " << i;
      ASSERT_NEAR(a.proj[3 * i + 1], py, std::max(1e-3, 2e-7 * std::fabs(py))) << "n " << n << " vertex " << i;
      ASSERT_NEAR(a.proj[3 * i + 2], z, 1e-5 * std::fabs(z)) << "n " << n << " vertex " << i;
    }
    if (n >= 1000) EXPECT_GT(usableCount, n / 20) << "too few usable vertices to mean much";
    for (size_t r = 1; r < runs.size(); ++r) {
      EXPECT_EQ(std::memcmp(runs[0]->proj, runs[r]->proj, 12 * static_cast<size_t>(n)), 0) << "n " << n << " run " << r;
      EXPECT_EQ(std::memcmp(runs[0]->cam, runs[r]->cam, 16 * static_cast<size_t>(n)), 0) << "n " << n << " run " << r;
      EXPECT_EQ(std::memcmp(runs[0]->bits, runs[r]->bits, static_cast<size_t>((n + 7) / 8)), 0) << "n " << n;
    }
    for (Arrays* a : runs) delete a;
  }
}

// The near threshold, the pixel limit and double positions (with and without
// the double-precision transform) in every vector form.
TEST_F(PerspMeshTest, NearThresholdPixelLimitAndDoubles) {
  Transform C, S;
  v.ViewToScreenXform(0, C, &S);
  const double f = 1 / std::tan(v.fov / 2);
  const double xLimit = (30001 - 320) / (320.5 * f);  // pixel x 30001 at depth 1.5
  const std::vector<double> pd = {0, 0, -1,  0, 0, -1.0001, 0, 0, 0,   xLimit * 1.5, 0, -1.5,
                                  0, 0, 5,   1, 1, -3,      0, 0, -1e5};
  const bool want[] = {false, true, false, false, false, true, true};
  const int32_t n = 7;
  for (int32_t city : {0, 1})
    for (int path = 0; path <= 2; ++path) {
      Arrays a(n);
      PerspVtxPath = path;
      ParallelPVPrepVertex t;
      t.posD = pd.data();
      t.vertexCount = n;
      t.cityModels = city;
      t.Setup(C, S, v.nearClip, v.width, v.height, v.zoom, v.panOffset);
      t.cam = a.cam, t.proj = a.proj, t.usable = a.bits;
      t.Run(0, n, 0);
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(a.Usable(i), want[i]) << "vertex " << i << " city " << city;
      EXPECT_NEAR(a.proj[3 * 5], 320 + 320.5 * f / 3, 1e-3);
      EXPECT_NEAR(a.proj[3 * 5 + 1], 240 - 240.5 * f * 641.0 / 481 / 3, 1e-3);
    }
  PerspVtxPath = -1;
}

// Random large triangles on a turned camera, 2000 random pick points: the
// face and depth of numpy's nearest ray-triangle hit, except within a pixel
// of an edge; the same with 1, 4 and 16 workers.
TEST_F(PerspMeshTest, FaceHitsMatchMollerTrumbore) {
  v.viewXform = TiltedCamera();
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1), d(3, 30);
  std::vector<Vector> pts;
  std::vector<MeshFace> faces;
  for (int k = 0; k < 40; ++k) {
    const Vector c = Through(320 + 300 * u(rng), 240 + 220 * u(rng), d(rng));
    for (int j = 0; j < 3; ++j) pts.push_back((c + Vector(u(rng), u(rng), u(rng)) * 4.0) * v.viewXform);
    faces.push_back(MeshFace{7, {3 * k, 3 * k + 1, 3 * k + 2}});
  }
  const int32_t m = Mesh(pts, faces, 1);
  std::vector<std::pair<int, int>> clicks;
  std::uniform_int_distribution<int> px(0, v.width - 1), py(0, v.height - 1);
  for (int i = 0; i < 2000; ++i) clicks.emplace_back(px(rng), py(rng));
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  std::FILE* f = std::fopen(in.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fprintf(f, "%d %d %.17g %.17g %.17g %.17g %.17g\n", v.width, v.height, v.fov, v.zoom, v.panOffset.x,
               v.panOffset.y, v.nearClip);
  PutXform(f, v.viewXform);
  PutXform(f, Transform());
  for (const Vector& p : pts) std::fprintf(f, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
  std::fprintf(f, "faces %zu\n", faces.size());
  for (const MeshFace& e : faces) std::fprintf(f, "%d %d %d\n", e.v[0], e.v[1], e.v[2]);
  std::fprintf(f, "points %zu\n", clicks.size());
  for (auto [x, y] : clicks) std::fprintf(f, "%d %d\n", x, y);
  std::fclose(f);
  ASSERT_EQ(std::system(Ref("hit", in, out).c_str()), 0);
  std::ifstream ref(out);
  ParallelTaskPool pool4(4), pool16(16);
  int compared = 0, hits = 0;
  for (auto [x, y] : clicks) {
    int face;
    double depth, edge;
    ASSERT_TRUE(ref >> face >> depth >> edge);
    if (edge < 1) continue;
    ++compared;
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &pool4, &pool16}) {
      Reset();
      PVHitMesh h(v);
      h.pool = pool;
      const int32_t r = h.Test(m, 0, 0, false, x, y, rec);
      h.FreeBuffers();
      ASSERT_EQ(r, face >= 0 ? 1 : 0) << "click " << x << " " << y;
      if (face < 0) continue;
      EXPECT_EQ(hitKind, 4);
      EXPECT_EQ(hitRow, m);
      ASSERT_EQ(hitElem, face) << "click " << x << " " << y;
      ASSERT_NEAR(hitDepth, depth, 1e-5 * depth) << "click " << x << " " << y;
    }
    hits += face >= 0;
  }
  EXPECT_GT(compared, 1500);
  EXPECT_GT(hits, 300);
}

// A 2 x 2 quad at depth 5 facing the camera, split on its diagonal (hidden).
std::vector<Vector> Quad(double z = -5, double a = 1) {
  return {Vector(-a, -a, z), Vector(a, -a, z), Vector(a, a, z), Vector(-a, a, z)};
}
const std::vector<MeshFace> kQuadFaces = {MeshFace{3, {0, 1, 2}}, MeshFace{6, {0, 2, 3}}};

// The box pre-test's 6-pixel slop and the camera inside the box.
TEST_F(PerspMeshTest, BoxPretestSlopAndStraddlingBox) {
  const int32_t m = Mesh(Quad(), kQuadFaces);
  // The quad's right edge projects to x = 320 + 320.5 f / 5 (f = 1/tan 30°).
  const double f = 1 / std::tan(v.fov / 2);
  const double right = 320 + 320.5 * f / 5;
  const int32_t maxx = static_cast<int32_t>(std::nearbyint(right));
  bool tested = false;
  EXPECT_EQ(Hit(m, 0, false, maxx + 5, 240, &tested), 0);
  EXPECT_TRUE(tested) << "5 px outside the box is tested";
  EXPECT_EQ(Hit(m, 0, false, maxx + 7, 240, &tested), 0);
  EXPECT_FALSE(tested) << "7 px outside the box is not";
  // A ground plane reaching behind the camera: tested wherever the click is.
  // Its strip behind the camera is never hit (unusable vertices), the strip in front is.
  const int32_t g = Mesh({Vector(-50, -2, 20), Vector(50, -2, 20), Vector(50, -2, -5), Vector(-50, -2, -5),
                          Vector(50, -2, -200), Vector(-50, -2, -200)},
                         {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 3}}, MeshFace{7, {3, 2, 4}}, MeshFace{7, {3, 4, 5}}});
  EXPECT_EQ(Hit(g, 0, false, 5, 5, &tested), 0);
  EXPECT_TRUE(tested);
  EXPECT_EQ(Hit(g, 0, false, 320, 400), 1);
  EXPECT_EQ(hitRow, g);
  EXPECT_GE(hitElem, 2);
  // Entirely behind: rejected.
  const int32_t b = Mesh(Quad(5), kQuadFaces);
  EXPECT_EQ(Hit(b, 0, false, 320, 240, &tested), 0);
  EXPECT_FALSE(tested);
}

// Edges: the shared diagonal, wire-as-solid, the hidden diagonal only for
// every-edge mode, and the face reported for an edge hit.
TEST_F(PerspMeshTest, EdgeModes) {
  const int32_t m = Mesh(Quad(), kQuadFaces);
  // On the shared diagonal (pixel slope -1 through the centre): one of the two.
  EXPECT_EQ(Hit(m, 0, false, 321, 239), 1);
  EXPECT_TRUE(hitElem == 0 || hitElem == 1);
  EXPECT_NEAR(hitDepth, 5, 1e-5);
  // The face's middle: far from every edge.
  const int32_t cx = 330, cy = 250;  // inside face 0, 14 px from the diagonal
  v.showSolid = 0, v.toonView = 0;
  EXPECT_EQ(Hit(m, PerspMeshEdgeMode(v, m, false), false, cx, cy), 0) << "wireframe misses the face's middle";
  EXPECT_EQ(Hit(m, PerspMeshEdgeMode(v, m, true), false, cx, cy), 1) << "wireframe as solid hits it";
  EXPECT_EQ(hitElem, 0);
  // The hidden diagonal: mode 1 misses, the edit mesh's mode 2 hits.
  EXPECT_EQ(PerspMeshEdgeMode(v, m, false), 1);
  EXPECT_EQ(Hit(m, 1, false, 330, 230), 0);
  s.Fill([&] { s.doc.SetInt(m, A_SCENE, SCENE_MEDIT); });
  EXPECT_EQ(PerspMeshEdgeMode(v, m, false), 2);
  EXPECT_EQ(Hit(m, 2, false, 330, 230), 1);
  EXPECT_EQ(hitKind, 4);
  // A shown edge 2 px away hits and reports its face.
  const double f = 1 / std::tan(v.fov / 2);
  const int32_t right = static_cast<int32_t>(std::lrint(320 + 320.5 * f / 5));
  EXPECT_EQ(Hit(m, 1, false, right - 2, 250), 1);
  EXPECT_EQ(hitElem, 0);
  v.showSolid = 1;
  EXPECT_EQ(PerspMeshEdgeMode(v, m, false), 0);
}

// Vertex radii 2.6, 3.2 and 5 px; back-face vertices; a vertex over its face.
TEST_F(PerspMeshTest, VertexRules) {
  // One vertex on the axis at pixel (320, 240), no faces.
  const int32_t m = Mesh({Vector(0, 0, -5)}, {});
  EXPECT_EQ(Hit(m, 0, true, 323, 240), 0) << "3 px is beyond the radius 2.6 of size 1";
  s.Fill([&] { s.doc.SetDouble(2, A_SCENE, SCENE_SMALLVTXSIZ); });
  EXPECT_EQ(Hit(m, 0, true, 323, 240), 1) << "radius 3.2 of size 2";
  EXPECT_EQ(hitKind, -2);
  EXPECT_EQ(hitElem, 0);
  EXPECT_NEAR(hitDepth, 5 * 0.99999, 1e-5);
  s.Fill([&] {
    s.doc.SetDouble(1, A_SCENE, SCENE_SMALLVTXSIZ);
    s.doc.SetInt(m, A_SCENE, SCENE_MEDIT);
    s.doc.SetDouble(0, A_SCENE, SCENE_BIGVTXSIZ);
  });
  EXPECT_EQ(Hit(m, 0, true, 325, 240), 1) << "the edit mesh's size 5: radius 5";
  EXPECT_EQ(Hit(m, 0, true, 326, 240), 0);
  s.Fill([&] { s.doc.SetInt(-1, A_SCENE, SCENE_MEDIT); });
  // A triangle facing away from the camera, culled: its vertices never hit.
  const std::vector<Vector> tri = {Vector(0, 0, -5), Vector(0, 1, -5), Vector(1, 0, -5)};  // clockwise: a back face
  const int32_t back = Mesh(tri, {MeshFace{7, {0, 1, 2}}}, 0);
  EXPECT_EQ(Hit(back, 0, true, 320, 240), 0);
  s.Fill([&] { s.doc.SetInt(1, A_MESH, back, MESH_BACKF); });
  EXPECT_EQ(Hit(back, 0, true, 320, 240), 1);
  EXPECT_EQ(hitKind, -2) << "the vertex wins over the face it lies on";
  EXPECT_EQ(hitElem, 0);
  // Inverted normals make the same face a front face.
  s.Fill([&] {
    s.doc.SetInt(0, A_MESH, back, MESH_BACKF);
    s.doc.SetInt(1, A_MESH, back, MESH_NORI);
  });
  EXPECT_EQ(Hit(back, 0, true, 320, 240), 1);
  EXPECT_EQ(hitKind, -2);
}

// A closed sphere of 2 + rings x (segments) vertices in camera space, every
// face wound outwards.
void Sphere(const Vector& centre, double r, int rings, int segments, std::vector<Vector>& pts,
            std::vector<MeshFace>& faces) {
  pts.clear(), faces.clear();
  pts.push_back(centre + Vector(0, 0, r));
  for (int j = 1; j <= rings; ++j) {
    const double th = kPi * j / (rings + 1);
    for (int i = 0; i < segments; ++i) {
      const double ph = 2 * kPi * i / segments;
      pts.push_back(centre + Vector(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)) * r);
    }
  }
  pts.push_back(centre + Vector(0, 0, -r));
  const int south = static_cast<int>(pts.size()) - 1;
  auto ring = [&](int j, int i) { return 1 + (j - 1) * segments + (i % segments); };
  auto add = [&](int a, int b, int c) {
    const Vector n = Cross(pts[b] - pts[a], pts[c] - pts[a]);
    const Vector mid = (pts[a] + pts[b] + pts[c]) / 3.0 - centre;
    if (Dot(n, mid) < 0) std::swap(b, c);
    faces.push_back(MeshFace{7, {a, b, c}});
  };
  for (int i = 0; i < segments; ++i) add(0, ring(1, i), ring(1, i + 1));
  for (int j = 1; j < rings; ++j)
    for (int i = 0; i < segments; ++i) {
      add(ring(j, i), ring(j + 1, i), ring(j + 1, i + 1));
      add(ring(j, i), ring(j + 1, i + 1), ring(j, i + 1));
    }
  for (int i = 0; i < segments; ++i) add(south, ring(rings, i + 1), ring(rings, i));
}

// The vertex marks the face workers share, on a culled sphere of 96 000
// faces whose faces come in three orders: at 1, 4 and 16 workers, for faces
// and for edges, with normals as they are and inverted, the marks are those
// of the rule (1 when a front face uses the vertex, -1 when only back faces
// do), front and back taken in double precision from the sphere itself, and
// the vertex picks at the silhouette agree everywhere. Without culling no
// vertex is marked.
TEST_F(PerspMeshTest, SharedVertexMarksDoNotDependOnWorkersOrFaceOrder) {
  v.viewXform = TiltedCamera();
  std::vector<Vector> camPts;
  std::vector<MeshFace> faces;
  const Vector centre = Through(300, 250, 9);
  Sphere(centre, 2.5, 199, 240, camPts, faces);
  const int32_t nv = static_cast<int32_t>(camPts.size()), nf = static_cast<int32_t>(faces.size());
  ASSERT_GT(nf, 90000);
  // Faces clearly front or back; the marks of vertices touching an edge-on
  // face are only compared between runs.
  std::vector<int> front(nf);
  std::vector<char> doubtful(nv, 0);
  for (int32_t f = 0; f < nf; ++f) {
    const Vector& a = camPts[faces[f].v[0]];
    const Vector& b = camPts[faces[f].v[1]];
    const Vector& c = camPts[faces[f].v[2]];
    const Vector n = Cross(b - a, c - a), mid = (a + b + c) / 3.0;
    const double dot = Dot(n, mid);
    front[f] = dot <= 0;
    if (std::fabs(dot) < 1e-3 * n.Length() * mid.Length())
      for (int k = 0; k < 3; ++k) doubtful[faces[f].v[k]] = 1;
  }
  std::vector<Vector> worldPts;
  for (const Vector& p : camPts) worldPts.push_back(p * v.viewXform);
  // Face orders: as built, reversed, shuffled; perm[o][g] is the built face at place g.
  std::vector<std::vector<int32_t>> perm(3, std::vector<int32_t>(nf));
  for (int32_t g = 0; g < nf; ++g) perm[0][g] = g, perm[1][g] = nf - 1 - g, perm[2][g] = g;
  std::shuffle(perm[2].begin(), perm[2].end(), std::mt19937(3));
  std::vector<int32_t> meshes;
  for (const auto& p : perm) {
    std::vector<MeshFace> fo;
    for (int32_t g = 0; g < nf; ++g) fo.push_back(faces[p[g]]);
    meshes.push_back(Mesh(worldPts, fo, 0));
  }
  s.Fill([&] { s.doc.SetDouble(2, A_SCENE, SCENE_SMALLVTXSIZ); });
  // Clicks at silhouette vertices, where front and back faces meet.
  std::vector<std::pair<int32_t, int32_t>> clicks;
  ParallelTaskPool pool1(1), pool4(4), pool16(16);
  struct Answer {
    int32_t kind, elem;
    double depth;
    bool operator==(const Answer& o) const { return kind == o.kind && elem == o.elem && depth == o.depth; }
  };
  for (int32_t inverted : {0, 1})
    for (int32_t culling : {1, 0}) {
      for (int32_t m : meshes)
        s.Fill([&] {
          s.doc.SetInt(culling ? 0 : 1, A_MESH, m, MESH_BACKF);
          s.doc.SetInt(inverted, A_MESH, m, MESH_NORI);
        });
      std::vector<int8_t> want(nv, 0);
      std::vector<int> fronts(nv, 0), backsOf(nv, 0);
      int32_t mixed = 0;
      if (culling) {
        std::vector<int>& backs = backsOf;
        for (int32_t f = 0; f < nf; ++f)
          for (int k = 0; k < 3; ++k) ++(front[f] != inverted ? fronts : backs)[faces[f].v[k]];
        for (int32_t i = 0; i < nv; ++i) {
          want[i] = fronts[i] ? 1 : backs[i] ? -1 : 0;
          mixed += fronts[i] && backs[i] && !doubtful[i];
        }
        EXPECT_GT(mixed, 150) << "too few silhouette vertices to mean much";
      }
      std::vector<std::vector<Answer>> answers;
      std::vector<int8_t> firstMarks;
      for (size_t o = 0; o < meshes.size(); ++o)
        for (int32_t mode : {0, 2})
          for (ParallelTaskPool* pool : {&pool1, &pool4, &pool16}) {
            SCOPED_TRACE(testing::Message() << "inverted " << inverted << " culling " << culling << " order " << o
                                            << " edge mode " << mode << " workers " << pool->Workers());
            Reset();
            PVHitMesh h(v);
            h.pool = pool;
            h.Test(meshes[o], 0, mode, true, 300, 250, rec);
            ASSERT_TRUE(h.marks);
            std::vector<int8_t> marks(h.marks, h.marks + nv);
            if (clicks.empty()) {
              // Every 7th silhouette vertex, at its pixel, 40 at most.
              int32_t k = 0;
              for (int32_t i = 0; i < nv && clicks.size() < 40; ++i)
                if (want[i] == 1 && backsOf[i] && !doubtful[i] && (k++ % 7) == 0)
                  clicks.emplace_back(static_cast<int32_t>(std::lrint(h.proj[3 * i])),
                                      static_cast<int32_t>(std::lrint(h.proj[3 * i + 1])));
            }
            h.FreeBuffers();
            int32_t wrong = 0;
            for (int32_t i = 0; i < nv; ++i)
              if (!doubtful[i] && marks[i] != want[i]) ++wrong;
            EXPECT_EQ(wrong, 0);
            if (firstMarks.empty()) firstMarks = marks;
            EXPECT_TRUE(marks == firstMarks) << "marks differ between runs";
            std::vector<Answer> a;
            for (auto [x, y] : clicks) {
              Reset();
              PVHitMesh p(v);
              p.pool = pool;
              p.Test(meshes[o], 0, mode, true, x, y, rec);
              // Faces by their place in the built order.
              a.push_back(Answer{hitKind, hitKind == 4 ? perm[o][hitElem] : hitElem, hitDepth});
            }
            answers.push_back(a);
          }
      ASSERT_GT(clicks.size(), 20u);
      int32_t vertexHits = 0;
      for (const Answer& a : answers[0]) vertexHits += a.kind == -2;
      EXPECT_GT(vertexHits, static_cast<int32_t>(clicks.size()) / 2) << "clicks at vertices should mostly hit them";
      // Within one face order every worker count picks the same element at the
      // same depth (equal depths on a shared edge go to the lower face); across
      // orders the kind and depth agree, and the vertex when one is picked.
      // Faces and edges may pick differently.
      for (size_t r = 0; r < answers.size(); ++r) {
        const size_t sameOrder = r - r % 3, firstOrder = r % 6 - r % 3;
        EXPECT_TRUE(answers[r] == answers[sameOrder]) << "run " << r << " differs from run " << sameOrder;
        for (size_t q = 0; q < clicks.size(); ++q) {
          const Answer &a = answers[r][q], &b = answers[firstOrder][q];
          EXPECT_TRUE(a.kind == b.kind && a.depth == b.depth && (a.kind != -2 || a.elem == b.elem))
              << "run " << r << " click " << q << " differs from run " << firstOrder;
        }
      }
    }
}

// A vertex beyond the pixel limit is not usable and its faces are not hit.
TEST_F(PerspMeshTest, FacesOfUnusableVerticesAreNeverHit) {
  const double f = 1 / std::tan(v.fov / 2);
  const double far = (30001 - 320) / (320.5 * f) * 5;
  const int32_t m = Mesh({Vector(-1, -1, -5), Vector(far, 0, -5), Vector(-1, 1, -5)}, {MeshFace{7, {0, 1, 2}}});
  EXPECT_EQ(Hit(m, 0, false, 330, 240), 0);
}

// A nearer item already in the record keeps its place.
TEST_F(PerspMeshTest, NearerRecordKeepsItsPlace) {
  const int32_t m = Mesh(Quad(), kQuadFaces);
  Reset();
  hitKind = 1, hitDepth = 3;
  PVHitMesh h(v);
  EXPECT_EQ(h.Test(m, 0, 0, false, 330, 240, rec), 1);
  EXPECT_EQ(hitKind, 1);
  EXPECT_EQ(hitDepth, 3);
}

// The visibility buffer: a vertex behind a mesh rendered earlier is hidden,
// one on the last mesh's own surface is seen, uncovered pixels are seen, the
// column that rounds to the width is outside, back faces shown write depth.
TEST_F(PerspMeshTest, VisibilityBuffer) {
  const int32_t nearQ = Mesh(Quad(-5, 1), kQuadFaces, 0);
  // Far mesh: a vertex behind the near quad, one beside it, one on the axis.
  const Vector beside = Through(100, 240, 10), edgeCol = Through(640.6, 240, 10);
  const int32_t farM = Mesh({Vector(0.1, 0.1, -10), beside, Vector(0, 0, -10), edgeCol}, {}, 0);
  PEMVBuffer b(v);
  ASSERT_TRUE(b.Render(nearQ, 0, false));
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(b.IsVertexVisible(i)) << "the quad's own corner " << i;
  ASSERT_TRUE(b.Render(farM, 0, false));
  EXPECT_FALSE(b.IsVertexVisible(0)) << "behind the quad";
  EXPECT_TRUE(b.IsVertexVisible(1)) << "over an uncovered pixel";
  EXPECT_FALSE(b.IsVertexVisible(2));
  EXPECT_FALSE(b.IsVertexVisible(3)) << "column width - 0.4 rounds to the width";
  // Back faces shown: a quad seen from behind hides what is beyond it.
  const std::vector<Vector> backQ = {Vector(-1, -1, -5), Vector(-1, 1, -5), Vector(1, 1, -5), Vector(1, -1, -5)};
  const int32_t shown = Mesh(backQ, kQuadFaces, 1), culled = Mesh(backQ, kQuadFaces, 0);
  PEMVBuffer b2(v), b3(v);
  ASSERT_TRUE(b2.Render(shown, 0, false));
  ASSERT_TRUE(b2.Render(farM, 0, false));
  EXPECT_FALSE(b2.IsVertexVisible(0));
  ASSERT_TRUE(b3.Render(culled, 0, false));
  ASSERT_TRUE(b3.Render(farM, 0, false));
  EXPECT_TRUE(b3.IsVertexVisible(0)) << "culled back faces write no depth";
  // Projection only leaves the depth alone.
  PEMVBuffer b4(v);
  ASSERT_TRUE(b4.Render(nearQ, 0, true));
  ASSERT_TRUE(b4.Render(farM, 0, false));
  EXPECT_TRUE(b4.IsVertexVisible(0));
}

// The visibility of 3000 random points behind 60 random triangles (back
// faces shown) equals numpy's z-buffer of the same pixel triangles, away from
// edges and depth ties, with 1 and 4 workers.
TEST_F(PerspMeshTest, VisibilityMatchesNumpyZBuffer) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(-1, 1), d(4, 30);
  std::vector<Vector> pts, probes;
  std::vector<MeshFace> faces;
  for (int k = 0; k < 60; ++k) {
    const Vector c = Through(320 + 300 * u(rng), 240 + 220 * u(rng), d(rng));
    for (int j = 0; j < 3; ++j) pts.push_back(c + Vector(u(rng), u(rng), u(rng)) * 3.0);
    faces.push_back(MeshFace{7, {3 * k, 3 * k + 1, 3 * k + 2}});
  }
  for (int k = 0; k < 3000; ++k) probes.push_back(Through(320 + 330 * u(rng), 240 + 250 * u(rng), d(rng)));
  const int32_t tris = Mesh(pts, faces, 1), dots = Mesh(probes, {}, 1);
  ParallelTaskPool pool4(4);
  std::vector<std::vector<int>> answers;
  std::vector<float> corners, probeProj;
  for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &pool4}) {
    PEMVBuffer b(v);
    b.pool = pool;
    ASSERT_TRUE(b.Render(tris, 0, false));
    if (corners.empty()) corners.assign(b.proj, b.proj + 3 * pts.size());
    ASSERT_TRUE(b.Render(dots, 0, false));
    if (probeProj.empty()) probeProj.assign(b.proj, b.proj + 3 * probes.size());
    std::vector<int> a;
    for (int32_t i = 0; i < static_cast<int32_t>(probes.size()); ++i) a.push_back(b.IsVertexVisible(i));
    answers.push_back(a);
  }
  EXPECT_EQ(answers[0], answers[1]) << "worker counts differ";
  TempDir dir;
  const std::string in = dir.File("in.txt"), out = dir.File("out.txt");
  std::FILE* f = std::fopen(in.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fprintf(f, "%d %d\ntris %zu\n", v.width, v.height, faces.size());
  for (size_t k = 0; k < faces.size(); ++k) {
    for (int j = 0; j < 3; ++j) {
      const float* p = &corners[3 * (3 * k + j)];
      std::fprintf(f, "%ld %ld %.9g ", std::lrint(p[0]), std::lrint(p[1]), p[2]);
    }
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "pts %zu\n", probes.size());
  for (size_t k = 0; k < probes.size(); ++k)
    std::fprintf(f, "%.9g %.9g %.9g\n", probeProj[3 * k], probeProj[3 * k + 1], probeProj[3 * k + 2]);
  std::fclose(f);
  ASSERT_EQ(std::system(Ref("zbuf", in, out).c_str()), 0);
  std::ifstream ref(out);
  int compared = 0, hidden = 0;
  for (size_t k = 0; k < probes.size(); ++k) {
    std::string w;
    ASSERT_TRUE(ref >> w);
    if (w == "skip") continue;
    ++compared;
    hidden += w == "0";
    ASSERT_EQ(answers[0][k], w == "1" ? 1 : 0) << "point " << k;
  }
  EXPECT_GT(compared, 1500);
  EXPECT_GT(hidden, 200);
}

// The view's pick: a face of a shown mesh comes back as the mesh with its
// face, a vertex of a mesh showing its vertices with its vertex; no mesh with
// noMeshes, while pivots are edited, or when hidden.
TEST_F(PerspMeshTest, ViewPickJoinsMeshes) {
  const int32_t m = Mesh(Quad(), kQuadFaces);
  const int32_t pt[2] = {330, 250};
  std::unique_ptr<Thing> t(v.PickThing(0, pt, nullptr, 0));
  ASSERT_TRUE(t);
  int32_t row = -1;
  EXPECT_EQ(*t->MeshIndex(&row), m);
  EXPECT_EQ(v.hitKind, 4);
  EXPECT_EQ(v.hitFace, 0);
  EXPECT_EQ(v.hitVertex, -1);
  EXPECT_NEAR(v.hitDepth, 5, 1e-5);
  t.reset(v.PickThing(0, pt, nullptr, 1));
  EXPECT_FALSE(t) << "noMeshes";
  UiState(s.doc).edit_pivots = 1;
  t.reset(v.PickThing(0, pt, nullptr, 0));
  EXPECT_FALSE(t) << "pivots being edited";
  UiState(s.doc).edit_pivots = 0;
  s.Fill([&] { s.doc.SetInt(1, A_MESH, m, MESH_SHOWVTX); });
  const double f = 1 / std::tan(v.fov / 2);
  const int32_t cx = static_cast<int32_t>(std::lrint(320 + 320.5 * f / 5)), cy = static_cast<int32_t>(std::lrint(240 - 320.5 * f / 5));
  const int32_t at[2] = {cx, cy};  // vertex 2 at (1, 1, -5)
  t.reset(v.PickThing(0, at, nullptr, 0));
  ASSERT_TRUE(t);
  EXPECT_EQ(v.hitKind, -2);
  EXPECT_EQ(v.hitVertex, 2);
  s.Fill([&] { s.doc.SetInt(0, A_MESH, m, MESH_SHOW); });
  t.reset(v.PickThing(0, pt, nullptr, 0));
  EXPECT_FALSE(t) << "hidden mesh";
}

// Arrays that cannot be sized are refused, never wrapped round.
TEST(PerspMeshArrays, OverflowIsRefused) {
  EXPECT_EQ(PerspAlignedArray(int64_t(1) << 62, 16), nullptr);
  EXPECT_EQ(PerspAlignedArray(-1, 16), nullptr);
  void* p = PerspAlignedArray(65, 12);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  std::free(p);
}

// An allocator of the mesh arrays that refuses the call numbered `failAt`
// (from 0) and counts the calls.
int32_t gAllocCalls = 0, gAllocFailAt = -1;
void* FailingAlloc(size_t alignment, size_t bytes) {
  if (gAllocCalls++ == gAllocFailAt) return nullptr;
  return std::aligned_alloc(alignment, bytes);
}
struct FailingArrays {
  FailingArrays(Perspect& view, int32_t failAt) : view(view) {
    gAllocCalls = 0, gAllocFailAt = failAt;
    view.arrayAlloc = FailingAlloc;
  }
  ~FailingArrays() { view.arrayAlloc = nullptr; }
  Perspect& view;
};

// A mesh that cannot have one of its four arrays (each in turn) is neither
// rendered into the visibility buffer nor hit, nothing is thrown, and the
// meshes around it are rendered and hit as usual: the view's pick then finds
// the mesh behind it.
TEST_F(PerspMeshTest, MeshWithoutItsArraysIsNeitherRenderedNorHit) {
  const int32_t nearQ = Mesh(Quad(-5, 1), kQuadFaces, 0);
  const int32_t farQ = Mesh(Quad(-10, 4), kQuadFaces, 0);
  const int32_t dots = Mesh({Vector(0.1, 0.1, -20)}, {}, 0);  // behind both quads
  const int32_t pt[2] = {330, 250};
  // With its arrays the near quad hides the dot and is what the pick finds.
  {
    FailingArrays none(v, -1);
    PEMVBuffer b(v);
    ASSERT_TRUE(b.Render(nearQ, 0, false));
    EXPECT_EQ(gAllocCalls, 4);
    ASSERT_TRUE(b.Render(dots, 0, false));
    EXPECT_FALSE(b.IsVertexVisible(0));
    std::unique_ptr<Thing> t(v.PickThing(0, pt, nullptr, 0));
    ASSERT_TRUE(t);
    int32_t row = -1;
    EXPECT_EQ(*t->MeshIndex(&row), nearQ);
    EXPECT_NEAR(v.hitDepth, 5, 1e-5);
  }
  for (int32_t failAt = 0; failAt < 4; ++failAt) {
    SCOPED_TRACE(testing::Message() << "array " << failAt << " refused");
    for (bool projectionOnly : {false, true}) {
      PEMVBuffer b(v);
      FailingArrays fail(v, failAt);
      bool ok = true;
      EXPECT_NO_THROW(ok = b.Render(nearQ, 0, projectionOnly));
      EXPECT_FALSE(ok);
      EXPECT_EQ(b.vertexCount, 0);
      EXPECT_FALSE(b.proj || b.cam || b.usable || b.frontBits) << "arrays kept";
      for (int32_t i = 0; i < 4; ++i) EXPECT_FALSE(b.IsVertexVisible(i));
      ASSERT_TRUE(b.Render(dots, 0, false));
      EXPECT_TRUE(b.IsVertexVisible(0)) << "the refused mesh wrote depth";
      ASSERT_TRUE(b.Render(farQ, 0, false));
      ASSERT_TRUE(b.Render(dots, 0, false));
      EXPECT_FALSE(b.IsVertexVisible(0)) << "the mesh after it is rendered";
    }
    // The hit test alone: nothing hit, the record untouched.
    {
      FailingArrays fail(v, failAt);
      Reset();
      PVHitMesh h(v);
      int32_t r = 1;
      EXPECT_NO_THROW(r = h.Test(nearQ, 0, 0, true, pt[0], pt[1], rec));
      EXPECT_EQ(r, 0);
      EXPECT_EQ(hitDepth, 1e10);
      EXPECT_EQ(hitKind, 0);
      h.FreeBuffers();
    }
    // The view's pick: the near quad is tested first and cannot be had, the far
    // quad behind it is found.
    {
      FailingArrays fail(v, failAt);
      std::unique_ptr<Thing> t;
      EXPECT_NO_THROW(t.reset(v.PickThing(0, pt, nullptr, 0)));
      ASSERT_TRUE(t);
      int32_t row = -1;
      EXPECT_EQ(*t->MeshIndex(&row), farQ);
      EXPECT_EQ(v.hitKind, 4);
      EXPECT_NEAR(v.hitDepth, 10, 1e-5);
      EXPECT_GE(gAllocCalls, 8) << "both quads asked for their arrays";
    }
  }
}

// Far to near, translucent meshes flagged for the late pass, a box that is
// not a number last, MESH_SHOW 2 only free or locked to the parent.
TEST_F(PerspMeshTest, DrawingOrder) {
  const int32_t a = Mesh(Quad(-5), kQuadFaces), b = Mesh(Quad(-20), kQuadFaces), c = Mesh(Quad(-10), kQuadFaces);
  const int32_t nanM = Mesh(Quad(-7), kQuadFaces);
  const double nan = std::nan("");
  s.Fill([&] {
    zv::SetMeshBBox(s.doc, nanM, Vector(nan, 0, 0), Vector(nan, 1, 1));
    s.doc.SetDouble(0.5, A_MESH, c, MESH_OPACITY);
  });
  std::vector<PerspMeshEntry> o = PerspMeshOrder(v, 0);
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[0].mesh, b);
  EXPECT_EQ(o[1].mesh, c);
  EXPECT_EQ(o[2].mesh, a);
  EXPECT_EQ(o[3].mesh, nanM);
  EXPECT_NEAR(o[0].distance, 20, 1e-9);
  EXPECT_EQ(o[1].flags & 1, 1);
  EXPECT_EQ(o[0].flags & 1, 0);
  const int32_t obj = s.AddMoving();
  s.Fill([&] {
    s.doc.SetInt(2, A_MESH, a, MESH_SHOW);
    s.doc.SetInt(obj, A_MESH, a, MESH_PARENT);
    s.doc.SetInt(0, A_MESH, b, MESH_SHOW);
  });
  EXPECT_EQ(PerspMeshOrder(v, 0).size(), 3u) << "a hidden mesh is left out";
  EXPECT_TRUE(PerspMeshShown(v, a));
  v.lockObj = obj;
  EXPECT_TRUE(PerspMeshShown(v, a));
  v.lockObj = s.camera;
  EXPECT_FALSE(PerspMeshShown(v, a));
}

// What the view draws, in order: the opaque pass (pass bit 0 clear) and then
// the late pass (bit 0 set), each in the order list's far-to-near order.
std::vector<int32_t> DrawSequence(const std::vector<PerspMeshEntry>& order) {
  std::vector<int32_t> out;
  for (const PerspMeshEntry& e : order)
    if (!(e.flags & 1)) out.push_back(e.mesh);
  for (const PerspMeshEntry& e : order)
    if (e.flags & 1) out.push_back(e.mesh);
  return out;
}

// Two translucent meshes among opaque ones, with the eye at (1, 2, 3): every
// opaque mesh first, far to near, then the translucent ones far to near,
// whatever their distance from the opaque ones and whatever the row order.
// A mesh's distance is that of its box centre, scaled and carried by its
// whole transform: by its origin, or without the scale or the turn, the two
// translucent meshes would swap.
TEST(PerspMeshOrderTest, TranslucentMeshesDrawFarFirstAfterTheOpaqueOnes) {
  struct Box {
    const char* name;
    Vector centre;  // of a 2 x 2 x 2 box, mesh coordinates
    Vector scale;
    bool turned;    // a half turn about X: y and z change sign
    Vector origin;  // of the mesh's transform
    double opacity;
    double distance;  // of the world box centre from the eye
  };
  const Vector eye(1, 2, 3);
  // The turned, scaled mesh: (0, 0, -12) scaled (1, 1, 2) is (0, 0, -24),
  // turned (0, 0, 24), moved to (1, 2, -16): 19 from the eye (its origin is 43
  // away, its centre unturned 67 and unscaled 31).
  // The near-origin translucent mesh: (0, 0, -20) moved to (1, 2, -22): 25 away
  // (its origin 5).
  const Box boxes[] = {
      {"opaque far", Vector(0, 0, -40), Vector(1, 1, 1), false, Vector(0, 0, 0), 1.0, std::sqrt(1.0 + 4 + 43 * 43)},
      {"opaque near", Vector(1, 2, -2), Vector(1, 1, 1), false, Vector(0, 0, 0), 1.0, 5},
      {"opaque, float rounds to 1", Vector(1, 2, -7), Vector(1, 1, 1), false, Vector(0, 0, 0), 1 - 1e-12, 10},
      {"translucent, turned and scaled", Vector(0, 0, -12), Vector(1, 1, 2), true, Vector(1, 2, -40), 0.5, 19},
      {"translucent 0.999, near origin", Vector(0, 0, -20), Vector(1, 1, 1), false, Vector(1, 2, -2), 0.999, 25},
  };
  const std::vector<int32_t> want = {0, 2, 1, 4, 3};  // boxes in drawing order
  const std::vector<std::vector<int32_t>> rowOrders = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {3, 1, 4, 0, 2}};
  for (const auto& rows : rowOrders) {
    meshtest::MeshScene s;
    Perspect v{nullptr, &s.doc, PERSPECT_PARAM_BASE, nullptr};
    v.width = 641, v.height = 481;
    v.viewXform = Transform();
    v.viewXform.SetRow(3, eye);
    std::vector<int32_t> meshOf(std::size(boxes), -1);
    std::vector<Vector> box;
    std::vector<MeshFace> faces;
    meshtest::Box(box, faces);
    for (int32_t k : rows) {
      const Box& b = boxes[k];
      std::vector<Vector> pts;
      for (const Vector& p : box) pts.push_back(p + b.centre);
      const int32_t m = s.AddMesh(pts, faces, b.name);
      Transform t;
      if (b.turned) t.SetRow(1, Vector(0, -1, 0)), t.SetRow(2, Vector(0, 0, -1));
      t.SetRow(3, b.origin);
      s.Fill([&] {
        ASSERT_TRUE(zv::SetMeshScale(s.doc, m, b.scale));
        ASSERT_TRUE(zv::SetMeshWTrans(s.doc, m, 0, t));
        s.doc.SetDouble(b.opacity, A_MESH, m, MESH_OPACITY);
      });
      meshOf[k] = m;
    }
    const std::vector<PerspMeshEntry> order = PerspMeshOrder(v, 0);
    ASSERT_EQ(order.size(), std::size(boxes));
    for (const PerspMeshEntry& e : order) {
      const int32_t k = static_cast<int32_t>(std::find(meshOf.begin(), meshOf.end(), e.mesh) - meshOf.begin());
      ASSERT_LT(k, static_cast<int32_t>(std::size(boxes)));
      EXPECT_NEAR(e.distance, boxes[k].distance, 1e-9) << boxes[k].name;
      EXPECT_EQ(e.flags & 1, static_cast<float>(boxes[k].opacity) < 1.0f ? 1 : 0) << boxes[k].name;
    }
    std::vector<int32_t> wantMeshes;
    for (int32_t k : want) wantMeshes.push_back(meshOf[k]);
    EXPECT_EQ(DrawSequence(order), wantMeshes) << "rows " << rows[0] << rows[1] << rows[2] << rows[3] << rows[4];
  }
}

// The late pass: translucent meshes, and solid meshes with texture
// coordinates whose own texture or shot texture (codes -3, -4) may carry alpha.
TEST_F(PerspMeshTest, LatePassForTexturesThatMayCarryAlpha) {
  const int32_t cam = s.camera;
  struct Case {
    const char* what;
    bool solid, texc, own;
    int32_t txobj, code;
    double opacity;
    int32_t late;
  } cases[] = {
      {"plain", true, true, false, -1, -1, 1.0, 0},
      {"translucent, wire", false, false, false, -1, -1, 0.5, 1},
      {"own texture", true, true, true, -1, -1, 1.0, 1},
      {"own texture, wire", false, true, true, -1, -1, 1.0, 0},
      {"own texture, no texture coordinates", true, false, true, -1, -1, 1.0, 0},
      {"shot with alpha", true, true, false, cam, -4, 1.0, 1},
      {"shot with matte", true, true, false, cam, -3, 1.0, 1},
      {"shot frame", true, true, false, cam, -2, 1.0, 0},
      {"live projection", true, true, false, cam, -1, 1.0, 0},
      {"frame 7", true, true, false, cam, 7, 1.0, 0},
      {"code -4 without a camera", true, true, false, -1, -4, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t m = Mesh(Quad(-5), kQuadFaces);
    s.Fill([&] {
      if (c.texc)
        for (int32_t i = 0; i < 4; ++i) zv::SetMeshTexCo(s.doc, m, i, Point(i & 1, i >> 1));
      if (c.own) {
        const uint8_t px[4] = {1, 2, 3, 4};
        s.doc.SetValue(DT_TEXTURE, px, 4, A_MESH, m, MESH_TXTR_COMPACT);
      }
      s.doc.SetInt(c.txobj, A_MESH, m, MESH_TXOBJ);
      s.doc.SetInt(c.code, A_MESH, m, MESH_TXFRM);
      s.doc.SetDouble(c.opacity, A_MESH, m, MESH_OPACITY);
    });
    v.showSolid = c.solid;
    EXPECT_EQ(PerspMeshPassFlags(v, m) & 1, c.late);
  }
}

// Vertex dots in runs of at most 500 000.
TEST(PerspMeshDraw, DotChunks) {
  using Runs = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(PerspDotChunks(0), Runs{});
  EXPECT_EQ(PerspDotChunks(500000), (Runs{{0, 500000}}));
  EXPECT_EQ(PerspDotChunks(1200000), (Runs{{0, 500000}, {500000, 500000}, {1000000, 200000}}));
}

// Front-face edge lines through the 4096-entry scratch: flushed at 4090 or
// more, never beyond the scratch, every shown edge of every accepted face in
// face order, faces with a vertex out of range skipped.
TEST(PerspMeshDraw, EdgeScratchFlushes) {
  std::mt19937 rng(5);
  std::vector<MeshFace> faces;
  const int32_t nv = 1000;
  std::uniform_int_distribution<int> v(0, nv - 1), flags(0, 7);
  for (int i = 0; i < 20000; ++i) faces.push_back(MeshFace{flags(rng), {v(rng), v(rng), v(rng)}});
  faces[17].v[1] = nv;  // out of range
  faces[18].v[2] = -1;
  auto front = [](int32_t f) { return f % 3 != 1; };
  std::vector<uint32_t> want;
  static const int ends[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (int32_t f = 0; f < static_cast<int32_t>(faces.size()); ++f) {
    if (!front(f) || f == 17 || f == 18) continue;
    for (int b = 0; b < 3; ++b)
      if (faces[f].flg & (1 << b)) {
        want.push_back(static_cast<uint32_t>(faces[f].v[ends[b][0]]));
        want.push_back(static_cast<uint32_t>(faces[f].v[ends[b][1]]));
      }
  }
  std::vector<uint32_t> scratch(kPerspEdgeScratch + 16, 0xDEADBEEFu);
  std::vector<uint32_t> got;
  std::vector<int32_t> sizes;
  PerspCollectEdges(faces.data(), static_cast<int32_t>(faces.size()), nv, front, scratch.data(),
                    [&](const uint32_t* idx, int32_t n) {
                      sizes.push_back(n);
                      got.insert(got.end(), idx, idx + n);
                    });
  EXPECT_EQ(got, want);
  ASSERT_GT(sizes.size(), 2u);
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_LE(sizes[i], kPerspEdgeScratch);
    if (i + 1 < sizes.size()) EXPECT_GE(sizes[i], kPerspEdgeFlush);
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(scratch[kPerspEdgeScratch + i], 0xDEADBEEFu) << "written past the scratch";
}

}  // namespace
