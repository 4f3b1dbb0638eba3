// Repeatable pseudo-random integers: two combined multiplicative congruential
// streams with a 32-entry shuffle table. A user owns its generator and seeds it,
// so a computation with a fixed seed repeats exactly.
//
// Not for anything that guards access (ports, access codes, challenges): the
// sequence is predictable from its seed. Use foundation/osrand.h for those.
#pragma once

#include <cstdint>

class RRand48 {
 public:
  static constexpr int SHUFFLE = 32;
  // Replaces a seed of 0 (the fractional bits of sqrt(2)); also the seed of the
  // generators that are set up "with the default seed".
  static constexpr int32_t DEFAULT_SEED = 0x6A09E667;
  // Range of Next(): 1..MAX_VALUE.
  static constexpr int32_t MAX_VALUE = 2147483562;

  explicit RRand48(int32_t seed = 0) { Seed(seed); }

  // Restarts the sequence; every 32-bit value is a valid seed, 0 means DEFAULT_SEED.
  void Seed(int32_t seed);
  // Next value in 1..MAX_VALUE.
  int32_t Next();
  // Adds d1 and d2 to the two stream states (wrapping, then brought back by one
  // step of the modulus); the table and last output stay. Branches a sequence.
  void Perturb(int32_t d1, int32_t d2);

  // State, in this order: stream 1, stream 2, last output, shuffle table.
  int32_t s1;
  int32_t s2;
  int32_t y;
  int32_t table[SHUFFLE];
};
