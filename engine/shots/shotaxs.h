// Frame access and reader-derived accessors of a document's shots. Every
// function takes the document's ShotCacheTable and reaches the scene through
// it. Guarded accessors answer 0 for a shot outside the table.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/str.h"
#include "foundation/undo.h"
#include "scene/newshot.h"
#include "scene/shotprep.h"
#include "shots/shotcache.h"

class ImgBuffer;
class SceneDoc;

int32_t ShotCount(ShotCacheTable& t);
// The shot's camera: the first object whose OBJ_SHOT is the shot and that is
// its own parent; -1 when none.
int32_t ShotCameraObject(ShotCacheTable& t, int32_t shot);

// ---- frame access ----
// Reads a reader frame straight from the reader (no cache, no preprocessing),
// never beside a worker's read; separate alpha merged. Null without a reader.
ImgBuffer* ReadShotFrameRaw(ShotCache& cache, int32_t readerFrame);
void CancelShotPrefetch(ShotCacheTable& t, int32_t shot);
// Counts (and with flush drops) the cached frames that the shot's current
// settings or range make stale; 0 for a shot outside the table.
int32_t FlushShotStaleFrames(ShotCacheTable& t, int32_t shot, bool flush);
void SetShotHoldLastRead(ShotCacheTable& t, int32_t shot, bool on);
int32_t ShotImageWidth(ShotCacheTable& t, int32_t shot);
int32_t ShotImageHeight(ShotCacheTable& t, int32_t shot);
void ShotImageSizeAt(ShotCacheTable& t, int32_t shot, int32_t& width, int32_t& height);
// The fetched frame's valid area in normalised coordinates (-1..1), pixel
// centres of the outer rows and columns: x0, y0, x1, y1.
void ShotValidRectNormalized(ShotCacheTable& t, int32_t shot, int32_t frame, double out[4]);
// One byte per source frame, non-zero while the shot's cache holds it. The
// buffer is left alone for a shot outside the table or without a fetcher.
void GetShotCachedFrames(ShotCache& cache, std::vector<uint8_t>& out);
void CopyShotFramePresence(ShotCacheTable& t, int32_t shot, std::vector<uint8_t>& out);

// ---- reader-derived accessors ----
int32_t ShotFieldFactor(ShotCacheTable& t, int32_t shot);
int32_t ShotReaderWidth(ShotCacheTable& t, int32_t shot);
int32_t ShotReaderHeight(ShotCacheTable& t, int32_t shot);
int32_t ShotReaderRawFrameCount(ShotCacheTable& t, int32_t shot);
int32_t ShotReaderFrameCount(ShotCacheTable& t, int32_t shot);
int32_t ShotReaderFirstNumber(ShotCacheTable& t, int32_t shot);
// The file of a shot frame; false (out empty) when there is none.
bool ShotFrameFileName(ShotCacheTable& t, int32_t shot, int32_t frame, Str& out);
bool ShotAlphaFrameFileName(ShotCacheTable& t, int32_t shot, int32_t frame, Str& out);

// Metadata of the fetched frame: the entry count (0 without an image), and
// the value under a name (empty when the frame has none).
int32_t ShotFrameMetaCount(ShotCacheTable& t, int32_t shot, int32_t frame);
void ShotFrameMetaValue(ShotCacheTable& t, int32_t shot, int32_t frame, const char* name, Str& out);

// ---- derived values ----
int32_t ShotFrameCount(ShotCacheTable& t, int32_t shot);
int32_t ShotFirstFrameNumber(ShotCacheTable& t, int32_t shot);
int32_t ShotProcessingDepth(ShotCacheTable& t, int32_t shot);
bool ShotUsesAlpha(ShotCacheTable& t, int32_t shot);
double ShotPaddedPlateWidth(ShotCacheTable& t, int32_t shot);
double ShotPixelAspect(ShotCacheTable& t, int32_t shot);

// ---- aspects and cache validation ----
// Recomputes SHOT_SRCASP, SHOT_REFASP and SHOT_ASPECT from the padding (or
// the stabiliser's output aspect) and records the reader's nominal size. With
// flag set, SHOT_ASPECT is the input. Undoable: call inside a group.
void UpdateShotAspects(ShotCacheTable& t, int32_t shot, int32_t flag);

// Brackets a change that can make cached frames stale: put one with onRedo 0
// before the change and one with onRedo 1 after it. Acting reloads the shot
// (flush) or drops its stale frames, then releases the views' mesh caches.
class UndoValidateShot final : public IUndo {
 public:
  UndoValidateShot(SceneDoc* doc, int32_t shot, int32_t onRedo, int32_t flush)
      : doc(doc), shot(shot), onRedo(onRedo), flush(flush) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign(flush ? "Flush Shot" : "Validate Shot"); }
  int64_t MemSize() const override { return static_cast<int64_t>(sizeof(*this)); }
  void Act();

  SceneDoc* doc;
  int32_t shot;
  int32_t onRedo;
  int32_t armed = 1;
  int32_t flush;
};

// The program's shot hooks: the document's shot caches rebuilt for real; the
// resets of new shots (the preprocessing defaults) go to the form it holds.
class ShotCacheHooks final : public ShotHooks {
 public:
  explicit ShotCacheHooks(PrepShotHooks& resets) : resets_(resets) {}
  void ReloadAllShots(SceneDoc& doc) override;
  void UpdateShotAspects(SceneDoc& doc, int32_t shot, int32_t flag) override;
  void ResetColorCurves(SceneDoc& doc, int32_t kind, int32_t row) override { resets_.ResetColorCurves(doc, kind, row); }
  void ResetShotPreprocessing(SceneDoc& doc, int32_t shot) override { resets_.ResetShotPreprocessing(doc, shot); }
  void ResetShotStereo(SceneDoc& doc, int32_t shot) override { resets_.ResetShotStereo(doc, shot); }

 private:
  PrepShotHooks& resets_;
};
