#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>

#include "foundation/cpufeat.h"
#include "prores/decoder.h"
#include "prores/prores.h"
#include "tests/prores/fixtures.h"

namespace {

// ---- a test writer: every pixel as four 16-bit words Y, Cb, Cr, A (13-bit codes) ----

struct WriterGeometry {
  int chroma = 2, u = 0, v = 0;
};
WriterGeometry g_geometry;

uint16_t Code13(int s) { return (uint16_t)std::clamp(s + 4096, 0, 8191); }

void PlanesWriter(uint8_t *dst, const int16_t *s, int32_t rowBytes, int32_t rows, const void *alpha,
                  int32_t alphaRowBytes, int32_t, const void *) {
  const int w = 8 >> g_geometry.u, h = 8 >> g_geometry.v, b = w * h;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 2 * w; ++x) {
      uint16_t *px = (uint16_t *)(dst + (ptrdiff_t)y * rowBytes) + 4 * x;
      const int within = (y % h) * w;
      px[0] = Code13(s[((y >= h) * 2 + (x >= w)) * b + within + x % w]);
      if (g_geometry.chroma == 2) {
        const int pair = y >= h;
        px[1] = Code13(s[(4 + 2 * pair) * b + within + x / 2]);
        px[2] = Code13(s[(5 + 2 * pair) * b + within + x / 2]);
      } else {
        const int pair = (x >= w) * 2 + (y >= h);
        px[1] = Code13(s[(4 + 2 * pair) * b + within + x % w]);
        px[2] = Code13(s[(5 + 2 * pair) * b + within + x % w]);
      }
      px[3] = alpha ? ((const uint16_t *)((const uint8_t *)alpha + (ptrdiff_t)(y << g_geometry.v) * alphaRowBytes))
                          [x << g_geometry.u]
                    : 0xFFFF;
    }
}

struct Decoded {
  int status = 0;
  int width = 0, height = 0;
  std::vector<uint16_t> pixels;  // 4 words per pixel
};

const ProResPixelBuffer kFinishDestination = [] {
  ProResPixelBuffer b;
  b.pixelFormat = PR_FMT_V216;  // direct rows: nothing left to finish
  return b;
}();

Decoded DecodeToPlanes(ProResDecoder *decoder, const std::vector<uint8_t> &frame, int mode) {
  ProResFrameHeader header;
  ProResByteChain chain{frame.data(), frame.size(), nullptr};
  ProResParseFrameHeader(&header, ProResChainAdvance(chain, 8));
  static const int kH[12] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3}, kV[12] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3};
  const bool interlaced = header.interlaceMode != 0;
  g_geometry.chroma = header.chromaFormat;
  g_geometry.u = kH[mode];
  g_geometry.v = interlaced && mode != 1 ? kV[mode] - 1 : kV[mode];
  Decoded d;
  d.width = header.width >> kH[mode];
  d.height = interlaced && mode != 1 ? (header.height + 1) / 2 >> g_geometry.v : header.height >> kV[mode];
  const int paddedWidth = ((header.width + 15) & ~15) >> kH[mode];
  d.pixels.assign((size_t)paddedWidth * 4 * d.height, 0);
  ProResPixelBuffer dest;
  dest.base = (uint8_t *)d.pixels.data();
  dest.rowBytes = paddedWidth * 8;
  dest.pixelFormat = PR_FMT_Y416;
  dest.width = paddedWidth;
  dest.height = d.height;
  ProResConverter conv;
  conv.destination = &kFinishDestination;
  conv.chromaFormat = header.chromaFormat;
  conv.hasAlpha = header.alphaType != 0;
  conv.direct = true;
  conv.writtenFormat = PR_FMT_Y416;
  conv.columnBytes = (16 >> g_geometry.u) * 8;
  conv.writeAligned = conv.writeUnaligned = PlanesWriter;
  d.status = ProResDecodeFrameWithConverter(decoder, chain, &dest, mode, false, nullptr, &conv);
  // drop the padding columns
  std::vector<uint16_t> tight((size_t)d.width * 4 * d.height);
  for (int y = 0; y < d.height; ++y)
    std::memcpy(&tight[(size_t)y * d.width * 4], &d.pixels[(size_t)y * paddedWidth * 4], (size_t)d.width * 8);
  d.pixels.swap(tight);
  return d;
}

struct Comparison {
  int maxDiff = 0;
  double psnr = 0;
  int alphaMaxDiff = 0;
  long mismatches = 0;
};

// Compares 13-bit planes with ffmpeg's decode at its own depth.
Comparison CompareWithReference(const Decoded &d, const ProResFixture &f) {
  Comparison c;
  const int depth = f.Depth(), w = d.width, h = d.height;
  const int cw = f.Chroma444() ? w : (w + 1) / 2;
  const int shift = 13 - depth;
  double sq = 0;
  long n = 0;
  auto ours = [&](int x, int y, int k) {
    return (d.pixels[((size_t)y * w + x) * 4 + k] + (1 << shift >> 1)) >> shift;
  };
  const uint16_t *ref = f.reference.data();
  for (int k = 0; k < 3; ++k) {
    const int pw = k == 0 ? w : cw;
    const size_t base = k == 0 ? 0 : (size_t)w * h + (size_t)(k - 1) * cw * h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < pw; ++x) {
        const int o = ours(k == 0 || f.Chroma444() ? x : 2 * x, y, k);
        const int r = ref[base + (size_t)y * pw + x];
        // ffmpeg keeps decoded codes 4 codes off the extremes
        const int margin = 4;
        const int diff = std::abs(std::clamp(o, margin, (1 << depth) - 1 - margin) - r);
        c.maxDiff = std::max(c.maxDiff, diff);
        c.mismatches += diff != 0;
        sq += (double)diff * diff;
        ++n;
      }
  }
  const double peak = (1 << depth) - 1;
  c.psnr = sq == 0 ? 999 : 10 * std::log10(peak * peak / (sq / n));
  if (f.HasAlphaPlane()) {
    const size_t base = (size_t)3 * w * h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int o = d.pixels[((size_t)y * w + x) * 4 + 3] >> 4;
        c.alphaMaxDiff = std::max(c.alphaMaxDiff, std::abs(o - ref[base + (size_t)y * w + x]));
      }
  }
  return c;
}

class ProResDecodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixtures_ = new std::vector<ProResFixture>(LoadProResFixtures()); }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  static std::vector<ProResFixture> *fixtures_;
};
std::vector<ProResFixture> *ProResDecodeTest::fixtures_ = nullptr;

TEST_F(ProResDecodeTest, EveryFixtureMatchesFfmpegWithBothInverseKernels) {
  ASSERT_GE(fixtures_->size(), 17u);
  ProResDecoder *decoder = ProResDecoderInit(3, nullptr);
  ASSERT_NE(nullptr, decoder);
  const bool hadAvx = decoder->hasAvx;
  for (bool avx : {false, true}) {
    if (avx && !hadAvx) continue;
    decoder->hasAvx = avx;
    for (const ProResFixture &f : *fixtures_) {
      SCOPED_TRACE(f.name + (avx ? " avx" : " integer"));
      Decoded d = DecodeToPlanes(decoder, f.frame, 1);
      ASSERT_EQ((int)f.frame.size(), d.status);
      ASSERT_EQ(f.reference.size(), (size_t)d.width * d.height * (f.Chroma444() ? 3 : 2) +
                                        (f.HasAlphaPlane() ? (size_t)d.width * d.height : 0));
      Comparison c = CompareWithReference(d, f);
      EXPECT_LE(c.maxDiff, 2);
      EXPECT_GE(c.psnr, 60.0);
      EXPECT_LE(c.alphaMaxDiff, 0);
      if (f.name.rfind("flat", 0) == 0) {
        EXPECT_EQ(0, c.mismatches);
      }
      RecordProperty(f.name + (avx ? "_avx" : "_int"), std::to_string(c.psnr));
    }
  }
  ProResDecoderFree(decoder);
}

}  // namespace
