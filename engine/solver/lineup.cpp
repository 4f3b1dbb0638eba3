/*
 * Finds camera poses that explain lines drawn along the world axes. MakeLineupCandidates lays out
 * a grid of starting angles, SearchLineupCandidates fits each candidate with a LineupVarMet, sorts
 * by error and drops the poor ones, and ScaleLineupPose sets the size of a chosen pose. The fits
 * work with the camera at distance 1 from the world origin, because lines alone do not fix the
 * scale.
 */
#include "solver/lineup.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDeg = M_PI / 180.0;
// Bounds of the fit's parameters: two angles that carry the camera around the origin, two that
// turn its aim, its roll, and the focal factor. A factor of 0.25 is a field of view of about 152
// degrees, 230 about half a degree.
const double kLower[6] = {-60 * kDeg, -60 * kDeg, -70 * kDeg, -70 * kDeg, -60 * kDeg, 0.25};
const double kUpper[6] = {60 * kDeg, 60 * kDeg, 70 * kDeg, 70 * kDeg, 60 * kDeg, 230.0};

Vector AxisOf(int32_t flags) {
  switch (flags & LINEUP_AXIS_MASK) {
    case 1: return Vector(1, 0, 0);
    case 2: return Vector(0, 1, 0);
    default: return Vector(0, 0, 1);
  }
}

// Image point of world point P through the inverse pose and focal factor f.
Point Project(const Transform& inv, double f, double aspect, const Vector& P) {
  const Vector pc = P * inv;
  const double d = -pc.z;
  if (d == 0.0) return Point();
  return Point(f * pc.x / d, -f * aspect * pc.y / d);
}

// World direction of the ray through image point (x, y).
Vector RayOf(const Transform& pose, double f, double aspect, double x, double y) {
  return RotateVector(Vector(x / f, -y / (f * aspect), -1.0).Normalized(), pose);
}

}  // namespace

LineupVarMet::LineupVarMet(const LineupCandidate& c)
    : cand(c), aspect(c.aspect), invAspect(1.0 / c.aspect), solveFov(c.solveFov), f(1.0 / std::tan(c.stateFov / 2.0)) {
  // K maps the camera's axes so that its view runs along negative x, and U moves it to (1, 0, 0);
  // with all parameters zero it looks straight at the origin.
  K.SetRow(0, Vector(0, 1, 0));
  K.SetRow(1, Vector(0, 0, 1));
  K.SetRow(2, Vector(1, 0, 0));
  U.SetRow(3, Vector(1, 0, 0));
  O.RotFromAnglesXYZ(Vector(0, c.b, c.a));
}

double LineupVarMet::LowerBound(int i) { return kLower[i]; }
double LineupVarMet::UpperBound(int i) { return kUpper[i]; }

Transform LineupVarMet::PoseOf(const double* x) const {
  Transform R1, R2;
  R1.RotFromAnglesXYZ(Vector(cand.c + x[4], x[3], x[2]));
  R2.RotFromAnglesXYZ(Vector(0, x[1], x[0]));
  // Points are row vectors, so the factors act from left to right: roll and aim turn the camera in
  // place before U moves it out, while R2 and O swing it around the origin.
  return K * R1 * U * R2 * O;
}

double LineupVarMet::Evaluate() {
  const Transform pose = PoseOf(p);
  const Transform inv = Transform::Inverse(pose);
  const double F = solveFov ? p[5] : f;
  const Point o = Project(inv, F, aspect, Vector());
  const Point ax[3] = {Project(inv, F, aspect, Vector(0.1, 0, 0)), Project(inv, F, aspect, Vector(0, 0.1, 0)),
                       Project(inv, F, aspect, Vector(0, 0, 0.1))};
  double sum = 0.0;
  for (const LineupLine& L : cand.lines) {
    Point base, to;
    if (L.flags & LINEUP_ON_AXIS) {
      base = o;
      // The axis number less one is the index, so an on-axis line must carry axis 1, 2 or 3.
      to = ax[(L.flags & LINEUP_AXIS_MASK) - 1];
    } else {
      const Vector m = RayOf(pose, F, aspect, 0.5 * (L.x1 + L.x2), 0.5 * (L.y1 + L.y2));
      // Depth 30 is arbitrary: parallels to the axis through any point of this ray share one plane
      // with the camera centre, so they have the same image line.
      const Vector M = pose.Origin() + m * 30.0;
      base = Project(inv, F, aspect, M);
      to = Project(inv, F, aspect, M + AxisOf(L.flags));
    }
    double dx = to.x - base.x, dy = (to.y - base.y) * invAspect;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0) dx /= len, dy /= len;
    for (const Point e : {Point(L.x1, L.y1), Point(L.x2, L.y2)}) {
      double ox = e.x - base.x, oy = (e.y - base.y) * invAspect;
      const double along = ox * dx + oy * dy;
      // Removing the part along the line leaves the distance across it: for a line along x through
      // the base, an end at offset (0.3, 0.02) counts 0.02.
      ox -= along * dx, oy -= along * dy;
      sum += ox * ox + oy * oy;
    }
  }
  return cand.lines.empty() ? 0.0 : std::sqrt(sum / (2.0 * cand.lines.size()));
}

bool LineupVarMet::Fit() {
  Init(solveFov ? 6 : 5);
  for (int i = 0; i < n; ++i) p[i] = 0.0;
  // The focal factor starts at a field of view of 40 degrees, about 2.75.
  if (solveFov) p[5] = 1.0 / std::tan(20.0 * kDeg);
  const double c0 = Evaluate();
  if (c0 > 0.0 && c0 < 1.0) gradTol *= c0;
  Minimize();
  bool finite = std::isfinite(cost);
  for (int i = 0; i < n; ++i) finite = finite && std::isfinite(p[i]);
  return finite;
}

void FitLineupCandidate(LineupCandidate& c) {
  LineupVarMet vm(c);
  // A negative error marks a failed fit until the end is reached; the search relies on this to
  // sort failures to the front.
  c.error = -1.0;
  if (!vm.Fit()) return;
  const double margin = 0.5 * kDeg;
  for (int i = 0; i < 5; ++i)
    if (vm.p[i] < kLower[i] + margin || vm.p[i] > kUpper[i] - margin) return;
  if (vm.solveFov && (vm.p[5] < 0.2525 || vm.p[5] > 229.31)) return;
  c.pose = vm.PoseOf(vm.p);
  c.fov = vm.solveFov ? 2.0 * std::atan(1.0 / vm.p[5]) : c.stateFov;
  c.error = vm.cost;
}

void MakeLineupCandidates(LineupState& s) {
  s.candidates.clear();
  // A step of zero or less would keep the loops below from ending.
  if (!(s.elevStep > 0.0 && s.aziStep > 0.0 && s.rollStep > 0.0)) return;
  s.candidates.reserve(static_cast<size_t>((160.0 / s.elevStep) * (360.0 / s.rollStep) * (360.0 / s.aziStep)));
  for (int ia = 0; ia * s.aziStep < 360.0; ++ia)
    for (int ib = 0; -80.0 + ib * s.elevStep <= 80.0 + 1e-9; ++ib)
      for (int ic = 0; ic * s.rollStep < 360.0; ++ic) {
        LineupCandidate c;
        c.lines = s.lines;
        c.aspect = s.aspect;
        c.stateFov = s.fov;
        c.solveFov = s.solveFov;
        c.knownLength = s.knownLength;
        c.lengthLine = s.lengthLine;
        c.a = ia * s.aziStep * kDeg;
        c.b = (-80.0 + ib * s.elevStep) * kDeg;
        c.c = ic * s.rollStep * kDeg;
        c.fov = M_PI / 4.0;
        c.index = static_cast<int32_t>(s.candidates.size());
        s.candidates.push_back(std::move(c));
      }
}

void LineupTaskWorker::Run(int first, int count, int) {
  // Each index touches only its own candidate, so ranges can run in parallel as long as the list
  // is not resized.
  for (int i = first; i < first + count; ++i) FitLineupCandidate(s.candidates[static_cast<size_t>(i)]);
}

int32_t CheckOnAxisDirections(const LineupCandidate& c) {
  const double f = 1.0 / std::tan(c.fov / 2.0);
  for (const LineupLine& L : c.lines) {
    if (!(L.flags & LINEUP_ON_AXIS)) continue;
    const Vector r1 = RayOf(c.pose, f, c.aspect, L.x1, L.y1), r2 = RayOf(c.pose, f, c.aspect, L.x2, L.y2);
    const Vector m = RayOf(c.pose, f, c.aspect, 0.5 * (L.x1 + L.x2), 0.5 * (L.y1 + L.y2));
    // The products agree in sign when the line, from its first end to its second, runs the way the
    // axis points; a negative value means the pose sees it reversed.
    if (Dot(Cross(m, AxisOf(L.flags)), Cross(r1, r2)) < 0.0) return 0;
  }
  return 1;
}

void SearchLineupCandidates(LineupState& s, ParallelTaskPool* pool) {
  auto& cs = s.candidates;
  if (pool && pool->Workers() > 0) {
    LineupTaskWorker task(s);
    pool->Run(task, 0, static_cast<int>(cs.size()), 1);
  } else {
    for (LineupCandidate& c : cs) FitLineupCandidate(c);
  }
  std::sort(cs.begin(), cs.end(), [](const LineupCandidate& x, const LineupCandidate& y) {
    // Equal errors fall back to the creation index, so the order does not depend on the sort.
    return x.error != y.error ? x.error < y.error : x.index < y.index;
  });
  cs.erase(cs.begin(), std::find_if(cs.begin(), cs.end(), [](const LineupCandidate& c) { return c.error >= 0.0; }));
  for (LineupCandidate& c : cs) c.error *= s.imageWidth;
  cs.erase(std::remove_if(cs.begin(), cs.end(),
                          [](const LineupCandidate& c) { return !(c.error < 24.0) || !CheckOnAxisDirections(c); }),
           cs.end());
}

void ScaleLineupPose(Transform& pose, double fov, const LineupState& s, double worldSize) {
  const Vector c = pose.Origin();
  if (s.lengthLine < 0 || s.lengthLine >= static_cast<int32_t>(s.lines.size())) {
    // Without a line of known length the camera goes to half the world size from the origin.
    pose.SetRow(3, c * (0.5 * worldSize));
    return;
  }
  const LineupLine& L = s.lines[static_cast<size_t>(s.lengthLine)];
  const double f = 1.0 / std::tan(fov / 2.0);
  const Vector a = AxisOf(L.flags);
  double at[2];
  int k = 0;
  for (const Point e : {Point(L.x1, L.y1), Point(L.x2, L.y2)}) {
    const Vector r = RayOf(pose, f, s.aspect, e.x, e.y);
    const double q = Dot(r, a);
    if (q * q >= 1.0) return;  // a ray along the axis: no scale
    // Position along the axis, measured from the origin, where it passes closest to the ray
    // through this end.
    at[k++] = (Dot(c, a) - Dot(c, r) * q) / (1.0 - q * q);
  }
  const double span = std::fabs(at[0] - at[1]);
  // Moving the camera along its line from the origin scales the scene without changing the fitted
  // lines: a span of 0.5 for a known length of 2 puts it four times as far out. A zero span leaves
  // the pose alone.
  if (span > 0.0 && std::isfinite(span)) pose.SetRow(3, c * (s.knownLength / span));
}
