/*
 * Tests the whole ProRes decoder: the decoding core through a writer of its own, the public
 * interface through the real writers, and the worker pool under both. Reference pictures come from
 * ffmpeg, either as stored fixtures or made on the spot at many widths. Destinations for the
 * interface tests sit between guard bytes, so a test sees writes outside the picture, and a
 * refused frame must leave its destination as it was. Geometry for the test writer and the
 * processor feature bits are globals, changed only between decodes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "foundation/cpufeat.h"
#include "prores/decoder.h"
#include "prores/prores.h"
#include "prores/testkit.h"
#include "support/tempdir.h"

namespace {

// ---- a test writer: every pixel as four 16-bit words Y, Cb, Cr, A (13-bit codes) ----

struct WriterGeometry {
  // chroma is the frame header's code, 2 for 4:2:2 and otherwise laid out as 4:4:4; u and v are
  // the right shifts that reduce an 8x8 block in width and height.
  int chroma = 2, u = 0, v = 0;
};
// The writer's parameters do not carry the block geometry, so it is passed here. DecodeToPlanes
// sets it before the decode starts and the writer only reads it, so two such decodes must not
// overlap.
WriterGeometry g_geometry;

// Moves a signed sample to the unsigned 13-bit range: 0 becomes 4096, and -5000 is clamped to 0.
uint16_t Code13(int s) { return (uint16_t)std::clamp(s + 4096, 0, 8191); }

// Writes one macroblock column of up to two blocks in height. The samples arrive as consecutive
// blocks of w * h: four of luma first, then the chroma blocks in Cb, Cr pairs.
void PlanesWriter(uint8_t *dst, const int16_t *s, int32_t rowBytes, int32_t rows, const void *alpha,
                  int32_t alphaRowBytes, int32_t, const void *) {
  const int w = 8 >> g_geometry.u, h = 8 >> g_geometry.v, b = w * h;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 2 * w; ++x) {
      uint16_t *px = (uint16_t *)(dst + (ptrdiff_t)y * rowBytes) + 4 * x;
      const int within = (y % h) * w;
      // Luma blocks are in raster order. At full size, x = 9 and y = 10 fall in block 3 at 2 * 8 +
      // 1 = 17, so the sample is s[3 * 64 + 17].
      px[0] = Code13(s[((y >= h) * 2 + (x >= w)) * b + within + x % w]);
      if (g_geometry.chroma == 2) {
        const int pair = y >= h;
        // In 4:2:2 one Cb, Cr pair of blocks covers the upper half and the next the lower half.
        // Halving x repeats each chroma sample on two pixels, which lets the comparison read it
        // back from even columns.
        px[1] = Code13(s[(4 + 2 * pair) * b + within + x / 2]);
        px[2] = Code13(s[(5 + 2 * pair) * b + within + x / 2]);
      } else {
        // In 4:4:4 the chroma pairs run down the left side before the right, unlike luma: upper
        // left is blocks 4 and 5, lower left 6 and 7, upper right 8 and 9, lower right 10 and 11.
        const int pair = (x >= w) * 2 + (y >= h);
        px[1] = Code13(s[(4 + 2 * pair) * b + within + x % w]);
        px[2] = Code13(s[(5 + 2 * pair) * b + within + x % w]);
      }
      // The alpha rows have full size at any scale, so a reduced picture takes one alpha sample
      // per 2^u by 2^v cell, its top left one.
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

// The finishing step for a "y416" destination averages chroma across macroblock seams, which would
// spoil a comparison with decoded samples. Naming this "v216" buffer as the converter's
// destination avoids that; the pixels still go to the buffer passed to the decode call. It is
// static because the converter holds only its address.
const ProResPixelBuffer kFinishDestination = [] {
  ProResPixelBuffer b;
  b.pixelFormat = PR_FMT_V216;  // direct rows: nothing left to finish
  return b;
}();

Decoded DecodeToPlanes(ProResDecoder *decoder, const std::vector<uint8_t> &frame, int mode) {
  ProResFrameHeader header;
  // A frame opens with 8 bytes, the first four its size; the frame header follows, hence the
  // advance by 8.
  ProResByteChain chain{frame.data(), frame.size(), nullptr};
  ProResParseFrameHeader(&header, ProResChainAdvance(chain, 8));
  // Right shifts of width and height for the modes 0 to 11, so mode must stay below 12; a mode
  // beyond that has to go to the driver directly.
  static const int kH[12] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3}, kV[12] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3};
  const bool interlaced = header.interlaceMode != 0;
  g_geometry.chroma = header.chromaFormat;
  g_geometry.u = kH[mode];
  // A field already has half the lines of the frame, so an interlaced frame needs one vertical
  // halving less within its blocks. Mode 6 halves both directions: v is 1 for a progressive frame
  // and 0 for an interlaced one. Mode 0 would give -1 and is not meant for interlaced frames here.
  g_geometry.v = interlaced && mode != 1 ? kV[mode] - 1 : kV[mode];
  Decoded d;
  d.width = header.width >> kH[mode];
  // For 1080 lines, mode 6 gives 540 either way: 1080 >> 1 when progressive, (1080 + 1) / 2 >> 0
  // when interlaced. Mode 8 on an interlaced frame gives 540 >> 1 = 270.
  d.height = interlaced && mode != 1 ? (header.height + 1) / 2 >> g_geometry.v : header.height >> kV[mode];
  // The writer stores whole macroblock columns, so the buffer is as wide as the padded picture:
  // 100 pixels need 112 at full width.
  const int paddedWidth = ((header.width + 15) & ~15) >> kH[mode];
  d.pixels.assign((size_t)paddedWidth * 4 * d.height, 0);
  ProResPixelBuffer dest;
  dest.base = (uint8_t *)d.pixels.data();
  dest.rowBytes = paddedWidth * 8;
  dest.pixelFormat = PR_FMT_Y416;
  dest.width = paddedWidth;
  dest.height = d.height;
  ProResConverter conv;
  // The converter is filled in by hand, because ProResSelectConverter refuses reduced scales and
  // would not pick the test writer.
  conv.destination = &kFinishDestination;
  conv.chromaFormat = header.chromaFormat;
  conv.hasAlpha = header.alphaType != 0;
  conv.direct = true;
  conv.writtenFormat = PR_FMT_Y416;
  // The distance between macroblock columns: 16 pixels of 8 bytes, 128 at full width and 64 at
  // half.
  conv.columnBytes = (16 >> g_geometry.u) * 8;
  conv.writeAligned = conv.writeUnaligned = PlanesWriter;
  d.status = ProResDecodeFrameWithConverter(decoder, chain, &dest, mode, false, nullptr, &conv);
  // drop the padding columns
  std::vector<uint16_t> tight((size_t)d.width * 4 * d.height);
  // Rows move from the padded pitch to d.width pixels, so later code can index the picture with
  // its width alone.
  for (int y = 0; y < d.height; ++y)
    std::memcpy(&tight[(size_t)y * d.width * 4], &d.pixels[(size_t)y * paddedWidth * 4], (size_t)d.width * 8);
  d.pixels.swap(tight);
  return d;
}

struct Comparison {
  int maxDiff = 0;
  // In decibels against the peak code of the reference depth; a perfect match is reported as 999
  // because the formula would divide by zero.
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
    // Rounds 13 bits to the reference depth. At 10 bits the shift is 3 and the added half is 4, so
    // 4099 becomes 512. A code near 8191 can round to 1024, which the clamp below brings back into
    // range.
    return (d.pixels[((size_t)y * w + x) * 4 + k] + (1 << shift >> 1)) >> shift;
  };
  const uint16_t *ref = f.reference.data();
  for (int k = 0; k < 3; ++k) {
    const int pw = k == 0 ? w : cw;
    // The reference is planar: w * h luma samples, then the Cb and the Cr plane of cw * h each.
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
        // Alpha is written with 16 bits and the reference plane has 12, so the low four bits are
        // cut off.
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
    // The flag may only be turned on where the processor has AVX; without it, the integer round is
    // the whole test.
    if (avx && !hadAvx) continue;
    decoder->hasAvx = avx;
    for (const ProResFixture &f : *fixtures_) {
      SCOPED_TRACE(f.name + (avx ? " avx" : " integer"));
      Decoded d = DecodeToPlanes(decoder, f.frame, 1);
      // A successful decode returns the number of bytes in the frame, not zero.
      ASSERT_EQ((int)f.frame.size(), d.status);
      // The comparison indexes the reference without bounds, so its size is settled first: three
      // full planes for 4:4:4, two planes' worth for 4:2:2, and one more for alpha.
      ASSERT_EQ(f.reference.size(), (size_t)d.width * d.height * (f.Chroma444() ? 3 : 2) +
                                        (f.HasAlphaPlane() ? (size_t)d.width * d.height : 0));
      Comparison c = CompareWithReference(d, f);
      EXPECT_LE(c.maxDiff, 2);
      EXPECT_GE(c.psnr, 60.0);
      EXPECT_LE(c.alphaMaxDiff, 0);
      // Flat pictures leave nothing to rounding in the transform, so they must match code for
      // code.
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

// A destination with 256 bytes of 0xA5 on both sides and the same fill inside. The buffer
// description points into the object's own storage, so a copy would still describe the storage of
// the original.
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
  // Looks at the picture and the guards alike. It tells a write by its value, so a stored 0xA5
  // would pass unnoticed.
  bool Untouched() const {
    for (uint8_t b : storage)
      if (b != 0xA5) return false;
    return true;
  }
  // The word index counts from the start of the row and alone decides the position; x does not
  // enter into it.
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
  // Returns whole groups of 6 pixels, 12 components each, so the sequence can be longer than the
  // picture: 8 pixels give 24 components, of which 16 belong to them. The row must hold 16 bytes
  // for each group begun.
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
    // The reference stays 4 codes off both ends of the range, so ours is clamped to 4 to 1019
    // before the two are held to 2 codes.
    auto near = [](int ours, int r) { return std::abs(std::clamp(ours, 4, 1019) - r) <= 2; };
    {  // "v216": Cb Y0 Cr Y1, 16-bit little-endian
      GuardedFrame out(w, ht, PR_FMT_V216, ProResRowBytes(w, PR_FMT_V216, 0));
      ASSERT_EQ((int)f.frame.size(), ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &out.desc, 0, false));
      EXPECT_TRUE(out.GuardsIntact());
      int bad = 0;
      for (int y = 0; y < ht; ++y)
        for (int x = 0; x + 1 < w; x += 2) {
          // Rounds 16-bit words to 10-bit codes: 32768 becomes 512. The loop takes whole pairs
          // only, so a last odd column is left to the test over all widths.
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

// ---- every output format at widths around the packers' groups, against ffmpeg ----

// A frame coded by ffmpeg at one width, with ffmpeg's planar decode (Y, Cb, Cr and, for
// 4:4:4, A) and, for 4:2:2 of even width (its encoder takes no other), ffmpeg's own
// "v210" packing of that decode.
struct WidthFixture {
  // depth is 10 for the 4:2:2 planes and 12 for the 4:4:4 ones with alpha. v210 stays empty where
  // ffmpeg's packing was not made, and the test then skips that comparison.
  int width = 0, height = 0, depth = 10;
  bool chroma444 = false;
  std::vector<uint8_t> frame, v210;
  std::vector<uint16_t> planes;
};

// Codes every fixture with ffmpeg (prores_ks) in one script, four at a time. The test
// picture is made 4:4:4 first: made 4:2:2, its width would be rounded down to even.
std::vector<WidthFixture> MakeWidthFixtures(const TempDir &dir, const std::vector<int> &widths, int height) {
  // The unnamed stream is destroyed at the end of this statement, which writes the text out before
  // the file is opened again to append the widths.
  std::ofstream(dir.File("make.sh"))
      << "set -e\n"
         "one() {\n"
         "  k=$1; w=$2; h=" << height << "; n=${k}_$w\n"
         "  if [ $k = 422 ]; then\n"
         "    src=\"testsrc2=s=${w}x$h:r=1:d=1,format=yuv444p10le,noise=alls=12:allf=t,format=yuv422p10le\"; enc=\"-profile:v 3\"; pf=yuv422p10le\n"
         "  else\n"
         "    src=\"testsrc2=s=${w}x$h:r=1:d=1,format=yuv444p10le,noise=alls=12:allf=t,format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='mod(X*37+Y*11,1024)'\"\n"
         "    enc=\"-profile:v 4 -alpha_bits 16\"; pf=yuva444p12le\n"
         "  fi\n"
         "  ffmpeg -nostdin -v error -f lavfi -i \"$src\" -frames:v 1 -c:v prores_ks $enc -vendor vomk -y $n.mov\n"
         "  ffmpeg -nostdin -v error -i $n.mov -map 0:v -c copy -f rawvideo -y $n.prores -map 0:v -f rawvideo -pix_fmt $pf -y $n.yuv\n"
         "  if [ $k = 422 ] && [ $((w % 2)) = 0 ]; then ffmpeg -nostdin -v error -i $n.mov -c:v v210 -f rawvideo -y $n.v210; fi\n"
         "}\n"
         "export -f one\n"
         "cd \"$(dirname \"$0\")\"\n"
         "for k in 422 4444; do for w in";
  {
    // This block closes the stream, so the script is complete on disk before bash runs it.
    std::ofstream s(dir.File("make.sh"), std::ios::app);
    for (int w : widths) s << ' ' << w;
    // xargs passes the kind and the width as two arguments; the underscore takes the place of $0,
    // so that "$@" holds just those two.
    s << "; do echo $k $w; done; done | xargs -P 4 -n 2 bash -c 'one \"$@\"' _\n";
  }
  std::vector<WidthFixture> all;
  // An empty list tells the caller of the failure, which its check on the number of fixtures turns
  // into a test failure.
  if (std::system(("bash '" + dir.File("make.sh") + "' >/dev/null 2>&1").c_str()) != 0) return all;
  for (bool c444 : {false, true})
    for (int w : widths) {
      WidthFixture f;
      // The names must follow the n=${k}_$w of the script, such as 422_17.prores.
      const std::string n = dir.Path() + "/" + (c444 ? "4444_" : "422_") + std::to_string(w);
      f.width = w, f.height = height, f.chroma444 = c444, f.depth = c444 ? 12 : 10;
      f.frame = ReadWholeFile(n + ".prores");
      std::vector<uint8_t> raw = ReadWholeFile(n + ".yuv");
      f.planes.resize(raw.size() / 2);
      for (size_t i = 0; i < f.planes.size(); ++i) f.planes[i] = (uint16_t)(raw[2 * i] | raw[2 * i + 1] << 8);
      if (!c444 && w % 2 == 0) f.v210 = ReadWholeFile(n + ".v210");
      all.push_back(std::move(f));
    }
  return all;
}

// What each pixel of a fixture should become, in 10-bit code units (floats) for the
// YCbCr formats and at the format's range for the RGB ones.
struct Expect {
  // Holds a reference to the fixture, which must outlive it. Samples come back in 10-bit units
  // whatever the depth: 12-bit ones are divided by 4 and keep their fraction.
  const WidthFixture &f;
  int cw;
  // Luma weights of red and blue for matrix code 6; the test replaces them for codes 1 and 9.
  double kr = 0.299, kb = 0.114;
  explicit Expect(const WidthFixture &fx) : f(fx), cw(fx.chroma444 ? fx.width : (fx.width + 1) / 2) {}
  double Scale() const { return double(1 << (f.depth - 10)); }
  double Y(int x, int y) const { return f.planes[(size_t)y * f.width + x] / Scale(); }
  // Chroma plane k (0 Cb, 1 Cr) at its own column j.
  double C(int k, int j, int y) const {
    const size_t plane = (size_t)f.width * f.height;
    return f.planes[plane + (size_t)k * cw * f.height + (size_t)y * cw + j] / Scale();
  }
  // Alpha as a fraction of full scale (1 without an alpha plane).
  double A(int x, int y) const {
    if (!f.chroma444) return 1.0;
    // Alpha is the fourth plane, after three of full size; at 12 bits 4095 is 1.0.
    return f.planes[(size_t)3 * f.width * f.height + (size_t)y * f.width + x] / double((1 << f.depth) - 1);
  }
  // The chroma a 4:2:2 format carries for the pair holding pixel x: the even column's.
  double PairC(int k, int x, int y) const { return f.chroma444 ? C(k, x & ~1, y) : C(k, x / 2, y); }
  // Chroma at full resolution: its own for 4:4:4; for 4:2:2 the pair's on even
  // columns and the mean of the pair's and the next pair's on odd ones (the pair's own
  // in the last pair of the row).
  double FullC(int k, int x, int y) const {
    if (f.chroma444) return C(k, x, y);
    // For x = 5 the pair is column 2, and the result is the mean of chroma columns 2 and 3. In a
    // row 6 pixels wide there is no column 3, so column 2 is used alone.
    const int j = x / 2;
    if (!(x & 1) || j + 1 >= cw || 2 * (j + 1) >= f.width) return C(k, j, y);
    return (C(k, j, y) + C(k, j + 1, y)) / 2;
  }
  // R, G, B in 0..m of pixel x.
  void Rgb(int x, int y, double m, double out[3]) const {
    // Video range at 10 bits: luma spans 876 codes from 64, and chroma spans 896 around 512. Y =
    // 940 with both chroma at 512 gives t = 1, so R, G and B all become m.
    const double yy = Y(x, y) - 64, cb = FullC(0, x, y) - 512, cr = FullC(1, x, y) - 512, kg = 1 - kr - kb;
    const double t = yy / 876, ub = cb / 896, vr = cr / 896;
    out[0] = m * (t + 2 * (1 - kr) * vr);
    out[1] = m * (t - 2 * kb * (1 - kb) / kg * ub - 2 * kr * (1 - kr) / kg * vr);
    out[2] = m * (t + 2 * (1 - kb) * ub);
    // The integer formats cannot hold values outside 0 to m, so the reference is cut the same way.
    for (int c = 0; c < 3; ++c) out[c] = std::clamp(out[c], 0.0, m);
  }
};

// The top byte is made unsigned before its shift, because an int shifted by 24 places could run
// into the sign bit.
uint32_t Be32At(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint32_t Le32At(const uint8_t *p) { return (uint32_t)p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0]; }
uint16_t Be16At(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint16_t Le16At(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
// Copied out byte by byte because the address need not be aligned for a float.
float FloatAt(const uint8_t *p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// Every destination format at widths 16 to 64 (every remainder of the 6-pixel "v210"
// group and of the 16-pixel macroblock) and 1916 to 1928 (around 1920, a multiple of
// 48), for a 4:2:2 frame and a 4:4:4 frame with alpha: each pixel inside the picture
// matches ffmpeg's decode, the last pixel and its chroma included, and nothing is
// written past the frame. "v210" rows also match ffmpeg's own "v210" packing where
// it makes one.
TEST(ProResPackers, EveryFormatAtEveryWidthMatchesFfmpeg) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  std::vector<int> widths;
  for (int w = 16; w <= 64; ++w) widths.push_back(w);
  for (int w = 1916; w <= 1928; ++w) widths.push_back(w);
  TempDir dir;
  // 20 lines are one full macroblock row and 4 lines of a second, so the partial last row is
  // covered at each width too.
  const std::vector<WidthFixture> fixtures = MakeWidthFixtures(dir, widths, 20);
  ASSERT_EQ(fixtures.size(), 2 * widths.size()) << "ffmpeg could not make the frames";
  ProResDecoderHandle *handle = ProResDecoderCreate(4, nullptr);
  ASSERT_NE(nullptr, handle);
  const uint32_t formats[] = {PR_FMT_V210, PR_FMT_V216,   PR_FMT_Y416, PR_FMT_R4FL, PR_FMT_2VUY,
                              PR_FMT_R408, PR_FMT_Y408,   PR_FMT_V408, PR_FMT_ARGB32, PR_FMT_BGRA,
                              PR_FMT_B64A, PR_FMT_R10K,   PR_FMT_R210, PR_FMT_N302};
  // Both sides are clamped, since some of the references here are computed and not bound to
  // ffmpeg's margin of 4 codes.
  auto near10 = [](double ours, double ref, double tol) {
    return std::abs(std::clamp(ours, 4.0, 1019.0) - std::clamp(ref, 4.0, 1019.0)) <= tol;
  };
  for (const WidthFixture &f : fixtures) {
    const int w = f.width, h = f.height;
    Expect e(f);
    // Expect reads the planes without bounds checks, so a short file must stop the test here.
    ASSERT_EQ(f.planes.size(), (size_t)w * h * (f.chroma444 ? 4 : 1) + (f.chroma444 ? 0 : (size_t)2 * e.cw * h)) << w;
    const ProResFrameHeader header = HeaderOf(f.frame);
    ASSERT_EQ(header.width, w);
    const int mc = header.matrixCoefficients;
    // A header without one of these three codes falls back on the picture height: below 720 lines
    // it is 6, otherwise 1. At 20 lines the fallback is 6, whose weights Expect already holds.
    const int matrix = (mc == 1 || mc == 6 || mc == 9) ? mc : h < 720 ? 6 : 1;
    if (matrix == 1) e.kr = 0.2126, e.kb = 0.0722;
    if (matrix == 9) e.kr = 0.2627, e.kb = 0.0593;
    for (uint32_t format : formats) {
      const char fcc[5] = {char(format >> 24), char(format >> 16), char(format >> 8), char(format), 0};
      SCOPED_TRACE(std::string(f.chroma444 ? "4:4:4 " : "4:2:2 ") + std::to_string(w) + " wide, " +
                   (format == PR_FMT_ARGB32 ? "code 32" : fcc));
      GuardedFrame out(w, h, format, ProResRowBytes(w, format, 0));
      ASSERT_EQ((int)f.frame.size(), ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &out.desc, 0, false));
      ASSERT_TRUE(out.GuardsIntact());
      long bad = 0;
      std::string first;
      auto check = [&](bool ok, int x, int y, const char *what, double ours, double ref) {
        if (ok) return;
        // Only the first mismatch is described and the rest are counted, so a fault across a
        // picture gives one message per format.
        if (bad++ == 0)
          first = std::string(what) + " at x " + std::to_string(x) + ", y " + std::to_string(y) + ": " +
                  std::to_string(ours) + " against " + std::to_string(ref);
      };
      for (int y = 0; y < h; ++y) {
        const uint8_t *row = out.desc.base + (size_t)y * out.desc.rowBytes;
        std::vector<int> seq;
        if (format == PR_FMT_V210) seq = UnpackV210Row(row, w);
        for (int x = 0; x < w; ++x) {
          if (format == PR_FMT_V210 || format == PR_FMT_V216 || format == PR_FMT_2VUY) {
            // Cb Y Cr Y: component 2x + 1 is pixel x's luma; an even pixel starts its pair.
            auto comp = [&](int k) -> double {
              if (format == PR_FMT_V210) return seq[k];
              // Kept as a fraction of a 10-bit code, without rounding; the 8-bit format below is
              // scaled up by 4 and allowed a difference of 4, one of its own codes.
              if (format == PR_FMT_V216) return Le16At(row + 2 * k) / 64.0;
              return row[k] * 4.0;
            };
            const double tol = format == PR_FMT_2VUY ? 4 : 2;
            check(near10(comp(2 * x + 1), e.Y(x, y), tol), x, y, "Y", comp(2 * x + 1), e.Y(x, y));
            // With an odd width the last pixel starts a pair, and its Cr is component 2w, just
            // past the 2w components of the pixels. The check therefore also demands that the last
            // pair be written whole.
            if (!(x & 1)) {
              check(near10(comp(2 * x), e.PairC(0, x, y), tol), x, y, "Cb", comp(2 * x), e.PairC(0, x, y));
              check(near10(comp(2 * x + 2), e.PairC(1, x, y), tol), x, y, "Cr", comp(2 * x + 2), e.PairC(1, x, y));
            }
          } else if (format == PR_FMT_R408 || format == PR_FMT_Y408 || format == PR_FMT_V408) {
            // 8-bit codes, chroma of the pair on both its pixels (4:2:2) or their own.
            const uint8_t *p = row + 4 * x;
            double a, yy, cb, cr;
            if (format == PR_FMT_V408)
              cb = p[0], yy = p[1], cr = p[2], a = p[3];
            else
              a = p[0], yy = p[1] + (format == PR_FMT_R408 ? 16 : 0), cb = p[2], cr = p[3];
            // The reference is cut to the codes each format can hold: 1 to 254 for "v408", and for
            // "r408" no luma below 16 once its offset is added back.
            const double lo = format == PR_FMT_V408 ? 1 : 0, hi = format == PR_FMT_V408 ? 254 : 255;
            const double ylo = format == PR_FMT_R408 ? 16 : lo;
            auto near8 = [&](double ours, double ref10, double low) {
              return std::abs(std::clamp(ours, low, hi) - std::clamp(ref10 / 4, low, hi)) <= 1.5;
            };
            const double rcb = f.chroma444 ? e.C(0, x, y) : e.PairC(0, x, y);
            const double rcr = f.chroma444 ? e.C(1, x, y) : e.PairC(1, x, y);
            check(near8(yy, e.Y(x, y), ylo), x, y, "Y", yy, e.Y(x, y) / 4);
            check(near8(cb, rcb, lo), x, y, "Cb", cb, rcb / 4);
            check(near8(cr, rcr, lo), x, y, "Cr", cr, rcr / 4);
            // "v408" alpha is in video range (16 to 235).
            const double ra = format == PR_FMT_V408 ? 16 + 219 * e.A(x, y) : 255 * e.A(x, y);
            check(std::abs(a - ra) <= 1, x, y, "A", a, ra);
          } else if (format == PR_FMT_Y416 || format == PR_FMT_R4FL) {
            double a, yy, cb, cr;
            if (format == PR_FMT_Y416) {
              const uint8_t *p = row + 8 * x;
              a = Le16At(p) / 65535.0, yy = Le16At(p + 2) / 64.0, cb = Le16At(p + 4) / 64.0, cr = Le16At(p + 6) / 64.0;
            } else {
              const uint8_t *p = row + 16 * x;
              // Undoes the float scale: luma 0 is code 64, and 219 / 255 gives (7008 + 512) / 8 =
              // 940. Chroma is a fraction of 1020, so 128 / 255 is the neutral 512.
              a = FloatAt(p), yy = (FloatAt(p + 4) * 8160 + 512) / 8, cb = FloatAt(p + 8) * 1020, cr = FloatAt(p + 12) * 1020;
            }
            // Fractions of a 10-bit code, and means of two samples each up to 2 codes
            // and a rounding away from ffmpeg's.
            check(near10(yy, e.Y(x, y), 3), x, y, "Y", yy, e.Y(x, y));
            check(near10(cb, e.FullC(0, x, y), 3), x, y, "Cb", cb, e.FullC(0, x, y));
            check(near10(cr, e.FullC(1, x, y), 3), x, y, "Cr", cr, e.FullC(1, x, y));
            check(std::abs(a - e.A(x, y)) <= 1.0 / 4095, x, y, "A", a, e.A(x, y));
          } else {
            // A negative alpha marks the formats whose alpha is not read, and the alpha check
            // below is then left out.
            double m = 1023, rgb[3], a = -1;
            const uint8_t *p = row + (format == PR_FMT_B64A ? 8 : 4) * x;
            switch (format) {
              case PR_FMT_ARGB32: m = 255, a = p[0] / 255.0, rgb[0] = p[1], rgb[1] = p[2], rgb[2] = p[3]; break;
              case PR_FMT_BGRA: m = 255, a = p[3] / 255.0, rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0]; break;
              case PR_FMT_B64A:
                m = 65535, a = Be16At(p) / 65535.0, rgb[0] = Be16At(p + 2), rgb[1] = Be16At(p + 4), rgb[2] = Be16At(p + 6);
                break;
              case PR_FMT_R210: {
                const uint32_t v = Be32At(p);
                // R, G and B start at bits 20, 10 and 0 in "r210", and two bits higher in the
                // formats of the default case.
                rgb[0] = v >> 20 & 1023, rgb[1] = v >> 10 & 1023, rgb[2] = v & 1023;
                break;
              }
              default: {  // "R10k" big-endian, "n302" little-endian
                const uint32_t v = format == PR_FMT_R10K ? Be32At(p) : Le32At(p);
                rgb[0] = v >> 22 & 1023, rgb[1] = v >> 12 & 1023, rgb[2] = v >> 2 & 1023;
              }
            }
            double ref[3];
            e.Rgb(x, y, m, ref);
            // Up to 2 codes of difference in each of Y, Cb and Cr, through the matrix
            // (G takes all three): some 8 codes of the 10-bit range.
            const double tol = std::max(2.0, m * 8 / 1023);
            static const char *const kName[3] = {"R", "G", "B"};
            for (int c = 0; c < 3; ++c) check(std::abs(rgb[c] - ref[c]) <= tol, x, y, kName[c], rgb[c], ref[c]);
            if (a >= 0) check(std::abs(a - e.A(x, y)) <= 1.0 / 255, x, y, "A", a, e.A(x, y));
          }
        }
        // ffmpeg's own packing of its decode, component by component, the Cr of an
        // odd last pixel included.
        if (format == PR_FMT_V210 && !f.v210.empty()) {
          // ffmpeg pads each "v210" row to a multiple of 48 pixels, 128 bytes per 48: 1920 pixels
          // take 5120 bytes and 1921 would take 5248. Its pitch is worked out apart from ours.
          const size_t pitch = (size_t)(w + 47) / 48 * 128;
          ASSERT_GE(f.v210.size(), pitch * h);
          const std::vector<int> theirs = UnpackV210Row(f.v210.data() + pitch * y, w);
          for (int k = 0; k < 2 * w + (w & 1); ++k)
            check(near10(seq[k], theirs[k], 2), k / 2, y, "ffmpeg's v210 component", seq[k], theirs[k]);
        }
      }
      EXPECT_EQ(0, bad) << first;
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
        // The unknown format has a row size of 0; the floor of 16 bytes still gives the
        // destination some storage to watch.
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
        // Combinations that must succeed. Without them, and the count at the end, a decoder that
        // refused everything would pass.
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
  // The pointers are used below, so a renamed fixture has to stop the test here.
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
    // -1 stands for the real size, so the case of a negative size uses -5.
    int size;  // -1: the frame's own size
  };
  // Failure codes in this table: -1 unknown format, -2 damaged data, -3 unsupported coding, -4
  // destination too small and -50 bad argument. The edits aim at fields of the frame: bytes 0 to 3
  // hold its size, the frame header starts at byte 8, its byte 12 holds the interlace mode in bits
  // 2 and 3, and 0x38 sets a picture header size of 0x38 >> 3 = 7 bytes.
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
    // The storage is sized by the absolute pitch and the case's own pitch is set afterwards, since
    // a negative one cannot size a buffer.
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
  // The same single-field mode succeeds on an interlaced frame, so the refusals above come from
  // the frame and not from the mode.
  EXPECT_GT(DecodeToPlanes(decoder, inter->frame, 3).status, 0);
  EXPECT_EQ(-3, ProResDecodeFrameDriver(decoder, chain, &out.desc, 12, false, nullptr));
  // The driver's modes are not the scales of the interface: scale 0 of ProResDecodeFrame decodes
  // this frame at full size, while mode 0 is refused here.
  EXPECT_EQ(-3, ProResDecodeFrameDriver(decoder, chain, &out.desc, 0, false, nullptr));
  ProResDecoderFree(decoder);
  ProResDecoderClose(handle);
  ProResDecoderClose(nullptr);
}

TEST(ProResInterface, RowBytes) {
  EXPECT_EQ(15360, ProResRowBytes(1920, PR_FMT_B64A, 0));
  // Widths round up to whole macroblocks: 1921 becomes 1936, times 8 bytes is 15488. At scale 2
  // "2vuy" halves its width to 960 * 2 = 1920 bytes, while "v210" keeps the full 1280 pixels: 27
  // groups of 48 at 128 bytes are 3456. An unknown format or a width of 0 or less gives 0.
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
        // Mode 3 is the top field and mode 4 the bottom one; mode 2 takes the field coded first,
        // which is the top one when the interlace mode is 1.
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
      // The other modes are only required to decode. The average is compared for progressive
      // frames, where mode 6 halves both directions of one picture.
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
      // A reduced transform is not a box average, so the two are only required to be close: 30 dB
      // against the 13-bit peak.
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
  // The fixed seed makes the run repeatable, so the fixture name and step printed on failure lead
  // back to the same damaged frame.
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
        // A quarter of the flips fall in the first 200 bytes, where the headers are; spread
        // evenly, few would reach them in a large frame.
        const size_t at = rng() % 4 == 0 ? rng() % std::min<size_t>(data.size(), 200) : rng() % data.size();
        // The mask is 1 to 255, never 0, so a flip does change its byte.
        data[at] ^= (uint8_t)(1 + rng() % 255);
      }
    }
    if (kind >= 1) {  // cut, and often make the size field say so
      // Keeps at least one byte and drops at least one. Three times in four the size field is then
      // rewritten, since a frame whose size field disagrees with its data is refused before its
      // slices are reached.
      data.resize(1 + rng() % (data.size() - 1));
      if (data.size() >= 4 && rng() % 4 != 0) {
        const uint32_t n = (uint32_t)data.size();
        data[0] = (uint8_t)(n >> 24), data[1] = (uint8_t)(n >> 16), data[2] = (uint8_t)(n >> 8), data[3] = (uint8_t)n;
      }
    }
    // Read from the undamaged frame, so the destination fits the real picture while a damaged
    // header may claim another size.
    const ProResFrameHeader h = HeaderOf(f.frame);
    const uint32_t format = formats[rng() % 6];
    const int scale = rng() % 5 == 0 ? 1 : 0;
    GuardedFrame out(h.width, h.height, format, ProResRowBytes(h.width, format, 0));
    std::vector<uint8_t> copy = data;
    const int status = ProResDecodeFrame(handle, copy.data(), (int)copy.size(), &out.desc, scale, rng() % 2);
    ASSERT_TRUE(out.GuardsIntact()) << f.name << " " << t;
    // The decoder gets a copy, so a write into its input would show as a difference from data.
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

// Byte offsets where the slices of a frame end, read from the bitstream itself: the frame
// header's size, each picture header's size, slice count and picture size, the slice
// index. Also the end of each slice table.
struct SliceMap {
  // Offsets count from the start of the frame, in coding order across both pictures of an
  // interlaced one.
  std::vector<size_t> sliceEnds, tableEnds;
};
// Follows the sizes in the stream without checking them, so it is only for whole fixture frames.
SliceMap MapSlices(const std::vector<uint8_t> &f) {
  auto u16 = [&](size_t at) { return size_t(f[at] << 8 | f[at + 1]); };
  SliceMap map;
  const bool interlaced = (f[8 + 12] >> 2 & 3) != 0;
  size_t picture = 8 + u16(8);
  for (int p = 0; p < (interlaced ? 2 : 1); ++p) {
    // The upper five bits of the first byte are the picture header's size. Bytes 1 to 4 hold the
    // picture size, and bytes 5 and 6 the slice count.
    const size_t header = f[picture] >> 3, slices = u16(picture + 5);
    const size_t pictureSize = size_t(f[picture + 1]) << 24 | size_t(f[picture + 2]) << 16 | u16(picture + 3);
    size_t at = picture + header + 2 * slices;
    map.tableEnds.push_back(at);
    // The table holds a 2-byte size for each slice and the slice data follows it without gaps, so
    // a running sum gives the ends. With the data starting at 500 and sizes 100 and 80, the ends
    // are 600 and 680.
    for (size_t i = 0; i < slices; ++i) map.sliceEnds.push_back(at += u16(picture + header + 2 * i));
    // The picture size includes the picture's own header, so this reaches the second field's
    // picture.
    picture += pictureSize;
  }
  return map;
}

// A frame cut at the end of any slice but the last, or inside a slice table, is damaged
// whether or not its size field was rewritten to the cut: refused, nothing written, and
// the slices that lie whole within it counted. A size field too small for the frame
// passed whole (21, 200) is damaged too; whole frames decode and count every slice.
TEST_F(ProResDecodeTest, FramesCutAtSliceBoundariesAreDamaged) {
  ProResDecoderHandle *handle = ProResDecoderCreate(3, nullptr);
  ASSERT_NE(nullptr, handle);
  int refused = 0;
  for (const ProResFixture &f : *fixtures_) {
    SCOPED_TRACE(f.name);
    const ProResFrameHeader h = HeaderOf(f.frame);
    const SliceMap map = MapSlices(f.frame);
    const size_t slices = map.sliceEnds.size();
    ASSERT_LE(map.sliceEnds.back(), f.frame.size());
    const int rb = ProResRowBytes(h.width, PR_FMT_B64A, 0);
    // Neither count can be -1, so a call that left them alone would fail.
    int32_t total = -1, intact = -1;
    {
      GuardedFrame out(h.width, h.height, PR_FMT_B64A, rb);
      ASSERT_EQ((int)f.frame.size(), ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &out.desc, 0, false));
      ProResDecoderLastSlices(handle, &total, &intact);
      EXPECT_EQ((int32_t)slices, total);
      EXPECT_EQ((int32_t)slices, intact);
    }
    struct Cut {
      size_t at;
      int32_t intact;  // slices before the cut, -1 when not counted
    };
    std::vector<Cut> cuts;
    // Cutting at the end of slice i leaves i + 1 slices whole. The end of the last slice is left
    // out, because nothing of the picture would be lost there.
    for (size_t i = 0; i + 1 < slices; ++i) cuts.push_back({map.sliceEnds[i], (int32_t)i + 1});
    // One byte short of the table's end: the size of the last slice is cut in half.
    for (size_t t : map.tableEnds) cuts.push_back({t - 1, -1});
    for (const Cut &c : cuts) {
      for (bool rewrite : {false, true}) {
        std::vector<uint8_t> data(f.frame.begin(), f.frame.begin() + (ptrdiff_t)c.at);
        if (rewrite)
          for (int k = 0; k < 4; ++k) data[k] = (uint8_t)(c.at >> (24 - 8 * k));
        GuardedFrame out(h.width, h.height, PR_FMT_B64A, rb);
        ASSERT_EQ(-2, ProResDecodeFrame(handle, data.data(), (int)data.size(), &out.desc, 0, false))
            << "cut at " << c.at << (rewrite ? ", size field rewritten" : "");
        ASSERT_TRUE(out.Untouched());
        ++refused;
        // The counts belong to the most recent decode on the handle, a refused one included.
        ProResDecoderLastSlices(handle, &total, &intact);
        // counted only when the size field let the decoder as far as the slice tables
        if (rewrite && c.intact >= 0 && !h.interlaceMode) {
          EXPECT_EQ(c.intact, intact) << "cut at " << c.at;
        }
        // The size field still names the whole frame, more than the data given, so the decoder
        // stops before any slice is counted.
        if (!rewrite) {
          EXPECT_EQ(0, total) << "refused at its size field";
        }
      }
    }
    for (uint32_t field : {21u, 200u}) {
      // The field must be smaller than the data the slices need for this to count as damage.
      if (field >= map.sliceEnds.back()) continue;
      std::vector<uint8_t> data = f.frame;
      for (int k = 0; k < 4; ++k) data[k] = (uint8_t)(field >> (24 - 8 * k));
      GuardedFrame out(h.width, h.height, PR_FMT_B64A, rb);
      EXPECT_EQ(-2, ProResDecodeFrame(handle, data.data(), (int)data.size(), &out.desc, 0, false)) << field;
      EXPECT_TRUE(out.Untouched());
    }
  }
  EXPECT_GT(refused, 100);
  ProResDecoderClose(handle);
}

// ---- the worker pool ----

std::atomic<int> g_hookCalls{0};
void CountingHook() { ++g_hookCalls; }

void *MakeCounter() { return new int(0); }
void FreeCounter(void *c) { delete (int *)c; }
void RunCounter(void *, void *job) { ++*(std::atomic<int> *)job; }
// A pool kind gives the size of one job, how to make and free the context of a worker, and the
// function that runs a job. RunCounter ignores its context and counts in the job itself, so the
// test can see how often each job ran.
const ProResPoolKind kCounterPool = {sizeof(std::atomic<int>), MakeCounter, FreeCounter, RunCounter};
void *FailContext() { return nullptr; }
const ProResPoolKind kFailingPool = {sizeof(std::atomic<int>), FailContext, FreeCounter, RunCounter};

TEST(ProResPool, BatchesHooksAndLimits) {
  const ProResStartHook hook = CountingHook;
  EXPECT_EQ(nullptr, ProResPoolCreate(0, &hook, &kCounterPool));
  // When no context can be made, creation fails as a whole and gives null.
  EXPECT_EQ(nullptr, ProResPoolCreate(3, &hook, &kFailingPool));
  // Counting starts after the creations that must fail, so the 5 below belongs to this pool alone.
  g_hookCalls = 0;
  ProResWorkerPool *pool = ProResPoolCreate(5, &hook, &kCounterPool);
  ASSERT_NE(nullptr, pool);
  EXPECT_EQ(5, g_hookCalls.load());
  EXPECT_EQ(0, ProResPoolRun(pool, nullptr, 0));
  std::vector<std::atomic<int>> jobs(1000);
  // The jobs are counted only after all 20 batches, and a count other than 20 would mean that a
  // job was left out or run twice.
  for (int round = 0; round < 20; ++round) EXPECT_EQ(0, ProResPoolRun(pool, jobs.data(), 1000));
  for (auto &j : jobs) EXPECT_EQ(20, j.load());
  ProResPoolDestroy(pool);
  ProResPoolDestroy(nullptr);

  g_hookCalls = 0;
  ProResDecoderHandle *handle = ProResDecoderCreate(200, CountingHook);
  ASSERT_NE(nullptr, handle);
  // A request for 200 threads is cut to 64, seen from the number of times the start hook ran.
  EXPECT_EQ(64, g_hookCalls.load());
  ProResDecoderClose(handle);

  ProResMutex m;
  ProResCondition c;
  EXPECT_EQ(0, ProResMutexInit(&m, nullptr));
  EXPECT_EQ(0, ProResCondInit(&c, nullptr));
  EXPECT_EQ(0, ProResCondSignal(&c));  // nobody waits: no effect
  // A null mutex or condition is answered with the code 12.
  EXPECT_EQ(12, ProResMutexLock(nullptr));
  EXPECT_EQ(12, ProResCondSignal(nullptr));
  EXPECT_EQ(0, ProResCondDestroy(&c));
  EXPECT_EQ(0, ProResMutexDestroy(&m));
  ProResThread thread;
  // The thread ends through ProResThreadExit and not by a return, and join must still deliver the
  // value. The argument points at a global, so it outlives the thread, and the expected result
  // adds the same number, whatever an earlier decode left in it.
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
    // Environments are set up before the first test runs. The text is read as hexadecimal; an
    // unset variable changes nothing, and text that is no number reads as 0 and clears no bit.
    if (const char *bits = std::getenv("ZV_CPU_FEATURES_CLEAR")) CpuFeatures &= ~(uint32_t)std::strtoul(bits, nullptr, 16);
  }
};
::testing::Environment *const kClearedFeatures = ::testing::AddGlobalTestEnvironment(new ClearedFeatures);

}  // namespace

namespace {

// The vector paths chosen from the processor features give the same bytes as the plain
// baseline paths, in every format the writers serve at full size.
TEST_F(ProResDecodeTest, Avx2PathsWriteTheSameBytesAsTheBaselinePaths) {
  // Kept so that the global can be put back after each pair of decodes; later tests read the same
  // bits.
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
      // Each row gets 16 spare bytes. The whole storage is compared, so a vector store that runs
      // past the row on one path only is found.
      const int rowBytes = ProResRowBytes(h.width, format, 0) + 16;
      std::vector<uint8_t> results[2];
      int status[2];
      for (int plain = 0; plain < 2; ++plain) {
        CpuFeatures = plain ? detected & ~CPU_AVX2 : detected;
        GuardedFrame out(h.width, h.height, format, rowBytes);
        status[plain] = ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &out.desc, 0, false);
        // Copied because the frame goes out of scope before the two results are compared.
        results[plain] = out.storage;
      }
      CpuFeatures = detected;
      EXPECT_EQ(status[0], status[1]);
      // A format refused for this chroma must be refused on both paths with the same status; there
      // are no pixels to compare then.
      if (status[0] <= 0) continue;
      ++compared;
      EXPECT_TRUE(results[0] == results[1]);
    }
  }
  EXPECT_GT(compared, 100);
  ProResDecoderClose(handle);
}

}  // namespace
