// Histograms of the Y, R, G and B channels of a frame for the colour-curve editor:
// counted in parallel into per-worker 16-bit bins, merged into 32-bit bins, then
// optionally smoothed and clipped.
#pragma once

#include <cstdint>
#include <mutex>
#include <semaphore>

#include "foundation/parallel.h"
#include "foundation/tab.h"

class ImgBuffer;

struct KurveHist {
  double low = 0.0;
  double high = 1.0;
  double step = 0.0;
  int32_t binCount = 0;
  float lowestSeen = 1.0f;   // high when counting starts: untouched means nothing seen
  float highestSeen = 0.0f;  // low when counting starts
  Tab<int32_t> bins;
  int32_t largest = 0;
  std::mutex lock;

  // Sets the range and n zeroed bins (the table grows, never shrinks).
  void Reset(double lo, double hi, int32_t n);
  // Adds counts[first .. first + n - 1] into the bins and zeroes them.
  void AddCounts(uint16_t* counts, int32_t first, int32_t n);
  // Cosine-weighted moving average of the given (odd-made) width.
  void Smooth(int32_t width);
  // Caps a lone dominant peak at 1.2 times the largest count away from it.
  void ClipPeak(int32_t kernel);
};

// Per-worker 16-bit bins of one channel. A bin gains at most one count per pixel, so
// moving every bin to the shared histogram before the pixels counted since the last
// move could pass 65535 keeps the bins from overflowing without per-count checks.
struct WorkerHist {
  static constexpr int32_t kFlushAt = 65535;
  double low = 0.0, high = 1.0, step = 0.0;
  int32_t binCount = 0;
  float lowF = 0.0f, invStep = 0.0f, lastBin = 0.0f;
  float lowestSeen = 0.0f, highestSeen = 0.0f;
  Tab<uint16_t> bins;
  KurveHist* target = nullptr;
  int32_t pending = 0;  // values counted since the last move

  void Init(double lo, double hi, int32_t n, KurveHist* hist);
  // Counts one value; NaN is not counted, values outside the range land in the end bins.
  void Add(float v) {
    if (v != v) return;
    lowestSeen = v < lowestSeen ? v : lowestSeen;
    highestSeen = v > highestSeen ? v : highestSeen;
    float t = (v - lowF) * invStep;
    t = t > 0.0f ? t : 0.0f;
    t = t < lastBin ? t : lastBin;
    ++bins[static_cast<int32_t>(__builtin_rintf(t))];
  }
  // Before a run of up to `next` values: moves the bins to the shared histogram when
  // the run could overflow one of them.
  void FlushBefore(int32_t next) {
    if (pending + next > kFlushAt) {
      target->AddCounts(bins.Data(), 0, binCount);
      pending = 0;
    }
    pending += next;
  }
};

// Counting task over an image's rows; at most ten sets of per-worker bins, each taken
// by one running chunk at a time.
class KurvesCountTask : public ParallelTask {
 public:
  static constexpr int kMaxSets = 10;
  KurvesCountTask(ImgBuffer* image, KurveHist* hists, int32_t bins);
  ~KurvesCountTask() override;
  void Run(int first, int count, int worker) override;
  // Counts the whole image (on the pool when it has workers) and merges.
  void CountAll();

 protected:
  virtual void CountRun(WorkerHist* set, int x, int y, int n) = 0;

  int32_t sets_;
  int32_t rowsPerChunk_;
  WorkerHist* hists_;  // sets_ x 5, channel order Y, R, G, B, S
  std::counting_semaphore<10000> free_{0};
  std::mutex lock_;
  Tab<int32_t> freeSets_;
  ImgBuffer* image_;
  KurveHist* targets_;
};

class Kurves8bTask final : public KurvesCountTask {
 public:
  using KurvesCountTask::KurvesCountTask;

 protected:
  void CountRun(WorkerHist* set, int x, int y, int n) override;
};

class KurvesFloatTask final : public KurvesCountTask {
 public:
  using KurvesCountTask::KurvesCountTask;

 protected:
  void CountRun(WorkerHist* set, int x, int y, int n) override;
};

// Count the whole image into hists[0..3] (already Reset to the range and bin count).
void RunKurves8bHistogram(KurveHist* hists, ImgBuffer* image);
void RunKurvesFloatHistogram(KurveHist* hists, ImgBuffer* image);

// What the editor asks for. mode 1: the image entering the curves, 2: the final output.
struct KurveHistRequest {
  int mode = 1;
  int frame = 0;
  int kernel = 0;        // the editor's filtering setting
  bool clip = false;     // saturation clipping
  int plotWidth = 0;     // pixels between the plot's left and right edges
  double inMin = 0.0;    // the shot's curve input range
  double inMax = 1.0;
};

// Supplies the frame image (a new reference) for a mode, or null: the layer
// that owns shots and the preprocessor. The base class is the headless form:
// there is no image.
class KurveFrameHooks {
 public:
  virtual ~KurveFrameHooks() = default;
  virtual ImgBuffer* Frame(int mode, int frame) { return (void)mode, (void)frame, nullptr; }
};
// Installs hooks (null: the headless form); answers the previous ones.
KurveFrameHooks* SetKurveFrameHooks(KurveFrameHooks* hooks);
KurveFrameHooks& CurrentKurveFrameHooks();

// The frame through the preprocessor without the curves (a new reference), or null.
ImgBuffer* PreCurveImage(int frame);

// Fills hists[0..3] from the image; false (bins cleared) when there is no usable bin
// count (a plot narrower than one pixel for deep images).
bool ComputeHistogramsOf(ImgBuffer* image, const KurveHistRequest& req, KurveHist* hists);
// Fetches the request's frame through the hook and fills hists[0..3]; false when
// there is no image or no histogram.
bool ComputeHistograms(const KurveHistRequest& req, KurveHist* hists);
