/*
 * Drives the separate-alpha command through scripted dialogs and checks the prompts, the stored
 * attributes, the undo steps and the shot's cache record. The fixture installs both hook objects
 * before it adds the shot; a test then sets the file to pick or the answer to give, calls
 * SetSeparateAlpha and reads back what the hooks recorded. Cache records are compared by address,
 * so a different pointer means that the shot was reloaded.
 */
#include "shots/sepalphacmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "imageio/rdrpool.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "shots/testkit.h"

namespace {

// A file dialog and message boxes that answer from a script.
class ScriptedDocHooks : public DocHooks {
 public:
  // An empty pick plays a cancelled dialog. The prompts are recorded before that check, so they
  // are kept for cancelled calls too.
  bool AskFileName(SceneDoc&, bool save, Str& path, const char* filter, const char* title, const char*) override {
    EXPECT_FALSE(save);
    titles.emplace_back(title);
    filters.emplace_back(filter);
    started.emplace_back(path.Text());
    if (pick.empty()) return false;
    path.Assign(pick.c_str());
    return true;
  }
  void FlushMeshCaches(SceneDoc&) override { ++meshFlushes; }
  std::string pick;
  std::vector<std::string> titles, filters, started;
  int meshFlushes = 0;
};

class ScriptedUi : public UiHooks {
 public:
  int32_t MessageBox(const char*, const char* text, int32_t type) override {
    texts.emplace_back(text);
    types.push_back(type);
    return answer;
  }
  int32_t answer = UIA_YES;
  std::vector<std::string> texts;
  std::vector<int32_t> types;
};

class SepAlphaCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    prevDoc = SetDocHooks(&docHooks);
    prevUi = SetUiHooks(&ui);
    shot = scope.AddShot("empty_shot_64_32_2_10_24");
  }
  // Runs before the fixture's members are destroyed, so the earlier hooks are back in place while
  // docHooks and ui still exist. The spline test is global too and would otherwise leak into the
  // next test.
  void TearDown() override {
    SetFullFrameSplineTest(nullptr);
    SetUiHooks(prevUi);
    SetDocHooks(prevDoc);
    FlushReaderPool();
  }
  std::string AlphaName() {
    Str s;
    scope.doc.GetString(s, A_SHOT, shot, SHOT_ALPHANAME);
    return s.Text();
  }
  ShotCache* Record() { return scope.Table().At(shot).get(); }

  ShotDocScope scope;
  ScriptedDocHooks docHooks;
  ScriptedUi ui;
  DocHooks* prevDoc = nullptr;
  UiHooks* prevUi = nullptr;
  int32_t shot = 0;
};

TEST_F(SepAlphaCommand, AlphaUndoneAndRedoneReloadsTheShot) {
  docHooks.pick = "/footage/plate_alpha.0001.png";
  // Holding the old record keeps its memory in use, so the new record cannot land at the same
  // address and defeat the pointer comparison.
  ShotCacheRef before = scope.Table().At(shot);
  ASSERT_TRUE(SetSeparateAlpha(scope.doc, shot));
  EXPECT_EQ(docHooks.titles, std::vector<std::string>{"Select Alpha Image Sequence"});
  // A search from the end limited to position 0 can match at the start and nowhere else, which
  // makes this a prefix test.
  EXPECT_EQ(docHooks.filters[0].rfind("Image Files|*.ari;*.bmp;", 0), 0u);
  EXPECT_NE(docHooks.filters[0].find("|Just Open It|*.*|"), std::string::npos);
  EXPECT_TRUE(ui.texts.empty());  // no full-frame spline: no question
  EXPECT_EQ(AlphaName(), "/footage/plate_alpha.0001.png");
  EXPECT_EQ(scope.doc.GetInt(A_SHOT, shot, SHOT_KEEPALPHA), 1);
  Str step;
  // Index 0 is the newest undo step.
  ASSERT_TRUE(scope.doc.GetUndoText(step, 0));
  EXPECT_STREQ(step.Text(), "Set separate alpha sequence");
  ShotCacheRef set = scope.Table().At(shot);
  EXPECT_NE(set.get(), before.get());
  EXPECT_STREQ(set->files.alphaName.Text(), "/footage/plate_alpha.0001.png");
  EXPECT_EQ(docHooks.meshFlushes, 1);

  // One undo takes back the name and the keep flag together, and the record is replaced again so
  // that its file names follow the document.
  scope.doc.UndoStep();
  EXPECT_EQ(AlphaName(), "");
  EXPECT_EQ(scope.doc.GetInt(A_SHOT, shot, SHOT_KEEPALPHA), 0);
  ShotCacheRef undone = scope.Table().At(shot);
  EXPECT_NE(undone.get(), set.get());
  EXPECT_STREQ(undone->files.alphaName.Text(), "");

  scope.doc.RedoStep();
  EXPECT_EQ(AlphaName(), "/footage/plate_alpha.0001.png");
  ShotCacheRef redone = scope.Table().At(shot);
  EXPECT_NE(redone.get(), undone.get());
  EXPECT_STREQ(redone->files.alphaName.Text(), "/footage/plate_alpha.0001.png");
}

TEST_F(SepAlphaCommand, CancelledDialogOffersRemoval) {
  struct Case {
    bool hasAlpha;
    int32_t answer;
    bool changed;
    int questions;
  };
  // Without an alpha a cancelled dialog ends silently. With one, a single question follows: No
  // keeps the sequence and Yes clears it.
  const Case cases[] = {{false, UIA_YES, false, 0}, {true, UIA_NO, false, 1}, {true, UIA_YES, true, 1}};
  for (const Case& c : cases) {
    scope.Edit([&] {
      scope.doc.SetString(c.hasAlpha ? "/footage/a.0001.png" : "", A_SHOT, shot, SHOT_ALPHANAME);
      scope.doc.SetInt(c.hasAlpha ? 1 : 0, A_SHOT, shot, SHOT_KEEPALPHA);
    });
    // The recorder adds to its lists across calls, so it is emptied for each case to make the
    // count below belong to one call.
    ui.texts.clear();
    ui.answer = c.answer;
    docHooks.pick.clear();
    EXPECT_EQ(SetSeparateAlpha(scope.doc, shot), c.changed);
    ASSERT_EQ(static_cast<int>(ui.texts.size()), c.questions);
    if (c.questions) EXPECT_EQ(ui.texts[0], "Remove the existing separate alpha sequence?");
    // The condition covers the whole "or": the name is empty when it was cleared or never set, and
    // survives just in the case answered with No.
    EXPECT_EQ(AlphaName(), c.changed || !c.hasAlpha ? "" : "/footage/a.0001.png");
    if (c.changed) {
      Str step;
      ASSERT_TRUE(scope.doc.GetUndoText(step, 0));
      EXPECT_STREQ(step.Text(), "Clear separate alpha sequence");
      EXPECT_EQ(scope.doc.GetInt(A_SHOT, shot, SHOT_KEEPALPHA), 0);
    }
  }
}

TEST_F(SepAlphaCommand, FullFrameSplineOffersBinaryMatteSetup) {
  // Makes the command treat the spline as full-frame whatever its shape, so the scene below needs
  // no control points.
  SetFullFrameSplineTest([](SceneDoc&, int32_t) { return true; });
  // Object 0 is its own parent, which makes it a camera, and it belongs to the shot. Spline 0 sits
  // in the shot's first spline slot.
  scope.Edit([&] {
    SceneDoc& d = scope.doc;
    d.MakeNode(A_OBJECT, 0);
    d.SetInt(shot, A_OBJECT, 0, OBJ_SHOT);
    d.SetInt(0, A_OBJECT, 0, OBJ_PARENT);
    d.SetDouble(0.5, A_OBJECT, 0, OBJ_ALFVAL);
    d.MakeNode(A_SPLINE, 0);
    d.SetInt(0, A_SPLINE, 0, SPLINE_IGNORE);
    const int32_t first = 0;
    d.SetValue(DT_INT, &first, 4, A_SHOT, shot, SHOT_SPLINES, 0);
  });
  struct Case {
    int32_t answer;
    bool changed;
    int32_t alfLev, ignore;
    double alfVal;
  };
  // Cancel drops the whole command, even though a file was picked. No sets the alpha sequence
  // alone. Yes also moves the alpha level from 0 to 2, ignores the spline and raises the object's
  // value from 0.5 to 1.0.
  const Case cases[] = {{UIA_CANCEL, false, 0, 0, 0.5}, {UIA_NO, true, 0, 0, 0.5}, {UIA_YES, true, 2, 1, 1.0}};
  for (const Case& c : cases) {
    docHooks.pick = "/footage/m.0001.png";
    ui.answer = c.answer;
    ui.types.clear();
    EXPECT_EQ(SetSeparateAlpha(scope.doc, shot), c.changed) << c.answer;
    ASSERT_EQ(ui.types.size(), 1u);
    EXPECT_EQ(ui.types[0], UIB_YESNOCANCEL);
    EXPECT_EQ(scope.doc.GetInt(A_SHOT, shot, SHOT_ALFLEV), c.alfLev) << c.answer;
    EXPECT_EQ(scope.doc.GetInt(A_SPLINE, 0, SPLINE_IGNORE), c.ignore) << c.answer;
    EXPECT_EQ(scope.doc.GetDouble(A_OBJECT, 0, OBJ_ALFVAL), c.alfVal) << c.answer;
    // Restores the starting values that the next case relies on. After Cancel there is no step of
    // the command to undo, and an undo would take back the scene setup instead.
    if (c.changed) scope.doc.UndoStep();
  }
}

}  // namespace
