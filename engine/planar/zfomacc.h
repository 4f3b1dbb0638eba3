// Per-worker sums of the planar figures of merit, one cache line each, and their
// reduction: the weighted absolute differences over (planes - 1) times the weights,
// 1000 when the weights sum to 0 (nothing overlaps).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

struct alignas(64) ZFomAccum {
  double diff[4];
  double wt[4];
};

constexpr double kZFomNoWeight = 1000.0;

// max(n, 1) zeroed records, freed with std::free; null when memory is short.
inline ZFomAccum* NewFomAccums(int32_t n) {
  const size_t bytes = sizeof(ZFomAccum) * static_cast<size_t>(n > 1 ? n : 1);
  void* p = std::aligned_alloc(64, bytes);
  if (p) std::memset(p, 0, bytes);
  return static_cast<ZFomAccum*>(p);
}

inline double FomOfAccums(const ZFomAccum* acc, int32_t n, int32_t nchan, double* totalWeight) {
  double diff = 0.0, wt = 0.0;
  for (int32_t w = 0; w < n; ++w)
    for (int k = 0; k < 4; ++k) {
      diff += acc[w].diff[k];
      wt += acc[w].wt[k];
    }
  if (totalWeight) *totalWeight = wt;
  return wt == 0.0 ? kZFomNoWeight : diff / (static_cast<double>(nchan - 1) * wt);
}
