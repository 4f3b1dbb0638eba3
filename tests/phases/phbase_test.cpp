// The base phase and the solver phase over the scene: a phase with nothing
// stored answers as its input, stored values shadow it and clearing shows it
// again, binding of stored elements, the solve order of a chain with its log,
// cycles read from a written file, parameters and the tracker set, the
// solver phase's table, defaults and answers, and committing a phase.
#include "phases/phbase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "foundation/parallel.h"
#include "phases/commit.h"
#include "support/phaseforms.h"
#include "phases/phaserows.h"
#include "phases/phsolve.h"
#include "phases/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scene/timeshift.h"
#include "scene/upgrade.h"
#include "scenedb/iosvc.h"
#include "solver/solverun.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"
#include "tracking/trktask.h"

namespace {

using namespace phtest;

template <typename F>
auto Edit(SceneDoc& doc, F f) {
  doc.BeginUndo();
  auto r = f();
  doc.AcceptUndo("Phase edit");
  return r;
}

int32_t NewRow(SceneDoc& doc, int32_t kind = PHASE_KIND_SOLVER) {
  return Edit(doc, [&] { return NewPhaseRow(doc, kind); });
}

std::unique_ptr<BasePhase> Base(SceneDoc& doc, int32_t row) {
  std::unique_ptr<PhaseNode> p = MakePhase(doc, row);
  return std::unique_ptr<BasePhase>(static_cast<BasePhase*>(p.release()));
}

std::string RowDump(const SceneDb& db, int32_t row) {
  std::string out;
  DumpNode(db.GetNode(A_PHASE, row), out);
  return out;
}

// Every answer of a phase that a solve or a commit reads, as text, over every
// shot, object, tracker and frame of the scene.
std::string Answers(PhaseNode& p, SceneDoc& doc) {
  std::string s;
  auto num = [&](double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g ", v);
    s += b;
  };
  for (int32_t sh = 0; sh < doc.GetSafeCount(A_SHOT); ++sh) {
    num(p.GetShotRate(sh)), num(p.GetShotBias(sh)), num(p.GetShotStart(sh)), num(p.GetShotEnd(sh));
    for (int32_t ch = 0; ch < 12; ++ch)
      for (int32_t f = 0; f < kFrames; ++f) num(p.StereoValueAt(ch, sh, f)), num(p.StereoKeyIndex(ch, sh, f));
  }
  for (int32_t o = 0; o < p.ObjCount(); ++o) {
    num(p.GetObjStartFrame(o)), num(p.GetObjEndFrame(o)), num(p.GetObjScnErr(o)), num(p.HasObjPath(o, false));
    num(p.HasObjPath(o, true)), num(p.HasObjFov(o)), num(p.GetObjDistort(o)), num(p.GetObjCubic(o));
    num(p.GetObjQuartic(o)), num(p.GetObjLensCenter(o).x), num(p.GetObjLensCenter(o).y), num(p.GetObjSquash(o));
    num(p.GetObjLensFov(o)), num(p.GetObjLensScale(o)), num(p.GetObjLensAux(o)), num(p.GetObjEffort(o));
    num(p.GetObjLensMode(o)), num(p.GetObjAdvLensType(o)), num(p.GetObjCalcLD(o));
    for (int32_t f = -1; f <= kFrames + 1; ++f) {
      for (int32_t choice = 0; choice < 3; ++choice) {
        HexKey k;
        num(p.GetObjPathKey(o, f, k, choice));
        for (int c = 0; c < 6; ++c) num(k.Channel(c));
        num(k.keytypes);
        Transform t;
        num(p.GetObjTransform(o, f, t, choice));
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 3; ++c) num(t.m[r][c]);
      }
      double v = 0;
      num(p.GetObjFovHist(o, f, v)), num(v), num(p.GetObjFovHistKeyType(o, f)), num(p.GetObjFov(o, f, v)), num(v);
      num(p.GetObjAdvParm(0, o, f)), num(p.GetObjAdvParm(1, o, f)), num(p.GetObjAnaDist(o, f));
      SolverLensParms L;
      p.GetObjLensModel(o, f, L);
      num(L.quadratic), num(L.cubic), num(L.squash), num(L.refFocal), num(L.model), num(L.adv[0]), num(L.squeeze);
    }
  }
  for (int32_t t = 0; t < p.TrkCount(); ++t) {
    Vector v;
    int32_t link = -9;
    num(p.IsTrackerSel(t)), num(p.GetTrkAxLock(t)), num(p.GetTrkSeed(v, t).x), num(v.y), num(v.z);
    num(p.GetTrkLink(link, t)), num(p.GetTrkSolved(v, t).x), num(v.y), num(v.z), num(p.GetTrkErr(t));
    num(p.GetTrkIsSolved(t)), num(p.GetTrkWantFar(t)), num(p.GetTrkGotFar(t)), num(p.GetTrkIsZWT(t));
    num(p.NumTrkIndPathKeys(t)), num(p.GetTrkDist(t)), num(p.IsTrkPegged(t)), num(p.GetTrkPolar(t));
    for (int32_t f = 0; f < kFrames; ++f) {
      num(p.GetTrkWeight(t, f)), num(p.GetTrkIndPathKey(t, f, v)), num(v.x), num(v.y), num(v.z);
      num(p.GetTrkSolvedWorld(t, f, v)), num(v.x), num(v.y), num(v.z);
    }
  }
  num(p.NumSelTrackers()), num(p.GetConstrain());
  return s;
}

// Where two answer texts first differ.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "";
  const size_t from = i < 60 ? 0 : i - 60;
  return "at " + std::to_string(i) + ": ..." + a.substr(from, 120) + " | ..." + b.substr(from, 120);
}

class BasePhaseTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPhaseForms(); }
  void TearDown() override {
    UninstallPhaseForms();
    SetCrankSolveFn(nullptr);
  }
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
};

// ---------------------------------------------------------------- overlay

TEST_F(BasePhaseTest, NothingStoredAnswersAsTheInput) {
  const int32_t r = NewRow(doc);
  // The sure switch would change the effort and the constraint switch the
  // constraints; with them as the scene holds them the phase is transparent.
  Edit(doc, [&] {
    doc.SetInt(doc.GetInt(A_SCENE, SCENE_CONSTRAIN), A_PHASE, r, PHASE_PARAM0 + static_cast<int32_t>(SolverPhase::P_WANTCNS));
    return 0;
  });
  LeafPhase leaf(doc);
  BasePhase base(&doc, r);
  EXPECT_EQ(base.Kind(), 0);
  EXPECT_EQ(FirstDifference(Answers(base, doc), Answers(leaf, doc)), "");
  // The solver phase answers a known lens from its seed: with none known it
  // is transparent too, alone and in a chain of two.
  Edit(doc, [&] {
    for (int32_t o = 0; o < leaf.ObjCount(); ++o)
      if (leaf.GetObjLensMode(o) == FOV_KNOWN) doc.SetInt(FOV_FIXED, A_OBJECT, o, OBJ_LENSMODE);
    return 0;
  });
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
  ASSERT_TRUE(ph);
  EXPECT_EQ(ph->Kind(), 1);
  EXPECT_EQ(FirstDifference(Answers(*ph, doc), Answers(leaf, doc)), "");
  const int32_t r2 = NewRow(doc);
  Edit(doc, [&] {
    ConnectPhaseInput(doc, r2, 0, PhaseRowRuid(doc, r));
    doc.SetInt(doc.GetInt(A_SCENE, SCENE_CONSTRAIN), A_PHASE, r2, PHASE_PARAM0 + static_cast<int32_t>(SolverPhase::P_WANTCNS));
    return 0;
  });
  std::unique_ptr<PhaseNode> ph2 = MakePhase(doc, r2);
  EXPECT_EQ(FirstDifference(Answers(*ph2, doc), Answers(leaf, doc)), "");
  // A pin to a row of a kind without a class (a newer file's) reads the regular scene.
  const int32_t other = NewRow(doc, 51);
  Edit(doc, [&] {
    doc.SetInt(PHASE_KIND_LAST + 1, A_PHASE, other, PHASE_KIND);
    return 0;
  });
  ASSERT_EQ(MakePhase(doc, other), nullptr);
  Edit(doc, [&] {
    ConnectPhaseInput(doc, r2, 0, PhaseRowRuid(doc, other));
    return 0;
  });
  std::unique_ptr<PhaseNode> ph3 = MakePhase(doc, r2);
  EXPECT_EQ(ph3->Input(0)->Kind(), -1);
  EXPECT_EQ(FirstDifference(Answers(*ph3, doc), Answers(leaf, doc)), "");
}

TEST_F(BasePhaseTest, StoredValuesShadowTheInputAndClearingShowsItAgain) {
  const int32_t r = NewRow(doc);
  std::unique_ptr<BasePhase> ph = Base(doc, r);
  LeafPhase leaf(doc);
  const int32_t o = ps.obj;
  HexKey mine;
  mine.x = 9, mine.y = 8, mine.z = 7, mine.valid = SAMPLE_KEY, mine.keytypes = 5;
  Edit(doc, [&] {
    ph->SetObjPathKey(o, 10, mine, HEX_SOLVE);
    return 0;
  });
  EXPECT_EQ(doc.GetLongId(A_PHASE, r, A_PHASE_OBJ_RUID, o), doc.GetLongId(A_OBJECT, o, OBJ_RUID));
  for (int32_t f = 0; f < kFrames; ++f) {
    HexKey a, b;
    ph->GetObjPathKey(o, f, a, HEX_SOLVE);
    if (f == 10) {
      EXPECT_EQ(a.x, 9.0);
      EXPECT_EQ(a.keytypes, 5);
      continue;
    }
    if (f < 10) {  // the list's earlier elements are the invalid default
      EXPECT_EQ(a.valid, SAMPLE_INVALID) << f;
      // choice 2 reads the seed where the stored sample is invalid
      ph->GetObjPathKey(o, f, a, HEX_SOLVE_ELSE_SEED);
      leaf.GetObjPathKey(o, f, b, HEX_SEED);
      EXPECT_EQ(a.x, b.x) << f;
      EXPECT_EQ(a.valid, b.valid) << f;
      continue;
    }
    leaf.GetObjPathKey(o, f, b, HEX_SOLVE);
    EXPECT_EQ(a.x, b.x) << f;
  }
  EXPECT_TRUE(ph->HasObjPath(o, false));
  Edit(doc, [&] {
    ph->ClearObjPathHist(o);
    return 0;
  });
  for (int32_t f = 0; f < kFrames; ++f) {
    HexKey a, b;
    ph->GetObjPathKey(o, f, a, HEX_SOLVE);
    leaf.GetObjPathKey(o, f, b, HEX_SOLVE);
    EXPECT_EQ(a.x, b.x) << f;
    EXPECT_EQ(a.valid, b.valid) << f;
  }

  // Scalars, the weight factor, the selection and the per-frame path.
  const int32_t t0 = ps.trk[0], t1 = ps.trk[1];
  Edit(doc, [&] {
    ph->SetObjScnErr(o, 2.5);
    ph->SetShotRate(0, 30.0);
    ph->SetTrkWeightScale(t0, 0.5);
    ph->SetTrkErr(t1, 0.125);
    ph->SetTrackerSel(t1, true);
    ph->SetTrackerSel(t0, false);
    ph->SetObjLensCenter(ps.left, Point(0.5, -0.5));
    ph->SetStereoValue(2, 1, 0.75);
    return 0;
  });
  EXPECT_EQ(ph->GetObjScnErr(o), 2.5);
  EXPECT_EQ(ph->GetObjScnErr(ps.cam), leaf.GetObjScnErr(ps.cam));
  EXPECT_EQ(ph->GetShotRate(0), 30.0);
  EXPECT_EQ(ph->GetShotRate(1), leaf.GetShotRate(1));
  EXPECT_EQ(leaf.GetTrkWeight(t0, 6), 0.5);
  EXPECT_EQ(ph->GetTrkWeight(t0, 6), 0.25);
  EXPECT_EQ(ph->GetTrkErr(t1), 0.125);
  EXPECT_TRUE(ph->IsTrackerSel(t1));
  EXPECT_FALSE(ph->IsTrackerSel(t0));
  EXPECT_TRUE(leaf.IsTrackerSel(t0));
  EXPECT_EQ(ph->NumSelTrackers(), 1);
  int32_t sel = -1;
  EXPECT_EQ(ph->SelTracker(sel, 0), t1);
  EXPECT_EQ(ph->GetObjLensCenter(ps.left).x, 0.5);
  EXPECT_EQ(ph->StereoValueAt(2, 1, 7), 0.75);
  EXPECT_EQ(ph->StereoKeyIndex(2, 1, 0), 1);
  EXPECT_EQ(ph->StereoKeyIndex(2, 1, 7), 0);
  SolverLensParms L;
  ph->GetObjLensModel(ps.left, 0, L);
  EXPECT_EQ(L.centerU, 0.5);
  EXPECT_EQ(L.centerV, -0.5);

  // The per-frame path: cleared reads 0 keys and the input at every frame;
  // solved at frames 2 and 8 only, the gaps fill on the straight line.
  Edit(doc, [&] {
    ph->ClearTrkIndPath(t1);
    return 0;
  });
  EXPECT_EQ(ph->NumTrkIndPathKeys(t1), 0);
  Vector v;
  EXPECT_EQ(ph->GetTrkIndPathKey(t1, 3, v), leaf.GetTrkIndPathKey(t1, 3, v));
  Edit(doc, [&] {
    ph->SetTrkIndPathKey(t1, 2, Vector(2, 4, 6), 2);
    ph->SetTrkIndPathKey(t1, 8, Vector(8, 1, 0), 2);
    ph->SetTrkIndPathKey(t1, kFrames - 1, Vector(), 0);
    FillTrkIndPathGaps(*ph, *ph, *ph, *ph, t1);
    return 0;
  });
  for (int32_t f = 0; f < kFrames; ++f) {
    const int32_t flag = ph->GetTrkIndPathKey(t1, f, v);
    const double u = std::clamp((f - 2) / 6.0, 0.0, 1.0);
    EXPECT_EQ(flag, f == 2 || f == 8 ? 2 : 1) << f;
    EXPECT_NEAR(v.x, 2 + 6 * u, 1e-6) << f;
    EXPECT_NEAR(v.y, 4 - 3 * u, 1e-6) << f;
    EXPECT_NEAR(v.z, 6 - 6 * u, 1e-6) << f;
  }
  // A per-frame tracker reports its world position from that path only.
  Edit(doc, [&] {
    ph->SetTrkSolved(t1, Vector(100, 100, 100), 2);
    return 0;
  });
  EXPECT_EQ(ph->GetTrkSolvedWorld(t1, 5, v), 1);
  EXPECT_NEAR(v.x, 5.0, 1e-6);
  // A far tracker moves with the camera.
  Edit(doc, [&] {
    ph->SetTrkSolved(t0, Vector(1, 2, 3), 1);
    ph->SetTrkGotFar(t0, 1);
    return 0;
  });
  HexKey cp;
  ph->GetObjPathKey(ps.cam, 4, cp, HEX_SOLVE_ELSE_SEED);
  EXPECT_EQ(ph->GetTrkSolvedWorld(t0, 4, v), 1);
  EXPECT_EQ(v.x, 1 + cp.x);
  EXPECT_EQ(v.z, 3 + cp.z);

  // ClearOutputs empties every output and keeps the selection.
  Edit(doc, [&] {
    ph->ClearOutputs();
    return 0;
  });
  EXPECT_EQ(ph->GetObjScnErr(o), leaf.GetObjScnErr(o));
  EXPECT_EQ(ph->GetTrkWeight(t0, 6), 0.5);
  EXPECT_TRUE(ph->IsTrackerSel(t1));
  EXPECT_FALSE(ph->IsTrackerSel(t0));
}

TEST_F(BasePhaseTest, PoseSettersUnwrapAgainstTheEarlierSample) {
  const int32_t r = NewRow(doc);
  std::unique_ptr<BasePhase> ph = Base(doc, r);
  // Stored poses come back as the scene's own pose conversion gives them.
  LeafPhase leaf(doc);
  Transform pose;
  leaf.GetObjTransform(ps.cam, 3, pose, HEX_SOLVE);
  Edit(doc, [&] {
    ph->SetObjTransform(ps.cam, 3, pose, SAMPLE_KEY, 0x3f);
    return 0;
  });
  HexKey a, b;
  ph->GetObjPathKey(ps.cam, 3, a, HEX_SOLVE);
  leaf.GetObjPathKey(ps.cam, 3, b, HEX_SOLVE);
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(a.Channel(c), b.Channel(c), 1e-12) << c;
  EXPECT_EQ(a.keytypes, 0x3f);
  // A pan a whole turn on from the earlier frame's is stored near it.
  HexKey turned = a;
  turned.pan += 2 * M_PI;
  Transform t2;
  HexKeyToTransform(turned, true, t2);
  Edit(doc, [&] {
    ph->SetObjTransform(ps.cam, 4, t2, SAMPLE_VALID, 0);
    return 0;
  });
  ph->GetObjPathKey(ps.cam, 4, b, HEX_SOLVE);
  EXPECT_NEAR(b.pan, a.pan, 1e-9);
  EXPECT_ZV_ASSERT(ph->SetObjPathKey(ps.cam, 1, a, HEX_SEED), "wh == HEX_SOLVE");
  EXPECT_ZV_ASSERT(ph->SetObjAdvParmKey(0, ps.obj, 1, 0.5), "A_PHASE_OBJ_ADVPARM0");
  EXPECT_ZV_ASSERT(ph->SetObjAnaDistKey(ps.obj, 1, 0.5), "A_PHASE_OBJ_ANADIST");
}

TEST_F(BasePhaseTest, AdvancedParametersStartFromTheModelDefault) {
  const int32_t r = NewRow(doc);
  std::unique_ptr<BasePhase> ph = Base(doc, r);
  Edit(doc, [&] {
    ph->InitObjAdvParm(1, ps.cam);
    ph->SetObjAdvParmKey(1, ps.cam, 4, 0.25);
    ph->InitObjAnaDist(ps.cam);
    return 0;
  });
  EXPECT_EQ(ph->GetObjAdvParm(1, ps.cam, 4), 0.25);
  EXPECT_EQ(ph->GetObjAdvParm(1, ps.cam, 9), 0.25);  // one key holds everywhere
  EXPECT_EQ(ph->GetObjAnaDist(ps.cam, 3), 0.0);      // an empty list reads its default
  LeafPhase leaf(doc);
  EXPECT_EQ(ph->GetObjAdvParm(0, ps.cam, 4), leaf.GetObjAdvParm(0, ps.cam, 4));
  // The key counts stay the input's.
  EXPECT_EQ(ph->NumObjAdvParmKeys(1, ps.cam), leaf.NumObjAdvParmKeys(1, ps.cam));
  // A started list without keys reads the model's default.
  Edit(doc, [&] {
    ph->InitObjAdvParm(2, ps.cam);
    return 0;
  });
  EXPECT_EQ(ph->GetObjAdvParm(2, ps.cam, 5), LensParmDefault(3, 2));
}

// ---------------------------------------------------------------- binding

TEST_F(BasePhaseTest, BindingRefusesAForeignRuidAndLoadingDropsIt) {
  const int32_t r = NewRow(doc);
  std::unique_ptr<BasePhase> ph = Base(doc, r);
  Edit(doc, [&] {
    ph->SetObjScnErr(ps.obj, 1.0);
    ph->SetTrkErr(ps.trk[2], 2.0);
    ph->SetShotBias(1, 3.0);
    return 0;
  });
  // A file whose results for object 1 carry object 2's RUID, and tracker 2's
  // tracker 0's: the setter stops, loading drops the element with a log line.
  Edit(doc, [&] {
    doc.SetLongId(doc.GetLongId(A_OBJECT, 2, OBJ_RUID), A_PHASE, r, A_PHASE_OBJ_RUID, ps.obj);
    doc.SetLongId(doc.GetLongId(A_TRACKER, 0, TRACKER_RUID), A_PHASE, r, A_PHASE_TRK_RUID, ps.trk[2]);
    return 0;
  });
  EXPECT_ZV_ASSERT(ph->SetObjScnErr(ps.obj, 1.5), "nid == oid");
  TempDir dir;
  const std::string path = dir.File("foreign.zvj");
  ASSERT_EQ(WriteScene(doc, path.c_str()), 1);
  SceneDoc back;
  ASSERT_EQ(ReadScene(back, path.c_str()), 1) << SceneIoReadErrorText();
  std::string refused;
  RunUpgradeLadder(back, SceneFileVersion(back), path.c_str(), &refused);
  EXPECT_EQ(refused, "");
  int32_t lines = 0;
  for (const std::string& l : back.solver_log) lines += l.find("belong to another row") != std::string::npos;
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(back.GetSafeType(A_PHASE, r, A_PHASE_OBJ_RUID, ps.obj), DT_NUL);
  EXPECT_EQ(back.GetSafeType(A_PHASE, r, 67, ps.obj), DT_NUL);
  EXPECT_EQ(back.GetSafeType(A_PHASE, r, 102, ps.trk[2]), DT_NUL);
  EXPECT_EQ(back.GetDouble(A_PHASE, r, 34, 1), 3.0);  // the shot's own stays
  std::unique_ptr<BasePhase> again = Base(back, r);
  LeafPhase leaf(back);
  EXPECT_EQ(again->GetObjScnErr(ps.obj), leaf.GetObjScnErr(ps.obj));
  back.BeginUndo();
  again->SetObjScnErr(ps.obj, 1.5);  // binds afresh
  back.AcceptUndo("bind");
  EXPECT_EQ(again->GetObjScnErr(ps.obj), 1.5);
  EXPECT_EQ(AlignPhaseRowOutputs(back, r), 0);
}

// ---------------------------------------------------------------- solving

std::vector<std::string>* gRuns = nullptr;
bool gFail = false;
bool RecordingSolve(const SolveOptions&, const SceneGroups& scene, SolveControl&, SolveSummary*,
                    const SolveRunContext&) {
  std::string name;
  dynamic_cast<PhaseNode&>(scene.paths).GetName(name);
  if (gRuns) gRuns->push_back(name);
  scene.paths.SetObjScnErr(0, 0.5 + static_cast<double>(gRuns ? gRuns->size() : 0));
  return !gFail;
}

TEST_F(BasePhaseTest, AChainSolvesInOrderOnceAndAnEditUpstreamUnsolvesIt) {
  std::vector<std::string> runs;
  gRuns = &runs;
  gFail = false;
  SetCrankSolveFn(RecordingSolve);
  const int32_t a = NewRow(doc), b = NewRow(doc), c = NewRow(doc);
  Edit(doc, [&] {
    ConnectPhaseInput(doc, b, 0, PhaseRowRuid(doc, a));
    ConnectPhaseInput(doc, c, 0, PhaseRowRuid(doc, b));
    return 0;
  });
  doc.solver_log.clear();
  Edit(doc, [&] { return MakePhase(doc, c)->Solve(); });
  EXPECT_EQ(runs, (std::vector<std::string>{"Phase1", "Phase2", "Phase3"}));
  std::vector<std::string> working;
  for (const std::string& l : doc.solver_log)
    if (l.rfind("Working on ", 0) == 0) working.push_back(l);
  EXPECT_EQ(working, (std::vector<std::string>{"Working on Phase1", "Working on Phase2", "Working on Phase3"}));
  for (int32_t r : {a, b, c}) EXPECT_TRUE(IsPhaseSolved(doc, r));
  // C reads what it stored, B's and A's stored results below it.
  EXPECT_EQ(MakePhase(doc, c)->GetObjScnErr(0), 3.5);
  EXPECT_EQ(MakePhase(doc, b)->GetObjScnErr(0), 2.5);
  // Solving again does nothing.
  const int32_t undos = doc.undolist.Count();
  Edit(doc, [&] { return MakePhase(doc, c)->Solve(); });
  EXPECT_EQ(runs.size(), 3u);
  EXPECT_EQ(doc.undolist.Count(), undos);
  // A parameter edit of A, as the panel makes it, unsolves C without writing C.
  const std::string rowC = RowDump(doc, c);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> pa = MakePhase(doc, a);
    pa->SetParamInt(SolverPhase::P_FILTER, 0);
    doc.SetInt(0, A_PHASE, a, PHASE_SOLVED);
    pa->ParamsChanged();
    return 0;
  });
  EXPECT_FALSE(IsPhaseSolved(doc, c));
  EXPECT_TRUE(RowDump(doc, c) == rowC);
  // A failing run leaves the phase's outputs empty and its flag clear.
  gFail = true;
  runs.clear();
  EXPECT_FALSE(Edit(doc, [&] { return MakePhase(doc, c)->Solve(); }));
  EXPECT_EQ(runs.size(), 1u);  // A failed; B and C did not run
  EXPECT_EQ(doc.GetInt(A_PHASE, a, PHASE_SOLVED), 0);
  EXPECT_EQ(doc.GetInt(A_PHASE, c, PHASE_SOLVED), 1);
  EXPECT_FALSE(IsPhaseSolved(doc, c));
  gRuns = nullptr;
}

// Phases wired into cycles of length 1 to 3 and written by hand into a scene
// file: building, solving, reading the graph and deleting all end; a solve of
// a phase on or fed by a cycle fails with a log line.
TEST_F(BasePhaseTest, CyclesWrittenByHandSolveDrawAndDeleteWithoutHanging) {
  SetCrankSolveFn(RecordingSolve);
  gRuns = nullptr;
  gFail = false;
  for (int32_t len = 1; len <= 3; ++len) {
    SCOPED_TRACE(len);
    PhaseScene fresh;
    SceneDoc& d = fresh.doc;
    // Rows as a file holds them: kind, name, RUID, pins and results, no
    // parameters; the last row feeds on the cycle and is the root.
    Unrecorded(d, [&] {
      d.MakeNode(A_PHASE);
      for (int32_t i = 0; i <= len; ++i) {
        d.MakeNode(A_PHASE, i);
        d.SetString(("Hand" + std::to_string(i)).c_str(), A_PHASE, i, PHASE_NAME);
        d.SetInt(1, A_PHASE, i, PHASE_KIND);
        d.SetLongId(1000 + i, A_PHASE, i, PHASE_RUID);
        d.SetInt(1, A_PHASE, i, PHASE_SOLVED);
        d.MakeNode(A_PHASE, i, PHASE_INPUTS);
        const int32_t in = i == len ? 0 : (i + 1) % len;
        d.SetLongId(1000 + in, A_PHASE, i, PHASE_INPUTS, 0);
        d.MakeNode(A_PHASE, i, A_PHASE_OBJ_RUID);
        d.SetLongId(d.GetLongId(A_OBJECT, 0, OBJ_RUID), A_PHASE, i, A_PHASE_OBJ_RUID, 0);
        d.MakeNode(A_PHASE, i, 67);
        d.SetDouble(7.0 + i, A_PHASE, i, 67, 0);
      }
      d.SetLongId(1000 + len, A_SCENE, SCENE_ROOTPHASE);
    });
    TempDir dir;
    const std::string path = dir.File("hand.zvj");
    ASSERT_EQ(WriteScene(d, path.c_str()), 1);
    SceneDoc back;
    ASSERT_EQ(ReadScene(back, path.c_str()), 1) << SceneIoReadErrorText();
    for (int32_t i = 0; i <= len; ++i) {
      std::unique_ptr<PhaseNode> ph = MakePhase(back, i);
      ASSERT_TRUE(ph);
      // The pin closing the cycle reads as the regular scene below the path.
      EXPECT_GE(ph->GetObjScnErr(0), 7.0);
      EXPECT_TRUE(IsPhaseReachable(back, i));
      EXPECT_TRUE(IsPhaseSolved(back, i));
    }
    back.BeginUndo();
    back.SetInt(0, A_PHASE, 0, PHASE_SOLVED);
    back.AcceptUndo("Unsolve");
    for (int32_t i = 0; i <= len; ++i) {
      back.solver_log.clear();
      back.BeginUndo();
      EXPECT_FALSE(MakePhase(back, i)->Solve());
      back.AcceptUndo("Solve");
      ASSERT_EQ(back.solver_log.size(), 1u);
      EXPECT_NE(back.solver_log[0].find("cycle"), std::string::npos) << back.solver_log[0];
    }
    while (back.GetCount(A_PHASE) > 0) {
      back.BeginUndo();
      DeletePhaseRow(back, back.GetCount(A_PHASE) - 1);
      back.AcceptUndo("Delete");
      for (int32_t i = 0; i < back.GetCount(A_PHASE); ++i) {
        IsPhaseReachable(back, i);
        IsPhaseSolved(back, i);
        MakePhase(back, i)->GetObjScnErr(0);
      }
    }
  }
}

// ---------------------------------------------------------------- parameters

TEST_F(BasePhaseTest, ParametersAndTheTrackerSet) {
  const int32_t r = NewRow(doc);
  std::unique_ptr<BasePhase> ph = Base(doc, r);
  EXPECT_EQ(ph->NParam(), SolverPhase::P_COUNT);
  std::string key;
  ph->ParamName(9, key);
  EXPECT_EQ(key, "sure");
  ph->ParamName(12, key);
  EXPECT_EQ(key, "Param12");
  SettingDef def;
  ASSERT_TRUE(ph->FindParmDef(SolverPhase::P_ZWT, def));
  EXPECT_STREQ(def.label, "Run ZWTs");
  EXPECT_EQ(def.attr, A_PHASE);
  EXPECT_EQ(def.index[0], -2);
  EXPECT_EQ(def.index[2], -1);
  EXPECT_FALSE(ph->FindParmDef(11, def));
  EXPECT_EQ(ph->ParamSign(2), 1.0);
  Edit(doc, [&] {
    ph->SetParamDouble(12, 0.5);
    ph->SetParamString(13, "text");
    ph->SetParamObj(14, ps.obj);
    ph->SetParamTracker(15, ps.trk[3]);
    ph->SetParamMesh(16, -1);
    ph->InitParamCurve(17, 2.0);
    ph->SetParamKey(17, 10, 4.0);
    ph->SetMainObj(ps.left);
    for (int32_t t : {ps.trk[4], ps.trk[1], ps.trk[3], ps.trk[1]}) ph->TkSetSelected(t, true);
    return 0;
  });
  EXPECT_EQ(ph->NParam(), 18);
  EXPECT_EQ(ph->GetParamDouble(12), 0.5);
  std::string text;
  ph->GetParamString(13, text);
  EXPECT_EQ(text, "text");
  int32_t out = -2;
  EXPECT_EQ(ph->GetParamObj(out, 14), ps.obj);
  EXPECT_EQ(ph->GetParamTracker(out, 15), ps.trk[3]);
  EXPECT_EQ(ph->GetParamMesh(out, 16), -1);
  EXPECT_EQ(doc.GetLongId(A_PHASE, r, PHASE_PARAM0 + 16), 0);
  EXPECT_EQ(ph->GetMainObj(out), ps.left);
  EXPECT_TRUE(ph->IsParamAnimated(17));
  EXPECT_FALSE(ph->IsParamAnimated(12));
  EXPECT_EQ(ph->GetParamAt(17, 0), 2.0);
  EXPECT_NEAR(ph->GetParamAt(17, 5), 3.0, 1e-12);  // a natural spline through two keys is the line
  EXPECT_TRUE(ph->ParamHasKeyAt(17, 10));
  EXPECT_FALSE(ph->ParamHasKeyAt(17, 5));
  Edit(doc, [&] {
    ph->ScaleParamCurve(17, 0.5);
    return 0;
  });
  EXPECT_EQ(ph->GetParamAt(17, 10), 2.0);
  Edit(doc, [&] {
    ph->DeleteParamKeys(17, 0, kDelKeysAll);
    return 0;
  });
  EXPECT_FALSE(ph->ParamHasKeyAt(17, 10));
  // The tracker set stays sorted by RUID.
  ASSERT_EQ(ph->TkNSelected(), 3);
  for (int32_t i = 1; i < 3; ++i)
    EXPECT_LT(doc.GetLongId(A_PHASE, r, PHASE_TRKSET, i - 1), doc.GetLongId(A_PHASE, r, PHASE_TRKSET, i));
  EXPECT_EQ(ph->TkNthSelected(out, 0), ps.trk[1]);
  EXPECT_TRUE(ph->TkIsSelected(ps.trk[4]));
  EXPECT_FALSE(ph->TkIsSelected(ps.trk[0]));
  Edit(doc, [&] {
    ph->TkSetSelected(ps.trk[4], false);
    return 0;
  });
  EXPECT_EQ(ph->TkNSelected(), 2);
  Edit(doc, [&] {
    ph->TkClearSelection();
    ph->DeleteParam(12);
    return 0;
  });
  EXPECT_EQ(ph->TkNSelected(), 0);
  ph->GetParamString(12, text);  // the text moved down
  EXPECT_EQ(text, "text");
  // A reference to a row that went away reads as none.
  Edit(doc, [&] {
    doc.SetLongId(424242, A_PHASE, r, PHASE_PARAM0 + 13);
    return 0;
  });
  EXPECT_EQ(ph->GetParamObj(out, 13), -1);
  // A value of another type than asked reads as 0.
  EXPECT_EQ(ph->GetParamInt(12), 0);
}

// Shifting a shot in time moves the animated parameters of the phases whose
// main object is on it; one undo step gives the same bytes back.
TEST_F(BasePhaseTest, TimeShiftMovesTheKeysOfPhasesOnTheShot) {
  const int32_t on = NewRow(doc), off = NewRow(doc);
  Edit(doc, [&] {
    for (int32_t r : {on, off}) {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
      ph->SetMainObj(r == on ? ps.cam : ps.left);
      ph->InitParamCurve(12, 1.0);
      ph->SetParamKey(12, 2, 3.0);
      ph->SetParamKey(12, 5, 6.0);
    }
    return 0;
  });
  const std::string bytes = ps.Bytes();
  Edit(doc, [&] { return TimeShiftShot(doc, 0, 3); });
  std::unique_ptr<PhaseNode> a = MakePhase(doc, on), b = MakePhase(doc, off);
  EXPECT_TRUE(a->ParamHasKeyAt(12, 5));
  EXPECT_TRUE(a->ParamHasKeyAt(12, 8));
  EXPECT_FALSE(a->ParamHasKeyAt(12, 2));
  EXPECT_EQ(a->GetParamAt(12, 8), 6.0);
  EXPECT_TRUE(b->ParamHasKeyAt(12, 2));
  EXPECT_TRUE(b->ParamHasKeyAt(12, 5));
  doc.UndoStep();
  EXPECT_TRUE(ps.Bytes() == bytes);
}

// Every edit through a phase, its solve and its commit is one undo step: undo
// gives the same bytes back, redo the edited tree, and the saved scene reads
// the edit back.
TEST_F(BasePhaseTest, EveryPhaseEditIsOneUndoStep) {
  std::vector<std::string> runs;
  gRuns = &runs;
  gFail = false;
  SetCrankSolveFn(RecordingSolve);
  const int32_t a = NewRow(doc), b = NewRow(doc);
  Edit(doc, [&] {
    ConnectPhaseInput(doc, b, 0, PhaseRowRuid(doc, a));
    SetRootPhase(doc, b);
    return 0;
  });
  auto ph = [&](int32_t r) { return MakePhase(doc, r); };
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  const std::vector<Step> steps = {
      {"path key", [&] {
         HexKey k;
         k.x = 1, k.valid = SAMPLE_KEY;
         ph(a)->SetObjPathKey(ps.obj, 3, k, HEX_SOLVE);
       }},
      {"fov", [&] { ph(a)->SetObjFovHist(ps.cam, 2, 0.5, SAMPLE_KEY); }},
      {"lens", [&] { ph(b)->SetObjDistort(ps.left, 0.125); }},
      {"tracker", [&] { ph(b)->SetTrkSolved(ps.trk[2], Vector(1, 2, 3), 1); }},
      {"selection", [&] { ph(b)->SetTrackerSel(ps.trk[3], true); }},
      {"parameter", [&] { ph(a)->SetParamInt(SolverPhase::P_FILTER, 0); }},
      {"curve", [&] { ph(a)->InitParamCurve(12, 2.0); }},
      {"tracker set", [&] { ph(a)->TkSetSelected(ps.trk[1], true); }},
      {"main object", [&] { ph(a)->SetMainObj(ps.obj); }},
      {"zero-weighted", [&] { ph(b)->UpdateZWTrackers(ps.cam); }},
      {"solve", [&] { ph(b)->Solve(); }},
      {"solve and commit", [&] {
         std::unique_ptr<PhaseNode> root = ph(b);
         root->Solve();
         CommitPhase(*root);
       }},
      {"clear outputs", [&] { ph(b)->ClearOutputs(); }},
  };
  TempDir dir;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::string before = Dump(doc);
    const std::string bytes = ps.Bytes();
    doc.BeginUndo();
    s.edit();
    doc.AcceptUndo(s.name);
    const std::string after = Dump(doc);
    EXPECT_TRUE(after != before);
    const std::string path = dir.File("edit.zvj");
    ASSERT_EQ(WriteScene(doc, path.c_str()), 1);
    SceneDb back;
    ASSERT_EQ(ReadScene(back, path.c_str()), 1);
    EXPECT_TRUE(Dump(back) == after);
    doc.UndoStep();
    EXPECT_TRUE(Dump(doc) == before);
    EXPECT_TRUE(ps.Bytes() == bytes);
    doc.RedoStep();
    EXPECT_TRUE(Dump(doc) == after);
  }
  gRuns = nullptr;
}

// ---------------------------------------------------------------- the solver phase

TEST_F(BasePhaseTest, SolverPhaseTableDefaultsAndAnswers) {
  const int32_t saved = PrefInt(PREF_AUTOPLACE, 0);
  SetPrefInt(PREF_AUTOPLACE, 5);
  Edit(doc, [&] {
    doc.SetInt(1, A_SCENE, SCENE_CONSTRAIN);
    doc.SetInt(0, A_SCENE, SCENE_RUNTEXTURE);
    return 0;
  });
  const int32_t r = NewRow(doc);
  SetPrefInt(PREF_AUTOPLACE, saved);
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
  const int32_t want[10] = {1, 1, 1, 1, 1, 1, 0, 1, 1, 0};
  for (int32_t p = 0; p < 10; ++p) EXPECT_EQ(ph->GetParamInt(p), want[p]) << p;
  EXPECT_EQ(ph->NumInputs(), 1);
  EXPECT_EQ(PhasePinRuid(doc, r, 0), 0);
  std::string s;
  ph->KindName(s);
  EXPECT_EQ(s, "Solve");
  ph->Category(s);
  EXPECT_EQ(s, "Solver");
  ph->Describe(s);
  EXPECT_EQ(s, "Full Solve, subject to enables for various portions");
  ph->InputLabel(0, s);
  EXPECT_EQ(s, "Source");
  const SettingDef* table = nullptr;
  ASSERT_EQ(ph->GetParmTable(&table, 2), 10);
  const char* keys[10] = {"sure", "autoplace", "wantcns", "postalign", "filter",
                          "zwt",  "texture",   "mo-cap",  "light",     "flex"};
  const int32_t params[10] = {9, 0, 7, 8, 1, 2, 6, 3, 4, 5};
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_STREQ(table[i].key, keys[i]);
    EXPECT_EQ(table[i].code, DC_CHECK);
    EXPECT_EQ(table[i].index[1], PHASE_PARAM0 + params[i]);
    EXPECT_STREQ(table[i].dflt, "0");
    EXPECT_STREQ(table[i].category, "Solver Phase");
  }
  // Post steps follow the switches; growing always runs.
  struct Step {
    int32_t step, param;
  };
  const Step steps[] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}, {7, 1}, {9, 8}};
  for (int32_t on = 0; on <= 1; ++on) {
    Edit(doc, [&] {
      for (int32_t p = 0; p < 10; ++p) ph->SetParamInt(p, on);
      return 0;
    });
    for (const Step& st : steps) EXPECT_EQ(ph->WantsPostStep(st.step), on) << st.step;
    EXPECT_EQ(ph->WantsPostStep(8), 1);
    EXPECT_EQ(ph->WantsPostStep(42), 1);
    EXPECT_EQ(ph->WantsPostStep(100), 0);
    EXPECT_EQ(ph->GetConstrain(), on);
  }
  // Sure: its value for every object; clear: the input's effort.
  LeafPhase leaf(doc);
  Edit(doc, [&] {
    ph->SetParamInt(SolverPhase::P_SURE, 4);
    return 0;
  });
  for (int32_t o = 0; o < leaf.ObjCount(); ++o) EXPECT_EQ(ph->GetObjEffort(o), 4);
  Edit(doc, [&] {
    ph->SetParamInt(SolverPhase::P_SURE, 0);
    return 0;
  });
  for (int32_t o = 0; o < leaf.ObjCount(); ++o) EXPECT_EQ(ph->GetObjEffort(o), leaf.GetObjEffort(o));
  // A known-lens camera reports its seed field of view whatever the row holds.
  Edit(doc, [&] {
    doc.SetInt(FOV_KNOWN, A_OBJECT, ps.left, OBJ_LENSMODE);
    ph->SetObjFovHist(ps.left, 3, 1.25, SAMPLE_KEY);
    ph->SetObjFovHist(ps.cam, 3, 1.25, SAMPLE_KEY);
    return 0;
  });
  double a = 0, b = 0;
  EXPECT_EQ(ph->GetObjFovHist(ps.left, 3, a), leaf.GetObjFovSeed(ps.left, 3, b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(ph->GetObjFovHistKeyType(ps.left, 3), leaf.GetObjFovSeedKeyType(ps.left, 3));
  ph->GetObjFovHist(ps.cam, 3, a);
  EXPECT_EQ(a, 1.25);
  // The kind list holds the solver phase.
  bool found = false;
  for (const PhaseKindEntry& e : BuildPhaseKindList())
    found = found || (e.kind == 1 && e.name == "Solve" && e.category == "Solver");
  EXPECT_TRUE(found);
  EXPECT_EQ(NewPhaseObject(PHASE_KIND_LAST + 1, &doc, -1), nullptr);
}

// Zero-weighted trackers re-solved on the workers equal the serial solve.
TEST_F(BasePhaseTest, ZeroWeightedTrackersOnTheWorkersEqualTheSerialSolve) {
  const int32_t r = NewRow(doc);
  Edit(doc, [&] {
    for (int32_t t : ps.trk) doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
    return 0;
  });
  auto run = [&](ParallelTaskPool* pool) {
    ParallelTaskPool* was = SetTrackingPool(pool);
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
      ph->ClearOutputs();
      ph->UpdateZWTrackers(ps.cam);
      ph->UpdateZWTrackers(ps.left);
      return 0;
    });
    SetTrackingPool(was);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
    std::string s;
    for (int32_t t : ps.trk) {
      Vector v;
      ph->GetTrkSolved(v, t);
      s += std::to_string(ph->GetTrkIsSolved(t)) + " " + std::to_string(v.x) + " " + std::to_string(v.y) + " " +
           std::to_string(ph->GetTrkErr(t)) + ";";
    }
    return s;
  };
  const std::string serial = run(nullptr);
  ParallelTaskPool pool(4);
  const std::string parallel = run(&pool);
  EXPECT_EQ(serial, parallel);
  // The regular scene was not written.
  LeafPhase leaf(doc);
  EXPECT_EQ(leaf.GetTrkIsZWT(ps.trk[0]), 1);
}

}  // namespace
