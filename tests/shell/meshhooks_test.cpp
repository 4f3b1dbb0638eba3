// The scene file list's de-duplication files.
#include "shell/meshhooks.h"

#include <gtest/gtest.h>

#include "mesh/gmcache.h"
#include "mesh/qbm.h"
#include "shell/hooktable.h"
#include "viewmodel/create.h"
#include "mesh/testkit.h"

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

// Batch runs: the document's and the creation hooks' flush empty the mesh caches.
TEST(MeshSceneFileHooks, FlushesEmptyTheMeshCaches) {
  meshtest::MeshScene s;
  const int32_t a = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {MeshFace{7, {0, 1, 2}}}, "A");
  InstallBatchHookTable();
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_NE(GetMeshCache(s.doc, a, 0), nullptr);
    EXPECT_EQ(MeshCacheSlots(s.doc), 1);
    if (pass == 0)
      CurrentDocHooks().FlushMeshCaches(s.doc);
    else
      CurrentCreateHooks().FlushMeshCaches(s.doc);
    EXPECT_EQ(MeshCacheSlots(s.doc), 0) << pass;
  }
  UninstallBatchHookTable();
}

}  // namespace
