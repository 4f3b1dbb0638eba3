// Frames of the encoder decoded by ffmpeg and by our decoder, compared plane by plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "prores/decoder.h"
#include "prores/prores.h"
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
                  std::vector<uint16_t> *planes) {
  TempDir dir;
  const std::string mov = dir.Path() + "/f.mov", raw = dir.Path() + "/f.raw";
  std::vector<uint8_t> file = WrapMov(frame, codec, w, h, 24);
  std::ofstream(mov, std::ios::binary).write((const char *)file.data(), std::streamsize(file.size()));
  const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + mov + "' -f rawvideo -pix_fmt " + pixFmt + " '" +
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

std::vector<uint16_t> OurPlanes(const std::vector<uint8_t> &frame, int w, int h, int *chroma) {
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
    ProResPixelBuffer b;
    b.base = src.data(), b.rowBytes = rowBytes, b.pixelFormat = PR_FMT_B64A, b.width = c.w, b.height = c.h;
    const uint32_t codec = ProResFourCC(*reinterpret_cast<const char(*)[5]>(c.codec));
    int32_t maximum = 0;
    ProResMaxFrameSize(codec, c.alpha, c.w, c.h, &maximum, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(maximum));
    ProResCodecSettings s{codec, c.interlace, c.alpha};
    int32_t size = 0;
    ASSERT_EQ(ProResEncodeFrame(enc, &s, &b, out.data(), maximum, &size, nullptr), 0);
    EXPECT_EQ(src, before);
    out.resize(size_t(size));
    int chroma = 0;
    std::vector<uint16_t> ours = OurPlanes(out, c.w, c.h, &chroma);
    const bool is444 = chroma == 3;
    const char *fmt = is444 ? (c.alpha ? "yuva444p12le" : "yuv444p12le") : "yuv422p10le";
    std::vector<uint16_t> ref;
    ASSERT_TRUE(FfmpegPlanes(out, c.codec, c.w, c.h, fmt, &ref));
    const int depth = is444 ? 12 : 10, shift = 13 - depth;
    const int cw = is444 ? c.w : (c.w + 1) / 2;
    ASSERT_EQ(ref.size(), size_t(c.w) * c.h + 2 * size_t(cw) * c.h + (c.alpha ? size_t(c.w) * c.h : 0));
    int maxDiff = 0;
    for (int k = 0; k < 3; ++k) {
      const int pw = k == 0 ? c.w : cw;
      const size_t base = k == 0 ? 0 : size_t(c.w) * c.h + size_t(k - 1) * cw * c.h;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < pw; ++x) {
          const int xo = k == 0 || is444 ? x : 2 * x;
          const int o = (ours[(size_t(y) * c.w + xo) * 4 + k] + (1 << shift >> 1)) >> shift;
          // ffmpeg keeps decoded codes 4 codes off the extremes
          const int clamped = std::clamp(o, 4, (1 << depth) - 5);
          maxDiff = std::max(maxDiff, std::abs(clamped - int(ref[base + size_t(y) * pw + x])));
        }
    }
    EXPECT_LE(maxDiff, 2);
    if (c.alpha) {
      int alphaDiff = 0;
      const size_t base = size_t(c.w) * c.h + 2 * size_t(cw) * c.h;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          alphaDiff = std::max(alphaDiff, std::abs((ours[(size_t(y) * c.w + x) * 4 + 3] >> 4) -
                                                   int(ref[base + size_t(y) * c.w + x])));
      EXPECT_LE(alphaDiff, 1);
    }
  }
  ProResEncoderClose(enc);
}

}  // namespace
