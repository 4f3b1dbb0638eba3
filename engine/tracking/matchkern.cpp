#include "tracking/matchkern.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <new>
#include <vector>

#include "foundation/cpufeat.h"
#include "tracking/trkaxs.h"

namespace {

std::atomic<int32_t> gForcedIsa{-1};

// Byte buffers for copies that the vector loops may read past the row end.
struct Bytes {
  explicit Bytes(size_t n) : p(static_cast<uint8_t*>(std::calloc(n + 64, 1))) {}
  ~Bytes() { std::free(p); }
  uint8_t* p;
};

// ---- plain rows ----

inline uint64_t Sad8RowScalar(const uint8_t* a, const uint8_t* b, int32_t n) {
  uint64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += static_cast<uint32_t>(std::abs(int32_t{a[i]} - int32_t{b[i]}));
  return s;
}

inline int64_t Sad16RowScalar(const uint16_t* a, const uint16_t* b, int32_t pixels) {
  int64_t s = 0;
  for (int32_t i = 0; i < pixels; ++i, a += 4, b += 4)
    for (int c = 0; c < 3; ++c) s += std::abs(int32_t{a[c]} - int32_t{b[c]});
  return s;
}

inline int64_t MulHiRowScalar(const uint16_t* w, const uint16_t* l, int32_t n) {
  int64_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += (uint32_t{w[i]} * uint32_t{l[i]}) >> 16;
  return s;
}

// ---- SSE2 rows ----

// The first n of 16 lanes set.
inline __m128i LaneMask8(int32_t n) {
  alignas(16) static const uint8_t ones[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                               0xff, 0xff, 0xff, 0xff, 0xff, 0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ones + 16 - n));
}

// a and b readable to the next multiple of 16 bytes.
inline uint64_t Sad8RowSse2(const uint8_t* a, const uint8_t* b, int32_t n) {
  __m128i acc = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= n; i += 16)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
  if (i < n) {
    const __m128i m = LaneMask8(n - i);
    acc = _mm_add_epi64(
        acc, _mm_sad_epu8(_mm_and_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i))),
                          _mm_and_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)))));
  }
  return static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
}

inline __m128i AbsDiffU16(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }

inline int64_t Sum32x4(__m128i v) {
  alignas(16) uint32_t t[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
  return int64_t{t[0]} + t[1] + t[2] + t[3];
}

// Two pixels a step; lanes stay below 2^32 for rows under 2^15 pixels a flush.
inline int64_t Sad16RowSse2(const uint16_t* a, const uint16_t* b, int32_t pixels) {
  const __m128i rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i zero = _mm_setzero_si128();
  int64_t total = 0;
  int32_t i = 0;
  while (i + 2 <= pixels) {
    __m128i acc = zero;
    const int32_t end = std::min(pixels & ~1, i + 16384);
    for (; i < end; i += 2) {
      __m128i d = _mm_and_si128(rgb, AbsDiffU16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * i)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * i))));
      acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)));
    }
    total += Sum32x4(acc);
  }
  if (i < pixels) total += Sad16RowScalar(a + 4 * i, b + 4 * i, pixels - i);
  return total;
}

// n a multiple of 8.
inline int64_t MulHiRowSse2(const uint16_t* w, const uint16_t* l, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  int64_t total = 0;
  int32_t i = 0;
  while (i < n) {
    __m128i acc = zero;
    const int32_t end = std::min(n, i + 32768);
    for (; i < end; i += 8) {
      __m128i p = _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i)));
      acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(p, zero), _mm_unpackhi_epi16(p, zero)));
    }
    total += Sum32x4(acc);
  }
  return total;
}

// ---- AVX2 rows ----

#define ZV_AVX2 __attribute__((target("avx2"), always_inline)) inline

ZV_AVX2 uint64_t Sad8RowAvx2(const uint8_t* a, const uint8_t* b, int32_t n) {
  __m256i acc = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 32 <= n; i += 32)
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i))));
  __m128i acc2 = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  for (; i < n; i += 16) {
    const __m128i m = LaneMask8(std::min(16, n - i));
    acc2 = _mm_add_epi64(
        acc2, _mm_sad_epu8(_mm_and_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i))),
                           _mm_and_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)))));
  }
  return static_cast<uint64_t>(_mm_cvtsi128_si64(acc2)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc2, acc2)));
}

// The sum of eight 32-bit lanes, read as Lane (uint32_t or int32_t).
template <typename Lane = uint32_t>
ZV_AVX2 int64_t Sum32x8(__m256i v) {
  alignas(32) Lane t[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(t), v);
  int64_t s = 0;
  for (int k = 0; k < 8; ++k) s += t[k];
  return s;
}

ZV_AVX2 int64_t Sad16RowAvx2(const uint16_t* a, const uint16_t* b, int32_t pixels) {
  const __m256i rgb = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
  const __m256i zero = _mm256_setzero_si256();
  int64_t total = 0;
  int32_t i = 0;
  while (i + 4 <= pixels) {
    __m256i acc = zero;
    const int32_t end = std::min(pixels & ~3, i + 16384);
    for (; i < end; i += 4) {
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * i));
      __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * i));
      __m256i d = _mm256_and_si256(rgb, _mm256_or_si256(_mm256_subs_epu16(x, y), _mm256_subs_epu16(y, x)));
      acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_unpacklo_epi16(d, zero), _mm256_unpackhi_epi16(d, zero)));
    }
    total += Sum32x8(acc);
  }
  if (i < pixels) total += Sad16RowScalar(a + 4 * i, b + 4 * i, pixels - i);
  return total;
}

ZV_AVX2 int64_t MulHiRowAvx2(const uint16_t* w, const uint16_t* l, int32_t n) {
  const __m256i zero = _mm256_setzero_si256();
  int64_t total = 0;
  int32_t i = 0;
  while (i + 16 <= n) {
    __m256i acc = zero;
    const int32_t end = std::min(n & ~15, i + 32768);
    for (; i < end; i += 16) {
      __m256i p = _mm256_mulhi_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + i)));
      acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_unpacklo_epi16(p, zero), _mm256_unpackhi_epi16(p, zero)));
    }
    total += Sum32x8(acc);
  }
  if (i < n) total += MulHiRowScalar(w + i, l + i, n - i);
  return total;
}

// ---- score grids, one per code path ----

// 8-bit: rows of L bytes; s rows sstride bytes apart, p rows pstride apart.
struct Grid8 {
  const uint8_t* s;
  int64_t sstride;
  const uint8_t* p;
  int64_t pstride;
  int32_t L, hp, nx, ny;
  uint64_t* out;
};
// 16-bit: two row sources compared pixel by pixel. Row r of candidate (dx,
// dy) reads a at a0 + (dy + r) * astride + 4 * dx and b at b0 + (bRow(dy, r))
// * bstride + 4 * bCol(dx); a plain pattern has b fixed per row.
struct Grid16 {
  const uint16_t* s;
  int64_t sstride;  // in uint16
  const uint16_t* p;
  int64_t pstride;
  int32_t wp, rows, nx, ny;
  // Symmetric mode: p is the reversed search image, read at row
  // dy + hp - 1 - r and column (revCol - dx).
  bool sym;
  int32_t hp, revCol;
  double* out;
};
struct GridSpot {
  const uint16_t* l;  // luminance rows
  int64_t lstride;
  const uint16_t* w;  // template rows
  int64_t wstride;
  int32_t hp, nx, ny;
  double* out;
};

#define ZV_GRID8(SUF, ATTR) \
  ATTR void RunGrid8##SUF(const Grid8& g) {                                                                 \
    for (int32_t dy = 0; dy < g.ny; ++dy)                                                                   \
      for (int32_t dx = 0; dx < g.nx; ++dx) {                                                               \
        uint64_t sum = 0;                                                                                   \
        const uint8_t* sp = g.s + dy * g.sstride + 3 * int64_t{dx};                                         \
        for (int32_t r = 0; r < g.hp; ++r) sum += Sad8Row##SUF(g.p + r * g.pstride, sp + r * g.sstride, g.L); \
        g.out[int64_t{dy} * g.nx + dx] = sum;                                                               \
      }                                                                                                     \
  }

#define ZV_GRID16(SUF, ATTR) \
  ATTR void RunGrid16##SUF(const Grid16& g) {                                                               \
    for (int32_t dy = 0; dy < g.ny; ++dy)                                                                   \
      for (int32_t dx = 0; dx < g.nx; ++dx) {                                                               \
        double sum = 0;                                                                                     \
        const uint16_t* sp = g.s + dy * g.sstride + 4 * int64_t{dx};                                        \
        for (int32_t r = 0; r < g.rows; ++r) {                                                              \
          const uint16_t* q = g.sym ? g.p + (dy + g.hp - 1 - r) * g.pstride + 4 * int64_t{g.revCol - dx}    \
                                    : g.p + r * g.pstride;                                                  \
          sum += static_cast<double>(Sad16Row##SUF(sp + r * g.sstride, q, g.wp));                           \
        }                                                                                                   \
        g.out[int64_t{dy} * g.nx + dx] = sum;                                                               \
      }                                                                                                     \
  }

#define ZV_GRIDSPOT(SUF, ATTR) \
  ATTR void RunGridSpot##SUF(const GridSpot& g) {                                                           \
    for (int32_t dy = 0; dy < g.ny; ++dy)                                                                   \
      for (int32_t dx = 0; dx < g.nx; ++dx) {                                                               \
        double sum = 0;                                                                                     \
        const uint16_t* lp = g.l + dy * g.lstride + dx;                                                     \
        for (int32_t r = 0; r < g.hp; ++r)                                                                  \
          sum += static_cast<double>(MulHiRow##SUF(g.w + r * g.wstride, lp + r * g.lstride,                 \
                                                   static_cast<int32_t>(g.wstride)));                       \
        g.out[int64_t{dy} * g.nx + dx] = sum;                                                               \
      }                                                                                                     \
  }

ZV_GRID8(Scalar, )
ZV_GRID16(Scalar, )
ZV_GRIDSPOT(Scalar, )
ZV_GRIDSPOT(Sse2, )
ZV_GRIDSPOT(Avx2, __attribute__((target("avx2"))))

// Whole-candidate loops of the vector paths: one accumulator per candidate,
// reduced once. Pattern rows are zero-padded, so only the search bytes of a
// row's last piece need masking.
void FastGrid8Sse2(const Grid8& g) {
  const int32_t full = g.L / 16, rem = g.L % 16;
  const __m128i m = LaneMask8(rem);
  for (int32_t dy = 0; dy < g.ny; ++dy)
    for (int32_t dx = 0; dx < g.nx; ++dx) {
      __m128i acc = _mm_setzero_si128();
      const uint8_t* sp = g.s + dy * g.sstride + 3 * int64_t{dx};
      for (int32_t r = 0; r < g.hp; ++r) {
        const uint8_t* a = g.p + r * g.pstride;
        const uint8_t* b = sp + r * g.sstride;
        for (int32_t i = 0; i < full; ++i)
          acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * i)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i))));
        if (rem)
          acc = _mm_add_epi64(
              acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * full)),
                                _mm_and_si128(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * full)))));
      }
      g.out[int64_t{dy} * g.nx + dx] = static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) +
                                       static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
    }
}

// The 8-bit grid with the candidates that cannot win dropped: the centre
// first, then row order; a candidate whose running sum passes the best so
// far is left at kDropped8 (its sum is larger than the best's), and the
// best's four neighbours are worked out in full for its sub-pixel peak.
constexpr uint64_t kDropped8 = ~uint64_t{0};
__attribute__((target("avx2"))) inline uint64_t Total8Avx2(__m256i acc, __m128i acc2) {
  const __m128i t = _mm_add_epi64(acc2, _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(t)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(t, t)));
}
__attribute__((target("avx2"))) uint64_t Sad8Avx2(const Grid8& g, int32_t dx, int32_t dy, uint64_t bound) {
  const int32_t full = g.L / 32, rem = g.L % 32;
  const int32_t r1 = std::min(rem, 16), r2 = rem - r1;
  const __m128i m1 = LaneMask8(r1), m2 = LaneMask8(r2);
  __m256i acc = _mm256_setzero_si256();
  __m128i acc2 = _mm_setzero_si128();
  const uint8_t* sp = g.s + dy * g.sstride + 3 * int64_t{dx};
  for (int32_t r = 0; r < g.hp; ++r) {
    const uint8_t* a = g.p + r * g.pstride;
    const uint8_t* b = sp + r * g.sstride;
    for (int32_t i = 0; i < full; ++i)
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32 * i)),
                                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * i))));
    const uint8_t* at = a + 32 * full;
    const uint8_t* bt = b + 32 * full;
    if (r1)
      acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                              _mm_and_si128(m1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bt)))));
    if (r2)
      acc2 = _mm_add_epi64(acc2, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)),
                                              _mm_and_si128(m2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bt + 16)))));
    if ((r == 1 || r % 4 == 3) && r + 1 < g.hp && Total8Avx2(acc, acc2) > bound) return kDropped8;
  }
  const uint64_t v = Total8Avx2(acc, acc2);
  return v > bound ? kDropped8 : v;
}

__attribute__((target("avx2"))) void PrunedGrid8Avx2(const Grid8& g) {
  const int64_t n = int64_t{g.nx} * g.ny;
  const int32_t cx = g.nx / 2, cy = g.ny / 2;
  uint64_t best = Sad8Avx2(g, cx, cy, kDropped8);
  g.out[int64_t{cy} * g.nx + cx] = best;
  for (int64_t i = 0; i < n; ++i) {
    const int32_t x = static_cast<int32_t>(i % g.nx), y = static_cast<int32_t>(i / g.nx);
    if (x == cx && y == cy) continue;
    const uint64_t v = Sad8Avx2(g, x, y, best);
    g.out[i] = v;
    if (v < best) best = v;
  }
  int64_t bi = 0;
  for (int64_t i = 1; i < n; ++i)
    if (g.out[i] < g.out[bi]) bi = i;
  const int32_t bx = static_cast<int32_t>(bi % g.nx), by = static_cast<int32_t>(bi / g.nx);
  const int32_t nb[4][2] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
  for (const auto& [x, y] : nb) {
    if (x < 0 || y < 0 || x >= g.nx || y >= g.ny) continue;
    uint64_t& o = g.out[int64_t{y} * g.nx + x];
    if (o == kDropped8) o = Sad8Avx2(g, x, y, kDropped8 - 1);
  }
}

// 16-bit: 32-bit lanes flushed to 64 bits before they could overflow.
void FastGrid16Sse2(const Grid16& g) {
  const __m128i rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i zero = _mm_setzero_si128();
  const int32_t pairs = g.wp / 2;
  const int32_t flushRows = std::max(1, 30000 / std::max(1, g.wp));
  for (int32_t dy = 0; dy < g.ny; ++dy)
    for (int32_t dx = 0; dx < g.nx; ++dx) {
      int64_t total = 0;
      __m128i acc = zero;
      const uint16_t* sp = g.s + dy * g.sstride + 4 * int64_t{dx};
      for (int32_t r = 0; r < g.rows; ++r) {
        const uint16_t* a = sp + r * g.sstride;
        const uint16_t* b = g.sym ? g.p + (dy + g.hp - 1 - r) * g.pstride + 4 * int64_t{g.revCol - dx} : g.p + r * g.pstride;
        for (int32_t i = 0; i < pairs; ++i) {
          const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * i));
          const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * i));
          const __m128i d = _mm_and_si128(rgb, AbsDiffU16(x, y));
          acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)));
        }
        if (g.wp & 1) total += Sad16RowScalar(a + 8 * pairs, b + 8 * pairs, 1);
        if ((r + 1) % flushRows == 0) total += Sum32x4(acc), acc = zero;
      }
      g.out[int64_t{dy} * g.nx + dx] = static_cast<double>(total + Sum32x4(acc));
    }
}

// The RGB SAD of quads groups of 4 pixels of two rows, added to acc's 32-bit
// lanes less 32768 for each value: the differences, biased to int16, are
// summed in pairs by a multiply-add with weight 1 on the colour lanes and 0
// on the fourth.
constexpr int64_t kQuadBias = 12 * 32768;  // per group of 4 pixels
ZV_AVX2 __m256i SadQuads16Avx2(const uint16_t* a, const uint16_t* b, int32_t quads, __m256i acc) {
  const __m256i rgb = _mm256_set_epi16(0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1);
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  for (int32_t i = 0; i < quads; ++i) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16 * i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 16 * i));
    const __m256i d = _mm256_or_si256(_mm256_subs_epu16(x, y), _mm256_subs_epu16(y, x));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_xor_si256(d, bias), rgb));
  }
  return acc;
}

__attribute__((target("avx2"))) void FastGrid16Avx2(const Grid16& g) {
  const __m256i zero = _mm256_setzero_si256();
  const int32_t quads = g.wp / 4, tail = g.wp % 4;
  const int64_t rowBias = quads * kQuadBias;
  const int32_t flushRows = std::max(1, 30000 / std::max(1, g.wp));
  for (int32_t dy = 0; dy < g.ny; ++dy)
    for (int32_t dx = 0; dx < g.nx; ++dx) {
      int64_t total = int64_t{g.rows} * rowBias;
      __m256i acc = zero;
      const uint16_t* sp = g.s + dy * g.sstride + 4 * int64_t{dx};
      for (int32_t r = 0; r < g.rows; ++r) {
        const uint16_t* a = sp + r * g.sstride;
        const uint16_t* b = g.sym ? g.p + (dy + g.hp - 1 - r) * g.pstride + 4 * int64_t{g.revCol - dx} : g.p + r * g.pstride;
        acc = SadQuads16Avx2(a, b, quads, acc);
        if (tail) total += Sad16RowScalar(a + 16 * quads, b + 16 * quads, tail);
        if ((r + 1) % flushRows == 0) total += Sum32x8<int32_t>(acc), acc = zero;
      }
      g.out[int64_t{dy} * g.nx + dx] = static_cast<double>(total + Sum32x8<int32_t>(acc));
    }
}

// One offset of a pattern grid (not symmetric), resumable: rows from `row`
// on are added to `total` (which holds the rows before), checking every 8
// rows whether the sum passes limit (limit < 0: never). Returns true with
// the SAD in total once every row is in; false when the partial sum of the
// first `row` rows passed limit. A row's last pixels short of four are read
// as one group of four, the rest weighted 0: both sources are readable three
// pixels past any row.
__attribute__((target("avx2"))) bool PatternSad16Avx2(const Grid16& g, int32_t dx, int32_t dy, int64_t limit,
                                                      int32_t& row, int64_t& total) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  const int32_t quads = g.wp / 4, tail = g.wp % 4;
  const int64_t rowBias = quads * kQuadBias + 3 * int64_t{tail} * 32768;
  const int32_t flushRows = std::max(1, std::min(8, 30000 / std::max(1, g.wp)));
  // Weight 1 on the colour lanes of the tail's pixels.
  const __m256i keep = _mm256_and_si256(
      _mm256_set_epi16(0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1),
      _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(4 * tail)),
                         _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
  __m256i acc = zero;
  const uint16_t* sp = g.s + dy * g.sstride + 4 * int64_t{dx};
  for (int32_t r = row, n = 0; r < g.rows; ++r) {
    const uint16_t* a = sp + r * g.sstride;
    const uint16_t* b = g.p + r * g.pstride;
    acc = SadQuads16Avx2(a, b, quads, acc);
    if (tail) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16 * quads));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 16 * quads));
      const __m256i d = _mm256_or_si256(_mm256_subs_epu16(x, y), _mm256_subs_epu16(y, x));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_xor_si256(d, bias), keep));
    }
    if (++n == flushRows || r + 1 == g.rows) {
      total += Sum32x8<int32_t>(acc) + n * rowBias, acc = zero, n = 0;
      row = r + 1;
      if (limit >= 0 && total > limit && row < g.rows) return false;
    }
  }
  return true;
}

// The full SAD, or -1 once a partial sum passes limit.
__attribute__((target("avx2"))) int64_t PatternSad16Avx2(const Grid16& g, int32_t dx, int32_t dy, int64_t limit) {
  int32_t row = 0;
  int64_t total = 0;
  return PatternSad16Avx2(g, dx, dy, limit, row, total) ? total : -1;
}

// The pattern grid for PickBestScore: the centre offset first, then every
// offset, dropping one (score 1e300) as soon as its partial sum exceeds the
// best so far; the best's four neighbours are then scored in full. The best
// offset, its score and its neighbours' scores are those of the full grid.
__attribute__((target("avx2"))) void PrunedGrid16Avx2(const Grid16& g) {
  constexpr double kDropped = 1e300;
  const int32_t cx = g.nx / 2, cy = g.ny / 2;
  const int64_t centre = PatternSad16Avx2(g, cx, cy, -1);
  int64_t best = centre;
  for (int32_t dy = 0; dy < g.ny; ++dy)
    for (int32_t dx = 0; dx < g.nx; ++dx) {
      const int64_t v = dx == cx && dy == cy ? centre : PatternSad16Avx2(g, dx, dy, best);
      g.out[int64_t{dy} * g.nx + dx] = v < 0 ? kDropped : static_cast<double>(v);
      if (v >= 0 && v < best) best = v;
    }
  int64_t bi = 0;
  for (int64_t i = 1; i < int64_t{g.nx} * g.ny; ++i)
    if (g.out[i] < g.out[bi]) bi = i;
  const int32_t bx = static_cast<int32_t>(bi % g.nx), by = static_cast<int32_t>(bi / g.nx);
  const int32_t nb[4][2] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
  for (const auto& [x, y] : nb) {
    if (x < 0 || y < 0 || x >= g.nx || y >= g.ny) continue;
    double& o = g.out[int64_t{y} * g.nx + x];
    if (o == kDropped) o = static_cast<double>(PatternSad16Avx2(g, x, y, -1));
  }
}

// Colour rows packed three values a pixel (the fourth component left out):
// rows `stride` values apart, readable 16 values past the last one.
struct PackedRows16 {
  const uint16_t* d;
  int64_t stride;
};

// A row packed into out, each value biased to int16 (v ^ 0x8000): groups of
// four pixels shuffled into twelve values (a store writing eight more, which
// the next group overwrites), the last pixels short of four one by one.
__attribute__((target("avx2"))) void PackRgbRow16Avx2(const uint16_t* src, int32_t width, uint16_t* out) {
  // Per 128-bit half: the colour values of its two pixels, then don't-care.
  const __m256i shuf = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 8, 9,
                                        10, 11, 12, 13, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x),
                        _mm256_xor_si256(_mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuf), gather), bias));
  }
  for (; x < width; ++x)
    for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<uint16_t>(src[4 * x + c] ^ 0x8000u);
}

}  // namespace

void PackRgb16(const uint16_t* src, int64_t srcStride, int32_t width, int32_t height, uint16_t* out,
               int64_t outStride) {
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* s = src + y * srcStride;
    uint16_t* d = out + y * outStride;
    if (MatchIsa() == kMatchIsaAvx2) {
      PackRgbRow16Avx2(s, width, d);
      continue;
    }
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) d[3 * x + c] = static_cast<uint16_t>(s[4 * x + c] ^ 0x8000u);
  }
}

namespace {

// Resumable SAD of packed rows, as PatternSad16Avx2: n values a row (three
// a pixel, biased to int16), rows from `row` on added to `total`, checked
// every 8 rows against limit. The difference of the signed larger and smaller
// value is the unsigned one's; it is biased again and summed in pairs by a
// multiply-add with weight 1 (0 on the lanes past a row's end).
__attribute__((target("avx2"))) bool PackedSad16Avx2(const uint16_t* a, int64_t astride, const uint16_t* b,
                                                     int64_t bstride, int32_t n, int32_t rows, int64_t limit,
                                                     int32_t& row, int64_t& total) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
  const __m256i ones = _mm256_set1_epi16(1);
  const int32_t full = n / 16, tail = n % 16;
  const __m256i keep = _mm256_and_si256(
      ones, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(tail)),
                               _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
  const int64_t rowBias = int64_t{n} * 32768;
  const int32_t flushRows = std::max(1, std::min(8, 30000 / std::max(1, n)));
  __m256i acc = zero;
  for (int32_t r = row, k = 0; r < rows; ++r) {
    const uint16_t* x = a + r * astride;
    const uint16_t* y = b + r * bstride;
    for (int32_t i = 0; i <= full; ++i, x += 16, y += 16) {
      if (i == full && !tail) break;
      const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
      const __m256i d = _mm256_sub_epi16(_mm256_max_epi16(u, v), _mm256_min_epi16(u, v));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_xor_si256(d, bias), i < full ? ones : keep));
    }
    if (++k == flushRows || r + 1 == rows) {
      total += Sum32x8<int32_t>(acc) + k * rowBias, acc = zero, k = 0;
      row = r + 1;
      if (limit >= 0 && total > limit && row < rows) return false;
    }
  }
  return true;
}

// The same with multiply-adds that accumulate: the sum of the larger values
// less the sum of the smaller ones, in four chains of each (the multiply-add's
// latency is four times its issue rate).
__attribute__((target("avx2,avxvnni"))) bool PackedSad16Vnni(const uint16_t* a, int64_t astride, const uint16_t* b,
                                                             int64_t bstride, int32_t n, int32_t rows, int64_t limit,
                                                             int32_t& row, int64_t& total) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  const int32_t full = n / 16, tail = n % 16;
  const __m256i keep = _mm256_and_si256(
      ones, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(tail)),
                               _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
  const int32_t flushRows = std::max(1, std::min(8, 30000 / std::max(1, n)));
  __m256i h0 = zero, l0 = zero, h1 = zero, l1 = zero, h2 = zero, l2 = zero, h3 = zero, l3 = zero;
#define ZV_SAD_STEP(H, L, OFF, W)                                                              \
  do {                                                                                        \
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + (OFF)));        \
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + (OFF)));        \
    H = _mm256_dpwssd_avx_epi32(H, _mm256_max_epi16(u, v), W);                                \
    L = _mm256_dpwssd_avx_epi32(L, _mm256_min_epi16(u, v), W);                                \
  } while (0)
  for (int32_t r = row, k = 0; r < rows; ++r) {
    const uint16_t* x = a + r * astride;
    const uint16_t* y = b + r * bstride;
    int32_t i = 0;
    for (; i + 4 <= full; i += 4, x += 64, y += 64) {
      ZV_SAD_STEP(h0, l0, 0, ones);
      ZV_SAD_STEP(h1, l1, 16, ones);
      ZV_SAD_STEP(h2, l2, 32, ones);
      ZV_SAD_STEP(h3, l3, 48, ones);
    }
    for (; i < full; ++i, x += 16, y += 16) ZV_SAD_STEP(h0, l0, 0, ones);
    if (tail) ZV_SAD_STEP(h1, l1, 0, keep);
    if (++k == flushRows || r + 1 == rows) {
      const __m256i d = _mm256_add_epi32(_mm256_add_epi32(_mm256_sub_epi32(h0, l0), _mm256_sub_epi32(h1, l1)),
                                         _mm256_add_epi32(_mm256_sub_epi32(h2, l2), _mm256_sub_epi32(h3, l3)));
      total += Sum32x8<int32_t>(d);
      h0 = l0 = h1 = l1 = h2 = l2 = h3 = l3 = zero, k = 0;
      row = r + 1;
      if (limit >= 0 && total > limit && row < rows) return false;
    }
  }
#undef ZV_SAD_STEP
  return true;
}

using PackedSadFn = bool (*)(const uint16_t*, int64_t, const uint16_t*, int64_t, int32_t, int32_t, int64_t, int32_t&,
                             int64_t&);
PackedSadFn PackedSad16() { return (CpuFeatures & CPU_AVXVNNI) ? PackedSad16Vnni : PackedSad16Avx2; }

// Per-thread scratch of the near match, kept between calls.
struct NearScratch {
  std::vector<uint16_t> search, pattern;
  std::vector<uint8_t> seen;
  std::vector<int32_t> rowsIn;
  std::vector<int64_t> partial;
  std::vector<double> scores;
};
thread_local NearScratch tNear;

// The pattern grid for a search around a match already close: the centre,
// then the offsets a multiple of kStep from it in both directions, then,
// while the best moves, the unscored offsets beside the best; the best's four
// neighbours are scored in full. Offsets dropped on the way (partial sum past
// the best) and those never visited score 1e300. On a score surface whose
// minima lie more than kStep apart this finds the full grid's best at a
// fraction of its cost. The search and pattern are packed colour rows.
__attribute__((target("avx2"))) void SteppedGrid16Avx2(const PackedRows16& s, const PackedRows16& p, int32_t wp, int32_t hp, int32_t nx,
                               int32_t ny, double* out, NearScratch& w) {
  constexpr double kDropped = 1e300;
  constexpr int32_t kStep = 3;
  const int64_t n = int64_t{nx} * ny;
  const int32_t vals = 3 * wp;
  std::fill_n(out, n, kDropped);
  w.seen.assign(static_cast<size_t>(n), 0);
  // How far each dropped offset got, to finish it from there if needed.
  w.rowsIn.assign(static_cast<size_t>(n), 0);
  w.partial.assign(static_cast<size_t>(n), 0);
  const PackedSadFn rowsSad = PackedSad16();
  const auto sad = [&](int32_t x, int32_t y, int64_t limit, int32_t& row, int64_t& total) {
    return rowsSad(s.d + y * s.stride + 3 * int64_t{x}, s.stride, p.d, p.stride, vals, hp, limit, row, total);
  };
  const int32_t cx = nx / 2, cy = ny / 2;
  const size_t ci = size_t(cy) * nx + cx;
  sad(cx, cy, -1, w.rowsIn[ci], w.partial[ci]);
  int64_t best = w.partial[ci];
  int32_t bx = cx, by = cy;
  out[ci] = static_cast<double>(best);
  w.seen[ci] = 1;
  const auto score = [&](int32_t x, int32_t y) {
    const size_t i = size_t(y) * nx + x;
    if (w.seen[i]) return;
    w.seen[i] = 1;
    if (!sad(x, y, best, w.rowsIn[i], w.partial[i]) || w.partial[i] > best) return;
    const int64_t v = w.partial[i];
    out[i] = static_cast<double>(v);
    if (v < best) best = v, bx = x, by = y;
  };
  for (int32_t y = cy % kStep; y < ny; y += kStep)
    for (int32_t x = cx % kStep; x < nx; x += kStep) score(x, y);
  for (int32_t px = -1, py = -1; px != bx || py != by;) {
    px = bx, py = by;
    for (int32_t y = std::max(0, py - 1); y <= std::min(ny - 1, py + 1); ++y)
      for (int32_t x = std::max(0, px - 1); x <= std::min(nx - 1, px + 1); ++x) score(x, y);
  }
  const int32_t nb[4][2] = {{bx - 1, by}, {bx + 1, by}, {bx, by - 1}, {bx, by + 1}};
  for (const auto& [x, y] : nb) {
    if (x < 0 || y < 0 || x >= nx || y >= ny) continue;
    const size_t i = size_t(y) * nx + x;
    if (out[i] != kDropped) continue;
    sad(x, y, -1, w.rowsIn[i], w.partial[i]);
    out[i] = static_cast<double>(w.partial[i]);
  }
}

void RunGrid8(const Grid8& g) {
  switch (MatchIsa()) {
    case kMatchIsaAvx2: return PrunedGrid8Avx2(g);
    case kMatchIsaSse2: return FastGrid8Sse2(g);
    default: return RunGrid8Scalar(g);
  }
}
void RunGrid16(const Grid16& g) {
  switch (MatchIsa()) {
    case kMatchIsaAvx2: return FastGrid16Avx2(g);
    case kMatchIsaSse2: return FastGrid16Sse2(g);
    default: return RunGrid16Scalar(g);
  }
}
void RunGridSpot(const GridSpot& g) {
  switch (MatchIsa()) {
    case kMatchIsaAvx2: return RunGridSpotAvx2(g);
    case kMatchIsaSse2: return RunGridSpotSse2(g);
    default: return RunGridSpotScalar(g);
  }
}

// Candidate grid size; false when the pattern does not fit or no candidate.
bool GridSize(int32_t ws, int32_t hs, int32_t wp, int32_t hp, int32_t& nx, int32_t& ny) {
  if (wp <= 0 || hp <= 0 || ws < wp || hs < hp) return false;
  nx = ws - wp, ny = hs - hp;
  if (nx <= 0 || ny <= 0) return false;
  return static_cast<int64_t>(nx) * ny < (int64_t{1} << 31);
}

template <class T>
std::unique_ptr<T[]> NewArray(int64_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(std::max<int64_t>(n, 1))]);
}

// A copy of 16-bit rows whose vector loads may run 4 pixels past any row.
struct Rows16 {
  std::vector<uint16_t> data;
  int64_t stride = 0;  // uint16 per row
  bool Make(const Rgba16Image& img, bool reversed) {
    stride = 4 * int64_t{img.width};
    try {
      data.assign(static_cast<size_t>(stride * img.height + 32), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (int32_t y = 0; y < img.height; ++y) {
      const uint16_t* src = img.Pixel(0, y);
      uint16_t* dst = data.data() + y * stride;
      if (!reversed)
        std::memcpy(dst, src, static_cast<size_t>(stride) * 2);
      else
        for (int32_t x = 0; x < img.width; ++x) std::memcpy(dst + 4 * x, src + 4 * (img.width - 1 - x), 8);
    }
    return true;
  }
};

}  // namespace

void ForceMatchIsa(int32_t isa) { gForcedIsa.store(isa); }

int32_t MatchIsa() {
  const int32_t f = gForcedIsa.load(std::memory_order_relaxed);
  if (f >= 0) return f;
  return (CpuFeatures & CPU_AVX2) ? kMatchIsaAvx2 : kMatchIsaSse2;
}

int32_t PickBestScore(const double* s, int32_t nx, int32_t ny, double& dx, double& dy, double& best) {
  if (nx <= 0 || ny <= 0) return kMatchNone;
  int64_t bi = -1;
  best = 1e30;
  const int64_t n = int64_t{nx} * ny;
  for (int64_t i = 0; i < n; ++i)
    if (s[i] < best) best = s[i], bi = i;
  if (bi < 0) return kMatchNone;
  const int32_t bx = static_cast<int32_t>(bi % nx), by = static_cast<int32_t>(bi / nx);
  dx = bx, dy = by;
  if (bx == 0 || by == 0 || bx == nx - 1 || by == ny - 1) return kMatchBorder;
  auto refine = [](double lo, double mid, double hi) {
    const double a = lo - mid, b = hi - mid;
    return a + b == 0 ? 0.0 : (a - b) * 0.5 / (a + b);
  };
  dx += refine(s[bi - 1], s[bi], s[bi + 1]);
  dy += refine(s[bi - nx], s[bi], s[bi + nx]);
  return kMatchFound;
}

Rgb8Image* SelectTrkChannel8(Rgb8Image* img, int32_t channel) {
  if (!img) return nullptr;
  if (channel == 0 || channel == 5) return img;
  if (channel < 1 || channel > 4) {
    FreeRgb8Image(img);
    return nullptr;
  }
  const int32_t stride = (img->width + 3) & ~3;
  auto* out = new (std::nothrow) Rgb8Image(*img);
  uint8_t* px = static_cast<uint8_t*>(std::calloc(std::max<size_t>(size_t(stride) * img->height * 3, 1), 1));
  if (!out || !px) {
    delete out;
    std::free(px);
    FreeRgb8Image(img);
    return nullptr;
  }
  out->pixels = px;
  out->stride = stride;
  for (int32_t y = 0; y < img->height; ++y) {
    const uint8_t* s = img->pixels + int64_t{y} * img->stride * 3;
    uint8_t* d = px + int64_t{y} * stride * 3;
    for (int32_t x = 0; x < img->width; ++x, s += 3, d += 3) {
      const uint8_t v = channel == 4 ? static_cast<uint8_t>((s[2] + 2 * s[1] + s[0]) >> 2) : s[3 - channel];
      d[0] = d[1] = d[2] = v;
    }
  }
  FreeRgb8Image(img);
  return out;
}

Rgba16Image* SelectTrkChannel16(Rgba16Image* img, int32_t channel) {
  if (!img) return nullptr;
  if (channel == 0 || channel == 5) return img;
  if (channel < 1 || channel > 4) {
    FreeRgba16Image(img);
    return nullptr;
  }
  Rgba16Image* out = nullptr;
  try {
    out = AllocRgba16Image(nullptr, img->width, img->height);
  } catch (const std::bad_alloc&) {
    FreeRgba16Image(img);
    return nullptr;
  }
  out->x0 = img->x0, out->y0 = img->y0, out->x1 = img->x1, out->y1 = img->y1;
  out->fullWidth = img->fullWidth, out->fullHeight = img->fullHeight;
  for (int32_t y = 0; y < img->height; ++y) {
    const uint16_t* s = img->Pixel(0, y);
    uint16_t* d = out->Pixel(0, y);
    for (int32_t x = 0; x < img->width; ++x, s += 4, d += 4) {
      const uint16_t v = channel == 4 ? static_cast<uint16_t>((uint32_t{s[0]} + 2u * s[1] + s[2]) >> 2) : s[channel - 1];
      d[0] = d[1] = d[2] = v;
    }
  }
  FreeRgba16Image(img);
  return out;
}

int32_t MatchPattern8(const Rgb8Image& search, const Rgb8Image& pattern, double& dx, double& dy, double& fom) {
  int32_t nx, ny;
  if (!search.pixels || !pattern.pixels) return kMatchNone;
  if (!GridSize(search.width, search.height, pattern.width, pattern.height, nx, ny)) return kMatchNone;
  // Padded copies: the vector loops read up to 32 bytes past a row.
  const int32_t L = 3 * pattern.width;
  const int64_t sRow = 3 * int64_t{search.width}, pRow = (L + 31) & ~31;
  Bytes s(static_cast<size_t>(sRow * search.height + 32)), p(static_cast<size_t>(pRow * pattern.height + 32));
  auto scores = NewArray<double>(int64_t{nx} * ny);
  auto sums = NewArray<uint64_t>(int64_t{nx} * ny);
  if (!s.p || !p.p || !scores || !sums) return kMatchNone;
  for (int32_t y = 0; y < search.height; ++y)
    std::memcpy(s.p + y * sRow, search.pixels + int64_t{y} * search.stride * 3, static_cast<size_t>(sRow));
  for (int32_t y = 0; y < pattern.height; ++y)
    std::memcpy(p.p + y * pRow, pattern.pixels + int64_t{y} * pattern.stride * 3, static_cast<size_t>(L));
  // Only the best and its neighbours are read: the vector path leaves out the others.
  RunGrid8(Grid8{s.p, sRow, p.p, pRow, L, pattern.height, nx, ny, sums.get()});
  for (int64_t i = 0; i < int64_t{nx} * ny; ++i) scores[i] = static_cast<double>(sums[i]);
  double best;
  const int32_t res = PickBestScore(scores.get(), nx, ny, dx, dy, best);
  if (res != kMatchNone) fom = best / (double(pattern.width) * pattern.height * 765.0);
  return res;
}

int32_t MatchPattern16(const Rgba16Image& search, const Rgba16Image& pattern, double& dx, double& dy, double& fom) {
  int32_t nx, ny;
  if (!search.pixels || !pattern.pixels) return kMatchNone;
  if (!GridSize(search.width, search.height, pattern.width, pattern.height, nx, ny)) return kMatchNone;
  Rows16 s, p;
  auto scores = NewArray<double>(int64_t{nx} * ny);
  if (!scores || !s.Make(search, false) || !p.Make(pattern, false)) return kMatchNone;
  const Grid16 grid{s.data.data(), s.stride, p.data.data(), p.stride, pattern.width, pattern.height, nx, ny, false, 0,
                    0, scores.get()};
  if (MatchIsa() == kMatchIsaAvx2)
    PrunedGrid16Avx2(grid);
  else
    RunGrid16(grid);
  double best;
  const int32_t res = PickBestScore(scores.get(), nx, ny, dx, dy, best);
  if (res != kMatchNone) fom = best / (double(pattern.width) * pattern.height * 196605.0);
  return res;
}

namespace {

// Packed rows start 32-byte aligned, a multiple of 16 values apart, so that
// the pattern's vector loads never straddle a cache line.
int64_t PackedStride(int32_t width) { return (3 * int64_t{width} + 15) & ~int64_t{15}; }
size_t PackedSize(const Rgba16Image& img) { return static_cast<size_t>(PackedStride(img.width) * img.height + 48); }
const uint16_t* PackedStart(const std::vector<uint16_t>& v) {
  const auto addr = reinterpret_cast<uintptr_t>(v.data());
  return v.data() + ((32 - (addr & 31)) & 31) / 2;
}

}  // namespace

bool PackRgb16Image(const Rgba16Image& img, std::vector<uint16_t>& out) {
  try {
    out.resize(PackedSize(img));
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  if (img.width > 0 && img.height > 0)
    PackRgb16(img.Pixel(0, 0), 4 * int64_t{img.stride}, img.width, img.height, const_cast<uint16_t*>(PackedStart(out)),
              PackedStride(img.width));
  return true;
}

int32_t MatchPatternNear16(const Rgba16Image& search, const Rgba16Image& pattern, double& dx, double& dy,
                           double& fom) {
  return MatchPatternNear16(search, pattern, dx, dy, fom, nullptr);
}

int32_t MatchPatternNear16(const Rgba16Image& search, const Rgba16Image& pattern, double& dx, double& dy,
                           double& fom, const std::vector<uint16_t>* packed) {
  int32_t nx, ny;
  if (MatchIsa() != kMatchIsaAvx2) return MatchPattern16(search, pattern, dx, dy, fom);
  if (!search.pixels || !pattern.pixels) return kMatchNone;
  if (!GridSize(search.width, search.height, pattern.width, pattern.height, nx, ny)) return kMatchNone;
  NearScratch& w = tNear;
  if (packed && packed->size() != PackedSize(pattern)) packed = nullptr;
  if (!PackRgb16Image(search, w.search) || (!packed && !PackRgb16Image(pattern, w.pattern))) return kMatchNone;
  try {
    w.scores.resize(static_cast<size_t>(int64_t{nx} * ny));
  } catch (const std::bad_alloc&) {
    return kMatchNone;
  }
  SteppedGrid16Avx2(PackedRows16{PackedStart(w.search), PackedStride(search.width)},
                    PackedRows16{PackedStart(packed ? *packed : w.pattern), PackedStride(pattern.width)},
                    pattern.width, pattern.height, nx, ny, w.scores.data(), w);
  double best;
  const int32_t res = PickBestScore(w.scores.data(), nx, ny, dx, dy, best);
  if (res != kMatchNone) fom = best / (double(pattern.width) * pattern.height * 196605.0);
  return res;
}

int64_t PackedRgbSad16(const uint16_t* a, int64_t astride, const uint16_t* b, int64_t bstride, int32_t values,
                       int32_t rows) {
  int32_t row = 0;
  int64_t total = 0;
  if (MatchIsa() == kMatchIsaAvx2) {
    PackedSad16()(a, astride, b, bstride, values, rows, -1, row, total);
    return total;
  }
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t i = 0; i < values; ++i)
      total += std::abs(int32_t{static_cast<int16_t>(a[r * astride + i])} - static_cast<int16_t>(b[r * bstride + i]));
  return total;
}

int32_t MatchSymmetric16(const Rgba16Image& search, int32_t wp, int32_t hp, double& dx, double& dy, double& fom) {
  int32_t nx, ny;
  if (!search.pixels) return kMatchNone;
  if (!GridSize(search.width, search.height, wp, hp, nx, ny)) return kMatchNone;
  Rows16 s, rev;
  auto scores = NewArray<double>(int64_t{nx} * ny);
  if (!scores || !s.Make(search, false) || !rev.Make(search, true)) return kMatchNone;
  // The reflection of (dx + k, dy + r) is (dx + wp - 1 - k, dy + hp - 1 - r),
  // column ws - wp - dx + k of the reversed rows.
  RunGrid16(Grid16{s.data.data(), s.stride, rev.data.data(), rev.stride, wp, (hp + 1) / 2, nx, ny, true, hp,
                   search.width - wp, scores.get()});
  double best;
  const int32_t res = PickBestScore(scores.get(), nx, ny, dx, dy, best);
  if (res != kMatchNone) fom = best / (double(wp) * hp * 196605.0);
  return res;
}

int32_t MatchSpot16(const Rgba16Image& search, int32_t wp, int32_t hp, double& dx, double& dy, double& fom,
                    int32_t sign, TrkPatternCache* entry) {
  int32_t nx, ny;
  if (!search.pixels) return kMatchNone;
  if (!GridSize(search.width, search.height, wp, hp, nx, ny)) return kMatchNone;
  const int32_t rowLen = (wp + 7) & ~7;
  // The template: a cosine bump over the unit disc.
  std::vector<uint16_t> local;
  double localSum = 0;
  std::vector<uint16_t>* weights = &local;
  double* wsum = &localSum;
  if (entry) weights = &entry->tmplWeights, wsum = &entry->tmplWeightSum;
  if (!entry || entry->tmplWidth != wp || entry->tmplHeight != hp) {
    try {
      weights->assign(static_cast<size_t>(rowLen) * hp, 0);
    } catch (const std::bad_alloc&) {
      if (entry) entry->tmplWidth = entry->tmplHeight = -1;
      return kMatchNone;
    }
    double sum = 0;
    for (int32_t i = 1; i <= hp; ++i)
      for (int32_t j = 1; j <= wp; ++j) {
        const double a = 2.0 * j / (wp + 1) - 1, b = 2.0 * i / (hp + 1) - 1;
        const double r = std::sqrt(a * a + b * b);
        if (r > 1) continue;
        const uint16_t w = static_cast<uint16_t>(std::nearbyint(std::cos(r * std::numbers::pi / 2) * 65535));
        (*weights)[static_cast<size_t>(i - 1) * rowLen + (j - 1)] = w;
        sum += w;
      }
    *wsum = sum * (65535.0 / 65536.0);
    if (entry) entry->tmplWidth = wp, entry->tmplHeight = hp, entry->tmplRowLen = rowLen;
  }
  // Luminance rows, padded so that a template row can be read whole at any
  // candidate.
  const int64_t lstride = search.width + rowLen + 8;
  std::vector<uint16_t> lum;
  auto scores = NewArray<double>(int64_t{nx} * ny);
  try {
    lum.assign(static_cast<size_t>(lstride * search.height + rowLen + 16), 0);
  } catch (const std::bad_alloc&) {
    return kMatchNone;
  }
  if (!scores) return kMatchNone;
  for (int32_t y = 0; y < search.height; ++y) {
    const uint16_t* s = search.Pixel(0, y);
    uint16_t* d = lum.data() + y * lstride;
    for (int32_t x = 0; x < search.width; ++x, s += 4) d[x] = static_cast<uint16_t>((uint32_t{s[0]} + 2u * s[1] + s[2]) >> 2);
  }
  RunGridSpot(GridSpot{lum.data(), lstride, weights->data(), rowLen, hp, nx, ny, scores.get()});
  if (sign < 0)
    for (int64_t i = 0; i < int64_t{nx} * ny; ++i) scores[i] = -scores[i];
  double best;
  const int32_t res = PickBestScore(scores.get(), nx, ny, dx, dy, best);
  if (res != kMatchNone) fom = *wsum > 0 ? std::fabs(best) / *wsum : 0.0;
  return res;
}
