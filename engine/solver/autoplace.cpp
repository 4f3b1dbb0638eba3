/*
 * Finds the dominant plane among solved trackers and moves the solve so that this plane becomes a
 * coordinate plane. AutoPlaceCoordSys passes one AutoPlaceState through the steps: collect points,
 * set a tolerance, score random three-point planes, gather the best plane's inliers, then choose
 * an axis and origin within it. Each step reads fields left by the ones before, so their order is
 * fixed. The scene changes only after the checks have passed: old constraints go, the solve moves,
 * and the inliers are locked where they land.
 */
#include "solver/autoplace.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "bundle/solvescene.h"
#include "foundation/rrand48.h"
#include "numeric/vec3.h"
#include "scenedb/objattr.h"

namespace {

// The generator carries on from run to run, so an exact repeat needs SeedAutoPlaceRandom first. It
// has no lock; draws happen before the trials are handed to workers.
RRand48 gPlaceRandom(0);

// A uniform fraction inside (0, 1).
double Fraction() { return gPlaceRandom.Next() * (1.0 / 2147483648.0); }

int32_t Nearest(double v) { return static_cast<int32_t>(std::lround(v)); }

// A link with a nonzero distance does not count here: it sets the scale and not the position.
bool CarriesConstraint(const TrackerScene& ph, int32_t t) {
  int32_t lk = -1;
  ph.GetTrkLink(lk, t);
  return (ph.GetTrkAxLock(t) & 7) != 0 || (lk != -1 && ph.GetTrkDist(t) == 0.0);
}

}  // namespace

void SeedAutoPlaceRandom(int32_t seed) { gPlaceRandom.Seed(seed); }

// Distance-linked trackers feed the scale estimate and the other solved ones become points. The
// sums are added to without being cleared, so each run needs a fresh state.
bool CollectPlacePoints(AutoPlaceState& s) {
  const SceneGroups& ph = *s.scene;
  std::vector<PlacePoint> sel, other;
  const int32_t ntrk = ph.trackers.TrkCount();
  for (int32_t t : ph.objects.ObjTrackers(s.camera)) {
    int32_t lk = -1;
    ph.trackers.GetTrkLink(lk, t);
    const bool locked = (ph.trackers.GetTrkAxLock(t) & 7) != 0;
    const double D = ph.trackers.GetTrkDist(t);
    if (!locked && lk >= 0 && lk < ntrk && D != 0.0) {
      if (ph.trackers.GetTrkIsSolved(t) == 1 && ph.trackers.GetTrkIsSolved(lk) == 1 && !ph.trackers.GetTrkGotFar(t) && !ph.trackers.GetTrkGotFar(lk)) {
        Vector a, b;
        ph.trackers.GetTrkSolved(a, t);
        ph.trackers.GetTrkSolved(b, lk);
        const double len = (a - b).Length();
        if (len > 0.0) s.logRatioSum += std::log(D / len), ++s.distanceCount;
      }
      // Left out of the points even when one end is unsolved and the pair gave no ratio.
      continue;
    }
    if (ph.trackers.GetTrkIsSolved(t) != 1 || ph.trackers.GetTrkGotFar(t)) continue;
    PlacePoint p;
    ph.trackers.GetTrkSolved(p.position, t);
    p.tracker = t;
    bool selected = ph.trackers.IsTrackerSel(t);
    // The stereo partner's tracker linked to this one either way.
    if (!selected && s.requested != s.camera)
      for (int32_t u : ph.objects.ObjTrackers(s.requested)) {
        int32_t l2 = -1;
        ph.trackers.GetTrkLink(l2, u);
        if ((l2 == t || u == lk) && ph.trackers.IsTrackerSel(u)) selected = true;
      }
    (selected ? sel : other).push_back(p);
  }
  s.points = sel;
  // Selected points come first, so the first usedCount entries are exactly the points the plane
  // search may use.
  s.points.insert(s.points.end(), other.begin(), other.end());
  s.pointCount = static_cast<int32_t>(s.points.size());
  s.selectedCount = static_cast<int32_t>(sel.size());
  s.usedCount = s.onlySelected ? s.selectedCount : s.pointCount;
  // The minimum of 6 counts all points, not just selected ones. Too few selected points show up
  // later as an empty trial list.
  return s.pointCount >= 6;
}

void EstimatePlaceTolerance(AutoPlaceState& s) {
  const SceneGroups& ph = *s.scene;
  Transform P;
  ph.paths.ObjPoseAt(P, s.camera, ph.shots.GetShotStart(ph.objects.ObjShot(s.camera)));
  s.cameraPos = P.Origin();
  std::vector<double> r(s.pointCount);
  std::vector<Vector> u(s.pointCount);
  Vector sum;
  for (int32_t i = 0; i < s.pointCount; ++i) {
    const Vector d = s.points[i].position - s.cameraPos;
    r[i] = d.Length();
    u[i] = Vec3Unit(d);
    sum += u[i];
  }
  const Vector ubar = Vec3Unit(sum);
  std::vector<double> sorted = r;
  std::sort(sorted.begin(), sorted.end());
  const double rMedian = sorted.empty() ? 0.0 : sorted[s.pointCount / 2];
  double spread = 0.0;
  for (int32_t i = 0; i < s.pointCount; ++i)
    if (r[i] != 0.0) spread = std::max(spread, rMedian * (u[i] - ubar).Length());
  s.tolerance = 0.01 * spread;
  // Drawn once per run, so all trials are scored with the same weight.
  s.penaltyWeight = Fraction();
}

void DrawPlaneTrials(AutoPlaceState& s) {
  const int64_t K = s.usedCount;
  s.trials.clear();
  // Needed for the loop below, which would never find three ascending indexes among fewer than
  // three points.
  if (K < 3) return;
  const int64_t full = K * (K - 1) * (K - 2);
  // Few points get as many trials as there are ordered triples: K = 4 gives 24. Beyond that the
  // count grows more slowly: K = 6 gives 60 and K = 10 gives 80. Draws are random, so triples may
  // repeat.
  const int64_t T = full <= 60 ? full : std::max<int64_t>(60, K * (K - 2));
  s.trials.resize(static_cast<size_t>(T));
  for (PlaneTrial& t : s.trials) {
    // Redraws until the indexes ascend, which also makes them distinct.
    do {
      t.first = static_cast<int32_t>(K * Fraction());
      t.second = static_cast<int32_t>(K * Fraction());
      t.third = static_cast<int32_t>(K * Fraction());
    } while (!(t.first < t.second && t.second < t.third));
  }
}

// Fits a plane to the points near the one through the trial's three points, then scores the fit.
// It writes only the trial and the scratch matrices, so trials can run in parallel when each
// worker has its own matrices. The early returns leave the trial's result fields as they were.
void EvalPlaneTrial(const AutoPlaceState& s, PlaneTrial& t, Matrix& design, Matrix& rhs, Matrix& x) {
  const int32_t K = s.usedCount;
  if (K <= 2) return;
  const Vector p0 = s.points[t.first].position, p1 = s.points[t.second].position, p2 = s.points[t.third].position;
  Vector n = Cross(p1 - p0, p2 - p0);
  const double len = n.Length();
  // Collinear or coincident points span no plane.
  if (len == 0.0) return;
  n = n / len;
  const double w = Dot(n, p0);
  // Rows of the inliers and the normalising row, solved in place: every
  // element below that row is overwritten or cut off by the final size.
  design.Resize(K + 1, 4);
  rhs.Resize(K + 1, 1);
  int32_t rows = 0;
  for (int32_t i = 0; i < K; ++i) {
    const Vector& p = s.points[i].position;
    if (std::fabs(Dot(n, p) - w) > s.tolerance) continue;
    design(rows, 0) = p.x, design(rows, 1) = p.y, design(rows, 2) = p.z, design(rows, 3) = -1.0;
    ++rows;
  }
  if (rows < 3) {
    // The huge rms places such a trial behind others that also score 0.
    t.inlierCount = rows, t.normal = n, t.offset = w, t.rms = 1e10, t.score = 0.0;
    return;
  }
  const int big = std::fabs(n.x) >= std::fabs(n.y) && std::fabs(n.x) >= std::fabs(n.z) ? 0
                  : std::fabs(n.y) >= std::fabs(n.z)                                     ? 1
                                                                                         : 2;
  // The plane equations alone are solved by all zeros. This extra row asks for 1 in the normal's
  // largest component: for a level plane at z = 5 the solution is (0, 0, 1) with offset 5.
  for (int j = 0; j < 4; ++j) design(rows, j) = j == big ? 1.0 : 0.0;
  for (int32_t i = 0; i < rows; ++i) rhs(i, 0) = 0.0;
  rhs(rows, 0) = 1.0;
  design.Resize(rows + 1, 4);
  rhs.Resize(rows + 1, 1);
  x.Resize(4, 1);
  if (design.SolveLeastSquares(x, rhs, -1e-6) < 0) return;
  const Vector abc(x[0], x[1], x[2]);
  // Normal and offset are scaled together so that Dot(normal, p) - offset is a true distance,
  // comparable with the tolerance.
  const double F = 1.0 / abc.Length();
  if (!std::isfinite(F)) return;
  const Vector normal = abc * F;
  const double offset = x[3] * F;
  double ss = 0.0;
  int32_t r = 0, H = 0;
  for (int32_t i = 0; i < K; ++i) {
    const double d = Dot(normal, s.points[i].position) - offset;
    if (std::fabs(d) <= s.tolerance)
      ss += d * d, ++r;
    else if (d < 0)
      ++H;
  }
  // Ground or a wall should have the scene on one side, so points on the emptier side cost score.
  // With K = 20, 10 inliers, 2 points below and weight 0.5, the penalty is min(2, 5) and the score
  // 8; with 9 below it is 5.
  const int32_t N = H <= K / 2 ? H : K - H;
  t.inlierCount = r, t.normal = normal, t.offset = offset;
  // A plane has three free parameters, so three inliers fit exactly and leave no error to measure.
  t.rms = r > 3 ? std::sqrt(ss / (r - 3)) : 0.0;
  t.score = r - std::min(static_cast<double>(N), r * s.penaltyWeight);
}

// At least one scratch set exists, which the serial run without a pool uses.
PlaneTrialTask::PlaneTrialTask(AutoPlaceState& s, int32_t workers) : state(s), work(std::max(workers, 1)) {}

void PlaneTrialTask::Run(int first, int count, int worker) {
  PlaneTrialWork& w = work[std::min(static_cast<size_t>(std::max(worker, 0)), work.size() - 1)];
  for (int i = first; i < first + count; ++i) EvalPlaneTrial(state, state.trials[i], w.design, w.rhs, w.x);
}

// Aims at about 128 chunks per worker, rounded up: 8000 trials on 8 workers give chunks of 8.
int PlaneTrialQuantum(int trials, int workers) {
  const int per = 128 * std::max(workers, 1);
  return std::max(1, (trials + per - 1) / per);
}

void RunPlaneTrials(AutoPlaceState& s, ParallelTaskPool* pool) {
  const int T = static_cast<int>(s.trials.size());
  const int workers = pool ? pool->Workers() : 0;
  PlaneTrialTask task(s, workers);
  // Small chunks (about 0.1 ms): the trials' costs vary with their inlier
  // counts, and the last chunks to finish set the time.
  if (workers >= 1 && T > 0)
    pool->Run(task, 0, T, PlaneTrialQuantum(T, workers));
  else
    task.Run(0, T, 0);
}

bool ComparePlaneTrials(const PlaneTrial& a, const PlaneTrial& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.rms < b.rms;
}

// Inliers are judged with the refitted plane. The origin becomes their centroid, and the normal is
// turned towards the camera, with the offset negated too so the plane stays the same.
void CollectPlaneInliers(AutoPlaceState& s) {
  s.inliers.clear();
  Vector sum;
  for (int32_t i = 0; i < s.usedCount; ++i)
    if (std::fabs(Dot(s.normal, s.points[i].position) - s.offset) <= s.tolerance)
      s.inliers.push_back(i), sum += s.points[i].position;
  s.inlierCount = static_cast<int32_t>(s.inliers.size());
  if (s.inlierCount == 0) return;
  s.origin = sum / static_cast<double>(s.inlierCount);
  if (Dot(s.cameraPos - s.origin, s.normal) < 0) s.normal = -s.normal, s.offset = -s.offset;
}

// Scores how well points line up along the axis turned by theta. Pairs close both in height and in
// sideways position add a weight that fades to 0 at the window edges. recH must be ascending,
// because both scans stop at the first point outside the height window. Each pair counts twice,
// which does not affect comparing angles.
double AxisAlignmentScore(const AutoPlaceState& s, double theta) {
  const double c = std::cos(theta), sn = std::sin(theta), hw = s.heightWindow, lw = s.lateralWindow;
  const size_t N = s.recH.size();
  if (!(hw > 0.0) || !(lw > 0.0)) return 0.0;
  std::vector<double> v(N);
  // The coordinate across the turned axis: at 45 degrees the point (1, 1) lies on the axis and
  // gives 0.
  for (size_t k = 0; k < N; ++k) v[k] = c * s.recY[k] - sn * s.recX[k];
  double score = 0.0;
  for (size_t k = 0; k < N; ++k) {
    const double hk = s.recH[k];
    auto add = [&](size_t j) {
      const double dv = v[j] - v[k];
      if (std::fabs(dv) < lw) score += std::cos(M_PI / 2 * (s.recH[j] - hk) / hw) * std::cos(M_PI / 2 * dv / lw);
    };
    for (size_t j = k + 1; j < N && s.recH[j] < hk + hw; ++j) add(j);
    for (size_t j = k; j-- > 0 && s.recH[j] > hk - hw;) add(j);
  }
  return score;
}

void AlignPlaneAxis(AutoPlaceState& s) {
  const Vector n = s.normal;
  // The seed is a world axis away from the normal; a parallel one would vanish when projected into
  // the plane.
  const Vector seed = std::fabs(n.x) > std::fabs(n.y) && std::fabs(n.x) > std::fabs(n.z) ? Vector(0, 1, 0)
                                                                                          : Vector(1, 0, 0);
  s.axis = Vec3Unit(seed - n * Dot(n, seed));
  const Vector perp = Vec3Unit(Cross(n, s.axis));
  const int32_t N = s.pointCount;
  struct Rec {
    double h, x, y;
  };
  std::vector<Rec> rec(N);
  std::vector<double> radial(N);
  for (int32_t i = 0; i < N; ++i) {
    const Vector q = s.points[i].position - s.origin;
    rec[i] = Rec{Dot(q, n), Dot(q, s.axis), Dot(q, perp)};
    radial[i] = std::hypot(rec[i].x, rec[i].y);
  }
  // AxisAlignmentScore relies on this height order.
  std::stable_sort(rec.begin(), rec.end(), [](const Rec& a, const Rec& b) { return a.h < b.h; });
  std::sort(radial.begin(), radial.end());
  if (N == 0) return;
  auto at = [&](int32_t i) { return std::clamp(i, 0, N - 1); };
  // One sixteenth of the height range between about the 10th and 90th percentiles, so stray points
  // do not widen the window. With N = 20 these are records 2 and 18.
  s.heightWindow = (rec[at(static_cast<int32_t>(0.9 * N))].h - rec[at(Nearest(0.1 * N))].h) / 16.0;
  s.lateralWindow = 0.05 * radial[at(Nearest(0.8 * N))];
  s.recH.resize(N), s.recX.resize(N), s.recY.resize(N);
  for (int32_t i = 0; i < N; ++i) s.recH[i] = rec[i].h, s.recX[i] = rec[i].x, s.recY[i] = rec[i].y;
  const double deg = M_PI / 180.0;
  double best = 0.0, bestScore = 0.0;
  // An axis and its opposite are the same line, so half a turn covers every case. The second pass
  // searches one degree either side in steps of 1/128 degree. If nothing scores, the angle stays
  // 0.
  for (int a = 0; a < 180; ++a) {
    const double sc = AxisAlignmentScore(s, a * deg);
    if (sc > bestScore) bestScore = sc, best = a * deg;
  }
  const double coarse = best;
  best = 0.0, bestScore = 0.0;
  for (int k = -128; k <= 128; ++k) {
    const double th = coarse + k * deg / 128.0;
    const double sc = AxisAlignmentScore(s, th);
    if (sc > bestScore) bestScore = sc, best = th;
  }
  double c = std::cos(best), sn = std::sin(best);
  // Picks, of the two directions along the line, the one leaning towards the seed axis.
  if (c < 0) c = -c, sn = -sn;
  s.axis = s.axis * c + perp * sn;
}

double ProjectionDensity(const std::vector<double>& sorted, double value, double W) {
  double d = 0.0;
  // The list must be sorted. Values strictly within W count, with weight 1 at the centre falling
  // to 0 at the edges.
  for (auto it = std::upper_bound(sorted.begin(), sorted.end(), value - W); it != sorted.end() && *it < value + W; ++it)
    d += std::cos(M_PI / 2 * (*it - value) / W);
  return d;
}

// Moves the origin along e to where the points lie densest, such as a wall seen edge-on. A mean
// would be pulled towards scattered points. A zero window leaves the origin alone.
void CenterAlongAxis(AutoPlaceState& s, const Vector& e) {
  const double W = s.lateralWindow;
  if (!(W > 0.0)) return;
  std::vector<double> proj(s.pointCount);
  for (int32_t i = 0; i < s.pointCount; ++i) proj[i] = Dot(s.points[i].position - s.origin, e);
  std::sort(proj.begin(), proj.end());
  double best = 0.0, bestD = 0.0;
  for (double v : proj) {
    const double d = ProjectionDensity(proj, v, W);
    if (d > bestD) bestD = d, best = v;
  }
  auto refine = [&](double centre, double half, double step) {
    double b = 0.0, bd = 0.0;
    const int n = static_cast<int>(std::lround(2 * half / step));
    for (int k = 0; k <= n; ++k) {
      const double v = centre - half + k * step;
      const double d = ProjectionDensity(proj, v, W);
      if (d > bd) bd = d, b = v;
    }
    return b;
  };
  // The first pass takes 40 steps across plus or minus W, the second 60 steps across plus or minus
  // 0.075 W around that best.
  best = refine(best, W, 0.05 * W);
  best = refine(best, 1.5 * 0.05 * W, 0.0025 * W);
  s.origin += e * best;
}

bool ApplyPlacement(AutoPlaceState& s) {
  if (s.inlierCount == 0) return true;
  Vector n = s.normal;
  std::vector<double> rad;
  for (int32_t i : s.inliers) {
    const Vector q = s.points[i].position - s.origin;
    rad.push_back((q - n * Dot(q, n)).Length());
  }
  std::sort(rad.begin(), rad.end());
  // The radius that about 85 percent of the inliers stay within: index 17 of 20.
  const double r85 = rad[std::min<size_t>(rad.size() - 1, static_cast<size_t>(0.85 * s.inlierCount))];
  double scale;
  if (s.distanceCount > 0) {
    // The mean of logarithms gives the geometric mean of the ratios: 4 and 9 give 6.
    scale = std::exp(s.logRatioSum / s.distanceCount);
  } else {
    if (!(r85 > 0.0)) {
      s.failure = "No possible ground/wall planes";
      return false;
    }
    // With no known distances the size is free, so that radius is made 40 units: a radius of 8
    // gives a scale of 5.
    scale = 40.0 / r85;
  }
  Vector X, Y, Z, axis = s.axis;
  // The normal's largest component decides which world axis it becomes, so the scene turns as
  // little as needed. Sign changes come in pairs, which keeps the frame right-handed.
  if (std::fabs(n.z) >= std::fabs(n.x) && std::fabs(n.z) >= std::fabs(n.y)) {
    if (n.z < 0) n = -n, axis = -axis;
    X = axis, Z = n, Y = Vec3Unit(Cross(n, axis));
  } else if (std::fabs(n.y) >= std::fabs(n.x) && std::fabs(n.y) >= std::fabs(n.z)) {
    X = axis, Y = -n, Z = Vec3Unit(Cross(X, Y));
    if (std::fabs(axis.z) > std::fabs(axis.x)) {
      const Vector oldX = X;
      X = -Z, Z = oldX;
    }
    if (Z.z < 0) X = -X, Z = -Z;
  } else {
    X = n, Y = axis, Z = Vec3Unit(Cross(n, axis));
    if (Z.z < 0) X = -X, Z = -Z;
  }
  Transform frame;
  // The rows hold the new axes and the scaled origin. The inverse therefore takes that origin to
  // zero and the plane's directions onto the world axes.
  frame.SetRow(0, X), frame.SetRow(1, Y), frame.SetRow(2, Z), frame.SetRow(3, s.origin * scale);
  int32_t cam = s.camera;
  MoveObjectSolve(*s.scene, cam, -1, scale, Transform::Inverse(frame), 0);
  return true;
}

void WritePlacementConstraints(AutoPlaceState& s) {
  const SceneGroups& ph = *s.scene;
  ph.trackerStore.ClearTrackerSel();
  for (int32_t i : s.inliers) {
    const int32_t t = s.points[i].tracker;
    Vector p;
    // Read again after the move, so the seed holds the new coordinates; the positions in s.points
    // are from before it.
    ph.trackers.GetTrkSolved(p, t);
    ph.trackerStore.SetTrkSeed(t, p);
    // Sets the three axis locks and keeps the higher bits.
    ph.trackerStore.SetTrkAxLock(t, (ph.trackers.GetTrkAxLock(t) & ~7) | 7);
    if (s.requested == s.camera) ph.trackerStore.SetTrackerSel(t, true);
  }
  if (s.requested != s.camera)
    for (int32_t u : ph.objects.ObjTrackers(s.requested)) {
      int32_t lk = -1;
      ph.trackers.GetTrkLink(lk, u);
      if (lk >= 0 && lk < ph.trackers.TrkCount() && ph.trackers.TrkObj(lk) == s.camera && (ph.trackers.GetTrkAxLock(lk) & 7) == 7)
        ph.trackerStore.SetTrackerSel(u, true);
    }
}

// Returns 1 on success, or 0 with s.failure set. The caller provides s.scene. For a stereo pair,
// object may be changed to the dominant camera, while s.requested keeps the one asked for.
int32_t AutoPlaceCoordSys(AutoPlaceState& s, int32_t& object, int32_t onlySelected) {
  const SceneGroups& ph = *s.scene;
  s.requested = object;
  s.onlySelected = onlySelected ? 1 : 0;
  if (ph.stereo.HasStereoPartner(object)) {
    int32_t d = object;
    ph.stereo.StereoDominantObject(d, object);
    if (d >= 0) object = d;
  }
  auto fail = [&](const char* text) {
    s.failure = text;
    return 0;
  };
  if (ph.objects.ObjParent(object) != object) return fail("Only permitted for cameras");
  const int32_t mode = ph.objects.GetObjSolveMode(object);
  if (mode == SOLVE_DISABLED) return fail("Not allowed, camera is disabled");
  if (mode == SOLVE_TRIPOD || mode == SOLVE_REFINE_TRIPOD) return fail("Does not make sense for tripod shots");
  s.camera = object;

  // Everything that can fail runs on the solution as it stands, before the
  // old constraints go; their distance links never count as points.
  if (!CollectPlacePoints(s)) return fail("No solved non-far trackers");
  EstimatePlaceTolerance(s);
  DrawPlaneTrials(s);
  RunPlaneTrials(s, ParallelPool());
  if (s.trials.empty()) return fail("No possible ground/wall planes");
  std::stable_sort(s.trials.begin(), s.trials.end(), ComparePlaneTrials);
  s.normal = s.trials[0].normal, s.offset = s.trials[0].offset;
  CollectPlaneInliers(s);
  if (s.inlierCount > 0) {
    AlignPlaneAxis(s);
    CenterAlongAxis(s, s.axis);
    CenterAlongAxis(s, Vec3Unit(Cross(s.normal, s.axis)));
    // The scale is checked before anything changes.
    std::vector<double> rad;
    for (int32_t i : s.inliers) {
      const Vector q = s.points[i].position - s.origin;
      rad.push_back((q - s.normal * Dot(q, s.normal)).Length());
    }
    std::sort(rad.begin(), rad.end());
    // The same test as in ApplyPlacement, where failing would come after the old constraints are
    // gone.
    if (s.distanceCount == 0 && !(rad[std::min<size_t>(rad.size() - 1, static_cast<size_t>(0.85 * s.inlierCount))] > 0.0))
      return fail("No possible ground/wall planes");
  }

  const std::vector<int32_t> trk = ph.objects.ObjTrackers(s.camera);
  for (int32_t t : trk)
    if (CarriesConstraint(ph.trackers, t)) {
      s.status = "Existing constraints replaced by automatic ones";
      // One constraint is enough to sweep all trackers once. A locked tracker loses its link of
      // either kind; an unlocked one keeps a distance link, which still fixes the scale.
      for (int32_t u : trk) {
        int32_t lk = -1;
        ph.trackers.GetTrkLink(lk, u);
        if (ph.trackers.GetTrkAxLock(u) & 7) {
          ph.trackerStore.SetTrkAxLock(u, ph.trackers.GetTrkAxLock(u) & ~7);
          if (lk != -1) ph.trackerStore.SetTrkLink(u, -1);
        } else if (lk != -1 && ph.trackers.GetTrkDist(u) == 0.0) {
          ph.trackerStore.SetTrkLink(u, -1);
        }
      }
      break;
    }
  if (!ApplyPlacement(s)) return 0;
  WritePlacementConstraints(s);
  return 1;
}
