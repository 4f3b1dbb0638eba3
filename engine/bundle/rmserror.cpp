// The reprojection error of a solution: every solved tracker projected into
// every frame where it has a key, per tracker, per object and for the solve.
#include <algorithm>
#include <cmath>

#include "bundle/bundlestep.h"
#include "bundle/crank.h"
#include "bundle/linearise.h"
#include "bundle/partialens.h"
#include "bundle/projderiv.h"
#include "foundation/parallel.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "numeric/lanes.h"

namespace {

bool HasWorkers(const Crank& c) { return c.pool && c.workerSlots > 0; }

// Sets the engine up for the lens as it is at frame f. The result stays valid for other frames
// only while the lens does not vary, which FrameSums checks.
void EngineAt(const CrankLens& L, int32_t f, SolverLensEng& eng) {
  L.SolverParmsAt(f, eng.parms);
  eng.aspect = L.shotAspectRaw;
  eng.noDistortion = 0;
  eng.isAdvanced = eng.parms.model != 1;
  eng.SelectKernels();
}

// Camera-space position of tracker t of o at frame f.
void CameraSpace(const CrankObj& o, const CrankTrk& t, int32_t f, double c[3]) {
  const double* R = o.Rot(f);
  const double* T = &o.pathPos[3 * static_cast<size_t>(f)];
  const double X[3] = {t.trkPos.x, t.trkPos.y, t.trkPos.z};
  // For a camera, R turns world into camera space, so the position is taken relative to the camera
  // first. A far tracker is a pure direction, and the camera's position must not shift it.
  if (o.is_object == POSE_CAMERA) {
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = t.isFar ? X[i] : X[i] - T[i];
    for (int i = 0; i < 3; ++i) c[i] = R[3 * i] * d[0] + R[3 * i + 1] * d[1] + R[3 * i + 2] * d[2];
    return;
  }
  double w[3];
  // An object's pose runs the other way, from object space outwards, so the rotation comes before
  // the translation.
  for (int i = 0; i < 3; ++i) w[i] = R[3 * i] * X[0] + R[3 * i + 1] * X[1] + R[3 * i + 2] * X[2] + T[i];
  // For this kind the pose already leads into camera space. Any other object has reached world
  // space here and still has to pass through the pose of its camera's record below.
  if (o.is_object == OBJ_IN_CAM) {
    std::copy(w, w + 3, c);
    return;
  }
  const CrankObj& K = *o.cam->camRec;
  const double* RK = K.Rot(f);
  const double* CK = &K.pathPos[3 * static_cast<size_t>(f)];
  for (int i = 0; i < 3; ++i) w[i] -= CK[i];
  for (int i = 0; i < 3; ++i) c[i] = RK[3 * i] * w[0] + RK[3 * i + 1] * w[1] + RK[3 * i + 2] * w[2];
}

// Adds the error of frames [first, first + count) of o into tab (2 per tracker).
void FrameSums(Crank& crank, CrankObj& o, int32_t first, int32_t count, double factor, double* tab) {
  (void)crank;
  CrankLens& L = *o.cam;
  const double a = L.shotAspectRaw, ia2 = 1.0 / (a * a);
  SolverLensEng eng;
  // The engine is set up at the first valid frame that needs it and again at later frames only if
  // the lens varies.
  bool engineSet = false;
  const bool plain = L.lensModel == 1;
  std::vector<int32_t> keyed(static_cast<size_t>(o.ntrks));
  // Both speeds must be positive for the blur weighting; otherwise the plain residual is summed.
  const bool blur = o.blurSpeedPx[0] > 0.0 && o.blurSpeedPx[1] > 0.0;
  // The common form's terms in lanes: a camera through a calculator lens.
  const bool lanes = o.is_object == POSE_CAMERA && L.pl && !L.rollingShutterSolved && !blur && LaneWidth() > 1;
  std::vector<CommonKey> keys(lanes ? static_cast<size_t>(o.ntrks) : 0);
  // Holds two runs for the keys of a frame: n error terms, then n weights.
  std::vector<double> terms(lanes ? 2 * static_cast<size_t>(o.ntrks) : 0);
  for (int32_t f = first; f < first + count; ++f) {
    if (!o.camValid[f]) continue;
    if (!L.pl && (!engineSet || L.lensVaries)) {
      EngineAt(L, f, eng);
      engineSet = true;
    }
    const double m = L.mainParm ? L.mainParm->ValueAt(f) : 0.0;
    const double F = L.invTanHalfFov[f] * L.fovScale;
    // The trackers with a weighted key here, in order, without a branch on
    // each (which ones are keyed varies from frame to frame).
    int32_t n = 0;
    for (int32_t k = 0; k < o.ntrks; ++k) {
      const CrankTrk& t = *o.trks[k];
      keyed[n] = k;
      // The index is written first and kept only if n advances; otherwise the next tracker
      // overwrites it. With trackers 0 and 2 keyed out of three, slot 1 gets 1 and then 2, and n
      // ends at 2. The single & evaluates both sides, so keys[f] must exist even for a tracker
      // that is not solvable.
      n += (t.solvable != 0) & (t.keys[f].w * factor != 0.0);
    }
    // The main parameter is tested per frame: frames where it is zero can take the lane form, the
    // rest go through the general loop.
    if (lanes && m == 0.0 && n > 0) {
      // The defaults of ObsGeometry supply the rest of the common form: a camera pose, unit world
      // size and no main parameter.
      ObsGeometry g;
      g.R = o.Rot(f);
      g.T = &o.pathPos[3 * static_cast<size_t>(f)];
      g.F = F, g.a = a;
      for (int32_t i = 0; i < n; ++i) {
        const CrankTrk& t = *o.trks[keyed[i]];
        CommonKey& k = keys[i];
        k.X[0] = t.trkPos.x, k.X[1] = t.trkPos.y, k.X[2] = t.trkPos.z;
        k.isFar = t.isFar;
        k.u = t.keys[f].u, k.v = t.keys[f].v, k.w0 = t.keys[f].w * factor;
      }
      double* const e = terms.data();
      double* const w = e + n;
      CommonErrors(g, *L.pl, f, keys.data(), n, ia2, e, w);
      // The terms are packed by key, so keyed leads each one back to its tracker's pair in tab.
      for (int32_t i = 0; i < n; ++i) tab[2 * keyed[i]] += e[i], tab[2 * keyed[i] + 1] += w[i];
      continue;
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t k = keyed[i];
      const CrankTrk& t = *o.trks[k];
      const TrkKey key = t.keys[f];
      const double c = key.w * factor;
      double p[3];
      CameraSpace(o, t, f, p);
      // The camera looks along -z, so a point in front has positive z. With F = 2, a = 1.5 and p =
      // (1, 0.5, -4), z is 4, x is 0.5 and y is -0.375.
      const double z = -p[2];
      const double x = F * p[0] / z;
      // The main parameter lengthens the depth for y alone, and not for far trackers. In the
      // example above m = 1 would turn y into -1.5 / 5 = -0.3.
      const double y = (m != 0.0 && !t.isFar) ? -F * a * p[1] / (z + m) : -F * a * p[1] / z;
      double up = x, vp = y;
      // A calculator takes precedence over the engine. The plain model with all three parameters
      // zero leaves the point undistorted and saves the call.
      if (L.pl) {
        double out[2], J[4], P[2];
        L.pl->Distort(f, x, y, out, J, nullptr, 0, P, 1);
        up = out[0], vp = out[1];
      } else if (!plain || L.plainLens[0] != 0.0 || L.plainLens[1] != 0.0 || L.plainLens[2] != 0.0) {
        const Point q = eng.Distort(Point(x, y), F);
        up = q.x, vp = q.y;
      }
      double u = key.u, v = key.v;
      // The image velocity comes from a neighbouring weighted key: the next one first for v >= 0,
      // the previous one first for v < 0, the other as fallback. With neither, du and dv stay zero
      // and the key is not moved. For rollingShutter 0.4, v = 0.5, du = 0.1 and dv = 0, h is 0.2,
      // s is 0.1 and u drops by 0.01.
      if (L.rollingShutterSolved) {
        const double h = 0.5 * L.rollingShutter;
        double du = 0.0, dv = 0.0;
        const bool next = f + 1 < L.nframe && f + 1 < static_cast<int32_t>(t.keys.size()) && t.keys[f + 1].w != 0.0f;
        const bool prev = f >= 1 && t.keys[f - 1].w != 0.0f;
        const bool fwd = v >= 0.0 ? next : (!prev && next);
        const bool back = v >= 0.0 ? (!next && prev) : prev;
        if (fwd)
          du = t.keys[f + 1].u - key.u, dv = t.keys[f + 1].v - key.v;
        else if (back)
          du = key.u - t.keys[f - 1].u, dv = key.v - t.keys[f - 1].v;
        const double s = v * h / (1.0 + dv * h);
        u -= du * s;
        v -= dv * s;
      }
      // The weight goes into the residual and is therefore squared in the error, which matches the
      // c * c summed as weight below.
      const double ru = (u - up) * c, rv = (v - vp) * c;
      // mix holds a symmetric 2x2 matrix as (00, 01, 11), applied to the residual after v is
      // divided by the aspect. Where BlurMix returns false the plain sum is used.
      if (double mix[3]; blur && BlurMix(o, t, f, mix)) {
        const double mu = mix[0] * ru + mix[1] * rv / a, mv = mix[1] * ru + mix[2] * rv / a;
        tab[2 * k] += mu * mu + mv * mv;
      } else {
        // Projection scales v by the aspect a; dividing by its square brings v back to the unit of
        // u before the two are added.
        tab[2 * k] += rv * rv * ia2 + ru * ru;
      }
      tab[2 * k + 1] += c * c;
    }
  }
}

// A table is zeroed at its first use for an object, so an empty one marks a share that did
// nothing. NetRms sizes the outer vector beforehand; growing it here while shares run would move
// the tables of the others.
std::vector<double>& Table(Crank& c, int32_t share, int32_t ntrks) {
  if (static_cast<int32_t>(c.rmsScratch.size()) <= share) c.rmsScratch.resize(share + 1);
  std::vector<double>& tab = c.rmsScratch[share];
  if (tab.empty()) tab.assign(2 * static_cast<size_t>(ntrks), 0.0);
  return tab;
}

// Per-tracker sums per fixed share of the frames, added in share order.
class NetRMSTask : public ShareTask {
 public:
  NetRMSTask(Crank* c, CrankObj* object, double weightFactor, double invAspect2)
      : crank(c), o(object), factor(weightFactor), ia2(invAspect2) {}
  ~NetRMSTask() override = default;
  // Shares write to separate tables, so they need no locking; 360-degree cameras have their own
  // measurement with the same table layout.
  void RunShare(int share, int first, int count, int) override {
    if (o->cam->isVR)
      VRNetRmsFrames(*crank, first, count, share, *o, factor);
    else
      NetRmsFrames(*crank, first, count, share, *o, factor);
  }

 private:
  Crank* crank;
  CrankObj* o;
  double factor;
  double ia2;
};

// Object totals from per-tracker sums; sets trkRms, trkWeightSum and rmsErr.
void ObjectTotals(CrankObj& o, const std::vector<double>& e, const std::vector<double>& w, double* E, double* W) {
  const bool vr = o.cam->isVR != 0;
  double Eo = 0.0, Wo = 0.0;
  for (int32_t k = 0; k < o.ntrks; ++k) {
    CrankTrk& t = *o.trks[k];
    t.trkWeightSum = w[k];
    // A tracker without weight gets 0 instead of a division by zero. With e = 0.04 and w = 4 the
    // result is 0.1, in image units and not in pixels.
    t.trkRms = w[k] != 0.0 ? std::sqrt(e[k] / w[k]) / (vr ? M_PI : 1.0) : 0.0;
    Eo += e[k];
    Wo += w[k];
  }
  // Unlike trkRms this is in pixels: the image spans -1 to 1, so half the shot width converts it,
  // and 0.002 at a width of 1920 gives 1.92. For a 360-degree camera a full turn of 2 pi spans the
  // width.
  o.rmsErr = Wo != 0.0 ? std::sqrt(Eo / Wo) * (vr ? 1.0 / (2.0 * M_PI) : 0.5) * o.cam->shotW : 0.0;
  *E = Eo;
  *W = Wo;
}

// Constraint and pair errors enter a weighted measurement only, and errWeightSum keeps its
// previous value after an unweighted one.
double Finish(Crank& c, int32_t weighted, double E, double W) {
  if (weighted) {
    AddPathConstraints(c, &E, &W);
    AddDistanceConstraints(c, &E, &W);
    c.IdentFovError(&E, &W);
    for (auto& op : c.obj) {
      // A stereo pair is entered from its left member alone, so its error is not counted twice.
      if (!op || op->stereo != CRSTEREO_LEFT || !op->active || !op->stereoLinked) continue;
      if (op->is_object != POSE_CAMERA)
        c.ObjectPairError(*op, &E, &W);
      else
        c.StereoPairError(*op, &E, &W);
    }
    c.errWeightSum = W;
  }
  // With no weight at all the error sum itself is returned, without the root.
  return W != 0.0 ? std::sqrt(E / W) : E;
}

}  // namespace

void NetRmsFrames(Crank& crank, int32_t first, int32_t count, int32_t share, CrankObj& o, double factor) {
  std::vector<double>& tab = Table(crank, share, o.ntrks);
  FrameSums(crank, o, first, count, factor, tab.data());
}

double NetRms(Crank& c, int32_t weighted) {
  double E = 0.0, W = 0.0;
  const int32_t workers = std::max(1, c.workerSlots);
  std::vector<double> e, w;
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    if (!o.active) continue;
    // Sized before the shares start, so Table does not have to grow the outer vector while they
    // run.
    if (static_cast<int32_t>(c.rmsScratch.size()) < workers) c.rmsScratch.resize(workers);
    for (auto& tab : c.rmsScratch) tab.clear();  // empty: unused by this object
    const double factor = weighted ? o.weightNorm : 1.0;
    NetRMSTask task(&c, &o, factor, 1.0 / (o.cam->shotAspectRaw * o.cam->shotAspectRaw));
    // At most one share per 16 frames, rounded up, so short shots are not split too finely: 40
    // frames and 8 workers give 55 / 16 = 3 shares.
    RunShares(HasWorkers(c) ? c.pool : nullptr, task, 0, o.nframe, std::min(workers, (o.nframe + 15) / 16));
    e.assign(o.ntrks, 0.0);
    w.assign(o.ntrks, 0.0);
    // Going by share index keeps the rounding independent of which thread finished first. Unused
    // tables are empty and must be skipped, as indexing them would read past their end.
    for (const auto& tab : c.rmsScratch) {
      if (tab.empty()) continue;
      for (int32_t k = 0; k < o.ntrks; ++k) e[k] += tab[2 * k], w[k] += tab[2 * k + 1];
    }
    double Eo, Wo;
    ObjectTotals(o, e, w, &Eo, &Wo);
    // Added after ObjectTotals has stored its figures, so these terms count towards the solve's
    // error and not towards the object's reprojection error.
    if (weighted) AddConstraintTerms(c, o, &Eo, &Wo);
    E += Eo;
    W += Wo;
  }
  return Finish(c, weighted, E, W);
}

// Same result as NetRms apart from rounding, since the frames are summed in one run instead of by
// shares.
double NetRmsSerial(Crank& c, int32_t weighted) {
  double E = 0.0, W = 0.0;
  std::vector<double> tab, e, w;
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    if (!o.active) continue;
    const double factor = weighted ? o.weightNorm : 1.0;
    tab.assign(2 * static_cast<size_t>(o.ntrks), 0.0);
    if (o.cam->isVR) {
      // No serial form of its own: the per-frame measurement on this thread.
      if (c.rmsScratch.empty()) c.rmsScratch.resize(1);
      // Cleared so that Table allocates it anew at this object's size, with no sums left from the
      // object before.
      c.rmsScratch[0].clear();
      VRNetRmsFrames(c, 0, o.nframe, 0, o, factor);
      tab = c.rmsScratch[0];
      // If no frame was measured the copied table may be empty; padding with zeros makes the reads
      // below valid.
      tab.resize(2 * static_cast<size_t>(o.ntrks), 0.0);
    } else {
      FrameSums(c, o, 0, o.nframe, factor, tab.data());
    }
    e.assign(o.ntrks, 0.0);
    w.assign(o.ntrks, 0.0);
    for (int32_t k = 0; k < o.ntrks; ++k) e[k] = tab[2 * k], w[k] = tab[2 * k + 1];
    double Eo, Wo;
    ObjectTotals(o, e, w, &Eo, &Wo);
    if (weighted) AddConstraintTerms(c, o, &Eo, &Wo);
    E += Eo;
    W += Wo;
  }
  return Finish(c, weighted, E, W);
}

double Crank::RmsError(int32_t weighted) {
  // The calculators are chosen before any share runs, so the shares only read them. A lens left
  // without one goes through the engine in FrameSums.
  for (auto& lp : lens)
    if (lp->lensActive && !lp->isVR && !lp->pl) lp->ChoosePartiaLens();
  const double r = pool && workerSlots > 0 ? NetRms(*this, weighted) : NetRmsSerial(*this, weighted);
  // Every lens drops its calculator, including one that was already there on entry, so none
  // outlives the measurement and a later one chooses afresh.
  for (auto& lp : lens) lp->pl.reset();
  return r;
}
