#include "commands/menucmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "commands/keymap.h"
#include "commands/menustate.h"
#include "commands/recent.h"

namespace {

class CountingMenuHooks : public MenuHooks {
 public:
  int32_t redraws = 0, fits = 0, width = 0;
  std::vector<int32_t> sent;
  CountingMenuHooks() { prev_ = SetMenuHooks(this); }
  ~CountingMenuHooks() override { SetMenuHooks(prev_); }
  void RedrawAll(SceneDoc&) override { ++redraws; }
  void FitTimeBar(SceneDoc&) override { ++fits; }
  int32_t TimeBarWidth(SceneDoc&) override { return width; }
  void SendCommand(SceneDoc& doc, int32_t id) override {
    sent.push_back(id);
    MenuHooks::SendCommand(doc, id);
  }

 private:
  MenuHooks* prev_;
};

class MenuTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    SetShotRange(0, 0, 99, 100);
    RefreshActiveObject(doc);
    RegisterDocumentMenuCommands();
  }
  void TearDown() override {
    ClearMenuCommands();
    DocTest::TearDown();
  }
  void SetShotRange(int32_t shot, int32_t start, int32_t end, int32_t count) {
    ++doc.suppress;
    doc.SetInt(count, A_SHOT, shot, SHOT_QLEN);
    doc.SetInt(start, A_SHOT, shot, SHOT_START);
    doc.SetInt(end, A_SHOT, shot, SHOT_END);
    --doc.suppress;
  }
  void Run(int32_t id, int32_t flag = 0) { DoMenuCommand(doc, id, flag); }
  bool Checked(int32_t id) {
    bool c = false;
    EXPECT_TRUE(MenuItemCheck(doc, id, c)) << id;
    return c;
  }
  std::string UndoName() {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }
  // A tab and the key bound to the command in the main context, if any.
  static std::string KeyTail(int32_t command) {
    Str key;
    return CommandKeyText(command, -1, key) ? std::string("\t") + key.Text() : std::string();
  }
  void MakeActive(int32_t o) {
    doc.BeginUndo();
    SetActiveObject(doc, o);
    doc.AcceptUndo("setup");
  }
  // A second camera whose shot is the right eye of a pair with shot 0.
  int32_t MakeStereoPair() {
    doc.BeginUndo();
    const int32_t cam = NewCamera(doc);
    doc.AcceptUndo("setup");
    ++doc.suppress;
    doc.SetInt(1, A_SHOT, 0, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, GetObjShot(doc, cam), SHOT_STEREO);
    --doc.suppress;
    SetShotRange(GetObjShot(doc, cam), 0, 99, 100);
    doc.ClearUndo();
    return cam;
  }

  SceneDoc doc;
  CountingMenuHooks menu;
};

// ---------------------------------------------------------------- the frame

TEST_F(MenuTest, IdsWithoutACommandChangeNothing) {
  const uint32_t flags = doc.view_flags;
  const double rate = doc.pbrate;
  const int32_t mask = doc.safe_mask;
  for (int32_t id : {40011, 40530, 40531, 40532, 40533, 40534, 40535, 40643, 51300, 51399, 55000, 55999, 39999,
                     60000}) {
    Run(id);
    EXPECT_EQ(doc.view_flags, flags) << id;
    EXPECT_EQ(doc.pbrate, rate) << id;
    EXPECT_EQ(doc.safe_mask, mask) << id;
    EXPECT_EQ(doc.changed, 0) << id;
    EXPECT_EQ(menu.redraws, 0) << id;
  }
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(MenuTest, CommandsArrivingDuringAnOpenGroupWaitForItToClose) {
  doc.pbrate = 1.0;
  doc.BeginUndo();
  Run(40021);  // Half Speed, sent by a key while a box of another command is up
  EXPECT_EQ(doc.pbrate, 1.0);
  EXPECT_EQ(HeldMenuCommandCount(), 1u);
  EXPECT_EQ(RunHeldMenuCommands(doc), 0);  // the group is still open
  doc.AcceptUndo("outer");
  EXPECT_EQ(RunHeldMenuCommands(doc), 1);
  EXPECT_EQ(doc.pbrate, 0.5);
  EXPECT_EQ(HeldMenuCommandCount(), 0u);
}

TEST_F(MenuTest, CommandsSentFromACommandRunAfterIt) {
  // Save Next Version of a never-saved scene becomes Save As.
  hooks.files.push_back(File("first.zvj"));
  Run(40539);
  ASSERT_EQ(menu.sent, std::vector<int32_t>{IDM_FILE_SAVE_AS});
  EXPECT_EQ(std::string(doc.file_name.Text()), File("first.zvj"));
  ASSERT_EQ(hooks.asked.size(), 1u);
  EXPECT_TRUE(hooks.asked[0].save);
}

// ---------------------------------------------------------------- View menu

TEST_F(MenuTest, TrackerNameBitsStayApart) {
  struct Step {
    int32_t id;
    uint32_t after;  // name bits after the command
  };
  doc.taffy_flags = 0x2 | 0x4 | 0x8;
  const Step steps[] = {
      {40435, 0x1 | 0x8},  // All on clears Supervised and Selected
      {40442, 0x4 | 0x8},  // Selected on clears All
      {40434, 0x6 | 0x8},  // Supervised on keeps Selected
      {40435, 0x1 | 0x8},
      {40435, 0x8},        // All off touches nothing else
      {40439, 0x0},        // a bit outside the rule flips alone
  };
  for (const Step& s : steps) {
    Run(s.id);
    EXPECT_EQ(doc.taffy_flags, s.after) << s.id;
  }
}

TEST_F(MenuTest, PlaybackRates) {
  struct Case {
    double before;
    int32_t id;
    double after;
  };
  const Case cases[] = {
      {-1.0, 40021, -0.5}, {1.0, 40021, 0.5},    {-0.25, 40023, -2.0}, {2.0, 40024, 0.001},
      {0.5, 40020, 0.25},  {-0.5, 40022, -1.0},  {0.5, 40025, -0.5},   {-2.0, 40025, 2.0},
  };
  for (const Case& c : cases) {
    doc.pbrate = c.before;
    Run(c.id);
    EXPECT_EQ(doc.pbrate, c.after) << c.id << " from " << c.before;
  }
  doc.pbrate = 0.30;
  for (int32_t id : {40024, 40020, 40021, 40022, 40023}) EXPECT_FALSE(Checked(id)) << id;
  doc.pbrate = -0.5;
  EXPECT_TRUE(Checked(40021));
  EXPECT_TRUE(Checked(40025));
  for (int32_t id : {40024, 40020, 40022, 40023}) EXPECT_FALSE(Checked(id)) << id;
}

TEST_F(MenuTest, BurnInPlaces) {
  Run(40713);
  EXPECT_EQ(doc.burnin_when, 15u);
  Run(40718);
  EXPECT_EQ(doc.burnin_when, 11u);
  EXPECT_FALSE(Checked(40718));
  EXPECT_TRUE(Checked(40711) && Checked(40712) && Checked(40719));
  Run(40710);
  EXPECT_EQ(doc.burnin_when, 0u);
}

TEST_F(MenuTest, ChecksFollowTheChoiceCommands) {
  // Each group: choosing an item checks it and only it.
  const std::vector<std::vector<int32_t>> groups = {
      {40059, 40143, 40249, 40432},        // sort
      {40565, 40566, 40567, 40568},        // paths
      {40714, 40717, 40715, 40716},        // burn-in mode
      {40586, 40587},                      // time-bar background
      {40349, 40350},                      // lasso shape
      {40351, 40352},                      // lasso target
      {40418, 40419, 40420},               // key generation
      {40309, 40037, 40148, 40310},        // prediction
      {40311, 40312, 40313, 40315, 40391, 40317, 40314, 40316, 40392},  // resampling
  };
  for (const auto& g : groups)
    for (int32_t chosen : g) {
      Run(chosen);
      for (int32_t id : g) EXPECT_EQ(Checked(id), id == chosen) << "after " << chosen << ", item " << id;
    }
}

TEST_F(MenuTest, SwitchesFlipAndShowTheirCheck) {
  for (int32_t id : {40040, 40056, 40080, 40087, 40132, 40542, 40614, 40678, 40427, 40548, 40599, 40601, 40082,
                     40083, 40361, 40421, 40450, 40517, 40218}) {
    const bool before = Checked(id);
    Run(id);
    EXPECT_NE(Checked(id), before) << id;
    Run(id);
    EXPECT_EQ(Checked(id), before) << id;
  }
}

TEST_F(MenuTest, ShowImageWhilePlayingOnlyRedraws) {
  doc.SetViewFlag(0x200, true);
  doc.play_state = 1;
  Run(40081);
  EXPECT_TRUE(doc.TestViewFlag(0x200));
  EXPECT_EQ(menu.redraws, 1);
  doc.play_state = 0;
  Run(40081);
  EXPECT_FALSE(doc.TestViewFlag(0x200));
}

TEST_F(MenuTest, SettingsWrittenToThePreferences) {
  Run(40420);
  EXPECT_EQ(PrefInt(PREF_autogen), 2);
  Run(40427);
  EXPECT_EQ(PrefInt(PREF_groupColor), doc.group_by_color);
  Run(40450);
  EXPECT_EQ(PrefInt(PREF_srchSolved), doc.search_from_solved);
  // Read one frame at a time follows the stored preference, not the switch.
  SetPrefInt(PREF_read1f, 1);
  ReadOneFrame = 1;
  Run(40338);
  EXPECT_EQ(ReadOneFrame.load(), 0);
  EXPECT_EQ(PrefInt(PREF_read1f), 0);
  ReadOneFrame = 0;
  SetPrefInt(PREF_read1f, 0);
  ReadOneFrame = 0;
  Run(40338);
  EXPECT_EQ(ReadOneFrame.load(), 1);
  ReadOneFrame = 0;
  EXPECT_EQ(doc.changed, 0);  // preferences are no scene change
}

TEST_F(MenuTest, SafeAreasShareABitEvery32) {
  for (int32_t id : {51100, 51132}) {
    const int32_t before = doc.safe_mask;
    Run(id);
    EXPECT_EQ(doc.safe_mask, before ^ 1) << id;
    EXPECT_EQ(Checked(51100), Checked(51132)) << id;
  }
  Run(51131);
  EXPECT_EQ(static_cast<uint32_t>(doc.safe_mask), 0x80000000u);
  EXPECT_TRUE(Checked(51131) && Checked(51163));
}

// ---------------------------------------------------------------- Track menu

TEST_F(MenuTest, ResamplingMakesAnUndoStepEvenWhenUnchanged) {
  Run(40313);
  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_HIREZ), 4);
  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_SUPVFILT), 1);
  Run(40313);
  Str a, b;
  EXPECT_TRUE(doc.GetUndoText(a, 0));
  EXPECT_TRUE(doc.GetUndoText(b, 1));
  EXPECT_STREQ(a.Text(), "Set rez and filter type");
  EXPECT_STREQ(b.Text(), "Set rez and filter type");
}

TEST_F(MenuTest, PanToFollowModes) {
  const struct {
    int32_t id, after;
  } steps[] = {{40344, 2}, {40144, 1}, {40144, 0}, {40144, 1}, {40344, 2}, {40344, 0}};
  for (const auto& s : steps) {
    Run(s.id);
    EXPECT_EQ(doc.panToFollow, s.after) << s.id;
  }
}

TEST_F(MenuTest, ZwtCalculationOffChangesNothingElse) {
  doc.enable_zwt_calc = 1;
  Run(40164);
  EXPECT_EQ(doc.enable_zwt_calc, 0);
  EXPECT_EQ(menu.redraws, 0);
  EXPECT_EQ(doc.undolist.Count(), 0);
  Run(40164);
  EXPECT_EQ(doc.enable_zwt_calc, 1);
  EXPECT_EQ(menu.redraws, 1);  // turned on: recalculated and redrawn
}

// ---------------------------------------------------------------- time bar

TEST_F(MenuTest, TimeBarRanges) {
  MenuDocState& st = MenuStateOf(doc);
  st.tbarScale = 2.0;  // two pixels a frame
  st.tbarOffset = 0;
  struct Case {
    const char* what;
    int32_t id, clickFrame, start, end, pf, pl, cur;  // before
    int32_t wantStart, wantEnd, wantPf, wantPl, wantCur;
  };
  const Case cases[] = {
      {"shot start at a click beyond the end", 40619, 150, 0, 99, 0, 99, 5, 99, 99, 99, 99, 99},
      {"shot start at click", 40619, 20, 0, 99, 10, 80, 5, 20, 99, 20, 80, 20},
      {"shot end at click", 40621, 50, 0, 99, 10, 80, 70, 0, 50, 10, 50, 50},
      {"shot end beyond the frame count", 40621, 500, 0, 80, 0, 80, 5, 0, 99, 0, 80, 5},
      {"playback start beyond the play end", 40636, 60, 0, 99, 10, 40, 20, 0, 99, 60, 60, 20},
      {"playback end before the play start", 40638, 5, 0, 99, 10, 40, 20, 0, 99, 5, 5, 20},
      {"playback start at current", 40637, 0, 0, 99, 10, 40, 50, 0, 99, 50, 50, 50},
      {"reset playback to the shot", 40626, 0, 10, 90, 20, 30, 25, 10, 90, 10, 90, 25},
      {"shot range to playback", 40623, 0, 0, 99, 10, 40, 20, 10, 40, 10, 40, 20},
      {"shot to full length", 40642, 0, 10, 40, 10, 40, 20, 0, 99, 10, 40, 20},
      {"go to playback end", 40641, 0, 0, 99, 10, 40, 20, 0, 99, 10, 40, 40},
      {"current frame to click", 40618, 33, 0, 99, 0, 99, 20, 0, 99, 0, 99, 33},
  };
  for (const Case& c : cases) {
    SetShotRange(0, c.start, c.end, 100);
    doc.playFirst = c.pf;
    doc.playLast = c.pl;
    doc.currentFrame = c.cur;
    st.tbarClickX = c.clickFrame * 2 + 1;
    Run(c.id);
    EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_START), c.wantStart) << c.what;
    EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_END), c.wantEnd) << c.what;
    EXPECT_EQ(doc.playFirst, c.wantPf) << c.what;
    EXPECT_EQ(doc.playLast, c.wantPl) << c.what;
    EXPECT_EQ(doc.currentFrame, c.wantCur) << c.what;
  }
}

TEST_F(MenuTest, TimeBarShotChangesAreNamedUndoSteps) {
  MenuStateOf(doc).tbarClickX = 20;
  Run(40619);
  EXPECT_EQ(UndoName(), "Set shot start to click");
  Run(40642);
  EXPECT_EQ(UndoName(), "Set shot to full length");
  doc.currentFrame = 30;
  Run(40646);
  EXPECT_EQ(UndoName(), "Set solver Begin frame at current");
  EXPECT_EQ(GetObjStartF(doc, 0), 30);
  doc.UndoStep();
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_START), 0);
}

TEST_F(MenuTest, SavedAndPreviousPlayRanges) {
  doc.playFirst = 10;
  doc.playLast = 20;
  Run(40628);  // save as #1
  doc.playFirst = 30;
  doc.playLast = 60;
  doc.currentFrame = 50;
  doc.pbrate = -1;
  Run(40629);  // restore #1: the previous range is what was shown
  EXPECT_EQ(doc.playFirst, 10);
  EXPECT_EQ(doc.playLast, 20);
  EXPECT_EQ(doc.currentFrame, 20);  // playing backwards: to the play end
  for (int32_t i = 0; i < 2; ++i) {
    Run(40627);  // restore previous, twice the same
    EXPECT_EQ(doc.playFirst, 30);
    EXPECT_EQ(doc.playLast, 60);
  }
}

TEST_F(MenuTest, ZoomToPlaybackFitsTheBar) {
  menu.width = 200;
  doc.playFirst = 10;
  doc.playLast = 29;
  doc.currentFrame = 5;
  Run(40624);
  EXPECT_DOUBLE_EQ(MenuStateOf(doc).tbarScale, 10.0);
  EXPECT_EQ(MenuStateOf(doc).tbarOffset, -100);
  EXPECT_EQ(doc.currentFrame, 10);
  // Playback to the visible frames: 200 px at 10 px a frame from frame 10.
  doc.playFirst = 0;
  doc.playLast = 99;
  Run(40625);
  EXPECT_EQ(doc.playFirst, 10);
  EXPECT_EQ(doc.playLast, 29);
}

TEST_F(MenuTest, CreationCommandsWaitForTheCreationUnderWay) {
  struct Busy : CountingMenuHooks {
    int32_t state = 1;
    int32_t CreationState(SceneDoc&) override { return state; }
  } busy;
  doc.create_type = 3;
  Run(40217);
  EXPECT_EQ(doc.create_type, 3);
  Run(56002);
  EXPECT_EQ(doc.create_type, 3);
  busy.state = 0;
  doc.view_flags = 0;
  Run(40217);
  EXPECT_EQ(doc.create_type, 10);
  EXPECT_EQ(doc.view_flags, 0x2000u);
  Run(56002);
  EXPECT_EQ(doc.create_type, 16);
  EXPECT_EQ(doc.create_msh_mode, 1);
  EXPECT_TRUE(doc.TestViewFlag(0x1));
}

// ---------------------------------------------------------------- objects

TEST_F(MenuTest, ObjectListCommandKeepsOrRefitsThePlayRange) {
  doc.BeginUndo();
  const int32_t same = NewObject(doc, true);  // on the active camera's shot
  const int32_t cam1 = NewCamera(doc);
  doc.AcceptUndo("setup");
  SetShotRange(GetObjShot(doc, cam1), 0, 49, 50);
  doc.playFirst = 10;
  doc.playLast = 20;
  Run(50000 + doc.GetSafeCount(A_OBJECT));  // beyond the objects
  EXPECT_EQ(doc.activeObject, 0);
  Run(50000 + same, 1);
  EXPECT_EQ(doc.activeObject, same);
  EXPECT_EQ(doc.playFirst, 10);
  EXPECT_EQ(doc.playLast, 20);
  EXPECT_EQ(menu.fits, 1);
  EXPECT_EQ(UndoName(), "Change active object");
  Run(50000 + cam1, 1);
  EXPECT_EQ(doc.activeObject, cam1);
  EXPECT_EQ(menu.fits, 3);
  // Repeated changes fold into one step.
  EXPECT_EQ(doc.undolist.Count(), 2);
}

TEST_F(MenuTest, AddMovingObjectNamesTheUndoItem) {
  EXPECT_TRUE(MenuItemGreyed(doc, IDM_EDIT_UNDO));
  bool greyed = false;
  EXPECT_EQ(UndoItemText(doc, false, greyed), "Undo " + KeyTail(40008));
  EXPECT_TRUE(greyed);
  Run(40042);
  EXPECT_TRUE(ui.boxes.empty());  // no stereo question without a pair
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 2);
  EXPECT_EQ(doc.activeObject, 1);
  EXPECT_EQ(doc.GetInt(A_OBJECT, 1, OBJ_PARENT), 0);
  EXPECT_EQ(UndoItemText(doc, false, greyed), "Undo Add Object" + KeyTail(40008));
  EXPECT_FALSE(greyed);
  EXPECT_FALSE(MenuItemGreyed(doc, IDM_EDIT_UNDO));
  Run(40008);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 1);
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(UndoItemText(doc, true, greyed), "Redo Add Object" + KeyTail(40009));
}

TEST_F(MenuTest, StereoMovingObjectsCountUp) {
  MakeStereoPair();
  const struct {
    const char *left, *right;
  } rounds[] = {{"LObject01", "RObject01"}, {"LObject02", "RObject02"}};
  for (const auto& r : rounds) {
    MakeActive(0);
    doc.ClearUndo();
    ui.answers.push_back(UIA_YES);
    const int32_t before = doc.GetSafeCount(A_OBJECT);
    Run(40042);
    ASSERT_EQ(doc.GetSafeCount(A_OBJECT), before + 2);
    Str l, rn;
    GetObjName(doc, before, l);
    GetObjName(doc, before + 1, rn);
    EXPECT_STREQ(l.Text(), r.left);
    EXPECT_STREQ(rn.Text(), r.right);
    EXPECT_EQ(doc.GetInt(A_OBJECT, before, OBJ_OTHER), before + 1);
    EXPECT_EQ(doc.GetInt(A_OBJECT, before + 1, OBJ_OTHER), before);
    EXPECT_EQ(doc.GetInt(A_OBJECT, before, OBJ_SOLVEMD), 8);
    EXPECT_EQ(doc.activeObject, before);  // the left camera was active
    EXPECT_EQ(UndoName(), "Add Stereo Object");
  }
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "Create a Stereo Moving Object?");
  // Cancel adds nothing.
  ui.answers.push_back(UIA_CANCEL);
  const int32_t before = doc.GetSafeCount(A_OBJECT);
  MakeActive(0);
  Run(40042);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), before);
}

TEST_F(MenuTest, OtherEyeKeepsThePlayRange) {
  const int32_t right = MakeStereoPair();
  EXPECT_FALSE(MenuItemGreyed(doc, IDM_STEREO_OTHEREYE));
  doc.playFirst = 60;
  doc.playLast = 70;
  Run(40334);
  EXPECT_EQ(doc.activeObject, right);
  EXPECT_EQ(doc.playFirst, 60);
  EXPECT_EQ(doc.playLast, 70);
  Run(40334);
  EXPECT_EQ(doc.activeObject, 0);
}

TEST_F(MenuTest, OtherEyeIsGreyedWithoutAPartner) { EXPECT_TRUE(MenuItemGreyed(doc, IDM_STEREO_OTHEREYE)); }

TEST_F(MenuTest, RemoveObjectMakesTheCameraActive) {
  Run(40042);
  ASSERT_EQ(doc.activeObject, 1);
  Run(40069);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 1);
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(UndoName(), "Delete Object");
  // The last camera can not go: no step is left behind, and the warning
  // comes once the group has closed.
  struct Watch : ScriptedUi {
    SceneDoc* doc = nullptr;
    std::vector<int32_t> holding;
    int32_t MessageBox(const char* title, const char* text, int32_t type) override {
      holding.push_back(doc->holding);
      return ScriptedUi::MessageBox(title, text, type);
    }
  } watch;
  watch.doc = &doc;
  const int32_t steps = doc.undolist.Count();
  Run(40069);
  EXPECT_EQ(doc.undolist.Count(), steps);
  ASSERT_EQ(watch.boxes.size(), 1u);
  EXPECT_EQ(watch.boxes[0].text, "The last camera can not be deleted");
  EXPECT_EQ(watch.holding, std::vector<int32_t>{0});
}

TEST_F(MenuTest, AddNoteSpansTheDefaultFrames) {
  SetPrefInt(PREF_noteDefaultFrames, 24);
  doc.currentFrame = 50;
  Run(40541);
  ASSERT_EQ(doc.GetSafeCount(A_NOTE), 1);
  EXPECT_EQ(doc.GetInt(A_NOTE, 0, NOTE_BEGIN), 50);
  EXPECT_EQ(doc.GetInt(A_NOTE, 0, NOTE_END), 73);
  EXPECT_EQ(UndoName(), "Add note");
}

// ---------------------------------------------------------------- files

TEST_F(MenuTest, DeletedRecentFileDoesNothing) {
  AddRecentFile(File("gone.zvj").c_str());
  const int32_t objects = doc.GetSafeCount(A_OBJECT);
  Run(51000);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(doc.file_name.Len(), 0);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), objects);
  Run(51005);  // no such entry
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(MenuTest, SaveAsCloseAndTheRecentFileReopensIt) {
  Run(40042);
  hooks.files.push_back(File("kept.zvj"));
  Run(40004);
  ASSERT_EQ(std::string(doc.file_name.Text()), File("kept.zvj"));
  Str first;
  RecentFile(0, first);
  EXPECT_EQ(std::string(first.Text()), File("kept.zvj"));
  Run(40610);
  EXPECT_EQ(doc.file_name.Len(), 0);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 1);
  EXPECT_TRUE(MenuItemGreyed(doc, IDM_EDIT_UNDO));  // nothing of the new scene can be undone
  Run(51000);
  EXPECT_EQ(std::string(doc.file_name.Text()), File("kept.zvj"));
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 2);
}

TEST_F(MenuTest, SaveACopyKeepsTheName) {
  hooks.files.push_back(File("main.zvj"));
  Run(40004);
  doc.changed = 1;
  hooks.files.push_back(File("copy.zvj"));
  Run(40540);
  EXPECT_EQ(std::string(doc.file_name.Text()), File("main.zvj"));
  EXPECT_EQ(doc.changed, 1);
  Str first;
  RecentFile(0, first);
  EXPECT_EQ(std::string(first.Text()), File("copy.zvj"));
}

TEST_F(MenuTest, MergeAddsOneStep) {
  Run(40042);
  hooks.files.push_back(File("other.zvj"));
  Run(40004);
  doc.ClearUndo();
  hooks.files.push_back(File("other.zvj"));
  ui.answers.push_back(UIA_YES);
  Run(40086);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 4);
  EXPECT_EQ(UndoName(), "File Merge");
  Run(40008);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 2);
}

TEST_F(MenuTest, MergeOfAFileThatDoesNotLoadMergesNothing) {
  WriteBytes(File("bad.zvj"), "not a scene");
  hooks.files.push_back(File("bad.zvj"));
  ui.answers.push_back(UIA_NO);
  Run(40086);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 1);
  EXPECT_EQ(doc.undolist.Count(), 0);
  EXPECT_EQ(doc.holding, 0);
  ASSERT_GE(ui.boxes.size(), 2u);  // the question, then the reader's report
  // Cancel at the question reads nothing.
  ui.boxes.clear();
  hooks.files.push_back(File("bad.zvj"));
  ui.answers.push_back(UIA_CANCEL);
  Run(40086);
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(MenuTest, PointImportsAreOneStepEach) {
  WriteBytes(File("pts.txt"), "Alpha 1 2 3\nBeta 4 5 6\n");
  hooks.files.push_back(File("pts.txt"));
  const int32_t before = doc.undolist.Count();
  Run(40068);
  EXPECT_EQ(UndoName(), "Points Import");
  EXPECT_EQ(doc.undolist.Count(), before + 1);
  hooks.files.push_back(File("pts.txt"));
  Run(40089);
  EXPECT_EQ(UndoName(), "Tracker Location Import");
  // A file that is gone leaves no step and says so.
  hooks.files.push_back(File("none.txt"));
  const int32_t steps = doc.undolist.Count();
  Run(40068);
  EXPECT_EQ(doc.undolist.Count(), steps);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, "Couldn't open that file");
}

TEST_F(MenuTest, HelpOpensOnlyProgramFolderDocuments) {
  struct Opener : CountingMenuHooks {
    std::vector<std::string> opened;
    bool OpenProgramFile(const char* path) override {
      opened.push_back(path);
      return true;
    }
  } opener;
  const char* saved = ProgramFolder;
  ProgramFolder = "/opt/zv/";
  Run(40151);
  Run(40516);
  ProgramFolder = saved;
  ASSERT_EQ(opener.opened.size(), 2u);
  EXPECT_EQ(opener.opened[0], "/opt/zv/Documentation/ZentrovueUM.pdf");
  EXPECT_EQ(opener.opened[1], "/opt/zv/Product License Agreement.rtf");
  // Web pages and updates have no handler here.
  for (int32_t id : {40152, 40153, 40158, 40161, 40162, 40154, 40155}) EXPECT_FALSE(HasMenuHandler(id)) << id;
}

}  // namespace

