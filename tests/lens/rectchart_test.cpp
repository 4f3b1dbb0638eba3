// The undistort map applied by OpenCV's remap straightens a distorted chart.
#include <gtest/gtest.h>

#if ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "lens/gridrect.h"
#include "gridkit.h"
#include "testkit.h"

namespace {

// A chart of thin Gaussian lines along integer grid x, seen through the lens.
cv::Mat RenderChart(const GridShot& s, const SolverLensEng& e, double sigmaPx) {
  cv::Mat img(s.h, s.w, CV_32F);
  // Height of one grid cell in pixels: the spacing is in half heights, and a half height is h / 2
  // pixels.
  const double cellPx = s.spacing * 0.5 * s.h;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      // Takes the pixel's centre and maps the frame to -1 to 1 on both axes.
      const Point d(((x + 0.5) * 2.0 / s.w - 1.0), (y + 0.5) * 2.0 / s.h - 1.0);
      int32_t ok = 1;
      const Point u = e.Undistort(d, kGridF, &ok);
      // After removing the distortion, the position is counted in grid cells, so the chart lines
      // fall on whole numbers and the nearest one is found by rounding.
      const double gx = u.x * s.aspect / s.spacing;
      const double dist = (gx - std::nearbyint(gx)) * cellPx;
      // Brightness falls off as a Gaussian with the distance to that line. Pixels the lens cannot
      // undo stay black.
      img.at<float>(y, x) = ok ? static_cast<float>(std::exp(-dist * dist / (2 * sigmaPx * sigmaPx))) : 0.0f;
    }
  return img;
}

}  // namespace

TEST(RectChartTest, RemappedChartHasStraightEvenLines) {
  GridShot s;
  s.w = 960, s.h = 540;
  s.lens = ClassicLens(-0.12, 0.01, 0.0);
  s.minX = -22, s.maxX = 22, s.minY = -13, s.maxY = 13;
  GridRectifier r;
  ParallelTaskPool pool(4);
  r.pool = &pool;
  s.Setup(r);
  // The order matters: the grid is set up and filled, lines are built from it, the output is
  // planned from them, and then the map can be filled.
  s.Fill(r);
  r.BuildGridLines();
  std::string msg;
  ASSERT_TRUE(r.PlanOutput(msg)) << msg;
  RectifyMap U;
  ASSERT_TRUE(r.FillUndistortMap(U));
  cv::Mat mapX(U.height, U.width, CV_32F), mapY(U.height, U.width, CV_32F);
  for (int i = 0; i < U.height; ++i)
    for (int j = 0; j < U.width; ++j) {
      // Three floats per output pixel; the first two are the source position from 0 to 1, with v
      // upward, hence the 1 - p[1] below.
      const float* p = U.Row(i) + 3 * j;
      mapX.at<float>(i, j) = p[0] * s.w - 0.5f;  // OpenCV samples at pixel centres
      mapY.at<float>(i, j) = (1.0f - p[1]) * s.h - 0.5f;
    }
  SolverLensEng e(s.lens, s.aspect);
  const cv::Mat chart = RenderChart(s, e, 2.5);
  cv::Mat out;
  cv::remap(chart, out, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));

  const double cell = r.gridToOutSX;
  // Lines must stand well apart, or the half-cell window below would pick up light from a
  // neighbour.
  ASSERT_GT(cell, 12.0);
  double worstResidual = 0, worstSpacing = 0, prevA = NAN;
  int lines = 0;
  // Stays three lines away from the edges of the box, since the check below looks two cells to
  // each side.
  for (int k = r.box.minX + 3; k <= r.box.maxX - 3; ++k) {
    const double want = k * r.gridToOutSX + r.gridToOutOX;
    // Rows where the line has grid cells all around it.
    std::vector<double> ys, xs;
    for (int i = 0; i < out.rows; ++i) {
      const double gy = (i + 0.5) * r.outToGridSY + r.outToGridOY;
      bool inside = true;
      for (int dy = -2; dy <= 2 && inside; ++dy)
        for (int dx = -2; dx <= 2 && inside; ++dx)
          inside = r.CellFilled(k + dx, static_cast<int>(std::floor(gy)) + dy);
      if (!inside) continue;
      double sw = 0, sx = 0;
      for (int j = static_cast<int>(want - cell / 2); j <= static_cast<int>(want + cell / 2); ++j) {
        // Cubic interpolation can dip below zero next to a bright line, and a negative weight
        // would pull the centre aside.
        const double v = std::max(0.0f, out.at<float>(i, j));
        sw += v;
        sx += v * (j + 0.5);
      }
      if (sw <= 0) continue;
      ys.push_back(i + 0.5);
      // The brightness-weighted mean gives the line's position to a fraction of a pixel.
      xs.push_back(sx / sw);
    }
    if (ys.size() < 50) continue;
    // Least-squares line x = a + b (y - mid).
    double my = 0, mx = 0;
    for (size_t i = 0; i < ys.size(); ++i) my += ys[i], mx += xs[i];
    my /= ys.size(), mx /= ys.size();
    double syy = 0, sxy = 0;
    for (size_t i = 0; i < ys.size(); ++i) syy += (ys[i] - my) * (ys[i] - my), sxy += (ys[i] - my) * (xs[i] - mx);
    const double b = sxy / syy;
    for (size_t i = 0; i < ys.size(); ++i)
      worstResidual = std::max(worstResidual, std::fabs(xs[i] - (mx + b * (ys[i] - my))));
    EXPECT_NEAR(b, 0.0, 1e-3) << k;
    // Reads the fitted line at half height, so neighbouring lines are compared at the same place.
    const double a = mx + b * (out.rows / 2.0 - my);
    // NAN marks that there is no earlier line to measure from yet.
    if (!std::isnan(prevA)) worstSpacing = std::max(worstSpacing, std::fabs(a - prevA - cell));
    prevA = a;
    ++lines;
  }
  // Without enough lines the two limits below would hold for lack of data.
  EXPECT_GT(lines, 20);
  EXPECT_LE(worstResidual, 0.1);
  EXPECT_LE(worstSpacing, 0.1);
}
#endif
