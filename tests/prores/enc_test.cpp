/*
 * Synthetic 16-bit pictures are encoded, decoded again with the project's own decoder and compared
 * with the source by PSNR. A Frame owns the pixels, and both codec calls reach them through the
 * ProResPixelBuffer it hands out. One encoder handle serves all the cases in turn, while a decoder
 * is created and closed for each decode. Alpha is neither requested from the encoder nor measured.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "prores/encoder.h"
#include "prores/prores.h"

namespace {

struct Frame {
  int width = 0, height = 0, rowBytes = 0;
  uint32_t format = PR_FMT_B64A;
  std::vector<uint8_t> bytes;
  // The returned buffer points into bytes, so the Frame must outlive it and bytes must not be
  // reallocated meanwhile.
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

// High byte first, whatever the host's byte order: 0x1234 is stored as 12 34. Bits above the low
// 16 are dropped.
inline void PutBe16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
inline uint32_t Be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }

// A smooth picture with some texture, or noise; alpha a ramp.
Frame MakeB64a(int w, int h, bool noise, uint32_t seed = 1) {
  Frame f;
  // Rows are rounded up to 16 bytes: a width of 37 needs 296 bytes and gets 304, so odd widths
  // leave padding at the row's end.
  f.width = w, f.height = h, f.rowBytes = (8 * w + 15) & ~15;
  f.bytes.assign(size_t(f.rowBytes) * h, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &f.bytes[size_t(y) * f.rowBytes + 8 * x];
      double r, g, b;
      if (noise) {
        r = rng() % 65536, g = rng() % 65536, b = rng() % 65536;
      } else {
        r = 32768 + 20000 * std::sin(x * 0.05) * std::cos(y * 0.03);
        g = 65535.0 * x / std::max(1, w - 1) * 0.8 + 4000 * std::sin(x * 0.7 + y * 0.4);
        b = 65535.0 * y / std::max(1, h - 1) * 0.9 + 3000 * ((x / 8 + y / 8) & 1);
      }
      PutBe16(p, uint32_t(65535.0 * (x + y) / std::max(1, w + h - 2)));
      // Clamping comes before the cast because the texture can push a channel below zero, where
      // conversion to unsigned is undefined: at x 0, y 8 green is about -233.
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
  // Trimmed to the written size on success only; after a failure data keeps its full maximum
  // length.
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
  // The decoder must report exactly as many bytes as the encoder wrote.
  EXPECT_EQ(r, int(data.size()));
  return f;
}

double PsnrRgb(const Frame &a, const Frame &b) {
  double sq = 0;
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int k = 1; k < 4; ++k) {
        // Each frame is indexed by its own rowBytes, since the two strides are computed
        // separately. k starts at 1 to skip alpha.
        const double d = double(Be16(&a.bytes[size_t(y) * a.rowBytes + 8 * x + 2 * k])) -
                         Be16(&b.bytes[size_t(y) * b.rowBytes + 8 * x + 2 * k]);
        sq += d * d, ++n;
      }
  // Identical pictures give 999 instead of dividing by zero. An RMS error of about 655 codes gives
  // 40 dB, one of about 2072 gives 30.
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
    // Five bytes take in the terminator, matching the char[5] reference that Encode expects.
    std::memcpy(cc, c.codec, 5);
    Encoded e = Encode(h, *reinterpret_cast<const char(*)[5]>(cc), src);
    ASSERT_EQ(e.status, 0);
    Frame out = DecodeB64a(e.data, c.w, c.hgt);
    EXPECT_GT(PsnrRgb(src, out), c.minPsnr);
  }
  ProResEncoderClose(h);
}

}  // namespace
