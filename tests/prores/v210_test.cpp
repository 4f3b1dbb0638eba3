#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "prores/v210.h"
#include "prores/testkit.h"
#include "support/tempdir.h"

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Component k of a packed row (Cb Y Cr Y ... from the row's start).
uint32_t PackedAt(const uint8_t* p, int32_t k) {
  return (Le32(p + 16 * (k / 12) + 4 * (k % 12 / 3)) >> (10 * (k % 3))) & 0x3FF;
}

// Values of a row of width pixels in 16-bit order: 2 per pixel, and the Cr of an odd last
// pixel.
int32_t RowValues(int32_t width) { return 2 * width + (width & 1); }

TEST(ProResV210, RoundTripsAtAnyWidth) {
  Lcg g(1);
  for (int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 47, 48, 49, 104, 1919, 1920, 1921, 1922, 1923}) {
    const int32_t rows = 3, packed = ProResV210RowBytes(width);
    ASSERT_EQ(packed, (width + 5) / 6 * 16);
    const int32_t wideBytes = 4 * width + 12, packedPitch = packed + 20, values = RowValues(width);
    std::vector<uint8_t> wide(size_t(wideBytes * rows)), back(wide.size(), 0xEE);
    for (size_t i = 0; i < wide.size(); i += 2) {
      const uint16_t v = uint16_t((g.Next() % 1024) << 6);
      wide[i] = uint8_t(v), wide[i + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> pk(size_t(packedPitch * rows), 0xEE);
    ProResPackV210(wide.data(), wideBytes, pk.data(), packedPitch, width, rows);
    ProResUnpackV210(pk.data(), packedPitch, back.data(), wideBytes, width, rows);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* p = pk.data() + y * packedPitch;
      for (int32_t i = 0; i < packed; i += 4) EXPECT_EQ(Le32(p + i) >> 30, 0u);
      for (int32_t i = packed; i < packedPitch; ++i) EXPECT_EQ(p[i], 0xEE) << "past the packed row";
      const uint8_t* a = wide.data() + y * wideBytes;
      const uint8_t* b = back.data() + y * wideBytes;
      // Every value comes back, the Cr of an odd last pixel included.
      EXPECT_EQ(0, std::memcmp(a, b, size_t(2 * values))) << "width " << width;
      for (int32_t i = 2 * values; i < wideBytes; ++i) EXPECT_EQ(b[i], 0xEE) << "past the row";
      // The rest of a last partial group is black.
      for (int32_t x = width + (width & 1); x < (width + 5) / 6 * 6; ++x) {
        EXPECT_EQ(PackedAt(p, 2 * x), 512u) << "width " << width << " x " << x;
        EXPECT_EQ(PackedAt(p, 2 * x + 1), 64u);
      }
    }
  }
}

// ffmpeg's "v210" encoder (even widths only; an odd width is given its last Y twice) on
// random 4:2:2 planes: our packing agrees with its words value for value, and our
// unpacking of its rows gives back the planes, the last Cr of an odd width included.
TEST(ProResV210, AgreesWithFfmpeg) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  std::vector<int32_t> widths;
  for (int32_t w = 16; w <= 64; ++w) widths.push_back(w);
  for (int32_t w = 1916; w <= 1928; ++w) widths.push_back(w);
  const int32_t rows = 2;
  struct Planes {
    std::vector<uint16_t> y, cb, cr;  // 10-bit codes
  };
  std::vector<Planes> planes;
  Lcg g(70);
  std::string script = "set -e\ncd '" + dir.Path() + "'\n";
  for (int32_t w : widths) {
    const int32_t even = w + (w & 1), cw = (w + 1) / 2;
    Planes pl;
    // ffmpeg clips to 4..1019, leaving out the reserved codes
    for (int32_t i = 0; i < w * rows; ++i) pl.y.push_back(uint16_t(g.Range(4, 1019)));
    for (int32_t i = 0; i < cw * rows; ++i) pl.cb.push_back(uint16_t(g.Range(4, 1019)));
    for (int32_t i = 0; i < cw * rows; ++i) pl.cr.push_back(uint16_t(g.Range(4, 1019)));
    std::vector<uint16_t> file;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t x = 0; x < even; ++x) file.push_back(pl.y[size_t(r * w + std::min(x, w - 1))]);
    file.insert(file.end(), pl.cb.begin(), pl.cb.end());
    file.insert(file.end(), pl.cr.begin(), pl.cr.end());
    const std::string name = std::to_string(w);
    std::ofstream(dir.File((name + ".yuv").c_str()), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size() * 2));
    script += "ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv422p10le -s " + std::to_string(even) + "x" +
              std::to_string(rows) + " -i " + name + ".yuv -c:v v210 -f rawvideo -y " + name + ".v210\n";
    planes.push_back(std::move(pl));
  }
  std::ofstream(dir.File("run.sh")) << script;
  ASSERT_EQ(0, std::system(("sh '" + dir.File("run.sh") + "'").c_str()));

  for (size_t n = 0; n < widths.size(); ++n) {
    const int32_t w = widths[n], even = w + (w & 1), cw = (w + 1) / 2, values = RowValues(w);
    SCOPED_TRACE("width " + std::to_string(w));
    const Planes& pl = planes[n];
    const std::vector<uint8_t> theirs = ReadWholeFile(dir.File((std::to_string(w) + ".v210").c_str()));
    const int32_t theirPitch = (even + 47) / 48 * 128;
    ASSERT_EQ(theirs.size(), size_t(theirPitch * rows));
    // The 16-bit rows of the planes: Cb Y Cr Y ..., the odd last pixel's Cr after its Y.
    const int32_t widePitch = 4 * w + 4;
    std::vector<uint8_t> wide(size_t(widePitch * rows), 0);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t k = 0; k < values; ++k) {
        const int32_t x = k / 2;
        const uint16_t code = k & 1 ? pl.y[size_t(r * w + x)] : (x & 1 ? pl.cr : pl.cb)[size_t(r * cw + x / 2)];
        const uint16_t v = uint16_t(code << 6);
        wide[size_t(r * widePitch + 2 * k)] = uint8_t(v), wide[size_t(r * widePitch + 2 * k + 1)] = uint8_t(v >> 8);
      }
    const int32_t ourPitch = ProResV210RowBytes(w);
    std::vector<uint8_t> ours(size_t(ourPitch * rows));
    ProResPackV210(wide.data(), widePitch, ours.data(), ourPitch, w, rows);
    std::vector<uint8_t> unpacked(wide.size(), 0);
    ProResUnpackV210(theirs.data(), theirPitch, unpacked.data(), widePitch, w, rows);
    for (int32_t r = 0; r < rows; ++r) {
      int bad = 0;
      for (int32_t k = 0; k < values && bad < 5; ++k) {
        const uint32_t want = PackedAt(theirs.data() + r * theirPitch, k);
        const uint32_t got = PackedAt(ours.data() + r * ourPitch, k);
        const uint32_t back = Le16(&unpacked[size_t(r * widePitch + 2 * k)]);
        if (got != want || back != want << 6) ++bad;
        EXPECT_EQ(want, got) << "packed, row " << r << " value " << k;
        EXPECT_EQ(want << 6, back) << "unpacked, row " << r << " value " << k;
      }
    }
  }
}

TEST(ProResV210, FieldsAndEdges) {
  // Thirty low bits set: three values 65472.
  uint8_t src[16];
  std::memset(src, 0, sizeof src);
  src[0] = 0xFF, src[1] = 0xFF, src[2] = 0xFF, src[3] = 0x3F;
  uint8_t out[24];
  std::memset(out, 0, sizeof out);
  ProResUnpackV210(src, 16, out, 24, 6, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Le16(out + 2 * i), 65472);
  EXPECT_EQ(Le16(out + 6), 0);

  // Values 256, 32768 and 65216 give codes 4, 512 and 1019 in one word.
  uint8_t wide[24] = {};
  const uint16_t v[3] = {256, 32768, 65216};
  std::memcpy(wide, v, 6);
  uint8_t pk[16];
  ProResPackV210(wide, 24, pk, 16, 6, 1);
  EXPECT_EQ(Le32(pk), 4u | 512u << 10 | 1019u << 20);

  // Low bits below the ten never reach a neighbouring field.
  const uint16_t dirty[3] = {0x003F, 0xFFFF, 0x007F};
  std::memcpy(wide, dirty, 6);
  ProResPackV210(wide, 24, pk, 16, 6, 1);
  EXPECT_EQ(Le32(pk), 0u | 1023u << 10 | 1u << 20);

  // Width 7: two groups; unpacking stores 15 values, the last pixel's Cr included.
  std::vector<uint8_t> two(32, 0xFF);
  std::vector<uint8_t> unpacked(40, 0xEE);
  ProResUnpackV210(two.data(), 32, unpacked.data(), 40, 7, 1);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(Le16(&unpacked[2 * i]), 65472);
  for (int i = 30; i < 40; ++i) EXPECT_EQ(unpacked[i], 0xEE);

  // A pitch too small for the packed row leaves the destination untouched.
  std::vector<uint8_t> dst(64, 0xEE);
  ProResPackV210(wide, 24, dst.data(), 15, 6, 2);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
  ProResUnpackV210(two.data(), 15, dst.data(), 24, 6, 2);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
  ProResPackV210(wide, 24, dst.data(), 16, 6, 0);
  ProResPackV210(wide, 24, dst.data(), 16, 0, 1);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
}

}  // namespace
