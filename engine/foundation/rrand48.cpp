#include "foundation/rrand48.h"

#include "foundation/crash.h"

namespace {

constexpr int32_t M1 = 2147483563, A1 = 40014, Q1 = 53668, R1 = 12211;
constexpr int32_t M2 = 2147483399, A2 = 40692, Q2 = 52774, R2 = 3791;
constexpr int32_t DIVISOR = 1 + RRand48::MAX_VALUE / RRand48::SHUFFLE;  // 67108862

// s := a*s mod m by Schrage's method; no product leaves 32 bits for any signed
// 32-bit s, and the result lies in [0, m).
inline int32_t Step(int32_t s, int32_t a, int32_t m, int32_t q, int32_t r) {
  int32_t k = s / q;
  s = a * (s - k * q) - k * r;
  if (s < 0) s += m;
  return s;
}

// Wrapping 32-bit addition, then one correction into [0, m).
inline int32_t AddWrapped(int32_t s, int32_t d, int32_t m) {
  s = static_cast<int32_t>(static_cast<uint32_t>(s) + static_cast<uint32_t>(d));
  if (s < 0) s += m;
  if (s >= m) s -= m;
  return s;
}

}  // namespace

void RRand48::Seed(int32_t seed) {
  if (seed == 0) seed = DEFAULT_SEED;
  s1 = s2 = seed;
  // 40 steps; the first 8 land in entries 7..0 and are overwritten by later ones.
  for (int k = 0; k < SHUFFLE + 8; ++k) {
    s1 = Step(s1, A1, M1, Q1, R1);
    table[(SHUFFLE + 7 - k) % SHUFFLE] = s1;
  }
  y = table[0];
}

int32_t RRand48::Next() {
  s1 = Step(s1, A1, M1, Q1, R1);
  s2 = Step(s2, A2, M2, Q2, R2);
  int32_t j = y / DIVISOR;
  ZV_ASSERT_TEXT(j >= 0 && j < SHUFFLE, "j >= 0 && j < SHUFFLE");
  if (j < 0 || j >= SHUFFLE) j = static_cast<int32_t>(static_cast<uint32_t>(j) % SHUFFLE);  // continued after the report
  y = table[j] - s2;
  table[j] = s1;
  if (y <= 0) y += MAX_VALUE;
  return y;
}

void RRand48::Perturb(int32_t d1, int32_t d2) {
  s1 = AddWrapped(s1, d1, M1);
  s2 = AddWrapped(s2, d2, M2);
}
