// Iterative denoising: relaxes an image towards the minimum of
// sum (u - f)^2 + lambda * sum of squared neighbour differences, channel by channel.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"

class ImgBuffer;

// Relaxes rows first .. first + count - 1 from src into dst (buffers of rows of
// `stride` floats; src and dst rows hold their samples from float 8, ref rows from
// float 0) and raises the worker's maximum |change|.
class DenoiseTask final : public ParallelTask {
 public:
  DenoiseTask(const float* ref, const float* src, float* dst, int64_t stride, int rowLen, int height,
              double lambda, double step, int workers);
  ~DenoiseTask() override;
  DenoiseTask(const DenoiseTask&) = delete;
  DenoiseTask& operator=(const DenoiseTask&) = delete;
  void Run(int first, int count, int worker) override;

  bool Ok() const { return maxima_ != nullptr; }
  // The largest change over all workers since construction.
  double Largest() const;

 private:
  const float* ref_;
  const float* src_;
  float* dst_;
  int64_t stride_;
  int rowLen_;
  int height_;
  double lambda_;
  double step_;
  int workers_;
  double* maxima_;  // one per worker, 64 bytes apart
};

// The denoised image, or null when lambda is negative or not finite or a work buffer
// cannot be had. In place: the image is made private, overwritten and returned (no
// reference added). Otherwise a new image of the same kind with the source's metadata
// and mask. parallel: spread each iteration over the parallel pool.
ImgBuffer* DenoiseImage(ImgBuffer* image, double lambda, int inPlace, int parallel);

// The iteration limit and stop threshold for an image's depth.
void DenoiseLimits(ImgBuffer* image, int* iterations, double* threshold);

// Iterations run by the last DenoiseImage on this thread (for checks and statistics).
int DenoiseLastIterations();

// A block of up to 64 points held as three columns of doubles, each column starting
// at its own offset (0 to 3) in an aligned array with room for whole groups of four.
struct XyzColumns {
  static constexpr int kMax = 64;
  int32_t count = 0;
  int32_t start[3] = {0, 0, 0};
  alignas(64) double x[kMax + 8];
  alignas(64) double y[kMax + 8];
  alignas(64) double z[kMax + 8];
};

// Copies the block's count points, given as consecutive (x, y, z) doubles, into its
// columns, four points per step: the last group of four is written whole, its slots
// past the count repeating the last point (the input is read only up to its count).
// Returns the position after the input; the input itself when count or an offset is
// out of range.
const double* LoadXyzColumns(XyzColumns* block, const double* points);
