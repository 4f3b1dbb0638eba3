// Ray hits against Blender's BVH tree, run headless on the same meshes and rays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scene/objaxs.h"
#include "support/testpaths.h"

namespace {

using namespace meshtest;
using namespace zv;

// The shell's exit status gives the answer, zero meaning the command was found; its output is
// thrown away.
bool HaveBlender() { return std::system("command -v blender >/dev/null 2>&1") == 0; }

// Mesh and object go to IntersectMesh, with -1 for no object. Blender gets only the numbers in
// world, faces and rays, so world must already contain every scale, warp and transform.
struct PeerCase {
  int32_t mesh, object;
  std::vector<Vector> world;  // the vertices as the rays meet them
  std::vector<MeshFace> faces;
  std::vector<Ray> rays;
};

// A negative face means a miss. The distance is a length along the ray, not a multiple of its
// direction vector.
struct PeerHit {
  int32_t face;
  double dist;
};

// Runs Blender once over every case; one answer per ray, in order.
bool RunBlender(const std::vector<PeerCase>& cases, const std::string& dir, std::vector<PeerHit>& out) {
  const std::string in = dir + "/rays.txt", res = dir + "/hits.txt";
  {
    // The inner scope closes the stream, so the file is completely written before Blender starts.
    std::ofstream f(in);
    // Seventeen significant digits bring a double back unchanged from text.
    f.precision(17);
    for (const PeerCase& c : cases) {
      // The header gives the number of vertices, faces and rays that follow, one per line in that
      // order.
      f << "case " << c.world.size() << " " << c.faces.size() << " " << c.rays.size() << "\n";
      for (const Vector& v : c.world) f << v.x << " " << v.y << " " << v.z << "\n";
      for (const MeshFace& t : c.faces) f << t.v[0] << " " << t.v[1] << " " << t.v[2] << "\n";
      for (const Ray& r : c.rays) f << r.o.x << " " << r.o.y << " " << r.o.z << " " << r.d.x << " " << r.d.y << " " << r.d.z << "\n";
    }
  }
  // Blender leaves the arguments after the bare double dash to the script. The quotes keep paths
  // with spaces in one piece.
  const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                          "/tests/mesh/blender_raycast.py' -- '" + in + "' '" + res + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream f(res);
  PeerHit h;
  while (f >> h.face >> h.dist) out.push_back(h);
  return true;
}

// Goes to the nearest float and back: 0.1 becomes about 0.100000001.
double Round(double x) { return static_cast<float>(x); }

TEST(MeshBlender, IntersectMatchesBlendersTree) {
  if (!HaveBlender()) GTEST_SKIP() << "blender is not installed";
  MeshScene s;
  std::vector<PeerCase> cases;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  {
    // A world mesh and rays whose numbers are single floats, so that both
    // sides see exactly the same geometry.
    Terrain(60, 500, 21, v, f);
    for (Vector& p : v) p = Vector(Round(p.x), Round(p.y), Round(p.z));
    // This mesh has no parent, scale or transform, so its own vertices serve as the world
    // positions too.
    PeerCase c{s.AddMesh(v, f), -1, v, f, Rays(10000, 22, Transform(), Vector(1, 1, 1))};
    for (Ray& r : c.rays)
      r = {Vector(Round(r.o.x), Round(r.o.y), Round(r.o.z)), Vector(Round(r.d.x), Round(r.d.y), Round(r.d.z))};
    cases.push_back(c);
  }
  {
    Terrain(40, 300, 23, v, f);
    const int32_t o = s.AddMoving();
    s.SetPose(o, 0, Vector(3, -2, 1.5), Vector(0.4, -0.3, 1.1));
    const int32_t m = s.AddMesh(v, f);
    const Vector scale(1.5, 0.75, 2.0);
    s.Fill([&] {
      SetMeshParent(s.doc, m, o);
      SetMeshScale(s.doc, m, scale);
      SetMeshTrans(s.doc, m, MakeXf(Vector(0.2, 0.1, -0.5), Vector(1, 2, 3)));
    });
    const Transform W = GetMeshWTrans(s.doc, m, 0);
    PeerCase c{m, -1, {}, f, Rays(10000, 24, W, scale)};
    // Scale comes first, in mesh coordinates, then the world transform; the reverse order would
    // stretch the rotated mesh.
    for (const Vector& p : v) c.world.push_back(CompMul(p, scale) * W);
    cases.push_back(c);
  }
  {
    Terrain(30, 200, 25, v, f);
    const int32_t o = s.AddMoving();
    s.SetPose(o, 0, Vector(2000, -3000, 500), Vector(0.7, 0.2, -0.4));
    const int32_t m = s.AddMesh(v, f);
    s.Fill([&] {
      SetMeshParent(s.doc, m, o);
      s.doc.SetInt(1, A_MESH, m, MESH_ISFAR);
      SetMeshScale(s.doc, m, Vector(100, 100, 100));
    });
    const Transform W = GetMeshWTrans(s.doc, m, 0);
    PeerCase c{m, o, {}, f, Rays(10000, 26, W, Vector(100, 100, 100))};
    // The expected positions use the same formula as the case before, only with a large scale and
    // a distant parent.
    for (const Vector& p : v) c.world.push_back(CompMul(p, Vector(100, 100, 100)) * W);
    cases.push_back(c);
  }
  {
    Terrain(30, 200, 27, v, f);
    const int32_t m = s.AddMesh(v, f);
    s.Fill([&] {
      SetMeshTrans(s.doc, m, MakeXf(Vector(0.1, 0, 0), Vector(0, 40, 0)));
      KeyObjAnaDist(s.doc, s.camera, 0, 3.0);
    });
    AnaDistWarp w;
    MakeAnaDistWarp(w, s.doc, s.camera, m, nullptr, 0, false);
    // Without an active warp this case would only repeat the plain geometry.
    ASSERT_TRUE(w.active);
    const Transform W = GetMeshWTrans(s.doc, m, 0);
    PeerCase c{m, s.camera, {}, f, Rays(10000, 28, W, Vector(1, 1, 1))};
    for (const Vector& p : v) {
      Vector q;
      // The warp acts on mesh coordinates, before the world transform.
      w.Apply(q, p);
      c.world.push_back(q * W);
    }
    cases.push_back(c);
  }
  std::vector<PeerHit> peer;
  ASSERT_TRUE(RunBlender(cases, s.dir.Path(), peer));
  // Runs through the flat answer list across all cases. It advances in the loop header, so skipped
  // rays still use up their answer.
  size_t k = 0;
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    const PeerCase& c = cases[ci];
    // Stops the test if there are fewer answers than rays, before the list is read past its end.
    ASSERT_LE(k + c.rays.size(), peer.size());
    int compared = 0, hits = 0;
    double worst = 0;
    for (size_t i = 0; i < c.rays.size(); ++i, ++k) {
      const Ray& r = c.rays[i];
      int32_t face = -1;
      const double t = IntersectMesh(s.doc, c.mesh, 0, c.object, r.o, r.d, nullptr, &face);
      // Blender's tree works in single precision: rays that pass within a
      // float's reach of an edge are left to the double reference tests.
      const PeerHit& h = peer[k];
      // Looks at the smallest mixing coefficient of the hit in its triangle. One near zero means
      // an edge is close: 0.00005 is rejected, 0.01 is accepted.
      const auto clearOf = [&](int32_t fc, double tt) {
        const Vector hit = r.o + r.d * tt;
        const MeshFace& F = c.faces[fc];
        double abc[3];
        SolveMixingCoefficients(c.world[F.v[0]], c.world[F.v[1]], c.world[F.v[2]], hit, abc);
        return std::min({abc[0], abc[1], abc[2]}) > 1e-4;
      };
      bool clear = true;
      // Dividing by the length of the direction turns a distance into the ray parameter: distance
      // 6 with length 2 gives 3. A hit near an edge on either side drops the ray, while a miss on
      // both sides is still compared.
      if (h.face >= 0) clear = clearOf(h.face, h.dist / r.d.Length());
      if (face >= 0) clear = clear && clearOf(face, t);
      if (!clear) continue;
      ++compared;
      EXPECT_EQ(face, h.face) << ci << " " << i;
      if (h.face < 0 || face != h.face) continue;
      ++hits;
      const double tb = h.dist / r.d.Length();
      // The tolerance is absolute up to 1 and relative beyond it: at 200 it allows 0.002.
      EXPECT_NEAR(t, tb, 1e-5 * std::max(1.0, tb)) << ci << " " << i;
      worst = std::max(worst, std::fabs(t - tb) / std::max(1.0, tb));
    }
    std::printf("case %zu: %d rays compared, %d hits on the same face, largest relative t difference %.3g\n", ci,
                compared, hits, worst);
    // More than 9000 of the 10000 rays must be compared and more than 5000 must hit, so neither
    // skipped rays nor misses can make the test pass emptily.
    EXPECT_GT(compared, 9000) << ci;
    EXPECT_GT(hits, 5000) << ci;
  }
}

}  // namespace
