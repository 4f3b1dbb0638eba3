// OpenCV's point trackers as peers of pattern tracking, behind plain types.
#pragma once

#include <cstdint>

namespace cvtrack {

// Pyramidal Lucas-Kanade of one point from prev to next (8-bit grey, w x h,
// rows stride bytes apart) with a win x win window and 3 levels. With
// useInitial, (x, y) holds the starting guess on entry. prevX, prevY: the
// point in prev. False when the point was lost.
bool TrackLK(const uint8_t* prev, const uint8_t* next, int w, int h, int stride, double prevX, double prevY,
             double& x, double& y, bool useInitial, int win);

// Pyramidal Lucas-Kanade of n points in one call, as TrackLK: xy holds the
// points of prev (x, y pairs) and receives those of next; ok[i] is 0 where
// point i was lost.
void TrackLKPoints(const uint8_t* prev, const uint8_t* next, int w, int h, int stride, int n, float* xy,
                   uint8_t* ok, int win);

// TM_CCOEFF_NORMED of a tw x th template (float grey) over the search window
// [sx0, sx0 + sw) x [sy0, sy0 + sh) of a float grey image; the best offset is
// refined by the parabola through its neighbours' scores (on 1 - score).
// Answers 0 none, 1 found, 2 best on the border; (x, y) the template's
// top-left corner in the image, score the best correlation.
int MatchCcoeff(const float* img, int w, int h, int stride, const float* tmpl, int tw, int th, int tstride, int sx0,
                int sy0, int sw, int sh, double& x, double& y, double& score);

// Prepared runs for benchmarks.
class Job {
 public:
  virtual ~Job() = default;
  virtual void Run() = 0;
};
// matchTemplate TM_CCOEFF_NORMED of a tw x th template over a sw x sh window (8-bit grey).
Job* MakeMatchJob(int sw, int sh, int tw, int th);
// calcOpticalFlowPyrLK of one point, 3 levels, win x win, on w x h 8-bit frames.
Job* MakeLKJob(int w, int h, int win);
// OpenCV's own worker threads: n (1 runs everything on the caller).
void SetCvThreads(int n);

}  // namespace cvtrack
