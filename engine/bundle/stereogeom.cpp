/*
 * Converts a pair of camera poses into stereo angles and a separation, and converts those numbers
 * back into poses. Measurement expresses the secondary camera in the dominant camera's frame and
 * reads the values off that relation; StereoRelXform rebuilds the relation, so the two must keep
 * the same signs and centring term. Transforms act on row vectors, hence secondary = rel *
 * dominant throughout. CrankLens first marks runs of flagged frames as spans, then averages the
 * measured geometry over frames valid in both cameras to fill those spans and the fixed values.
 */
#include "bundle/stereogeom.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bundle/crank.h"

// M's column j is the secondary camera's axis j in dominant coordinates, and q is its origin
// there. With s = -1, identity M and q = (6, 0, 0), this gives iod 6 and every angle zero, and
// StereoRelXform turns that back into x = +6.
void StereoFromRelative(int32_t dominance, const double M[3][3], const double q[3], StereoGeometry& out) {
  const double s = StereoSideSign(dominance), c = StereoCentring(dominance);
  out.vergence = s * std::atan2(-M[0][2], M[2][2]);
  out.tilt = std::atan2(-M[1][2], std::sqrt(M[0][2] * M[0][2] + M[2][2] * M[2][2]));
  out.roll = std::atan2(M[1][0], M[1][1]);
  out.iod = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  // Coincident origins have no baseline direction, and atan2 on signed zeros could return pi, so
  // only the centring term is kept.
  if (out.iod != 0.0) {
    out.direction = std::atan2(-q[2], -s * q[0]) - c * out.vergence / 2;
    out.elevation = std::atan2(q[1], std::sqrt(q[2] * q[2] + q[0] * q[0]));
  } else {
    out.direction = -c * out.vergence / 2;
    out.elevation = 0.0;
  }
}

void StereoFromPoses(int32_t dominance, const Transform& left, const Transform& right, StereoGeometry& out) {
  const bool leftDominant = StereoSideSign(dominance) < 0;
  const Transform& d = leftDominant ? left : right;
  const Transform& sec = leftDominant ? right : left;
  double M[3][3], q[3];
  const Vector D = sec.Origin() - d.Origin();
  // Dot products against the dominant rows stand in for multiplying by an inverse, which relies on
  // those rows being orthonormal.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) M[i][j] = Dot(d.Row(i), sec.Row(j));
    q[i] = Dot(d.Row(i), D);
  }
  StereoFromRelative(dominance, M, q, out);
}

void StereoRelXform(int32_t dominance, const StereoGeometry& g, Transform& out) {
  const double s = StereoSideSign(dominance), c = StereoCentring(dominance);
  out.RotFromAnglesZXY(Vector(g.tilt, -s * g.vergence, g.roll));
  // Adds back the half-vergence share that StereoFromRelative subtracted; change one only together
  // with the other.
  const double dir = g.direction + c * g.vergence / 2;
  out.SetRow(3, Vector(-s * std::cos(dir) * std::cos(g.elevation), std::sin(g.elevation),
                       -std::sin(dir) * std::cos(g.elevation)) *
                    g.iod);
}

// Finds where the two viewing rays pass closest and returns the distance to the midpoint of that
// gap. For O = (6, 0, 0) and v = (-0.6, 0, -0.8), h = 0.8 and den = -0.36, so t = 10, r = 8 and
// the rays meet at (0, 0, -8): distance 8 without centring.
double VergenceDistance(int32_t dominance, const StereoGeometry& g) {
  Transform rel;
  StereoRelXform(dominance, g, rel);
  const Vector O = rel.Origin(), u(0, 0, -1), v = rel.Row(2) * -1.0;
  const double h = Dot(u, v);
  const double den = h * h - 1.0;
  // Exactly parallel rays have no meeting point; zero stands for that case.
  if (den == 0.0) return 0.0;
  const double t = (Dot(O, v) - h * Dot(O, u)) / den;
  const double r = (h * Dot(O, v) - Dot(O, u)) / den;
  const Vector meet = (u * r + O + v * t) * 0.5;
  // With centring the distance is measured from the middle of the baseline, otherwise from the
  // dominant camera.
  const Vector ref = StereoCentring(dominance) != 0.0 ? O * 0.5 : Vector();
  const double len = (meet - ref).Length();
  // Cameras look down -z, so a positive z means the rays converge behind the dominant camera,
  // reported as a negative distance.
  return meet.z > 0.0 ? -len : len;
}

// This object is taken as the left camera and the partner as the right. A missing cam or a
// negative dominance counts as 0.
void CrankObj::StereoGeometryAt(const CrankObj& partner, int32_t frame, StereoGeometry& out) const {
  const int32_t dom = cam ? cam->stereoDominance : 0;
  StereoFromPoses(dom < 0 ? 0 : dom, GetFramePose(frame), partner.GetFramePose(frame), out);
}

// Appends one half-open span per run of frames matching the mask and returns a frame-to-span
// index. With six frames, 2 to 4 flagged and an empty list, the span is [2, 5) and the result is
// -1, -1, 0, 0, 0, -1. No match returns an empty vector, so callers must check its size.
std::vector<int32_t> CrankLens::StereoSpans(int32_t mask, std::vector<StereoSpan>& list) const {
  std::vector<int32_t> of;
  const int32_t n = static_cast<int32_t>(stereoFlags.size());
  for (int32_t f = 0; f < n;) {
    if (!(stereoFlags[f] & mask)) {
      ++f;
      continue;
    }
    StereoSpan sp;
    sp.first = f;
    while (f < n && (stereoFlags[f] & mask)) ++f;
    sp.end = f;
    if (of.empty()) of.assign(static_cast<size_t>(n), -1);
    // The index is the position in the list before the push, so entries already present are
    // counted.
    for (int32_t k = sp.first; k < sp.end; ++k) of[k] = static_cast<int32_t>(list.size());
    list.push_back(sp);
  }
  return of;
}

int32_t CrankLens::ShareStereoFrames(CrankObj& partner) {
  CrankObj* own = camRec;
  if (!own) return 0;
  // Cleared before the checks so that an early return never leaves an old link standing.
  own->stereoLinked = 0;
  if (!own->active || !partner.active) return 0;
  const int32_t n = std::min({own->nframe, partner.nframe, static_cast<int32_t>(own->camValid.size()),
                              static_cast<int32_t>(partner.camValid.size())});
  int32_t shared = 0;
  for (int32_t f = 0; f < n; ++f) shared += own->camValid[f] && partner.camValid[f];
  if (shared == 0) return 0;
  own->stereoLinked = 1;
  bool fixed = false;
  for (int32_t m : stereoMode) fixed = fixed || m == 2;
  const bool spans = !spanOf64.empty() || !spanOf128.empty();
  if (!fixed && !spans) return 1;
  double sum[6] = {};
  // Values accumulate as sums below, so a repeated call has to start from zero.
  for (auto& sp : varySpans64) sp.nUsed = 0, sp.value = 0.0;
  for (auto& sp : varySpans128) sp.nUsed = 0, sp.value = 0.0;
  for (int32_t f = 0; f < n; ++f) {
    if (!own->camValid[f] || !partner.camValid[f]) continue;
    StereoGeometry g;
    own->StereoGeometryAt(partner, f, g);
    // This order must match the indices of stereoMode and stereoFixed.
    const double v[6] = {g.iod, g.direction, g.elevation, g.vergence, g.tilt, g.roll};
    for (int i = 0; i < 6; ++i) sum[i] += v[i];
    if (f < static_cast<int32_t>(spanOf64.size()) && spanOf64[f] >= 0) {
      StereoSpan& sp = varySpans64[static_cast<size_t>(spanOf64[f])];
      sp.value += g.iod, ++sp.nUsed;
    }
    if (f < static_cast<int32_t>(spanOf128.size()) && spanOf128[f] >= 0) {
      StereoSpan& sp = varySpans128[static_cast<size_t>(spanOf128[f])];
      sp.value += g.vergence, ++sp.nUsed;
    }
  }
  for (int i = 0; i < 6; ++i)
    if (stereoMode[i] == 2) {
      // The early return on zero shared frames keeps this divisor positive.
      stereoFixed[i] = sum[i] / shared;
      if (i == 0 && stereoFixed[0] > 0.0) stereoScale = stereoFixed[0];
    }
  for (auto* list : {&varySpans64, &varySpans128})
    for (auto& sp : *list)
      if (sp.nUsed > 0) sp.value /= sp.nUsed;
  // Runs after the sums become means. The last span with a positive mean wins, replacing any scale
  // taken from the fixed iod; if none qualifies, stereoScale is left as it was.
  for (auto it = varySpans64.rbegin(); it != varySpans64.rend(); ++it)
    if (it->nUsed > 0 && it->value > 0.0) {
      stereoScale = it->value;
      break;
    }
  return 1;
}

// A positive direction keeps left and moves right, a negative one does the reverse, and zero moves
// both. Since secondary = rel * dominant, moving the dominant camera takes the inverse of rel.
void StereoPlacePair(int32_t dominance, bool leftDominant, int32_t direction, const StereoGeometry& g,
                     const Transform& left, const Transform& right, Transform& newLeft, Transform& newRight) {
  Transform rel;
  StereoRelXform(dominance, g, rel);  // the secondary camera in the dominant camera's frame
  newLeft = left, newRight = right;
  if (direction > 0) {
    newRight = leftDominant ? rel * left : Transform::Inverse(rel) * left;
  } else if (direction < 0) {
    newLeft = leftDominant ? Transform::Inverse(rel) * right : rel * right;
  } else {
    const Transform& D = leftDominant ? left : right;
    const Transform& S = leftDominant ? right : left;
    Transform nd, ns;
    // S * Inverse(D) is the relation the cameras have now, in the same form as rel.
    StereoMoveBoth(S * Transform::Inverse(D), rel, D, nd, ns);
    (leftDominant ? newLeft : newRight) = nd;
    (leftDominant ? newRight : newLeft) = ns;
  }
}

// The transform H with H * H = t: the rotation through half its angle about
// the same axis (by its quaternion), and the origin o with o R_h + o = t's.
Transform StereoHalfTransform(const Transform& t) {
  const double(*m)[3] = t.m;
  double w, x, y, z;
  const double tr = m[0][0] + m[1][1] + m[2][2];
  // Each branch divides by four times a quaternion component that is well away from zero, which
  // keeps half turns, where w vanishes, accurate.
  if (tr > 0) {
    const double r = std::sqrt(1 + tr) * 2;
    w = 0.25 * r, x = (m[2][1] - m[1][2]) / r, y = (m[0][2] - m[2][0]) / r, z = (m[1][0] - m[0][1]) / r;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const double r = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]) * 2;
    w = (m[2][1] - m[1][2]) / r, x = 0.25 * r, y = (m[0][1] + m[1][0]) / r, z = (m[0][2] + m[2][0]) / r;
  } else if (m[1][1] > m[2][2]) {
    const double r = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]) * 2;
    w = (m[0][2] - m[2][0]) / r, x = (m[0][1] + m[1][0]) / r, y = 0.25 * r, z = (m[1][2] + m[2][1]) / r;
  } else {
    const double r = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]) * 2;
    w = (m[1][0] - m[0][1]) / r, x = (m[0][2] + m[2][0]) / r, y = (m[1][2] + m[2][1]) / r, z = 0.25 * r;
  }
  // q and -q are the same rotation; a non-negative w selects the shorter arc and keeps n below at
  // least 1.
  if (w < 0) w = -w, x = -x, y = -y, z = -z;
  // Adding the identity quaternion bisects the angle. A quarter turn about z has w = z = 0.7071; w
  // becomes 1.7071, n is 1.8478, and the normalised w is 0.9239, the cosine of 22.5 degrees, which
  // is a 45 degree turn.
  w += 1;  // the half rotation's quaternion, before normalising
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  w /= n, x /= n, y /= n, z /= n;
  Transform h;
  h.m[0][0] = 1 - 2 * (y * y + z * z), h.m[0][1] = 2 * (x * y - z * w), h.m[0][2] = 2 * (x * z + y * w);
  h.m[1][0] = 2 * (x * y + z * w), h.m[1][1] = 1 - 2 * (x * x + z * z), h.m[1][2] = 2 * (y * z - x * w);
  h.m[2][0] = 2 * (x * z - y * w), h.m[2][1] = 2 * (y * z + x * w), h.m[2][2] = 1 - 2 * (x * x + y * y);
  // o (R_h + I) = t's origin, by Cramer's rule on the transposed system.
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = h.m[j][i] + (i == j ? 1 : 0);
  const double b[3] = {m[3][0], m[3][1], m[3][2]};
  auto det = [](const double c[3][3]) {
    return c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) - c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
           c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
  };
  const double d = det(a);
  for (int k = 0; k < 3 && d != 0; ++k) {
    double c[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) c[i][j] = j == k ? b[i] : a[i][j];
    h.m[3][k] = det(c) / d;
  }
  return h;
}

void StereoMoveBoth(const Transform& relActual, const Transform& relTarget, const Transform& dominant,
                    Transform& newDominant, Transform& newSecondary) {
  // Halfway transforms whose squares are the actual and target relations:
  // the midpoint pose M stays and the target relation holds exactly.
  const Transform M = StereoHalfTransform(relActual) * dominant, halfT = StereoHalfTransform(relTarget);
  // newSecondary equals halfT * halfT * newDominant, which is relTarget * newDominant. When target
  // and actual relations agree, both cameras stay where they were.
  newSecondary = halfT * M;
  newDominant = Transform::Inverse(halfT) * M;
}
