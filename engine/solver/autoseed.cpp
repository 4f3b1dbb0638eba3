/*
 * Finds a starting camera pose from two seed frames by trying many relative placements and keeping
 * the best fit. AutoEstimate picks frames A and B, gathers the undistorted points both see and
 * calls SearchConfigs, which refines a grid of headings, elevations and fields of view, across the
 * pool's workers if there are any. Each score triangulates the points and measures their
 * reprojection, leaving the positions in the estimator's shared points array. The configuration to
 * be adopted must therefore be scored last, before AdoptPointEstimates copies that array to the
 * trackers. Frame A alone then receives a pose, which is tilted and locked.
 */
#include "solver/autoseed.h"

#include <algorithm>
#include <cmath>

#include "bundle/crank.h"
#include "bundle/projderiv.h"
#include "numeric/matrix.h"
#include "scenedb/objattr.h"
#include "solver/framepose.h"
#include "solver/frameposeutil.h"
#include "solver/seedframes.h"

namespace {

constexpr double kDeg = M_PI / 180.0;

// Each triple is first, last and step in degrees, both ends included.
struct HintGrid {
  double normal[3], slow[3], vr[3], vrSlow[3];
};
// The row is the motion hint, which bounds where camera B lies as seen from A. Combined with
// Direction and a camera looking down -z, hint 1 centres on heading 180, giving (-1, 0, 0), and
// hint 5 on 270, giving (0, 0, -1), straight ahead. Rows 3 and 4 are used with exchangeAxes 0, so
// 90 and 270 there mean +y and -y.
const HintGrid kHeading[7] = {
    {{0, 340, 20}, {0, 345, 15}, {0, 345, 15}, {0, 350, 10}},
    {{135, 225, 15}, {132, 228, 12}, {132, 228, 12}, {132, 228, 8}},
    {{-45, 45, 15}, {-48, 48, 12}, {-48, 48, 12}, {-48, 48, 8}},
    {{45, 135, 15}, {42, 138, 12}, {42, 138, 12}, {42, 138, 8}},
    {{225, 315, 15}, {222, 318, 12}, {222, 318, 12}, {222, 318, 8}},
    {{225, 315, 15}, {222, 318, 12}, {222, 318, 12}, {222, 318, 8}},
    {{45, 135, 15}, {42, 138, 12}, {42, 138, 12}, {42, 138, 8}},
};
// With hint 0 and 8 fields of view the normal grid has 18 headings x 7 elevations x 8 = 1008
// configurations; the slow one has 24 x 9 x 14 = 3024.
const HintGrid kElevation = {{-45, 45, 15}, {-48, 48, 12}, {-60, 60, 12}, {-60, 60, 10}};

const double* Pick(const HintGrid& g, bool slow, bool vr) {
  return vr ? (slow ? g.vrSlow : g.vr) : (slow ? g.slow : g.normal);
}

// Row-vector rotation of the ZXY angles.
void RotZXY(const double a[3], double R[3][3]) {
  Transform t;
  t.RotFromAnglesZXY(Vector(a[0], a[1], a[2]));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = t.m[i][j];
}

}  // namespace

const double kAutoFovNormal[8] = {10, 15, 20, 30, 40, 50, 60, 80};
const double kAutoNominalFov = 50.0, kAutoNominalFit = 1.25;
const double kAutoFovSlow[14] = {2.5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80};

// A hint outside 0 to 6 falls back to row 0, the full circle, so the table is not read out of
// bounds.
void AutoHeadingGrid(int32_t hint, bool slow, bool vr, double out[3]) {
  const double* g = Pick(kHeading[hint >= 0 && hint < 7 ? hint : 0], slow, vr);
  std::copy(g, g + 3, out);
}
void AutoElevationGrid(bool slow, bool vr, double out[3]) {
  const double* g = Pick(kElevation, slow, vr);
  std::copy(g, g + 3, out);
}

// ---------------------------------------------------------------- estimator

bool AutoEstimator::Stopped() const { return crank && crank->stop && crank->stop->load() != 0; }

// The result has length 1 for any angles, so the baseline between the cameras is the unit of every
// triangulated distance. Two views cannot give the real scale. exchangeAxes decides whether
// elevation lifts along y or along z.
Vector AutoEstimator::Direction(const AutoConfig& c) const {
  const double ch = std::cos(c.heading), sh = std::sin(c.heading), ce = std::cos(c.elevation),
               se = std::sin(c.elevation);
  return exchangeAxes ? Vector(ch * ce, se, sh * ce) : Vector(ch * ce, sh * ce, se);
}

// Besides returning the error, either branch overwrites points with the triangulation of c.
double AutoEstimator::ScoreConfig(const AutoConfig& c) { return isVR ? VRPairError(c) : Residuals(c, nullptr); }

// Camera A sits at the origin unrotated and camera B at T. Each pair of keys becomes two
// directions, their rays are intersected as nearly as possible, and the error is the angular
// misfit of the resulting point seen from both cameras.
double AutoEstimator::VRPairError(const AutoConfig& c) {
  const Vector T = Direction(c);
  double R[3][3];
  RotZXY(c.rot, R);
  // Row vectors: v R turns into camera B, v R^T back.
  auto turn = [&](const Vector& v) {
    return Vector(v.x * R[0][0] + v.y * R[1][0] + v.z * R[2][0], v.x * R[0][1] + v.y * R[1][1] + v.z * R[2][1],
                  v.x * R[0][2] + v.y * R[1][2] + v.z * R[2][2]);
  };
  const size_t n = ptsA.size();
  if (points.size() != n) points.resize(n);
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double da[3], db[3];
    VRKeyDirection(ptsA[i].x, ptsA[i].y, da);
    VRKeyDirection(ptsB[i].x, ptsB[i].y, db);
    const Vector a(da[0], da[1], da[2]), b(db[0], db[1], db[2]);
    const Vector bb(b.x * R[0][0] + b.y * R[0][1] + b.z * R[0][2], b.x * R[1][0] + b.y * R[1][1] + b.z * R[1][2],
                    b.x * R[2][0] + b.y * R[2][1] + b.z * R[2][2]);
    Vector p, view;
    // A far point has no parallax: its position is a mere direction, the mean of both rays, and T
    // must not be subtracted before turning it into camera B.
    if (i < far.size() && far[i]) {
      p = (a + bb).Normalized();
      view = turn(p);
    } else {
      const double G = Dot(bb, bb), H = Dot(a, a), I = -Dot(a, bb);
      double D = G * H - I * I;
      // Parallel rays make the determinant zero; both parameters then become 0 and the point lands
      // at T / 2 instead of dividing by zero.
      D = D != 0.0 ? 1.0 / D : 0.0;
      const double L = -Dot(T, bb), M = Dot(T, a);
      const double sa = (G * M - L * I) * D, sb = (L * H - M * I) * D;
      p = (a * sa + T + bb * sb) * 0.5;
      view = turn(p - T);
    }
    points[i] = p;
    const double pa[3] = {p.x, p.y, p.z}, pv[3] = {view.x, view.y, view.z};
    sum += VRDirectionError(pa, da) + VRDirectionError(pv, db);
  }
  return std::sqrt(sum / static_cast<double>(n));
}

// Perspective counterpart of VRPairError. If out is given it needs room for 4 values a point: u
// and v error in A, then u and v error in B. far must hold an entry for each point.
double AutoEstimator::Residuals(const AutoConfig& c, double* out) {
  const Vector T = Direction(c);
  double R[3][3];
  RotZXY(c.rot, R);
  // Focal is 1 / tan(half field of view), so u is 1 at the frame edge; zoom is the focal ratio of
  // B to A.
  const double fA = c.focal, fB = fA * c.zoom, a = aspect;
  const size_t n = ptsA.size();
  if (points.size() != n) points.resize(n);
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double ua = ptsA[i].x, va = ptsA[i].y, ub = ptsB[i].x, vb = ptsB[i].y;
    // The inverse of the projection below. With focal 2, aspect 1.5 and key (0.4, 0.3) the ray is
    // (0.2, -0.1, -1), which projects back to u = 2 * 0.2 = 0.4 and v = 2 * 1.5 * 0.1 = 0.3.
    const Vector ra(ua / fA, -va / (a * fA), -1.0);
    const Vector r0(ub / fB, -vb / (a * fB), -1.0);
    // r R^-1 = r R^T for row vectors.
    const Vector rb(r0.x * R[0][0] + r0.y * R[0][1] + r0.z * R[0][2], r0.x * R[1][0] + r0.y * R[1][1] + r0.z * R[1][2],
                    r0.x * R[2][0] + r0.y * R[2][1] + r0.z * R[2][2]);
    const Vector ua1 = ra / ra.Length(), ub1 = rb / rb.Length();
    Vector p;
    if (far[i]) {
      p = (ua1 + ub1) * 0.5;
    } else {
      const double G = Dot(rb, rb), H = Dot(ra, ra), I = -Dot(ra, rb);
      double D = G * H - I * I;
      D = D != 0.0 ? 1.0 / D : 0.0;
      const double Lr = -Dot(T, rb), M = Dot(T, ra);
      const double s = (G * M - Lr * I) * D, t = (Lr * H - M * I) * D;
      p = (ra * s + T + rb * t) * 0.5;
      // Rays that meet behind camera A would project back through the centre and could still fit
      // well. Such a point is put far out along the mean direction, up to 200 baselines away, so
      // that a wrong configuration pays with its residual.
      if (p.z >= 0.0) p = (ua1 + ub1) * 100.0;
    }
    points[i] = p;
    // Camera A.
    double xa = 0.0, ya = 0.0;
    if (p.z != 0.0) xa = fA * p.x / -p.z, ya = -fA * a * p.y / -p.z;
    // Camera B: (p - T) R, a far point as a direction.
    const Vector d = far[i] ? p : p - T;
    const Vector q(d.x * R[0][0] + d.y * R[1][0] + d.z * R[2][0], d.x * R[0][1] + d.y * R[1][1] + d.z * R[2][1],
                   d.x * R[0][2] + d.y * R[1][2] + d.z * R[2][2]);
    double xb = 0.0, yb = 0.0;
    if (q.z != 0.0) xb = fB * q.x / -q.z, yb = -fB * a * q.y / -q.z;
    // Dividing the vertical errors by the aspect puts them in the same unit as the horizontal
    // ones.
    const double e0 = ua - xa, e1 = (va - ya) * invAspect, e2 = ub - xb, e3 = (vb - yb) * invAspect;
    sum += e0 * e0 + e1 * e1 + e2 * e2 + e3 * e3;
    if (out) out[4 * i] = e0, out[4 * i + 1] = e1, out[4 * i + 2] = e2, out[4 * i + 3] = e3;
  }
  // The factor 0.5 averages over the 2n image positions, making this the RMS distance per
  // observation.
  return n ? std::sqrt(sum * 0.5 / static_cast<double>(n)) : 0.0;
}

// First-stage cost: heading, elevation and focal stay those of base, and only the rotation, plus
// zoom when free, varies.
double AutoRotMet::Evaluate() {
  AutoConfig c = base;
  c.rot[0] = p[0], c.rot[1] = p[1], c.rot[2] = p[2];
  if (est.zoomFree) c.zoom = p[3];
  return est.ScoreConfig(c);
}

// Parameters run heading, elevation, three rotations, zoom, in the order Evaluate unpacks them.
// Heading and elevation may move 80 degrees from the base, while the rotations are limited to 80
// degrees (1.396 rad) around zero.
double AutoVarMet::LowerBound(int i) {
  if (i == 0) return base.heading - 80.0 * kDeg;
  if (i == 1) return base.elevation - 80.0 * kDeg;
  return i < 5 ? -1.3962634015954636 : 0.5;
}
double AutoVarMet::UpperBound(int i) {
  if (i == 0) return base.heading + 80.0 * kDeg;
  if (i == 1) return base.elevation + 80.0 * kDeg;
  return i < 5 ? 1.3962634015954636 : 2.0;
}
// Focal is not among the parameters, so a configuration keeps the field of view the grid gave it.
double AutoVarMet::Evaluate() {
  AutoConfig c = base;
  c.heading = p[0], c.elevation = p[1];
  c.rot[0] = p[2], c.rot[1] = p[3], c.rot[2] = p[4];
  if (est.zoomFree) c.zoom = p[5];
  return est.ScoreConfig(c);
}

// Two stages: rotation alone for the fixed baseline direction, then direction and rotation
// together. The incoming rotation is discarded, whereas zoom serves as the starting value.
// Afterwards points belongs to the last trial evaluated, not necessarily to c.
void AutoEstimator::RefineConfig(AutoConfig& c) {
  c.rot[0] = c.rot[1] = c.rot[2] = 0.0;
  {
    AutoRotMet m(*this, c);
    m.Init(zoomFree ? 4 : 3);
    m.p[0] = m.p[1] = m.p[2] = 0.0;
    if (zoomFree) m.p[3] = c.zoom;
    m.Minimize();
    c.rot[0] = m.p[0], c.rot[1] = m.p[1], c.rot[2] = m.p[2];
    if (zoomFree) c.zoom = m.p[3];
    c.fom = m.cost;
  }
  // Only promising candidates pay for the larger search; 0.025 is an RMS error of 2.5% of half the
  // frame width in the perspective case.
  if (c.fom <= 0.025) {
    AutoVarMet m(*this, c);
    m.Init(zoomFree ? 6 : 5);
    m.p[0] = c.heading, m.p[1] = c.elevation;
    m.p[2] = c.rot[0], m.p[3] = c.rot[1], m.p[4] = c.rot[2];
    if (zoomFree) m.p[5] = c.zoom;
    m.Minimize();
    c.heading = m.p[0], c.elevation = m.p[1];
    c.rot[0] = m.p[2], c.rot[1] = m.p[3], c.rot[2] = m.p[4];
    if (zoomFree) c.zoom = m.p[5];
    c.fom = m.cost;
    // The minimisers stop on their derivative steps; the bottom of the
    // valley decides between neighbouring candidates.
    if (!isVR) PolishConfig(c);
  }
}

// Gives a worker its own points and scratch to write to. The candidate list is left out because
// workers read it from the shared estimator, and the pool is dropped so that a copy does not start
// parallel work itself. fovList is copied as a pointer, so its array must outlive the copies.
void AutoEstimator::CopyFrom(const AutoEstimator& o) {
  crank = o.crank;
  frameA = o.frameA, frameB = o.frameB;
  std::copy(o.headingRange, o.headingRange + 3, headingRange);
  std::copy(o.elevationRange, o.elevationRange + 3, elevationRange);
  fovList = o.fovList, exchangeAxes = o.exchangeAxes, zoomFree = o.zoomFree, nfov = o.nfov;
  aspect = o.aspect, invAspect = o.invAspect, wldSize = o.wldSize;
  shotW = o.shotW, shotH = o.shotH, isVR = o.isVR;
  ptsA = o.ptsA, ptsB = o.ptsB, points = o.points, far = o.far, trkIndex = o.trkIndex;
  configs.clear();
  pool = nullptr;
}

EvalConfigTask::EvalConfigTask(AutoEstimator& s, AutoConfig& b, int32_t workers) : shared(s), best(b) {
  copies.resize(static_cast<size_t>(std::max(1, workers)));
}

void EvalConfigTask::Run(int first, int count, int worker) {
  // Copies are made on a worker's first chunk and reused afterwards. Each worker touches only its
  // own slot, so no lock is needed until the results are merged.
  auto& slot = copies[static_cast<size_t>(worker)];
  if (!slot) {
    slot = std::make_unique<AutoEstimator>();
    slot->CopyFrom(shared);
  }
  AutoEstimator& e = *slot;
  AutoConfig mine;
  int32_t mineIndex = -1;
  for (int i = first; i < first + count; ++i) {
    AutoConfig c = shared.configs[static_cast<size_t>(i)];
    e.RefineConfig(c);
    if (c.fom < mine.fom) mine = c, mineIndex = i;
    if (shared.Stopped()) break;
  }
  std::lock_guard<std::mutex> g(lock);
  // Equal scores go to the lower index, as in the serial loop, so the winner does not depend on
  // which chunk finishes first.
  if (mineIndex >= 0 && (mine.fom < best.fom || (mine.fom == best.fom && mineIndex < bestIndex))) {
    best = mine;
    bestIndex = mineIndex;
  }
}

// Returns the best error, or -1 when the solve was stopped, in which case best may hold a partial
// result. best.zoom is an input: it seeds the zoom of every candidate and must be set before the
// call.
double AutoEstimator::SearchConfigs(AutoConfig& best) {
  configs.clear();
  const double zoom = best.zoom;
  // The small tolerance keeps the last grid value in despite rounding in the repeated additions.
  for (double h = headingRange[0]; h <= headingRange[1] + 1e-9; h += headingRange[2])
    for (double e = elevationRange[0]; e <= elevationRange[1] + 1e-9; e += elevationRange[2])
      for (int32_t k = 0; k < nfov; ++k) {
        if (configs.size() == configs.capacity())
          configs.reserve(configs.size() + std::max<size_t>(3 * configs.size() / 8, 128));
        AutoConfig c;
        c.heading = h * kDeg, c.elevation = e * kDeg;
        c.focal = 1.0 / std::tan(fovList[k] * kDeg / 2);
        c.zoom = zoom;
        configs.push_back(c);
      }
  best.fom = 1e30;
  const int32_t n = static_cast<int32_t>(configs.size());
  evaluated = n;
  if (pool && pool->Workers() > 0) {
    const int32_t w = pool->Workers();
    EvalConfigTask task(*this, best, w);
    // One configuration a chunk (about 0.5 ms): only those with a good first
    // stage pay for the second, and the last chunks to finish set the time.
    pool->Run(task, 0, n, 1);
  } else {
    for (int32_t i = 0; i < n; ++i) {
      AutoConfig c = configs[static_cast<size_t>(i)];
      RefineConfig(c);
      if (c.fom < best.fom) best = c;
      if (Stopped()) break;
    }
  }
  if (Stopped()) return -1.0;
  // Needed for its side effect: workers filled the points of their own copies, and the serial loop
  // left those of its last candidate. Scoring the winner again puts its triangulation into this
  // estimator.
  best.fom = ScoreConfig(best);
  return best.fom;
}

// Levenberg-Marquardt on the individual residuals, over the same parameters as AutoVarMet but
// without its bounds. c changes only when a step lowers the error, so the result is never worse
// than the input.
void AutoEstimator::PolishConfig(AutoConfig& c) {
  const int32_t np = zoomFree ? 6 : 5;
  const size_t nr = 4 * ptsA.size();
  // Each point gives 4 residuals, so a single point cannot determine 5 or 6 parameters, while two
  // points give 8 and pass.
  if (nr < static_cast<size_t>(np) || Stopped()) return;
  auto get = [&](const AutoConfig& x, double* v) {
    v[0] = x.heading, v[1] = x.elevation, v[2] = x.rot[0], v[3] = x.rot[1], v[4] = x.rot[2];
    if (np == 6) v[5] = x.zoom;
  };
  auto put = [&](const double* v, AutoConfig& x) {
    x.heading = v[0], x.elevation = v[1], x.rot[0] = v[2], x.rot[1] = v[3], x.rot[2] = v[4];
    if (np == 6) x.zoom = v[5];
  };
  // Scratch of this estimator (each worker has its own copy).
  std::vector<double>& r0 = polishR0;
  std::vector<double>& r1 = polishR1;
  std::vector<double>& J = polishJ;
  r0.resize(nr), r1.resize(nr), J.resize(nr * static_cast<size_t>(np));
  double e0 = Residuals(c, r0.data()), lambda = 1e-3;
  for (int32_t it = 0; it < 50; ++it) {
    double v[6], w[6];
    get(c, v);
    for (int32_t k = 0; k < np; ++k) {
      AutoConfig d = c;
      std::copy(v, v + np, w);
      // Forward difference step, relative for values above 1 and absolute below, so that a
      // parameter at zero still gets moved.
      const double h = 1e-7 * std::max(1.0, std::fabs(v[k]));
      w[k] += h;
      put(w, d);
      Residuals(d, r1.data());
      for (size_t i = 0; i < nr; ++i) J[i * np + k] = (r1[i] - r0[i]) / h;
    }
    // (J^T J + lambda diag) s = -J^T r
    double N[36] = {}, g[6] = {};
    for (size_t i = 0; i < nr; ++i)
      for (int32_t a = 0; a < np; ++a) {
        g[a] -= J[i * np + a] * r0[i];
        for (int32_t b = 0; b < np; ++b) N[a * np + b] += J[i * np + a] * J[i * np + b];
      }
    bool improved = false;
    for (int32_t tries = 0; tries < 8 && !improved; ++tries) {
      double A[36], x[6];
      for (int32_t a = 0; a < np; ++a) {
        for (int32_t b = 0; b < np; ++b) A[a * np + b] = N[a * np + b];
        // Damping scales with each parameter's own curvature. One that has no effect on the
        // residuals has a zero diagonal, and the 1.0 keeps the system solvable.
        A[a * np + a] += lambda * (N[a * np + a] > 0.0 ? N[a * np + a] : 1.0);
        x[a] = g[a];
      }
      if (!SolveSmallSystem(A, x, np)) return;
      for (int32_t k = 0; k < np; ++k) w[k] = v[k] + x[k];
      AutoConfig d = c;
      put(w, d);
      const double e1 = Residuals(d, r1.data());
      if (e1 < e0) {
        const bool small = e0 - e1 < 1e-12 * e0;
        c = d, c.fom = e1, e0 = e1;
        // r0 must hold the residuals at the current c, since the next Jacobian and gradient are
        // built from it; the swap does this without copying.
        r0.swap(r1);
        lambda = std::max(lambda * 0.1, 1e-9);
        improved = true;
        if (small) return;
      } else {
        // A rejected step is retried shorter. Starting from 1e-3, eight rejections try damping up
        // to 1e4, after which c is taken as the minimum.
        lambda *= 10.0;
      }
    }
    if (!improved) return;
  }
}

// ---------------------------------------------------------------- adoption

void AdoptPointEstimates(AutoEstimator& e, Crank& c, int32_t oi, int32_t A, const Vector& T) {
  // Every tracker seen in both frames gets its position, in camera A's frame and baseline units,
  // and becomes solvable. Part of the doubtful ones is then withdrawn again; trackers outside
  // trkIndex are untouched.
  CrankObj& o = *c.obj[oi];
  const int32_t N = static_cast<int32_t>(e.trkIndex.size());
  struct Cand {
    double score;
    CrankTrk* t;
  };
  std::vector<Cand> cands;
  for (int32_t i = 0; i < N; ++i) {
    CrankTrk& t = *o.trks[static_cast<size_t>(e.trkIndex[i])];
    t.trkPos = e.points[static_cast<size_t>(i)];
    t.solvable = 1;
    t.bestFrame = A;
    // Far, locked and linked trackers are never withdrawn, whatever their position.
    if (t.isFar || (t.trkLockAsked & 7) || t.link) continue;
    // pt is the cosine between the tracker's direction and the baseline. Both kinds of candidate
    // share one ranking: a cosine of 0 scores 10000 and one near 0.1 about 10, while a distant
    // tracker scores its length.
    const double len = t.trkPos.Length();
    const double pt = len > 0.0 ? std::fabs(Dot(t.trkPos / len, T)) : 0.0;
    if (pt < 0.1)
      cands.push_back({1.0 / (pt + 0.0001), &t});
    else if (len > std::min(4.0 * e.wldSize, 80.0))
      cands.push_back({len, &t});
  }
  // Despite its name, keep is how many trackers may be withdrawn: at most about half, and never so
  // many that fewer than 12 remain. N = 20 gives min(8, 10) = 8, N = 40 gives min(28, 20) = 20,
  // and N up to 12 gives none.
  const int32_t keep = std::min(std::max(N - 12, 0), static_cast<int32_t>(std::lround(N / 2.0)));
  if (static_cast<int32_t>(cands.size()) > keep) {
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score > b.score; });
    cands.resize(static_cast<size_t>(keep));
  }
  for (auto& k : cands) k.t->solvable = 0, k.t->bestFrame = -1;
}

// ---------------------------------------------------------------- seed frame pose

void TiltSeedFrame(Crank& c, int32_t o, int32_t f) {
  RotateSolutionX90(c, o, f);
  c.obj[o]->RefreshAngles(f);
}

// Refines the pose of f, then moves the world so that this camera sits at the origin. Returns 0,
// with no shift made, when the refinement fails.
int32_t LockSeedFrame(Crank& c, int32_t oi, int32_t f) {
  CrankObj& o = *c.obj[oi];
  if (!RefineFramePose(c, oi, f, false)) return 0;
  c.ToPathForm(oi, f);
  // The position is read and reset in path form, so the conversion back must come after SetPos.
  const Vector C = o.Pos(f);
  // Points and camera move by the same vector, which leaves the image unchanged. Far trackers are
  // directions and must not be shifted.
  for (auto& tp : o.trks)
    if (tp->solvable && !tp->isFar) tp->trkPos -= C;
  o.SetPos(f, Vector());
  c.ToSolverForm(oi, f);
  o.RefreshAngles(f);
  return 1;
}

// ---------------------------------------------------------------- the driver

bool AutoEstimate(Crank& c, int32_t oi) {
  CrankObj& o = *c.obj[oi];
  CrankLens& L = *o.cam;
  const char* name = o.text.c_str();
  if (o.ntrks == 0 || o.trks.empty()) {
    c.Printf("%s: No trackers, please fix or set its solving mode to Disabled", name);
    return false;
  }
  c.Printf("%s: Beginning automatic estimation", name);
  int32_t A = 0, B = 0;
  if (!ChooseSeedFrames(c, oi, &A, &B) || A == B) {
    c.Printf("%s: Can't locate satisfactory initial frames", name);
    if (c.constrainAsked) {
      c.Printf("%s: Probably your constraints can not be satisfied", name);
      c.Printf("%s: with the initial solution. Turn off Constraints,", name);
      c.Printf("%s: solve, turn Constraints on, and refine.", name);
    }
    return false;
  }
  const bool known = !L.knownInvTan.empty();
  if (known) {
    // A zero in knownInvTan means unknown at that frame. If only one frame is known it becomes A,
    // because the candidate field of view is that of A and B follows through zoom.
    if (L.knownInvTan[B] != 0.0 && L.knownInvTan[A] == 0.0) std::swap(A, B);
    for (int32_t f : {A, B})
      if (L.knownInvTan[f] != 0.0) L.invTanHalfFov[f] = L.knownInvTan[f] / L.fovScale;
  }
  const int32_t first = c.scene.shots.ShotFirstNumber(L.shot);
  c.Printf("%s: Using frames %d and %d for starters", name, first + o.frames[A], first + o.frames[B]);

  AutoEstimator e;
  e.crank = &c;
  e.frameA = A, e.frameB = B;
  const int32_t hint = c.scene.objects.GetObjAutoMode(o.objIdx);
  const bool slow = c.scene.objects.GetObjEffort(o.objIdx) == 1;
  AutoHeadingGrid(hint, slow, L.isVR != 0, e.headingRange);
  AutoElevationGrid(slow, L.isVR != 0, e.elevationRange);
  // Must agree with the heading rows: hints 3 and 4 measure heading in the x-y plane, the others
  // in the x-z plane.
  e.exchangeAxes = hint == 3 || hint == 4 ? 0 : 1;
  e.zoomFree = L.fovMode == FOV_ZOOM ? 1 : 0;
  if (known && L.knownInvTan[A] != 0.0 && L.knownInvTan[B] != 0.0) e.zoomFree = 0;
  e.aspect = L.shotAspectRaw, e.invAspect = 1.0 / L.shotAspectRaw;
  e.wldSize = o.wldSize, e.shotW = L.shotW, e.shotH = L.shotH, e.isVR = L.isVR;
  e.pool = c.pool;

  // Candidate fields of view and the focal factors of the undistortion.
  double single = 0.0, fA = 1.0, fB = 1.0, ratio = 1.0;
  const bool knownA = known && L.knownInvTan[A] != 0.0;
  if (L.isVR) {
    // Directions need no field of view: one nominal candidate.
    single = 45.0;
    e.zoomFree = 0;
  } else if (L.fovMode == FOV_KNOWN || knownA || L.nLensValid > 0) {
    // Focal is stored as the product invTanHalfFov * fovScale. A product of 1 gives a field of
    // view of 90 degrees, and 2 gives about 53.1.
    fA = L.invTanHalfFov[A] * L.fovScale;
    single = 2.0 * std::atan(1.0 / fA) / kDeg;
    if (known && L.knownInvTan[B] == 0.0) {
      fB = fA, ratio = 1.0;
    } else {
      ratio = L.invTanHalfFov[B] / L.invTanHalfFov[A];
      fB = fA * ratio;
    }
  } else if (L.fovMode == FOV_FIXED_ESTIMATE) {
    fA = fB = L.fov0;
    single = 2.0 * std::atan(1.0 / fA) / kDeg;
  }
  if (single > 0.0) {
    // The estimator only borrows this address, so single has to live as long as the search that
    // reads it.
    e.fovList = &single;
    e.nfov = 1;
  } else {
    e.fovList = slow ? kAutoFovSlow : kAutoFovNormal;
    e.nfov = slow ? 14 : 8;
  }

  // The observations both frames see, undistorted.
  SolverLensParms lp;
  SolverLensEng engA, engB;
  for (int32_t k = 0; k < 2; ++k) {
    // Lens terms flagged in calcLens are still to be solved, so the seed treats them as zero and
    // leaves the rest of the distortion in force.
    L.SolverParmsAt(k == 0 ? A : B, lp);
    if (L.calcLens[0]) lp.quadratic = 0.0;
    if (L.calcLens[1]) lp.cubic = 0.0;
    if (L.calcLens[2]) lp.quartic = 0.0;
    if (L.calcLens[3]) lp.centerU = lp.centerV = 0.0;
    (k == 0 ? engA : engB).Setup(lp, L.shotAspectRaw);
  }
  for (int32_t j = 0; j < static_cast<int32_t>(o.trks.size()); ++j) {
    const CrankTrk& t = *o.trks[static_cast<size_t>(j)];
    // A weight of zero marks a frame without a usable key; both frames need one for triangulation.
    if (A >= t.nkeys || B >= t.nkeys || t.keys[A].w == 0.0f || t.keys[B].w == 0.0f) continue;
    const Point ka(t.keys[A].u, t.keys[A].v), kb(t.keys[B].u, t.keys[B].v);
    const Point pa = L.isVR ? ka : engA.Undistort(ka, fA);
    const Point pb = L.isVR ? kb : engB.Undistort(kb, fB);
    // Undistortion can fail to give a number, and one such value in the sum is enough to reject
    // the pair. The four arrays below are filled together, so index i means the same tracker in
    // all of them.
    if (!std::isfinite(pa.x + pa.y + pb.x + pb.y)) continue;
    e.ptsA.push_back(pa), e.ptsB.push_back(pb);
    e.far.push_back(t.isFar);
    e.trkIndex.push_back(j);
  }
  e.points.resize(e.ptsA.size());

  AutoConfig best;
  best.zoom = ratio;
  double fom = e.SearchConfigs(best);
  // Two views often cannot tell the field of view (optical axes that meet,
  // as when the camera keeps a point in view): every candidate fits about
  // equally and the best is only the noise's pick, often an extreme one.
  // A nominal lens then starts the solve; the growth finds the real one.
  if (fom >= 0.0 && single == 0.0 && !L.isVR) {
    // The whole direction grid is searched again at 50 degrees only. With a best error of 0.004
    // the nominal lens is chosen up to 0.005. A stop during this second search also leaves fom at
    // -1 and ends in the abort below.
    const double nominal = kAutoNominalFov;
    AutoConfig plain;
    plain.zoom = ratio;
    e.fovList = &nominal;
    e.nfov = 1;
    const double plainFom = e.SearchConfigs(plain);
    if (plainFom >= 0.0 && plainFom <= kAutoNominalFit * fom + 1e-9) best = plain, fom = plainFom;
    else if (plainFom >= 0.0) fom = e.ScoreConfig(best);  // the points of the best again
    else fom = plainFom;
  }
  if (fom < 0.0) {
    // A stopped search ends here: nothing is adopted and the solve ends on the stop word.
    c.Printf("%s: Aborted estimation", name);
    return false;
  }
  c.Printf("%s: Completed point estimation, best fom %lg", name, fom);
  const Vector T = e.Direction(best);
  AdoptPointEstimates(e, c, oi, A, T);
  // Where the field of view was open, the found focal goes into fovScale and frame A's factor
  // becomes 1, so their product is best.focal. A known value at A is left alone.
  if (L.fovMode == FOV_FIXED || L.fovMode == FOV_FIXED_ESTIMATE || (L.fovMode == FOV_ZOOM && !knownA)) {
    L.fovScale = best.focal;
    L.invTanHalfFov[A] = 1.0;
  }
  L.SetLensValid(A, true);
  // The triangulated points are expressed in camera A's frame, so A's matching pose is the
  // identity at the origin. Tilting comes after the pose is valid and before the lock refines it
  // and recentres the world.
  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  o.SetRot(A, I);
  o.SetPos(A, Vector());
  c.ToSolverForm(oi, A);
  o.RefreshAngles(A);
  o.SetCamValid(A, true);
  TiltSeedFrame(c, oi, A);
  LockSeedFrame(c, oi, A);
  // Signed count of frames from A to B, both included: A = 10, B = 30 gives 21, and the reverse
  // gives -21. Since A and B differ, it is never 0.
  o.seedSpan = B >= A ? B - A + 1 : B - A - 1;
  return true;
}
