// The line-up tests' generated camera without any test framework: a random
// pose looking at a box at the origin, its projection, the box edges as
// checklines and the state of the line-up search for them.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>

#include "tracking/lineup.h"

namespace lineuptest {

constexpr double kDeg = M_PI / 180.0;
constexpr double kAspect = 1.5;
constexpr int32_t kWidth = 1920;

struct TrueCam {
  Transform pose;  // camera to world
  double fov;
};

inline TrueCam RandomCamera(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double az = (20.0 + 50.0 * u(rng)) * kDeg, el = (15.0 + 30.0 * u(rng)) * kDeg, dist = 3.0 + 1.5 * u(rng);
  const Vector pos = Vector(std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)) * dist;
  const Vector look = Vector(0.5, 0.4, 0.3) + Vector(u(rng) - 0.5, u(rng) - 0.5, u(rng) - 0.5) * 0.4;
  const Vector back = (pos - look).Normalized();
  const Vector right0 = Cross(Vector(0, 0, 1), back).Normalized(), up0 = Cross(back, right0);
  const double roll = (u(rng) - 0.5) * 20.0 * kDeg;
  const Vector right = right0 * std::cos(roll) + up0 * std::sin(roll), up = Cross(back, right);
  TrueCam t;
  t.pose.SetRow(0, right), t.pose.SetRow(1, up), t.pose.SetRow(2, back), t.pose.SetRow(3, pos);
  t.fov = (40.0 + 30.0 * u(rng)) * kDeg;
  return t;
}

inline Point Project(const TrueCam& c, const Vector& X) {
  const Vector pc = X * Transform::Inverse(c.pose);
  const double f = 1.0 / std::tan(c.fov / 2.0);
  return Point(f * pc.x / -pc.z, -f * kAspect * pc.y / -pc.z);
}

struct Edge {
  Vector a, b;
  int32_t flags;
};

// Box edges along the axes from the origin corner, sizes 1 x 0.8 x 0.6.
const Edge kEdges[] = {
    {{0, 0, 0}, {1, 0, 0}, 1 | LINEUP_ON_AXIS | LINEUP_HAS_LENGTH},
    {{0, 0, 0}, {0, 0.8, 0}, 2 | LINEUP_ON_AXIS},
    {{0, 0, 0}, {0, 0, 0.6}, 3 | LINEUP_ON_AXIS},
    {{0, 0.8, 0}, {1, 0.8, 0}, 1},
    {{1, 0, 0}, {1, 0.8, 0}, 2},
    {{1, 0, 0}, {1, 0, 0.6}, 3},
    {{0, 0.8, 0.6}, {1, 0.8, 0.6}, 1},
    {{1, 0.8, 0}, {1, 0.8, 0.6}, 3},
};

inline LineupState StateFor(const TrueCam& cam, double noisePx, std::mt19937& rng) {
  std::normal_distribution<double> nx(0.0, noisePx / (kWidth / 2.0)), ny(0.0, noisePx / (kWidth / kAspect / 2.0));
  LineupState s;
  s.aspect = kAspect;
  s.imageWidth = kWidth;
  s.solveFov = true;
  s.knownLength = 1.0;
  for (const Edge& e : kEdges) {
    const Point p = Project(cam, e.a), q = Project(cam, e.b);
    LineupLine L;
    L.x1 = p.x + nx(rng), L.y1 = p.y + ny(rng), L.x2 = q.x + nx(rng), L.y2 = q.y + ny(rng);
    L.flags = e.flags;
    L.line = static_cast<int32_t>(s.lines.size());
    if (e.flags & LINEUP_HAS_LENGTH) s.lengthLine = L.line;
    s.lines.push_back(L);
  }
  // A coarse grid keeps the test short; the fits start from every quarter.
  s.elevStep = 40.0, s.aziStep = 45.0, s.rollStep = 60.0;
  return s;
}

inline double RotationDeg(const Transform& a, const Transform& b) {
  double tr = 0.0;
  for (int i = 0; i < 3; ++i) tr += Dot(a.Row(i), b.Row(i));
  return std::acos(std::clamp((tr - 1.0) / 2.0, -1.0, 1.0)) / kDeg;
}

}  // namespace lineuptest
