// Shared by the bundle driver tests and benchmark: a generated scene kept as
// the hidden truth, a start a few percent and degrees off it, and the gauge
// (first camera pose held, one tracker-pair distance).
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "bundle/pathterms.h"

// The tracker-pair distance that fixes the scale of a solve, one per object.
struct DistanceGauge : ConstraintTermSource {
  struct Pair {
    CrankTrk* a = nullptr;
    CrankTrk* b = nullptr;
    double target = 1.0;
  };
  std::vector<Pair> pairs;
  double weight = 1.0;
  void Add(Crank& c, CrankObj& o, double* err, double* wsum) override {
    for (const Pair& p : pairs)
      if (p.a->owner == &o) AddPair(c, o, p.a, p.b, p.target, err, wsum);
  }
  // Says it may write the frame blocks as well: the bundle then takes its
  // staged path (linearise all, then eliminate).
  bool claimFrameBlocks = false;
  bool WritesFrameBlocks() const override { return claimFrameBlocks; }
  void AddPair(Crank& c, CrankObj& o, CrankTrk* a, CrankTrk* b, double target, double* err, double* wsum) {
    const Vector d = a->trkPos - b->trkPos;
    const double len = d.Length();
    const double e = target - len;
    if (err) {
      *err += weight * e * e;
      *wsum += weight;
      return;
    }
    if (a->trkCol < 0 || b->trkCol < 0 || !(len > 0.0)) return;
    const double s = std::sqrt(weight);
    const Vector u = d * (o.wldSize * s / len);
    Matrix3x1 J1(u.x, u.y, u.z), J2(-u.x, -u.y, -u.z);
    AddTrackerTermToNormals(c, a->trkCol, J1, b->trkCol, J2, s * e);
  }
};

// Every value a solve changes, to compare two solutions.
struct Snapshot {
  std::vector<double> rot, pos, trk, lens;
};

inline Snapshot Snap(const Crank& c) {
  Snapshot s;
  for (auto& op : c.obj) {
    s.rot.insert(s.rot.end(), op->pathRot.begin(), op->pathRot.end());
    s.pos.insert(s.pos.end(), op->pathPos.begin(), op->pathPos.end());
    for (auto& t : op->trks) s.trk.insert(s.trk.end(), {t->trkPos.x, t->trkPos.y, t->trkPos.z});
  }
  for (auto& lp : c.lens) {
    s.lens.insert(s.lens.end(), lp->plainLens, lp->plainLens + 8);
    for (double f : lp->invTanHalfFov) s.lens.push_back(f * lp->fovScale);
  }
  return s;
}

inline bool SameBits(const Snapshot& a, const Snapshot& b) {
  return a.rot == b.rot && a.pos == b.pos && a.trk == b.trk && a.lens == b.lens;
}

// Largest difference of two value lists relative to the larger magnitude (at least 1).
inline double RelDiff(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 1.0, d = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    m = std::max({m, std::fabs(a[i]), std::fabs(b[i])});
    d = std::max(d, std::fabs(a[i] - b[i]));
  }
  return d / m;
}

// Moves the solution off the truth: positions and points by about `rel` of
// the scene's size, rotations by about `deg` degrees, the FOV by 2 percent and
// the lens terms by a little. The first camera frame stays (it is held).
inline void Perturb(Crank& c, uint32_t seed, double rel, double deg) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    for (int32_t f = 0; f < o.nframe; ++f) {
      if (f == 0) continue;
      refproj::V3 w;
      for (int k = 0; k < 3; ++k) w[k] = U(rng) * deg * M_PI / 180.0;
      gen::SetRot(o, f, refproj::Mul(refproj::Exp(w), gen::GetRot(o, f)));
      if (o.isTripod) continue;
      for (int k = 0; k < 3; ++k) o.pathPos[3 * f + k] += 8.0 * rel * U(rng);
    }
    for (auto& t : o.trks) t->trkPos += Vector(U(rng), U(rng), U(rng)) * (3.0 * rel);
  }
  for (auto& lp : c.lens) {
    lp->fovScale *= 1.02;
    if (lp->quadCol >= 0 || lp->lensModel == 1) lp->plainLens[0] += 0.01;
    if (lp->lensModel == 1) lp->plainLens[1] -= 0.005;
  }
}

// Holds every object's first pose and fixes the distance of its first two
// trackers at their true value.
inline void FixGauge(Crank& c, DistanceGauge& g) {
  g.pairs.clear();
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    o.tempFlags = 6;
    o.heldFrame = 0;
    if (o.trks.size() < 2) continue;
    DistanceGauge::Pair p;
    p.a = o.trks[0].get();
    p.b = o.trks[1].get();
    p.target = (p.a->trkPos - p.b->trkPos).Length();
    g.pairs.push_back(p);
  }
  c.constraintTerms = &g;
}

// Keys recomputed from the current records (weights kept; noise uniform in
// +-noise), for a truth changed after generation.
inline void Rekey(Crank& c, uint32_t seed, double noise) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(-1, 1);
  for (auto& op : c.obj)
    for (auto& t : op->trks)
      for (int32_t f = 0; f < op->nframe; ++f) {
        TrkKey& k = t->keys[f];
        long double u, v;
        if (k.w == 0.0f || !gen::Predict(c, *op, *t, f, &u, &v)) continue;
        k.u = static_cast<float>(u + noise * U(rng));
        k.v = static_cast<float>(v + noise * U(rng));
      }
}

// A hold segment's truth: one position over its frames.
inline void MakeHoldsTrue(Crank& c, uint32_t seed, double noise) {
  for (auto& op : c.obj)
    for (auto& h : op->holds)
      for (int32_t f = h->first; f < h->end; ++f) op->SetPos(f, op->Pos(h->first));
  Rekey(c, seed, noise);
}

// Keys recomputed from the current records with Gaussian noise of sigma
// pixels of the image's width in each of u and v.
inline void RekeyGaussian(Crank& c, uint32_t seed, double sigmaPx) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> N(0.0, 1.0);
  for (auto& op : c.obj) {
    const CrankLens& L = *op->cam;
    const double su = sigmaPx * 2.0 / L.shotW, sv = su * L.shotAspectRaw;
    for (auto& t : op->trks)
      for (int32_t f = 0; f < op->nframe; ++f) {
        TrkKey& k = t->keys[f];
        long double u, v;
        if (k.w == 0.0f || !gen::Predict(c, *op, *t, f, &u, &v)) continue;
        k.u = static_cast<float>(u + su * N(rng));
        k.v = static_cast<float>(v + sv * N(rng));
      }
  }
}
