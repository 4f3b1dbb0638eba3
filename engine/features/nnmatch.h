// Neural-network matching of supervised trackers: the tracker's neighbourhood
// is resampled so that its spot covers a fixed number of network pixels, the
// tracker's model turns it into a response map, and the tracker moves to the
// map's strongest peak. The model stays open in the process-wide supervised
// session between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "tracking/runtrk.h"

struct FloatPatch;

// A symmetric Gaussian kernel k[0..half] (k[0] the centre) for parameter x:
// weights exp(-(j / x)^2), half-width rint(3.1 x) less trailing weights below
// 2^-12 (at least 1), normalised so that the centre plus twice each side
// weight is 1. Empty (half 0) for a parameter that is not positive.
std::vector<float> MakeGaussKernelF(double x, int32_t& half);

// One peak of a response map: position in map pixels with its sub-pixel
// offsets, and the amplitude 0..65535.
struct NNPeak {
  double x = 0, y = 0;
  int32_t amplitude = 0;
};
// The local maxima above minResponse of the ow x oh map (row stride in
// floats), interior pixels only, in scan order.
void FindNNPeaks(const float* map, int32_t stride, int32_t ow, int32_t oh, double minResponse,
                 std::vector<NNPeak>& peaks);

// Where and how the neighbourhood of a tracker is sampled for the network.
struct NNMatchPlan {
  int32_t k = 0, a = 0;           // kernel size, network input size
  double X = 0, Y = 0;            // spot centre in pixels
  double E = 0, F = 0;            // half spot size in pixels
  double s = 0;                   // image pixels per network pixel
  double gauss = 0;               // smoothing parameter, 0 for none
  std::vector<float> kernel;      // its weights k[0..g]
  int32_t g = 0, c = 0;           // smoothing half-width, margin
  int32_t nl = 0, nr = 0, mt = 0, mb = 0;  // reach in network pixels
  int32_t xl = 0, xr = 0, yt = 0, yb = 0;  // source pixels read (inclusive)
  int32_t nx = 0, ny = 0, ow = 0, oh = 0;  // sample grid and output map
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // sample rectangle
};
// Plans the window for a model of kernel size k and parity requirement, a
// search fraction J and spot reduction C, an image of W x H pixels, the
// position (u, v), half-size (su, sv) and the resampling filter. False when
// the window cannot be placed: too close to the image edges, too small a
// grid, or values out of range.
bool PlanNNMatch(int32_t k, int32_t parity, double J, double C, int32_t W, int32_t H, double u, double v, double su,
                 double sv, int32_t filter, NNMatchPlan& plan);

// The fine step of a neural-match tracker: 1 with the position written when
// the tracker's model finds a peak, else 0 and the position unchanged. The
// figure of merit is left untouched. cached, when given, is a float patch of
// the same frame and channel used when it covers the window; never freed here.
int32_t NNMatchTrk(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom,
                   const FloatPatch* cached = nullptr);
// NNMatchTrk for tracker t at frame n around pos, searching radius pixels
// (negative: the tracker's search size).
int32_t NNRefineTrkAt(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom);

// NNMatchTrk as pattern tracking's neural fine step.
int32_t NNMatchTrackHook(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom);
// The tracking hooks whose neural steps are NNMatchTrackHook and
// NNRefineTrkAt, the rest below's (one form made per form below).
TrkTrackHooks& NNMatchTrackForm(TrkTrackHooks& below);

// Forgets which models were reported unusable for tracking (tests).
void ResetNNMatchReports();
