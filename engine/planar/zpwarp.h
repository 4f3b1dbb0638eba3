// Warps of a planar region into a rectangle: the frame is sampled through the four
// corners (c0 top-left, c1 top-right, c2 bottom-left, c3 bottom-right; see
// zcornerpin.h) at every pixel of a W x H output, and the fused form scores the warp
// against a reference without keeping it (the planar figure of merit: the mean
// weighted absolute difference per value channel, 1000 when nothing overlaps).
// The drivers split the output rows over the parallel-for pool; the serial forms run
// on the caller, for callers already running on a worker.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "planar/zfomacc.h"
#include "planar/zpimage.h"
#include "planar/zsampler.h"

// Output pixels to compute, bounds inclusive. The mapping always spans the whole
// W x H output; the rectangle only limits what is written.
struct ZPWarpRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
};

// The corner mapping in single precision, from output pixel to source frame pixel.
struct ZPWarpMap {
  const float* corners = nullptr;  // c0..c3 as (x, y, w)
  int32_t homog = 0;
  int32_t W = 0, H = 0;
  ZPWarpRect rect;  // kept within the output
  int32_t FW = 0, FH = 0;
  float du = 0.0f, dv = 0.0f;  // 1 / (W - 1), 1 / (H - 1); 0 for a size of 1
  ZSampKernel kernel = nullptr;
  float e1[3] = {}, e3[3] = {}, e2[3] = {}, d[3] = {};  // c1 - c0, c3 - c2, c2 - c0, e3 - e1
  float kx = 0.0f, ky = 0.0f, ox = 0.0f, oy = 0.0f;

  // fcorners: 12 floats the map points at (filled from corners).
  ZPWarpMap(const ZSampSource* src, const double* corners, float* fcorners, int32_t homog, int32_t W, int32_t H,
            const ZPWarpRect* rect);
  // Samples row y of the output into row `row` of target (its planes at
  // row * lstride + c * cstride), zeroing first the groups of 8 at the rectangle's ends.
  void WarpRow(const ZSampSource* src, int32_t y, ZPImage* target, int32_t row) const;
  bool Empty() const { return rect.x0 > rect.x1 || rect.y0 > rect.y1; }
};

class ZPWarperTask : public ParallelTask {
 public:
  ZPWarperTask(ZPImage* output, const ZSampSource* source, const double* corners, int32_t homog, int32_t W,
               int32_t H, const ZPWarpRect* rect);
  void Run(int first, int count, int worker) override;

  ZPImage* output;
  const ZSampSource* source;
  float fcorners[12];
  ZPWarpMap map;
};

class ZParWarpFOMTask : public ParallelTask {
 public:
  // workers: how many accumulator records (and scratch rows) the run may use.
  ZParWarpFOMTask(const ZPImage* reference, ZPImage* scratch, const ZSampSource* source, const double* corners,
                  int32_t homog, int32_t W, int32_t H, const ZPWarpRect* rect, int32_t workers);
  ~ZParWarpFOMTask() override;
  ZParWarpFOMTask(const ZParWarpFOMTask&) = delete;
  ZParWarpFOMTask& operator=(const ZParWarpFOMTask&) = delete;
  void Run(int first, int count, int worker) override;
  // The figure of merit of the rows run so far (1000 when their weights sum to 0);
  // totalWeight, when given, receives the weight sum.
  double Result(double* totalWeight = nullptr) const;

  const ZPImage* reference;
  ZPImage* scratch;
  const ZSampSource* source;
  int32_t nchan, cstride, lstride;  // the reference's
  float fcorners[12];
  ZPWarpMap map;
  int32_t workers;
  ZFomAccum* accumulators = nullptr;  // workers records, zeroed
};

// Warps rows y0..y1 of the rectangle into output, or into a new W x H image when output
// is null (2 channels, weight and grey, for 1- or 2-plane sources, else 4; not
// cleared: only the rectangle's rows over the groups of 8 its columns touch are
// defined). The output takes the source's unit and ceiling values. Null when the
// source has no kernel, the size is not positive, memory runs out, or a given output
// is smaller than W x H or has the wrong channel count (it is then left unchanged).
// The caller owns the result. pool: the pool to run on (null: the process-wide one).
ZPImage* ZPWarpImage(ZPImage* output, const ZSampSource* source, const double* corners, int32_t homog, int32_t W,
                     int32_t H, const ZPWarpRect* rect, ParallelTaskPool* pool = nullptr);
// The same on the calling thread.
ZPImage* ZPWarpImageSerial(ZPImage* output, const ZSampSource* source, const double* corners, int32_t homog,
                           int32_t W, int32_t H, const ZPWarpRect* rect);

// The figure of merit of the warp of rows y0..y1 of the rectangle against reference
// (W x H, 2 or 4 channels; other channel counts score 1000). scratch has the
// reference's width and channel count and one row per worker (with fewer rows the
// job runs on the caller); it takes the source's unit and ceiling values. 1000 when
// the images do not fit the source or each other.
double ZPWarpFOM(const ZPImage* reference, ZPImage* scratch, const ZSampSource* source, const double* corners,
                 int32_t homog, int32_t W, int32_t H, const ZPWarpRect* rect, ParallelTaskPool* pool = nullptr);
// The same on the calling thread using scratch row `worker`; 0 at once, sampling
// nothing, when x0 >= x1 or y0 >= y1. totalWeight, when given, receives the weight sum
// (untouched by that early answer and by refusals).
double ZPWarpFOMSerial(const ZPImage* reference, ZPImage* scratch, const ZSampSource* source, const double* corners,
                       int32_t homog, int32_t W, int32_t H, int32_t worker, const ZPWarpRect* rect,
                       double* totalWeight);

// What a grid search needs to stop scoring a candidate that cannot win: for each row
// of the rectangle (clipped to W x H, from its first row), the most weight the rows
// after it can still add (the reference's weights times the source's largest weight,
// with room for rounding).
struct ZFomCut {
  std::vector<double> rest;
  int32_t y0 = 0;
};
// False (and an empty cut) when the reference or the source is unusable or memory runs out.
bool MakeFomCut(const ZPImage* reference, const ZSampSource* source, int32_t W, int32_t H, const ZPWarpRect& rect,
                ZFomCut* cut);
// ZPWarpFOMSerial that stops after a row when the figure of merit can no longer come
// out below `below`: then +infinity with a weight of 0. Every figure it finishes is
// ZPWarpFOMSerial's to the bit. An empty cut scores every row.
double ZPWarpFOMSerialBelow(const ZPImage* reference, ZPImage* scratch, const ZSampSource* source,
                            const double* corners, int32_t homog, int32_t W, int32_t H, int32_t worker,
                            const ZPWarpRect* rect, double* totalWeight, const ZFomCut& cut, double below);

// The same scoring a few rows at a time, for searches that score every candidate's
// first rows before finishing the likeliest ones. ZPWarpFOMReady checks the images
// once (ZPWarpFOMSerialBelow's refusals) and gives scratch the source's levels.
bool ZPWarpFOMReady(const ZPImage* reference, ZPImage* scratch, const ZSampSource* source, const double* corners,
                    int32_t W, int32_t H, int32_t worker, const ZPWarpRect* rect);
// Where one candidate's scoring stands: its sums so far and the next row.
struct ZFomProgress {
  ZFomAccum acc{};
  int32_t next = 1, last = 0;  // rows next .. last still to score
  bool started = false;
  bool stopped = false;  // can no longer come out below the bound it was given
  bool Done() const { return started && !stopped && next > last; }
};
// Scores up to `rows` more rows of the candidate (the rows in order, each added to
// the sums as ZPWarpFOMSerialBelow does) and says whether it can still come out
// below `below`. Once Done(), FomOfAccums of pr->acc is ZPWarpFOMSerialBelow's figure to the bit.
bool ZPWarpFOMContinue(const ZPImage* reference, ZPImage* scratch, const ZSampSource* source, const double* corners,
                       int32_t homog, int32_t W, int32_t H, int32_t worker, const ZPWarpRect* rect,
                       const ZFomCut& cut, double below, int32_t rows, ZFomProgress* progress);
