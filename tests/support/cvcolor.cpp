/*
 * Computes reference values with OpenCV on plain arrays: a centre-weighted mean colour over a box,
 * and the pixel position of one world point. The two functions share no state, and inputs are
 * wrapped without copying.
 */
#include "support/cvcolor.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace cvcolor {

bool WeightedMean(const float* rgb, int w, int h, int x0, int y0, int x1, int y1, double out[3]) {
  // Both corners are inclusive, so x0 == x1 is a box one pixel wide. The box must lie inside the
  // image, or OpenCV throws.
  if (x1 < x0 || y1 < y0) return false;
  const cv::Mat image(h, w, CV_32FC3, const_cast<float*>(rgb));
  cv::Mat box;
  image(cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1)).convertTo(box, CV_64FC3);
  const int nx = box.cols, ny = box.rows;
  const double cx = (nx - 1) / 2.0, cy = (ny - 1) / 2.0;
  // Distances from the centre, scaled per axis, as matrices.
  cv::Mat dx(ny, nx, CV_64F), dy(ny, nx, CV_64F);
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nx; ++j) {
      // The added 1 keeps a one-pixel box from dividing by zero. At width 3, cx is 1 and the
      // offsets are -0.5, 0 and 0.5.
      dx.at<double>(i, j) = (j - cx) / (cx + 1);
      dy.at<double>(i, j) = (i - cy) / (cy + 1);
    }
  cv::Mat r;
  cv::magnitude(dx, dy, r);
  cv::Mat weight(ny, nx, CV_64F);
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nx; ++j) weight.at<double>(i, j) = std::max(0.0, std::cos(r.at<double>(i, j) * CV_PI / 2));
  std::vector<cv::Mat> planes;
  cv::split(box, planes);
  const double wsum = cv::sum(weight)[0];
  if (!(wsum > 0)) return false;
  for (int ch = 0; ch < 3; ++ch) out[ch] = planes[ch].dot(weight) / wsum;
  return true;
}

bool Project(const double R[9], const double t[3], double fx, double fy, double cx, double cy, double X,
             double Y, double Z, double& x, double& y) {
  const cv::Mat rot(3, 3, CV_64F, const_cast<double*>(R));
  cv::Mat rvec;
  // projectPoints is given the rotation as a Rodrigues vector, so the matrix is converted first.
  cv::Rodrigues(rot, rvec);
  const cv::Mat tvec(3, 1, CV_64F, const_cast<double*>(t));
  const cv::Matx33d K(fx, 0, cx, 0, fy, cy, 0, 0, 1);
  std::vector<cv::Point3d> in{{X, Y, Z}};
  std::vector<cv::Point2d> out;
  cv::projectPoints(in, rvec, tvec, K, cv::noArray(), out);
  if (out.size() != 1) return false;
  x = out[0].x, y = out[0].y;
  return true;
}

}  // namespace cvcolor
