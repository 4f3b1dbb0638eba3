/*
 * Holds the plain, SSE and AVX forms of the row kernels to the same results, and pins chosen
 * values by hand. Agree feeds identical random rows to a list of forms and compares whole buffers
 * with the first, the plain one. Integer AVX2 forms join a list only when Avx2() reports the
 * feature. The masked sums are instead switched between forms through the global CpuFeatures,
 * which is restored before their results are checked.
 */
#include "imaging/rowkern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "imaging/floatkern.h"

namespace {

// Sizes on both sides of 8, 16 and 32 exercise the leftover elements after full vector groups, and
// 0 the empty row.
const int kSizes[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 97, 1000};
bool Avx2() { return (CheckCpuFeatures() & CPU_AVX2) != 0; }

// The same seed and length give the same values, which lets a test rebuild its input. Integers
// keep the low bits of each draw.
template <class T>
std::vector<T> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<T> v(n);
  for (T& x : v) {
    // The range passes 0 and 1 on both sides, so clamping has something to cut.
    if constexpr (std::is_floating_point_v<T>) x = static_cast<T>(std::uniform_real_distribution<double>(-1.5, 1.5)(rng));
    else x = static_cast<T>(rng());
  }
  return v;
}

// Runs each form on copies of p at every size and start offset and expects the
// plain form's bytes.
template <class T, class Q, class F>
void Agree(const char* name, std::vector<F> forms, int per = 1) {
  // The first form is the reference, so a list must not be empty. A list of one form compares
  // nothing.
  for (int n : kSizes)
    for (int off = 0; off < 3; ++off) {
      const auto p0 = Random<T>(per * n + 8, n + 1);
      const auto q = Random<Q>(per * n + 8, n + 2);
      std::vector<T> ref = p0;
      // The starts move in opposite directions, (0, 2), (1, 1), (2, 0), so the two rows are also
      // tried at different alignments.
      forms[0](ref.data() + off, q.data() + 2 - off, n);
      for (size_t f = 1; f < forms.size(); ++f) {
        std::vector<T> got = p0;
        forms[f](got.data() + off, q.data() + 2 - off, n);
        // Comparing the whole buffer, including the elements before the start and after the row,
        // also catches stray writes. Being bytewise, it tells 0.0f from -0.0f.
        ASSERT_EQ(0, std::memcmp(got.data(), ref.data(), got.size() * sizeof(T))) << name << " form " << f << " n " << n;
      }
    }
}

using F32 = std::function<void(float*, const float*, int)>;
using U16 = std::function<void(uint16_t*, const uint16_t*, int)>;

TEST(RowKernels, FloatFormsAgree) {
  Agree<float, float, F32>("affine", {[](float* p, const float*, int n) { AffineFPlain(p, 0.7f, -0.2f, n); },
                                      [](float* p, const float*, int n) { AvxAffineF(p, 0.7f, -0.2f, n); }});
  Agree<float, float, F32>("add clamp", {[](float* p, const float*, int n) { AddClampFPlain(p, n, 0.25f); },
                                         [](float* p, const float*, int n) { AvxAddClampF(p, n, 0.25f); }});
  // Nine values make one group of eight and a leftover. With nothing added, NaN must become 0 and
  // 3 must come down to 1.
  float nan[9] = {NAN, -3, 3, 0.5f, NAN, 0, 1, NAN, 0.1f};
  AvxAddClampF(nan, 9, 0.0f);
  EXPECT_EQ(nan[0], 0.0f);
  EXPECT_EQ(nan[7], 0.0f);
  EXPECT_EQ(nan[2], 1.0f);
}

TEST(RowKernels, ShiftAddReplicatesEdges) {
  for (int n : {1, 2, 5, 17, 40})
    for (int shift : {-100, -n, -n + 1, -3, -1, 0, 1, 2, n - 1, n, 100}) {
      const auto q = Random<float>(3 * n, n);
      const auto p0 = Random<float>(3 * n, n + 5);
      std::vector<float> p = p0;
      ShiftAddF3(p.data(), 0.5f, q.data(), n, shift);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
          // With n = 5 and shift = 2, pixels 0 to 4 read sources 0, 0, 0, 1, 2.
          const int s = std::clamp(i - shift, 0, n - 1);
          // Exact equality is workable because multiplying by 0.5 does not round these values, so
          // a fused multiply-add gives the same sum.
          ASSERT_EQ(p[3 * i + c], p0[3 * i + c] + 0.5f * q[3 * s + c]) << n << " " << shift;
        }
      const auto q16 = Random<uint16_t>(4 * n, n);
      const auto p16 = Random<uint16_t>(4 * n, n + 3);
      std::vector<uint16_t> a = p16, b = p16, c = p16;
      ShiftAdd16Plain(a.data(), 40000, q16.data(), n, shift);
      ShiftAdd16Sse(b.data(), 40000, q16.data(), n, shift);
      EXPECT_EQ(a, b);
      if (Avx2()) {
        ShiftAdd16Avx(c.data(), 40000, q16.data(), n, shift);
        EXPECT_EQ(a, c);
      }
      for (int i = 0; i < n; ++i) {
        const int s = std::clamp(i - shift, 0, n - 1);
        // The unsigned factor matters: 40000 * 65535 = 2621400000 exceeds a signed 32-bit int. The
        // sum wraps rather than saturates: 60000 + 39999 ends as 34463.
        ASSERT_EQ(a[4 * i + 1], static_cast<uint16_t>(p16[4 * i + 1] + ((40000u * q16[4 * s + 1]) >> 16)));
      }
    }
}

TEST(RowKernels, SixteenBitFormsAgree) {
  std::vector<U16> scale = {[](uint16_t* p, const uint16_t* q, int n) { ScaleAdd16Plain(p, 51234, q, n); },
                            [](uint16_t* p, const uint16_t* q, int n) { ScaleAdd16Sse(p, 51234, q, n); }};
  std::vector<U16> flip = {[](uint16_t* p, const uint16_t* q, int n) {
                             // Toggling the top bit moves unsigned values to the signed range: 0
                             // becomes the bit pattern of -32768.
                             for (int i = 0; i < n; ++i) p[i] = q[i] ^ 0x8000;
                           },
                           FlipSign16Sse};
  std::vector<U16> diff = {DiffOffset16Plain, DiffOffset16Sse};
  if (Avx2()) {
    scale.push_back([](uint16_t* p, const uint16_t* q, int n) { ScaleAdd16Avx(p, 51234, q, n); });
    flip.push_back(FlipSign16Avx);
    diff.push_back(DiffOffset16Avx);
  }
  Agree<uint16_t, uint16_t, U16>("scale add", scale);
  Agree<uint16_t, uint16_t, U16>("flip sign", flip);
  Agree<uint16_t, uint16_t, U16>("offset difference", diff);

  using B8 = std::function<void(uint8_t*, const uint16_t*, int)>;
  std::vector<B8> to8 = {[](uint8_t* o, const uint16_t* q, int n) { Scale16To8Plain(o, q, 256, n); },
                         [](uint8_t* o, const uint16_t* q, int n) { Scale16To8Sse(o, q, 256, n); }};
  using A8 = std::function<void(uint16_t*, const uint8_t*, int)>;
  std::vector<A8> acc = {AccumBytesPlain};
  using I32 = std::function<void(int32_t*, const int32_t*, int)>;
  std::vector<I32> add = {AddI32Plain, AddI32Sse};
  if (Avx2()) {
    to8.push_back([](uint8_t* o, const uint16_t* q, int n) { Scale16To8Avx(o, q, 256, n); });
    acc.push_back(AccumBytesAvx);
    add.push_back(AddI32Avx);
  }
  Agree<uint8_t, uint16_t, B8>("scale to bytes", to8);
  Agree<uint16_t, uint8_t, A8>("accumulate bytes", acc);
  Agree<int32_t, int32_t, I32>("add 32-bit", add);

  // Expected values follow p - q + 32768, held to 0..65535: 40000 - 100 + 32768 = 72668 gives
  // 65535, and 100 - 40000 + 32768 = -7132 gives 0.
  const struct {
    uint16_t p, q, want;
  } cases[] = {{0, 65535, 0}, {65535, 0, 65535}, {1234, 1234, 32768}, {40000, 100, 65535}, {100, 40000, 0}};
  for (const auto& cs : cases) {
    uint16_t a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = cs.p, b[i] = cs.q;
    DiffOffset16Sse(a, b, 16);
    EXPECT_EQ(a[0], cs.want);
    EXPECT_EQ(a[15], cs.want);
  }
  // A full-scale pixel must stay 65535, so its sum may not wrap, and the 7 in its fourth lane must
  // not lower it.
  const uint16_t px[8] = {65535, 65535, 65535, 7, 4, 8, 12, 0};
  uint16_t g[2];
  Rgba16ToGray16(px, g, 2);
  EXPECT_EQ(g[0], 65535);
  EXPECT_EQ(g[1], 8);
  int16_t s[3] = {5, 5, 5};
  const int16_t sq[3] = {-32768, 32767, 100};
  ScaleAddS16Sse(s, -16384, sq, 3);
  EXPECT_EQ(s[0], 5 + 8192);
  // The shift rounds toward minus infinity: -536854528 / 65536 is about -8191.75 and becomes
  // -8192.
  EXPECT_EQ(s[1], 5 + ((-16384 * 32767) >> 16));
}

TEST(RowKernels, BoundsAndSplats) {
  double out[6];
  // An empty row leaves inverted bounds, low at 1e20 and high at -1e20, so any ordinary value
  // would replace them. The float version is compared with 1e20f widened, which differs from the
  // double 1e20.
  EXPECT_EQ(BoundsF3(nullptr, 0, out), static_cast<double>(-1e20f));
  EXPECT_EQ(out[0], static_cast<double>(1e20f));
  BoundsD3(nullptr, 0, out);
  EXPECT_EQ(out[2], 1e20);
  EXPECT_EQ(out[5], -1e20);
  const float v[6] = {1, -2, 3, -4, 5, 0.5f};
  // Minima come first in out and maxima from index 3. The returned 1.0 is the largest first
  // component, not the overall maximum of 5.
  EXPECT_EQ(BoundsF3(v, 2, out), 1.0);
  EXPECT_EQ(out[0], -4.0);
  EXPECT_EQ(out[1], -2.0);
  EXPECT_EQ(out[5], 3.0);
  float r[64], g[64], b[64];
  // Red sits in the low byte: 0x00ff8001 gives r = 1, g = 128, b = 255. The two colours alternate
  // in runs of eight.
  SplatRgbPair(0x00ff8001, 0x00000203, r, g, b);
  for (int i = 0; i < 64; ++i) {
    const bool second = (i / 8) % 2 == 1;
    EXPECT_EQ(r[i], (second ? 3 : 1) * (1.0f / 255.0f));
    EXPECT_EQ(g[i], (second ? 2 : 128) * (1.0f / 255.0f));
    EXPECT_EQ(b[i], (second ? 0 : 255) * (1.0f / 255.0f));
  }
}

TEST(RowKernels, MaskedSumsMatchPlainAndTheirFormula) {
  const int width = 45, rows = 3, rowStride = 56;  // zero masks past every group of 8 read
  const int64_t plane = rowStride * rows;
  auto image = [&](uint32_t seed) {
    std::unique_ptr<float, FloatsDeleter> m(AllocFloats(4 * plane + 8));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0, 1);
    // Plane 0 is the mask and planes 1 to 3 hold the values. Past the width only the mask is
    // zeroed, so the random values there must drop out through a zero product.
    for (int64_t i = 0; i < 4 * plane; ++i) m.get()[i] = (i < plane && i % rowStride >= width) ? 0.0f : d(rng);
    return m;
  };
  const auto a = image(1), b = image(2);
  const uint32_t saved = CheckCpuFeatures();
  for (int channels : {1, 3})
    for (int first : {0, 3, 8, 44})
      for (int64_t offB : {int64_t{-1}, int64_t{5}}) {
        double d[2][4] = {}, w[2][4] = {};
        for (int pass = 0; pass < 2; ++pass) {
          CpuFeatures = pass ? saved & ~(CPU_AVX | CPU_AVX2) : saved;
          (channels == 1 ? MaskedAbsDiff1 : MaskedAbsDiff3)(1, a.get(), b.get(), offB, plane, rowStride, first, width,
                                                            d[pass], w[pass]);
        }
        CpuFeatures = saved;
        for (int l = 0; l < 4; ++l) {
          // The four partial sums are compared exactly, so both forms must distribute and add the
          // pixels in the same way.
          EXPECT_EQ(d[0][l], d[1][l]);
          EXPECT_EQ(w[0][l], w[1][l]);
        }
        double sd = 0, sw = 0;
        for (int x = first; x < width; ++x) {
          // A negative offB means b is read at the same position as a. Otherwise offB is the
          // element in b where its row starts.
          const int64_t ia = rowStride + x, ib = offB >= 0 ? offB + x : ia;
          const double o = static_cast<double>(a.get()[ia]) * b.get()[ib];
          sw += o;
          for (int c = 1; c <= channels; ++c) sd += std::fabs((a.get()[c * plane + ia] - b.get()[c * plane + ib]) * o);
        }
        // The reference adds in one running double sum, so the order of rounding differs and a
        // small tolerance is needed.
        EXPECT_NEAR(d[0][0] + d[0][1] + d[0][2] + d[0][3], sd, 1e-4);
        EXPECT_NEAR(w[0][0] + w[0][1] + w[0][2] + w[0][3], sw, 1e-4);
      }
}

}  // namespace
