#include "reproject/vstrout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "reproject/meshscene.h"
#include "reproject/vstimewarp.h"
#include "support/pyrun.h"

namespace {

// The union of the projected triangles and of the traced outlines, by GEOS:
// the areas of the union's exterior and of the outlines, and the Hausdorff
// distance of their boundaries.
const char* kUnion = R"(
import sys
from shapely.geometry import Polygon, MultiPolygon
from shapely.ops import unary_union
tris, outs = [], []
for line in open(sys.argv[1]):
    w = line.split()
    v = [float(x) for x in w[1:]]
    if w[0] == 't':
        p = [(v[i] / v[i + 2], v[i + 1] / v[i + 2]) for i in (0, 3, 6)]
        g = Polygon(p)
        if g.area > 0: tris.append(g)
    else:
        outs.append(Polygon(list(zip(v[0::2], v[1::2]))))
u = unary_union(tris)
parts = list(u.geoms) if isinstance(u, MultiPolygon) else [u]
want = unary_union([Polygon(g.exterior) for g in parts])
got = unary_union(outs)
print(len(parts), want.area, got.area, want.boundary.hausdorff_distance(got.boundary))
)";

bool HaveShapely() { return std::system("/usr/bin/python3 -c 'import shapely' >/dev/null 2>&1") == 0; }

TEST(VSOutlineTracer, OutlinesAreTheExteriorOfTheProjectedTrianglesUnion) {
  if (!HaveShapely()) GTEST_SKIP() << "no python3 with shapely";
  struct Case {
    const char* name;
    std::vector<Vector> centres;
    bool ring;
    int expectParts;
  };
  const Case cases[] = {
      {"one blob", {Vector(0.2, -0.1, -6)}, false, 1},
      {"one blob off centre", {Vector(-1.5, 1.0, -5)}, false, 1},
      {"two crossing blobs", {Vector(0, 0, -6), Vector(0.9, 0.5, -8)}, false, 1},
      {"three crossing blobs", {Vector(0, 0, -6), Vector(1.1, 0.2, -7), Vector(0.4, 1.2, -5)}, false, 1},
      {"two apart", {Vector(-2, 0, -6), Vector(2, 0, -6)}, false, 2},
      {"a ring with its hole", {Vector(0, 0, -9)}, true, 1},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases)
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      rptest::MeshScene ms;
      std::vector<Vector> v;
      std::vector<MeshFace> f;
      for (const Vector& p : c.centres) rptest::Blob(rng, p, 1.0, c.ring ? 16 : 10, c.ring ? 32 : 20, v, f, c.ring);
      const int32_t m = ms.Add(v, f);
      Tab<FVector> pts;
      Tab<int32_t> pairs;
      MeshContourEdges(ms.doc, Transform(), m, 0, pts, pairs);
      VSOutlineList outlines;
      VSOutlineTracer().Trace(pts, pairs, 0.1, outlines);
      ASSERT_EQ(int(outlines.size()), c.expectParts);
      TempDir dir;
      const std::string path = dir.File("geom.txt");
      {
        std::ofstream out(path);
        out.precision(17);
        // The triangles at the positions the edges are made from.
        const std::vector<Vector> cam = rptest::CameraVertices(ms.doc, m, Transform());
        for (const MeshFace& face : f) {
          out << 't';
          for (int k = 0; k < 3; ++k) {
            const Vector& p = cam[size_t(face.v[k])];
            out << ' ' << p.x << ' ' << p.y << ' ' << p.z;
          }
          out << '\n';
        }
        for (const auto& o : outlines) {
          EXPECT_EQ(o->points.front(), o->points.back()) << "closed by a repeat";
          EXPECT_EQ(o->mesh, -1);
          out << 'o';
          for (const Point& p : o->points) out << ' ' << p.x << ' ' << p.y;
          out << '\n';
        }
      }
      int status = 0;
      std::istringstream in(RunPythonWith("/usr/bin/python3", kUnion, "'" + path + "'", &status));
      ASSERT_EQ(status, 0);
      int parts = 0;
      double want = 0, got = 0, hausdorff = 1;
      ASSERT_TRUE(in >> parts >> want >> got >> hausdorff);
      EXPECT_EQ(parts, c.expectParts);
      EXPECT_NEAR(got, want, 1e-9 * want);
      EXPECT_LT(hausdorff, 1e-9);
    }
}

TEST(VSOutlineTracer, TheNearPlaneOpenOutlinesAndExactWelding) {
  auto trace = [](const std::vector<FVector>& p, const std::vector<int32_t>& e) {
    Tab<FVector> pts;
    Tab<int32_t> pairs;
    for (const FVector& q : p) pts.Append(q);
    for (int32_t k : e) pairs.Append(k);
    VSOutlineList out;
    VSOutlineTracer().Trace(pts, pairs, -0.125, out);
    return out;
  };
  // A triangle crossing the near plane z = -0.125: its edges B-C and C-A are
  // cut there; with no edge along the plane the outline stays open. The walk
  // from A (rightmost, first seen) goes to B, then to B-C's cut point, and
  // ends; the cut edge at A goes with the walked cluster.
  {
    const auto out = trace({FVector(0, 0, -1), FVector(1, 0, -1), FVector(0, 1, 0.5f)}, {0, 1, 1, 2, 0, 2});
    ASSERT_EQ(out.size(), 1u);
    const auto& pts = out[0]->points;
    const double t = (-0.125 + 1) / 1.5;  // along B-C to z = -0.125
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0], Point(0, 0));
    EXPECT_EQ(pts[1], Point(1 / -1.0, 0));
    EXPECT_NEAR(pts[2].x, (1 - t) / -0.125, 1e-12);
    EXPECT_NEAR(pts[2].y, t / -0.125, 1e-12);
  }
  // From the near plane towards the camera, and wholly before it: nothing.
  EXPECT_TRUE(trace({FVector(0, 0, -0.125f), FVector(1, 0, -0.0625f)}, {0, 1}).empty());
  EXPECT_TRUE(trace({FVector(0, 0, -0.05f), FVector(1, 0, -0.01f), FVector(0, 1, -0.02f)}, {0, 1, 1, 2, 2, 0}).empty());
  // One segment: an open outline of its two points.
  {
    const auto out = trace({FVector(0, 0, -1), FVector(1, 0, -1)}, {0, 1});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->points.size(), 2u);
  }
  // End points a last bit apart are two points: the square does not close.
  {
    const float a = 1.0f, b = std::nextafter(1.0f, 2.0f);
    for (const float last : {a, b}) {
      const auto out = trace({FVector(a, 1, -1), FVector(-1, 1, -1), FVector(-1, -1, -1), FVector(1, -1, -1),
                              FVector(last, 1, -1)},
                             {0, 1, 1, 2, 2, 3, 3, 4});
      ASSERT_FALSE(out.empty());
      for (const auto& o : out) EXPECT_EQ(o->points.front() == o->points.back(), last == a);
      if (last == a) EXPECT_EQ(out.size(), 1u);
    }
  }
  // A square is one closed outline through its corners; its box.
  {
    auto out = trace({FVector(1, 1, -1), FVector(-1, 1, -1), FVector(-1, -1, -1), FVector(1, -1, -1)},
                     {0, 1, 1, 2, 2, 3, 3, 0});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->points.size(), 5u);
    EXPECT_EQ(out[0]->points.front(), out[0]->points.back());
    const auto& b = out[0]->Box();
    EXPECT_EQ(b.x0, -1);
    EXPECT_EQ(b.x1, 1);
    EXPECT_EQ(b.y0, -1);
    EXPECT_EQ(b.y1, 1);
  }
}

}  // namespace
