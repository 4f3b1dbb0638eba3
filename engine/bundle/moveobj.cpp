// Moving an object's solution by a similarity, through the phase.
#include <algorithm>
#include <vector>

#include "bundle/movexform.h"
#include "bundle/solvescene.h"
#include "scenedb/pathkey.h"

namespace {

// Applies a similarity (scale x about the origin, then T) to an object's poses, tracker points
// and, for a camera, distance keys, reading through the scene groups and writing through their
// stores. MoveSolve recurses from the object to its stereo partner, to cameras linked to it and to
// a camera's child objects, sharing one list of visited objects so that none has its points scaled
// twice. Key type bits 0x3F00 survive only a pure translation.
int32_t KeyTypeAfter(int32_t kt, const Transform& T) { return PureTranslation(T) ? kt : kt & ~0x3F00; }

void MoveSolve(const SceneGroups& ph, int32_t o, int32_t a, double x, const Transform& T, int32_t flags,
               std::vector<int32_t>& moving) {
  if (o < 0 || o >= ph.objects.ObjCount()) return;
  if (std::find(moving.begin(), moving.end(), o) != moving.end()) return;  // link cycles
  moving.push_back(o);
  if (!(flags & 0x1000) && ph.stereo.HasStereoPartner(o)) {
    int32_t p = -1;
    ph.stereo.StereoPartnerObject(p, o);
    if (p >= 0 && p != o) MoveSolve(ph, p, a, x, T, flags | 0x1000, moving);
  }
  // Linked cameras get the mode without 0x1000, so their own stereo partners follow them.
  const int32_t mode = flags & ~0x3000;
  const bool camera = ph.objects.ObjParent(o) == o;
  if (camera)
    for (int32_t c = 0; c < ph.objects.ObjCount(); ++c) {
      if (c == o || ph.objects.ObjParent(c) != c || LinkedObject(ph.objects, ph.trackers, c) != o) continue;
      int32_t sp = -1;
      if (ph.stereo.HasStereoPartner(c) && ph.stereo.StereoPartnerObject(sp, c) == o) continue;
      MoveSolve(ph, c, a, x, T, mode, moving);
    }

  Transform Tp = T;
  if (!camera) {
    Transform P;
    // Mode 0 carries the world move into the object's own space through its pose at frame a. With
    // T identity, x = 2 and an unrotated P at 10, Tp shifts by 20 - 10 = 10: point 1 becomes 12,
    // which P places at 22, twice the former 11.
    if (mode == 0) {
      int32_t kt = 0;
      ph.paths.GetObjPose(o, a, P, kt);
      Tp = ScaleThen(P, x, T) * Transform::Inverse(P);
    } else if (mode == 1) {
      // Here P's origin is not scaled by x, unlike in mode 0.
      ph.paths.ObjPoseAt(P, o, a);
      Tp = P * T;
    }
  }
  Transform R = Tp;
  R.SetRow(3, Vector());

  const int32_t shot = ph.objects.ObjShot(o);
  const int32_t f0 = ph.shots.GetShotStart(shot), f1 = ph.shots.GetShotEnd(shot);
  if (mode != 2 && ph.paths.HasObjPath(o, false)) {
    const int32_t parent = ph.objects.ObjParent(o);
    for (int32_t j = f0; j <= f1; ++j) {
      Transform Pj;
      int32_t kt = 0;
      const int32_t valid = ph.paths.GetObjSolvedPose(o, j, Pj, kt);
      if (!valid) continue;
      Transform out;
      if (camera) {
        out = ScaleThen(Pj, x, Tp);
      } else {
        // The camera path stays put. The camera's pose relative to the object takes the same move
        // as the object's points, and the new object pose is solved back from it, so the view of
        // the points keeps its shape.
        Transform Cj;
        ph.paths.ObjPoseAt(Cj, parent, j);
        const Transform V = ScaleThen(Cj * Transform::Inverse(Pj), x, Tp);
        out = Transform::Inverse(V) * Cj;
      }
      ph.paths.SetObjTransform(o, j, out, valid, KeyTypeAfter(kt, Tp));
    }
    ph.paths.FillObjPathFromKeys(o, 0, 0);
  }

  // Must match ScaleThen followed by Tp, or points and path drift apart. Far points are directions
  // and take R alone, without scale or shift.
  auto point = [&](const Vector& p) { return RotateVector(p, R) * x + Tp.Origin(); };
  for (int32_t t : ph.objects.ObjTrackers(o)) {
    if (ph.trackers.GetTrkIsSolved(t) == 1 && !ph.trackers.GetTrkIsZWT(t)) {
      Vector p;
      ph.trackers.GetTrkSolved(p, t);
      ph.trackerStore.SetTrkSolved(t, ph.trackers.GetTrkGotFar(t) ? RotateVector(p, R) : point(p), 1);
    }
    if (ph.trackers.NumTrkIndPathKeys(t) > 0)
      for (int32_t j = f0; j <= f1; ++j) {
        Vector p;
        const int32_t flag = ph.trackers.GetTrkIndPathKey(t, j, p);
        if (flag) ph.trackerStore.SetTrkIndPathKey(t, j, point(p), flag);
      }
    if (ph.trackers.IsTrkSeed(t) || (ph.trackers.GetTrkAxLock(t) & 7) == 7) {
      Vector p;
      ph.trackers.GetTrkSeed(p, t);
      ph.trackerStore.SetTrkSeed(t, ph.trackers.GetTrkWantFar(t) ? RotateVector(p, R) : point(p));
    }
  }

  if (camera) {
    const int32_t nk = ph.lenses.NumObjAnaDistKeys(o);
    // All keys are read before the first is written, so no read meets a scaled value. A distance
    // of 5 with x = 2 becomes 10; T does not matter to a length.
    std::vector<std::pair<int32_t, double>> keys;
    for (int32_t k = 0; k < nk; ++k) {
      const int32_t f = ph.lenses.GetObjAnaDistKeyFrame(o, k);
      keys.emplace_back(f, ph.lenses.GetObjAnaDist(o, f));
    }
    for (auto [f, v] : keys) ph.lensStore.SetObjAnaDistKey(o, f, v * x);
    for (int32_t m = 0; m < ph.objects.ObjCount(); ++m) {
      if (m == o || ph.objects.ObjParent(m) != o) continue;
      // Mode 2 with an identity T only scales the child's points. Its path is moved below, outside
      // the call, so it still moves when the call returns early for a child already visited.
      MoveSolve(ph, m, a, x, Transform(), 2, moving);
      if (!ph.paths.HasObjPath(m, false)) continue;
      const int32_t s = ph.objects.ObjShot(m);
      for (int32_t j = ph.shots.GetShotStart(s); j <= ph.shots.GetShotEnd(s); ++j) {
        Transform Pj;
        int32_t kt = 0;
        const int32_t valid = ph.paths.GetObjSolvedPose(m, j, Pj, kt);
        if (valid) ph.paths.SetObjTransform(m, j, ScaleThen(Pj, x, T), valid, KeyTypeAfter(kt, T));
      }
      ph.paths.FillObjPathFromKeys(m, 0, 0);
    }
  }
}

}  // namespace

// Gives the one other object that o's trackers link to, ignoring invalid links and links within o.
// Links to 3 and 3 give 3; links to 3 and 5, or none, give -1.
int32_t LinkedObject(const ObjectScene& objects, const TrackerScene& trackers, int32_t o) {
  int32_t found = -1;
  const int32_t n = trackers.TrkCount();
  for (int32_t t : objects.ObjTrackers(o)) {
    int32_t lk = -1;
    trackers.GetTrkLink(lk, t);
    if (lk < 0 || lk >= n) continue;
    const int32_t lo = trackers.TrkObj(lk);
    if (lo == o) continue;
    if (found < 0)
      found = lo;
    else if (lo != found)
      return -1;
  }
  return found;
}

int32_t MoveObjectSolve(const SceneGroups& scene, int32_t& o, int32_t a, double x, const Transform& T, int32_t flags) {
  std::vector<int32_t> moving;
  MoveSolve(scene, o, a, x, T, flags, moving);
  return 0;
}
