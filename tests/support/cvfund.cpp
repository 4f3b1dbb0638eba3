/*
 * Unpacks interleaved x, y pairs into OpenCV points, runs RANSAC and turns its inlier mask into
 * outlier flags.
 */
#include "support/cvfund.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

namespace cvfund {

bool RansacOutliers(const std::vector<double>& a, const std::vector<double>& b, double threshold,
                    std::vector<uint8_t>& outlier) {
  const size_t n = a.size() / 2;
  std::vector<cv::Point2d> pa(n), pb(n);
  for (size_t i = 0; i < n; ++i) {
    pa[i] = cv::Point2d(a[2 * i], a[2 * i + 1]);
    pb[i] = cv::Point2d(b[2 * i], b[2 * i + 1]);
  }
  // RANSAC draws random samples; a fixed seed makes them repeatable.
  cv::setRNGSeed(1234);
  std::vector<uchar> mask;
  const cv::Mat F = cv::findFundamentalMat(pa, pb, cv::FM_RANSAC, threshold, 0.99, mask);
  // Filled before the failure test, so a false return leaves n zeros.
  outlier.assign(n, 0);
  if (F.empty() || mask.size() != n) return false;
  for (size_t i = 0; i < n; ++i) outlier[i] = mask[i] ? 0 : 1;
  return true;
}

}  // namespace cvfund
