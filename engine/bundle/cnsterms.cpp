/*
 * Turns tracker locks, distances, links and far flags into weighted residuals with gradient
 * blocks, and adds such terms to a dense normal matrix. A term only names its columns, so a
 * tracker without columns still yields terms, which AddConstraintBlocks then drops.
 * RegularizeTrackerDiagonal has to run after all terms are added, because it tests the accumulated
 * diagonal for exact zeros.
 */
#include "bundle/cnsterms.h"

#include <cmath>

namespace {

double Comp(const Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
Vector Axis(int i, double s) { return Vector(i == 0 ? s : 0, i == 1 ? s : 0, i == 2 ? s : 0); }
double Len(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

void TrackerConstraintTerms(const CnsTrk& t, int32_t obj, double h, bool constraintsOn, bool indirect,
                            std::vector<CnsTerm>& out) {
  const bool locksOn = constraintsOn || indirect;
  if (t.lockBits != 0 && !t.partner && locksOn) {
    for (int i = 0; i < 3; ++i) {
      if (!(t.lockBits & (1 << i))) continue;
      CnsTerm c;
      c.r = (Comp(t.S, i) - Comp(t.P, i)) * h;
      c.g1 = Axis(i, 1.0);
      c.col1 = t.col;
      out.push_back(c);
    }
  }
  if (t.partner && t.partnerObj == obj && constraintsOn && (t.lockBits & 7) != 7) {
    const double u = h * t.targetDist;
    if (u >= 0.001) {
      const Vector q = (t.P - t.partner->P) * h;
      // The bound on u keeps this division finite. At the target distance |q| = u, so g1 and g2
      // each have length 2 * 0.35355339 = 0.7071 and their squares sum to 1, the weight of a plain
      // axis lock.
      const double E = 0.35355339 / u;
      CnsTerm c;
      c.r = (u - Len(q)) * E;
      c.g1 = q * (2 * E);
      c.g2 = q * (-2 * E);
      c.col1 = t.col;
      c.col2 = t.partner->col;
      out.push_back(c);
    }
  }
  if (t.partner && t.partnerObj >= 0 && t.lockBits != 0 && locksOn && t.partner->active) {
    const int32_t pc = t.partner->col;
    for (int i = 0; i < 3; ++i) {
      if (!(t.lockBits & (1 << i))) continue;
      // With equal columns the two gradients would cancel, so no term is made. A partner without
      // columns is a constant, and the link becomes a full-weight lock onto its position.
      if (pc >= 0 && pc != t.col) {
        CnsTerm c;
        c.r = -(Comp(t.P, i) - Comp(t.partner->P, i)) * h * 0.707107;
        c.g1 = Axis(i, 0.707107);
        c.g2 = Axis(i, -0.707107);
        c.col1 = t.col;
        c.col2 = pc;
        out.push_back(c);
      } else if (pc < 0) {
        CnsTerm c;
        c.r = (Comp(t.partner->P, i) - Comp(t.P, i)) * h;
        c.g1 = Axis(i, 1.0);
        c.col1 = t.col;
        out.push_back(c);
      }
    }
  }
  if (t.far) {
    const Vector ph = t.P * h;
    CnsTerm c;
    c.r = (1 - Len(ph)) * 0.5;
    c.g1 = ph;
    c.col1 = t.col;
    out.push_back(c);
  }
}

CnsTerm PathDistanceTerm(const Vector& p1, const Vector& p2, double target, double h, int32_t nFrames) {
  const Vector d = p2 - p1;
  const double L = Len(d);
  // Coincident points leave e zero: the residual stays but the gradient vanishes, and nothing is
  // divided by zero.
  const Vector e = L != 0 ? d * (1.0 / L) : d;
  // u is the square root of the weight and already scales r and g1, so w must not be applied again
  // when adding blocks. For 100 frames u = 5 and w = 25.
  const double u = std::sqrt(nFrames * 0.25);
  CnsTerm c;
  c.r = (target - L) * h * u;
  c.w = u * u;
  c.g1 = e * u;
  return c;
}

void AddConstraintBlocks(double* mat, int64_t stride, double* rhs, const CnsTerm& t) {
  if (t.col1 < 0) return;
  const double g1[3] = {t.g1.x, t.g1.y, t.g1.z}, g2[3] = {t.g2.x, t.g2.y, t.g2.z};
  const int64_t a = t.col1;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) mat[(a + i) * stride + a + j] += g1[i] * g1[j];
    rhs[a + i] += g1[i] * t.r;
  }
  if (t.col2 < 0 || t.col2 == t.col1) return;
  const int64_t b = t.col2;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) mat[(b + i) * stride + b + j] += g2[i] * g2[j];
    rhs[b + i] += g2[i] * t.r;
  }
  // The coupling block, once, below the diagonal.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The higher column supplies the rows. With a = 3 and b = 9, rows 9-11 and columns 3-5
      // receive g2 g1^T.
      if (b > a) {
        mat[(b + i) * stride + a + j] += g2[i] * g1[j];
      } else {
        mat[(a + i) * stride + b + j] += g1[i] * g2[j];
      }
    }
}

void RegularizeTrackerDiagonal(double* mat, int64_t stride, const CnsTrk& t) {
  if (t.col < 0) return;
  for (int64_t k = t.col; k < t.col + 3; ++k) {
    double& d = mat[k * stride + k];
    if (!t.active || d == 0.0) d += 1.0;
  }
}
