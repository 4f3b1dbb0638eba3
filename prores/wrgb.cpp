/*
 * Converts 4:4:4 macroblocks of 13-bit samples directly to packed RGB and computes the matrix
 * coefficients that the 4:2:2 row conversion also uses. Each exported writer fixes a destination
 * kind, an alpha choice and a store mode, then calls Write444. That hands the whole macroblock to
 * the AVX2 form when the processor has it; otherwise it applies the cached coefficients pixel by
 * pixel, rounds, clamps, packs and stores a row at a time.
 */
#include "prores/wrgb.h"

#include <emmintrin.h>

#include <cstring>

#include "foundation/cpufeat.h"

namespace {

// 13-bit samples: nominal luma span 7008 above black at -3584, chroma span 7168.
constexpr double kLumaSpan444 = 7008.0;
constexpr double kChromaSpan444 = 7168.0;

constexpr int32_t MaxCode(int32_t kind) {
  return kind == PR_RGB_ARGB32 || kind == PR_RGB_BGRA ? 255 : kind == PR_RGB_B64A ? 65535 : 1023;
}

// Gives the table column for a matrix code. Unknown codes share column 0, so the index stays
// within 0..2.
int32_t MatrixSlot(int32_t code) { return code == 1 ? 1 : code == 9 ? 2 : 0; }

// Picks the row by the kind's maximum and the column by matrix: R210 with code 9 reads c[1][2].
// The table is filled once, on first use, and is constant afterwards.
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

// Samples may exceed nominal white, so the clamp is needed: luma 4095 with neutral chroma gives
// 7679 * 255 / 7008, about 279, which is stored as 255.
inline int32_t RoundClamp(float v, int32_t maxCode) {
  int32_t i = _mm_cvtss_si32(_mm_set_ss(v));  // current rounding mode: nearest, ties to even
  return i < 0 ? 0 : i > maxCode ? maxCode : i;
}

inline uint32_t Swap16(uint32_t v) { return ((v >> 8) | (v << 8)) & 0xFFFF; }

// Packs one pixel into its words (two for "b64a"), as they lie in memory read little-endian.
template <int32_t K>
inline void PackPixel(uint32_t* w, int32_t r, int32_t g, int32_t b, uint32_t a) {
  // Shifts are chosen for little-endian storage: ARGB32 puts alpha in the lowest byte so that
  // memory reads A, R, G, B. B64A swaps each 16-bit value to make it big-endian in memory.
  switch (K) {
    case PR_RGB_ARGB32:
      w[0] = a | uint32_t(r) << 8 | uint32_t(g) << 16 | uint32_t(b) << 24;
      break;
    case PR_RGB_BGRA:
      w[0] = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | a << 24;
      break;
    case PR_RGB_B64A:
      w[0] = Swap16(a) | Swap16(uint32_t(r)) << 16;
      w[1] = Swap16(uint32_t(g)) | Swap16(uint32_t(b)) << 16;
      break;
    case PR_RGB_R10K:
      w[0] = __builtin_bswap32(uint32_t(r) << 22 | uint32_t(g) << 12 | uint32_t(b) << 2);
      break;
    case PR_RGB_R210:
      w[0] = __builtin_bswap32(uint32_t(r) << 20 | uint32_t(g) << 10 | uint32_t(b));
      break;
    case PR_RGB_N302:
      w[0] = uint32_t(r) << 22 | uint32_t(g) << 12 | uint32_t(b) << 2;
      break;
  }
}

// Stores n words (n a multiple of 4 for the aligned form).
inline void StoreWords(uint8_t* d, const uint32_t* w, int n, int32_t store) {
  if (store == 2) {
    for (int i = 0; i < n; i += 4)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)));
  } else if (store == 1) {
    for (int i = 0; i < n; ++i) {
      int v;
      std::memcpy(&v, w + i, 4);
      _mm_stream_si32(reinterpret_cast<int*>(d + 4 * i), v);
    }
  } else {
    std::memcpy(d, w, 4 * size_t(n));
  }
}

// The opaque form returns the maximum without touching the alpha pointer, which may then be null.
// Otherwise samples are read as bytes, or as 16-bit values for B64A, and are not rescaled.
template <int32_t K, bool A>
inline uint32_t AlphaAt(const void* alpha, int32_t alphaRowBytes, int32_t r, int32_t x) {
  if (!A) return uint32_t(MaxCode(K));
  const uint8_t* row = static_cast<const uint8_t*>(alpha) + int64_t(r) * alphaRowBytes;
  if (K == PR_RGB_B64A) {
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
  }
  return row[x];
}

template <int32_t K, bool A, int32_t S>
void Write444(uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
              const void* alpha, int32_t alphaRowBytes, int32_t matrixCode, const void*) {
  if (rows > 16) rows = 16;
  if (rows < 1) return;
  // This test comes after the row limits, so the vector form receives 1 to 16 rows.
  if (CpuFeatures & CPU_AVX2) {
    ProResWriteRgbFrom444Avx2(K, A, S, dst, samples, rowBytes, rows, alpha, alphaRowBytes,
                              matrixCode);
    return;
  }
  // The scalar path changes the rounding mode for its own duration; the destructor restores it on
  // return.
  ProResRoundNearest nearest;
  const ProResRgbCoefs c = Coefs444(K, matrixCode);
  constexpr int32_t M = MaxCode(K);
  constexpr int wordsPerPixel = K == PR_RGB_B64A ? 2 : 1;
  uint32_t words[16 * wordsPerPixel];
  for (int32_t r = 0; r < rows; ++r) {
    // Four luma blocks come first, then Cb and Cr blocks in turn, 768 samples in all. Row 9 gives
    // 128 + 8 = 136.
    const int32_t band = (r >> 3) * 128 + (r & 7) * 8;
    const int16_t* y = samples + band;     // left luma block row; right one 64 on
    const int16_t* cb = samples + 256 + band;  // left Cb; Cr 64 on; right pair 256 on
    for (int32_t x = 0; x < 16; ++x) {
      // Moves to the right-hand block for columns 8 to 15: luma is one block on, chroma four. At
      // row 9, column 9, luma is sample 201, Cb 649 and Cr 713.
      const int32_t off = x < 8 ? x : 64 + x - 8;
      const int32_t coff = x < 8 ? x : 256 + x - 8;
      // Adding 3584 brings black to 0; nominal white, sample 3424, becomes 7008. Chroma is already
      // centred on 0.
      const float fy = float(int32_t(y[off]) + 3584);
      const float fcb = float(cb[coff]), fcr = float(cb[coff + 64]);
      const float t = c.lumaGain * fy;
      const float R = t + c.crToR * fcr;
      const float G = (t + c.cbToG * fcb) + c.crToG * fcr;
      const float B = t + c.cbToB * fcb;
      PackPixel<K>(words + wordsPerPixel * x, RoundClamp(R, M), RoundClamp(G, M),
                   RoundClamp(B, M), AlphaAt<K, A>(alpha, alphaRowBytes, r, x));
    }
    StoreWords(dst + int64_t(r) * rowBytes, words, 16 * wordsPerPixel, S);
  }
}

}  // namespace

// Both results are set for every code, since unknown ones take the default branch; the pointers
// must be valid.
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

// Works in double and rounds each result once to float. For code 1, maximum 255 and the 4:4:4
// spans, lumaGain is 255 / 7008, about 0.0364, and crToR is 255 / 7168 * 1.5748, about 0.0560.
// Both spans and scale must be nonzero.
ProResRgbCoefs ProResColourCoefs(int32_t matrixCode, double maxCode, double lumaSpan,
                                 double chromaSpan, double scale) {
  double kr, kb;
  ProResLumaWeights(matrixCode, &kr, &kb);
  const double kg = 1.0 - kr - kb;
  const double c = maxCode / chromaSpan / scale;
  ProResRgbCoefs out;
  out.lumaGain = float(maxCode / lumaSpan);
  out.crToR = float(c * 2.0 * (1.0 - kr));
  // Green follows from Y = Kr R + Kg G + Kb B: the red and blue differences are subtracted by
  // their weights and divided by Kg, hence the minus signs.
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

// Suffix U selects 4-byte streaming stores; the plain names need a destination and row step that
// are multiples of 16.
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
