// Starts of a frame without a reference: the tripod start from the two far
// trackers farthest apart in the image, and the 360-degree start searched
// over camera positions with the rotation in closed form.
#include <algorithm>
#include <cmath>

#include "lens/lenseng.h"
#include "solver/framepose.h"
#include "solver/frameposeutil.h"

using namespace fpose;

// ---------------------------------------------------------------- tripod

namespace {

// Image y grows downward while camera y grows upward, hence the sign; the camera looks down -z. F
// must not be zero.
Vector Ray(const double p[2], double F) { return Vector(p[0] / F, -p[1] / F, -1.0).Normalized(); }

}  // namespace

// Tends to 1 as F grows, because a longer lens brings the rays together. For points (1, 0) and
// (-1, 0) it is (F * F - 1) / (F * F + 1): 0 at F = 1 and 0.8 at F = 3.
double RayPairCosine(const double p1[2], const double p2[2], double F) { return Dot(Ray(p1, F), Ray(p2, F)); }

// The rows form a right-handed orthonormal frame. The first follows a exactly, while b just fixes
// the plane, so the order of the arguments matters. Parallel a and b have no common normal and
// give no usable frame.
void DirectionTriad(const Vector& a, const Vector& b, double T[3][3]) {
  const Vector e1 = a.Normalized();
  const Vector e3 = Cross(a, b).Normalized();
  const Vector e2 = Cross(e3, e1).Normalized();
  const Vector rows[3] = {e1, e2, e3};
  for (int i = 0; i < 3; ++i) T[i][0] = rows[i].x, T[i][1] = rows[i].y, T[i][2] = rows[i].z;
}

TripodFrameEstimator::TripodFrameEstimator(Crank& c, int32_t oi, int32_t fi, bool estimate)
    : crank(c), o(oi), f(fi), estimateFocal(estimate) {
  const CrankObj& obj = *c.obj[o];
  const CrankLens& L = *obj.cam;
  aspect = L.shotAspectRaw;
  invAspect = 1.0 / aspect;
  focal = L.invTanHalfFov[f] * L.fovScale;
  SolverLensEng eng;
  LensEngineAt(L, f, eng);
  // With the focal still unknown, the points are undistorted at a nominal focal of 1.
  const double Fu = estimateFocal ? 1.0 : focal;
  for (auto& tp : obj.trks) {
    const CrankTrk& t = *tp;
    if (!t.solvable || !t.isFar || f >= t.nkeys) continue;
    const TrkKey& k = t.keys[f];
    if (k.w == 0.0f || !std::isfinite(k.w) || !std::isfinite(k.u) || !std::isfinite(k.v)) continue;
    const double X[3] = {t.trkPos.x, t.trkPos.y, t.trkPos.z};
    if (!Finite(X, 3) || t.trkPos.Length() == 0.0) continue;
    const ::Point q = eng.Undistort(::Point(k.u, k.v), Fu);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    directions.push_back(t.trkPos.Normalized());
    points.push_back(q.x);
    // Dividing by the aspect puts y in the units of x, so that Ray can use one focal for both.
    points.push_back(q.y * invAspect);
    weights.push_back(k.w);
  }
  count = static_cast<int32_t>(weights.size());
}

// Chooses two trackers, then looks for the focal at which their rays enclose the same angle as
// their world directions. It sets first, second and rays, which Apply reads. evaluations stays 0
// on a failure before the bisection and ends at 32 when the bisection runs out.
bool TripodFrameEstimator::SolveFocal() {
  evaluations = 0;
  if (count < 2) return false;
  double mx = 0.0, my = 0.0, ws = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    mx += weights[i] * points[2 * i];
    my += weights[i] * points[2 * i + 1];
    ws += weights[i];
  }
  if (ws != 0.0) mx /= ws, my /= ws;
  auto dist2 = [&](int32_t i, double x, double y) {
    const double dx = points[2 * i] - x, dy = points[2 * i + 1] - y;
    return dx * dx + dy * dy;
  };
  double best = -1.0;
  first = -1;
  // Two sweeps replace a test of all pairs: the point farthest from the weighted mean, then the
  // point farthest from that one. Ties keep the lower index, and coinciding points leave best at 0
  // and fail.
  for (int32_t i = 0; i < count; ++i)
    if (dist2(i, mx, my) > best) best = dist2(i, mx, my), first = i;
  if (!(best > 0.0)) return false;
  best = -1.0;
  second = -1;
  for (int32_t i = 0; i < count; ++i)
    if (dist2(i, points[2 * first], points[2 * first + 1]) > best)
      best = dist2(i, points[2 * first], points[2 * first + 1]), second = i;
  if (!(best > 0.0)) return false;
  const double h = Dot(directions[first], directions[second]);
  const double* p1 = &points[2 * first];
  const double* p2 = &points[2 * second];
  double F = 5.0;
  // Raises the upper end until its cosine reaches the target h, going 5, 15, 45 and so on.
  for (int k = 0; k < 10 && RayPairCosine(p1, p2, F) < h; ++k) F *= 3.0;
  // The widest lens considered still makes the pair's angle too small: no
  // focal in the bracket can match.
  if (RayPairCosine(p1, p2, 0.5) > h) return false;
  double lo = 0.5, hi = F, mid = 0.0;
  bool found = false;
  // The bisection treats the cosine as rising with F. For points (1, 0) and (-1, 0) with h = 0.8
  // the bracket is 0.5 to 5; mid 2.75 gives 0.766, so lo moves up, then 3.875 gives 0.875, so hi
  // moves down, closing in on 3. The tolerance applies to the cosine, not to F.
  for (evaluations = 1; evaluations <= 31; ++evaluations) {
    mid = (hi + lo) / 2.0;
    const double C = RayPairCosine(p1, p2, mid);
    if (std::fabs(C - h) < 1e-6) {
      found = true;
      break;
    }
    if (C < h)
      lo = mid;
    else
      hi = mid;
  }
  if (!found) return false;
  // A known focal is kept for the rays, although the search above must still have succeeded.
  if (estimateFocal) focal = mid;
  rays.resize(count);
  for (int32_t i = 0; i < count; ++i) rays[i] = Ray(&points[2 * i], focal);
  return true;
}

// Call it after SolveFocal has returned true. R is the transpose of Tr times Tw: Tw takes the
// first world direction to (1, 0, 0) and the transpose takes that to the first ray, so the first
// tracker is matched exactly.
bool TripodFrameEstimator::Apply() {
  CrankObj& obj = *crank.obj[o];
  CrankLens& L = *obj.cam;
  double Tr[3][3], Tw[3][3], R[3][3];
  DirectionTriad(rays[first], rays[second], Tr);
  DirectionTriad(directions[first], directions[second], Tw);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = Tr[0][i] * Tw[0][j] + Tr[1][i] * Tw[1][j] + Tr[2][i] * Tw[2][j];
  obj.SetRot(f, R);
  obj.SetPos(f, Vector());
  obj.RefreshAngles(f);
  // Inverse of the product in the constructor, so reading the lens again gives this focal.
  if (estimateFocal) L.invTanHalfFov[f] = focal / L.fovScale;
  return true;
}

// ---------------------------------------------------------------- 360 degrees

VRChurchOpt::VRChurchOpt(Crank& c, int32_t oi, int32_t f) {
  Init(3);
  const CrankObj& o = *c.obj[oi];
  std::vector<Vector> pos;
  for (auto& tp : o.trks) {
    const CrankTrk& t = *tp;
    const TrkKey* kp = UsableKeyAt(t, f);
    if (!kp) continue;
    const TrkKey& k = *kp;
    // u spans the full turn and v the half turn from pole to pole. u = 0, v = 0 gives the
    // direction (0, 0, -1), and u = 0.5, v = 0 gives (1, 0, 0).
    const double lon = M_PI * k.u, lat = (M_PI / 2) * k.v;
    observed.insert(observed.end(), {std::cos(lat) * std::sin(lon), -std::sin(lat), -std::cos(lon) * std::cos(lat)});
    pos.push_back(t.trkPos);
    farFlags.push_back(t.isFar);
    farCount += t.isFar;
  }
  count = static_cast<int32_t>(pos.size());
  // Far trackers are directions: they neither place nor size the search.
  int32_t nearCount = 0;
  for (int32_t j = 0; j < count; ++j)
    if (!farFlags[j]) centroid += pos[j], ++nearCount;
  if (nearCount > 0) centroid = centroid / nearCount;
  for (int32_t j = 0; j < count; ++j)
    if (!farFlags[j]) radius = std::max(radius, (pos[j] - centroid).Length());
  positions.resize(3 * static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) {
    // Near trackers end up within the unit sphere around their centroid, which lets the same start
    // grid serve a scene of whatever size. A zero radius, as with a single near tracker, skips the
    // division.
    const Vector d = farFlags[j] ? pos[j].Normalized() : radius != 0.0 ? (pos[j] - centroid) / radius : pos[j] - centroid;
    positions[3 * j] = d.x, positions[3 * j + 1] = d.y, positions[3 * j + 2] = d.z;
  }
  if (count > 0) {
    dirs_.Resize(count, 3);
    pinv_.Resize(3, count);
  }
  fit_.Resize(3, 3);
  U_.Resize(3, 3);
  V_.Resize(3, 3);
  D_.Resize(3, 1);
}

// Cost of the camera position p, in units of radius from the centroid, with the best rotation for
// it left in rotation. Too few directions or a failed pseudo-inverse cost 4 and a failed
// decomposition costs 2; these returns leave rotation as it was.
double VRChurchOpt::Evaluate() {
  if (count == 0) return 4.0;
  for (int32_t j = 0; j < count; ++j) {
    const double* P = &positions[3 * j];
    Vector d = farFlags[j] ? Vector(P[0], P[1], P[2]) : Vector(P[0] - p[0], P[1] - p[1], P[2] - p[2]);
    d = d.Normalized();
    dirs_(j, 0) = d.x, dirs_(j, 1) = d.y, dirs_(j, 2) = d.z;
  }
  if (count < 3 || dirs_.PseudoInverse(pinv_, -1e-6) < 0) return 4.0;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) {
      // Least-squares 3x3 matrix taking the model directions to the observed ones, not yet a
      // rotation.
      double s = 0.0;
      for (int32_t j = 0; j < count; ++j) s += pinv_(i, j) * observed[3 * j + k];
      fit_(k, i) = s;
    }
  if (fit_.Svd(U_, V_, D_) != -1) return 2.0;
  double R[9];
  // U times V transposed drops the singular values and leaves the nearest orthogonal matrix, which
  // may still be a reflection.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[3 * i + j] = U_(i, 0) * V_(j, 0) + U_(i, 1) * V_(j, 1) + U_(i, 2) * V_(j, 2);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rotation[i][j] = R[3 * i + j];
  double sum = 0.0;
  for (int32_t j = 0; j < count; ++j) {
    const double d[3] = {dirs_(j, 0), dirs_(j, 1), dirs_(j, 2)};
    double e[3];
    Mul3(R, d, e);
    for (int i = 0; i < 3; ++i) {
      const double r = observed[3 * j + i] - e[i];
      sum += r * r;
    }
  }
  double cost = std::sqrt(3.0 * sum / count);
  // A reflection costs at least 2, which the limit in EstimateVRFrame rejects.
  if (Det33(R) < 0.0) cost += 2.0;
  return std::isfinite(cost) ? cost : 4.0;
}

void VRChurchTask::Run(int first, int count, int worker) {
  VRChurchSlot& slot = (*slots)[worker];
  VRChurchOpt& opt = *slot.opt;
  for (int s = first; s < first + count; ++s) {
    if (opt.count - opt.farCount < 3) continue;
    opt.p[0] = starts[s].x, opt.p[1] = starts[s].y, opt.p[2] = starts[s].z;
    if (opt.Minimize() == VARMET_EXHAUSTED) continue;
    // Evaluated again at the final p, so that cost and rotation belong to this position whichever
    // point the minimiser tried last.
    const double cost = opt.Evaluate();
    const Vector pos = Vector(opt.p[0], opt.p[1], opt.p[2]) * opt.radius + opt.centroid;
    if (cost < slot.bestCost || (cost == slot.bestCost && slot.bestStart >= 0 && s < slot.bestStart)) {
      slot.bestCost = cost;
      slot.bestPos = pos;
      slot.bestStart = s;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) slot.bestRot[i][j] = opt.rotation[i][j];
    }
  }
}

// Tries 343 starts, a 7 by 7 by 7 grid from -1 to 1 in steps of a third around the centroid, and
// writes the best pose to the frame. Without a pool here or in c, the search runs on the calling
// thread. On failure the frame's pose is not written.
bool EstimateVRFrame(Crank& c, int32_t oi, int32_t f, ParallelTaskPool* pool) {
  if (!pool) pool = c.pool;
  VRChurchTask task;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j)
      for (int k = 0; k < 7; ++k) task.starts.emplace_back((i - 3) / 3.0, (j - 3) / 3.0, (k - 3) / 3.0);
  const int32_t workers = pool ? std::max(1, pool->Workers()) : 1;
  std::vector<VRChurchSlot> slots(workers);
  // Evaluate writes to buffers inside the optimiser, so workers cannot share one.
  for (auto& s : slots) s.opt = std::make_unique<VRChurchOpt>(c, oi, f);
  task.slots = &slots;
  const int n = static_cast<int>(task.starts.size());
  if (pool)
    pool->Run(task, 0, n, 1);
  else
    task.Run(0, n, 0);
  // Lowest cost, then lowest start: the same pose for any number of workers.
  const VRChurchSlot* best = nullptr;
  for (const auto& s : slots)
    if (s.bestStart >= 0 &&
        (!best || s.bestCost < best->bestCost || (s.bestCost == best->bestCost && s.bestStart < best->bestStart)))
      best = &s;
  if (!best || !(best->bestCost < 2.0)) return false;
  CrankObj& o = *c.obj[oi];
  o.SetRot(f, best->bestRot);
  o.SetPos(f, best->bestPos);
  c.ToSolverForm(oi, f);
  return true;
}
