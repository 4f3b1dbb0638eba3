#include "planar/zplntrack.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>

#include "planar/zcornerpin.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "planar/zplnsamp.h"
#include "planar/zsolve2d.h"
#include "planar/zsolve3d.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/runtrk.h"
#include "tracking/zwt.h"

namespace {

constexpr uint32_t kKeyed = 15, kTracked = 7, kNotTracked = 1;

void ToVectors(const double* c, Vector* v) {
  for (int k = 0; k < 4; ++k) v[k] = Vector(c[3 * k], c[3 * k + 1], c[3 * k + 2]);
}

void StoreFrame(TrkAxs& axs, int32_t t, int32_t n, uint32_t flags, const Point& pos, double fom,
                const Vector* corners, const Point* keys) {
  std::lock_guard<std::mutex> lk(axs.Lock());
  axs.SetTrkFrame(t, n, flags, pos, fom, false);
  if (corners) SetPlnCorners(axs, t, n, corners);
  if (keys)
    for (int k = 0; k < 4; ++k) SetPlnKey(axs, t, k, n, keys[k]);
}

int32_t TrkIntOr(TrkAxs& axs, int32_t t, int32_t attr) {
  SceneDoc& d = axs.doc;
  return d.GetSafeType(A_TRACKER, t, attr) == DT_INT ? d.GetInt(A_TRACKER, t, attr) : 0;
}

// The stored corners of a key frame: the pose's perspective image for a 3-D tracker
// whose keys admit one, else the keys with w = 1.
uint32_t KeyFrame(TrkAxs& axs, int32_t t, int32_t n, bool is3D) {
  Point keys[4];
  for (int k = 0; k < 4; ++k) keys[k] = GetPlnKey(axs, t, k, n);
  double c[12];
  PlnPose pose;
  bool homog = is3D && PlnPoseFromCorners(keys, axs.GetTrkShotAspect(t), &pose) != 0;
  if (homog) homog = PlnPoseCorners(pose, axs.GetTrkShotAspect(t), c);
  if (!homog)
    for (int k = 0; k < 4; ++k) c[3 * k] = keys[k].x, c[3 * k + 1] = keys[k].y, c[3 * k + 2] = 1.0;
  const Point st = GetPlnCenter(axs, t);
  double uv[2] = {st.x, st.y}, pos[2];
  PlnPinPoint(pos, uv, c, homog ? 1 : 0);
  Vector corners[4];
  ToVectors(c, corners);
  StoreFrame(axs, t, n, kKeyed, Point(pos[0], pos[1]), 0.0, corners, nullptr);
  return kKeyed;
}

uint32_t Solved(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount, ParallelTaskPool* pool) {
  PlnSampler s(axs.doc, t);
  double fom = 0.0;
  const int32_t ok = s.is3D ? SolvePlanar3D(s, n, &fom, pool) : SolvePlanar2D(s, n, &fom, pool);
  if (!ok || !std::isfinite(s.resultCentre.x) || !std::isfinite(s.resultCentre.y) || !std::isfinite(fom))
    return 0;
  Vector corners[4];
  ToVectors(s.resultCorners, corners);
  const int32_t A = TrkIntOr(axs, t, TRACKER_AUTOKEY);
  if (A > 0 && s.refFrame >= 0 && std::abs(n - s.refFrame) >= A) {
    Point keys[4];
    for (int k = 0; k < 4; ++k) {
      const Vector& c = corners[k];
      keys[k] = s.is3D && c.z != 0.0 ? Point(c.x / c.z, c.y / c.z) : Point(c.x, c.y);
    }
    StoreFrame(axs, t, n, kKeyed, s.resultCentre, 0.0, corners, keys);
    if (autoKeyCount) ++*autoKeyCount;
    return kKeyed;
  }
  StoreFrame(axs, t, n, kTracked, s.resultCentre, fom, corners, nullptr);
  return kTracked;
}

}  // namespace

uint32_t TrackPlnFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount, ParallelTaskPool* pool) {
  if (t < 0 || t >= axs.TNTracker()) return 0;
  if (axs.IsTrkLocked(t)) return axs.GetTrkFlags(t, n);
  uint32_t result = 0;
  try {
    if (axs.IsTrkEnabled(t, n)) {
      const bool is3D = TrkIntOr(axs, t, TRACKER_PLNFLAGS) & PLN_3D;
      result = IsPlnKeyed(axs, t, n) ? KeyFrame(axs, t, n, is3D) : Solved(axs, t, n, autoKeyCount, pool);
    }
  } catch (const std::bad_alloc&) {
    result = 0;
  }
  if (!result) {
    try {
      StoreFrame(axs, t, n, kNotTracked, Point(), 0.0, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
    }
    result = kNotTracked;
  }
  if (axs.IsTrkZWT(t)) {
    try {
      RunTrkZWT(axs, t);
    } catch (const std::bad_alloc&) {
    }
  }
  return result;
}

uint32_t PlanarTrackHook(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount) {
  return TrackPlnFrame(axs, t, n, autoKeyCount);
}

