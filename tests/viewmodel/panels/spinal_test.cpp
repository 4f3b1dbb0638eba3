#include "viewmodel/panels/spinal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "phases/passthru.h"
#include "phases/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/schema.h"
#include "viewmodel/panels/spinaldlg.h"
#include "solver/crankops.h"
#include "solver/solverun.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/uistate.h"

namespace {

using phtest::BakeTruth;
using phtest::WriteMemScene;

constexpr int32_t kFrames = 20;
constexpr int32_t kDragFrame = 7;

// The window as spinal editing sees it: open, with its two status lines.
class RecordingUi : public SpinalUiHooks {
 public:
  RecordingUi() { SetSpinalUiHooks(this); }
  ~RecordingUi() override { SetSpinalUiHooks(nullptr); }
  bool WindowOpen(SceneDoc&) override { return open; }
  void SetStatus(SceneDoc&, int32_t line, const std::string& text) override { status[line & 1] = text; }
  void SetBusy(SceneDoc&, bool b) override { busy.push_back(b); }
  bool open = true;
  std::string status[2];
  std::vector<bool> busy;
};

// A generated solved scene: one camera (and a world-held moving object) in
// Refine mode, Constrain on, the camera current, frame kDragFrame current.
struct Scene {
  static GenOptions Options(int32_t lensMode, bool moving) {
    GenOptions opt;
    opt.frames = kFrames;
    opt.trackers = 40;
    opt.noise = 1e-3;
    opt.gapRate = 0.0;
    opt.lensMode = lensMode;
    opt.movingObject = moving;
    opt.objTrackers = 12;
    return opt;
  }
  explicit Scene(int32_t lensMode = FOV_FIXED, bool moving = false)
      : g(MakeScene(31, Options(lensMode, moving))), ts(kFrames) {
    BakeTruth(g);
    WriteMemScene(g.phase, ts);
    SceneDoc& d = ts.doc;
    Unrecorded(d, [&] {
      d.SetInt(1, A_SCENE, SCENE_CONSTRAIN);
      for (int32_t o = 0; o < d.GetSafeCount(A_OBJECT); ++o) d.SetInt(SOLVE_REFINE, A_OBJECT, o, OBJ_SOLVEMD);
      d.SetInt(lensMode, A_OBJECT, 0, OBJ_LENSMODE);
      d.SetDouble(60.0, A_SCENE, SCENE_SPINAL_WEIGHT);
      d.SetDouble(0.0, A_SCENE, SCENE_SPINAL_DRAG);
      d.SetDouble(100.0, A_SCENE, SCENE_SPINAL_DONE);
      d.SetInt(0, A_SCENE, SCENE_SPINAL_UPDALL);
      SetCurrentThing(d, SelThing{TK_CAMERA, 0});
    });
    d.activeObject = 0;
    d.currentFrame = kDragFrame;
  }
  SceneDoc& doc() { return ts.doc; }
  GenScene g;
  TrkScene ts;
};

// The edit of a move drag: the camera's solved pose at f shifted.
void MoveCamera(SceneDoc& d, int32_t f, const Vector& by) {
  Transform T;
  int32_t kt = 0;
  ASSERT_NE(GetObjSolvedTransform(d, 0, f, T, &kt), 0);
  T.m[3][0] += by.x, T.m[3][1] += by.y, T.m[3][2] += by.z;
  SetObjSolvedTransform(d, 0, f, T, SAMPLE_KEY, 63);
}

// The edit of a rotate drag: the camera's solved pose at f turned about its origin.
void TurnCamera(SceneDoc& d, int32_t f, const Vector& angles) {
  Transform T;
  int32_t kt = 0;
  ASSERT_NE(GetObjSolvedTransform(d, 0, f, T, &kt), 0);
  Transform R;
  R.RotFromAnglesXYZ(angles);
  Transform turned = R * T;
  turned.SetRow(3, T.Origin());
  SetObjSolvedTransform(d, 0, f, turned, SAMPLE_KEY, 63);
}

// What a solve leaves: every solved pose, field of view and tracker position.
std::vector<double> Solution(SceneDoc& d) {
  std::vector<double> v;
  for (int32_t o = 0; o < d.GetSafeCount(A_OBJECT); ++o)
    for (int32_t f = 0; f < kFrames; ++f) {
      Transform T;
      v.push_back(GetObjSolvedTransform(d, o, f, T));
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) v.push_back(T.m[r][c]);
      double fov = 0.0;
      v.push_back(GetObjFovHistKey(d, o, f, fov));
      v.push_back(fov);
    }
  PassThruPhase ph(d);
  for (int32_t t = 0; t < ph.TrkCount(); ++t) {
    Vector p;
    ph.GetTrkSolved(p, t);
    v.push_back(ph.GetTrkIsSolved(t));
    v.push_back(p.x), v.push_back(p.y), v.push_back(p.z);
  }
  return v;
}

// Largest difference relative to the largest magnitude.
double RelDiff(const std::vector<double>& a, const std::vector<double>& b) {
  EXPECT_EQ(a.size(), b.size());
  double d = 0.0, m = 1e-300;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    d = std::max(d, std::fabs(a[i] - b[i]));
    m = std::max(m, std::fabs(a[i]));
  }
  return d / m;
}

// The same seed key, locks and weights a move drag at f sets, written with
// the scene's own calls.
void SeedKeyLockAndWeight(SceneDoc& d, int32_t f, double db, bool rotate = false) {
  KeyedTransform k;
  ASSERT_NE(GetObjTransform(d, 0, f, k, PATH_SOLVED), 0);
  k.valid = SAMPLE_KEY, k.keytypes = 63;
  SetObjTransform(d, 0, f, k, PATH_SEED);
  FillObjPathFromKeys(d, 0, true, true);
  const int32_t bits = rotate ? 56 : 7;
  SetObjAxisLockAt(d, 0, f, bits, bits);
  SetObjAxisLockAt(d, 0, f + 1, 0, bits);
  for (int32_t ch = rotate ? 3 : 0, n = 0; n < 3; ++ch, ++n) KeyObjKeyedAttr(d, ch, 0, f, db);
}

}  // namespace

TEST(Spinal, DecibelsToLinearWeights) {
  // 0 dB is the "no weight" value; otherwise 10^((w - 60) / 20).
  for (double w : {0.0, 0.5, 15.0, 40.0, 60.0, 80.0, 120.0}) {
    const double want = w == 0.0 ? 0.0 : std::pow(10.0, (w - 60.0) / 20.0);
    EXPECT_NEAR(SpinalDbToLinear(w), want, 1e-14 * std::max(1.0, want)) << w;
  }
  EXPECT_EQ(SpinalDbToLinear(0.0), 0.0);
  EXPECT_EQ(SpinalDbToLinear(60.0), 1.0);
}

// Each refusal answers 0, opens nothing and names its reason.
TEST(Spinal, RefusalsAndTheirStatusTexts) {
  struct Case {
    const char* name;
    int32_t kind;
    void (*setup)(SceneDoc&);
    const char* text;  // "" silent
  };
  const Case cases[] = {
      {"mode Off", SPINAL_MOVE, [](SceneDoc& d) { UiState(d).spinal_mode = SPINAL_OFF; }, ""},
      {"plain tracker", SPINAL_MOVE,
       [](SceneDoc& d) {
         d.SetInt(0, A_TRACKER, 0, TRACKER_ISSEED);
         d.SetInt(0, A_TRACKER, 0, TRACKER_AXLOCK);
         SetCurrentThing(d, SelThing{TK_TRACKER, 0});
       },
       "Tracker must be seed or Lock Point"},
      {"Constrain off", SPINAL_MOVE, [](SceneDoc& d) { d.SetInt(0, A_SCENE, SCENE_CONSTRAIN); },
       "Constrain checkbox must be on"},
      {"Whole mode", SPINAL_ROTATE, [](SceneDoc& d) { UiState(d).affect_whole = 1; }, "'Whole' mode must be off"},
      {"seed path shown", SPINAL_MOVE, [](SceneDoc& d) { UiState(d).SetViewFlag(0x20000, true); },
       "'View/Show seed path' must be off"},
      {"fixed lens, lens FOV", SPINAL_LENS_FOV, [](SceneDoc& d) { d.SetInt(1, A_OBJECT, 0, OBJ_LENSMODE); },
       "Not effective in this lens mode"},
      {"fixed with estimate, lock FOV", SPINAL_LOCK_FOV,
       [](SceneDoc& d) { d.SetInt(3, A_OBJECT, 0, OBJ_LENSMODE); }, "Not effective in this lens mode"},
      {"Align, lens FOV", SPINAL_LENS_FOV,
       [](SceneDoc& d) {
         d.SetInt(2, A_OBJECT, 0, OBJ_LENSMODE);
         UiState(d).spinal_mode = SPINAL_ALIGN;
       },
       "Not effective in this lens mode"},
      {"From Seed Points object", SPINAL_WEIGHT, [](SceneDoc& d) { d.SetInt(4, A_OBJECT, 1, OBJ_SOLVEMD); },
       "Solver must be Refine or Disable"},
      {"Automatic camera", SPINAL_MOVE, [](SceneDoc& d) { d.SetInt(0, A_OBJECT, 0, OBJ_SOLVEMD); },
       "Solver must be Refine or Disable"},
      {"a moving object current for a move is fine, a mesh-less nothing is silent", SPINAL_MOVE,
       [](SceneDoc& d) { SetCurrentThing(d, SelThing{TK_MESH, 0}); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(FOV_FIXED, true);
    SceneDoc& d = s.doc();
    RecordingUi ui;
    UiState(d).spinal_mode = SPINAL_SOLVE;
    Unrecorded(d, [&] { c.setup(d); });
    const std::string before = s.ts.Bytes();
    d.BeginUndo();
    EXPECT_EQ(SpinalBegin(d, c.kind), 0);
    EXPECT_EQ(SpinalDrag(d), 0);
    EXPECT_EQ(SpinalRelease(d), 0);
    d.AcceptUndo("3-D Move");
    EXPECT_EQ(ui.status[0], c.text);
    EXPECT_EQ(SpinalDragCrank(d), nullptr);
    EXPECT_TRUE(ui.busy.empty());
    EXPECT_TRUE(s.ts.Bytes() == before);
  }
  // Objects in Individual mocap and GeoHTrack mode do not block; a seed
  // tracker turns any drag into a tracker drag.
  for (int32_t mode : {SOLVE_MOCAP, SOLVE_GEOHTRACK, SOLVE_DISABLED}) {
    Scene s(FOV_FIXED, true);
    SceneDoc& d = s.doc();
    RecordingUi ui;
    UiState(d).spinal_mode = SPINAL_SOLVE;
    Unrecorded(d, [&] {
      d.SetInt(mode, A_OBJECT, 1, OBJ_SOLVEMD);
      d.SetInt(1, A_TRACKER, 2, TRACKER_ISSEED);
      SetCurrentThing(d, SelThing{TK_TRACKER, 2});
    });
    d.BeginUndo();
    EXPECT_EQ(SpinalBegin(d, SPINAL_ROTATE), 1) << mode;
    EXPECT_EQ(SpinalDragKind(d), SPINAL_TRACKER);
    EXPECT_EQ(ui.busy, std::vector<bool>{true});
    EXPECT_EQ(SpinalAbort(d), 1);
    d.AbandonUndo();
    EXPECT_EQ(SpinalDragCrank(d), nullptr);
    EXPECT_EQ(SpinalAbort(d), 0);
  }
}

// A move or rotate drag in Solve mode released with ample time lands where
// a Refine solve of the scene lands with the same seed key, lock and weight.
TEST(Spinal, DragReleaseEqualsARefineSolveWithTheSameLock) {
  for (bool rotate : {false, true}) {
    SCOPED_TRACE(rotate ? "rotate" : "move");
    const Vector by(0.05, -0.03, 0.02), turn(0.01, -0.02, 0.015);
    auto edit = [&](SceneDoc& d, double part) {
      if (rotate)
        TurnCamera(d, kDragFrame, turn * part);
      else
        MoveCamera(d, kDragFrame, by * part);
    };
    std::vector<double> spinal, refine;
    int32_t lockAfter[kFrames] = {}, lockRefine[kFrames] = {};
    Transform dragged;
    {
      Scene s;
      SceneDoc& d = s.doc();
      RecordingUi ui;
      UiState(d).spinal_mode = SPINAL_SOLVE;
      d.BeginUndo();
      d.MarkSubUndo();
      ASSERT_EQ(SpinalBegin(d, rotate ? SPINAL_ROTATE : SPINAL_MOVE), 1);
      ASSERT_NE(SpinalDragCrank(d), nullptr);
      for (int step = 1; step <= 3; ++step) {
        d.RollbackSubUndo();
        edit(d, step / 3.0);
        if (step == 3) GetObjSolvedTransform(d, 0, kDragFrame, dragged);
        ASSERT_EQ(SpinalDrag(d), 1);
      }
      ASSERT_EQ(SpinalRelease(d), 1);
      d.AcceptUndo(rotate ? "3-D Rotate" : "3-D Move");
      EXPECT_EQ(SpinalDragCrank(d), nullptr);
      EXPECT_EQ(ui.busy, (std::vector<bool>{true, false}));
      std::printf("release status: %s / %s\n", ui.status[0].c_str(), ui.status[1].c_str());
      EXPECT_NE(ui.status[0].find("iterations, done"), std::string::npos) << ui.status[0];
      spinal = Solution(d);
      for (int32_t f = 0; f < kFrames; ++f) lockAfter[f] = GetObjAxisLockAt(d, 0, f);
      // The lock pulled the camera to where it was dragged.
      Transform T;
      ASSERT_NE(GetObjSolvedTransform(d, 0, kDragFrame, T), 0);
      // A move locks the position, a rotation the orientation.
      double off = 0.0;
      for (int r = rotate ? 0 : 3; r < (rotate ? 3 : 4); ++r)
        for (int c = 0; c < 3; ++c) off = std::max(off, std::fabs(T.m[r][c] - dragged.m[r][c]));
      std::printf("dragged %s against the released one: %.3g\n", rotate ? "rotation" : "position", off);
      EXPECT_LT(off, 0.5 * (rotate ? turn.Length() : by.Length()));
    }
    {
      Scene s;
      SceneDoc& d = s.doc();
      d.BeginUndo();
      edit(d, 1.0);
      SeedKeyLockAndWeight(d, kDragFrame, 60.0, rotate);
      PassThruPhase pass(d);
      ASSERT_TRUE(pass.Solve());
      d.AcceptUndo("3-D solver");
      refine = Solution(d);
      for (int32_t f = 0; f < kFrames; ++f) lockRefine[f] = GetObjAxisLockAt(d, 0, f);
    }
    for (int32_t f = 0; f < kFrames; ++f) EXPECT_EQ(lockAfter[f], lockRefine[f]) << f;
    const double rel = RelDiff(spinal, refine);
    std::printf("spinal release against the refine solve: %.3g relative\n", rel);
    EXPECT_LE(rel, 1e-9);
  }
}

// Align mode: the path is the run's pre-alignment called directly.
TEST(Spinal, AlignDragEqualsPreAlignCalledDirectly) {
  const Vector by(0.4, 0.1, -0.2);
  std::vector<double> spinal, direct;
  std::string fom;
  {
    Scene s;
    SceneDoc& d = s.doc();
    RecordingUi ui;
    UiState(d).spinal_mode = SPINAL_ALIGN;
    Unrecorded(d, [&] { d.SetDouble(1.0, A_SCENE, SCENE_SPINAL_DRAG); });
    d.BeginUndo();
    d.MarkSubUndo();
    ASSERT_EQ(SpinalBegin(d, SPINAL_MOVE), 1);
    d.RollbackSubUndo();
    MoveCamera(d, kDragFrame, by);
    ASSERT_EQ(SpinalDrag(d), 1);
    fom = ui.status[0];
    spinal = Solution(d);
    ASSERT_EQ(SpinalRelease(d), 1);
    d.AcceptUndo("3-D Move");
  }
  {
    Scene s;
    SceneDoc& d = s.doc();
    d.BeginUndo();
    // The run holds the solution of the drag's start; the moved pose is the
    // seed key and the lock's target.
    Transform start;
    ASSERT_NE(GetObjSolvedTransform(d, 0, kDragFrame, start), 0);
    MoveCamera(d, kDragFrame, by);
    SeedKeyLockAndWeight(d, kDragFrame, 60.0);
    SetObjSolvedTransform(d, 0, kDragFrame, start, SAMPLE_KEY, 63);
    PassThruPhase ph(d);
    std::atomic<int32_t> stop{0};
    SolveRun c(ph, ph, &stop);
    c.ReloadObject(0);
    c.ReloadObject(1);
    if (c.crank.lens[0]->fovMode == FOV_FIXED) AverageFixedFov(*c.crank.lens[0]);
    c.crank.ToPathForm(0, -1);
    c.crank.PreAlign(0);
    c.crank.ToSolverForm(0, -1);
    ResetSolve(d, RESET_SILENT);
    c.StoreSolution();
    d.AcceptUndo("direct");
    direct = Solution(d);
    char want[128];
    std::snprintf(want, sizeof want, "%s: fom %lf\n", c.crank.obj[0]->text.c_str(), c.crank.spinalValue);
    EXPECT_EQ(fom, want);
  }
  const double rel = RelDiff(spinal, direct);
  std::printf("align drag against PreAlign: %.3g relative (%s)\n", rel, fom.c_str());
  EXPECT_LE(rel, 1e-12);
}

// Drag time 0: no pass runs, yet the run's solution is written at each step.
TEST(Spinal, DragTimeZeroRunsNoPassButWritesTheRunBack) {
  for (int32_t mode : {SPINAL_ALIGN, SPINAL_SOLVE}) {
    SCOPED_TRACE(mode == SPINAL_ALIGN ? "Align" : "Solve");
    Scene s;
    SceneDoc& d = s.doc();
    UiState(d).spinal_mode = mode;
    d.BeginUndo();
    ASSERT_EQ(SpinalBegin(d, SPINAL_MOVE), 1);
    SolveRun& c = *SpinalDragCrank(d);
    const double before = c.crank.spinalValue;
    // A mark the scene can only get from the run: frame 12's position.
    const Vector mark(1.25, -2.5, 0.75);
    c.crank.obj[0]->SetPos(12, mark);
    if (mode == SPINAL_SOLVE) {
      // Solve mode reloads before the step: the mark goes, the reload stays.
      Unrecorded(d, [&] {
        Transform T;
        GetObjSolvedTransform(d, 0, 12, T);
        T.m[3][0] = mark.x, T.m[3][1] = mark.y, T.m[3][2] = mark.z;
        SetObjSolvedTransform(d, 0, 12, T, SAMPLE_KEY, 63);
      });
      c.crank.obj[0]->SetPos(12, Vector());
    }
    ASSERT_EQ(SpinalDrag(d), 1);
    EXPECT_EQ(c.crank.optimizeSeconds, 0.0);
    EXPECT_EQ(c.crank.spinalValue, before);
    Transform T;
    ASSERT_NE(GetObjSolvedTransform(d, 0, 12, T), 0);
    EXPECT_EQ(T.Origin().x, mark.x);
    EXPECT_EQ(T.Origin().y, mark.y);
    EXPECT_EQ(T.Origin().z, mark.z);
    // Every frame of the run is in the scene again.
    for (int32_t f = 0; f < kFrames; ++f) EXPECT_NE(GetObjSolvedTransform(d, 0, f, T), 0) << f;
    SpinalAbort(d);
    d.AbandonUndo();
  }
}

// The lock holds at frame f only; an axis already locked there changes nothing.
TEST(Spinal, LockFrameLocksOneFrameOnly) {
  struct Case {
    const char* name;
    int32_t f, bits, last;
    int32_t pre[3];  // existing keyed locks: frame, value, mask (frame -1 none)
    int32_t answer;
  };
  const Case cases[] = {
      {"no locks", 7, 7, kFrames - 1, {-1, 0, 0}, 1},
      {"rotation beside a position lock from frame 3 on", 7, 56, kFrames - 1, {3, 7, 7}, 1},
      {"X already locked", 7, 7, kFrames - 1, {3, 1, 1}, 0},
      {"the last frame", kFrames - 1, 64, kFrames - 1, {-1, 0, 0}, 1},
      {"the frame before a key", 7, 7, kFrames - 1, {8, 2, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    SceneDoc& d = s.doc();
    Unrecorded(d, [&] {
      if (c.pre[0] >= 0) SetObjAxisLockAt(d, 0, c.pre[0], c.pre[1], c.pre[2]);
    });
    int32_t before[kFrames];
    for (int32_t f = 0; f < kFrames; ++f) before[f] = GetObjAxisLockAt(d, 0, f);
    d.BeginUndo();
    EXPECT_EQ(SpinalLockFrame(d, 0, c.f, c.bits, c.last), c.answer);
    d.AcceptUndo("lock");
    for (int32_t f = 0; f < kFrames; ++f) {
      const int32_t now = GetObjAxisLockAt(d, 0, f);
      const int32_t want = c.answer && f == c.f ? (before[f] & 0xfff) | c.bits : before[f] & 0xfff;
      EXPECT_EQ(now & 0xfff, want) << "frame " << f;
      if (c.answer && f == c.f) EXPECT_EQ((now >> 12) & c.bits, c.bits);
    }
  }
}

// A weight drag keys the weights of the locked channels and puts the linear
// weight into the run at the frame; 0 dB is linear 0.
TEST(Spinal, WeightDragKeysWeightsAndSetsTheRunsWeights) {
  for (double db : {0.0, 40.0, 60.0}) {
    SCOPED_TRACE(db);
    Scene s(FOV_ZOOM);
    SceneDoc& d = s.doc();
    Unrecorded(d, [&] {
      SetObjAxisLockAt(d, 0, kDragFrame, 1 | 4 | 64, 1 | 4 | 64);
      SetObjAxisLockAt(d, 0, kDragFrame + 1, 0, 1 | 4 | 64);
      for (int32_t ch : {0, 2, 6}) KeyObjKeyedAttr(d, ch, 0, kDragFrame, 30.0);
    });
    UiState(d).spinal_mode = SPINAL_SOLVE;
    d.BeginUndo();
    d.MarkSubUndo();
    ASSERT_EQ(SpinalBegin(d, SPINAL_WEIGHT), 1);
    d.RollbackSubUndo();
    d.SetDouble(db, A_SCENE, SCENE_SPINAL_WEIGHT);
    ASSERT_EQ(SpinalDrag(d), 1);
    SolveRun& c = *SpinalDragCrank(d);
    const CrankObj& o = *c.crank.obj[0];
    const double lin = db == 0.0 ? 0.0 : std::pow(10.0, (db - 60.0) / 20.0);
    EXPECT_NEAR(o.pathWeight[0][kDragFrame], lin, 1e-15);
    EXPECT_NEAR(o.pathWeight[2][kDragFrame], lin, 1e-15);
    EXPECT_EQ(o.pathWeight[1][kDragFrame], 0.0);
    EXPECT_NEAR(o.cam->knownWeight[kDragFrame], lin, 1e-15);
    for (int32_t ch : {0, 2, 6}) EXPECT_EQ(GetObjKeyedAttr(d, ch, 0, kDragFrame), db) << ch;
    EXPECT_EQ(GetObjKeyedAttr(d, 1, 0, kDragFrame), 0.0);
    SpinalAbort(d);
    d.AbandonUndo();
  }
}

// A field-of-view drag on a zooming camera keys the seed field of view and
// sets the run's focal value at the frame.
TEST(Spinal, FovDragOnAZoomingCameraKeysTheSeedAndTheRunsFocal) {
  for (int32_t kind : {SPINAL_LENS_FOV, SPINAL_LOCK_FOV}) {
    SCOPED_TRACE(kind);
    Scene s(FOV_ZOOM);
    SceneDoc& d = s.doc();
    UiState(d).spinal_mode = SPINAL_SOLVE;
    d.BeginUndo();
    d.MarkSubUndo();
    ASSERT_EQ(SpinalBegin(d, kind), 1);
    d.RollbackSubUndo();
    double fov = 0.0;
    ASSERT_NE(GetObjFovHistKey(d, 0, kDragFrame, fov), 0);
    const double want = fov * 1.05;
    // The lens panel stores the shown field of view; the lock controls the seed one.
    if (kind == SPINAL_LENS_FOV)
      SetObjFovHist(d, 0, kDragFrame, want, SAMPLE_KEY);
    else
      SetObjFovSeed(d, 0, kDragFrame, want, SAMPLE_KEY);
    ASSERT_EQ(SpinalDrag(d), 1);
    double seed = 0.0;
    EXPECT_EQ(GetObjFovSeedKey(d, 0, kDragFrame, seed), SAMPLE_KEY);
    EXPECT_EQ(seed, want);
    EXPECT_NE(GetObjAxisLockAt(d, 0, kDragFrame) & 64, 0);
    EXPECT_EQ(GetObjAxisLockAt(d, 0, kDragFrame + 1) & 64, 0);
    EXPECT_EQ(GetObjKeyedAttr(d, 6, 0, kDragFrame), 60.0);
    const CrankLens& L = *SpinalDragCrank(d)->crank.lens[0];
    EXPECT_NEAR(L.invTanHalfFov[kDragFrame] * L.fovScale, 1.0 / std::tan(want / 2.0), 1e-12);
    SpinalAbort(d);
    d.AbandonUndo();
  }
}

// A pass that meets non-finite values keeps the last accepted solution,
// writes nothing non-finite and says "partial".
TEST(Spinal, ANonFinitePassKeepsTheSceneFiniteAndSaysPartial) {
  Scene s(FOV_ZOOM);
  SceneDoc& d = s.doc();
  RecordingUi ui;
  UiState(d).spinal_mode = SPINAL_SOLVE;
  Unrecorded(d, [&] { d.SetDouble(0.5, A_SCENE, SCENE_SPINAL_DRAG); });
  d.BeginUndo();
  ASSERT_EQ(SpinalBegin(d, SPINAL_MOVE), 1);
  SolveRun& c = *SpinalDragCrank(d);
  c.crank.lens[0]->invTanHalfFov[3] = std::nan("");
  ASSERT_EQ(SpinalDrag(d), 1);
  EXPECT_NE(ui.status[0].find("partial"), std::string::npos) << ui.status[0];
  for (double v : Solution(d)) ASSERT_TRUE(std::isfinite(v));
  SpinalAbort(d);
  d.AbandonUndo();
}

// The window's spinners: the weight drag is a spinal drag of one undo step;
// a cancel (capture lost) aborts it and leaves the scene as it was; other
// controls are ignored; closing the window ends the mode and any drag.
TEST(SpinalDialog, SpinnerDragsCancelsAndClosing) {
  Scene s;
  SceneDoc& d = s.doc();
  UiState(d).spinal_mode = SPINAL_SOLVE;
  const std::string before = s.ts.Bytes();
  const int32_t undo0 = d.undolist.Count();

  EXPECT_FALSE(SpinalDlgSpinner(d, 9999, SPN_BEGIN, 1.0));
  EXPECT_EQ(d.holding, 0);
  EXPECT_FALSE(SpinalDlgSpinner(d, IDC_SPINAL_WEISPN, SPN_CHANGE, 1.0));

  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_WEISPN, SPN_BEGIN, 60.0));
  ASSERT_NE(SpinalDragCrank(d), nullptr);
  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_WEISPN, SPN_CHANGE, 42.0));
  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_WEISPN, SPN_CANCEL, 42.0));
  EXPECT_EQ(SpinalDragCrank(d), nullptr);
  EXPECT_EQ(d.holding, 0);
  EXPECT_TRUE(s.ts.Bytes() == before);
  EXPECT_EQ(d.undolist.Count(), undo0);

  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_DRAGSPN, SPN_BEGIN, 1.0));
  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_DRAGSPN, SPN_CHANGE, 2.5));
  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_DRAGSPN, SPN_END, 2.5));
  EXPECT_EQ(d.undolist.Count(), undo0 + 1);
  Str name;
  d.GetUndoText(name, 0);
  EXPECT_STREQ(name.Text(), "Spinal editing drag time");
  EXPECT_EQ(SpinalDlgValues(d).dragTime, 2.5);

  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_WEISPN, SPN_BEGIN, 60.0));
  ASSERT_NE(SpinalDragCrank(d), nullptr);
  SpinalDlgClosed(d);
  EXPECT_EQ(SpinalDragCrank(d), nullptr);
  EXPECT_EQ(d.holding, 0);
  EXPECT_EQ(UiState(d).spinal_mode, SPINAL_OFF);
}

// Set Prefs adds no undo step; Get from Prefs and Restore Defaults one each;
// the mode travels with the window's settings.
TEST(SpinalDialog, PreferencesDefaultsAndTheStoredMode) {
  Scene s;
  SceneDoc& d = s.doc();
  const int32_t undo0 = d.undolist.Count();
  Unrecorded(d, [&] {
    d.SetDouble(33.0, A_SCENE, SCENE_SPINAL_WEIGHT);
    d.SetInt(1, A_SCENE, SCENE_SPINAL_UPDALL);
  });
  ASSERT_TRUE(SpinalDlgCommand(d, IDC_SPINAL_SETPREFS, 0));
  EXPECT_EQ(d.undolist.Count(), undo0);
  EXPECT_EQ(PrefDouble(PREF_SPINAL_WEIGHT), 33.0);
  EXPECT_EQ(PrefInt(PREF_SPINAL_UPDALL), 1);
  ASSERT_TRUE(SpinalDlgCommand(d, IDC_SPINAL_DEFAULTS, 0));
  EXPECT_EQ(d.undolist.Count(), undo0 + 1);
  const SpinalDlgView v = SpinalDlgValues(d);
  EXPECT_EQ(v.weight, 15.0);
  EXPECT_EQ(v.dragTime, 1.0);
  EXPECT_EQ(v.doneTime, 5.0);
  EXPECT_EQ(v.updateAll, 0);
  ASSERT_TRUE(SpinalDlgCommand(d, IDC_SPINAL_GETPREFS, 0));
  EXPECT_EQ(d.undolist.Count(), undo0 + 2);
  EXPECT_EQ(SpinalDlgValues(d).weight, 33.0);
  SetPrefDouble(PREF_SPINAL_WEIGHT, 15.0);
  SetPrefInt(PREF_SPINAL_UPDALL, 0);
  EXPECT_FALSE(SpinalDlgCommand(d, IDC_SPINAL_FINISH, 0));

  VucEntry e;
  SpinalDlgOpened(d, &e);
  EXPECT_EQ(UiState(d).spinal_mode, SPINAL_OFF);
  for (int32_t state : {2, 1, 0}) {
    ASSERT_TRUE(SpinalDlgCommand(d, IDC_SPINAL_ENABLE, state));
    EXPECT_EQ(UiState(d).spinal_mode, state);
    EXPECT_EQ(SpinalDlgValues(d).pressed, state != 0);
  }
  SpinalDlgCommand(d, IDC_SPINAL_ENABLE, 2);
  SpinalDlgSaveState(d, e);
  SpinalDlgClosed(d);
  EXPECT_EQ(UiState(d).spinal_mode, SPINAL_OFF);
  SpinalDlgOpened(d, &e);
  EXPECT_EQ(UiState(d).spinal_mode, SPINAL_SOLVE);
}

// A time budget ends the pass after an accepted iteration: at least one
// runs, the stop flag is set and the status says "partial".
TEST(Spinal, ATimeBudgetStopsAfterAnAcceptedIteration) {
  Scene s;
  SceneDoc& d = s.doc();
  RecordingUi ui;
  UiState(d).spinal_mode = SPINAL_SOLVE;
  Unrecorded(d, [&] { d.SetDouble(1e-9, A_SCENE, SCENE_SPINAL_DRAG); });
  d.BeginUndo();
  d.MarkSubUndo();
  ASSERT_EQ(SpinalBegin(d, SPINAL_MOVE), 1);
  d.RollbackSubUndo();
  MoveCamera(d, kDragFrame, Vector(0.05, 0.0, 0.0));
  ASSERT_EQ(SpinalDrag(d), 1);
  const SolveRun& c = *SpinalDragCrank(d);
  std::printf("status: %s\n", ui.status[0].c_str());
  EXPECT_GE(c.crank.itersDone, 1);
  EXPECT_EQ(ui.status[0], std::to_string(c.crank.itersDone) + " iterations, partial");
  EXPECT_EQ(c.crank.keepLayout, 1);
  SpinalAbort(d);
  d.AbandonUndo();
}

// A weight drag on a scene not solved yet: the run has nothing to solve;
// the drag still ends cleanly with one undo step.
TEST(Spinal, AWeightDragOnAnUnsolvedSceneEndsCleanly) {
  Scene s;
  SceneDoc& d = s.doc();
  RecordingUi ui;
  Unrecorded(d, [&] {
    ResetSolve(d, RESET_SILENT);
    d.SetDouble(0.2, A_SCENE, SCENE_SPINAL_DRAG);
    d.SetDouble(0.2, A_SCENE, SCENE_SPINAL_DONE);
  });
  UiState(d).spinal_mode = SPINAL_SOLVE;
  const int32_t undo0 = d.undolist.Count();
  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_WEISPN, SPN_BEGIN, 15.0));
  ASSERT_NE(SpinalDragCrank(d), nullptr);
  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_WEISPN, SPN_CHANGE, 30.0));
  ASSERT_TRUE(SpinalDlgSpinner(d, IDC_SPINAL_WEISPN, SPN_END, 30.0));
  EXPECT_EQ(SpinalDragCrank(d), nullptr);
  EXPECT_EQ(d.undolist.Count(), undo0 + 1);
  EXPECT_EQ(SpinalDlgValues(d).weight, 30.0);
  std::printf("status: %s\n", ui.status[0].c_str());
  for (double v : Solution(d)) ASSERT_TRUE(std::isfinite(v));
}

// A seed tracker as current item: the drag is a tracker drag and each step
// gives the run's entries of that tracker its seed position.
TEST(Spinal, TrackerDragCopiesTheSeedIntoTheRun) {
  for (int32_t mode : {SPINAL_ALIGN, SPINAL_SOLVE}) {
    SCOPED_TRACE(mode);
    Scene s;
    SceneDoc& d = s.doc();
    UiState(d).spinal_mode = mode;
    Unrecorded(d, [&] {
      d.SetInt(1, A_TRACKER, 3, TRACKER_ISSEED);
      SetCurrentThing(d, SelThing{TK_TRACKER, 3});
    });
    d.BeginUndo();
    d.MarkSubUndo();
    ASSERT_EQ(SpinalBegin(d, SPINAL_MOVE), 1);
    EXPECT_EQ(SpinalDragKind(d), SPINAL_TRACKER);
    d.RollbackSubUndo();
    const Vector seed(0.5, 7.25, -1.0);
    d.SetVector(seed, A_TRACKER, 3, TRACKER_SEED);
    ASSERT_EQ(SpinalDrag(d), 1);
    int32_t found = 0;
    for (auto& t : SpinalDragCrank(d)->crank.obj[0]->trks)
      if (t->trkRow == 3) {
        ++found;
        // The constraint's target; the point itself is re-read before a Solve pass.
        EXPECT_EQ(t->seedPos.x, seed.x);
        EXPECT_EQ(t->seedPos.y, seed.y);
        EXPECT_EQ(t->seedPos.z, seed.z);
        if (mode == SPINAL_ALIGN) EXPECT_TRUE(t->trkPos.x == seed.x && t->trkPos.y == seed.y && t->trkPos.z == seed.z);
      }
    EXPECT_EQ(found, 1);
    SpinalAbort(d);
    d.AbandonUndo();
  }
}

// A move where the X lock is already set at the frame leaves the lock word
// as it was and keys only the X weight.
TEST(Spinal, MoveWithXAlreadyLockedKeysOnlyTheXWeight) {
  Scene s;
  SceneDoc& d = s.doc();
  Unrecorded(d, [&] { SetObjAxisLockAt(d, 0, kDragFrame, 1, 1); });
  const int32_t before = GetObjAxisLockAt(d, 0, kDragFrame);
  UiState(d).spinal_mode = SPINAL_SOLVE;
  d.BeginUndo();
  ASSERT_EQ(SpinalBegin(d, SPINAL_MOVE), 1);
  EXPECT_EQ(GetObjAxisLockAt(d, 0, kDragFrame), before);
  EXPECT_EQ(GetObjKeyedAttr(d, 0, 0, kDragFrame), 60.0);
  EXPECT_EQ(GetObjKeyedAttr(d, 1, 0, kDragFrame), 0.0);
  EXPECT_EQ(GetObjKeyedAttr(d, 2, 0, kDragFrame), 0.0);
  SpinalAbort(d);
  d.AbandonUndo();
}
