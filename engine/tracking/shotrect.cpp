/*
 * Gathers a shot's size, aspect and plate width, feeds them with the camera's grid trackers to a
 * grid rectifier, and copies the result back. An invalid shot or a missing camera ends the run
 * early with a message. The rectifier exists for one run only, so the size fields here are what
 * outlasts it.
 */
#include "tracking/shotrect.h"

#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/rectsave.h"
#include "tracking/gridtrk.h"
#include "tracking/trkaxs.h"

ShotRectifier::ShotRectifier(SceneDoc& doc, int32_t shot, RectifyProgress* progress)
    : doc_(doc), shot_(shot), progress_(progress) {}

bool ShotRectifier::Run(int32_t frame, const std::string& undistortPath, const std::string& redistortPath,
                        const std::string& options) {
  // Results are zeroed first, so after a failed run they read 0 rather than an earlier run's size.
  outWidth = outHeight = 0;
  plateWidth = 0;
  message.clear();
  if (shot_ < 0 || shot_ >= TableRows(doc_, A_SHOT)) {
    message = "No such shot.";
    return false;
  }
  const int32_t cam = ShotCameraObject(doc_, shot_);
  if (cam < 0) {
    message = "The shot has no camera.";
    return false;
  }
  ShotCacheTable& table = DocShotCacheTable(doc_);
  const int32_t w = ShotImageWidth(table, shot_), h = ShotImageHeight(table, shot_);
  auto dbl = [&](int32_t attr, double dflt) {
    return ShotRow(doc_, shot_).Dbl(attr, dflt);
  };
  const double aspect = dbl(SHOT_ASPECT, w > 0 && h > 0 ? double(w) / h : 16.0 / 9.0);
  // Width of one pixel relative to its height: 1440x1080 at aspect 16/9 gives 1.333, 1920x1080
  // gives 1.0.
  const double pixelAspect = w > 0 ? aspect * h / w : 1.0;
  GridRectifier r(w, h, aspect, pixelAspect, dbl(SHOT_PLATEW, 36.0));
  r.progress = progress_;
  r.saver = &SaveRectifyMapImage;
  CollectGridTrackers(Trk(doc_), cam, frame, aspect, r);
  const bool ok = r.Run(frame, undistortPath, redistortPath, options, message);
  if (ok) {
    outWidth = r.outW;
    outHeight = r.outH;
    plateWidth = r.plateWidthOut;
  }
  return ok;
}
