#include "imaging/rowavg.h"

#include <immintrin.h>

#include <cstring>

#include "foundation/cpufeat.h"

// Plain loops: the compiler vectorises them for the x86-64 baseline, and the
// results are the same on every path.

void AverageRows16x4(const uint16_t* a, const uint16_t* b, uint16_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      out[4 * i + c] = static_cast<uint16_t>((uint32_t{a[4 * i + c]} + b[4 * i + c]) >> 1);
}

void AverageRows16(const uint16_t* a, const uint16_t* b, uint16_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>((uint32_t{a[i]} + b[i]) >> 1);
}

void AverageRows8(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((uint32_t{a[i]} + b[i]) >> 1);
}

void Downsample121Rgb16(const uint16_t* p, uint16_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<uint16_t>((uint32_t{p[4 * i]} + 2 * uint32_t{p[4 * i + 1]} + p[4 * i + 2]) >> 2);
}

namespace {

// Byte shuffle taking 16-bit elements from, at positions to (-1: none).
__attribute__((target("ssse3"))) __m128i Gather16(const int8_t (&from)[8]) {
  alignas(16) int8_t b[16];
  for (int k = 0; k < 8; ++k) {
    b[2 * k] = from[k] < 0 ? -1 : static_cast<int8_t>(2 * from[k]);
    b[2 * k + 1] = from[k] < 0 ? -1 : static_cast<int8_t>(2 * from[k] + 1);
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}

// Floor of the average of unsigned 16-bit lanes.
__attribute__((target("ssse3"))) inline __m128i FloorAvg16(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_and_si128(a, b), _mm_srli_epi16(_mm_xor_si128(a, b), 1));
}

// Eight pixels per step: (r + 2g + b) >> 2 equals the floor average of g and
// the floor average of r and b. Returns the pixels done.
__attribute__((target("ssse3"))) int32_t Downsample121Rgb48Ssse3(const uint16_t* p, uint16_t* out, int32_t n) {
  // Where channel c of pixels 0..7 sits in each of the three loaded registers.
  static const int8_t kMap[3][3][8] = {
      {{0, 3, 6, -1, -1, -1, -1, -1}, {-1, -1, -1, 1, 4, 7, -1, -1}, {-1, -1, -1, -1, -1, -1, 2, 5}},
      {{1, 4, 7, -1, -1, -1, -1, -1}, {-1, -1, -1, 2, 5, -1, -1, -1}, {-1, -1, -1, -1, -1, 0, 3, 6}},
      {{2, 5, -1, -1, -1, -1, -1, -1}, {-1, -1, 0, 3, 6, -1, -1, -1}, {-1, -1, -1, -1, -1, 1, 4, 7}}};
  __m128i m[3][3];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m[c][r] = Gather16(kMap[c][r]);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p + 3 * i);
    const __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1), v2 = _mm_loadu_si128(q + 2);
    __m128i ch[3];
    for (int c = 0; c < 3; ++c)
      ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, m[c][0]), _mm_shuffle_epi8(v1, m[c][1])),
                           _mm_shuffle_epi8(v2, m[c][2]));
    const __m128i g = FloorAvg16(FloorAvg16(ch[0], ch[2]), ch[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), g);
  }
  return i;
}

}  // namespace

void Downsample121Rgb48(const uint16_t* p, uint16_t* out, int32_t n) {
  int32_t i = (CpuFeatures & CPU_SSSE3) ? Downsample121Rgb48Ssse3(p, out, n) : 0;
  for (; i < n; ++i)
    out[i] = static_cast<uint16_t>((uint32_t{p[3 * i]} + 2 * uint32_t{p[3 * i + 1]} + p[3 * i + 2]) >> 2);
}

void Downsample121Rgb16Pair(const uint16_t* a, const uint16_t* b, uint16_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<uint16_t>((uint32_t{a[4 * i]} + 2 * uint32_t{a[4 * i + 1]} + a[4 * i + 2] +
                                    uint32_t{b[4 * i]} + 2 * uint32_t{b[4 * i + 1]} + b[4 * i + 2]) >>
                                   3);
}

namespace {

// Four pixels per step with a byte shuffle; returns the pixels done. Reads 16
// bytes from 3 i, so it stops while that stays inside the row.
__attribute__((target("ssse3"))) int32_t Bgr8ToQuadSsse3(const uint8_t* s, uint8_t* o, int32_t n, bool bgra) {
  const __m128i order = bgra ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                             : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int32_t i = 0;
  for (; i + 6 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  return i;
}

}  // namespace

void Bgr8ToQuad(const uint8_t* s, uint8_t* o, int32_t n, bool bgra) {
  // Four-byte little-endian loads; the last pixel is done bytewise so nothing
  // past the row is read.
  int32_t i = (CpuFeatures & CPU_SSSE3) ? Bgr8ToQuadSsse3(s, o, n, bgra) : 0;
  if (bgra) {
    for (; i + 1 < n; ++i) {
      uint32_t v;
      std::memcpy(&v, s + 3 * i, 4);
      v |= 0xFF000000u;
      std::memcpy(o + 4 * i, &v, 4);
    }
  } else {
    for (; i + 1 < n; ++i) {
      uint32_t v;
      std::memcpy(&v, s + 3 * i, 4);
      v = (__builtin_bswap32(v) >> 8) | 0xFF000000u;
      std::memcpy(o + 4 * i, &v, 4);
    }
  }
  for (; i < n; ++i) {
    o[4 * i] = bgra ? s[3 * i] : s[3 * i + 2];
    o[4 * i + 1] = s[3 * i + 1];
    o[4 * i + 2] = bgra ? s[3 * i + 2] : s[3 * i];
    o[4 * i + 3] = 255;
  }
}

void PutQuadAlpha(const uint8_t* alpha, uint8_t* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[4 * i + 3] = alpha[i];
}
