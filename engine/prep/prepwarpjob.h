// The warp stage: one resampling pass through a PrepWarpPlan makes the whole
// geometric output of the preprocessor (lens, scaling, padding, stabilisation,
// output size and 360 VR). Rows are split over the parallel-for pool.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"

class ImgBuffer;
class PrepWarpPlan;

// Code paths of the 16-bit samplers: by CpuFeatures, or one forced (tests and
// benchmarks); every path gives the same bits.
enum : int32_t { WARP_ISA_AUTO = 0, WARP_ISA_PLAIN = 1, WARP_ISA_SSE2 = 2, WARP_ISA_AVX2 = 3 };

struct PrepWarpJob {
  const PrepWarpPlan* plan = nullptr;
  ImgBuffer* input = nullptr;
  int32_t retained = 0;  // the input belongs to the caller: never released here
  int32_t inW = 0, inH = 0;
  // Where the input lies in the plan's source pixels: input pixel =
  // (source pixel + 0.5) / inFactor - 0.5 - (inX0, inY0). (0, 0, 1): the whole
  // source at full size.
  double inX0 = 0, inY0 = 0;
  int32_t inFactor = 1;
  ImgBuffer* output = nullptr;  // the region's pixels
  int32_t maskFlag = 0;
  int32_t mode = 0;    // the plan's applyDist
  int32_t kernel = 0;  // the plan's interp: 1 2-Lanczos, 2 3-Lanczos, 3 2-Mitchell, else bilinear
  int32_t isa = WARP_ISA_AUTO;
  int32_t isFloat = 0;
  // The output size and the region filled (x0, y0, x1, y1).
  int32_t outW = 0, outH = 0;
  int32_t region[4] = {0, 0, 0, 0};
  // The pixels the samplers read: the input's own block when it is 16-bit or
  // float colour, else planes read once (B, G, R uint16, or R, G, B floats, per
  // pixel; a mask byte plane). stride: elements per row; last: the last
  // element from which a four-element read stays in the block.
  const uint16_t* src16 = nullptr;
  const float* srcF = nullptr;
  const uint8_t* srcMask = nullptr;
  int64_t stride = 0, last = 0;
  std::unique_ptr<uint16_t[]> px16;
  std::unique_ptr<float[]> pxF;
  std::unique_ptr<uint8_t[]> maskIn;
};

// Prepares the job for input (the plan's geometry, kernel and mask flag) and
// allocates its output. False when the output's memory could not be had.
bool PrepWarpSetUp(PrepWarpJob& job, const PrepWarpPlan& plan, ImgBuffer* input, int32_t retained);
// Fills the region and returns the output at the full output size (a view when
// the region is not all of it), which the job gives up; then releases the input
// unless retained. With parallel set and a pool, rows run over its workers
// (the given pool, else the process-wide one).
ImgBuffer* PrepWarpRun(PrepWarpJob& job, int32_t parallel, ParallelTaskPool* pool = nullptr);
// The stage in one call: set-up and run; on failure the empty image of the
// output size (the input released unless retained).
ImgBuffer* PrepWarpImage(const PrepWarpPlan& plan, ImgBuffer* input, int32_t& retained, int32_t parallel);

// Row buffers of one worker: the output's kind over the region's width and the mask row.
struct PrepWarpRows {
  std::vector<uint16_t> row16;
  std::vector<float> rowF;
  std::vector<uint8_t> mask;
  std::vector<double> sx, sy;
  std::vector<uint8_t> ok;
  std::vector<int32_t> ix, iy;
  std::vector<float> fx, fy;
};
// Fills region rows [first, end) with the given buffers.
void PrepWarpFillRows(PrepWarpJob& job, int32_t first, int32_t end, PrepWarpRows& rows);

// How far the warp stage's map of a row may lie from the plan's exact map, in
// input pixels. A row is mapped exactly at the ends and the middle of each
// span and follows the parabola through them where the exact map at the first
// quarter lies within a quarter of this of it; else the span is halved.
constexpr double kWarpMapTolerance = 1.0 / 256;

// The samplers at input position (x, y) of a set-up job; false for background.
// 16-bit results are R, G, B and alpha (mask * 257, or 65535 without a mask).
namespace prepwarp {
bool Bilinear16(const PrepWarpJob& j, double x, double y, uint16_t out[4], bool sse);
bool BilinearF(const PrepWarpJob& j, double x, double y, float out[3], uint8_t& mask);
// kernel: RK_LANCZOS2, RK_LANCZOS3 or RK_MITCHELL2.
bool Kernel16(const PrepWarpJob& j, int32_t kernel, double x, double y, uint16_t out[4], int32_t isa);
bool KernelF(const PrepWarpJob& j, int32_t kernel, double x, double y, float out[3], uint8_t& mask);
// The input position of each pixel of region row y (0 is the region's first):
// x[i], y[i] and ok[i] (0 where the plan's mapping fails).
void MapRow(const PrepWarpJob& j, int32_t y, double* sx, double* sy, uint8_t* ok);
// The plan's exact mapping of region pixel (x, y) to the input.
bool MapExact(const PrepWarpJob& j, int32_t x, int32_t y, double& sx, double& sy);
}  // namespace prepwarp

class PrepWarpRunTask final : public ParallelTask {
 public:
  PrepWarpRunTask(PrepWarpJob& job, int32_t workers);
  void Run(int first, int count, int worker) override;

 private:
  PrepWarpJob& job_;
  std::vector<PrepWarpRows> rows_;
};
