/*
 * Compares spline knots and the .cube files written from colour settings with values worked out
 * another way. Each spline piece is solved again by a dense reference solver, and both the second
 * derivatives and the evaluated points are compared. For the cube writers, a settings object goes
 * through Finish, is written, and its text rows are parsed and held against the mapping evaluated
 * directly. Some files are also loaded through the colour map reader and applied. The cube tests
 * write into the fixture's temporary directory, often rewriting one path, so the order of writes
 * matters there.
 */
#include "imaging/colorcurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/colormap.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// Setup comes last because it derives the second derivatives from x and y; the returned knots are
// ready for Eval.
CurveKnots Knots(std::vector<double> x, std::vector<double> y) {
  CurveKnots k;
  k.x = std::move(x);
  k.y = std::move(y);
  k.Setup();
  return k;
}

// A final newline adds no empty entry, so the size is the number of lines written: "a\nb\n" gives
// two. For an unterminated last line nl is npos, and npos - at still covers the whole remainder.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  const std::string text = ReadBytes(path);
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// Row i of the data written after the header lines.
void RowAt(const std::vector<std::string>& lines, size_t i, double* v) {
  // Fatal assertions need a void function, so the values come back through v. They leave this
  // helper only, not the calling test.
  ASSERT_LT(i, lines.size());
  ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]), 3) << lines[i];
}

// Natural cubic spline of one piece by the textbook moment equations solved
// with dense Gaussian elimination, evaluated in power form.
struct RefSpline {
  // m holds the second derivative at each knot.
  std::vector<double> x, y, m;
  RefSpline(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)) {
    const size_t n = x.size();
    m.assign(n, 0.0);
    // Two knots have no interior equation. The moments stay zero and the evaluation becomes a
    // straight line.
    if (n < 3) return;
    std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
    // The first and last rows say m = 0, the natural end condition; their right-hand sides stay
    // zero.
    a[0][0] = a[n - 1][n - 1] = 1.0;
    for (size_t i = 1; i + 1 < n; ++i) {
      const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      // Row i makes the slope continuous at interior knot i. For x 0, 1, 2 and y 0, 2, 1 the row
      // is 1, 4, 1 with right-hand side 6 * (-1 - 2) = -18, so with zero ends the middle moment is
      // -4.5.
      a[i][i - 1] = h0, a[i][i] = 2 * (h0 + h1), a[i][i + 1] = h1;
      a[i][n] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    for (size_t c = 0; c < n; ++c) {
      // Partial pivoting: the largest remaining entry of the column becomes the divisor.
      size_t p = c;
      for (size_t r = c + 1; r < n; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
      std::swap(a[c], a[p]);
      // Column c is cleared above the diagonal as well as below it, so no back substitution is
      // needed and one division per row finishes the solution.
      for (size_t r = 0; r < n; ++r) {
        if (r == c) continue;
        const double k = a[r][c] / a[c][c];
        for (size_t j = c; j <= n; ++j) a[r][j] -= k * a[c][j];
      }
    }
    for (size_t i = 0; i < n; ++i) m[i] = a[i][n] / a[i][i];
  }
  double operator()(double t) const {
    const size_t n = x.size();
    // These two returns also bound the interval search below: t is less than the last x, so the
    // search stops before running off the end.
    if (t <= x[0]) return y[0];
    if (t >= x[n - 1]) return y[n - 1];
    size_t i = 0;
    while (t >= x[i + 1]) ++i;
    const double h = x[i + 1] - x[i], d = t - x[i];
    // Slope at the left knot: the chord's slope less the part due to the moments. With zero
    // moments it is the chord itself.
    const double b = (y[i + 1] - y[i]) / h - h * (2 * m[i] + m[i + 1]) / 6;
    return y[i] + b * d + m[i] / 2 * d * d + (m[i + 1] - m[i]) / (6 * h) * d * d * d;
  }
};

TEST(CurveKnotsTest, ShapesMatchAnIndependentNaturalSplinePerPiece) {
  struct Case {
    const char* what;
    std::vector<double> x, y;
    // Index pairs into x. A repeated x starts a new piece, and the two knots sharing it end one
    // piece and begin the next. An empty list leaves just the checks beyond the ends.
    std::vector<std::pair<size_t, size_t>> pieces;  // [first, last] knot of each piece
  };
  const std::vector<Case> cases = {
      {"two points", {0, 1}, {0.2, 0.9}, {{0, 1}}},
      {"smooth", {0, 0.2, 0.5, 0.7, 1}, {0, 0.35, 0.4, 0.8, 1}, {{0, 4}}},
      {"corner", {0, 0.5, 0.5, 1}, {0, 0.2, 0.2, 1}, {{0, 1}, {2, 3}}},
      {"two corners", {0, 0.3, 0.3, 0.6, 0.6, 0.8, 1}, {1, 0.5, 0.5, 0.9, 0.9, 0.2, 0.4}, {{0, 1}, {2, 3}, {4, 6}}},
      {"spaced", {0, 1, 2, 2, 3}, {0, 2, 1, 1, 5}, {{0, 2}, {3, 4}}},
      {"first two equal do not split", {0, 0, 0.5, 1}, {0.3, 0.3, 0.6, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurveKnots k;
    k.x = c.x;
    k.y = c.y;
    k.Setup();
    const std::vector<double>& y2 = k.y2;
    for (const auto& [a, b] : c.pieces) {
      // Every piece has its own natural ends, so the second derivative is zero on both sides of a
      // corner as well as at the outer knots.
      EXPECT_EQ(y2[a], 0.0);
      EXPECT_EQ(y2[b], 0.0);
      const RefSpline ref({c.x.begin() + a, c.x.begin() + b + 1}, {c.y.begin() + a, c.y.begin() + b + 1});
      for (size_t i = a; i <= b; ++i) EXPECT_NEAR(y2[i], ref.m[i - a], 1e-10) << i;
      for (int j = 0; j <= 50; ++j) {
        const double t = c.x[a] + (c.x[b] - c.x[a]) * j / 50.0;
        if (t >= c.x[b] && b + 1 < c.x.size()) continue;  // the next piece owns its first knot
        EXPECT_NEAR(k.Eval(t), ref(t), 1e-10) << t;
      }
    }
    // Flat beyond the ends.
    EXPECT_EQ(k.Eval(c.x.front() - 1), c.y.front());
    EXPECT_EQ(k.Eval(c.x.back() + 1), c.y.back());
  }
}

TEST(CurveKnotsTest, NoneOneAndCollinearKnots) {
  CurveKnots none;
  none.Setup();
  EXPECT_EQ(none.Eval(0.5), 0.0);
  CurveKnots one;
  one.x = {0.4};
  one.y = {0.7};
  one.Setup();
  EXPECT_EQ(one.Eval(0.9), 0.7);
  EXPECT_EQ(one.Eval(0.1), 0.7);
  // The knots lie on y = x + 1 with uneven spacing, so no piece bends and 2.2 must give 3.2.
  CurveKnots line;
  line.x = {0, 1, 3};
  line.y = {1, 2, 4};
  line.Setup();
  for (double v : line.y2) EXPECT_EQ(v, 0.0);
  EXPECT_NEAR(line.Eval(2.2), 3.2, 1e-15);
}

class ColorCubeTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string why;
};

TEST_F(ColorCubeTest, SettingsCubeLayoutsAndValues) {
  struct Case {
    const char* what;
    ColorSettingsEval e;
    // Edge of the grid for a 3D table; a 1D table gets eight rows per unit. Size 8 gives 512 grid
    // rows or 64 curve rows, and size 64 gives 512 curve rows.
    int32_t size;
    // Exposure or a blue curve acts on each channel alone and fits a 1D table. The cases with
    // saturation, hue or the S and Y curves make a channel depend on the others, which takes a
    // grid.
    bool threeD;
  };
  std::vector<Case> cases;
  cases.push_back({"defaults", ColorSettingsEval{}, 8, false});
  ColorSettingsEval exposure;
  exposure.exposure = 2;
  cases.push_back({"exposure", exposure, 8, false});
  ColorSettingsEval grey;
  grey.saturation = 0;
  cases.push_back({"saturation 0", grey, 8, true});
  ColorSettingsEval blue;
  blue.curves.enable = kCurveB;
  blue.curves.ch[3] = Knots({0, 0.5, 1}, {0, 0.8, 1});
  cases.push_back({"blue curve", blue, 64, false});
  ColorSettingsEval levels;
  levels.black = 0.1, levels.mid = 0.4, levels.white = 0.9, levels.hue = 0.3;
  levels.curves.enable = kCurveS | kCurveY;
  levels.curves.ch[4] = Knots({0, 1}, {1.5, 0.5});
  levels.curves.ch[0] = Knots({0, 0.5, 1}, {0, 0.6, 1});
  cases.push_back({"levels, hue, S and Y", levels, 8, true});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.e.Finish(&why)) << why;
    const std::string path = dir.File("s.cube");
    ASSERT_TRUE(WriteColorSettingsCube(c.e, c.size, path.c_str(), &why)) << why;
    const std::vector<std::string> lines = Lines(path);
    const int32_t n = c.size;
    const size_t rows = c.threeD ? static_cast<size_t>(n) * n * n : 8u * n;
    EXPECT_EQ(lines[0], (c.threeD ? "LUT_3D_SIZE " : "LUT_1D_SIZE ") + std::to_string(c.threeD ? n : 8 * n));
    ASSERT_EQ(lines.size(), rows + 1);
    // Every row is the mapping at its sample, to the written decimals.
    for (size_t i = 0; i < rows; i += 7) {
      double want[3];
      if (c.threeD) {
        const double s = 1.0 / (n - 1);
        // Red varies fastest. With n = 8, row 77 is red 5, green 1, blue 1, so the inputs are 5/7,
        // 1/7 and 1/7.
        want[0] = (i % n) * s, want[1] = (i / n % n) * s, want[2] = (i / n / n) * s;
      } else {
        want[0] = want[1] = want[2] = static_cast<double>(i) / (rows - 1);
      }
      c.e.Map(want[0], want[1], want[2]);
      double got[3];
      RowAt(lines, i + 1, got);
      // Rows carry five decimals, so rounding costs up to 5e-6; the rest is slack for
      // floating-point error.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 5.1e-6) << i;
      if (std::string(c.what) == "saturation 0") EXPECT_TRUE(got[0] == got[1] && got[1] == got[2]);
    }
    // Read back by our reader, the map reproduces the rows at the samples.
    ColorMap* m = LoadColorMapFile(path.c_str(), true, &why);
    ASSERT_NE(m, nullptr) << why;
    RetainColorMap(m);
    float px[3] = {0.0f, 0.0f, 0.0f}, out[3];
    ApplyColorMapFloat(*m, px, out, 1);
    double first[3];
    RowAt(lines, 1, first);
    // Only the first sample, input 0, is compared. A 1D table that loads without curves is left
    // out.
    if (c.threeD || m->HasCurves())
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], first[k], 1e-6);
    ReleaseColorMap(m);
  }
  // The cases share one path, so this is the last case's file: 512 grid rows and one header, with
  // nothing left over from earlier, differently sized files.
  EXPECT_EQ(Lines(dir.File("s.cube")).size(), 8u * 8 * 8 + 1);
}

TEST_F(ColorCubeTest, DefaultsAreAnIdentityShaperAndExposureIsNotClamped) {
  ColorSettingsEval e;
  ASSERT_TRUE(e.Finish());
  const std::string path = dir.File("d.cube");
  ASSERT_TRUE(WriteColorSettingsCube(e, 64, path.c_str(), &why));
  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 513u);
  EXPECT_EQ(lines[1], "0.00000 0.00000 0.00000");
  EXPECT_EQ(lines[512], "1.00000 1.00000 1.00000");
  e.exposure = 2;
  ASSERT_TRUE(e.Finish());
  ASSERT_TRUE(WriteColorSettingsCube(e, 8, path.c_str(), &why));
  // Size 8 writes 64 curve rows, so this is the sample at input 1, which exposure 2 takes to 2
  // without a clip at 1.
  EXPECT_EQ(Lines(path)[64], "2.00000 2.00000 2.00000");
}

TEST_F(ColorCubeTest, RefusalsLeaveTheEarlierFile) {
  const std::string path = dir.File("keep.cube");
  ColorSettingsEval ok;
  ASSERT_TRUE(ok.Finish());
  ASSERT_TRUE(WriteColorSettingsCube(ok, 8, path.c_str(), &why));
  const std::string before = ReadBytes(path);
  ColorSettingsEval flat;
  flat.black = flat.white = 0.5;
  EXPECT_FALSE(flat.Finish(&why));
  EXPECT_FALSE(WriteColorSettingsCube(flat, 8, path.c_str(), &why));
  ColorSettingsEval midAtEnd;
  midAtEnd.mid = 1;
  EXPECT_FALSE(midAtEnd.Finish(&why));
  EXPECT_FALSE(WriteColorSettingsCube(midAtEnd, 8, path.c_str(), &why));
  ColorSettingsEval grey;
  grey.saturation = 0;
  ASSERT_TRUE(grey.Finish());
  // Saturation 0 needs a grid, so these sizes meet the grid's limits. An edge of 1 would leave no
  // spacing between samples, as the step is 1 / (n - 1).
  for (int32_t size : {1, 0, 257}) EXPECT_FALSE(WriteColorSettingsCube(grey, size, path.c_str(), &why)) << size;
  KurveSet k;
  k.enable = kCurveS;
  k.ch[4] = Knots({0, 1}, {1, 1});
  EXPECT_FALSE(WriteKurvesCube(k, 1, path.c_str(), &why));
  // The refused writes above all aimed at this path, so a writer that truncated the file before
  // checking its input would show up here.
  EXPECT_TRUE(ReadBytes(path) == before);
  // Here the settings and size are usable and the failure comes from the directory, which does not
  // exist.
  EXPECT_FALSE(WriteKurvesCube(k, 8, (dir.Path() + "/missing/x.cube").c_str(), &why));
}

TEST_F(ColorCubeTest, KurvesCubeShaperTableAndBothReadBack) {
  const std::string path = dir.File("k.cube");
  KurveSet r;
  r.enable = kCurveR;
  r.ch[1] = Knots({0, 0.5, 0.5, 1}, {0, 0.3, 0.3, 1});
  ASSERT_TRUE(WriteKurvesCube(r, 64, path.c_str(), &why)) << why;
  auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 1026u);
  EXPECT_EQ(lines[0], "LUT_1D_SIZE 1024");
  EXPECT_EQ(lines[1], "LUT_1D_INPUT_RANGE 0.000000 1");
  double v[3];
  // 511 / 1023 is about 0.4995, just below the doubled knot at 0.5, so the sample still belongs to
  // the first piece.
  RowAt(lines, 2 + 511, v);
  EXPECT_NEAR(v[0], r.ch[1].Eval(511 / 1023.0), 5.1e-6);
  EXPECT_NEAR(v[1], 511 / 1023.0, 5.1e-6);  // disabled channels repeat x

  KurveSet s;
  s.enable = kCurveS;
  s.ch[4] = Knots({0, 1}, {0.5, 0.5});
  ASSERT_TRUE(WriteKurvesCube(s, 8, path.c_str(), &why));
  lines = Lines(path);
  ASSERT_EQ(lines.size(), 514u);
  EXPECT_EQ(lines[0], "LUT_3D_SIZE 8");
  EXPECT_EQ(lines[1], "LUT_3D_INPUT_RANGE 0 1");
  // The first grid row is black, which has no saturation to scale, so it stays 0 whatever the S
  // curve says.
  RowAt(lines, 2, v);
  EXPECT_EQ(v[0], 0.0);

  KurveSet both;
  both.enable = kCurveR | kCurveY;
  both.ch[1] = Knots({0, 1}, {0, 2});
  both.ch[0] = Knots({0, 1}, {0, 0.8});
  // The red curve reaches 2, so the table's input range has to reach 2 as well or the upper half
  // would be clamped.
  both.range[3] = 2;
  ASSERT_TRUE(WriteKurvesCube(both, 8, path.c_str(), &why));
  lines = Lines(path);
  // Two header lines and 128 shaper rows come first. That is sixteen rows per unit of size, as
  // with the 1024 rows for size 64 above.
  EXPECT_EQ(lines[128 + 2], "LUT_3D_SIZE 8");
  EXPECT_EQ(lines[128 + 3], "LUT_3D_INPUT_RANGE 0 2");
  ColorMap* m = LoadColorMapFile(path.c_str(), true, &why);
  ASSERT_NE(m, nullptr) << why;
  RetainColorMap(m);
  // At a grid point the map is the shaper then the table's row.
  for (double x : {0.0, 2.0 / 7, 0.5}) {
    // For x = 2/7 the shaper gives 4/7. The grid spans 0 to 2 in seven steps of 2/7, so this lands
    // on grid index 2.
    float in[3] = {static_cast<float>(x), 0, 0}, out[3];
    ApplyColorMapFloat(*m, in, out, 1);
    double r = both.ch[1].Eval(x), g = 0, b = 0;
    ApplyKurvesLumaSat(both, r, g, b);
    EXPECT_NEAR(out[0], r, 2e-3) << x;  // the shaper is sampled, the table interpolated
  }
  ReleaseColorMap(m);

  KurveSet none;
  // With no curve enabled the write succeeds and leaves an empty file.
  ASSERT_TRUE(WriteKurvesCube(none, 8, path.c_str(), &why));
  EXPECT_EQ(ReadBytes(path), "");
}

}  // namespace
