// The shipped FBX importer script run as the File menu's import runs it, in
// batch mode's hook table: the file the dialog names is read into the scene
// through the script method, inside the import's one undo step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "exchange/filmbox.h"
#include "fbx/fbxscene.h"
#include "mesh/meshfile.h"
#include "scenedb/node.h"
#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"
#include "scripting/scriptrun.h"
#include "scripting/testkit.h"
#include "shell/hooktable.h"
#include "viewmodel/base/thingdoc.h"
#include "support/testpaths.h"
#include "support/trkscene.h"

namespace {

// The open-file dialog answers one file.
class FileAnswer : public ThingDocHooks {
 public:
  explicit FileAnswer(std::string file) : file_(std::move(file)) { prev_ = SetDocHooks(this); }
  ~FileAnswer() override { SetDocHooks(prev_); }
  bool AskFileName(SceneDoc&, bool save, Str& path, const char*, const char*, const char*) override {
    if (save) return false;
    path.Assign(file_.c_str());
    return true;
  }

 private:
  std::string file_;
  DocHooks* prev_ = nullptr;
};

// Batch mode's hook table for one scope, also when a check ends the test early.
struct BatchTable {
  BatchTable() { InstallBatchHookTable(); }
  ~BatchTable() { UninstallBatchHookTable(); }
};

int32_t Importer(const char* title) {
  ScriptsFolderSetting.Assign((SourceDir() + "/gui/app/data/scripts").c_str());
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  ScriptsFolderSetting.Assign("");
  for (int32_t i = 0; i < ImporterScriptList.Count(); ++i)
    if (std::strcmp(ImporterScriptList[i]->title, title) == 0) return i;
  return -1;
}

int32_t ObjectNamed(const SceneDoc& doc, const char* name) {
  for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o) {
    Str n;
    doc.GetString(n, A_OBJECT, o, OBJ_NAME);
    if (n.Text() && std::string(n.Text()) == name) return o;
  }
  return -1;
}

TEST(ImporterScripts, FbxSceneReadsTheFileTheDialogNames) {
  // A camera on a known path, written by our export.
  TrkScene src(30);
  SceneDoc& a = src.doc;
  src.Fill([&] {
    a.SetString("Witness", A_OBJECT, src.camera, OBJ_NAME);
    a.SetDouble(24.0, A_SHOT, src.shot, SHOT_RATE);
  });
  for (int32_t f = 0; f < 30; ++f) {
    HexKey k{};
    k.x = 0.5 * f, k.y = -4, k.z = 1.5;
    k.tilt = 1.4, k.pan = 0.01 * f, k.roll = 0.05;
    k.valid = 1;
    src.Fill([&] {
      SetObjPathKey(a, src.camera, f, k, 0);
      SetObjFovHist(a, src.camera, f, 0.8 + 0.01 * f, 1);
    });
  }
  a.activeObject = src.camera;
  const std::string file = src.dir.File("witness.fbx");
  ASSERT_EQ(ExportFBX(a, file.c_str(), "$0;w"), 1);

  TrkScene dst(10);
  SceneDoc& b = dst.doc;
  {
    BatchTable table;
    SceneHost host;
    FileAnswer answer(file);
    const int32_t k = Importer("FBX Scene");
    ASSERT_GE(k, 0) << "the shipped importer";
    const int32_t objects = b.GetCount(A_OBJECT);
    RunImporter(b, k);
    ASSERT_TRUE(host.errors.empty()) << host.errors[0];
    const int32_t cam = ObjectNamed(b, "Witness");
    ASSERT_GE(cam, 0);
    EXPECT_EQ(b.GetCount(A_OBJECT), objects + 1);
    for (int32_t f = 0; f < 30; ++f) {
      KeyedTransform want, got;
      GetObjTransform(a, src.camera, f, want, 2);
      GetObjTransform(b, cam, f, got, 1);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.xf.m[r][c], want.xf.m[r][c], 1e-5) << f;
      double fov = 0;
      GetObjFovSeedKey(b, cam, f, fov);
      EXPECT_NEAR(fov, 0.8 + 0.01 * f, 1e-6) << f;
    }
    const int32_t shot = b.GetInt(A_OBJECT, cam, OBJ_SHOT);
    EXPECT_EQ(b.GetDouble(A_SHOT, shot, SHOT_RATE), 24.0);
    EXPECT_EQ(b.GetInt(A_SHOT, shot, SHOT_END), 29);
    // The log beside the user's files.
    EXPECT_TRUE(std::filesystem::exists(std::string(UserFolder) + "/fbximplog.txt"));
    // One undo step takes the whole import back.
    b.UndoStep();
    EXPECT_EQ(ObjectNamed(b, "Witness"), -1);
    EXPECT_EQ(b.GetCount(A_OBJECT), objects);
  }
}


// Two triangle meshes on moved nodes, written with our own FBX layer.
bool WriteTwoMeshes(const std::string& path) {
  using namespace zv::fbx;
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "two");
  for (const char* name : {"First", "Second"}) {
    FbxMesh* m = FbxMesh::Create(scene, name);
    m->InitControlPoints(3);
    m->GetControlPoints()[0] = FbxVector4(0, 0, 0);
    m->GetControlPoints()[1] = FbxVector4(1, 0, 0);
    m->GetControlPoints()[2] = FbxVector4(0, 2, 0);
    m->BeginPolygon(-1, -1, -1, false);
    for (int v = 0; v < 3; ++v) m->AddPolygon(v);
    m->EndPolygon();
    FbxNode* n = FbxNode::Create(scene, name);
    n->SetNodeAttribute(m);
    n->LclTranslation.Set(FbxDouble3(10, 20, 30));
    scene->GetRootNode()->AddChild(n);
  }
  FbxExporter* e = FbxExporter::Create(manager, "");
  const bool ok = e->Initialize(path.c_str(), -1, nullptr) && e->Export(scene);
  e->Destroy();
  scene->Destroy();
  return ok;
}

TEST(ImporterScripts, FbxMeshFileReadsOneMeshUntransformed) {
  TrkScene s(10);
  BatchTable table;
  const std::string file = s.dir.File("two.fbx");
  ASSERT_TRUE(WriteTwoMeshes(file));
  int32_t mesh = -1;
  s.doc.BeginUndo();
  ASSERT_TRUE(zv::ReadMeshFileByType(s.doc, file.c_str(), &mesh));
  s.doc.AcceptUndo("Mesh");
  ASSERT_GE(mesh, 0);
  Str name;
  s.doc.GetString(name, A_MESH, mesh, MESH_NAME);
  EXPECT_STREQ(name.Text(), "First");
  // Only the axis change: file (x, y, z) is internal (x, -z, y); the node's move is not taken.
  const auto* l = static_cast<const ListHdr*>(s.doc.GetNode(A_MESH, mesh, MESH_VTX));
  ASSERT_EQ(l->Count(), 3);
  EXPECT_EQ(static_cast<const Vector*>(l->Data())[2], Vector(0, 0, 2));
  Transform t;
  s.doc.GetValue(DT_XFORM, &t, sizeof t, A_MESH, mesh, MESH_TRANSFORM);
  EXPECT_EQ(t.Origin(), Vector(0, 0, 0));
  std::ifstream in(std::string(UserFolder) + "/fbximplog.txt");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("*** More than one mesh in file"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("Errors: 1 encountered!"), std::string::npos) << log.str();
  // Into the same mesh again: its geometry replaced, no new row.
  const int32_t rows = s.doc.GetCount(A_MESH);
  int32_t again = mesh;
  s.doc.BeginUndo();
  ASSERT_TRUE(zv::ReadMeshFileByType(s.doc, file.c_str(), &again));
  s.doc.AcceptUndo("Mesh");
  EXPECT_EQ(again, mesh);
  EXPECT_EQ(s.doc.GetCount(A_MESH), rows);
  int32_t none = -1;
  EXPECT_FALSE(zv::ReadMeshFileByType(s.doc, s.dir.File("missing.fbx").c_str(), &none));
}

}  // namespace
