// Seeded solve scenes for the linearisation tests and benchmarks: a camera (or
// zooming camera, or 360-degree camera) on a path, trackers in front of it with
// noisy keys, gaps and varying weights, optionally a world-held moving object,
// a hold segment, lens terms to solve and known FOVs. Keys come from the
// reference projector of testkit.h, not from the solver's code.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "bundle/testkit.h"
#include "lens/lenseng.h"

struct GenOptions {
  int32_t frames = 12;
  int32_t trackers = 10;
  int32_t lensMode = FOV_FIXED;  // FOV_ZOOM: per-frame FOV variables
  int32_t lensFlags = 0;         // solved Classic terms (bits: quad, cubic, quartic, centre, squash, scale, lens FOV)
  double quadratic = 0.0, cubic = 0.0;
  double scale = 1.0;
  double rollingShutter = 0.0;   // with lens flag 0x80: solved
  int32_t lensModel = 1;          // other models: parameters at their defaults, the first one + 0.03
  bool movingObject = false;     // a world-held object with trackers of its own
  int32_t objTrackers = 4;
  bool hold = false;             // frames 3..5 of the camera form a hold segment
  bool tripod = false;
  bool vr = false;
  double gapRate = 0.1, noise = 1e-3;
  int32_t reduceBlock = 0;
  double worldSize = 10.0;  // every object's world size
};

struct GenScene {
  MemPhase phase;
  // The Crank, or the one a run owns (run then points at that run, which the
  // deleter frees).
  std::unique_ptr<Crank, std::function<void(Crank*)>> crank;
  void* run = nullptr;
};

// Builds a run of type RunT over the scene's phase and lets the scene hold its Crank.
template <class RunT>
RunT& OwnByRun(GenScene& g) {
  auto* run = new RunT(g.phase, g.phase, nullptr);
  g.crank = std::unique_ptr<Crank, std::function<void(Crank*)>>(&run->crank, [run](Crank*) { delete run; });
  g.run = run;
  return *run;
}

namespace gen {

inline void SetRot(CrankObj& o, int32_t f, const refproj::M3& R) {
  for (int i = 0; i < 9; ++i) o.pathRot[9 * static_cast<size_t>(f) + i] = static_cast<double>(R.m[i]);
}
inline refproj::M3 GetRot(const CrankObj& o, int32_t f) {
  refproj::M3 R;
  for (int i = 0; i < 9; ++i) R.m[i] = o.pathRot[9 * static_cast<size_t>(f) + i];
  return R;
}
inline refproj::V3 V(const double* p) {
  refproj::V3 v;
  for (int i = 0; i < 3; ++i) v[i] = p[i];
  return v;
}

// Camera-space position of tracker t of o at frame f, from the records.
inline refproj::V3 CameraSpaceOf(const Crank& c, const CrankObj& o, const CrankTrk& t, int32_t f) {
  refproj::Pose p;
  p.kind = o.is_object;
  p.R = GetRot(o, f);
  p.T = V(&o.pathPos[3 * static_cast<size_t>(f)]);
  if (o.is_object == OBJ_IN_WLD) {
    const CrankObj& K = *o.cam->camRec;
    p.RK = GetRot(K, f);
    p.CK = V(&K.pathPos[3 * static_cast<size_t>(f)]);
  }
  (void)c;
  const double X[3] = {t.trkPos.x, t.trkPos.y, t.trkPos.z};
  return refproj::CameraSpace(p, V(X), t.isFar);
}

// The camera's Classic lens from its records.
inline refproj::Classic LensOf(const CrankLens& L) {
  refproj::Classic c;
  c.k2 = L.plainLens[0], c.k3 = L.plainLens[1], c.k4 = L.plainLens[2];
  c.cu = L.plainLens[3], c.cv = L.plainLens[4], c.sq = L.plainLens[5];
  c.Fl = L.plainLens[6], c.sc = L.plainLens[7];
  return c;
}

// Predicted key of tracker t of o at f; false at or behind the image plane.
inline bool Predict(const Crank& c, const CrankObj& o, const CrankTrk& t, int32_t f, long double* u, long double* v) {
  const CrankLens& L = *o.cam;
  const refproj::V3 p = CameraSpaceOf(c, o, t, f);
  if (L.isVR) {
    const long double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const long double lat = std::asin(-p[1] / n), lon = std::atan2(p[0], -p[2]);
    *u = lon / M_PIl;
    *v = lat / (M_PIl / 2);
    return true;
  }
  if (!(-p[2] > 0)) return false;
  const long double F = static_cast<long double>(L.invTanHalfFov[f]) * L.fovScale;
  long double x, y;
  const long double m = L.mainParm && !t.isFar ? L.mainParm->ValueAt(f) : 0.0;
  refproj::Image(p, F, L.shotAspectRaw, m, &x, &y);
  if (L.lensModel != 1) {
    // Other models through the lens library's own mapping.
    SolverLensParms parms;
    int32_t model = 1;
    double squeeze = 1.0;
    L.LensAtFrame(f, &model, &squeeze, parms.adv);
    parms.model = model;
    parms.squeeze = squeeze;
    SolverLensEng eng(parms, L.shotAspectRaw);
    eng.noDistortion = 0;
    eng.isAdvanced = 1;
    eng.SelectKernels();
    const Point q = eng.Distort(Point(double(x), double(y)), double(F));
    *u = q.x, *v = q.y;
    return true;
  }
  refproj::Distort(LensOf(L), L.shotAspectRaw, F, x, y, u, v);
  return true;
}

}  // namespace gen

// CrankT: the Crank or a run over it (the solver's tests take their stages).
template <class CrankT = Crank>
inline GenScene MakeScene(uint32_t seed, const GenOptions& opt) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  GenScene s;
  MemPhase& p = s.phase;
  p.shots[0].end = opt.frames - 1;
  p.shots[0].vr = opt.vr ? 1 : 0;
  p.AddObject(-1, "Camera01");
  MemObj& cam = p.objs[0];
  cam.wldSize = opt.worldSize;
  cam.lensMode = opt.lensMode;
  cam.lensFlags = opt.lensFlags;
  cam.plain[0] = opt.quadratic;
  cam.plain[1] = opt.cubic;
  cam.plain[5] = 1.0;
  cam.plain[6] = M_PI / 3;
  cam.plain[7] = opt.scale;
  cam.lensModel = opt.lensModel;
  cam.rs = opt.rollingShutter;
  if (opt.lensModel != 1)
    for (int32_t a = 0; a < ObjLensParmCount(opt.lensModel); ++a) {
      cam.parmMode[a] = ALPMODE_KNOWN;
      cam.parmKeys[a] = {{0, LensParmDefault(opt.lensModel, a) + (a == 0 ? 0.03 : 0.0)}};
    }
  if (opt.tripod) cam.mode = SOLVE_TRIPOD;
  if (opt.hold) {
    cam.lockSummary = LOCK_HOLD;
    for (int32_t f = 3; f <= 5 && f < opt.frames; ++f) cam.lock[f] = LOCK_HOLD;
  }
  for (int32_t i = 0; i < opt.trackers; ++i) p.AddTracker(0, 0, opt.frames - 1);
  if (opt.movingObject) {
    p.AddObject(0, "World");
    p.objs.back().wldSize = opt.worldSize;
    for (int32_t i = 0; i < opt.objTrackers; ++i) p.AddTracker(1, 0, opt.frames - 1);
  }
  s.crank = std::make_unique<CrankT>(p, p, nullptr);
  Crank& c = *s.crank;
  c.options.reduceBlock = opt.reduceBlock;
  c.UsePool(nullptr);
  for (auto& op : c.obj) {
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
        // Walking along x at y = -8, looking along +y, turning a little.
        a[0] = 0.05 * U(rng), a[1] = 0.02 * f + 0.05 * U(rng), a[2] = 0.05 * U(rng);
        gen::SetRot(o, f, refproj::CameraFromAngles(a));
        const double C[3] = {opt.tripod || opt.vr ? 0.0 : 0.15 * f - 1.0, opt.vr ? 0.0 : -8.0, 0.3 * U(rng)};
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
      t->trkPos = o.is_object == POSE_CAMERA ? Vector(3 * U(rng), opt.vr ? 6 * U(rng) : 2 * U(rng), 2 * U(rng))
                                             : Vector(U(rng), U(rng), U(rng));
    }
  }
  for (auto& Lp : c.lens) {
    CrankLens& L = *Lp;
    for (int32_t f = 0; f < L.nframe; ++f)
      L.invTanHalfFov[f] = opt.lensMode == FOV_ZOOM ? 1.5 + 0.03 * f : 1.6;
  }
  for (auto& op : c.obj) {
    if (!op) continue;
    CrankObj& o = *op;
    for (auto& t : o.trks) {
      for (int32_t f = 0; f < o.nframe; ++f) {
        long double u, v;
        TrkKey& k = t->keys[f];
        if (!gen::Predict(c, o, *t, f, &u, &v) || U(rng) * 0.5 + 0.5 < opt.gapRate) {
          k = TrkKey();
          continue;
        }
        k.u = static_cast<float>(u + opt.noise * U(rng));
        k.v = static_cast<float>(v + opt.noise * U(rng));
        k.w = static_cast<float>(1.0 + 0.5 * U(rng));
      }
    }
  }
  return s;
}
