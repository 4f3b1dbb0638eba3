/*
 * Estimates the relative pose, focal factors and 3D points of a camera pair from trackers linked
 * between the two eyes, and stores them in the solver's objects as a starting solution. StereoSeed
 * drives it: it fills a StereoEstimator, picks the frame indexes A and B, settles lenses and
 * search ranges, gathers observations, then builds a grid of StereoConfig candidates and refines
 * each one, serially or on a task pool. During the search the workers only read the shared
 * estimator and refine their own copies. The winner is polished, turned into points and written at
 * A. Later steps read fields filled by earlier ones, so the order is fixed.
 */
#include "solver/stereoseed.h"

#include <algorithm>
#include <cmath>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/stereogeom.h"
#include "solver/autoseed.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
// Depth given to a pair's point that fits at infinity.
constexpr double kFarDepth = 200.0;

// Full fields of view in degrees, tried when neither lens offers a field of view to start from.
const double kFovNormal[8] = {30, 40, 50, 60, 70, 80, 90, 100};
const double kFovSlow[15] = {30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 90, 100, 110, 120};

bool FixedLens(const CrankLens& L) { return L.fovMode == FOV_FIXED || L.fovMode == FOV_FIXED_ESTIMATE; }

// The order of v is iod, direction, elevation, vergence, tilt, roll; the channel numbers in Given
// and the mask bits in FitConfig use the same indexes.
StereoGeometry Geometry(const StereoConfig& c) {
  return StereoGeometry{c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]};
}

}  // namespace

bool StereoEstimator::Stopped() const { return crank && crank->stop && crank->stop->load() != 0; }

// Reads the left camera's settings only. value is written only when the answer is true, and a
// known channel without a sample at A counts as 0.
bool StereoEstimator::Given(int32_t ch, double* value) const {
  const CrankLens* L = left ? left->cam : nullptr;
  if (!L) return false;
  const int32_t m = L->stereoMode[ch];
  const bool bit = frameA < static_cast<int32_t>(L->stereoFlags.size()) && (L->stereoFlags[frameA] & (1u << ch));
  if (!(m == STEREO_KNOWN || (m == STEREO_VARYING && bit))) return false;
  const std::vector<double>& v = L->stereoVal[ch];
  *value = frameA < static_cast<int32_t>(v.size()) ? v[frameA] : 0.0;
  return true;
}

// focal belongs to the reference camera, which is the right one when fovFromPartner is set. With
// focal 2 and zoom 1.1 the left gets 2 and the right 2.2, or the reverse with the flag.
void StereoEstimator::Focals(const StereoConfig& c, double* fL, double* fR) const {
  if (fovFromPartner) {
    *fR = c.focal;
    *fL = c.focal * c.zoom;
  } else {
    *fL = c.focal;
    *fR = c.focal * c.zoom;
  }
}

// Row i must hold an object, since it is used unchecked here; StereoSeed tests that first. A
// missing or non-right partner fails without a log line, the other failures are logged.
bool StereoEstimator::Init(Crank& c, int32_t i) {
  crank = &c;
  left = c.obj[i].get();
  leftRow = i;
  rightRow = left->partner;
  name = left->text;
  if (rightRow < 0 || rightRow >= c.nobj || !c.obj[rightRow] || c.obj[rightRow]->stereo != CRSTEREO_RIGHT)
    return false;
  right = c.obj[rightRow].get();
  if (left->trks.empty() || right->trks.empty()) {
    c.Printf("%s: No trackers, please fix or set its solving mode to Disabled", name.c_str());
    return false;
  }
  c.Printf("%s: Beginning stereo estimation", name.c_str());
  // One aspect serves both cameras in Score, so the two may differ by no more than this tolerance.
  if (std::fabs(left->cam->shotAspectRaw - right->cam->shotAspectRaw) > 0.0005) {
    c.Printf("%s: Aspect ratios must match", name.c_str());
    return false;
  }
  aspect = left->cam->shotAspectRaw;
  invAspect = 1.0 / aspect;
  wldSize = left->wldSize;
  slow = c.scene.objects.GetObjEffort(left->objIdx) == 1;
  sameFov = left->cam->identiWeight != 0.0;
  dominance = left->cam->stereoDominance < 0 ? 0 : left->cam->stereoDominance;
  return true;
}

// A and B are indexes into the left camera's frames, while the scene stores frame numbers. With
// both ends set by the user both are used; with one set, A and B both take it; with none, the
// frame with the most shared trackers is chosen and written back to the scene.
bool ChooseStereoFrames(Crank& c, int32_t l, int32_t r, int32_t* A, int32_t* B) {
  CrankObj& L = *c.obj[l];
  CrankObj& R = *c.obj[r];
  const int32_t n = L.nframe;
  auto indexOf = [&](int32_t frame) {
    for (int32_t k = 0; k < n; ++k)
      if (L.frames[k] == frame) return k;
    return -1;
  };
  const bool autoA = c.scene.objects.GetObjAutoBegin(L.objIdx) != 0, autoB = c.scene.objects.GetObjAutoEnd(L.objIdx) != 0;
  int32_t a = indexOf(c.scene.paths.GetObjStartFrame(L.objIdx)), b = indexOf(c.scene.paths.GetObjEndFrame(L.objIdx));
  // indexOf gives -1 for a frame the camera does not list; when there are frames, both ends then
  // fall back to index 0.
  if (a < 0) a = n > 0 ? 0 : n - 1;
  b = std::clamp(b, 0, std::max(0, n - 1));
  if (!autoA && !autoB) {
    *A = a, *B = b;
    return true;
  }
  if (!autoA) {
    *A = *B = a;
    return true;
  }
  if (!autoB) {
    *A = *B = b;
    return true;
  }
  std::vector<int32_t> count(static_cast<size_t>(std::max(0, n)), 0);
  // Counts, per frame, the linked trackers with nonzero weight in both eyes. It runs in both
  // directions because a link may be held on either side; a pair linked both ways counts twice.
  auto tally = [&](CrankObj& own, CrankObj& other) {
    for (auto& t : own.trks) {
      if (!t->link || t->link->owner != &other) continue;
      for (int32_t f = 0; f < n && f < t->nkeys && f < t->link->nkeys; ++f)
        count[f] += t->keys[f].w != 0.0f && t->link->keys[f].w != 0.0f;
    }
  };
  tally(L, R);
  tally(R, L);
  int32_t best = -1;
  // The strict comparison keeps the earliest of equal frames: counts 3, 5, 5 choose index 1. No
  // shared tracker at all leaves best at -1 and fails.
  for (int32_t f = 0; f < n; ++f)
    if (count[f] > 0 && (best < 0 || count[f] > count[best])) best = f;
  if (best < 0) return false;
  *A = *B = best;
  c.scene.paths.SetObjStartFrame(L.objIdx, L.frames[best]);
  c.scene.paths.SetObjEndFrame(L.objIdx, L.frames[best]);
  return true;
}

bool StereoEstimator::SetupLensAndRanges() {
  CrankLens& L = *left->cam;
  CrankLens& R = *right->cam;
  const int32_t A = frameA;
  const bool distorted = [&] {
    for (CrankLens* k : {&L, &R})
      for (int i = 0; i < 3; ++i)
        if (k->plainLens[i] != 0.0) return true;
    return false;
  }();
  if (distorted)
    crank->Printf("%s: Existing lens distortion will be ignored during Stereo/Stereo seeding.", name.c_str());
  // Only a fixed lens against a zooming one is refused; a lens in known mode may be paired with
  // either.
  if ((FixedLens(L) && R.fovMode == FOV_ZOOM) || (FixedLens(R) && L.fovMode == FOV_ZOOM)) {
    crank->Printf("%s: both lenses must be either fixed or zooming.", name.c_str());
    return false;
  }
  auto focalOf = [&](const CrankLens& k) { return k.invTanHalfFov[A] * k.fovScale; };
  auto known = [&](const CrankLens& k) {
    return k.fovMode == FOV_KNOWN || (A < static_cast<int32_t>(k.knownInvTan.size()) && k.knownInvTan[A] != 0.0) ||
           k.nLensValid > 0;
  };
  double fL = focalOf(L), fR = focalOf(R);
  bool knownL = known(L), knownR = known(R);
  // With a shared field of view the known side lends its focal factor to the other. If both are
  // known the left one wins, and if neither is, the right copies the left's value but stays
  // unknown.
  if (sameFov) {
    if (knownR && !knownL)
      knownL = true, fL = fR;
    else
      knownR = knownL, fR = fL;
  }
  // Focal factor to full angle in degrees: a factor of 1 gives 2 atan(1) = 90. BuildConfigs
  // applies the inverse.
  const double FL = 2.0 * std::atan(1.0 / fL) / kDeg, FR = 2.0 * std::atan(1.0 / fR) / kDeg;
  fovFromPartner = 0;
  zoom = 1.0;
  zoomFree = sameFov ? 0 : 1;
  fovList.clear();
  // The ratio is fixed only when both focal factors are known. With one known, that camera becomes
  // the reference and the other's ratio stays free in the fit, unless the two share one field of
  // view.
  if (knownL) {
    fovList.push_back(FL);
    if (knownR) zoom = fR / fL, zoomFree = 0;
  } else if (knownR) {
    fovList.push_back(FR);
    fovFromPartner = 1;
  } else if (L.fovMode == FOV_FIXED_ESTIMATE) {
    fovList.push_back(FL);
  } else if (R.fovMode == FOV_FIXED_ESTIMATE) {
    fovList.push_back(FR);
    fovFromPartner = 1;
  } else if (slow) {
    fovList.assign(kFovSlow, kFovSlow + 15);
  } else {
    fovList.assign(kFovNormal, kFovNormal + 8);
  }
  fovSingle = fovList.size() == 1 ? fovList[0] : 0.0;
  fixedMask = 0;
  double v;
  // Lowest value, highest value and step, in degrees.
  const double dirGrid[3] = {slow ? -40.0 : -10.0, slow ? 40.0 : 10.0, 5.0};
  const double eleGrid[3] = {slow ? -35.0 : -8.0, slow ? 35.0 : 8.0, slow ? 5.0 : 4.0};
  // A given direction shrinks the range to one value, and its mask bit keeps the fits from moving
  // it. The step must stay above zero even so, or the grid loop in BuildConfigs would not end.
  if (Given(1, &v)) {
    directionRange[0] = directionRange[1] = v / kDeg, directionRange[2] = 5;
    fixedMask |= 2;
  } else {
    std::copy(dirGrid, dirGrid + 3, directionRange);
  }
  if (Given(2, &v)) {
    elevationRange[0] = elevationRange[1] = v / kDeg, elevationRange[2] = 5;
    fixedMask |= 4;
  } else {
    std::copy(eleGrid, eleGrid + 3, elevationRange);
  }
  return true;
}

// Fills two lists: pairs has one entry per linked tracker pair seen at A, and obs one per pair and
// frame from A to B. With A = 10, B = 12 and 20 pairs visible throughout, that is 20 pairs and 60
// observations. The search scores obs; the final points come from pairs.
bool StereoEstimator::CollectPairs() {
  const bool leftDominant = StereoSideSign(dominance) < 0;
  CrankObj& sec = leftDominant ? *right : *left;
  CrankObj& other = leftDominant ? *left : *right;
  pairs.clear();
  obs.clear();
  // Links are followed from the secondary camera's trackers to the dominant one's, then sorted
  // into left and right, so the stored sides do not depend on dominance.
  for (auto& tp : sec.trks) {
    CrankTrk* t = tp.get();
    if (!t->link || t->link->owner != &other) continue;
    CrankTrk* tl = leftDominant ? t->link : t;
    CrankTrk* tr = leftDominant ? t : t->link;
    const int32_t A = frameA;
    // A pair must be seen by both eyes at A, even if later frames would show it, because its point
    // is computed there.
    if (A >= tl->nkeys || A >= tr->nkeys || tl->keys[A].w == 0.0f || tr->keys[A].w == 0.0f) continue;
    StereoPair p;
    p.uL = tl->keys[A].u, p.vL = tl->keys[A].v, p.uR = tr->keys[A].u, p.vR = tr->keys[A].v;
    p.trkL = tl, p.trkR = tr, p.far = tl->isFar;
    pairs.push_back(p);
    tl->bestFrame = tr->bestFrame = A;
    for (int32_t f = A; f <= frameB; ++f) {
      if (f >= tl->nkeys || f >= tr->nkeys || tl->keys[f].w == 0.0f || tr->keys[f].w == 0.0f) continue;
      obs.push_back({tl->keys[f].u, tl->keys[f].v, tr->keys[f].u, tr->keys[f].v, p.far});
    }
  }
  return !pairs.empty();
}

void StereoEstimator::BuildConfigs() {
  configs.clear();
  if (left->is_object == POSE_CAMERA) {
    // The small slack keeps the last grid value despite rounding. The normal ranges give 5
    // directions by 5 elevations, so 200 candidates with 8 fields of view; the slow ones give 17
    // by 15 by 15, or 3825.
    for (double d = directionRange[0]; d <= directionRange[1] + 1e-9; d += directionRange[2])
      for (double e = elevationRange[0]; e <= elevationRange[1] + 1e-9; e += elevationRange[2])
        for (double F : fovList) {
          StereoConfig c;
          // The base line is held at 1 because image positions alone cannot tell a larger scene
          // from a nearer one.
          c.v[0] = 1.0, c.v[1] = d * kDeg, c.v[2] = e * kDeg;
          c.focal = 1.0 / std::tan(F * kDeg / 2.0);
          c.zoom = zoom;
          configs.push_back(c);
        }
    return;
  }
  // Moving objects: the cameras are solved; their geometry at A as it stands.
  StereoConfig base;
  const CrankObj* lc = left->cam ? left->cam->camRec : nullptr;
  const CrankObj* rc = right->cam ? right->cam->camRec : nullptr;
  // Without both camera records the geometry stays all zeros, and only the focal values differ
  // between candidates.
  if (lc && rc) {
    StereoGeometry g;
    StereoFromPoses(dominance, lc->GetFramePose(frameA), rc->GetFramePose(frameA), g);
    base.v[0] = g.iod, base.v[1] = g.direction, base.v[2] = g.elevation;
    base.v[3] = g.vergence, base.v[4] = g.tilt, base.v[5] = g.roll;
  }
  for (double F : fovList) {
    StereoConfig c = base;
    c.focal = 1.0 / std::tan(F * kDeg / 2.0);
    c.zoom = zoom;
    configs.push_back(c);
  }
}

// Returns the root mean square image error of the list under c, averaged over both cameras, and 0
// for an empty list. With out given, it also stores one point per observation in the dominant
// camera's frame. It changes no member itself, which lets workers call it at the same time.
double StereoEstimator::Score(const StereoConfig& c, const std::vector<StereoObs>& list, std::vector<Vector>* out) {
  Transform rel;
  StereoRelXform(dominance, Geometry(c), rel);
  // The rows are the secondary camera's axes and T its position, both in the dominant camera's
  // frame.
  const Vector X = rel.Row(0), Y = rel.Row(1), Z = rel.Row(2), T = rel.Origin();
  double fL, fR;
  Focals(c, &fL, &fR);
  const bool rightDominant = StereoSideSign(dominance) > 0;
  const double fd = rightDominant ? fR : fL, fs = rightDominant ? fL : fR, a = aspect;
  if (out) out->assign(list.size(), Vector());
  double sum = 0.0;
  for (size_t i = 0; i < list.size(); ++i) {
    const StereoObs& o = list[i];
    const double ud = rightDominant ? o.uR : o.uL, vd = rightDominant ? o.vR : o.vL;
    const double us = rightDominant ? o.uL : o.uR, vs = rightDominant ? o.vL : o.vR;
    // Image position to viewing ray: the camera looks along -z, v runs opposite to y, and the
    // aspect scales the vertical.
    const Vector ra(ud / fd, -vd / (a * fd), -1.0);
    const Vector r0(us / fs, -vs / (a * fs), -1.0);
    const Vector rb = X * r0.x + Y * r0.y + Z * r0.z;
    const Vector ua1 = ra / ra.Length(), ub1 = rb / rb.Length();
    Vector p, d;
    // A far point has no usable depth, so the base line is ignored and the mean of the two ray
    // directions serves both cameras.
    if (o.far) {
      p = (ua1 + ub1) * 0.5;
      d = p;
    } else {
      // The point on the dominant ray at the inverse depth w whose secondary
      // ray best fits the observed one (ub x (ua - w T) = 0 in least
      // squares), kept between infinity (w 0) and one base line from the
      // camera. Unlike the closest approach of the two rays, this is smooth
      // in the geometry: skew rays whose closest points lie on the base line
      // and diverging rays take no jump to a fallback point.
      const Vector c0 = Cross(ub1, ua1), c1 = Cross(ub1, T);
      const double den = Dot(c1, c1), base = T.Length();
      double w = den > 0.0 ? Dot(c0, c1) / den : 0.0;
      w = std::clamp(w, 0.0, base > 0.0 ? 1.0 / base : 0.0);
      // This is the true direction multiplied by w, which leaves its projection unchanged and
      // stays finite at w = 0.
      d = ua1 - T * w;  // direction from the secondary camera
      p = ua1 * (w * kFarDepth > 1.0 ? 1.0 / w : kFarDepth);
    }
    if (out) (*out)[i] = p;
    // A near point lies on the dominant ray, so it projects back onto its own observation and the
    // error comes from the secondary image; a far point can miss in both.
    const Vector pd = o.far ? p : ua1;  // seen from the dominant camera
    double xa = 0.0, ya = 0.0;
    if (pd.z != 0.0) xa = fd * pd.x / -pd.z, ya = -fd * a * pd.y / -pd.z;
    const Vector q(Dot(X, d), Dot(Y, d), Dot(Z, d));
    double xb = 0.0, yb = 0.0;
    if (q.z != 0.0) xb = fs * q.x / -q.z, yb = -fs * a * q.y / -q.z;
    // Vertical differences are divided by the aspect, so both axes are measured in the same unit.
    const double e0 = ud - xa, e1 = (vd - ya) * invAspect, e2 = us - xb, e3 = (vs - yb) * invAspect;
    sum += e0 * e0 + e1 * e1 + e2 * e2 + e3 * e3;
  }
  // The 0.5 accounts for the two images of each observation.
  return list.empty() ? 0.0 : std::sqrt(sum * 0.5 / static_cast<double>(list.size()));
}

double StereoEstimator::ScoreConfig(const StereoConfig& c) { return Score(c, obs, nullptr); }

// Scores the pairs at A alone and fills points in the order of pairs; AdoptStereoPoints relies on
// the matching index.
double StereoEstimator::FinalPoints(const StereoConfig& c) {
  std::vector<StereoObs> list;
  for (const StereoPair& p : pairs) list.push_back({p.uL, p.vL, p.uR, p.vR, p.far});
  return Score(c, list, &points);
}

int DualVarMet::DerivKind(int) { return est.centralDiff ? 2 : 1; }

// Each trial starts from a fresh copy of base, so values without a slot keep what the fit was
// given.
double DualVarMet::Evaluate() {
  StereoConfig c = base;
  for (size_t k = 0; k < slot.size(); ++k) {
    if (slot[k] < 0)
      c.zoom = p[k];
    else
      c.v[slot[k]] = p[k];
  }
  return est.ScoreConfig(c);
}

// A set bit k in mask holds v[k]; the clear ones become variables. slot, lo and hi grow together,
// so one index means the same variable in all three. Mask 0x3f with zoomFreeHere leaves only the
// zoom, kept within 0.85 to 1.15.
void StereoEstimator::FitConfig(StereoConfig& c, int32_t zoomFreeHere, int32_t mask, const double lower[6],
                                const double upper[6]) {
  DualVarMet m(*this, c);
  for (int32_t k = 0; k < 6; ++k)
    if (!(mask & (1 << k))) m.slot.push_back(k), m.lo.push_back(lower[k]), m.hi.push_back(upper[k]);
  if (zoomFreeHere) m.slot.push_back(-1), m.lo.push_back(0.85), m.hi.push_back(1.15);
  // With nothing to vary there is no minimisation, but the candidate still needs its error for the
  // comparison.
  if (m.slot.empty()) {
    c.fom = ScoreConfig(c);
    return;
  }
  m.Init(static_cast<int>(m.slot.size()));
  for (size_t k = 0; k < m.slot.size(); ++k) m.p[k] = m.slot[k] < 0 ? c.zoom : c.v[m.slot[k]];
  m.Minimize();
  for (size_t k = 0; k < m.slot.size(); ++k) (m.slot[k] < 0 ? c.zoom : c.v[m.slot[k]]) = m.p[k];
  c.fom = m.cost;
}

// The bounds of a camera pair's fit around c: direction and elevation 30
// degrees either way, the turns 30 (Slow 60) degrees from zero.
static void FitBounds(const StereoConfig& c, int32_t slow, double lo[6], double hi[6]) {
  const double turn = (slow ? 60.0 : 30.0) * kDeg;
  const double l[6] = {c.v[0], c.v[1] - 30 * kDeg, c.v[2] - 30 * kDeg, -turn, -turn, -turn};
  const double h[6] = {c.v[0], c.v[1] + 30 * kDeg, c.v[2] + 30 * kDeg, turn, turn, turn};
  std::copy(l, l + 6, lo);
  std::copy(h, h + 6, hi);
}

// Runs after the search, since centralDiff is shared by all fits and must be back at 0 when done.
// The bounds are centred anew on the best candidate, and the copy replaces it only if its error is
// lower.
void StereoEstimator::PolishConfig(StereoConfig& c) {
  if (left->is_object != POSE_CAMERA || c.fom > 0.025) return;
  // Forward differences in the narrow valley of the base line direction err by
  // about h/2 times the steep curvature of the turns, far more than the
  // valley's slope, and the search can end short of the minimum.
  double lo[6], hi[6];
  FitBounds(c, slow, lo, hi);
  int32_t mask = fixedMask | 1;
  double v;
  for (int32_t ch = 3; ch < 6; ++ch)
    if (Given(ch, &v)) mask |= 1 << ch;
  StereoConfig p = c;
  centralDiff = 1;
  FitConfig(p, zoomFree, mask, lo, hi);
  centralDiff = 0;
  if (p.fom < c.fom) c = p;
}

// The first stage holds direction and elevation at their grid values (mask 6 is bits 1 and 2) and
// fits the turns and any free zoom from zero turns. Only a candidate that then reaches 0.025 gets
// the costlier second fit, where direction and elevation move too unless given.
void StereoEstimator::RefineTwoStage(StereoConfig& c) {
  double lo[6], hi[6];
  FitBounds(c, slow, lo, hi);
  int32_t mask = fixedMask | 1;
  for (int32_t ch = 3; ch < 6; ++ch) {
    double v;
    if (Given(ch, &v)) {
      mask |= 1 << ch;
      c.v[ch] = v;
    } else {
      c.v[ch] = 0.0;
    }
  }
  FitConfig(c, zoomFree, mask | 6, lo, hi);
  if (c.fom <= 0.025) FitConfig(c, zoomFree, mask, lo, hi);
}

void StereoEstimator::RefineConfig(StereoConfig& c) {
  if (left->is_object == POSE_CAMERA) {
    RefineTwoStage(c);
    return;
  }
  // Never used as limits: mask 0x3f holds all six values, so an object's fit varies the zoom
  // alone.
  const double none[6] = {0, 0, 0, 0, 0, 0};
  if (zoomFree)
    FitConfig(c, 1, 0x3f, none, none);
  else
    c.fom = ScoreConfig(c);
}

EvalDualConfigTask::EvalDualConfigTask(StereoEstimator& e, int32_t workers)
    : est(e), best(static_cast<size_t>(std::max(1, workers))) {
  for (StereoConfig& b : best) b.fom = 1e30;
}

void EvalDualConfigTask::Run(int first, int count, int worker) {
  // worker indexes best directly, so it must be below the worker count given to the constructor.
  // Each worker writes only its own slot, so no lock is needed.
  StereoConfig& mine = best[static_cast<size_t>(worker)];
  for (int k = first; k < first + count; ++k) {
    if (est.Stopped()) return;
    StereoConfig c = est.configs[static_cast<size_t>(k)];
    est.RefineConfig(c);
    if (c.fom < mine.fom) mine = c;
  }
}

// Returns the lowest error, or -1 once stopped; real errors are square roots and cannot be
// negative, so the caller can tell them apart.
double StereoEstimator::SearchConfigs(StereoConfig& best) {
  best = StereoConfig();
  best.fom = 1e30;
  const int32_t n = static_cast<int32_t>(configs.size());
  ParallelTaskPool* pool = crank ? crank->pool : nullptr;
  const int32_t workers = crank ? crank->workerSlots : 0;
  if (!pool || workers <= 0 || n <= 1) {
    for (StereoConfig c : configs) {
      RefineConfig(c);
      if (c.fom < best.fom) best = c;
      if (Stopped()) return -1.0;
    }
    return best.fom;
  }
  EvalDualConfigTask task(*this, workers);
  // Rounded up to about 16 blocks per worker, so uneven fits spread out: 200 candidates on 8
  // workers give blocks of 2.
  const int quantum = std::max(1, (n + 16 * workers - 1) / (16 * workers));
  pool->Run(task, 0, n, quantum);
  if (Stopped()) return -1.0;
  for (const StereoConfig& c : task.best)
    if (c.fom < best.fom) best = c;
  return best.fom;
}

// Both trackers of a pair receive the same point and become solvable; then the most distant
// candidates lose that status again. Needs FinalPoints to have filled points.
void AdoptStereoPoints(StereoEstimator& e) {
  struct Cand {
    double score;
    size_t k;
  };
  std::vector<Cand> cands;
  const int32_t N = static_cast<int32_t>(e.pairs.size());
  for (size_t k = 0; k < e.pairs.size() && k < e.points.size(); ++k) {
    StereoPair& p = e.pairs[k];
    for (CrankTrk* t : {p.trkL, p.trkR}) t->trkPos = e.points[k], t->solvable = 1;
    // Distance from the dominant camera. The limit is 4 times wldSize but at most 80: a size of 10
    // gives 40, a size of 30 gives 80.
    const double len = e.points[k].Length();
    if (!p.trkL->isFar && !(p.trkL->trkLockAsked & 7) && !p.trkL->link && len > std::min(4.0 * e.wldSize, 80.0))
      cands.push_back({len, k});
  }
  // Despite its name, the largest number of pairs to un-seed. With 20 pairs it is min(8, 10) = 8,
  // with 30 min(18, 15) = 15, and with 12 or fewer 0, so at least 12 pairs stay seeded when there
  // are that many.
  const int32_t keep = std::min(std::max(N - 12, 0), static_cast<int32_t>(std::lround(N / 2.0)));
  if (static_cast<int32_t>(cands.size()) > keep) {
    // Farthest first, so the cut below spares the nearer candidates.
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score > b.score; });
    cands.resize(static_cast<size_t>(keep));
  }
  for (const Cand& c : cands)
    for (CrankTrk* t : {e.pairs[c.k].trkL, e.pairs[c.k].trkR}) t->solvable = 0, t->bestFrame = -1;
}

bool StereoSeed(Crank& c, int32_t i) {
  if (i < 0 || i >= c.nobj || !c.obj[i] || c.obj[i]->stereo != CRSTEREO_LEFT) return false;
  StereoEstimator e;
  if (!e.Init(c, i)) return false;
  const char* name = e.name.c_str();
  if (!ChooseStereoFrames(c, e.leftRow, e.rightRow, &e.frameA, &e.frameB)) {
    c.Printf("%s: Can't locate satisfactory initial frames", e.left->text.c_str());
    return false;
  }
  if (!e.SetupLensAndRanges()) return false;
  CrankLens& L = *e.left->cam;
  CrankLens& R = *e.right->cam;
  const int32_t first = c.scene.shots.ShotFirstNumber(L.shot);
  c.Printf("%s: Using frames %d and %d for starters", name, first + L.frames[e.frameA], first + L.frames[e.frameB]);
  if (c.uiHook) c.uiHook->ShowLog();
  if (!e.CollectPairs()) return false;
  e.BuildConfigs();
  StereoConfig best;
  const double fom = e.SearchConfigs(best);
  if (fom < 0.0) {
    // Stopped: nothing usable was found, and the solve ends on the stop word.
    c.Printf("%s: Aborted estimation", name);
    return false;
  }
  // Polishing comes before the points are computed, so that they match the geometry stored below.
  e.PolishConfig(best);
  c.Printf("%s: Completed point estimation, best fom %lg", name, best.fom);
  e.FinalPoints(best);
  AdoptStereoPoints(e);
  double fL, fR;
  e.Focals(best, &fL, &fR);
  const int32_t A = e.frameA;
  for (auto [cam, f] : {std::pair<CrankLens*, double>{&L, fL}, std::pair<CrankLens*, double>{&R, fR}}) {
    const bool knownAtA = A < static_cast<int32_t>(cam->knownInvTan.size()) && cam->knownInvTan[A] != 0.0;
    // The product of fovScale and invTanHalfFov is the focal factor, so setting them to f and 1
    // stores f. Lenses in known mode, and zooms with a known value at A, keep what they have.
    if (FixedLens(*cam) || (cam->fovMode == FOV_ZOOM && !knownAtA)) {
      cam->fovScale = f;
      cam->invTanHalfFov[A] = 1.0;
    }
    cam->SetLensValid(A, true);
  }
  Transform T;
  StereoRelXform(e.dominance, Geometry(best), T);
  const bool rightDominant = StereoSideSign(e.dominance) > 0;
  // The dominant camera is placed at the origin without rotation, and the other takes the relative
  // pose. This agrees with the points, which are in the dominant camera's frame.
  CrankObj& moved = rightDominant ? *e.left : *e.right;
  CrankObj& origin = rightDominant ? *e.right : *e.left;
  double Rm[3][3], I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) Rm[a][b] = T.m[a][b];
  moved.SetRot(A, Rm);
  if (e.left->is_object == OBJ_IN_CAM) {
    // An object held in its camera maps the dominant camera's frame (where the
    // points are) into the secondary camera: the same axes, position -R q.
    const Vector q = T.Origin();
    moved.SetPos(A, Vector(-Dot(T.Row(0), q), -Dot(T.Row(1), q), -Dot(T.Row(2), q)));
  } else {
    moved.SetPos(A, T.Origin());
  }
  origin.SetRot(A, I);
  origin.SetPos(A, Vector());
  // An object posed in the world: its points lie in the dominant camera's
  // frame at A, so it takes that camera's pose there (both eyes see one rigid
  // object).
  const CrankObj* domCam = origin.cam ? origin.cam->camRec : nullptr;
  if (e.left->is_object != POSE_CAMERA && domCam)
    for (CrankObj* ob : {e.left, e.right})
      if (ob->is_object == OBJ_IN_WLD) ob->SetFramePose(A, domCam->GetFramePose(A));
  e.left->SetCamValid(A, true);
  e.right->SetCamValid(A, true);
  // Comes after both poses at A are set and marked valid, and applies to camera pairs only.
  if (e.left->is_object == POSE_CAMERA) {
    TiltSeedFrame(c, e.leftRow, A);
    TiltSeedFrame(c, e.rightRow, A);
  }
  // A signed frame count including both ends: A = 10 and B = 14 give 5, while B = 6 gives -5.
  e.left->seedSpan = e.frameB >= A ? e.frameB - A + 1 : e.frameB - A - 1;
  return true;
}
