// Shot images in the perspective view without a GL context: the texture
// record's rebuild rule, the source of each texture frame code, own-texture
// formats, the covered pixel rectangle and its texture matrix, the live
// projection planes, the screen grids and the screen pass decision; keyed
// screens and matte textures through a keyer double.
#include "viewmodel/persp/pertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "lens/lenseng.h"
#include "shots/testkit.h"
#include "shots/trkimage.h"
#include "support/tempdir.h"
#include "viewmodel/persp/screenkey.h"

namespace {

TEST(PerTex, RebuildRule) {
  struct Case {
    const char* what;
    int32_t sel, imageFrame, projFrame;
    bool selected;
    int32_t frame;
    bool rebuild;
  } cases[] = {
      {"own texture, same selection", 0, -1, -1, false, 5, false},
      {"own texture, selected since", 0, -1, -1, true, 5, true},
      {"unselected since", 1, -1, -1, false, 5, true},
      {"follows the frame, same frame", 0, 5, -1, false, 5, false},
      {"follows the frame, other frame", 0, 5, -1, false, 6, true},
      {"image frame 0 on frame 0", 0, 0, -1, false, 0, false},
      {"live projection: every draw", 0, 5, 5, false, 5, true},
  };
  for (const Case& c : cases) {
    MeshTexRec r;
    r.selState = c.sel, r.imageFrame = c.imageFrame, r.projFrame = c.projFrame;
    EXPECT_EQ(MeshTexNeedsRebuild(r, c.selected, c.frame), c.rebuild) << c.what;
  }
  const MeshTexRec fresh;
  EXPECT_EQ(fresh.texture, 0u);
  EXPECT_EQ(fresh.selState, 0);
  EXPECT_EQ(fresh.projFrame, -1);
  EXPECT_EQ(fresh.imageFrame, -1);
  EXPECT_EQ(fresh.hasAlpha, 0);
}

TEST(PerTex, SourceOfEachFrameCode) {
  struct Case {
    int32_t code;
    ShotTexImage image;
    int32_t frame, imageFrame, projFrame;
    bool alpha;
  } cases[] = {
      {-4, ShotTexImage::FrameAlpha, 12, 12, -1, true}, {-3, ShotTexImage::Matte, 12, 12, -1, true},
      {-2, ShotTexImage::Frame, 12, 12, -1, false},     {-1, ShotTexImage::Frame, 12, 12, 12, false},
      {0, ShotTexImage::Frame, 0, -1, -1, false},       {7, ShotTexImage::Frame, 7, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const ShotTexSource s = MeshTexSourceFor(c.code, 12);
    EXPECT_EQ(s.image, c.image);
    EXPECT_EQ(s.frame, c.frame);
    EXPECT_EQ(s.imageFrame, c.imageFrame);
    EXPECT_EQ(s.projFrame, c.projFrame);
    EXPECT_EQ(s.alpha, c.alpha);
  }
  // Code 7 shows frame 7 on every drawn frame, and its record is kept.
  for (int32_t f : {0, 3, 7, 100}) EXPECT_EQ(MeshTexSourceFor(7, f).frame, 7);
  MeshTexRec r;
  r.imageFrame = MeshTexSourceFor(7, 3).imageFrame;
  EXPECT_FALSE(MeshTexNeedsRebuild(r, false, 4));
}

TEST(PerTex, OwnTextureFormats) {
  struct Case {
    int32_t w, h;
    size_t floats, compact;
    OwnTexFormat want;
  } cases[] = {
      {4, 3, 4 * 3 * 16, 0, OwnTexFormat::Float4},
      {4, 3, 4 * 3 * 16, 4 * 3 * 4, OwnTexFormat::Float4},
      {4, 3, 0, 4 * 3 * 4, OwnTexFormat::Rgba8},
      {5, 3, 0, 16 * 3, OwnTexFormat::Rgb8Padded},  // 15 bytes padded to 16
      {4, 3, 0, 12 * 3, OwnTexFormat::Rgb8Padded},
      {5, 3, 0, 15 * 3, OwnTexFormat::None},        // unpadded rows
      {4, 3, 4 * 3 * 16 - 1, 0, OwnTexFormat::None},
      {4, 3, 0, 4 * 3 * 4 + 1, OwnTexFormat::None},
      {0, 3, 0, 0, OwnTexFormat::None},
      {-4, -3, 0, 48, OwnTexFormat::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectOwnTexFormat(c.w, c.h, c.floats, c.compact), c.want) << c.w << "x" << c.h << " " << c.floats
                                                                          << " " << c.compact;
  EXPECT_EQ(OwnTexRgbRowBytes(1), 4);
  EXPECT_EQ(OwnTexRgbRowBytes(7), 24);
}

TEST(PerTex, TextureSides) {
  struct Case {
    int32_t side, max;
    bool npot;
    int32_t want;
  } cases[] = {{1, 4096, false, 16},   {16, 4096, false, 16},  {17, 4096, false, 32},    {482, 4096, false, 512},
               {272, 4096, false, 512}, {1920, 4096, false, 2048}, {5000, 4096, false, 4096}, {5000, 4096, true, 4096},
               {482, 4096, true, 482}};
  for (const Case& c : cases) EXPECT_EQ(TexSideFor(c.side, c.max, c.npot), c.want) << c.side;
}

// The formula: a texel column x of the image sits at s = x / W, which the
// matrix must send to (x - x0) / texW.
void ExpectMapsBack(const ProjTexRect& r, int32_t W, int32_t H) {
  for (int32_t i : {0, 1, r.width / 2, r.width - 1})
    for (int32_t j : {0, 1, r.height / 2, r.height - 1}) {
      const double s = static_cast<double>(r.x0 + i) / W, t = static_cast<double>(r.y0 + j) / H;
      const double sp = r.matrix[0] * s + r.matrix[4] * t + r.matrix[12];
      const double tp = r.matrix[1] * s + r.matrix[5] * t + r.matrix[13];
      EXPECT_NEAR(sp, static_cast<double>(i) / r.texW, 1e-6) << i << "," << j;
      EXPECT_NEAR(tp, static_cast<double>(j) / r.texH, 1e-6) << i << "," << j;
    }
  EXPECT_EQ(r.matrix[10], 1.0f);
  EXPECT_EQ(r.matrix[15], 1.0f);
}

TEST(PerTex, QuarterRectangleOfA1080pPlate) {
  // floor(0.25 * 1919) = 479, floor(0.25 * 1079) = 269,
  // ceil(0.5 * 1919) - 479 + 1 = 482, ceil(0.5 * 1079) - 269 + 1 = 272.
  const ProjTexRect r = MakeProjTexRect(1920, 1080, 0.25, 0.25, 0.5, 0.5, 16384, false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.x0, 479);
  EXPECT_EQ(r.y0, 269);
  EXPECT_EQ(r.width, 482);
  EXPECT_EQ(r.height, 272);
  EXPECT_EQ(r.texW, 512);
  EXPECT_EQ(r.texH, 512);
  ExpectMapsBack(r, 1920, 1080);
  // With non-power-of-two textures the texture is the plate's size.
  const ProjTexRect n = MakeProjTexRect(1920, 1080, 0.25, 0.25, 0.5, 0.5, 16384, true);
  ASSERT_TRUE(n.ok);
  EXPECT_EQ(n.texW, 1920);
  EXPECT_EQ(n.texH, 1080);
  ExpectMapsBack(n, 1920, 1080);
}

TEST(PerTex, RectanglesClampedOrRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double ulo, vlo, uhi, vhi;
    bool ok;
    int32_t x0, y0, w, h;
  } cases[] = {
      {"whole plate", 0, 0, 1, 1, true, 0, 0, 640, 480},
      {"partly outside", -0.5, -2, 0.5, 3, true, 0, 0, 321, 480},  // ceil(0.5 * 639) = 320
      {"a point", 0.5, 0.5, 0.5, 0.5, true, 319, 239, 2, 2},
      {"reversed in u", 0.6, 0.1, 0.4, 0.9, false, 0, 0, 0, 0},
      {"reversed in v", 0.1, 0.9, 0.4, 0.1, false, 0, 0, 0, 0},
      {"left of the plate", -3, 0, -2, 1, false, 0, 0, 0, 0},
      {"right of the plate", 2, 0, 3, 1, false, 0, 0, 0, 0},
      {"not a number", nan, 0, 1, 1, false, 0, 0, 0, 0},
      {"infinite", 0, 0, inf, 1, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjTexRect r = MakeProjTexRect(640, 480, c.ulo, c.vlo, c.uhi, c.vhi, 16384, false);
    ASSERT_EQ(r.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r.x0, c.x0);
    EXPECT_EQ(r.y0, c.y0);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
    ExpectMapsBack(r, 640, 480);
  }
  EXPECT_FALSE(MakeProjTexRect(0, 480, 0, 0, 1, 1, 16384, false).ok);
  // Clamped to the largest texture.
  const ProjTexRect big = MakeProjTexRect(8192, 100, 0, 0, 1, 1, 4096, false);
  ASSERT_TRUE(big.ok);
  EXPECT_EQ(big.width, 4096);
  EXPECT_EQ(big.texW, 4096);
}

TEST(PerTex, LiveProjectionPlanesProjectIntoTheImage) {
  // Identity mesh-to-camera: a point straight ahead lands at the texture's
  // centre, one on the edge of the field of view at s = 1.
  const float I[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float P[16];
  const double fov = 2 * std::atan(0.5), aspect = 1.5;
  MeshProjectionPlanes(fov, aspect, 0.1, 1000, I, P);
  auto project = [&](double x, double y, double z, double& s, double& t) {
    const double S = P[0] * x + P[4] * y + P[8] * z + P[12];
    const double T = P[1] * x + P[5] * y + P[9] * z + P[13];
    const double Q = P[3] * x + P[7] * y + P[11] * z + P[15];
    s = S / Q, t = T / Q;
  };
  double s, t;
  project(0, 0, -10, s, t);
  EXPECT_NEAR(s, 0.5, 1e-6);
  EXPECT_NEAR(t, 0.5, 1e-6);
  project(5, 0, -10, s, t);  // tan(fov / 2) = 0.5: x = 5 at z = -10 is the right edge
  EXPECT_NEAR(s, 1.0, 1e-6);
  project(0, 5 / aspect, -10, s, t);  // the top edge
  EXPECT_NEAR(t, 1.0, 1e-6);
  // A translation of the mesh moves the projected point accordingly.
  const float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
  MeshProjectionPlanes(fov, aspect, 0.1, 1000, M, P);
  project(0, 0, -10, s, t);
  EXPECT_NEAR(s, 1.0, 1e-6);
}

TEST(PerTex, ProjectedBoundsOfTheMeshesPointsInFront) {
  // tan(fov / 2) = 0.5, aspect 1.5: u = 0.5 + 0.5 x / (0.5 d), v = 0.5 + 0.5 y 1.5 / (0.5 d) at depth d.
  const float I[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float P[16];
  MeshProjectionPlanes(2 * std::atan(0.5), 1.5, 0.1, 1000, I, P);
  double lo[2], hi[2];
  struct Case {
    const char* what;
    std::vector<float> xyz;
    bool ok;
    double lo[2], hi[2];
  } cases[] = {
      {"a quad at depth 10", {-1, -1, -10, 2, -1, -10, 2, 1, -10, -1, 1, -10}, true, {0.4, 0.35}, {0.7, 0.65}},
      // Points at the camera or behind it are left out.
      {"one point behind", {-1, -1, -10, 2, 1, -10, 50, 50, 5, 3, 3, 0}, true, {0.4, 0.35}, {0.7, 0.65}},
      {"all behind: no texture", {0, 0, 1, 1, 1, 2}, false, {0, 0}, {0, 0}},
      {"no points", {}, false, {0, 0}, {0, 0}},
      {"beyond the frame", {-20, 0, -10, 20, 0, -10}, true, {-1.5, 0.5}, {2.5, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(MeshProjectedUVBounds(P, c.xyz, lo, hi), c.ok);
    if (!c.ok) continue;
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(lo[k], c.lo[k], 1e-6);
      EXPECT_NEAR(hi[k], c.hi[k], 1e-6);
    }
  }
  // A far-out quad's covered rectangle on a 1920 x 1080 plate gives no negative size.
  const ProjTexRect r = MakeProjTexRect(1920, 1080, -1.5, 0.5, 2.5, 0.5, 16384, false);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.x0, 0);
  EXPECT_EQ(r.width, 1920);
  EXPECT_EQ(r.height, 2);  // floor(0.5 * 1079) = 539 to ceil(539.5) = 540
}

TEST(PerTex, GridCountsHeldToOneTo512) {
  struct Case {
    int32_t in, out;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {32, 32}, {512, 512}, {513, 512}, {1 << 30, 512}};
  for (const Case& c : cases) EXPECT_EQ(ScreenGridCount(c.in), c.out) << c.in;
  const ScreenMesh m = MakeFlatScreen(0, 100000, 0.5, 10, 1.5, nullptr);
  EXPECT_EQ(m.cols, 1);
  EXPECT_EQ(m.rows, 512);
  EXPECT_EQ(m.tris.size(), 6u * 512);
}

TEST(PerTex, FlatScreenGridAndTriangles) {
  const double s = 0.5, D = 10, a = 1.5;
  const ScreenMesh m = MakeFlatScreen(4, 2, s, D, a, nullptr);
  ASSERT_EQ(m.xyz.size(), 3u * 5 * 3);
  ASSERT_EQ(m.st.size(), 2u * 5 * 3);
  ASSERT_EQ(m.tris.size(), 6u * 4 * 2);
  for (int j = 0; j <= 2; ++j)
    for (int k = 0; k <= 4; ++k) {
      const size_t i = static_cast<size_t>(j * 5 + k);
      const double u = (k / 4.0 - 0.5) * 2, v = (j / 2.0 - 0.5) * 2;
      EXPECT_NEAR(m.xyz[3 * i], u * s * D, 1e-5);
      EXPECT_NEAR(m.xyz[3 * i + 1], -v * s * D / a, 1e-5);
      EXPECT_NEAR(m.xyz[3 * i + 2], -D, 1e-5);
      EXPECT_NEAR(m.st[2 * i], k / 4.0, 1e-7);
      EXPECT_NEAR(m.st[2 * i + 1], 1 - j / 2.0, 1e-7);
    }
  // The first quad: (b + C + 1, b + C + 2, b), (b + C + 2, b + 1, b) with b = 0, C = 4.
  const uint32_t first[6] = {5, 6, 0, 6, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.tris[i], first[i]);
  for (uint32_t i : m.tris) EXPECT_LT(i, 15u);
  // The undistortion is applied to every vertex before scaling.
  const ScreenMesh bent = MakeFlatScreen(4, 2, s, D, a, [](double& u, double& v) { u *= 1.1, v *= 0.9; });
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_NEAR(bent.xyz[3 * i], 1.1 * m.xyz[3 * i], 1e-5);
    EXPECT_NEAR(bent.xyz[3 * i + 1], 0.9 * m.xyz[3 * i + 1], 1e-5);
    EXPECT_EQ(bent.st[2 * i], m.st[2 * i]);
  }
}

// numpy inverts the Classic lens d = p (1 + k (a^2 px^2 + py^2)) at every grid
// point of the image (the real root of the radial cubic nearest the image
// radius); the bent screen's vertices, seen from the camera, must land there.
const char* const kClassicPeer = R"(
import sys, numpy as np
k, a, C, R, dst = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
out = []
for j in range(R + 1):
    for i in range(C + 1):
        u, v = (i / C - 0.5) * 2, (j / R - 0.5) * 2
        rd = np.sqrt(a * a * u * u + v * v)
        if rd == 0:
            out += [u, v]; continue
        roots = np.roots([k, 0.0, 1.0, -rd])
        real = roots[np.abs(roots.imag) < 1e-9].real
        r = real[np.argmin(np.abs(real - rd))]
        out += [u * r / rd, v * r / rd]
np.array(out, dtype=np.float64).tofile(dst)
)";

TEST(PerTex, ScreenBentByAClassicLensLinesUpWithNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy is not installed";
  TempDir dir;
  const std::string script = dir.File("peer.py"), out = dir.File("grid.f64");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kClassicPeer, f);
    std::fclose(f);
  }
  const int32_t W = 1920, H = 1080, C = 32, R = 18;
  const double a = static_cast<double>(W) / H, s = std::tan(0.5 * 0.9), D = 25;
  // Negative k folds at r = sqrt(-1 / (3 k)); -0.03 keeps the corners (r = 2.04) inside.
  for (double k : {-0.03, 0.05, 0.15}) {
    SCOPED_TRACE(k);
    char args[160];
    std::snprintf(args, sizeof args, " %.17g %.17g %d %d ", k, a, C, R);
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "'" + args + "'" + out + "'").c_str()), 0);
    std::vector<double> want(2 * (C + 1) * (R + 1));
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(want.data(), sizeof(double), want.size(), f), want.size());
    std::fclose(f);
    SolverLensParms parms;
    parms.model = 1;
    parms.quadratic = k;
    const SolverLensEng lens(parms, a);
    const ScreenUndistort undo = ScreenLensUndistort(lens, s);
    ASSERT_TRUE(undo);
    const ScreenMesh m = MakeFlatScreen(C, R, s, D, a, undo);
    double worst = 0;
    for (size_t i = 0; i < want.size() / 2; ++i) {
      // The vertex seen through the camera (looking down -Z, half-width s).
      const double X = m.xyz[3 * i], Y = m.xyz[3 * i + 1], Z = m.xyz[3 * i + 2];
      const double u = X / -Z / s, v = -Y * a / -Z / s;
      const double dx = (u - want[2 * i]) * W / 2, dy = (v - want[2 * i + 1]) * H / 2;
      worst = std::max(worst, std::max(std::fabs(dx), std::fabs(dy)));
    }
    EXPECT_LE(worst, 1.0) << "pixels";
    EXPECT_LE(worst, 0.01) << "pixels";
  }
  // An undistorted lens makes a flat grid.
  const SolverLensEng plain(SolverLensParms{}, a);
  EXPECT_FALSE(ScreenLensUndistort(plain, s));
}

TEST(PerTex, SphereOfA360Shot) {
  const double D = 7;
  const ScreenMesh m = MakeScreenSphere(8, 4, D);
  EXPECT_EQ(m.rows, 16);
  EXPECT_EQ(m.cols, 48);
  EXPECT_EQ(m.tris.size(), 6u * 16 * 48);  // 16 x 48 quads
  ASSERT_EQ(m.xyz.size(), 3u * 17 * 49);
  for (size_t i = 0; i < 17 * 49; ++i)
    EXPECT_NEAR(std::hypot(m.xyz[3 * i], m.xyz[3 * i + 1], m.xyz[3 * i + 2]), D, 1e-4);
  // The centre column on the equator is straight ahead along -Z; the edges
  // meet behind the camera.
  const size_t centre = 8 * 49 + 24, left = 8 * 49, right = 8 * 49 + 48;
  EXPECT_NEAR(m.xyz[3 * centre + 2], -D, 1e-4);
  EXPECT_NEAR(m.xyz[3 * left + 2], D, 1e-4);
  EXPECT_NEAR(m.xyz[3 * right + 2], D, 1e-4);
  EXPECT_NEAR(m.st[2 * centre], 0.5, 1e-7);
}

TEST(PerTex, ScreenPasses) {
  struct Case {
    const char* what;
    int32_t mode;
    bool locked, blended, distorted, sphere;
    int32_t pass0, pass1;
  } cases[] = {
      {"never", 0, true, true, true, false, 0, 0},
      {"when needed, plain lens, opaque", 1, true, false, false, false, 0, 0},
      {"when needed, distorted", 1, false, false, true, false, 1, 0},
      {"when needed, keyed", 1, false, true, false, false, 2, 1},
      {"when locked, free view", 2, false, false, true, false, 0, 0},
      {"when locked, locked view", 2, true, false, false, false, 1, 0},
      {"when locked, keyed", 2, true, true, false, false, 2, 1},
      {"always, free view", 3, false, false, false, false, 1, 0},
      {"always, keyed", 3, false, true, true, false, 2, 1},
      {"sphere when needed", 1, false, false, false, true, 1, 0},
      {"sphere never", 0, true, false, false, true, 0, 0},
      {"unknown mode", 9, true, false, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageCardPass(c.mode, c.locked, c.blended, c.distorted, c.sphere, 0), c.pass0) << c.what;
    EXPECT_EQ(ImageCardPass(c.mode, c.locked, c.blended, c.distorted, c.sphere, 1), c.pass1) << c.what;
  }
}

// Two triangles sharing an edge, one facing the eye; vertex 4 is used by no
// face; vertex 5 only by the back face's neighbour (a third, back face).
//   front face 0: 0 1 2     back face 1: 1 3 2     back face 2: 3 5 1
TEST(PerTex, EditMeshFaceAndVertexStates) {
  const std::vector<int32_t> faces = {0, 1, 2, 1, 3, 2, 3, 5, 1};
  const std::vector<uint8_t> front = {1, 0, 0};
  struct Case {
    const char* what;
    std::vector<int32_t> faceFlags, vertexFlags;
    bool backf, showAll;
    std::vector<uint8_t> faceWant, vertexWant;
  } cases[] = {
      {"nothing selected", {}, {}, false, false, {1, 0, 0}, {2, 2, 2, 0, 1, 0}},
      {"a selected back face is drawn with its vertices", {0, 1}, {}, false, false, {1, 1, 0}, {2, 2, 2, 2, 1, 0}},
      {"a selected vertex of back faces only is shown", {}, {0, 0, 0, 0, 0, 7}, false, false, {1, 0, 0},
       {2, 2, 2, 0, 1, 2}},
      {"short flag lists leave the rest unselected", {0}, {1}, false, false, {1, 0, 0}, {2, 2, 2, 0, 1, 0}},
      {"back faces shown: everything", {}, {}, true, false, {1, 1, 1}, {2, 2, 2, 2, 2, 2}},
      {"show every vertex", {}, {}, false, true, {1, 0, 0}, {2, 2, 2, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EditMeshStates s = EditMeshVisibility(6, faces, front, c.faceFlags, c.vertexFlags, c.backf, c.showAll);
    EXPECT_EQ(s.face, c.faceWant);
    EXPECT_EQ(s.vertex.size(), 6u);
    for (size_t i = 0; i < s.vertex.size() && i < c.vertexWant.size(); ++i)
      EXPECT_EQ(s.vertex[i] != 0, c.vertexWant[i] != 0) << "vertex " << i;
    if (!c.showAll) EXPECT_EQ(s.vertex, c.vertexWant);
  }
  // A face naming a vertex past the end changes nothing.
  const EditMeshStates bad = EditMeshVisibility(3, {0, 1, 9}, {1}, {}, {}, false, false);
  EXPECT_EQ(bad.vertex, (std::vector<uint8_t>{2, 2, 1}));
}

TEST(PerTex, VertexRunsChunkedAtHalfAMillion) {
  // 1 200 000 shown unselected vertices: three calls.
  const std::vector<uint8_t> all(1200000, 2);
  const std::vector<VertexRun> r = EditMeshVertexRuns(all, {}, false);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].first, 0);
  EXPECT_EQ(r[0].count, 500000);
  EXPECT_EQ(r[1].first, 500000);
  EXPECT_EQ(r[1].count, 500000);
  EXPECT_EQ(r[2].first, 1000000);
  EXPECT_EQ(r[2].count, 200000);
  EXPECT_TRUE(EditMeshVertexRuns(all, {}, true).empty());
  // Hidden and selected vertices break the runs.
  const std::vector<uint8_t> states = {2, 2, 0, 2, 2, 2, 1, 0, 2};
  const std::vector<int32_t> flags = {0, 0, 0, 0, 1, 1};
  const std::vector<VertexRun> plain = EditMeshVertexRuns(states, flags, false, 500000);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0].first, 0); EXPECT_EQ(plain[0].count, 2);
  EXPECT_EQ(plain[1].first, 3); EXPECT_EQ(plain[1].count, 1);
  EXPECT_EQ(plain[2].first, 6); EXPECT_EQ(plain[2].count, 1);
  EXPECT_EQ(plain[3].first, 8); EXPECT_EQ(plain[3].count, 1);
  const std::vector<VertexRun> sel = EditMeshVertexRuns(states, flags, true, 500000);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].first, 4); EXPECT_EQ(sel[0].count, 2);
  // The last vertex, after a hidden one.
  const std::vector<VertexRun> tail = EditMeshVertexRuns({0, 0, 2}, {}, false, 1);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].first, 2);
}

TEST(PerTex, TextureEnvironments) {
  struct Case {
    bool selected, translucent, lit;
    uint32_t want;
  } solid[] = {{true, false, false, 0x0BE2}, {true, true, true, 0x0BE2},  {false, true, false, 0x2100},
               {false, false, true, 0x2100}, {false, false, false, 0x1E01}};
  for (const Case& c : solid)
    EXPECT_EQ(MeshTexEnv(c.selected, c.translucent, c.lit), c.want) << c.selected << c.translucent << c.lit;
  // "Hide mesh selection": unselected faces unmodulated when opaque.
  EXPECT_EQ(EditMeshTexEnv(false, false), 0x0BE2u);
  EXPECT_EQ(EditMeshTexEnv(false, true), 0x0BE2u);
  EXPECT_EQ(EditMeshTexEnv(true, false), 0x1E01u);
  EXPECT_EQ(EditMeshTexEnv(true, true), 0x2100u);
}

// ---- screen keying through the keyer hook ----

// An 8 x 4 shot whose columns are, left to right: pure green (0-2), dark green
// (3), rose (4, 5), black (6), sky blue (7); the same in every row.
constexpr uint8_t kColumns[8][3] = {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}, {0, 200, 0},
                                    {200, 40, 90}, {200, 40, 90}, {0, 0, 0}, {90, 160, 220}};

std::string MakeKeyStill(const TempDir& dir) {
  const std::string raw = dir.File("key.rgb"), png = dir.File("key.png");
  FILE* f = std::fopen(raw.c_str(), "wb");
  if (!f) return {};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) std::fwrite(kColumns[x], 1, 3, f);
  std::fclose(f);
  const std::string cmd = "convert -size 8x4 -depth 8 'rgb:" + raw + "' 'PNG24:" + png + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? png : std::string();
}

// A keyer double: keys out exactly (0, 255, 0); its matte is the same bitmap
// with the alpha inverted, so a test can tell the two apart.
class KeyerDouble : public ScreenKeyHooks {
 public:
  bool Available() const override { return true; }
  bool GetKeyedFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                          std::string& why) override {
    ++keyedCalls;
    if (!GetMeshTexFrame(doc, shot, frame, false, buf, header)) {
      why = "no frame";
      return false;
    }
    const size_t n = static_cast<size_t>(header.width) * std::abs(header.height);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* p = buf.bits + 4 * i;
      p[3] = p[0] == 0 && p[1] == 255 && p[2] == 0 ? 0 : 255;
    }
    return true;
  }
  bool GetShotMatteDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                         std::string& why) override {
    ++matteCalls;
    if (!GetKeyedFrameDib32(doc, shot, frame, header, buf, why)) return false;
    for (size_t i = 0; i < static_cast<size_t>(header.width) * std::abs(header.height); ++i)
      buf.bits[4 * i + 3] = static_cast<uint8_t>(255 - buf.bits[4 * i + 3]);
    return true;
  }
  int keyedCalls = 0, matteCalls = 0;
};

class KeyerScope {
 public:
  explicit KeyerScope(ScreenKeyHooks* h) : before_(SetScreenKeyHooks(h)) {}
  ~KeyerScope() { SetScreenKeyHooks(before_); }

 private:
  ScreenKeyHooks* before_;
};

TEST(ScreenKey, HeadlessFormIsNotAvailable) {
  ScreenKeyHooks& h = CurrentScreenKeyHooks();
  EXPECT_FALSE(h.Available());
  SceneDoc doc;
  DibHeader header{};
  DibBuffer buf;
  std::string why;
  EXPECT_FALSE(h.GetKeyedFrameDib32(doc, 0, 0, header, buf, why));
  EXPECT_EQ(why, "Screen keying is not available.");
  why.clear();
  EXPECT_FALSE(h.GetShotMatteDib32(doc, 0, 0, header, buf, why));
  EXPECT_EQ(why, "Screen keying is not available.");
  EXPECT_EQ(buf.bits, nullptr);
  // Installing and removing.
  KeyerDouble k;
  EXPECT_EQ(SetScreenKeyHooks(&k), nullptr);
  EXPECT_TRUE(CurrentScreenKeyHooks().Available());
  EXPECT_EQ(SetScreenKeyHooks(nullptr), &k);
  EXPECT_FALSE(CurrentScreenKeyHooks().Available());
}

// The shots' keyer answers as its switch says: its own keying, the stand-in
// keyer, or the headless answers (no keyer, with the headless reason).
TEST(ScreenKey, SwitchedShotsKeyerAnswersAsTheSwitchSays) {
  ScreenKeyHooks& keyer = ShotScreenKeyerHooks();
  SceneDoc doc;
  DibHeader header{};
  DibBuffer buf;
  const struct {
    ShotKeyerMode mode;
    bool available;
    std::string why;
  } cases[] = {{ShotKeyerMode::None, false, "Screen keying is not available."},
               {ShotKeyerMode::GreenStandIn, true, "The frame cannot be read."},
               {ShotKeyerMode::Shots, true, "The frame cannot be read."}};
  for (const auto& c : cases) {
    SwitchShotScreenKeyer(c.mode);
    EXPECT_EQ(keyer.Available(), c.available) << static_cast<int>(c.mode);
    std::string why;
    EXPECT_FALSE(keyer.GetShotMatteDib32(doc, 0, 0, header, buf, why));
    EXPECT_EQ(why, c.why) << static_cast<int>(c.mode);
  }
  SwitchShotScreenKeyer(ShotKeyerMode::Shots);
}

TEST(ScreenKey, ImageSourceOfAScreen) {
  struct Case {
    bool keyed, keepAlpha, keyer;
    ScreenImage want;
  } cases[] = {
      {false, false, false, ScreenImage::Opaque},    {false, false, true, ScreenImage::Opaque},
      {true, false, true, ScreenImage::Keyed},       {true, true, true, ScreenImage::Keyed},
      {true, false, false, ScreenImage::Opaque},     {true, true, false, ScreenImage::Opaque},
      {false, true, false, ScreenImage::FrameAlpha},
      {false, true, true, ScreenImage::FrameAlpha},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScreenImageFor(c.keyed, c.keepAlpha, c.keyer), c.want) << c.keyed << c.keepAlpha << c.keyer;
}

// A keyed screen on a real shot: with the keyer the keyed pixels have alpha 0
// and the colours stay; without it nothing is keyed out (255 throughout, still
// blended); a screen that keeps the alpha never asks the keyer and has the
// frame's own alpha (a frame without a mask plane: 0 on black, else 255); an
// opaque one is 255 throughout. Every blended screen is left
// for the pass after the meshes.
TEST(ScreenKey, KeyedScreenImageAndItsPass) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string png = MakeKeyStill(dir);
  ASSERT_FALSE(png.empty());
  ShotDocScope scope;
  const int32_t shot = scope.AddShot(png.c_str());
  ASSERT_TRUE(ShotHasReader(scope.doc, shot));
  auto set = [&](int32_t keyed, int32_t keep) {
    scope.Edit([&] {
      scope.doc.SetInt(keyed, A_SHOT, shot, SHOT_SCNENA);
      scope.doc.SetInt(keep, A_SHOT, shot, SHOT_KEEPALPHA);
    });
  };
  const auto keyedOut = [](int x) { return x <= 2; };
  const auto black = [](int x) { return x == 6; };
  struct Case {
    const char* what;
    int32_t keyed, keep;
    bool keyer, blended;
    bool (*transparent)(int);
    int keyedCalls;
  } cases[] = {
      {"keyed, with the keyer", 1, 0, true, true, keyedOut, 1},
      {"keyed, no keyer: nothing keyed out", 1, 0, false, true, [](int) { return false; }, 0},
      {"keeps alpha, keyer installed", 0, 1, true, true, black, 0},
      {"opaque", 0, 0, true, false, [](int) { return false; }, 0},
  };
  DibBuffer buf;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set(c.keyed, c.keep);
    KeyerDouble k;
    KeyerScope hold(c.keyer ? &k : nullptr);
    DibHeader h{};
    bool blended = !c.blended;
    ASSERT_TRUE(GetScreenFrameDib32(scope.doc, shot, 0, buf, h, blended));
    EXPECT_EQ(blended, c.blended);
    EXPECT_EQ(ShotScreenBlended(scope.doc, shot), c.blended);
    EXPECT_EQ(k.keyedCalls, c.keyedCalls);
    ASSERT_EQ(h.width, 8);
    ASSERT_EQ(std::abs(h.height), 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint8_t* p = buf.bits + 4 * (8 * y + x);
        EXPECT_EQ(p[0], kColumns[x][0]) << x << "," << y;
        EXPECT_EQ(p[1], kColumns[x][1]) << x << "," << y;
        EXPECT_EQ(p[2], kColumns[x][2]) << x << "," << y;
        EXPECT_EQ(p[3], c.transparent(x) ? 0 : 255) << x << "," << y;
      }
    // Blended screens: left in pass 0 for pass 1, after the meshes; even when
    // wanted only when needed with a plain lens.
    for (int32_t mode : {1, 2, 3}) {
      EXPECT_EQ(ImageCardPass(mode, true, blended, false, false, 0), blended ? 2 : mode == 1 ? 0 : 1) << mode;
      EXPECT_EQ(ImageCardPass(mode, true, blended, false, false, 1), blended ? 1 : 0) << mode;
    }
  }
  FreeDibBuffer(buf);
}

// Matte textures (code -3): the keyer's matte, or no image without a keyer.
TEST(ScreenKey, MatteTextureFromTheKeyer) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string png = MakeKeyStill(dir);
  ASSERT_FALSE(png.empty());
  ShotDocScope scope;
  const int32_t shot = scope.AddShot(png.c_str());
  DibBuffer buf;
  DibHeader h{};
  EXPECT_FALSE(GetMeshTexMatte(scope.doc, shot, 0, buf, h));
  EXPECT_EQ(h.width, 0);
  KeyerDouble k;
  {
    KeyerScope hold(&k);
    ASSERT_TRUE(GetMeshTexMatte(scope.doc, shot, 0, buf, h));
    EXPECT_EQ(k.matteCalls, 1);
    ASSERT_EQ(h.width, 8);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(buf.bits[4 * x + 3], x <= 2 ? 255 : 0) << x;
    EXPECT_FALSE(GetMeshTexMatte(scope.doc, shot + 5, 0, buf, h));  // no such shot
  }
  EXPECT_FALSE(GetMeshTexMatte(scope.doc, shot, 0, buf, h));
  FreeDibBuffer(buf);
  // The matte code still asks for an alpha texture that follows the frame.
  const ShotTexSource s = MeshTexSourceFor(-3, 5);
  EXPECT_EQ(s.image, ShotTexImage::Matte);
  EXPECT_TRUE(s.alpha);
  EXPECT_EQ(s.imageFrame, 5);
}

}  // namespace
