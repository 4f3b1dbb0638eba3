// An OpenCV structure-from-motion pipeline for comparison: an essential
// matrix between two frames, frames added by PnP with RANSAC, points
// triangulated as frames join, and Ceres bundle adjustments (Huber loss) over
// poses, points, the focal length (one for the shot, or one per frame under a
// zoom) and k1 in normalised coordinates (as OpenCV's distortion model).
#pragma once

#include <cstdint>
#include <vector>

namespace cvsfm {

struct Obs {
  int32_t frame;
  double x, y;  // pixels; the principal point is (w / 2, h / 2)
};

struct Cam {
  bool ok = false;
  double R[9] = {};  // world to camera, rows; camera +X right, +Y down, +Z forward
  double C[3] = {};  // centre in world
  double focal = 0.0, k1 = 0.0;
};

// One camera per frame (ok false: not registered).
std::vector<Cam> Solve(const std::vector<std::vector<Obs>>& tracks, int frames, int w, int h, bool zoom);

}  // namespace cvsfm
