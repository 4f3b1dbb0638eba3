// The coverage buffer: scan conversion against a numpy reference of its rules
// on random triangle soups, the row and tie rules, vertex labels, faces that
// span joints, back faces, set-up sizes and margins, hidden probes, surface
// points on a plane and a cylinder with the slope rule, and the same buffer
// from any number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "geoh/jeocover.h"
#include "imaging/image.h"
#include "mesh/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/rotoaxs.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

using meshtest::MeshScene;

// ---------------------------------------------------------------- scan conversion

struct Tri {
  float p[9];
  int32_t label, face;
};

void Render(JeoCoverBuffer& b, const std::vector<Tri>& tris) {
  for (const Tri& t : tris)
    b.RasterTriangle({t.p[0], t.p[1], t.p[2]}, {t.p[3], t.p[4], t.p[5]}, {t.p[6], t.p[7], t.p[8]}, t.label, t.face, 0);
  for (int32_t r = 0; r < b.bucketCount; ++r) b.ResolveBucket(r);
}

// Random soups: free positions, positions on a quarter grid (whole and half
// rows and columns met exactly), one-row triangles and repeated triangles
// (equal depths).
std::vector<Tri> Soup(int w, int h, int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> ux(-4.0f, w + 4.0f), uy(-4.0f, h + 4.0f), ud(1.0f, 20.0f);
  std::uniform_int_distribution<int> kind(0, 5), lab(-1, 6);
  std::vector<Tri> out;
  for (int i = 0; i < n; ++i) {
    Tri t{};
    const int k = kind(rng);
    for (int v = 0; v < 3; ++v) {
      float x = ux(rng), y = uy(rng);
      if (k >= 2) x = std::round(x * 4) / 4, y = std::round(y * 4) / 4;
      t.p[3 * v] = x, t.p[3 * v + 1] = y, t.p[3 * v + 2] = ud(rng);
    }
    if (k == 4) t.p[4] = t.p[7] = t.p[1] = std::round(t.p[1]);  // one whole row
    if (k == 5) t.p[4] = t.p[1];                                 // flat top or bottom
    t.label = lab(rng);
    t.face = i;
    out.push_back(t);
    if (i % 17 == 3) {  // the same triangle again under another label: ties keep the first
      Tri u = t;
      u.label = t.label + 1;
      u.face = ++i;
      out.push_back(u);
    }
  }
  return out;
}

TEST(JeoCover, ScanConversionMatchesNumpyReference) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy is missing";
  struct Case {
    int w, h, n;
    uint32_t seed;
  } cases[] = {{37, 23, 80, 1}, {64, 48, 300, 2}, {16, 90, 150, 3}};
  for (const Case& c : cases) {
    const std::vector<Tri> tris = Soup(c.w, c.h, c.n, c.seed);
    TempDir dir;
    const std::string in = dir.File("in.json"), out = dir.File("out.txt");
    {
      std::ofstream f(in);
      f.precision(17);  // the floats' exact values as doubles
      f << "{\"w\": " << c.w << ", \"h\": " << c.h << ", \"tris\": [";
      for (size_t i = 0; i < tris.size(); ++i) {
        f << (i ? "," : "") << "[";
        for (float v : tris[i].p) f << static_cast<double>(v) << ",";
        f << tris[i].label << "," << tris[i].face << "]";
      }
      f << "]}";
    }
    const std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/tests/geoh/jeocover_ref.py' '" + in + "' '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    JeoCoverBuffer b(c.w, c.h, 1);
    Render(b, tris);
    std::ifstream r(out);
    int covered = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        int label = 0, face = 0;
        double depth = 0;
        ASSERT_TRUE(r >> label >> face >> depth);
        const JeoCoverCell& cell = b.Cell(x, y);
        ASSERT_EQ(cell.label, label) << c.seed << " at " << x << "," << y;
        ASSERT_EQ(cell.face, face) << c.seed << " at " << x << "," << y;
        ASSERT_EQ(cell.depth, static_cast<float>(depth)) << c.seed << " at " << x << "," << y;
        covered += face >= 0;
      }
    EXPECT_GT(covered, c.w * c.h / 4) << "the soup covers the buffer";
  }
}

TEST(JeoCover, RowRulesAndTies) {
  struct Case {
    const char* what;
    Tri tri;
    int row;         // a row checked
    int spansOnRow;  // spans the triangle adds there
  } cases[] = {
      {"one row at y = 3.0", {{1, 3, 5, 6, 3, 5, 3, 3, 5}, 1, 0}, 3, 3},
      {"one row at y = 3.2", {{1, 3.2f, 5, 6, 3.2f, 5, 3, 3.2f, 5}, 1, 0}, 3, 0},
      {"top row ceil(A.y) covered", {{2, 1.0f, 5, 8, 5.0f, 5, 1, 5.0f, 5}, 1, 0}, 1, 1},
      {"bottom row C.y not covered", {{2, 1.0f, 5, 8, 5.0f, 5, 1, 5.0f, 5}, 1, 0}, 5, 0},
      {"rows between", {{2, 0.5f, 5, 8, 4.5f, 5, 1, 6.5f, 5}, 1, 0}, 3, 1},
  };
  for (const Case& c : cases) {
    JeoCoverBuffer b(10, 8, 1);
    const Tri& t = c.tri;
    b.RasterTriangle({t.p[0], t.p[1], t.p[2]}, {t.p[3], t.p[4], t.p[5]}, {t.p[6], t.p[7], t.p[8]}, 1, 0, 0);
    int n = 0;
    const JeoCoverSpanList& l = b.List(c.row & b.bucketMask, 0);
    for (int32_t i = 0; i < l.count; ++i) n += l[i].row == c.row;
    EXPECT_EQ(n, c.spansOnRow) << c.what;
  }
  // Equal depths: the lower worker, then the earlier span, stays.
  JeoCoverBuffer b(10, 4, 2);
  EXPECT_EQ(b.bucketCount, 16);
  b.AddSpan({0, 1, 2.0}, {9, 1, 2.0}, 7, 70, 1);
  b.AddSpan({0, 1, 2.0}, {9, 1, 2.0}, 5, 50, 0);
  b.AddSpan({0, 1, 2.0}, {9, 1, 2.0}, 6, 60, 0);
  b.Resolve(nullptr);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.Cell(x, 1).label, 5);
  EXPECT_EQ(b.List(1, 0).count, 0) << "the lists are emptied for reuse";
  EXPECT_EQ(b.List(1, 0).pageCount, 1) << "and keep their page";
  // Row classes: 16, or the power of two of at least twice the workers.
  EXPECT_EQ(JeoCoverBuffer(4, 4, 8).bucketCount, 16);
  EXPECT_EQ(JeoCoverBuffer(4, 4, 9).bucketCount, 32);
  EXPECT_EQ(JeoCoverBuffer(4, 4, 16).bucketCount, 32);
  EXPECT_EQ(JeoCoverBuffer(4, 4, 17).bucketCount, 64);
  EXPECT_EQ(JeoCoverBuffer(0, -3, 0).cells.size(), 1u) << "at least 1 x 1";
}

TEST(JeoCover, SpanPagesGrowAndAreReused) {
  JeoCoverSpanList l;
  const int n = 3 * JeoCoverSpanList::kPage + 5;
  for (int i = 0; i < n; ++i) l.Add(JeoCoverSpan{float(i), 0, i, i, 0, 0, 1});
  EXPECT_EQ(l.pageCount, 4);
  EXPECT_EQ(l.pageCapacity, 256);
  EXPECT_EQ(l[n - 1].label, n - 1);
  EXPECT_EQ(l[JeoCoverSpanList::kPage].label, JeoCoverSpanList::kPage);
  l.Reset();
  l.Add(JeoCoverSpan{1, 0, 9, 9, 0, 0, 1});
  EXPECT_EQ(l.pageCount, 4);
  EXPECT_EQ(l[0].label, 9);
}

// ---------------------------------------------------------------- scenes

// A camera at the origin looking down -Z and a grid of n x n cells over
// [-s, s]^2 at depth z (faces towards the camera unless flipped), driven by
// a joint.
struct PlaneScene {
  MeshScene s;
  int32_t joint = -1, mesh = -1;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  explicit PlaneScene(int n = 8, double size = 2, double z = -10, bool flip = false) {
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) v.emplace_back(-size + 2 * size * i / n, -size + 2 * size * j / n, z);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
        if (flip) {
          f.push_back(MeshFace{0, {a, d, b}});
          f.push_back(MeshFace{0, {a, c, d}});
        } else {
          f.push_back(MeshFace{0, {a, b, d}});
          f.push_back(MeshFace{0, {a, d, c}});
        }
      }
    Build();
  }
  PlaneScene(std::vector<Vector> verts, std::vector<MeshFace> faces) : v(std::move(verts)), f(std::move(faces)) { Build(); }
  void Build() {
    mesh = s.AddMesh(v, f);
    s.Fill([&] {
      joint = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      s.doc.SetInt(joint, A_MESH, mesh, MESH_PARENT);
      s.doc.SetInt(1, A_MESH, mesh, MESH_SHOW);
      SetObjTransform(s.doc, s.camera, 0, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
      SetObjTransform(s.doc, joint, 0, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
    });
    Weights(std::vector<float>(v.size(), 1.0f));
  }
  void Weights(const std::vector<float>& w, int32_t obj = -1) {
    std::vector<uint8_t> mask(w.size());
    for (size_t i = 0; i < w.size(); ++i) mask[i] = w[i] > 0;
    s.Fill([&] { InitGeoHWeights(s.doc, obj < 0 ? joint : obj, mesh, mask.data(), w.data()); });
  }
  std::unique_ptr<JeoCoverage> Cover(int effort = 12, ParallelTaskPool* pool = nullptr) {
    auto c = std::make_unique<JeoCoverage>(pool);
    c->Setup(s.doc, effort, s.camera, 0);
    return c;
  }
};

int CountLabel(const JeoCoverBuffer& b, int32_t label) {
  int n = 0;
  for (const JeoCoverCell& c : b.cells) n += c.label == label;
  return n;
}

TEST(JeoCover, SetupSizesMarginsAndEfforts) {
  PlaneScene p;
  struct Case {
    int effort;
    double margin;
    int w, h, m;
  } cases[] = {
      {12, 0.075, 160, 90, 3},   // rint(0.5 x 0.075 x 1080 / 12) = 3
      {8, 0.075, 240, 135, 5},   // rint(5.0625)
      {12, 0.0, 160, 90, 1},     // a margin of 0 is raised to 1
      {0, 0.075, 1920, 1080, 40},  // effort 0 is taken as 1: rint(40.5), halves to even
      {-5, 0.075, 1920, 1080, 40},
  };
  for (const Case& c : cases) {
    SetPrefDouble(PREF_geoMargin, c.margin);
    auto cov = p.Cover(c.effort);
    EXPECT_EQ(cov->width, c.w) << c.effort;
    EXPECT_EQ(cov->height, c.h) << c.effort;
    EXPECT_EQ(cov->buffer->bufWidth, c.w);
    EXPECT_EQ(cov->buffer->bufHeight, c.h);
    EXPECT_EQ(cov->margin, c.m) << c.effort;
  }
  SetPrefDouble(PREF_geoMargin, 0.075);
  auto cov = p.Cover();
  EXPECT_GT(CountLabel(*cov->buffer, p.joint), 100) << "the plane is seen and labelled";
  // The depth in the middle is the plane's distance.
  EXPECT_NEAR(cov->buffer->Cell(80, 45).depth, 10.0, 1e-5);
}

TEST(JeoCover, VertexLabelsFromWeightsAndTheDontTrackList) {
  PlaneScene p(2);  // 9 vertices
  std::vector<float> w(9, 1.0f);
  w[0] = 0.998f, w[1] = 0.999f, w[2] = 0.0f;
  p.Weights(w);
  p.s.Fill([&] { SetGeoHDontTrackAt(p.s.doc, p.joint, 0, 4); });
  auto cov = p.Cover();
  std::vector<int32_t> labels;
  cov->VertexLabels(p.mesh, 9, labels);
  const int32_t J = p.joint;
  EXPECT_EQ(labels, (std::vector<int32_t>{-1, J, -1, J, -1, J, J, J, J}));
  // A table entry outside the mesh (from a scene file) is skipped.
  p.s.Fill([&] { p.s.doc.SetInt(900, A_OBJECT, J, OBJ_GEOHVERTS, FindGeoHVertex(p.s.doc, J, 3)); });
  cov->VertexLabels(p.mesh, 9, labels);
  EXPECT_EQ(labels[3], -1);
  // A mesh without a parent: a label no object has.
  p.s.Fill([&] { p.s.doc.SetInt(-1, A_MESH, p.mesh, MESH_PARENT); });
  cov->VertexLabels(p.mesh, 9, labels);
  EXPECT_EQ(labels, std::vector<int32_t>(9, p.mesh + cov->objectCount));
}

TEST(JeoCover, FacesOfTwoJointsUnlabelledFacesAndBackFaces) {
  {  // Left half on the joint, right half on its child: the faces between draw nothing.
    PlaneScene p(8);
    int32_t child = -1;
    p.s.Fill([&] { child = CreateGeoHObj(p.s.doc, 0, 0, p.joint, -1, false); });
    std::vector<float> left(p.v.size()), right(p.v.size());
    for (size_t i = 0; i < p.v.size(); ++i) (p.v[i].x <= 0 ? left : right)[i] = 1.0f;
    p.Weights(left);
    p.Weights(right, child);
    auto cov = p.Cover();
    const JeoCoverBuffer& b = *cov->buffer;
    EXPECT_GT(CountLabel(b, p.joint), 50);
    EXPECT_GT(CountLabel(b, child), 50);
    // The middle column of faces (x from 0 to 0.5) has vertices of both: empty.
    const int y = 45;
    int emptyMid = 0;
    for (int x = 0; x < b.bufWidth; ++x) {
      const JeoCoverCell& c = b.Cell(x, y);
      if (c.label == -1 && c.face < 0 && x > 60 && x < 100) ++emptyMid;
    }
    EXPECT_GT(emptyMid, 0) << "faces spanning two joints are not drawn";
  }
  {  // Unlabelled faces are drawn with label -1 and hide what is behind them.
    PlaneScene p(4);
    p.Weights(std::vector<float>(p.v.size(), 0.5f));  // below the labelling weight
    auto cov = p.Cover();
    const JeoCoverCell& c = cov->buffer->Cell(80, 45);
    EXPECT_EQ(c.label, -1);
    EXPECT_GE(c.face, 0);
    EXPECT_NEAR(c.depth, 10.0, 1e-5);
  }
  {  // Faces turned away: dropped, unless the mesh draws back faces.
    PlaneScene p(4, 2, -10, true);
    EXPECT_EQ(CountLabel(*p.Cover()->buffer, p.joint), 0);
    p.s.Fill([&] { p.s.doc.SetInt(1, A_MESH, p.mesh, MESH_BACKF); });
    EXPECT_GT(CountLabel(*p.Cover()->buffer, p.joint), 100);
    p.s.Fill([&] {
      p.s.doc.SetInt(0, A_MESH, p.mesh, MESH_BACKF);
      p.s.doc.SetInt(1, A_MESH, p.mesh, MESH_NORI);  // flipped normals: front again
    });
    EXPECT_GT(CountLabel(*p.Cover()->buffer, p.joint), 100);
  }
  {  // A face naming a vertex outside the mesh is not drawn.
    PlaneScene p(1);
    p.s.Fill([&] { zv::SetMeshFace(p.s.doc, p.mesh, 0, MeshFace{0, {0, 1, 4000}}); });
    auto cov = p.Cover();
    EXPECT_GT(CountLabel(*cov->buffer, p.joint), 0) << "the other face still draws";
  }
}

TEST(JeoCover, HiddenProbes) {
  PlaneScene p(8);
  auto cov = p.Cover();
  GeoHNode node(p.s.doc, p.joint, nullptr);
  // Probes given in image pixels; cell (cx, cy) of pixel u is (u + 0.5) / 12 - 0.5.
  struct Probe {
    double u, v;
    bool visible;
  } probes[] = {
      {80 * 12 + 5.5, 45 * 12 + 5.5, true},   // middle of the plane
      {5.5, 45 * 12 + 5.5, false},            // cell column 0
      {1919 - 6.5, 45 * 12 + 5.5, false},     // last column
      {80 * 12 + 5.5, 5.5, false},            // row 0
  };
  const int n = sizeof probes / sizeof probes[0];
  node.probeCount = n + 1;
  node.probeImage.Resize(n + 1);
  for (int i = 0; i < n; ++i) node.probeImage.a[i] = probes[i].u, node.probeImage.b[i] = probes[i].v, node.probeImage.c[i] = -1.0;
  // The plane's edge: its cell has neighbours off the plane.
  int edgeX = 80;
  while (cov->buffer->Cell(edgeX + 1, 45).label == p.joint) ++edgeX;
  node.probeImage.a[n] = edgeX * 12 + 5.5, node.probeImage.b[n] = 45 * 12 + 5.5, node.probeImage.c[n] = -1.0;
  EXPECT_EQ(node.CullHiddenProbes(*cov), p.joint);
  for (int i = 0; i < n; ++i) EXPECT_EQ(node.probeImage.c[i] != 0.0, probes[i].visible) << i;
  EXPECT_EQ(node.probeImage.c[n], 0.0) << "at the surface's edge";
  // A mesh without a parent hides everything and validates nothing.
  p.s.Fill([&] { p.s.doc.SetInt(-1, A_MESH, p.mesh, MESH_PARENT); });
  auto cov2 = p.Cover();
  EXPECT_EQ(CountLabel(*cov2->buffer, p.joint), 0);
  EXPECT_GT(CountLabel(*cov2->buffer, p.mesh + cov2->objectCount), 100);
  node.probeImage.c[0] = -1.0;
  node.CullHiddenProbes(*cov2);
  EXPECT_EQ(node.probeImage.c[0], 0.0);
}

TEST(JeoCover, SurfacePointsOnAPlaneAndACylinderAndTheSlopeRule) {
  {
    PlaneScene p(8, 2, -10);
    auto cov = p.Cover();
    std::vector<Vector> pts;
    cov->SurfacePoints(p.joint, pts);
    ASSERT_GT(pts.size(), 100u);
    for (const Vector& q : pts) {
      EXPECT_NEAR(q.z, -10.0, 10.0 * 6e-8) << "on the plane within the depth's float rounding";
      EXPECT_LE(std::abs(q.x), 2.0 + 1e-9);
    }
  }
  {  // A cylinder of radius 2 about the y axis at z = -10, its front half.
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    const int na = 48, nh = 8;
    for (int j = 0; j <= nh; ++j)
      for (int i = 0; i <= na; ++i) {
        const double a = M_PI * i / na;
        v.emplace_back(-2 * std::cos(a), -2 + 4.0 * j / nh, -10 + 2 * std::sin(a));
      }
    for (int j = 0; j < nh; ++j)
      for (int i = 0; i < na; ++i) {
        const int a = j * (na + 1) + i, b = a + 1, c = a + na + 1, d = c + 1;
        f.push_back(MeshFace{0, {a, b, d}});
        f.push_back(MeshFace{0, {a, d, c}});
      }
    PlaneScene p(v, f);
    auto cov = p.Cover(8);
    std::vector<Vector> pts;
    cov->SurfacePoints(p.joint, pts);
    ASSERT_GT(pts.size(), 50u);
    // Each point lies on the facets, between the chord (r cos(pi/2na)) and
    // the circle. Depths run linearly across the buffer, not in perspective:
    // within a facet of width s at depth D >= 8 that is off by at most s^2/(4D).
    const double chord = 2 * std::cos(M_PI / (2 * na)), s = 4 * std::sin(M_PI / (2 * na));
    const double tol = s * s / 32;
    for (const Vector& q : pts) {
      const double r = std::hypot(q.x, q.z + 10);
      EXPECT_LE(r, 2.0 + tol);
      EXPECT_GE(r, chord - tol);
    }
  }
  {  // A plane turned nearly edge-on: its depth changes fast from cell to cell.
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    const double t = 80 * M_PI / 180;
    for (int j = 0; j <= 1; ++j)
      for (int i = 0; i <= 1; ++i) {
        const double x = -3 + 6.0 * i, y = -1.5 + 3.0 * j;
        v.emplace_back(x * std::cos(t), y, -10 - x * std::sin(t));
      }
    f.push_back(MeshFace{0, {0, 1, 3}});
    f.push_back(MeshFace{0, {0, 3, 2}});
    PlaneScene p(v, f);
    std::vector<Vector> pts;
    p.s.Fill([&] { p.s.doc.SetDouble(1.0, A_SCENE, SCENE_GEOH_SLOPE); });
    p.Cover()->SurfacePoints(p.joint, pts);
    const size_t steep = pts.size();
    p.s.Fill([&] { p.s.doc.SetDouble(40.0, A_SCENE, SCENE_GEOH_SLOPE); });
    p.Cover()->SurfacePoints(p.joint, pts);
    EXPECT_EQ(steep, 0u) << "edge-on cells are dropped at a low slope limit";
    EXPECT_GT(pts.size(), 20u) << "and admitted at a high one";
  }
}

TEST(JeoCover, AnyNumberOfWorkersGivesTheSameBuffer) {
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Terrain(60, 400, 5, v, f);
  for (Vector& q : v) q = Vector(q.x, q.y, q.z - 30);
  PlaneScene p(v, f);
  p.s.Fill([&] { p.s.doc.SetInt(1, A_MESH, p.mesh, MESH_BACKF); });
  auto ref = p.Cover(4);
  ASSERT_GT(CountLabel(*ref->buffer, p.joint), 1000);
  for (int workers : {1, 4, 16}) {
    ParallelTaskPool pool(workers);
    auto c = p.Cover(4, &pool);
    EXPECT_EQ(c->buffer->workers, workers);
    ASSERT_EQ(c->buffer->cells.size(), ref->buffer->cells.size());
    int diff = 0;
    for (size_t i = 0; i < ref->buffer->cells.size(); ++i) {
      const JeoCoverCell &a = ref->buffer->cells[i], &b = c->buffer->cells[i];
      diff += a.label != b.label || a.face != b.face || a.depth != b.depth;
    }
    EXPECT_EQ(diff, 0) << workers << " workers";
  }
}

TEST(JeoCover, GarbageSplines) {
  PlaneScene p(8);
  const int seen = CountLabel(*p.Cover()->buffer, p.joint);
  ASSERT_GT(seen, 100);
  int32_t sp = -1;
  p.s.Fill([&] { sp = RotoAxs(p.s.doc).NewSpline(0, kSplineFullFrame, Point(), Point()); });
  ASSERT_GE(sp, 0);
  struct Case {
    const char* what;
    std::function<void()> set, reset;
    bool masks;
  } cases[] = {
      {"a full-frame spline", [] {}, [] {}, true},
      {"attached to an object", [&] { p.s.doc.SetInt(p.s.camera, A_SPLINE, sp, SPLINE_OBJ); },
       [&] { p.s.doc.SetInt(-1, A_SPLINE, sp, SPLINE_OBJ); }, false},
      {"ignored", [&] { p.s.doc.SetInt(1, A_SPLINE, sp, SPLINE_IGNORE); },
       [&] { p.s.doc.SetInt(0, A_SPLINE, sp, SPLINE_IGNORE); }, false},
      {"disabled at the frame", [&] { RotoAxs(p.s.doc).SetSplineEnable(sp, 0, false); },
       [&] { RotoAxs(p.s.doc).SetSplineEnable(sp, 0, true); }, false},
      {"on another shot", [&] { p.s.doc.SetInt(5, A_SPLINE, sp, SPLINE_SHOT); },
       [&] { p.s.doc.SetInt(0, A_SPLINE, sp, SPLINE_SHOT); }, false},
  };
  for (const Case& c : cases) {
    p.s.Fill(c.set);
    auto cov = p.Cover();
    EXPECT_EQ(CountLabel(*cov->buffer, p.joint), c.masks ? 0 : seen) << c.what;
    EXPECT_GT(cov->buffer->Cell(80, 45).face, -1) << "masks clear labels only: " << c.what;
    p.s.Fill(c.reset);
  }
}

struct ReleaseImg {
  void operator()(ImgBuffer* b) const {
    if (b) b->Release();
  }
};

TEST(JeoCover, AlphaIncludeAndExclude) {
  PlaneScene p(8);
  auto base = p.Cover();
  const int seen = CountLabel(*base->buffer, p.joint);
  const int W = 1920, H = 1080;
  std::unique_ptr<ImgBuffer, ReleaseImg> img(NewGeneric24(W, H));
  ASSERT_EQ(img->SetMaskState(1), 1);
  std::vector<uint8_t> row(W);
  // Opaque left of column 960, clear right of it.
  for (int x = 0; x < W; ++x) row[x] = x < 960 ? 255 : 0;
  for (int y = 0; y < H; ++y) img->PutMaskRow(0, y, W, row.data());
  struct Case {
    int polarity;
    int leftLabelled, rightLabelled;  // of the plane's cells left and right of the middle
  } cases[] = {{1, 1, 0}, {2, 0, 1}, {0, 1, 1}, {7, 1, 1}};
  int left = 0, right = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x)
      if (base->buffer->Cell(x, y).label == p.joint) (x < 80 ? left : right)++;
  ASSERT_GT(left, 50);
  ASSERT_GT(right, 50);
  for (const Case& c : cases) {
    auto cov = p.Cover();
    cov->ApplyAlpha(c.polarity, *img);
    int l = 0, r = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x)
        if (cov->buffer->Cell(x, y).label == p.joint) (x < 80 ? l : r)++;
    EXPECT_EQ(l, c.leftLabelled ? left : 0) << c.polarity;
    EXPECT_EQ(r, c.rightLabelled ? right : 0) << c.polarity;
  }
  // Fully opaque: "Include" keeps everything, "Exclude" clears everything.
  for (int x = 0; x < W; ++x) row[x] = 128;
  for (int y = 0; y < H; ++y) img->PutMaskRow(0, y, W, row.data());
  auto inc = p.Cover();
  inc->ApplyAlpha(1, *img);
  EXPECT_EQ(CountLabel(*inc->buffer, p.joint), seen);
  auto exc = p.Cover();
  exc->ApplyAlpha(2, *img);
  EXPECT_EQ(CountLabel(*exc->buffer, p.joint), 0);
  // An image without alpha changes nothing.
  std::unique_ptr<ImgBuffer, ReleaseImg> plain(NewGeneric24(W, H));
  auto none = p.Cover();
  none->ApplyAlpha(2, *plain);
  EXPECT_EQ(CountLabel(*none->buffer, p.joint), seen);
}

}  // namespace
