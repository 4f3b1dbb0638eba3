// The rough import of a flex curve from the selected trackers' motion, as the
// Flex panel and the camera view's flex overlay start it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// The homography taking p[k] to q[k] for n pairs, row-major with h8 = 1: a
// translation for one pair, a linear map plus the mean displacement for two,
// affine for three, projective from four; all zeros without pairs.
std::array<double, 9> FitImageHomography(const std::vector<Point>& p, const std::vector<Point>& q, int32_t n);

// One import: from the start frame on, in the playback direction, the curve's
// control points are keyed every |step| frames where the selected trackers'
// motion from the start frame carries them.
struct RoughCurveImport {
  SceneDoc* doc = nullptr;
  int32_t curve = -1;
  int32_t cp = -1;  // -1 all control points
  int32_t camera = -1, shot = -1, start = 0, end = 0;
  int32_t count = 0;  // control points
  int32_t stop = -1;  // the frame the last run stopped at
  std::vector<Point> ref, at, to;
  int32_t minTrackers = 1;
  int32_t step = 1;  // signed: negative backwards

  void Init(SceneDoc& d, int32_t c);
  // Keys the control points from frame a; sets stop. Answers 1.
  int32_t Run(int32_t a);
  // The selected trackers of the camera valid at both frames: their
  // positions at a and at c. Answers how many.
  int32_t CollectTrackerPairs(int32_t a, int32_t c);
  void Free();
};
