// Frames of the encoder decoded by ffmpeg and by our decoder, compared plane by plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "prores/bits.h"
#include "prores/decoder.h"
#include "prores/entropy.h"
#include "prores/exactdecode.h"
#include "prores/frame.h"
#include "prores/prores.h"
#include "prores/prthread.h"
#include "support/tempdir.h"

namespace {

// ---- a one-sample QuickTime file around a frame, for ffmpeg ----

struct Atom {
  std::vector<uint8_t> b;
  Atom &U8(uint32_t v) { return b.push_back(uint8_t(v)), *this; }
  Atom &U16(uint32_t v) { return U8(v >> 8).U8(v); }
  Atom &U32(uint32_t v) { return U16(v >> 16).U16(v); }
  Atom &Tag(const char *t) { return U8(uint8_t(t[0])).U8(uint8_t(t[1])).U8(uint8_t(t[2])).U8(uint8_t(t[3])); }
  Atom &Zeros(int n) { return b.insert(b.end(), size_t(n), 0), *this; }
  Atom &Add(const Atom &a) { return b.insert(b.end(), a.b.begin(), a.b.end()), *this; }
  Atom &Matrix() { return U32(0x10000).U32(0).U32(0).U32(0).U32(0x10000).U32(0).U32(0).U32(0).U32(0x40000000); }
};

Atom Box(const char *tag, const Atom &body) {
  Atom a;
  a.U32(uint32_t(body.b.size() + 8)).Tag(tag).Add(body);
  return a;
}

std::vector<uint8_t> WrapMov(const std::vector<uint8_t> &frame, const char *codec, int w, int h, int depth) {
  Atom ftyp = Box("ftyp", Atom().Tag("qt  ").U32(0).Tag("qt  "));
  const uint32_t mdatOffset = uint32_t(ftyp.b.size() + 8);
  Atom mvhd = Box("mvhd", Atom().U32(0).U32(0).U32(0).U32(24).U32(1).U32(0x10000).U16(0x100).Zeros(10).Matrix()
                              .Zeros(24).U32(2));
  Atom tkhd = Box("tkhd", Atom().U32(15).U32(0).U32(0).U32(1).U32(0).U32(1).Zeros(8).U16(0).U16(0).U16(0).U16(0)
                              .Matrix().U32(uint32_t(w) << 16).U32(uint32_t(h) << 16));
  Atom mdhd = Box("mdhd", Atom().U32(0).U32(0).U32(0).U32(24).U32(1).U16(0).U16(0));
  Atom hdlr = Box("hdlr", Atom().U32(0).Tag("mhlr").Tag("vide").U32(0).U32(0).U32(0).U8(0));
  Atom vmhd = Box("vmhd", Atom().U32(1).U16(0x40).Zeros(6));
  Atom dinf = Box("dinf", Box("dref", Atom().U32(0).U32(1).Add(Box("alis", Atom().U32(1)))));
  Atom entry = Atom().Zeros(6).U16(1).U16(0).U16(0).Tag("vomk").U32(0).U32(1024).U16(uint32_t(w)).U16(uint32_t(h))
                   .U32(72 << 16).U32(72 << 16).U32(0).U16(1).Zeros(32).U16(uint32_t(depth)).U16(0xFFFF);
  Atom stsd = Box("stsd", Atom().U32(0).U32(1).Add(Box(codec, entry)));
  Atom stts = Box("stts", Atom().U32(0).U32(1).U32(1).U32(1));
  Atom stsc = Box("stsc", Atom().U32(0).U32(1).U32(1).U32(1).U32(1));
  Atom stsz = Box("stsz", Atom().U32(0).U32(0).U32(1).U32(uint32_t(frame.size())));
  Atom stco = Box("stco", Atom().U32(0).U32(1).U32(mdatOffset));
  Atom stbl = Box("stbl", Atom().Add(stsd).Add(stts).Add(stsc).Add(stsz).Add(stco));
  Atom minf = Box("minf", Atom().Add(vmhd).Add(hdlr).Add(dinf).Add(stbl));
  Atom mdia = Box("mdia", Atom().Add(mdhd).Add(hdlr).Add(minf));
  Atom moov = Box("moov", Atom().Add(mvhd).Add(Box("trak", Atom().Add(tkhd).Add(mdia))));
  Atom file = ftyp;
  file.U32(uint32_t(frame.size() + 8)).Tag("mdat");
  file.b.insert(file.b.end(), frame.begin(), frame.end());
  file.Add(moov);
  return file.b;
}

// ffmpeg's decode of a frame as 16-bit planes (Y, Cb, Cr, then alpha when asked for).
bool FfmpegPlanes(const std::vector<uint8_t> &frame, const char *codec, int w, int h, const char *pixFmt,
                  std::vector<uint16_t> *planes, const std::string &decoderOptions = "") {
  TempDir dir;
  const std::string mov = dir.Path() + "/f.mov", raw = dir.Path() + "/f.raw";
  std::vector<uint8_t> file = WrapMov(frame, codec, w, h, 24);
  std::ofstream(mov, std::ios::binary).write((const char *)file.data(), std::streamsize(file.size()));
  const std::string cmd = "ffmpeg -nostdin -v error -y " + decoderOptions + " -i '" + mov + "' -f rawvideo -pix_fmt " + pixFmt + " '" +
                          raw + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  planes->resize(bytes.size() / 2);
  std::memcpy(planes->data(), bytes.data(), planes->size() * 2);
  return true;
}

// ---- our decode as 13-bit planes ----

int g_chroma = 2;

uint16_t Code13(int s) { return (uint16_t)std::clamp(s + 4096, 0, 8191); }

void PlanesWriter(uint8_t *dst, const int16_t *s, int32_t rowBytes, int32_t rows, const void *alpha,
                  int32_t alphaRowBytes, int32_t, const void *) {
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 16; ++x) {
      uint16_t *px = (uint16_t *)(dst + (ptrdiff_t)y * rowBytes) + 4 * x;
      const int within = (y % 8) * 8;
      px[0] = Code13(s[((y >= 8) * 2 + (x >= 8)) * 64 + within + x % 8]);
      const int pair = g_chroma == 2 ? (y >= 8) : (x >= 8) * 2 + (y >= 8);
      const int col = g_chroma == 2 ? x / 2 : x % 8;
      px[1] = Code13(s[(4 + 2 * pair) * 64 + within + col]);
      px[2] = Code13(s[(5 + 2 * pair) * 64 + within + col]);
      px[3] = alpha ? ((const uint16_t *)((const uint8_t *)alpha + (ptrdiff_t)y * alphaRowBytes))[x] : 0xFFFF;
    }
}

std::vector<uint16_t> OurPlanes(const std::vector<uint8_t> &frame, int w, int h, int *chroma, bool integerKernel = false) {
  ProResFrameHeader header;
  ProResByteChain chain{frame.data(), frame.size(), nullptr};
  ProResParseFrameHeader(&header, ProResChainAdvance(chain, 8));
  g_chroma = *chroma = header.chromaFormat;
  const int padded = (w + 15) & ~15;
  std::vector<uint16_t> px(size_t(padded) * 4 * h);
  ProResPixelBuffer dest;
  dest.base = (uint8_t *)px.data();
  dest.rowBytes = padded * 8;
  dest.pixelFormat = PR_FMT_Y416;
  dest.width = padded;
  dest.height = h;
  static ProResPixelBuffer finish;
  finish.pixelFormat = PR_FMT_V216;
  ProResConverter conv;
  conv.destination = &finish;
  conv.chromaFormat = header.chromaFormat;
  conv.hasAlpha = header.alphaType != 0;
  conv.direct = true;
  conv.writtenFormat = PR_FMT_Y416;
  conv.columnBytes = 16 * 8;
  conv.writeAligned = conv.writeUnaligned = PlanesWriter;
  ProResDecoder *d = ProResDecoderInit(2, nullptr);
  if (integerKernel) d->hasAvx = false;
  const int r = ProResDecodeFrameWithConverter(d, chain, &dest, 1, false, nullptr, &conv);
  ProResDecoderFree(d);
  EXPECT_EQ(r, int(frame.size()));
  std::vector<uint16_t> tight(size_t(w) * 4 * h);
  for (int y = 0; y < h; ++y) std::memcpy(&tight[size_t(y) * w * 4], &px[size_t(y) * padded * 4], size_t(w) * 8);
  return tight;
}

inline void PutBe16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }

std::vector<uint8_t> MakeSource(int w, int h, int rowBytes) {
  std::vector<uint8_t> b(size_t(rowBytes) * h);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &b[size_t(y) * rowBytes + 8 * x];
      PutBe16(p, x < w / 2 ? 65535 : uint32_t(rng() % 65536));
      PutBe16(p + 2, uint32_t(32768 + 30000 * std::sin(x * 0.3 + y * 0.1)));
      PutBe16(p + 4, uint32_t(65535.0 * x / w));
      PutBe16(p + 6, uint32_t((y & 4) ? 60000 : 5000 + rng() % 2000));
    }
  return b;
}

// Encodes a "b64a" source; the frame, empty when the encoder refused it.
std::vector<uint8_t> EncodeB64a(ProResEncoderHandle *enc, const char *codecName, std::vector<uint8_t> &src, int w,
                                int h, int rowBytes, int interlace, bool alpha) {
  ProResPixelBuffer b;
  b.base = src.data(), b.rowBytes = rowBytes, b.pixelFormat = PR_FMT_B64A, b.width = w, b.height = h;
  const uint32_t codec = ProResFourCC(*reinterpret_cast<const char(*)[5]>(codecName));
  int32_t maximum = 0;
  ProResMaxFrameSize(codec, alpha, w, h, &maximum, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(maximum));
  ProResCodecSettings s{codec, interlace, alpha};
  int32_t size = 0;
  if (ProResEncodeFrame(enc, &s, &b, out.data(), maximum, &size, nullptr) != 0) return {};
  out.resize(size_t(size));
  return out;
}

struct PlaneDiff {
  int planes = -1, alpha = 0;  // largest difference in codes; -1: ffmpeg failed
  int x = 0, y = 0, plane = 0;  // where the planes differ most
};

// ffmpeg's decode of our frame against ours, in ffmpeg's codes (10 bits for 4:2:2,
// 12 for 4:4:4), ours rounded to them and held 4 codes off the extremes as ffmpeg's are.
PlaneDiff CompareWithFfmpeg(const std::vector<uint8_t> &frame, const char *codecName, int w, int h, bool alpha) {
  PlaneDiff d;
  int chroma = 0;
  std::vector<uint16_t> ours = OurPlanes(frame, w, h, &chroma);
  const bool is444 = chroma == 3;
  const char *fmt = is444 ? (alpha ? "yuva444p12le" : "yuv444p12le") : "yuv422p10le";
  std::vector<uint16_t> ref;
  if (!FfmpegPlanes(frame, codecName, w, h, fmt, &ref)) return d;
  const int depth = is444 ? 12 : 10, shift = 13 - depth;
  const int cw = is444 ? w : (w + 1) / 2;
  if (ref.size() != size_t(w) * h + 2 * size_t(cw) * h + (alpha ? size_t(w) * h : 0)) return d;
  d.planes = 0;
  for (int k = 0; k < 3; ++k) {
    const int pw = k == 0 ? w : cw;
    const size_t base = k == 0 ? 0 : size_t(w) * h + size_t(k - 1) * cw * h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < pw; ++x) {
        const int xo = k == 0 || is444 ? x : 2 * x;
        const int o = (ours[(size_t(y) * w + xo) * 4 + k] + (1 << shift >> 1)) >> shift;
        const int clamped = std::clamp(o, 4, (1 << depth) - 5);
        const int diff = std::abs(clamped - int(ref[base + size_t(y) * pw + x]));
        if (diff > d.planes) d.planes = diff, d.x = x, d.y = y, d.plane = k;
      }
  }
  if (alpha) {
    const size_t base = size_t(w) * h + 2 * size_t(cw) * h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        d.alpha = std::max(d.alpha, std::abs((ours[(size_t(y) * w + x) * 4 + 3] >> 4) - int(ref[base + size_t(y) * w + x])));
  }
  return d;
}

TEST(ProResEncodeFfmpeg, FfmpegDecodesOurFramesAsOurDecoderDoes) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char *codec;
    int w, h, interlace;
    bool alpha;
  } cases[] = {{"apco", 48, 32, 0, false}, {"apcs", 48, 32, 0, false}, {"apcn", 48, 32, 0, false},
               {"apch", 48, 32, 0, false}, {"ap4h", 48, 32, 0, false}, {"ap4x", 48, 32, 0, false},
               {"ap4h", 40, 24, 0, true},  {"apch", 48, 34, 1, false}, {"ap4h", 48, 35, 2, true},
               {"apcn", 37, 21, 0, false}, {"ap4x", 19, 13, 0, false}, {"apch", 1, 1, 0, false}};
  ProResEncoderHandle *enc = ProResEncoderCreate(2, nullptr);
  ASSERT_NE(enc, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " interlace " +
                 std::to_string(c.interlace) + (c.alpha ? " alpha" : ""));
    const int rowBytes = (8 * c.w + 15) & ~15;
    std::vector<uint8_t> src = MakeSource(c.w, c.h, rowBytes);
    const std::vector<uint8_t> before = src;
    const std::vector<uint8_t> out = EncodeB64a(enc, c.codec, src, c.w, c.h, rowBytes, c.interlace, c.alpha);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(src, before);
    const PlaneDiff d = CompareWithFfmpeg(out, c.codec, c.w, c.h, c.alpha);
    ASSERT_GE(d.planes, 0) << "ffmpeg did not decode the frame";
    EXPECT_LE(d.planes, 2);
    if (c.alpha) EXPECT_LE(d.alpha, 1);
  }
  ProResEncoderClose(enc);
}

// 1080p frames of full-range noise and of patterns at the extremes of the range, at
// every profile: every decoder must see the same picture, so ffmpeg's decode (16-bit
// coefficient products, 25-bit codewords) lies within 1 code of ours everywhere (2 in the
// 12-bit codes of 4:4:4, where ffmpeg's transform rounds low).
TEST(ProResEncodeFfmpeg, NoisyAndExtremeSourcesDecodeAlikeInFfmpeg) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 1920, h = 1080, rowBytes = 8 * w;
  struct Source {
    const char *name;
    bool noisy;
    uint32_t (*value)(int x, int y, int c, std::mt19937 &rng);  // 16-bit R, G, B
  } sources[] = {
      {"noise", true, [](int, int, int, std::mt19937 &rng) { return uint32_t(rng() & 0xFFFF); }},
      {"black/white noise", true,
       [](int, int, int c, std::mt19937 &rng) {
         static uint32_t bit = 0;  // one draw per pixel, grey
         if (c == 0) bit = rng() & 1;
         return bit * 65535u;
       }},
      {"checkerboard", false, [](int x, int y, int, std::mt19937 &) { return ((x ^ y) & 1) * 65535u; }},
      {"coloured checkerboard", false,
       [](int x, int y, int c, std::mt19937 &) { return uint32_t(((x ^ y) & 1) == (c == 1) ? 65535 : 0); }},
      {"black and white bands 8 rows high", false,
       [](int, int y, int, std::mt19937 &) { return uint32_t(((y / 8) & 1) * 65535); }},
      {"black and white bands 8 columns wide", false,
       [](int x, int, int, std::mt19937 &) { return uint32_t(((x / 8) & 1) * 65535); }},
      {"black and white 8x8 squares, rows of them shifted", false,
       [](int x, int y, int, std::mt19937 &) { return uint32_t((((x / 8) + (y / 16)) & 1) * 65535); }},
      {"8x8 cosine at the highest frequency", false,
       [](int x, int y, int, std::mt19937 &) {
         const double v = std::cos((2 * (x % 8) + 1) * 7 * M_PI / 16) * std::cos((2 * (y % 8) + 1) * 7 * M_PI / 16);
         return uint32_t(std::clamp(32768 + 32767 * v / 0.962, 0.0, 65535.0));
       }},
  };
  const char *codecs[] = {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"};
  ProResEncoderHandle *enc = ProResEncoderCreate(0, nullptr);
  ASSERT_NE(enc, nullptr);
  std::vector<uint8_t> src(size_t(rowBytes) * h);
  int worst[2] = {};  // 4:2:2 in 10-bit codes, 4:4:4 in 12-bit codes
  for (const Source &s : sources) {
    std::mt19937 rng(11);
    // Noise: three frames of their own, as a movie writer gives them.
    const int frames = s.noisy ? 3 : 1;
    for (int f = 0; f < frames; ++f) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t *p = &src[size_t(y) * rowBytes + 8 * x];
          PutBe16(p, 65535);
          for (int c = 0; c < 3; ++c) PutBe16(p + 2 + 2 * c, s.value(x, y, c, rng));
        }
      for (const char *codec : codecs) {
        SCOPED_TRACE(std::string(s.name) + " " + codec + " frame " + std::to_string(f));
        const std::vector<uint8_t> out = EncodeB64a(enc, codec, src, w, h, rowBytes, 0, false);
        ASSERT_FALSE(out.empty());
        const PlaneDiff d = CompareWithFfmpeg(out, codec, w, h, false);
        ASSERT_GE(d.planes, 0) << "ffmpeg did not decode the frame";
        // 4:4:4 is compared in 12-bit codes, where ours and ffmpeg's are each within 1
        // code of the exact decode and so up to 2 apart, half a 10-bit code
        // (OursAndFfmpegAgainstTheExactDecode)
        const bool is444 = codec[1] == 'p' && codec[2] == '4';
        EXPECT_LE(d.planes, is444 ? 2 : 1) << "plane " << d.plane << " at " << d.x << "," << d.y;
        worst[is444] = std::max(worst[is444], d.planes);
      }
    }
  }
  std::printf("largest difference from ffmpeg: 4:2:2 %d (10-bit codes), 4:4:4 %d (12-bit codes)\n", worst[0], worst[1]);
  ProResEncoderClose(enc);
}

// The noisy 1080p frame at every profile against its exact decode (the coefficients
// dequantised in full and inverse-transformed in double precision), in codes of the
// format's depth: 10 bits for 4:2:2, 12 for 4:4:4. Our decoder's samples (13 bits) lie
// within half a code of the exact ones and without bias; ffmpeg's (at the depth) within
// 1.5 codes: its 12-bit transform rounds low, by up to 1.4 codes. Each, rounded to the
// depth, is within 1 code of the exact decode rounded, so the two lie up to 2 codes apart
// at 12 bits (half a 10-bit code); where they are 2 apart, ffmpeg's is the farther from
// the exact sample.
TEST(ProResEncodeFfmpeg, OursAndFfmpegAgainstTheExactDecode) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  // without AVX the decoder's 16-bit integer kernel is held to 2 13-bit codes only
  if (!ProResHasAvx()) GTEST_SKIP() << "the processor has no AVX";
  const int w = 1920, h = 1080, rowBytes = 8 * w;
  std::vector<uint8_t> src(size_t(rowBytes) * h);
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &src[size_t(y) * rowBytes + 8 * x];
      PutBe16(p, 65535);
      for (int c = 0; c < 3; ++c) PutBe16(p + 2 + 2 * c, uint32_t(rng() & 0xFFFF));
    }
  ProResEncoderHandle *enc = ProResEncoderCreate(0, nullptr);
  ASSERT_NE(enc, nullptr);
  std::printf("codec  depth | ours: largest mean   rounded | ffmpeg: largest mean   rounded | 2 apart\n");
  for (const char *codec : {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"}) {
    SCOPED_TRACE(codec);
    const std::vector<uint8_t> out = EncodeB64a(enc, codec, src, w, h, rowBytes, 0, false);
    ASSERT_FALSE(out.empty());
    int chroma = 0;
    const std::vector<double> exact = ExactPlanes(out, &chroma);
    ASSERT_FALSE(exact.empty());
    const bool is444 = chroma == 3;
    const int depth = is444 ? 12 : 10, shift = 13 - depth, cw = is444 ? w : w / 2;
    const int lo = 4, hi = (1 << depth) - 5;
    int ourChroma = 0;
    const std::vector<uint16_t> ours = OurPlanes(out, w, h, &ourChroma);
    std::vector<uint16_t> ref;
    ASSERT_TRUE(FfmpegPlanes(out, codec, w, h, is444 ? "yuv444p12le" : "yuv422p10le", &ref));
    ASSERT_EQ(ref.size(), exact.size());
    ExactError our, theirs;
    long twoApart = 0, oursFarther = 0;
    for (int k = 0; k < 3; ++k) {
      const int pw = k == 0 ? w : cw;
      const size_t base = k == 0 ? 0 : size_t(w) * h + size_t(k - 1) * cw * h;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < pw; ++x) {
          const size_t i = base + size_t(y) * pw + x;
          const double ex = exact[i] / (1 << shift) + (1 << (depth - 1));
          const int o13 = ours[(size_t(y) * w + (k == 0 || is444 ? x : 2 * x)) * 4 + k];
          const double o = (o13 - 4096) / double(1 << shift) + (1 << (depth - 1));
          const int oCode = std::clamp((o13 + (1 << shift >> 1)) >> shift, lo, hi), f = ref[i];
          our.Add(o, oCode, ex, lo, hi);
          theirs.Add(f, f, ex, lo, hi);
          if (std::abs(oCode - f) >= 2) {
            ++twoApart;
            oursFarther += std::abs(o - ex) >= std::abs(f - ex);
          }
        }
    }
    std::printf("%s   %2d    |       %.3f  %+.4f %d       |         %.3f  %+.4f %d       | %ld\n", codec, depth,
                our.largest, our.Mean(), our.rounded, theirs.largest, theirs.Mean(), theirs.rounded, twoApart);
    EXPECT_LT(our.largest, 0.5);
    EXPECT_LT(std::abs(our.Mean()), 0.01);
    EXPECT_LE(our.rounded, 1);
    EXPECT_LT(theirs.largest, 1.5);
    EXPECT_LE(theirs.rounded, 1);
    EXPECT_EQ(oursFarther, 0) << "of " << twoApart << " samples 2 codes apart";
  }
  ProResEncoderClose(enc);
}

// The first frames of an ffmpeg source filter as 16-bit RGB (big-endian); empty when
// ffmpeg failed.
std::vector<char> LavfiFrames(const char *filter, int frames, int w, int h) {
  TempDir dir;
  const std::string raw = dir.Path() + "/source.raw";
  const std::string cmd = std::string("ffmpeg -nostdin -v error -y -f lavfi -i '") + filter + "' -frames:v " +
                          std::to_string(frames) + " -s " + std::to_string(w) + "x" + std::to_string(h) +
                          " -f rawvideo -pix_fmt rgb48be '" + raw + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Frame f of such frames as an opaque "b64a" source of rows 8 * w bytes long.
void PutFrame(const std::vector<char> &rgb, int f, int w, int h, std::vector<uint8_t> &src) {
  const size_t frameBytes = size_t(w) * h * 6;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    src[8 * i] = src[8 * i + 1] = 255;
    std::memcpy(&src[8 * i + 2], &rgb[size_t(f) * frameBytes + 6 * i], 6);
  }
}

// Slice quantisers, read from the slice headers of a progressive frame.
std::vector<int> SliceQuantisers(const std::vector<uint8_t> &f) {
  std::vector<int> q;
  if (f.size() < 10) return q;
  size_t at = 8 + (size_t(f[8]) << 8 | f[9]);
  if (at + 8 > f.size()) return q;
  const size_t headerBytes = f[at] >> 3;
  const int n = f[at + 5] << 8 | f[at + 6];
  size_t table = at + headerBytes, slice = table + 2 * size_t(n);
  for (int i = 0; i < n && slice + 1 < f.size(); ++i) {
    q.push_back(f[slice + 1]);
    slice += size_t(f[table + 2 * i]) << 8 | f[table + 2 * i + 1];
  }
  return q;
}

// The movie writer's sources at 1080p: frames of ffmpeg's own noise filters (the first
// three of each), and a grey frame with one small detailed patch, whose slices keep the
// profile's finest quantiser (the largest levels, codewords and coefficient products the
// encoder writes). The encoder is set up as the movie writer sets it (BT.709 throughout);
// ffmpeg's decode lies within 1 code of ours (2 in the 12-bit codes of 4:4:4).
TEST(ProResEncodeFfmpeg, MovieWriterSourcesDecodeAlikeInFfmpeg) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 1920, h = 1080, rowBytes = 8 * w, frames = 3;
  const char *filters[] = {
      "testsrc2=s=1920x1080:r=24,noise=alls=100:allf=t+u",
      "nullsrc=s=1920x1080:r=24,format=gbrp,geq=r=random(1)*255:g=random(2)*255:b=random(3)*255",
  };
  struct Patch {
    const char *name;
    uint32_t (*value)(int x, int y, int c, std::mt19937 &rng);  // 16-bit R, G, B in the patch
  } patches[] = {
      {"full-range noise", [](int, int, int, std::mt19937 &rng) { return uint32_t(rng() & 0xFFFF); }},
      {"blue and yellow checkerboard",
       [](int x, int y, int c, std::mt19937 &) { return uint32_t((((x ^ y) & 1) != 0) == (c == 2) ? 0 : 65535); }},
      // black top and white bottom blocks: DC steps after an unchanged DC
      {"black over white blocks", [](int, int y, int, std::mt19937 &) { return uint32_t((y / 8) & 1 ? 65535 : 0); }},
      // a faint block before each strong one: large levels after small ones
      {"faint and strong edges",
       [](int x, int, int, std::mt19937 &) {
         const bool left = x % 8 < 4;
         return uint32_t((x / 8) % 2 ? (left ? 65535 : 0) : (left ? 34000 : 32000));
       }},
  };
  const char *codecs[] = {"apco", "apcs", "apcn", "apch", "ap4h", "ap4x"};
  ProResEncoderHandle *enc = ProResEncoderCreate(0, nullptr);
  ASSERT_NE(enc, nullptr);
  const uint32_t keys[3] = {ProResFourCC("fcol"), ProResFourCC("fxfr"), ProResFourCC("fmat")};
  for (uint32_t key : keys) {
    const int32_t bt709 = 1;
    ProResEncoderSetProperty(enc, key, 4, &bt709);
  }
  std::vector<uint8_t> src(size_t(rowBytes) * h);
  int worst[2] = {};
  auto judge = [&](const std::string &name, bool patch) {
    for (const char *codec : codecs) {
      SCOPED_TRACE(name + " " + codec);
      const std::vector<uint8_t> out = EncodeB64a(enc, codec, src, w, h, rowBytes, 0, false);
      ASSERT_FALSE(out.empty());
      if (patch) {
        // the patch's slices (macroblock rows 3 and 4, columns 72..79) at the finest quantiser
        int32_t start = 0;
        ProResCodecQuantDefaults(ProResFourCC(*reinterpret_cast<const char(*)[5]>(codec)), &start, nullptr);
        const std::vector<int> q = SliceQuantisers(out);
        ASSERT_EQ(q.size(), size_t(15 * 68));
        EXPECT_EQ(q[3 * 15 + 9], start);
        EXPECT_EQ(q[4 * 15 + 9], start);
      }
      const PlaneDiff d = CompareWithFfmpeg(out, codec, w, h, false);
      ASSERT_GE(d.planes, 0) << "ffmpeg did not decode the frame";
      const bool is444 = codec[1] == 'p' && codec[2] == '4';
      EXPECT_LE(d.planes, is444 ? 2 : 1) << "plane " << d.plane << " at " << d.x << "," << d.y;
      worst[is444] = std::max(worst[is444], d.planes);
    }
  };
  for (const char *filter : filters) {
    const std::vector<char> rgb = LavfiFrames(filter, frames, w, h);
    ASSERT_EQ(rgb.size(), size_t(w) * h * 6 * frames) << filter;
    for (int f = 0; f < frames; ++f) {
      PutFrame(rgb, f, w, h, src);
      judge(std::string(filter) + " frame " + std::to_string(f), false);
    }
  }
  for (const Patch &p : patches) {
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t *px = &src[size_t(y) * rowBytes + 8 * x];
        PutBe16(px, 65535);
        const bool in = x >= 1152 && x < 1152 + 128 && y >= 48 && y < 48 + 32;
        for (int c = 0; c < 3; ++c) PutBe16(px + 2 + 2 * c, in ? p.value(x, y, c, rng) : 32768);
      }
    judge(p.name, true);
  }
  std::printf("largest difference from ffmpeg: 4:2:2 %d (10-bit codes), 4:4:4 %d (12-bit codes)\n", worst[0], worst[1]);
  ProResEncoderClose(enc);
}

// The luma data of slice number index of a progressive frame (8 macroblocks a slice).
std::vector<uint8_t> SliceLuma(const std::vector<uint8_t> &f, int index) {
  auto u16 = [&](size_t at) { return size_t(f[at]) << 8 | f[at + 1]; };
  const size_t at = 8 + u16(8);
  const size_t table = at + (f[at] >> 3);
  size_t slice = table + 2 * u16(at + 5);
  for (int i = 0; i < index; ++i) slice += u16(table + 2 * size_t(i));
  const size_t data = slice + (f[slice] >> 3);
  return std::vector<uint8_t>(f.begin() + long(data), f.begin() + long(data + u16(slice + 2)));
}

// Coefficients (raster order, 64 a block) coded into room bytes, as a slice over its budget is.
std::vector<uint8_t> CodeInto(const std::vector<int16_t> &c, int blocks, size_t room) {
  std::vector<uint16_t> sm(c.size());
  for (size_t i = 0; i < c.size(); ++i) sm[i] = c[i] < 0 ? uint16_t((-c[i]) << 1 | 1) : uint16_t(c[i] << 1);
  std::vector<uint8_t> out(room + 16, 0);
  ProResBitWriter w;
  ProResBitWriterInit(&w, out.data(), room);
  ProResEncodeCoefficients(nullptr, nullptr, nullptr, nullptr, nullptr, sm.data(), 64, blocks,
                           ProResScanTable(0, 0), &w);
  out.resize(w.flushedBits / 8);
  return out;
}

std::vector<int16_t> DecodeLuma(const std::vector<uint8_t> &y, int blocks) {
  std::vector<int16_t> c(size_t(blocks) * 64, 0);
  ProResDecodeComponent(y.data(), y.size(), c.data(), std::countr_zero(unsigned(blocks)), 64, 6,
                        ProResScanTable(0, 0));
  return c;
}

// A frame of an earlier encoder that ffmpeg decodes up to 98 codes from ours. They part
// in one block: luma block 6 of slice 54 (macroblock row 3, columns 72 to 79, the block
// at x 1168, y 56), where ffmpeg adds one coefficient. The slice was over its budget and
// its luma data was cut short after the run of a (run, level, sign) group: ffmpeg reads
// that run, and a level from the chroma data after it. The encoder now ends such a cut
// before the group, so the same coefficients in the same room decode alike.
TEST(ProResEncodeFfmpeg, FrameWithALumaCutAfterARunNowCutsBeforeTheGroup) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string mov = "/work/shared/testdata/media/prores422-frame-ffmpeg-differs.mov";
  TempDir dir;
  const std::string raw = dir.Path() + "/f.prores";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + mov + "' -map 0:v -c copy -f data '" + raw + "'").c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int w = 1920, h = 1080;
  int chroma = 0;
  const std::vector<uint16_t> ours = OurPlanes(f, w, h, &chroma);
  std::vector<uint16_t> ref;
  ASSERT_TRUE(FfmpegPlanes(f, "apcn", w, h, "yuv422p10le", &ref));
  ASSERT_EQ(ref.size(), size_t(w) * h * 2);
  // Where the two decodes lie more than 1 code apart: one luma block, nowhere else.
  int apart = 0, outside = 0, largest = 0;
  double diff[8][8] = {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int o = std::clamp((ours[(size_t(y) * w + x) * 4] + 4) >> 3, 4, 1019);
      const int d = int(ref[size_t(y) * w + x]) - o;
      const bool inBlock = x >= 1168 && x < 1176 && y >= 56 && y < 64;
      if (inBlock) diff[y - 56][x - 1168] = d;
      if (std::abs(d) > 1) ++apart, outside += !inBlock;
      largest = std::max(largest, std::abs(d));
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(apart, 32);
  EXPECT_GE(largest, 90);
  // The block's difference is one cosine: the coefficient ffmpeg adds (raster order).
  int added = -1;
  double strongest = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += diff[y][x] * std::cos((2 * y + 1) * v * M_PI / 16) * std::cos((2 * x + 1) * u * M_PI / 16);
      if (std::abs(sum) > strongest) strongest = std::abs(sum), added = v * 8 + u;
    }
  ASSERT_GE(added, 1);
  // The stored luma data of slice 54 holds more than the groups it decodes to: a run.
  const int blocks = 32;
  const std::vector<uint8_t> stored = SliceLuma(f, 54);
  const std::vector<int16_t> coded = DecodeLuma(stored, blocks);
  const std::vector<uint8_t> whole = CodeInto(coded, blocks, stored.size() + 64);
  EXPECT_LT(whole.size(), stored.size());
  EXPECT_EQ(coded[6 * 64 + size_t(added)], 0);
  // Those coefficients and the one the run led to (any level), coded into the slice's room:
  // whole groups, then padding, and the stored bytes' groups before the cut.
  for (int16_t level : {1, 28, -300}) {
    std::vector<int16_t> c = coded;
    c[6 * 64 + size_t(added)] = level;
    const std::vector<uint8_t> cut = CodeInto(c, blocks, stored.size());
    EXPECT_EQ(CodeInto(DecodeLuma(cut, blocks), blocks, stored.size() + 64), cut) << "level " << level;
    EXPECT_EQ(DecodeLuma(cut, blocks), coded) << "level " << level;
    EXPECT_EQ(cut, whole) << "level " << level;
  }
}

// One 4:2:2 frame judged: ffmpeg's decode lies within 1 code of the exact decode of
// the frame (the coefficients coded, dequantised in full: what a standard decoder must
// give), and within slack codes of ours. Answers the difference from ours.
int ExpectAlikeAt422(ProResEncoderHandle *enc, std::vector<uint8_t> &src, int w, int h, const char *codec,
                     const std::string &what, int slack) {
  SCOPED_TRACE(what + " " + codec);
  const std::vector<uint8_t> out = EncodeB64a(enc, codec, src, w, h, 8 * w, 0, false);
  EXPECT_FALSE(out.empty());
  if (out.empty()) return -1;
  const PlaneDiff d = CompareWithFfmpeg(out, codec, w, h, false);
  EXPECT_GE(d.planes, 0) << "ffmpeg did not decode the frame";
  EXPECT_LE(d.planes, slack) << "plane " << d.plane << " at " << d.x << "," << d.y;
  int chroma = 0;
  const std::vector<double> exact = ExactPlanes(out, &chroma);
  std::vector<uint16_t> ref;
  EXPECT_TRUE(FfmpegPlanes(out, codec, w, h, "yuv422p10le", &ref));
  EXPECT_EQ(ref.size(), exact.size());
  if (ref.size() != exact.size()) return d.planes;
  int far = 0;
  size_t at = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    const int e = std::clamp(int(std::floor(exact[i] / 8 + 512 + 0.5)), 4, 1019);
    const int off = std::abs(int(ref[i]) - e);
    if (off > far) far = off, at = i;
  }
  EXPECT_LE(far, 1) << "ffmpeg's sample " << at << " (planes Y, Cb, Cr one after the other) from the exact decode";
  return d.planes;
}

// Random 1080p pictures: a flat ground of a random colour with rectangles of noise,
// edges, checkerboards and ripples of random size, place and strength. At every 4:2:2
// profile ffmpeg decodes within 1 code of the exact decode; ours lies up to 2 codes
// from ffmpeg's on the hardest of them, where our decoder's own transform is 1.1 codes
// off the exact decode.
TEST(ProResEncodeFfmpeg, RandomPicturesDecodeAlikeInFfmpeg) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 1920, h = 1080, rowBytes = 8 * w;
  std::vector<uint8_t> src(size_t(rowBytes) * h);
  ProResEncoderHandle *enc = ProResEncoderCreate(0, nullptr);
  ASSERT_NE(enc, nullptr);
  std::mt19937 rng(2027);
  int worst = 0;
  for (int picture = 0; picture < 8; ++picture) {
    std::vector<uint16_t> rgb(size_t(w) * h * 3);
    const uint32_t ground[3] = {rng() & 0xFFFF, rng() & 0xFFFF, rng() & 0xFFFF};
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint16_t(ground[i % 3]);
    const int rectangles = 4 + int(rng() % 24);
    for (int r = 0; r < rectangles; ++r) {
      const int rw = 8 + int(rng() % 400), rh = 8 + int(rng() % 200);
      const int x0 = int(rng() % uint32_t(w - rw)), y0 = int(rng() % uint32_t(h - rh));
      const int kind = int(rng() % 4), period = 1 + int(rng() % 8);
      const uint32_t amplitude = 2000 + rng() % 63536, base = rng() % (65536 - std::min(amplitude, 65535u));
      for (int y = y0; y < y0 + rh; ++y)
        for (int x = x0; x < x0 + rw; ++x)
          for (int c = 0; c < 3; ++c) {
            uint32_t v;
            if (kind == 0) v = base + rng() % (amplitude + 1);                          // noise
            else if (kind == 1) v = ((x / period + y / period) & 1) ? base + amplitude : base;  // checkerboard
            else if (kind == 2) v = (x / period) & 1 ? base + amplitude : base;         // vertical edges
            else v = base + uint32_t(amplitude * (0.5 + 0.5 * std::sin(x * 0.9 + y * 1.7 + c)));
            rgb[(size_t(y) * w + x) * 3 + c] = uint16_t(std::min(v, 65535u));
          }
    }
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      uint8_t *p = &src[8 * i];
      PutBe16(p, 65535);
      for (int c = 0; c < 3; ++c) PutBe16(p + 2 + 2 * c, rgb[3 * i + c]);
    }
    for (const char *codec : {"apco", "apcs", "apcn", "apch"})
      worst = std::max(worst, ExpectAlikeAt422(enc, src, w, h, codec, "picture " + std::to_string(picture), 2));
  }
  std::printf("largest difference of ffmpeg's decode from ours: %d (10-bit codes)\n", worst);
  ProResEncoderClose(enc);
}

// A long clip of varied content (ffmpeg's test patterns, fractals, cellular automata
// and noise, cut one into the next), each frame at one of the 4:2:2 profiles in turn:
// ffmpeg decodes every frame within 1 code of ours. The random sources have fixed seeds
// and colours (by default they draw new ones each run): every run checks the same frames.
// One test per source, so that they run side by side.
struct ClipSource {
  const char *name, *filter;
};
class LongVariedClip : public testing::TestWithParam<ClipSource> {};
// The source as the test's name shows it.
void PrintTo(const ClipSource &c, std::ostream *os) { *os << c.name; }

TEST_P(LongVariedClip, DecodesAlikeInFfmpeg) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 1920, h = 1080, rowBytes = 8 * w, each = 8;
  const char *source = GetParam().filter;
  ProResEncoderHandle *enc = ProResEncoderCreate(0, nullptr);
  ASSERT_NE(enc, nullptr);
  // Each source has a multiple of 4 frames: frame f takes the profile it took in the whole clip.
  const char *codecs[] = {"apco", "apcs", "apcn", "apch"};
  std::vector<uint8_t> src(size_t(rowBytes) * h);
  int worst = 0;
  const std::vector<char> rgb = LavfiFrames(source, each, w, h);
  ASSERT_EQ(rgb.size(), size_t(w) * h * 6 * each) << source;
  for (int f = 0; f < each; ++f) {
    PutFrame(rgb, f, w, h, src);
    worst = std::max(worst, ExpectAlikeAt422(enc, src, w, h, codecs[f % 4],
                                             std::string(source) + " frame " + std::to_string(f), 1));
  }
  std::printf("largest difference from ffmpeg over %d frames: %d (10-bit codes)\n", each, worst);
  ProResEncoderClose(enc);
}

INSTANTIATE_TEST_SUITE_P(
    Clip, LongVariedClip,
    testing::Values(ClipSource{"testsrc2", "testsrc2=s=1920x1080:r=24,noise=alls=60:allf=t"},
                    ClipSource{"mandelbrot", "mandelbrot=s=1920x1080:r=24"},
                    ClipSource{"cellauto", "cellauto=s=1920x1080:r=24:rule=110:seed=7,format=rgb24,noise=alls=20:allf=t"},
                    ClipSource{"life", "life=s=1920x1080:r=24:mold=10:life_color=#ff8000:death_color=#102040:seed=7"},
                    ClipSource{"smptehdbars", "smptehdbars=s=1920x1080:r=24,noise=alls=90:allf=t+u"},
                    ClipSource{"gradients",
                               "gradients=s=1920x1080:r=24:speed=0.05:c0=#f03010:c1=#10a0f0:seed=7,noise=alls=40:allf=t"}));

}  // namespace

namespace {

// ---- quality against prores_ks at equal bits ----

struct CurvePoint {
  double bitsPerMacroblock, psnr;
};

std::vector<uint16_t> ReadSamples(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

long FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? long(in.tellg()) : -1;
}

// PSNR over all samples of 10-bit planes.
double Psnr10(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sq = 0;
  for (size_t i = 0; i < a.size(); ++i) sq += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sq == 0 ? 99 : 10 * std::log10(1023.0 * 1023.0 * double(a.size()) / sq);
}

// prores_ks's PSNR at the given bits, on straight lines between its -q:v points; NaN when
// the bits lie below its coarsest point.
double CurveAt(std::vector<CurvePoint> curve, double bits) {
  std::sort(curve.begin(), curve.end(), [](const CurvePoint &a, const CurvePoint &b) {
    return a.bitsPerMacroblock < b.bitsPerMacroblock;
  });
  if (bits < curve.front().bitsPerMacroblock) return NAN;
  if (bits >= curve.back().bitsPerMacroblock) return curve.back().psnr;
  for (size_t i = 1; i < curve.size(); ++i)
    if (bits <= curve[i].bitsPerMacroblock) {
      const CurvePoint &a = curve[i - 1], &b = curve[i];
      const double t = (bits - a.bitsPerMacroblock) / std::max(1e-9, b.bitsPerMacroblock - a.bitsPerMacroblock);
      return a.psnr + t * (b.psnr - a.psnr);
    }
  return curve.back().psnr;
}

// At every profile, on a synthetic pattern and on a detailed image, our frame's PSNR at its
// bits per macroblock is at or above prores_ks's curve over -q:v 1..32 (both decoded by
// ffmpeg, PSNR on the 10-bit source planes). The table is printed side by side.
TEST(ProResEncodeFfmpeg, AtOrAboveProresKsAtEqualBits) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const int w = 480, h = 272, macroblocks = (w / 16) * ((h + 15) / 16);
  struct Profile {
    const char *codec;
    int ks;
    bool is444;
  } profiles[] = {{"apco", 0, false}, {"apcs", 1, false}, {"apcn", 2, false},
                  {"apch", 3, false}, {"ap4h", 4, true},  {"ap4x", 5, true}};
  const char *sources[][2] = {{"pattern", "testsrc2=s=480x272"}, {"detail", "mandelbrot=s=480x272"}};
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string jobs;
  for (auto &s : sources)
    for (const char *fmt : {"yuv422p10le", "yuv444p10le"})
      ASSERT_EQ(0, std::system(("cd '" + dir.Path() + "' && ffmpeg -nostdin -v error -f lavfi -i " + s[1] +
                                " -frames:v 1 -pix_fmt " + fmt + " -f rawvideo -y " + s[0] + "_" + fmt + ".yuv")
                                   .c_str()));
  for (auto &s : sources)
    for (const Profile &p : profiles)
      for (int q = 1; q <= 32; ++q) {
        const std::string fmt = p.is444 ? "yuv444p10le" : "yuv422p10le";
        const std::string n = std::string(s[0]) + "_" + p.codec + "_" + std::to_string(q);
        jobs += "ffmpeg -nostdin -v error -f rawvideo -pix_fmt " + fmt + " -s " + std::to_string(w) + "x" +
                std::to_string(h) + " -i " + s[0] + "_" + fmt + ".yuv -c:v prores_ks -profile:v " +
                std::to_string(p.ks) + " -q:v " + std::to_string(q) + " -y " + n + ".mov && ffmpeg -nostdin -v error -i " +
                n + ".mov -map 0:v -c copy -f rawvideo -y " + n + ".prores -map 0:v -f rawvideo -pix_fmt " + fmt +
                " -y " + n + ".out\n";
      }
  std::ofstream(dir.File("jobs.txt")) << jobs;
  ASSERT_EQ(0, std::system(("cd '" + dir.Path() + "' && xargs -P 4 -d '\\n' -n 1 sh -c < jobs.txt").c_str()));

  ProResEncoderHandle *enc = ProResEncoderCreate(2, nullptr);
  ASSERT_NE(enc, nullptr);
  std::printf("%-8s %-5s  ours: bits/MB  PSNR | prores_ks -q:v 1..32 (bits/MB PSNR)\n", "source", "codec");
  for (auto &s : sources)
    for (const Profile &p : profiles) {
      SCOPED_TRACE(std::string(s[0]) + " " + p.codec);
      const std::string fmt = p.is444 ? "yuv444p10le" : "yuv422p10le";
      const std::vector<uint16_t> src = ReadSamples(dir.File((std::string(s[0]) + "_" + fmt + ".yuv").c_str()));
      const int cw = p.is444 ? w : w / 2;
      ASSERT_EQ(src.size(), size_t(w) * h + 2 * size_t(cw) * h);
      const uint16_t *Y = src.data(), *Cb = Y + size_t(w) * h, *Cr = Cb + size_t(cw) * h;
      // our source: "v216" (Cb Y Cr Y) or "y416" (A Y Cb Cr), 16-bit little-endian
      const int rowBytes = p.is444 ? 8 * w : 4 * w;
      std::vector<uint16_t> px(size_t(rowBytes / 2) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint16_t *o = &px[size_t(y) * (rowBytes / 2)];
          const size_t c = size_t(y) * cw + (p.is444 ? x : x / 2);
          if (p.is444) {
            o[4 * x] = 65535, o[4 * x + 1] = uint16_t(Y[size_t(y) * w + x] << 6);
            o[4 * x + 2] = uint16_t(Cb[c] << 6), o[4 * x + 3] = uint16_t(Cr[c] << 6);
          } else {
            o[2 * x] = uint16_t(((x & 1) ? Cr[c] : Cb[c]) << 6), o[2 * x + 1] = uint16_t(Y[size_t(y) * w + x] << 6);
          }
        }
      ProResPixelBuffer b;
      b.base = (uint8_t *)px.data(), b.rowBytes = rowBytes, b.pixelFormat = p.is444 ? PR_FMT_Y416 : PR_FMT_V216;
      b.width = w, b.height = h;
      const uint32_t codec = ProResFourCC(*reinterpret_cast<const char(*)[5]>(p.codec));
      int32_t maximum = 0;
      ProResMaxFrameSize(codec, false, w, h, &maximum, nullptr);
      std::vector<uint8_t> out(size_t(maximum), 0);
      ProResCodecSettings settings{codec, 0, false};
      int32_t size = 0;
      ASSERT_EQ(0, ProResEncodeFrame(enc, &settings, &b, out.data(), maximum, &size, nullptr));
      out.resize(size_t(size));
      std::vector<uint8_t> file = WrapMov(out, p.codec, w, h, 24);
      const std::string mov = dir.File("ours.mov"), raw = dir.File("ours.out");
      std::ofstream(mov, std::ios::binary).write((const char *)file.data(), std::streamsize(file.size()));
      ASSERT_EQ(0, std::system(("ffmpeg -nostdin -v error -y -i '" + mov + "' -f rawvideo -pix_fmt " + fmt + " '" +
                                raw + "'")
                                   .c_str()));
      const double ourBits = 8.0 * size / macroblocks, ourPsnr = Psnr10(src, ReadSamples(raw));
      std::vector<CurvePoint> curve;
      std::string row;
      for (int q = 1; q <= 32; ++q) {
        const std::string n = dir.Path() + "/" + s[0] + "_" + p.codec + "_" + std::to_string(q);
        const long bytes = FileBytes(n + ".prores");
        ASSERT_GT(bytes, 0) << q;
        curve.push_back({8.0 * double(bytes) / macroblocks, Psnr10(src, ReadSamples(n + ".out"))});
        char cell[40];
        std::snprintf(cell, sizeof cell, " %.0f %.2f", curve.back().bitsPerMacroblock, curve.back().psnr);
        row += cell;
      }
      std::printf("%-8s %-5s  %6.0f %6.2f |%s\n", s[0], p.codec, ourBits, ourPsnr, row.c_str());
      const double theirs = CurveAt(curve, ourBits);
      if (!std::isnan(theirs)) {
        EXPECT_GE(ourPsnr, theirs) << "at " << ourBits << " bits per macroblock";
      }
    }
  ProResEncoderClose(enc);
}

}  // namespace

