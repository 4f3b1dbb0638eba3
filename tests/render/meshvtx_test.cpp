// The vertex pass against the camera-view mapper's double-precision
// projection, against OpenCV's projectPoints for the plain Classic lens, at
// the limits of its rules, and identical over vector forms, block edges and
// worker counts.
#include "render/meshvtx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"
#include "render/testkit.h"

#ifdef ZV_HAVE_OPENCV
// tests/render/cvproject.cpp
void CvProjectPoints(const double* xyz, int n, double fx, double fy, double cx, double cy, double k1, double* uv);
#endif

namespace {

using namespace rendertest;

// Puts MeshVtxPath back in the destructor, so a test that forces a path leaves the global as it
// found it even when an ASSERT returns early.
struct PathGuard {
  int32_t saved = MeshVtxPath;
  ~PathGuard() { MeshVtxPath = saved; }
};

// Runs the camera-view pass over world points (mesh transform the identity).
bool RunPass(CamScene& s, const std::vector<double>& pts, int32_t mode, CamMeshVertexPass& pass,
             ParallelTaskPool* pool = nullptr) {
  // Setup must succeed before Run; on false the pass has not run and its arrays must not be read.
  // The points are flat triples of doubles, hence the size divided by 3.
  Map3DCamView mapper(s.view);
  if (!pass.SetupVertices(s.doc, pts.data(), nullptr, static_cast<int32_t>(pts.size() / 3), Transform(), 0, mapper,
                          mode))
    return false;
  pass.Run(pool);
  return true;
}

// One lens, applied to a fresh CamScene by set, with the kind of kernel that SetupVertices has to
// choose for it.
struct LensCase {
  const char* name;
  std::function<void(CamScene&)> set;
  int32_t kind;
  double foldK;  // the Classic k whose fold hides vertices (0: none)
};

// A single Classic k, with or without the anamorphic setting, expects MESHVTX_C. A second
// coefficient, a shifted centre or SetAdvanced expects MESHVTX_SL, and 360 expects MESHVTX_VR. A
// lens added here is also picked up by the bit-identity test below.
const LensCase kLensCases[] = {
    {"plain", [](CamScene&) {}, MESHVTX_C, 0},
    {"classic k>0", [](CamScene& s) { s.SetClassic(0.05); }, MESHVTX_C, 0},
    {"classic k<0", [](CamScene& s) { s.SetClassic(-0.12); }, MESHVTX_C, -0.12},
    {"anamorphic", [](CamScene& s) { s.SetClassic(0.03); s.SetAna(0.7); }, MESHVTX_C, 0},
    {"classic cubic", [](CamScene& s) { s.SetClassic(0.04, 0.01); }, MESHVTX_SL, 0},
    {"classic centre", [](CamScene& s) { s.SetClassic(0.02, 0.0, 0.0, Point(0.01, -0.02)); }, MESHVTX_SL, 0},
    {"radial 4th", [](CamScene& s) { s.SetAdvanced(2, {0.03, 0.002}); }, MESHVTX_SL, 0},
    {"classic folding", [](CamScene& s) { s.SetClassic(-0.25, -0.05); }, MESHVTX_SL, 0},
    {"360", [](CamScene& s) { s.Set360(1); }, MESHVTX_VR, 0},
};

TEST(MeshVertexPass, MatchesTheMapperInDoublePrecision) {
  for (const LensCase& lc : kLensCases) {
    SCOPED_TRACE(lc.name);
    CamScene s;
    lc.set(s);
    const std::vector<Vector> world = s.Cloud(4000, 7);
    const std::vector<double> pts = Flat(world);
    CamMeshVertexPass f3, i2;
    ASSERT_TRUE(RunPass(s, pts, MVOUT_FLOAT3, f3));
    ASSERT_TRUE(RunPass(s, pts, MVOUT_INT2, i2));
    EXPECT_EQ(f3.kind, lc.kind);
    // A second mapper, prepared with the same identity transform and frame 0 as the pass, gives
    // the expected values in doubles.
    Map3DCamView ref(s.view);
    int32_t c = -1;
    ref.Prepare(Transform(), 0, c);
    const double nearDepth = ref.NearClip(), A = ref.AnaDist();
    const bool vr = ref.Is360();
    const double W = vr ? ref.Width360() : s.W, H = vr ? ref.Height360() : s.H;
    int32_t compared = 0, visible = 0;
    double worst = 0;
    for (size_t i = 0; i < world.size(); ++i) {
      Point ndc;
      bool front = false;
      // ProjectNdc gives the unrounded position and Project the integer pixel. A vertex is
      // expected to be visible only if both accept it.
      const bool ok = ref.ProjectNdc(world[i], ndc, &front);
      Pixel px;
      const bool proj = ref.Project(world[i], px);
      // NDC runs from -1 to 1, so a shot 960 wide at zoom 0.5 puts ndc.x = 0 at 0.5 * 960 / 2 * 1
      // = 240, before the pan is added.
      const double ex = s.view.zoomX * W / 2 * (ndc.x + 1) + s.view.panX;
      const double ey = s.view.zoomY * H / 2 * (ndc.y + 1) + s.view.panY;
      const Vector cs = ref.WorldToCam(world[i]);
      // The camera looks along -Z, so a point in front has a negative z and a positive depth.
      const double depth = -cs.z;
      // Away from the strict limits.
      if (std::fabs(depth - nearDepth) < 1e-4 || (A != 0 && std::fabs(depth + A - nearDepth) < 1e-4)) continue;
      if (lc.foldK != 0) {
        const double r2 = std::pow(ref.Aspect() * ndc.x, 2) + ndc.y * ndc.y;
        if (std::fabs(1 + lc.foldK * r2 - 2.0 / 3.0) < 1e-4) continue;
      }
      bool want = proj && ok;
      // Both depth limits are strict: a vertex exactly on the near plane is hidden. The second one
      // applies only when the anamorphic distance is not 0, and a 360 shot has neither.
      if (!vr) want = want && depth > nearDepth && (A == 0 || depth + A > nearDepth);
      ++compared;
      const bool got = f3.arrays.Visible(static_cast<int32_t>(i));
      EXPECT_EQ(got, want) << i;
      EXPECT_EQ(i2.arrays.Visible(static_cast<int32_t>(i)), want) << i;
      if (!want) continue;
      ++visible;
      // MVOUT_FLOAT3 holds screen x, screen y and a third value: the depth, or for a 360 shot the
      // distance from the eye.
      const float* f = f3.arrays.Floats() + 3 * i;
      worst = std::max({worst, std::fabs(f[0] - ex), std::fabs(f[1] - ey)});
      EXPECT_NEAR(f[0], ex, 0.01) << i;
      EXPECT_NEAR(f[1], ey, 0.01) << i;
      // The tolerance grows with the value, because float error does: at depth 5 it is 0.00005.
      EXPECT_NEAR(f[2], vr ? cs.Length() : depth, 1e-5 * (vr ? cs.Length() : depth));
      // Integer pixels equal the mapper's, except next to a rounding tie.
      const int32_t* q = i2.arrays.Int2() + 2 * i;
      // The float position may be off by a little, and beside a tie that changes the integer. An
      // ex of 100.503 may become 100 or 101, so it is not compared; 100.52 must match.
      if (std::fabs(ex - std::floor(ex) - 0.5) > 0.01) EXPECT_EQ(q[0], px.x) << i;
      if (std::fabs(ey - std::floor(ey) - 0.5) > 0.01) EXPECT_EQ(q[1], px.y) << i;
      // Camera space as the mapper's, in floats.
      const float* cm = f3.arrays.cam + 4 * i;
      EXPECT_NEAR(cm[0], cs.x, 1e-5 * (1 + std::fabs(cs.x)));
      EXPECT_NEAR(cm[2], cs.z, 1e-5 * (1 + std::fabs(cs.z)));
      // Camera space takes four floats a vertex and the fourth is written as 0, which keeps the
      // stride at 16 bytes.
      EXPECT_EQ(cm[3], 0.0f);
    }
    // Keeps the test from passing on skipped points: fewer than 100 of the 4000 may fall near a
    // limit, and over 1000 must reach the position checks.
    EXPECT_GT(compared, 3900);
    EXPECT_GT(visible, 1000);
    RecordProperty(std::string("worst_px_") + lc.name, std::to_string(worst));
  }
}

#ifdef ZV_HAVE_OPENCV
// An independent check: the pass starts from world points, while OpenCV gets the same points
// already in camera space, so the focal lengths, centre and k1 below must carry the whole of our
// screen mapping.
TEST(MeshVertexPass, PlainClassicEqualsOpenCvProjectPoints) {
  for (const double k : {0.0, 0.07, -0.05}) {
    SCOPED_TRACE(k);
    CamScene s;
    s.SetClassic(k);
    const std::vector<Vector> world = s.Cloud(3000, 11, 1.0);
    CamMeshVertexPass pass;
    ASSERT_TRUE(RunPass(s, Flat(world), MVOUT_FLOAT2, pass));
    ASSERT_EQ(pass.kind, MESHVTX_C);
    Map3DCamView ref(s.view);
    int32_t c = -1;
    ref.Prepare(Transform(), 0, c);
    // OpenCV's camera looks along +Z with y down: (x, -y, -z) of ours.
    std::vector<double> obj;
    for (const Vector& p : world) {
      const Vector cs = ref.WorldToCam(p);
      obj.insert(obj.end(), {cs.x, -cs.y, -cs.z});
    }
    const double F = ref.FocalScale(), a = ref.Aspect();
    // The pixel is zoom * W / 2 * (ndc.x + 1) + pan and ndc.x is F * x / depth, so the factor on x
    // / depth is fx and the remainder is cx. The y axis has the aspect as an extra factor.
    const double fx = s.W / 2.0 * s.view.zoomX * F, fy = s.H / 2.0 * s.view.zoomY * F * a;
    const double cx = s.W / 2.0 * s.view.zoomX + s.view.panX, cy = s.H / 2.0 * s.view.zoomY + s.view.panY;
    // Our radius is measured in aspect-scaled image units.
    const double k1 = k * (a * F) * (a * F);
    std::vector<double> img(2 * world.size());
    CvProjectPoints(obj.data(), static_cast<int>(world.size()), fx, fy, cx, cy, k1, img.data());
    int32_t n = 0;
    for (size_t i = 0; i < world.size(); ++i) {
      // projectPoints has no near plane and returns a position for points the pass hides, so
      // hidden vertices have no counterpart to compare.
      if (!pass.arrays.Visible(static_cast<int32_t>(i))) continue;
      ++n;
      const float* f = pass.arrays.Floats() + 2 * i;
      EXPECT_NEAR(f[0], img[2 * i], 0.01) << i;
      EXPECT_NEAR(f[1], img[2 * i + 1], 0.01) << i;
    }
    EXPECT_GT(n, 2000);
  }
}
#endif

// A C pass whose camera space is the input itself: x, y over the depth -z.
ParallelCMeshVertex UnitTask(MeshVtxArrays& a, const std::vector<float>& v, float nearDepth, float k, float ana) {
  // The task borrows v and the arrays by pointer, so both must outlive it. With mz = -1 an input z
  // of -1 is depth 1, and x and y then reach the screen unscaled.
  ParallelCMeshVertex t;
  t.vtxF = v.data();
  const float id[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(t.xff, id, sizeof id);
  t.mz = -1;
  t.nearDepth = nearDepth;
  t.k = k;
  t.anaDist = ana;
  t.vis = a.vis;
  t.cam = a.cam;
  t.screen = a.screen;
  t.mode = a.mode;
  return t;
}

TEST(MeshVertexPass, StrictLimits) {
  PathGuard g;
  // The vertex whose Classic factor is exactly the fold factor (k < 0).
  const float k = -0.25f;
  // Steps up one float at a time from 1 until the factor no longer exceeds the limit. With k =
  // -0.25 a factor of 2/3 would be met where the square is 4/3, near 1.1547.
  float fold = 1.0f;
  while (k * (fold * fold) + 1.0f > kMeshFoldFactor) fold = std::nextafter(fold, 10.0f);
  // Tells whether the walk landed on the limit or jumped over it. If it jumped, the "kept" case
  // falls back to x = 1 with factor 0.75, and the EXPECT_TRUE below reports that the exact case
  // was not tested.
  const bool exact = k * (fold * fold) + 1.0f == kMeshFoldFactor;
  struct Case {
    const char* what;
    float x, y, z;     // camera space
    float nearDepth, k, ana;
    bool visible;
  };
  // The screen limit of 30000 is inclusive and the near limit is not. Floats near 30000 are about
  // 0.002 apart, so 30000.01f is a distinct value beyond the limit. In the last three rows depth 1
  // plus ana gives 0.6, 0.5 and 0.4 against a near depth of 0.5.
  const std::vector<Case> cases = {
      {"30000 kept", 30000.0f, 5, -1, 0.5f, 0, 0, true},
      {"-30000 kept", -30000.0f, -30000.0f, -1, 0.5f, 0, 0, true},
      {"30000.01 not", 30000.01f, 5, -1, 0.5f, 0, 0, false},
      {"y -30000.01 not", 5, -30000.01f, -1, 0.5f, 0, 0, false},
      {"on the near plane", 1, 1, -0.5f, 0.5f, 0, 0, false},
      {"just beyond it", 1, 1, std::nextafter(-0.5f, -1.0f), 0.5f, 0, 0, true},
      {"depth 0", 3, 4, 0, 0, 0, 0, false},
      {"behind", 3, 4, 2, 0, 0, 0, false},
      {"fold factor kept", exact ? fold : 1.0f, 0, -1, 0.5f, k, 0, true},
      {"below the fold", std::nextafter(fold, 10.0f), 0, -1, 0.5f, k, 0, false},
      {"z + A above near", 1, 1, -1, 0.5f, 0, -0.4f, true},
      {"z + A at near", 1, 1, -1, 0.5f, 0, -0.5f, false},
      {"z + A below near", 1, 1, -1, 0.5f, 0, -0.6f, false},
  };
  EXPECT_TRUE(exact) << "a float vertex meets the fold factor exactly";
  for (int32_t path = 0; path <= 2; ++path) {
    // Path 2 is tried only on processors that report AVX2.
    if (path == 2 && !(CpuFeatures & CPU_AVX2)) continue;
    MeshVtxPath = path;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " path " + std::to_string(path));
      MeshVtxArrays a;
      ASSERT_TRUE(a.Alloc(1, MVOUT_FLOAT3));
      const std::vector<float> v = {c.x, c.y, c.z};
      ParallelCMeshVertex t = UnitTask(a, v, c.nearDepth, c.k, c.ana);
      t.Run(0, 1, 0);
      EXPECT_EQ(a.Visible(0), c.visible);
      const float* f = a.Floats();
      // A hidden vertex still gets a screen value. At depth 0 the divisor is replaced by 1, so 3,
      // 4 comes out as 3, 4 and not as infinity.
      if (c.z == 0) {  // divided by 1
        EXPECT_EQ(f[0], c.x);
        EXPECT_EQ(f[1], c.y);
      }
      // With an anamorphic distance, y is divided by depth + ana: 1 / (1 - 0.4) is about 1.667.
      if (c.ana != 0 && c.visible) EXPECT_FLOAT_EQ(f[1], c.y / (-c.z + c.ana));
    }
  }
}

TEST(MeshVertexPass, IntegerPixelsRoundTiesToEven) {
  MeshVtxArrays a;
  ASSERT_TRUE(a.Alloc(4, MVOUT_INT2));
  // Depth is 1 throughout, so these values meet the rounding unchanged. 0.49999997f catches
  // rounding done by adding 0.5 and truncating: that sum rounds to 1.0f and would give 1 in place
  // of 0.
  const std::vector<float> v = {2.5f, 3.5f, -1, -2.5f, -3.5f, -1, 0.49999997f, 1.5f, -1, 7.25f, 7.75f, -1};
  ParallelCMeshVertex t = UnitTask(a, v, 0.5f, 0, 0);
  t.Run(0, 4, 0);
  const int32_t want[8] = {2, 4, -2, -4, 0, 2, 7, 8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a.Int2()[i], want[i]) << i;
  // NaN and values beyond int32 give INT32_MIN, the result the SSE float-to-int conversions also
  // return, so scalar and vector code can agree on them.
  EXPECT_EQ(MeshRoundPixel(std::nanf("")), INT32_MIN);
  EXPECT_EQ(MeshRoundPixel(3e9f), INT32_MIN);
}

TEST(MeshVertexPass, BehindA360CameraIsVisibleAtTheSideEdges) {
  CamScene s;
  s.Set360(1);
  s.view.zoomX = s.view.zoomY = 1;
  s.view.panX = s.view.panY = 0;
  // The points are written in camera space and moved to world by the pose, which the pass undoes.
  // Positive z is behind the camera, where an ordinary shot would hide them.
  const Transform pose = s.Pose();
  // Straight behind, a hair to the right and to the left.
  const std::vector<Vector> world = {Vector(1e-6, 0, 5) * pose, Vector(-1e-6, 0, 5) * pose,
                                     Vector(0, 0, -5) * pose};
  CamMeshVertexPass p;
  ASSERT_TRUE(RunPass(s, Flat(world), MVOUT_FLOAT3, p));
  ASSERT_EQ(p.kind, MESHVTX_VR);
  const float* f = p.arrays.Floats();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(p.arrays.Visible(i));
  EXPECT_NEAR(f[0], s.W, 0.01);   // right edge: lon = pi
  EXPECT_NEAR(f[3], 0.0, 0.01);   // left edge: lon = -pi
  EXPECT_NEAR(f[6], s.W / 2.0, 0.01);
  EXPECT_NEAR(f[7], s.H / 2.0, 0.01);
  EXPECT_NEAR(f[2], 5.0, 1e-5);   // the distance
}

// Bytes of the arrays that a pass defines for n vertices.
struct Snapshot {
  std::vector<uint8_t> screen, cam, vis;
};
// Reads count vertices, not the padded size, so bytes past the last vertex do not matter.
// Comparing bytes is stricter than comparing floats: 0 and -0 differ, while NaNs with equal bits
// match.
Snapshot Take(const MeshVtxArrays& a) {
  Snapshot s;
  const auto* sc = static_cast<const uint8_t*>(a.screen);
  s.screen.assign(sc, sc + size_t(a.count) * a.Stride() * 4);
  const auto* cm = reinterpret_cast<const uint8_t*>(a.cam);
  s.cam.assign(cm, cm + size_t(a.count) * 16);
  for (int32_t i = 0; i < a.count; ++i) s.vis.push_back(a.Visible(i) ? 1 : 0);
  return s;
}

TEST(MeshVertexPass, VectorFormsBlockEdgesAndWorkersAreBitIdentical) {
  PathGuard g;
  // 63, 64 and 65 lie around a block of 64 vertices, 1 is a lone remainder, and 100000 is large
  // enough to share among workers.
  const std::vector<int32_t> counts = {1, 63, 64, 65, 100000};
  std::vector<std::unique_ptr<ParallelTaskPool>> pools;
  for (int w : {1, 4, 16}) pools.push_back(std::make_unique<ParallelTaskPool>(w));
  for (const LensCase& lc : kLensCases) {
    CamScene s;
    lc.set(s);
    // Some points behind the camera and on the near plane too.
    const std::vector<double> all = Flat(s.Cloud(100000, 3, 3.0));
    for (int32_t n : counts) {
      for (int32_t mode : {MVOUT_INT2, MVOUT_FLOAT3}) {
        SCOPED_TRACE(std::string(lc.name) + " n " + std::to_string(n) + " mode " + std::to_string(mode));
        // Smaller counts are prefixes of one cloud, so the same vertex is computed at the same
        // index for each count.
        std::vector<double> pts(all.begin(), all.begin() + 3 * n);
        // The reference is path 0 without a pool. MeshVtxPath is global, so it has to be set
        // before each RunPass.
        MeshVtxPath = 0;
        CamMeshVertexPass ref;
        ASSERT_TRUE(RunPass(s, pts, mode, ref, nullptr));
        const Snapshot want = Take(ref.arrays);
        for (int32_t path = 1; path <= 2; ++path) {
          if (path == 2 && !(CpuFeatures & CPU_AVX2)) continue;
          MeshVtxPath = path;
          for (auto& pool : pools) {
            CamMeshVertexPass p;
            ASSERT_TRUE(RunPass(s, pts, mode, p, pool.get()));
            const Snapshot got = Take(p.arrays);
            EXPECT_EQ(got.vis, want.vis) << "path " << path << " workers " << pool->Workers();
            EXPECT_EQ(got.screen, want.screen) << "path " << path << " workers " << pool->Workers();
            EXPECT_EQ(got.cam, want.cam) << "path " << path << " workers " << pool->Workers();
          }
        }
      }
    }
  }
}

TEST(MeshVertexPass, NoVerticesRunsNothing) {
  CamScene s;
  CamMeshVertexPass p;
  Map3DCamView mapper(s.view);
  ASSERT_TRUE(p.SetupVertices(s.doc, nullptr, nullptr, 0, Transform(), 0, mapper, MVOUT_INT2));
  // Setup with no vertices must still allocate, as these fills write 8 and 64 bytes. A run that
  // touched a block anyway would overwrite the markers.
  std::memset(p.arrays.vis, 0xAB, 8);
  std::memset(p.arrays.screen, 0xAB, 64);
  p.Run();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.arrays.vis[i], 0xAB);
  EXPECT_EQ(static_cast<uint8_t*>(p.arrays.screen)[63], 0xAB);
}

TEST(MeshVertexPass, ChunksStartAtMultiplesOf64) {
  struct Case {
    int64_t n;
    int32_t workers, want;
  };
  // The expected sizes follow n / (4 * workers), rounded up to a multiple of 64 and at least 1024:
  // 100000 / 64 is 1562.5, hence 1600, and 10000000 / 32 is 312500, hence 312512. Whole blocks of
  // 64 vertices fill 8 bytes of vis, so two chunks do not share a byte of it.
  for (const Case& c : {Case{100000, 16, 1600}, Case{1000, 4, 1024}, Case{10000000, 8, 312512}, Case{0, 0, 1024}}) {
    EXPECT_EQ(MeshPassQuantum(c.n, 4, c.workers, true), c.want) << c.n;
    EXPECT_EQ(MeshPassQuantum(c.n, 4, c.workers, true) % 64, 0);
  }
}

TEST(MeshVertexPass, ArraysRefuseOverflow) {
  MeshVtxArrays a;
  EXPECT_FALSE(a.Alloc(-1, MVOUT_INT2));
  // This count fits an int32, but its padded size and byte sizes do not, so Alloc must refuse it
  // and leave screen null.
  EXPECT_FALSE(a.Alloc(int64_t(INT32_MAX), MVOUT_FLOAT3));
  EXPECT_EQ(a.screen, nullptr);
  ASSERT_TRUE(a.Alloc(65, MVOUT_FLOAT3));
  // 65 vertices are padded to two blocks of 64, and both arrays start on a 64-byte boundary.
  EXPECT_EQ(a.aligned, 128);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.cam) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.screen) % 64, 0u);
}

TEST(MeshVertexPass, MeshRowsGoThroughTheCache) {
  CamScene s;
  const Transform pose = s.Pose();
  std::vector<Vector> local = {Vector(0, 0, -5), Vector(1, 0, -5), Vector(0, 1, -6)};
  std::vector<Vector> world;
  for (const Vector& v : local) world.push_back(v * pose);
  // Unlike the tests above, this one takes its vertices from a mesh row of the document through
  // Setup. The world points serve as the expected positions.
  const int32_t m = s.AddMesh(world, {MeshFace{7, {0, 1, 2}}});
  Map3DCamView mapper(s.view);
  CamMeshVertexPass p;
  ASSERT_TRUE(p.Setup(s.doc, m, 0, mapper, MVOUT_FLOAT2));
  p.Run();
  Map3DCamView ref(s.view);
  int32_t c = -1;
  ref.Prepare(Transform(), 0, c);
  for (int i = 0; i < 3; ++i) {
    Point ndc;
    ASSERT_TRUE(ref.ProjectNdc(world[i], ndc));
    EXPECT_TRUE(p.arrays.Visible(i));
    EXPECT_NEAR(p.arrays.Floats()[2 * i], s.view.zoomX * s.W / 2 * (ndc.x + 1) + s.view.panX, 0.01);
  }
  EXPECT_FALSE(p.Setup(s.doc, m + 5, 0, mapper, MVOUT_FLOAT2)) << "no such mesh";
}

// A document's current frame as a fixed number.
class FixedFrame : public Map3DHooks {
 public:
  explicit FixedFrame(int32_t f) : f_(f) {}
  int32_t CurrentFrame(const SceneDoc&) override { return f_; }

 private:
  int32_t f_;
};

// The current frame is the one the form the pass was made with gives.
TEST(MeshVertexPass, TheCurrentFrameComesFromTheFormThePassWasMadeWith) {
  CamScene s;
  const std::vector<double> pts = Flat(s.Cloud(64, 3));
  FixedFrame made(2), later(5);
  // The pass is constructed while made is installed and set up while later is. A frame of 2 shows
  // that it kept the hooks from its construction; looking them up during setup would give 5.
  Map3DHooks* prev = SetMap3DHooks(&made);
  CamMeshVertexPass pass;
  SetMap3DHooks(&later);
  Map3DCamView mapper(s.view);
  const bool set = pass.SetupVertices(s.doc, pts.data(), nullptr, 64, Transform(), MAP3D_CURRENT_FRAME, mapper,
                                      MVOUT_FLOAT2);
  // Restored before the ASSERT, which returns on failure: made and later are locals, and the
  // global must not go on pointing at them.
  SetMap3DHooks(prev);
  ASSERT_TRUE(set);
  EXPECT_EQ(pass.frame, 2);
  // One made with a form given keeps it.
  CamMeshVertexPass given(later);
  ASSERT_TRUE(given.SetupVertices(s.doc, pts.data(), nullptr, 64, Transform(), MAP3D_CURRENT_FRAME, mapper,
                                  MVOUT_FLOAT2));
  EXPECT_EQ(given.frame, 5);
}

}  // namespace
