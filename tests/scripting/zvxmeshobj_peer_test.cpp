// An OBJ exporter and importer written as scripts carry a cube, a sphere and
// a 100k-face scan through the scene and back; Blender's and assimp's own
// readers then read the exported file to the same counts and values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scripting/testkit.h"
#include "support/testpaths.h"

namespace {

// The file's vertex, normal and coordinate numbers are the mesh's own.
const char kExporter[] = R"(
function ExportOBJ(m, file)
 x = openout(file)
 for (i = 1; i <= m.nVertex; i++) p = m.GetVtx(i) printf("v %.17g %.17g %.17g\n", p.x, p.y, p.z) end
 for (i = 1; i <= m.nVertex; i++) n = m.GetVtxNormal(i) printf("vn %.17g %.17g %.17g\n", n.x, n.y, n.z) end
 for (i = 1; i <= m.nVertex; i++) t = m.GetVtxTexCo(i) printf("vt %.17g %.17g\n", t.u, t.v) end
 for (i = 1; i <= m.nFace; i++)
  f = m.GetFace(i)
  printf("f %d/%d/%d %d/%d/%d %d/%d/%d\n", f.x, f.x, f.x, f.y, f.y, f.y, f.z, f.z, f.z)
 end
 x = closeout()
end
)";

// Reads files whose corners name one number for position, coordinate and
// normal, as the exporter writes them.
const char kImporter[] = R"(
function ImportOBJ(file)
 local m local nv local nn local nt local nf local l
 m = new Mesh
 nv = 0 nn = 0 nt = 0 nf = 0
 x = openinp(file)
 l = getline()
 while (l != "")
  if (sscanf(l, "v %f %f %f", x, y, z) == 3) nv = nv + 1 m.SetVtx(nv, Vector(x, y, z)) end
  if (sscanf(l, "vn %f %f %f", x, y, z) == 3) nn = nn + 1 m.SetVtxNormal(nn, Vector(x, y, z)) end
  if (sscanf(l, "vt %f %f", x, y) == 2) nt = nt + 1 m.SetVtxTexCo(nt, Point(x, y)) end
  if (sscanf(l, "f %d/%*d/%*d %d/%*d/%*d %d/%*d/%*d", a, b, c) == 3) nf = nf + 1 m.SetFace(nf, Vector(a, b, c)) m.SetFaceShow(nf, 7) end
  l = getline()
 end
 x = closeinp()
 return m
end
)";

// The arrays v, n and t run in parallel: entry i of each belongs to vertex i, and Put and
// ExpectSame index all three by the size of v, so a builder must push to them together. The
// corners in f are 0-based indices into these arrays.
struct Source {
  const char* name;
  std::vector<Vector> v, n;
  std::vector<Point> t;
  std::vector<MeshFace> f;
};

// ExpectSame demands flg == 7 on each face it reads back. The importer passes the same 7 to
// SetFaceShow, so the two numbers must change together.
MeshFace Tri(int32_t a, int32_t b, int32_t c) {
  MeshFace f;
  f.flg = 7, f.v[0] = a, f.v[1] = b, f.v[2] = c;
  return f;
}

// There is no check for zero length: a zero vector would give NaN, which compares unequal to
// itself and would fail ExpectSame. The callers keep clear of it, since cube corners lie 0.5 from
// the centre on each axis and the scan passes z = 1.
Vector Unit(const Vector& p) {
  const double l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  return Vector(p.x / l, p.y / l, p.z / l);
}

Source Cube() {
  Source s{"cube", {}, {}, {}, {}};
  for (int32_t i = 0; i < 8; ++i) {
    // The bits of i give the corner: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 is binary 101,
    // so it sits at (1, 0, 1).
    const Vector p(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    s.v.push_back(p);
    s.n.push_back(Unit(Vector(p.x - 0.5, p.y - 0.5, p.z - 0.5)));
    // The z term shifts the upper layer by a quarter, so the eight corners get eight different
    // coordinates and a mix-up between vertices shows. Corner 5 gets (0.75, 0.25), corner 1 gets
    // (0.5, 0).
    s.t.emplace_back(p.x * 0.5 + p.z * 0.25, p.y * 0.5 + p.z * 0.25);
  }
  // Each row walks one side counterclockwise as seen from outside. For 0, 2, 3 the edges (0,1,0)
  // and (1,1,0) have the cross product (0,0,-1), which points out of the z = 0 side.
  static const int32_t sq[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  // Both triangles share the diagonal from q[0] to q[2] and keep the winding of the quad: 0, 2, 3,
  // 1 becomes 0, 2, 3 and 3, 1, 0. Six sides give 12 faces.
  for (const auto& q : sq) s.f.push_back(Tri(q[0], q[1], q[2])), s.f.push_back(Tri(q[2], q[3], q[0]));
  return s;
}

// A latitude-longitude sphere of radius 2 with its poles shared.
Source Sphere(int32_t rings, int32_t segs) {
  Source s{"sphere", {}, {}, {}, {}};
  const double pi = std::numbers::pi;
  // The north pole must be vertex 0, because the cap faces name it by that number and the index
  // formula below starts the first ring at 1.
  s.v.push_back(Vector(0, 0, 2)), s.n.push_back(Vector(0, 0, 1)), s.t.emplace_back(0.5, 1);
  for (int32_t r = 1; r < rings; ++r)
    for (int32_t k = 0; k < segs; ++k) {
      // r runs from 1 to rings - 1, so no ring falls on a pole, where all its points would
      // coincide.
      const double th = pi * r / rings, ph = 2 * pi * k / segs;
      const Vector u(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th));
      s.v.push_back(u * 2.0), s.n.push_back(u), s.t.emplace_back(double(k) / segs, 1 - double(r) / rings);
    }
  // Taken before the push, the size is the index the south pole is about to get. With 12 rings and
  // 24 segments that is 1 + 11 * 24 = 265, for 266 vertices in all.
  const int32_t south = static_cast<int32_t>(s.v.size());
  s.v.push_back(Vector(0, 0, -2)), s.n.push_back(Vector(0, 0, -1)), s.t.emplace_back(0.5, 0);
  // The modulo closes each ring: with 24 segments at(1, 24) is 1, the same vertex as at(1, 0).
  // Without it the last segment would take its corners from the next ring.
  auto at = [&](int32_t r, int32_t k) { return 1 + (r - 1) * segs + (k % segs); };
  for (int32_t k = 0; k < segs; ++k) {
    s.f.push_back(Tri(0, at(1, k), at(1, k + 1)));
    // The south cap names k + 1 before k, the reverse of the north cap, because seen from below
    // the ring runs the other way. Both caps then face outward.
    s.f.push_back(Tri(south, at(rings - 1, k + 1), at(rings - 1, k)));
    // Only bands between two rings are filled here, since the caps cover the ends. Each segment
    // gives 2 + 2 * 10 = 22 faces for 12 rings, so 24 segments give 528.
    for (int32_t r = 1; r + 1 < rings; ++r) {
      s.f.push_back(Tri(at(r, k), at(r + 1, k), at(r + 1, k + 1)));
      s.f.push_back(Tri(at(r, k), at(r + 1, k + 1), at(r, k + 1)));
    }
  }
  return s;
}

// A scanned height field: 225 x 225 samples, 100352 triangles.
Source Scan() {
  Source s{"scan", {}, {}, {}, {}};
  const int32_t n = 225;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) {
      const double x = i * 0.01, y = j * 0.01, z = 0.1 * std::sin(3 * x) * std::cos(2 * y);
      s.v.push_back(Vector(x, y, z));
      // This is the exact normal of the height field, (-dz/dx, -dz/dy, 1) before scaling. Its
      // factors 0.3 and 0.2 are the amplitude 0.1 times the frequencies 3 and 2, so a change to z
      // must be carried over here.
      s.n.push_back(Unit(Vector(-0.3 * std::cos(3 * x) * std::cos(2 * y), 0.2 * std::sin(3 * x) * std::sin(2 * y), 1)));
      s.t.emplace_back(double(i) / (n - 1), double(j) / (n - 1));
    }
  for (int32_t j = 0; j + 1 < n; ++j)
    for (int32_t i = 0; i + 1 < n; ++i) {
      // Samples are stored row by row, so a + 1 is the next sample in x and a + n the next in y.
      // Cell (1, 1) starts at 226. The loops stop one short of n to keep a + n + 1 inside the
      // grid.
      const int32_t a = j * n + i;
      s.f.push_back(Tri(a, a + 1, a + n + 1));
      s.f.push_back(Tri(a, a + n + 1, a + n));
    }
  return s;
}

// Put stores a source mesh through the scene functions, the test sends it out and back by script,
// and ExpectSame and the two peer readers compare the results with that same source.
class ScriptObjRoundTrip : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  // Returns the 0-based row of the new mesh. The whole build sits between BeginUndo and
  // AcceptUndo, so it counts as one step named "source".
  int32_t Put(const Source& s) {
    doc.BeginUndo();
    const int32_t m = zv::NewMesh(doc);
    for (size_t i = 0; i < s.v.size(); ++i) {
      const int32_t k = static_cast<int32_t>(i);
      zv::SetMeshVtx(doc, m, k, s.v[i]);
      zv::SetMeshNormal(doc, m, k, s.n[i]);
      zv::SetMeshTexCo(doc, m, k, s.t[i]);
    }
    for (size_t i = 0; i < s.f.size(); ++i) zv::SetMeshFace(doc, m, static_cast<int32_t>(i), s.f[i]);
    doc.AcceptUndo("source");
    return m;
  }
  // The ASSERT macros leave only this function, not the calling test, so the test goes on to its
  // next check after a failure here. The counts come first, so that the loops read only elements
  // the mesh has.
  void ExpectSame(const Source& s, int32_t m) {
    ASSERT_EQ(zv::NMeshVtx(doc, m), static_cast<int32_t>(s.v.size())) << s.name;
    ASSERT_EQ(zv::NMeshFace(doc, m), static_cast<int32_t>(s.f.size())) << s.name;
    for (size_t i = 0; i < s.v.size(); ++i) {
      const int32_t k = static_cast<int32_t>(i);
      const Vector p = zv::GetMeshVtx(doc, m, k), n = zv::GetMeshNormal(doc, m, k);
      const Point t = zv::GetMeshTexCo(doc, m, k);
      // Exact comparison is intended: 17 significant digits are enough to restore any double, so
      // the text files may not cost even the last bit.
      ASSERT_TRUE(p.x == s.v[i].x && p.y == s.v[i].y && p.z == s.v[i].z) << s.name << " vertex " << i;
      ASSERT_TRUE(n.x == s.n[i].x && n.y == s.n[i].y && n.z == s.n[i].z) << s.name << " normal " << i;
      ASSERT_TRUE(t.x == s.t[i].x && t.y == s.t[i].y) << s.name << " coordinate " << i;
    }
    for (size_t i = 0; i < s.f.size(); ++i) {
      const MeshFace f = zv::GetMeshFace(doc, m, static_cast<int32_t>(i));
      ASSERT_TRUE(f.v[0] == s.f[i].v[0] && f.v[1] == s.f[i].v[1] && f.v[2] == s.f[i].v[2] && f.flg == 7)
          << s.name << " face " << i;
    }
  }
  // Blender's reader: the same vertices, faces, and at each corner the
  // normal and coordinate of its vertex.
  void ExpectBlenderReads(const Source& s, const std::string& obj) {
    // The result file is read in a fixed order: four counts, then the vertices, the faces as
    // vertex indices, and one line per face corner. The Python script has to write it in that
    // order.
    const std::string res = tmp.File("blender.txt");
    const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                            "/tests/scripting/data/blender_objread.py' -- '" + obj + "' '" + res + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << s.name;
    std::ifstream in(res);
    int64_t nv = 0, nf = 0, nl = 0, hasUV = 0;
    in >> nv >> nf >> nl >> hasUV;
    ASSERT_EQ(nv, static_cast<int64_t>(s.v.size())) << s.name;
    ASSERT_EQ(nf, static_cast<int64_t>(s.f.size())) << s.name;
    // Three corners per face over the whole file shows that the triangles were not merged or
    // split.
    ASSERT_EQ(nl, 3 * nf) << s.name;
    ASSERT_EQ(hasUV, 1) << s.name;
    for (size_t i = 0; i < s.v.size(); ++i) {
      double x, y, z;
      in >> x >> y >> z;
      ASSERT_NEAR(x, s.v[i].x, 1e-6) << s.name << " " << i;
      ASSERT_NEAR(y, s.v[i].y, 1e-6) << s.name << " " << i;
      ASSERT_NEAR(z, s.v[i].z, 1e-6) << s.name << " " << i;
    }
    for (size_t i = 0; i < s.f.size(); ++i) {
      int32_t a, b, c;
      in >> a >> b >> c;
      ASSERT_TRUE(a == s.f[i].v[0] && b == s.f[i].v[1] && c == s.f[i].v[2]) << s.name << " face " << i;
    }
    for (int64_t l = 0; l < nl; ++l) {
      int32_t v;
      double nx, ny, nz, u, w;
      in >> v >> nx >> ny >> nz >> u >> w;
      // The corner's vertex number comes from the file and indexes s.n and s.t below, so its range
      // is checked first.
      ASSERT_TRUE(v >= 0 && v < nv);
      // Blender keeps custom normals as 16-bit angles in a per-corner frame:
      // up to a few 1e-4 off.
      ASSERT_NEAR(nx, s.n[v].x, 1e-3) << s.name << " corner " << l;
      ASSERT_NEAR(ny, s.n[v].y, 1e-3) << s.name << " corner " << l;
      ASSERT_NEAR(nz, s.n[v].z, 1e-3) << s.name << " corner " << l;
      ASSERT_NEAR(u, s.t[v].x, 1e-6) << s.name << " corner " << l;
      ASSERT_NEAR(w, s.t[v].y, 1e-6) << s.name << " corner " << l;
    }
  }
  // assimp's reader without its post-processing: one vertex per face corner,
  // the faces, and the box.
  void ExpectAssimpReads(const Source& s, const std::string& obj) {
    const std::string res = tmp.File("assimp.txt");
    ASSERT_EQ(std::system(("assimp info '" + obj + "' -r > '" + res + "' 2>&1").c_str()), 0) << s.name;
    std::ifstream in(res);
    std::string line;
    // Starting at -1 makes a missing line fail: no source has -1 faces, and -1 vertices is not 3 *
    // faces either.
    int64_t verts = -1, faces = -1;
    Vector lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300), gotLo, gotHi;
    for (const Vector& p : s.v) {
      lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    while (std::getline(in, line)) {
      // Each line is tried against all four patterns. sscanf stores nothing unless the literal
      // text in front of the number matches, so the other lines leave the values as they were.
      std::sscanf(line.c_str(), "Vertices: %ld", &verts);
      std::sscanf(line.c_str(), "Faces: %ld", &faces);
      std::sscanf(line.c_str(), "Minimum point (%lf %lf %lf)", &gotLo.x, &gotLo.y, &gotLo.z);
      std::sscanf(line.c_str(), "Maximum point (%lf %lf %lf)", &gotHi.x, &gotHi.y, &gotHi.z);
    }
    EXPECT_EQ(faces, static_cast<int64_t>(s.f.size())) << s.name;
    EXPECT_EQ(verts, 3 * faces) << s.name;
    // Printed with six decimals.
    EXPECT_NEAR(gotLo.x, lo.x, 1e-6) << s.name;
    EXPECT_NEAR(gotLo.y, lo.y, 1e-6) << s.name;
    EXPECT_NEAR(gotLo.z, lo.z, 1e-6) << s.name;
    EXPECT_NEAR(gotHi.x, hi.x, 1e-6) << s.name;
    EXPECT_NEAR(gotHi.y, hi.y, 1e-6) << s.name;
    EXPECT_NEAR(gotHi.z, hi.z, 1e-6) << s.name;
  }

  SceneHost host;
  SceneDoc doc;
};

TEST_F(ScriptObjRoundTrip, CubeSphereAndScanThroughTheScene) {
  // The shell returns 0 only if it finds both programs, so one missing peer turns off both outside
  // checks.
  const bool peers = std::system("command -v blender >/dev/null 2>&1 && command -v assimp >/dev/null 2>&1") == 0;
  for (const Source& s : {Cube(), Sphere(12, 24), Scan()}) {
    const int32_t src = Put(s);
    const std::string a = tmp.File((std::string(s.name) + "_a.obj").c_str());
    const std::string b = tmp.File((std::string(s.name) + "_b.obj").c_str());
    // Put counts rows from 0 and scripts count from 1, hence src + 1. File b is exported from the
    // imported mesh, so it has been through both functions. The closing expression prints the two
    // counts, "8 12" for the cube.
    const std::string body = std::string(kExporter) + kImporter + " axisMode = 0 x = ExportOBJ(Mesh[" +
                             std::to_string(src + 1) + "], \"" + a + "\") m = ImportOBJ(\"" + a + "\") x = ExportOBJ(m, \"" +
                             b + "\") m.nVertex \" \" m.nFace";
    const std::string printed = RunScript(doc, body);
    // The message after << is evaluated only on failure, so errors[0] is not touched while the
    // list is empty.
    ASSERT_TRUE(host.errors.empty()) << s.name << ": " << host.errors[0];
    EXPECT_EQ(printed, std::to_string(s.v.size()) + " " + std::to_string(s.f.size())) << s.name;
    // The importer creates its mesh after the source, so it is the last row of the mesh table.
    ExpectSame(s, doc.GetSafeCount(A_MESH) - 1);
    // The scripts' own round trip is still checked for each source without the peers. The skip is
    // reported only after the loop.
    if (!peers) continue;
    ExpectBlenderReads(s, b);
    ExpectAssimpReads(s, b);
  }
  if (!peers) GTEST_SKIP() << "blender or assimp is not installed";
}

}  // namespace
