// The perspective view's commands: the click selection's outcomes (each one
// undo step whose undo gives the scene's bytes back), the lock and its menu,
// the note hit test, the frozen view's time, the command table (switches,
// mesh-cache flushes, frame steps, burn-in, 2-D reset, ignored ids), the
// button states and colours, the mode selection's question, the toolbar
// file choice and the framing steps.
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/perscmd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "mesh/meshaxs.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "support/trkscene.h"
#include "viewmodel/persp/persbar.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

// Replaces the document hooks during each test. The count may already have moved during setup, so
// the tests compare it before and after a command, never against a fixed total.
class CountingHooks final : public CountingTrkHooks {
 public:
  void FlushMeshCaches(SceneDoc&) override { ++flushes; }
  int32_t flushes = 0;
};

// Stands in for the application around the view: what the view hands on is recorded here in call
// order and not carried out, so a test can compare ids and confirm that nothing was asked.
class RecordingCmdHooks final : public PerspCmdHooks {
 public:
  void MainCommand(SceneDoc&, int32_t id) override { main.push_back(id); }
  // Answers true for every toolbar id, so the view gets the same reply whichever bar is named.
  bool ToolbarCommand(Perspect&, int32_t id) override {
    bars.push_back(id);
    return true;
  }
  // Replies with whatever the test put in answer, where 1 means yes and 0 means no, and counts the
  // calls so a test can prove that the question was skipped.
  int32_t AskModeToggle() override {
    ++asked;
    return answer;
  }
  void Unavailable(Perspect&, const char* what) override { unavailable = what; }
  std::vector<int32_t> main, bars;
  int32_t asked = 0, answer = 0;
  std::string unavailable;
};

// Counts the audible and visible side effects of a click. A refused click leaves no undo step, so
// its beep is the effect that can be checked.
class CountingClickHooks final : public PerspClickHooks {
 public:
  void Beep() override { ++beeps; }
  void FlashViews(SceneDoc&) override { ++flashes; }
  int32_t beeps = 0, flashes = 0;
};

// Builds one scene for all the tests: camera cam with trackers a0 and a1, the moving object with
// b0, a second camera cam2 on its own shot with c0, a child of the moving object, and one mesh.
// The active object at the start is cam.
class PerspCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each setter returns the hooks it replaces. They are kept because TearDown has to put them
    // back.
    prevDoc_ = SetDocHooks(&counting);
    prevCmd_ = SetPerspCmdHooks(&cmd);
    prevClick_ = SetPerspClickHooks(&click);
    AppVucTable().Clear();
    // The value -1 means that the mode question has no stored answer yet. These preferences are
    // written by several tests, so each test starts by setting them again.
    SetPrefInt(PREF_perModeToggleMode, -1);
    SetPrefInt(PREF_autoPosOnly, 1);
    SetPrefInt(PREF_alwaysToActive, 0);
    cam = scene.camera;
    moving = scene.AddMoving();
    scene.Fill([&] {
      // A second camera on a copy of the shot (same frames), and a child of the moving object.
      doc.CopyNodesFrom(1, doc, A_SHOT, 1, -1, A_SHOT, scene.shot, -1);
      // The copied row needs an identity of its own, because a duplicate id would make the two
      // shots indistinguishable to a lookup by id.
      doc.SetLongId(NewRuid(), A_SHOT, 1, SHOT_RUID);
      cam2 = NewCamera(doc);
      // The copied shot is row 1 of the shot table. The tests below change cam2's shot by writing
      // to that row directly.
      doc.SetInt(1, A_OBJECT, cam2, OBJ_SHOT);
      child = NewObject(doc, true);
      doc.SetInt(moving, A_OBJECT, child, OBJ_PARENT);
      doc.SetInt(scene.shot, A_OBJECT, child, OBJ_SHOT);
      // The names are built from the row numbers, so the lock menu test can work out the expected
      // text from a row alone.
      for (int32_t o : {cam, moving, cam2, child}) {
        char name[32];
        std::snprintf(name, sizeof name, "Obj%d", o);
        doc.SetString(name, A_OBJECT, o, OBJ_NAME);
      }
      // A scene without meshes may have no mesh table at all, so the type is tested before the
      // count is taken. The new mesh is appended at that count, or becomes row 0.
      mesh = doc.GetSafeType(A_MESH) == DT_NOD ? doc.GetCount(A_MESH) : 0;
      doc.MakeNode(A_MESH, mesh);
      doc.SetLongId(NewRuid(), A_MESH, mesh, MESH_RUID);
      doc.SetString("Mesh", A_MESH, mesh, MESH_NAME);
      doc.SetInt(1, A_MESH, mesh, MESH_SHOW);
    });
    // Four trackers in all. The delete case relies on this total, since removing one must leave
    // three.
    a0 = scene.AddTracker(cam);
    a1 = scene.AddTracker(cam);
    b0 = scene.AddTracker(moving);
    c0 = scene.AddTracker(cam2);
    // Created last, when the scene is complete and the hooks are in place, so anything the
    // constructor reads or calls already finds them.
    view = std::make_unique<Perspect>(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  }
  // The view goes first, while the hooks it may call are still installed. The hook objects are
  // members of this fixture, so the earlier ones must be restored before it is destroyed, or the
  // program would keep pointers to dead objects.
  void TearDown() override {
    view.reset();
    AppVucTable().Clear();
    SetPerspClickHooks(prevClick_);
    SetPerspCmdHooks(prevCmd_);
    SetDocHooks(prevDoc_);
  }
  // Runs an edit as one accepted undo step of its own. The step made by the click under test then
  // lies on top of it, and a single UndoStep takes back the click but not the preparation.
  void Group(const std::function<void()>& f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("setup");
  }
  // Index 0 is the newest step. An empty string means there is nothing to undo.
  std::string UndoName() {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  // There is no count to ask for here, so the texts are read from the newest backwards until an
  // index has none.
  int32_t Steps() {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  // Makes the two shots a stereo pair, with cam on the left eye and cam2 on the right. The
  // assertion at the end leaves only this helper when it fails, so the caller has to check the
  // pairing again itself.
  void MakeStereo() {
    scene.Fill([&] {
      doc.SetInt(1, A_SHOT, scene.shot, SHOT_STEREO);
      doc.SetInt(2, A_SHOT, 1, SHOT_STEREO);
      // c0 linked to a1: the opposite of c0 on the left eye.
      doc.SetInt(a1, A_TRACKER, c0, TRACKER_LINK);
      doc.SetInt(7, A_TRACKER, c0, TRACKER_AXLOCK);
    });
    ASSERT_EQ(StereoPartnerObject(doc, cam), cam2);
  }

  // Sixty frames, numbered 0 to 59. The scene is declared before the references to its parts
  // because members are initialised in order of declaration.
  TrkScene scene{60};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  CountingHooks counting;
  RecordingCmdHooks cmd;
  CountingClickHooks click;
  // Declared after the scene and the hooks, so it would be destroyed before them even if TearDown
  // had not already released it.
  std::unique_ptr<Perspect> view;
  int32_t cam = 0, moving = 0, cam2 = 0, child = 0, mesh = 0, a0 = 0, a1 = 0, b0 = 0, c0 = 0;

 private:
  DocHooks* prevDoc_ = nullptr;
  PerspCmdHooks* prevCmd_ = nullptr;
  PerspClickHooks* prevClick_ = nullptr;
};

// ---------------------------------------------------------------- click selection

TEST_F(PerspCmdTest, ClickOutcomesAreOneUndoStepEach) {
  // What lies under the mouse in a case. NONE leaves the item pointer null, which is how a click
  // on empty space is passed.
  enum Item { NONE, MESH, A0, B0, C0, CAMERA };
  struct Case {
    const char* what;
    std::function<void()> setup;
    Item item;
    int32_t keys, alt;
    PerspClick action;
    const char* label;  // null: nothing recorded
    // Checks the state the click has produced. It is called before the undo, because afterwards
    // nothing of that state is left.
    std::function<bool()> after;
    int32_t beeps;
  };
  auto selected = [&](int32_t t) { return axs.IsTrkSelected(t); };
  // The setups run in this order on one scene and are not undone, so a later case starts with the
  // selection that earlier setups left. A new case should therefore set every piece of state it
  // depends on.
  const Case cases[] = {
      {"mesh", [&] { Group([&] { axs.SetTrkSelected(a0, true); }); }, MESH, 0, 0, PerspClick::SelectMesh,
       "Select Mesh", [&] { return zv::IsMeshSelected(doc, mesh) && !selected(a0); }, 0},
      {"Shift-mesh", [&] { Group([&] { zv::SelectMesh(doc, mesh, true); }); }, MESH, PMK_SHIFT, 0,
       PerspClick::ToggleMesh, "Toggle Mesh Selection", [&] { return !zv::IsMeshSelected(doc, mesh); }, 0},
      {"tracker of the active object", [] {}, A0, 0, 0, PerspClick::SelectTracker, "Select in viewport",
       [&] { return selected(a0) && axs.NSelected() == 1; }, 0},
      {"Shift-tracker", [&] { Group([&] { axs.SetTrkSelected(a0, true); }); }, A0, PMK_SHIFT, 0,
       PerspClick::ToggleTracker, "Toggle Selection", [&] { return !selected(a0); }, 0},
      {"delete mode", [&] { UiState(doc).delete_trk_mode = 1; }, A0, 0, 0, PerspClick::DeleteTracker, "Delete tracker",
       [&] { return axs.TNTracker() == 3; }, 0},
      {"tracker of another object", [] {}, B0, 0, 0, PerspClick::SwitchObject, "Switch and Select",
       [&] { return doc.activeObject == moving && selected(b0) && axs.NSelected() == 1; }, 0},
      {"camera", [] {}, CAMERA, 0, 0, PerspClick::Current, "Deselect in viewport", [] { return true; }, 0},
      {"empty space", [&] { Group([&] { axs.SetTrkSelected(a0, true); }); }, NONE, 0, 0, PerspClick::Current,
       "Deselect in viewport", [&] { return axs.NSelected() == 0; }, 0},
      {"Alt on empty space", [] {}, NONE, 0, 1, PerspClick::AltRefused, nullptr, [] { return true; }, 1},
      {"Alt with two selected", [&] { Group([&] { axs.SetTrkSelected(a0, true), axs.SetTrkSelected(a1, true); }); },
       B0, 0, 1, PerspClick::LinkRefused, nullptr, [] { return true; }, 1},
      {"coordinate tool", [&] { UiState(doc).coordToolStep = 1; }, A0, 0, 0, PerspClick::CoordTool, nullptr,
       [] { return true; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The modes outlive a case. Delete mode left on, for example, would turn the next tracker
    // click into a deletion instead of an object switch.
    UiState(doc).delete_trk_mode = 0, UiState(doc).coordToolStep = 0, UiState(doc).rayPickMode = 0;
    c.setup();
    const int32_t active = doc.activeObject;
    // Taken after the setup, so the comparison at the end covers only the click and does not blame
    // it for the prepared selection.
    const std::string before = scene.Bytes();
    // Both counters run on through the whole table, so each case is judged by the difference it
    // makes.
    const int32_t steps = Steps(), beeps = click.beeps;
    std::unique_ptr<Thing> item;
    // The item is made afresh for each case, because the undo of the case before may have rebuilt
    // the rows it referred to.
    if (c.item == MESH) item.reset(MakeThing(doc, TK_MESH, mesh));
    if (c.item == A0) item = std::make_unique<TrackerThing>(doc, a0);
    if (c.item == B0) item = std::make_unique<TrackerThing>(doc, b0);
    if (c.item == C0) item = std::make_unique<TrackerThing>(doc, c0);
    if (c.item == CAMERA) item.reset(MakeThing(doc, TK_CAMERA, cam2));
    const PerspClickResult r = PerspClickSelect(*view, item.get(), 10, 10, c.keys, c.alt);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(click.beeps - beeps, c.beeps);
    EXPECT_TRUE(c.after());
    if (c.label) {
      EXPECT_STREQ(r.label, c.label);
      // The newest step (an undone one may stay behind it as a branch).
      EXPECT_EQ(UndoName(), c.label);
      // One call has to be enough. If the click had recorded two steps, the bytes compared below
      // would still differ.
      doc.UndoStep();
      // The stored active object comes back with the undo; the working copy follows it.
      if (doc.activeObject != active) RefreshActiveObject(doc);
    } else {
      // A click that records nothing reports a null label and leaves the number of steps as it
      // was.
      EXPECT_EQ(r.label, nullptr);
      EXPECT_EQ(Steps(), steps);
    }
    // Runs for both kinds of case: after an undo it proves that the step was complete, and for a
    // refused click it proves that the scene was never touched.
    EXPECT_EQ(scene.Bytes(), before) << "the scene after the undo";
  }
}

// While a light ray is being picked, a click on a tracker sets the ray and does not change the
// selection in the usual way. The views flash exactly once to confirm it.
TEST_F(PerspCmdTest, LightRayPickTakesTheTracker) {
  UiState(doc).rayPickMode = 1;
  const int32_t flashes = click.flashes;
  TrackerThing item(doc, a0);
  const PerspClickResult r = PerspClickSelect(*view, &item, 0, 0, 0, 0);
  EXPECT_EQ(r.action, PerspClick::LightRay);
  EXPECT_STREQ(r.label, "Set ray to tracker");
  EXPECT_EQ(click.flashes, flashes + 1);
}

// The play range survives a change of object only if both shots cover the same frames. The active
// camera's shot ends at 59, so an end of 59 keeps the range 5 to 20 and an end of 40 drops it.
TEST_F(PerspCmdTest, SwitchKeepsThePlayRangeOnlyForTheSameFrames) {
  struct Case {
    int32_t otherEnd;
    bool kept;
  };
  for (const Case& c : {Case{59, true}, Case{40, false}}) {
    scene.Fill([&] { doc.SetInt(c.otherEnd, A_SHOT, 1, SHOT_END); });
    // The pass before left cam2 active. Without this step the click on c0 would be an ordinary
    // selection within the active object, and no switch would take place.
    Group([&] { SetActiveObject(doc, cam); });
    // The range ends at 20, inside the shorter shot too. Losing it in the second pass therefore
    // comes from the differing frames and not from frames that no longer exist.
    doc.playFirst = 5, doc.playLast = 20;
    TrackerThing item(doc, c0);
    const PerspClickResult r = PerspClickSelect(*view, &item, 0, 0, 0, 0);
    EXPECT_EQ(r.action, PerspClick::SwitchObject);
    EXPECT_EQ(doc.activeObject, cam2);
    EXPECT_EQ(doc.playFirst == 5 && doc.playLast == 20, c.kept) << "end " << c.otherEnd;
  }
}

// A lock on the object that was active moves with the switch, from cam to moving. A lock on any
// other object is a deliberate choice and must not be disturbed.
TEST_F(PerspCmdTest, SwitchRelocksAViewLockedToTheActiveObject) {
  view->SetLock(cam);
  TrackerThing item(doc, b0);
  PerspClickSelect(*view, &item, 0, 0, 0, 0);
  EXPECT_EQ(view->lockObj, moving);
  // A view locked elsewhere stays.
  view->SetLock(cam2);
  // Clicking a0 makes cam active again, so this is a real switch and not merely a click that had
  // no reason to touch the lock.
  TrackerThing back(doc, a0);
  PerspClickSelect(*view, &back, 0, 0, 0, 0);
  EXPECT_EQ(view->lockObj, cam2);
}

TEST_F(PerspCmdTest, StereoOppositeAndAltLink) {
  MakeStereo();
  // The pairing has to hold before the clicks mean anything, and the assertion inside MakeStereo
  // cannot stop this test.
  ASSERT_EQ(axs.GetTrkOpposite(c0), a1);
  struct Case {
    int32_t keys, alt;
    PerspClick action;
    const char* label;
  };
  // Neither click switches to cam2 although c0 belongs to it. The link leads to a1 on the left
  // eye, and that tracker is selected instead.
  const Case cases[] = {
      {0, 0, PerspClick::SelectOpposite, "Select from opposite"},
      {PMK_SHIFT, 0, PerspClick::ToggleOpposite, "Toggle (other) Selection"},
  };
  for (const Case& c : cases) {
    const std::string before = scene.Bytes();
    TrackerThing item(doc, c0);
    const PerspClickResult r = PerspClickSelect(*view, &item, 0, 0, c.keys, c.alt);
    EXPECT_EQ(r.action, c.action);
    EXPECT_STREQ(r.label, c.label);
    EXPECT_EQ(doc.activeObject, cam) << "the active object stays";
    // Holds for the toggle as well, because the undo in the first pass has left a1 unselected and
    // the toggle switches it on.
    EXPECT_TRUE(axs.IsTrkSelected(a1));
    doc.UndoStep();
    EXPECT_EQ(scene.Bytes(), before);
  }
  // Alt-click on the right eye's tracker with one left tracker selected links them.
  Group([&] { axs.SetTrkSelected(a0, true); });
  // Taken after a0 has been selected, so undoing the link must return to a scene in which a0 is
  // still selected.
  const std::string before = scene.Bytes();
  const int32_t flashes = click.flashes;
  TrackerThing right(doc, c0);
  const PerspClickResult r = PerspClickSelect(*view, &right, 0, 0, 0, 1);
  EXPECT_EQ(r.action, PerspClick::Link);
  EXPECT_STREQ(r.label, "Set linked tracker");
  // The link is written on the selected left tracker and holds the row of the one that was
  // clicked. The link from c0 to a1 made by MakeStereo is a separate value.
  EXPECT_EQ(doc.GetInt(A_TRACKER, a0, TRACKER_LINK), c0);
  EXPECT_EQ(click.flashes, flashes + 1);
  // The clicked tracker is the one that flashes, not the selected one that received the link.
  EXPECT_EQ(UiState(doc).flash_list, std::vector<int32_t>{c0});
  doc.UndoStep();
  EXPECT_EQ(scene.Bytes(), before);
}

// ---------------------------------------------------------------- lock

TEST_F(PerspCmdTest, SetLockRules) {
  // The remembered lock is kept as an object id and not as a row, so it can still be resolved, or
  // found to be gone, after rows have moved.
  const int64_t camRuid = GetObjRuid(doc, cam), cam2Ruid = GetObjRuid(doc, cam2);
  view->lockToHost = 1;
  view->SetLock(cam);  // the active object: Stay Locked to Host stays
  EXPECT_EQ(view->lockObj, cam);
  EXPECT_EQ(view->lockToHost, 1);
  EXPECT_EQ(view->restoreLockRuid, camRuid);
  // The second camera is not the active object, so locking to it contradicts staying with the host
  // and the switch goes off.
  view->SetLock(cam2);
  EXPECT_EQ(view->lockToHost, 0);
  EXPECT_EQ(view->restoreLockRuid, cam2Ruid);
  // One past the last row unlocks and remembers the object.
  view->SetLock(doc.GetCount(A_OBJECT));
  EXPECT_EQ(view->lockObj, -1);
  EXPECT_EQ(view->restoreLockRuid, cam2Ruid);
  // Unlocking never clears the memory. The lock button depends on this to return to the same
  // object later.
  view->SetLock(-1);
  EXPECT_EQ(view->restoreLockRuid, cam2Ruid);
}

// With the preference on, locking sets position-only to match the 360 flag of the object's shot,
// both on and off. With it off, locking leaves the field alone.
TEST_F(PerspCmdTest, AutoPositionOnlyFollowsThe360Flag) {
  scene.Fill([&] { doc.SetInt(1, A_SHOT, 1, SHOT_360VR); });
  struct Case {
    int32_t autoPos, row, before, want;
  };
  // The columns are the preference, the target, the value before and the value wanted. In {1, 0,
  // 1, 0} the target cam has no 360 shot, so a field that was on goes off, whereas {0, 0, 1, 1}
  // keeps it on.
  const Case cases[] = {{1, 2, 0, 1}, {1, 0, 1, 0}, {0, 2, 0, 0}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    SetPrefInt(PREF_autoPosOnly, c.autoPos);
    view->lockPosOnly = c.before;
    // The 2 in the table is only a mark for cam2 and any other value means cam. Neither is used as
    // a row number.
    view->SetLock(c.row == 2 ? cam2 : cam);
    EXPECT_EQ(view->lockPosOnly, c.want) << "autoPosOnly " << c.autoPos << " row " << c.row;
  }
}

// The button returns to the remembered object unless the view is to stay with its host, the
// preference asks for the active object, or the memory is empty or no longer resolves. In each of
// those cases it locks to the active object, cam.
TEST_F(PerspCmdTest, LockToggleTargets) {
  struct Case {
    const char* what;
    int32_t toHost, always;
    bool remembered, deleted;
    int32_t want;
  };
  const Case cases[] = {
      {"remembered object", 0, 0, true, false, 2},
      {"Stay Locked to Host", 1, 0, true, false, 0},
      {"alwaysToActive", 0, 1, true, false, 0},
      {"nothing remembered", 0, 0, false, false, 0},
      {"remembered object deleted", 0, 0, true, true, 0},
  };
  for (const Case& c : cases) {
    // Written directly and not through SetLock, which would also change the other lock fields. The
    // view has to be unlocked here, or the command would unlock it instead.
    view->lockObj = -1;
    view->lockToHost = c.toHost;
    SetPrefInt(PREF_alwaysToActive, c.always);
    // Zero means that nothing is remembered. The deleted case uses an id that must not match any
    // object of the scene.
    view->restoreLockRuid = c.remembered ? (c.deleted ? 0x7777777 : GetObjRuid(doc, cam2)) : 0;
    view->Command(IDM_PERSP_LOCK, PCODE_LEFT);
    EXPECT_EQ(view->lockObj, c.want == 2 ? cam2 : cam) << c.what;
  }
}

// One button both locks and unlocks. Unlocking has to leave a usable free camera, so the placement
// is made orthonormal and levelled while its position is kept.
TEST_F(PerspCmdTest, PressingLockAgainUnlocksOrthonormalWithHorizontalX) {
  Transform t;
  t.RotFromAnglesZXY(Vector(0.3, -0.2, 0.7));
  // Row 3 holds the position and rows 0 to 2 hold the axes, because the transforms act on row
  // vectors.
  t.SetRow(3, Vector(1, 2, 3));
  // A slightly damaged placement: the unlock puts it right.
  t.m[0][0] += 1e-3;
  view->viewXform = t;
  view->Command(IDM_PERSP_LOCK, PCODE_LEFT);
  EXPECT_EQ(view->lockObj, cam);
  view->Command(IDM_PERSP_LOCK, PCODE_LEFT);
  EXPECT_EQ(view->lockObj, -1);
  const Transform& v = view->viewXform;
  EXPECT_TRUE(IsCameraPlacement(v));
  // Element [0][2] is the height component of the X axis. At zero the view has no roll, whatever
  // the angles it started from.
  EXPECT_NEAR(v.m[0][2], 0.0, 1e-12) << "X is horizontal";
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(v.m[3][k], t.m[3][k]);
  view->Command(IDM_PERSP_LOCK, PCODE_LEFT);
  EXPECT_EQ(view->lockObj, cam) << "and locks again";
}

// Turning the switch on also locks the view to the active object at once. Choosing another object
// from the menu turns it off again, by the same rule as SetLock.
TEST_F(PerspCmdTest, StayLockedToHostAndLockEntries) {
  view->lockToHost = 0;
  view->Command(IDM_PERSP_LOCK2HOST, 0);
  EXPECT_EQ(view->lockToHost, 1);
  EXPECT_EQ(view->lockObj, doc.activeObject);
  // The menu ids are a base plus the object's row, so the command gets its target from the id
  // alone. A stale id can point past the table, which the last check covers.
  view->Command(kPerspLockFirst + cam2, 0);
  EXPECT_EQ(view->lockObj, cam2);
  EXPECT_EQ(view->lockToHost, 0);
  // Past the object count: ignored.
  view->Command(kPerspLockFirst + doc.GetCount(A_OBJECT), 0);
  EXPECT_EQ(view->lockObj, cam2);
}

// The order is each camera followed by its moving objects: cam, moving, cam2. The child is left
// out because it has a parent object.
TEST_F(PerspCmdTest, LockMenuListsMovingObjectsUnderTheirCameras) {
  view->SetLock(moving);
  std::vector<PerspLockEntry> e = PerspLockMenuEntries(*view);
  ASSERT_EQ(e.size(), 3u) << "the moving object's child is not listed";
  EXPECT_EQ(e[0].id, kPerspLockFirst + cam);
  EXPECT_EQ(e[0].text, "Obj" + std::to_string(cam));
  EXPECT_EQ(e[1].id, kPerspLockFirst + moving);
  EXPECT_EQ(e[2].id, kPerspLockFirst + cam2);
  EXPECT_TRUE(e[1].checked);
  EXPECT_FALSE(e[0].checked || e[2].checked);
  // Unlocked: the remembered object; with Stay Locked to Host: none.
  view->SetLock(-1);
  view->lockToHost = 0;
  e = PerspLockMenuEntries(*view);
  // Unlocked, the mark shows where the lock button would go, which is still the moving object
  // remembered from the first call.
  EXPECT_TRUE(e[1].checked);
  view->lockToHost = 1;
  e = PerspLockMenuEntries(*view);
  for (const PerspLockEntry& x : e) EXPECT_FALSE(x.checked);
}

// ---------------------------------------------------------------- notes

void FixedMeasure(void*, const char* text, double& w, double& h) {
  // Eight units a character and a fixed height make the box sizes the same on every machine,
  // whatever fonts it has. The results of the hit test can then be exact to the pixel.
  w = 8.0 * static_cast<double>(std::strlen(text));
  h = 14;
}

TEST_F(PerspCmdTest, NoteHitTest) {
  // This view flag shows the notes. The last check clears it and expects no hit at a place that
  // was hit before.
  UiState(doc).SetViewFlag(0x400000, true);
  // Note points run from -1 to 1 across the view, so x = -0.5 gives (-0.5 + 1) / 2 * 400 = 100 and
  // y = -0.5 gives 75.
  view->width = 400, view->height = 300;
  int32_t left = -1, right = -1, over = -1, mine = -1;
  scene.Fill([&] {
    left = NewNote(doc);
    right = NewNote(doc);
    // Created after the first note and overlapping it. Where both boxes contain the point, the
    // later note must win, since it lies on top.
    over = NewNote(doc);
    mine = NewNote(doc);
    for (int32_t n : {left, right, over, mine}) {
      doc.SetString("abcd", A_NOTE, n, NOTE_TEXT);  // 32 x 14, box 44 x 26
      doc.SetInt(1, A_NOTE, n, NOTE_SHOWN);
      SetNoteBegin(doc, n, 0);
      SetNoteEnd(doc, n, 50);
      doc.SetInt(1, A_NOTE, n, NOTE_STATIONARY);
      // With no shot set, a note can be hit from any view, locked or not. The last note is tied to
      // the first camera's shot and depends on the lock.
      SetNoteShot(doc, n, -1);
    }
    SetNotePoint(doc, left, Point(-0.5, -0.5));  // anchor (100, 75): box right and down
    SetNotePoint(doc, right, Point(0.5, 0.5));   // anchor (300, 225): box left and up
    SetNotePoint(doc, over, Point(-0.49, -0.5));  // anchor (102, 75), over the first
    // This puts the anchor at (200, 15), and the point (199, 16) is just inside its box. In an
    // unlocked view that point must miss.
    SetNotePoint(doc, mine, Point(0.0, -0.9));
    SetNoteShot(doc, mine, scene.shot);
  });
  struct Case {
    int32_t x, y, want;
  };
  // The far edges are exclusive. The first box covers x from 100 to 143, the one over it 102 to
  // 145 and y 75 to 100, so (145, 100) hits and (146, 75) misses. The box at the right covers x
  // from 256 to 299 and y from 199 to 224, so the anchor column 300 itself is outside.
  const Case cases[] = {
      {100, 75, left},  {101, 75, left},  {102, 75, over},  {145, 100, over}, {146, 75, -1},
      {99, 75, -1},     {299, 224, right}, {256, 199, right}, {255, 224, -1},  {300, 224, -1},
      {199, 16, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(view->PickNote(10, c.x, c.y, FixedMeasure, nullptr), c.want) << c.x << "," << c.y;
  // The frame is an argument, so the end of the note's range can be tested without moving the
  // document. The notes end at frame 50.
  EXPECT_EQ(view->PickNote(51, 100, 75, FixedMeasure, nullptr), -1) << "after the last frame";
  // Locked to the note's camera, its own note is hit too.
  view->SetLock(cam);
  // The same point that missed in the table now hits, because the lock gives the view the shot
  // this note belongs to.
  EXPECT_EQ(view->PickNote(10, 199, 16, FixedMeasure, nullptr), mine);
  UiState(doc).SetViewFlag(0x400000, false);
  EXPECT_EQ(view->PickNote(10, 100, 75, FixedMeasure, nullptr), -1) << "notes hidden";
}

// ---------------------------------------------------------------- time

TEST_F(PerspCmdTest, FrozenViewScrubsAndStepsWithinItsShot) {
  // Kept to show that nothing done in the frozen view reaches the document's own time.
  const int32_t current = doc.currentFrame;
  view->Command(IDM_PERSP_FREEZE_FRAME, 0);
  EXPECT_EQ(view->lockFrame, current);
  // While the view is frozen, setting its frame changes lockFrame and nothing else.
  view->SetFrame(30);
  EXPECT_EQ(view->GetFrame(), 30);
  EXPECT_EQ(doc.currentFrame, current) << "the document's frame stays";
  struct Case {
    int32_t start, id, want;
  };
  // Steps stop at the ends of the shot and do not wrap: back from 0 stays at 0, and forward from
  // 59 stays at 59.
  const Case cases[] = {
      {0, CMD_BACK1, 0},   {5, CMD_BACK1, 4},  {59, CMD_FORWARD1, 59}, {58, CMD_FORWARD1, 59},
      {30, CMD_REWIND, 0}, {30, CMD_TO_END, 59},
  };
  for (const Case& c : cases) {
    view->lockFrame = c.start;
    view->Command(c.id, 0);
    EXPECT_EQ(view->lockFrame, c.want) << c.id << " from " << c.start;
    EXPECT_EQ(doc.currentFrame, current);
  }
  view->Command(IDM_PERSP_UNFREEZE, 0);
  EXPECT_EQ(view->lockFrame, -1);
  // Once the view is no longer frozen, the same call goes to the document again.
  view->SetFrame(12);
  EXPECT_EQ(doc.currentFrame, 12);
}

// ---------------------------------------------------------------- command table

TEST_F(PerspCmdTest, EachSwitchTogglesItsFieldAndFlushesWhenMarked) {
  struct Case {
    int32_t id;
    // A pointer to member lets one loop test every switch, with the table naming the field each id
    // must change.
    int32_t Perspect::*field;
    bool flush;
  };
  // The flush mark is set on the shading switches here. A wrongly missing flush would leave meshes
  // drawn from old cached data, and a needless one costs a rebuild.
  const Case cases[] = {
      {IDM_VIEW_SOLID, &Perspect::showSolid, true},       {IDM_VIEW_OUTLSOLID, &Perspect::outlineSolid, true},
      {IDM_VIEW_TOON, &Perspect::toonView, true},         {IDM_VIEW_LITWIRE, &Perspect::lightWire, true},
      {IDM_VIEW_OCCLUDEWIRE, &Perspect::occludeWire, true}, {IDM_VIEW_IMAGE, &Perspect::showImage, false},
      {IDM_PERSP_SHOWGRID, &Perspect::showGrid, false},   {IDM_PERSP_WEDGE, &Perspect::showWedge, false},
      {IDM_PERSP_STEREO, &Perspect::showStereo, false},   {IDM_PERSP_ONLY_LOCKED, &Perspect::showOnlyLocked, false},
      {IDM_PERSP_SHOWHANDLES, &Perspect::showHandles, false}, {IDM_PERSP_SHOWBONES, &Perspect::showBones, false},
      {IDM_PERSP_ISOLAYER, &Perspect::isolateLayer, false}, {IDM_PERSP_ISORGB, &Perspect::isolateRgb, false},
      {IDM_PERSP_LOCKPOSONLY, &Perspect::lockPosOnly, false}, {IDM_VIEW_HORIZON, &Perspect::showHorizon, false},
      {IDM_PERSP_PAN2FOLLOW, &Perspect::panToFollow, false},
  };
  for (const Case& c : cases) {
    // Two passes turn every switch both ways, so the result does not depend on the default value
    // of the field.
    for (int pass = 0; pass < 2; ++pass) {
      const int32_t before = (*view).*c.field;
      const int32_t flushes = counting.flushes;
      view->Command(c.id, 0);
      // The result must be exactly 0 or 1 and not merely zero or non-zero, because other code
      // compares and stores these fields as numbers.
      EXPECT_EQ((*view).*c.field, before ? 0 : 1) << c.id;
      EXPECT_EQ(counting.flushes - flushes, c.flush ? 1 : 0) << c.id;
    }
  }
  // Horizon also goes to the preference.
  view->showHorizon = 1;
  view->Command(IDM_VIEW_HORIZON, 0);
  EXPECT_EQ(PrefInt(PREF_horizon, 1), 0);
  // The document's switches and the texture-alpha flag (which flushes).
  struct DocCase {
    int32_t id;
    DocIntField field;
  };
  // These fields belong to the document's state and are reached through Of(doc), so a command in
  // one view changes them for every view of the document.
  for (const DocCase& c : {DocCase{IDM_PERSP_LOCALHAN, &DocUiState::local_handles},
                           DocCase{IDM_PERSP_PATHHAN, &DocUiState::path_handles},
                           DocCase{IDM_VPT_WHOLEMESH, &DocUiState::whole_affects_meshes},
                           DocCase{IDM_EDIT_PIVOTS, &DocUiState::edit_pivots},
                           DocCase{IDM_EDIT_LOCKCHILDREN, &DocUiState::lock_children},
                           DocCase{IDM_EDIT_ADJUSTRIG, &DocUiState::adjust_rig}}) {
    const int32_t before = c.field.Of(doc);
    view->Command(c.id, 0);
    EXPECT_EQ(c.field.Of(doc), before ? 0 : 1) << c.id;
  }
  int32_t flushes = counting.flushes;
  view->Command(kPerspShowAlphaButton, 0);
  EXPECT_TRUE(UiState(doc).TestViewFlag(0x40000));
  EXPECT_EQ(counting.flushes, flushes + 1);
  // The baseline is taken again, because this switch, unlike the one before it, must not flush the
  // mesh caches.
  flushes = counting.flushes;
  view->Command(kPerspHideSelectButton, 0);
  EXPECT_TRUE(UiState(doc).TestViewFlag(0x80000));
  EXPECT_EQ(counting.flushes, flushes);
  const int32_t hit = PrefInt(PREF_hitWireSolid, 0);
  view->Command(IDM_PERSP_HITSOLID, 0);
  EXPECT_EQ(PrefInt(PREF_hitWireSolid, 0), hit ? 0 : 1);
}

// The low two bits say when to burn in and the mode says what. The when entries replace both bits,
// while the mode entries add bit 1 and keep the rest: starting from 2, the frame number entry
// gives 2 | 1 = 3.
TEST_F(PerspCmdTest, BurnInEntries) {
  struct Case {
    uint32_t whenBefore;
    int32_t id;
    uint32_t when;
    // A value of -1 marks an entry that must leave the mode as it was.
    int32_t mode;
  };
  const Case cases[] = {
      {3, IDM_PERSP_BURN_NEVER, 0, -1},       {0, IDM_PERSP_BURN_INTACTV, 1, -1},
      {1, IDM_PERSP_BURN_PREVIEW, 2, -1},     {0, IDM_PERSP_BURN_BOTH, 3, -1},
      {2, IDM_PERSP_BURN_FRAMENO, 3, 0},      {0, IDM_PERSP_BURN_FORCEMATCH, 1, 1},
      {0, IDM_PERSP_BURN_TSTAMP, 1, 2},       {2, IDM_PERSP_BURN_TCODE, 3, 3},
      {4 | 2, IDM_PERSP_BURN_INTACTV, 4 | 1, -1},  // other bits stay
  };
  for (const Case& c : cases) {
    UiState(doc).burnin_when = c.whenBefore;
    // A value that none of these commands sets, so an untouched mode can be told from one that was
    // written as 0 to 3.
    UiState(doc).burnin_mode = 7;
    view->Command(c.id, 0);
    EXPECT_EQ(UiState(doc).burnin_when, c.when) << c.id;
    EXPECT_EQ(UiState(doc).burnin_mode, c.mode < 0 ? 7 : c.mode) << c.id;
  }
}

// Right-clicking the 2-D pan or zoom button resets the image, while a left click keeps it so the
// user can go on from there. The look, orbit and dolly buttons reset it first, since they move the
// camera.
TEST_F(PerspCmdTest, NavigationButtonsAndTheRightClickReset) {
  struct Case {
    int32_t id, code;
    bool reset;
    int32_t navModifier;  // -1 unchanged
    int32_t modeRow;      // -1 unchanged
  };
  // The middle button sets the modifier without leaving the current mode. Orbit with the middle
  // button, for example, gives modifier 4 while the field of view mode stays on.
  const Case cases[] = {
      {IDM_PERSP_PAN2DBUT, PCODE_RIGHT, true, -1, -1}, {IDM_PERSP_PAN2DBUT, PCODE_LEFT, false, 16, 0},
      {IDM_PERSP_PAN2DBUT, PCODE_MIDDLE, false, 16, -1}, {IDM_PERSP_ZOOMBUT, PCODE_RIGHT, true, -1, -1},
      {IDM_PERSP_ZOOMBUT, PCODE_LEFT, false, -1, PerspectModeRow(nullptr)},
      {IDM_PERSP_LOOKBUT, PCODE_LEFT, true, 1, 0},     {IDM_PERSP_ORBITBUT, PCODE_MIDDLE, true, 4, -1},
      {IDM_PERSP_DOLLYBUT, PCODE_LEFT, true, 5, 0},    {IDM_PERSP_RESETPAN, PCODE_LEFT, true, -1, -1},
  };
  const int32_t zoomRow = PerspModeRowOfCommand(IDM_PERSP_ZOOMBUT), fovRow = PerspModeRowOfCommand(IDM_PERSP_FOV);
  for (const Case& c : cases) {
    // Each value is moved away from its reset state, so a reset that misses one of them shows up.
    view->zoom = 2, view->panOffset = Point(0.25, -0.5), view->panToFollow = 1;
    view->navModifier = 2;
    view->mode = PerspectModeAt(fovRow);
    view->Command(c.id, c.code);
    const bool reset = view->zoom == 1 && view->panOffset.x == 0 && view->panOffset.y == 0 && !view->panToFollow;
    EXPECT_EQ(reset, c.reset) << c.id << " code " << c.code;
    EXPECT_EQ(view->navModifier, c.navModifier < 0 ? 2 : c.navModifier) << c.id << " code " << c.code;
    // The zoom button is the exception and leads to its own mode row, so its entry in the table is
    // overridden here. For the others -1 stands for the starting row and 0 for navigation.
    const int32_t want = c.id == IDM_PERSP_ZOOMBUT && c.code == PCODE_LEFT ? zoomRow : c.modeRow < 0 ? fovRow : c.modeRow;
    EXPECT_EQ(PerspectModeRow(view->mode), want) << c.id << " code " << c.code;
  }
}

TEST_F(PerspCmdTest, HandedOnIgnoredAndCreationCommands) {
  // Ids that concern the whole document go to the main command hook, and the toolbar ids go to the
  // bar hook. The view passes the id on unchanged.
  view->Command(IDM_VIEW_SHOWSEEDS, 0);
  view->Command(IDM_EDIT_SETTINGS, 0);
  EXPECT_EQ(cmd.main, (std::vector<int32_t>{IDM_VIEW_SHOWSEEDS, IDM_EDIT_SETTINGS}));
  view->Command(kPerspBarFirst + 3, 0);
  view->Command(IDM_PERSP_SAVEBAR, 0);
  EXPECT_EQ(cmd.bars, (std::vector<int32_t>{kPerspBarFirst + 3, IDM_PERSP_SAVEBAR}));
  // A creation entry selects the creation mode even when it is on, never asking.
  const int32_t create = PerspModeRowOfCommand(IDM_PERSP_CREATEMODE);
  // The second pass finds the mode already on. Selecting an active mode again would normally raise
  // the question, and with the preference at -1 nothing else would hold it back.
  for (int i = 0; i < 2; ++i) {
    view->Command(IDM_VPT_CREA_SPH, 0);
    EXPECT_EQ(PerspectModeRow(view->mode), create);
  }
  view->Command(kPerspCreateFirst + 4, 0);
  EXPECT_EQ(PerspectModeRow(view->mode), create);
  EXPECT_EQ(cmd.asked, 0);
  // The creation ids are handed on as well as switching the mode, because the choice of object is
  // not the view's own state.
  EXPECT_EQ(cmd.main.back(), kPerspCreateFirst + 4);
  // Ids outside the table change nothing and do not stop the program.
  const std::string before = scene.Bytes();
  const Transform camera = view->viewXform;
  // Some of these lie below, between and above the ranges in use, so the lookup has to fail
  // cleanly in gaps as well as at the ends.
  for (int32_t id : {0, 1, 39999, 40042, 41234, 51299, 51400, 55555, 56100, 65535}) {
    EXPECT_FALSE(PerspCommandKnown(id, 0)) << id;
    view->Command(id, 0);
  }
  EXPECT_EQ(scene.Bytes(), before);
  EXPECT_EQ(view->viewXform, camera);
  EXPECT_EQ(PerspectModeRow(view->mode), create);
  // Later features say so.
  view->Command(IDM_PERSP_PREVIEW_MOVIE, 0);
  EXPECT_EQ(cmd.unavailable, "Preview Movie");
  view->Command(IDM_PERSP_FRAMEON, 0);
  EXPECT_EQ(cmd.unavailable, "Frame On Selected");
}

// ---------------------------------------------------------------- modes and buttons

TEST_F(PerspCmdTest, ReselectingTheActiveModeAsksOnce) {
  struct Case {
    const char* what;
    int32_t pref, answer;
    bool active, nav;
    int32_t asked, prefAfter;
    bool toNav;
  };
  // The stored cases give the hook the opposite answer. If the code asked after all, both the
  // count and the resulting mode would be wrong.
  const Case cases[] = {
      {"not active", -1, 1, false, false, 0, -1, false},
      {"navigation re-selected", -1, 1, true, true, 0, -1, false},
      {"Yes", -1, 1, true, false, 1, 1, true},
      {"No", -1, 0, true, false, 1, 0, false},
      {"stored yes", 1, 0, true, false, 0, 1, true},
      {"stored no", 0, 1, true, false, 0, 0, false},
  };
  const int32_t lasso = PerspModeRowOfCommand(IDM_PERSP_SELECT);
  for (const Case& c : cases) {
    SetPrefInt(PREF_perModeToggleMode, c.pref);
    cmd.asked = 0, cmd.answer = c.answer;
    // Row 0 is navigation, the mode that a yes leads back to.
    PerspectMode* m = PerspectModeAt(c.nav ? 0 : lasso);
    view->mode = c.active ? m : PerspectModeAt(PerspModeRowOfCommand(IDM_PERSP_PLACE));
    view->Command(c.nav ? IDM_PERSP_NAVIG : IDM_PERSP_SELECT, 0);
    EXPECT_EQ(cmd.asked, c.asked) << c.what;
    EXPECT_EQ(PrefInt(PREF_perModeToggleMode, -1), c.prefAfter) << c.what;
    EXPECT_EQ(view->mode, c.toNav ? PerspectModeAt(0) : m) << c.what;
  }
}

TEST_F(PerspCmdTest, OracleStatesForEveryModeAndSwitch) {
  const int32_t nav = static_cast<int32_t>(PrefColor(kPerspNavHighlight)),
                create = static_cast<int32_t>(PrefColor(kPerspCreateHighlight));
  // The colour checks below could not tell the two highlights apart if they were equal.
  ASSERT_NE(nav, create);
  const int32_t modeIds[] = {
      IDM_PERSP_NAVIG,        IDM_PERSP_FOV,          IDM_PERSP_SELECT,         IDM_PERSP_PLACE,
      IDM_PERSP_LASSOMESH,    IDM_PERSP_EDITMESH,     IDM_PERSP_GRIDMODE,       IDM_PERSP_CREATEMODE,
      IDM_PERSP_ADDVERT,      IDM_PERSP_SELECTMSH,    IDM_PERSP_ZOOMBUT,        IDM_PERSP_ZOOM2D,
      IDM_PERSP_SCRUBBUT,     IDM_PERSP_SCRUB_TIMEBAR, IDM_PERSP_ASSEMBLE,      IDM_PERSP_PAINTMD,
      IDM_PERSP_PAINTLOOP,    IDM_PERSP_PENMD,        IDM_PERSP_SMPENMD,        IDM_PERSP_ADDPLANE,
      IDM_PERSP_ADDSTER,      IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEOTHRULASSOMD, IDM_PERSP_JEOPAINTLASSOMD,
      IDM_PERSP_PINATAMD,     IDM_PERSP_JEOCREATEMD,  IDM_PERSP_SABERDELETE,    IDM_PERSP_JEOAIRBRUSHMD,
      IDM_PERSP_SMUDGEMD,     IDM_PERSP_RELAXMD,      IDM_PERSP_JEODNTLASSOMD,  IDM_PERSP_JEOWEIBLURMD,
  };
  // Each mode is made active in turn and every button is queried against it, so a button lit for
  // the wrong mode is found too.
  for (const int32_t active : modeIds) {
    view->mode = PerspectModeAt(PerspModeRowOfCommand(active));
    // Made anew for each mode, because the highlight passed in is worked out from the mode that is
    // active at that moment.
    PerspViewOracle oracle(*view, PerspHighlight(*view));
    for (const int32_t id : modeIds) {
      // No query answers 7, so a state that was never written fails the comparison.
      uint32_t state = 7, colour = 0;
      float alpha = 1;
      ASSERT_EQ(oracle.Query(id, state, colour, alpha), 1) << id;
      // Compared by row and not by id, because commands that lead to the same row must light up
      // together.
      const bool same = PerspModeRowOfCommand(id) == PerspModeRowOfCommand(active);
      EXPECT_EQ(state, same ? 1u : 0u) << id << " with " << active << " active";
    }
    // The creation objects: a radio group in the highlight of the mode.
    UiState(doc).create_type = 3;
    for (const int32_t id : {IDM_VPT_CREA_BOX, IDM_VPT_CREA_SPH, IDM_VPT_CREA_HEMI}) {
      uint32_t state = 7, colour = 0;
      float alpha = 1;
      // The return value tells the kind of button: 3 for these, which also carry a colour, and 1
      // for a plain on or off state.
      ASSERT_EQ(oracle.Query(id, state, colour, alpha), 3);
      EXPECT_EQ(state, id == IDM_VPT_CREA_SPH ? 1u : 0u);
      EXPECT_EQ(static_cast<int32_t>(colour), active == IDM_PERSP_CREATEMODE ? create : nav);
    }
  }
  // Switches, inverted ones, the lock and freeze, document settings, paths, bars.
  struct Case {
    std::function<void(bool)> set;
    int32_t id;
    bool inverted;
  };
  // The inverted entries are lit while the thing is hidden, so their button is on when the field
  // is 0. The lock and the freeze use -1 for off, since 0 is a valid row and a valid frame.
  const Case cases[] = {
      {[&](bool on) { view->showSolid = on; }, IDM_VIEW_SOLID, false},
      {[&](bool on) { view->showHandles = on; }, IDM_PERSP_SHOWHANDLES, true},
      {[&](bool on) { view->showBones = on; }, IDM_PERSP_SHOWBONES, true},
      {[&](bool on) { view->lockObj = on ? cam : -1; }, IDM_PERSP_LOCK, false},
      {[&](bool on) { view->lockFrame = on ? 4 : -1; }, IDM_PERSP_FREEZE_FRAME, false},
      {[&](bool on) { view->occludeWire = on; }, IDM_VIEW_OCCLUDEWIRE, false},
      {[&](bool on) { UiState(doc).should_lock = on; }, IDM_VPT_LOCKSEL, false},
      {[&](bool on) { UiState(doc).affect_whole = on; }, IDM_VPT_WHOLE, false},
      {[&](bool on) { UiState(doc).show_seed_keys = on; }, IDM_VIEW_SHOWSEEDKEYS, false},
      {[&](bool on) { UiState(doc).SetViewFlag(8, on); }, IDM_VIEW_SHOWSEEDS, false},
      {[&](bool on) { UiState(doc).SetViewFlag(4, on); }, IDM_VIEW_SHOWPTS, false},
      {[&](bool on) { UiState(doc).SetViewFlag(0x40000, on); }, kPerspShowAlphaButton, false},
      {[&](bool on) { UiState(doc).show_path = on ? 2 : 0; }, IDM_VIEW_SELPATH, false},
      {[&](bool on) { SetPrefInt(PREF_hitWireSolid, on); }, IDM_PERSP_HITSOLID, false},
      {[&](bool on) { view->barShown = {1, static_cast<uint8_t>(on)}; }, kPerspBarFirst + 1, false},
  };
  // The colour does not matter for these buttons, so no highlight is supplied.
  PerspViewOracle oracle(*view, 0);
  for (const Case& c : cases)
    for (const bool on : {false, true}) {
      c.set(on);
      uint32_t state = 7, colour = 0;
      float alpha = 1;
      EXPECT_EQ(oracle.Query(c.id, state, colour, alpha), 1) << c.id;
      EXPECT_EQ(state, (on != c.inverted) ? 1u : 0u) << c.id << " on " << on;
    }
  uint32_t state = 0, colour = 0;
  float alpha = 1;
  // The last case left two entries in barShown, so index 2 lies just outside. The result 0 means
  // that the oracle has no state to give.
  EXPECT_EQ(oracle.Query(kPerspBarFirst + 2, state, colour, alpha), 0) << "past the last bar";
  EXPECT_EQ(oracle.Query(IDM_PERSP_SAVEBAR, state, colour, alpha), 0) << "not a state";
}

// The button is lit for exactly one selected mesh, and only if that mesh is hidden. Two hidden
// meshes together leave it off, as does an empty selection.
TEST_F(PerspCmdTest, HideMeshButtonRule) {
  int32_t second = -1;
  scene.Fill([&] {
    second = doc.GetCount(A_MESH);
    doc.MakeNode(A_MESH, second);
    doc.SetLongId(NewRuid(), A_MESH, second, MESH_RUID);
    doc.SetInt(0, A_MESH, second, MESH_SHOW);
    doc.SetInt(0, A_MESH, mesh, MESH_SHOW);
  });
  struct Case {
    std::vector<int32_t> selected;
    bool checked;
  };
  // The numbers choose between the two meshes of this test and are not rows. They are translated
  // in the loop, so the test still holds if the table had rows before.
  const Case cases[] = {{{}, false}, {{0}, true}, {{1}, true}, {{0, 1}, false}};
  for (const Case& c : cases) {
    Group([&] {
      zv::ClearMeshSelection(doc);
      for (int32_t m : c.selected) zv::SelectMesh(doc, m == 0 ? mesh : second, true);
    });
    EXPECT_EQ(PerspHideMeshChecked(doc), c.checked) << c.selected.size();
  }
  // The same single selection as in the second case, now with the mesh shown, so only the hidden
  // state can explain the different answer.
  scene.Fill([&] { doc.SetInt(1, A_MESH, mesh, MESH_SHOW); });
  Group([&] {
    zv::ClearMeshSelection(doc);
    zv::SelectMesh(doc, mesh, true);
  });
  EXPECT_FALSE(PerspHideMeshChecked(doc)) << "a shown mesh";
}

// Keys held down replace the modifier and are not combined with it. Modifier 4 with keys 1 gives
// look, while adding them to 5 would have given dolly.
TEST_F(PerspCmdTest, NavigationButtonFollowsTheModifier) {
  struct Case {
    int32_t navModifier, keys, button;
  };
  const Case cases[] = {
      {0, 0, IDM_PERSP_PANBUT},   {1, 0, IDM_PERSP_LOOKBUT},  {4, 0, IDM_PERSP_ORBITBUT},
      {5, 0, IDM_PERSP_DOLLYBUT}, {16, 0, IDM_PERSP_PAN2DBUT}, {4, 1, IDM_PERSP_LOOKBUT},
      {0, 2, IDM_PERSP_ORBITBUT}, {0, 3, IDM_PERSP_DOLLYBUT},
  };
  for (const Case& c : cases) {
    view->navModifier = c.navModifier;
    // Zoom and pan are brought to their neutral values, so that only the modifier and the keys
    // decide which button is checked.
    view->zoom = 1, view->panOffset = Point(0, 0);
    EXPECT_EQ(PerspCheckedNavButton(*view, c.keys), c.button) << c.navModifier << " keys " << c.keys;
  }
}

TEST_F(PerspCmdTest, ToolbarFileChoice) {
  const std::string user = scene.dir.Path() + "/u", program = scene.dir.Path() + "/p";
  // Only the user's folder is created. The program's path is returned without a file behind it,
  // which shows that the fallback is not tested for existence.
  std::filesystem::create_directories(user);
  EXPECT_EQ(PerspBarsPath(user.c_str(), program.c_str()), program + "/pertool14.xml");
  // An empty file is enough, since the choice depends on the file being there and not on what it
  // holds.
  std::FILE* f = std::fopen((user + "/pertool14.xml").c_str(), "wb");
  ASSERT_TRUE(f);
  std::fclose(f);
  EXPECT_EQ(PerspBarsPath(user.c_str(), program.c_str()), user + "/pertool14.xml");
  // A folder that already ends in a slash must not get a second one, or the two strings would
  // differ.
  EXPECT_EQ(PerspBarsPath((user + "/").c_str(), program.c_str()), user + "/pertool14.xml");
  EXPECT_EQ(PerspBarsPath(nullptr, program.c_str()), program + "/pertool14.xml");
}

// Gives each button a size from the length of its label alone, so reading the bars and comparing
// their rectangles needs neither a window nor a font.
class CharMeasurer final : public MovMeasurer {
 public:
  bool UsesFont() const override { return false; }
  void Measure(const std::string& text, int32_t& w, int32_t& h) override {
    w = 7 * static_cast<int32_t>(text.size());
    h = 13;
  }
};

TEST(PerspFactoryBars, ThirteenBarsWithTheirCommandsAndTips) {
  CharMeasurer m;
  MovableBarSet set;
  // The file shipped with the program is read from the source tree, so a change to it has to be
  // matched in the table below.
  const std::string factory = SourceDir() + "/gui/app/data/pertool14.xml";
  ASSERT_TRUE(set.ReadXml(factory.c_str(), kPerspBarsPrefix, m));
  struct Bar {
    const char* name;
    std::vector<int32_t> ids;
  };
  // The order counts, not only the contents. The first bar's ids 51301 to 51312 stand for
  // positions 1 to 12 in this list, so moving a bar would make its button open another one.
  const std::vector<Bar> want = {
      {"Toolbars", {51301, 51302, 51303, 51304, 51305, 51306, 51307, 51308, 51309, 51310, 51311, 51312}},
      {"Mouse", {40367, 40368, 40369, 40370, 40371, 40372, 40373, 40131, 40100}},
      {"Mode", {40090, 40099, 40098, 40103, 40353, 40123}},
      {"Mesh", {40433, 40103, 40128, 40104, 40105, 40378, 40107, 40643, 40115, 40363, 40108, 40117, 40109, 40110,
                40667, 40116, 40569, 40220, 40054}},
      {"Create", {40176, 40177, 40178, 40179, 40180, 40181, 40182, 40219, 40216, 40217}},
      {"View", {40135, 40247, 40336, 40172, 40234, 40053, 40366, 40097, 40598, 40170, 40341, 40342, 40081, 40340,
                40088, 40041, 40054, 40436, 40307}},
      {"Texturing", {40133, 40106, 40114, 40355, 40113, 40111, 40112}},
      {"Grid", {40145, 40122, 40127, 40130, 40121, 40129, 40118, 40119, 40120, 40124, 40125, 40126}},
      {"GeoHTrack", {40562, 40549, 40550, 40551, 40578, 40672, 40670, 40552, 40564, 40579, 40580, 40581, 40561,
                     40589, 40590, 40548, 40599, 40601, 40594, 40673, 40582, 40583}},
      {"Smudge-Relax", {40584, 40592, 40580, 40552, 40564, 40579, 40593, 40596, 40588, 40590, 40581, 40548, 40599,
                        40582}},
      {"Pinning", {40555, 40556, 40557, 40558, 40571, 40559, 40746, 40572, 40560}},
      {"Linking", {40364, 40356, 40358, 40362, 40357, 40359, 40360}},
      {"Paint", {40380, 40386, 40387, 40388, 40382, 40389, 40381, 40390, 40383, 40384, 40385, 2046, 2047, 1116}},
  };
  // Stops the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(set.created.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const OGLMovableBar& bar = *set.created[i];
    EXPECT_EQ(bar.name, want[i].name);
    std::vector<int32_t> ids;
    for (const auto& b : bar.buttons) ids.push_back(b->id);
    EXPECT_EQ(ids, want[i].ids) << bar.name;
    // Each "Toolbars" button opens the bar at its position.
    if (i == 0)
      for (size_t k = 0; k < bar.buttons.size(); ++k) EXPECT_EQ(bar.buttons[k]->id - kPerspBarFirst, int32_t(k + 1));
  }
  // The tips of the table.
  struct Tip {
    const char* key;
    const char* text;
  };
  // The key is made of a prefix, the bar's name and the button's name, so renaming either of them
  // in the file loses the tip.
  const Tip tips[] = {
      {"Per::Toolbars::GeoHTrack", "Open the Geometric Hierarchy Tracking toolbar"},
      {"Per::Mouse::Pan 2D", "Pan the (zoomed) image in 2-D, without moving the camera. Right-click to reset the zoom."},
      {"Per::Mouse::Lock", "Lock the view to the active camera"},
      {"Per::Mode::Place", "Place trackers or meshes on meshes mode"},
      {"Per::Paint::Pen Z Alpha", "Draw zigzap line segments between separate mouse hits"},
      {"Per::Paint::Hide mesh", "Hide (or reveal) the selected mesh(es)"},
      {"Per::Grid::Floor Grid", "Floor Grid"},
  };
  for (const Tip& t : tips) EXPECT_STREQ(MovBuiltInTip(t.key), t.text) << t.key;
  // Saved as the personal file and read back: the same bars.
  TempDir dir;
  const std::string own = dir.File("pertool14.xml");
  ASSERT_TRUE(set.WriteXml(kPerspBarsTag, own.c_str()));
  // A second set, so that nothing left in memory by the first can hide a value that was not
  // written to the file.
  MovableBarSet back;
  ASSERT_TRUE(back.ReadXml(own.c_str(), kPerspBarsPrefix, m));
  ASSERT_EQ(back.created.size(), set.created.size());
  for (size_t i = 0; i < set.created.size(); ++i) {
    const OGLMovableBar &a = *set.created[i], &b = *back.created[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_EQ(a.stacked, b.stacked);
    EXPECT_EQ(a.rect, b.rect);
    // Fatal for the same reason as above: the inner loop indexes both lists of buttons.
    ASSERT_EQ(a.buttons.size(), b.buttons.size());
    for (size_t k = 0; k < a.buttons.size(); ++k) {
      EXPECT_EQ(a.buttons[k]->id, b.buttons[k]->id);
      EXPECT_EQ(a.buttons[k]->label, b.buttons[k]->label);
      EXPECT_EQ(a.buttons[k]->tip, b.buttons[k]->tip);
    }
  }
}

// A button's id is bound to a mode row and a value. Several ids share one row and differ only in
// the value, as the navigation buttons do with 0, 1, 4, 5 and 16.
TEST(PerspFactoryBars, ModeBindingsAndVariants) {
  int32_t n = 0;
  const PerspModeBinding* b = PerspModeBindings(n);
  ASSERT_EQ(n, 22);
  struct Want {
    int32_t id;
    const char* cls;
    int32_t value;
  };
  const Want want[] = {
      {IDM_PERSP_PANBUT, "NavPMode", 0},   {IDM_PERSP_LOOKBUT, "NavPMode", 1},   {IDM_PERSP_ORBITBUT, "NavPMode", 4},
      {IDM_PERSP_DOLLYBUT, "NavPMode", 5}, {IDM_PERSP_PAN2DBUT, "NavPMode", 16}, {IDM_PERSP_ZOOMBUT, "ZoomPMode", -1},
      {IDM_PERSP_SCRUBBUT, "ScrubPMode", -1}, {IDM_PERSP_PAINTSIZ, "PaintParamPMode", -1},
      {IDM_PERSP_JEOCLRPAINT, "JeoParamPMode", 0},
  };
  for (const Want& w : want) {
    // Without this mark an id missing from the bindings would pass unnoticed, since no expectation
    // would run for it.
    bool found = false;
    for (int32_t i = 0; i < n; ++i)
      if (b[i].id == w.id) {
        found = true;
        EXPECT_STREQ(PerspectModeClass(b[i].modeRow), w.cls) << w.id;
        EXPECT_EQ(b[i].value, w.value) << w.id;
      }
    EXPECT_TRUE(found) << w.id;
  }
  // Sets the variant on the shared mode objects, not on copies. The checks below see it through
  // PerspectModeAt, and so would every later test, which is why the end of this one sets them back
  // to 0.
  SetPerspModeVariants();
  struct Variant {
    int32_t command, which;
  };
  for (const Variant& v : {Variant{IDM_PERSP_PENMD, 1}, Variant{IDM_PERSP_SMPENMD, 0}, Variant{IDM_PERSP_PAINTMD, 0},
                           Variant{IDM_PERSP_PAINTLOOP, 1}})
    EXPECT_EQ(PerspectModeAt(PerspModeRowOfCommand(v.command))->Which(), v.which) << v.command;
  for (int32_t i = 0; i < n; ++i)
    if (b[i].id == IDM_PERSP_PAINTSIZ || b[i].id == IDM_PERSP_PAINTDENS || b[i].id == IDM_PERSP_PAINTSHARP)
      EXPECT_EQ(PerspectModeAt(b[i].modeRow)->Which(), b[i].id);
  // The shared objects back as the table makes them, for the other tests.
  for (const int32_t id : {IDM_PERSP_PENMD, IDM_PERSP_SMPENMD, IDM_PERSP_PAINTMD, IDM_PERSP_PAINTLOOP})
    SetPerspectModeVariant(PerspModeRowOfCommand(id), 0);
  for (int32_t i = 0; i < n; ++i)
    if (b[i].id == IDM_PERSP_PAINTSIZ || b[i].id == IDM_PERSP_PAINTDENS || b[i].id == IDM_PERSP_PAINTSHARP)
      SetPerspectModeVariant(b[i].modeRow, 0);
}

// The steps returned are the five strictly between the two placements, at one sixth to five sixths
// of the way. Neither the start nor the end is among them.
TEST(PerspFraming, StepsTurnAboutTheStartAndMoveAlongTheLine) {
  // A turn of 60 degrees about the world Z axis: steps of 10 degrees.
  Transform a, b;
  b.RotFromAnglesZXY(Vector(0, 0, M_PI / 3));
  a.SetRow(3, Vector(0, 0, 0));
  b.SetRow(3, Vector(6, -12, 3));
  const std::vector<Transform> s = PerspFramingSteps(a, b);
  ASSERT_EQ(s.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // For i = 0 this gives t = 1/6 and a turn of 10 degrees, and for i = 4 it gives 5/6 and 50
    // degrees.
    const double t = (i + 1) / 6.0, th = t * M_PI / 3;
    Transform want;
    want.RotFromAnglesZXY(Vector(0, 0, th));
    // The rotation of a row-vector transform about Z: X axis (cos, sin, 0).
    EXPECT_NEAR(s[i].m[0][0], std::cos(th), 1e-12);
    // Only the size of the sine is compared here. The loop after it checks the sign along with the
    // whole rotation.
    EXPECT_NEAR(std::fabs(s[i].m[0][1]), std::sin(th), 1e-12);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[i].m[r][k], want.m[r][k], 1e-12);
    // The position moves in equal parts: the first step lies at (1, -2, 0.5) and the last at (5,
    // -10, 2.5).
    EXPECT_NEAR(s[i].m[3][0], 6 * t, 1e-12);
    EXPECT_NEAR(s[i].m[3][1], -12 * t, 1e-12);
    EXPECT_NEAR(s[i].m[3][2], 3 * t, 1e-12);
  }
  double zooms[5];
  Point pans[5];
  // The zoom grows by a constant factor and the pan by a constant amount. From 1 to 64 in six
  // parts the factor is 2, giving 2, 4, 8, 16 and 32, while the pan advances by (0.1, -0.2) each
  // time.
  PerspZoomSteps(1, Point(0, 0), 64, Point(0.6, -1.2), zooms, pans);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(zooms[i], std::pow(2.0, i + 1), 1e-12);
    EXPECT_NEAR(pans[i].x, 0.1 * (i + 1), 1e-12);
    EXPECT_NEAR(pans[i].y, -0.2 * (i + 1), 1e-12);
  }
}

}  // namespace

namespace {

// After an undo the taken-back selection still exists as a step that could be redone. The toggle
// must not merge with it but start a new step, whose own undo leads back to the unselected state.
TEST_F(PerspCmdTest, AToggleAfterAnUndoneSelectionIsItsOwnStep) {
  TrackerThing item(doc, a1);
  EXPECT_STREQ(PerspClickSelect(*view, &item, 0, 0, 0, 0).label, "Select in viewport");
  doc.UndoStep();
  EXPECT_FALSE(axs.IsTrkSelected(a1));
  // Taken after the undo, so it is the state in which a1 is not selected and to which the toggle's
  // undo has to return.
  const std::string before = scene.Bytes();
  EXPECT_STREQ(PerspClickSelect(*view, &item, 0, 0, PMK_SHIFT, 0).label, "Toggle Selection");
  EXPECT_TRUE(axs.IsTrkSelected(a1));
  EXPECT_EQ(UndoName(), "Toggle Selection");
  doc.UndoStep();
  EXPECT_EQ(scene.Bytes(), before);
}

}  // namespace
