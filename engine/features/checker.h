// Checkerboard corner response: every corner of a checkerboard becomes a dark
// spot on white, so the dark-spot finder serves checkerboards and dot grids.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/floatkern.h"

class ImgBuffer;
class MonoFloat;

// Correlates the grey image with two saddle kernels (cos 2θ and sin 2θ times
// ρ exp(−ρ²)) and maps the squared response so that the strongest corners
// reach 0 and flat areas stay at 1.
class LGCheckerTask : public ParallelTask {
 public:
  ImgBuffer* source = nullptr;
  int32_t width = 0, height = 0;
  MonoFloat* output = nullptr;
  float midLevel = 0.0f, halfContrast = 0.0f;
  std::vector<float> kernelC, kernelS;  // (2 halfH + 1) rows of (2 halfW + 1)
  int32_t halfW = 1, halfH = 1;
  float scaleX = 1.0f, scaleY = 1.0f;
  std::unique_ptr<float, FloatsDeleter> rowBuffers;  // two sum rows per worker
  std::unique_ptr<float, FloatsDeleter> grey;        // the grey image minus midLevel
  int32_t stride = 0;
  std::vector<float> workerMax;

  void Run(int first, int count, int worker) override;
};

// The response image (the caller owns it), or null when sigma is not above 0,
// the kernel is wider or taller than the image, or memory is short. sigma: the
// kernel scale in pixels; aspect: the image aspect (width over height).
// pool: where the rows run (null: the process-wide pool).
MonoFloat* CheckerResponse(ImgBuffer* image, double sigma, double aspect, ParallelTaskPool* pool = nullptr);

// The two kernels of CheckerResponse for a contrast of 1 (before the contrast
// division), for comparison with other filters.
void CheckerKernels(int32_t width, int32_t height, double sigma, double aspect, std::vector<float>& kc,
                    std::vector<float>& ks, int32_t& halfW, int32_t& halfH);
