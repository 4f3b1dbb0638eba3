/*
 * Runs menu commands by id against a small scene and checks what they leave in the document's
 * user-interface state, the menu state and the preferences, and which check mark an item then
 * shows. The fixture writes the frame range of shot 0, registers the commands and installs a hook
 * object that counts redraws. Tests change the state through Run and read it back either directly
 * or through Checked, which asks the menu's own check lookup. Commands, checks and hooks are kept
 * outside the document, so the fixture takes them away again after each test.
 */
#include "viewmodel/base/uimenus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "commands/menustate.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "viewmodel/base/uistate.h"

namespace {

// Installs itself on construction and puts the earlier hooks back on destruction, so instances may
// nest but have to be destroyed in the reverse order of their creation.
class CountingMenuHooks : public MenuHooks {
 public:
  int32_t redraws = 0;
  CountingMenuHooks() { prev_ = SetMenuHooks(this); }
  ~CountingMenuHooks() override { SetMenuHooks(prev_); }
  void RedrawAll(SceneDoc&) override { ++redraws; }

 private:
  MenuHooks* prev_;
};

// Tool hooks installed for a test's lifetime.
class InstalledToolHooks : public MenuToolHooks {
 public:
  InstalledToolHooks() { prev_ = SetMenuToolHooks(this); }
  ~InstalledToolHooks() override { SetMenuToolHooks(prev_); }

 private:
  MenuToolHooks* prev_;
};

// The document's menu commands with those of its user-interface state, as
// the program registers them.
class UiMenuTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // These writes are setup, not an edit: tests below expect doc.changed to be 0 after it. Frames
    // 0 to 99, both included, give the length of 100.
    ++doc.suppress;
    doc.SetInt(100, A_SHOT, 0, SHOT_QLEN);
    doc.SetInt(0, A_SHOT, 0, SHOT_START);
    doc.SetInt(99, A_SHOT, 0, SHOT_END);
    --doc.suppress;
    RefreshActiveObject(doc);
    RegisterDocumentMenuCommands();
    RegisterUiStateCommands();
  }
  void TearDown() override {
    // The registrations belong to no document and would outlast this one, so they are emptied for
    // the next test.
    ClearMenuCommands();
    ClearMenuChecks();
    DocTest::TearDown();
  }
  void Run(int32_t id, int32_t flag = 0) { DoMenuCommand(doc, id, flag); }
  // An item without a registered check fails the test here, so that the false returned for it
  // cannot pass for an unchecked item.
  bool Checked(int32_t id) {
    bool c = false;
    EXPECT_TRUE(MenuItemCheck(doc, id, c)) << id;
    return c;
  }

  // Declared before the hooks, so the hooks are taken out before the document is destroyed.
  SceneDoc doc;
  CountingMenuHooks menu;
};

TEST_F(UiMenuTest, IdsWithoutACommandChangeNothing) {
  // Taken once before the loop, so a change made by one id is still seen at the ids after it.
  const uint32_t flags = UiState(doc).view_flags;
  const double rate = MenuStateOf(doc).pbrate;
  const int32_t mask = UiState(doc).safe_mask;
  for (int32_t id : {IDM_FILE_DUMP, IDM_MORWENA_LISTEN, IDM_MORWENA_NOLISTEN, IDM_MORWENA_TALK, IDM_MORWENA_NOTALK, IDM_MORWENA_MINIMIZE, IDM_MORWENA_EXIT, IDM_PERSP_DUPLICATE, 51300, 51399, 55000, 55999, 39999,
                     60000}) {
    Run(id);
    EXPECT_EQ(UiState(doc).view_flags, flags) << id;
    EXPECT_EQ(MenuStateOf(doc).pbrate, rate) << id;
    EXPECT_EQ(UiState(doc).safe_mask, mask) << id;
    EXPECT_EQ(doc.changed, 0) << id;
    EXPECT_EQ(menu.redraws, 0) << id;
  }
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(UiMenuTest, TrackerNameBitsStayApart) {
  struct Step {
    int32_t id;
    uint32_t after;  // name bits after the command
  };
  // The steps build on one another from 0xE: All gives 0x9, Selected 0xC, Supervised 0xE, All
  // again 0x9, and All once more 0x8. Bit 0x8 has to survive these five, since the rule covers
  // only 0x1, 0x2 and 0x4.
  UiState(doc).taffy_flags = 0x2 | 0x4 | 0x8;
  const Step steps[] = {
      {IDM_VIEW_ALLTKNAME, 0x1 | 0x8},  // All on clears Supervised and Selected
      {IDM_VIEW_SELTKNAME, 0x4 | 0x8},  // Selected on clears All
      {IDM_VIEW_TKNAME, 0x6 | 0x8},  // Supervised on keeps Selected
      {IDM_VIEW_ALLTKNAME, 0x1 | 0x8},
      {IDM_VIEW_ALLTKNAME, 0x8},        // All off touches nothing else
      {IDM_VIEW_TKNAMINVPT, 0x0},        // a bit outside the rule flips alone
  };
  for (const Step& s : steps) {
    Run(s.id);
    EXPECT_EQ(UiState(doc).taffy_flags, s.after) << s.id;
  }
}

TEST_F(UiMenuTest, BurnInPlaces) {
  Run(IDM_PERSP_BURN_BOTH);
  EXPECT_EQ(UiState(doc).burnin_when, 15u);
  // Each place has its own bit. The camera command takes out the one worth 4, so 15 becomes 11 and
  // the other three stay checked.
  Run(IDM_PERSP_BURN_CAMERA);
  EXPECT_EQ(UiState(doc).burnin_when, 11u);
  EXPECT_FALSE(Checked(IDM_PERSP_BURN_CAMERA));
  EXPECT_TRUE(Checked(IDM_PERSP_BURN_INTACTV) && Checked(IDM_PERSP_BURN_PREVIEW) && Checked(IDM_PERSP_BURN_SAVESEQ));
  Run(IDM_PERSP_BURN_NEVER);
  EXPECT_EQ(UiState(doc).burnin_when, 0u);
}

TEST_F(UiMenuTest, ChecksFollowTheChoiceCommands) {
  // Each group: choosing an item checks it and only it.
  const std::vector<std::vector<int32_t>> groups = {
      {IDM_VIEW_ALPHA, IDM_VIEW_BY_ERROR, IDM_VIEW_BYTIME, IDM_VIEW_BYLIFE},        // sort
      {IDM_VIEW_NOPATH, IDM_VIEW_ALLPATH, IDM_VIEW_SELPATH, IDM_VIEW_SELCHLDPATH},        // paths
      {IDM_PERSP_BURN_FRAMENO, IDM_PERSP_BURN_FORCEMATCH, IDM_PERSP_BURN_TSTAMP, IDM_PERSP_BURN_TCODE},        // burn-in mode
      {IDM_VIEW_TBCACHE, IDM_VIEW_TBTKCOUNT},                      // time-bar background
      {IDM_EDIT_POLYGON, IDM_EDIT_RECTANGLE},                      // lasso shape
      {IDM_EDIT_LASSOTRACKER, IDM_EDIT_LASSOMESH},                      // lasso target
      {IDM_TRACK_GENNONE, IDM_TRACK_GENZWT, IDM_TRACK_GENALL},               // key generation
      {IDM_TRACK_STEADY, IDM_TRACK_HANDHELD_LAZY, IDM_TRACK_HANDHELD_PREDICT, IDM_TRACK_SAME},        // prediction
      {IDM_TRACK_LINx1, IDM_TRACK_LINx4, IDM_TRACK_L2x4, IDM_TRACK_L3x4, IDM_TRACK_M2x4, IDM_TRACK_LINx8, IDM_TRACK_L2x8, IDM_TRACK_L3x8, IDM_TRACK_M2x8},  // resampling
  };
  for (const auto& g : groups)
    for (int32_t chosen : g) {
      // Going through the items in turn, each choice has to take the check off the one before it.
      // The whole group is then read, so two checked items fail as well as none.
      Run(chosen);
      for (int32_t id : g) EXPECT_EQ(Checked(id), id == chosen) << "after " << chosen << ", item " << id;
    }
}

TEST_F(UiMenuTest, SwitchesFlipAndShowTheirCheck) {
  for (int32_t id : {IDM_VIEW_SHOWSEL, IDM_VIEW_TRACKERS, IDM_VIEW_TRAILS, IDM_VIEW_ONLYTHIS, IDM_VIEW_SHADOW, IDM_VIEW_SHOWNOTES, IDM_VIEW_SHOWSEEDKEYS, IDM_VIEW_OBJCOLORPATH, IDM_VIEW_GROUPCOLOR, IDM_EDIT_PIVOTS, IDM_EDIT_LOCKCHILDREN, IDM_EDIT_ADJUSTRIG, IDM_TRACK_STOP_AUTOKEY,
                     IDM_TRACK_PREROLL, IDM_TRACK_ZDROPLOCK, IDM_TRACK_AUTOSMOOTH, IDM_TRACK_SRCHSOLVED, IDM_VIEW_FRAGGLE, IDM_SHOT_ENAPREFETCH}) {
    // The starting value is read, not assumed, so a switch may begin on or off. The second run has
    // to lead back to it, which a command that only sets its flag would fail.
    const bool before = Checked(id);
    Run(id);
    EXPECT_NE(Checked(id), before) << id;
    Run(id);
    EXPECT_EQ(Checked(id), before) << id;
  }
}

TEST_F(UiMenuTest, ShowImageWhilePlayingOnlyRedraws) {
  // The bit starts set so that a flip during playback would show. Only with play_state back at 0
  // does the same command clear it.
  UiState(doc).SetViewFlag(0x200, true);
  MenuStateOf(doc).play_state = 1;
  Run(IDM_VIEW_IMAGE);
  EXPECT_TRUE(UiState(doc).TestViewFlag(0x200));
  EXPECT_EQ(menu.redraws, 1);
  MenuStateOf(doc).play_state = 0;
  Run(IDM_VIEW_IMAGE);
  EXPECT_FALSE(UiState(doc).TestViewFlag(0x200));
}

TEST_F(UiMenuTest, SettingsWrittenToThePreferences) {
  Run(IDM_TRACK_GENALL);
  EXPECT_EQ(PrefInt(PREF_autogen), 2);
  Run(IDM_VIEW_GROUPCOLOR);
  // Compared with the document's field and not a fixed number, so the result holds whichever way
  // the switch stood before.
  EXPECT_EQ(PrefInt(PREF_groupColor), UiState(doc).group_by_color);
  Run(IDM_TRACK_SRCHSOLVED);
  EXPECT_EQ(PrefInt(PREF_srchSolved), UiState(doc).search_from_solved);
  // Read one frame at a time follows the stored preference, not the switch.
  SetPrefInt(PREF_read1f, 1);
  ReadOneFrame = 1;
  Run(IDM_SHOT_READ1F);
  EXPECT_EQ(ReadOneFrame.load(), 0);
  EXPECT_EQ(PrefInt(PREF_read1f), 0);
  ReadOneFrame = 0;
  SetPrefInt(PREF_read1f, 0);
  ReadOneFrame = 0;
  Run(IDM_SHOT_READ1F);
  EXPECT_EQ(ReadOneFrame.load(), 1);
  // The switch is no part of the document, so it is set back for the tests that follow.
  ReadOneFrame = 0;
  EXPECT_EQ(doc.changed, 0);  // preferences are no scene change
}

TEST_F(UiMenuTest, SafeAreasShareABitEvery32) {
  // The bit is (id - 51100) mod 32: 51100 and 51132 both give bit 0, so the two runs cancel out.
  // 51131 and 51163 both give bit 31.
  for (int32_t id : {51100, 51132}) {
    const int32_t before = UiState(doc).safe_mask;
    Run(id);
    EXPECT_EQ(UiState(doc).safe_mask, before ^ 1) << id;
    EXPECT_EQ(Checked(51100), Checked(51132)) << id;
  }
  Run(51131);
  // Bit 31 is the sign bit of the signed mask, hence the cast. The exact comparison also needs the
  // mask to have started at 0.
  EXPECT_EQ(static_cast<uint32_t>(UiState(doc).safe_mask), 0x80000000u);
  EXPECT_TRUE(Checked(51131) && Checked(51163));
}

TEST_F(UiMenuTest, PanToFollowModes) {
  // The two commands share one field: each selects its own mode, 1 or 2, replacing the other's,
  // and goes to 0 when its mode is already the current one.
  const struct {
    int32_t id, after;
  } steps[] = {{IDM_TRACK_PAN2FOLLOW3D, 2}, {IDM_TRACK_PAN2FOLLOW, 1}, {IDM_TRACK_PAN2FOLLOW, 0}, {IDM_TRACK_PAN2FOLLOW, 1}, {IDM_TRACK_PAN2FOLLOW3D, 2}, {IDM_TRACK_PAN2FOLLOW3D, 0}};
  for (const auto& s : steps) {
    Run(s.id);
    EXPECT_EQ(UiState(doc).panToFollow, s.after) << s.id;
  }
}

TEST_F(UiMenuTest, CreationCommandsWaitForTheCreationUnderWay) {
  // Nests a second set of hooks over the fixture's; leaving the test body removes them first,
  // which keeps the order right. While state is 1, both creation commands have to leave
  // create_type at 3.
  struct Busy : CountingMenuHooks, InstalledToolHooks {
    int32_t state = 1;
    int32_t CreationState(SceneDoc&) override { return state; }
  } busy;
  UiState(doc).create_type = 3;
  Run(IDM_VPT_CREA_FLEX);
  EXPECT_EQ(UiState(doc).create_type, 3);
  Run(56002);
  EXPECT_EQ(UiState(doc).create_type, 3);
  busy.state = 0;
  // Emptied so that the comparison below shows 0x2000 to be the only flag the command sets.
  UiState(doc).view_flags = 0;
  Run(IDM_VPT_CREA_FLEX);
  EXPECT_EQ(UiState(doc).create_type, 10);
  EXPECT_EQ(UiState(doc).view_flags, 0x2000u);
  Run(56002);
  EXPECT_EQ(UiState(doc).create_type, 16);
  EXPECT_EQ(UiState(doc).create_msh_mode, 1);
  EXPECT_TRUE(UiState(doc).TestViewFlag(0x1));
}


TEST_F(UiMenuTest, ItemsOfTheStateHaveNoCheckUntilRegistered) {
  ClearMenuChecks();
  // Starts as true because a failed lookup has to leave the output alone; a stray false would show
  // at the end.
  bool checked = true;
  for (int32_t id : {IDM_EDIT_PIVOTS, IDM_VIEW_ALLTKNAME, IDM_PERSP_BURN_CAMERA, IDM_SAFE_AREA_FIRST, IDM_TRACK_PAN2FOLLOW})
    EXPECT_FALSE(MenuItemCheck(doc, id, checked)) << id;
  EXPECT_TRUE(checked);
}

TEST_F(UiMenuTest, PreferenceDefaultsAreReadWhenTheDocumentIsMade) {
  const struct {
    int32_t pref;
    int32_t DocUiState::*field;
  } cases[] = {{PREF_defaultWAM, &DocUiState::whole_affects_meshes}, {PREF_keyAllPoints, &DocUiState::key_all_roto},
               {PREF_keyAllPoints, &DocUiState::key_all_flex}, {PREF_showViewportSpacing, &DocUiState::show_viewport_spacing},
               {PREF_showPath, &DocUiState::show_path}, {PREF_tbarBkgInit, &DocUiState::tbar_bkg}};
  for (const auto& c : cases) {
    const int32_t was = PrefInt(c.pref);
    SetPrefInt(c.pref, 1);
    // The document has to be made between the two preference writes: it must pick up the 1 and
    // must not follow the later 0.
    SceneDoc made;
    SetPrefInt(c.pref, 0);  // a later change is no default of the made document
    EXPECT_EQ(UiState(made).*c.field, 1) << c.pref;
    // Put back within the loop, since two cases use the same preference and preferences outlive
    // the document.
    SetPrefInt(c.pref, was);
  }
}

}  // namespace
