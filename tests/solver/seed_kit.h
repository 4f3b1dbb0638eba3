// Generated shots for the seeding tests and benchmark: an in-memory phase
// whose seed-frame switches, direction hint and effort can be set, and a
// camera pair (A at the origin looking along -z, B at a known direction and
// rotation) with points in front of both, keys by the plain projection
// u = f x / -z, v = -f a y / -z and optional Gaussian noise in pixels.
#pragma once

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "numeric/xform.h"
#include "solver/solverun.h"

struct SeedPhase : MemPhase {
  int32_t autoBeg = 1, autoEnd = 1, autoMode = 0, effort = 0;
  int32_t GetObjAutoMode(int32_t) const override { return autoMode; }
  int32_t GetObjEffort(int32_t) const override { return effort; }
  int32_t GetObjAutoBegin(int32_t) const override { return autoBeg; }
  int32_t GetObjAutoEnd(int32_t) const override { return autoEnd; }
};

// Camera B: q = Rb (p - T), Rb row-major; focal factor f; aspect a.
struct PairTruth {
  Vector T;
  double Rb[3][3];
  double focal = 1.5, aspect = 16.0 / 9.0;
  std::vector<Vector> pts;
};

namespace seedkit {

inline void RotXYZ(double ax, double ay, double az, double R[3][3]) {
  Transform t;
  t.RotFromAnglesXYZ(Vector(ax, ay, az));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = t.m[i][j];
}

inline Vector CamB(const PairTruth& t, const Vector& p) {
  const Vector d = p - t.T;
  return Vector(t.Rb[0][0] * d.x + t.Rb[0][1] * d.y + t.Rb[0][2] * d.z,
                t.Rb[1][0] * d.x + t.Rb[1][1] * d.y + t.Rb[1][2] * d.z,
                t.Rb[2][0] * d.x + t.Rb[2][1] * d.y + t.Rb[2][2] * d.z);
}
inline bool Project(const Vector& q, double f, double a, double* u, double* v) {
  if (!(q.z < 0.0)) return false;
  *u = f * q.x / -q.z;
  *v = -f * a * q.y / -q.z;
  return std::fabs(*u) < 0.95 && std::fabs(*v) < 0.95;
}

// n points seen by both cameras, depth d0..d1 from A.
inline void MakePoints(PairTruth& t, int32_t n, uint32_t seed, double d0 = 3.0, double d1 = 9.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-0.9, 0.9), D(d0, d1);
  t.pts.clear();
  for (int guard = 0; static_cast<int32_t>(t.pts.size()) < n && guard < 100000; ++guard) {
    const double u = U(rng), v = U(rng), d = D(rng);
    const Vector p(u * d / t.focal, -v * d / (t.focal * t.aspect), -d);
    double ub, vb;
    if (!Project(CamB(t, p), t.focal, t.aspect, &ub, &vb)) continue;
    t.pts.push_back(p);
  }
}

}  // namespace seedkit

struct SeedShot {
  SeedPhase phase;
  std::atomic<int32_t> stop{0};
  std::unique_ptr<SolveRun> crank;
  CrankObj& Cam() { return *crank->crank.obj[0]; }
};

// A camera of nframe frames with one tracker per point; frames fa and fb hold
// the keys of cameras A and B (noise sigma in pixels of a 1920-wide image),
// every other frame no keys.
inline void BuildPairShot(SeedShot& s, const PairTruth& t, int32_t nframe, int32_t fa, int32_t fb, double sigmaPx,
                          uint32_t seed, int32_t lensMode = FOV_FIXED) {
  SeedPhase& p = s.phase;
  p.shots[0].end = nframe - 1;
  p.shots[0].aspect = t.aspect;
  p.AddObject(-1, "Camera01");
  p.objs[0].lensMode = lensMode;
  p.objs[0].plain[5] = 1.0;
  p.objs[0].plain[6] = M_PI / 3;
  p.objs[0].plain[7] = 1.0;
  p.objs[0].startF = fa;
  p.objs[0].endF = fb;
  for (size_t i = 0; i < t.pts.size(); ++i) p.AddTracker(0, 0, nframe - 1);
  s.crank = std::make_unique<SolveRun>(p, p, &s.stop);
  SolveRun& c = *s.crank;
  c.crank.UsePool(nullptr);
  std::mt19937 rng(seed);
  std::normal_distribution<double> N(0.0, 1.0);
  const double su = sigmaPx * 2.0 / 1920.0, sv = su * t.aspect;
  CrankObj& o = *c.crank.obj[0];
  for (size_t i = 0; i < t.pts.size(); ++i) {
    CrankTrk& tr = *o.trks[i];
    for (auto& k : tr.keys) k = TrkKey();
    double u, v;
    seedkit::Project(t.pts[i], t.focal, t.aspect, &u, &v);
    tr.keys[fa] = {static_cast<float>(u + su * N(rng)), static_cast<float>(v + sv * N(rng)), 1.0f};
    seedkit::Project(seedkit::CamB(t, t.pts[i]), t.focal, t.aspect, &u, &v);
    tr.keys[fb] = {static_cast<float>(u + su * N(rng)), static_cast<float>(v + sv * N(rng)), 1.0f};
    tr.nValid = 2;
    tr.solvable = 0;
  }
  for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, false), o.cam->SetLensValid(f, false);
}
