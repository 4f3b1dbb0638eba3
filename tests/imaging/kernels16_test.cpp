#include "imaging/kernels16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"

namespace {

bool HaveAvx2() { return (CheckCpuFeatures() & CPU_AVX2) != 0; }

// The blur row kernels: every form gives the plain form's bits, at lengths
// that leave tails of every size; the plain forms follow their formulas.
TEST(BlurRowKernels, FormsAgree) {
  std::mt19937 rng(12);
  for (int32_t n : {0, 1, 7, 8, 15, 16, 17, 33, 100}) {
    std::vector<uint16_t> src(n), blurred(n), acc0(n);
    std::vector<float> fs(n), fa0(n);
    for (int32_t i = 0; i < n; ++i) {
      src[i] = static_cast<uint16_t>(rng()), blurred[i] = static_cast<uint16_t>(rng());
      acc0[i] = static_cast<uint16_t>(rng() & 0x3FFF);
      fs[i] = static_cast<float>(rng() % 100000) / 777.0f, fa0[i] = static_cast<float>(rng() % 1000) / 3.0f;
    }
    const uint16_t w = static_cast<uint16_t>(rng());
    std::vector<uint16_t> plain = acc0, sse = acc0, avx = acc0;
    MulAcc16Plain(plain.data(), src.data(), w, n);
    for (int32_t i = 0; i < n; ++i)
      EXPECT_EQ(plain[i], static_cast<uint16_t>(acc0[i] + ((uint32_t{src[i]} * w) >> 16)));
    MulAcc16Sse(sse.data(), src.data(), w, n);
    EXPECT_EQ(sse, plain) << n;
    if (HaveAvx2()) {
      MulAcc16Avx(avx.data(), src.data(), w, n);
      EXPECT_EQ(avx, plain) << n;
    }
    std::vector<uint16_t> hp = src, hs = src, ha = src;
    HiPassSub16Plain(hp.data(), blurred.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      const int v = int(src[i]) - int(blurred[i]) + 32768;
      EXPECT_EQ(hp[i], v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
    HiPassSub16Sse(hs.data(), blurred.data(), n);
    EXPECT_EQ(hs, hp) << n;
    if (HaveAvx2()) {
      HiPassSub16Avx(ha.data(), blurred.data(), n);
      EXPECT_EQ(ha, hp) << n;
    }
    const float fw = 0.3721f;
    std::vector<float> fp = fa0, fss = fa0, fav = fa0;
    MulAccFPlain(fp.data(), fs.data(), fw, n);
    MulAccFSse(fss.data(), fs.data(), fw, n);
    EXPECT_EQ(std::memcmp(fss.data(), fp.data(), 4 * n), 0) << n;
    if (HaveAvx2()) {
      MulAccFAvx(fav.data(), fs.data(), fw, n);
      EXPECT_EQ(std::memcmp(fav.data(), fp.data(), 4 * n), 0) << n;
    }
  }
}

}  // namespace
