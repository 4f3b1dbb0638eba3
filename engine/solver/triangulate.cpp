// Tracker triangulation from solved frames.
#include "solver/triangulate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bundle/crank.h"
#include "bundle/vrpose.h"
#include "lens/lenseng.h"
#include "numeric/matrix.h"
#include "solver/frameposeutil.h"

using namespace fpose;

namespace {

// One counting observation: the frame's projection, the camera position and
// the undistorted image point.
struct Sight {
  const CrankObj* o = nullptr;
  int32_t f = 0;
  FrameSetup g;
  Vector C;  // the frame's position
  double x = 0.0, y = 0.0, w = 0.0;
};

bool Counts(const CrankObj& o, const CrankTrk& t, int32_t f) {
  if (f < 0 || f >= o.nframe || f >= t.nkeys || !o.camValid[f]) return false;
  const TrkKey& k = t.keys[f];
  return k.w != 0.0f && std::isfinite(k.w) && std::isfinite(k.u) && std::isfinite(k.v);
}

int32_t FirstCounting(const CrankObj& o, const CrankTrk& t) {
  for (int32_t f = 0; f < o.nframe; ++f)
    if (Counts(o, t, f)) return f;
  return -1;
}

// The sights of tracker t of o, undistorted at each frame's focal; the lens
// engine is refilled per frame while its values vary.
void Collect(const Crank& c, const CrankObj& o, const CrankTrk& t, std::vector<Sight>& out) {
  const CrankLens& L = *o.cam;
  SolverLensEng eng;
  bool have = false;
  for (int32_t f = 0; f < o.nframe; ++f) {
    if (!Counts(o, t, f)) continue;
    Sight s;
    s.o = &o;
    s.f = f;
    if (!s.g.Build(c, o, f, false)) continue;
    if (!have || L.lensVaries) {
      LensEngineAt(L, f, eng);
      have = true;
    }
    const TrkKey& k = t.keys[f];
    const ::Point q = eng.Undistort(::Point(k.u, k.v), s.g.F);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    s.x = q.x, s.y = q.y, s.w = k.w;
    s.C = o.Pos(f);
    out.push_back(s);
  }
}

// Sum of the weighted world directions of the sights; false without any.
bool FarDirection(const std::vector<Sight>& sights, Vector* sum) {
  if (sights.empty()) return false;
  Vector d;
  for (const Sight& s : sights) {
    const double F = s.g.F;
    const Vector ray = Vector(s.x / F, -s.y / (F * s.g.aspect), -1.0).Normalized();
    const double* R = s.o->Rot(s.f);
    d += Vector(R[0] * ray.x + R[3] * ray.y + R[6] * ray.z, R[1] * ray.x + R[4] * ray.y + R[7] * ray.z,
                R[2] * ray.x + R[5] * ray.y + R[8] * ray.z) *
         s.w;
  }
  *sum = d;
  return true;
}

Vector ScaledTo(const Vector& v, double size) {
  const double len = v.Length();
  return len != 0.0 ? v * (size / len) : v;
}

// Camera-space point of P for a sight (third component: depth).
void CameraPoint(const Sight& s, const Vector& P, double X[3]) {
  const bool cam = s.g.kind == POSE_CAMERA;
  const double q[3] = {cam ? P.x - s.C.x : P.x, cam ? P.y - s.C.y : P.y, cam ? P.z - s.C.z : P.z};
  Mul3(s.g.M, q, X);
  for (int i = 0; i < 3; ++i) X[i] += s.g.t[i];
}

// The three passes over the sights; false on too few rows, a failed solve,
// a point behind a camera in the last pass or beyond the parallax limit.
bool NearPoint(const std::vector<Sight>& sights, int32_t imageWidth, Vector* out,
               const std::vector<std::pair<int32_t, Vector>>& locks) {
  Bounds3 box;
  double focalSum = 0.0;
  for (const Sight& s : sights) {
    box.Extend(s.C);
    focalSum += s.g.F;
  }
  Vector P;
  int32_t behind = 0;
  for (int pass = 0; pass < 3; ++pass) {
    // The rows themselves are solved, not their normal equations: the depth
    // of a distant point is a small singular value, which squaring would
    // drop before the parallax rule can judge it.
    Matrix A(2 * static_cast<int64_t>(sights.size()), 3), b(2 * static_cast<int64_t>(sights.size()), 1), x(3, 1);
    int32_t rows = 0;
    behind = 0;
    for (const Sight& s : sights) {
      const double* M = s.g.M;
      const double a = s.g.a;
      double wu = s.w * s.g.aspect, wv = s.w;
      if (pass > 0) {
        double X[3];
        CameraPoint(s, P, X);
        const double z = X[2];
        if (z == 0.0) continue;
        wu = s.w * s.g.aspect / z;
        if (a != 0.0) {
          const double zp = z + a;
          if (zp == 0.0) continue;
          wv = s.w / zp;
          if (zp < 0.0) ++behind;
        } else {
          wv = s.w / z;
        }
        if (z < 0.0) ++behind;
      }
      double r0[3], r1[3];
      for (int j = 0; j < 3; ++j) {
        r0[j] = M[j] - s.x * M[6 + j];
        r1[j] = M[3 + j] - s.y * M[6 + j];
      }
      double b0, b1;
      if (s.g.kind == POSE_CAMERA) {
        b0 = r0[0] * s.C.x + r0[1] * s.C.y + r0[2] * s.C.z;
        b1 = r1[0] * s.C.x + r1[1] * s.C.y + r1[2] * s.C.z + s.y * a;
      } else {
        // t holds D times the translation term.
        b0 = s.x * s.g.t[2] - s.g.t[0];
        b1 = (s.g.t[2] + a) * s.y - s.g.t[1];
      }
      for (int j = 0; j < 3; ++j) r0[j] *= wu, r1[j] *= wv;
      b0 *= wu, b1 *= wv;
      for (int j = 0; j < 3; ++j) A(rows, j) = r0[j], A(rows + 1, j) = r1[j];
      b[rows] = b0, b[rows + 1] = b1;
      rows += 2;
    }
    if (rows < 4) return false;
    if (rows < A.m) {
      Matrix Ar(rows, 3), br(rows, 1);
      std::copy(A.data, A.data + 3 * static_cast<size_t>(rows), Ar.data);
      std::copy(b.data, b.data + rows, br.data);
      A = std::move(Ar), b = std::move(br);
    }
    // A dropped direction leaves the point undetermined along it: no
    // minimum-norm stand-in is placed.
    if (A.SolveLeastSquares(x, b, -1e-6) != 0) return false;
    P = Vector(x[0], x[1], x[2]);
    if (!std::isfinite(P.x) || !std::isfinite(P.y) || !std::isfinite(P.z)) return false;
  }
  for (const auto& [bits, pos] : locks) {
    if (bits & 1) P.x = pos.x;
    if (bits & 2) P.y = pos.y;
    if (bits & 4) P.z = pos.z;
  }
  if (behind > 0) return false;
  double e = 0.0;
  for (int i = 0; i < 3; ++i) e = std::max(e, box.hi[i] - box.lo[i]);
  if (e != 0.0 && !sights.empty()) {
    const double half = std::atan(1.0 / (focalSum / sights.size()));
    const double limit = imageWidth * e / (2.0 * half);
    const Vector centre((box.lo[0] + box.hi[0]) / 2, (box.lo[1] + box.hi[1]) / 2, (box.lo[2] + box.hi[2]) / 2);
    if (!((P - centre).Length() <= limit)) return false;
  }
  *out = P;
  return true;
}

void ApplyLocks(Vector& p, int32_t bits, const Vector& lock) {
  if (bits & 1) p.x = lock.x;
  if (bits & 2) p.y = lock.y;
  if (bits & 4) p.z = lock.z;
}

bool FiniteVec(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool TriangulateTracker(Crank& c, int32_t oi, int32_t ti) {
  if (oi < 0 || oi >= c.nobj || !c.obj[oi]) return false;
  CrankObj& o = *c.obj[oi];
  if (ti < 0 || ti >= static_cast<int32_t>(o.trks.size())) return false;
  CrankTrk& t = *o.trks[ti];
  if (t.trkDropped) return false;
  const int32_t lock = t.trkLock & 7;
  if (lock == 7) {
    if (!FiniteVec(t.seedPos)) return false;
    t.trkPos = t.seedPos;
    t.firstFrame = FirstCounting(o, t);
    t.solvable = 1;
    return true;
  }
  std::vector<Sight> sights;
  Collect(c, o, t, sights);
  Vector p;
  if (t.isFar) {
    Vector d;
    if (!FarDirection(sights, &d)) return false;
    ApplyLocks(d, lock, t.seedPos);
    p = ScaledTo(d, o.wldSize);
  } else if (!NearPoint(sights, o.cam->shotW, &p, {{lock, t.seedPos}})) {
    return false;
  }
  if (!FiniteVec(p)) return false;
  t.trkPos = p;
  t.firstFrame = FirstCounting(o, t);
  t.solvable = 1;
  return true;
}

bool TriangulateStereoPair(Crank& c, int32_t o1, int32_t t1, int32_t o2, int32_t t2) {
  if (o1 < 0 || o1 >= c.nobj || o2 < 0 || o2 >= c.nobj || !c.obj[o1] || !c.obj[o2]) return false;
  CrankObj& A = *c.obj[o1];
  CrankObj& B = *c.obj[o2];
  if (A.nframe != B.nframe) return false;
  if (t1 < 0 || t1 >= static_cast<int32_t>(A.trks.size()) || t2 < 0 || t2 >= static_cast<int32_t>(B.trks.size()))
    return false;
  CrankTrk& ta = *A.trks[t1];
  CrankTrk& tb = *B.trks[t2];
  if (ta.trkDropped || tb.trkDropped) return false;
  // The first frame both trackers count on.
  int32_t both = -1;
  for (int32_t f = 0; f < A.nframe && both < 0; ++f)
    if (Counts(A, ta, f) && Counts(B, tb, f)) both = f;
  const bool lockA = (ta.trkLock & 7) == 7, lockB = (tb.trkLock & 7) == 7;
  if (lockA || lockB) {
    const Vector p = lockA ? ta.seedPos : tb.seedPos;
    if (!FiniteVec(p)) return false;
    ta.trkPos = tb.trkPos = p;
    ta.firstFrame = tb.firstFrame = both;
    ta.solvable = tb.solvable = 1;
    return true;
  }
  std::vector<Sight> sights;
  Collect(c, A, ta, sights);
  Collect(c, B, tb, sights);
  Vector p;
  if (ta.isFar) {
    Vector d;
    if (!FarDirection(sights, &d)) return false;
    p = ScaledTo(d, A.wldSize);
    if (!FiniteVec(p)) return false;
    ta.trkPos = tb.trkPos = p;
    ta.firstFrame = tb.firstFrame = both;
    ta.solvable = tb.solvable = 1;
    return true;
  }
  // Ordered by frame so that the passes see both cameras' frames alike.
  std::stable_sort(sights.begin(), sights.end(), [](const Sight& a, const Sight& b) { return a.f < b.f; });
  if (!NearPoint(sights, A.cam->shotW, &p, {{ta.trkLock & 7, ta.seedPos}, {tb.trkLock & 7, tb.seedPos}}))
    return false;
  if (!FiniteVec(p)) return false;
  int32_t first = -1;
  for (int32_t f = 0; f < A.nframe && first < 0; ++f)
    if (Counts(A, ta, f) || Counts(B, tb, f)) first = f;
  ta.trkPos = tb.trkPos = p;
  ta.firstFrame = tb.firstFrame = first;
  ta.solvable = tb.solvable = 1;
  return true;
}

bool TriangulateVRTracker(Crank& c, int32_t o, int32_t t) { return VRTriangulate(c, o, t) == 1; }
