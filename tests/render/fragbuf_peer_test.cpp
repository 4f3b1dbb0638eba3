// The fragment renderer against Mesa's off-screen renderer: the same random
// triangles with a depth test at 1280 x 720; colour and depth agree at every
// pixel more than a pixel from an edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/fragbuf.h"

#ifdef ZV_HAVE_OSMESA
#include "support/mesaortho.h"
#endif

namespace {

#ifdef ZV_HAVE_OSMESA

struct Tri {
  FragVertex v[3];
  int32_t color;
};

// Triangles of random size and place (some off the edges), each with its own
// depth plane that varies down the rows only, the planes far enough apart that
// no two cross inside the window.
std::vector<Tri> MakeTriangles(int n, int w, int h, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> cx(-20, w + 20), cy(-20, h + 20), off(-16, 16);
  std::uniform_real_distribution<double> slope(-5e-8, 5e-8);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<Tri> out;
  for (int i = 0; i < n; ++i) {
    Tri t;
    const int x = cx(rng), y = cy(rng);
    const double base = 0.05 + 0.9 * order[i] / n, g = slope(rng);
    for (auto& p : t.v) {
      p.x = x + off(rng);
      p.y = y + off(rng);
      p.z = static_cast<float>(base + g * (p.y - h / 2));
    }
    t.color = static_cast<int32_t>(0xff000000u | (static_cast<uint32_t>(rng()) & 0xffffffu));
    out.push_back(t);
  }
  return out;
}

// Pixels within 1 of a triangle's edge (pixel centres at integer points).
std::vector<uint8_t> EdgeMask(const std::vector<Tri>& tris, int w, int h) {
  std::vector<uint8_t> m(size_t(w) * h, 0);
  for (const Tri& t : tris)
    for (int k = 0; k < 3; ++k) {
      const FragVertex &a = t.v[k], &b = t.v[(k + 1) % 3];
      MarkNearSegment(m, w, h, a.x, a.y, b.x, b.y);
    }
  return m;
}

TEST(FragBufferMesa, TrianglesMatchMesa) {
  const int w = 1280, h = 720, n = 10000;
  const std::vector<Tri> tris = MakeTriangles(n, w, h, 2024);

  // Mesa: bottom-up BGRA rows; fragment row y is window row h - 1 - y, and the
  // pixel centre (x + 0.5, h - 0.5 - y) stands for the integer point (x, y).
  std::vector<uint8_t> glPix;
  OSMesaContext ctx = OrthoMesaContext(glPix, w, h);
  if (!ctx) GTEST_SKIP() << "no off-screen Mesa context";
  glShadeModel(GL_FLAT);
  glBegin(GL_TRIANGLES);
  for (const Tri& t : tris) {
    const uint32_t c = static_cast<uint32_t>(t.color);
    glColor4ub(static_cast<GLubyte>(c >> 16), static_cast<GLubyte>(c >> 8), static_cast<GLubyte>(c), 255);
    for (const FragVertex& p : t.v) glVertex3d(p.x + 0.5, h - 0.5 - p.y, p.z);
  }
  glEnd();
  glFinish();
  std::vector<float> glDepth(size_t(w) * h);
  glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, glDepth.data());
  OSMesaDestroyContext(ctx);

  std::vector<int32_t> pix(size_t(w) * h);
  FragBuffer b;
  ASSERT_TRUE(NewFragBuffer(b, pix.data(), w, h, w));
  b.Clear();
  for (const Tri& t : tris) FragTriangle(b, t.v, t.color, SPAN_ZWRITE, 0);
  b.Render();

  const std::vector<uint8_t> edge = EdgeMask(tris, w, h);
  int64_t compared = 0, colourErrors = 0, depthErrors = 0, covered = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (edge[size_t(y) * w + x]) continue;
      ++compared;
      const size_t row = size_t(h - 1 - y);
      const uint8_t* g = &glPix[(row * w + x) * 4];
      const uint32_t gc = uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16 | uint32_t(g[3]) << 24;
      const uint32_t oc = static_cast<uint32_t>(pix[row * w + x]);
      if (gc != oc) ++colourErrors;
      if (oc == 0) continue;
      ++covered;
      const float gz = glDepth[row * w + x], oz = b.depth[size_t(y) * b.depthStride + x];
      if (std::fabs(gz - oz) > 1e-6 * std::fabs(gz)) ++depthErrors;
    }
  FreeFragBuffer(b);
  EXPECT_GT(compared, int64_t(w) * h / 5);
  EXPECT_GT(covered, compared / 3);
  EXPECT_EQ(colourErrors, 0) << "of " << compared;
  EXPECT_EQ(depthErrors, 0) << "of " << covered;
}

#else

TEST(FragBufferMesa, TrianglesMatchMesa) { GTEST_SKIP() << "built without OSMesa"; }

#endif

}  // namespace
