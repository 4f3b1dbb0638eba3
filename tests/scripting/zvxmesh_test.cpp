// Meshes in scripts, driven through the run-time on generated meshes: the
// element lists' and element methods' edge cases as tables, faces and quads,
// deletion queued to the run's end and one undo step per run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshscratch.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scripting/testkit.h"
#include "tracking/lights.h"

namespace {

using Case = ScriptCase;

// Each test starts from a scene holding one cube, which is index 0 in the document and Mesh[1] in
// scripts. Scripts run through Run or RunTable, and the tests then read the same document directly
// to check what was left in it. The rows of a table share that document and run in order, so a row
// may build on the edits of the row before it; moving one can change what later rows print.
class ScriptMeshes : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // The cube gets an undo step of its own, so undoing a script's step later leaves the cube in
    // place.
    doc.BeginUndo();
    Cube();
    doc.AcceptUndo("cube");
  }
  // The unit cube: 8 corners, 12 triangles, each square split along a hidden
  // diagonal (the third edge of every triangle).
  void Cube() {
    mesh = zv::NewMesh(doc);
    // The bits of i are the coordinates: i = 5 is binary 101 and gives (1, 0, 1). Scripts count
    // from 1 and call that corner 6.
    for (int32_t i = 0; i < 8; ++i) zv::SetMeshVtx(doc, mesh, i, Vector(i & 1, (i >> 1) & 1, (i >> 2) & 1));
    // Each row walks round one side of the cube, so its first and third entries are the ends of
    // the diagonal that cuts the square in two.
    static const int32_t sq[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                     {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    int32_t f = 0;
    for (const auto& s : sq) {
      MeshFace a, b;
      // Bit k of flg shows the edge from v[k] to v[(k + 1) % 3]. The value 3 shows the first two
      // edges and leaves the third hidden, which is the diagonal because both triangles are wound
      // to end on it.
      a.flg = 3, a.v[0] = s[0], a.v[1] = s[1], a.v[2] = s[2];
      b.flg = 3, b.v[0] = s[2], b.v[1] = s[3], b.v[2] = s[0];
      // The two triangles of a square get neighbouring numbers, so faces 1 and 2 of a script are
      // the bottom square. Other tests rely on this order.
      zv::SetMeshFace(doc, mesh, f++, a);
      zv::SetMeshFace(doc, mesh, f++, b);
    }
  }
  std::string Run(const std::string& body) {
    // Errors of an earlier run are dropped first, so host.errors afterwards tells about this run
    // alone.
    host.errors.clear();
    return RunScript(doc, body);
  }
  void RunTable(const std::vector<Case>& cases) { RunScriptCases(doc, host, cases); }
  std::string SceneBytes(const char* name) { return SceneFileBytes(doc, tmp.File(name)); }

  SceneHost host;
  SceneDoc doc;
  // Zero-based index in the document; scripts use one more.
  int32_t mesh = -1;
};

// With 8 vertices, v[9] can be assigned and so appends, while reading v[9] or assigning v[10] is
// out of range. The plain count in the seventh row proves that the refused assignments before it
// added nothing. After that v[9] and new v bring the count to 9 and 10, the latter at the origin.
TEST_F(ScriptMeshes, VertexListAppendsOnePastTheEndOnly) {
  RunTable({
      {"m = Mesh[1] #m.vtx \" \" m.nVertex \" \" m.nFace", "8 8 12", ""},
      {"m = Mesh[1] v = m.vtx v[8].x \" \" v[8].y \" \" v[8].z", "1 1 1", ""},
      {"m = Mesh[1] v = m.vtx v[9]", "", "object index out of range"},
      {"m = Mesh[1] v = m.vtx v[0]", "", "object index out of range"},
      {"m = Mesh[1] v = m.vtx v[10] = Vector(1, 2, 3)", "", "object index out of range"},
      {"m = Mesh[1] v = m.vtx v[9] = 5", "", "trying to assign non-vector to vertex"},
      {"#Mesh[1].vtx", "8", ""},
      {"m = Mesh[1] v = m.vtx v[9] = Vector(1, 2, 3) #v \" \" v[9].y", "9 2", ""},
      {"m = Mesh[1] v = m.vtx n = new v n \" \" #v \" \" v[10].x", "10 10 0", ""},
  });
  EXPECT_EQ(zv::NMeshVtx(doc, mesh), 10);
  // Index 8 is the script's v[9], so the 3 is the z of the vector assigned there.
  EXPECT_EQ(zv::GetMeshVtx(doc, mesh, 8).z, 3);
}

// The setters append one past the end as the lists do: vertex 9 is accepted, and vertex 11 is
// refused because there are 9 by then. SetFaceShow does not append, so face 14 is refused while
// there are 13. SetFace replaces the corners but keeps the shown edges, hence the 3 after face 1
// is rewritten. SelectedVtx(2) gives 5, the number of the second selected vertex.
TEST_F(ScriptMeshes, ElementMethodsCheckTheirRanges) {
  RunTable({
      {"m = Mesh[1] m.SetVtx(9, Vector(4, 5, 6)) p = m.GetVtx(9) m.nVertex \" \" p.z", "9 6", ""},
      {"m = Mesh[1] m.SetVtx(11, Vector(4, 5, 6))", "", "vertex index out of range"},
      {"Mesh[1].nVertex", "9", ""},
      {"m = Mesh[1] m.GetVtx(0)", "", "vertex index out of range"},
      {"m = Mesh[1] m.SetVtx(1, 7)", "", "trying to assign non-vector to vertex"},
      {"m = Mesh[1] m.SetVtxTexCo(1, Vector(1, 2, 3))", "", "trying to assign non-poitn to vertex"},
      {"m = Mesh[1] m.SetFace(13, Vector(1, 2, 3)) p = m.GetFace(13) m.nFace \" \" p.z \" \" m.GetFaceShow(13)", "13 3 0", ""},
      {"m = Mesh[1] m.SetFace(15, Vector(1, 2, 3))", "", "face index out of range"},
      {"Mesh[1].nFace", "13", ""},
      {"m = Mesh[1] m.SetFaceShow(14, 1)", "", "face index out of range"},
      {"m = Mesh[1] p = m.GetFace(1) p.y \" \" m.GetFaceShow(1)", "2 3", ""},
      {"m = Mesh[1] m.SetFace(1, Vector(2, 3, 4)) p = m.GetFace(1) p.x \" \" m.GetFaceShow(1)", "2 3", ""},
      {"m = Mesh[1] m.OriginalVertex(1) \" \" m.OriginalVertex(99)", "-1 -1", ""},
      {"m = Mesh[1] m.SetVtxSelect(2, 1) m.SetVtxSelect(5, 1) m.NSelectVtx() \" \" m.SelectedVtx(2)", "2 5", ""},
      {"m = Mesh[1] m.SelectedVtx(3)", "", "selected vtx index out of range"},
      {"m = Mesh[1] m.NoSuch(1)", "", "Call, but not a function, or no member functions"},
  });
}

// These lists start empty. The first write to a normal or a texture coordinate sizes its list to
// all 8 vertices, while a refused value leaves it empty. Colours are stored as 32-bit integers:
// fractions are cut towards zero, so -12.9 becomes -12, and values beyond the range stop at its
// ends. A new colour reads -16777216, which is 0xFF000000 as a signed number.
TEST_F(ScriptMeshes, ColourNormalAndCoordinateLists) {
  RunTable({
      {"m = Mesh[1] c = m.vtxColor #c \" \" m.hasVertexColors", "0 0", ""},
      {"m = Mesh[1] c = m.vtxColor n = new c n \" \" c[1]", "1 -16777216", ""},
      {"m = Mesh[1] c = m.vtxColor c[1] = 12.9 c[1]", "12", ""},
      {"m = Mesh[1] c = m.vtxColor c[1] = -12.9 c[1]", "-12", ""},
      {"m = Mesh[1] c = m.vtxColor c[1] = 1e12 c[1]", "2147483647", ""},
      {"m = Mesh[1] c = m.vtxColor c[1] = -1e12 c[1]", "-2147483648", ""},
      {"m = Mesh[1] c = m.vtxColor c[2] = Vector(1, 2, 3)", "", "trying to assign non-number to vertex color"},
      {"m = Mesh[1] n = m.norm #n \" \" m.hasNormals", "0 0", ""},
      {"m = Mesh[1] n = m.norm n[1] = Vector(0, 0, 1) #n \" \" n[1].z \" \" m.hasNormals", "8 1 1", ""},
      {"m = Mesh[1] t = m.texco #t", "0", ""},
      {"m = Mesh[1] t = m.texco t[1] = Vector(1, 2, 3)", "", "trying to assign non-point to point"},
      {"#Mesh[1].texco", "0", ""},
      {"m = Mesh[1] t = m.texco t[1] = Point(0.25, 0.5) #t \" \" t[1].v \" \" m.hasTexCos", "8 0.5 1", ""},
  });
  // The last accepted write was -1e12, held at the lower limit. The refused write to c[2] after it
  // did not disturb it.
  EXPECT_EQ(zv::GetMeshVtxColor(doc, mesh, 0), INT32_MIN);
}

// A new face has all corners on vertex 1 and no edge shown. The two spellings of an edge reach the
// same flag: showCB sets bit 2, which showBC reads back, and showAC sets bit 4. Corner numbers are
// rounded, so 7.6 becomes 8, unlike vertex colours, which are cut.
TEST_F(ScriptMeshes, FacesAndQuads) {
  RunTable({
      {"m = Mesh[1] f = new m.face f.vA \" \" f.vB \" \" f.vC \" \" f.showAB \" \" f.showBC \" \" f.showCA",
       "1 1 1 0 0 0", ""},
      {"m = Mesh[1] f = m.face[13] f.showCB = 1 f.showBC \" \" m.GetFaceShow(13)", "1 2", ""},
      {"m = Mesh[1] f = m.face[13] f.showAC = 1 f.showCB = 0 m.GetFaceShow(13)", "4", ""},
      {"m = Mesh[1] f = m.face[13] f.vB = 7.6 p = m.GetFace(13) p.y", "8", ""},
      {"m = Mesh[1] f = m.face[1] f.nope", "", "No such attribute"},
      {"m = Mesh[1] q = m.Quads() #q", "7", ""},
  });
  // Twelve triangles pair into six quads; the seventh record is the new face.
  std::string vd;
  // Each quad is read by a run of its own and the answers are joined with spaces. Only the totals
  // are compared, so the order in which Quads lists its records does not matter.
  for (int32_t i = 1; i <= 7; ++i) vd += Run("q = Mesh[1].Quads() q[" + std::to_string(i) + "].vD") + " ";
  int32_t paired = 0, plain = 0;
  std::istringstream s(vd);
  // A vD above 0 is a real fourth corner and marks a pair of triangles; 0 marks a triangle left
  // alone. A negative value counts as neither and would make the totals fail.
  for (int32_t d; s >> d;) d > 0 ? ++paired : d == 0 ? ++plain : 0;
  EXPECT_EQ(paired, 6) << vd;
  EXPECT_EQ(plain, 1) << vd;
  RunTable({
      {"q = Mesh[1].Quads() q[1].vA = 3", "", "Can't change attribute, or unknown attribute"},
      {"m = Mesh[1] m.face[1] = 3", "", "Can't change object list's element"},
  });
}

TEST_F(ScriptMeshes, DeletedMeshAnswersUntilTheRunEnds) {
  // Within the run the deleted mesh still answers with its 8 vertices and is still counted by
  // #Mesh. The count of 0 below is read after the run, when the deletion has been carried out.
  EXPECT_EQ(Run("m = Mesh[1] delete m m.willDelete \" \" m.nVertex \" \" #Mesh"), "1 8 1");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(doc.GetSafeCount(A_MESH), 0);
}

TEST_F(ScriptMeshes, WillDeleteZeroKeepsTheMesh) {
  // The deletion is just a mark until the run ends, so clearing willDelete in the same run takes
  // it back.
  EXPECT_EQ(Run("m = Mesh[1] delete m m.willDelete = 0 m.willDelete"), "0");
  EXPECT_EQ(doc.GetSafeCount(A_MESH), 1);
}

TEST_F(ScriptMeshes, OneUndoTakesBackTheWholeScript) {
  // The saved file stands for the whole scene, so an edit that escapes the undo step shows up
  // wherever it was stored.
  const std::string before = SceneBytes("before.zvj");
  // The script mixes appended and changed vertices, a colour, a new face, a vertex colour list and
  // a second mesh, so one undo has to take back several kinds of edit.
  Run("m = Mesh[1] m.SetVtx(9, Vector(1, 1, 1)) m.vtx[1] = Vector(5, 5, 5) m.red = 0.5 m.SetFace(13, Vector(1, 2, 9)) "
      "c = m.vtxColor new c n = new Mesh n.nm = \"other\"");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(doc.GetSafeCount(A_MESH), 2);
  // Without this check a script that changed nothing would pass the comparison after the undo.
  EXPECT_NE(SceneBytes("changed.zvj"), before);
  doc.UndoStep();
  EXPECT_EQ(SceneBytes("after.zvj"), before);
}

// Red is the low byte of color and green the next. Parts are clamped to 0 to 1 and rounded: green
// 0.5 is 127.5, stored as 128, and 128 * 256 = 32768. lock and isDone show the same state.
// illumCam and illumShot move together as well: setting the camera sets the shot, and clearing the
// shot clears the camera.
TEST_F(ScriptMeshes, MeshAttributes) {
  RunTable({
      {"m = Mesh[1] m.obj", "0", ""},
      {"m = Mesh[1] m.red = 1.5 m.color % 256", "255", ""},
      {"m = Mesh[1] m.red = -0.2 m.color % 256", "0", ""},
      {"m = Mesh[1] m.red = 0 m.green = 0.5 m.blue = 0 m.color", "32768", ""},
      {"m = Mesh[1] m.lock = 1 m.isDone", "1", ""},
      {"m = Mesh[1] m.isDone = 0 m.lock", "0", ""},
      {"m = Mesh[1] m.trans = 3", "", "Can't assign to this object"},
      {"Mesh[1].x", "0", ""},
      {"m = Mesh[1] m.bboxLow = Vector(0, 0, 0)", "", "bboxLow/bboxHigh are read only, use Mesh.vtx.Update()"},
      {"m = Mesh[1] m.vtx.Update() m.bboxHigh.x \" \" m.bboxLow.y", "1 0", ""},
      {"m = Mesh[1] m.txShot = Shot[1] m.txShot == Shot[1]", "1", ""},
      {"m = Mesh[1] m.txShot = 0 m.txShot", "", ""},
      {"m = Mesh[1] m.txCam = Cam[1] m.txCam == Cam[1]", "1", ""},
      {"m = Mesh[1] m.illumCam = Cam[1] m.illumShot == Shot[1]", "1", ""},
      {"m = Mesh[1] m.illumShot = 0 m.illumCam", "", ""},
      {"Mesh[0]", "", "object index out of range"},
      {"Mesh[2]", "", "object index out of range"},
  });
  const std::string id = Run("Mesh[1].uniqueID");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  // Whatever the assignment reports, the check that follows is that the ID has not changed.
  Run("m = Mesh[1] m.uniqueID = 5");
  EXPECT_EQ(Run("Mesh[1].uniqueID"), id);
}

}  // namespace

namespace {

// The nearest hit of origin + t dir over the triangles, by the closed form
// (Moller-Trumbore); t -1 and face -1 for a miss.
void NearestHit(const std::vector<Vector>& v, const std::vector<MeshFace>& f, const Vector& o, const Vector& d,
                double& best, int32_t& face) {
  // The -1 in best also means that nothing has been hit yet, which the comparison at the end of
  // the loop relies on.
  best = -1, face = -1;
  for (size_t k = 0; k < f.size(); ++k) {
    const Vector a = v[f[k].v[0]], b = v[f[k].v[1]], c = v[f[k].v[2]];
    const Vector e1 = b - a, e2 = c - a;
    const Vector p = Cross(d, e2);
    const double det = Dot(e1, p);
    // A determinant near zero means that the ray runs parallel to the triangle or that the
    // triangle has no area; the divisions below would then give meaningless values.
    if (std::fabs(det) < 1e-15) continue;
    const Vector s = o - a;
    const double u = Dot(s, p) / det;
    const Vector q = Cross(s, e1);
    const double w = Dot(d, q) / det;
    const double t = Dot(e2, q) / det;
    // Here u and w are the weights of corners b and c, and 1 - u - w is that of a. The strict
    // bounds count a hit exactly on an edge as a miss. A negative t lies behind the origin.
    if (u <= 0 || w <= 0 || u + w >= 1 || t < 0) continue;
    // t is measured in lengths of d, not in scene units. When two faces are hit at the same t, the
    // earlier one stays.
    if (best < 0 || t < best) best = t, face = static_cast<int32_t>(k);
  }
}

TEST_F(ScriptMeshes, RaysMatchTheClosedForm) {
  RunTable({
      // Direction of length 2: half the geometric distance of 2.
      {"Mesh[1].IntersectDistance(Vector(0.5, 0.25, -2), Vector(0, 0, 2))", "1", ""},
      {"Mesh[1].IntersectFacet(Vector(0.5, 0.25, -2), Vector(0, 0, 2))", "1", ""},
      {"Mesh[1].IntersectDistance(Vector(5, 5, -2), Vector(0, 0, 1))", "-1", ""},
      {"Mesh[1].IntersectFacet(Vector(5, 5, -2), Vector(0, 0, 1))", "0", ""},
      {"Mesh[1].NVLinks()", "0", ""},
      {"Mesh[1].VLinkVtx(0)", "", "link index out of range"},
  });
  // A generated height field of random triangles, rays from above and aside.
  doc.BeginUndo();
  const int32_t g = zv::NewMesh(doc);
  // The fixed seed repeats the same numbers on each run with a given library, so a failure can be
  // reproduced.
  std::mt19937 rng(7);
  // Heights stay within 0.5 of zero, and ray origins keep 0.05 away from the border of the 4 by 4
  // field.
  std::uniform_real_distribution<double> h(-0.5, 0.5), at(0.05, 3.95);
  std::vector<Vector> vs;
  std::vector<MeshFace> fs;
  for (int32_t j = 0; j < 5; ++j)
    for (int32_t i = 0; i < 5; ++i) vs.push_back(Vector(i, j, h(rng)));
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) {
      // Rows hold 5 vertices, so a + 1 is the neighbour in x, a + 5 the one in y and a + 6 the
      // opposite corner. For i = 1, j = 2 the cell has a = 11 and becomes the triangles 11, 12, 17
      // and 11, 17, 16.
      const int32_t a = j * 5 + i;
      MeshFace x, y;
      x.flg = y.flg = 7;
      x.v[0] = a, x.v[1] = a + 1, x.v[2] = a + 6;
      y.v[0] = a, y.v[1] = a + 6, y.v[2] = a + 5;
      fs.push_back(x), fs.push_back(y);
    }
  for (size_t k = 0; k < vs.size(); ++k) zv::SetMeshVtx(doc, g, static_cast<int32_t>(k), vs[k]);
  for (size_t k = 0; k < fs.size(); ++k) zv::SetMeshFace(doc, g, static_cast<int32_t>(k), fs[k]);
  doc.AcceptUndo("field");
  for (int32_t r = 0; r < 40; ++r) {
    // Origins at height 3 lie above the whole field. The z of the direction stays between -2 and
    // -1, so the rays go down, with a sideways part of at most 0.15 on each axis. A ray may still
    // leave the field, and a miss is compared as well.
    const Vector o(at(rng), at(rng), 3), d(h(rng) * 0.3, h(rng) * 0.3, -1.5 - h(rng));
    double t;
    int32_t face;
    NearestHit(vs, fs, o, d, t, face);
    char body[256];
    // Seventeen significant digits bring a double back exactly, so the script and NearestHit work
    // on the same ray.
    std::snprintf(body, sizeof body,
                  "m = Mesh[2] o = Vector(%.17g, %.17g, %.17g) d = Vector(%.17g, %.17g, %.17g) "
                  "m.IntersectDistance(o, d) \" \" m.IntersectFacet(o, d)",
                  o.x, o.y, o.z, d.x, d.y, d.z);
    std::istringstream out(Run(body));
    double got = 0;
    int32_t gotFace = 0;
    out >> got >> gotFace;
    EXPECT_NEAR(got, t, 1e-8) << body;  // printed with ten digits
    // Adding 1 turns the index into the script's face number, and the -1 of a miss into the 0 that
    // IntersectFacet gives for one.
    EXPECT_EQ(gotFace, face + 1) << body;
  }
}

}  // namespace

namespace {

// Vertices 1 and 2 coincide, so the map sends 1 to 2 and 2 back to 1; vertex 3 is alone and gets
// 0. The clone of Box_3 is named Box_1, keeps the three vertices and has a unique ID of its own.
TEST_F(ScriptMeshes, RepeatedVertexLoopsAndClone) {
  doc.BeginUndo();
  const int32_t g = zv::NewMesh(doc);
  zv::SetMeshVtx(doc, g, 0, Vector(1, 2, 3));
  zv::SetMeshVtx(doc, g, 1, Vector(1, 2, 3));
  zv::SetMeshVtx(doc, g, 2, Vector(4, 5, 6));
  doc.SetString("Box_3", A_MESH, g, MESH_NAME);
  doc.AcceptUndo("three");
  RunTable({
      {"r = Mesh[2].RepeatedVertexLoops() #r \" \" r[1] \" \" r[2] \" \" r[3]", "3 2 1 0", ""},
      {"c = Mesh[2].Clone(1, 2) c.nm \" \" c.nVertex \" \" #Mesh \" \" c.uniqueID == Mesh[2].uniqueID", "Box_1 3 3 0",
       ""},
  });
  EXPECT_EQ(doc.GetSafeCount(A_MESH), 3);
}

}  // namespace

namespace {

TEST_F(ScriptMeshes, DeformedShapeWithAndWithoutScale) {
  doc.BeginUndo();
  // The zero in y flattens the mesh. Dividing the scale out again gives 0 / 1 = 0 for that axis,
  // so DeformedUS does not bring back the y of 1 that corner 8 had.
  zv::SetMeshScale(doc, mesh, Vector(2, 0, 1));
  doc.AcceptUndo("scale");
  // Corner 8 is (1, 1, 1): scaled (2, 0, 1); unscaled x divided by 2, the zero
  // scale of y counting as 1.
  RunTable({
      {"d = Mesh[1].Deformed() p = d[8] #d \" \" p.x \" \" p.y \" \" p.z", "8 2 0 1", ""},
      {"d = Mesh[1].DeformedUS() p = d[8] p.x \" \" p.y \" \" p.z", "1 0 1", ""},
  });
}

}  // namespace

namespace {

// An OBJ file whose vertices split by texture coordinate: the four positions
// are vertices 1-4, the second coordinate of position 1 adds vertex 5.
const char kSplitObj[] =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 0\nvt 0 1\n"
    "f 1/1 2/2 3/3\nf 1/4 3/3 4/5\n";

// The first row loads the file into Mesh[2] and the rows after it use that mesh. The maps named To
// have one entry per mesh vertex, here 5, and those named From one per number on the other side,
// here 4. Meshes without such numbers answer -1 or null, and setting a number on the cube has no
// effect.
TEST_F(ScriptMeshes, NumberingMapsAndFiles) {
  const std::string obj = tmp.File("split.obj");
  {
    // The stream lives in its own block so that it is closed, and its buffered text written,
    // before the script opens the file.
    std::ofstream out(obj);
    out << kSplitObj;
  }
  const std::string load = "m = new Mesh ok = m.ReadOBJ(\"" + obj + "\") ";
  RunTable({
      {(load + "ok \" \" m.nVertex \" \" m.nFace").c_str(), "1 5 2", ""},
      {"m = Mesh[2] m.OriginalVertex(4) \" \" m.OriginalVertex(5) \" \" m.OriginalTexture(5)", "4 1 4", ""},
      {"m = Mesh[2] m.SetOriginalVertex(3, 10) m.OriginalVertex(3)", "10", ""},
      {"m = Mesh[2] m.SetOriginalVertex(3, 3) r = m.ToOriginalVertexMap() #r \" \" r[4] \" \" r[5]", "5 4 1", ""},
      {"r = Mesh[2].FromOriginalVertexMap() #r \" \" r[2] \" \" r[4]", "4 2 4", ""},
      // Vertices 1 and 5 share position 1 of the file: four unique vertices.
      {"u = Mesh[2].ToUniqueVertexMap() f = Mesh[2].FromUniqueVertexMap() #u \" \" #f \" \" u[1] == u[5]", "5 4 1",
       ""},
      {"m = Mesh[1] m.SetOriginalVertex(3, 10) m.OriginalVertex(3) \" \" typeof(m.ToOriginalVertexMap())",
       "-1 null", ""},
      {"m = new Mesh typeof(m.ToUniqueVertexMap()) \" \" typeof(m.FromUniqueTextureMap())", "null null", ""},
      {"Mesh[2].ReadOBJ(\"/nonexistent/none.obj\")", "0", ""},
      {"Mesh[2].ToUniqueVertexMap(1)", "", "Call, but not a function, or no member functions"},
  });
  // The binary mesh file written and verified against the same mesh.
  const std::string qbm = tmp.File("split.qbm");
  // The last call checks the cube against the other mesh's file and must give 0, which shows that
  // VerifyQBM compares the contents and does not just find the file.
  RunTable({
      {("m = Mesh[2] m.WriteQBM(\"" + qbm + "\") \" \" m.VerifyQBM(\"" + qbm + "\") \" \" Mesh[1].VerifyQBM(\"" + qbm +
        "\")")
           .c_str(),
       "1 1 0", ""},
  });
}

// Deleting two of the 12 faces leaves 10. The added vertex 9 belongs to no face and is dropped,
// while the corners of the bottom stay because the side faces still use them.
TEST_F(ScriptMeshes, UpkeepEditsTheGeometry) {
  RunTable({
      // Faces 1 and 2 (the bottom square) selected and deleted.
      {"m = Mesh[1] m.SetFaceSelect(1, 1) m.SetFaceSelect(2, 1) m.DeleteSelectedFaces() m.nFace", "10", ""},
      {"m = Mesh[1] m.SetVtx(9, Vector(5, 5, 5)) m.DeleteUnusedVertices() m.nVertex", "8", ""},
      {"m = Mesh[1] m.Regenerate() m.nVertex", "8", ""},
  });
}

// Every face's edges in both directions, each (a, b) once with the faces
// that use it: the edge table built independently of the mesh code.
struct RefEdge {
  // A directed edge in zero-based numbers; the opposite direction is an entry of its own with the
  // same faces.
  int32_t a, b;
  std::vector<int32_t> faces;
};
// The result is sorted by a, then b, and the script's tables must come in that order. Without a
// map the vertices keep their own numbers; with one, vertices that share a number are merged. The
// cube has 12 sides and 6 diagonals, which gives 36 entries, or 24 when hidden edges are left out.
std::vector<RefEdge> ReferenceEdges(const std::vector<MeshFace>& fs, const std::vector<int32_t>* map, bool shown) {
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> m;
  for (size_t i = 0; i < fs.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      // The flag belongs to the face, not to the edge: an edge hidden in one face is still listed
      // if a neighbour shows it, but then with that neighbour alone.
      if (shown && !(fs[i].flg & (1 << k))) continue;
      int32_t p = fs[i].v[k], q = fs[i].v[(k + 1) % 3];
      // Numbers are replaced before the edge is stored, so faces that meet at coinciding but
      // separate vertices end up on the same entry.
      if (map) p = (*map)[p], q = (*map)[q];
      m[{p, q}].push_back(static_cast<int32_t>(i));
      m[{q, p}].push_back(static_cast<int32_t>(i));
    }
  std::vector<RefEdge> out;
  for (auto& [k, f] : m) {
    std::sort(f.begin(), f.end());
    out.push_back({k.first, k.second, f});
  }
  return out;
}

// By its own vertices the square has 6 separate edges, 12 entries with one face each. Once the
// coinciding corners are merged, 5 edges remain, 10 entries, and the diagonal has two faces.
TEST_F(ScriptMeshes, EdgeTablesMatchAReferenceBuiltFromTheFaces) {
  // The cube, and a square of two triangles over six vertices whose shared
  // diagonal is hidden and whose corners 1, 3 repeat at 4, 5.
  doc.BeginUndo();
  const int32_t sq = zv::NewMesh(doc);
  const Vector corner[6] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0),
                            Vector(1, 1, 0), Vector(0, 0, 0), Vector(0, 1, 0)};
  for (int32_t i = 0; i < 6; ++i) zv::SetMeshVtx(doc, sq, i, corner[i]);
  MeshFace a, b;
  a.flg = 3, a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
  // Bits 2 and 4 show the edges 5-4 and 4-3; the edge 3-5 is hidden.
  b.flg = 6, b.v[0] = 3, b.v[1] = 5, b.v[2] = 4;
  zv::SetMeshFace(doc, sq, 0, a);
  zv::SetMeshFace(doc, sq, 1, b);
  // As-loaded numbers of the square: the four corners of its file.
  const int32_t loaded[6] = {0, 1, 2, 2, 0, 3}, none = -1;
  doc.MakeList(DT_INT, &none, 4, A_MESH, sq, MESH_ORIGVTX);
  for (int32_t i = 0; i < 6; ++i) doc.SetInt(loaded[i], A_MESH, sq, MESH_ORIGVTX, i);
  doc.AcceptUndo("square");
  for (int32_t m : {mesh, sq}) {
    std::vector<MeshFace> fs;
    for (int32_t i = 0; i < zv::NMeshFace(doc, m); ++i) fs.push_back(zv::GetMeshFace(doc, m, i));
    // Unique vertices: the numbering the mesh's unique map gives, which the
    // reference takes as it stands; each position is one number.
    zv::MeshVertexMaps maps;
    zv::GetMeshUniqueMap(doc, m, maps, 0);
    ASSERT_NE(maps.toVtx, nullptr);
    const std::vector<int32_t> uniq(maps.toVtx, maps.toVtx + zv::NMeshVtx(doc, m));
    // Collects the unique numbers found at each exact position. A set with more than one entry
    // would mean that coinciding vertices were kept apart.
    std::map<std::tuple<double, double, double>, std::set<int32_t>> numbersAt;
    for (int32_t i = 0; i < zv::NMeshVtx(doc, m); ++i) {
      const Vector p = zv::GetMeshVtx(doc, m, i);
      numbersAt[{p.x, p.y, p.z}].insert(uniq[i]);
    }
    for (const auto& [p, numbers] : numbersAt) EXPECT_EQ(numbers.size(), 1u);
    const size_t nUnique = numbersAt.size();
    // As many numbers as positions: together with the check above, this rules out that two
    // different positions were merged.
    ASSERT_EQ(maps.nVtx, static_cast<int32_t>(nUnique));
    // As-loaded numbers: the cube has none, so no such edges.
    zv::MeshVertexMaps loadedMaps;
    zv::GetMeshOriginalInfo(doc, m, loadedMaps, 0);
    const std::vector<int32_t> orig =
        loadedMaps.toVtx ? std::vector<int32_t>(loadedMaps.toVtx, loadedMaps.toVtx + zv::NMeshVtx(doc, m))
                         : std::vector<int32_t>();
    EXPECT_EQ(orig.empty(), m == mesh);
    for (const char* method :
         {"Edges", "ShownEdges", "UniqueEdges", "ShownUniqueEdges", "OriginalEdges", "ShownOriginalEdges"}) {
      // The method's name decides which numbering and which edges the reference uses, so a name
      // added to the list has to follow the same pattern.
      const bool unique = std::strstr(method, "Unique") != nullptr;
      const bool original = std::strstr(method, "Original") != nullptr;
      std::vector<RefEdge> ref;
      // Without as-loaded numbers the reference stays empty, and the script must report 0 vertices
      // and 0 edges.
      if (!original || !orig.empty())
        ref = ReferenceEdges(fs, unique ? &uniq : original ? &orig : nullptr, method[0] == 'S');
      // The script prints: vertex count, edge count, then per edge src dst
      // face1 face2, then every vertex's first edge.
      char body[512];
      // The two calls at the end ask for edge 0 and for one past the last. Each must answer 0
      // without an error, and as no space is printed between them they come out as 00.
      std::snprintf(body, sizeof body,
                    "e = Mesh[%d].%s() e.VertexCount() \" \" e.EdgeCount() "
                    "for (i = 1; i <= e.EdgeCount(); i = i + 1) \" \" e.EdgeSrcVertex(i) \" \" e.EdgeDstVertex(i) "
                    "\" \" e.EdgeFace1(i) \" \" e.EdgeFace2(i) end "
                    "for (v = 1; v <= e.VertexCount(); v = v + 1) \" \" e.VertexToFirstEdge(v) end "
                    "\" \" e.EdgeSrcVertex(0) e.EdgeFace2(e.EdgeCount() + 1)",
                    m + 1, method);
      std::istringstream out(Run(body));
      ASSERT_TRUE(host.errors.empty()) << method << ": " << host.errors[0];
      const int32_t classes = unique     ? static_cast<int32_t>(nUnique)
                              : original ? (orig.empty() ? 0 : loadedMaps.nVtx)
                                         : zv::NMeshVtx(doc, m);
      int32_t nv = -1, ne = -1;
      out >> nv >> ne;
      EXPECT_EQ(nv, classes) << method;
      ASSERT_EQ(ne, static_cast<int32_t>(ref.size())) << method;
      // Holds the script's number of the first edge that leaves each vertex; 0 stands for a vertex
      // with no edge.
      std::vector<int32_t> first(classes, 0);
      for (int32_t k = 0; k < ne; ++k) {
        int32_t s, d, f1, f2;
        out >> s >> d >> f1 >> f2;
        EXPECT_EQ(s, ref[k].a + 1) << method << " edge " << k;
        EXPECT_EQ(d, ref[k].b + 1) << method << " edge " << k;
        // A second face of 0 means that the edge has one face. The pair is sorted because the
        // order of the two faces in the table is not prescribed.
        std::vector<int32_t> got{f1 - 1};
        if (f2) got.push_back(f2 - 1);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, ref[k].faces) << method << " edge " << k;
        // The reference is sorted by source vertex, so the first entry met for a vertex is the one
        // VertexToFirstEdge must name.
        if (!first[ref[k].a]) first[ref[k].a] = k + 1;
      }
      for (int32_t v = 0; v < classes; ++v) {
        int32_t f = -1;
        out >> f;
        EXPECT_EQ(f, first[v]) << method << " vertex " << v;
      }
      std::string tail;
      out >> tail;
      EXPECT_EQ(tail, "00") << method;
    }
  }
}

TEST_F(ScriptMeshes, EdgeAccumulatorCases) {
  // Each row that uses this prefix makes and resets its own accumulator, so no edges carry over
  // from one row to the next.
  const std::string four = "a = Mesh[1].EdgeAccumulator() a.Reset(4, 6) ";
  // Edges have a direction: adding 1-2 twice counts once, while 2-1 becomes edge 2. An edge is
  // listed at its first vertex alone, so vertex 4 has 0 after 1-4 is added. That edge was made
  // first but is sorted last at vertex 1, hence second vertex 4 with edge number 1 in place 3.
  RunTable({
      {"a = Mesh[1].EdgeAccumulator() a.VertexCount() \" \" a.EdgeCount()", "8 0", ""},
      {(four + "a.AddEdge(1, 2) a.AddEdge(1, 2) c = a.EdgeCount() a.AddEdge(2, 1) "
               "c \" \" a.EdgeCount() \" \" a.FindEdge(2, 1) \" \" a.FindEdge(1, 3)")
           .c_str(),
       "1 2 2 0", ""},
      {(four + "a.AddEdge(1, 2) e = a.GetEdge(1) #e \" \" e[1] \" \" e[2]").c_str(), "2 1 2", ""},
      // Entries of a vertex sorted by the other vertex, edges numbered as made.
      {(four + "a.AddEdge(1, 4) a.AddEdge(1, 2) a.AddEdge(1, 3) a.NEdgesOnVertex(1) \" \" a.SecondVertex(1, 1) "
               "\" \" a.EdgeIndex(1, 1) \" \" a.SecondVertex(1, 3) \" \" a.EdgeIndex(1, 3) \" \" a.NEdgesOnVertex(4)")
           .c_str(),
       "3 2 2 4 1 0", ""},
      {(four + "a.AddEdge(1, 2) a.SecondVertex(1, 0)").c_str(), "", "SecondVertex number out of range"},
      {(four + "a.EdgeIndex(2, 1)").c_str(), "", "EdgeIndex number out of range"},
      {(four + "a.AddEdge(1, 5)").c_str(), "", "AddEdge vertex numbers out of range"},
      {(four + "a.FindEdge(0, 1)").c_str(), "", "FindEdge vertex numbers out of range"},
      {(four + "a.GetEdge(1)").c_str(), "", "GetEdge edge number out of range"},
      {(four + "a.NEdgesOnVertex(5)").c_str(), "", "NEdgesOnVertex vertex number out of range"},
      {(four + "a.Nothing()").c_str(), "", "Call, but not a function, or no member functions"},
  });
}

// The weights follow from the position: x = 0.5 is the sum of the second and third, y = 0.25 is
// the third, and the rest, 0.5, goes to the first. The test takes abs of the normal's z and so
// leaves open to which side it points. A miss gives an empty result with a count of 0.
TEST_F(ScriptMeshes, IntersectDetailsOnTheCube) {
  // Face 1 is (0,0,0) (1,0,0) (1,1,0); the hit (0.5, 0.25, 0) mixes them 0.5,
  // 0.25, 0.25. A direction of length 2 halves t.
  RunTable({
      {"d = Mesh[1].IntersectDetails(Vector(0.5, 0.25, -2), Vector(0, 0, 2)) p = d[\"position\"] "
       "w = d[\"mixingCoefficients\"] n = d[\"facetNormal\"] #d \" \" d[\"distance\"] \" \" d[\"facetNumber\"] "
       "\" \" p.x \" \" p.y \" \" p.z \" \" w.x \" \" w.y \" \" w.z \" \" abs(n.z)",
       "6 1 1 0.5 0.25 0 0.5 0.25 0.25 1", ""},
      {"d = Mesh[1].IntersectDetails(Vector(5, 5, -2), Vector(0, 0, 1)) #d", "0", ""},
  });
}

}  // namespace

#if __has_include(<Eigen/Geometry>)
#include <Eigen/Geometry>

#include "mesh/linkkit.h"

namespace {

// Linked vertices of a mesh and solved trackers at a known similarity of
// their world positions: the script's alignment against Eigen's closed form.
TEST(ScriptMeshAlign, AlignViaLinksMatchesUmeyama) {
  struct Case {
    // The script method to call, the scale between the vertices and their trackers, the number of
    // links made, and the text the call must print, empty when the alignment succeeds.
    const char* method;
    double scale;
    int links;
    const char* message;
  };
  const Case cases[] = {
      {"AlignViaLinks", 1.0, 4, ""},
      {"AlignViaLinksUniform", 1.7, 5, ""},
      {"AlignViaLinksScaled", 0.6, 3, ""},
      {"AlignViaLinks", 1.0, 2, "Need at least 3 solved and linked trackers for this operation"},
  };
  for (const Case& c : cases) {
    SceneHost host;
    meshtest::LinkScene s;
    // The generator starts afresh for each case, so the cases share the same six vertices and
    // differ in scale, links and method.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<Vector> v;
    for (int i = 0; i < 6; ++i) v.emplace_back(2 * u(rng), 2 * u(rng), 2 * u(rng));
    const int32_t mesh = s.AddMesh(v, {});
    // The mesh starts out turned and moved, so the alignment has to work on world positions and
    // cannot take the local ones for them.
    s.Fill([&] { zv::SetMeshTrans(s.doc, mesh, meshtest::MakeXf(Vector(0.2, -0.1, 0.3), Vector(1, 2, 3))); });
    const Transform R = meshtest::MakeXf(Vector(0.4, 0.7, -0.2), Vector(0, 0, 0));
    const Vector shift(0.5, -1.5, 2);
    std::vector<Vector> before, target;
    for (int i = 0; i < c.links; ++i) {
      const Vector P = zv::GetMeshVtxWorld(s.doc, mesh, i, 0);
      // The target is the world position rotated, scaled and shifted. As there is no noise, an
      // exact fit exists and the small tolerance below is justified.
      const Vector T = RotateVector(P, R) * c.scale + shift;
      const int32_t t = s.Tracker(s.camera, true, T);
      s.Fill([&] { zv::SetMeshVLink(s.doc, mesh, i, t); });
      before.push_back(P);
      target.push_back(T);
    }
    const Transform was = zv::GetMeshTrans(s.doc, mesh);
    // The brackets make an empty answer visible, so a successful call prints [] and not just
    // nothing.
    const std::string printed = RunScript(s.doc, std::string("\"[\" Mesh[1].") + c.method + "() \"]\"");
    EXPECT_EQ(printed, std::string("[") + c.message + "]") << c.method;
    // A refused alignment must leave the transform exactly as it was, which is why the values are
    // compared without a tolerance.
    if (*c.message) {
      const Transform now = zv::GetMeshTrans(s.doc, mesh);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(now.m[i][j], was.m[i][j]);
      continue;
    }
    Eigen::Matrix3Xd A(3, c.links), B(3, c.links);
    for (int i = 0; i < c.links; ++i) {
      A.col(i) << before[i].x, before[i].y, before[i].z;
      B.col(i) << target[i].x, target[i].y, target[i].z;
    }
    // Scale is solved for only in the cases that use one; the plain method is compared with a
    // rigid fit.
    const Eigen::Matrix4d M = Eigen::umeyama(A, B, c.scale != 1.0);
    for (int i = 0; i < c.links; ++i) {
      const Eigen::Vector4d want = M * Eigen::Vector4d(before[i].x, before[i].y, before[i].z, 1);
      // The world positions are read again after the run, so this is where the script has moved
      // the linked vertices.
      const Vector got = zv::GetMeshVtxWorld(s.doc, mesh, i, 0);
      EXPECT_NEAR(got.x, want(0), 1e-9) << c.method << " " << i;
      EXPECT_NEAR(got.y, want(1), 1e-9) << c.method << " " << i;
      EXPECT_NEAR(got.z, want(2), 1e-9) << c.method << " " << i;
    }
  }
}

}  // namespace
#endif

namespace {

TEST_F(ScriptMeshes, TrackerRaysLinksAndTextureCalls) {
  // A tracker with no tracked position at the frame.
  doc.BeginUndo();
  // The count is the next free index, so the tracker is appended after those the scene already
  // has.
  const int32_t t = doc.GetSafeCount(A_TRACKER);
  doc.MakeNode(A_TRACKER, t);
  doc.SetInt(0, A_TRACKER, t, TRACKER_OBJ);
  doc.SetLongId(1 << 20, A_TRACKER, t, TRACKER_RUID);
  doc.SetInt(0, A_TRACKER, t, TRACKER_ISSOLVED);
  const uint8_t untracked[16] = {};
  doc.MakeList(DT_TRKHIST, untracked, 16, A_TRACKER, t, TRACKER_HIST);
  doc.SetVector(Vector(), A_TRACKER, t, TRACKER_SOLVE);
  doc.SetVector(Vector(0.5, -0.25, 0), A_TRACKER, t, TRACKER_SEED);
  // Writing at the current length of the object's tracker list adds the new tracker to its end.
  doc.SetInt(t, A_OBJECT, 0, OBJ_TRACKERS, doc.GetSafeCount(A_OBJECT, 0, OBJ_TRACKERS));
  doc.AcceptUndo("tracker");
  const std::string trk = "Trk[" + std::to_string(t + 1) + "]", bmp = tmp.File("unwrap.bmp");
  // Order matters here: the links are read back in the row that adds one, and ApplyCameraMap has
  // to run before the last row, where Unwrap succeeds on the cube because of it and gives 0 for a
  // new mesh.
  RunTable({
      {("typeof(Mesh[1].IntersectTracker(" + trk + "))").c_str(), "null", ""},
      {"Mesh[1].IntersectTracker(5)", "", "Call, but not a function, or no member functions"},
      {("m = Mesh[1] m.AddVLink(3, " + trk + ") m.NVLinks() \" \" m.VLinkVtx(1) \" \" m.VLinkTrk(1) == " + trk +
        " \" \" m.TrkVLink(3, Shot[1]) == " + trk + " \" \" typeof(m.TrkVLink(4, Shot[1]))")
           .c_str(),
       "1 3 1 1 null", ""},
      {("Mesh[1].AddVLink(9, " + trk + ")").c_str(), "", "vertex index out of range"},
      {"Mesh[1].TrkVLink(0, Shot[1])", "", "vertex index out of range"},
      {"typeof(Mesh[1].ApplyCameraMap(Cam[1]))", "null", ""},
      // The cube hangs in no hierarchy.
      {"Mesh[1].CheckGeoHWeights()", "-1", ""},
      {"m = Mesh[1] m.ClearTexture() m.txHasTexture \" \" m.txReadTextureFromFile()", "0 0", ""},
      // The camera map gave the cube texture coordinates; a new mesh has none.
      {("m = new Mesh m.Unwrap(\"" + bmp + "\", 64, 64) \" \" Mesh[1].Unwrap(\"" + bmp + "\", 64, 64)").c_str(), "0 1",
       ""},
  });
  // The file is opened at its end, so tellg is its size. It must exceed the 64 * 64 * 3 = 12288
  // bytes that the pixels take at three bytes each; a file that cannot be opened gives -1 and
  // fails.
  EXPECT_GT(std::ifstream(bmp, std::ios::binary | std::ios::ate).tellg(), 64 * 64 * 3);
  // One link remains: the refused AddVLink on vertex 9 added none.
  EXPECT_EQ(zv::NVLinks(doc, mesh), 1);
}

// A colour byte set on a mesh whose stored colour is no 0xBBGGRR value (an
// old scene's) is refused with the script's error; the colour stays.
TEST_F(ScriptMeshes, ColourBytesOfAColourOutOfRangeAreRefused) {
  // The colour is written directly with no undo step open; the counter is raised for this one
  // write and lowered again straight after it.
  ++doc.suppress;
  doc.SetInt(-1, A_MESH, 0, MESH_COLOR);
  --doc.suppress;
  RunTable({
      {"m = Mesh[1] m.green = 0.5", "", "a mesh colour is a 0xBBGGRR value"},
      {"Mesh[1].color", "-1", ""},
  });
  ++doc.suppress;
  // A valid colour with blue 1, green 2 and red 3. Setting green to 1 replaces the middle byte
  // with 0xFF and must leave the other two alone.
  doc.SetInt(0x10203, A_MESH, 0, MESH_COLOR);
  --doc.suppress;
  RunTable({{"m = Mesh[1] m.green = 1 m.color", "130819", ""}});  // 0x01FF03
}

}  // namespace

// ShadowMapFrom bakes the shadow texture from a light inside the run's step;
// a non-light or a resolution out of range stops the script with the reason.
TEST_F(ScriptMeshes, ShadowMapFromALight) {
  doc.BeginUndo();
  const int32_t l = LiteAxs(doc).NewLight();
  doc.SetInt(1, A_LITE, l, LITE_KIND);
  doc.SetInt(2, A_LITE, l, LITE_TIMODE);
  doc.SetVector(Vector(0.2, 0.1, 1), A_LITE, l, LITE_POS);
  doc.AcceptUndo("light");
  // Baking leaves the 8 vertices as they are. A resolution of 0 is just below the smallest one
  // accepted.
  RunTable({
      {"m = Mesh[1] m.ShadowMapFrom(Lite[1], 64, 255) m.nVertex", "8", ""},
      {"Mesh[1].ShadowMapFrom(3, 64, 0)", "", "ShadowMapFrom needs a light"},
      {"Mesh[1].ShadowMapFrom(Lite[1], 0, 0)", "", "resolution must be 1 to 16384"},
  });
  Run("Mesh[1].ShadowMapFrom(Lite[1], 64, 255)");
  // The texture may come out larger than the 64 asked for, so the size is checked as a lower bound
  // and the checks below use the stored one.
  EXPECT_EQ(doc.GetInt(A_MESH, mesh, MESH_TXTR_XRES) >= 64 && doc.GetInt(A_MESH, mesh, MESH_TXTR_YRES) >= 64, true);
  // Four entries per texel: a texture of 64 by 64 would have 16384.
  EXPECT_EQ(doc.GetLen(A_MESH, mesh, MESH_TXTR_COMPACT),
            4 * doc.GetInt(A_MESH, mesh, MESH_TXTR_XRES) * doc.GetInt(A_MESH, mesh, MESH_TXTR_YRES));
  // One texture coordinate for each of the cube's 8 vertices.
  EXPECT_EQ(doc.GetCount(A_MESH, mesh, MESH_TEXC), 8);
}
