// Small reproducible generator for test data.
#pragma once

#include <cstdint>

// Equal seeds give equal sequences. Next returns the upper 31 bits of the state, whose low bits
// repeat soonest.
class Lcg {
 public:
  explicit Lcg(uint64_t seed) : s_(seed) {}
  uint32_t Next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s_ >> 33);
  }
  int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint32_t(hi - lo + 1)); }

 private:
  uint64_t s_;
};
