// Sample conversion kernels: contiguous integer/float runs (SSE2), half-float
// conversion by tables or the processor, 8-bit tables of half images, the writers'
// row-to-half converters and the planar sampler's half row extractors.
#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/cpufeat.h"
#include "imaging/image.h"
#include "imaging/imgbuf_isa.h"

// ---- contiguous runs

namespace {

// The clamp comes before the conversion because _mm_cvtps_epi32 turns out-of-range values into
// 0x80000000. Infinity ends as full, negatives as 0, and a product of 127.5 rounds to 128 while
// 126.5 rounds to 126.
inline __m128i ToInt4(__m128 v, __m128 mul, __m128 full) {
  __m128 x = _mm_mul_ps(v, mul);
  x = _mm_max_ps(x, _mm_setzero_ps());  // NaN gives the second operand, 0
  x = _mm_min_ps(x, full);
  return _mm_cvtps_epi32(x);  // nearest even in the default rounding mode
}

}  // namespace

// Sixteen samples a step, the rest one at a time. The tail has to clamp and round as ToInt4 does,
// or a sample's result would depend on its place in the row.
void ImgFloatsToU8(const float* src, float mul, uint8_t* dst, int64_t n) {
  const __m128 vm = _mm_set1_ps(mul), vf = _mm_set1_ps(255.0f);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a = ToInt4(_mm_loadu_ps(src + i), vm, vf);
    __m128i b = ToInt4(_mm_loadu_ps(src + i + 4), vm, vf);
    __m128i c = ToInt4(_mm_loadu_ps(src + i + 8), vm, vf);
    __m128i d = ToInt4(_mm_loadu_ps(src + i + 12), vm, vf);
    // ToInt4 has already limited the values to 0..255, so neither saturating pack changes them;
    // they only narrow 32 to 16 to 8 bits.
    __m128i ab = _mm_packs_epi32(a, b), cd = _mm_packs_epi32(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(ab, cd));
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(ImgToInt(src[i], mul, 255.0f));
}

void ImgFloatsToU16(const float* src, float mul, uint16_t* dst, int64_t n) {
  const __m128 vm = _mm_set1_ps(mul), vf = _mm_set1_ps(65535.0f);
  // SSE2 packs 32 bits to 16 with signed saturation only, which would cut everything above 32767.
  // The samples are therefore moved down by 32768, packed, and moved back by flipping the top bit:
  // 65535 becomes 32767, then 0x7FFF, then 0xFFFF.
  const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<short>(0x8000));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_sub_epi32(ToInt4(_mm_loadu_ps(src + i), vm, vf), bias);
    __m128i b = _mm_sub_epi32(ToInt4(_mm_loadu_ps(src + i + 4), vm, vf), bias);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(_mm_packs_epi32(a, b), flip));
  }
  for (; i < n; ++i) dst[i] = static_cast<uint16_t>(ImgToInt(src[i], mul, 65535.0f));
}

void ImgU8ToFloats(const uint8_t* src, float k, float* dst, int64_t n) {
  const __m128 vk = _mm_set1_ps(k);
  const __m128i z = _mm_setzero_si128();
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Interleaving with zero widens unsigned bytes to 16 bits, and again to 32 below, keeping the
    // order: lo holds samples 0 to 7, hi 8 to 15.
    __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
    _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, z)), vk));
    _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, z)), vk));
    _mm_storeu_ps(dst + i + 8, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, z)), vk));
    _mm_storeu_ps(dst + i + 12, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, z)), vk));
  }
  for (; i < n; ++i) dst[i] = static_cast<float>(src[i]) * k;
}

// Keeps the high byte without rounding, so 0x12FF gives 0x12. It undoes a widening by 257 exactly.
void ImgU16HighBytes(const uint16_t* src, uint8_t* dst, int64_t n) {
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // After the shift no element exceeds 255, so the unsigned pack below cannot saturate.
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), 8);
    const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(src[i] >> 8);
}

void ImgU16ToFloats(const uint16_t* src, float k, float* dst, int64_t n) {
  const __m128 vk = _mm_set1_ps(k);
  const __m128i z = _mm_setzero_si128();
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Zero extension keeps samples of 32768 and above positive, and a float holds each 16-bit
    // integer exactly; rounding enters only with the multiplication by k.
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(b, z)), vk));
    _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(b, z)), vk));
  }
  for (; i < n; ++i) dst[i] = static_cast<float>(src[i]) * k;
}

// ---- half-float, plain path

float HalfBitsToFloat(uint16_t h) {
  // Moves the sign from bit 15 to bit 31; the branches below build exponent and mantissa beneath
  // it.
  uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
  uint32_t e = (h >> 10) & 0x1f, m = h & 0x3ff, bits;
  if (e == 0) {
    if (m == 0) {
      bits = sign;
    } else {  // denormal: normalise
      // A denormal half is m * 2^-24 with no implicit leading one. The loop shifts m up until bit
      // 10 is set, and it ends because m is not zero here.
      int s = 0;
      while (!(m & 0x400)) {
        m <<= 1;
        ++s;
      }
      // The exponent drops by one for each shift. For m = 1, s is 10 and the exponent field 103,
      // which is 2^(103-127) = 2^-24. The mask removes the leading one, which a float leaves
      // implicit.
      bits = sign | ((113u - s) << 23) | ((m & 0x3ff) << 13);
    }
  } else if (e == 31) {
    // Infinity keeps an empty mantissa. A NaN keeps its payload in the upper bits and gets the
    // quiet bit, so it can never turn into infinity.
    bits = sign | 0x7f800000u | (m << 13) | (m ? 0x400000u : 0u);
  } else {
    // 112 is the difference of the two exponent biases, 127 - 15. Half 0x3C00 has exponent 15,
    // which becomes 127, the float 1.0.
    bits = sign | ((e + 112) << 23) | (m << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Rounds to nearest, ties to even, in integer arithmetic, so the floating-point rounding mode has
// no effect on it.
uint16_t FloatToHalfBits(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000);
  // With the sign gone, the bit patterns of floats order like their magnitudes, so the range tests
  // below can compare integers.
  x &= 0x7fffffffu;
  if (x >= 0x7f800000u) {  // infinity, NaN (made quiet, upper payload kept)
    if (x == 0x7f800000u) return sign | 0x7c00;
    return static_cast<uint16_t>(sign | 0x7e00 | ((x >> 13) & 0x3ff));
  }
  // 65520 lies halfway between the largest half, 65504, and 65536, and the tie goes up. Removing
  // these values here also means the normal path at the end cannot round into the infinity
  // pattern.
  if (x >= 0x477ff000u) return sign | 0x7c00;  // 65520 and above round to infinity
  const uint32_t e = x >> 23;
  if (e < 113) {  // below the smallest normal half: denormal or zero
    if (e < 102) return sign;  // below 2^-25
    // Restores the implicit leading one, because a denormal result has to carry it as an ordinary
    // mantissa bit.
    const uint32_t m = (x & 0x7fffffu) | 0x800000u;
    // The result counts units of 2^-24 and the input is m * 2^(e-150), which leaves a right shift
    // of 126 - e.
    const uint32_t shift = 126 - e;  // 14 to 24
    uint32_t r = m >> shift;
    const uint32_t rem = m & ((1u << shift) - 1), halfway = 1u << (shift - 1);
    // An exact half goes to the even neighbour: 2^-25 has r = 0 and rem equal to halfway, so it
    // gives zero, while the next float above gives 1. A carry to 0x400 is already the correct
    // pattern of the smallest normal half.
    if (rem > halfway || (rem == halfway && (r & 1))) ++r;
    return static_cast<uint16_t>(sign | r);
  }
  uint32_t r = x - 0x38000000u;  // rebias the exponent
  // Adding 0xfff carries when the 13 dropped bits exceed one half; the extra 1 for an odd result
  // makes an exact tie carry too. A full mantissa carries into the exponent as it should:
  // 0x3FFFFFFF, just under 2, becomes 0x4000, which is 2.0.
  r = (r + 0xfffu + ((r >> 13) & 1)) >> 13;
  return static_cast<uint16_t>(sign | r);
}

namespace {

// Both tables are indexed by the raw bits of a half, so any uint16 is a valid index and lookups
// need no range check.
struct HalfTables {
  float toFloat[65536];
  uint8_t to8[65536];
  HalfTables() {
    for (uint32_t i = 0; i < 65536; ++i) toFloat[i] = HalfBitsToFloat(static_cast<uint16_t>(i));
    // Must run after the first loop, since it reads toFloat. These bytes are for a scaling of 1;
    // other scalings get a table from MakeHalfTo8Table.
    for (uint32_t i = 0; i < 65536; ++i) to8[i] = static_cast<uint8_t>(ImgToInt(toFloat[i], 255.0f, 255.0f));
  }
};

// Built on first use (a process that never converts half floats skips the
// 320 KB), read only afterwards.
const HalfTables& Tables() {
  // The language makes the initialisation of a local static happen once even when threads arrive
  // together. As it is never freed, pointers handed out from it stay valid until the process ends.
  static const HalfTables* t = new HalfTables;  // never freed
  return *t;
}

// The F16C kernels may be entered only behind this test, since their instructions fault on a
// processor that lacks them.
inline bool UseF16c() { return (CpuFeatures & CPU_F16C) != 0; }

}  // namespace

const float* HalfFloatTable() { return Tables().toFloat; }
// Shared by the whole process, so a holder must not free it. A table from MakeHalfTo8Table does
// belong to its holder, who therefore has to know which of the two it has.
const uint8_t* SharedHalfTo8Table() { return Tables().to8; }

void HalfToFloatTable(const uint16_t* src, float* dst, int64_t n) {
  const float* t = HalfFloatTable();
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // Four lookups are made before the four stores, which lets them run side by side.
    float a = t[src[i]], b = t[src[i + 1]], c = t[src[i + 2]], d = t[src[i + 3]];
    dst[i] = a;
    dst[i + 1] = b;
    dst[i + 2] = c;
    dst[i + 3] = d;
  }
  for (; i < n; ++i) dst[i] = t[src[i]];
}

void FloatToHalfTable(const float* src, uint16_t* dst, int64_t n) {
  // Despite the name no table is read: each sample goes through the integer conversion above.
  for (int64_t i = 0; i < n; ++i) dst[i] = FloatToHalfBits(src[i]);
}

// Takes the table even where F16C is present, so the first call builds both tables.
float HalfToFloat(uint16_t h) { return HalfFloatTable()[h]; }

uint16_t FloatToHalf(float f) {
  uint16_t h;
  if (UseF16c())
    FloatToHalfF16c(&f, &h, 1);
  else
    h = FloatToHalfBits(f);
  return h;
}

void HalfToFloatArray(const uint16_t* src, float* dst, int n) {
  // An empty or negative count returns before the table could be built for nothing.
  if (n <= 0) return;
  if (UseF16c())
    HalfToFloatF16c(src, dst, n);
  else
    HalfToFloatTable(src, dst, n);
}

void FloatToHalfArray(const float* src, uint16_t* dst, int n) {
  if (n <= 0) return;
  if (UseF16c())
    FloatToHalfF16c(src, dst, n);
  else
    FloatToHalfTable(src, dst, n);
}

uint8_t* MakeHalfTo8Table(float scaling) {
  // One byte for each half pattern. Null is returned when memory is short; otherwise the caller
  // owns the block and releases it with free.
  uint8_t* t = static_cast<uint8_t*>(std::malloc(65536));
  if (!t) return nullptr;
  const float* f = HalfFloatTable();
  // The scaling is folded into the multiplier, so scaling and conversion to 0..255 are one step:
  // at scaling 2 the multiplier is 510, and a half of 0.5 gives 255.
  const float mul = scaling * 255.0f;
  for (int i = 0; i < 65536; ++i) t[i] = static_cast<uint8_t>(ImgToInt(f[i], mul, 255.0f));
  return t;
}

// ---- row-to-half converters

namespace {

// HalvesInRuns counts this in samples, ExtractRuns in pixels, so the stack buffers are 1 KB and 3
// KB.
constexpr int kRun = 256;

// Converts n floats made by fill(tmp, count, offset) in runs through a local array.
template <class Fill>
void HalvesInRuns(int64_t total, uint16_t* dst, Fill fill) {
  float tmp[kRun];
  // The offset i counts samples, and 256 is not a multiple of three, so a colour run can begin
  // inside a pixel: the second starts at sample 256, pixel 85, channel 1. A fill must work out its
  // channel from i + j, not from j alone.
  for (int64_t i = 0; i < total; i += kRun) {
    const int c = static_cast<int>(total - i < kRun ? total - i : kRun);
    fill(tmp, c, i);
    FloatToHalfArray(tmp, dst + i, c);
  }
}

}  // namespace

void BytesToHalf(const uint8_t* src, int step, uint16_t* dst, int n) {
  // step is the distance in bytes from one sample to the next, so a step of 3 or 4 picks one
  // channel out of interleaved pixels. Byte 255 maps to 1.0.
  const float k = 1.0f / 255.0f;
  HalvesInRuns(n, dst, [&](float* t, int c, int64_t i) {
    for (int j = 0; j < c; ++j) t[j] = static_cast<float>(src[(i + j) * step]) * k;
  });
}

void Rgbx8ToHalf(const uint8_t* src, float k, uint16_t* dst, int n) {
  HalvesInRuns(static_cast<int64_t>(n) * 3, dst, [&](float* t, int c, int64_t i) {
    for (int j = 0; j < c; ++j) {
      const int64_t s = i + j;
      // Skips the fourth byte of each pixel: s = 5 is pixel 1, channel 2, read from src[6].
      t[j] = static_cast<float>(src[(s / 3) * 4 + s % 3]) * k;
    }
  });
}

void Bgr8ToHalf(const uint8_t* src, float k, uint16_t* dst, int n) {
  HalvesInRuns(static_cast<int64_t>(n) * 3, dst, [&](float* t, int c, int64_t i) {
    for (int j = 0; j < c; ++j) {
      const int64_t s = i + j;
      // Counts down inside the pixel to turn B, G, R into R, G, B: s = 3 is the red of pixel 1,
      // read from src[5].
      t[j] = static_cast<float>(src[(s / 3) * 3 + 2 - s % 3]) * k;
    }
  });
}

void Rgbx16ToHalf(const uint16_t* src, float k, uint16_t* dst, int n) {
  HalvesInRuns(static_cast<int64_t>(n) * 3, dst, [&](float* t, int c, int64_t i) {
    for (int j = 0; j < c; ++j) {
      const int64_t s = i + j;
      // The same index as in Rgbx8ToHalf, here in 16-bit elements; the caller's k sets the range,
      // with 1/65535 mapping full scale to 1.
      t[j] = static_cast<float>(src[(s / 3) * 4 + s % 3]) * k;
    }
  });
}

// ---- half row extractors

namespace {

// Converts row r's halves in runs of at most kRun pixels: fn(floats, count, first pixel).
template <class Fn>
void ExtractRuns(const HalfRowContext& c, int r, int channels, Fn fn) {
  // Holds three channels a pixel, so channels must not exceed 3.
  float tmp[kRun * 3];
  // Strides count elements, not bytes. The row is widened before the multiplication so that large
  // images do not overflow an int.
  const uint16_t* s = c.src + static_cast<int64_t>(r) * c.srcStride;
  for (int x = 0; x < c.width; x += kRun) {
    const int cnt = c.width - x < kRun ? c.width - x : kRun;
    HalfToFloatArray(s + static_cast<int64_t>(x) * channels, tmp, cnt * channels);
    fn(tmp, cnt, x);
  }
}

// Ch is the sample's place in an R, G, B pixel and must be 0, 1 or 2.
template <int Ch>
void ExtractChannel(const HalfRowContext& c, int r) {
  float* d = c.dst + static_cast<int64_t>(r) * c.dstStride;
  ExtractRuns(c, r, 3, [&](const float* t, int cnt, int x) {
    for (int i = 0; i < cnt; ++i) d[x + i] = t[3 * i + Ch];
  });
}

}  // namespace

void ExtractHalfRGB(const HalfRowContext& c, int r) {
  float* d = c.dst + static_cast<int64_t>(r) * c.dstStride;
  // The three planes lie one after another, planeSize floats apart: R at 0, G at P, B at 2 * P.
  // Rows of all three share dstStride.
  const int64_t P = c.planeSize;
  ExtractRuns(c, r, 3, [&](const float* t, int cnt, int x) {
    for (int i = 0; i < cnt; ++i) {
      d[x + i] = t[3 * i];
      d[P + x + i] = t[3 * i + 1];
      d[2 * P + x + i] = t[3 * i + 2];
    }
  });
}

void ExtractHalfR(const HalfRowContext& c, int r) { ExtractChannel<0>(c, r); }
void ExtractHalfG(const HalfRowContext& c, int r) { ExtractChannel<1>(c, r); }
void ExtractHalfB(const HalfRowContext& c, int r) { ExtractChannel<2>(c, r); }

void ExtractHalfLuma(const HalfRowContext& c, int r) {
  float* d = c.dst + static_cast<int64_t>(r) * c.dstStride;
  ExtractRuns(c, r, 3, [&](const float* t, int cnt, int x) {
    // The Rec. 709 luma weights add up to 1, so a grey pixel keeps its value. They are applied to
    // the samples as stored, with no transfer curve removed.
    for (int i = 0; i < cnt; ++i) d[x + i] = 0.2126f * t[3 * i] + 0.7152f * t[3 * i + 1] + 0.0722f * t[3 * i + 2];
  });
}

void ExtractHalfMono(const HalfRowContext& c, int r) {
  float* d = c.dst + static_cast<int64_t>(r) * c.dstStride;
  // The source has one half a pixel here, so the converted run is already the output row and is
  // copied whole.
  ExtractRuns(c, r, 1, [&](const float* t, int cnt, int x) { std::memcpy(d + x, t, sizeof(float) * cnt); });
}

// The position selects the extractor: 0 all three planes, 1 to 3 a single channel, 4 luma. These
// all read three-channel rows; ExtractHalfMono reads one-channel rows and is kept out.
const HalfRowExtractor kHalfRowExtractors[5] = {ExtractHalfRGB, ExtractHalfR, ExtractHalfG, ExtractHalfB,
                                                 ExtractHalfLuma};

// ---- channel order and mono expansion (SSE2, four pixels per step)

namespace {

// Four R, G, B pixels in three vectors with R and B exchanged.
inline void SwapRB4(__m128& a, __m128& b, __m128& c) {
  // The inputs hold R0 G0 B0 R1, G1 B1 R2 G2 and B2 R3 G3 B3. One shuffle takes two lanes from
  // each operand, so lanes that must mix differently are first paired in u, v, w and x.
  const __m128 u = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 0, 0));  // a0 a0 b1 b1
  const __m128 v = _mm_shuffle_ps(b, a, _MM_SHUFFLE(3, 3, 0, 0));  // b0 b0 a3 a3
  const __m128 w = _mm_shuffle_ps(c, b, _MM_SHUFFLE(3, 3, 0, 0));  // c0 c0 b3 b3
  const __m128 x = _mm_shuffle_ps(b, c, _MM_SHUFFLE(3, 3, 2, 2));  // b2 b2 c3 c3
  const __m128 o0 = _mm_shuffle_ps(a, u, _MM_SHUFFLE(2, 0, 1, 2));  // a2 a1 a0 b1
  const __m128 o1 = _mm_shuffle_ps(v, w, _MM_SHUFFLE(2, 0, 2, 0));  // b0 a3 c0 b3
  const __m128 o2 = _mm_shuffle_ps(x, c, _MM_SHUFFLE(1, 2, 2, 0));  // b2 c3 c2 c1
  // The parameters are references, so they are overwritten only after all three results exist.
  a = o0;
  b = o1;
  c = o2;
}

}  // namespace

void ImgSwapRBFloat(const float* src, float* dst, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // All twelve floats are loaded before any is stored, and the tail reads its whole pixel first,
    // so src and dst may be the same row. Running it twice restores the input.
    __m128 a = _mm_loadu_ps(src + 3 * i), b = _mm_loadu_ps(src + 3 * i + 4), c = _mm_loadu_ps(src + 3 * i + 8);
    SwapRB4(a, b, c);
    _mm_storeu_ps(dst + 3 * i, a);
    _mm_storeu_ps(dst + 3 * i + 4, b);
    _mm_storeu_ps(dst + 3 * i + 8, c);
  }
  for (; i < n; ++i) {
    const float r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
    dst[3 * i] = b;
    dst[3 * i + 1] = g;
    dst[3 * i + 2] = r;
  }
}

void ImgTripleFloat(const float* src, float* dst, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(src + i);
    // The three vectors become v0 v0 v0 v1, v1 v1 v2 v2 and v2 v3 v3 v3. The output grows three
    // times as fast as the input, so dst must not be the src row: the first stores would overwrite
    // samples not yet read.
    const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 0, 0));
    const __m128 b = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 1, 1));
    const __m128 c = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 2));
    _mm_storeu_ps(dst + 3 * i, a);
    _mm_storeu_ps(dst + 3 * i + 4, b);
    _mm_storeu_ps(dst + 3 * i + 8, c);
  }
  for (; i < n; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
}

namespace {

__attribute__((target("ssse3"))) void TripleBytesSsse3(const uint8_t* src, uint8_t* dst, int64_t n) {
  // Source byte k fills output bytes 3k to 3k + 2, so bytes 5 and 10 straddle two vectors: 5 ends
  // m0 and begins m1, 10 ends m1 and begins m2.
  const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, m0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 16), _mm_shuffle_epi8(v, m1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 32), _mm_shuffle_epi8(v, m2));
  }
  for (; i < n; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
}

}  // namespace

void ImgTripleBytes(const uint8_t* src, uint8_t* dst, int64_t n) {
  // The SSSE3 kernel is compiled for that instruction set through its target attribute, so this
  // test must come before the call.
  if (CpuFeatures & CPU_SSSE3) {
    TripleBytesSsse3(src, dst, n);
    return;
  }
  for (int64_t i = 0; i < n; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
}

// ---- green channel, 16-bit rows with a spare element

void ImgGreenFloat(const float* src, float* dst, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 a = _mm_loadu_ps(src + 3 * i), b = _mm_loadu_ps(src + 3 * i + 4), c = _mm_loadu_ps(src + 3 * i + 8);
    const __m128 u = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));  // a1 a1 b0 b0
    const __m128 v = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));  // b3 b3 c2 c2
    // Takes lanes 0 and 2 of both pairs, giving a1, b0, b3, c2: floats 1, 4, 7 and 10, the greens
    // of four pixels.
    _mm_storeu_ps(dst + i, _mm_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0)));
  }
  for (; i < n; ++i) dst[i] = src[3 * i + 1];
}

namespace {

__attribute__((target("ssse3"))) void GreenBytesSsse3(const uint8_t* src, uint8_t* dst, int64_t n) {
  // Greens sit at bytes 1, 4, 7 up to 46, which puts 5, 6 and 5 of them in the three loads. An
  // index of -1 yields zero, so each mask fills its own output bytes and OR joins them.
  const __m128i m0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i m1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i m2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 32));
    const __m128i g =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m0), _mm_shuffle_epi8(b, m1)), _mm_shuffle_epi8(c, m2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), g);
  }
  for (; i < n; ++i) dst[i] = src[3 * i + 1];
}

// B, G, R bytes to R, G, B x 257 with the spare kept; four pixels per step.
__attribute__((target("ssse3"))) void Bgr8ToRgbx16Ssse3(const uint8_t* src, uint16_t* dst, int64_t n) {
  // Each byte lands in the low half of a 16-bit element with zero above it, taken in reverse order
  // so that R comes first. The fourth element stays zero.
  const __m128i lo = _mm_setr_epi8(2, -1, 1, -1, 0, -1, -1, -1, 5, -1, 4, -1, 3, -1, -1, -1);
  const __m128i hi = _mm_setr_epi8(8, -1, 7, -1, 6, -1, -1, -1, 11, -1, 10, -1, 9, -1, -1, -1);
  const __m128i spare = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 255 becomes 65535,
  // so the product always fits 16 bits.
  const __m128i k257 = _mm_set1_epi16(257);
  int64_t i = 0;
  // A step converts 12 bytes but loads 16, ending in the first byte of pixel 5, so six pixels must
  // remain. With n = 6 one step runs and the tail handles the last two.
  for (; i + 6 <= n; i += 4) {  // the 16-byte load reads two pixels ahead
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    __m128i* d = reinterpret_cast<__m128i*>(dst + 4 * i);
    const __m128i a = _mm_mullo_epi16(_mm_shuffle_epi8(v, lo), k257);
    const __m128i b = _mm_mullo_epi16(_mm_shuffle_epi8(v, hi), k257);
    // The old spare element is read back from dst and merged into the zero lane, so dst must
    // already hold readable contents.
    _mm_storeu_si128(d, _mm_or_si128(a, _mm_and_si128(_mm_loadu_si128(d), spare)));
    _mm_storeu_si128(d + 1, _mm_or_si128(b, _mm_and_si128(_mm_loadu_si128(d + 1), spare)));
  }
  for (; i < n; ++i) {
    dst[4 * i] = static_cast<uint16_t>(src[3 * i + 2] * 257);
    dst[4 * i + 1] = static_cast<uint16_t>(src[3 * i + 1] * 257);
    dst[4 * i + 2] = static_cast<uint16_t>(src[3 * i] * 257);
  }
}

// R, G, B, spare uint16 to B, G, R high bytes; four pixels per step.
__attribute__((target("ssse3"))) void Rgbx16ToBgr8Ssse3(const uint16_t* src, uint8_t* dst, int64_t n) {
  // After the pack each pixel is four bytes R, G, B, spare; this drops the spare, reverses the
  // rest and closes the gaps. The last four bytes become zero.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int64_t i = 0;
  // Only 12 of the 16 stored bytes are results. With five pixels left the store would pass the
  // 15-byte end of the row by one byte, hence the test for six.
  for (; i + 6 <= n; i += 4) {  // the 16-byte store runs into the next two pixels, written next
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)), 8);
    const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(_mm_packus_epi16(a, b), order));
  }
  for (; i < n; ++i) {
    dst[3 * i] = static_cast<uint8_t>(src[4 * i + 2] >> 8);
    dst[3 * i + 1] = static_cast<uint8_t>(src[4 * i + 1] >> 8);
    dst[3 * i + 2] = static_cast<uint8_t>(src[4 * i] >> 8);
  }
}

}  // namespace

void ImgGreenBytes(const uint8_t* src, uint8_t* dst, int64_t n) {
  if (CpuFeatures & CPU_SSSE3) {
    GreenBytesSsse3(src, dst, n);
    return;
  }
  for (int64_t i = 0; i < n; ++i) dst[i] = src[3 * i + 1];
}

void ImgBgr8ToRgbx16(const uint8_t* src, uint16_t* dst, int64_t n) {
  if (CpuFeatures & CPU_SSSE3) {
    Bgr8ToRgbx16Ssse3(src, dst, n);
    return;
  }
  // Matches the SSSE3 kernel in leaving dst[4 * i + 3] untouched.
  for (int64_t i = 0; i < n; ++i) {
    dst[4 * i] = static_cast<uint16_t>(src[3 * i + 2] * 257);
    dst[4 * i + 1] = static_cast<uint16_t>(src[3 * i + 1] * 257);
    dst[4 * i + 2] = static_cast<uint16_t>(src[3 * i] * 257);
  }
}

void ImgRgbx16ToBgr8(const uint16_t* src, uint8_t* dst, int64_t n) {
  if (CpuFeatures & CPU_SSSE3) {
    Rgbx16ToBgr8Ssse3(src, dst, n);
    return;
  }
  // Taking the high byte exactly undoes the factor of 257 in ImgBgr8ToRgbx16; other 16-bit values
  // are truncated, not rounded.
  for (int64_t i = 0; i < n; ++i) {
    dst[3 * i] = static_cast<uint8_t>(src[4 * i + 2] >> 8);
    dst[3 * i + 1] = static_cast<uint8_t>(src[4 * i + 1] >> 8);
    dst[3 * i + 2] = static_cast<uint8_t>(src[4 * i] >> 8);
  }
}

void ImgTriple16(const uint16_t* src, uint16_t* dst, int64_t n) {
  // Set bits mark the fourth element of both pixels in a vector, the one that has to survive.
  const __m128i spare = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i lo = _mm_unpacklo_epi16(v, v), hi = _mm_unpackhi_epi16(v, v);  // v0 v0 v1 v1 ...
    // The second interleave yields each sample four times in a row, two pixels a vector. The copy
    // in the spare place is then masked out and the value already in dst put back.
    const __m128i q[4] = {_mm_unpacklo_epi32(lo, lo), _mm_unpackhi_epi32(lo, lo), _mm_unpacklo_epi32(hi, hi),
                          _mm_unpackhi_epi32(hi, hi)};
    __m128i* d = reinterpret_cast<__m128i*>(dst + 4 * i);
    for (int k = 0; k < 4; ++k)
      _mm_storeu_si128(d + k, _mm_or_si128(_mm_andnot_si128(spare, q[k]), _mm_and_si128(_mm_loadu_si128(d + k), spare)));
  }
  // The tail writes three elements of four, so it too leaves the spare alone.
  for (; i < n; ++i) dst[4 * i] = dst[4 * i + 1] = dst[4 * i + 2] = src[i];
}
