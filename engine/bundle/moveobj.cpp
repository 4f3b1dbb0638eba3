// Moving an object's solution by a similarity, through the phase.
#include <algorithm>
#include <vector>

#include "bundle/movexform.h"
#include "bundle/solvescene.h"
#include "scenedb/pathkey.h"

namespace {

int32_t KeyTypeAfter(int32_t kt, const Transform& T) { return PureTranslation(T) ? kt : kt & ~0x3F00; }

void MoveSolve(SolveScene& ph, int32_t o, int32_t a, double x, const Transform& T, int32_t flags,
               std::vector<int32_t>& moving) {
  if (o < 0 || o >= ph.ObjCount()) return;
  if (std::find(moving.begin(), moving.end(), o) != moving.end()) return;  // link cycles
  moving.push_back(o);
  if (!(flags & 0x1000) && ph.HasStereoPartner(o)) {
    int32_t p = -1;
    ph.StereoPartnerObject(p, o);
    if (p >= 0 && p != o) MoveSolve(ph, p, a, x, T, flags | 0x1000, moving);
  }
  const int32_t mode = flags & ~0x3000;
  const bool camera = ph.ObjParent(o) == o;
  if (camera)
    for (int32_t c = 0; c < ph.ObjCount(); ++c) {
      if (c == o || ph.ObjParent(c) != c || ph.LinkedObject(c) != o) continue;
      int32_t sp = -1;
      if (ph.HasStereoPartner(c) && ph.StereoPartnerObject(sp, c) == o) continue;
      MoveSolve(ph, c, a, x, T, mode, moving);
    }

  Transform Tp = T;
  if (!camera) {
    Transform P;
    if (mode == 0) {
      int32_t kt = 0;
      ph.GetObjPose(o, a, P, kt);
      Tp = ScaleThen(P, x, T) * Transform::Inverse(P);
    } else if (mode == 1) {
      ph.ObjPoseAt(P, o, a);
      Tp = P * T;
    }
  }
  Transform R = Tp;
  R.SetRow(3, Vector());

  const int32_t shot = ph.ObjShot(o);
  const int32_t f0 = ph.GetShotStart(shot), f1 = ph.GetShotEnd(shot);
  if (mode != 2 && ph.HasObjPath(o, false)) {
    const int32_t parent = ph.ObjParent(o);
    for (int32_t j = f0; j <= f1; ++j) {
      Transform Pj;
      int32_t kt = 0;
      const int32_t valid = ph.GetObjSolvedPose(o, j, Pj, kt);
      if (!valid) continue;
      Transform out;
      if (camera) {
        out = ScaleThen(Pj, x, Tp);
      } else {
        Transform Cj;
        ph.ObjPoseAt(Cj, parent, j);
        const Transform V = ScaleThen(Cj * Transform::Inverse(Pj), x, Tp);
        out = Transform::Inverse(V) * Cj;
      }
      ph.SetObjTransform(o, j, out, valid, KeyTypeAfter(kt, Tp));
    }
    ph.FillObjPathFromKeys(o, 0, 0);
  }

  auto point = [&](const Vector& p) { return RotateVector(p, R) * x + Tp.Origin(); };
  for (int32_t t : ph.ObjTrackers(o)) {
    if (ph.GetTrkIsSolved(t) == 1 && !ph.GetTrkIsZWT(t)) {
      Vector p;
      ph.GetTrkSolved(p, t);
      ph.SetTrkSolved(t, ph.GetTrkGotFar(t) ? RotateVector(p, R) : point(p), 1);
    }
    if (ph.NumTrkIndPathKeys(t) > 0)
      for (int32_t j = f0; j <= f1; ++j) {
        Vector p;
        const int32_t flag = ph.GetTrkIndPathKey(t, j, p);
        if (flag) ph.SetTrkIndPathKey(t, j, point(p), flag);
      }
    if (ph.IsTrkSeed(t) || (ph.GetTrkAxLock(t) & 7) == 7) {
      Vector p;
      ph.GetTrkSeed(p, t);
      ph.SetTrkSeed(t, ph.GetTrkWantFar(t) ? RotateVector(p, R) : point(p));
    }
  }

  if (camera) {
    const int32_t nk = ph.NumObjAnaDistKeys(o);
    std::vector<std::pair<int32_t, double>> keys;
    for (int32_t k = 0; k < nk; ++k) {
      const int32_t f = ph.GetObjAnaDistKeyFrame(o, k);
      keys.emplace_back(f, ph.GetObjAnaDist(o, f));
    }
    for (auto [f, v] : keys) ph.SetObjAnaDistKey(o, f, v * x);
    for (int32_t m = 0; m < ph.ObjCount(); ++m) {
      if (m == o || ph.ObjParent(m) != o) continue;
      MoveSolve(ph, m, a, x, Transform(), 2, moving);
      if (!ph.HasObjPath(m, false)) continue;
      const int32_t s = ph.ObjShot(m);
      for (int32_t j = ph.GetShotStart(s); j <= ph.GetShotEnd(s); ++j) {
        Transform Pj;
        int32_t kt = 0;
        const int32_t valid = ph.GetObjSolvedPose(m, j, Pj, kt);
        if (valid) ph.SetObjTransform(m, j, ScaleThen(Pj, x, T), valid, KeyTypeAfter(kt, T));
      }
      ph.FillObjPathFromKeys(m, 0, 0);
    }
  }
}

}  // namespace

int32_t SolveScene::LinkedObject(int32_t o) {
  int32_t found = -1;
  const int32_t n = TrkCount();
  for (int32_t t : ObjTrackers(o)) {
    int32_t lk = -1;
    GetTrkLink(lk, t);
    if (lk < 0 || lk >= n) continue;
    const int32_t lo = TrkObj(lk);
    if (lo == o) continue;
    if (found < 0)
      found = lo;
    else if (lo != found)
      return -1;
  }
  return found;
}

int32_t SolveScene::MoveObjectSolve(int32_t& o, int32_t a, double x, const Transform& T, int32_t flags) {
  std::vector<int32_t> moving;
  MoveSolve(*this, o, a, x, T, flags, moving);
  return 0;
}
