/*
 * Packs decoded 4:2:2 macroblocks into 16-bit or float pixel rows, and converts packed 4:2:2 rows
 * to RGB. Each exported writer is one instance of a template whose arguments fix depth or alpha
 * and the kind of store; it finds its samples through Row422, builds a row in a local buffer and
 * passes it to StoreWords. The RGB path is separate: ProResConvertV216ToRgb picks a ConvertRows
 * instance, which reads 16-bit codes laid out as the 13-bit form of WriteV216 leaves them, with
 * coefficients cached on first use.
 */
#include "prores/w422.h"

#include <emmintrin.h>

#include <cstring>

#include "foundation/cpufeat.h"
#include "prores/format.h"
#include "prores/wrgb.h"

namespace {

// ---- macroblock writers --------------------------------------------------------------

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// 13-bit sample to its 16-bit code, and 10-bit sample to its code in the top ten bits.
inline uint32_t Code13(int16_t s) { return uint32_t(Clamp(s, -4096, 4095) + 4096) << 3; }
// The clamp holds the ten-bit code within 4..1019, so codes 0 to 3 and 1020 to 1023 are not
// produced. Sample 0 gives 512 << 6 = 32768.
inline uint32_t Code10(int16_t s) { return uint32_t(Clamp(s, -508, 507) + 512) << 6; }

// Stores n 32-bit words: 0 ordinary, 1 streaming 4-byte, 2 streaming 16-byte aligned.
inline void StoreWords(uint8_t* d, const uint32_t* w, int n, int32_t store) {
  // The aligned form faults unless d is a multiple of 16, and it moves four words a step, so n
  // must be a multiple of 4.
  if (store == 2) {
    for (int i = 0; i < n; i += 4)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)));
  } else if (store == 1) {
    // One word at a time through a general register, which frees this form from the 16-byte
    // alignment rule.
    for (int i = 0; i < n; ++i) {
      int v;
      std::memcpy(&v, w + i, 4);
      _mm_stream_si32(reinterpret_cast<int*>(d + 4 * i), v);
    }
  } else {
    std::memcpy(d, w, 4 * size_t(n));
  }
}

// Row r of a 4:2:2 macroblock: 16 luma samples and the 8 Cb and 8 Cr of its half.
struct Row422 {
  const int16_t* yl;  // luma columns 0..7
  const int16_t* yr;  // luma columns 8..15
  const int16_t* cb;
  const int16_t* cr;
  Row422(const int16_t* s, int32_t r) {
    // Blocks hold 64 samples, 8 to a row, and the lower half of the macroblock starts 128 further
    // on. Row 10 gives 128 + 16 = 144: luma at 144 and 208, Cb at 400, Cr at 464.
    const int32_t band = (r >> 3) * 128 + (r & 7) * 8;
    yl = s + band;
    yr = yl + 64;
    cb = s + 256 + band;
    cr = cb + 64;
  }
  int16_t Y(int x) const { return x < 8 ? yl[x] : yr[x - 8]; }
};

// Packs two pixels into two words, which lie in memory as Cb, Y, Cr, Y, so a row takes 64 bytes.
// Rows beyond 16 are dropped, and a count of zero or less writes nothing.
template <bool TenBit, int32_t S>
void WriteV216(uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
               const void*, int32_t, int32_t, const void*) {
  if (rows > 16) rows = 16;
  uint32_t w[16];
  for (int32_t r = 0; r < rows; ++r) {
    const Row422 row(samples, r);
    for (int j = 0; j < 8; ++j) {
      if (TenBit) {
        w[2 * j] = Code10(row.cb[j]) | Code10(row.Y(2 * j)) << 16;
        w[2 * j + 1] = Code10(row.cr[j]) | Code10(row.Y(2 * j + 1)) << 16;
      } else {
        w[2 * j] = Code13(row.cb[j]) | Code13(row.Y(2 * j)) << 16;
        w[2 * j + 1] = Code13(row.cr[j]) | Code13(row.Y(2 * j + 1)) << 16;
      }
    }
    StoreWords(dst + int64_t(r) * rowBytes, w, 16, S);
  }
}

// Writes alpha, Y, Cb, Cr as 16-bit values, 128 bytes a row. Chroma is doubled across: even
// columns take the stored sample, odd ones the mean of their neighbours.
template <bool A, int32_t S>
void WriteY416(uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
               const void* alpha, int32_t alphaRowBytes, int32_t, const void*) {
  if (rows > 16) rows = 16;
  uint32_t w[32];
  for (int32_t r = 0; r < rows; ++r) {
    const Row422 row(samples, r);
    const uint8_t* arow = A ? static_cast<const uint8_t*>(alpha) + int64_t(r) * alphaRowBytes : nullptr;
    uint32_t cb[16], cr[16];
    for (int j = 0; j < 8; ++j) {
      cb[2 * j] = Code13(row.cb[j]);
      cr[2 * j] = Code13(row.cr[j]);
    }
    for (int j = 0; j < 7; ++j) {
      cb[2 * j + 1] = (cb[2 * j] + cb[2 * j + 2] + 1) >> 1;
      cr[2 * j + 1] = (cr[2 * j] + cr[2 * j + 2] + 1) >> 1;
    }
    // The right neighbour of column 15 belongs to the next macroblock, so zero stands in for it: a
    // column 14 of 32768 leaves 16384 here.
    cb[15] = (cb[14] + 1) >> 1;  // provisional: the row's finishing step mends it
    cr[15] = (cr[14] + 1) >> 1;
    for (int x = 0; x < 16; ++x) {
      uint32_t a = 65535;
      if (A) {
        uint16_t v;
        std::memcpy(&v, arow + 2 * x, 2);
        a = v;
      }
      w[2 * x] = a | Code13(row.Y(x)) << 16;
      w[2 * x + 1] = cb[x] | cr[x] << 16;
    }
    StoreWords(dst + int64_t(r) * rowBytes, w, 32, S);
  }
}

// The single-precision number nearest to 1/8160.
constexpr float kR4flScale = float(1.0 / 8160.0);

// Writes four floats a pixel in the order alpha, Y, Cb, Cr, 256 bytes a row. With an alpha plane
// the floats are copied bit for bit; otherwise alpha is 1.
template <bool A, int32_t S>
void WriteR4fl(uint8_t* dst, const int16_t* samples, int32_t rowBytes, int32_t rows,
               const void* alpha, int32_t alphaRowBytes, int32_t, const void*) {
  if (rows > 16) rows = 16;
  if (rows < 1) return;
  ProResRoundNearest nearest;
  float px[64];
  for (int32_t r = 0; r < rows; ++r) {
    const Row422 row(samples, r);
    const uint8_t* arow = A ? static_cast<const uint8_t*>(alpha) + int64_t(r) * alphaRowBytes : nullptr;
    for (int x = 0; x < 16; ++x) {
      float a = 1.0f;
      if (A) std::memcpy(&a, arow + 4 * x, 4);
      px[4 * x] = a;
      // Luma black, sample -3584, lands on 0, and samples below it go negative. Chroma 0 becomes
      // 4096 / 8160, about 0.502; the clamp at 4064 caps chroma at 8160 / 8160.
      px[4 * x + 1] = float(Clamp(row.Y(x), -4096, 4064) + 3584) * kR4flScale;
      px[4 * x + 2] = float(Clamp(row.cb[x >> 1], -4096, 4064) + 4096) * kR4flScale;
      px[4 * x + 3] = float(Clamp(row.cr[x >> 1], -4096, 4064) + 4096) * kR4flScale;
    }
    // The loop above put each chroma sample in both columns of its pair; this replaces the odd
    // copy with the mean of columns x - 1 and x + 1. Only even columns are read, so the update can
    // be done in place. Column 15 keeps its copy of column 14.
    for (int x = 1; x < 15; x += 2) {
      px[4 * x + 2] = (px[4 * x - 2] + px[4 * x + 6]) * 0.5f;
      px[4 * x + 3] = (px[4 * x - 1] + px[4 * x + 7]) * 0.5f;
    }
    uint32_t w[64];
    std::memcpy(w, px, sizeof w);
    StoreWords(dst + int64_t(r) * rowBytes, w, 64, S);
  }
}

// ---- "v216" rows to RGB ----------------------------------------------------------------

constexpr int32_t MaxCode(int32_t kind) {
  return kind == PR_RGB_ARGB32 || kind == PR_RGB_BGRA ? 255 : kind == PR_RGB_B64A ? 65535 : 1023;
}

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Swap16(uint32_t v) { return ((v >> 8) | (v << 8)) & 0xFFFF; }

// Rounds in the thread's current mode, so callers must hold a ProResRoundNearest: 2.5 then gives 2
// and 3.5 gives 4. Clamping after rounding brings overshoots back into the code range.
inline int32_t RoundClamp(float v, int32_t maxCode) {
  const int32_t i = _mm_cvtss_si32(_mm_set_ss(v));
  return i < 0 ? 0 : i > maxCode ? maxCode : i;
}

// The ten-bit kinds ignore a. R10K and N302 share one bit layout with the two low bits clear, but
// R10K is stored big-endian: r = 1023 alone gives bytes FF C0 00 00. R210 leaves the two high bits
// clear instead.
template <int32_t K>
inline void PackPixel(uint8_t* d, int32_t r, int32_t g, int32_t b, uint32_t a) {
  uint32_t w[2];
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
  // The second word is set for B64A alone, so the other kinds must copy just 4 bytes.
  std::memcpy(d, w, K == PR_RGB_B64A ? 8 : 4);
}

// Even pixels use full with their own chroma sample. Odd pixels use half with the sum of two
// neighbouring samples, which averages them without a separate division.
struct Coefs422 {
  ProResRgbCoefs full, half;
};

const Coefs422& CoefsFor(int32_t kind, int32_t matrixCode) {
  struct Table {
    Coefs422 c[3][3];
    Table() {
      const double maxima[3] = {255.0, 1023.0, 65535.0};
      const int32_t codes[3] = {6, 1, 9};
      for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k) {
          // The codes are 13-bit samples times 8, so the spans are too: 7008 * 8 = 56064 and 7168
          // * 8 = 57344.
          c[m][k].full = ProResColourCoefs(codes[k], maxima[m], 56064.0, 57344.0);
          c[m][k].half = ProResColourCoefs(codes[k], maxima[m], 56064.0, 57344.0, 2.0);
        }
    }
  };
  // Built by the first call; the language makes concurrent first calls wait until it is complete.
  static const Table table;
  const int32_t m = MaxCode(kind) == 255 ? 0 : MaxCode(kind) == 1023 ? 1 : 2;
  const int32_t k = matrixCode == 1 ? 1 : matrixCode == 9 ? 2 : 0;
  return table.c[m][k];
}

template <int32_t K, bool A>
void ConvertRows(const uint8_t* source, int32_t sourceRowBytes, const void* alpha,
                 int32_t alphaRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                 int32_t width, int32_t rows, int32_t matrixCode, const void*) {
  if (width < 1 || rows < 1) return;
  ProResRoundNearest nearest;
  const Coefs422& cs = CoefsFor(K, matrixCode);
  const ProResRgbCoefs& f = cs.full;
  const ProResRgbCoefs& h = cs.half;
  constexpr int32_t M = MaxCode(K);
  constexpr int pixelBytes = K == PR_RGB_B64A ? 8 : 4;
  // Rounds up, so width 5 reads three 8-byte groups: the source row must hold the whole last group
  // even when its second pixel is not written.
  const int32_t groups = (width + 1) / 2;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = source + int64_t(y) * sourceRowBytes;
    const uint8_t* arow = A ? static_cast<const uint8_t*>(alpha) + int64_t(y) * alphaRowBytes : nullptr;
    uint8_t* d = destination + int64_t(y) * destinationRowBytes;
    for (int32_t k = 0; k < groups; ++k) {
      const uint8_t* g = s + 8 * k;
      // The last group serves as its own neighbour: twice its chroma times the halved coefficients
      // repeats the edge colour and avoids reading past the row.
      const uint8_t* n = k + 1 < groups ? g + 8 : g;
      // Black has code (-3584 + 4096) << 3 = 4096 and neutral chroma 32768; subtracting them
      // leaves the signed values the matrix expects.
      const float ye = float(int32_t(Le16(g + 2)) - 4096), yo = float(int32_t(Le16(g + 6)) - 4096);
      const float cb = float(int32_t(Le16(g)) - 32768), cr = float(int32_t(Le16(g + 4)) - 32768);
      const float cbn = float(int32_t(Le16(n)) - 32768), crn = float(int32_t(Le16(n + 4)) - 32768);
      const float sb = cb + cbn, sr = cr + crn;
      const float te = f.lumaGain * ye, to = f.lumaGain * yo;
      const float re = (f.crToR * cr) + te, ro = (h.crToR * sr) + to;
      const float be = (f.cbToB * cb) + te, bo = (h.cbToB * sb) + to;
      const float ge = te + ((f.cbToG * cb) + (f.crToG * cr));
      const float go = to + ((h.cbToG * sb) + (h.crToG * sr));
      uint32_t ae = uint32_t(M), ao = uint32_t(M);
      if (A) {
        if (K == PR_RGB_B64A) {
          uint16_t v[2] = {0, 0};
          // With an odd width the last group has one alpha value. For width 5 and k = 2 this
          // copies 2 bytes, not 4, and so stays within the row.
          std::memcpy(v, arow + 4 * k, 2 * k + 1 < width ? 4 : 2);
          ae = v[0], ao = v[1];
        } else {
          ae = arow[2 * k];
          ao = 2 * k + 1 < width ? arow[2 * k + 1] : 0;
        }
      }
      PackPixel<K>(d + 2 * pixelBytes * k, RoundClamp(re, M), RoundClamp(ge, M), RoundClamp(be, M), ae);
      if (2 * k + 1 < width)
        PackPixel<K>(d + 2 * pixelBytes * k + pixelBytes, RoundClamp(ro, M), RoundClamp(go, M),
                     RoundClamp(bo, M), ao);
    }
  }
}

}  // namespace

// The template name goes in parentheses because the preprocessor would otherwise split it at the
// comma.
#define PR_WRITER(name, fn)                                                                 \
  void name(uint8_t* d, const int16_t* s, int32_t rb, int32_t n, const void* a, int32_t arb, \
            int32_t m, const void* cm) {                                                    \
    fn(d, s, rb, n, a, arb, m, cm);                                                         \
  }

// The last argument is the store mode. Mode 2 needs both the destination and its row step to be
// multiples of 16, as every row start must be aligned.
PR_WRITER(ProResWriteV216From422, (WriteV216<false, 2>))
PR_WRITER(ProResWriteV216From422U, (WriteV216<false, 1>))
PR_WRITER(ProResWriteV216From422Cached, (WriteV216<false, 0>))
PR_WRITER(ProResWriteW216From422, (WriteV216<true, 0>))
PR_WRITER(ProResWriteY416From422Alpha, (WriteY416<true, 2>))
PR_WRITER(ProResWriteY416From422AlphaU, (WriteY416<true, 1>))
PR_WRITER(ProResWriteY416From422, (WriteY416<false, 2>))
PR_WRITER(ProResWriteY416From422U, (WriteY416<false, 1>))
PR_WRITER(ProResWriteR4flFrom422Alpha, (WriteR4fl<true, 2>))
PR_WRITER(ProResWriteR4flFrom422AlphaU, (WriteR4fl<true, 1>))
PR_WRITER(ProResWriteR4flFrom422, (WriteR4fl<false, 2>))
PR_WRITER(ProResWriteR4flFrom422U, (WriteR4fl<false, 1>))

ProResRowConverter ProResConvertV216ToRgb(uint32_t format, bool withAlpha) {
  // The ten-bit formats have no room for alpha, so withAlpha is ignored for them. An unlisted
  // format gives null, which the caller must test before calling.
  switch (format) {
    case PR_FMT_ARGB32:
      return withAlpha ? ConvertRows<PR_RGB_ARGB32, true> : ConvertRows<PR_RGB_ARGB32, false>;
    case PR_FMT_BGRA:
      return withAlpha ? ConvertRows<PR_RGB_BGRA, true> : ConvertRows<PR_RGB_BGRA, false>;
    case PR_FMT_B64A:
      return withAlpha ? ConvertRows<PR_RGB_B64A, true> : ConvertRows<PR_RGB_B64A, false>;
    case PR_FMT_R10K:
      return ConvertRows<PR_RGB_R10K, false>;
    case PR_FMT_N302:
      return ConvertRows<PR_RGB_N302, false>;
    case PR_FMT_R210:
      return ConvertRows<PR_RGB_R210, false>;
    default:
      return nullptr;
  }
}
