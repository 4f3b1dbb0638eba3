#include "shots/colorcube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/colormap.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "prep/prepcolor.h"
#include "scene/doc.h"
#include "scene/newshot.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/imgref.h"
#include "support/pyrun.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// A shot made through the program's hooks, edited and written as cubes.
class ColorCubeSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = SetShotHooks(&hooks);
    doc.suppress = 1;
    for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
    NewShot(doc, &s);
  }
  void TearDown() override { SetShotHooks(previous); }
  PrepShotHooks hooks;
  ShotHooks* previous = nullptr;
  SceneDoc doc;
  int32_t s = -1;
  TempDir dir;
  std::string why;
};

TEST_F(ColorCubeSceneTest, ReadsTheShotAtTheFrame) {
  KeyShotPreColor(doc, s, 10, 0.0);  // grey from frame 10 on
  SetShotLevelsKey(doc, s, 0, 0, 0.5, 1);
  doc.SetInt(kCurveR, A_SHOT, s, SHOT_CURVEENA);
  SetShotCurvePoint(doc, s, 1, 1, 0, 1.0, 0.5);  // red ends at half
  ColorSettingsEval e;
  ASSERT_TRUE(BuildColorSettingsEval(doc, s, 10, e, &why)) << why;
  EXPECT_EQ(e.saturation, 0.0);
  ASSERT_EQ(e.curves.ch[1].x.size(), 2u);
  EXPECT_EQ(e.curves.ch[1].y[1], 0.5);
  EXPECT_TRUE(e.curves.ch[2].Empty());  // disabled
  const std::string path = dir.File("shot.cube");
  ASSERT_TRUE(WriteShotColorSettingsCube(doc, s, 10, 8, path.c_str(), &why)) << why;
  EXPECT_EQ(ReadBytes(path).substr(0, 14), "LUT_3D_SIZE 8\n");
  // At frame 0 saturation is 1: per-channel stages only, a 1-D table.
  ASSERT_TRUE(WriteShotColorSettingsCube(doc, s, 0, 8, path.c_str(), &why)) << why;
  EXPECT_EQ(ReadBytes(path).substr(0, 15), "LUT_1D_SIZE 64\n");
  ASSERT_TRUE(WriteShotKurvesCube(doc, s, 0, 8, path.c_str(), &why)) << why;
  EXPECT_EQ(ReadBytes(path).substr(0, 16), "LUT_1D_SIZE 128\n");
  // White equal to black has no finite mapping.
  SetShotLevelsKey(doc, s, 0, 0.5, 0.5, 0.5);
  EXPECT_FALSE(WriteShotColorSettingsCube(doc, s, 0, 8, path.c_str(), &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace

namespace {

// The shot's levels, exposure, saturation and hue applied to a .cube's
// lattice by numpy, against the file the shot wrote: the largest difference.
const char* kCubeReadBack = R"PY(
import sys, numpy as np
path = sys.argv[1]
b, m, wh, ex, sat, hue = [float(t) for t in sys.argv[2:8]]
rows, size, one = [], 0, False
for line in open(path):
    t = line.split()
    if not t or t[0].startswith('#'): continue
    if t[0] == 'LUT_3D_SIZE': size = int(t[1]); continue
    if t[0] == 'LUT_1D_SIZE': size = int(t[1]); one = True; continue
    if t[0][0].isalpha(): continue
    rows.append([float(v) for v in t])
got = np.array(rows)
if one:
    v = np.linspace(0, 1, size)
    rgb = np.stack([v, v, v], -1)
else:
    assert got.shape[0] == size ** 3
    i = np.arange(size ** 3)
    rgb = np.stack([i % size, (i // size) % size, i // (size * size)], -1) / (size - 1)
g = np.log(0.5) / np.log((m - b) / (wh - b)); gain = 2 ** (ex / 2)
x = (rgb - b) / (wh - b)
v = np.minimum(1, np.where(x > 0, np.exp(np.log(np.maximum(x, 1e-300)) * g), 0.0) * gain)
if sat != 1 or hue != 0:
    R, G, B = v[..., 0], v[..., 1], v[..., 2]
    Y = 0.299 * R + 0.587 * G + 0.114 * B; Cb = (B - Y) * 0.564; Cr = (R - Y) * 0.713
    hh = np.radians(hue)
    cr = (Cb * np.sin(hh) + Cr * np.cos(hh)) * sat; cb = (Cb * np.cos(hh) - Cr * np.sin(hh)) * sat
    n = np.sqrt(cr * cr + cb * cb); big = cr * cr + cb * cb > 0.5
    cr = np.where(big, cr / np.where(big, n, 1), cr); cb = np.where(big, cb / np.where(big, n, 1), cb)
    cr = np.clip(cr, -0.5, 0.5); cb = np.clip(cb, -0.5, 0.5)
    v = np.stack([np.clip(Y + 1.403 * cr, 0, 1), np.clip(Y - 0.344 * cb - 0.714 * cr, 0, 1), np.clip(Y + 1.773 * cb, 0, 1)], -1)
print(got.shape[0], np.abs(got - v).max())
if len(sys.argv) > 8: np.savetxt(sys.argv[8], v.reshape(-1, 3) * 65535, fmt='%.6f')
)PY";

}  // namespace

// A written cube read back by numpy equals the settings applied to its lattice
// (within 1e-5); the cube applied to 16-bit pixels follows the settings applied
// directly: a 3-D table (hue and saturation) at its lattice pixels, 1-D tables
// (levels and exposure) at any pixel.
TEST_F(ColorCubeSceneTest, NumpyReadsTheSettingsBackAndTheMapAgreesWithTheSettings) {
  // Levels: the bound in 16-bit levels. The direct path rounds to 16 bits
  // between its levels and its hue stage, which the lattice case's second
  // level allows for; a table row cannot follow the kink where the levels
  // clip at white, so that case's bound is the interpolation's reach there:
  // a quarter of the curve's steepest slope times the row spacing.
  struct Case {
    double b, m, wh, ex, sat, hue;
    int32_t sides;
    bool latticeOnly;
    size_t rows;
    int32_t bound;
  } cases[] = {{0.05, 0.42, 0.95, 0.4, 1.3, 25, 18, true, 18 * 18 * 18, 2},
               {0.04, 0.6, 1, -0.5, 1, 0, 256, false, 2048, 1},
               {0.04, 0.6, 0.9, 0.6, 1, 0, 256, false, 2048, 0}};
  for (Case& c : cases) {
    if (c.bound) continue;
    const double g = std::log(0.5) / std::log((c.m - c.b) / (c.wh - c.b)), gain = std::exp2(c.ex / 2);
    const double slope = gain * g / (c.wh - c.b);  // at the clip, where x reaches its top
    c.bound = 1 + static_cast<int32_t>(std::ceil(65535 * slope / (c.rows - 1) / 4));
  }
  ParallelTaskPool::Start(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sides);
    SetShotLevelsKey(doc, s, 0, c.b, c.m, c.wh);
    KeyShotPreColor(doc, s, 0, c.sat);
    KeyShotPreHue(doc, s, 0, c.hue);
    KeyShotPreExpose(doc, s, 0, c.ex);
    const std::string path = dir.File("shot.cube");
    ASSERT_TRUE(WriteShotColorSettingsCube(doc, s, 0, c.sides, path.c_str(), &why)) << why;
    // On the lattice numpy also gives the settings' exact values, in levels.
    const std::string exactPath = dir.File("exact.txt");
    char args[768];
    std::snprintf(args, sizeof args, "'%s' %.17g %.17g %.17g %.17g %.17g %.17g%s%s%s", path.c_str(), c.b, c.m, c.wh,
                  c.ex, c.sat, c.hue, c.latticeOnly ? " '" : "", c.latticeOnly ? exactPath.c_str() : "",
                  c.latticeOnly ? "'" : "");
    int status = 0;
    const std::string out = RunPythonWith("/usr/bin/python3", kCubeReadBack, args, &status);
    ASSERT_EQ(status, 0) << out;
    size_t rows = 0;
    double worst = 1;
    ASSERT_EQ(std::sscanf(out.c_str(), "%zu %lf", &rows, &worst), 2) << out;
    EXPECT_EQ(rows, c.rows);
    EXPECT_LE(worst, 1e-5);
    std::printf("cube of %d sides: numpy read-back off by at most %.3g\n", c.sides, worst);

    std::string error;
    ColorMap* map = LoadColorMapFile(path.c_str(), true, &error);
    ASSERT_NE(map, nullptr) << error;
    RetainColorMap(map);
    // Pixels: the lattice's own values, or a spread over the whole range.
    std::vector<uint16_t> px;
    const int32_t n = c.sides, step = 65535 / (n - 1);
    if (c.latticeOnly) {
      for (int32_t ib = 0; ib < n; ++ib)
        for (int32_t ig = 0; ig < n; ++ig)
          for (int32_t ir = 0; ir < n; ++ir)
            px.insert(px.end(), {uint16_t(ir * step), uint16_t(ig * step), uint16_t(ib * step), 0});
    } else {
      std::mt19937 rng(5);
      for (int32_t i = 0; i < 4096; ++i)
        px.insert(px.end(), {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()), 0});
    }
    const int32_t count = static_cast<int32_t>(px.size() / 4);
    std::vector<uint16_t> mapped(px.size());
    ApplyColorMap16(*map, px.data(), mapped.data(), count);
    ReleaseColorMap(map);
    ImgRef img(NewGeneric48(count, 1));
    img->PutRow16(0, 0, count, px.data());
    int32_t retained = 1;
    ImgRef direct(FixColor(0, img.get(), retained, c.b, c.m, c.wh, c.ex, c.sat, c.hue));
    std::vector<uint16_t> want(px.size());
    direct->GetRow16(0, 0, count, want.data());
    int32_t levels = 0;
    for (int32_t i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) levels = std::max(levels, std::abs(int(mapped[i * 4 + k]) - int(want[i * 4 + k])));
    EXPECT_LE(levels, c.bound);
    std::printf("cube of %d sides through the map: at most %d levels from the direct settings (bound %d)\n", c.sides,
                levels, c.bound);
    if (c.latticeOnly) {
      // The budget of the lattice case: the table through the map stays within
      // a level of the exact settings (its five decimals cost a third of a
      // level); the direct 16-bit path rounds its levels to 16 bits before the
      // hue stage mixes the channels, which puts it more than a level off.
      FILE* f = std::fopen(exactPath.c_str(), "r");
      ASSERT_NE(f, nullptr);
      double table = 0, direct = 0;
      for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
          double e = 0;
          ASSERT_EQ(std::fscanf(f, "%lf", &e), 1);
          table = std::max(table, std::fabs(mapped[i * 4 + k] - e));
          direct = std::max(direct, std::fabs(want[i * 4 + k] - e));
        }
      std::fclose(f);
      EXPECT_LE(table, 1.0);
      std::printf("lattice: the table %.3f levels, the direct 16-bit path %.3f levels from the exact settings\n", table,
                  direct);
    }
  }
}
