// Reduced-scale decoding into the 8-bit "2vuy", "r408" and "y408" formats: every scale
// pair the driver reaches, for 4:2:2 and 4:4:4 fixtures, against a plain conversion of the
// same decode's samples captured by a test writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "prores/convsel.h"
#include "prores/decoder.h"
#include "prores/prores.h"
#include "prores/testkit.h"

namespace {

// Scale pair of each decode mode of the driver (before the field adjustment).
constexpr int kModeH[12] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
// Modes 2 to 5 halve the height alone. Mode 8 has the pair (1,2) and mode 10 has (2,3), so the two
// shifts can differ by one; ShapeOf lowers the vertical one further when a single field is
// decoded.
constexpr int kModeV[12] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3};

// ---- the reference: raw samples of every pixel as eight int16 words ----
// Y, Cb, Cr, alpha byte (or -1), written flag; chroma as the Part's writers pair it.

struct Geometry {
  int chroma = 2, u = 0, v = 0;
};
// SampleWriter's parameters carry neither the chroma format nor the scale pair, so it reads them
// here. DecodeSamples must set this before the decode starts, and it must stay unchanged while the
// writers run.
Geometry g_geometry;
constexpr int kWords = 8;

// Stores one macroblock of raw samples without any conversion. The samples come as consecutive
// blocks of w * h values: four luma blocks (top left, top right, bottom left, bottom right), then
// Cb and Cr blocks in alternation. With shifts 1 and 1, w and h are 4 and b is 16, so the pixel x
// = 5, y = 6 takes luma from block 3 at 48 + 8 + 1 = 57.
void SampleWriter(uint8_t *dst, const int16_t *s, int32_t rowBytes, int32_t rows, const void *alpha,
                  int32_t alphaRowBytes, int32_t, const void *) {
  const int w = 8 >> g_geometry.u, h = 8 >> g_geometry.v, b = w * h;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 2 * w; ++x) {
      int16_t *px = (int16_t *)(dst + (ptrdiff_t)y * rowBytes) + kWords * x;
      const int within = (y % h) * w;
      px[0] = s[((y >= h) * 2 + (x >= w)) * b + within + x % w];
      if (g_geometry.chroma == 2) {
        // In 4:2:2 one Cb and one Cr block span the full macroblock width, so the pair depends on
        // the vertical half alone and two neighbouring pixels share x / 2. The pixel (5,6) of the
        // example above reads Cb at 6 * 16 + 8 + 2 = 106 and Cr at 122.
        const int pair = y >= h;
        px[1] = s[(4 + 2 * pair) * b + within + x / 2];
        px[2] = s[(5 + 2 * pair) * b + within + x / 2];
      } else {
        // The 4:4:4 chroma blocks run down the left half first and then down the right, unlike
        // luma, which runs across. The pixel (5,6) gives pair 3, hence Cb block 10 and Cr block
        // 11, although its luma block is also numbered 3 only because that is the last corner; top
        // right is pair 2 but luma block 1.
        const int pair = (x >= w) * 2 + (y >= h);
        px[1] = s[(4 + 2 * pair) * b + within + x % w];
        px[2] = s[(5 + 2 * pair) * b + within + x % w];
      }
      // Alpha rows stay at full resolution, so a reduced pixel takes the top left alpha of the
      // area it covers: with shifts 1 and 1, pixel (5,6) reads row 12, column 10. The value -1
      // lies outside the byte range, which lets Expected tell missing alpha from alpha 0.
      px[3] = alpha ? ((const uint8_t *)alpha)[(ptrdiff_t)(y << g_geometry.v) * alphaRowBytes + (x << g_geometry.u)]
                    : -1;
      // The sample buffer starts zeroed, so a pixel whose flag is still 0 was never reached by a
      // writer, and Expected keeps the fill byte there.
      px[4] = 1;
    }
}

const ProResPixelBuffer kPlainFinish = [] {
  ProResPixelBuffer b;
  b.pixelFormat = PR_FMT_2VUY;  // nothing to finish
  return b;
}();

ProResFrameHeader HeaderOf(const std::vector<uint8_t> &frame) {
  ProResFrameHeader h;
  ProResByteChain chain{frame.data(), frame.size(), nullptr};
  // The frame header follows the 4-byte frame size and the 4-byte frame identifier, hence the 8
  // bytes skipped.
  ProResParseFrameHeader(&h, ProResChainAdvance(chain, 8));
  return h;
}

struct Shape {
  int u = 0, v = 0;           // scale pair the writers see
  int width = 0, height = 0;  // destination size
  int paddedWidth = 0;        // whole macroblock columns
};

Shape ShapeOf(const ProResFrameHeader &h, int mode) {
  Shape s;
  // Mode 1 takes an interlaced frame at its full height; the other modes used here take a single
  // field of it.
  const bool field = h.interlaceMode != 0 && mode != 1;
  s.u = kModeH[mode];
  // A field already has half the lines, so one halving is dropped: mode 8 goes from (1,2) to
  // (1,1). This needs a table entry of at least 1, which modes 2 to 11 have; mode 0 on an
  // interlaced frame would give a shift of -1.
  s.v = field ? kModeV[mode] - 1 : kModeV[mode];
  s.width = std::max(1, h.width >> s.u);
  // The field height rounds up before the shift. For 1080 interlaced lines mode 8 gives 540 >> 1 =
  // 270, the same as 1080 >> 2 for a progressive frame.
  s.height = field ? (h.height + 1) / 2 >> s.v : h.height >> kModeV[mode];
  // Writers fill whole macroblock columns, so rows need this width rather than the visible one:
  // 1918 pixels at shift 1 show 959 but occupy 960.
  s.paddedWidth = ((h.width + 15) & ~15) >> s.u;
  return s;
}

// Samples of a decode at a mode, for a destination format (which sets the working
// precision and the alpha representation).
std::vector<int16_t> DecodeSamples(ProResDecoder *decoder, const std::vector<uint8_t> &frame, int mode, uint32_t format,
                                   bool skipAlpha, int *status) {
  const ProResFrameHeader h = HeaderOf(frame);
  const Shape shape = ShapeOf(h, mode);
  g_geometry = {h.chromaFormat, shape.u, shape.v};
  std::vector<int16_t> samples((size_t)shape.paddedWidth * kWords * shape.height, 0);
  ProResPixelBuffer dest;
  dest.base = (uint8_t *)samples.data();
  dest.rowBytes = shape.paddedWidth * kWords * 2;
  // The buffer really holds eight int16 words per pixel; the format named here only steers the
  // decoder's precision and alpha handling.
  dest.pixelFormat = format;
  dest.width = shape.width;
  dest.height = shape.height;
  ProResConverter conv;
  conv.destination = &kPlainFinish;
  conv.chromaFormat = h.chromaFormat;
  conv.direct = true;
  conv.writtenFormat = format;
  // Distance from one macroblock column to the next in the sample buffer: 8 pixels of 16 bytes, or
  // 128, at a horizontal shift of 1.
  conv.columnBytes = (16 >> shape.u) * kWords * 2;
  conv.writeAligned = conv.writeUnaligned = SampleWriter;
  ProResByteChain chain{frame.data(), frame.size(), nullptr};
  *status = ProResDecodeFrameWithConverter(decoder, chain, &dest, mode, skipAlpha, nullptr, &conv);
  return samples;
}

// Samples are centred on zero, so 128 is added in int before clamping: -200 becomes -72 and then
// lo.
uint8_t Code(int s, int lo, int hi) { return (uint8_t)(std::clamp(s + 128, lo, hi)); }

// The destination bytes the Part's formulas give for the captured samples; fill where no
// pixel was written.
std::vector<uint8_t> Expected(const std::vector<int16_t> &samples, const Shape &shape, uint32_t format, int rowBytes,
                              int offset, size_t total, uint8_t fill) {
  std::vector<uint8_t> out(total, fill);
  for (int y = 0; y < shape.height; ++y)
    for (int x = 0; x < shape.paddedWidth; ++x) {
      const int16_t *px = &samples[((size_t)y * shape.paddedWidth + x) * kWords];
      if (!px[4]) continue;
      uint8_t *d = out.data() + offset + (size_t)y * rowBytes;
      if (format == PR_FMT_2VUY) {
        // Both chroma bytes of a 2vuy pair come from the even pixel: x = 5 steps back to pixel 4
        // and stores its Cr, while x = 4 stores its Cb.
        const int16_t *even = px - (x & 1) * kWords;
        d[2 * x] = Code(x & 1 ? even[2] : even[1], 1, 254);
        d[2 * x + 1] = Code(px[0], 1, 254);
      } else {
        uint8_t *p = d + 4 * x;
        p[0] = px[3] < 0 ? 255 : (uint8_t)px[3];
        // R408 luma is offset by 16 and floored at 0: a sample of 0 gives 128 - 16 = 112, and -128
        // gives 0 rather than wrapping round.
        p[1] = format == PR_FMT_R408 ? (uint8_t)std::max(Code(px[0], 0, 255) - 16, 0) : Code(px[0], 0, 255);
        p[2] = Code(px[1], 0, 255);
        p[3] = Code(px[2], 0, 255);
      }
    }
  return out;
}

class ProResReducedYuvTest : public ProResFixtureSuite {};

TEST_F(ProResReducedYuvTest, EveryScaleAndFieldMatchesThePlainConversion) {
  ASSERT_GE(fixtures_->size(), 17u);
  ProResDecoder *decoder = ProResDecoderInit(3, nullptr);
  ASSERT_NE(nullptr, decoder);
  constexpr int kGuard = 64;
  constexpr uint8_t kFill = 0xA5;
  int compared = 0, pairsSeen = 0;
  bool seen444 = false, seen422 = false, seenAlpha = false;
  for (const ProResFixture &f : *fixtures_) {
    const ProResFrameHeader h = HeaderOf(f.frame);
    for (int mode = 1; mode <= 11; ++mode) {
      if (h.interlaceMode == 0 && mode >= 3 && mode <= 5) continue;  // fields of a progressive frame
      const Shape shape = ShapeOf(h, mode);
      // Each pair gets its own bit, so (2,3) sets bit 11. The final mask check fails if the
      // fixtures and modes stop covering a pair, or reach a new one.
      pairsSeen |= 1 << (shape.u * 4 + shape.v);
      for (uint32_t format : {PR_FMT_2VUY, PR_FMT_R408, PR_FMT_Y408})
        for (int variant = 0; variant < 3; ++variant) {  // aligned; unaligned; alpha skipped
          const bool skipAlpha = variant == 2, unaligned = variant == 1;
          // The 2vuy layout has no alpha, so this variant would only repeat the first.
          if (skipAlpha && format == PR_FMT_2VUY) continue;
          SCOPED_TRACE(f.name + " mode " + std::to_string(mode) + " format " + std::to_string(format) + " variant " +
                       std::to_string(variant));
          int status = 0;
          const std::vector<int16_t> samples = DecodeSamples(decoder, f.frame, mode, format, skipAlpha, &status);
          ASSERT_EQ((int)f.frame.size(), status);
          const int bpp = format == PR_FMT_2VUY ? 2 : 4;
          // The 16 spare bytes after each row keep the fill, so a writer running past its last
          // column shows up as a mismatch. The unaligned variant moves both the start and the
          // stride by 4.
          const int rowBytes = shape.paddedWidth * bpp + 16 + (unaligned ? 4 : 0);
          const int offset = kGuard + (unaligned ? 4 : 0);
          const size_t total = (size_t)2 * kGuard + (size_t)rowBytes * shape.height + 8;
          std::vector<uint8_t> got(total, kFill);
          ProResPixelBuffer dest;
          dest.base = got.data() + offset;
          dest.rowBytes = rowBytes;
          dest.pixelFormat = format;
          dest.width = shape.width;
          dest.height = shape.height;
          ProResByteChain chain{f.frame.data(), f.frame.size(), nullptr};
          ASSERT_EQ((int)f.frame.size(), ProResDecodeFrameDriver(decoder, chain, &dest, mode, skipAlpha, nullptr));
          const std::vector<uint8_t> want = Expected(samples, shape, format, rowBytes, offset, total, kFill);
          // The value total stands for "no mismatch". The whole buffer is compared, guards
          // included, and a difference in the front guard makes the reported position negative.
          size_t firstBad = total;
          for (size_t i = 0; i < total && firstBad == total; ++i)
            if (got[i] != want[i]) firstBad = i;
          ASSERT_EQ(total, firstBad) << "row " << ((long)firstBad - offset) / rowBytes << " byte "
                                     << ((long)firstBad - offset) % rowBytes;
          ++compared;
          seen444 |= h.chromaFormat == 3;
          seen422 |= h.chromaFormat == 2;
          seenAlpha |= format != PR_FMT_2VUY && !skipAlpha && h.alphaType != 0;
        }
    }
  }
  // (0,0) (0,1) (1,0) (1,1) (1,2) (2,1) (2,2) (2,3) (3,2) (3,3)
  EXPECT_EQ((1 << 0) | (1 << 1) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 9) | (1 << 10) | (1 << 11) | (1 << 14) |
                (1 << 15),
            pairsSeen);
  EXPECT_TRUE(seen444 && seen422 && seenAlpha);
  EXPECT_GT(compared, 1000);
  ProResDecoderFree(decoder);
}

// The interface's reduced sizes (half height, half size) give the driver's pictures.
TEST_F(ProResReducedYuvTest, InterfaceScalesMatchTheDriverModes) {
  ProResDecoderHandle *handle = ProResDecoderCreate(2, nullptr);
  ProResDecoder *decoder = ProResDecoderInit(2, nullptr);
  ASSERT_TRUE(handle && decoder);
  for (const ProResFixture &f : *fixtures_) {
    const ProResFrameHeader h = HeaderOf(f.frame);
    for (int scale : {1, 2}) {
      const int mode = scale == 1 ? 2 : 6;
      const Shape shape = ShapeOf(h, mode);
      SCOPED_TRACE(f.name + " scale " + std::to_string(scale));
      const int rowBytes = ProResRowBytes(h.width, PR_FMT_R408, scale);
      // The row size from the interface must hold the padded columns, or the writers would run
      // into the next row.
      ASSERT_GE(rowBytes, shape.paddedWidth * 4);
      // Both buffers start with the same fill, so bytes that neither decode writes compare equal.
      std::vector<uint8_t> a((size_t)rowBytes * shape.height, 0x5A), b = a;
      ProResPixelBuffer dest;
      dest.base = a.data();
      dest.rowBytes = rowBytes;
      dest.pixelFormat = PR_FMT_R408;
      dest.width = shape.width;
      dest.height = shape.height;
      ASSERT_EQ((int)f.frame.size(), ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &dest, scale, false));
      dest.base = b.data();
      ProResByteChain chain{f.frame.data(), f.frame.size(), nullptr};
      ASSERT_EQ((int)f.frame.size(), ProResDecodeFrameDriver(decoder, chain, &dest, mode, false, nullptr));
      EXPECT_EQ(a, b);
    }
  }
  ProResDecoderFree(decoder);
  ProResDecoderClose(handle);
}

// Scale pairs outside the ten have no writer; neither do the formats without reduced
// writers, and such a decode leaves the destination untouched.
TEST_F(ProResReducedYuvTest, SelectionOfReducedWriters) {
  for (uint32_t format : {PR_FMT_2VUY, PR_FMT_R408, PR_FMT_Y408, PR_FMT_V408, PR_FMT_Y416, PR_FMT_V216})
    for (int chroma : {2, 3, 1})
      for (bool alpha : {false, true})
        for (int hs = 0; hs <= 4; ++hs)
          for (int vs = 0; vs <= 4; ++vs) {
            SCOPED_TRACE("format " + std::to_string(format) + " chroma " + std::to_string(chroma) + " shifts " +
                         std::to_string(hs) + "," + std::to_string(vs));
            ProResPixelBuffer dest;
            dest.pixelFormat = format;
            dest.width = 1920;
            dest.height = 1080;
            dest.rowBytes = 1920 * 16;
            ProResConverter c;
            ProResSelectConverter(&c, &dest, chroma, hs, vs, alpha);
            const bool reduced = hs != 0 || vs != 0;
            const bool eightBit = format == PR_FMT_2VUY || format == PR_FMT_R408 || format == PR_FMT_Y408;
            // Including (0,0), this admits ten pairs: four with equal shifts and six that differ
            // by one. Shifts of 4 and the chroma value 1 are in the loops to exercise refusal.
            const bool pairOk = hs <= 3 && vs <= 3 && std::abs(hs - vs) <= 1;
            if (!reduced) continue;  // full size: the selection table's own test
            if (eightBit && pairOk && chroma != 1) {
              EXPECT_EQ(0, c.status);
              EXPECT_NE(nullptr, c.writeUnaligned);
              EXPECT_EQ(c.writeAligned, c.writeUnaligned);
              EXPECT_TRUE(c.direct);
              EXPECT_EQ(0, c.needsStoreFence);
              EXPECT_EQ((16 >> hs) * (format == PR_FMT_2VUY ? 2 : 4), c.columnBytes);
            } else {
              EXPECT_EQ(-1, c.status);
              EXPECT_EQ(nullptr, c.writeUnaligned);
              EXPECT_EQ(nullptr, c.writeAligned);
            }
          }
  // The writers with and without alpha differ; 4:2:2 and 4:4:4 differ.
  ProResPixelBuffer dest;
  dest.pixelFormat = PR_FMT_R408, dest.width = 64, dest.height = 64, dest.rowBytes = 256;
  ProResConverter a, b, c;
  ProResSelectConverter(&a, &dest, 2, 1, 1, true);
  ProResSelectConverter(&b, &dest, 2, 1, 1, false);
  ProResSelectConverter(&c, &dest, 3, 1, 1, true);
  EXPECT_NE(a.writeUnaligned, b.writeUnaligned);
  EXPECT_NE(a.writeUnaligned, c.writeUnaligned);

  ProResDecoderHandle *handle = ProResDecoderCreate(1, nullptr);
  ASSERT_NE(nullptr, handle);
  const ProResFixture &f = fixtures_->front();
  const ProResFrameHeader h = HeaderOf(f.frame);
  for (uint32_t format : {PR_FMT_V408, PR_FMT_Y416, PR_FMT_V216}) {
    const int rowBytes = ProResRowBytes(h.width, format, 2);
    std::vector<uint8_t> out((size_t)rowBytes * h.height, 0x77);
    ProResPixelBuffer d;
    d.base = out.data(), d.rowBytes = rowBytes, d.pixelFormat = format;
    d.width = h.width / 2, d.height = h.height / 2;
    EXPECT_EQ(-1, ProResDecodeFrame(handle, f.frame.data(), (int)f.frame.size(), &d, 2, false)) << format;
    // The fill must survive along with the -1 status, which shows that the refusal comes before
    // any pixel is stored.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t x) { return x == 0x77; })) << format;
  }
  ProResDecoderClose(handle);
}

}  // namespace
