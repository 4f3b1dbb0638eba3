// The mesh lists and values the perspective view draws with, and the
// object readers of its layers, against the stored form.
#include "viewmodel/persp/meshlists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mesh/meshaxs.h"
#include "scene/objlens.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"
#include "viewmodel/persp/pertex.h"
#include "viewmodel/base/sceneface.h"

namespace {

class MeshListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.Fill([&] {
      m = zv::NewMesh(scene.doc);
      empty = zv::NewMesh(scene.doc);
    });
  }
  TrkScene scene;
  SceneDoc& doc = scene.doc;
  int32_t m = -1, empty = -1;
};

bool SameFace(const MeshFace& a, const MeshFace& b) {
  return a.flg == b.flg && a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
}

// Faces and selection flags in stored order; a mesh without them and a row
// that does not exist have none.
TEST_F(MeshListsTest, ListsAnswerTheStoredElementsInOrder) {
  const std::vector<MeshFace> faces = {MeshFace{7, {0, 1, 2}}, MeshFace{3, {2, 1, 3}}};
  scene.Fill([&] {
    for (int32_t v = 0; v < 4; ++v) zv::SetMeshVtx(doc, m, v, Vector(v, 0, 0));
    for (size_t f = 0; f < faces.size(); ++f) zv::SetMeshFace(doc, m, static_cast<int32_t>(f), faces[f]);
    doc.SetInt(0, A_MESH, m, MESH_VTXFLG, 0);
    doc.SetInt(1, A_MESH, m, MESH_VTXFLG, 1);
    doc.SetInt(1, A_MESH, m, MESH_FACEFLG, 1);
  });
  const MeshListView<MeshFace> got = MeshFaceList(doc, m);
  ASSERT_NE(got.data, nullptr);
  ASSERT_EQ(got.count, 2);
  for (size_t f = 0; f < faces.size(); ++f) EXPECT_TRUE(SameFace(got.data[f], faces[f])) << f;
  EXPECT_EQ(MeshVertexFlagList(doc, m).Copy(), (std::vector<int32_t>{0, 1}));
  // Element 0 of the face flags was never set: the list's default element.
  const std::vector<int32_t> ff = MeshFaceFlagList(doc, m).Copy();
  ASSERT_EQ(ff.size(), 2u);
  EXPECT_EQ(ff[1], 1);
  for (const int32_t row : {empty, empty + 5, -1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(MeshFaceList(doc, row).count, 0);
    EXPECT_TRUE(MeshVertexFlagList(doc, row).Copy().empty());
    EXPECT_TRUE(MeshFaceFlagList(doc, row).Copy().empty());
  }
}

// Normals and vertex colours count as present with at least one element.
TEST_F(MeshListsTest, NormalsAndVertexColorsArePresentWithAnElement) {
  EXPECT_FALSE(MeshHasNormals(doc, m));
  EXPECT_FALSE(MeshHasVertexColors(doc, m));
  scene.Fill([&] {
    zv::SetMeshNormal(doc, m, 0, Vector(0, 0, 1));
    zv::SetMeshVtxColor(doc, m, 0, 0x00FF00);
  });
  EXPECT_TRUE(MeshHasNormals(doc, m));
  EXPECT_TRUE(MeshHasVertexColors(doc, m));
  scene.Fill([&] {
    zv::ClearVtxNormals(doc, m);
    zv::ClearVtxColor(doc, m);
  });
  EXPECT_FALSE(MeshHasNormals(doc, m));
  EXPECT_FALSE(MeshHasVertexColors(doc, m));
  EXPECT_FALSE(MeshHasNormals(doc, m + 5));
}

// The texture values: stored, else their defaults (-1 camera, -1 frame,
// unlit) on a new mesh and a row that does not exist.
TEST_F(MeshListsTest, TextureValuesAnswerTheStoredIntsElseTheirDefaults) {
  const Point lo(0.125, 0.25), hi(0.75, 0.875);
  scene.Fill([&] {
    doc.SetInt(scene.camera, A_MESH, m, MESH_TXOBJ);
    doc.SetInt(12, A_MESH, m, MESH_TXFRM);
    doc.SetInt(1, A_MESH, m, MESH_TXTR_ISLIT);
    doc.SetValue(DT_POINT, &lo, sizeof lo, A_MESH, m, MESH_UVLO);
    doc.SetValue(DT_POINT, &hi, sizeof hi, A_MESH, m, MESH_UVHI);
  });
  EXPECT_EQ(MeshTextureObject(doc, m), scene.camera);
  EXPECT_EQ(MeshTextureFrame(doc, m), 12);
  EXPECT_TRUE(MeshTextureLit(doc, m));
  Point a, b;
  MeshTextureRange(doc, m, a, b);
  EXPECT_EQ(a.x, lo.x);
  EXPECT_EQ(a.y, lo.y);
  EXPECT_EQ(b.x, hi.x);
  EXPECT_EQ(b.y, hi.y);
  EXPECT_EQ(MeshTextureObject(doc, empty), -1);
  EXPECT_EQ(MeshTextureFrame(doc, empty), -1);
  EXPECT_FALSE(MeshTextureLit(doc, empty));
  EXPECT_EQ(MeshTextureObject(doc, empty + 5), -1);
}

// The own image: the blob whose length fits the size (16 bytes a pixel in
// the float blob, else 4 or padded 3 in the compact one), its bytes as
// stored; no image for a length that fits neither or without a size.
TEST_F(MeshListsTest, OwnImageIsTheBlobWhoseLengthFitsTheSize) {
  const struct {
    const char* what;
    int32_t w, h;
    size_t floatBytes, compactBytes;
    OwnTexFormat format;
  } cases[] = {
      {"float pixels", 5, 2, 5 * 2 * 16, 0, OwnTexFormat::Float4},
      {"float pixels over a compact blob", 5, 2, 5 * 2 * 16, 5 * 2 * 4, OwnTexFormat::Float4},
      {"eight-bit RGBA", 5, 2, 0, 5 * 2 * 4, OwnTexFormat::Rgba8},
      {"eight-bit RGB, rows of 15 bytes padded to 16", 5, 2, 0, 16 * 2, OwnTexFormat::Rgb8Padded},
      {"a length that fits no format", 5, 2, 7, 5 * 2 * 3, OwnTexFormat::None},
      {"no size", 0, 2, 0, 0, OwnTexFormat::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> fb(c.floatBytes), cb(c.compactBytes);
    for (size_t i = 0; i < fb.size(); ++i) fb[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t i = 0; i < cb.size(); ++i) cb[i] = static_cast<uint8_t>(i * 5 + 2);
    scene.Fill([&] {
      doc.SetInt(c.w, A_MESH, m, MESH_TXTR_XRES);
      doc.SetInt(c.h, A_MESH, m, MESH_TXTR_YRES);
      doc.SetValue(DT_TEXTURE, fb.empty() ? nullptr : fb.data(), static_cast<int32_t>(fb.size()), A_MESH, m,
                   MESH_TXTR_DATA);
      doc.SetValue(DT_TEXTURE, cb.empty() ? nullptr : cb.data(), static_cast<int32_t>(cb.size()), A_MESH, m,
                   MESH_TXTR_COMPACT);
    });
    MeshOwnImage img;
    const bool ok = ReadMeshOwnImage(doc, m, img);
    EXPECT_EQ(ok, c.format != OwnTexFormat::None);
    EXPECT_EQ(img.format, c.format);
    EXPECT_EQ(img.width, c.w);
    EXPECT_EQ(img.height, c.h);
    if (c.format == OwnTexFormat::Float4) EXPECT_EQ(img.bytes, fb);
    else if (c.format != OwnTexFormat::None) EXPECT_EQ(img.bytes, cb);
    else EXPECT_TRUE(img.bytes.empty());
  }
  MeshOwnImage none;
  EXPECT_FALSE(ReadMeshOwnImage(doc, empty + 5, none));
}

// The scene's dot sizes and edit mesh as stored; sizes 0 where the scene
// holds none (the views then draw their own).
TEST_F(MeshListsTest, SceneValuesAnswerTheStoredValuesElseTheirDefaults) {
  if (doc.GetSafeType(A_SCENE, SCENE_SMALLVTXSIZ) == DT_NUL) EXPECT_EQ(SceneSmallVertexSize(doc), 0.0);
  if (doc.GetSafeType(A_SCENE, SCENE_BIGVTXSIZ) == DT_NUL) EXPECT_EQ(SceneBigVertexSize(doc), 0.0);
  EXPECT_EQ(SceneEditMesh(doc), -1);
  scene.Fill([&] {
    doc.SetDouble(2.5, A_SCENE, SCENE_SMALLVTXSIZ);
    doc.SetDouble(7.0, A_SCENE, SCENE_BIGVTXSIZ);
    doc.SetInt(m, A_SCENE, SCENE_MEDIT);
  });
  EXPECT_EQ(SceneSmallVertexSize(doc), 2.5);
  EXPECT_EQ(SceneBigVertexSize(doc), 7.0);
  EXPECT_EQ(SceneEditMesh(doc), m);
  scene.Fill([&] { doc.SetInt(-1, A_SCENE, SCENE_MEDIT); });
  EXPECT_EQ(SceneEditMesh(doc), -1);
}

// A joint's own faces in stored order; none for a joint without them or an
// object that does not exist.
TEST_F(MeshListsTest, GeoHJointFacesAreTheStoredList) {
  const int32_t o = scene.camera;
  EXPECT_TRUE(GeoHJointFaces(doc, o).empty());
  scene.Fill([&] {
    doc.SetInt(4, A_OBJECT, o, OBJ_GEOHFACES, 0);
    doc.SetInt(1, A_OBJECT, o, OBJ_GEOHFACES, 1);
    doc.SetInt(9, A_OBJECT, o, OBJ_GEOHFACES, 2);
  });
  EXPECT_EQ(GeoHJointFaces(doc, o), (std::vector<int32_t>{4, 1, 9}));
  EXPECT_TRUE(GeoHJointFaces(doc, o + 7).empty());
}

// The perspective view's object layers: a camera is a row that is its own
// parent (a row without a parent is none, where ObjectIsCamera counts it
// one); GeoH-tracked objects by their solve mode; the image border for the
// advanced lens types 9 to 12 or a lens that is not plain.
TEST_F(MeshListsTest, ObjectLayerReadersFollowTheStoredRow) {
  const int32_t cam = scene.camera;
  EXPECT_TRUE(ObjectRowIsCamera(doc, cam));
  EXPECT_FALSE(ObjectRowIsCamera(doc, cam + 7));
  int32_t bare = -1;
  scene.Fill([&] {
    bare = SceneObjectCount(doc);
    doc.MakeNode(A_OBJECT, bare);
  });
  EXPECT_FALSE(ObjectRowIsCamera(doc, bare));
  EXPECT_TRUE(ObjectIsCamera(doc, bare));

  EXPECT_FALSE(ObjectIsGeoHTracked(doc, cam));
  scene.Fill([&] { doc.SetInt(SOLVE_GEOHTRACK, A_OBJECT, cam, OBJ_SOLVEMD); });
  EXPECT_TRUE(ObjectIsGeoHTracked(doc, cam));
  scene.Fill([&] { doc.SetInt(SOLVE_TRIPOD, A_OBJECT, cam, OBJ_SOLVEMD); });
  EXPECT_FALSE(ObjectIsGeoHTracked(doc, cam));

  ASSERT_TRUE(ObjLensIsPlain(doc, cam));
  EXPECT_FALSE(ObjectLensDrawsBorder(doc, cam));
  for (const int32_t type : {9, 10, 11, 12}) {
    SCOPED_TRACE(type);
    scene.Fill([&] { doc.SetInt(type, A_OBJECT, cam, OBJ_ADVLENSTYPE); });
    EXPECT_TRUE(ObjectLensDrawsBorder(doc, cam));
  }
  scene.Fill([&] {
    doc.SetInt(1, A_OBJECT, cam, OBJ_ADVLENSTYPE);
    doc.SetDouble(0.05, A_OBJECT, cam, OBJ_DISTORT);
  });
  EXPECT_FALSE(ObjLensIsPlain(doc, cam));
  EXPECT_TRUE(ObjectLensDrawsBorder(doc, cam));
}

}  // namespace
