// Frame pose estimation beside OpenCV: microseconds per EstimatePaths of a
// frame started by linear resection (50 and 500 trackers) and per solvePnP
// (SQPNP) followed by solvePnPRefineLM on the same undistorted points with
// the true focal; and the 360-degree start on 1 and 16 workers. Runs
// alternate on one clock; the ratio is given as min and median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "foundation/parallel.h"
#include "solver/framepose.h"
#include "solver/framepose_kit.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// Wipes the frame's pose: besides clearing the valid flag it overwrites rotation and position, so
// the estimate cannot start from the true values just restored.
void Hide(CrankObj& o, int32_t f) {
  o.SetCamValid(f, false);
  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  o.SetRot(f, I);
  o.SetPos(f, Vector(5, 5, 5));
}

// Takes a copy, so sorting leaves the caller's run order alone. The vector must not be empty.
// Seven values give index 3, the middle; an even count gives the upper of the two middle values.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each round times a block of reps calls of EstimatePaths, then an equal block of OpenCV calls,
// and divides by reps. Rounds and reps must be at least 1.
void Resection(int32_t n, int rounds, int reps) {
  PoseScene s;
  PoseOpts opt;
  opt.trackers = n;
  BuildPoseScene(s, 7, opt);
  SolveRun& c = *s.crank;
  CrankObj& o = s.Cam();
  posekit::Rekey(c, 3, 2e-4);
  // Saved after Rekey and before any estimate, as the state each repetition starts from.
  const std::vector<double> rot = o.pathRot, pos = o.pathPos, fov = o.cam->invTanHalfFov;
  std::vector<double> ours, peer, ratio;
#ifdef ZV_HAVE_OPENCV
  ResectPoints pts;
  CollectResectPoints(c.crank, 0, 1, pts);
  std::vector<cv::Point3d> obj;
  std::vector<cv::Point2d> img;
  for (int32_t i = 0; i < pts.Count(); ++i) {
    obj.emplace_back(pts.X[3 * i], pts.X[3 * i + 1], pts.X[3 * i + 2]);
    img.emplace_back(pts.x[i], pts.y[i]);
  }
  // Index 1 is the frame being estimated. The vertical focal is F times the aspect, and the
  // principal point is zero.
  const double a = o.cam->shotAspectRaw, F = fov[1];
  cv::Mat K = (cv::Mat_<double>(3, 3) << F, 0, 0, 0, F * a, 0, 0, 0, 1);
#endif
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (int k = 0; k < reps; ++k) {
      // Each repetition needs the same start, as the call before it may have changed the paths.
      // Restoring and hiding fall inside the timed stretch, so their small cost counts in the
      // figure.
      o.pathRot = rot, o.pathPos = pos, o.cam->invTanHalfFov = fov;
      Hide(o, 1);
      // A failed call is still timed; one is enough to flag the printed line.
      if (!EstimatePaths(c.crank, 0, 1, -1, 0)) ++failures;
    }
    auto t1 = Clock::now();
    ours.push_back(Micros(t0, t1) / reps);
#ifdef ZV_HAVE_OPENCV
    t0 = Clock::now();
    for (int k = 0; k < reps; ++k) {
      cv::Mat rvec, tvec;
      cv::solvePnP(obj, img, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_SQPNP);
      // Refines in place the pose that SQPNP left in rvec and tvec.
      cv::solvePnPRefineLM(obj, img, K, cv::noArray(), rvec, tvec);
    }
    t1 = Clock::now();
    peer.push_back(Micros(t0, t1) / reps);
    // Divides neighbouring blocks of one round, so slow drift of the machine largely cancels. 200
    // us beside 100 us gives 2.00; below 1 EstimatePaths is faster.
    ratio.push_back(ours.back() / peer.back());
#endif
  }
  std::printf("EstimatePaths, resection start, %4d trackers: %9.1f us (min %9.1f)%s\n", n, Median(ours),
              *std::min_element(ours.begin(), ours.end()), failures ? "  FAILED FRAMES" : "");
  // Without OpenCV peer and ratio stay empty, and taking their minimum or median would be invalid.
  if (!peer.empty())
    std::printf("  OpenCV SQPNP + RefineLM:                   %9.1f us (min %9.1f); ratio min %.2f median %.2f\n",
                Median(peer), *std::min_element(peer.begin(), peer.end()),
                *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
}

void VRStart(int rounds) {
  PoseScene s;
  PoseOpts opt;
  opt.vr = true;
  opt.trackers = 40;
  opt.lensMode = FOV_KNOWN;
  BuildPoseScene(s, 9, opt);
  SolveRun& c = *s.crank;
  CrankObj& o = s.Cam();
  // Both pools are built before the rounds, which keeps thread creation out of the timings.
  ParallelTaskPool one(1), sixteen(16);
  std::vector<double> t1v, t16v, ratio;
  for (int r = 0; r < rounds; ++r) {
    auto a = Clock::now();
    EstimateVRFrame(c.crank, 0, 1, &one);
    auto b = Clock::now();
    EstimateVRFrame(c.crank, 0, 1, &sixteen);
    auto d = Clock::now();
    t1v.push_back(Micros(a, b));
    t16v.push_back(Micros(b, d));
    // One worker over sixteen, so above 1 is a gain: 800 us against 100 us gives 8.
    ratio.push_back(t1v.back() / t16v.back());
  }
  std::printf("EstimateVRFrame, 40 trackers: 1 worker %9.0f us, 16 workers %9.0f us; speed-up min %.2f median %.2f\n",
              Median(t1v), Median(t16v), *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
}

}  // namespace

int main() {
  Resection(50, 7, 20);
  // Fewer repetitions for the larger frame: 7 x 4 = 28 calls against 140. Times are per call, so
  // both lines compare directly.
  Resection(500, 7, 4);
  VRStart(5);
  return 0;
}
