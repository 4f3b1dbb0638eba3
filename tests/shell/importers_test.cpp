// The shipped FBX importer script run as the File menu's import runs it, in
// batch mode's hook table: the file the dialog names is read into the scene
// through the script method, inside the import's one undo step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/filmbox.h"
#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"
#include "scripting/scriptrun.h"
#include "scripting/testkit.h"
#include "shell/hooktable.h"
#include "viewmodel/thingdoc.h"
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
  ScriptsFolderSetting.Assign(ZV_SOURCE_DIR "/gui/app/data/scripts");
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

}  // namespace
