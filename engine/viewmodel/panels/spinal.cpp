/*
 * Keeps one solver run open per document while a pose, weight, field of view or tracker seed is
 * dragged, and feeds the drag's steps into it. SpinalBegin checks the scene, stores a SpinalState
 * in gDrags and builds the run; the other calls find it again by the document's address.
 * SpinalUpdate puts an edit into the scene's locks, weights and seed keys and into the matching
 * arrays of the run, which is then aligned or solved, and WriteBack stores the result.
 * SpinalRelease or SpinalAbort must close the drag, since an entry left in gDrags makes the next
 * SpinalBegin refuse.
 */
#include "viewmodel/panels/spinal.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "bundle/crank.h"
#include "bundle/poseform.h"
#include "foundation/errlog.h"
#include "phases/passthru.h"
#include "phases/solveopts.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "solver/crankops.h"
#include "solver/solverun.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/base/uistate.h"

namespace {

// The view flag of View > Show Seed Paths.
constexpr uint32_t kViewSeedPath = 0x20000;

// The open drag of one document.
struct SpinalState {
  int32_t kind = 0;
  // The run is given the address of this flag, so the state lives on the heap and must not move
  // while the run exists.
  std::atomic<int32_t> stop{0};
  // Declared before crank because members are destroyed in reverse order: the run refers to the
  // phase and to stop, and so has to go first.
  std::unique_ptr<PassThruPhase> phase;
  std::unique_ptr<SolveRun> crank;
};

// The key is only compared, never followed. An entry has to be erased before its document dies, or
// a new document at the same address would find the old drag.
std::map<const SceneDoc*, std::unique_ptr<SpinalState>> gDrags;
void LogError(const char* text) {
  if (AppErrorLog)
    AppErrorLog->Add(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

SpinalUiHooks gHeadless;
SpinalUiHooks* gUi = &gHeadless;

SpinalState* StateOf(const SceneDoc& doc) {
  auto it = gDrags.find(&doc);
  return it == gDrags.end() ? nullptr : it->second.get();
}
SolveRun* CrankOf(const SceneDoc& doc) {
  SpinalState* s = StateOf(doc);
  return s ? s->crank.get() : nullptr;
}

// With the window closed the text is dropped, so a refusal in SpinalBegin then shows only as its
// return value of 0.
void Report(SceneDoc& doc, const char* text) {
  if (gUi->WindowOpen(doc)) gUi->SetStatus(doc, 0, text);
}

bool RowOk(const SceneDoc& doc, int32_t table, int32_t r) { return r >= 0 && r < TableRows(doc, table); }

// Following OBJ_PARENT until an object is its own parent; -1 on a broken chain.
int32_t CameraOf(const SceneDoc& doc, int32_t o) {
  // The limit of 64 steps ends a loop of parents: if 2 names 3 and 3 names 2, neither is its own
  // parent and the answer is -1.
  for (int32_t n = 0; n < 64 && RowOk(doc, A_OBJECT, o); ++n) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, o);
    if (p == o) return o;
    o = p;
  }
  return -1;
}

int32_t LastFrameOf(const SceneDoc& doc, int32_t o) {
  const int32_t c = CameraOf(doc, o);
  // An answer of -1 tells SpinalLockFrame that there is no following frame to protect, since frame
  // + 1 is at least 1.
  return ShotRow(doc, ObjectRow(doc, c).Shot()).Int(SHOT_END, -1);
}

// The current item as a camera or moving object, or as a tracker; -1 when it is not.
int32_t CurrentObject(SceneDoc& doc) {
  SelThing t;
  if (!CurrentThing(doc, t) || (t.kind != TK_CAMERA && t.kind != TK_MOVOBJ)) return -1;
  return RowOk(doc, A_OBJECT, t.index) ? t.index : -1;
}
int32_t CurrentTracker(SceneDoc& doc) {
  SelThing t;
  if (!CurrentThing(doc, t) || t.kind != TK_TRACKER) return -1;
  return RowOk(doc, A_TRACKER, t.index) ? t.index : -1;
}

// The index of scene frame f among the solved frames of the object's shot
// record when it is below the object's frame count, else -1.
int32_t CrankFrame(const CrankObj& o, int32_t f) {
  if (!o.cam) return -1;
  const std::vector<int32_t>& fr = o.cam->frames;
  // Solved frames need not be consecutive, so the frame is searched for. With frames 10, 20, 30,
  // scene frame 20 gives index 1, but -1 when the object's own count is 1.
  for (int32_t i = 0; i < o.cam->nframe && i < static_cast<int32_t>(fr.size()); ++i)
    if (fr[i] == f) return i < o.nframe ? i : -1;
  return -1;
}
// Null for a null run, a row outside the run or an empty slot. The edit helpers rely on this to
// work on the scene alone before the run exists.
CrankObj* CrankRec(SolveRun* c, int32_t o) {
  return c && o >= 0 && o < c->crank.nobj ? c->crank.obj[o].get() : nullptr;
}

bool FovKind(int32_t kind) { return kind == SPINAL_LENS_FOV || kind == SPINAL_LOCK_FOV; }
bool Refining(int32_t mode) { return mode == SOLVE_REFINE || mode == SOLVE_REFINE_TRIPOD; }

// The field of view at f from the solved samples, else the seed samples.
bool ReadFov(const SceneDoc& doc, int32_t c, int32_t f, double& fov) {
  if (GetObjFovHistKey(doc, c, f, fov)) return true;
  return GetObjFovSeedKey(doc, c, f, fov) != 0;
}
// The key has to be written before the fill, which derives the seed samples from the keys.
void KeySeedFov(SceneDoc& doc, int32_t c, int32_t f, double fov) {
  SetObjFovSeed(doc, c, f, fov, SAMPLE_KEY);
  FillObjFovFromKeys(doc, c, true, true);
}

// Every value of the run finite (positions, rotations, points, focal values).
bool Finite(const SolveRun& c) {
  auto ok = [](const std::vector<double>& v) {
    for (double x : v)
      if (!std::isfinite(x)) return false;
    return true;
  };
  for (const auto& op : c.crank.obj) {
    if (!op) continue;
    if (!ok(op->pathPos) || !ok(op->pathRot) || !ok(op->pathAngles)) return false;
    for (const auto& t : op->trks)
      if (!std::isfinite(t->trkPos.x) || !std::isfinite(t->trkPos.y) || !std::isfinite(t->trkPos.z)) return false;
  }
  for (const auto& lp : c.crank.lens)
    if (lp && (!ok(lp->invTanHalfFov) || !std::isfinite(lp->fovScale))) return false;
  return true;
}

// One timed pass; true when it ended on its own (not stopped, nothing
// non-finite). A pass that left non-finite values goes back to the last
// accepted solution.
bool Pass(SpinalState& s, double seconds, int32_t* iterations) {
  // The stop flag is cleared first, because a value left from the previous pass would make this
  // one count as unfinished.
  SolveRun& c = *s.crank;
  c.crank.timeBudget = seconds;
  s.stop.store(0);
  const int32_t rc = c.crank.Optimize();
  // Later passes reuse the layout and skip its checks.
  c.crank.keepLayout = 1;
  // A pass is done only if Optimize reports success and nobody raised stop meanwhile; non-finite
  // values below overrule both.
  bool done = rc != 0 && s.stop.load() == 0;
  if (!Finite(c)) {
    for (auto& lp : c.crank.lens)
      if (lp) lp->RestoreState();
    LogError("Spinal editing: a pass gave non-finite values; the last accepted solution is kept.");
    done = false;
    if (!Finite(c)) {
      // Nothing finite to fall back on: reload what the scene holds.
      for (auto& op : c.crank.obj)
        if (op) c.ReloadObject(op->objIdx);
    }
  }
  // An unfinished pass leaves stop raised. SpinalDrag and SpinalRelease therefore clear it before
  // PostSolveUpdates.
  if (!done && s.stop.load() == 0) s.stop.store(1);
  *iterations = c.crank.itersDone;
  return done;
}

void WriteBack(SceneDoc& doc, SolveRun& c) {
  // The scene keeps what it holds rather than take non-finite values.
  if (!Finite(c)) {
    LogError("Spinal editing: the solution is not finite and was not written.");
    return;
  }
  // The old solution is cleared only after the finite test above, so a rejected result leaves the
  // scene as it was.
  ResetSolve(doc, RESET_SILENT);
  c.WriteSolution();
}

void EndDrag(SceneDoc& doc) {
  // This destroys the run and the state, so references to either are dead afterwards and callers
  // do this last.
  gDrags.erase(&doc);
  gUi->SetBusy(doc, false);
}

}  // namespace

double SpinalDbToLinear(double db) { return DecibelWeight(db); }

SpinalUiHooks* SetSpinalUiHooks(SpinalUiHooks* hooks) {
  // The headless form is reported as null, so passing the result back to this function restores
  // what was set before.
  SpinalUiHooks* prev = gUi == &gHeadless ? nullptr : gUi;
  gUi = hooks ? hooks : &gHeadless;
  return prev;
}
SpinalUiHooks& SpinalUi() { return *gUi; }
SpinalUiHooks& CurrentSpinalUiHooks() { return *gUi; }

SolveRun* SpinalDragCrank(const SceneDoc& doc) { return CrankOf(doc); }
int32_t SpinalDragKind(const SceneDoc& doc) {
  SpinalState* s = StateOf(doc);
  return s ? s->kind : 0;
}

int32_t SpinalBegin(SceneDoc& doc, int32_t kind) {
  if (UiState(doc).spinal_mode == SPINAL_OFF) return 0;
  if (StateOf(doc)) {
    LogError("Spinal editing: a drag began while another was open; it was not opened.");
    return 0;
  }
  // A current tracker decides the kind whatever the caller passed: a field-of-view drag begun with
  // a tracker selected becomes SPINAL_TRACKER and must also pass the constrain and 'Whole' tests
  // below.
  const int32_t trk = CurrentTracker(doc);
  if (trk >= 0) {
    const bool seed = TrackerRow(doc, trk).IsSeed();
    // The three low bits must be set and the fourth clear: 7 passes, 15 and 3 do not.
    const bool lockPoint = (TrackerRow(doc, trk).AxisLocks() & 15) == 7;
    if (!seed && !lockPoint) {
      Report(doc, "Tracker must be seed or Lock Point");
      return 0;
    }
    kind = SPINAL_TRACKER;
  } else if ((kind == SPINAL_MOVE || kind == SPINAL_ROTATE) && CurrentObject(doc) < 0) {
    return 0;
  }
  if (!FovKind(kind)) {
    if (SceneRow(doc).Int(SCENE_CONSTRAIN, 0) == 0) {
      Report(doc, "Constrain checkbox must be on");
      return 0;
    }
    if (UiState(doc).affect_whole) {
      Report(doc, "'Whole' mode must be off");
      return 0;
    }
  }
  if (UiState(doc).TestViewFlag(kViewSeedPath)) {
    Report(doc, "'View/Show seed path' must be off");
    return 0;
  }
  if (FovKind(kind)) {
    const int32_t c = CameraOf(doc, doc.activeObject);
    const int32_t lm = ObjectRow(doc, c).Int(OBJ_LENSMODE, 0);
    if (lm == 1 || lm == 3 || UiState(doc).spinal_mode == SPINAL_ALIGN) {
      Report(doc, "Not effective in this lens mode");
      return 0;
    }
  }
  // Every object of the scene is tested, not just the dragged one, so one object in a listed mode
  // refuses the drag.
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
    const int32_t m = ObjectRow(doc, o).Int(OBJ_SOLVEMD, 0);
    if (m == SOLVE_AUTO || m == SOLVE_TRIPOD || m == SOLVE_SEED_POINTS || m == SOLVE_FROM_PATH || m == SOLVE_INDIRECT ||
        m == SOLVE_STEREO) {
      Report(doc, "Solver must be Refine or Disable");
      return 0;
    }
  }
  auto st = std::make_unique<SpinalState>();
  st->kind = kind;
  SpinalState& s = *st;
  // The state has to be registered before SpinalUpdate, which looks it up by document. The
  // reference s stays valid because moving the unique_ptr does not move the object.
  gDrags[&doc] = std::move(st);
  // This first update finds no run and changes only the scene. The run is built after it, so that
  // it starts from a scene already holding the new locks, weights and seed keys.
  SpinalUpdate(doc);
  s.phase = std::make_unique<PassThruPhase>(doc);
  s.crank = std::make_unique<SolveRun>(*s.phase, *s.phase, &s.stop, SceneSolveOptions(doc));
  SpinalRefresh(doc);
  if (gUi->WindowOpen(doc)) gUi->SetBusy(doc, true);
  return 1;
}

int32_t SpinalLockFrame(SceneDoc& doc, int32_t object, int32_t frame, int32_t bits, int32_t lastFrame) {
  if (!RowOk(doc, A_OBJECT, object) || frame < 0) return 0;
  const int32_t w = GetObjAxisLockAt(doc, object, frame);
  // One bit already locked is enough to leave the frame alone: asking for 7 where only bit 1 is
  // set adds nothing. This also makes repeated drag steps harmless.
  if (w & bits & 0xfff) return 0;
  const bool next = frame + 1 <= lastFrame;
  // Read before the write below, because a lock set at this frame can carry on into the next one.
  const int32_t nextBits = next ? GetObjAxisLockAt(doc, object, frame + 1) & 0xfff : 0;
  SetObjAxisLockAt(doc, object, frame, (w & 0xfff) | bits, ((w >> 12) & 0xfff) | bits);
  if (next) {
    const int32_t w1 = GetObjAxisLockAt(doc, object, frame + 1);
    // Puts the next frame's lock bits back and adds the bits to its upper 12-bit field. If it held
    // 0 and reads 7 after the lock, it is written with locks 0 and upper bits 7.
    if ((w1 & 0xfff) != nextBits) SetObjAxisLockAt(doc, object, frame + 1, nextBits, ((w1 >> 12) & 0xfff) | bits);
  }
  return 1;
}

void SpinalSetWeight(SceneDoc& doc, int32_t object, int32_t frame, int32_t channel, double db) {
  if (!RowOk(doc, A_OBJECT, object) || channel < 0 || channel > 6) return;
  // Nothing is keyed when the channel already has this value at the frame, so steps with an
  // unchanged weight add no keys.
  if (GetObjKeyedAttr(doc, channel, object, frame) != db) KeyObjKeyedAttr(doc, channel, object, frame, db);
}

namespace {

// A move or rotate drag: the object's axes locked and weighted at frame f,
// its seed keyed where it now is, and the run's target set to match.
void SpinalMoveRotate(SceneDoc& doc, SolveRun* crank, int32_t o, bool move, int32_t f, double w) {
  // Bits 7 are channels 0 to 2 and bits 56 (8 + 16 + 32) are channels 3 to 5.
  SpinalLockFrame(doc, o, f, move ? 7 : 56, LastFrameOf(doc, o));
  // Read again after the locking, which may have been declined. If only channel 0 was locked
  // before a move, only channel 0 gets the weight.
  const int32_t locks = GetObjAxisLockAt(doc, o, f);
  for (int32_t ch = move ? 0 : 3, n = 0; n < 3; ++ch, ++n)
    if (locks & (1 << ch)) SpinalSetWeight(doc, o, f, ch, w);
  KeyedTransform k;
  // The solved pose is preferred; a frame without one takes the pose of the seed path.
  if (GetObjTransform(doc, o, f, k, PATH_SOLVED) == SAMPLE_INVALID) GetObjTransform(doc, o, f, k, PATH_SEED);
  k.valid = SAMPLE_KEY;
  k.keytypes = PATH_KEY_LINEAR_ALL;
  SetObjTransform(doc, o, f, k, PATH_SEED);
  FillObjPathFromKeys(doc, o, true, true);
  CrankObj* r = CrankRec(crank, o);
  const int32_t i = r ? CrankFrame(*r, f) : -1;
  if (i < 0) return;
  // The targets are packed three per solved frame: index 2 fills entries 6 to 8 and needs a size
  // of at least 9.
  if (move && r->pathLock.size() >= 3 * static_cast<size_t>(i) + 3) {
    // The position as the seed key holds it, as a new run would read it.
    HexKey key;
    GetObjPathKey(doc, o, f, key, PATH_SEED);
    const Vector p = HexKeyPos(key);
    r->pathLock[3 * i] = p.x, r->pathLock[3 * i + 1] = p.y, r->pathLock[3 * i + 2] = p.z;
  } else if (!move && r->rotateLock.size() >= 3 * static_cast<size_t>(i) + 3) {
    RotateTargetFromPose(&r->rotateLock[3 * i], k.xf, r->is_object);
  }
}

// A weight drag: the locked axes' (and a locked field of view's) weights.
void SpinalWeights(SceneDoc& doc, SolveRun* crank, int32_t o, int32_t f, double w) {
  const int32_t c = CameraOf(doc, o);
  const int32_t locks = GetObjAxisLockAt(doc, o, f);
  for (int32_t ch = 0; ch < 6; ++ch)
    if (locks & (1 << ch)) SpinalSetWeight(doc, o, f, ch, w);
  const bool fovLock = c >= 0 && (GetObjAxisLockAt(doc, c, f) & 64) != 0;
  // The field-of-view weight is keyed on the camera, even when the dragged weight belongs to a
  // moving object.
  if (fovLock) SpinalSetWeight(doc, c, f, 6, w);
  CrankObj* r = CrankRec(crank, o);
  const int32_t i = r ? CrankFrame(*r, f) : -1;
  if (i < 0) return;
  // The scene keeps the weight in dB, while the run's arrays take the linear value.
  const double lin = SpinalDbToLinear(w);
  for (int32_t ch = 0; ch < 6; ++ch)
    if ((locks & (1 << ch)) && static_cast<int32_t>(r->pathWeight[ch].size()) > i) r->pathWeight[ch][i] = lin;
  if (fovLock && static_cast<int32_t>(r->cam->knownWeight.size()) > i) r->cam->knownWeight[i] = lin;
}

// A field-of-view drag on camera c (lensFov: the lens panel's, else the lock's).
void SpinalFov(SceneDoc& doc, SolveRun* crank, int32_t c, bool lensFov, int32_t f, double w) {
  const int32_t lm = ObjectRow(doc, c).Int(OBJ_LENSMODE, 0);
  double fov = 0.0;
  if (lm == 1 || lm == 3) {
    Report(doc, "Not effective in this lens mode");
  } else if (lm == 0) {
    // In this mode no lock or weight is set and the run is not touched; only a lens panel drag
    // keys the seed.
    if (lensFov && ReadFov(doc, c, f, fov)) KeySeedFov(doc, c, f, fov);
  } else if (lm == 2) {
    SpinalLockFrame(doc, c, f, 64, LastFrameOf(doc, c));
    SpinalSetWeight(doc, c, f, 6, w);
    bool have = false;
    if (lensFov) {
      have = ReadFov(doc, c, f, fov);
      if (have) KeySeedFov(doc, c, f, fov);
    } else {
      // A drag from the lock controls reads the seed value without keying it, and without one the
      // run keeps its focal value.
      have = GetObjFovSeedKey(doc, c, f, fov) != 0;
    }
    CrankObj* r = CrankRec(crank, c);
    // The angle is in radians. For a field of view of pi/2 and a factor of 2, the stored value is
    // 1 / tan(pi/4) / 2 = 0.5.
    const int32_t i = r ? CrankFrame(*r, f) : -1;
    // The run holds focal values over its shot-wide factor.
    if (have && i >= 0 && r->cam->fovScale != 0.0)
      r->cam->invTanHalfFov[i] = 1.0 / std::tan(fov * 0.5) / r->cam->fovScale;
  }
}

// A tracker drag: the run's point and target follow the tracker's seed.
void SpinalTrackerSeed(SceneDoc& doc, SolveRun* crank) {
  const int32_t t = CurrentTracker(doc);
  if (TrackerRow(doc, t).Type(TRACKER_SEED) != DT_VEC) return;
  const Vector seed = TrackerRow(doc, t).SeedPos();
  CrankObj* r = CrankRec(crank, TrackerRow(doc, t).Obj());
  // The seed is the point and the target of its constraint; the target
  // outlives the reload that precedes a Solve pass.
  if (r)
    for (auto& e : r->trks)
      if (e->trkRow == t) e->trkPos = e->seedPos = seed;
}

}  // namespace

int32_t SpinalUpdate(SceneDoc& doc) {
  SpinalState* s = StateOf(doc);
  if (!s) return 0;
  SolveRun* crank = s->crank.get();
  const int32_t f = doc.currentFrame;
  const double w = SceneRow(doc).Dbl(SCENE_SPINAL_WEIGHT, 15.0);
  switch (s->kind) {
    case SPINAL_MOVE:
    case SPINAL_ROTATE: {
      const int32_t o = CurrentObject(doc);
      if (o < 0) return 0;
      SpinalMoveRotate(doc, crank, o, s->kind == SPINAL_MOVE, f, w);
      break;
    }
    case SPINAL_WEIGHT: {
      const int32_t o = CurrentObject(doc);
      if (o < 0) return 0;
      SpinalWeights(doc, crank, o, f, w);
      break;
    }
    case SPINAL_LENS_FOV:
    case SPINAL_LOCK_FOV: {
      const int32_t c = CameraOf(doc, doc.activeObject);
      if (c < 0) return 0;
      SpinalFov(doc, crank, c, s->kind == SPINAL_LENS_FOV, f, w);
      break;
    }
    case SPINAL_TRACKER:
      if (crank) SpinalTrackerSeed(doc, crank);
      break;
    default: return 0;
  }
  return 1;
}

int32_t SpinalRefresh(SceneDoc& doc) {
  SolveRun* c = CrankOf(doc);
  if (!c) return 0;
  const bool solve = UiState(doc).spinal_mode == SPINAL_SOLVE;
  for (auto& op : c->crank.obj) {
    if (!op) continue;
    CrankObj& o = *op;
    // Reloading starts refined objects from the scene's current solution. It comes before the
    // averaging and the locks below, which work on the loaded values.
    if (Refining(o.mode)) c->ReloadObject(o.objIdx);
    // Only the record that the shot names as its camera does the averaging, so moving objects
    // sharing the shot do not repeat it.
    if (o.cam && o.cam->camRec == &o && (o.cam->fovMode == FOV_FIXED || o.cam->fovMode == FOV_FIXED_ESTIMATE))
      AverageFixedFov(*o.cam);
    if (!solve) continue;
    if (o.HasPathLocks())
      o.ReapplyPathLocks(-1);
    else if (o.anglePath)
      o.ReapplyTripodPath();
  }
  return 1;
}

void SpinalShowStatus(SceneDoc& doc, int32_t iterations, int32_t done) {
  if (!gUi->WindowOpen(doc)) return;
  char line[256];
  std::snprintf(line, sizeof line, "%d iterations, %s", iterations, done ? "done" : "partial");
  gUi->SetStatus(doc, 0, line);
  SolveRun* c = CrankOf(doc);
  int32_t o = CurrentObject(doc);
  // The error line belongs to the current object, else to the object of the current tracker, else
  // to the active object.
  if (o < 0) {
    const int32_t t = CurrentTracker(doc);
    o = t >= 0 ? TrackerRow(doc, t).Obj() : doc.activeObject;
  }
  const CrankObj* r = CrankRec(c, o);
  if (!r) return;
  std::snprintf(line, sizeof line, "%s: %.1lf hpix", r->text.c_str(), r->rmsErr);
  gUi->SetStatus(doc, 1, line);
}

int32_t SpinalDrag(SceneDoc& doc) {
  SpinalState* s = StateOf(doc);
  if (!s || !s->crank) return 0;
  SolveRun& c = *s->crank;
  // The caller has undone the group's earlier records before this step, so the locks, weights and
  // keys must be written again each time.
  SpinalUpdate(doc);
  const bool solve = UiState(doc).spinal_mode == SPINAL_SOLVE;
  if (solve) SpinalRefresh(doc);
  const double budget = SceneRow(doc).Dbl(SCENE_SPINAL_DRAG, 1.0);
  // A budget of 0 skips the aligning or solving, but the write-back below still runs. In align
  // mode the value acts only as this switch and sets no time limit.
  if (budget != 0.0) {
    if (!solve) {
      int32_t o = CurrentObject(doc);
      if (o < 0 && CurrentTracker(doc) >= 0) o = TrackerRow(doc, CurrentTracker(doc)).Obj();
      if (o < 0) o = doc.activeObject;
      if (CrankObj* r = CrankRec(&c, o)) {
        // PreAlign works between the two conversions: the run's parameters become poses, a refined
        // object is aligned, and the poses become parameters again. Without the last step the
        // alignment would not reach the parameters.
        c.ParamsToPoses(o, -1);
        if (Refining(r->mode)) c.crank.PreAlign(o);
        c.PosesToParams(o, -1);
        if (gUi->WindowOpen(doc)) {
          char line[256];
          std::snprintf(line, sizeof line, "%s: fom %lf\n", r->text.c_str(), c.crank.spinalValue);
          gUi->SetStatus(doc, 0, line);
        }
      }
    } else {
      int32_t iters = 0;
      const bool done = Pass(*s, budget, &iters);
      SpinalShowStatus(doc, iters, done ? 1 : 0);
    }
  }
  WriteBack(doc, c);
  if (SceneRow(doc).Int(SCENE_SPINAL_UPDALL, 0) != 0) {
    s->stop.store(0);
    c.PostSolveUpdates();
  }
  return 1;
}

int32_t SpinalRelease(SceneDoc& doc) {
  SpinalState* s = StateOf(doc);
  if (!s) return 0;
  if (s->crank) {
    SolveRun& c = *s->crank;
    const double budget = SceneRow(doc).Dbl(SCENE_SPINAL_DONE, 5.0);
    // The final pass is for Solve mode only. In align mode, or with a budget of 0, the solution
    // written by the last SpinalDrag stands.
    if (budget != 0.0 && UiState(doc).spinal_mode == SPINAL_SOLVE) {
      SpinalUpdate(doc);
      SpinalRefresh(doc);
      int32_t iters = 0;
      const bool done = Pass(*s, budget, &iters);
      WriteBack(doc, c);
      SpinalShowStatus(doc, iters, done ? 1 : 0);
    }
    s->stop.store(0);
    // Runs on every release with a run, whereas SpinalDrag does it only when SCENE_SPINAL_UPDALL
    // is set.
    c.PostSolveUpdates();
  }
  EndDrag(doc);
  return 1;
}

int32_t SpinalAbort(SceneDoc& doc) {
  if (!StateOf(doc)) return 0;
  // The run is discarded without a write-back, so the scene stays as the caller's abandoned undo
  // group left it.
  EndDrag(doc);
  return 1;
}
