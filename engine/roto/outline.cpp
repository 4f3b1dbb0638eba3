/*
 * Turns the control points of a closed spline into a polyline that follows it within a tolerance,
 * and answers questions about positions on it. EvalSplineOutline and FromPoints set the options
 * and hand the points to Collect, which cleans, rotates and closes the list before BuildCurve fits
 * cubics and subdivides them. The curve parameter is the chord length along the control points,
 * kept in ctldis for these and in params for the polyline, and it links the two lists. It differs
 * from the length of the polyline itself, which Length and PointAtDistance use.
 */
#include "roto/outline.h"

#include <algorithm>
#include <cmath>

#include "numeric/cuspline.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

// Halvings of one knot interval at most: damaged keys (NaN, huge values)
// end there instead of recursing without bound.
constexpr int32_t kMaxDepth = 24;

double Dist(const Point& a, const Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// One cubic segment of the curve: knots over the curve parameter.
struct Segment {
  std::vector<double> t, x, y, x2, y2;
  bool periodic = false;
  // Counts the values in x and y. A periodic segment has one more entry in t, the parameter at
  // which it returns to its first point.
  int32_t n = 0;  // knots (periodic: distinct points, t holding n + 1)

  Point At(double v) const {
    if (periodic)
      return Point(CuSplineEvalPeriodic(t.data(), x.data(), x2.data(), n, v),
                   CuSplineEvalPeriodic(t.data(), y.data(), y2.data(), n, v));
    return Point(CuSplineEval(t.data(), x.data(), x2.data(), n, v), CuSplineEval(t.data(), y.data(), y2.data(), n, v));
  }
};

// Splits at the middle while the curve there is farther than the tolerance from the chord. Only
// the end b is stored, so the caller must have stored the very first point; doing the left half
// first keeps params in rising order.
void Subdivide(SplineOutline& o, const Segment& s, double a, double b, const Point& pa, const Point& pb,
               int32_t depth) {
  const double m = 0.5 * (a + b);
  const Point pm = s.At(m);
  const Point mid((pa.x + pb.x) * 0.5, (pa.y + pb.y) * 0.5);
  // A NaN distance compares false and ends the splitting.
  if (depth < kMaxDepth && Dist(pm, mid) > o.tolerance) {
    Subdivide(o, s, a, m, pa, pm, depth + 1);
    Subdivide(o, s, m, b, pm, pb, depth + 1);
    return;
  }
  o.params.push_back(b);
  o.points.push_back(pb);
}

void SubdivideAll(SplineOutline& o, const Segment& s) {
  const int32_t knots = s.periodic ? s.n + 1 : s.n;
  for (int32_t i = 0; i + 1 < knots; ++i) {
    const double a = s.t[i], b = s.t[i + 1];
    Subdivide(o, s, a, b, s.At(a), s.At(b), 0);
  }
}

void AddKnot(Segment& s, double t, const Point& p) {
  // Coincident knots (a zero-length interval) are merged.
  if (!s.t.empty() && !(t > s.t.back())) return;
  s.t.push_back(t);
  s.x.push_back(p.x);
  s.y.push_back(p.y);
}

void SetupNatural(Segment& s) {
  s.n = static_cast<int32_t>(s.t.size());
  s.x2.assign(s.t.size(), 0.0);
  s.y2.assign(s.t.size(), 0.0);
  // With two knots the second derivatives stay zero and the segment is a straight line.
  if (s.n >= 3) {
    CuSplineSetup(s.t.data(), s.x.data(), s.n, s.x2.data());
    CuSplineSetup(s.t.data(), s.y.data(), s.n, s.y2.data());
  }
}

}  // namespace

// Prepares the control points and builds the curve. Without trackOf the tracks are the indices
// into pts, so they survive the rotation and the dropping of points.
void SplineOutline::Collect(int32_t n, const Point* pts, const char* cornerFlags, const int32_t* trackOf) {
  cps.clear(), corners.clear(), tracks.clear();
  cornerCount = 0;
  for (int32_t k = 0; k < n; ++k) {
    // Only neighbours are compared, and the first of a run keeps its flag and track. A last point
    // equal to the first passes here and is dealt with in BuildCurve.
    if (!cps.empty() && pts[k] == cps.back()) continue;
    cps.push_back(pts[k]);
    corners.push_back(cornerFlags[k] != 0 ? 1 : 0);
    tracks.push_back(trackOf ? trackOf[k] : k);
    if (cornerFlags[k] != 0) ++cornerCount;
  }
  if (cornerCount > 0) {
    // Starting at a corner means that no smooth stretch is cut by the seam of the list.
    const size_t first = static_cast<size_t>(std::find(corners.begin(), corners.end(), 1) - corners.begin());
    std::rotate(cps.begin(), cps.begin() + first, cps.end());
    std::rotate(corners.begin(), corners.begin() + first, corners.end());
    std::rotate(tracks.begin(), tracks.begin() + first, tracks.end());
  }
  // The closing copy repeats the first point's flag and track, but cornerCount does not count it.
  if (!cps.empty()) {
    cps.push_back(cps.front());
    corners.push_back(corners.front());
    tracks.push_back(tracks.front());
  }
  BuildCurve();
}

void SplineOutline::BuildCurve() {
  params.clear(), points.clear(), ctldis.clear();
  perimeter = 0.0;
  minX = minY = 1e30;
  maxX = maxY = -1e30;
  const int32_t n = static_cast<int32_t>(cps.size());
  if (n == 0) return;
  ctldis.push_back(0.0);
  for (int32_t i = 1; i < n; ++i) {
    perimeter += Dist(cps[i - 1], cps[i]);
    ctldis.push_back(perimeter);
  }
  // The start point goes in once here; the subdivisions add only end points.
  params.push_back(0.0);
  points.push_back(cps[0]);
  if (cornerCount > 0) {
    Segment s;
    AddKnot(s, ctldis[0], cps[0]);
    for (int32_t j = 1; j < n; ++j) {
      AddKnot(s, ctldis[j], cps[j]);
      // A corner ends one cubic and begins the next. With corners A and C in A, B, C, D the list
      // is A, B, C, D, A and the pieces are A-B-C and C-D-A. The closing copy is a corner too, so
      // the last piece is always finished.
      if (!corners[j]) continue;
      SetupNatural(s);
      SubdivideAll(*this, s);
      s = Segment();
      AddKnot(s, ctldis[j], cps[j]);
    }
  } else if (n >= 2) {
    // One periodic curve over the distinct points; a point at the closing
    // parameter merges with the first.
    Segment s;
    s.periodic = true;
    for (int32_t i = 0; i + 1 < n; ++i)
      if (ctldis[i] < perimeter) AddKnot(s, ctldis[i], cps[i]);
    s.n = static_cast<int32_t>(s.t.size());
    s.t.push_back(perimeter);
    s.x2.assign(s.x.size(), 0.0);
    s.y2.assign(s.y.size(), 0.0);
    // With all points in one place the outline stays a single point.
    if (perimeter > 0.0) {
      CuSplineSetupPeriodic(s.t.data(), s.x.data(), s.n, s.x2.data());
      CuSplineSetupPeriodic(s.t.data(), s.y.data(), s.n, s.y2.data());
      SubdivideAll(*this, s);
    }
  }
  // The bounds come from the polyline, since a cubic can swing outside its control points.
  for (const Point& p : points) {
    minX = std::min(minX, p.x), minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  }
}

void SplineOutline::FromPoints(int32_t n, const Point* pts, const char* cornerFlags, double tol) {
  tolerance = tol;
  inverted = 0;
  xscale = yscale = 1.0;
  Collect(std::max(0, n), pts, cornerFlags, nullptr);
}

// The whole part of x names a track and the fraction goes towards the next control point. If track
// 5 lies at parameter 2 and its successor at 3, x = 5.25 looks up parameter 2.25. An unknown track
// gives a default point.
Point SplineOutline::UVAtCPFrac(double x) const {
  if (points.empty() || cps.empty() || !std::isfinite(x)) return Point();
  const double kf = std::floor(x);
  // Converting a value outside the int32_t range would be undefined.
  if (kf < -2147483648.0 || kf > 2147483647.0) return Point();
  const int32_t k = static_cast<int32_t>(kf);
  const double f = x - kf;
  const int32_t n = static_cast<int32_t>(cps.size());
  int32_t i = 0;
  while (i < n && tracks[i] != k) ++i;
  if (i == n) return Point();
  if (perimeter == 0.0) return points[std::min<size_t>(i, points.size() - 1)];
  const int32_t next = i + 1 < n ? i + 1 : 0;
  double t = ctldis[i] + f * (ctldis[next] - ctldis[i]);
  t = std::fmod(t, perimeter);
  if (t < 0) t += perimeter;
  // The last vertex whose parameter is <= t, and the one after it.
  const size_t hi0 = static_cast<size_t>(std::upper_bound(params.begin(), params.end(), t) - params.begin());
  if (hi0 == 0) return points.front();
  if (hi0 >= params.size()) return points.back();
  const size_t lo = hi0 - 1, hi = hi0;
  const double span = params[hi] - params[lo];
  const double w = span > 0 ? (t - params[lo]) / span : 0.0;
  return Point(points[lo].x + w * (points[hi].x - points[lo].x), points[lo].y + w * (points[hi].y - points[lo].y));
}

// The reverse of UVAtCPFrac's first step: parameter 2.25 between track 5 at 2 and its successor at
// 3 gives 5.25.
double SplineOutline::CPFracAtPerimeter(double t) const {
  if (!(perimeter > 0.0) || cps.empty() || !std::isfinite(t)) return 0.0;
  t = std::fmod(t, perimeter);
  if (t < 0) t += perimeter;
  // Adding the perimeter to a tiny negative t can round to the perimeter itself, which is the
  // start again.
  if (t >= perimeter) t = 0.0;
  const int32_t n = static_cast<int32_t>(cps.size());
  for (int32_t i = n - 1; i >= 0; --i) {
    const double next = i + 1 < n ? ctldis[i + 1] : perimeter;
    // The strict upper bound keeps the divisor positive, and the closing copy, whose interval is
    // empty, never matches.
    if (ctldis[i] <= t && t < next) return tracks[i] + (t - ctldis[i]) / (next - ctldis[i]);
  }
  return tracks[0];
}

// For each pixel row, lists in rising order the columns where the outline meets it. Coordinates
// from -1 to 1 map to 0 .. H - 1, so y = 0 with H = 101 is row 50.
std::vector<std::vector<double>> SplineOutline::RowCrossings(int32_t W, int32_t H, double aspect) const {
  std::vector<std::vector<double>> rows(static_cast<size_t>(std::max(0, H)));
  if (points.size() < 2 || H <= 0 || aspect == 0.0) return rows;
  auto insert = [&](int64_t r, double c) {
    std::vector<double>& row = rows[static_cast<size_t>(r)];
    row.insert(std::upper_bound(row.begin(), row.end(), c), c);
  };
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const double r0 = (H - 1) * 0.5 * (points[i].y + 1), c0 = (W - 1) * 0.5 * (points[i].x / aspect + 1);
    const double r1 = (H - 1) * 0.5 * (points[i + 1].y + 1), c1 = (W - 1) * 0.5 * (points[i + 1].x / aspect + 1);
    if (!std::isfinite(r0) || !std::isfinite(r1)) continue;
    // A sloping edge includes its start row and leaves out its end row, so neighbouring edges do
    // not both enter their shared vertex. An edge from 2.3 to 5 enters rows 3 and 4.
    if (r0 < r1) {
      const double s = (c1 - c0) / (r1 - r0);
      for (double r = std::max(0.0, std::ceil(r0)); r < r1 && r < H; ++r) insert(static_cast<int64_t>(r), c0 + (r - r0) * s);
    } else if (r0 > r1) {
      const double s = (c1 - c0) / (r1 - r0);
      for (double r = std::min<double>(H - 1, std::floor(r0)); r > r1 && r >= 0; --r)
        insert(static_cast<int64_t>(r), c0 + (r - r0) * s);
    } else if (r0 == std::floor(r0) && r0 >= 0 && r0 < H) {
      insert(static_cast<int64_t>(r0), c0);
      insert(static_cast<int64_t>(r0), c1);
    }
  }
  return rows;
}

double SplineOutline::Length() const {
  double len = 0.0;
  for (size_t i = 1; i < points.size(); ++i) len += Dist(points[i - 1], points[i]);
  return len;
}

Point SplineOutline::PointAtDistance(double d) const {
  if (points.empty()) return Point();
  const double len = Length();
  if (!(len > 0.0) || !std::isfinite(d)) return points.front();
  // Distances wrap around the outline: on a length of 10, -1 means 9.
  d = std::fmod(d, len);
  if (d < 0) d += len;
  for (size_t i = 1; i < points.size(); ++i) {
    const double step = Dist(points[i - 1], points[i]);
    if (d <= step && step > 0) {
      const double w = d / step;
      return Point(points[i - 1].x + w * (points[i].x - points[i - 1].x),
                   points[i - 1].y + w * (points[i].y - points[i - 1].y));
    }
    d -= step;
  }
  // Reached only when rounding leaves a small rest after the last edge.
  return points.back();
}

void EvalSplineOutline(SplineOutline& out, SceneDoc& doc, int32_t spline, int32_t frame, double tol) {
  RotoAxs roto(doc);
  out.tolerance = tol;
  out.inverted = 0;
  out.xscale = out.yscale = 1.0;
  const int32_t shot = roto.SplineShot(spline);
  if (shot < 0) {
    // No shot: an empty outline that claims nothing.
    out.cps.clear(), out.corners.clear(), out.tracks.clear();
    out.cornerCount = 0;
    out.BuildCurve();
    return;
  }
  out.inverted = doc.GetSafeType(A_SPLINE, spline, SPLINE_INVERT) == DT_INT &&
                         doc.GetInt(A_SPLINE, spline, SPLINE_INVERT) != 0
                     ? 1
                     : 0;
  int32_t W = 0, H = 0;
  ShotImageSizeAt(DocShotCacheTable(doc), shot, W, H);
  if (W > 0 && H > 0) {
    out.xscale = (W - 1.0) / W;
    out.yscale = (H - 1.0) / H;
  }
  const int32_t tracks = roto.SplineTrackCount(spline);
  std::vector<Point> pts;
  std::vector<char> flags;
  std::vector<int32_t> ids;
  // Control points begin at track 2. The ids keep the track numbers, so these and not list
  // positions are what UVAtCPFrac expects for this outline.
  for (int32_t k = 2; k < tracks; ++k) {
    pts.push_back(roto.GetSplineTrackPos(spline, k, frame));
    flags.push_back(roto.IsSplineCorner(spline, k) ? 1 : 0);
    ids.push_back(k);
  }
  out.Collect(static_cast<int32_t>(pts.size()), pts.data(), flags.data(), ids.data());
}

// Swapping with empty vectors gives the memory back, which clear() need not do. Tolerance,
// inversion and scales are kept.
void FreeSplineShape(SplineOutline& o) {
  std::vector<Point>().swap(o.cps);
  std::vector<double>().swap(o.ctldis);
  std::vector<char>().swap(o.corners);
  std::vector<int32_t>().swap(o.tracks);
  std::vector<double>().swap(o.params);
  std::vector<Point>().swap(o.points);
  o.cornerCount = 0;
  o.perimeter = 0.0;
  o.minX = o.minY = 1e30;
  o.maxX = o.maxY = -1e30;
}

// When the spline has no shot or is disabled, out is left untouched. A false for too few points
// comes after out has been rebuilt.
bool EnabledSplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, SplineOutline& out) {
  RotoAxs roto(doc);
  if (roto.SplineShot(spline) < 0 || !roto.IsSplineEnabled(spline, frame)) return false;
  EvalSplineOutline(out, doc, spline, frame, tolerance);
  return out.points.size() >= 2;
}

// Lays the vertices out as x, y, x, y, with the closing vertex included.
std::vector<double> PackedOutlineXY(const SplineOutline& outline) {
  std::vector<double> xy;
  xy.reserve(2 * outline.points.size());
  for (const Point& p : outline.points) xy.push_back(p.x), xy.push_back(p.y);
  return xy;
}
