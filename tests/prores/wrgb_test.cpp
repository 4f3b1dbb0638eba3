// RGB writers of 4:4:4 macroblocks, deep-format writers of 4:2:2 macroblocks and the
// conversion of 4:2:2 rows to RGB, against plain reference implementations.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "prores/format.h"
#include "prores/w422.h"
#include "prores/wrgb.h"
#include "prores/testkit.h"

namespace {

// Replaces the global CpuFeatures word for the length of a scope and puts the old one back on
// exit, also when a failed ASSERT returns early. Nested instances unwind correctly because each
// saves the word it found.
class ScopedFeatures {
 public:
  explicit ScopedFeatures(uint32_t word) : saved_(CpuFeatures) { CpuFeatures = word; }
  ~ScopedFeatures() { CpuFeatures = saved_; }

 private:
  uint32_t saved_;
};

// The code paths this processor can run.
std::vector<uint32_t> Paths() {
  // Word 0 switches every feature bit off and can run on any processor. The AVX2 word is added
  // only after detection, because forcing it elsewhere could execute instructions the processor
  // lacks.
  std::vector<uint32_t> p{0};
  if (DetectCpuFeatures() & CPU_AVX2) p.push_back(CPU_AVX | CPU_AVX2);
  return p;
}

// Samples mostly in the nominal range, some far outside it to exercise clamping.
int16_t RandomSample(Lcg& g, int32_t lo, int32_t hi) {
  // Of 16 draws, on average one spans the full 16-bit range, one is lo, one is hi, and the other
  // 13 fall between lo and hi.
  const uint32_t k = g.Next() % 16;
  if (k == 0) return int16_t(g.Range(-32768, 32767));
  if (k == 1) return int16_t(lo);
  if (k == 2) return int16_t(hi);
  return int16_t(g.Range(lo, hi));
}

// ---- colour matrices ----------------------------------------------------------------

struct MatrixCase {
  int32_t code;
  double kr, kb;
};
// Codes 1 and 9 have luma weights of their own. Codes 0, 2 and -7 expect those of code 6, which
// pins the fallback for unlisted and negative codes.
constexpr MatrixCase kMatrices[] = {{1, 0.2126, 0.0722}, {9, 0.2627, 0.0593}, {6, 0.299, 0.114},
                                    {0, 0.299, 0.114},   {2, 0.299, 0.114},   {-7, 0.299, 0.114}};

// Within half a unit in the last place of the single-precision value.
void ExpectNearestFloat(float got, double exact, const std::string& what) {
  // The conversion rounds the double once, so equality with f asks for the correctly rounded float
  // and not merely a close one.
  const float f = float(exact);
  EXPECT_EQ(got, f) << what;
  // Stepping towards 2 * f moves away from zero for either sign, so the difference is one unit in
  // the last place. The tiny addend leaves some tolerance when f is 0.
  EXPECT_LE(std::fabs(double(got) - exact), 0.5 * std::fabs(double(std::nextafter(f, 2 * f)) - f) + 1e-30)
      << what;
}

TEST(ProResColour, CoefficientsMatchDoublePrecision) {
  const double maxima[] = {255, 1023, 65535};
  // Luma and chroma spans on two scales: decoded samples, where 3424 + 3584 = 7008, and 16-bit
  // rows, where 60160 - 4096 = 56064. The second pair is 8 times the first.
  const double spans[][2] = {{7008, 7168}, {56064, 57344}};
  for (const MatrixCase& m : kMatrices)
    for (double M : maxima)
      for (const auto& sp : spans)
        for (double scale : {1.0, 2.0}) {
          const ProResRgbCoefs c = ProResColourCoefs(m.code, M, sp[0], sp[1], scale);
          // scale divides the chroma gains and leaves the luma gain alone. With 2 the gains are
          // halved, ready to be applied to the sum of two neighbouring chroma values.
          const double kg = 1 - m.kr - m.kb, k = M / sp[1] / scale;
          const std::string what = "matrix " + std::to_string(m.code) + " M " + std::to_string(M);
          ExpectNearestFloat(c.lumaGain, M / sp[0], what + " gain");
          ExpectNearestFloat(c.crToR, k * 2 * (1 - m.kr), what + " crR");
          ExpectNearestFloat(c.crToG, -k * 2 * m.kr * (1 - m.kr) / kg, what + " crG");
          ExpectNearestFloat(c.cbToG, -k * 2 * m.kb * (1 - m.kb) / kg, what + " cbG");
          ExpectNearestFloat(c.cbToB, k * 2 * (1 - m.kb), what + " cbB");
        }
  // Published values.
  const ProResRgbCoefs b = ProResColourCoefs(1, 65535, 7008, 7168);
  EXPECT_FLOAT_EQ(b.lumaGain, 9.35145569f);
  EXPECT_FLOAT_EQ(b.crToR, 14.3979521f);
  EXPECT_FLOAT_EQ(b.crToG, -4.27992821f);
  EXPECT_FLOAT_EQ(b.cbToG, -1.71265292f);
  EXPECT_FLOAT_EQ(b.cbToB, 16.9652271f);
  const ProResRgbCoefs s = ProResColourCoefs(6, 255, 56064, 57344);
  const ProResRgbCoefs h = ProResColourCoefs(6, 255, 56064, 57344, 2);
  EXPECT_FLOAT_EQ(s.lumaGain, 0.00454837317f);
  EXPECT_FLOAT_EQ(s.crToR, 0.0062344796f);
  EXPECT_FLOAT_EQ(h.crToR, 0.0031172398f);
  EXPECT_FLOAT_EQ(s.cbToB, 0.0078798132f);
  EXPECT_FLOAT_EQ(h.cbToB, 0.0039399066f);
  EXPECT_FLOAT_EQ(s.crToG, -0.00317565491f);
  EXPECT_FLOAT_EQ(h.crToG, -0.00158782746f);
  EXPECT_FLOAT_EQ(s.cbToG, -0.00153032143f);
  EXPECT_FLOAT_EQ(h.cbToG, -0.000765160716f);
  EXPECT_FLOAT_EQ(ProResColourCoefs(6, 65535, 56064, 57344).lumaGain, 1.16893196f);
}

// ---- reference pixel packing ---------------------------------------------------------

struct RgbFormat {
  const char* name;
  uint32_t format;
  // Largest channel value, which also serves as opaque alpha.
  int32_t max;
  int32_t bytes;
  // Tells the test loops whether to run the with-alpha variant as well.
  bool alpha;
};
// The order matters: Rgb444EdgeCodes picks argb32 and b64a by index, 0 and 2.
constexpr RgbFormat kRgb[] = {
    {"argb32", PR_FMT_ARGB32, 255, 4, true}, {"BGRA", PR_FMT_BGRA, 255, 4, true},
    {"b64a", PR_FMT_B64A, 65535, 8, true},   {"R10k", PR_FMT_R10K, 1023, 4, false},
    {"r210", PR_FMT_R210, 1023, 4, false},   {"n302", PR_FMT_N302, 1023, 4, false},
};

int32_t RefRound(float v, int32_t max) {
  const float r = std::nearbyint(v);  // the test runs in round-to-nearest-even
  // The negated comparison sends NaN to 0 together with zero and negative values.
  if (!(r > 0)) return 0;
  // The limit is tested on the float, before the cast, because converting a float outside the
  // int32_t range is undefined.
  return r > float(max) ? max : int32_t(r);
}

void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// Packs one pixel with plain byte stores, independent of the host's byte order. Channels must
// already be clamped to the format's maximum, or they would spill into their neighbours; the
// ten-bit formats ignore a.
void RefPack(uint32_t format, uint8_t* p, int32_t r, int32_t g, int32_t b, uint32_t a) {
  switch (format) {
    case PR_FMT_ARGB32:
      p[0] = uint8_t(a), p[1] = uint8_t(r), p[2] = uint8_t(g), p[3] = uint8_t(b);
      break;
    case PR_FMT_BGRA:
      p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = uint8_t(a);
      break;
    case PR_FMT_B64A:
      PutBe16(p, a), PutBe16(p + 2, uint32_t(r)), PutBe16(p + 4, uint32_t(g)), PutBe16(p + 6, uint32_t(b));
      break;
    case PR_FMT_R10K:
      // Red starts at bit 22, green at 12 and blue at 2, with the lowest two bits zero, so white
      // (1023 in each channel) is the word 0xFFFFFFFC.
      PutBe32(p, uint32_t(r) * (1u << 22) + uint32_t(g) * (1u << 12) + uint32_t(b) * 4);
      break;
    case PR_FMT_R210:
      // Here the two spare bits are at the top, so white is 0x3FFFFFFF.
      PutBe32(p, uint32_t(r) * (1u << 20) + uint32_t(g) * (1u << 10) + uint32_t(b));
      break;
    case PR_FMT_N302: {
      // The same word as R10k stored low byte first: white becomes FC FF FF FF.
      const uint32_t w = uint32_t(r) * (1u << 22) + uint32_t(g) * (1u << 12) + uint32_t(b) * 4;
      for (int i = 0; i < 4; ++i) p[i] = uint8_t(w >> (8 * i));
      break;
    }
  }
}

// Marks the single narrowing step: a coefficient is worked out in double and rounded to float
// once, at the end.
float F(double v) { return float(v); }

// ---- 4:4:4 RGB writers -----------------------------------------------------------------

struct Writer444 {
  // The reference tests give the first writer a destination on a 16-byte boundary and the second
  // one that starts 4 bytes past it.
  ProResMacroblockWriter aligned, unaligned;
};

Writer444 Writers444(uint32_t f, bool alpha) {
  // The ten-bit formats ignore the alpha flag, and a code without a case of its own falls through
  // to the N302 writers, so callers should pass formats from kRgb.
  switch (f) {
    case PR_FMT_ARGB32:
      return alpha ? Writer444{ProResWriteArgb32From444Alpha, ProResWriteArgb32From444AlphaU}
                   : Writer444{ProResWriteArgb32From444, ProResWriteArgb32From444U};
    case PR_FMT_BGRA:
      return alpha ? Writer444{ProResWriteBgraFrom444Alpha, ProResWriteBgraFrom444AlphaU}
                   : Writer444{ProResWriteBgraFrom444, ProResWriteBgraFrom444U};
    case PR_FMT_B64A:
      return alpha ? Writer444{ProResWriteB64aFrom444Alpha, ProResWriteB64aFrom444AlphaU}
                   : Writer444{ProResWriteB64aFrom444, ProResWriteB64aFrom444U};
    case PR_FMT_R10K:
      return {ProResWriteR10kFrom444, ProResWriteR10kFrom444U};
    case PR_FMT_R210:
      return {ProResWriteR210From444, ProResWriteR210From444U};
    default:
      return {ProResWriteN302From444, ProResWriteN302From444U};
  }
}

// Reference: the macroblock written into a 16-pixel-wide image of `rows` rows.
std::vector<uint8_t> Ref444(const RgbFormat& fm, bool withAlpha, const int16_t* s, int32_t rows,
                            const uint8_t* alpha, int32_t alphaRowBytes, int32_t matrix) {
  // The weights for code 6 are the starting point, and codes 1 and 9 replace them, so any other
  // code keeps them.
  double kr = 0.299, kb = 0.114;
  if (matrix == 1) kr = 0.2126, kb = 0.0722;
  if (matrix == 9) kr = 0.2627, kb = 0.0593;
  const double M = fm.max, kg = 1 - kr - kb, k = M / 7168.0;
  const float gain = F(M / 7008.0), crR = F(k * 2 * (1 - kr)), crG = F(-k * 2 * kr * (1 - kr) / kg),
              cbG = F(-k * 2 * kb * (1 - kb) / kg), cbB = F(k * 2 * (1 - kb));
  std::vector<uint8_t> out(size_t(16 * fm.bytes * rows));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t x = 0; x < 16; ++x) {
      // Luma blocks lie in raster order. Row 3, column 9 is block 1, position 3 * 8 + 1 = 25, so
      // its luma sample is s[89].
      const int blockY = (r / 8) * 2 + x / 8;
      // Chroma blocks run down the columns first, unlike luma. The same pixel at row 3, column 9
      // uses chroma position 2, with Cb at s[537] and Cr at s[601].
      const int chromaPos = (x / 8) * 2 + r / 8;  // TL, BL, TR, BR
      const int i = (r % 8) * 8 + x % 8;
      // The offset moves black, sample -3584, to 0 and white, 3424, to 7008, which the gain then
      // maps to the format's maximum.
      const float Y = float(s[64 * blockY + i] + 3584);
      const float Cb = s[256 + 128 * chromaPos + i], Cr = s[256 + 128 * chromaPos + 64 + i];
      const float t = gain * Y;
      const float R = t + crR * Cr;
      // Float addition is not associative and the comparison is byte for byte, so this grouping is
      // part of the expected result. RefRows below adds the two chroma terms to each other first.
      const float G = (t + cbG * Cb) + crG * Cr;
      const float B = t + cbB * Cb;
      uint32_t a = uint32_t(fm.max);
      if (withAlpha) {
        const uint8_t* ar = alpha + r * alphaRowBytes;
        if (fm.format == PR_FMT_B64A) {
          // B64a alpha is a 16-bit value in host order, which RefPack then stores high byte first.
          // The other formats with alpha read one byte per pixel.
          uint16_t v;
          std::memcpy(&v, ar + 2 * x, 2);
          a = v;
        } else {
          a = ar[x];
        }
      }
      RefPack(fm.format, &out[size_t(16 * fm.bytes * r + fm.bytes * x)], RefRound(R, fm.max),
              RefRound(G, fm.max), RefRound(B, fm.max), a);
    }
  return out;
}

// A destination with guard bytes around the written rectangle.
struct Canvas {
  // Counted on both sides of a row, so at least 96 fill bytes separate the end of one row from the
  // start of the next.
  static constexpr int kGuard = 48;
  static constexpr uint8_t kFill = 0xA5;
  std::vector<uint8_t> mem;
  int32_t rowBytes, offset, width;
  alignas(16) uint8_t pad[1];
  Canvas(int32_t widthBytes, int32_t rowCount, int32_t misalign) : width(widthBytes) {
    // The pitch is a multiple of 16, so an aligned first row keeps the later ones aligned. With
    // misalign 4 the extra 4 bytes make rows start at 4, 8, 12 and 0 past a 16-byte boundary in
    // turn.
    rowBytes = (widthBytes + 2 * kGuard + 15) & ~15;
    if (misalign) rowBytes += 4;
    mem.assign(size_t(rowBytes) * (rowCount + 4) + 64, kFill);
    const uintptr_t base = reinterpret_cast<uintptr_t>(mem.data());
    // Rounds the real address up, because the vector's storage may start anywhere a byte can, and
    // leaves two spare rows in front to catch stores before the rectangle.
    offset = int32_t(((base + 2 * rowBytes + kGuard + 15) & ~uintptr_t(15)) - base) + misalign;
  }
  uint8_t* Dst() { return mem.data() + offset; }
  // The written rectangle, and whether every byte outside it kept the fill.
  std::vector<uint8_t> Rect(int32_t rows, bool* guardsKept) const {
    std::vector<uint8_t> r;
    *guardsKept = true;
    for (size_t i = 0; i < mem.size(); ++i) {
      const int64_t rel = int64_t(i) - offset;
      // Bytes in front of the first row get -1 explicitly, since integer division truncates
      // towards zero and would place those just before it in row 0.
      const int64_t row = rel >= 0 ? rel / rowBytes : -1, col = rel >= 0 ? rel % rowBytes : -1;
      const bool inside = rel >= 0 && row < rows && col < width;
      if (inside) r.push_back(mem[i]);
      else if (mem[i] != kFill) *guardsKept = false;
    }
    // Rows are joined without their padding, which is the layout the reference functions return,
    // so the two vectors compare directly.
    return r;
  }
};

TEST(ProResWriters, Rgb444MatchReference) {
  Lcg g(7);
  for (uint32_t path : Paths()) {
    ScopedFeatures features(path);
    for (const RgbFormat& fm : kRgb)
      for (int withAlpha = 0; withAlpha <= (fm.alpha ? 1 : 0); ++withAlpha)
        for (int32_t rows : {16, 9, 8, 5, 1})
          for (int matrix : {1, 6, 9, 0})
            for (int form = 0; form < 2; ++form) {
              // Four luma blocks and four pairs of chroma blocks, 64 samples each: 256 + 512 =
              // 768.
              int16_t s[768];
              for (int16_t& v : s) v = RandomSample(g, -4096, 4095);
              // The pitch of 40 holds 16 two-byte alphas and 8 bytes more, so a writer that
              // confuses pitch and width reads the wrong alpha from the second row on.
              uint8_t alpha[16 * 40];
              for (uint8_t& v : alpha) v = uint8_t(g.Next());
              const Writer444 w = Writers444(fm.format, withAlpha);
              Canvas c(16 * fm.bytes, rows, form == 1 ? 4 : 0);
              (form == 0 ? w.aligned : w.unaligned)(c.Dst(), s, c.rowBytes, rows, alpha, 40, matrix, nullptr);
              bool kept;
              const std::vector<uint8_t> got = c.Rect(rows, &kept);
              EXPECT_TRUE(kept) << fm.name << " rows " << rows;
              EXPECT_EQ(got, Ref444(fm, withAlpha, s, rows, alpha, 40, matrix))
                  << fm.name << " alpha " << withAlpha << " rows " << rows << " matrix " << matrix
                  << " form " << form << " path " << path;
            }
  }
}

// One pixel (top-left) of a 4:4:4 writer for uniform samples.
std::vector<uint8_t> Pixel444(const RgbFormat& fm, int16_t y, int16_t cb, int16_t cr, int32_t matrix) {
  // With uniform samples the pixels of the macroblock should be alike, so the first one is enough
  // to check a code.
  int16_t s[768];
  for (int i = 0; i < 256; ++i) s[i] = y;
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < 64; ++i) s[256 + 128 * b + i] = cb, s[320 + 128 * b + i] = cr;
  alignas(16) uint8_t out[16 * 16 * 8];
  // The pitch of 128 fits the widest format, 16 pixels of 8 bytes. The alpha pointer may be null
  // because the writer without alpha is chosen.
  Writers444(fm.format, false).aligned(out, s, 128, 16, nullptr, 0, matrix, nullptr);
  return std::vector<uint8_t>(out, out + fm.bytes);
}

std::vector<uint8_t> Packed(uint32_t format, int32_t r, int32_t g, int32_t b, uint32_t a) {
  uint8_t p[8];
  RefPack(format, p, r, g, b, a);
  return std::vector<uint8_t>(p, p + (format == PR_FMT_B64A ? 8 : 4));
}

TEST(ProResWriters, Rgb444EdgeCodes) {
  for (uint32_t path : Paths()) {
    ScopedFeatures features(path);
    for (const RgbFormat& fm : kRgb)
      for (int matrix : {1, 6, 9}) {
        const int32_t M = fm.max;
        const uint32_t A = uint32_t(M);
        // Neutral chroma leaves luma alone in charge: -3584 is black, 3424 is white, and codes
        // beyond either end must clamp instead of wrapping.
        EXPECT_EQ(Pixel444(fm, -3584, 0, 0, matrix), Packed(fm.format, 0, 0, 0, A)) << fm.name;
        EXPECT_EQ(Pixel444(fm, 3424, 0, 0, matrix), Packed(fm.format, M, M, M, A)) << fm.name;
        EXPECT_EQ(Pixel444(fm, 4095, 0, 0, matrix), Packed(fm.format, M, M, M, A)) << fm.name;
        EXPECT_EQ(Pixel444(fm, 3425, 0, 0, matrix), Packed(fm.format, M, M, M, A)) << fm.name;
        EXPECT_EQ(Pixel444(fm, -4096, 0, 0, matrix), Packed(fm.format, 0, 0, 0, A)) << fm.name;
        EXPECT_EQ(Pixel444(fm, 32767, 0, 0, matrix), Packed(fm.format, M, M, M, A)) << fm.name;
        // Halfway values go to the even integer.
        const int32_t half = M == 255 ? 42 : M == 1023 ? 170 : 10922;
        // -2416 + 3584 = 1168 is a sixth of 7008, so the exact results are 42.5, 170.5 and
        // 10922.5, each with the even integer below it.
        EXPECT_EQ(Pixel444(fm, -2416, 0, 0, matrix), Packed(fm.format, half, half, half, A)) << fm.name;
      }
    const RgbFormat& argb = kRgb[0];
    const RgbFormat& b64a = kRgb[2];
    // -80 + 3584 = 3504 is half of 7008. The halves 127.5 and 32767.5 go up this time, as 128 and
    // 32768 are the even neighbours.
    EXPECT_EQ(Pixel444(argb, -80, 0, 0, 6), Packed(PR_FMT_ARGB32, 128, 128, 128, 255));
    EXPECT_EQ(Pixel444(b64a, -80, 0, 0, 6), Packed(PR_FMT_B64A, 32768, 32768, 32768, 65535));
    // Cr 3584 is half the chroma span, so red is 65535 * 0.7874, about 51602. Green comes out
    // negative and clamps to 0.
    EXPECT_EQ(Pixel444(b64a, -3584, 0, 3584, 1), Packed(PR_FMT_B64A, 51602, 0, 0, 65535));
    // Codes other than 1 and 9 select BT.601.
    EXPECT_EQ(Pixel444(b64a, 100, 900, -1200, 0), Pixel444(b64a, 100, 900, -1200, 6));
    EXPECT_EQ(Pixel444(b64a, 100, 900, -1200, 3), Pixel444(b64a, 100, 900, -1200, 6));
    // Shows that these samples do tell matrices apart, without which the two equalities above
    // would prove little.
    EXPECT_NE(Pixel444(b64a, 100, 900, -1200, 1), Pixel444(b64a, 100, 900, -1200, 6));
  }
}

TEST(ProResWriters, RoundingModeOfCallerIgnoredAndKept) {
  Lcg g(11);
  int16_t s[768];
  for (int16_t& v : s) v = RandomSample(g, -4096, 4095);
  for (uint32_t path : Paths()) {
    ScopedFeatures features(path);
    alignas(16) uint8_t ref[16 * 128], got[16 * 128];
    // The expected outputs are made before the rounding mode is changed, so the loop compares the
    // writers with their own results under round-to-nearest.
    ProResWriteB64aFrom444(ref, s, 128, 16, nullptr, 0, 1, nullptr);
    std::vector<uint8_t> refRows(16 * 4 * 16);
    // The random samples are reused as 16 rows of 64 bytes in 16-bit 4:2:2 order; that takes 1024
    // of the array's 1536 bytes.
    ProResConvertV216ToRgb(PR_FMT_BGRA, false)(reinterpret_cast<const uint8_t*>(s), 64, nullptr, 0,
                                               refRows.data(), 64, 16, 16, 9, nullptr);
    alignas(16) uint8_t refFloat[16 * 256], gotFloat[16 * 256];
    ProResWriteR4flFrom422(refFloat, s, 256, 16, nullptr, 0, 1, nullptr);
    for (int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
      ASSERT_EQ(std::fesetround(mode), 0);
      ProResWriteB64aFrom444(got, s, 128, 16, nullptr, 0, 1, nullptr);
      // Checked straight after each call, so a writer that leaves its own mode behind is caught
      // before the next one runs.
      EXPECT_EQ(std::fegetround(), mode);
      ProResWriteR4flFrom422U(gotFloat, s, 256, 16, nullptr, 0, 1, nullptr);
      EXPECT_EQ(std::fegetround(), mode);
      EXPECT_EQ(0, std::memcmp(refFloat, gotFloat, sizeof refFloat)) << mode;
      std::vector<uint8_t> rows(16 * 4 * 16);
      ProResConvertV216ToRgb(PR_FMT_BGRA, false)(reinterpret_cast<const uint8_t*>(s), 64, nullptr, 0,
                                                 rows.data(), 64, 16, 16, 9, nullptr);
      EXPECT_EQ(std::fegetround(), mode);
      // Put back before the comparisons, which can then fail without harm to later tests: RefRound
      // depends on the current mode through nearbyint.
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(0, std::memcmp(ref, got, sizeof ref)) << mode;
      EXPECT_EQ(refRows, rows) << mode;
    }
  }
}

// ---- 4:2:2 deep-format writers -------------------------------------------------------------

int32_t Cl(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Deep {
  const char* name;
  uint32_t format;
  bool alpha;
  int32_t bytes;
  ProResMacroblockWriter aligned, unaligned;
};
// The cached v216 writer and the w216 writer have no separate unaligned form. They fill both slots
// and so must also accept the destination 4 bytes off the boundary.
const Deep kDeep[] = {
    {"v216", PR_FMT_V216, false, 4, ProResWriteV216From422, ProResWriteV216From422U},
    {"v216 cached", PR_FMT_V216, false, 4, ProResWriteV216From422Cached, ProResWriteV216From422Cached},
    {"w216", PR_FMT_W216, false, 4, ProResWriteW216From422, ProResWriteW216From422},
    {"y416", PR_FMT_Y416, false, 8, ProResWriteY416From422, ProResWriteY416From422U},
    {"y416 alpha", PR_FMT_Y416, true, 8, ProResWriteY416From422Alpha, ProResWriteY416From422AlphaU},
    {"r4fl", PR_FMT_R4FL, false, 16, ProResWriteR4flFrom422, ProResWriteR4flFrom422U},
    {"r4fl alpha", PR_FMT_R4FL, true, 16, ProResWriteR4flFrom422Alpha, ProResWriteR4flFrom422AlphaU},
};

void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

std::vector<uint8_t> RefDeep(const Deep& d, const int16_t* s, int32_t rows, const uint8_t* alpha,
                             int32_t alphaRowBytes) {
  std::vector<uint8_t> out(size_t(16 * d.bytes * rows));
  // 8160 is 4064 + 4096, so the highest chroma sample after clamping becomes 1.0.
  const float k = float(1.0 / 8160.0);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* o = &out[size_t(16 * d.bytes * r)];
    auto Y = [&](int x) { return int32_t(s[64 * ((r / 8) * 2 + x / 8) + (r % 8) * 8 + x % 8]); };
    // Chroma has half the width but full height: j runs from 0 to 7 across 16 pixels, and the
    // lower 8 rows use the second Cb and Cr pair, 128 samples further on.
    auto Cb = [&](int j) { return int32_t(s[256 + 128 * (r / 8) + (r % 8) * 8 + j]); };
    auto Cr = [&](int j) { return int32_t(s[320 + 128 * (r / 8) + (r % 8) * 8 + j]); };
    // Clamps to 13 signed bits, removes the sign and scales to 16 bits: 0 becomes 32768 and 4095
    // becomes 8191 * 8 = 65528.
    auto C13 = [](int32_t v) { return uint32_t((Cl(v, -4096, 4095) + 4096) * 8); };
    // Keeps ten-bit codes within 4 to 1019 and puts them in the top bits, so the output runs from
    // 256 to 65216.
    auto C10 = [](int32_t v) { return uint32_t((Cl(v, -508, 507) + 512) * 64); };
    if (d.format == PR_FMT_V216 || d.format == PR_FMT_W216) {
      // The unary plus turns both lambdas into plain function pointers; without it the two
      // branches would have unrelated closure types.
      auto C = d.format == PR_FMT_V216 ? +C13 : +C10;
      for (int j = 0; j < 8; ++j) {
        PutLe16(o + 8 * j, C(Cb(j)));
        PutLe16(o + 8 * j + 2, C(Y(2 * j)));
        PutLe16(o + 8 * j + 4, C(Cr(j)));
        PutLe16(o + 8 * j + 6, C(Y(2 * j + 1)));
      }
    } else if (d.format == PR_FMT_Y416) {
      for (int x = 0; x < 16; ++x) {
        const int j = x / 2;
        uint32_t cb = C13(Cb(j)), cr = C13(Cr(j));
        if (x % 2 == 1) {
          const uint32_t nb = j < 7 ? C13(Cb(j + 1)) : 0, nr = j < 7 ? C13(Cr(j + 1)) : 0;
          cb = (cb + nb + 1) / 2, cr = (cr + nr + 1) / 2;
        }
        uint32_t a = 65535;
        // Alpha for y416 is 16 bits, low byte first, and is passed on unscaled.
        if (d.alpha) a = uint32_t(alpha[r * alphaRowBytes + 2 * x] | alpha[r * alphaRowBytes + 2 * x + 1] << 8);
        PutLe16(o + 8 * x, a);
        PutLe16(o + 8 * x + 2, C13(Y(x)));
        PutLe16(o + 8 * x + 4, cb);
        PutLe16(o + 8 * x + 6, cr);
      }
    } else {
      float px[16][4];
      for (int x = 0; x < 16; ++x) {
        px[x][0] = 1.0f;
        // Alpha for r4fl is a float copied bit for bit, without clamping.
        if (d.alpha) std::memcpy(&px[x][0], alpha + r * alphaRowBytes + 4 * x, 4);
        // Luma is offset by 3584 but divided by the same 8160 as chroma, so it peaks at 7648 /
        // 8160 and drops below 0 for samples under -3584.
        px[x][1] = float(Cl(Y(x), -4096, 4064) + 3584) * k;
        px[x][2] = float(Cl(Cb(x / 2), -4096, 4064) + 4096) * k;
        px[x][3] = float(Cl(Cr(x / 2), -4096, 4064) + 4096) * k;
      }
      // A second pass, because an odd pixel needs the chroma of the pixel to its right. It stops
      // at 13: pixel 15 has no right neighbour in the macroblock and keeps its own pair's chroma.
      for (int x = 1; x <= 13; x += 2)
        for (int c = 2; c < 4; ++c) px[x][c] = (px[x - 1][c] + px[x + 1][c]) * 0.5f;
      std::memcpy(o, px, sizeof px);
    }
  }
  return out;
}

TEST(ProResWriters, Deep422MatchReference) {
  Lcg g(3);
  for (const Deep& d : kDeep)
    for (int32_t rows : {16, 12, 8, 3, 1})
      for (int form = 0; form < 2; ++form) {
        // W216 works on ten-bit samples, so its random range is -512 to 511 in place of the 13-bit
        // range.
        const bool ten = d.format == PR_FMT_W216;
        int16_t s[512];
        for (int16_t& v : s) v = ten ? RandomSample(g, -512, 511) : RandomSample(g, -4096, 4095);
        alignas(4) uint8_t alpha[16 * 80];
        for (size_t i = 0; i < sizeof alpha; i += 4) {
          // Alpha floats are drawn from 0 to 1, since random bits could form NaNs.
          const float f = float(g.Next() % 1000) / 999.0f;
          if (d.format == PR_FMT_R4FL) std::memcpy(alpha + i, &f, 4);
          else for (int b = 0; b < 4; ++b) alpha[i + b] = uint8_t(g.Next());
        }
        Canvas c(16 * d.bytes, rows, form == 1 ? 4 : 0);
        (form == 0 ? d.aligned : d.unaligned)(c.Dst(), s, c.rowBytes, rows, alpha, 80, 1, nullptr);
        bool kept;
        const std::vector<uint8_t> got = c.Rect(rows, &kept);
        EXPECT_TRUE(kept) << d.name;
        EXPECT_EQ(got, RefDeep(d, s, rows, alpha, 80)) << d.name << " rows " << rows << " form " << form;
      }
}

TEST(ProResWriters, Deep422EdgeCodes) {
  // Fills a macroblock with one luma and one chroma value and returns the bytes of the chosen
  // pixel. The pitch of 256 is that of the widest format, 16 pixels of 16 bytes.
  auto first = [](ProResMacroblockWriter w, int16_t y, int16_t c, int pixelBytes, int pixel) {
    int16_t s[512];
    for (int i = 0; i < 256; ++i) s[i] = y;
    for (int i = 256; i < 512; ++i) s[i] = c;
    alignas(16) uint8_t out[16 * 256];
    w(out, s, 256, 16, nullptr, 0, 6, nullptr);
    return std::vector<uint8_t>(out + pixel * pixelBytes, out + (pixel + 1) * pixelBytes);
  };
  auto le = [](std::initializer_list<uint16_t> v) {
    std::vector<uint8_t> b;
    for (uint16_t x : v) b.push_back(uint8_t(x)), b.push_back(uint8_t(x >> 8));
    return b;
  };
  EXPECT_EQ(first(ProResWriteV216From422, 0, 0, 4, 0), le({32768, 32768}));
  EXPECT_EQ(first(ProResWriteV216From422, -4096, -5000, 4, 0), le({0, 0}));
  EXPECT_EQ(first(ProResWriteV216From422, 4095, 9000, 4, 0), le({65528, 65528}));
  // Chroma is stored first, so 511 clamps to 507 and gives 1019 * 64 = 65216, then luma -512
  // clamps to -508 and gives 4 * 64 = 256.
  EXPECT_EQ(first(ProResWriteW216From422, -512, 511, 4, 0), le({65216, 256}));
  EXPECT_EQ(first(ProResWriteW216From422, 0, 0, 4, 0), le({32768, 32768}));
  EXPECT_EQ(first(ProResWriteY416From422, 0, 0, 8, 0), le({65535, 32768, 32768, 32768}));
  // r4fl: luma code 512 (sample -3584) gives 0, the upper limits are 4064.
  auto fl = [&](int16_t y, int16_t c) {
    std::vector<uint8_t> b = first(ProResWriteR4flFrom422, y, c, 16, 0);
    float f[4];
    std::memcpy(f, b.data(), 16);
    return std::vector<float>(f, f + 4);
  };
  const float k = float(1.0 / 8160.0);
  EXPECT_EQ(fl(-3584, 0), (std::vector<float>{1.0f, 0.0f, 4096 * k, 4096 * k}));
  // Luma below black stays negative here: -4096 + 3584 = -512.
  EXPECT_EQ(fl(-4096, -4096)[1], -512 * k);
  EXPECT_EQ(fl(4095, 4095), (std::vector<float>{1.0f, 7648 * k, 1.0f, 1.0f}));
  EXPECT_NEAR(fl(4064, 0)[1], 0.93725, 1e-5);

  // y416: chroma 0 and 8 in neighbouring pairs, 32800 between them.
  int16_t s[512] = {};
  // Index 1 of a chroma row belongs to pixels 2 and 3, where sample 8 becomes 32768 + 8 * 8 =
  // 32832.
  for (int r = 0; r < 8; ++r) s[256 + r * 8 + 1] = 8, s[320 + r * 8 + 1] = 8;
  alignas(16) uint8_t out[16 * 128];
  ProResWriteY416From422(out, s, 128, 16, nullptr, 0, 6, nullptr);
  uint16_t px[4];
  for (int x = 0; x < 3; ++x) {
    std::memcpy(px, out + 8 * x, 8);
    const uint16_t want[3] = {32768, 32800, 32832};
    EXPECT_EQ(px[2], want[x]);
  }
}

// ---- 4:2:2 rows to RGB ------------------------------------------------------------------

std::vector<uint8_t> RefRows(const RgbFormat& fm, bool withAlpha, const uint8_t* src,
                             int32_t srcRowBytes, const uint8_t* alpha, int32_t alphaRowBytes,
                             int32_t width, int32_t rows, int32_t matrix) {
  double kr = 0.299, kb = 0.114;
  if (matrix == 1) kr = 0.2126, kb = 0.0722;
  if (matrix == 9) kr = 0.2627, kb = 0.0593;
  // The spans are 8 times those of Ref444, since the input is 16-bit rows and not decoded samples.
  const double M = fm.max, kg = 1 - kr - kb, k = M / 57344.0;
  const float gain = F(M / 56064.0);
  // The second gain of each pair is half the first. Applied to a sum of two chroma values it gives
  // the gain on their mean, without a separate halving step.
  const float crR = F(k * 2 * (1 - kr)), hcrR = F(k * (1 - kr));
  const float cbB = F(k * 2 * (1 - kb)), hcbB = F(k * (1 - kb));
  const float crG = F(-k * 2 * kr * (1 - kr) / kg), hcrG = F(-k * kr * (1 - kr) / kg);
  const float cbG = F(-k * 2 * kb * (1 - kb) / kg), hcbG = F(-k * kb * (1 - kb) / kg);
  std::vector<uint8_t> out(size_t(width * fm.bytes * rows));
  const int32_t groups = (width + 1) / 2;
  for (int32_t r = 0; r < rows; ++r) {
    // Reads value i of group g as Cb, Y, Cr, Y, assembled low byte first. A group covers two
    // pixels in 8 bytes.
    auto V = [&](int g, int i) {
      const uint8_t* p = src + r * srcRowBytes + 8 * g + 2 * i;
      return int32_t(p[0] | p[1] << 8);
    };
    for (int32_t x = 0; x < width; ++x) {
      // n is the group to the right, or the pixel's own group at the end of the row, so nothing
      // past the last group is read.
      const int kk = x / 2, n = kk + 1 < groups ? kk + 1 : kk;
      // Black luma is 4096 and neutral chroma 32768 on this scale; subtracting them gives signed
      // values that can be clamped after the matrix.
      const float y = float(V(kk, x % 2 ? 3 : 1) - 4096);
      const float cb = float(V(kk, 0) - 32768), cr = float(V(kk, 2) - 32768);
      const float cbn = float(V(n, 0) - 32768), crn = float(V(n, 2) - 32768);
      const float t = gain * y;
      float R, G, B;
      if (x % 2 == 0) {
        R = (crR * cr) + t, B = (cbB * cb) + t, G = t + ((cbG * cb) + (crG * cr));
      } else {
        // An odd pixel lies between two chroma positions, so it uses the sum of both with the
        // halved gains.
        const float sb = cb + cbn, sr = cr + crn;
        R = (hcrR * sr) + t, B = (hcbB * sb) + t, G = t + ((hcbG * sb) + (hcrG * sr));
      }
      uint32_t a = uint32_t(fm.max);
      if (withAlpha)
        a = fm.format == PR_FMT_B64A ? uint32_t(alpha[r * alphaRowBytes + 2 * x] | alpha[r * alphaRowBytes + 2 * x + 1] << 8)
                                     : alpha[r * alphaRowBytes + x];
      RefPack(fm.format, &out[size_t((r * width + x) * fm.bytes)], RefRound(R, fm.max),
              RefRound(G, fm.max), RefRound(B, fm.max), a);
    }
  }
  return out;
}

TEST(ProResWriters, V216RowsToRgbMatchReference) {
  Lcg g(5);
  for (uint32_t path : Paths()) {
    ScopedFeatures features(path);
    for (const RgbFormat& fm : kRgb)
      for (int withAlpha = 0; withAlpha <= (fm.alpha ? 1 : 0); ++withAlpha)
        for (int32_t width : {1, 2, 3, 16, 17, 62})
          for (int matrix : {1, 6, 9}) {
            // The extra 8 bytes per row also hold random values, so a converter that reads beyond
            // the last group's chroma gives a visibly different pixel.
            const int32_t rows = 3, srcRowBytes = 8 * ((width + 1) / 2) + 8;
            std::vector<uint8_t> src(size_t(srcRowBytes * rows)), alpha(size_t(128 * rows));
            for (size_t i = 0; i < src.size(); i += 2) {
              const uint32_t k = g.Next() % 8;
              // About a quarter of the values are the extremes 0 and 65535, to reach both clamps;
              // the others lie within 2000 to 63000.
              const uint32_t v = k == 0 ? 0 : k == 1 ? 65535 : g.Range(2000, 63000);
              src[i] = uint8_t(v), src[i + 1] = uint8_t(v >> 8);
            }
            for (uint8_t& v : alpha) v = uint8_t(g.Next());
            Canvas c(width * fm.bytes, rows, 4);
            ProResConvertV216ToRgb(fm.format, withAlpha)(src.data(), srcRowBytes, alpha.data(), 128,
                                                         c.Dst(), c.rowBytes, width, rows, matrix, nullptr);
            bool kept;
            EXPECT_EQ(c.Rect(rows, &kept),
                      RefRows(fm, withAlpha, src.data(), srcRowBytes, alpha.data(), 128, width, rows, matrix))
                << fm.name << " width " << width << " matrix " << matrix;
            EXPECT_TRUE(kept) << fm.name << " width " << width;
          }
  }
  // A format without a conversion gives a null function pointer, so callers must test the result
  // before calling it.
  EXPECT_EQ(ProResConvertV216ToRgb(PR_FMT_L302, false), nullptr);
  EXPECT_EQ(ProResConvertV216ToRgb(PR_FMT_Y416, false), nullptr);
}

// Two groups of "v216" values (Cb, Y, Cr, Y each) converted at width 4.
std::vector<uint8_t> Pair(uint32_t format, std::vector<uint16_t> groups, int32_t matrix, int32_t width = 4) {
  std::vector<uint8_t> src(groups.size() * 2);
  std::memcpy(src.data(), groups.data(), src.size());
  const int32_t bytes = format == PR_FMT_B64A ? 8 : 4;
  std::vector<uint8_t> out(size_t(width * bytes));
  // The whole source is one row, so its size doubles as the pitch. The output has exactly width
  // pixels, leaving no room for a write past the row.
  ProResConvertV216ToRgb(format, false)(src.data(), int32_t(src.size()), nullptr, 0, out.data(),
                                        int32_t(out.size()), width, 1, matrix, nullptr);
  return out;
}

TEST(ProResWriters, V216RowsToRgbEdgeCases) {
  for (const RgbFormat& fm : kRgb) {
    const int32_t M = fm.max;
    // 60160 - 4096 is the full luma span of 56064, and 13440 - 4096 = 9344 is a sixth of it, the
    // same halfway case as in Rgb444EdgeCodes. With neutral chroma the choice of matrix has no
    // effect.
    const std::vector<uint8_t> white = Pair(fm.format, {32768, 60160, 32768, 60160, 32768, 60160, 32768, 60160}, 9);
    const std::vector<uint8_t> black = Pair(fm.format, {32768, 4096, 32768, 4096, 32768, 4096, 32768, 4096}, 1);
    const std::vector<uint8_t> mid = Pair(fm.format, {32768, 13440, 32768, 13440, 32768, 13440, 32768, 13440}, 6);
    const int32_t half = M == 255 ? 42 : M == 1023 ? 170 : 10922;
    for (int x = 0; x < 4; ++x) {
      const size_t o = size_t(x * fm.bytes);
      EXPECT_EQ(std::vector<uint8_t>(white.begin() + o, white.begin() + o + fm.bytes), Packed(fm.format, M, M, M, M));
      EXPECT_EQ(std::vector<uint8_t>(black.begin() + o, black.begin() + o + fm.bytes), Packed(fm.format, 0, 0, 0, M));
      EXPECT_EQ(std::vector<uint8_t>(mid.begin() + o, mid.begin() + o + fm.bytes),
                Packed(fm.format, half, half, half, M));
    }
  }
  // BT.709 "b64a": Cr 61440 then neutral: R 51602 and the mean 25801.
  std::vector<uint8_t> b = Pair(PR_FMT_B64A, {32768, 4096, 61440, 4096, 32768, 4096, 32768, 4096}, 1);
  // Cr 61440 is 28672 above neutral, half the span, hence 65535 * 0.7874. Pixel 1 averages it with
  // the neutral group to its right and gets half.
  std::vector<uint8_t> want = Packed(PR_FMT_B64A, 51602, 0, 0, 65535);
  const std::vector<uint8_t> second = Packed(PR_FMT_B64A, 25801, 0, 0, 65535);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 16), want);
  // BT.601 code 32: Cb 40960 then neutral.
  std::vector<uint8_t> a = Pair(PR_FMT_ARGB32, {40960, 32768, 32768, 32768, 32768, 32768, 32768, 32768}, 6);
  // Luma 28672 gives about 130.4. Cb 8192 adds about 64.6 to blue, for 195, and takes 12.5 from
  // green, for 118. Pixel 1 sees half of both, giving 163 and 124.
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 8),
            (std::vector<uint8_t>{255, 130, 118, 195, 255, 130, 124, 163}));
  // The last pair takes its own group's chroma.
  std::vector<uint8_t> l = Pair(PR_FMT_ARGB32, {40960, 32768, 32768, 32768}, 6, 2);
  // With a single group there is nothing to average, so both pixels are equal.
  EXPECT_EQ(l, (std::vector<uint8_t>{255, 130, 118, 195, 255, 130, 118, 195}));
  // Width 1 writes one pixel.
  std::vector<uint8_t> one = Pair(PR_FMT_ARGB32, {40960, 32768, 32768, 32768}, 6, 1);
  // The group holds a second luma value, but an odd width must drop it.
  EXPECT_EQ(one, (std::vector<uint8_t>{255, 130, 118, 195}));
}

}  // namespace
