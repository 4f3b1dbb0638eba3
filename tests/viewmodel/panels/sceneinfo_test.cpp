/*
 * Checks the text list of outside files that a scene refers to, and the reading of safe-area
 * files. The list test stores paths in a scene, lets a stub answer for the names the scene does
 * not hold itself, and compares the whole text, so order, spacing and line ends count. It then
 * builds the list again with the plain hooks to see what rests on the scene alone. The safe-area
 * test writes small files to a temporary directory, reads them one at a time, then loads a program
 * and user pair into the shared SafeAreas() list.
 */
#include "viewmodel/panels/sceneinfo.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/testkit.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

// The answers depend on the row or phase number alone. Shot 1 gets its own stored name back for
// both frame and cache, and an empty alpha name, so the test can show that repeats and empty
// answers add no line.
class FakeFiles final : public SceneFileHooks {
 public:
  void ShotFrameFileName(const SceneDb&, int32_t shot, Str& out) override { out.Assign(shot == 0 ? "/img/a.0001.jpg" : "/img/b.mov"); }
  void ShotCacheFile(const SceneDb&, int32_t shot, Str& out) override { out.Assign(shot == 0 ? "/img/a.vozu" : "/img/b.mov"); }
  void ShotAlphaFrameFileName(const SceneDb&, int32_t shot, Str& out) override { out.Assign(shot == 0 ? "/img/alpha.0001.png" : ""); }
  void MeshDeDupeFile(const SceneDb&, int32_t mesh, Str& out) override { out.Assign(mesh == 0 ? "/mesh/rock.qbm" : ""); }
  // The second text is a marker: phase 0 is of another kind, so the text would turn up in the
  // comparison if its output were asked for.
  void ViewShiftOutput(const SceneDb&, int32_t phase, Str& out) override { out.Assign(phase == 1 ? "/out/vs.####.exr" : "/out/never"); }
};

// Grows a table to at least the given number of rows. The table node has to exist before rows can
// be made under it, and rows that are already there are kept.
void Ensure(SceneDoc& doc, int32_t table, int32_t rows) {
  if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
  while (doc.GetSafeCount(table) < rows) doc.MakeNode(table, doc.GetSafeCount(table));
}

class SceneInfoTest : public DocTest {};

TEST_F(SceneInfoTest, FileListNamesEveryOutsideFile) {
  SceneDoc doc;
  MakeScene(doc);
  // A counter, raised for the setup and lowered after the last write, so these writes need no undo
  // step around them.
  ++doc.suppress;
  Ensure(doc, A_SHOT, 2);
  Ensure(doc, A_MESH, 2);
  Ensure(doc, A_OBJECT, 2);
  Ensure(doc, A_PHASE, 2);
  doc.SetString("/img/a.####.jpg", A_SHOT, 0, SHOT_NAME);
  doc.SetString("/lens/map.exr", A_SHOT, 0, SHOT_PRELENSNAME);
  doc.SetString("warm", A_SHOT, 0, SHOT_PRECOLORNAME);  // a name, not a path
  doc.SetString("/out/render.####.tif", A_SHOT, 0, SHOT_RENDER_FILE);
  doc.SetString("/out/preview.mov", A_SHOT, 0, SHOT_PREVIEW_FILE);
  doc.SetString("/out/uv.exr", A_SHOT, 0, SHOT_UVMAP_FILE);
  doc.SetString("/out/undist.####.exr", A_SHOT, 0, SHOT_UVSEQ_UNDIST_FILE);
  doc.SetString("/out/redist.####.exr", A_SHOT, 0, SHOT_UVSEQ_REDIST_FILE);
  doc.SetString("/img/b.mov", A_SHOT, 1, SHOT_NAME);  // frame 0 and cache are the movie itself
  // Shot 1 shows the stored alpha name in the list because the hook answers with nothing; shot 0
  // is the reverse, with no stored name and an answer from the hook.
  doc.SetString("/img/b_alpha.####.png", A_SHOT, 1, SHOT_ALPHANAME);
  doc.SetString("C:\\grade\\look.cube", A_SHOT, 1, SHOT_PRECOLORNAME);
  doc.SetString("/out/scene.fbx", A_SCENE, SCENE_EXPFIL);
  doc.SetString("Filmbox FBX", A_SCENE, SCENE_EXPTYPE);
  doc.SetString("Rock", A_MESH, 0, MESH_NAME);
  doc.SetString("/mesh/rock.obj", A_MESH, 0, MESH_FILENAME);
  doc.SetString("2026-01-02", A_MESH, 0, MESH_FILEDATE);
  doc.SetString("/tex/rock.png", A_MESH, 0, MESH_TXTR_FNAME);
  doc.SetString("Flag", A_MESH, 1, MESH_NAME);
  doc.SetString("/cache/flag.pc2", A_MESH, 1, MESH_VCFILE);
  doc.SetString("Face", A_OBJECT, 1, OBJ_NAME);
  // No date is stored for this map, so the expected line has nothing between the "@ " and the " :
  // Face" that follows.
  doc.SetString("/w/face.png", A_OBJECT, 1, OBJ_GEOHMAPFILE);
  doc.SetString("Shift", A_PHASE, 1, PHASE_NAME);
  doc.SetInt(PHASE_KIND_VIEWSHIFT, A_PHASE, 1, PHASE_KIND);
  doc.SetInt(3, A_PHASE, 0, PHASE_KIND);  // another kind: its output is not asked for
  --doc.suppress;

  FakeFiles files;
  Str text;
  BuildSceneFileList(doc, files, text);
  // All lines of shot 0 come before those of shot 1, then the export file, the meshes, the objects
  // and the phases.
  const char* expected =
      "/img/a.####.jpg  [SHOT IMAGERY]\r\n"
      "/img/a.0001.jpg  [ACTUAL IMAGES]\r\n"
      "/img/a.vozu  [VOZU FILE]\r\n"
      "/img/alpha.0001.png  [ALPHA SEQUENCE]\r\n"
      "/lens/map.exr  [LENS MAP]\r\n"
      "/out/render.####.tif  [SHOT RENDER OUTPUT]\r\n"
      "/out/preview.mov  [PERSPECTIVE PREVIEW OUTPUT]\r\n"
      "/out/uv.exr  [UVMAP IMAGES OUTPUT]\r\n"
      "/out/undist.####.exr  [UVMAP UNDIST SEQ OUTPUT]\r\n"
      "/out/redist.####.exr  [UVMAP REDIST SEQ OUTPUT]\r\n"
      "/img/b.mov  [SHOT IMAGERY]\r\n"
      "/img/b_alpha.####.png  [ALPHA SEQUENCE]\r\n"
      "C:\\grade\\look.cube  [COLOR MAP]\r\n"
      "/out/scene.fbx : Filmbox FBX  [EXPORTER OUTPUT]\r\n"
      "/mesh/rock.obj @ 2026-01-02 : Rock  [IMPORTED MESH]\r\n"
      "/mesh/rock.qbm : Rock  [DE-DUPL]\r\n"
      "/tex/rock.png : Rock  [TEXTURE]\r\n"
      "/cache/flag.pc2 : Flag  [VERTEX CACHE]\r\n"
      "/w/face.png @  : Face   [VERTEX WEIGHT MAP]\r\n"
      "/out/vs.####.exr : Shift   [VIEWSHIFT OUTPUT]\r\n";
  EXPECT_EQ(std::string(text.Text()), expected);

  SceneFileHooks none;  // headless: only what the scene itself holds
  // The same string is used again, so the build has to replace the earlier text; leftovers would
  // still hold "[ACTUAL IMAGES]".
  BuildSceneFileList(doc, none, text);
  EXPECT_EQ(std::string(text.Text()).find("[ACTUAL IMAGES]"), std::string::npos);
  EXPECT_NE(std::string(text.Text()).find("/img/b_alpha.####.png  [ALPHA SEQUENCE]"), std::string::npos);
}

TEST(SafeAreas, ReadsBothFilesInOrder) {
  TempDir dir;
  const std::string prog = dir.File("prog/"), user = dir.File("user/");
  std::filesystem::create_directories(prog);
  std::filesystem::create_directories(user);
  // A name is what follows the fourth number, with its leading blank or tab kept. The numbers may
  // stand on lines of their own, as in the second case.
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"10 10 90 90 Action\n", {" Action"}},
      {"5 5 95 95\tTitle safe 4:3\r\n0\n0\n100\n100  Full\n", {"\tTitle safe 4:3", "  Full"}},
      {"10 10 90 90 A\n1 2 3\n", {" A"}},                // three numbers add nothing
      {"10 10 90 90\n20 20 80 80 B\n", {}},              // four numbers and no name end the file
      {"10 x 90 90 A\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Binary mode keeps "\r\n" and "\n" as written on every platform.
    FILE* f = std::fopen((prog + "safe14.ini").c_str(), "wb");
    std::fputs(c.text, f);
    std::fclose(f);
    std::vector<SafeArea> got;
    ReadSafeAreaFile(prog + "safe14.ini", got);
    // Stops here on a wrong count, since the loop below indexes the expected names.
    ASSERT_EQ(got.size(), c.names.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].name, c.names[i]) << c.text;
  }
  FILE* f = std::fopen((prog + "safe14.ini").c_str(), "wb");
  std::fputs("10 10 90 90 Prog\n", f);
  std::fclose(f);
  LoadSafeAreas(prog.c_str(), user.c_str());  // no user file
  ASSERT_EQ(SafeAreas().size(), 1u);
  f = std::fopen((user + "safe14.ini").c_str(), "wb");
  std::fputs("2.5 5 97.5 95 User\n", f);
  std::fclose(f);
  // A load replaces the list: appending to the one area from before would give three, not two.
  LoadSafeAreas(prog.c_str(), user.c_str());
  ASSERT_EQ(SafeAreas().size(), 2u);
  EXPECT_EQ(SafeAreas()[0].name, " Prog");
  EXPECT_EQ(SafeAreas()[1].name, " User");
  EXPECT_DOUBLE_EQ(SafeAreas()[1].left, 2.5);
  EXPECT_DOUBLE_EQ(SafeAreas()[1].bottom, 95);
  // Percentages map to -1..1 across the picture: 10 / 50 - 1 = -0.8, and 100 gives 1.
  EXPECT_DOUBLE_EQ(SafeAreaCoord(SafeAreas()[0].left), -0.8);
  EXPECT_DOUBLE_EQ(SafeAreaCoord(100), 1.0);
  // With neither file present the list is emptied rather than left at its last contents.
  LoadSafeAreas(dir.File("none").c_str(), dir.File("none2").c_str());
  EXPECT_TRUE(SafeAreas().empty());
}

}  // namespace
