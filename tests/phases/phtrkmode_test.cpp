// Seeding options and tracker modes for a downstream solve: each kind between
// the scene and a solver phase changes exactly its own queries; the seed
// frame sources, the tracker modes of selected trackers only, links,
// polarity, seeds and axis-mode tables of the constraints, the solve-state
// actions, and the upgrade of older rows.
#include "phases/phtrkmode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "phases/kindkit.h"
#include "phases/phleaf.h"
#include "prefs/settingdef.h"
#include "scenedb/objattr.h"

namespace {

using namespace phtest;
using kindkit::AddRow;
using kindkit::Edit;

TEST(SolverOptionPhases, EachKindChangesExactlyItsOwnQueries) {
  const std::vector<kindkit::Case> cases = {
      {"new seeding phase", 12, [](PhaseNode&) {}, {}},
      {"seeding options of the object", 12,
       [](PhaseNode& p) {
         p.SetMainObj(1);
         p.SetParamInt(0, 3);
         p.SetParamInt(10, 1);
         p.SetParamInt(1, 2);
         p.SetParamInt(3, 4);
         p.SetParamInt(2, 3);
         p.SetParamInt(5, 0);
         p.SetParamDouble(6, 2.5);
         p.SetParamInt(7, 0);
         p.SetParamInt(8, 40);
         p.SetParamInt(9, 1);
       },
       {"GetObjAutoMode", "GetObjEffort", "GetObjAutoBegin", "GetObjAutoEnd", "GetObjStartFrame", "GetObjWeight",
        "GetObjTransit", "GetObjNoFarConvert"}},
      {"tracker modes", 13,
       [](PhaseNode& p) {
         p.SetParamInt(0, 1);
         p.SetParamInt(1, 1);
         p.SetParamInt(2, 1);
         p.SetParamInt(3, 0);
         p.SetParamInt(4, 1);
         p.SetParamInt(5, 0);
         p.SetParamKey(6, 3, 0.25);
       },
       {"IsTrkSeed", "IsTrkSupervised", "GetTrkIsZWT", "IsTrkPegged", "GetTrkWantFar", "GetTrkWeight"},
       {},
       false,
       {"GetTrkWeight"}},
      {"tracker constraints", 14,
       [](PhaseNode& p) {
         p.SetParamInt(0, 1);
         p.SetParamInt(1, 0);
         p.SetParamInt(2, 5);
         p.SetParamInt(3, 2);
         p.SetParamDouble(5, 9.5);
         p.SetParamInt(8, 2);
         p.SetParamInt(7, 1);
       },
       {"IsTrkSeed", "IsTrkPegged", "GetTrkAxLock", "GetTrkSeed", "GetTrkPolar"}},
      {"un-solve", 15, [](PhaseNode& p) { p.SetParamInt(0, 0); }, {"GetTrkIsSolved", "GetTrkSolved"},
       {"GetTrkSolvedWorld"}},
      {"seed at the solve", 15, [](PhaseNode& p) { p.SetParamInt(0, 3); }, {"GetTrkSeed", "IsTrkSeed"}},
  };
  for (const kindkit::Case& c : cases) kindkit::Check(c);
}

TEST(SolverOptionPhases, SeedFrameSourcesAsTheTableSays) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase leaf(doc);  // the moving object: automatic begin 2, end 9, frames 2..9
  const int32_t x = AddRow(doc, 12);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  struct Row {
    int32_t st, en;
    int32_t autoBegin, autoEnd, start, end;  // -1: the input's
  };
  const Row rows[] = {
      {0, 0, -1, -1, -1, -1}, {1, 1, 1, 1, -1, -1}, {2, 3, 0, 0, 5, -1},
      {3, 2, 0, 0, 2, 7},     {2, 4, 0, 0, 5, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.st) + "/" + std::to_string(r.en));
    Edit(doc, [&] {
      p->SetMainObj(ps.obj);
      p->SetParamInt(1, r.st);
      p->SetParamInt(2, r.en);
      p->SetParamInt(3, 5);
      p->SetParamInt(4, 7);
      // The scene's own values, read for Main.
      doc.SetInt(2, A_OBJECT, ps.obj, OBJ_STARTF);
      doc.SetInt(9, A_OBJECT, ps.obj, OBJ_ENDF);
      return 0;
    });
    EXPECT_EQ(p->GetObjAutoBegin(ps.obj), r.autoBegin < 0 ? leaf.GetObjAutoBegin(ps.obj) : r.autoBegin);
    EXPECT_EQ(p->GetObjAutoEnd(ps.obj), r.autoEnd < 0 ? leaf.GetObjAutoEnd(ps.obj) : r.autoEnd);
    EXPECT_EQ(p->GetObjStartFrame(ps.obj), r.start < 0 ? leaf.GetObjStartFrame(ps.obj) : r.start);
    EXPECT_EQ(p->GetObjEndFrame(ps.obj), r.end < 0 ? leaf.GetObjEndFrame(ps.obj) : r.end);
    // Another object gets the input's answers.
    EXPECT_EQ(p->GetObjStartFrame(ps.cam), leaf.GetObjStartFrame(ps.cam));
    EXPECT_EQ(p->GetObjAutoBegin(ps.cam), leaf.GetObjAutoBegin(ps.cam));
  }
  // Weight, transition and far conversion from the phase, the scene or the input.
  Edit(doc, [&] {
    p->SetParamInt(5, 1);
    p->SetParamInt(7, -1);
    p->SetParamInt(9, -2);
    return 0;
  });
  EXPECT_EQ(p->GetObjWeight(ps.obj), 0.7);
  EXPECT_EQ(p->GetObjTransit(ps.obj), leaf.GetObjTransit(ps.obj));
  EXPECT_EQ(p->GetObjNoFarConvert(ps.obj), 2);
  // A seed frame beyond the shot is read inside it.
  Edit(doc, [&] {
    p->SetParamInt(1, 2);
    p->SetParamInt(3, 500);
    return 0;
  });
  EXPECT_EQ(p->GetObjStartFrame(ps.obj), kFrames - 1);
}

TEST(SolverOptionPhases, TrackerModesApplyToSelectedTrackersOnly) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase leaf(doc);
  const int32_t t0 = ps.trk[0], t1 = ps.trk[1];  // t0 selected, from blips; t1 supervised
  ASSERT_TRUE(leaf.IsTrackerSel(t0));
  ASSERT_FALSE(leaf.IsTrackerSel(t1));
  const int32_t x = AddRow(doc, 13);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  // Golden: an automatic tracker reports itself supervised downstream.
  Edit(doc, [&] {
    p->SetParamInt(1, 1);
    return 0;
  });
  EXPECT_EQ(leaf.IsTrkSupervised(t0), 0);
  EXPECT_EQ(p->IsTrkSupervised(t0), 1);
  EXPECT_EQ(p->IsTrkSupervised(t1), leaf.IsTrkSupervised(t1));
  struct Row {
    int32_t value;
    int32_t seed, zwt, pegged, far;  // expected for t0; the scene has 0, 0, 1, 0
  };
  const Row rows[] = {{-1, 0, 0, 1, 0}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {2, 0, 0, 1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    Edit(doc, [&] {
      for (int32_t q : {0, 2, 3, 4}) p->SetParamInt(q, r.value);
      // An upstream change the "Main" setting does not see.
      return 0;
    });
    EXPECT_EQ(p->IsTrkSeed(t0), r.seed);
    EXPECT_EQ(p->GetTrkIsZWT(t0), r.zwt);
    EXPECT_EQ(p->IsTrkPegged(t0), r.pegged);
    EXPECT_EQ(p->GetTrkWantFar(t0), r.far);
    EXPECT_EQ(p->IsTrkSeed(t1), leaf.IsTrkSeed(t1));
    EXPECT_EQ(p->GetTrkIsZWT(t1), leaf.GetTrkIsZWT(t1));
    EXPECT_EQ(p->GetTrkWantFar(t1), leaf.GetTrkWantFar(t1));
  }
  // Weight: the phase's curve, the scene's or the input's.
  Edit(doc, [&] {
    p->SetParamInt(5, 0);
    p->SetParamKey(6, 0, 2.0);
    p->SetParamKey(6, 10, 4.0);
    return 0;
  });
  EXPECT_EQ(p->GetTrkWeight(t0, 0), 2.0);
  EXPECT_EQ(p->GetTrkWeight(t0, 10), 4.0);
  EXPECT_TRUE(p->IsTrkWeightKeyed(t0));
  EXPECT_EQ(p->GetTrkWeight(t1, 10), leaf.GetTrkWeight(t1, 10));
  Edit(doc, [&] {
    p->SetParamInt(5, 1);
    return 0;
  });
  EXPECT_EQ(p->GetTrkWeight(t0, 6), 0.5);  // the scene's keys 1.0 at 0 and 0.5 at 6
  EXPECT_TRUE(p->IsTrkWeightKeyed(t0));
}

TEST(SolverOptionPhases, ConstraintLinksPolaritySeedsAndLocks) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase leaf(doc);
  const int32_t t0 = ps.trk[0], t2 = ps.trk[2], t4 = ps.trk[4];
  Edit(doc, [&] {
    doc.SetInt(1, A_TRACKER, t2, TRACKER_ISSEL);  // linked to t0
    doc.SetInt(0x21, A_TRACKER, t0, TRACKER_POLAR);
    return 0;
  });
  Trk(doc).MarkSelectionStale();
  const int32_t x = AddRow(doc, 14);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  // Remove links: selected trackers read -1, unselected keep theirs.
  Edit(doc, [&] {
    p->SetParamInt(7, 1);
    return 0;
  });
  int32_t l = 0;
  EXPECT_EQ(p->GetTrkLink(l, t2), -1);
  EXPECT_EQ(p->GetTrkLink(l, t4), leaf.GetTrkLink(l, t4));
  EXPECT_NE(leaf.GetTrkLink(l, t4), -1);
  // Polarity per axis on the input's bits 0x21 (x > 0, y < 0).
  struct Pol {
    int32_t x, y, z, bits;
  };
  const Pol pols[] = {{-1, -1, -1, 0x21}, {0, -1, -1, 0x20}, {2, -1, 1, 0x34},
                      {-1, 1, -1, 0x03},  {0, 0, 0, 0x00},   {3, 3, 3, 0x21}};
  for (const Pol& q : pols) {
    SCOPED_TRACE(std::to_string(q.x) + std::to_string(q.y) + std::to_string(q.z));
    Edit(doc, [&] {
      p->SetParamInt(8, q.x);
      p->SetParamInt(9, q.y);
      p->SetParamInt(10, q.z);
      return 0;
    });
    EXPECT_EQ(p->GetTrkPolar(t0), q.bits);
    EXPECT_EQ(p->GetTrkPolar(t4), leaf.GetTrkPolar(t4));
  }
  // Main restores the scene's bits of that axis only, over an upstream change.
  const int32_t y = AddRow(doc, 14);
  Edit(doc, [&] {
    ConnectPhaseInput(doc, y, 0, PhaseRowRuid(doc, x));
    p->SetParamInt(8, 0), p->SetParamInt(9, 0), p->SetParamInt(10, 1);  // upstream: 0x04
    std::unique_ptr<PhaseNode> q = MakePhase(doc, y);
    q->SetParamInt(8, 3);
    return 0;
  });
  EXPECT_EQ(MakePhase(doc, y)->GetTrkPolar(t0), 0x05);
  // Seed coordinates replaced by axis bits, the scene's with 8.
  const Vector s0(1, 2, 3);
  for (const auto& [mode, want] : std::vector<std::pair<int32_t, Vector>>{
           {0, s0}, {1, Vector(7, 2, 3)}, {6, Vector(1, 8, 9)}, {7, Vector(7, 8, 9)}, {8, s0}}) {
    Edit(doc, [&] {
      p->SetParamInt(3, mode);
      p->SetParamDouble(4, 7), p->SetParamDouble(5, 8), p->SetParamDouble(6, 9);
      return 0;
    });
    Vector v;
    p->GetTrkSeed(v, t0);
    EXPECT_EQ(v.x, want.x) << mode;
    EXPECT_EQ(v.y, want.y) << mode;
    EXPECT_EQ(v.z, want.z) << mode;
  }
  // Axis locks: the value, the scene's low bits, the input's.
  for (const auto& [mode, want] : std::vector<std::pair<int32_t, int32_t>>{{-1, 3}, {0, 0}, {6, 6}, {8, 3}, {12, 3}}) {
    Edit(doc, [&] {
      p->SetParamInt(2, mode);
      return 0;
    });
    EXPECT_EQ(p->GetTrkAxLock(t0), want) << mode;
  }
}

TEST(SolverOptionPhases, ConstraintTableFollowsTheAxisMode) {
  TrkConstrainPhase proto(nullptr, -1);
  struct Row {
    int32_t mode;
    const char *row4, *row5, *row7, *row8;
    int32_t p4, p5, p7, p8;
    const char* range5;
  };
  const Row rows[] = {
      {0, "ypos", "zpos", "ypol", "zpol", 5, 6, 9, 10, "-1.0e10 1.0e10 0.1 1.0"},
      {1, "zpos", "ypos", "zpol", "ypol", 6, 5, 10, 9, "-1.0e10 1.0e10 0.1 -1.0"},
      {2, "zpos", "ypos", "zpol", "ypol", 6, 5, 10, 9, "-1.0e10 1.0e10 0.1 1.0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    const SettingDef* t = nullptr;
    ASSERT_EQ(proto.GetParmTable(&t, r.mode), 11);
    EXPECT_STREQ(t[4].key, r.row4);
    EXPECT_STREQ(t[4].label, "Y");
    EXPECT_STREQ(t[5].key, r.row5);
    EXPECT_STREQ(t[5].label, "Z");
    EXPECT_STREQ(t[7].key, r.row7);
    EXPECT_STREQ(t[8].key, r.row8);
    EXPECT_EQ(t[4].index[1], PHASE_PARAM0 + r.p4);
    EXPECT_EQ(t[5].index[1], PHASE_PARAM0 + r.p5);
    EXPECT_EQ(t[7].index[1], PHASE_PARAM0 + r.p7);
    EXPECT_EQ(t[8].index[1], PHASE_PARAM0 + r.p8);
    EXPECT_STREQ(t[5].choices, r.range5);
    EXPECT_STREQ(t[0].choices, r.mode == 0 ? "-1=Unchanged|0=None|7=All|1=X|2=Y|4=Z|3=X,Y|5=X,Z|6=Y,Z|8=Main"
                                           : "-1=Unchanged|0=None|7=All|1=X|4=Y|2=Z|5=X,Y|3=X,Z|6=Y,Z|8=Main");
  }
  // The sign of the stored Y coordinate in the scene's axis mode 1.
  PhaseScene ps;
  const int32_t x = AddRow(ps.doc, 14);
  std::unique_ptr<PhaseNode> p = MakePhase(ps.doc, x);
  EXPECT_EQ(p->ParamSign(5), 1.0);
  Edit(ps.doc, [&] {
    ps.doc.SetInt(1, A_SCENE, SCENE_AXES);
    return 0;
  });
  EXPECT_EQ(p->ParamSign(5), -1.0);
  EXPECT_EQ(p->ParamSign(6), 1.0);
}

TEST(SolverOptionPhases, SolveStateActionsAsTheTableSays) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  LeafPhase leaf(doc);
  const int32_t t0 = ps.trk[0], t1 = ps.trk[1];  // t0 solved at (1.1, 2.1, 3.1), seed (1, 2, 3)
  Edit(doc, [&] {
    doc.SetInt(1, A_TRACKER, t1, TRACKER_ISSEL);  // per-frame path, solved 2
    doc.SetInt(0, A_TRACKER, t1, TRACKER_ISSEED);
    return 0;
  });
  const int32_t x = AddRow(doc, 15);
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  struct Row {
    int32_t action, solved;
    Vector pos, seed;
    int32_t isSeed, keys;
  };
  const Vector solved(1.1, 2.1, 3.1), seed(1, 2, 3), zero(0, 0, 0);
  const Row rows[] = {{-1, 1, solved, seed, 0, 0}, {0, 0, zero, seed, 0, 0}, {1, 1, solved, seed, 0, 0},
                      {2, 1, seed, seed, 0, 0},     {3, 1, solved, solved, 1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.action);
    Edit(doc, [&] {
      p->SetParamInt(0, r.action);
      return 0;
    });
    Vector v;
    EXPECT_EQ(p->GetTrkIsSolved(t0), r.solved);
    p->GetTrkSolved(v, t0);
    EXPECT_EQ(v.x, r.pos.x);
    EXPECT_EQ(v.z, r.pos.z);
    p->GetTrkSeed(v, t0);
    EXPECT_EQ(v.x, r.seed.x);
    EXPECT_EQ(v.z, r.seed.z);
    EXPECT_EQ(p->IsTrkSeed(t0), r.isSeed);
    // The per-frame path of t1 goes away only when un-solved.
    EXPECT_EQ(p->NumTrkIndPathKeys(t1), r.action == 0 ? 0 : leaf.NumTrkIndPathKeys(t1));
    // Unselected trackers keep the input's state.
    EXPECT_EQ(p->GetTrkIsSolved(ps.trk[3]), leaf.GetTrkIsSolved(ps.trk[3]));
  }
  EXPECT_GT(leaf.NumTrkIndPathKeys(t1), 0);
}

TEST(SolverOptionPhases, OlderRowsAreUpgraded) {
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t x = AddRow(doc, 12);
  Edit(doc, [&] {
    doc.DeleteItems(1, A_PHASE, x, PHASE_PARAM0 + 10);
    return 0;
  });
  std::unique_ptr<PhaseNode> p = MakePhase(doc, x);
  ASSERT_EQ(p->NParam(), 10);
  EXPECT_EQ(Edit(doc, [&] { return p->UpgradeParams(); }), 1);
  EXPECT_EQ(p->GetParamInt(10), -1);
  EXPECT_EQ(Edit(doc, [&] { return p->UpgradeParams(); }), 0);
  // A plain weight becomes a curve holding it.
  const int32_t y = AddRow(doc, 13);
  Edit(doc, [&] {
    doc.PutNode(nullptr, A_PHASE, y, PHASE_PARAM0 + 6);
    doc.SetDouble(0.75, A_PHASE, y, PHASE_PARAM0 + 6);
    return 0;
  });
  std::unique_ptr<PhaseNode> q = MakePhase(doc, y);
  ASSERT_FALSE(q->IsParamAnimated(6));
  EXPECT_EQ(Edit(doc, [&] { return q->UpgradeParams(); }), 1);
  EXPECT_TRUE(q->IsParamAnimated(6));
  EXPECT_EQ(q->GetParamAt(6, 40), 0.75);
  EXPECT_EQ(Edit(doc, [&] { return q->UpgradeParams(); }), 0);
}

}  // namespace
