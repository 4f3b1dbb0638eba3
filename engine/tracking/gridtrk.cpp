/*
 * Feeds a grid rectifier with the tracked positions of an object's trackers, taking each grid
 * coordinate from the tracker's name and skipping trackers that do not qualify.
 */
#include "tracking/gridtrk.h"

#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

int32_t CollectGridTrackers(TrkAxs& axs, int32_t object, int32_t frame, double aspect, GridRectifier& r) {
  const int32_t n = axs.NTrkInObj(object);
  r.gridPts.reserve(r.gridPts.size() + static_cast<size_t>(n));
  r.imagePts.reserve(r.imagePts.size() + static_cast<size_t>(n));
  int32_t found = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthObjTrk(object, i);
    if (t < 0 || t >= axs.TNTracker() || !axs.IsTrkShown(t)) continue;
    int32_t gx = 0, gy = 0;
    if (!GridRectifier::ParseGridTrackerName(TrackerRow(axs.doc, t).Name().c_str(), gx, gy)) continue;
    Point uv;
    double fom = 0.0;
    if (!(axs.GetTrkFrame(t, frame, uv, fom, false) & TRK_VALID)) continue;
    // Scaling u by the aspect gives both axes the same unit: at aspect 1.5, u = 0.4 becomes 0.6.
    r.AddPoint(gx, gy, uv.x * aspect, uv.y);
    ++found;
  }
  if (found > 0) r.BuildGridLines();
  return found;
}
