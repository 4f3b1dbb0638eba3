/*
 * Converts a 16-pixel-wide 4:4:4 macroblock of block-ordered 13-bit Y'CbCr samples to packed RGB,
 * up to 16 rows per call. The exported writers are thin wrappers that fix the format, alpha choice
 * and store kind of one template at compile time. That template fetches its matrix from a table
 * built on first use, then either hands the whole job to the AVX2 form or runs the baseline loop.
 * The coefficient calculation is exported too, since the 4:2:2 conversion builds its own table
 * with it.
 */
#include "prores/wrgb.h"

#include <cstring>

#include "foundation/cpufeat.h"

namespace {

// 13-bit samples: nominal luma span 7008 above black at -3584, chroma span 7168.
constexpr double kLumaSpan444 = 7008.0;
// Both spans are one eighth of those in the 16-bit 4:2:2 table (56064 / 8 = 7008, 57344 / 8 =
// 7168), matching the three fewer bits of these samples.
constexpr double kChromaSpan444 = 7168.0;

constexpr int32_t MaxCode(int32_t kind) { return ProResRgbMax(kind); }

// The slot order must match the codes array {6, 1, 9} in Coefs444; code 6 and every unlisted code
// share slot 0.
int32_t MatrixSlot(int32_t code) { return code == 1 ? 1 : code == 9 ? 2 : 0; }

const ProResRgbCoefs& Coefs444(int32_t kind, int32_t matrixCode) {
  struct Table {
    ProResRgbCoefs c[3][3];  // [8-bit, 10-bit, 16-bit][601, 709, 2020]
    Table() {
      const double maxima[3] = {255.0, 1023.0, 65535.0};
      const int32_t codes[3] = {6, 1, 9};
      for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k)
          c[m][k] = ProResColourCoefs(codes[k], maxima[m], kLumaSpan444, kChromaSpan444);
    }
  };
  static const Table table;
  const int32_t m = MaxCode(kind) == 255 ? 0 : MaxCode(kind) == 1023 ? 1 : 2;
  return table.c[m][MatrixSlot(matrixCode)];
}

// Eight signed 16-bit samples as two vectors of four 32-bit integers.
inline void Widen(const int16_t* p, __m128i* lo, __m128i* hi) {
  // Pairing each sample with itself puts it in the upper half of a 32-bit lane, and the arithmetic
  // shift brings it down with its sign: 0xF200F200 becomes -3584.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  *lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
  *hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// S = 2 needs dst and rowBytes to be multiples of 16, while S = 1 streams four bytes at a time and
// doesn't. Without A the alpha pointer is never read.
template <int32_t K, bool A, int32_t S>
void Write444(uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
              const void* alpha, int32_t alphaRowBytes, int32_t matrixCode, const void*) {
  // A seventeenth luma row would index into the chroma blocks, so this limit also protects the
  // AVX2 form, which doesn't clamp rows itself.
  if (rows > 16) rows = 16;
  if (rows < 1) return;
  const ProResRgbCoefs& c = Coefs444(K, matrixCode);
  if (CpuFeatures & CPU_AVX2) {
    ProResWriteRgbFrom444Avx2(K, A, S, c, dst, samples, rowBytes, rows, alpha, alphaRowBytes);
    return;
  }
  // Must stay alive through the loop, because ProResRoundClamp4 converts in the current mode; the
  // caller's mode returns on exit.
  ProResRoundNearest nearest;
  const __m128 gain = _mm_set1_ps(c.lumaGain), crR = _mm_set1_ps(c.crToR), crG = _mm_set1_ps(c.crToG),
               cbG = _mm_set1_ps(c.cbToG), cbB = _mm_set1_ps(c.cbToB);
  const __m128 maxCode = _mm_set1_ps(float(MaxCode(K)));
  const __m128i black = _mm_set1_epi32(3584), opaque = _mm_set1_epi32(MaxCode(K));
  constexpr int pixelBytes = K == PR_RGB_B64A ? 8 : 4;
  constexpr int alphaBytes = K == PR_RGB_B64A ? 2 : 1;
  for (int32_t r = 0; r < rows; ++r) {
    // Blocks hold 64 samples in rows of 8, and the lower pair of luma blocks starts 128 further
    // on. Row 10 gives 128 + 16 = 144, with its right half at 208.
    const int32_t band = (r >> 3) * 128 + (r & 7) * 8;
    uint8_t* d = dst + int64_t(r) * rowBytes;
    const uint8_t* arow = A ? static_cast<const uint8_t*>(alpha) + int64_t(r) * alphaRowBytes : nullptr;
    for (int h = 0; h < 2; ++h) {  // left blocks, then right blocks
      __m128i y[2], cb[2], cr[2];
      Widen(samples + band + 64 * h, &y[0], &y[1]);
      // Chroma follows the four luma blocks as Cb, Cr pairs that run down the left column before
      // the right, so the right half lies 256 further on, not 64 as for luma.
      Widen(samples + 256 + band + 256 * h, &cb[0], &cb[1]);
      Widen(samples + 320 + band + 256 * h, &cr[0], &cr[1]);
      for (int q = 0; q < 2; ++q) {
        const int x = 8 * h + 4 * q;
        const __m128 fcb = _mm_cvtepi32_ps(cb[q]), fcr = _mm_cvtepi32_ps(cr[q]);
        // A luma sample of -3584 gives 0, and 3424 gives 7008 * gain, the format's maximum.
        const __m128 t = _mm_mul_ps(gain, _mm_cvtepi32_ps(_mm_add_epi32(y[q], black)));
        const __m128 R = _mm_add_ps(t, _mm_mul_ps(crR, fcr));
        const __m128 G = _mm_add_ps(_mm_add_ps(t, _mm_mul_ps(cbG, fcb)), _mm_mul_ps(crG, fcr));
        const __m128 B = _mm_add_ps(t, _mm_mul_ps(cbB, fcb));
        ProResPackStore4<K>(d + pixelBytes * x, ProResRoundClamp4(R, maxCode), ProResRoundClamp4(G, maxCode), ProResRoundClamp4(B, maxCode),
                     A ? ProResAlpha4<K>(arow + alphaBytes * x) : opaque, S);
      }
    }
  }
}

}  // namespace

void ProResLumaWeights(int32_t matrixCode, double* kr, double* kb) {
  switch (MatrixSlot(matrixCode)) {
    case 1:
      *kr = 0.2126, *kb = 0.0722;
      break;
    case 2:
      *kr = 0.2627, *kb = 0.0593;
      break;
    default:
      *kr = 0.299, *kb = 0.114;
      break;
  }
}

ProResRgbCoefs ProResColourCoefs(int32_t matrixCode, double maxCode, double lumaSpan,
                                 double chromaSpan, double scale) {
  double kr, kb;
  ProResLumaWeights(matrixCode, &kr, &kb);
  const double kg = 1.0 - kr - kb;
  // Scale enters only here, so lumaGain is never divided by it. For 8-bit BT.601 at scale 1, crToR
  // is 255 / 7168 * 1.402, about 0.0499.
  const double c = maxCode / chromaSpan / scale;
  ProResRgbCoefs out;
  out.lumaGain = float(maxCode / lumaSpan);
  out.crToR = float(c * 2.0 * (1.0 - kr));
  out.crToG = float(-c * 2.0 * kr * (1.0 - kr) / kg);
  out.cbToG = float(-c * 2.0 * kb * (1.0 - kb) / kg);
  out.cbToB = float(c * 2.0 * (1.0 - kb));
  return out;
}

#define PR_WRITER(name, K, A, S)                                                            \
  void name(uint8_t* d, const int16_t* s, int32_t rb, int32_t n, const void* a, int32_t arb, \
            int32_t m, const void* cm) {                                                    \
    Write444<K, A, S>(d, s, rb, n, a, arb, m, cm);                                          \
  }

// Names ending in U take the 4-byte streaming store. The 10-bit formats have no alpha forms, as
// their packed words carry no alpha.
PR_WRITER(ProResWriteArgb32From444Alpha, PR_RGB_ARGB32, true, 2)
PR_WRITER(ProResWriteArgb32From444AlphaU, PR_RGB_ARGB32, true, 1)
PR_WRITER(ProResWriteArgb32From444, PR_RGB_ARGB32, false, 2)
PR_WRITER(ProResWriteArgb32From444U, PR_RGB_ARGB32, false, 1)
PR_WRITER(ProResWriteBgraFrom444Alpha, PR_RGB_BGRA, true, 2)
PR_WRITER(ProResWriteBgraFrom444AlphaU, PR_RGB_BGRA, true, 1)
PR_WRITER(ProResWriteBgraFrom444, PR_RGB_BGRA, false, 2)
PR_WRITER(ProResWriteBgraFrom444U, PR_RGB_BGRA, false, 1)
PR_WRITER(ProResWriteB64aFrom444Alpha, PR_RGB_B64A, true, 2)
PR_WRITER(ProResWriteB64aFrom444AlphaU, PR_RGB_B64A, true, 1)
PR_WRITER(ProResWriteB64aFrom444, PR_RGB_B64A, false, 2)
PR_WRITER(ProResWriteB64aFrom444U, PR_RGB_B64A, false, 1)
PR_WRITER(ProResWriteR10kFrom444, PR_RGB_R10K, false, 2)
PR_WRITER(ProResWriteR10kFrom444U, PR_RGB_R10K, false, 1)
PR_WRITER(ProResWriteR210From444, PR_RGB_R210, false, 2)
PR_WRITER(ProResWriteR210From444U, PR_RGB_R210, false, 1)
PR_WRITER(ProResWriteN302From444, PR_RGB_N302, false, 2)
PR_WRITER(ProResWriteN302From444U, PR_RGB_N302, false, 1)
