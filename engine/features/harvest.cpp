/*
 * Finds chains of linked blips that no tracker uses yet, fits a 3D point to each from the solved
 * camera path, and makes trackers of the best ones. AddManyTrackers drives a Harvester in a fixed
 * order: PrepareCameras, settings, ComputeLostness, Gather, Select, CreateTrackers. Gather scores
 * the chains, on the pool if there is one, into tracks; Select can then be repeated with other
 * settings, and leaves indices into tracks in chosen. Hooks supply the dialog and redraw, and the
 * last settings used are kept for the whole process.
 */
#include "features/harvest.h"

#include <algorithm>
#include <cmath>

#include "features/blip.h"
#include "features/blipassign.h"
#include "foundation/uihooks.h"
#include "lens/lenseng.h"
#include "numeric/matrix.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objlenseng.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"

namespace {

HarvestHooks gHeadless;
HarvestHooks* gHooks = &gHeadless;
HarvestSettings gRemembered;
bool gHaveRemembered = false;

// An all-zero matrix stands for a frame without a pose. No real pose looks like this, since its
// rotation part cannot vanish.
bool Zero(const Transform& t) {
  for (const auto& r : t.m)
    for (double v : r)
      if (v != 0) return false;
  return true;
}

}  // namespace

// Null installs the built-in hooks, and null is returned when those were in place, so a caller can
// restore the former state by passing the result back. The object is not owned and must outlive
// its use.
HarvestHooks* SetHarvestHooks(HarvestHooks* hooks) {
  HarvestHooks* prev = gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return prev == &gHeadless ? nullptr : prev;
}
HarvestHooks& CurrentHarvestHooks() { return *gHooks; }

const HarvestSettings* RememberedHarvestSettings() { return gHaveRemembered ? &gRemembered : nullptr; }
// Only the flag is dropped; the old values stay in gRemembered but are no longer handed out.
void ForgetHarvestSettings() { gHaveRemembered = false; }

// One generator with a fixed seed serves the whole process. Its state carries on from call to
// call, so repeated selections differ, while the sequence from program start is the same each
// time.
RRand48& HarvestRandom() {
  static RRand48 r(98493238);
  return r;
}

// Longer overlap wins, then lower error. The first frame and blip index settle the remaining ties:
// pool workers append tracks in no fixed order, and without these keys equal tracks could sort
// differently from run to run.
bool CompareHarvestTracks(const HarvestTrack* a, const HarvestTrack* b) {
  if (a->overlap != b->overlap) return a->overlap > b->overlap;
  if (a->rms != b->rms) return a->rms < b->rms;
  if (a->firstFrame != b->firstFrame) return a->firstFrame < b->firstFrame;
  return a->firstBlip < b->firstBlip;
}

// ---------------------------------------------------------------- context

Harvester::Harvester(SceneDoc& d, int32_t o, int32_t frame, const std::vector<Point>& lasso)
    : doc(d), obj(o), pool(ParallelPool()) {
  camera = ObjectRow(doc, o).Int(OBJ_PARENT, o);
  // An object without a parent is its own camera; PrepareCameras takes camera != obj to mean a
  // moving object.
  if (camera < 0) camera = o;
  shot = ObjectRow(doc, camera).Int(OBJ_SHOT, 0);
  first_ = ShotRow(doc, shot).Start();
  // Keeps the range at one frame or more, so the per-frame arrays are never empty.
  last_ = std::max(first_, ShotRow(doc, shot).Int(SHOT_END, first_));
  aspect_ = ShotRow(doc, shot).Aspect(1.0);
  if (!(aspect_ > 0)) aspect_ = 1.0;
  invAspect_ = 1.0 / aspect_;
  int32_t w = 1920, h = 1080;
  ShotImageSizeAt(DocShotCacheTable(doc), shot, w, h);
  imageWidth = w, imageHeight = h;
  is360_ = ShotRow(doc, shot).Spherical();
  worldSize_ = ObjectRow(doc, o).Dbl(OBJ_WLDSZ, 1.0);
  tol_ = worldSize_ * 1e-8;
  const size_t n = static_cast<size_t>(last_ - first_ + 1);
  Transform z;
  // The frames start out as "no pose"; PrepareCameras fills those it can.
  for (auto& r : z.m) r[0] = r[1] = r[2] = 0;
  xf_.assign(n, z);
  focal_.assign(n, 0.0);
  anadist_.assign(n, 0.0);
  lens_ = std::make_unique<SolverLensEng>();
  for (const Point& p : lasso) lasso_.push_back(p.x), lasso_.push_back(p.y);
  // Repeats the first corner to close the outline for the winding test.
  if (!lasso.empty()) lasso_.push_back(lasso[0].x), lasso_.push_back(lasso[0].y);
  for (const Point& p : lasso) {
    box_[0] = std::min(box_[0], p.x), box_[1] = std::min(box_[1], p.y);
    box_[2] = std::max(box_[2], p.x), box_[3] = std::max(box_[3], p.y);
  }
  lassoFrame_ = frame;
}

Harvester::~Harvester() = default;

// The range is tested first because FrameTransform must not be called with a frame outside it.
bool Harvester::zeroAt(int32_t f) const { return f < first_ || f > last_ || Zero(FrameTransform(f)); }

void Harvester::PrepareCameras() {
  // Without a solved or seed path all frames keep the zero transform, and scoring then drops each
  // chain.
  if (ObjectRow(doc, obj).PathCount() <= 0 && ObjectRow(doc, obj).SeedPathCount() <= 0) return;
  SolverLensParms p;
  GetObjLensModel(doc, camera, 0, p);
  lensModel_ = p.model;
  lens_->Setup(p, aspect_);
  const bool animated = !is360_ && ObjAdvParmsAnimated(doc, camera);
  std::unique_ptr<AdvParmCurves> curves;
  if (animated) curves = std::make_unique<AdvParmCurves>(doc, p.model, camera);
  const bool solvedFov = ObjectRow(doc, camera).FovCount() > 0;
  const bool moving = camera != obj;
  Transform K;
  for (int32_t f = first_; f <= last_; ++f) {
    const size_t i = static_cast<size_t>(f - first_);
    if (animated) {
      // Sized only when parameters are animated: Lens takes an empty adv_ to mean one lens for all
      // frames. The row is filled before the pose is looked up, so frames without a pose have one
      // too.
      adv_.resize(static_cast<size_t>(last_ - first_ + 1));
      adv_[i].assign(LENS_PARM_MAX, 0.0);
      curves->Eval(f, adv_[i].data());
    }
    KeyedTransform pose;
    // Leaving the loop body early keeps the zero transform, which zeroAt reports later.
    if (!GetObjTransform(doc, obj, f, pose, 2)) continue;
    double fov = 0;
    if (solvedFov)
      GetObjFovHistKey(doc, camera, f, fov);
    else
      GetObjFovSeedKey(doc, camera, f, fov);
    // Converts the field of view to a scale on u: 90 degrees gives 1, 60 degrees gives 1.73.
    const double k = 1.0 / std::tan(fov / 2.0);
    focal_[i] = k;
    anadist_[i] = GetObjAnaDist(doc, camera, f);
    KeyedTransform cam = pose;
    if (moving && !GetObjTransform(doc, camera, f, cam, 2)) continue;
    if (is360_) {
      // For spherical shots the matrix runs the other way, from the camera to the object's space.
      // ScoreTrack360 rotates rays with it and inverts it to project.
      xf_[i] = moving ? cam.xf * Transform::Inverse(pose.xf) : cam.xf;
    } else {
      // Points are row vectors, so the product reads left to right: object to world, world to
      // camera, then K. K turns v downwards and makes depth positive in front of the camera. A
      // camera-space point (1, 0.5, -10) with k 2 and aspect 1.78 becomes (2, -1.78, 10), or u 0.2
      // and v -0.178.
      K.SetIdentity();
      K.m[0][0] = k;
      K.m[1][1] = -aspect_ * k;
      K.m[2][2] = -1;
      xf_[i] = moving ? pose.xf * Transform::Inverse(cam.xf) * K : Transform::Inverse(cam.xf) * K;
    }
  }
}

// Sets the sphere outside which ScoreTrack rejects a point: the centroid of the solved trackers,
// with the diagonal of their bounding box times wmult as radius. The settings must be in place
// before this, and this before Gather.
void Harvester::ComputeLostness() {
  TrkAxs& axs = Trk(doc);
  Vector sum, lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  int32_t n = 0;
  const int32_t count = axs.NTrkInObj(obj);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t t = axs.NthObjTrk(obj, i);
    if (t < 0 || TrackerRow(doc, t).SolvedState() == 0) continue;
    const Vector p = TrackerRow(doc, t).SolvedPos();
    // A point this far out would stretch the box until the limit excluded nothing.
    if (p.Length() > 1e10) continue;
    sum += p, ++n;
    lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  if (n > 0) {
    centroid = sum / n;
    lostness = settings.wmult * (hi - lo).Length();
  } else {
    centroid = Vector();
    // With no solved trackers the world size, around the origin, takes the place of the diagonal.
    lostness = settings.wmult * worldSize_;
  }
}

void Harvester::SetDefaults() {
  HarvestSettings s;
  s.interestStart = doc.playFirst;
  s.interestStop = doc.playLast;
  s.color = PrefColor(PREFCOLOR_ZWT_TRACKERS);
  settings = s;
}

// ---------------------------------------------------------------- lens and projection

Point Harvester::Lens(const Point& p, int32_t f, bool undistort) const {
  if (is360_ || f < first_ || f > last_) return p;
  const double k = focal_[static_cast<size_t>(f - first_)];
  if (adv_.empty()) return undistort ? lens_->Undistort(p, k) : lens_->Distort(p, k);
  // Animated parameters go into a local copy and a local engine, because several workers may call
  // this at once and lens_ is shared.
  SolverLensParms parms = lens_->parms;
  const auto& a = adv_[static_cast<size_t>(f - first_)];
  std::copy(a.begin(), a.end(), parms.adv);
  const SolverLensEng e(parms, aspect_);
  return undistort ? e.Undistort(p, k) : e.Distort(p, k);
}

// Gives undistorted image coordinates, and false for a point that is not in front of the camera.
// The anamorphic distance is added to the depth for v only: at depth 10 with distance 0.5, u is x
// / 10 and v is y / 10.5.
bool Harvester::Project(const Vector& X, int32_t f, Point& out) const {
  if (f < first_ || f > last_) return false;
  const Vector p = X * FrameTransform(f);
  const double a = anadist_[static_cast<size_t>(f - first_)];
  if (!(p.z > 0) || !(p.z + a > 0)) return false;
  out = Point(p.x / p.z, p.y / (p.z + a));
  return true;
}

// ---------------------------------------------------------------- gathering

void HarvesterTask::Run(int first, int count, int worker) {
  (void)worker;
  // Results are collected locally and appended under the lock once per chunk, so workers rarely
  // wait for each other.
  std::vector<HarvestTrack> local;
  local.reserve(static_cast<size_t>(std::max(count, 100)));
  for (int i = first; i < first + count; ++i) {
    const BlipChain& c = (*chains_)[static_cast<size_t>(i)];
    if (harvester->Is360())
      harvester->ScoreTrack360(c, c.firstBlip, c.ampl, c.type, local);
    else
      harvester->ScoreTrack(c, c.firstBlip, c.ampl, c.type, local);
  }
  std::lock_guard<std::mutex> hold(lock);
  harvester->tracks.insert(harvester->tracks.end(), local.begin(), local.end());
}

// Appends to tracks without clearing, so gathering again needs ClearTracks first. One blip fixes
// no depth, which is why the last frame starts no chain and chains of a single point are dropped.
void Harvester::Gather() {
  std::vector<BlipChain> chains;
  chains.reserve(100000);
  for (int32_t b = first_; b < last_; ++b) {
    if (!HasBlipList(doc, shot, b)) continue;
    const int32_t nb = BlipCount(doc, shot, b);
    const Blip* start = BlipData(doc, shot, b);
    if (!start) continue;
    for (int32_t n0 = 0; n0 < nb; ++n0) {
      const Blip& s = start[n0];
      // Only a free head starts a chain: a blip of this object, not used by a tracker and with no
      // predecessor. Starting at later blips would produce the same track several times.
      if (s.obj != obj || s.trk >= 0 || s.previous >= 0) continue;
      BlipChain c;
      c.firstBlip = n0;
      int64_t sum = 0;
      int32_t n = n0;
      for (int32_t i = b; i <= last_; ++i) {
        // A skipped frame leaves n alone, so the link of the blip before it is looked up in the
        // next frame that is not skipped.
        if (IsShotFrameSkipped(doc, shot, i)) continue;
        // A link past the frame's list, or a blip of another object, ends the chain.
        const Blip* data = BlipData(doc, shot, i);
        if (!data || n < 0 || n >= BlipCount(doc, shot, i)) break;
        const Blip& bl = data[n];
        if (bl.obj != obj) break;
        c.pts.push_back({bl.u, bl.v, i});
        sum += bl.amplitude;
        // Overwritten at each blip, so the chain ends up with the type of its last one.
        c.type = static_cast<uint16_t>(bl.type);
        n = bl.following;
        if (n < 0) break;
      }
      if (c.pts.size() < 2) continue;
      c.ampl = static_cast<int32_t>(sum / static_cast<int64_t>(c.pts.size()));
      chains.push_back(std::move(c));
    }
  }
  const int32_t n = static_cast<int32_t>(chains.size());
  const int W = pool ? pool->Workers() : 0;
  if (W > 0 && n > 0) {
    // A chain yields at most one track, so this is room enough, and the appends under the lock
    // need not reallocate.
    tracks.reserve(tracks.size() + static_cast<size_t>(n));
    HarvesterTask task(this, &chains);
    // Rounds up to at most four chunks per worker and at least one chain each: 1000 chains on 8
    // workers give chunks of 32.
    pool->Run(task, 0, n, (n + 4 * W - 1) / (4 * W));
  } else {
    for (const BlipChain& c : chains) {
      if (is360_)
        ScoreTrack360(c, c.firstBlip, c.ampl, c.type, tracks);
      else
        ScoreTrack(c, c.firstBlip, c.ampl, c.type, tracks);
    }
  }
}

void Harvester::ClearTracks() {
  tracks.clear();
  chosen.clear();
}

// ---------------------------------------------------------------- scoring

int32_t Harvester::LassoCell(double u, double v) const {
  if (box_[0] > box_[2] || box_[1] > box_[3]) return -1;
  // A box of no width or height puts everything in column or row 0.
  const double du = box_[2] - box_[0], dv = box_[3] - box_[1];
  const int32_t col = du > 0 ? std::clamp(static_cast<int32_t>(std::floor(12 * (u - box_[0]) / du)), 0, 11) : 0;
  const int32_t row = dv > 0 ? std::clamp(static_cast<int32_t>(std::floor(12 * (v - box_[1]) / dv)), 0, 11) : 0;
  return col + 12 * row;
}

void Harvester::Finish(const BlipChain& c, int32_t first, int32_t ampl, int32_t type, const Vector& X, double sum,
                       double peak, bool inside, double lu, double lv, std::vector<HarvestTrack>& out) const {
  HarvestTrack t;
  t.firstBlip = first;
  t.firstFrame = c.pts.front().frame;
  t.lastFrame = c.pts.back().frame;
  t.count = static_cast<int32_t>(c.pts.size());
  t.ampl = ampl, t.type = type;
  t.inside = inside ? 1 : 0;
  t.lassoU = lu, t.lassoV = lv;
  t.cell = LassoCell(lu, lv);
  t.x = X.x, t.y = X.y, t.z = X.z;
  // Sum and peak arrive as squared errors in units of half the image width, which Select matches
  // by scaling its pixel limits.
  t.rms = static_cast<float>(std::sqrt(sum / static_cast<double>(c.pts.size())));
  t.peak = static_cast<float>(std::sqrt(peak));
  out.push_back(t);
}

// Triangulates in undistorted coordinates: a linear solve gives the start and Gauss-Newton refines
// it. The error is then measured in the distorted image, against the blips as they were found. A
// chain that fails a step on the way adds nothing to out.
void Harvester::ScoreTrack(const BlipChain& c, int32_t first, int32_t ampl, int32_t type,
                           std::vector<HarvestTrack>& out) const {
  const int64_t n = static_cast<int64_t>(c.pts.size());
  if (n < 2) return;
  std::vector<Point> obs(static_cast<size_t>(n));
  Matrix A(2 * n, 3), b(2 * n, 1), x(3, 1);
  for (int64_t i = 0; i < n; ++i) {
    const auto& o = c.pts[static_cast<size_t>(i)];
    if (zeroAt(o.frame)) return;  // no pose there: behind the camera
    const Point q = Lens(Point(o.u, o.v), o.frame, true);
    obs[static_cast<size_t>(i)] = q;
    const Transform& T = FrameTransform(o.frame);
    const double a = anadist_[static_cast<size_t>(o.frame - first_)];
    for (int j = 0; j < 3; ++j) {
      // From u = x / z, multiplied out, comes one linear equation in X per coordinate: column 0
      // minus u times column 2, with the translation row moved to the right side. The v equation
      // also carries the anamorphic distance in its depth.
      A(2 * i, j) = T.m[j][0] - q.x * T.m[j][2];
      A(2 * i + 1, j) = T.m[j][1] - q.y * T.m[j][2];
    }
    b[2 * i] = -(T.m[3][0] - q.x * T.m[3][2]);
    b[2 * i + 1] = -(T.m[3][1] - q.y * (T.m[3][2] + a));
  }
  // Any nonzero result drops the chain here, whereas the refinement below goes on with a result of
  // 1 or 2.
  if (A.SolveLeastSquaresPlain(x, b, 1e-6) != 0) return;
  Vector X(x[0], x[1], x[2]);
  // Gauss-Newton on the undistorted projections.
  for (int step = 0; step < 6; ++step) {
    bool ok = true;
    for (int64_t i = 0; i < n && ok; ++i) {
      const auto& o = c.pts[static_cast<size_t>(i)];
      const Transform& T = FrameTransform(o.frame);
      const double a = anadist_[static_cast<size_t>(o.frame - first_)];
      const Vector p = X * T;
      const double d0 = p.z, d1 = p.z + a;
      // A point on a camera plane has no derivatives: keep the last estimate.
      if (d0 == 0 || d1 == 0) {
        ok = false;
        break;
      }
      for (int j = 0; j < 3; ++j) {
        // Quotient rule for x / d0 and y / d1, by the components of X. The linear start weighs
        // views by their depth; these rows minimise the image error itself.
        A(2 * i, j) = (T.m[j][0] * d0 - p.x * T.m[j][2]) / (d0 * d0);
        A(2 * i + 1, j) = (T.m[j][1] * d1 - p.y * T.m[j][2]) / (d1 * d1);
      }
      b[2 * i] = obs[static_cast<size_t>(i)].x - p.x / d0;
      b[2 * i + 1] = obs[static_cast<size_t>(i)].y - p.y / d1;
    }
    if (!ok) break;
    const int64_t dropped = A.SolveLeastSquaresPlain(x, b, 1e-6);
    if (dropped < 0 || dropped >= 3) break;
    const Vector dx(x[0], x[1], x[2]);
    X += dx;
    // The tolerance is the world size times 1e-8, so stopping does not depend on the scene's
    // units.
    if (dx.Length() < tol_) break;
  }
  double sum = 0, peak = 0;
  for (const auto& o : c.pts) {
    Point q;
    // One frame with the point behind the camera is enough to reject the chain.
    if (!Project(X, o.frame, q)) return;
    const Point d = Lens(q, o.frame, false);
    // Dividing dv by the aspect puts both differences in units of half the image width.
    const double du = d.x - o.u, dv = (d.y - o.v) * invAspect_;
    const double e2 = du * du + dv * dv;
    sum += e2;
    peak = std::max(peak, e2);
  }
  // Rejected points never reach tracks, so a changed wmult takes effect only after ComputeLostness
  // and Gather run again.
  if ((X - centroid).Length() > lostness) return;
  bool inside = true;
  double lu = 0, lv = 0;
  if (!lasso_.empty()) {
    Point q;
    inside = false;
    // The fitted point is projected into the lasso's frame, so a chain can lie inside the lasso
    // without having a blip in that frame. Where that is impossible the track counts as outside.
    if (!zeroAt(lassoFrame_) && Project(X, lassoFrame_, q)) {
      const Point d = Lens(q, lassoFrame_, false);
      lu = d.x, lv = d.y;
      inside = WindingNumber(lu, lv, lasso_.data(), static_cast<int32_t>(lasso_.size() / 2)) != 0;
    }
  }
  Finish(c, first, ampl, type, X, sum, peak, inside, lu, lv, out);
}

// The spherical counterpart: blips become rays, and the point nearest to all of them comes from
// one linear solve, without refinement or lens.
void Harvester::ScoreTrack360(const BlipChain& c, int32_t first, int32_t ampl, int32_t type,
                              std::vector<HarvestTrack>& out) const {
  const int64_t n = static_cast<int64_t>(c.pts.size());
  if (n < 2) return;
  std::vector<Vector> rays(static_cast<size_t>(n));
  Matrix A(2 * n, 3), b(2 * n, 1), x(3, 1);
  for (int64_t i = 0; i < n; ++i) {
    const auto& o = c.pts[static_cast<size_t>(i)];
    // No pose at the frame: the chain cannot be placed.
    if (zeroAt(o.frame)) return;
    const double lam = M_PI * o.u, phi = M_PI / 2 * o.v;
    // u spans the full circle and v half of one. Here (0, 0) looks along -z, u 0.5 along +x and v
    // 1 straight down.
    const Vector r(std::cos(phi) * std::sin(lam), -std::sin(phi), -std::cos(lam) * std::cos(phi));
    rays[static_cast<size_t>(i)] = r;
    const Transform& T = FrameTransform(o.frame);
    const Vector w = RotateVector(r, T), cpos = T.Origin();
    // Crossing with an axis that is not close to w keeps the product from vanishing. n1 and n2
    // both stand at right angles to the ray, and their two planes through the camera position meet
    // in it.
    Vector n1 = Cross(w, std::fabs(w.x) > 0.7 ? Vector(0, 1, 0) : Vector(1, 0, 0)).Normalized();
    const Vector n2 = Cross(w, n1).Normalized();
    for (int k = 0; k < 2; ++k) {
      const Vector& m = k ? n2 : n1;
      A(2 * i + k, 0) = m.x, A(2 * i + k, 1) = m.y, A(2 * i + k, 2) = m.z;
      b[2 * i + k] = Dot(m, cpos);
    }
  }
  if (A.SolveLeastSquaresPlain(x, b, 1e-6) != 0) return;
  const Vector X(x[0], x[1], x[2]);
  double sum = 0, peak = 0;
  for (int64_t i = 0; i < n; ++i) {
    const auto& o = c.pts[static_cast<size_t>(i)];
    const Vector q = X * Transform::Inverse(FrameTransform(o.frame));
    const Vector& r = rays[static_cast<size_t>(i)];
    const double qq = Dot(q, q) * Dot(r, r);
    const Vector cr = Cross(r, q);
    // The squared sine of the angle between the observed ray and the direction to the point; a
    // point at the camera itself counts as no error.
    const double s2 = qq > 0 ? Dot(cr, cr) / qq : 0;
    sum += s2;
    peak = std::max(peak, s2);
  }
  // An angle of pi is one unit of u, so dividing by pi squared puts the squared errors in the
  // units ScoreTrack uses.
  sum /= M_PI * M_PI, peak /= M_PI * M_PI;
  bool inside = true;
  double lu = 0, lv = 0;
  if (!lasso_.empty()) {
    inside = false;
    if (!zeroAt(lassoFrame_)) {
      const Vector q = X * Transform::Inverse(FrameTransform(lassoFrame_));
      // Inverts the mapping from u and v to rays above.
      lu = std::atan2(q.x, -q.z) / M_PI;
      lv = -(2 / M_PI) * std::atan2(q.y, std::sqrt(q.x * q.x + q.z * q.z));
      inside = WindingNumber(lu, lv, lasso_.data(), static_cast<int32_t>(lasso_.size() / 2)) != 0;
    }
  }
  Finish(c, first, ampl, type, X, sum, peak, inside, lu, lv, out);
}

// ---------------------------------------------------------------- selection

int32_t Harvester::Select() {
  const HarvestSettings& s = settings;
  const double half = imageWidth / 2;
  // The limits are set in pixels and the errors are in half widths: 1 pixel at width 1920 is
  // 1/960.
  const double avg = s.maxavgerr / half, pk = s.maxpeakerr / half;
  std::vector<const HarvestTrack*> avail;
  for (size_t i = 0; i < tracks.size(); ++i) {
    HarvestTrack& t = tracks[i];
    t.index = static_cast<int32_t>(i);
    // Both ends count: frames 10 to 50 against 30 to 100 give 50 - 30 + 1 = 21. Ranges that do not
    // meet give 0.
    t.overlap = std::max(0, std::min(t.lastFrame, s.interestStop) - std::max(t.firstFrame, s.interestStart) + 1);
    // The negated comparisons also reject a track whose error is NaN.
    if (!(t.rms < avg) || !(t.peak < pk) || t.ampl < s.minampl || t.overlap < s.minoverlap || t.count < s.minlen)
      continue;
    if (s.use_lasso && !t.inside) continue;
    const bool corner = (t.type & BLIP_CORNER) != 0;
    // Spots and corners each exclude the other kind; an unknown type lets nothing through.
    if (s.bliptype_id == HARVEST_SPOTS ? corner : s.bliptype_id == HARVEST_CORNERS ? !corner
                                                                                    : s.bliptype_id != HARVEST_EITHER)
      continue;
    avail.push_back(&t);
  }
  std::sort(avail.begin(), avail.end(), CompareHarvestTracks);
  // These point into tracks and hold only until tracks changes; Select has to run again after
  // that.
  avail_ = std::move(avail);
  chosen.clear();
  if (s.use_lasso && !lasso_.empty()) {
    Spread();
  } else {
    const size_t m = std::min(avail_.size(), static_cast<size_t>(std::max(s.npnt, 0)));
    for (size_t i = 0; i < m; ++i) chosen.push_back(avail_[i]->index);
  }
  return static_cast<int32_t>(avail_.size());
}

// Spreads the choice over the lasso's cells instead of taking the best overall, which could all
// lie in one corner. Cells are visited in random order, so when npnt runs out during a pass the
// cells left out are not the same ones each time.
void Harvester::Spread() {
  std::vector<HarvestBin> bins(144);
  for (int32_t i = 0; i < 144; ++i) {
    bins[static_cast<size_t>(i)].cell = i;
    bins[static_cast<size_t>(i)].key = HarvestRandom().Next() * std::ldexp(1.0, -31);
  }
  // avail_ is already sorted, so each bin receives its tracks best first.
  for (const HarvestTrack* t : avail_)
    if (t->cell >= 0 && t->cell < 144) bins[static_cast<size_t>(t->cell)].tracks.push_back(t);
  std::stable_sort(bins.begin(), bins.end(), [](const HarvestBin& a, const HarvestBin& b) { return a.key < b.key; });
  chosen.clear();
  // Each pass takes the next best track of each cell that still has one. With npnt 3 and cells
  // holding two, one and no tracks, the first pass takes two and the second one. A pass that takes
  // nothing ends the loop.
  for (size_t pass = 0; static_cast<int32_t>(chosen.size()) < settings.npnt; ++pass) {
    bool took = false;
    for (const HarvestBin& bin : bins) {
      if (static_cast<int32_t>(chosen.size()) >= settings.npnt) break;
      if (pass >= bin.tracks.size()) continue;
      chosen.push_back(bin.tracks[pass]->index);
      took = true;
    }
    if (!took) break;
  }
}

// ---------------------------------------------------------------- creating

void Harvester::CreateTrackers() {
  TrkAxs& axs = Trk(doc);
  axs.ClearTrkSelection();
  for (int32_t idx : chosen) {
    const HarvestTrack& h = tracks[static_cast<size_t>(idx)];
    const int32_t t = TrackerFromBlip(doc, obj, h.firstFrame, h.firstBlip);
    if (t < 0) continue;
    if (!settings.make_regular) TrackerEdit(doc, t).SetZwt(true);
    if (settings.set_color) axs.SetTrkColor(t, settings.color);
    // Stores the fitted position as the solved one, so the tracker has a place in the scene
    // without a new solve.
    axs.SetTrkSolved(t, Vector(h.x, h.y, h.z), 1);
    TrackerEdit(doc, t).SetError(h.rms);
    if (settings.select_new) axs.SetTrkSelected(t, true);
  }
}

// ---------------------------------------------------------------- the tool

void AddManyTrackers(SceneDoc& doc, int32_t obj, int32_t frame, const std::vector<Point>& lasso, void* parent) {
  const int32_t mode = ObjectRow(doc, obj).SolveMode();
  const char* why = nullptr;
  // A tripod solve has no camera movement, and without parallax no depth can be fitted.
  if (mode == SOLVE_TRIPOD || mode == SOLVE_REFINE_TRIPOD)
    why = kHarvestTripodText;
  else if (ObjectRow(doc, obj).PathCount() <= 0)
    why = kHarvestUnsolvedText;
  if (why) {
    // Without a parent window the refusal is silent and nothing changes.
    if (parent) UiMessageBox(kHarvestTitle, why, UIB_OK | UII_ERROR);
    return;
  }
  Harvester h(doc, obj, frame, lasso);
  h.PrepareCameras();
  if (gHaveRemembered)
    h.settings = gRemembered;
  else
    h.SetDefaults();
  // The interest range follows the current playback range even when the other settings are
  // remembered, since those may come from another scene.
  h.settings.interestStart = doc.playFirst;
  h.settings.interestStop = doc.playLast;
  h.ComputeLostness();
  HarvestHooks& hooks = CurrentHarvestHooks();
  // Without a parent the result is -1, the same as when no dialog ran: tracks are gathered and
  // selected here. On 1 the harvester is used as the dialog left it, and anything else cancels,
  // with no trackers made and no settings remembered.
  const int32_t r = parent ? hooks.RunDialog(h, parent) : -1;
  if (r == -1) {
    h.Gather();
    h.Select();
  } else if (r != 1) {
    return;
  }
  hooks.SetWaitCursor(true);
  // Large batches go through the Mondo pair instead of an ordinary undo step. Each Begin must be
  // closed by the Accept of its own kind.
  if (h.chosen.size() < static_cast<size_t>(kHarvestMondoCount)) {
    doc.BeginUndo();
    h.CreateTrackers();
    doc.AcceptUndo(kHarvestUndoName);
  } else {
    doc.BeginMondo();
    h.CreateTrackers();
    doc.AcceptMondo(kHarvestUndoName);
  }
  hooks.SetWaitCursor(false);
  gRemembered = h.settings;
  gHaveRemembered = true;
  hooks.RedrawAll(doc);
}
