// Generated frames for the frame pose tests and benchmark: a camera (tripod,
// 360-degree) with trackers in front of it, optionally a moving object, built
// on the in-memory phase; keys come from the long-double reference projector
// of the bundle tests, never from the code under test.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/memphase.h"
#include "bundle/testkit.h"
#include "solver/solverun.h"

struct PoseOpts {
  int32_t frames = 3;
  int32_t trackers = 20;
  int32_t lensMode = FOV_FIXED;
  int32_t lensModel = 1;
  double quadratic = 0.0, cubic = 0.0;
  bool tripod = false, vr = false;
  bool object = false;  // a world-held moving object of objTrackers
  int32_t objTrackers = 8;
  double anaDist = 0.0;  // with lens model 3
  double focal = 1.6;
};

struct PoseScene {
  MemPhase phase;
  std::unique_ptr<SolveRun> crank;
  CrankObj& Cam() { return *crank->crank.obj[0]; }
  CrankObj& Obj() { return *crank->crank.obj[1]; }
};

namespace posekit {

inline void SetRotLD(CrankObj& o, int32_t f, const refproj::M3& R) { gen::SetRot(o, f, R); }

// Keys of every tracker at every frame from the records (noise uniform in +-noise).
inline void Rekey(SolveRun& c, uint32_t seed, double noise) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  for (auto& op : c.crank.obj) {
    if (!op) continue;
    for (auto& t : op->trks)
      for (int32_t f = 0; f < op->nframe; ++f) {
        TrkKey& k = t->keys[f];
        long double u, v;
        if (!gen::Predict(c.crank, *op, *t, f, &u, &v)) {
          k = TrkKey();
          continue;
        }
        k.u = static_cast<float>(u + noise * U(rng));
        k.v = static_cast<float>(v + noise * U(rng));
        if (k.w == 0.0f) k.w = 1.0f;
      }
  }
}

}  // namespace posekit

// The scene: camera frames at x = 0.15 f - 1, y = -8 looking along +y (tripod
// and 360-degree cameras at the origin), trackers in a box about the origin
// (360 degrees: all around), weights 0.5..1.5, exact keys.
inline void BuildPoseScene(PoseScene& s, uint32_t seed, const PoseOpts& opt,
                           const std::function<void(MemPhase&)>& setup = nullptr) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  MemPhase& p = s.phase;
  p.shots[0].end = opt.frames - 1;
  p.shots[0].vr = opt.vr ? 1 : 0;
  p.AddObject(-1, "Camera01");
  MemObj& cam = p.objs[0];
  cam.lensMode = opt.lensMode;
  cam.plain[0] = opt.quadratic;
  cam.plain[1] = opt.cubic;
  cam.plain[5] = 1.0;
  cam.plain[6] = M_PI / 3;
  cam.plain[7] = 1.0;
  cam.lensModel = opt.lensModel;
  if (opt.lensModel != 1) {
    for (int32_t a = 0; a < ObjLensParmCount(opt.lensModel); ++a) {
      cam.parmMode[a] = ALPMODE_KNOWN;
      cam.parmKeys[a] = {{0, LensParmDefault(opt.lensModel, a) + (a == 0 ? 0.03 : 0.0)}};
    }
    if (opt.anaDist != 0.0) {
      cam.parmMode[-1] = ALPMODE_KNOWN;
      cam.parmKeys[-1] = {{0, opt.anaDist}};
    }
  }
  if (opt.tripod) cam.mode = SOLVE_TRIPOD;
  for (int32_t i = 0; i < opt.trackers; ++i) p.AddTracker(0, 0, opt.frames - 1);
  if (opt.object) {
    p.AddObject(0, "World");
    for (int32_t i = 0; i < opt.objTrackers; ++i) p.AddTracker(1, 0, opt.frames - 1);
  }
  if (setup) setup(p);
  s.crank = std::make_unique<SolveRun>(p, p, nullptr);
  SolveRun& c = *s.crank;
  c.crank.UsePool(nullptr);
  for (auto& op : c.crank.obj) {
    if (!op) continue;
    CrankObj& o = *op;
    if (o.text == "World") o.is_object = OBJ_IN_WLD;
    o.pathAngles.clear();
    o.anglePath = 0;
    for (int32_t f = 0; f < o.nframe; ++f) {
      o.SetCamValid(f, true);
      o.cam->SetLensValid(f, true);
      refproj::V3 a;
      if (o.is_object == POSE_CAMERA) {
        a[0] = 0.05 * U(rng), a[1] = 0.02 * f + 0.05 * U(rng), a[2] = 0.05 * U(rng);
        if (opt.vr) a[0] = 0.4 * U(rng), a[1] = 3.0 * U(rng), a[2] = 0.4 * U(rng);
        gen::SetRot(o, f, refproj::CameraFromAngles(a));
        const bool still = opt.tripod || opt.vr;
        const double C[3] = {still ? 0.3 * opt.vr * U(rng) : 0.15 * f - 1.0, still ? 0.3 * opt.vr * U(rng) : -8.0,
                             still ? 0.3 * opt.vr * U(rng) : 0.3 * U(rng)};
        for (int i = 0; i < 3; ++i) o.pathPos[3 * static_cast<size_t>(f) + i] = C[i];
      } else {
        a[0] = 0.1 * U(rng), a[1] = 0.1 * f, a[2] = 0.1 * U(rng);
        gen::SetRot(o, f, refproj::ObjectFromAngles(a));
        const double T[3] = {0.5 + 0.05 * f, 1.0, 0.2};
        for (int i = 0; i < 3; ++i) o.pathPos[3 * static_cast<size_t>(f) + i] = T[i];
      }
    }
    for (auto& t : o.trks) {
      t->solvable = 1;
      if (o.is_object != POSE_CAMERA) {
        t->trkPos = Vector(U(rng), U(rng), U(rng));
      } else if (opt.vr) {
        // All around the camera, 2 to 6 units away.
        Vector d(U(rng), U(rng), U(rng));
        d = d.Normalized() * (2.0 + 2.0 * (U(rng) + 1.0));
        t->trkPos = d;
      } else if (opt.tripod) {
        // Far: directions within the view.
        t->isFar = 1;
        const Vector d(0.5 * U(rng), 1.0, 0.3 * U(rng));
        t->trkPos = d.Normalized() * o.wldSize;
      } else {
        t->trkPos = Vector(3 * U(rng), 2 * U(rng), 2 * U(rng));
      }
    }
  }
  for (auto& Lp : c.crank.lens)
    for (int32_t f = 0; f < Lp->nframe; ++f) Lp->invTanHalfFov[f] = opt.focal + (opt.lensMode == FOV_ZOOM ? 0.03 * f : 0.0);
  for (auto& op : c.crank.obj)
    if (op)
      for (auto& t : op->trks)
        for (auto& k : t->keys) k.w = static_cast<float>(1.0 + 0.5 * U(rng));
  posekit::Rekey(c, seed + 1, 0.0);
}
