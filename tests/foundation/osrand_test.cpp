/*
 * Checks the system random source through its byte, word and bounded calls. Randomness can only be
 * tested by chance, so samples are large enough that a false failure is practically impossible.
 */
#include "foundation/osrand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(SecureRandom, FillsBuffersOfEverySizeWithFreshBytes) {
  EXPECT_TRUE(SecureRandomBytes(nullptr, 0));
  for (size_t n : {size_t{1}, size_t{32}, size_t{257}, size_t{1} << 20}) {
    std::vector<unsigned char> a(n, 0), b(n, 0);
    ASSERT_TRUE(SecureRandomBytes(a.data(), n));
    ASSERT_TRUE(SecureRandomBytes(b.data(), n));
    // Two single bytes match once in 256 tries, so only buffers of 32 bytes or more are compared.
    if (n >= 32) {
      EXPECT_NE(std::memcmp(a.data(), b.data(), n), 0) << n;
    }
  }
  // 64 KiB from a working source holds every byte value.
  std::vector<unsigned char> big(1 << 16, 0);
  ASSERT_TRUE(SecureRandomBytes(big.data(), big.size()));
  std::set<unsigned char> distinct(big.begin(), big.end());
  EXPECT_EQ(distinct.size(), 256u);
}

TEST(SecureRandom, WordsAndBoundedValues) {
  uint32_t a = 0, b = 0;
  ASSERT_TRUE(SecureRandomU32(&a));
  ASSERT_TRUE(SecureRandomU32(&b));
  uint32_t c = 0;
  ASSERT_TRUE(SecureRandomU32(&c));
  // Two equal words can happen by chance; three in a row would take odds of 1 in 2^64.
  EXPECT_FALSE(a == b && b == c);

  uint32_t v = 7;
  // A bound of 0 leaves no possible value, so it fails; a bound of 1 leaves only 0.
  EXPECT_FALSE(SecureRandomBelow(0, &v));
  ASSERT_TRUE(SecureRandomBelow(1, &v));
  EXPECT_EQ(v, 0u);
  // A port range: every value lands inside it, both ends are reachable.
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(SecureRandomBelow(10, &v));
    ASSERT_LT(v, 10u);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 10u);
  ASSERT_TRUE(SecureRandomBelow(UINT32_MAX, &v));
  EXPECT_LT(v, UINT32_MAX);
}

}  // namespace
