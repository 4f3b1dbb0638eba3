// Opening scenes: failures that keep the open scene, the save question, the
// version messages, and old scenes brought to today's layout by the ladder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scene/testkit.h"
#include "scene/docopen.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scene/newscene.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scene/objects.h"
#include "prefs/prefids.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scene/upgrade.h"

namespace {

// Runs OpenScene on files made here and checks what the document, the message boxes and the error
// log hold afterwards. A test saves a new scene, often cut back or altered through WriteOldScene,
// and opens it in a second document. On failure or cancel the open scene must be left as it was,
// with its history and changed mark; on success short rows must have grown to today's length, with
// the history empty and the changed mark off. Answers for the save question have to be queued
// before OpenScene is called.
class DocOpenTest : public DocTest {
 protected:
  // Saves a new scene after edit(doc) changed it without undo records.
  std::string WriteOldScene(const char* name, const std::function<void(SceneDoc&)>& edit) {
    SceneDoc src;
    MakeScene(src);
    Unrecorded(src, [&] {
      // A shot row as the program writes it: through the last lens parameter.
      const int32_t n = src.GetCount(A_SHOT, 0);
      if (n <= SHOT_ADVPARM_LAST) src.InsertItems(SHOT_ADVPARM_LAST + 1 - n, A_SHOT, 0, n);
      // Runs after the shot row has been extended. In the other order a row that edit cut to 20
      // entries would be filled out again before saving.
      edit(src);
    });
    const std::string path = File(name);
    EXPECT_EQ(WriteScene(src, path.c_str()), 1);
    return path;
  }
  static void Truncate(SceneDoc& d, int32_t count, int32_t a0, int32_t a1 = -1) {
    // With both indexes -1 this is the root node, so Truncate(d, 9, -1) cuts the list of tables to
    // nine.
    NodeHdr* n = d.GetNode(a0, a1);
    ASSERT_TRUE(n && n->Type() == DT_NOD);
    static_cast<NodeTab*>(n)->Truncate(count);
  }
  static int32_t Filled(const SceneDb& d, int32_t a0, int32_t a1 = -1) {
    const int32_t n = a1 < 0 ? d.GetCount(a0) : d.GetCount(a0, a1);
    int32_t k = 0;
    // A slot can exist without holding a value, so the tests check the item count and the number
    // of filled slots separately.
    for (int32_t i = 0; i < n; ++i) k += (a1 < 0 ? d.GetSafeType(a0, i) : d.GetSafeType(a0, a1, i)) != DT_NUL;
    return k;
  }
  // The text has to match in full. The pointer refers into ui.boxes and is of no use once the
  // boxes are cleared.
  const std::string* FindBox(const std::string& text) const {
    for (const auto& b : ui.boxes)
      if (b.text == text) return &b.text;
    return nullptr;
  }
};

TEST_F(DocOpenTest, UnreadableFileKeepsTheOpenSceneByteForByte) {
  WriteBytes(File("bad.zvj"), "this is not a scene file");
  const std::string good = WriteOldScene("good.zvj", [](SceneDoc&) {});
  std::string truncated = ReadBytes(good);
  truncated.resize(truncated.size() / 2);
  WriteBytes(File("half.zvj"), truncated);
  std::string cut = ReadBytes(good);
  // All the compressed data is still there and just the checksum and length are lost, so the
  // reader has to notice the missing end instead of accepting what it could unpack.
  cut.resize(cut.size() - 8);  // the gzip trailer
  WriteBytes(File("trailer.zvj"), cut);
  {
    SceneDb empty;
    ASSERT_EQ(WriteScene(empty, File("empty.zvj").c_str()), 1);
  }
  WriteOldScene("nine.zvj", [](SceneDoc& d) { Truncate(d, 9, -1); });
  WriteOldScene("notable.zvj", [](SceneDoc& d) {
    const int32_t five = 5;
    d.PutNode(new Datum(DT_INT, &five, 4), A_SCENE);
  });
  WriteOldScene("hold.zvj", [](SceneDoc& d) {
    // Thirty entries still include attribute 28, the one the expected reason names, which then
    // gets a list in place of its integer.
    Truncate(d, 30, A_SCENE);
    const int32_t zero = 0;
    d.MakeList(DT_INT, &zero, 4, A_SCENE, SCENE_HOLD_ALL);
  });
  WriteOldScene("green.zvj", [](SceneDoc& d) {
    Truncate(d, 40, A_SHOT, 0);
    d.MakeNode(A_SHOT, 0, SHOT_SCNLUMA);
  });
  WriteOldScene("filter.zvj", [](SceneDoc& d) {
    Truncate(d, 56, A_OBJECT, 0);
    d.MakeNode(A_OBJECT, 0, OBJ_FILTCTL);
  });

  const struct {
    const char* name;
    // A part the message must contain. For bad.zvj and missing.zvj it is just the prefix, so the
    // later check that the reason is not empty carries the weight there.
    const char* reason;
  } cases[] = {
      {"bad.zvj", "Error: "},
      {"half.zvj", "Error: the file ends inside"},
      {"trailer.zvj", "ends before the end of its compressed stream"},
      {"empty.zvj", "the file holds no scene: it has 0 tables where a scene has at least 10"},
      {"nine.zvj", "the file holds no scene: it has 9 tables where a scene has at least 10"},
      {"notable.zvj", "the file holds no scene: its scene table is an integer"},
      {"hold.zvj", "the hold-region settings hold a list in scene attribute 28 where an integer belongs"},
      {"green.zvj", "the green-screen settings of row 0 hold a table in attribute 39 where a number belongs"},
      {"missing.zvj", "Error: "},
      {"filter.zvj", "the scene is damaged and could not be brought up to date (failed check: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.logged.clear();
    SceneDoc doc;
    MakeScene(doc);
    doc.file_name.Assign(File("current.zvj").c_str());
    doc.BeginUndo();
    doc.SetInt(7, A_SCENE, SCENE_ONLYSEL);
    doc.AcceptUndo("Edit");
    doc.changed = 0;  // saved meanwhile: no question
    // Values that differ from 0, so a failed open that reset or reloaded the active rows would
    // show.
    doc.activeObject = 1;
    doc.activeShot = 2;
    const std::string before = Dump(doc);
    ui.boxes.clear();
    EXPECT_EQ(OpenScene(doc, File(c.name).c_str(), false), 0);
    EXPECT_EQ(Dump(doc), before);
    EXPECT_EQ(doc.undolist.Count(), 1);
    EXPECT_EQ(doc.changed, 0);
    EXPECT_EQ(doc.activeObject, 1);
    EXPECT_EQ(doc.activeShot, 2);
    EXPECT_EQ(std::string(doc.file_name.Text()), File("current.zvj"));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text.rfind("Could not open the scene file " + File(c.name) + "\rError: ", 0), 0u);
    EXPECT_NE(ui.boxes[0].text.find(c.reason), std::string::npos) << ui.boxes[0].text;
    // The kept scene still works: undo takes back the edit.
    doc.UndoStep();
    EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ONLYSEL), 0);
    // The failure and its reason go to the error log too.
    ASSERT_EQ(hooks.logged.size(), 1u);
    // The marker is 8 characters, one carriage return and the 7 of "Error: ", so the reason starts
    // right after it. The log line below joins the same reason with a colon.
    const std::string reason = ui.boxes[0].text.substr(ui.boxes[0].text.find("\rError: ") + 8);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(hooks.logged[0], "Could not open the scene file " + File(c.name) + ": " + reason);
  }
}

TEST_F(DocOpenTest, FailedOpenAfterEditsKeepsTheChangesMarked) {
  WriteBytes(File("bad.zvj"), "this is not a scene file");
  SceneDoc doc;
  MakeScene(doc);
  doc.BeginUndo();
  doc.SetInt(3, A_SCENE, SCENE_ONLYSEL);
  doc.AcceptUndo("Edit");
  ASSERT_EQ(doc.changed, 1);
  const std::string before = Dump(doc);
  ui.answers.push_back(UIA_NO);  // don't save: the file is to replace the scene
  EXPECT_EQ(OpenScene(doc, File("bad.zvj").c_str(), false), 0);
  // The answer No gave up the edits only for a scene that then never came, so they still count as
  // unsaved.
  EXPECT_EQ(doc.changed, 1);
  EXPECT_EQ(Dump(doc), before);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "Scene changed, save file?");
  // The save question comes again when the scene is closed.
  ui.boxes.clear();
  ui.answers.push_back(UIA_CANCEL);
  EXPECT_FALSE(doc.AskSave());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Scene changed, save file?");
  EXPECT_EQ(doc.changed, 1);
}

TEST_F(DocOpenTest, CancelledSaveQuestionChangesNothing) {
  const std::string path = WriteOldScene("x.zvj", [](SceneDoc&) {});
  SceneDoc doc;
  MakeScene(doc);
  doc.BeginUndo();
  doc.SetInt(1, A_SCENE, SCENE_ONLYSEL);
  doc.AcceptUndo("Edit");
  const std::string before = Dump(doc);
  ui.answers.push_back(UIA_CANCEL);
  EXPECT_EQ(OpenScene(doc, path.c_str(), false), 0);
  EXPECT_EQ(Dump(doc), before);
  EXPECT_EQ(doc.changed, 1);
  // Cancel ends the open before anything is reported: the question is the only box, without a
  // failure message.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Scene changed, save file?");
}

TEST_F(DocOpenTest, CurrentSceneOpensUnchangedWithoutMessages) {
  const std::string path = WriteOldScene("now.zvj", [](SceneDoc&) {});
  SceneDb direct;
  // Read straight from the file as the reference: if opening a current scene altered anything, the
  // two dumps would differ.
  ASSERT_EQ(ReadScene(direct, path.c_str()), 1);
  SceneDoc doc;
  MakeScene(doc);
  doc.BeginUndo();
  doc.SetInt(1, A_SCENE, SCENE_ONLYSEL);
  doc.AcceptUndo("Edit");
  ui.answers.push_back(UIA_NO);
  ASSERT_EQ(OpenScene(doc, path.c_str(), false), 1);
  EXPECT_EQ(ui.boxes.size(), 1u);  // only the save question
  EXPECT_TRUE(hooks.logged.empty());
  EXPECT_TRUE(Dump(doc) == Dump(direct));
  // The edit made above goes with the replaced scene: its undo record is dropped and the changed
  // mark is off.
  EXPECT_EQ(doc.undolist.Count(), 0);
  EXPECT_EQ(doc.changed, 0);
  EXPECT_EQ(std::string(doc.file_name.Text()), path);
  EXPECT_DOUBLE_EQ(opened_release, kCurrentFileVersion);
}

// The scene's own active object comes back with it; a damaged one reads as the first.
TEST_F(DocOpenTest, TheSavedActiveObjectAndItsShotAreActiveAfterOpen) {
  struct Case {
    int32_t stored, object;
  };
  for (const Case c : {Case{1, 1}, Case{0, 0}, Case{7, 0}, Case{-3, 0}}) {
    const std::string path = WriteOldScene("active.zvj", [&](SceneDoc& d) {
      NewCamera(d);
      // Two objects exist after NewCamera, so 1 is the last valid row; 7 and -3 lie outside and
      // must read as object 0.
      d.SetInt(c.stored, A_SCENE, SCENE_ACTOBJ);
    });
    SceneDoc doc;
    MakeScene(doc);
    ASSERT_EQ(OpenScene(doc, path.c_str(), false), 1) << c.stored;
    ASSERT_EQ(doc.GetCount(A_OBJECT), 2);
    EXPECT_EQ(doc.activeObject, c.object) << c.stored;
    EXPECT_EQ(doc.activeShot, doc.GetInt(A_OBJECT, c.object, OBJ_SHOT)) << c.stored;
  }
}

TEST_F(DocOpenTest, OldScenesComeOutWithTodaysLayout) {
  SceneDoc today;
  MakeScene(today);
  // A new scene sets the least that an upgraded one must reach. Slots and filled slots are both
  // taken, because a row could be long enough and still have gaps.
  const int32_t sceneAttrs = today.GetCount(A_SCENE);
  const int32_t shotAttrs = today.GetCount(A_SHOT, 0);
  const int32_t objAttrs = today.GetCount(A_OBJECT, 0);
  const int32_t shotFilled = Filled(today, A_SHOT, 0);
  const int32_t objFilled = Filled(today, A_OBJECT, 0);

  struct Case {
    const char* name;
    std::function<void(SceneDoc&)> age;
    int32_t fileNumber;  // version number reported as the file's
  } cases[] = {
      {"no version, short rows",
       [](SceneDoc& d) {
         // Thirteen entries leave no version number in the scene row, and the file is then
         // reported as 400.
         Truncate(d, 13, A_SCENE);
         Truncate(d, 20, A_SHOT, 0);
         Truncate(d, 30, A_OBJECT, 0);
       },
       400},
      {"2016.05, rows of that time",
       [](SceneDoc& d) {
         // 2016.05 is reported as 1605: the years since 2000 followed by the two decimals.
         d.SetDouble(2016.05, A_SCENE, SCENE_VERSION);
         Truncate(d, 100, A_SCENE);
         Truncate(d, 118, A_SHOT, 0);
         Truncate(d, 137, A_OBJECT, 0);
       },
       1605},
      {"2023.01 with a missing tail",
       [](SceneDoc& d) {
         d.SetDouble(2023.01, A_SCENE, SCENE_VERSION);
         Truncate(d, 108, A_SCENE);
         Truncate(d, 140, A_SHOT, 0);
       },
       2301},
      {"tables missing", [](SceneDoc& d) { Truncate(d, 10, -1); }, 2310},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case keeps ten tables, the fewest that an open accepts, and its version is still
    // the current one, so its message names 2310 on both sides.
    const std::string path = WriteOldScene("old.zvj", c.age);
    SceneDoc doc;
    ui.boxes.clear();
    ASSERT_EQ(OpenScene(doc, path.c_str(), false), 1);
    EXPECT_EQ(doc.GetCount(), A_NUM_TABLES);
    EXPECT_GE(doc.GetCount(A_SCENE), sceneAttrs);
    EXPECT_EQ(Filled(doc, A_SCENE), Filled(today, A_SCENE));
    EXPECT_DOUBLE_EQ(doc.GetDouble(A_SCENE, SCENE_VERSION), kCurrentFileVersion);
    // Shot and object rows may be longer than a new scene's but not shorter, while the scene row
    // must have exactly as many filled slots.
    EXPECT_GE(doc.GetCount(A_SHOT, 0), shotAttrs);
    EXPECT_GE(Filled(doc, A_SHOT, 0), shotFilled);
    EXPECT_GE(doc.GetCount(A_OBJECT, 0), objAttrs);
    EXPECT_GE(Filled(doc, A_OBJECT, 0), objFilled);
    EXPECT_EQ(doc.undolist.Count(), 0);
    Str text;
    text.Format("File version updated from Zentrovue %d to current (2310), please re-save. (See the Save/Export "
                "section of the preferences to disable this popup.)",
                c.fileNumber);
    EXPECT_NE(FindBox(text.Text()), nullptr);
    EXPECT_EQ(VersionNumber(opened_release), c.fileNumber);
  }
}

// A shot row of the releases before the padding: the pads come as numbers 0.
TEST_F(DocOpenTest, OldShotRowGetsItsPadsAsNumbers) {
  // Cutting to SHOT_PREPADL entries leaves SHOT_PREPADL - 1 as the last index, so the first pad is
  // the first slot to be added.
  const std::string path = WriteOldScene("pads.zvj", [](SceneDoc& d) { Truncate(d, SHOT_PREPADL, A_SHOT, 0); });
  SceneDoc doc;
  ASSERT_EQ(OpenScene(doc, path.c_str(), false), 1);
  for (int32_t a = SHOT_PREPADL; a <= SHOT_PREPADB; ++a) {
    EXPECT_EQ(doc.GetSafeType(A_SHOT, 0, a), DT_DBL) << a;
    EXPECT_EQ(doc.GetDouble(A_SHOT, 0, a), 0.0) << a;
  }
}

TEST_F(DocOpenTest, OldRowsOfOtherTablesGetEveryAttribute) {
  const std::string path = WriteOldScene("rows.zvj", [](SceneDoc& d) {
    for (int32_t t : {A_TRACKER, A_MESH, A_LITE, A_EXTRA, A_SPLINE, A_FLEX, A_CURVE, A_NOTE, A_PHASE}) d.MakeNode(t, 0);
    for (int32_t a = 0; a < 36; ++a)  // a row of the release that had 36 attributes
      if ((a < 5 || a > 8) && a != 29) d.SetInt(0, A_TRACKER, 0, a);
    d.SetDouble(0.05, A_TRACKER, 0, 5);  // size held as a plain double
    d.SetDouble(1.0, A_TRACKER, 0, 6);
    d.SetDouble(0.1, A_TRACKER, 0, 7);
    d.SetDouble(0.2, A_TRACKER, 0, 8);
    d.SetDouble(-2.0, A_TRACKER, 0, 29);  // a zero-weighted tracker
    for (int32_t a = 0; a < 13; ++a) d.SetInt(0, A_MESH, 0, a);
    for (int32_t a = 0; a < 6; ++a) d.SetInt(0, A_LITE, 0, a);
    for (int32_t a = 0; a < 2; ++a) d.SetInt(0, A_EXTRA, 0, a);
    for (int32_t a = 0; a < 4; ++a) d.SetInt(0, A_SPLINE, 0, a);
    for (int32_t a = 0; a < 13; ++a) d.SetInt(0, A_FLEX, 0, a);
    for (int32_t a = 0; a < 5; ++a) d.SetInt(0, A_CURVE, 0, a);
    d.SetInt(0, A_NOTE, 0, 0);
    d.SetInt(0, A_PHASE, 0, 0);
  });
  SceneDoc doc;
  ASSERT_EQ(OpenScene(doc, path.c_str(), false), 1);
  const struct {
    int32_t table, attrs;
  } want[] = {{A_TRACKER, 85}, {A_MESH, 78}, {A_LITE, 17}, {A_EXTRA, EXTRA_NUM_ATTRS}, {A_SPLINE, 13},
              {A_FLEX, 20},    {A_CURVE, 17}, {A_NOTE, 54}};
  for (const auto& w : want) {
    SCOPED_TRACE(w.table);
    EXPECT_EQ(doc.GetCount(w.table, 0), w.attrs);
    // Mesh attribute 41 is never stored.
    EXPECT_EQ(Filled(doc, w.table, 0), w.attrs - (w.table == A_CURVE ? 7 : 0) - (w.table == A_NOTE ? 52 : 0) -
                                           (w.table == A_MESH ? 1 : 0));
  }
  // The row started with attribute 0 alone, so reaching 255 shows that it was extended to at least
  // 256 slots.
  EXPECT_EQ(doc.GetSafeType(A_PHASE, 0, 255), DT_NOD);
  EXPECT_EQ(doc.GetSafeType(A_PHASE, 0, 77), DT_NOD);
  // Converted values: the size became a key list, the weight kept its size
  // and gave the zero-weight flag.
  EXPECT_EQ(doc.GetSafeType(A_TRACKER, 0, 5), DT_LIS);
  // Attribute 36 did not exist in the old row, whose last index was 35. It is derived from the
  // -2.0 in attribute 29, which itself turns into a list.
  EXPECT_EQ(doc.GetInt(A_TRACKER, 0, 36), 1);
  EXPECT_EQ(doc.GetSafeType(A_TRACKER, 0, 29), DT_LIS);
}

TEST_F(DocOpenTest, ShotValuesOfOldFormsAreConverted) {
  const std::string path = WriteOldScene("shot.zvj", [](SceneDoc& d) {
    d.SetDouble(2019.02, A_SCENE, SCENE_VERSION);
    const int32_t rate = 24;
    d.PutNode(new Datum(DT_INT, &rate, 4), A_SHOT, 0, SHOT_RATE);
    GenKey k{{0.25, 0, 0}, 0, 0};
    d.SetValue(DT_GENKEY, &k, 32, A_SHOT, 0, SHOT_PREECCENTRIC, 0);
    k.val[0] = 1.0;
    k.frame = 5;
    d.SetValue(DT_GENKEY, &k, 32, A_SHOT, 0, SHOT_PREECCENTRIC, 1);
  });
  SceneDoc doc;
  ASSERT_EQ(OpenScene(doc, path.c_str(), false), 1);
  EXPECT_EQ(doc.GetType(A_SHOT, 0, SHOT_RATE), DT_DBL);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, 0, SHOT_RATE), 24.0);
  GenKey k;
  doc.GetValue(DT_GENKEY, &k, 32, A_SHOT, 0, SHOT_PREECCENTRIC, 0);
  // 0.25 has to become 0.5 while the 1.0 in the next key stays 1.0, so neither leaving the values
  // alone nor doubling them would pass.
  EXPECT_DOUBLE_EQ(k.val[0], 0.5);
  doc.GetValue(DT_GENKEY, &k, 32, A_SHOT, 0, SHOT_PREECCENTRIC, 1);
  EXPECT_DOUBLE_EQ(k.val[0], 1.0);
}

TEST_F(DocOpenTest, LaterVersionWarnsAndUpdateTextCanGoToTheLog) {
  SetPrefInt(PREF_notifyUpd, 0);
  const std::string later = WriteOldScene("later.zvj", [](SceneDoc& d) { d.SetDouble(2024.5, A_SCENE, SCENE_VERSION); });
  SceneDoc doc;
  // A file from a later release still opens, with a warning that appears as a box even while
  // PREF_notifyUpd is 0. 2024.5 is shown as 2450.
  ASSERT_EQ(OpenScene(doc, later.c_str(), false), 1);
  EXPECT_NE(FindBox("File is from a later version(2450) than your Zentrovue 2310,  success questionable."), nullptr);

  const std::string old = WriteOldScene("old.zvj", [](SceneDoc& d) { Truncate(d, 107, A_SCENE); });
  ui.boxes.clear();
  ASSERT_EQ(OpenScene(doc, old.c_str(), false), 1);
  EXPECT_TRUE(ui.boxes.empty());
  // The log has not been cleared since the first open, so a count of 1 also shows that the
  // later-version warning was not logged.
  ASSERT_EQ(hooks.logged.size(), 1u);
  EXPECT_EQ(hooks.logged[0], "File version updated from Zentrovue 2310 to current (2310), please re-save.");
}

}  // namespace
