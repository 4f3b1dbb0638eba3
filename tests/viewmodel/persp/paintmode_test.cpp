// The paint ray's texture coordinate against numpy's ray-triangle
// barycentric coordinates (Moller-Trumbore) on a generated textured mesh seen
// by the view camera; misses, faces without area and meshes without texture
// coordinates give no hit.
#include "viewmodel/persp/paintmode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "mesh/meshtexture.h"
#include "persmeshkit.h"
#include "viewmodel/persp/perspnav.h"
#include "support/tempdir.h"
#include "viewmodel/base/toolsettings.h"
#include "viewmodel/base/vucache.h"

namespace {

// The input has one record a line: v a position, t a texture coordinate, f three corner indices, r
// a ray's origin and direction. One answer line is printed for each r line, in input order, so the
// caller can match answers to pixels by position alone. The direction need not have unit length: u
// and w do not change with it, and t is compared within one ray. The last number of a hit is its
// smallest barycentric weight, which nears 0 at an edge.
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

// The same mesh goes into the scene and into a text file, and the same pixels go to PaintRayHit
// and, as rays, to the script. The rays are built from the view's own PixelRay, so the reference
// covers the intersection and the interpolation, not the step from pixel to ray.
TEST_F(PaintHitTest, TextureCoordinateEqualsNumpyBarycentric) {
  // A wavy 12 x 12 grid of quads in front of the camera, texture coordinates
  // from the grid, seen from a turned camera.
  std::vector<Vector> pts;
  std::vector<MeshFace> faces;
  // Points a side, so 12 quads a side: 169 vertices and 288 triangles, with x and y from -6 to 6.
  const int N = 13;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) pts.emplace_back(i - 6.0, j - 6.0, 0.4 * std::sin(i * 0.7) * std::cos(j * 0.5));
  for (int j = 0; j + 1 < N; ++j)
    for (int i = 0; i + 1 < N; ++i) {
      // Vertices are stored row by row. For i = 2, j = 1 this is 15, and the quad 15, 16, 29, 28
      // is cut along 15 to 29 into the faces (15, 16, 29) and (15, 29, 28).
      const int a = j * N + i;
      faces.push_back(MeshFace{7, {a, a + 1, a + N + 1}});
      faces.push_back(MeshFace{7, {a, a + N + 1, a + N}});
    }
  const int32_t m = Mesh(pts, faces, "Wavy");
  scene.Fill([&] {
    // The index j * N + i must be the one the positions were added with. The t records below
    // follow the same order, because the script looks up V and T with the same corner index.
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
  // 17 significant digits bring a double back unchanged, so the script computes with the very
  // values the mesh was made from.
  for (const Vector& p : pts) std::fprintf(f, "v %.17g %.17g %.17g\n", p.x, p.y, p.z);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) std::fprintf(f, "t %.17g %.17g\n", i / 12.0, j / 12.0);
  for (const MeshFace& e : faces) std::fprintf(f, "f %d %d %d\n", e.v[0], e.v[1], e.v[2]);
  // A fixed seed, so a failure comes back with the same pixels on the next run.
  std::mt19937 rng(3);
  // Both bounds are inclusive, which gives the pixels of the 640 x 480 view.
  std::uniform_int_distribution<int> ux(0, 639), uy(0, 479);
  std::vector<std::pair<int, int>> px;
  for (int k = 0; k < 300; ++k) {
    px.emplace_back(ux(rng), uy(rng));
    const Point c = v.PixelRay(px.back().first, px.back().second);
    // The camera looks along its negative third axis. The ray is that axis at depth 1 plus the
    // pixel's x and y offsets along the first two, which turns it from camera to world space.
    const Vector d = cam.Row(0) * c.x + cam.Row(1) * c.y - cam.Row(2);
    std::fprintf(f, "r %.17g %.17g %.17g %.17g %.17g %.17g\n", cam.Origin().x, cam.Origin().y, cam.Origin().z, d.x, d.y,
                 d.z);
  }
  // Closing flushes the buffered records; the script opens the file by name and would otherwise
  // miss the last of them.
  std::fclose(f);
  int status = 0;
  const std::string out = RunPythonWith("/usr/bin/python3", kRef, "'" + in + "'", &status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream ref(out);
  int hits = 0, misses = 0;
  // Walks the answers in the order the rays were written. Each pass has to take exactly one answer
  // line from the stream.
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
    // All four numbers are read before the edge check below. Skipping the pixel first would leave
    // them in the stream, to be taken for the next pixel's word.
    ref >> face >> u >> vv >> margin;
    if (margin < 1e-6) continue;  // on an edge: either face may take it
    ASSERT_TRUE(got) << x << "," << y;
    EXPECT_EQ(h.face, face);
    EXPECT_NEAR(h.uv.x, u, 1e-9) << x << "," << y;
    EXPECT_NEAR(h.uv.y, vv, 1e-9) << x << "," << y;
    ++hits;
  }
  // The loop would also pass if the camera saw nothing or if the mesh filled the view. These two
  // counts make sure both outcomes were really compared.
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 10);
}

// One mesh is taken through three states under the same centre pixel: without texture coordinates,
// with them, and with its face moved to corners 0, 2 and 3. Vertices 2 and 3 share the position
// (0, 5, 0), so that last face has no area although its indices differ.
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
    for (int i = 0; i < 4; ++i) zv::SetMeshTexCo(doc, m, i, Point(0.25 * i, 0.5));
  });
  EXPECT_TRUE(PaintRayHit(v, m, 320, 240, h));
  // The face made degenerate (two corners the same).
  scene.Fill([&] { zv::SetMeshFace(doc, m, 0, MeshFace{7, {0, 2, 3}}); });
  EXPECT_FALSE(PaintRayHit(v, m, 320, 240, h));
  EXPECT_FALSE(PaintRayHit(v, m, 0, 0, h)) << "a miss";
}


// A flat textured square (texture coordinates from its corners) facing the
// camera, with a 32 x 32 texture of alpha source 0.5 and mode 0.
class PaintModeTest : public persmesh::Fixture {
 protected:
  // Adds a mesh, points the view at it and returns its row. The texture coordinate is linear over
  // the whole square, (x + 5) / 10 and (y + 5) / 10, so the centre has (0.5, 0.5) and the diagonal
  // between the two faces leaves no jump. A second call adds another mesh in the same place and
  // sets the same camera.
  int32_t Square(const char* name = "Square") {
    const int32_t m = Mesh({Vector(-5, -5, 0), Vector(5, -5, 0), Vector(5, 5, 0), Vector(-5, 5, 0)},
                           {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 3}}}, name);
    scene.Fill([&] {
      const Point uv[4] = {Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)};
      for (int i = 0; i < 4; ++i) zv::SetMeshTexCo(doc, m, i, uv[i]);
      doc.SetInt(1, A_MESH, m, MESH_BACKF);
      doc.SetInt(32, A_MESH, m, MESH_TXTR_XRES);
      doc.SetInt(32, A_MESH, m, MESH_TXTR_YRES);
      // Four floats a pixel for the texture and one for the alpha source, stored with their sizes
      // in bytes: 16384 and 4096. Both are 0.5 throughout, so a test can start its expected
      // texture from a plain 0.5 buffer.
      std::vector<float> t(32 * 32 * 4, 0.5f), a(32 * 32, 0.5f);
      doc.SetValue(DT_TEXTURE, t.data(), static_cast<int32_t>(4 * t.size()), A_MESH, m, MESH_TXTR_DATA);
      doc.SetValue(DT_TEXALPHA, a.data(), static_cast<int32_t>(4 * a.size()), A_MESH, m, MESH_TXTR_ALPHA);
      doc.SetInt(0, A_MESH, m, MESH_TXTR_WANTALPHA);
    });
    Perspect& v = *view;
    v.width = 640, v.height = 480, v.fov = 1.0;
    Transform cam;
    cam.SetRow(3, Vector(0.3, -0.2, 12));
    v.viewXform = cam;
    return m;
  }
  // The old selection is cleared first, so an empty list leaves no mesh selected.
  void SelectOnly(std::initializer_list<int32_t> meshes) {
    scene.Fill([&] {
      zv::ClearMeshSelection(doc);
      for (int32_t m : meshes) zv::SelectMesh(doc, m, true);
    });
  }
  // The points of a mesh's strokes lie in one shared list, and a stroke's header gives its range
  // there. With start 5 and cnt 3 this reads the elements 5, 6 and 7.
  std::vector<Point> Points(int32_t m, int32_t k) {
    const StrokeHeader h = zv::GetStroke(doc, m, k);
    std::vector<Point> out(static_cast<size_t>(h.cnt));
    for (int32_t i = 0; i < h.cnt; ++i)
      doc.GetValue(DT_POINT, &out[static_cast<size_t>(i)], sizeof(Point), A_MESH, m, MESH_STROKEPOS, h.start + i);
    return out;
  }
  // The expected stroke point for a pixel. It comes from PaintRayHit itself, which the tests above
  // compare with numpy, so the stroke tests check where points go and not the ray arithmetic.
  Point Uv(int32_t m, int32_t x, int32_t y) {
    PaintHit h;
    EXPECT_TRUE(PaintRayHit(*view, m, x, y, h)) << x << "," << y;
    return h.uv;
  }
  // The stored length is in bytes and a float takes 4, so the 32 x 32 texture gives 4096 values.
  std::vector<float> Texels(int32_t m) {
    std::vector<float> t(static_cast<size_t>(doc.GetLen(A_MESH, m, MESH_TXTR_DATA)) / 4);
    doc.GetValue(DT_TEXTURE, t.data(), static_cast<int32_t>(4 * t.size()), A_MESH, m, MESH_TXTR_DATA);
    return t;
  }
};

// Rows 13 and 14 carry the same name and differ in the loop: row 14 closes its stroke back to the
// first point. Each pass works on a mesh of its own, so stroke 0 is the one just painted.
TEST_F(PaintModeTest, PaintAndLoopStrokesFollowTheCursorAndAreOneStep) {
  for (int32_t row : {13, 14}) {
    SCOPED_TRACE(row);
    const int32_t m = Square();
    SelectOnly({m});
    paintDensity = -0.7, paintSize = 0.02, paintSharpness = 0.75;
    strokeEditing = 0;
    PerspectMode* mode = PerspectModeAt(row);
    ASSERT_STREQ(mode->Name(), "Paint Alpha");
    const int32_t steps = Steps();
    const std::vector<float> before = Texels(m);
    // The press starts the stroke and turns editing on but adds no point: after the first drag the
    // stroke holds that drag's point alone.
    ASSERT_EQ(mode->ButtonDown(*view, nullptr, 300, 200, 0, 0), 1);
    EXPECT_EQ(strokeEditing, 1);
    const int32_t px[][2] = {{310, 205}, {330, 230}, {350, 260}, {340, 290}, {300, 280}};
    std::vector<Point> want;
    Vector lastMarker;
    for (const auto& q : px) {
      ASSERT_EQ(mode->Drag(*view, q[0], q[1], 0, 0), 2);
      // The brush's marker follows the cursor on the mesh.
      EXPECT_EQ(view->placeValid, 1);
      EXPECT_NEAR(view->placeNormal.Length(), 1.0, 1e-9);
      EXPECT_GT((view->placePos - lastMarker).Length(), 0.0);
      lastMarker = view->placePos;
      const Point uv = Uv(m, q[0], q[1]);
      // From the third drag on, the loop's last point is overwritten with the cursor and a copy of
      // the first is added. Drags p1 to p4 give p1; p1 p2; p1 p3 p1; p1 p3 p4 p1. So p2 gives way
      // to p3, and later drags replace the closing copy.
      if (row == 14 && want.size() >= 2) {
        want.back() = uv;
        want.push_back(want.front());
      } else {
        want.push_back(uv);
      }
      // Read from the document in the middle of the drag: points are stored as the cursor moves,
      // not at the release.
      const std::vector<Point> got = Points(m, 0);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
      if (row == 14 && got.size() >= 3) EXPECT_EQ(got.front(), got.back());
    }
    // Off the mesh: no point, no marker; the release takes the marker off.
    EXPECT_EQ(mode->Drag(*view, 2, 2, 0, 0), 0);
    EXPECT_EQ(view->placeValid, 0);
    EXPECT_EQ(Points(m, 0).size(), want.size());
    // Back on the mesh the marker shows again, so that the release below has one to take off.
    EXPECT_EQ(mode->Drag(*view, 300, 280, 0, 0), 2);
    EXPECT_EQ(view->placeValid, 1);
    mode->ButtonUp(*view, 300, 280, 0, 0);
    EXPECT_EQ(view->placeValid, 0);
    // Press, drags and release together count as one undo step, however many points were added.
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(UndoName(), "Alpha paint stroke");
    const StrokeHeader h = zv::GetStroke(doc, m, 0);
    // The brush values are doubles and the header holds floats, so these compare at float
    // precision.
    EXPECT_FLOAT_EQ(h.dens, -0.7f);
    EXPECT_FLOAT_EQ(h.sz, 0.02f);
    EXPECT_FLOAT_EQ(h.sharp, 0.75f);
    EXPECT_EQ(h.keyt, 1);
    // The texture holds the stroke painted over the alpha source.
    std::vector<float> t = before;
    // The texture before the stroke equals the alpha source, 0.5 throughout, so painting the
    // stored strokes over it gives the whole expected texture.
    zv::PaintMeshStrokes(doc, m, t.data(), 32, 32, false);
    EXPECT_EQ(Texels(m), t);
    // Without this the comparison above would also pass for a stroke that paints nothing.
    EXPECT_NE(t, before);
    if (row == 14) {
      // One undo takes back the stroke and the pixels it painted, since both belong to the same
      // step.
      doc.UndoStep();
      EXPECT_EQ(zv::NStrokes(doc, m), 0);
      EXPECT_EQ(Texels(m), before);
    }
  }
}

// Both squares lie under the pressed pixel, so a refusal comes from the selection and not from a
// ray that misses. ButtonDown answers 0 for two selected meshes as well as for none.
TEST_F(PaintModeTest, RefusedWithoutExactlyOneSelectedMesh) {
  const int32_t a = Square("A"), b = Square("B");
  for (int32_t row : {13, 14, 15, 16}) {
    SCOPED_TRACE(row);
    SelectOnly({a, b});
    EXPECT_EQ(PerspectModeAt(row)->ButtonDown(*view, nullptr, 320, 240, 0, 0), 0);
    SelectOnly({});
    EXPECT_EQ(PerspectModeAt(row)->ButtonDown(*view, nullptr, 320, 240, 0, 0), 0);
  }
  EXPECT_EQ(zv::NStrokes(doc, a) + zv::NStrokes(doc, b), 0);
}

TEST_F(PaintModeTest, PenStrokesContinueOrRestartByKind) {
  const int32_t m = Square();
  SelectOnly({m});
  PerspectMode* z = PerspectModeAt(15);
  PerspectMode* s = PerspectModeAt(16);
  ASSERT_STREQ(z->Name(), "Pen Alpha");
  // The rows run in order on one mesh, and each expectation builds on the presses before it. After
  // a press, strokes is the mesh's stroke count, while points and kind describe its last stroke.
  // Moving or dropping a row changes what the later ones must expect.
  struct Press {
    PerspectMode* mode;
    int32_t x, y, dragX, dragY;
    int32_t strokes, points, kind;
  } presses[] = {
      {z, 300, 200, 305, 210, 1, 1, 1},  // first press: a new Z stroke
      {z, 340, 220, 340, 220, 1, 2, 1},  // same kind: continues
      {s, 320, 260, 330, 250, 2, 1, 0},  // the other kind: a new stroke
      {s, 360, 270, 360, 270, 2, 2, 0},
      {z, 280, 250, 280, 250, 3, 1, 1},  // back to Z: new again
  };
  for (const Press& p : presses) {
    const int32_t steps = Steps();
    // A pen press adds its point at once and answers 2, where the paint modes add none and answer
    // 1. The drag then moves that point instead of adding another, and the release closes one undo
    // step.
    ASSERT_EQ(p.mode->ButtonDown(*view, nullptr, p.x, p.y, 0, 0), 2);
    EXPECT_EQ(p.mode->Drag(*view, p.dragX, p.dragY, 0, 0), 2);
    EXPECT_EQ(p.mode->ButtonUp(*view, p.dragX, p.dragY, 0, 0), 2);
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(UndoName(), "Alpha pen stroke");
    ASSERT_EQ(zv::NStrokes(doc, m), p.strokes);
    const std::vector<Point> pts = Points(m, p.strokes - 1);
    ASSERT_EQ(static_cast<int32_t>(pts.size()), p.points);
    // The drag moved the press's point to the cursor.
    EXPECT_EQ(pts.back(), Uv(m, p.dragX, p.dragY));
    EXPECT_EQ(zv::GetStroke(doc, m, p.strokes - 1).keyt, p.kind);
  }
  // Cancel takes back the press.
  ASSERT_EQ(z->ButtonDown(*view, nullptr, 300, 300, 0, 0), 2);
  // The last stroke is of the same kind and has one point, so the press had made it two; after the
  // cancel it is back to one.
  z->Cancel(*view);
  EXPECT_EQ(Points(m, 2).size(), 1u);
}

TEST_F(PaintModeTest, OpaqueAndTransparentSetTheEditedStrokeOrTheBrush) {
  const int32_t m = Square();
  SelectOnly({m});
  strokeEditing = 0;
  paintDensity = -0.7;
  // With no stroke being edited, the density goes to the program-wide brush value.
  SetStrokeDensity(*view, 1);
  EXPECT_EQ(paintDensity, 1);
  PerspectMode* z = PerspectModeAt(15);
  // A pen press and release leave a stroke being edited, which sends the next density change to
  // that stroke.
  z->ButtonDown(*view, nullptr, 320, 240, 0, 0);
  z->ButtonUp(*view, 320, 240, 0, 0);
  ASSERT_EQ(strokeEditing, 1);
  const int32_t steps = Steps();
  // Now the last stroke takes the value, as an undo step of its own, and the brush keeps the 1 it
  // got before.
  SetStrokeDensity(*view, -1);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(UndoName(), "Set Density");
  EXPECT_FLOAT_EQ(zv::GetStroke(doc, m, 0).dens, -1.0f);
  EXPECT_EQ(paintDensity, 1);
  // The texture is the alpha source with the edited stroke painted.
  std::vector<float> t(32 * 32 * 4, 0.5f);
  zv::PaintMeshStrokes(doc, m, t.data(), 32, 32, false);
  EXPECT_EQ(Texels(m), t);
  // The flag is program-wide and outlives the fixture, so it is put back for the tests that
  // follow.
  strokeEditing = 0;
}

TEST_F(PaintModeTest, DeletingStrokesRendersTheAlphaAgainAndEndsEditing) {
  const int32_t m = Square();
  SelectOnly({m});
  PerspectMode* z = PerspectModeAt(15);
  PerspectMode* s = PerspectModeAt(16);
  // One press with each pen. The kinds differ, so the second press starts a new stroke instead of
  // continuing the first, and there are two to delete.
  for (PerspectMode* p : {z, s}) {
    p->ButtonDown(*view, nullptr, 320, 240, 0, 0);
    p->ButtonUp(*view, 320, 240, 0, 0);
  }
  ASSERT_EQ(zv::NStrokes(doc, m), 2);
  view->Command(IDM_PERSP_DELLASTSTROKE, 0);
  EXPECT_EQ(UndoName(), "Delete last stroke");
  EXPECT_EQ(zv::NStrokes(doc, m), 1);
  EXPECT_EQ(strokeEditing, 0);
  std::vector<float> t(32 * 32 * 4, 0.5f);
  // Painting the one stroke that is left over the flat source must give the stored texture; the
  // deleted stroke may leave no trace.
  zv::PaintMeshStrokes(doc, m, t.data(), 32, 32, false);
  EXPECT_EQ(Texels(m), t);
  view->Command(IDM_PERSP_DELALLSTROKE, 0);
  EXPECT_EQ(UndoName(), "Delete all stroke");
  EXPECT_EQ(zv::NStrokes(doc, m), 0);
  // With no strokes left the texture is the plain alpha source again.
  EXPECT_EQ(Texels(m), std::vector<float>(32 * 32 * 4, 0.5f));
}

// A drag adds dx - dy pixels times a step to the value held at the press, then clamps it. The step
// is 0.0001 for the size and 0.001 for density and sharpness; Shift makes it five times as large
// and Ctrl a tenth. So 10 px with Shift give 0.02 + 10 * 0.0005 = 0.025, and density -0.7 - 0.9 =
// -1.6 stops at -1.
TEST_F(PaintModeTest, ParameterDragsStepClampAndEditTheStroke) {
  const int32_t m = Square();
  SelectOnly({m});
  strokeEditing = 0;
  paintSize = 0.02, paintDensity = -0.7, paintSharpness = 0.75;
  struct Drag {
    int32_t row, dx, dy, keys;
    double want;
  } drags[] = {
      {17, 100, 0, 0, 0.03},           // size: 100 px right, +0.01
      {17, 0, -50, 0, 0.025},          // up 50
      {17, 5000, 0, 0, 0.1},           // clamped above
      {17, -5000, 0, 0, 0.0001},       // and below
      {17, 10, 0, PMK_SHIFT, 0.025},   // Shift 5x
      {17, 10, 0, PMK_CONTROL, 0.0201},  // Ctrl a tenth
      {18, 100, 0, 0, -0.6},           // density
      {18, -900, 0, 0, -1.0},
      {19, 0, -100, 0, 0.85},          // sharpness
      {19, -1000, 0, 0, 0.01},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.row);
    // Without an edited stroke a drag changes the brush values themselves, so each row starts
    // again from the same three.
    paintSize = 0.02, paintDensity = -0.7, paintSharpness = 0.75;
    PerspectMode* p = PerspectModeAt(d.row);
    ASSERT_STREQ(p->Name(), "Paint Parameters");
    ASSERT_EQ(p->ButtonDown(*view, nullptr, 200, 200, 0, 0), 1);
    EXPECT_EQ(p->Drag(*view, 200 + d.dx, 200 + d.dy, d.keys, 0), 2);
    p->ButtonUp(*view, 200 + d.dx, 200 + d.dy, 0, 0);
    const double got = d.row == 17 ? paintSize : d.row == 18 ? paintDensity : paintSharpness;
    EXPECT_NEAR(got, d.want, 1e-12);
  }
  // Brush values are not part of the document, so the drags make no undo step. The setup done
  // through scene.Fill does not count as one either.
  EXPECT_EQ(Steps(), 0);
  // Cancel puts the program-wide value back.
  paintSize = 0.02;
  PerspectModeAt(17)->ButtonDown(*view, nullptr, 200, 200, 0, 0);
  PerspectModeAt(17)->Drag(*view, 300, 200, 0, 0);
  PerspectModeAt(17)->Cancel(*view);
  EXPECT_EQ(paintSize, 0.02);
  // With a stroke being edited the drag edits it: one step.
  PerspectModeAt(15)->ButtonDown(*view, nullptr, 320, 240, 0, 0);
  PerspectModeAt(15)->ButtonUp(*view, 320, 240, 0, 0);
  const int32_t steps = Steps();
  PerspectMode* size = PerspectModeAt(17);
  size->ButtonDown(*view, nullptr, 200, 200, 0, 0);
  size->Drag(*view, 250, 200, 0, 0);
  // Drags are measured from the press at 200, not added up: 50 px and then 100 px end at 0.02 +
  // 0.01 = 0.03, not at 0.035.
  size->Drag(*view, 300, 200, 0, 0);
  size->ButtonUp(*view, 300, 200, 0, 0);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(UndoName(), "Brush size");
  EXPECT_FLOAT_EQ(zv::GetStroke(doc, m, 0).sz, static_cast<float>(0.02 + 0.01));
  // The drag went to the stroke, so the brush size is unchanged.
  EXPECT_EQ(paintSize, 0.02);
  std::vector<float> t(32 * 32 * 4, 0.5f);
  zv::PaintMeshStrokes(doc, m, t.data(), 32, 32, false);
  EXPECT_EQ(Texels(m), t);
  strokeEditing = 0;
}

// The brush values are the global view settings: reading an entry sets them,
// writing stores them.
TEST(PaintSettings, BrushValuesAreTheGlobalViewSettings) {
  // The brush values are program-wide, so the test keeps them here and puts them back at its end.
  const double size = paintSize, dens = paintDensity, sharp = paintSharpness;
  VucEntry e;
  e.SetDouble("g.spn_size", 0.035);
  e.SetDouble("g.spn_density", 0.25);
  ReadToolSettings(e);
  EXPECT_EQ(paintSize, 0.035);
  EXPECT_EQ(paintDensity, 0.25);
  EXPECT_EQ(paintSharpness, sharp);  // a missing key leaves the value
  // Values outside the brush's ranges (older files stored 0) are not taken.
  VucEntry zero;
  zero.SetDouble("g.spn_size", 0);
  zero.SetDouble("g.spn_sharp", 0);
  zero.SetDouble("g.spn_density", 3);
  ReadToolSettings(zero);
  EXPECT_EQ(paintSize, 0.035);
  EXPECT_EQ(paintDensity, 0.25);
  EXPECT_EQ(paintSharpness, sharp);
  paintSharpness = 0.5;
  VucEntry out;
  WriteToolSettings(out);
  // The pointer is checked with ASSERT because the next line reads through it.
  ASSERT_NE(out.TextOf("g.spn_sharp", "d"), nullptr);
  EXPECT_EQ(*out.TextOf("g.spn_sharp", "d"), "0.5");
  paintSize = size, paintDensity = dens, paintSharpness = sharp;
}

// The buttons read the brush values, or while a stroke is edited on the one
// selected mesh its last stroke's values with "*".
TEST_F(PaintModeTest, ToolbarTextsShowTheBrushOrTheEditedStroke) {
  const int32_t m = Square();
  SelectOnly({m});
  strokeEditing = 0;
  paintSize = 0.02, paintDensity = -0.7, paintSharpness = 0.75;
  using Texts = std::vector<std::pair<int32_t, std::string>>;
  // The size is shown times 1000, so 0.02 reads 20.000; density and sharpness are shown as they
  // are, with three decimals.
  EXPECT_EQ(PaintToolbarTexts(&doc), (Texts{{IDM_PERSP_PAINTSIZ, "Size: 20.000"},
                                            {IDM_PERSP_PAINTDENS, "Density: -0.700"},
                                            {IDM_PERSP_PAINTSHARP, "Sharpness: 0.750"}}));
  PerspectMode* z = PerspectModeAt(15);
  z->ButtonDown(*view, nullptr, 320, 240, 0, 0);
  z->ButtonUp(*view, 320, 240, 0, 0);
  ASSERT_EQ(strokeEditing, 1);
  // The stroke gets values that differ from the brush's, so the texts show which of the two they
  // were read from.
  scene.Fill([&] {
    StrokeHeader h = zv::GetStroke(doc, m, 0);
    h.sz = 0.0125f, h.dens = 0.5f, h.sharp = 0.25f;
    doc.SetValue(DT_STROKEHDR, &h, sizeof h, A_MESH, m, MESH_STROKEHDR, 0);
  });
  EXPECT_EQ(PaintToolbarTexts(&doc), (Texts{{IDM_PERSP_PAINTSIZ, "Size: 12.500*"},
                                            {IDM_PERSP_PAINTDENS, "Density: 0.500*"},
                                            {IDM_PERSP_PAINTSHARP, "Sharpness: 0.250*"}}));
  // Making the texts for an edited stroke also copies its values into the brush. 0.0125 has no
  // exact float, so the expected double is the rounded float; 0.5 is exact and needs no cast.
  EXPECT_EQ(paintSize, static_cast<double>(0.0125f));
  EXPECT_EQ(paintDensity, 0.5);
  // Two meshes selected: the brush values, no mark.
  SelectOnly({m, Square("Other")});
  // The size is still 12.500 because the brush kept the value copied from the stroke; the missing
  // "*" tells that it is the brush's now.
  EXPECT_EQ(PaintToolbarTexts(&doc)[0].second, "Size: 12.500");
  strokeEditing = 0;
  paintSize = 0.02, paintDensity = -0.7, paintSharpness = 0.75;
}

}  // namespace
