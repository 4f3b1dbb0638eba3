// The camera view's display bitmap on real shots: an OpenEXR frame written by
// oiiotool (NaN, negatives, values above 1) and a 16-bit PNG shown with gamma
// and exposure straight from the frame, within one level of numpy's
// 255 * (v * E^gamma)^(1/gamma); an 8-bit shot through the table and the
// channel conversion without touching the frame's own rows; the plain
// bitmap when nothing is adjusted.
#include "viewmodel/camera/camdisp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/dispgamma.h"
#include "imaging/image.h"
#include "scene/actobj.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

const char* const kPython = "/usr/bin/python3";

// True only when the shell command exits with 0. The tests use it to skip themselves when an
// outside tool is missing.
bool Have(const char* cmd) { return std::system((std::string(cmd) + " >/dev/null 2>&1").c_str()) == 0; }

// Expected display values of raw samples (float32, or uint16 as v / 65535).
const char* const kPeer = R"(
import sys, numpy as np
kind, gamma, exposure, src, dst = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
if kind == "u16":
    x = np.fromfile(src, dtype=np.uint16).astype(np.float64) / 65535.0
else:
    x = np.fromfile(src, dtype=np.float32).astype(np.float64)
e = 2.0 ** (exposure / 2.0)
with np.errstate(invalid="ignore", over="ignore"):
    y = 255.0 * np.power(np.where(x > 0, x, 0.0) * e ** gamma, 1.0 / gamma)
np.clip(np.nan_to_num(y, nan=0.0, posinf=255.0), 0.0, 255.0).tofile(dst)
)";

// It returns void because a failed gtest ASSERT returns from the function it stands in. The caller
// carries on after such a failure.
template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& v) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(v.data(), sizeof(T), v.size(), f);
  std::fclose(f);
}

// Runs kPeer over the raw samples in the file and reads back n doubles. The exposure becomes a
// factor E = 2^(exposure / 2) on the displayed value: with gamma 1 and exposure 2, a sample of
// 0.25 gives 255 * 0.25 * 2 = 127.5. A failure on the way gives an empty vector, which the size
// check in ExpectWithinOneLevel reports.
std::vector<double> Peer(const TempDir& dir, const char* kind, double gamma, double exposure, const std::string& in,
                         size_t n) {
  const std::string script = dir.File("peer.py"), out = dir.File("peer.out");
  if (FILE* f = std::fopen(script.c_str(), "wb")) {
    std::fputs(kPeer, f);
    std::fclose(f);
  }
  // A %.17g number takes at most 24 characters, so two of them, the kind and the spaces fit in 96.
  char args[96];
  std::snprintf(args, sizeof args, " %s %.17g %.17g ", kind, gamma, exposure);
  if (std::system((std::string(kPython) + " '" + script + "'" + args + "'" + in + "' '" + out + "'").c_str()) != 0)
    return {};
  std::vector<double> v(n);
  FILE* f = std::fopen(out.c_str(), "rb");
  if (!f) return {};
  const size_t got = std::fread(v.data(), sizeof(double), n, f);
  std::fclose(f);
  // A short read is treated as a failure too, so that leftover zeros are not taken for expected
  // values.
  return got == n ? v : std::vector<double>();
}

// A shot of one image at a processing depth.
int32_t OpenStill(ShotDocScope& scope, const std::string& path, int32_t depth) {
  // The depths are set before ReloadAllShots, so that the shot is loaded with them.
  const int32_t shot = scope.AddShot(path.c_str());
  scope.Edit([&] {
    scope.doc.SetInt(depth, A_SHOT, shot, SHOT_16BITSRC);
    scope.doc.SetInt(-1, A_SHOT, shot, SHOT_16BITOUT);
  });
  ReloadAllShots(scope.doc);
  return shot;
}

// The display bitmap's samples (red, green, blue, top row first) against the
// expected values in the image's order.
void ExpectWithinOneLevel(const CamFrameDib& d, int32_t w, int32_t h, const std::vector<double>& want) {
  ASSERT_EQ(d.header.width, w);
  ASSERT_EQ(d.header.height, h);
  ASSERT_EQ(d.header.bitCount, 24);
  // Checked before the loop because want is indexed without further tests. An empty result from
  // Peer stops here.
  ASSERT_EQ(want.size(), 3u * w * h);
  // The rows may be padded, so the stride is asked for and not taken as 3 * w.
  const int64_t stride = DisplayRowBytes(w, 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        // The bitmap is stored bottom row first and blue, green, red within a pixel. With h = 21,
        // image row 0 is bitmap row 20, and red (k = 0) is byte 2.
        const double got = d.pixels[(h - 1 - y) * stride + 3 * x + (2 - k)];
        const double v = want[3 * (static_cast<size_t>(y) * w + x) + k];
        // The expected value is an unrounded double and the bitmap holds whole levels, so up to
        // one level apart is accepted. ASSERT stops at the first bad sample instead of printing
        // thousands.
        ASSERT_LE(std::fabs(got - v), 1.0) << "pixel " << x << "," << y << " channel " << k;
      }
}

TEST(CamDisplayDib, OpenExrFrameFromOiiotoolAgreesWithNumpy) {
  if (!Have("oiiotool --version") || !Have((std::string(kPython) + " -c 'import numpy'").c_str()))
    GTEST_SKIP() << "oiiotool or numpy missing";
  TempDir dir;
  const int32_t w = 37, h = 21;
  std::vector<float> rgb(3 * w * h);
  // A fixed seed, so a failing pixel can be found again on the next run.
  std::mt19937 rng(8);
  // The range goes below 0 and above 1, so both ends of the clamp are exercised by ordinary
  // samples.
  std::uniform_real_distribution<float> U(-0.3f, 1.8f);
  for (float& v : rgb) v = U(rng);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f, 1.0f, 2.0f, 50.0f, 0.5f, 1e-4f};
  // Steps of 7 put the special values at samples 0, 7, 14 and so on up to 49. They fall in all
  // three channels and all in the first row, which holds 111 samples.
  for (size_t i = 0; i < sizeof specials / sizeof *specials; ++i) rgb[i * 7] = specials[i];
  // The frame as a PFM (rows bottom to top), made into an OpenEXR by oiiotool.
  const std::string pfm = dir.File("frame.pfm"), exr = dir.File("frame.exr");
  {
    FILE* f = std::fopen(pfm.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // In a PFM header the negative scale says that the floats are little-endian, so this expects a
    // little-endian host.
    std::fprintf(f, "PF\n%d %d\n-1.0\n", w, h);
    for (int32_t y = h - 1; y >= 0; --y) std::fwrite(&rgb[3 * static_cast<size_t>(y) * w], sizeof(float), 3 * w, f);
    std::fclose(f);
  }
  ASSERT_EQ(std::system(("oiiotool '" + pfm + "' -d float -o '" + exr + "' >/dev/null 2>&1").c_str()), 0);
  // The same samples, top row first, as the input for numpy.
  WriteRaw(dir.File("frame.f32"), rgb);
  ShotDocScope scope;
  const int32_t shot = OpenStill(scope, exr, IMG_DEPTH_FLOAT);
  struct Setting {
    double gamma, exposure;
  } settings[] = {{2.0, 0.0}, {1.0, 2.0}, {0.5, -1.0}, {1.6, 3.0}};
  // One buffer serves all settings. Each bitmap's pixels point into it, so a bitmap is compared
  // and released before the next one is made.
  DibBuffer buf;
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << "gamma " << s.gamma << " exposure " << s.exposure);
    CamDisplay d;
    d.gamma = s.gamma, d.exposure = s.exposure;
    EXPECT_EQ(CamDisplayPath(scope.doc, shot, d), CAMNORM_DIRECT_FLOAT);
    CamFrameDib out;
    ASSERT_TRUE(GetCamDisplayDib(scope.doc, shot, 0, d, buf, out));
    // The converted rows must be in the caller's buffer and not in the frame's own memory.
    EXPECT_EQ(out.pixels, buf.bits);
    ExpectWithinOneLevel(out, w, h, Peer(dir, "f32", s.gamma, s.exposure, dir.File("frame.f32"), rgb.size()));
    ReleaseCamFrameDib(out);
  }
  FreeDibBuffer(buf);
}

TEST(CamDisplayDib, SixteenBitFrameAgreesWithNumpy) {
  if (!Have("convert -version") || !Have((std::string(kPython) + " -c 'import numpy'").c_str()))
    GTEST_SKIP() << "ImageMagick or numpy missing";
  TempDir dir;
  const std::string png = MakeStill(dir, "still16.png", 45, 19, 16);
  ASSERT_FALSE(png.empty());
  ShotDocScope scope;
  const int32_t shot = OpenStill(scope, png, IMG_DEPTH_16);
  // The samples as the shot gives them.
  ImgBuffer* img = FetchShotFrameAt(scope.Table(), shot, 0);
  ASSERT_NE(img, nullptr);
  const int32_t w = img->Wid(), h = img->Hei();
  // GetRow16 gives four values a pixel. The fourth is dropped, because the bitmap has only three.
  std::vector<uint16_t> row(4 * w), rgb;
  for (int32_t y = 0; y < h; ++y) {
    img->GetRow16(0, y, w, row.data());
    for (int32_t x = 0; x < w; ++x) rgb.insert(rgb.end(), {row[4 * x], row[4 * x + 1], row[4 * x + 2]});
  }
  // The samples have been copied into rgb, so the frame can be given back here.
  img->Release();
  WriteRaw(dir.File("frame.u16"), rgb);
  DibBuffer buf;
  for (double exposure : {0.0, 1.5}) {
    CamDisplay d;
    d.gamma = 2.0, d.exposure = exposure;
    EXPECT_EQ(CamDisplayPath(scope.doc, shot, d), CAMNORM_DIRECT_16);
    CamFrameDib out;
    ASSERT_TRUE(GetCamDisplayDib(scope.doc, shot, 0, d, buf, out));
    ExpectWithinOneLevel(out, w, h, Peer(dir, "u16", 2.0, exposure, dir.File("frame.u16"), rgb.size()));
    ReleaseCamFrameDib(out);
  }
  // Nothing adjusted: the plain display bitmap, byte for byte.
  CamDisplay plain;
  EXPECT_EQ(CamDisplayPath(scope.doc, shot, plain), CAMNORM_DIB24);
  CamFrameDib a, b;
  // A second buffer, because both bitmaps have to be alive at once for the comparison. Sharing buf
  // could let the second overwrite the first.
  DibBuffer other;
  ASSERT_TRUE(GetCamDisplayDib(scope.doc, shot, 0, plain, buf, a));
  ASSERT_TRUE(GetCamFrameDib(scope.doc, shot, 0, other, b));
  const size_t bytes = static_cast<size_t>(DisplayRowBytes(a.header.width, 24)) * a.header.height;
  EXPECT_EQ(std::memcmp(a.pixels, b.pixels, bytes), 0);
  ReleaseCamFrameDib(a), ReleaseCamFrameDib(b);
  FreeDibBuffer(buf), FreeDibBuffer(other);
}

TEST(CamDisplayDib, EightBitShotThroughTheTableAndTheChannelLeavesTheFrameAlone) {
  if (!Have("convert -version")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string png = MakeStill(dir, "still8.png", 33, 17, 8);
  ASSERT_FALSE(png.empty());
  ShotDocScope scope;
  const int32_t shot = OpenStill(scope, png, IMG_DEPTH_8);
  DibBuffer ref;
  CamFrameDib plain;
  ASSERT_TRUE(GetCamFrameDib(scope.doc, shot, 0, ref, plain));
  const int32_t w = plain.header.width, h = plain.header.height;
  const size_t bytes = static_cast<size_t>(DisplayRowBytes(w, 24)) * h;
  // A copy, because the pixels may not be used once the bitmap is released.
  const std::vector<uint8_t> original(plain.pixels, plain.pixels + bytes);
  ReleaseCamFrameDib(plain);
  uint8_t table[256];
  // Built with the gamma and exposure of the first case below, the only one whose expected bytes
  // come from the table.
  DisplayGammaTable8(2.0, 1.0, table);
  DibBuffer buf;
  // The channel numbers are 0 for colour, 2 red, 3 green and 5 alpha. A single channel is shown
  // unadjusted: the green case has gamma 2 and exposure 1, yet expects the frame's own green byte.
  // Alpha without a mask falls back to the plain frame, also without gamma.
  struct Case {
    const char* what;
    CamDisplay d;
    CamNormalPath path;
  } cases[] = {
      {"gamma 2, exposure 1", {2.0, 1.0, 0, 0, 0.5}, CAMNORM_DIB24_ADJUST},
      {"green", {2.0, 1.0, 3, 0, 0.5}, CAMNORM_DIB24_CHANNEL},
      {"red", {1.0, 0.0, 2, 0, 0.5}, CAMNORM_DIB24_CHANNEL},
      {"alpha without a mask", {2.0, 0.0, 5, 0, 0.5}, CAMNORM_DIB24_CHANNEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CamDisplayPath(scope.doc, shot, c.d), c.path);
    CamFrameDib out;
    ASSERT_TRUE(GetCamDisplayDib(scope.doc, shot, 0, c.d, buf, out));
    ASSERT_EQ(out.header.width, w);
    // Converted rows live in the view's buffer; the plain frame may be its own.
    if (c.d.channel != 5) EXPECT_EQ(out.held, nullptr);
    const int64_t stride = DisplayRowBytes(w, 24);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          const size_t at = static_cast<size_t>(y * stride + 3 * x);
          // Bytes are in blue, green, red order, so green is at + 1 and red at + 2, repeated over
          // all three bytes to give a grey picture. The alpha case keeps this first value.
          uint8_t want = original[at + k];
          if (c.d.channel == 3) want = original[at + 1];
          if (c.d.channel == 2) want = original[at + 2];
          if (c.d.channel == 0) want = table[original[at + k]];
          ASSERT_EQ(out.pixels[at + k], want) << x << "," << y << " byte " << k;
        }
    ReleaseCamFrameDib(out);
    // The shot's own frame is as it was.
    ASSERT_TRUE(GetCamFrameDib(scope.doc, shot, 0, ref, plain));
    // Compared after each case, so a conversion done in place on the frame's rows would be caught
    // by the case that did it.
    EXPECT_EQ(std::memcmp(plain.pixels, original.data(), bytes), 0);
    ReleaseCamFrameDib(plain);
  }
  CamDisplay d;
  CamFrameDib none;
  // A shot id that was not opened: the call returns false and leaves the bitmap without pixels, so
  // there is nothing to release.
  EXPECT_FALSE(GetCamDisplayDib(scope.doc, shot + 5, 0, d, buf, none));
  EXPECT_EQ(none.pixels, nullptr);
  FreeDibBuffer(buf), FreeDibBuffer(ref);
}

}  // namespace
