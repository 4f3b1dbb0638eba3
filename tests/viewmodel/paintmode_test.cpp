// The paint ray's texture coordinate against numpy's ray-triangle
// barycentric coordinates (Moller-Trumbore) on a generated textured mesh seen
// by the view camera; misses, faces without area and meshes without texture
// coordinates give no hit.
#include "viewmodel/paintmode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "persmeshkit.h"
#include "support/tempdir.h"

namespace {

// Reads one record per line, tagged v, t, f or r, and prints one line per ray in input order:
// "miss", or the face index, the interpolated u and v and the smallest of the three corner
// weights. The test on abs(det) lets a face be hit from either side, and the smallest positive t
// wins; on equal t the earlier face stays.
const char* kRef = R"PY(
import sys
import numpy as np
lines = [l.split() for l in open(sys.argv[1])]
V = np.array([[float(x) for x in l[1:4]] for l in lines if l[0] == "v"])
T = np.array([[float(x) for x in l[1:3]] for l in lines if l[0] == "t"])
F = [[int(x) for x in l[1:4]] for l in lines if l[0] == "f"]
for l in lines:
    if l[0] != "r": continue
    o, d = np.array([float(x) for x in l[1:4]]), np.array([float(x) for x in l[4:7]])
    best = None
    for fi, (i, j, k) in enumerate(F):
        e1, e2 = V[j] - V[i], V[k] - V[i]
        p = np.cross(d, e2); det = e1 @ p
        if abs(det) < 1e-14: continue
        s = o - V[i]; u = (s @ p) / det
        q = np.cross(s, e1); w = (d @ q) / det; t = (e2 @ q) / det
        if u < 0 or w < 0 or u + w > 1 or t <= 0: continue
        if best is None or t < best[0]: best = (t, fi, u, w)
    if best is None: print("miss"); continue
    t, fi, u, w = best
    i, j, k = F[fi]
    uv = (1 - u - w) * T[i] + u * T[j] + w * T[k]
    # Far from every edge only: the hit face is then certain.
    print("hit %d %.17g %.17g %.17g" % (fi, uv[0], uv[1], min(u, w, 1 - u - w)))
)PY";

class PaintHitTest : public persmesh::Fixture {};

// Writes the mesh and 300 pixel rays to a text file, lets the script answer them, then asks
// PaintRayHit about the same pixels in the same order.
TEST_F(PaintHitTest, TextureCoordinateEqualsNumpyBarycentric) {
  // A wavy 12 x 12 grid of quads in front of the camera, texture coordinates
  // from the grid, seen from a turned camera.
  std::vector<Vector> pts;
  std::vector<MeshFace> faces;
  const int N = 13;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) pts.emplace_back(i - 6.0, j - 6.0, 0.4 * std::sin(i * 0.7) * std::cos(j * 0.5));
  for (int j = 0; j + 1 < N; ++j)
    for (int i = 0; i + 1 < N; ++i) {
      // Both triangles share the diagonal from a to a + N + 1. For j = 1, i = 2, a is 15 and the
      // faces are 15, 16, 29 and 15, 29, 28.
      const int a = j * N + i;
      faces.push_back(MeshFace{7, {a, a + 1, a + N + 1}});
      faces.push_back(MeshFace{7, {a, a + N + 1, a + N}});
    }
  const int32_t m = Mesh(pts, faces, "Wavy");
  scene.Fill([&] {
    // The index j * N + i repeats the push order of pts, and 12 is N - 1, so the coordinates run
    // from 0 to 1 across the grid.
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) zv::SetMeshTexCo(doc, m, j * N + i, Point(i / 12.0, j / 12.0));
    doc.SetInt(1, A_MESH, m, MESH_BACKF);
  });
  Perspect& v = *view;
  v.width = 640, v.height = 480, v.fov = 1.0;
  Transform cam;
  cam.RotFromAnglesXYZ(Vector(0.3, -0.2, 0.1));
  cam.SetRow(3, Vector(0.5, -1, 14));
  v.viewXform = cam;
  TempDir dir;
  const std::string in = dir.File("in.txt");
  std::FILE* f = std::fopen(in.c_str(), "wb");
  // 17 significant digits bring a double back unchanged, so the script computes on the same values
  // as the mesh.
  for (const Vector& p : pts) std::fprintf(f, "v %.17g %.17g %.17g\n", p.x, p.y, p.z);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) std::fprintf(f, "t %.17g %.17g\n", i / 12.0, j / 12.0);
  for (const MeshFace& e : faces) std::fprintf(f, "f %d %d %d\n", e.v[0], e.v[1], e.v[2]);
  std::mt19937 rng(3);
  // The ranges are the view's 640 x 480 pixels, both ends included.
  std::uniform_int_distribution<int> ux(0, 639), uy(0, 479);
  std::vector<std::pair<int, int>> px;
  for (int k = 0; k < 300; ++k) {
    px.emplace_back(ux(rng), uy(rng));
    const Point c = v.PixelRay(px.back().first, px.back().second);
    // The camera looks along its negative third row. The direction keeps its length, which scales
    // t alike for all faces and leaves the nearest one the same.
    const Vector d = cam.Row(0) * c.x + cam.Row(1) * c.y - cam.Row(2);
    std::fprintf(f, "r %.17g %.17g %.17g %.17g %.17g %.17g\n", cam.Origin().x, cam.Origin().y, cam.Origin().z, d.x, d.y,
                 d.z);
  }
  // Closing flushes the buffered records; the script must not start before that.
  std::fclose(f);
  int status = 0;
  const std::string out = RunPythonWith("/usr/bin/python3", kRef, "'" + in + "'", &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream ref(out);
  int hits = 0, misses = 0;
  for (const auto& [x, y] : px) {
    std::string w;
    ASSERT_TRUE(ref >> w);
    PaintHit h;
    const bool got = PaintRayHit(v, m, x, y, h);
    if (w == "miss") {
      EXPECT_FALSE(got) << x << "," << y;
      ++misses;
      continue;
    }
    int face;
    double u, vv, margin;
    // All four values are read before the skip below, or the next ray would start in the middle of
    // this answer.
    ref >> face >> u >> vv >> margin;
    if (margin < 1e-6) continue;  // on an edge: either face may take it
    ASSERT_TRUE(got) << x << "," << y;
    EXPECT_EQ(h.face, face);
    EXPECT_NEAR(h.uv.x, u, 1e-9) << x << "," << y;
    EXPECT_NEAR(h.uv.y, vv, 1e-9) << x << "," << y;
    ++hits;
  }
  // Guards against a run that compares almost nothing; pixels skipped near an edge count as
  // neither.
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 10);
}

// One pixel is asked about three times while the mesh changes under it, so each answer comes from
// that change.
TEST_F(PaintHitTest, FaceWithoutAreaOrMeshWithoutTextureIsNoHit) {
  // Two faces: a proper one and one whose corners are on a line.
  const int32_t m = Mesh({Vector(-5, -5, 0), Vector(5, -5, 0), Vector(0, 5, 0), Vector(0, 5, 0)},
                         {MeshFace{7, {0, 1, 2}}}, "Tri");
  Perspect& v = *view;
  v.width = 640, v.height = 480, v.fov = 1.0;
  Transform cam;
  cam.SetRow(3, Vector(0, 0, 20));
  v.viewXform = cam;
  PaintHit h;
  EXPECT_FALSE(PaintRayHit(v, m, 320, 240, h)) << "no texture coordinates";
  scene.Fill([&] {
    // Vertex 3 gets a coordinate too, though no face uses it yet: the later miss must come from
    // the lost area, not from missing texture.
    for (int i = 0; i < 4; ++i) zv::SetMeshTexCo(doc, m, i, Point(0.25 * i, 0.5));
  });
  EXPECT_TRUE(PaintRayHit(v, m, 320, 240, h));
  // The face made degenerate (two corners the same).
  scene.Fill([&] { zv::SetMeshFace(doc, m, 0, MeshFace{7, {0, 2, 3}}); });
  EXPECT_FALSE(PaintRayHit(v, m, 320, 240, h));
  EXPECT_FALSE(PaintRayHit(v, m, 0, 0, h)) << "a miss";
}

}  // namespace
