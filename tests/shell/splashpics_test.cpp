/*
 * Checks the JPEG decoder, the bitmap arithmetic, the slideshow and the background file check
 * against real files and small generated ones. Decoded pictures are compared byte by byte with
 * ImageMagick's output, while halving and blending are compared with their formulas worked out
 * again here. The slideshow tests run on times passed in by hand: loading first, then Tick to
 * begin a fade, Frame during it and FadeStep until it reports the end. Tests that need files of
 * their own write them into a temporary directory, and tests that need ImageMagick skip themselves
 * without it.
 */
#include "shell/splashpics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error; ArtSource::Builtin relies on
// this to report a missing picture.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The count is capped at the size of b, so SIZE_MAX writes the whole buffer and 0 leaves an empty
// file behind.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& b, size_t count) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(std::min(count, b.size())));
}

std::string Art(const char* name) { return SplashArtDir() + "/" + name; }

// ImageMagick's decode as top-down R, G, B; empty when it is not there.
std::vector<uint8_t> MagickDecode(const std::string& path, int* w, int* h) {
  // Depth 8 gives one byte per sample, which the check for a maximum of 255 confirms. When the
  // command is missing the pipe holds no header, fscanf matches nothing and the result stays
  // empty.
  const std::string cmd = "convert '" + path + "' -depth 8 ppm:- 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  int maxv = 0;
  std::vector<uint8_t> px;
  if (std::fscanf(p, "P6 %d %d %d", w, h, &maxv) == 3 && maxv == 255) {
    // Exactly one whitespace byte separates the header from the pixels. Leaving it in the stream
    // would shift each sample by one; skipping it through fscanf could swallow pixel bytes that
    // look like spaces.
    std::fgetc(p);
    px.resize(size_t{3} * *w * *h);
    if (std::fread(px.data(), 1, px.size(), p) != px.size()) px.clear();
  }
  pclose(p);
  return px;
}

// Pixel (x, y) of a bitmap counted from the top, as B, G, R(, A).
const uint8_t* At(const DibBytes& b, int x, int y) {
  const int bits = DibBits(b);
  // Rows are stored bottom-up, so in a picture 4 high y = 0 is stored row 3. The step between rows
  // comes from DibRowBytes and not from width times pixel size, because rows may be padded.
  return DibPixels(b) + DibRowBytes(DibWidth(b), bits) * (DibHeight(b) - 1 - y) + x * (bits / 8);
}

DibBytes RandomDib(int w, int h, uint32_t seed) {
  DibBytes b = NewDib(w, h, 24);
  std::mt19937 rng(seed);
  // Fills everything behind the header, row padding included. The fixed seed makes a failure
  // repeat with the same pixels.
  for (size_t i = kDibHeaderBytes; i < b.size(); ++i) b[i] = static_cast<uint8_t>(rng());
  return b;
}

TEST(SplashPictures, DecodesAsImageMagickDoes) {
  for (const std::string& path : {Art("splash2.jpg"), TestDataDir() + "/images/conformance/tahoe-gps.jpg"}) {
    SCOPED_TRACE(path);
    int w = 0, h = 0;
    const std::vector<uint8_t> ref = MagickDecode(path, &w, &h);
    if (ref.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::vector<uint8_t> jpg = Bytes(path);
    DibBytes dib;
    Str err;
    ASSERT_TRUE(DecodeJpegToBitmap(jpg.data(), jpg.size(), &dib, &err)) << err.Text();
    ASSERT_EQ(DibWidth(dib), w);
    ASSERT_EQ(DibHeight(dib), h);
    ASSERT_EQ(DibBits(dib), 24);
    ASSERT_EQ(dib.size(), kDibHeaderBytes + DibRowBytes(w, 24) * h);
    size_t differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = At(dib, x, y);
        const uint8_t* q = &ref[(size_t(y) * w + x) * 3];
        // The bitmap holds B, G, R and the reference R, G, B, hence the crossed indices.
        // Mismatches are counted so that a bad decode gives one failure with a total instead of
        // one per pixel.
        differ += p[0] != q[2] || p[1] != q[1] || p[2] != q[0];
      }
    EXPECT_EQ(differ, 0u);
  }
}

TEST(SplashPictures, BuiltInArtMeetsTheLimits) {
  for (const char* name : {"splash1.jpg", "splash2.jpg", "splash3.jpg", "splash4.jpg", "splash5.jpg"}) {
    const std::vector<uint8_t> jpg = Bytes(Art(name));
    DibBytes dib;
    ASSERT_TRUE(DecodeJpegToBitmap(jpg.data(), jpg.size(), &dib)) << name;
    EXPECT_EQ(DibWidth(dib), 3840);
    EXPECT_EQ(DibHeight(dib), 2160);
  }
  for (auto [name, w, h] : {std::tuple{"logo420.bmp", 420, 120}, std::tuple{"logo840.bmp", 840, 240}}) {
    const std::vector<uint8_t> b = Bytes(Art(name));
    EXPECT_EQ(DibWidth(b), w);
    EXPECT_EQ(DibHeight(b), h);
    EXPECT_EQ(DibBits(b), 32);
    ASSERT_EQ(b.size(), kDibHeaderBytes + size_t{4} * w * h);
    // Each colour byte may be at most the alpha byte of its pixel: with alpha 64, a blue of 65
    // could not come from multiplying by alpha.
    for (size_t i = kDibHeaderBytes; i < b.size(); i += 4)  // pre-multiplied
      ASSERT_TRUE(b[i] <= b[i + 3] && b[i + 1] <= b[i + 3] && b[i + 2] <= b[i + 3]) << name << " at " << i;
  }
}

TEST(SplashPictures, DamagedAndCutShortDataIsRefused) {
  TempDir dir;
  const std::vector<uint8_t> good = Bytes(Art("splash3.jpg"));
  std::vector<std::vector<uint8_t>> bad;
  // The cuts run from no data at all to a file lacking just its last 100 bytes, so a decoder that
  // fills in missing rows and reports success is caught too.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{200}, good.size() / 3, good.size() - 100}) bad.emplace_back(good.begin(), good.begin() + cut);
  std::vector<uint8_t> flipped = good;
  // The first 600 bytes stay intact and then one byte in 997 is altered, so the damage is spread
  // over the file while its length is unchanged.
  for (size_t i = 600; i < flipped.size(); i += 997) flipped[i] ^= 0x5A;
  bad.push_back(flipped);
  for (size_t i = 0; i < bad.size(); ++i) {
    DibBytes dib;
    Str err;
    EXPECT_FALSE(DecodeJpegToBitmap(bad[i].data(), bad[i].size(), &dib, &err)) << "case " << i;
    EXPECT_TRUE(dib.empty());
    EXPECT_GT(err.Len(), 0);
  }
  // The hostile files: refused or decoded whole, never a crash.
  for (auto& e : fs::directory_iterator(TestDataDir() + "/images/malformed/jpeg-corrupt/src")) {
    const std::vector<uint8_t> b = Bytes(e.path().string());
    DibBytes dib;
    // Both outcomes are accepted here. What must hold after success is that the buffer has the
    // full size its own header calls for.
    if (DecodeJpegToBitmap(b.data(), b.size(), &dib)) {
      EXPECT_EQ(dib.size(), kDibHeaderBytes + DibRowBytes(DibWidth(dib), 24) * DibHeight(dib)) << e.path();
    }
  }
}

TEST(SplashPictures, HalvingTakesTheTruncatedMeanOfFour) {
  // The halved widths are 3, 5 and 1, whose 24-bit rows of 9, 15 and 3 bytes are not multiples of
  // four, so row padding in the output is exercised.
  for (auto [w, h] : {std::pair{6, 4}, std::pair{10, 8}, std::pair{2, 2}}) {
    const DibBytes in = RandomDib(w, h, 7u * w + h);
    DibBytes out;
    ASSERT_TRUE(HalveBitmap(in, &out));
    ASSERT_EQ(DibWidth(out), w / 2);
    ASSERT_EQ(DibHeight(out), h / 2);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x)
        for (int c = 0; c < 3; ++c) {
          const int sum = At(in, 2 * x, 2 * y)[c] + At(in, 2 * x + 1, 2 * y)[c] + At(in, 2 * x, 2 * y + 1)[c] +
                          At(in, 2 * x + 1, 2 * y + 1)[c];
          // Integer division drops the fraction: samples 1, 2, 2 and 2 add up to 7 and give 1,
          // where rounding would give 2.
          ASSERT_EQ(At(out, x, y)[c], sum / 4) << w << "x" << h << " at " << x << "," << y;
        }
  }
  DibBytes out;
  // First an odd width, then an odd height; neither can be split into blocks of two by two.
  EXPECT_FALSE(HalveBitmap(RandomDib(5, 4, 1), &out));
  EXPECT_FALSE(HalveBitmap(RandomDib(4, 3, 1), &out));
}

TEST(SplashPictures, BlendingWeighsBothPictures) {
  EXPECT_EQ(SplashFadeWeight(1.0), 128);  // round(127.5)
  EXPECT_EQ(SplashFadeWeight(0.0), 0);
  EXPECT_EQ(SplashFadeWeight(2.5), 255);

  DibBytes white = NewDib(6, 4, 24);
  std::fill(white.begin() + kDibHeaderBytes, white.end(), 255);
  DibBytes out;
  // White over white at full weight gives 254 and not 255, since (255 * 255 + 255 * 0) >> 8 is
  // 65025 >> 8. The alpha byte is set to 255 apart from that formula.
  ASSERT_TRUE(BlendSplashImages(white, white, 255, &out));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint8_t* p = At(out, x, y);
      EXPECT_EQ(p[0], 254);
      EXPECT_EQ(p[1], 254);
      EXPECT_EQ(p[2], 254);
      EXPECT_EQ(p[3], 255);
    }

  // Rows spread over the pool give what one pass gives, and the formula.
  const DibBytes a = RandomDib(38, 400, 1), b = RandomDib(38, 400, 2);
  DibBytes alone;
  // This blend must come before the pool is started, as it is the reference for the blend spread
  // over the workers.
  ASSERT_TRUE(BlendSplashImages(a, b, 128, &alone));
  ParallelTaskPool::Start(4);
  ASSERT_TRUE(BlendSplashImages(a, b, 128, &out));
  EXPECT_EQ(out, alone);
  EXPECT_EQ(DibBits(out), 32);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 38; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(At(out, x, y)[c], (At(b, x, y)[c] * 128 + At(a, x, y)[c] * 127) >> 8);

  EXPECT_FALSE(BlendSplashImages(RandomDib(4, 6, 1), RandomDib(4, 6, 1), 10, &out));  // height not by 4
  // Both heights are multiples of four, so the refusal comes from the two sizes being different.
  EXPECT_FALSE(BlendSplashImages(a, RandomDib(38, 404, 1), 10, &out));
}

TEST(SplashPictures, SolidFillsHoldOneColour) {
  const DibBytes b = MakeSolidBitmap(75, 129, 235, 64);
  // A width of 8 at four bytes per pixel makes 32 bytes a row; eight rows take 256 bytes and the
  // usual bitmap header 54.
  ASSERT_EQ(b.size(), 310u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(DibWidth(b), 8);
  EXPECT_EQ(DibBits(b), 32);
  for (size_t i = kDibHeaderBytes; i < b.size(); i += 4) {
    // The colour is passed as red, green, blue, alpha but stored as blue, green, red, alpha.
    EXPECT_EQ(b[i], 235);
    EXPECT_EQ(b[i + 1], 129);
    EXPECT_EQ(b[i + 2], 75);
    EXPECT_EQ(b[i + 3], 64);
  }
}

TEST(SplashPictures, CustomPicturesSortAcrossBothFolders) {
  // The name loses its folder, where a drive colon also ends the folder part, and a .jpg ending in
  // either case. Other endings stay, so "shot.0012" keeps its number.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\pics\\Beach.JPG", "Beach"}, {"/a/b/shot.0012", "shot.0012"}, {"D:frame.v2.jpg", "frame.v2"},
               {"noext", "noext"}, {"x/.jpg", ""}};
  for (const Case& c : cases) EXPECT_EQ(SplashSortName(c.path), c.name) << c.path;

  TempDir dir;
  const std::string prog = dir.File("prog"), user = dir.File("user");
  fs::create_directories(prog + "/Custom Splash");
  fs::create_directories(user);
  // One byte of content is no picture, so the search has to go by name. The text file and the name
  // starting with a dot are left out, which makes the count 2.
  for (const char* n : {"b.jpg", "D.JPG", "notes.txt", ".hidden.jpg"}) WriteBytes(prog + "/Custom Splash/" + n, {1}, 1);
  std::vector<std::string> out;
  // This call must precede the writes to the user folder, because it creates the subfolder they go
  // into.
  EXPECT_EQ(FindCustomSplashImages(prog.c_str(), user.c_str(), &out), 2);
  EXPECT_TRUE(fs::is_directory(user + "/Custom Splash"));  // made when missing
  for (const char* n : {"A.jpg", "c.jpg"}) WriteBytes(user + "/Custom Splash/" + n, {1}, 1);
  ASSERT_EQ(FindCustomSplashImages(prog.c_str(), user.c_str(), &out), 4);
  // Names from both folders are merged without regard to case; plain byte order would put D before
  // b. The vector is reused from the first search, so old entries must not remain.
  const char* order[] = {"user/Custom Splash/A.jpg", "prog/Custom Splash/b.jpg", "user/Custom Splash/c.jpg",
                         "prog/Custom Splash/D.JPG"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], dir.File(order[i])) << i;
}

class ArtSource final : public SplashPictureSource {
 public:
  bool Builtin(int index, std::vector<uint8_t>* bytes) override {
    // Indices count from 0 and file names from 1: index 0 reads splash1.jpg and index 4
    // splash5.jpg.
    if (index < 0 || index >= kBuiltinCount) return false;
    *bytes = Bytes(Art(("splash" + std::to_string(index + 1) + ".jpg").c_str()));
    return !bytes->empty();
  }
};

TEST(SplashPictures, SlideshowWalksThePicturesAndStops) {
  ArtSource src;
  SplashImageSet set;
  set.Setup({}, &src);
  ASSERT_EQ(set.Count(), 5);
  EXPECT_TRUE(set.Loaded(0));
  EXPECT_FALSE(set.Loaded(1));
  EXPECT_FALSE(set.Tick(false, 0));  // picture 1 not decoded yet
  set.AfterPaint();
  EXPECT_FALSE(set.Tick(true, 0));  // minimised
  std::vector<int> shown;
  double t = 0;
  for (int k = 0; k < 20; ++k) {
    t += 8;
    set.AfterPaint();
    // Five of the 20 rounds begin no fade, because the show ends after 15, three passes over five
    // pictures.
    if (!set.Tick(false, t)) continue;
    DibBytes frame;
    ASSERT_TRUE(set.Frame(false, t + 1.0, &frame));
    EXPECT_EQ(DibWidth(frame), 1920);
    // A fade lasts two seconds: at 1.9 it is still running, and at 2.0 FadeStep reports its end
    // and Shown moves to the new picture.
    EXPECT_FALSE(set.FadeStep(t + 1.9));
    EXPECT_TRUE(set.FadeStep(t + 2.0));
    shown.push_back(set.Shown());
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0}));
  EXPECT_EQ(set.FadesLeft(), 0);
  set.ToggleSlideshow();
  EXPECT_EQ(set.FadesLeft(), 15);
  set.ToggleSlideshow();
  EXPECT_EQ(set.FadesLeft(), 0);
}

TEST(SplashPictures, UnfitCustomPicturesAreSkipped) {
  TempDir dir;
  const std::vector<uint8_t> good = Bytes(Art("splash1.jpg"));
  // An odd-sized picture made from the same one would need an encoder; a cut-short,
  // a damaged and an other-sized one stand for the cases the show cannot use.
  std::vector<std::string> paths;
  auto add = [&](const char* name, const std::vector<uint8_t>& b, size_t n) {
    paths.push_back(dir.File(name));
    WriteBytes(paths.back(), b, n);
  };
  add("a.jpg", good, good.size());
  add("b.jpg", good, good.size() / 2);
  // SIZE_MAX stands for the whole file, as the length of this picture is not at hand.
  add("c.jpg", Bytes(TestDataDir() + "/images/conformance/tahoe-gps.jpg"), SIZE_MAX);
  add("d.jpg", good, good.size());
  for (auto& e : fs::directory_iterator(TestDataDir() + "/images/malformed/jpeg-corrupt/src")) {
    paths.push_back(e.path().string());
  }
  ArtSource src;
  SplashImageSet set;
  set.Setup(paths, &src);
  ASSERT_EQ(set.Count(), static_cast<int>(paths.size()));
  for (int i = 0; i < set.Count(); ++i) set.Load(i);
  EXPECT_TRUE(set.Loaded(0));
  EXPECT_TRUE(set.Skipped(1));  // cut short
  EXPECT_TRUE(set.Skipped(2));  // another size than picture 0
  EXPECT_TRUE(set.Loaded(3));
  for (int i = 4; i < set.Count(); ++i) EXPECT_TRUE(set.Skipped(i)) << paths[i];
  // The show passes over the skipped ones.
  std::vector<int> shown;
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(set.Tick(false, 10.0 * k));
    ASSERT_TRUE(set.FadeStep(10.0 * k + 2));
    shown.push_back(set.Shown());
  }
  // From 0 the show passes over 1 and 2 to reach 3. Behind 3 there are just skipped pictures, so
  // it wraps round to 0.
  EXPECT_EQ(shown, (std::vector<int>{3, 0, 3, 0}));
}

TEST(SplashPictures, OddSizedPicturesAreSkipped) {
  // Picture sizes the reduction or the fade cannot take, from a peer encoder.
  TempDir dir;
  std::vector<std::string> paths;
  // 64x48 halves to 32x24, and 24 rows suit the blend. 63 cannot be halved, and 44 halves to 22
  // rows, which is not a multiple of four.
  for (const char* size : {"64x48", "63x48", "64x44", "64x48"}) {
    paths.push_back(dir.File((std::string("p") + size + ".jpg").c_str()));
    const std::string cmd = std::string("convert -size ") + size + " gradient:red-blue '" + paths.back() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ImageMagick is not installed";
  }
  SplashImageSet set;
  set.Setup(paths, nullptr);
  for (int i = 0; i < 4; ++i) set.Load(i);
  EXPECT_TRUE(set.Loaded(0));
  EXPECT_TRUE(set.Skipped(1));
  EXPECT_TRUE(set.Skipped(2));
  EXPECT_TRUE(set.Loaded(3));
}

TEST(SplashPictures, OneCustomPictureFadesIntoItself) {
  TempDir dir;
  const std::string p = dir.File("only.jpg");
  const std::vector<uint8_t> good = Bytes(Art("splash4.jpg"));
  WriteBytes(p, good, good.size());
  SplashImageSet set;
  set.Setup({p}, nullptr);
  // With a single picture the next one is the same one. Setup has already decoded it, so the first
  // Tick can begin a fade without AfterPaint or Load.
  EXPECT_EQ(set.Next(), 0);
  ASSERT_TRUE(set.Tick(false, 0));
  DibBytes frame;
  ASSERT_TRUE(set.Frame(false, 0.5, &frame));
  EXPECT_TRUE(set.FadeStep(2));
  EXPECT_EQ(set.Shown(), 0);
}

TEST(RecentFileCheck, FindsWhichFilesExist) {
  TempDir dir;
  std::vector<std::string> names;
  std::vector<bool> expect;
  for (int i = 0; i < 40; ++i) {
    const std::string p = dir.File(("f" + std::to_string(i) + ".zvj").c_str());
    const int kind = i % 3;  // 0 missing, 1 empty, 2 with content
    // An empty file exists on disk but has to be reported as not found, like a missing one; of the
    // three kinds just the one with content counts.
    if (kind) WriteBytes(p, {'x'}, kind == 2 ? 1 : 0);
    names.push_back(p);
    expect.push_back(kind == 2);
  }
  for (int round = 0; round < 3; ++round) {
    RecentFileCheck* check = RecentFileCheck::Start(names);
    ASSERT_EQ(check->Count(), 40);
    // Entries are read after the checkers have finished, so each answer is final.
    check->WaitForCheckers();
    for (int i = 0; i < 40; ++i) {
      std::string name;
      // Starts as true so that an Entry that leaves it untouched fails for the missing and empty
      // files.
      bool found = true;
      ASSERT_TRUE(check->Entry(i, &name, &found));
      EXPECT_EQ(name, names[i]);
      EXPECT_EQ(found, expect[i]) << name;
    }
    // Index 40 is one past the end. It is refused before the null output pointers matter.
    EXPECT_FALSE(check->Entry(40, nullptr, nullptr));
    check->Release();
  }
  // Released by the window at once: the threads finish and free it.
  RecentFileCheck::Start(names)->Release();
  // With no names there is nothing to check, and the wait must still return.
  RecentFileCheck* empty = RecentFileCheck::Start({});
  empty->WaitForCheckers();
  EXPECT_EQ(empty->Count(), 0);
  empty->Release();
}

}  // namespace
