/*
 * Puts several cameras on one time axis and triangulates the points their linked trackers share.
 * The IndyContext constructor caches poses, fields of view and observations per frame;
 * SolveIndividualTrackers then picks a reference camera, groups the trackers into points, fits the
 * free timings and writes the results to the scene. One evaluation steps through the reference's
 * frames: StateAt places the cameras at that time, and TriangulateIndyPoint relies on the state
 * they then hold. Error sums pile up in the trackers from one evaluation to the next, so ResetSums
 * has to run before the evaluation whose results are kept.
 */
#include "solver/indytrk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "numeric/matrix.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

// How far the fit may shift a camera, in frames. At rate 24 the offset stays within 2.25 / 24 =
// 0.094 of zero, and the rate of a 100-frame shot within 23.46 to 24.54, a drift of 2.25 frames
// over the whole shot.
constexpr double kBoundFrames = 2.25;

// The camera an object hangs under: the end of its parent chain.
int32_t CameraOf(const ObjectScene& s, int32_t o) {
  // The guard ends the walk on a parent loop or a chain longer than 64; the -1 that follows
  // matches no camera, so the trackers of such an object are left out.
  for (int32_t guard = 0; guard < 64 && o >= 0; ++guard) {
    const int32_t p = s.ObjParent(o);
    if (p == o || p < 0) return o;
    o = p;
  }
  return -1;
}

// The position of the camera's timing at t: p = (t - offset) * rate.
double TimeIndex(const IndyCamera& c, double t) { return (t - c.offset) * c.rate; }

}  // namespace

// Turns t into a position in the cached frames, then takes one frame or blends two. With rate 24
// and offset 0.5, t = 1 gives position 12. The valid flag is cleared first, so an early return
// leaves a camera that triangulation passes over.
bool IndyCamera::StateAt(double t, const IndyCamera& ref) {
  time = t;
  valid = false;
  exactFrame = -1;
  if (n <= 0) return false;
  const double p = TimeIndex(*this, t);
  double f0 = 0.0, ana = 0.0;
  if (SameTiming(ref)) {
    // With equal timing the position is a whole frame up to rounding error, so it is rounded;
    // floor could turn 11.9999999 into frame 11.
    const double fr = std::nearbyint(p);
    // The negated form also refuses a NaN position, which must not reach the integer cast.
    if (!(fr >= 0.0 && fr <= n - 1)) return false;
    const auto f = static_cast<int32_t>(fr);
    if (!poseOk[f]) return false;
    cur = pose[f];
    f0 = fov[f];
    ana = anaDist[f];
    exactFrame = f;
  } else {
    const double fl = std::floor(p);
    if (!(fl >= -1.0 && fl < n)) return false;
    const auto f = static_cast<int32_t>(fl);
    // Less than one frame outside the shot the end frame is held: position -0.4 floors to -1 and
    // takes frame 0, and anything past n - 1 but below n takes the last frame.
    if (f == -1 || f == n - 1) {
      const int32_t k = f == -1 ? 0 : n - 1;
      if (!poseOk[k]) return false;
      cur = pose[k];
      f0 = fov[k];
      ana = anaDist[k];
    } else {
      if (!poseOk[f] || !poseOk[f + 1]) return false;
      const double a = p - f;
      const Transform& A = pose[f];
      const Transform& B = pose[f + 1];
      // The rotation from A's to B's, in XYZ angles, scaled by the fraction.
      Transform ra = A, rb = B;
      // The origins are cleared so that the product below is a pure rotation; the position is
      // blended linearly on its own afterwards.
      ra.SetRow(3, Vector());
      rb.SetRow(3, Vector());
      const Vector ang = AnglesXYZ(Transform::Inverse(ra) * rb) * a;
      Transform step;
      step.RotFromAnglesXYZ(ang);
      cur = ra * step;
      cur.SetRow(3, A.Origin() * (1.0 - a) + B.Origin() * a);
      f0 = fov[f] * (1.0 - a) + fov[f + 1] * a;
      ana = anaDist[f] * (1.0 - a) + anaDist[f + 1] * a;
    }
  }
  toCamera = Transform::Inverse(cur);
  invTanHalf = 1.0 / std::tan(f0 / 2.0);
  curAna = ana;
  valid = std::isfinite(invTanHalf);
  return valid;
}

// Picks frames by the same rules as IndyCamera::StateAt, so that an observation and the pose it is
// paired with belong to the same moment. A blend needs both neighbouring frames observed. When the
// answer is false, out may still have been written and must not be used.
bool IndyTracker::ObservationAt(double t, const IndyCamera& ref, Point& out) const {
  const IndyCamera& c = *cam;
  const int32_t n = c.n;
  if (n <= 0) return false;
  const double p = TimeIndex(c, t);
  if (c.SameTiming(ref)) {
    const double fr = std::nearbyint(p);
    if (!(fr >= 0.0 && fr <= n - 1)) return false;
    const auto f = static_cast<size_t>(fr);
    out = obs[f];
    return obsOk[f] != 0;
  }
  const double fl = std::floor(p);
  if (!(fl >= -1.0 && fl < n)) return false;
  const auto f = static_cast<int32_t>(fl);
  if (f == -1 || f == n - 1) {
    const size_t k = f == -1 ? 0 : static_cast<size_t>(n - 1);
    out = obs[k];
    return obsOk[k] != 0;
  }
  if (!obsOk[f] || !obsOk[f + 1]) return false;
  const double a = p - f;
  out = obs[f] * (1.0 - a) + obs[f + 1] * a;
  return true;
}

IndyContext::IndyContext(const IndyScene& groups, SyncReader sync, Logger logger)
    : scene(groups), log(std::move(logger)) {
  const IndyScene& s = scene;
  const ShotScene& shots = scene.shots;
  // Without a reader the mode comes from the scene's shots; an object with no shot counts as
  // locked.
  if (!sync) sync = [&shots](int32_t shot) { return shot < 0 ? INDY_SYNC_LOCKED : shots.GetShotSync(shot); };
  const int32_t nobj = s.objects.ObjCount();
  for (int32_t o = 0; o < nobj; ++o) {
    // Only an object that is its own parent is taken as a camera here.
    if (s.objects.ObjParent(o) != o) continue;
    auto cam = std::make_unique<IndyCamera>();
    IndyCamera& c = *cam;
    c.obj = o;
    c.shot = s.objects.ObjShot(o);
    c.first = s.shots.GetShotStart(c.shot);
    c.n = std::max(0, s.shots.GetShotEnd(c.shot) - c.first + 1);
    c.aspect = s.shots.ShotAspect(c.shot);
    if (!(c.aspect > 0.0) || !std::isfinite(c.aspect)) c.aspect = 1.0;
    c.invAspect = 1.0 / c.aspect;
    SolverLensParms lp;
    s.lenses.GetObjLensModel(o, 0, lp);
    c.lens.Setup(lp, c.aspect);
    c.rate = s.shots.GetShotRate(c.shot);
    c.offset = s.shots.GetShotBias(c.shot);
    c.sync = sync(c.shot);
    if (c.sync < INDY_SYNC_LOCKED || c.sync > INDY_SYNC_LOOSE) c.sync = INDY_SYNC_LOCKED;
    c.weight = s.objects.GetObjWeight(o);
    // TimeIndex multiplies by the rate and the duration divides by it, so a zero, negative or
    // non-finite rate drops the camera together with its trackers.
    if (!(c.rate > 0.0) || !std::isfinite(c.rate) || !std::isfinite(c.offset)) {
      if (log) {
        char line[200];
        std::snprintf(line, sizeof line, "Camera %s: frame rate %g cannot be used, skipped for individual trackers\n",
                      s.objects.ObjName(o).c_str(), c.rate);
        log(line);
      }
      continue;
    }
    c.duration = 1.0 / c.rate;
    const auto nf = static_cast<size_t>(c.n);
    c.pose.resize(nf);
    c.fov.assign(nf, 0.0);
    c.anaDist.assign(nf, 0.0);
    c.poseOk.assign(nf, 0);
    for (int32_t i = 0; i < c.n; ++i) {
      const int32_t frame = c.first + i;
      double fv = 0.0;
      const int32_t okPose = s.paths.GetObjTransform(o, frame, c.pose[i], PATH_SOLVED_ELSE_SEED);
      const int32_t okFov = s.paths.GetObjFov(o, frame, fv);
      c.fov[i] = fv;
      c.anaDist[i] = s.lenses.GetObjAnaDist(o, frame);
      // A frame is usable only with both a pose and a field of view strictly between 0 and pi, as
      // StateAt divides by the tangent of half of it.
      c.poseOk[i] = okPose && okFov && fv > 0.0 && fv < M_PI;
    }
    for (int32_t m = 0; m < nobj; ++m) {
      if (s.objects.GetObjSolveMode(m) != SOLVE_MOCAP || CameraOf(s.objects, m) != o) continue;
      for (int32_t row : s.objects.ObjTrackers(m)) {
        auto tk = std::make_unique<IndyTracker>();
        IndyTracker& t = *tk;
        t.row = row;
        t.cam = &c;
        int32_t link = -1;
        s.trackers.GetTrkLink(link, row);
        if (link >= 0 && link < s.trackers.TrkCount()) {
          // A link counts only when it leads to a tracker on a different motion-capture object;
          // otherwise partner stays -1 and the tracker is grouped under its own row.
          const int32_t lo = s.trackers.TrkObj(link);
          if (lo != m && lo >= 0 && s.objects.GetObjSolveMode(lo) == SOLVE_MOCAP) t.partner = link;
        }
        t.obs.assign(nf, Point());
        t.obsOk.assign(nf, 0);
        t.path.assign(nf, FVector());
        t.pathOk.assign(nf, 0);
        for (int32_t i = 0; i < c.n; ++i) {
          TrkFrameRec rec;
          if (s.trackers.GetTrkFrame(row, c.first + i, rec) & TRKREC_VALID) {
            t.obs[i] = rec.pos;
            t.obsOk[i] = 1;
          }
        }
        c.trackers.push_back(std::move(tk));
      }
    }
    // Cameras without individual trackers are not kept, so an index into cameras is not an object
    // index.
    if (!c.trackers.empty()) cameras.push_back(std::move(cam));
  }
}

// Gathers one world ray per camera that is valid and has an observation at t, finds the point
// closest to the rays by weighted least squares, then projects it back to measure the image error.
// StateAt must have run on the cameras for the same t. With fewer than two rays there is no point,
// and the sums stay as they were.
void TriangulateIndyPoint(IndyContext& c, IndyPoint& p, double t, int32_t i, IndySums& sums) {
  const IndyCamera& ref = *c.cameras[0];
  struct Ray {
    IndyTracker* trk;
    Point obs;
    Vector origin, dir;
    double w;
  };
  std::vector<Ray> rays;
  rays.reserve(p.trackers.size());
  for (IndyTracker* trk : p.trackers) {
    IndyCamera& cam = *trk->cam;
    if (!cam.valid) continue;
    Point q;
    if (!trk->ObservationAt(t, ref, q)) continue;
    Point u = q;
    if (!cam.lens.noDistortion) {
      int32_t ok = 1;
      u = cam.lens.Undistort(q, cam.invTanHalf, &ok);
      if (!ok || !std::isfinite(u.x) || !std::isfinite(u.y)) continue;
    }
    const double tn = 1.0 / cam.invTanHalf;
    // The camera looks down its negative z axis and image y grows downwards, hence the two minus
    // signs; the inverse aspect brings y to the scale of x.
    const Vector d = Vector(u.x * tn, -u.y * tn * cam.invAspect, -1.0).Normalized();
    rays.push_back(Ray{trk, q, cam.cur.Origin(), RotateVector(d, cam.cur), cam.weight});
  }
  bool good = false;
  Vector X;
  if (rays.size() >= 2) {
    // Unknowns: X (3) and one length per ray; residual sqrt(w) (X - O - s D).
    const auto k = static_cast<int64_t>(rays.size());
    // Normal equations over the point and the ray lengths: two rays give a 5 by 5 system, three
    // give 6 by 6. Ray lengths couple only to the point and to themselves, so the lower right
    // block is diagonal.
    Matrix N(k + 3, k + 3), b(k + 3, 1), x(k + 3, 1);
    for (int64_t r = 0; r < k; ++r) {
      const Ray& ray = rays[static_cast<size_t>(r)];
      const double w = ray.w;
      const double D[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
      const double O[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
      for (int a = 0; a < 3; ++a) {
        N(a, a) += w;
        N(a, 3 + r) -= w * D[a];
        N(3 + r, a) -= w * D[a];
        b(a, 0) += w * O[a];
        b(3 + r, 0) -= w * D[a] * O[a];
      }
      N(3 + r, 3 + r) += w * (D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    }
    const int64_t dropped = N.SolveLeastSquares(x, b, -1e-6);
    // Parallel rays leave the depth undetermined, so the point is accepted only if the solver
    // dropped no unknown.
    if (dropped == 0) {
      X = Vector(x(0, 0), x(1, 0), x(2, 0));
      good = std::isfinite(X.x) && std::isfinite(X.y) && std::isfinite(X.z);
    }
  }
  for (IndyTracker* trk : p.trackers) {
    // Index i is a frame of the reference, which is also this camera's own frame only when the
    // timings are equal. Other cameras still add rays and errors, but get no path entry here.
    if (!trk->cam->SameTiming(ref) || i >= trk->cam->n) continue;
    trk->path[static_cast<size_t>(i)] = good ? FVector(X) : FVector();
    trk->pathOk[static_cast<size_t>(i)] = good ? 1 : 0;
  }
  if (!good) return;
  for (const Ray& ray : rays) {
    const IndyCamera& cam = *ray.trk->cam;
    const Vector pc = X * cam.toCamera;
    const double d = -pc.z;
    const double dy = d + cam.curAna;
    // A point at or behind the camera has no usable projection; it adds neither error nor weight.
    if (!(d > 0.0) || !(dy > 0.0)) continue;
    Point img(pc.x * cam.invTanHalf / d, -cam.aspect * pc.y * cam.invTanHalf / dy);
    if (!cam.lens.noDistortion) img = cam.lens.Distort(img, cam.invTanHalf);
    const double w = ray.w;
    // The weight is squared along with the error, hence w * w in the weight sums: err / weight is
    // then a mean squared distance, with y in the same half-width units as x.
    const double ex = w * (img.x - ray.obs.x), ey = w * (img.y - ray.obs.y) * cam.invAspect;
    const double e = ex * ex + ey * ey;
    if (!std::isfinite(e)) continue;
    ray.trk->errSum += e;
    ray.trk->weightSum += w * w;
    sums.err += e;
    sums.weight += w * w;
  }
}

IndySums EvaluateIndyTiming(IndyContext& c) {
  IndySums sums;
  if (c.cameras.empty()) return sums;
  IndyCamera& ref = *c.cameras[0];
  for (int32_t i = 0; i < ref.n; ++i) {
    // The inverse of TimeIndex for the reference, so its own position comes out as i.
    const double t = i / ref.rate + ref.offset;
    // All cameras are placed before the first point is triangulated, since each point reads
    // several of them.
    for (auto& cam : c.cameras) cam->StateAt(t, ref);
    for (IndyPoint& p : c.points) TriangulateIndyPoint(c, p, t, i, sums);
  }
  return sums;
}

void IndyVarMet::ApplyParameters() {
  int k = 0;
  for (auto& cam : ctx.cameras) {
    // Parameters are consumed in the order in which IndyFit::Run pushes them: rate before offset,
    // cameras in list order. Both places have to change together.
    if (cam->sync == INDY_SYNC_LOOSE) {
      cam->rate = p[k++];
      cam->duration = 1.0 / cam->rate;
    }
    if (cam->sync == INDY_SYNC_LOOSE || cam->sync == INDY_SYNC_CRYSTAL) cam->offset = p[k++];
  }
}

double IndyVarMet::Evaluate() {
  ApplyParameters();
  weightSum = 0.0;
  const IndySums s = EvaluateIndyTiming(ctx);
  errSum = s.err;
  weightSum = s.weight;
  // The cost is the mean and not the sum, so that timings under which different numbers of
  // observations count can be compared. It is 0 when nothing was measured.
  return s.weight > 0.0 ? s.err / s.weight : 0.0;
}

namespace {

// Clears the sums and the paths that earlier evaluations left.
void ResetSums(IndyContext& c) {
  for (auto& cam : c.cameras)
    for (auto& t : cam->trackers) {
      t->errSum = t->weightSum = 0.0;
      std::fill(t->pathOk.begin(), t->pathOk.end(), 0);
    }
}

// The timing fit over the cameras' rates and offsets; true when run.
class IndyFit final : public IndyVarMet {
 public:
  using IndyVarMet::IndyVarMet;
  bool Run() {
    for (auto& cam : ctx.cameras) {
      const double frames = cam->n, r = cam->rate;
      if (cam->sync == INDY_SYNC_LOOSE) {
        start.push_back(r);
        lower.push_back((frames - kBoundFrames) * r / frames);
        upper.push_back((frames + kBoundFrames) * r / frames);
      }
      if (cam->sync == INDY_SYNC_LOOSE || cam->sync == INDY_SYNC_CRYSTAL) {
        start.push_back(0.0);
        lower.push_back(-kBoundFrames / r);
        upper.push_back(kBoundFrames / r);
      }
    }
    // With locked cameras only there is nothing to fit; the caller then evaluates the timing once
    // itself.
    if (start.empty()) return false;
    Init(static_cast<int>(start.size()));
    std::copy(start.begin(), start.end(), p);
    const double c0 = Evaluate();
    // A starting cost of 1e-6 turns the tolerance of 1e-5 into 1e-11. A cost of 0 is left out
    // because it would make the tolerance zero, and one of 1 or more because it would not tighten
    // it.
    if (c0 > 0.0 && c0 < 1.0) gradTol *= c0;
    Minimize();
    bool finite = true;
    for (int i = 0; i < n; ++i) finite = finite && std::isfinite(p[i]);
    // A fit that did not stay finite keeps the starting timing.
    if (!finite) std::copy(start.begin(), start.end(), p);
    for (int i = 0; i < n; ++i) p[i] = std::clamp(p[i], lower[static_cast<size_t>(i)], upper[static_cast<size_t>(i)]);
    // The minimiser's trial evaluations have added to the trackers' sums, and its last trial need
    // not be the final p. Clearing and evaluating once more leaves timings, paths and errors that
    // belong together.
    ResetSums(ctx);
    Evaluate();
    return true;
  }
};

}  // namespace

double SolveIndividualTrackers(IndyContext& c) {
  if (c.cameras.empty()) return -1.0;
  const IndyScene& s = c.scene;
  auto refIt = std::find_if(c.cameras.begin(), c.cameras.end(),
                            [](const std::unique_ptr<IndyCamera>& cam) { return cam->sync == INDY_SYNC_LOCKED; });
  // The first locked camera becomes the reference. If there is none, the first camera is locked at
  // offset 0, which takes its timing out of the fit and gives the others a fixed time to be
  // measured against.
  if (refIt == c.cameras.end()) {
    c.cameras[0]->sync = INDY_SYNC_LOCKED;
    c.cameras[0]->offset = 0.0;
  } else {
    std::iter_swap(c.cameras.begin(), refIt);
  }

  c.points.clear();
  c.unpaired.clear();
  for (auto& cam : c.cameras)
    for (auto& t : cam->trackers) {
      // Trackers meet under the row they link to: if rows 12 and 15 both link to row 7, and row 7
      // has no partner, all three get key 7 and form one point.
      const int32_t key = t->partner >= 0 ? t->partner : t->row;
      auto it = std::find_if(c.points.begin(), c.points.end(), [key](const IndyPoint& p) { return p.key == key; });
      if (it == c.points.end()) {
        c.points.push_back(IndyPoint{key, {}});
        it = c.points.end() - 1;
      }
      it->trackers.push_back(t.get());
    }
  std::vector<IndyPoint> kept;
  for (IndyPoint& p : c.points) {
    // One tracker alone gives one ray and no depth, so such groups are only noted in unpaired and
    // get no results written.
    if (p.trackers.size() >= 2)
      kept.push_back(std::move(p));
    else
      c.unpaired.push_back(p.key);
  }
  c.points = std::move(kept);
  if (c.points.empty()) return -1.0;

  ResetSums(c);
  IndyFit fit(c);
  double totalErr = 0.0, totalWeight = 0.0;
  if (fit.Run()) {
    totalErr = fit.errSum;
    totalWeight = fit.weightSum;
  } else {
    const IndySums sums = EvaluateIndyTiming(c);
    totalErr = sums.err;
    totalWeight = sums.weight;
  }

  for (size_t k = 0; k < c.cameras.size(); ++k) {
    IndyCamera& cam = *c.cameras[k];
    if (cam.sync == INDY_SYNC_LOOSE) s.shots.SetShotRate(cam.shot, cam.rate);
    // The reference's offset is written as well, since it may just have been set to 0. Other
    // locked cameras keep the timing their shots have.
    if (k == 0 || cam.sync == INDY_SYNC_LOOSE || cam.sync == INDY_SYNC_CRYSTAL) s.shots.SetShotBias(cam.shot, cam.offset);
  }
  for (IndyPoint& p : c.points)
    for (IndyTracker* t : p.trackers) {
      const IndyCamera& cam = *t->cam;
      for (int32_t i = 0; i < cam.n; ++i) {
        // Every frame of the shot gets a key; one without a triangulated point gets a zero
        // position and 0 instead of 2.
        const bool ok = t->pathOk[static_cast<size_t>(i)] != 0;
        s.trackerStore.SetTrkIndPathKey(t->row, cam.first + i, ok ? t->path[static_cast<size_t>(i)].ToVector() : Vector(),
                           ok ? 2 : 0);
      }
      s.trackerStore.SetTrkSolved(t->row, Vector(), 2);
      s.trackerStore.SetTrkErr(t->row, t->weightSum > 0.0 ? std::sqrt(t->errSum / t->weightSum) : 0.0);
      // Runs after the loop above, once the tracker's keys for the whole shot are in the store.
      FillTrkIndPathGaps(s.shots, s.objects, s.trackers, s.trackerStore, t->row);
    }
  for (auto& cam : c.cameras) {
    double e = 0.0, w = 0.0;
    for (auto& t : cam->trackers) e += t->errSum, w += t->weightSum;
    // Image x runs from -1 to 1 across the width, so half the width converts to pixels: 0.001 on a
    // 1920-wide shot is 0.96. Unpaired trackers add nothing, as their sums are still zero.
    s.paths.SetObjScnErr(cam->obj, w > 0.0 ? std::sqrt(e / w) * 0.5 * s.shots.ShotWidth(cam->shot) : 0.0);
  }
  if (!(totalWeight > 0.0)) return 0.0;
  return std::sqrt(totalErr / totalWeight) * 0.5 * s.shots.ShotWidth(c.cameras[0]->shot);
}
