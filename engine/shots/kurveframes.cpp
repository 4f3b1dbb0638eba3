/*
 * Looks up the active shot's cache record and delivers one frame from it, either as fetched or
 * preprocessed from the raw frame. A missing document, shot, record or raw frame ends in null.
 */
#include "shots/kurveframes.h"

#include <cstdint>

#include "imaging/image.h"
#include "prep/prepplan.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "shots/fetchbuild.h"
#include "shots/fetchreq.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

ImgBuffer* ShotKurveFrames::Frame(int mode, int frame) {
  SceneDoc* doc = doc_ ? doc_ : AppDoc;
  if (!doc) return nullptr;
  const int32_t shot = doc->activeShot;
  if (shot < 0 || shot >= TableRows(*doc, A_SHOT)) return nullptr;
  ShotCacheTable& table = DocShotCacheTable(*doc);
  if (mode == 2) return FetchShotFrameAt(table, shot, frame);
  ShotCacheRef rec = table.At(shot);  // held while reading
  if (!rec) return nullptr;
  FetchRequest r;
  BuildFetchRequest(r, *doc, shot, frame, BOTH_STAGES, true);
  // Comes after the build, which fills the request, so that the preprocessor sees no curves.
  r.curveMask = 0;
  ImgBuffer* raw = ReadShotFrameRaw(*rec, r.frame);
  if (!raw) return nullptr;
  return PreprocessFrame(r, 0, raw, false, 0);
}
