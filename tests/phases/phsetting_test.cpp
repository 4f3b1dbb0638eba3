// The solver-setting phases: every kind's names, category, input label,
// table and defaults against the kind table; each kind between the scene and
// a solver phase changes exactly its own queries; the frame range clamps,
// frame buttons, solver-mode isolation, clean start, lens modes, distortion
// terms and older rows; settings through the scene file; and a generated
// shot solved through mode, range and lens phases equals the shot solved
// with those settings made in the scene.
#include "phases/phsetting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "phases/kindkit.h"
#include "phases/phaseops.h"
#include "phases/phleaf.h"
#include "phases/phsolve.h"
#include "phases/solveall.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "bundle/coordcons.h"
#include "solver/fuzz.h"
#include "solver/grow_kit.h"
#include "support/tempdir.h"
#include "support/phaseforms.h"

namespace {

using namespace phtest;
using kindkit::AddRow;
using kindkit::Edit;

// What a kind must report about itself. entries counts every entry of its parameter table, buttons
// and headings included, so it can be larger than the number of parameters: kind 4 has 5 entries
// but 2 parameters.
struct KindRow {
  int32_t kind;
  const char* name;
  const char* category;
  const char* describe;
  int32_t entries;
  const char* tableCategory;
};

// The kind table of the three groups of parameter phases.
const KindRow kKinds[] = {
    {2, "Clean Start", "Solver", "Clean Start: remove existing solve, remove 'refine' solver modes", 1,
     "Clean Start Phase"},
    {3, "Set Solver Mode", "Solver", "Sets an object's solver mode", 18, "Solver Mode Phase"},
    {4, "Set Frame Range", "Solver", "Sets the object's frame range to be solved", 5, "Frame Range Phase"},
    {7, "Set Lens Mode", "Solver", "Sets a camera's lens mode", 8, "Lens Mode Phase"},
    {10, "Set Distortion", "Solver",
     "Sets pre-existing distortion values or lens center; adjusts whether they are calculated or not.", 10,
     "Set Distortion Phase"},
    {43, "Rolling Shutter", "Solver", "Sets a shot's rolling shutter controls", 5, "Rolling Shutter Phase"},
    {52, "Set Anamorphic", "Solver",
     "Sets pre-existing anamorphic distortion values; adjusts whether they are calculated or not.", 8,
     "Set Anamorphic Phase"},
    {12, "Solver Seeding", "Solver", "Set solving seeding options for an object", 14, "SolverOpt Phase"},
    {13, "Tracker Modes", "Tracker", "Change the modes of selected trackers", 7, "Tracker Mode Phase"},
    {14, "Tracker Constraints", "Tracker", "Change the coordinate system setup of selected trackers", 11,
     "Tracker Constraints Phase"},
    {15, "Tracker Solve Status", "Tracker", "Change the solve mode of selected trackers", 1,
     "Tracker Solve Mode Phase"},
    {5, "Select Trackers", "Tracker", "Select stored trackers within the solve pipeline", 3, "Select Tracker Phase"},
    {6, "Select/Invert trackers", "Tracker", "Select all or invert select trackers in the solve pipeline", 2,
     "Adjust Tracker Selection Phase"},
    {8, "Enable/Disable Position Locks", "Tracker", "Suppresses or reintroduces position locks on trackers", 4,
     "Change Position Lock Phase"},
    {22, "Select by Type", "Tracker", "Select trackers by their type: solved, far, etc", 4,
     "Select Trackers by Type Phase"},
    {24, "Preserve Distance", "Coordinates", "Adjust each tracker/tracker distance value to its current distance", 3,
     "Preserve Distances Phase"},
};

TEST(ParameterPhaseKinds, NamesCategoriesLabelsAndTablesMatchTheKindTable) {
  std::vector<PhaseKindEntry> list = BuildPhaseKindList();
  for (const KindRow& k : kKinds) {
    SCOPED_TRACE(k.kind);
    // No scene and no row are given, so whatever is checked here must come from the kind alone.
    std::unique_ptr<PhaseNode> p = NewPhaseObject(k.kind, nullptr, -1);
    ASSERT_NE(p, nullptr);
    std::string s;
    EXPECT_EQ(p->Kind(), k.kind);
    p->KindName(s);
    EXPECT_EQ(s, k.name);
    p->Category(s);
    EXPECT_EQ(s, k.category);
    p->Describe(s);
    EXPECT_EQ(s, k.describe);
    p->InputLabel(0, s);
    EXPECT_EQ(s, "Source");
    const SettingDef* t = nullptr;
    // An ASSERT, because the loop below reads k.entries elements through t; with a shorter table
    // it would run past the end.
    ASSERT_EQ(p->GetParmTable(&t, 0), k.entries);
    bool listed = false;
    for (const PhaseKindEntry& e : list) listed = listed || (e.kind == k.kind && e.name == k.name);
    EXPECT_TRUE(listed);
    for (int32_t i = 0; i < k.entries; ++i) {
      EXPECT_STREQ(t[i].category, k.tableCategory) << i;
      EXPECT_TRUE(IsValidDialogCode(t[i].code));
      // Values live on the phase's own row; buttons and headings address nothing.
      if (t[i].code == DC_BUTTON || t[i].code == DC_HEADING)
        EXPECT_EQ(t[i].attr, -1) << i;
      else
        EXPECT_TRUE(t[i].attr == A_PHASE && t[i].index[0] == -2 && t[i].index[2] == -1 &&
                    (t[i].index[1] == PHASE_MAINOBJ || t[i].index[1] >= PHASE_PARAM0))
            << i;
    }
    // The category text doubles as the key under which the table is looked up, so a changed text
    // breaks the lookup as well as the display.
    ASSERT_NE(FindSettingDefTable(k.tableCategory), nullptr);
  }
}

// Defaults of a new row of each kind, with a moving object active.
TEST(ParameterPhaseKinds, NewRowsTakeTheirDefaultsFromTheActiveObject) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  Edit(doc, [&] {
    // 0x115 shows up again in the defaults of kinds 10 and 52. Bits 0x1, 0x4 and 0x10 are set, so
    // the quadratic, quartic and eccentricity terms start in mode 2, calculated; the cubic bit 0x2
    // is clear, so that term starts in mode 0. Bit 0x100 gives the last anamorphic parameter its
    // 1.
    doc.SetInt(0x115, A_OBJECT, ps.obj, OBJ_CALCLD);
    doc.SetDouble(0.04, A_OBJECT, ps.obj, OBJ_DISTORT);
    doc.SetDouble(-0.02, A_OBJECT, ps.obj, OBJ_QUARTIC);
    doc.SetDouble(1.2, A_OBJECT, ps.obj, OBJ_ECCENTRIC);
    doc.SetDouble(0.6, A_OBJECT, ps.obj, OBJ_SQUASHFOV);
    doc.SetDouble(0.3, A_OBJECT, ps.obj, OBJ_SQUASHSLOPE);
    const Point c(0.05, -0.07);
    doc.SetValue(DT_POINT, &c, sizeof c, A_OBJECT, ps.obj, OBJ_LENSCENTER);
    doc.SetDouble(0.35, A_SHOT, 0, SHOT_ROLLFRAC);
    return 0;
  });
  // The active object and shot must be set before AddRow, since a new row copies its starting
  // values from them. A row added earlier would hold other values.
  doc.activeObject = ps.obj;
  doc.activeShot = 0;
  struct Want {
    // main is the object the new row refers to. For the kinds about cameras, lenses and shots it
    // is the camera although the moving object is active, while the lens values themselves still
    // come from the active object.
    int32_t kind;
    int32_t main;  // -1 none
    std::vector<double> params;
  };
  // NaN marks an entry of params that is a curve and not a plain number. It equals nothing, itself
  // included, so the loop has to sort it out with isnan before comparing values.
  const double nan = std::nan("");
  const std::vector<Want> wants = {
      {2, -1, {0}},
      {3, ps.obj, {SOLVE_REFINE, 0}},
      {4, ps.cam, {0, kFrames - 1}},
      {7, ps.cam, {FOV_ZOOM}},
      {10, ps.cam, {2, 0.04, 0, 0.0, 2, -0.02, 0, 0.05, -0.07}},
      {43, ps.cam, {1, 0.35}},
      {52, ps.cam, {2, 1.2, 0, 0.3, 0, 0.6, 1}},
      {12, ps.obj, {-1, 0, 0, 2, 9, -1, 0.7, -1, 3, -1, -1}},
      {13, -1, {-1, -1, -1, -1, -1, -1, nan}},
      {14, -1, {-1, -1, -1, 0, 0, 0, 0, 0, -1, -1, -1}},
      {15, -1, {-1}},
      {5, -1, {}},
      {6, ps.obj, {0}},
      {8, ps.obj, {0, 1, 0}},
      {22, ps.obj, {0, 0, 10}},
      {24, ps.obj, {1, 1.0}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.kind);
    const int32_t r = AddRow(doc, w.kind);
    std::unique_ptr<PhaseNode> p = MakePhase(doc, r);
    int32_t m = -2;
    EXPECT_EQ(p->GetMainObj(m), w.main);
    EXPECT_EQ(p->NParam(), static_cast<int32_t>(w.params.size()));
    // A new row has one input and nothing connected to it, which reads as RUID 0.
    EXPECT_EQ(PhasePinCount(doc, r), 1);
    EXPECT_EQ(PhasePinRuid(doc, r, 0), 0u);
    for (size_t i = 0; i < w.params.size(); ++i) {
      if (std::isnan(w.params[i])) {
        // The tracker modes' weight is a curve holding 1.
        EXPECT_TRUE(p->IsParamAnimated(static_cast<int32_t>(i)));
        EXPECT_EQ(p->GetParamAt(static_cast<int32_t>(i), 5), 1.0);
      } else {
        EXPECT_EQ(p->GetParamDouble(static_cast<int32_t>(i)), w.params[i]) << i;
      }
    }
  }
}

// ---------------------------------------------------------------- owned queries

TEST(SolverSettingPhases, EachKindChangesExactlyItsOwnQueries) {
  // Each case names the queries that must answer differently from the input. A changed query that
  // is not named fails as well as a named one that did not change, so the lists have to follow
  // every change to what a kind answers.
  const std::vector<kindkit::Case> cases = {
      {"clean start",
       2,
       [](PhaseNode&) {},
       {"GetObjSolveMode", "GetObjScnErr", "HasObjPath", "HasObjFov", "GetObjPathKey", "GetObjFovHist", "GetObjDistort",
        "GetObjCubic", "GetObjQuartic", "GetObjLensCenter", "GetObjSquash", "GetObjLensFov", "GetObjLensScale",
        "GetObjLensAux", "GetObjAdvParm", "GetTrkSolved", "GetTrkIndPathKey", "NumTrkIndPathKeys", "GetTrkErr",
        "GetTrkIsSolved", "GetTrkGotFar"},
       {"GetObjTransform", "GetObjFov", "GetTrkSolvedWorld"}},
      {"clean start, unlock",
       2,
       [](PhaseNode& p) { p.SetParamInt(0, 1); },
       {"GetObjSolveMode", "GetObjScnErr", "HasObjPath", "HasObjFov", "GetObjPathKey", "GetObjFovHist", "GetObjDistort",
        "GetObjCubic", "GetObjQuartic", "GetObjLensCenter", "GetObjSquash", "GetObjLensFov", "GetObjLensScale",
        "GetObjLensAux", "GetObjAdvParm", "GetTrkSolved", "GetTrkIndPathKey", "NumTrkIndPathKeys", "GetTrkErr",
        "GetTrkIsSolved", "GetTrkGotFar", "GetTrkAxLock"},
       {"GetObjTransform", "GetObjFov", "GetTrkSolvedWorld"}},
      {"solver mode of the object", 3,
       [](PhaseNode& p) {
         // The target here is the moving object, with parameter 1 at 0, so the modes of the other
         // objects pass through.
         p.SetMainObj(1);
         p.SetParamInt(0, SOLVE_TRIPOD);
         p.SetParamInt(1, 0);
       },
       {"GetObjSolveMode"}},
      {"solver mode, isolate", 3,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         // Mode -1 leaves the main object's own mode, so the change seen here comes from
         // isolation, which disables the others.
         p.SetParamInt(0, -1);
         p.SetParamInt(1, 1);
       },
       {"GetObjSolveMode"}},
      {"frame range", 4,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         p.SetParamInt(0, 3);
         p.SetParamInt(1, 8);
       },
       {"GetShotStart", "GetShotEnd"}},
      {"lens mode known at the solved input", 7,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         // Mode -1 makes the lens known and takes the input's solved field of view as the seed,
         // which is why the seed query changes too. Mode 3 in the next case changes the lens mode
         // alone.
         p.SetParamInt(0, -1);
       },
       {"GetObjLensMode", "GetObjFovSeed"}},
      {"lens mode guess on a stereo pair", 7,
       [](PhaseNode& p) {
         p.SetMainObj(2);
         p.SetParamInt(0, 3);
       },
       {"GetObjLensMode"}},
      {"distortion", 10,
       [](PhaseNode& p) {
         p.SetMainObj(2);
         // Quadratic mode 1 answers 0.07 and clears its calculate bit. Cubic mode 4 clears its bit
         // but keeps the input's value, so GetObjCubic is not in the list. Mode 3 for the lens
         // center answers the given point and sets its bit.
         p.SetParamInt(0, 1);
         p.SetParamDouble(1, 0.07);
         p.SetParamInt(2, 4);
         p.SetParamInt(6, 3);
         p.SetParamDouble(7, 0.1);
         p.SetParamDouble(8, -0.1);
       },
       {"GetObjCalcLD", "GetObjDistort", "GetObjLensCenter"}},
      {"rolling shutter", 43,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         p.SetParamInt(0, 1);
         p.SetParamDouble(1, 0.45);
       },
       {"GetRollShutter", "GetRollShutterValue"}},
      {"anamorphic", 52,
       [](PhaseNode& p) {
         p.SetMainObj(2);
         // Eccentricity takes 1.3 and stays calculated, parameter 4 at 1 gives the 0.7 without
         // calculating it, and parameter 6 switches one more calculate flag. Parameters 2 and 3
         // are not touched, so GetObjLensScale must not change.
         p.SetParamInt(0, 3);
         p.SetParamDouble(1, 1.3);
         p.SetParamInt(4, 1);
         p.SetParamDouble(5, 0.7);
         p.SetParamInt(6, 1);
       },
       {"GetObjCalcLD", "GetObjSquash", "GetObjLensFov"}},
  };
  for (const kindkit::Case& c : cases) kindkit::Check(c);
}

// ---------------------------------------------------------------- frame range

TEST(SolverSettingPhases, FrameRangeClampsToTheShotAsTheRuleSays) {
  struct Row {
    // p0 and p1 are the start and end as typed, e0 and e1 what must remain after the clamp.
    int32_t frames, interlace, p0, p1, e0, e1;
  };
  // With 100 frames, 150 to 20 becomes 20 to 20: the end is valid and the start is pulled down to
  // it. Interlace 1 doubles the count, so 300 becomes 199, while with interlace 3 an end of 150
  // still becomes 99. Above the shot, 120 to 130 collapses to 99 and 99.
  const Row rows[] = {
      {100, 0, 150, 20, 20, 20}, {100, 0, -5, 200, 0, 99}, {100, 1, -5, 300, 0, 199},
      {100, 2, 10, 50, 10, 50},  {100, 3, 10, 150, 10, 99}, {100, 0, 120, 130, 99, 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.p0);
    PhaseScene ps;
    SceneDoc& doc = ps.doc;
    Edit(doc, [&] {
      doc.SetInt(r.frames, A_SHOT, 0, SHOT_FRAMECNT);
      doc.SetInt(r.interlace, A_SHOT, 0, SHOT_INTLC);
      return 0;
    });
    for (int32_t kind : {4, 12}) {
      // The seeding kind keeps its frame range in parameters 3 and 4 and the range kind in 0 and
      // 1; the same rule has to hold for both.
      const int32_t pa = kind == 4 ? 0 : 3, pb = pa + 1;
      const int32_t x = AddRow(doc, kind);
      std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
      Edit(doc, [&] {
        p->SetMainObj(ps.cam);
        p->SetParamInt(pa, r.p0);
        p->SetParamInt(pb, r.p1);
        // The clamp happens here and not in SetParamInt, so it needs both values and the main
        // object to be in place first.
        p->ParamsChanged();
        return 0;
      });
      EXPECT_EQ(p->GetParamInt(pa), r.e0) << kind;
      EXPECT_EQ(p->GetParamInt(pb), r.e1) << kind;
    }
  }
  // Without a main object nothing is clamped.
  PhaseScene ps;
  // The frame limits come from the main object's shot. With no main object there is no shot to
  // clamp to, and -7 has to stay as it was written.
  const int32_t x = AddRow(ps.doc, 4);
  std::unique_ptr<PhaseNode> p = MakePhase(ps.doc, x);
  Edit(ps.doc, [&] {
    p->SetMainObj(-1);
    p->SetParamInt(0, -7);
    p->ParamsChanged();
    return 0;
  });
  EXPECT_EQ(p->GetParamInt(0), -7);
}

// ParamsChanged is deliberately absent: the raw numbers stay in the row, as they could after
// reading a file, and the queries must cope with them.
TEST(SolverSettingPhases, FrameRangeAnswersOnlyItsShotsAndIgnoresBadRows) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase leaf(doc);
  const int32_t x = AddRow(doc, 4);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  struct Row {
    // What the row stores, followed on the next line by the shot that is asked and the range it
    // must answer.
    int32_t main, p0, p1;
    int32_t shot, start, end;  // expected for that shot
  };
  // A reversed range such as 6 to 4 is dropped for the input's range, unlike the clamp on editing,
  // which would give 4 to 4. A range of -20 to 900 is cut to the shot. A shot that belongs neither
  // to the main camera nor to its stereo partner keeps its own range.
  const Row rows[] = {
      {ps.cam, 3, 8, 0, 3, 8},  {ps.cam, 3, 8, 3, 0, kFrames - 1}, {ps.left, 2, 5, 1, 2, 5},
      {ps.left, 2, 5, 2, 2, 5},  // the stereo partner's shot
      {ps.cam, 6, 4, 0, 0, kFrames - 1},   // end before start: the input's range
      {ps.cam, -20, 900, 0, 0, kFrames - 1},  // kept inside the shot
      {-1, 3, 8, 0, 0, kFrames - 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.main) + " " + std::to_string(r.p0) + " " + std::to_string(r.shot));
    Edit(doc, [&] {
      p->SetMainObj(r.main);
      p->SetParamInt(0, r.p0);
      p->SetParamInt(1, r.p1);
      return 0;
    });
    EXPECT_EQ(p->GetShotStart(r.shot), r.start);
    EXPECT_EQ(p->GetShotEnd(r.shot), r.end);
    // The phase answers differently, but the scene itself must still hold its own start frame.
    EXPECT_EQ(leaf.GetShotStart(r.shot), 0);
  }
}

TEST(SolverSettingPhases, FrameButtonsSetTheCurrentFrameAsOneUndoStep) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  for (int32_t kind : {4, 12}) {
    SCOPED_TRACE(kind);
    const int32_t pa = kind == 4 ? 0 : 3;
    const int32_t x = AddRow(doc, kind);
    std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
    Edit(doc, [&] {
      p->SetMainObj(ps.cam);
      p->SetParamInt(pa, 1);
      p->SetParamInt(pa + 1, 4);
      // The row is marked solved by hand, so that the checks can see the button clear the mark and
      // the undo bring it back.
      doc.SetInt(1, A_PHASE, x, PHASE_SOLVED);
      return 0;
    });
    const int32_t undo = doc.undolist.Count();
    doc.currentFrame = 7;
    p->OnButton(0);  // start 7 above the end 4: pulled down to 4 by the clamp
    // One press counts as one step although it changes the parameter, applies the clamp and clears
    // the solved mark; a single undo therefore reverses them together.
    ASSERT_EQ(doc.undolist.Count(), undo + 1);
    Str name;
    doc.GetUndoText(name, 0);
    EXPECT_STREQ(name.Text(), "Set frame from current");
    EXPECT_EQ(p->GetParamInt(pa), 4);
    EXPECT_EQ(doc.GetInt(A_PHASE, x, PHASE_SOLVED), 0);
    doc.currentFrame = 9;
    p->OnButton(1);
    EXPECT_EQ(p->GetParamInt(pa + 1), 9);
    // The first undo takes back the end frame and the second the start frame, which returns the
    // row to 1 and 4 with its solved mark.
    doc.UndoStep();
    doc.UndoStep();
    EXPECT_EQ(p->GetParamInt(pa), 1);
    EXPECT_EQ(p->GetParamInt(pa + 1), 4);
    EXPECT_EQ(doc.GetInt(A_PHASE, x, PHASE_SOLVED), 1);
  }
}

// ---------------------------------------------------------------- solver mode and clean start

TEST(SolverSettingPhases, SolverModeIsolationAndRestoreAsTheRulesSay) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  // left (2) and right (3) are a stereo pair; the scene's modes.
  Edit(doc, [&] {
    // Left, the main object of the rows, and the first camera get different modes, so the table
    // shows whether an answer came from the object itself or from the phase.
    doc.SetInt(SOLVE_AUTO, A_OBJECT, ps.left, OBJ_SOLVEMD);
    doc.SetInt(SOLVE_TRIPOD, A_OBJECT, ps.cam, OBJ_SOLVEMD);
    return 0;
  });
  LeafPhase leaf(doc);
  const int32_t x = AddRow(doc, 3);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  // The column for the right camera assumes that the two are paired; without that the rows would
  // test something else, so the test stops here.
  ASSERT_TRUE(p->HasStereoPartner(ps.left));
  struct Row {
    int32_t mode, isolate, rightMode;  // rightMode: the right camera's scene mode
    int32_t left, right, cam, obj;
  };
  // Under isolation the partner is disabled when its scene mode is automatic, but keeps refine or
  // stereo. Setting the main camera to refine puts the partner on refine too, even from automatic.
  // Without isolation the main camera alone changes, and the modes -1 and -2 leave its own mode as
  // it is.
  const Row rows[] = {
      {-1, 1, SOLVE_AUTO, SOLVE_AUTO, SOLVE_DISABLED, SOLVE_DISABLED, SOLVE_DISABLED},
      {-1, 1, SOLVE_REFINE, SOLVE_AUTO, SOLVE_REFINE, SOLVE_DISABLED, SOLVE_DISABLED},
      {-1, 1, SOLVE_STEREO, SOLVE_AUTO, SOLVE_STEREO, SOLVE_DISABLED, SOLVE_DISABLED},
      {1, 1, SOLVE_AUTO, SOLVE_REFINE, SOLVE_REFINE, SOLVE_DISABLED, SOLVE_DISABLED},
      {0, 1, SOLVE_AUTO, SOLVE_AUTO, SOLVE_DISABLED, SOLVE_DISABLED, SOLVE_DISABLED},
      {SOLVE_FROM_PATH, 0, SOLVE_AUTO, SOLVE_FROM_PATH, SOLVE_AUTO, SOLVE_TRIPOD, SOLVE_REFINE},
      {-2, 0, SOLVE_AUTO, SOLVE_AUTO, SOLVE_AUTO, SOLVE_TRIPOD, SOLVE_REFINE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + "/" + std::to_string(r.isolate) + "/" + std::to_string(r.rightMode));
    Edit(doc, [&] {
      doc.SetInt(r.rightMode, A_OBJECT, ps.right, OBJ_SOLVEMD);
      p->SetMainObj(ps.left);
      p->SetParamInt(0, r.mode);
      p->SetParamInt(1, r.isolate);
      return 0;
    });
    EXPECT_EQ(p->GetObjSolveMode(ps.left), r.left);
    EXPECT_EQ(p->GetObjSolveMode(ps.right), r.right);
    EXPECT_EQ(p->GetObjSolveMode(ps.cam), r.cam);
    EXPECT_EQ(p->GetObjSolveMode(ps.obj), r.obj);
  }
  // Restore all after an isolating phase: every object its scene mode,
  // whatever the mode and main object say.
  const int32_t y = AddRow(doc, 3);
  Edit(doc, [&] {
    ConnectPhaseInput(doc, y, 0, PhaseRowRuid(doc, x));
    std::unique_ptr<PhaseNode> q = MakePhase(doc, y);
    q->SetMainObj(-1);
    q->SetParamInt(0, SOLVE_MOCAP);
    q->SetParamInt(1, 2);
    return 0;
  });
  std::unique_ptr<PhaseNode> q = MakePhase(doc, y);
  // The comparison is with the scene directly and not with the connected input, since this setting
  // looks past the phases before it.
  for (int32_t o = 0; o < doc.GetCount(A_OBJECT); ++o) EXPECT_EQ(q->GetObjSolveMode(o), leaf.GetObjSolveMode(o)) << o;
  // Without a main object isolate disables every object.
  Edit(doc, [&] {
    q->SetParamInt(1, 1);
    return 0;
  });
  for (int32_t o = 0; o < doc.GetCount(A_OBJECT); ++o) EXPECT_EQ(q->GetObjSolveMode(o), SOLVE_DISABLED) << o;
}

TEST(SolverSettingPhases, CleanStartHidesTheSolveOfObjectsThatDoNotKeepIt) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  // The camera keeps its solve (disabled); its moving object refines.
  Edit(doc, [&] {
    // These modes decide who keeps a solve: the disabled camera does. The refining object and the
    // left camera lose theirs, and their modes fall back to the ones that start from nothing:
    // refine to automatic, refine tripod to tripod.
    doc.SetInt(SOLVE_DISABLED, A_OBJECT, ps.cam, OBJ_SOLVEMD);
    doc.SetInt(SOLVE_REFINE, A_OBJECT, ps.obj, OBJ_SOLVEMD);
    doc.SetInt(SOLVE_REFINE_TRIPOD, A_OBJECT, ps.left, OBJ_SOLVEMD);
    return 0;
  });
  LeafPhase leaf(doc);
  const int32_t x = AddRow(doc, 2);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  EXPECT_EQ(p->GetObjSolveMode(ps.obj), SOLVE_AUTO);
  EXPECT_EQ(p->GetObjSolveMode(ps.left), SOLVE_TRIPOD);
  EXPECT_EQ(p->GetObjSolveMode(ps.cam), SOLVE_DISABLED);
  for (int32_t f = 0; f < kFrames; ++f) {
    HexKey k, seed, in;
    // A hidden solve reads as if there had never been one: return value 0, an invalid key with the
    // default key types, and zeros in place of the old position.
    EXPECT_EQ(p->GetObjPathKey(ps.obj, f, k, HEX_SOLVE), 0);
    EXPECT_EQ(k.valid, SAMPLE_INVALID);
    EXPECT_EQ(k.keytypes, DefaultPathKeyTypes());
    EXPECT_EQ(k.x, 0.0);
    // Asking for the solve with the seed as a fallback has to reach the seed, with the seed's own
    // return value, because the solve no longer counts. Seeds themselves are left alone.
    EXPECT_EQ(p->GetObjPathKey(ps.obj, f, k, HEX_SOLVE_ELSE_SEED), leaf.GetObjPathKey(ps.obj, f, seed, HEX_SEED));
    EXPECT_EQ(k.x, seed.x);
    p->GetObjPathKey(ps.obj, f, k, HEX_SEED);
    EXPECT_EQ(k.x, seed.x);
    // The camera keeps its path.
    p->GetObjPathKey(ps.cam, f, k, HEX_SOLVE);
    leaf.GetObjPathKey(ps.cam, f, in, HEX_SOLVE);
    EXPECT_EQ(k.x, in.x);
  }
  // With false as the second argument the removed solve means there is no path. With true the
  // answer must match the scene's, whose seed path is still there.
  EXPECT_FALSE(p->HasObjPath(ps.obj, false));
  EXPECT_EQ(p->HasObjPath(ps.obj, true), leaf.HasObjPath(ps.obj, true));
  EXPECT_EQ(p->GetObjScnErr(ps.obj), 0.0);
  // Lens values of the object read as an unsolved lens although its camera keeps its solve.
  EXPECT_EQ(p->GetObjSquash(ps.obj), 1.0);
  EXPECT_EQ(p->GetObjLensScale(ps.obj), 1.0);
  // With its solve hidden, the field of view reads as a fixed 60 degrees and not as the value of
  // the old solve.
  EXPECT_EQ(p->GetObjLensFov(ps.obj), M_PI / 3.0);
  EXPECT_EQ(p->GetObjDistort(ps.left), 0.0);
  const Point c = p->GetObjLensCenter(ps.left);
  EXPECT_EQ(c.x, 0.0);
  EXPECT_EQ(c.y, 0.0);
  // The camera's anamorphic model keeps its parameters; an unsolved one reads its identity values.
  EXPECT_EQ(p->GetObjAdvParm(0, ps.cam, 4), leaf.GetObjAdvParm(0, ps.cam, 4));
  // Trackers of the moving object read unsolved; the camera's keep theirs.
  const int32_t t2 = ps.trk[2];
  Vector v;
  EXPECT_EQ(p->GetTrkIsSolved(t2), 0);
  p->GetTrkSolved(v, t2);
  EXPECT_EQ(v.x, 0.0);
  // Whether a tracker came out as far is a result of the solve, so without one the phase answers
  // what the tracker is asked to be.
  EXPECT_EQ(p->GetTrkGotFar(t2), leaf.GetTrkWantFar(t2));
  EXPECT_EQ(p->GetTrkIsSolved(ps.trk[0]), leaf.GetTrkIsSolved(ps.trk[0]));
  // Unlock: unlinked trackers lose their locks; linked ones keep them.
  Edit(doc, [&] {
    p->SetParamInt(0, 1);
    return 0;
  });
  EXPECT_EQ(p->GetTrkAxLock(ps.trk[0]), 0);
  EXPECT_EQ(p->GetTrkAxLock(ps.trk[4]), leaf.GetTrkAxLock(ps.trk[4]));
  // The lock on the linked tracker has to be nonzero in the scene; otherwise the equality above
  // would also hold for a phase that cleared it.
  EXPECT_NE(leaf.GetTrkAxLock(ps.trk[4]), 0);
}

TEST(SolverSettingPhases, CleanStartAdvancedParametersReadTheModelsIdentity) {
  PhaseScene ps;
  const int32_t x = AddRow(ps.doc, 2);
  std::unique_ptr<PhaseNode> p = MakePhase(ps.doc, x);
  // Camera 0 has lens model 3 and does not keep its solve: its keyed
  // parameters 0 and 1 read 0, its scale parameters 20 and 21 read 1.
  LeafPhase leaf(ps.doc);
  // The scene holds a nonzero value for parameter 0 here, so the zero read through the phase is
  // known to come from the clean start.
  EXPECT_NE(leaf.GetObjAdvParm(0, ps.cam, 2), 0.0);
  for (int32_t i : {0, 1, 5}) EXPECT_EQ(p->GetObjAdvParm(i, ps.cam, 2), 0.0) << i;
  for (int32_t i : {20, 21}) EXPECT_EQ(p->GetObjAdvParm(i, ps.cam, 2), 1.0) << i;
  // A plain lens reads 0.
  EXPECT_EQ(p->GetObjAdvParm(0, ps.left, 2), 0.0);
}

// ---------------------------------------------------------------- lens, distortion, anamorphic

TEST(SolverSettingPhases, LensModesAsTheTableSays) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  Edit(doc, [&] {
    // The right camera gets its own lens mode, so that the row expecting the input's mode compares
    // each camera of the pair with its own setting.
    doc.SetInt(FOV_FIXED, A_OBJECT, ps.right, OBJ_LENSMODE);
    return 0;
  });
  LeafPhase leaf(doc);
  const int32_t x = AddRow(doc, 7);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  struct Row {
    int32_t mode, lens;  // expected lens mode of both cameras of the pair
    int32_t fovFrom;     // 0 the input's seed, 1 the input's solved, 2 the scene's seed
  };
  // Modes 0, -1 and -2 all make the lens known and differ in where the seed comes from. Modes 1 to
  // 3 set the lens mode of that number and keep the seeds. Mode -3 falls outside the table and has
  // to change nothing, which the -1 in the second column stands for.
  const Row rows[] = {{0, 0, 0}, {-1, 0, 1}, {-2, 0, 2}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {-3, -1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    Edit(doc, [&] {
      p->SetMainObj(ps.left);
      p->SetParamInt(0, r.mode);
      return 0;
    });
    for (int32_t o : {ps.left, ps.right}) {
      EXPECT_EQ(p->GetObjLensMode(o), r.lens < 0 ? leaf.GetObjLensMode(o) : r.lens) << o;
      for (int32_t f : {0, 5}) {
        double a = 0.0, b = 0.0;
        p->GetObjFovSeed(o, f, a);
        // Nothing is connected to this phase, so its input is the scene. Sources 0 and 2 therefore
        // give the same seed here and share one branch.
        if (r.fovFrom == 1)
          leaf.GetObjFovHist(o, f, b);
        else
          leaf.GetObjFovSeed(o, f, b);
        EXPECT_EQ(a, b) << o << " " << f;
      }
    }
    // A camera outside the pair keeps its lens mode.
    EXPECT_EQ(p->GetObjLensMode(ps.cam), leaf.GetObjLensMode(ps.cam));
  }
}

TEST(SolverSettingPhases, DistortionAndAnamorphicTermsAsTheTableSays) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase leaf(doc);
  const int32_t calc = leaf.GetObjCalcLD(ps.left);  // 0x13: quadratic, cubic, eccentricity
  ASSERT_EQ(calc, 0x13);
  const int32_t x = AddRow(doc, 10), y = AddRow(doc, 52);
  std::unique_ptr<PhaseNode> d = MakePhase(doc, x), a = MakePhase(doc, y);
  // A mode answers two separate questions: which value is read, and whether the solver may
  // calculate the term.
  struct Row {
    int32_t mode;
    bool value;    // answers the phase's value
    int32_t set;   // the term's bit: 1 set, 0 cleared, -1 the input's
  };
  // Mode 1 fixes the term at the phase's value, 3 starts from that value and calculates it. Mode 2
  // calculates from the input's value and 4 keeps that value fixed. Mode 0 passes the input on,
  // and an unknown mode such as 9 must act the same way.
  const Row rows[] = {{0, false, -1}, {1, true, 0}, {2, false, 1}, {3, true, 1}, {4, false, 0}, {9, false, -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    Edit(doc, [&] {
      d->SetMainObj(ps.left);
      a->SetMainObj(ps.left);
      for (int32_t p : {0, 2, 4, 6}) d->SetParamInt(p, r.mode);
      for (int32_t p : {0, 2, 4}) a->SetParamInt(p, r.mode);
      // Each value is derived from its parameter number, so 0.5 + 3 gives 3.5 for the cubic term.
      // If a query read the wrong parameter, the number would show which one.
      for (int32_t p : {1, 3, 5, 7, 8}) d->SetParamDouble(p, 0.5 + p);
      for (int32_t p : {1, 3, 5}) a->SetParamDouble(p, 0.25 + p);
      a->SetParamInt(6, 0);
      return 0;
    });
    // Checks one group of flags under its mask. Starting from 0x13 with mask 0xf, mode 2 must give
    // 0x1f and mode 1 must give 0x10; with a negative set the masked bits have to match the
    // scene's.
    auto bits = [&](int32_t flags, int32_t mask) {
      return r.set < 0 ? (calc & mask) == (flags & mask) : r.set ? (flags & mask) == mask : (flags & mask) == 0;
    };
    EXPECT_TRUE(bits(d->GetObjCalcLD(ps.left), 0xf));
    // The two phases share one flag word, so each must leave the bits outside its own mask alone.
    // If it did not, a distortion phase would alter the anamorphic terms.
    EXPECT_EQ(d->GetObjCalcLD(ps.left) & ~0xf, calc & ~0xf);
    EXPECT_TRUE(bits(a->GetObjCalcLD(ps.left), 0x70));
    EXPECT_EQ(a->GetObjCalcLD(ps.left) & ~0x70, calc & ~0x70);
    EXPECT_EQ(d->GetObjDistort(ps.left), r.value ? 1.5 : leaf.GetObjDistort(ps.left));
    EXPECT_EQ(d->GetObjCubic(ps.left), r.value ? 3.5 : leaf.GetObjCubic(ps.left));
    EXPECT_EQ(d->GetObjQuartic(ps.left), r.value ? 5.5 : leaf.GetObjQuartic(ps.left));
    EXPECT_EQ(d->GetObjLensCenter(ps.left).x, r.value ? 7.5 : leaf.GetObjLensCenter(ps.left).x);
    EXPECT_EQ(d->GetObjLensCenter(ps.left).y, r.value ? 8.5 : leaf.GetObjLensCenter(ps.left).y);
    EXPECT_EQ(a->GetObjSquash(ps.left), r.value ? 1.25 : leaf.GetObjSquash(ps.left));
    EXPECT_EQ(a->GetObjLensScale(ps.left), r.value ? 3.25 : leaf.GetObjLensScale(ps.left));
    EXPECT_EQ(a->GetObjLensFov(ps.left), r.value ? 5.25 : leaf.GetObjLensFov(ps.left));
    // Only the main camera: not its stereo partner.
    EXPECT_EQ(d->GetObjDistort(ps.right), leaf.GetObjDistort(ps.right));
    EXPECT_EQ(d->GetObjCalcLD(ps.right), leaf.GetObjCalcLD(ps.right));
  }
  // The braced vector is a temporary, but the range-for keeps it alive for the whole loop. The
  // scene's flags of 0x13 do not hold 0x100, so settings 0 and 2 both read clear and setting 1
  // alone turns the bit on.
  for (const auto& [zoom, bit] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0x100}, {2, 0}}) {
    Edit(doc, [&] {
      a->SetParamInt(6, zoom);
      return 0;
    });
    EXPECT_EQ(a->GetObjCalcLD(ps.left) & 0x100, bit) << zoom;
  }
}

TEST(SolverSettingPhases, RollingShutterOfTheMainCamerasShotOnly) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase leaf(doc);
  const int32_t x = AddRow(doc, 43);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  struct Row {
    int32_t mode, on;
    double value;
  };
  // Shot 1 (the left camera's) has rolling shutter on at 0.25 in the scene.
  const Row rows[] = {{0, 0, 0.25}, {1, 1, 0.6}, {2, 1, 0.25}};
  for (const Row& r : rows) {
    Edit(doc, [&] {
      p->SetMainObj(ps.left);
      p->SetParamInt(0, r.mode);
      p->SetParamDouble(1, 0.6);
      return 0;
    });
    EXPECT_EQ(p->GetRollShutter(1), r.on) << r.mode;
    EXPECT_EQ(p->GetRollShutterValue(1), r.value) << r.mode;
    // The partner's shot is not affected.
    EXPECT_EQ(p->GetRollShutter(2), leaf.GetRollShutter(2));
    EXPECT_EQ(p->GetRollShutterValue(2), leaf.GetRollShutterValue(2));
  }
}

TEST(SolverSettingPhases, OlderRowsAreUpgraded) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  // The upgrades below fill missing parameters from the active object, so it has to be one whose
  // lens values are known.
  doc.activeObject = ps.left;
  // A clean start row without its parameter.
  const int32_t c = AddRow(doc, 2);
  Edit(doc, [&] {
    doc.DeleteItems(1, A_PHASE, c, PHASE_PARAM0);
    return 0;
  });
  std::unique_ptr<PhaseNode> p = MakePhase(doc, c);
  ASSERT_EQ(p->NParam(), 0);
  // Edit passes the lambda's result through, and 1 means the row was changed. The second call has
  // to return 0, as an upgraded row must not be upgraded again.
  EXPECT_EQ(Edit(doc, [&] { return p->UpgradeParams(); }), 1);
  EXPECT_EQ(p->NParam(), 1);
  EXPECT_EQ(p->GetParamInt(0), 0);
  EXPECT_EQ(Edit(doc, [&] { return p->UpgradeParams(); }), 0);
  // The older distortion layout: p0 calculate, p1 value, p2 set.
  struct Row {
    // d is the old calculate flag and e the old flag for setting the value. Together they become
    // one mode, 2 for calculating plus 1 for setting: d = 1 with e = 0 gives 2, and both give 3.
    int32_t d, e, mode;
  };
  for (const Row& r : {Row{1, 1, 3}, Row{1, 0, 2}, Row{0, 1, 1}, Row{0, 0, 0}}) {
    const int32_t x = AddRow(doc, 10);
    std::unique_ptr<PhaseNode> q = MakePhase(doc, x);
    Edit(doc, [&] {
      while (q->NParam() > 3) doc.DeleteItems(1, A_PHASE, x, PHASE_PARAM0 + q->NParam() - 1);
      // In the old layout parameter 2 is the set flag, while in the new one it is the cubic mode.
      // The upgrade has to read it before writing over it, and the 0.123 in parameter 1 must
      // survive where it is.
      q->SetParamInt(0, r.d);
      q->SetParamDouble(1, 0.123);
      q->SetParamInt(2, r.e);
      return 0;
    });
    EXPECT_EQ(Edit(doc, [&] { return q->UpgradeParams(); }), 1);
    EXPECT_EQ(q->NParam(), 9);
    EXPECT_EQ(q->GetParamInt(0), r.mode);
    EXPECT_EQ(q->GetParamDouble(1), 0.123);
    // The rest from the active object (the left camera: cubic calculated).
    EXPECT_EQ(q->GetParamInt(2), 2);
    EXPECT_EQ(q->GetParamDouble(3), -0.01);
    EXPECT_EQ(q->GetParamInt(4), 0);
    // The quartic value comes across although its mode is 0: the scene's flags 0x13 lack bit 0x4,
    // so the term is copied but not marked as calculated.
    EXPECT_EQ(q->GetParamDouble(5), 0.002);
    EXPECT_EQ(q->GetParamDouble(7), 0.01);
    EXPECT_EQ(q->GetParamDouble(8), -0.02);
    EXPECT_EQ(Edit(doc, [&] { return q->UpgradeParams(); }), 0);
  }
}

// ---------------------------------------------------------------- through the scene file

TEST(ParameterPhaseKinds, SettingsRoundTripThroughTheSceneFile) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  std::vector<int32_t> rows;
  // The rows are added in the order of kKinds, so that rows[i] and kKinds[i] stay paired in the
  // comparison after reading.
  for (const KindRow& k : kKinds) rows.push_back(AddRow(doc, k.kind));
  Edit(doc, [&] {
    for (int32_t r : rows) {
      std::unique_ptr<PhaseNode> p = MakePhase(doc, r);
      for (int32_t i = 0; i < p->NParam(); ++i) {
        const int32_t type = doc.GetSafeType(A_PHASE, r, PHASE_PARAM0 + i);
        // Integers cycle through 1, 2, 3, so parameter 4 gets 2, and a double gets 0.5 plus its
        // number. A parameter of another type, such as the tracker weight's curve, is left as the
        // new row had it.
        if (type == DT_INT) p->SetParamInt(i, (i % 3) + 1);
        if (type == DT_DBL) p->SetParamDouble(i, 0.5 + i);
      }
      // The main object and the stored tracker set are saved with the row as well, so they are
      // given values that differ from those of a new row.
      p->SetMainObj(ps.left);
      p->TkSetSelected(ps.trk[3], true);
    }
    return 0;
  });
  TempDir dir;
  const std::string file = dir.File("phases.zvj");
  ASSERT_EQ(WriteScene(doc, file.c_str()), 1);
  TrkScene back(kFrames);
  // The second scene is emptied before reading, so that whatever the checks find in it has come
  // from the file.
  back.doc.Teardown();
  ASSERT_EQ(ReadScene(back.doc, file.c_str()), 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kKinds[i].kind);
    std::unique_ptr<PhaseNode> a = MakePhase(doc, rows[i]), b = MakePhase(back.doc, rows[i]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Kind(), kKinds[i].kind);
    std::string na, nb;
    a->KindName(na);
    b->KindName(nb);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(a->NParam(), b->NParam());
    // Reading at a frame works for plain parameters and for curves, so one comparison serves both.
    for (int32_t p = 0; p < a->NParam(); ++p) EXPECT_EQ(a->GetParamAt(p, 3), b->GetParamAt(p, 3)) << p;
    int32_t ma = -1, mb = -1;
    EXPECT_EQ(a->GetMainObj(ma), b->GetMainObj(mb));
    EXPECT_EQ(b->TkNSelected(), 1);
    // Every query answers alike after the round trip.
    const qdump::Dump da = qdump::Queries(*a, doc, kFrames), db = qdump::Queries(*b, back.doc, kFrames);
    // The differing names are joined and compared as text, so that a failure prints which queries
    // changed and not just that some did.
    EXPECT_EQ(qdump::Join(qdump::DifferingNames(da, db)), "");
  }
}

// ---------------------------------------------------------------- a solve through the phases

// A generated 100-frame tripod pan: its keys and seed field of view in a
// scene of its own, the camera automatic with an unknown lens over all frames.
void PanScene(TrkScene& out, int32_t mode, int32_t lensMode, int32_t first, int32_t last) {
  ShotOpts opt;
  opt.frames = 100;
  opt.trackers = 80;
  opt.tripod = true;
  opt.life = 60;
  opt.lensMode = FOV_KNOWN;
  GrowShot s;
  BuildGrowShot(s, opt);
  MemPhase& p = s.phase;
  KeysOnlyPhase(s);
  p.objs[0].mode = mode;
  p.objs[0].lensMode = lensMode;
  p.objs[0].plain[6] = 0.0;
  // The generated solution is removed, so the solver cannot begin from the answer. What it keeps
  // are the tracker keys and the seeds of the field of view written below.
  p.objs[0].solved.clear();
  p.objs[0].fov.clear();
  // Turns a focal length into a full angle, with half the image taken as 1: a focal length of 1
  // gives 2 * atan(1), which is 90 degrees.
  for (int32_t f = 0; f < opt.frames; ++f) p.objs[0].fovSeed[f] = 2.0 * std::atan(1.0 / s.truth.focal[f]);
  WriteMemScene(p, out);
  out.Fill([&] {
    out.doc.SetInt(first, A_SHOT, 0, SHOT_START);
    out.doc.SetInt(last, A_SHOT, 0, SHOT_END);
  });
}

TEST(SolverSettingPhases, ASolveThroughModeRangeAndLensPhasesEqualsTheSceneSettings) {
  InstallPhaseForms();
  TrkScene made(100), graph(100);
  // The first scene holds the wanted settings itself. The second is given a different mode, lens
  // and range on purpose, so that the results can agree only if the three phases supply those
  // settings.
  PanScene(made, SOLVE_TRIPOD, FOV_KNOWN, 20, 80);
  PanScene(graph, SOLVE_AUTO, FOV_FIXED, 0, 99);
  SceneDoc& d = graph.doc;
  // The new rows take their main object from the active one. It must be set before AddRow, since
  // the test does not set a main object on them afterwards.
  d.activeObject = 0;
  d.activeShot = 0;
  const int32_t mode = AddRow(d, 3), range = AddRow(d, 4), lens = AddRow(d, 7), solve = AddRow(d, PHASE_KIND_SOLVER);
  Edit(d, [&] {
    MakePhase(d, mode)->SetParamInt(0, SOLVE_TRIPOD);
    std::unique_ptr<PhaseNode> r = MakePhase(d, range);
    r->SetParamInt(0, 20);
    r->SetParamInt(1, 80);
    // Lens mode 0 keeps the seeds and marks the lens as known, which matches the FOV_KNOWN of the
    // first scene.
    MakePhase(d, lens)->SetParamInt(0, 0);
    // Data runs from mode through range and lens into the solver row, which becomes the root. Each
    // phase changes its own answers and passes on the rest, so the solver sees all three settings
    // together.
    ConnectPhaseInput(d, range, 0, PhaseRowRuid(d, mode));
    ConnectPhaseInput(d, lens, 0, PhaseRowRuid(d, range));
    ConnectPhaseInput(d, solve, 0, PhaseRowRuid(d, lens));
    SetRootPhase(d, solve);
    MakePhase(d, solve)->SetParamInt(SolverPhase::P_AUTOPLACE, 0);
    return 0;
  });
  for (TrkScene* ts : {&made, &graph}) {
    // Both solves draw the same random numbers.
    SeedFuzzRandom(1);
    SeedCoordConstraintRandom(1);
    ts->doc.solveClearMode = 2;
    ts->doc.solvePhase = -1;
    SolveRunView view;
    const int32_t rc = RunSolveHeadless(ts->doc, 0, &view);
    // The run's messages are printed before the ASSERT, because a failure there leaves the test
    // and view goes with it.
    if (rc != 1)
      for (const std::string& l : view.list) std::printf("  %s\n", l.c_str());
    ASSERT_EQ(rc, 1);
  }
  // The graph's solve committed into its scene equals the scene-set solve.
  LeafPhase a(made.doc), b(graph.doc);
  double worst = 0.0;
  int32_t solved = 0;
  for (int32_t f = 0; f < 100; ++f) {
    HexKey x, y;
    const int32_t va = a.GetObjPathKey(0, f, x, HEX_SOLVE), vb = b.GetObjPathKey(0, f, y, HEX_SOLVE);
    // The validity is compared at every frame, before frames without a key are skipped; a frame
    // solved in one scene alone therefore cannot go unnoticed.
    EXPECT_EQ(va, vb) << f;
    if (va != SAMPLE_KEY) continue;
    ++solved;
    // One maximum gathers the path channels, the fields of view and the tracker positions, so the
    // single limit of 1e-9 covers them all.
    for (int c = 0; c < 6; ++c) worst = std::max(worst, std::fabs(x.Channel(c) - y.Channel(c)));
    double fa = 0.0, fb = 0.0;
    a.GetObjFov(0, f, fa);
    b.GetObjFov(0, f, fb);
    worst = std::max(worst, std::fabs(fa - fb));
  }
  int32_t points = 0;
  for (int32_t t = 0; t < a.TrkCount(); ++t) {
    EXPECT_EQ(a.GetTrkIsSolved(t), b.GetTrkIsSolved(t)) << t;
    if (!a.GetTrkIsSolved(t)) continue;
    ++points;
    Vector x, y;
    a.GetTrkSolved(x, t), b.GetTrkSolved(y, t);
    worst = std::max(worst, (x - y).Length());
  }
  std::printf("%d frames and %d trackers solved; largest difference %.3g\n", solved, points, worst);
  // Only frames 20..80 are solved (keys); the frames outside hold the ends.
  EXPECT_EQ(solved, 61);
  HexKey k;
  // Frames 19 and 81 lie just outside the range. They still have a usable position, but as
  // SAMPLE_VALID and not as a key, which shows that the range phase limited the solve.
  EXPECT_EQ(b.GetObjPathKey(0, 19, k, HEX_SOLVE), SAMPLE_VALID);
  EXPECT_EQ(b.GetObjPathKey(0, 81, k, HEX_SOLVE), SAMPLE_VALID);
  // Guards against an empty comparison: if hardly a tracker had been solved, the largest
  // difference would be small for no good reason.
  EXPECT_GT(points, 20);
  EXPECT_LE(worst, 1e-9);
  UninstallPhaseForms();
}

}  // namespace
