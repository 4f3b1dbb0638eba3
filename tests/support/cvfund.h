// OpenCV's fundamental-matrix estimation as the peer of erratic-tracker
// detection, behind plain types.
#pragma once

#include <cstdint>
#include <vector>

namespace cvfund {

// findFundamentalMat with FM_RANSAC over n point pairs (pixels; a and b hold
// x, y pairs) at the threshold (pixels) and confidence 0.99. outlier[i] is 1
// for the points the mask leaves out. False when no matrix was found.
bool RansacOutliers(const std::vector<double>& a, const std::vector<double>& b, double threshold,
                    std::vector<uint8_t>& outlier);

}  // namespace cvfund
