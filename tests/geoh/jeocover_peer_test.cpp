// The coverage buffer against Mesa's off-screen renderer: the same random
// triangles drawn as labels with a depth test at the buffer's size and read
// back with glReadPixels. Labels agree at every pixel not crossed by an edge,
// and depths within 1e-5 relative there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "geoh/jeocover.h"

#ifdef ZV_HAVE_OSMESA
#include "support/mesaortho.h"
#endif

namespace {

#ifdef ZV_HAVE_OSMESA

struct Tri {
  JeoScreenPt p[3];
  int32_t label;
};

// Triangles of random size and place (some off the edges), each in its own
// depth band so that no two cross inside the buffer.
std::vector<Tri> MakeTriangles(int n, int w, int h, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> cx(-10, w + 10), cy(-10, h + 10), off(-20, 20), dz(0, 1);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<Tri> out;
  for (int i = 0; i < n; ++i) {
    Tri t;
    const double x = cx(rng), y = cy(rng), base = 0.05 + 0.9 * order[i] / n, band = 0.3 / n;
    for (JeoScreenPt& p : t.p)
      p = {static_cast<float>(x + off(rng)), static_cast<float>(y + off(rng)), static_cast<float>(base + band * dz(rng))};
    t.label = i % 5000;
    out.push_back(t);
  }
  return out;
}

// Pixels within 1 of a triangle's edge.
std::vector<uint8_t> EdgeMask(const std::vector<Tri>& tris, int w, int h) {
  std::vector<uint8_t> m(size_t(w) * h, 0);
  for (const Tri& t : tris)
    for (int k = 0; k < 3; ++k) {
      const JeoScreenPt &a = t.p[k], &b = t.p[(k + 1) % 3];
      MarkNearSegment(m, w, h, a.x, a.y, b.x, b.y);
    }
  return m;
}

TEST(JeoCoverMesa, LabelsAndDepthsMatchMesa) {
  struct Case {
    int w, h, n;
  } cases[] = {{160, 90, 200}, {240, 135, 450}};
  for (const Case& c : cases) {
    const int w = c.w, h = c.h;
    const std::vector<Tri> tris = MakeTriangles(c.n, w, h, 7 + w);
    // Mesa: bottom-up rows; our row y is window row h - 1 - y, and the pixel
    // centre (x + 0.5, h - 0.5 - y) stands for the integer point (x, y). The
    // label goes into the colour, plus 1 so that -1 is not the clear colour.
    std::vector<uint8_t> glPix;
    OSMesaContext ctx = OrthoMesaContext(glPix, w, h);
    if (!ctx) GTEST_SKIP() << "no off-screen Mesa context";
    glShadeModel(GL_FLAT);
    glBegin(GL_TRIANGLES);
    for (const Tri& t : tris) {
      const uint32_t id = static_cast<uint32_t>(t.label + 2);
      glColor4ub(static_cast<GLubyte>(id >> 16), static_cast<GLubyte>(id >> 8), static_cast<GLubyte>(id), 255);
      for (const JeoScreenPt& p : t.p) glVertex3d(p.x + 0.5, h - 0.5 - p.y, p.depth);
    }
    glEnd();
    glFinish();
    std::vector<float> glDepth(size_t(w) * h);
    glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, glDepth.data());
    OSMesaDestroyContext(ctx);

    JeoCoverBuffer b(w, h, 1);
    for (size_t i = 0; i < tris.size(); ++i)
      b.RasterTriangle(tris[i].p[0], tris[i].p[1], tris[i].p[2], tris[i].label, static_cast<int32_t>(i), 0);
    b.Resolve(nullptr);

    const std::vector<uint8_t> edge = EdgeMask(tris, w, h);
    int64_t compared = 0, labelErrors = 0, depthErrors = 0, covered = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (edge[size_t(y) * w + x]) continue;
        ++compared;
        const uint8_t* g = &glPix[(size_t(h - 1 - y) * w + x) * 4];
        const int32_t glLabel = static_cast<int32_t>(uint32_t(g[0]) | uint32_t(g[1]) << 8 | uint32_t(g[2]) << 16) - 2;
        const JeoCoverCell& cell = b.Cell(x, y);
        if (glLabel == -2) {  // nothing drawn there
          labelErrors += cell.face != -1;
          continue;
        }
        labelErrors += glLabel != cell.label;
        ++covered;
        const float gz = glDepth[size_t(h - 1 - y) * w + x];
        if (std::fabs(gz - cell.depth) > 1e-5 * std::fabs(gz)) ++depthErrors;
      }
    EXPECT_GT(compared, int64_t(w) * h / 5) << w;
    EXPECT_GT(covered, compared / 3) << w;
    EXPECT_EQ(labelErrors, 0) << "of " << compared << " at " << w << " x " << h;
    EXPECT_EQ(depthErrors, 0) << "of " << covered << " at " << w << " x " << h;
  }
}

#else

TEST(JeoCoverMesa, LabelsAndDepthsMatchMesa) { GTEST_SKIP() << "built without OSMesa"; }

#endif

}  // namespace
