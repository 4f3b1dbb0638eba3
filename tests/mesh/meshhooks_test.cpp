#include "mesh/meshhooks.h"

#include <gtest/gtest.h>

#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scene/delete.h"
#include "scene/objects.h"
#include "scene/objtab.h"

namespace {

using namespace meshtest;
using namespace zv;

TEST(MeshHooks, SceneOperationsReachTheMeshLayer) {
  MeshScene s;  // installs the hooks
  const int32_t o = s.AddMoving();
  s.SetPose(o, 3, Vector(1, 2, 3), Vector(0.2, 0.4, 0.6));
  const int32_t a = s.AddMesh({Vector(1, 0, 0)}, {}, "a");
  const int32_t b = s.AddMesh({}, {}, "b");
  const int32_t c = s.AddMesh({}, {}, "c");
  s.Fill([&] {
    CurrentObjectHooks().SetMeshParent(s.doc, a, o);
    CurrentObjectHooks().SetMeshParent(s.doc, c, o);
    SetMeshLocked(s.doc, c, true);
    SetMeshTrans(s.doc, a, MakeXf(Vector(0.1, 0, 0), Vector(0, 0, 1)));
  });
  EXPECT_EQ(s.doc.GetCount(A_OBJECT, o, OBJ_MESHES), 2);
  Transform w;
  EXPECT_TRUE(CurrentObjHooks().MeshWorldTransform(s.doc, a, 3, w));
  EXPECT_EQ(w, GetMeshWTrans(s.doc, a, 3));
  EXPECT_FALSE(CurrentObjHooks().MeshWorldTransform(s.doc, 17, 3, w));
  int32_t copy = -1;
  s.Fill([&] { copy = CurrentObjectHooks().CloneMesh(s.doc, a); });
  EXPECT_EQ(copy, 3);
  EXPECT_EQ(GetMeshParent(s.doc, copy), o);
  EXPECT_EQ(s.doc.GetCount(A_OBJECT, o, OBJ_MESHES), 3);
  // Deleting the object deletes its meshes, the locked one too.
  int32_t del = o;
  s.Fill([&] { ASSERT_EQ(DeleteObject(s.doc, del), 1); });
  ASSERT_EQ(NMesh(s.doc), 1);
  Str name;
  s.doc.GetString(name, A_MESH, 0, MESH_NAME);
  EXPECT_STREQ(name.Text(), "b");
  EXPECT_EQ(s.hooks.complaints, 0);
  (void)b;
}

TEST(MeshHooks, InstallsNestAndRestore) {
  ObjHooks* obj = &CurrentObjHooks();
  DeleteHooks* del = &CurrentDeleteHooks();
  InstallMeshHooks();
  ObjHooks* mine = &CurrentObjHooks();
  EXPECT_NE(mine, obj);
  InstallMeshHooks();
  EXPECT_EQ(&CurrentObjHooks(), mine);
  UninstallMeshHooks();
  EXPECT_EQ(&CurrentObjHooks(), mine);
  UninstallMeshHooks();
  EXPECT_EQ(&CurrentObjHooks(), obj);
  EXPECT_EQ(&CurrentDeleteHooks(), del);
}

}  // namespace
