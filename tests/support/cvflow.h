// An OpenCV point-tracking pipeline for comparison: goodFeaturesToTrack with
// cornerSubPix, pyramidal Lucas-Kanade forward and backward, tracks dropped
// when the two disagree, and new corners added away from live tracks.
#pragma once

#include <cstdint>
#include <vector>

namespace cvflow {

struct TrackPt {
  int32_t frame;
  float x, y;
};

// frames: 16-bit grey, w * h each. Answers the tracks, each in frame order.
std::vector<std::vector<TrackPt>> TrackLK(const std::vector<const uint16_t*>& frames, int w, int h, int maxCount,
                                          double minDistance, double fbLimit);

}  // namespace cvflow
