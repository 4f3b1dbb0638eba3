// Tracker selections inside the phase graph: each kind between the scene and
// a solver phase changes exactly its own queries; stored sets by RUID across
// deletions and new rows, their store, flash and reselect buttons; invert and
// by-type selections as tables; suppressed and restored locks as the
// constraint analysis sees them; and kept distances.
#include "phases/phtrksel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "phases/kindkit.h"
#include "phases/phaseops.h"
#include "phases/phleaf.h"
#include "scene/delete.h"
#include "solver/solverun.h"
#include "support/phaseforms.h"

namespace {

using namespace phtest;
using kindkit::AddRow;
using kindkit::Edit;

const std::set<std::string> kSelection = {"NumSelTrackers", "SelTracker"};

TEST(TrackerSelectionPhases, EachKindChangesExactlyItsOwnQueries) {
  const std::vector<kindkit::Case> cases = {
      {"invert the camera's selection", 6,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         p.SetParamInt(0, 1);
       },
       {"IsTrackerSel"}, kSelection, true},
      {"select the camera's seeds", 22,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         p.SetParamInt(2, 9);
       },
       {"IsTrackerSel"}, kSelection, true},
      {"stored trackers", 5,
       [](PhaseNode& p) {
         p.TkSetSelected(1, true);
         p.TkSetSelected(3, true);
       },
       {"IsTrackerSel"}, kSelection, true},
      {"suppress the camera's locks and distances", 8,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         p.SetParamInt(0, 0);
         p.SetParamInt(1, 1);
         p.SetParamInt(2, 1);
       },
       {"GetTrkAxLock", "GetTrkDist"}},
      {"keep the camera's distances", 24,
       [](PhaseNode& p) {
         // t0 (solved) linked to t1, solved as a point.
         SceneDoc& doc = *p.doc;
         doc.SetInt(1, A_TRACKER, 0, TRACKER_LINK);
         doc.SetInt(1, A_TRACKER, 1, TRACKER_ISSOLVED);
         p.SetMainObj(0);
         p.SetParamDouble(1, 2.0);
       },
       {"GetTrkDist"}},
  };
  for (const kindkit::Case& c : cases) kindkit::Check(c);
}

std::set<int32_t> Selected(PhaseNode& p, SceneDoc& doc) {
  std::set<int32_t> out;
  for (int32_t t = 0; t < doc.GetCount(A_TRACKER); ++t)
    if (p.IsTrackerSel(t)) out.insert(t);
  return out;
}

class CountingHooks : public PhaseUiHooks {
 public:
  void RedrawAll(SceneDoc&) override { ++redraws; }
  void FlashViews(SceneDoc&, const std::vector<int32_t>& trackers) override { flashed.push_back(trackers); }
  int32_t redraws = 0;
  std::vector<std::vector<int32_t>> flashed;
};

TEST(TrackerSelectionPhases, StoredTrackersFollowTheirRuidsAndTheButtonsAct) {
  InstallPhaseForms();
  CountingHooks hooks;
  PhaseUiHooks* prev = SetPhaseUiHooks(&hooks);
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  TrkAxs& axs = ps.axs();
  const int32_t x = AddRow(doc, 5);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  std::string name;
  p->KindName(name);
  EXPECT_EQ(name, "Select 0 Trackers");
  // Store the active camera's two selected trackers.
  Edit(doc, [&] {
    axs.ClearTrkSelection();
    axs.SetTrkSelected(ps.trk[1], true);
    axs.SetTrkSelected(ps.trk[0], true);
    return 0;
  });
  const int32_t undo = doc.undolist.Count();
  p->OnButton(0);
  ASSERT_EQ(doc.undolist.Count(), undo + 1);
  Str text;
  doc.GetUndoText(text, 0);
  EXPECT_STREQ(text.Text(), "Store the selected trackers");
  EXPECT_EQ(p->TkNSelected(), 2);
  p->KindName(name);
  EXPECT_EQ(name, "Select 2 Trackers");
  const RUID keep = doc.GetLongId(A_TRACKER, ps.trk[1], TRACKER_RUID);
  // Flash: the stored trackers in set order.
  p->OnButton(1);
  ASSERT_EQ(hooks.flashed.size(), 1u);
  EXPECT_EQ(hooks.flashed[0], (std::vector<int32_t>{ps.trk[0], ps.trk[1]}));
  // Deleting the first tracker leaves the second, now one row lower.
  Edit(doc, [&] {
    const int32_t list[1] = {ps.trk[0]};
    DeleteTrackers(doc, list, 1);
    return 0;
  });
  std::unique_ptr<PhaseNode> q = MakePhase(doc, x);
  EXPECT_EQ(q->TkNSelected(), 1);
  int32_t t = -1;
  EXPECT_EQ(q->TkNthSelected(t, 0), 0);
  EXPECT_EQ(doc.GetLongId(A_TRACKER, 0, TRACKER_RUID), keep);
  // A new tracker is not in the set.
  int32_t added = -1;
  Edit(doc, [&] {
    axs.CreateTrk(added, ps.cam);
    return 0;
  });
  EXPECT_TRUE(Edit(doc, [&] { return q->Solve(); }));
  EXPECT_EQ(Selected(*q, doc), (std::set<int32_t>{0}));
  // Reselect: the scene's selection becomes the stored set, as one step.
  Edit(doc, [&] {
    axs.ClearTrkSelection();
    axs.SetTrkSelected(added, true);
    return 0;
  });
  const int32_t undo2 = doc.undolist.Count();
  q->OnButton(2);
  ASSERT_EQ(doc.undolist.Count(), undo2 + 1);
  Str text2;
  doc.GetUndoText(text2, 0);
  EXPECT_STREQ(text2.Text(), "Reselect the stored trackers");
  EXPECT_EQ(axs.NSelected(), 1);
  EXPECT_EQ(axs.NthSelected(0), 0);
  ASSERT_FALSE(hooks.flashed.empty());
  EXPECT_EQ(hooks.flashed.back(), (std::vector<int32_t>{0}));
  EXPECT_EQ(hooks.redraws, 3);
  // With every stored tracker deleted the phase selects nothing and succeeds.
  Edit(doc, [&] {
    const int32_t list[1] = {0};
    DeleteTrackers(doc, list, 1);
    return 0;
  });
  std::unique_ptr<PhaseNode> r = MakePhase(doc, x);
  EXPECT_EQ(r->TkNSelected(), 0);
  Edit(doc, [&] {
    doc.SetInt(0, A_PHASE, x, PHASE_SOLVED);
    return 0;
  });
  EXPECT_TRUE(Edit(doc, [&] { return r->Solve(); }));
  EXPECT_TRUE(Selected(*r, doc).empty());
  EXPECT_EQ(r->NumSelTrackers(), 0);
  SetPhaseUiHooks(prev);
  UninstallPhaseForms();
}

TEST(TrackerSelectionPhases, SelectAllAndInvertAsATable) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  // The scene selects t0 (camera) and t2 (the moving object).
  Edit(doc, [&] {
    doc.SetInt(1, A_TRACKER, ps.trk[2], TRACKER_ISSEL);
    return 0;
  });
  struct Row {
    int32_t main, mode;
    std::set<int32_t> want;
  };
  const Row rows[] = {
      {0, 0, {0, 1}},  // all of the camera's; the object's t2 is not selected in the output
      {0, 1, {1}},     // the camera's not selected at the input
      {1, 1, {}},      // the object's only tracker was selected
      {1, 0, {2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.main) + "/" + std::to_string(r.mode));
    const int32_t x = AddRow(doc, 6);
    std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
    Edit(doc, [&] {
      p->SetMainObj(r.main);
      p->SetParamInt(0, r.mode);
      return 0;
    });
    std::string name;
    p->KindName(name);
    EXPECT_EQ(name, r.mode ? "Invert selection" : "Select all");
    EXPECT_TRUE(Edit(doc, [&] { return p->Solve(); }));
    std::set<int32_t> want;
    for (int32_t k : r.want) want.insert(ps.trk[k]);
    EXPECT_EQ(Selected(*p, doc), want);
  }
  // Without an object the run fails and logs nothing.
  const int32_t x = AddRow(doc, 6);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  Edit(doc, [&] {
    p->SetMainObj(-1);
    return 0;
  });
  const size_t lines = doc.solver_log.size();
  EXPECT_FALSE(Edit(doc, [&] { return p->Run(); }));
  EXPECT_EQ(doc.solver_log.size(), lines);
}

TEST(TrackerSelectionPhases, SelectionByTypeAsATable) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t t0 = ps.trk[0], t1 = ps.trk[1];
  // The camera's trackers: t0 selected, locked (0x13: pegged), polarized,
  // solved, from blips; t1 unselected, a seed, got far, wanted far,
  // zero-weighted, supervised, solved per frame, exported.
  Edit(doc, [&] {
    doc.SetInt(0, A_TRACKER, t0, TRACKER_EXPORTABLE);
    doc.SetInt(1, A_TRACKER, t1, TRACKER_EXPORTABLE);
    return 0;
  });
  struct Row {
    int32_t type, mode, invert;
    std::set<int32_t> want;  // of {t0 = 0, t1 = 1}
  };
  const Row rows[] = {
      {0, 0, 0, {0, 1}}, {0, 0, 1, {}},     {1, 0, 0, {0}},    {1, 0, 1, {1}},  {2, 0, 0, {}},     {3, 0, 0, {1}},
      {4, 0, 0, {1}},    {4, 1, 0, {0, 1}}, {4, 2, 0, {}},     {5, 0, 0, {}},   {6, 0, 0, {1}},    {7, 0, 0, {0}},
      {8, 0, 0, {0}},    {9, 0, 0, {1}},    {9, 2, 0, {}},     {9, 2, 1, {0}},  {10, 0, 0, {0, 1}}, {10, 2, 0, {0}},
      {11, 0, 0, {}},    {12, 0, 0, {1}},   {13, 0, 0, {1}},   {14, 0, 0, {1}}, {14, 1, 1, {0}},    {99, 0, 0, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + "/" + std::to_string(r.mode) + "/" + std::to_string(r.invert));
    const int32_t x = AddRow(doc, 22);
    std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
    Edit(doc, [&] {
      p->SetMainObj(ps.cam);
      p->SetParamInt(0, r.mode);
      p->SetParamInt(1, r.invert);
      p->SetParamInt(2, r.type);
      return 0;
    });
    EXPECT_TRUE(Edit(doc, [&] { return p->Solve(); }));
    std::set<int32_t> want;
    for (int32_t k : r.want) want.insert(ps.trk[k]);
    EXPECT_EQ(Selected(*p, doc), want);
  }
  // Stereo: the right camera's tracker linked to the left one's has an opposite.
  const int32_t x = AddRow(doc, 22);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  Edit(doc, [&] {
    p->SetMainObj(ps.right);
    p->SetParamInt(2, 11);
    return 0;
  });
  EXPECT_TRUE(Edit(doc, [&] { return p->Solve(); }));
  EXPECT_EQ(Selected(*p, doc), (std::set<int32_t>{ps.trk[4]}));
}

// A generated shot with three of its trackers locked on every axis.
struct LockedShot {
  GenScene g;
  TrkScene ts{20};
  std::vector<int32_t> locked;
  LockedShot() : g(Make()) {
    BakeTruth(g);
    WriteMemScene(g.phase, ts);
    SceneDoc& doc = ts.doc;
    ts.Fill([&] {
      doc.SetInt(1, A_SCENE, SCENE_CONSTRAIN);
      for (int32_t t : {0, 5, 11}) {
        Vector p;
        LeafPhase(doc).GetTrkSolved(p, t);
        doc.SetVector(p, A_TRACKER, t, TRACKER_SEED);
        doc.SetInt(7, A_TRACKER, t, TRACKER_AXLOCK);
        locked.push_back(t);
      }
    });
  }
  static GenScene Make() {
    GenOptions opt;
    opt.frames = 20;
    opt.trackers = 30;
    opt.gapRate = 0.0;
    opt.lensMode = FOV_FIXED;
    return MakeScene(7, opt);
  }
  int32_t Freedom(PhaseNode& ph) {
    std::atomic<int32_t> stop{0};
    SolveRun c(ph, ph, &stop);
    CoordConstraints cc(c.crank, 0, -1);
    return cc.CheckFreedom();
  }
};

TEST(TrackerSelectionPhases, SuppressedAndRestoredLocksChangeTheFreedom) {
  LockedShot s;
  SceneDoc& doc = s.ts.doc;
  LeafPhase leaf(doc);
  EXPECT_EQ(s.Freedom(leaf), 0);
  const int32_t x = AddRow(doc, 8), y = AddRow(doc, 8);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> a = MakePhase(doc, x), b = MakePhase(doc, y);
    a->SetMainObj(0);
    a->SetParamInt(0, 0);
    a->SetParamInt(1, 1);
    b->SetMainObj(0);
    b->SetParamInt(0, 1);
    b->SetParamInt(1, 1);
    ConnectPhaseInput(doc, y, 0, PhaseRowRuid(doc, x));
    return 0;
  });
  std::unique_ptr<PhaseNode> a = MakePhase(doc, x), b = MakePhase(doc, y);
  std::string name;
  a->KindName(name);
  EXPECT_EQ(name, "Disable Position Locks");
  b->KindName(name);
  EXPECT_EQ(name, "Enable Position Locks");
  // Suppressed: scale, rotation and position are all free; restored: none.
  EXPECT_EQ(s.Freedom(*a), FREE_SCALE | FREE_ROTATION | FREE_POSITION);
  EXPECT_EQ(s.Freedom(*b), 0);
  for (int32_t t : s.locked) {
    EXPECT_EQ(a->GetTrkAxLock(t), 0);
    EXPECT_EQ(b->GetTrkAxLock(t), 7);
  }
  // Only the selected one suppressed: two fixed points leave the turn about their line.
  Edit(doc, [&] {
    doc.SetInt(1, A_TRACKER, s.locked[0], TRACKER_ISSEL);
    a->SetParamInt(1, 0);
    return 0;
  });
  EXPECT_EQ(a->GetTrkAxLock(s.locked[0]), 0);
  EXPECT_EQ(a->GetTrkAxLock(s.locked[1]), 7);
  EXPECT_EQ(s.Freedom(*a), FREE_ROTATION);
  // Another object's trackers are not touched; distances only with the switch.
  EXPECT_EQ(a->GetTrkDist(s.locked[0]), leaf.GetTrkDist(s.locked[0]));
}

TEST(TrackerSelectionPhases, KeptDistancesAreTheIncomingSolves) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t t0 = ps.trk[0], t1 = ps.trk[1];
  LeafPhase leaf(doc);
  const int32_t x = AddRow(doc, 24);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  // t0 solved at (1.1, 2.1, 3.1) with distance 4.5 and locks 0x3; t1 at (0, 10, 0).
  const double present = (Vector(1.1, 2.1, 3.1) - Vector(0, 10, 0)).Length();
  struct Row {
    const char* what;
    int32_t link, solved1, lock0, affect, selected0;
    double scaling, want;  // want < 0: the input's 4.5
  };
  const Row rows[] = {
      {"linked and solved", t1, 1, 3, 1, 1, 2.0, present * 2.0},
      {"selected only, selected", t1, 1, 3, 0, 1, 1.0, present},
      {"selected only, not selected", t1, 1, 3, 0, 0, 1.0, -1},
      {"link on another object", ps.trk[2], 1, 3, 1, 1, 1.0, -1},
      {"link solved per frame", t1, 2, 3, 1, 1, 1.0, -1},
      {"link unsolved", t1, 0, 3, 1, 1, 1.0, -1},
      {"locked on every axis", t1, 1, 7, 1, 1, 1.0, -1},
      {"not linked", -1, 1, 3, 1, 1, 1.0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Edit(doc, [&] {
      doc.SetInt(r.link, A_TRACKER, t0, TRACKER_LINK);
      doc.SetInt(r.solved1, A_TRACKER, t1, TRACKER_ISSOLVED);
      doc.SetInt(r.lock0 | 0x10, A_TRACKER, t0, TRACKER_AXLOCK);
      doc.SetInt(r.selected0, A_TRACKER, t0, TRACKER_ISSEL);
      p->SetMainObj(ps.cam);
      p->SetParamInt(0, r.affect);
      p->SetParamDouble(1, r.scaling);
      return 0;
    });
    EXPECT_NEAR(p->GetTrkDist(t0), r.want < 0 ? 4.5 : r.want, 1e-12);
    EXPECT_EQ(p->GetTrkDist(ps.trk[2]), leaf.GetTrkDist(ps.trk[2]));
  }
}


// A selection upstream decides which trackers a tracker kind downstream
// changes: the camera's seeds selected by type, then un-solved; solving the
// last phase solves the selection first.
TEST(TrackerSelectionPhases, ASelectionUpstreamChoosesTheTrackersChangedDownstream) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase leaf(doc);
  const int32_t sel = AddRow(doc, 22), unsolve = AddRow(doc, 15);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> a = MakePhase(doc, sel), b = MakePhase(doc, unsolve);
    a->SetMainObj(ps.cam);
    a->SetParamInt(2, 9);  // Seed: t1 only (t0, selected in the scene, is none)
    b->SetParamInt(0, 0);
    ConnectPhaseInput(doc, unsolve, 0, PhaseRowRuid(doc, sel));
    return 0;
  });
  std::unique_ptr<PhaseNode> b = MakePhase(doc, unsolve);
  // Before the selection runs the scene's selection reaches the un-solve.
  EXPECT_EQ(b->GetTrkIsSolved(ps.trk[0]), 0);
  EXPECT_EQ(b->GetTrkIsSolved(ps.trk[1]), leaf.GetTrkIsSolved(ps.trk[1]));
  EXPECT_TRUE(Edit(doc, [&] { return b->Solve(); }));
  EXPECT_TRUE(IsPhaseSolved(doc, sel));
  EXPECT_EQ(b->GetTrkIsSolved(ps.trk[0]), leaf.GetTrkIsSolved(ps.trk[0]));
  EXPECT_EQ(b->GetTrkIsSolved(ps.trk[1]), 0);
  EXPECT_EQ(b->NumTrkIndPathKeys(ps.trk[1]), 0);
  EXPECT_GT(leaf.NumTrkIndPathKeys(ps.trk[1]), 0);
  for (int32_t t : {ps.trk[2], ps.trk[3], ps.trk[4], ps.trk[5]})
    EXPECT_EQ(b->GetTrkIsSolved(t), leaf.GetTrkIsSolved(t)) << t;
}

}  // namespace
