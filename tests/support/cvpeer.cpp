/*
 * Finds edges in caller pixels, and builds jobs whose input is prepared up front so that Run holds
 * just the OpenCV calls. Each Make function passes through Random or Copy16, which also set OpenCV
 * to one thread.
 */
#include "support/cvpeer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>

namespace cvpeer {

void CannyNear(const uint16_t* px, int w, int h, int stride, double sigma, double lo, double hi, int grow,
               std::vector<uint8_t>& out) {
  cv::Mat src(h, w, CV_16UC1, const_cast<uint16_t*>(px), size_t(stride) * 2), bytes, blurred, edges;
  src.convertTo(bytes, CV_8UC1, 1.0 / 256);
  // Size(0, 0) lets OpenCV derive the kernel size from sigma; without a blur, blurred just shares
  // the pixels of bytes.
  if (sigma > 0)
    cv::GaussianBlur(bytes, blurred, cv::Size(0, 0), sigma);
  else
    blurred = bytes;
  cv::Canny(blurred, edges, lo, hi, 3, true);
  // A grow of 2 dilates with a 5 x 5 square.
  if (grow > 0) cv::dilate(edges, edges, cv::Mat::ones(2 * grow + 1, 2 * grow + 1, CV_8UC1));
  out.assign(edges.data, edges.data + size_t(w) * h);
}

namespace {

cv::Mat Random(int h, int w, int type) {
  cv::setNumThreads(1);
  cv::Mat m(h, w, type);
  // randu excludes its upper bound, so 256 and 65536 cover the full ranges.
  cv::randu(m, 0, type == CV_8UC1 ? 256 : 65536);
  return m;
}

struct Resize final : Job {
  cv::Mat src, dst;
  cv::Size size;
  int flag;
  void Run() override { cv::resize(src, dst, size, 0, 0, flag); }
};

struct Gradient final : Job {
  cv::Mat src, gx, gy, deriv, smooth;
  void Run() override {
    cv::sepFilter2D(src, gx, CV_32F, deriv, smooth);
    cv::sepFilter2D(src, gy, CV_32F, smooth, deriv);
  }
};

struct Canny final : Job {
  cv::Mat src, dst;
  void Run() override { cv::Canny(src, dst, 20, 50, 3, true); }
};

// The clone lets a job outlive the caller's pixels.
cv::Mat Copy16(const uint16_t* px, int w, int h, int stride) {
  cv::setNumThreads(1);
  return cv::Mat(h, w, CV_16UC1, const_cast<uint16_t*>(px), size_t(stride) * 2).clone();
}

}  // namespace

// The caller owns the returned job and must delete it.
Job* MakeResize(int w, int h, int factor, int interp) {
  auto j = std::make_unique<Resize>();
  j->src = Random(h, w, CV_16UC4);
  j->size = cv::Size(w * factor, h * factor);
  j->flag = interp == 0 ? cv::INTER_CUBIC : cv::INTER_LANCZOS4;
  return j.release();
}

Job* MakeGradient(const uint16_t* px, int w, int h, int stride, int n) {
  auto j = std::make_unique<Gradient>();
  j->src = Copy16(px, w, h, stride);
  // Kernel sizes must be odd and at most 31: 4 becomes 5, and 40 becomes 41, then 31.
  const int k = std::min(n | 1, 31);
  cv::getDerivKernels(j->deriv, j->smooth, 1, 0, k, true, CV_32F);
  return j.release();
}

Job* MakeCanny(const uint16_t* px, int w, int h, int stride) {
  auto j = std::make_unique<Canny>();
  Copy16(px, w, h, stride).convertTo(j->src, CV_8UC1, 1.0 / 256);
  return j.release();
}

}  // namespace cvpeer
