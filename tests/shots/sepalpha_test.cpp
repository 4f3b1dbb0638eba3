/*
 * Creates matte files in a temporary directory, has SetupSepAlpha derive a SepAlphaSpec from an
 * image name and an optional alpha name, and checks which file SepAlphaFileForFrame then picks for
 * a frame. The files must exist before setup, because it scans the disk for them. The reader type
 * selects the naming scheme: RDR_IFL gives kind 1, RDR_DNG kind 2 and RDR_PRORES kind 3, while a
 * failed setup gives 0. The later tests follow the matte into pixels, through MergeSepAlpha,
 * ApplySepAlpha and the fetcher, with images made by ImageMagick's convert.
 */
#include "shots/sepalpha.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/imgbuf.h"
#include "shots/fetcher.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// An empty file is enough for the naming tests, since setup and lookup there go by file names and
// never need pixels. A failed ASSERT returns from this helper alone, so the calling test carries
// on after it.
void Touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

void Shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// The search covers the whole path, not just the last component: in "x/0000/y.12.png" the run "12"
// is too short, so the directory's "0000" at index 2 wins. A run counts in full, as
// "clip_000012_7.png" gives six digits from index 5, not the last four.
TEST(SepAlpha, FindDigitRunTakesTheRightMostRunOfFourOrMore) {
  struct Case {
    const char* text;
    int pos, count;
  } cases[] = {
      {"A001_C002_0001.dng", 10, 4}, {"shot123.png", -1, 0},   {"12345", 0, 5},
      {"a1234b12c", 1, 4},           {"x/0000/y.12.png", 2, 4}, {"", -1, 0},
      {"clip_000012_7.png", 5, 6},   {"999", -1, 0},
  };
  for (const auto& c : cases) {
    int32_t n = 0;
    EXPECT_EQ(FindDigitRun(c.text, &n), c.pos) << c.text;
    // The count is compared only when a run was found; nothing is expected of it when the position
    // is -1.
    if (c.pos >= 0) EXPECT_EQ(n, c.count) << c.text;
  }
}

TEST(SepAlpha, ListNamesEveryFrameByItsDigitsAndFallsBackPastTheEnd) {
  TempDir d;
  for (int n = 100; n <= 120; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "plate_alpha.%04d.png", n);
    // Number 110 is left out so that a gap inside the range can be told apart from a frame past
    // its end.
    if (n != 110) Touch(d.File(name));
  }
  SepAlphaSpec s;
  // The alpha name is empty, so the prefix comes from the image's own stem: "plate." becomes
  // "plate_alpha.", with the matte's extension .png instead of the image's .exr.
  ASSERT_TRUE(SetupSepAlpha(s, RDR_IFL, d.File("plate.0100.exr").c_str(), ""));
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.explicit_, 0);
  EXPECT_EQ(std::string(s.prefix.Text()), d.File("plate_alpha."));
  EXPECT_EQ(std::string(s.suffix.Text()), ".png");
  EXPECT_EQ(s.highestNumber, 120);
  EXPECT_EQ(std::string(s.highestNumberText.Text()), "0120");
  struct Case {
    const char* frame;
    bool found;
    const char* alpha;
  } cases[] = {
      {"plate.0105.exr", true, "plate_alpha.0105.png"},
      {"plate.0150.exr", true, "plate_alpha.0120.png"},  // past the end: the last matte
      {"plate.0110.exr", false, nullptr},                // a gap: no other frame's matte
      {"plate.0099.exr", false, nullptr},                // before the first
  };
  for (const auto& c : cases) {
    // The number is taken from the frame's file name, not from the index, which stays 0 for all
    // four cases. For example 0150 exceeds the highest number 120 and gets matte 0120, while 0110
    // lies below 120 and fails because its own file is absent.
    Str out;
    EXPECT_EQ(SepAlphaFileForFrame(s, 0, d.File(c.frame).c_str(), out), c.found) << c.frame;
    if (c.found) EXPECT_EQ(std::string(out.Text()), d.File(c.alpha)) << c.frame;
  }
}

// The suffix goes between stem and digits. A dot before the digits moves behind the suffix, so
// "shot.0001" gives "shot_alpha.0001", but an underscore stays with the stem, so "shot_0001" gives
// "shot__alpha0001" with two underscores.
TEST(SepAlpha, ListPrefixesFollowTheImageStem) {
  struct Case {
    const char* image;
    const char* suffixPref;
    const char* alphaFile;  // made so the scan finds it
    const char* prefix;
    const char* suffix;
  } cases[] = {
      {"shot_0001.tif", "_alpha.png", "shot__alpha0001.png", "shot__alpha", ".png"},
      {"shot0001.tif", "_alpha.png", "shot_alpha0001.png", "shot_alpha", ".png"},
      {"shot.0001.tif", "_matte", "shot_matte.0001.tif", "shot_matte.", ".tif"},  // no extension: the image's
      {"shot.0001", "_alpha.png", "shot_alpha.0001.png", "shot_alpha.", ".png"},
  };
  for (const auto& c : cases) {
    TempDir d;
    Touch(d.File(c.alphaFile));
    SepAlphaSpec s;
    ASSERT_TRUE(SetupSepAlpha(s, RDR_IFL, d.File(c.image).c_str(), "", c.suffixPref)) << c.image;
    EXPECT_EQ(std::string(s.prefix.Text()), d.File(c.prefix)) << c.image;
    EXPECT_EQ(std::string(s.suffix.Text()), c.suffix) << c.image;
  }
}

TEST(SepAlpha, ListWithANamedAlphaFile) {
  TempDir d;
  Touch(d.File("matte_v2_0007.tif"));
  Touch(d.File("matte_v2_0009.tif"));
  SepAlphaSpec s;
  // With a named file the prefix comes from that file, cut before its trailing digits, so the 2 in
  // "v2" stays part of the prefix. The name given is number 7, yet the scan still finds 9 as the
  // highest.
  ASSERT_TRUE(SetupSepAlpha(s, RDR_IFL, d.File("plate.0001.exr").c_str(), d.File("matte_v2_0007.tif").c_str()));
  EXPECT_EQ(s.explicit_, 1);
  EXPECT_EQ(std::string(s.prefix.Text()), d.File("matte_v2_"));
  EXPECT_EQ(s.highestNumber, 9);
  Str out;
  // Frame 0009 selects matte 0009 even though 0007 was the file named: the name supplies the
  // pattern, the image supplies the number.
  ASSERT_TRUE(SepAlphaFileForFrame(s, 0, d.File("plate.0009.exr").c_str(), out));
  EXPECT_EQ(std::string(out.Text()), d.File("matte_v2_0009.tif"));
}

TEST(SepAlpha, DigitRunTriesTheSuffixAfterTheStemThenBeforeTheDigits) {
  struct Case {
    const char* made;
    const char* expectAlphaFor5;
  } cases[] = {
      {"A001_C002_0001_alpha.png", "A001_C002_0005_alpha.png"},
      {"A001_C002_alpha_0001.png", "A001_C002_alpha_0005.png"},
  };
  for (const auto& c : cases) {
    TempDir d;
    Touch(d.File(c.made));
    // A second matte numbered 0005 makes 5 the highest number, which leaves 2 to 4 as gaps and
    // everything above 5 past the end.
    std::string five = c.made;
    five.replace(five.find("0001"), 4, "0005");
    Touch(d.File(five.c_str()));
    SepAlphaSpec s;
    ASSERT_TRUE(SetupSepAlpha(s, RDR_DNG, d.File("A001_C002_0001.dng").c_str(), "")) << c.made;
    EXPECT_EQ(s.kind, 2);
    // For this kind the prefix holds the complete path of the matte that was found. It serves as a
    // template whose digit run is replaced by the frame's digits.
    EXPECT_EQ(std::string(s.prefix.Text()), d.File(c.made));
    Str out;
    ASSERT_TRUE(SepAlphaFileForFrame(s, 4, d.File("A001_C002_0005.dng").c_str(), out));
    EXPECT_EQ(std::string(out.Text()), d.File(c.expectAlphaFor5));
    EXPECT_FALSE(SepAlphaFileForFrame(s, 2, d.File("A001_C002_0003.dng").c_str(), out));  // a gap
    ASSERT_TRUE(SepAlphaFileForFrame(s, 8, d.File("A001_C002_0009.dng").c_str(), out));   // past the end
    EXPECT_EQ(std::string(out.Text()), d.File(c.expectAlphaFor5));
  }
}

TEST(SepAlpha, NumberedFindsFirstNumberAndDigitCount) {
  for (int digits = 1; digits <= 6; ++digits) {
    for (int first = 0; first <= 1; ++first) {
      TempDir d;
      char name[64], want[64];
      // The width in %0*d is a minimum, so with one digit and first number 0 the two files are
      // clip_alpha0.png and clip_alpha10.png. The digit count must still come out as 1.
      std::snprintf(name, sizeof name, "clip_alpha%0*d.png", digits, first);
      std::snprintf(want, sizeof want, "clip_alpha%0*d.png", digits, 10 + first);
      Touch(d.File(name));
      Touch(d.File(want));
      SepAlphaSpec s;
      ASSERT_TRUE(SetupSepAlpha(s, RDR_PRORES, d.File("clip.mov").c_str(), "")) << name;
      EXPECT_EQ(s.kind, 3);
      EXPECT_EQ(s.digitCount, digits) << name;
      EXPECT_EQ(s.templateDigitPosOrFirst, first) << name;
      Str out;
      // A movie has no file name per frame, so null is passed and the number is the index plus the
      // first number: index 10 gives 10 or 11.
      ASSERT_TRUE(SepAlphaFileForFrame(s, 10, nullptr, out)) << name;
      EXPECT_EQ(std::string(out.Text()), d.File(want));
    }
  }
}

TEST(SepAlpha, NumberedWithANamedFileStartsAtItsNumber) {
  TempDir d;
  Touch(d.File("key_0001.png"));
  Touch(d.File("key_0011.png"));
  SepAlphaSpec s;
  ASSERT_TRUE(SetupSepAlpha(s, RDR_PRORES, d.File("clip.mov").c_str(), d.File("key_0001.png").c_str()));
  EXPECT_EQ(s.templateDigitPosOrFirst, 1);
  EXPECT_EQ(s.digitCount, 4);
  Str out;
  // The named file's number belongs to index 0, so index 10 maps to 1 + 10 = 11. Below, index 40
  // maps to 41, beyond the highest number 11, and index 5 to 6, which is missing.
  ASSERT_TRUE(SepAlphaFileForFrame(s, 10, nullptr, out));
  EXPECT_EQ(std::string(out.Text()), d.File("key_0011.png"));
  ASSERT_TRUE(SepAlphaFileForFrame(s, 40, nullptr, out));  // past the end
  EXPECT_EQ(std::string(out.Text()), d.File("key_0011.png"));
  EXPECT_FALSE(SepAlphaFileForFrame(s, 5, nullptr, out));  // a gap
}

TEST(SepAlpha, FailedSetupsLeaveKindZero) {
  TempDir d;
  // These two files are near misses. clip_alpha.png matches the movie's naming except for the
  // number, and shot_alpha0001.png suits the list scheme but must not be found for shot0001.dng.
  Touch(d.File("clip_alpha.png"));
  Touch(d.File("shot_alpha0001.png"));
  struct Case {
    int kind;
    std::string image, alpha;
  } cases[] = {
      {RDR_IFL, d.File("shot.tif"), ""},                       // no trailing digits
      {RDR_IFL, d.File("other0001.tif"), ""},                  // no alpha files
      {RDR_IFL, d.File("shot0001.tif"), d.File("gone0001.png")},  // named file missing
      {RDR_IFL, d.File("shot0001.tif"), d.File("clip_alpha.png")},  // named file without digits
      {RDR_DNG, d.File("shot123.dng"), ""},                    // run shorter than 4
      {RDR_DNG, d.File("shot0001.dng"), ""},                   // nothing found
      {RDR_PRORES, d.File("clip.mov"), ""},                    // no number
      {RDR_PRORES, "", ""},                                    // no image name
  };
  for (const auto& c : cases) {
    SepAlphaSpec s;
    // Starting from a nonzero kind shows that a failed setup resets it, so a reused spec cannot
    // keep serving an earlier sequence.
    s.kind = 2;
    EXPECT_FALSE(SetupSepAlpha(s, c.kind, c.image.c_str(), c.alpha.c_str())) << c.image;
    EXPECT_EQ(s.kind, 0) << c.image;
    Str out;
    EXPECT_FALSE(SepAlphaFileForFrame(s, 0, c.image.c_str(), out));
  }
}

// The merged alpha plane against ImageMagick's extraction of the same matte.
TEST(SepAlpha, MergedAlphaMatchesImageMagick) {
  TempDir d;
  // The odd width of 13 would expose any row padding, because the mask plane is compared as one
  // run of w * h bytes.
  const int w = 13, h = 7;
  struct Case {
    const char* file;
    const char* make;     // ImageMagick arguments writing the matte
    const char* extract;  // what gives the expected plane
  } cases[] = {
      {"rgba.png", "-size 13x7 gradient:red-blue \\( -size 13x7 gradient:white-black \\) -alpha off -compose copy_opacity -composite -depth 8",
       "-alpha extract"},
      {"grey.png", "-size 13x7 gradient:white-black -colorspace gray -type grayscale -depth 8", "-channel G -separate"},
      {"grey.tif", "-size 13x7 plasma:fractal -seed 3 -colorspace gray -type grayscale -depth 8", "-channel G -separate"},
      {"rgb.tif", "-seed 5 -size 13x7 plasma:fractal -alpha off -type truecolor -depth 8", "-channel G -separate"},
      {"rgba.tif", "-size 13x7 xc:orange \\( -size 13x7 gradient:black-white \\) -alpha off -compose copy_opacity -composite -depth 8",
       "-alpha extract"},
  };
  for (const auto& c : cases) {
    const std::string m = d.File(c.file), raw = d.File("expect.gray");
    Shell(std::string("convert ") + c.make + " '" + m + "' 2>/dev/null");
    // The expected plane is extracted from the matte file just written, so the random plasma
    // images need not come out the same on each run. Mattes with alpha are judged by that channel,
    // the others by green.
    Shell("convert '" + m + "' " + c.extract + " -depth 8 'gray:" + raw + "'");
    const std::string want = ReadBytes(raw);
    ASSERT_EQ(want.size(), static_cast<size_t>(w * h)) << c.file;
    // FrameImage marks the picture with frame number 3, which ImageFrame reads back after the
    // merge.
    ImgBuffer* frame = FrameImage(3, w, h);
    ASSERT_TRUE(MergeSepAlpha(m.c_str(), frame)) << c.file;
    ASSERT_EQ(frame->MaskState(), 1);
    std::string got(reinterpret_cast<const char*>(frame->MaskPlane()), static_cast<size_t>(w * h));
    EXPECT_EQ(got, want) << c.file;
    EXPECT_EQ(ImageFrame(frame), 3);  // colour untouched
    frame->Release();
  }
}

TEST(SepAlpha, WrongSizeOrUnreadableMatteIsIgnored) {
  TempDir d;
  Shell("convert -size 12x7 xc:gray50 '" + d.File("small.png") + "'");
  Touch(d.File("empty.png"));
  // The three names cover a matte one column too narrow, a file that exists but holds no data, and
  // no file at all. Each must leave the frame without a mask.
  for (const char* name : {"small.png", "empty.png", "missing.png"}) {
    ImgBuffer* frame = FrameImage(3, 13, 7);
    EXPECT_FALSE(MergeSepAlpha(d.File(name).c_str(), frame)) << name;
    EXPECT_EQ(frame->MaskState(), 0) << name;
    frame->Release();
  }
}

// Frames read through a fetcher carry the matte when alpha is wanted.
TEST(SepAlpha, FetcherReadMergesTheMatte) {
  TempDir d;
  for (int n = 0; n < 3; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "clip_alpha%04d.png", n);
    Shell("convert -size 8x4 xc:'gray(" + std::to_string(40 * (n + 1)) + ")' -type grayscale '" + d.File(name) + "'");
  }
  SepAlphaSpec s;
  ASSERT_TRUE(SetupSepAlpha(s, RDR_PRORES, d.File("clip.mov").c_str(), ""));
  // The fetcher is given a pointer to the reader, so the reader is declared first and therefore
  // destroyed last.
  ScriptedReader reader;
  FetcherSettings set;
  set.workerCount = 0;
  Fetcher f(&reader, 100, d.File("clip.mov"), set);
  f.SetSepAlpha(s);
  struct Case {
    int frame, wantAlpha, maskState, value;
  } cases[] = {{0, 1, 1, 40}, {2, 1, 1, 120}, {7, 1, 1, 120}, {1, 0, 0, -1}};
  for (const auto& c : cases) {
    FetchRequest r;
    r.frame = c.frame;
    r.wantAlpha = c.wantAlpha;
    ImgBuffer* img = f.FetcherRead(r);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->MaskState(), c.maskState) << c.frame;
    if (c.value >= 0) {
      ASSERT_NE(img->MaskPlane(), nullptr);
      EXPECT_EQ(img->MaskPlane()[0], c.value) << c.frame;
      // Byte 31 is the last of the 8 x 4 plane, so both ends are seen to be filled.
      EXPECT_EQ(img->MaskPlane()[31], c.value) << c.frame;
    }
    img->Release();
  }
}

// A frame's own alpha is kept unless the shot names its alpha sequence.
TEST(SepAlpha, OwnAlphaIsReplacedOnlyForANamedSequence) {
  TempDir d;
  Shell("convert -size 8x4 xc:'gray(200)' -type grayscale '" + d.File("clip_alpha0000.png") + "'");
  struct Case {
    bool named;
    int wantAlpha;
    bool ownAlpha;
    int expect;  // first mask byte; -1 none
  } cases[] = {
      {false, 1, false, 200}, {false, 1, true, 9}, {true, 1, true, 200}, {true, 0, false, -1}, {false, 0, true, 9},
  };
  for (const auto& c : cases) {
    SepAlphaSpec s;
    // Both variants resolve to the same matte file, so the outcome can differ only through whether
    // it was named.
    ASSERT_TRUE(SetupSepAlpha(s, RDR_PRORES, d.File("clip.mov").c_str(),
                              c.named ? d.File("clip_alpha0000.png").c_str() : ""));
    ImgBuffer* img = FrameImage(0);
    if (c.ownAlpha) {
      ASSERT_TRUE(img->SetMaskState(1));
      std::vector<uint8_t> nine(8, 9);
      for (int y = 0; y < 4; ++y) img->PutMaskRow(0, y, 8, nine.data());
    }
    ApplySepAlpha(s, nullptr, 0, d.File("clip.mov").c_str(), c.wantAlpha, img);
    if (c.expect < 0) {
      EXPECT_NE(img->MaskState(), 1);
    } else {
      ASSERT_EQ(img->MaskState(), 1);
      EXPECT_EQ(img->MaskPlane()[0], c.expect) << c.named << c.ownAlpha;
    }
    img->Release();
  }
}

// Reopening a shot sets its named alpha sequence up on the new fetcher.
TEST(SepAlpha, ReopenSetsUpTheNamedSequence) {
  TempDir d;
  for (int n = 1; n <= 2; ++n) {
    char img[32], matte[32];
    std::snprintf(img, sizeof img, "shot%04d.png", n);
    std::snprintf(matte, sizeof matte, "m_%04d.png", n);
    Shell("convert -size 8x4 xc:orange -depth 8 '" + d.File(img) + "'");
    Shell("convert -size 8x4 xc:'gray(" + std::to_string(60 * n) + ")' -type grayscale -depth 8 '" + d.File(matte) + "'");
  }
  ShotFiles files;
  // The names are set before the cache is built from them; Reopen then has to derive the spec
  // itself, as the test never calls SetupSepAlpha.
  files.name = Str::FromCStr(d.File("shot0001.png").c_str());
  files.alphaName = Str::FromCStr(d.File("m_0001.png").c_str());
  files.end = 1;
  ShotCache cache(0, files);
  FetcherSettings set;
  set.workerCount = 0;
  Fetcher* f = cache.Reopen(set);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->GetSepAlpha().kind, 0);
  EXPECT_EQ(f->GetSepAlpha().explicit_, 1);
  for (int frame = 0; frame < 2; ++frame) {
    FetchRequest r;
    r.frame = frame;
    r.wantAlpha = 1;
    ImgBuffer* img = f->FetcherRead(r);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->MaskState(), 1) << frame;
    // Frame 0 is shot0001.png with matte m_0001.png and value 60, frame 1 is shot0002.png with
    // m_0002.png and 120, which shows that the matte advances with the image.
    EXPECT_EQ(img->MaskPlane()[0], 60 * (frame + 1)) << frame;
    img->Release();
  }
}

}  // namespace
