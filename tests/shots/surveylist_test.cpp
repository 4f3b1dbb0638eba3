/*
 * Checks the editing of image lists (IFL files) in three places: the reader's names, the file on
 * disk and the shot that uses the list. The edit functions rewrite the file at once, so cancelling
 * a session has to put the earlier contents back. ScriptedEditor plays the dialog:
 * EditSurveyShotList or EditIflList opens the list and calls the script, which edits and then
 * returns 1 after a successful accept, or 2 to cancel.
 */
#include "shots/surveylist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "imageio/ifl.h"
#include "imageio/rdrpool.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "shots/shotsetup.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

std::string Slurp(const std::string& path) {
  // Binary mode keeps carriage returns as they are on disk; the tests tell a rewritten list from
  // the original one by those bytes.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

class ScriptedUi : public UiHooks {
 public:
  int32_t MessageBox(const char* title, const char* text, int32_t) override {
    titles.emplace_back(title);
    texts.emplace_back(text);
    return UIA_OK;
  }
  std::vector<std::string> titles, texts;
};

class ScriptedEditor : public ShotSetupHooks {
 public:
  // Runs the test's script in place of the dialog. A test must set script first, as calling an
  // empty std::function throws.
  int32_t RunSurveyEditor(SceneDoc&, IFLReader& edited) override { return script(edited); }
  void ErrorLog(const char* t) override { log.emplace_back(t); }
  std::function<int32_t(IFLReader&)> script;
  std::vector<std::string> log;
};

class SurveyList : public ::testing::Test {
 protected:
  void SetUp() override {
    prevUi = SetUiHooks(&ui);
    prevSetup = SetShotSetupHooks(&editor);
    // photographs of two sizes
    for (const char* n : {"a.png", "b.png", "d.png"}) MakePng(n, 12, 8);
    // c.png is 8 x 8 against 12 x 8 for the others: a list holding it beside another picture gets
    // the "; PAD" line, and a list without it does not.
    MakePng("c.png", 8, 8);
    list = dir.File("survey.ifl");
    original = dir.File("a.png") + "\n" + dir.File("b.png") + "\n" + dir.File("c.png") + "\n";  // plain line ends: Cancel must give back these very bytes
    Spit(list, original);
  }
  void TearDown() override {
    SetShotSetupHooks(prevSetup);
    SetUiHooks(prevUi);
    FlushReaderPool();
  }
  void MakePng(const char* name, int w, int h) {
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=" + std::to_string(w) + "x" +
                            std::to_string(h) + " -frames:v 1 '" + dir.File(name) + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // A survey shot on the list.
  int32_t SurveyShot() {
    // The new camera brings its own shot row, which OpenShot then fills from the list. The survey
    // flag is set last; EditSurveyShotList refuses a shot without it.
    scope.doc.BeginUndo();
    const int32_t cam = NewCamera(scope.doc);
    scope.doc.AcceptUndo("New camera");
    int32_t shot = scope.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
    Str name;
    name.Assign(list.c_str());
    EXPECT_EQ(OpenShot(scope.doc, shot, nullptr, name, true), 1);
    scope.Edit([&] { scope.doc.SetInt(1, A_SHOT, shot, SHOT_SURVEY); });
    return shot;
  }
  std::vector<std::string> Names(IFLReader& r) {
    std::vector<std::string> v;
    for (int i = 0; i < r.NameCount(); ++i) v.emplace_back(r.Name(i));
    return v;
  }

  TempDir dir;
  std::string list, original;
  ShotDocScope scope;
  ScriptedUi ui;
  ScriptedEditor editor;
  UiHooks* prevUi = nullptr;
  ShotSetupHooks* prevSetup = nullptr;
};

TEST_F(SurveyList, EditsWithoutAShot) {
  IFLReader r;
  ASSERT_EQ(ReadIflList(&r, list.c_str()), 1);
  MeasureFrames(&r);
  struct Step {
    const char* what;
    std::function<int32_t()> edit;
    int32_t selection;
    std::vector<std::string> names;
  };
  const std::string a = dir.File("a.png"), b = dir.File("b.png"), c = dir.File("c.png");
  // The steps work on one reader, so a row starts from the names the row before it left. selection
  // is the index answered by the edit: a moved name is followed (2 up to 1), an addition answers
  // the last new name (two names after 0 give 2), and -1 means no change.
  const std::vector<Step> steps = {
      {"move up the first: nothing", [&] { return SurveyListMoveUp(r, 0); }, -1, {a, b, c}},
      {"move down the last: nothing", [&] { return SurveyListMoveDown(r, 2); }, -1, {a, b, c}},
      {"move up", [&] { return SurveyListMoveUp(r, 2); }, 1, {a, c, b}},
      {"move down", [&] { return SurveyListMoveDown(r, 0); }, 1, {c, a, b}},
      {"delete the last", [&] { return SurveyListDelete(r, 2); }, 1, {c, a}},
      {"add after the selection",
       [&] { return SurveyListAdd(r, 0, {dir.File("d.png"), dir.File("b.png")}); }, 2,
       {c, dir.File("d.png"), dir.File("b.png"), a}},
      {"add with none selected: at the end", [&] { return SurveyListAdd(r, -1, {dir.File("a.png")}); }, 4,
       {c, dir.File("d.png"), dir.File("b.png"), a, dir.File("a.png")}},
      {"nothing chosen", [&] { return SurveyListAdd(r, 0, {}); }, -1,
       {c, dir.File("d.png"), dir.File("b.png"), a, dir.File("a.png")}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.edit(), s.selection);
    EXPECT_EQ(Names(r), s.names);
    // the file follows every change
    IFLReader back;
    ASSERT_EQ(ReadIflList(&back, list.c_str()), 1);
    EXPECT_EQ(Names(back), s.names);
  }
  EXPECT_EQ(Slurp(list).rfind("; PAD\r\n" + c + "\r\n", 0), 0u);
  // the only remaining name is never deleted
  while (r.NameCount() > 1) SurveyListDelete(r, 0);
  // The loop deleted from the front, so a.png, the last row, is what remains. The refused delete
  // answers -1, like the other edits that change nothing.
  EXPECT_EQ(SurveyListDelete(r, 0), -1);
  EXPECT_EQ(r.NameCount(), 1);
  EXPECT_EQ(Slurp(list), dir.File("a.png") + "\r\n");  // one size: no mode line
}

TEST_F(SurveyList, OkKeepsTheEditsAndCancelRestoresFileAndShot) {
  const int32_t shot = SurveyShot();
  ASSERT_EQ(scope.doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT), 3);
  // OK: Delete the first, Move Up the last
  editor.script = [&](IFLReader& r) {
    // From a, b, c the delete leaves b, c, and moving c up gives c, b. Answer 0 here is the row of
    // the name that moved into the deleted place.
    EXPECT_EQ(SurveyListDelete(r, 0), 0);
    EXPECT_EQ(scope.doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT), 2);  // live
    EXPECT_EQ(SurveyListMoveUp(r, 1), 0);
    return SurveyListAccept(r) ? 1 : 2;
  };
  ASSERT_TRUE(EditSurveyShotList(scope.doc, shot));
  EXPECT_EQ(Slurp(list), "; PAD\r\n" + dir.File("c.png") + "\r\n" + dir.File("b.png") + "\r\n");
  EXPECT_EQ(scope.doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT), 2);
  EXPECT_EQ(scope.doc.GetInt(A_SHOT, shot, SHOT_END), 1);
  // 1.5 is the 12 / 8 of the wider pictures, although the list now starts with the square c.png.
  EXPECT_DOUBLE_EQ(scope.doc.GetDouble(A_SHOT, shot, SHOT_REFASP), 1.5);
  Str top;
  ASSERT_TRUE(scope.doc.GetUndoText(top, 0));
  EXPECT_EQ(std::string(top.Text()), "Edit IFL");

  // Cancel after edits: the file's very bytes and the shot's count come back
  Spit(list, original);
  const int32_t again = SurveyShot();
  const int32_t end = scope.doc.GetInt(A_SHOT, again, SHOT_END);
  editor.script = [&](IFLReader& r) {
    // The names go from a, b, c to a, c and then to a, d, c, and the file is rewritten on the way,
    // so the comparison below holds just when Cancel puts the old bytes back.
    SurveyListDelete(r, 1);
    SurveyListAdd(r, 0, {dir.File("d.png")});
    return 2;
  };
  EXPECT_FALSE(EditSurveyShotList(scope.doc, again));
  EXPECT_EQ(Slurp(list), original);
  EXPECT_EQ(scope.doc.GetInt(A_SHOT, again, SHOT_FRAMECNT), 3);
  EXPECT_EQ(scope.doc.GetInt(A_SHOT, again, SHOT_END), end);
  EXPECT_EQ(scope.doc.holding, 0);
}

TEST_F(SurveyList, AFailedWriteOnOkIsReportedAndTheEditorStaysOpen) {
  const int32_t shot = SurveyShot();
  const std::string moved = dir.Path() + ".away";
  int runs = 0;
  editor.script = [&](IFLReader& r) {
    ++runs;
    SurveyListMoveDown(r, 0);
    // Renaming the folder makes the list's path unreachable, so the write in SurveyListAccept
    // fails. The name must be put back before the second try and before TempDir goes away.
    std::filesystem::rename(dir.Path(), moved);  // the list's folder is gone
    const bool first = SurveyListAccept(r);
    std::filesystem::rename(moved, dir.Path());
    EXPECT_FALSE(first);
    EXPECT_TRUE(SurveyListAccept(r));  // the user presses OK again
    return 1;
  };
  ASSERT_TRUE(EditIflList(scope.doc, shot, list.c_str()));
  EXPECT_EQ(runs, 1);
  ASSERT_EQ(ui.texts.size(), 1u) << ui.texts.front();
  EXPECT_EQ(ui.texts[0].rfind("Couldn't write the IFL file " + list, 0), 0u);
  EXPECT_EQ(ui.titles[0], "Zentrovue Image Sequence Editor");
  EXPECT_EQ(editor.log, ui.texts);
  EXPECT_EQ(Slurp(list),
            "; PAD\r\n" + dir.File("b.png") + "\r\n" + dir.File("a.png") + "\r\n" + dir.File("c.png") + "\r\n");
}

TEST_F(SurveyList, ANewEmptyListWithoutAShot) {
  const std::string fresh = dir.File("fresh.ifl");
  Spit(fresh, "");
  const int32_t undos = scope.doc.undolist.Count();
  editor.script = [&](IFLReader& r) {
    EXPECT_EQ(r.NameCount(), 0);
    EXPECT_EQ(SurveyListAdd(r, -1, {dir.File("b.png"), dir.File("a.png")}), 1);
    return SurveyListAccept(r) ? 1 : 2;
  };
  ASSERT_TRUE(EditIflList(scope.doc, -1, fresh.c_str()));
  EXPECT_EQ(Slurp(fresh), dir.File("b.png") + "\r\n" + dir.File("a.png") + "\r\n");
  EXPECT_EQ(scope.doc.undolist.Count(), undos);  // nothing in the scene
  // cancelled: empty again
  editor.script = [&](IFLReader& r) {
    SurveyListDelete(r, 0);
    return 2;
  };
  // Cancel gives back what the file held when this session opened it: the two names the first
  // session saved.
  EXPECT_FALSE(EditIflList(scope.doc, -1, fresh.c_str()));
  EXPECT_EQ(Slurp(fresh), dir.File("b.png") + "\r\n" + dir.File("a.png") + "\r\n");
}

TEST_F(SurveyList, RefusedLists) {
  const int32_t shot = SurveyShot();
  scope.Edit([&] { scope.doc.SetInt(0, A_SHOT, shot, SHOT_SURVEY); });
  // The script would answer OK, so a false result shows that the list was turned down, not that a
  // session was cancelled.
  editor.script = [](IFLReader&) { return 1; };
  EXPECT_FALSE(EditSurveyShotList(scope.doc, shot));
  EXPECT_EQ(ui.texts.back(), "Only survey-style shot image lists can be edited");
  EXPECT_FALSE(EditIflList(scope.doc, shot, dir.File("none.ifl").c_str()));
  EXPECT_EQ(ui.texts.back(), "Couldn't read the IFL file");
  EXPECT_EQ(scope.doc.holding, 0);
}

}  // namespace
