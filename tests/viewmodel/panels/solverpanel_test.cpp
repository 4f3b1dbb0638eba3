#include "viewmodel/panels/solverpanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/testkit.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/pathfilter.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "uikit/areavals.h"
#include "viewmodel/panels/summary.h"
#include "viewmodel/base/toolsettings.h"

namespace {

// The usual shot runs over frames 0 to 9.
constexpr int32_t kFrames = 10;

// Takes the place of the real solve and writes down its calls as text, so that a test can check
// both their arguments and their order.
class FakeSolve final : public ControlSolveHooks {
 public:
  std::vector<std::string> calls;
  void SetPhaseRunScope(SceneDoc&, int32_t mode, int32_t target) override {
    calls.push_back("scope " + std::to_string(mode) + " " + std::to_string(target));
  }
  void RunSolveStep(SceneDoc&, int32_t mode) override { calls.push_back("solve " + std::to_string(mode)); }
};

class SolverPanelTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // The setter hands back the hooks that were in place. They are kept for TearDown, since the
    // new pointer refers to a member that goes away with the fixture.
    prevCtl_ = SetControlSolveHooks(&solve);
    MakeScene(doc);
    cam = doc.activeObject;
    Frames(cam, kFrames);
    // A setting outside the document: tests change it, so it is set to 1 both before and after.
    AppToolSettings.affect_all_wsz = 1;
  }
  void TearDown() override {
    SetControlSolveHooks(prevCtl_);
    AppToolSettings.affect_all_wsz = 1;
    DocTest::TearDown();
  }
  // Sets length, start and end of the object's shot together, so that the range always covers the
  // whole shot: 10 gives 0 to 9.
  void Frames(int32_t o, int32_t n) {
    ++doc.suppress;
    const int32_t s = doc.GetInt(A_OBJECT, o, OBJ_SHOT);
    doc.SetInt(n, A_SHOT, s, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, s, SHOT_START);
    doc.SetInt(n - 1, A_SHOT, s, SHOT_END);
    --doc.suppress;
  }
  // Counts by index from the newest step, 0, until no text is returned.
  int32_t Undos() const {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  std::string Newest() const {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }
  // Changes one attribute without an undo step, so that setup in the middle of a test does not
  // disturb the counts.
  void Set(int32_t v, int32_t a0, int32_t a1, int32_t a2 = -1) {
    ++doc.suppress;
    doc.SetInt(v, a0, a1, a2);
    --doc.suppress;
  }
  void SetD(double v, int32_t a0, int32_t a1, int32_t a2 = -1) {
    ++doc.suppress;
    doc.SetDouble(v, a0, a1, a2);
    --doc.suppress;
  }
  int32_t Mode(int32_t o) { return doc.GetInt(A_OBJECT, o, OBJ_SOLVEMD); }
  // A tracker on o valid at the frames given, with its far and ZWT flags.
  int32_t Tracker(int32_t o, const std::vector<int32_t>& frames, int32_t far, int32_t zwt) {
    int32_t t = -1;
    doc.BeginUndo();
    // CreateTrk fills in the index of the new tracker, which the following calls and the caller
    // use.
    Trk(doc).CreateTrk(t, o);
    Trk(doc).SetTrkEnabled(t, 0, true);
    for (int32_t f : frames) Trk(doc).SetTrkFrame(t, f, TRK_VALID, Point(0.1, 0.2), 0, true);
    doc.SetInt(far, A_TRACKER, t, TRACKER_WANTFAR);
    doc.SetInt(zwt, A_TRACKER, t, TRACKER_ISZWT);
    doc.AcceptUndo("tracker");
    return t;
  }
  // The tests that call this go on working on cam until they set activeObject themselves.
  int32_t NewMoving() {
    doc.BeginUndo();
    const int32_t o = NewObject(doc, true);
    doc.AcceptUndo("New object");
    return o;
  }
  // A second camera on a second shot, both shots one matched stereo pair.
  int32_t StereoPartner() {
    doc.BeginUndo();
    const int32_t c1 = NewCamera(doc);
    doc.AcceptUndo("New camera");
    Frames(c1, kFrames);
    Set(1, A_SHOT, doc.GetInt(A_OBJECT, cam, OBJ_SHOT), SHOT_STEREO);
    Set(2, A_SHOT, doc.GetInt(A_OBJECT, c1, OBJ_SHOT), SHOT_STEREO);
    // Confirms that the shots now count as a pair; the tests about the other eye would mean
    // nothing otherwise.
    EXPECT_EQ(StereoPartnerObject(doc, cam), c1);
    return c1;
  }
  // Shortens the calls: in most of them just the id and one or two of the other arguments matter.
  // A code of 0 is a plain click and a selection of -1 means no row.
  int32_t Command(int32_t id, int32_t code = 0, int32_t keys = 0, int32_t checked = 0, int32_t sel = -1) {
    return SolverPanelCommand(doc, id, code, keys, checked, sel);
  }

  SceneDoc doc;
  FakeSolve solve;
  int32_t cam = 0;

 private:
  ControlSolveHooks* prevCtl_ = nullptr;
};

// ---------------------------------------------------------------- lock-button rule

// The lock of one bit as the rule defines it: the value of the last keyed
// frame at or before g (0 before any key), and the keyed frames.
struct LockModel {
  std::map<int32_t, int32_t> keys;  // frame -> value keyed there
  // upper_bound finds the first key after g, so the key that counts is the one before it. With on
  // at 3 and off at 6, frame 5 gives 1, frame 6 gives 0, and frame 2 has no earlier key and gives
  // 0.
  int32_t At(int32_t g) const {
    auto it = keys.upper_bound(g);
    return it == keys.begin() ? 0 : std::prev(it)->second;
  }
  // The order of the tests is part of the rule: Ctrl wins over Shift, and both win over the kind
  // of click.
  void Click(int32_t f, int32_t keysHeld, int32_t code) {
    if (keysHeld & LOCKKEY_CTRL) {
      keys.clear();
    } else if (keysHeld & LOCKKEY_SHIFT) {
      keys.erase(keys.lower_bound(f), keys.end());  // the value before f carries on
    } else if (code == 0) {
      // The right side is evaluated first since C++17. That matters: keys[f] puts in a 0 entry for
      // a new frame, and At(f) would then find that 0 and not the carried value.
      keys[f] = At(f) ^ 1;
    } else {
      keys.erase(f);
    }
  }
};

// Plain, right, Shift and Ctrl clicks at keyed, unkeyed and carried frames,
// checked frame by frame on the lock word (value bit and key mark) against
// the rule, for a position lock on the object and the field of view of a
// moving object, which lands on its camera.
TEST_F(SolverPanelTest, LockButtonRuleFrameByFrame) {
  struct Click {
    int32_t frame, keys, code;
  };
  // Worked example for "Shift continues the previous frame": the clicks key on at 1, off at 4 and
  // on at 7. Shift at 4 drops the keys at 4 and 7, so the lock stays on from 1 to the end. A right
  // click on a key at 5 would drop that one alone.
  struct Case {
    const char* what;
    std::vector<Click> clicks;
  } cases[] = {
      {"plain click keys and carries", {{3, 0, 0}}},
      {"plain click on a carried frame keys it off", {{3, 0, 0}, {6, 0, 0}}},
      {"plain click on a keyed frame toggles it", {{3, 0, 0}, {3, 0, 0}}},
      {"right click on a keyed frame drops the key", {{2, 0, 0}, {5, 0, 0}, {5, 0, 1}}},
      {"right click on an unkeyed frame changes nothing", {{2, 0, 0}, {6, 0, 1}}},
      {"right click on the only key", {{4, 0, 0}, {4, 0, 1}}},
      {"Shift continues the previous frame", {{1, 0, 0}, {4, 0, 0}, {7, 0, 0}, {4, LOCKKEY_SHIFT, 0}}},
      {"Shift at frame 0 clears", {{2, 0, 0}, {0, LOCKKEY_SHIFT, 0}}},
      {"Ctrl clears every key", {{1, 0, 0}, {5, 0, 0}, {8, LOCKKEY_CTRL, 0}}},
      {"Ctrl with Shift acts as Ctrl", {{1, 0, 0}, {5, LOCKKEY_CTRL | LOCKKEY_SHIFT, 0}}},
      {"right click with Shift acts as Shift", {{1, 0, 0}, {3, 0, 0}, {3, LOCKKEY_SHIFT, 1}}},
  };
  const int32_t mover = NewMoving();
  // The object is the one active during the click, the owner the one whose lock word should
  // change. They differ where a moving object's button acts on its camera.
  struct Target {
    int32_t button, object, owner;
  } targets[] = {{IDC_SLV_UD, cam, cam}, {IDC_SLV_FOV, mover, cam}, {IDC_SLV_LOCK_HOLD, mover, cam}};
  for (const Target& tg : targets) {
    for (const Case& c : cases) {
      // A fresh lock word for every case.
      doc.BeginUndo();
      // Both words are cleared over all value bits, because the model starts empty and the last
      // case or target may have left keys behind.
      PropagateObjAxisLocks(doc, tg.owner, 0, AXL_VALUE_BITS);
      PropagateObjAxisLocks(doc, tg.object, 0, AXL_VALUE_BITS);
      doc.AcceptUndo("clear");
      const int32_t mask = LockButtonMask(tg.button);
      LockModel model;
      for (const Click& k : c.clicks) {
        doc.currentFrame = k.frame;
        doc.activeObject = tg.object;
        // Takes the lock words of the whole shot, so that a change at a distant frame also counts
        // as a change.
        auto words = [&] {
          std::vector<int32_t> w;
          for (int32_t g = 0; g < kFrames; ++g) w.push_back(GetObjAxisLockAt(doc, tg.owner, g));
          return w;
        };
        const std::vector<int32_t> was = words();
        const int32_t before = Undos();
        Command(tg.button, k.code, k.keys);
        // One step named after the button, or none when nothing changed.
        const bool changed = words() != was;
        // A click that leaves the words as they were, such as a right click on an unkeyed frame,
        // must add no undo step.
        EXPECT_EQ(Undos(), before + (changed ? 1 : 0)) << c.what;
        if (changed) EXPECT_EQ(Newest(), LockButtonLabel(tg.button)) << c.what;
        model.Click(k.frame, k.keys, k.code);
      }
      for (int32_t g = 0; g < kFrames; ++g) {
        const int32_t w = GetObjAxisLockAt(doc, tg.owner, g);
        EXPECT_EQ((w & mask) != 0, model.At(g) != 0) << c.what << " button " << tg.button << " frame " << g;
        // The same word holds the key marks, AXL_KEY_SHIFT bits above the values. A frame can have
        // its value bit set without a mark, when the value is carried from an earlier key.
        const bool keyed = (w >> AXL_KEY_SHIFT) & mask;
        EXPECT_EQ(keyed, model.keys.count(g) != 0) << c.what << " button " << tg.button << " key at frame " << g;
        // The moving object's own word must stay clear, which shows that the click went to the
        // camera and not to both.
        if (tg.owner != tg.object) EXPECT_EQ(GetObjAxisLockAt(doc, tg.object, g) & mask, 0) << c.what;
      }
    }
  }
  doc.activeObject = cam;
}

// The names of the buttons' undo steps and the bits they stand for.
TEST_F(SolverPanelTest, LockButtonTable) {
  struct Row {
    int32_t id, mask;
    const char* label;
  } rows[] = {
      {IDC_SLV_LR, 0x001, "Solver X-Axis Lock"},     {IDC_SLV_FB, 0x002, "Solver Y-Axis Lock"},
      {IDC_SLV_UD, 0x004, "Solver Z-Axis Lock"},     {IDC_SLV_TILT, 0x008, "Solver Tilt-Axis Lock"},
      {IDC_SLV_PAN, 0x010, "Solver Pan-Axis Lock"},  {IDC_SLV_ROLL, 0x020, "Solver Roll-Axis Lock"},
      {IDC_SLV_FOV, 0x040, "Solver FOV-Axis Lock"},  {IDC_SLV_LOCK_HOLD, 0x100, "Camera holding at position"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(LockButtonMask(r.id), r.mask);
    EXPECT_STREQ(LockButtonLabel(r.id), r.label);
  }
  // An id that is not a lock button gives an empty mask.
  EXPECT_EQ(LockButtonMask(IDC_SLV_MORE), 0);
}

// The summary panel's Hold button follows the same rule: a right click at a
// frame without a key changes nothing.
TEST_F(SolverPanelTest, SummaryHoldSharesTheRule) {
  doc.currentFrame = 2;
  SummaryCommand(doc, IDC_SLV_LOCK_HOLD, 0, true, nullptr);
  doc.currentFrame = 5;
  SummaryCommand(doc, IDC_SLV_LOCK_HOLD, 1, true, nullptr);
  // The click at 5 finds a carried value but no key, so the hold still runs from frame 2 to the
  // end.
  for (int32_t g = 0; g < kFrames; ++g) EXPECT_EQ((GetObjAxisLockAt(doc, cam, g) & AXL_HOLD) != 0, g >= 2) << g;
  doc.currentFrame = 2;
  SummaryCommand(doc, IDC_SLV_LOCK_HOLD, 1, true, nullptr);
  // Removing the single key takes away the carried values as well. The second bit, 12 places up,
  // is the key mark.
  for (int32_t g = 0; g < kFrames; ++g) EXPECT_EQ(GetObjAxisLockAt(doc, cam, g) & (AXL_HOLD | (AXL_HOLD << 12)), 0);
}

// ---------------------------------------------------------------- refresh

TEST_F(SolverPanelTest, RefreshShowsTheScene) {
  const int32_t mover = NewMoving();
  Set(2, A_OBJECT, cam, OBJ_LENSMODE);
  SetD(0.123456, A_OBJECT, cam, OBJ_SCNERR);
  // Automatic begin is switched off, so the view must show the begin frame as manual and editable,
  // with the stored 4.
  Set(0, A_OBJECT, cam, OBJ_AUTOBEG);
  Set(4, A_OBJECT, cam, OBJ_STARTF);
  doc.currentFrame = 3;
  Command(IDC_SLV_TILT);
  Command(IDC_SLV_LOCK_HOLD);
  SolverPanelView v;
  // A second argument of 0 fills the whole view; the playback check further down passes 1.
  SolverPanelValues(doc, 0, &v);
  // Four decimals, rounded: 0.123456 becomes 0.1235.
  EXPECT_EQ(v.error, "0.1235 hpix");
  EXPECT_EQ(v.modeRow, 1);  // Automatic
  EXPECT_TRUE(v.beginEnabled);
  EXPECT_FALSE(v.endEnabled);
  EXPECT_EQ(v.begin, 4);
  EXPECT_TRUE(v.manualBegin);
  EXPECT_TRUE(v.lowerEnabled);
  EXPECT_FALSE(v.lowerIsSync);
  EXPECT_TRUE(v.lock[5]);  // Tilt
  EXPECT_FALSE(v.lock[4]);
  EXPECT_TRUE(v.hold && v.holdEnabled && v.fovEnabled);
  EXPECT_TRUE(v.locksLit);
  EXPECT_FALSE(v.filterLit);
  EXPECT_FALSE(v.moreLit);
  EXPECT_TRUE(v.allWorldEnabled && v.allWorld);

  // A moving object: its camera's hold, not its own.
  doc.activeObject = mover;
  SolverPanelValues(doc, 0, &v);
  EXPECT_TRUE(v.hold);
  // The moving object shows its camera's hold but cannot change it here, while its field of view
  // stays open.
  EXPECT_FALSE(v.holdEnabled);
  EXPECT_TRUE(v.fovEnabled);
  EXPECT_FALSE(v.lock[5]);

  // Playback steps refresh only the locks and the error.
  doc.activeObject = cam;
  // A new view, so that the fields a playback step leaves alone still have their starting values,
  // such as -1 for the mode row.
  SolverPanelView p;
  SolverPanelValues(doc, 1, &p);
  EXPECT_EQ(p.modeRow, -1);
  EXPECT_EQ(p.begin, 0);
  EXPECT_TRUE(p.lock[5]);
  EXPECT_EQ(p.error, "0.1235 hpix");

  // Individual mocap: the lower list holds the shot's sync mode.
  Set(9, A_OBJECT, cam, OBJ_SOLVEMD);
  Set(2, A_SHOT, doc.activeShot, SHOT_SYNC);
  SolverPanelValues(doc, 0, &v);
  EXPECT_TRUE(v.lowerIsSync && v.lowerEnabled);
  EXPECT_EQ(v.lowerRow, 2);
  EXPECT_EQ(v.modeRow, 7);
  EXPECT_FALSE(v.manualEnabled);
}

TEST_F(SolverPanelTest, ModeTable) {
  const char* texts[] = {"Disabled", "Automatic", "Refine", "Tripod", "Refine Tripod", "Indirectly",
                         "GeoHTrack", "Individual mocap", "Stereo", "From Seed Points", "From Path"};
  // The order shown to the user differs from the stored numbers, so a row must go through the
  // table before it is stored: row 0 is mode 7, and mode 0 is row 1.
  const int32_t values[] = {7, 0, 1, 2, 3, 6, 10, 9, 8, 4, 5};
  for (int32_t r = 0; r < kSolverModeRows; ++r) {
    EXPECT_STREQ(kSolverModeTexts[r], texts[r]);
    EXPECT_EQ(kSolverModeValues[r], values[r]);
    EXPECT_EQ(SolverModeRow(values[r]), r);
    EXPECT_EQ(SolverModeByText(texts[r]), values[r]);
  }
  EXPECT_EQ(SolverModeRow(11), -1);
  EXPECT_EQ(SolverModeByText("Sideways"), -1);
}

// ---------------------------------------------------------------- modes

// Refine, Refine Tripod, Disabled, Stereo and Individual mocap reach the
// other eye; the others do not.
TEST_F(SolverPanelTest, ModeChangeAndTheOtherEye) {
  const int32_t other = StereoPartner();
  for (int32_t row = 0; row < kSolverModeRows; ++row) {
    // Both eyes start from 6 in every round, so a partner that was not reached is seen by its
    // unchanged 6.
    Set(6, A_OBJECT, cam, OBJ_SOLVEMD);  // Indirectly: no tripod question
    Set(6, A_OBJECT, other, OBJ_SOLVEMD);
    const int32_t v = kSolverModeValues[row];
    const int32_t before = Undos();
    Command(IDC_SLV_MODE, 1, 0, 0, row);
    EXPECT_EQ(Mode(cam), v) << kSolverModeTexts[row];
    const bool reaches = v == 1 || v == 3 || v == 7 || v == 8 || v == 9;
    EXPECT_EQ(Mode(other), reaches ? v : 6) << kSolverModeTexts[row];
    // For row "Indirectly" the mode is already 6, so no step is expected and none is checked.
    if (v != 6) {
      EXPECT_EQ(Undos(), before + 1);
      EXPECT_EQ(Newest(), "Solver Mode");
    }
  }
  // Other notifications of the list do nothing.
  Set(0, A_OBJECT, cam, OBJ_SOLVEMD);
  // Row 2 is a valid choice, but the notification code is 7 and not 1, so the mode must stay 0.
  Command(IDC_SLV_MODE, 7, 0, 0, 2);
  EXPECT_EQ(Mode(cam), 0);
}

// Leaving a tripod mode with every tracker far asks; Yes makes them normal
// in the same undo step, No keeps them, Cancel keeps the mode and adds no step.
TEST_F(SolverPanelTest, LeavingTripodAsks) {
  // Two far trackers, so that changing one back to normal can later show that a single such
  // tracker stops the question.
  const int32_t a = Tracker(cam, {0, 9}, 1, 0), b = Tracker(cam, {0}, 1, 0);
  // The fields are the expected mode, far flag and undo step after the given answer.
  struct Case {
    int32_t answer;
    int32_t mode, far;
    bool step;
  } cases[] = {{UIA_NO, 0, 1, true}, {UIA_CANCEL, 2, 1, false}, {UIA_YES, 0, 0, true}};  // Yes last: it is undone
  for (const Case& c : cases) {
    // The starting state is written anew for each answer, since "No" leaves the mode changed.
    Set(2, A_OBJECT, cam, OBJ_SOLVEMD);
    Set(1, A_TRACKER, a, TRACKER_WANTFAR);
    Set(1, A_TRACKER, b, TRACKER_WANTFAR);
    ui.boxes.clear();
    ui.answers = {c.answer};
    const int32_t before = Undos();
    Command(IDC_SLV_MODE, 1, 0, 0, SolverModeRow(0));
    ASSERT_GE(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Leaving Tripod Solving Mode");
    // The low four bits of the box type hold the set of buttons; the rest is masked off.
    EXPECT_EQ(ui.boxes[0].type & 15, UIB_YESNOCANCEL);
    // "Yes" brings up one more box after the question, the other answers do not.
    EXPECT_EQ(ui.boxes.size(), c.answer == UIA_YES ? 2u : 1u);
    EXPECT_EQ(Mode(cam), c.mode);
    EXPECT_EQ(doc.GetInt(A_TRACKER, a, TRACKER_WANTFAR), c.far);
    EXPECT_EQ(doc.GetInt(A_TRACKER, b, TRACKER_WANTFAR), c.far);
    EXPECT_EQ(Undos(), before + (c.step ? 1 : 0)) << c.answer;
    if (c.answer == UIA_YES) {
      doc.UndoStep();  // one step takes back the mode and the far flags
      EXPECT_EQ(Mode(cam), 2);
      EXPECT_EQ(doc.GetInt(A_TRACKER, a, TRACKER_WANTFAR), 1);
    }
  }
  // Tripod to Refine Tripod asks nothing; a tracker that is not far neither.
  ui.boxes.clear();
  Set(2, A_OBJECT, cam, OBJ_SOLVEMD);
  Command(IDC_SLV_MODE, 1, 0, 0, SolverModeRow(3));
  EXPECT_EQ(Mode(cam), 3);
  // One tracker that is not far is enough to leave tripod mode without a question.
  Set(0, A_TRACKER, b, TRACKER_WANTFAR);
  Command(IDC_SLV_MODE, 1, 0, 0, SolverModeRow(0));
  EXPECT_EQ(Mode(cam), 0);
  EXPECT_TRUE(ui.boxes.empty());
  // The summary panel's hook asks the same question.
  Set(1, A_TRACKER, b, TRACKER_WANTFAR);
  ui.answers = {UIA_CANCEL};
  AutoTrackSummaryHooks hooks;
  // The hook returns 0 for Cancel.
  EXPECT_EQ(hooks.ConfirmLeaveTripod(doc, cam), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Leaving Tripod Solving Mode");
}

TEST_F(SolverPanelTest, SwitchesReachThePartner) {
  const int32_t other = StereoPartner();
  struct Row {
    int32_t id, attr;
    const char* label;
    int32_t on;
  } rows[] = {{IDC_SLV_EFFORT, OBJ_EFFORT, "Slow but sure", 1},
              {IDC_SLV_INDEPENDENT, OBJ_INDEPENDENT, "Set solve-independently", 1}};
  for (const Row& r : rows) {
    Command(r.id, 0, 0, 1);
    EXPECT_EQ(Newest(), r.label);
    EXPECT_EQ(doc.GetInt(A_OBJECT, cam, r.attr), r.on);
    EXPECT_EQ(doc.GetInt(A_OBJECT, other, r.attr), r.on);
  }
  Command(IDC_SLV_DIRECTION, 1, 0, 0, 5);
  EXPECT_EQ(Newest(), "Direction Estimate");
  EXPECT_EQ(doc.GetInt(A_OBJECT, other, OBJ_AUTOMD), 5);
  // Checking the manual box clears the automatic flag. Unlike the switches above, this one stays
  // with the active camera: the partner keeps its 1.
  Command(IDC_SLV_MANUAL_BEGIN, 0, 0, 1);
  EXPECT_EQ(Newest(), "Begin-frame auto");
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_AUTOBEG), 0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, other, OBJ_AUTOBEG), 1);
  Command(IDC_SLV_CONSTRAIN, 0, 0, 1);
  EXPECT_EQ(Newest(), "Set Constrains/Alignments");
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_CONSTRAIN), 1);
  // The all-world-sizes box writes nothing to the scene.
  const int32_t before = Undos();
  // This box changes the tool settings, which undo does not cover, so the count stays the same.
  Command(IDC_SLV_ALL_WORLD, 0, 0, 0);
  EXPECT_EQ(AppToolSettings.affect_all_wsz, 0);
  EXPECT_EQ(Undos(), before);
  // These buttons leave the scene to the caller: the return value says which panel to toggle.
  EXPECT_EQ(Command(IDC_SLV_MORE), SPA_TOGGLE_ADVANCED);
  EXPECT_EQ(Command(IDC_SLV_FILTERING_CONTROL), SPA_TOGGLE_FILTER);
  EXPECT_EQ(Command(IDC_SLV_SOFT_MORE), SPA_TOGGLE_LOCKS);
}

// ---------------------------------------------------------------- Clear and Go!

TEST_F(SolverPanelTest, ClearVariants) {
  const int32_t mover = NewMoving();
  HexKey key;
  key.x = 3, key.y = 4, key.z = 5, key.valid = SAMPLE_KEY;
  // Run before each case, because the cases clear different things. The values 0.5, 7 and 8 differ
  // from one another, so a check can tell which attribute was left alone.
  auto seed = [&] {
    doc.BeginUndo();
    SetObjPathKey(doc, cam, 4, key, HEX_SEED);
    doc.SetDouble(0.5, A_OBJECT, cam, OBJ_SCNERR);
    doc.SetDouble(7.0, A_OBJECT, cam, OBJ_WLDSZ);
    doc.SetDouble(8.0, A_OBJECT, mover, OBJ_WLDSZ);
    doc.AcceptUndo("setup");
  };
  auto seedKeyed = [&] {
    HexKey k;
    return GetObjPathKey(doc, cam, 4, k, HEX_SEED) == SAMPLE_KEY;
  };
  const double pref = PrefDouble(PREF_worldSize);
  // The flags list what the click should clear. Ctrl works on the seed path and leaves the
  // solution alone; the other two clicks reset the solution, and Shift adds the world sizes.
  struct Case {
    int32_t keys;
    std::vector<int32_t> answers;
    const char* label;  // null: nothing done
    bool errorCleared, worldReset, seedCleared;
  } cases[] = {
      {0, {}, "Master solution reset", true, false, false},
      {LOCKKEY_SHIFT, {}, "Master solution reset", true, true, false},
      {LOCKKEY_CTRL, {UIA_YES}, "Clear seed path", false, false, true},
      {LOCKKEY_CTRL, {UIA_NO}, "Clear seed path", false, false, true},
      {LOCKKEY_CTRL, {UIA_CANCEL}, nullptr, false, false, false},
      {LOCKKEY_CTRL | LOCKKEY_SHIFT, {UIA_NO}, "Clear seed path", false, false, true},
  };
  for (const Case& c : cases) {
    seed();
    ASSERT_TRUE(seedKeyed());
    ui.boxes.clear();
    ui.answers.assign(c.answers.begin(), c.answers.end());
    const int32_t before = Undos();
    Command(IDC_SLV_CLEAR, 0, c.keys);
    // Cancel leaves no step at all, not an empty one.
    EXPECT_EQ(Undos(), before + (c.label ? 1 : 0)) << c.keys;
    if (c.label) EXPECT_EQ(Newest(), c.label);
    if (c.keys & LOCKKEY_CTRL) {
      // One question is asked. "Yes" and "No" both clear the seed path; they differ in the seed
      // field of view, which is not looked at here.
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, "Clear seed fov as well as seed path?");
      EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
    }
    EXPECT_EQ(doc.GetDouble(A_OBJECT, cam, OBJ_SCNERR), c.errorCleared ? 0.0 : 0.5) << c.keys;
    EXPECT_EQ(doc.GetDouble(A_OBJECT, cam, OBJ_WLDSZ), c.worldReset ? pref : 7.0) << c.keys;
    // A reset with Shift reaches the moving object too, although the camera is the active one.
    EXPECT_EQ(doc.GetDouble(A_OBJECT, mover, OBJ_WLDSZ), c.worldReset ? pref : 8.0) << c.keys;
    EXPECT_EQ(seedKeyed(), !c.seedCleared) << c.keys;
  }
  // A moving object asks the shorter question.
  doc.activeObject = mover;
  ui.boxes.clear();
  ui.answers = {UIA_CANCEL};
  Command(IDC_SLV_CLEAR, 0, LOCKKEY_CTRL);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Clear seed path");
  // Without a field of view of its own to ask about, the box offers just OK and Cancel.
  EXPECT_EQ(ui.boxes[0].type & 15, UIB_OKCANCEL);
}

TEST_F(SolverPanelTest, GoRunsTheExecutorsSolve) {
  Command(CMD_GO);
  ASSERT_EQ(solve.calls.size(), 2u);
  // The scope must be set before the solve starts, so the order of the two entries matters.
  EXPECT_EQ(solve.calls[0], "scope 2 -1");
  EXPECT_EQ(solve.calls[1], "solve 0");
  // Clears first, so that the menu command below can come from this registration alone.
  ClearMenuCommands();
  RegisterSolverMenuCommands();
  DoMenuCommand(doc, IDM_SOLVER_GO, 0);
  // The menu item makes the same two calls as the button: two from before and two more.
  EXPECT_EQ(solve.calls.size(), 4u);
  ClearMenuCommands();
}

// ---------------------------------------------------------------- spinners

TEST_F(SolverPanelTest, SeederFramesClampAndReport) {
  // Five trackers for the count between frames 2 and 9: two plain, one far, one with the ZWT flag
  // and one that has no valid frame 9. Their indices run from 0 to 4 in this order.
  Tracker(cam, {2, 9}, 0, 0);
  Tracker(cam, {2, 9}, 0, 0);
  Tracker(cam, {2, 9}, 1, 0);
  Tracker(cam, {2, 9}, 0, 1);
  Tracker(cam, {2}, 0, 0);  // not valid at the end frame
  Set(2, A_OBJECT, cam, OBJ_STARTF);
  doc.currentFrame = 0;
  // A typed begin frame past the shot's end: stored and shown clamped, the
  // current frame follows, the status line counts the trackers.
  double shown = 0;
  ui.status.clear();
  // Three flags in one call act as a typed value: a drag that opens, changes and closes at once.
  // 500 is cut to 9, the last frame of the shot.
  ASSERT_TRUE(SolverPanelSpinner(doc, IDC_SLV_END, SPN_BEGIN | SPN_CHANGE | SPN_END, 500, 0, &shown));
  EXPECT_EQ(shown, kFrames - 1);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_ENDF), kFrames - 1);
  EXPECT_EQ(doc.currentFrame, kFrames - 1);
  EXPECT_EQ(Newest(), "End Frame");
  ASSERT_FALSE(ui.status.empty());
  // The fifth tracker is missing from the text altogether: it is not valid at both ends, so it is
  // not counted as ignored.
  EXPECT_EQ(ui.status.back(), "2 Trackers in common between frames 2 and 9, ignoring 1 far and 1 ZWT");
  // On a tripod far trackers count; the labels follow "First frame is 1".
  Set(2, A_OBJECT, cam, OBJ_SOLVEMD);
  ++AppPrefs->suppress;
  AppPrefs->SetInt(1, PREF_first1);
  --AppPrefs->suppress;
  // On a tripod the far tracker joins the two plain ones, which makes 3. The labels move up by
  // one, from 2 and 9 to 3 and 10, while the stored frames stay the same.
  EXPECT_EQ(ReportTrackersInCommon(doc), "3 Trackers in common between frames 3 and 10, ignoring 0 far and 1 ZWT");
  ++AppPrefs->suppress;
  AppPrefs->SetInt(0, PREF_first1);
  --AppPrefs->suppress;
  // Tracker 3 is the one made with the ZWT flag. With the flag off it counts as the fourth, and
  // the part about ignored trackers disappears from the text.
  Set(0, A_TRACKER, 3, TRACKER_ISZWT);
  EXPECT_EQ(ReportTrackersInCommon(doc), "4 Trackers in common between frames 2 and 9");

  // A drag is one undo step from the value at its start; cancel leaves none.
  const int32_t before = Undos();
  SolverPanelSpinner(doc, IDC_SLV_BEGIN, SPN_BEGIN, 2, 0, &shown);
  SolverPanelSpinner(doc, IDC_SLV_BEGIN, SPN_CHANGE, 3, 0, &shown);
  SolverPanelSpinner(doc, IDC_SLV_BEGIN, SPN_CHANGE, 5.4, 0, &shown);
  // Frames are whole numbers, so 5.4 is shown and stored as 5.
  EXPECT_EQ(shown, 5);
  // During a drag the panel remembers which control owns it; 0 means that no drag is open.
  EXPECT_EQ(SolverDragControl(), IDC_SLV_BEGIN);
  SolverPanelSpinner(doc, IDC_SLV_BEGIN, SPN_END, 5.4, 0, &shown);
  EXPECT_EQ(SolverDragControl(), 0);
  EXPECT_EQ(Undos(), before + 1);
  EXPECT_EQ(Newest(), "Begin Frame");
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_STARTF), 5);
  SolverPanelSpinner(doc, IDC_SLV_BEGIN, SPN_BEGIN, 5, 0, &shown);
  SolverPanelSpinner(doc, IDC_SLV_BEGIN, SPN_CHANGE, 1, 0, &shown);
  SolverPanelSpinner(doc, IDC_SLV_BEGIN, SPN_CANCEL, 1, 0, &shown);
  // The change to 1 was taken back by the cancel, so the value from the start of the drag is there
  // again.
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_STARTF), 5);
  EXPECT_EQ(Undos(), before + 1);
  EXPECT_EQ(doc.holding, 0);
}

// World sizes on every object (flag on) or on the object and its partner;
// the marked spinner's right click resets them to 100.
TEST_F(SolverPanelTest, WorldSizes) {
  const int32_t other = StereoPartner();
  const int32_t mover = NewMoving();
  // With the flag on, the moving object follows to 40; with it off, it keeps the 9 it was given.
  struct Case {
    int32_t all;
    const char* label;
    const char* reset;
    double moverAfter;
  } cases[] = {{1, "All world sizes", "Reset world sizes", 40}, {0, "World Size", "Reset world size", 9}};
  for (const Case& c : cases) {
    // Set again in each round, since the first round leaves the moving object at 100.
    SetD(9, A_OBJECT, mover, OBJ_WLDSZ);
    AppToolSettings.affect_all_wsz = c.all;
    double shown = 0;
    SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_BEGIN, 10, 0, &shown);
    SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_CHANGE, 30, 0, &shown);
    SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_CHANGE, 40, 0, &shown);
    SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_END, 40, 0, &shown);
    EXPECT_EQ(Newest(), c.label);
    EXPECT_EQ(doc.GetDouble(A_OBJECT, cam, OBJ_WLDSZ), 40);
    EXPECT_EQ(doc.GetDouble(A_OBJECT, other, OBJ_WLDSZ), 40);
    EXPECT_EQ(doc.GetDouble(A_OBJECT, mover, OBJ_WLDSZ), c.moverAfter);
    SolverPanelView v;
    SolverPanelValues(doc, 0, &v);
    // The spinner is marked when the sizes are set one by one, and not marked when they are set
    // together.
    EXPECT_EQ(v.worldMarked, c.all ? 0 : 1);
    SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_KEYCLICK, 40, 0, &shown);
    EXPECT_EQ(Newest(), c.reset);
    EXPECT_EQ(doc.GetDouble(A_OBJECT, cam, OBJ_WLDSZ), 100);
    EXPECT_EQ(doc.GetDouble(A_OBJECT, other, OBJ_WLDSZ), 100);
    EXPECT_EQ(doc.GetDouble(A_OBJECT, mover, OBJ_WLDSZ), c.all ? 100 : 9);
  }
}

// With a single object the box is unchecked and disabled, but the spinner
// still follows the stored flag.
TEST_F(SolverPanelTest, SingleObjectWorldSize) {
  AppToolSettings.affect_all_wsz = 1;
  SolverPanelView v;
  SolverPanelValues(doc, 0, &v);
  // The view reports false while the setting itself is still 1, so the two must not be taken for
  // the same thing.
  EXPECT_FALSE(v.allWorld);
  EXPECT_FALSE(v.allWorldEnabled);
  double shown = 0;
  SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_BEGIN | SPN_CHANGE | SPN_END, 12, 0, &shown);
  EXPECT_EQ(Newest(), "All world sizes");
}

// A notification from another control, or one outside a drag, is logged and
// ignored; a command during a drag waits for it to close.
TEST_F(SolverPanelTest, StrayNotificationsAndHeldCommands) {
  const int32_t before = Undos();
  double shown = 0;
  // The return value tells the caller that nothing was done. The second and third calls name a
  // real control, but no drag is open for them to belong to.
  EXPECT_FALSE(SolverPanelSpinner(doc, 4242, SPN_BEGIN | SPN_CHANGE | SPN_END, 1, 0, &shown));
  EXPECT_FALSE(SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_CHANGE, 55, 0, &shown));
  EXPECT_FALSE(SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_END, 55, 0, &shown));
  EXPECT_FALSE(PathFilterSpinner(doc, 4242, SPN_BEGIN, 1, 0));
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(Undos(), before);
  EXPECT_NE(doc.GetDouble(A_OBJECT, cam, OBJ_WLDSZ), 55);

  SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_BEGIN, 10, 0, &shown);
  SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_CHANGE, 20, 0, &shown);
  // Running the command now would put its change inside the open drag. It is queued instead, so
  // the attribute below is still 0.
  EXPECT_EQ(Command(IDC_SLV_EFFORT, 0, 0, 1), SPA_NONE);  // a key during the drag
  EXPECT_EQ(HeldSolverCommandCount(), 1u);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_EFFORT), 0);
  // Ending the drag closes its undo step first and then runs the queued command, which gives two
  // steps in that order. Index 1 is the older one.
  SolverPanelSpinner(doc, IDC_SLV_WORLD, SPN_END, 20, 0, &shown);
  EXPECT_EQ(HeldSolverCommandCount(), 0u);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_EFFORT), 1);
  Str s;
  doc.GetUndoText(s, 1);
  EXPECT_STREQ(s.Text(), "All world sizes");
  EXPECT_EQ(Newest(), "Slow but sure");

  // The filter dialog's boxes wait for its spinner's drag the same way.
  PathFilterSpinner(doc, IDC_FILT_FREQ, SPN_BEGIN, 5, 0);
  PathFilterSpinner(doc, IDC_FILT_FREQ, SPN_CHANGE, 6, 0);
  PathFilterCommand(doc, IDC_FILT_X, false, false);
  // The filter dialog's commands go into the same queue as the panel's, so one count covers both.
  EXPECT_EQ(HeldSolverCommandCount(), 1u);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_FILTCTL), 0);
  PathFilterSpinner(doc, IDC_FILT_FREQ, SPN_END, 6, 0);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_FILTCTL), 1);
  s.Clear();
  doc.GetUndoText(s, 1);
  EXPECT_STREQ(s.Text(), "Filter Frequency");
  EXPECT_EQ(Newest(), "Change filter enable");
}

// ---------------------------------------------------------------- path filter

TEST_F(SolverPanelTest, FilterChannelTable) {
  // With Y up, the Y and Z boxes trade bits: Y goes from 0x02 to 0x04 and Z from 0x04 to 0x02. The
  // other channels keep theirs.
  struct Row {
    int32_t id, zUp, yUp;
  } rows[] = {{IDC_FILT_X, 0x01, 0x01},    {IDC_FILT_Y, 0x02, 0x04},   {IDC_FILT_Z, 0x04, 0x02},
              {IDC_FILT_TILT, 0x08, 0x08}, {IDC_FILT_PAN, 0x10, 0x10}, {IDC_FILT_ROLL, 0x20, 0x20},
              {IDC_FILT_FOV, 0x40, 0x40},  {IDC_FILT_DIST, 0x80, 0x80}};
  for (const Row& r : rows) {
    EXPECT_EQ(FilterChannelBit(r.id, 0), r.zUp) << r.id;
    EXPECT_EQ(FilterChannelBit(r.id, 1), r.yUp) << r.id;
    EXPECT_EQ(FilterChannelBit(r.id, 2), r.yUp) << r.id;
  }
  EXPECT_EQ(FilterChannelBit(IDC_FILT_APPLY, 0), 0);
  // In a Y-up scene "Y" sets 0x04, its box shows it, and the panel lights up.
  Set(1, A_SCENE, SCENE_AXES);
  PathFilterCommand(doc, IDC_FILT_Y, false, false);
  EXPECT_EQ(Newest(), "Change filter enable");
  // The axis setting is 1, so the Y box stores 0x04, the bit that belongs to Z in a Z-up scene.
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_FILTCTL), 0x04);
  PathFilterView f;
  PathFilterValues(doc, &f);
  EXPECT_TRUE(f.checked[1]);
  EXPECT_FALSE(f.checked[2]);
  SolverPanelView v;
  SolverPanelValues(doc, 0, &v);
  EXPECT_TRUE(v.filterLit);
  // Nothing but the axis setting changes here; the stored 0x04 is now shown by the Z box.
  Set(0, A_SCENE, SCENE_AXES);
  PathFilterValues(doc, &f);
  EXPECT_FALSE(f.checked[1]);
  EXPECT_TRUE(f.checked[2]);
}

// "Apply Filter Now" gives the path of the filter called directly with the
// same range and target; "Reset Filter" leaves one key of each.
TEST_F(SolverPanelTest, ApplyAndResetFilter) {
  constexpr int32_t n = 40;
  // A longer shot, so that the playback range 5 to 30 is clearly a part of it.
  Frames(cam, n);
  doc.BeginUndo();
  for (int32_t f = 0; f < n; ++f) {
    HexKey k;
    // Uneven curves, so that smoothing really changes them; a path that was already smooth could
    // pass without the filter doing anything.
    k.x = std::sin(f * 0.7) + 0.01 * f * f;
    k.y = std::cos(f * 1.3);
    k.z = 10 + 0.2 * ((f * 7) % 5);
    k.pan = 0.01 * f;
    k.valid = SAMPLE_KEY;
    SetObjPathKey(doc, cam, f, k, HEX_SOLVE);
    SetObjFovHist(doc, cam, f, 0.8 + 0.02 * ((f * 3) % 4), SAMPLE_KEY);
  }
  // Filters X, Z and the field of view, and leaves the other channels off.
  doc.SetInt(0x01 | 0x04 | 0x40, A_OBJECT, cam, OBJ_FILTCTL);
  KeyObjFiltFrq(doc, cam, 0, 2.0);
  KeyObjFiltStr(doc, cam, 0, 0.8);
  doc.AcceptUndo("setup");
  doc.playFirst = 5;
  doc.playLast = 30;
  // Collects the solved and the seed data of both path and field of view with the key flags, so
  // that writing to the wrong one of them shows up as a difference.
  auto snapshot = [&] {
    std::vector<double> out;
    for (int32_t f = 0; f < n; ++f) {
      for (int32_t choice : {HEX_SOLVE, HEX_SEED}) {
        HexKey k;
        GetObjPathKey(doc, cam, f, k, choice);
        out.insert(out.end(), {k.x, k.y, k.z, k.pan, static_cast<double>(k.valid)});
      }
      double fov = 0;
      GetObjFovHistKey(doc, cam, f, fov);
      out.push_back(fov);
      GetObjFovSeedKey(doc, cam, f, fov);
      out.push_back(fov);
    }
    return out;
  };
  const std::vector<double> original = snapshot();
  struct Case {
    bool toSeed, playback;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    PathFilterCommand(doc, IDC_FILT_APPLY, c.toSeed, c.playback);
    EXPECT_EQ(Newest(), "Run filter");
    const std::vector<double> viaDialog = snapshot();
    // The undo must bring back the exact original, as the direct calls have to start from the same
    // data.
    doc.UndoStep();
    ASSERT_EQ(snapshot(), original);
    doc.BeginUndo();
    // A first and last of -1 means the full shot, 5 and 30 the playback range set above.
    const int32_t first = c.playback ? 5 : -1, last = c.playback ? 30 : -1;
    FilterObjPath(doc, cam, c.toSeed ? 1 : 0, first, last);
    FilterObjFov(doc, cam, c.toSeed ? 1 : 0, first, last);
    doc.AcceptUndo("direct");
    EXPECT_EQ(viaDialog, snapshot()) << c.toSeed << c.playback;
    // Rules out the case where both ways agree because neither did anything.
    EXPECT_NE(viaDialog, original) << c.toSeed << c.playback;
    doc.UndoStep();
  }

  // Frequency and strength spinners key at the current frame.
  doc.currentFrame = 12;
  PathFilterSpinner(doc, IDC_FILT_FREQ, SPN_BEGIN, 2, 0);
  PathFilterSpinner(doc, IDC_FILT_FREQ, SPN_CHANGE, 3.5, 0);
  PathFilterSpinner(doc, IDC_FILT_FREQ, SPN_END, 3.5, 0);
  EXPECT_EQ(Newest(), "Filter Frequency");
  PathFilterSpinner(doc, IDC_FILT_STRENGTH, SPN_BEGIN | SPN_CHANGE | SPN_END, 0.25, 0);
  EXPECT_EQ(Newest(), "Filter Strength");
  PathFilterView v;
  PathFilterValues(doc, &v);
  EXPECT_EQ(v.frequency, 3.5);
  EXPECT_EQ(v.strength, 0.25);
  EXPECT_TRUE(v.frequencyKeyed && v.strengthKeyed);
  // On the marked spinner a key click removes the key at the current frame; the value passed along
  // does not matter for that.
  PathFilterSpinner(doc, IDC_FILT_STRENGTH, SPN_KEYCLICK, 0.25, 0);
  EXPECT_EQ(Newest(), "Deleted Filter Strength Key");
  PathFilterValues(doc, &v);
  EXPECT_FALSE(v.strengthKeyed);

  PathFilterCommand(doc, IDC_FILT_RESET, false, false);
  EXPECT_EQ(Newest(), "Reset filtering");
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_FILTCTL), 0);
  for (int32_t attr : {OBJ_FILTFRQ, OBJ_FILTSTR}) {
    // The keys at frames 0 and 12 are replaced by a single one at frame 0: 5 for the frequency and
    // 1 for the strength.
    ASSERT_EQ(doc.GetCount(A_OBJECT, cam, attr), 1) << attr;
    GenKey k;
    doc.GetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, cam, attr, 0);
    EXPECT_EQ(k.frame, 0);
    EXPECT_EQ(k.val[0], attr == OBJ_FILTFRQ ? 5.0 : 1.0);
  }
}

// ---------------------------------------------------------------- advanced settings

// Controls kept as plain state, for the area's moves without windows.
class Port final : public AreaPort {
 public:
  SceneDoc* doc = nullptr;
  std::map<const GuiItem*, double> spin;
  std::map<const GuiItem*, int32_t> check, sel;
  std::vector<uint32_t> sent;
  void SendOwner(uint32_t msg, int64_t) override { sent.push_back(msg); }
  void SetText(GuiItem&, const std::string&) override {}
  void SetLabelText(GuiItem&, const std::string&) override {}
  std::string GetText(GuiItem&) override { return std::string(); }
  void StoreSpinner(GuiItem& item, double v) override { spin[&item] = v; }
  double SpinnerValue(GuiItem& item) override { return spin[&item]; }
  void SetSpinnerKeyed(GuiItem&, bool) override {}
  void SetCheck(GuiItem& item, int32_t s) override { check[&item] = s; }
  bool IsChecked(GuiItem& item) override { return check[&item] == 1; }
  void CheckRadio(int32_t, int32_t, int32_t) override {}
  int32_t GetCurSel(GuiItem& item) override { return sel[&item]; }
  void SetCurSel(GuiItem& item, int32_t s) override { sel[&item] = s; }
  void ResetList(GuiItem&) override {}
  void AddListString(GuiItem&, const std::string&) override {}
  // No keys are held, so the area's moves run as plain ones.
  bool CtrlDown() override { return false; }
  bool ShiftDown() override { return false; }
  int32_t CurrentFrame() override { return doc->currentFrame; }
  int32_t ActiveObject() override { return doc->activeObject; }
};

class Area final : public GuiAreaModel {};

// Finds a row by its key text, so the tests do not depend on the order of the table. Gives -1 when
// the key is missing.
int32_t ItemOf(const Area& a, const char* key) {
  for (int32_t i = 0; i < a.Count(); ++i)
    if (a.items[static_cast<size_t>(i)]->key == key) return i;
  return -1;
}

TEST_F(SolverPanelTest, AdvancedSettingsTableAndMore) {
  // A new scene agrees with the preferences: "more" is dark.
  EXPECT_FALSE(AdvancedSettingsDiffer(doc, cam));
  Area area;
  area.doc = &doc;
  // The table's rows name their object and shot through this map and not by fixed numbers. It
  // holds copies, so it has to be filled again when the active object changes.
  int32_t map[2];
  AdvancedSolverIndexMap(doc, map);
  EXPECT_EQ(map[0], cam);
  EXPECT_EQ(map[1], doc.activeShot);
  area.SetIndexMap(map, 2);
  area.AddDefs(kAdvancedSolverDefs, kAdvancedSolverRows);
  ASSERT_EQ(area.Count(), 22);
  Port port;
  port.doc = &doc;
  AreaValues vals(area, port);
  vals.headless = true;
  vals.Refresh(-1);
  // Packs a notification the way Windows does: the control id in the low 16 bits and the code
  // above them.
  auto wparam = [&](int32_t item, int32_t code) { return static_cast<uint32_t>((area.firstId + item) | (code << 16)); };

  // Typed values are divided by the row's scale; each change is one step
  // named after the label.
  struct Typed {
    const char* key;
    double typed;
    int32_t table, attr;
    double stored;
    bool lights;
    const char* label;
  } typed[] = {
      {"pntJiggle", 2, A_OBJECT, OBJ_PNTJIGGLE, 0.02, true, "Point fuzz"},
      {"startingTripodThres", 250, A_OBJECT, OBJ_STARTTRIPOD, 0.25, true, "Tripod Startup Threshold"},
      {"maxiters", 35, A_SCENE, SCENE_MAXITERS, 35, true, "Max iterations/pass"},
      {"decimate", 3, A_SHOT, SHOT_FRAMESTEP, 3, true, "Decimate frames"},
      {"objectWeight", 2.5, A_OBJECT, OBJ_WEIGHT, 2.5, false, "Overall weight"},
      {"transitionFrames", 7, A_OBJECT, OBJ_TRANSIT, 7, false, "Transition Frames"},
  };
  for (const Typed& t : typed) {
    const int32_t i = ItemOf(area, t.key);
    ASSERT_GE(i, 0) << t.key;
    GuiItem& item = *area.items[static_cast<size_t>(i)];
    int32_t path[4];
    area.ItemPath(item, path);
    // The rows are partly doubles and partly integers, so the type in the scene decides how a
    // value is read; the integer is turned into a double to compare both in one way.
    auto stored = [&] {
      return doc.GetSafeType(path[0], path[1], path[2], path[3]) == DT_DBL
                 ? doc.GetDouble(path[0], path[1], path[2], path[3])
                 : static_cast<double>(doc.GetInt(path[0], path[1], path[2], path[3]));
    };
    const bool isDouble = doc.GetSafeType(path[0], path[1], path[2], path[3]) == DT_DBL;
    const double was = stored();
    const int32_t before = Undos();
    // The typed number goes into the port before the notification, because the area reads the
    // control's value from there when it is told of a change.
    port.spin[&item] = t.typed;
    vals.OnSpinnerNotify(wparam(i, 7));
    EXPECT_EQ(Undos(), before + 1) << t.key;
    EXPECT_EQ(Newest(), t.label);
    // A small tolerance, since the stored number comes from a division.
    EXPECT_NEAR(stored(), t.stored, 1e-12) << t.key;
    EXPECT_EQ(AdvancedSettingsDiffer(doc, cam), t.lights) << t.key;
    // Back to the scene's own value without an undo step (an undo would
    // leave a branch point behind the next step).
    ++doc.suppress;
    if (isDouble)
      doc.SetDouble(was, path[0], path[1], path[2], path[3]);
    else
      doc.SetInt(static_cast<int32_t>(was), path[0], path[1], path[2], path[3]);
    --doc.suppress;
    // Checks that the value is back, so that the next row's result does not come from this one.
    EXPECT_FALSE(AdvancedSettingsDiffer(doc, cam)) << t.key;
  }
  // Choices store the position of the chosen text.
  const int32_t trouble = ItemOf(area, "troubleMode");
  GuiItem& choice = *area.items[static_cast<size_t>(trouble)];
  ASSERT_EQ(choice.choiceTexts.size(), 4u);
  EXPECT_EQ(choice.choiceTexts[2], "Proceed slowly");
  port.sel[&choice] = 2;
  // The handler takes the selection from the port, so it has to be in place before the call.
  vals.OnCommand(wparam(trouble, AREA_CBN_SELCHANGE));
  EXPECT_EQ(Newest(), "Solving trouble mode");
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_TROUBLEMODE), 2);
  EXPECT_TRUE(AdvancedSettingsDiffer(doc, cam));

  // "Unsolve frames" sends its number; without a script nothing happens.
  const int32_t unsolve = ItemOf(area, "unsolve");
  ASSERT_EQ(unsolve, 0);
  // Drops the messages from the steps above, so that the count of one below belongs to this
  // button.
  port.sent.clear();
  const int32_t before = Undos();
  vals.OnCommand(wparam(unsolve, 0));
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0], static_cast<uint32_t>(WM_GUIAREA_BUTTON));
  // The area passes the press on to its owner and does not run the script itself; called directly
  // with no script to run, the function returns 0.
  EXPECT_EQ(RunUnsolveFramesScript(doc), 0);
  EXPECT_EQ(Undos(), before);

  // Another camera shows its own values at the next refresh; the scene's stay.
  doc.BeginUndo();
  const int32_t second = NewCamera(doc);
  doc.SetDouble(0.07, A_OBJECT, second, OBJ_PNTJIGGLE);
  doc.SetInt(44, A_SCENE, SCENE_MAXITERS);
  doc.AcceptUndo("second");
  // Changing the active object does not move the table by itself: the map is built again, handed
  // to the area, and a refresh fills the controls.
  doc.activeObject = second;
  AdvancedSolverIndexMap(doc, map);
  area.SetIndexMap(map, 2);
  vals.Refresh(-1);
  // The scale works in the other direction when shown: the stored 0.07 appears as 7.
  EXPECT_NEAR(port.spin[area.items[static_cast<size_t>(ItemOf(area, "pntJiggle"))]], 7, 1e-9);
  // This row belongs to the scene and not to a camera, so it shows 44 whichever camera is active.
  EXPECT_EQ(port.spin[area.items[static_cast<size_t>(ItemOf(area, "maxiters"))]], 44);
  doc.activeObject = cam;
}

}  // namespace
