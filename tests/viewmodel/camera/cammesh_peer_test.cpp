// The solid mesh hit test against Mesa's off-screen renderer: the faces the
// vertex pass draws, rasterised by Mesa at their projected pixels with a depth
// test; at every pixel of a 640 x 360 view more than a pixel from an edge the
// hit test agrees on hit or miss and on the nearest depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/testkit.h"
#include "viewmodel/camera/cammesh.h"

#ifdef ZV_HAVE_OSMESA
#include "support/mesaortho.h"
#endif

namespace {

#ifdef ZV_HAVE_OSMESA

using namespace rendertest;

// Two overlapping spheres in front of the camera, back faces shown.
int32_t Spheres(CamScene& s) {
  const Transform pose = s.Pose();
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  for (const auto& [c, r] : {std::pair{Vector(0.3, -0.1, -5), 1.3}, std::pair{Vector(-0.9, 0.4, -7), 1.6}}) {
    const int32_t base = static_cast<int32_t>(v.size()), rings = 14, segs = 20;
    for (int32_t i = 0; i <= rings; ++i)
      for (int32_t j = 0; j < segs; ++j) {
        const double th = kPi * i / rings, ph = 2 * kPi * j / segs;
        v.push_back((c + Vector(std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)) * r) * pose);
      }
    auto at = [&](int32_t i, int32_t j) { return base + i * segs + (j % segs); };
    for (int32_t i = 0; i < rings; ++i)
      for (int32_t j = 0; j < segs; ++j) {
        f.push_back(MeshFace{7, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
        f.push_back(MeshFace{7, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
      }
  }
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] { s.doc.SetInt(1, A_MESH, m, MESH_BACKF); });
  return m;
}

TEST(CamMeshMesa, SolidHitTestAgreesWithMesa) {
  const int w = 640, h = 360;
  CamScene s(w, h);
  s.view.zoomX = s.view.zoomY = 1;
  s.view.panX = s.view.panY = 0;
  const int32_t mesh = Spheres(s);
  Map3DCamView mapper(s.view);
  CamMeshPass p;
  ASSERT_TRUE(p.Begin(s.doc, mesh, 0, mapper, MVOUT_FLOAT3, nullptr, false));
  const float* q = p.vtx.arrays.Floats();
  double far = 0;
  for (int32_t i = 0; i < p.vertices; ++i) far = std::max(far, double(q[3 * i + 2]));
  const double scale = 1.0 / (1.25 * far);

  std::vector<uint8_t> glPix;
  OSMesaContext ctx = OrthoMesaContext(glPix, w, h);
  if (!ctx) GTEST_SKIP() << "no off-screen Mesa context";
  glBegin(GL_TRIANGLES);
  std::vector<uint8_t> edge(size_t(w) * h, 0);
  int32_t drawn = 0;
  for (int32_t f = 0; f < p.faceCount; ++f) {
    if (!p.FaceDrawn(f)) continue;
    ++drawn;
    const MeshFace& e = p.faces[f];
    for (int k = 0; k < 3; ++k) {
      const float* a = q + 3 * e.v[k];
      glVertex3d(a[0] + 0.5, h - 0.5 - a[1], a[2] * scale);
      // Pixels within 1 of the edge a-b.
      const float* b = q + 3 * e.v[(k + 1) % 3];
      MarkNearSegment(edge, w, h, a[0], a[1], b[0], b[1]);
    }
  }
  glEnd();
  glFinish();
  std::vector<float> glDepth(size_t(w) * h);
  glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, glDepth.data());
  OSMesaDestroyContext(ctx);
  EXPECT_GT(drawn, 1000);

  int64_t compared = 0, hits = 0, hitErrors = 0, depthErrors = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (edge[size_t(y) * w + x]) continue;
      ++compared;
      const float gz = glDepth[size_t(h - 1 - y) * w + x];
      const bool glHit = gz < 1.0f;
      const double d = HitTestMeshSolid(s.doc, mesh, 0, Pixel{x, y}, mapper);
      if (glHit != (d > 0)) {
        ++hitErrors;
        continue;
      }
      if (!glHit) continue;
      ++hits;
      const double want = gz / scale;
      if (std::fabs(d - want) > 1e-4 * want) ++depthErrors;
    }
  EXPECT_GT(compared, int64_t(w) * h / 2);
  EXPECT_GT(hits, compared / 10);
  EXPECT_EQ(hitErrors, 0) << "of " << compared;
  EXPECT_EQ(depthErrors, 0) << "of " << hits;
}

#else

TEST(CamMeshMesa, SolidHitTestAgreesWithMesa) { GTEST_SKIP() << "built without OSMesa"; }

#endif

}  // namespace
