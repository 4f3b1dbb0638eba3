// The moving-object scale phases on a generated object solved at a wrong
// scale about its camera: standing still or sliding on a straight line at
// constant speed, the path analysis must find the true scale within 1e-6
// without noise and within 0.5 % with 0.5 px of sideways jitter; the
// position match likewise against a camera tracker and a fixed position on
// all axes or one. Each found scale is checked against a brute-force scan
// of the same cost, and the failures by their texts.
#include "phases/phmovobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "phases/phaseops.h"
#include "phases/placekit.h"
#include "prefs/settingdef.h"

namespace {

using namespace placekit;

constexpr double kPixel = 1.0 / 960.0;  // one pixel of a 1920-wide image, in half widths

// The minimum of cost over [0.1, 10]: a scan at 1e-3, then one at 1e-7 about the best.
template <typename Cost>
double Scan(Cost cost) {
  double best = 0.1, bestCost = cost(0.1);
  for (double s = 0.1; s <= 10.0; s += 1e-3)
    if (cost(s) < bestCost) bestCost = cost(s), best = s;
  // The start of the fine pass is fixed before the loop moves best. It lies two coarse steps below
  // the coarse minimum, and 40001 points 1e-7 apart cover 4e-3, so both coarse neighbours are
  // inside: a coarse best of 1.818 is refined over 1.816 to 1.820.
  const double lo = best - 2e-3;
  for (int32_t i = 0; i <= 40000; ++i) {
    const double s = lo + 1e-7 * i;
    if (cost(s) < bestCost) bestCost = cost(s), best = s;
  }
  return best;
}

// The scale the phase applied: the object tracker's new position over its old.
double Applied(Shot& s, int32_t row) {
  // The phase's answer is divided by that of a LeafPhase, which reads the document without the
  // row. The ratio of lengths is the scale only while the tracker's solved position is scaled
  // about its own origin and does not lie on it, where the division would be by zero. Only the
  // first object tracker is measured.
  std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, row);
  LeafPhase leaf(s.doc);
  Vector a, b;
  ph->GetTrkSolved(a, s.objTrk[0]);
  leaf.GetTrkSolved(b, s.objTrk[0]);
  return a.Length() / b.Length();
}

struct Case {
  const char* what;
  double wrong;  // the object's scale about its camera, as solved
  bool linear;
  double noisePx;
  double tol;  // on the recovered true scale, relative
};
// The phase has to undo the wrong scale, so it should apply 1 / wrong: 0.55 asks for about 1.818,
// 2.4 for about 0.417 and 1.8 for about 0.556. Half a pixel of noise is 0.5 / 960, about 5.2e-4
// half widths.
const Case kCases[] = {
    {"standing still", 0.55, false, 0.0, 1e-6},
    {"standing still, far", 2.4, false, 0.0, 1e-6},
    {"sliding", 1.8, true, 0.0, 1e-6},
    {"standing still, 0.5 px", 0.55, false, 0.5, 0.005},
    {"sliding, 0.5 px", 1.8, true, 0.5, 0.005},
};

TEST(MovingObjectScale, PathAnalysisFindsTheTrueScale) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Shot s(1.0, c.wrong, c.linear, c.noisePx * kPixel, 7);
    // Kind 27 is the path analysis, which is why the cast to ObjMotAnlPhase below is valid; kind
    // 28 is the position match, MObjMatchPhase.
    const int32_t r = s.AddRow(27);
    s.Store(r, {s.objTrk[0], s.objTrk[1], s.objTrk[2], s.objTrk[3]});
    s.Set(r, [&](PhaseNode& p) {
      p.SetParamInt(0, c.linear ? 1 : 0);
      // Parameters 1 and 2 are the first and last frame, both counted: 2 to 21 gives 21 - 2 + 1 =
      // 20 frames, the nf expected below.
      p.SetParamInt(1, 2);
      p.SetParamInt(2, 21);
    });
    ObjMotAnlVarMet vm;
    // BuildOptimizer fills vm without solving, so the scan can walk the very cost the solver
    // minimises. The temporary phase dies at the end of this statement, while vm is used after it,
    // so vm must not depend on the phase staying alive.
    static_cast<ObjMotAnlPhase*>(MakePhase(s.doc, r).get())->BuildOptimizer(vm);
    EXPECT_EQ(vm.data.nf, 20);
    EXPECT_EQ(vm.data.points.size(), 4u);
    const double scan = Scan([&](double x) { return vm.CostAt(x); });
    // An ASSERT returns from the whole test, so a failed solve here also skips the remaining
    // cases. The log is read only on failure.
    ASSERT_TRUE(s.Solve(r)) << s.doc.solver_log.back();
    const double got = Applied(s, r);
    // The applied scale times the wrong one must be 1, for example 1.818 * 0.55, which makes the
    // tolerance relative to the true scale.
    EXPECT_NEAR(got * c.wrong, 1.0, c.tol);
    // With jitter the minimum of the cost need not lie exactly at the true scale, so the solver is
    // also held to the scanned minimum, within a thousandth of it: about 1.8e-3 at 1.818.
    EXPECT_NEAR(got, scan, std::max(2e-7, 1e-3 * scan));
    if (c.noisePx == 0.0) {
      std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, r);
      Vector w;
      // The length ratio says nothing about the centre of the scaling. A different tracker,
      // compared in world space at a frame inside the range, shows that the object grew about its
      // camera and landed where it was generated.
      ph->GetTrkSolvedWorld(s.objTrk[1], 9, w);
      EXPECT_LT(Dist(w, s.ObjTrkWorld(1, 9)), 1e-5);
    }
  }
}

TEST(MovingObjectScale, PositionMatchFindsTheTrueScale) {
  struct Target {
    const char* what;
    bool tracker;
    int32_t axes;
  };
  // The axes value is a mask with x as 1, so 7 compares all three coordinates. One axis can be
  // enough: scaling about the camera slides the point along its ray, and x changes along it unless
  // the ray is perpendicular to x.
  const Target targets[] = {{"a camera tracker", true, 7}, {"a fixed position", false, 7}, {"x alone", false, 1}};
  for (const Case& c : kCases) {
    if (c.linear) continue;  // the target is where the object stands
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(c.what) + ", " + t.what);
      Shot s(1.0, c.wrong, false, c.noisePx * kPixel, 11);
      // Because the object stands still, its tracker's world position at frame 0 is also its
      // position at frames 1 to 22. The same tracker is the one stored in the row, so the right
      // scale brings it exactly onto the target.
      const Vector where = s.ObjTrkWorld(2, 0);
      s.ts.Fill([&] { s.ts.axs().SetTrkSolved(s.camTrk[4], where, 1); });
      const int32_t r = s.AddRow(28);
      s.Store(r, {s.objTrk[2]});
      s.Set(r, [&](PhaseNode& p) {
        p.SetParamInt(0, 1);
        p.SetParamInt(1, 22);
        p.SetParamInt(2, t.axes);
        if (t.tracker) p.SetParamTracker(3, s.camTrk[4]);
        p.SetParamDouble(4, where.x);
        // With a target tracker the typed y and z are deliberately wrong. If the phase used them
        // instead of the tracker's position, the check of vm.target below would miss by a wide
        // margin.
        p.SetParamDouble(5, t.tracker ? 99.0 : where.y);
        p.SetParamDouble(6, t.tracker ? -99.0 : where.z);
      });
      MObjMatchVarMet vm;
      static_cast<MObjMatchPhase*>(MakePhase(s.doc, r).get())->BuildOptimizer(vm);
      EXPECT_EQ(vm.data.nf, 22);
      EXPECT_LT(Dist(vm.target, where), 1e-15);
      const double scan = Scan([&](double x) { return vm.CostAt(x); });
      ASSERT_TRUE(s.Solve(r)) << s.doc.solver_log.back();
      const double got = Applied(s, r);
      EXPECT_NEAR(got * c.wrong, 1.0, c.tol);
      EXPECT_NEAR(got, scan, std::max(2e-7, 1e-3 * scan));
    }
  }
}

TEST(MovingObjectScale, RightScaleStaysAndANonFiniteCostCountsAsWorse) {
  Shot s(1.0, 1.0);
  const int32_t r = s.AddRow(27);
  s.Store(r, {s.objTrk[0], s.objTrk[1]});
  s.Set(r, [&](PhaseNode& p) { p.SetParamInt(2, 15); });
  ASSERT_TRUE(s.Solve(r));
  EXPECT_NEAR(Applied(s, r), 1.0, 1e-6);
  ObjMotAnlVarMet vm;
  // The optimizer data is filled by hand here, with two frames of identity poses to match nf. The
  // infinite coordinate spoils the cost, which must then come out as 1e300 and not as NaN: every
  // comparison with NaN is false, so a search like Scan that started on one would never replace
  // it.
  vm.data.points = {Vector(std::numeric_limits<double>::infinity(), 0, 0)};
  vm.data.cameraPoses.assign(2, Transform());
  vm.data.robjpath.assign(2, Transform());
  vm.data.nf = 2;
  EXPECT_EQ(vm.CostAt(1.0), 1e300);
  EXPECT_GT(vm.CostAt(1.0), 1e299);
}

TEST(MovingObjectScale, FailuresNameWhatIsMissing) {
  struct Fail {
    const char* what;
    int32_t kind;
    std::function<void(Shot&, int32_t)> set;
    const char* line;
  };
  const Fail cases[] = {
      {"path: two objects", 27, [](Shot& s, int32_t r) { s.Store(r, {s.objTrk[0], s.camTrk[1]}); },
       "Multiple moving objects on object motion analysis"},
      {"path: nothing stored", 27, [](Shot&, int32_t) {}, "No trackers set for object motion analysis"},
      {"path: unsolved trackers", 27,
       [](Shot& s, int32_t r) {
         // Clearing the solved flag leaves the tracker stored but unusable, and the expected text
         // is the same as for an empty row: unsolved trackers count as none.
         s.ts.Fill([&] { s.doc.SetInt(0, A_TRACKER, s.objTrk[0], TRACKER_ISSOLVED); });
         s.Store(r, {s.objTrk[0]});
       },
       "No trackers set for object motion analysis"},
      {"path: camera trackers", 27, [](Shot& s, int32_t r) { s.Store(r, {s.camTrk[0]}); },
       "Trackers need to be on object, not camera, for object motion analysis"},
      {"path: linear over two frames", 27,
       [](Shot& s, int32_t r) {
         s.Store(r, {s.objTrk[0]});
         s.Set(r, [&](PhaseNode& p) {
           p.SetParamInt(0, 1);
           // Frames 4 and 5 give two positions, and any two points lie on a straight line at
           // constant speed. Every scale would fit equally well, so the linear mode has to refuse.
           p.SetParamInt(1, 4);
           p.SetParamInt(2, 5);
         });
       },
       "Too few valid frames with both object and camera solved for object motion analysis"},
      {"match: target unsolved", 28,
       [](Shot& s, int32_t r) {
         // The flag is set to 2 here, not 0, and the target must still be reported as unsolved:
         // being nonzero is not enough.
         s.ts.Fill([&] { s.doc.SetInt(2, A_TRACKER, s.camTrk[0], TRACKER_ISSOLVED); });
         s.Store(r, {s.objTrk[0]});
         s.Set(r, [&](PhaseNode& p) { p.SetParamTracker(3, s.camTrk[0]); });
       },
       "Target tracker has not been solved"},
      {"match: nothing stored", 28, [](Shot&, int32_t) {}, "No trackers set for object position matching"},
      {"match: no frames", 28,
       [](Shot& s, int32_t r) {
         s.Store(r, {s.objTrk[0]});
         s.Set(r, [&](PhaseNode& p) {
           // The range begins at 10 and ends at 5, so it holds no frame at all.
           p.SetParamInt(0, 10);
           p.SetParamInt(1, 5);
         });
       },
       "No valid frames with both object and camera solved for object position matching"},
  };
  for (const Fail& c : cases) {
    SCOPED_TRACE(c.what);
    Shot s(1.0, 0.5);
    const int32_t r = s.AddRow(c.kind);
    c.set(s, r);
    LeafPhase leaf(s.doc);
    // The snapshot is taken after the case has made its edits, so the comparison at the end sees
    // only what the failed solve changed. The row must then answer every dumped query just as the
    // leaf does.
    const qdump::Dump was = qdump::Queries(leaf, s.doc, kFrames);
    EXPECT_FALSE(s.Solve(r));
    ASSERT_FALSE(s.doc.solver_log.empty());
    EXPECT_EQ(s.doc.solver_log.back(), c.line);
    std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, r);
    EXPECT_TRUE(qdump::DifferingNames(qdump::Queries(*ph, s.doc, kFrames), was, nullptr).empty());
  }
}

TEST(MovingObjectScale, TargetRowsFollowTheAxisModeAndTheStatusNamesTheTarget) {
  struct Mode {
    int32_t mode;
    const char* axes;
    int32_t yParam, zParam;
    const char* zRange;
  } modes[] = {
      {0, "1=X|2=Y|4=Z|7=XYZ|3=XY|5=XZ|6=YZ", 5, 6, "-1.0e10 1.0e10 0.1 1.0"},
      {1, "1=X|4=Y|2=Z|7=XYZ|5=XY|3=XZ|6=YZ", 6, 5, "-1.0e10 1.0e10 0.1 -1.0"},
      {2, "1=X|4=Y|2=Z|7=XYZ|5=XY|3=XZ|6=YZ", 6, 5, "-1.0e10 1.0e10 0.1 1.0"},
      {0, "1=X|2=Y|4=Z|7=XYZ|3=XY|5=XZ|6=YZ", 5, 6, "-1.0e10 1.0e10 0.1 1.0"},  // mode 0 again after the others
  };
  // The table is asked of a phase with no document and no row, so building it must not need
  // either. The same object serves every mode in turn.
  std::unique_ptr<PhaseNode> proto = NewPhaseObject(28, nullptr, -1);
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    const SettingDef* t = nullptr;
    ASSERT_EQ(proto->GetParmTable(&t, m.mode), 13);
    EXPECT_STREQ(t[9].choices, m.axes);
    EXPECT_STREQ(t[11].label, "Target Y");
    EXPECT_EQ(t[11].index[1] - PHASE_PARAM0, m.yParam);
    EXPECT_EQ(t[12].index[1] - PHASE_PARAM0, m.zParam);
    EXPECT_STREQ(t[12].choices, m.zRange);
  }
  Shot s(1.0, 1.0);
  const int32_t r = s.AddRow(28);
  std::string text;
  MakePhase(s.doc, r)->GetParamString(7, text);
  EXPECT_EQ(text, "0 trkrs, no target");
  // The camera active: exactly one selected tracker becomes the target.
  kindkit::Edit(s.doc, [&] {
    s.ts.axs().SetTrkSelected(s.camTrk[3], true);
    return 0;
  });
  // Each call works on a newly made phase, so a button's effect shows up in the next one only if
  // it was written to the document.
  MakePhase(s.doc, r)->OnButton(2);
  int32_t target = -1;
  MakePhase(s.doc, r)->GetParamTracker(target, 3);
  EXPECT_EQ(target, s.camTrk[3]);
  MakePhase(s.doc, r)->GetParamString(7, text);
  EXPECT_EQ(text, "0 obj trkrs, Cam3");
  MakePhase(s.doc, r)->OnButton(5);
  // The variable still holds Cam3 from the read above, so finding -1 proves that clearing the
  // target is reported and not just left unwritten.
  MakePhase(s.doc, r)->GetParamTracker(target, 3);
  EXPECT_EQ(target, -1);
  MakePhase(s.doc, r)->GetParamString(7, text);
  EXPECT_EQ(text, "0 obj trkrs, no target");
}

}  // namespace

namespace {

// Index 0 is the step made last; with nothing to undo the name is empty.
std::string UndoName(SceneDoc& doc) {
  Str s;
  if (!doc.GetUndoText(s, 0)) return "";
  return s.Text();
}

// Keeps the trackers the views were asked to blink.
struct FlashHooks : PhaseUiHooks {
  void FlashViews(SceneDoc&, const std::vector<int32_t>& trackers) override { flashed = trackers; }
  std::vector<int32_t> flashed;
};

TEST(MovingObjectScale, ButtonsStoreSelectAndSetFramesAsNamedSteps) {
  Shot s(1.0, 1.0);
  FlashHooks hooks;
  // The hooks object lives on this test's stack, so the previous hooks must be put back before it
  // ends. The checks in between are EXPECTs, which do not return early; an ASSERT could leave the
  // pointer dangling.
  PhaseUiHooks* const was = SetPhaseUiHooks(&hooks);
  SceneDoc& doc = s.doc;
  const int32_t path = s.AddRow(27), match = s.AddRow(28);
  auto select = [&](int32_t active, std::initializer_list<int32_t> trks) {
    kindkit::Edit(doc, [&] {
      doc.activeObject = active;
      Trk(doc).MarkSelectionStale();
      Trk(doc).ClearTrkSelection();
      for (int32_t t : trks) Trk(doc).SetTrkSelected(t, true);
      return 0;
    });
  };
  // The object active: both store its selected trackers, any number.
  select(s.obj, {s.objTrk[1], s.objTrk[3], s.objTrk[0]});
  MakePhase(doc, path)->OnButton(0);
  EXPECT_EQ(UndoName(doc), "Store the selected trackers");
  EXPECT_EQ(MakePhase(doc, path)->TkNSelected(), 3);
  // The same button does two jobs, chosen by the active object: with the moving object active it
  // stores trackers, with the camera active it sets the target. The later text still counts 3
  // trackers, so setting the target must leave the stored ones alone.
  MakePhase(doc, match)->OnButton(2);
  EXPECT_EQ(UndoName(doc), "Store the selected moving-object trackers");
  std::string text;
  MakePhase(doc, match)->GetParamString(7, text);
  EXPECT_EQ(text, "3 obj trkrs, no target");
  // The camera active with one tracker selected: it becomes the target.
  select(s.cam, {s.camTrk[2]});
  MakePhase(doc, match)->OnButton(2);
  EXPECT_EQ(UndoName(doc), "Set a world target tracker");
  MakePhase(doc, match)->GetParamString(7, text);
  EXPECT_EQ(text, "3 obj trkrs, Cam2");
  // Select back with the camera active: the target alone is selected, all blink.
  select(s.obj, {});
  // The selection is emptied with each object active in turn, ending on the camera, so whatever is
  // selected afterwards was selected by the button.
  select(s.cam, {});
  MakePhase(doc, match)->OnButton(4);
  EXPECT_EQ(UndoName(doc), "Select the stored trackers");
  EXPECT_TRUE(Trk(doc).IsTrkSelected(s.camTrk[2]));
  EXPECT_FALSE(Trk(doc).IsTrkSelected(s.objTrk[0]));
  // The trackers were selected as 1, 3, 0 but come back as 0, 1, 3, with the target last.
  EXPECT_EQ(hooks.flashed, (std::vector<int32_t>{s.objTrk[0], s.objTrk[1], s.objTrk[3], s.camTrk[2]}));
  // Frames from the current frame.
  kindkit::Edit(doc, [&] {
    doc.currentFrame = 7;
    return 0;
  });
  MakePhase(doc, path)->OnButton(3);
  EXPECT_EQ(UndoName(doc), "Set beg frame from current");
  MakePhase(doc, match)->OnButton(1);
  EXPECT_EQ(UndoName(doc), "Set end frame from current");
  // Parameter 1 has a different meaning in each phase: the first frame in the path analysis, whose
  // parameter 0 is the linear switch, and the last frame in the position match, whose parameter 0
  // is the first.
  EXPECT_EQ(MakePhase(doc, path)->GetParamInt(1), 7);
  EXPECT_EQ(MakePhase(doc, match)->GetParamInt(1), 7);
  SetPhaseUiHooks(was);
}

}  // namespace
