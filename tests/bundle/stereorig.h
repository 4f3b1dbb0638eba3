// A generated stereo camera pair for the solve tests: a left and a right
// camera on shots 0 and 1 whose trackers see the same points, the secondary
// camera placed from the dominant one by the six stereo values.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/memphase.h"
#include "bundle/stereogeom.h"

namespace stereorig {

constexpr double kDeg = M_PI / 180.0;

struct RigOptions {
  int32_t dominance = 0;
  int32_t frames = 8;
  int32_t trackers = 24;
  StereoGeometry truth{0.065, 2 * kDeg, 1 * kDeg, 1.5 * kDeg, 0.7 * kDeg, -0.8 * kDeg};
  int32_t modes[6] = {1, 0, 0, 0, 0, 0};
  double weightDb[6] = {60, 60, 60, 60, 60, 60};
  double noise = 0.0;
  double identiDb = 0.0;
  int32_t lensMode = FOV_KNOWN;
  double worldSize = 1.0;
  double vergenceJitterDeg = 0.1;  // per-frame change of the true vergence
  double walk = 0.04;              // the dominant camera's step along x per frame
  std::map<int32_t, int32_t> lockBits;  // frame -> stereo lock bits of the left shot
  double standoff = 8.0;                // the dominant camera's distance from the point box
  Vector box{3.0, 3.5, 2.0};            // half sizes of the point box (y along the view)
  bool gaussianNoise = false;           // noise is a standard deviation instead of a uniform bound
};

struct Rig {
  GenScene g;
  std::vector<StereoGeometry> truth;  // per frame
  std::vector<Transform> leftTruth, rightTruth;
};

// A left and a right camera on shots 0 and 1 whose trackers see the same
// points (the right ones linked to the left ones); the dominant camera walks
// a short path and the other follows it by the six values.
// CrankT: the Crank or a run owning one (the solver's tests take their stages).
template <class CrankT = Crank>
inline Rig MakeRig(uint32_t seed, const RigOptions& o) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  Rig r;
  MemPhase& p = r.g.phase;
  p.shots[0].end = o.frames - 1;
  p.shots[0].stereo = CRSTEREO_LEFT;
  p.shots[0].dominance = o.dominance;
  p.shots.push_back(p.shots[0]);
  p.shots[1].stereo = CRSTEREO_RIGHT;
  for (int ch = 0; ch < 6; ++ch) {
    p.shots[0].stMode[ch] = o.modes[ch];
    p.shots[0].stWeiDb[ch] = o.weightDb[ch];
  }
  const double v[6] = {o.truth.iod, o.truth.direction, o.truth.elevation, o.truth.vergence, o.truth.tilt,
                       o.truth.roll};
  for (int ch = 0; ch < 6; ++ch) p.shots[0].stVal[ch] = v[ch];
  p.shots[0].stLock = o.lockBits;
  p.AddObject(-1, "Left", 0);
  p.AddObject(-1, "Right", 1);
  for (int k = 0; k < 2; ++k) {
    p.objs[k].partner = 1 - k;
    p.objs[k].dominant = (o.dominance == 0 || o.dominance == 2) ? 0 : 1;
    p.objs[k].wldSize = o.worldSize;
    p.objs[k].lensMode = o.lensMode;
    p.objs[k].plain[5] = 1.0;
    p.objs[k].plain[6] = M_PI / 3;
    p.objs[k].plain[7] = 1.0;
  }
  p.objs[0].identi = o.identiDb;
  for (int32_t i = 0; i < o.trackers; ++i) p.AddTracker(0, 0, o.frames - 1);
  // The secondary eye's trackers are linked to the dominant eye's.
  const bool leftDom = o.dominance == 0 || o.dominance == 2;
  for (int32_t i = 0; i < o.trackers; ++i) {
    const int32_t t = p.AddTracker(1, 0, o.frames - 1);
    if (leftDom)
      p.trks[t].link = i;
    else
      p.trks[i].link = t;
  }
  if constexpr (std::is_same_v<CrankT, Crank>)
    r.g.crank = std::make_unique<Crank>(p, p, nullptr);
  else
    OwnByRun<CrankT>(r.g);
  Crank& c = *r.g.crank;
  c.UsePool(nullptr);
  CrankObj& L = *c.obj[0];
  CrankObj& R = *c.obj[1];
  const bool leftDominant = o.dominance == 0 || o.dominance == 2;
  for (CrankObj* ob : {&L, &R}) {
    ob->pathAngles.clear();
    ob->anglePath = 0;
  }
  for (int32_t f = 0; f < o.frames; ++f) {
    refproj::V3 a;
    a[0] = 0.05 * U(rng), a[1] = 0.02 * f + 0.05 * U(rng), a[2] = 0.05 * U(rng);
    gen::SetRot(leftDominant ? L : R, f, refproj::CameraFromAngles(a));
    CrankObj& D = leftDominant ? L : R;
    D.SetPos(f, Vector(o.walk * f - 0.1, -o.standoff, 0.05 * U(rng)));
    StereoGeometry g = o.truth;
    g.vergence += o.vergenceJitterDeg * kDeg * U(rng);
    Transform rel;
    StereoRelXform(o.dominance, g, rel);
    const Transform S = rel * D.GetFramePose(f);
    (leftDominant ? R : L).SetFramePose(f, S);
    r.truth.push_back(g);
    r.leftTruth.push_back(L.GetFramePose(f));
    r.rightTruth.push_back(R.GetFramePose(f));
  }
  for (CrankObj* ob : {&L, &R})
    for (int32_t f = 0; f < o.frames; ++f) {
      ob->SetCamValid(f, true);
      ob->cam->SetLensValid(f, true);
    }
  for (auto& lp : c.lens)
    for (int32_t f = 0; f < lp->nframe; ++f) lp->invTanHalfFov[f] = 1.6;
  // Points in the box before the dominant camera (by default 4.5 to 11.5 units away).
  for (int32_t i = 0; i < o.trackers; ++i) {
    L.trks[i]->trkPos = Vector(o.box.x * U(rng), o.box.y * U(rng), o.box.z * U(rng));
    L.trks[i]->solvable = 1;
  }
  for (int32_t i = 0; i < o.trackers; ++i) {
    R.trks[i]->trkPos = L.trks[i]->trkPos;
    R.trks[i]->solvable = 1;
  }
  std::normal_distribution<double> N01(0.0, 1.0);
  auto noise = [&] { return o.noise * (o.gaussianNoise ? N01(rng) : U(rng)); };
  for (CrankObj* ob : {&L, &R})
    for (auto& t : ob->trks)
      for (int32_t f = 0; f < ob->nframe; ++f) {
        long double u, w;
        TrkKey& k = t->keys[f];
        if (!gen::Predict(c, *ob, *t, f, &u, &w)) {
          k = TrkKey();
          continue;
        }
        k.u = static_cast<float>(u + noise());
        k.v = static_cast<float>(w + noise());
        k.w = 1.0f;
      }
  return r;
}

}  // namespace stereorig
