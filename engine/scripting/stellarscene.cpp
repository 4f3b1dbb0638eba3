/*
 * Connects the rotating-camera solver to the scene and to scripts. Construction reads the object's
 * shot, identity and tracker list, and the solver then pulls tracks and blips through that scene
 * side. Results go back as path keys, tracker links and far positions, each write first resolving
 * the current row and doing nothing when it is gone. Script calls try the solver's CallStellar
 * before the shared solver methods.
 */
#include "scripting/stellarscene.h"

#include <algorithm>

#include "features/blip.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scripting/solverscene.h"
#include "tracking/trkaxs.h"

namespace {
// Path channels that receive keys: all six.
constexpr int32_t kKeyedChannels = 63;
}  // namespace

SceneStellarTrackers::SceneStellarTrackers(SceneDoc& doc, int32_t object) : doc_(doc) {
  shot_ = ::ObjectRow(doc, object).Int(OBJ_SHOT, 0);
  objectRow_ = object;
  // Without an identity object_ stays 0, and CurrentObject then falls back to the row given here.
  if (::ObjectRow(doc, object).HasRuid()) object_ = ::ObjectRow(doc, object).Ruid();
  set_.Read(doc, object);
}

// Takes the row as read at construction, not a list index. If a tracker read at row 7 now sits at
// row 6, the solver still says 7 and gets 6.
int32_t SceneStellarTrackers::CurrentRow(int32_t row) const { return set_.Current(doc_, row); }

int32_t SceneStellarTrackers::CurrentObject() const { return ResolveRow(doc_, A_OBJECT, object_, objectRow_); }

int32_t SceneStellarTrackers::TrackerCount() { return static_cast<int32_t>(set_.rows.size()); }
int32_t SceneStellarTrackers::TrackerRow(int32_t i) { return set_.rows[static_cast<size_t>(i)]; }
int32_t SceneStellarTrackers::TrackerLink(int32_t i) {
  return ::TrackerRow(doc_, set_.rows[static_cast<size_t>(i)]).Int(TRACKER_LINK, 0);
}

bool SceneStellarTrackers::TrackedAt(int32_t i, int32_t frame, double& x, double& y) {
  Point p;
  double fom = 0.0;
  // On failure x and y keep the caller's values.
  if (!(Trk(doc_).GetTrkFrame(set_.rows[static_cast<size_t>(i)], frame, p, fom, false) & 4)) return false;
  x = p.x;
  y = p.y;
  return true;
}

int32_t SceneStellarTrackers::Blips(int32_t frame, const float*& uv, int32_t& stepBytes) {
  uv = nullptr;
  stepBytes = static_cast<int32_t>(sizeof(Blip));
  if (!HasBlipList(doc_, shot_, frame)) return 0;
  const Blip* b = BlipData(doc_, shot_, frame);
  const int32_t n = BlipCount(doc_, shot_, frame);
  if (!b || n <= 0) return 0;
  // Nothing is copied: uv points at the first blip's u, and the caller reaches each next blip by
  // adding stepBytes, the size of a whole Blip.
  uv = &b->u;
  return n;
}

void SceneStellarTrackers::SetLink(int32_t tracker, int32_t other) {
  const int32_t t = CurrentRow(tracker), o = CurrentRow(other);
  if (t < 0 || o < 0) return;
  TrackerEdit(doc_, t).SetLink(o);
}

void SceneStellarTrackers::SeedPosition(int32_t frame, double pos[3]) {
  pos[0] = pos[1] = pos[2] = 0.0;
  const int32_t o = CurrentObject();
  if (o < 0) return;
  const int32_t n = ObjectRow(doc_, o).SeedPathCount();
  int32_t k = frame;
  // Holds the frame inside the seed path: with 10 samples, frame 12 reads sample 9 and frame -3
  // reads sample 0.
  if (n > 0 && k >= n) k = n - 1;
  if (k < 0) k = 0;
  const HexKey h = ObjectRow(doc_, o).SeedPathSample(k);
  pos[0] = h.x;
  pos[1] = h.y;
  pos[2] = h.z;
}

void SceneStellarTrackers::WritePath(const std::vector<int32_t>& frames, const std::vector<Transform>& poses) {
  const int32_t o = CurrentObject();
  if (o < 0) return;
  ClearObjPathHist(doc_, o);
  // Frames and poses are paired by index; extra entries in the longer list are ignored.
  for (size_t i = 0; i < frames.size() && i < poses.size(); ++i) {
    KeyedTransform k;
    k.xf = poses[i];
    k.valid = SAMPLE_KEY;
    // The skip bits are for channels outside the mask; with all six keyed, bits 0 to 5 are cleared
    // before the shift.
    k.keytypes = ((~kKeyedChannels) & PATH_KEY_LINEAR_ALL) << PATH_KEY_SKIP_SHIFT;
    SetObjTransform(doc_, o, frames[i], k, 0);
  }
  // Must follow the loop, since the path is filled from the keys set there.
  FillObjPathFromKeys(doc_, o, false, true);
}

double SceneStellarTrackers::WorldSize() {
  const int32_t o = CurrentObject();
  return o < 0 ? 0.0 : ::ObjectRow(doc_, o).Dbl(OBJ_WLDSZ, 0.0);
}

void SceneStellarTrackers::WriteFarTracker(int32_t tracker, const double p[3]) {
  const int32_t t = CurrentRow(tracker);
  if (t < 0) return;
  Trk(doc_).SetTrkSolved(t, Vector(p[0], p[1], p[2]), 1);
  TrackerEdit(doc_, t).SetSolvedState(1);
  TrackerEdit(doc_, t).SetWantFar(true);
  TrackerEdit(doc_, t).SetGotFar(true);
}

int32_t SceneStellar::ShotFrames(SceneDoc& doc, int32_t object) {
  const int32_t shot = ::ObjectRow(doc, object).Int(OBJ_SHOT, 0);
  // Both ends count: a shot from 10 to 19 has 10 frames.
  return ::ShotRow(doc, shot).End() - ::ShotRow(doc, shot).Start() + 1;
}

int32_t SceneStellar::ShotStart(SceneDoc& doc, int32_t object) {
  return ::ShotRow(doc, ObjectRow(doc, object).Int(OBJ_SHOT, 0)).Start();
}

// Bases are built in order, so sceneTrackers is complete when Stellar gets its address, and it is
// destroyed after Stellar. The two shot helpers are static because they run before the solver
// exists.
SceneStellar::SceneStellar(SceneDoc& doc, int32_t object, ParallelTaskPool* pool)
    : SceneStellarBase(doc, object), Stellar(ShotFrames(doc, object), ShotStart(doc, object), &sceneTrackers, pool) {
  BindSolverToScene(*this, doc, object);
}

void SceneStellar::GetTrackerIds(std::vector<int64_t>& out) const {
  // These are the identities read at construction, so later additions and deletions do not change
  // the list.
  out.assign(sceneTrackers.Ids().begin(), sceneTrackers.Ids().end());
}

ZvxStellarThing::ZvxStellarThing(KdvInterp* interp, int32_t object, Stellar* solver, int32_t line)
    : ZvxSolverThing(interp, object, solver, line) {}

Stellar* ZvxStellarThing::StellarSolver() const { return static_cast<Stellar*>(Solver()); }

KdvRef* ZvxStellarThing::Clone() {
  return new ZvxStellarThing(Interp(), objIdx, StellarSolver(), Line());
}

bool ZvxStellarThing::OwnCall(const char* name, KdvRef* const* args, int32_t argc, int32_t line, KdvHold& out) {
  return StellarSolver()->CallStellar(Interp(), name, args, argc, line, out);
}

KdvHold NewStellarThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line) {
  return KdvHold::Adopt(new ZvxStellarThing(interp, object, new SceneStellar(doc, object), line));
}
