#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "imageio/fmtio.h"
#include "imageio/psdrdr.h"
#include "imageio/testkit.h"

using namespace imgfmt;

namespace {

Img Read(const std::string& path, int wantAlpha = 1, Str* err = nullptr, int depth = IMG_DEPTH_16) {
  ReadOptions o;
  o.depth = depth;
  o.wantAlpha = wantAlpha;
  return Img(ReadPSDImage(path.c_str(), &o, err));
}

// A raw document of w x h with the given channels and depth; value(c, i) gives
// sample i of channel c.
std::vector<uint8_t> Document(int channels, int w, int h, int depth, int mode,
                              const std::function<uint32_t(int, int)>& value) {
  std::vector<uint8_t> d(26, 0);
  std::memcpy(d.data(), "8BPS", 4);
  fmtio::PutBe16(&d[4], 1);
  fmtio::PutBe16(&d[12], channels);
  fmtio::PutBe32(&d[14], h);
  fmtio::PutBe32(&d[18], w);
  fmtio::PutBe16(&d[22], depth);
  fmtio::PutBe16(&d[24], mode);
  d.resize(d.size() + 12 + 2, 0);  // three empty sections, raw data
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < w * h; ++i) {
      const uint32_t v = value(c, i);
      for (int b = depth / 8 - 1; b >= 0; --b) d.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
  return d;
}

}  // namespace

// The reference decoder takes the white matte out of the merged colours of a
// document with transparency; we keep the stored colours. So colours are
// compared where the document is opaque, alpha everywhere. Bitmap and indexed
// documents are outside what the reader takes and must be refused.
TEST(PsdFormat, ConformanceFilesMatchReferenceDecoder) {
  if (!HasTool("oiiotool")) GTEST_SKIP() << "oiiotool missing";
  TempDir t;
  int read = 0, refused = 0;
  const std::vector<std::string> files = ConformanceFiles("psd");
  // The reference decoder is not asked about documents we refuse (it hangs on one).
  std::vector<std::string> decodable;
  for (const std::string& f : files)
    if (f.find("psd_bitmap") == std::string::npos && f.find("psd_indexed") == std::string::npos) decodable.push_back(f);
  const std::vector<Rgba16> decoded = OiioDecodeAll(decodable, t);
  std::vector<Rgba16> refs(files.size());
  for (size_t fi = 0, di = 0; fi < files.size(); ++fi)
    if (di < decodable.size() && files[fi] == decodable[di]) refs[fi] = decoded[di++];
  for (size_t fi = 0; fi < files.size(); ++fi) {
    const std::string& f = files[fi];
    SCOPED_TRACE(f);
    Str err;
    Img img = Read(f, 1, &err);
    if (f.find("psd_bitmap") != std::string::npos || f.find("psd_indexed") != std::string::npos) {
      EXPECT_FALSE(img);
      EXPECT_NE(std::strstr(err.Text(), "Only RGB"), nullptr) << err.Text();
      ++refused;
      continue;
    }
    ASSERT_TRUE(img) << err.Text();
    const Rgba16& ref = refs[fi];
    ASSERT_GT(ref.w, 0) << "oiiotool could not decode it";
    Rgba16 ours = FromImage(img.get());
    ASSERT_EQ(ours.w, ref.w);
    ASSERT_EQ(ours.h, ref.h);
    ASSERT_EQ(ours.hasAlpha, ref.hasAlpha);
    // 32-bit documents hold floats: the 16-bit forms may round apart by one.
    const int tol = img->SourceDepth() == IMG_DEPTH_FLOAT ? 1 : 0;
    int64_t bad = 0;
    for (size_t i = 0; i < ours.rgb.size() / 3; ++i) {
      if (ref.hasAlpha && ours.alpha[i] >> 8 != ref.alpha[i] >> 8) ++bad;
      if (ref.hasAlpha && ref.alpha[i] != 65535) continue;
      for (int k = 0; k < 3; ++k)
        if (std::abs(ours.rgb[3 * i + k] - ref.rgb[3 * i + k]) > tol && bad++ == 0)
          ADD_FAILURE() << "sample " << 3 * i + k << ": " << ours.rgb[3 * i + k] << " vs " << ref.rgb[3 * i + k];
    }
    EXPECT_EQ(bad, 0);
    ++read;
  }
  EXPECT_EQ(read, 8);
  EXPECT_EQ(refused, 2);
}

TEST(PsdFormat, MalformedFilesAreRefused) {
  int n = 0;
  for (const char* dir : {"psd", "psd-colormodes"})
    n += ExpectMalformedRefused(dir, [](const std::string& f, Str* err) { return Read(f, 1, err); });
  EXPECT_GE(n, 9);
}

TEST(PsdFormat, PackBitsRows) {
  uint8_t out[8];
  const uint8_t row[] = {0xFE, 0x07, 0x01, 0x01, 0x02};
  ASSERT_TRUE(UnpackPSDRow(row, 5, out, 5));
  EXPECT_EQ(0, std::memcmp(out, "\x07\x07\x07\x01\x02", 5));
  const uint8_t skip[] = {0x80, 0x00, 0x09};
  ASSERT_TRUE(UnpackPSDRow(skip, 3, out, 1));
  EXPECT_EQ(out[0], 9);
  EXPECT_FALSE(UnpackPSDRow(row, 5, out, 4));  // too long for the row
  EXPECT_FALSE(UnpackPSDRow(row, 5, out, 6));  // too short
  EXPECT_FALSE(UnpackPSDRow(row, 4, out, 5));  // literal past the data
  const uint8_t repeatEnd[] = {0xFE};
  EXPECT_FALSE(UnpackPSDRow(repeatEnd, 1, out, 3));
}

TEST(PsdFormat, DepthsChannelsAndAlpha) {
  TempDir t;
  const std::string p = t.File("d.psd");
  // 16-bit alpha 0x8040 gives the mask byte 0x80.
  Spit(p, Document(4, 2, 1, 16, 3, [](int c, int) { return c == 3 ? 0x8040u : 1000u * (c + 1); }));
  Img a = Read(p);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->MaskState(), 1);
  EXPECT_EQ(a->MaskPlane()[0], 0x80);
  uint16_t px[8];
  a->GetRow16(0, 0, 2, px);
  EXPECT_EQ(px[0], 1000);
  EXPECT_EQ(px[2], 3000);
  EXPECT_EQ(Read(p, 0)->MaskState(), 0);
  // Five channels: no stored mask.
  Spit(p, Document(5, 2, 1, 8, 3, [](int, int) { return 9u; }));
  EXPECT_EQ(Read(p, 1)->MaskState(), -1);
  // 32-bit alpha outside 0..1 is clamped.
  Spit(p, Document(4, 3, 1, 32, 3, [](int c, int i) {
         const float alpha[3] = {-0.5f, 0.5f, 7.0f};
         return fmtio::FloatBits(c == 3 ? alpha[i] : 0.25f);
       }));
  Img f = Read(p);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->MaskPlane()[0], 0);
  EXPECT_EQ(f->MaskPlane()[1], 128);
  EXPECT_EQ(f->MaskPlane()[2], 255);
  // Refused documents.
  struct Case {
    const char* name;
    std::vector<uint8_t> doc;
  };
  auto zero = [](int, int) { return 0u; };
  std::vector<uint8_t> truncated = Document(3, 4, 4, 8, 3, zero);
  truncated.pop_back();
  std::vector<uint8_t> bomb = Document(3, 1, 1, 8, 3, zero);
  fmtio::PutBe32(&bomb[14], 30000);
  fmtio::PutBe32(&bomb[18], 30000);
  std::vector<uint8_t> badSection = Document(3, 1, 1, 8, 3, zero);
  fmtio::PutBe32(&badSection[26], 1u << 31);
  std::vector<uint8_t> badCode = Document(3, 1, 1, 8, 3, zero);
  fmtio::PutBe16(&badCode[38], 2);
  const Case cases[] = {
      {"grey", Document(3, 1, 1, 8, 1, zero)}, {"cmyk", Document(4, 1, 1, 8, 4, zero)},
      {"two channels", Document(2, 1, 1, 8, 3, zero)}, {"truncated", truncated},
      {"bomb", bomb}, {"section", badSection}, {"compression", badCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spit(p, c.doc);
    Str err;
    EXPECT_FALSE(Read(p, 1, &err));
    EXPECT_GT(err.Len(), 0);
  }
}
