#include "bundle/stereogeom.h"

#include <cmath>

#include "bundle/crank.h"

void StereoFromRelative(int32_t dominance, const double M[3][3], const double q[3], StereoGeometry& out) {
  const double s = StereoSideSign(dominance), c = StereoCentring(dominance);
  out.vergence = s * std::atan2(-M[0][2], M[2][2]);
  out.tilt = std::atan2(-M[1][2], std::sqrt(M[0][2] * M[0][2] + M[2][2] * M[2][2]));
  out.roll = std::atan2(M[1][0], M[1][1]);
  out.iod = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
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
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) M[i][j] = Dot(d.Row(i), sec.Row(j));
    q[i] = Dot(d.Row(i), D);
  }
  StereoFromRelative(dominance, M, q, out);
}

void StereoRelXform(int32_t dominance, const StereoGeometry& g, Transform& out) {
  const double s = StereoSideSign(dominance), c = StereoCentring(dominance);
  out.RotFromAnglesZXY(Vector(g.tilt, -s * g.vergence, g.roll));
  const double dir = g.direction + c * g.vergence / 2;
  out.SetRow(3, Vector(-s * std::cos(dir) * std::cos(g.elevation), std::sin(g.elevation),
                       -std::sin(dir) * std::cos(g.elevation)) *
                    g.iod);
}

double VergenceDistance(int32_t dominance, const StereoGeometry& g) {
  Transform rel;
  StereoRelXform(dominance, g, rel);
  const Vector O = rel.Origin(), u(0, 0, -1), v = rel.Row(2) * -1.0;
  const double h = Dot(u, v);
  const double den = h * h - 1.0;
  if (den == 0.0) return 0.0;
  const double t = (Dot(O, v) - h * Dot(O, u)) / den;
  const double r = (h * Dot(O, v) - Dot(O, u)) / den;
  const Vector meet = (u * r + O + v * t) * 0.5;
  const Vector ref = StereoCentring(dominance) != 0.0 ? O * 0.5 : Vector();
  const double len = (meet - ref).Length();
  return meet.z > 0.0 ? -len : len;
}

void CrankObj::StereoGeometryAt(const CrankObj& partner, int32_t frame, StereoGeometry& out) const {
  const int32_t dom = cam ? cam->stereoDominance : 0;
  StereoFromPoses(dom < 0 ? 0 : dom, GetFramePose(frame), partner.GetFramePose(frame), out);
}
