// Meshes in scripts, driven through the run-time on generated meshes: the
// element lists' and element methods' edge cases as tables, faces and quads,
// deletion queued to the run's end and one undo step per run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scripting/testkit.h"
#include "solver/lights.h"

namespace {

using Case = ScriptCase;

class ScriptMeshes : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    doc.BeginUndo();
    Cube();
    doc.AcceptUndo("cube");
  }
  // The unit cube: 8 corners, 12 triangles, each square split along a hidden
  // diagonal (the third edge of every triangle).
  void Cube() {
    mesh = zv::NewMesh(doc);
    for (int32_t i = 0; i < 8; ++i) zv::SetMeshVtx(doc, mesh, i, Vector(i & 1, (i >> 1) & 1, (i >> 2) & 1));
    static const int32_t sq[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                     {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    int32_t f = 0;
    for (const auto& s : sq) {
      MeshFace a, b;
      a.flg = 3, a.v[0] = s[0], a.v[1] = s[1], a.v[2] = s[2];
      b.flg = 3, b.v[0] = s[2], b.v[1] = s[3], b.v[2] = s[0];
      zv::SetMeshFace(doc, mesh, f++, a);
      zv::SetMeshFace(doc, mesh, f++, b);
    }
  }
  std::string Run(const std::string& body) {
    host.errors.clear();
    return RunScript(doc, body);
  }
  void RunTable(const std::vector<Case>& cases) { RunScriptCases(doc, host, cases); }
  std::string SceneBytes(const char* name) {
    const std::string p = tmp.File(name);
    EXPECT_EQ(WriteScene(doc, p.c_str()), 1);
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  SceneHost host;
  SceneDoc doc;
  int32_t mesh = -1;
};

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
  EXPECT_EQ(zv::GetMeshVtx(doc, mesh, 8).z, 3);
}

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
  EXPECT_EQ(zv::GetMeshVtxColor(doc, mesh, 0), INT32_MIN);
}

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
  for (int32_t i = 1; i <= 7; ++i) vd += Run("q = Mesh[1].Quads() q[" + std::to_string(i) + "].vD") + " ";
  int32_t paired = 0, plain = 0;
  std::istringstream s(vd);
  for (int32_t d; s >> d;) d > 0 ? ++paired : d == 0 ? ++plain : 0;
  EXPECT_EQ(paired, 6) << vd;
  EXPECT_EQ(plain, 1) << vd;
  RunTable({
      {"q = Mesh[1].Quads() q[1].vA = 3", "", "Can't change attribute, or unknown attribute"},
      {"m = Mesh[1] m.face[1] = 3", "", "Can't change object list's element"},
  });
}

TEST_F(ScriptMeshes, DeletedMeshAnswersUntilTheRunEnds) {
  EXPECT_EQ(Run("m = Mesh[1] delete m m.willDelete \" \" m.nVertex \" \" #Mesh"), "1 8 1");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(doc.GetSafeCount(A_MESH), 0);
}

TEST_F(ScriptMeshes, WillDeleteZeroKeepsTheMesh) {
  EXPECT_EQ(Run("m = Mesh[1] delete m m.willDelete = 0 m.willDelete"), "0");
  EXPECT_EQ(doc.GetSafeCount(A_MESH), 1);
}

TEST_F(ScriptMeshes, OneUndoTakesBackTheWholeScript) {
  const std::string before = SceneBytes("before.zvj");
  Run("m = Mesh[1] m.SetVtx(9, Vector(1, 1, 1)) m.vtx[1] = Vector(5, 5, 5) m.red = 0.5 m.SetFace(13, Vector(1, 2, 9)) "
      "c = m.vtxColor new c n = new Mesh n.nm = \"other\"");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(doc.GetSafeCount(A_MESH), 2);
  EXPECT_NE(SceneBytes("changed.zvj"), before);
  doc.UndoStep();
  EXPECT_EQ(SceneBytes("after.zvj"), before);
}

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
  Run("m = Mesh[1] m.uniqueID = 5");
  EXPECT_EQ(Run("Mesh[1].uniqueID"), id);
}

}  // namespace

namespace {

// The nearest hit of origin + t dir over the triangles, by the closed form
// (Moller-Trumbore); t -1 and face -1 for a miss.
void NearestHit(const std::vector<Vector>& v, const std::vector<MeshFace>& f, const Vector& o, const Vector& d,
                double& best, int32_t& face) {
  best = -1, face = -1;
  for (size_t k = 0; k < f.size(); ++k) {
    const Vector a = v[f[k].v[0]], b = v[f[k].v[1]], c = v[f[k].v[2]];
    const Vector e1 = b - a, e2 = c - a;
    const Vector p = Cross(d, e2);
    const double det = Dot(e1, p);
    if (std::fabs(det) < 1e-15) continue;
    const Vector s = o - a;
    const double u = Dot(s, p) / det;
    const Vector q = Cross(s, e1);
    const double w = Dot(d, q) / det;
    const double t = Dot(e2, q) / det;
    if (u <= 0 || w <= 0 || u + w >= 1 || t < 0) continue;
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
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> h(-0.5, 0.5), at(0.05, 3.95);
  std::vector<Vector> vs;
  std::vector<MeshFace> fs;
  for (int32_t j = 0; j < 5; ++j)
    for (int32_t i = 0; i < 5; ++i) vs.push_back(Vector(i, j, h(rng)));
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) {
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
    const Vector o(at(rng), at(rng), 3), d(h(rng) * 0.3, h(rng) * 0.3, -1.5 - h(rng));
    double t;
    int32_t face;
    NearestHit(vs, fs, o, d, t, face);
    char body[256];
    std::snprintf(body, sizeof body,
                  "m = Mesh[2] o = Vector(%.17g, %.17g, %.17g) d = Vector(%.17g, %.17g, %.17g) "
                  "m.IntersectDistance(o, d) \" \" m.IntersectFacet(o, d)",
                  o.x, o.y, o.z, d.x, d.y, d.z);
    std::istringstream out(Run(body));
    double got = 0;
    int32_t gotFace = 0;
    out >> got >> gotFace;
    EXPECT_NEAR(got, t, 1e-8) << body;  // printed with ten digits
    EXPECT_EQ(gotFace, face + 1) << body;
  }
}

}  // namespace

namespace {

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

// ShadowMapFrom bakes the shadow texture from a light inside the run's step;
// a non-light or a resolution out of range stops the script with the reason.
TEST_F(ScriptMeshes, ShadowMapFromALight) {
  doc.BeginUndo();
  const int32_t l = LiteAxs(doc).NewLight();
  doc.SetInt(1, A_LITE, l, LITE_KIND);
  doc.SetInt(2, A_LITE, l, LITE_TIMODE);
  doc.SetVector(Vector(0.2, 0.1, 1), A_LITE, l, LITE_POS);
  doc.AcceptUndo("light");
  RunTable({
      {"m = Mesh[1] m.ShadowMapFrom(Lite[1], 64, 255) m.nVertex", "8", ""},
      {"Mesh[1].ShadowMapFrom(3, 64, 0)", "", "ShadowMapFrom needs a light"},
      {"Mesh[1].ShadowMapFrom(Lite[1], 0, 0)", "", "resolution must be 1 to 16384"},
  });
  Run("Mesh[1].ShadowMapFrom(Lite[1], 64, 255)");
  EXPECT_EQ(doc.GetInt(A_MESH, mesh, MESH_TXTR_XRES) >= 64 && doc.GetInt(A_MESH, mesh, MESH_TXTR_YRES) >= 64, true);
  EXPECT_EQ(doc.GetLen(A_MESH, mesh, MESH_TXTR_COMPACT),
            4 * doc.GetInt(A_MESH, mesh, MESH_TXTR_XRES) * doc.GetInt(A_MESH, mesh, MESH_TXTR_YRES));
  EXPECT_EQ(doc.GetCount(A_MESH, mesh, MESH_TEXC), 8);
}
