// FBX mesh import: fans and their edge flags, split vertices by normals and
// texture coordinates, layers passed over, scale baked or kept, hostile
// corners.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "exchange/filmimp.h"
#include "importkit.h"
#include "meshkit.h"
#include "mesh/meshfile.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/meshrow.h"
#include "scenedb/node.h"
#include "support/testpaths.h"

using namespace zv::fbx;
using importtest::ImportScene;

namespace {

// A written document of meshes.
struct MeshFile {
  // Members initialise in declaration order, so the manager must stay above the scene that is
  // created from it.
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "meshes");
  // The meshes and nodes below are created inside this scene and go with it, so a pointer handed
  // out by Mesh is good only while its MeshFile lives.
  ~MeshFile() { scene->Destroy(); }
  // Builds one mesh from control points and lists of point indexes, one list per polygon, and
  // hangs it on a node of the same name under the root. Indexes are passed on unchecked, which
  // lets a test name a point that isn't there. The node is handed out through nodeOut for tests
  // that set a scale or add materials.
  FbxMesh* Mesh(const char* name, const std::vector<FbxVector4>& points, const std::vector<std::vector<int>>& polys,
                FbxNode** nodeOut = nullptr) {
    FbxMesh* m = FbxMesh::Create(scene, name);
    m->InitControlPoints(int(points.size()));
    for (size_t k = 0; k < points.size(); ++k) m->GetControlPoints()[k] = points[k];
    for (const auto& p : polys) {
      // The three -1 values give the polygon no material, texture or group, and the false keeps
      // the SDK from adding a texture layer element of its own.
      m->BeginPolygon(-1, -1, -1, false);
      for (int v : p) m->AddPolygon(v);
      m->EndPolygon();
    }
    // Callers put normals and texture coordinates straight on GetLayer(0), which is null until the
    // layer exists.
    if (!m->GetLayer(0)) m->CreateLayer();
    FbxNode* n = FbxNode::Create(scene, name);
    n->SetNodeAttribute(m);
    scene->GetRootNode()->AddChild(n);
    if (nodeOut) *nodeOut = n;
    return m;
  }
  // Export runs only if Initialize succeeded, and the exporter is destroyed on both paths, before
  // the caller opens the file for import. The -1 leaves the choice of file format to the SDK.
  bool Write(const std::string& path) {
    FbxExporter* e = FbxExporter::Create(manager, "");
    const bool ok = e->Initialize(path.c_str(), -1, nullptr) && e->Export(scene);
    e->Destroy();
    return ok;
  }
};

// The bits of the index choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Index 5 is binary
// 101 and gives (1, -1, 1).
std::vector<FbxVector4> CubePoints() {
  std::vector<FbxVector4> p;
  for (int k = 0; k < 8; ++k) p.emplace_back(k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1);
  return p;
}
// Faces run -z, +z, -y, +y, -x, +x, each wound so that it faces outwards. FaceNormals relies on
// this order, and each point belongs to exactly three faces.
const std::vector<std::vector<int>> kCubeFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

// Per-corner face normals, direct.
void FaceNormals(FbxMesh* m) {
  // Row f is the outward normal of kCubeFaces[f]; reordering one table means reordering the other.
  const double normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  FbxLayerElementNormal* n = FbxLayerElementNormal::Create(m, "");
  n->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  n->SetReferenceMode(FbxLayerElement::eDirect);
  // Direct mapping by polygon corner needs one entry per corner in polygon order: 6 faces of 4
  // corners make 24 entries, equal within a face.
  for (int f = 0; f < 6; ++f)
    for (int k = 0; k < 4; ++k) n->GetDirectArray().Add(FbxVector4(normals[f][0], normals[f][1], normals[f][2], 0));
  m->GetLayer(0)->SetNormals(n);
}

// Copies a list attribute of a mesh row into a vector, empty if the row holds no list there. T has
// to be the element type actually stored, since the data is cast without a check.
template <class T>
std::vector<T> ListOf(const SceneDoc& doc, int32_t mesh, int32_t attr) {
  std::vector<T> out;
  if (doc.GetSafeType(A_MESH, mesh, attr) != DT_LIS) return out;
  const auto* l = static_cast<const ListHdr*>(doc.GetNode(A_MESH, mesh, attr));
  const T* d = static_cast<const T*>(l->Data());
  out.assign(d, d + l->Count());
  return out;
}

// Returns the first mesh row with this name, or -1. Tests use the -1 to show that a mesh was
// refused, and the others should check it before indexing.
int32_t MeshNamed(const SceneDoc& doc, const std::string& name) {
  for (int32_t m = 0; m < doc.GetSafeCount(A_MESH); ++m) {
    Str n;
    doc.GetString(n, A_MESH, m, MESH_NAME);
    if (n.Text() && name == n.Text()) return m;
  }
  return -1;
}

// The same cube is imported with options that differ only in K. Without it the corners of a point
// share one vertex, giving 8; with it the file's normals count, and the three face directions at
// each point split it into 3 vertices, giving 24.
TEST(FbxImportMesh, CubeVerticesByNormalsKeptOrDropped) {
  struct Case {
    const char* options;
    size_t vertices;
  };
  for (const Case& c : {Case{"$4;w", 8}, Case{"$4;wK", 24}}) {
    ImportScene is;
    MeshFile mf;
    FaceNormals(mf.Mesh("Cube", CubePoints(), kCubeFaces));
    const std::string file = is.dir.File("cube.fbx");
    ASSERT_TRUE(mf.Write(file));
    ASSERT_EQ(is.Import(file, c.options), 1) << is.Log();
    const int32_t m = MeshNamed(is.doc, "Cube");
    ASSERT_GE(m, 0);
    const auto vtx = ListOf<Vector>(is.doc, m, MESH_VTX);
    const auto orig = ListOf<int32_t>(is.doc, m, MESH_ORIGVTX);
    const auto faces = ListOf<MeshFace>(is.doc, m, MESH_FACE);
    EXPECT_EQ(vtx.size(), c.vertices) << c.options;
    EXPECT_EQ(faces.size(), 12u);
    // There is one normal per vertex in both cases, so the list's length follows the split.
    EXPECT_EQ(ListOf<Vector>(is.doc, m, MESH_NORMAL).size(), c.vertices) << "smooth normals, or the file's";
    // Counts how many vertices came from each control point: 1 each when shared, 3 each when
    // split. A total of 24 alone would not show that the split is even.
    std::vector<int> uses(8, 0);
    for (size_t v = 0; v < vtx.size(); ++v) {
      ASSERT_GE(orig[v], 0);
      ++uses[size_t(orig[v])];
      // File (x, y, z) is internal (x, -z, y).
      const FbxVector4 p = CubePoints()[size_t(orig[v])];
      // Control point 1 is (1, -1, -1) in the file and has to arrive as (1, 1, -1). Exact
      // comparison works because the coordinates are all 1 or -1.
      EXPECT_EQ(vtx[v], Vector(p[0], -p[2], p[1]));
    }
    for (int u : uses) EXPECT_EQ(u, c.vertices == 8 ? 1 : 3);
    // The summary counts the file's 8 control points, not the vertices after splitting, so the
    // same text is expected for both options.
    EXPECT_NE(is.Log().find("Cube: 8 vertices, 6 quads, 0 triangles, 0 complex : 12 faces"), std::string::npos)
        << is.Log();
  }
}

TEST(FbxImportMesh, FansEdgeFlagsAndCornerAlignment) {
  ImportScene is;
  MeshFile mf;
  std::vector<FbxVector4> pts;
  // Points on a parabola: no three are in line, so no triangle of a fan is degenerate.
  for (int k = 0; k < 6; ++k) pts.emplace_back(k, k * k, 0);
  // A quad, a pentagon, a two-corner polygon, then a triangle.
  FbxMesh* m = mf.Mesh("Fans", pts, {{0, 1, 2, 3}, {0, 1, 2, 3, 4}, {4, 5}, {3, 4, 5}});
  // The polygons have 4 + 5 + 2 + 3 = 14 corners, and each gets its own coordinate.
  FbxLayerElementUV* uv = FbxLayerElementUV::Create(m, "uv");
  uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  uv->SetReferenceMode(FbxLayerElement::eDirect);
  // Steps of 1/16 are exact in binary, so x can be compared with EXPECT_EQ and tells which corner
  // it came from: 0.6875 is corner 11.
  for (int k = 0; k < 14; ++k) uv->GetDirectArray().Add(FbxVector2(k * 0.0625, 1 - k * 0.0625));
  // An edge-mapped layer first: passed over.
  FbxLayerElementUV* edge = FbxLayerElementUV::Create(m, "edge");
  edge->SetMappingMode(FbxLayerElement::eByEdge);
  // The edge-mapped element takes layer 0 and the usable one layer 1. The log counts layers from
  // 1, hence "Layer 1" for the one refused and "layer 2 of 2" for the one read.
  m->GetLayer(0)->SetUVs(edge, FbxLayerElement::eTextureDiffuse);
  m->CreateLayer();
  m->GetLayer(1)->SetUVs(uv, FbxLayerElement::eTextureDiffuse);
  const std::string file = is.dir.File("fans.fbx");
  ASSERT_TRUE(mf.Write(file));
  ASSERT_EQ(is.Import(file, "$4;wrr"), 1) << is.Log();
  const int32_t mesh = MeshNamed(is.doc, "Fans");
  const auto faces = ListOf<MeshFace>(is.doc, mesh, MESH_FACE);
  const auto orig = ListOf<int32_t>(is.doc, mesh, MESH_ORIGVTX);
  const auto tex = ListOf<Point>(is.doc, mesh, MESH_TEXC);
  // The quad gives 2 triangles, the pentagon 3, the two-corner polygon none and the triangle 1.
  // This has to be an ASSERT, as the loop below indexes six faces.
  ASSERT_EQ(faces.size(), 6u);
  // Bit k is set where the side from corner k to the next is a side of the polygon, not a diagonal
  // of the fan. In the quad, triangle 0 1 2 has sides 0-1 and 1-2, so 1 + 2 = 3; triangle 0 2 3
  // has 2-3 and 3-0, so 2 + 4 = 6. The pentagon's middle triangle keeps only 2-3, so 2, and a lone
  // triangle has all three, so 7.
  const int flags[6] = {3, 6, 3, 2, 6, 7};
  // Control points of each fan triangle, all fans starting from the polygon's first corner.
  const int corners[6][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {3, 4, 5}};
  // Running corner numbers of each triangle's corners: the two-corner polygon still moves them on by 2.
  const int uvAt[6][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {4, 7, 8}, {11, 12, 13}};
  for (size_t f = 0; f < 6; ++f) {
    EXPECT_EQ(faces[f].flg, flags[f]) << f;
    for (int k = 0; k < 3; ++k) {
      const int32_t v = faces[f].v[k];
      ASSERT_GE(v, 0);
      EXPECT_EQ(orig[size_t(v)], corners[f][k]) << f << " " << k;
      EXPECT_EQ(tex[size_t(v)].x, uvAt[f][k] * 0.0625) << f << " " << k;
    }
  }
  const std::string log = is.Log();
  EXPECT_NE(log.find("\tFans Layer 1: Unknown UV mapping mode, unsupported."), std::string::npos) << log;
  EXPECT_NE(log.find("Fans: Reading UVs from layer 2 of 2"), std::string::npos) << log;
  // The two-corner polygon appears in none of the three polygon counts.
  EXPECT_NE(log.find("Fans: 6 vertices, 1 quads, 1 triangles, 1 complex : 6 faces"), std::string::npos) << log;
}

// With B the node's scale is multiplied into the vertices and the row's scale is 1; without it the
// vertices stay as written and the row holds the 2. Vertex times scale is the same either way.
TEST(FbxImportMesh, ScaleBakedOrKept) {
  for (const char* options : {"$4;w", "$4;wB"}) {
    ImportScene is;
    MeshFile mf;
    FbxNode* node = nullptr;
    mf.Mesh("Big", {FbxVector4(1, 2, 3), FbxVector4(0, 0, 0), FbxVector4(1, 0, 0)}, {{0, 1, 2}}, &node);
    node->LclScaling.Set(FbxDouble3(2, 2, 2));
    const std::string file = is.dir.File("big.fbx");
    ASSERT_TRUE(mf.Write(file));
    ASSERT_EQ(is.Import(file, options), 1);
    const int32_t m = MeshNamed(is.doc, "Big");
    Vector scale;
    is.doc.GetValue(DT_VEC, &scale, sizeof scale, A_MESH, m, MESH_SCALE);
    const bool baked = std::string(options).find('B') != std::string::npos;
    EXPECT_EQ(scale, baked ? Vector(1, 1, 1) : Vector(2, 2, 2)) << options;
    const double k = baked ? 2 : 1;
    // Point (1, 2, 3) turns into (1, -3, 2) on the internal axes, and baking doubles it to (2, -6,
    // 4).
    EXPECT_EQ(ListOf<Vector>(is.doc, m, MESH_VTX)[0], Vector(k, -3 * k, 2 * k)) << options;
    EXPECT_EQ(is.Log().find("Scaling present"), std::string::npos) << "the scale is taken, not reported";
  }
}

// Three triangles, of which one survives. The second names control point 7 of 3; the third has
// valid points, but its middle corner, running number 7, asks for texture entry 5 of a table with
// one.
TEST(FbxImportMesh, CornersOutsideTheirTablesLoseTheirTriangle) {
  ImportScene is;
  MeshFile mf;
  FbxMesh* m = mf.Mesh("Holes", {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)},
                       {{0, 1, 2}, {0, 1, 7}, {2, 1, 0}});
  FbxLayerElementUV* uv = FbxLayerElementUV::Create(m, "uv");
  uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  uv->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  uv->GetDirectArray().Add(FbxVector2(0, 0));
  for (int k = 0; k < 9; ++k) uv->GetIndexArray().Add(k == 7 ? 5 : 0);  // corner 7 names a missing entry
  m->GetLayer(0)->SetUVs(uv, FbxLayerElement::eTextureDiffuse);
  const std::string file = is.dir.File("holes.fbx");
  ASSERT_TRUE(mf.Write(file));
  ASSERT_EQ(is.Import(file, "$4;w"), 1);
  const int32_t mesh = MeshNamed(is.doc, "Holes");
  EXPECT_EQ(ListOf<MeshFace>(is.doc, mesh, MESH_FACE).size(), 1u);
  const std::string log = is.Log();
  // Faces are numbered from 0 here, so these are the second and third polygons.
  EXPECT_NE(log.find("Bad face[1] vertex"), std::string::npos) << log;
  EXPECT_NE(log.find("Bad face[2] vertex"), std::string::npos) << log;
  // Only the "***" lines count (the reader's own note of the corner past the points).
  size_t stars = 0;
  // The leading newline limits the count to lines that begin with the stars, and at + 1 moves past
  // the last match.
  for (size_t at = log.find("\n*** "); at != std::string::npos; at = log.find("\n*** ", at + 1)) ++stars;
  // The closing line is worked out from the log itself, so the test ties the reported total to the
  // lines printed without fixing how many there are.
  const std::string last = stars ? "Errors: " + std::to_string(stars) + " encountered!" : "Success!";
  EXPECT_NE(log.find(last), std::string::npos) << log;
}

// NaN and infinities, in the file or made by its scale, refuse their mesh
// with its node named; the file's other meshes are read.
TEST(FbxImportMesh, NonFinitePositionsRefuseTheMesh) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each point becomes control point 1 of the bad mesh. The last is finite in the file: 1e308
  // times the node's scale of 10 exceeds the largest double, about 1.8e308, and turns infinite
  // only because B bakes the scale.
  const struct {
    const char* what;
    FbxVector4 point;
    const char* options;
  } cases[] = {
      {"NaN", FbxVector4(0, std::nan(""), 0), "$4;w"},
      {"infinity", FbxVector4(inf, 0, 0), "$4;w"},
      {"minus infinity", FbxVector4(0, 0, -inf), "$4;w"},
      {"overflow of the baked scale", FbxVector4(1e308, 0, 0), "$4;wB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportScene is;
    MeshFile mf;
    mf.Mesh("Good", {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
    FbxNode* node = nullptr;
    mf.Mesh("Bad", {FbxVector4(0, 0, 0), c.point, FbxVector4(0, 1, 0)}, {{0, 1, 2}}, &node);
    node->LclScaling.Set(FbxDouble3(10, 10, 10));
    const std::string file = is.dir.File("bad.fbx");
    ASSERT_TRUE(mf.Write(file));
    // Refusing one mesh does not fail the import: it still returns 1, and the refusal shows in the
    // log and in the missing row.
    ASSERT_EQ(is.Import(file, c.options), 1) << is.Log();
    EXPECT_EQ(MeshNamed(is.doc, "Bad"), -1);
    // The refused mesh must leave no row behind, not even a nameless one that MeshNamed would
    // miss.
    EXPECT_EQ(is.doc.GetSafeCount(A_MESH), 1);
    const int32_t good = MeshNamed(is.doc, "Good");
    ASSERT_GE(good, 0);
    EXPECT_EQ(ListOf<Vector>(is.doc, good, MESH_VTX).size(), 3u);
    const std::string log = is.Log();
    EXPECT_NE(log.find("*** Mesh Bad: control point 1 is not a finite position"), std::string::npos) << log;
    EXPECT_NE(log.find("Errors: 1 encountered!"), std::string::npos) << log;
  }
}

// The fuzzing's find: the skinned box's third control point is "inf".
TEST(FbxImportMesh, FoundFileWithAnInfiniteVertex) {
  ImportScene is;
  // This file is read from the source tree, unlike those of the other tests, which are written on
  // the spot.
  ASSERT_EQ(is.Import(SourceDir() + "/tests/fuzz/regress/fbx/fbx_ascii_inf_vertex.fbx", "$4;w"), 1) << is.Log();
  EXPECT_EQ(MeshNamed(is.doc, "Skinned"), -1);
  const int32_t box = MeshNamed(is.doc, "Box");
  ASSERT_GE(box, 0);
  for (const Vector& v : ListOf<Vector>(is.doc, box, MESH_VTX))
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
  const std::string log = is.Log();
  // Control points are numbered from 0 in the message, so the third is 2.
  EXPECT_NE(log.find("*** Mesh Skinned: control point 2 is not a finite position (-1, 1, inf), not read"),
            std::string::npos)
      << log;
}

}  // namespace

namespace {

// Texture loading answers whether the named file exists, and records the names tried.
class TextureProbe : public zv::MeshFileHooks {
 public:
  // Installs itself as the mesh file hooks and keeps the previous ones for the destructor. It has
  // to be alive during the import, and nested probes must end in reverse order to restore the
  // right hooks.
  TextureProbe() { prev_ = zv::SetMeshFileHooks(this); }
  ~TextureProbe() override { zv::SetMeshFileHooks(prev_); }
  // The name is read from the mesh row, so the importer must have stored a candidate there before
  // each call. A false answer means that the file is not there.
  bool LoadMeshTextureFile(SceneDoc& doc, int32_t mesh) override {
    Str name;
    doc.GetString(name, A_MESH, mesh, MESH_TXTR_FNAME);
    tried.emplace_back(name.Text() ? name.Text() : "");
    return std::filesystem::exists(tried.back());
  }
  std::vector<std::string> tried;

 private:
  zv::MeshFileHooks* prev_ = nullptr;
};

// Sets the absolute and the relative name separately, so that a test can let them disagree.
FbxFileTexture* Texture(FbxScene* scene, const char* name, const std::string& file, const char* relative) {
  FbxFileTexture* t = FbxFileTexture::Create(scene, name);
  t->SetFileName(file.c_str());
  t->SetRelativeFileName(relative);
  return t;
}

TEST(FbxImportMaterial, ColoursAndTextures) {
  ImportScene is;
  TextureProbe probe;
  MeshFile mf;
  const std::vector<FbxVector4> tri = {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)};
  FbxNode* plain = nullptr;
  FbxNode* both = nullptr;
  FbxNode* twice = nullptr;
  FbxNode* moved = nullptr;
  mf.Mesh("Plain", tri, {{0, 1, 2}}, &plain);
  mf.Mesh("Both", tri, {{0, 1, 2}}, &both);
  mf.Mesh("Twice", tri, {{0, 1, 2}}, &twice);
  mf.Mesh("Moved", tri, {{0, 1, 2}}, &moved);
  const std::string a = is.dir.File("a.png"), b = is.dir.File("b.png"), c = is.dir.File("c.png");
  // One letter is enough content, since the probe checks only that a file exists and decodes
  // nothing.
  for (const std::string& f : {a, b, c}) std::ofstream(f) << "x";
  std::ofstream(is.dir.File("beside.png")) << "x";
  // Lambert (1, 0.5, 0) and two more materials.
  for (int k = 0; k < 3; ++k) {
    FbxSurfaceLambert* l = FbxSurfaceLambert::Create(mf.scene, ("Lam" + std::to_string(k)).c_str());
    // Only the first material has the colour expected below; the blue ones would show if a later
    // material won.
    l->Diffuse.Set(k == 0 ? FbxDouble3(1, 0.5, 0) : FbxDouble3(0, 0, 1));
    plain->AddMaterial(l);
  }
  FbxSurfacePhong* p = FbxSurfacePhong::Create(mf.scene, "Phong");
  // Diffuse and emissive both carry a texture here; the diffuse one is expected to win, and with
  // it the lit flag.
  p->Diffuse.ConnectSrcObject(Texture(mf.scene, "d", a, "a.png"));
  p->Emissive.ConnectSrcObject(Texture(mf.scene, "e", b, "b.png"));
  both->AddMaterial(p);
  FbxSurfacePhong* p2 = FbxSurfacePhong::Create(mf.scene, "Phong2");
  // The order of these two connections matters, as the test expects the one connected last.
  p2->Diffuse.ConnectSrcObject(Texture(mf.scene, "d1", a, "a.png"));
  p2->Diffuse.ConnectSrcObject(Texture(mf.scene, "d2", c, "c.png"));
  twice->AddMaterial(p2);
  FbxSurfacePhong* p3 = FbxSurfacePhong::Create(mf.scene, "Phong3");
  // The folder "old" is never made, so the absolute name fails and only the relative name, looked
  // up beside the FBX file, can lead to beside.png.
  p3->Emissive.ConnectSrcObject(Texture(mf.scene, "gone", is.dir.File("old/beside.png"), "beside.png"));
  moved->AddMaterial(p3);
  const std::string file = is.dir.File("materials.fbx");
  ASSERT_TRUE(mf.Write(file));
  ASSERT_EQ(is.Import(file, "$4;wrr"), 1) << is.Log();
  auto text = [&](const char* mesh) {
    Str n;
    is.doc.GetString(n, A_MESH, MeshNamed(is.doc, mesh), MESH_TXTR_FNAME);
    return std::string(n.Text() ? n.Text() : "");
  };
  auto flag = [&](const char* mesh) { return is.doc.GetInt(A_MESH, MeshNamed(is.doc, mesh), MESH_TXTR_ISLIT); };
  // Red sits in the low byte: 1 gives FF, 0.5 gives 80 after rounding 127.5 up, and blue 0 gives
  // 00.
  EXPECT_EQ(is.doc.GetInt(A_MESH, MeshNamed(is.doc, "Plain"), MESH_COLOR), 0x000080FF);
  EXPECT_EQ(text("Both"), a);
  EXPECT_EQ(flag("Both"), 1);
  EXPECT_EQ(text("Twice"), c) << "the last of two";
  EXPECT_EQ(text("Moved"), is.dir.File("beside.png")) << "found beside the file by its relative name";
  EXPECT_EQ(flag("Moved"), 0) << "emissive: unlit";
  const std::string log = is.Log();
  EXPECT_NE(log.find("Plain: 2 additional materials ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("Moved: Read texture file " + is.dir.File("beside.png") + " successfully"), std::string::npos)
      << log;
}

}  // namespace

namespace {

TEST(FbxImportVertexCache, FilesFoundAndNamed) {
  struct Case {
    const char* what;
    std::string absolute, relative;     // as the file names them (absolute under the case folder)
    std::vector<std::string> present;  // files made in the case folder
    int channel;
    std::string want;  // MESH_VCFILE under the case folder; empty: not set
    const char* logged;
  };
  // An .xml description is replaced by its data file, .mcx or the older .mcc, whatever the case of
  // its extension; with neither present the .mcc name is still stored and the log complains. Other
  // names are kept, the relative one is tried beside the FBX file if the absolute one is missing,
  // and if both fail the absolute one stays.
  const std::vector<Case> cases = {
      {"xml with its mcx", "c/cache.XML", "c/cache.XML", {"c/cache.XML", "c/cache.mcx"}, 0, "c/cache.mcx", "Success!"},
      {"xml with an mcc only", "c/cache.xml", "c/cache.xml", {"c/cache.xml", "c/cache.mcc"}, 0, "c/cache.mcc",
       "*** Vertex cache uses older '.mcc' extension"},
      {"xml without data", "c/cache.xml", "c/cache.xml", {"c/cache.xml"}, 0, "c/cache.mcc",
       "*** You're missing the .mcx file"},
      {"pc2 keeps its name", "c/points.pc2", "c/points.pc2", {"c/points.pc2"}, 0, "c/points.pc2", "Success!"},
      {"moved beside the file", "gone/points.pc2", "points.pc2", {"points.pc2"}, 0, "points.pc2", "Success!"},
      {"found nowhere", "gone/points.pc2", "nope.pc2", {}, 0, "gone/points.pc2", "*** Could not find vertex cache at"},
      {"normals skipped", "c/points.pc2", "c/points.pc2", {"c/points.pc2"}, 1, "", "Success!"},
  };
  for (const Case& c : cases) {
    ImportScene is;
    const std::string root = is.dir.Path() + "/";
    for (const std::string& f : c.present) {
      // Opening a stream creates no folders, so "c" has to be made first.
      std::filesystem::create_directories(std::filesystem::path(root + f).parent_path());
      // The content is no real cache, yet cases with it end in "Success!", so the import settles
      // the name without needing valid data.
      std::ofstream(root + f) << "data";
    }
    MeshFile mf;
    FbxMesh* m = mf.Mesh("Cached", {FbxVector4(0, 0, 0), FbxVector4(1, 0, 0), FbxVector4(0, 1, 0)}, {{0, 1, 2}});
    FbxCache* cache = FbxCache::Create(mf.scene, "Cached");
    // The SDK takes the relative name first and the absolute one second.
    cache->SetCacheFileName(c.relative.c_str(), (root + c.absolute).c_str());
    FbxVertexCacheDeformer* d = FbxVertexCacheDeformer::Create(mf.scene, "Cached");
    d->SetCache(cache);
    d->ChannelType.Set(c.channel);
    m->AddDeformer(d);
    const std::string file = is.dir.File("cached.fbx");
    ASSERT_TRUE(mf.Write(file)) << c.what;
    ASSERT_EQ(is.Import(file, "$68;w"), 1) << c.what;
    const int32_t mesh = MeshNamed(is.doc, "Cached");
    Str vc;
    // The skipped channel leaves the attribute unset; the type check then leaves vc empty, which
    // matches an empty want.
    if (is.doc.GetSafeType(A_MESH, mesh, MESH_VCFILE) == DT_STR) is.doc.GetString(vc, A_MESH, mesh, MESH_VCFILE);
    EXPECT_EQ(std::string(vc.Text() ? vc.Text() : ""), c.want.empty() ? "" : root + c.want) << c.what;
    if (!c.want.empty()) EXPECT_EQ(is.doc.GetInt(A_MESH, mesh, MESH_VCAXISMODE), 1) << c.what;
    EXPECT_NE(is.Log().find(c.logged), std::string::npos) << c.what << "\n" << is.Log();
  }
}

// Our own export of a deformed mesh with a Maya cache (option p 2: an .xml
// description beside its .mcx data), imported back: the mesh takes the
// ".mcx" as its vertex cache.
TEST(FbxImportVertexCache, OurMayaCacheExportReadBack) {
  exporttest::Scene sc;
  const int32_t cam = sc.Object(sc.Shot(24, 10, 20), "Cam");
  sc.Active(cam);
  // Keys the camera on each frame from 10 to 20, both ends included.
  for (int32_t f = 10; f <= 20; ++f) {
    sc.Pose(cam, f, Vector(0, 0, 20), Vector(0, 0, 0));
    sc.Fov(cam, f, 50 * exporttest::kDeg);
  }
  exporttest::Grid g;
  const int32_t m = exporttest::AddGrid(sc, "Grid", g, true, true, Vector(1, 2, 3));
  // The source row names another cache, so a name ending in Grid.mcx after the import can only
  // come from the export.
  sc.s.Edit([&] { sc.doc.SetString("drive.pc2", A_MESH, m, MESH_VCFILE); });
  ImportScene is;
  const std::string out = is.dir.File("def.fbx");
  ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), "$1;B$m;u$2;p"), 1);
  // Checked before the import, so that a cache the export failed to write is not taken for a fault
  // in reading.
  ASSERT_TRUE(std::ifstream(is.dir.File("def_fpc/Grid.mcx")).good());
  ASSERT_EQ(is.Import(out, "$68;w"), 1) << is.Log();
  const int32_t mesh = MeshNamed(is.doc, "Grid");
  ASSERT_GE(mesh, 0) << is.Log();
  Str vc;
  ASSERT_EQ(is.doc.GetSafeType(A_MESH, mesh, MESH_VCFILE), DT_STR);
  is.doc.GetString(vc, A_MESH, mesh, MESH_VCFILE);
  const std::string got = vc.Text() ? vc.Text() : "";
  // Both paths are normalised first, as the same file may be spelled with other separators or dot
  // parts.
  EXPECT_EQ(std::filesystem::weakly_canonical(got), std::filesystem::weakly_canonical(is.dir.File("def_fpc/Grid.mcx")));
  EXPECT_EQ(is.doc.GetInt(A_MESH, mesh, MESH_VCAXISMODE), 1);
  // A clean round trip logs no "***" line at all, so neither the .mcc nor the missing-data message
  // may appear.
  EXPECT_EQ(is.Log().find("***"), std::string::npos) << is.Log();
}

}  // namespace
