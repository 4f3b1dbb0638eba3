// The data behind the error strip: which trackers of the active object are
// examined, one value per frame of the play range (largest and summed
// squared reprojection error, usable-tracker count, one tracker's figure of
// merit or a GeoH object's error), the scale and the headline value. One
// record is cached and rebuilt only when its key changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/parallel.h"

class SceneDoc;

struct ErrorViewData {
  SceneDoc* document = nullptr;
  // Cache key.
  int64_t sceneRuid = 0;
  int64_t objectRuid = 0;
  int32_t changeCount = 0;
  int32_t firstFrame = 0, lastFrame = -1;

  int32_t frameCount = 0;
  // Per frame, index frame - firstFrame. In count mode sumSq holds the counts.
  std::vector<double> maxErr;
  std::vector<double> sumSq;
  std::vector<int32_t> samples;

  std::vector<int32_t> trackers;
  int32_t object = -1;  // the active object then
  int32_t geoObject = -1;
  double aspect = 1.0;
  int32_t imageWidth = 0;
  double solveError = 0.0;

  int32_t fomMode = 0, countMode = 0, geoMode = 0, solvedMode = 0;
  int32_t hasData = 0;
  int32_t goodCount = 0, poorCount = 0;
  double scale = 0.0;
  double shown = 0.0;

  // Whether the record still describes the document as it is.
  bool Valid(const SceneDoc* doc) const;
};

// Computes the reprojection errors of frames firstFrame + first ...
class ErrorViewerTask : public ParallelTask {
 public:
  explicit ErrorViewerTask(ErrorViewData& data) : data_(data) {}
  void Run(int first, int count, int worker) override;

 private:
  ErrorViewData& data_;
};

// Counts the usable trackers per frame: each worker adds into its own padded row.
class CountViewTask : public ParallelTask {
 public:
  CountViewTask(ErrorViewData& data, int32_t workers);
  ~CountViewTask() override;
  CountViewTask(const CountViewTask&) = delete;
  CountViewTask& operator=(const CountViewTask&) = delete;
  void Run(int first, int count, int worker) override;
  // Adds the rows into row 0 and stores it, as doubles, in sumSq.
  void Merge();
  int32_t Stride() const { return stride_; }

 private:
  ErrorViewData& data_;
  int32_t workers_;
  int32_t stride_;
  int32_t* rows_ = nullptr;
  std::vector<std::vector<int32_t>> scratch_;
};

// The record for the document (null gives null), rebuilt when stale. The
// record belongs to this layer and lives until the next rebuild.
ErrorViewData* GetErrorViewData(SceneDoc* doc);
// The record for the program's document.
ErrorViewData* GetErrorViewData();
// Frees the cached record (scene replacement, exit, tests).
void FreeErrorViewData();
// The "sole" rule of the tracker choice: one selected tracker alone, the whole
// object when all are selected, else only the solve error (off: the selection).
// A change drops the cached record.
void SetErrorViewSoleSelection(bool on);
// How many times a record was built (tests of the cache rule).
int64_t ErrorViewBuildCount();

// ---- the strip's drawing, as plain pixels ----

// Preference colours of the strip (0x00BBGGRR).
struct ErrorBarColors {
  int32_t background, good, poor, bad, markLow, markHigh, back, text, fom, geo;
};
// The colours as the preferences hold them now.
ErrorBarColors ErrorBarPrefColors();

// Width of the graph for a client width w: w - (76 << shift), or w - w / 3
// when w is narrower than that.
int32_t ErrorViewGraphWidth(int32_t w, int32_t shift);
// The frame under client x of a graph gw wide over first..last, clamped to it.
int32_t ErrorViewFrameAt(int32_t first, int32_t last, int32_t x, int32_t gw);

// The bars of the record as a 24-bit bottom-up device-independent bitmap,
// gw x h, rows padded to 4 bytes, bytes blue, green, red; current is the
// document's current frame (marked when inside the record's range).
void ErrorViewBarImage(const ErrorViewData& r, int32_t gw, int32_t h, int32_t current, double rmsPoor,
                       double rmsBad, const ErrorBarColors& c, std::vector<uint8_t>& out);

// The value box: answers its colour (0x00BBGGRR) and sets its text (empty for none).
int32_t ErrorViewValueBox(const ErrorViewData& r, int32_t current, double rmsPoor, double rmsBad,
                          const ErrorBarColors& c, std::string& text);
