// Placing 360-degree trackers from their rays, the rotation between two frames
// of a 360-degree camera, and the runaway catch of 360-degree solves.
#include <algorithm>
#include <cmath>

#include "bundle/bundlestep.h"
#include "bundle/poseform.h"
#include "bundle/projderiv.h"
#include "bundle/tempcons.h"
#include "bundle/vrpose.h"
#include "scenedb/objattr.h"

namespace {

// Does not ask for a solvable tracker, because VRTriangulate uses it on trackers that have no
// position yet.
bool Weighted(const CrankTrk& t, int32_t f) {
  if (f < 0 || f >= t.nkeys || f >= static_cast<int32_t>(t.keys.size())) return false;
  const TrkKey& k = t.keys[f];
  return k.w != 0.0f && std::isfinite(k.w) && std::isfinite(k.u) && std::isfinite(k.v);
}

}  // namespace

// Takes the camera's viewing direction back into tracker coordinates with the transposed rotation.
// The origin depends on the kind of object: for OBJ_IN_CAM it is minus R transposed times T, so an
// identity R with T (0, 0, 5) gives (0, 0, -5); for OBJ_IN_WLD the camera's position is first
// taken relative to the object; otherwise T is the origin itself.
bool VRObservationRay(const CrankObj& o, int32_t f, double u, double v, Vector& dir, Vector& origin) {
  double d[3];
  VRKeyDirection(u, v, d);
  const double* R = o.Rot(f);
  const double* T = &o.pathPos[3 * static_cast<size_t>(f)];
  double M[9];
  if (o.is_object == OBJ_IN_WLD) {
    if (!o.cam || !o.cam->camRec) return false;
    const CrankObj& K = *o.cam->camRec;
    const double* RK = K.Rot(f);
    const double* CK = &K.pathPos[3 * static_cast<size_t>(f)];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) M[3 * i + j] = RK[3 * i] * R[j] + RK[3 * i + 1] * R[3 + j] + RK[3 * i + 2] * R[6 + j];
    const double c[3] = {CK[0] - T[0], CK[1] - T[1], CK[2] - T[2]};
    origin = Vector(R[0] * c[0] + R[3] * c[1] + R[6] * c[2], R[1] * c[0] + R[4] * c[1] + R[7] * c[2],
                    R[2] * c[0] + R[5] * c[1] + R[8] * c[2]);
  } else {
    std::copy(R, R + 9, M);
    if (o.is_object == OBJ_IN_CAM)
      origin = Vector(-(R[0] * T[0] + R[3] * T[1] + R[6] * T[2]), -(R[1] * T[0] + R[4] * T[1] + R[7] * T[2]),
                      -(R[2] * T[0] + R[5] * T[1] + R[8] * T[2]));
    else
      origin = Vector(T[0], T[1], T[2]);
  }
  dir = Vector(M[0] * d[0] + M[3] * d[1] + M[6] * d[2], M[1] * d[0] + M[4] * d[1] + M[7] * d[2],
               M[2] * d[0] + M[5] * d[1] + M[8] * d[2]);
  return true;
}

// Returns 0 before any field of the tracker is written, so a refused tracker keeps its earlier
// position and solvable flag.
int32_t VRTriangulate(Crank& c, int32_t oi, int32_t ti) {
  if (oi < 0 || oi >= static_cast<int32_t>(c.obj.size()) || !c.obj[oi]) return 0;
  CrankObj& o = *c.obj[oi];
  if (ti < 0 || ti >= static_cast<int32_t>(o.trks.size())) return 0;
  CrankTrk& t = *o.trks[ti];
  if (t.trkDropped) return 0;
  const int32_t nf = std::min<int32_t>(o.nframe, static_cast<int32_t>(o.camValid.size()));
  if (t.isFar) {
    Vector sum;
    int32_t first = -1;
    for (int32_t f = 0; f < nf; ++f) {
      if (!o.camValid[f] || !Weighted(t, f)) continue;
      double d[3];
      VRKeyDirection(t.keys[f].u, t.keys[f].v, d);
      const double* R = o.Rot(f);
      const double w = t.keys[f].w;
      sum = sum + Vector(R[0] * d[0] + R[3] * d[1] + R[6] * d[2], R[1] * d[0] + R[4] * d[1] + R[7] * d[2],
                         R[2] * d[0] + R[5] * d[1] + R[8] * d[2]) * w;
      if (first < 0) first = f;
    }
    const double len = sum.Length();
    // Only the direction of the weighted sum matters: a sum of length 2 with wldSize 100 is
    // multiplied by 50. An empty or cancelled sum gives the zero vector, which VRRotationFromFar
    // passes over by its length test.
    t.trkPos = len > 0.0 && std::isfinite(len) ? sum * (o.wldSize / len) : Vector();
    t.bestFrame = first;
    t.solvable = 1;
    return 1;
  }
  Matrix N(3, 3), b(3, 1), X(3, 1), sv(3, 1);
  int32_t equations = 0, first = -1;
  Bounds3 box;
  for (int32_t f = 0; f < nf; ++f) {
    if (!o.camValid[f] || !Weighted(t, f)) continue;
    Vector r, org;
    if (!VRObservationRay(o, f, t.keys[f].u, t.keys[f].v, r, org)) continue;
    // g1 and g2 are two directions across the ray. The helper axis switches from Z to X when the
    // ray runs close to Z, since a cross product with a parallel axis would be zero.
    const Vector g1 = (std::fabs(r.z) > 0.7 ? Cross(r, Vector(1, 0, 0)) : Cross(r, Vector(0, 0, 1))).Normalized();
    const Vector g2 = Cross(r, g1).Normalized();
    const double w = t.keys[f].w;
    for (const Vector& g : {g1, g2}) {
      const double a[3] = {w * g.x, w * g.y, w * g.z};
      // Each row states g . X = g . org, a plane that contains the ray; the two planes of one
      // frame meet in the ray itself.
      const double rhs = w * Dot(g, org);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) N(i, j) += a[i] * a[j];
        b[i] += a[i] * rhs;
      }
    }
    equations += 2;
    if (first < 0) first = f;
    box.Extend(o.Pos(f));
  }
  // One frame gives two equations and leaves the distance along its ray open, so two frames are
  // the minimum.
  if (equations < 4) return 0;
  // Stricter than the rotation fits, which reject only negative results: any non-zero return
  // refuses the point.
  if (N.SolveLeastSquares(X, b, -1e-6, &sv) != 0) return 0;
  const Vector P(X[0], X[1], X[2]);
  if (!std::isfinite(P.x) || !std::isfinite(P.y) || !std::isfinite(P.z)) return 0;
  Vector r, org;
  if (!VRObservationRay(o, first, t.keys[first].u, t.keys[first].v, r, org)) return 0;
  // The point must lie ahead along the first ray: with the origin at zero and r (0, 0, 1), a P of
  // (0, 0, -3) gives -3 and is refused.
  if (!(Dot(P - org, r) > 0.0)) return 0;
  if (!box.Empty()) {
    const Vector centre((box.lo[0] + box.hi[0]) / 2, (box.lo[1] + box.hi[1]) / 2, (box.lo[2] + box.hi[2]) / 2);
    // Nearly parallel rays can meet at a huge distance, so the point must stay within ten world
    // sizes of the centre of the positions used.
    if (!((P - centre).Length() <= 10.0 * o.wldSize)) return 0;
  }
  t.trkPos = P;
  t.solvable = 1;
  t.bestFrame = first;
  return 1;
}

double VRPairRotation(Crank& c, int32_t oi, int32_t fa, int32_t fb, VRPairRecord& rec, int32_t* count) {
  if (count) *count = 0;
  if (oi < 0 || oi >= static_cast<int32_t>(c.obj.size()) || !c.obj[oi]) return -1.0;
  const CrankObj& o = *c.obj[oi];
  std::vector<const CrankTrk*> use;
  for (auto& tp : o.trks)
    if (Weighted(*tp, fa) && Weighted(*tp, fb)) use.push_back(tp.get());
  const int64_t m = static_cast<int64_t>(use.size());
  if (count) *count = static_cast<int32_t>(m);
  // No matches gives -1 and three give -4, so these codes stay clear of the -5 and -6 used for
  // failed fits.
  if (m < 4) return -static_cast<double>(m + 1);
  rec.A.Resize(m, 3);
  rec.B.Resize(m, 3);
  for (int64_t i = 0; i < m; ++i) {
    double a[3], d[3];
    VRKeyDirection(use[i]->keys[fa].u, use[i]->keys[fa].v, a);
    VRKeyDirection(use[i]->keys[fb].u, use[i]->keys[fb].v, d);
    for (int k = 0; k < 3; ++k) rec.A(i, k) = a[k], rec.B(i, k) = d[k];
  }
  // b_i = M a_i: row k of M from component k of every b.
  Matrix M(3, 3), x(3, 1), rhs(m, 1);
  for (int k = 0; k < 3; ++k) {
    for (int64_t i = 0; i < m; ++i) rhs[i] = rec.B(i, k);
    if (rec.A.SolveLeastSquares(x, rhs, -1e-6) < 0) return -6.0;
    for (int j = 0; j < 3; ++j) M(k, j) = x[j];
  }
  Matrix U(3, 3), V(3, 3), D(3, 1);
  if (M.Svd(U, V, D) != -1) return -5.0;
  rec.R.Resize(3, 3);
  // Dropping D removes the stretch that noise puts into M, leaving the closest orthogonal matrix.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rec.R(i, j) = U(i, 0) * V(j, 0) + U(i, 1) * V(j, 1) + U(i, 2) * V(j, 2);
  double sum = 0.0;
  for (int64_t i = 0; i < m; ++i)
    for (int k = 0; k < 3; ++k) {
      const double e = rec.B(i, k) - (rec.R(k, 0) * rec.A(i, 0) + rec.R(k, 1) * rec.A(i, 1) + rec.R(k, 2) * rec.A(i, 2));
      sum += e * e;
    }
  // A rotation has three degrees of freedom, hence m - 3, which the minimum of four matches keeps
  // at 1 or more. With 7 matches and a sum of 0.04 the result is 0.1 / pi, about 0.032.
  return std::sqrt(sum / static_cast<double>(m - 3)) / M_PI;
}

// Drops placed trackers that ended up behind the camera or too far from its path, and returns how
// many were caught over the objects examined.
int32_t VRCatchRunaways(Crank& crank) {
  int32_t total = 0;
  for (auto& op : crank.obj) {
    if (!op) continue;
    CrankObj& o = *op;
    if (o.ignore || !o.cam || !o.cam->isVR || o.mode == SOLVE_DISABLED || o.mode == SOLVE_MOCAP) continue;
    const int32_t nf = std::min<int32_t>(o.nframe, static_cast<int32_t>(o.camValid.size()));
    Bounds3 box;
    for (int32_t f = 0; f < nf; ++f)
      if (o.camValid[f]) box.Extend(o.Pos(f));
    if (box.Empty()) continue;
    const double L = std::max({box.hi[0] - box.lo[0], box.hi[1] - box.lo[1], box.hi[2] - box.lo[2]});
    // A path that stays at one point has no baseline from which to judge distances, so its object
    // is passed over.
    if (!(L > 0.0)) continue;
    const double limit = 10.0 * o.wldSize;
    const Vector centre((box.lo[0] + box.hi[0]) / 2, (box.lo[1] + box.hi[1]) / 2, (box.lo[2] + box.hi[2]) / 2);
    bool rebuild = false;
    for (auto& tp : o.trks) {
      CrankTrk& t = *tp;
      if (!t.solvable || t.isFar) continue;
      bool caught = false;
      const int32_t bf = t.bestFrame;
      Vector r, org;
      // The behind test needs a usable ray at the best frame; without one the tracker goes
      // straight to the distance test.
      if (bf >= 0 && bf < nf && o.camValid[bf] && Weighted(t, bf) &&
          VRObservationRay(o, bf, t.keys[bf].u, t.keys[bf].v, r, org)) {
        if (Dot(t.trkPos - org, r) <= 0.0) {
          t.solvable = 0;
          // The dropped flag also makes VRTriangulate refuse this tracker from now on.
          t.trkDropped = 1;
          caught = true;
        }
      }
      if (!caught) caught = CatchDistantTracker(o, t, centre, limit);
      if (caught) {
        ++total;
        if (o.UsesTempTracker(&t)) rebuild = true;
      }
    }
    // Done once after the loop, however many of the object's temporary trackers were caught, and
    // left out when constraintTerms is set.
    if (rebuild && !crank.constraintTerms) MakeTempConstraints(crank, o, 1);
  }
  return total;
}
