/*
 * Clips and projects 3-D edges to a plane, cuts them where they cross and walks around each
 * cluster from its rightmost point. Trace runs the steps in a fixed order, since the walk relies
 * on segments that meet only at shared points. Within one call points are only appended, so point
 * numbers stay valid throughout; Compact renumbers the segments, so incidence has to be rebuilt
 * after it. The drop flags mark what the next Compact removes.
 */
#include "reproject/vstrout.h"

#include <algorithm>
#include <cmath>

#include "foundation/crash.h"
#include "numeric/winding.h"
#include "reproject/vsegcache.h"

namespace {

constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586;

bool Before(const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

}  // namespace

// The box is not refreshed when points change later, unless boxed is cleared. Without points it
// stays inverted, x0 above x1.
const VSOutline::Bounds& VSOutline::Box() {
  if (!boxed) {
    box = Bounds();
    for (const Point& p : points) {
      box.x0 = std::min(box.x0, p.x), box.x1 = std::max(box.x1, p.x);
      box.y0 = std::min(box.y0, p.y), box.y1 = std::max(box.y1, p.y);
    }
    boxed = true;
  }
  return box;
}

// A new number is inserted into order at its sorted place, while the point itself goes to the end
// of points, so numbers handed out earlier keep their meaning.
int32_t VSOutlineTracer::WeldPoint(const Point& p) {
  auto at = std::lower_bound(order.begin(), order.end(), p,
                             [&](int32_t i, const Point& q) { return Before(points[size_t(i)], q); });
  if (at != order.end() && points[size_t(*at)] == p) return *at;
  const int32_t n = int32_t(points.size());
  points.push_back(p);
  order.insert(at, n);
  return n;
}

void VSOutlineTracer::Project(const Tab<FVector>& pts, const Tab<int32_t>& pairs, double nearDist) {
  points.clear(), order.clear(), segments.clear();
  const double z0 = -std::fabs(nearDist);
  for (int32_t k = 0; k + 1 < pairs.Count(); k += 2) {
    const int32_t ia = pairs[k], ib = pairs[k + 1];
    if (ia < 0 || ib < 0 || ia >= pts.Count() || ib >= pts.Count()) continue;
    Vector A(pts[ia].x, pts[ia].y, pts[ia].z), B(pts[ib].x, pts[ib].y, pts[ib].z);
    const Vector d = B - A;
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 1e-9) continue;
    const bool aOut = A.z > z0, bOut = B.z > z0;
    // An edge that only touches the plane from the discarded side would clip to a single point, so
    // it is skipped too.
    if ((aOut && bOut) || (aOut && B.z == z0) || (bOut && A.z == z0)) continue;
    if (aOut != bOut) {
      // With z0 = -2, A.z = -1 and B.z = -3, t is 0.5 and the midpoint replaces A.
      const double t = (z0 - A.z) / (B.z - A.z);
      const Vector c(A.x + t * d.x, A.y + t * d.y, z0);
      (aOut ? A : B) = c;
    }
    const int32_t a = WeldPoint(Point(A.x / A.z, A.y / A.z));
    const int32_t b = WeldPoint(Point(B.x / B.z, B.y / B.z));
    segments.emplace_back(a, b);
  }
}

// Each segment is tested against the earlier ones still in the cache. On a hit both are dropped
// and their four pieces go to the end of the list, where this same loop reaches them later, so a
// segment crossed several times is cut step by step.
void VSOutlineTracer::SplitCrossings() {
  VSegCache cache;
  cache.EmptyBox();
  for (const auto& [a, b] : segments) cache.GrowBox(points[size_t(a)]), cache.GrowBox(points[size_t(b)]);
  cache.MakeRoot();
  drop.assign(segments.size(), 0);
  for (size_t j = 0; j < segments.size(); ++j) {
    const Point P = points[size_t(segments[j].first)], Q = points[size_t(segments[j].second)];
    // One row is added per j, so the number the cache returns is also a segment number.
    cache.starts.Append(P);
    cache.ends.Append(Q);
    double t = 0;
    const int32_t hit = cache.FindCrossing(P, Q, true, &t);
    if (hit < 0) {
      cache.InsertSeg(int32_t(j));
      continue;
    }
    ZV_ASSERT_TEXT(!drop[size_t(hit)], "!drop[hit]");
    const int32_t c = WeldPoint(Point(P.x + t * (Q.x - P.x), P.y + t * (Q.y - P.y)));
    const auto sj = segments[j], sh = segments[size_t(hit)];
    segments.emplace_back(sj.first, c);
    segments.emplace_back(c, sj.second);
    segments.emplace_back(sh.first, c);
    segments.emplace_back(c, sh.second);
    drop.resize(segments.size(), 0);
    drop[j] = drop[size_t(hit)] = 1;
    cache.RemoveSeg(hit);
  }
  Compact();
}

void VSOutlineTracer::Compact() {
  size_t w = 0;
  for (size_t k = 0; k < segments.size(); ++k)
    if (!drop[k]) segments[w++] = segments[k];
  segments.resize(w);
  drop.assign(w, 0);
}

void VSOutlineTracer::BuildIncidence() {
  incidence.clear();
  for (size_t k = 0; k < segments.size(); ++k) {
    incidence.emplace_back(segments[k].first, int32_t(k));
    incidence.emplace_back(segments[k].second, int32_t(k));
  }
  std::sort(incidence.begin(), incidence.end());
}

void VSOutlineTracer::TraceOutline(int32_t start, VSOutline& outline) {
  outline.points.push_back(points[size_t(start)]);
  used[size_t(start)] = 1;
  int32_t incoming = -1, current = start;
  double back = 0;
  for (;;) {
    const Point& c = points[size_t(current)];
    double best = 1e10, bestAngle = 0;
    int32_t chosen = -1, next = -1;
    auto e = std::lower_bound(incidence.begin(), incidence.end(), std::make_pair(current, int32_t(-1)));
    for (; e != incidence.end() && e->first == current; ++e) {
      if (e->second == incoming) continue;
      const auto& s = segments[size_t(e->second)];
      const int32_t other = s.first == current ? s.second : s.first;
      const Point& o = points[size_t(other)];
      const double a = std::atan2(o.y - c.y, o.x - c.x);
      // The smallest counterclockwise turn from the way back keeps the walk on the outside. At the
      // start back is 0, towards +x, where the rightmost point has no neighbour.
      const double turn = a >= back ? a - back : a + kTwoPi - back;
      if (turn < best) best = turn, bestAngle = a, chosen = e->second, next = other;
    }
    if (best > 9e9) return;  // a dead end: the outline stays open
    outline.points.push_back(points[size_t(next)]);
    const bool seen = used[size_t(next)] != 0;
    used[size_t(next)] = 1;
    drop[size_t(chosen)] = 1;
    // The reversed heading, kept within -pi to pi: leaving at pi/2 gives -pi/2.
    back = bestAngle > 0 ? bestAngle - kPi : bestAngle + kPi;
    incoming = chosen, current = next;
    if (seen) return;
  }
}

void VSOutlineTracer::Trace(const Tab<FVector>& edgePoints, const Tab<int32_t>& edgePairs, double nearDist,
                            VSOutlineList& outlines) {
  Project(edgePoints, edgePairs, nearDist);
  SplitCrossings();
  while (!segments.empty()) {
    BuildIncidence();
    drop.assign(segments.size(), 0);
    used.assign(points.size(), 0);
    int32_t start = segments[0].first;
    for (const auto& [a, b] : segments) {
      if (points[size_t(a)].x > points[size_t(start)].x) start = a;
      if (points[size_t(b)].x > points[size_t(start)].x) start = b;
    }
    auto outline = std::make_unique<VSOutline>();
    TraceOutline(start, *outline);
    const Point* ring = outline->points.data();
    const int32_t edges = int32_t(outline->points.size()) - 1;
    for (size_t k = 0; k < segments.size(); ++k) {
      if (drop[k]) continue;
      const auto& [a, b] = segments[k];
      // Segments no longer cross, so one that does not touch the outline is wholly inside or
      // outside it, and testing one end is enough. Those touching it go as well, so every pass
      // removes some and the loop ends.
      if (used[size_t(a)] || used[size_t(b)] || WindingNumber(points[size_t(a)], ring, edges) != 0) drop[k] = 1;
    }
    outlines.push_back(std::move(outline));
    Compact();
  }
}
