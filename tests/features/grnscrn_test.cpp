/*
 * Checks green-screen keying from single pixels up to the removal of blips that lie off the
 * screen. ScreenKey is set up from limits for brightness, chrominance, hue and tolerance plus the
 * channel scale, and IsKey then judges pixels; expected results come from closed forms or from a
 * numpy reference run as a separate Python process. Images, blips and results pass between the two
 * as raw binary files in a temporary directory, so array order and element types must agree on
 * both sides. FilterBlipsByScreen edits the blip list and the amplitude histogram together, and
 * the last test drives it through a document and its shot cache.
 */
#include "features/grnscrn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "features/testkit.h"
#include "imaging/upsample.h"
#include "scenedb/shotattr.h"
#include "support/seqgen.h"
#include "grnscrnpeer.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

namespace {

// Owns its image and frees it on destruction, so pass the image on as *p and do not copy the
// wrapper.
struct Img16 {
  Rgba16Image* p;
  Img16(int w, int h) : p(AllocRgba16Image(nullptr, w, h)) {}
  ~Img16() { FreeRgba16Image(p); }
  void Set(int x, int y, int r, int g, int b) {
    uint16_t* q = p->Pixel(x, y);
    q[0] = static_cast<uint16_t>(r), q[1] = static_cast<uint16_t>(g), q[2] = static_cast<uint16_t>(b), q[3] = 65535;
  }
};



// Writes 8 bytes per pixel, row by row, which numpy reads as an H by W by 4 uint16 array.
// ASSERT_NE needs a void function, and its failure leaves this helper but not the calling test.
void WriteImage(const Rgba16Image& img, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int y = 0; y < img.height; ++y) std::fwrite(img.Pixel(0, y), 8, img.width, f);
  std::fclose(f);
}

}  // namespace

TEST(ScreenKey, ClosedForms) {
  ScreenKey k;
  k.Setup(0.375, 0.25, -135, 10, 256);
  EXPECT_TRUE(k.IsKey(0, 255, 0));
  EXPECT_FALSE(k.IsKey(0, 0, 255));  // brightness 0.249
  for (int v = 0; v < 256; v += 5) EXPECT_FALSE(k.IsKey(v, v, v)) << v;
  // At hue -135 red and blue differ from the brightness by the same negative amount, so their
  // swatch values match.
  EXPECT_EQ(k.swatchR, 91);
  EXPECT_EQ(k.swatchG, 255);
  EXPECT_EQ(k.swatchB, 91);
  // Grey 128 has brightness exactly 0.5: a limit of 0.5 passes, one above fails.
  struct {
    // A chroma limit of -1 lets grey through, whose chrominance is 0, so brightness alone decides
    // these cases.
    double luma, chroma;
    bool key;
  } cases[] = {{0.5, -1, true}, {0.5000001, -1, false}, {0.25, -1, true}};
  for (const auto& c : cases) {
    k.Setup(c.luma, c.chroma, 0, 90, 256);
    EXPECT_EQ(k.IsKey(128, 128, 128), c.key) << c.luma;
  }
  // Chrominance along hue 0 of (256, 0, 0) / 256 is exactly 1 (across it -1/3).
  k.Setup(0, 1, 0, 40, 256);
  // Brightness is 1/4, so red gives (1 - 1/4) * 4/3 = 1 and blue (0 - 1/4) * 4/3 = -1/3. That lies
  // about 18 degrees off hue 0, within the tolerance of 40.
  EXPECT_TRUE(k.IsKey(256, 0, 0));
  k.Setup(0, 1.0000001, 0, 40, 256);
  EXPECT_FALSE(k.IsKey(256, 0, 0));
}

TEST(ScreenKey, KeyFromColor) {
  const ScreenKeyColor g = KeyFromColor(0x00FF00);
  EXPECT_NEAR(g.hue, -135, 1e-9);
  EXPECT_EQ(g.luma, 0.0);
  EXPECT_NEAR(g.chroma, 0.886, 5e-4);
  // Dark blue: the lower branches, Y / 2 and c / 2.
  const ScreenKeyColor b = KeyFromColor(0x400000);
  // The colour holds blue in its high byte. With brightness (R + 2G + B) / 4, blue 64 gives Y =
  // 0.0627, P = -0.084 and Q = 0.251, hence a hue near 108.4 degrees.
  const double Y = 64.0 / 1020, P = (0 - Y) * 4 / 3, Q = (64.0 / 255 - Y) * 4 / 3;
  EXPECT_NEAR(b.luma, Y / 2, 1e-12);
  EXPECT_NEAR(b.chroma, std::sqrt(P * P + Q * Q) / 2, 1e-12);
  EXPECT_NEAR(b.hue, std::atan2(Q, P) * 180 / M_PI, 1e-9);
}

TEST(ScreenKey, AutoHueEmptyAndTiny) {
  // All red-dominant or grey cells: no hue found, 0. Frames smaller than the
  // grid leave cells empty: nothing is divided by a zero count.
  for (int size : {3, 100}) {
    for (int grey : {0, 1}) {
      // Size 3 gives a 3 by 3 image and size 100 gives 100 by 67.
      Img16 img(size, size * 2 / 3 + 1);
      for (int y = 0; y < img.p->height; ++y)
        for (int x = 0; x < img.p->width; ++x) img.Set(x, y, grey ? 30000 : 60000, grey ? 30000 : 1000, grey ? 30000 : 2000);
      const ScreenKeyColor k = AutoKeyFromImage(*img.p);
      EXPECT_EQ(k.hue, 0) << size << " " << grey;
      EXPECT_TRUE(std::isfinite(k.luma) && std::isfinite(k.chroma));
    }
  }
}

TEST(ScreenKey, AutoHueFindsScreens) {
  struct {
    double r, g, b;
  } screens[] = {{0.15, 0.75, 0.2}, {0.1, 0.25, 0.8}, {0.3, 0.8, 0.1}};
  for (const auto& s : screens) {
    const int W = 480, H = 270;
    Img16 img(W, H);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.03);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // A red-dominant disc covers about 15 percent of the frame; the search must not let it
        // pull the hue away from the screen.
        const bool fg = (x - 200) * (x - 200) + (y - 150) * (y - 150) < 80 * 80;
        const double r = fg ? 0.7 : s.r, g = fg ? 0.5 : s.g, b = fg ? 0.4 : s.b;
        auto q = [&](double v) { return static_cast<int>(std::clamp(v + noise(rng), 0.0, 1.0) * 65535); };
        img.Set(x, y, q(r), q(g), q(b));
      }
    const double Y = (s.r + 2 * s.g + s.b) / 4;
    // For the first screen Y = 0.4625, so the differences are -0.35 for blue and -0.417 for red,
    // and the hue is about -140 degrees.
    const double want = std::atan2((s.b - Y) * 4 / 3, (s.r - Y) * 4 / 3) * 180 / M_PI;
    const ScreenKeyColor k = AutoKeyFromImage(*img.p);
    double d = k.hue - want;
    // Hues wrap at 180 degrees: 179 against -179 differs by 358, which becomes -2.
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    EXPECT_LE(std::abs(d), 2.0) << want << " found " << k.hue;
    EXPECT_NEAR(k.luma, Y / 2, 0.02);
  }
}

TEST(ScreenKey, IsKeyMatchesNumpyOnLattice) {
  TempDir dir;
  const std::string out = dir.File("key.bin");
  const std::string script = std::string(kNumpyKey) + R"PY(
import sys
luma, chroma, hue, tol, n, top = [float(t) for t in sys.argv[2:8]]
i = np.rint(np.arange(64) * top / 63)
rgb = np.stack(np.meshgrid(i, i, i, indexing='ij'), -1).reshape(-1, 3)
k, near = key(rgb, luma, chroma, hue, tol, n)
(k.astype(np.uint8) | (near.astype(np.uint8) << 1)).tofile(sys.argv[1])
)PY";
  struct {
    double luma, chroma, hue, tol, n, top;
  } cases[] = {{0.375, 0.25, -135, 10, 256, 255},
               {0.375, 0.25, -135, 10, 65536, 65535},
               {0.2, 0.1, 108.4, 25, 256, 255},
               {0.3, 0.05, -120, 40, 65536, 65535}};
  for (const auto& c : cases) {
    char args[512];
    // 17 significant digits carry a double through text unchanged, so both sides test against
    // identical limits.
    std::snprintf(args, sizeof args, "%s %.17g %.17g %.17g %.17g %.17g %.17g", out.c_str(), c.luma, c.chroma, c.hue,
                  c.tol, c.n, c.top);
    int status = 0;
    RunPythonWith("/usr/bin/python3", script, args, &status);
    // All cases reuse one output path, so a failed run must stop here or the previous case's
    // result would be compared.
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> ref = ReadFileBytes(out);
    ASSERT_EQ(ref.size(), 64u * 64 * 64);
    ScreenKey k;
    k.Setup(c.luma, c.chroma, c.hue, c.tol, c.n);
    int keyed = 0, differ = 0;
    for (int r = 0; r < 64; ++r)
      for (int g = 0; g < 64; ++g)
        for (int b = 0; b < 64; ++b) {
          const uint8_t want = ref[(r * 64 + g) * 64 + b];
          // Bit 1 marks points the reference reports as near; they are left out because rounding
          // could tip them either way.
          if (want & 2) continue;
          // Must give the same integers as np.rint in the script. The two treat halves
          // differently, but i * top / 63 reduces to a denominator of 21 here, which is odd, so no
          // halves occur.
          auto v = [&](int i) { return static_cast<int>(std::lround(i * c.top / 63)); };
          const bool got = k.IsKey(v(r), v(g), v(b));
          keyed += got;
          differ += got != ((want & 1) != 0);
        }
    EXPECT_EQ(differ, 0) << c.hue;
    // Without a keyed pixel, agreement would prove little.
    EXPECT_GT(keyed, 0) << c.hue;
  }
}

TEST(ScreenKey, BlipFilterMatchesNumpyCount) {
  const int W = 160, H = 96;
  Img16 img(W, H);
  std::mt19937 rng(11);
  // Green screen with grey patches of random size.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.Set(x, y, 5000, 50000, 8000);
  for (int i = 0; i < 25; ++i) {
    const int x0 = rng() % W, y0 = rng() % H, w = 3 + rng() % 20, h = 3 + rng() % 14;
    for (int y = y0; y < std::min(H, y0 + h); ++y)
      for (int x = x0; x < std::min(W, x0 + w); ++x) img.Set(x, y, 30000, 30000, 30000);
  }
  TempDir dir;
  const std::string pix = dir.File("pix.bin"), blipsIn = dir.File("blips.bin"), out = dir.File("keep.bin");
  WriteImage(*img.p, pix);
  std::vector<Blip> blips;
  std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    Blip b;
    b.u = pos(rng), b.v = pos(rng);
    // Amplitudes span 16 bits while the histogram has 384 bins of 64, so values from 24576 upwards
    // share bin 383.
    b.amplitude = static_cast<uint16_t>(rng());
    // The type serves as a serial number, which later shows which blips survived and in what
    // order.
    b.type = static_cast<int16_t>(i);
    blips.push_back(b);
  }
  // Corners, both ends.
  for (float c : {-1.0f, 1.0f}) {
    Blip b;
    // At u = -1 the pixel position is -0.5, which rounds to -1; at u = 1 it is 159.5, which rounds
    // to 160. With radius 0 both windows are empty after clipping, and the blip is dropped.
    b.u = c, b.v = -c, b.type = 999;
    blips.push_back(b);
  }
  {
    FILE* f = std::fopen(blipsIn.c_str(), "wb");
    // Writes u and v in one go, which relies on v directly following u in Blip.
    for (const Blip& b : blips) std::fwrite(&b.u, 4, 2, f);
    std::fclose(f);
  }
  const std::string script = std::string(kNumpyKey) + R"PY(
import sys
W, H = int(sys.argv[4]), int(sys.argv[5]); rx, ry, cov = [float(t) for t in sys.argv[6:9]]
img = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(H, W, 4)[..., :3]
k, _ = key(img, 0.375, 0.25, -135, 10, 65536)
uv = np.fromfile(sys.argv[2], dtype=np.float32).reshape(-1, 2).astype(np.float64)
keep = []
for u, v in uv:
    xc = (u + 1) / 2 * W - 0.5; yc = (v + 1) / 2 * H - 0.5
    r = lambda t: int(np.floor(t + 0.5)) if t >= 0 else -int(np.floor(-t + 0.5))
    x0 = max(0, r(xc - rx)); x1 = min(W, r(xc + rx) + 1); y0 = max(0, r(yc - ry)); y1 = min(H, r(yc + ry) + 1)
    if x1 <= x0 or y1 <= y0: keep.append(0); continue
    keep.append(1 if k[y0:y1, x0:x1].sum() >= (x1 - x0) * (y1 - y0) * cov else 0)
np.array(keep, dtype=np.uint8).tofile(sys.argv[3])
)PY";
  // Blips before index first must stay untouched: with 199, just the last three of the 202 are
  // judged. Radius 0 tests a single pixel, and coverage 0 keeps everything.
  struct {
    double rx, ry, cov;
    int first;
  } cases[] = {{20, 20, 0.75, 0}, {20, 40, 0.75, 30}, {0, 0, 0.75, 0}, {6, 6, 0.0, 5}, {3, 6, 0.5, 199}};
  for (const auto& c : cases) {
    char args[1024];
    std::snprintf(args, sizeof args, "%s %s %s %d %d %.17g %.17g %.17g", pix.c_str(), blipsIn.c_str(), out.c_str(), W,
                  H, c.rx, c.ry, c.cov);
    int status = 0;
    RunPythonWith("/usr/bin/python3", script, args, &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> keep = ReadFileBytes(out);
    ASSERT_EQ(keep.size(), blips.size());
    std::vector<Blip> want(blips.begin(), blips.begin() + c.first);
    std::vector<uint32_t> hist(384, 0), wantHist(384, 0);
    // Both histograms count all blips, including those before first; afterwards a bin loses one
    // for each blip dropped from it.
    for (const Blip& b : blips) ++hist[std::min(b.amplitude >> 6, 383)], ++wantHist[std::min(b.amplitude >> 6, 383)];
    for (size_t i = c.first; i < blips.size(); ++i) {
      if (keep[i])
        want.push_back(blips[i]);
      else
        --wantHist[std::min(blips[i].amplitude >> 6, 383)];
    }
    ScreenKey k;
    k.Setup(0.375, 0.25, -135, 10, 65536);
    k.radiusX = c.rx, k.radiusY = c.ry, k.coverage = c.cov;
    std::vector<Blip> got = blips;
    FilterBlipsByScreen(k, *img.p, got, c.first, hist.data());
    ASSERT_EQ(got.size(), want.size()) << c.rx << " " << c.first;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].type, want[i].type) << i;
    EXPECT_EQ(hist, wantHist);
    if (c.cov == 0) EXPECT_EQ(got.size(), blips.size());
    // The case starting at 199 is exempt, since its three candidates might all survive.
    if (c.cov > 0 && c.first < 100) EXPECT_LT(got.size(), blips.size()) << c.rx;
  }
}

// Through the shot: a green frame written as a file, read by the document's
// shot cache; blips on the green kept, those on a grey square dropped.
class ScreenKeyShot : public feattest::BlipFixture {};

TEST_F(ScreenKeyShot, FrameFromTheShotCache) {
  const int W = 96, H = 64;
  std::vector<uint16_t> rgb(static_cast<size_t>(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint16_t* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
      const bool grey = x >= 60 && y >= 20 && y < 50;
      p[0] = grey ? 30000 : 6000, p[1] = grey ? 30000 : 50000, p[2] = grey ? 30000 : 9000;
    }
  TempDir dir;
  const std::string path = dir.File("green0000.tif");
  ASSERT_TRUE(SeqGen::WriteTiff16(path, W, H, rgb.data()));
  Fill([&] {
    doc.SetInt(W, A_SHOT, shot, SHOT_IMGWIDTH);
    doc.SetInt(H, A_SHOT, shot, SHOT_IMGHEIGHT);
    doc.SetDouble(static_cast<double>(W) / H, A_SHOT, shot, SHOT_ASPECT);
    doc.SetDouble(5.0, A_SHOT, shot, SHOT_SCNRAD);
  });
  // The file list below has one entry, at index 0, so it serves this shot only if the shot's index
  // is 0.
  ASSERT_EQ(shot, 0);
  DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(path, 1)});
  std::vector<Blip> blips;
  auto at = [](double x, double y, int16_t type) {
    Blip b;
    // Inverts the mapping from u and v to pixel centres; 96 and 64 must match W and H. For x = 20
    // this gives u = 20.5 / 96 * 2 - 1 = -0.573.
    b.u = static_cast<float>((x + 0.5) / 96 * 2 - 1), b.v = static_cast<float>((y + 0.5) / 64 * 2 - 1);
    b.type = type, b.amplitude = 64 * 7;
    return b;
  };
  blips.push_back(at(20, 20, 1));
  blips.push_back(at(75, 35, 2));
  blips.push_back(at(40, 50, 3));
  std::vector<uint32_t> hist(384, 0);
  // Amplitude 64 * 7 falls in bin 7, so the bin starts at 3 for the three blips and must end at 2.
  hist[7] = 3;
  FilterBlipsByScreen(doc, shot, 0, blips, 0, hist.data());
  ASSERT_EQ(blips.size(), 2u);
  EXPECT_EQ(blips[0].type, 1);
  EXPECT_EQ(blips[1].type, 3);
  EXPECT_EQ(hist[7], 2u);
  // A shot whose frame cannot be had filters nothing.
  std::vector<Blip> kept = blips;
  FilterBlipsByScreen(doc, shot + 5, 0, kept, 0, hist.data());
  EXPECT_EQ(kept.size(), blips.size());

  ScreenKey key;
  key.Setup(doc, shot, 256);
  // AutoSetHue stores its result in the document, hence the Fill around it and the checks through
  // GetDouble.
  Fill([&] { key.AutoSetHue(0); });
  // Green counts twice, so 50000 enters as 100000 and Y is about 0.439. The expected hue is then
  // about -139 degrees and the brightness limit about 0.219.
  const double Y = (6000 + 100000 + 9000) / 4.0 / 65535;
  const double want = std::atan2((9000 / 65535.0 - Y) * 4 / 3, (6000 / 65535.0 - Y) * 4 / 3) * 180 / M_PI;
  EXPECT_NEAR(doc.GetDouble(A_SHOT, shot, SHOT_SCNHUE), std::round(want), 1.0);
  EXPECT_NEAR(doc.GetDouble(A_SHOT, shot, SHOT_SCNLUMA), Y / 2, 0.01);
}
