// The scene file list's de-duplication files.
#include "shell/meshhooks.h"

#include <gtest/gtest.h>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "mesh/qbm.h"
#include "shell/hooktable.h"
#include "viewmodel/base/create.h"
#include "mesh/testkit.h"
#include "support/meshtableforms.h"
#include "viewmodel/base/uistate.h"

namespace {

TEST(MeshSceneFileHooks, NameTheFilesOfDeDupedMeshes) {
  meshtest::MeshScene s;
  const int32_t a = s.AddMesh({{0, 0, 0}}, {}, "A");
  const int32_t b = s.AddMesh({{0, 0, 0}}, {}, "B");
  MeshSceneFileHooks files;
  Str out;
  s.Fill([&] {
    s.doc.SetInt(1, A_MESH, a, MESH_DEDUPESTATE);
    s.doc.SetString("/as/loaded.qbm", A_MESH, a, MESH_DEDUPEFILE);
    s.doc.SetString("/kept.qbm", A_MESH, b, MESH_DEDUPEFILE);
  });
  files.MeshDeDupeFile(s.doc, a, out);
  EXPECT_STREQ(out.Text(), "/as/loaded.qbm");
  files.MeshDeDupeFile(s.doc, b, out);
  EXPECT_STREQ(out.Text(), "");
  s.doc.BeginUndo();
  zv::SetMeshDeDupe(s.doc, b, "/saved.qbm", 1);
  s.doc.AbandonUndo();  // the save's roll-back: the record stays
  files.MeshDeDupeFile(s.doc, b, out);
  EXPECT_STREQ(out.Text(), "/saved.qbm");
}

// The ground seen from above: window (x, y) is world ((x - 400) / 20, (300 - y) / 20, 0).
class Ground : public OCreator {
 public:
  Transform PlaceAt(int32_t x, int32_t y) override {
    Transform t;
    Vector p;
    PointAt(x, y, p);
    t.SetRow(3, p);
    return t;
  }
  bool PointAt(int32_t x, int32_t y, Vector& out) override {
    out = Vector((x - 400) / 20.0, (300 - y) / 20.0, 0);
    return true;
  }
  double ScaleAt(int32_t, int32_t) override { return 20; }
};

TEST(MeshCreateHooks, TheCreationCommandBuildsPrimitivesAndBuiltinShapes) {
  meshtest::MeshScene s;
  InstallMeshTableForms();
  Ground g;
  // Type, vertices and faces of the new mesh (the default segment counts).
  const struct {
    int32_t type, nv, nf;
  } cases[] = {{CREATE_SPHERE, 323, 528}, {CREATE_BOX, 286, 416}, {CREATE_TEAPOT, 554, 1000},
               {CREATE_DUMMYCAM, 37, 62}, {CREATE_EARTHLING, 1863, 3692}};
  for (const auto& c : cases) {
    const int32_t before = zv::NMesh(s.doc);
    UiState(s.doc).create_type = c.type;
    CreateAtPress(s.doc, g, 400, 300);
    int32_t done = 0;
    for (int32_t k = 1; k <= 3 && !done; ++k) {
      CreateDrag(s.doc, g, 400 + 20 * k, 300 - 10 * k);
      done = CreateRelease(s.doc, 400 + 20 * k, 300 - 10 * k);
    }
    EXPECT_EQ(done, 1) << c.type;
    ASSERT_EQ(zv::NMesh(s.doc), before + 1) << c.type;
    EXPECT_EQ(zv::NMeshVtx(s.doc, before), c.nv) << c.type;
    EXPECT_EQ(zv::NMeshFace(s.doc, before), c.nf) << c.type;
    const bool builder = zv::HasMeshBuilder(c.type);
    EXPECT_EQ(s.doc.GetInt(A_MESH, before, MESH_TYPENO), builder ? c.type : -1) << c.type;
  }
  int32_t m = -1;
  s.Fill([&] { m = zv::NewMesh(s.doc); });
  s.Fill([&] { EXPECT_FALSE(CurrentCreateHooks().LoadBuiltinMesh(s.doc, m, 9)); });
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 0);
  UninstallMeshTableForms();
}

// Batch runs: the document's and the creation hooks' flush empty the mesh caches.
TEST(MeshSceneFileHooks, FlushesEmptyTheMeshCaches) {
  meshtest::MeshScene s;
  const int32_t a = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {MeshFace{7, {0, 1, 2}}}, "A");
  InstallBatchHookTable();
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_NE(GetMeshCache(s.doc, a, 0), nullptr);
    EXPECT_EQ(MeshCacheSlots(s.doc), 1);
    if (pass == 0)
      ::FlushMeshCaches(s.doc);
    else
      ::FlushMeshCaches(s.doc);
    EXPECT_EQ(MeshCacheSlots(s.doc), 0) << pass;
  }
  UninstallBatchHookTable();
}

// The batch table's row and the tests' installer make forms of their own:
// installed over the row's, the installer's pass their calls down to them
// and put them back.
TEST(MeshHookForms, AnInstallOverTheBatchRowsFormsPassesItsCallsDown) {
  meshtest::MeshScene s;
  const int32_t a = s.AddMesh({{0, 0, 0}}, {}, "A");
  InstallBatchHookTable();
  ObjHooks* obj = &CurrentObjHooks();
  ObjectHooks* object = &CurrentObjectHooks();
  DeleteHooks* del = &CurrentDeleteHooks();
  CreateHooks* create = &CurrentCreateHooks();
  TrkHooks* trk = &CurrentTrkHooks();
  InstallMeshTableForms();
  EXPECT_NE(&CurrentObjHooks(), obj);
  EXPECT_NE(&CurrentObjectHooks(), object);
  EXPECT_NE(&CurrentDeleteHooks(), del);
  EXPECT_NE(&CurrentCreateHooks(), create);
  EXPECT_NE(&CurrentTrkHooks(), trk);
  // Calls that neither form answers go down through both to the tracker
  // layer's and the headless forms.
  EXPECT_FALSE(CurrentObjHooks().ShowsSeedPath(s.doc));
  EXPECT_EQ(CurrentObjHooks().ShotPaddedPlateWidth(s.doc, 0), obj->ShotPaddedPlateWidth(s.doc, 0));
  Transform w;
  EXPECT_TRUE(CurrentObjHooks().MeshWorldTransform(s.doc, a, 0, w));
  EXPECT_EQ(w, zv::GetMeshWTrans(s.doc, a, 0));
  UninstallMeshTableForms();
  EXPECT_EQ(&CurrentObjHooks(), obj);
  EXPECT_EQ(&CurrentObjectHooks(), object);
  EXPECT_EQ(&CurrentDeleteHooks(), del);
  EXPECT_EQ(&CurrentCreateHooks(), create);
  EXPECT_EQ(&CurrentTrkHooks(), trk);
  UninstallBatchHookTable();
}

}  // namespace
