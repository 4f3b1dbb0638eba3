// The mesh file commands: menu import and replace with their undo steps and
// messages, and "Reload Mesh" (file gone: asks; kept in the scene afterwards).
#include "viewmodel/base/meshcmds.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "mesh/meshfile.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "mesh/testkit.h"
#include "support/ui_script.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thinghooks.h"

namespace {

// Answers the file dialog from the test. An empty answer acts as the user's cancel, and the title
// is recorded first, so a cancelled question still shows in asked.
class FileDocHooks : public meshtest::CountingDocHooks {
 public:
  bool AskFileName(SceneDoc&, bool save, Str& path, const char*, const char* title, const char*) override {
    asked.push_back(title);
    if (save || answer.empty()) return false;
    path.Assign(answer.c_str());
    return true;
  }
  std::string answer;
  std::vector<std::string> asked;
};

class MeshCmdTest : public ::testing::Test {
 protected:
  // Puts the hooks in place and starts from an empty command table, so only the mesh commands are
  // there to answer. The destructor puts the previous hooks back, since they outlive a single
  // test.
  MeshCmdTest() {
    prevDoc_ = SetDocHooks(&hooks);
    prevFile_ = zv::SetMeshFileHooks(&file_);
    ClearMenuCommands();
    RegisterMeshMenuCommands();
  }
  ~MeshCmdTest() override {
    ClearMenuCommands();
    zv::SetMeshFileHooks(prevFile_);
    SetDocHooks(prevDoc_);
  }
  // The stream is a temporary, so the file is complete and closed before its path is returned. An
  // existing name is overwritten, which the reload test relies on.
  std::string Obj(const char* name, const char* text) {
    const std::string p = s.dir.File(name);
    std::ofstream(p) << text;
    return p;
  }
  // Raises suppress only around the selection and lowers it by the same amount, so a count held
  // outside stays right.
  void MakeCurrent(int32_t m) {
    MeshThing t(s.doc, m);
    ++s.doc.suppress;
    SetCurrentThing(s.doc, &t);
    --s.doc.suppress;
  }
  std::string LastUndo() {
    Str t;
    s.doc.GetUndoText(t, 0);
    return t.Text();
  }

  meshtest::MeshScene s;
  FileDocHooks hooks;
  ScriptedUi ui;

 private:
  zv::MeshFileHooks file_;
  DocHooks* prevDoc_ = nullptr;
  zv::MeshFileHooks* prevFile_ = nullptr;
};

TEST_F(MeshCmdTest, MenuImportAndReplace) {
  hooks.answer = Obj("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  DoMenuCommand(s.doc, IDM_IMPMESH, 0);
  ASSERT_EQ(zv::NMesh(s.doc), 1);
  EXPECT_EQ(hooks.asked.back(), "Select File to Import");
  EXPECT_EQ(LastUndo(), "Mesh Import");
  EXPECT_TRUE(ui.boxes.empty());
  // A file that is no mesh: the scene stays, the user is told.
  hooks.answer = Obj("notes.txt", "x");
  DoMenuCommand(s.doc, IDM_IMPMESH, 0);
  EXPECT_EQ(zv::NMesh(s.doc), 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Couldn't import that mesh");
  // Replace without a current mesh, then with one.
  ++s.doc.suppress;
  SetCurrentThing(s.doc, nullptr);
  --s.doc.suppress;
  DoMenuCommand(s.doc, IDM_IMP_REPLMESH, 0);
  EXPECT_EQ(ui.boxes.back().text, "Select one mesh to replace with a new file");
  MakeCurrent(0);
  hooks.answer = Obj("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
  DoMenuCommand(s.doc, IDM_IMP_REPLMESH, 0);
  EXPECT_EQ(zv::NMesh(s.doc), 1);
  // The new file takes the place of mesh 0: the count stays 1 while the vertices go from 3 to 4,
  // and one undo brings the 3 back.
  EXPECT_EQ(zv::NMeshVtx(s.doc, 0), 4);
  EXPECT_EQ(hooks.asked.back(), "Select File to Replace Existing");
  EXPECT_EQ(LastUndo(), "Mesh Replace");
  s.doc.UndoStep();
  EXPECT_EQ(zv::NMeshVtx(s.doc, 0), 3);
}

TEST_F(MeshCmdTest, ReloadMeshRereadsAndKeepsTheMeshInTheScene) {
  const std::string path = Obj("rock.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  int32_t m = -1;
  s.Fill([&] {
    ASSERT_TRUE(zv::ReadOBJ(s.doc, path.c_str(), &m));
    zv::SetMeshDeDupe(s.doc, m, "/gone/rock.qbm", 1);
  });
  // The extra vertex belongs to no face, yet the count of 4 below shows that the file was read
  // again.
  Obj("rock.obj", "v 0 0 0\nv 2 0 0\nv 0 2 0\nv 5 5 5\nf 1 2 3\n");
  ThingControlHooks control;
  control.ReloadMesh(s.doc, m);
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 4);
  EXPECT_EQ(LastUndo(), "Reload mesh");
  std::string dd;
  // The reload clears both the flag and the path set above, so the mesh is kept in the scene from
  // here on.
  EXPECT_EQ(zv::GetMeshDeDupe(s.doc, m, dd), 0);
  EXPECT_TRUE(dd.empty());
  EXPECT_TRUE(hooks.asked.empty());
  // The file gone: the user picks another, or cancels and nothing happens.
  std::filesystem::remove(path);
  // The answer is still empty, so this question is cancelled and the 4 vertices stay.
  control.ReloadMesh(s.doc, m);
  EXPECT_EQ(hooks.asked.back(), "Old file inaccessible, select new file to import");
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 4);
  // A file with a single vertex and no face is accepted too.
  hooks.answer = Obj("other.obj", "v 1 1 1\n");
  control.ReloadMesh(s.doc, m);
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 1);
}

}  // namespace
