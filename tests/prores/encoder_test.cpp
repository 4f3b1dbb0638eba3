#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "prores/dct.h"
#include "prores/encoder.h"
#include "prores/prores.h"

namespace {

struct Frame {
  int width = 0, height = 0, rowBytes = 0;
  uint32_t format = PR_FMT_B64A;
  std::vector<uint8_t> bytes;
  ProResPixelBuffer Buffer() {
    ProResPixelBuffer b;
    b.base = bytes.data();
    b.rowBytes = rowBytes;
    b.pixelFormat = format;
    b.width = width;
    b.height = height;
    return b;
  }
};

inline void PutBe16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
inline uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }

// A smooth picture with some texture, or noise; alpha a ramp.
Frame MakeB64a(int w, int h, bool noise, uint32_t seed = 1) {
  Frame f;
  f.width = w, f.height = h, f.rowBytes = (8 * w + 15) & ~15;
  f.bytes.assign(size_t(f.rowBytes) * h, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &f.bytes[size_t(y) * f.rowBytes + 8 * x];
      double r, g, b;
      if (noise) {
        const uint32_t v = rng();
        r = v & 0xFFFF, g = (v >> 8) & 0xFFFF, b = (v >> 16) | (v << 8 & 0xFF00);
      } else {
        r = 32768 + 20000 * std::sin(x * 0.05) * std::cos(y * 0.03);
        g = 65535.0 * x / std::max(1, w - 1) * 0.8 + 4000 * std::sin(x * 0.7 + y * 0.4);
        b = 65535.0 * y / std::max(1, h - 1) * 0.9 + 3000 * ((x / 8 + y / 8) & 1);
      }
      PutBe16(p, uint32_t(65535.0 * (x + y) / std::max(1, w + h - 2)));
      PutBe16(p + 2, uint32_t(std::clamp(r, 0.0, 65535.0)));
      PutBe16(p + 4, uint32_t(std::clamp(g, 0.0, 65535.0)));
      PutBe16(p + 6, uint32_t(std::clamp(b, 0.0, 65535.0)));
    }
  return f;
}

struct Encoded {
  int status = 0;
  int32_t size = 0;
  bool opaque = false;
  std::vector<uint8_t> data;
};

Encoded Encode(ProResEncoderHandle *h, const char (&codec)[5], Frame &src, int interlace = 0, bool alpha = false) {
  Encoded e;
  int32_t maximum = 0;
  ProResMaxFrameSize(ProResFourCC(codec), alpha, src.width, src.height, &maximum, nullptr);
  e.data.assign(size_t(maximum), 0xEE);
  ProResCodecSettings s{ProResFourCC(codec), interlace, alpha};
  ProResPixelBuffer b = src.Buffer();
  e.status = ProResEncodeFrame(h, &s, &b, e.data.data(), maximum, &e.size, &e.opaque);
  if (e.status == 0) e.data.resize(size_t(e.size));
  return e;
}

Frame DecodeB64a(const std::vector<uint8_t> &data, int w, int h) {
  Frame f;
  f.width = w, f.height = h, f.rowBytes = ProResRowBytes(w, PR_FMT_B64A, 0);
  f.bytes.assign(size_t(f.rowBytes) * h, 0);
  ProResDecoderHandle *d = ProResDecoderCreate(2, nullptr);
  ProResPixelBuffer b = f.Buffer();
  const int r = ProResDecodeFrame(d, data.data(), int32_t(data.size()), &b, 0, false);
  ProResDecoderClose(d);
  EXPECT_EQ(r, int(data.size()));
  return f;
}

double PsnrRgb(const Frame &a, const Frame &b) {
  double sq = 0;
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int k = 1; k < 4; ++k) {
        const double d = double(Be16(&a.bytes[size_t(y) * a.rowBytes + 8 * x + 2 * k])) -
                         Be16(&b.bytes[size_t(y) * b.rowBytes + 8 * x + 2 * k]);
        sq += d * d, ++n;
      }
  return sq == 0 ? 999 : 10 * std::log10(65535.0 * 65535.0 / (sq / n));
}

TEST(ProResEncode, RoundTripThroughOurDecoder) {
  ProResEncoderHandle *h = ProResEncoderCreate(3, nullptr);
  ASSERT_NE(h, nullptr);
  struct Case {
    const char *codec;
    int w, hgt;
    double minPsnr;
  } cases[] = {{"apch", 64, 48, 40}, {"ap4h", 64, 48, 40}, {"apco", 37, 21, 30}, {"ap4x", 17, 9, 40}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codec);
    Frame src = MakeB64a(c.w, c.hgt, false);
    char cc[5];
    std::memcpy(cc, c.codec, 5);
    Encoded e = Encode(h, *reinterpret_cast<const char(*)[5]>(cc), src);
    ASSERT_EQ(e.status, 0);
    Frame out = DecodeB64a(e.data, c.w, c.hgt);
    EXPECT_GT(PsnrRgb(src, out), c.minPsnr);
  }
  ProResEncoderClose(h);
}

}  // namespace

namespace {

// The centred 12-bit samples of a colour: BT.601, BT.709 or BT.2020 (matrix code 6, 1
// or 9) on R', G', B' with 0 black and 1 white; Y' on 64..940 and C' on 64..960 of 10
// bits, times 4, rounded, held to the 12-bit codes 0..4095, less 2048.
struct Ycc {
  int y, cb, cr;
};
Ycc CentredYcc(double r, double g, double b, int matrix) {
  const double kr = matrix == 1 ? 0.2126 : matrix == 9 ? 0.2627 : 0.299;
  const double kb = matrix == 1 ? 0.0722 : matrix == 9 ? 0.0593 : 0.114;
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  auto code = [](double v) { return int(std::clamp(std::lround(v), 0L, 4095L)) - 2048; };
  return {code(4 * (64 + 876 * y)), code(4 * (512 + 896 * (b - y) / (2 * (1 - kb)))),
          code(4 * (512 + 896 * (r - y) / (2 * (1 - kr))))};
}

TEST(ProResEncode, ConversionValuesAndFrameBudgets) {
  // 4:4:4 kernel samples (Y, Cb, Cr of the top-left pixel) of one-colour macroblocks;
  // "b64v" is 16-bit video range (4096 black, 60160 white), so 65535 lies past white
  // and a saturated blue past the largest Cb.
  struct Conv {
    uint32_t format;
    int matrix;
    uint32_t r, g, b;
  } conv[] = {
      {PR_FMT_ARGB32, 1, 255, 255, 255}, {PR_FMT_ARGB32, 1, 0, 0, 0},        {PR_FMT_ARGB32, 1, 255, 0, 0},
      {PR_FMT_ARGB32, 9, 255, 0, 0},     {PR_FMT_ARGB32, 6, 255, 0, 0},      {PR_FMT_B64A, 1, 65535, 0, 0},
      {PR_FMT_B64V, 1, 60160, 60160, 60160}, {PR_FMT_B64V, 1, 65535, 65535, 65535}, {PR_FMT_B64V, 1, 0, 0, 0},
      {PR_FMT_B64V, 1, 0, 0, 65535},
  };
  for (const Conv &c : conv) {
    uint8_t px[16 * 16 * 8];
    const int bpp = c.format == PR_FMT_ARGB32 ? 4 : 8;
    for (int i = 0; i < 256; ++i) {
      uint8_t *p = px + bpp * i;
      if (bpp == 4) p[0] = 255, p[1] = uint8_t(c.r), p[2] = uint8_t(c.g), p[3] = uint8_t(c.b);
      else PutBe16(p, 65535), PutBe16(p + 2, c.r), PutBe16(p + 4, c.g), PutBe16(p + 6, c.b);
    }
    ProResSourceReader reader;
    ProResSelectSourceReader(&reader, c.format, 3, c.matrix);
    ASSERT_NE(reader.read, nullptr);
    int16_t s[12 * 64];
    reader.read(px, s, 16, 16, 16 * bpp, c.matrix);
    auto unit = [&](uint32_t v) {
      return c.format == PR_FMT_ARGB32 ? v / 255.0 : c.format == PR_FMT_B64A ? v / 65535.0 : (v - 4096.0) / 56064.0;
    };
    const Ycc want = CentredYcc(unit(c.r), unit(c.g), unit(c.b), c.matrix);
    EXPECT_EQ(s[0], want.y) << c.format << " " << c.matrix << " " << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(s[256], want.cb) << c.format << " " << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(s[320], want.cr) << c.format << " " << c.r << " " << c.g << " " << c.b;
  }
  // "v216" rows from RGB
  struct Row {
    uint32_t format;
    uint32_t p0[3], p1[3];
    uint16_t pair[4];
  } rows[] = {{PR_FMT_B64A, {65535, 65535, 65535}, {65535, 65535, 65535}, {32768, 60160, 32768, 60160}},
              {PR_FMT_B64A, {0, 0, 0}, {0, 0, 0}, {32768, 4096, 32768, 4096}},
              {PR_FMT_B64A, {65535, 0, 0}, {65535, 0, 0}, {26198, 16015, 61440, 16015}},
              {PR_FMT_ARGB32, {255, 0, 0}, {0, 0, 255}, {35008, 16015, 53615, 8144}}};
  for (const Row &r : rows) {
    uint8_t src[16] = {};
    const int bpp = r.format == PR_FMT_ARGB32 ? 4 : 8;
    for (int k = 0; k < 2; ++k) {
      const uint32_t *v = k ? r.p1 : r.p0;
      uint8_t *p = src + bpp * k;
      if (bpp == 4) p[1] = uint8_t(v[0]), p[2] = uint8_t(v[1]), p[3] = uint8_t(v[2]);
      else PutBe16(p + 2, v[0]), PutBe16(p + 4, v[1]), PutBe16(p + 6, v[2]);
    }
    uint8_t out[8];
    ProResConvertRgbRowsToV216(r.format, src, 16, out, 16, 2, 1, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[2 * k] | out[2 * k + 1] << 8, r.pair[k]) << k;
  }
  // Y'CbCr readers
  struct Yuv {
    uint32_t format;
    uint8_t y, c;
    int sy, sc;
  } yuv[] = {{PR_FMT_Y408, 16, 16, -1792, -1792}, {PR_FMT_Y408, 235, 240, 1712, 1792},
             {PR_FMT_Y408, 100, 128, -448, 0},    {PR_FMT_R408, 0, 128, -1792, 0},
             {PR_FMT_R408, 219, 128, 1712, 0},    {PR_FMT_R408, 250, 128, 2032, 0}};
  for (const Yuv &c : yuv) {
    uint8_t px[16 * 16 * 4];
    for (int i = 0; i < 256; ++i) px[4 * i] = 255, px[4 * i + 1] = c.y, px[4 * i + 2] = c.c, px[4 * i + 3] = c.c;
    ProResSourceReader reader;
    ProResSelectSourceReader(&reader, c.format, 3, 1);
    int16_t s[12 * 64];
    reader.read(px, s, 16, 16, 64, 1);
    EXPECT_EQ(s[0], c.sy);
    EXPECT_EQ(s[256], c.sc);
  }
  // quantiser index and scale
  EXPECT_EQ(ProResIndexToScale(129), 132);
  EXPECT_EQ(ProResScaleToIndex(130), 129);
  EXPECT_EQ(ProResScaleToIndex(129), 128);
  EXPECT_EQ(ProResScaleToIndex(600), 224);
  // frame budgets: maximum and target
  struct Budget {
    const char *codec;
    bool alpha;
    int w, h;
    int32_t maximum, target;
  } budgets[] = {{"apch", false, 1920, 1080, 1032192, 917504}, {"ap4h", true, 1920, 1080, 7769088, 1376256},
                 {"apco", false, 1920, 1080, 212992, 189326},   {"apcs", false, 1920, 1080, 479232, 425984},
                 {"apcn", false, 1920, 1080, 688128, 611669},   {"ap4x", false, 1920, 1080, 2322432, 2064384},
                 {"apch", false, 720, 486, 294912, 262144},     {"apch", false, 3840, 2160, 4145152, 3684579}};
  for (const Budget &b : budgets) {
    int32_t m = 0, t = 0;
    ProResMaxFrameSize(ProResFourCC(*reinterpret_cast<const char(*)[5]>(b.codec)), b.alpha, b.w, b.h, &m, &t);
    EXPECT_EQ(m, b.maximum) << b.codec;
    EXPECT_EQ(t, b.target) << b.codec;
  }
  EXPECT_EQ(ProResFrameSizeBudget(ProResFourCC("apch"), 2359297, 0), 2359297 / 2 / 4096 * 4096);
  EXPECT_EQ(ProResFrameSizeBudget(ProResFourCC("ap4h"), 2073600, PR_FMT_2VUY), 1032192);
}

TEST(ProResEncode, RefusesWhatItCannotCode) {
  ProResEncoderHandle *h = ProResEncoderCreate(2, nullptr);
  Frame f = MakeB64a(32, 16, false);
  int32_t maximum = 0;
  ProResMaxFrameSize(ProResFourCC("ap4h"), true, 65535, 65535, &maximum, nullptr);
  EXPECT_EQ(maximum, 0);  // beyond 2^31 pixels
  ProResMaxFrameSize(ProResFourCC("ap4h"), false, 32, 16, &maximum, nullptr);
  std::vector<uint8_t> out(size_t(maximum), 0xEE);
  struct Case {
    const char *what;
    uint32_t format;
    int w, hgt, rowBytes, interlace;
    const char *codec;
    int32_t outputSize;
    int status;
  } cases[] = {
      {"ok", PR_FMT_B64A, 32, 16, f.rowBytes, 0, "ap4h", maximum, 0},
      {"zero width", PR_FMT_B64A, 0, 16, f.rowBytes, 0, "ap4h", maximum, -50},
      {"negative height", PR_FMT_B64A, 32, -1, f.rowBytes, 0, "ap4h", maximum, -50},
      {"short rows", PR_FMT_B64A, 32, 16, 8 * 32 - 8, 0, "ap4h", maximum, -50},
      {"interlace 3", PR_FMT_B64A, 32, 16, f.rowBytes, 3, "ap4h", maximum, -50},
      {"interlace -1", PR_FMT_B64A, 32, 16, f.rowBytes, -1, "ap4h", maximum, -50},
      {"small output", PR_FMT_B64A, 32, 16, f.rowBytes, 0, "ap4h", maximum - 1, -50},
      {"too wide", PR_FMT_B64A, 65536, 1, f.rowBytes, 0, "ap4h", maximum, -3},
      {"huge", PR_FMT_ARGB32, 65535, 65535, 65535 * 4, 0, "apch", maximum, -50},
      {"BGRA", PR_FMT_BGRA, 32, 16, f.rowBytes, 0, "ap4h", maximum, -3},
      {"w216", PR_FMT_W216, 32, 16, f.rowBytes, 0, "ap4h", maximum, -3},
      {"n302 4:2:2", PR_FMT_N302, 32, 16, f.rowBytes, 0, "apch", maximum, -3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(out.begin(), out.end(), 0xEE);
    ProResPixelBuffer b = f.Buffer();
    b.pixelFormat = c.format, b.width = c.w, b.height = c.hgt, b.rowBytes = c.rowBytes;
    ProResCodecSettings s{ProResFourCC(*reinterpret_cast<const char(*)[5]>(c.codec)), c.interlace, false};
    int32_t size = -7;
    EXPECT_EQ(ProResEncodeFrame(h, &s, &b, out.data(), c.outputSize, &size, nullptr), c.status);
    if (c.status != 0) {
      EXPECT_EQ(size, -7);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xEE; }));
    }
  }
  ProResCodecSettings s{ProResFourCC("ap4h"), 0, false};
  ProResPixelBuffer b = f.Buffer();
  EXPECT_EQ(ProResEncodeFrame(nullptr, &s, &b, out.data(), maximum, nullptr, nullptr), -50);
  EXPECT_EQ(ProResEncodeFrame(h, nullptr, &b, out.data(), maximum, nullptr, nullptr), -50);
  EXPECT_EQ(ProResEncodeFrame(h, &s, nullptr, out.data(), maximum, nullptr, nullptr), -50);
  EXPECT_EQ(ProResEncodeFrame(h, &s, &b, nullptr, maximum, nullptr, nullptr), -50);
  // properties
  const int32_t nine = 9, minus = -1, one = 1;
  EXPECT_EQ(ProResEncoderSetProperty(h, ProResFourCC("ffps"), 4, &nine), -50);
  EXPECT_EQ(ProResEncoderSetProperty(h, ProResFourCC("fcol"), 4, &minus), -50);
  EXPECT_EQ(ProResEncoderSetProperty(h, ProResFourCC("ffps"), 8, &one), -2184);
  EXPECT_EQ(ProResEncoderSetProperty(h, ProResFourCC("abcd"), 8, &one), -2195);
  EXPECT_EQ(ProResEncoderSetProperty(h, ProResFourCC("fasp"), 4, &one), 0);
  EXPECT_EQ(ProResEncoderSetProperty(nullptr, ProResFourCC("fasp"), 4, &one), -50);
  ProResEncoderClose(h);
  ProResEncoderClose(nullptr);
}

TEST(ProResEncode, FramesStayWithinTheirMaximumAndSourcesUnchanged) {
  ProResEncoderHandle *h = ProResEncoderCreate(0, nullptr);
  // pure noise at 4K in the smallest profile, and at 720p in 4444 with alpha
  for (const char *codec : {"apco", "ap4h"}) {
    SCOPED_TRACE(codec);
    const bool big = codec[2] == 'c';
    Frame f = MakeB64a(big ? 3840 : 1280, big ? 2160 : 720, true, 3);
    const bool alpha = codec[2] == '4';
    const uint32_t c = ProResFourCC(*reinterpret_cast<const char(*)[5]>(codec));
    int32_t maximum = 0;
    ProResMaxFrameSize(c, alpha, f.width, f.height, &maximum, nullptr);
    std::vector<uint8_t> out(size_t(maximum) + 64, 0xEE);
    ProResCodecSettings s{c, 0, alpha};
    ProResPixelBuffer b = f.Buffer();
    int32_t size = 0;
    ASSERT_EQ(ProResEncodeFrame(h, &s, &b, out.data(), maximum, &size, nullptr), 0);
    const int32_t budget = ProResFrameSizeBudget(c, f.width * f.height, 0);
    EXPECT_LE(size, alpha ? maximum : budget);
    EXPECT_EQ(size % 16, 0);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(out[size_t(maximum) + k], 0xEE);
    EXPECT_EQ(out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3], size);
  }
  // a Y'CbCr source with full chroma coded 4:2:2 keeps its bytes
  Frame y;
  y.format = PR_FMT_Y408, y.width = 33, y.height = 17, y.rowBytes = 33 * 4;
  y.bytes.resize(size_t(y.rowBytes) * y.height);
  for (size_t i = 0; i < y.bytes.size(); ++i) y.bytes[i] = uint8_t(i * 37 + (i >> 3));
  const std::vector<uint8_t> before = y.bytes;
  int32_t maximum = 0;
  ProResMaxFrameSize(ProResFourCC("apch"), false, y.width, y.height, &maximum, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(maximum));
  ProResCodecSettings s{ProResFourCC("apch"), 0, false};
  ProResPixelBuffer b = y.Buffer();
  EXPECT_EQ(ProResEncodeFrame(h, &s, &b, out.data(), maximum, nullptr, nullptr), 0);
  EXPECT_EQ(y.bytes, before);
  ProResEncoderClose(h);
}

TEST(ProResEncode, ChromaPrefilterAndEdges) {
  uint8_t row[4 * 8];
  const uint8_t cb[8] = {100, 200, 100, 200, 100, 200, 100, 200};
  for (int i = 0; i < 8; ++i) row[4 * i + 2] = cb[i], row[4 * i + 3] = 128;
  ProResChromaPrefilter422(PR_FMT_Y408, row, 8, 1, 32);
  const uint8_t want[8] = {125, 200, 150, 200, 150, 200, 150, 200};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(row[4 * i + 2], want[i]) << i;
  uint8_t three[12] = {0, 0, 100, 0, 0, 0, 200, 0, 0, 0, 100, 0};
  ProResChromaPrefilter422(PR_FMT_Y408, three, 3, 1, 12);
  EXPECT_EQ(three[2], 125);
  EXPECT_EQ(three[6], 200);
  EXPECT_EQ(three[10], 125);
  // width 17: the second macroblock column repeats pixel column 16
  uint8_t px[17 * 4 * 16];
  for (int i = 0; i < 17 * 16; ++i) px[4 * i] = 255, px[4 * i + 1] = uint8_t(16 + i % 17), px[4 * i + 2] = 128, px[4 * i + 3] = 128;
  ProResSourceReader reader;
  ProResSelectSourceReader(&reader, PR_FMT_Y408, 3, 1);
  int16_t s[12 * 64];
  reader.read(px + 16 * 4, s, 16, 1, 17 * 4, 1);
  for (int k = 0; k < 4 * 64; ++k) ASSERT_EQ(s[k], (16 + 16 - 128) * 16) << k;
  // quantisation
  ProResQuantTable t;
  ProResSetQuantiser(&t, 1, 0);
  EXPECT_EQ(t.luma[0], 32767);  // scale 1, matrix 2: reciprocal 16384, doubled saturates
  ProResSetQuantiser(&t, 2, 1);  // scale x matrix = 8 at position 0 of profile 1
  int16_t in[64] = {};
  uint16_t q[64];
  const int16_t xs[4] = {12, 10, 14, -14};  // 2x / 8: 3, 2.5, 3.5, -3.5
  const int want2[4] = {3 << 1, 2 << 1, 3 << 1, (3 << 1) | 1};
  for (int k = 0; k < 4; ++k) {
    in[0] = xs[k];
    ProResQuantiseBlock(in, q, t.luma);
    EXPECT_EQ(q[0], want2[k]) << xs[k];
  }
  ProResSetQuantiser(&t, 1, 4);
  in[63] = 4000;
  ProResQuantiseBlock(in, q, t.luma);
  // a place the profile marks 255 is coded with the 63 its header carries: 2 x 4000 / 63
  EXPECT_EQ(q[63], 127 << 1);
}

}  // namespace

namespace {

TEST(ProResEncode, VectorForwardDctMatchesTheSharedOne) {
  std::mt19937 rng(11);
  for (int t = 0; t < 3000; ++t) {
    int16_t in[64], a[64], b[64];
    const int range = t < 1000 ? 4096 : t < 2000 ? 64 : 65536;
    const int base = int(rng() % 4096) - 2048;
    for (int i = 0; i < 64; ++i)
      in[i] = int16_t(t % 7 == 0 ? base : range == 65536 ? int(rng() % 65536) - 32768 : int(rng() % range) - range / 2);
    ProResForwardDct(in, a);
    ProResEncoderForwardDct(in, b);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << t;
  }
}

}  // namespace

// Decoders that keep coefficients in 16 bits form level x matrix x scale in 16 bits: for
// blocks at the full centred 12-bit range shaped as each basis function (the largest
// coefficient a block can have there), at every profile and quantiser, the product stays
// within 32767.
TEST(ProResEncode, DequantisedCoefficientsFitSixteenBits) {
  int largest = 0;
  for (int amplitude : {2047, -2048}) {
    for (int k = 0; k < 64; ++k) {
      const int u = k % 8, v = k / 8;
      alignas(16) int16_t block[64], coefficients[64];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const double b = std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
          block[y * 8 + x] = int16_t(b >= 0 ? amplitude : (amplitude > 0 ? -2048 : 2047));
        }
      ProResEncoderForwardDct(block, coefficients);
      for (int profile = 0; profile < 6; ++profile)
        for (int index = 1; index <= 224; ++index) {
          const int scale = ProResIndexToScale(index);
          ProResQuantTable table;
          ProResSetQuantiser(&table, scale, profile);
          for (bool chroma : {false, true}) {
            alignas(16) uint16_t levels[64];
            ProResQuantiseBlock(coefficients, levels, chroma ? table.chroma : table.luma);
            const uint8_t m = ProResProfileMatrix(profile, chroma)[k];
            const int product = (levels[k] >> 1) * (m == 255 ? 63 : m) * scale;
            largest = std::max(largest, product);
            ASSERT_LE(product, 32767) << "profile " << profile << " index " << index << " place " << k;
          }
        }
    }
  }
  std::printf("largest dequantised coefficient: %d\n", largest);
}
