// Missing-file search: the remapping rules, a scene moved to a new root, one
// question per missing file, output references and the cases left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scene/doc.h"
#include "scene/docfs.h"
#include "scene/testkit.h"
#include "scene/missing.h"
#include "prefs/prefids.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

// The form a stored path takes on this system.
std::string Back(std::string p) { return NativePath(p.c_str()); }

// The form earlier scene files hold: every separator a backslash.
std::string Backslashed(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

class MissingTest : public DocTest {
 protected:
  void Touch(const std::string& rel) {
    const std::string p = tmp.Path() + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    WriteBytes(p, "x");
  }
  std::string Text(SceneDoc& doc, int32_t t, int32_t r, int32_t a) {
    Str s;
    doc.GetString(s, t, r, a);
    return s.Text();
  }
  // A scene opened from its new place, naming files of its old place.
  void MovedScene(SceneDoc& doc, int32_t shots) {
    MakeScene(doc);
    // The document's own file name says where the scene is now, while SCENE_FILENAME below still
    // holds the path it was saved under. The moved-scene rule works from the difference between
    // the two.
    doc.file_name.Assign((tmp.Path() + "/new/Proj/Scenes/a.zvj").c_str());
    ++doc.suppress;
    doc.SetString("D:\\Proj\\Scenes\\a.zvj", A_SCENE, SCENE_FILENAME);
    // Copies shot 0 into rows 1 to shots - 1, so each reference under test gets its own row; with
    // shots at 1 nothing is copied. Suppress is raised around these edits to keep them out of the
    // undo history.
    for (int32_t i = 1; i < shots; ++i) doc.CopyNodesFrom(1, doc, A_SHOT, i, -1, A_SHOT, 0, -1);
    --doc.suppress;
  }
};

TEST_F(MissingTest, RemapRules) {
  struct Case {
    const char *saved, *file, *current, *want;  // want null: no candidate
  } moved[] = {
      {"D:\\Proj\\Scenes\\a.zvj", "D:\\Proj\\Shots\\s.jpg", "E:\\Work\\Proj\\Scenes\\a.zvj",
       "E:\\Work\\Proj\\Shots\\s.jpg"},
      {"d:\\proj\\scenes\\a.zvj", "D:/Proj/Shots/s.jpg", "E:\\W\\Proj\\Scenes\\A.ZVJ", "E:\\W\\Proj\\Shots/s.jpg"},
      {"D:\\Proj\\Scenes\\a.zvj", "C:\\Other\\s.jpg", "E:\\Proj\\Scenes\\a.zvj", nullptr},
      {"D:\\Proj\\Scenes\\a.zvj", "D:\\Proj\\Shots\\s.jpg", "E:\\Elsewhere\\b.zvj", nullptr},
  };
  for (const Case& c : moved) {
    std::string out;
    const bool ok = RemapByMovedScene(c.saved, c.file, c.current, out);
    EXPECT_EQ(ok, c.want != nullptr) << c.file;
    if (c.want && ok) {
      EXPECT_EQ(out, c.want) << c.file;
    }
  }
  struct FCase {
    const char *file, *current, *want;
  } folder[] = {
      {"D:\\Old\\Scenes\\img\\s.jpg", "E:\\New\\Scenes\\a.zvj", "E:\\New\\Scenes\\img\\s.jpg"},
      {"D:\\Old\\scenes\\s.jpg", "E:\\New\\Scenes\\a.zvj", "E:\\New\\scenes\\s.jpg"},
      {"D:\\Old\\Other\\s.jpg", "E:\\New\\Scenes\\a.zvj", nullptr},
      {"D:\\Old\\Scenes\\", "E:\\New\\Scenes\\a.zvj", nullptr},
      {"D:\\s.jpg", "a.zvj", nullptr},
  };
  for (const FCase& c : folder) {
    std::string out;
    // Looks for the name of the scene's current folder inside the file's path and carries over
    // what follows it: Scenes\img\s.jpg under D:\Old ends up under E:\New. There is no candidate
    // when the name does not occur, when nothing follows it, or when the scene path has no folder.
    const bool ok = RemapByFolderName(c.file, c.current, out);
    EXPECT_EQ(ok, c.want != nullptr) << c.file;
    if (c.want && ok) {
      EXPECT_EQ(out, c.want) << c.file;
    }
  }
}

TEST_F(MissingTest, MovedSceneFindsItsImagesAndAsksOnceForTheRest) {
  SetPrefInt(PREF_askMissingFiles, 1);
  Touch("new/Proj/Shots/s.0001.jpg");
  SceneDoc doc;
  MovedScene(doc, 4);
  ++doc.suppress;
  doc.SetString("D:\\Proj\\Shots\\s.0001.jpg", A_SHOT, 0, SHOT_NAME);
  doc.SetString("D:/Proj/Shots/s.0001.jpg", A_SHOT, 1, SHOT_NAME);
  doc.SetString("D:\\Proj\\Gone\\g.0001.jpg", A_SHOT, 2, SHOT_NAME);
  doc.SetString("d:\\proj\\gone\\G.0001.JPG", A_SHOT, 3, SHOT_NAME);
  --doc.suppress;

  int32_t missing = -1;
  // Shots 0 and 1 differ only in separators and both resolve to the file that exists. Shots 2 and
  // 3 name one missing file in different case, so missing counts 2 references while one question
  // is asked. No answer is queued, so their texts stay.
  EXPECT_EQ(CheckSceneFiles(doc, &missing), 2);
  EXPECT_EQ(missing, 2);
  const std::string found = Back(tmp.Path() + "/new/Proj/Shots/s.0001.jpg");
  EXPECT_EQ(Text(doc, A_SHOT, 0, SHOT_NAME), found);
  EXPECT_EQ(Text(doc, A_SHOT, 1, SHOT_NAME), found);
  EXPECT_EQ(Text(doc, A_SHOT, 2, SHOT_NAME), "D:\\Proj\\Gone\\g.0001.jpg");
  ASSERT_EQ(hooks.asked.size(), 1u);  // the same missing file is asked about once
  EXPECT_FALSE(hooks.asked[0].save);
  EXPECT_EQ(hooks.asked[0].title, "Find Image sequence/movie : g.0001.jpg");
  EXPECT_EQ(hooks.asked[0].filter, ".jpg File|*.jpg|All files|*.*");
  EXPECT_EQ(hooks.logged, std::vector<std::string>{"D:\\Proj\\Gone\\g.0001.jpg"});
  // Repaired paths must not become an undo step.
  EXPECT_EQ(doc.undolist.Count(), 0);
}

TEST_F(MissingTest, ChosenFileAnswersLaterReferencesInItsFolder) {
  SetPrefInt(PREF_askMissingFiles, 1);
  Touch("elsewhere/a.jpg");
  Touch("elsewhere/b.jpg");
  SceneDoc doc;
  MovedScene(doc, 2);
  ++doc.suppress;
  doc.SetString("X:\\lost\\a.jpg", A_SHOT, 0, SHOT_NAME);
  doc.SetString("X:\\lost\\b.jpg", A_SHOT, 1, SHOT_NAME);
  --doc.suppress;
  // A single answer is queued. The second path is resolved by finding b.jpg beside the chosen
  // a.jpg, so both shots change after one question.
  hooks.files.push_back(tmp.Path() + "/elsewhere/a.jpg");
  EXPECT_EQ(CheckSceneFiles(doc, nullptr), 2);
  EXPECT_EQ(hooks.asked.size(), 1u);
  EXPECT_EQ(Text(doc, A_SHOT, 1, SHOT_NAME), Back(tmp.Path() + "/elsewhere/b.jpg"));
}

TEST_F(MissingTest, SearchesTheSceneFolderTreeOnly) {
  Touch("new/Proj/Scenes/deep/er/t.0123");
  Touch("new/Proj/Scenes/.hidden/u.jpg");
  Touch("new/Proj/v.jpg");  // above the scene's folder: never searched
  SceneDoc doc;
  MovedScene(doc, 3);
  ++doc.suppress;
  doc.SetString("Q:\\x\\t.0123", A_SHOT, 0, SHOT_NAME);
  doc.SetString("Q:\\x\\u.jpg", A_SHOT, 1, SHOT_NAME);
  doc.SetString("Q:\\x\\v.jpg", A_SHOT, 2, SHOT_NAME);
  --doc.suppress;
  SetPrefInt(PREF_askMissingFiles, 1);
  int32_t missing = 0;
  // Only t.0123 is found, two levels below the scene. The file in the folder whose name starts
  // with a dot is passed over like the one above the scene, which leaves 2 missing and a question
  // for each.
  EXPECT_EQ(CheckSceneFiles(doc, &missing), 1);
  EXPECT_EQ(missing, 2);
  EXPECT_EQ(Text(doc, A_SHOT, 0, SHOT_NAME), Back(tmp.Path() + "/new/Proj/Scenes/deep/er/t.0123"));
  ASSERT_EQ(hooks.asked.size(), 2u);
  EXPECT_EQ(hooks.asked[0].title, "Find Image sequence/movie : u.jpg");
}

TEST_F(MissingTest, OutputsAndTheCasesLeftAlone) {
  SceneDoc doc;
  MovedScene(doc, 1);
  ++doc.suppress;
  doc.MakeNode(A_MESH, 0);
  doc.SetString("Z:\\tex\\skin.png", A_MESH, 0, 27);
  doc.SetInt(1, A_MESH, 0, 29);  // the program writes this texture
  doc.SetString("Z:\\out\\render.0001.tif", A_SHOT, 0, SHOT_RENDER_FILE);
  --doc.suppress;

  // During a batch job outputs are left alone.
  doc.batch_job = 1;
  EXPECT_EQ(CheckSceneFiles(doc, nullptr), 0);
  EXPECT_EQ(Text(doc, A_MESH, 0, 27), "Z:\\tex\\skin.png");
  doc.batch_job = 0;

  // "Clear", then "scene's folder".
  SetPrefInt(PREF_askMissingSaveFiles, 0);
  // Both outputs count here, the mesh texture and the shot's render file: with the preference at 0
  // their references are emptied without a question.
  EXPECT_EQ(CheckSceneFiles(doc, nullptr), 2);
  EXPECT_EQ(Text(doc, A_MESH, 0, 27), "");
  ++doc.suppress;
  // The previous call emptied this path, so it is put back to give the next setting something to
  // change. That setting keeps the file name and points it into the scene's folder, though no
  // skin.png exists there.
  doc.SetString("Z:\\tex\\skin.png", A_MESH, 0, 27);
  --doc.suppress;
  SetPrefInt(PREF_askMissingSaveFiles, 1);
  CheckSceneFiles(doc, nullptr);
  EXPECT_EQ(Text(doc, A_MESH, 0, 27), Back(tmp.Path() + "/new/Proj/Scenes/skin.png"));
  EXPECT_TRUE(hooks.asked.empty());

  // A scene without a file name checks nothing, not even the separators.
  SceneDoc unnamed;
  MakeScene(unnamed);
  ++unnamed.suppress;
  unnamed.SetString("C:/x/y.jpg", A_SHOT, 0, SHOT_NAME);
  --unnamed.suppress;
  EXPECT_EQ(CheckSceneFiles(unnamed, nullptr), 0);
  EXPECT_EQ(Text(unnamed, A_SHOT, 0, SHOT_NAME), "C:/x/y.jpg");
}

TEST_F(MissingTest, PresentFilesTakeTheSystemsFormAndPlaceholdersFollowTheScene) {
  Touch("here.jpg");
  SceneDoc doc;
  MovedScene(doc, 2);
  ++doc.suppress;
  doc.SetString(Backslashed(tmp.Path() + "/here.jpg").c_str(), A_SHOT, 0, SHOT_NAME);
  doc.SetString("C:\\anything\\empty_shot_3.png", A_SHOT, 1, SHOT_NAME);
  --doc.suppress;
  // Neither change counts as a repair, so the result is 0 even though both texts are rewritten.
  // The placeholder is pointed beside the scene without the file being there.
  EXPECT_EQ(CheckSceneFiles(doc, nullptr), 0);
  EXPECT_EQ(Text(doc, A_SHOT, 0, SHOT_NAME), Back(tmp.Path() + "/here.jpg"));
  EXPECT_EQ(Text(doc, A_SHOT, 1, SHOT_NAME), Back(tmp.Path() + "/new/Proj/Scenes/empty_shot_3.png"));
  EXPECT_TRUE(hooks.asked.empty());
}

}  // namespace
