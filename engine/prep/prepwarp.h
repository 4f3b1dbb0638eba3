// The combined warp plan of one preprocessing run: downsampling, padding, the
// lens with its image scaling, stabilisation, output resampling, the region of
// interest and 360 VR conversion of one shot frame (or field) over one source
// size, folded into a few homographies and a lens map. Immutable once built, so
// any number of threads may read it at once.
//
// Homographies are kept in a Transform's 3 x 3 part and act on row vectors
// (x, y, 1); the third component of the result is the weight.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "prep/fetchreq.h"

class CaliMap;

// Caller flags of a run: geometry only (no filters, colour, downsampling or
// region), lens only (padding and lens), and stop before the curves.
enum : int32_t { PREP_GEOMONLY = 1, PREP_LENSONLY = 2, PREP_NOCURVES = 4 };

// MapPoint mode bits: towards the source (else towards the output), the
// stabilisation and output mapping, the lens, the padding.
enum : int32_t { WARP_OUT_TO_SRC = 1, WARP_STAB = 2, WARP_LENS = 4, WARP_PAD = 8, WARP_STAGES = 14 };

// The largest side of an image the plan lays out.
constexpr int32_t kPrepMaxSide = 32768;

class PrepWarpPlan {
 public:
  // The plan of request r for field 0 (even or progressive) or 1 (odd) over a
  // source of w x h pixels, with the caller flags above.
  PrepWarpPlan(const PrepPlan& r, int32_t field, int32_t w, int32_t h, int32_t flags);
  // The plan of an unprocessed shot over w x h pixels of the given image aspect.
  PrepWarpPlan(int32_t w, int32_t h, double imageAspect);
  virtual ~PrepWarpPlan();
  PrepWarpPlan(const PrepWarpPlan&) = delete;
  PrepWarpPlan& operator=(const PrepWarpPlan&) = delete;

  // Fills outRect, srcRect and downRect; non-zero when the visible region is empty.
  int ComputeRects();
  // Maps a normalised point between the images (mode bits above); 0 and (0, 0)
  // when a weight is 0 or less, the lens undistortion fails, a 360 VR ray
  // points away from the view or a number is not finite. No bounds check.
  virtual int MapPoint(int32_t mode, const double in[2], double out[2]) const;
  // Output-normalised to source-normalised, all stages, no 360 VR branch.
  int OutToSrcNorm(const double in[2], double out[2]) const;
  // Bounding box (x0, y0, x1, y1) in source-normalised coordinates of the
  // output border mapped to the source.
  void EdgeBounds(double box[4]) const;
  // How the source border lands in the output: the inner rectangle, the outer
  // box (x0, y0, x1, y1, output-normalised) and the zoom that fills the output.
  void FillBounds(double inner[4], double outer[4], double& zoom) const;

  // Pixel mappings of the warp stage; 0 when they fail.
  int OutPixToSrcPix(const double in[2], double out[2]) const;
  int SrcPixToOutPix(const double in[2], double out[2]) const;
  int LensOnlyPixToSrcPix(const double in[2], double out[2]) const;
  int VrOutToSrc(const double in[2], double out[2]) const;
  int VrSrcToOut(const double in[2], double out[2]) const;

  // Conveniences of the point callers. The source border mapped to the output
  // (min u, min v, max u, max v; all 0 when nothing maps).
  void BorderBounds(double out[4]) const;
  // The output border mapped to the source, likewise.
  void SourceBounds(double out[4]) const;
  int OutputToSource(const double in[2], double out[2]) const {
    return MapPoint(WARP_OUT_TO_SRC | WARP_STAGES, in, out);
  }
  // The stabilisation rotation, row-major on column vectors.
  void StabRotation(double m[3][3]) const;

  int32_t flags = 0;
  int32_t interp = 0;
  int32_t applyDist = 0;
  int32_t warpNeeded = 0;
  int32_t stabAfterRef = 0;
  int32_t srcW = 0, srcH = 0;
  double srcAspect = 1, srcPixAspect = 1;
  int32_t factor = 1, shift = 0;
  int32_t downW = 0, downH = 0;
  double padL = 0, padT = 0, padR = 0, padB = 0;
  // Padding pixels; in the application order the content rectangle instead.
  int32_t padPixL = 0, padPixT = 0, padPixR = 0, padPixB = 0;
  int32_t paddedW = 0, paddedH = 0;
  double paddedAspect = 1;
  CaliMap* lensFile = nullptr;  // one reference, or null
  double distort = 0, cubic = 0, quartic = 0, vScale = 1, eccent = 1;
  double scale = 1, invScale = 1;
  CaliMap* lensMap = nullptr;  // one reference, or null
  int32_t lensNull = 1;
  double lensUnit = 1, invLensUnit = 1;
  double act[3] = {0, 0, 0}, ref[3] = {0, 0, 0};
  double motU = 0, motV = 0, rot = 0, zoom = 1, fov = 0.7853981633974483;
  int32_t outPixDirect = 1;
  Transform outPixToSrcPix, outPixToSrc, outToSrc, srcToOut, srcToOutPix, outPixNorm;
  double pixScaleX = 1, pixScaleY = 1, pixOffX = 0, pixOffY = 0;
  double invPixScaleX = 1, invPixScaleY = 1, invPixOffX = 0, invPixOffY = 0;
  double padScaleX = 1, padScaleY = 1, padOffX = 0, padOffY = 0;
  Transform stabRot;
  int32_t outW = 0, outH = 0;
  double outAspect = 1, outPixAspect = 1;
  double roi[4] = {0, 0, 1, 1};
  int32_t srcRect[4] = {0, 0, 0, 0};
  int32_t downRect[4] = {0, 0, 0, 0};
  int32_t outRect[4] = {0, 0, 0, 0};
  int32_t vrMode = 0;
  double vrInvK[3] = {1, -1, -1}, vrK[3] = {1, -1, -1};
  Transform vrRot, vrInvRot;
  // The stabilisation homography is singular (zoom 0, a field of view of 0 or
  // pi, or numbers that are not finite): nothing maps through it.
  int32_t degenerate = 0;

 private:
  void Build(const PrepPlan& r, int32_t field, int32_t w, int32_t h);
  void BuildStabilisation();
  // The lens of bit 2: padded-normalised to lens-distorted padded-normalised.
  int LensDistort(double& x, double& y) const;
  int LensUndistort(double& x, double& y) const;
};

// Makes the plan of a request, field and source size.
using PrepWarpPlanMaker = PrepWarpPlan* (*)(const FetchRequest& r, int32_t field, int32_t srcWidth, int32_t srcHeight,
                                            int32_t flags);
// Tests of the point callers put their own plans in; null (the start) builds
// the plan above. Returns the previous maker.
PrepWarpPlanMaker SetPrepWarpPlanMaker(PrepWarpPlanMaker maker);
// A new plan the caller deletes; never null.
PrepWarpPlan* MakePrepWarpPlan(const FetchRequest& r, int32_t field, int32_t srcWidth, int32_t srcHeight,
                               int32_t flags);
