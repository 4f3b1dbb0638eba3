/*
 * Round-trips alpha planes through the ProRes alpha encoder and decoder and compares each sample
 * with a separately computed value. Planes supplies the sample data, Source packs it into pixels,
 * Encode and Decode run the routine that the selector put into a ProResAlphaSetup, and Expected
 * gives the value a destination format should hold. Encode and Decode also fill their buffers with
 * a marker byte and fail the running test if bytes outside the result change. The remaining tests
 * pin exact codes, source conversions, behaviour on random input, and the selector tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "prores/alpha.h"
#include "prores/bits.h"
#include "prores/format.h"
#include "prores/testkit.h"

namespace {

// Source pixels of a format carrying the given alpha values (rows x width).
std::vector<uint8_t> Source(uint32_t format, const std::vector<uint32_t>& a, int32_t width,
                            int32_t rows, int32_t* rowBytes) {
  const int32_t bpp = ProResBytesPerPixel(format);
  *rowBytes = bpp * width + 8;
  // The other channels and the 8 spare bytes at each row end keep 0x5A, so an encoder that read
  // the wrong byte or ignored rowBytes would produce different alpha values.
  std::vector<uint8_t> s(size_t(*rowBytes * rows), 0x5A);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = s.data() + y * *rowBytes + bpp * x;
      const uint32_t v = a[size_t(y * width + x)];
      switch (format) {
        case PR_FMT_V408: p[3] = uint8_t(v); break;
        case PR_FMT_Y416: p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); break;
        // These formats store 16-bit alpha high byte first, while the Y416 case above stores it
        // low byte first.
        case PR_FMT_B64A: case PR_FMT_B64V: p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); break;
        case PR_FMT_R4FL: { const float f = float(v) / 65535.0f; std::memcpy(p, &f, 4); break; }
        default: p[0] = uint8_t(v); break;
      }
    }
  return s;
}

// Codes width + padding samples per row although the source holds just width; RoundTrips expects
// the extra ones to repeat the row's last sample. Returns the coded bytes alone, cut to the count
// that the encoder reports.
std::vector<uint8_t> Encode(uint32_t format, const std::vector<uint32_t>& a, int32_t width,
                            int32_t padding, int32_t rows, bool* opaque) {
  ProResAlphaSetup setup;
  ProResSelectAlphaEncoder(&setup, true, format);
  int32_t rowBytes;
  const std::vector<uint8_t> src = Source(format, a, width, rows, &rowBytes);
  // setup.size is the byte allowance per sample: 2 covers the 10 bits of a long 8-bit code with
  // its single-sample bit, and 3 covers the 18 bits of a 16-bit one. The 16 bytes on top leave
  // room for the marker check below.
  std::vector<uint8_t> out(size_t(setup.size * (width + padding) * rows + 16), 0xCD);
  const int32_t n = setup.encode(src.data(), rowBytes, out.data(), int32_t(out.size()), width,
                                 padding, rows, opaque, setup.offset);
  for (size_t i = size_t(n); i < out.size(); ++i) EXPECT_EQ(out[i], 0xCD) << "past the coded bytes";
  out.resize(size_t(n));
  return out;
}

// Decodes into width x rows samples of the destination's alpha type, returned as doubles.
std::vector<double> Decode(const std::vector<uint8_t>& coded, int32_t type, uint32_t dest,
                           int32_t width, int32_t rows, bool* opaque, int32_t extraPitch = 0) {
  ProResAlphaSetup setup;
  ProResSelectAlphaDecoder(&setup, type, dest, false);
  EXPECT_NE(setup.decode, nullptr);
  // The decoder writes a plane of alpha alone, so the step between samples is setup.size and not
  // the pixel size of the destination. extraPitch adds bytes at each row end that must stay
  // untouched.
  const int32_t size = setup.size, pitch = size * width + extraPitch;
  std::vector<uint8_t> out(size_t(pitch * rows + 32), 0xEE);
  ProResBitReader r;
  ProResBitReaderInit(&r, coded.data(), coded.size());
  *opaque = setup.decode(&r, out.data(), pitch, width, rows);
  for (size_t i = size_t(pitch * rows); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "past the plane";
  std::vector<double> v;
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Samples are copied out with memcpy because a pitch with 6 extra bytes puts odd rows of
      // 4-byte floats off their alignment. Two-byte samples are read in the machine's own byte
      // order, for the b64a destinations too.
      const uint8_t* p = out.data() + y * pitch + size * x;
      if (size == 1) v.push_back(p[0]);
      else if (size == 2) { uint16_t w; std::memcpy(&w, p, 2); v.push_back(w); }
      else { float f; std::memcpy(&f, p, 4); v.push_back(f); }
    }
    for (int32_t i = size * width; i < pitch; ++i) EXPECT_EQ(out[size_t(y * pitch + i)], 0xEE);
  }
  return v;
}

// Alpha planes: name, depth, width, padding, rows and the values.
struct Plane {
  std::string name;
  int32_t depth, width, padding, rows;
  std::vector<uint32_t> values;  // rows x width
};

std::vector<Plane> Planes() {
  std::vector<Plane> p;
  Lcg g(9);
  for (int32_t depth : {8, 16}) {
    const uint32_t max = depth == 8 ? 255 : 65535;
    // Calls fn once per sample in ascending order, straight across row ends, so generators may
    // keep state and runs continue from one row into the next.
    auto add = [&](std::string name, int32_t w, int32_t pad, int32_t rows, auto fn) {
      Plane pl{name + " " + std::to_string(depth), depth, w, pad, rows, {}};
      for (int32_t i = 0; i < w * rows; ++i) pl.values.push_back(fn(i));
      p.push_back(pl);
    };
    uint32_t cur = 0;
    int32_t left = 0;
    add("random runs", 128, 0, 16, [&](int32_t) {
      // The count is tested before it drops, so a draw of n gives a run of n + 1 samples: 0 gives
      // a single sample and 39 gives 40. cur and left live outside the lambda to carry over
      // between calls.
      if (left-- <= 0) cur = g.Next() % (max + 1), left = int32_t(g.Next() % 40);
      return cur;
    });
    // Neighbours differ by +15 or -4 at depth 8 and by +59 or -72 at depth 16, which falls on both
    // sides of the short-form limits of 8 and 64. The base is 1000 % 255 = 235 at depth 8, so
    // values reach 253 and still fit a byte.
    add("small steps", 64, 0, 4, [&](int32_t i) {
      const int32_t step = depth == 8 ? 9 : 65;
      return uint32_t((i * 7919) % (2 * step + 1)) + 1000 % max;
    });
    add("opaque", 128, 0, 16, [&](int32_t) { return max; });
    add("alternating", 32, 0, 2, [&](int32_t i) { return i % 2 ? max : 0u; });
    add("first zero", 16, 0, 1, [&](int32_t) { return 0u; });
    // Runs whose repeat counts sit at the code's edges: 0, 1, 15, 16, 17, 2047.
    for (int32_t run : {1, 2, 16, 17, 18, 2048}) {
      // The row count leaves at least 32 samples of 3 after the run, so the run ends inside the
      // plane: run 17 gets 4 rows, 64 samples in all.
      add("run " + std::to_string(run), 16, 0, (run + 31) / 16 + 1,
          [&, run](int32_t i) { return i < run ? 7u : 3u; });
    }
    // Just 40 of the 128 coded samples per row come from the source; the other 88 must repeat
    // sample 39 of that row.
    add("padded edge", 40, 88, 16, [&](int32_t i) { return uint32_t(i * 37) % (max + 1); });
    // The first 6000 samples are equal, more than the 2048 that a repeat count of 2047 covers, so
    // the run cannot go out as one such code. It also ends in the middle of the second row.
    add("longer than a slice", 4096, 0, 2, [&](int32_t i) { return i < 6000 ? max : 1u; });
  }
  return p;
}

// The decoded value of stream value v at depth d for a destination.
double Expected(uint32_t v, int32_t d, uint32_t dest) {
  switch (dest) {
    case PR_FMT_V408:
      // Video range: 0 becomes 16, and full alpha becomes 235 at either depth.
      return d == 8 ? std::floor(16 + v * 219.0 / 255 + 0.5) : std::floor(v * 219.0 / 65535 + 0.5) + 16;
    case PR_FMT_B64A: case PR_FMT_B64V: case PR_FMT_Y416:
      // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 exactly.
      return d == 8 ? v * 257.0 : v;
    case PR_FMT_R4FL:
      // Computed in single precision with a reciprocal, because RoundTrips compares with != and a
      // division or double arithmetic could differ in the last bit.
      return d == 8 ? double(float(v) * (1.0f / 255.0f)) : double(float(v) * (1.0f / 65535.0f));
    default:
      // Rounds to nearest: 32768 * 255 / 65535 is about 127.502 and gives 128.
      return d == 8 ? v : std::floor(v * 255.0 / 65535 + 0.5);
  }
}

TEST(ProResAlpha, RoundTrips) {
  const uint32_t src8[] = {PR_FMT_ARGB32, PR_FMT_R408, PR_FMT_Y408};
  const uint32_t src16[] = {PR_FMT_B64A, PR_FMT_B64V, PR_FMT_Y416};
  const uint32_t dests[] = {PR_FMT_ARGB32, PR_FMT_BGRA, PR_FMT_R408, PR_FMT_Y408, PR_FMT_V408,
                            PR_FMT_B64A, PR_FMT_B64V, PR_FMT_Y416, PR_FMT_R4FL};
  for (const Plane& pl : Planes()) {
    const int32_t full = pl.width + pl.padding;
    std::vector<uint32_t> want;
    bool wantOpaque = true;
    for (int32_t y = 0; y < pl.rows; ++y)
      for (int32_t x = 0; x < full; ++x) {
        // Past the source width the row's last value is expected again. These repeats count
        // towards wantOpaque as well.
        const uint32_t v = pl.values[size_t(y * pl.width + (x < pl.width ? x : pl.width - 1))];
        want.push_back(v);
        wantOpaque = wantOpaque && v == (pl.depth == 8 ? 255u : 65535u);
      }
    // The source lists hold formats whose alpha goes in unchanged; v408 and r4fl convert their
    // values first and are checked in SourceMappings.
    for (uint32_t sf : pl.depth == 8 ? src8 : src16) {
      bool opaque = false;
      const std::vector<uint8_t> coded = Encode(sf, pl.values, pl.width, pl.padding, pl.rows, &opaque);
      EXPECT_EQ(opaque, wantOpaque) << pl.name;
      EXPECT_LE(coded.size(), size_t((pl.depth == 8 ? 2 : 3) * full * pl.rows)) << pl.name;
      for (uint32_t dest : dests) {
        for (int32_t extra : {0, 6}) {
          bool decOpaque = false;
          // The stream type is the sample size in bytes, 1 for depth 8 and 2 for depth 16. The
          // padded width is decoded, since the repeated samples are part of the stream.
          const std::vector<double> got = Decode(coded, pl.depth / 8, dest, full, pl.rows, &decOpaque, extra);
          ASSERT_EQ(got.size(), want.size());
          int bad = 0;
          // Stops after three mismatches so that one broken plane does not flood the log.
          for (size_t i = 0; i < got.size() && bad < 3; ++i)
            if (got[i] != Expected(want[i], pl.depth, dest))
              ++bad, ADD_FAILURE() << pl.name << " dest " << std::hex << dest << std::dec << " sample " << i
                                   << ": " << got[i] << " want " << Expected(want[i], pl.depth, dest);
          EXPECT_EQ(decOpaque, wantOpaque) << pl.name;
        }
      }
    }
  }
}

TEST(ProResAlpha, CodesOfKnownPlanes) {
  bool opaque = false;
  // An opaque 2048-sample slice: 1 + 8 bits of difference 0, then 0 0000 and 2047.
  std::vector<uint8_t> c = Encode(PR_FMT_ARGB32, std::vector<uint32_t>(2048, 255), 128, 0, 16, &opaque);
  // The bits are 1 00000000, 0 0000, then eleven ones: 25 bits, filled up with zeros to four
  // bytes.
  EXPECT_EQ(c, (std::vector<uint8_t>{0x80, 0x03, 0xFF, 0x80}));
  EXPECT_TRUE(opaque);
  // A first sample of 0 is the short form +1 from 255: 0 0000, then single 1.
  c = Encode(PR_FMT_ARGB32, {0}, 1, 0, 1, &opaque);
  EXPECT_EQ(c, (std::vector<uint8_t>{0x04}));
  EXPECT_FALSE(opaque);
  // Alternating 0 and 255: every later value in the long form (1 + 8 bits, single 1).
  c = Encode(PR_FMT_ARGB32, {0, 255, 0}, 3, 0, 1, &opaque);
  // The added 7 rounds bits up to whole bytes: 26 bits take 4 bytes. If either later value used
  // the 6-bit short form, the 22 bits would fit in 3, so the size alone shows which form was
  // chosen.
  EXPECT_EQ(c.size(), size_t((6 + 10 + 10 + 7) / 8));
  // 16-bit differences of 64 use the short form, 65 the long form.
  EXPECT_EQ(Encode(PR_FMT_B64A, {1000, 1064}, 2, 0, 1, &opaque).size(), size_t((18 + 9 + 7) / 8));
  EXPECT_EQ(Encode(PR_FMT_B64A, {1000, 1065}, 2, 0, 1, &opaque).size(), size_t((18 + 18 + 7) / 8));
  // A difference of -8 still fits the short form, 16 bits or 2 bytes in all; -9 below needs the
  // long form, 20 bits or 3 bytes.
  EXPECT_EQ(Encode(PR_FMT_ARGB32, {100, 92}, 2, 0, 1, &opaque).size(), size_t((10 + 6 + 7) / 8));
  EXPECT_EQ(Encode(PR_FMT_ARGB32, {100, 91}, 2, 0, 1, &opaque).size(), size_t((10 + 10 + 7) / 8));
}

TEST(ProResAlpha, SourceMappings) {
  // "v408" alpha comes in video range; "r4fl" as floats, clamped.
  bool opaque;
  ProResAlphaSetup setup;
  ProResSelectAlphaEncoder(&setup, true, PR_FMT_V408);
  const uint8_t v408[] = {0, 0, 0, 15, 0, 0, 0, 16, 0, 0, 0, 126, 0, 0, 0, 235, 0, 0, 0, 250};
  uint8_t out[32];
  int32_t n = setup.encode(v408, 20, out, 32, 5, 0, 1, &opaque, setup.offset);
  std::vector<double> got = Decode(std::vector<uint8_t>(out, out + n), 1, PR_FMT_ARGB32, 5, 1, &opaque);
  // 15 and 250 lie outside 16 to 235 and are clamped. 126 gives 110 * 255 / 219, about 128.1,
  // hence 128.
  EXPECT_EQ(got, (std::vector<double>{0, 0, 128, 255, 255}));

  ProResSelectAlphaEncoder(&setup, true, PR_FMT_R4FL);
  const float r4fl[] = {-1, 0, 0, 0, 0.5f, 0, 0, 0, 2, 0, 0, 0, NAN, 0, 0, 0};
  n = setup.encode(reinterpret_cast<const uint8_t*>(r4fl), 64, out, 32, 4, 0, 1, &opaque, setup.offset);
  got = Decode(std::vector<uint8_t>(out, out + n), 2, PR_FMT_Y416, 4, 1, &opaque);
  // 0.5 * 65535 is 32767.5 and rounds up to 32768. Values below 0 and above 1 are clamped, and NaN
  // must come out as 0.
  EXPECT_EQ(got, (std::vector<double>{0, 32768, 65535, 0}));

  // 16-bit alpha into an 8-bit destination.
  ProResSelectAlphaEncoder(&setup, true, PR_FMT_B64A);
  // The last two pixels hold 0x8000 and 0x0080, which scale to 128 and 0; reading the bytes in the
  // wrong order would swap the two results.
  const uint8_t b64a[] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0};
  n = setup.encode(b64a, 24, out, 32, 3, 0, 1, &opaque, setup.offset);
  EXPECT_EQ(Decode(std::vector<uint8_t>(out, out + n), 2, PR_FMT_BGRA, 3, 1, &opaque),
            (std::vector<double>{255, 128, 0}));
}

TEST(ProResAlpha, DamagedDataStaysInsideThePlane) {
  Lcg g(4);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<uint8_t> junk(size_t(g.Next() % 64));
    for (uint8_t& b : junk) b = uint8_t(g.Next());
    bool opaque;
    // The decoded values are ignored; the marker checks in Decode do the testing. At most 63 bytes
    // feed planes of up to 2048 samples, so the data can run out early, and it may be empty. Four
    // bytes of extra pitch expose writes past a row end.
    for (int32_t type : {1, 2}) Decode(junk, type, PR_FMT_R4FL, 16 * (1 + trial % 8), 1 + trial % 16, &opaque, 4);
  }
}

TEST(ProResAlpha, Selectors) {
  struct Enc {
    uint32_t format;
    bool wanted;
    int32_t type, size, offset;
  };
  const Enc enc[] = {
      {PR_FMT_ARGB32, true, 1, 2, 0}, {PR_FMT_R408, true, 1, 2, 0}, {PR_FMT_Y408, true, 1, 2, 0},
      {PR_FMT_V408, true, 1, 2, 3},   {PR_FMT_B64A, true, 2, 3, 0}, {PR_FMT_B64V, true, 2, 3, 0},
      {PR_FMT_Y416, true, 2, 3, 0},   {PR_FMT_R4FL, true, 2, 3, 0}, {PR_FMT_BGRA, true, 0, 0, 0},
      {PR_FMT_2VUY, true, 0, 0, 0},   {PR_FMT_V210, true, 0, 0, 0}, {PR_FMT_R10K, true, 0, 0, 0},
      {PR_FMT_B64A, false, 0, 0, 0},
  };
  for (const Enc& e : enc) {
    ProResAlphaSetup s;
    ProResSelectAlphaEncoder(&s, e.wanted, e.format);
    EXPECT_EQ(s.type, e.type) << std::hex << e.format;
    EXPECT_EQ(s.size, e.size) << std::hex << e.format;
    EXPECT_EQ(s.offset, e.offset) << std::hex << e.format;
    // A source without an alpha encoder, or alpha that is not wanted, gives type 0, and callers
    // can tell from that or from the null routine.
    EXPECT_EQ(s.encode != nullptr, e.type != 0);
    EXPECT_EQ(s.decode, nullptr);
  }
  struct Dec {
    uint32_t format;
    int32_t type;
    bool skip;
    int32_t size;
    bool routine;
  };
  const Dec dec[] = {
      {PR_FMT_ARGB32, 1, false, 1, true}, {PR_FMT_BGRA, 2, false, 1, true}, {PR_FMT_V408, 2, false, 1, true},
      {PR_FMT_B64A, 1, false, 2, true},   {PR_FMT_Y416, 2, false, 2, true}, {PR_FMT_R4FL, 1, false, 4, true},
      {PR_FMT_B64A, 0, false, 2, false},  {PR_FMT_B64A, 2, true, 0, false}, {PR_FMT_2VUY, 2, false, 0, false},
      {PR_FMT_R10K, 1, false, 0, false},  {PR_FMT_V216, 2, false, 0, false},
  };
  for (const Dec& d : dec) {
    ProResAlphaSetup s;
    ProResSelectAlphaDecoder(&s, d.type, d.format, d.skip);
    // The type is kept even when nothing will be decoded. Size and routine are separate answers:
    // b64a with type 0 still reports 2 bytes per sample but has no routine, while skip gives size
    // 0 as well.
    EXPECT_EQ(s.type, d.type);
    EXPECT_EQ(s.size, d.size) << std::hex << d.format;
    EXPECT_EQ(s.decode != nullptr, d.routine) << std::hex << d.format;
  }
}

}  // namespace
