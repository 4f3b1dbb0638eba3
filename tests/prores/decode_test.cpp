#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

#include "foundation/cpufeat.h"
#include "prores/decoder.h"
#include "prores/prores.h"
#include "prores/testkit.h"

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

class ProResDecodeTest : public ProResFixtureSuite {};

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

namespace {

// ---- the interface, into the real writers ----

constexpr int kGuard = 256;

struct GuardedFrame {
  std::vector<uint8_t> storage;
  ProResPixelBuffer desc;
  GuardedFrame(int width, int height, uint32_t format, int rowBytes) {
    storage.assign((size_t)kGuard * 2 + (size_t)rowBytes * height, 0xA5);
    desc.base = storage.data() + kGuard;
    desc.rowBytes = rowBytes;
    desc.pixelFormat = format;
    desc.width = width;
    desc.height = height;
  }
  bool GuardsIntact() const {
    for (int i = 0; i < kGuard; ++i)
      if (storage[i] != 0xA5 || storage[storage.size() - 1 - i] != 0xA5) return false;
    return true;
  }
  bool Untouched() const {
    for (uint8_t b : storage)
      if (b != 0xA5) return false;
    return true;
  }
  uint16_t Le16(int x, int y, int word) const {
    const uint8_t *p = desc.base + (size_t)y * desc.rowBytes + 2 * word + 0 * x;
    return (uint16_t)(p[0] | p[1] << 8);
  }
};

ProResFrameHeader HeaderOf(const std::vector<uint8_t> &frame) {
  ProResFrameHeader h;
  ProResByteChain chain{frame.data(), frame.size(), nullptr};
  ProResParseFrameHeader(&h, ProResChainAdvance(chain, 8));
  return h;
}

// 10-bit codes of a "v210" row: Cb Y Cr Y ... as a 4:2:2 sample sequence.
std::vector<int> UnpackV210Row(const uint8_t *row, int width) {
  std::vector<int> seq;
  for (int g = 0; g < (width + 5) / 6; ++g)
    for (int w = 0; w < 4; ++w) {
      const uint8_t *p = row + 16 * g + 4 * w;
      const uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
      for (int k = 0; k < 3; ++k) seq.push_back((v >> (10 * k)) & 1023);
    }
  return seq;
}

TEST_F(ProResDecodeTest, InterfaceDecodes422FramesIntoYCbCrFormatsLikeFfmpeg) {
  ProResDecoderHandle *handle = ProResDecoderCreate(4, nullptr);
  ASSERT_NE(nullptr, handle);
  for (const ProResFixture &f : *fixtures_) {
    if (f.Chroma444()) continue;
    SCOPED_TRACE(f.name);
    const ProResFrameHeader h = HeaderOf(f.frame);
    const int w = h.width, ht = h.height, cw = (w + 1) / 2;
    const uint16_t *ref = f.reference.data();
    auto refY = [&](int x, int y) { return (int)ref[(size_t)y * w + x]; };
    auto refC = [&](int k, int x, int y) { return (int)ref[(size_t)w * ht + (size_t)k * cw * ht + (size_t)y * cw + x]; };
    auto near = [](int ours, int r) { return std::abs(std::clamp(ours, 4, 1019) - r) <= 2; };
    {  // "v216": Cb Y0 Cr Y1, 16-bit little-endian
      GuardedFrame out(w, ht, PR_FMT_V216, ProResRowBytes(w, PR_FMT_V216, 0));
      ASSERT_EQ((int)f.frame.size(), ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &out.desc, 0, false));
      EXPECT_TRUE(out.GuardsIntact());
      int bad = 0;
      for (int y = 0; y < ht; ++y)
        for (int x = 0; x + 1 < w; x += 2) {
          const int cb = (out.Le16(x, y, 2 * x) + 32) >> 6, y0 = (out.Le16(x, y, 2 * x + 1) + 32) >> 6;
          const int cr = (out.Le16(x, y, 2 * x + 2) + 32) >> 6, y1 = (out.Le16(x, y, 2 * x + 3) + 32) >> 6;
          bad += !near(cb, refC(0, x / 2, y)) + !near(cr, refC(1, x / 2, y)) + !near(y0, refY(x, y)) +
                 !near(y1, refY(x + 1, y));
        }
      EXPECT_EQ(0, bad);
    }
    {  // "v210": 10-bit codes, packed
      GuardedFrame out(w, ht, PR_FMT_V210, ProResRowBytes(w, PR_FMT_V210, 0));
      ASSERT_EQ((int)f.frame.size(), ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &out.desc, 0, false));
      EXPECT_TRUE(out.GuardsIntact());
      int bad = 0;
      for (int y = 0; y < ht; ++y) {
        std::vector<int> seq = UnpackV210Row(out.desc.base + (size_t)y * out.desc.rowBytes, w);
        for (int x = 0; x + 1 < w; x += 2)
          bad += !near(seq[2 * x], refC(0, x / 2, y)) + !near(seq[2 * x + 1], refY(x, y)) +
                 !near(seq[2 * x + 2], refC(1, x / 2, y)) + !near(seq[2 * x + 3], refY(x + 1, y));
      }
      EXPECT_EQ(0, bad);
    }
  }
  ProResDecoderClose(handle);
}

// Every destination format the writers serve, at every scale mode: a writer exists at
// full size only, so reduced scales are refused before anything is written.
TEST_F(ProResDecodeTest, InterfaceServesEveryFormatOrRefusesWithoutWriting) {
  const uint32_t formats[] = {PR_FMT_V216, PR_FMT_V210, PR_FMT_Y416, PR_FMT_R4FL, PR_FMT_B64A, PR_FMT_BGRA,
                              PR_FMT_ARGB32, PR_FMT_R10K, PR_FMT_R210, PR_FMT_N302, PR_FMT_L302, PR_FMT_2VUY,
                              PR_FMT_YUVS, PR_FMT_B64V, ProResFourCC("abcd")};
  ProResDecoderHandle *handle = ProResDecoderCreate(0, nullptr);
  ASSERT_NE(nullptr, handle);
  int served = 0;
  for (const ProResFixture &f : *fixtures_) {
    const ProResFrameHeader h = HeaderOf(f.frame);
    for (uint32_t format : formats)
      for (int scale : {0, 1, 2, 7}) {
        SCOPED_TRACE(f.name + " format " + std::to_string(format) + " scale " + std::to_string(scale));
        const int rowBytes = std::max(16, ProResRowBytes(h.width, format, scale));
        const int height = scale == 0 || scale == 7 ? h.height : (h.height + 1) / 2;
        GuardedFrame out(std::max(1, h.width >> (scale == 2)), height, format, rowBytes);
        const int status = ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &out.desc, scale, false);
        EXPECT_TRUE(out.GuardsIntact());
        if (status > 0) {
          EXPECT_EQ((int)f.frame.size(), status);
          ++served;
        } else {
          EXPECT_EQ(-1, status);
          EXPECT_TRUE(out.Untouched());
        }
        if (format == PR_FMT_L302 && !f.Chroma444()) {
          EXPECT_EQ(-1, status);
        }
        if ((format == PR_FMT_V216 || format == PR_FMT_B64A) && (scale == 0 || scale == 7) &&
            (!f.Chroma444() || format == PR_FMT_B64A)) {
          EXPECT_GT(status, 0);
        }
      }
  }
  EXPECT_GT(served, 100);
  ProResDecoderClose(handle);
}

TEST_F(ProResDecodeTest, InterfaceStatuses) {
  const ProResFixture *prog = nullptr, *inter = nullptr;
  for (const ProResFixture &f : *fixtures_) {
    if (f.name == "prof3") prog = &f;
    if (f.name == "tff422") inter = &f;
  }
  ASSERT_TRUE(prog && inter);
  ProResDecoderHandle *handle = ProResDecoderCreate(2, nullptr);
  ASSERT_NE(nullptr, handle);
  const ProResFrameHeader h = HeaderOf(prog->frame);
  const int rb = ProResRowBytes(h.width, PR_FMT_V216, 0);
  struct Case {
    const char *what;
    int width, height, rowBytes;
    uint32_t format;
    int status;
    std::function<void(std::vector<uint8_t> &)> damage;
    int size;  // -1: the frame's own size
  };
  const std::vector<Case> cases = {
      {"fits", h.width, h.height, rb, PR_FMT_V216, (int)prog->frame.size(), nullptr, -1},
      {"narrow", h.width - 1, h.height, rb, PR_FMT_V216, -4, nullptr, -1},
      {"short", h.width, h.height - 1, rb, PR_FMT_V216, -4, nullptr, -1},
      {"pitch", h.width, h.height, rb - 8, PR_FMT_V216, -4, nullptr, -1},
      {"negative pitch", h.width, h.height, -rb, PR_FMT_V216, -4, nullptr, -1},
      {"unknown format", h.width, h.height, rb, ProResFourCC("abcd"), -1, nullptr, -1},
      {"size field beyond data", h.width, h.height, rb, PR_FMT_V216, -2,
       [](std::vector<uint8_t> &d) { d[3] += 1; }, -1},
      {"size field 20", h.width, h.height, rb, PR_FMT_V216, -2,
       [](std::vector<uint8_t> &d) { d[0] = d[1] = d[2] = 0, d[3] = 20; }, -1},
      {"bad header version", h.width, h.height, rb, PR_FMT_V216, -2, [](std::vector<uint8_t> &d) { d[8 + 3] = 2; }, -1},
      {"short picture header", h.width, h.height, rb, PR_FMT_V216, -2,
       [](std::vector<uint8_t> &d) { d[8 + 148] = 0x38; }, -1},
      {"interlace mode 3", h.width, h.height, rb, PR_FMT_V216, -3,
       [](std::vector<uint8_t> &d) { d[8 + 12] |= 0x0C; }, -1},
      {"negative size", h.width, h.height, rb, PR_FMT_V216, -50, nullptr, -5},
      {"truncated", h.width, h.height, rb, PR_FMT_V216, -2, nullptr, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data = prog->frame;
    if (c.damage) c.damage(data);
    GuardedFrame out(c.width, c.height, c.format, std::abs(c.rowBytes));
    out.desc.rowBytes = c.rowBytes;
    const int size = c.size == -1 ? (int)data.size() : c.size;
    EXPECT_EQ(c.status, ProResDecodeFrame(handle, data.data(), size, &out.desc, 0, false));
    EXPECT_TRUE(c.status > 0 ? out.GuardsIntact() : out.Untouched());
  }
  GuardedFrame out(h.width, h.height, PR_FMT_V216, rb);
  EXPECT_EQ(-50, ProResDecodeFrame(nullptr, prog->frame.data(), (int)prog->frame.size(), &out.desc, 0, false));
  EXPECT_EQ(-50, ProResDecodeFrame(handle, nullptr, (int)prog->frame.size(), &out.desc, 0, false));
  EXPECT_EQ(-50, ProResDecodeFrame(handle, prog->frame.data(), (int)prog->frame.size(), nullptr, 0, false));
  EXPECT_TRUE(out.Untouched());
  // a progressive frame in a single-field mode is unsupported, as is a mode beyond 11
  ProResDecoder *decoder = ProResDecoderInit(1, nullptr);
  ProResByteChain chain{prog->frame.data(), prog->frame.size(), nullptr};
  EXPECT_EQ(-3, DecodeToPlanes(decoder, prog->frame, 3).status);
  EXPECT_EQ(-3, DecodeToPlanes(decoder, prog->frame, 5).status);
  EXPECT_GT(DecodeToPlanes(decoder, inter->frame, 3).status, 0);
  EXPECT_EQ(-3, ProResDecodeFrameDriver(decoder, chain, &out.desc, 12, false, nullptr));
  EXPECT_EQ(-3, ProResDecodeFrameDriver(decoder, chain, &out.desc, 0, false, nullptr));
  ProResDecoderFree(decoder);
  ProResDecoderClose(handle);
  ProResDecoderClose(nullptr);
}

TEST(ProResInterface, RowBytes) {
  EXPECT_EQ(15360, ProResRowBytes(1920, PR_FMT_B64A, 0));
  EXPECT_EQ(15488, ProResRowBytes(1921, PR_FMT_B64A, 0));
  EXPECT_EQ(8064, ProResRowBytes(1000, PR_FMT_B64A, 1));
  EXPECT_EQ(3456, ProResRowBytes(1280, PR_FMT_V210, 2));
  EXPECT_EQ(1920, ProResRowBytes(1920, PR_FMT_2VUY, 2));
  EXPECT_EQ(0, ProResRowBytes(1920, ProResFourCC("abcd"), 0));
  EXPECT_EQ(0, ProResRowBytes(0, PR_FMT_B64A, 0));
  EXPECT_EQ(0, ProResRowBytes(-16, PR_FMT_B64A, 0));
}

// Single fields and reduced scales through the decoding core (the writers serve full
// size only): the top field of a woven frame, and half-size pictures close to a box
// average of ffmpeg's decode.
TEST_F(ProResDecodeTest, FieldsAndReducedScales) {
  ProResDecoder *decoder = ProResDecoderInit(2, nullptr);
  ASSERT_NE(nullptr, decoder);
  for (const ProResFixture &f : *fixtures_) {
    SCOPED_TRACE(f.name);
    const ProResFrameHeader h = HeaderOf(f.frame);
    Decoded full = DecodeToPlanes(decoder, f.frame, 1);
    ASSERT_GT(full.status, 0);
    if (h.interlaceMode) {
      const bool topFirst = h.interlaceMode == 1;
      for (int mode : {2, 3, 4}) {
        Decoded field = DecodeToPlanes(decoder, f.frame, mode);
        ASSERT_GT(field.status, 0);
        const bool top = mode == 3 || (mode == 2 && topFirst);
        const int lines = top ? (h.height + 1) / 2 : h.height / 2;
        for (int y = 0; y < lines; ++y)
          ASSERT_EQ(0, std::memcmp(&field.pixels[(size_t)y * field.width * 4],
                                   &full.pixels[(size_t)(2 * y + !top) * full.width * 4], (size_t)full.width * 8))
              << "mode " << mode << " line " << y;
      }
    }
    for (int mode : {2, 6, 7, 8, 9, 10, 11}) {
      Decoded small = DecodeToPlanes(decoder, f.frame, mode);
      EXPECT_EQ((int)f.frame.size(), small.status) << mode;
      if (h.interlaceMode || mode != 6) continue;
      // half size: each pixel near the mean of its 2 x 2 full-size luma
      double sq = 0;
      long n = 0;
      for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) {
          double mean = 0;
          for (int k = 0; k < 4; ++k)
            mean += full.pixels[((size_t)(2 * y + k / 2) * full.width + 2 * x + k % 2) * 4];
          const double e = small.pixels[((size_t)y * small.width + x) * 4] - mean / 4;
          sq += e * e;
          ++n;
        }
      EXPECT_GE(10 * std::log10(8191.0 * 8191.0 / (sq / n)), 30.0);
    }
  }
  ProResDecoderFree(decoder);
}

// ---- damaged frames ----

TEST_F(ProResDecodeTest, MutatedAndTruncatedFramesStayInsideTheDestination) {
  const uint32_t formats[] = {PR_FMT_V216, PR_FMT_B64A, PR_FMT_V210, PR_FMT_Y416, PR_FMT_BGRA, PR_FMT_R4FL};
  ProResDecoderHandle *handle = ProResDecoderCreate(4, nullptr);
  ASSERT_NE(nullptr, handle);
  std::mt19937 rng(2024);
  int decoded = 0;
  for (int t = 0; t < 10000; ++t) {
    const ProResFixture &f = (*fixtures_)[rng() % fixtures_->size()];
    if (f.frame.size() > 30000 && t % 8) continue;  // keep the test quick
    std::vector<uint8_t> data = f.frame;
    const int kind = t % 4;
    if (kind == 0 || kind == 3) {  // flip bytes, sometimes in the headers
      const int flips = 1 + (int)(rng() % 16);
      for (int i = 0; i < flips; ++i) {
        const size_t at = rng() % 4 == 0 ? rng() % std::min<size_t>(data.size(), 200) : rng() % data.size();
        data[at] ^= (uint8_t)(1 + rng() % 255);
      }
    }
    if (kind >= 1) {  // cut, and often make the size field say so
      data.resize(1 + rng() % (data.size() - 1));
      if (data.size() >= 4 && rng() % 4 != 0) {
        const uint32_t n = (uint32_t)data.size();
        data[0] = (uint8_t)(n >> 24), data[1] = (uint8_t)(n >> 16), data[2] = (uint8_t)(n >> 8), data[3] = (uint8_t)n;
      }
    }
    const ProResFrameHeader h = HeaderOf(f.frame);
    const uint32_t format = formats[rng() % 6];
    const int scale = rng() % 5 == 0 ? 1 : 0;
    GuardedFrame out(h.width, h.height, format, ProResRowBytes(h.width, format, 0));
    std::vector<uint8_t> copy = data;
    const int status = ProResDecodeFrame(handle, copy.data(), (int)copy.size(), &out.desc, scale, rng() % 2);
    ASSERT_TRUE(out.GuardsIntact()) << f.name << " " << t;
    ASSERT_EQ(data, copy);
    ASSERT_TRUE(status > 0 || (status >= -4 && status <= -1)) << status;
    if (status < 0) {
      ASSERT_TRUE(out.Untouched());
    }
    decoded += status > 0;
  }
  EXPECT_GT(decoded, 1000);
  ProResDecoderClose(handle);
}

// ---- the worker pool ----

std::atomic<int> g_hookCalls{0};
void CountingHook() { ++g_hookCalls; }

void *MakeCounter() { return new int(0); }
void FreeCounter(void *c) { delete (int *)c; }
void RunCounter(void *, void *job) { ++*(std::atomic<int> *)job; }
const ProResPoolKind kCounterPool = {sizeof(std::atomic<int>), MakeCounter, FreeCounter, RunCounter};
void *FailContext() { return nullptr; }
const ProResPoolKind kFailingPool = {sizeof(std::atomic<int>), FailContext, FreeCounter, RunCounter};

TEST(ProResPool, BatchesHooksAndLimits) {
  const ProResStartHook hook = CountingHook;
  EXPECT_EQ(nullptr, ProResPoolCreate(0, &hook, &kCounterPool));
  EXPECT_EQ(nullptr, ProResPoolCreate(3, &hook, &kFailingPool));
  g_hookCalls = 0;
  ProResWorkerPool *pool = ProResPoolCreate(5, &hook, &kCounterPool);
  ASSERT_NE(nullptr, pool);
  EXPECT_EQ(5, g_hookCalls.load());
  EXPECT_EQ(0, ProResPoolRun(pool, nullptr, 0));
  std::vector<std::atomic<int>> jobs(1000);
  for (int round = 0; round < 20; ++round) EXPECT_EQ(0, ProResPoolRun(pool, jobs.data(), 1000));
  for (auto &j : jobs) EXPECT_EQ(20, j.load());
  ProResPoolDestroy(pool);
  ProResPoolDestroy(nullptr);

  g_hookCalls = 0;
  ProResDecoderHandle *handle = ProResDecoderCreate(200, CountingHook);
  ASSERT_NE(nullptr, handle);
  EXPECT_EQ(64, g_hookCalls.load());
  ProResDecoderClose(handle);

  ProResMutex m;
  ProResCondition c;
  EXPECT_EQ(0, ProResMutexInit(&m, nullptr));
  EXPECT_EQ(0, ProResCondInit(&c, nullptr));
  EXPECT_EQ(0, ProResCondSignal(&c));  // nobody waits: no effect
  EXPECT_EQ(12, ProResMutexLock(nullptr));
  EXPECT_EQ(12, ProResCondSignal(nullptr));
  EXPECT_EQ(0, ProResCondDestroy(&c));
  EXPECT_EQ(0, ProResMutexDestroy(&m));
  ProResThread thread;
  EXPECT_EQ(0, ProResThreadCreate(&thread, nullptr, [](void *a) -> uint64_t { ProResThreadExit(7 + *(int *)a); }, &g_geometry.u));
  uint64_t result = 0;
  EXPECT_EQ(0, ProResThreadJoin(&thread, &result));
  EXPECT_EQ(7u + g_geometry.u, result);
}

}  // namespace

namespace {

// ZV_CPU_FEATURES_CLEAR=<hex bits of foundation/cpufeat.h> clears processor features for
// the whole run, so that every test of the folder also runs on the baseline paths
// (40: without AVX2; 60: without AVX and AVX2).
class ClearedFeatures : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char *bits = std::getenv("ZV_CPU_FEATURES_CLEAR")) CpuFeatures &= ~(uint32_t)std::strtoul(bits, nullptr, 16);
  }
};
::testing::Environment *const kClearedFeatures = ::testing::AddGlobalTestEnvironment(new ClearedFeatures);

}  // namespace

namespace {

// The vector paths chosen from the processor features give the same bytes as the plain
// baseline paths, in every format the writers serve at full size.
TEST_F(ProResDecodeTest, Avx2PathsWriteTheSameBytesAsTheBaselinePaths) {
  const uint32_t detected = CpuFeatures;
  if (!(detected & CPU_AVX2)) GTEST_SKIP() << "no AVX2 on this processor";
  const uint32_t formats[] = {PR_FMT_V216, PR_FMT_V210, PR_FMT_Y416, PR_FMT_R4FL, PR_FMT_B64A, PR_FMT_BGRA,
                              PR_FMT_ARGB32, PR_FMT_R10K, PR_FMT_R210, PR_FMT_N302, PR_FMT_2VUY,
                              PR_FMT_R408, PR_FMT_Y408, PR_FMT_V408};
  ProResDecoderHandle *handle = ProResDecoderCreate(2, nullptr);
  ASSERT_NE(nullptr, handle);
  int compared = 0;
  for (const ProResFixture &f : *fixtures_) {
    const ProResFrameHeader h = HeaderOf(f.frame);
    for (uint32_t format : formats) {
      SCOPED_TRACE(f.name + " format " + std::to_string(format));
      const int rowBytes = ProResRowBytes(h.width, format, 0) + 16;
      std::vector<uint8_t> results[2];
      int status[2];
      for (int plain = 0; plain < 2; ++plain) {
        CpuFeatures = plain ? detected & ~CPU_AVX2 : detected;
        GuardedFrame out(h.width, h.height, format, rowBytes);
        status[plain] = ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &out.desc, 0, false);
        results[plain] = out.storage;
      }
      CpuFeatures = detected;
      EXPECT_EQ(status[0], status[1]);
      if (status[0] <= 0) continue;
      ++compared;
      EXPECT_TRUE(results[0] == results[1]);
    }
  }
  EXPECT_GT(compared, 100);
  ProResDecoderClose(handle);
}

}  // namespace
