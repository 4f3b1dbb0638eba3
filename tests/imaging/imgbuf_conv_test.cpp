// Half-float conversions (processor and table paths), 8-bit tables, half kinds,
// writer converters and the planar sampler's row extractors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/cpufeat.h"
#include "imaging/imgbuf.h"
#include "imaging/imgbuf_isa.h"
#include "support/expect_assert.h"

namespace {

// Runs with the given processor feature bits cleared, restoring them after.
struct MaskedFeatures {
  // Taken from CpuFeatures itself, so masks can nest: an inner one restores what the outer one had
  // left. They must end in reverse order, as scopes do.
  uint32_t saved;
  explicit MaskedFeatures(uint32_t clear) : saved(CpuFeatures) { CpuFeatures &= ~clear; }
  ~MaskedFeatures() { CpuFeatures = saved; }
};

// Asks DetectCpuFeatures rather than CpuFeatures, the variable that the masks change.
bool HaveF16c() { return (DetectCpuFeatures() & CPU_F16C) != 0; }

// Comparing bits tells -0 from +0 and lets equal NaNs match, neither of which == does on floats.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Goes through the general array call, whose path follows CpuFeatures, so the same helper serves
// both the masked and the unmasked tests.
std::vector<float> ToFloats(const std::vector<uint16_t>& h) {
  std::vector<float> f(h.size());
  HalfToFloatArray(h.data(), f.data(), static_cast<int>(h.size()));
  return f;
}

std::vector<uint16_t> ToHalves(const std::vector<float>& f) {
  std::vector<uint16_t> h(f.size());
  FloatToHalfArray(f.data(), h.data(), static_cast<int>(f.size()));
  return h;
}

// The boundary floats and their halves: rounding to even, overflow, denormals, zeros.
struct Boundary {
  float f;
  uint16_t h;
};
// The largest finite half is 65504 and the next step would be 65536. The midpoint 65520 therefore
// already becomes infinity, while 65519 still rounds down. At the small end the midpoint between 0
// and the first denormal is 2^-25, about 2.98e-8: 1e-8 falls below it and 3e-8 just above.
const Boundary kBoundaries[] = {
    {65520.0f, 0x7C00},        {65519.0f, 0x7BFF},   {65504.0f, 0x7BFF}, {-65520.0f, 0xFC00},
    {-0.0f, 0x8000},           {0.0f, 0x0000},       {1e-8f, 0x0000},    {3e-8f, 0x0001},
    {std::ldexp(1.0f, -25), 0x0000},                       // a tie: to the even zero
    {std::nextafter(std::ldexp(1.0f, -25), 1.0f), 0x0001},  // just above it
    {std::ldexp(1.5f, -24), 0x0002},                       // a tie: to the even 2
    {std::ldexp(2.5f, -24), 0x0002},                       // a tie: to the even 2
    {std::ldexp(1.0f, -24), 0x0001},                       // the smallest denormal
    {std::ldexp(1023.0f, -24), 0x03FF},                    // the largest denormal
    {std::ldexp(1023.5f, -24), 0x0400},                    // rounds up into the normals
    {std::ldexp(1.0f, -14), 0x0400},                       // the smallest normal
    {1.0f, 0x3C00},            {1.00048828125f, 0x3C00},  // 1 + 2^-11: tie to even 1.0
    {1.00146484375f, 0x3C02},                            // 1 + 3 x 2^-11: tie to even 1 + 2^-9
    {-2.0f, 0xC000},           {0.333333343f, 0x3555},   {std::numeric_limits<float>::infinity(), 0x7C00},
    {-std::numeric_limits<float>::infinity(), 0xFC00}, {1e30f, 0x7C00},   {1e-30f, 0x0000},
    {std::numeric_limits<float>::denorm_min(), 0x0000},
};

}  // namespace

TEST(HalfConversion, TablePathIsExactForEveryHalf) {
  MaskedFeatures plain(CPU_F16C);
  std::vector<uint16_t> all(65536);
  for (int i = 0; i < 65536; ++i) all[i] = static_cast<uint16_t>(i);
  std::vector<float> f = ToFloats(all);
  for (int i = 0; i < 65536; ++i) {
    // A half has 5 exponent and 10 fraction bits. For 0x3C00 e is 15 and m is 0, giving 1024 x
    // 2^-10 = 1.
    const int e = (i >> 10) & 31, m = i & 1023;
    const double sign = (i & 0x8000) ? -1.0 : 1.0;
    if (e == 31) {
      if (m == 0)
        EXPECT_EQ(f[i], sign * std::numeric_limits<double>::infinity());
      else
        EXPECT_TRUE(std::isnan(f[i])) << i;
      continue;
    }
    // Denormals lack the implicit 1024 and share one scale, 2^-24. A double holds all these values
    // exactly, so the comparison needs no tolerance.
    const double want = e == 0 ? sign * std::ldexp(m, -24) : sign * std::ldexp(1024 + m, e - 25);
    ASSERT_EQ(static_cast<double>(f[i]), want) << i;
    // The value test cannot tell 0x8000 from 0x0000, because -0 equals +0; the sign bit can.
    ASSERT_EQ(std::signbit(f[i]), (i & 0x8000) != 0) << i;
  }
  // Every number converts back to itself.
  std::vector<uint16_t> back = ToHalves(f);
  for (int i = 0; i < 65536; ++i) {
    // NaNs are left out: their fraction bits are not required to survive the round trip.
    if (((i >> 10) & 31) == 31 && (i & 1023)) continue;
    ASSERT_EQ(back[i], i) << i;
  }
}

TEST(HalfConversion, BoundaryFloatsOnBothPaths) {
  std::vector<float> f;
  for (const Boundary& b : kBoundaries) f.push_back(b.f);
  std::vector<uint16_t> plain;
  {
    // The block limits the mask to the table part, so the conversion after it uses the processor
    // path.
    MaskedFeatures m(CPU_F16C);
    plain = ToHalves(f);
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_EQ(plain[i], kBoundaries[i].h) << "table path, float " << f[i];
      // The single-value conversion must agree with the array call, here and again with the mask
      // gone.
      EXPECT_EQ(FloatToHalf(f[i]), kBoundaries[i].h);
    }
  }
  // Skipping this late keeps the table checks above running on processors without F16C.
  if (!HaveF16c()) GTEST_SKIP() << "no F16C on this processor";
  std::vector<uint16_t> fast = ToHalves(f);
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(fast[i], kBoundaries[i].h) << "processor path, float " << f[i];
    EXPECT_EQ(FloatToHalf(f[i]), kBoundaries[i].h);
  }
}

TEST(HalfConversion, ProcessorAndTablePathsAgreeEverywhere) {
  if (!HaveF16c()) GTEST_SKIP() << "no F16C on this processor";
  // All 65536 halves to float, at every start alignment of the destination.
  std::vector<uint16_t> all(65536 + 40);
  for (int i = 0; i < 65536; ++i) all[i] = static_cast<uint16_t>(i);
  for (int off : {0, 1, 3, 7}) {
    std::vector<float> a(all.size()), b(all.size());
    // Source and target are shifted together. The halves below off drop out of this pass, but the
    // pass with off 0 covers them.
    HalfToFloatF16c(all.data() + off, a.data() + off, 65536 - off);
    HalfToFloatTable(all.data() + off, b.data() + off, 65536 - off);
    // Bits are compared, so signs of zero and NaN payloads have to agree between the paths as
    // well.
    for (int i = off; i < 65536; ++i) ASSERT_EQ(Bits(a[i]), Bits(b[i])) << "half " << i - off;
  }
  // Floats around every half boundary (midpoints and their neighbours), NaNs, and a
  // sweep of exponents, on both paths.
  std::vector<float> f;
  // Stops below 0x7C00, the code of infinity, but the last step still reaches it as hi. For h =
  // 0x7BFF the midpoint is infinite, and its neighbour toward zero is the largest finite float.
  for (uint32_t h = 0; h < 0x7C00; ++h) {
    const float lo = HalfBitsToFloat(static_cast<uint16_t>(h)), hi = HalfBitsToFloat(static_cast<uint16_t>(h + 1));
    // The sum is formed in double. A midpoint of two finite neighbours needs just one bit more
    // than a half holds, so the cast back to float is exact.
    const float mid = static_cast<float>((static_cast<double>(lo) + hi) / 2);
    // The midpoint is a tie, and its two neighbours must round to different sides, which makes
    // these the floats most likely to expose a rounding difference.
    for (float v : {lo, mid, std::nextafter(mid, 0.0f), std::nextafter(mid, 1e9f)}) {
      f.push_back(v);
      f.push_back(-v);
    }
  }
  // Walks all 256 float exponents. With e = 255 the fraction 0 is infinity and the others are
  // NaNs, some with the top fraction bit set and some without.
  for (uint32_t e = 0; e < 256; ++e)
    for (uint32_t m : {0u, 1u, 0x1000u, 0x3FFFFFu, 0x400000u, 0x7FFFFFu}) f.push_back(FromBits((e << 23) | m));
  std::vector<uint16_t> a(f.size()), b(f.size());
  FloatToHalfF16c(f.data(), a.data(), static_cast<int64_t>(f.size()));
  FloatToHalfTable(f.data(), b.data(), static_cast<int64_t>(f.size()));
  for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(a[i], b[i]) << "float bits " << std::hex << Bits(f[i]);
}

TEST(HalfTables, EightBitTablesFollowTheScaling) {
  auto half = [](float v) { return FloatToHalf(v); };
  uint8_t* t1 = MakeHalfTo8Table(1.0f);
  ASSERT_NE(t1, nullptr);
  // The table has one byte for each of the 65536 halves, indexed by the half's bits.
  EXPECT_EQ(0, std::memcmp(t1, SharedHalfTo8Table(), 65536));
  // A table from MakeHalfTo8Table belongs to the caller and is released with free; the shared one
  // must not be.
  std::free(t1);
  const uint8_t* s = SharedHalfTo8Table();
  EXPECT_EQ(s[half(1.0f)], 255);
  EXPECT_EQ(s[half(0.5f)], 128);  // 127.5 to even
  EXPECT_EQ(s[0x7C00], 255);      // +infinity
  EXPECT_EQ(s[0xFC00], 0);        // -infinity
  EXPECT_EQ(s[0x7E00], 0);        // NaN
  EXPECT_EQ(s[half(-1.0f)], 0);
  EXPECT_EQ(s[half(2.0f)], 255);

  ImgBuffer* g = NewGenericHalf(2, 1, 1.0f);
  GenericHalf* gh = dynamic_cast<GenericHalf*>(g);
  ASSERT_NE(gh, nullptr);
  // At scaling 1 the image borrows the shared table. Another scaling gives it a table of its own,
  // and going back to 1 returns to the shared one.
  EXPECT_EQ(gh->Table8(), SharedHalfTo8Table());
  g->SetScaling(2.0f);
  ASSERT_NE(gh->Table8(), SharedHalfTo8Table());
  // The scaling multiplies before the conversion: 0.5 x 2 x 255 = 255, and 0.25 x 2 x 255 = 127.5
  // goes to the even 128.
  EXPECT_EQ(gh->Table8()[half(0.5f)], 255);
  EXPECT_EQ(gh->Table8()[half(0.25f)], 128);
  g->SetScaling(1.0f);
  EXPECT_EQ(gh->Table8(), SharedHalfTo8Table());
  g->Release();

  // Five halves take 10 bytes, but a row is padded to 16, hence 8 elements. The image works
  // directly in this vector, so the vector has to outlive it.
  std::vector<uint16_t> own(8, half(0.125f));
  ImgBuffer* m = NewMonoHalf(5, 1, 4.0f, own.data());
  uint8_t v[5];
  ASSERT_EQ(m->GetMonoRow8(0, 0, 5, v), 1);
  EXPECT_EQ(v[0], 128);  // 0.125 x 4 x 255 = 127.5
  m->Release();
}

TEST(HalfKinds, RowRulesOnBothPaths) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Not a multiple of a vector width, so the leftover pixels at the end of a row are tested too.
  const int w = 37;
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "table path" : "processor path");
    // A mask of 0 clears nothing. The braces give both branches the same type.
    MaskedFeatures m(plain ? uint32_t{CPU_F16C} : 0u);
    ImgBuffer* g = NewGenericHalf(w, 2, 1.0f);
    // GetRow8 of (infinity, 1.0, NaN): blue 0, green 255, red 255.
    std::vector<float> in;
    // Float rows are red first and 8-bit rows blue first, so the NaN in blue is read back at r8[3
    // * i].
    for (int i = 0; i < w; ++i) in.insert(in.end(), {std::numeric_limits<float>::infinity(), 1.0f, kNaN});
    g->PutRowFloat(0, 1, w, in.data());
    std::vector<uint8_t> r8(3 * w);
    g->GetRow8(0, 1, w, r8.data());
    for (int i = 0; i < w; ++i) {
      EXPECT_EQ(r8[3 * i], 0);
      EXPECT_EQ(r8[3 * i + 1], 255);
      EXPECT_EQ(r8[3 * i + 2], 255);
    }
    // The marker in the fourth element of each pixel shows that GetRow16 leaves the spare alone.
    std::vector<uint16_t> r16(4 * w, 0xABCD);
    g->GetRow16(0, 1, w, r16.data());
    EXPECT_EQ(r16[0], 65535);
    EXPECT_EQ(r16[2], 0);
    EXPECT_EQ(r16[3], 0xABCD);
    // 8-bit in: half of each / 255, reversed to red first.
    std::vector<uint8_t> b8;
    // Blue 51, green 255, red 0. The raw halves come out red first as 0, 1 and about 0.2.
    for (int i = 0; i < w; ++i) b8.insert(b8.end(), {51, 255, 0});
    g->PutRow8(0, 0, w, b8.data());
    std::vector<uint16_t> raw(3 * w);
    g->GetRowHalf(0, 0, w, raw.data());
    EXPECT_EQ(raw[0], FloatToHalfBits(0.0f));
    EXPECT_EQ(raw[1], 0x3C00);
    EXPECT_EQ(raw[2], FloatToHalfBits(51.0f / 255.0f));
    std::vector<float> mono(w);
    ASSERT_EQ(g->GetMonoRowFloat(0, 0, w, mono.data()), 1);
    // Grey from a colour row is (R + 2G + B) / 4, here about (0 + 2 + 0.2) / 4 = 0.55.
    EXPECT_FLOAT_EQ(mono[w - 1], 0.25f * (0.0f + 2.0f + HalfBitsToFloat(raw[2])));
    uint8_t u8[4] = {};
    uint16_t u16[4] = {};
    float uf[4] = {};
    // The other mono operations are refused with 0 on a colour kind; only reading grey as float
    // works.
    EXPECT_EQ(g->GetMonoRow8(0, 0, 1, u8), 0);
    EXPECT_EQ(g->GetMonoRow16(0, 0, 1, u16), 0);
    EXPECT_EQ(g->PutMonoRow8(0, 0, 1, u8), 0);
    EXPECT_EQ(g->PutMonoRow16(0, 0, 1, u16), 0);
    EXPECT_EQ(g->PutMonoRowFloat(0, 0, 1, uf), 0);
    std::vector<uint16_t> rgbx;
    // The 9 is the spare element and must not reach the image.
    for (int i = 0; i < w; ++i) rgbx.insert(rgbx.end(), {65535, 32768, 0, 9});
    g->PutRow16(0, 0, w, rgbx.data());
    std::vector<float> rf(3 * w);
    g->GetRowFloat(0, 0, w, rf.data());
    EXPECT_EQ(rf[3 * (w - 1)], 1.0f);
    // The value passes through a half on its way: 32768 / 65535 is about 0.500008 and is stored as
    // 0.5.
    EXPECT_EQ(rf[3 * (w - 1) + 1], HalfBitsToFloat(FloatToHalfBits(32768.0f / 65535.0f)));
    g->PutRowHalf(0, 0, w, raw.data());
    std::vector<uint16_t> back(3 * w);
    g->GetRowHalf(0, 0, w, back.data());
    // Raw halves are copied without conversion, so the bits must match exactly.
    EXPECT_EQ(back, raw);
    g->Release();

    ImgBuffer* mh = NewMonoHalf(w, 1, 2.0f);
    std::vector<uint8_t> v8(w, 255);
    ASSERT_EQ(mh->PutMonoRow8(0, 0, w, v8.data()), 1);
    std::vector<float> vf(w);
    mh->GetMonoRowFloat(0, 0, w, vf.data());
    // Writing divides by the scaling: 255 / 255 / 2 = 0.5. Reading multiplies again, which is why
    // the 16-bit read below is full white.
    EXPECT_EQ(vf[5], 0.5f);
    std::vector<uint16_t> v16(w);
    ASSERT_EQ(mh->GetMonoRow16(0, 0, w, v16.data()), 1);
    EXPECT_EQ(v16[w - 1], 65535);
    std::vector<float> q(w, 0.25f);
    ASSERT_EQ(mh->PutMonoRowFloat(0, 0, w, q.data()), 1);
    ASSERT_EQ(mh->GetMonoRow8(0, 0, w, v8.data()), 1);
    EXPECT_EQ(v8[0], 128);
    std::vector<uint8_t> c8(3 * w);
    mh->GetRow8(0, 0, w, c8.data());
    EXPECT_EQ(c8[3 * w - 1], 128);
    std::vector<uint16_t> c16(4 * w);
    mh->GetRow16(0, 0, w, c16.data());
    EXPECT_EQ(c16[1], 32768);  // 0.25 x 2 x 65535 = 32767.5 to even
    std::vector<float> cf(3 * w);
    // Only green is set, because a colour row written into a mono image keeps nothing else.
    for (int i = 0; i < w; ++i) cf[3 * i + 1] = 0.75f;
    mh->PutRowFloat(0, 0, w, cf.data());
    mh->GetMonoRowFloat(0, 0, w, vf.data());
    EXPECT_EQ(vf[w - 1], 0.75f);
    std::vector<uint16_t> m16(w, 65535);
    mh->PutMonoRow16(0, 0, w, m16.data());
    mh->GetMonoRowFloat(0, 0, w, vf.data());
    EXPECT_EQ(vf[0], 0.5f);
    uint16_t hr[3];
    // A mono image has no colour halves to hand out, so this call must fail its assertion.
    EXPECT_ZV_ASSERT(mh->GetRowHalf(0, 0, 1, hr), "0");
    mh->Release();
  }
}

TEST(HalfConverters, WriterRowsToHalves) {
  const uint8_t bytes[8] = {255, 0, 0, 0, 51, 7, 7, 7};
  uint16_t h[6];
  // The second argument is the step between source bytes: with 4, bytes 0 and 4 are read and the
  // filler between them is passed over.
  BytesToHalf(bytes, 4, h, 2);
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[1], FloatToHalfBits(51.0f * (1.0f / 255.0f)));
  // The source is blue first and the halves are red first, so the 255 at the end arrives in h[0].
  const uint8_t bgr[3] = {0, 0, 255};
  Bgr8ToHalf(bgr, 1.0f / 255.0f, h, 1);
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[1], 0);
  EXPECT_EQ(h[2], 0);
  // The 99s are spares and are skipped. The second pixel starts at h[3], so its green 255 is h[4].
  const uint8_t rgbx[8] = {255, 0, 51, 99, 0, 255, 0, 99};
  Rgbx8ToHalf(rgbx, 1.0f / 255.0f, h, 2);
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[2], FloatToHalfBits(51.0f / 255.0f));
  EXPECT_EQ(h[4], 0x3C00);
  const uint16_t r16[8] = {65535, 0, 32768, 5, 0, 0, 65535, 5};
  Rgbx16ToHalf(r16, 1.0f / 65535.0f, h, 2);
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[2], FloatToHalfBits(32768.0f * (1.0f / 65535.0f)));
  EXPECT_EQ(h[5], 0x3C00);
  // Long rows cross the converters' internal runs.
  std::vector<uint8_t> many(1000, 255);
  // All 1000 outputs are checked, so a gap or an overlap where one internal run meets the next
  // would show.
  std::vector<uint16_t> out(1000);
  BytesToHalf(many.data(), 1, out.data(), 1000);
  for (uint16_t v : out) ASSERT_EQ(v, 0x3C00);
}

TEST(HalfConverters, PlanarExtractors) {
  // Two rows of 300 pixels (crossing the internal runs) in a padded source.
  const int w = 300, stride = 3 * w + 4, dstStride = w + 5, plane = 2 * dstStride;
  // A source row is 904 halves for 900 samples and a target row 305 floats for 300 pixels, so
  // confusing a width with a stride gives wrong positions.
  std::vector<uint16_t> src(2 * stride);
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < w; ++x) {
      // Red carries the column, green the row and blue a constant, so a value tells where it came
      // from. Halves hold whole numbers exactly up to 2048, so 299 is safe to compare.
      src[r * stride + 3 * x] = FloatToHalf(static_cast<float>(x));
      src[r * stride + 3 * x + 1] = FloatToHalf(static_cast<float>(r));
      src[r * stride + 3 * x + 2] = FloatToHalf(1.0f);
    }
  // The -1 fill cannot come from the source, so it marks what the extractor left alone.
  std::vector<float> dst(3 * plane, -1.0f);
  HalfRowContext c{src.data(), stride, dst.data(), w, plane, dstStride};
  // Entry 0 writes three planes, plane floats apart; the second argument is the row. Red of pixel
  // 299 in row 1 lands at 305 + 299 = 604.
  kHalfRowExtractors[0](c, 1);
  EXPECT_EQ(dst[1 * dstStride + 299], 299.0f);
  EXPECT_EQ(dst[plane + 1 * dstStride + 299], 1.0f);
  EXPECT_EQ(dst[2 * plane + 1 * dstStride + 7], 1.0f);
  EXPECT_EQ(dst[0], -1.0f);  // row 0 untouched
  // The first padding float behind the row, which must stay as it was.
  EXPECT_EQ(dst[dstStride + w], -1.0f);
  const float want[4] = {0, 5, 1, 1};  // modes 1 to 3: R, G, B of pixel 5 of row 1
  for (int mode = 1; mode <= 3; ++mode) {
    std::vector<float> d(2 * dstStride, -1.0f);
    // The plane distance can be 0 here because these modes write a single plane.
    HalfRowContext cm{src.data(), stride, d.data(), w, 0, dstStride};
    kHalfRowExtractors[mode](cm, 1);
    EXPECT_EQ(d[dstStride + 5], want[mode]) << mode;
    EXPECT_EQ(d[5], -1.0f) << mode;
  }
  std::vector<uint16_t> ones(3 * w, 0x3C00);
  std::vector<float> l(w);
  HalfRowContext cl{ones.data(), 0, l.data(), w, 0, 0};
  ExtractHalfLuma(cl, 0);
  // Equal channels of 1 give 1 only if the luma weights add up to 1. The tolerance covers their
  // rounding.
  EXPECT_NEAR(l[17], 1.0f, 1e-6f);
  std::vector<uint16_t> mono(w, 0x3800);  // 0.5
  std::vector<float> mo(w);
  HalfRowContext cmo{mono.data(), w, mo.data(), w, 0, w};
  ExtractHalfMono(cmo, 0);
  EXPECT_EQ(mo[w - 1], 0.5f);
}

// High bytes of 16-bit runs: every length around the vector width, the bytes
// past the run untouched.
TEST(SampleConverters, HighBytesOfEveryLength) {
  std::vector<uint16_t> src(70);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
  // The result is the high byte, not a rounded one: 0x00FF gives 0 where rounding would give 1.
  // 0x8000 would expose a signed reading.
  src[3] = 0xFFFF, src[4] = 0x00FF, src[5] = 0x8000;
  for (int n = 0; n <= 48; ++n) {
    std::vector<uint8_t> dst(n + 4, 0xA5);
    // Reading starts at src + 1, off the vector's start. The four 0xA5 bytes behind the target
    // catch a vector store that runs past n.
    ImgU16HighBytes(src.data() + 1, dst.data(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(dst[i], src[i + 1] / 256) << n << " " << i;
    for (int i = n; i < n + 4; ++i) ASSERT_EQ(dst[i], 0xA5) << n;
  }
}
