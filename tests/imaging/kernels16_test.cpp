/*
 * Checks the blur's row kernels by running their instruction-set forms on seeded random rows and
 * comparing them with scalar results. The 16-bit one-tap kernels are first held to formulas
 * written out here; the one-tap kernels then serve as the reference for the multi-tap sums, while
 * the region and widened sums are compared with formulas again. Float rows are compared with
 * memcmp, so agreement means identical bits, not closeness. Forms beyond SSE run only when
 * CheckCpuFeatures reports their feature, since the processor would otherwise meet instructions it
 * lacks.
 */
#include "imaging/kernels16.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // The sum wraps at 16 bits and does not saturate: 16383 plus the largest product term, 65534,
    // is 81917 and is kept as 16381. Widening src to 32 bits first keeps the product from
    // overflowing a signed int.
    for (int32_t i = 0; i < n; ++i)
      EXPECT_EQ(plain[i], static_cast<uint16_t>(acc0[i] + ((uint32_t{src[i]} * w) >> 16)));
    MulAcc16Sse(sse.data(), src.data(), w, n);
    EXPECT_EQ(sse, plain) << n;
    if (HaveAvx2()) {
      MulAcc16Avx(avx.data(), src.data(), w, n);
      EXPECT_EQ(avx, plain) << n;
    }
    // The high-pass kernels overwrite the row they read, so each form starts from its own copy of
    // src.
    std::vector<uint16_t> hp = src, hs = src, ha = src;
    HiPassSub16Plain(hp.data(), blurred.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      // The difference is centred on 32768, so equal samples give mid grey. The extremes need the
      // clamp: 65535 - 0 + 32768 = 98303 becomes 65535, and 0 - 65535 + 32768 = -32767 becomes 0.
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
    // The vector forms must round at the same steps as the plain form. Fusing the multiply and add
    // in one form alone could change the last bit and fail the memcmp.
    MulAccFSse(fss.data(), fs.data(), fw, n);
    EXPECT_EQ(std::memcmp(fss.data(), fp.data(), 4 * n), 0) << n;
    if (HaveAvx2()) {
      MulAccFAvx(fav.data(), fs.data(), fw, n);
      EXPECT_EQ(std::memcmp(fav.data(), fp.data(), 4 * n), 0) << n;
    }
  }
}


// The tap sums: every form gives the bits of zeroing the output and adding one
// tap at a time with the one-tap kernels, in tap order.
TEST(BlurRowKernels, TapSumsAreOneTapAtATime) {
  std::mt19937 rng(31);
  for (int32_t taps : {1, 3, 13, 25})
    for (int32_t n : {0, 5, 15, 16, 31, 32, 47, 100}) {
      std::vector<std::vector<uint16_t>> s16(taps, std::vector<uint16_t>(n));
      std::vector<std::vector<float>> sf(taps, std::vector<float>(n));
      std::vector<const uint16_t*> p16(taps);
      std::vector<const float*> pf(taps);
      std::vector<uint16_t> w16(taps);
      std::vector<float> wf(taps);
      for (int32_t k = 0; k < taps; ++k) {
        for (int32_t i = 0; i < n; ++i) {
          s16[k][i] = static_cast<uint16_t>(rng());
          sf[k][i] = static_cast<float>(rng() % 100000) / 777.0f;
        }
        p16[k] = s16[k].data(), pf[k] = sf[k].data();
        // Bounding each weight by 65536 / taps keeps the 16-bit sum from wrapping whatever the
        // samples: with 25 taps a weight is at most 2620, and all of them together at most 65500.
        w16[k] = static_cast<uint16_t>(rng() % (65536 / taps));
        wf[k] = static_cast<float>(rng() % 1000) / 997.0f;
      }
      std::vector<uint16_t> one16(n, 0);
      std::vector<float> oneF(n, 0.0f);
      for (int32_t k = 0; k < taps; ++k) {
        MulAcc16Plain(one16.data(), p16[k], w16[k], n);
        MulAccFPlain(oneF.data(), pf[k], wf[k], n);
      }
      using F16 = void (*)(uint16_t*, const uint16_t* const*, const uint16_t*, int32_t, int32_t);
      using FF = void (*)(float*, const float* const*, const float*, int32_t, int32_t);
      std::vector<std::pair<F16, FF>> forms = {{TapSumU16Plain, TapSumFPlain}, {TapSumU16Sse, TapSumFSse}};
      if (HaveAvx2()) forms.push_back({TapSumU16Avx, TapSumFAvx});
      if (CheckCpuFeatures() & CPU_AVX512F) forms.push_back({TapSumU16Avx, TapSumFAvx512});
      for (size_t f = 0; f < forms.size(); ++f) {
        // Starting at 7 catches a form that adds to the output: the tap sums must overwrite it,
        // unlike the one-tap kernels, which accumulate.
        std::vector<uint16_t> o16(n, 7);
        std::vector<float> oF(n, 7.0f);
        forms[f].first(o16.data(), p16.data(), w16.data(), taps, n);
        forms[f].second(oF.data(), pf.data(), wf.data(), taps, n);
        EXPECT_EQ(o16, one16) << "form " << f << " taps " << taps << " n " << n;
        EXPECT_EQ(std::memcmp(oF.data(), oneF.data(), 4 * n), 0) << "form " << f << " taps " << taps << " n " << n;
      }
      // The region sums: 64-bit inner sums rescaled and clamped, and double sums
      // of floats, by their formulas.
      std::vector<uint32_t> q(taps);
      uint64_t qs = 0;
      // The inner assignment stores the weight and the outer one totals it. A single tap can draw
      // weight 0, so the division below uses at least 1.
      for (int32_t k = 0; k < taps; ++k) qs += q[k] = static_cast<uint32_t>(rng() % 32768);
      // A scale a little above 2^32 / (sum of q) so that the clamp is met.
      const uint64_t scale = static_cast<uint64_t>(4294967296.0 / static_cast<double>(std::max<uint64_t>(qs, 1)) * 1.02);
      std::vector<uint16_t> r16(n);
      std::vector<float> rF(n);
      for (int32_t i = 0; i < n; ++i) {
        uint64_t a = 0;
        double d = 0;
        for (int32_t k = 0; k < taps; ++k) {
          // Each product is cut to its high part before it is added, and a form must do the same:
          // two products of 32768 add 0 here, but would give 1 if summed before the shift.
          a += (uint64_t{s16[k][i]} * q[k]) >> 16;
          d += static_cast<double>(sf[k][i]) * static_cast<double>(wf[k]);
        }
        // The scale undoes the weight total with 2 percent to spare, so a full sample of 65535
        // comes to about 66845 and is clamped. The product before the shift can pass 32 bits and
        // needs the 64-bit type.
        r16[i] = static_cast<uint16_t>(std::min<uint64_t>((a * scale) >> 16, 65535));
        rF[i] = static_cast<float>(d);
      }
      using R16 = void (*)(uint16_t*, const uint16_t* const*, const uint32_t*, uint64_t, int32_t, int32_t);
      std::vector<std::pair<R16, FF>> region = {{RegionTapSum16Plain, TapSumFDoublePlain},
                                                {RegionTapSum16Sse, TapSumFDoubleSse}};
      if (HaveAvx2()) region.push_back({RegionTapSum16Avx, TapSumFDoubleAvx});
      // The product of two floats has at most 48 significant bits and is exact in a double. A
      // fused multiply-add therefore rounds just like a separate multiply and add, and this form
      // can be held to the same bits.
      if (HaveAvx2() && (CheckCpuFeatures() & CPU_FMA)) region.push_back({RegionTapSum16Avx, TapSumFDoubleFma});
      for (size_t f = 0; f < region.size(); ++f) {
        std::vector<uint16_t> o16(n, 7);
        std::vector<float> oF(n, 7.0f);
        region[f].first(o16.data(), p16.data(), q.data(), scale, taps, n);
        region[f].second(oF.data(), pf.data(), wf.data(), taps, n);
        EXPECT_EQ(o16, r16) << "region form " << f << " taps " << taps << " n " << n;
        EXPECT_EQ(std::memcmp(oF.data(), rF.data(), 4 * n), 0) << "region form " << f << " taps " << taps << " n " << n;
      }
    }
}

}  // namespace

namespace {

// The region blur's widened-once forms against the double-precision formula
// in tap order: taps along a line (staged in chunks; the longest taps reach
// past the staging and take the row pointers) and several output rows at
// once (groups and their remainders), at lengths with every tail.
TEST(BlurRowKernels, WidenedOnceSumsAreTheFormula) {
  const uint32_t cpu = CheckCpuFeatures();
  using Line = void (*)(float*, const float*, int32_t, const float*, int32_t, int32_t);
  using Rows = void (*)(float* const*, int32_t, const float* const*, const float*, int32_t, int32_t, int32_t);
  std::vector<std::pair<Line, Rows>> forms = {{TapSumFDoubleLine, TapSumFDoubleRows}};
  if ((cpu & CPU_AVX2) && (cpu & CPU_FMA)) forms.push_back({TapSumFDoubleLineFma, TapSumFDoubleRowsFma});
  if (cpu & CPU_AVX512F) forms.push_back({TapSumFDoubleLineAvx512, TapSumFDoubleRowsAvx512});
  std::mt19937 rng(53);
  auto value = [&] { return (static_cast<float>(rng() % 200001) - 100000.0f) / 777.0f; };
  for (int32_t taps : {1, 2, 3, 13, 25, 400})
    for (int32_t n : {0, 5, 15, 16, 31, 32, 47, 100, 600}) {
      std::vector<float> wf(taps);
      for (auto& w : wf) w = static_cast<float>(rng() % 2000) / 997.0f - 0.5f;
      for (int32_t step : {1, 3}) {
        // Sized to the last sample read and no further: with n = 5, taps = 3 and step = 3 the
        // highest index is 4 + 3 * 2 = 10, so 11 floats.
        std::vector<float> line(static_cast<size_t>(n) + step * (taps - 1));
        for (auto& v : line) v = value();
        std::vector<float> want(n);
        for (int32_t i = 0; i < n; ++i) {
          double d = 0;
          for (int32_t k = 0; k < taps; ++k) d += static_cast<double>(line[i + step * k]) * static_cast<double>(wf[k]);
          want[i] = static_cast<float>(d);
        }
        for (size_t f = 0; f < forms.size(); ++f) {
          std::vector<float> got(n, 7.0f);
          forms[f].first(got.data(), line.data(), step, wf.data(), taps, n);
          EXPECT_EQ(std::memcmp(got.data(), want.data(), 4 * n), 0)
              << "line form " << f << " taps " << taps << " step " << step << " n " << n;
        }
      }
      if (taps > 25) continue;
      for (int32_t count : {1, 3, 4, 5, 8, 9, 17}) {
        // Output row j sums source rows j to j + taps - 1, so neighbouring outputs share most of
        // their sources: 4 rows of 3 taps need 6 source rows.
        std::vector<std::vector<float>> src(taps + count - 1, std::vector<float>(n));
        std::vector<const float*> ps;
        for (auto& r : src) {
          for (auto& v : r) v = value();
          ps.push_back(r.data());
        }
        // Streamed or not; output rows starting on 32 bytes and off them.
        for (size_t f = 0; f < forms.size(); ++f)
          for (int32_t stream : {0, 1}) {
            std::vector<float> store(static_cast<size_t>(count) * (n + 16) + 16, 7.0f);
            // Moves up to the next 32-byte boundary, counted in floats: an address 16 past one
            // moves 4 floats. The outer remainder turns a full 32 into 0 when the store is already
            // aligned.
            float* base = store.data() + ((32 - reinterpret_cast<uintptr_t>(store.data()) % 32) % 32) / 4;
            std::vector<float*> po;
            // Adding j % 3 pushes some rows one or two floats further along; the 16 spare floats
            // between rows keep them from overlapping.
            for (int32_t j = 0; j < count; ++j) po.push_back(base + static_cast<size_t>(j) * (n + 16) + (j % 3));
            forms[f].second(po.data(), count, ps.data(), wf.data(), taps, n, stream);
            for (int32_t j = 0; j < count; ++j)
              for (int32_t i = 0; i < n; ++i) {
                double d = 0;
                for (int32_t k = 0; k < taps; ++k) d += static_cast<double>(src[j + k][i]) * static_cast<double>(wf[k]);
                const float w = static_cast<float>(d);
                ASSERT_EQ(std::memcmp(&po[j][i], &w, 4), 0) << "rows form " << f << " stream " << stream << " taps "
                                                            << taps << " count " << count << " row " << j << " i " << i;
              }
          }
      }
    }
}

}  // namespace
