#include "prores/v210_avx2.h"

#include <immintrin.h>

#include "prores/v210.h"

#define PR_AVX2 __attribute__((target("avx2")))

namespace {

// Whole groups of one row: 12 values (24 bytes) to four words (16 bytes); word k holds
// the top ten bits of values 3k, 3k + 1 and 3k + 2 in bits 0, 10 and 20.
PR_AVX2 void PackGroups(const uint8_t* s, uint8_t* d, int32_t groups) {
  // a = values 0..7, b = values 4..11 of the group.
  const __m128i firstTwoA = _mm_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15, -1, -1, -1, -1);
  const __m128i firstTwoB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, 11, 12, 13);
  const __m128i thirdA = _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i thirdB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1);
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  for (int32_t g = 0; g < groups; ++g, s += 24, d += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    const __m128i two = _mm_or_si128(_mm_shuffle_epi8(a, firstTwoA), _mm_shuffle_epi8(b, firstTwoB));
    const __m128i third = _mm_or_si128(_mm_shuffle_epi8(a, thirdA), _mm_shuffle_epi8(b, thirdB));
    const __m128i w = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi32(_mm_and_si128(two, low16), 6), _mm_slli_epi32(_mm_srli_epi32(two, 22), 10)),
        _mm_slli_epi32(_mm_srli_epi32(third, 6), 20));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), w);
  }
}

}  // namespace

void ProResPackV210Avx2(const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                        int32_t destinationRowBytes, int32_t width, int32_t rows) {
  if (width < 1 || rows < 1 || destinationRowBytes < ProResV210RowBytes(width)) return;
  const int32_t whole = width / 6;
  for (int32_t y = 0; y < rows; ++y)
    PackGroups(source + int64_t(y) * sourceRowBytes, destination + int64_t(y) * destinationRowBytes, whole);
  if (width > 6 * whole)  // the last partial group as the plain packer does it
    ProResPackV210(source + 24 * int64_t(whole), sourceRowBytes, destination + 16 * int64_t(whole),
                   destinationRowBytes, width - 6 * whole, rows);
}
