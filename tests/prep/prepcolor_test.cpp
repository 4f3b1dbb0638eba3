/*
 * Checks FixColor, which applies levels, exposure, saturation and hue to an image, and
 * ApplyColorMap3D, which runs an image through a colour cube. Expected values come from formulas
 * recomputed in the tests, from a numpy script run as a separate process, and from ImageMagick
 * where it is installed. The retained argument settles ownership: with 1 the source stays the
 * test's and the result is a second image, with 0 the source is handed over and can come back as
 * the result. Sixteen-bit rows hold four values to a pixel, of which three are compared. The task
 * pool is started before the calls that set parallel to 1.
 */
#include "prep/prepcolor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "support/imgref.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

namespace {

TEST(FixColor, EdgeCases) {
  {  // levels (0.1, 0.55, 1): 8-bit 0 and 255 stay, the mid level maps to half scale
    ImgRef img(NewGeneric24(2, 1));
    const uint8_t px[6] = {0, 0, 0, 255, 255, 255};
    img->PutRow8(0, 0, 2, px);
    int32_t retained = 1;
    // The numbers after retained are black, mid, white, exposure, saturation and hue. Exposure 0,
    // saturation 1 and hue 0 change nothing, so this call tests levels alone.
    ImgRef out(FixColor(0, img.get(), retained, 0.1, 0.55, 1, 0, 1, 0));
    uint8_t o[6];
    out->GetRow8(0, 0, 2, o);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[3], 255);
    ImgRef f(NewGenericFloat(1, 1, 1.0f));
    const float mid[3] = {0.55f, 0.55f, 0.55f};
    f->PutRowFloat(0, 0, 1, mid);
    // The flag is a variable that the call can change, so it is set again before it is used for
    // another image.
    retained = 1;
    ImgRef fo(FixColor(0, f.get(), retained, 0.1, 0.55, 1, 0, 1, 0));
    float r[3];
    fo->GetRowFloat(0, 0, 1, r);
    // Gamma is log(0.5) / log((0.55 - 0.1) / (1 - 0.1)) = 1 for these levels, so the result is
    // simply 0.45 / 0.9 = 0.5.
    EXPECT_NEAR(r[0], 0.5, 1e-6);
  }
  {  // exposure 2: 16-bit doubles with a clamp, float without
    ImgRef img(NewGeneric48(2, 1));
    const uint16_t px[8] = {1000, 2000, 3000, 0, 40000, 65535, 0, 0};
    img->PutRow16(0, 0, 2, px);
    int32_t retained = 1;
    // The gain is 2^(exposure / 2), so exposure 2 doubles and exposure 1 would give about 1.414.
    ImgRef out(FixColor(0, img.get(), retained, 0, 0.5, 1, 2, 1, 0));
    uint16_t o[8];
    out->GetRow16(0, 0, 2, o);
    EXPECT_EQ(o[0], 2000);
    EXPECT_EQ(o[1], 4000);
    // Index 4 is the first sample of the second pixel: 40000 * 2 = 80000 is over the range and
    // stops at 65535.
    EXPECT_EQ(o[4], 65535);
    ImgRef f(NewGenericFloat(1, 1, 1.0f));
    const float v[3] = {0.8f, 0.1f, 2.0f};
    f->PutRowFloat(0, 0, 1, v);
    retained = 1;
    ImgRef fo(FixColor(0, f.get(), retained, 0, 0.5, 1, 2, 1, 0));
    float r[3];
    fo->GetRowFloat(0, 0, 1, r);
    EXPECT_FLOAT_EQ(r[0], 1.6f);
    EXPECT_FLOAT_EQ(r[2], 4.0f);
  }
  {  // saturation 0 gives grey; hue 180 turns both colour differences round
    FixColorTask grey(0, 0.5, 1, 0, 0, 0);
    double c[3] = {0.7, 0.2, 0.4};
    const double Y = 0.299 * 0.7 + 0.587 * 0.2 + 0.114 * 0.4;
    grey.HueSat(c);
    for (double v : c) EXPECT_NEAR(v, Y, 1e-12);
    FixColorTask turn(0, 0.5, 1, 0, 1, 180);
    // The colour is kept near grey so that neither the limit on the colour differences nor the 0
    // to 1 clamp takes part. Red goes from 0.55 to about 0.468, as far below the luma as it was
    // above it.
    double d[3] = {0.55, 0.5, 0.45};
    const double Yd = 0.299 * 0.55 + 0.587 * 0.5 + 0.114 * 0.45;
    const double Cb = (0.45 - Yd) * 0.564, Cr = (0.55 - Yd) * 0.713;
    turn.HueSat(d);
    EXPECT_NEAR(d[0], Yd - 1.403 * Cr, 1e-12);
    EXPECT_NEAR(d[2], Yd - 1.773 * Cb, 1e-12);
  }
  {  // a strongly saturated pixel: brought to unit length, then each difference clamped
    FixColorTask s(0, 0.5, 1, 0, 2, 0);
    double c[3] = {1, 0, 0};
    const double Y = 0.299;
    // Doubling the saturation gives cr of about 1.0 and cb of about -0.337, a squared length of
    // about 1.113. That is over the 0.5 at which the pair is scaled to unit length, and the
    // assertion below makes sure this case is really the one under test.
    double cr = (1 - Y) * 0.713 * 2, cb = (0 - Y) * 0.564 * 2;
    const double len = std::sqrt(cr * cr + cb * cb);
    ASSERT_GT(len * len, 0.5);
    // The order matters: scaling first gives cr 0.948 and cb -0.320, and only cr is then cut, to
    // 0.5. Clamping before scaling would give a different pair.
    cr = std::min(cr / len, 0.5), cb = std::max(cb / len, -0.5);
    s.HueSat(c);
    EXPECT_NEAR(c[0], std::min(Y + 1.403 * cr, 1.0), 1e-12);
    EXPECT_NEAR(c[1], std::max(Y - 0.344 * cb - 0.714 * cr, 0.0), 1e-12);
    EXPECT_NEAR(c[2], std::max(Y + 1.773 * cb, 0.0), 1e-12);
  }
  {  // float below black: 1e-10 to the gamma, times the gain
    ImgRef f(NewGenericFloat(1, 1, 1.0f));
    const float v[3] = {0.1f, 0.1f, 0.1f};
    f->PutRowFloat(0, 0, 1, v);
    int32_t retained = 1;
    ImgRef fo(FixColor(0, f.get(), retained, 0.2, 0.5, 1, 1, 1, 0));
    float r[3];
    fo->GetRowFloat(0, 0, 1, r);
    // Gamma is about 0.707 here, so the expected value is about 1.2e-7. The tolerance of 1e-9 is
    // well below that, so a result of plain 0 would fail.
    const double gamma = std::log(0.5) / std::log(0.3 / 0.8);
    EXPECT_NEAR(r[0], std::pow(1e-10, gamma) * std::pow(2.0, 0.5), 1e-9);
  }
  {  // levels that make no sense are left off instead of giving NaN
    // In turn: black above white, mid below black, mid above white, a NaN, and three equal levels
    // that would divide by zero. A comparison with NaN is false, so the levels have to be accepted
    // by tests that hold rather than rejected by tests that fail.
    const double bad[][3] = {{0.6, 0.5, 0.4}, {0.2, 0.1, 0.9}, {0.2, 0.95, 0.9}, {NAN, 0.5, 1}, {0.5, 0.5, 0.5}};
    for (auto& b : bad) {
      FixColorTask t(b[0], b[1], b[2], 0, 1, 0);
      EXPECT_EQ(t.levelsOn, 0) << b[0] << " " << b[1] << " " << b[2];
      EXPECT_TRUE(std::isfinite(t.gamma));
    }
  }
  {  // a retained source is left alone; an owned one is worked in place
    ImgRef img(NewGeneric48(2, 2));
    std::vector<uint16_t> px(8, 1000);
    img->PutRow16(0, 0, 2, px.data());
    int32_t retained = 1;
    ImgRef out(FixColor(0, img.get(), retained, 0, 0.5, 1, 2, 1, 0));
    EXPECT_NE(out.get(), img.get());
    uint16_t o[8];
    img->GetRow16(0, 0, 2, o);
    EXPECT_EQ(o[0], 1000);
    // A plain pointer, not an ImgRef, because retained 0 hands the image over. The same object
    // comes back, so it is released once, through the result.
    ImgBuffer* own = NewGeneric48(2, 2);
    retained = 0;
    ImgBuffer* same = FixColor(0, own, retained, 0, 0.5, 1, 2, 1, 0);
    EXPECT_EQ(same, own);
    same->Release();
  }
}

// 16-bit levels and exposure alone, on frames large enough to be streamed
// past the caches (rows starting on 16 bytes, and rows that do not) and a
// small one, into a new image and in place, with and
// without the pool: every sample is its table entry by the formula
// rint(min(1, ((v / 65535 - black) / (white - black))^gamma * gain) * 65535).
TEST(FixColor, SixteenBitLevelsEverySample) {
  ParallelTaskPool::Start(4);
  const double b = 0.07, m = 0.41, wh = 0.9, ex = 0.5;
  // Gamma is chosen so that the mid level lands on one half: (0.34 / 0.83)^g = 0.5 with g about
  // 0.777. The gain is 2^0.25, about 1.189, so a sample at the mid level ends near 0.595 of full
  // scale.
  const double g = std::log(0.5) / std::log((m - b) / (wh - b)), gain = std::exp(std::log(2.0) * ex * 0.5);
  auto entry = [&](int v) {
    const double a = (v / 65535.0 - b) / (wh - b);
    // Samples at or below black have no usable logarithm and become 0.
    const double L = a > 0 ? std::exp(std::log(a) * g) : 0.0;
    return static_cast<int>(std::rint(std::min(1.0, L * gain) * 65535));
  };
  std::mt19937 rng(21);
  for (int w : {37, 3000, 3001})
    for (int32_t parallel : {0, 1})
      for (bool inPlace : {false, true}) {
        // The wide frames hold 3000 * 2000 * 3 = 18 million samples or a little more, the narrow
        // one about 2500.
        const int h = w > 100 ? 2000 : 23;
        ImgBuffer* img = NewGeneric48(w, h);
        std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
        // The input is kept apart from the image because the in-place runs overwrite it.
        std::vector<uint16_t> src(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) row[x * 4 + k] = src[(static_cast<size_t>(y) * w + x) * 3 + k] =
                                            static_cast<uint16_t>(rng());
          img->PutRow16(0, y, w, row.data());
        }
        // Retained 0 lets the function work in the image it was given, retained 1 makes it leave
        // that image alone.
        int32_t retained = inPlace ? 0 : 1;
        ImgBuffer* out = FixColor(parallel, img, retained, b, m, wh, ex, 1, 0);
        if (inPlace) EXPECT_EQ(out, img);
        // Mismatches are counted and reported once, since an expectation for each sample could
        // print millions of failures. There is no tolerance: one sample off by one level fails the
        // run.
        int bad = 0;
        for (int y = 0; y < h; ++y) {
          out->GetRow16(0, y, w, row.data());
          for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) bad += row[x * 4 + k] != entry(src[(static_cast<size_t>(y) * w + x) * 3 + k]);
        }
        EXPECT_EQ(bad, 0) << "width " << w << " parallel " << parallel << " in place " << inPlace;
        // In place, out and img are the same object, so img is released separately only when the
        // result is a second image.
        out->Release();
        if (!inPlace) img->Release();
      }
}

// Frames of different settings in turn, from several threads: each gets its
// own settings' entries (the tables of recent settings are shared), over more
// settings than are kept.
TEST(FixColor, SixteenBitTablesFollowTheirSettings) {
  struct Settings {
    double black, mid, white, exposure;
  };
  // Some sets differ in a single value: the first two only in exposure, the first and last only in
  // mid (0.41 and 0.42). A table looked up without comparing all four settings would give wrong
  // entries here.
  const Settings cases[] = {{0.07, 0.41, 0.9, 0.5}, {0.07, 0.41, 0.9, 0}, {0, 0.5, 1, 1},     {0.1, 0.55, 1, 0},
                            {0.2, 0.3, 0.8, -1},    {0, 0.5, 1, -0.5},    {0.07, 0.42, 0.9, 0.5}};
  auto entry = [](const Settings& c, int v) {
    // Levels 0, 0.5, 1 are the identity and take the plain product below. With exposure 1, a
    // sample of 1000 becomes 1000 * 1.414, rounded to 1414.
    const bool levels = c.white > c.black && c.mid > c.black && c.mid < c.white &&
                        !(c.black == 0 && c.mid == 0.5 && c.white == 1);
    const double gain = std::exp(std::log(2.0) * c.exposure * 0.5);
    if (!levels) return static_cast<int>(std::rint(std::min(1.0, v * gain / 65535) * 65535));
    const double g = std::log(0.5) / std::log((c.mid - c.black) / (c.white - c.black));
    const double a = (v / 65535.0 - c.black) / (c.white - c.black);
    const double L = a > 0 ? std::exp(std::log(a) * g) : 0.0;
    return static_cast<int>(std::rint(std::min(1.0, L * gain) * 65535));
  };
  const int w = 256, h = 256;  // every 16-bit sample once
  ImgRef img(NewGeneric48(w, h));
  std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    // The value y * 256 + x goes into all three channels, so reading back the first channel alone
    // covers the whole range.
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) row[x * 4 + k] = static_cast<uint16_t>(y * w + x);
    img->PutRow16(0, y, w, row.data());
  }
  // One counter for each thread, round and case, 4 * 3 * 7 = 84 in all. No two threads write the
  // same counter, so they need no lock, and the totals are read only after the joins.
  std::vector<int> bad(4 * 3 * std::size(cases), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<uint16_t> got(static_cast<size_t>(w) * 4);
      for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(cases); ++i) {
          // Thread t starts t cases further on, so at the same step the threads ask for different
          // settings.
          const Settings& c = cases[(i + t) % std::size(cases)];
          int32_t retained = 1;
          // The threads share one source image, which retained 1 keeps from being changed or given
          // up.
          ImgRef out(FixColor(0, img.get(), retained, c.black, c.mid, c.white, c.exposure, 1, 0));
          int& n = bad[(t * 3 + round) * std::size(cases) + i];
          for (int y = 0; y < h; ++y) {
            out->GetRow16(0, y, w, got.data());
            for (int x = 0; x < w; ++x) n += got[x * 4] != entry(c, y * w + x);
          }
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::count_if(bad.begin(), bad.end(), [](int n) { return n != 0; }), 0);
}

// 16-bit levels, exposure, hue and saturation against numpy's double-precision
// formulas, and levels against ImageMagick's -level (the same gamma as
// 1 / gamma there), each within one level.
TEST(FixColor, MatchesNumpyAndImageMagick) {
  ParallelTaskPool::Start(16);
  const int w = 64, h = 48;
  ImgRef img(NewGeneric48(w, h));
  std::mt19937 rng(8);
  std::vector<uint16_t> row(w * 4);
  for (int y = 0; y < h; ++y) {
    for (auto& v : row) v = static_cast<uint16_t>(rng());
    img->PutRow16(0, y, w, row.data());
  }
  TempDir dir;
  const std::string in = dir.File("in.bin"), out = dir.File("out.bin"), ppm = dir.File("in.ppm"),
                    lev = dir.File("lev.ppm");
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    FILE* p = std::fopen(ppm.c_str(), "wb");
    std::fprintf(p, "P6\n%d %d\n65535\n", w, h);
    for (int y = 0; y < h; ++y) {
      img->GetRow16(0, y, w, row.data());
      std::fwrite(row.data(), 2, row.size(), f);
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          // A PPM with a maximum of 65535 stores two bytes to a sample, high byte first, so the
          // bytes are split by hand: 0x1234 is written as 0x12, 0x34. The raw file for numpy keeps
          // the machine's own order.
          const unsigned char be[2] = {static_cast<unsigned char>(row[x * 4 + k] >> 8),
                                       static_cast<unsigned char>(row[x * 4 + k] & 255)};
          std::fwrite(be, 1, 2, p);
        }
    }
    std::fclose(f);
    std::fclose(p);
  }
  const double b = 0.08, m = 0.45, wh = 0.93, ex = 0.6, sat = 1.4, hue = 35;
  // The script rounds to 16 bits after levels and exposure, before hue and saturation, and once
  // more at the end. Leaving out the first rounding would shift some results. The 1e-300 floor
  // only keeps the logarithm defined, as samples at or below black are set to 0 anyway.
  const std::string script = R"PY(
import sys, numpy as np
w, h = int(sys.argv[3]), int(sys.argv[4])
b, m, wh, ex, sat, hue = [float(t) for t in sys.argv[5:11]]
a = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(h, w, 4)[:, :, :3].astype(np.float64)
g = np.log(0.5) / np.log((m - b) / (wh - b)); gain = 2 ** (ex / 2)
x = (a / 65535 - b) / (wh - b)
L = np.where(x > 0, np.exp(np.log(np.maximum(x, 1e-300)) * g), 0.0)
v = np.rint(np.minimum(1, L * gain) * 65535) / 65535
R, G, B = v[..., 0], v[..., 1], v[..., 2]
Y = 0.299 * R + 0.587 * G + 0.114 * B; Cb = (B - Y) * 0.564; Cr = (R - Y) * 0.713
hh = np.radians(hue)
cr = (Cb * np.sin(hh) + Cr * np.cos(hh)) * sat; cb = (Cb * np.cos(hh) - Cr * np.sin(hh)) * sat
n = np.sqrt(cr * cr + cb * cb); big = cr * cr + cb * cb > 0.5
cr = np.where(big, cr / np.where(big, n, 1), cr); cb = np.where(big, cb / np.where(big, n, 1), cb)
cr = np.clip(cr, -0.5, 0.5); cb = np.clip(cb, -0.5, 0.5)
out = np.stack([np.clip(Y + 1.403 * cr, 0, 1), np.clip(Y - 0.344 * cb - 0.714 * cr, 0, 1), np.clip(Y + 1.773 * cb, 0, 1)], -1)
np.rint(out * 65535).astype(np.float64).tofile(sys.argv[2])
)PY";
  char args[512];
  // Seventeen significant digits bring a double back unchanged, so the script works with exactly
  // the same settings.
  std::snprintf(args, sizeof args, "%s %s %d %d %.17g %.17g %.17g %.17g %.17g %.17g", in.c_str(), out.c_str(), w, h, b,
                m, wh, ex, sat, hue);
  int status = 0;
  RunPythonWith("/usr/bin/python3", script, args, &status);
  ASSERT_EQ(status, 0);
  std::vector<double> ref(static_cast<size_t>(w) * h * 3);
  FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(ref.data(), 8, ref.size(), f), ref.size());
  std::fclose(f);
  for (int32_t parallel : {0, 1}) {
    int32_t retained = 1;
    ImgRef res(FixColor(parallel, img.get(), retained, b, m, wh, ex, sat, hue));
    int worst = 0;
    for (int y = 0; y < h; ++y) {
      res->GetRow16(0, y, w, row.data());
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(int(row[x * 4 + k]) - int(ref[(static_cast<size_t>(y) * w + x) * 3 + k])));
    }
    EXPECT_LE(worst, 1) << "parallel " << parallel;
  }
  // Levels alone against ImageMagick.
  if (std::system("convert -version > /dev/null 2>&1") != 0) return;
  // Without the convert program the test ends before this point, with only the numpy comparison
  // made. Gamma is about 0.833 here, so the option given to ImageMagick is about 1.2.
  const double gamma = std::log(0.5) / std::log((m - b) / (wh - b));
  char cmd[1024];
  std::snprintf(cmd, sizeof cmd, "convert '%s' -level %.9f%%,%.9f%%,%.12f -depth 16 '%s'", ppm.c_str(), b * 100,
                wh * 100, 1 / gamma, lev.c_str());
  ASSERT_EQ(std::system(cmd), 0) << cmd;
  FILE* p = std::fopen(lev.c_str(), "rb");
  ASSERT_NE(p, nullptr);
  int rw = 0, rh = 0, mx = 0;
  ASSERT_EQ(std::fscanf(p, "P6 %d %d %d", &rw, &rh, &mx), 3);
  // The header ends with a single whitespace character that fscanf leaves unread. If it were not
  // skipped, the sample bytes would be shifted by one.
  std::fgetc(p);
  std::vector<unsigned char> data(static_cast<size_t>(w) * h * 6);
  ASSERT_EQ(std::fread(data.data(), 1, data.size(), p), data.size());
  std::fclose(p);
  int32_t retained = 1;
  // Exposure 0, saturation 1 and hue 0 leave only the levels, which is all that -level does.
  ImgRef res(FixColor(0, img.get(), retained, b, m, wh, 0, 1, 0));
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    res->GetRow16(0, y, w, row.data());
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) {
        const size_t i = (static_cast<size_t>(y) * w + x) * 3 + k;
        worst = std::max(worst, std::abs(int(row[x * 4 + k]) - (data[2 * i] * 256 + data[2 * i + 1])));
      }
  }
  EXPECT_LE(worst, 1);
}

}  // namespace

#include "imaging/colormap.h"

namespace {

// A 2 x 2 x 2 cube whose entries are the grid corners with red and blue
// exchanged: linear inside, so its interpolation is the exchange itself.
void SwapCube(ColorMap& m) {
  // There are two entries along each axis, so the highest index is 1. The sizes are set before
  // AllocTables, which takes no arguments, and the entries follow with red running fastest and
  // blue slowest: the corner r = 1, g = 0, b = 0 gets the entry (0, 0, 1).
  m.nr = m.ng = m.nb = 2;
  m.mr = m.mg = m.mb = 1;
  m.AllocTables();
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) m.AddEntry(static_cast<float>(b), static_cast<float>(g), static_cast<float>(r));
}

TEST(ColorMap3D, RegionAndRetainedSource) {
  ColorMap map;
  SwapCube(map);
  ImgRef img(NewGeneric48(16, 8));
  std::mt19937 rng(4);
  std::vector<uint16_t> row(16 * 4);
  for (int y = 0; y < 8; ++y) {
    for (auto& v : row) v = static_cast<uint16_t>(rng());
    img->PutRow16(0, y, 16, row.data());
  }
  // Taken before the call, so that a change to the source would show as a difference from this
  // copy.
  ImgRef copy(img->Clone());
  // Left, top, right, bottom, with right and bottom outside: columns 4 to 11 and rows 2 to 5 are
  // mapped.
  const int32_t region[4] = {4, 2, 12, 6};
  int32_t retained = 1;
  ImgRef out(ApplyColorMap3D(map, 0, img.get(), retained, region));
  ASSERT_EQ(out->Wid(), 16);
  std::vector<uint16_t> o(16 * 4), s(16 * 4), c(16 * 4);
  for (int y = 0; y < 8; ++y) {
    out->GetRow16(0, y, 16, o.data());
    img->GetRow16(0, y, 16, s.data());
    copy->GetRow16(0, y, 16, c.data());
    for (int x = 0; x < 16; ++x) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(s[x * 4 + k], c[x * 4 + k]);  // the source is untouched
      const bool in = x >= 4 && x < 12 && y >= 2 && y < 6;
      if (!in) {
        EXPECT_EQ(o[x * 4], 0);  // outside the region: the view's black
        continue;
      }
      // The first and third samples change places and the middle one stays. One level is allowed
      // for rounding in the interpolation.
      EXPECT_NEAR(o[x * 4], s[x * 4 + 2], 1) << x << "," << y;
      EXPECT_NEAR(o[x * 4 + 1], s[x * 4 + 1], 1);
      EXPECT_NEAR(o[x * 4 + 2], s[x * 4], 1);
    }
  }
  // An owned image covered whole is changed in place.
  ImgBuffer* own = copy->Clone();
  retained = 0;
  // The region is the whole image, so there is no outside to turn black and the owned buffer can
  // serve as the result.
  const int32_t all[4] = {0, 0, 16, 8};
  ImgBuffer* same = ApplyColorMap3D(map, 0, own, retained, all);
  EXPECT_EQ(same, own);
  same->Release();
}

}  // namespace
