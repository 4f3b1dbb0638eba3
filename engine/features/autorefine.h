// Sub-pixel refinement of automatic trackers: each tracker's pattern in its
// first frame is aligned (perspective warp, gain and offset, weighted least
// squares, the frame sampled bicubically) onto every later frame, starting
// from the blip trail's position. Blip centres are peaks of a blurred image and
// move over the surface as the view scales or tilts; the aligned pattern
// stays on one surface point.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/edges.h"  // Gray16Image

class SceneDoc;
class BlipFrameSource;
class ParallelTaskPool;

// A frame prepared for alignment: its grey levels (0..255) and their
// central-difference gradients. No smoothing: a blur in pixels is no
// blur of the surface once the view scales, and biases the alignment.
// vgg holds each pixel's level and gradients side by side (level, x, y, 0)
// so that a bicubic sample of all three reads one run of memory a row.
struct RefineFrame {
  int32_t w = 0, h = 0;
  std::vector<float> img, vgg;
};
void PrepareRefineFrame(const Gray16Image& src, RefineFrame& out, ParallelTaskPool* pool = nullptr);

// A pattern of (2 half + 1)^2 pixels around (x, y) (pixels, pixel centres at
// i + 0.5) with Gaussian weights; its pixel centres lie at (ox, oy) plus
// whole steps from the point.
struct RefinePattern {
  int32_t half = 0;
  double x = 0, y = 0, ox = 0, oy = 0;
  std::vector<float> t, w;
};
bool MakeRefinePattern(const RefineFrame& f, double x, double y, int32_t half, RefinePattern& out);

// The warp of a pattern into a frame, a plane's view change: pattern offset
// (dx, dy) lands at (x + ((1 + a[0]) dx + a[1] dy) / d, y + (a[2] dx + (1 +
// a[3]) dy) / d) with d = 1 + p[0] dx + p[1] dy; the frame's samples times
// gain plus bias match the pattern. (An affine warp of a pattern on a plane
// seen at a slant places it off its point by some hundredths of a pixel,
// growing as the view changes.)
struct RefineWarp {
  double x = 0, y = 0;
  double a[4] = {0, 0, 0, 0};
  double p[2] = {0, 0};
  double gain = 1, bias = 0;
};
// Gauss-Newton from warp; answers false when it does not converge, leaves the
// frame, or the weighted correlation after the warp is below minCorr. Without
// perspective, or on patterns of half-size under 10, the warp's p terms stay
// as they are (an affine warp: through motion blur the perspective terms fit
// the smear); with them, the fit is made again with the pixels it does not
// fit weighed down (another surface over a side of the pattern).
bool AlignRefinePattern(const RefinePattern& p, const RefineFrame& f, RefineWarp& warp, double minCorr,
                        double* corr = nullptr, bool perspective = true);

// Pattern half-size for a frame height: about 1/80 of it, at least 6 pixels.
int32_t RefineHalfSize(int32_t height);

// Refines the automatic (blip-made) trackers of an object in place over its
// shot's frames. At the first frame whose alignment fails, or lands more than
// 0.6 pixel from the blip, the tracker is lost: that frame and the rest of its
// trail are stored as not tracked. On clean footage (judged on its first
// frames) the warp takes perspective, and a frame whose pattern halves lie
// apart is lost too. A trail whose pattern aligns well but away from its blips
// on the frames after its first is dropped. Where that leaves frames linked by fewer
// than half the object's minimum of trackers per frame (or fewer than the
// minimum where most trails break at once), trackers lost or at
// their trail's end there are followed through by their pattern alone and
// kept when it is found again after them. Answers the number of
// tracker-frames refined.
int32_t RefineAutoTrackers(SceneDoc& doc, BlipFrameSource& frames, int32_t object, ParallelTaskPool* pool = nullptr);
// The same through the shot caches of the scene.
int32_t RefineObjectAutoTrackers(SceneDoc& doc, int32_t object);

// The refinement's own pattern and checks, for trackers carried on past their
// ends by other means (a solved camera's prediction instead of blips): the
// pattern half-size it takes at (x, y) of f (clean: the footage's judgement),
// and whether an alignment w of p in f, of weighted correlation corr, passes
// its checks other than the distance from the blip: the correlation, a misfit
// (1 - corr) within its jump over the track's most so far (misfit), and on
// clean footage the pattern's halves together.
int32_t RefinePatternHalf(const RefineFrame& f, double x, double y, bool clean);
bool RefineAlignmentTrusted(const RefinePattern& p, const RefineFrame& f, const RefineWarp& w, double corr,
                            double misfit, bool clean);
