// Active object, active shot, current frame and play range: clamping, the
// re-derivation from the scene, undo and redo of active-object changes, the
// tracker deselection and the camera views that follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/str.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "scenedb/schema.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"

namespace {

constexpr int32_t kIsSel = 12;  // tracker attribute: selected

// Counts what the active-object operations ask of the user interface.
class CountingHooks : public DocHooks, public DocTrackHooks {
 public:
  // The hooks only count or record, so a test can check both that a request was made and how many
  // times. One object is installed for both hook interfaces.
  void UpdateWindowTitle(SceneDoc&) override { ++titles; }
  void UpdateFirstFrameNumber(SceneDoc&, int32_t shot) override { firstFrameShots.push_back(shot); }
  // Stores the frame the document holds at the moment of the call, so a frame shown before it was
  // clamped would appear in the list as a wrong value.
  void ShowFrameNumber(SceneDoc& doc) override { shownFrames.push_back(doc.currentFrame); }
  void RefreshPlayBar(SceneDoc&) override { ++playBars; }
  void RebuildRoomBar(SceneDoc&) override { ++roomBars; }
  void FlushMeshCaches(SceneDoc&) override { ++meshFlushes; }
  void RebuildTrkCache(SceneDoc&) override { ++trkCaches; }
  void MarkTrkSelectionStale(SceneDoc&) override { ++staleMarks; }
  void RaiseSelectionChangeCount() override { ++selectionChanges; }
  // The one hook that feeds a value back to the code under test. The value is -1 unless a test
  // sets it, as ExaminedObject does.
  int32_t CurrentThingObject(SceneDoc&) override { return thing; }

  int32_t titles = 0, playBars = 0, roomBars = 0, meshFlushes = 0, trkCaches = 0, staleMarks = 0,
          selectionChanges = 0, thing = -1;
  std::vector<int32_t> firstFrameShots, shownFrames;
};

class TestView : public CamViewLink {
 public:
  // The instance number is a member of the base class, so it has to be assigned in the body and
  // not in the initializer list.
  TestView(int32_t inst, bool focus) : focus(focus) { instance = inst; }
  bool HasFocus() const override { return focus; }
  bool focus;
};

// Shots: 0 frames 0-9, 1 frames 5-20, 2 a shot whose start (10) exceeds its
// end (4). Objects: camera 0 on shot 0, camera 1 on shot 1, moving object 2
// on shot 1, camera 3 on shot 2. Trackers: 0 and 2 selected, 1 not, 3 without
// a selection attribute.
class ActObjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks are installed before the scene is built, so calls made during the setup land in
    // them too. The reset at the end of SetUp discards those.
    SetDocHooks(&hooks);
    SetDocTrackHooks(&hooks);
    shottest::MakeSceneTables(doc);
    objtest::AddShot(doc, 10);
    objtest::AddShot(doc, 21, 5, 20);
    objtest::AddShot(doc, 20, 10, 4);
    objtest::AddObject(doc, 0);
    objtest::AddObject(doc, 1);
    objtest::AddObject(doc, 1, 1);
    objtest::AddObject(doc, 2);
    Unrecorded(doc, [&] {
      doc.SetInt(0, A_SCENE, SCENE_ACTOBJ);
      for (int32_t t = 0; t < 4; ++t) {
        doc.MakeNode(A_TRACKER, t);
        // Gives trackers 0, 1 and 2 the values 1, 0 and 1. Tracker 3 has a node but no such
        // attribute, which lets a test see that deselecting does not create one.
        if (t < 3) doc.SetInt(t == 1 ? 0 : 1, A_TRACKER, t, kIsSel);
      }
    });
    // Brings the document's active object and shot in line with the object just written to the
    // scene. The play range is then set by hand to the whole of shot 0.
    RefreshActiveObject(doc);
    doc.playFirst = 0;
    doc.playLast = 9;
    // Assigning a new value clears the counts but keeps the address, so the installed hook
    // pointers stay valid. Tests use the same reset between steps.
    hooks = CountingHooks();
  }
  void TearDown() override {
    // The views are locals of the test bodies and no longer exist here, so their pointers must
    // leave the document. The hooks are members of the fixture and are uninstalled before it goes
    // away.
    doc.camViews.clear();
    SetDocHooks(nullptr);
    SetDocTrackHooks(nullptr);
  }
  // Wraps the change in one accepted undo unit, so a single UndoStep takes back the new active
  // object and the deselection together.
  void SelectActive(int32_t o) {
    doc.BeginUndo();
    SetActiveObject(doc, o);
    doc.AcceptUndo("Select object");
  }
  // Reads trackers 0 to 2 only, because tracker 3 has no value to read.
  std::vector<int32_t> Selection() const {
    std::vector<int32_t> out;
    for (int32_t t = 0; t < 3; ++t) out.push_back(doc.GetInt(A_TRACKER, t, kIsSel));
    return out;
  }
  // Makes a shot active through a camera on it: shot 2 needs object 3, since object 2 is the
  // moving object on shot 1. The write is unrecorded, so the undo list stays empty for tests that
  // check it.
  void SetShot(int32_t shot) {
    Unrecorded(doc, [&] { doc.SetInt(shot == 0 ? 0 : shot == 1 ? 1 : 3, A_SCENE, SCENE_ACTOBJ); });
    RefreshActiveObject(doc);
  }

  CountingHooks hooks;
  SceneDoc doc;
};

TEST_F(ActObjTest, CurrentFrameIsClampedToTheShot) {
  struct Case {
    int32_t shot, frame, expect;
  };
  // The results match raising the frame to the start and then lowering it to the end. On shot 2,
  // frame 0 becomes 10 and then 4; the opposite order would give 10.
  const Case cases[] = {
      {0, -5, 0}, {0, 0, 0},  {0, 4, 4},   {0, 9, 9},   {0, 50, 9},
      {1, 2, 5},  {1, 12, 12}, {1, 21, 20},
      {2, 0, 4},  {2, 7, 4},  {2, 15, 4},  // start above end: always the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shot) + " @ " + std::to_string(c.frame));
    SetShot(c.shot);
    // Reset after SetShot, whose refresh calls hooks of its own that must not be counted here.
    hooks = CountingHooks();
    SetCurrentFrame(doc, c.frame);
    EXPECT_EQ(doc.currentFrame, c.expect);
    // Comparing with a list of one element checks the argument and also that the hook was called
    // exactly once.
    EXPECT_EQ(hooks.firstFrameShots, std::vector<int32_t>{c.shot});
    EXPECT_EQ(hooks.shownFrames, std::vector<int32_t>{c.expect});
  }
  // Moving the current frame is not an undoable change: nothing is accepted and nothing is left
  // pending.
  EXPECT_TRUE(doc.undolist.Count() == 0 && doc.pending.Count() == 0);
}

TEST_F(ActObjTest, RefreshDerivesEverythingFromTheScene) {
  struct Case {
    int32_t actobj;
    int32_t frame, first, last;
    int32_t expShot, expFrame, expFirst, expLast;
  };
  // A range is kept or replaced as a whole. With 0-8 on shot 1 (5-20), the 8 lies inside but the 0
  // does not, so both ends become those of the shot.
  const Case cases[] = {
      {1, 2, 6, 8, 1, 5, 6, 8},      // range inside the new shot: kept
      {1, 12, 0, 8, 1, 12, 5, 20},   // first end outside: whole shot
      {1, 30, 6, 25, 1, 20, 5, 20},  // last end outside
      {1, 7, 20, 5, 1, 7, 20, 5},    // reversed but inside: kept
      {2, 3, 5, 20, 1, 5, 5, 20},    // a moving object takes its shot
      {0, 15, 5, 20, 0, 9, 0, 9},
      {3, 0, 0, 0, 2, 4, 10, 4},     // start above end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("object " + std::to_string(c.actobj) + " frame " + std::to_string(c.frame));
    Unrecorded(doc, [&] { doc.SetInt(c.actobj, A_SCENE, SCENE_ACTOBJ); });
    // The document fields are filled with values that may not fit the new shot, so the refresh has
    // to correct them and not merely leave them alone.
    doc.currentFrame = c.frame;
    doc.playFirst = c.first;
    doc.playLast = c.last;
    hooks = CountingHooks();
    RefreshActiveObject(doc);
    EXPECT_EQ(doc.activeObject, c.actobj);
    EXPECT_EQ(doc.activeShot, c.expShot);
    EXPECT_EQ(doc.currentFrame, c.expFrame);
    EXPECT_EQ(doc.playFirst, c.expFirst);
    EXPECT_EQ(doc.playLast, c.expLast);
    EXPECT_EQ(hooks.trkCaches, 1);
    EXPECT_EQ(hooks.playBars, 1);
    EXPECT_EQ(hooks.roomBars, 1);
    EXPECT_EQ(hooks.meshFlushes, 1);
    // A refresh leaves the window title alone; the title is updated when the active object is set
    // or that change is undone.
    EXPECT_EQ(hooks.titles, 0);
  }
  EXPECT_EQ(doc.undolist.Count(), 0);
}

TEST_F(ActObjTest, SetActiveObjectUndoAndRedo) {
  // Frame 3 lies outside shot 1 (5-20), so the switch has to move it to 5.
  doc.currentFrame = 3;
  const std::string before = Dump(doc);
  SelectActive(1);
  const std::string after = Dump(doc);

  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ACTOBJ), 1);
  EXPECT_EQ(doc.activeObject, 1);
  EXPECT_EQ(doc.activeShot, 1);
  EXPECT_EQ(doc.playFirst, 5);
  EXPECT_EQ(doc.playLast, 20);
  EXPECT_EQ(doc.currentFrame, 5);
  EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(doc.GetSafeType(A_TRACKER, 3, kIsSel), DT_NUL);
  EXPECT_EQ(hooks.titles, 1);
  // Two trackers lose their selection, but the change is announced once.
  EXPECT_EQ(hooks.selectionChanges, 1);
  EXPECT_EQ(hooks.staleMarks, 1);

  // Undo restores the scene, then re-derives the document from it.
  hooks = CountingHooks();
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ACTOBJ), 0);
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(doc.activeShot, 0);
  EXPECT_EQ(doc.currentFrame, 5);  // inside shot 0 still
  EXPECT_EQ(doc.playFirst, 0);     // 5-20 reaches outside shot 0
  EXPECT_EQ(doc.playLast, 9);
  EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(hooks.titles, 1);
  EXPECT_EQ(hooks.staleMarks, 1);

  // Redo restores the scene alone; the next refresh brings the document along.
  hooks = CountingHooks();
  doc.RedoStep();
  // The dump already equals the later state while the active object below is still 0, so the dump
  // covers the scene and not the fields derived from it.
  EXPECT_EQ(Dump(doc), after);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ACTOBJ), 1);
  EXPECT_EQ(doc.activeObject, 0);
  EXPECT_EQ(hooks.titles, 0);
  EXPECT_EQ(hooks.staleMarks, 1);
  RefreshActiveObject(doc);
  EXPECT_EQ(doc.activeObject, 1);
  EXPECT_EQ(doc.activeShot, 1);
  EXPECT_EQ(doc.playFirst, 5);
  EXPECT_EQ(doc.playLast, 20);

  // Once more round, to the same trees.
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), after);
}

TEST_F(ActObjTest, SameObjectStillDeselectsAndRecords) {
  // The range 2-4 lies inside shot 0, so a mere refresh would keep it. Setting the active object
  // must widen it to 0-9 even when the object stays the same.
  doc.playFirst = 2;
  doc.playLast = 4;
  SelectActive(0);
  EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(doc.playFirst, 0);  // the whole shot, unconditionally
  EXPECT_EQ(doc.playLast, 9);
  ASSERT_EQ(doc.undolist.Count(), 1);
  // The accepted step is a unit holding the single records. The assertions stop the test here
  // because the loop below goes through this pointer.
  const AcceptUnit* unit = dynamic_cast<const AcceptUnit*>(doc.undolist.Last());
  ASSERT_NE(unit, nullptr);
  std::vector<std::string> names;
  for (int32_t i = 0; i < unit->records.Count(); ++i) {
    Str s;
    unit->records[i]->Describe(s);
    names.emplace_back(s.Text());
  }
  // Stops before front and back are used on a short list, and requires at least one record between
  // the first and the last.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "SetActiveUndo");
  EXPECT_EQ(names.back(), "ReloadSelectionUndo");
  doc.UndoStep();
  EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 0, 1}));
}

TEST_F(ActObjTest, NotARowIsRefusedWithoutChange) {
  const std::string tree = Dump(doc);
  doc.BeginUndo();
  // The scene has objects 0 to 3, so 4 is the first row past the end and -1 the first before the
  // start.
  EXPECT_ZV_ASSERT(SetActiveObject(doc, 4), "GetCount(A_OBJECT)");
  EXPECT_ZV_ASSERT(SetActiveObject(doc, -1), "GetCount(A_OBJECT)");
  // The refusal comes before anything is recorded, so the step opened above is still empty when it
  // is accepted.
  EXPECT_EQ(doc.pending.Count(), 0);
  doc.AcceptUndo("nothing");
  EXPECT_EQ(Dump(doc), tree);
  EXPECT_EQ(doc.activeObject, 0);
}

TEST_F(ActObjTest, CameraViewsFollowTheActiveObject) {
  struct ViewSpec {
    int32_t object;
    int32_t instance;
    bool focus;
  };
  struct Case {
    const char* what;
    std::vector<ViewSpec> views;
    int32_t target;
    std::vector<int32_t> expect;  // objects shown afterwards
  };
  // Objects 1 and 2 share shot 1, so a view on object 1 may be switched to 2, and a focused one
  // goes before an earlier one. With no view on the shot, the expected view is the one with
  // instance 3 out of 5 and 3, and instance 5 out of 5 and 7.
  const std::vector<Case> cases = {
      {"already shown", {{0, 0, false}, {1, 1, false}}, 1, {0, 1}},
      {"first view on the shot", {{0, 0, false}, {1, 1, false}, {1, 2, false}}, 2, {0, 2, 1}},
      {"focused view on the shot", {{0, 0, false}, {1, 1, false}, {1, 2, true}}, 2, {0, 1, 2}},
      {"no view on the shot: low instance", {{0, 5, false}, {0, 3, false}}, 1, {0, 1}},
      {"no view on the shot: high instances", {{0, 5, false}, {0, 7, false}}, 1, {1, 0}},
      {"no views", {}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetShot(0);
    std::vector<TestView> views;
    views.reserve(c.views.size());
    for (const ViewSpec& s : c.views) {
      views.emplace_back(s.instance, s.focus);
      views.back().SetObject(doc, s.object);
    }
    doc.camViews.clear();
    // Pointers are taken only once the vector is complete, so no later growth can move the views
    // they point to.
    for (TestView& v : views) doc.camViews.push_back(&v);
    SelectActive(c.target);
    std::vector<int32_t> shown;
    for (const TestView& v : views) shown.push_back(v.object);
    EXPECT_EQ(shown, c.expect);
    for (const TestView& v : views) {
      // Row, identity and shot of a view must agree after a switch, and also in the views that
      // were not switched.
      EXPECT_EQ(v.ruid, GetObjRuid(doc, v.object));
      EXPECT_EQ(v.shot, GetObjShot(doc, v.object));
    }
    // The views end with this iteration, and the refresh at the start of the next one goes through
    // the document's views.
    doc.camViews.clear();
  }
}

TEST_F(ActObjTest, BothEyesOfAStereoPairSwitch) {
  // Shots 3 and 4 are the left and right eyes, each with a camera (4, 5) and
  // a moving object (6, 7) that are partners.
  const int32_t left = objtest::AddShot(doc, 30);
  const int32_t right = objtest::AddShot(doc, 30);
  Unrecorded(doc, [&] {
    doc.SetInt(1, A_SHOT, left, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, right, SHOT_STEREO);
  });
  const int32_t camL = objtest::AddObject(doc, left);
  const int32_t camR = objtest::AddObject(doc, right);
  const int32_t objL = objtest::AddObject(doc, left, camL);
  const int32_t objR = objtest::AddObject(doc, right, camR);
  Unrecorded(doc, [&] {
    // The moving objects are linked to each other in both directions. The test sets no such link
    // for the cameras, but checks below that they are partners too.
    doc.SetInt(objR, A_OBJECT, objL, OBJ_OTHER);
    doc.SetInt(objL, A_OBJECT, objR, OBJ_OTHER);
  });
  ASSERT_EQ(StereoPartnerObject(doc, camL), camR);
  ASSERT_EQ(StereoPartnerObject(doc, objL), objR);

  TestView a(0, false), b(1, false), other(2, false);
  a.SetObject(doc, camL);
  b.SetObject(doc, camR);
  other.SetObject(doc, 0);
  // The view on shot 0 comes first in the list and must still keep its object, as it shows neither
  // eye.
  doc.camViews = {&other, &a, &b};
  // Only the left object is selected; the view of the right camera must follow to the right object
  // by itself.
  SelectActive(objL);
  EXPECT_EQ(a.object, objL);
  EXPECT_EQ(b.object, objR);
  EXPECT_EQ(other.object, 0);
  EXPECT_EQ(doc.activeShot, left);
  EXPECT_EQ(doc.playLast, 29);
}

TEST_F(ActObjTest, ViewsRefindTheirObjectsByIdentity) {
  TestView kept(0, false), moved(1, false), gone(2, false);
  kept.SetObject(doc, 0);
  moved.SetObject(doc, 2);
  gone.SetObject(doc, 1);
  doc.camViews = {&kept, &moved, &gone};
  // Saved before the deletion, so the view can be shown to hold the same object under a new row
  // number.
  const RUID movedId = moved.ruid;

  // Camera 1 goes; the moving object 2 becomes row 1 and moves to shot 0.
  Unrecorded(doc, [&] {
    // The deletion must come first: it shifts object 2 to row 1 and camera 3 to row 2, and the
    // next two writes use the new numbers.
    doc.DeleteItems(1, A_OBJECT, 1);
    doc.SetInt(0, A_OBJECT, 1, OBJ_SHOT);
    doc.SetInt(2, A_SCENE, SCENE_ACTOBJ);  // camera 3 renumbered
  });
  RefreshActiveObject(doc);
  EXPECT_EQ(doc.activeObject, 2);
  EXPECT_EQ(kept.object, 0);
  EXPECT_EQ(moved.object, 1);
  EXPECT_EQ(moved.ruid, movedId);
  EXPECT_EQ(moved.shot, 0);
  EXPECT_EQ(gone.object, 2);  // the default: the active object
  EXPECT_EQ(gone.ruid, GetObjRuid(doc, 2));

  // A row that keeps its identity only re-reads its shot.
  Unrecorded(doc, [&] { doc.SetInt(1, A_OBJECT, 0, OBJ_SHOT); });
  // Called directly, without a refresh, to test the step for a single view.
  kept.RefindObject(doc);
  EXPECT_EQ(kept.object, 0);
  EXPECT_EQ(kept.shot, 1);
}

TEST_F(ActObjTest, ExaminedObject) {
  ScopedPrefs prefs;
  struct Case {
    int32_t follow, thing, expect;
  };
  // The object of the hook is expected only when the preference is 1 and the hook gives a row, 0
  // included. With -1, or with the preference at 0, it is the active object.
  const Case cases[] = {{1, -1, 1}, {1, 2, 2}, {1, 0, 0}, {0, 2, 1}, {0, -1, 1}};
  // Makes object 1 active, which differs from the 0 and 2 given by the hook, so each result shows
  // where it came from.
  SetShot(1);
  for (const Case& c : cases) {
    SetPrefInt(364, c.follow);
    hooks.thing = c.thing;
    // No expected result is -9, so an output that was never written would be noticed.
    int32_t out = -9;
    EXPECT_EQ(GetExaminedObject(doc, &out), &out);
    EXPECT_EQ(out, c.expect) << c.follow << " " << c.thing;
  }
}

}  // namespace
