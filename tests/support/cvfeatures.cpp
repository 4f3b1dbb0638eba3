/*
 * Runs OpenCV's filters, corner detectors and camera calibration on plain pixel pointers and
 * vectors. Input pixels are wrapped in a cv::Mat header without a copy, the OpenCV call writes to
 * its own storage, and the result is copied out to the caller's types. The filters and the two
 * point detectors set OpenCV to one thread, a global setting that stays in force after they
 * return.
 */
#include "support/cvfeatures.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace cvfeat {

namespace {

// stride counts pixels while cv::Mat wants bytes, so a stride of 2000 becomes a step of 4000. The
// Mat does not own px, and the const_cast holds only while it is used as a source.
cv::Mat Wrap(const uint16_t* px, int w, int h, int stride) {
  return cv::Mat(h, w, CV_16UC1, const_cast<uint16_t*>(px), static_cast<size_t>(stride) * 2);
}

// The scaling rounds to nearest and saturates: 511 / 256 gives 2, and 65535 gives 255.
cv::Mat Bytes(const uint16_t* px, int w, int h, int stride) {
  cv::Mat b;
  Wrap(px, w, h, stride).convertTo(b, CV_8UC1, 1.0 / 256);
  return b;
}

}  // namespace

void SepFilter16(const uint16_t* px, int w, int h, int stride, const std::vector<float>& kx,
                 const std::vector<float>& ky, std::vector<uint16_t>& out) {
  cv::setNumThreads(1);
  cv::Mat dst;
  cv::sepFilter2D(Wrap(px, w, h, stride), dst, CV_16U, cv::Mat(kx, true), cv::Mat(ky, true), cv::Point(-1, -1), 0,
                  cv::BORDER_REPLICATE);
  // OpenCV allocated dst itself, with no gaps between rows, so w * h values can be read in one
  // run.
  out.assign(reinterpret_cast<const uint16_t*>(dst.data), reinterpret_cast<const uint16_t*>(dst.data) + size_t(w) * h);
}

void GaussianBlur16(const uint16_t* px, int w, int h, int stride, double sigma, std::vector<uint16_t>& out) {
  cv::setNumThreads(1);
  cv::Mat dst;
  // Odd for any sigma: 1.5 gives ceil(4.5) = 5 and so 11 taps.
  const int k = 2 * static_cast<int>(std::ceil(3 * sigma)) + 1;
  cv::GaussianBlur(Wrap(px, w, h, stride), dst, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
  out.assign(reinterpret_cast<const uint16_t*>(dst.data), reinterpret_cast<const uint16_t*>(dst.data) + size_t(w) * h);
}

std::vector<Pt> GoodFeatures(const uint16_t* px, int w, int h, int stride, int maxCount, double minDistance,
                             bool subPixel) {
  cv::setNumThreads(1);
  const cv::Mat b = Bytes(px, w, h, stride);
  std::vector<cv::Point2f> c;
  cv::goodFeaturesToTrack(b, c, maxCount, 0.001, minDistance);
  // The size is half a side, so 3 means a 7 x 7 window; each corner stops after 30 rounds or a
  // move under 0.01 px.
  if (subPixel && !c.empty())
    cv::cornerSubPix(b, c, cv::Size(3, 3), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.01));
  std::vector<Pt> out;
  for (const auto& p : c) out.push_back({p.x, p.y});
  return out;
}

std::vector<Pt> Fast(const uint16_t* px, int w, int h, int stride, int maxCount, int threshold) {
  cv::setNumThreads(1);
  std::vector<cv::KeyPoint> k;
  cv::FAST(Bytes(px, w, h, stride), k, threshold, true);
  // Strongest first, so that the cut below drops the weakest.
  std::sort(k.begin(), k.end(), [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; });
  if (static_cast<int>(k.size()) > maxCount) k.resize(static_cast<size_t>(maxCount));
  std::vector<Pt> out;
  for (const auto& p : k) out.push_back({p.pt.x, p.pt.y});
  return out;
}

void Filter2DFloat(const float* px, int w, int h, const std::vector<float>& kernel, int kw, int kh,
                   std::vector<float>& out) {
  cv::setNumThreads(1);
  cv::Mat src(h, w, CV_32FC1, const_cast<float*>(px));
  cv::Mat k(kh, kw, CV_32FC1, const_cast<float*>(kernel.data()));
  cv::Mat dst;
  // filter2D correlates: the kernel is applied as given, not flipped.
  cv::filter2D(src, dst, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
  out.assign(reinterpret_cast<const float*>(dst.data), reinterpret_cast<const float*>(dst.data) + size_t(w) * h);
}

bool ChessboardCorners(const uint8_t* px, int w, int h, int cols, int rows, std::vector<Pt>& corners) {
  cv::Mat img(h, w, CV_8UC1, const_cast<uint8_t*>(px));
  std::vector<cv::Point2f> found;
  // cols and rows count inner corners. A failed search returns before corners is touched.
  if (!cv::findChessboardCorners(img, cv::Size(cols, rows), found)) return false;
  cv::cornerSubPix(img, found, cv::Size(11, 11), cv::Size(-1, -1),
                   cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.01));
  corners.clear();
  for (const auto& p : found) corners.push_back({p.x, p.y});
  return true;
}

double CalibrateFlatGrid(const std::vector<std::vector<Pt>>& grid, const std::vector<std::vector<Pt>>& image, int w,
                         int h) {
  std::vector<std::vector<cv::Point3f>> obj;
  std::vector<std::vector<cv::Point2f>> img;
  // The loops run over grid's sizes, so image needs at least as many views, and points in each
  // view, in the same order.
  for (size_t v = 0; v < grid.size(); ++v) {
    obj.emplace_back();
    img.emplace_back();
    for (size_t i = 0; i < grid[v].size(); ++i) {
      obj.back().emplace_back(grid[v][i].x, grid[v][i].y, 0.0f);
      img.back().emplace_back(image[v][i].x, image[v][i].y);
    }
  }
  cv::Mat K, dist;
  std::vector<cv::Mat> rv, tv;
  return cv::calibrateCamera(obj, img, cv::Size(w, h), K, dist, rv, tv, cv::CALIB_FIX_TANGENT_DIST);
}

}  // namespace cvfeat
