/*
 * Fits a row of points in space to drawn curves by repeated linearised least-squares steps.
 * FitFlex makes one FlexFit per flex: Setup reads cameras, curves and seed points into views
 * scaled by g_, then Run repeats TryStep and writes the result back. Step moves the shape along d_
 * and has Accumulate, fed by Terms, rebuild band_ and rhs_ there; an accepted step calls Solve for
 * the next d_, a rejected one restores the shape. Setup must succeed before Run, because it sizes
 * the arrays that Run works on. FlexFitProbe shares Setup and Terms without running the fit.
 */
#include "roto/flexfit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include "lens/lensdual.h"
#include "lens/lenseng.h"
#include "numeric/cuspline.h"
#include "numeric/xform.h"
#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

Vector Sub(const Vector& a, const Vector& b) { return Vector(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector Add(const Vector& a, const Vector& b) { return Vector(a.x + b.x, a.y + b.y, a.z + b.z); }
double Len(const Vector& a) { return std::sqrt(Dot(a, a)); }
// A zero vector comes back as zero instead of being divided by its length.
Vector Unit(const Vector& a) {
  const double l = Len(a);
  return l > 0 ? a * (1.0 / l) : Vector();
}
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A 3 x 3 block.
struct M3 {
  double a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  // Adds s times the outer product of u and v. With s = -1 it also writes the off-diagonal blocks
  // of the stretch term.
  void AddOuter(const Vector& u, const Vector& v, double s) {
    const double p[3] = {u.x, u.y, u.z}, q[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] += s * p[i] * q[j];
  }
  Vector Mul(const Vector& v) const {
    return Vector(a[0][0] * v.x + a[0][1] * v.y + a[0][2] * v.z, a[1][0] * v.x + a[1][1] * v.y + a[1][2] * v.z,
                  a[2][0] * v.x + a[2][1] * v.y + a[2][2] * v.z);
  }
  M3 Mul(const M3& b) const {
    M3 c;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) c.a[i][j] += a[i][k] * b.a[k][j];
    return c;
  }
  void Sub(const M3& b) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] -= b.a[i][j];
  }
  // Inverse by cofactors; zeros for a singular block.
  M3 Inverse() const {
    M3 c;
    const auto& m = a;
    c.a[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c.a[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    c.a[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    c.a[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    c.a[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    c.a[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    c.a[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c.a[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    c.a[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    // c already holds the transposed cofactors, so the first row of m times the first column of c
    // is the determinant.
    const double det = m[0][0] * c.a[0][0] + m[0][1] * c.a[1][0] + m[0][2] * c.a[2][0];
    const double s = det != 0 && std::isfinite(det) ? 1.0 / det : 0.0;
    for (auto& row : c.a)
      for (double& v : row) v *= s;
    return c;
  }
};

// A residual with its derivatives by the points a - 1, a and a + 1 (three
// coordinates each), for the exact Jacobian of every term.
using J9 = Dual<9>;
struct JV {
  J9 x, y, z;
  JV operator+(const JV& b) const { return {x + b.x, y + b.y, z + b.z}; }
  JV operator-(const JV& b) const { return {x - b.x, y - b.y, z - b.z}; }
  JV operator*(const J9& s) const { return {x * s, y * s, z * s}; }
  JV operator*(double s) const { return {x * s, y * s, z * s}; }
};
JV Const(const Vector& v) { return {J9(v.x), J9(v.y), J9(v.z)}; }
// Point k of the three (0: a - 1, 1: a, 2: a + 1) as variables.
JV Var(const Vector& v, int k) { return {J9::Var(v.x, 3 * k), J9::Var(v.y, 3 * k + 1), J9::Var(v.z, 3 * k + 2)}; }
J9 Dot(const JV& a, const JV& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
JV Cross(const JV& a, const JV& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The derivative of a square root is infinite at zero, so a zero-length vector returns as a
// constant zero whose derivatives are zero too.
JV Unit(const JV& a) {
  const J9 l2 = Dot(a, a);
  if (!(l2.v > 0)) return Const(Vector());
  return a * (1.0 / sqrt(l2));
}
// Points are row vectors, so in a product A * B the transform A acts first. The origin is left out
// here, which makes this the form for directions; Apply adds it for positions.
JV Rotate(const JV& p, const Transform& t) {
  const auto& R = t.m;
  return {p.x * R[0][0] + p.y * R[1][0] + p.z * R[2][0], p.x * R[0][1] + p.y * R[1][1] + p.z * R[2][1],
          p.x * R[0][2] + p.y * R[1][2] + p.z * R[2][2]};
}
JV Apply(const JV& p, const Transform& t) { return Rotate(p, t) + Const(t.Origin()); }
Vector Value(const JV& v) { return Vector(v.x.v, v.y.v, v.z.v); }

// A curve at one frame as a polyline in (x, y / aspect), about one vertex a pixel.
struct CurvePolyline {
  std::vector<Point> v;
  // seg[i] is the length from vertex i to i + 1. A final zero keeps seg as long as v.
  std::vector<double> seg;

  // The foot of q on the polyline, searched from the cached vertex.
  // on is the segment the foot lies on, -1 when it is a vertex.
  bool Closest(const Point& q, int32_t& cache, Point& cacheQ, Point& foot, int32_t& on) const {
    // Needs at least two vertices, which the usable flag of a frame guarantees. The nearest vertex
    // is found first, then the foot on the one or two segments that meet there.
    const int32_t V = static_cast<int32_t>(v.size());
    int32_t lo = 0, hi = V - 1;
    if (cache >= 0 && cache < V) {
      // The window reaches as far along the curve as q has moved since it was cached, plus a
      // margin: a move of 0.01 searches 0.015 of length on each side of the cached vertex.
      const double r = std::hypot(q.x - cacheQ.x, q.y - cacheQ.y) + 0.005;
      double s = 0;
      lo = cache;
      while (lo > 0 && s < r) s += seg[--lo];
      s = 0;
      hi = cache;
      while (hi < V - 1 && s < r) s += seg[hi++];
    }
    auto d2 = [&](int32_t i) { return (v[i].x - q.x) * (v[i].x - q.x) + (v[i].y - q.y) * (v[i].y - q.y); };
    int32_t d = lo;
    for (int32_t i = lo + 1; i <= hi; ++i)
      if (d2(i) < d2(d)) d = i;
    // A minimum on the border of the window may still fall further out, so the search walks on
    // downhill from there.
    if (d == lo)
      while (d > 0 && d2(d - 1) < d2(d)) --d;
    if (d == hi)
      while (d < V - 1 && d2(d + 1) < d2(d)) ++d;
    // Only a vertex closer than 0.015 (squared, 2.25e-4) is remembered. A point farther away drops
    // its cache and searches the whole polyline next time.
    if (d2(d) < 2.25e-4) {
      cache = d;
      cacheQ = q;
    } else {
      cache = -1;
    }
    // The foot on segment (i, i + 1) when it falls on it.
    auto onSeg = [&](int32_t i, Point& f, double& dist) {
      const double len = seg[i];
      // A zero-length segment has no direction to project on.
      if (!(len > 0)) return false;
      const double ux = (v[i + 1].x - v[i].x) / len, uy = (v[i + 1].y - v[i].y) / len;
      const double h = (q.x - v[i].x) * ux + (q.y - v[i].y) * uy;
      if (h < 0 || h > len) return false;
      f = Point(v[i].x + h * ux, v[i].y + h * uy);
      dist = std::hypot(q.x - f.x, q.y - f.y);
      return true;
    };
    Point fa, fb;
    double da = 0, db = 0;
    // At an inner vertex the nearer of the two feet wins. With no foot on either side, as outside
    // a convex bend, or with equal distances, the vertex itself is the foot.
    if (d > 0 && d < V - 1) {
      const bool a = onSeg(d - 1, fa, da), b = onSeg(d, fb, db);
      if (a && (!b || da < db)) foot = fa, on = d - 1;
      else if (b && (!a || db < da)) foot = fb, on = d;
      else foot = v[d], on = -1;
      return true;
    }
    // At an end vertex only a foot on the end segment counts. A point past the end of the curve
    // gets false, so it has no data term there and is not pulled back to the end.
    if (V < 2) return false;
    if (d == 0 && onSeg(0, fa, da)) return foot = fa, on = 0, true;
    if (d == V - 1 && onSeg(V - 2, fa, da)) return foot = fa, on = V - 2, true;
    return false;
  }
};

// One curve seen through one camera. Frames count from the start of the shot, and the per-point
// arrays are indexed by point * F + frame.
struct FlexCurveView {
  int32_t F = 0;
  double alpha = 1.0;
  int32_t W = 0;
  std::vector<uint8_t> usable;
  std::vector<double> phi;
  // cam is the camera's pose in the space of the fitted points, used to cast rays; M takes a point
  // from that space to homogeneous image coordinates. Both have their positions divided by g_.
  std::vector<Transform> cam, M;
  std::vector<CurvePolyline> poly;
  std::vector<int32_t> cache;  // per (point, frame)
  std::vector<Point> cacheQ;
  // Squared data residual per (point, frame) of the last accepted and of
  // the trial evaluation; -1 where the term is absent.
  std::vector<double> r2, r2Trial;
};

// The vertices are undone from the lens's distortion (with focal factor phi)
// unless the lens has none.
CurvePolyline NewCurvePolyline(const CurveSpline& s, int32_t W, double alpha, const SolverLensEng& lens,
                               double phi) {
  CurvePolyline p;
  // A coarse walk along the spline, with more steps for more control points, is enough to measure
  // the length that sets the vertex count.
  const int32_t k = 4 * s.n + 15;
  double L = 0;
  Point prev = s.At(0);
  prev.y /= alpha;
  for (int32_t i = 1; i <= k; ++i) {
    Point q = s.At(static_cast<double>(i) / k);
    q.y /= alpha;
    L += std::hypot(q.x - prev.x, q.y - prev.y);
    prev = q;
  }
  // The image width spans 2 units, so L * 0.5 * W is the length in pixels: L = 1.5 at W = 2000
  // gives 1500 vertices. A curve shorter than two vertices stays empty and its frame becomes
  // unusable.
  const int32_t V = static_cast<int32_t>(std::lrint(std::min(1e6, L * 0.5 * W)));
  if (V < 2) return p;
  for (int32_t i = 0; i < V; ++i) {
    Point q = s.At(static_cast<double>(i) / (V - 1));
    // The lens works on the unscaled y, so the division by alpha comes after it.
    if (!lens.noDistortion) q = lens.Undistort(q, phi);
    p.v.emplace_back(q.x, q.y / alpha);
  }
  for (int32_t i = 0; i + 1 < V; ++i) p.seg.push_back(std::hypot(p.v[i + 1].x - p.v[i].x, p.v[i + 1].y - p.v[i].y));
  p.seg.push_back(0);
  return p;
}

class FlexFit {
 public:
  // Lets the probe read the starting shape and scale and call Terms directly.
  friend class ::FlexFitProbe;
  FlexFit(SceneDoc& doc, int32_t flex) : doc_(doc), flex_(flex) {}

  // False when the flex has no curves (nothing to do).
  bool Setup();
  void Run();

 private:
  void Respace();
  // Every residual of point a (data, bending, end) with its derivatives by
  // the points a - 1 .. a + 1; images adds the data terms' image error.
  void Terms(int32_t a, const std::function<void(int32_t, const J9&)>& emit, bool images);
  void Accumulate(int32_t a);
  bool Step(double x);
  bool TryStep();
  void Solve();

  SceneDoc& doc_;
  int32_t flex_;
  // World positions are divided by g_ on the way in and multiplied by it on the way out, which
  // keeps the weights independent of the scene's size.
  double g_ = 1.0;
  int32_t n_ = 0;
  // P_ is the current shape and d_ the full step from the last accepted shape. rhs_ starts as the
  // right-hand side and is turned into the solution in place.
  std::vector<Vector> P_, d_, rhs_;
  std::vector<M3> band_;  // 5 blocks a row: columns i - 2 .. i + 2
  std::vector<FlexCurveView> views_;
  Vector S_, E_;
  int32_t startMode_ = 1, endMode_ = 1;
  double wBend_ = 0, wStretch_ = 0, wEnd_ = 0;
  // sigma_ is the fraction of d_ that the next step takes. best_ decides only until a first
  // evaluation has been accepted.
  double sigma_ = 0, best_ = 1e10, rms_ = 0, imageRms_ = 0;
  int32_t successes_ = 0;
  double sum_ = 0, imageSum_ = 0;
  double otherSum_ = 0;  // the last accepted sum of the terms other than data
  int64_t terms_ = 0, images_ = 0;
  bool accepted_ = false;

  // Valid only for |j - i| <= 2; anything farther lands in another row's blocks. B(3, 4) is
  // band_[3 * 5 + 3] = band_[18].
  M3& B(int32_t i, int32_t j) { return band_[static_cast<size_t>(i) * 5 + (j - i + 2)]; }
};

bool FlexFit::Setup() {
  FlexAxs fx(doc_);
  // At least two points are needed, since the spacing divides by n_ - 1 and the two ends must be
  // different points.
  n_ = std::clamp(RowRead(doc_, A_FLEX, flex_).Int(FLEX_COUNT, 32), 2, 10000);
  const int32_t m = fx.CountCurvesOfFlex(flex_);
  // A true result does not promise a view. With every curve left out below, T and the weights are
  // 0, the steps vanish and the evenly spaced seed curve is the result.
  if (m == 0) return false;
  double lnSum = 0;
  int32_t sizes = 0;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t cam = CurveObject(doc_, fx.NthCurveOfFlex(flex_, k));
    const double ws = cam >= 0 ? ObjectRow(doc_, cam).Dbl(OBJ_WLDSZ, 1.0) : 1.0;
    // The scale is the geometric mean of the world sizes, so one huge scene does not dominate: 10
    // and 1000 give 100. Sizes that are not positive and finite are passed over, as they have no
    // usable logarithm.
    if (ws > 0 && std::isfinite(ws)) lnSum += std::log(ws), ++sizes;
  }
  g_ = sizes ? std::exp(lnSum / sizes) : 1.0;
  const int32_t parent = RowRead(doc_, A_FLEX, flex_).Int(FLEX_OBJ, -1);
  int64_t T = 0;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t c = fx.NthCurveOfFlex(flex_, k);
    const int32_t cam = CurveObject(doc_, c);
    const int32_t shot = cam >= 0 ? ObjectRow(doc_, cam).Shot() : -1;
    if (shot < 0 || shot >= TableRows(doc_, A_SHOT)) continue;  // a curve without a camera is left out
    FlexCurveView v;
    const int32_t start = ShotRow(doc_, shot).Start(), end = ShotRow(doc_, shot).Int(SHOT_END, -1);
    v.F = std::max(0, end - start + 1);
    v.alpha = ShotRow(doc_, shot).Aspect(1.0);
    v.W = ShotImageWidth(DocShotCacheTable(doc_), shot);
    v.usable.assign(v.F, 0), v.phi.assign(v.F, 0), v.cam.resize(v.F), v.M.resize(v.F), v.poly.resize(v.F);
    const bool solved = ObjectRow(doc_, cam).FovCount() > 0;
    SolverLensEng lens;
    for (int32_t i = 0; i < v.F; ++i) {
      const int32_t f = start + i;
      double fov = 0;
      const bool fovOk = (solved ? GetObjFovHistKey(doc_, cam, f, fov) : GetObjFovSeedKey(doc_, cam, f, fov)) != 0;
      KeyedTransform cp, op;
      GetObjTransform(doc_, cam, f, cp, 2);
      // An angle strictly between 0 and pi keeps the focal factor below positive and finite.
      bool ok = fovOk && cp.valid && fov > 0 && fov < M_PI;
      if (parent >= 0) {
        GetObjTransform(doc_, parent, f, op, 2);
        ok = ok && op.valid;
      }
      const bool skipped = ShotRow(doc_, shot).Skipped(f);
      // Such a frame keeps usable = 0 and its empty polyline, and Terms passes over it.
      if (!ok || skipped || !IsCurveEnabled(doc_, c, f)) continue;
      // With a field of view of 90 degrees phi is 1, so a point 45 degrees off the axis lands on x
      // = 1, the image edge.
      v.phi[i] = 1.0 / std::tan(fov / 2);
      Transform camPose = cp.xf;
      // Only the position is scaled, not the rotation. Scaling the camera and the points by the
      // same factor leaves the projection unchanged.
      camPose.SetRow(3, camPose.Origin() * (1.0 / g_));
      // The camera looks down its negative z axis, so the third coordinate is the depth and is
      // positive in front. The minus in the second row turns upward y into image y that grows
      // downward.
      Transform K;
      K.SetRow(0, Vector(v.phi[i], 0, 0));
      K.SetRow(1, Vector(0, -v.phi[i] * v.alpha, 0));
      K.SetRow(2, Vector(0, 0, -1));
      Transform M = Transform::Inverse(camPose) * K;
      if (parent >= 0) {
        Transform objPose = op.xf;
        objPose.SetRow(3, objPose.Origin() * (1.0 / g_));
        // Camera to world, then world to parent, puts the ray origin into the parent's space. M
        // gets the opposite path: parent to world, then into the camera.
        camPose = camPose * Transform::Inverse(objPose);
        M = objPose * M;
      }
      v.cam[i] = camPose;
      v.M[i] = M;
      SolverLensParms lp;
      GetObjLensModel(doc_, cam, f, lp);
      lens.Setup(lp, v.alpha);
      // Removing the distortion from the curve once here lets Terms compare it with a plain
      // pinhole projection.
      v.poly[i] = NewCurvePolyline(fx.NewCurvePoints(c, f), v.W, v.alpha, lens, v.phi[i]);
      v.usable[i] = v.poly[i].v.size() >= 2;
    }
    // A cache entry of -1 means no vertex is known, and r2 = -1 that no term has been accepted
    // yet.
    v.cache.assign(static_cast<size_t>(n_) * v.F, -1);
    v.cacheQ.assign(static_cast<size_t>(n_) * v.F, Point());
    v.r2.assign(static_cast<size_t>(n_) * v.F, -1.0);
    v.r2Trial = v.r2;
    T += v.F;
    views_.push_back(std::move(v));
  }
  // The initial shape: the seed points sampled evenly in their chord
  // parameter, then re-spaced by arc length.
  std::vector<Vector> seeds = fx.FlexPoints(flex_, FLEX_SEED);
  for (Vector& s : seeds) s = s * (1.0 / g_);
  const FlexSpline sp = MakeFlexSpline(seeds);
  P_.resize(n_);
  for (int32_t i = 0; i < n_; ++i) P_[i] = sp.At(static_cast<double>(i) / (n_ - 1));
  Respace();
  d_.assign(n_, Vector());
  rhs_.assign(n_, Vector());
  band_.assign(static_cast<size_t>(n_) * 5, M3());
  Vector sv, ev;
  doc_.GetValue(DT_VEC, &sv, 24, A_FLEX, flex_, FLEX_START);
  doc_.GetValue(DT_VEC, &ev, 24, A_FLEX, flex_, FLEX_END);
  // Without a stored start or end the target is that end of the starting shape, so the end term
  // holds the shape near where it began.
  S_ = RowRead(doc_, A_FLEX, flex_).Int(FLEX_HASSTART, 0) ? sv * (1.0 / g_) : P_.front();
  E_ = RowRead(doc_, A_FLEX, flex_).Int(FLEX_HASEND, 0) ? ev * (1.0 / g_) : P_.back();
  startMode_ = RowRead(doc_, A_FLEX, flex_).Int(FLEX_STARTMD, 1);
  endMode_ = RowRead(doc_, A_FLEX, flex_).Int(FLEX_ENDMD, 1);
  // The weights grow with the total frame count T, so that longer shots do not drown them: 4
  // curves over 100 frames at stiffness 1 give 0.025 * 400 = 10. Frames that turned out unusable
  // count as well.
  wBend_ = 0.025 * RowRead(doc_, A_FLEX, flex_).Dbl(FLEX_STIFF, 1.0) * T;
  wStretch_ = 0.025 * RowRead(doc_, A_FLEX, flex_).Dbl(FLEX_STRETCH, 1.0) * T;
  wEnd_ = 0.025 * RowRead(doc_, A_FLEX, flex_).Dbl(FLEX_ENDINESS, 1.0) * T;
  return true;
}

// Redistributes the points at equal arc length along a cubic spline through them. The two end
// points stay where they are.
void FlexFit::Respace() {
  std::vector<double> t(n_), c(n_), c2(n_);
  for (int32_t i = 0; i < n_; ++i) t[i] = static_cast<double>(i) / (n_ - 1);
  std::vector<Vector> y2(n_);
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t i = 0; i < n_; ++i) c[i] = k == 0 ? P_[i].x : k == 1 ? P_[i].y : P_[i].z;
    CuSplineSetup(t.data(), c.data(), n_, c2.data());
    for (int32_t i = 0; i < n_; ++i) (k == 0 ? y2[i].x : k == 1 ? y2[i].y : y2[i].z) = c2[i];
  }
  auto at = [&](double u) { return CuSplineEval3(t.data(), P_.data(), y2.data(), n_, u); };
  // Twelve samples to each interval approximate the arc length; 32 points give 12 * 31 + 1 = 373
  // samples.
  const int32_t K = 12 * (n_ - 1) + 1;
  std::vector<Vector> s(K);
  std::vector<double> L(K, 0.0);
  for (int32_t k = 0; k < K; ++k) s[k] = at(static_cast<double>(k) / (K - 1));
  for (int32_t k = 1; k < K; ++k) L[k] = L[k - 1] + Len(Sub(s[k], s[k - 1]));
  // All points in one place, or a NaN length, leave the shape as it is.
  if (!(L[K - 1] > 0)) return;
  std::vector<Vector> out = P_;
  int32_t j = 0;
  for (int32_t k = 1; k + 1 < n_; ++k) {
    // The wanted length grows with k, so j never has to move back. For 5 points on a length of 8
    // the inner ones are sought at 2, 4 and 6.
    const double want = k * L[K - 1] / (n_ - 1);
    while (j + 1 < K - 1 && L[j + 1] < want) ++j;
    const double span = L[j + 1] - L[j];
    const double frac = span > 0 ? (want - L[j]) / span : 0.0;
    out[k] = at((j + frac) / (K - 1));
  }
  // The spline reads P_ while the new points are computed, so they are gathered in out and stored
  // at the end.
  P_ = out;
}

void FlexFit::Terms(int32_t a, const std::function<void(int32_t, const J9&)>& emit, bool images) {
  const int32_t n = n_;
  // The variables: the point with its neighbours (the tangent's points).
  const JV Pm = a > 0 ? Var(P_[a - 1], 0) : Const(Vector());
  const JV P = Var(P_[a], 1);
  const JV Pp = a + 1 < n ? Var(P_[a + 1], 2) : Const(Vector());
  // The tangent is one-sided at the two ends and spans both neighbours elsewhere, which is why a
  // term depends on three points.
  const JV T = Unit(a == 0 ? Pp - P : a == n - 1 ? P - Pm : Pp - Pm);
  const Vector Pv = P_[a];
  for (FlexCurveView& v : views_) {
    for (int32_t f = 0; f < v.F; ++f) {
      if (!v.usable[f]) continue;
      const JV h = Apply(P, v.M[f]);
      // The point is behind the camera.
      if (h.z.v < 0) continue;
      const J9 x = h.x / h.z, y = h.y / h.z;
      // Written so that NaN fails too; a depth of exactly zero divides to infinity or NaN and is
      // dropped here.
      if (!(std::fabs(x.v) <= 1 && std::fabs(y.v) <= 1)) continue;
      const Vector C = v.cam[f].Origin();
      const double E0 = Len(Sub(Pv, C));
      if (!(E0 > 0)) continue;
      Point foot;
      int32_t seg = -1;
      const size_t ci = static_cast<size_t>(a) * v.F + f;
      if (!v.poly[f].Closest(Point(x.v, y.v / v.alpha), v.cache[ci], v.cacheQ[ci], foot, seg)) continue;
      if (images) {
        const double dx = x.v - foot.x, dy = (y.v - v.alpha * foot.y) / v.alpha;
        imageSum_ += dx * dx + dy * dy;
        ++images_;
      }
      // The foot slides along its segment as the projection moves.
      J9 F(foot.x), G(foot.y);
      // A foot on a vertex has no segment to slide along and stays constant.
      if (seg >= 0) {
        const CurvePolyline& pl = v.poly[f];
        const Point& s0 = pl.v[seg];
        const double ux = (pl.v[seg + 1].x - s0.x) / pl.seg[seg], uy = (pl.v[seg + 1].y - s0.y) / pl.seg[seg];
        const J9 t = (x - s0.x) * ux + (y / v.alpha - s0.y) * uy;
        F = s0.x + t * ux;
        G = s0.y + t * uy;
      }
      // This undoes the projection: the foot becomes a ray through the camera, turned into the
      // space of the points. G is already divided by the aspect, so only phi remains to be
      // removed.
      const JV D = Rotate(Unit(JV{F / v.phi[f], -G / v.phi[f], J9(-1.0)}), v.cam[f]);
      const JV PC = P - Const(C);
      const J9 E = sqrt(Dot(PC, PC));
      const JV R = PC * (1.0 / E);
      // N is perpendicular to both the line of sight and the tangent. When the tangent points at
      // the camera N is zero, and so is the residual.
      const JV N = Unit(Cross(R, T));
      const J9 rd = Dot(R, D);
      if (rd.v == 0) continue;
      // Q is where the foot's ray meets the plane through P that faces the camera, so the error is
      // a length in space at the point's own depth.
      const JV Q = Const(C) + D * (E / rd);
      // Only the offset across the curve counts. With the camera at the origin, P = (0, 0, -10), T
      // = (1, 0, 0) and a ray along (0.3, 0.2, -1), Q is (3, 2, -10) and r is -2; the 3 along the
      // tangent costs nothing.
      const J9 r = Dot(Q - P, N);
      if (images) v.r2Trial[ci] = r.v * r.v;
      emit(a, r);
    }
  }
  if (a > 0 && a < n - 1) {
    // Bending is the offset from the midpoint of the neighbours, taken only across the tangent so
    // that uneven spacing is not punished as a bend. Points (0, 0, 0), (1, 1, 0), (2, 0, 0) give
    // the residuals -wBend_ and 0.
    const JV delta = P - (Pm + Pp) * 0.5;
    const Vector Tv = Value(T);
    // Crossing with the axis that the tangent leans on less keeps the product away from zero.
    const JV B1 = Unit(std::fabs(Tv.x) > std::fabs(Tv.z) ? Cross(T, Const(Vector(0, 0, 1))) : Cross(T, Const(Vector(1, 0, 0))));
    const JV B2 = Cross(T, B1);
    for (const JV& b : {B1, B2}) emit(a, Dot(b, delta) * wBend_);
  }
  auto endTerm = [&](const Vector& target, int32_t mode) {
    const JV dlt = Const(target) - P;
    // A nonzero mode pulls the end along the tangent only and leaves it free sideways. Mode 0
    // pulls all three coordinates to the target.
    if (mode != 0) {
      emit(a, Dot(dlt, T) * wEnd_);
    } else {
      emit(a, dlt.x * wEnd_), emit(a, dlt.y * wEnd_), emit(a, dlt.z * wEnd_);
    }
  };
  if (a == 0) endTerm(S_, startMode_);
  if (a == n - 1) endTerm(E_, endMode_);
}

// Adds the terms of point a to the shared system and sums. Step must clear these before the first
// point and call this for every point before Solve.
void FlexFit::Accumulate(int32_t a) {
  const int32_t n = n_;
  Terms(
      a,
      [&](int32_t c, const J9& r) {
        // Normal equations of the term over the points c - 1 .. c + 1.
        for (int32_t i = 0; i < 3; ++i) {
          const int32_t pi = c - 1 + i;
          if (pi < 0 || pi >= n) continue;
          const Vector Ji(r.d[3 * i], r.d[3 * i + 1], r.d[3 * i + 2]);
          // The right-hand side is minus the Jacobian times the residual, so the solution points
          // downhill.
          rhs_[pi] = Sub(rhs_[pi], Ji * r.v);
          for (int32_t j = 0; j < 3; ++j) {
            const int32_t pj = c - 1 + j;
            if (pj < 0 || pj >= n) continue;
            // Both indices lie within one of c, so they differ by at most 2 and fit the band.
            B(pi, pj).AddOuter(Ji, Vector(r.d[3 * j], r.d[3 * j + 1], r.d[3 * j + 2]), 1.0);
          }
        }
        sum_ += r.v * r.v;
        ++terms_;
      },
      true);
  // The stretch term damps each segment's change along its own direction:
  // no residual, no error.
  if (a > 0) {
    // The four blocks below add the square of u times the difference of the two points' steps.
    // Moving both points alike costs nothing; a zero-length segment gives u = 0 and adds nothing.
    const Vector u = Unit(Sub(P_[a], P_[a - 1])) * wStretch_;
    B(a, a).AddOuter(u, u, 1.0);
    B(a - 1, a - 1).AddOuter(u, u, 1.0);
    B(a, a - 1).AddOuter(u, u, -1.0);
    B(a - 1, a).AddOuter(u, u, -1.0);
  }
}

void FlexFit::Solve() {
  const int32_t n = n_;
  // A direction no term constrains (an end point past its curves' ends,
  // seen along its own tangent) would make a block singular and the step
  // unbounded: a slight damping of every diagonal block keeps the system
  // solvable and leaves such directions still. It changes the steps only,
  // not the shape the fit converges to.
  for (int32_t i = 0; i < n; ++i) {
    M3& d = B(i, i);
    const double tr = (d.a[0][0] + d.a[1][1] + d.a[2][2]) / 3;
    // The damping follows the size of the block: diagonal entries 4, 5 and 6 have a mean of 5 and
    // get 0.005 each. An empty block gets 0.001.
    const double lambda = 1e-3 * (tr > 0 && std::isfinite(tr) ? tr : 1.0);
    for (int k = 0; k < 3; ++k) d.a[k][k] += lambda;
  }
  // Rows r: x_r + U1_r x_(r+1) + U2_r x_(r+2) = b_r after the elimination.
  for (int32_t r = 0; r + 1 < n; ++r) {
    // Elimination runs without exchanging rows, so each diagonal block must be invertible when its
    // turn comes.
    const M3 inv = B(r, r).Inverse();
    const M3 U1 = inv.Mul(B(r, r + 1));
    const M3 U2 = r + 2 < n ? inv.Mul(B(r, r + 2)) : M3();
    rhs_[r] = inv.Mul(rhs_[r]);
    B(r, r + 1) = U1;
    if (r + 2 < n) B(r, r + 2) = U2;
    // Only the next two rows have a block in column r, which keeps the cost linear in n. The
    // blocks are overwritten, so band_ no longer holds the system afterwards.
    for (int32_t k = 1; k <= 2 && r + k < n; ++k) {
      const M3 L = B(r + k, r);
      M3 t1 = L.Mul(U1);
      B(r + k, r + 1).Sub(t1);
      if (r + 2 < n) {
        M3 t2 = L.Mul(U2);
        B(r + k, r + 2).Sub(t2);
      }
      rhs_[r + k] = Sub(rhs_[r + k], L.Mul(rhs_[r]));
    }
  }
  rhs_[n - 1] = B(n - 1, n - 1).Inverse().Mul(rhs_[n - 1]);
  // Back substitution from the last point: when i is reached, the shares of i + 1 and i + 2 have
  // already been taken out of rhs_[i], so it is final.
  for (int32_t i = n - 1; i >= 1; --i) {
    rhs_[i - 1] = Sub(rhs_[i - 1], B(i - 1, i).Mul(rhs_[i]));
    if (i >= 2) rhs_[i - 2] = Sub(rhs_[i - 2], B(i - 2, i).Mul(rhs_[i]));
  }
  d_ = rhs_;
}

// Tries the shape at x times d_ from the current one. On failure d_ is untouched, so the caller
// can try the same direction again with a smaller x.
bool FlexFit::Step(double x) {
  const std::vector<Vector> before = P_;
  std::vector<std::vector<int32_t>> caches;
  std::vector<std::vector<Point>> cacheQs;
  for (const FlexCurveView& v : views_) caches.push_back(v.cache), cacheQs.push_back(v.cacheQ);
  for (int32_t i = 0; i < n_; ++i) P_[i] = Add(P_[i], d_[i] * x);
  // This check comes before any search, so on this path the caches need no restoring.
  for (const Vector& p : P_)
    if (!Finite(p)) {
      P_ = before;  // the last finite shape stays
      return false;
    }
  sum_ = imageSum_ = 0;
  terms_ = images_ = 0;
  std::fill(band_.begin(), band_.end(), M3());
  std::fill(rhs_.begin(), rhs_.end(), Vector());
  for (FlexCurveView& v : views_) std::fill(v.r2Trial.begin(), v.r2Trial.end(), -1.0);
  for (int32_t a = 0; a < n_; ++a) Accumulate(a);
  // A NaN sum fails both comparisons below and therefore counts as worse.
  const double rms = terms_ ? std::sqrt(sum_ / terms_) : 0.0;
  // A step is judged on the data terms present both before and after it:
  // a term that appears or drops out as a point crosses a curve's end or
  // the image edge would otherwise reject steps that improve every term.
  double dataSum = 0, before2 = otherSum_, after2 = 0;
  for (const FlexCurveView& v : views_)
    for (size_t k = 0; k < v.r2.size(); ++k) {
      if (v.r2Trial[k] >= 0) dataSum += v.r2Trial[k];
      if (v.r2Trial[k] >= 0 && v.r2[k] >= 0) before2 += v.r2[k], after2 += v.r2Trial[k];
    }
  // Suppose the other terms stay at 1, one data term falls from 4 to 3 and a new one of 5 appears.
  // The plain sum rises from 5 to 9, but the comparison is 5 against 4 and the step is accepted.
  after2 += sum_ - dataSum;
  const bool worse = accepted_ ? !(after2 <= before2) : !(rms <= best_);
  if (worse) {
    // A rejected step is taken back with its closest-point searches, so a
    // failed attempt leaves the last accepted shape.
    P_ = before;
    for (size_t k = 0; k < views_.size(); ++k) views_[k].cache = caches[k], views_[k].cacheQ = cacheQs[k];
    return false;
  }
  // The accepted residuals become the reference; the old ones are cleared as the next trial's
  // storage.
  for (FlexCurveView& v : views_) std::swap(v.r2, v.r2Trial);
  otherSum_ = sum_ - dataSum;
  best_ = rms;
  rms_ = rms;
  imageRms_ = images_ ? std::sqrt(imageSum_ / images_) : 0.0;
  accepted_ = true;
  // band_ and rhs_ were built at the shape just accepted, so the new direction belongs to it.
  Solve();
  for (const Vector& v : d_)
    if (!Finite(v)) {
      // A zero direction keeps the shape in place rather than spreading NaN.
      std::fill(d_.begin(), d_.end(), Vector());
      break;
    }
  return true;
}

// Halves the step until one is accepted. From 0.1 the last size tried is about 1.5e-6; the next
// halving falls below the limit and ends the fit.
bool FlexFit::TryStep() {
  if (!Step(sigma_)) {
    do {
      sigma_ /= 2;
      if (sigma_ < 1e-6) return false;
      successes_ = 0;
    } while (!Step(sigma_));
  }
  // Six acceptances without a halving lengthen the step by 1.4, up to the full step. From 0.1 that
  // takes seven raises, or 42 accepted steps.
  if (++successes_ == 6) {
    sigma_ = std::min(1.0, 1.4 * sigma_);
    successes_ = 0;
  }
  return true;
}

void FlexFit::Run() {
  best_ = 1e10;
  sigma_ = 0;
  // With sigma_ = 0 this only evaluates the starting shape and solves for the first direction. If
  // that is refused, the halved size is still 0 and TryStep gives up at once.
  TryStep();
  if (accepted_) {
    sigma_ = 0.1;
    successes_ = 0;
    for (int32_t k = 0; k < 100 && TryStep(); ++k) {
    }
  }
  int32_t W = 0;
  for (const FlexCurveView& v : views_) W = std::max(W, v.W);
  // The error is scaled by the widest image among the views, and is 0 when not even the starting
  // shape was accepted.
  doc_.SetDouble(accepted_ ? W * imageRms_ : 0.0, A_FLEX, flex_, FLEX_ERR);
  std::vector<Vector> way(P_.size());
  for (size_t i = 0; i < P_.size(); ++i) way[i] = P_[i] * g_;
  FlexAxs(doc_).SetFlexWayPoints(flex_, way);
}

}  // namespace

struct FlexFitProbe::Impl {
  FlexFit fit;
  bool ok = false;
  std::vector<Vector> start;
  double g = 1;
  Impl(SceneDoc& doc, int32_t flex) : fit(doc, flex) {
    ok = fit.Setup();
    // Copied at once, because FlexFitProbe::Terms replaces the shape inside fit.
    start = fit.P_;
    g = fit.g_;
  }
};

FlexFitProbe::FlexFitProbe(SceneDoc& doc, int32_t flex) : impl_(new Impl(doc, flex)) {}
FlexFitProbe::~FlexFitProbe() { delete impl_; }
bool FlexFitProbe::Ok() const { return impl_->ok; }
std::vector<Vector> FlexFitProbe::Start() const { return impl_->start; }
double FlexFitProbe::Scale() const { return impl_->g; }

std::vector<FlexTerm> FlexFitProbe::Terms(const std::vector<Vector>& P) {
  std::vector<FlexTerm> out;
  FlexFit& f = impl_->fit;  // NOLINT
  // A shape with another point count would not match the arrays sized in Setup.
  if (!impl_->ok || P.size() != f.P_.size()) return out;
  f.P_ = P;
  // With the caches cleared the residuals depend on P alone and not on earlier calls.
  for (FlexCurveView& v : f.views_) std::fill(v.cache.begin(), v.cache.end(), -1);
  for (int32_t a = 0; a < f.n_; ++a)
    f.Terms(
        a,
        [&](int32_t c, const J9& r) {
          FlexTerm t;
          t.point = c;
          t.r = r.v;
          std::copy(r.d, r.d + 9, t.d);
          out.push_back(t);
        },
        false);
  return out;
}

void FlexFitProbe::Write(std::ostream& o) const {
  const FlexFit& f = impl_->fit;
  // 17 significant digits let a double be read back exactly.
  o.precision(17);
  auto vec = [&](const Vector& v) { o << v.x << " " << v.y << " " << v.z << "\n"; };
  auto xf = [&](const Transform& t) {
    for (const auto& row : t.m) o << row[0] << " " << row[1] << " " << row[2] << " ";
    o << "\n";
  };
  // The stretch weight is not written, since it enters no residual.
  o << f.n_ << " " << f.wBend_ << " " << f.wEnd_ << " " << f.startMode_ << " " << f.endMode_ << "\n";
  vec(f.S_), vec(f.E_);
  for (const Vector& p : impl_->start) vec(p);
  o << f.views_.size() << "\n";
  for (const FlexCurveView& v : f.views_) {
    o << v.F << " " << v.alpha << "\n";
    for (int32_t i = 0; i < v.F; ++i) {
      o << int(v.usable[i]) << "\n";
      // An unusable frame is written as its 0 flag alone, so a reader must not expect further
      // values for it.
      if (!v.usable[i]) continue;
      o << v.phi[i] << "\n";
      xf(v.M[i]), xf(v.cam[i]);
      o << v.poly[i].v.size() << "\n";
      for (const Point& q : v.poly[i].v) o << q.x << " " << q.y << "\n";
    }
  }
}

void FitFlex(SceneDoc& doc, int32_t flex) {
  const int32_t n = doc.GetSafeCount(A_FLEX);
  // A negative flex covers the whole table; otherwise the loop runs once, or not at all when flex
  // is past the end.
  for (int32_t f = flex < 0 ? 0 : flex; f < (flex < 0 ? n : std::min(n, flex + 1)); ++f) {
    FlexFit fit(doc, f);
    if (fit.Setup()) fit.Run();
  }
}
