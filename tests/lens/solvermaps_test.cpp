// Map-image pixels of the lens solver: each pixel holds where its centre lies
// in the other image (or is marked unmapped), the same on any number of workers.
#include "lens/solvermaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "lens/lenssolver.h"

namespace {

struct LensCase {
  const char* name;
  int32_t type;
  double fov, quadratic, quartic;
  double centre[2], tilt[2];
};

const LensCase kLenses[] = {
    {"linear barrel", 1, 1.2, -0.08, 0.01, {0, 0}, {0, 0}},
    {"linear off-centre tilted", 1, 1.0, 0.05, 0.0, {0.03, -0.02}, {0.04, -0.03}},
    {"fisheye", 4, 2.4, 0.02, 0.0, {0, 0}, {0, 0}},
    {"equisolid", 5, 2.2, -0.03, 0.0, {-0.01, 0.02}, {0, 0}},
    {"stereographic", 7, 2.0, 0.0, 0.0, {0, 0}, {0, 0}},
};

std::unique_ptr<QyLensSolver> MakeSolver(const LensCase& c, double outfov) {
  auto s = std::make_unique<QyLensSolver>();
  s->aspect = 1.5;
  s->invAspect = 1 / 1.5;
  s->lensfov = c.fov;
  s->quadratic = c.quadratic;
  s->quartic = c.quartic;
  s->uvCenter[0] = c.centre[0];
  s->uvCenter[1] = c.centre[1];
  s->tilt[0] = c.tilt[0];
  s->tilt[1] = c.tilt[1];
  s->tiltOn = c.tilt[0] != 0 || c.tilt[1] != 0;
  s->outfov = outfov;
  s->focal = 1 / std::tan(outfov / 2);
  s->outaspect = 1.5;
  EXPECT_TRUE(s->SetLensType(c.type, QY_RADIAL | QY_OPT_QUADRATIC | QY_OPT_QUARTIC));
  return s;
}

struct Map {
  std::vector<float> rgb;
  std::vector<uint8_t> mask;
  SolverMapPixels px;
  Map(int32_t w, int32_t h, int64_t pad = 0) : rgb(static_cast<size_t>((3 * w + pad) * h), -7.f), mask(static_cast<size_t>((w + pad) * h), 9) {
    px.width = w;
    px.height = h;
    px.rgb = rgb.data();
    px.rowFloats = 3 * w + pad;
    px.mask = mask.data();
    px.maskRowBytes = w + pad;
  }
  const float* At(int32_t c, int32_t r) const { return rgb.data() + r * px.rowFloats + 3 * c; }
  uint8_t MaskAt(int32_t c, int32_t r) const { return mask[static_cast<size_t>(r * px.maskRowBytes + c)]; }
};

// What a pixel must hold: mapped or not, and the other image's normalised point.
bool Expected(const QyLensSolver& s, bool vr, int32_t dir, double x, double y, double& e, double& f) {
  const double pi = 3.141592653589793;
  double out[2] = {0, 0};
  bool ok;
  if (dir != 0) {
    ok = s.MapToOutput(x, y, vr, out);
  } else if (vr) {
    const double lat = y * pi / 2, lon = x * pi;
    const double d[3] = {std::sin(lon) * std::cos(lat), -std::sin(lat), -std::cos(lon) * std::cos(lat)};
    ok = s.RayToImage(d, out);
  } else {
    double d[3] = {x / s.focal, -y / (s.focal * s.outaspect), -1};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + 1);
    for (double& v : d) v /= n;
    ok = s.RayToImage(d, out);
  }
  e = out[0];
  f = out[1];
  return ok && (s.overrangeOK || (std::fabs(e) <= 1 && std::fabs(f) <= 1));
}

}  // namespace

// Every pixel of both maps in both directions, with and without out-of-range
// points, decoded back to the other image's point.
TEST(SolverMaps, PixelsHoldTheMappedPointOrAreMarkedUnmapped) {
  const int32_t w = 60, h = 40, otherW = 96, otherH = 64;
  for (const LensCase& c : kLenses)
    for (bool vr : {false, true})
      for (int32_t dir : {0, 1})
        for (int32_t over : {0, 1}) {
          SCOPED_TRACE(std::string(c.name) + (vr ? " vr" : " lin") + " dir " + std::to_string(dir) +
                       " over " + std::to_string(over));
          auto s = MakeSolver(c, c.type == 1 ? 1.4 : 1.9);
          s->overrangeOK = over;
          Map m(w, h, 5);
          if (vr)
            FillVRMap(*s, m.px, dir);
          else
            FillLinMap(*s, m.px, dir, otherW, otherH);
          int32_t mapped = 0, unmapped = 0;
          for (int32_t r = 0; r < h; ++r)
            for (int32_t col = 0; col < w; ++col) {
              const double x = (col + 0.5) * 2 / w - 1, y = (r + 0.5) * 2 / h - 1;
              double e, f;
              const bool ok = Expected(*s, vr, dir, x, y, e, f);
              const float* p = m.At(col, r);
              if (!ok) {
                ++unmapped;
                ASSERT_EQ(m.MaskAt(col, r), 0);
                ASSERT_TRUE(p[0] == 1.f && p[1] == 1.f && p[2] == 1.f) << col << "," << r;
                continue;
              }
              ++mapped;
              ASSERT_EQ(m.MaskAt(col, r), 255);
              ASSERT_EQ(p[2], 0.f);
              // Red and green are edge-based positions, green growing upward,
              // stored in single precision (out-of-range points may be far out).
              ASSERT_NEAR(p[0] * 2.0 - 1, e, 1e-6 * std::max(1.0, std::fabs(e))) << col << "," << r;
              ASSERT_NEAR(1 - p[1] * 2.0, f, 1e-6 * std::max(1.0, std::fabs(f))) << col << "," << r;
            }
          EXPECT_GT(mapped, vr && dir == 0 ? 0 : w * h / 4);
          // The sphere, and the output wider than a linear lens, reach beyond the source.
          if (!over && dir == 0 && (vr || c.type == 1)) EXPECT_GT(unmapped, 0);
          // The padding between rows is left alone.
          EXPECT_EQ(m.rgb[3 * w], -7.f);
          EXPECT_EQ(m.mask[w], 9);
        }
}

TEST(SolverMaps, WithoutALensEveryPixelIsUnmapped) {
  QyLensSolver s;
  Map m(8, 6);
  FillLinMap(s, m.px, 0, 8, 6);
  for (int32_t r = 0; r < 6; ++r)
    for (int32_t c = 0; c < 8; ++c) {
      EXPECT_EQ(m.MaskAt(c, r), 0);
      EXPECT_EQ(m.At(c, r)[0], 1.f);
    }
}

// Rows are shared out in chunks; the bytes do not depend on how many workers ran them.
TEST(SolverMaps, SameOnOneAndManyWorkers) {
  ParallelTaskPool one(1), many(4);
  const int32_t w = 203, h = 101;  // rows not a multiple of the chunk
  for (const LensCase& c : kLenses)
    for (bool vr : {false, true})
      for (int32_t dir : {0, 1}) {
        SCOPED_TRACE(std::string(c.name) + (vr ? " vr" : " lin") + std::to_string(dir));
        auto s = MakeSolver(c, 1.6);
        Map a(w, h), b(w, h);
        if (vr) {
          FillVRMap(*s, a.px, dir, &one);
          FillVRMap(*s, b.px, dir, &many);
        } else {
          FillLinMap(*s, a.px, dir, 1920, 1080, &one);
          FillLinMap(*s, b.px, dir, 1920, 1080, &many);
        }
        EXPECT_EQ(std::memcmp(a.rgb.data(), b.rgb.data(), a.rgb.size() * sizeof(float)), 0);
        EXPECT_EQ(a.mask, b.mask);
      }
}
