/*
 * Solves the camera pose of one frame from tracked points, with no starting guess. RefineSacred
 * gathers the usable trackers, has Solve find the best pose in normalised coordinates and writes
 * it back only on success. Solve picks three well-spread reference points, then runs
 * EvalSanctuaryTask, which tries a three-point solution for each pair of spiral start and focal
 * candidate, merges duplicates in start order and polishes the distinct ones over all points. The
 * point arrays run in parallel and keep the reference points at indices 0 to 2, so they must be
 * reordered together. Workers share the solution slots through atomic counters, which fix when a
 * slot may be read or rewritten.
 */
#include "solver/resect.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <thread>

#include "bundle/crank.h"
#include "lens/lenseng.h"
#include "numeric/matrix.h"
#include "solver/frameposeutil.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
// A start whose step has not dropped below 1e-9 after this many rounds is given up.
constexpr int32_t kNewtonIterations = 16;

double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Unit3(double* v) {
  // A zero vector is left as it is rather than divided by zero.
  const double l = std::sqrt(Dot3(v, v));
  if (l > 0.0) v[0] /= l, v[1] /= l, v[2] /= l;
}
double Det3(const double M[9]) { return fpose::Det33(M); }
// Inverse of M by cofactors; false when singular.
bool Inverse3(const double M[9], double I[9]) {
  const double d = Det3(M);
  if (d == 0.0 || !std::isfinite(d)) return false;
  I[0] = (M[4] * M[8] - M[5] * M[7]) / d;
  I[1] = (M[2] * M[7] - M[1] * M[8]) / d;
  I[2] = (M[1] * M[5] - M[2] * M[4]) / d;
  I[3] = (M[5] * M[6] - M[3] * M[8]) / d;
  I[4] = (M[0] * M[8] - M[2] * M[6]) / d;
  I[5] = (M[2] * M[3] - M[0] * M[5]) / d;
  I[6] = (M[3] * M[7] - M[4] * M[6]) / d;
  I[7] = (M[1] * M[6] - M[0] * M[7]) / d;
  I[8] = (M[0] * M[4] - M[1] * M[3]) / d;
  return true;
}

// Index of the first entry of list[0 .. n) that p duplicates, -1 when none.
int64_t FindPose(const SacredPose* list, size_t n, const SacredPose& p) {
  for (size_t i = 0; i < n; ++i) {
    const SacredPose& e = list[i];
    // Written as a negated test so that a NaN focal never matches.
    if (!(std::fabs(e.focal - p.focal) < 0.001)) continue;
    const double dx = e.pos[0] - p.pos[0], dy = e.pos[1] - p.pos[1], dz = e.pos[2] - p.pos[2];
    // The limit is on the squared distance: 1e-14 means positions within 1e-7 of the normalised
    // cloud radius. Rotation is not compared, because the same focal and position already fix it
    // through the three reference rays.
    if (dx * dx + dy * dy + dz * dz <= 1e-14) return static_cast<int64_t>(i);
  }
  return -1;
}

// A pose that carries no hit count of its own still counts as one finding.
void AddHits(SacredPose& e, const SacredPose& p) { e.hits += p.hits > 0 ? p.hits : 1; }

}  // namespace

void SacredSolver::Gather(int32_t oi, int32_t f) {
  CrankObj& o = *crank->obj[oi];
  const CrankLens& L = *o.cam;
  aspect = L.shotAspectRaw;
  invAspect = 1.0 / aspect;
  // With the field of view unknown, points are undistorted at factor 1 and the focal is left to
  // the candidates; otherwise the frame's own focal factor is used.
  const double a = estimateFov ? 1.0 : L.invTanHalfFov[f] * L.fovScale;
  SolverLensEng eng;
  fpose::LensEngineAt(L, f, eng);
  // The three arrays stay parallel: a tracker is added to all of them or to none, so every
  // rejection comes before the first push.
  pts2.clear(), pts3.clear(), weights.clear();
  for (auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    if (!t.solvable || t.isFar || f >= t.nkeys) continue;
    const TrkKey& k = t.keys[f];
    if (k.w == 0.0f || !std::isfinite(k.u) || !std::isfinite(k.v) || !std::isfinite(k.w)) continue;
    const double X[3] = {t.trkPos.x, t.trkPos.y, t.trkPos.z};
    if (!fpose::Finite(X, 3)) continue;
    const Point q = eng.Undistort(Point(k.u, k.v), a);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    pts3.push_back(t.trkPos);
    // Dividing y by the aspect puts both axes in the same unit, so one focal factor serves both:
    // with aspect 1.5, a y of 0.6 becomes 0.4.
    pts2.emplace_back(q.x, q.y * invAspect);
    weights.push_back(k.w);
  }
  // A known field of view is the single candidate. Its edge flag must be 0, or PickBestOf would
  // refuse every solution. When estimating, the list stays empty and Solve fills it.
  if (!estimateFov) {
    fovCand = {L.invTanHalfFov[f] * L.fovScale};
    fovEdge = {0};
  }
}

// Moves the 3D points to their centroid and scales them so the farthest lies at distance 1, which
// gives the start radius and the tolerances a fixed meaning. The image points keep their
// coordinates; only their centroid is taken. Needs at least one point, which Solve ensures, and
// RefineSacred undoes the scaling with radius and centre3.
void SacredSolver::Normalise() {
  const size_t n = pts2.size();
  centre2 = Point(0, 0);
  centre3 = Vector();
  for (size_t i = 0; i < n; ++i) centre2 = centre2 + pts2[i], centre3 += pts3[i];
  centre2 = centre2 * (1.0 / n);
  centre3 = centre3 / static_cast<double>(n);
  radius = 0.0;
  for (auto& p : pts3) {
    p = p - centre3;
    radius = std::max(radius, p.Length());
  }
  // Coincident points give radius 0; 1 avoids the division by zero.
  if (!(radius > 0.0)) radius = 1.0;
  for (auto& p : pts3) p = p / radius;
}

// Takes entry from to position to and shifts those between back by one, keeping their order: from
// 3 to 1 turns 0 1 2 3 4 into 0 3 1 2 4. Needs from >= to, otherwise the ranges given to rotate
// are invalid.
void SacredSolver::MoveToFront(int32_t from, int32_t to) {
  if (from == to) return;
  std::rotate(pts2.begin() + to, pts2.begin() + from, pts2.begin() + from + 1);
  std::rotate(pts3.begin() + to, pts3.begin() + from, pts3.begin() + from + 1);
  std::rotate(weights.begin() + to, weights.begin() + from, weights.begin() + from + 1);
}

void SacredSolver::CountOffPlane() {
  offPlane = 0;
  if (pts3.size() < 4) return;
  const Vector n = Cross(pts3[1] - pts3[0], pts3[2] - pts3[0]);
  const double l = n.Length();
  for (size_t i = 3; i < pts3.size(); ++i) {
    // Three coincident references leave no plane: every other point is off it.
    const double d = l > 0.0 ? std::fabs(Dot(pts3[i] - pts3[0], n)) / l : (pts3[i] - pts3[0]).Length();
    // Points are normalised by now, so the tolerance is 0.002 of the cloud radius.
    if (d > 0.002) ++offPlane;
  }
}

namespace {

std::vector<SacredPose> SpiralStarts() {
  std::vector<SacredPose> starts;
  double e = 0.0, z = 0.0;
  while (e < 90.0 * kDeg) {
    SacredPose s;
    s.pos[0] = 6.0 * std::cos(z) * std::cos(e);
    s.pos[1] = 6.0 * std::sin(z) * std::cos(e);
    s.pos[2] = 6.0 * std::sin(e);
    starts.push_back(s);
    // Points on one plane are seen from either side: both sides are tried.
    {
      for (double& v : s.pos) v = -v;
      starts.push_back(s);
    }
    // Starts per turn shrink with the circle's size, which keeps their spacing along it at about
    // 15 degrees, while a full turn climbs about 15 degrees. At elevation 0, n is 24 and a step is
    // 15 degrees round and 0.625 up; at 60 degrees, n is 12 and the step is 30 round and 1.25 up.
    const double n = 24.0 * std::cos(e);
    e += 15.0 * kDeg / n;
    z += 360.0 * kDeg / n;
  }
  // The index ties a solution to its start: even ones lie on the upper half, and each odd one is
  // the opposite of the start before it.
  for (size_t i = 0; i < starts.size(); ++i) starts[i].start = static_cast<int32_t>(i);
  return starts;
}

}  // namespace

void SacredSolver::MakeStarts() {
  // The same for every frame: worked out once.
  static const std::vector<SacredPose> kStarts = SpiralStarts();
  starts = kStarts;
}

// Finds the camera centre from which the directions to the first three points make the same angles
// as their image rays, by Newton steps on the three pairwise cosines, then reads the rotation off
// the matched directions. p brings the focal and the starting position.
bool SacredSolver::ThreePointPose(SacredPose& p) const {
  double r[3][3];
  for (int k = 0; k < 3; ++k) {
    // The camera looks along -z, and image y runs opposite to camera y, hence the two minus signs.
    // PoseError and GaussNewtonStep project with the same convention.
    r[k][0] = pts2[k].x / p.focal, r[k][1] = -pts2[k].y / p.focal, r[k][2] = -1.0;
    Unit3(r[k]);
  }
  const double c12 = Dot3(r[0], r[1]), c23 = Dot3(r[1], r[2]), c31 = Dot3(r[2], r[0]);
  double C[3] = {p.pos[0], p.pos[1], p.pos[2]};
  const Vector* P = pts3.data();
  for (int32_t it = 0; it < kNewtonIterations; ++it) {
    double d[3][3], len[3];
    for (int k = 0; k < 3; ++k) {
      d[k][0] = P[k].x - C[0], d[k][1] = P[k].y - C[1], d[k][2] = P[k].z - C[2];
      len[k] = std::sqrt(Dot3(d[k], d[k]));
      // A centre exactly on a reference point has no direction to it.
      if (!(len[k] > 0.0)) return p.iters = -1, false;
      for (double& v : d[k]) v /= len[k];
    }
    const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    const double target[3] = {c12, c23, c31};
    double J[9], g[3];
    for (int q = 0; q < 3; ++q) {
      const int a = pairs[q][0], b = pairs[q][1];
      const double cab = Dot3(d[a], d[b]);
      g[q] = cab - target[q];
      // d(da . db)/dC = -(db - cab da)/La - (da - cab db)/Lb
      for (int j = 0; j < 3; ++j)
        J[3 * q + j] = -(d[b][j] - cab * d[a][j]) / len[a] - (d[a][j] - cab * d[b][j]) / len[b];
    }
    const double det = Det3(J);
    if (det == 0.0 || !std::isfinite(det)) return false;
    double step[3];
    // Cramer's rule for J step = -g: each unknown is the determinant with its column replaced by
    // -g, over det.
    for (int col = 0; col < 3; ++col) {
      double M[9];
      std::copy(J, J + 9, M);
      for (int q = 0; q < 3; ++q) M[3 * q + col] = -g[q];
      step[col] = Det3(M) / det;
    }
    // A step longer than half the distance to the cloud's centre is cut back:
    // from far away the full step throws the position past the points.
    const double sl = std::sqrt(Dot3(step, step)), cl = std::sqrt(Dot3(C, C));
    if (sl > 0.5 * cl && cl > 0.0)
      for (double& v : step) v *= 0.5 * cl / sl;
    for (int j = 0; j < 3; ++j) C[j] += step[j];
    if (!fpose::Finite(C, 3)) return p.iters = -1, false;
    if (std::sqrt(Dot3(step, step)) < 1e-9) {
      // The position is written back only after convergence. EvalStart reuses the same record, so
      // its next focal candidate sets out from here.
      std::copy(C, C + 3, p.pos);
      // rot D = Rr with D, Rr the matrices of the columns d_k and r_k.
      double D[9], Rr[9], Di[9];
      for (int k = 0; k < 3; ++k) {
        double dk[3] = {P[k].x - C[0], P[k].y - C[1], P[k].z - C[2]};
        Unit3(dk);
        for (int j = 0; j < 3; ++j) D[3 * j + k] = dk[j], Rr[3 * j + k] = r[k][j];
      }
      if (!Inverse3(D, Di)) return false;
      fpose::Mul33(Rr, Di, p.rot);
      // Matching cosines cannot tell a view from its mirror image. A mirrored one gives a negative
      // determinant here and is no rotation.
      if (Det3(p.rot) <= 0.0) return false;
      p.iters = it;
      p.hits = 1;
      return true;
    }
  }
  p.iters = -1;
  return false;
}

bool SacredSolver::AddPose(std::vector<SacredPose>& list, const SacredPose& p) {
  const int64_t k = FindPose(list.data(), list.size(), p);
  if (k >= 0) {
    AddHits(list[k], p);
    return true;
  }
  list.push_back(p);
  return false;
}

void SacredMerge::Reset(const std::vector<double>& fovCand, int32_t capacity) {
  std::vector<double> sorted(fovCand);
  std::sort(sorted.begin(), sorted.end());
  apart = true;
  // In sorted order, comparing neighbours is enough. Solve's own candidates are closest at the
  // wide end, about 1.046 against 1.0, well over the tolerance, so each gets its own list.
  for (size_t k = 1; k < sorted.size(); ++k) apart = apart && !(std::fabs(sorted[k] - sorted[k - 1]) < 0.001);
  groups.assign(apart ? std::max<size_t>(fovCand.size(), 1) : 1, {});
  slot.assign(static_cast<size_t>(std::max(capacity, 0)), 0);
  hits.assign(slot.size(), 0);
  count = 0;
}

int32_t SacredMerge::Add(const SacredPose* list, int32_t n, int32_t firstSlot) {
  for (int32_t j = 0; j < n; ++j) {
    const SacredPose& p = list[j];
    std::vector<Kept>& g = groups[apart ? static_cast<size_t>(p.cand) : 0];
    // The first kept solution that p duplicates (FindPose's test).
    int32_t k = -1;
    // Compares with the copies in Kept, not with the entries in found: those may be getting
    // polished by another worker at this moment, and the outcome would then depend on timing.
    for (const Kept& e : g) {
      if (!(std::fabs(e.focal - p.focal) < 0.001)) continue;
      const double dx = e.pos[0] - p.pos[0], dy = e.pos[1] - p.pos[1], dz = e.pos[2] - p.pos[2];
      if (dx * dx + dy * dy + dz * dz <= 1e-14) {
        k = e.index;
        break;
      }
    }
    if (k >= 0) {
      hits[k] += p.hits > 0 ? p.hits : 1;
      continue;
    }
    // EvalSanctuaryTask reserves room for every start and candidate, so this does not happen in
    // its runs. It must stay so, because polishing workers read slot while another worker merges,
    // and growth would move the storage.
    if (count >= static_cast<int32_t>(slot.size())) {
      slot.push_back(0);
      hits.push_back(0);
    }
    // The position in the shared slot array: with 32 candidates, the second solution of start 2 is
    // slot 64 + 1 = 65.
    slot[count] = firstSlot + j;
    hits[count] = p.hits;
    g.push_back({p.focal, {p.pos[0], p.pos[1], p.pos[2]}, count});
    ++count;
  }
  return count;
}

// Root mean square of the image distance between observed and projected points, weighted by the
// squared weights to match the rows of GaussNewtonStep. Without any weight it is 0.
double SacredSolver::PoseError(const SacredPose& p) const {
  double sum = 0.0, wsum = 0.0;
  for (size_t i = 0; i < pts3.size(); ++i) {
    const double d[3] = {pts3[i].x - p.pos[0], pts3[i].y - p.pos[1], pts3[i].z - p.pos[2]};
    double q[3];
    fpose::Mul3(p.rot, d, q);
    const double w = weights[i];
    double eu = pts2[i].x, ev = pts2[i].y;
    // A point at zero depth has no projection; its whole image position then counts as the error.
    if (q[2] != 0.0) eu -= p.focal * q[0] / -q[2], ev -= -p.focal * q[1] / -q[2];
    sum += w * w * (eu * eu + ev * ev);
    wsum += w * w;
  }
  return wsum > 0.0 ? std::sqrt(sum / wsum) : 0.0;
}

bool SacredSolver::GaussNewtonStep(double x, SacredPose& p, bool withFocal) const {
  SacredScratch w;
  return GaussNewtonStep(x, p, withFocal, w);
}

// One linearised least-squares step on three angles, three position coordinates and, with
// withFocal, the focal. x scales the step. True means the scaled step was below 1e-6 in every
// unknown; false also covers a system that could not be solved, and p is then unchanged.
bool SacredSolver::GaussNewtonStep(double x, SacredPose& p, bool withFocal, SacredScratch& work) const {
  const int64_t nu = withFocal ? 7 : 6;
  const int64_t rows = 2 * static_cast<int64_t>(pts3.size());
  // Each point gives two rows: three points are enough for the six pose unknowns, but a free focal
  // needs at least four.
  if (rows < nu) return false;
  Matrix &A = work.A, &b = work.b, &s = work.s;
  A.Resize(rows, nu), b.Resize(rows, 1), s.Resize(nu, 1);
  // The workspace is reused, and a point skipped below for zero depth relies on its rows being
  // zero.
  A.Zero(), b.Zero(), s.Zero();
  for (size_t i = 0; i < pts3.size(); ++i) {
    const double d[3] = {pts3[i].x - p.pos[0], pts3[i].y - p.pos[1], pts3[i].z - p.pos[2]};
    double q[3];
    fpose::Mul3(p.rot, d, q);
    if (q[2] == 0.0) continue;
    const double f = p.focal, w = weights[i], iz = 1.0 / q[2];
    const double u = -f * q[0] * iz, v = f * q[1] * iz;
    // du/dq, dv/dq
    const double du[3] = {-f * iz, 0.0, f * q[0] * iz * iz}, dv[3] = {0.0, f * iz, -f * q[1] * iz * iz};
    // dq/d(angles) = -[q]x (small rotation on the left); dq/dpos = -rot.
    const double dqa[3][3] = {{0.0, q[2], -q[1]}, {-q[2], 0.0, q[0]}, {q[1], -q[0], 0.0}};
    double* ru = &A(2 * static_cast<int64_t>(i), 0);
    double* rv = &A(2 * static_cast<int64_t>(i) + 1, 0);
    for (int k = 0; k < 3; ++k) {
      ru[k] = w * (du[0] * dqa[0][k] + du[1] * dqa[1][k] + du[2] * dqa[2][k]);
      rv[k] = w * (dv[0] * dqa[0][k] + dv[1] * dqa[1][k] + dv[2] * dqa[2][k]);
      ru[3 + k] = -w * (du[0] * p.rot[k] + du[1] * p.rot[3 + k] + du[2] * p.rot[6 + k]);
      rv[3 + k] = -w * (dv[0] * p.rot[k] + dv[1] * p.rot[3 + k] + dv[2] * p.rot[6 + k]);
    }
    // Both projections are proportional to the focal, so their derivatives are u/f and v/f.
    if (withFocal) ru[6] = w * u / f, rv[6] = w * v / f;
    b[2 * static_cast<int64_t>(i)] = w * (pts2[i].x - u);
    b[2 * static_cast<int64_t>(i) + 1] = w * (pts2[i].y - v);
  }
  if (A.SolveLeastSquares(s, b, -1e-6) < 0) return false;
  double big = 0.0;
  for (int64_t k = 0; k < nu; ++k) {
    s[k] *= x;
    if (!std::isfinite(s[k])) return false;
    big = std::max(big, std::fabs(s[k]));
  }
  for (int k = 0; k < 3; ++k) p.pos[k] += s[3 + k];
  Matrix3x1 ang;
  Matrix3x3 Rm;
  ang[0] = s[0], ang[1] = s[1], ang[2] = s[2];
  Rm.SetRotZYX(ang);
  double R[9], out[9];
  for (int k = 0; k < 9; ++k) R[k] = Rm[k];
  // The angle step is applied as a rotation on the left, as the Jacobian assumes; adding to the
  // matrix entries would lose orthogonality.
  fpose::Mul33(R, p.rot, out);
  std::copy(out, out + 9, p.rot);
  if (withFocal) p.focal += s[6];
  return big < 1e-6;
}

bool SacredSolver::Polish(SacredPose& p, bool withFocal) const {
  SacredScratch w;
  return Polish(p, withFocal, w);
}

// Repeats Gauss-Newton steps under an adaptive factor x. A step that raises the error is undone
// and retried at 0.3 of the factor; an accepted one doubles the factor up to 1, so after one
// rejection it runs 1, 0.3, 0.6, 1. The return value tells whether the steps became tiny, not
// whether the fit is good.
bool SacredSolver::Polish(SacredPose& p, bool withFocal, SacredScratch& work) const {
  double e = PoseError(p), x = 1.0;
  SacredPose saved = p;
  bool converged = false;
  for (int32_t round = 0; round < 1000; ++round) {
    if (GaussNewtonStep(x, p, withFocal, work)) {
      converged = true;
      break;
    }
    const double e2 = PoseError(p);
    // The negated test also rejects a NaN error.
    if (!(e2 <= e)) {
      x *= 0.3;
      if (x < 1e-5) break;
      p = saved;
      continue;
    }
    saved = p;
    x = std::min(2.0 * x, 1.0);
    // Uses the error from before this step, so it must precede the update of e. After 20 rounds, a
    // relative gain under 1e-8 ends the work.
    if (round >= 20 && e > 0.0 && (e - e2) / e < 1e-8) break;
    e = e2;
  }
  p.fom = PoseError(p);
  return converged;
}

int32_t SacredSolver::PickBest() { return PickBestOf(poses); }

// Chooses in two stages: the lowest error within each start, then the lowest among the starts. A
// start whose own best sits at an end candidate drops out entirely: with errors 0.02 at an end
// focal and 0.03 inside the range, it offers nothing. Reorders list, and the returned index refers
// to the new order; -1 when no start qualifies.
int32_t SacredSolver::PickBestOf(std::vector<SacredPose>& list) {
  std::stable_sort(list.begin(), list.end(), [](const SacredPose& a, const SacredPose& b) {
    return a.start != b.start ? a.start < b.start : a.focal > b.focal;
  });
  int32_t bestIdx = -1;
  for (size_t i = 0; i < list.size();) {
    size_t j = i, m = i;
    while (j < list.size() && list[j].start == list[i].start) {
      // A strict comparison, so on equal errors the larger focal, sorted first, wins.
      if (list[j].fom < list[m].fom) m = j;
      ++j;
    }
    if (list[m].fovEdge == 0 && (bestIdx < 0 || list[m].fom < list[bestIdx].fom)) bestIdx = static_cast<int32_t>(m);
    i = j;
  }
  return bestIdx;
}

// Without a crank or a stop flag the solver runs to the end.
bool SacredSolver::Stopped() const { return crank && crank->stop && crank->stop->load() != 0; }

// Takes its sizes from the solver's starts and candidates, so both must be filled before
// construction and stay unchanged while the task lives.
EvalSanctuaryTask::EvalSanctuaryTask(SacredSolver& s)
    : solver(s),
      polish(*this),
      startCount(static_cast<int32_t>(s.starts.size())),
      candidates(static_cast<int32_t>(s.fovCand.size())) {
  const size_t slots = static_cast<size_t>(startCount) * static_cast<size_t>(candidates);
  // Raw storage: a slot is written only when a solution lands there.
  if (slots > 0) found = std::allocator<SacredPose>().allocate(slots);
  foundCount.assign(static_cast<size_t>(startCount), 0);
  done = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(std::max(startCount, 1)));
  merge.Reset(s.fovCand, static_cast<int32_t>(slots));
  // With no starts, no merge would ever set the flag that Help waits for.
  if (startCount == 0) merged.store(true);
  // On one worker nothing runs beside the caller's own final polish.
  ahead = s.estimateFov && s.pool && s.pool->Workers() > 1;
}

EvalSanctuaryTask::~EvalSanctuaryTask() {
  if (found)
    std::allocator<SacredPose>().deallocate(found,
                                            static_cast<size_t>(startCount) * static_cast<size_t>(candidates));
}

void EvalSanctuaryTask::EvalStart(int32_t i) {
  const SacredSolver& s = solver;
  SacredPose* out = found + static_cast<size_t>(i) * static_cast<size_t>(candidates);
  int32_t n = 0;
  // One record serves all candidates of the start, so a position found for one focal is the
  // starting point for the next.
  SacredPose rec = s.starts[i];
  for (int32_t k = 0; k < candidates; ++k) {
    rec.focal = s.fovCand[k];
    rec.fovEdge = s.fovEdge[k];
    rec.cand = k;
    rec.start = i;
    if (!s.ThreePointPose(rec) || rec.iters < 0) continue;
    const int64_t d = FindPose(out, static_cast<size_t>(n), rec);
    if (d >= 0)
      AddHits(out[d], rec);
    else
      new (out + n++) SacredPose(rec);
  }
  foundCount[i] = n;
}

// Merges the unbroken run of finished starts from mergeAt on: with 0, 1 and 3 finished, 0 and 1
// are merged and 3 waits for 2. This keeps the distinct solutions in the same order however the
// workers are timed. A worker that misses the lock need not wait, since Help calls this again.
void EvalSanctuaryTask::MergeFinished() {
  std::unique_lock<std::mutex> lock(mergeLock, std::try_to_lock);
  if (!lock.owns_lock()) return;  // another worker merges
  // Pairs with the release store in Run, which makes the start's slots and count visible here.
  while (mergeAt < startCount && done[mergeAt].load(std::memory_order_acquire) != 0) {
    const int32_t n = merge.Add(found + static_cast<size_t>(mergeAt) * static_cast<size_t>(candidates),
                                foundCount[mergeAt], mergeAt * candidates);
    ++mergeAt;
    // Stored after Add, so a worker that reads the new count also sees the slot entries below it.
    published.store(n, std::memory_order_release);
  }
  if (mergeAt == startCount) merged.store(true, std::memory_order_release);
}

// Claims the next unpolished solution. The compare-exchange retries against a fresh published
// count; a plain increment could hand out an index not merged yet.
bool EvalSanctuaryTask::PolishOne(int worker) {
  int32_t k = nextPolish.load(std::memory_order_relaxed);
  do {
    if (k >= published.load(std::memory_order_acquire)) return false;
  } while (!nextPolish.compare_exchange_weak(k, k + 1, std::memory_order_acq_rel));
  polish.Run(k, 1, worker);
  polished.fetch_add(1, std::memory_order_release);
  return true;
}

bool EvalSanctuaryTask::PolishAhead(int worker) {
  if (!ahead) return false;
  // Every solution handed out so far has been polished: the count polished
  // is read before the count handed out, which is never below it.
  const int32_t n = polished.load(std::memory_order_acquire);
  if (n == 0 || n != nextPolish.load(std::memory_order_acquire) || n == aheadSeen.load(std::memory_order_relaxed))
    return false;
  // Works as a try-lock on aheadPose and aheadCount: a second worker leaves instead of waiting.
  // The count is tested again inside, as another worker may have examined it meanwhile.
  if (aheadBusy.exchange(true, std::memory_order_acquire)) return false;
  // True when a new count was examined, so the caller looks again.
  bool worked = false;
  if (n != aheadSeen.load(std::memory_order_relaxed) && !solver.Stopped()) {
    aheadSeen.store(n, std::memory_order_relaxed);
    worked = true;
    std::vector<SacredPose> list(static_cast<size_t>(n));
    // The first n solutions are finished and no longer written, so they can be copied while later
    // ones are being polished. PickBestOf reorders the copy, not the shared slots.
    for (int32_t k = 0; k < n; ++k) list[static_cast<size_t>(k)] = found[merge.slot[k]];
    const int32_t b = SacredSolver::PickBestOf(list);
    if (b < 0) {
      aheadCount = -1;
    } else if (aheadCount >= 0 && list[b].start == aheadPose.start && list[b].cand == aheadPose.cand) {
      aheadCount = n;  // the same choice: its polish stands
    } else {
      SacredPose p = list[b];
      solver.Polish(p, true, solver.scratch[static_cast<size_t>(worker)]);
      aheadPose = p, aheadCount = n;
    }
  }
  aheadBusy.store(false, std::memory_order_release);
  return worked;
}

bool EvalSanctuaryTask::FinalPolish(SacredPose& p) {
  // The choice among the same solutions is the same: its polish done ahead
  // is the one the caller would do.
  if (aheadCount == merge.count && aheadCount > 0 && p.start == aheadPose.start && p.cand == aheadPose.cand) {
    // The pose polished ahead came from a raw slot without the merged hits, so the count in p is
    // kept.
    const int32_t hits = p.hits;
    p = aheadPose;
    p.hits = hits;
    return true;
  }
  solver.Polish(p, true, solver.scratch[0]);
  return false;
}

// Called after each start. Merging comes first because it supplies solutions to polish, and the
// polish ahead is tried only when no solution is waiting.
void EvalSanctuaryTask::Help(int worker) {
  for (;;) {
    MergeFinished();
    if (PolishOne(worker)) continue;
    if (PolishAhead(worker)) continue;
    if (merged.load(std::memory_order_acquire)) {
      // Solutions may have been published between the failed attempt above and the merged flag.
      // Once that flag is seen the published count is final, so one more failure means nothing is
      // left to claim.
      if (PolishOne(worker)) continue;
      return;
    }
    // Starts still to hand out: take the next. Otherwise every start is being
    // worked on by a running worker, and the merge catches up soon.
    if (begun.load(std::memory_order_acquire) < startCount) return;
    std::this_thread::yield();
  }
}

void EvalSanctuaryTask::Run(int first, int count, int worker) {
  for (int i = first; i < first + count; ++i) {
    // Counted before the work begins, so once begun reaches startCount every start is in some
    // worker's hands and Help may wait for the merge.
    begun.fetch_add(1, std::memory_order_acq_rel);
    {
      // Finished even when stopped or failing, so the merge never waits for it.
      struct Done {
        std::atomic<int32_t>& flag;
        ~Done() { flag.store(1, std::memory_order_release); }
      } mark{done[i]};
      if (!solver.Stopped()) EvalStart(i);
    }
    // Runs after the inner block has set done[i], so this worker can merge its own start.
    Help(worker);
  }
}

void EvalSanctuaryTask::Collect() {
  SacredSolver& s = solver;
  s.poses.resize(static_cast<size_t>(merge.count));
  for (int32_t k = 0; k < merge.count; ++k) {
    s.poses[k] = found[merge.slot[k]];
    // Repeats found in other starts are counted only in the merge; the slot holds just its own
    // start's hits.
    s.poses[k].hits = merge.hits[k];
  }
}

void PolishSacredTask::Run(int first, int count, int worker) {
  SacredSolver& s = eval.solver;
  // A stopped run leaves slots unpolished, yet PolishOne still counts them so that Help can
  // finish. Solve discards such a run.
  if (s.Stopped()) return;
  SacredScratch& w = s.scratch[static_cast<size_t>(worker)];
  for (int k = first; k < first + count; ++k) {
    // Polished in a copy: the neighbouring slots are other workers'.
    SacredPose& slot = eval.found[eval.merge.slot[k]];
    SacredPose p = slot;
    s.Polish(p, false, w);
    slot = p;
  }
}

bool SacredSolver::Solve() {
  finalAhead = false;
  const int32_t n = static_cast<int32_t>(pts3.size());
  if (n < 3) return false;
  if (fovCand.empty()) {
    for (int k = 0; k < 32; ++k) {
      // 32 horizontal angles evenly spaced from 10 to 90 degrees, giving factors from about 11.43
      // down to 1. The two ends are flagged because a best fit there suggests that the true angle
      // lies outside the range.
      const double F = (10.0 + k * (80.0 / 31.0)) * kDeg;
      fovCand.push_back(1.0 / std::tan(F / 2));
      fovEdge.push_back(k == 0 || k == 31 ? 1 : 0);
    }
  }
  Normalise();
  // The reference points.
  auto dist2 = [&](const Point& p) { return (p.x - centre2.x) * (p.x - centre2.x) + (p.y - centre2.y) * (p.y - centre2.y); };
  // First reference: the image point farthest from the centroid. Each search below starts after
  // the references already placed, so they are not moved again.
  int32_t a = 0;
  for (int32_t i = 1; i < n; ++i)
    if (dist2(pts2[i]) > dist2(pts2[a])) a = i;
  MoveToFront(a, 0);
  const double ang = std::atan2(pts2[0].y - centre2.y, pts2[0].x - centre2.x) + 60.0 * kDeg;
  const double dx = std::cos(ang), dy = std::sin(ang);
  // Second reference: the point reaching farthest in the direction turned 60 degrees from the
  // first, as seen from the centroid.
  int32_t b = 1;
  for (int32_t i = 2; i < n; ++i)
    if ((pts2[i].x - centre2.x) * dx + (pts2[i].y - centre2.y) * dy >
        (pts2[b].x - centre2.x) * dx + (pts2[b].y - centre2.y) * dy)
      b = i;
  MoveToFront(b, 1);
  // The third makes the widest triangle with the first two: measured from the
  // line through the first and the centre it can land beside the second, and
  // a thin triangle leaves the three-point Newton steps no basin (planar sets).
  const double lx = pts2[1].x - pts2[0].x, ly = pts2[1].y - pts2[0].y;
  auto off = [&](const Point& p) { return std::fabs(lx * (p.y - pts2[0].y) - ly * (p.x - pts2[0].x)); };
  int32_t c = 2;
  for (int32_t i = 3; i < n; ++i)
    if (off(pts2[i]) > off(pts2[c])) c = i;
  MoveToFront(c, 2);
  const double cross = (pts2[1].x - pts2[0].x) * (pts2[2].y - pts2[1].y) - (pts2[1].y - pts2[0].y) * (pts2[2].x - pts2[1].x);
  // Three image points on one line cannot fix a pose.
  if (cross == 0.0 || !std::isfinite(cross)) return false;
  if (cross < 0.0) {
    // The swap gives the references a positive cross product; position, point and weight must move
    // together.
    std::swap(pts2[1], pts2[2]);
    std::swap(pts3[1], pts3[2]);
    std::swap(weights[1], weights[2]);
  }
  CountOffPlane();
  MakeStarts();
  // Three-point solutions, merged in start order and polished, in one run
  // over the workers; the result does not depend on the worker count.
  const int32_t ns = static_cast<int32_t>(starts.size());
  // One workspace for each worker index, ready before the run because polishing starts during it.
  scratch.resize(static_cast<size_t>(pool ? std::max(1, pool->Workers()) : 1));
  EvalSanctuaryTask eval(*this);
  if (pool)
    pool->Run(eval, 0, ns, 1);
  else
    eval.Run(0, ns, 0);
  // Checked before Collect, since a stopped run may hold unpolished or missing solutions.
  if (Stopped()) return false;
  eval.Collect();
  const int32_t k = PickBest();
  if (k < 0) {
    best = SacredPose();
    return false;
  }
  best = poses[k];
  if (estimateFov) finalAhead = eval.FinalPolish(best);
  // With the focal free, the last polish can drive it to zero or below, so the result is checked
  // once more.
  if (!fpose::Finite(best.pos, 3) || !fpose::Finite(best.rot, 9) || !std::isfinite(best.focal) || !(best.focal > 0.0))
    return false;
  return true;
}

bool RefineSacred(Crank& c, int32_t oi, int32_t f, bool estimateFov) {
  if (oi < 0 || oi >= c.nobj || !c.obj[oi]) return false;
  CrankObj& o = *c.obj[oi];
  // The frame index must be valid before Gather, which reads the lens values at f.
  if (f < 0 || f >= o.nframe) return false;
  SacredSolver s(&c, estimateFov);
  s.pool = c.pool;
  s.Gather(oi, f);
  if (s.pts3.size() < 3 || !s.Solve()) return false;
  // Reverses Normalise: with radius 2 and centre (1, 0, 0), a solved position (0, 0, 6) becomes
  // (1, 0, 12).
  const Vector C = Vector(s.best.pos[0], s.best.pos[1], s.best.pos[2]) * s.radius + s.centre3;
  o.SetPos(f, C);
  double R[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = s.best.rot[3 * i + j];
  o.SetRot(f, R);
  c.ToSolverForm(oi, f);
  o.RefreshAngles(f);
  // Gather's factor is the stored value times fovScale, so the scale is divided out again: a focal
  // of 2 at scale 1.25 is stored as 1.6.
  if (estimateFov) o.cam->invTanHalfFov[f] = s.best.focal / o.cam->fovScale;
  return true;
}
