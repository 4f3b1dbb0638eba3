// Many trackers at once for tests and benchmarks of code that reads tracker
// records: rows with the lists the record readers use (enable keys, records,
// offset switches), each valid at one frame at its position, listed on the
// object, with the tracker cache rebuilt once at the end (the tracker layer's
// CreateTrk rebuilds it for every tracker, which is quadratic in the count).
#pragma once

#include <cstdint>
#include <vector>

#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

// Appends a tracker of object o for each position, valid at frame f; answers
// their rows. Runs without undo records when the caller wraps it so.
inline std::vector<int32_t> AddBulkTrackers(SceneDoc& d, int32_t o, int32_t f, const std::vector<Point>& pos,
                                            int32_t done = 1) {
  std::vector<int32_t> rows;
  rows.reserve(pos.size());
  if (d.GetSafeType(A_TRACKER) != DT_NOD) d.MakeNode(A_TRACKER);
  if (d.GetSafeType(A_OBJECT, o, OBJ_TRACKERS) != DT_LIS) {
    const int32_t none = -1;
    d.MakeList(DT_INT, &none, 4, A_OBJECT, o, OBJ_TRACKERS);
  }
  int32_t listed = d.GetCount(A_OBJECT, o, OBJ_TRACKERS);
  const int32_t ena = -1;
  const TrackerHist h0{};
  TrkAxs& axs = Trk(d);
  for (const Point& p : pos) {
    const int32_t t = d.GetCount(A_TRACKER);
    d.MakeNode(A_TRACKER, t);
    d.MakeList(DT_ENAKEY, &ena, 4, A_TRACKER, t, TRACKER_ENA);
    d.MakeList(DT_ENAKEY, &ena, 4, A_TRACKER, t, TRACKER_HASOFF);
    d.MakeList(DT_TRKHIST, &h0, 16, A_TRACKER, t, TRACKER_HIST);
    const TrackerHist h{TRK_FLAGS_TRACKED, static_cast<float>(p.x), static_cast<float>(p.y), 0.9f};
    d.SetValue(DT_TRKHIST, &h, 16, A_TRACKER, t, TRACKER_HIST, f);
    d.SetInt(o, A_TRACKER, t, TRACKER_OBJ);
    d.SetInt(0, A_TRACKER, t, TRACKER_DONE);
    axs.SetTrkEnabled(t, 0, true);
    d.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    d.SetInt(done, A_TRACKER, t, TRACKER_DONE);
    d.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
    d.SetInt(t, A_OBJECT, o, OBJ_TRACKERS, listed++);
    rows.push_back(t);
  }
  axs.RebuildTrkCache();
  return rows;
}
