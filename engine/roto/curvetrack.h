// Curve tracking to image edges: the control points of 2-D curves snap, frame
// by frame, onto the strongest nearby colour edge of the shot's image, like an
// active contour. Each point looks along the curve's normal for an edge, all
// points move together by a controlled step, and the step shrinks when the
// curve would fold.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;
class ThreadHandle;
struct Rgba16Image;

// Where the fit takes its images: the document's shot caches unless a test
// installs its own. Called on the tracking thread.
class CurveFrameSource {
 public:
  virtual ~CurveFrameSource() = default;
  // The image size of the shot in pixels.
  virtual void ImageSize(SceneDoc& doc, int32_t shot, int32_t& width, int32_t& height);
  // A new copy of the frame (freed with FreeRgba16Image); null when none.
  virtual Rgba16Image* Frame(SceneDoc& doc, int32_t shot, int32_t frame);
};
// Installs a source (null: the shot caches); answers the previous one.
CurveFrameSource* SetCurveFrameSource(CurveFrameSource* source);
CurveFrameSource& CurrentCurveFrameSource();

// Samples per pixel of the edge search.
constexpr int32_t kCurveSamplesPerPixel = 4;

// The working record of one curve at one frame. Points are in fitting units
// (x, y / aspect), so that both coordinates share one unit for square pixels.
struct CurveFit {
  SceneDoc* doc = nullptr;
  int32_t curve = -1, frame = 0, object = -1, shot = -1;
  double aspect = 1.0, invAspect = 1.0;
  int32_t W = 0, H = 0;           // image size in pixels
  double G = 1.0, invG = 1.0;     // pixel-aspect factor H * aspect / W
  Rgba16Image* image = nullptr;   // owned
  int32_t n = 0;
  std::vector<Point> p, d, saved;
  double step = 1.0;
  int32_t consecutive = 0, accepted = 0;
  double largest = 0.0;           // largest |d| after the last accepted step
  double sigma = 3.0;             // edge filter size in pixels
  int32_t S = 5;                  // search distance in pixels on each side
  int32_t P = kCurveSamplesPerPixel;
  std::vector<double> w;          // adjacency window, 2SP + 1 weights
};

// Fills the fit from values: the image (taken over), its size, the shot
// aspect, the curve's settings and its points (x, y as stored: y from -1 to 1
// across the height).
void CurveFitPrepare(CurveFit& fit, Rgba16Image* image, int32_t width, int32_t height, double aspect, double sigma,
                     int32_t searchWidth, double sharpness, double rejection, const std::vector<Point>& stored);
// Reads the curve's object, shot, aspect, image size, frame and points at the
// frame; false (and nothing held) when the curve cannot be fitted there.
bool CurveFitSetup(CurveFit& fit, SceneDoc& doc, int32_t curve, int32_t frame);
// Moves every point by step x its displacement; false when a segment would
// turn back on itself (the points are left moved: the caller restores them).
// Otherwise the displacements and the largest of them are measured afresh.
bool CurveFitStep(CurveFit& fit, double step);
void CurvePointDisplacement(CurveFit& fit, int32_t k);
// Half the distance along the unit normal m to the best edge peak, in fitting units.
double EdgeSearch(const CurveFit& fit, const Point& point, const Point& m);
// The edge strength across m at the point.
double EdgeResponse(const CurveFit& fit, const Point& point, const Point& m);
void CurveFitFree(CurveFit& fit);

// One step tried by the fit loop: its length and whether it was accepted.
using CurveStepTrace = std::vector<std::pair<double, bool>>;
using CurveStepFn = std::function<bool(CurveFit&, double)>;
// The fit loop from zero displacements: steps, halving a refused step (giving
// up below 1e-6), growing by 1.4 (at most 1) after six accepted in a row, and
// stopping when the largest displacement falls below 1e-4 or after the 31st
// accepted step. Answers the accepted steps.
int32_t CurveFitRun(CurveFit& fit, const CurveStepFn& stepFn = CurveFitStep, CurveStepTrace* trace = nullptr);

// What to track: curve -1 all curves, frame -1 a range (the animation range
// with animationRangeOnly, else the object's shot; with neither an object nor
// that range nothing runs), object -1 any; keyMode 1 only frames where the
// curve has a key, -1 only frames where it has none, else all.
struct CurveTrackRequest {
  int32_t curve = -1;
  int32_t frame = -1;
  int32_t object = -1;
  bool continuousUpdate = false;
  int32_t keyMode = 0;
  bool animationRangeOnly = false;
};

// Tracks the curves frame by frame (outer loop) and curve by curve. Each
// frame's points are written under the document's lock into the caller's open
// undo group. progress (percent) and cancel may be null; a cancel stops at
// the next (frame, curve) pair and keeps the frames done. Answers the fits made.
int32_t TrackCurves(SceneDoc& doc, const CurveTrackRequest& request, std::atomic<double>* progress = nullptr,
                    std::atomic<int32_t>* cancel = nullptr);

// The tracking of a dialog on a thread of the thread factory: progress and
// cancel are shared with the caller, done runs on the thread when it ends.
struct CurveTrackJob {
  CurveTrackRequest request;
  std::atomic<double> progress{0.0};
  std::atomic<int32_t> cancel{0};
  std::atomic<int32_t> fits{0};
};
// Null when no thread could be started. The caller keeps job alive and joins.
std::unique_ptr<ThreadHandle> StartTrackCurves(SceneDoc& doc, CurveTrackJob& job, std::function<void()> done);
