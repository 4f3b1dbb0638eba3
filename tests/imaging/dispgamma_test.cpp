// The camera view's display conversions against numpy: the 8-bit table bit
// for bit with the single-precision formula, 16-bit and float frames (NaN,
// negatives, values above 1) within one level of 255 * (v * E^gamma)^(1/gamma)
// clamped; the identity copies; exposure 2 on mid-grey; the same bytes on 0,
// 1, 4 and 16 workers; sizes below one chunk and odd widths.
#include "imaging/dispgamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"
#include "imaging/image.h"
#include "support/tempdir.h"

namespace {

// An absolute path, so the search path has no say in which interpreter runs.
const char* const kPython = "/usr/bin/python3";

// The shell's exit status is 0 only if the interpreter exists and the import works. Tests that
// need the peer skip themselves otherwise, so a machine without numpy still passes the rest.
bool HaveNumpy() { return std::system((std::string(kPython) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0; }

template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& v) {
  // Writes the bare elements in host byte order with no header, which is what np.fromfile expects.
  // A failed ASSERT leaves only this helper, not the test that called it.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(v.data(), sizeof(T), v.size(), f);
  std::fclose(f);
}

template <typename T>
std::vector<T> ReadRaw(const std::string& path, size_t n) {
  // A missing or short file gives an empty vector, so a partly written result cannot pass for
  // data. Bytes after the first n elements are not looked at.
  std::vector<T> v(n);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  const size_t got = std::fread(v.data(), sizeof(T), n, f);
  std::fclose(f);
  if (got != n) return {};
  return v;
}

// The peer: every case's 8-bit table (float32 formula, as uint8) or the exact
// display value of each sample (float64) of an input file.
const char* const kPeer = R"(
import sys, numpy as np
mode, gamma, exposure, src, dst = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
if mode == "table8":
    e = np.float32(2.0 ** (exposure / 2.0))
    k = e * np.float32(255)
    inv = np.float32(1) / np.float32(gamma)
    i = np.arange(256, dtype=np.float32)
    v = np.power(i * np.float32(0.003921569), inv) * k
    v = np.rint(np.clip(v, np.float32(0), np.float32(255))).astype(np.uint8)
    v[0] = 0
    v.tofile(dst)
else:
    if mode == "u16":
        x = np.fromfile(src, dtype=np.uint16).astype(np.float64) / 65535.0
    else:
        x = np.fromfile(src, dtype=np.float32).astype(np.float64)
    e = 2.0 ** (exposure / 2.0)
    with np.errstate(invalid="ignore"):
        y = np.where(x > 0, x, 0.0)
        y = 255.0 * np.power(y * e ** gamma, 1.0 / gamma)
    y = np.clip(np.nan_to_num(y, nan=0.0, posinf=255.0), 0.0, 255.0)
    y.tofile(dst)
)";

// Runs the Python script in a temporary directory of its own. The script, the inputs and the
// outputs all lie there, so a Peer must outlive the use of any path that File returned.
class Peer {
 public:
  // The length comes from strlen, so the terminating null stays out of the script.
  Peer() { script_ = dir_.File("peer.py"); WriteRaw(script_, std::vector<char>(kPeer, kPeer + std::strlen(kPeer))); }
  bool Run(const char* mode, double gamma, double exposure, const std::string& in, const std::string& out) {
    char args[128];
    // 17 significant digits let Python read back exactly the same double, so both sides compute
    // with equal settings. Gamma 2.2 with exposure -1.5 in mode u16 becomes " u16
    // 2.2000000000000002 -1.5 ".
    std::snprintf(args, sizeof args, " %s %.17g %.17g ", mode, gamma, exposure);
    // The single quotes keep paths with spaces as one argument each.
    const std::string cmd = std::string(kPython) + " '" + script_ + "'" + args + "'" + in + "' '" + out + "'";
    return std::system(cmd.c_str()) == 0;
  }
  std::string File(const char* name) const { return dir_.File(name); }

 private:
  TempDir dir_;
  std::string script_;
};

struct Setting {
  double gamma, exposure;
};
// Exposure scales the displayed value by 2^(exposure / 2) after the gamma curve: 2.0 doubles it,
// -4.0 quarters it, 10.0 multiplies it by 32. The first pair is the identity, which the bitmap
// tests treat separately.
const Setting kSettings[] = {{1.0, 0.0}, {2.0, 0.0}, {0.5, 0.0}, {1.0, 2.0}, {2.2, -1.5}, {0.45, 3.0}, {2.0, -4.0},
                             {10.0, 0.0}, {0.01, 0.0}, {1.3, 10.0}, {1.0, -10.0}};

TEST(DisplayGamma, EightBitTableIsNumpysSinglePrecisionFormula) {
  if (!HaveNumpy()) GTEST_SKIP() << "numpy is not installed";
  Peer peer;
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(testing::Message() << "gamma " << s.gamma << " exposure " << s.exposure);
    const std::string out = peer.File("t8.u8");
    // This mode reads no input, but the script takes the output path from the fifth argument, so a
    // dash fills the fourth place.
    ASSERT_TRUE(peer.Run("table8", s.gamma, s.exposure, "-", out));
    const std::vector<uint8_t> want = ReadRaw<uint8_t>(out, 256);
    ASSERT_EQ(want.size(), 256u);
    uint8_t ours[256];
    DisplayGammaTable8(s.gamma, s.exposure, ours);
    // No tolerance, since both sides round the same single-precision result. With gamma 2 and
    // exposure 0, entry 64 is sqrt(0.251) * 255 = 127.75, so 128.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ours[i], want[i]) << "entry " << i;
  }
}

// A 24-bit bitmap of random bytes with its padding filled too.
std::vector<uint8_t> RandomDib(const DibHeader& h, uint32_t seed) {
  // The row size includes the padding: 37 pixels at 24 bits are 111 bytes, stored as 112. Random
  // padding makes it visible if a conversion clears or converts those bytes.
  std::vector<uint8_t> v(static_cast<size_t>(DisplayRowBytes(h.width, h.bitCount)) * h.height);
  std::mt19937 rng(seed);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

DibHeader Header(int32_t w, int32_t h, int bits) {
  // Fields not set below stay zero.
  DibHeader d{};
  d.size = 40, d.width = w, d.height = h, d.planes = 1, d.bitCount = static_cast<uint16_t>(bits);
  return d;
}

TEST(DisplayGamma, EightBitBitmapsGoThroughTheTable) {
  for (int bits : {24, 32})
    for (const Setting& s : kSettings) {
      SCOPED_TRACE(testing::Message() << bits << " bits, gamma " << s.gamma << " exposure " << s.exposure);
      const DibHeader h = Header(37, 45, bits);
      const std::vector<uint8_t> src = RandomDib(h, 11);
      // The fill value shows bytes that were not written. Padding is compared too, so a separate
      // output must receive the source's padding.
      std::vector<uint8_t> dst(src.size(), 0xCD), inplace = src;
      ASSERT_TRUE(ApplyGammaExposure8(h, src.data(), dst.data(), s.gamma, s.exposure));
      ASSERT_TRUE(ApplyGammaExposure8(h, inplace.data(), inplace.data(), s.gamma, s.exposure));
      uint8_t t[256];
      DisplayGammaTable8(s.gamma, s.exposure, t);
      // Gamma 1 with exposure 0 must reproduce the source exactly, so the expected byte is taken
      // from the source and not from the table.
      const bool identity = s.gamma == 1.0 && s.exposure == 0.0;
      const int64_t stride = DisplayRowBytes(h.width, bits);
      for (int32_t y = 0; y < h.height; ++y)
        for (int64_t i = 0; i < stride; ++i) {
          const size_t at = static_cast<size_t>(y * stride + i);
          // In 24-bit rows everything from 3 * width on is padding; 32-bit rows have none, but the
          // fourth byte of each pixel is not a colour.
          const bool colour = bits == 24 ? i < 3 * h.width : i % 4 != 3;
          const uint8_t want = identity || !colour ? src[at] : t[src[at]];
          ASSERT_EQ(dst[at], want) << "row " << y << " byte " << i;
          ASSERT_EQ(inplace[at], want) << "row " << y << " byte " << i;
        }
    }
}

// Every byte of the output and of the in-place copy (the same size) is
// want(byte offset); the output lies in block, filled with 0xCD, and nothing
// beside it was written.
template <class Want>
void ExpectEveryByte(const uint8_t* out, const std::vector<uint8_t>& inplace, const std::vector<uint8_t>& block,
                     Want want) {
  // Counts the mismatches and reports once, because a large frame has more than eight million
  // bytes and a failure for each would swamp the log.
  int64_t wrong = 0, first = -1;
  for (int64_t at = 0; at < static_cast<int64_t>(inplace.size()); ++at) {
    const uint8_t w = want(at);
    if (out[at] != w || inplace[size_t(at)] != w) {
      if (first < 0) first = at;
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "first at byte " << first;
  // The caller must leave at least one spare byte of fill after the output.
  EXPECT_EQ(out[inplace.size()], 0xCD);
  // The output may start exactly at the block's first byte, when the block is already aligned and
  // the shift is 0; then there is no byte in front to read.
  if (out > block.data()) EXPECT_EQ(out[-1], 0xCD);
}

// Frames past the streaming size (8 MB of output) and small ones, rows with
// and without padding, outputs at every offset from a 32-byte boundary and
// in place: each byte is the table's entry for its source byte (the fourth
// byte of 32-bit pixels and the padding unchanged), on the vector and on
// the plain code path.
TEST(DisplayGamma, LargeAndShiftedBitmapsGoThroughTheTable) {
  // The first three cases exceed 8 MB (8388608 bytes) of output: 2048 * 3 * 1400 is 8601600, and
  // 2051 pixels pad from 6153 to 6156 bytes a row, giving 8439876. Of the small ones, only the
  // 11-wide case has padding, 33 to 36 bytes.
  struct Case {
    int32_t w, h, bits;
  } cases[] = {{2048, 1400, 24}, {2051, 1371, 24}, {1500, 1500, 32}, {40, 3, 24}, {9, 5, 32}, {11, 4, 24}};
  uint8_t t[256];
  DisplayGammaTable8(2.2, 1.0, t);
  // CpuFeatures is shared by the whole process, so the plain runs must put it back or later tests
  // would run without the vector path.
  const uint32_t saved = CpuFeatures;
  ParallelTaskPool pool(3);
  for (const bool plain : {false, true})
    for (const Case& c : cases)
      for (const int shift : {0, 1, 7, 30}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.bits << " bits, output shifted "
                                        << shift << (plain ? ", plain path" : ""));
        const DibHeader h = Header(c.w, c.h, c.bits);
        const std::vector<uint8_t> src = RandomDib(h, 23);
        // The 64 spare bytes cover the worst case: up to 31 to reach the boundary plus a shift of
        // 30 makes 61, which still leaves room for the guard byte after the output.
        std::vector<uint8_t> block(src.size() + 64, 0xCD);
        // Moves up to the next 32-byte boundary, then off it by shift. An address with remainder
        // 16 advances by 16; the outer remainder turns a step of 32 into 0 for an address already
        // aligned.
        uint8_t* out = block.data() + (32 - reinterpret_cast<uintptr_t>(block.data()) % 32) % 32 + shift;
        std::vector<uint8_t> inplace = src;
        if (plain) CpuFeatures = 0;
        // The separate output is written through the pool and the in-place one on the inline
        // runner, so both ways of running meet every size and shift. The result is kept in a
        // variable because a failing ASSERT here would return before CpuFeatures is restored.
        const bool ok = ApplyGammaExposure8(h, src.data(), out, 2.2, 1.0, DisplayRunner::Pool(&pool)) &&
                        ApplyGammaExposure8(h, inplace.data(), inplace.data(), 2.2, 1.0, DisplayRunner::Inline());
        CpuFeatures = saved;
        ASSERT_TRUE(ok);
        const int64_t stride = DisplayRowBytes(c.w, c.bits);
        ExpectEveryByte(out, inplace, block, [&](int64_t at) {
          const int64_t i = at % stride;
          const bool colour = c.bits == 24 ? i < 3 * c.w : i % 4 != 3;
          return colour ? t[src[size_t(at)]] : src[size_t(at)];
        });
      }
}

TEST(DisplayGamma, ExposureTwoDoublesMidGreyAndBlackStaysBlack) {
  uint8_t t[256];
  DisplayGammaTable8(1.0, 2.0, t);
  // 127 doubles to 254 and still fits; from 128 on the doubled value passes 255 and is clamped.
  for (int v : {10, 50, 64, 100, 127}) EXPECT_NEAR(t[v], 2 * v, 1) << v;
  for (int v : {128, 200, 255}) EXPECT_EQ(t[v], 255) << v;
  for (const Setting& s : kSettings) {
    DisplayGammaTable8(s.gamma, s.exposure, t);
    EXPECT_EQ(t[0], 0);
  }
  // The same on a float frame: 0.25 shows as 2 * 0.25 * 255; 0 stays 0.
  std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)> img(NewGenericFloat(2, 1, 1.0f), [](ImgBuffer* b) { b->Release(); });
  const float row[6] = {0.25f, 0.25f, 0.25f, 0.0f, 0.0f, 0.0f};
  img->PutRowFloat(0, 0, 2, row);
  DibHeader h{};
  uint8_t* bits = nullptr;
  size_t bytes = 0;
  // The function supplies the pixel buffer through bits, and the test frees it with std::free.
  ASSERT_TRUE(GammaToDibFloat(*img, h, &bits, &bytes, 1.0, 2.0));
  // 2 * 0.25 * 255 is 127.5, so both 127 and 128 are accepted.
  EXPECT_NEAR(bits[0], 127.5, 1);
  EXPECT_EQ(bits[3], 0);
  std::free(bits);
}

TEST(DisplayGamma, IdentityCopiesByteForByte) {
  for (int bits : {24, 32}) {
    const DibHeader h = Header(33, 7, bits);
    const std::vector<uint8_t> src = RandomDib(h, 3);
    std::vector<uint8_t> dst(src.size(), 0), same = src;
    ASSERT_TRUE(ApplyGammaExposure8(h, src.data(), dst.data(), 1.0, 0.0));
    EXPECT_EQ(dst, src);
    ASSERT_TRUE(ApplyGammaExposure8(h, same.data(), same.data(), 1.0, 0.0));
    EXPECT_EQ(same, src);
    std::fill(dst.begin(), dst.end(), 0);
    // Channel 0 selects no channel: the bitmap comes through unchanged.
    ASSERT_TRUE(ApplyChannel8(h, src.data(), dst.data(), 0));
    EXPECT_EQ(dst, src);
  }
  const DibHeader bad = Header(0, 5, 24);
  // Both calls must refuse before touching pixels: a 4 x 4 bitmap at 16 bits would need 32 bytes,
  // and this buffer has 16.
  uint8_t b[16] = {};
  EXPECT_FALSE(ApplyGammaExposure8(bad, b, b, 2.0, 0.0));
  EXPECT_FALSE(ApplyChannel8(Header(4, 4, 16), b, b, 2));
}

TEST(DisplayGamma, ChannelTakesItsByteIntoAllThree) {
  // The same channel number means a different byte at each depth: 2 is byte 2 of a 24-bit pixel
  // but byte 0 of a 32-bit one, and 4 is the reverse. Channel 3 is the middle byte in both, and so
  // are the other numbers tried here, 1 and 7.
  struct Case {
    int bits;
    uint32_t channel;
    int byte;  // the source byte shown
  } cases[] = {{24, 2, 2}, {24, 3, 1}, {24, 4, 0}, {24, 7, 1}, {32, 2, 0}, {32, 3, 1}, {32, 4, 2}, {32, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, channel " << c.channel);
    const DibHeader h = Header(13, 5, c.bits);
    const std::vector<uint8_t> src = RandomDib(h, 9);
    std::vector<uint8_t> dst(src.size(), 0), inplace = src;
    ASSERT_TRUE(ApplyChannel8(h, src.data(), dst.data(), c.channel));
    ASSERT_TRUE(ApplyChannel8(h, inplace.data(), inplace.data(), c.channel));
    // In place, the chosen byte is itself overwritten, so it has to be read before its pixel is
    // written.
    EXPECT_EQ(inplace, dst);
    const int64_t stride = DisplayRowBytes(h.width, c.bits);
    const int px = c.bits / 8;
    for (int32_t y = 0; y < h.height; ++y)
      for (int32_t x = 0; x < h.width; ++x) {
        const size_t at = static_cast<size_t>(y * stride + x * px);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(dst[at + k], src[at + c.byte]) << x << "," << y;
        if (px == 4) ASSERT_EQ(dst[at + 3], src[at + 3]);
      }
  }
}

// The channel on frames past the streaming size and small ones, rows with and
// without padding, widths that end inside a vector step, outputs at every
// offset from a 32-byte boundary and in place: each colour byte is its
// pixel's byte of the channel, the fourth byte of 32-bit pixels and the
// padding unchanged, on the vector and the plain code path.
TEST(DisplayGamma, LargeAndShiftedBitmapsShowTheirChannel) {
  // The small widths vary how a row ends: 64 pixels make 192 bytes, a whole number of 32-byte
  // steps, while 67 make 201 and pad to 204. One pixel is the shortest row, 3 bytes padded to 4.
  struct Case {
    int32_t w, h, bits;
    uint32_t channel;
    int byte;  // the source byte shown
  } cases[] = {{2048, 1400, 24, 3, 1}, {2051, 1371, 24, 2, 2}, {1500, 1500, 32, 4, 2}, {1500, 1500, 32, 2, 0},
               {64, 3, 24, 4, 0},      {67, 5, 24, 3, 1},      {33, 4, 24, 2, 2},      {31, 2, 24, 4, 0},
               {9, 5, 32, 3, 1},       {17, 3, 32, 2, 0},      {1, 3, 24, 2, 2}};
  const uint32_t saved = CpuFeatures;
  ParallelTaskPool pool(3);
  for (const bool plain : {false, true})
    for (const Case& c : cases)
      for (const int shift : {0, 1, 4, 7, 30}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.bits << " bits, channel " << c.channel
                                        << ", output shifted " << shift << (plain ? ", plain path" : ""));
        const DibHeader h = Header(c.w, c.h, c.bits);
        const std::vector<uint8_t> src = RandomDib(h, 29);
        std::vector<uint8_t> block(src.size() + 64, 0xCD);
        uint8_t* out = block.data() + (32 - reinterpret_cast<uintptr_t>(block.data()) % 32) % 32 + shift;
        std::vector<uint8_t> inplace = src;
        if (plain) CpuFeatures = 0;
        const bool ok = ApplyChannel8(h, src.data(), out, c.channel, DisplayRunner::Pool(&pool)) &&
                        ApplyChannel8(h, inplace.data(), inplace.data(), c.channel, DisplayRunner::Inline());
        // Restored before the assertion, which may leave the test.
        CpuFeatures = saved;
        ASSERT_TRUE(ok);
        const int64_t stride = DisplayRowBytes(c.w, c.bits);
        const int px = c.bits / 8;
        ExpectEveryByte(out, inplace, block, [&](int64_t at) {
          const int64_t i = at % stride;
          // The first condition leaves out the padding, the second the fourth byte of 32-bit
          // pixels.
          const bool colour = i < px * c.w && i % px < 3;
          // Goes back to the pixel's first byte, then on to the channel's. At width 67, offset 209
          // is byte 5 of row 1, so its pixel starts at 207 and channel 3 reads offset 208.
          return colour ? src[size_t(at - i % px + c.byte)] : src[size_t(at)];
        });
      }
}

// A high-depth frame: random samples plus the edge values in the first row.
struct Frame {
  int32_t w, h;
  std::vector<uint16_t> u16;  // RGBA
  std::vector<float> f32;     // RGB
};

// The same size and seed give the same frame. Floats run from -0.2 to 1.6, so clamping at both
// ends is met in the random part as well.
Frame MakeFrame(int32_t w, int32_t h, uint32_t seed) {
  Frame f{w, h, {}, {}};
  std::mt19937 rng(seed);
  const size_t n = static_cast<size_t>(w) * h;
  f.u16.resize(4 * n);
  f.f32.resize(3 * n);
  std::uniform_real_distribution<float> U(-0.2f, 1.6f);
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      f.u16[4 * i + k] = static_cast<uint16_t>(rng());
      f.f32[3 * i + k] = U(rng);
    }
    f.u16[4 * i + 3] = 0;
  }
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, 1.0f, 2.0f, 1e30f,
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                            1e-7f, 0.5f, 0.999f, 65535.0f};
  const uint16_t u16specials[] = {0, 1, 2, 255, 256, 32767, 32768, 65534, 65535};
  // Float edge values fill consecutive components, so twelve of them take four pixels. The bound
  // serves tiny frames: a 1 x 1 frame gets only NaN, -1 and 0.
  for (size_t i = 0; i < sizeof specials / sizeof *specials && i < 3 * n; ++i) f.f32[i] = specials[i];
  // The 16-bit edge values go into the first component of successive pixels, hence the step of 4
  // and the limit of n.
  for (size_t i = 0; i < sizeof u16specials / sizeof *u16specials && i < n; ++i) f.u16[4 * i] = u16specials[i];
  return f;
}

using ImgPtr = std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)>;
// Ties the image to one Release on every way out of a test, including a failed ASSERT.
ImgPtr Own(ImgBuffer* b) { return ImgPtr(b, [](ImgBuffer* p) { if (p) p->Release(); }); }

ImgPtr Image16(const Frame& f) {
  ImgPtr img = Own(NewGeneric48(f.w, f.h));
  // PutRow16 takes four values a pixel, unlike the three of PutRowFloat. The cast keeps the offset
  // from being computed in 32 bits.
  for (int32_t y = 0; y < f.h; ++y) img->PutRow16(0, y, f.w, f.u16.data() + 4 * static_cast<size_t>(y) * f.w);
  return img;
}

ImgPtr ImageFloat(const Frame& f) {
  ImgPtr img = Own(NewGenericFloat(f.w, f.h, 1.0f));
  for (int32_t y = 0; y < f.h; ++y) img->PutRowFloat(0, y, f.w, f.f32.data() + 3 * static_cast<size_t>(y) * f.w);
  return img;
}

// Ours within one level of the peer's exact values; both in the image's
// red, green, blue order, ours read from the bottom-up bitmap.
void ExpectWithinOneLevel(const Frame& f, const DibHeader& h, const uint8_t* bits, const std::vector<double>& want) {
  // These checks come first because the loops index the bitmap by the frame's size and assume
  // three bytes a pixel.
  ASSERT_EQ(h.width, f.w);
  ASSERT_EQ(h.height, f.h);
  ASSERT_EQ(h.bitCount, 24);
  const int64_t stride = DisplayRowBytes(f.w, 24);
  double worst = 0;
  for (int32_t y = 0; y < f.h; ++y)
    for (int32_t x = 0; x < f.w; ++x)
      for (int k = 0; k < 3; ++k) {
        // Row 0 of the image is the last row of the bitmap and red is the third byte. In a frame
        // 23 high, red of pixel (0, 0) is at 22 * stride + 2.
        const uint8_t got = bits[(f.h - 1 - y) * stride + 3 * x + (2 - k)];
        // The peer's values are top-down and unpadded, so they are indexed by width and not by
        // stride.
        const double w = want[3 * (static_cast<size_t>(y) * f.w + x) + k];
        worst = std::max(worst, std::fabs(got - w));
        ASSERT_LE(std::fabs(got - w), 1.0) << "pixel " << x << "," << y << " channel " << k << " input "
                                          << f.f32[3 * (static_cast<size_t>(y) * f.w + x) + k];
      }
}

TEST(DisplayGamma, SixteenBitAndFloatFramesAgreeWithNumpy) {
  if (!HaveNumpy()) GTEST_SKIP() << "numpy is not installed";
  Peer peer;
  const Frame f = MakeFrame(61, 23, 5);
  // Drops the fourth component, since the peer treats its input as a flat list and the comparison
  // expects three values a pixel.
  std::vector<uint16_t> rgb16;
  for (size_t i = 0; i < f.u16.size(); ++i)
    if (i % 4 != 3) rgb16.push_back(f.u16[i]);
  WriteRaw(peer.File("in16"), rgb16);
  WriteRaw(peer.File("inf"), f.f32);
  ImgPtr i16 = Image16(f), iflt = ImageFloat(f);
  // Gamma up to 2: the table steps of 1/65535 keep every sample within a level.
  const Setting settings[] = {{1.0, 0.0}, {2.0, 0.0}, {0.5, 0.0}, {1.0, 2.0}, {1.8, -1.5}, {0.45, 3.0}, {2.0, -4.0}};
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << "gamma " << s.gamma << " exposure " << s.exposure);
    // The header, buffer and size pass from the 16-bit call on to the float call, and the buffer
    // is freed once after both. The 16-bit result must therefore be checked before the float call.
    DibHeader h{};
    uint8_t* bits = nullptr;
    size_t bytes = 0;
    ASSERT_TRUE(peer.Run("u16", s.gamma, s.exposure, peer.File("in16"), peer.File("out16")));
    ASSERT_TRUE(GammaToDib16(*i16, h, &bits, &bytes, s.gamma, s.exposure));
    // Padding counts: 61 pixels take 183 bytes, stored as 184, and 23 rows make 4232.
    EXPECT_EQ(bytes, static_cast<size_t>(DisplayRowBytes(f.w, 24) * f.h));
    // Multiplying before dividing keeps the count exact: 5612 stored values give 4209 colour
    // values.
    ExpectWithinOneLevel(f, h, bits, ReadRaw<double>(peer.File("out16"), 3 * f.u16.size() / 4));
    ASSERT_TRUE(peer.Run("f32", s.gamma, s.exposure, peer.File("inf"), peer.File("outf")));
    ASSERT_TRUE(GammaToDibFloat(*iflt, h, &bits, &bytes, s.gamma, s.exposure));
    ExpectWithinOneLevel(f, h, bits, ReadRaw<double>(peer.File("outf"), f.f32.size()));
    std::free(bits);
  }
}

TEST(DisplayGamma, FloatOneAndTwoShowFullWhiteAndNaNShowsBlack) {
  ImgPtr img = Own(NewGenericFloat(4, 1, 1.0f));
  // Four pixels in red, green, blue order. The bitmap stores each one reversed, so the checks
  // below meet the first pixel's 1e9 before its 2.0 and 1.0.
  const float row[12] = {1.0f, 2.0f, 1e9f, std::nanf(""), -3.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f};
  img->PutRowFloat(0, 0, 4, row);
  DibHeader h{};
  uint8_t* bits = nullptr;
  size_t bytes = 0;
  ASSERT_TRUE(GammaToDibFloat(*img, h, &bits, &bytes, 1.0, 0.0));
  // Blue, green, red of each pixel.
  EXPECT_EQ(bits[0], 255);  // 1e9
  EXPECT_EQ(bits[1], 255);  // 2.0
  EXPECT_EQ(bits[2], 255);  // 1.0
  EXPECT_EQ(bits[3], 0);    // 0
  EXPECT_EQ(bits[4], 0);    // -3
  EXPECT_EQ(bits[5], 0);    // NaN
  // The blue byte of the fourth pixel; 127.5 has to round up.
  EXPECT_EQ(bits[9], 128);  // 0.5 * 255 rounded
  // The padding of the 12-byte row: none; a 5-wide row pads 15 to 16, with 0.
  std::free(bits);
}

// Every worker count gives the same bytes, for sizes below one chunk, odd
// widths and a frame of many chunks.
TEST(DisplayGamma, SameBytesOnZeroOneFourAndSixteenWorkers) {
  ParallelTaskPool p1(1), p4(4), p16(16);
  // The inline runner comes first because its output is the reference for the others.
  const DisplayRunner runners[] = {DisplayRunner::Inline(), DisplayRunner::Pool(&p1), DisplayRunner::Pool(&p4),
                                   DisplayRunner::Pool(&p16), DisplayRunner::Process()};
  // Heights 31, 32 and 33 lie around the smallest chunk of 32 rows, so 33 leaves a chunk of a
  // single row when the minimum applies. With 601 rows and 16 workers there are 19 chunks.
  const int32_t sizes[][2] = {{1, 1}, {7, 5}, {13, 31}, {33, 32}, {5, 33}, {257, 601}};
  for (const auto& sz : sizes) {
    SCOPED_TRACE(testing::Message() << sz[0] << " x " << sz[1]);
    const Frame f = MakeFrame(sz[0], sz[1], 17);
    ImgPtr i16 = Image16(f), iflt = ImageFloat(f);
    const DibHeader h24 = Header(sz[0], sz[1], 24), h32 = Header(sz[0], sz[1], 32);
    const std::vector<uint8_t> s24 = RandomDib(h24, 2), s32 = RandomDib(h32, 4);
    std::vector<uint8_t> first[6];
    for (size_t r = 0; r < sizeof runners / sizeof *runners; ++r) {
      std::vector<uint8_t> out[6];
      out[0].resize(s24.size()), out[1].resize(s32.size()), out[2].resize(s24.size());
      ASSERT_TRUE(ApplyGammaExposure8(h24, s24.data(), out[0].data(), 1.7, -0.5, runners[r]));
      ASSERT_TRUE(ApplyGammaExposure8(h32, s32.data(), out[1].data(), 0.6, 1.0, runners[r]));
      ASSERT_TRUE(ApplyChannel8(h24, s24.data(), out[2].data(), 3, runners[r]));
      DibHeader h{};
      uint8_t* bits = nullptr;
      size_t bytes = 0;
      ASSERT_TRUE(GammaToDib16(*i16, h, &bits, &bytes, 2.0, 1.0, runners[r]));
      // Copied at once, because the next call is handed the same buffer. All bytes are taken, so
      // padding must agree between runners too.
      out[3].assign(bits, bits + bytes);
      ASSERT_TRUE(GammaToDibFloat(*iflt, h, &bits, &bytes, 1.5, -2.0, runners[r]));
      out[4].assign(bits, bits + bytes);
      std::free(bits);
      // Starts as a copy of the source, so the call below is tested in place while s32 stays
      // intact for the next runner.
      out[5] = s32;
      ASSERT_TRUE(ApplyChannel8(h32, out[5].data(), out[5].data(), 4, runners[r]));
      for (int k = 0; k < 6; ++k) {
        if (r == 0)
          first[k] = out[k];
        else
          EXPECT_EQ(out[k], first[k]) << "output " << k << " on runner " << r;
      }
    }
  }
}

// The cases fit height / (16 * workers) rounded up, but at least 32: 5000 rows on 4 workers give
// 5000 / 64 = 78.1, so 79, while 1080 on 16 give 5 and are raised to 32. Without workers the whole
// height is one chunk, even below 32.
TEST(DisplayGamma, ChunksOfAtLeastThirtyTwoRowsSixteenAWorker) {
  struct Case {
    int32_t height, workers, rows;
  } cases[] = {{1080, 16, 32}, {2160, 16, 32}, {1080, 1, 68}, {1080, 2, 34}, {5000, 4, 79}, {10, 4, 32}, {10, 0, 10}};
  for (const Case& c : cases) EXPECT_EQ(DisplayChunkRows(c.height, c.workers), c.rows) << c.height << " " << c.workers;
  // Rows are rounded up to a multiple of four bytes: 15 becomes 16, while 12 and 20 stay as they
  // are.
  EXPECT_EQ(DisplayRowBytes(5, 24), 16);
  EXPECT_EQ(DisplayRowBytes(4, 24), 12);
  EXPECT_EQ(DisplayRowBytes(5, 32), 20);
}

}  // namespace
