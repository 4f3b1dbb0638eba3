/*
 * Sends menu commands to a small scene through DoMenuCommand and checks what they leave behind:
 * shot and object attributes, play range, current frame, undo steps, dialog boxes and files. The
 * fixture builds the scene and registers the handlers before a test, and clears them afterwards.
 * Recording hooks count redraws and time bar fits and note the commands that other commands send,
 * while queued answers and file names take the place of the user. Undo names and step counts
 * matter in many tests, so helpers that edit the scene either suppress recording or leave a step
 * that a test has to clear or allow for.
 */
#include "commands/menucmd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/helpdocs.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scene/notes.h"
#include "scene/objtab.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "commands/keymap.h"
#include "commands/menustate.h"
#include "commands/recent.h"

namespace {

// Installs itself as the menu hooks for its own lifetime and counts what commands ask of the
// frame. The previous hooks return in the destructor, so nested instances must end in reverse
// order, as locals and members do.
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
    // Passing the command on to the base class makes it run as usual; without this a test would
    // see the id recorded but no effect.
    MenuHooks::SendCommand(doc, id);
  }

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

class MenuTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // Shot 0 gets frames 0 to 99, the range that the time bar and play range tests count on. The
    // scene must exist first, and the handlers are registered last, once the active object has
    // been refreshed.
    SetShotRange(0, 0, 99, 100);
    RefreshActiveObject(doc);
    RegisterDocumentMenuCommands();
  }
  void TearDown() override {
    ClearMenuCommands();
    DocTest::TearDown();
  }
  // Writes the three shot values with suppress raised, so they add no undo step: tests that count
  // steps start from an empty list even though SetUp calls this. Start and end are inclusive, so 0
  // and 99 go with a count of 100.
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
  // Index 0 is the newest undo step, index 1 the one before it.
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
  // Goes through a normal undo group and therefore leaves a step named setup; tests that look at
  // the undo list clear it or count from afterwards.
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
    // Drops the step made by NewCamera, so that the pair looks to a test like part of the starting
    // scene.
    doc.ClearUndo();
    return cam;
  }

  SceneDoc doc;
  // Declared after doc, so it is constructed later and destroyed first, which takes the hooks away
  // while the document still exists.
  CountingMenuHooks menu;
};

// ---------------------------------------------------------------- the frame

// View > Reset View (and the Home key bound to it) does what the play bar's
// Fill button does: the camera views are reset, Ctrl+Shift fills them all.
TEST_F(MenuTest, ResetViewResetsTheCameraViews) {
  struct Zooms final : ControlViewHooks, ControlKeyHooks {
    Zooms() : prev(SetControlViewHooks(this)), prevKeys(SetControlKeyHooks(this)) {}
    ~Zooms() override {
      SetControlKeyHooks(prevKeys);
      SetControlViewHooks(prev);
    }
    void ZoomCamViews(SceneDoc&, int32_t mode) override { calls.push_back("zoom " + std::to_string(mode)); }
    void FillLayoutViewports(SceneDoc&) override { calls.push_back("fill"); }
    bool ShiftDown() override { return shift; }
    bool CtrlDown() override { return ctrl; }
    std::vector<std::string> calls;
    bool shift = false, ctrl = false;
    ControlViewHooks* prev;
    ControlKeyHooks* prevKeys;
  } zooms;
  Run(IDM_VIEW_FILLWIN);
  EXPECT_EQ(zooms.calls, (std::vector<std::string>{"zoom 0"}));
  zooms.calls.clear();
  zooms.shift = zooms.ctrl = true;
  Run(IDM_VIEW_FILLWIN);
  ASSERT_GE(zooms.calls.size(), 2u);
  EXPECT_EQ(zooms.calls[0], "fill");
  EXPECT_EQ(zooms.calls[1], "zoom 1");
  EXPECT_EQ(doc.changed, 0);
}

// Traces one held command: the rate stays 1.0 while the outer group is open, an attempt to run the
// queue returns 0, and after the group is accepted the same call returns 1 and the rate becomes
// 0.5. Run at once, the command would work inside another command's open undo group.
TEST_F(MenuTest, CommandsArrivingDuringAnOpenGroupWaitForItToClose) {
  MenuStateOf(doc).pbrate = 1.0;
  doc.BeginUndo();
  Run(IDM_VIEW_HSPEED);  // Half Speed, sent by a key while a box of another command is up
  EXPECT_EQ(MenuStateOf(doc).pbrate, 1.0);
  EXPECT_EQ(HeldMenuCommandCount(), 1u);
  EXPECT_EQ(RunHeldMenuCommands(doc), 0);  // the group is still open
  doc.AcceptUndo("outer");
  EXPECT_EQ(RunHeldMenuCommands(doc), 1);
  EXPECT_EQ(MenuStateOf(doc).pbrate, 0.5);
  EXPECT_EQ(HeldMenuCommandCount(), 0u);
}

TEST_F(MenuTest, CommandsSentFromACommandRunAfterIt) {
  // Save Next Version of a never-saved scene becomes Save As.
  hooks.files.push_back(File("first.zvj"));
  Run(IDM_FILE_SAVE_VERSION);
  // The second command runs within the same Run call: the file name is already set when that call
  // returns, after one question in save mode.
  ASSERT_EQ(menu.sent, std::vector<int32_t>{IDM_FILE_SAVE_AS});
  EXPECT_EQ(std::string(doc.file_name.Text()), File("first.zvj"));
  ASSERT_EQ(hooks.asked.size(), 1u);
  EXPECT_TRUE(hooks.asked[0].save);
}

// ---------------------------------------------------------------- View menu

TEST_F(MenuTest, PlaybackRates) {
  // The sign of the rate is the direction of play and its size the speed. Speed commands keep the
  // sign, so IDM_VIEW_DSPEED turns -0.25 into -2.0, while IDM_VIEW_PLAYREV changes the sign alone,
  // so 0.5 becomes -0.5. Frame by frame is held as 0.001.
  struct Case {
    double before;
    int32_t id;
    double after;
  };
  const Case cases[] = {
      {-1.0, IDM_VIEW_HSPEED, -0.5}, {1.0, IDM_VIEW_HSPEED, 0.5},    {-0.25, IDM_VIEW_DSPEED, -2.0}, {2.0, IDM_VIEW_FBYF, 0.001},
      {0.5, IDM_VIEW_QSPEED, 0.25},  {-0.5, IDM_VIEW_NSPEED, -1.0},  {0.5, IDM_VIEW_PLAYREV, -0.5},   {-2.0, IDM_VIEW_PLAYREV, 2.0},
  };
  for (const Case& c : cases) {
    MenuStateOf(doc).pbrate = c.before;
    Run(c.id);
    EXPECT_EQ(MenuStateOf(doc).pbrate, c.after) << c.id << " from " << c.before;
  }
  // A rate of 0.30 is none of the preset speeds, so no speed item may show a check.
  MenuStateOf(doc).pbrate = 0.30;
  for (int32_t id : {IDM_VIEW_FBYF, IDM_VIEW_QSPEED, IDM_VIEW_HSPEED, IDM_VIEW_NSPEED, IDM_VIEW_DSPEED}) EXPECT_FALSE(Checked(id)) << id;
  MenuStateOf(doc).pbrate = -0.5;
  EXPECT_TRUE(Checked(IDM_VIEW_HSPEED));
  EXPECT_TRUE(Checked(IDM_VIEW_PLAYREV));
  for (int32_t id : {IDM_VIEW_FBYF, IDM_VIEW_QSPEED, IDM_VIEW_NSPEED, IDM_VIEW_DSPEED}) EXPECT_FALSE(Checked(id)) << id;
}

// Each document plays on its own: a new one is stopped; a stop request
// reaches a playing document only (0 stopped, 1 playing, 2 stop asked).
TEST_F(MenuTest, StopRequestsReachOnlyAPlayingDocument) {
  SceneDoc other;
  EXPECT_EQ(MenuStateOf(other).play_state.load(), 0);
  for (auto [before, after] : {std::pair{0, 0}, {1, 2}, {2, 2}}) {
    MenuStateOf(doc).play_state = before;
    MenuStateOf(other).play_state = 1;
    StopPlayback(doc);
    EXPECT_EQ(MenuStateOf(doc).play_state.load(), after) << before;
    EXPECT_EQ(MenuStateOf(other).play_state.load(), 1);
  }
  MenuStateOf(doc).play_state = 0;
}

// The play state frame steps track with comes from the menus' state: a new
// document plays forwards frame by frame with no tracking panel open, and
// the step follows the switch and the direction of play.
TEST_F(MenuTest, FrameStepsTakeTheirPlayStateFromTheMenus) {
  SceneDoc fresh;
  EXPECT_EQ(MenuStateOf(fresh).pbrate.load(), 0.001);
  EXPECT_FALSE(TrackStepOf(fresh).trackingOn);
  EXPECT_FALSE(TrackStepOf(fresh).backwards);
  const struct {
    int32_t open;
    double rate;
    bool trackingOn, backwards;
  } cases[] = {{0, 1.0, false, false}, {1, 1.0, true, false}, {1, -0.5, true, true}, {0, -0.001, false, true}};
  for (const auto& c : cases) {
    // Tracking follows tracking_on and the direction follows the sign of the rate, apart from each
    // other: the last row has tracking off and still steps backwards at -0.001.
    MenuStateOf(doc).tracking_on = c.open;
    MenuStateOf(doc).pbrate = c.rate;
    const TrackStep step = TrackStepOf(doc);
    EXPECT_EQ(step.trackingOn, c.trackingOn) << c.open << " " << c.rate;
    EXPECT_EQ(step.backwards, c.backwards) << c.open << " " << c.rate;
  }
  // The last row left the rate at -0.001; reversing makes it 0.001, so the step runs forwards
  // again.
  Run(IDM_VIEW_PLAYREV);
  EXPECT_FALSE(TrackStepOf(doc).backwards);
  EXPECT_EQ(TrackStepOf(fresh).backwards, false) << "each document has its own";
}

// ---------------------------------------------------------------- Track menu

TEST_F(MenuTest, ResamplingMakesAnUndoStepEvenWhenUnchanged) {
  Run(IDM_TRACK_L2x4);
  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_HIREZ), 4);
  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_SUPVFILT), 1);
  Run(IDM_TRACK_L2x4);
  Str a, b;
  EXPECT_TRUE(doc.GetUndoText(a, 0));
  EXPECT_TRUE(doc.GetUndoText(b, 1));
  EXPECT_STREQ(a.Text(), "Set rez and filter type");
  EXPECT_STREQ(b.Text(), "Set rez and filter type");
}

TEST_F(MenuTest, ZwtCalculationOffChangesNothingElse) {
  // Switching the calculation off asks for no redraw and records no undo step, so the setting is
  // not part of the undo history. Switching it on again asks for one redraw.
  Trk(doc).enable_zwt_calc = 1;
  Run(IDM_TRACK_ZWTCALC);
  EXPECT_EQ(Trk(doc).enable_zwt_calc, 0);
  EXPECT_EQ(menu.redraws, 0);
  EXPECT_EQ(doc.undolist.Count(), 0);
  Run(IDM_TRACK_ZWTCALC);
  EXPECT_EQ(Trk(doc).enable_zwt_calc, 1);
  EXPECT_EQ(menu.redraws, 1);  // turned on: recalculated and redrawn
}

// ---------------------------------------------------------------- time bar

TEST_F(MenuTest, TimeBarRanges) {
  MenuDocState& st = MenuStateOf(doc);
  st.tbarScale = 2.0;  // two pixels a frame
  st.tbarOffset = 0;
  // One row gives the state before, the clicked frame and the state wanted after. A new shot start
  // pulls the play range and current frame along: start 20 moves a play start of 10 and a current
  // frame of 5 to 20. Clicks too far right are limited first: frame 150 becomes the shot end 99,
  // and frame 500 becomes 99, the last of 100 frames. A play start placed past the play end takes
  // the end with it, as in the row that wants 60 and 60.
  struct Case {
    const char* what;
    int32_t id, clickFrame, start, end, pf, pl, cur;  // before
    int32_t wantStart, wantEnd, wantPf, wantPl, wantCur;
  };
  const Case cases[] = {
      {"shot start at a click beyond the end", IDM_TBAR_STARTSHOTATCLICK, 150, 0, 99, 0, 99, 5, 99, 99, 99, 99, 99},
      {"shot start at click", IDM_TBAR_STARTSHOTATCLICK, 20, 0, 99, 10, 80, 5, 20, 99, 20, 80, 20},
      {"shot end at click", IDM_TBAR_ENDSHOTATCLICK, 50, 0, 99, 10, 80, 70, 0, 50, 10, 50, 50},
      {"shot end beyond the frame count", IDM_TBAR_ENDSHOTATCLICK, 500, 0, 80, 0, 80, 5, 0, 99, 0, 80, 5},
      {"playback start beyond the play end", IDM_TBAR_STARTPBCLICK, 60, 0, 99, 10, 40, 20, 0, 99, 60, 60, 20},
      {"playback end before the play start", IDM_TBAR_ENDPBCLICK, 5, 0, 99, 10, 40, 20, 0, 99, 5, 5, 20},
      {"playback start at current", IDM_TBAR_STARTPBCURR, 0, 0, 99, 10, 40, 50, 0, 99, 50, 50, 50},
      {"reset playback to the shot", IDM_TBAR_PBENTIRE, 0, 10, 90, 20, 30, 25, 10, 90, 10, 90, 25},
      {"shot range to playback", IDM_TBAR_SETSHOTPLAYBACK, 0, 0, 99, 10, 40, 20, 10, 40, 10, 40, 20},
      {"shot to full length", IDM_TBAR_WHOLESHOT, 0, 10, 40, 10, 40, 20, 0, 99, 10, 40, 20},
      {"go to playback end", IDM_TBAR_GOTOPBEND, 0, 0, 99, 10, 40, 20, 0, 99, 10, 40, 40},
      {"current frame to click", IDM_TBAR_GOTOCLICK, 33, 0, 99, 0, 99, 20, 0, 99, 0, 99, 33},
  };
  for (const Case& c : cases) {
    SetShotRange(0, c.start, c.end, 100);
    doc.playFirst = c.pf;
    doc.playLast = c.pl;
    doc.currentFrame = c.cur;
    // Aims inside the two pixels of the frame. For frame 33 this is pixel 67, and 67 / 2 = 33.5
    // falls to 33.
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
  Run(IDM_TBAR_STARTSHOTATCLICK);
  EXPECT_EQ(UndoName(), "Set shot start to click");
  Run(IDM_TBAR_WHOLESHOT);
  EXPECT_EQ(UndoName(), "Set shot to full length");
  doc.currentFrame = 30;
  Run(IDM_TBAR_SETBEGCURR);
  EXPECT_EQ(UndoName(), "Set solver Begin frame at current");
  EXPECT_EQ(GetObjStartF(doc, 0), 30);
  doc.UndoStep();
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_START), 0);
}

// The restore replaces 30 to 60 by the saved 10 to 20 and keeps 30 to 60 as the previous range.
// The current frame 50 lies outside the restored range and goes to 20, since a negative rate
// starts from the play end.
TEST_F(MenuTest, SavedAndPreviousPlayRanges) {
  doc.playFirst = 10;
  doc.playLast = 20;
  Run(IDM_TBAR_SAVE1);  // save as #1
  doc.playFirst = 30;
  doc.playLast = 60;
  doc.currentFrame = 50;
  MenuStateOf(doc).pbrate = -1;
  Run(IDM_TBAR_RESTORE1);  // restore #1: the previous range is what was shown
  EXPECT_EQ(doc.playFirst, 10);
  EXPECT_EQ(doc.playLast, 20);
  EXPECT_EQ(doc.currentFrame, 20);  // playing backwards: to the play end
  for (int32_t i = 0; i < 2; ++i) {
    // An exchange of the two ranges would give 10 to 20 on the second pass; the previous range
    // stays 30 to 60 instead.
    Run(IDM_TBAR_PBPRIOR);  // restore previous, twice the same
    EXPECT_EQ(doc.playFirst, 30);
    EXPECT_EQ(doc.playLast, 60);
  }
}

TEST_F(MenuTest, ZoomToPlaybackFitsTheBar) {
  menu.width = 200;
  doc.playFirst = 10;
  doc.playLast = 29;
  doc.currentFrame = 5;
  Run(IDM_TBAR_ZOOM2PLAY);
  // Frames 10 to 29 are 20 frames, so 200 pixels give 10 pixels a frame. The offset is -10 * 10 =
  // -100, which puts frame 10 at the left edge. The current frame 5 is outside the range and moves
  // to 10.
  EXPECT_DOUBLE_EQ(MenuStateOf(doc).tbarScale, 10.0);
  EXPECT_EQ(MenuStateOf(doc).tbarOffset, -100);
  EXPECT_EQ(doc.currentFrame, 10);
  // Playback to the visible frames: 200 px at 10 px a frame from frame 10.
  doc.playFirst = 0;
  doc.playLast = 99;
  Run(IDM_TBAR_SETPBVIS);
  EXPECT_EQ(doc.playFirst, 10);
  EXPECT_EQ(doc.playLast, 29);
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
  // Object list commands are 50000 plus the object's index. The count itself is one past the last
  // index, so this command must change nothing.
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
  // The second camera has its own shot of 50 frames; changing to it asks for two more fits, 1 + 2
  // = 3.
  EXPECT_EQ(menu.fits, 3);
  // Repeated changes fold into one step.
  EXPECT_EQ(doc.undolist.Count(), 2);
}

// A command reads the document forms once as it begins: a form installed
// while the command runs (here when the tracker selection moves to the new
// object) does not reach that command's titles; the next command's reach it.
TEST_F(MenuTest, ACommandKeepsTheDocumentFormsItBeganWith) {
  struct Titles : DocHooks {
    int32_t titles = 0;
    void UpdateWindowTitle(SceneDoc&) override { ++titles; }
  };
  struct Swapper : MenuTrackHooks {
    DocHooks* next = nullptr;
    void TransferTrkSelection(SceneDoc&, int32_t step) override {
      // Swaps the document hooks in the middle of the command, at step 1. The exchange clears
      // next, so the swap happens once and the command back does not repeat it.
      if (step == 1 && next) SetDocHooks(std::exchange(next, nullptr));
    }
  };
  const int32_t right = MakeStereoPair();
  struct Case {
    const char* what;
    int32_t there, back;  // the commands: to the other object and back
  };
  const Case cases[] = {
      {"object list", 50000 + right, 50000},
      {"other eye", IDM_STEREO_OTHEREYE, IDM_STEREO_OTHEREYE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Titles first, second;
    Swapper swapper;
    swapper.next = &second;
    DocHooks* prevDoc = SetDocHooks(&first);
    MenuTrackHooks* prevTrack = SetMenuTrackHooks(&swapper);
    Run(c.there, 1);
    EXPECT_EQ(doc.activeObject, right);
    // The running command still reports to the hooks it started with, although the second set is
    // installed by now.
    EXPECT_GE(first.titles, 1);
    EXPECT_EQ(second.titles, 0);
    const int32_t firstTitles = first.titles;
    Run(c.back, 1);
    EXPECT_EQ(doc.activeObject, 0);
    EXPECT_EQ(first.titles, firstTitles);
    EXPECT_GE(second.titles, 1);
    SetMenuTrackHooks(prevTrack);
    SetDocHooks(prevDoc);
  }
}

TEST_F(MenuTest, AddMovingObjectNamesTheUndoItem) {
  EXPECT_TRUE(MenuItemGreyed(doc, IDM_EDIT_UNDO));
  bool greyed = false;
  // With nothing to undo, the item shows the bare word and its key and is greyed. The greyed state
  // comes back through the last argument.
  EXPECT_EQ(UndoItemText(doc, false, greyed), "Undo " + KeyTail(IDM_EDIT_UNDO));
  EXPECT_TRUE(greyed);
  Run(IDM_SHOT_ADDOBJ);
  EXPECT_TRUE(ui.boxes.empty());  // no stereo question without a pair
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 2);
  EXPECT_EQ(doc.activeObject, 1);
  EXPECT_EQ(doc.GetInt(A_OBJECT, 1, OBJ_PARENT), 0);
  EXPECT_EQ(UndoItemText(doc, false, greyed), "Undo Add Object" + KeyTail(IDM_EDIT_UNDO));
  EXPECT_FALSE(greyed);
  EXPECT_FALSE(MenuItemGreyed(doc, IDM_EDIT_UNDO));
  Run(IDM_EDIT_UNDO);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 1);
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(UndoItemText(doc, true, greyed), "Redo Add Object" + KeyTail(IDM_EDIT_REDO));
}

TEST_F(MenuTest, StereoMovingObjectsCountUp) {
  MakeStereoPair();
  const struct {
    const char *left, *right;
  } rounds[] = {{"LObject01", "RObject01"}, {"LObject02", "RObject02"}};
  for (const auto& r : rounds) {
    MakeActive(0);
    // A finished round leaves its new left object active, and choosing the camera again makes a
    // setup step; it is cleared before the command runs.
    doc.ClearUndo();
    ui.answers.push_back(UIA_YES);
    const int32_t before = doc.GetSafeCount(A_OBJECT);
    Run(IDM_SHOT_ADDOBJ);
    ASSERT_EQ(doc.GetSafeCount(A_OBJECT), before + 2);
    Str l, rn;
    GetObjName(doc, before, l);
    GetObjName(doc, before + 1, rn);
    EXPECT_STREQ(l.Text(), r.left);
    EXPECT_STREQ(rn.Text(), r.right);
    // The left object comes first and the right one directly after it. They point at each other
    // through OBJ_OTHER, and the second round must go on to 02 instead of using 01 again.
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
  Run(IDM_SHOT_ADDOBJ);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), before);
}

TEST_F(MenuTest, OtherEyeKeepsThePlayRange) {
  const int32_t right = MakeStereoPair();
  EXPECT_FALSE(MenuItemGreyed(doc, IDM_STEREO_OTHEREYE));
  doc.playFirst = 60;
  doc.playLast = 70;
  // Both shots run from 0 to 99, so the range 60 to 70 is valid on either and is kept. The same
  // command leads back to the first camera.
  Run(IDM_STEREO_OTHEREYE);
  EXPECT_EQ(doc.activeObject, right);
  EXPECT_EQ(doc.playFirst, 60);
  EXPECT_EQ(doc.playLast, 70);
  Run(IDM_STEREO_OTHEREYE);
  EXPECT_EQ(doc.activeObject, 0);
}

TEST_F(MenuTest, OtherEyeIsGreyedWithoutAPartner) { EXPECT_TRUE(MenuItemGreyed(doc, IDM_STEREO_OTHEREYE)); }

TEST_F(MenuTest, RemoveObjectMakesTheCameraActive) {
  Run(IDM_SHOT_ADDOBJ);
  ASSERT_EQ(doc.activeObject, 1);
  Run(IDM_SHOT_REMOBJ);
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
  Run(IDM_SHOT_REMOBJ);
  EXPECT_EQ(doc.undolist.Count(), steps);
  ASSERT_EQ(watch.boxes.size(), 1u);
  EXPECT_EQ(watch.boxes[0].text, "The last camera can not be deleted");
  // A single box, shown with holding at 0, means the refused removal closed its group before the
  // warning.
  EXPECT_EQ(watch.holding, std::vector<int32_t>{0});
}

TEST_F(MenuTest, AddNoteSpansTheDefaultFrames) {
  SetPrefInt(PREF_noteDefaultFrames, 24);
  doc.currentFrame = 50;
  Run(IDM_EDIT_ADDNOTE);
  ASSERT_EQ(doc.GetSafeCount(A_NOTE), 1);
  EXPECT_EQ(doc.GetInt(A_NOTE, 0, NOTE_BEGIN), 50);
  // The end frame is inclusive: 50 + 24 - 1 = 73.
  EXPECT_EQ(doc.GetInt(A_NOTE, 0, NOTE_END), 73);
  EXPECT_EQ(UndoName(), "Add note");
}

TEST_F(MenuTest, NotesEditorOpensTheCurrentNoteOrAddsOne) {
  struct Opened : InstalledToolHooks {
    std::vector<int32_t> rows;
    void OpenNoteEditor(SceneDoc&, int32_t note) override { rows.push_back(note); }
  } opened;
  SetPrefInt(PREF_noteDefaultFrames, 24);
  // No note for the active shot: the command adds one and opens on it.
  Run(IDM_LAUNCH_EDITNOTES);
  ASSERT_EQ(doc.GetSafeCount(A_NOTE), 1);
  EXPECT_EQ(UndoName(), "Add note");
  EXPECT_EQ(opened.rows, std::vector<int32_t>{0});
  EXPECT_EQ(CurrentNoteRuid(doc), GetNoteRuid(doc, 0));
  // A second note becomes current; the command opens on it and adds nothing.
  Run(IDM_EDIT_ADDNOTE);
  ASSERT_EQ(doc.GetSafeCount(A_NOTE), 2);
  const int32_t steps = doc.undolist.Count();
  Run(IDM_LAUNCH_EDITNOTES);
  // Three openings: row 0 when the first note was made, row 1 when the add command made the
  // second, and row 1 again from the editor command.
  EXPECT_EQ(opened.rows, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(doc.undolist.Count(), steps);
  // With the current note gone the first note of the active shot is opened.
  SetCurrentNote(doc, 0);
  // The 0 above is a note ruid that stands for no current note, not row 0. The command falls back
  // to the first note of the active shot and makes it current again.
  Run(IDM_LAUNCH_EDITNOTES);
  EXPECT_EQ(opened.rows.back(), 0);
  EXPECT_EQ(CurrentNoteRuid(doc), GetNoteRuid(doc, 0));
  SetCurrentNote(doc, 0);
}

// ---------------------------------------------------------------- files

TEST_F(MenuTest, DeletedRecentFileDoesNothing) {
  AddRecentFile(File("gone.zvj").c_str());
  const int32_t objects = doc.GetSafeCount(A_OBJECT);
  // Recent file commands are 51000 plus the position in the list. The entry exists but no file was
  // written there, and the command must end without a box or a change to the scene.
  Run(51000);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(doc.file_name.Len(), 0);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), objects);
  Run(51005);  // no such entry
  EXPECT_TRUE(ui.boxes.empty());
}

// Two objects are saved, closing leaves a fresh scene with one object and no name, and the newest
// recent file brings both objects back. They come from the saved file, since closing left nothing
// to undo.
TEST_F(MenuTest, SaveAsCloseAndTheRecentFileReopensIt) {
  Run(IDM_SHOT_ADDOBJ);
  hooks.files.push_back(File("kept.zvj"));
  Run(IDM_FILE_SAVE_AS);
  ASSERT_EQ(std::string(doc.file_name.Text()), File("kept.zvj"));
  Str first;
  RecentFile(0, first);
  EXPECT_EQ(std::string(first.Text()), File("kept.zvj"));
  Run(IDM_FILE_CLOSE);
  EXPECT_EQ(doc.file_name.Len(), 0);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 1);
  EXPECT_TRUE(MenuItemGreyed(doc, IDM_EDIT_UNDO));  // nothing of the new scene can be undone
  Run(51000);
  EXPECT_EQ(std::string(doc.file_name.Text()), File("kept.zvj"));
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 2);
}

TEST_F(MenuTest, SaveACopyKeepsTheName) {
  hooks.files.push_back(File("main.zvj"));
  Run(IDM_FILE_SAVE_AS);
  doc.changed = 1;
  hooks.files.push_back(File("copy.zvj"));
  Run(IDM_FILE_SAVE_COPY);
  EXPECT_EQ(std::string(doc.file_name.Text()), File("main.zvj"));
  EXPECT_EQ(doc.changed, 1);
  Str first;
  RecentFile(0, first);
  EXPECT_EQ(std::string(first.Text()), File("copy.zvj"));
}

// The scene of two objects is saved and then merged with its own file, which gives four. One undo
// takes the merged two away again.
TEST_F(MenuTest, MergeAddsOneStep) {
  Run(IDM_SHOT_ADDOBJ);
  hooks.files.push_back(File("other.zvj"));
  Run(IDM_FILE_SAVE_AS);
  doc.ClearUndo();
  hooks.files.push_back(File("other.zvj"));
  ui.answers.push_back(UIA_YES);
  Run(IDM_FILE_MERGE);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 4);
  EXPECT_EQ(UndoName(), "File Merge");
  Run(IDM_EDIT_UNDO);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 2);
}

TEST_F(MenuTest, MergeOfAFileThatDoesNotLoadMergesNothing) {
  WriteBytes(File("bad.zvj"), "not a scene");
  hooks.files.push_back(File("bad.zvj"));
  ui.answers.push_back(UIA_NO);
  Run(IDM_FILE_MERGE);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 1);
  // Neither a step nor an open group may remain after the failed read; an open group would hold
  // back later menu commands.
  EXPECT_EQ(doc.undolist.Count(), 0);
  EXPECT_EQ(doc.holding, 0);
  ASSERT_GE(ui.boxes.size(), 2u);  // the question, then the reader's report
  // Cancel at the question reads nothing.
  ui.boxes.clear();
  hooks.files.push_back(File("bad.zvj"));
  ui.answers.push_back(UIA_CANCEL);
  Run(IDM_FILE_MERGE);
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(MenuTest, PointImportsAreOneStepEach) {
  WriteBytes(File("pts.txt"), "Alpha 1 2 3\nBeta 4 5 6\n");
  hooks.files.push_back(File("pts.txt"));
  const int32_t before = doc.undolist.Count();
  Run(IDM_IMPPNT);
  EXPECT_EQ(UndoName(), "Points Import");
  EXPECT_EQ(doc.undolist.Count(), before + 1);
  hooks.files.push_back(File("pts.txt"));
  Run(IDM_IMPTKP);
  EXPECT_EQ(UndoName(), "Tracker Location Import");
  // A file that is gone leaves no step and says so.
  hooks.files.push_back(File("none.txt"));
  const int32_t steps = doc.undolist.Count();
  Run(IDM_IMPPNT);
  EXPECT_EQ(doc.undolist.Count(), steps);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, "Couldn't open that file");
}

TEST_F(MenuTest, HelpOpensInstalledDocumentsAndGreysMissingOnes) {
  // Takes over both the menu hooks and the tool hooks for this test and collects the paths to be
  // opened instead of starting a program; the fixture's own menu hooks return when it ends.
  struct Opener : CountingMenuHooks, InstalledToolHooks {
    std::vector<std::string> opened;
    bool OpenProgramFile(const char* path) override {
      opened.push_back(path);
      return true;
    }
  } opener;
  // A program folder that holds the user manual and the licence only.
  const std::string folder = File("program");
  std::filesystem::create_directories(folder + "/Documentation");
  std::ofstream(folder + "/Documentation/ZentrovueUM.pdf") << "%PDF-1.4\n";
  std::ofstream(folder + "/Product License Agreement.rtf") << "{\\rtf1}\n";
  const char* saved = ProgramFolder;
  // ProgramFolder keeps a bare pointer into folder, so the string must stay unchanged until the
  // saved pointer is put back.
  ProgramFolder = folder.c_str();
  struct Case {
    int32_t id;
    const char* path;  // below the program folder; null: not installed
  };
  const Case cases[] = {
      {IDM_HELP_HELPPDF, "Documentation/ZentrovueUM.pdf"},
      {IDM_HELP_LICENSE, "Product License Agreement.rtf"},
      {IDM_HELP_PLANARPDF, nullptr},
      {IDM_HELP_ANAGUIDEPDF, nullptr},
      {IDM_HELP_KODRELPDF, nullptr},
  };
  for (const Case& c : cases) {
    opener.opened.clear();
    ui.boxes.clear();
    Run(c.id);
    // Greying and running are checked separately: a missing document is greyed, and running its
    // command anyway shows a box that explains why.
    EXPECT_EQ(MenuItemGreyed(doc, c.id), c.path == nullptr) << c.id;
    if (c.path) {
      ASSERT_EQ(opener.opened.size(), 1u) << c.id;
      EXPECT_EQ(opener.opened[0], folder + "/" + c.path);
      EXPECT_TRUE(ui.boxes.empty()) << c.id;
    } else {
      // One box that names the file and the folder it was looked for in.
      EXPECT_TRUE(opener.opened.empty()) << c.id;
      ASSERT_EQ(ui.boxes.size(), 1u) << c.id;
      const std::string& text = ui.boxes[0].text;
      EXPECT_NE(text.find("not installed"), std::string::npos) << text;
      EXPECT_NE(text.find(folder + "/Documentation"), std::string::npos) << text;
    }
  }
  ProgramFolder = saved;
  // Web pages and updates have no handler here.
  for (int32_t id : {IDM_HELP_READMSG, IDM_HELP_FEATURES, IDM_HELP_SUPPORT, IDM_HELP_WEBSITE, IDM_HELP_TUTORIAL, IDM_HELP_CHECKNOW, IDM_HELP_INSTALL}) EXPECT_FALSE(HasMenuHandler(id)) << id;
}

// ---------------------------------------------------------------- Track and Shot menu tools

// Every ray meets mesh 0 at distance 4.
class FlatMeshHooks : public TrkHooks {
 public:
  FlatMeshHooks() : prev_(SetTrkHooks(this)) {}
  ~FlatMeshHooks() override { SetTrkHooks(prev_); }
  double IntersectMesh(SceneDoc&, int32_t m, int32_t, int32_t, const Vector&, const Vector&) override {
    return m == 0 ? 4.0 : 0.0;
  }

 private:
  TrkHooks* prev_;
};

class MenuToolTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    cam = doc.activeObject;
    moving = AddMovingObject(doc, false);
    MakeActive(cam);
    doc.BeginUndo();
    // Corner and Post exist on both the camera and the moving object; Lonely is on the camera
    // alone, which gives the link test a tracker without a partner.
    for (const char* n : {"Corner", "Post", "Lonely"}) own.push_back(Tracker(cam, n));
    for (const char* n : {"Corner", "Post"}) other.push_back(Tracker(moving, n));
    doc.AcceptUndo("setup");
    doc.ClearUndo();
    ui.boxes.clear();
  }
  int32_t Tracker(int32_t o, const char* name) {
    int32_t t = -1;
    Trk(doc).CreateTrk(t, o);
    doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
    return t;
  }
  // Makes a step of its own, so step counts to compare against are taken after the selection.
  void Select(const std::vector<int32_t>& ts) {
    doc.BeginUndo();
    for (int32_t t : ts) Trk(doc).SetTrkSelected(t, true);
    doc.AcceptUndo("select");
  }
  int32_t cam = 0, moving = -1;
  std::vector<int32_t> own, other;
};

TEST_F(MenuToolTest, CrossLinkByName) {
  // Nothing selected: the box, no step.
  Run(IDM_TRACK_XLINK);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Select the trackers to be cross-linked");
  EXPECT_EQ(doc.undolist.Count(), 0);
  // The named pairs link; the one without a partner stays selected and is named in a warning.
  Select(own);
  Run(IDM_TRACK_XLINK);
  EXPECT_EQ(UndoName(), "Crosslink by name");
  // The link holds the index of the tracker on the other object; -1 means none. Linked trackers
  // are deselected, so what remains selected is what still needs a partner.
  EXPECT_EQ(doc.GetInt(A_TRACKER, own[0], TRACKER_LINK), other[0]);
  EXPECT_EQ(doc.GetInt(A_TRACKER, own[1], TRACKER_LINK), other[1]);
  EXPECT_EQ(doc.GetInt(A_TRACKER, own[2], TRACKER_LINK), -1);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, "Selected trackers had no match and were not cross-linked");
  EXPECT_TRUE(Trk(doc).IsTrkSelected(own[2]));
  EXPECT_FALSE(Trk(doc).IsTrkSelected(own[0]));
  // One step undoes the links.
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_TRACKER, own[0], TRACKER_LINK), -1);
}

TEST_F(MenuToolTest, DropOntoMesh) {
  FlatMeshHooks mesh;
  Run(IDM_TRACK_DROPONTO);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Select the trackers to be dropped");
  // Tracked at the current frame, straight ahead: the ray of the default
  // camera (at 0, -100, 10, 45 degrees) meets the mesh 4 units away.
  const int32_t f = doc.currentFrame;
  doc.BeginUndo();
  Trk(doc).SetTrkEnabled(own[0], 0, true);
  Trk(doc).SetTrkFrame(own[0], f, TRK_FLAGS_TRACKED, Point(0, 0), 0.9, false);
  doc.AcceptUndo("track");
  Select({own[0]});
  const int32_t steps = doc.undolist.Count();
  // No mesh shown: nothing dropped, a warning, no step.
  Run(IDM_TRACK_DROPONTO);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_NE(ui.boxes[1].text.find("nothing was dropped"), std::string::npos) << ui.boxes[1].text;
  EXPECT_EQ(doc.undolist.Count(), steps);
  doc.BeginUndo();
  doc.MakeNode(A_MESH, 0);
  doc.SetInt(1, A_MESH, 0, MESH_SHOW);
  doc.AcceptUndo("mesh");
  Run(IDM_TRACK_DROPONTO);
  EXPECT_EQ(UndoName(), "Drop trackers onto mesh");
  EXPECT_EQ(doc.GetInt(A_TRACKER, own[0], TRACKER_ISSEED), 1);
  // The three low bits must be set: a dropped tracker is locked on three axes, whatever the higher
  // bits hold.
  EXPECT_EQ(doc.GetInt(A_TRACKER, own[0], TRACKER_AXLOCK) & 7, 7);
  Vector seed;
  doc.GetValue(DT_VEC, &seed, 24, A_TRACKER, own[0], TRACKER_SEED);
  Vector start, dir;
  ASSERT_TRUE(Trk(doc).TrkRay(own[0], f, true, start, dir));
  // The hook reports a hit at distance 4 on mesh 0, so the seed is the ray's start plus four times
  // its direction.
  const Vector want = start + dir * 4.0;
  EXPECT_NEAR(seed.x, want.x, 1e-5);
  EXPECT_NEAR(seed.y, want.y, 1e-5);
  EXPECT_NEAR(seed.z, want.z, 1e-5);
  EXPECT_EQ(ui.boxes.size(), 2u);
}

// A reload fills the cache table, and the flush must then give the shot a different cache object
// and ask for one redraw. The scene's changed count stays 0, since dropping a cache edits nothing.
TEST_F(MenuTest, FlushShotCacheOpensTheShotAfresh) {
  ShotCacheTable& table = DocShotCacheTable(doc);
  table.ReloadAllShots();
  ShotCacheRef before = table.At(doc.activeShot);
  ASSERT_TRUE(before);
  Run(IDM_SHOT_FLUSH);
  ShotCacheRef after = table.At(doc.activeShot);
  ASSERT_TRUE(after);
  EXPECT_NE(before.get(), after.get());
  EXPECT_EQ(menu.redraws, 1);
  EXPECT_EQ(doc.changed, 0);
}

// Turns a document's index into its command and back. Two documents that shared a command could
// not both return their own index. Paths contain no backslash, and a command without a document
// gives -1.
TEST(HelpDocuments, EveryDocumentHasOneCommand) {
  for (int32_t k = 0; k < kHelpDocumentCount; ++k) {
    EXPECT_EQ(HelpDocumentOf(HelpDocumentCommand(k)), k);
    EXPECT_EQ(std::string(DocumentFile(k)).find('\\'), std::string::npos) << DocumentFile(k);
  }
  EXPECT_EQ(HelpDocumentOf(IDM_HELP_ABOUT), -1);
  EXPECT_STREQ(DocumentFile(42), "Documentation/ZentrovueUM.pdf");
}

}  // namespace

