// The working record of one planar tracker while one frame is solved: the tracker's
// settings and the shot's geometry, the anti-alias kernels, the reference and frame
// cut-outs with their rectified patches, and the search region with its grid of
// candidate placements (position, in-plane rotation, scale). Built on the stack of
// per-frame tracking and destroyed after it; it owns every image it holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "planar/zmaskgen.h"
#include "planar/zpimage.h"
#include "planar/zplnpose.h"

class SceneDoc;
class TrkAxs;

// The decoded place of one grid candidate: offsets in steps from the grid's middle.
struct PlnGridPlace {
  int32_t dx = 0, dy = 0, dr = 0, ds = 0;
};

class PlnSampler {
 public:
  PlnSampler(SceneDoc& doc, int32_t tracker);
  ~PlnSampler();
  PlnSampler(const PlnSampler&) = delete;
  PlnSampler& operator=(const PlnSampler&) = delete;

  // ---- settings (read by the constructor)
  SceneDoc& doc;
  int32_t tracker;
  uint32_t flags = 0, is3D = 0, channel = 0, lighting = 0;
  int32_t detail = 0;
  uint32_t autoMask = 0, alphaMode = 0;
  int32_t camera = -1, shot = -1;
  int32_t width = 0, height = 0;
  double aspect = 1.0, pixelAspect = 1.0, invAspect = 1.0;
  int32_t margin = 4;
  Point centre{0.5, 0.5};

  // ---- anti-alias kernels (half kernels, centre first)
  int32_t kernelHalfX = 0, kernelHalfY = 0;
  std::vector<float> kernelX, kernelY;
  // Kernels for a reduction by f across and down, by the shot's pixel aspect.
  void SetKernels(int32_t f);

  // ---- levels and images (owned; each pair may hold one image twice)
  int32_t reduced = -1;
  ZPImage* maskFull = nullptr;
  ZPImage* maskReduced = nullptr;
  PlnBBox boxFull, boxReduced;
  int32_t refFrame = -1;
  double refCorners[12] = {};
  Point refPos[4];
  PlnPose refPose;
  ZPImage* refImage = nullptr;
  ZPImage* refImageBlurred = nullptr;
  ZPImage* refPatch = nullptr;
  ZPImage* refPatchReduced = nullptr;
  int32_t frame = -1;
  ZPImage* frameImage = nullptr;
  ZPImage* frameImageBlurred = nullptr;

  // ---- search (image units: u and v from -1 to 1 across the frame)
  int32_t searchKeyed = 0;
  Point searchPoly[5];
  double scaleRange = 0.0, angleRange = 0.0, aspectRange = 0.0;
  Point searchCentre;
  Point searchSize;
  double searchBox[4] = {1e30, 1e30, -1e30, -1e30};  // xmin, ymin, xmax, ymax
  Point cornerOffsets[4];
  int32_t nx = 1, ny = 1;
  double xStep = 0.0, yStep = 0.0;
  int32_t nRot = 1;
  double rotStep = 0.0;
  int32_t nScale = 1;
  double logScaleStep = 0.0;
  // The refinement's units of rotation and log-scale: the grid's steps, or, where
  // the range is too small for grid steps, the range over the refinement's
  // bound of 2.5 units, so the range bounds the change and does not switch it off.
  double RefineRotUnit() const { return rotStep != 0.0 ? rotStep : angleRange / 2.5; }
  double RefineLogScaleUnit() const {
    return logScaleStep != 0.0 ? logScaleStep : scaleRange > 1.0 ? std::log(scaleRange) / 2.5 : 0.0;
  }

  // ---- result
  double resultCorners[12] = {};
  Point resultCentre;

  // The reference key frame of a with its corners, and its frame cut around them
  // (margin and kernel half-widths added) with alpha, occlusion and matte weights.
  // 0 (silently) without a key, without a rectangle (3-D) or without an image.
  int32_t PrepareReference(int32_t a);
  // The rectified reference patches at full and reduced level with their in-plane
  // masks applied, and frame a cut around the search box (which must be set up),
  // both anti-aliased when a reduced level exists. 0 (silently) on any failure.
  int32_t PrepareLevels(int32_t a);
  // The anti-aliased copy of an image with the current kernels.
  ZPImage* AntiAlias(const ZPImage* img) const;
  // The full level's light anti-aliasing for an image whose plane spans rx by ry
  // times the patch: a Gaussian of kFullLevelBlur pixels, widened where the plane is
  // larger than the patch; a bilinear warp of unfiltered pixels pulls the figure's
  // minimum towards whole pixels, and a plane larger than its patch aliases.
  static constexpr double kFullLevelBlur = 0.9;
  struct FullLevelKernels {
    std::vector<float> x, y;  // half kernels, centre first
    int a = 0, b = 0;         // their half-widths
  };
  FullLevelKernels FullLevelKernelsFor(double rx, double ry) const;
  ZPImage* FullLevelFilter(const ZPImage* img, const FullLevelKernels& k) const;
  // How much larger than a w x h patch the plane is at frame a, across and down, from
  // the corners its search starts at (1 without them).
  void ScaleOverPatch(int32_t a, int32_t w, int32_t h, double* sx, double* sy);

  // The automatic mask at frame f for a w x h patch: 1 where the main frame and the
  // nearest valid frame agree, 0 on and around what changed between them. Null
  // without a main frame, without another valid frame or without both patches.
  ZPImage* AutoMask(int32_t f, int32_t w, int32_t h);
  // The tracker's plane at f warped upright into a w x h patch with its weight plane,
  // anti-aliased when it shrinks; colour, or the tracker's channel. Null without a
  // frame or an image.
  ZPImage* RectifiedPatch(int32_t f, int32_t w, int32_t h, bool colour);

  // The search of a 2-D tracker at frame a: start corners from the nearest valid
  // frame, the keyed search region or the predicted one, and the grid. 0 (silently)
  // without a frame to start from or, unkeyed, without a prediction.
  int32_t SetupSearch2D(int32_t a);
  // The search of a 3-D tracker at frame a and its start pose P (the rectangle of the
  // nearest valid frame with the field of view and aspect it is held to, centred on
  // the search centre). 0 (silently) without a frame to start from, without a
  // rectangle there or, unkeyed, without a prediction.
  int32_t SetupSearch3D(int32_t a, PlnPose* P);
  // The predicted search: centre the predicted position plus d, the box the start
  // corners at the scale range (stretched by g) and the rotations searched, each
  // widened by half the search size. 0 without a prediction.
  int32_t PredictedSearch(int32_t a, const Point& d, double g);
  int32_t PredictedSearch3D(int32_t a, const Point& d) { return PredictedSearch(a, d, 1.0); }
  void KeyedSearch3D(int32_t a) { KeyedSearch(a, false); }
  void CentreRange3D(double s, double r, double* rng) const { CentreRange2D(s, r, 1.0, rng); }
  // Pose of 3-D candidate i from the start pose.
  PlnPose CandidatePose(int32_t i, const PlnPose& start) const;
  // Grows the search box by the start corners under scale s, angle r and stretch g
  // placed at the search centre, each widened by half the search size.
  void ExtendSearchBox(double s, double r, double g);
  // The keyed search polygon of frame a and the range of centres that keeps the
  // corners of every scale, angle and stretch searched inside its box.
  void KeyedSearch2D(int32_t a) { KeyedSearch(a, true); }
  // The keyed search with (2-D) or without (3-D) the aspect stretches.
  void KeyedSearch(int32_t a, bool stretch);
  // Widens the centre range rng (x0, y0, x1, y1) for one placement.
  void CentreRange2D(double s, double r, double g, double* rng) const;
  // Grid counts and steps from the search size, the ranges and preferences 226-231.
  void SetupGrid();
  int32_t CandidateCount() const { return nx * ny * nRot * nScale; }
  // Scale varies fastest, then rotation, then row, then column.
  PlnGridPlace DecodeCandidate(int32_t i) const;
  // The candidate at the grid's middle (every offset 0).
  int32_t MiddleCandidate() const {
    return (((nx - 1) / 2 * ny + (ny - 1) / 2) * nRot + (nRot - 1) / 2) * nScale + (nScale - 1) / 2;
  }
  // The corners (x, y, 1) of 2-D candidate i.
  void CandidateCorners(int32_t i, double* corners) const;
  // The start corners' offsets under scale s, angle r (radians) and stretch g along
  // the edges 0-1 and 2-3.
  void TransformOffsets(double s, double r, double g, Point* out) const;

 private:
  // Multiplies the automatic mask at a into the patch's weights when it is on.
  void ApplyAutoMask(ZPImage* patch, int32_t a);
  // The corners at the nearest valid frame to a; false without one.
  bool StartCorners(int32_t a, Vector* corners, bool* h, Point* pos);
  TrkAxs& axs_;
};

// Reduced level of a w x h patch: a quarter when its shorter side exceeds 400, a
// half above 200, none (the same size, answer 0) otherwise; answers the factor.
int32_t PlnReducedSize(int32_t w, int32_t h, int32_t* rw, int32_t* rh);

// The frame n is searched from: n when the planar tracker is keyed there (corner
// keys) and enabled, else the nearest valid frame (tracking direction first, then
// the other); -1 for none.
int32_t FindPlnValidFrame(TrkAxs& axs, int32_t t, int32_t n);

// The search region's corners at n: the search keys where it has them, else the box
// of the sampler's search set-up (0 xmin, ymin; 1 xmax, ymin; 2 xmin, ymax; 3 xmax,
// ymax). False when the set-up fails.
bool GetPlnSearchCorners(TrkAxs& axs, int32_t t, int32_t n, Point* out);
