// The defaults that every scene shares: the poses computed from the path
// reads, the growth settings' defaults, the post-solve steps and the tracker
// path gap fill.
#include "bundle/solvescene.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "numeric/cuspline.h"
#include "scenedb/objattr.h"

// The group bases have protected, non-virtual destructors, so a scene can be deleted through a
// SolveScene pointer but not through a pointer to one of its groups.
SolveScene::~SolveScene() = default;

// Every line of the list is a member of its group with the same signature,
// so the groups as written and the scenes built from the list agree (a group
// member missing from the list leaves those scenes abstract).
#define ZV_SCENE(how, by, ret, name, params, key, args, neutral)                          \
  static_assert(std::is_same_v<decltype(&ZV_SCENE_GROUP::name), ret(ZV_SCENE_GROUP::*) params>, \
                #name " is declared otherwise in its group");
// ZV_SCENE_GROUP is expanded only where a line of the list uses ZV_SCENE, so redefining it before
// each include points the same assert at another class. The undefs after each block keep one
// group's section from being checked against the next.
#define ZV_SCENE_GROUP ShotScene
#define ZV_SCENE_SHOTS
#include "bundle/solvescene.inc"
#undef ZV_SCENE_SHOTS
#undef ZV_SCENE_GROUP
#define ZV_SCENE_GROUP StereoScene
#define ZV_SCENE_STEREO
#include "bundle/solvescene.inc"
#undef ZV_SCENE_STEREO
#undef ZV_SCENE_GROUP
#define ZV_SCENE_GROUP ObjectScene
#define ZV_SCENE_OBJECTS
#include "bundle/solvescene.inc"
#undef ZV_SCENE_OBJECTS
#undef ZV_SCENE_GROUP
#define ZV_SCENE_GROUP PathScene
#define ZV_SCENE_PATHS
#include "bundle/solvescene.inc"
#undef ZV_SCENE_PATHS
#undef ZV_SCENE_GROUP
#define ZV_SCENE_GROUP LensScene
#define ZV_SCENE_LENSES
#include "bundle/solvescene.inc"
#undef ZV_SCENE_LENSES
#undef ZV_SCENE_GROUP
#define ZV_SCENE_GROUP LensStore
#define ZV_SCENE_LENS_STORE
#include "bundle/solvescene.inc"
#undef ZV_SCENE_LENS_STORE
#undef ZV_SCENE_GROUP
#define ZV_SCENE_GROUP TrackerScene
#define ZV_SCENE_TRACKERS
#include "bundle/solvescene.inc"
#undef ZV_SCENE_TRACKERS
#undef ZV_SCENE_GROUP
#define ZV_SCENE_GROUP TrackerStore
#define ZV_SCENE_TRACKER_STORE
#include "bundle/solvescene.inc"
#undef ZV_SCENE_TRACKER_STORE
#undef ZV_SCENE_GROUP
#define ZV_SCENE_GROUP SolveControl
#define ZV_SCENE_CONTROL
#include "bundle/solvescene.inc"
#undef ZV_SCENE_CONTROL
#undef ZV_SCENE_GROUP
#undef ZV_SCENE

namespace {

// The pose of a choice with the key-type word of its sample.
int32_t PoseOfChoice(const PathScene& ph, int32_t o, int32_t frame, Transform& out, int32_t& keyType, int32_t choice) {
  // The sample is read only for its key-type word; whether the pose counts is decided by
  // GetObjTransform alone. Both reads must use the same choice, or the word could belong to
  // another path than the pose.
  HexKey k;
  ph.GetObjPathKey(o, frame, k, choice);
  const int32_t v = ph.GetObjTransform(o, frame, out, choice);
  keyType = v ? k.keytypes : 0;
  return v;
}

}  // namespace

int32_t PathScene::GetObjPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) const {
  return PoseOfChoice(*this, o, frame, out, keyType, PATH_SOLVED_ELSE_SEED);
}
// Drops the valid flag, so a caller that must tell a missing pose from a real one needs
// GetObjPose.
Transform PathScene::ObjPoseAt(Transform& out, int32_t o, int32_t frame) const {
  GetObjTransform(o, frame, out, PATH_SOLVED_ELSE_SEED);
  return out;
}
int32_t PathScene::GetObjSeedPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) const {
  return PoseOfChoice(*this, o, frame, out, keyType, PATH_SEED);
}
int32_t PathScene::GetObjSolvedPose(int32_t o, int32_t frame, Transform& out, int32_t& keyType) const {
  return PoseOfChoice(*this, o, frame, out, keyType, PATH_SOLVED);
}

ObjGrowth ObjectScene::GetObjGrowth(int32_t o) const {
  (void)o;
  return ObjGrowth();
}

int32_t ShotScene::ShotFirstNumber(int32_t shot) const {
  (void)shot;
  return 0;
}

// All POSTSTEP_ values lie between 1 and 9, so a scene that does not override this runs each of
// them; a step of 100 or more answers 0.
int32_t SolveControl::WantsPostStep(int32_t step) const { return step < 100 ? 1 : 0; }

void FillTrkIndPathGaps(const ShotScene& shots, const ObjectScene& objects, const TrackerScene& trackers, TrackerStore& store,
                        int32_t t) {
  const int32_t n = trackers.NumTrkIndPathKeys(t);
  if (n <= 0) return;
  const int32_t s = objects.ObjShot(trackers.TrkObj(t));
  // Cuts the shot's range to the keys that exist. With 50 keys and a shot ending at 99 the last
  // frame is 49; with the shot ending at 30 it is 30.
  const int32_t first = std::max(0, shots.GetShotStart(s)), last = std::min(n, shots.GetShotEnd(s) + 1) - 1;
  std::vector<double> x, px, py, pz;
  for (int32_t f = first; f <= last; ++f) {
    Vector p;
    // Only frames flagged 2 become knots, so values filled in by an earlier call (flag 1) never
    // shape the curve. Frames are visited in rising order, which leaves x sorted without
    // duplicates.
    if (trackers.GetTrkIndPathKey(t, f, p) != 2) continue;
    x.push_back(f);
    px.push_back(p.x);
    py.push_back(p.y);
    pz.push_back(p.z);
  }
  // With no solved frame there is nothing to draw a curve through, and the path stays as it was.
  if (x.empty()) return;
  const int32_t m = static_cast<int32_t>(x.size());
  std::vector<double> ax(m), ay(m), az(m);
  CuSplineSetup(x.data(), px.data(), m, ax.data());
  CuSplineSetup(x.data(), py.data(), m, ay.data());
  CuSplineSetup(x.data(), pz.data(), m, az.data());
  for (int32_t f = first; f <= last; ++f) {
    Vector p;
    // Solved frames keep their value and flag. The knots were copied out above, so the writes in
    // this loop do not change the curve being evaluated.
    if (trackers.GetTrkIndPathKey(t, f, p) == 2) continue;
    const Vector q(CuSplineEval(x.data(), px.data(), ax.data(), m, f), CuSplineEval(x.data(), py.data(), ay.data(), m, f),
                   CuSplineEval(x.data(), pz.data(), az.data(), m, f));
    store.SetTrkIndPathKey(t, f, q, 1);
  }
}
