// The Coordinates panel's model and the coordinate-system set-up tool on small
// scenes: the lock lists by selection and axis mode (the texts and codes as
// tabled for the panel), polarity and seeds in the user's axes against the
// axis-mode formulas, the toggles, Far, the owning-object list and its
// question, Set Seed, the nudge and the alignment from 2-D (projected back
// through the camera mapper), "Set Target", and the tool's steps, questions
// and closing mode change.
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/coordpanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bundle/genscene.h"
#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "support/phaseforms.h"
#include "phases/testkit.h"
#include "scene/map3d.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/shotstereo.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "support/ui_script.h"
#include "tracking/trkaxs.h"
#include "viewmodel/panels/trkpanel.h"
#include "tracking/trkrec.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/panels/summary.h"

namespace {

// Plays the part of the windows around the tool: it says which panel hosts the tool and logs the
// steps shown and the commands posted. Posted commands are not run, so a test that needs their
// effect has to run them itself.
class PanelTool final : public CoordToolHooks {
 public:
  // The answer given by ToolPanel. With -1 there is no panel to host the tool, and its button then
  // does nothing.
  int32_t panel = 2;
  std::vector<int32_t> shown, posted;
  int32_t ToolPanel(SceneDoc&) override { return panel; }
  void ShowToolStep(SceneDoc&, int32_t, int32_t step) override { shown.push_back(step); }
  void PostMenuCommand(SceneDoc&, int32_t id) override { posted.push_back(id); }
};

// Puts a scene of 20 frames behind the panel's model, with logging hooks and scripted message
// boxes. The helpers write their set-up directly, so tests count undo steps against a number taken
// just before the action they check.
class CoordPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prevTool_ = SetCoordToolHooks(&tool);
    // Step 0 means that the tool is off; each test starts from there.
    UiState(doc).coordToolStep = 0;
  }
  void TearDown() override {
    // tool is a member of the fixture, so the hooks must not point to it after the test.
    SetCoordToolHooks(prevTool_);
  }

  // Adds a tracker with the given seed and returns its index. The seed is in internal axes
  // whatever axis mode is set; the object -1 leaves the choice of owner to AddTracker.
  int32_t Tracker(const Vector& seed, int32_t o = -1) {
    const int32_t t = scene.AddTracker(o);
    scene.Fill([&] { doc.SetVector(seed, A_TRACKER, t, TRACKER_SEED); });
    return t;
  }
  // Writes an attribute past the panel's commands, so a test can set up states that a command
  // would ask about or adjust.
  void Set(int32_t t, int32_t attr, int32_t v) {
    scene.Fill([&] { doc.SetInt(v, A_TRACKER, t, attr); });
  }
  void Select(const std::vector<int32_t>& ts) {
    scene.Fill([&] {
      // Clears every tracker's flag first, so that exactly the ones in ts end up selected.
      for (int32_t t = 0; t < doc.GetSafeCount(A_TRACKER); ++t) doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
      for (int32_t t : ts) doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    });
    // The selection is cached, and writing TRACKER_ISSEL directly doesn't go through that cache.
    // Without this call a test could go on with the earlier selection.
    axs.MarkSelectionStale();
  }
  // Mode 0 is Z-up and shows the internal axes as they are. Modes 1 and 2 are Y-up and show (x, z,
  // -y) and (x, z, y).
  void Axes(int32_t mode) {
    scene.Fill([&] { doc.SetInt(mode, A_SCENE, SCENE_AXES); });
  }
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
  Vector Seed(int32_t t) {
    Vector v;
    // Reads the seed as stored, in internal axes; 24 bytes are three doubles.
    doc.GetValue(DT_VEC, &v, 24, A_TRACKER, t, TRACKER_SEED);
    return v;
  }
  int32_t Get(int32_t t, int32_t attr) { return doc.GetInt(A_TRACKER, t, attr); }
  // A second camera on a copy of the active shot; stereo makes the two a pair.
  int32_t SecondCamera(bool stereo) {
    int32_t right = -1;
    scene.Fill([&] {
      // The count before the copy is the index at which the copied shot is added, and so the one
      // that the new camera is given.
      const int32_t s = doc.GetSafeCount(A_SHOT);
      doc.CopyNodesFrom(1, doc, A_SHOT, s, -1, A_SHOT, scene.shot, -1);
      right = NewCamera(doc);
      doc.SetInt(s, A_OBJECT, right, OBJ_SHOT);
      if (stereo) {
        // 1 and 2 mark the shots of the two eyes. With both set, StereoPartnerObject finds the new
        // camera as the partner.
        doc.SetInt(1, A_SHOT, scene.shot, SHOT_STEREO);
        doc.SetInt(2, A_SHOT, s, SHOT_STEREO);
      }
    });
    return right;
  }

  TrkScene scene{20};
  // doc and axs refer into scene, so scene has to stay declared before them.
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  PanelTool tool;
  PanelTool& views = tool;  // the posted commands
  ScriptedUi ui;

 private:
  CoordToolHooks* prevTool_ = nullptr;
};

// ---------------------------------------------------------------- lock lists

TEST_F(CoordPanelTest, LockListBySelectionAndAxisMode) {
  const int32_t moving = scene.AddMoving();
  // Three groups, each with a list of its own: a and b have no link, the sameLinked pair links to
  // trackers on the same object, and the otherLinked pair links to onObject, which belongs to the
  // moving object.
  const int32_t a = Tracker({}), b = Tracker({}), sameLinked = Tracker({}), sameLinked2 = Tracker({});
  const int32_t onObject = Tracker({}, moving);
  const int32_t otherLinked = Tracker({}), otherLinked2 = Tracker({});
  Set(sameLinked, TRACKER_LINK, a);
  Set(sameLinked2, TRACKER_LINK, b);
  Set(otherLinked, TRACKER_LINK, onObject);
  Set(otherLinked2, TRACKER_LINK, onObject);
  for (int32_t t : {a, b}) Set(t, TRACKER_AXLOCK, 0x10 | 13);  // pegged, "On Y Axis" in Z-up
  Set(sameLinked, TRACKER_AXLOCK, 5);
  Set(sameLinked2, TRACKER_AXLOCK, 5);
  Set(otherLinked, TRACKER_AXLOCK, 7);
  Set(otherLinked2, TRACKER_AXLOCK, 0);

  struct Case {
    int32_t mode;
    std::vector<int32_t> sel;
    int32_t kind;
    size_t rows;
    int32_t row;  // the chosen row, -1 none
    const char* chosen;
    const char* row5;  // row 5 of the list (1-based 5), when that long
  };
  const Case cases[] = {
      {0, {a, b}, LOCKS_UNLINKED, 15, 4, "On Y Axis", "On Y Axis"},
      {1, {a, b}, LOCKS_UNLINKED, 15, 5, "On Z Axis", "On Y Axis"},
      {2, {a, b}, LOCKS_UNLINKED, 15, 5, "On Z Axis", "On Y Axis"},
      {0, {sameLinked, sameLinked2}, LOCKS_SAME_OBJECT, 8, 3, "| | Y Axis", "| | Z Axis"},
      {1, {sameLinked, sameLinked2}, LOCKS_SAME_OBJECT, 8, 4, "| | Z Axis", "| | Z Axis"},
      {2, {sameLinked, sameLinked2}, LOCKS_SAME_OBJECT, 8, 4, "| | Z Axis", "| | Z Axis"},
      {0, {otherLinked, otherLinked2}, LOCKS_OTHER_OBJECT, 1, -1, nullptr, nullptr},  // codes differ
      {1, {otherLinked}, LOCKS_OTHER_OBJECT, 1, 0, "Identical Place", nullptr},
      {0, {a, sameLinked}, LOCKS_NONE, 0, -1, nullptr, nullptr},
      {1, {otherLinked, b}, LOCKS_NONE, 0, -1, nullptr, nullptr},
      {2, {}, LOCKS_NONE, 0, -1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The stored code stays the same while its text follows the mode: code 13 reads "On Y Axis"
    // with Z up and "On Z Axis" with Y up, because the internal Y axis is shown as Z there.
    Axes(c.mode);
    Select(c.sel);
    const CoordPanelView v = CoordPanelValues(doc);
    const std::string what = "mode " + std::to_string(c.mode) + " selection of " + std::to_string(c.sel.size());
    EXPECT_EQ(v.lockKind, c.kind) << what;
    ASSERT_EQ(v.lockTexts.size(), c.rows) << what;
    EXPECT_EQ(v.lockRow, c.row) << what;
    // A selection that mixes the groups gets an empty list, yet the control stays enabled; only an
    // empty selection turns it off.
    EXPECT_EQ(v.lockEnabled, !c.sel.empty()) << what;
    // chosen is null wherever the row is -1, so this condition also keeps -1 from being used as an
    // index.
    if (c.chosen) EXPECT_EQ(v.lockTexts[static_cast<size_t>(c.row)], c.chosen) << what;
    if (c.row5) EXPECT_EQ(v.lockTexts[4], c.row5) << what;
  }
  // The whole Y-up unlinked list, codes and texts in order.
  const int32_t yCodes[15] = {0, 7, 15, 14, 11, 13, 10, 12, 9, 6, 3, 5, 4, 2, 1};
  int32_t n = 0;
  const LockRow* rows = LockRows(LOCKS_UNLINKED, true, &n);
  ASSERT_EQ(n, 15);
  for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(rows[i].code, yCodes[i]) << i;
  // Code 4 is the floor in both modes. Only its text changes: XZ with Y up, XY with Z up.
  EXPECT_STREQ(rows[12].text, "Any XZ Plane (floor)");
  EXPECT_STREQ(rows[13].text, "Any XY Plane (back)");
  rows = LockRows(LOCKS_UNLINKED, false, &n);
  EXPECT_STREQ(rows[12].text, "Any XY Plane (floor)");
  EXPECT_EQ(rows[12].code, 4);
  // Fall-back row: code 8 has no row; bits 0-2 agree with "Unconstrained".
  EXPECT_EQ(LockRowOf(rows, n, 8), 0);
  // 0xF is code 15, which has a row of its own, so no fall-back takes place.
  EXPECT_EQ(LockRowOf(rows, n, 0xF), 2);

  // Choosing a row sets the code and keeps the pegged bit; one step.
  Axes(1);
  Select({a, b});
  const int32_t before = Undos();
  CoordPanelCommand(doc, IDC_COORD_LOCK, 1, 4);  // "On Y Axis" in Y-up: code 11
  EXPECT_EQ(Get(a, TRACKER_AXLOCK), 0x10 | 11);
  EXPECT_EQ(Get(b, TRACKER_AXLOCK), 0x10 | 11);
  EXPECT_EQ(Undos(), before + 1);
  EXPECT_EQ(Newest(), "Tracker Lock");
}

// ---------------------------------------------------------------- polarity

TEST_F(CoordPanelTest, PolarityInUserOrderThroughTheAxisMapping) {
  const int32_t a = Tracker({}), b = Tracker({});
  // Internal bits: +X 1, +Y 2, +Z 4, -X 16, -Y 32, -Z 64. User axes by mode:
  // mode 1 shows (x, z, -y), mode 2 (x, z, y).
  struct Case {
    int32_t mode, internal;
    int32_t user[3];
  };
  // In the user columns 1 is plus, 2 is minus and 0 is none. For 1 | 32 | 4, that is +X, -Y, +Z:
  // mode 0 shows {1, 2, 1}. Mode 1 shows z second and -y third, and the two minus signs cancel,
  // giving {1, 1, 1}. Mode 2 shows y third with its sign kept, giving {1, 1, 2}.
  const Case cases[] = {
      {0, 1 | 32 | 4, {1, 2, 1}}, {1, 1 | 32 | 4, {1, 1, 1}}, {2, 1 | 32 | 4, {1, 1, 2}},
      {1, 2, {0, 0, 2}},          {2, 2, {0, 0, 1}},          {1, 64, {0, 2, 0}},
      {0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Axes(c.mode);
    Set(a, TRACKER_POLAR, c.internal);
    Set(b, TRACKER_POLAR, c.internal);
    Select({a, b});
    const CoordPanelView v = CoordPanelValues(doc);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(v.polarity[k], c.user[k]) << "mode " << c.mode << " axis " << k;
  }
  // Differing trackers show 3; a click to "Y+" in mode 1 wants internal +Z.
  Axes(1);
  // 4 is +Z and 64 is -Z. Both belong to the second user axis in mode 1, but with opposite signs,
  // which makes that axis mixed.
  Set(a, TRACKER_POLAR, 4);
  Set(b, TRACKER_POLAR, 64);
  Select({a, b});
  EXPECT_EQ(CoordPanelValues(doc).polarity[1], 3);
  // The click has to clear the opposite bit as well as set its own: b goes from 64 to 4, not to
  // 68.
  CoordPanelCommand(doc, IDC_COORD_Y, 0, 1);
  EXPECT_EQ(Get(a, TRACKER_POLAR), 4);
  EXPECT_EQ(Get(b, TRACKER_POLAR), 4);
  EXPECT_EQ(Newest(), "Set Axis Polarity");
  // "Z-" in mode 1 is internal +Y; state 3 clears like 0.
  CoordPanelCommand(doc, IDC_COORD_Z, 0, 2);
  // The bits of other axes are kept, so the 4 from "Y+" and the new 2 make 6.
  EXPECT_EQ(Get(a, TRACKER_POLAR), 4 | 2);
  CoordPanelCommand(doc, IDC_COORD_Y, 0, 3);
  // Only the bits of the clicked axis go; the 2 set by "Z-" stays.
  EXPECT_EQ(Get(a, TRACKER_POLAR), 2);
  EXPECT_EQ(Get(b, TRACKER_POLAR), 2);
}

// ---------------------------------------------------------------- toggles

TEST_F(CoordPanelTest, TogglesShowTheCommonValueAndAMixedClickTurnsThemOff) {
  const int32_t a = Tracker({}), b = Tracker({});
  Select({});
  // An empty selection and a mixed one both show -1. What tells them apart is enabled: off here,
  // on further down where a and b differ.
  CoordPanelView v = CoordPanelValues(doc);
  EXPECT_EQ(v.seed.value, -1);
  EXPECT_FALSE(v.seed.enabled);
  EXPECT_FALSE(v.seeds[0].enabled);
  EXPECT_EQ(v.solved[0], "(none selected)");
  Set(a, TRACKER_ISSEED, 1);
  Set(a, TRACKER_AXLOCK, 0x10 | 7);
  Set(b, TRACKER_WANTFAR, 1);
  Select({a, b});
  v = CoordPanelValues(doc);
  EXPECT_EQ(v.seed.value, -1);
  EXPECT_EQ(v.peg.value, -1);
  EXPECT_EQ(v.farPoint.value, -1);
  EXPECT_TRUE(v.seed.enabled);
  EXPECT_EQ(v.solved[3], "(multiple)");
  // The button flips -1 to 0 (value == 0 ? 1 : 0): every flag goes off.
  for (int32_t id : {IDC_COORD_SEED, IDC_COORD_PEG, IDC_COORD_FAR}) CoordPanelCommand(doc, id, 0, 0);
  for (int32_t t : {a, b}) {
    EXPECT_EQ(Get(t, TRACKER_ISSEED), 0);
    EXPECT_EQ(Get(t, TRACKER_WANTFAR), 0);
    // Turning the peg off clears bit 0x10 alone, so a keeps its lock code 7 and b, which had none,
    // stays at 0.
    EXPECT_EQ(Get(t, TRACKER_AXLOCK), t == a ? 7 : 0);
  }
  v = CoordPanelValues(doc);
  EXPECT_EQ(v.seed.value, 0);
  EXPECT_EQ(v.peg.value, 0);
  CoordPanelCommand(doc, IDC_COORD_PEG, 0, 1);
  EXPECT_EQ(Get(a, TRACKER_AXLOCK), 0x10 | 7);
  EXPECT_EQ(Newest(), "Tracker is pegged");
  // The tracker panel's toggles through the same service.
  EXPECT_EQ(ShowSelTrkToggle(doc, TPC_CLIFF, true).state, 0);
  EXPECT_FALSE(ShowSelTrkToggle(doc, TPC_CLIFF, true).enabled);
  // Exportable: common value, indeterminate when they differ.
  Set(b, TRACKER_EXPORTABLE, 0);
  Set(a, TRACKER_EXPORTABLE, 1);
  EXPECT_EQ(CoordPanelValues(doc).exportCheck, 2);
  CoordPanelCommand(doc, IDC_COORD_EXPORT, 0, 0);
  EXPECT_EQ(Get(a, TRACKER_EXPORTABLE), 0);
  EXPECT_EQ(CoordPanelValues(doc).exportCheck, 0);
  EXPECT_EQ(Newest(), "Exportable");
  // With nothing selected a command leaves no step.
  Select({});
  const int32_t before = Undos();
  CoordPanelCommand(doc, IDC_COORD_SEED, 0, 1);
  EXPECT_EQ(Undos(), before);
}

TEST_F(CoordPanelTest, FarUnsolvesTheTrackerAndItsStereoOpposite) {
  const int32_t right = SecondCamera(true);
  ASSERT_EQ(StereoPartnerObject(doc, scene.camera), right);
  // c is solved like the others but neither selected nor linked; it shows that Far reaches no
  // further than the tracker and its opposite.
  const int32_t a = Tracker({}), b = Tracker({}, right), c = Tracker({});
  // The link alone is not enough for GetTrkOpposite here: code 7, "Identical Place" in the list
  // for links to another object, is set with it.
  Set(b, TRACKER_LINK, a);
  Set(b, TRACKER_AXLOCK, 7);  // a link in force
  for (int32_t t : {a, b, c}) scene.Fill([&] { axs.SetTrkSolved(t, Vector(1, 2, 3), 1); });
  ASSERT_EQ(axs.GetTrkOpposite(a), b);
  Select({a});
  CoordPanelCommand(doc, IDC_COORD_FAR, 0, 1);
  EXPECT_EQ(Get(a, TRACKER_WANTFAR), 1);
  EXPECT_EQ(Get(a, TRACKER_ISSOLVED), 0);
  EXPECT_EQ(Get(b, TRACKER_ISSOLVED), 0);
  EXPECT_EQ(Get(c, TRACKER_ISSOLVED), 1);
  Vector s;
  doc.GetValue(DT_VEC, &s, 24, A_TRACKER, b, TRACKER_SOLVE);
  // The stored position is cleared along with the flag: x was 1 and must now read 0.
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(Newest(), "Far Point Mode");
}

// ---------------------------------------------------------------- seeds

TEST_F(CoordPanelTest, SeedSpinnersInUserAxes) {
  // These numbers and the typed 5 have exact binary forms, and the mappings only swap or negate
  // them, so the doubles can be compared with EXPECT_EQ.
  const Vector internal(1.5, -2.25, 3.75);
  const int32_t a = Tracker(internal), b = Tracker(internal);
  // User coordinates by the axis-mode formulas.
  const double user[3][3] = {{1.5, -2.25, 3.75}, {1.5, 3.75, 2.25}, {1.5, 3.75, -2.25}};
  for (int32_t mode = 0; mode < 3; ++mode) {
    Axes(mode);
    scene.Fill([&] {
      doc.SetVector(internal, A_TRACKER, a, TRACKER_SEED);
      doc.SetVector(internal, A_TRACKER, b, TRACKER_SEED);
    });
    Select({a, b});
    // By the formulas, (1.5, -2.25, 3.75) shows as (x, z, -y) = (1.5, 3.75, 2.25) in mode 1 and as
    // (x, z, y) = (1.5, 3.75, -2.25) in mode 2.
    const CoordPanelView v = CoordPanelValues(doc);
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_TRUE(v.seeds[k].enabled);
      EXPECT_FALSE(v.seeds[k].blank);
      EXPECT_EQ(v.seeds[k].value, user[mode][k]) << "mode " << mode << " axis " << k;
    }
    // Typing 5 into each spinner: the internal coordinate the formula names.
    for (int32_t k = 0; k < 3; ++k) {
      // Both seeds are put back before each axis; otherwise the 5 typed for the previous axis
      // would still be there and the expected vector would be wrong.
      scene.Fill([&] {
        doc.SetVector(internal, A_TRACKER, a, TRACKER_SEED);
        doc.SetVector(internal, A_TRACKER, b, TRACKER_SEED);
      });
      const int32_t before = Undos();
      double shown = 5;
      // 7 is 1 | 2 | 4: begin, set and accept in one call, as for a typed value. Adding k relies
      // on the three seed ids following each other.
      CoordPanelSpinner(doc, IDC_COORD_SEEDX + k, 7, 5.0, &shown);
      double u[3] = {user[mode][0], user[mode][1], user[mode][2]};
      // Only the edited user axis changes. In mode 1 a 5 typed into Z goes to internal y as -5,
      // while the other two coordinates keep their values.
      u[k] = 5;
      // Back to internal: mode 1 (x, -z, y) of the user's, mode 2 (x, z, y).
      const Vector want = mode == 0 ? Vector(u[0], u[1], u[2]) : mode == 1 ? Vector(u[0], -u[2], u[1]) : Vector(u[0], u[2], u[1]);
      for (int32_t t : {a, b}) {
        const Vector got = Seed(t);
        EXPECT_EQ(got.x, want.x) << mode << k;
        EXPECT_EQ(got.y, want.y) << mode << k;
        EXPECT_EQ(got.z, want.z) << mode << k;
      }
      EXPECT_EQ(Undos(), before + 1);
      EXPECT_EQ(Newest(), "Set Seed Pos");
    }
  }
  // The case: Y typed as 5 in mode 1 is internal z = 5.
  Axes(1);
  // The last argument is null here, for a caller that doesn't want the displayed value back.
  CoordPanelSpinner(doc, IDC_COORD_SEEDY, 7, 5.0, nullptr);
  EXPECT_EQ(Seed(a).z, 5.0);
  // Differing seeds are blank; a linked single tracker shows them blank and off.
  scene.Fill([&] { doc.SetVector(Vector(9, 9, 9), A_TRACKER, b, TRACKER_SEED); });
  EXPECT_TRUE(CoordPanelValues(doc).seeds[0].blank);
  // Once the single selected tracker is linked, the distance field takes over: the seeds go blank
  // and disabled, and the distance is shown and can be edited.
  Set(a, TRACKER_LINK, b);
  Select({a});
  const CoordPanelView v = CoordPanelValues(doc);
  EXPECT_FALSE(v.seeds[1].enabled);
  EXPECT_TRUE(v.seeds[1].blank);
  EXPECT_FALSE(v.dist.blank);
  EXPECT_TRUE(v.dist.enabled);
}

TEST_F(CoordPanelTest, SetSeedTakesTheSolveOfSolvedTrackersOnly) {
  const int32_t solved = Tracker(Vector(1, 1, 1)), unsolved = Tracker(Vector(2, 2, 2)), other = Tracker({});
  scene.Fill([&] {
    axs.SetTrkSolved(solved, Vector(4, 5, 6), 1);
    axs.SetTrkSolved(other, Vector(7, 8, 9), 1);
  });
  Select({unsolved});
  const int32_t before = Undos();
  const std::string bytes = scene.Bytes();
  // The only selected tracker is unsolved, so there is nothing to copy. Not even an empty undo
  // step may appear.
  CoordPanelCommand(doc, IDC_COORD_SET_SEED, 0, 0);
  EXPECT_EQ(Undos(), before);
  EXPECT_EQ(scene.Bytes(), bytes);
  Select({solved, unsolved});
  // With a mixed selection the solved tracker takes (4, 5, 6) as its seed, and the unsolved one
  // keeps (2, 2, 2). TRACKER_ISSEED is set only where a seed was written.
  CoordPanelCommand(doc, IDC_COORD_SET_SEED, 0, 0);
  EXPECT_EQ(Seed(solved).z, 6);
  EXPECT_EQ(Get(solved, TRACKER_ISSEED), 1);
  EXPECT_EQ(Seed(unsolved).z, 2);
  EXPECT_EQ(Get(unsolved, TRACKER_ISSEED), 0);
  EXPECT_EQ(Seed(other).z, 0);
  EXPECT_EQ(Newest(), "Set Seed");
  // This command goes past the selection: other isn't selected and still gets its solved position.
  // Together with the one above that makes two steps.
  CoordPanelCommand(doc, IDC_COORD_ALL, 0, 0);
  EXPECT_EQ(Seed(other).z, 9);
  EXPECT_EQ(Undos(), before + 2);
  scene.Fill([&] { doc.SetDouble(40.0, A_OBJECT, scene.camera, OBJ_WLDSZ); });
  EXPECT_EQ(CoordSeedStep(doc), 0.2);
  // The solved display of one tracker, in user axes.
  Axes(1);
  Select({other});
  const CoordPanelView v = CoordPanelValues(doc);
  EXPECT_EQ(v.solved[0], "7.000");
  // Internal (7, 8, 9) reads (x, z, -y) = (7, 9, -8) in mode 1.
  EXPECT_EQ(v.solved[1], "9.000");
  EXPECT_EQ(v.solved[2], "-8.000");
  EXPECT_EQ(v.solved[3], "0.00 pix");
  Select({unsolved});
  EXPECT_EQ(CoordPanelValues(doc).solved[1], "(not solved yet)");
}

// ---------------------------------------------------------------- owning object

TEST_F(CoordPanelTest, OwningObjectListAndTheCloneOrMoveQuestion) {
  scene.Fill([&] {
    doc.SetDouble(1.778, A_SHOT, scene.shot, SHOT_ASPECT);
    doc.SetString("Camera01", A_OBJECT, scene.camera, OBJ_NAME);
  });
  const int32_t moving = scene.AddMoving();
  const int32_t same = SecondCamera(false), longer = SecondCamera(false), wider = SecondCamera(false);
  const int32_t fields = SecondCamera(false);
  auto shotOf = [&](int32_t o) { return ObjAttrInt(doc, o, OBJ_SHOT, -1); };
  scene.Fill([&] {
    doc.SetString("Object01", A_OBJECT, moving, OBJ_NAME);
    doc.SetString("Same", A_OBJECT, same, OBJ_NAME);
    doc.SetString("Longer", A_OBJECT, longer, OBJ_NAME);
    doc.SetString("Wider", A_OBJECT, wider, OBJ_NAME);
    doc.SetString("Fields", A_OBJECT, fields, OBJ_NAME);
    // The next lines try the limits for a camera on another shot: an aspect off by 0.009 is
    // accepted, and one off by 0.02 is refused.
    doc.SetDouble(1.778 + 0.009, A_SHOT, shotOf(same), SHOT_ASPECT);
    // One frame more than the 20 of the active shot is enough to keep this camera off the list.
    doc.SetInt(21, A_SHOT, shotOf(longer), SHOT_FRAMECNT);
    doc.SetDouble(1.778 + 0.02, A_SHOT, shotOf(wider), SHOT_ASPECT);
    // Ten frames with SHOT_INTLC set are accepted beside the 20 frames of the active shot, so this
    // camera is listed.
    doc.SetInt(10, A_SHOT, shotOf(fields), SHOT_FRAMECNT);
    doc.SetInt(1, A_SHOT, shotOf(fields), SHOT_INTLC);
  });
  const int32_t t = Tracker({}), u = Tracker({});
  Select({t, u});
  CoordPanelView v = CoordPanelValues(doc);
  // Refused cameras take no row, so a row is not an object index: "*Fields" is row 3 although two
  // more cameras were created between it and "*Same". A command with a row has to map it back
  // through the same list.
  EXPECT_EQ(v.objectTexts, (std::vector<std::string>{"Camera01", "Object01", "*Same", "*Fields"}));
  EXPECT_EQ(v.objectSel, 0);
  EXPECT_TRUE(v.objectEnabled);
  // Cancel: nothing, no step.
  const int32_t before = Undos();
  // answers holds the replies for the message boxes to come, and boxes keeps what was asked.
  ui.answers = {UIA_CANCEL};
  CoordPanelCommand(doc, IDC_COORD_OBJECT, 1, 1);
  EXPECT_EQ(Undos(), before);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Would you like to clone the trackers to the object(yes), or move them(no)?");
  EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
  // Yes: clones on the object, unselected; the originals stay.
  const int32_t count = doc.GetSafeCount(A_TRACKER);
  ui.answers = {UIA_YES};
  CoordPanelCommand(doc, IDC_COORD_OBJECT, 1, 1);
  ASSERT_EQ(doc.GetSafeCount(A_TRACKER), count + 2);
  EXPECT_EQ(Newest(), "Clone to object");
  // Clones are added at the end, so they have the indexes from count on and the originals keep
  // theirs.
  for (int32_t c = count; c < count + 2; ++c) {
    EXPECT_EQ(Get(c, TRACKER_OBJ), moving);
    EXPECT_EQ(Get(c, TRACKER_ISSEL), 0);
  }
  EXPECT_EQ(axs.NTrkInObj(moving), 2);
  EXPECT_EQ(Get(t, TRACKER_OBJ), scene.camera);
  // No: moved to "*Same" and deselected.
  ui.answers = {UIA_NO};
  // t and u are still selected after the cloning, and the clones are not, so this choice moves the
  // originals.
  CoordPanelCommand(doc, IDC_COORD_OBJECT, 1, 2);
  EXPECT_EQ(Newest(), "Tracker's Object");
  EXPECT_EQ(Get(t, TRACKER_OBJ), same);
  EXPECT_EQ(Get(u, TRACKER_OBJ), same);
  EXPECT_EQ(Get(t, TRACKER_ISSEL), 0);
  EXPECT_EQ(axs.NTrkInObj(same), 2);
  EXPECT_EQ(axs.NTrkInObj(scene.camera), 0);
}

// ---------------------------------------------------------------- nudge and align

class SeedMoveTest : public CoordPanelTest {
 protected:
  void SetUp() override {
    CoordPanelTest::SetUp();
    // Each frame gets its own camera position and rotation, since the nudge and the alignment
    // depend on the camera at the current frame. Taking the wrong frame would give a visibly
    // different result.
    for (int32_t f = 0; f < 20; ++f) {
      scene.SetPose(scene.camera, f, Vector(0.1 * f, -5, 1.5), Vector(0.02 * f, 0.01, 0.03));
      scene.SetFov(scene.camera, f, 0.9);
    }
  }
};

TEST_F(SeedMoveTest, NudgeDragThereAndBackLeavesTheSeedsBitForBit) {
  const Vector seeds[3] = {Vector(0.3, 4.1, 0.77), Vector(-1.9, 7.3, 2.2), Vector(1.1, 3.3, -0.4)};
  std::vector<int32_t> ts;
  for (const Vector& s : seeds) ts.push_back(Tracker(s));
  for (int32_t t : ts) Set(t, TRACKER_ISSEED, 1);
  // Code 7 on this tracker must not keep its seed from being nudged with the others.
  Set(ts[2], TRACKER_AXLOCK, 7);
  Select(ts);
  doc.currentFrame = 4;
  // Row 3 of the pose is the camera's position, the fixed point of the scaling.
  const Vector c = scene.Pose(scene.camera, 4).Row(3);
  const int32_t before = Undos();
  double shown = 0;
  CoordPanelSpinner(doc, IDC_COORD_NUDGE, 1, 0, &shown);
  CoordPanelSpinner(doc, IDC_COORD_NUDGE, 2, 500, &shown);
  // exp(0.001 * 500) with the default sensitivity 1, about the camera.
  for (int32_t i = 0; i < 3; ++i) {
    // exp(0.5) is about 1.649, so each seed moves away from the camera along its own line of
    // sight, to 1.649 times its distance.
    const Vector want = c + (seeds[i] - c) * std::exp(0.5), got = Seed(ts[i]);
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
  }
  CoordPanelSpinner(doc, IDC_COORD_NUDGE, 2, 250, &shown);
  CoordPanelSpinner(doc, IDC_COORD_NUDGE, 2, 0, &shown);
  shown = 17;
  // shown is set to 17 before this call to prove that the accept itself returns the spinner to 0.
  CoordPanelSpinner(doc, IDC_COORD_NUDGE, 4, 0, &shown);
  EXPECT_EQ(shown, 0);
  for (int32_t i = 0; i < 3; ++i) {
    // memcmp asks for the same bits. Even with the factor exp(0) = 1, taking c off and adding it
    // again can round, so the drag must not let such errors build up in the seeds.
    const Vector got = Seed(ts[i]);
    EXPECT_EQ(std::memcmp(&got, &seeds[i], sizeof got), 0) << i;
  }
  // An accepted drag leaves its one step even when it ends where it began.
  EXPECT_EQ(Undos(), before + 1);
  EXPECT_EQ(Newest(), "Nudge tracker seeds");
  // A cancelled drag leaves no step and the seeds where they were.
  CoordPanelSpinner(doc, IDC_COORD_NUDGE, 1, 0, &shown);
  CoordPanelSpinner(doc, IDC_COORD_NUDGE, 2, 300, &shown);
  // The value 300 passed with the cancel is ignored, and the spinner returns to 0 as after an
  // accept.
  CoordPanelSpinner(doc, IDC_COORD_NUDGE, 8, 300, &shown);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(Undos(), before + 1);
  const Vector got = Seed(ts[1]);
  EXPECT_EQ(std::memcmp(&got, &seeds[1], sizeof got), 0);
}

TEST_F(SeedMoveTest, AlignFrom2DPutsEachSeedOnItsLineOfSight) {
  const Vector seeds[3] = {Vector(0.3, 4.1, 0.77), Vector(-1.9, 7.3, 2.2), Vector(1.1, 3.3, -0.4)};
  const Point uv[3] = {Point(0.2, -0.1), Point(-0.45, 0.3), Point(0.6, 0.5)};
  constexpr int32_t f = 6;
  std::vector<int32_t> ts;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t t = Tracker(seeds[i]);
    ts.push_back(t);
    scene.Fill([&] {
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
      axs.SetTrkEnabled(t, 0, true);
      // The 2-D position is written on frame f only, so the alignment has to use doc.currentFrame,
      // which is set to f below.
      axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, uv[i], 0.9, true);
    });
  }
  Select(ts);
  doc.currentFrame = f;
  const int32_t before = Undos();
  AlignSeedsFrom2D(doc);
  EXPECT_EQ(Undos(), before + 1);
  EXPECT_EQ(Newest(), "Align 3D seeds from 2D");
  const Vector c = scene.Pose(scene.camera, f).Row(3);
  Map3DUV map(doc);
  int32_t cam = scene.camera;
  map.Prepare(Transform(), f, cam);
  for (int32_t i = 0; i < 3; ++i) {
    const Vector s = Seed(ts[i]);
    // The alignment may turn a seed about the camera but not change its distance. This check fixes
    // the distance and the projection below fixes the direction, so the two settle the whole
    // point.
    EXPECT_NEAR((s - c).Length(), (seeds[i] - c).Length(), 1e-9) << i;
    // The tracker's 2-D position as it is kept (single precision).
    Point at;
    double fom = 0;
    // The position is read back because storing it in single precision moves it a little, which
    // the 1e-7 allows for. The projection is then compared with the stored value, so its tolerance
    // can be as tight as 1e-9.
    axs.GetTrkFrame(ts[static_cast<size_t>(i)], f, at, fom, false);
    EXPECT_NEAR(at.x, uv[i].x, 1e-7);
    Point p;
    ASSERT_TRUE(map.ProjectNdc(s, p)) << i;
    EXPECT_NEAR(p.x, at.x, 1e-9) << i;
    EXPECT_NEAR(p.y, at.y, 1e-9) << i;
  }
}

// ---------------------------------------------------------------- Set Target

TEST_F(CoordPanelTest, SetTargetMatchesWholeEntries) {
  // Each of the names given below begins with the one before it, so matching by part of the text
  // would take "Tracker1" for "Tracker10".
  const int32_t t1 = Tracker({}), t10 = Tracker({}), t100 = Tracker({});
  scene.Fill([&] {
    doc.SetString("Tracker1", A_TRACKER, t1, TRACKER_NAME);
    doc.SetString("Tracker10", A_TRACKER, t10, TRACKER_NAME);
    doc.SetString("Tracker100", A_TRACKER, t100, TRACKER_NAME);
  });
  Select({t100});
  TargetList l = TargetListOf(doc);
  EXPECT_EQ(l.texts, (std::vector<std::string>{"Tracker1", "Tracker10", "Tracker100", "None"}));
  // Without a link the initial entry is "None", which comes after the three trackers and so has
  // index 3.
  EXPECT_EQ(l.initial, 3);
  ApplySetTarget(doc, "Tracker10");
  EXPECT_EQ(Get(t100, TRACKER_LINK), t10);
  EXPECT_EQ(Newest(), "Set Target Tracker");
  EXPECT_EQ(TargetListOf(doc).initial, t10);
  EXPECT_EQ(CoordPanelValues(doc).targetText, "Tracker10");
  // A target index out of range changes nothing.
  const int32_t before = Undos();
  // With trackers 0 to 2, the index 3 is just past the end. -2 is refused as well, while -1 is the
  // stored value for no link.
  SetSelTrkTarget(doc, 3);
  SetSelTrkTarget(doc, -2);
  EXPECT_EQ(Undos(), before);
  EXPECT_EQ(Get(t100, TRACKER_LINK), t10);
  ApplySetTarget(doc, "None");
  EXPECT_EQ(Get(t100, TRACKER_LINK), -1);
  EXPECT_EQ(CoordPanelValues(doc).targetText, "Target Point");
  // Two objects: "object/tracker"; another object's target makes an
  // identical-place link at distance 0.
  const int32_t right = SecondCamera(false);
  const int32_t r = Tracker({}, right);
  scene.Fill([&] {
    doc.SetString("Cam", A_OBJECT, scene.camera, OBJ_NAME);
    doc.SetString("Right", A_OBJECT, right, OBJ_NAME);
    doc.SetString("R1", A_TRACKER, r, TRACKER_NAME);
    // The distance of 3.5 and the peg bit with no lock code are there to be dealt with: linking to
    // another object's tracker resets the distance to 0 and sets code 7 but keeps the peg, 0x10 |
    // 7 = 23.
    doc.SetDouble(3.5, A_TRACKER, t1, TRACKER_DIST);
    doc.SetInt(0x10, A_TRACKER, t1, TRACKER_AXLOCK);
  });
  Select({t1});
  l = TargetListOf(doc);
  EXPECT_EQ(l.texts.front(), "Cam/Tracker1");
  EXPECT_EQ(l.texts[3], "Right/R1");
  ApplySetTarget(doc, "Right/R1");
  EXPECT_EQ(Get(t1, TRACKER_LINK), r);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, t1, TRACKER_DIST), 0);
  EXPECT_EQ(Get(t1, TRACKER_AXLOCK), 0x10 | 7);
  EXPECT_EQ(CoordPanelValues(doc).lockKind, LOCKS_OTHER_OBJECT);
  EXPECT_FALSE(CoordPanelValues(doc).dist.enabled);
  // Right click on the target button clears the link.
  CoordPanelCommand(doc, IDC_COORD_TARGET_POINT, 1, 0);
  EXPECT_EQ(Get(t1, TRACKER_LINK), -1);
  EXPECT_EQ(Newest(), "Clear link");
  // A plain click changes nothing by itself; the returned action tells the caller to let the user
  // pick a target.
  EXPECT_EQ(CoordPanelCommand(doc, IDC_COORD_TARGET_POINT, 0, 0), CPA_SET_TARGET);
}

// ---------------------------------------------------------------- the tool

TEST_F(CoordPanelTest, ButtonWalkWritesNothing) {
  // This tracker has no lock code, so passing through step 1 finds nothing to ask about and no box
  // appears.
  Tracker({});
  const std::string bytes = scene.Bytes();
  const int32_t before = Undos();
  std::vector<int32_t> steps;
  int32_t state = 0;
  for (int32_t i = 0; i < 5; ++i) {
    // The step runs 1, 2, 3, 4 and wraps to 0 on the fifth press, since (4 + 1) % 5 is 0.
    state = (state + 1) % 5;  // the button's advance
    CoordPanelCommand(doc, IDC_S3D_TRIGND, 0, state);
    steps.push_back(UiState(doc).coordToolStep);
    EXPECT_EQ(CoordPanelValues(doc).toolStep, UiState(doc).coordToolStep);
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{1, 2, 3, 4, 0}));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(Undos(), before);
  // The tool's step is held in the UI state, not among the scene's nodes, so walking through it
  // leaves the document's bytes alone.
  EXPECT_EQ(scene.Bytes(), bytes);
  EXPECT_STREQ(kCoordToolTexts[0], "*3");
  EXPECT_STREQ(kCoordToolTexts[4], "Pl");
}

// The summary panel's "Coords" button reaches the same tool through its hooks.
TEST_F(CoordPanelTest, SummaryButtonRunsTheStartCheck) {
  const int32_t a = Tracker({});
  Set(a, TRACKER_AXLOCK, 12);
  // A number other than the default 2, so the tool is reached while a different panel hosts it.
  tool.panel = 9;
  AutoTrackSummaryHooks engineForm;
  SummaryHooks* prev = SetSummaryHooks(&engineForm);
  ui.answers = {UIA_YES};
  // The summary panel is handed the address of the same step that the Coordinates panel shows, so
  // a change through either is seen by both.
  int32_t* step = &UiState(doc).coordToolStep;
  SummaryCommand(doc, IDC_S3D_TRIGND, 0, true, step);
  // engineForm is local, so the earlier hooks go back as soon as the command has run.
  SetSummaryHooks(prev);
  EXPECT_EQ(UiState(doc).coordToolStep, 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "There are existing axis constraints on trackers, remove them?");
  EXPECT_EQ(Get(a, TRACKER_AXLOCK), 0);
  EXPECT_EQ(Newest(), "Remove existing coordinate system settings");
  // Its origin click shows the next step on the summary panel's button.
  CoordSysToolClick(doc, a);
  EXPECT_EQ(UiState(doc).coordToolStep, 2);
  EXPECT_EQ(tool.shown.back(), 2);
  // Closing the Coordinates panel ends the tool and the creation mode.
  UiState(doc).create_trk_mode = 1;
  // Both values are above 0 at this point, the step at 2 and the creation mode at 1, so the zeros
  // below come from this call.
  CoordPanelClosed(doc);
  EXPECT_EQ(UiState(doc).coordToolStep, 0);
  EXPECT_EQ(UiState(doc).create_trk_mode, 0);
}

TEST_F(CoordPanelTest, StartCheckQuestionsAndAnswers) {
  const int32_t a = Tracker({}), b = Tracker({});
  // a has a lock code and the peg bit, b a lock code alone; the answers below are told apart by
  // what is left of each.
  Set(a, TRACKER_AXLOCK, 0x10 | 7);
  Set(b, TRACKER_AXLOCK, 12);
  const char* plain = "There are existing axis constraints on trackers, remove them?";
  // Cancel: step 0, shown, no step recorded.
  int32_t before = Undos();
  ui.answers = {UIA_CANCEL};
  CoordToolButton(doc, 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, plain);
  // The low four bits of type hold the set of buttons; the mask drops whatever else is passed with
  // them.
  EXPECT_EQ(ui.boxes[0].type & 0xF, UIB_YESNOCANCEL);
  EXPECT_EQ(UiState(doc).coordToolStep, 0);
  EXPECT_EQ(tool.shown.back(), 0);
  EXPECT_EQ(Undos(), before);
  // No: the constraints stay, step 1.
  ui.answers = {UIA_NO};
  CoordToolButton(doc, 1);
  // No goes on with the tool just as Yes does; only Cancel takes the step back to 0.
  EXPECT_EQ(UiState(doc).coordToolStep, 1);
  EXPECT_EQ(Get(a, TRACKER_AXLOCK), 0x10 | 7);
  EXPECT_EQ(Undos(), before);
  // Yes: every lock code 0, pegged bits kept, one step.
  ui.answers = {UIA_YES};
  CoordToolButton(doc, 1);
  EXPECT_EQ(UiState(doc).coordToolStep, 1);
  EXPECT_EQ(Get(a, TRACKER_AXLOCK), 0x10);
  EXPECT_EQ(Get(b, TRACKER_AXLOCK), 0);
  EXPECT_EQ(Undos(), before + 1);
  EXPECT_EQ(Newest(), "Remove existing coordinate system settings");
  // No lock code left: no question.
  const size_t boxes = ui.boxes.size();
  // a still holds 0x10 here, so the check has to look at the lock code without the peg bit.
  CoordToolButton(doc, 1);
  EXPECT_EQ(ui.boxes.size(), boxes);
  // A stereo camera with a link to the other camera: the OK/Cancel question.
  const int32_t right = SecondCamera(true);
  const int32_t r = Tracker({}, right);
  Set(a, TRACKER_AXLOCK, 7);
  // A link to the partner camera's tracker, with its code in force, brings up a different question
  // from the plain one.
  Set(a, TRACKER_LINK, r);
  ui.answers = {UIA_OK};
  CoordToolButton(doc, 1);
  ASSERT_EQ(ui.boxes.size(), boxes + 1);
  EXPECT_EQ(ui.boxes.back().text,
            "There are existing links to other cameras. You should probably Cancel and switch to the other shot. "
            "Delete them instead?");
  EXPECT_EQ(ui.boxes.back().type & 0xF, UIB_OKCANCEL);
  // OK plays the part of Yes: the code is cleared and the tool goes on to step 1.
  EXPECT_EQ(Get(a, TRACKER_AXLOCK), 0);
  EXPECT_EQ(UiState(doc).coordToolStep, 1);
  // Without either panel the tool does nothing.
  tool.panel = -1;
  Set(a, TRACKER_AXLOCK, 7);
  CoordToolButton(doc, 1);
  // No further box has come up and the lock code stays, although a constraint exists that would
  // otherwise be asked about.
  EXPECT_EQ(ui.boxes.size(), boxes + 1);
  EXPECT_EQ(Get(a, TRACKER_AXLOCK), 7);
}

TEST_F(CoordPanelTest, ToolStepsWriteSeedsCodesAndSelection) {
  // The axis trackers are seeded at a fifth of this world size: 0.2 * 50 = 10, which is the 10 in
  // the table below.
  scene.Fill([&] { doc.SetDouble(50.0, A_OBJECT, scene.camera, OBJ_WLDSZ); });
  const int32_t a = Tracker(Vector(1, 2, 3)), b = Tracker(Vector(4, 5, 6)), c = Tracker(Vector(7, 8, 9));
  const int32_t d = Tracker(Vector(1, 1, 1));
  Set(b, TRACKER_AXLOCK, 0x10);  // pegged: kept
  // 64 is -Z. The axis step has to leave this polarity as it found it.
  Set(b, TRACKER_POLAR, 64);
  // Two trackers that the first click doesn't touch are selected, to show that a click replaces
  // the selection.
  Select({c, d});
  struct Click {
    int32_t step, tracker;
    Vector seed;
    int32_t lock, polar, next;
    const char* label;
  };
  // Steps 2 and 3 are alternatives, the X axis and the Y axis, and both lead to 4; the planar
  // click ends the tool at 0. The code for b keeps its peg bit: 0x10 | 7 = 23.
  const Click clicks[] = {
      {1, a, Vector(0, 0, 0), 15, 0, 2, "Set origin tracker"},
      {2, b, Vector(10, 0, 0), 0x10 | 7, 64, 4, "Set axis tracker"},
      {3, c, Vector(0, 10, 0), 7, 0, 4, "Set axis tracker"},
      {4, d, Vector(0, 0, 0), 12, 0, 0, "Set planar tracker"},
  };
  scene.Fill([&] { doc.SetInt(2, A_OBJECT, scene.camera, OBJ_SOLVEMD); });  // Tripod: the message, no change
  for (const Click& k : clicks) {
    UiState(doc).coordToolStep = k.step;
    const int32_t before = Undos();
    CoordSysToolClick(doc, k.tracker);
    EXPECT_EQ(UiState(doc).coordToolStep, k.next) << k.label;
    EXPECT_EQ(tool.shown.back(), k.next);
    EXPECT_EQ(Seed(k.tracker).x, k.seed.x) << k.label;
    EXPECT_EQ(Seed(k.tracker).y, k.seed.y) << k.label;
    EXPECT_EQ(Seed(k.tracker).z, k.seed.z) << k.label;
    EXPECT_EQ(Get(k.tracker, TRACKER_AXLOCK), k.lock) << k.label;
    EXPECT_EQ(Get(k.tracker, TRACKER_POLAR), k.polar) << k.label;
    EXPECT_EQ(Undos(), before + 1) << k.label;
    EXPECT_EQ(Newest(), k.label);
    // Rebuilt before it is read, so the count comes from the flags that the click has just
    // written.
    axs.RebuildSelCache();
    ASSERT_EQ(axs.NSelected(), 1) << k.label;
    EXPECT_EQ(axs.NthSelected(0), k.tracker);
  }
  // Four clicks bring up one box in all, so the solving mode is not complained about at each step.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "This coordinate system setup is only applicable for Automatic, Stereo, or Refine solving mode. You likely "
            "need to change something.");
  EXPECT_EQ(ObjAttrInt(doc, scene.camera, OBJ_SOLVEMD, -1), 2);
  // In this mode the tool neither changes the mode nor starts a solve.
  EXPECT_TRUE(views.posted.empty());
  // Undo takes the planar step back; the tool's step stays.
  doc.UndoStep();
  EXPECT_EQ(Get(d, TRACKER_AXLOCK), 0);
  EXPECT_EQ(UiState(doc).coordToolStep, 0);
  // Step 0 and trackers out of range write nothing.
  const std::string bytes = scene.Bytes();
  CoordSysToolClick(doc, a);
  UiState(doc).coordToolStep = 1;
  // The trackers are 0 to 3. An index outside them must write nothing and leave the tool waiting
  // at step 1.
  CoordSysToolClick(doc, 99);
  CoordSysToolClick(doc, -5);
  EXPECT_EQ(scene.Bytes(), bytes);
  EXPECT_EQ(UiState(doc).coordToolStep, 1);
}

TEST_F(CoordPanelTest, StereoAxisTrackersWithAKnownInterocular) {
  const int32_t right = SecondCamera(true);
  // The size is set on the object that owns the two trackers; their seeds at 0.2 * 100 = 20 show
  // that it is the one used.
  scene.Fill([&] { doc.SetDouble(100.0, A_OBJECT, right, OBJ_WLDSZ); });
  const int32_t lr = Tracker({}, right), fb = Tracker({}, right);
  struct Case {
    int32_t iodMode, lockBits, step, tracker;
    int32_t lock, polar;
  };
  // Where the eye distance is known, the axis trackers get code 6 or 5 with a plus polarity (1 is
  // +X, 2 is +Y). Otherwise they get code 7 and no polarity, as with a single camera. For mode 3 a
  // locked frame decides which; mode 2 takes no notice of one.
  const Case cases[] = {
      {1, 0, 2, lr, 6, 1},  // Known
      {1, 0, 3, fb, 5, 2},
      {3, 1, 2, lr, 6, 1},  // Varying with the distance locked on a frame
      {3, 0, 3, fb, 7, 0},  // Varying, never locked
      {2, 1, 2, lr, 7, 0},  // Fixed Unknown
  };
  for (const Case& c : cases) {
    scene.Fill([&] {
      doc.SetInt(c.iodMode, A_SHOT, scene.shot, SHOT_STMODE0);
      // Clears the lock bits on all 20 frames, as those set by the case before would otherwise
      // carry over.
      for (int32_t f = 0; f < 20; ++f) SetStereoAxisLock(doc, scene.shot, f, 0, 0xFF);
      // Locks the distance on frame 1, and the next line releases it on frame 2. A single locked
      // frame has to be enough, even though later frames are free.
      if (c.lockBits) SetStereoAxisLock(doc, scene.shot, 1, c.lockBits, c.lockBits);
      if (c.lockBits) SetStereoAxisLock(doc, scene.shot, 2, 0, c.lockBits);
      // The same two trackers serve several cases, so a polarity written by an earlier one must
      // not be mistaken for a new one.
      doc.SetInt(0, A_TRACKER, c.tracker, TRACKER_POLAR);
    });
    UiState(doc).coordToolStep = c.step;
    CoordSysToolClick(doc, c.tracker);
    EXPECT_EQ(Get(c.tracker, TRACKER_AXLOCK), c.lock) << c.iodMode << " step " << c.step;
    EXPECT_EQ(Get(c.tracker, TRACKER_POLAR), c.polar) << c.iodMode << " step " << c.step;
    const Vector s = Seed(c.tracker);
    // Step 2 seeds along X and step 3 along Y.
    EXPECT_EQ(c.step == 2 ? s.x : s.y, 20.0);
  }
}

TEST_F(CoordPanelTest, ClosingQuestionsAndTheRefineSwitch) {
  const int32_t a = Tracker({});
  // Makes an object count as solved by writing a single valid key as the first entry of its path
  // history.
  auto solved = [&](int32_t o) {
    HexKey k{};
    k.valid = 1;
    scene.Fill([&] { doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHHIST, 0); });
  };
  struct Case {
    int32_t mode;
    bool solved;
    int32_t answer;
    const char* text;
    int32_t modeAfter;
    bool posts;
    const char* label;  // the newest step, null: the planar one
  };
  const char* apply = "Apply coordinate system? (Change to refine mode if necessary.)";
  // A solve is posted only for a solved scene and the answer Yes. Of the modes tried, only 0 is
  // changed, to 1; modes 1 and 8 stay as they are, but the solve is posted all the same.
  const Case cases[] = {
      {0, false, 0, "Coordinate system will be applied once the scene is solved.", 0, false, nullptr},
      {0, true, UIA_NO, apply, 0, false, nullptr},
      {0, true, UIA_YES, apply, 1, true, "Change to refine mode"},
      {1, true, UIA_YES, apply, 1, true, nullptr},
      {8, true, UIA_YES, apply, 8, true, nullptr},  // Stereo without a partner
  };
  bool madeSolved = false;
  for (const Case& c : cases) {
    // The first case needs the unsolved scene, so the order of the table matters. The key is
    // written once, when the first solved case comes up, and stays for the rest.
    if (c.solved && !madeSolved) solved(scene.camera), madeSolved = true;
    scene.Fill([&] {
      doc.SetInt(c.mode, A_OBJECT, scene.camera, OBJ_SOLVEMD);
      doc.SetInt(0, A_TRACKER, a, TRACKER_AXLOCK);  // so the planar step records a change
    });
    ui.boxes.clear();
    views.posted.clear();
    // An answer of 0 marks the case whose box is a plain notice with no choice to script.
    if (c.answer) ui.answers = {c.answer};
    UiState(doc).coordToolStep = 4;
    CoordSysToolClick(doc, a);
    ASSERT_EQ(ui.boxes.size(), 1u) << c.mode;
    EXPECT_EQ(ui.boxes[0].text, c.text);
    EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
    EXPECT_EQ(ObjAttrInt(doc, scene.camera, OBJ_SOLVEMD, -1), c.modeAfter);
    EXPECT_EQ(views.posted, c.posts ? std::vector<int32_t>{IDM_SOLVER_GO} : std::vector<int32_t>{});
    EXPECT_EQ(Newest(), c.label ? c.label : "Set planar tracker");
  }
  // An Automatic stereo pair: both eyes Refine in one step, then the solve.
  const int32_t right = SecondCamera(true);
  // The second eye is new and has no path yet, so it is marked as solved like the first.
  solved(right);
  scene.Fill([&] {
    doc.SetInt(0, A_OBJECT, scene.camera, OBJ_SOLVEMD);
    doc.SetInt(0, A_OBJECT, right, OBJ_SOLVEMD);
  });
  views.posted.clear();
  ui.answers = {UIA_YES};
  UiState(doc).coordToolStep = 4;
  const int32_t before = Undos();
  CoordSysToolClick(doc, a);
  EXPECT_EQ(ObjAttrInt(doc, scene.camera, OBJ_SOLVEMD, -1), 1);
  EXPECT_EQ(ObjAttrInt(doc, right, OBJ_SOLVEMD, -1), 1);
  // Both eyes change mode in one step, so a single undo takes them back together. The planar
  // click's own step makes the second.
  EXPECT_EQ(Undos(), before + 2);
  EXPECT_EQ(Newest(), "Change to (stereo) refine mode");
  EXPECT_EQ(views.posted, std::vector<int32_t>{IDM_SOLVER_GO});
}

// ---------------------------------------------------------------- a whole set-up

// A generated solved shot (its truth), turned, moved and scaled by a random
// similarity; the tool's three clicks, Yes, and the refine solve of the
// posted command put the origin tracker at 0, the axis tracker on +X and the
// plane tracker on z = 0 within tol of the world size, and every point where
// the similarity those three truth points define puts it, within pointTol.
void ThreeClicksAndSolve(int32_t constrain, double tol, double pointTol) {
  InstallPhaseForms();
  GenOptions opt;
  opt.frames = 30;
  opt.trackers = 40;
  // Without noise or gaps the data fit the truth, so the error left is that of the solve. That is
  // what allows tolerances as small as 1e-6.
  opt.noise = 0.0;
  opt.gapRate = 0.0;
  opt.lensMode = FOV_FIXED;
  GenScene g = MakeScene(17, opt);
  phtest::BakeTruth(g);
  std::vector<Vector> truth;
  // The true positions are kept in their first coordinate system, before the scene is moved below;
  // the final check is made against them.
  for (const MemTrk& t : g.phase.trks) truth.push_back(t.solvedPos);
  TrkScene ts(opt.frames);
  phtest::WriteMemScene(g.phase, ts);
  SceneDoc& doc = ts.doc;
  TrkAxs& axs = ts.axs();
  const int32_t cam = 0, n = static_cast<int32_t>(truth.size());
  ASSERT_GE(n, 10);
  // The random similarity w' = s w R + t.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ang(-3.0, 3.0), off(-20.0, 20.0), sc(0.3, 3.0);
  Transform R;
  R.RotFromAnglesXYZ(Vector(ang(rng), ang(rng) / 2, ang(rng)));
  // Clears the translation row, so R is a rotation only and t0 alone carries the shift.
  R.SetRow(3, Vector());
  const double s = sc(rng);
  const Vector t0(off(rng), off(rng), off(rng));
  // Points are row vectors: w is scaled, multiplied by R from the right, then shifted.
  auto moved = [&](const Vector& w) { return (w * s) * R + t0; };
  ts.Fill([&] {
    for (int32_t f = 0; f < opt.frames; ++f) {
      KeyedTransform k;
      GetObjTransform(doc, cam, f, k, 0);
      ASSERT_TRUE(k.valid) << f;
      const Vector o = k.xf.Row(3);
      // The three axis rows are rotated but not scaled, as the camera's rotation must keep unit
      // axes; only its position takes the whole similarity.
      for (int32_t r = 0; r < 3; ++r) k.xf.SetRow(r, k.xf.Row(r) * R);
      k.xf.SetRow(3, moved(o));
      SetObjTransform(doc, cam, f, k, 0);
    }
    // The trackers get the same similarity as the camera path, so their images still agree with
    // it. The scene is solved, but in a coordinate system the tool has yet to put right.
    for (int32_t t = 0; t < n; ++t) axs.SetTrkSolved(t, moved(truth[static_cast<size_t>(t)]), 1);
    doc.SetInt(0, A_OBJECT, cam, OBJ_SOLVEMD);
    // Chooses how the coordinate system is applied: 1 as constraints inside the solve, 0 as an
    // alignment after it.
    doc.SetInt(constrain, A_SCENE, SCENE_CONSTRAIN);
  });
  doc.activeObject = cam;
  // The yardstick for what follows: the tool seeds the axis tracker at 0.2 of this size, and both
  // tolerances are multiplied by it.
  const double wsz = ObjAttrDouble(doc, cam, OBJ_WLDSZ, 0);
  ASSERT_GT(wsz, 0);
  // Three trackers far apart and not in a line.
  const int32_t A = 0;
  int32_t B = 1;
  // B is the tracker farthest from A. Over a long distance a small error in position turns the X
  // axis only a little.
  for (int32_t t = 1; t < n; ++t)
    if ((truth[t] - truth[A]).Length() > (truth[B] - truth[A]).Length()) B = t;
  int32_t C = -1;
  double best = 0;
  for (int32_t t = 1; t < n; ++t) {
    const Vector u = truth[B] - truth[A], v = truth[t] - truth[A];
    // The cross product's length is |AB| times the distance of t from the line A-B, so the largest
    // one picks the point farthest off the line. A point close to the line would hardly fix the
    // plane.
    const Vector c(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    if (t != B && c.Length() > best) best = c.Length(), C = t;
  }
  // C is still -1 if all the points lie on the line A-B, and no plane could then be set.
  ASSERT_GE(C, 0);

  PanelTool tool;
  PanelTool& views = tool;
  ScriptedUi ui;
  CoordToolHooks* prevTool = SetCoordToolHooks(&tool);
  CoordToolButton(doc, 1);
  // The moved scene has no lock codes, so starting the tool asks nothing.
  EXPECT_TRUE(ui.boxes.empty());
  CoordSysToolClick(doc, A);
  CoordSysToolClick(doc, B);
  // The reply has to be ready before the third click, because the question is asked during that
  // call.
  ui.answers = {UIA_YES};
  CoordSysToolClick(doc, C);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Apply coordinate system? (Change to refine mode if necessary.)");
  EXPECT_EQ(ObjAttrInt(doc, cam, OBJ_SOLVEMD, -1), 1);
  ASSERT_EQ(views.posted, std::vector<int32_t>{IDM_SOLVER_GO});
  // tool is a local object, so the earlier hooks go back as soon as the clicks are done.
  SetCoordToolHooks(prevTool);
  // The posted command: the solver panel's Go!.
  RegisterSolverMenuCommands();
  // PanelTool has only logged the id, so the command is run here.
  DoMenuCommand(doc, IDM_SOLVER_GO, 0);

  auto solved = [&](int32_t t) {
    Vector v;
    doc.GetValue(DT_VEC, &v, 24, A_TRACKER, t, TRACKER_SOLVE);
    return v;
  };
  Str log;
  if (doc.GetSafeType(A_SCENE, SCENE_SOLVELOG) == DT_STR) doc.GetString(log, A_SCENE, SCENE_SOLVELOG);
  EXPECT_NE(std::string(log.Text()).find("Solved the scene."), std::string::npos) << log.Text();
  // From here on tol is a length in the scene; pointTol stays relative and is multiplied at the
  // end.
  tol *= wsz;
  const double d = 0.2 * wsz;
  const Vector a = solved(A), b = solved(B), c = solved(C);
  // The checks fix 3 coordinates of the origin tracker, 3 of the axis tracker and 1 of the plane
  // tracker. That is 7, as many as a similarity has freedoms: three of rotation, three of shift
  // and one of scale.
  EXPECT_NEAR(a.Length(), 0, tol) << "origin";
  EXPECT_NEAR(b.y, 0, tol) << "axis tracker off the X axis";
  EXPECT_NEAR(b.z, 0, tol) << "axis tracker off the X axis";
  EXPECT_NEAR(b.x, d, tol) << "axis tracker at its seed";
  EXPECT_NEAR(c.z, 0, tol) << "plane tracker off z = 0";
  // The similarity of the truth's three points: x along A->B, z normal to
  // the plane (either side), scale d / |B - A|.
  const Vector ab = truth[B] - truth[A], ac = truth[C] - truth[A];
  const Vector x = ab * (1.0 / ab.Length());
  // The cross product of ab and ac, at right angles to the plane through the three points; it is
  // brought to length 1 below.
  Vector z(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
  z = z * (1.0 / z.Length());
  const double k = d / ab.Length();
  double worst[2] = {0, 0};
  // z = 0 for the plane tracker doesn't say which side of the plane is up, so both directions of
  // the normal are tried.
  for (int32_t side = 0; side < 2; ++side) {
    const Vector zz = side ? z * -1.0 : z;
    // y is zz cross x, so it changes sign together with zz. The second side is then a half turn
    // about x and not a mirror image.
    const Vector y(zz.y * x.z - zz.z * x.y, zz.z * x.x - zz.x * x.z, zz.x * x.y - zz.y * x.x);
    for (int32_t t = 0; t < n; ++t) {
      const Vector q = truth[t] - truth[A];
      // The projections on the three axes times k. For A this gives 0, and for B it gives k * |AB|
      // = d on x and 0 on the others, which matches the checks above.
      const Vector want(k * Dot(q, x), k * Dot(q, y), k * Dot(q, zz));
      worst[side] = std::max(worst[side], (solved(t) - want).Length());
    }
  }
  // worst holds the largest error of each side, so taking the smaller one means that a single side
  // has to fit every point; points may not choose their side one by one.
  EXPECT_LT(std::min(worst[0], worst[1]), pointTol * wsz) << "worst point off by " << worst[0] << " / " << worst[1];
}

// The coordinate system applied as constraints of the solve: exact.
TEST(CoordToolSolve, ThreeClicksAndTheRefineSolveWithConstraints) { ThreeClicksAndSolve(1, 1e-6, 1e-5); }
// Applied as the alignment after the solve: exact too.
TEST(CoordToolSolve, ThreeClicksAndTheRefineSolveAsAlignment) { ThreeClicksAndSolve(0, 1e-6, 1e-5); }

}  // namespace
