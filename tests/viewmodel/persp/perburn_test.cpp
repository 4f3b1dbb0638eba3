// Time burn-in: the texts of the four kinds, the strips and their cells, the
// glyph places, the burnt pixels against the blend formula, the same result
// on any number of workers, and the sequence writer's burnt 8-bit frames.
#include "viewmodel/persp/perburn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/tempdir.h"
#include "viewmodel/base/glwidgets.h"
#include "support/pickforms.h"
#include "viewmodel/base/uistate.h"

namespace {

// A w x h 16-bit frame of ramps that depend on position and frame.
ImgBuffer* Ramp16(int f, int w, int h) {
  ImgBuffer* img = NewGeneric48(w, h);
  std::vector<uint16_t> row(size_t(4) * w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[4 * x] = uint16_t((x * 997 + f * 4099) & 0xFFFF);
      row[4 * x + 1] = uint16_t((y * 1511 + f * 257) & 0xFFFF);
      row[4 * x + 2] = uint16_t(((x + y) * 613) & 0xFFFF);
    }
    img->PutRow16(0, y, w, row.data());
  }
  return img;
}

// A shot over n numbered 16-bit PNG frames.
struct BurnShot {
  explicit BurnShot(int n = 4, int w = 200, int h = 90) {
    for (int i = 1; i <= n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "src.%04d.png", i);
      ImgBuffer* img = Ramp16(i, w, h);
      EXPECT_TRUE(SaveImageFile(in.File(name).c_str(), img, "", 1.0));
      img->Release();
    }
    shot = s.AddShot(in.File("src.0001.png").c_str());
    s.Edit([&] {
      s.doc.SetInt(0, A_SHOT, shot, SHOT_START);
      s.doc.SetInt(n - 1, A_SHOT, shot, SHOT_END);
      s.doc.SetDouble(24.0, A_SHOT, shot, SHOT_RATE);
      s.doc.SetInt(1, A_SHOT, shot, SHOT_16BITSRC);  // 16-bit processing
      s.doc.SetInt(-1, A_SHOT, shot, SHOT_16BITOUT);
    });
    RebuildShotCaches(s.doc);
  }
  ~BurnShot() {
    SetPrefInt(PREF_first1, 0);
    FlushReaderPool();
  }
  TempDir in, out;
  ShotDocScope s;
  int32_t shot = 0;
};

// The blend of the burn-in, written out: a = 257 A, t = a s + (65535 - a) c.
uint8_t Blend(uint32_t s, uint32_t A, uint32_t c) {
  const uint64_t a = 257ull * A, t = a * s + (65535 - a) * c;
  return uint8_t((t >> 16) + (t >> 23));
}

TEST(TimeBurnIn, TextsOfTheFourKinds) {
  BurnShot b;
  ShotCacheTable& t = b.s.Table();
  struct Case {
    int32_t mode, frame, first1;
    const char* text;
  };
  const Case cases[] = {
      {BURN_FRAMENO, 0, 1, "{1}"},        // numbers from 1
      {BURN_FRAMENO, 3, 0, "{3}"},
      {BURN_FORCEMATCH, 2, 0, "{3}"},     // the reader's first file is number 1
      {BURN_TSTAMP, 48, 0, "{2.000000+}"},  // no timestamps: 48 / 24 s, marked computed
      {BURN_TSTAMP, 3, 0, "{0.125000+}"},
      {BURN_TCODE, 2, 1, "{3}"},          // no timecodes: the frame number
      {7, 1, 0, "{1}"},                   // an unknown kind: the frame number
  };
  for (const Case& c : cases) {
    SetPrefInt(PREF_first1, c.first1);
    std::string text;
    ASSERT_TRUE(BurnText(t, b.shot, c.frame, c.mode, text)) << c.text;
    EXPECT_EQ(text, c.text) << c.mode << " " << c.frame;
  }
}

TEST(TimeBurnIn, StripsCellsAndPlaces) {
  struct Strip {
    BurnStripKind kind;
    int32_t w, h, g;
  };
  const Strip strips[] = {{BurnStripKind::normal, 378, 32, 21},
                          {BurnStripKind::doubled, 756, 64, 42},
                          {BurnStripKind::tall, 378, 64, 21},
                          {BurnStripKind::tallDoubled, 756, 128, 42}};
  for (const Strip& s : strips) {
    const GlyphStrip& g = BurnGlyphStrip(s.kind);
    EXPECT_EQ(g.width, s.w);
    EXPECT_EQ(g.height, s.h);
    EXPECT_EQ(g.cellWidth, s.g);
    EXPECT_EQ(g.bitCount, 32);
    ASSERT_EQ(g.pixels.size(), size_t(s.w) * size_t(s.h));
    // Every glyph but the space has opaque pixels and stays inside its cell.
    for (int32_t cell = 0; cell < kBurnCells; ++cell) {
      int opaque = 0, edge = 0;
      for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < g.cellWidth; ++x) {
          const uint32_t a = g.At(cell * g.cellWidth + x, y) >> 24;
          opaque += a == 255;
          edge += a > 0 && (x == 0 || x == g.cellWidth - 1);
        }
      EXPECT_EQ(opaque > 0, kBurnAlphabet[cell] != ' ') << "cell " << cell;
      EXPECT_EQ(edge, 0) << "cell " << cell;
    }
  }
  EXPECT_STREQ(kBurnAlphabet, "{0123456789 .:;+-}");
  EXPECT_EQ(BurnCellOf('{'), 0);
  EXPECT_EQ(BurnCellOf('7'), 8);
  EXPECT_EQ(BurnCellOf('-'), 16);
  EXPECT_EQ(BurnCellOf('}'), 17);
  EXPECT_EQ(BurnCellOf('x'), -1);
  EXPECT_EQ(BurnCellOf('\0'), -1);
  // The writer's strip: tall from 1.5 exactly, doubled from 3840 wide.
  EXPECT_EQ(SaveSeqBurnStrip(1.0, 1920), BurnStripKind::normal);
  EXPECT_EQ(SaveSeqBurnStrip(1.4999, 3839), BurnStripKind::normal);
  EXPECT_EQ(SaveSeqBurnStrip(1.5, 1920), BurnStripKind::tall);
  EXPECT_EQ(SaveSeqBurnStrip(1.0, 3840), BurnStripKind::doubled);
  EXPECT_EQ(SaveSeqBurnStrip(2.0, 4096), BurnStripKind::tallDoubled);
  // Five characters on 1920 x 1080 with the normal strip.
  for (int32_t i = 0; i < 5; ++i) {
    const BurnPlace p = BurnGlyphPlace(i, 5, 1920, 1080, 21, 32);
    EXPECT_EQ(p.x, 1920 - 64 - 16 - 63 + 21 * i);
    EXPECT_EQ(p.y, 1016);
  }
  // Room between the braces: (w - 2h - h/2) / g, one at least.
  EXPECT_EQ(BurnTextRoom(1920, 21, 32), size_t((1920 - 64 - 16) / 21));
  EXPECT_EQ(BurnTextRoom(40, 21, 32), size_t(1));
}

// The formula against a plain alpha blend: within one level everywhere.
TEST(TimeBurnIn, BlendIsAnAlphaBlendWithinOneLevel) {
  for (uint32_t A = 0; A < 256; A += 5)
    for (uint32_t s = 0; s < 256; s += 15)
      for (uint32_t c = 0; c < 256; c += 17) {
        const double exact = (A * double(s) + (255 - A) * double(c)) / 255.0;
        EXPECT_NEAR(double(BurnBlend(s, A, c)), exact, 1.0) << A << " " << s << " " << c;
        EXPECT_EQ(BurnBlend(s, A, c), Blend(s, A, c));
      }
  EXPECT_EQ(BurnBlend(255, 255, 0), 255);
  EXPECT_EQ(BurnBlend(0, 0, 200), 200);
}

// Every pixel of the burnt copy: the strip cell's blend at the computed
// places, the picture's 8-bit value elsewhere; any worker count alike.
TEST(TimeBurnIn, BurntPixelsAreTheStripCellsAtTheirPlaces) {
  struct Size {
    int w, h;
  };
  // The narrow picture cuts the first glyphs at its left edge.
  for (const Size sz : {Size{320, 100}, Size{100, 70}}) {
    ImgBuffer* src = Ramp16(3, sz.w, sz.h);
    src->SetMeta("timecode", "01:00:00:03");
    const std::string text = "{12:3x-}";
    const GlyphStrip& strip = BurnGlyphStrip(BurnStripKind::normal);
    ImgBuffer* inline0 = BurnTextIntoImage(text, strip, src, nullptr);
    ASSERT_NE(inline0, nullptr);
    EXPECT_STREQ(inline0->MetaValue("timecode"), "01:00:00:03");
    const int w = sz.w, h = sz.h, g = strip.cellWidth, ch = strip.height, n = int(text.size());
    std::vector<uint8_t> a(size_t(3) * w), b(size_t(3) * w);
    size_t burnt = 0;
    for (int y = 0; y < h; ++y) {
      src->GetRow8(0, y, w, a.data());
      for (int i = 0; i < n; ++i) {
        const int cell = BurnCellOf(text[size_t(i)]);
        const int gx = w - 2 * ch - ch / 2 - g * (n - 2) + i * g, gy = h - 2 * ch;
        if (cell < 0 || y < gy || y >= gy + ch) continue;
        for (int k = 0; k < g; ++k) {
          if (gx + k < 0 || gx + k >= w) continue;
          // Bottom-up strip rows.
          const uint32_t s = strip.pixels[size_t(ch - 1 - (y - gy)) * size_t(strip.width) + size_t(cell * g + k)];
          uint8_t* px = &a[size_t(3) * size_t(gx + k)];
          px[0] = Blend(s & 255, s >> 24, px[0]);
          px[1] = Blend(s >> 8 & 255, s >> 24, px[1]);
          px[2] = Blend(s >> 16 & 255, s >> 24, px[2]);
          burnt += (s >> 24) != 0;
        }
      }
      inline0->GetRow8(0, y, w, b.data());
      ASSERT_EQ(a, b) << w << " x " << h << " row " << y;
    }
    EXPECT_GT(burnt, size_t(100));
    for (int workers : {1, 4, 16}) {
      ParallelTaskPool pool(workers);
      ImgBuffer* par = BurnTextIntoImage(text, strip, src, &pool);
      ASSERT_NE(par, nullptr);
      for (int y = 0; y < h; ++y) {
        inline0->GetRow8(0, y, w, a.data());
        par->GetRow8(0, y, w, b.data());
        ASSERT_EQ(a, b) << workers << " workers, row " << y;
      }
      par->Release();
    }
    inline0->Release();
    src->Release();
  }
}

// The views' glyph sheets read the strips as the bitmap reader sees them:
// the same pixels, top row first, red and blue exchanged.
TEST(TimeBurnIn, StripBitmapsReadBackAsTheStrips) {
  for (BurnStripKind kind : {BurnStripKind::normal, BurnStripKind::doubled, BurnStripKind::tall,
                             BurnStripKind::tallDoubled}) {
    const GlyphStrip& g = BurnGlyphStrip(kind);
    const std::vector<uint8_t> bmp = BurnStripBitmap(kind);
    IconImage img;
    std::string why;
    ASSERT_TRUE(ReadIconImage(bmp.data(), bmp.size(), img, &why)) << why;
    ASSERT_EQ(img.w, g.width);
    ASSERT_EQ(img.h, g.height);
    EXPECT_EQ(img.bits, 32);
    EXPECT_EQ(IconCells(img.w, img.h, g.cellWidth, g.height).size(), size_t(kBurnCells));
    for (int32_t y = 0; y < g.height; ++y)
      for (int32_t x = 0; x < g.width; ++x) {
        const uint32_t v = g.At(x, y);
        const uint8_t* p = &img.rgbaTopDown[(size_t(y) * size_t(g.width) + size_t(x)) * 4];
        const uint32_t rgba = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]) | uint32_t(p[3]) << 24;
        ASSERT_EQ(rgba, v) << x << ", " << y;
      }
  }
}

// A view burns its locked object's shot, else the active shot, when its
// destination bit is set.
TEST(TimeBurnIn, ShotOfAView) {
  BurnShot b(1);
  const int32_t second = b.s.AddShot();
  b.s.Edit([&] { b.s.doc.activeShot = second; });
  EXPECT_EQ(BurnShotOfView(b.s.doc, -1), second);
  EXPECT_EQ(BurnShotOfView(b.s.doc, 999), second);
  int32_t cam = -1;
  b.s.Edit([&] {
    cam = NewObject(b.s.doc);
    b.s.doc.SetInt(b.shot, A_OBJECT, cam, OBJ_SHOT);
  });
  ASSERT_GE(cam, 0);
  EXPECT_EQ(BurnShotOfView(b.s.doc, cam), b.shot);
  // The destination bits decide; the text is the shot's.
  SetPrefInt(PREF_first1, 0);
  std::string text;
  UiState(b.s.doc).burnin_mode = BURN_FRAMENO;
  UiState(b.s.doc).burnin_when = BURN_PREVIEW;
  EXPECT_FALSE(PerspectBurnText(b.s.doc, cam, 0, BURN_INTACTV, text));
  EXPECT_TRUE(text.empty());
  ASSERT_TRUE(PerspectBurnText(b.s.doc, cam, 0, BURN_PREVIEW, text));
  EXPECT_EQ(text, "{0}");
}

// A camera view burns its own shot when the camera-view bit is set.
TEST(TimeBurnIn, CameraViewText) {
  BurnShot b(1);
  SetPrefInt(PREF_first1, 1);
  std::string text = "stale";
  UiState(b.s.doc).burnin_mode = BURN_FRAMENO;
  UiState(b.s.doc).burnin_when = BURN_INTACTV | BURN_PREVIEW | BURN_SAVESEQ;
  EXPECT_FALSE(CamBurnText(b.s.doc, b.shot, 0, text));
  EXPECT_TRUE(text.empty());
  UiState(b.s.doc).burnin_when = BURN_CAMERA;
  ASSERT_TRUE(CamBurnText(b.s.doc, b.shot, 0, text));
  EXPECT_EQ(text, "{1}");
  EXPECT_FALSE(CamBurnText(b.s.doc, 7, 0, text));
  EXPECT_FALSE(CamBurnText(b.s.doc, -1, 0, text));
  SetPrefInt(PREF_first1, 0);
}

// The bitmap painter's strip: each colour times alpha over 255, rounded, in
// blue, green, red, alpha order, for every pixel of both screen strips.
TEST(TimeBurnIn, PremultipliedStripForTheBitmapPainter) {
  for (BurnStripKind kind : {BurnStripKind::normal, BurnStripKind::doubled}) {
    const GlyphStrip& g = BurnGlyphStrip(kind);
    const std::vector<uint8_t> pre = BurnStripPremultiplied(kind);
    ASSERT_EQ(pre.size(), g.pixels.size() * 4);
    int32_t translucent = 0;
    for (size_t i = 0; i < g.pixels.size(); ++i) {
      const uint32_t v = g.pixels[i];
      const double a = v >> 24;
      if (a > 0 && a < 255) ++translucent;
      const double want[4] = {std::floor((v & 0xFF) * a / 255 + 0.5), std::floor(((v >> 8) & 0xFF) * a / 255 + 0.5),
                              std::floor(((v >> 16) & 0xFF) * a / 255 + 0.5), a};
      for (int c = 0; c < 4; ++c) ASSERT_EQ(pre[4 * i + size_t(c)], want[c]) << i << " " << c;
    }
    EXPECT_GT(translucent, 0);  // the edges of the glyphs are soft
  }
}

// The png's bit depth: byte 24 of the file.
int PngDepth(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  char head[25] = {};
  f.read(head, 25);
  return f ? static_cast<unsigned char>(head[24]) : -1;
}

// Save Sequence with and without the burn-in bit, through the installed
// hooks: 16-bit frames come out as 8-bit frames carrying the text; without
// the bit the frames keep their depth and pixels.
TEST(TimeBurnIn, SaveSequenceWritesBurntEightBitFrames) {
  SaveSeqHooks* prev = InstallSaveSeqBurnHooks();
  EXPECT_NE(&CurrentSaveSeqHooks(), prev);
  for (bool on : {true, false}) {
    BurnShot b(3);
    UiState(b.s.doc).burnin_when = on ? (BURN_SAVESEQ | BURN_CAMERA) : (BURN_INTACTV | BURN_PREVIEW | BURN_CAMERA);
    UiState(b.s.doc).burnin_mode = BURN_FRAMENO;
    SetPrefInt(PREF_first1, 0);
    OutputSettings o;
    LoadSaveSettings(b.s.Table(), b.shot, o);
    o.path.Assign(b.out.File("o.0001.png").c_str());
    o.settings.Assign("none");
    o.color = 1, o.alpha = 0, o.meshes = 0;
    ASSERT_TRUE(WriteProcessedSequence(b.s.Table(), o, nullptr));
    for (int f = 0; f < 3; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "o.%04d.png", f + 1);
      const std::string path = b.out.File(name);
      EXPECT_EQ(PngDepth(path), on ? 8 : 16) << name;
      ImgBuffer* got = FetchShotFrameAt(b.s.Table(), b.shot, f);
      ImgBuffer* want = got;
      if (on) {
        std::string text;
        ASSERT_TRUE(BurnText(b.s.Table(), b.shot, f, BURN_FRAMENO, text));
        EXPECT_EQ(text, "{" + std::to_string(f) + "}");
        want = BurnTextIntoImage(text, BurnGlyphStrip(BurnStripKind::normal), got);
        got->Release();
      }
      ImgBuffer* written = ReadImageFile(path.c_str(), nullptr);
      ASSERT_NE(written, nullptr) << name;
      std::vector<uint8_t> a(size_t(3) * want->Wid()), c(a.size());
      for (int y = 0; y < want->Hei(); ++y) {
        want->GetRow8(0, y, want->Wid(), a.data());
        written->GetRow8(0, y, written->Wid(), c.data());
        ASSERT_EQ(a, c) << name << " row " << y;
      }
      written->Release();
      want->Release();
    }
  }
  SetSaveSeqHooks(prev);
}

// The hook leaves a frame alone without the bit and returns the same image.
TEST(TimeBurnIn, NothingBurntReturnsTheGivenImage) {
  BurnShot b(2);
  UiState(b.s.doc).burnin_when = BURN_INTACTV | BURN_PREVIEW | BURN_CAMERA;
  ImgBuffer* img = Ramp16(1, 50, 40);
  EXPECT_EQ(BurnIntoImage(b.s.Table(), b.shot, 0, img), img);
  UiState(b.s.doc).burnin_when = BURN_SAVESEQ;
  ImgBuffer* res = BurnIntoImage(b.s.Table(), b.shot, 0, img);  // releases img
  ASSERT_NE(res, nullptr);
  EXPECT_NE(res, img);
  EXPECT_EQ(res->Wid(), 50);
  res->Release();
}

// Passes of the eight modes, the tabled and the lattice positions, the time
// permutations.
TEST(PreviewMovie, SamplingTables) {
  struct Mode {
    int32_t mode, count;
    bool blur;
  };
  const Mode modes[] = {{0, 1, false}, {1, 4, false}, {2, 9, false}, {3, 16, false},
                        {4, 9, true},  {5, 16, true}, {6, 25, true}, {7, 36, true}};
  for (const Mode& m : modes) {
    const MovieSampling s = MovieSamplingFor(m.mode);
    EXPECT_EQ(s.count, m.count) << m.mode;
    ASSERT_EQ(s.offsets.size(), size_t(2 * m.count)) << m.mode;
    for (double v : s.offsets) EXPECT_TRUE(v >= 0 && v < 1) << m.mode << " " << v;
    if (!m.blur) {
      EXPECT_TRUE(s.times.empty()) << m.mode;
      continue;
    }
    std::vector<int32_t> sorted = s.times;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < m.count; ++i) ASSERT_EQ(sorted[size_t(i)], i) << "a permutation, mode " << m.mode;
  }
  EXPECT_EQ(MovieSamplingFor(0).offsets, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(MovieSamplingFor(1).offsets, (std::vector<double>{0.375, 0.25, 0.125, 0.75, 0.875, 0.25, 0.625, 0.75}));
  EXPECT_DOUBLE_EQ(MovieSamplingFor(2).offsets[3], 17 / 18.);
  EXPECT_DOUBLE_EQ(MovieSamplingFor(3).offsets[31], 13 / 16.);
  EXPECT_EQ(MovieSamplingFor(4).times[0], 3);
  EXPECT_EQ(MovieSamplingFor(7).times[35], 7);
  const std::vector<double> p25 = MovieSamplingFor(6).offsets, p36 = MovieSamplingFor(7).offsets;
  const double head25[] = {0.08038, 0.02679, 0.2536, 0.1268, 0.1536, 0.3};
  const double head36[] = {0.03649, 0.1362, 0.2642, 0.07516, 0.1808, 0.2195};
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(p25[size_t(i)], head25[i]) << i;
    EXPECT_DOUBLE_EQ(p36[size_t(i)], head36[i]) << i;
  }
}

TEST(PreviewMovie, SampleTimesOverTheShutter) {
  // 180 degrees at phase -90: -0.25 .. +0.25 frame, both ends included.
  for (int32_t n : {9, 16, 25, 36}) {
    EXPECT_DOUBLE_EQ(MovieSampleTime(0, n, 180, -90), -0.25) << n;
    EXPECT_DOUBLE_EQ(MovieSampleTime(n - 1, n, 180, -90), 0.25) << n;
  }
  EXPECT_DOUBLE_EQ(MovieSampleTime(4, 9, 180, -90), 0.0);
  // 360 degrees: the centres of n equal parts, shifted by the phase.
  for (int32_t t = 0; t < 16; ++t) EXPECT_DOUBLE_EQ(MovieSampleTime(t, 16, 360, 0), (t + 0.5) / 16) << t;
  EXPECT_DOUBLE_EQ(MovieSampleTime(0, 9, 360, -180), 0.5 / 9 - 0.5);
}

TEST(PreviewMovie, OutputSizes) {
  struct Case {
    int32_t w, h;
    double aspect;
    bool square;
    int32_t vpw, vph, rb;
    bool stereo;
    int32_t ow, oh;
    double pa;
  };
  const Case cases[] = {
      {4000, 3000, 4 / 3., false, 16384, 16384, 2048, false, 2048, 1536, 1.0},
      {1440, 1080, 16 / 9., true, 16384, 16384, 16384, false, 1920, 1080, 1.0},
      {1440, 1080, 16 / 9., false, 16384, 16384, 16384, false, 1440, 1080, 1080 * 16 / 9. / 1440},
      {1920, 1080, 16 / 9., false, 960, 16384, 16384, false, 960, 540, 1.0},  // the viewport width
      {1920, 1080, 16 / 9., false, 16384, 540, 16384, false, 960, 540, 1.0},    // the viewport height
      {1920, 1080, 16 / 9., false, 16384, 16384, 16384, true, 1920, 2160, 1.0},
  };
  for (const Case& c : cases) {
    const MovieSize m = PreviewMovieSize(c.w, c.h, c.aspect, c.square, c.vpw, c.vph, c.rb, c.stereo);
    EXPECT_EQ(m.width, c.ow) << c.w << " x " << c.h;
    EXPECT_EQ(m.height, c.oh) << c.w << " x " << c.h;
    EXPECT_NEAR(m.pixelAspect, c.pa, 1e-12) << c.w << " x " << c.h;
  }
  size_t bytes = 0;
  EXPECT_TRUE(MovieFrameBytes(1920, 1080, bytes));
  EXPECT_EQ(bytes, size_t(1920) * 1080 * 4);
  EXPECT_FALSE(MovieFrameBytes(0, 1080, bytes));
  EXPECT_FALSE(MovieFrameBytes(-5, 10, bytes));
  EXPECT_FALSE(MovieFrameBytes(1 << 30, 1 << 30, bytes));
  EXPECT_EQ(bytes, size_t(0));
}

// The averaged bytes: min(255, sum x floor(65536 / n) / 65536) on every path,
// odd lengths included; below the true mean by about a level at most.
TEST(PreviewMovie, PassAveragingIsTheSameOnEveryPath) {
  std::mt19937 rng(7);
  std::vector<int32_t> paths = {0, 1};
  if (CheckCpuFeatures() & CPU_AVX2) paths.push_back(2);
  for (int32_t n : {1, 4, 9, 16, 25, 36}) {
    for (size_t bytes : {size_t(1), size_t(31), size_t(4103)}) {
      std::vector<std::vector<uint8_t>> passes(size_t(n), std::vector<uint8_t>(bytes, 0));
      for (auto& p : passes)
        for (uint8_t& b : p) b = uint8_t(rng() % 4 == 0 ? 255 : rng() & 255);
      std::vector<uint8_t> want(bytes);
      for (size_t i = 0; i < bytes; ++i) {
        uint32_t sum = 0;
        for (const auto& p : passes) sum += p[i];
        want[i] = uint8_t(std::min<uint64_t>(255, uint64_t(sum) * (65536 / n) / 65536));
        // Below the mean by less than one level plus the reciprocal's shortfall.
        EXPECT_LE(double(sum) / n - want[i], 1.0 + 255.0 * (65536 - n * (65536 / n)) / 65536);
        EXPECT_GE(double(sum) / n - want[i], 0.0);
      }
      for (int32_t path : paths) {
        std::vector<uint16_t> sums(bytes, 0);
        for (const auto& p : passes) AccumulateMoviePass(p.data(), sums.data(), bytes, path);
        std::vector<uint8_t> out(bytes, 0);
        AverageMoviePasses(sums.data(), n, out.data(), bytes, path);
        ASSERT_EQ(out, want) << "path " << path << ", " << n << " passes, " << bytes << " bytes";
      }
    }
  }
}

}  // namespace
