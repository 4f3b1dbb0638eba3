// Encoder source readers: reader selection, the edge step, the Y'CbCr macroblock kernels
// and the 4:2:2 chroma pre-filter.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "prores/encoder.h"

namespace {

// Turns a 16 x 16 patch of source pixels into centred 12-bit samples in 8 x 8 blocks.
// ProResSelectSourceReader picks a ReadMacroblock instance for a pixel format and chroma format;
// that function hands a full macroblock straight to its kernel and pads a partial one in a local
// copy first. YuvKernel walks the pixels and leaves the byte layout to a Fmt accessor, while
// "v216" has its own SSE2 kernel. The 4:2:2 kernels take chroma from even pixels alone, so
// ProResChromaPrefilter422 has to run on the rows before they are read.
inline uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline void PutLe16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Sample conversions to the centred 12-bit scale.
inline int16_t From8(uint32_t v) { return int16_t((int32_t(v) - 128) * 16); }
// Rounds 16 bits to 12 and centres on zero. The cap matters at the top: 65535 + 8 shifts down to
// 4096, which is held at 4095 and gives 2047.
inline int16_t From16(uint32_t v) { return int16_t(std::min<int32_t>((int32_t(v) + 8) >> 4, 4095) - 2048); }
// Scales by 4080 (255 * 16), so 1.0 lands where 8-bit 255 would, then takes off the offset. The
// first clamp keeps INT_MIN from overflowing in the subtraction; NaN therefore ends at -2048. The
// last range, -2048 to 2032, is the one From8 yields.
inline int16_t FromFloat(float v, int32_t offset) {
  int32_t i = _mm_cvtss_si32(_mm_set_ss(v * 4080.0f));  // INT_MIN for NaN, inf, overflow
  i = std::clamp(i, -32768, 32767);
  i = std::clamp(i - offset, -32768, 32767);
  return int16_t(std::clamp(i, -2048, 2032));
}

// Rounds to nearest for the life of the object on this thread.
struct NearestRounding {
  unsigned saved;
  // Bits 0x6000 of MXCSR are the rounding control, and clearing them selects round to nearest
  // even. FromFloat's conversion obeys this mode, so another mode left on the thread would change
  // samples.
  NearestRounding() : saved(_mm_getcsr()) { _mm_setcsr(saved & ~0x6000u); }
  ~NearestRounding() { _mm_setcsr(saved); }
};

// Pixel accessors: the three samples of pixel c of a row.
struct Fmt2vuy {
  static constexpr int B = 2;
  static void Get(const uint8_t *row, int c, int16_t &y, int16_t &cb, int16_t &cr) {
    const uint8_t *p = row + 4 * (c >> 1);
    y = From8(p[1 + 2 * (c & 1)]), cb = From8(p[0]), cr = From8(p[2]);
  }
};
struct FmtYuvs {
  static constexpr int B = 2;
  static void Get(const uint8_t *row, int c, int16_t &y, int16_t &cb, int16_t &cr) {
    const uint8_t *p = row + 4 * (c >> 1);
    y = From8(p[2 * (c & 1)]), cb = From8(p[1]), cr = From8(p[3]);
  }
};
struct FmtV216 {
  static constexpr int B = 4;
  static void Get(const uint8_t *row, int c, int16_t &y, int16_t &cb, int16_t &cr) {
    const uint8_t *p = row + 8 * (c >> 1);
    y = From16(Le16(p + 2 + 4 * (c & 1))), cb = From16(Le16(p)), cr = From16(Le16(p + 4));
  }
};
struct FmtV408 {
  static constexpr int B = 4;
  static void Get(const uint8_t *row, int c, int16_t &y, int16_t &cb, int16_t &cr) {
    const uint8_t *p = row + 4 * c;
    y = From8(p[1]), cb = From8(p[0]), cr = From8(p[2]);
  }
};
struct FmtY408 {
  static constexpr int B = 4;
  static void Get(const uint8_t *row, int c, int16_t &y, int16_t &cb, int16_t &cr) {
    const uint8_t *p = row + 4 * c;
    y = From8(p[1]), cb = From8(p[2]), cr = From8(p[3]);
  }
};
struct FmtR408 {
  static constexpr int B = 4;
  static void Get(const uint8_t *row, int c, int16_t &y, int16_t &cb, int16_t &cr) {
    const uint8_t *p = row + 4 * c;
    // Luma is shifted by 112 rather than 128: 0 gives -1792, the value From8 gives for 16. Inputs
    // from 239 up are held at 127 * 16 = 2032.
    y = int16_t(std::min(int32_t(p[1]) - 112, 127) * 16), cb = From8(p[2]), cr = From8(p[3]);
  }
};
struct FmtY416 {
  static constexpr int B = 8;
  static void Get(const uint8_t *row, int c, int16_t &y, int16_t &cb, int16_t &cr) {
    const uint8_t *p = row + 8 * c;
    y = From16(Le16(p + 2)), cb = From16(Le16(p + 4)), cr = From16(Le16(p + 6));
  }
};
struct FmtR4fl {
  static constexpr int B = 16;
  static void Get(const uint8_t *row, int c, int16_t &y, int16_t &cb, int16_t &cr) {
    float f[4];
    std::memcpy(f, row + 16 * c, 16);
    y = FromFloat(f[1], 1792), cb = FromFloat(f[2], 2048), cr = FromFloat(f[3], 2048);
  }
};

// Kernel: 16 rows of 16 pixels into the block layout.
template <class F, bool k444>
void YuvKernel(const uint8_t *src, int32_t rowBytes, int16_t *s, int32_t) {
  NearestRounding rounding;
  for (int r = 0; r < 16; ++r) {
    const uint8_t *row = src + int64_t(r) * rowBytes;
    const int rb = r >> 3, ro = (r & 7) * 8;
    for (int c = 0; c < 16; ++c) {
      int16_t y, cb, cr;
      F::Get(row, c, y, cb, cr);
      s[64 * (rb * 2 + (c >> 3)) + ro + (c & 7)] = y;
      if (k444) {
        // Chroma blocks run down the left half and then the right, with Cb and Cr alternating: row
        // 9, column 3 goes to blocks 6 and 7, row 3, column 9 to blocks 8 and 9. The slice coder
        // relies on this alternation.
        const int q = 4 + 2 * ((c >> 3) * 2 + rb);
        s[64 * q + ro + (c & 7)] = cb;
        s[64 * (q + 1) + ro + (c & 7)] = cr;
      } else if ((c & 1) == 0) {
        const int q = 4 + 2 * rb;
        s[64 * q + ro + (c >> 1)] = cb;
        s[64 * (q + 1) + ro + (c >> 1)] = cr;
      }
    }
  }
}

// "v216" 4:2:2 kernel, eight 16-bit samples per instruction.
void V216Kernel(const uint8_t *src, int32_t rowBytes, int16_t *s, int32_t) {
  // XOR with 0x8000 turns the unsigned sample into a signed one centred on zero. Adding 8 with
  // saturation then stops 65535 from wrapping, so the shift by 4 gives 2047, matching From16.
  const __m128i flip = _mm_set1_epi16(-32768), eight = _mm_set1_epi16(8);
  for (int r = 0; r < 16; ++r) {
    const uint8_t *row = src + int64_t(r) * rowBytes;
    __m128i v[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128((const __m128i *)(row + 16 * k));
      v[k] = _mm_srai_epi16(_mm_adds_epi16(_mm_xor_si128(x, flip), eight), 4);
    }
    // odd lanes are luma, even lanes Cb, Cr
    const __m128i y0 = _mm_packs_epi32(_mm_srai_epi32(v[0], 16), _mm_srai_epi32(v[1], 16));
    const __m128i y1 = _mm_packs_epi32(_mm_srai_epi32(v[2], 16), _mm_srai_epi32(v[3], 16));
    // Sign-extends the even 16-bit lanes to 32 bits, so the signed pack that follows cannot
    // saturate. The first use separates chroma from luma, the second Cb from Cr.
    auto even = [](__m128i x) { return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16); };
    const __m128i c0 = _mm_packs_epi32(even(v[0]), even(v[1]));
    const __m128i c1 = _mm_packs_epi32(even(v[2]), even(v[3]));
    const __m128i cb = _mm_packs_epi32(even(c0), even(c1));
    const __m128i cr = _mm_packs_epi32(_mm_srai_epi32(c0, 16), _mm_srai_epi32(c1, 16));
    const int rb = r >> 3, ro = (r & 7) * 8;
    _mm_storeu_si128((__m128i *)(s + 64 * (rb * 2) + ro), y0);
    _mm_storeu_si128((__m128i *)(s + 64 * (rb * 2 + 1) + ro), y1);
    _mm_storeu_si128((__m128i *)(s + 64 * (4 + 2 * rb) + ro), cb);
    _mm_storeu_si128((__m128i *)(s + 64 * (5 + 2 * rb) + ro), cr);
  }
}

// Edge step. Interleaved 4:2:2 formats keep pixel pairs whole: an odd column count copies
// the last pair with its chroma and gives its second pixel the first one's luma.
template <ProResReadKernel K, int B, int Interleaved, int Y0, int Y1, int YBytes>
void ReadMacroblock(const uint8_t *src, int16_t *samples, int32_t rows, int32_t columns,
                    int32_t rowBytes, int32_t matrixCode) {
  // The kernels take 16 rows of 16 pixels, so the direct path is open only to a full macroblock; a
  // partial one would be read past the picture.
  if (rows == 16 && columns == 16) {
    K(src, rowBytes, samples, matrixCode);
    return;
  }
  // rows and columns must be at least 1, as the padding below repeats the last row and the last
  // pixel or pair that was copied.
  alignas(16) uint8_t local[16 * 16 * B];
  const int32_t line = 16 * B;
  const int32_t copied = Interleaved ? ((columns + 1) & ~1) : columns;
  for (int32_t r = 0; r < 16; ++r) {
    uint8_t *d = local + r * line;
    if (r < rows) {
      std::memcpy(d, src + int64_t(r) * rowBytes, size_t(copied) * B);
      if (Interleaved && (columns & 1)) {
        uint8_t *pair = d + (copied - 2) * B;
        std::memcpy(pair + Y1, pair + Y0, YBytes);
      }
    } else {
      // Row rows - 1 is already padded sideways by now, so copying its whole line fills the corner
      // too.
      std::memcpy(d, local + (rows - 1) * line, line);
      continue;
    }
    // Interleaved formats are repeated in pairs, since a single pixel there holds just one of the
    // two chroma samples.
    const int32_t unit = Interleaved ? 2 * B : B;
    for (int32_t x = copied * B; x < line; x += unit) std::memcpy(d + x, d + copied * B - unit, unit);
  }
  K(local, line, samples, matrixCode);
}

template <class F, bool k444>
constexpr ProResMacroblockReader Plain() {
  return ReadMacroblock<YuvKernel<F, k444>, F::B, 0, 0, 0, 0>;
}

// W is the bytes per pixel and T the sample type. Filtering in place works because just the even
// pixels are written: their odd neighbours still hold source values.
template <int W, class T>
void Prefilter(uint8_t *row0, int32_t width, int32_t rows, int32_t rowBytes, const int (&offsets)[2]) {
  if (width < 2) return;
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t *row = row0 + int64_t(r) * rowBytes;
    for (int k = 0; k < 2; ++k) {
      const int off = offsets[k];
      auto at = [&](int32_t i) { return row + int64_t(i) * W + off; };
      for (int32_t i = 0; i < width; i += 2) {
        // At an edge the pixel stands in for its missing neighbour. With 8-bit chroma 10 and 20 in
        // columns 0 and 1, column 0 becomes (10 + 20 + 20 + 2) >> 2 = 13.
        const int32_t l = i > 0 ? i - 1 : 0, h = i + 1 < width ? i + 1 : width - 1;
        if constexpr (sizeof(T) == 4) {
          float a, b, c;
          std::memcpy(&a, at(l), 4), std::memcpy(&b, at(i), 4), std::memcpy(&c, at(h), 4);
          const float v = float(((2.0 * b + a) + c) * 0.25);
          std::memcpy(at(i), &v, 4);
        } else if constexpr (sizeof(T) == 2) {
          const uint32_t v = (uint32_t(Le16(at(l))) + 2u * Le16(at(i)) + Le16(at(h)) + 2) >> 2;
          PutLe16(at(i), v);
        } else {
          *at(i) = uint8_t((uint32_t(*at(l)) + 2u * *at(i) + *at(h) + 2) >> 2);
        }
      }
    }
  }
}

}  // namespace

ProResSourceReader *ProResSelectSourceReader(ProResSourceReader *reader, uint32_t format,
                                             int32_t chromaFormat, int32_t matrixCode) {
  reader->matrixCode = matrixCode;
  reader->read = nullptr;
  const bool f444 = chromaFormat == 3, f422 = chromaFormat == 2;
  if (!f444 && !f422) return reader;
  switch (format) {
    case PR_FMT_2VUY:
      // The luma bytes of a pair sit at 1 and 3, which the edge step needs for an odd column
      // count. At 4:4:4 the packed 4:2:2 formats get no reader.
      if (f422) reader->read = ReadMacroblock<YuvKernel<Fmt2vuy, false>, 2, 1, 1, 3, 1>;
      break;
    case PR_FMT_YUVS:
      if (f422) reader->read = ReadMacroblock<YuvKernel<FmtYuvs, false>, 2, 1, 0, 2, 1>;
      break;
    case PR_FMT_V216:
      if (f422) reader->read = ReadMacroblock<V216Kernel, 4, 1, 2, 6, 2>;
      break;
    case PR_FMT_R408:
      reader->read = f444 ? Plain<FmtR408, true>() : Plain<FmtR408, false>();
      break;
    case PR_FMT_Y408:
      reader->read = f444 ? Plain<FmtY408, true>() : Plain<FmtY408, false>();
      break;
    case PR_FMT_V408:
      reader->read = f444 ? Plain<FmtV408, true>() : Plain<FmtV408, false>();
      break;
    case PR_FMT_Y416:
      reader->read = f444 ? Plain<FmtY416, true>() : Plain<FmtY416, false>();
      break;
    case PR_FMT_R4FL:
      reader->read = f444 ? Plain<FmtR4fl, true>() : Plain<FmtR4fl, false>();
      break;
    case PR_FMT_ARGB32:
      if (f444) reader->read = ReadMacroblock<ProResRgbKernelArgb32, 4, 0, 0, 0, 0>;
      break;
    case PR_FMT_R10K:
      if (f444) reader->read = ReadMacroblock<ProResRgbKernelR10k, 4, 0, 0, 0, 0>;
      break;
    case PR_FMT_R210:
      if (f444) reader->read = ReadMacroblock<ProResRgbKernelR210, 4, 0, 0, 0, 0>;
      break;
    case PR_FMT_N302:
      if (f444) reader->read = ReadMacroblock<ProResRgbKernelN302, 4, 0, 0, 0, 0>;
      break;
    case PR_FMT_B64A:
      if (f444) reader->read = ReadMacroblock<ProResRgbKernelB64a, 8, 0, 0, 0, 0>;
      break;
    case PR_FMT_B64V:
      if (f444) reader->read = ReadMacroblock<ProResRgbKernelB64v, 8, 0, 0, 0, 0>;
      break;
    default:
      break;
  }
  return reader;
}

bool ProResEncoderHasReader(uint32_t format, int32_t chromaFormat) {
  ProResSourceReader r;
  // The matrix code is stored but has no say in the choice of reader, so a fixed 6 serves for the
  // lookup.
  return ProResSelectSourceReader(&r, ProResReaderFormat(format, chromaFormat == 2), chromaFormat, 6)->read;
}

uint32_t ProResReaderFormat(uint32_t format, bool chroma422) {
  if (format == PR_FMT_V210) return PR_FMT_V216;
  if (chroma422 && (format == PR_FMT_ARGB32 || format == PR_FMT_R10K || format == PR_FMT_R210 ||
                    format == PR_FMT_B64A || format == PR_FMT_B64V))
    return PR_FMT_V216;
  return format;
}

void ProResChromaPrefilter422(uint32_t format, uint8_t *row, int32_t width, int32_t rows, int32_t rowBytes) {
  switch (format) {
    case PR_FMT_R408:
    case PR_FMT_Y408:
      // The offsets are those at which the matching Fmt accessor finds Cb and Cr; the two must
      // stay in step.
      Prefilter<4, uint8_t>(row, width, rows, rowBytes, {2, 3});
      break;
    case PR_FMT_V408:
      Prefilter<4, uint8_t>(row, width, rows, rowBytes, {0, 2});
      break;
    case PR_FMT_Y416:
      Prefilter<8, uint16_t>(row, width, rows, rowBytes, {4, 6});
      break;
    case PR_FMT_R4FL:
      Prefilter<16, float>(row, width, rows, rowBytes, {8, 12});
      break;
    default:
      break;
  }
}
