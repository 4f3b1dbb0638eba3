// The geometric plan of a shot's preprocessing for one fetch request: sizes,
// pixel aspects and the point mapping between the source and the output image.
// Until a preprocessor installs its maker, every shot gets the identity plan of
// an unprocessed shot.
#pragma once

#include <cstdint>

struct FetchRequest;

// Mapping flags: bit 0 maps from the output to the source image (else from the
// source to the output); bits 2, 4 and 8 select the plan's stages.
enum : int32_t { WARP_OUT_TO_SRC = 1, WARP_STAGES = 14 };

class PrepWarpPlan {
 public:
  // The identity plan over a source of w x h pixels with the given image aspect.
  PrepWarpPlan(int32_t w, int32_t h, double imageAspect);
  virtual ~PrepWarpPlan() = default;
  PrepWarpPlan(const PrepWarpPlan&) = delete;
  PrepWarpPlan& operator=(const PrepWarpPlan&) = delete;

  // Maps a normalised point (-1 .. 1 across the image, y down) between the
  // images; 0 (and out 0, 0) when it cannot be mapped. Read-only: several
  // threads may call it at once.
  virtual int MapPoint(int32_t flags, const double in[2], double out[2]) const;
  // The stabiliser's rotation (row-major, on column vectors); the identity
  // for a plan without a stabiliser.
  virtual void StabRotation(double m[3][3]) const;
  // The source image's border, 100 points a side, mapped to the output:
  // min u, min v, max u, max v (points that cannot be mapped are left out;
  // all four 0 when none can).
  void BorderBounds(double out[4]) const;
  // Maps an output point to the source through every stage; 0 when it cannot.
  int OutputToSource(const double in[2], double out[2]) const { return MapPoint(WARP_OUT_TO_SRC | WARP_STAGES, in, out); }
  // The output image's border, 100 points a side, mapped to the source:
  // min u, min v, max u, max v (points that cannot be mapped are left out;
  // all four 0 when none can).
  void SourceBounds(double out[4]) const;

  int32_t srcWidth = 0, srcHeight = 0;
  int32_t outWidth = 0, outHeight = 0;
  double srcPixelAspect = 1.0;  // height * image aspect / width
  double outPixelAspect = 1.0;
};

// Makes the plan of a request, field (0 first, 1 second) and source size.
using PrepWarpPlanMaker = PrepWarpPlan* (*)(const FetchRequest& r, int32_t field, int32_t srcWidth,
                                            int32_t srcHeight, int32_t flags);
// Installs the preprocessor's maker (null: the identity plan); returns the previous one.
PrepWarpPlanMaker SetPrepWarpPlanMaker(PrepWarpPlanMaker maker);
// A new plan the caller deletes; never null.
PrepWarpPlan* MakePrepWarpPlan(const FetchRequest& r, int32_t field, int32_t srcWidth, int32_t srcHeight,
                               int32_t flags);
