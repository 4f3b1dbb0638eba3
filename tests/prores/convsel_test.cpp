/*
 * Tests the choice of a converter for a destination format, chroma format and scale, and the
 * finishing step that runs on a slice row after its macroblocks are written. The table test checks
 * the fields of the converter alone; the later tests get one through Select and hand it to
 * ProResFinishSliceRow. Depending on the format, that step packs or converts rows from an
 * intermediate buffer, or mends chroma in rows already in the destination, and then calls the row
 * hook if one is set. The reference is the packer or converter called directly, or a mean worked
 * out in the test.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <vector>

#include "prores/convsel.h"
#include "prores/v210.h"
#include "prores/w422.h"
#include "prores/wrgb.h"

namespace {

// Only its presence matters to the table: with a hook set, a "v216" destination gets the Cached
// writer and needs no store fence.
void Hook(const ProResRowHookRecord*) {}

struct Case {
  int32_t chroma;
  uint32_t format;
  int32_t hshift, vshift;
  int32_t rowBytes;  // 0: enough for 1920 pixels
  bool alpha;
  bool hook;
  int32_t status;
  uint32_t written;
  // True when the macroblock writers store straight into the destination. The served rows with
  // false go through an intermediate buffer in the written format, which the finishing step then
  // turns into the destination format.
  bool direct;
  int32_t columnBytes;
  ProResMacroblockWriter aligned, unaligned;
  int32_t fence;
};

// Column bytes are (16 >> hshift) pixels times the bytes of a pixel in the written format: "b64a"
// gives 16 * 8 = 128, or 64 at hshift 1, and an unknown format gives 0. A refused row has status
// -1 for an unsupported combination or -4 for a row pitch that is too small, and then both writers
// are null and the fence is 0. Formats without an alpha channel, such as "R10k", keep the same
// writer when alpha is present.
const Case kCases[] = {
    // 4:4:4 RGB: written directly, streaming.
    {3, PR_FMT_B64A, 0, 0, 0, true, false, 0, PR_FMT_B64A, true, 128, ProResWriteB64aFrom444Alpha, ProResWriteB64aFrom444AlphaU, 1},
    {3, PR_FMT_B64A, 0, 0, 0, false, false, 0, PR_FMT_B64A, true, 128, ProResWriteB64aFrom444, ProResWriteB64aFrom444U, 1},
    {3, PR_FMT_ARGB32, 0, 0, 0, true, false, 0, PR_FMT_ARGB32, true, 64, ProResWriteArgb32From444Alpha, ProResWriteArgb32From444AlphaU, 1},
    {3, PR_FMT_BGRA, 0, 0, 0, false, false, 0, PR_FMT_BGRA, true, 64, ProResWriteBgraFrom444, ProResWriteBgraFrom444U, 1},
    {3, PR_FMT_R10K, 0, 0, 0, true, false, 0, PR_FMT_R10K, true, 64, ProResWriteR10kFrom444, ProResWriteR10kFrom444U, 1},
    {3, PR_FMT_R210, 0, 0, 0, false, false, 0, PR_FMT_R210, true, 64, ProResWriteR210From444, ProResWriteR210From444U, 1},
    {3, PR_FMT_N302, 0, 0, 0, false, false, 0, PR_FMT_N302, true, 64, ProResWriteN302From444, ProResWriteN302From444U, 1},
    {3, PR_FMT_L302, 0, 0, 0, false, false, -1, PR_FMT_L302, true, 64, nullptr, nullptr, 0},
    // 4:2:2 RGB: through "v216" rows with ordinary stores.
    {2, PR_FMT_B64A, 0, 0, 0, true, false, 0, PR_FMT_V216, false, 64, ProResWriteV216From422Cached, ProResWriteV216From422Cached, 0},
    {2, PR_FMT_ARGB32, 0, 0, 0, false, false, 0, PR_FMT_V216, false, 64, ProResWriteV216From422Cached, ProResWriteV216From422Cached, 0},
    {2, PR_FMT_R10K, 0, 0, 0, false, false, 0, PR_FMT_V216, false, 64, ProResWriteV216From422Cached, ProResWriteV216From422Cached, 0},
    {2, PR_FMT_L302, 0, 0, 0, false, false, -1, PR_FMT_V216, false, 64, nullptr, nullptr, 0},
    // 4:2:2 deep formats.
    {2, PR_FMT_V216, 0, 0, 0, false, false, 0, PR_FMT_V216, true, 64, ProResWriteV216From422, ProResWriteV216From422U, 1},
    {2, PR_FMT_V216, 0, 0, 0, false, true, 0, PR_FMT_V216, true, 64, ProResWriteV216From422Cached, ProResWriteV216From422Cached, 0},
    {2, PR_FMT_Y416, 0, 0, 0, true, false, 0, PR_FMT_Y416, true, 128, ProResWriteY416From422Alpha, ProResWriteY416From422AlphaU, 1},
    {2, PR_FMT_Y416, 0, 0, 0, false, false, 0, PR_FMT_Y416, true, 128, ProResWriteY416From422, ProResWriteY416From422U, 1},
    {2, PR_FMT_R4FL, 0, 0, 0, true, false, 0, PR_FMT_R4FL, true, 256, ProResWriteR4flFrom422Alpha, ProResWriteR4flFrom422AlphaU, 1},
    {2, PR_FMT_R4FL, 0, 0, 0, false, false, 0, PR_FMT_R4FL, true, 256, ProResWriteR4flFrom422, ProResWriteR4flFrom422U, 1},
    {2, PR_FMT_W216, 0, 0, 0, false, false, 0, PR_FMT_W216, true, 64, ProResWriteW216From422, ProResWriteW216From422, 0},
    {2, PR_FMT_V210, 0, 0, 0, false, false, 0, PR_FMT_W216, false, 64, ProResWriteW216From422, ProResWriteW216From422, 0},
    // "v210": the packer needs ceil(width / 6) * 16 bytes a row (5136 at 1921 pixels).
    {2, PR_FMT_V210, 0, 0, 5136, false, false, 0, PR_FMT_W216, false, 64, ProResWriteW216From422, ProResWriteW216From422, 0},
    {2, PR_FMT_V210, 0, 0, 5135, false, false, -4, PR_FMT_W216, false, 64, nullptr, nullptr, 0},
    {2, PR_FMT_V210, 0, 0, 5122, false, false, -4, PR_FMT_W216, false, 64, nullptr, nullptr, 0},
    // Reduced scales: every writer here reads full-size blocks.
    {3, PR_FMT_B64A, 1, 1, 0, false, false, -1, PR_FMT_B64A, true, 64, nullptr, nullptr, 0},
    {3, PR_FMT_B64A, 0, 1, 0, false, false, -1, PR_FMT_B64A, true, 128, nullptr, nullptr, 0},
    {2, PR_FMT_B64A, 1, 0, 0, false, false, -1, PR_FMT_V216, false, 32, nullptr, nullptr, 0},
    {2, PR_FMT_Y416, 2, 2, 0, false, false, -1, PR_FMT_Y416, true, 32, nullptr, nullptr, 0},
    {2, PR_FMT_V210, 3, 3, 0, false, false, -1, PR_FMT_W216, false, 8, nullptr, nullptr, 0},
    {2, PR_FMT_V216, 0, 2, 0, false, false, -1, PR_FMT_V216, true, 64, nullptr, nullptr, 0},
    // Formats without writers, and bad chroma formats.
    {2, PR_FMT_YUVS, 0, 0, 0, false, false, -1, PR_FMT_YUVS, true, 32, nullptr, nullptr, 0},
    {3, PR_FMT_B64V, 0, 0, 0, false, false, -1, PR_FMT_B64V, true, 128, nullptr, nullptr, 0},
    {2, ProResFourCC("abcd"), 0, 0, 0, false, false, -1, ProResFourCC("abcd"), true, 0, nullptr, nullptr, 0},
    {1, PR_FMT_B64A, 0, 0, 0, false, false, -1, PR_FMT_B64A, true, 128, nullptr, nullptr, 0},
    {0, PR_FMT_V216, 0, 0, 0, false, false, -1, PR_FMT_V216, true, 64, nullptr, nullptr, 0},
};

TEST(ProResConvSel, SelectionTable) {
  int row = 0;
  for (const Case& c : kCases) {
    ProResPixelBuffer dst;
    dst.pixelFormat = c.format;
    dst.width = 1921;
    dst.height = 1080;
    // 1936 is 1921 rounded up to whole macroblocks, and 16 bytes hold a pixel of the widest format
    // here, "r4fl", so the default pitch is large enough for each row of the table.
    dst.rowBytes = c.rowBytes ? c.rowBytes : 1936 * 16;
    if (c.hook) dst.rowHook = Hook;
    ProResConverter conv;
    // A value that no row expects, so a selection that left the status alone would fail.
    conv.status = 99;
    ProResConverter* r = ProResSelectConverter(&conv, &dst, c.chroma, c.hshift, c.vshift, c.alpha);
    EXPECT_EQ(r, &conv);
    SCOPED_TRACE(testing::Message() << "row " << row++);
    EXPECT_EQ(conv.status, c.status);
    EXPECT_EQ(conv.destination, &dst);
    EXPECT_EQ(conv.chromaFormat, c.chroma);
    EXPECT_EQ(conv.hasAlpha, c.alpha);
    EXPECT_EQ(conv.writtenFormat, c.written);
    EXPECT_EQ(conv.direct, c.direct);
    EXPECT_EQ(conv.columnBytes, c.columnBytes);
    EXPECT_EQ(conv.writeAligned, c.aligned);
    EXPECT_EQ(conv.writeUnaligned, c.unaligned);
    EXPECT_EQ(conv.needsStoreFence, c.fence);
  }
  ProResConverter conv;
  // Without a destination there is no format to choose by: the status is -1 and no writer is set.
  ProResSelectConverter(&conv, nullptr, 2, 0, 0, false);
  EXPECT_EQ(conv.status, -1);
  EXPECT_EQ(conv.writeUnaligned, nullptr);
}

// Runs the finishing step for one slice row of a 4:2:2 frame into dst.
ProResConverter Select(ProResPixelBuffer& dst, int32_t chroma, bool alpha) {
  ProResConverter c;
  // The converter holds the address of dst, as the table test shows, so dst comes in by reference
  // and must outlive the converter that is returned.
  ProResSelectConverter(&c, &dst, chroma, 0, 0, alpha);
  EXPECT_EQ(c.status, 0);
  return c;
}

std::vector<uint8_t> RandomRows(size_t n, uint32_t seed, uint32_t mask = 0xFFFF) {
  // Fills 16-bit little-endian words, two bytes a step, so n must be even. The mask picks the bits
  // that may be set: 0xFFC0 leaves 10-bit codes in the upper bits of each word.
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i += 2) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t x = (seed >> 8) & mask;
    v[i] = uint8_t(x), v[i + 1] = uint8_t(x >> 8);
  }
  return v;
}

TEST(ProResConvSel, FinishPacksV210Rows) {
  // 121 macroblocks of 16 pixels cover 1921 pixels, at 64 bytes each in the intermediate rows.
  const int32_t width = 1921, rows = 4, bufBytes = 121 * 64;
  const std::vector<uint8_t> buf = RandomRows(size_t(bufBytes * rows), 3, 0xFFC0);
  ProResPixelBuffer dst;
  dst.pixelFormat = PR_FMT_V210, dst.width = width, dst.height = rows;
  dst.rowBytes = ProResV210RowBytes(width) + 16;
  // Both images start as the same 0xEE fill and are compared whole, so a byte written into the 16
  // spare bytes of a row by only one of the two calls shows as a difference.
  std::vector<uint8_t> got(size_t(dst.rowBytes * rows), 0xEE), want(got);
  dst.base = got.data();
  const ProResConverter c = Select(dst, 2, false);
  ProResFinishSliceRow(&c, buf.data(), bufBytes, nullptr, 0, got.data(), dst.rowBytes, width, rows, 1, nullptr);
  ProResPackV210(buf.data(), bufBytes, want.data(), dst.rowBytes, width, rows);
  EXPECT_EQ(got, want);
}

TEST(ProResConvSel, FinishConvertsRgbRows) {
  for (uint32_t f : {PR_FMT_ARGB32, PR_FMT_BGRA, PR_FMT_B64A, PR_FMT_R10K, PR_FMT_N302, PR_FMT_R210})
    for (bool alpha : {false, true}) {
      // 37 pixels take three macroblocks, 48 pixels: 192 bytes of "v216" and 96 bytes of 16-bit
      // alpha a row. The destination pitch of 8 * 48 suits the widest format in the list, "b64a".
      const int32_t width = 37, rows = 3, bufBytes = 3 * 64;
      const std::vector<uint8_t> buf = RandomRows(size_t(bufBytes * rows), 5);
      const std::vector<uint8_t> alphaRows = RandomRows(size_t(96 * rows), 7);
      ProResPixelBuffer dst;
      dst.pixelFormat = f, dst.width = width, dst.height = rows, dst.rowBytes = 8 * 48;
      std::vector<uint8_t> got(size_t(dst.rowBytes * rows), 0xEE), want(got);
      const ProResConverter c = Select(dst, 2, alpha);
      ProResFinishSliceRow(&c, buf.data(), bufBytes, alphaRows.data(), 96, got.data(), dst.rowBytes, width,
                           rows, 9, nullptr);
      // Only these three formats have a channel for alpha. For the 10-bit ones the finished rows
      // must equal the conversion without alpha even when the frame has some.
      const bool withAlpha = alpha && (f == PR_FMT_ARGB32 || f == PR_FMT_BGRA || f == PR_FMT_B64A);
      ProResConvertV216ToRgb(f, withAlpha)(buf.data(), bufBytes, alphaRows.data(), 96, want.data(),
                                           dst.rowBytes, width, rows, 9, nullptr);
      EXPECT_EQ(got, want) << std::hex << f;
    }
}

uint16_t Word(const std::vector<uint8_t>& v, size_t at) {
  uint16_t w;
  std::memcpy(&w, &v[at], 2);
  return w;
}

TEST(ProResConvSel, FinishMendsY416Seams) {
  // The widths cover a last pixel in the last column of a macroblock (16, 1920), one pixel into
  // the next (17, 1921), and even and odd ends elsewhere. At width 30, x = 15 becomes the mean of
  // pixels 14 and 16, and x = 29 takes the chroma of pixel 28.
  for (int32_t width : {1920, 1912, 1918, 1921, 16, 17, 18, 30}) {
    const int32_t rows = 2, mbs = (width + 15) / 16, rowBytes = mbs * 128;
    ProResPixelBuffer dst;
    dst.pixelFormat = PR_FMT_Y416, dst.width = width, dst.height = rows, dst.rowBytes = rowBytes;
    std::vector<uint8_t> img = RandomRows(size_t(rowBytes * rows), 11), before = img;
    const ProResConverter c = Select(dst, 2, false);
    ProResFinishSliceRow(&c, nullptr, 0, nullptr, 0, img.data(), rowBytes, width, rows, 1, nullptr);
    int32_t mended = 0;
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < mbs * 16; ++x)
        for (int ch = 4; ch <= 6; ch += 2) {
          // A pixel is four 16-bit words, alpha, luma and two chroma, so the chroma words lie at
          // bytes 4 and 6.
          const size_t at = size_t(y * rowBytes + 8 * x + ch);
          uint16_t want = Word(before, at);
          if (x % 16 == 15 && x + 1 < width) {
            // The mean rounds halves up: 3 and 4 give (3 + 4 + 1) >> 1 = 4. The sum is taken in
            // int, so two words near 65535 do not overflow.
            want = uint16_t((Word(before, at - 8) + Word(before, at + 8) + 1) >> 1);
            if (ch == 4 && y == 0) ++mended;
          } else if (width % 2 == 0 && x == width - 1) {
            // the last pixel of an even width: its own pair's chroma
            want = Word(before, at - 8);
          }
          ASSERT_EQ(Word(img, at), want) << "width " << width << " x " << x;
        }
    // Counted for one chroma word of one row: width 17 has one seam (16 / 16), width 16 has none
    // (15 / 16 = 0).
    EXPECT_EQ(mended, (width - 1) / 16) << width;
    // Alpha and luma are never changed.
    for (size_t i = 0; i < img.size(); i += 8) EXPECT_EQ(0, std::memcmp(&img[i], &before[i], 4));
  }
}

TEST(ProResConvSel, FinishMendsR4flSeams) {
  const int32_t width = 40, rows = 2, rowBytes = 48 * 16 + 16;
  ProResPixelBuffer dst;
  dst.pixelFormat = PR_FMT_R4FL, dst.width = width, dst.height = rows, dst.rowBytes = rowBytes;
  std::vector<float> img(size_t(rowBytes * rows / 4));
  // Sevenths are mostly not exact in binary, so the sums can need rounding and the rounding mode
  // can matter.
  for (size_t i = 0; i < img.size(); ++i) img[i] = float(i % 97) / 7.0f;
  const std::vector<float> before = img;
  const ProResConverter c = Select(dst, 2, false);
  // The caller's rounding mode neither changes the means nor survives the call changed.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  ProResFinishSliceRow(&c, nullptr, 0, nullptr, 0, reinterpret_cast<uint8_t*>(img.data()), rowBytes, width, rows,
                       1, nullptr);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  // The expected means below must be computed in round-to-nearest, because the floats are compared
  // for equality.
  std::fesetround(FE_TONEAREST);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < 48; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        // The index counts floats: 784 / 4 = 196 a row, of which the last four are the spare pixel
        // that the loop leaves out.
        const size_t at = size_t(y * rowBytes / 4 + 4 * x + ch);
        float want = before[at];
        if (ch >= 2 && (x == 15 || x == 31)) want = (before[at - 4] + before[at + 4]) * 0.5f;
        if (ch >= 2 && x == width - 1) want = before[at - 4];  // even width: its own pair's chroma
        EXPECT_EQ(img[at], want) << x;
      }
}

struct HookLog {
  // The hook is a plain function that receives only the record, so the log has to be static. It
  // outlives a test and must be cleared before use.
  static inline std::vector<ProResRowHookRecord> calls;
  static void Record(const ProResRowHookRecord* r) { calls.push_back(*r); }
};

TEST(ProResConvSel, FinishCallsRowHookLast) {
  HookLog::calls.clear();
  ProResPixelBuffer dst;
  std::vector<uint8_t> img(64 * 16 * 4);
  dst.base = img.data(), dst.pixelFormat = PR_FMT_V216, dst.width = 64, dst.height = 16, dst.rowBytes = 64 * 4;
  dst.rowHook = HookLog::Record;
  const ProResConverter c = Select(dst, 2, false);
  // The call covers 7 rows from the second row on and a width of 48 in a 64-pixel frame, so the
  // record must tell the two widths apart. The rows are written directly, so no intermediate
  // buffer is passed, and the hook sees the destination address both as its rows and as its
  // destination.
  ProResFinishSliceRow(&c, nullptr, 0, nullptr, 0, img.data() + 256, 256, 48, 7, 1, nullptr);
  ASSERT_EQ(HookLog::calls.size(), 1u);
  const ProResRowHookRecord& r = HookLog::calls[0];
  EXPECT_EQ(r.rows, img.data() + 256);
  EXPECT_EQ(r.destination, img.data() + 256);
  EXPECT_EQ(r.width, 48);
  EXPECT_EQ(r.destWidth, 64);
  EXPECT_EQ(r.rowBytes, 256);
  EXPECT_EQ(r.destRowBytes, 256);
  EXPECT_EQ(r.rowCount, 7);
}

}  // namespace
