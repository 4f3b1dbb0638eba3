/*
 * Tracks points by optical flow, locates a template by correlation, and prepares the same kinds of
 * work as repeatable jobs. The tracking and matching functions view the caller's pixels through
 * cv::Mat headers without copying. The jobs own synthetic images made in their constructors, so
 * Run repeats just the OpenCV call on fixed input.
 */
#include "support/cvtrack.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <random>
#include <vector>

namespace cvtrack {

bool TrackLK(const uint8_t* prev, const uint8_t* next, int w, int h, int stride, double prevX, double prevY,
             double& x, double& y, bool useInitial, int win) {
  const cv::Mat a(h, w, CV_8UC1, const_cast<uint8_t*>(prev), static_cast<size_t>(stride));
  const cv::Mat b(h, w, CV_8UC1, const_cast<uint8_t*>(next), static_cast<size_t>(stride));
  // p1 carries the caller's guess, but OpenCV reads it only with OPTFLOW_USE_INITIAL_FLOW and
  // otherwise starts from p0.
  std::vector<cv::Point2f> p0{cv::Point2f(float(prevX), float(prevY))}, p1{cv::Point2f(float(x), float(y))};
  std::vector<uchar> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(a, b, p0, p1, status, err, cv::Size(win, win), 3,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01),
                           useInitial ? cv::OPTFLOW_USE_INITIAL_FLOW : 0);
  // A lost point leaves x and y as they were on entry.
  if (status.empty() || !status[0]) return false;
  x = p1[0].x, y = p1[0].y;
  return true;
}

void TrackLKPoints(const uint8_t* prev, const uint8_t* next, int w, int h, int stride, int n, float* xy,
                   uint8_t* ok, int win) {
  const cv::Mat a(h, w, CV_8UC1, const_cast<uint8_t*>(prev), static_cast<size_t>(stride));
  const cv::Mat b(h, w, CV_8UC1, const_cast<uint8_t*>(next), static_cast<size_t>(stride));
  std::vector<cv::Point2f> p0(static_cast<size_t>(n)), p1;
  for (int i = 0; i < n; ++i) p0[static_cast<size_t>(i)] = cv::Point2f(xy[2 * i], xy[2 * i + 1]);
  std::vector<uchar> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(a, b, p0, p1, status, err, cv::Size(win, win), 3,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
  for (int i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    ok[i] = k < status.size() && status[k] ? 1 : 0;
    // Lost points keep their position from prev in xy, so ok must be checked before use.
    if (ok[i]) xy[2 * i] = p1[k].x, xy[2 * i + 1] = p1[k].y;
  }
}

int MatchCcoeff(const float* img, int w, int h, int stride, const float* tmpl, int tw, int th, int tstride, int sx0,
                int sy0, int sw, int sh, double& x, double& y, double& score) {
  // Clips the window to the image, narrowing it before its origin moves: sx0 = -5 with sw = 50
  // becomes 0 with 45.
  if (sx0 < 0) sw += sx0, sx0 = 0;
  if (sy0 < 0) sh += sy0, sy0 = 0;
  if (sx0 + sw > w) sw = w - sx0;
  if (sy0 + sh > h) sh = h - sy0;
  // Needs at least two template positions each way; otherwise x, y and score stay untouched.
  if (sw < tw + 1 || sh < th + 1) return 0;
  const cv::Mat im(h, w, CV_32FC1, const_cast<float*>(img), static_cast<size_t>(stride) * 4);
  const cv::Mat t(th, tw, CV_32FC1, const_cast<float*>(tmpl), static_cast<size_t>(tstride) * 4);
  cv::Mat res;
  cv::matchTemplate(im(cv::Rect(sx0, sy0, sw, sh)), t, res, cv::TM_CCOEFF_NORMED);
  double mn, mx;
  cv::Point lo, hi;
  cv::minMaxLoc(res, &mn, &mx, &lo, &hi);
  score = mx;
  x = sx0 + hi.x, y = sy0 + hi.y;
  // A best score on the border lacks a neighbour on one side, so the whole-pixel position is
  // returned without the parabola.
  if (hi.x == 0 || hi.y == 0 || hi.x == res.cols - 1 || hi.y == res.rows - 1) return 2;
  // Offset of the parabola's lowest point from the middle sample. Costs 0.3, 0.1, 0.2 give a =
  // 0.2, b = 0.1 and 0.05 / 0.3, about 0.17 toward hi2. Since mid is the smallest cost, the result
  // stays within half a pixel; three equal costs give 0.
  auto fit = [](double lo, double mid, double hi2) {
    const double a = lo - mid, b = hi2 - mid;
    return a + b == 0 ? 0.0 : (a - b) * 0.5 / (a + b);
  };
  auto s = [&](int cx, int cy) { return 1.0 - res.at<float>(cy, cx); };
  x += fit(s(hi.x - 1, hi.y), s(hi.x, hi.y), s(hi.x + 1, hi.y));
  y += fit(s(hi.x, hi.y - 1), s(hi.x, hi.y), s(hi.x, hi.y + 1));
  return 1;
}

namespace {

class MatchJob : public Job {
 public:
  MatchJob(int sw, int sh, int tw, int th) : img_(sh, sw, CV_8UC1), tmpl_(th, tw, CV_8UC1) {
    cv::randu(img_, 0, 255);
    cv::GaussianBlur(img_, img_, cv::Size(5, 5), 1.2);
    // The template is cut from the image itself, a third of the way in, so an exact match exists.
    // It must fit there: with sw = 300, tw may be at most 200.
    img_(cv::Rect(sw / 3, sh / 3, tw, th)).copyTo(tmpl_);
  }
  void Run() override { cv::matchTemplate(img_, tmpl_, res_, cv::TM_CCOEFF_NORMED); }

 private:
  cv::Mat img_, tmpl_, res_;
};

class LKJob : public Job {
 public:
  LKJob(int w, int h, int win) : a_(h, w, CV_8UC1), win_(win) {
    cv::randu(a_, 0, 255);
    cv::GaussianBlur(a_, a_, cv::Size(7, 7), 2.0);
    // Moves the content by 0.6 px right and 0.4 px up, a subpixel motion for the tracker to find.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 0.6, 0, 1, -0.4);
    cv::warpAffine(a_, b_, m, a_.size());
    // Pyramids are built here, so Run leaves their cost out; they need the same window size that
    // Run passes.
    cv::buildOpticalFlowPyramid(a_, pa_, cv::Size(win, win), 3);
    cv::buildOpticalFlowPyramid(b_, pb_, cv::Size(win, win), 3);
  }
  void Run() override {
    std::vector<cv::Point2f> p0{cv::Point2f(a_.cols / 2.0f, a_.rows / 2.0f)}, p1;
    std::vector<uchar> st;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(pa_, pb_, p0, p1, st, err, cv::Size(win_, win_), 3);
  }

 private:
  cv::Mat a_, b_;
  std::vector<cv::Mat> pa_, pb_;
  int win_;
};

}  // namespace

// The caller owns the returned job and must delete it. Neither maker sets the thread count;
// SetCvThreads does that for the whole process.
Job* MakeMatchJob(int sw, int sh, int tw, int th) { return new MatchJob(sw, sh, tw, th); }
Job* MakeLKJob(int w, int h, int win) { return new LKJob(w, h, win); }

void SetCvThreads(int n) { cv::setNumThreads(n); }

}  // namespace cvtrack
