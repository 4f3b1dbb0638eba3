// The scene-scaling phases on a generated solved shot written at an unknown
// scale: each kind, given the true measurement, must bring back the truth
// (camera path, camera trackers, the object trackers' world positions) to
// 1e-12; measurements of zero or not finite fail with one log line and
// move nothing; the store buttons' counts, labels and undo names; the
// generated distance constraint by its rule.
#include "phases/phscale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "phases/phaseops.h"
#include "phases/placekit.h"
#include "prefs/settingdef.h"
#include "scene/delete.h"

namespace {

using namespace placekit;

// With factors other than 1, an unscaled scene stands far from the truth. The two values differ,
// so a case that scales the object where it should scale the whole camera, or the reverse, cannot
// reach the truth by chance.
constexpr double kWorld = 2.7;   // the unknown factor of the whole scene
constexpr double kObject = 0.6;  // the unknown factor of the object about its camera

// One measurement and the error it has to remove. world and object are the factors the shot is
// written with; set fills the new row with the true distance or height, so the phase has to find
// the inverse factor by itself. A case leaves at 1.0 the factor its measurement is not meant to
// correct.
struct ScaleCase {
  const char* what;
  int32_t kind;
  double world, object;
  std::function<void(Shot&, int32_t)> set;
};

// Each case builds its own shot, so no scaling carries over to the next. The phase is solved once
// and then judged through its queries by WorstFromTruth, which is called before and after the
// solve.
TEST(SceneScalingPhases, EachKindRestoresTheTrueScaleFromItsMeasurement) {
  const ScaleCase cases[] = {
      {"camera travel", 37, kWorld, 1.0,
       [](Shot& s, int32_t r) {
         s.Set(r, [&](PhaseNode& p) {
           p.SetMainObj(s.cam);
           p.SetParamInt(0, 2);
           p.SetParamInt(1, 17);
           // The wanted length is the true straight line between the same two frames named in
           // parameters 0 and 1. In the scene that line is 2.7 times as long, so the phase must
           // scale by 1/2.7.
           p.SetParamDouble(2, Dist(CamPos(2), CamPos(17)));
         });
       }},
      {"object travel, whole camera", 37, kWorld, 1.0,
       [](Shot& s, int32_t r) {
         // Transforming the zero vector by the object's true matrix gives its origin in the world
         // at that frame. Frames 3 and 20 must match parameters 0 and 1 below, or the distance
         // would belong to another stretch of path.
         const Vector a = Vector() * s.truthObj[3], b = Vector() * s.truthObj[20];
         s.Set(r, [&](PhaseNode& p) {
           p.SetMainObj(s.obj);
           p.SetParamInt(0, 3);
           p.SetParamInt(1, 20);
           p.SetParamDouble(2, Dist(a, b));
           // Parameter 3 set to 1 turns the correction from the moving object to the whole camera,
           // which is why this case carries kWorld in world and 1.0 in object.
           p.SetParamInt(3, 1);
         });
       }},
      {"camera height", 38, kWorld, 1.0,
       [](Shot& s, int32_t r) {
         s.Set(r, [&](PhaseNode& p) {
           p.SetMainObj(s.cam);
           p.SetParamInt(0, 5);
           // Height is the z coordinate, taken at the frame given in parameter 0.
           p.SetParamDouble(1, CamPos(5).z);
         });
       }},
      {"distance to a camera tracker", 39, kWorld, 1.0,
       [](Shot& s, int32_t r) {
         s.Store(r, {s.camTrk[1]});
         s.Set(r, [&](PhaseNode& p) {
           p.SetParamInt(0, 7);
           // The camera moves, so the distance holds for one frame alone: parameter 0 and the
           // argument of CamPos have to name the same one.
           p.SetParamDouble(1, Dist(CamPos(7), CamTrk(1)));
         });
       }},
      {"distance to an object tracker scales the object", 39, 1.0, kObject,
       [](Shot& s, int32_t r) {
         s.Store(r, {s.objTrk[2]});
         s.Set(r, [&](PhaseNode& p) {
           p.SetParamInt(0, 11);
           // An object tracker moves with its object, so its world position is taken at frame 11
           // too. Parameter 3 is left alone here, and the object is expected to scale about its
           // camera; compare the next case, which sets it.
           p.SetParamDouble(1, Dist(CamPos(11), s.ObjTrkWorld(2, 11)));
         });
       }},
      {"distance to an object tracker, whole camera", 39, kWorld, 1.0,
       [](Shot& s, int32_t r) {
         s.Store(r, {s.objTrk[0]});
         s.Set(r, [&](PhaseNode& p) {
           p.SetParamInt(0, 4);
           p.SetParamDouble(1, Dist(CamPos(4), s.ObjTrkWorld(0, 4)));
           p.SetParamInt(3, 1);
         });
       }},
      {"two camera trackers", 44, kWorld, 1.0,
       [](Shot& s, int32_t r) {
         // The pair is stored as 3 then 0 but measured as 0 to 3. A distance has no direction, so
         // the order of storing must not matter.
         s.Store(r, {s.camTrk[3], s.camTrk[0]});
         s.Set(r, [&](PhaseNode& p) { p.SetParamDouble(0, Dist(CamTrk(0), CamTrk(3))); });
       }},
      {"two object trackers scale the object", 44, 1.0, kObject,
       [](Shot& s, int32_t r) {
         s.Store(r, {s.objTrk[0], s.objTrk[3]});
         // Both points are in the object's own coordinates and no frame is given: the distance
         // between two points of a rigid object is the same wherever the object stands.
         s.Set(r, [&](PhaseNode& p) { p.SetParamDouble(0, Dist(ObjTrk(0), ObjTrk(3))); });
       }},
      {"two object trackers, whole camera", 44, kWorld, 1.0,
       [](Shot& s, int32_t r) {
         s.Store(r, {s.objTrk[1], s.objTrk[2]});
         s.Set(r, [&](PhaseNode& p) {
           p.SetParamDouble(0, Dist(ObjTrk(1), ObjTrk(2)));
           // For this kind the whole-camera switch is parameter 2, not 3 as in kinds 37 and 39.
           // Parameter 3 of kind 44 turns on the distance constraint tested further down.
           p.SetParamInt(2, 1);
         });
       }},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    Shot s(c.world, c.object, true);
    const int32_t r = s.AddRow(c.kind);
    c.set(s, r);
    std::unique_ptr<PhaseNode> before = MakePhase(s.doc, r);
    // This guards against an empty test: if the shot already matched the truth before solving, the
    // tight limit below would prove nothing.
    EXPECT_GT(WorstFromTruth(s, *before), 0.05);
    // The log is tested for emptiness first because back() on an empty vector is undefined. Being
    // an ASSERT, a failed solve also ends the test, so the later cases do not run.
    ASSERT_TRUE(s.Solve(r)) << (s.doc.solver_log.empty() ? "" : s.doc.solver_log.back());
    std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, r);
    EXPECT_LT(WorstFromTruth(s, *ph), 1e-12);
  }
}

// Every case breaks one thing in an otherwise usable row and expects the solve to return false
// with its own message. The lambdas that use inf and nan capture them by reference, which works
// because both locals outlive the loop that calls them.
TEST(SceneScalingPhases, NothingToMeasureFailsWithOneLineAndMovesNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Fail {
    const char* what;
    int32_t kind;
    std::function<void(Shot&, int32_t)> set;
    const char* line;
  };
  const Fail cases[] = {
      {"no travel between equal frames", 37,
       [](Shot& s, int32_t r) { s.Set(r, [&](PhaseNode& p) { p.SetParamInt(1, p.GetParamInt(0)); }); },
       "The camera/object does not travel between the two frames"},
      {"travel of no object", 37, [](Shot& s, int32_t r) { s.Set(r, [&](PhaseNode& p) { p.SetMainObj(-1); }); },
       "No camera/object to scale"},
      {"travel wanted not finite", 37,
       [&](Shot& s, int32_t r) { s.Set(r, [&](PhaseNode& p) { p.SetParamDouble(2, inf); }); },
       "The scale factor is not a finite number"},
      {"travel to a frame without a position", 37,
       [](Shot& s, int32_t r) {
         // The key at frame 6 gets an infinite x and the travel is then made to end there. The
         // message shows that such a key counts as having no position, so the failure comes before
         // a distance is worked out.
         s.ts.Fill([&] {
           HexKey k = Key(CamPos(6), CamAng(6));
           k.x = std::numeric_limits<double>::infinity();
           SetObjPathKey(s.doc, s.cam, 6, k, 0);
         });
         s.Set(r, [&](PhaseNode& p) { p.SetParamInt(1, 6); });
       },
       "No solved or seed position of the camera/object at frame 6"},
      {"camera on the ground", 38,
       [](Shot& s, int32_t r) {
         // A camera at z = 0 has no height to scale: the factor would be the wanted height divided
         // by zero. Parameter 0 then points the phase at this frame.
         s.ts.Fill([&] { SetObjPathKey(s.doc, s.cam, 4, Key(Vector(1, 2, 0), CamAng(4)), 0); });
         s.Set(r, [&](PhaseNode& p) { p.SetParamInt(0, 4); });
       },
       "Camera is on the ground plane, shift instead"},
      {"height of the opposite sign", 38,
       [](Shot& s, int32_t r) { s.Set(r, [&](PhaseNode& p) { p.SetParamDouble(1, -3); }); },
       "Camera and height have opposing signs!"},
      {"height not a number", 38, [&](Shot& s, int32_t r) { s.Set(r, [&](PhaseNode& p) { p.SetParamDouble(1, nan); }); },
       "The scale factor is not a finite number"},
      {"tracker at the camera", 39,
       [](Shot& s, int32_t r) {
         // The scene is written 2.7 times too large, so a true position must be multiplied by
         // kWorld before it goes in. The tracker then coincides with the camera at frame 9, the
         // frame set in parameter 0, and the measured distance has no length to scale.
         s.ts.Fill([&] { s.ts.axs().SetTrkSolved(s.camTrk[2], CamPos(9) * kWorld, 1); });
         s.Store(r, {s.camTrk[2]});
         s.Set(r, [&](PhaseNode& p) { p.SetParamInt(0, 9); });
       },
       "Tracker is AT the camera"},
      {"two trackers stored for one", 39, [](Shot& s, int32_t r) { s.Store(r, {s.camTrk[0], s.camTrk[1]}); },
       "Not exactly one tracker to measure to"},
      {"trackers at one place", 44,
       [](Shot& s, int32_t r) {
         // Tracker 4 is put on the scene position of tracker 3, again in enlarged units, which
         // leaves two different trackers with no distance between them.
         s.ts.Fill([&] { s.ts.axs().SetTrkSolved(s.camTrk[4], CamTrk(3) * kWorld, 1); });
         s.Store(r, {s.camTrk[3], s.camTrk[4]});
       },
       "Trackers are at the same location"},
      {"a tracker not finite", 44,
       [](Shot& s, int32_t r) {
         s.ts.Fill([&] { s.ts.axs().SetTrkSolved(s.camTrk[4], Vector(std::nan(""), 0, 0), 1); });
         s.Store(r, {s.camTrk[3], s.camTrk[4]});
       },
       "The trackers' positions are not finite numbers"},
      {"trackers on two objects", 44, [](Shot& s, int32_t r) { s.Store(r, {s.camTrk[0], s.objTrk[0]}); },
       "Trackers are on different objects"},
      {"a far tracker", 44,
       [](Shot& s, int32_t r) {
         s.ts.Fill([&] { s.doc.SetInt(1, A_TRACKER, s.camTrk[1], TRACKER_GOTFAR); });
         s.Store(r, {s.camTrk[0], s.camTrk[1]});
       },
       "One or both trackers are Far"},
      {"an unsolved tracker", 44,
       [](Shot& s, int32_t r) {
         s.ts.Fill([&] { s.doc.SetInt(0, A_TRACKER, s.camTrk[1], TRACKER_ISSOLVED); });
         s.Store(r, {s.camTrk[0], s.camTrk[1]});
       },
       "The trackers are not solved"},
      {"a deleted stored tracker", 44,
       [](Shot& s, int32_t r) {
         // The order matters: the pair is stored while both trackers exist and one is deleted
         // afterwards. The count is therefore right when stored and wrong when solved, and the
         // solve has to notice it.
         s.Store(r, {s.camTrk[0], s.camTrk[1]});
         kindkit::Edit(s.doc, [&] {
           DeleteTrackers(s.doc, &s.camTrk[1], 1);
           return 0;
         });
       },
       "Not exactly two trackers to measure between"},
  };
  for (const Fail& c : cases) {
    SCOPED_TRACE(c.what);
    Shot s(kWorld, 1.0);
    const int32_t r = s.AddRow(c.kind);
    // Kinds 37 and 38 need a camera or object to work on, so they get the camera before the case
    // applies its own change. That order lets the case with main object -1 overwrite it. Kinds 39
    // and 44 are given none here.
    s.Set(r, [&](PhaseNode& p) {
      if (c.kind == 37 || c.kind == 38) p.SetMainObj(s.cam);
    });
    c.set(s, r);
    LeafPhase leaf(s.doc);
    // The scene's answers are recorded after the case has damaged it, so the damage belongs to the
    // baseline and a later difference can come only from the failed solve.
    const qdump::Dump was = qdump::Queries(leaf, s.doc, kFrames);
    const size_t lines = s.doc.solver_log.size();
    EXPECT_FALSE(s.Solve(r));
    // The log has to have grown before its last line is read; otherwise back() could be undefined
    // or show a line from before the solve.
    ASSERT_GE(s.doc.solver_log.size(), lines + 1);
    EXPECT_EQ(s.doc.solver_log.back(), c.line);
    std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, r);
    const qdump::Dump now = qdump::Queries(*ph, s.doc, kFrames);
    // The failed phase must answer the dumped queries just as the bare scene did, so a failure
    // passes its input on without a partial scale.
    EXPECT_TRUE(qdump::DifferingNames(now, was, nullptr).empty());
  }
}

std::string UndoName(SceneDoc& doc) {
  Str s;
  if (!doc.GetUndoText(s, 0)) return "";
  return s.Text();
}

// A headless user interface that names the picked order and keeps warnings.
struct PickHooks : PhaseUiHooks {
  // The order PickedTrackers reports. Left empty, it stands for an interface that knows no picking
  // order, and the label falls back to ascending order.
  std::vector<int32_t> picked;
  std::vector<std::string> warnings;
  std::vector<int32_t> PickedTrackers(SceneDoc&) override { return picked; }
  void Warn(SceneDoc&, const char* text) override { warnings.emplace_back(text); }
  void FlashViews(SceneDoc&, const std::vector<int32_t>& trackers) override { flashed = trackers; }
  // Holds the list of the latest FlashViews call alone, since each call overwrites it, whereas
  // warnings keeps adding up.
  std::vector<int32_t> flashed;
};

// The steps build on one another: the stored pair, the warning count and the undo names carry over
// from one block to the next, so moving a block changes what the later ones see.
TEST(SceneScalingPhases, StoreButtonsCountLabelAndNameTheirSteps) {
  Shot s(1.0, 1.0);
  SceneDoc& doc = s.doc;
  PickHooks hooks;
  PhaseUiHooks* was = SetPhaseUiHooks(&hooks);
  // Makes the scene's selection exactly the given trackers by clearing it first, and hands the
  // same list, in the order written, to the hooks as the picking order.
  auto select = [&](std::initializer_list<int32_t> trks) {
    kindkit::Edit(doc, [&] {
      s.ts.axs().ClearTrkSelection();
      for (int32_t t : trks) s.ts.axs().SetTrkSelected(t, true);
      return 0;
    });
    hooks.picked.assign(trks);
  };
  auto label = [&](int32_t r, int32_t p) {
    std::string out;
    MakePhase(doc, r)->GetParamString(p, out);
    return out;
  };
  const int32_t two = s.AddRow(44), one = s.AddRow(39);
  EXPECT_EQ(label(two, 1), "(no tracker set)");
  // Picked B then A: the label follows the picking, the set RUID order.
  select({s.camTrk[3], s.camTrk[1]});
  MakePhase(doc, two)->OnButton(0);
  EXPECT_EQ(label(two, 1), "Cam3/Cam1");
  EXPECT_EQ(UndoName(doc), "Store the selected trackers");
  int32_t first = -1, second = -1;
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, two);
  // The pair was picked as 3 then 1, yet position 0 of the stored set holds tracker 1. The stored
  // set has its own order, and the picking order survives in the label alone.
  ph->TkNthSelected(first, 0);
  ph->TkNthSelected(second, 1);
  EXPECT_EQ(first, s.camTrk[1]);
  EXPECT_EQ(second, s.camTrk[3]);
  // Headless: no picked order, the cache's ascending order.
  hooks.picked.clear();
  MakePhase(doc, two)->OnButton(0);
  EXPECT_EQ(label(two, 1), "Cam1/Cam3");
  // The wrong count warns and changes nothing.
  select({s.camTrk[0]});
  // The snapshot is taken after select, because selecting changes the scene by itself. What the
  // comparison then covers is the button press.
  const std::string selected = s.ts.Bytes();
  MakePhase(doc, two)->OnButton(0);
  ASSERT_EQ(hooks.warnings.size(), 1u);
  EXPECT_EQ(hooks.warnings[0],
            "There must be exactly two different trackers selected on the active object, nothing stored.");
  EXPECT_EQ(s.ts.Bytes(), selected);
  // The same single selection that kind 44 refused is right for kind 39. Its label is parameter 2,
  // while that of kind 44 is parameter 1.
  MakePhase(doc, one)->OnButton(0);
  EXPECT_EQ(label(one, 2), "Cam0");
  EXPECT_EQ(UndoName(doc), "Store the selected tracker");
  select({s.camTrk[0], s.camTrk[2]});
  MakePhase(doc, one)->OnButton(0);
  ASSERT_EQ(hooks.warnings.size(), 2u);
  EXPECT_EQ(hooks.warnings[1], "There must be exactly one tracker selected on the active object, nothing stored.");
  EXPECT_EQ(label(one, 2), "Cam0");
  // Reselect puts the stored pair back as the scene's selection.
  select({});
  // The selection was emptied just before, so the two selected trackers can only come from the set
  // stored in the row.
  MakePhase(doc, two)->OnButton(2);
  EXPECT_EQ(UndoName(doc), "Reselect the stored trackers");
  EXPECT_TRUE(s.ts.axs().IsTrkSelected(s.camTrk[1]));
  EXPECT_TRUE(s.ts.axs().IsTrkSelected(s.camTrk[3]));
  EXPECT_EQ(hooks.flashed, (std::vector<int32_t>{s.camTrk[1], s.camTrk[3]}));
  SetPhaseUiHooks(was);
}

// The phase adds its distance by using a free link. In the third row a is linked to third and b is
// free, so b is linked to a and carries 7.0 while a keeps 1.25. When both links are taken, nothing
// changes.
TEST(SceneScalingPhases, TheDistanceConstraintFollowsItsRule) {
  Shot s(1.0, 1.0);
  const int32_t a = s.camTrk[0], b = s.camTrk[1], third = s.camTrk[4];
  struct Row {
    const char* what;
    int32_t la, lb;        // the scene's links of a and b
    int32_t wantA, wantB;  // links through the phase
    bool distA, distB;     // which carries the phase's distance
  };
  const Row rows[] = {
      {"neither linked", -1, -1, b, -1, true, false},
      {"a linked to b", b, -1, b, -1, true, false},
      {"a linked to a third", third, -1, third, a, false, true},
      {"both linked elsewhere", third, third, third, third, false, false},
  };
  const int32_t r = s.AddRow(44);
  s.Store(r, {a, b});
  for (const Row& w : rows) {
    SCOPED_TRACE(w.what);
    kindkit::Edit(s.doc, [&] {
      s.doc.SetInt(w.la, A_TRACKER, a, TRACKER_LINK);
      s.doc.SetInt(w.lb, A_TRACKER, b, TRACKER_LINK);
      // 1.25, 2.5 and the phase's 7.0 all differ, so each answer shows which tracker's distance,
      // or the phase's, was used.
      s.doc.SetDouble(1.25, A_TRACKER, a, TRACKER_DIST);
      s.doc.SetDouble(2.5, A_TRACKER, b, TRACKER_DIST);
      return 0;
    });
    // With parameter 3 at 0 the links and distances have to read as in the scene, which is checked
    // on the same setup before the constraint is switched on.
    for (int32_t on : {0, 1}) {
      s.Set(r, [&](PhaseNode& p) {
        p.SetParamInt(3, on);
        p.SetParamDouble(0, 7.0);
      });
      std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, r);
      int32_t l = -2;
      EXPECT_EQ(ph->GetTrkLink(l, a), on ? w.wantA : w.la);
      EXPECT_EQ(ph->GetTrkLink(l, b), on ? w.wantB : w.lb);
      // The && binds tighter than the ?:, so 7.0 is expected only when the constraint is on and
      // this tracker is the one to carry it.
      EXPECT_EQ(ph->GetTrkDist(a), on && w.distA ? 7.0 : 1.25);
      EXPECT_EQ(ph->GetTrkDist(b), on && w.distB ? 7.0 : 2.5);
      EXPECT_EQ(ph->GetTrkLink(l, third), LeafPhase(s.doc).GetTrkLink(l, third));
    }
  }
}

TEST(SceneScalingPhases, NewRowsTakeTheirStartingValuesAndOldRowsGainTheConstraint) {
  Shot s(1.0, 1.0);
  SceneDoc& doc = s.doc;
  kindkit::Edit(doc, [&] {
    // Set before the rows are added: kinds 38 and 39 copy the current frame into parameter 0 when
    // created, which the checks for 9 below rely on.
    doc.currentFrame = 9;
    return 0;
  });
  const int32_t travel = s.AddRow(37), height = s.AddRow(38), dis = s.AddRow(39), two = s.AddRow(44);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, travel);
  int32_t m = -2;
  EXPECT_EQ(p->GetMainObj(m), doc.activeObject);
  EXPECT_EQ(p->GetParamInt(0), 0);
  EXPECT_EQ(p->GetParamInt(1), kFrames - 1);
  EXPECT_EQ(p->GetParamDouble(2), 10.0);
  p = MakePhase(doc, height);
  EXPECT_EQ(p->GetParamInt(0), 9);
  EXPECT_EQ(p->GetParamDouble(1), 10.0);
  p = MakePhase(doc, dis);
  EXPECT_EQ(p->GetMainObj(m), -1);
  EXPECT_EQ(p->GetParamInt(0), 9);
  std::string text;
  p->GetParamString(2, text);
  EXPECT_EQ(text, "(no tracker set)");
  p = MakePhase(doc, two);
  EXPECT_EQ(p->UpgradeParams(), 0);
  kindkit::Edit(doc, [&] {
    // The value is set to 1 before the parameter is deleted. Reading 0 after the upgrade then
    // shows that a fresh default was written and the old value did not come back.
    p->SetParamInt(3, 1);
    p->DeleteParam(3);
    EXPECT_EQ(p->NParam(), 3);
    EXPECT_EQ(p->UpgradeParams(), 1);
    EXPECT_EQ(p->GetParamInt(3), 0);
    return 0;
  });
}

}  // namespace

namespace {

// Kind, names and the table's layout: per row "B" a button, "M" the main
// object, "S<p>" the set's label in p, else the parameter number.
struct KindRow {
  int32_t kind;
  const char *name, *describe, *tableCategory, *layout;
};
const KindRow kKinds[] = {
    {27, "Moving-Obj Path", "Moving-object scaling based on stationary or linear motion",
     "Object Motion Analysis Phase", "0 B 1 2 B B B B"},
    {28, "Moving-Obj Position",
     "Scale a moving object so some of its trackers match a world-coordinate tracker or position in one or all axes",
     "Moving-Object Position Matching Phase", "B 0 1 B S7 B B B B 2 4 5 6"},
    {37, "Travel of Cam/Obj",
     "Scale the scene based on the straight-line travel distance of the cam/obj between two frames",
     "Camera Travel Phase", "M B 0 1 B 2 3"},
    {38, "Camera Height", "Scale the scene to achieve a certain camera height", "Camera Height Phase", "M 0 B 1"},
    {39, "Distance to Tracker", "Scale the scene to achieve a certain camera to tracker distance",
     "Distance to Tracker Phase", "0 B 1 S2 B B B 3"},
    {40, "Slide Into Position",
     "Slide the scene so tracker(s) are at a specific location. If no stored trackers, slide by the given XYZ.",
     "Slide Into Position Phase", "S3 B B B 0 1 2"},
    {41, "Set Heading", "Set 'heading' of two trackers --- their relative orientation on the ground plane.",
     "Set Heading of Trackers Phase", "S2 B B B 1 0"},
    {42, "Set Horizon", "Set horizon from two trackers --- their relative orientation on the ground plane.",
     "Set Horizon Phase", "S4 0 B B B B 3 1 2"},
    {44, "Tracker/Tracker Distance", "Scale the scene to achieve a certain tracker to tracker distance",
     "Tracker/Tracker Distance Phase", "0 S1 B B B 2 3"},
};

// Turns a table into the notation of kKinds. A setting is named by its distance from PHASE_PARAM0:
// an entry at PHASE_PARAM0 + 2 becomes "2", or "S2" if it is a DC_SHOW entry. Buttons are tested
// first because they stand for no parameter.
std::string Layout(const SettingDef* t, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    if (i) s += " ";
    if (t[i].code == DC_BUTTON)
      s += "B";
    else if (t[i].index[1] == PHASE_MAINOBJ)
      s += "M";
    else
      s += (t[i].code == DC_SHOW ? "S" : "") + std::to_string(t[i].index[1] - PHASE_PARAM0);
  }
  return s;
}

TEST(ScaleAndPlaceKinds, NamesCategoriesAndTablesMatchTheKindTable) {
  const std::vector<PhaseKindEntry> list = BuildPhaseKindList();
  for (const KindRow& k : kKinds) {
    SCOPED_TRACE(k.kind);
    // The object is made with no scene and row -1, so names, descriptions and tables have to be
    // available without reading a scene.
    std::unique_ptr<PhaseNode> p = NewPhaseObject(k.kind, nullptr, -1);
    ASSERT_NE(p, nullptr);
    std::string s;
    EXPECT_EQ(p->Kind(), k.kind);
    p->KindName(s);
    EXPECT_EQ(s, k.name);
    p->Category(s);
    EXPECT_EQ(s, "Coordinates");
    p->Describe(s);
    EXPECT_EQ(s, k.describe);
    bool listed = false;
    for (const PhaseKindEntry& e : list) listed = listed || (e.kind == k.kind && e.name == k.name);
    EXPECT_TRUE(listed);
    const SettingDef* t = nullptr;
    const int32_t n = p->GetParmTable(&t, 0);
    EXPECT_EQ(Layout(t, n), k.layout);
    for (int32_t i = 0; i < n; ++i) {
      if (t[i].code == DC_SHOW) {
        // A shown label brings no texts of its own, but its pointers must still be valid strings,
        // as EXPECT_STREQ treats a null pointer as different from an empty string.
        for (const char* text : {t[i].key, t[i].label, t[i].choices, t[i].dflt, t[i].tooltip, t[i].category})
          EXPECT_STREQ(text, "") << i;
        continue;
      }
      EXPECT_STREQ(t[i].category, k.tableCategory) << i;
      if (t[i].code == DC_BUTTON) EXPECT_EQ(t[i].attr, -1) << i;
      else EXPECT_EQ(t[i].attr, A_PHASE) << i;
    }
  }
}

}  // namespace
