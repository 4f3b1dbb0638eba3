/*
 * Follows corners through the frames, keeping those that return to their start when tracked
 * backward, and tops up the set when it thins out. pts and live run in parallel: live[i] is the
 * history whose latest position is pts[i], while finished histories move to done.
 */
#include "support/cvflow.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace cvflow {

namespace {

// Keeps the high byte by truncation, so 0x01FF gives 1; rows are w pixels apart.
cv::Mat Grey8(const uint16_t* px, int w, int h) {
  cv::Mat m(h, w, CV_8U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uint8_t>(y, x) = static_cast<uint8_t>(px[static_cast<size_t>(y) * w + x] >> 8);
  return m;
}

}  // namespace

std::vector<std::vector<TrackPt>> TrackLK(const std::vector<const uint16_t*>& frames, int w, int h, int maxCount,
                                          double minDistance, double fbLimit) {
  std::vector<std::vector<TrackPt>> done, live;
  std::vector<cv::Point2f> pts;
  cv::Mat prev;
  const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
  for (int f = 0; f < static_cast<int>(frames.size()); ++f) {
    cv::Mat cur = Grey8(frames[static_cast<size_t>(f)], w, h);
    if (!pts.empty()) {
      std::vector<cv::Point2f> fwd, back;
      std::vector<uint8_t> s1, s2;
      std::vector<float> e1, e2;
      cv::calcOpticalFlowPyrLK(prev, cur, pts, fwd, s1, e1, cv::Size(21, 21), 3, crit);
      cv::calcOpticalFlowPyrLK(cur, prev, fwd, back, s2, e2, cv::Size(21, 21), 3, crit);
      std::vector<cv::Point2f> keep;
      std::vector<std::vector<TrackPt>> still;
      // keep and still grow together, which preserves the index match between pts and live.
      for (size_t i = 0; i < pts.size(); ++i) {
        const bool ok = s1[i] && s2[i] && cv::norm(back[i] - pts[i]) < fbLimit && fwd[i].x >= 0 && fwd[i].y >= 0 &&
                        fwd[i].x < w - 1 && fwd[i].y < h - 1;
        if (ok) {
          live[i].push_back({f, fwd[i].x, fwd[i].y});
          keep.push_back(fwd[i]);
          still.push_back(std::move(live[i]));
        } else {
          done.push_back(std::move(live[i]));
        }
      }
      pts = std::move(keep);
      live = std::move(still);
    }
    // With maxCount 200, a refill starts below 180 points and asks for enough to reach 200.
    if (static_cast<int>(pts.size()) < maxCount * 9 / 10) {
      // Zeroed discs around live points keep new corners at least about minDistance away from
      // them.
      cv::Mat mask(h, w, CV_8U, cv::Scalar(255));
      for (const cv::Point2f& p : pts) cv::circle(mask, p, static_cast<int>(minDistance), cv::Scalar(0), -1);
      std::vector<cv::Point2f> add;
      cv::goodFeaturesToTrack(cur, add, maxCount - static_cast<int>(pts.size()), 0.01, minDistance, mask, 3);
      if (!add.empty())
        cv::cornerSubPix(cur, add, cv::Size(5, 5), cv::Size(-1, -1), crit);
      for (const cv::Point2f& p : add) {
        pts.push_back(p);
        live.push_back({{f, p.x, p.y}});
      }
    }
    // Shares the pixels without a copy; Grey8 allocates a new image for each frame, so prev is not
    // overwritten.
    prev = cur;
  }
  for (auto& t : live) done.push_back(std::move(t));
  return done;
}

}  // namespace cvflow
