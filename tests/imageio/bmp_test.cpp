// BMP reading and writing against ImageMagick, hostile files, and the writer
// factory as BMP goes through it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/bmp.h"
#include "imaging/imgbuf.h"
#include "imageio/movout.h"
#include "imageio/stills.h"
#include "imageio/testkit.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"
#include "support/writerdialog.h"

namespace {

// The Q16 build keeps 16 bits a sample, which the comparisons below rely on. Tests that need it
// are skipped when it is absent.
const char kMagick[] = "/usr/bin/convert-im6.q16";

// Pixels as ImageMagick reads them: 16-bit R, G, B (and A when it has alpha).
struct RefImage {
  // The samples are interleaved, row after row from the top: channel c of pixel (x, y) is at (y *
  // w + x) * channels + c.
  int w = 0, h = 0, channels = 0;
  std::vector<uint16_t> px;
};

// Takes exactly the bytes up to and including the newline, so after the last header line the
// stream stands at the first pixel byte. A final line without a newline still counts; false means
// that nothing was left.
bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

// Runs ImageMagick on the file and parses its 16-bit PAM output.
bool MagickRead(const std::string& path, RefImage& out) {
  // The path is put between single quotes and so must not contain one. Error output is dropped; a
  // failed conversion shows as a missing "P7" line.
  std::string cmd = std::string(kMagick) + " '" + path + "' -depth 16 pam:- 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  std::string line;
  int maxval = 0;
  bool ok = ReadLine(p, line) && line == "P7";
  while (ok && ReadLine(p, line) && line != "ENDHDR") {
    if (line.rfind("WIDTH ", 0) == 0) out.w = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT ", 0) == 0) out.h = std::stoi(line.substr(7));
    if (line.rfind("DEPTH ", 0) == 0) out.channels = std::stoi(line.substr(6));
    if (line.rfind("MAXVAL ", 0) == 0) maxval = std::stoi(line.substr(7));
  }
  // The loop below takes two bytes a sample, which is right only for a maximum of 65535. Grey
  // output with one or two channels is refused, since callers index three colours.
  ok = ok && maxval == 65535 && out.w > 0 && out.h > 0 && out.channels >= 3;
  if (ok) {
    size_t n = static_cast<size_t>(out.w) * out.h * out.channels;
    std::vector<uint8_t> raw(n * 2);
    ok = std::fread(raw.data(), 1, raw.size(), p) == raw.size();
    out.px.resize(n);
    // PAM stores the high byte first: 0x12, 0x34 becomes 0x1234.
    for (size_t i = 0; ok && i < n; ++i) out.px[i] = static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
  }
  // Reached on success and failure alike once the pipe is open, so the child process is always
  // collected.
  pclose(p);
  return ok;
}

bool HaveMagick() { return access(kMagick, X_OK) == 0; }

// Compares our 16-bit read of a file with ImageMagick's, colour and (when asked) mask.
void ExpectSameAsMagick(const std::string& path, ImgBuffer* img, bool alpha) {
  RefImage ref;
  ASSERT_TRUE(MagickRead(path, ref)) << path;
  ASSERT_EQ(img->Wid(), ref.w);
  ASSERT_EQ(img->Hei(), ref.h);
  std::vector<uint16_t> row(4 * ref.w);
  std::vector<uint8_t> mask(ref.w);
  int bad = 0;
  for (int y = 0; y < ref.h; ++y) {
    // GetRow16 gives R, G, B and a fourth value, the order of the reference's colours, whereas
    // GetRow8 gives B, G, R.
    img->GetRow16(0, y, ref.w, row.data());
    if (alpha) img->GetMaskRow(0, y, ref.w, mask.data());
    for (int x = 0; x < ref.w; ++x) {
      const uint16_t* r = &ref.px[(static_cast<size_t>(y) * ref.w + x) * ref.channels];
      for (int c = 0; c < 3; ++c)
        if (row[4 * x + c] != r[c] && bad++ < 5) ADD_FAILURE() << path << " at " << x << "," << y << " channel " << c;
      if (alpha) {
        // When the reference came without an alpha channel, the mask has to be opaque throughout.
        uint16_t a = ref.channels == 4 ? r[3] : 65535;
        // Multiplying by 257 spreads a byte over 16 bits exactly: 255 becomes 65535 and 128
        // becomes 32896. The counter is shared with the colours, so a wrong image reports at most
        // five places.
        if (mask[x] * 257 != a && bad++ < 5) ADD_FAILURE() << path << " alpha at " << x << "," << y;
      }
    }
  }
}

// Past the end it yields 0, so a file cut inside its header fails the header-size test below
// instead of being read out of bounds.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24) : 0;
}

std::vector<std::string> BmpFiles(const std::string& folder) {
  std::vector<std::string> v;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".bmp") v.push_back(folder + "/" + n);
    }
    closedir(d);
  }
  // readdir promises no order; sorting makes every run go through the files alike. A missing
  // folder gives an empty list, which the callers assert against.
  std::sort(v.begin(), v.end());
  return v;
}

TEST(IoBmp, ConformanceSuiteReadsAsImageMagick) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick not installed";
  const auto files = BmpFiles(TestDataDir() + "/images/conformance/bmpsuite");
  ASSERT_FALSE(files.empty());
  int read = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    std::string bytes = ReadText(f);
    std::vector<uint8_t> b(bytes.begin(), bytes.end());
    const int bits = b.size() > 29 ? (b[28] | b[29] << 8) : 0;
    // Works out from the raw header what the reader should accept: a header of 40 bytes or more,
    // 24 or 32 bits, no compression and a positive height, meaning rows stored bottom up. Both a
    // wrong refusal and a wrong acceptance then fail.
    const bool allowed = Le32(b, 14) >= 40 && (bits == 24 || bits == 32) && Le32(b, 30) == 0 &&
                         static_cast<int32_t>(Le32(b, 22)) > 0;
    ReadOptions o{1, IMG_DEPTH_16, 0};
    Str err;
    ImgBuffer* img = ReadBMPImage(f.c_str(), &o, &err);
    EXPECT_EQ(img != nullptr, allowed) << err.Text();
    if (!img) {
      EXPECT_GT(err.Len(), 0);
      continue;
    }
    ++read;
    EXPECT_EQ(img->SourceDepth(), IMG_DEPTH_8);
    EXPECT_EQ(img->Is16Bit(), 1);
    // A 32-bit file has a stored mask; for a 24-bit one, -1 leaves alpha to be derived from the
    // pixels.
    EXPECT_EQ(img->MaskState(), bits == 32 ? 1 : -1);
    ExpectSameAsMagick(f, img, bits == 32);
    img->Release();
  }
  // Makes sure that the pixel comparison ran at all, whatever the folder holds.
  EXPECT_GE(read, 2);
}

TEST(IoBmp, MalformedFilesAreRejected) {
  const std::string folder = TestDataDir() + "/images/malformed/bmp/src";
  const auto files = BmpFiles(folder);
  ASSERT_FALSE(files.empty());
  for (const std::string& f : files) {
    // The refusal must not depend on the depth asked for.
    for (int depth : {IMG_DEPTH_8, IMG_DEPTH_16, IMG_DEPTH_FLOAT}) {
      ReadOptions o{1, depth, 0};
      Str err;
      EXPECT_EQ(ReadBMPImage(f.c_str(), &o, &err), nullptr) << f;
      EXPECT_GT(err.Len(), 0) << f;
    }
  }
}

TEST(IoBmp, HeaderChecksAndShortFiles) {
  TempDir d;
  const std::vector<uint8_t> good = MakeBmp(3, 2);
  // Each case overwrites bytes of a valid 78-byte file at one offset, or cuts it short. A pixel
  // offset of 60 fails because 60 + 24 bytes of rows end at 84, and the huge height because
  // 2147483647 rows of 12 bytes do not fit 32 bits.
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> patch;
    size_t cut;  // bytes kept, 0: all
  } cases[] = {
      {"type", 0, {'M', 'B'}, 0},
      {"planes", 26, {2, 0}, 0},
      {"16 bits", 28, {16, 0}, 0},
      {"8 bits", 28, {8, 0}, 0},
      {"RLE", 30, {1, 0, 0, 0}, 0},
      {"top-down", 22, {0xFE, 0xFF, 0xFF, 0xFF}, 0},
      {"negative width", 18, {0xFD, 0xFF, 0xFF, 0xFF}, 0},
      {"zero width", 18, {0, 0, 0, 0}, 0},
      {"core header", 14, {12, 0, 0, 0}, 0},
      {"pixels past the end", 10, {60, 0, 0, 0}, 0},
      {"offset inside headers", 10, {10, 0, 0, 0}, 0},
      {"huge height", 22, {0xFF, 0xFF, 0xFF, 0x7F}, 0},
      {"short header", 0, {}, 40},
      {"short rows", 0, {}, good.size() - 1},
      {"no rows", 0, {}, 54},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    // The patch goes in before the cut, while the file has its full length; the furthest one ends
    // at byte 34.
    std::copy(c.patch.begin(), c.patch.end(), b.begin() + c.at);
    if (c.cut) b.resize(c.cut);
    WriteBytes(d.File("x.bmp"), b);
    Str err;
    EXPECT_EQ(ReadBMPImage(d.File("x.bmp").c_str(), nullptr, &err), nullptr) << c.what;
    EXPECT_GT(err.Len(), 0) << c.what;
  }
  EXPECT_EQ(ReadBMPImage(d.File("none.bmp").c_str(), nullptr), nullptr);
  // A 3-pixel-wide 24-bit image has 12-byte rows.
  WriteBytes(d.File("x.bmp"), good);
  EXPECT_EQ(good.size(), 54u + 2 * 12);
  ImgBuffer* img = ReadBMPImage(d.File("x.bmp").c_str(), nullptr);
  ASSERT_NE(img, nullptr);
  uint8_t row[9];
  // The bytes come as B, G, R: pixel x = 2 of row 1 gives 14, 13, 3.
  img->GetRow8(0, 1, 3, row);  // B = 7x, G = 13y, R = x + y
  const uint8_t want[9] = {0, 13, 1, 7, 13, 2, 14, 13, 3};
  EXPECT_EQ(std::memcmp(row, want, 9), 0);
  img->Release();
}

TEST(IoBmp, ThirtyTwoBitAlphaByRequest) {
  TempDir d;
  WriteBytes(d.File("a.bmp"), MakeBmp(4, 3, 32));
  // The first field asks for alpha; the same file gives no mask without it.
  ReadOptions no{0, 0, 0}, yes{1, 0, 0};
  ImgBuffer* a = ReadBMPImage(d.File("a.bmp").c_str(), &no);
  ImgBuffer* b = ReadBMPImage(d.File("a.bmp").c_str(), &yes);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->MaskState(), 0);
  EXPECT_EQ(b->MaskState(), 1);
  uint8_t m[4];
  b->GetMaskRow(0, 2, 4, m);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(m[x], x * 31);
  a->Release();
  b->Release();
  // Fourth bytes all zero are reserved bytes: opaque, as other readers take them.
  std::vector<uint8_t> z = MakeBmp(4, 3, 32);
  // 57 is the fourth byte of the first pixel. Rows of 4-byte pixels need no padding, so a step of
  // 4 runs on from row to row.
  for (size_t i = 54 + 3; i < z.size(); i += 4) z[i] = 0;
  WriteBytes(d.File("z.bmp"), z);
  ImgBuffer* c = ReadBMPImage(d.File("z.bmp").c_str(), &yes);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->MaskState(), 1);
  for (int y = 0; y < 3; ++y) {
    c->GetMaskRow(0, y, 4, m);
    for (uint8_t v : m) EXPECT_EQ(v, 255);
  }
  c->Release();
}

// A 16-bit image with a distinct value in every channel and, when asked, a mask.
ImgBuffer* Pattern(int w, int h, bool mask) {
  // The caller owns the image and must release it. The values wrap at 256: with x = 7 the first
  // channel is 280 + y, stored as 24 + y.
  ImgBuffer* img = NewGeneric24(w, h);
  std::vector<uint8_t> row(3 * w), m(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 40 + y);
      row[3 * x + 1] = static_cast<uint8_t>(y * 50 + 3);
      row[3 * x + 2] = static_cast<uint8_t>((x * y * 17) & 255);
      m[x] = static_cast<uint8_t>(x * 60 + y * 7);
    }
    // Black is what a derived mask would treat as transparent, so this column shows whether the
    // stored values, 7 * y here, are the ones used.
    row[0] = row[1] = row[2] = 0;  // a black pixel in every row
    img->PutRow8(0, y, w, row.data());
    if (mask && y == 0) img->SetMaskState(1);
    if (mask) img->PutMaskRow(0, y, w, m.data());
  }
  return img;
}

TEST(IoBmp, WrittenFilesReadBackInImageMagick) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick not installed";
  TempDir d;
  for (int alpha : {0, 1}) {
    // At 3 bytes a pixel these widths need 1, 3, 1 and 0 bytes of row padding; with alpha none is
    // needed.
    for (int w : {1, 3, 5, 8}) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << " width " << w);
      ImgBuffer* img = Pattern(w, 3, alpha);
      WriterPtr out = MakeWriter("bmp");
      ASSERT_TRUE(out);
      OutputSettings s;
      s.path = Str::FromCStr(d.File("o.bmp").c_str());
      s.color = 1;
      s.alpha = alpha;
      s.width = w;
      s.height = 3;
      ASSERT_EQ(out->Open(s), 1);
      ASSERT_EQ(out->WriteImage(d.File("o.bmp").c_str(), img), 1);
      EXPECT_EQ(out->Close(), 1);
      const int bpp = alpha ? 4 : 3;
      // Rows are rounded up to a multiple of 4: width 5 without alpha has 15 bytes, stored as 16,
      // so the file has 54 + 48 = 102.
      EXPECT_EQ(ReadText(d.File("o.bmp")).size(), 54u + 3 * ((bpp * w + 3) & ~3));
      // Ours reads it back identically.
      ReadOptions o{1, IMG_DEPTH_16, 0};
      // Read at 16 bits although the writer stored 8: GetRow8 must still return the original
      // bytes, and the same image then serves the 16-bit comparison with ImageMagick.
      ImgBuffer* back = ReadBMPImage(d.File("o.bmp").c_str(), &o);
      ASSERT_NE(back, nullptr);
      for (int y = 0; y < 3; ++y) {
        std::vector<uint8_t> r1(3 * w), r2(3 * w), m1(w), m2(w);
        img->GetRow8(0, y, w, r1.data());
        back->GetRow8(0, y, w, r2.data());
        EXPECT_EQ(r1, r2);
        if (alpha) {
          img->GetMaskRow(0, y, w, m1.data());
          back->GetMaskRow(0, y, w, m2.data());
          EXPECT_EQ(m1, m2);
        }
      }
      // ImageMagick too.
      ExpectSameAsMagick(d.File("o.bmp"), back, alpha);
      back->Release();
      img->Release();
    }
  }
}

TEST(IoBmp, WriterRefusesOtherSizesAndKeepsBlackOpaque) {
  TempDir d;
  WriterPtr out = MakeWriter("bmp");
  ASSERT_TRUE(out);
  OutputSettings s;
  s.path = Str::FromCStr(d.File("o.bmp").c_str());
  s.color = 1;
  s.alpha = 1;
  s.width = 4;
  s.height = 3;
  ASSERT_EQ(out->Open(s), 1);
  // Each size differs from the opened 4 x 3 in one dimension, once larger and once smaller.
  for (auto wh : {std::pair{5, 3}, std::pair{4, 4}, std::pair{3, 3}, std::pair{4, 2}}) {
    ImgBuffer* img = NewGeneric24(wh.first, wh.second);
    EXPECT_EQ(out->WriteImage(d.File("o.bmp").c_str(), img), 0);
    img->Release();
  }
  // Neither Open nor a refused image may leave a file behind.
  EXPECT_TRUE(d.Names().empty());
  EXPECT_EQ(out->WriteImage(d.File("o.bmp").c_str(), nullptr), 0);
  // A mask state of -1 (alpha derived from non-black pixels) writes opaque alpha.
  ImgBuffer* img = NewGeneric24(4, 3);
  // With every pixel black, alpha derived from the pixels would be 0 throughout, so the 255 read
  // back below can only come from the writer's rule.
  std::vector<uint8_t> zero(12, 0);
  for (int y = 0; y < 3; ++y) img->PutRow8(0, y, 4, zero.data());
  img->SetMaskState(-1);
  ASSERT_EQ(out->WriteImage(d.File("o.bmp").c_str(), img), 1);
  ReadOptions o{1, 0, 0};
  ImgBuffer* back = ReadBMPImage(d.File("o.bmp").c_str(), &o);
  ASSERT_NE(back, nullptr);
  uint8_t m[4];
  back->GetMaskRow(0, 1, 4, m);
  for (uint8_t v : m) EXPECT_EQ(v, 255);
  back->Release();
  // SaveImageFile writes such an image without alpha at all.
  ASSERT_TRUE(SaveImageFile(d.File("s.bmp").c_str(), img, nullptr, 1.0));
  // Rows of 12 bytes mean 3 a pixel; with alpha they would be 16.
  EXPECT_EQ(ReadText(d.File("s.bmp")).size(), 54u + 3 * 12);
  img->Release();
  // A path of 260 characters or more is refused by Open.
  WriterPtr longer = MakeWriter("bmp");
  ASSERT_TRUE(longer);
  s.path = Str::FromCStr(std::string(260, 'p').c_str());
  EXPECT_EQ(longer->Open(s), 0);
  // One character less is accepted, which pins the limit from both sides.
  s.path = Str::FromCStr(std::string(259, 'p').c_str());
  EXPECT_EQ(longer->Open(s), 1);
}

TEST(IoBmp, FramesAndDepthGoToNumberedFiles) {
  TempDir d;
  WriterPtr out = MakeWriter("bmp");
  ASSERT_TRUE(out);
  OutputSettings s;
  // The extension given is replaced by the writer's own, while the digits before it are the number
  // of the first frame.
  s.path = Str::FromCStr(d.File("f0009.png").c_str());
  s.color = 1;
  s.width = 3;
  s.height = 2;
  ASSERT_EQ(out->Open(s), 1);
  // R, G, B, A pixels, bottom row first.
  std::vector<uint8_t> px(3 * 2 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 9);
  EXPECT_EQ(out->WriteRgba8Frame(px.data()), 1);
  // After a write, Path names the next file, not the one just written. The number carries and
  // keeps its width: 0009 becomes 0010.
  EXPECT_STREQ(out->Path(), d.File("f0010.bmp").c_str());
  std::string file = ReadText(d.File("f0009.bmp"));
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  // The input's first row is the file's first (bottom) row, as B, G, R.
  EXPECT_EQ(static_cast<uint8_t>(file[54]), px[2]);
  EXPECT_EQ(static_cast<uint8_t>(file[55]), px[1]);
  EXPECT_EQ(static_cast<uint8_t>(file[56]), px[0]);
  // The second pixel follows directly, and the fourth input byte of the first is dropped because
  // alpha is off: the file's pixels begin 18, 9, 0, 54.
  EXPECT_EQ(static_cast<uint8_t>(file[57]), px[6]);
  // Three pixels fill bytes 54 to 62; 63 to 65 pad the row to 12.
  EXPECT_EQ(file[63], 0);  // row padding
  // Depth through the base: 0 white, 1 black.
  std::vector<float> depth = {0.f, 1.f, 0.5f, 0.f, 0.f, 1.f};
  EXPECT_EQ(out->WriteMonoFloatFrame(depth.data()), 1);
  std::string grey = ReadText(d.File("f0010.bmp"));
  ASSERT_EQ(grey.size(), 54u + 2 * 12);
  EXPECT_STREQ(out->Path(), d.File("f0011.bmp").c_str());
  // A frame that cannot be written still steps the number.
  WriterPtr bad = MakeWriter("bmp");
  ASSERT_TRUE(bad);
  s.path = Str::FromCStr(d.File("no/such/g1.bmp").c_str());
  // Succeeds although the folder does not exist, because the file is made only when a frame is
  // written.
  ASSERT_EQ(bad->Open(s), 1);
  EXPECT_EQ(bad->WriteRgba8Frame(px.data()), 0);
  // Stepping even after a failure keeps later frames at their own numbers.
  EXPECT_STREQ(bad->Path(), d.File("no/such/g2.bmp").c_str());
}

TEST(IoMovOut, FactoryAndCapabilities) {
  // Case is ignored and one leading dot is allowed, but not two.
  struct Case {
    const char* ext;
    bool made;
  } cases[] = {{"bmp", true}, {".BMP", true}, {"Bmp", true}, {"..bmp", false}, {"bmpx", false},
               {"tiff", false}, {"jpeg", false}, {"rgb", false}, {"mp4", false}, {"", false}};
  for (const Case& c : cases) {
    BaseMovieOutput* w = CreateMovieOutput(c.ext);
    EXPECT_EQ(w != nullptr, c.made) << c.ext;
    // The factory hands over ownership; for the refused names this deletes a null pointer, which
    // does nothing.
    delete w;
  }
  EXPECT_EQ(CreateMovieOutput(nullptr), nullptr);
  BaseMovieOutput* w = CreateMovieOutput("bmp");
  EXPECT_STREQ(w->DefaultExtension(), "bmp");
  EXPECT_EQ(w->HasSettings(), 0);
  EXPECT_EQ(w->IsSingleFile(), 0);
  EXPECT_EQ(w->AllowsParallelFrames(), 1);
  EXPECT_EQ(w->AlphaSupport(), ALPHA_WITH_COLOR);
  // In this table CanWrite holds for exactly one of colour and depth without alpha, and
  // CanWriteChannels fails only where alpha is asked for without colour.
  struct Caps {
    int color, depth, alpha;
    bool canWrite, canChannels;
  } caps[] = {{1, 0, 0, true, true},  {0, 1, 0, true, true},   {1, 1, 0, false, true}, {0, 0, 0, false, true},
              {1, 0, 1, false, true}, {0, 1, 1, false, false}, {0, 0, 1, false, false}};
  for (const Caps& c : caps) {
    OutputSettings s;
    s.color = c.color;
    s.depth = c.depth;
    s.alpha = c.alpha;
    EXPECT_EQ(w->CanWrite(s), c.canWrite) << c.color << c.depth << c.alpha;
    EXPECT_EQ(w->CanWriteChannels(s), c.canChannels) << c.color << c.depth << c.alpha;
  }
  Str settings = Str::FromCStr("anything");
  // A writer without settings must leave the text alone.
  w->EditSettings(nullptr, settings);
  EXPECT_STREQ(settings.Text(), "anything");
  delete w;
}

// Stands in for a settings dialog that was accepted: it replaces the whole text and returns 1,
// which ShowWriterSettings passes on.
int FakeDialog(void*, const char* tag, Str& settings) {
  settings.Format("%s: 1", tag);
  return 1;
}

TEST(IoMovOut, SettingsHookAndDefaults) {
  Str text = Str::FromCStr("tga: 0");
  // Hooks that are already installed are set aside so that the case without any can be tested;
  // they are put back below.
  WriterSettingsHooks* prev = SetWriterSettingsHooks(nullptr);
  EXPECT_EQ(ShowWriterSettings(nullptr, "tga", text), -1);
  EXPECT_STREQ(text.Text(), "tga: 0");
  {
    // The inner block ends the fake dialog before the earlier hooks are restored.
    ScopedWriterDialog dialog(FakeDialog);
    EXPECT_EQ(ShowWriterSettings(nullptr, "tga", text), 1);
    EXPECT_STREQ(text.Text(), "tga: 1");
  }
  SetWriterSettingsHooks(prev);
  EXPECT_STREQ(WriterDefaultSettings("io-test").Text(), "");
  // Defaults are kept per tag outside any writer, so a made-up tag avoids changing those of a real
  // format.
  SetWriterDefaultSettings("io-test", Str::FromCStr("io-test: 5"));
  EXPECT_STREQ(WriterDefaultSettings("io-test").Text(), "io-test: 5");
  EXPECT_STREQ(WriterDefaultSettings("other").Text(), "");
}

TEST(IoMovOut, OutputExtensions) {
  // Digits alone after the last dot are a frame number, not an extension, while "b2" counts as
  // one. A dot in a folder name is ignored with either kind of slash, and the letters keep their
  // case.
  struct Case {
    const char* path;
    const char* ext;
  } cases[] = {{"a.png", "png"},       {"a.0001.png", "png"}, {"a.0001", ""},      {"a", ""},
               {"dir.x/a", ""},        {"dir.x\\a", ""},      {"a.", ""},          {"a.b2", "b2"},
               {"/p/shot_001.BMP", "BMP"}};
  for (const Case& c : cases) EXPECT_STREQ(OutputExtensionOf(c.path).Text(), c.ext) << c.path;
  char p[kMaxOutputPath + 1];
  struct Repl {
    const char* in;
    const char* out;
  } repl[] = {{"f0001.png", "f0001.bmp"}, {"f.0001", "f.0001.bmp"}, {"d.x/f", "d.x/f.bmp"}};
  for (const Repl& r : repl) {
    // The buffer is edited in place, so it needs room beyond the input: "f.0001" grows by four
    // characters, as its digits are kept.
    std::strcpy(p, r.in);
    EXPECT_TRUE(ReplaceOutputExtension(p, "bmp"));
    EXPECT_STREQ(p, r.out);
  }
  // Adding ".bmp" would give kMaxOutputPath + 1 characters, one over the limit. The call must then
  // fail and leave the path as it was.
  std::string longName(kMaxOutputPath - 3, 'x');
  std::strcpy(p, longName.c_str());
  EXPECT_FALSE(ReplaceOutputExtension(p, "bmp"));
  EXPECT_STREQ(p, longName.c_str());
}

TEST(IoMovOut, SaveImageFile) {
  TempDir d;
  ImgBuffer* img = Pattern(5, 4, true);
  EXPECT_FALSE(SaveImageFile(nullptr, img, nullptr, 1.0));
  EXPECT_FALSE(SaveImageFile(d.File("a.bmp").c_str(), nullptr, nullptr, 1.0));
  EXPECT_FALSE(SaveImageFile(d.File("a.0001").c_str(), img, nullptr, 1.0));  // no extension
  EXPECT_FALSE(SaveImageFile(d.File("a.xyz").c_str(), img, nullptr, 1.0));
  EXPECT_FALSE(SaveImageFile(d.File("no/such/a.bmp").c_str(), img, nullptr, 1.0));
  // None of the refused calls may have created a file, not even an empty one.
  EXPECT_TRUE(d.Names().empty());
  ASSERT_TRUE(SaveImageFile(d.File("a.0001.bmp").c_str(), img, "none", 1.0));
  ReadOptions o{1, 0, 0};
  ImgBuffer* back = ReadImageFile(d.File("a.0001.bmp").c_str(), &o);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->MaskState(), 1);  // a stored mask plane is written as alpha
  uint8_t m1[5], m2[5];
  // The last row's mask is 60 * x + 21, that is 21, 81, 141, 201 and, wrapped, 5.
  img->GetMaskRow(0, 3, 5, m1);
  back->GetMaskRow(0, 3, 5, m2);
  EXPECT_EQ(std::memcmp(m1, m2, 5), 0);
  back->Release();
  img->Release();
}

}  // namespace
