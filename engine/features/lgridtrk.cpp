/*
 * Places a tracker on each grid spot detected in a frame, then refines the positions by pattern
 * matching through a replaceable hook object. Scene changes happen on the calling thread in two
 * passes, one before and one after the refinement; in between, pool workers only fill result
 * arrays. Refinement can pull two trackers onto the same spot, so the spots are merged a second
 * time and the trackers of the absorbed ones are selected and deleted. The menu command wraps all
 * this in one undo step.
 */
#include "features/lgridtrk.h"

#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "features/lgridspots.h"
#include "foundation/parallel.h"
#include "foundation/uihooks.h"
#include "imaging/image.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"

namespace {
LensGridTrackHooks headless;
std::atomic<LensGridTrackHooks*> installed{nullptr};

class LGFindTask : public ParallelTask {
 public:
  explicit LGFindTask(LensGridTrackHooks& hooks) : hooks(hooks) {}
  LensGridTrackHooks& hooks;  // the form the trackers were made with
  SceneDoc* doc = nullptr;
  std::vector<int32_t> trackers;
  std::vector<Point> positions;
  std::vector<double> merits;
  // Bytes rather than vector<bool>, whose packed bits would make workers on neighbouring indices
  // write to the same memory.
  std::vector<uint8_t> success;
  int32_t frame = 0;
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      success[i] = 0;
      // Matching works on a copy, so a failed match leaves the detected position untouched.
      Point p = positions[i];
      double fom = 0;
      if (hooks.RefineTrkAt(*doc, trackers[i], frame, 3, p, fom)) {
        positions[i] = p;
        merits[i] = fom;
        success[i] = 1;
      }
    }
  }
};
}  // namespace

bool LensGridTrackHooks::RefineTrkAt(SceneDoc&, int32_t, int32_t, int32_t, Point&, double&) { return false; }

ImgBuffer* LensGridTrackHooks::FetchFrame(SceneDoc& doc, int32_t shot, int32_t frame) {
  return FetchShotFrameAt(DocShotCacheTable(doc), shot, frame);
}

bool PatternLensGridTrackHooks::RefineTrkAt(SceneDoc& doc, int32_t tracker, int32_t frame, int32_t range, Point& pos,
                                            double& fom) {
  return ::RefineTrkAt(Trk(doc), tracker, frame, static_cast<double>(range), pos, fom) != 0;
}

// Answers the hooks installed before, so a caller can put them back; null returns to the headless
// form.
LensGridTrackHooks* SetLensGridTrackHooks(LensGridTrackHooks* hooks) { return installed.exchange(hooks); }

LensGridTrackHooks& CurrentLensGridTrackHooks() {
  LensGridTrackHooks* h = installed.load();
  return h ? *h : headless;
}

int32_t CreateLensGridTrackers(SceneDoc& doc, int32_t object, int32_t frame, bool checkerboard) {
  const int32_t shot = ObjectRow(doc, object).Int(OBJ_SHOT, 0);
  ShotCacheTable& table = DocShotCacheTable(doc);
  int32_t W = 0, H = 0;
  ShotImageSizeAt(table, shot, W, H);
  const double aspect = ShotRow(doc, shot).Aspect(0.0);
  const double p = ShotPixelAspect(table, shot);
  LensGridTrackHooks& hooks = CurrentLensGridTrackHooks();
  ImgBuffer* img = hooks.FetchFrame(doc, shot, frame);
  if (!img) return 0;
  std::vector<GridSpot> spots = LensGridCandidates(img, checkerboard, aspect, p);
  img->Release();
  TrkAxs& axs = Trk(doc);
  // The selection is how the duplicates are handed to DeleteTrackers at the end, so nothing
  // selected earlier may remain in it.
  axs.ClearTrkSelection();
  int32_t g = 0, hx = 0, hy = 0;
  LensGridWindows(W, p, g, hx, hy);
  LGFindTask task(hooks);
  task.doc = &doc;
  task.frame = frame;
  for (GridSpot& s : spots) {
    int32_t t = -1;
    axs.CreateTrk(t, object);
    if (t < 0) continue;
    const Point uv(s.u, s.v);
    axs.SetTrkType(t, TRK_TYPE_SYMMETRIC);
    // The size is g pixels in -1..1 units: at width 1920, 2 * 12 / 1920 = 0.0125.
    axs.SetTrkSizeAspect(t, frame, 2.0 * g / W, 1.0);
    axs.SetTrkSearch(t, frame, Point(0.015, 0.02));
    axs.SetTrkEnabled(t, frame, true);
    axs.SetTrkKey(t, frame, uv, false);
    axs.SetTrkFrame(t, frame, 15, uv, 0.0, false);
    s.tracker = t;
    // trackers and positions grow together, so index i means the same tracker in all the task's
    // arrays. A spot without a tracker enters neither.
    task.trackers.push_back(t);
    task.positions.push_back(uv);
  }
  const int32_t n = static_cast<int32_t>(task.trackers.size());
  task.merits.assign(n, 0.0);
  task.success.assign(n, 0);
  if (n > 0) {
    const int32_t workers = ParallelWorkerCount();
    if (workers > 0)
      RunParallel(task, 0, n, std::max(1, (n + 4 * workers - 1) / (4 * workers)));
    else
      task.Run(0, n, 0);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!task.success[i]) continue;
    const int32_t t = task.trackers[i];
    // The frame's flags are read back and written again unchanged; only the position and merit are
    // new. Trackers without a match keep their detected position.
    const uint32_t flags = axs.GetTrkFlags(t, frame);
    axs.SetTrkKey(t, frame, task.positions[i], false);
    axs.SetTrkFrame(t, frame, flags, task.positions[i], task.merits[i], false);
  }
  for (GridSpot& s : spots) {
    if (s.tracker < 0) continue;
    // Merging must compare where the trackers ended up, not where the spots were detected.
    const Point q = axs.GetTrkPos(s.tracker, frame, false);
    s.u = static_cast<float>(q.x);
    s.v = static_cast<float>(q.y);
  }
  std::vector<GridSpot> removed;
  // Refinement may have moved spots out of v order: every pair is compared.
  MergeGridSpots(spots, H, p, &removed, false);
  // Only absorbed spots lose their tracker. The survivor's averaged position stays in the local
  // list, and its tracker keeps its own refined position.
  for (const GridSpot& s : removed)
    if (s.tracker >= 0) axs.SetTrkSelected(s.tracker, true);
  if (!removed.empty()) DeleteTrackers(doc);
  return static_cast<int32_t>(spots.size());
}

int32_t CreateLensGridTrackersCommand(SceneDoc& doc, int32_t object, int32_t frame) {
  const int32_t r = UiMessageBox("Create Lens Grid Trackers", "Is this a checkerboard(YES) or a grid of dots(NO)?",
                                 UIB_YESNOCANCEL | UII_QUESTION);
  // Cancelling leaves before the undo group is opened, so no empty undo step appears.
  if (r == UIA_CANCEL) return 0;
  doc.BeginUndo();
  CreateLensGridTrackers(doc, object, frame, r == UIA_YES);
  doc.AcceptUndo("Create lens grid trackers");
  return 1;
}
