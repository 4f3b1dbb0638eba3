// Painted shapes against a fine rasterisation of the same shapes made with
// numpy (data/dingbat_ref.txt, written by dingbat_ref.py), the segment test,
// and when a shape renders again.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "prefs/testkit.h"
#include "uikit/dingbat.h"
#include "support/testpaths.h"

namespace {

// One reference shape. The three coverages of a pixel belong, in order, to the three colours that
// Colors() reports, and their sum is the covered part of the pixel.
struct RefShape {
  std::string kind;
  int32_t variant = 0, param = 0, w = 0, h = 0;
  std::vector<double> cov;  // h * w * 3, row 0 at the bottom
};

// A line starting with a letter opens a shape with its kind, variant, param, width and height;
// other lines give row, column and three coverages for the shape opened last. A shape line must
// therefore come before its pixel lines. If the file cannot be opened the result is empty, which
// the size check of the caller reports.
std::vector<RefShape> LoadRef() {
  std::ifstream in(SourceDir() + "/tests/uikit/data/dingbat_ref.txt");
  std::vector<RefShape> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    if (std::isalpha(static_cast<unsigned char>(line[0]))) {
      RefShape r;
      s >> r.kind >> r.variant >> r.param >> r.w >> r.h;
      // Starting from zero lets the data leave out uncovered pixels.
      r.cov.assign(static_cast<size_t>(r.w * r.h * 3), 0.0);
      out.push_back(r);
      continue;
    }
    int32_t i, j;
    double c0, c1, c2;
    s >> i >> j >> c0 >> c1 >> c2;
    // Three doubles per pixel, row after row: in a shape 13 wide, row 2 and column 5 start at (2 *
    // 13 + 5) * 3 = 93.
    double* p = &out.back().cov[static_cast<size_t>((i * out.back().w + j) * 3)];
    p[0] = c0;
    p[1] = c1;
    p[2] = c2;
  }
  return out;
}

// Any kind other than "chexbox" becomes a RadioDot, and only that one uses param.
std::unique_ptr<Dingbat> Make(const RefShape& r) {
  if (r.kind == "chexbox") return std::make_unique<Chexbox>(r.variant);
  return std::make_unique<RadioDot>(r.variant, r.param);
}

TEST(DingbatTest, ShapesMatchAFineRasterisation) {
  ScopedPrefs prefs;
  const std::vector<RefShape> ref = LoadRef();
  ASSERT_EQ(ref.size(), 14u) << "four box and three radio variants at two sizes";
  for (const RefShape& r : ref) {
    SCOPED_TRACE(r.kind + " variant " + std::to_string(r.variant) + " width " + std::to_string(r.w));
    std::unique_ptr<Dingbat> d = Make(r);
    // Prepare returns 1 when it has rendered and 2 when the pixels it holds still apply; a new
    // shape has to render.
    ASSERT_EQ(d->Prepare(r.w, r.h), 1);
    const int32_t* idx = nullptr;
    ASSERT_EQ(d->Colors(&idx), 3);
    double covRef = 0, covGot = 0;
    int32_t whole = 0;
    for (int32_t i = 0; i < r.h; ++i) {
      for (int32_t j = 0; j < r.w; ++j) {
        const double* c = &r.cov[static_cast<size_t>((i * r.w + j) * 3)];
        // Four bytes per pixel in the order blue, green, red, alpha, with the same row order as
        // the reference, so i and j address both arrays alike.
        const uint8_t* px = &d->pixels[static_cast<size_t>((i * r.w + j) * 4)];
        const double total = c[0] + c[1] + c[2];
        covRef += total;
        covGot += px[3] / 255.0;
        for (int32_t k = 0; k < 3; ++k) {
          // Exactly 1.0 means the pixel lies wholly inside one colour, so no blending takes place
          // and the bytes must equal that colour. Partly covered pixels are compared by alpha
          // alone.
          if (c[k] != 1.0) continue;
          ++whole;
          const int32_t color = PrefColor(idx[k]);
          EXPECT_EQ(px[0], ColorBlue(color)) << "pixel " << i << "," << j;
          EXPECT_EQ(px[1], ColorGreen(color)) << "pixel " << i << "," << j;
          EXPECT_EQ(px[2], ColorRed(color)) << "pixel " << i << "," << j;
          EXPECT_EQ(px[3], 255) << "pixel " << i << "," << j;
        }
        // An uncovered pixel must be zero in its colour bytes too, since premultiplied colour
        // cannot exceed alpha.
        if (total == 0.0) {
          ++whole;
          EXPECT_EQ(px[0] | px[1] | px[2] | px[3], 0) << "pixel " << i << "," << j;
        }
        // A partly covered pixel: its alpha is the covered part, to the
        // precision of 64 samples.
        EXPECT_NEAR(px[3] / 255.0, total, 0.13) << "pixel " << i << "," << j;
      }
    }
    // Guards against a reference with too few exact pixels to mean anything: at 13 by 13, more
    // than 84 of the 169 must have been compared byte for byte or as empty.
    EXPECT_GT(whole, r.w * r.h / 2);
    // The tolerance per pixel would let a shape be slightly too large or too small all along its
    // edge; the sum over the shape catches such a one-sided error.
    EXPECT_NEAR(covGot, covRef, 0.02 * covRef) << "coverage of the whole shape";
  }
}

TEST(DingbatTest, GeometryOfBothSizes) {
  ScopedPrefs prefs;
  struct Case {
    int32_t w;
    double frame, unit;
  } boxes[] = {{13, 2, 1}, {27, 3, 1}};
  for (const Case& c : boxes) {
    Chexbox b(0);
    // The geometry fields are read only after Prepare has been given the size.
    b.Prepare(c.w, c.w);
    EXPECT_EQ(b.frame, c.frame);
    EXPECT_EQ(b.unit, c.unit);
  }
  struct Radio {
    int32_t variant, hi, w;
    double n;
  } radios[] = {{1, 0, 13, 2}, {1, 1, 27, 5}, {0, 0, 13, 2}, {0, 1, 27, 3}, {2, 1, 27, 3}};
  for (const Radio& c : radios) {
    RadioDot r(c.variant, c.hi);
    r.Prepare(c.w, c.w);
    EXPECT_EQ(r.dot, c.n) << c.variant << " " << c.hi;
    // The outer radius follows from the width alone: 6 + 0.4 = 6.4 at width 13 and 13 + 0.4 = 13.4
    // at width 27, whatever the variant.
    EXPECT_DOUBLE_EQ(r.outer, (c.w - 1) * 0.5 + 0.4);
  }
}

TEST(DingbatTest, RendersAgainOnlyWhenSizeOrColourChanged) {
  ScopedPrefs prefs;
  RadioDot r(1, 0);
  EXPECT_EQ(r.Prepare(13, 13), 1);
  // generation counts renderings, so a holder of an older copy can tell that the pixels have
  // changed. It must stay put when Prepare returns 2.
  const uint32_t gen = r.generation;
  EXPECT_EQ(r.Prepare(13, 13), 2);
  EXPECT_EQ(r.generation, gen);
  SetPrefInt(PREF_fontsize, 20);  // an unrelated preference
  EXPECT_EQ(r.Prepare(13, 13), 2);
  // Only a colour the shape really uses may invalidate it. The next Prepare renders at the same
  // size and raises generation by exactly one.
  SetPrefColor(PREFCOLOR_RADIO_DOT, MakeColor(200, 10, 10));
  EXPECT_EQ(r.Prepare(13, 13), 1);
  EXPECT_EQ(r.generation, gen + 1);
  // The centre pixel now has the new dot colour.
  const uint8_t* px = &r.pixels[static_cast<size_t>((6 * 13 + 6) * 4)];
  // Byte 2 is red in the blue, green, red, alpha order; row 6, column 6 is the middle of 13 by 13.
  EXPECT_EQ(px[2], 200);
  EXPECT_EQ(px[1], 10);
  EXPECT_EQ(r.Prepare(13, 13), 2);
  // A change of width alone is enough to render again, and the buffer follows the new size: 14 *
  // 13 * 4 = 728 bytes.
  EXPECT_EQ(r.Prepare(14, 13), 1);
  EXPECT_EQ(r.pixels.size(), 14u * 13u * 4u);
}

TEST(DingbatTest, DisabledShapesUseTheDisabledColourAlone) {
  ScopedPrefs prefs;
  // Variant 2 fills its whole square with one colour: alpha is 255 in every pixel, with no
  // transparent border and no blended edge.
  Chexbox b(2);
  b.Prepare(13, 13);
  const int32_t c = PrefColor(PREFCOLOR_CHECKBOX_DISABLED);
  for (size_t p = 0; p < b.pixels.size(); p += 4) {
    EXPECT_EQ(b.pixels[p + 2], ColorRed(c));
    EXPECT_EQ(b.pixels[p + 3], 255);
  }
}

// The segment runs from (0, 0) to (10, 0) with a reach of 1.0, limit included. A point must also
// project onto the segment itself: (-0.5, 0.5) is only about 0.71 from the end, yet it is refused
// because it lies before the start.
TEST(DingbatTest, NearSegmentHasNoRoundCaps) {
  struct Case {
    double px, py;
    bool near;
  } cases[] = {
      {5, 0, true},     {5, 1, true},   {5, 1.01, false}, {0, 0, true},  {10, 0, true},
      {-0.1, 0, false}, {10.1, 0, false}, {-0.5, 0.5, false}, {5, -1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NearSegment(c.px, c.py, 0, 0, 10, 0, 1.0), c.near) << c.px << "," << c.py;
}

}  // namespace
