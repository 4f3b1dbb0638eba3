/*
 * Recomputes the positions of zero-weighted trackers from camera and object poses that stay as
 * they are. UpdateObjZWTs lists an object's trackers, spreads the independent ones over the pool,
 * solves the rest in order and then goes on from a camera to the objects below it. RunTrkZWT
 * obtains a scene for each tracker and does nothing while enable_zwt_calc is zero or less. The
 * solver chooses a stereo, 360 or perspective path; each gathers per-frame observations, finds a
 * far or near point and writes it with its error under the lock.
 */
#include "tracking/zwt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "foundation/parallel.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "numeric/matrix.h"
#include "scenedb/typedrows.h"
#include "tracking/trkimp.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"

// ---------------------------------------------------------------- reads and writes

namespace {

bool Is360(const ShotScene& ph, int32_t s) { return (ph.ShotVRFlags(s) & 1) != 0; }

bool ObjXform(const PathScene& ph, int32_t o, int32_t n, Transform& out) {
  int32_t keyType = 0;
  return ph.GetObjPose(o, n, out, keyType) != 0;
}

double CamFov(const PathScene& ph, int32_t c, int32_t n) {
  double fov = 0.0;
  ph.GetObjFov(c, n, fov);
  return fov;
}

// Whether the lens record of camera c changes over the shot: an advanced
// model with a parameter keyed more than once (the plain model's record does
// not depend on the frame).
bool CamLensVaries(const LensScene& ph, int32_t c) {
  const int32_t model = ph.GetObjAdvLensType(c);
  if (model == 1 || model < LENS_TYPE_MIN || model > LENS_TYPE_MAX) return false;
  for (int32_t i = 0; i < ObjLensParmCount(model); ++i)
    if (ph.NumObjAdvParmKeys(i, c) > 1) return true;
  return false;
}

// The stored flags of tracker t at n and its position (offset applied).
uint32_t TrkRecord(const TrackerScene& ph, int32_t t, int32_t n, Point& pos) {
  TrkFrameRec rec;
  const uint32_t flags = static_cast<uint32_t>(ph.GetTrkFrame(t, n, rec));
  if (flags & TRK_VALID) pos = rec.pos;
  return flags;
}

// A link counts only when it names an existing tracker and a has at least one lock bit set.
// Callers may use link only after a true answer.
bool LinkInForce(const TrackerScene& ph, int32_t a, int32_t& link) {
  ph.GetTrkLink(link, a);
  return link >= 0 && link < ph.TrkCount() && ph.GetTrkAxLock(a) != 0;
}

// The solved position and state with the error; the far flag is written only
// when solved.
void WriteTrkSolve(TrackerStore& ph, std::mutex* writeLock, int32_t t, const Vector& p, int32_t solved, double err,
                   int32_t gotFar) {
  // The lock covers just these writes, not the solve before them. With a null mutex the caller is
  // responsible for exclusion.
  std::unique_lock<std::mutex> hold;
  if (writeLock) hold = std::unique_lock<std::mutex>(*writeLock);
  ph.SetTrkSolved(t, p, solved);
  ph.SetTrkErr(t, err);
  if (solved) ph.SetTrkGotFar(t, gotFar);
}

}  // namespace

// Looks in both directions, as only one tracker of a stereo pair needs to hold the link: first t's
// own link into the partner object, then any tracker there that links back to t. Answers -1 when
// there is no partner.
int32_t PhaseTrkOpposite(const TrackerScene& trackers, const StereoScene& stereo, const ObjectScene& objects, int32_t t) {
  if (t < 0 || t >= trackers.TrkCount()) return -1;
  int32_t P = -1;
  stereo.StereoPartnerObject(P, trackers.TrkObj(t));
  if (P < 0) return -1;
  int32_t link = -1;
  if (LinkInForce(trackers, t, link) && trackers.TrkObj(link) == P) return link;
  for (int32_t y : objects.ObjTrackers(P)) {
    int32_t back = -1;
    if (LinkInForce(trackers, y, back) && back == t) return y;
  }
  return -1;
}


// ---------------------------------------------------------------- the solve

namespace {

constexpr double kRelThreshold = -1e-6;

// The lens of one camera, set up again only when it changes over the shot.
struct LensAt {
  SolverLensEng eng;
  int32_t cam = -1, frame = -1;
  bool varies = false;

  const SolverLensEng& At(const LensScene& ph, int32_t c, int32_t n, double aspect) {
    // A new camera also invalidates the frame, which forces a fresh setup. For a lens that does
    // not vary, the first frame's setup serves the whole shot.
    if (cam != c) {
      cam = c;
      frame = -1;
      varies = CamLensVaries(ph, c);
    }
    if (frame < 0 || (varies && frame != n)) {
      SolverLensParms rec;
      ph.GetObjLensModel(c, n, rec);
      eng.Setup(rec, aspect);
      frame = n;
    }
    return eng;
  }
};

// One counted frame of one tracker.
struct Obs {
  Point uv, und;  // tracked (distorted) and undistorted position
  // For a point X in object space, u = (rx.X + tx) / (rw.X + tw) and v = (ry.X + ty) / (rw.X + tw
  // + V). These rows are filled only for perspective shots.
  Vector rx, ry, rw;
  double tx = 0, ty = 0, tw = 0;
  Transform toObj;  // camera space to the tracker's object
  int32_t frame = 0, cam = 0, lens = 0;
  // Weight, focal factor, anamorphic distance and aspect. In 360 shots f and V keep these
  // defaults.
  double w = 1, f = 1, V = 0, a = 1;
};

// Bits 0 to 2 lock x, y and z. Bit 3 replaces the target by zero: bits 9 hold x at 0, bits 1 hold
// x at target.x.
struct Locks {
  int32_t bits = 0;
  Vector target;
  bool Locked(int i) const { return (bits >> i) & 1; }
  double Target(int i) const { return (bits & 8) ? 0.0 : (i == 0 ? target.x : i == 1 ? target.y : target.z); }
  void Apply(Vector& X) const {
    if (Locked(0)) X.x = Target(0);
    if (Locked(1)) X.y = Target(1);
    if (Locked(2)) X.z = Target(2);
  }
};

Locks ReadLocks(const TrackerScene& ph, int32_t t) {
  Locks L;
  L.bits = ph.GetTrkAxLock(t) & 15;
  ph.GetTrkSeed(L.target, t);
  int32_t link = -1;
  ph.GetTrkLink(link, t);
  // A valid link supplies the target, from its solved position if it has one, else from its seed.
  // Within the same object the tracker's own axis bits still apply and the zero-target bit is
  // cleared; a link into another object locks all three axes.
  if (link >= 0 && link != t && link < ph.TrkCount()) {
    if (ph.GetTrkIsSolved(link))
      ph.GetTrkSolved(L.target, link);
    else
      ph.GetTrkSeed(L.target, link);
    if (ph.TrkObj(link) == ph.TrkObj(t))
      L.bits &= ~8;
    else
      L.bits = 7;
  }
  return L;
}

// The camera-space map of object o (camera c) at n: X * M is the camera-space
// point. False when a needed pose is not valid.
bool CameraMap(const PathScene& ph, int32_t o, int32_t c, int32_t n, Transform& M) {
  Transform tc;
  if (!ObjXform(ph, c, n, tc)) return false;
  if (o == c) {
    M = Transform::Inverse(tc);
    return true;
  }
  Transform to;
  if (!ObjXform(ph, o, n, to)) return false;
  // Points are row vectors, so the object's pose applies first and the inverse camera pose second.
  // Swapping the factors would give a different map.
  M = to * Transform::Inverse(tc);
  return true;
}

// Gathers the counted frames of tracker t over first..last into obs.
void Gather(const ShotScene& shots, const ObjectScene& objects, const PathScene& paths, const LensScene& lenses, const TrackerScene& trackers,
            int32_t t, int32_t first, int32_t last, bool perspective, int32_t lensSlot, LensAt& lens,
            std::vector<Obs>& obs) {
  const int32_t o = trackers.TrkObj(t), c = objects.ObjParent(o), s = objects.ObjShot(c);
  const double a = shots.ShotAspect(s);
  // An unkeyed weight or anamorphic distance is read once at the shot start instead of at every
  // frame.
  const bool wAnim = trackers.IsTrkWeightKeyed(t);
  const double w0 = trackers.GetTrkWeight(t, shots.GetShotStart(s));
  const bool vAnim = lenses.NumObjAnaDistKeys(c) > 1;
  const double V0 = perspective ? lenses.GetObjAnaDist(c, shots.GetShotStart(s)) : 0.0;
  for (int32_t n = std::max(first, 0); n <= last; ++n) {
    Point uv;
    if (!(TrkRecord(trackers, t, n, uv) & TRK_VALID)) continue;
    Transform M;
    // A frame without a valid pose is left out just like a frame without a valid track, so obs can
    // be shorter than the frame range and even empty.
    if (!CameraMap(paths, o, c, n, M)) continue;
    Obs b;
    b.uv = uv;
    b.frame = n, b.cam = c, b.lens = lensSlot, b.a = a;
    b.w = wAnim ? trackers.GetTrkWeight(t, n) : w0;
    b.toObj = Transform::Inverse(M);
    if (perspective) {
      const double fov = CamFov(paths, c, n);
      // A field of view of 90 degrees gives 1 / tan(45) = 1; narrower views give larger factors.
      b.f = 1.0 / std::tan(fov / 2);
      b.V = vAnim ? lenses.GetObjAnaDist(c, n) : V0;
      b.und = lens.At(lenses, c, n, a).Undistort(uv, b.f);
      // Image v runs opposite to camera y and is scaled by the aspect. With f 1 and a 1.5, the
      // camera-space point (1, 0.5, -10) lands at u 0.1 and v -0.075.
      const double f = b.f, fa = -b.f * a;
      b.rx = Vector(M.m[0][0], M.m[1][0], M.m[2][0]) * f;
      b.tx = M.m[3][0] * f;
      b.ry = Vector(M.m[0][1], M.m[1][1], M.m[2][1]) * fa;
      b.ty = M.m[3][1] * fa;
      // The camera looks along negative z, so the sign is turned to make the depth positive in
      // front of it.
      b.rw = Vector(-M.m[0][2], -M.m[1][2], -M.m[2][2]);
      b.tw = -M.m[3][2];
    }
    obs.push_back(b);
  }
}

Vector Solve3(const Matrix& N, const Matrix& g, int64_t& dropped) {
  Matrix x(3, 1);
  dropped = N.SolveLeastSquares(x, g, kRelThreshold);
  return Vector(x[0], x[1], x[2]);
}

// Adds one equation r.X = rhs to the normal equations. Callers scale both r and rhs by the weight,
// so it enters squared: a weight of 2 counts four times.
void AddRow(Matrix& N, Matrix& g, const Vector& r, double rhs) {
  const double v[3] = {r.x, r.y, r.z};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) N(i, j) += v[i] * v[j];
    g[i] += v[i] * rhs;
  }
}

// Projection of X for one frame (rays: no translation and no anamorphic distance).
Point Project(const Obs& b, const Vector& X, bool rays) {
  const double den = Dot(b.rw, X) + (rays ? 0.0 : b.tw);
  const double D = 1.0 / den;
  // The anamorphic distance lengthens the depth for v only. With depth 10, V 5 and a vertical
  // numerator of -0.75, v is -0.05 instead of -0.075.
  const double Dv = rays || b.V == 0.0 ? D : 1.0 / (den + b.V);
  return Point((Dot(b.rx, X) + (rays ? 0.0 : b.tx)) * D, (Dot(b.ry, X) + (rays ? 0.0 : b.ty)) * Dv);
}

// Weighted root mean square distance between the reprojected point and the track. The point is
// distorted again because uv is the tracked, distorted position. With weight 1 and aspect 1, a
// single frame off by 0.003 and 0.004 gives 0.005; a zero total weight gives 0.
double ImageError(const LensScene& ph, const std::vector<Obs>& obs, const Vector& X, bool rays, LensAt* lenses) {
  double sum = 0, sw = 0;
  for (const Obs& b : obs) {
    const Point p = Project(b, X, rays);
    const Point d = lenses[b.lens].At(ph, b.cam, b.frame, b.a).Distort(p, b.f);
    const double du = (d.x - b.uv.x) * b.w, dv = (d.y - b.uv.y) * b.w / b.a;
    sum += du * du + dv * dv;
    sw += b.w * b.w;
  }
  return sw > 0 ? std::sqrt(sum / sw) : 0.0;
}

// The far point: the weighted sum of the rays, at the world size.
Vector FarPoint(const std::vector<Obs>& obs, const Locks& L, double W, bool equirect) {
  Vector sum;
  for (const Obs& b : obs) {
    Vector d;
    if (equirect) {
      const double lam = M_PI * b.uv.x, phi = M_PI / 2 * b.uv.y;
      d = Vector(std::cos(phi) * std::sin(lam), -std::sin(phi), -std::cos(phi) * std::cos(lam));
    } else {
      // Inverts the projection: dividing by f, and for y by -f * a, restores the camera-space
      // direction at depth 1.
      d = Vector(b.und.x / b.f, -b.und.y / (b.f * b.a), -1.0).Normalized();
    }
    sum += RotateVector(d, b.toObj) * b.w;
  }
  // Only directions matter here, so the sum is scaled to length W. The locks can change that
  // length, hence the second scaling, which leaves a coordinate locked to 0 at 0.
  Vector X = obs.empty() ? Vector() : sum.Normalized() * W;
  L.Apply(X);
  const double len = X.Length();
  if (len > 0) X = X * (W / len);
  return X;
}

// Near perspective solve over obs; false when unsolved.
bool NearSolve(const std::vector<Obs>& obs, const Locks& L, double W, Vector& X) {
  // One frame gives two equations for three unknowns, so at least two are needed.
  if (obs.size() < 2) return false;
  Matrix N(3, 3), g(3, 1);
  for (const Obs& b : obs) {
    // The projection multiplied out by its denominator, which makes it linear in X: (rx - rw *
    // u).X = u * tw - tx. The v row uses tw + V. This gives a start value, though its residuals
    // are not image distances.
    AddRow(N, g, (b.rx - b.rw * b.und.x) * b.w, (b.und.x * b.tw - b.tx) * b.w);
    AddRow(N, g, (b.ry - b.rw * b.und.y) * b.w, (b.und.y * (b.tw + b.V) - b.ty) * b.w);
  }
  int64_t dropped = 0;
  X = Solve3(N, g, dropped);
  // The locks take no part in this first solve, so the frames must determine all three coordinates
  // on their own, even for a locked tracker.
  if (dropped != 0) return false;
  L.Apply(X);
  // Gauss-Newton steps on the real image error, at most six. The rows are derivatives of the
  // projection at the current X, so uh and vh must be recomputed in each step.
  for (int step = 0; step < 6; ++step) {
    N.Zero();
    g.Zero();
    for (const Obs& b : obs) {
      const double den = Dot(b.rw, X) + b.tw;
      const double D = 1.0 / den, Dv = b.V == 0.0 ? D : 1.0 / (den + b.V);
      const double uh = (Dot(b.rx, X) + b.tx) * D, vh = (Dot(b.ry, X) + b.ty) * Dv;
      Vector ru = (b.rx - b.rw * uh) * (b.w * b.a * D), rv = (b.ry - b.rw * vh) * (b.w * Dv);
      for (int i = 0; i < 3; ++i) {
        // A zeroed column removes that axis from the step, which keeps the value set by Apply.
        if (!L.Locked(i)) continue;
        (i == 0 ? ru.x : i == 1 ? ru.y : ru.z) = 0;
        (i == 0 ? rv.x : i == 1 ? rv.y : rv.z) = 0;
      }
      // Scaling u by the aspect puts both residuals in the same unit: with aspect 2, an error of
      // 0.01 in u weighs as much as 0.02 in v.
      AddRow(N, g, ru, b.w * b.a * (b.und.x - uh));
      AddRow(N, g, rv, b.w * (b.und.y - vh));
    }
    const Vector dX = Solve3(N, g, dropped);
    // Locked axes leave the matrix singular on purpose, so one or two dropped unknowns are
    // accepted. With three there is nothing left to move, and X stays as it is.
    if (dropped < 0 || dropped >= 3) break;
    X += dX;
    if (dX.Length() < 1e-8 * W) break;
  }
  return true;
}

// Maps equirectangular coordinates to a camera-space direction: u -1 to 1 covers the full turn, v
// -1 to 1 pole to pole. (0, 0) gives (0, 0, -1), straight ahead; (0.5, 0) gives (1, 0, 0), to the
// right.
Vector Direction360(const Point& uv) {
  const double lam = M_PI * uv.x, phi = M_PI / 2 * uv.y;
  return Vector(std::cos(phi) * std::sin(lam), -std::sin(phi), -std::cos(phi) * std::cos(lam));
}

}  // namespace

void SolveZWTracker(const ZwtScene& ph, int32_t t, std::mutex* writeLock) {
  if (t < 0 || t >= ph.trackers.TrkCount()) return;
  // Comes before the other cases, as a paired tracker shares one position with its partner and
  // both must be solved together.
  if (PhaseTrkOpposite(ph.trackers, ph.stereo, ph.objects, t) >= 0) {
    SolveZWTrackerStereo(ph, t, -1, writeLock);
    return;
  }
  const int32_t o = ph.trackers.TrkObj(t);
  if (o < 0 || o >= ph.objects.ObjCount()) return;
  const int32_t c = ph.objects.ObjParent(o), s = ph.objects.ObjShot(c);
  if (!ph.paths.HasObjPath(o, true) || s < 0) return;
  if (Is360(ph.shots, s)) {
    SolveZWTracker360(ph, t, writeLock);
    return;
  }
  LensAt lens[1];
  std::vector<Obs> obs;
  Gather(ph.shots, ph.objects, ph.paths, ph.lenses, ph.trackers, t, ph.shots.GetShotStart(s), ph.shots.GetShotEnd(s), true, 0, lens[0], obs);
  const Locks L = ReadLocks(ph.trackers, t);
  const double W = ph.objects.GetObjWorldSize(o);
  const int32_t far = ph.trackers.GetTrkWantFar(t);
  if (far) {
    const Vector X = FarPoint(obs, L, W, false);
    WriteTrkSolve(ph.trackerStore, writeLock, t, X, 1, ImageError(ph.lenses, obs, X, true, lens), far);
    return;
  }
  Vector X;
  if (!NearSolve(obs, L, W, X)) {
    // A failed solve resets position, state and error, while WriteTrkSolve leaves the stored far
    // flag alone.
    WriteTrkSolve(ph.trackerStore, writeLock, t, Vector(), 0, 0.0, 0);
    return;
  }
  WriteTrkSolve(ph.trackerStore, writeLock, t, X, 1, ImageError(ph.lenses, obs, X, false, lens), far);
}

void SolveZWTracker360(const ZwtScene& ph, int32_t t, std::mutex* writeLock) {
  if (t < 0 || t >= ph.trackers.TrkCount()) return;
  const int32_t o = ph.trackers.TrkObj(t);
  if (o < 0 || o >= ph.objects.ObjCount()) return;
  const int32_t c = ph.objects.ObjParent(o), s = ph.objects.ObjShot(c);
  LensAt lens;
  std::vector<Obs> obs;
  Gather(ph.shots, ph.objects, ph.paths, ph.lenses, ph.trackers, t, ph.shots.GetShotStart(s), ph.shots.GetShotEnd(s), false, 0, lens, obs);
  const Locks L = ReadLocks(ph.trackers, t);
  const double W = ph.objects.GetObjWorldSize(o);
  const int32_t far = ph.trackers.GetTrkWantFar(t);
  Vector X;
  if (far) {
    X = FarPoint(obs, L, W, true);
  } else {
    std::vector<Vector> rows;
    std::vector<double> rhs;
    for (const Obs& b : obs) {
      const Vector d = RotateVector(Direction360(b.uv), b.toObj).Normalized();
      const Vector C = b.toObj.Origin();
      // The helper axis must not be parallel to the ray, or the cross product vanishes. For a ray
      // along z, x is taken instead.
      const Vector aux = std::fabs(d.z) > 0.7 ? Vector(1, 0, 0) : Vector(0, 0, 1);
      const Vector e1 = Cross(d, aux).Normalized(), e2 = Cross(d, e1).Normalized();
      // Two directions perpendicular to the ray through C give two equations e.X = e.C, met by
      // every point on that ray. Least squares then finds the point closest to all rays.
      rows.push_back(e1 * b.w), rhs.push_back(Dot(e1, C) * b.w);
      rows.push_back(e2 * b.w), rhs.push_back(Dot(e2, C) * b.w);
    }
    for (int i = 0; i < 3; ++i) {
      if (!L.Locked(i)) continue;
      // Locks are heavy equations here, not exact substitutions. Ten frames make 20 rows, so the
      // first locked axis gets weight 20 and the next 21.
      const double n = static_cast<double>(rows.size());
      rows.push_back(Vector(i == 0 ? n : 0, i == 1 ? n : 0, i == 2 ? n : 0));
      rhs.push_back(n * L.Target(i));
    }
    // Four rows means two frames, or one frame with two locked axes.
    bool ok = rows.size() >= 4;
    if (ok) {
      Matrix A(static_cast<int64_t>(rows.size()), 3), b(static_cast<int64_t>(rows.size()), 1), x(3, 1);
      for (size_t r = 0; r < rows.size(); ++r) {
        A(static_cast<int64_t>(r), 0) = rows[r].x;
        A(static_cast<int64_t>(r), 1) = rows[r].y;
        A(static_cast<int64_t>(r), 2) = rows[r].z;
        b[static_cast<int64_t>(r)] = rhs[r];
      }
      ok = A.SolveLeastSquares(x, b, kRelThreshold) == 0;
      X = Vector(x[0], x[1], x[2]);
    }
    if (!ok) {
      WriteTrkSolve(ph.trackerStore, writeLock, t, Vector(), 0, 0.0, 0);
      return;
    }
  }
  double sum = 0, sw = 0;
  for (const Obs& b : obs) {
    const Vector d = RotateVector(Direction360(b.uv), b.toObj).Normalized();
    const Vector to = far ? X.Normalized() : (X - b.toObj.Origin()).Normalized();
    const Vector x = Cross(d, to);
    sum += Dot(x, x);
    sw += std::fabs(b.w);
  }
  // Each cross product has the sine of the angle between the tracked ray and the point's direction
  // as its length. Dividing by pi expresses it as a part of a half turn: 0.0314 becomes about
  // 0.01.
  const double err = obs.empty() || sw == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(obs.size())) / M_PI;
  WriteTrkSolve(ph.trackerStore, writeLock, t, X, 1, err, far);
}

void SolveZWTrackerStereo(const ZwtScene& ph, int32_t t, int32_t t2, std::mutex* writeLock) {
  if (t < 0 || t >= ph.trackers.TrkCount()) return;
  if (t2 < 0) t2 = PhaseTrkOpposite(ph.trackers, ph.stereo, ph.objects, t);
  if (t2 < 0 || t2 >= ph.trackers.TrkCount()) return;
  int32_t back = -1;
  ph.trackers.GetTrkLink(back, t2);
  // The main tracker is the one the other links to; its locks, far setting, world size and shot
  // range govern the pair. If t2 does not link back to t, t2 is main.
  const int32_t main = back == t ? t : t2;
  const int32_t other = main == t ? t2 : t;
  const int32_t o = ph.trackers.TrkObj(main), o2 = ph.trackers.TrkObj(other), nobj = ph.objects.ObjCount();
  if (o < 0 || o2 < 0 || o >= nobj || o2 >= nobj || !ph.paths.HasObjPath(o, true) || !ph.paths.HasObjPath(o2, true)) return;
  const int32_t s = ph.objects.ObjShot(ph.objects.ObjParent(o));
  if (s < 0) return;
  LensAt lens[2];
  std::vector<Obs> obs;
  const int32_t first = ph.shots.GetShotStart(s), last = ph.shots.GetShotEnd(s);
  Gather(ph.shots, ph.objects, ph.paths, ph.lenses, ph.trackers, main, first, last, true, 0, lens[0], obs);
  // Both views go into one list and are solved for one point. The slot numbers 0 and 1 must match
  // the lens array, since ImageError picks the lens by them.
  Gather(ph.shots, ph.objects, ph.paths, ph.lenses, ph.trackers, other, first, last, true, 1, lens[1], obs);
  const Locks L = ReadLocks(ph.trackers, main);
  const double W = ph.objects.GetObjWorldSize(o);
  const int32_t far = ph.trackers.GetTrkWantFar(main);
  Vector X;
  bool solved = true;
  if (far)
    X = FarPoint(obs, L, W, false);
  else
    solved = NearSolve(obs, L, W, X);
  const double err = solved ? ImageError(ph.lenses, obs, X, far != 0, lens) : 0.0;
  if (!solved) X = Vector();
  // Both trackers get the same position, state and error, so the pair cannot drift apart. The lock
  // is taken separately for each write.
  WriteTrkSolve(ph.trackerStore, writeLock, main, X, solved ? 1 : 0, err, far);
  WriteTrkSolve(ph.trackerStore, writeLock, other, X, solved ? 1 : 0, err, far);
}

// ---------------------------------------------------------------- entry points

ZwtCalcOn::ZwtCalcOn(TrkAxs& axs) : axs_(axs) { ++axs_.enable_zwt_calc; }
// The switch is a counter, so nested scopes work: calculation stays on until the outermost one
// ends.
ZwtCalcOn::~ZwtCalcOn() { --axs_.enable_zwt_calc; }

// The mutex is handed on rather than locked here, so workers can solve at the same time and wait
// for each other only when writing.
void RunTrkZWT(TrkAxs& axs, int32_t t) {
  if (axs.enable_zwt_calc <= 0) return;
  const std::unique_ptr<SolveScene> ph = CurrentTrkEditHooks().ScenePhase(axs.doc);
  if (ph) SolveZWTracker(*ph, t, &axs.Lock());
}

namespace {

// Keeps a reference to the list, which therefore has to outlive the pool's run and stay unchanged
// during it.
class ZwtTask : public ParallelTask {
 public:
  ZwtTask(TrkAxs& axs, const std::vector<int32_t>& list) : axs_(axs), list_(list) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) RunTrkZWT(axs_, list_[static_cast<size_t>(i)]);
  }

 private:
  TrkAxs& axs_;
  const std::vector<int32_t>& list_;
};

}  // namespace

void UpdateObjZWTs(TrkAxs& axs, int32_t o) {
  SceneDoc& doc = axs.doc;
  const int32_t no = TableRows(doc, A_OBJECT);
  if (o < 0 || o >= no) return;
  std::vector<int32_t> list;
  for (int32_t i = 0; i < axs.NTrkInObj(o); ++i) {
    const int32_t t = axs.NthObjTrk(o, i);
    if (t >= 0 && t < axs.TNTracker() && axs.IsTrkZWT(t)) list.push_back(t);
  }
  // A tracker whose solve reads another one of the list (a link or a stereo
  // partner) is solved afterwards in list order, so no worker reads a record
  // another one writes and the results do not depend on the worker count.
  std::vector<uint8_t> inList(static_cast<size_t>(axs.TNTracker()), 0);
  for (int32_t t : list) inList[static_cast<size_t>(t)] = 1;
  std::vector<int32_t> independent, dependent;
  for (int32_t t : list) {
    const int32_t link = TrackerRow(doc, t).Link();
    const bool reads = (link >= 0 && link < axs.TNTracker() && inList[static_cast<size_t>(link)]) ||
                       axs.GetTrkOpposite(t) >= 0;
    (reads ? dependent : independent).push_back(t);
  }
  ParallelTaskPool* pool = TrackingPool();
  if (pool && pool->Workers() > 0 && independent.size() > 1) {
    ZwtTask task(axs, independent);
    pool->Run(task, 0, static_cast<int>(independent.size()), 1);
  } else {
    for (int32_t t : independent) RunTrkZWT(axs, t);
  }
  for (int32_t t : dependent) RunTrkZWT(axs, t);
  // Only a camera, which is its own parent, goes on to other objects. Their trackers are solved
  // through the camera's poses and so depend on it too.
  if (ObjAttrInt(doc, o, OBJ_PARENT, o) != o) return;
  for (int32_t p = 0; p < no; ++p) {
    if (p == o || !RowExists(doc, A_OBJECT, p)) continue;
    // Follows the parents up to the root. The guard limits the climb to the number of objects, so
    // a loop such as 1 to 2 to 1 still ends.
    int32_t r = p, guard = 0;
    if (ObjAttrInt(doc, r, OBJ_PARENT, r) == r) continue;
    while (ObjAttrInt(doc, r, OBJ_PARENT, r) != r && guard++ < no) r = ObjAttrInt(doc, r, OBJ_PARENT, r);
    // The recursion is one level deep, because p has another object as parent and returns at the
    // parent test above.
    if (r == o) UpdateObjZWTs(axs, p);
  }
}
