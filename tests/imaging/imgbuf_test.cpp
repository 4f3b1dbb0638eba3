// Image buffer kinds: lifetime, layouts, conversion rules, mask plane, metadata,
// recycling, shares and the placeholders.
#include "imaging/imgbuf.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/cpufeat.h"
#include "support/expect_assert.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Holds a buffer for one test and releases it.
struct Buf {
  // Takes over the reference the caller got from a factory. A null pointer is accepted, so a test
  // can wrap first and check afterwards.
  ImgBuffer* b;
  explicit Buf(ImgBuffer* p) : b(p) {}
  ~Buf() {
    if (b) b->Release();
  }
  ImgBuffer* operator->() const { return b; }
  // A copy would release the same reference twice.
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
};

// Width of the conversion rows: long enough for the vector loops and their tails.
constexpr int kW = 37;

template <class T>
std::vector<T> Repeat(std::initializer_list<T> px, int n) {
  // n counts repeats of the whole group, not elements: a group of 3 with n = 37 gives 111 values.
  std::vector<T> v;
  for (int i = 0; i < n; ++i) v.insert(v.end(), px);
  return v;
}

// Every pixel of a row read as 8-bit, 16-bit (spare kept) and float.
struct Reads {
  std::vector<uint8_t> r8;
  std::vector<uint16_t> r16;
  std::vector<float> rf;
  std::vector<float> mono;
};

// The rows are filled with markers first, so elements that a read leaves untouched can be
// recognised; ExpectPixels checks this for the spare of the 16-bit row.
Reads ReadAll(ImgBuffer* b, int y) {
  Reads r;
  r.r8.assign(3 * kW, 0xEE);
  r.r16.assign(4 * kW, 0xABCD);
  r.rf.assign(3 * kW, -7.0f);
  r.mono.assign(kW, -7.0f);
  b->GetRow8(0, y, kW, r.r8.data());
  b->GetRow16(0, y, kW, r.r16.data());
  b->GetRowFloat(0, y, kW, r.rf.data());
  // Reading grey as float must succeed on colour kinds too, unlike the other mono operations.
  EXPECT_EQ(b->GetMonoRowFloat(0, y, kW, r.mono.data()), 1);
  return r;
}

// Integer results must match exactly, floats to within a few units in the last place. Note the
// channel orders: blue first for 8-bit, red first for the other two.
void ExpectPixels(const Reads& r, std::array<int, 3> bgr8, std::array<int, 3> rgb16, std::array<float, 3> rgbf,
                  float mono) {
  for (int i = 0; i < kW; ++i) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r.r8[3 * i + c], bgr8[c]) << "8-bit channel " << c;
      EXPECT_EQ(r.r16[4 * i + c], rgb16[c]) << "16-bit channel " << c;
      EXPECT_FLOAT_EQ(r.rf[3 * i + c], rgbf[c]) << "float channel " << c;
    }
    EXPECT_EQ(r.r16[4 * i + 3], 0xABCD) << "spare element untouched";
    EXPECT_FLOAT_EQ(r.mono[i], mono);
  }
}

enum class Put { P8, P16, PF };

struct ConvCase {
  const char* name;
  // A function rather than a buffer, because a case runs more than once and needs a fresh image
  // each time.
  std::function<ImgBuffer*()> make;
  Put put;
  // Doubles hold bytes, 16-bit values and floats alike, including NaN and values outside the
  // range.
  std::vector<double> in;  // one pixel in the row format of put (16-bit without spare)
  std::array<int, 3> bgr8;
  std::array<int, 3> rgb16;
  std::array<float, 3> rgbf;
  float mono;
};

void PutPixel(ImgBuffer* b, Put put, const std::vector<double>& in, int y) {
  switch (put) {
    case Put::P8: {
      auto v = Repeat<uint8_t>({uint8_t(in[0]), uint8_t(in[1]), uint8_t(in[2])}, kW);
      b->PutRow8(0, y, kW, v.data());
      break;
    }
    case Put::P16: {
      // The spare gets a value of its own, so it would show up if a kind stored or used it.
      auto v = Repeat<uint16_t>({uint16_t(in[0]), uint16_t(in[1]), uint16_t(in[2]), 0x5555}, kW);
      b->PutRow16(0, y, kW, v.data());
      break;
    }
    case Put::PF: {
      auto v = Repeat<float>({float(in[0]), float(in[1]), float(in[2])}, kW);
      b->PutRowFloat(0, y, kW, v.data());
      break;
    }
  }
}

}  // namespace

// A new buffer already carries its creator's reference. Two more make three, so the third Release
// is the one that deletes it.
TEST(ImgBufferLifetime, CountStartsAtOneAndLastReleaseDeletes) {
  ImgBuffer* b = NewGeneric24(8, 8);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->RefCount(), 1);
  b->AddRef();
  b->AddRef();
  b->Release();
  EXPECT_EQ(b->RefCount(), 2);  // still alive
  b->Release();
  EXPECT_EQ(b->RefCount(), 1);
  b->Release();  // deleted (the address sanitizer checks no leak remains)
}

TEST(ImgBufferLayout, StridesSizesAndIdentity) {
  struct Case {
    const char* name;
    std::function<ImgBuffer*()> make;
    int depth, bps, channels;
    int64_t rowBytes, pixelBytes;
    int floatKind, is16, mono;
  };
  // Rows are padded: Generic24 to 4 bytes (width 2 takes 6, stored as 8), Generic48 and Mono24 to
  // 8 in these cases, and the rest to 16. PixelBytes leaves the padding out for colour kinds, as
  // in 2 x 3 x 3 = 18, but counts it for mono kinds, as in 16 x 2 = 32.
  const Case cases[] = {
      {"Generic24 w1", [] { return NewGeneric24(1, 1); }, 0, 1, 3, 4, 3, 0, 0, 0},
      {"Generic24 w2", [] { return NewGeneric24(2, 3); }, 0, 1, 3, 8, 18, 0, 0, 0},
      {"Generic24 w4", [] { return NewGeneric24(4, 2); }, 0, 1, 3, 12, 24, 0, 0, 0},
      {"Generic48 w1", [] { return NewGeneric48(1, 2); }, 1, 2, 3, 8, 12, 0, 1, 0},
      {"GenericFloat w3", [] { return NewGenericFloat(3, 2, 1.0f); }, 3, 4, 3, 48, 72, 2, 0, 0},
      {"GenericHalf w5", [] { return NewGenericHalf(5, 1, 1.0f); }, 2, 2, 3, 32, 30, 1, 0, 0},
      {"Mono24 w5", [] { return NewMono24(5, 1); }, 0, 1, 1, 8, 8, 0, 0, 1},
      {"Mono48 w5", [] { return NewMono48(5, 2); }, 1, 2, 1, 16, 32, 0, 1, 1},
      {"MonoFloat w1", [] { return NewMonoFloat(1, 3, 1.0f); }, 3, 4, 1, 16, 48, 2, 0, 1},
      {"MonoHalf w6", [] { return NewMonoHalf(6, 1, 1.0f); }, 2, 2, 1, 16, 16, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buf b(c.make());
    ASSERT_NE(b.b, nullptr);
    ImgFormatDesc d{};
    uint8_t* px = nullptr;
    // Starts as a non-null value, so the test sees that the call really stores null for an image
    // without a mask.
    uint8_t* mask = reinterpret_cast<uint8_t*>(1);
    ASSERT_EQ(b->DescribeFormat(&d, &px, &mask), 1);
    EXPECT_EQ(d.depth, c.depth);
    EXPECT_EQ(d.bytesPerSample, c.bps);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.width, b->Wid());
    EXPECT_EQ(d.height, b->Hei());
    EXPECT_EQ(d.rowBytes, c.rowBytes);
    EXPECT_EQ(d.hasMask, 0);
    EXPECT_EQ(d.maskRowBytes, 0);
    EXPECT_NE(px, nullptr);
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(b->PixelBytes(), c.pixelBytes);
    EXPECT_EQ(b->FloatKind(), c.floatKind);
    EXPECT_EQ(b->Is16Bit(), c.is16);
    EXPECT_EQ(b->IsMono(), c.mono);
    EXPECT_EQ(b->SourceDepth(), -1);
    EXPECT_EQ(b->MaskState(), 0);
    EXPECT_EQ(b->IsValid(), 1);
    // Only the 24-bit colour kind gives out its block through Pixels; the others answer null and
    // are reached through DescribeFormat.
    EXPECT_EQ(b->Pixels(), c.depth == 0 && c.channels == 3 ? px : nullptr);
    int roi[4];
    b->GetRoi(roi);
    EXPECT_EQ(roi[2], b->Wid());
    EXPECT_EQ(roi[3], b->Hei());
  }
}

TEST(ImgBufferLayout, Generic24RowsRunBottomUp) {
  Buf b(NewGeneric24(2, 3));
  uint8_t* px = b->Pixels();
  // Each byte holds its own offset. The stride is 8, so image row 0 starts at byte 16 and image
  // row 2 at byte 0.
  for (int i = 0; i < 8 * 3; ++i) px[i] = static_cast<uint8_t>(i);
  uint8_t row[6];
  b->GetRow8(0, 0, 2, row);  // image row 0 is the block's last row
  for (int i = 0; i < 6; ++i) EXPECT_EQ(row[i], 16 + i);
  // Pixel 1 of the bottom image row is 3 bytes into the block. The first argument counts pixels,
  // not bytes.
  b->GetRow8(1, 2, 1, row);
  EXPECT_EQ(row[0], 3);
}

TEST(ImgBufferConversion, ColourKindRules) {
  const float s1 = 1.0f / 255.0f;
  // The expected grey is (R + 2G + B) / 4: the first case gives (30 + 2 x 20 + 10) / 4 = 20,
  // written as 80 / 1020 of full scale. Values are checked after storage, so a byte kind returns
  // 128 x 257 = 32896 for 0.5 where a 16-bit kind returns 32768.
  const std::vector<ConvCase> cases = {
      // 8 to 16 by x257, reversed to red first; float by 1/255.
      {"Generic24 put8", [] { return NewGeneric24(kW, 2); }, Put::P8, {10, 20, 30}, {10, 20, 30}, {7710, 5140, 2570},
       {30 * s1, 20 * s1, 10 * s1}, 80.0f / 1020.0f},
      // 16 to 8 by the high byte, not rounded.
      {"Generic24 put16", [] { return NewGeneric24(kW, 2); }, Put::P16, {0x12FF, 0x00FF, 0xFFFF}, {255, 0, 0x12},
       {0x1212, 0, 0xFFFF}, {0x12 * s1, 0, 1}, (0x12 + 0 + 255) / 1020.0f},
      // float clamps (no wrap), NaN 0, ties to even.
      {"Generic24 putf clamp", [] { return NewGeneric24(kW, 2); }, Put::PF, {1.00001, -0.1, kNaN}, {0, 0, 255},
       {65535, 0, 0}, {1, 0, 0}, 0.25f},
      {"Generic24 putf huge", [] { return NewGeneric24(kW, 2); }, Put::PF, {1e10, -1e10, kInf}, {255, 0, 255},
       {65535, 0, 65535}, {1, 0, 1}, 0.5f},
      {"Generic24 putf tie", [] { return NewGeneric24(kW, 2); }, Put::PF, {0.5, 0.25, 0.75}, {191, 64, 128},
       {128 * 257, 64 * 257, 191 * 257}, {128 * s1, 64 * s1, 191 * s1}, 447.0f / 1020.0f},
      {"Generic48 put8", [] { return NewGeneric48(kW, 2); }, Put::P8, {10, 20, 30}, {10, 20, 30}, {7710, 5140, 2570},
       {7710 / 65535.0f, 5140 / 65535.0f, 2570 / 65535.0f}, (7710 + 2 * 5140 + 2570) / 262140.0f},
      {"Generic48 putf", [] { return NewGeneric48(kW, 2); }, Put::PF, {1.00001, 0.5, kNaN}, {0, 128, 255},
       {65535, 32768, 0}, {1, 32768 / 65535.0f, 0}, (65535 + 2 * 32768) / 262140.0f},
      {"Generic48 putf quarter", [] { return NewGeneric48(kW, 2); }, Put::PF, {0.25, -0.1, 2.0}, {255, 0, 64},
       {16384, 0, 65535}, {16384 / 65535.0f, 0, 1}, (16384 + 65535) / 262140.0f},
      {"Generic48 put16", [] { return NewGeneric48(kW, 2); }, Put::P16, {0x12FF, 7, 0xFFFF}, {255, 0, 0x12},
       {0x12FF, 7, 0xFFFF}, {0x12FF / 65535.0f, 7 / 65535.0f, 1}, (0x12FF + 14 + 0xFFFF) / 262140.0f},
      // Scaling 2: 0.5 is white; 0.25 * 2 * 255 = 127.5 rounds to the even 128.
      {"GenericFloat s2 putf", [] { return NewGenericFloat(kW, 2, 2.0f); }, Put::PF, {0.5, 0.25, kNaN}, {0, 128, 255},
       {65535, 32768, 0}, {0.5f, 0.25f, kNaN}, kNaN},
      {"GenericFloat s2 put8", [] { return NewGenericFloat(kW, 2, 2.0f); }, Put::P8, {0, 255, 51}, {0, 255, 51},
       {13107, 65535, 0}, {0.1f, 0.5f, 0.0f}, 0.25f * 0.1f + 0.25f},
      {"GenericFloat s1 put16", [] { return NewGenericFloat(kW, 2, 1.0f); }, Put::P16, {65535, 0, 257}, {1, 0, 255},
       {65535, 0, 257}, {1, 0, 257 / 65535.0f}, 0.25f * (1 + 257 / 65535.0f)},
      {"GenericFloat s1 putf range", [] { return NewGenericFloat(kW, 2, 1.0f); }, Put::PF, {-3, 7, 0.5},
       {128, 255, 0}, {0, 65535, 32768}, {-3, 7, 0.5f}, 0.25f * (-3 + 0.5f) + 3.5f},
  };
  const uint32_t saved = CpuFeatures;
  for (uint32_t clear : {0u, uint32_t{CPU_SSSE3}})  // shuffles with and without SSSE3
  for (const ConvCase& c : cases) {
    // Set before the buffer is made and used, so both the write and the reads below run under the
    // chosen features.
    CpuFeatures = saved & ~clear;
    SCOPED_TRACE(c.name);
    Buf b(c.make());
    ASSERT_NE(b.b, nullptr);
    // Row 1 of 2 is used, so a kind that ignores the row number or counts from the wrong end reads
    // back something else.
    PutPixel(b.b, c.put, c.in, 1);
    Reads r = ReadAll(b.b, 1);
    CpuFeatures = saved;
    // NaN never compares equal, so ExpectPixels would fail here. The NaN was put into blue, which
    // is float channel 2, and it makes the grey value NaN as well. The integer rows still have
    // fixed values, since NaN reads as 0 there.
    if (std::isnan(c.mono)) {  // float rows keep NaN: compare the rest
      for (int i = 0; i < kW; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
          EXPECT_EQ(r.r8[3 * i + ch], c.bgr8[ch]);
          EXPECT_EQ(r.r16[4 * i + ch], c.rgb16[ch]);
        }
        EXPECT_TRUE(std::isnan(r.rf[3 * i + 2]));
        EXPECT_TRUE(std::isnan(r.mono[i]));
      }
    } else {
      ExpectPixels(r, c.bgr8, c.rgb16, c.rgbf, c.mono);
    }
  }
}

TEST(ImgBufferConversion, Generic48RawRowsAndPartialRows) {
  Buf b(NewGeneric48(6, 1));
  const uint8_t in[3] = {10, 20, 30};
  // Bytes are widened by x257: 10 becomes 2570, so that 255 becomes 65535.
  b->PutRow8(2, 0, 1, in);
  uint16_t raw[3];
  b->GetRowRaw16(2, 0, 1, raw);
  // Raw rows keep the stored order, blue first, while GetRow16 swaps to red first.
  EXPECT_EQ(raw[0], 2570);
  EXPECT_EQ(raw[1], 5140);
  EXPECT_EQ(raw[2], 7710);
  const uint16_t w[6] = {1, 2, 3, 4, 5, 6};
  // Writes the last two pixels of the row. Pixel 4 is stored as 1, 2, 3, so its red is 3 and its
  // blue 1.
  b->PutRowRaw16(4, 0, 2, w);
  uint16_t rgbx[8] = {};
  b->GetRow16(4, 0, 2, rgbx);
  EXPECT_EQ(rgbx[0], 3);
  EXPECT_EQ(rgbx[2], 1);
  EXPECT_EQ(rgbx[4], 6);
  EXPECT_EQ(rgbx[6], 4);
}

TEST(ImgBufferConversion, MonoKindRules) {
  struct Case {
    const char* name;
    std::function<ImgBuffer*()> make;
    Put put;
    std::vector<double> in;
    std::array<int, 3> bgr8;
    std::array<int, 3> rgb16;
    std::array<float, 3> rgbf;
    float mono;
  };
  // The other two channels often hold values that would change the result if they were mixed in:
  // 200, 100, 50 must give 100, whereas a weighted grey would give 112.5.
  const Case cases[] = {
      // Colour rows written into mono keep the green channel only.
      {"Mono24 put8", [] { return NewMono24(kW, 2); }, Put::P8, {200, 100, 50}, {100, 100, 100},
       {25700, 25700, 25700}, {100 / 255.f, 100 / 255.f, 100 / 255.f}, 100 / 255.f},
      {"Mono24 put16", [] { return NewMono24(kW, 2); }, Put::P16, {0, 0x12FF, 0}, {0x12, 0x12, 0x12},
       {0x1212, 0x1212, 0x1212}, {18 / 255.f, 18 / 255.f, 18 / 255.f}, 18 / 255.f},
      {"Mono24 putf", [] { return NewMono24(kW, 2); }, Put::PF, {9, kNaN, 9}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0},
      {"Mono48 put8", [] { return NewMono48(kW, 2); }, Put::P8, {1, 100, 2}, {100, 100, 100}, {25700, 25700, 25700},
       {25700 / 65535.f, 25700 / 65535.f, 25700 / 65535.f}, 25700 / 65535.f},
      {"Mono48 putf", [] { return NewMono48(kW, 2); }, Put::PF, {0, 0.5, 0}, {128, 128, 128}, {32768, 32768, 32768},
       {32768 / 65535.f, 32768 / 65535.f, 32768 / 65535.f}, 32768 / 65535.f},
      {"MonoFloat s2 put8", [] { return NewMonoFloat(kW, 2, 2.0f); }, Put::P8, {0, 255, 0}, {255, 255, 255},
       {65535, 65535, 65535}, {0.5f, 0.5f, 0.5f}, 0.5f},
      {"MonoFloat s2 putf", [] { return NewMonoFloat(kW, 2, 2.0f); }, Put::PF, {0, 0.25, 0}, {128, 128, 128},
       {32768, 32768, 32768}, {0.25f, 0.25f, 0.25f}, 0.25f},
      {"MonoFloat s1 put16", [] { return NewMonoFloat(kW, 2, 1.0f); }, Put::P16, {0, 65535, 0}, {255, 255, 255},
       {65535, 65535, 65535}, {1, 1, 1}, 1},
  };
  const uint32_t saved = CpuFeatures;
  for (uint32_t clear : {0u, uint32_t{CPU_SSSE3}}) {  // byte expansion with and without SSSE3
    CpuFeatures = saved & ~clear;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Buf b(c.make());
      ASSERT_NE(b.b, nullptr);
      PutPixel(b.b, c.put, c.in, 1);
      // The buffer is made inside the loop, so it is released before the next case starts.
      ExpectPixels(ReadAll(b.b, 1), c.bgr8, c.rgb16, c.rgbf, c.mono);
    }
  }
  // Restored after both rounds; later tests rely on the full feature set.
  CpuFeatures = saved;
}

TEST(ImgBufferConversion, MonoRowOperations) {
  // Each kind: written as one format, read back as the others.
  std::vector<uint8_t> v8(kW);
  std::vector<uint16_t> v16(kW);
  std::vector<float> vf(kW);
  {
    Buf b(NewMono24(kW, 1));
    // The low byte 0xFF would push a rounded result up to 0x13. The expected 0x12 shows that it is
    // cut off.
    std::vector<uint16_t> in = Repeat<uint16_t>({0x12FF}, kW);
    ASSERT_EQ(b->PutMonoRow16(0, 0, kW, in.data()), 1);
    ASSERT_EQ(b->GetMonoRow8(0, 0, kW, v8.data()), 1);
    for (int i = 0; i < kW; ++i) EXPECT_EQ(v8[i], 0x12);
    // Four values repeated kW times give more than the kW the row takes, so the pattern simply
    // ends inside a group. Since 37 is odd, the last values go through the code for leftover
    // pixels.
    std::vector<float> fin = Repeat<float>({1e9f, -1.0f, kNaN, 0.5f}, kW);
    ASSERT_EQ(b->PutMonoRowFloat(0, 0, kW, fin.data()), 1);
    ASSERT_EQ(b->GetMonoRow16(0, 0, kW, v16.data()), 1);
    // 0.5 is first stored as the byte 128 and then widened, hence 128 x 257 = 32896 and not 32768.
    const uint16_t want[4] = {65535, 0, 0, 128 * 257};
    for (int i = 0; i < kW; ++i) EXPECT_EQ(v16[i], want[i % 4]) << i;
    ASSERT_EQ(b->GetMonoRowFloat(0, 0, kW, vf.data()), 1);
    EXPECT_FLOAT_EQ(vf[3], 128 / 255.0f);
  }
  {
    Buf b(NewMono48(kW, 1));
    std::vector<uint8_t> in = Repeat<uint8_t>({7}, kW);
    ASSERT_EQ(b->PutMonoRow8(0, 0, kW, in.data()), 1);
    ASSERT_EQ(b->GetMonoRow16(0, 0, kW, v16.data()), 1);
    for (int i = 0; i < kW; ++i) EXPECT_EQ(v16[i], 7 * 257);
    // 0.25 is stored as 16384, which is 0x4000, and 2.0 is clamped to 65535. Their high bytes are
    // 0x40 and 0xFF.
    std::vector<float> fin = Repeat<float>({0.25f, 2.0f}, kW);
    ASSERT_EQ(b->PutMonoRowFloat(0, 0, kW, fin.data()), 1);
    ASSERT_EQ(b->GetMonoRow8(0, 0, kW, v8.data()), 1);
    for (int i = 0; i < kW; ++i) EXPECT_EQ(v8[i], i % 2 ? 255 : 0x40) << i;  // 16384 >> 8
  }
  {
    Buf b(NewMonoFloat(kW, 1, 2.0f));
    // At scaling 2 full white is stored as 0.5, both from 255 and from 65535.
    std::vector<uint8_t> in = Repeat<uint8_t>({255}, kW);
    ASSERT_EQ(b->PutMonoRow8(0, 0, kW, in.data()), 1);
    ASSERT_EQ(b->GetMonoRowFloat(0, 0, kW, vf.data()), 1);
    for (int i = 0; i < kW; ++i) EXPECT_FLOAT_EQ(vf[i], 0.5f);
    std::vector<uint16_t> in16 = Repeat<uint16_t>({65535}, kW);
    ASSERT_EQ(b->PutMonoRow16(0, 0, kW, in16.data()), 1);
    ASSERT_EQ(b->GetMonoRowFloat(0, 0, kW, vf.data()), 1);
    EXPECT_FLOAT_EQ(vf[0], 0.5f);
    // The float image keeps these values as they are. Clamping happens in the integer reads: NaN
    // and -1 give 0, 100 gives full white, and 0.25 x 2 x 255 = 127.5 goes to 128.
    std::vector<float> fin = Repeat<float>({0.25f, kNaN, -1.0f, 100.0f}, kW);
    ASSERT_EQ(b->PutMonoRowFloat(0, 0, kW, fin.data()), 1);
    ASSERT_EQ(b->GetMonoRow8(0, 0, kW, v8.data()), 1);
    ASSERT_EQ(b->GetMonoRow16(0, 0, kW, v16.data()), 1);
    const uint8_t w8[4] = {128, 0, 0, 255};
    const uint16_t w16[4] = {32768, 0, 0, 65535};
    for (int i = 0; i < kW; ++i) {
      EXPECT_EQ(v8[i], w8[i % 4]) << i;
      EXPECT_EQ(v16[i], w16[i % 4]) << i;
    }
  }
}

TEST(ImgBufferConversion, ColourKindsRefuseMonoOperations) {
  // The list creates all three buffers before the first pass; each pass hands one to a Buf, which
  // releases it.
  for (ImgBuffer* raw : {NewGeneric24(4, 1), NewGeneric48(4, 1), NewGenericFloat(4, 1, 1.0f)}) {
    Buf b(raw);
    uint8_t v8[4] = {1, 2, 3, 4};
    uint16_t v16[4] = {1, 2, 3, 4};
    float vf[4] = {1, 2, 3, 4};
    EXPECT_EQ(b->GetMonoRow8(0, 0, 4, v8), 0);
    EXPECT_EQ(b->GetMonoRow16(0, 0, 4, v16), 0);
    EXPECT_EQ(b->PutMonoRow8(0, 0, 4, v8), 0);
    EXPECT_EQ(b->PutMonoRow16(0, 0, 4, v16), 0);
    EXPECT_EQ(b->PutMonoRowFloat(0, 0, 4, vf), 0);
    // A refused read must also leave the caller's row alone.
    EXPECT_EQ(v8[0], 1);
    EXPECT_EQ(v16[3], 4);
    EXPECT_EQ(b->Scaling(), 1.0f);
  }
}

TEST(ImgBufferConversion, RawAndHalfRowsOnOtherKindsFailAssertion) {
  Buf g(NewGeneric24(2, 1));
  Buf m(NewMono48(2, 1));
  // Large enough for both pixels in three channels, so a call that did not stop at its assertion
  // would still stay inside the array.
  uint16_t row[6] = {};
  EXPECT_ZV_ASSERT(g->GetRowRaw16(0, 0, 1, row), "0");
  EXPECT_ZV_ASSERT(g->PutRowHalf(0, 0, 1, row), "0");
  EXPECT_ZV_ASSERT(m->GetRowHalf(0, 0, 1, row), "0");
  EXPECT_ZV_ASSERT(m->PutRowRaw16(0, 0, 1, row), "0");
}

// Integer samples have a fixed full scale, so the setter does nothing for them and the getter
// keeps answering 1. Float kinds take the value from the factory and from the setter.
TEST(ImgBufferConversion, IntegerKindsIgnoreScaling) {
  Buf b(NewGeneric48(2, 1));
  b->SetScaling(4.0f);
  EXPECT_EQ(b->Scaling(), 1.0f);
  Buf f(NewMonoFloat(2, 1, 3.0f));
  EXPECT_EQ(f->Scaling(), 3.0f);
  f->SetScaling(0.5f);
  EXPECT_EQ(f->Scaling(), 0.5f);
}

TEST(ImgBufferMask, PlaneStatesRowsAndSampling) {
  Buf b(NewGeneric24(3, 2));
  // Only the blue of pixel 1 is nonzero, which is enough to count as not black.
  uint8_t px[9] = {0, 0, 0, 9, 0, 0, 0, 0, 0};
  b->PutRow8(0, 0, 3, px);
  b->PutRow8(0, 1, 3, px);
  uint8_t m[3];
  // No plane: 255 for pixels that are not black.
  b->GetMaskRow(0, 0, 3, m);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[1], 255);
  EXPECT_EQ(m[2], 0);
  EXPECT_EQ(b->MaskBytes(), 0);
  const double mid[2] = {1.0, 0.0};
  // Sampling follows the same rule as the row read: pixel 1 is not black, so 255 / 255 = 1.
  EXPECT_EQ(b->SampleMask(mid), 1.0);
  const uint8_t none[3] = {5, 5, 5};
  b->PutMaskRow(0, 0, 3, none);  // no plane: nothing
  EXPECT_EQ(b->MaskPlane(), nullptr);

  // Creates the plane of one byte per pixel without padding, 3 x 2 = 6. The mask writes below take
  // effect only from here on.
  ASSERT_EQ(b->SetMaskState(1), 1);
  EXPECT_EQ(b->MaskState(), 1);
  EXPECT_EQ(b->MaskBytes(), 6);
  const uint8_t rgba[12] = {1, 2, 3, 10, 1, 2, 3, 20, 1, 2, 3, 30};
  // The pointer is moved to the first alpha byte and the call then steps 4 bytes per pixel, taking
  // 10, 20 and 30.
  b->PutMaskRowFrom32(0, 1, 3, rgba + 3);
  const uint8_t row0[3] = {3, 51, 255};
  b->PutMaskRow(0, 0, 3, row0);
  b->GetMaskRow(0, 1, 3, m);
  EXPECT_EQ(m[0], 10);
  EXPECT_EQ(m[2], 30);
  // Unlike the pixels of this kind, the mask runs top down.
  EXPECT_EQ(b->MaskPlane()[3], 10);  // row y at byte y * Wid
  EXPECT_DOUBLE_EQ(b->SampleMask(mid), 51.0 / 255.0);
  ImgFormatDesc d{};
  b->DescribeFormat(&d, nullptr, nullptr);
  EXPECT_EQ(d.hasMask, 1);
  EXPECT_EQ(d.maskRowBytes, 3);

  // Rounding ties to even: Wid 3 is odd, x = 2.5 reads column 2; -0.5 reads column 0;
  // y = 1.5 rounds to 2, outside.
  const double p1[2] = {2.5, 0.0}, p2[2] = {-0.5, 0.0}, p3[2] = {0.0, 1.5}, p4[2] = {std::nan(""), 0.0};
  // Column 2 holds 255. Rounding the half up instead would give column 3, outside the image, and
  // so 0.
  EXPECT_DOUBLE_EQ(b->SampleMask(p1), 1.0);
  // -0.5 rounds to zero and still counts as inside, so the value is the 3 of column 0.
  EXPECT_DOUBLE_EQ(b->SampleMask(p2), 3.0 / 255.0);
  EXPECT_DOUBLE_EQ(b->SampleMask(p3), 0.0);
  // A NaN coordinate must count as outside rather than turn into some index.
  EXPECT_DOUBLE_EQ(b->SampleMask(p4), 0.0);

  b->AttachMask(nullptr, 0);
  // States -1 and 0 both mean that there is no plane, but they stay distinguishable.
  EXPECT_EQ(b->MaskState(), -1);
  EXPECT_EQ(b->MaskPlane(), nullptr);
  EXPECT_EQ(b->MaskBytes(), 0);
  // Asking for state 0 creates no plane; it only changes the answer of MaskState.
  ASSERT_EQ(b->SetMaskState(0), 1);
  EXPECT_EQ(b->MaskState(), 0);
}

TEST(ImgBufferMask, SampleMaskAtTheRightEdge) {
  // Width 4 samples at 3.5, which rounds to 4 and lies outside. Width 5 samples at 4.5, which
  // rounds to the even 4, the last column, with the mask value 104.
  for (int w : {4, 5}) {
    Buf b(NewMono24(w, 1));
    ASSERT_EQ(b->SetMaskState(1), 1);
    for (int x = 0; x < w; ++x) b->MaskPlane()[x] = static_cast<uint8_t>(100 + x);
    const double p[2] = {w - 0.5, 0.0};
    // Even width: rounds to Wid (outside); odd: column Wid - 1.
    EXPECT_DOUBLE_EQ(b->SampleMask(p), w % 2 ? (100 + w - 1) / 255.0 : 0.0) << w;
  }
}

TEST(ImgBufferMask, MaskToDibIsBottomUpGrey) {
  Buf b(NewMono24(3, 2));
  ASSERT_EQ(b->SetMaskState(1), 1);
  const uint8_t r0[3] = {1, 2, 3}, r1[3] = {4, 5, 6};
  b->PutMaskRow(0, 0, 3, r0);
  b->PutMaskRow(0, 1, 3, r1);
  // Starts zeroed, as the call fills the header and stores a newly made block in bits.
  DibRecord dib{};
  ASSERT_EQ(b->MaskToDib(&dib.header, &dib.bits), 1);
  EXPECT_EQ(dib.header.size, 40u);
  EXPECT_EQ(dib.header.width, 3);
  EXPECT_EQ(dib.header.height, 2);
  EXPECT_EQ(dib.header.planes, 1);
  EXPECT_EQ(dib.header.bitCount, 24);
  EXPECT_EQ(dib.header.sizeImage, 0u);
  // Rows of 12 bytes; image row 0 is the block's last row.
  EXPECT_EQ(dib.bits[0], 4);
  // A pixel takes three equal bytes, so the third pixel of the row ends at byte 8. The 9 bytes are
  // padded to 12, where the next row begins.
  EXPECT_EQ(dib.bits[8], 6);
  EXPECT_EQ(dib.bits[12], 1);
  EXPECT_EQ(dib.bits[13], 1);
  EXPECT_EQ(dib.bits[18], 3);
  // Frees the block that MaskToDib made and clears the pointer, which is what lets the second call
  // do nothing.
  FreeDIBBits(&dib);
  EXPECT_EQ(dib.bits, nullptr);
  FreeDIBBits(&dib);  // a second call is harmless
}

TEST(ImgBufferMetadata, SortedUniqueNamesAndEmptyAnswers) {
  Buf b(NewGeneric24(1, 1));
  EXPECT_EQ(b->MetaCount(), 0);
  // An empty table answers lookups by name and by index with an empty string, never null.
  EXPECT_STREQ(b->MetaValue("x"), "");
  EXPECT_STREQ(b->MetaName(0), "");
  EXPECT_EQ(b->HasMeta("x"), 0);
  // Added out of order on purpose. Sorting is by byte value and case counts: A is 65, B is 66 and
  // a is 97, so A and a are separate names.
  b->SetMeta("B", "1");
  b->SetMeta("a", "2");
  b->SetMeta("A", "3");
  ASSERT_EQ(b->MetaCount(), 3);
  EXPECT_STREQ(b->MetaName(0), "A");
  EXPECT_STREQ(b->MetaName(1), "B");
  EXPECT_STREQ(b->MetaName(2), "a");
  EXPECT_STREQ(b->MetaValueAt(2), "2");
  // Setting an existing name replaces its value in place; the count stays at 3.
  b->SetMeta("B", "replaced");
  EXPECT_EQ(b->MetaCount(), 3);
  EXPECT_STREQ(b->MetaValue("B"), "replaced");
  EXPECT_STREQ(b->MetaValue("missing"), "");
  EXPECT_EQ(b->HasMeta("a"), 1);
  // Once there are entries, an index at or past the count fails the assertion. The unsigned
  // comparison in its text rejects negative indexes as well.
  EXPECT_ZV_ASSERT(b->MetaName(3), "(unsigned int)idx < (unsigned int)cnt");

  // Byte order over unsigned bytes, and a table that grows past its first size.
  for (int i = 0; i < 40; ++i) b->SetMeta(("k" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  // The first byte, 0xC3, is negative as a signed char and would sort to the front. It has to come
  // last, after 3 + 40 other names.
  b->SetMeta("\xC3\xA9", "high");
  EXPECT_EQ(b->MetaCount(), 44);
  for (int i = 1; i < b->MetaCount(); ++i)
    EXPECT_LT(std::strcmp(b->MetaName(i - 1), b->MetaName(i)), 0) << i;
  EXPECT_STREQ(b->MetaName(43), "\xC3\xA9");
  EXPECT_STREQ(b->MetaValue("k17"), "17");

  // The target already has A and z. Copying brings in 44 names: A is overwritten, z stays, and the
  // union has 45.
  Buf c(NewMono24(1, 1));
  c->SetMeta("A", "mine");
  c->SetMeta("z", "kept");
  c->CopyMetaFrom(b.b);
  EXPECT_STREQ(c->MetaValue("A"), "3");
  EXPECT_STREQ(c->MetaValue("z"), "kept");
  EXPECT_EQ(c->MetaCount(), 45);
  // A null source and the image itself are both accepted. The counts checked on e below show that
  // c still has its 45 entries.
  c->CopyMetaFrom(nullptr);
  c->CopyMetaFrom(c.b);
  Buf e(NewMono24(1, 1));
  e->CopyMetaFrom(c.b);
  // Merging the same names again adds no duplicates.
  e->MergeMeta(c->Metadata());
  EXPECT_EQ(e->MetaCount(), 45);
}

TEST(ImgBufferFactories, ByDepthAndLike) {
  struct Case {
    int depth, source;
    int wantDepth;
  };
  // Depth -1 takes the source's depth, and 0 if that is -1 too. Of the unknown depths, 7 gives 0
  // and 100 gives 2.
  const Case cases[] = {{-1, 2, 2}, {3, 0, 3}, {7, 7, 0}, {100, 1, 2}, {1, -1, 1}, {-1, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + "/" + std::to_string(c.source));
    Buf b(NewImgBufferByDepth(5, 4, c.depth, c.source));
    ASSERT_NE(b.b, nullptr);
    ImgFormatDesc d{};
    ASSERT_EQ(b->DescribeFormat(&d, nullptr, nullptr), 1);
    EXPECT_EQ(d.depth, c.wantDepth);
    EXPECT_EQ(d.channels, 3);
    // The source depth is recorded as passed in, even the 7 that no kind has.
    EXPECT_EQ(b->SourceDepth(), c.source);
    EXPECT_EQ(b->Scaling(), 1.0f);
  }
  Buf half(NewImgBufferByDepth(2, 2, -1, 2));
  // Depth 2 must give halves; a dynamic cast checks the class itself, not just the described
  // depth.
  EXPECT_NE(dynamic_cast<GenericHalf*>(half.b), nullptr);

  const std::function<ImgBuffer*()> models[] = {
      [] { return NewGeneric24(3, 3); },          [] { return NewGeneric48(3, 3); },
      [] { return NewGenericFloat(3, 3, 2.5f); }, [] { return NewGenericHalf(3, 3, 0.5f); },
      [] { return NewMono24(3, 3); },             [] { return NewMono48(3, 3); },
      [] { return NewMonoFloat(3, 3, 4.0f); },    [] { return NewMonoHalf(3, 3, 2.0f); }};
  // Metadata, source depth and frame are all set on the model, so the checks below can tell what
  // is carried over.
  for (const auto& mk : models) {
    Buf m(mk());
    m->SetMeta("camera", "A");
    m->SetSourceDepth(3);
    m->SetFrame(17);
    Buf l(NewImgBufferLike(7, 2, m.b));
    ASSERT_NE(l.b, nullptr);
    // typeid on the dereferenced pointers compares the objects' real classes, not the declared
    // base.
    EXPECT_TRUE(typeid(*l.b) == typeid(*m.b));
    EXPECT_EQ(l->Wid(), 7);
    EXPECT_EQ(l->Hei(), 2);
    EXPECT_EQ(l->Scaling(), m->Scaling());
    EXPECT_STREQ(l->MetaValue("camera"), "A");
    // Kind, scaling and metadata come from the model, but size and source depth do not: a fresh
    // image has no source yet.
    EXPECT_EQ(l->SourceDepth(), -1);
  }
  EXPECT_EQ(NewImgBufferLike(2, 2, nullptr), nullptr);
}

TEST(ImgBufferFactories, BadAndHugeSizesFailCleanly) {
  EXPECT_EQ(NewGeneric24(-1, 4), nullptr);
  EXPECT_EQ(NewMonoFloat(4, -1, 1.0f), nullptr);
  // 2^31 x 2^31 pixels of 12 bytes is about 5.5e19, more than 64 bits hold. A wrapped product
  // could look like a small, valid size, so the factory has to notice.
  EXPECT_EQ(NewGenericFloat(INT_MAX, INT_MAX, 1.0f), nullptr);  // size overflows 64 bits
  // About 1.35e16 bytes: the size itself fits in 64 bits, so here it is the allocation that fails
  // and has to end in null.
  EXPECT_EQ(NewGeneric48(INT_MAX, 1 << 20), nullptr);           // beyond any memory
  EXPECT_EQ(NewImgBufferByDepth(INT_MAX, INT_MAX, 2, 2), nullptr);
  // Zero is a valid size, in contrast to a negative one, and gives a working image without pixel
  // bytes.
  Buf empty(NewGeneric24(0, 0));
  ASSERT_NE(empty.b, nullptr);
  EXPECT_EQ(empty->PixelBytes(), 0);
}

TEST(ImgBufferFactories, ImagesOverTwoGigabytes) {
  // 16000 x 47000 Generic24: 2.26e9 bytes; image row 0 lies past 2 GiB into the block.
  const int w = 16000, h = 47000;
  Buf b(NewGeneric24(w, h));
  ASSERT_NE(b.b, nullptr);
  // The 64-bit 3 comes first, so the whole product is computed in 64 bits and does not overflow
  // int.
  EXPECT_EQ(b->PixelBytes(), int64_t{3} * w * h);
  ImgFormatDesc d{};
  uint8_t* px = nullptr;
  ASSERT_EQ(b->DescribeFormat(&d, &px, nullptr), 1);
  EXPECT_EQ(d.rowBytes, 48000);
  std::vector<uint8_t> row(3 * w, 0x5A), back(3 * w);
  b->PutRow8(0, 0, w, row.data());
  // The offset is 48000 x 46999 = 2255952000, above the 2147483647 that an int can hold. With
  // 32-bit offsets the row would land somewhere else.
  EXPECT_EQ(px[int64_t{48000} * (h - 1) + 7], 0x5A);
  b->GetRow8(0, 0, w, back.data());
  EXPECT_EQ(back, row);
  Buf m(NewMono48(47000, 47000 / 2));  // 2.2e9 bytes, top-down
  ASSERT_NE(m.b, nullptr);
  std::vector<uint16_t> mr(47000, 1234), mb(47000);
  // This kind is stored top down, so here it is the last row that lies past 2 GiB.
  m->PutMonoRow16(0, m->Hei() - 1, 47000, mr.data());
  m->GetMonoRow16(0, m->Hei() - 1, 47000, mb.data());
  EXPECT_EQ(mb, mr);
}

TEST(ImgBufferRecycle, SameSizedBlocksAreReused) {
  // Empties the caches first, so blocks left by earlier tests cannot be handed out here.
  FlushImgRecycleCaches();
  // Asks through DescribeFormat because Pixels answers null for most kinds. Outputs that are not
  // wanted may be null.
  auto block = [](ImgBuffer* b) {
    uint8_t* p = nullptr;
    b->DescribeFormat(nullptr, &p, nullptr);
    return p;
  };
  ImgBuffer* a = NewGeneric24(1920, 1080);
  uint8_t* pa = block(a);
  a->Release();
  ImgBuffer* b = NewGeneric24(1920, 1080);
  // Equal addresses mean that the released block was kept and handed out again.
  EXPECT_EQ(block(b), pa);
  b->Release();
  // 5760 x 1 byte per row equals 1920 x 3, so another kind can take over the block: reuse goes by
  // bytes, not by kind.
  ImgBuffer* c = NewMono24(5760, 1080);  // same number of bytes, same cache
  EXPECT_EQ(block(c), pa);
  c->Release();
  // The byte count is the same 6220800, so only the separate cache explains why pa is not used.
  ImgBuffer* h = NewGenericHalf(1920, 540, 1.0f);  // 5760 x 540 x 2 bytes: the other cache
  EXPECT_NE(block(h), pa);
  // One row less is a different size. Such a request must not take the block, and it must not
  // throw it away either.
  ImgBuffer* s = NewGeneric24(1920, 1079);
  EXPECT_NE(block(s), pa);
  ImgBuffer* again = NewGeneric24(1920, 1080);  // still cached after the misses
  EXPECT_EQ(block(again), pa);
  again->Release();
  s->Release();  // pushes pa out of the cache and frees it
  h->Release();
  // Given blocks never enter a cache.
  std::vector<uint8_t> mine(8 * 2);
  ImgBuffer* g = NewGeneric24(2, 2, mine.data());
  g->Release();
  ImgBuffer* n = NewGeneric24(2, 2);
  EXPECT_NE(block(n), mine.data());
  n->Release();
  // Frees what the caches still hold, so the test leaves no large blocks behind.
  FlushImgRecycleCaches();
}

TEST(ImgBufferShare, SharesSeeTheSourceAndKeepItAlive) {
  struct Case {
    const char* name;
    std::function<ImgBuffer*()> make;
  };
  const Case cases[] = {
      {"Generic24", [] { return NewGeneric24(5, 3); }},  {"Generic48", [] { return NewGeneric48(5, 3); }},
      {"GenericFloat", [] { return NewGenericFloat(5, 3, 2.0f); }},
      {"GenericHalf", [] { return NewGenericHalf(5, 3, 2.0f); }},
      {"Mono24", [] { return NewMono24(5, 3); }},        {"Mono48", [] { return NewMono48(5, 3); }},
      {"MonoFloat", [] { return NewMonoFloat(5, 3, 1.0f); }},
      {"MonoHalf", [] { return NewMonoHalf(5, 3, 1.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgBuffer* src = c.make();
    const uint8_t px[15] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150};
    src->PutRow8(0, 1, 5, px);
    src->SetMeta("k", "v");
    // With no source depth set, the share reports the depth of its own format instead, as the
    // check further down shows.
    src->SetSourceDepth(-1);
    ImgBuffer* sh = ShareImgBuffer(src);
    ASSERT_NE(sh, nullptr);
    EXPECT_TRUE(typeid(*sh) == typeid(*src));
    EXPECT_EQ(sh->PixelOwner(), src);
    // One reference is the test's and the other the share's, which keeps the pixels alive.
    EXPECT_EQ(src->RefCount(), 2);
    EXPECT_EQ(sh->MaskState(), -1);  // the source had none
    EXPECT_EQ(sh->Scaling(), src->Scaling());
    EXPECT_STREQ(sh->MetaValue("k"), "v");
    uint8_t a[15], b[15];
    src->GetRow8(0, 1, 5, a);
    sh->GetRow8(0, 1, 5, b);
    EXPECT_EQ(0, std::memcmp(a, b, 15));
    ImgFormatDesc d{};
    sh->DescribeFormat(&d, nullptr, nullptr);
    EXPECT_EQ(sh->SourceDepth(), d.depth);

    // Pointing at the first buffer avoids chains: sh can go private or be released without
    // affecting sh2.
    ImgBuffer* sh2 = ShareImgBuffer(sh);  // a share of a share holds the first buffer
    ASSERT_NE(sh2, nullptr);
    EXPECT_EQ(sh2->PixelOwner(), src);

    // Gives up the test's own reference; from here src lives only through sh and sh2.
    src->Release();  // the shares keep it alive
    // sh gets a copy of the pixels and lets go of the source, so its owner becomes null.
    ASSERT_EQ(sh->MakePixelsPrivate(), 1);
    EXPECT_EQ(sh->PixelOwner(), nullptr);
    const uint8_t zero[15] = {};
    // Writing zeros to the private copy must not reach sh2, which still reads the source's block.
    sh->PutRow8(0, 1, 5, zero);
    sh2->GetRow8(0, 1, 5, b);  // still the original pixels
    EXPECT_EQ(0, std::memcmp(a, b, 15));
    // sh2 has to go through Release like any image; it holds the last reference to the source.
    sh2->Release();  // frees the source
    sh->Release();
  }
}

TEST(ImgBufferShare, SharedMaskOutlivesTheSourceReplacingIt) {
  ImgBuffer* src = NewMono24(4, 2);
  ASSERT_EQ(src->SetMaskState(1), 1);
  // The plane is 4 x 2 bytes without padding, so 8 bytes fill it.
  std::memset(src->MaskPlane(), 77, 8);
  ImgBuffer* sh = ShareImgBuffer(src);
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(sh->MaskState(), 1);
  // The share uses the very same plane, not a copy, so the plane needs an owner that can outlast
  // src.
  EXPECT_EQ(sh->MaskPlane(), src->MaskPlane());
  src->SetMaskState(-1);  // the source drops its plane; the share's stays valid
  uint8_t m[4];
  sh->GetMaskRow(0, 1, 4, m);
  EXPECT_EQ(m[3], 77);
  // After src dropped the plane, sh is its last user. Going private can therefore keep it, and the
  // value must survive the release of src as well.
  ASSERT_EQ(sh->MakePixelsPrivate(), 1);  // last user of the plane: kept, not copied
  src->Release();
  sh->GetMaskRow(0, 0, 4, m);
  EXPECT_EQ(m[0], 77);
  sh->Release();
}

TEST(ImgBufferShare, PlaceholdersAndViewsGiveNoShare) {
  EXPECT_EQ(ShareImgBuffer(nullptr), nullptr);
  ImgBuffer* e = new EmptyImgBuffer(4, 4);
  ImgBuffer* k = new BlackImgBuffer(4, 4);
  ImgBuffer* v = new ImgCapsule(NewGeneric24(2, 2), 4, 4, 1, 1);
  // These images own no describable pixel block: DescribeFormat answers 0, and a share needs such
  // a block to point at.
  for (ImgBuffer* b : {e, k, v}) {
    EXPECT_EQ(b->DescribeFormat(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ShareImgBuffer(b), nullptr);
    // The failed attempt must not have taken a reference, or the Release below would leak the
    // image.
    EXPECT_EQ(b->RefCount(), 1);
    b->Release();
  }
}

TEST(ImgBufferClone, IndependentCopiesOfEveryKind) {
  const std::function<ImgBuffer*()> makers[] = {
      [] { return NewGeneric24(5, 3); },          [] { return NewGeneric48(5, 3); },
      [] { return NewGenericFloat(5, 3, 2.0f); }, [] { return NewGenericHalf(5, 3, 3.0f); },
      [] { return NewMono24(5, 3); },             [] { return NewMono48(5, 3); },
      [] { return NewMonoFloat(5, 3, 2.0f); },    [] { return NewMonoHalf(5, 3, 1.0f); }};
  for (const auto& mk : makers) {
    Buf b(mk());
    SCOPED_TRACE(typeid(*b.b).name());
    const uint8_t px[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int y = 0; y < 3; ++y) b->PutRow8(0, y, 5, px);
    ASSERT_EQ(b->SetMaskState(1), 1);
    // 5 x 3 mask bytes, set to a value that the clone's later zeros would visibly change.
    std::memset(b->MaskPlane(), 9, 15);
    b->SetMeta("m", "1");
    b->SetSourceDepth(1);
    b->SetFrame(42);
    Buf c(b->Clone());
    ASSERT_NE(c.b, nullptr);
    EXPECT_TRUE(typeid(*c.b) == typeid(*b.b));
    EXPECT_EQ(c->RefCount(), 1);
    EXPECT_EQ(c->PixelOwner(), nullptr);
    EXPECT_EQ(c->Scaling(), b->Scaling());
    // A clone carries source depth and frame along, whereas NewImgBufferLike starts with source
    // depth -1.
    EXPECT_EQ(c->SourceDepth(), 1);
    EXPECT_EQ(c->Frame(), 42);
    EXPECT_STREQ(c->MetaValue("m"), "1");
    EXPECT_EQ(c->MaskState(), 1);
    // The mask is copied, not shared; a common plane would let the memset below reach the source.
    EXPECT_NE(c->MaskPlane(), b->MaskPlane());
    uint8_t a[15], d[15];
    b->GetRow8(0, 2, 5, a);
    c->GetRow8(0, 2, 5, d);
    EXPECT_EQ(0, std::memcmp(a, d, 15));
    const uint8_t zero[15] = {};
    // Clears pixels and mask of the clone, then reads the source again: both must be unchanged.
    c->PutRow8(0, 2, 5, zero);
    std::memset(c->MaskPlane(), 0, 15);
    b->GetRow8(0, 2, 5, d);
    EXPECT_EQ(0, std::memcmp(a, d, 15));
    EXPECT_EQ(b->MaskPlane()[14], 9);
  }
}

// Sets the empty-image colour for one scope and puts the previous one back.
struct ScopedEmptyColor {
  // Read before the constructor body sets the new colour, so the previous one can be restored.
  int32_t saved = EmptyImageColor();
  explicit ScopedEmptyColor(int32_t c) { SetEmptyImageColor(c); }
  ~ScopedEmptyColor() { SetEmptyImageColor(saved); }
};

TEST(ImgBufferPlaceholders, EmptyReadsTheEmptyImageColour) {
  // Covers the whole test: the later direct SetEmptyImageColor calls are undone too when it goes
  // out of scope.
  ScopedEmptyColor factory(kEmptyImagesDefaultColor);
  {
    Buf e(new EmptyImgBuffer(4, 2));
    uint8_t p8[12];
    uint16_t p16[16];
    float pf[12], pm[4];
    std::fill(p16, p16 + 16, 0xABCD);
    e->GetRow8(0, 0, 4, p8);
    e->GetRow16(0, 1, 4, p16);
    e->GetRowFloat(0, 0, 4, pf);
    EXPECT_EQ(e->GetMonoRowFloat(0, 0, 4, pm), 1);
    for (int i = 0; i < 4; ++i) {
      // The default colour reads as 31 in these channels; widened to 16 bits that is 31 x 257 =
      // 7967.
      EXPECT_EQ(p8[3 * i], 31);
      EXPECT_EQ(p16[4 * i + 2], 7967);
      EXPECT_EQ(p16[4 * i + 3], 0xABCD);
      EXPECT_FLOAT_EQ(pf[3 * i + 1], 31.0f / 255.0f);
      EXPECT_FLOAT_EQ(pm[i], 31.0f / 255.0f);
    }
    e->PutRow8(0, 0, 4, p8);  // dropped
    // Of the mono operations only the float read works, as with the colour kinds.
    EXPECT_EQ(e->GetMonoRow8(0, 0, 4, p8), 0);
    uint8_t m[4];
    e->GetMaskRow(0, 0, 4, m);
    // With no plane, pixels that are not black count as covered, and 31 is not black.
    EXPECT_EQ(m[0], 255);
    EXPECT_EQ(e->DescribeFormat(nullptr, nullptr, nullptr), 0);
    EXPECT_GT(e->PixelBytes(), 0);
  }
  // Red is the low byte of the colour value, so it is the third byte of a pixel in the blue-first
  // 8-bit row.
  SetEmptyImageColor(0x0000FF);  // red 255
  Buf e(new EmptyImgBuffer(2, 1));
  float pm[2];
  uint8_t p8[6];
  e->GetMonoRowFloat(0, 0, 2, pm);
  e->GetRow8(0, 0, 2, p8);
  // Grey here is the green channel alone: pure red gives 0, where the weighted sum of the colour
  // kinds would give 0.25.
  EXPECT_EQ(pm[0], 0.0f);
  EXPECT_EQ(p8[0], 0);
  EXPECT_EQ(p8[2], 255);
  e->SetMeta("a", "b");
  e->SetSourceDepth(3);
  // Green from now on, but e already exists. The clone built next picks up the new colour, while e
  // keeps the red it was made with.
  SetEmptyImageColor(0x00FF00);
  Buf c(e->Clone());
  EXPECT_NE(dynamic_cast<EmptyImgBuffer*>(c.b), nullptr);
  // Source depth and metadata do come from the original, unlike the colour.
  EXPECT_EQ(c->SourceDepth(), 3);
  EXPECT_STREQ(c->MetaValue("a"), "b");
  c->GetRow8(0, 0, 2, p8);
  EXPECT_EQ(p8[1], 255);  // the clone takes the colour set now
  e->GetRow8(0, 0, 2, p8);
  EXPECT_EQ(p8[1], 0);  // fixed at construction
}

TEST(ImgBufferPlaceholders, BlackReadsZerosAndItsMaskIsRealAndClear) {
  Buf k(new BlackImgBuffer(3, 2));
  uint8_t p8[9];
  uint16_t p16[12];
  float pf[9];
  // The rows start nonzero, so zeros afterwards prove that they were written.
  std::memset(p8, 1, sizeof p8);
  std::memset(p16, 1, sizeof p16);
  k->GetRow8(0, 0, 3, p8);
  k->GetRow16(0, 0, 3, p16);
  k->GetRowFloat(0, 0, 3, pf);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(p8[i], 0);
  // This kind also clears the fourth element, which the other kinds leave as it was.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p16[i], 0);  // spare included
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pf[i], 0.0f);
  const double pt[2] = {1, 1};
  EXPECT_EQ(k->SampleMask(pt), 0.0);
  // Creates a real plane of 3 x 2 bytes, and it starts out clear, so the image stays uncovered.
  ASSERT_EQ(k->SetMaskState(1), 1);
  EXPECT_EQ(k->MaskState(), 1);
  ASSERT_NE(k->MaskPlane(), nullptr);  // a mask is reported only with a plane
  EXPECT_EQ(k->MaskBytes(), 6);
  uint8_t m[3] = {9, 9, 9};
  k->GetMaskRow(0, 1, 3, m);
  EXPECT_EQ(m[0] | m[1] | m[2], 0);
  Buf c(k->Clone());
  EXPECT_NE(dynamic_cast<BlackImgBuffer*>(c.b), nullptr);
  // The clone is a plain black image again: the mask of the original is not carried over.
  EXPECT_EQ(c->MaskState(), 0);
  DibRecord dib{};
  // Works without a plane as well. Two rows of 9 bytes padded to 12 make the 24 bytes checked
  // below.
  ASSERT_EQ(c->MaskToDib(&dib.header, &dib.bits), 1);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(dib.bits[i], 0);
  FreeDIBBits(&dib);
}
