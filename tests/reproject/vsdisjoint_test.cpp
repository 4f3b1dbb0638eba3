#include "reproject/vsdisjoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "reproject/meshscene.h"
#include "roto/outline.h"
#include "roto/rotoaxs.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

namespace {

// A camera on the first shot and, for two shots, a viewing camera on a second.
struct Scene : rptest::MeshScene {
  Scene(int32_t frames, bool twoShots) : rptest::MeshScene(frames) {
    src = ts.camera;
    view = src;
    ts.Fill([&] {
      if (twoShots) {
        view = NewCamera(doc);
        const int32_t vs = doc.GetInt(A_OBJECT, view, OBJ_SHOT);
        doc.SetInt(0, A_SHOT, vs, SHOT_START);
        doc.SetInt(frames - 1, A_SHOT, vs, SHOT_END);
      }
      for (const int32_t c : {src, view}) doc.SetDouble(1.5, A_SHOT, doc.GetInt(A_OBJECT, c, OBJ_SHOT), SHOT_ASPECT);
    });
  }
  VSSettings Settings(int32_t mode) { return rptest::WarpSettings(doc, src, view, mode); }
  // The answers for every output frame, in order, of a fresh warp.
  std::vector<int32_t> Run(const VSSettings& s) {
    auto w = NewTimeWarp(s.sourceMode);
    EXPECT_TRUE(w && w->Setup(doc, s));
    EXPECT_TRUE(w->KeysFrameControl());
    std::vector<int32_t> out;
    for (int32_t f = w->FirstFrame(); f <= w->LastFrame(); ++f) out.push_back(w->MapFrame(f));
    return out;
  }
  int32_t src = 0, view = 0;
};

// The source camera's pose rows, one line a frame, for the peer scripts.
void WritePoses(std::ostream& out, Scene& sc, int32_t n) {
  for (int32_t f = 0; f < n; ++f) {
    const Transform t = sc.ts.Pose(sc.src, f);
    for (int r = 0; r < 4; ++r) out << t.m[r][0] << ' ' << t.m[r][1] << ' ' << t.m[r][2] << ' ';
    out << '\n';
  }
}

// Reads the peer's blocked source frames (one row of 0/1 an output frame)
// and checks both searches against them: from the output frame later first
// (leading) or earlier first (following), never the output frame itself,
// else the output frame. Answers how many frames moved by more than one.
int32_t ExpectSearches(std::istream& in, int32_t n, const std::vector<int32_t>& lead,
                       const std::vector<int32_t>& follow) {
  int32_t moved = 0;
  for (int32_t f = 0; f < n; ++f) {
    std::vector<int> blocked(static_cast<size_t>(n));
    for (int& b : blocked)
      if (!(in >> b)) {
        ADD_FAILURE() << "the peer's answer ends at frame " << f;
        return moved;
      }
    auto search = [&](bool upFirst) {
      for (const bool up : {upFirst, !upFirst})
        for (int32_t k = f; k >= 0 && k < n; k += up ? 1 : -1)
          if (k != f && !blocked[size_t(k)]) return k;
      return f;
    };
    EXPECT_EQ(lead[size_t(f)], search(true)) << "leading, frame " << f;
    EXPECT_EQ(follow[size_t(f)], search(false)) << "following, frame " << f;
    moved += std::abs(lead[size_t(f)] - f) > 1;
  }
  return moved;
}

TEST(DisjointTimeWarp, SameShotWithNothingToTestTakesTheNextOrPreviousFrame) {
  Scene sc(8, false);
  for (int32_t f = 0; f < 8; ++f) sc.ts.SetPose(sc.src, f, Vector(0.3 * f, 0, 0), Vector(0, 0, 0)), sc.ts.SetFov(sc.src, f, 0.9);
  // A shown background that nothing is removed from changes nothing.
  sc.Add({Vector(-50, -50, -20), Vector(50, -50, -20), Vector(50, 50, -20), Vector(-50, 50, -20)},
         {MeshFace{3, {0, 1, 2}}, MeshFace{6, {0, 2, 3}}});
  EXPECT_EQ(sc.Run(sc.Settings(6)), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 6}));
  EXPECT_EQ(sc.Run(sc.Settings(7)), (std::vector<int32_t>{1, 0, 1, 2, 3, 4, 5, 6}));
  // Garbage splines asked for, but the shot has none.
  VSSettings s = sc.Settings(6);
  s.useGarbageSplines = 1, s.useViewSplines = 1;
  EXPECT_EQ(sc.Run(s), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 6}));
}

TEST(DisjointTimeWarp, OtherShotsTakeTheNearestCameraOrForATripodTheBestDirection) {
  const int32_t n = 24;
  for (const bool tripod : {false, true}) {
    SCOPED_TRACE(tripod ? "tripod" : "moving");
    Scene sc(n, true);
    for (int32_t f = 0; f < n; ++f) {
      const double x = tripod ? 0 : 0.4 * f, pan = tripod ? 0.03 * (f - 9) : 0.0;
      sc.ts.SetPose(sc.src, f, Vector(x, 0, 0), Vector(0, pan, 0));
      sc.ts.SetPose(sc.view, f, Vector(tripod ? 0 : 0.13 * f * f / 4 + 1, 0.2, 0), Vector(0, tripod ? 0.017 * f : 0, 0));
      sc.ts.SetFov(sc.src, f, 0.8), sc.ts.SetFov(sc.view, f, 0.8);
    }
    if (tripod) sc.ts.Fill([&] { sc.doc.SetInt(SOLVE_TRIPOD, A_OBJECT, sc.src, OBJ_SOLVEMD); });
    for (const int32_t mode : {6, 7}) {
      const std::vector<int32_t> got = sc.Run(sc.Settings(mode));
      ASSERT_EQ(int32_t(got.size()), n);
      // Brute force over all source frames: nearest position, or least direction cost.
      for (int32_t f = 0; f < n; ++f) {
        const Transform v = sc.ts.Pose(sc.view, f);
        int32_t best = -1;
        double bestCost = 1e10;
        for (int32_t k = 0; k < n; ++k) {
          const Transform s = sc.ts.Pose(sc.src, k);
          const Vector d = s.Origin() - v.Origin();
          const double c = tripod ? DirectionCost(s, 0.8, v, 0.8, 1.5, 1.5) : d.x * d.x + d.y * d.y + d.z * d.z;
          if (c < bestCost) bestCost = c, best = k;
        }
        EXPECT_EQ(got[size_t(f)], best) << "frame " << f;
      }
    }
  }
}

// Crossings of the removal mesh's outline in every source frame with the
// area it covers in the output frame, lifted onto the background plane
// y = 20, by GEOS: one line per output frame, one 0/1 per source frame.
// With a garbage outline (shot coordinates, "g" lines, through the pinhole
// of the "p" line), its crossings with that area block the frame too.
const char* kCrossings = R"(
import sys
import numpy as np
from shapely.geometry import Polygon
from shapely.ops import unary_union
lines = open(sys.argv[1]).read().split('\n')
n = int(lines[0])
poses = [np.array([float(x) for x in lines[1 + k].split()]).reshape(4, 3) for k in range(n)]
rest = [l.split() for l in lines[1 + n:] if l.strip()]
tris = [np.array([float(x) for x in w[1:]]).reshape(3, 3) for w in rest if w[0] == 't']
A, fov = [[float(x) for x in w[1:]] for w in rest if w[0] == 'p'][0]
F = 1 / np.tan(fov / 2)
def pin(x, y):
    d = np.array([x / A / F, -y / (A * F), -1.0])
    return (d[0] / d[2], d[1] / d[2])
g = [pin(float(w[1]), float(w[2])) for w in rest if w[0] == 'g']
garbage = Polygon(g) if g else None
def plane(p, k):
    R, o = poses[k][:3], poses[k][3]
    q = (p - o) @ R.T
    return (q[0] / q[2], q[1] / q[2])
def outline(k):
    u = unary_union([Polygon([plane(v, k) for v in t]) for t in tris])
    return Polygon(u.exterior)
for f in range(n):
    R, o = poses[f][:3], poses[f][3]
    lifted = []
    for (x, y) in outline(f).exterior.coords:
        d = np.array([-x, -y, -1.0]) @ R
        lifted.append(o + d * ((20 - o[1]) / d[1]))
    row = []
    for k in range(n):
        area = Polygon([plane(p, k) for p in lifted])
        hit = area.exterior.intersects(outline(k).exterior)
        hit = hit or (garbage is not None and area.exterior.intersects(garbage.exterior))
        row.append('1' if hit else '0')
    print(' '.join(row))
)";

TEST(DisjointTimeWarp, ARemovalMeshPassingAStaticBackgroundAndAGarbageSplineAgainstGeos) {
  if (std::system("/usr/bin/python3 -c 'import shapely, numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no shapely";
  const int32_t n = 20;
  Scene sc(n, false);
  for (int32_t f = 0; f < n; ++f) {
    sc.ts.SetPose(sc.src, f, Vector(0.2 * (f - 10), 0.05 * f, 0), Vector(0, 0, 0));
    sc.ts.SetFov(sc.src, f, 1.2);
  }
  // The cameras look along +y (z up): a background wall at y = 20.
  sc.Add({Vector(-80, 20, -80), Vector(80, 20, -80), Vector(80, 20, 80), Vector(-80, 20, 80)},
         {MeshFace{3, {0, 1, 2}}, MeshFace{6, {0, 2, 3}}});
  // A cube of half size 0.4 at depth 5, split quads, faces turned alike.
  const int quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  std::vector<Vector> cube;
  for (int i = 0; i < 8; ++i) cube.push_back(Vector(i & 1 ? 0.4 : -0.4, i & 4 ? 5.4 : 4.6, (i & 2 ? 0.4 : -0.4) + 0.1));
  std::vector<MeshFace> faces;
  for (const auto& q : quads) {
    faces.push_back(MeshFace{3, {q[0], q[1], q[2]}});
    faces.push_back(MeshFace{6, {q[0], q[2], q[3]}});
  }
  const int32_t removal = sc.Add(cube, faces);
  sc.ts.Fill([&] { sc.doc.SetString("Thing", A_MESH, removal, MESH_NAME); });
  // A garbage spline: a tall box just right of the image centre.
  const double aspect = 1.5;
  int32_t sp = -1;
  sc.ts.Fill([&] {
    RotoAxs roto(sc.doc);
    sp = roto.NewSpline(sc.ts.shot, kSplineBox, Point(0.1 * aspect, -0.6), Point(0.2 * aspect, 0.6));
    sc.doc.SetInt(-1, A_SPLINE, sp, SPLINE_OBJ);
    sc.doc.SetInt(1, A_SPLINE, sp, SPLINE_SHOW);
  });
  SplineOutline so;
  EvalSplineOutline(so, sc.doc, sp, 0, 0.001);
  const std::vector<Point> box = so.points;
  FreeSplineShape(so);
  std::vector<int32_t> plainLead;
  int32_t differ = 0;
  for (const bool useGarbage : {false, true}) {
    SCOPED_TRACE(useGarbage ? "garbage splines used" : "garbage splines off");
    VSSettings s6 = sc.Settings(6), s7 = sc.Settings(7);
    s6.removalMeshes = s7.removalMeshes = "Thing";
    s6.useGarbageSplines = s7.useGarbageSplines = useGarbage;
    const std::vector<int32_t> lead = sc.Run(s6), follow = sc.Run(s7);
    TempDir dir;
    const std::string path = dir.File("scene.txt");
    {
      std::ofstream out(path);
      out.precision(17);
      out << n << '\n';
      WritePoses(out, sc, n);
      for (const MeshFace& fc : faces) {
        out << 't';
        for (int k = 0; k < 3; ++k) {
          const Vector& p = cube[size_t(fc.v[k])];
          out << ' ' << p.x << ' ' << p.y << ' ' << p.z;
        }
        out << '\n';
      }
      out << "p " << aspect << ' ' << 1.2 << '\n';
      if (useGarbage)
        for (const Point& p : box) out << "g " << p.x << ' ' << p.y << '\n';
    }
    int status = 0;
    std::istringstream in(RunPythonWith("/usr/bin/python3", kCrossings, "'" + path + "'", &status));
    ASSERT_EQ(status, 0);
    const int32_t moved = ExpectSearches(in, n, lead, follow);
    EXPECT_GT(moved, n / 2) << "the removal mesh should hide the area over several frames";
    if (!useGarbage) plainLead = lead;
    else
      for (int32_t f = 0; f < n; ++f) differ += lead[size_t(f)] != plainLead[size_t(f)];
  }
  EXPECT_GT(differ, 0) << "the garbage spline should rule some frames out";
}

// Overlaps of the viewing camera's spline in every source frame with its
// area in the output frame lifted onto the wall y = 20, by GEOS: the outline
// (shot coordinates) through the pinhole of aspect A and field of view fov.
const char* kSplineOverlaps = R"(
import sys, math
import numpy as np
from shapely.geometry import Polygon
lines = open(sys.argv[1]).read().split('\n')
n = int(lines[0]); A, fov = [float(x) for x in lines[1].split()]
poses = [np.array([float(x) for x in lines[2 + k].split()]).reshape(4, 3) for k in range(n)]
outline = [tuple(float(x) for x in l.split()) for l in lines[2 + n:] if l.strip()]
F = 1 / math.tan(fov / 2)
def plane_of(x, y):
    d = np.array([x / A / F, -y / (A * F), -1.0])
    return (d[0] / d[2], d[1] / d[2]), d
box = Polygon([plane_of(x, y)[0] for (x, y) in outline])
for f in range(n):
    R, o = poses[f][:3], poses[f][3]
    lifted = []
    for (x, y) in outline:
        w = plane_of(x, y)[1] @ R
        lifted.append(o + w * ((20 - o[1]) / w[1]))
    row = []
    for k in range(n):
        Rk, ok = poses[k][:3], poses[k][3]
        q = [(p - ok) @ Rk.T for p in lifted]
        area = Polygon([(c[0] / c[2], c[1] / c[2]) for c in q])
        row.append('1' if area.intersects(box) else '0')
    print(' '.join(row))
)";

TEST(DisjointTimeWarp, AViewingSplineIsNotOverlappedAndHiddenOrIgnoredOnesAreNoObstacle) {
  if (std::system("/usr/bin/python3 -c 'import shapely, numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no shapely";
  const int32_t n = 20;
  const double fov = 1.2, aspect = 1.5;
  struct Case {
    const char* what;
    int32_t show, ignore;
  };
  for (const Case& c : {Case{"shown", 1, 0}, Case{"hidden", 0, 0}, Case{"ignored", 1, 1}}) {
    SCOPED_TRACE(c.what);
    Scene sc(n, false);
    for (int32_t f = 0; f < n; ++f) {
      sc.ts.SetPose(sc.src, f, Vector(0.4 * (f - 10), 0, 0.03 * f), Vector(0, 0, 0));
      sc.ts.SetFov(sc.src, f, fov);
    }
    sc.Add({Vector(-80, 20, -80), Vector(80, 20, -80), Vector(80, 20, 80), Vector(-80, 20, 80)},
           {MeshFace{3, {0, 1, 2}}, MeshFace{6, {0, 2, 3}}});
    int32_t sp = -1;
    sc.ts.Fill([&] {
      RotoAxs roto(sc.doc);
      sp = roto.NewSpline(sc.ts.shot, kSplineBox, Point(-0.05 * aspect, -0.1), Point(0.07 * aspect, 0.05));
      sc.doc.SetInt(sc.view, A_SPLINE, sp, SPLINE_OBJ);
      sc.doc.SetInt(c.show, A_SPLINE, sp, SPLINE_SHOW);
      sc.doc.SetInt(c.ignore, A_SPLINE, sp, SPLINE_IGNORE);
    });
    VSSettings s6 = sc.Settings(6), s7 = sc.Settings(7);
    s6.useViewSplines = s7.useViewSplines = 1;
    const std::vector<int32_t> lead = sc.Run(s6), follow = sc.Run(s7);
    if (!c.show || c.ignore) {
      for (int32_t f = 0; f < n; ++f) EXPECT_EQ(lead[size_t(f)], f < n - 1 ? f + 1 : f - 1) << f;
      continue;
    }
    SplineOutline so;
    EvalSplineOutline(so, sc.doc, sp, 0, 0.001);
    TempDir dir;
    const std::string path = dir.File("scene.txt");
    {
      std::ofstream out(path);
      out.precision(17);
      out << n << '\n' << aspect << ' ' << fov << '\n';
      WritePoses(out, sc, n);
      for (const Point& p : so.points) out << p.x << ' ' << p.y << '\n';
    }
    FreeSplineShape(so);
    int status = 0;
    std::istringstream in(RunPythonWith("/usr/bin/python3", kSplineOverlaps, "'" + path + "'", &status));
    ASSERT_EQ(status, 0);
    const int32_t moved = ExpectSearches(in, n, lead, follow);
    EXPECT_GT(moved, n / 2);
  }
}

TEST(DisjointTimeWarp, APointBehindTheSourceCameraLeavesTheOverlapPolygonButBreaksTheRemovalLine) {
  Scene sc(3, false);
  for (int32_t f = 0; f < 3; ++f) sc.ts.SetPose(sc.src, f, Vector(0, 0, 0), Vector(0, 0, 0)), sc.ts.SetFov(sc.src, f, 1.0);
  const int32_t wall = sc.Add({Vector(-9, 20, -9), Vector(9, 20, -9), Vector(9, 20, 9)}, {MeshFace{7, {0, 1, 2}}});
  VSTWDisjoint w(false);
  ASSERT_TRUE(w.Setup(sc.doc, sc.Settings(6)));
  // The camera looks along +y: world (x, y, z) is at (x / -y, z / -y) in its plane.
  VSOutlineList square;
  square.push_back(std::make_unique<VSOutline>());
  square[0]->points = {Point(0.1, 0.1), Point(-0.1, 0.1), Point(-0.1, -0.1), Point(0.1, -0.1), Point(0.1, 0.1)};
  VSLiftedOutline lift;
  lift.points = {Vector(-1, 2, 0), Vector(0, -2, 0), Vector(1, 2, 0)};  // (0.5, 0), behind, (-0.5, 0)
  lift.meshes = {wall, wall, wall};
  EXPECT_TRUE(w.Overlaps(0, square, lift));
  EXPECT_FALSE(w.Crosses(0, square, lift));
  lift.points[1] = Vector(0, 2, 0.02);  // (0, -0.01): in front, the line runs through the square
  EXPECT_TRUE(w.Crosses(0, square, lift));
  // Wholly inside: an overlap, not a crossing.
  lift.points = {Vector(-0.1, 2, -0.1), Vector(0.1, 2, -0.1), Vector(0.1, 2, 0.1), Vector(-0.1, 2, -0.1)};
  lift.meshes.push_back(wall);
  EXPECT_TRUE(w.Overlaps(0, square, lift));
  EXPECT_FALSE(w.Crosses(0, square, lift));
  // Far off: neither, and nothing behind the camera at all: neither.
  for (auto& p : lift.points) p.x += 5;
  EXPECT_FALSE(w.Overlaps(0, square, lift));
  EXPECT_FALSE(w.Crosses(0, square, lift));
  for (auto& p : lift.points) p.y = -2;
  EXPECT_FALSE(w.Overlaps(0, square, lift));
  EXPECT_FALSE(w.Crosses(0, square, lift));
}

}  // namespace
