// Generated shots for the growth tests and benchmark: a camera walking along
// x past a field of trackers that come into view and leave, with known truth,
// keys from the reference projector of the bundle tests (Gaussian noise when
// asked), and a seed of two solved frames and the trackers they both see,
// copied from the truth. Everything else starts unsolved.
#pragma once

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/memphase.h"
#include "bundle/solvekit.h"
#include "bundle/testkit.h"
#include "solver/solverun.h"

struct ShotOpts {
  int32_t frames = 300;
  int32_t trackers = 150;
  int32_t lensMode = FOV_KNOWN;
  double sigmaPx = 0.0;  // key noise, pixels in u and v
  bool tripod = false;   // a pan from one place, far trackers
  bool hold = false;     // frames holdFrom .. holdFrom + holdLen - 1 hold their position
  int32_t holdFrom = 100, holdLen = 40;
  int32_t holdEase = 0;  // frames over which the camera slows into and out of the hold (0: stops dead)
  double step = 0.05;    // camera travel per frame
  int32_t life = 90;     // frames a tracker lives at most
  int32_t seed0 = 0;     // the two seed frames: seed0, seed0 + 1
  bool survey = false;   // unordered stills: the path visited in a shuffled order
  bool object = false;   // a world-held moving object (object 1) with trackers of its own
  int32_t objTrackers = 30;
  uint32_t seed = 5;
};

struct Truth {
  std::vector<double> rot, pos, focal;
  std::vector<Vector> trk;
  std::vector<uint8_t> far;
};

struct GrowShot {
  MemPhase phase;
  std::unique_ptr<SolveRun> crank;
  std::atomic<int32_t> stop{0};
  Truth truth, objTruth;
};

namespace growkit {

inline void SaveTruth(const CrankObj& o, Truth& t) {
  t.rot = o.pathRot, t.pos = o.pathPos;
  t.focal = o.cam->invTanHalfFov;
  t.trk.clear(), t.far.clear();
  for (auto& tp : o.trks) t.trk.push_back(tp->trkPos), t.far.push_back(tp->isFar);
}

// Keys of o from its records: weight 1 while in view and alive, else 0.
inline void KeyFromRecords(SolveRun& c, CrankObj& o, const std::vector<std::pair<int32_t, int32_t>>& life, double sigmaPx,
                           uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> N(0.0, 1.0);
  const double su = sigmaPx * 2.0 / o.cam->shotW, sv = su * o.cam->shotAspectRaw;
  for (size_t k = 0; k < o.trks.size(); ++k) {
    CrankTrk& t = *o.trks[k];
    for (int32_t f = 0; f < o.nframe; ++f) {
      TrkKey& key = t.keys[f];
      key = TrkKey();
      long double u, v;
      if (f < life[k].first || f > life[k].second) continue;
      if (!gen::Predict(c.crank, o, t, f, &u, &v) || std::fabs(double(u)) > 0.95 || std::fabs(double(v)) > 0.95) continue;
      key.u = static_cast<float>(u + su * N(rng));
      key.v = static_cast<float>(v + sv * N(rng));
      key.w = 1.0f;
    }
    t.nValid = 0, t.firstFrame = t.lastFrame = -1;
    for (int32_t f = 0; f < o.nframe; ++f)
      if (t.keys[f].w != 0.0f) {
        ++t.nValid;
        if (t.firstFrame < 0) t.firstFrame = f;
        t.lastFrame = f;
      }
  }
}

// Unsolves everything except the seed frames and the trackers both see.
inline void Seed(CrankObj& o, int32_t f0) {
  for (int32_t f = 0; f < o.nframe; ++f) {
    const bool keep = f == f0 || f == f0 + 1;
    o.SetCamValid(f, keep);
    o.cam->SetLensValid(f, keep);
    if (!keep) {
      o.SetPos(f, Vector());
      double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      o.SetRot(f, I);
    }
  }
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    const bool keep = t.keys[f0].w != 0.0f && t.keys[f0 + 1].w != 0.0f;
    t.solvable = keep ? 1 : 0;
    if (!keep) t.trkPos = Vector();
  }
}

}  // namespace growkit

// The shot of opt: frames along x at y = -8 looking along +y, turning
// slowly; trackers spread along the path (tripod: far, all around the pan).
inline void BuildGrowShot(GrowShot& s, const ShotOpts& opt, const std::function<void(MemPhase&)>& setup = nullptr) {
  std::mt19937 rng(opt.seed);
  std::uniform_real_distribution<double> U(-1, 1), U01(0, 1);
  MemPhase& p = s.phase;
  p.shots[0].end = opt.frames - 1;
  p.AddObject(-1, "Camera01");
  MemObj& cam = p.objs[0];
  cam.wldSize = 10.0;
  cam.lensMode = opt.lensMode;
  cam.plain[5] = 1.0;
  cam.plain[6] = M_PI / 3;
  cam.plain[7] = 1.0;
  if (opt.tripod) cam.mode = SOLVE_TRIPOD;
  if (opt.hold) {
    cam.lockSummary = LOCK_HOLD;
    for (int32_t f = opt.holdFrom; f < opt.holdFrom + opt.holdLen && f < opt.frames; ++f) cam.lock[f] = LOCK_HOLD;
  }
  for (int32_t i = 0; i < opt.trackers; ++i) p.AddTracker(0, 0, opt.frames - 1);
  if (opt.survey) p.shots[0].survey = 1;
  if (opt.object) {
    p.AddObject(0, "World");
    p.objs.back().wldSize = 10.0;
    for (int32_t i = 0; i < opt.objTrackers; ++i) p.AddTracker(1, 0, opt.frames - 1);
  }
  if (setup) setup(p);
  s.crank = std::make_unique<SolveRun>(p, p, &s.stop);
  SolveRun& c = *s.crank;
  c.crank.UsePool(nullptr);
  c.crank.options.stopOnErrorHpix = 0.0;
  CrankObj& o = *c.crank.obj[0];
  o.pathAngles.clear();
  o.anglePath = 0;
  const double travel = opt.tripod ? 0.0 : opt.step * (opt.frames - 1);
  // Frames of travel up to each frame: none between the held frames, slowing
  // to that over holdEase frames on either side.
  std::vector<double> travelled(o.nframe, 0.0);
  for (int32_t f = 1; f < o.nframe; ++f) {
    double v = 1.0;
    if (opt.hold) {
      const int32_t lo = opt.holdFrom + 1, hi = opt.holdFrom + opt.holdLen - 1;
      const int32_t d = f < lo ? lo - f : f > hi ? f - hi : 0;
      v = opt.holdEase > 0 ? std::min(1.0, double(d) / opt.holdEase) : d > 0 ? 1.0 : 0.0;
    }
    travelled[f] = travelled[f - 1] + v;
  }
  std::vector<int32_t> order(o.nframe);
  for (int32_t f = 0; f < o.nframe; ++f) order[f] = f;
  if (opt.survey) std::shuffle(order.begin() + 2, order.end(), rng);
  for (int32_t g = 0; g < o.nframe; ++g) {
    const int32_t f = order[g];
    refproj::V3 a;
    a[0] = 0.03 * std::sin(f / 17.0);
    a[1] = opt.tripod ? 1.5 * f / std::max(1, opt.frames - 1) - 0.75 : 0.1 * std::sin(f / 40.0);
    a[2] = 0.02 * std::cos(f / 23.0);
    gen::SetRot(o, g, refproj::CameraFromAngles(a));
    const double u = travelled[f];
    const double x = opt.step * u;
    const bool held = opt.hold && f >= opt.holdFrom && f < opt.holdFrom + opt.holdLen;
    const double z = 0.3 * std::sin((opt.holdEase > 0 ? u : held ? opt.holdFrom : f) / 30.0);
    o.SetPos(g, opt.tripod ? Vector() : Vector(x, -8.0, z));
  }
  CrankLens& L = *o.cam;
  for (int32_t f = 0; f < L.nframe; ++f)
    L.invTanHalfFov[f] = opt.lensMode == FOV_ZOOM ? 1.4 + 0.4 * f / std::max(1, opt.frames - 1) : 1.6;
  std::vector<std::pair<int32_t, int32_t>> life;
  for (size_t k = 0; k < o.trks.size(); ++k) {
    CrankTrk& t = *o.trks[k];
    if (opt.tripod) {
      t.isFar = 1;
      const double az = (U01(rng) * 2.0 - 1.0) * 1.1, el = 0.35 * U(rng);
      t.trkPos = Vector(std::sin(az) * std::cos(el), std::cos(az) * std::cos(el), std::sin(el)) * o.wldSize;
    } else {
      t.trkPos = Vector(-3.0 + (travel + 6.0) * U01(rng), 3.0 * U(rng), 2.0 * U(rng));
    }
    // A window of the shot around where it is best seen.
    const int32_t centre = static_cast<int32_t>(U01(rng) * opt.frames);
    const int32_t half = static_cast<int32_t>(opt.life * (0.5 + 0.5 * U01(rng)) / 2);
    life.emplace_back(centre - half, centre + half);
  }
  // The trackers of the seed frames live through them.
  for (size_t k = 0; k < 30 && k < life.size(); ++k) {
    const int32_t a = opt.seed0 - static_cast<int32_t>(k);
    life[k] = {std::min(life[k].first, a), std::max(life[k].second, opt.seed0 + 1 + int32_t(opt.life / 3))};
  }
  if (opt.survey)
    for (auto& l : life) l = {0, opt.frames - 1};
  growkit::KeyFromRecords(c, o, life, opt.sigmaPx, opt.seed + 1);
  for (auto& tp : o.trks) tp->solvable = 1;
  growkit::SaveTruth(o, s.truth);
  if (opt.object) {
    CrankObj& w = *c.crank.obj[1];
    w.is_object = OBJ_IN_WLD;
    w.pathAngles.clear();
    w.anglePath = 0;
    for (int32_t f = 0; f < w.nframe; ++f) {
      refproj::V3 a;
      a[0] = 0.2 * std::sin(f / 25.0), a[1] = 0.01 * f, a[2] = 0.1 * std::cos(f / 31.0);
      gen::SetRot(w, f, refproj::ObjectFromAngles(a));
      w.SetPos(f, o.Pos(f) + Vector(0.3 * std::sin(f / 50.0), 9.0, 0.2));
    }
    for (auto& tp : w.trks) tp->trkPos = Vector(U(rng), U(rng), U(rng));
    std::vector<std::pair<int32_t, int32_t>> all(w.trks.size(), {0, opt.frames - 1});
    growkit::KeyFromRecords(c, w, all, opt.sigmaPx, opt.seed + 2);
    for (auto& tp : w.trks) tp->solvable = 1;
    growkit::SaveTruth(w, s.objTruth);
    growkit::Seed(w, opt.seed0);
  }
  growkit::Seed(o, opt.seed0);
}

// The similarity that maps the solved camera positions and near trackers
// onto the truth (Eigen's umeyama), and the largest remaining distance of
// any of them relative to the truth's extent.
struct FitResult {
  double worstPath = 0.0, worstPoint = 0.0, extent = 1.0;
  int32_t frames = 0, points = 0;
};
inline FitResult FitToTruth(const CrankObj& o, const Truth& t, bool withPath = true) {
  std::vector<Vector> ours, truth;
  for (int32_t f = 0; f < o.nframe; ++f)
    if (withPath && o.camValid[f]) ours.push_back(o.Pos(f)), truth.push_back(Vector::FromArray(&t.pos[3 * f]));
  const size_t nf = ours.size();
  for (size_t k = 0; k < o.trks.size(); ++k)
    if (o.trks[k]->solvable && !o.trks[k]->isFar) ours.push_back(o.trks[k]->trkPos), truth.push_back(t.trk[k]);
  Eigen::Matrix3Xd A(3, ours.size()), B(3, ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    A.col(i) << ours[i].x, ours[i].y, ours[i].z;
    B.col(i) << truth[i].x, truth[i].y, truth[i].z;
  }
  const Eigen::Matrix4d T = Eigen::umeyama(A, B, true);
  FitResult r;
  r.frames = static_cast<int32_t>(nf);
  r.points = static_cast<int32_t>(ours.size() - nf);
  r.extent = (B.rowwise().maxCoeff() - B.rowwise().minCoeff()).norm();
  for (size_t i = 0; i < ours.size(); ++i) {
    const Eigen::Vector3d m = T.topLeftCorner<3, 3>() * A.col(i) + T.topRightCorner<3, 1>();
    const double d = (m - B.col(i)).norm() / r.extent;
    (i < nf ? r.worstPath : r.worstPoint) = std::max(i < nf ? r.worstPath : r.worstPoint, d);
  }
  return r;
}

// The shot's keys as its records hold them (weighted frames only) back into
// its phase, every tracker unsolved: a scene to solve from nothing.
inline void KeysOnlyPhase(GrowShot& s) {
  for (auto& op : s.crank->crank.obj)
    for (auto& tp : op->trks) {
      const CrankTrk& t = *tp;
      MemTrk& m = s.phase.trks[t.trkRow];
      m.keys.clear(), m.weight.clear();
      m.isSolved = false;
      for (int32_t i = 0; i < t.nkeys; ++i)
        if (t.keys[i].w != 0.0f) m.keys[op->frames[i]] = {t.keys[i].u, t.keys[i].v};
    }
}
