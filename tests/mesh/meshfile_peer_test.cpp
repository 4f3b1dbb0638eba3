// OBJ import against Blender's own meshes and assimp's vertex count, and
// smooth normals against a numpy form of their formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "mesh/meshfile.h"
#include "mesh/normals.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "mesh/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "support/testpaths.h"

namespace {

// The shell's exit status carries the answer, 0 when the tool is on the PATH. The tests use it to
// skip, not fail, on a machine without the tool.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Returns what the command prints to standard output. The exit status is dropped and a pipe that
// does not open gives an empty string, so callers notice a failed command by the numbers missing
// from its text.
std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

struct Corner {
  Vector p;
  Point uv;
  Vector n;
};

// What the report says of one exported object. distinct is the vertex count expected after import,
// with corners split by uv or normal counted apart; positions is the number of v lines in the
// file.
struct BlenderObject {
  std::string name, file;
  int32_t distinct = 0, positions = 0;
  std::vector<Vector> fileV;  // the file's own numbers, as written
  std::vector<std::array<Corner, 3>> tris;
};

// The first word of a line selects what it holds, and other words are skipped. Lines of kind v and
// t belong to the latest object line, so one must come before them.
std::vector<BlenderObject> ReadReport(const std::string& path) {
  std::vector<BlenderObject> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "object") {
      out.emplace_back();
      s >> out.back().name >> out.back().file >> out.back().distinct >> out.back().positions;
    } else if (kind == "v") {
      Vector v;
      s >> v.x >> v.y >> v.z;
      out.back().fileV.push_back(v);
    } else if (kind == "t") {
      std::array<Corner, 3> t;
      // Eight numbers per corner, position then uv then normal, so 24 on a t line.
      for (Corner& c : t) s >> c.p.x >> c.p.y >> c.p.z >> c.uv.x >> c.uv.y >> c.n.x >> c.n.y >> c.n.z;
      out.back().tris.push_back(t);
    }
  }
  return out;
}

double Dist(const Vector& a, const Vector& b) { return std::sqrt((a - b).x * (a - b).x + (a - b).y * (a - b).y + (a - b).z * (a - b).z); }

// Raising suppress keeps the imports from being recorded in the document. The destructor body
// undoes both steps while hooks_ still exists, so the installed pointer does not outlive its
// object.
class PeerTest : public ::testing::Test {
 protected:
  PeerTest() {
    prev_ = zv::SetMeshFileHooks(&hooks_);
    ++s.doc.suppress;
  }
  ~PeerTest() override {
    --s.doc.suppress;
    zv::SetMeshFileHooks(prev_);
  }
  meshtest::MeshScene s;

 private:
  zv::MeshFileHooks hooks_;  // headless: No to the strip question
  zv::MeshFileHooks* prev_ = nullptr;
};

TEST_F(PeerTest, ObjFilesBlenderExportedReadAsBlenderHoldsThem) {
  if (!Have("blender")) GTEST_SKIP() << "blender is not installed";
  const std::string out = s.dir.File("bl");
  const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                          "/tests/mesh/blender_obj.py' -- '" + out + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<BlenderObject> objs = ReadReport(out + "/blender.txt");
  ASSERT_EQ(objs.size(), 4u);
  // The grid again with every face index written relative to the end.
  BlenderObject neg = objs[1];
  // Only the path changes in the copy; names, counts and triangles stay, so relative indices must
  // give the same mesh as absolute ones.
  neg.file = out + "/Wavy_Grid_neg.obj";
  objs.push_back(neg);
  // With this preference on, a file without normals would be given computed ones; here the normals
  // compared are to come from the file.
  SetPrefInt(PREF_ensureNormals, 0);
  const bool assimp = Have("assimp");
  for (const BlenderObject& b : objs) {
    SCOPED_TRACE(b.file);
    int32_t m = -1;
    ASSERT_TRUE(zv::ReadOBJ(s.doc, b.file.c_str(), &m));
    Str name;
    s.doc.GetString(name, A_MESH, m, MESH_NAME);
    EXPECT_EQ(std::string(name.Text()), b.name);
    const int32_t nv = zv::NMeshVtx(s.doc, m);
    // A position whose corners differ in uv or normal becomes several vertices, so this can exceed
    // the number of v lines.
    EXPECT_EQ(nv, b.distinct);
    // Positions: the file's (x, y, z) as (x, -z, y), exactly.
    ASSERT_EQ(static_cast<int32_t>(b.fileV.size()), b.positions);
    // The first vertices are the file's positions in file order; copies made for seams are
    // numbered after them.
    for (int32_t k = 0; k < b.positions; ++k) {
      const Vector& f = b.fileV[k];
      ASSERT_EQ(zv::GetMeshVtx(s.doc, m, k), Vector(f.x, -f.z, f.y)) << k;
    }
    for (int32_t v = 0; v < nv; ++v)
      ASSERT_EQ(zv::GetMeshVtx(s.doc, m, v), zv::GetMeshVtx(s.doc, m, zv::GetOriginalVertex(s.doc, m, v)));
    // Triangles, corner positions, uvs and normals as Blender holds them.
    ASSERT_EQ(zv::NMeshFace(s.doc, m), static_cast<int32_t>(b.tris.size()));
    const bool uvs = s.doc.GetCount(A_MESH, m, MESH_TEXC) > 0;
    double worstP = 0, worstUV = 0, worstN = 0;
    for (size_t f = 0; f < b.tris.size(); ++f) {
      const MeshFace face = zv::GetMeshFace(s.doc, m, static_cast<int32_t>(f));
      for (int k = 0; k < 3; ++k) {
        const Corner& c = b.tris[f][k];
        worstP = std::max(worstP, Dist(zv::GetMeshVtx(s.doc, m, face.v[k]), c.p));
        if (uvs) {
          const Point t = zv::GetMeshTexCo(s.doc, m, face.v[k]);
          worstUV = std::max({worstUV, std::fabs(t.x - c.uv.x), std::fabs(t.y - c.uv.y)});
        }
        worstN = std::max(worstN, Dist(zv::GetMeshNormal(s.doc, m, face.v[k]), c.n));
      }
    }
    // Rounding to six decimals moves an axis by up to 5e-7, which is about 8.7e-7 over three axes
    // and still under the limit. For normals, 5e-5 per axis gives about 8.7e-5 against 2e-4.
    EXPECT_LT(worstP, 1e-6);   // the file holds six decimals
    EXPECT_LT(worstUV, 1e-6);
    EXPECT_LT(worstN, 2e-4);   // and four for normals
    std::printf("%s: %d vertices, %zu triangles; largest differences position %.2g uv %.2g normal %.2g\n",
                b.name.c_str(), nv, b.tris.size(), worstP, worstUV, worstN);
    if (assimp) {
      const std::string json = s.dir.File("a.json");
      ASSERT_EQ(std::system(("assimp export '" + b.file + "' '" + json + "' -fassjson -jiv >/dev/null 2>&1").c_str()), 0);
      // The vertices array in the JSON is flat, x y z after one another, hence the division by 3.
      // The sum runs over the meshes assimp may split the object into.
      const std::string count = Output("/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                                    "print(sum(len(x['vertices'])//3 for x in d['meshes']))\" '" + json + "'");
      // Empty output reads as 0 here, so a script that failed shows up as a wrong count.
      EXPECT_EQ(std::atoi(count.c_str()), nv) << "assimp after joining identical vertices";
    }
  }
  // Skipping only at the end lets the comparison with Blender run in full without assimp.
  if (!assimp) GTEST_SKIP() << "assimp is not installed: the count against it was not checked";
}

TEST_F(PeerTest, SmoothNormalsEqualNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy is missing";
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Terrain(9, 30, 5, v, f);
  v.push_back(Vector(50, 50, 50));                 // used by no face
  // A repeated corner gives a zero cross product. The face adds nothing to the sum of normals but
  // still counts in the divisor: this one raises the count of vertex 0 by two and of vertex 1 by
  // one.
  f.push_back(MeshFace{7, {0, 0, 1}});             // degenerate
  f.push_back(MeshFace{7, {2, 3, 2}});
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] { zv::CreateSmoothNormals(s.doc, m); });
  const std::string in = s.dir.File("mesh.txt");
  {
    std::ofstream o(in);
    // Seventeen significant digits bring a double back unchanged, so numpy starts from the same
    // positions. The enclosing block closes the file before Python opens it.
    o.precision(17);
    o << v.size() << " " << f.size() << "\n";
    for (const Vector& p : v) o << p.x << " " << p.y << " " << p.z << "\n";
    for (const MeshFace& t : f) o << t.v[0] << " " << t.v[1] << " " << t.v[2] << "\n";
  }
  // The formula: the unit normal of each face, zero for a degenerate one, is added to its three
  // corners, and each sum is divided by the number of corners added. The mean is not brought back
  // to length 1, and a vertex without faces gets zero.
  const std::string py =
      "import numpy as np,sys\n"
      "L=open(sys.argv[1]).read().split()\n"
      "nv,nf=int(L[0]),int(L[1])\n"
      "P=np.array(L[2:2+3*nv],float).reshape(nv,3)\n"
      "F=np.array(L[2+3*nv:2+3*nv+3*nf],int).reshape(nf,3)\n"
      "n=np.cross(P[F[:,1]]-P[F[:,0]],P[F[:,2]]-P[F[:,0]])\n"
      "l=np.linalg.norm(n,axis=1)\n"
      "n=np.where(l[:,None]>0,n/np.where(l>0,l,1)[:,None],0)\n"
      "S=np.zeros((nv,3));C=np.zeros(nv)\n"
      "for k in range(3):\n"
      "  np.add.at(S,F[:,k],n);np.add.at(C,F[:,k],1)\n"
      "N=np.where(C[:,None]>0,S/np.where(C>0,C,1)[:,None],0)\n"
      "for r in N: print('%.17g %.17g %.17g'%tuple(r))\n";
  std::ofstream(s.dir.File("normals.py")) << py;
  std::istringstream res(Output("/usr/bin/python3 '" + s.dir.File("normals.py") + "' '" + in + "'"));
  double worst = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    Vector r;
    // Stops at the first missing row, so a script that printed nothing fails at vertex 0.
    ASSERT_TRUE(res >> r.x >> r.y >> r.z) << i;
    worst = std::max(worst, Dist(zv::GetMeshNormal(s.doc, m, static_cast<int32_t>(i)), r));
  }
  EXPECT_LT(worst, 1e-14);
  EXPECT_EQ(zv::GetMeshNormal(s.doc, m, static_cast<int32_t>(v.size() - 1)), Vector(0, 0, 0));
  std::printf("smooth normals: largest difference to numpy %.3g over %zu vertices\n", worst, v.size());
}

TEST_F(PeerTest, EnsureNormalsGivesAnObjWithoutNormalsTheSmoothOnes) {
  const std::string path = s.dir.File("bare.obj");
  // No vn lines, so any normals must come from the preference. Positions turn from (x, y, z) to
  // (x, -z, y): the third becomes (0,1,0) and the fourth (0,0,1).
  std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 0 -1\nv 0 1 0\nf 1 2 3\nf 2 1 4\n";
  SetPrefInt(PREF_ensureNormals, 1);
  int32_t m = -1;
  ASSERT_TRUE(zv::ReadOBJ(s.doc, path.c_str(), &m));
  ASSERT_EQ(s.doc.GetCount(A_MESH, m, MESH_NORMAL), 4);
  // The file's triangles are (0,0,0) (1,0,0) (0,1,0) and, bent up, (1,0,0) (0,0,0) (0,0,1).
  EXPECT_EQ(zv::GetMeshNormal(s.doc, m, 2), Vector(0, 0, 1));
  EXPECT_EQ(zv::GetMeshNormal(s.doc, m, 3), Vector(0, 1, 0));
  // Vertex 0 lies in both triangles: the mean of (0,0,1) and (0,1,0), left at a length of about
  // 0.71.
  EXPECT_EQ(zv::GetMeshNormal(s.doc, m, 0), Vector(0, 0.5, 0.5));
  SetPrefInt(PREF_ensureNormals, 0);
  // m still names the mesh of the first read, so this import replaces its geometry, and the four
  // normals made before must be gone.
  ASSERT_TRUE(zv::ReadOBJ(s.doc, path.c_str(), &m));
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_NORMAL), 0);
}

}  // namespace
