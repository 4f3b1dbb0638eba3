// The figure of merit of hierarchy tracking: the weighting window of probe
// patches, residual blocks (one per solved joint: a (residual, weight) pair
// per sample and a distance term) and residual sets, whose value is the
// weighted mean of the residuals summed pairwise. Two sets are compared only
// after they were given the same support.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "planar/zpimage.h"

class GeoHNode;

// The 16 x 16 window weighting every patch pixel, and 1 / the sum of its weights.
const ZPImage& JeoWindow();
double JeoWindowFactor();
// Builds both; runs at start-up, later calls change nothing.
void BuildJeoWindow();

struct FomBlock {
  explicit FomBlock(int32_t n);
  ~FomBlock();
  FomBlock(const FomBlock&) = delete;
  FomBlock& operator=(const FomBlock&) = delete;

  double& Residual(int32_t i) { return pairs[2 * i]; }
  double& Weight(int32_t i) { return pairs[2 * i + 1]; }
  // Marks the pairs about to be rewritten.
  void MarkStale() { support = -1, cached = 0; }
  void CountSupport();
  // Gives this block and other the same samples: bit 1 when this changed, 2 other.
  int MatchSupport(FomBlock& other);
  void CopyFrom(const FomBlock& o);

  int32_t count = 0;
  double* pairs = nullptr;  // residual, weight
  double extra = 0;
  int32_t support = -1;
  int32_t words = 0;
  std::vector<uint64_t> mask;
  double sumResidual = 0, sumWeight = 0;
  int32_t cached = 0;
};

class FomSet {
 public:
  // One block per solved joint, of its sample count; the cache cleared.
  void Create(const std::vector<int32_t>& counts);
  void CopyFrom(const FomSet& other);
  void Free();
  int MatchSupport(FomSet& other);
  // The figure of merit; scratch holds the pairs of the largest block.
  double Value(std::vector<double>& scratch);
  void MarkStale();

  std::vector<std::unique_ptr<FomBlock>> blocks;
  double value = 0;
  int32_t cached = 0;
};

// The probe residuals of one joint against a region of the current frame,
// with one scratch patch per worker (made once per frame solve).
class JeoComputeFOMTask : public ParallelTask {
 public:
  JeoComputeFOMTask(int32_t workers, int32_t nchan);
  void Run(int first, int count, int worker) override;

  int32_t workers = 1;
  FomBlock* block = nullptr;
  std::vector<std::unique_ptr<ZPImage>> scratch;
  std::atomic<int32_t> failed{0};  // only ever set to 1
  const GeoHNode* node = nullptr;
  const ZPImage* region = nullptr;
  const std::vector<std::unique_ptr<ZPImage>>* patterns = nullptr;
  double scale = 1;
  double cosA = 1, sinA = 0;
};

// What a joint's evaluation needs of its solve: the task and region of the
// current frame (task null: no image matching) and the pool (null: the
// process-wide one).
struct JeoFomContext {
  JeoComputeFOMTask* task = nullptr;
  const ZPImage* region = nullptr;
  ParallelTaskPool* pool = nullptr;
};
